/*
 * Checks staves that carry a fretted tablature, by calling their handler slots and reading back
 * the symbols and the recorded drawing. The fixture builds a short guitar staff, and its Record
 * method calls the slots in page order, from metrics to measure frames, and returns the picture as
 * text. Fret and string are kept in the two fretting bytes of a symbol. A drawing fills them
 * itself while fingeringValid is 0, so a test that sets positions by hand must first make the
 * fingering valid. The last test fingers four instruments and compares the whole sheet with a
 * reference picture.
 */
#include "notation/tablature/tablature_staff.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engraving/engraving_test_support.h"
#include "graphics/colors/colors.h"
#include "graphics/fonts/fonts.h"
#include "graphics/pixels/offscreen.h"
#include "notation/tablature/fingering_search.h"
#include "notation/tablature/fretted_tablature.h"
#include "notation/notation_init.h"
#include "notation/staff_kinds/standard_staff.h"
#include "notation/tablature/tablature_record.h"
#include "score/score_resolution.h"
#include "score/staff_kinds.h"
#include "score/staff_symbols.h"
#include "notation/staff_drawing_harness.h"
#include "support/score_builder.h"
#include "text/text_style_prefs.h"

namespace {

constexpr int32_t kQuarter = 40320;

class TablatureStaff : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    EnumerateSystemFonts();
    InitTextStylePrefs();
    InitNotationLayer();
  }
  // A kind 7 staff showing a guitar tablature (display bits as given).
  StaffHandle MakeStaff(ScoreBuilder& b, uint8_t displayBits) {
    b.Measures(2);
    StaffHandle staff = b.AddStaff();
    // Gives symbols 0 and 1 the pitches 64 and 57. Symbol 2 has pitch -1, which makes it a rest.
    b.Note(staff, 0, 64, kQuarter).Note(staff, kQuarter, 57, kQuarter).Note(staff, 2 * kQuarter, -1, kQuarter);
    b.Refresh();
    if (!CreateStaffTablature(staff, kFrettedTablature)) return nullptr;
    TablatureRecord* tab = TablatureOf((*staff)->tablature);
    // Open pitches run from the highest string down, so string index 0 is the top line of the
    // tablature.
    const int open[6] = {64, 59, 55, 50, 45, 40};
    tab->stringCount = 6;
    for (int i = 0; i < 6; ++i) tab->strings[i] = {static_cast<uint16_t>(open[i]), 20, 0};
    tab->usePlaybackPitch = 0;
    tab->displayBits = displayBits;
    // The tablature has to exist before this call: without one the installer leaves the standard
    // drawing slots in place.
    if (!RunStaffKindInstaller(staff, kTablatureStaff)) return nullptr;
    return staff;
  }
  // Lines, header, the notes and the measure frames, as page drawing calls them.
  static std::string Record(StaffHandle staff) {
    // Each call works out the metrics and draws afresh, so a test can change a setting and record
    // again to see the difference.
    return RecordDrawing(400, 200, [&] {
      SetResolution(72);
      StaffRecord& s = **staff;
      s.kindHandlers.UpdateMetrics(staff);
      // The frame top of 20 and the tablature's offset of 16 put the first line at y 36, from
      // which the tests below measure.
      s.frame = Rect{20, 10, 190, 390};
      s.geometry.systemLineTop = 40;
      s.geometry.systemLineBottom = 80;
      const Rect area = s.frame;
      s.kindHandlers.DrawStaffLines(staff, &area, area.left, &area, 0, 1);
      s.kindHandlers.DrawStaffHeader(staff, &area, &area, 0, 1);
      // DrawNotes returns the index at which to go on. Symbols drawn one per call stand at x 100,
      // 160 and 220, which is how the tests find them in the picture.
      for (int32_t i = 0; i < (*staff)->symbolCount;)
        i = (*staff)->kindHandlers.DrawNotes(staff, static_cast<int16_t>(100 + 60 * i), -32768, *(*staff)->symbols, 0, i,
                                             (*staff)->symbolCount, 0, 0, 0);
      (*staff)->kindHandlers.DrawMeasureFrame(staff, 1, 300, 0, 1);
    });
  }
  static std::vector<std::string> Texts(const std::string& picture) {
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = picture.find("\nTEXT ", at)) != std::string::npos) {
      const size_t end = picture.find('\n', at + 1);
      out.push_back(picture.substr(at + 6, end - at - 6));
      at = end;
    }
    return out;
  }
};

