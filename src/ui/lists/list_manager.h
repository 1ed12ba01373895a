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
#include "ui/lists/list_record.h"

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
