/*
 * Checks fretted tablature from its labels and line positions to the search that gives notes a
 * string and a fret. Most tests build a staff with MakeStaff, change fields of its tablature
 * record, add notes, refresh the score and call ComputeTablatureFingering. The search writes its
 * result into the fretting bytes of the symbols, fret first and string second, and the tests read
 * them back through Fret and String. Settings such as line mode, capo and weights live in the
 * record, so they have to be in place before the call that uses them.
 */
#include "notation/tablature/fretted_tablature.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engraving/engraving_test_support.h"
#include "notation/tablature/fingering_search.h"
#include "notation/notation_init.h"
#include "notation/staff_drawing_harness.h"
#include "notation/tablature/tablature_record.h"
#include "score/score_host.h"
#include "score/score_resolution.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "support/score_builder.h"
#include "synth/sounds/neck_definitions.h"

namespace {

constexpr int32_t kQuarter = 40320;
// Open pitches from the highest string to the lowest, so string 0 is the 64 and string 5 the 40.
// The string numbers expected below depend on this order.
const std::vector<int> kGuitar = {64, 59, 55, 50, 45, 40};

// The neck definitions are held outside any score. They are freed before and after each test so
// that one test's necks are not found by the next.
class FrettedTablature : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitNotationLayer();
    FreeNeckDefinitions();
  }
  void TearDown() override {
    FreeNeckDefinitions();
    EngravingTest::TearDown();
  }
  // A staff with a fretted tablature of the given strings (open pitch,
  // fret count 20, first fret 0), the written pitches used.
  StaffHandle MakeStaff(ScoreBuilder& b, const std::vector<int>& strings, int32_t lineMode = 0) {
    // The string list is copied without a check on its length, so it must fit the record's array.
    // The result is null when the tablature can't be created. The fingering weights keep the
    // values they were created with.
    b.Measures(8);
    StaffHandle staff = b.AddStaff();
    b.Refresh();
    if (!CreateStaffTablature(staff, kFrettedTablature)) return nullptr;
    TablatureRecord* tab = TablatureOf((*staff)->tablature);
    tab->lineMode = lineMode;
    tab->stringCount = static_cast<int16_t>(strings.size());
    for (size_t i = 0; i < strings.size(); ++i)
      tab->strings[i] = {static_cast<uint16_t>(strings[i]), 20, 0};
    tab->usePlaybackPitch = 0;
    return staff;
  }
  static TablatureRecord* Tab(StaffHandle staff) { return TablatureOf((*staff)->tablature); }
  static std::string Label(StaffHandle staff, int fret, int string) {
    char out[kFretLabelSize];
    FormatFretLabel(staff, out, static_cast<int16_t>(fret), static_cast<int16_t>(string));
    return out;
  }
  // The fretting bytes are unsigned but carry negative marks, so they are read as signed: 255
  // comes back as -1 (no position) and 254 as -2 (a rest).
  static int Fret(StaffHandle staff, int index) { return static_cast<int8_t>(GetStaffSymbol(staff, index)->fretting[0]); }
  static int String(StaffHandle staff, int index) {
    return static_cast<int8_t>(GetStaffSymbol(staff, index)->fretting[1]);
  }
};