// Moves on by one character after a match, so overlapping matches would count as well.
static int Count(const std::string& picture, const std::string& needle) {
  int n = 0;
  for (size_t at = 0; (at = picture.find(needle, at)) != std::string::npos; ++at) ++n;
  return n;
}

// The full-width painted bands: staff and tablature lines.
static int LongBands(const std::string& picture) {
  int n = 0;
  size_t at = 0;
  while ((at = picture.find("\nRECT 5 \tPAINT ", at)) != std::string::npos) {
    // Stops on the last character of the pattern, a blank, which sscanf skips before it reads the
    // first number.
    at += 14;
    float l = 0, t = 0, r = 0, bottom = 0;
    // Width and height together pick out the lines. The frame is 380 wide, so a line across it
    // passes 300, while shorter or thicker fills are left out.
    if (std::sscanf(picture.c_str() + at, "%f %f %f %f", &l, &t, &r, &bottom) == 4 && r - l > 300 && bottom - t < 2) ++n;
  }
  return n;
}

TEST_F(TablatureStaff, WithoutATablatureTheStaffKeepsItsKindAndStandardSlots) {
  ScoreBuilder b;
  b.Measures(1);
  StaffHandle staff = b.AddStaff();
  b.Refresh();
  // Installing without a tablature must report success and leave the kind and the slots standard,
  // so that the staff can still be drawn.
  ASSERT_TRUE(InstallTablatureStaffHandlers(staff));
  EXPECT_EQ((*staff)->kind, static_cast<uint32_t>(kStandardStaff));
  EXPECT_EQ((*staff)->kindHandlers.DrawNotes, &DrawStandardStaffNotes);
  // A kind 7 staff read without its tablature draws as a standard staff.
  ASSERT_TRUE(RunStaffKindInstaller(staff, kTablatureStaff));
  EXPECT_EQ((*staff)->kindHandlers.DrawNotes, &DrawStandardStaffNotes);
  EXPECT_EQ((*staff)->kindHandlers.DrawMeasureFrame, &DrawStandardMeasureFrame);
}

TEST_F(TablatureStaff, SlotsHandTheWorkToTheTablature) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, kTabShowNotes);
  ASSERT_NE(staff, nullptr);
  EXPECT_EQ((*staff)->kind, static_cast<uint32_t>(kTablatureStaff));
  EXPECT_EQ((*staff)->kindHandlers.DrawNotes, &DrawTablatureStaffNotes);
  EXPECT_EQ((*staff)->geometry.heightInSpaces, 3);
  SetResolution(72);
  (*staff)->kindHandlers.UpdateMetrics(staff);
  StaffSymbol* note = GetStaffSymbol(staff, 0);
  // Fret 3 on string index 4. The height expected below depends on the string alone.
  note->fretting[0] = 3;
  note->fretting[1] = 4;
  uint8_t kind = 0;
  const int16_t viaStaff = (*staff)->kindHandlers.NoteY(staff, 0, 0, note, &kind);
  uint8_t direct = 0;
  EXPECT_EQ(viaStaff, FrettedNoteY(staff, 0, 0, note, &direct));
  // Taking off the frame top and the offset leaves the distance from the first line, which is four
  // spacings of 13 for string index 4.
  EXPECT_EQ(viaStaff - ((*staff)->frame.top + TablatureOf((*staff)->tablature)->topOffsetOut), 4 * 13);
}

