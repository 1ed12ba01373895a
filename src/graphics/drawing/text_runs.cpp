/*
 * Draws 8-bit text, unpacks bitmap rows into the current port and erases shapes in a chosen
 * colour. A text call either draws or, while the port records a picture, stores text opcodes and
 * moves the pen itself. CopyPortBits has UnpackRows fill a buffer for each band and TransferInto
 * copy it, lending the rows to the caller's bitmap record for one CopyBits. The coloured erases
 * meet in EraseWith, which changes the port's colours and back pattern around the erase.
 */
#include "graphics/drawing/text_runs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "graphics/pixels/bitmap_transfer.h"
#include "graphics/colors/colors.h"
#include "graphics/flattened_records.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_port.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/regions/window_update.h"

namespace {

constexpr uint16_t kLongText = 0x28, kDHText = 0x29;

// Both pen positions move by the same width, but only the integer one saturates, so they can
// differ once the pen reaches the 16-bit limit.
void AdvancePen(GraphicsPort* port, int32_t width) {
  port->PnLoc.h = SaturateToSymmetricInt16(port->PnLoc.h + width);
  port->PnLocF[0] += static_cast<float>(width);
}

// One band of packed rows unpacked into rows x rowBytes bytes; the answer is
// the position after the band's data, null when the data end first.
const uint8_t* UnpackRows(const uint8_t* at, const uint8_t* end, uint32_t rowBytes, int32_t rows, uint8_t* out) {
  for (int32_t y = 0; y < rows; ++y) {
    uint8_t* row = out + static_cast<size_t>(y) * rowBytes;
    size_t count;
    // Rows wider than 250 bytes carry a two-byte count, high byte first: 01 2C means 300 packed
    // bytes follow.
    if (rowBytes > 250) {
      if (end - at < 2) return nullptr;
      count = static_cast<size_t>(at[0]) << 8 | at[1];
      at += 2;
    } else {
      if (end - at < 1) return nullptr;
      count = *at++;
    }
    // With the whole packed row known to lie before the end, the loop below only has to watch
    // rowEnd.
    if (static_cast<size_t>(end - at) < count) return nullptr;
    const uint8_t* rowEnd = at + count;
    size_t n = 0;
    while (rowEnd - at >= 1) {
      const auto header = static_cast<int8_t>(*at++);
      // In PackBits -128 is a no-op; taken as a repeat it would give 129 copies.
      if (header == -128) continue;
      if (header < 0) {
        if (rowEnd - at < 1) break;  // a lone count byte is skipped
        // A header of -3 repeats the next byte 1 - (-3) = 4 times, cut to the room left in the
        // row. In a full row the byte is still consumed and nothing is written.
        const size_t repeat = std::min<size_t>(1 - header, rowBytes - n);
        std::memset(row + n, *at++, repeat);
        n += repeat;
      } else {
        // A header of 4 announces 5 literal bytes, limited to what the packed row still holds. The
        // position moves past all of them, even those not kept, so the next header is read from
        // the right place.
        const size_t literal = std::min<size_t>(static_cast<size_t>(header) + 1, static_cast<size_t>(rowEnd - at));
        const size_t kept = std::min(literal, rowBytes - n);  // cut at the row's end
        std::memcpy(row + n, at, kept);
        n += kept;
        at += literal;
      }
    }
    at = rowEnd;
  }
  return at;
}

// Draws nothing while the pen is hidden, yet CopyPortBits still goes on to find the end of the
// data. The record points at the rows only during CopyBits, because they may be in a buffer that
// is freed right afterwards.
void TransferInto(PixelMapRecord* bitmap, const uint8_t* rows, const Rect* source, const Rect* destination,
                  int16_t mode) {
  GraphicsPort* port = GetQDThePort();
  if (!port || port->PnVis < 0) return;
  const uint64_t saved = bitmap->bitmap.baseAddress;
  bitmap->bitmap.baseAddress = reinterpret_cast<uintptr_t>(rows);
  CopyBits(reinterpret_cast<const PortBitMapHeader*>(bitmap), GetPortBitMapForCopyBits(port), source, destination,
           mode, nullptr);
  bitmap->bitmap.baseAddress = saved;
}

// Takes the shape as an untyped pointer with its erase function, so rectangles and regions share
// one save and restore. A null colour erases nothing.
void EraseWith(const RGBColor* color, void (*erase)(const void*), const void* shape) {
  GraphicsPort* port = GetQDThePort();
  if (!port || !color) return;
  const RGBColor fore = port->RGBFgColor, back = port->RGBBkColor;
  // An erase paints with the back pattern, so it is set to white for the shape to come out in the
  // plain back colour.
  const Pattern savedBack = port->BkPat;
  // Without a theme layer there is no theme state to normalise.
  port->BkPat = QDGlobals().white;
  RGBBackColor(color);
  erase(shape);
  port->BkPat = savedBack;
  RGBForeColor(&fore);
  RGBBackColor(&back);
}

}  // namespace

