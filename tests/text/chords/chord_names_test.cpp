#include "text/chords/chord_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "score/time/key_signatures.h"
#include "score/score_handles.h"
#include "score/staff_symbols.h"
#include "support/score_builder.h"
#include "text/chords/chord_grid.h"
#include "text/staff_texts/staff_texts.h"
#include "text/text_init.h"
#include "text/chords/chord_symbols.h"
#include "text/text_style_prefs.h"

namespace {

class ChordNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = TextStylePrefs().letterNoteNames;
    SetLetterNoteNames(true);
  }
  void TearDown() override { SetLetterNoteNames(saved_ != 0); }
  int16_t saved_ = 0;
};

KeyRecord KeyWithTonic(int32_t pitchClass, int32_t mode = 1) {
  for (int32_t i = 0; i < kKeySignatureCount; ++i) {
    KeyRecord k{};
    MakeKeySignature(i, mode, &k);
    if (GetPitchClass(&k) == pitchClass) return k;
  }
  return KeyRecord{};
}

std::vector<ChordNote> Notes(const std::vector<int>& pitches) {
  std::vector<ChordNote> notes;
  for (int p : pitches) notes.push_back({static_cast<int16_t>(p), 0, 0});
  notes.push_back({-1, 0, 0});
  return notes;
}

std::string Recognize(const std::vector<int>& pitches, int32_t toneCount, bool chromatic, const KeyRecord* key) {
  char name[kChordNameSize];
  std::vector<ChordNote> notes = Notes(pitches);
  EXPECT_EQ(0, RecognizeChordFromNotes(key, 0, toneCount, notes.data(), name, nullptr, chromatic, false));
  return name;
}

struct RecognitionCase {
  const char* what;
  std::vector<int> pitches;
  int32_t toneCount;
  const char* name;
};
const RecognitionCase kChromatic[] = {
    {"root position", {60, 64, 67}, 3, "C"},
    {"first inversion", {64, 67, 72}, 3, "C"},
    {"second inversion", {55, 60, 64}, 3, "C"},
    {"minor", {57, 60, 64}, 3, "Am"},
    {"as many minor as major thirds: major", {60, 63, 64, 67}, 3, "C"},
    {"more minor thirds: minor", {60, 63, 75, 64, 67}, 3, "Cm"},
    {"minor, inverted", {60, 64, 69}, 3, "Am"},
    {"seventh", {60, 64, 67, 70}, 4, "C7"},
    {"seventh with a missing fifth", {60, 64, 70}, 4, "C7"},
    {"seventh, third inversion", {58, 60, 64, 67}, 4, "C7"},
    {"major seventh", {60, 64, 67, 71}, 4, "CM7"},
    {"minor seventh", {62, 65, 69, 72}, 4, "Dm7"},
    {"a major sixth is the minor seventh chord of its sixth", {60, 64, 67, 69}, 4, "Am7"},
    {"added bass below a triad", {50, 60, 64, 67}, 3, "C"},
    {"added bass as a ninth", {50, 60, 64, 67}, 5, "Cadd9"},
    {"ninth", {48, 52, 55, 58, 62}, 5, "C9"},
    {"thirteenth", {48, 52, 55, 58, 62, 69}, 5, "C13"},
    {"thirteenth, spread and inverted", {52, 58, 60, 69, 74, 79}, 5, "C13"},
    {"thirteenth without its ninth", {48, 52, 55, 58, 69}, 5, "C13"},
    {"minor thirteenth", {50, 53, 57, 60, 64, 71}, 5, "Dm13"},
    {"a thirteenth outweighs the minor seventh chord on its thirteenth", {57, 61, 64, 67, 66}, 5, "A13"},
    {"minor six-nine: a sixth without a seventh is no thirteenth", {60, 63, 67, 69, 74}, 5, "Cm6/9"},
    {"thirteenths ignored in sevenths", {48, 52, 55, 58, 62, 69}, 4, "C7"},
    {"doubled notes", {48, 60, 64, 67, 72, 76}, 3, "C"},
    {"sevenths ignored in triads", {60, 64, 67, 70}, 3, "C"},
    {"a lone note", {62}, 3, "D"},
};

