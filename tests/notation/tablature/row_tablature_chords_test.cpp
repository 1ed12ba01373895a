/*
 * Checks how the button rows of a tablature turn notes into chord names and chord names back into
 * notes. Note name lists are parsed to pitches, each button is scored against the notes sounding
 * at a tick, and the best one gives the name: single basses on the downbeat, chord buttons
 * elsewhere. Later tests take the same path through a staff's chord band, its chord table and the
 * chord staff made from it. The last test covers fretted tablatures, which name a fingering from a
 * diagram dictionary instead. Expected names depend on the letter name setting, which the fixture
 * switches on and puts back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engraving/engraving_test_support.h"
#include "notation/notation_init.h"
#include "notation/tablature/row_tablature_chords.h"
#include "notation/tablature/tablature_record.h"
#include "score/score_handles.h"
#include "score/staff_symbols.h"
#include "support/score_builder.h"
#include "text/chords/chord_diagrams.h"
#include "text/chords/chord_names.h"
#include "text/chords/chord_symbols.h"
#include "text/staff_texts/staff_texts.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"

namespace {

// A 3/4 measure is 3 * 40320 = 120960 ticks, so 3 * kQuarter is the downbeat of the second
// measure.
constexpr int32_t kQuarter = 40320;

// Reads a pitch list up to its first negative entry. The limit of seven covers six pitches and the
// -1 that ends them.
std::vector<int> Pitches(const int16_t* p) {
  std::vector<int> out;
  for (int i = 0; i < 7 && p[i] >= 0; ++i) out.push_back(p[i]);
  return out;
}

// Adds the entry with pitch -1 that marks the end, since the naming call gets a bare pointer and
// no count.
std::vector<ChordNote> Notes(const std::vector<int>& pitches) {
  std::vector<ChordNote> notes;
  for (int p : pitches) notes.push_back({static_cast<int16_t>(p), 0, 0});
  notes.push_back({-1, 0, 0});
  return notes;
}

class RowTablatureChords : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitNotationLayer();
    // The setting is shared by the whole program, so the old value is kept for TearDown.
    letters_ = TextStylePrefs().letterNoteNames;
    SetLetterNoteNames(true);
  }
  void TearDown() override {
    SetLetterNoteNames(letters_ != 0);
    EngravingTest::TearDown();
  }
  // A 3/4 staff of two measures with a button-row tablature: column 0 holds
  // the C bass (push) and the G bass (pull) over the C and G chord buttons,
  // column 1 the F bass and chord on both sides.
  StaffHandle MakeStaff(ScoreBuilder& b) {
    b.Measures(2).Signature(0, 3, 4);
    StaffHandle staff = b.AddStaff();
    b.Refresh();
    if (!CreateStaffTablature(staff, kButtonRowTablature)) return nullptr;
    RowTablatureBlock& row = TablatureOf((*staff)->tablature)->row;
    row.bassRows = 2;
    Set(row.bass[0][0], "C", "C3", "G", "G2");
    Set(row.bass[0][1], "Cmaj", "C E G", "Gmaj", "G B D");
    Set(row.bass[1][0], "F", "F2", "F", "F2");
    Set(row.bass[1][1], "Fmaj", "FA LA DO", "Fmaj", "F A C");
    return staff;
  }
  static void Set(RowBassButton& b, const char* pushName, const char* pushNotes, const char* pullName,
                  const char* pullNotes) {
    // The button fields are fixed arrays; snprintf cuts a long text to fit and still ends it with
    // a zero.
    std::snprintf(b.pushName, sizeof b.pushName, "%s", pushName);
    std::snprintf(b.pushNotes, sizeof b.pushNotes, "%s", pushNotes);
    std::snprintf(b.pullName, sizeof b.pullName, "%s", pullName);
    std::snprintf(b.pullNotes, sizeof b.pullNotes, "%s", pullNotes);
  }
  int16_t letters_ = 0;
};

TEST_F(RowTablatureChords, NoteNameListsInEitherLanguage) {
  struct Case {
    const char* text;
    std::vector<int> pitches;
  };
  // A name without an octave digit falls in the octave from 60, so C is 60 and B would be 71. With
  // a digit, C3 is 48, G2 is 43 and F#3 is 54.
  const Case kCases[] = {
      {"C E G", {60, 64, 67}},
      {"c3, g2", {48, 43}},
      {"DO MI SOL", {60, 64, 67}},  // syllables read as such while letters are set
      {"Fa La Do", {65, 69, 60}},
      {"C# F#3", {61, 54}},
      {"C D E F G A B C", {60, 62, 64, 65, 67, 69}},  // six at most
      {"", {}},
      {"?? !!", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    int16_t p[7];
    EXPECT_EQ(static_cast<int32_t>(c.pitches.size()), ParseNoteNameList(c.text, p));
    EXPECT_EQ(c.pitches, Pitches(p));
    EXPECT_EQ(1, TextStylePrefs().letterNoteNames) << "the setting is put back";
  }
}

TEST_F(RowTablatureChords, ButtonsNamedFromTheNotesAndTheBeat) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  ASSERT_NE(nullptr, staff);
  struct Case {
    const char* what;
    int32_t tick;
    std::vector<int> pitches;
    bool pull, push;
    const char* name;
  };
  // The case without the pull side has G B D against the push chords C E G and F A C: only the
  // first shares a note, G, so Cmaj wins. In the last case 48 is the lowest note and counts as the
  // first although it is listed last, which puts the C bass ahead of the G bass.
  const Case kCases[] = {
      {"C major on the downbeat: the C bass", 0, {60, 64, 67}, true, true, "C"},
      {"C major off the beat: the C chord button", kQuarter, {60, 64, 67}, true, true, "Cmaj"},
      {"G major on the downbeat: the G bass", 3 * kQuarter, {55, 59, 62}, true, true, "G"},
      {"G major off the beat", 4 * kQuarter, {67, 71, 74}, true, true, "Gmaj"},
      {"G major off the beat, the pull side left out: the nearest push button", kQuarter, {55, 59, 62}, false, true,
       "Cmaj"},
      {"on the downbeat no push bass fits G major", 0, {55, 59, 62}, false, true, ""},
      {"F major off the beat, its button written in syllables", kQuarter, {53, 57, 60}, true, true, "Fmaj"},
      {"nothing matches", 0, {61, 66}, true, true, ""},
      {"no notes", 0, {}, true, true, ""},
      {"the notes in any order: the lowest counts first", 0, {67, 64, 48}, true, true, "C"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // The old text shows that a call which finds nothing still writes an empty name.
    char name[kChordNameSize] = "stale";
    const std::vector<ChordNote> notes = Notes(c.pitches);
    NameRowTablatureChord(b.score(), staff, c.tick, notes.data(), c.pull, c.push, name);
    EXPECT_STREQ(c.name, name);
  }
  // A staff without button rows names nothing.
  StaffHandle plain = b.AddStaff();
  char name[kChordNameSize] = "stale";
  const std::vector<ChordNote> notes = Notes({60, 64, 67});
  NameRowTablatureChord(b.score(), plain, 0, notes.data(), true, true, name);
  EXPECT_STREQ("", name);
}

TEST_F(RowTablatureChords, ScoresFavourTheFirstNoteAndEveryMatch) {
  const int16_t cMajor[] = {60, 64, 67, -1};
  // A match on the first note counts 110, one on a later note 100, and a miss takes off 1. Octaves
  // do not matter here: C3 is 48 and still matches 60.
  EXPECT_EQ(110 - 1 - 1 + 1005, ScoreRowChordButton(cMajor, "C3", true));
  EXPECT_EQ(0, ScoreRowChordButton(cMajor, "C E G", true)) << "strong beats take single notes only";
  EXPECT_EQ(0, ScoreRowChordButton(cMajor, "C3", false)) << "other beats take chords only";
  // All three notes match, and only this total includes the further 2000.
  EXPECT_EQ(110 + 100 + 100 + 1005 + 2000, ScoreRowChordButton(cMajor, "C E G", false));
  // C and E miss and G matches as a later note, so the total is 1103, without the 110 for a first
  // note.
  EXPECT_EQ(-1 - 1 + 100 + 1005, ScoreRowChordButton(cMajor, "G B D", false));
}

TEST_F(RowTablatureChords, ButtonNotesByName) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  ASSERT_NE(nullptr, staff);
  struct Case {
    const char* name;
    std::vector<int> pitches;
  };
  // Pitches come in the order the button lists them, so Gmaj ends with D at 62, below its G at 67.
  // An unknown or empty name gives a count of 0 and an empty list.
  const Case kCases[] = {
      {"Cmaj", {60, 64, 67}}, {"Gmaj", {67, 71, 62}}, {"G", {43}}, {"Fmaj", {65, 69, 60}}, {"Dm", {}}, {"", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int16_t p[7];
    EXPECT_EQ(static_cast<int32_t>(c.pitches.size()), FindRowTablatureChord(staff, c.name, p));
    EXPECT_EQ(c.pitches, Pitches(p));
  }
}

// The chord band of a button-row staff names its chords through the rows and
// reads its symbols back as the buttons' notes.
TEST_F(RowTablatureChords, TheChordBandGoesThroughTheRows) {
  ScopedScoreLyrics lyrics{TextLayerLyricsProcs()};
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  ASSERT_NE(nullptr, staff);
  (*staff)->textBands.chordBandOn = 1;
  TextBand& band = (*staff)->textBands.chordBand;
  band.syllableMode = 1;
  // With one division to a measure, the text at division 0 stands for the whole measure.
  band.divisionCount = 1;
  band.lineHeight = 12;
  // Both chords begin on a downbeat, so the single basses name them: C from the push side and G
  // from the pull side.
  b.Chord(staff, 0, {48, 52, 55}, 3 * kQuarter).Chord(staff, 3 * kQuarter, {43, 47, 50}, 3 * kQuarter).Refresh();
  (*staff)->chordBand.autoChordNames = 1;
  ComputeStaffChordNames(b.score(), staff);
  char text[kBandTextBufferSize];
  GetStaffTextAt(staff, 0, 0, 2, text, nullptr);
  EXPECT_STREQ("C ", text);
  GetStaffTextAt(staff, 1, 0, 2, text, nullptr);
  EXPECT_STREQ("G ", text);

  (*staff)->chordBand.autoChordNames = 0;
  // Automatic names are off from here on, so the names written by hand are the ones the table is
  // built from.
  SetStaffTextAt(staff, 0, 0, 2, "Fmaj ", nullptr);
  SetStaffTextAt(staff, 1, 0, 2, "Dm ", nullptr);
  BuildStaffChordTable(staff);
  ChordTableEntry e;
  ASSERT_EQ(1, GetChordTableEntry(staff, 0, &e));
  EXPECT_STREQ("Fmaj", e.chord.text);
  // The table holds the tones in rising order, while the button lists them as 65, 69, 60.
  EXPECT_EQ((std::vector<int>{60, 65, 69}), Pitches(e.tones));
  ASSERT_EQ(1, GetChordTableEntry(staff, 1, &e));
  EXPECT_STREQ("Dm", e.chord.text) << "a name the rows do not know keeps its text";
  // The entry still exists for an unknown name, but its tone list ends at once.
  EXPECT_EQ(-1, e.tones[0]);
}

// The chord staff made from the chord band holds each chord to the next,
// or at most the button rows' chord length while their flag is set.
TEST_F(RowTablatureChords, AChordStaffsChordsLastAtMostTheRowsChordLength) {
  ScopedScoreLyrics lyrics{TextLayerLyricsProcs()};
  // Each measure lasts three quarters, so a limit of five quarters changes nothing. A limit of
  // zero or less, a cleared flag or another kind of tablature also leaves the full length.
  struct Case {
    uint32_t subType;
    uint8_t on;
    int32_t length, expected;
  } cases[] = {{kButtonRowTablature, 1, kQuarter, kQuarter},
               {kButtonRowTablature, 1, 5 * kQuarter, 3 * kQuarter},
               {kButtonRowTablature, 0, kQuarter, 3 * kQuarter},
               {kButtonRowTablature, 1, 0, 3 * kQuarter},
               {kButtonRowTablature, 1, -kQuarter, 3 * kQuarter},
               {kFrettedTablature, 1, kQuarter, 3 * kQuarter}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.subType << " " << int{c.on} << " " << c.length);
    ScoreBuilder b;
    StaffHandle staff = MakeStaff(b);
    ASSERT_NE(nullptr, staff);
    (*staff)->textBands.chordBandOn = 1;
    TextBand& band = (*staff)->textBands.chordBand;
    band.syllableMode = 1;
    band.divisionCount = 1;
    band.lineHeight = 12;
    b.Note(staff, 0, 60, 3 * kQuarter).Note(staff, 3 * kQuarter, 60, 3 * kQuarter).Refresh();
    SetStaffTextAt(staff, 0, 0, 2, "Fmaj ", nullptr);
    SetStaffTextAt(staff, 1, 0, 2, "Fmaj ", nullptr);
    BuildStaffChordTable(staff);
    TablatureRecord* tab = TablatureOf((*staff)->tablature);
    // The kind changes only after the chord table is built, so Fmaj has been read through the
    // button rows in the fretted case too.
    tab->subType = c.subType;
    tab->row.chordLengthOn = c.on;
    tab->row.chordLength = c.length;
    (*staff)->chordBand.makeChordStaff = 1;
    StaffHandle chords = CreateChordStaff(staff, false);
    ASSERT_NE(nullptr, chords);
    std::vector<int32_t> starts, lengths;
    for (int32_t i = 0; i < (*chords)->symbolCount; ++i) {
      const StaffSymbol& n = (*(*chords)->symbols)[i];
      // Only the first note of each chord counts: a symbol belongs to the chord before it when its
      // predecessor carries chordNext. Testing i > 0 first keeps the lookup inside the array.
      if (n.pitch < 0 || (i > 0 && ((*(*chords)->symbols)[i - 1].flags & chordNext))) continue;
      starts.push_back(GetSymbolTime(chords, i));
      lengths.push_back(static_cast<int32_t>(n.duration));
    }
    EXPECT_EQ((std::vector<int32_t>{0, 3 * kQuarter}), starts);
    EXPECT_EQ((std::vector<int32_t>{c.expected, c.expected}), lengths);
  }
}

// A fretted tablature that names its chords from diagrams takes the name of
// the dictionary entry its fingering matches, or "?".
TEST_F(RowTablatureChords, FrettedTablaturesNameFingeringsFromTheDictionary) {
  ScopedScoreLyrics lyrics{TextLayerLyricsProcs()};
  ScoreBuilder b;
  b.Measures(2).Signature(0, 3, 4);
  StaffHandle staff = b.AddStaff();
  (*staff)->textBands.chordBandOn = 1;
  TextBand& band = (*staff)->textBands.chordBand;
  band.syllableMode = 1;
  band.divisionCount = 1;
  band.lineHeight = 12;
  // E minor on open strings and frets 2 of the A and D strings; then a
  // shape that no entry has.
  b.Chord(staff, 0, {40, 47, 52}, 3 * kQuarter).Chord(staff, 3 * kQuarter, {41, 46}, 3 * kQuarter).Refresh();
  // Each pair is a fret and a string index counted from the highest string, so {0, 5} is the open
  // low E. The first three pairs go to the first chord, the last two to the second.
  const int16_t frets[][2] = {{0, 5}, {2, 4}, {2, 3}, {1, 5}, {1, 4}};
  for (int32_t i = 0; i < 5; ++i) {
    (*(*staff)->symbols)[i].fretting[0] = frets[i][0];
    (*(*staff)->symbols)[i].fretting[1] = frets[i][1];
  }
  ASSERT_NE(nullptr, CreateStaffTablature(staff, kFrettedTablature));
  ChordBandSettings& settings = (*staff)->chordBand;
  settings.autoChordNames = 1;
  settings.namesFromDiagrams = 1;
  settings.neck = kStandardGuitarNeck;
  const int32_t i = AddDiagramEntry(&settings.diagramDictionary);
  ASSERT_GE(i, 0);
  // The reference points into the handle's block, so it is used only for filling in the entry; the
  // check after naming goes through the handle again.
  DiagramEntry& em = (*settings.diagramDictionary)[i];
  std::snprintf(em.chord.text, sizeof em.chord.text, "Em");
  // Six characters without a closing zero, one per string from the lowest. The blanks at 1 and 2
  // are the A and D strings, which the barres below fill; they are indexes 4 and 3 in the notes'
  // bytes.
  std::memcpy(em.strings, "0  000", 6);
  em.barreCount = 2;
  em.barres[0] = {1, 1, 1};  // fret 2: one above the base fret
  em.barres[1] = {1, 2, 2};
  ComputeStaffChordNames(b.score(), staff);
  char text[kBandTextBufferSize];
  GetStaffTextAt(staff, 0, 0, 2, text, nullptr);
  EXPECT_STREQ("Em ", text);
  GetStaffTextAt(staff, 1, 0, 2, text, nullptr);
  EXPECT_STREQ("? ", text);
  // One chord matched and one did not. The match holds although the entry also has three open
  // upper strings that the chord leaves out.
  EXPECT_EQ(1, settings.diagramHits);
  EXPECT_EQ(1, settings.diagramMisses);
  EXPECT_EQ(1, (*settings.diagramDictionary)[i].used);
}

}  // namespace