TEST_F(TablatureStaff, DrawsFretLabelsOnTheirLines) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, kTabShowNotes);
  ASSERT_NE(staff, nullptr);
  // Fret 0 on string 0 is the open top string. It must be written as a 0 and not be taken for a
  // missing position.
  GetStaffSymbol(staff, 0)->fretting[0] = 0;
  GetStaffSymbol(staff, 0)->fretting[1] = 0;
  GetStaffSymbol(staff, 1)->fretting[0] = 0xFF;  // unassigned
  GetStaffSymbol(staff, 1)->fretting[1] = 0xFF;
  TablatureOf((*staff)->tablature)->fingeringValid = 1;  // the positions above stand
  const std::string picture = Record(staff);
  // One band for each of the six strings. The display bits ask for the notes only, so no staff
  // lines are added.
  EXPECT_EQ(LongBands(picture), 6);
  const std::vector<RecordedGlyph> glyphs = RecordedGlyphs(picture);
  // The top line is at 36 (frame top 20 and the tablature's offset 16), lines 13 apart.
  bool zero = false, unknown = false;
  for (const RecordedGlyph& g : glyphs) {
    // A label centred on the line at 36 has its baseline a little below it, hence the range of 7,
    // about half of the spacing of 13.
    if (g.code == '0' && g.x == 100) zero = g.y > 36 && g.y <= 36 + 7;
    // The unassigned note has no string to stand on, yet it is still drawn, on the top line.
    if (g.code == '?' && g.x == 160) unknown = g.y > 36 && g.y <= 36 + 7;
  }
  EXPECT_TRUE(zero) << picture;
  EXPECT_TRUE(unknown) << picture;
  // One erased patch for each of the two labels, and none for the rest.
  EXPECT_EQ(Count(picture, "ERASE"), 2);
  TablatureOf((*staff)->tablature)->eraseBehindLabels = 0;
  EXPECT_EQ(Count(Record(staff), "ERASE"), 0);
}

TEST_F(TablatureStaff, DrawingFingersTheNotesOnceWhileTheFingeringIsNotValid) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, kTabShowNotes);
  ASSERT_NE(staff, nullptr);
  // Clears both bytes, so that a position found after the drawing must have been put there by it.
  for (int i = 0; i < 2; ++i) GetStaffSymbol(staff, i)->fretting[0] = GetStaffSymbol(staff, i)->fretting[1] = 0xFF;
  ASSERT_EQ(TablatureOf((*staff)->tablature)->fingeringValid, 0);
  const std::string picture = Record(staff);
  EXPECT_EQ(TablatureOf((*staff)->tablature)->fingeringValid, 1);
  // Leaves out symbol 2, the rest. The string is read as signed, so a note still unassigned at
  // 0xFF would fail as -1.
  for (int i = 0; i < 2; ++i) {
    const StaffSymbol* s = GetStaffSymbol(staff, i);
    ASSERT_GE(static_cast<int8_t>(s->fretting[1]), 0);
    EXPECT_EQ(FrettedPitchOfPosition(staff, static_cast<int8_t>(s->fretting[1]), static_cast<int8_t>(s->fretting[0])),
              s->pitch);
  }
  for (const RecordedGlyph& g : RecordedGlyphs(picture)) EXPECT_NE(g.code, '?');
  // A position set by hand stays while the fingering is valid.
  GetStaffSymbol(staff, 0)->fretting[0] = 5;
  GetStaffSymbol(staff, 0)->fretting[1] = 1;
  Record(staff);
  EXPECT_EQ(GetStaffSymbol(staff, 0)->fretting[0], 5);
}

TEST_F(TablatureStaff, TheStandardStaffAboveIsDrawnToo) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, kTabShowNotes | kTabShowStaffAbove);
  ASSERT_NE(staff, nullptr);
  (*staff)->geometry.refLineDistanceOut = 20;
  const std::string picture = Record(staff);
  // Six strings and the five lines of the standard staff.
  EXPECT_EQ(LongBands(picture), 6 + 5);
}

