#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "engraving/engraving_init.h"
#include "engraving/music_font/glyph_sheet.h"
#include "engraving/music_font/music_font.h"
#include "engraving/engraving_test_support.h"
#include "graphics/fonts/fonts.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/fonts/port_text.h"
#include "score/score_resolution.h"
#include "support/score_builder.h"
#include "foundation/host/host_procs.h"
#include "text/text_host.h"

namespace {

class MusicFont : public EngravingTest {};

TEST_F(MusicFont, FoundUnderItsOwnName) {
  EXPECT_TRUE(WasMusicFontFound());
  int16_t number = 0;
  ASSERT_TRUE(FindExactFontNumber("Sbrevina", &number));
  EXPECT_EQ(number, GetMusicFontNumber());
  EXPECT_TRUE(IsMusicFontNumber(number));
  EXPECT_FALSE(FindExactFontNumber("sbrevina", &number));  // exact, case and all
  GraphicsPort* port = NewWhitePort(10, 10);
  SetTextFont(kMusicFontReservedNumber, 12);
  EXPECT_EQ(port->TxFont, GetMusicFontNumber());
  EXPECT_FLOAT_EQ(port->TxSize, 12);
  DisposeGWorld(port);
}

// Both code ranges give the same glyph, and the widths follow the font's
// scale of 12 spaces to the em.
TEST_F(MusicFont, BothCodeRangesAndTheScale) {
  GraphicsPort* port = NewWhitePort(10, 10);
  SetResolution(72);
  SetMusicFontAtSize(720);  // 720 points: a space of 60 units
  const uint16_t plain[] = {207}, shifted[] = {0xF0CF};
  const float a = MeasureTextWidth(plain, 0, 1, true), b = MeasureTextWidth(shifted, 0, 1, true);
  EXPECT_FLOAT_EQ(a, b);
  // The head's advance is 1.518 spaces, so that 219/255 of it is the 1.304-space head.
  EXPECT_NEAR(a, 1.518f * 60, 0.5f);
  EXPECT_NEAR(MusicCharWidthF(207) * 219.0f / 255.0f, 1.304f * 60, 0.5f);
  // Every digit's advance is the measuring table's width when followed.
  const int16_t followed[] = {277, 192, 274, 266, 252, 230, 273, 261, 296, 330};
  for (int d = 0; d < 10; ++d)
    EXPECT_NEAR(MusicCharWidthF(static_cast<uint8_t>('0' + d)), followed[d] * 720.0f / 2040.0f, 0.6f) << d;
  DisposeGWorld(port);
}

TEST_F(MusicFont, MeasuringStringsUsesTheDigitTable) {
  GraphicsPort* port = NewWhitePort(10, 10);
  SetResolution(72);
  SetStaffMusicFont(nullptr, 204);  // text size 204: a table unit is 0.1
  struct Case {
    const char* text;
    int16_t expected;
  };
  const int16_t headWidth = MusicGlyphWidth(207);
  const Case cases[] = {
      {"", 0},        {"1", 18},          // 183 x 0.1 rounds to 18
      {"12", 44},     {"21", 46},          // 19.2 + 24.9; 27.4 + 18.3
      {"0+0", 77},    {"\xCF", headWidth}, // 27.7 + 22.9 + 26.4; other characters by their width
  };
  for (const Case& c : cases) EXPECT_EQ(MeasureMusicString(c.text), c.expected) << c.text;
  DisposeGWorld(port);
}

TEST_F(MusicFont, StaffMetricsFromTheFont) {
  ScoreBuilder builder;
  StaffHandle staff = builder.AddStaff();
  (*staff)->staffSize = 72;
  SetResolution(144);
  GraphicsPort* before = nullptr;
  GetGWorld(&before);
  ComputeStaffMusicFontMetrics(staff);
  GraphicsPort* after = nullptr;
  GetGWorld(&after);
  EXPECT_EQ(before, after);
  // 72 points at 144 dpi: a space of 12 pixels and a head of 1.304 spaces.
  EXPECT_FLOAT_EQ((*staff)->lineSpacingOut, 12);
  EXPECT_FLOAT_EQ((*staff)->lineSpacing72, 6);
  EXPECT_NEAR((*staff)->headWidthOut, 1.304f * 12, 0.2f);
  (*staff)->kind = 9;  // the sung staff's wider spacing
  ComputeStaffMusicFontMetrics(staff);
  EXPECT_FLOAT_EQ((*staff)->lineSpacingOut, 16);
}

// Drawn in the Unicode text mode (private-use codes) and in the 8-bit mode
// (the bytes themselves), a glyph leaves the same ink.
TEST_F(MusicFont, DrawnAlikeInBothTextModes) {
  SetResolution(144);
  GraphicsPort* unicode = NewWhitePort(120, 120);
  SetStaffMusicFont(nullptr, 72);
  MoveToF(20, 60);
  DrawMusicGlyph(38);
  const float penAfter = unicode->PnLocF[0];
  const Ink a = InkOf(unicode);
  EnableUnicodeTextComments(0);
  GraphicsPort* bytes = NewWhitePort(120, 120);
  SetStaffMusicFont(nullptr, 72);
  MoveToF(20, 60);
  DrawMusicGlyph(38);
  EnableUnicodeTextComments(1);
  const Ink b = InkOf(bytes);
  EXPECT_GT(a.count, 200);
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.top, b.top);
  EXPECT_EQ(a.bottom, b.bottom);
  EXPECT_NEAR(a.count, b.count, a.count / 50);
  EXPECT_NEAR(penAfter - 20, MusicGlyphWidth(38), 1.0f);
  DisposeGWorld(unicode);
  DisposeGWorld(bytes);
}

