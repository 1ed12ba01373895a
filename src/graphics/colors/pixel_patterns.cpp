/*
 * Parses stored colour patterns into a record that owns its pixel map, tile bytes and colour
 * table, and paints rectangles with them. Patterns are copied deeply whenever they are installed
 * in a port, so port and caller each dispose of their own. Reading a pixel goes through ViewTile,
 * which checks sizes and offers raw pointers, and then TileColor, which trusts that view. Filling
 * decodes the whole tile first, then borrows the port's pen and foreground colour and puts them
 * back at the end.
 */
#include "graphics/colors/pixel_patterns.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "foundation/resources/resource_file.h"
#include "graphics/regions/clip_cache.h"
#include "graphics/colors/colors.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/drawing/pen.h"

namespace {

// Bounds the decoded tile in FillRectWithPixPat to about a million colours.
constexpr int32_t kMaxTileSide = 1024;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

PixPatRecord* Record(PixPatHandle pattern) {
  if (!pattern || !*pattern || GetHandleSize(pattern) < static_cast<int32_t>(sizeof(PixPatRecord)))
    return nullptr;
  return reinterpret_cast<PixPatRecord*>(*pattern);
}

bool HandleHolds(Handle h, int64_t bytes) { return h && *h && GetHandleSize(h) >= bytes; }

// A checked view of a pattern's tile.
struct Tile {
  const PixelMapRecord* map;
  const uint8_t* data;
  int32_t width, height, rowBytes, depth;
  const uint8_t* table;  // colour table: header then entries
  int32_t tableEntries;
};

// Fills the view only from handles large enough for what they claim, so TileColor needs no size
// checks of its own. The pointers come straight from dereferenced handles and hold only while
// those blocks stay where they are.
bool ViewTile(PixPatHandle pattern, Tile* t) {
  const PixPatRecord* rec = Record(pattern);
  if (!rec || rec->patType != 1 || !HandleHolds(rec->patMap, sizeof(PixelMapRecord))) return false;
  const auto* map = reinterpret_cast<const PixelMapRecord*>(*rec->patMap);
  t->map = map;
  t->width = map->bitmap.bounds.right - map->bitmap.bounds.left;
  t->height = map->bitmap.bounds.bottom - map->bitmap.bounds.top;
  // The top two bits of rowBytes are not part of the row length.
  t->rowBytes = static_cast<int32_t>(map->bitmap.rowBytes & 0x3FFF);
  t->depth = map->pixelSize;
  if (t->width <= 0 || t->height <= 0 || t->width > kMaxTileSide || t->height > kMaxTileSide) return false;
  if (t->depth != 1 && t->depth != 2 && t->depth != 4 && t->depth != 8 && t->depth != 16 && t->depth != 32)
    return false;
  // A row may be padded but not short: 10 pixels of 4 bits need 40 bits, so rowBytes must be at
  // least 5.
  if (int64_t{t->rowBytes} * 8 < int64_t{t->width} * t->depth) return false;
  if (!HandleHolds(rec->patData, int64_t{t->rowBytes} * t->height)) return false;
  t->data = reinterpret_cast<const uint8_t*>(*rec->patData);
  t->table = nullptr;
  t->tableEntries = 0;
  if (t->depth <= 8) {
    Handle table = reinterpret_cast<Handle>(map->pmTable);
    if (!HandleHolds(table, 8)) return false;
    uint16_t highest = 0;
    std::memcpy(&highest, *table + 6, 2);
    // The header stores the highest index, not the count: 255 means 256 entries and 8 + 256 * 8 =
    // 2056 bytes.
    if (!HandleHolds(table, 8 + (int64_t{highest} + 1) * 8)) return false;
    t->table = reinterpret_cast<const uint8_t*>(*table);
    t->tableEntries = highest + 1;
  }
  return true;
}

// The caller keeps x and y inside the tile; they are not checked here.
RGBColor TileColor(const Tile& t, int32_t x, int32_t y) {
  const uint8_t* row = t.data + static_cast<int64_t>(y) * t.rowBytes;
  if (t.depth <= 8) {
    const int32_t bit = x * t.depth;
    // Pixels are packed from the high bits down. At depth 4, x = 2 starts at bit 8 and takes the
    // upper half of byte 1, and x = 3 starts at bit 12 and takes the lower half.
    const uint32_t index = (row[bit / 8] >> (8 - t.depth - bit % 8)) & ((1u << t.depth) - 1);
    // A pixel beyond a short colour table is drawn black instead of reading past the table.
    if (static_cast<int32_t>(index) >= t.tableEntries) return RGBColor{0, 0, 0};
    RGBColor c{};
    // Skips the 8-byte header and the entry's leading value word.
    std::memcpy(&c, t.table + 8 + index * 8 + 2, sizeof c);
    return c;
  }
  if (t.depth == 16) {
    const uint16_t v = Be16(row + 2 * x);
    // Repeats the top bits below the five given and then doubles the byte, so that 0 stays 0 and
    // 31 becomes 255 and then 65535; 16 becomes 132 and then 33924.
    auto widen = [](uint32_t c5) { return static_cast<uint16_t>(((c5 << 3) | (c5 >> 2)) * 0x101); };
    return RGBColor{widen((v >> 10) & 31), widen((v >> 5) & 31), widen(v & 31)};
  }
  const uint32_t v = Be32(row + 4 * x);
  return RGBColor{static_cast<uint16_t>(((v >> 16) & 0xFF) * 0x101),
                  static_cast<uint16_t>(((v >> 8) & 0xFF) * 0x101), static_cast<uint16_t>((v & 0xFF) * 0x101)};
}

Handle CopyOf(Handle h) { return h && *h ? HandToHand(h) : nullptr; }

void FreePixPatParts(PixPatRecord* rec) {
  if (!rec) return;
  if (rec->patMap && *rec->patMap && GetHandleSize(rec->patMap) >= static_cast<int32_t>(sizeof(PixelMapRecord))) {
    auto* map = reinterpret_cast<PixelMapRecord*>(*rec->patMap);
    // The table goes before the map, because the map holds the handle to it.
    DisposeHandle(reinterpret_cast<Handle>(map->pmTable));
    map->pmTable = 0;
  }
  DisposeHandle(rec->patMap);
  DisposeHandle(rec->patData);
  rec->patMap = rec->patData = nullptr;
}

// The remainder in C++ takes the sign of the dividend: -1 % 8 is -1, which becomes 7 here.
int32_t FloorMod(int32_t a, int32_t m) {
  const int32_t r = a % m;
  return r < 0 ? r + m : r;
}

}  // namespace

