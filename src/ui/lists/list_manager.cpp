// The list manager. Sections: helpers; creation; cells; geometry and
// scrolling; drawing; selection and clicks; the scroll bars; colours.
#include "foundation/saturate.h"
#include "ui/lists/list_manager.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/host/error_report.h"
#include "foundation/host/window_services.h"
#include "foundation/memory/memory.h"
#include "foundation/time/time_services.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/fonts/port_text.h"
#include "graphics/graphics_port.h"
#include "platform/platform_events.h"
#include "ui/controls/control_manager.h"
#include "ui/controls/control_properties.h"
#include "ui/events/event_pump.h"
#include "ui/events/mouse.h"
#include "ui/layer_startup.h"
#include "ui/windows/window_manager.h"
#include "ui/windows/window_record.h"

namespace {

constexpr int16_t kScrollBarThickness = 16;
// LSize compares the vertical bar's bottom edge with the view's using this same constant to learn
// whether a grow box was reserved, so a new value must serve both PlaceScrollBars and LSize.
constexpr int16_t kGrowBoxRoom = 12;
// A second click this close to the first, on the same cell, is a double click.
constexpr int16_t kDoubleClickSlack = 4;
// Only the vertical bar is given data under this tag, the handle of its list. ListOfBar reads it
// back, so a control without it counts as belonging to no list.
constexpr FourCharTag kListHandleTag = MakeTag("lsth");
const char kTableFull[] = "Plus de place pour le tableau d'offset de la liste";
const char kNoRegion[] = "LUpdate rgn NULL";

// Reversed bounds give zero here rather than a negative count, so an empty list needs no special
// case in the loops and size sums built on these three helpers.
int32_t Rows(const ListRecord& l) { return std::max(0, l.dataBounds.bottom - l.dataBounds.top); }
int32_t Columns(const ListRecord& l) { return std::max(0, l.dataBounds.right - l.dataBounds.left); }
int32_t CellCount(const ListRecord& l) { return Rows(l) * Columns(l); }

// The data bounds are half open: bottom and right are one past the last cell. With bottom at 10,
// row 9 is in the data and row 10 is not.
bool InData(const ListRecord& l, Cell c) {
  return c.v >= l.dataBounds.top && c.v < l.dataBounds.bottom && c.h >= l.dataBounds.left &&
         c.h < l.dataBounds.right;
}

// Cells are numbered row by row from the top left. With bounds starting at 0,0 and three columns,
// row 2, column 1 gives 2 * 3 + 1 = 7. A cell outside the data gives -1, which DrawCell and
// SetSelectBit quietly ignore, so callers may pass the result on unchecked.
int32_t IndexOf(const ListRecord& l, Cell c) {
  if (!InData(l, c)) return -1;
  return (c.v - l.dataBounds.top) * Columns(l) + (c.h - l.dataBounds.left);
}

// Inverse of IndexOf: with three columns, index 7 gives row 7 / 3 = 2 and column 7 % 3 = 1, each
// added to the data's origin. The column count is raised to 1 to avoid dividing by zero in an
// empty list. The index itself is not range checked.
Cell CellOfIndex(const ListRecord& l, int32_t index) {
  const int32_t columns = std::max(1, Columns(l));
  return Cell{static_cast<int16_t>(l.dataBounds.top + index / columns),
              static_cast<int16_t>(l.dataBounds.left + index % columns)};
}

// A table entry packs two things, the cell's byte offset into the shared data and its selected
// bit, so offsets must be read through this mask. The table holds one entry more than there are
// cells. That closing entry is the end of the data, which lets a cell's length be the next offset
// minus its own, even for the last cell.
uint32_t OffsetAt(const ListRecord& l, int32_t index) { return l.cellArray[index] & kListOffsetMask; }
bool SelectedAt(const ListRecord& l, int32_t index) { return (l.cellArray[index] & kListCellSelected) != 0; }

int32_t DataSize(const ListRecord& l) { return l.cells ? GetHandleSize(l.cells) : 0; }

// The port the list draws in, null when it has no window.
GraphicsPort* ListPort(const ListRecord& l) { return l.port ? &l.port->port : nullptr; }

// A new offset table of count entries (tag as the change that made it).
uint32_t* NewTable(int32_t count, const char (&tag)[5]) {
  // The count must already include the closing entry, so a list without cells still asks for 1.
  // The limit is checked before multiplying by the entry size, which keeps the byte count from
  // overflowing. Entries start cleared: offset zero, not selected.
  if (count <= 0 || count > (kListMostBytes / static_cast<int32_t>(sizeof(uint32_t)))) return nullptr;
  return reinterpret_cast<uint32_t*>(NewPtrClearTagged(count * static_cast<int32_t>(sizeof(uint32_t)), MakeTag(tag)));
}

// The list owns its table, and the old one is freed here, so callers must have copied everything
// they need out of it first. maxIndex counts all entries, the closing one included.
void SwapTable(ListRecord& l, uint32_t* table, int32_t count) {
  if (l.cellArray) DisposePtrTagged(l.cellArray);
  l.cellArray = table;
  l.maxIndex = count;
}

// The data handle is made on the first write to a cell. Until then l.cells is null and all offsets
// are zero, which is why readers test the handle or the length before following it.
bool EnsureCells(ListRecord& l) {
  if (!l.cells) l.cells = NewHandleTagged(0, MakeTag("Als2"));
  return l.cells != nullptr;
}

int16_t VisibleRowCount(const ListRecord& l) { return static_cast<int16_t>(l.visible.bottom - l.visible.top); }
int16_t VisibleColumnCount(const ListRecord& l) { return static_cast<int16_t>(l.visible.right - l.visible.left); }

// The visible rectangle from its first row and column: as many cells as the
// view shows (rounded up), moved back inside the data.
void ComputeVisible(ListRecord& l) {
  // Rounding up counts a partly shown row: a view 100 high with rows of 16 gives (100 + 15) / 16 =
  // 7. With ten data rows and a first row of 5, the first row is pulled back to 10 - 7 = 3 and the
  // range becomes 3 to 10.
  const int16_t height = l.cellSize.v, width = l.cellSize.h;
  if (height <= 0 || width <= 0) {
    // Without a cell size there is nothing to divide by, so the range becomes empty but keeps its
    // first row and column for a later call.
    l.visible = Rect{l.visible.top, l.visible.left, l.visible.top, l.visible.left};
    return;
  }
  const int32_t viewH = std::max(0, l.rView.bottom - l.rView.top), viewW = std::max(0, l.rView.right - l.rView.left);
  const int32_t rows = (viewH + height - 1) / height, columns = (viewW + width - 1) / width;
  int32_t top = l.visible.top, left = l.visible.left;
  top = std::min<int32_t>(top, l.dataBounds.bottom - rows);
  left = std::min<int32_t>(left, l.dataBounds.right - columns);
  // The lower limit has to come after the upper one. When the data is shorter than the view,
  // bottom - rows falls above the first row, and this step brings it back to the data's top.
  top = std::max<int32_t>(top, l.dataBounds.top);
  left = std::max<int32_t>(left, l.dataBounds.left);
  l.visible.top = static_cast<int16_t>(top);
  l.visible.left = static_cast<int16_t>(left);
  // This end may lie beyond the data when the view has room to spare, so LUpdate clips it against
  // dataBounds before drawing.
  l.visible.bottom = static_cast<int16_t>(std::min<int32_t>(top + rows, 32767));
  l.visible.right = static_cast<int16_t>(std::min<int32_t>(left + columns, 32767));
}

// Both limits read the visible range, so ComputeVisible must have run since the last change of
// size or data. Ten rows with seven visible give 3, the furthest first row.
int32_t MaxFirstRow(const ListRecord& l) { return std::max(0, Rows(l) - VisibleRowCount(l)); }
int32_t MaxFirstColumn(const ListRecord& l) { return std::max(0, Columns(l) - VisibleColumnCount(l)); }

// Bars: maximum the cells the view cannot show, value the first visible one.
void SyncScrollBars(ListRecord& l) {
  // Bar values count from zero whatever the data's origin: if the rows start at 5 and the first
  // visible row is 8, the value is 3. Code that turns a value back into a scroll distance has to
  // take off dataBounds.top in the same way.
  if (l.vScroll) {
    SetControl32BitMinimum(l.vScroll, 0);
    SetControl32BitMaximum(l.vScroll, MaxFirstRow(l));
    SetControl32BitValue(l.vScroll, l.visible.top - l.dataBounds.top);
    SetControlViewSize(l.vScroll, VisibleRowCount(l));
  }
  if (l.hScroll) {
    SetControl32BitMinimum(l.hScroll, 0);
    SetControl32BitMaximum(l.hScroll, MaxFirstColumn(l));
    SetControl32BitValue(l.hScroll, l.visible.left - l.dataBounds.left);
    SetControlViewSize(l.hScroll, VisibleColumnCount(l));
  }
}

// Hands one cell to the list's definition procedure. The fallback to DefaultListDef matters during
// creation, since NewListRecord can already draw before LNew stores the procedure.
void CallDef(ListHandle list, int16_t message, int32_t index, const Rect& rect) {
  ListRecord& l = **list;
  const ListDefProc def = l.listDefProc ? l.listDefProc : DefaultListDef;
  // An inactive list passes its cells as unselected while their bits stay set in the table, so the
  // highlight comes back when LActivate turns the list on again.
  const bool selected = index >= 0 && SelectedAt(l, index) && l.lActive;
  const int32_t offset = index >= 0 ? static_cast<int32_t>(OffsetAt(l, index)) : 0;
  const int32_t length = index >= 0 ? static_cast<int32_t>(OffsetAt(l, index + 1)) - offset : 0;
  def(message, selected, &rect, index >= 0 ? CellOfIndex(l, index) : Cell{0, 0}, offset, length, list);
}

bool IsVisibleCell(const ListRecord& l, Cell c) {
  return c.v >= l.visible.top && c.v < l.visible.bottom && c.h >= l.visible.left && c.h < l.visible.right;
}

// Draws nothing when drawing is off, the index is negative or the cell is scrolled out of sight,
// so callers can change a cell and call this without checking. The text colour is set before the
// definition procedure runs and the port's own colour is put back afterwards.
void DrawCell(ListHandle list, int32_t index, int16_t message) {
  ListRecord& l = **list;
  if (!l.drawing || index < 0) return;
  const Cell c = CellOfIndex(l, index);
  if (!IsVisibleCell(l, c)) return;
  ScopedPort port(ListPort(l));
  Rect rect{};
  LRect(&rect, c, list);
  RGBColor saved{};
  GetThePortForeColor(&saved);
  const RGBColor text = IsDarkModeActive() ? RGBColor{0xFFFF, 0xFFFF, 0xFFFF} : RGBColor{0, 0, 0};
  RGBForeColor(&text);
  CallDef(list, message, index, rect);
  RGBForeColor(&saved);
}

void SetSelectBit(ListHandle list, int32_t index, bool select) {
  ListRecord& l = **list;
  // Leaving early when the bit already has the wanted state avoids a needless repaint;
  // SetRectSense relies on this when it passes over the whole list at each drag step.
  if (index < 0 || SelectedAt(l, index) == select) return;
  if (select)
    l.cellArray[index] |= kListCellSelected;
  else
    l.cellArray[index] &= ~kListCellSelected;
  // The bit must be changed before this call, because CallDef reads the selection from the table
  // and not from an argument.
  DrawCell(list, index, lHiliteMsg);
}

void DrawScrollBars(ListRecord& l) {
  if (l.vScroll) Draw1Control(l.vScroll);
  if (l.hScroll) Draw1Control(l.hScroll);
}

void PlaceScrollBars(ListRecord& l, bool hasGrow) {
  // The grow box takes up the corner between two bars, so with a single bar hasGrow has no effect.
  const bool both = l.vScroll && l.hScroll;
  if (l.hScroll) {
    // Bars overlap the frame around the view by one pixel. For a view from 10 to 200 the bar
    // starts at 9 and ends at 201, 192 wide; with a grow box and both bars it ends at 200 - 12 =
    // 188.
    const int16_t right = static_cast<int16_t>(hasGrow && both ? l.rView.right - kGrowBoxRoom : l.rView.right + 1);
    MoveControl(l.hScroll, static_cast<int16_t>(l.rView.left - 1), l.rView.bottom);
    SizeControl(l.hScroll, static_cast<int16_t>(right - (l.rView.left - 1)), kScrollBarThickness);
  }
  if (l.vScroll) {
    const int16_t bottom = static_cast<int16_t>(hasGrow && both ? l.rView.bottom - kGrowBoxRoom : l.rView.bottom + 1);
    MoveControl(l.vScroll, l.rView.right, static_cast<int16_t>(l.rView.top - 1));
    SizeControl(l.vScroll, kScrollBarThickness, static_cast<int16_t>(bottom - (l.rView.top - 1)));
  }
}

}  // namespace