// Each glyph sits where the drawing code expects it, at staff size 72 and
// 144 dpi (a space of 12 pixels), the middle line at y = 100.
TEST_F(MusicFont, GlyphsSitInTheirBoxes) {
  SetResolution(144);
  const float s = 12, middle = 100;
  struct Case {
    uint8_t code;
    const char* what;
    float top, bottom;  // expected ink rows, in spaces below the middle line (negative above)
    float tolerance;    // spaces
  };
  const Case cases[] = {
      {0xCF, "black head: centred on its line, about one space high", -0.55f, 0.55f, 0.12f},
      {0xFA, "half head", -0.55f, 0.55f, 0.12f},
      // The G clef's curl turns round its line, 4.8 spaces of it above and 2.5 below.
      {0x26, "G clef: curl on the second line", -4.78f, 2.54f, 0.15f},
      {0x3F, "F clef: its dots round the fourth line", -1.05f, 2.05f, 0.15f},
      {0x23, "sharp: centred on its step", -1.5f, 1.5f, 0.15f},
      {0x62, "flat: its bowl's bottom just below its step", -1.86f, 0.65f, 0.15f},
      {0x6E, "natural: centred on its step", -1.53f, 1.53f, 0.15f},
      {0xB7, "whole rest: hangs from the line above", -1.0f, -0.38f, 0.15f},
      {0xEE, "half rest: sits on its line", -0.62f, 0.0f, 0.15f},
      {0xCE, "quarter rest: across the middle", -1.58f, 1.28f, 0.15f},
      {0x6A, "up flag: hangs from the stem's top end", -3.5f, -0.49f, 0.15f},
      {0x4A, "down flag: rises from the stem's bottom end", 0.7f, 3.5f, 0.15f},
  };
  for (const Case& c : cases) {
    GraphicsPort* port = NewWhitePort(160, 200);
    const GlyphPlacement place = GetGlyphPlacement(c.code);
    if (place.stem) {
      // Flags alone, 23 units (23/6 spaces) from the stem's end, as the stem drawing puts them.
      const float end = middle - place.lineOffset * s;
      SetStaffMusicFont(nullptr, 72);
      MoveToF(40, end + place.stem * 23 * s / 6 + 1);
      DrawMusicGlyph(c.code);
    } else {
      DrawPlacedGlyph(c.code, 40, middle, 72);
    }
    const Ink ink = InkOf(port);
    ASSERT_GT(ink.count, 0) << c.what;
    const float clefShift = c.code == 0x26 ? 1 : c.code == 0x3F ? -1 : 0;  // drawn on another line
    EXPECT_NEAR((ink.top - middle) / s - clefShift, c.top, c.tolerance) << c.what;
    EXPECT_NEAR((ink.bottom + 1 - middle) / s - clefShift, c.bottom, c.tolerance) << c.what;
    DisposeGWorld(port);
  }
}

TEST_F(MusicFont, TheGlyphSheetMatchesItsReviewedReference) {
  const std::vector<uint8_t> codes = ReadGlyphMapCodes(CAVELO_SOURCE_DIR "/data/fonts/sbrevina-glyphs.tsv");
  ASSERT_GT(codes.size(), 130u);
  GraphicsPort* sheet = RenderGlyphSheet(codes, 144, 12);
  ASSERT_NE(sheet, nullptr);
  // Antialiased edges may move by a level or two between library versions.
  EXPECT_TRUE(MatchesReference("glyph-sheet", sheet, 0.002, 48));
  DisposeGWorld(sheet);
}

int gAlerts = 0;

TEST_F(MusicFont, AMissingMusicFontFallsBackToFontZeroAndIsShownOnce) {
  ScopedFoundationHost alerts({.ShowErrorAlert = [](const char*) {
    ++gAlerts;
    return 0;
  }});
  gAlerts = 0;
  ResetMusicFontForTesting();
  FindMusicFontNamed("No Such Music Font");
  FindMusicFontNamed("No Such Music Font");
  EXPECT_EQ(gAlerts, 1);
  EXPECT_FALSE(WasMusicFontFound());
  EXPECT_EQ(GetMusicFontNumber(), 0);
  FindMusicFont();
  EXPECT_TRUE(WasMusicFontFound());
  EXPECT_EQ(gAlerts, 1);
}

}  // namespace
