/*
 * Maps a palette resource to indexes of the fixed colour table and lets the user pick a colour
 * from a pop-up window while the mouse button is held. A choice runs from the pointer to a layout,
 * from the layout to a cell number and from the cell to a colour value. Drawing, hit testing and
 * the final store all use the same cell numbering, with cell 0 as "none". The palette's indexes
 * sit in one shared table that must be loaded before the palette is offered: with an empty table
 * the picker has just the "none" cell.
 */
#include "player/window/colour_palette.h"

#include <algorithm>

#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "graphics/colors/colors.h"
#include "graphics/colors/palette_resource.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/drawing/shapes.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "platform/platform_events.h"
#include "ui/events/event_pump.h"
#include "ui/events/event_queue.h"
#include "ui/events/mouse.h"
#include "ui/windows/screens.h"
#include "ui/windows/window_manager.h"
#include "ui/windows/window_record.h"

namespace {

// The flag is separate from the list because a palette of fewer than two entries gives a table
// that is loaded and yet empty.
struct PaletteTable {
  bool loaded = false;
  std::vector<uint16_t> indexes;
};

PaletteTable& Table() {
  static PaletteTable table;
  return table;
}

ColourCellTracker gTracker = nullptr;

constexpr int16_t kSystemCellSize = 10;
constexpr int16_t kSystemColumns = 32;
constexpr int16_t kSystemCells = 256;
constexpr int16_t kPaletteCellSize = 20;
constexpr int16_t kPlainBoxProc = 2;

// Relative to the picker's top-left, not to the screen. In the 32-column grid, cell 33 is column 1
// of row 1 and covers 10 to 20 both ways.
Rect CellRect(const ColourPickerLayout& layout, int16_t cell) {
  const int16_t column = static_cast<int16_t>(cell % layout.columns), row = static_cast<int16_t>(cell / layout.columns);
  return MakeRect(column * layout.cellSize, row * layout.cellSize, (column + 1) * layout.cellSize, (row + 1) * layout.cellSize);
}

void FillRgb(const Rect& r, uint32_t rgb) {
  RGBColor c{};
  RGB24ToRGBColor(rgb, &c);
  RGBForeColor(&c);
  PaintRect(&r);
}

}  // namespace

void DrawColourPicker(int16_t mode, const ColourPickerLayout& layout, uint16_t current, int16_t hover) {
  const Rect all = MakeRect(0, 0, layout.bounds.right - layout.bounds.left, layout.bounds.bottom - layout.bounds.top);
  FillRgb(all, 0xFFFFFF);
  for (int16_t cell = 0; cell < layout.cells; ++cell) {
    const Rect r = CellRect(layout, cell);
    const Rect inner = MakeRect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
    const uint16_t value = ColourPickerCellValue(mode, cell);
    if (cell == 0) {
      FillRgb(inner, 0xC0C0C0);
      // Lays 2-pixel dots 4 pixels apart and shifts every second row by 2, which makes the
      // checker. In an inner width of 8 the rows start their dots at 0 and 4, then at 2 and 6;
      // std::min cuts dots at the inner edge.
      for (int y = inner.top; y < inner.bottom; y += 2)
        for (int x = inner.left + ((y - inner.top) / 2) % 2 * 2; x < inner.right; x += 4) {
          const Rect dot = MakeRect(x, y, std::min<int>(x + 2, inner.right), std::min<int>(y + 2, inner.bottom));
          FillRgb(dot, 0x808080);
        }
    } else {
      ForeColorIndex(value);
      PaintRect(&inner);
    }
    // Choosing cell 0 stores 0, while the cell's drawing value is 0xFFFF, so for the palette both
    // count as "none". Palette entries that were mapped to the same index are all framed.
    const bool isCurrent = value == current || (cell == 0 && current == 0 && mode != kSystemColoursMode);
    if (isCurrent) {
      ForeColorRGB24(0x000000);
      FrameRect(&r);
    }
    // Inverts the inner rectangle, leaving the outer pixel to the frame of the current colour.
    if (cell == hover) InvertRect(&inner);
  }
  ForeColorRGB24(0x000000);
}