TEST_F(FrettedTablature, FretLabelsByLineMode) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, {67, 62, 57, 53, 48, 43, 41, 38, 36, 34, 33});
  ASSERT_NE(staff, nullptr);
  struct Case {
    int32_t mode;
    int16_t capo;
    int fret, string;
    const char* label;
  };
  // In mode 1, z is fret 23, so two of the 26 letters are left out and fret 24 is the first
  // written as a number. Strings 7 to 9 take one to three slashes; string 10 takes the figure 4
  // (10 - 6), which stands alone for the open string. In mode 2 with capo 2, the capo covers two
  // scale steps, 4 semitones; fret 1 is then semitone 5, step 3, and 3 - 2 gives the label "1".
  const Case cases[] = {
      {1, 0, 0, 0, "a"},     {1, 0, 2, 3, "c"},      {1, 0, 9, 0, "k"},   // no j in the letters
      {1, 0, 0, 6, "a"},     {1, 0, 0, 7, "/a"},     {1, 0, 0, 8, "//a"}, {1, 0, 0, 9, "///a"},
      {1, 0, 2, 10, "4c"},   {1, 0, 0, 10, "4"},     {1, 0, 23, 0, "z"},
      {1, 0, 24, 0, "24"},   {1, 0, 100, 2, "100"},  // past the letters: numbers
      {2, 0, 0, 0, "0"},     {2, 0, 1, 0, "0+"},     {2, 0, 2, 0, "1"},   {2, 0, 3, 0, "1+"},
      {2, 0, 4, 0, "2"},     {2, 0, 5, 0, "3"},      {2, 0, 12, 0, "7"},  {2, 0, 13, 0, "7+"},
      {2, 2, 0, 0, "0"},     {2, 2, 1, 0, "1"},      {2, 7, 0, 0, "0"},
      {3, 0, 4, 0, "#"},     {3, 0, 11, 0, "b"},     {3, 0, 16, 0, "1#"}, {3, 0, 17, 0, "14"},
      {4, 0, 3, 0, "0"},     {4, 0, 0, 5, "4+"},     {4, 0, 0, 6, "?"},
      {0, 0, 12, 0, "12"},   {0, 3, 0, 0, "0"},
  };
  for (const Case& c : cases) {
    Tab(staff)->lineMode = c.mode;
    Tab(staff)->capo = c.capo;
    EXPECT_EQ(Label(staff, c.fret, c.string), c.label) << "mode " << c.mode << " capo " << c.capo << " fret " << c.fret
                                                       << " string " << c.string;
  }
}

TEST_F(FrettedTablature, NoteLabelsMarkHarmonicsAndUnassignedNotes) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, kGuitar);
  StaffSymbol note{};
  InitStaffSymbol(&note, 76, kQuarter);
  note.attrIndex = -1;
  char out[kFretLabelSize];
  struct Case {
    int fret, string, head;
    uint8_t byHead;
    const char* label;
  };
  // Frets -1 and 101 both become "?". The angle brackets need both a head of 2 or 13 and
  // harmonicsByHead set; the same fret 12 is plain "12" with the setting off.
  const Case cases[] = {
      {-1, -1, 0, 1, "?"}, {101, 0, 0, 1, "?"}, {12, 0, 2, 1, "<12>"}, {12, 0, 13, 1, "<12>"},
      {12, 0, 2, 0, "12"}, {7, 1, 0, 1, "7"},   {0, 2, 3, 1, "0"},
  };
  for (const Case& c : cases) {
    note.fretting[0] = static_cast<uint8_t>(c.fret);
    note.fretting[1] = static_cast<uint8_t>(c.string);
    note.markByte = static_cast<uint8_t>(c.head);
    Tab(staff)->harmonicsByHead = c.byHead;
    // The result is false for each of these labels, bracketed and "?" included, so it can't be
    // used to tell whether a fret was found.
    EXPECT_FALSE(FormatNoteFret(staff, &note, out));
    EXPECT_STREQ(out, c.label) << c.fret << " head " << c.head;
  }
}

// A note's small notes are written as frets beside its own: those before
// it on its string, right-aligned at the note, those after it to its right.
TEST_F(FrettedTablature, ANotesSmallNotesAreWrittenAsFretsBesideIt) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, kGuitar);
  b.Note(staff, 0, 64, kQuarter).Refresh();
  StaffSymbol* note = GetStaffSymbol(staff, 0);
  note->fretting[0] = 5;  // the B string, fifth fret
  note->fretting[1] = 1;
  note->flags |= 32;      // kept where it is
  // The two slots with 0 as third argument come before the note, the one with 1 after it. The next
  // argument is added to the note's fret 5: 2 and -1 give "7,4", and 3 gives "8".
  ASSERT_TRUE(AddSymbolMarkSlot(staff, 0, 0, 2, 2, true, -1));
  ASSERT_TRUE(AddSymbolMarkSlot(staff, 0, 0, -1, 2, true, -1));
  ASSERT_TRUE(AddSymbolMarkSlot(staff, 0, 1, 3, 2, true, -1));
  const std::string picture = RecordDrawing(400, 200, [&] {
    // At 72 dpi one unit is one point, so the distances checked below can be read as points.
    SetResolution(72);
    (*staff)->kindHandlers.UpdateMetrics(staff);
    (*staff)->frame = Rect{20, 10, 180, 390};
    Tab(staff)->handlers.TabDrawNote(staff, 100, 140, 0, GetStaffSymbol(staff, 0), 0);
  });
  std::vector<std::pair<std::string, float>> texts;
  std::istringstream lines(picture);
  // Only lines that start with TEXT are read: the string lies between the first and the last
  // quote, and x and y follow the first tab. Lines that don't fit this form are skipped.
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("TEXT", 0) != 0) continue;
    const size_t quote = line.find('"');
    const size_t end = line.rfind('"');
    if (quote == std::string::npos || end <= quote) continue;
    float x = 0, y = 0;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || std::sscanf(line.c_str() + tab + 1, "%f %f", &x, &y) != 2) continue;
    texts.push_back({line.substr(quote + 1, end - quote - 1), x});
  }
  auto find = [&](const std::string& text) {
    for (const auto& [t, x] : texts)
      if (t == text) return x;
    // A text that was not drawn gives -1, which would pass the "left of 100" check. That is why
    // "7,4" is also required to lie above 0.
    return -1.0f;
  };
  EXPECT_GE(find("5"), 100.0f) << picture;        // the note's own fret
  EXPECT_LT(find("7,4"), 100.0f) << picture;      // before: on its string, ending at the note
  EXPECT_GT(find("7,4"), 0.0f) << picture;
  EXPECT_NEAR(108.0f, find("8"), 0.5f) << picture;  // after: 8 points right of it
}

