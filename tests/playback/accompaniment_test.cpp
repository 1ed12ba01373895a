#include <gtest/gtest.h>

#include <vector>

#include "foundation/memory/memory.h"
#include "playback/accompaniment.h"
#include "playback/playback_host.h"
#include "playback_fixture.h"

namespace {

constexpr int32_t kBar = 161280;

ChordTones DMajor() { return {{50, 54, 57, -1, -1}}; }

TEST(Accompaniment, ADMajorChordBendsACMajorPattern) {
  uint8_t map[128];
  MapPitchesToChord(DMajor(), map, 0);
  EXPECT_EQ(map[60], 62);  // C, the root
  EXPECT_EQ(map[64], 66);  // E, the third
  EXPECT_EQ(map[67], 69);  // G, the fifth
  EXPECT_EQ(map[61], 63);  // other classes move with the root
  EXPECT_EQ(map[70], 74);  // B-flat without a seventh: the root an octave up
  EXPECT_EQ(map[62], 64);  // D without a ninth: two semitones above the root
  MapPitchesToChord(DMajor(), map, 1);
  EXPECT_EQ(map[60], 74);
  EXPECT_EQ(map[64], 78);
  EXPECT_EQ(map[61], 75);
  EXPECT_EQ(map[127], 255);  // out of the key range
  MapPitchesToChord({{-1, -1, -1, -1, -1}}, map, 0);
  for (int32_t p = 0; p < 128; ++p) ASSERT_EQ(map[p], 255);
}

TEST(Accompaniment, ThreeChordsShareAMeasureEvenly) {
  const std::vector<ChordSpan> spans = SplitMeasureIntoChordSpans(1000, kBar, 3);
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[0].start, 1000);
  EXPECT_EQ(spans[0].end, 1000 + 53760);
  EXPECT_EQ(spans[1].end, 1000 + 107520);
  EXPECT_EQ(spans[2].start, 1000 + 107520);
  EXPECT_EQ(spans[2].end, 1000 + kBar);
}

class AccompanimentStaff : public ::testing::Test {
 protected:
  AccompanimentStaff() : s_(1, 4) {
    Handle grid = NewHandleClearTagged(4 * static_cast<int32_t>(sizeof(ChordGridBar)), MakeTag("T193"));
    auto* bars = reinterpret_cast<ChordGridBar*>(*grid);
    for (int32_t m : {0, 1, 3}) {
      bars[m].chordCount = 1;
      bars[m].chords[0].root = 1;  // D
    }
    bars[2].chordCount = 1;
    bars[2].chords[0].root = -1;  // no chord
    (*s_.score())->chordGrid = grid;
    pattern_ = s_.AddStaff();
    const int32_t pitches[4] = {60, 64, 67, 72};
    for (int32_t q = 0; q < 4; ++q) s_.Note(pattern_, q * kQuarterTicks, pitches[q], kQuarterTicks);
    target_ = s_.AddStaff();
    s_.Refresh();
  }
  std::vector<SymbolSpan> Notes() {
    std::vector<SymbolSpan> out;
    for (const SymbolSpan& sp : StaffSpans(target_))
      if (sp.pitch >= 0) out.push_back(sp);
    return out;
  }
  static void Tones(const ChordRecord* chord, int16_t tones[5]) {
    const ChordTones d = DMajor();
    for (int32_t i = 0; i < 5; ++i) tones[i] = chord->root == 1 ? d.tone[i] : -1;
  }
  PlaybackScore s_;
  StaffHandle pattern_;
  StaffHandle target_;
};

TEST_F(AccompanimentStaff, HeldSeventhChordsOnAFixedSource) {
  AccompanimentTrack track{};
  track.source = -2;  // C7
  track.kind = 1;
  ASSERT_EQ(GenerateAccompanimentStaff(s_.score(), &track, 0, target_, {{0, 0, 0, false}}, false, true), 1);
  std::vector<int32_t> pitches;
  for (const SymbolSpan& sp : Notes()) {
    pitches.push_back(sp.pitch);
    EXPECT_EQ(sp.time, 0);
    EXPECT_EQ(sp.duration, kBar);
  }
  std::sort(pitches.begin(), pitches.end());
  EXPECT_EQ(pitches, (std::vector<int32_t>{48, 52, 55, 58}));
  EXPECT_EQ((*target_)->generatedTag, kAccompanimentStaffTag);
  EXPECT_EQ(track.staffIndex, (*target_)->index);
}

TEST_F(AccompanimentStaff, APatternFollowsTheGridAndRestartsAfterAGap) {
  ScopedPlaybackHost host({.GetChordTones = Tones});
  AccompanimentTrack track{};
  track.source = -1;
  track.kind = 3;
  track.style = {pattern_, kBar, kQuarterTicks, 0};  // a one-bar pattern: C E G C
  ASSERT_EQ(GenerateAccompanimentStaff(s_.score(), &track, 0, target_, {{0, 3, 1, false}}, false, true), 1);
  std::vector<std::pair<int32_t, int32_t>> got;
  for (const SymbolSpan& sp : Notes()) got.push_back({sp.time, sp.pitch});
  const int32_t q = kQuarterTicks;
  // Start offset 1 beat: the first measure begins on the pattern's E; the
  // measure without a chord is silent and the pattern starts again after it.
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {0, 66}, {q, 69}, {2 * q, 74}, {3 * q, 62},
      {kBar, 66}, {kBar + q, 69}, {kBar + 2 * q, 74}, {kBar + 3 * q, 62},
      {3 * kBar, 62}, {3 * kBar + q, 66}, {3 * kBar + 2 * q, 69}, {3 * kBar + 3 * q, 74}};
  EXPECT_EQ(got, expected);
}

}  // namespace