PixPatHandle ReadPixPat(const uint8_t* data, int32_t size) {
  if (!data || size < kStoredPixPatSize) return nullptr;
  const uint16_t type = Be16(data);
  const uint32_t mapOffset = Be32(data + 2), dataOffset = Be32(data + 6);
  // The offset is compared first because the subtraction is unsigned and would wrap to a huge
  // remainder for an offset past the end.
  if (mapOffset > static_cast<uint32_t>(size) || size - mapOffset < kStoredPixelMapSize) return nullptr;
  PixelMapRecord map{};
  if (UnflattenQDRecord(data + mapOffset, size - static_cast<int32_t>(mapOffset), kRecordPixelMap, true, &map,
                        sizeof map) != kStoredPixelMapSize)
    return nullptr;
  // Until it is replaced further down, pmTable holds an offset into the stored bytes, not a
  // handle.
  const uint32_t tableOffset = static_cast<uint32_t>(map.pmTable);
  if (tableOffset > static_cast<uint32_t>(size) || size - tableOffset < 8) return nullptr;
  const uint16_t highest = Be16(data + tableOffset + 6);
  const int64_t tableBytes = 8 + (int64_t{highest} + 1) * 8;
  if (tableBytes > size - int64_t{tableOffset}) return nullptr;
  // The tile's length is not stored: its rows are taken to run from dataOffset up to the colour
  // table, so the table may not come before them.
  if (dataOffset > tableOffset) return nullptr;
  const int64_t dataBytes = int64_t{tableOffset} - dataOffset;
  // The tile must have every row it claims.
  const int64_t rows = int64_t{map.bitmap.bounds.bottom} - map.bitmap.bounds.top;
  const int64_t rowBytes = map.bitmap.rowBytes & 0x3FFF;
  if (rows < 0 || rows * rowBytes > dataBytes) return nullptr;

  PixPatHandle pattern = NewHandleClearTagged(sizeof(PixPatRecord), MakeTag("AoF1"));
  Handle mapHandle = NewHandleClearTagged(sizeof(PixelMapRecord), MakeTag("AoF2"));
  Handle table = NewHandleClearTagged(static_cast<int32_t>(tableBytes), MakeTag("Aos1"));
  Handle bytes = NewHandleClearTagged(static_cast<int32_t>(dataBytes), MakeTag("Aos2"));
  // All four blocks are requested before any is filled, so a failure leaves nothing half built.
  if (!pattern || !mapHandle || !table || !bytes) {
    DisposeHandle(pattern);
    DisposeHandle(mapHandle);
    DisposeHandle(table);
    DisposeHandle(bytes);
    return nullptr;
  }
  // The colour table in native order: seed, flags, size, then value and RGB.
  const uint8_t* src = data + tableOffset;
  const uint32_t seed = Be32(src);
  std::memcpy(*table, &seed, 4);
  // After the 32-bit seed the rest of the table is 16-bit words, so one loop swaps flags, size and
  // entries alike.
  for (int64_t i = 4; i < tableBytes; i += 2) {
    const uint16_t v = Be16(src + i);
    std::memcpy(*table + i, &v, 2);
  }
  if (dataBytes) std::memcpy(*bytes, data + dataOffset, static_cast<size_t>(dataBytes));
  map.pmTable = reinterpret_cast<uint64_t>(table);
  std::memcpy(*mapHandle, &map, sizeof map);
  auto* rec = reinterpret_cast<PixPatRecord*>(*pattern);
  rec->patType = type;
  rec->patMap = mapHandle;
  rec->patData = bytes;
  std::memcpy(rec->pat1Data.pat, data + 20, 8);
  return pattern;
}

