/*
 * Turns cursor requests into native cursors. Black-and-white cursors come from a cache of
 * placeholders and 'CURS' copies; colour ones are parsed from 'crsr' bytes into a new record at
 * each request. SetCursor and SetCCursor copy their argument into gCurrent and pass it to
 * ApplyCursor, which compares it with a deep copy of the last record shown and goes on to the
 * platform when something changed or a show was forced. Repeats are thus filtered twice: by kind
 * and identity in the setters, then by full contents in ApplyCursor. Colour records are resampled
 * to a larger bitmap on the way.
 */
#include "ui/events/cursors.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "foundation/byte_reader.h"
#include "foundation/host/app_settings.h"
#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/resource_file.h"
#include "platform/platform_cursors.h"

// Index: placeholders and 'CURS'; 'crsr' reading; the current record and
// ApplyCursor; the scaled colour image.

namespace {

constexpr float kCursorScale = 1.25f;
constexpr int16_t kPlaceholderCount = 26;
constexpr uint32_t kPlaceholderMark = 0xC0DEF0CA;
constexpr int32_t kCursSize = 68;

// Filled at the first request for an id. GetCursor hands out these handles, and those in
// gCursCopies, as they are, so a caller must not dispose one: the cache would go on answering with
// it.
Handle gPlaceholders[kPlaceholderCount] = {};
std::map<int16_t, Handle> gCursCopies;  // 'CURS' resources in native order, by id

CurrentCursorRecord gCurrent{};
CurrentCursorRecord gLastApplied{};  // deep copy
bool gApplied = false;
// Cleared by the next ApplyCursor that gets past its tests, so one request forces one show.
bool gForce = false;
// What the setters took last, kept apart from gLastApplied: a match ends the call before anything
// is copied. Kind 0 matches neither setter.
uint16_t gLastKind = 0;
uint64_t gLastIdentity = 0;
int gAppliedCount = 0;

bool NoGui() { return GetLayerAppSettings().noGui != 0; }

// ---- Placeholders and 'CURS' ----

void ReadBlackWhiteCursor(ByteReader in, CursorRecord* out) {
  for (auto& row : out->data) in.ReadU16BE(row);
  for (auto& row : out->mask) in.ReadU16BE(row);
  in.ReadI16BE(out->hotSpot.v);
  in.ReadI16BE(out->hotSpot.h);
}

// The mark lies in the first four bytes of the image and the id in the first byte of the mask.
// Both therefore survive the copy through CurrentCursorRecord, which keeps image and mask but not
// the original pointer.
bool IsPlaceholder(const CursorRecord* cursor, uint8_t* id) {
  uint32_t mark = 0;
  std::memcpy(&mark, cursor, sizeof mark);
  if (mark != kPlaceholderMark) return false;
  *id = reinterpret_cast<const uint8_t*>(cursor)[32];
  return true;
}

PlatformSystemCursor PlaceholderShape(uint8_t id) {
  // The classic ids: 1 I-beam, 2 cross, 3 plus, 4 watch.
  switch (id) {
    case 1: return PlatformSystemCursor::kIBeam;
    case 2:
    case 3: return PlatformSystemCursor::kCrosshair;
    case 4: return PlatformSystemCursor::kWait;
    default: return PlatformSystemCursor::kArrow;
  }
}

// ---- The current record ----

void FreeColorData(CurrentCursorRecord* record) {
  DisposeHandleRef(&record->pixMap);
  DisposeHandleRef(&record->pixelData);
  DisposeHandleRef(&record->colorTable);
}

Handle CopyOrNull(Handle h) { return h ? CopyHandleAsCursorData(h) : nullptr; }

// Compares contents, because gLastApplied holds copies whose handles differ from the record's. A
// null handle equals only another null one, not an empty block.
bool SameHandleBytes(Handle a, Handle b) {
  if (!a || !b) return a == b;
  const int32_t size = GetHandleSize(a);
  return size == GetHandleSize(b) && (size == 0 || std::memcmp(*a, *b, size_t(size)) == 0);
}

bool SameRecord(const CurrentCursorRecord& a, const CurrentCursorRecord& b) {
  return a.kind == b.kind && a.identity == b.identity && a.hotSpot.h == b.hotSpot.h &&
         a.hotSpot.v == b.hotSpot.v && std::memcmp(a.image, b.image, sizeof a.image) == 0 &&
         std::memcmp(a.mask, b.mask, sizeof a.mask) == 0 && SameHandleBytes(a.pixMap, b.pixMap) &&
         SameHandleBytes(a.pixelData, b.pixelData) && SameHandleBytes(a.colorTable, b.colorTable);
}

// The assignment brings in the caller's handles, and the three lines after it replace them with
// copies, so the two records share no memory. The record must not be gLastApplied itself: its
// handles are freed first.
void KeepAsLastApplied(const CurrentCursorRecord& record) {
  FreeColorData(&gLastApplied);
  gLastApplied = record;
  gLastApplied.pixMap = CopyOrNull(record.pixMap);
  gLastApplied.pixelData = CopyOrNull(record.pixelData);
  gLastApplied.colorTable = CopyOrNull(record.colorTable);
}

void ShowBlackWhite(const CurrentCursorRecord& record) {
  CursorRecord cursor{};
  std::memcpy(cursor.data, record.image, sizeof cursor.data);
  std::memcpy(cursor.mask, record.mask, sizeof cursor.mask);
  uint8_t id = 0;
  if (IsPlaceholder(&cursor, &id)) {
    PlatformSetSystemCursor(PlaceholderShape(id));
    return;
  }
  PlatformSetBitmapCursor(record.image, record.mask, record.hotSpot.h, record.hotSpot.v);
}

// ---- Colour samples ----

struct ColorSource {
  const ColorCursorPixMap* map = nullptr;
  const uint8_t* pixels = nullptr;
  size_t pixelBytes = 0;
  const ColorCursorTableEntry* entries = nullptr;
  size_t entryCount = 0;
};

// Checks a record and points out into its handles without copying, so the view is good only while
// they are neither resized nor disposed. The table's 8-byte header is skipped: a 24-byte table
// gives (24 - 8) / 8 = 2 entries.
bool ViewColorSource(const CurrentCursorRecord* record, ColorSource* out) {
  if (!record || !record->pixMap || !record->pixelData || !record->colorTable) return false;
  if (GetHandleSize(record->pixMap) < int32_t(sizeof(ColorCursorPixMap))) return false;
  out->map = reinterpret_cast<const ColorCursorPixMap*>(*record->pixMap);
  out->pixels = reinterpret_cast<const uint8_t*>(*record->pixelData);
  out->pixelBytes = size_t(GetHandleSize(record->pixelData));
  const int32_t tableSize = GetHandleSize(record->colorTable);
  if (tableSize < 8) return false;
  out->entries = reinterpret_cast<const ColorCursorTableEntry*>(*record->colorTable + 8);
  out->entryCount = size_t(tableSize - 8) / sizeof(ColorCursorTableEntry);
  const uint16_t depth = out->map->pixelSize;
  return depth == 1 || depth == 2 || depth == 4 || depth == 8;
}

// Pixels are packed with the leftmost in the high bits. At depth 2, x = 5 starts at bit 10: byte 1
// of the row, shift 8 - 2 - 2 = 4, mask 3. A position past the data reads as 0, so short pixel
// data is harmless here.
uint32_t PixelValue(const ColorSource& source, int x, int y) {
  const uint16_t depth = source.map->pixelSize;
  const size_t bit = size_t(x) * depth;
  const size_t at = size_t(y) * source.map->rowBytes + bit / 8;
  if (at >= source.pixelBytes) return 0;
  const unsigned shift = 8 - depth - unsigned(bit % 8);
  return (source.pixels[at] >> shift) & ((1u << depth) - 1);
}

// Looks for an entry whose value field matches, then takes the value as an index, and falls back
// to black. Components are 16 bits wide and keep their high byte: 0x8000 becomes 0x80.
bool EntryColor(const ColorSource& source, uint32_t value, uint8_t rgb[3]) {
  const ColorCursorTableEntry* found = nullptr;
  for (size_t i = 0; i < source.entryCount && !found; ++i)
    if (source.entries[i].value == value) found = &source.entries[i];
  if (!found && value < source.entryCount) found = &source.entries[value];
  if (!found) {
    rgb[0] = rgb[1] = rgb[2] = 0;
    return false;
  }
  rgb[0] = uint8_t(found->red >> 8);
  rgb[1] = uint8_t(found->green >> 8);
  rgb[2] = uint8_t(found->blue >> 8);
  return true;
}

// ---- 'crsr' ----

constexpr size_t kCrsrHeaderSize = 96;
constexpr size_t kPixMapSize = 50;

// Checks the header, pixel map, depth, row length and table before it allocates anything, so
// damaged bytes give null with nothing to free. The caller owns the result and ends it with
// DisposeCCursor.
CCrsrHandle ReadColorCursor(Handle resource, int16_t id) {
  const auto size = size_t(GetHandleSize(resource));
  const ByteReader whole(reinterpret_cast<const uint8_t*>(*resource), size);
  ByteReader in = whole;
  uint16_t type = 0;
  uint32_t mapOffset = 0, dataOffset = 0;
  if (size < kCrsrHeaderSize || !in.ReadU16BE(type) || !in.ReadU32BE(mapOffset) || !in.ReadU32BE(dataOffset))
    return nullptr;
  ColorCursorPixMap map{};
  ByteReader m = whole.Sub(mapOffset, kPixMapSize);
  // With the full 50 bytes present, the field reads below need no tests of their own.
  if (m.Size() != kPixMapSize) return nullptr;
  m.ReadU32BE(map.baseAddress);
  m.ReadU16BE(map.rowBytes);
  // Drops the two top flag bits, which would otherwise count as row length: 0x8008 becomes 8.
  map.rowBytes &= 0x3FFF;
  m.ReadI16BE(map.bounds.top);
  m.ReadI16BE(map.bounds.left);
  m.ReadI16BE(map.bounds.bottom);
  m.ReadI16BE(map.bounds.right);
  m.ReadU16BE(map.version);
  m.ReadU16BE(map.packType);
  m.ReadU32BE(map.packSize);
  m.ReadU32BE(map.hRes);
  m.ReadU32BE(map.vRes);
  m.ReadU16BE(map.pixelType);
  m.ReadU16BE(map.pixelSize);
  m.ReadU16BE(map.componentCount);
  m.ReadU16BE(map.componentSize);
  m.ReadU32BE(map.planeBytes);
  m.ReadU32BE(map.colorTableOffset);
  m.ReadU32BE(map.reserved);
  const uint16_t depth = map.pixelSize;
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return nullptr;
  // A row must hold 16 pixels: at depth 4 that is 64 bits, so rowBytes must be at least 8.
  if (map.rowBytes * 8u < 16u * depth) return nullptr;
  // The pixel data runs from its offset up to the colour table.
  if (map.colorTableOffset <= dataOffset || map.colorTableOffset > size) return nullptr;
  // The test above leaves dataOffset < colorTableOffset <= size, so this is at least 1 and the
  // copy below stays inside the resource.
  const size_t pixelBytes = map.colorTableOffset - dataOffset;
  ByteReader table = whole.Sub(map.colorTableOffset, size - map.colorTableOffset);
  uint32_t seed = 0;
  uint16_t flags = 0, count = 0;
  if (!table.ReadU32BE(seed) || !table.ReadU16BE(flags) || !table.ReadU16BE(count)) return nullptr;
  // The stored count is one less than the number of entries: 0 means one entry, 255 means 256, the
  // most accepted.
  const size_t entries = size_t(count) + 1;
  if (entries > 256 || !table.CanRead(entries, 8)) return nullptr;

  Handle record = NewHandleClearTagged(sizeof(ColorCursorRecord), MakeTag("AcU1"));
  Handle mapHandle = NewHandleClearTagged(sizeof(ColorCursorPixMap), MakeTag("AcU2"));
  Ptr pixels = NewPtrTagged(int32_t(pixelBytes), MakeTag("acu1"));
  Handle colors = NewHandleClearTagged(int32_t(8 + entries * sizeof(ColorCursorTableEntry)), MakeTag("Acr1"));
  if (!record || !mapHandle || !pixels || !colors) {
    DisposeHandle(record);
    DisposeHandle(mapHandle);
    DisposePtr(pixels);
    DisposeHandle(colors);
    return nullptr;
  }
  std::memcpy(*mapHandle, &map, sizeof map);
  std::memcpy(pixels, whole.Data() + dataOffset, pixelBytes);
  // The header keeps its 8-byte layout, in native order: seed at 0, flags at 4, count at 6.
  // ViewColorSource relies on the entries starting at 8.
  std::memcpy(*colors, &seed, 4);
  std::memcpy(*colors + 4, &flags, 2);
  std::memcpy(*colors + 6, &count, 2);
  auto* entry = reinterpret_cast<ColorCursorTableEntry*>(*colors + 8);
  for (size_t i = 0; i < entries; ++i) {
    table.ReadU16BE(entry[i].value);
    table.ReadU16BE(entry[i].red);
    table.ReadU16BE(entry[i].green);
    table.ReadU16BE(entry[i].blue);
  }
  auto* c = reinterpret_cast<ColorCursorRecord*>(*record);
  c->type = type;
  c->pixMap = mapHandle;
  c->pixelData = pixels;
  c->pixelDataSize = uint32_t(pixelBytes);
  c->colorTable = colors;
  // From byte 20: the image to 51, the mask to 83, then the hot spot, vertical first. The header
  // size test covers this range.
  ByteReader bits = whole.Sub(20, 64 + 4);
  for (auto& row : c->image) bits.ReadU16BE(row);
  for (auto& row : c->mask) bits.ReadU16BE(row);
  bits.ReadI16BE(c->hotSpot.v);
  bits.ReadI16BE(c->hotSpot.h);
  // The same resource gives the same identity at every load, so SetCCursor knows it again in a new
  // record. The casts to 16 bits keep a negative id or reference from spreading into the other
  // half: id 128 in file 3 gives 0x00800003.
  c->identity = (uint32_t(uint16_t(id)) << 16) + uint32_t(uint16_t(GetHandleResFile(resource)));
  return reinterpret_cast<CCrsrHandle>(record);
}

}  // namespace