// ---- Creation and disposal ----

ListHandle NewListRecord(const Rect* rView, const Rect* dataBounds, Point cellSize, WindowRecord* window,
                         bool drawIt, bool hasGrow, bool scrollHoriz, bool scrollVert) {
  if (!rView || !dataBounds) return nullptr;
  const int64_t rows = std::max(0, dataBounds->bottom - dataBounds->top);
  const int64_t columns = std::max(0, dataBounds->right - dataBounds->left);
  // The product is taken in 64 bits because two 16-bit ranges can multiply past 32 bits. The added
  // 1 is the closing table entry, and 4 is the size of an entry in bytes.
  if (rows * columns + 1 > kListMostBytes / 4) return nullptr;
  ListHandle list = reinterpret_cast<ListHandle>(NewHandleClearTagged(sizeof(ListRecord), MakeTag("Als1")));
  if (!list) return nullptr;
  ListRecord& l = **list;
  l.rView = *rView;
  l.port = window;
  l.dataBounds = *dataBounds;
  // Reversed bounds are rewritten as empty ones, so bottom is never above top and right never left
  // of left in the stored record.
  l.dataBounds.bottom = static_cast<int16_t>(l.dataBounds.top + rows);
  l.dataBounds.right = static_cast<int16_t>(l.dataBounds.left + columns);
  // The visible range starts empty at the data's origin; LCellSize at the end of this function
  // gives it its real extent.
  l.visible = Rect{l.dataBounds.top, l.dataBounds.left, l.dataBounds.top, l.dataBounds.left};
  l.drawing = drawIt ? 1 : 0;
  l.lActive = 1;
  // No click yet. LLastClick gives the same pair for a null list.
  l.lastClick = Cell{-1, -1};
  const int32_t count = static_cast<int32_t>(rows * columns + 1);
  l.cellArray = NewTable(count, "als1");
  if (!l.cellArray) {
    DisposeHandle(reinterpret_cast<Handle>(list));
    return nullptr;
  }
  l.maxIndex = count;
  if (window) {
    ScopedPort port(ListPort(l));
    if (drawIt) EraseRect(&l.rView);
    // The bars are created with an empty rectangle and get their real place from PlaceScrollBars,
    // which needs to know whether both exist.
    const Rect none{0, 0, 0, 0};
    if (scrollHoriz) l.hScroll = NewControlOfKind(window, &none, "ListScrollH", true, 0, 0, 100, scrollBarProc, 0);
    if (scrollVert) {
      l.vScroll = NewControlOfKind(window, &none, "ListScrollV", true, 0, 0, 100, scrollBarProc,
                                   reinterpret_cast<intptr_t>(list));
      if (l.vScroll) {
        // These three steps tie the vertical bar to its list: tracking goes through the control's
        // definition, the tagged data holds the list handle, and ListVScrollBarDef takes over the
        // messages. Without the tagged data that procedure finds no list and behaves as an
        // ordinary scroll bar.
        SetControlAction(l.vScroll, UseDefinitionAutoTrack());
        SetControlData(l.vScroll, 0, kListHandleTag, sizeof list, &list);
        (*l.vScroll)->definitionProc = ListVScrollBarDef;
      }
    }
    // Must come before LSize, which knows about a grow box only from where the vertical bar now
    // ends.
    PlaceScrollBars(l, hasGrow);
  }
  // The cell size is still zero here, so LSize leaves the visible range alone. LCellSize then
  // fills in the size, computes the range and draws if drawing is on.
  LSize(static_cast<int16_t>(l.rView.right - l.rView.left), static_cast<int16_t>(l.rView.bottom - l.rView.top), list);
  LCellSize(cellSize, list);
  return list;
}

