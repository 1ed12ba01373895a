/*
 * Checks the lookups that convert between measures, places in the play order, tick positions and
 * milliseconds. Each test fills a PlayerInstance by hand with just the tables it needs, through
 * the chained builder calls of one small fixture, and compares the results with hand-computed
 * values. Tables left out stay unset, which is how the fallback results are reached.
 */
#include "player/instance/measure_time_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "foundation/memory/memory.h"
#include "player/instance/player_instance.h"
#include "score/time/measure_table.h"
#include "score/time/tempo_map.h"

namespace measure_time_tables_test {

template <class T>
Handle HandleOf(const std::vector<T>& records) {
  // The records are copied as raw bytes, so T must be trivially copyable. An empty vector asks for
  // a handle of zero bytes and skips the copy. The caller owns the result.
  Handle h = NewHandleClearTagged(static_cast<int32_t>(records.size() * sizeof(T)), MakeTag("test"));
  if (h && !records.empty()) std::memcpy(*h, records.data(), records.size() * sizeof(T));
  return h;
}

// An instance holding only the copies the lookups read.
class Copies {
 public:
  Copies() : in_(std::make_unique<PlayerInstance>()) {}
  // The instance's handles are released here, so each builder method should run at most once per
  // object: a second call would overwrite a handle without disposing of it.
  ~Copies() {
    for (Handle h : {in_->measureTable, in_->playOrder, in_->timeMaps[0]})
      if (h) DisposeHandle(h);
  }
  Copies(const Copies&) = delete;
  Copies& operator=(const Copies&) = delete;

  // Measures of the given lengths, each with a displayed number and hidden flag.
  Copies& Measures(const std::vector<int32_t>& lengths, const std::vector<uint16_t>& numbers = {},
                   const std::vector<uint8_t>& hidden = {}) {
    std::vector<MeasureEntry> table(lengths.size());
    uint32_t start = 0;
    for (size_t i = 0; i < lengths.size(); ++i) {
      // Only start ticks are stored, so a length exists as the difference of two neighbours.
      // Lengths 1000, 2000, 3000 give starts 0, 1000, 3000, and the final 3000 is not recorded
      // anywhere.
      table[i].startTick = start;
      start += static_cast<uint32_t>(lengths[i]);
      if (i < numbers.size()) table[i].displayedNumber = numbers[i];
      if (i < hidden.size()) table[i].notCounted = hidden[i];
    }
    in_->measureTable = HandleOf(table);
    in_->measureCount = static_cast<int16_t>(lengths.size());
    return *this;
  }
  Copies& Order(const std::vector<int32_t>& measures) {
    std::vector<PlayOrderItem> items(measures.size());
    for (size_t i = 0; i < measures.size(); ++i) items[i].measure = measures[i];
    in_->playOrder = HandleOf(items);
    in_->playOrderCount = static_cast<int16_t>(measures.size());
    return *this;
  }
  Copies& Map(const std::vector<TimeMapEntry>& entries) {
    in_->timeMaps[0] = HandleOf(entries);
    return *this;
  }
  PlayerInstance* operator->() { return in_.get(); }
  const PlayerInstance* get() const { return in_.get(); }