TEST_F(FrettedTablature, PitchTablesAndPositions) {
  // Steps of a major scale turned into semitones. Step 9 is an octave and two steps, 12 + 4 = 16.
  // Below zero the octave is rounded down, so -1 is the seventh step an octave lower: 11 - 12 =
  // -1, not -2.
  const std::pair<int, int> steps[] = {{0, 0}, {1, 2}, {2, 4}, {3, 5}, {6, 11}, {7, 12}, {9, 16}, {-1, -1}, {-7, -12}};
  for (auto [n, semitones] : steps) EXPECT_EQ(DiatonicToChromatic(n), semitones) << n;
  // The first number is how far the harmonic sounds above the open string, the second the fret
  // where it is touched. A plain fifth (7) and the open string itself (0) have no such fret and
  // give -1.
  const std::pair<int, int> harmonics[] = {{12, 12}, {28, 9}, {19, 7}, {24, 5}, {4, 4}, {31, 3}, {7, -1}, {0, -1}};
  for (auto [interval, fret] : harmonics) EXPECT_EQ(GetHarmonicFret(40, 40 + interval), fret) << interval;

  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, {62, 59, 55, 50, 67});
  // Frets on this string are counted from the nut of the long strings, and it begins at fret 5.
  // Fret 7 is therefore 67 + (7 - 5) = 69, and fret 0 still gives the open pitch.
  Tab(staff)->strings[4] = {67, 17, 5};  // the banjo's short string
  EXPECT_EQ(FrettedPitchOfPosition(staff, 0, 3), 65);
  EXPECT_EQ(FrettedPitchOfPosition(staff, 4, 0), 67);
  EXPECT_EQ(FrettedPitchOfPosition(staff, 4, 7), 69);
  Tab(staff)->capo = 2;
  EXPECT_EQ(FrettedPitchOfPosition(staff, 0, 3), 67);
  EXPECT_EQ(FrettedPitchOfPosition(staff, 4, 7), 69);  // the short string starts above the capo
  Tab(staff)->lineMode = 2;  // the capo counts diatonic steps
  // Two diatonic steps of capo are 4 semitones, where the other line modes add 2. A string number
  // outside the record gives pitch 0.
  EXPECT_EQ(FrettedPitchOfPosition(staff, 0, 3), 62 + 3 + 4);
  EXPECT_EQ(FrettedPitchOfPosition(staff, 9, 3), 0);
  EXPECT_EQ(FrettedPitchOfPosition(staff, -1, 3), 0);
}

