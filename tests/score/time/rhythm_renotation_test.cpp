/*
 * Checks how played onsets and lengths are turned into written note values. NearestNoteValue and
 * IsNoteValue are tested alone, then RenotateDurations on lists of RhythmEntry, which it fills
 * with new starts, durations and chord ids. The last test runs RebuildStaffRhythm on a real staff,
 * where the gap between written and played time survives as a play offset and percentage.
 * MapRhythmTime then leads from written ticks back to played ones until DisposeRhythmMaps drops
 * the maps.
 */
#include <gtest/gtest.h>

#include <vector>

#include "score/time/rhythm_renotation.h"
#include "score/symbol_attributes.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t Q = 40320;
constexpr int32_t W = 4 * Q;

TEST(RhythmRenotation, NoteValues) {
  struct Case {
    int32_t length, deviation;
    bool dotted;
    int32_t nearest;
  };
  // With the factor of four, 7000 is 560 * 4 = 2240 away from the dotted 7560 but only 1960 from
  // 5040, so 5040 wins. 7500 is 60 * 4 = 240 from 7560, which then wins. A length can also match
  // nothing, so callers have to expect kNoNoteValue.
  const Case cases[] = {
      {40320, 40320, false, 40320}, {38000, 40320, false, 40320}, {60000, 40320, false, 60480},
      {1000, 40320, false, 2520},   {1260, 2520, false, kNoNoteValue}, {20000, 40320, false, 20160},
      {161280, 40320, false, 161280}, {280000, 40320, false, 282240}, {30000, 40320, true, 30240},
      // Dotted values under an eighth weigh four times their distance.
      {7000, 40320, false, 5040}, {7500, 40320, false, 7560},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.nearest, NearestNoteValue(c.length, c.deviation, c.dotted)) << c.length;
  // Triplet (13440), dotted (60480) and double-dotted (70560) lengths count as note values besides
  // the plain ones.
  for (int32_t v : {13440, 70560, 2520, 3780, 1680, 4410, 161280, 60480}) EXPECT_TRUE(IsNoteValue(v)) << v;
  // 50400 is a quarter plus a sixteenth, which no single note can show.
  for (int32_t v : {50000, 0, -2520, 6000, 50400}) EXPECT_FALSE(IsNoteValue(v)) << v;
}

struct Played {
  int32_t onset, length, pitch = 60;
};
struct Written {
  int32_t start, duration;
  bool operator==(const Written&) const = default;
};
// GoogleTest finds this by argument-dependent lookup and prints readable pairs when a comparison
// fails.
void PrintTo(const Written& w, std::ostream* out) { *out << "(" << w.start << ", " << w.duration << ")"; }

std::vector<Written> Renotate(ScoreHandle score, const std::vector<Played>& notes, bool drum = false) {
  std::vector<RhythmEntry> entries;
  for (const Played& p : notes) {
    RhythmEntry e{};
    e.symbol = MakeNote(p.pitch, p.length);
    e.onset = p.onset;
    // -1 stands for a start not yet assigned.
    e.newStart = -1;
    entries.push_back(e);
  }
  RenotateDurations(score, entries.data(), static_cast<int32_t>(entries.size()), drum);
  std::vector<Written> out;
  for (const RhythmEntry& e : entries) out.push_back({e.newStart, e.newDuration});
  return out;
}

TEST(RhythmRenotation, PlayedDurationsToWrittenValues) {
  struct Case {
    const char* name;
    std::vector<Played> played;
    std::vector<Written> written;
  };
  // A written length follows the next onset and the bar as well as the played length. In the third
  // case the second note is played for 10080 ticks but written as 30240, because 50400 + 30240
  // reaches the next note at 2 * Q. In the fourth, 50400 ticks from 2 * Q grow to a half note that
  // ends on the bar.
  const Case cases[] = {
      {"a slightly late, short quarter snaps to the beat", {{41000, 39000}, {80640, 40000}},
       {{Q, Q}, {2 * Q, Q}}},
      {"a dotted quarter, then an eighth", {{0, 60000}, {60480, 20000}, {80640, 40000}},
       {{0, 60480}, {60480, 20160}, {2 * Q, Q}}},
      {"a quarter tied to a sixteenth (no single value): a quarter, the next note on its onset",
       {{0, 50400}, {50400, 10080}, {2 * Q, Q}},
       {{0, Q}, {50400, 30240}, {2 * Q, Q}}},
      {"a quarter and a sixteenth ending on the bar: the bar decides", {{2 * Q, 50400}, {W, Q}},
       {{2 * Q, 2 * Q}, {W, Q}}},
      {"played triplet eighths on the default grid: sixteenth, eighth, sixteenth",
       {{0, 13000}, {13440, 13000}, {26880, 13000}, {Q, Q}},
       {{0, Q / 4}, {Q / 4, Q / 2}, {3 * Q / 4, Q / 4}, {Q, Q}}},
      {"a half note across the bar line ends after it", {{3 * Q, 2 * Q}, {W + Q, Q}},
       {{3 * Q, 2 * Q}, {W + Q, Q}}},
      {"notes 3000 ticks apart make one chord", {{0, Q, 60}, {3000, Q, 64}, {Q, Q}},
       {{0, Q}, {0, Q}, {Q, Q}}},
  };
  for (const Case& c : cases) {
    ScoreBuilder b;
    b.Measures(4);
    EXPECT_EQ(c.written, Renotate(b.score(), c.played)) << c.name;
  }
}