TEST_F(TablatureStaff, RestsAreTheStandardDrawersUnlessTheTablatureOwnsThem) {
  for (uint8_t own : {0, 1}) {
    ScoreBuilder b;
    StaffHandle staff = MakeStaff(b, static_cast<uint8_t>(kTabShowNotes | (own ? kTabOwnRests : 0)));
    ASSERT_NE(staff, nullptr);
    const std::string picture = Record(staff);
    // The rest must be drawn in both passes, and its height tells which drawer did it.
    int restsAtTop = 0, glyphsAtRest = 0;
    for (const RecordedGlyph& g : RecordedGlyphs(picture))
      if (g.x == 220) {
        ++glyphsAtRest;
        if (g.y >= 36 + 13 && g.y <= 36 + 14) ++restsAtTop;  // one spacing below the top line
      }
    // The braces turn the uint8_t into an int, which the message would otherwise show as a
    // character.
    EXPECT_GE(glyphsAtRest, 1) << "own " << int{own};
    EXPECT_EQ(restsAtTop > 0, own == 1) << picture;
  }
}

TEST_F(TablatureStaff, HeaderWritesTheCapo) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, kTabShowNotes);
  ASSERT_NE(staff, nullptr);
  // The test does not set showCapo before the first recording, so it relies on a new tablature
  // having it switched on.
  TablatureOf((*staff)->tablature)->capo = 2;
  std::string picture = Record(staff);
  const std::vector<RecordedGlyph> glyphs = RecordedGlyphs(picture);
  bool capo = false;
  // The capo text starts 2 to the right of the frame's left edge at 10 and one spacing above the
  // first line, at 36 - 13 = 23.
  for (const RecordedGlyph& g : glyphs) capo |= g.code == 'C' && g.x == 12 && g.y == 36 - 13;
  EXPECT_TRUE(capo) << picture;
  TablatureOf((*staff)->tablature)->showCapo = 0;
  picture = Record(staff);
  for (const RecordedGlyph& g : RecordedGlyphs(picture)) EXPECT_FALSE(g.code == 'C' && g.y == 36 - 13);
}

// A tablature attached below a staff that is not a tablature staff counts
// while it shows its notes; one that does not show them counts as hidden.
TEST_F(TablatureStaff, AnAttachedTablatureIsOneThatShowsItsNotesBelowAnotherKind) {
  const struct {
    const char* what;
    uint32_t kind;
    bool record;
    uint8_t bits;
    bool attached;
  } cases[] = {
      {"standard staff, tablature shown", kStandardStaff, true, kTabShowNotes | kTabShowStaffAbove, true},
      {"standard staff, notes only", kStandardStaff, true, kTabShowNotes, true},
      {"tablature staff", kTablatureStaff, true, kTabShowNotes | kTabShowStaffAbove, false},
      {"no tablature", kStandardStaff, false, 0, false},
      {"tablature hidden", kStandardStaff, true, kTabShowStaffAbove | kTabStems, false},
  };
  for (const auto& c : cases) {
    ScoreBuilder b;
    b.Measures(1);
    StaffHandle staff = b.AddStaff();
    b.Refresh();
    if (c.record) {
      ASSERT_NE(CreateStaffTablature(staff, kFrettedTablature), nullptr) << c.what;
      TablatureOf((*staff)->tablature)->displayBits = c.bits;
    }
    // The builder's staff is already of the standard kind, so only the tablature kind has to be
    // installed.
    if (c.kind == kTablatureStaff) {
      ASSERT_TRUE(RunStaffKindInstaller(staff, kTablatureStaff)) << c.what;
    }
    EXPECT_EQ(HasAttachedTablature(staff), c.attached) << c.what;
  }
  // A null staff is a permitted argument and counts as having no tablature.
  EXPECT_FALSE(HasAttachedTablature(nullptr));
}