TEST_F(FrettedTablature, MetricsFollowTheLinesAndNeverGoNegative) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, kGuitar);
  SetResolution(144);
  struct Case {
    int16_t strings;
    int32_t mode;
    int16_t size;
    int16_t body, lineBody;
  };
  // spacing: (size + 1) points, 13 for size 0; body over the strings, the
  // drawn lines: six at most in letter mode, one in single-line mode.
  const Case cases[] = {
      {6, 0, 0, 5 * 26, 5 * 26}, {6, 0, 9, 5 * 20, 5 * 20}, {0, 0, 0, 0, 0},
      {1, 0, 0, 0, 0},           {10, 1, 0, 9 * 26, 5 * 26}, {6, 4, 0, 0, 0},
  };
  // The body height is stored in the record, so the metrics must be updated after each change of
  // strings, mode or size. At 144 dpi a point is two units: size 9 gives 10 points, 20 units, and
  // six strings span five such spaces, 100 units. No strings give 0, not a negative space.
  for (const Case& c : cases) {
    Tab(staff)->stringCount = c.strings;
    Tab(staff)->lineMode = c.mode;
    Tab(staff)->noteStyle.tsSize = c.size;
    UpdateFrettedTablatureMetrics(staff);
    EXPECT_EQ(Tab(staff)->bodyHeightOut, c.body) << c.strings << " strings, mode " << c.mode;
    EXPECT_EQ(GetFrettedBodyHeight(staff, 0), c.lineBody) << c.strings << " strings, mode " << c.mode;
  }
}

TEST_F(FrettedTablature, NotesStandOnTheirStringLines) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, {67, 62, 57, 53, 48, 43, 41, 38, 36, 34});
  SetResolution(72);
  Tab(staff)->noteStyle.tsSize = 11;  // spacing 12
  StaffSymbol note{};
  InitStaffSymbol(&note, 60, kQuarter);
  // Read once, before the metrics are updated, so the expected positions hold only while the
  // update leaves the top offset alone.
  const int16_t top = static_cast<int16_t>((*staff)->frame.top + Tab(staff)->topOffsetOut);
  struct Case {
    int32_t mode;
    int string;
    int line;
  };
  // In mode 1 strings 0 to 5 have their own lines, and string 6 with those after it shares the
  // place below them: string 9 stands at top + 72. Mode 4 puts string 3 on the only line.
  const Case cases[] = {{0, 0, 0}, {0, 3, 3}, {0, 9, 9}, {1, 5, 5}, {1, 6, 6}, {1, 7, 6}, {1, 9, 6}, {4, 3, 0}};
  for (const Case& c : cases) {
    Tab(staff)->lineMode = c.mode;
    UpdateFrettedTablatureMetrics(staff);
    note.fretting[1] = static_cast<uint8_t>(c.string);
    uint8_t kind = 0;
    EXPECT_EQ(FrettedNoteY(staff, 0, 0, &note, &kind), top + 12 * c.line) << "mode " << c.mode << " string " << c.string;
    EXPECT_EQ(kind, 2);
  }
  // A rest has no string and stands two spacings below the top, 24 units, even though mode 4 is
  // still set from the last case. A null kind pointer is accepted.
  StaffSymbol rest{};
  InitStaffSymbol(&rest, -1, kQuarter);
  EXPECT_EQ(FrettedNoteY(staff, 0, 0, &rest, nullptr), top + 24);
}

TEST_F(FrettedTablature, NeckDefinitionsFillTheRecord) {
  NeckDefinition lute{};
  lute.id = 5000;
  lute.mode = 1;
  lute.transpose = 12;
  lute.stringCount = 10;
  for (int i = 0; i < 10; ++i) lute.strings[i] = {static_cast<uint16_t>(67 - i), 10, 0};
  // The definitions are sorted after the last one is added and before any record asks for one.
  // Keep this order when adding necks.
  AddNeckDefinition(lute);
  SortNeckDefinitions();
  ScoreBuilder b;
  b.Measures(1);
  StaffHandle staff = b.AddStaff();
  b.Refresh();
  ASSERT_NE(CreateStaffTablature(staff, 5000), nullptr);
  SetTablatureSubType(staff, 5000);
  ApplyNeckDefinition(staff);
  EXPECT_EQ(Tab(staff)->subType, 5000u);
  EXPECT_EQ(Tab(staff)->lineMode, 1);
  EXPECT_EQ(Tab(staff)->transpose, 12);
  EXPECT_EQ(Tab(staff)->stringCount, 10);
  EXPECT_EQ(Tab(staff)->strings[9].openPitch, 58);
  EXPECT_NE(Tab(staff)->handlers.TabAssignStrings, nullptr);  // a neck id is a fretted tablature

  // An unknown neck leaves the record as it was.
  Tab(staff)->subType = 77;
  // 3 differs from the lute's 10 strings, so a record filled again by mistake would show.
  Tab(staff)->stringCount = 3;
  ApplyNeckDefinition(staff);
  EXPECT_EQ(Tab(staff)->stringCount, 3);
}

