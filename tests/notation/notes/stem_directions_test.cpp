#include "notation/notes/stem_directions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engraving/engraving_test_support.h"
#include "notation/notation_init.h"
#include "score/score_handles.h"
#include "score/score_record.h"
#include "support/score_builder.h"

namespace {

class StemsAndBeams : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitNotationLayer();
  }
  // A treble staff of size 72 whose layout puts line 0 24 points below the frame top.
  StaffHandle MakeStaff(ScoreBuilder& b, int32_t numerator, int32_t denominator, int32_t measures = 2) {
    b.Measures(measures).Signature(0, numerator, denominator);
    StaffHandle staff = b.AddStaff();
    b.Refresh();
    (*staff)->staffSize = 72;
    StaffGeometry& g = (*staff)->geometry;
    g.layoutFrame = Rect32{0, 0, 40, 400};
    g.layoutRefLineDistance = 24;
    g.layoutLineSpacing = 6;
    return staff;
  }
  static std::string BeamPattern(StaffHandle staff) {
    std::string out;
    for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
      const StaffSymbol* s = GetStaffSymbol(staff, i);
      if (s->flags & chordNext) continue;
      out += (s->flags & kBeamedToNext) ? '1' : '0';
    }
    return out;
  }
  static std::string StemPattern(StaffHandle staff) {
    std::string out;
    for (int32_t i = 0; i < (*staff)->symbolCount; ++i)
      out += (GetStaffSymbol(staff, i)->flags & kStemDown) ? 'd' : 'u';
    return out;
  }
};

TEST_F(StemsAndBeams, StepsAboveTheMiddleLine) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, 4, 4);
  // B4 on the middle line, then C5, F5 (top line), E4 (line 0), C4 (a ledger line below).
  const int32_t pitches[] = {71, 72, 77, 64, 60};
  for (int32_t i = 0; i < 5; ++i) b.Note(staff, i * 20160, pitches[i], 20160);
  b.Refresh();
  const int32_t expected[] = {0, 1, 4, -4, -6};
  for (int32_t i = 0; i < 5; ++i)
    EXPECT_EQ(expected[i], GetNoteStepsAboveMiddle(staff, *(*staff)->symbols, i)) << pitches[i];
}

struct StemCase {
  const char* name;
  std::vector<std::vector<int32_t>> chords;  // quarter chords, one per beat
  bool beamed;                               // all joined into one group
  uint8_t mode;
  const char* stems;  // one letter per symbol
};

TEST_F(StemsAndBeams, StemDirectionsFollowTheWeights) {
  const StemCase cases[] = {
      {"middle line is down", {{71}}, false, 0, "d"},
      {"above the middle", {{74}}, false, 0, "d"},
      {"below the middle", {{67}}, false, 0, "u"},
      {"equal distances cancel", {{64, 77}}, false, 0, "dd"},
      {"the far note decides", {{62, 76}}, false, 0, "uu"},
      {"a cancelled chord adds nothing below", {{64, 77}, {69}}, true, 0, "uuu"},
      {"a cancelled chord adds nothing above", {{64, 77}, {72}}, true, 0, "ddd"},
      {"each unbeamed note alone", {{67}, {74}, {60}}, false, 0, "udu"},
      {"a beamed group sums its weights", {{72}, {74}, {71}, {69}}, true, 0, "dddd"},
      {"a low group goes up", {{64}, {67}, {74}, {62}}, true, 0, "uuuu"},
      {"staff mode all up", {{79}, {81}}, false, 2, "uu"},
      {"staff mode all down", {{60}, {62}}, false, 1, "dd"},
  };
  for (const StemCase& c : cases) {
    ScoreBuilder b;
    StaffHandle staff = MakeStaff(b, 4, 4);
    int32_t tick = 0;
    for (const auto& chord : c.chords) {
      if (chord.size() == 1) b.Note(staff, tick, chord[0], 20160);
      else b.Chord(staff, tick, chord, 20160);
      tick += 20160;
    }
    b.Refresh();
    (*staff)->geometry.stemMode = c.mode;
    const int32_t n = (*staff)->symbolCount;
    for (int32_t i = 0; i < n; ++i) {
      StaffSymbol* s = GetStaffSymbol(staff, i);
      s->flags = static_cast<uint16_t>(s->flags & ~(kStemDown | kBeamedToNext));
      if (c.beamed && GetSymbolTime(staff, i) + 20160 < tick) s->flags |= kBeamedToNext;
    }
    AssignStemDirections(staff, 0, n);
    std::string got = StemPattern(staff).substr(0, std::string(c.stems).size());
    EXPECT_EQ(c.stems, got) << c.name;
  }
}

