/*
 * Checks the chord grid, the row of bars that holds a few chord records per bar of a score. The
 * tests that need bars size the grid with ResizeChordGrid first, since GetChordGridBar returns
 * null past its end, and then read the records in place. Transposition is checked on whole bars,
 * on one record and on plain names. Building is checked by placing notes on staves, refreshing the
 * score and calling BuildChordGrid, which also depends on flags in the score's settings. A
 * process-wide preference for letter note names affects the expected strings, so the fixture sets
 * and restores it.
 */
#include "text/chords/chord_grid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/score_builder.h"
#include "text/chords/chord_symbols.h"
#include "text/text_style_prefs.h"

namespace {

// Length of one bar in ticks: bar 2 starts at 322560, and a bar with two chords changes at tick
// 80640.
constexpr int32_t kWhole = 161280;

// Expected names such as "C#7" hold only with letter note names switched on. The preference
// outlives a test, so the earlier value is put back whatever the test did.
class ChordGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = TextStylePrefs().letterNoteNames;
    SetLetterNoteNames(true);
  }
  void TearDown() override { SetLetterNoteNames(saved_ != 0); }
  int16_t saved_ = 0;
};

// Clears the record before parsing because it is an uninitialised local. The parse result is
// dropped, so callers must pass text that they know to be a chord.
ChordRecord Chord(const char* text) {
  ChordRecord r;
  ClearChordRecord(&r);
  ParseChordSymbol(text, nullptr, 0, &r);
  return r;
}

// Gives the name formatted from the record's fields, which can differ from r.text, the text kept
// with the chord.
std::string Name(const ChordRecord& r) {
  char out[kChordNameSize];
  FormatChordName(&r, 0, nullptr, out);
  return out;
}

TEST_F(ChordGridTest, TransposingByEveryIntervalAndBackGivesTheGridBack) {
  ScoreBuilder builder;
  constexpr int32_t kBars = 5;
  builder.Measures(kBars);
  ScoreHandle score = builder.score();
  ResizeChordGrid(score, kBars);
  // Twenty spellings fill five bars of four chords exactly. Each letter after a slash is a tone of
  // its chord, as G# is in E/G#, while the 9 in A6/9 is no bass.
  const char* const spellings[] = {"C",     "C#m7", "D9",     "Ebmaj7", "E/G#",   "Fdim7", "F#m7b5", "G7(b9)",
                                   "G#aug", "A6/9", "Bbsus4", "B7",     "C/E",    "Eb/G",  "Am/C",   "Dm7/F",
                                   "C13",   "Ebm13", "F#maj13", "A7add13"};
  int32_t k = 0;
  for (int32_t bar = 0; bar < kBars; ++bar) {
    ChordGridBar* b = GetChordGridBar(score, bar);
    b->chordCount = 4;
    for (int32_t i = 0; i < 4; ++i) b->chords[i] = Chord(spellings[k++]);
  }
  // Copies the bars by value, as transposing rewrites them in place. The handle is dereferenced
  // twice to reach the first bar.
  std::vector<ChordGridBar> original(*reinterpret_cast<ChordGridBar**>((*score)->chordGrid),
                     *reinterpret_cast<ChordGridBar**>((*score)->chordGrid) + kBars);
  // The grid is not reset between passes, so a small drift at one interval would also show up at
  // the later ones.
  for (int32_t n = -24; n <= 24; ++n) {
    SCOPED_TRACE(n);
    TransposeChordGridBars(score, 0, kBars - 1, n, nullptr);
    // The range -5 to 99 has to be clipped to the bars 0 to 4 that the first call moved; otherwise
    // the two shifts would not cancel.
    TransposeChordGridBars(score, -5, 99, -n, nullptr);
    for (int32_t bar = 0; bar < kBars; ++bar)
      for (int32_t i = 0; i < 4; ++i) {
        const ChordRecord& now = GetChordGridBar(score, bar)->chords[i];
        const ChordRecord& was = original[bar].chords[i];
        EXPECT_TRUE(SameChordRecord(&now, &was)) << was.text << " came back as " << now.text << " " << Name(now);
      }
  }
}

TEST_F(ChordGridTest, SameChordRecordComparesEveryField) {
  const ChordRecord c13 = Chord("C13");
  ChordRecord other = c13;
  EXPECT_TRUE(SameChordRecord(&c13, &other));
  other.thirteenth = kThirteenthNone;
  EXPECT_FALSE(SameChordRecord(&c13, &other)) << "the thirteenth";
  // Starting again from c13 keeps each comparison to a single differing field.
  other = c13;
  other.ninth = kNinthFlat;
  EXPECT_FALSE(SameChordRecord(&c13, &other)) << "the ninth";
  other = c13;
  other.bass = 1;
  EXPECT_FALSE(SameChordRecord(&c13, &other)) << "the bass";
}