// Two beamed eighths, a quarter and a rest, with a guitar tablature: the
// staff of the given kind, its tablature's display bits as given.
StaffHandle MakeBeamedStaff(ScoreBuilder& b, uint32_t kind, uint8_t displayBits) {
  b.Measures(2);
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 64, kQuarter / 2).Note(staff, kQuarter / 2, 57, kQuarter / 2).Note(staff, kQuarter, 60, kQuarter);
  b.Note(staff, 2 * kQuarter, -1, kQuarter);
  // Joins the two eighths before Refresh runs, so the beam is already there when the score is
  // refreshed.
  GetStaffSymbol(staff, 0)->flags |= kBeamedToNext;
  b.Refresh();
  if (!CreateStaffTablature(staff, kFrettedTablature)) return nullptr;
  TablatureRecord* tab = TablatureOf((*staff)->tablature);
  const int open[6] = {64, 59, 55, 50, 45, 40};
  tab->stringCount = 6;
  for (int i = 0; i < 6; ++i) tab->strings[i] = {static_cast<uint16_t>(open[i]), 20, 0};
  tab->usePlaybackPitch = 0;
  tab->displayBits = displayBits;
  // A standard staff skips the installer and keeps its own slots, since with a tablature present
  // the call would turn it into a tablature staff.
  if (kind == kTablatureStaff && !RunStaffKindInstaller(staff, kTablatureStaff)) return nullptr;
  return staff;
}