int16_t CharWidth(uint8_t character) { return TextWidth(&character, 0, 1); }

// No text, a count below 1 or a negative offset measures 0. CharWidth and CStringWidth come
// through here, so an empty C string is 0 too.
int16_t TextWidth(const void* text, int32_t offset, int32_t count) {
  if (!text || count < 1 || offset < 0) return 0;
  return std::min<int16_t>(MeasureTextWidthInt(text, offset, count, false), 32767);
}

int16_t CStringWidth(const char* text) {
  return text ? TextWidth(text, 0, static_cast<int32_t>(std::strlen(text))) : 0;
}

void DrawChar(uint8_t character) {
  GraphicsPort* port = GetQDThePort();
  if (!port) return;
  if (PortRecordsPicture(port)) {
    uint8_t data[6];
    // The pen position is stored before AdvancePen moves it, since the opcode needs the start of
    // the character.
    std::memcpy(data, &port->PnLoc, 4);
    data[4] = 1;
    data[5] = character;
    RecordPortOpcode(port, kLongText, data, 6);
    AdvancePen(port, CharWidth(character));
    return;
  }
  DrawTextRunHook(&character, 0, 1, false);
}

void DrawText(const void* text, int32_t offset, int32_t count) {
  GraphicsPort* port = GetQDThePort();
  if (!port || !text || count < 1 || offset < 0) return;
  const auto* bytes = static_cast<const uint8_t*>(text) + offset;
  if (!PortRecordsPicture(port)) {
    // An 8-bit run: the text call takes its bytes through the UTF-16 pointer.
    DrawUTF16TextInPort(nullptr, reinterpret_cast<const uint16_t*>(bytes), 0, count, false, 0);
    return;
  }
  const int16_t width = TextWidth(bytes, 0, count);
  std::vector<uint8_t> data;
  // The length is a single byte, so a long run is split: 600 characters become one kLongText of
  // 255 and kDHText pieces of 255 and 90.
  const int32_t first = std::min(count, 255);
  data.resize(5 + static_cast<size_t>(first));
  std::memcpy(data.data(), &port->PnLoc, 4);
  data[4] = static_cast<uint8_t>(first);
  std::memcpy(data.data() + 5, bytes, static_cast<size_t>(first));
  RecordPortOpcode(port, kLongText, data.data(), static_cast<int32_t>(data.size()));
  for (int32_t done = first; done < count;) {
    const int32_t n = std::min(count - done, 255);
    // The assign also clears the first byte, the horizontal offset, which stays 0.
    data.assign(2 + static_cast<size_t>(n), 0);
    data[1] = static_cast<uint8_t>(n);
    std::memcpy(data.data() + 2, bytes + done, static_cast<size_t>(n));
    RecordPortOpcode(port, kDHText, data.data(), static_cast<int32_t>(data.size()));
    done += n;
  }
  // One advance covers the whole run, after the first opcode has stored its start.
  AdvancePen(port, width);
}

void DrawCString(const char* text) {
  if (text) DrawText(text, 0, static_cast<int32_t>(std::strlen(text)));
}

// Reads two bytes without an end check, so the caller must know they are there. FF FE gives -2. A
// null pointer gives 0 and advances nothing.
int16_t ReadBigEndianShort(const uint8_t** pointer) {
  if (!pointer || !*pointer) return 0;
  const uint8_t* p = *pointer;
  *pointer = p + 2;
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] << 8 | p[1]));
}

