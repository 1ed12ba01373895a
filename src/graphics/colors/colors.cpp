// Colours and palettes.
//
// Sections: the fixed colours and the standard palette image; colour tables
// and their entries; the palette searches (constant columns, complement,
// inverse table); building the palette and its missing-palette report; port
// colours; index <-> colour through the port kind's table; the fixed-table
// index colours; conversions (24-bit, floats, HTML); dark mode; the hilite
// colour; placeholders.
#include "graphics/colors/colors.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/host/app_settings.h"
#include "foundation/host/window_services.h"
#include "foundation/memory/memory.h"
#include "graphics/graphics_host.h"
#include "graphics/graphics_port.h"
#include "graphics/colors/palette_resource.h"
#include "platform/platform_surface.h"

namespace {

// A 16-byte header and 256 entries of 16 bytes: 16 + 4096 = 4112, so entry 255 starts at 4096 and
// ends with the block.
constexpr int32_t kPaletteImageSize = 4112;
// 257 entries because the header stores 256 as the highest index and TableEntry accepts that index
// too; BuildStandardPalette fills only 0 to 255.
constexpr int32_t kColorTableSize = kColorTableHeaderSize + 257 * kColorTableEntrySize;  // 2064
constexpr int32_t kInverseResolution = 5;

// The searches score these colours directly instead of reading the handles, so BuildFixedColors
// must have run before any of them.
RGBColor FixedColorTable[256];
bool gFixedColorTableBuilt = false;
Handle gStandardPalette = nullptr;  // the in-memory form of the palette image
Handle StandardColorTable = nullptr;
Handle InvertedGreyColorTable = nullptr;
Handle GreyColorTable = nullptr;
Handle InverseColorTable = nullptr;  // 'Aco1': seed u32, resolution u16, cells
uint8_t ComplementIndexTable[256];

// Thirteen slots per table (constant >> 5): standard, kind 255, kind 254.
int16_t ColorConstantIndexTable[3][13] = {
    {},
    {0, 255, 85, 159, 85, 95, 170, 63, 85, 0, 170, 0, 170},
    {255, 0, 170, 96, 170, 160, 85, 192, 85, 0, 85, 0, 85},
};

int32_t gForeColorIndex = 0;
// One remembered question and answer for Color2Index; the other three values mean nothing while
// this is false.
bool gHaveLastQuery = false;
RGBColor gLastQuery{};
uint16_t gLastQueryKind = 0;
uint32_t gLastAnswer = 0;

// 0xFFFF stands for "not asked yet"; after RefreshDarkModeState both flags hold 0 or 1.
uint16_t gSystemDark = 0xFFFF;
uint16_t gThemeDark = 0xFFFF;

RGBColor gHilite{0, 0xF000, 0x8000};

// The palette's colours by rule: a 6-level cube without its black, four
// 10-level ramps, then black at 1 and white at 255.
void BuildFixedColors() {
  if (gFixedColorTableBuilt) return;
  static const uint16_t kCube[6] = {0xFFFF, 0xCCCC, 0x9999, 0x6666, 0x3333, 0x0000};
  static const uint16_t kRamp[10] = {0xEEEE, 0xDDDD, 0xBBBB, 0xAAAA, 0x8888,
                                     0x7777, 0x5555, 0x4444, 0x2222, 0x1111};
  // A cube colour lands at 36r + 6g + b, so pure red (levels 0, 5, 5) is index 35 and pure blue
  // (5, 5, 0) is 210.
  int i = 0;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        if (i < 215) FixedColorTable[i++] = RGBColor{kCube[r], kCube[g], kCube[b]};
  for (int k = 0; k < 10; ++k) {
    FixedColorTable[215 + k] = RGBColor{kRamp[k], 0, 0};
    FixedColorTable[225 + k] = RGBColor{0, kRamp[k], 0};
    FixedColorTable[235 + k] = RGBColor{0, 0, kRamp[k]};
    FixedColorTable[245 + k] = RGBColor{kRamp[k], kRamp[k], kRamp[k]};
  }
  // This replaces the cube's (FFFF, FFFF, CCCC). Index 1 is now the only black, while white stands
  // at both 0 and 255; searches that keep the first of equals answer 0 for white.
  FixedColorTable[1] = RGBColor{0, 0, 0};
  FixedColorTable[255] = RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
  gFixedColorTableBuilt = true;
}

void PutU16BE(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// Writes the palette in its big-endian resource form, byte by byte so the host's byte order does
// not matter. Needs FixedColorTable to be built; the caller owns the returned handle.
Handle MakePaletteImage() {
  Handle h = NewHandleClearTagged(kPaletteImageSize, MakeTag("ppal"));
  if (!h) return nullptr;
  auto* p = reinterpret_cast<uint8_t*>(*h);
  PutU16BE(p, 256);
  for (int i = 0; i < 256; ++i) {
    uint8_t* e = p + 16 + 16 * i;
    PutU16BE(e, FixedColorTable[i].red);
    PutU16BE(e + 2, FixedColorTable[i].green);
    PutU16BE(e + 4, FixedColorTable[i].blue);
    PutU16BE(e + 6, 0x1502);
    PutU16BE(e + 8, 0);
    e[10] = (i == 0 || i == 255) ? 0x95 : 0x15;
    e[11] = 0x02;
  }
  return h;
}

// Unlike the palette image, a colour table holds its fields in the host's byte order: seed at 0,
// flags at 4, highest index at 6. The caller owns the handle, or gets null when the allocation
// fails.
Handle NewColorTable(FourCharTag tag, uint32_t seed) {
  Handle h = NewHandleClearTagged(kColorTableSize, tag);
  if (!h) return nullptr;
  const uint16_t flags = 0, highest = 256;
  std::memcpy(*h, &seed, 4);
  std::memcpy(*h + 4, &flags, 2);
  std::memcpy(*h + 6, &highest, 2);
  return h;
}

// Does not check i, so it must lie in 0 to 256, the entries a table from NewColorTable has room
// for. The colour starts 2 bytes in, after the entry's own index.
void PutEntry(Handle table, int i, RGBColor c) {
  char* e = *table + kColorTableHeaderSize + kColorTableEntrySize * i;
  const uint16_t value = static_cast<uint16_t>(i);
  std::memcpy(e, &value, 2);
  std::memcpy(e + 2, &c, sizeof c);
}

// Answers false and leaves out untouched for a missing table or a bad index. The index must pass
// both the stored highest index and the block's real size, so a header that promises more entries
// than the block holds cannot cause a read past its end.
bool TableEntry(Handle table, int32_t index, RGBColor* out) {
  if (!table || !*table) return false;
  uint16_t highest = 0;
  std::memcpy(&highest, *table + 6, 2);
  if (index < 0 || index > highest ||
      kColorTableHeaderSize + kColorTableEntrySize * (index + 1) > GetHandleSize(table))
    return false;
  std::memcpy(out, *table + kColorTableHeaderSize + kColorTableEntrySize * index + 2,
              sizeof *out);
  return true;
}

int32_t AbsDiff(int32_t a, int32_t b) { return a > b ? a - b : b - a; }

int32_t Distance(const RGBColor& a, const RGBColor& b) {
  return AbsDiff(a.red, b.red) + AbsDiff(a.green, b.green) + AbsDiff(a.blue, b.blue);
}

// First minimum of a score over the standard palette's entries.
template <typename Score>
int16_t SearchPalette(Score score) {
  // Scores are not negative, so -1 can mark that nothing has been scored yet and entry 0 is always
  // taken first.
  int64_t best = -1;
  int16_t index = 0;
  for (int i = 0; i < 256; ++i) {
    const int64_t s = score(FixedColorTable[i]);
    if (best < 0 || s < best) {
      best = s;
      index = static_cast<int16_t>(i);
    }
  }
  return index;
}

// Fills the standard column by search, with each score measuring the distance to one target
// colour. Slot 2 looks for full red and green without blue and finds index 5; slot 7 looks for
// grey 49152 and finds 247 (0xBBBB), which is nearer than 0xCCCC.
void BuildStandardConstantColumn() {
  const int32_t F = 65535;
  auto grey = [](int32_t level) {
    return [level](const RGBColor& c) {
      return int64_t{AbsDiff(level, c.red)} + AbsDiff(level, c.green) + AbsDiff(level, c.blue);
    };
  };
  int16_t* s = ColorConstantIndexTable[0];
  s[0] = SearchPalette([&](const RGBColor& c) { return int64_t{F - c.red} + (F - c.green) + (F - c.blue); });
  s[1] = SearchPalette([&](const RGBColor& c) { return int64_t{c.red} + c.green + c.blue; });
  s[2] = SearchPalette([&](const RGBColor& c) { return int64_t{F - c.red} + (F - c.green) + c.blue; });
  s[3] = SearchPalette(grey(24576));
  s[4] = SearchPalette([&](const RGBColor& c) { return int64_t{F - c.red} + c.green + (F - c.blue); });
  s[5] = SearchPalette(grey(40960));
  s[6] = SearchPalette([&](const RGBColor& c) { return int64_t{F - c.red} + c.green + c.blue; });
  s[7] = SearchPalette(grey(49152));
  s[8] = SearchPalette([&](const RGBColor& c) { return int64_t{c.red} + (F - c.green) + (F - c.blue); });
  s[9] = 0;
  s[10] = SearchPalette([&](const RGBColor& c) { return int64_t{c.red} + (F - c.green) + c.blue; });
  s[11] = 0;
  s[12] = SearchPalette([&](const RGBColor& c) { return int64_t{c.red} + c.green + (F - c.blue); });
}

// The inverse table of the standard colour table at 5 bits per component:
// each cell holds the index nearest to the cell's centre. Its cells are
// found as colours ask for them: a render's tempo text asks for one or two,
// and all 32768 cost a short render's start-up about 2 %.
bool gInverseCellKnown[1 << (3 * kInverseResolution)] = {};

// Allocates the table but computes no cell; Color2IndexForKind fills them on demand. Fails while
// the standard colour table does not exist, because the seed is copied from it.
bool BuildInverseColorTable() {
  if (InverseColorTable) return true;
  if (!StandardColorTable) return false;
  const int32_t cells = 1 << (3 * kInverseResolution);
  Handle h = NewHandleClearTagged(8 + cells, MakeTag("Aco1"));
  if (!h) return false;
  std::memcpy(*h, *StandardColorTable, 4);
  const uint16_t res = kInverseResolution;
  std::memcpy(*h + 4, &res, 2);
  // A separate flag per cell is needed because a cell value of 0 is also a real answer, the index
  // of white.
  std::fill(gInverseCellKnown, gInverseCellKnown + cells, false);
  InverseColorTable = h;
  return true;
}

// SearchPalette with Distance for the centre of one cell, answered by
// groups: the entries that share a blue level need only their best red and
// green distance (the first of equals), and the palette has few blue levels.
uint8_t NearestToInverseCell(int32_t r, int32_t g, int32_t b) {
  // With 5 bits the shift is 11 and half is 1024, so component 31 stands for 31 * 2048 + 1024 =
  // 64512 and component 0 for 1024.
  const int32_t shift = 16 - kInverseResolution, half = 1 << (shift - 1);
  // Sorts the entries into groups by exact blue value. The six cube levels and ten ramp levels are
  // all different, which makes 16 groups; the arrays still have room for 256.
  int32_t levelOf[256], blues[256];
  int32_t blueCount = 0;
  for (int i = 0; i < 256; ++i) {
    const int32_t v = FixedColorTable[i].blue;
    int32_t k = 0;
    while (k < blueCount && blues[k] != v) ++k;
    if (k == blueCount) blues[blueCount++] = v;
    levelOf[i] = k;
  }
  const int32_t cr = (r << shift) | half, cg = (g << shift) | half, cb = (b << shift) | half;
  int32_t groupBest[256], groupIndex[256];
  // Every group came from at least one entry and real distances are far below INT32_MAX, so the
  // next loop sets groupIndex for each group before it is read.
  for (int32_t k = 0; k < blueCount; ++k) groupBest[k] = INT32_MAX;
  for (int i = 0; i < 256; ++i) {
    const int32_t d = std::abs(FixedColorTable[i].red - cr) + std::abs(FixedColorTable[i].green - cg);
    if (d < groupBest[levelOf[i]]) {  // strictly: the first of equals stays
      groupBest[levelOf[i]] = d;
      groupIndex[levelOf[i]] = i;
    }
  }
  int32_t best = INT32_MAX, index = 0;
  for (int32_t k = 0; k < blueCount; ++k) {
    const int32_t d = groupBest[k] + std::abs(blues[k] - cb);
    // Groups are visited by blue level, not by index, so a tie must go to the smaller index
    // explicitly. That gives the same answer as SearchPalette's first minimum.
    if (d < best || (d == best && groupIndex[k] < index)) {
      best = d;
      index = groupIndex[k];
    }
  }
  return static_cast<uint8_t>(index);
}

int KindColumn(uint16_t kind) { return kind == 255 ? 1 : kind == 254 ? 2 : 0; }

// The port keeps the exact colour asked for beside its nearest index, so GetForeColor returns the
// request and not the palette's approximation.
void SetPortForeColor(GraphicsPort* port, const RGBColor& c) {
  port->FgIndex = Color2IndexForKind(port->PortKind, &c);
  port->RGBFgColor = c;
  RecordPortOpcode(port, 0x1A, &c, sizeof c);
}

void SetPortBackColor(GraphicsPort* port, const RGBColor& c) {
  port->BkIndex = Color2IndexForKind(port->PortKind, &c);
  port->RGBBkColor = c;
  RecordPortOpcode(port, 0x1B, &c, sizeof c);
}

bool SameColor(const RGBColor& a, const RGBColor& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Nothing can be drawn without the palette: the program ends, unless it runs
// without a user interface (the window layer's ExitUnlessNoGUI rule, which
// the graphics core below it keeps itself).
void ReportMissingStandardPalette() {
  ShowErrorAlert("%s", "OXEL resources are not up to date. Missing standard palette.");
  // Without a user interface control returns to BuildStandardPalette, which then answers false, so
  // callers still have to handle a missing palette.
  if (!GetLayerAppSettings().noGui) std::exit(0);
}

}  // namespace

// Colours go from the fixed table through the big-endian image and ConvertPaletteResource into the
// standard colour table. The global handles are set only after all four allocations have
// succeeded, so a failed call leaves them null and a later call starts again.
bool BuildStandardPalette() {
  if (StandardColorTable) return true;
  BuildFixedColors();
  Handle image = MakePaletteImage();
  Handle palette = image ? ConvertPaletteResource(image, true) : nullptr;
  DisposeHandle(image);
  Handle table = NewColorTable(MakeTag("AcM1"), 598);
  Handle inverted = NewColorTable(MakeTag("AcM3"), 606);
  Handle grey = NewColorTable(MakeTag("AcM3"), 606);
  if (!palette || !table || !inverted || !grey) {
    DisposeHandle(palette);
    DisposeHandle(table);
    DisposeHandle(inverted);
    DisposeHandle(grey);
    ReportMissingStandardPalette();
    return false;
  }
  for (int i = 0; i < 256; ++i) {
    RGBColor c{};
    GetPaletteEntryColor(palette, i, &c);
    PutEntry(table, i, c);
  }
  for (int i = 0; i < 256; ++i) {
    // 257 * i spreads a byte over 16 bits: 0 gives 0, 128 gives 0x8080 and 255 gives 65535. Index
    // 0 is therefore white in the inverted table and black in the grey one.
    const uint16_t down = static_cast<uint16_t>(65535 - 257 * i), up = static_cast<uint16_t>(257 * i);
    PutEntry(inverted, i, RGBColor{down, down, down});
    PutEntry(grey, i, RGBColor{up, up, up});
  }
  gStandardPalette = palette;
  StandardColorTable = table;
  InvertedGreyColorTable = inverted;
  GreyColorTable = grey;
  BuildStandardConstantColumn();
  // The complement is the entry nearest to the inverted colour: yellow at 5 maps to blue at 210.
  // Applying it twice need not lead back, since white at 255 maps to 1 and 1 maps to 0, the first
  // white.
  for (int i = 0; i < 256; ++i) {
    const RGBColor c{static_cast<uint16_t>(65535 - FixedColorTable[i].red),
                     static_cast<uint16_t>(65535 - FixedColorTable[i].green),
                     static_cast<uint16_t>(65535 - FixedColorTable[i].blue)};
    ComplementIndexTable[i] =
        static_cast<uint8_t>(SearchPalette([&](const RGBColor& e) { return Distance(e, c); }));
  }
  // A query made before the tables existed was answered and remembered as 0; forgetting it makes
  // Color2Index search again.
  gHaveLastQuery = false;
  return true;
}

bool IsStandardPaletteLoaded() { return StandardColorTable != nullptr; }
Handle GetStandardPaletteHandle() { return gStandardPalette; }
Handle GetStandardColorTable() { return StandardColorTable; }
Handle GetInvertedGreyColorTable() { return InvertedGreyColorTable; }
Handle GetGreyColorTable() { return GreyColorTable; }

// Any kind other than 255 and 254 gets the standard table. All three are null until
// BuildStandardPalette succeeds.
Handle ColorTableForPortKind(uint16_t kind) {
  return kind == 255 ? InvertedGreyColorTable : kind == 254 ? GreyColorTable : StandardColorTable;
}

// Constants in the same block of 32 share a slot: 341 >> 5 is 10, the green slot, so kind 0
// answers 185 and kind 255 answers 170. Negative constants and those from 416 up answer -1.
int32_t ColorConstantIndex(uint16_t kind, int32_t constant) {
  const int32_t slot = constant >> 5;
  if (slot < 0 || slot >= 13) return -1;
  return ColorConstantIndexTable[KindColumn(kind)][slot];
}

const uint8_t* GetComplementIndexTable() { return ComplementIndexTable; }

// Grey tables hold levels, so the complement of a level is its mirror; the
// standard table's complement search only fits the standard colours.
uint8_t ComplementIndexForKind(uint16_t kind, uint8_t index) {
  if (kind == 255 || kind == 254) return static_cast<uint8_t>(255 - index);
  return ComplementIndexTable[index];
}

// Does nothing without a current port or a colour; the other setters that end here inherit that
// rule.
void RGBForeColor(const RGBColor* color) {
  GraphicsPort* port = GetQDThePort();
  if (port && color) SetPortForeColor(port, *color);
}

void RGBBackColor(const RGBColor* color) {
  GraphicsPort* port = GetQDThePort();
  if (port && color) SetPortBackColor(port, *color);
}

// Only stores the colour; unlike the fore and back colours it gets no index and records no opcode.
void OpColor(const RGBColor* color) {
  GraphicsPort* port = GetQDThePort();
  if (port && color) port->RGBOpColor = *color;
}

// Leaves out untouched when there is no current port, so callers should initialise it.
void GetForeColor(RGBColor* out) {
  GraphicsPort* port = GetQDThePort();
  if (port && out) *out = port->RGBFgColor;
}

void GetBackColor(RGBColor* out) {
  GraphicsPort* port = GetQDThePort();
  if (port && out) *out = port->RGBBkColor;
}

void ForeColorRGB(uint16_t red, uint16_t green, uint16_t blue) {
  const RGBColor c{red, green, blue};
  RGBForeColor(&c);
}

void BackColorRGB(uint16_t red, uint16_t green, uint16_t blue) {
  const RGBColor c{red, green, blue};
  RGBBackColor(&c);
}

// Each byte becomes the high byte of a channel, so 0xFFFFFF sets 0xFF00 per channel, which
// SameColor does not treat as the palette's white of 0xFFFF.
void ForeColorRGB24(uint32_t rgb) {
  RGBColor c;
  RGB24ToRGBColor(rgb, &c);
  RGBForeColor(&c);
}
void ForeColorHex(uint32_t rgb) { ForeColorRGB24(rgb); }

void BackColorRGB24(uint32_t rgb) {
  RGBColor c;
  RGB24ToRGBColor(rgb, &c);
  RGBBackColor(&c);
}
void BackColorHex(uint32_t rgb) { BackColorRGB24(rgb); }

// An index outside the table, or a table not built yet, reads as black.
void Index2ColorForKind(uint16_t kind, int32_t index, RGBColor* out) {
  if (!out) return;
  if (!TableEntry(ColorTableForPortKind(kind), index, out)) *out = RGBColor{0, 0, 0};
}

void Index2Color(int32_t index, RGBColor* out) {
  GraphicsPort* port = GetQDThePort();
  Index2ColorForKind(port ? port->PortKind : 0, index, out);
}

uint32_t Color2IndexForKind(uint16_t kind, const RGBColor* color) {
  if (!color) return 0;
  const uint32_t sum = uint32_t{color->red} + color->green + color->blue;
  // 768 is 3 * 256, so this is the high byte of the channels' mean. Grey 0x8080 sums to 98688 and
  // gives 128; kind 255 mirrors it to 127, whose entry in the inverted table is again 0x8080.
  if (kind == 254) return sum / 768;
  if (kind == 255) return 255 - sum / 768;
  if (!InverseColorTable && !BuildInverseColorTable()) return 0;
  uint16_t res = 0;
  std::memcpy(&res, *InverseColorTable + 4, 2);
  if (res == 0) res = kInverseResolution;
  const uint32_t s = 16u - res;
  // Packs the top bits of red, green and blue into one number. Pure red at 5 bits gives 31 * 1024
  // = 31744, and that cell's nearest entry is 35.
  const uint32_t cell = static_cast<uint16_t>(
      ((((color->red >> s) << res) + (color->green >> s)) << res) + (color->blue >> s));
  // The block has 8 + 32768 bytes, so the largest cell, 32767, just passes: 32775 is below 32776.
  if (8 + static_cast<int32_t>(cell) >= GetHandleSize(InverseColorTable)) return 0;
  // Cells can be computed only at 5 bits, the resolution that NearestToInverseCell and the flag
  // array are sized for. The first colour to reach a cell pays for the search and later ones read
  // the stored byte.
  if (res == kInverseResolution && !gInverseCellKnown[cell]) {
    const int32_t mask = (1 << kInverseResolution) - 1;
    (*InverseColorTable)[6 + cell] = static_cast<char>(NearestToInverseCell(
        (cell >> (2 * kInverseResolution)) & mask, (cell >> kInverseResolution) & mask, cell & mask));
    gInverseCellKnown[cell] = true;
  }
  // Cells begin at byte 6, right after the resolution. The cast keeps indexes above 127 from
  // turning negative where char is signed.
  return static_cast<uint8_t>((*InverseColorTable)[6 + cell]);
}

// The remembered query is keyed by the port kind too: the same colour has
// different indexes in the grey tables.
uint32_t Color2Index(const RGBColor* color) {
  if (!color) return 0;
  GraphicsPort* port = GetQDThePort();
  const uint16_t kind = port ? port->PortKind : 0;
  // All three conditions must hold before the old answer is reused. Without a port the query
  // counts as kind 0.
  if (gHaveLastQuery && gLastQueryKind == kind && SameColor(gLastQuery, *color)) return gLastAnswer;
  gLastAnswer = Color2IndexForKind(kind, color);
  gLastQuery = *color;
  gLastQueryKind = kind;
  gHaveLastQuery = true;
  return gLastAnswer;
}

// Wraps the index to its low byte instead of rejecting it: 256 reads entry 0 and -1 reads entry
// 255, both white.
void GetIndexedColorUnchecked(int32_t index, RGBColor* out) {
  BuildFixedColors();
  if (out) *out = FixedColorTable[index & 0xFF];
}

// Here 0, negative indexes and those above 255 give black, so entry 0 cannot be reached this way.
// Works before BuildStandardPalette, since the fixed colours are built on demand.
void GetIndexedColor(int32_t index, RGBColor* out) {
  BuildFixedColors();
  if (!out) return;
  *out = (index <= 0 || index > 255) ? FixedColorTable[1] : FixedColorTable[index];
}

void ForeColorIndex(int32_t index) {
  GraphicsPort* port = GetQDThePort();
  RGBColor c;
  GetIndexedColor(index, &c);
  // Setting an unchanged colour would repeat the index lookup and record another opcode, so it is
  // skipped.
  if (port && !SameColor(port->RGBFgColor, c)) RGBForeColor(&c);
  // Stored as given, even without a port or when out of range, so that ReapplyForeColorIndex can
  // use it on a later port.
  gForeColorIndex = index;
}

int32_t GetForeColorIndex() { return gForeColorIndex; }

// Brings back the last indexed colour after the port changed or RGBForeColor set another one,
// because the RGB setters leave gForeColorIndex alone.
void ReapplyForeColorIndex() {
  GraphicsPort* port = GetQDThePort();
  RGBColor c;
  GetIndexedColor(gForeColorIndex, &c);
  if (port && !SameColor(port->RGBFgColor, c)) RGBForeColor(&c);
}

void BackColorIndex(int32_t index) {
  GraphicsPort* port = GetQDThePort();
  RGBColor c;
  GetIndexedColor(index, &c);
  if (port && !SameColor(port->RGBBkColor, c)) RGBBackColor(&c);
}

// Compares the exact colour with every entry, where Color2Index first rounds it to a cell, so the
// two can differ for colours near a boundary.
int32_t FindNearestIndexedColor(const RGBColor* color) {
  BuildFixedColors();
  if (!color) return 0;
  // 196605 is 3 * 65535, the largest possible distance. A colour's distances to black and to white
  // add up to exactly that, so some entry always beats this start value.
  int32_t best = 196605, index = 0;
  for (int32_t i = 0; i < 256; ++i) {
    const int32_t d = Distance(FixedColorTable[i], *color);
    if (d < best) {
      best = d;
      index = i;
    }
  }
  return index;
}

// Shifts each byte up by 8 and leaves the low byte 0: 0x80 becomes 0x8000 and 0xFF becomes 0xFF00.
void RGB24ToRGBColor(uint32_t value, RGBColor* out) {
  if (!out) return;
  out->red = static_cast<uint16_t>(((value >> 16) & 0xFF) << 8);
  out->green = static_cast<uint16_t>(((value >> 8) & 0xFF) << 8);
  out->blue = static_cast<uint16_t>((value & 0xFF) << 8);
}

void UnpackRGB24(uint32_t value, RGBColor* out) { RGB24ToRGBColor(value, out); }

// Red is masked to its byte like the other channels, so bits above 23 never
// leak into the colour.
void RGB24ToRGBColor255(uint32_t value, RGBColor* out) {
  if (!out) return;
  // Scaling by 255 gives slightly lower values than the shift in RGB24ToRGBColor: 0xFF becomes
  // 65025 (0xFE01) and 0x80 becomes 32640.
  out->red = static_cast<uint16_t>(((value >> 16) & 0xFF) * 255);
  out->green = static_cast<uint16_t>(((value >> 8) & 0xFF) * 255);
  out->blue = static_cast<uint16_t>((value & 0xFF) * 255);
}

void RGB24ToFloatRGB(uint32_t value, float* red, float* green, float* blue) {
  // About 1/255, so 0xFF maps to roughly 1.0 and 0x80 to roughly 0.502.
  const float k = 0.003921569f;
  if (red) *red = static_cast<float>((value >> 16) & 0xFF) * k;
  if (green) *green = static_cast<float>((value >> 8) & 0xFF) * k;
  if (blue) *blue = static_cast<float>(value & 0xFF) * k;
}

// Each channel is clamped to 0..255 (NaN reads as 0) before it is packed.
uint32_t FloatRGBToRGB24(float red, float green, float blue) {
  auto channel = [](float f) -> uint32_t {
    const double v = static_cast<double>(f) * 255.0;
    // Written as a negated test because every comparison with NaN is false; NaN therefore leaves
    // here and never reaches the integer cast, where it would be undefined.
    if (!(v > 0)) return 0;
    if (v >= 255.0) return 255;
    // Fractions are dropped, not rounded: 0.5 gives 127.5 and packs as 127.
    return static_cast<uint32_t>(std::trunc(v));
  };
  return (channel(red) << 16) + (channel(green) << 8) + channel(blue);
}

// out needs room for 8 bytes: '#', six digits and the terminator. The masks drop bits above 23,
// which keeps each channel at two digits.
char* ColorToHtml(uint32_t value, char* out) {
  if (!out) return out;
  std::snprintf(out, 8, "#%02X%02X%02X", static_cast<unsigned>((value >> 16) & 0xFF),
                static_cast<unsigned>((value >> 8) & 0xFF), static_cast<unsigned>(value & 0xFF));
  return out;
}

// Skips one '#', then white space, then an optional 0x, and reads hex digits up to the first other
// character. "#FF8000" gives 0xFF8000, and text without digits gives 0.
uint32_t HtmlToColor(const char* text) {
  if (!text) return 0;
  const char* p = text;
  if (*p == '#') ++p;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  // The tests run left to right, so p[2] is read only after an x and is at worst the terminator.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2])))
    p += 2;
  uint32_t value = 0;
  for (; *p; ++p) {
    const char c = *p;
    uint32_t d;
    if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
    else break;
    // The mask keeps the last six digits: "12345678" ends as 0x345678.
    value = ((value << 4) | d) & 0xFFFFFF;
  }
  return value;
}

// The system's appearance is asked once and then kept, while the theme is read again on each call.
void RefreshDarkModeState() {
  if (gSystemDark == 0xFFFF) gSystemDark = PlatformIsDarkAppearance() ? 1 : 0;
  const GraphicsHostProcs& host = GraphicsHost();
  bool themeDark = host.IsThemeDrawnByHand && host.IsThemeDrawnByHand();
  int32_t value = 0;
  // Only the call's result counts, since value is not used afterwards. A host that provides
  // neither procedure leaves the theme flag at 0.
  if (!themeDark && host.GetThemeValue) themeDark = host.GetThemeValue(8, &value) == 0;
  gThemeDark = themeDark ? 1 : 0;
}

// Both flags are read before they are used, so nothing answers "dark" merely
// because the state was never asked for.
bool IsDarkModeActive() {
  if (gSystemDark == 0xFFFF || gThemeDark == 0xFFFF) RefreshDarkModeState();
  // Dark mode needs both flags. Once they are known this no longer refreshes them, so a theme
  // change shows only after RefreshDarkModeState is called.
  return gSystemDark != 0 && gThemeDark != 0;
}

void ResetDarkModeStateForTesting() {
  gSystemDark = 0xFFFF;
  gThemeDark = 0xFFFF;
}

RGBColor GetHiliteColor() { return gHilite; }
// A null colour keeps the current hilite colour.
void SetHiliteColor(const RGBColor* color) {
  if (color) gHilite = *color;
}

// Leaves the rectangle as it was, so a caller must not expect it to be filled in.
void TextCaretRectStub(int16_t, int16_t, Rect*) {}
void PendingTextSinkStub(void*, const char*) {}
// Answers -1 for every argument.
int16_t AutoKeySourceStub(int16_t) { return -1; }