TEST_F(StemsAndBeams, BeatCodes) {
  ScoreBuilder b;
  MakeStaff(b, 6, 8);
  ScoreHandle score = b.score();
  // 6/8: the beat is an eighth and only the boundary after the third counts.
  EXPECT_EQ(0, TimeToBeatCode(score, 10080));
  EXPECT_EQ(0, TimeToBeatCode(score, 40320));
  EXPECT_EQ(1, TimeToBeatCode(score, 60480));
  EXPECT_EQ(128, TimeToBeatCode(score, 120960));
  EXPECT_EQ(60480, BeatCodeToTime(score, 1));
  EXPECT_EQ(120960, BeatCodeToTime(score, 128));
  TimeSignature ts{};
  GetMeasureTimeSignature(score, 0, &ts);
  EXPECT_EQ(0, CountMarkedBeats(20159, &ts));
}

struct BeamCase {
  const char* name;
  int32_t numerator, denominator;
  std::vector<int32_t> durations;  // notes from tick 0, alternating pitches
  bool commonTime;
  const char* pattern;  // beamed-to-next per chord
};

TEST_F(StemsAndBeams, AutomaticBeamingByBeats) {
  std::vector<int32_t> e8(8, 20160), s16(16, 10080), e6(6, 20160), s12(12, 10080);
  const BeamCase cases[] = {
      {"4/4 eighths in pairs", 4, 4, e8, false, "10101010"},
      {"4/4 common time joins half bars", 4, 4, e8, true, "11101110"},
      {"4/4 sixteenths by the beat", 4, 4, s16, false, "1110111011101110"},
      {"3/4 eighths", 3, 4, e6, false, "101010"},
      {"6/8 eighths in threes", 6, 8, e6, false, "110110"},
      {"6/8 sixteenths in sixes", 6, 8, s12, false, "111110111110"},
      {"2/2 eighths by the half", 2, 2, e8, false, "11101110"},
      {"2/2 sixteenths by the half", 2, 2, s16, false, "1111111011111110"},
      {"an eighth before a quarter", 4, 4, {20160, 40320, 20160, 20160, 20160, 40320, 40320}, false, "0001000"},
      {"dotted eighth and sixteenth", 4, 4, {30240, 10080, 30240, 10080, 80640}, false, "10100"},
  };
  for (const BeamCase& c : cases) {
    ScoreBuilder b;
    StaffHandle staff = MakeStaff(b, c.numerator, c.denominator);
    // A new 4/4 asks for the common-time sign; the case says whether it is shown.
    for (MeasureTableHandle table : (*b.score())->measureTables)
      if (table)
        for (int32_t m = 0; m < RecordCount(table); ++m) (*table)[m].timeSig.commonTime = c.commonTime ? 1 : 0;
    int32_t tick = 0, k = 0;
    for (int32_t d : c.durations) {
      b.Note(staff, tick, (k++ % 2) ? 74 : 72, d);
      tick += d;
    }
    b.Refresh();
    const std::string want = c.pattern;
    AutoBeamRange(staff, 0, (*staff)->symbolCount, true, true, true);
    EXPECT_EQ(want, BeamPattern(staff).substr(0, want.size())) << c.name;
    // The stems of a group agree (its first chord decides for all).
    const std::string stems = StemPattern(staff);
    for (size_t i = 0; i + 1 < want.size(); ++i)
      if (want[i] == '1') {
        EXPECT_EQ(stems[i], stems[i + 1]) << c.name << " at " << i;
      }
    // Beaming off clears what was found.
    AutoBeamRange(staff, 0, (*staff)->symbolCount, true, false, false);
    EXPECT_EQ(std::string(want.size(), '0'), BeamPattern(staff).substr(0, want.size())) << c.name;
  }
}

