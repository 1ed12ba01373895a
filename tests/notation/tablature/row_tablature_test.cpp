/*
 * Tests tablature for button keyboards worked by a bellows, from choosing a button for a pitch to
 * the finished drawing. The fixture builds a staff with a row tablature, and the tests fill in the
 * pitches its buttons play when pushed and pulled. The chooser writes its result into the two
 * fretting bytes of the staff's symbols, which the pitch lookup turns back into a pitch and the
 * drawing turns into numbers on lines. So the keyboard is filled first, the buttons are chosen
 * next and the notes are drawn last.
 */
#include "notation/tablature/row_tablature.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engraving/engraving_test_support.h"
#include "engraving/resolution.h"
#include "graphics/colors/colors.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/pixels/pixel_procs.h"
#include "notation/notation_init.h"
#include "notation/tablature/tablature_record.h"
#include "score/links/symbol_geometry.h"
#include "score/objects/chord_records.h"
#include "score/staff_kinds.h"
#include "score/staff_symbols.h"
#include "notation/staff_drawing_harness.h"
#include "support/score_builder.h"
#include "text/chords/chord_names.h"

namespace {

// Ticks in a quarter note. An eighth is kQuarter / 2 = 20160, so the eight eighths of the
// reference sheet span four quarters.
constexpr int32_t kQuarter = 40320;

class RowTablature : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitNotationLayer();
  }
  // Gives the staff a two-row keyboard whose buttons are numbered from 1. The buttons hold no
  // pitches yet, so a caller must fill treble before it can expect a note to get a button.
  StaffHandle MakeStaff(ScoreBuilder& b) {
    b.Measures(4);
    StaffHandle staff = b.AddStaff();
    b.Refresh();
    // ASSERT macros cannot be used in a function that returns a value, so a failure is passed on
    // as null and the callers assert on it before they use the staff.
    if (!CreateStaffTablature(staff, kButtonRowTablature)) return nullptr;
    RowTablatureBlock& k = Keys(staff);
    k.rowCount = 2;
    k.directionChangeLength = 1;
    k.firstButtonNumber = 1;
    return staff;
  }
  // Returns a reference into the tablature record, not a copy, so what a test writes here is what
  // the chooser and the drawing read.
  static RowTablatureBlock& Keys(StaffHandle staff) { return TablatureOf((*staff)->tablature)->row; }
  // Read as signed, so that a note without a button, stored as 0xFF, comes back as -1 and not as
  // 255.
  static int Button(StaffHandle staff, int i) { return static_cast<int8_t>(GetStaffSymbol(staff, i)->fretting[0]); }
  // Holds the row index, plus 16 when the button is pulled: 0 is the first row pushed, 17 the
  // second row pulled.
  static int StringByte(StaffHandle staff, int i) { return GetStaffSymbol(staff, i)->fretting[1]; }
};

// Calls the chooser on a bare block, without a staff. The button it returns is an index from 0,
// whereas the tests that go through a staff see numbers counted from firstButtonNumber.
TEST_F(RowTablature, ChooseRowButtonScores) {
  // The block must start zeroed, because a pitch of 0 marks an entry that plays nothing.
  RowTablatureBlock k{};
  k.rowCount = 2;
  k.treble[3][1].pushPitch = 60;  // push, second row
  k.treble[5][0].pullPitch = 60;  // pull, first row
  k.treble[7][0].pushPitch = 62;
  k.treble[8][1].pushPitch = 62;
  struct Case {
    int32_t pitch, forced, preferred;
    int button, row, direction;
  } cases[] = {
      {60, kBellowsNone, kBellowsNone, 5, 0, kBellowsPull},  // the lower row wins
      {60, kBellowsNone, kBellowsPush, 3, 1, kBellowsPush},  // the preference outweighs the row
      {60, kBellowsPush, kBellowsNone, 3, 1, kBellowsPush},
      {60, kBellowsPull, kBellowsPush, 5, 0, kBellowsPull},  // forced beats preferred
      {62, kBellowsPull, kBellowsNone, -1, -1, kBellowsNone},  // nothing pulled plays it
      {62, kBellowsNone, kBellowsNone, 7, 0, kBellowsPush},  // the first row scores more
      {0, kBellowsNone, kBellowsNone, -1, -1, kBellowsNone},  // an empty entry is no match
      {61, kBellowsNone, kBellowsNone, -1, -1, kBellowsNone},
  };
  for (const Case& c : cases) {
    // No case expects a button or row of 9, so an output that the chooser leaves unwritten fails,
    // also when nothing is found.
    int16_t button = 9, row = 9;
    int32_t direction = 9;
    ChooseRowButton(k, c.pitch, c.forced, c.preferred, &button, &row, &direction);
    EXPECT_EQ(button, c.button) << c.pitch << " " << c.forced << " " << c.preferred;
    EXPECT_EQ(row, c.row) << c.pitch << " " << c.forced << " " << c.preferred;
    EXPECT_EQ(direction, c.direction) << c.pitch << " " << c.forced << " " << c.preferred;
  }
  // Rows beyond the keyboard's count are not looked at, whatever a document says.
  k.rowCount = 1;
  int16_t button = 0, row = 0;
  int32_t direction = 0;
  // Pushing plays 60 only in the second row, so with one row in use the forced push finds nothing.
  ChooseRowButton(k, 60, kBellowsPush, kBellowsPush, &button, &row, &direction);
  EXPECT_EQ(button, -1);
  k.rowCount = 99;
  k.treble[0][2].pushPitch = 70;
  // A count of 99 must not upset the search: the pitch placed in the third row is still found, as
  // row index 2.
  ChooseRowButton(k, 70, kBellowsNone, kBellowsNone, &button, &row, &direction);
  EXPECT_EQ(row, 2);
}

