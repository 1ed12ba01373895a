// The list record and its plain types, apart from the list manager's calls
// (list_manager.h), so that code that only reads a list's fields (the window
// resources' list accessors) needs nothing of the manager.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "ui/controls/control_record.h"

struct WindowRecord;
struct ListRecord;
using ListHandle = ListRecord**;

// A cell: row in v (the low 16 bits of the packed form), column in h.
using Cell = Point;

// (message, selected, cell rectangle, cell, data offset, data length, list).
using ListDefProc = void (*)(int16_t message, bool selected, const Rect* rect, Cell cell, int32_t dataOffset,
                             int32_t dataLength, ListHandle list);
// Called while the button stays down over a cell; false ends the click.
using ListClickLoopProc = bool (*)(ListHandle list);
// 0 when the cell's data matches the searched data.
using ListSearchProc = int16_t (*)(const void* cellData, const void* searched, int32_t cellLength,
                                   int32_t searchedLength);

// The definition spec of LNew: a 4-byte kind, then the procedure (null: the
// default cell drawing).
struct ListDefSpec {
  uint32_t defType;
  ListDefProc userProc;
};

// Definition messages.
constexpr int16_t lInitMsg = 0;
constexpr int16_t lDrawMsg = 1;
constexpr int16_t lHiliteMsg = 2;

// Selection flags (selFlags).
constexpr uint8_t lOnlyOne = 0x80;
constexpr uint8_t lExtendDrag = 0x40;
constexpr uint8_t lNoDisjoint = 0x20;
constexpr uint8_t lNoExtend = 0x10;
constexpr uint8_t lNoRect = 0x08;
constexpr uint8_t lUseSense = 0x04;

// Offsets are 31 bits (bit 31 marks the cell selected); a list's data and
// its cell count stay below this.
constexpr uint32_t kListCellSelected = 0x80000000u;
constexpr uint32_t kListOffsetMask = 0x7FFFFFFFu;
constexpr int32_t kListMostBytes = 0x7FFFFFFF;

struct ListRecord {
  Rect rView;                // where cells are drawn (port-local); the bars lie outside
  WindowRecord* port;        // the window the list draws in
  Point indent;              // kept zero
  Point cellSize;            // v height, h width
  Rect visible;              // cells: first row (top), first column (left), past the last (bottom, right)
  ControlHandle vScroll;     // "ListScrollV", or null
  ControlHandle hScroll;     // "ListScrollH", or null
  uint8_t selFlags;          // l* flags above, set by the application
  uint8_t lActive;           // 1 at creation; selected cells are highlighted only while set
  uint8_t layoutChanged;     // set when rows are added, cleared when the cell size is recomputed
  uint8_t listFlags;         // kept zero
  uint32_t clikTime;         // ticks of the last click
  Point clikLoc;             // where it was
  Point mouseLoc;            // the mouse while tracking
  ListClickLoopProc lClickLoop;
  Cell lastClick;            // -1, -1 at creation
  uint32_t refCon;
  ListDefProc listDefProc;
  uint64_t userData;
  Rect dataBounds;           // cells: rows top..bottom-1, columns left..right-1 exist
  Handle cells;              // the cells' bytes (tag 'Als2'), made when first needed
  int32_t maxIndex;          // entries of cellArray: cells + 1
  uint32_t* cellArray;       // row-major offsets plus a final entry (tags 'als1', 'als3', 'als5')
  uint16_t drawing;          // cells are drawn only while nonzero
};