float GetCursorScale() { return kCursorScale; }

CursHandle GetCursor(int16_t id) {
  if (id >= 0 && id < kPlaceholderCount) {
    Handle& placeholder = gPlaceholders[id];
    if (!placeholder) {
      placeholder = NewHandleClearTagged(kCursSize, MakeTag("AtB1"));
      if (!placeholder) return nullptr;
      std::memcpy(*placeholder, &kPlaceholderMark, sizeof kPlaceholderMark);
      reinterpret_cast<uint8_t*>(*placeholder)[32] = uint8_t(id);
    }
    return reinterpret_cast<CursHandle>(placeholder);
  }
  if (auto found = gCursCopies.find(id); found != gCursCopies.end())
    return reinterpret_cast<CursHandle>(found->second);
  Handle resource = GetResource(MakeTag("CURS"), id);
  if (!resource) return nullptr;
  const int32_t size = GetHandleSize(resource);
  // A longer resource is accepted, and its first 68 bytes are used.
  if (size < kCursSize) {
    WriteLogLine("'CURS' %d is %d bytes, not 68: refused", id, size);
    ReleaseResource(resource);
    return nullptr;
  }
  Handle copy = NewHandleClearTagged(sizeof(CursorRecord), MakeTag("Acr2"));
  if (copy) ReadBlackWhiteCursor(ByteReader(reinterpret_cast<const uint8_t*>(*resource), size_t(size)),
                                 reinterpret_cast<CursorRecord*>(*copy));
  ReleaseResource(resource);
  // A failed allocation is not cached, so the next request tries again.
  if (copy) gCursCopies[id] = copy;
  return reinterpret_cast<CursHandle>(copy);
}