// Clears the caller's handle first, so it stays null on failure. Every failure of NewListRecord,
// memory included, is reported as paramErr. The init message goes out once, after the procedure is
// stored and the record is complete, with an empty rectangle and no data.
OSErr LNew(const Rect* rView, const Rect* dataBounds, Point cellSize, const ListDefSpec* defSpec,
           WindowRecord* window, bool drawIt, bool hasGrow, bool scrollHoriz, bool scrollVert, ListHandle* outList) {
  if (outList) *outList = nullptr;
  ListHandle list = NewListRecord(rView, dataBounds, cellSize, window, drawIt, hasGrow, scrollHoriz, scrollVert);
  if (!list) return paramErr;
  (*list)->listDefProc = defSpec && defSpec->userProc ? defSpec->userProc : DefaultListDef;
  const Rect empty{0, 0, 0, 0};
  (*list)->listDefProc(lInitMsg, false, &empty, Cell{0, 0}, 0, 0, list);
  if (outList) *outList = list;
  return noErr;
}

void LDispose(ListHandle list) {
  if (!list || !*list) return;
  ListRecord& l = **list;
  // The bars go first, while the record that holds their handles still exists. The record's own
  // handle goes last, after all that it owns.
  if (l.vScroll) DisposeControl(l.vScroll);
  if (l.hScroll) DisposeControl(l.hScroll);
  if (l.cells) DisposeHandle(l.cells);
  if (l.cellArray) DisposePtrTagged(l.cellArray);
  DisposeHandle(reinterpret_cast<Handle>(list));
}

// ---- Rows, columns and cells ----

int32_t ListCellIndex(Cell cell, ListHandle list) { return list && *list ? IndexOf(**list, cell) : -1; }

// Returns the row where the new ones begin, or -1 when the list is null, the rows would pass 32767
// or the table cannot be made. A row outside the data means append. A negative count adds nothing
// and returns the bottom; a zero count only returns the resolved row.
int16_t LAddRow(int16_t count, int16_t row, ListHandle list) {
  if (!list || !*list) return -1;
  ListRecord& l = **list;
  if (count < 0) return l.dataBounds.bottom;
  if (row < l.dataBounds.top || row > l.dataBounds.bottom) row = l.dataBounds.bottom;
  if (count == 0) return row;
  if (int32_t{l.dataBounds.bottom} + count > 32767) return -1;
  const int32_t columns = Columns(l);
  const int64_t newCount = int64_t{CellCount(l) + count * columns} + 1;
  if (newCount > kListMostBytes / 4) return -1;
  uint32_t* table = NewTable(static_cast<int32_t>(newCount), "als3");
  if (!table) return -1;
  // With four rows of three columns, two rows put in at row 1 give at = 3 and added = 6. Old
  // entries 0 to 2 stay, entries 3 to 8 are new, and old entries 3 to 12 move to 9 to 18, which
  // fills the table of 19.
  const int32_t at = (row - l.dataBounds.top) * columns, added = count * columns;
  std::memcpy(table, l.cellArray, static_cast<size_t>(at) * sizeof(uint32_t));
  // The new cells are empty and unselected: they start where the next cell does.
  const uint32_t offset = OffsetAt(l, at);
  for (int32_t i = 0; i < added; ++i) table[at + i] = offset;
  // Counting up to maxIndex brings the closing entry along, so the last cell keeps its length. No
  // cell bytes move, since empty cells take up none.
  std::memcpy(table + at + added, l.cellArray + at, static_cast<size_t>(l.maxIndex - at) * sizeof(uint32_t));
  SwapTable(l, table, static_cast<int32_t>(newCount));
  l.dataBounds.bottom = static_cast<int16_t>(l.dataBounds.bottom + count);
  l.layoutChanged = 1;
  const Rect before = l.visible;
  ComputeVisible(l);
  SyncScrollBars(l);
  // Rows added below the visible range leave the picture as it was, so only the bars change.
  // Filling a long list from the end therefore does not repaint each time.
  if (row < l.visible.bottom || before.bottom != l.visible.bottom) RedrawList(list);
  return row;
}

int16_t LAddColumn(int16_t count, int16_t column, ListHandle list) {
  if (!list || !*list) return -1;
  ListRecord& l = **list;
  if (count < 0) return l.dataBounds.right;
  if (column < l.dataBounds.left || column > l.dataBounds.right) column = l.dataBounds.right;
  if (count == 0) return column;
  if (int32_t{l.dataBounds.right} + count > 32767) return -1;
  // Each row grows in the middle, so the table is rebuilt entry by entry instead of in two block
  // copies. With two columns and one added at column 1, new row 1 takes old entry 2, an empty cell
  // at old entry 3's offset, then old entry 3. When appending, the offset comes from the first
  // entry after the row, which is exactly where the row's data ends.
  const int32_t rows = Rows(l), columns = Columns(l), newColumns = columns + count;
  const int64_t newCount = int64_t{rows} * newColumns + 1;
  if (newCount > kListMostBytes / 4) return -1;
  uint32_t* table = NewTable(static_cast<int32_t>(newCount), "als3");
  if (!table) return -1;
  const int32_t at = column - l.dataBounds.left;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < newColumns; ++c) {
      const int32_t to = r * newColumns + c;
      if (c < at)
        table[to] = l.cellArray[r * columns + c];
      else if (c < at + count)
        table[to] = OffsetAt(l, r * columns + at);
      else
        table[to] = l.cellArray[r * columns + c - count];
    }
  }
  // The closing entry belongs to no row, so the loops do not reach it and it is copied separately.
  table[newCount - 1] = l.cellArray[l.maxIndex - 1];
  SwapTable(l, table, static_cast<int32_t>(newCount));
  l.dataBounds.right = static_cast<int16_t>(l.dataBounds.right + count);
  l.layoutChanged = 1;
  ComputeVisible(l);
  SyncScrollBars(l);
  RedrawList(list);
  return column;
}