TEST_F(ChordGridTest, TranspositionMovesRootOctaveAndBass) {
  ScoreBuilder builder;
  builder.Measures(1);
  // Looks for the key by its tonic, so that the test does not depend on the order of the key
  // signatures. The assertion after the loop catches a search that found nothing.
  KeyRecord c{};
  for (int32_t i = 0; i < kKeySignatureCount; ++i) {
    MakeKeySignature(i, 1, &c);
    if (GetPitchClass(&c) == 0) break;
  }
  ASSERT_EQ(0, GetPitchClass(&c));
  ChordRecord b = Chord("B7/D#");
  // B is pitch class 11, so one semitone up wraps to C and carries the octave from 4 to 5. In the
  // text just the bass is rewritten, D# to E; the root letter stays as typed.
  ASSERT_EQ(1, TransposeChordName(&c, &b, 1));
  EXPECT_EQ("C7", Name(b));
  EXPECT_EQ(5, b.octave);
  EXPECT_STREQ("B7/E", b.text);
  ChordRecord g = Chord("G/B");
  // G is 7, and 7 - 14 = -7 wraps to 5, which is F, one octave lower. The bass B goes 11 - 14 =
  // -3, which wraps to 9, A.
  TransposeChordName(&c, &g, -14);
  EXPECT_EQ("F", Name(g));
  EXPECT_EQ(3, g.octave);
  EXPECT_STREQ("G/A", g.text);
  ChordRecord up = Chord("C");
  TransposeChordName(&c, &up, 24);
  EXPECT_EQ(6, up.octave);  // two whole octaves
  // From C in octave 6, 6 * 12 - 37 = 35 = 2 * 12 + 11, hence B in octave 2. Division rounding
  // towards zero would go wrong on such downward steps.
  TransposeChordName(&c, &up, -37);
  EXPECT_EQ(2, up.octave);
  EXPECT_EQ("B", Name(up));
  ChordRecord none;
  SetEmptyChord(&none);
  // An empty chord has no root to move: the call returns 0 and leaves the placeholder text alone.
  EXPECT_EQ(0, TransposeChordName(&c, &none, 3));
  EXPECT_STREQ("...", none.text);
  ChordRecord number = Chord("C/9");
  TransposeChordName(&c, &number, 2);
  EXPECT_STREQ("C/9", number.text);  // not a bass note
}

TEST_F(ChordGridTest, ChordNamesTransposedAndSpelledInAKey) {
  KeyRecord c{};
  for (int32_t i = 0; i < kKeySignatureCount; ++i) {
    MakeKeySignature(i, 1, &c);
    if (GetPitchClass(&c) == 0) break;
  }
  ASSERT_EQ(0, GetPitchClass(&c));
  struct Case {
    const char* name;
    int32_t semitones;
    const char* expected;
  };
  const Case cases[] = {
      {"C", 2, "D"},   {"C7", 1, "C#7"}, {"G7", -2, "F7"}, {"D", 12, "D"},
      {"hello", 3, "hello"},  // no chord: kept as it stands
      {"", 3, ""},
  };
  for (const Case& k : cases) {
    char out[kChordNameSize];
    // Compares pointers, not text: the function returns the caller's own buffer, so it can be used
    // inside an expression.
    EXPECT_EQ(out, TransposeChordNameInKey(k.name, out, 0, &c, k.semitones));
    EXPECT_STREQ(k.expected, out) << k.name << " by " << k.semitones;
  }
  char out[kChordNameSize];
  char same[kChordNameSize];
  ChordRecord g = Chord("G7");
  // A shift of zero must spell the chord exactly as plain formatting in the same key does.
  FormatChordName(&g, 0, &c, same);
  EXPECT_STREQ(same, TransposeChordNameInKey("G7", out, 0, &c, 0));
}