// The lookup is the reverse of the choice. For {17, 16} the byte means row 1 pulled and number 16
// means index 15, so the pitch is 72.
TEST_F(RowTablature, PitchOfPositionChecksItsIndexes) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  ASSERT_NE(staff, nullptr);
  Keys(staff).treble[0][0] = {60, 62};
  Keys(staff).treble[15][1] = {70, 72};
  // The cases that give -1 are a number past the last filled button, a number below the first, a
  // row beyond the two in use, an empty entry and a negative string byte.
  struct Case {
    int16_t stringByte, number;
    int pitch;
  } cases[] = {{0, 1, 60}, {16, 1, 62}, {1, 16, 70}, {17, 16, 72}, {0, 17, -1},
               {0, 0, -1}, {2, 1, -1},  {0, 2, -1},  {-1, 1, -1}};
  for (const Case& c : cases) EXPECT_EQ(RowPitchOfPosition(staff, c.stringByte, c.number), c.pitch) << c.stringByte << " " << c.number;
}

TEST_F(RowTablature, LinesByMode) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  ASSERT_NE(staff, nullptr);
  TablatureRecord* tab = TablatureOf((*staff)->tablature);
  Keys(staff).rowCount = 3;
  tab->topOffsetLayout = 50;
  tab->lineSpacingLayout = 10;
  (*staff)->geometry.layoutFrame.top = 0;
  struct Case {
    int32_t mode, row;
    bool pull;
    int line;
    float y;
  } cases[] = {{0, 0, false, 2, 80}, {0, 2, true, 0, 60}, {1, 2, false, 0, 60}, {1, 0, true, 1, 70}};
  for (const Case& c : cases) {
    Keys(staff).lineMode = c.mode;
    int32_t line = -9;
    // The false argument selects the layout measures, so the test sets topOffsetLayout and
    // lineSpacingLayout and not the Out values.
    EXPECT_FLOAT_EQ(RowLineY(false, staff, c.row, c.pull, &line), c.y);
    EXPECT_EQ(line, c.line);
  }
}