namespace {

// Keeps the cells for which keep(row, column) is true; the others' bytes are
// cut out of the data. False (and nothing changed) when memory is short.
template <typename Keep>
bool KeepCells(ListRecord& l, int32_t newRows, int32_t newColumns, Keep keep) {
  // The old shape is read from dataBounds, so callers must shrink the bounds only after this
  // returns true. newRows * newColumns must equal the number of cells that keep accepts, or the
  // new table would be overrun or left with gaps.
  const int32_t rows = Rows(l), columns = Columns(l);
  uint32_t* table = NewTable(newRows * newColumns + 1, "als5");
  if (!table) return false;
  std::vector<char> bytes;
  bytes.reserve(static_cast<size_t>(DataSize(l)));
  int32_t to = 0;
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c) {
      if (!keep(r, c)) continue;
      const int32_t index = r * columns + c;
      const uint32_t from = OffsetAt(l, index), end = OffsetAt(l, index + 1);
      // The offset is the number of bytes kept so far, and the selection travels with the cell.
      // For lengths 3, 5 and 2 with the middle cell dropped, the kept cells start at 0 and 3 and
      // the closing entry is 5.
      table[to++] = static_cast<uint32_t>(bytes.size()) | (l.cellArray[index] & kListCellSelected);
      if (end > from) bytes.insert(bytes.end(), *l.cells + from, *l.cells + end);
    }
  table[to] = static_cast<uint32_t>(bytes.size());
  if (l.cells) {
    if (!bytes.empty()) std::memcpy(*l.cells, bytes.data(), bytes.size());
    SetHandleSize(l.cells, static_cast<int32_t>(bytes.size()));
  }
  SwapTable(l, table, newRows * newColumns + 1);
  return true;
}

}  // namespace

void LDelRow(int16_t count, int16_t row, ListHandle list) {
  if (!list || !*list) return;
  ListRecord& l = **list;
  // A zero count means all rows, whatever row was passed. The bytes and the table are then emptied
  // but the columns remain.
  if (count == 0) {
    row = l.dataBounds.top;
    count = static_cast<int16_t>(Rows(l));
  } else if (row < l.dataBounds.top || row >= l.dataBounds.bottom || count < 0) {
    return;
  }
  // A count running past the end is cut to the rows that are there: five from row 8 of ten become
  // two.
  count = static_cast<int16_t>(std::min<int32_t>(count, l.dataBounds.bottom - row));
  const int32_t first = row - l.dataBounds.top;
  if (!KeepCells(l, Rows(l) - count, Columns(l), [&](int32_t r, int32_t) { return r < first || r >= first + count; })) {
    ShowErrorAlert("%s", kTableFull);
    return;
  }
  // The bounds change only once the table has its new size; after a failure the list is still
  // whole in its old shape.
  l.dataBounds.bottom = static_cast<int16_t>(l.dataBounds.bottom - count);
  ComputeVisible(l);
  SyncScrollBars(l);
  RedrawList(list);
}

void LDelColumn(int16_t count, int16_t column, ListHandle list) {
  if (!list || !*list) return;
  ListRecord& l = **list;
  if (count == 0) {
    column = l.dataBounds.left;
    count = static_cast<int16_t>(Columns(l));
  } else if (column < l.dataBounds.left || column >= l.dataBounds.right || count < 0) {
    return;
  }
  // Works like LDelRow but tests the column in every row, so the cells removed are spread through
  // the data rather than lying in one run.
  count = static_cast<int16_t>(std::min<int32_t>(count, l.dataBounds.right - column));
  const int32_t first = column - l.dataBounds.left;
  if (!KeepCells(l, Rows(l), Columns(l) - count,
                 [&](int32_t, int32_t c) { return c < first || c >= first + count; })) {
    ShowErrorAlert("%s", kTableFull);
    return;
  }
  l.dataBounds.right = static_cast<int16_t>(l.dataBounds.right - count);
  ComputeVisible(l);
  SyncScrollBars(l);
  RedrawList(list);
}

namespace {

// Replaces the bytes from..to of the data with length new bytes and moves
// the following offsets.
bool ReplaceCellBytes(ListRecord& l, int32_t index, int32_t keepFront, const void* data, int32_t length) {
  // keepFront is how many of the cell's present bytes survive: none for LSetCell, all for
  // LAddToCell. A null pointer is accepted only with length zero. The new bytes must not lie in
  // the list's own data, which is resized and shifted before they are copied.
  if (length < 0 || (length > 0 && !data) || !EnsureCells(l)) return false;
  const int32_t from = static_cast<int32_t>(OffsetAt(l, index)) + keepFront;
  const int32_t to = static_cast<int32_t>(OffsetAt(l, index + 1));
  const int32_t size = DataSize(l);
  // For cells at 0, 3 and 8 with the end at 10, giving the middle one two bytes makes 10 - 5 + 2 =
  // 7. The last cell's bytes move from 8 to 5, and its offset and the closing one become 5 and 7.
  const int64_t newSize = int64_t{size} - (to - from) + length;
  if (newSize > kListMostBytes) return false;
  const int32_t delta = static_cast<int32_t>(newSize - size);
  // Growing comes before the move and shrinking after it, so the bytes being moved lie inside the
  // handle both times. If growing fails, offsets and contents are still as they were.
  if (delta > 0) {
    SetHandleSize(l.cells, static_cast<int32_t>(newSize));
    if (MemError() != noErr || GetHandleSize(l.cells) != newSize) return false;
  }
  std::memmove(*l.cells + from + length, *l.cells + to, static_cast<size_t>(size - to));
  if (length > 0) std::memcpy(*l.cells + from, data, static_cast<size_t>(length));
  if (delta < 0) SetHandleSize(l.cells, static_cast<int32_t>(newSize));
  // Starts after the changed cell, whose own offset stays put, and runs through the closing entry.
  // The selected bit is carried over separately so that the sum touches only the offset.
  for (int32_t i = index + 1; i < l.maxIndex; ++i)
    l.cellArray[i] = (l.cellArray[i] & kListCellSelected) | static_cast<uint32_t>(OffsetAt(l, i) + delta);
  return true;
}

}  // namespace

bool LSetCell(const void* data, int32_t length, Cell cell, ListHandle list) {
  if (!list || !*list) return false;
  const int32_t index = IndexOf(**list, cell);
  if (index < 0 || !ReplaceCellBytes(**list, index, 0, data, length)) return false;
  DrawCell(list, index, lDrawMsg);
  return true;
}

bool LAddToCell(const void* data, int32_t length, Cell cell, ListHandle list) {
  if (!list || !*list) return false;
  ListRecord& l = **list;
  const int32_t index = IndexOf(l, cell);
  if (index < 0) return false;
  // Keeping the full present length makes the replaced range empty, so the new bytes go in right
  // at the cell's end.
  const int32_t kept = static_cast<int32_t>(OffsetAt(l, index + 1) - OffsetAt(l, index));
  if (!ReplaceCellBytes(l, index, kept, data, length)) return false;
  DrawCell(list, index, lDrawMsg);
  return true;
}

// Null data with zero length is a valid replacement, so the cell becomes empty but stays in the
// list, with its selection unchanged.
void LClrCell(Cell cell, ListHandle list) { LSetCell(nullptr, 0, cell, list); }

// Gives a position in the data rather than a pointer, because the handle's block may move when it
// is resized. The position holds only until the data changes. Either output may be null.
bool LGetCellDataLocation(int32_t* offset, int32_t* length, Cell cell, ListHandle list) {
  if (!list || !*list) return false;
  const int32_t index = IndexOf(**list, cell);
  if (index < 0) return false;
  const uint32_t from = OffsetAt(**list, index), to = OffsetAt(**list, index + 1);
  if (offset) *offset = static_cast<int32_t>(from);
  if (length) *length = static_cast<int32_t>(to - from);
  return true;
}