// ---- The fingering search ----

TEST_F(FrettedTablature, EveryAssignedPositionSoundsItsNote) {
  for (int16_t capo : {0, 2}) {
    ScoreBuilder b;
    StaffHandle staff = MakeStaff(b, kGuitar);
    Tab(staff)->capo = capo;
    // A line over the whole neck with chords, written pitches 42..85.
    int32_t tick = 0;
    // Single notes run from 47 to 76 and every fifth step is a major triad instead, which makes 32
    // + 3 * 8 = 56 notes. The starting pitches jump by 7 and wrap at 30, so the hand is sent up
    // and down the neck.
    for (int i = 0; i < 40; ++i, tick += kQuarter / 2) {
      const int p = 47 + (i * 7) % 30;  // every chord playable: its top reaches 83
      if (i % 5 == 0) b.Chord(staff, tick, {p, p + 4, p + 7}, kQuarter / 2);
      else b.Note(staff, tick, p, kQuarter / 2);
    }
    b.Refresh();
    ComputeTablatureFingering(staff);
    EXPECT_EQ(Tab(staff)->fingeringValid, 1);
    int assigned = 0;
    for (int i = 0; i < (*staff)->symbolCount; ++i) {
      const StaffSymbol* s = GetStaffSymbol(staff, i);
      if (s->pitch < 0) continue;
      // Stops here for a note without a string, because the pitch check below needs a real
      // position.
      ASSERT_GE(String(staff, i), 0) << "note " << i << " pitch " << int{s->pitch};
      EXPECT_EQ(FrettedPitchOfPosition(staff, static_cast<int16_t>(String(staff, i)), static_cast<int16_t>(Fret(staff, i))),
                s->pitch)
          << "note " << i << " capo " << capo;
      ++assigned;
    }
    // Keeps the loop from passing on a staff where few or no notes were looked at.
    EXPECT_GT(assigned, 40);
  }
}

TEST_F(FrettedTablature, ChordMembersTakeDifferentStrings) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, kGuitar);
  // Six notes on six strings leave one solution. 40 lies below every open string but string 5, so
  // 47 has to take string 4 at fret 2, 52 string 3 at fret 2, and the top three notes are open.
  b.Chord(staff, 0, {40, 47, 52, 55, 59, 64}, kQuarter);  // open E major shape
  b.Refresh();
  ComputeTablatureFingering(staff);
  std::vector<bool> used(6, false);
  for (int i = 0; i < 6; ++i) {
    const int s = String(staff, i);
    // A string of -1 would index outside the vector, so the test must stop before that.
    ASSERT_GE(s, 0);
    EXPECT_FALSE(used[s]) << "string " << s << " twice";
    used[s] = true;
  }
}

TEST_F(FrettedTablature, NotesOnTwoStavesOfTheGroupShareOneHand) {
  ScoreBuilder b;
  b.Measures(2);
  StaffHandle upper = b.AddStaff();
  StaffHandle lower = b.AddStaff();
  (*upper)->joinedToNext = 1;
  (*upper)->groupKind = (*lower)->groupKind = 1;
  // The same pitch at the same tick on both staves: one string can't sound both, so one of them
  // has to move, for example to string 1 at fret 5.
  b.Note(upper, 0, 64, kQuarter).Note(lower, 0, 64, kQuarter);
  b.Refresh();
  ASSERT_NE(CreateStaffTablature(upper, kFrettedTablature), nullptr);
  TablatureRecord* tab = Tab(upper);
  tab->usePlaybackPitch = 0;
  tab->stringCount = 6;
  for (int i = 0; i < 6; ++i) tab->strings[i] = {static_cast<uint16_t>(kGuitar[i]), 20, 0};
  ASSERT_EQ(GetStaffTablature(lower), (*upper)->tablature);
  // The flag reads 1 after this call although no notes were given positions. The call on the
  // leader below must still search, so the flag does not hold back ComputeTablatureFingering.
  ComputeTablatureFingering(lower);  // not the leader: nothing is searched
  EXPECT_EQ(String(lower, 0), 0);
  EXPECT_EQ(Tab(upper)->fingeringValid, 1);
  ComputeTablatureFingering(upper);
  EXPECT_GE(String(upper, 0), 0);
  EXPECT_GE(String(lower, 0), 0);
  EXPECT_NE(String(upper, 0), String(lower, 0));
}

