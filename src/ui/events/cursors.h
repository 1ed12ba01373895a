// Cursors: the black-and-white 'CURS' resources and their placeholders, the
// colour 'crsr' resources, the current-cursor record and the native cursor
// made from it (colour cursors scaled by GetCursorScale). Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "graphics/graphics_port.h"

// The 68-byte black-and-white cursor: CursorRecord of the graphics core.
using CursHandle = CursorRecord**;

// A colour cursor, read from a 'crsr' resource and held in native order.
struct ColorCursorRecord {
  uint16_t type;
  Handle pixMap;        // 'AcU2': ColorCursorPixMap
  Ptr pixelData;        // 'acu1'
  uint32_t pixelDataSize;
  Handle colorTable;    // 'Acr1': 8-byte header, then count + 1 entries
  uint16_t image[16];
  uint16_t mask[16];
  Point hotSpot;
  uint32_t identity;    // (resource id << 16) + the resource file's reference
};
using CCrsrHandle = ColorCursorRecord**;

// The pixel map of a colour cursor (the classic 50-byte layout, native order).
struct ColorCursorPixMap {
  uint32_t baseAddress;
  uint16_t rowBytes;    // without the flag bits
  Rect bounds;
  uint16_t version;
  uint16_t packType;
  uint32_t packSize;
  uint32_t hRes;
  uint32_t vRes;
  uint16_t pixelType;
  uint16_t pixelSize;   // 1, 2, 4 or 8 bits a pixel
  uint16_t componentCount;
  uint16_t componentSize;
  uint32_t planeBytes;
  uint32_t colorTableOffset;
  uint32_t reserved;
};

// A colour-table entry as held (native order).
struct ColorCursorTableEntry {
  uint16_t value;
  uint16_t red, green, blue;
};

constexpr uint16_t kBlackWhiteCursorKind = 1;
constexpr uint16_t kColorCursorKind = 2;

struct CurrentCursorRecord {
  uint16_t kind;        // 1 black and white, 2 colour, 0 none yet
  uint64_t identity;    // the cursor's address (kind 1) or its identity (kind 2)
  Point hotSpot;
  uint16_t image[16];
  uint16_t mask[16];
  Handle pixMap;        // kind 2: copies of the colour cursor's data
  Handle pixelData;
  Handle colorTable;
};

// The native cursor side over the 16-pixel cursors.
float GetCursorScale();  // 1.25

// Ids 0 to 25: a cached placeholder per id (first word 0xC0DEF0CA, byte 32
// the id); other ids: the 'CURS' resource, or null.
CursHandle GetCursor(int16_t id);
void SetCursor(const CursorRecord* cursor);
CCrsrHandle GetCCursor(int16_t id);
void SetCCursor(CCrsrHandle cursor);
// The 'crsr' reader under GetCCursor: a new colour cursor from the bytes of
// a resource, or null when they are damaged.
CCrsrHandle ColorCursorFromResource(Handle resource, int16_t id);
void DisposeCCursor(CCrsrHandle cursor);
// A new handle ('Acr2') with the same bytes.
Handle CopyHandleAsCursorData(Handle handle);
void ApplyCursor(const CurrentCursorRecord* record);
// The next ApplyCursor shows its record even when nothing changed.
void ForceNextCursorApply();
// Shows the last applied record again (the cursor shown after hiding).
void ReapplyLastCursor();
// Turns a kind-2 record into the native cursor: false when it cannot be built.
bool BuildColorCursorImage(const CurrentCursorRecord* record);
// Makes the native cursor of a 32-bit side x side bitmap with hot spot (x, y).
void CocoaSetWindowCursor(const uint32_t* bitmap, int side, int16_t x, int16_t y);
// Puts the layer's cursor back when the system's current one is another
// (what the pump's ReassertLayerCursor asks for).
void ReassertNativeCursor();

// The colour and coverage (0..255) of one target pixel's source position.
struct CursorSample {
  uint8_t red, green, blue;
  uint8_t coverage;
};
CursorSample SampleColorCursorPixel(const CurrentCursorRecord* record, double x, double y);

// Tests: the current record, how many native cursors were built from records.
const CurrentCursorRecord& GetCurrentCursorRecordForTesting();
int CountAppliedCursorsForTesting();
void ResetCursorsForTesting();
