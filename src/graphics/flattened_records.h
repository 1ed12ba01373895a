// The classic graphics records between their stored 32-bit form (resources
// and pictures; big-endian when `swap` is set, native order otherwise) and
// the wider in-memory records. Every reader is given the stored bytes'
// length and refuses a record that does not fit in it.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct BitMapRecord {
  uint64_t baseAddress;
  uint32_t rowBytes;  // bit 15 of the stored word removed
  uint32_t flags;     // that bit: 1 for a pixel map
  uint16_t pixelScale;
  Rect bounds;
};

struct PixelMapRecord {
  BitMapRecord bitmap;
  uint16_t version;
  uint16_t packType;
  uint32_t packSize;
  uint32_t hRes;  // 16.16
  uint32_t vRes;
  uint16_t pixelType;
  uint16_t pixelSize;
  uint16_t cmpCount;
  uint16_t cmpSize;
  uint32_t planeBytes;
  uint64_t pmTable;  // the stored 32-bit value, later a colour-table handle
  uint32_t pmReserved;
};

struct ColorIconRecord {
  PixelMapRecord iconPMap;
  BitMapRecord iconMask;
  BitMapRecord iconBMap;
  uint32_t iconData;
};

struct DialogItemRecord {
  uint64_t itemHandle;  // sign-extended
  Rect rect;
  uint8_t typeAndLength[2];
};

// The in-memory palette header; its entries follow unchanged (16 bytes each).
struct PaletteRecordHeader {
  uint16_t entryCount;
  uint64_t privateHandle;
  uint16_t privateFlags;
  uint32_t privateSeed;
  uint32_t privateLink;
};

enum QDRecordKind : int16_t {
  kRecordBitMap = 0,
  kRecordPixelMap = 1,
  kRecordColorIcon = 2,
  kRecordDialogItem = 3,
  kRecordPalette = 4,
};

constexpr int32_t kStoredBitMapSize = 14;
constexpr int32_t kStoredPixelMapSize = 50;
constexpr int32_t kStoredColorIconSize = 84;
constexpr int32_t kStoredDialogItemSize = 14;
constexpr int32_t kStoredPaletteHeaderSize = 16;
constexpr int32_t kPaletteEntryBytes = 16;

// Converts the stored record at `stored` (storedSize bytes) into `out`, a
// record of the kind (for a palette: a PaletteRecordHeader followed by room
// for its entries, outCapacity bytes in all). Answers the stored size, or 0
// for an unknown kind, a record longer than the bytes, or a palette larger
// than `out`.
int32_t UnflattenQDRecord(const void* stored, int32_t storedSize, int16_t kind, bool swap, void* out,
                          int32_t outCapacity);
// A new pointer block ('cns1') with the stored form of a bitmap (14 bytes)
// or a pixel map (50 bytes); null for any other kind.
Ptr FlattenQDRecord(const void* record, int16_t kind, bool swap, int32_t* outSize);