namespace {

// Follows the mouse in the picker's window while the button stays as it was
// when the picker opened; the cell under it at the release.
int16_t TrackWithMouse(int16_t mode, const ColourPickerLayout& layout, uint16_t current) {
  // Read before the window opens, since the loop ends as soon as the button state differs from
  // this one. With no button down the loop is never entered and the answer is -1.
  const int16_t held = LayerButton();
  WindowRecord* window = NewColorWindowWithClass(&layout.bounds, true, kPlainBoxProc, kModalWindowClass);
  if (!window) return -1;
  GraphicsPort* saved = nullptr;
  GetPort(&saved);
  SetPortWindowPort(window);
  // Neither a cell nor the -1 for "outside", so the first pass draws the picker wherever the mouse
  // is.
  int16_t hover = -2;
  int16_t cell = -1;
  while (held != 0 && LayerButton() == held) {
    Point mouse{};
    LayerGetMouse(&mouse);
    cell = ColourPickerCellAt(layout, mouse);
    if (cell != hover) {
      DrawColourPicker(mode, layout, current, cell);
      hover = cell;
    }
    // The loop keeps the thread until the button changes, so native events have to be pumped from
    // inside it.
    PumpNativeEvents();
    PlatformWaitForEvent(16667);
  }
  DisposeWindow(window);
  // Set back after the window is gone, so that the current port is not left on the picker's
  // window.
  SetPort(saved);
  return cell;
}

Rect FirstScreen() {
  Rect screen{};
  GetMainScreenVisibleRect(&screen);
  // An empty screen rectangle would make the layout push the picker to its corner, so a plain size
  // is assumed instead.
  if (screen.right <= screen.left || screen.bottom <= screen.top) screen = MakeRect(0, 0, 1024, 768);
  return screen;
}

}  // namespace

std::vector<uint16_t> BuildColourPaletteTable(Handle palette) {
  std::vector<uint16_t> indexes;
  const uint16_t count = PaletteEntryCount(palette);
  for (int32_t i = 1; i < count; ++i) {
    RGBColor colour{};
    // An entry that cannot be read ends the table; skipping it would move the later colours to
    // other cells.
    if (!GetPaletteEntryColor(palette, i, &colour)) break;
    indexes.push_back(static_cast<uint16_t>(FindNearestIndexedColor(&colour)));
  }
  return indexes;
}

void LoadColourPalette() {
  PaletteTable& table = Table();
  if (table.loaded) return;
  Handle palette = GetNewPalette(kColourPaletteId);
  if (!palette) {
    // The table is not marked as loaded, so a later call looks for the resource again.
    Collapse("RSRC Palette not found");
    return;
  }
  table.indexes = BuildColourPaletteTable(palette);
  table.loaded = true;
  // The table holds its own index values, so the handle is no longer needed.
  DisposeHandle(palette);
}

void DisposeColourPalette() {
  Table().indexes.clear();
  Table().loaded = false;
}

bool ColourPaletteLoaded() { return Table().loaded; }
// Refers to the shared table itself, which DisposeColourPalette empties; do not keep elements of
// it across that call.
const std::vector<uint16_t>& ColourPaletteIndexes() { return Table().indexes; }

