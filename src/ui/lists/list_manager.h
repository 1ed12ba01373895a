// The list manager: a two-dimensional array of cells drawn in a rectangle of
// a window, with optional scroll bars, selection by mouse and keyboard-free
// scrolling. Cells hold variable-length data in one shared data handle; an
// offset table gives each cell's start and its selection bit. Main thread
// only; every call that draws sets the list's port and puts the previous one
// back.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "graphics/regions/region.h"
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

// ---- Creation and disposal ----
// 0, or -50 with a null list when it cannot be made.
OSErr LNew(const Rect* rView, const Rect* dataBounds, Point cellSize, const ListDefSpec* defSpec,
           WindowRecord* window, bool drawIt, bool hasGrow, bool scrollHoriz, bool scrollVert, ListHandle* outList);
ListHandle NewListRecord(const Rect* rView, const Rect* dataBounds, Point cellSize, WindowRecord* window,
                         bool drawIt, bool hasGrow, bool scrollHoriz, bool scrollVert);
// Frees the list, its data and its scroll bars.
void LDispose(ListHandle list);

// ---- Rows, columns and cells ----
// The first new row; the bottom when count is negative; -1 when memory is short.
int16_t LAddRow(int16_t count, int16_t row, ListHandle list);
int16_t LAddColumn(int16_t count, int16_t column, ListHandle list);
void LDelRow(int16_t count, int16_t row, ListHandle list);
void LDelColumn(int16_t count, int16_t column, ListHandle list);
// Replaces the cell's data; refused (false) when the list's data would pass
// kListMostBytes or memory is short.
bool LSetCell(const void* data, int32_t length, Cell cell, ListHandle list);
bool LAddToCell(const void* data, int32_t length, Cell cell, ListHandle list);
void LClrCell(Cell cell, ListHandle list);
// Copies at most *length bytes; *length receives the number copied.
void LGetCell(void* data, int32_t* length, Cell cell, ListHandle list);
// The cell's data offset and length; false outside the data bounds.
bool LGetCellDataLocation(int32_t* offset, int32_t* length, Cell cell, ListHandle list);
// The cell's index in the offset table, -1 outside the data bounds.
int32_t ListCellIndex(Cell cell, ListHandle list);

// ---- Selection ----
bool LGetSelect(bool next, Cell* cell, ListHandle list);
void LSetSelect(bool select, Cell cell, ListHandle list);
// True for a double click.
bool LClick(Point point, int16_t modifiers, ListHandle list);
Cell LLastClick(ListHandle list);
// The first cell at or after *cell (row-major) whose data matches; null
// procedure: equal bytes, ASCII case ignored.
bool LSearch(const void* data, int32_t length, ListSearchProc searchProc, Cell* cell, ListHandle list);

// ---- Geometry, scrolling and drawing ----
void LRect(Rect* cellRect, Cell cell, ListHandle list);
// size: v the height, h the width; 0 takes the default.
void LCellSize(Point size, ListHandle list);
void LSize(int16_t width, int16_t height, ListHandle list);
void LScroll(int16_t columns, int16_t rows, ListHandle list);
void LAutoScroll(ListHandle list);
void LDraw(Cell cell, ListHandle list);
void LUpdate(RegionHandle region, ListHandle list);
void LSetDrawingMode(bool on, ListHandle list);
void LActivate(bool active, ListHandle list);
void RedrawList(ListHandle list);
void LSetUserData(ListHandle list, uint64_t value);
void LGetUserData(ListHandle list, uint64_t* value);

// ---- Colours of list drawing, by the dark-mode state ----
void SetListHighlightBackColor();
void GetListEvenRowColor(RGBColor* colour);
void GetListOddRowColor(RGBColor* colour);

// ---- The scroll bars ----
// The vertical bar's own definition: it drags the thumb with the list
// scrolling live and steps the list on its arrows and pages.
int32_t ListVScrollBarDef(int16_t variant, ControlHandle control, int16_t message, intptr_t parameter);
// The action used while tracking a bar's arrows and pages.
void ListScrollAction(ControlHandle control, int16_t part);
// The default cell drawing: the cell's bytes as text, highlighted when selected.
void DefaultListDef(int16_t message, bool selected, const Rect* rect, Cell cell, int32_t dataOffset,
                    int32_t dataLength, ListHandle list);
