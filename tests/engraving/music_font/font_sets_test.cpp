#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "engraving/music_font/font_sets.h"
#include "engraving/music_font/music_font.h"
#include "engraving/engraving_test_support.h"
#include "foundation/memory/memory.h"
#include "graphics/pixels/offscreen.h"
#include "score/score_resolution.h"
#include "support/score_builder.h"

namespace {

class FontSets : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    DisposeFontSets();
    ClearFontReportLists();
    SetFontReportSwitches(true, true);
  }
  void TearDown() override {
    DisposeFontSets();
    EngravingTest::TearDown();
  }
  static std::string Fixture(const char* name) { return std::string(CAVELO_TEST_FIXTURES) + "/font_set/" + name; }
  static void LoadText(const char* name, const std::string& text) {
    Handle h = NewHandleTagged(static_cast<int32_t>(text.size()), MakeTag("test"));
    ASSERT_NE(h, nullptr);
    std::memcpy(*h, text.data(), text.size());
    LoadFontSetText(name, h);
    DisposeHandle(h);
  }
};

TEST_F(FontSets, TwoBlocksFillOneRecord) {
  LoadFontSetFile(Fixture("two_blocks.set").c_str());
  ASSERT_EQ(CountFontSets(), 1);
  const FontSetRecord* set = GetFontSet(0);
  EXPECT_STREQ(set->name, "two_blocks");
  EXPECT_EQ(set->weight, 5);    // the "Poids" before the first block is skipped
  EXPECT_EQ(set->native, 1);    // from the second block
  EXPECT_EQ(set->system, 0);    // "Systeme" between blocks is skipped
  // The later entry for 207 replaces the earlier one.
  EXPECT_STREQ(set->glyphs[207].fontName, "Liberation Sans");
  EXPECT_EQ(set->glyphs[207].sizePercent, 90);
  EXPECT_EQ(set->glyphs[207].offsetX, 0);
  EXPECT_EQ(set->glyphs[98].glyphIndex, 66);
  EXPECT_EQ(set->glyphs[98].code, 98);
  EXPECT_NE(set->glyphs[98].fontNumber, -1);
  // Without "fnt" the glyph stays in the music font, whatever its offsets.
  EXPECT_EQ(set->glyphs[35].fontName[0], 0);
  EXPECT_EQ(set->glyphs[35].fontNumber, -1);
  // An absent font is named once in the missing list.
  EXPECT_EQ(set->glyphs[38].fontNumber, -1);
  EXPECT_STREQ(set->missingFonts, "No Such Font Anywhere");
  // Untouched entries keep their own code.
  EXPECT_EQ(set->glyphs[65].code, 65);
  EXPECT_EQ(set->glyphs[65].glyphIndex, 65);
  EXPECT_EQ(set->glyphs[65].fontNumber, -1);
}