TEST_F(ChordNamesTest, ChromaticRecognitionNamesChordsFromNotes) {
  KeyRecord c = KeyWithTonic(0);
  for (const RecognitionCase& r : kChromatic) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.name, Recognize(r.pitches, r.toneCount, true, &c));
  }
  EXPECT_EQ("??", Recognize({}, 3, true, &c));
}

TEST_F(ChordNamesTest, ScaleRecognitionListsEqualCandidates) {
  KeyRecord c = KeyWithTonic(0);
  EXPECT_EQ("C", Recognize({60, 64, 67}, 3, false, &c));
  EXPECT_EQ("C(Am)", Recognize({60, 64}, 3, false, &c));
  EXPECT_EQ("Dm", Recognize({62, 65, 69}, 3, false, &c));
  EXPECT_EQ("G7", Recognize({67, 71, 74, 77}, 4, false, &c));
  // A lone note fits three triads equally: the first is named, two follow.
  EXPECT_EQ("C(F,Am)", Recognize({60}, 3, false, &c));
  // Without notes every triad scores alike: three are listed, then "...".
  EXPECT_EQ("C(Dm,Em,F...)", Recognize({}, 3, false, &c));
  // A thirteenth chord of the scale (the eleventh left out) comes after the
  // ninths: it wins only when its tones are there.
  EXPECT_EQ("Dm13", Recognize({50, 53, 57, 60, 64, 71}, 5, false, &c));
  EXPECT_EQ("CM13", Recognize({48, 52, 55, 59, 62, 69}, 5, false, &c));
  EXPECT_EQ("CM7/9", Recognize({48, 52, 55, 59, 62}, 5, false, &c));
  // In G major the F sharp belongs to D.
  KeyRecord g = KeyWithTonic(7);
  EXPECT_EQ("D", Recognize({62, 66, 69}, 3, false, &g));
}

TEST_F(ChordNamesTest, RecognisedTonesLieAroundTheNotes) {
  KeyRecord c = KeyWithTonic(0);
  std::vector<ChordNote> notes = Notes({76, 79, 84});  // C major, high
  int16_t tones[kChordTonePlaces];
  char name[kChordNameSize];
  RecognizeChordFromNotes(&c, 0, 3, notes.data(), name, tones, true, false);
  EXPECT_EQ((std::vector<int16_t>{72, 76, 79, -1, -1, -1}), std::vector<int16_t>(tones, tones + kChordTonePlaces));
  // A thirteenth chord's ninth is there even when it was not played.
  std::vector<ChordNote> shell = Notes({48, 52, 55, 58, 69});
  RecognizeChordFromNotes(&c, 0, 5, shell.data(), name, tones, true, false);
  EXPECT_EQ((std::vector<int16_t>{48, 52, 55, 58, 62, 69}), std::vector<int16_t>(tones, tones + kChordTonePlaces));
  EXPECT_EQ(-1, RecognizeChordFromNotes(&c, 0, 6, notes.data(), name, tones, true, false));
  EXPECT_EQ(-1, RecognizeChordFromNotes(&c, 0, 2, notes.data(), name, tones, true, false));
}