TEST_F(RowTablature, BellowsChangesAfterAPassageOrAShortNote) {
  struct Run {
    int32_t lastDuration;
    int button, stringByte;
  } runs[] = {
      {kQuarter / 2, 2, 16},  // after two quarters pushed, an eighth prefers pull
      {kQuarter, 1, 0},       // a quarter keeps no preference: the first button, pushed
  };
  for (const Run& run : runs) {
    ScoreBuilder b;
    StaffHandle staff = MakeStaff(b);
    ASSERT_NE(staff, nullptr);
    RowTablatureBlock& k = Keys(staff);
    // Only pushing plays 60 and 64, so the first two notes leave no choice. The last note, 62, can
    // be pushed on button 1 or pulled on button 2, and its length is all that differs between the
    // runs.
    k.treble[0][0] = {62, 0};
    k.treble[1][0] = {0, 62};
    k.treble[2][0] = {60, 0};
    k.treble[3][0] = {64, 0};
    b.Note(staff, 0, 60, kQuarter).Note(staff, kQuarter, 64, kQuarter).Note(staff, 2 * kQuarter, 62, run.lastDuration);
    b.Refresh();
    ChooseRowButtons(staff);
    EXPECT_EQ(TablatureOf((*staff)->tablature)->fingeringValid, 1);
    // Button 3 is treble index 2, because the numbers start at 1.
    EXPECT_EQ(Button(staff, 0), 3);
    EXPECT_EQ(StringByte(staff, 0), 0);
    EXPECT_EQ(Button(staff, 1), 4);
    EXPECT_EQ(Button(staff, 2), run.button) << run.lastDuration;
    EXPECT_EQ(StringByte(staff, 2), run.stringByte) << run.lastDuration;
    // Whichever button was taken, looking it up must give the note's own pitch again.
    EXPECT_EQ(RowPitchOfPosition(staff, StringByte(staff, 2), Button(staff, 2)), 62);
  }
}

TEST_F(RowTablature, ChordsShareTheBellowsAndEmptyKeyboardsPlaceNothing) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  ASSERT_NE(staff, nullptr);
  b.Chord(staff, 0, {67, 64, 60}, kQuarter);
  b.Refresh();
  // Nothing on the keyboard: every note without a button.
  ChooseRowButtons(staff);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Button(staff, i), -1) << i;
  RowTablatureBlock& k = Keys(staff);
  // Pushing would also play two of the three notes, 64 and 60, so the expected pull settles which
  // side wins when both reach the same number.
  k.treble[0][0] = {0, 67};
  k.treble[1][0] = {64, 64};
  k.treble[2][0] = {60, 0};  // pushed only: the chord is pulled
  ChooseRowButtons(staff);
  // The expectations go by symbol index, so the order of the chord, highest pitch first, is
  // confirmed before them.
  ASSERT_EQ(GetStaffSymbol(staff, 0)->pitch, 67);
  EXPECT_EQ(Button(staff, 0), 1);
  EXPECT_EQ(StringByte(staff, 0), 16);
  EXPECT_EQ(Button(staff, 1), 2);
  EXPECT_EQ(StringByte(staff, 1), 16);
  EXPECT_EQ(Button(staff, 2), -1);
  // The note without a button still carries the direction of its chord.
  EXPECT_EQ(StringByte(staff, 2), 16);
}

// The texts of a recorded drawing, in order.
std::vector<std::string> Texts(const std::string& picture) {
  std::vector<std::string> texts;
  // The search text begins with a line break, so TEXT counts only at the start of a line. Stepping
  // past each match keeps the loop moving, and a record without both quotes ends it.
  for (size_t at = 0; (at = picture.find("\nTEXT ", at)) != std::string::npos;) {
    const size_t quote = picture.find('"', ++at), close = picture.find('"', quote + 1);
    if (quote == std::string::npos || close == std::string::npos) break;
    texts.push_back(picture.substr(quote + 1, close - quote - 1));
  }
  return texts;
}

// Joins without separators, so a label compares equal whether it was drawn in one piece or in
// several.
std::string Joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& t : texts) all += t;
  return all;
}

// A bass named only on the pull side forces pull at the chord's time;
// a note that only pushing plays then gets no button. Without follow-chords
// the same note is pushed.
TEST_F(RowTablature, AChordNameOfAPullBassForcesPull) {
  for (uint8_t follow : {uint8_t{1}, uint8_t{0}}) {
    SCOPED_TRACE(follow);
    ScoreBuilder b;
    StaffHandle staff = MakeStaff(b);
    ASSERT_NE(staff, nullptr);
    b.Note(staff, 0, 60, kQuarter).Note(staff, kQuarter, 64, kQuarter);
    b.Refresh();
    RowTablatureBlock& k = Keys(staff);
    k.followChords = follow;
    k.bassRows = 1;
    // The one bass button sounds C when pushed and G when pulled, so the chord's name alone tells
    // which way the bellows must go.
    std::strcpy(k.bass[0][0].pushName, "C");
    std::strcpy(k.bass[0][0].pullName, "G");
    k.treble[0][0] = {60, 0};   // 60 only pushed
    k.treble[1][0] = {64, 64};  // 64 both ways
    // The two entries stand at the times of the two notes, so each note is governed by its own
    // chord name.
    ChordTableEntry g{};
    g.tick = 0;
    std::strcpy(g.chord.text, "G");
    ASSERT_TRUE(AppendChordTableEntry(staff, &g));
    ChordTableEntry c{};
    c.tick = kQuarter;
    std::strcpy(c.chord.text, "C");
    ASSERT_TRUE(AppendChordTableEntry(staff, &c));
    ChooseRowButtons(staff);
    if (follow) {
      EXPECT_EQ(Button(staff, 0), -1);
      EXPECT_EQ(StringByte(staff, 0), 16);
      EXPECT_EQ(Button(staff, 1), 2);
      EXPECT_EQ(StringByte(staff, 1), 0);  // "C" is a push bass
    } else {
      EXPECT_EQ(Button(staff, 0), 1);
      EXPECT_EQ(StringByte(staff, 0), 0);
    }
  }
}