void LGetCell(void* data, int32_t* length, Cell cell, ListHandle list) {
  // length is the buffer's capacity on entry and the number of bytes copied on return. A cell of
  // 20 bytes read into a buffer of 8 gives its first 8, with no terminator added. A cell outside
  // the data gives zero.
  if (!length) return;
  int32_t offset = 0, size = 0;
  if (!data || !LGetCellDataLocation(&offset, &size, cell, list)) {
    *length = 0;
    return;
  }
  const int32_t copied = std::clamp(size, 0, std::max(*length, 0));
  if (copied > 0) std::memcpy(data, *(*list)->cells + offset, static_cast<size_t>(copied));
  *length = copied;
}

// ---- Geometry, scrolling and drawing ----

void LRect(Rect* cellRect, Cell cell, ListHandle list) {
  if (!cellRect || !list || !*list) return;
  const ListRecord& l = **list;
  // The position counts from the first visible cell, so a cell scrolled out gets a rectangle
  // outside the view. With the view's top at 20, first row 3 and height 16, row 5 starts at 20 + 2
  // * 16 = 52. The sums are in 32 bits and then limited, so a distant cell stops at the edge of
  // the 16-bit range instead of wrapping back into the view.
  const int32_t left = l.rView.left + (cell.h - l.visible.left) * l.cellSize.h;
  const int32_t top = l.rView.top + (cell.v - l.visible.top) * l.cellSize.v;
  *cellRect = Rect{SaturateToInt16(top), SaturateToInt16(left), SaturateToInt16(top + l.cellSize.v),
                   SaturateToInt16(left + l.cellSize.h)};
}

void LCellSize(Point size, ListHandle list) {
  if (!list || !*list) return;
  ListRecord& l = **list;
  int16_t height = size.v, width = size.h;
  // A height of zero or less means one line of the port's font. The port has to be set first,
  // because the measurements come from the current one.
  if (height <= 0) {
    ScopedPort port(ListPort(l));
    FontInfoF info{};
    GetFontInfo(&info);
    height = static_cast<int16_t>(std::lround(info.ascent + info.descent + info.leading));
    if (height <= 0) height = 16;  // no font: a usable row all the same
  }
  if (width <= 0) {
    const int32_t columns = Columns(l);
    const int32_t viewW = l.rView.right - l.rView.left;
    // A missing width shares the view between the columns, rounding down: 200 pixels over three
    // columns give 66 each.
    width = static_cast<int16_t>(columns > 0 ? viewW / columns : viewW);
    if (width <= 0) width = 1;
  }
  l.cellSize = Point{height, width};
  l.layoutChanged = 0;
  const Rect before = l.visible;
  ComputeVisible(l);
  SyncScrollBars(l);
  if (before.top != l.visible.top || before.left != l.visible.left || before.bottom != l.visible.bottom ||
      before.right != l.visible.right)
    RedrawList(list);
}

void LSize(int16_t width, int16_t height, ListHandle list) {
  if (!list || !*list) return;
  ListRecord& l = **list;
  // The old view is needed twice below, to recognise the grow box and to know what to repaint, so
  // it is saved before the edges move.
  const Rect before = l.rView;
  l.rView.right = static_cast<int16_t>(l.rView.left + std::max<int16_t>(width, 0));
  l.rView.bottom = static_cast<int16_t>(l.rView.top + std::max<int16_t>(height, 0));
  const bool both = l.vScroll && l.hScroll;
  // A bar whose far end stopped short of the view's corner left room for a grow box.
  bool hasGrow = false;
  if (both) {
    Rect v{};
    GetControlBounds(l.vScroll, &v);
    // Compared with the old bottom, since the bar has not moved yet. If the view ended at 120, a
    // bar ending at 108 shows that room was left.
    hasGrow = v.bottom == before.bottom - kGrowBoxRoom;
  }
  if (l.port) {
    ScopedPort port(ListPort(l));
    PlaceScrollBars(l, hasGrow);
    Rect changed = before;
    // Takes the larger of the old and new edges plus the bars' thickness, so a shrinking list also
    // has the strip it leaves behind repainted.
    changed.right = std::max(before.right, l.rView.right);
    changed.bottom = std::max(before.bottom, l.rView.bottom);
    changed.right = static_cast<int16_t>(changed.right + (l.vScroll ? kScrollBarThickness : 0));
    changed.bottom = static_cast<int16_t>(changed.bottom + (l.hScroll ? kScrollBarThickness : 0));
    InvalWindowRect(&changed);
  }
  if (l.cellSize.v > 0) {
    ComputeVisible(l);
    SyncScrollBars(l);
  }
}

void LScroll(int16_t columns, int16_t rows, ListHandle list) {
  if (!list || !*list) return;
  ListRecord& l = **list;
  // Limits the new first row so that the last page stays filled. A caller may pass any distance;
  // with a furthest first row of 3, scrolling ten rows from row 1 moves two.
  const int32_t top = std::clamp<int32_t>(l.visible.top + rows, l.dataBounds.top, l.dataBounds.top + MaxFirstRow(l));
  const int32_t left =
      std::clamp<int32_t>(l.visible.left + columns, l.dataBounds.left, l.dataBounds.left + MaxFirstColumn(l));
  const int32_t dRows = top - l.visible.top, dColumns = left - l.visible.left;
  if (dRows == 0 && dColumns == 0) {
    // Nothing moves, but a bar may have been set beyond what the list can show, so its value is
    // brought back in line.
    SyncScrollBars(l);
    return;
  }
  l.visible.top = static_cast<int16_t>(top);
  l.visible.left = static_cast<int16_t>(left);
  ComputeVisible(l);
  SyncScrollBars(l);
  // The position and bars are already up to date, so a list with drawing off still scrolls and
  // shows the right cells at its next redraw.
  if (!l.drawing || !l.port) return;
  ScopedPort port(ListPort(l));
  RegionHandle uncovered = NewRgn();
  if (!uncovered) {
    ShowErrorAlert("%s", kNoRegion);
    return;
  }
  // The picture moves against the scroll: two rows down with a height of 16 shifts the pixels by
  // -32. The pixels still wanted are moved, and LUpdate draws only the cells touching the strip
  // left open.
  const int32_t dh = -dColumns * l.cellSize.h, dv = -dRows * l.cellSize.v;
  const int32_t viewH = l.rView.bottom - l.rView.top, viewW = l.rView.right - l.rView.left;
  if (std::abs(dv) >= viewH || std::abs(dh) >= viewW)
    RectRgn(uncovered, &l.rView);  // nothing of the old picture stays
  else
    ScrollRect(&l.rView, static_cast<int16_t>(dh), static_cast<int16_t>(dv), uncovered);
  LUpdate(uncovered, list);
  DisposeRgn(uncovered);
}

void LAutoScroll(ListHandle list) {
  if (!list || !*list) return;
  Cell first{(*list)->dataBounds.top, (*list)->dataBounds.left};
  // The search starts at the data's first cell, so with several selected cells the first in row
  // order is the one brought into view. LScroll puts it at the top left, or as near as the end of
  // the data allows.
  if (!LGetSelect(true, &first, list)) return;
  if (IsVisibleCell(**list, first)) return;
  LScroll(static_cast<int16_t>(first.h - (*list)->visible.left), static_cast<int16_t>(first.v - (*list)->visible.top),
          list);
}

void LDraw(Cell cell, ListHandle list) {
  if (!list || !*list) return;
  DrawCell(list, IndexOf(**list, cell), lDrawMsg);
}

