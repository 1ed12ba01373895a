// The 'DITL' and 'CNTL' readers: big-endian, field by field, every count
// and length checked against the bytes; a damaged resource is refused with
// one log line.
#include <cstdint>

#include "foundation/byte_reader.h"
#include "foundation/host/error_report.h"
#include "ui/dialogs/dialog_items.h"

namespace {

// 4 + 8 + 1 + 1 bytes: the least an item can take, so the item count is checked against it before
// the loop.
constexpr int32_t kDitlItemHeader = 14;  // placeholder, rectangle, type, length

bool ReadRect(ByteReader& in, Rect& r) {
  return in.ReadI16BE(r.top) && in.ReadI16BE(r.left) && in.ReadI16BE(r.bottom) && in.ReadI16BE(r.right);
}

}  // namespace

bool ParseDitl(const void* bytes, int32_t size, DitlItemRecord* out, int32_t capacity, int32_t* count) {
  if (count) *count = 0;
  // A negative size is read as an empty resource and refused by the first read.
  ByteReader in(bytes, size > 0 ? static_cast<size_t>(size) : 0);
  int16_t last = 0;
  if (!in.ReadI16BE(last)) {
    WriteLogLine("DITL: resource cut short (%d bytes)", size);
    return false;
  }
  if (last < 0) return true;  // no item
  // The resource stores the last item's index, so 2 means three items and -1 means none.
  const int32_t items = int32_t{last} + 1;
  if (!in.CanRead(static_cast<size_t>(items), kDitlItemHeader)) {
    WriteLogLine("DITL: %d items cannot fit in %d bytes", items, size);
    return false;
  }
  for (int32_t i = 0; i < items; ++i) {
    DitlItemRecord item{};
    uint8_t type = 0, length = 0;
    if (!in.Skip(4) || !ReadRect(in, item.rect) || !in.ReadU8(type) || !in.ReadU8(length)) {
      WriteLogLine("DITL: item %d cut short", i + 1);
      return false;
    }
    if (!in.CanRead(length)) {
      WriteLogLine("DITL: item %d data of %u bytes runs past the end", i + 1, unsigned{length});
      return false;
    }
    item.type = type;
    item.dataLength = length;
    // The record borrows the caller's bytes; it is good only while they stay in place.
    item.data = in.Cursor();
    in.Skip(length);
    // The pad byte after odd data may be missing at the very end.
    if ((length & 1) && !in.AtEnd()) in.Skip(1);
    // Items beyond capacity are still parsed, so a call with a null out checks the whole list and
    // gets its count.
    if (out && i < capacity) out[i] = item;
  }
  if (count) *count = items;
  return true;
}

// After a failure out may be partly filled; use it only when the answer is true.
bool ParseCntl(const void* bytes, int32_t size, CntlRecord* out) {
  if (!out) return false;
  *out = CntlRecord{};
  ByteReader in(bytes, size > 0 ? static_cast<size_t>(size) : 0);
  uint8_t filler = 0, length = 0;
  if (!ReadRect(in, out->rect) || !in.ReadI16BE(out->value) || !in.ReadU8(out->visible) || !in.ReadU8(filler) ||
      !in.ReadI16BE(out->maximum) || !in.ReadI16BE(out->minimum) || !in.ReadI16BE(out->procID) ||
      !in.ReadI32BE(out->refCon) || !in.ReadU8(length)) {
    WriteLogLine("CNTL: resource cut short (%d bytes)", size);
    return false;
  }
  // The length byte is at most 255, so the title and its terminator fit the 256 bytes.
  if (!in.ReadBytes(out->title, length)) {
    WriteLogLine("CNTL: title of %u bytes runs past the end", unsigned{length});
    return false;
  }
  out->title[length] = 0;
  return true;
}