TEST_F(ChordGridTest, BuiltFromTheNotesOfTakingPartStaves) {
  ScoreBuilder builder;
  builder.Measures(3);
  ScoreHandle score = builder.score();
  StaffHandle melody = builder.AddStaff();
  // This staff's chordGridFlag is not set, so its C#, F# and A# must not reach the grid. Were they
  // counted, bar 0 would no longer come out as C and F.
  StaffHandle ignored = builder.AddStaff();
  (*melody)->chordGridFlag = 1;
  // A C held over the whole bar; E G in the first half, F A in the second.
  builder.Note(melody, 0, 60, kWhole);
  StaffHandle upper = builder.AddStaff();
  (*upper)->chordGridFlag = 1;
  builder.Chord(upper, 0, {64, 67}, kWhole / 2);
  builder.Chord(upper, kWhole / 2, {65, 69}, kWhole / 2);
  builder.Chord(ignored, 0, {61, 66, 70}, kWhole);
  builder.Note(upper, 2 * kWhole, 62, kWhole);
  builder.Refresh();

  ResizeChordGrid(score, 3);
  // Two chords split the bar into halves: C with E G gives C, and the same held C with F A gives
  // F.
  GetChordGridBar(score, 0)->chordCount = 2;
  ChordGridBar* typed = GetChordGridBar(score, 2);
  typed->chords[0] = Chord("Bb");
  // The literal mark protects a typed chord: Bb survives the build although the upper staff plays
  // a D in that bar.
  typed->chords[0].literal = 1;
  (*score)->chordGridSettings.gridChromatic = 1;
  (*score)->chordGridSettings.accompanimentReady = 1;
  ASSERT_EQ(1, BuildChordGrid(score));
  // A build that changed the grid withdraws the ready mark of the accompaniment.
  EXPECT_EQ(0, (*score)->chordGridSettings.accompanimentReady);
  EXPECT_STREQ("C", GetChordGridBar(score, 0)->chords[0].text);
  EXPECT_STREQ("F", GetChordGridBar(score, 0)->chords[1].text);
  EXPECT_EQ("F", Name(GetChordGridBar(score, 0)->chords[1]));
  EXPECT_STREQ("...", GetChordGridBar(score, 1)->chords[0].text);
  EXPECT_EQ(-1, GetChordGridBar(score, 1)->chords[0].root);
  EXPECT_STREQ("Bb", GetChordGridBar(score, 2)->chords[0].text);
  EXPECT_EQ(2, LastTypedChordBar(score));

  // Built once until the content changes; an unchanged rebuild reports none.
  EXPECT_EQ(0, BuildChordGrid(score));
  (*score)->chordGridSettings.gridComputed = 0;
  (*score)->chordGridSettings.accompanimentReady = 1;
  // With gridComputed cleared the names are worked out again, but they come out equal, so the
  // ready mark set just before stays.
  EXPECT_EQ(0, BuildChordGrid(score));
  EXPECT_EQ(1, (*score)->chordGridSettings.accompanimentReady);
}

TEST_F(ChordGridTest, BarsAreResizedAndRemoved) {
  ScoreBuilder builder;
  ScoreHandle score = builder.score();
  ResizeChordGrid(score, 5);
  ASSERT_EQ(5, (*score)->chordGridCount);
  for (int32_t bar = 0; bar < 5; ++bar) {
    EXPECT_EQ(1, GetChordGridBar(score, bar)->chordCount);
    // Each bar is labelled with its old index, so the checks after a removal show which bars
    // survived.
    std::snprintf(GetChordGridBar(score, bar)->chords[0].text, 32, "%d", bar);
  }
  EXPECT_EQ(nullptr, GetChordGridBar(score, 5));
  // The arguments are a first bar and a count: bars 1 and 2 go, and the old bars 3 and 4 move
  // down.
  RemoveChordGridBars(score, 1, 2);
  ASSERT_EQ(3, (*score)->chordGridCount);
  EXPECT_STREQ("0", GetChordGridBar(score, 0)->chords[0].text);
  EXPECT_STREQ("3", GetChordGridBar(score, 1)->chords[0].text);
  EXPECT_STREQ("4", GetChordGridBar(score, 2)->chords[0].text);
  // A count reaching past the end is cut short, so just the last bar goes. A start beyond the end
  // or below zero, as in the next two calls, removes nothing.
  RemoveChordGridBars(score, 2, 10);
  EXPECT_EQ(2, (*score)->chordGridCount);
  RemoveChordGridBars(score, 5, 1);
  RemoveChordGridBars(score, -1, 1);
  EXPECT_EQ(2, (*score)->chordGridCount);
  InitChordGridBar(score, 1);
  EXPECT_STREQ("...", GetChordGridBar(score, 1)->chords[0].text);
  EXPECT_EQ(0, LastTypedChordBar(score));
  FreeChordGrid(score);
  EXPECT_EQ(0, (*score)->chordGridCount);
  EXPECT_EQ(nullptr, (*score)->chordGrid);
}

}  // namespace