ColourPickerLayout ColourPickerLayoutFor(int16_t mode, uint16_t colour, Point pointer, int16_t paletteCells, const Rect& screen) {
  ColourPickerLayout layout;
  int left = pointer.h, top = pointer.v, width = 0, height = 0;
  if (mode == kSystemColoursMode) {
    layout.cellSize = kSystemCellSize;
    layout.columns = kSystemColumns;
    layout.cells = kSystemCells;
    width = kSystemColumns * kSystemCellSize;
    height = kSystemCells / kSystemColumns * kSystemCellSize;
    // A colour of 256 or more, such as 0xFFFF, has no cell in the grid, so the picker is placed as
    // for cell 0.
    const int cell = colour < kSystemCells ? colour : 0;
    // Puts the middle of the current cell under the pointer. Colour 70 is column 6, row 2: a
    // pointer at (300, 200) gives left 300 - 60 - 5 = 235 and top 200 - 20 - 5 = 175.
    left = pointer.h - (cell % kSystemColumns) * kSystemCellSize - kSystemCellSize / 2;
    top = pointer.v - (cell / kSystemColumns) * kSystemCellSize - kSystemCellSize / 2;
  } else {
    layout.cellSize = kPaletteCellSize;
    layout.cells = std::max<int16_t>(1, paletteCells);
    layout.columns = layout.cells;
    width = layout.cells * kPaletteCellSize;
    height = kPaletteCellSize;
  }
  // Kept on the screen: the right and bottom edges first, so that a picker
  // wider than the screen still shows its first cells.
  if (left + width > screen.right) left = screen.right - width;
  if (left < screen.left) left = screen.left;
  if (top + height > screen.bottom) top = screen.bottom - height;
  if (top < screen.top) top = screen.top;
  layout.bounds = MakeRect(left, top, left + width, top + height);
  return layout;
}

// Points outside are refused before the division, which rounds towards zero and would take h = -5
// for column 0. In the grid, the point (25, 12) gives 1 * 32 + 2 = 34.
int16_t ColourPickerCellAt(const ColourPickerLayout& layout, Point local) {
  if (layout.cellSize <= 0 || layout.columns <= 0) return -1;
  const int width = layout.bounds.right - layout.bounds.left, height = layout.bounds.bottom - layout.bounds.top;
  if (local.h < 0 || local.v < 0 || local.h >= width || local.v >= height) return -1;
  const int cell = (local.v / layout.cellSize) * layout.columns + local.h / layout.cellSize;
  return cell < layout.cells && cell < kSystemCells ? static_cast<int16_t>(cell) : static_cast<int16_t>(-1);
}

// The value for drawing: cell 0 gives 0xFFFF here, whereas ApplyColourPickerCell writes 0 for it.
uint16_t ColourPickerCellValue(int16_t mode, int16_t cell) {
  if (cell == 0) return kNoColourValue;
  if (mode == kSystemColoursMode) return static_cast<uint16_t>(cell);
  const std::vector<uint16_t>& indexes = Table().indexes;
  return cell > 0 && static_cast<size_t>(cell) < indexes.size() ? indexes[cell] : kNoColourValue;
}

// True means that the button was released over a cell, not that the colour changed.
bool ApplyColourPickerCell(int16_t mode, int16_t cell, uint16_t* colour) {
  if (cell < 0 || !colour) return false;
  if (mode == kSystemColoursMode) {
    if (cell >= kSystemCells) return true;
    *colour = static_cast<uint16_t>(cell);
    return true;
  }
  const std::vector<uint16_t>& indexes = Table().indexes;
  if (cell == 0) {
    *colour = 0;
    return true;
  }
  if (static_cast<size_t>(cell) >= indexes.size()) return true;
  *colour = indexes[cell];
  return true;
}

void SetColourCellTracker(ColourCellTracker tracker) { gTracker = tracker; }

bool ChooseColourFromPalette(int16_t mode, uint16_t* colour) {
  if (!colour) return false;
  Point pointer{};
  GetMousePositionHook()(&pointer);
  // The cap keeps the row below the 256 cells that ColourPickerCellAt can answer.
  const int16_t paletteCells = static_cast<int16_t>(std::min<size_t>(Table().indexes.size(), 255));
  const ColourPickerLayout layout = ColourPickerLayoutFor(mode, *colour, pointer, paletteCells, FirstScreen());
  const int16_t cell = gTracker ? gTracker(layout) : TrackWithMouse(mode, layout, *colour);
  return ApplyColourPickerCell(mode, cell, colour);
}

int16_t PopUpColourIndex(int16_t menuId, uint16_t* colourIndex) {
  return ChooseColourFromPalette(menuId, colourIndex) ? 1 : 0;
}
