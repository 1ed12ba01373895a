#include "text/text_style_prefs.h"

#include <gtest/gtest.h>

#include "foundation/resources/language.h"
#include "graphics/colors/colors.h"
#include "graphics/fonts/system_font.h"
#include "support/test_support.h"
#include "text/text_host.h"
#include "text/text_test_fonts.h"

namespace {

class TextStylePrefsTest : public TextFontsTest {};

// Gives each code two distinct glyph numbers, so a swapped pair or a wrong code shows up: code 14
// gives 1014 and 2014.
void Glyphs(int16_t code, int16_t* first, int16_t* second) {
  *first = static_cast<int16_t>(code + 1000);
  *second = static_cast<int16_t>(code + 2000);
}

TEST_F(TextStylePrefsTest, SeventeenDefaultStyles) {
  InitTextStylePrefs();
  int16_t chords = 0;
  // The font numbers are looked up instead of written out, because only kTimes and kSans have
  // fixed numbers here.
  GetFNum("My Chords", &chords);
  const int16_t theme1 = GetSystemFontNumber(1);
  const int16_t theme0 = GetSystemFontNumber(0);
  struct Entry {
    int16_t font;
    uint8_t face;
    int16_t size;
  } expected[kTextStylePrefCount] = {
      {theme1, 0, 10}, {kTimes, 1, 8},  {kTimes, 0, 12}, {kTimes, 1, 12}, {kTimes, 0, 12}, {theme1, 0, 10},
      {theme1, 0, 10}, {theme1, 0, 10}, {theme1, 0, 10}, {theme1, 0, 10}, {theme0, 0, 10}, {chords, 0, 10},
      {theme1, 0, 10}, {theme1, 0, 10}, {theme1, 0, 10}, {theme1, 0, 10}, {theme0, 0, 9},
  };
  for (int16_t i = 0; i < kTextStylePrefCount; ++i) {
    SCOPED_TRACE(i);
    TextStyle style{};
    // A font number no entry expects, so a getter that wrote nothing would fail the comparison.
    style.tsFont = -7;
    GetStylePref(i, &style);
    EXPECT_EQ(style.tsFont, expected[i].font);
    EXPECT_EQ(style.tsFace, expected[i].face);
    EXPECT_EQ(style.tsSize, expected[i].size);
    // The OR is 0 only when all three channels are 0, so this one check means black.
    EXPECT_EQ(style.tsColor.red | style.tsColor.green | style.tsColor.blue, 0);
    EXPECT_EQ(GetFontStylePref(i), expected[i].font);
    EXPECT_EQ(GetFaceStylePref(i), expected[i].face);
    EXPECT_EQ(GetSizeStylePref(i), expected[i].size);
  }
  TextStyle style{};
  // A size that must be overwritten: the default style is the theme font at 10, the same as entry
  // 0.
  style.tsSize = 99;
  SetDefaultTextStyle(&style);
  EXPECT_EQ(style.tsFont, theme1);
  EXPECT_EQ(style.tsSize, 10);
}

TEST_F(TextStylePrefsTest, BadIndexesAreReportedAndChangeNothing) {
  InitTextStylePrefs();
  AlertRecorder alerts;
  const TextStyle* applied = nullptr;
  // The lambda captures nothing, so it reaches the local variable through this static pointer.
  static const TextStyle** sApplied = &applied;
  ScopedTextHost host({.ApplyTextStyleUnscaled = [](const TextStyle* s) { *sApplied = s; }});
  // One below the range, the first index past the end, and one too large for a byte: cut to 8
  // bits, 300 would be reported as 44. The list needs all three to be int16_t.
  for (int16_t bad : {int16_t{-1}, kTextStylePrefCount, int16_t{300}}) {
    SCOPED_TRACE(bad);
    // Cleared each round, so the comparison below sees only the five alerts of this index, in call
    // order.
    alerts.alerts.clear();
    TextStyle style{};
    style.tsFont = 55;
    GetStylePref(bad, &style);
    EXPECT_EQ(style.tsFont, 55);
    EXPECT_EQ(GetFontStylePref(bad), 0);
    EXPECT_EQ(GetSizeStylePref(bad), 0);
    EXPECT_EQ(GetFaceStylePref(bad), 0);
    // Its alert carries GetStylePref's name, the last of the five expected, and nothing may reach
    // the host.
    ApplyStylePref(bad);
    EXPECT_EQ(applied, nullptr);
    const std::string n = std::to_string(bad);
    EXPECT_EQ(alerts.alerts, (std::vector<std::string>{"GetStylePref bad index " + n, "GetFontStylePref bad index " + n,
                                                       "GetSizeStylePref bad index " + n, "GetFaceStylePref bad index " + n,
                                                       "GetStylePref bad index " + n}));
  }
  ApplyStylePref(3);
  ASSERT_NE(applied, nullptr);
  // The pointer is read after ApplyStylePref has returned, so the style given to the host has to
  // outlive that call.
  EXPECT_EQ(applied->tsFont, kTimes);
  EXPECT_EQ(applied->tsSize, 12);
}

TEST_F(TextStylePrefsTest, EngineDefaults) {
  // Installed before InitTextStylePrefs, which asks the host for the glyph numbers compared at the
  // end.
  ScopedTextHost host({.GetSymbolGlyphs = Glyphs});
  InitTextStylePrefs();
  const TextStylePref& p = TextStylePrefs();
  EXPECT_EQ(p.selectionRefreshSlursOnly, 1);
  EXPECT_EQ(p.automaticSlurShaping, 1);
  EXPECT_EQ(p.plainPositions, 1);
  EXPECT_EQ(p.abcImportMessages, 0);
  EXPECT_EQ(p.abcInstrumentValue, 0);
  EXPECT_EQ(p.tablatureMarkColouring, 1);
  RGBColor c{};
  // Colours taken from the indexed table are compared with a fresh lookup, so the test does not
  // fix the table's values.
  GetIndexedColor(35, &c);
  EXPECT_EQ(p.tablatureMarkColour.red, c.red);
  EXPECT_EQ(p.tablatureMarkColour.blue, c.blue);
  EXPECT_EQ(p.noteOrChordColour.red, 0xC400);
  EXPECT_EQ(p.noteOrChordColour.green, 0x8F00);
  EXPECT_EQ(p.noteOrChordColour.blue, 0x8F00);
  EXPECT_EQ(p.drumMidiChannel, 10);
  EXPECT_EQ(p.midiImportMode, 0);
  EXPECT_EQ(p.systemStartMarks, 1);
  EXPECT_EQ(p.measureScreenMarks, 1);
  GetIndexedColor(6, &c);
  EXPECT_EQ(p.measureScreenMarkColour.green, c.green);
  EXPECT_EQ(p.listMissingFonts, 0);
  EXPECT_EQ(p.listFontSubstitutions, 0);
  EXPECT_EQ(p.pageViewMinThickness[0], 2);
  EXPECT_EQ(p.pageViewMinThickness[1], 2);
  // Three on/off settings in one check: the sum is 3 when each is 1. The next line does the same
  // for five.
  EXPECT_EQ(p.midiControllerEvents + p.midiSortStaves + p.midiTransposingInstruments, 3);
  EXPECT_EQ(p.midiCurveVolume + p.midiCurvePan + p.midiCurvePitchBend + p.midiCurveReverb + p.midiCurveChorus, 5);
  EXPECT_EQ(p.midiTextCharset, -1);
  EXPECT_EQ(p.midiEffectPresets, 1);
  EXPECT_EQ(p.ioBufferSize, 1048576);
  EXPECT_EQ(p.audioStreamsInMemory, 1);
  EXPECT_EQ(p.screenResolution, 96);
  EXPECT_EQ(p.markedNoteColour, 227);
  EXPECT_EQ(p.playbackOn, 1);
  EXPECT_EQ(p.singingVoiceSetting, 50);
  EXPECT_EQ(p.sungNoteNames, 1);
  EXPECT_EQ(p.secondPictureSet, 0);
  EXPECT_EQ(p.techniqueMarks, 1);
  EXPECT_EQ(p.pluckedStringLevel, 1);
  EXPECT_EQ(p.engraveSettingsOn, 1);

  // Marks expected to have no flags, such as 16 and 18, are listed too, so a stray flag on them is
  // caught. Codes left out of the table, such as 2 to 9, are not compared.
  struct Mark {
    int16_t code;
    uint16_t flags;
  } marks[] = {{0, 0x140},   {1, 0x60},    {10, 0x60},   {11, 0x140},  {14, 0x1C0}, {15, 0x1C0}, {16, 0},
               {18, 0},      {19, 0x140},  {29, 0x80},   {34, 0x80},   {35, 0x140}, {36, 0x80},  {39, 0x80},
               {44, 0x180},  {46, 0x1C0},  {47, 0x140},  {49, 0x180},  {50, 0x1C0}, {51, 0x100}, {54, 0x100},
               {55, 0x1C0},  {57, 0x140},  {61, 0x1C0},  {76, 0x1C0},  {77, 0x20},  {82, 0x20},  {83, 0x140},
               {94, 0x1C0},  {95, 0x80},   {97, 0x140},  {98, 0x20},   {103, 0x80}, {105, 0x1C0}, {106, 0x140},
               {107, 0x80},  {109, 0x80},  {110, 0},     {111, 0x140}, {112, 0x140}};
  for (const Mark& m : marks) {
    SCOPED_TRACE(m.code);
    // The code is the index into noteMarks, so the array must reach at least 112.
    EXPECT_EQ(p.noteMarks[m.code].flags, m.flags);
    EXPECT_EQ(p.noteMarks[m.code].glyphs[0], m.code + 1000);
    EXPECT_EQ(p.noteMarks[m.code].glyphs[1], m.code + 2000);
  }
}

// Among languages 0 to 7 the odd ones use letter names and the even ones do not.
TEST_F(TextStylePrefsTest, LetterNoteNamesFollowTheLanguage) {
  const int16_t saved = GetInterfaceLanguage();
  struct Case {
    int16_t language, letters;
  } cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}, {5, 1}, {6, 0}, {7, 1}};
  for (const Case& c : cases) {
    SetInterfaceLanguage(c.language);
    // Run again for each language, because the choice is made when the preferences are filled.
    InitTextStylePrefs();
    EXPECT_EQ(TextStylePrefs().letterNoteNames, c.letters) << c.language;
  }
  // Only the language goes back. The preferences stay as filled for language 7 until the next
  // InitTextStylePrefs.
  SetInterfaceLanguage(saved);
}

}  // namespace