TEST(RhythmRenotation, ChordStartsAndTuplets) {
  std::vector<RhythmEntry> e(3);
  for (auto& x : e) x = RhythmEntry{MakeNote(60, Q), 0, nullptr, -1, 0, 0};
  e[0] = {MakeNote(60, Q), 100, nullptr, -1, 5000, 1};
  e[1] = {MakeNote(64, Q), 200, nullptr, -1, 2700, 1};
  e[2] = {MakeNote(67, Q), 6000, nullptr, -1, Q, 2};
  // Index 1 names the chord through its second member, yet all entries with chord id 1 move. Their
  // ends stay put: 100 + 5000 gives a duration of 5100 from 0, and 200 + 2700 gives 2900. The
  // entry with id 2 is untouched.
  EXPECT_TRUE(SetChordStart(e.data(), 1, 3, 0));
  EXPECT_EQ(0, e[0].newStart);
  EXPECT_EQ(5100, e[0].newDuration);
  EXPECT_EQ(2900, e[1].newDuration);
  EXPECT_EQ(-1, e[2].newStart);
  // Moving later would leave the second member under a sixty-fourth: nothing changes.
  EXPECT_FALSE(SetChordStart(e.data(), 0, 3, 500));
  EXPECT_EQ(0, e[1].newStart);
  EXPECT_EQ(2900, e[1].newDuration);
  // An index equal to the count is refused.
  EXPECT_FALSE(SetChordStart(e.data(), 3, 3, 0));

  ScoreBuilder b;
  b.Measures(2);
  std::vector<RhythmEntry> t(2);
  t[0] = {MakeNote(60, 13000), 0, nullptr, -1, 0, 0};
  t[1] = {MakeNote(60, Q), 13440, nullptr, -1, 0, 0};
  RenotateDurations(b.score(), t.data(), 2, false);
  EXPECT_EQ(Q / 4, t[0].newDuration);
  EXPECT_EQ(0x11, t[0].symbol.flags2 & 0xFF);  // a plain value

  // Chords: 3000 ticks apart join, 6000 ticks apart do not.
  struct Pair {
    int32_t gap;
    bool together;
  };
  // The limit is a thirty-second, 5040 ticks, and is exclusive.
  for (const Pair& p : {Pair{3000, true}, Pair{5039, true}, Pair{5040, false}, Pair{6000, false}}) {
    std::vector<RhythmEntry> c(3);
    c[0] = {MakeNote(60, Q), 0, nullptr, -1, 0, 0};
    c[1] = {MakeNote(64, Q), p.gap, nullptr, -1, 0, 0};
    c[2] = {MakeNote(67, Q), 2 * Q, nullptr, -1, 0, 0};
    RenotateDurations(b.score(), c.data(), 3, false);
    EXPECT_EQ(p.together, c[0].chordId == c[1].chordId) << p.gap;
    EXPECT_NE(c[1].chordId, c[2].chordId) << p.gap;
  }
}

TEST(RhythmRenotation, RebuildStaffAndTimeMap) {
  ScoreBuilder b;
  b.Measures(3);
  StaffHandle staff = b.AddStaff();
  // Played notes as an import gives them: quarter grid with offsets.
  b.Note(staff, Q, 60, 39000).Note(staff, 2 * Q, 62, 40320);
  StaffSymbol* first = GetStaffSymbol(staff, FindSymbolIndexAtTime(staff, Q));
  ASSERT_EQ(60, first->pitch);
  // Offsets are kept in 256ths of a quarter: 680 * 256 / 40320 = 4.3, stored as 4.
  first->playOffset = MulDivRound(680, 256, Q);  // 41000 played
  first->playPercent = 100;
  // Attached so that the end of the test can tell whether attributes survive the rebuild.
  ASSERT_GE(AddSymbolAttributeItem(staff, FindSymbolIndexAtTime(staff, Q), 'a', 1, 0, 0), 0);
  ASSERT_EQ(1, RebuildStaffRhythm(b.score(), staff));

  std::vector<SymbolSpan> notes;
  for (const SymbolSpan& s : StaffSpans(staff))
    if (s.pitch >= 0) notes.push_back(s);
  ASSERT_EQ(2u, notes.size());
  EXPECT_EQ(Q, notes[0].time);
  // Looked up again, since the index and pointer taken before the rebuild may no longer fit the
  // staff.
  const int32_t i = FindSymbolIndexAtTime(staff, Q);
  const StaffSymbol* s = GetStaffSymbol(staff, i);
  EXPECT_EQ(60, s->pitch);
  EXPECT_EQ(static_cast<uint32_t>(Q), s->duration);
  EXPECT_EQ(4, s->playOffset);
  // The played length of 39000 is now expressed against the written quarter: 39000 / 40320 is 96.7
  // percent, rounded to 97.
  EXPECT_EQ(97, s->playPercent);
  const SymbolAttributeRecord* record = GetAttributeRecord(staff, s->attrIndex);
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(1, CountRecordItems(record));

  // The map gives the played ticks back, interpolating between pairs.
  EXPECT_EQ(0, MapRhythmTime(staff, 0));
  // The stored offset of 4/256 of a quarter was played at 40950.
  EXPECT_EQ(40950, MapRhythmTime(staff, Q));
  // Halfway between the pairs (0, 0) and (Q, 40950) lies 20475.
  EXPECT_EQ(MulDivRound(Q / 2, 40950, Q), MapRhythmTime(staff, Q / 2));
  EXPECT_EQ(2 * Q, MapRhythmTime(staff, 2 * Q));  // the second note was played on its beat
  EXPECT_EQ(2 * Q + 100, MapRhythmTime(staff, 2 * Q + 100));  // past the last pair, slope 1
  EXPECT_EQ(Q / 2, MapRhythmTime(nullptr, Q / 2));
  DisposeRhythmMaps(b.score());
  // Without a map, written ticks come back unchanged, as they do for a null staff.
  EXPECT_EQ(Q, MapRhythmTime(staff, Q));
}

}  // namespace