void LUpdate(RegionHandle region, ListHandle list) {
  if (!list || !*list) return;
  ListRecord& l = **list;
  if (!region) {
    ShowErrorAlert("%s", kNoRegion);
    return;
  }
  if (!l.drawing) return;
  ScopedPort port(ListPort(l));
  // The visible range can reach past the data when the view is larger, so it is clipped to the
  // bounds here. The blank area beyond is not painted; RedrawList erases it beforehand.
  for (int32_t r = l.visible.top; r < std::min(l.visible.bottom, l.dataBounds.bottom); ++r)
    for (int32_t c = l.visible.left; c < std::min(l.visible.right, l.dataBounds.right); ++c) {
      const Cell cell{static_cast<int16_t>(r), static_cast<int16_t>(c)};
      Rect rect{};
      LRect(&rect, cell, list);
      if (RectInRgn(&rect, region)) DrawCell(list, IndexOf(l, cell), lDrawMsg);
    }
  SyncScrollBars(l);
  DrawScrollBars(l);
}

// Turning drawing on paints nothing by itself. Several changes can be made with it off, after
// which the caller has to ask for a redraw.
void LSetDrawingMode(bool on, ListHandle list) {
  if (list && *list) (*list)->drawing = on ? 1 : 0;
}

void LActivate(bool active, ListHandle list) {
  if (!list || !*list || (*list)->lActive == (active ? 1 : 0)) return;
  (*list)->lActive = active ? 1 : 0;
  RedrawList(list);
}

void RedrawList(ListHandle list) {
  if (!list || !*list) return;
  ListRecord& l = **list;
  if (!l.drawing || !l.port) return;
  ScopedPort port(ListPort(l));
  RegionHandle all = NewRgn();
  if (!all) {
    ShowErrorAlert("%s", kNoRegion);
    return;
  }
  const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
  // Erasing the whole view first removes old cells from places that no longer hold any, such as
  // below the last row after a deletion.
  EraseRectWithColor(&l.rView, &white);
  RectRgn(all, &l.rView);
  LUpdate(all, list);
  DisposeRgn(all);
}

void LSetUserData(ListHandle list, uint64_t value) {
  if (list && *list) (*list)->userData = value;
}

void LGetUserData(ListHandle list, uint64_t* value) {
  if (list && *list && value) *value = (*list)->userData;
}

void DefaultListDef(int16_t message, bool selected, const Rect* rect, Cell, int32_t dataOffset, int32_t dataLength,
                    ListHandle list) {
  // Messages other than draw and highlight, the init message among them, need no work here.
  if ((message != lDrawMsg && message != lHiliteMsg) || !rect || !list || !*list) return;
  const ListRecord& l = **list;
  RGBColor savedBack{};
  GetThePortBackColor(&savedBack);
  if (selected)
    SetListHighlightBackColor();
  else {
    const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBBackColor(&white);
  }
  // Highlighting works through the background colour: the cell is erased with it and the text
  // drawn again on top, so both messages take the same path. The text colour was already set by
  // DrawCell.
  EraseRect(rect);
  if (dataLength > 0 && l.cells) {
    FontInfoF info{};
    GetFontInfo(&info);
    // Text is placed by its baseline, so the font's ascent is added to the cell's top; the 4 is a
    // left margin in pixels.
    MoveTo(static_cast<int16_t>(rect->left + 4), static_cast<int16_t>(rect->top + std::lround(info.ascent)));
    DrawText(*l.cells, dataOffset, dataLength);
  }
  RGBBackColor(&savedBack);
}

// ---- Selection and clicks ----

bool LGetSelect(bool next, Cell* cell, ListHandle list) {
  if (!cell || !list || !*list) return false;
  const ListRecord& l = **list;
  // Without next, only the given cell is tested and it is left unchanged.
  if (!next) {
    const int32_t index = IndexOf(l, *cell);
    return index >= 0 && SelectedAt(l, index);
  }
  Cell from = *cell;
  from.v = std::max(from.v, l.dataBounds.top);
  if (from.h < l.dataBounds.left) from.h = l.dataBounds.left;
  // The search includes the cell it is given, so a caller walking the selection must step past
  // each result. Adding one to the column is enough: with three columns, row 0, column 3 turns
  // into row 1, column 0. After the last row IndexOf gives -1 and the walk ends.
  if (from.h >= l.dataBounds.right) {
    from.h = l.dataBounds.left;
    ++from.v;
  }
  int32_t start = IndexOf(l, from);
  if (start < 0) return false;
  for (int32_t i = start; i < CellCount(l); ++i)
    if (SelectedAt(l, i)) {
      *cell = CellOfIndex(l, i);
      return true;
    }
  return false;
}

void LSetSelect(bool select, Cell cell, ListHandle list) {
  if (!list || !*list) return;
  SetSelectBit(list, IndexOf(**list, cell), select);
}

Cell LLastClick(ListHandle list) { return list && *list ? (*list)->lastClick : Cell{-1, -1}; }

bool LSearch(const void* data, int32_t length, ListSearchProc searchProc, Cell* cell, ListHandle list) {
  if (!cell || !list || !*list || length < 0 || (length > 0 && !data)) return false;
  const ListRecord& l = **list;
  Cell from = *cell;
  // A start outside the data means search from the first cell. A start inside is itself tested, so
  // looking for a further match needs a cell after the last one found.
  if (!InData(l, from)) from = Cell{l.dataBounds.top, l.dataBounds.left};
  for (int32_t i = std::max(IndexOf(l, from), 0); i < CellCount(l); ++i) {
    const int32_t offset = static_cast<int32_t>(OffsetAt(l, i));
    const int32_t size = static_cast<int32_t>(OffsetAt(l, i + 1)) - offset;
    const char* bytes = l.cells ? *l.cells + offset : "";
    bool match;
    // A caller's procedure gets the cell's bytes, the sought bytes and then both lengths, and
    // reports a match with zero.
    if (searchProc) {
      match = searchProc(bytes, data, size, length) == 0;
    } else {
      // By default the whole cell must match, ignoring case; a shared beginning is not enough, and
      // a zero length finds the first empty cell. The casts to unsigned char are needed because
      // tolower is undefined for other negative values than EOF.
      match = size == length;
      for (int32_t k = 0; match && k < size; ++k)
        match = std::tolower(static_cast<unsigned char>(bytes[k])) ==
                std::tolower(static_cast<unsigned char>(static_cast<const char*>(data)[k]));
    }
    if (match) {
      *cell = CellOfIndex(l, i);
      return true;
    }
  }
  return false;
}

