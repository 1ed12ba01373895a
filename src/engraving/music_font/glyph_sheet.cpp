/*
 * Paints a grid of cells on a new offscreen port, each holding five staff lines, a hexadecimal
 * label and the glyph itself. The codes come from a text file, and a placement lookup turns each
 * one into a pen height and, for flags, a stem direction. Lengths derive from the process-wide
 * output resolution, so the sheet sets its own while it draws and puts the old one back on each
 * way out.
 */
#include "engraving/music_font/glyph_sheet.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engraving/music_font/music_font.h"
#include "graphics/colors/colors.h"
#include "graphics/fonts/fonts.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/fonts/port_text.h"
#include "score/score_resolution.h"

namespace {

constexpr int16_t kSheetStaffSize = 72;
constexpr float kStemUp = 3.5f;  // a stem of 3.5 spaces from the middle line

bool IsUpFlag(uint8_t c) { return c == 0x6A || c == 0x6B || c == 0xFB; }
bool IsDownFlag(uint8_t c) { return c == 0x4A || c == 0x4B || c == 0xF0; }

}  // namespace

std::vector<uint8_t> ReadGlyphMapCodes(const char* path) {
  std::vector<uint8_t> codes;
  FILE* file = path ? std::fopen(path, "r") : nullptr;
  if (!file) return codes;
  char line[1024];
  while (std::fgets(line, sizeof line, file)) {
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '#' || *p == '\n' || *p == 0) continue;
    char* end = nullptr;
    // Base 0 lets the file write one code as 0x26, 38 or 046.
    const long code = std::strtol(p, &end, 0);
    // A line without a leading number leaves end at p and is skipped, as are values outside the
    // range; duplicates are kept.
    if (end != p && code >= 0x20 && code <= 0xFF) codes.push_back(static_cast<uint8_t>(code));
  }
  std::fclose(file);
  return codes;
}

GlyphPlacement GetGlyphPlacement(uint8_t code) {
  switch (code) {
    case 0x26: return {-1, 0};   // G clef on the second line
    case 0x3F: return {1, 0};    // F clef on the fourth line
    case 0x30: case 0x31: case 0x32: case 0x33: case 0x34:
    case 0x35: case 0x36: case 0x37: case 0x38: case 0x39:
      return {-2, 0};            // time digits standing on the lowest line
    case 0x2B: return {-1, 0};
    case 0xD0: case 0xE4: return {0.5f, 0};  // raised by half a space when drawn
    default: break;
  }
  if (IsUpFlag(code)) return {kStemUp, 1};
  if (IsDownFlag(code)) return {-kStemUp, -1};
  return {0, 0};
}

void DrawPlacedGlyph(uint8_t code, float x, float middleLineY, int16_t staffSize) {
  // A staff space is a twelfth of the staff size: size 72 at 144 dpi gives 144 * 72 / 864 = 12.
  // The unit u below is a sixth of that, here 2.
  const float space = static_cast<float>(GetResolution()) * staffSize / 864.0f;
  const GlyphPlacement place = GetGlyphPlacement(code);
  // y grows downwards, so the G clef's offset of -1 puts the pen one space below the middle line.
  float y = middleLineY - place.lineOffset * space;
  const float u = static_cast<float>(GetResolution()) * staffSize / 5184.0f;
  if (place.stem != 0) {
    // The stem runs from the middle line to its free end; single flags hang
    // 23 units from that end, the stackable ones (the topmost of three shown)
    // 19 units less four flag spacings, the stem lengthened by one spacing.
    const float f = std::trunc(static_cast<float>(ScaleToResolution(staffSize)) / 15);
    const bool stacked = code == 0xFB || code == 0xF0;
    const float end = y;
    PenSizeF(std::max(1.0f, u * 0.75f), 1);
    MoveToF(x, middleLineY);
    LineToF(x, stacked ? end - place.stem * f : end);
    if (stacked) {
      y = place.stem > 0 ? end + 19 * u - 4 * f : end - 19 * u + 4 * f;
      if (place.stem > 0) x -= u / 4;
    } else {
      y = place.stem > 0 ? end + 23 * u : end - 23 * u;
    }
  }
  if (code == 0xB7) y += std::trunc(static_cast<float>(ScaleToResolution(staffSize)) * 72 / 800) - space;
  // A null staff drops the current font set, so the glyph comes from the music font itself.
  // Selecting it here also replaces the label's font and size, which the sheet leaves on the port.
  SetStaffMusicFont(nullptr, staffSize);
  MoveToF(x, y + 1);
  DrawMusicGlyph(code);
}

GraphicsPort* RenderGlyphSheet(const std::vector<uint8_t>& codes, int16_t resolution, int32_t columns) {
  if (columns < 1 || codes.empty()) return nullptr;
  const int16_t saved = GetResolution();
  SetResolution(resolution);
  const float space = static_cast<float>(resolution) * kSheetStaffSize / 864.0f;
  // At 144 dpi a space is 12, which makes a cell 78 wide and 156 high.
  const int32_t cellW = static_cast<int32_t>(std::ceil(space * 6.5f));
  const int32_t cellH = static_cast<int32_t>(std::ceil(space * 13));
  // Rounds up so that a partly filled last row gets its height: 17 codes in 8 columns need 3 rows.
  const int32_t rows = static_cast<int32_t>((codes.size() + columns - 1) / columns);
  const int32_t width = cellW * columns, height = cellH * rows;
  // Port sizes are 16-bit, so a larger sheet is refused before the casts below could wrap.
  if (width > 32767 || height > 32767) {
    SetResolution(saved);
    return nullptr;
  }
  GraphicsPort* sheet = NewOffscreenPort(static_cast<int16_t>(width), static_cast<int16_t>(height), 32, 1);
  if (!sheet) {
    SetResolution(saved);
    return nullptr;
  }
  {
    // The inner block ends the scoped port's life before the resolution is restored and the sheet
    // returned.
    ScopedPort previous(sheet);
    ForeColorRGB(65535, 65535, 65535);
    const FRect all{0, 0, static_cast<float>(width), static_cast<float>(height)};
    PaintRectF(&all);
    const int16_t labelFont = GetFontIdByName("DejaVu Sans");
    for (size_t i = 0; i < codes.size(); ++i) {
      const float left = static_cast<float>((i % columns) * cellW), top = static_cast<float>((i / columns) * cellH);
      // Seven of the cell's 13 spaces lie above the middle line, leaving room for the label over
      // the staff and for stems both ways.
      const float middle = top + 7 * space;
      // Staff lines in grey, so the glyphs' black shows where they lie.
      ForeColorRGB(0x9000, 0x9000, 0x9000);
      PenSizeF(1, 1);
      for (int line = -2; line <= 2; ++line) {
        MoveToF(left + space * 0.5f, middle + line * space);
        LineToF(left + cellW - space * 0.5f, middle + line * space);
      }
      ForeColorRGB(0x2000, 0x4000, 0xC000);
      TextFont(labelFont);
      TextFace(0);
      TextSize(std::max(6.0f, space * 0.9f));
      char label[8];
      std::snprintf(label, sizeof label, "%02X", codes[i]);
      MoveToF(left + space * 0.5f, top + space * 1.5f);
      DrawPortText(sheet, label, 0, static_cast<int32_t>(std::strlen(label)), 0);
      ForeColorRGB(0, 0, 0);
      DrawPlacedGlyph(codes[i], left + space * 2, middle, kSheetStaffSize);
    }
  }
  SetResolution(saved);
  return sheet;
}
