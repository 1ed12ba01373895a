/*
 * Checks how drum and other pattern tracks are written into staves of their own. MakePattern
 * stores a pattern with one track in the score, a placement says which measures it covers, and
 * generation repeats it there on a staff tagged 1, shared by placements of the same instrument.
 * Most tests pass their placements directly; the last one stores them as ranges in the score and
 * lets playback preparation find them. Results are read back as onset and pitch pairs from the
 * tagged staves.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "foundation/memory/memory.h"
#include "playback/accompaniment/pattern_accompaniment.h"
#include "playback/playback_preparation.h"
#include "score/objects/range_lists.h"
#include "playback/playback_fixture.h"
#include "score/objects/patterns.h"

namespace {

// A 4/4 bar in ticks; the tests write note lengths as fractions of it.
constexpr int32_t kBar = 161280;

// A pattern of `measures` 4/4 bars whose one track plays the notes (pitch, duration; -1 a rest).
int32_t MakePattern(ScoreHandle score, int16_t measures, uint16_t instrument, const std::vector<std::pair<int32_t, int32_t>>& notes) {
  const int32_t p = AddPattern(score, false);
  // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
  // returns void and this one returns the pattern's index.
  EXPECT_GE(p, 0);
  PatternRecord* pattern = GetPattern(score, p);
  pattern->lengthInMeasures = measures;
  pattern->numerator = 4;
  pattern->denominator = 4;
  EXPECT_GE(AddPatternTrack((*score)->patterns, p), 0);
  PatternTrack* track = GetPatternTrack(score, p, 0);
  track->instrumentId = instrument;
  std::snprintf(track->name, sizeof track->name, "Drums %u", instrument);
  const int32_t bytes = static_cast<int32_t>(notes.size() * sizeof(StaffSymbol));
  // A new track may or may not already own a note handle, so an existing one is resized and a
  // missing one is created, either way to exactly the size of the notes.
  if (track->notes) SetHandleSize(reinterpret_cast<Handle>(track->notes), bytes);
  else track->notes = reinterpret_cast<StaffSymbol**>(NewHandleTagged(bytes, MakeTag("T148")));
  // Fetched again after the allocation, so that the notes are not written through a pointer taken
  // before it.
  track = GetPatternTrack(score, p, 0);
  for (size_t i = 0; i < notes.size(); ++i) (*track->notes)[i] = MakeNote(notes[i].first, notes[i].second);
  track->noteCount = static_cast<int32_t>(notes.size());
  return p;
}

// Gives onset and pitch without rests, in staff order; nothing is sorted, so the comparisons also
// check the order of the notes.
std::vector<std::pair<int32_t, int32_t>> Notes(StaffHandle staff) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (const SymbolSpan& s : StaffSpans(staff))
    if (s.pitch >= 0) out.push_back({s.time, s.pitch});
  return out;
}

// Picks out the pattern staves by their tag of 1, in score order, which leaves the score's own
// staves out.
std::vector<StaffHandle> PatternStaves(ScoreHandle score) {
  std::vector<StaffHandle> out;
  for (int32_t i = 0; i < (*score)->staffCount; ++i)
    if ((*GetScoreStaff(score, i))->generatedTag == 1) out.push_back(GetScoreStaff(score, i));
  return out;
}

// Measures 3 to 6 count from zero and include the last, so a one-bar pattern is written four
// times, each copy starting on its own bar line. Deletion afterwards must leave no tagged staff.
TEST(PatternAccompaniment, AOneBarPatternRepeatsOverItsMeasures) {
  PlaybackScore s(1, 8);
  const int32_t p = MakePattern(s.score(), 1, 5, {{36, kBar / 2}, {38, kBar / 2}});
  ASSERT_EQ(GeneratePatternAccompaniment(s.score(), {{p, 3, 6, 0, false}}, false), 1);
  const std::vector<StaffHandle> staves = PatternStaves(s.score());
  ASSERT_EQ(staves.size(), 1u);
  EXPECT_EQ((*staves[0])->kind, static_cast<uint32_t>(kDrumStaff));
  std::vector<std::pair<int32_t, int32_t>> expected;
  for (int32_t m = 3; m <= 6; ++m) {
    expected.push_back({m * kBar, 36});
    expected.push_back({m * kBar + kBar / 2, 38});
  }
  EXPECT_EQ(Notes(staves[0]), expected);
  DeletePatternStaves(s.score());
  EXPECT_TRUE(PatternStaves(s.score()).empty());
}

TEST(PatternAccompaniment, AStartOffsetBeginsInsideThePatternAndShortNotesLeaveSilence) {
  PlaybackScore s(1, 4);
  // Two bars, the notes end after a bar and a half: the rest of each repetition is silent.
  const int32_t p = MakePattern(s.score(), 2, 5, {{36, kBar}, {-1, kBar / 4}, {42, kBar / 4}});
  // The start offset counts measures here. Offset 1 puts the pattern's second bar in measure 0,
  // where pitch 42, written at a bar and a quarter, lands at kBar / 4. Measure 1 then returns to
  // the first bar with 36, and the two go on alternating.
  ASSERT_EQ(GeneratePatternAccompaniment(s.score(), {{p, 0, 3, 1, false}}, false), 1);
  const std::vector<StaffHandle> staves = PatternStaves(s.score());
  ASSERT_EQ(staves.size(), 1u);
  // Measure 0 holds the pattern's second bar, rests are not copied.
  EXPECT_EQ(Notes(staves[0]), (std::vector<std::pair<int32_t, int32_t>>{
                                  {kBar / 4, 42}, {kBar, 36}, {2 * kBar + kBar / 4, 42}, {3 * kBar, 36}}));
}

// Staves go by instrument and not by pattern: a and b both use instrument 7 and share the first
// staff, while c, with instrument 8, gets the second. The second placement of c is disabled, so
// nothing may appear at 3 * kBar.
TEST(PatternAccompaniment, PlacementsOfOneInstrumentShareAStaff) {
  PlaybackScore s(1, 4);
  const int32_t a = MakePattern(s.score(), 1, 7, {{36, kBar}});
  const int32_t b = MakePattern(s.score(), 1, 7, {{49, kBar}});
  const int32_t c = MakePattern(s.score(), 1, 8, {{50, kBar}});
  ASSERT_EQ(GeneratePatternAccompaniment(s.score(), {{a, 0, 0, 0, false}, {b, 1, 1, 0, false}, {c, 2, 2, 0, false},
                                                     {c, 3, 3, 0, true}}, false), 1);
  const std::vector<StaffHandle> staves = PatternStaves(s.score());
  ASSERT_EQ(staves.size(), 2u);
  EXPECT_EQ(Notes(staves[0]), (std::vector<std::pair<int32_t, int32_t>>{{0, 36}, {kBar, 49}}));
  EXPECT_EQ(Notes(staves[1]), (std::vector<std::pair<int32_t, int32_t>>{{2 * kBar, 50}}));  // the disabled one wrote nothing
}

}  // namespace

namespace {

// The score's own placements are the kind-1 ranges (id: the pattern; a
// hidden group disables one), written at preparation when the switch is on.
TEST(PatternAccompaniment, PreparationWritesTheScoresPlacements) {
  PlaybackScore s(1, 4);
  const int32_t p = MakePattern(s.score(), 1, 0, {{60, kBar / 4}, {-1, 3 * kBar / 4}});
  RangeList list = (*s.score())->markRangeList;
  ASSERT_NE(list, nullptr);
  // Group 0, measures 0 to 1. The next range is in group 5 and covers only measure 3, so hiding
  // group 5 turns off that one alone.
  ASSERT_GE(AddRange(list, -1, 0, 0, 1, static_cast<uint16_t>(p)), 0);
  const int32_t hidden = AddRange(list, -1, 5, 3, 3, static_cast<uint16_t>(p));
  ASSERT_GE(hidden, 0);
  reinterpret_cast<RangeListHeader*>(*list)->groupHidden[5] = 1;
  const std::vector<PatternPlacement> placements = GetPatternPlacements(s.score());
  // The hidden range is still listed, marked as disabled; it is left out only when the notes are
  // written.
  ASSERT_EQ(placements.size(), 2u);
  EXPECT_FALSE(placements[0].disabled);
  EXPECT_TRUE(placements[1].disabled);
  const int32_t before = (*s.score())->staffCount;
  ASSERT_EQ(PrepareDocumentForPlayback(s.score()), 1);
  EXPECT_EQ((*s.score())->staffCount, before);  // the switch is off
  (*s.score())->patternAccompanimentOn = 1;
  ASSERT_EQ(PrepareDocumentForPlayback(s.score()), 1);
  ASSERT_EQ((*s.score())->staffCount, before + 1);
  // The new staff comes after the existing ones, so its index is the old staff count. It holds a
  // note in each of measures 0 and 1 and none in measure 3.
  StaffHandle drums = s.staff(before);
  EXPECT_EQ((*drums)->generatedTag, 1u);
  EXPECT_EQ(Notes(drums), (std::vector<std::pair<int32_t, int32_t>>{{0, 60}, {kBar, 60}}));
}

}  // namespace
