/*
 * Converts graphics records between their packed stored form, with 32-bit addresses, and the
 * structures used in memory, swapping bytes on request. Reader and Writer step through the stored
 * bytes field by field, so the order of their calls is the stored layout and must match on both
 * sides. UnflattenQDRecord checks the sizes, then fills the caller's buffer and answers the stored
 * bytes used, or 0 on failure. FlattenQDRecord goes the other way, for bitmaps and pixel maps,
 * into a new block.
 */
#include "graphics/flattened_records.h"

#include <cstring>

#include "foundation/memory/memory.h"

namespace {

// A bounded reader of one stored record.
class Reader {
 public:
  // The reads check no end themselves; UnflattenQDRecord tests the stored size before the first
  // one.
  Reader(const uint8_t* p, bool swap) : p_(p), swap_(swap) {}
  uint16_t U16() {
    uint16_t v;
    // Copied bytewise because a stored field need not be aligned for its type.
    std::memcpy(&v, p_, 2);
    p_ += 2;
    return swap_ ? static_cast<uint16_t>((v >> 8) | (v << 8)) : v;
  }
  uint32_t U32() {
    uint32_t v;
    std::memcpy(&v, p_, 4);
    p_ += 4;
    return swap_ ? __builtin_bswap32(v) : v;
  }
  // Each read moves the position, so these must stay separate statements in the stored order: top,
  // left, bottom, right.
  Rect ReadRect() {
    Rect r;
    r.top = static_cast<int16_t>(U16());
    r.left = static_cast<int16_t>(U16());
    r.bottom = static_cast<int16_t>(U16());
    r.right = static_cast<int16_t>(U16());
    return r;
  }

 private:
  const uint8_t* p_;
  bool swap_;
};

// The mirror of Reader, equally without an end check: the block must be large enough for all that
// is written.
class Writer {
 public:
  Writer(uint8_t* p, bool swap) : p_(p), swap_(swap) {}
  void U16(uint16_t v) {
    if (swap_) v = static_cast<uint16_t>((v >> 8) | (v << 8));
    std::memcpy(p_, &v, 2);
    p_ += 2;
  }
  void U32(uint32_t v) {
    if (swap_) v = __builtin_bswap32(v);
    std::memcpy(p_, &v, 4);
    p_ += 4;
  }
  void WriteRect(const Rect& r) {
    U16(static_cast<uint16_t>(r.top));
    U16(static_cast<uint16_t>(r.left));
    U16(static_cast<uint16_t>(r.bottom));
    U16(static_cast<uint16_t>(r.right));
  }

 private:
  uint8_t* p_;
  bool swap_;
};

BitMapRecord ReadBitMap(Reader& r) {
  BitMapRecord b{};
  b.baseAddress = r.U32();
  // The top bit of the stored row bytes is a flag and the lower 15 are the size: 0x8010 gives 16
  // row bytes and flag 1.
  const uint16_t rowBytes = r.U16();
  b.rowBytes = rowBytes & 0x7FFF;
  b.flags = rowBytes >> 15;
  // The scale has no place in the stored form, so each bitmap read starts at 1 and WriteBitMap
  // drops it.
  b.pixelScale = 1;
  b.bounds = r.ReadRect();
  return b;
}

PixelMapRecord ReadPixelMap(Reader& r) {
  PixelMapRecord m{};
  m.bitmap = ReadBitMap(r);
  m.version = r.U16();
  m.packType = r.U16();
  m.packSize = r.U32();
  m.hRes = r.U32();
  m.vRes = r.U32();
  m.pixelType = r.U16();
  m.pixelSize = r.U16();
  m.cmpCount = r.U16();
  m.cmpSize = r.U16();
  m.planeBytes = r.U32();
  m.pmTable = r.U32();
  m.pmReserved = r.U32();
  return m;
}

// Packs size and flag back into one word, 16 with flag 1 giving 0x8010. The address keeps just its
// low 32 bits, so a larger one does not survive the round trip.
void WriteBitMap(Writer& w, const BitMapRecord& b) {
  w.U32(static_cast<uint32_t>(b.baseAddress));
  w.U16(static_cast<uint16_t>((b.rowBytes & 0x7FFF) | ((b.flags & 1) << 15)));
  w.WriteRect(b.bounds);
}

}  // namespace