// The cursor's address serves as its identity: a second call with the same pointer returns at
// once, without a look at the bytes. After a colour cursor the kind differs, so the same pointer
// is applied again.
void SetCursor(const CursorRecord* cursor) {
  if (NoGui() || !cursor) return;
  const auto identity = reinterpret_cast<uint64_t>(cursor);
  if (gLastKind == kBlackWhiteCursorKind && gLastIdentity == identity) return;
  FreeColorData(&gCurrent);
  gCurrent = CurrentCursorRecord{};
  gCurrent.kind = kBlackWhiteCursorKind;
  gCurrent.identity = identity;
  gCurrent.hotSpot = cursor->hotSpot;
  std::memcpy(gCurrent.image, cursor->data, sizeof gCurrent.image);
  std::memcpy(gCurrent.mask, cursor->mask, sizeof gCurrent.mask);
  ApplyCursor(&gCurrent);
  gLastKind = kBlackWhiteCursorKind;
  gLastIdentity = identity;
}

// Nothing is cached here, unlike GetCursor: each call returns a new cursor that the caller must
// dispose. The resource is released after the parse, which reads both its bytes and its file
// reference.
CCrsrHandle GetCCursor(int16_t id) {
  Handle resource = GetResource(MakeTag("crsr"), id);
  if (!resource) return nullptr;
  CCrsrHandle cursor = ColorCursorFromResource(resource, id);
  if (!cursor) WriteLogLine("'crsr' %d is damaged: refused", id);
  ReleaseResource(resource);
  return cursor;
}

