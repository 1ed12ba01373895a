// The text colours offered for play-list entries: palette 129 mapped once to
// the nearest indexes of the fixed colour table, and the pop-up picker that
// shows either those colours or all 256 of the table.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/types.h"

constexpr int16_t kColourPaletteId = 129;
// The picker mode of the fixed table's 256 colours; any other is the palette.
constexpr int16_t kSystemColoursMode = 128;
// The value of the picker's "none" cell (cell 0).
constexpr uint16_t kNoColourValue = 0xFFFF;

// The palette's n - 1 table indexes for a palette of n entries (its entry 0
// only holds the "none" cell's place); empty for null or a palette of fewer
// than two entries.
std::vector<uint16_t> BuildColourPaletteTable(Handle palette);
// Builds the table from resource 129 once; a missing resource is reported
// and leaves the table absent.
void LoadColourPalette();
// Forgets the table, so that the next load reads the resource again.
void DisposeColourPalette();
bool ColourPaletteLoaded();
const std::vector<uint16_t>& ColourPaletteIndexes();

// Where the picker opens and what its cells are, in global coordinates.
struct ColourPickerLayout {
  Rect bounds{};
  int16_t cellSize = 0;
  int16_t columns = 0;
  int16_t cells = 0;
};
// Mode 128: 32 × 8 cells of 10 pixels, placed with the current colour's cell
// under the pointer; the palette: one row of 20-pixel cells (at least the
// "none" cell) starting at the pointer. Either is then moved inside screen.
ColourPickerLayout ColourPickerLayoutFor(int16_t mode, uint16_t colour, Point pointer, int16_t paletteCells, const Rect& screen);
// The cell under a point given relative to the picker's top-left, -1 none.
int16_t ColourPickerCellAt(const ColourPickerLayout& layout, Point local);
// What cell `cell` stands for: 0xFFFF for cell 0, the cell number in mode
// 128, else the palette's entry.
uint16_t ColourPickerCellValue(int16_t mode, int16_t cell);
// The answer for a released cell: false for no cell; a cell beyond the
// table answers true and leaves colour as it was.
bool ApplyColourPickerCell(int16_t mode, int16_t cell, uint16_t* colour);

// Draws the picker into the current port at (0, 0): each cell inset by 1,
// cell 0 a grey checker, the others their colour; the cell of the current
// colour framed in black, the hovered one (-1 none) inverted.
void DrawColourPicker(int16_t mode, const ColourPickerLayout& layout, uint16_t current, int16_t hover);

// How the picker learns the cell chosen: by default it follows the mouse
// while the button stays as it was; headless runs put in their own answer.
using ColourCellTracker = int16_t (*)(const ColourPickerLayout& layout);
void SetColourCellTracker(ColourCellTracker tracker);  // null: the mouse

// Opens the picker at the pointer; colour is read as the current value and
// written with the choice. False when no cell was chosen.
bool ChooseColourFromPalette(int16_t mode, uint16_t* colour);
// The pop-up of a colour menu (128: the fixed table, 129: the palette).
int16_t PopUpColourIndex(int16_t menuId, uint16_t* colourIndex);