// The accompaniment's form: pitches in a key, 3 to 5 tones asked, tones out.
TEST_F(ChordNamesTest, PitchesNamedWithTheirExtensionsInAKey) {
  KeyRecord g = KeyWithTonic(7);
  const struct {
    std::vector<int16_t> pitches;
    int32_t toneCount;
    const char* name;
    std::vector<int16_t> tones;
  } cases[] = {
      {{50, 54, 57, 60}, 4, "D7", {50, 54, 57, 60, -1}},
      {{50, 54, 57, 60}, 3, "D(F#dim)", {50, 54, 57, -1, -1}},  // a tie of two triads names both
      // A count beyond 5 asks for ninths at most; the tones lie around the notes' octave.
      {{43, 59, 62, 66}, 9, "GM7", {55, 59, 62, 66, -1}},
      {{}, 4, "", {-1, -1, -1, -1, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char name[kChordNameSize];
    int16_t tones[5];
    FormatChordNameWithExtensions(&g, c.toneCount, c.pitches.data(), static_cast<int32_t>(c.pitches.size()), name, tones);
    EXPECT_STREQ(c.name, name);
    EXPECT_EQ(c.tones, std::vector<int16_t>(tones, tones + 5));
  }
}

TEST_F(ChordNamesTest, SymbolOptionsAndTableEntries) {
  char text[64] = "C7[O3 I1 A=20]";
  int16_t octave = 4, bass = 0, arpeggio = 5;
  ReadChordSymbolOptions(text, &octave, &bass, &arpeggio);
  EXPECT_STREQ("C7", text);
  EXPECT_EQ(3, octave);
  EXPECT_EQ(1, bass);
  EXPECT_EQ(-20, arpeggio);

  ScoreBuilder builder;
  StaffHandle staff = builder.AddStaff();
  (*staff)->chordBand.defaultArpeggio = 7;
  KeyRecord c = KeyWithTonic(0);
  ChordTableEntry e;
  MakeChordTableEntry(staff, " G7[o3 a-20] ", &c, 960, 2, 1, &e);
  EXPECT_EQ(3, e.chord.octave);
  EXPECT_EQ(-20, e.arpeggio);
  EXPECT_EQ((std::vector<int16_t>{43, 47, 50, 53, -1, -1}), std::vector<int16_t>(e.tones, e.tones + 6));
  MakeChordTableEntry(staff, "Am=", &c, 0, 0, 0, &e);
  EXPECT_EQ(7, e.arpeggio);
  EXPECT_EQ(kThirdMinor, e.chord.third);
  MakeChordTableEntry(staff, "??", &c, 0, 0, 0, &e);
  EXPECT_EQ(-1, e.chord.root);
  EXPECT_EQ(-1, e.tones[0]);
}

TEST_F(ChordNamesTest, ChordStaffPlaysTheTableArpeggiated) {
  ScoreBuilder builder;
  builder.Measures(2);
  StaffHandle staff = builder.AddStaff();
  (*staff)->chordBand.makeChordStaff = 1;
  KeyRecord c = KeyWithTonic(0);
  ChordTableEntry e;
  MakeChordTableEntry(staff, "C[A10]", &c, 0, 0, 0, &e);
  ASSERT_TRUE(AppendChordTableEntry(staff, &e));
  MakeChordTableEntry(staff, "G[A-10]", &c, 161280, 1, 0, &e);
  ASSERT_TRUE(AppendChordTableEntry(staff, &e));
  ChordTableEntry found;
  // The window bounds the search from above only when it is not negative;
  // an entry at the tick itself or at tick + window counts.
  const struct {
    int32_t tick, window, result, foundTick;
  } searches[] = {
      {0, 0, 1, 0},          {1, -1, 1, 161280},   {100, 1000, 0, 0},
      {100, 161180, 1, 161280}, {100, 161179, 0, 0}, {161281, -1, 0, 0},
  };
  for (const auto& q : searches) {
    found.tick = -7;
    EXPECT_EQ(q.result, FindChordEntryAtTick(staff, q.tick, q.window, &found)) << q.tick << " " << q.window;
    if (q.result) {
      EXPECT_EQ(q.foundTick, found.tick) << q.tick << " " << q.window;
    }
    EXPECT_EQ(q.result != 0, FindChordNameAtOrAfter(staff, q.tick, q.window, &found));
  }
  ASSERT_EQ(1, FindChordEntryAt(staff, 1, 0, &found));
  EXPECT_EQ(4, found.chord.root);

  StaffHandle chords = CreateChordStaff(staff, false);
  ASSERT_NE(nullptr, chords);
  EXPECT_EQ(5u, (*chords)->generatedTag);
  EXPECT_EQ(0, (*chords)->visible);
  std::vector<std::pair<int, int>> played;  // pitch, play offset
  for (int32_t i = 0; i < (*chords)->symbolCount; ++i) {
    const StaffSymbol& s = (*(*chords)->symbols)[i];
    if (s.pitch >= 0) played.push_back({s.pitch, s.playOffset});
  }
  std::sort(played.begin(), played.end());
  // C upwards from 0 by 10; G downwards, its top tone first.
  EXPECT_EQ((std::vector<std::pair<int, int>>{{48, 0}, {52, 10}, {55, 20}, {55, 20}, {59, 10}, {62, 0}}), played);
  FreeStaffChordTable(staff);
  EXPECT_EQ(nullptr, CreateChordStaff(staff, false));
}

// A staff whose chord band holds two slots per measure (one per half).
class ChordBandTest : public ChordNamesTest {
 protected:
  static constexpr int32_t kHalf = 80640;
  StaffHandle BandStaff(int32_t measures) {
    builder_->Measures(measures);
    StaffHandle staff = builder_->AddStaff();
    (*staff)->textBands.chordBandOn = 1;
    TextBand& band = (*staff)->textBands.chordBand;
    band.syllableMode = 1;
    band.divisionCount = 2;
    band.lineHeight = 12;
    return staff;
  }
  std::string Band(StaffHandle staff, int32_t measure) {
    char text[kBandTextBufferSize];
    GetStaffTextAt(staff, measure, 0, 2, text, nullptr);
    return text;
  }
  // The score model frees the staves' text lists through the text layer.
  ScopedScoreLyrics lyrics_{TextLayerLyricsProcs()};
  std::unique_ptr<ScoreBuilder> builder_ = std::make_unique<ScoreBuilder>();
};

TEST_F(ChordBandTest, ComputedNamesFillOneSyllablePerSlot) {
  struct Case {
    const char* what;
    bool perMeasure;
    const char* measure0;
    const char* measure2;
  };
  // Measure 0: C E G, then E G B; measure 1: A C E held into measure 2; measure 3 silent.
  const Case kCases[] = {
      {"a chord per slot", false, "C Em ", "Am  "},  // the second half of measure 2 hears no note
      {"one chord per measure, its notes together", true, "Em Em ", "Am Am "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    builder_ = std::make_unique<ScoreBuilder>();
    StaffHandle staff = BandStaff(4);
    builder_->Chord(staff, 0, {60, 64, 67}, kHalf).Chord(staff, kHalf, {64, 67, 71}, kHalf);
    builder_->Chord(staff, 2 * kHalf, {57, 60, 64}, 3 * kHalf).Refresh();
    ChordBandSettings& band = (*staff)->chordBand;
    band.autoChordNames = 1;
    band.chromaticRecognition = 1;
    band.chordToneCount = 3;
    band.chordPerMeasure = c.perMeasure ? 1 : 0;
    ComputeStaffChordNames(builder_->score(), staff);
    EXPECT_EQ(c.measure0, Band(staff, 0));
    EXPECT_EQ("Am Am ", Band(staff, 1));
    EXPECT_EQ(c.measure2, Band(staff, 2));
    EXPECT_EQ("  ", Band(staff, 3));
    EXPECT_EQ(1, (*staff)->chordNamesComputed);

    // Stale names are recomputed, not appended to; the table follows them.
    MarkStaffChanged(staff);
    ChordTableEntry e;
    ASSERT_EQ(1, GetChordTableEntry(staff, 2, &e));
    EXPECT_EQ(c.measure0, Band(staff, 0));
    EXPECT_EQ(2 * kHalf, e.tick);
    EXPECT_EQ(57, e.tones[0]);
    EXPECT_EQ(8, RecordCount((*staff)->chordBand.chordTable));
    (*staff)->textBands.chordBandOn = 0;
    MarkStaffChanged(staff);
    ComputeStaffChordNames(builder_->score(), staff);  // band off: left alone
    EXPECT_EQ(0, (*staff)->chordNamesComputed);
  }
}

// Before playback the ordinary staves' bands are named and their tables
// built; a staff made for playback is left alone.
TEST_F(ChordBandTest, RefreshingBeforePlaybackNamesTheOrdinaryStaves) {
  StaffHandle staff = BandStaff(1);
  StaffHandle generated = builder_->AddStaff();
  for (StaffHandle s : {staff, generated}) {
    (*s)->textBands.chordBandOn = 1;
    (*s)->textBands.chordBand = (*staff)->textBands.chordBand;
    (*s)->chordBand.autoChordNames = 1;
    (*s)->chordBand.chromaticRecognition = 1;
    (*s)->chordBand.chordToneCount = 3;
    builder_->Chord(s, 0, {60, 64, 67}, 2 * kHalf);
  }
  (*generated)->generatedTag = 2;
  builder_->Refresh();
  RefreshChordBands(builder_->score(), false);
  EXPECT_EQ(1, (*staff)->chordNamesComputed);
  EXPECT_EQ(0u, Band(staff, 0).rfind("C ", 0)) << Band(staff, 0);
  ChordTableEntry e;
  EXPECT_EQ(1, GetChordTableEntry(staff, 0, &e));
  EXPECT_EQ(0, (*generated)->chordNamesComputed);
}

TEST_F(ChordBandTest, TypedBandBecomesTheChordTable) {
  StaffHandle staff = BandStaff(2);
  builder_->Refresh();
  (*staff)->chordBand.defaultArpeggio = 5;
  SetStaffTextAt(staff, 0, 0, 2, "C G7[A=10] ", nullptr);
  SetStaffTextAt(staff, 1, 0, 2, "F\\A ??", nullptr);
  struct Expected {
    int32_t tick;
    int16_t measure, index;
    int8_t root;
    int16_t firstTone, arpeggio;
  };
  const Expected kEntries[] = {
      {0, 0, 0, 0, 48, 5},
      {kHalf, 0, 1, 4, 55, -10},
      {2 * kHalf, 1, 0, 3, 57, 5},  // F over its third
      {3 * kHalf, 1, 1, -1, -1, 0},
  };
  ChordTableEntry e;
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(1, GetChordTableEntry(staff, i, &e));
    EXPECT_EQ(kEntries[i].tick, e.tick);
    EXPECT_EQ(kEntries[i].measure, e.measure);
    EXPECT_EQ(kEntries[i].index, e.indexInMeasure);
    EXPECT_EQ(kEntries[i].root, e.chord.root);
    EXPECT_EQ(kEntries[i].firstTone, e.tones[0]);
    EXPECT_EQ(kEntries[i].arpeggio, e.arpeggio);
  }
  EXPECT_EQ(0, GetChordTableEntry(staff, 4, &e));
  EXPECT_EQ(0, GetChordTableEntry(staff, -1, &e));
  ASSERT_EQ(1, FindChordEntryAt(staff, 1, 0, &e));
  EXPECT_STREQ("F/A", e.chord.text);
}

TEST_F(ChordBandTest, TypedNamesFollowTheScoresTransposition) {
  StaffHandle staff = BandStaff(3);
  builder_->Note(staff, 0, 60, kHalf).Note(staff, 2 * kHalf, 62, kHalf).Note(staff, 4 * kHalf, 64, kHalf).Refresh();
  ScoreHandle score = builder_->score();
  (*staff)->chordBand.typedChordNames = 1;
  SetStaffTextAt(staff, 0, 0, 2, "C G7 ", nullptr);
  SetStaffTextAt(staff, 1, 0, 2, "Am-F/A", nullptr);
  SetStaffTextAt(staff, 2, 0, 2, "Dm ", nullptr);
  ResizeChordGrid(score, 3);
  ChordGridBar* bar = GetChordGridBar(score, 1);
  bar->chordCount = 1;
  ParseChordSymbol("Am", nullptr, 0, &bar->chords[0]);
  // Measure 1 selected: its names, its grid bar and its notes move.
  (*score)->selStart = 2 * kHalf;
  (*score)->selEnd = 4 * kHalf;
  (*score)->selFirstStaff = 0;
  (*score)->selLastStaff = 0;
  (*score)->hasSelection = 1;
  ShiftSelectedNotes(score, 2, 0);
  EXPECT_EQ("C G7 ", Band(staff, 0));
  EXPECT_EQ("Bm G/B ", Band(staff, 1));
  EXPECT_EQ("Dm ", Band(staff, 2));
  std::vector<int> pitches;
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i)
    if ((*(*staff)->symbols)[i].pitch >= 0) pitches.push_back((*(*staff)->symbols)[i].pitch);
  EXPECT_EQ((std::vector<int>{60, 64, 64}), pitches);
  char grid[kChordNameSize];
  FormatChordName(&GetChordGridBar(score, 1)->chords[0], 0, nullptr, grid);
  EXPECT_STREQ("Bm", grid);
  ChordTableEntry e;
  ASSERT_EQ(1, FindChordEntryAt(staff, 1, 1, &e));
  EXPECT_EQ(59, e.tones[0]);  // the table moved with its text

  // Names computed from the notes are not typed names: they stay.
  TransposeStaffChordNames(staff, 0, 6 * kHalf, -2, nullptr);
  EXPECT_EQ("Bb F7 ", Band(staff, 0));
  (*staff)->chordBand.autoChordNames = 1;
  (*staff)->chordNamesComputed = 1;
  TransposeStaffChordNames(staff, 0, 6 * kHalf, 5, nullptr);
  EXPECT_EQ("Bb F7 ", Band(staff, 0));
}

// A key transposition of the score moves the typed chord names and the
// chord grid with the keys, upwards for direction 1.
TEST_F(ChordBandTest, KeyTranspositionMovesTypedNamesAndTheGrid) {
  StaffHandle staff = BandStaff(2);
  builder_->Note(staff, 0, 60, kHalf).Note(staff, 2 * kHalf, 65, kHalf).Refresh();
  ScoreHandle score = builder_->score();
  (*staff)->chordBand.typedChordNames = 1;
  SetStaffTextAt(staff, 0, 0, 2, "C G7 ", nullptr);
  SetStaffTextAt(staff, 1, 0, 2, "F ", nullptr);
  ResizeChordGrid(score, 2);
  ParseChordSymbol("Am", nullptr, 0, &GetChordGridBar(score, 1)->chords[0]);
  const KeyRecord c = KeyWithTonic(0), d = KeyWithTonic(2);
  TransposeScoreKeys(score, &c, &d, 1, 0, 0);
  EXPECT_EQ("D A7 ", Band(staff, 0));
  EXPECT_EQ("G ", Band(staff, 1));
  char grid[kChordNameSize];
  FormatChordName(&GetChordGridBar(score, 1)->chords[0], 0, nullptr, grid);
  EXPECT_STREQ("Bm", grid);
  // Downwards from D to C the names come back; from C to B flat they go down.
  TransposeScoreKeys(score, &d, &c, 2, 0, 0);
  EXPECT_EQ("C G7 ", Band(staff, 0));
  const KeyRecord bFlat = KeyWithTonic(10);
  TransposeScoreKeys(score, &c, &bFlat, 2, 0, 0);
  EXPECT_EQ("Bb F7 ", Band(staff, 0));
}

// Before playback every ordinary staff's band becomes its chord table, and
// a band that asks for it is played by a hidden generated chord staff.
TEST_F(ChordBandTest, BandsAreRefreshedIntoGeneratedChordStaves) {
  StaffHandle staff = BandStaff(1);
  builder_->Refresh();
  ScoreHandle score = builder_->score();
  SetStaffTextAt(staff, 0, 0, 2, "C G7 ", nullptr);
  (*staff)->chordBand.makeChordStaff = 1;
  const int32_t before = (*score)->staffCount;
  RefreshChordBands(score, false);
  ASSERT_EQ(before + 1, (*score)->staffCount);
  StaffHandle chords = (*score)->staves[before];
  EXPECT_EQ(5u, (*chords)->generatedTag);
  EXPECT_EQ(0, (*chords)->visible);
  std::vector<int> atStart;
  for (int32_t i = 0; i < (*chords)->symbolCount; ++i)
    if ((*(*chords)->symbols)[i].pitch >= 0 && GetSymbolTime(chords, i) == 0)
      atStart.push_back((*(*chords)->symbols)[i].pitch);
  std::sort(atStart.begin(), atStart.end());
  EXPECT_EQ((std::vector<int>{48, 52, 55}), atStart);
  // A band without a chord staff of its own gets none.
  (*staff)->chordBand.makeChordStaff = 0;
  RefreshChordBands(score, false);
  EXPECT_EQ(before + 1, (*score)->staffCount);
}

}  // namespace