PixPatHandle GetPixPat(int16_t id) {
  Handle resource = GetResource(MakeTag("ppat"), id);
  if (!resource || !*resource) return nullptr;
  PixPatHandle pattern = ReadPixPat(reinterpret_cast<const uint8_t*>(*resource), GetHandleSize(resource));
  ReleaseResource(resource);
  return pattern;
}

// Copies the map, the data and the colour table, so that either pattern can be disposed of without
// harming the other. A part that could not be copied stays null; the pattern is still returned,
// and ViewTile refuses it if the missing part is needed.
PixPatHandle CopyPixPat(PixPatHandle pattern) {
  const PixPatRecord* rec = Record(pattern);
  if (!rec) return nullptr;
  PixPatHandle copy = NewHandleClearTagged(sizeof(PixPatRecord), MakeTag("AoF1"));
  if (!copy) return nullptr;
  PixPatRecord fresh = *rec;
  fresh.patXData = fresh.patXMap = nullptr;
  fresh.patMap = CopyOf(rec->patMap);
  fresh.patData = CopyOf(rec->patData);
  if (fresh.patMap && GetHandleSize(fresh.patMap) >= static_cast<int32_t>(sizeof(PixelMapRecord))) {
    auto* map = reinterpret_cast<PixelMapRecord*>(*fresh.patMap);
    map->pmTable = reinterpret_cast<uint64_t>(CopyOf(reinterpret_cast<Handle>(map->pmTable)));
  }
  std::memcpy(*copy, &fresh, sizeof fresh);
  return copy;
}

void DisposePixPat(PixPatHandle pattern) {
  if (!pattern) return;
  FreePixPatParts(Record(pattern));
  DisposeHandle(pattern);
}