int32_t UnflattenQDRecord(const void* stored, int32_t storedSize, int16_t kind, bool swap, void* out,
                          int32_t outCapacity) {
  if (!stored || !out || storedSize < 0) return 0;
  const auto* bytes = static_cast<const uint8_t*>(stored);
  Reader r(bytes, swap);
  switch (kind) {
    case kRecordBitMap: {
      // Both sizes are tested before anything is written, so a refused record leaves the output
      // untouched.
      if (storedSize < kStoredBitMapSize || outCapacity < static_cast<int32_t>(sizeof(BitMapRecord))) return 0;
      *static_cast<BitMapRecord*>(out) = ReadBitMap(r);
      return kStoredBitMapSize;
    }
    case kRecordPixelMap: {
      if (storedSize < kStoredPixelMapSize || outCapacity < static_cast<int32_t>(sizeof(PixelMapRecord)))
        return 0;
      *static_cast<PixelMapRecord*>(out) = ReadPixelMap(r);
      return kStoredPixelMapSize;
    }
    case kRecordColorIcon: {
      if (storedSize < kStoredColorIconSize || outCapacity < static_cast<int32_t>(sizeof(ColorIconRecord)))
        return 0;
      ColorIconRecord icon{};
      icon.iconPMap = ReadPixelMap(r);
      icon.iconMask = ReadBitMap(r);
      icon.iconBMap = ReadBitMap(r);
      icon.iconData = r.U32();
      *static_cast<ColorIconRecord*>(out) = icon;
      return kStoredColorIconSize;
    }
    case kRecordDialogItem: {
      if (storedSize < kStoredDialogItemSize || outCapacity < static_cast<int32_t>(sizeof(DialogItemRecord)))
        return 0;
      DialogItemRecord item{};
      // The handle is sign-extended, unlike the bitmap addresses, which are zero-extended: stored
      // 0xFFFFFFFE becomes 0xFFFFFFFFFFFFFFFE.
      item.itemHandle = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(r.U32())));
      item.rect = r.ReadRect();
      // Handle and rectangle take 4 + 8 bytes, so this pair starts at 12. It is copied directly
      // and keeps its stored order whatever the swap flag says.
      std::memcpy(item.typeAndLength, bytes + 12, 2);
      *static_cast<DialogItemRecord*>(out) = item;
      return kStoredDialogItemSize;
    }
    case kRecordPalette: {
      // Copied as it stands, without swapping.
      if (storedSize < kStoredPaletteHeaderSize) return 0;
      Reader plain(bytes, false);
      PaletteRecordHeader header{};
      header.entryCount = plain.U16();
      // The entry count comes from the stored data, so the full size is checked on both sides
      // before any entry is copied. The totals are separate because each side counts its own
      // header size.
      const int64_t storedBytes = int64_t{header.entryCount} * kPaletteEntryBytes + kStoredPaletteHeaderSize;
      const int64_t outBytes = int64_t{header.entryCount} * kPaletteEntryBytes + sizeof(PaletteRecordHeader);
      if (storedBytes > storedSize || outBytes > outCapacity) return 0;
      header.privateHandle = plain.U32();
      header.privateFlags = plain.U16();
      header.privateSeed = plain.U32();
      header.privateLink = plain.U32();
      std::memcpy(out, &header, sizeof header);
      // The entries follow the header in memory, whose size may differ from the stored one.
      std::memcpy(static_cast<uint8_t*>(out) + sizeof header, bytes + kStoredPaletteHeaderSize,
                  static_cast<size_t>(header.entryCount) * kPaletteEntryBytes);
      // The answer counts stored bytes, not the bytes written to the output.
      return static_cast<int32_t>(storedBytes);
    }
    default:
      return 0;
  }
}

// The size is cleared first, so every failure leaves 0 there. On success the caller receives the
// new block and has to dispose of it.
Ptr FlattenQDRecord(const void* record, int16_t kind, bool swap, int32_t* outSize) {
  if (outSize) *outSize = 0;
  if (!record || (kind != kRecordBitMap && kind != kRecordPixelMap)) return nullptr;
  const int32_t size = kind == kRecordBitMap ? kStoredBitMapSize : kStoredPixelMapSize;
  Ptr block = NewPtrClearTagged(size, MakeTag("cns1"));
  if (!block) return nullptr;
  Writer w(reinterpret_cast<uint8_t*>(block), swap);
  if (kind == kRecordBitMap) {
    WriteBitMap(w, *static_cast<const BitMapRecord*>(record));
  } else {
    const auto& m = *static_cast<const PixelMapRecord*>(record);
    WriteBitMap(w, m.bitmap);
    w.U16(m.version);
    w.U16(m.packType);
    w.U32(m.packSize);
    w.U32(m.hRes);
    w.U32(m.vRes);
    w.U16(m.pixelType);
    w.U16(m.pixelSize);
    w.U16(m.cmpCount);
    w.U16(m.cmpSize);
    w.U32(m.planeBytes);
    // As with the base address, only the low 32 bits of the table reference are stored.
    w.U32(static_cast<uint32_t>(m.pmTable));
    w.U32(m.pmReserved);
  }
  if (outSize) *outSize = size;
  return block;
}