TEST_F(FrettedTablature, ShortBeamedNotesCanRingAsAChord) {
  for (uint8_t asChords : {0, 1}) {
    ScoreBuilder b;
    StaffHandle staff = MakeStaff(b, kGuitar);
    Tab(staff)->shortNotesAsChords = asChords;
    const int pitches[] = {52, 55, 59, 64};
    for (int i = 0; i < 4; ++i) b.Note(staff, i * kQuarter / 4, pitches[i], kQuarter / 4);
    b.Refresh();
    // The flag links a note to the one after it, so three flags join four notes and the last has
    // none.
    for (int i = 0; i < 3; ++i) GetStaffSymbol(staff, i)->flags |= kBeamedToNext;
    ComputeTablatureFingering(staff);
    std::vector<int> strings;
    for (int i = 0; i < 4; ++i) strings.push_back(String(staff, i));
    // Sorting brings equal strings together, so adjacent_find reports any string used twice. The
    // copy leaves the playing order in strings untouched.
    std::vector<int> sorted = strings;
    std::sort(sorted.begin(), sorted.end());
    const bool distinct = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    if (asChords) {
      EXPECT_TRUE(distinct) << "arpeggio kept on one string";
    } else {
      EXPECT_FALSE(distinct);  // each note alone stays on the first string that plays it
    }
  }
}

// Two strings tuned a fourth apart and no string-change cost: after a note
// at fret 17 the next note is cheaper at fret 7 of the lower string (the hand
// stays up) unless a rest brought the hand back to the nut.
TEST_F(FrettedTablature, RestsResetTheHandAndFixedNotesDoNot) {
  struct Case {
    const char* between;
    int string, fret;
  };
  const Case cases[] = {{"nothing", 1, 7}, {"rest", 0, 2}, {"fixed", 1, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.between);
    ScoreBuilder b;
    // 77 can only be fret 17 of string 0, as string 1 would need fret 22 of its 20. 62 is fret 2
    // or fret 7: from 17 the hand moves 15 or 10 frets, which favours 7, while from the nut fret 2
    // is nearer.
    StaffHandle staff = MakeStaff(b, {60, 55});
    Tab(staff)->fingeringWeights[3] = 0;
    Tab(staff)->fingeringWeights[4] = 0;
    b.Note(staff, 0, 77, kQuarter);
    const std::string between = c.between;
    if (between == "rest") b.Note(staff, kQuarter, -1, kQuarter);
    if (between == "fixed") b.Note(staff, kQuarter, 60, kQuarter);
    b.Note(staff, (between == "nothing" ? 1 : 2) * kQuarter, 62, kQuarter);
    b.Refresh();
    // The last note is symbol 1 or 2 depending on what stands between, so it is found by its
    // pitch.
    int last = 0;
    for (int i = 0; i < (*staff)->symbolCount; ++i)
      if (GetStaffSymbol(staff, i)->pitch == 62) last = i;
    if (between == "fixed") {
      // The position is set by hand after the refresh and before the search. Flag 32 makes the
      // search keep it, and the checks below expect the same fret and string back.
      StaffSymbol* fixed = GetStaffSymbol(staff, 1);
      fixed->flags |= 32;
      fixed->fretting[0] = 5;
      fixed->fretting[1] = 1;
    }
    ComputeTablatureFingering(staff);
    EXPECT_EQ(String(staff, 0), 0);
    EXPECT_EQ(Fret(staff, 0), 17);
    EXPECT_EQ(String(staff, last), c.string);
    EXPECT_EQ(Fret(staff, last), c.fret);
    if (between == "fixed") {
      EXPECT_EQ(Fret(staff, 1), 5);
      EXPECT_EQ(String(staff, 1), 1);
    }
    if (between == "rest") {
      // A rest is marked -2, distinct from the -1 of a note that can't be played.
      EXPECT_EQ(Fret(staff, 1), -2);
    }
  }
}