CCrsrHandle ColorCursorFromResource(Handle resource, int16_t id) {
  return resource && *resource ? ReadColorCursor(resource, id) : nullptr;
}

// Everything is copied into gCurrent, so the caller may dispose the cursor afterwards.
void SetCCursor(CCrsrHandle cursor) {
  if (NoGui() || !cursor || !*cursor) return;
  const ColorCursorRecord& c = **cursor;
  if (gLastKind == kColorCursorKind && gLastIdentity == c.identity) return;
  FreeColorData(&gCurrent);
  gCurrent = CurrentCursorRecord{};
  gCurrent.kind = kColorCursorKind;
  gCurrent.identity = c.identity;
  gCurrent.hotSpot = c.hotSpot;
  std::memcpy(gCurrent.image, c.image, sizeof gCurrent.image);
  std::memcpy(gCurrent.mask, c.mask, sizeof gCurrent.mask);
  gCurrent.pixMap = CopyOrNull(c.pixMap);
  gCurrent.colorTable = CopyOrNull(c.colorTable);
  if (c.pixelData) {
    // The cursor holds its pixels in a pointer block and the current record in a handle, so
    // CopyOrNull does not fit and the size comes from pixelDataSize.
    gCurrent.pixelData = NewHandleTagged(int32_t(c.pixelDataSize), MakeTag("Acr2"));
    if (gCurrent.pixelData) std::memcpy(*gCurrent.pixelData, c.pixelData, c.pixelDataSize);
  }
  ApplyCursor(&gCurrent);
  gLastKind = kColorCursorKind;
  gLastIdentity = c.identity;
}