TEST_F(StemsAndBeams, RestsBreakBeamsAndMeasuresCloseGroups) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, 2, 4);
  // Eighth, gap (a rest is filled in), eighth, eighth | eighth eighth.
  b.Note(staff, 0, 72, 20160).Note(staff, 40320, 72, 20160).Note(staff, 60480, 74, 20160);
  b.Note(staff, 80640, 72, 20160).Note(staff, 100800, 74, 20160);
  b.Refresh();
  AutoBeamRange(staff, 0, (*staff)->symbolCount, false, true, false);
  // By measures: everything inside the first measure joins, rests break nothing.
  EXPECT_EQ("1110100", BeamPattern(staff));  // the filler after the last note takes no beam
  AutoBeamRange(staff, 0, (*staff)->symbolCount, true, true, false);
  EXPECT_EQ("0010100", BeamPattern(staff));
}

}  // namespace

namespace {

TEST_F(StemsAndBeams, DurationsCutAtBeats) {
  struct Case {
    int32_t numerator, denominator, tick, duration;
    std::vector<int32_t> pieces;
  };
  const Case cases[] = {
      {4, 4, 0, 161280, {161280}},                     // a whole bar of plain value
      {4, 4, 0, 80640, {80640}},                       // two beats: a half
      {4, 4, 0, 120960, {40320, 80640}},               // three beats are no plain value: a beat, then a half
      {4, 4, 10080, 30240, {10080, 20160}},            // up to the beat: the smallest value first
      {4, 4, 20160, 60480, {20160, 40320}},
      {3, 4, 0, 80640, {40320, 40320}},                // a numerator with a factor 3 goes beat by beat
      {6, 8, 0, 60480, {60480}},                       // the counted beat of 6/8 is a dotted quarter
      {6, 8, 20160, 40320, {40320}},
  };
  for (const Case& c : cases) {
    ScoreBuilder b;
    StaffHandle staff = MakeStaff(b, c.numerator, c.denominator);
    EXPECT_EQ(c.pieces, SplitDurationAtBeats(staff, c.tick, c.duration))
        << c.numerator << "/" << c.denominator << " at " << c.tick << " for " << c.duration;
  }
}

}  // namespace

#include "notation/notes/note_values.h"

namespace {

// Tuplets beam inside their beats (up to a whole note): three triplet
// eighths in one beat, three triplet quarters over two beats; a plain
// duration has no tuplet block, a triplet length an implicit one.
TEST_F(StemsAndBeams, TupletsBeamWithinTheirBeats) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, 4, 4);
  const int32_t durations[] = {13440, 13440, 13440, 26880, 26880, 26880, 40320};
  int32_t tick = 0;
  for (int32_t d : durations) {
    b.Note(staff, tick, 72, d);
    tick += d;
  }
  b.Refresh();
  for (int32_t i = 0; i < 6; ++i) GetStaffSymbol(staff, i)->flags2 = 0x23;
  AutoBeamRange(staff, 0, (*staff)->symbolCount, true, true, true);
  EXPECT_EQ("1101100", BeamPattern(staff).substr(0, 7));
  // A tuplet item that ends a tuplet beat of at least a quarter is marked.
  EXPECT_EQ(0, GetStaffSymbol(staff, 0)->flags2 & 0x1000);
  EXPECT_NE(0, GetStaffSymbol(staff, 2)->flags2 & 0x1000);
  TupletBlock block{};
  EXPECT_TRUE(GetTupletBlock(GetStaffSymbol(staff, 0), &block));
  EXPECT_EQ(0x23, block.word & 0xFF);
  StaffSymbol plain = *GetStaffSymbol(staff, 6);
  EXPECT_FALSE(GetTupletBlock(&plain, &block));
  plain.duration = 13440;  // a triplet length without a tuplet word
  EXPECT_TRUE(GetTupletBlock(&plain, &block));
  EXPECT_EQ(35, reinterpret_cast<const uint8_t*>(&block.word)[0]);
  // A new signature's grouping byte asks for the tuplet rule; none before the score.
  EXPECT_EQ(1, GetMeasureTupletByteAtTime(b.score(), 0));
  EXPECT_EQ(0, GetMeasureTupletByteAtTime(b.score(), -1));
}

}  // namespace