// Two strings a fourth apart: after a note that only the lower string plays,
// a leap of eleven frets on the upper string (and a string change) costs less
// than sixteen on the same string, because a stretch costs by its distance.
TEST_F(FrettedTablature, StretchesCostByTheirDistance) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, {60, 55});
  Tab(staff)->strings[0].fretCount = Tab(staff)->strings[1].fretCount = 30;
  Tab(staff)->fingeringWeights[1] = 120;
  Tab(staff)->fingeringWeights[4] = 0;
  // 56 lies below the open 60, so it can only be fret 1 of string 1. 72 is then fret 12 of string
  // 0 or fret 17 of string 1, 11 or 16 frets away.
  b.Note(staff, 0, 56, kQuarter).Note(staff, kQuarter, 72, kQuarter);
  b.Refresh();
  ComputeTablatureFingering(staff);
  EXPECT_EQ(String(staff, 0), 1);
  EXPECT_EQ(String(staff, 1), 0);
  EXPECT_EQ(Fret(staff, 1), 12);
}

// A single line up an arpeggio on a guitar's strings (lowest first, the
// lowest an octave down as playback retunes it for a low E): a string change
// costs its weight (256) for the string left and again for the string taken,
// more than a stretch up the neck costs, so the line stays on the A string up
// to its 14th fret; only a cheap change moves it across the strings. The
// plucked strings sound those high frets louder.
TEST_F(FrettedTablature, ASingleLineKeepsItsStringUpTheNeck) {
  struct Case {
    int16_t changeCost;
    std::vector<int> strings, frets;
  };
  const std::vector<int> pitches = {52, 59, 64, 68, 71, 68, 64, 59};
  // The choice tips between a change cost of 30 and 50. At 30 the 68 goes to string 2 at fret 6
  // and the 71 to string 3 at fret 4; from 50 up both stay on string 1, at frets 11 and 14.
  const Case cases[] = {
      {256, {0, 1, 1, 1, 1, 1, 1, 1}, {12, 2, 7, 11, 14, 11, 7, 2}},
      {50, {0, 1, 1, 1, 1, 1, 1, 1}, {12, 2, 7, 11, 14, 11, 7, 2}},
      {30, {0, 1, 1, 2, 3, 2, 1, 1}, {12, 2, 7, 6, 4, 6, 7, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.changeCost);
    ScoreBuilder b;
    // The strings run from low to high here, the reverse of kGuitar, so string 0 is the lowest.
    StaffHandle staff = MakeStaff(b, {40, 57, 62, 67, 71, 76});
    Tab(staff)->fingeringWeights[3] = c.changeCost;
    for (size_t i = 0; i < pitches.size(); ++i)
      b.Note(staff, static_cast<int32_t>(i) * kQuarter / 2, pitches[i], kQuarter / 2);
    b.Refresh();
    ComputeTablatureFingering(staff);
    // The expected strings and frets are matched by symbol index, so the staff must hold these
    // notes and no other symbols.
    ASSERT_EQ((*staff)->symbolCount, static_cast<int32_t>(pitches.size()));
    for (size_t i = 0; i < pitches.size(); ++i) {
      SCOPED_TRACE(pitches[i]);
      EXPECT_EQ(String(staff, static_cast<int>(i)), c.strings[i]);
      EXPECT_EQ(Fret(staff, static_cast<int>(i)), c.frets[i]);
    }
  }
}

TEST_F(FrettedTablature, UnplayableNotesAreMarkedAndTheWalkGoesOn) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, kGuitar);
  // 30 lies below the lowest open string and 100 above the highest fret, 64 + 20 = 84. Both get
  // -1, and the playable notes after them still get their open strings.
  b.Note(staff, 0, 30, kQuarter).Note(staff, kQuarter, 64, kQuarter).Note(staff, 2 * kQuarter, 100, kQuarter);
  b.Note(staff, 3 * kQuarter, 59, kQuarter);
  b.Refresh();
  ComputeTablatureFingering(staff);
  EXPECT_EQ(String(staff, 0), -1);
  EXPECT_EQ(Fret(staff, 0), -1);
  EXPECT_EQ(String(staff, 1), 0);
  EXPECT_EQ(Fret(staff, 1), 0);
  EXPECT_EQ(String(staff, 2), -1);
  EXPECT_EQ(String(staff, 3), 1);
}

TEST_F(FrettedTablature, ZeroStringsAssignNothing) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, {});
  b.Note(staff, 0, 64, kQuarter);
  b.Refresh();
  // Marks that a search would overwrite. They must survive, so without strings the notes are not
  // even marked as unplayable.
  GetStaffSymbol(staff, 0)->fretting[0] = 9;
  GetStaffSymbol(staff, 0)->fretting[1] = 3;
  ComputeTablatureFingering(staff);
  EXPECT_EQ(Fret(staff, 0), 9);
  EXPECT_EQ(String(staff, 0), 3);
}