TEST_F(FontSets, SortOrderWeightNativeCompleteName) {
  LoadText("b-light", "DebutJeu Poids 1 FinJeu");
  LoadText("a-heavy", "DebutJeu Poids 9 FinJeu");
  LoadText("c-native", "DebutJeu Poids 1 Native FinJeu");
  LoadText("d-missing", "DebutJeu Poids 1 Native Deb idx 3 fnt \"Absent Font Xyz\" Fin FinJeu");
  LoadText("a-light", "DebutJeu Poids 1 FinJeu");
  SortFontSets();
  const char* expected[] = {"a-heavy", "c-native", "d-missing", "a-light", "b-light"};
  ASSERT_EQ(CountFontSets(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(GetFontSet(static_cast<int16_t>(i))->name, expected[i]) << i;
  EXPECT_EQ(FindFontSet("C-NATIVE"), 1);
  EXPECT_EQ(FindFontSet("nothing"), -1);
}

TEST_F(FontSets, ReloadingASetOverwritesIt) {
  LoadText("same", "DebutJeu Poids 4 Deb idx 10 fnt \"DejaVu Sans\" Fin FinJeu");
  LoadText("same", "DebutJeu Poids 2 FinJeu");
  ASSERT_EQ(CountFontSets(), 1);
  EXPECT_EQ(GetFontSet(0)->weight, 2);
  EXPECT_EQ(GetFontSet(0)->glyphs[10].fontName[0], 0);
}

// Damaged files: nothing is written past the record, and what was loaded before stays.
TEST_F(FontSets, DamagedFilesAreReadSafely) {
  LoadFontSetFile(Fixture("two_blocks.set").c_str());
  for (const char* name : {"truncated.set", "hostile.set", "garbage.set", "numbers.set", "no-such-file.set"})
    LoadFontSetFile(Fixture(name).c_str());
  ASSERT_EQ(CountFontSets(), 6);
  EXPECT_STREQ(GetFontSet(0)->glyphs[207].fontName, "Liberation Sans");

  const FontSetRecord* truncated = GetFontSet(FindFontSet("truncated"));
  ASSERT_NE(truncated, nullptr);
  EXPECT_EQ(truncated->weight, 3);
  EXPECT_EQ(truncated->glyphs[207].fontName[0], 0);  // its entry never ended

  const FontSetRecord* hostile = GetFontSet(FindFontSet("hostile"));
  ASSERT_NE(hostile, nullptr);
  // Codes past 255 (and -1, read as 65535) are dropped; long names are cut to 31.
  for (const FontSetGlyph& g : hostile->glyphs) EXPECT_LT(g.code, 256);
  EXPECT_EQ(std::strlen(hostile->glyphs[65].fontName), 31u);
  EXPECT_EQ(std::string(hostile->glyphs[65].fontName), std::string("Font name that is much longer t"));
  EXPECT_EQ(hostile->glyphs[66].fontName[0], 0);  // the unterminated entry is dropped

  const FontSetRecord* missing = GetFontSet(FindFontSet("no-such-file"));
  ASSERT_NE(missing, nullptr);  // an unreadable file still gives a set without entries
  EXPECT_EQ(missing->glyphs[207].fontNumber, -1);
}

TEST_F(FontSets, StaffFontSetRedirectsAGlyph) {
  LoadText("redirect", "DebutJeu Deb idx 207 fnt \"DejaVu Sans\" Ec 50 dX 20 Fin FinJeu");
  SortFontSets();
  ScoreBuilder builder;
  StaffHandle staff = builder.AddStaff();
  std::strcpy((*staff)->fontSetName, "Redirect");
  SetResolution(72);
  GraphicsPort* port = NewWhitePort(10, 10);
  SetStaffMusicFont(staff, 72);
  EXPECT_EQ((*staff)->fontSetIndex, 0);
  EXPECT_EQ(GetCurrentFontSet(), 0);
  EXPECT_NE(SelectFontSetGlyphFont(207), -1);
  EXPECT_FLOAT_EQ(GetCurrentTextSize(), 36);  // 72 x 50 %
  EXPECT_EQ(SelectFontSetGlyphFont(98), -1);  // not redirected: the music font
  EXPECT_EQ(GetCurrentTextFont(), GetMusicFontNumber());

  StaffHandle other = builder.AddStaff();
  std::strcpy((*other)->fontSetName, "unknown set");
  SetStaffMusicFont(other, 72);
  EXPECT_EQ((*other)->fontSetIndex, 65535);
  EXPECT_EQ(GetCurrentFontSet(), -1);
  DisposeGWorld(port);
}

TEST_F(FontSets, ReportListsKeepEachNameOnceWithinTheirLength) {
  ParseCharsetList("Times", 0);
  ParseCharsetList("times", 0);  // case and accents ignored
  ParseCharsetList("Arial=>Liberation Sans", 1);
  EXPECT_STREQ(GetMissingFontList(), "Times");
  EXPECT_STREQ(GetSubstitutedFontList(), "Arial=>Liberation Sans");
  std::string name(245, 'x');
  ParseCharsetList(name.c_str(), 0);  // 5 + 1 + 245 fits in 252
  ParseCharsetList("more", 0);        // would pass 252
  EXPECT_EQ(std::strlen(GetMissingFontList()), 251u);
  SetFontReportSwitches(false, true);
  ClearFontReportLists();
  ParseCharsetList("Times", 0);
  EXPECT_STREQ(GetMissingFontList(), "");

  SetFontReportSwitches(true, true);
  LoadFontSetFile(Fixture("two_blocks.set").c_str());
  ScoreBuilder builder;
  std::strcpy((*builder.AddStaff())->fontSetName, "two_blocks");
  std::strcpy((*builder.AddStaff())->fontSetName, "lost");
  CollectScoreFontReports(builder.score());
  EXPECT_STREQ(GetMissingFontList(), "No Such Font Anywhere,'Charset lost'");
}

}  // namespace

namespace {

// Offsets move the pen only when a substitute font draws the glyph; the pen
// then moves on by the substitute glyph's advance.
TEST_F(FontSets, OffsetsApplyOnlyToRedirectedGlyphs) {
  LoadText("shifts", "DebutJeu Deb idx 207 fnt \"DejaVu Sans\" Ec 100 dX 20 dY -40 Fin "
                     "Deb idx 98 Ec 50 dX 40 dY 40 Fin FinJeu");
  ScoreBuilder builder;
  StaffHandle staff = builder.AddStaff();
  std::strcpy((*staff)->fontSetName, "shifts");
  SetResolution(72);
  GraphicsPort* port = NewWhitePort(200, 200);
  SetStaffMusicFont(staff, 72);
  MoveToF(50, 100);
  DrawMusicGlyph(98);  // no "fnt": the music font, no offsets
  const float flatAdvance = port->PnLocF[0] - 50;
  EXPECT_FLOAT_EQ(port->PnLocF[1], 100);
  SetStaffMusicFont(nullptr, 72);
  EXPECT_NEAR(flatAdvance, MusicGlyphWidth(98), 1.0f);

  SetStaffMusicFont(staff, 72);
  MoveToF(50, 100);
  DrawMusicGlyph(207);
  // dX 20 and dY -40 half-percent of 72: 7 right and 14 up, then the advance.
  EXPECT_FLOAT_EQ(port->PnLocF[1], 100 - 14);
  EXPECT_GT(port->PnLocF[0], 50 + 7);
  EXPECT_EQ(GetCurrentTextFont(), GetFontSet(FindFontSet("shifts"))->glyphs[207].fontNumber);
  DisposeGWorld(port);
}

}  // namespace