const uint8_t* CopyPortBits(const uint8_t* data, const uint8_t* end, PixelMapRecord* bitmap, const Rect* source,
                            const Rect* destination, int16_t mode) {
  if (!data || !end || end < data || !bitmap || !source || !destination) return nullptr;
  const uint32_t rowBytes = bitmap->bitmap.rowBytes;
  const Rect bounds = bitmap->bitmap.bounds;
  const int32_t width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
  if (width <= 0 || height <= 0 || rowBytes == 0 || rowBytes > 0x3FFF) return nullptr;
  // Rows this short are stored unpacked, so they are drawn straight from the data without a
  // buffer.
  if (rowBytes <= 7) {
    const size_t bytes = static_cast<size_t>(height) * rowBytes;
    if (static_cast<size_t>(end - data) < bytes) return nullptr;
    TransferInto(bitmap, data, source, destination, mode);
    return data + bytes;
  }
  // An empty source would make the scale below divide by zero; nothing is drawn and the start of
  // the data is the answer.
  if (source->bottom - source->top == 0) return data;
  // Bands keep the row buffer within 2,000,000 bytes of pixels.
  const int32_t perBand = std::max<int32_t>(1, std::min<int32_t>(height, 2000000 / width));
  const double scale = static_cast<double>(destination->bottom - destination->top) /
                       static_cast<double>(source->bottom - source->top);
  const uint8_t* at = data;
  // Kept as a fraction so that rounding does not add up over the bands. At half scale from top 10,
  // bands of 666 and 334 rows cover 10 to 343 and 343 to 510, each starting where the last ended.
  double bandTop = destination->top;
  for (int32_t done = 0; done < height; done += perBand) {
    const int32_t n = std::min(perBand, height - done);
    // Zeroed because a packed row may unpack to fewer bytes than rowBytes; the rest of that row
    // then stays 0.
    uint8_t* rows = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(n) * rowBytes, 1));
    if (!rows) return nullptr;
    at = UnpackRows(at, end, rowBytes, n, rows);
    // Bands drawn before the data ran out stay in the port. The record's bounds and address are
    // already back in place here.
    if (!at) {
      std::free(rows);
      return nullptr;
    }
    if (n == height) {
      TransferInto(bitmap, rows, source, destination, mode);
    } else {
      // The band is the bitmap's top n rows; the source keeps its top.
      const Rect savedBounds = bitmap->bitmap.bounds;
      // The buffer holds only n rows, so the bounds must shrink with it or CopyBits could read
      // past its end.
      bitmap->bitmap.bounds.bottom = static_cast<int16_t>(bounds.top + n);
      Rect src = *source, dst = *destination;
      src.bottom = static_cast<int16_t>(src.top + n);
      dst.top = static_cast<int16_t>(bandTop);
      bandTop += n * scale;
      dst.bottom = static_cast<int16_t>(bandTop);
      TransferInto(bitmap, rows, &src, &dst, mode);
      bitmap->bitmap.bounds = savedBounds;
    }
    std::free(rows);
  }
  return at;
}

void EraseRectWithColor(const Rect* rect, const RGBColor* color) {
  if (rect) EraseWith(color, [](const void* r) { EraseRect(static_cast<const Rect*>(r)); }, rect);
}

void EraseRgnWithColor(RegionHandle region, const RGBColor* color) {
  if (region)
    EraseWith(color, [](const void* r) { EraseRgn(static_cast<RegionHandle>(const_cast<void*>(r))); }, region);
}

void EraseRectWithRGB24(const Rect* rect, uint32_t rgb) {
  RGBColor c{};
  RGB24ToRGBColor(rgb, &c);
  EraseRectWithColor(rect, &c);
}

void EraseRectWithBackColor(const Rect* rect) {
  GraphicsPort* port = GetQDThePort();
  if (!port) return;
  // Copied because EraseWith sets the port's colours while it works. Unlike a plain EraseRect,
  // this ignores the port's back pattern.
  const RGBColor back = port->RGBBkColor;
  EraseRectWithColor(rect, &back);
}

void EraseAndInvalThemed(const Rect* rect) {
  if (!rect || !GetQDThePort()) return;
  EraseRect(rect);
  InvalPortRect(rect);
}