void SetPenPixPat(PixPatHandle pattern) {
  GraphicsPort* port = GetQDThePort();
  if (!port) return;
  // Copied before the old pattern is disposed of, so the port's own pattern may be passed in. A
  // null pattern gives a null copy, which clears the slot.
  PixPatHandle copy = CopyPixPat(pattern);
  DisposePixPat(port->PnPixPat);
  port->PnPixPat = copy;
}

void SetBackPixPat(PixPatHandle pattern) {
  GraphicsPort* port = GetQDThePort();
  if (!port) return;
  PixPatHandle copy = CopyPixPat(pattern);
  DisposePixPat(port->BkPixPat);
  port->BkPixPat = copy;
}

bool GetPixPatColor(PixPatHandle pattern, int32_t x, int32_t y, RGBColor* out) {
  Tile t{};
  if (!out || !ViewTile(pattern, &t) || x < 0 || y < 0 || x >= t.width || y >= t.height) return false;
  *out = TileColor(t, x, y);
  return true;
}

// Runs of one colour are filled through the clipped span fill, so the clip
// region, the pixel scale and the port's depth are handled as for any fill.
// Tiles are anchored at the port origin with a floor modulo, so negative
// coordinates continue the tiling without a gap.
void FillRectWithPixPat(const Rect* rect, PixPatHandle pattern) {
  GraphicsPort* port = GetQDThePort();
  if (!port || !rect || !pattern) return;
  // The caller may pass the port's own PnPixPat, as DrawHorizontalRun does, and ApplyShapeVerbPen
  // below disposes of that one.
  PixPatHandle copy = CopyPixPat(pattern);
  Tile t{};
  // With a tile 8 wide, a right edge of 32759 or more draws nothing.
  if (!ViewTile(copy, &t) || rect->right >= 32767 - t.width || EmptyRect(rect)) {
    DisposePixPat(copy);
    return;
  }
  // Decoded up front, so the tile's raw pointers are no longer needed once the calls below
  // allocate and free handles.
  std::vector<RGBColor> colors(static_cast<size_t>(t.width) * t.height);
  for (int32_t y = 0; y < t.height; ++y)
    for (int32_t x = 0; x < t.width; ++x) colors[static_cast<size_t>(y) * t.width + x] = TileColor(t, x, y);
  PenColorState state{};
  GetPenAndColorState(&state);
  {
    RecordingPause pause;
    ApplyShapeVerbPen(kVerbBlack);
  }
  port->FgAlpha = 255;
  const int32_t bl = port->PortBits.bounds.left, bt = port->PortBits.bounds.top;
  auto setColor = [&](const RGBColor& c) {
    port->RGBFgColor = c;
    // The index is set along with the RGB value so that both name the same colour for this kind of
    // port.
    port->FgIndex = Color2IndexForKind(port->PortKind, &c);
  };
  for (int32_t y = rect->top; y < rect->bottom; ++y) {
    const RGBColor* row = &colors[static_cast<size_t>(FloorMod(y, t.height)) * t.width];
    int32_t x = rect->left;
    // Runs cross tile edges, so a row of one colour takes a single fill. With a row A A B B drawn
    // from -1 to 5, the runs are B at -1, A at 0 to 1, B at 2 to 3 and A at 4.
    while (x < rect->right) {
      const RGBColor c = row[FloorMod(x, t.width)];
      int32_t end = x + 1;
      while (end < rect->right && std::memcmp(&row[FloorMod(end, t.width)], &c, sizeof c) == 0) ++end;
      setColor(c);
      // The fill takes bitmap coordinates with both ends included, hence the subtracted bounds and
      // end - 1.
      FillBitmapRectClipped(x - bl, y - bt, end - 1 - bl, y - bt);
      x = end;
    }
  }
  // Installs fresh copies of the saved patterns, so a PnPixPat handle read from the port before
  // this call is stale afterwards.
  SetPenAndColorState(&state);
  DisposePixPat(copy);
}