void DisposeCCursor(CCrsrHandle cursor) {
  if (!cursor) return;
  if (*cursor) {
    ColorCursorRecord& c = **cursor;
    DisposeHandleRef(&c.pixMap);
    DisposeHandleRef(&c.colorTable);
    DisposePtrRef(&c.pixelData);
  }
  DisposeHandle(reinterpret_cast<Handle>(cursor));
}

Handle CopyHandleAsCursorData(Handle handle) {
  if (!handle) return nullptr;
  const int32_t size = GetHandleSize(handle);
  Handle copy = NewHandleTagged(size, MakeTag("Acr2"));
  if (copy && size > 0) std::memcpy(*copy, *handle, size_t(size));
  return copy;
}

// The record stays the caller's; a deep copy is kept for the next comparison.
void ApplyCursor(const CurrentCursorRecord* record) {
  if (NoGui() || !record) return;
  if (!gForce && gApplied && SameRecord(*record, gLastApplied)) return;
  gForce = false;
  if (record->kind == kColorCursorKind) BuildColorCursorImage(record);
  else if (record->kind == kBlackWhiteCursorKind) ShowBlackWhite(*record);
  ++gAppliedCount;
  KeepAsLastApplied(*record);
  gApplied = true;
}

void ForceNextCursorApply() { gForce = true; }

// Works on a copy because ApplyCursor ends in KeepAsLastApplied, which frees gLastApplied's
// handles before it reads the record. The force is needed too, as the copy equals the last record
// and would be skipped.
void ReapplyLastCursor() {
  if (!gApplied) return;
  CurrentCursorRecord again = gLastApplied;
  again.pixMap = CopyOrNull(gLastApplied.pixMap);
  again.pixelData = CopyOrNull(gLastApplied.pixelData);
  again.colorTable = CopyOrNull(gLastApplied.colorTable);
  gForce = true;
  ApplyCursor(&again);
  FreeColorData(&again);
}

