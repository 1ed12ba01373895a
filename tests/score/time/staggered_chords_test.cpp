#include <gtest/gtest.h>

#include <vector>

#include "score/time/rhythm_renotation.h"
#include "score/staff_symbols.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t Q = 40320;

struct Case {
  const char* name;
  std::vector<int16_t> offsets;  // of the chord's members, in staff order (pitches 60, 64, 67...)
  int32_t after;                 // what follows the chord: a rest of this length, or a note (0)
  std::vector<SymbolSpan> spans;
  std::vector<int16_t> offsetsAfter;
};

TEST(StaggeredChords, BecomeSequencesThatLastAsLong) {
  const Case cases[] = {
      {"one offset: kept, the offsets rounded", {20, 20}, 0,
       {{60, 0, Q, true}, {64, 0, Q, false}, {72, Q, Q, false}}, {16, 16, 32767}},
      // A sixteenth of the quarter (64/256) later: the third note follows
      // the first two after 10080 ticks and ends with the chord.
      {"a late member", {0, 64, 0}, 0,
       {{60, 0, Q, true}, {67, 0, 10080, false}, {64, 10080, 30240, false}, {72, Q, Q, false}}, {0, 0, 0, 32767}},
      // The late member starts after the chord's end: the rest after it gives up the time.
      {"later than the chord lasts", {0, 304}, 2 * Q,
       {{60, 0, 47880, false}, {64, 47880, Q, false}, {-1, 47880 + Q, 2 * Q - 47880, false}}, {0, 0, 32767}},
      {"no rest to give up the time: kept", {0, 304}, 0,
       {{60, 0, Q, true}, {64, 0, Q, false}, {72, Q, Q, false}}, {0, 304, 32767}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScoreBuilder b;
    b.Measures(2);
    StaffHandle staff = b.AddStaff();
    // The chord's members in staff order (60, 64, 67), then what follows.
    std::vector<StaffSymbol> symbols;
    const int32_t pitches[3] = {60, 64, 67};
    for (size_t i = 0; i < c.offsets.size(); ++i) {
      StaffSymbol s = MakeNote(pitches[i], Q);
      s.playOffset = c.offsets[i];
      if (i + 1 < c.offsets.size()) s.flags |= chordNext;
      symbols.push_back(s);
    }
    symbols.push_back(c.after ? MakeNote(-1, c.after) : MakeNote(72, Q));
    for (size_t i = 0; i < symbols.size(); ++i) {
      ASSERT_GE(InsertStaffSymbol(staff, static_cast<int32_t>(i)), 0);
      *GetStaffSymbol(staff, static_cast<int32_t>(i)) = symbols[i];
    }
    InvalidateSymbolTimes(staff, 0);
    SplitStaggeredChords(staff);
    std::vector<SymbolSpan> spans = StaffSpans(staff);
    ASSERT_EQ(c.spans.size(), spans.size());
    for (size_t k = 0; k < spans.size(); ++k) {
      EXPECT_EQ(c.spans[k].pitch, spans[k].pitch) << k;
      EXPECT_EQ(c.spans[k].time, spans[k].time) << k;
      EXPECT_EQ(c.spans[k].duration, spans[k].duration) << k;
      EXPECT_EQ(c.spans[k].chordNext, spans[k].chordNext) << k;
    }
    std::vector<int16_t> offsets;
    for (size_t i = 0; i < c.offsetsAfter.size(); ++i) offsets.push_back(GetStaffSymbol(staff, static_cast<int32_t>(i))->playOffset);
    EXPECT_EQ(c.offsetsAfter, offsets);
  }
}

}  // namespace