// How a chord is written: its numbers on their lines, "," between them,
// "?" for a note without a button, a "'" per row index on push and pull
// lines, and written once, with its first member.
TEST_F(RowTablature, ChordsAreWrittenOnTheirLines) {
  // In the first case 62 and 60 share a row, so 2 and 1 stand on one line with a comma between
  // them. In the second case 65 is in the second row, one line higher, so its 3 comes first and no
  // comma is needed.
  struct Case {
    const char* what;
    int32_t lineMode;
    std::vector<int> pitches;
    std::string written;
  } cases[] = {
      // A chord's members come highest first; the top line is written first.
      {"one push line", 0, {60, 62}, "2,1"},
      {"rows apart", 0, {60, 65}, "31"},
      {"no button", 0, {60, 99}, "?,1"},
      {"second row marked", 1, {65}, "3'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScoreBuilder b;
    StaffHandle staff = MakeStaff(b);
    ASSERT_NE(staff, nullptr);
    b.Chord(staff, 0, c.pitches, kQuarter);
    b.Refresh();
    RowTablatureBlock& k = Keys(staff);
    k.lineMode = c.lineMode;
    k.treble[0][0] = {60, 0};
    k.treble[1][0] = {62, 0};
    k.treble[2][1] = {65, 0};
    ASSERT_TRUE(RunStaffKindInstaller(staff, kTablatureStaff));
    ChooseRowButtons(staff);
    TablatureRecord* tab = TablatureOf((*staff)->tablature);
    (*staff)->frame = Rect{20, 10, 140, 390};
    const std::string picture = RecordDrawing(400, 160, [&] {
      SetResolution(72);
      UpdateRowTablatureMetrics(staff);
      // The slot is called for each member of the chord, yet each number is expected once, so the
      // calls after the first must add nothing.
      for (int32_t i = 0; i < (*staff)->symbolCount; ++i)
        tab->handlers.TabDrawNote(staff, 100, 120, i, GetStaffSymbol(staff, i), 0);
    });
    std::string all;
    for (const std::string& t : Texts(picture)) all += t == "," ? "," : t;
    EXPECT_EQ(all, c.written);
  }
}

// The header writes the rows' names (one line per row) or the push and pull
// labels; the lines are one per row and one more, or three.
TEST_F(RowTablature, HeaderAndLinesFollowTheLineMode) {
  for (int32_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    ScoreBuilder b;
    StaffHandle staff = MakeStaff(b);
    ASSERT_NE(staff, nullptr);
    RowTablatureBlock& k = Keys(staff);
    k.lineMode = mode;
    k.rowCount = 3;
    std::strcpy(k.rowNames[0], "G");
    std::strcpy(k.rowNames[1], "C");
    std::strcpy(k.rowNames[2], "F");
    std::strcpy(k.pushLabel, "Push");
    std::strcpy(k.pullLabel, "Pull");
    TablatureRecord* tab = TablatureOf((*staff)->tablature);
    tab->showCapo = 1;
    (*staff)->frame = Rect{20, 10, 140, 390};
    const Rect area = (*staff)->frame;
    const std::string header = RecordDrawing(400, 160, [&] {
      SetResolution(72);
      DrawRowTablatureHeader(staff, &area, 0, 0, 0);
    });
    // The names come in the order they are drawn, first row first, although that row lies on the
    // lowest line.
    EXPECT_EQ(Joined(Texts(header)), mode == 0 ? "GCF" : "PushPull");
    // The header draws nothing past time 0.
    EXPECT_TRUE(Texts(RecordDrawing(400, 160, [&] { DrawRowTablatureHeader(staff, &area, 10, 0, 0); })).empty());
    GraphicsPort* port = NewWhitePort(400, 160);
    ASSERT_NE(port, nullptr);
    SetResolution(72);
    const RGBColor black{0, 0, 0};
    // The lines need a dark colour, since the count below tells them from the white port by
    // brightness.
    ForeColorIndex(FindNearestIndexedColor(&black));
    DrawRowTablatureLines(staff, &area, &area, 0, 0);
    tab = TablatureOf((*staff)->tablature);
    // Count the dark rows down the middle column.
    int32_t lines = 0;
    // Remembers whether the pixel above was dark, so a line several pixels thick counts once.
    bool inLine = false;
    for (int32_t y = area.top; y < area.bottom; ++y) {
      RGBColor c{};
      GetPixelRGB(200, y, &c);
      const bool dark = c.red < 0x8000;
      if (dark && !inLine) ++lines;
      inLine = dark;
    }
    EXPECT_EQ(lines, mode == 0 ? 4 : 3);
    DisposeGWorld(port);
  }
}

// The reviewed sheet: a two-row keyboard written on one line per row (pulled
// numbers underlined) and on push and pull lines (a "'" for the second row),
// with a chord, a note no button plays ("?") and the rows' names and labels.
TEST_F(RowTablature, ReferenceSheet) {
  ScoreBuilder b;
  b.Measures(1);
  std::vector<StaffHandle> staves;
  // Only the number of passes matters here. Both staves get the same notes, and the line mode is
  // set later from the staff's index.
  for (int32_t mode : {0, 1}) {
    StaffHandle staff = b.AddStaff();
    // With the keyboard filled below, 60 and 64 can only be pushed, 62 and 71 only pulled, and no
    // button plays 90.
    const std::vector<std::vector<int32_t>> chords = {{60}, {62}, {64}, {67, 64}, {65}, {69}, {71}, {90}};
    for (size_t i = 0; i < chords.size(); ++i)
      b.Chord(staff, static_cast<int32_t>(i) * kQuarter / 2, chords[i], kQuarter / 2);
    staves.push_back(staff);
    (void)mode;
  }
  b.Refresh();
  for (size_t k = 0; k < staves.size(); ++k) {
    StaffHandle staff = staves[k];
    ASSERT_NE(CreateStaffTablature(staff, kButtonRowTablature), nullptr);
    TablatureRecord* tab = TablatureOf((*staff)->tablature);
    tab->sharedWithGroup = 0;
    tab->showCapo = 1;
    tab->displayBits = kTabShowNotes;
    RowTablatureBlock& r = tab->row;
    r.lineMode = static_cast<int32_t>(k);
    r.rowCount = 2;
    r.firstButtonNumber = 1;
    r.followChords = 0;
    std::strcpy(r.rowNames[0], "G");
    std::strcpy(r.rowNames[1], "C");
    std::strcpy(r.pushLabel, "Push");
    std::strcpy(r.pullLabel, "Pull");
    // Row G: 60/62, 64/65, 67/69; row C: 65/67, 69/71, 72/74.
    const uint8_t rows[2][3][2] = {{{60, 62}, {64, 65}, {67, 69}}, {{65, 67}, {69, 71}, {72, 74}}};
    // The table is written row by row, while treble is indexed by button first, so the two indexes
    // change places.
    for (int row = 0; row < 2; ++row)
      for (int button = 0; button < 3; ++button)
        r.treble[button][row] = {rows[row][button][0], rows[row][button][1]};
    ASSERT_TRUE(RunStaffKindInstaller(staff, kTablatureStaff));
    ChooseRowButtons(staff);
    for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
      const StaffSymbol* s = GetStaffSymbol(staff, i);
      // A note without a button, such as 90, has no position to look up.
      if (static_cast<int8_t>(s->fretting[0]) >= 0) {
        EXPECT_EQ(RowPitchOfPosition(staff, s->fretting[1], static_cast<int8_t>(s->fretting[0])), s->pitch) << i;
      }
    }
  }
  GraphicsPort* port = NewWhitePort(520, 260);
  ASSERT_NE(port, nullptr);
  SetResolution(72);
  const RGBColor black{0, 0, 0};
  ForeColorIndex(FindNearestIndexedColor(&black));
  const int16_t tops[2] = {10, 130};
  for (size_t k = 0; k < staves.size(); ++k) {
    StaffHandle staff = staves[k];
    StaffRecord& s = **staff;
    s.kindHandlers.UpdateMetrics(staff);
    s.frame = Rect{tops[k], 10, static_cast<int16_t>(tops[k] + 110), 510};
    // Set after UpdateMetrics, so that the fixed offset stands whatever the metrics worked out.
    TablatureOf(s.tablature)->topOffsetOut = 20;
    s.geometry.refLineDistanceOut = 0;
    const Rect area = s.frame;
    s.kindHandlers.DrawStaffLines(staff, &area, area.left, &area, 0, 1);
    s.kindHandlers.DrawStaffHeader(staff, &area, &area, 0, 1);
    // DrawNotes returns the index at which to go on, so the loop has no step of its own.
    for (int32_t i = 0; i < (*staff)->symbolCount;) {
      // Spaces the notes by time, 48 for each eighth: the fourth, at 60480, stands at 110 + 3 * 48
      // = 254.
      const int16_t x = static_cast<int16_t>(110 + GetSymbolTime(staff, i) / (kQuarter / 2) * 48);
      i = (*staff)->kindHandlers.DrawNotes(staff, x, -32768, *(*staff)->symbols, 0, i, (*staff)->symbolCount, 0, 0, 0);
    }
    (*staff)->kindHandlers.DrawMeasureFrame(staff, 1, 505, 0, 1);
  }
  EXPECT_TRUE(MatchesReference("tablature-button-rows-sheet", port, 0.002, 48));
  DisposeGWorld(port);
}