// Blends the four source pixels around (x, y) by distance. Those outside the 16 x 16 square or the
// mask count as white with no coverage. At (0.125, 0.125), with only pixel (0, 0) in the mask, its
// weight is 0.875 * 0.875 = 0.766 and the coverage 195.
CursorSample SampleColorCursorPixel(const CurrentCursorRecord* record, double x, double y) {
  CursorSample sample{255, 255, 255, 0};
  ColorSource source;
  if (!ViewColorSource(record, &source)) return sample;
  // Floor, not a cast, which would round towards zero: -0.25 must give pixel -1 with fraction
  // 0.75.
  const double fx0 = std::floor(x), fy0 = std::floor(y);
  const double fx = x - fx0, fy = y - fy0;
  const int x0 = int(fx0), y0 = int(fy0);
  double sum[4] = {0, 0, 0, 0};  // red, green, blue, coverage
  for (int dy = 0; dy <= 1; ++dy) {
    for (int dx = 0; dx <= 1; ++dx) {
      const double weight = (dx ? fx : 1 - fx) * (dy ? fy : 1 - fy);
      const int sx = x0 + dx, sy = y0 + dy;
      uint8_t rgb[3] = {255, 255, 255};
      double coverage = 0;
      if (sx >= 0 && sx < 16 && sy >= 0 && sy < 16 && ((record->mask[sy] >> (15 - sx)) & 1)) {
        EntryColor(source, PixelValue(source, sx, sy), rgb);
        coverage = 255;
      }
      for (int c = 0; c < 3; ++c) sum[c] += weight * rgb[c];
      sum[3] += weight * coverage;
    }
  }
  auto round8 = [](double v) { return uint8_t(std::lround(std::fmin(255.0, std::fmax(0.0, v)))); };
  return {round8(sum[0]), round8(sum[1]), round8(sum[2]), round8(sum[3])};
}

bool BuildColorCursorImage(const CurrentCursorRecord* record) {
  ColorSource source;
  if (!ViewColorSource(record, &source)) return false;
  // 16 * 1.25 gives 20 pixels a side; the clamp to 8..32 matters only if the scale changes.
  int side = int(16 * kCursorScale);
  side = side < 8 ? 8 : side > 32 ? 32 : side;
  std::vector<uint32_t> bitmap(size_t(side) * size_t(side), 0);
  const double offset = (kCursorScale - 1.0) / 2.0;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const CursorSample s = SampleColorCursorPixel(record, x * 16.0 / side + offset, y * 16.0 / side + offset);
      // Pixels come out either opaque or fully clear. Half coverage is 127.5, which rounds to 128
      // and stays clear.
      if (s.coverage >= 129)
        bitmap[size_t(y) * size_t(side) + size_t(x)] = 0xFF000000u | (uint32_t(s.red) << 16) | (uint32_t(s.green) << 8) | s.blue;
    }
  }
  CocoaSetWindowCursor(bitmap.data(), side, record->hotSpot.h, record->hotSpot.v);
  return true;
}

void CocoaSetWindowCursor(const uint32_t* bitmap, int side, int16_t x, int16_t y) {
  if (!PlatformSetColorCursor(bitmap, side, x, y)) std::fprintf(stderr, "CocoaSetWindowCursor : wrong image\n");
}

void ReassertNativeCursor() { PlatformReassertCursor(); }

const CurrentCursorRecord& GetCurrentCursorRecordForTesting() { return gCurrent; }

int CountAppliedCursorsForTesting() { return gAppliedCount; }

// Cursors handed out by GetCursor are disposed here, so none may be used afterwards.
void ResetCursorsForTesting() {
  FreeColorData(&gCurrent);
  FreeColorData(&gLastApplied);
  gCurrent = CurrentCursorRecord{};
  gLastApplied = CurrentCursorRecord{};
  gApplied = gForce = false;
  gLastKind = 0;
  gLastIdentity = 0;
  gAppliedCount = 0;
  for (auto& placeholder : gPlaceholders) DisposeHandleRef(&placeholder);
  for (auto& [id, copy] : gCursCopies) DisposeHandle(copy);
  gCursCopies.clear();
  ResetPlatformCursorsForTesting();
}