// The staff's notes slot writes each note's fret on the tablature below
// the staff, beamed notes too, each at its own head's x: for a standard
// staff with a tablature attached, and for a tablature staff that shows the
// standard staff above it. A hidden tablature writes none.
TEST_F(TablatureStaff, EveryNoteGetsItsFretBelowTheStaffItIsDrawnOn) {
  const struct {
    const char* what;
    uint32_t kind;
    uint8_t bits;
    bool labels;
  } cases[] = {
      {"attached below a standard staff", kStandardStaff, kTabShowNotes | kTabShowStaffAbove, true},
      {"hidden below a standard staff", kStandardStaff, kTabShowStaffAbove, false},
      {"tablature staff with the staff above", kTablatureStaff, kTabShowNotes | kTabShowStaffAbove, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScoreBuilder b;
    StaffHandle staff = MakeBeamedStaff(b, c.kind, c.bits);
    ASSERT_NE(staff, nullptr);
    // The standard staff's bottom line 60 below the frame top, the
    // tablature's first line 30 below that.
    (*staff)->geometry.refLineDistance = (*staff)->geometry.refLineDistanceOut = 60;
    // Record runs UpdateMetrics before it draws, so the stored offset is set along with the Out
    // value. With the frame top at 20, the staff's bottom line is then at 80 and the first string
    // at 110.
    TablatureOf((*staff)->tablature)->topOffset = TablatureOf((*staff)->tablature)->topOffsetOut = 90;
    const std::string picture = Record(staff);
    const TablatureRecord* tab = TablatureOf((*staff)->tablature);
    const float bottomLine = (*staff)->frame.top + 60.0f;
    const float tabTop = static_cast<float>((*staff)->frame.top + tab->topOffsetOut);
    // The digits and the note heads are told apart by height alone, so the tablature has to lie
    // clear below the staff.
    ASSERT_GT(tabTop, bottomLine);
    // The fret digits drawn on the tablature's lines, by x.
    std::vector<float> labelX;
    // Neighbouring glyphs at the same x count once. The range reaches six spacings down although
    // the sixth string is only five below the first, which leaves room for labels whose baseline
    // lies under their line.
    for (const RecordedGlyph& g : RecordedGlyphs(picture))
      if (g.code >= '0' && g.code <= '9' && g.y > tabTop && g.y <= tabTop + 6 * tab->lineSpacingOut &&
          (labelX.empty() || labelX.back() != g.x))
        labelX.push_back(g.x);
    if (!c.labels) {
      EXPECT_TRUE(labelX.empty()) << picture;
      continue;
    }
    // One label per note, at the x of the note's head on the staff above
    // (the glyphs right of the header there: three heads first).
    std::vector<float> headX;
    // Starting at x 90 leaves out the header. The rest may add an entry after the three heads, so
    // the size is checked as at least three.
    for (const RecordedGlyph& g : RecordedGlyphs(picture))
      if (g.x >= 90 && g.y < tabTop && (headX.empty() || headX.back() != g.x)) headX.push_back(g.x);
    // These checks have to end the test when they fail, because the loop after them indexes both
    // lists up to 2.
    ASSERT_EQ(labelX.size(), 3u) << picture;
    ASSERT_GE(headX.size(), 3u) << picture;
    // The heads are the measure here and not the x passed to DrawNotes, since one call may draw a
    // whole beamed group from a single x.
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(labelX[i], headX[i], 1.0f) << i;
    for (int32_t i = 0; i < 3; ++i) {
      const StaffSymbol* n = GetStaffSymbol(staff, i);
      EXPECT_EQ(FrettedPitchOfPosition(staff, static_cast<int8_t>(n->fretting[1]), static_cast<int8_t>(n->fretting[0])),
                n->pitch);
    }
  }
}

// The reviewed sheet: a guitar with capo 2, TAB letters and a harmonic, a
// bass, a French letter lute with its bass courses below the staff, and a
// single-line tablature, each fingered by the search.
TEST_F(TablatureStaff, ReferenceSheet) {
  struct Staff {
    std::vector<int> open;
    int32_t lineMode;
    int16_t capo;
    std::vector<std::vector<int>> chords;  // one per eighth
  };
  // The guitar's pitches allow for its capo: 42 is the lowest string, 40, plus 2, and 78 is the
  // top string, 64, plus 2 plus twelve frets. The last four strings of the lute's tuning, 41 to
  // 34, each occur as the low note of a chord.
  const std::vector<Staff> staves = {
      {{64, 59, 55, 50, 45, 40}, 0, 2, {{42}, {49, 54, 58}, {66}, {61}, {78}, {54, 61, 66, 70}, {73}, {68}}},
      {{43, 38, 33, 28}, 0, 0, {{28}, {33}, {35}, {36}, {38}, {40}, {43}, {31}}},
      {{67, 62, 57, 53, 48, 43, 41, 38, 36, 34}, 1, 0, {{67, 43}, {69}, {65, 41}, {64}, {62, 38}, {60}, {59, 36}, {57, 34}}},
      {{64, 59, 55, 50, 45, 40}, 4, 0, {{64}, {59}, {55}, {50}, {45}, {40}, {64}, {59}}},
  };
  ScoreBuilder b;
  b.Measures(1);
  std::vector<StaffHandle> handles;
  for (const Staff& st : staves) {
    StaffHandle staff = b.AddStaff();
    // Each entry starts an eighth after the one before, so the eight entries of a staff span four
    // quarters, or 161280 ticks.
    for (size_t i = 0; i < st.chords.size(); ++i) b.Chord(staff, static_cast<int32_t>(i) * kQuarter / 2, st.chords[i], kQuarter / 2);
    handles.push_back(staff);
  }
  b.Refresh();
  for (size_t k = 0; k < staves.size(); ++k) {
    StaffHandle staff = handles[k];
    ASSERT_NE(CreateStaffTablature(staff, kFrettedTablature), nullptr);
    TablatureOf((*staff)->tablature)->sharedWithGroup = 0;
    TablatureRecord* tab = TablatureOf((*staff)->tablature);
    tab->usePlaybackPitch = 0;
    tab->displayBits = kTabShowNotes;
    tab->lineMode = staves[k].lineMode;
    tab->capo = staves[k].capo;
    tab->showTabLetters = k == 0;
    tab->stringCount = static_cast<int16_t>(staves[k].open.size());
    // Of the lute's ten courses the last three, 38, 36 and 34, get 0 as their second value, where
    // the other strings get 20. Their notes in the chords have exactly these open pitches.
    for (size_t i = 0; i < staves[k].open.size(); ++i)
      tab->strings[i] = {static_cast<uint16_t>(staves[k].open[i]), static_cast<uint16_t>(i >= 7 ? 0 : 20), 0};
    ASSERT_TRUE(RunStaffKindInstaller(staff, kTablatureStaff));
  }
  // The guitar's fifth note is a harmonic at the twelfth fret of the top string.
  for (int32_t i = 0; i < (*handles[0])->symbolCount; ++i)
    if (GetStaffSymbol(handles[0], i)->pitch == 78) GetStaffSymbol(handles[0], i)->markByte = 13;
  // Runs once the harmonic is marked, and before the check below, which needs the positions
  // although nothing has been drawn yet.
  for (StaffHandle staff : handles) ComputeTablatureFingering(staff);
  // Every assigned position sounds its note.
  for (StaffHandle staff : handles)
    for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
      const StaffSymbol* s = GetStaffSymbol(staff, i);
      // The marked harmonic is left out of this check, so only the picture covers its position.
      if (s->pitch < 0 || s->markByte == 13) continue;
      EXPECT_EQ(FrettedPitchOfPosition(staff, static_cast<int8_t>(s->fretting[1]), static_cast<int8_t>(s->fretting[0])),
                s->pitch);
    }
  GraphicsPort* port = NewWhitePort(520, 560);
  ASSERT_NE(port, nullptr);
  SetResolution(72);
  const RGBColor black{0, 0, 0};
  ForeColorIndex(FindNearestIndexedColor(&black));
  const int16_t tops[4] = {30, 160, 260, 470};
  for (size_t k = 0; k < handles.size(); ++k) {
    StaffHandle staff = handles[k];
    StaffRecord& s = **staff;
    s.kindHandlers.UpdateMetrics(staff);
    s.frame = Rect{tops[k], 10, static_cast<int16_t>(tops[k] + 120), 510};
    // Set after UpdateMetrics, so that the fixed 16 stands. The system lines use the same 16, and
    // so run from the first string down by the height of the tablature's body.
    TablatureOf(s.tablature)->topOffsetOut = 16;
    const TablatureRecord* tab = TablatureOf(s.tablature);
    s.geometry.systemLineTop = static_cast<float>(tops[k] + 16);
    s.geometry.systemLineBottom = static_cast<float>(tops[k] + 16 + GetFrettedBodyHeight(staff, 0));
    (void)tab;
    const Rect area = s.frame;
    s.kindHandlers.DrawStaffLines(staff, &area, area.left, &area, 0, 1);
    s.kindHandlers.DrawStaffHeader(staff, &area, &area, 0, 1);
    // Goes on from the index that DrawNotes returns, so the x is worked out anew from the time of
    // the next symbol to draw.
    for (int32_t i = 0; i < (*staff)->symbolCount;) {
      // The last eighth, at 141120, stands at 110 + 7 * 48 = 446, left of the 505 passed for the
      // measure frame.
      const int16_t x = static_cast<int16_t>(110 + GetSymbolTime(staff, i) / (kQuarter / 2) * 48);
      i = (*staff)->kindHandlers.DrawNotes(staff, x, -32768, *(*staff)->symbols, 0, i, (*staff)->symbolCount, 0, 0, 0);
    }
    (*staff)->kindHandlers.DrawMeasureFrame(staff, 1, 505, 0, 1);
  }
  EXPECT_TRUE(MatchesReference("tablature-fretted-sheet", port, 0.002, 48));
  DisposeGWorld(port);
}

}  // namespace