// Technique marks by their code: over the number's middle (wider for a
// two-digit button), below it, right of it, above or below the rows.
TEST_F(RowTablature, TechniqueMarksStandByTheButtonsNumber) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  ASSERT_NE(staff, nullptr);
  b.Note(staff, 0, 60, kQuarter);
  b.Refresh();
  ASSERT_TRUE(RunStaffKindInstaller(staff, kTablatureStaff));
  (*staff)->frame = Rect{20, 10, 140, 390};
  SetResolution(72);
  UpdateRowTablatureMetrics(staff);
  TablatureRecord* tab = TablatureOf((*staff)->tablature);
  // With the frame top of 20 this puts the first line at 30, the value of top below.
  tab->topOffsetOut = 10;
  const float s = tab->lineSpacingOut, top = 30;
  // These are copies, so giving them buttons 1 and 12 leaves the staff's own note as it was.
  StaffSymbol one = *GetStaffSymbol(staff, 0), twelve = one;
  one.fretting[0] = 1;
  twelve.fretting[0] = 12;
  // Starts each mark at 100, 50 and returns where the slot moves it. The code sits in the top
  // three bits of byte 1, so code 2 is stored as 64, and bytes 2 and 3 are signed offsets.
  const auto place = [&](const StaffSymbol& note, int code, int8_t dx, int8_t dy) {
    const uint8_t mark[4] = {0, static_cast<uint8_t>(code << 5), static_cast<uint8_t>(dx), static_cast<uint8_t>(dy)};
    float x = 100, y = 50;
    tab->handlers.TabPlaceTechniqueMark(1, staff, &note, mark, &x, &y);
    return std::make_pair(x, y);
  };
  EXPECT_GT(place(twelve, 0, 0, 0).first, place(one, 0, 0, 0).first);  // the middle of a wider number
  EXPECT_FLOAT_EQ(place(one, 0, 0, 0).second, 50 - s / 2 - 6);
  // A positive vertical offset raises the mark: y grows downwards, so the 3 is subtracted.
  EXPECT_FLOAT_EQ(place(one, 2, 0, 3).second, 50 + s - 3);
  EXPECT_FLOAT_EQ(place(one, 4, 0, 0).second, top - s / 2);
  EXPECT_FLOAT_EQ(place(one, 6, 0, 0).second, top + 2 * s + s / 2);  // two rows: three lines
  // Codes 1 and 5 both add the horizontal offset of 4, but code 1 also stands 8 further left, at
  // 96 against 104.
  EXPECT_FLOAT_EQ(place(one, 1, 4, 0).first, 100 + 4 - 8);
  EXPECT_FLOAT_EQ(place(one, 5, 4, 0).first, 104);
}

}  // namespace