namespace {

// Each word drives LClick. On the press, 0x01 turns the cell's former state around, 0x02 clears
// the list if the cell was unselected, 0x04 always clears, 0x08 sets the cell, 0x10 inverts it and
// 0x20 extends from a selected cell. While dragging, 0x0200 deselects what was left, 0x0400 fills
// a rectangle and 0x0800 sets the cell reached.
struct ClickModes {
  uint16_t plain, shift, command;
};

// The flags are applied in a fixed order and each step edits the result of those before it, so
// moving one changes the combinations. With no flags the plain word is 0x0A0A: clear unless
// already selected, set the cell, and let the selection follow the drag.
ClickModes ModesOf(uint8_t flags) {
  ClickModes m{};
  m.plain = (flags & lUseSense) ? 0x0A13 : 0x0A0A;
  m.shift = static_cast<uint16_t>(0x0624 + ((flags & lUseSense) ? 1 : 0));
  m.command = static_cast<uint16_t>(0x0809 + ((flags & lNoDisjoint) ? 4 : 0));
  // Turns 0x0A0A into 0x0408: the press no longer clears the others, and dragging fills a
  // rectangle.
  if (flags & lExtendDrag) m.plain = static_cast<uint16_t>((m.plain & 0x19) | 0x400);
  if (flags & lNoDisjoint) m.plain = static_cast<uint16_t>((m.plain & 0xE19) | 4);
  if (flags & lNoRect) {
    m.plain = static_cast<uint16_t>((m.plain & 0x21F) | 0x800);
    m.shift = static_cast<uint16_t>((m.shift & 0x225) | 0x800);
  }
  if (flags & lNoExtend) {
    const bool had10 = (m.plain & 0x10) != 0;
    m.plain = static_cast<uint16_t>(m.plain & ~0x20);
    if (!had10) m.plain |= 8;
    m.shift = static_cast<uint16_t>((m.shift & ~0x28) | 8);
  }
  if (flags & lOnlyOne) {
    // Strips the extending, rectangle and conditional clearing bits, then adds an unconditional
    // clear and a drag that moves the selection. The shifted term leaves out 0x08 when 0x10 is
    // present, so an inverting click stays one: 0x0A0A becomes 0x0A0C, but 0x0A13 becomes 0x0A15.
    auto one = [](uint16_t w) { return static_cast<uint16_t>((w & ~0x0E26) | (((w >> 1) & 8) ^ 0xA0C)); };
    m.plain = one(m.plain);
    m.shift = one(m.shift);
    m.command = 0x0A0D;
  }
  return m;
}

// The corners may come in any order and both belong to the rectangle, so dragging up or left works
// like dragging down or right.
bool InCellRect(Cell c, Cell a, Cell b) {
  return c.v >= std::min(a.v, b.v) && c.v <= std::max(a.v, b.v) && c.h >= std::min(a.h, b.h) &&
         c.h <= std::max(a.h, b.h);
}

void SetRectSense(ListHandle list, Cell a, Cell b, bool sense, bool clearOutside) {
  const ListRecord& l = **list;
  for (int32_t i = 0; i < CellCount(l); ++i) {
    const Cell c = CellOfIndex(l, i);
    if (InCellRect(c, a, b))
      SetSelectBit(list, i, sense);
    else if (clearOutside)
      SetSelectBit(list, i, false);
  }
}

// The cell under a port-local point (inside the view).
Cell CellAtPoint(const ListRecord& l, Point p) {
  // The result may lie past the data when the view shows blank space, so callers test it with
  // InData. With the view's top at 20 and height 16, a point at 60 is (60 - 20) / 16 = 2 rows
  // below the first visible one.
  const int16_t height = std::max<int16_t>(l.cellSize.v, 1), width = std::max<int16_t>(l.cellSize.h, 1);
  return Cell{static_cast<int16_t>(l.visible.top + (p.v - l.rView.top) / height),
              static_cast<int16_t>(l.visible.left + (p.h - l.rView.left) / width)};
}

bool PtInView(const ListRecord& l, Point p) {
  return p.v >= l.rView.top && p.v < l.rView.bottom && p.h >= l.rView.left && p.h < l.rView.right;
}

bool ButtonStillDown() {
  PumpNativeEvents();
  return Button() != 0;
}

void ClickScrollBar(ListHandle list, Point point) {
  ListRecord& l = **list;
  ControlHandle control = nullptr;
  const int16_t part = FindControl(point, l.port, &control);
  // The window may hold other controls at this point, and only the list's own two bars are
  // handled.
  if (!control || (control != l.vScroll && control != l.hScroll)) return;
  if (part == kControlIndicatorPart) {
    const int32_t before = GetControl32BitValue(control);
    TrackControlPart(control, point, control == l.vScroll ? UseDefinitionAutoTrack() : nullptr);
    // The vertical bar scrolled the list as the thumb moved; the other follows now.
    if (control == l.hScroll) {
      // The horizontal thumb moves alone while tracked, and the list jumps once on release. The
      // distance is taken from the list's present column, not from the earlier value.
      const int32_t after = GetControl32BitValue(control);
      if (after != before) LScroll(static_cast<int16_t>(after - (l.visible.left - l.dataBounds.left)), 0, list);
    }
    return;
  }
  if (part) TrackControlPart(control, point, control == l.vScroll ? UseDefinitionAutoTrack() : ListScrollAction);
}

}  // namespace

bool LClick(Point point, int16_t modifiers, ListHandle list) {
  if (!list || !*list) return false;
  ListRecord& l = **list;
  ScopedPort port(ListPort(l));
  // Clicks outside the view can only concern the bars and never change the selection or the last
  // click.
  if (!PtInView(l, point)) {
    if (l.port) ClickScrollBar(list, point);
    return false;
  }
  const uint32_t now = TickCount();
  const Cell clicked = CellAtPoint(l, point);
  // The same cell, a small movement and a short enough time are all required. The tick difference
  // is unsigned, so it stays right when the counter wraps. Only this path returns true.
  if (InData(l, clicked) && clicked.v == l.lastClick.v && clicked.h == l.lastClick.h &&
      std::abs(point.h - l.clikLoc.h) <= kDoubleClickSlack && std::abs(point.v - l.clikLoc.v) <= kDoubleClickSlack &&
      now - l.clikTime <= static_cast<uint32_t>(std::max<int16_t>(GetDblTime(), 0))) {
    LSetSelect(true, l.lastClick, list);
    l.clikLoc = Point{-32768, -32768};  // a third click starts over
    return true;
  }
  l.clikTime = now;
  l.clikLoc = point;
  const int32_t clickedIndex = IndexOf(l, clicked);
  // Must be read before the clearing below, which would otherwise make every cell look unselected
  // and break the toggling modes. A click on blank space has index -1 and counts as unselected, so
  // a plain click there can clear the list.
  const bool prior = clickedIndex >= 0 && SelectedAt(l, clickedIndex);

  const ClickModes modes = ModesOf(l.selFlags);
  // Shift is tested first, so it wins when both modifiers are held.
  const uint16_t mode = (modifiers & 0x0200) ? modes.shift : (modifiers & 0x0100) ? modes.command : modes.plain;
  const bool sense = (mode & 0x01) ? !prior : true;
  if ((mode & 0x04) || ((mode & 0x02) && !prior)) {
    bool hasAnchor = false;
    Cell anchor = clicked;
    // The anchor is the first selected cell in row order other than the clicked one. In a single
    // column with row 2 selected, extending to row 5 selects 2 to 5 and clears the rest. With no
    // other cell selected, the rectangle shrinks to the clicked cell.
    if (mode & 0x20) {
      hasAnchor = true;
      for (int32_t i = 0; i < CellCount(l); ++i)
        if (SelectedAt(l, i) && i != clickedIndex) {
          anchor = CellOfIndex(l, i);
          break;
        }
    }
    if (hasAnchor)
      SetRectSense(list, anchor, clicked, sense, true);
    else
      for (int32_t i = 0; i < CellCount(l); ++i) SetSelectBit(list, i, false);
  }
  if (mode & 0x08)
    SetSelectBit(list, clickedIndex, sense);
  else if ((mode & 0x10) && clickedIndex >= 0)
    SetSelectBit(list, clickedIndex, !SelectedAt(l, clickedIndex));
  l.lastClick = clicked;

  while (ButtonStillDown()) {
    Point mouse{};
    LayerGetMouse(&mouse);
    ListRecord& r = **list;
    r.mouseLoc = mouse;
    // Outside the view the list scrolls one cell per pass, and only in a direction that has a bar.
    // The point is then pulled back inside, so the cell at the edge is the one the drag reaches.
    if (!PtInView(r, mouse)) {
      int16_t dRows = 0, dColumns = 0;
      if (r.vScroll && mouse.v < r.rView.top) dRows = -1;
      if (r.vScroll && mouse.v >= r.rView.bottom) dRows = 1;
      if (r.hScroll && mouse.h < r.rView.left) dColumns = -1;
      if (r.hScroll && mouse.h >= r.rView.right) dColumns = 1;
      if (dRows || dColumns) LScroll(dColumns, dRows, list);
      mouse.v = std::clamp<int16_t>(mouse.v, static_cast<int16_t>(r.rView.top + 1),
                                    static_cast<int16_t>(r.rView.bottom - 2));
      mouse.h = std::clamp<int16_t>(mouse.h, static_cast<int16_t>(r.rView.left + 1),
                                    static_cast<int16_t>(r.rView.right - 2));
    }
    const Cell over = CellAtPoint(**list, mouse);
    if (InData(**list, over)) {
      // The caller's loop procedure runs only while the pointer is over a cell, and before the
      // selection follows it. A false result ends the drag with the last click still on the
      // previous cell.
      if ((*list)->lClickLoop && !(*list)->lClickLoop(list)) break;
      const Cell last = (*list)->lastClick;
      if (over.v != last.v || over.h != last.h) {
        // The cell left behind is deselected before the new one is set, and the rectangle is
        // measured from the cell first clicked, so it can shrink again when the pointer returns.
        if (mode & 0x0200) SetSelectBit(list, IndexOf(**list, last), false);
        if (mode & 0x0800) SetSelectBit(list, IndexOf(**list, over), sense);
        if (mode & 0x0400) SetRectSense(list, clicked, over, sense, (mode & 0x0200) != 0);
        (*list)->lastClick = over;
      }
    }
    PlatformWaitForEvent(16667);
  }
  return false;
}