 private:
  std::unique_ptr<PlayerInstance> in_;
};

TEST(InstanceMeasureTables, DurationsAreClampedAtTheEnds) {
  Copies ten;
  ten.Measures({100, 200, 300, 400, 500, 600, 700, 800, 900, 1000});
  Copies one;
  one.Measures({5000});
  Copies none;
  // The count says more measures than the copy holds: only the copy is read.
  Copies overstated;
  // The starts are 0 and 100, so measure 5 is held to the last entry and gets 100, the one
  // difference available.
  overstated.Measures({100, 200});
  overstated->measureCount = 9000;
  struct Case {
    const Copies* copies;
    int32_t measure;
    int32_t expected;
  } cases[] = {
      {&ten, 0, 100},  {&ten, 4, 500},    {&ten, 8, 900}, {&ten, 9, 900},  // the last uses measures 8 and 9
      {&ten, 99, 900}, {&ten, -1, 100},   {&one, 0, kDefaultMeasureTicks},
      {&none, 3, kDefaultMeasureTicks},   {&overstated, 5, 100},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetInstanceMeasureDuration(c.copies->get(), c.measure), c.expected) << "measure " << c.measure;
}

TEST(InstanceMeasureTables, PlayOrderPlacesRepeatedMeasures) {
  Copies c;
  // The places last 1000, 2000, 3000, 2000, 3000 and 4000 ticks. The fifth measure is never
  // played; it is there so that measure 3 has a following start and keeps its 4000.
  c.Measures({1000, 2000, 3000, 4000, 5000}).Order({0, 1, 2, 1, 2, 3});
  EXPECT_EQ(PlayedMeasureAt(c.get(), 3), 1);
  EXPECT_EQ(PlayedMeasureAt(c.get(), 5), 3);
  EXPECT_EQ(PlayedMeasureAt(c.get(), 6), -1);
  EXPECT_EQ(PlayedMeasureAt(c.get(), -1), -1);
  // Places 0..2 last 1000 + 2000 + 3000.
  EXPECT_EQ(PlayedMeasuresDuration(c.get(), 3), 6000);
  EXPECT_EQ(PlayedMeasuresDuration(c.get(), 0), 0);
  int32_t remainder = -1;
  EXPECT_EQ(FindPlayedMeasureIndex(c.get(), 6000, &remainder), 3);
  EXPECT_EQ(remainder, 0);
  EXPECT_EQ(FindPlayedMeasureIndex(c.get(), 6000 + 1999, &remainder), 3);
  EXPECT_EQ(remainder, 1999);
  // Tick 8000 is exactly where place 3 ends, and a boundary belongs to the next place: place 4,
  // which plays measure 2.
  EXPECT_EQ(FindPlayedMeasure(c.get(), 6000 + 2000, &remainder), 2);
  EXPECT_EQ(remainder, 0);
  // Past the end the walk stops one place past the last.
  EXPECT_EQ(FindPlayedMeasureIndex(c.get(), INT32_MAX, &remainder), 6);

  // Without a play order a place is its own measure number, and 7 comes back unchanged although
  // there are only three measures.
  Copies identity;
  identity.Measures({1000, 2000, 3000});
  EXPECT_EQ(PlayedMeasureAt(identity.get(), 7), 7);
  EXPECT_EQ(FindPlayedMeasureIndex(identity.get(), 3500, &remainder), 2);
  EXPECT_EQ(remainder, 500);
}

TEST(InstanceMeasureTables, MeasuresOfNoLengthEndTheWalk) {
  Copies c;
  c.Measures({0, 0, 0, 0});
  int32_t remainder = -1;
  // A place of no length cannot use up any ticks, so the walk stops at once and hands back the
  // whole position as remainder.
  EXPECT_EQ(FindPlayedMeasureIndex(c.get(), 123456, &remainder), 0);
  EXPECT_EQ(remainder, 123456);
  // Without any copy measures are 4/4 and the walk still ends.
  Copies none;
  EXPECT_EQ(FindPlayedMeasureIndex(none.get(), 3 * kDefaultMeasureTicks + 7, &remainder), 3);
  EXPECT_EQ(remainder, 7);
}

TEST(InstanceMeasureTables, TimeMapLookupsBothWays) {
  Copies c;
  // Each entry holds a tick, its time in ms and the ms per tick from there on. So 1001 ms gives
  // 1000 + 501 / 0.5 = 2002.
  c.Map({{1000, 500.0, 0.5}, {3000, 1500.0, 0.25}});
  struct {
    int32_t ms, position;
  } toPosition[] = {{0, 0}, {499, 0}, {500, 1000}, {1001, 2002}, {1500, 3000}, {1525, 3100}, {1500 + 1, 3004}};
  for (auto c2 : toPosition) EXPECT_EQ(TimeToPlayPosition(c.get(), c2.ms), c2.position) << c2.ms << " ms";
  struct {
    int32_t position, ms;
  } toTime[] = {{0, 0}, {200, 100}, {1000, 500}, {2999, 1500}, {3001, 1500}, {3002, 1501}, {7000, 2500}};
  for (auto c2 : toTime) EXPECT_EQ(PlayPositionToTime(c.get(), c2.position), c2.ms) << c2.position << " ticks";

  Copies none;
  EXPECT_EQ(TimeToPlayPosition(none.get(), 1234), 0);
  EXPECT_EQ(PlayPositionToTime(none.get(), 1234), 0);
  // An entry of no length per tick gives no movement rather than a division by zero.
  Copies still;
  still.Map({{400, 0.0, 0.0}});
  EXPECT_EQ(TimeToPlayPosition(still.get(), 900), 400);
}

TEST(InstanceMeasureTables, PlaceStartTimesFollowTheMap) {
  Copies c;
  c.Measures({4000, 4000, 4000}).Order({0, 1, 0, 2}).Map({{0, 0.0, 0.5}, {8000, 4000.0, 0.25}});
  EXPECT_EQ(PlayedMeasureStartTime(c.get(), 0), 0);
  EXPECT_EQ(PlayedMeasureStartTime(c.get(), 1), 2000);
  // Place 3 starts at tick 12000, which is 4000 ticks into the second entry: 4000 + 4000 * 0.25 =
  // 5000 ms.
  EXPECT_EQ(PlayedMeasureStartTime(c.get(), 3), 4000 + 1000);
}

TEST(InstanceMeasureTables, DisplayedNumbersAndHiddenRuns) {
  Copies c;
  // A displayed number of 0 means the measure has none of its own and repeats the last one set
  // before it, or 1 if there is none.
  c.Measures({10, 10, 10, 10, 10, 10}, {0, 0, 5, 0, 0, 9}, {0, 1, 0, 1, 1, 0});
  const int32_t expected[] = {1, 1, 5, 5, 5, 9};
  for (int32_t m = 0; m < 6; ++m) EXPECT_EQ(DisplayedMeasureNumber(c.get(), m), expected[m]) << "measure " << m;
  EXPECT_EQ(DisplayedMeasureNumber(c.get(), 99), 9);
  EXPECT_EQ(DisplayedMeasureNumber(c.get(), -4), 1);
  EXPECT_EQ(CountVisibleMeasures(c.get()), 3);
  struct {
    // The end is the last hidden measure directly after the given one, whose own flag does not
    // matter: from 2, measures 3 and 4 are hidden, so 4. With none following, it is the measure
    // itself.
    int32_t measure, end;
  } runs[] = {{0, 1}, {1, 1}, {2, 4}, {4, 4}, {5, 5}};
  for (auto r : runs) EXPECT_EQ(EndOfHiddenRun(c.get(), r.measure), r.end) << "measure " << r.measure;

  Copies none;
  EXPECT_EQ(DisplayedMeasureNumber(none.get(), 3), 1);
  EXPECT_EQ(CountVisibleMeasures(none.get()), 0);
  EXPECT_EQ(EndOfHiddenRun(none.get(), 3), 3);
}

}  // namespace measure_time_tables_test