TEST_F(FrettedTablature, ShortStringsHarmonicsAndHighFrets) {
  struct Case {
    const char* what;
    TablatureString string;
    int pitch, head;
    int fret;
  };
  // With head 2 or 13 the pitch is sought as a harmonic only: 59 is 19 above the open 40 and is
  // touched at fret 7, but 50, 10 above, gets -1 although fret 10 would sound it. The highest fret
  // given out is 126.
  const Case cases[] = {
      {"short string", {67, 17, 5}, 69, 0, 7},
      {"short string above the capo", {67, 17, 5}, 69, 0, 7},
      {"harmonic a twelfth up", {40, 20, 0}, 59, 2, 7},
      {"harmonic an octave up", {40, 20, 0}, 52, 13, 12},
      {"not a harmonic interval", {40, 20, 0}, 50, 2, -1},
      {"fret 126", {1, 200, 0}, 127, 0, 126},
      {"fret 127 is refused", {0, 200, 0}, 127, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScoreBuilder b;
    StaffHandle staff = MakeStaff(b, {0});
    Tab(staff)->strings[0] = c.string;
    // The capo is chosen by the text of the case, so rewording that text means changing it here
    // too.
    if (std::string(c.what) == "short string above the capo") Tab(staff)->capo = 2;
    b.Note(staff, 0, c.pitch, kQuarter);
    b.Refresh();
    GetStaffSymbol(staff, 0)->markByte = static_cast<uint8_t>(c.head);
    ComputeTablatureFingering(staff);
    EXPECT_EQ(Fret(staff, 0), c.fret);
    EXPECT_EQ(String(staff, 0), c.fret < 0 ? -1 : 0);
  }
}

TEST_F(FrettedTablature, PlaybackPitchesAreFingeredWhenAsked) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, kGuitar);
  b.Note(staff, 0, 64, kQuarter).Note(staff, kQuarter, 64, kQuarter);
  b.Refresh();
  Tab(staff)->usePlaybackPitch = 1;
  ScorePlaybackProcs fake{};
  // Stands in for the playback step that fills in the sounding pitches. It captures nothing and
  // finds the staff through the score it is handed. The first note sounds 66 instead of its
  // written 64, hence fret 2; the second has no sounding pitch and must not fall back on its
  // written one.
  fake.PrepareDynamicsForPlayback = [](ScoreHandle score) {
    StaffHandle s = GetScoreStaff(score, 0);
    GetStaffSymbol(s, 0)->playPitch = 66;
    GetStaffSymbol(s, 1)->playPitch = static_cast<uint8_t>(-3);  // no sounding pitch
  };
  // The procs have to be installed while the search runs, so this object must outlive the call
  // below.
  ScopedScorePlayback playback(fake);
  ComputeTablatureFingering(staff);
  EXPECT_EQ(String(staff, 0), 0);
  EXPECT_EQ(Fret(staff, 0), 2);
  EXPECT_EQ(String(staff, 1), -1);
}

// Eighteen notes that every string could play, all weights 0: every path
// costs the same, and the window still ends within its budget.
TEST_F(FrettedTablature, TheWorstWindowEndsWithinItsBudget) {
  ScoreBuilder b;
  // Sixteen equal strings offer 45 at fret 5 on each, so eighteen notes make 16 to the power of 18
  // paths, too many to try without a limit.
  std::vector<int> strings(16, 40);
  StaffHandle staff = MakeStaff(b, strings);
  for (int16_t& w : Tab(staff)->fingeringWeights) w = 0;
  // Set after the loop, which clears this entry along with the weights. 18 matches the number of
  // notes.
  Tab(staff)->fingeringWeights[5] = 18;
  for (int i = 0; i < 18; ++i) b.Note(staff, i * kQuarter, 45, kQuarter);
  b.Refresh();
  ComputeTablatureFingering(staff);
  const FingeringStats stats = LastFingeringStats();
  // The count may pass the budget by one node, and no more.
  EXPECT_LE(stats.maxWindowNodes, kFingeringNodeBudget + 1);
  for (int i = 0; i < 18; ++i) EXPECT_EQ(String(staff, i), 0) << i;  // ties go to the lowest string
}

}  // namespace