// ---- The scroll bars ----

namespace {

ListHandle ListOfBar(ControlHandle control) {
  ListHandle list = nullptr;
  int32_t size = sizeof list;
  // The size is checked as well as the error, so a handle is returned only if exactly one was
  // stored.
  if (GetControlData(control, 0, kListHandleTag, sizeof list, &list, &size) != noErr || size != sizeof list)
    return nullptr;
  return list;
}

ListHandle ListOfAnyBar(ControlHandle control) {
  if (ListHandle list = ListOfBar(control)) return list;
  // The horizontal bar keeps no handle of its own: find the list whose bar it is.
  WindowRecord* owner = GetControlOwner(control);
  // The search goes through the vertical bars: each gives its list, and the list whose hScroll is
  // this control is the answer.
  for (ControlHandle c = GetFirstControl(owner); c; c = (*c)->nextControl)
    if (ListHandle list = ListOfBar(c))
      if ((*list)->hScroll == control) return list;
  return nullptr;
}

void StepBar(ListHandle list, ControlHandle control, int16_t part) {
  ListRecord& l = **list;
  const bool vertical = control == l.vScroll;
  // A page is the number of visible cells, so paging from row 5 with seven visible goes to row 12
  // if the maximum allows.
  const int32_t page = vertical ? VisibleRowCount(l) : VisibleColumnCount(l);
  int32_t step = 0;
  switch (part) {
    case kControlUpButtonPart: step = -1; break;
    case kControlDownButtonPart: step = 1; break;
    case kControlPageUpPart: step = -page; break;
    case kControlPageDownPart: step = page; break;
    // Other parts, the thumb included, are not steps and leave bar and list alone.
    default: return;
  }
  const int32_t maximum = GetControl32BitMaximum(control);
  const int32_t value = std::clamp(GetControl32BitValue(control) + step, 0, std::max(maximum, 0));
  SetControl32BitValue(control, value);
  // From the list's own position: a wheel's extra steps already moved the value.
  if (vertical)
    LScroll(0, static_cast<int16_t>(value - (l.visible.top - l.dataBounds.top)), list);
  else
    LScroll(static_cast<int16_t>(value - (l.visible.left - l.dataBounds.left)), 0, list);
}

// The thumb follows the mouse and the list scrolls with it.
void DragThumb(ListHandle list, ControlHandle control) {
  Rect bounds{};
  GetControlBounds(control, &bounds);
  // The travel is the bar's length less three thicknesses, and at least 1 because it is a divisor.
  // A bar 248 long gives 200; with a maximum of 50, moving 40 pixels changes the value by 40 * 50
  // / 200 = 10.
  const int32_t track = std::max(1, bounds.bottom - bounds.top - 3 * kScrollBarThickness);
  Point start{};
  LayerGetMouse(&start);
  const int32_t startValue = GetControl32BitValue(control);
  const int32_t maximum = std::max(GetControl32BitMaximum(control), 0);
  while (ButtonStillDown()) {
    Point mouse{};
    LayerGetMouse(&mouse);
    // Measured from where the drag began rather than from the last pass, so rounding does not add
    // up and returning the mouse restores the starting value. Multiplying first, in 64 bits, keeps
    // the precision without overflow.
    const int64_t moved = int64_t{mouse.v - start.v} * maximum / track;
    const int32_t value = static_cast<int32_t>(std::clamp<int64_t>(startValue + moved, 0, maximum));
    if (value != GetControl32BitValue(control)) {
      SetControl32BitValue(control, value);
      LScroll(0, static_cast<int16_t>(value - ((*list)->visible.top - (*list)->dataBounds.top)), list);
    }
    PlatformWaitForEvent(16667);
  }
}

}  // namespace

// Action for the horizontal bar's arrows and page areas, installed by ClickScrollBar. ListOfAnyBar
// is needed because that bar carries no handle.
void ListScrollAction(ControlHandle control, int16_t part) {
  if (ListHandle list = ListOfAnyBar(control)) StepBar(list, control, part);
}

int32_t ListVScrollBarDef(int16_t variant, ControlHandle control, int16_t message, intptr_t parameter) {
  ListHandle list = control ? ListOfBar(control) : nullptr;
  // Until the tagged handle is stored, and for messages not handled here, the standard scroll bar
  // definition does the work.
  if (list && *list) {
    if (message == dragCntl) {
      DragThumb(list, control);
      return 1;
    }
    if (message == posCntl) return 0;  // the drag set the value already
    if (message == autoTrack) {
      StepBar(list, control, static_cast<int16_t>(parameter));
      return 0;
    }
  }
  return ScrollBarControlDef(variant, control, message, parameter);
}

// ---- Colours ----

namespace {

// Multiplying a byte by 0x101 repeats it in both halves of a 16-bit channel: 0x92 becomes 0x9292,
// and 0xFF reaches the full 0xFFFF, which a plain shift by eight would miss.
RGBColor Colour24(uint32_t rgb) {
  return RGBColor{static_cast<uint16_t>(((rgb >> 16) & 0xFF) * 0x101),
                  static_cast<uint16_t>(((rgb >> 8) & 0xFF) * 0x101), static_cast<uint16_t>((rgb & 0xFF) * 0x101)};
}

}  // namespace

// Changes the current port's background and leaves it changed, so the caller has to save and
// restore it as DefaultListDef does.
void SetListHighlightBackColor() {
  const RGBColor colour = Colour24(IsDarkModeActive() ? 0x0058D0 : 0x92F857);
  RGBBackColor(&colour);
}

// Unlike the highlight function, the two row colour functions only fill in the caller's record and
// leave the port alone. They read the dark mode state on each call, so a stored result can become
// outdated.
void GetListEvenRowColor(RGBColor* colour) {
  if (colour) *colour = Colour24(IsDarkModeActive() ? 0x1B1B1B : 0xB2E1F9);
}

void GetListOddRowColor(RGBColor* colour) {
  if (colour) *colour = Colour24(IsDarkModeActive() ? 0x262626 : 0xF0F0F0);
}
