#include "player/instance/playback_history.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "playback/devices/staff_device.h"
#include "playback/transport.h"
#include "score/instruments/instrument_table.h"
#include "score/staff_symbols.h"
#include "score/time/measure_table.h"
#include "support/score_builder.h"
#include "synth/render/output_config.h"

namespace {

// A ring of its own, freed with the test.
class Ring {
 public:
  Ring(int16_t capacity, uint16_t flags) { ResizeHistoryRing(&ring_, capacity, flags); }
  ~Ring() { FreeHistoryRing(&ring_); }
  PlaybackHistoryRing* operator->() { return &ring_; }
  PlaybackHistoryRing* get() { return &ring_; }
  struct Entry {
    int32_t v[4];
    uint32_t tick;
  };
  Entry At(int32_t index) {
    Entry e{};
    EXPECT_TRUE(ReadHistoryEntry(&ring_, index, e.v, &e.tick));
    return e;
  }
  Entry Last() { return At(ring_.writeIndex); }

 private:
  PlaybackHistoryRing ring_{};
};

TEST(PlaybackHistory, ANewRingIsEmpty) {
  Ring ring(32, kSongRingFlags);
  EXPECT_EQ(32, ring->capacity);
  EXPECT_EQ(0, ring->writeIndex);
  for (int32_t i = 0; i < 32; ++i) {
    const Ring::Entry e = ring.At(i);
    EXPECT_EQ(kEmptyHistoryTick, e.tick);
    EXPECT_EQ(-1, e.v[0]);
    EXPECT_EQ(-1, e.v[3]);
  }
}

TEST(PlaybackHistory, ASecondPushInOneTickKeepsTheSongMinimumAndTheMeterMaximum) {
  Ring song(32, kSongRingFlags);
  PushHistoryEntry(song.get(), 100, 5000, 4000, 0, 0);
  PushHistoryEntry(song.get(), 100, 5200, 3900, 0, 0);
  EXPECT_EQ(5000, song.Last().v[0]);
  EXPECT_EQ(3900, song.Last().v[1]);
  EXPECT_EQ(0, song->writeIndex);

  Ring staff(32, kStaffRingFlags);
  PushHistoryEntry(staff.get(), 100, 10, 200, 7, 7);
  PushHistoryEntry(staff.get(), 100, 30, 100, 9, 9);
  EXPECT_EQ(30, staff.Last().v[0]);
  EXPECT_EQ(200, staff.Last().v[1]);
  // Values 2 and 3 have no bits in the staff flags: the newest wins.
  EXPECT_EQ(9, staff.Last().v[2]);

  Ring mix(32, kMixRingFlags);
  PushHistoryEntry(mix.get(), 100, 10, 200, 7, 90);
  PushHistoryEntry(mix.get(), 100, 30, 100, 9, 20);
  EXPECT_EQ(9, mix.Last().v[2]);
  EXPECT_EQ(90, mix.Last().v[3]);
}

TEST(PlaybackHistory, AnOlderTickMergesIntoTheLastEntry) {
  Ring song(32, kSongRingFlags);
  PushHistoryEntry(song.get(), 100, 5000, 5000, 0, 0);
  PushHistoryEntry(song.get(), 99, 4000, 6000, 0, 0);
  EXPECT_EQ(0, song->writeIndex);
  EXPECT_EQ(99u, song.Last().tick);
  EXPECT_EQ(4000, song.Last().v[0]);
  EXPECT_EQ(5000, song.Last().v[1]);
}

TEST(PlaybackHistory, AGapOfFourTicksWritesThreeFillers) {
  Ring staff(32, kStaffRingFlags);
  PushHistoryEntry(staff.get(), 10, 50, 60, 70, 80);
  PushHistoryEntry(staff.get(), 14, 90, 100, 110, 120);
  EXPECT_EQ(4, staff->writeIndex);
  for (int32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const Ring::Entry filler = staff.At(1 + k);
    EXPECT_EQ(11u + k, filler.tick);
    EXPECT_EQ(50, filler.v[0]);  // filled with the old value
    EXPECT_EQ(60, filler.v[1]);
    EXPECT_EQ(-1, filler.v[2]);  // no fill bit: what the slot held
  }
  EXPECT_EQ(14u, staff.Last().tick);
  EXPECT_EQ(90, staff.Last().v[0]);
}

TEST(PlaybackHistory, InterpolatedFillersStepTowardsTheNewValue) {
  // Value 0 filled and interpolated, value 1 filled only.
  Ring ring(32, 0x9 | 0x10);
  PushHistoryEntry(ring.get(), 10, 0, 7, 0, 0);
  PushHistoryEntry(ring.get(), 14, 400, 9, 0, 0);
  const int32_t expected[3] = {0, 100, 200};  // old + (new - old) x k / gap
  for (int32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(expected[k], ring.At(1 + k).v[0]);
    EXPECT_EQ(7, ring.At(1 + k).v[1]);
  }
  // A negative old value is not interpolated.
  Ring negative(32, 0x9);
  PushHistoryEntry(negative.get(), 10, -1, 0, 0, 0);
  PushHistoryEntry(negative.get(), 13, 300, 0, 0, 0);
  EXPECT_EQ(-1, negative.At(2).v[0]);
}

TEST(PlaybackHistory, AHugeGapWritesNoMoreThanTheRingHolds) {
  Ring ring(16, kSongRingFlags);
  PushHistoryEntry(ring.get(), 10, 1, 1, 0, 0);
  PushHistoryEntry(ring.get(), 4000000000u, 2, 2, 0, 0);
  EXPECT_EQ(4000000000u, ring.Last().tick);
  // The entry before the last one is the last filler.
  const int32_t before = (ring->writeIndex + 15) % 16;
  EXPECT_EQ(3999999999u, ring.At(before).tick);
  EXPECT_EQ(1, ring.At(before).v[0]);
}

TEST(PlaybackHistory, TheDelayedEntryIsTheNewestAtOrBeforeOneLatencyAgo) {
  Ring ring(32, kSongRingFlags);  // delay 32 / 16 + 1 = 3 ticks
  EXPECT_EQ(3, HistoryRingDelay(ring.get()));
  // Nothing written: the answer is an empty entry.
  const int32_t none = FindDelayedHistoryIndex(ring.get(), 50);
  EXPECT_EQ(kEmptyHistoryTick, ring.At(none).tick);
  EXPECT_EQ(-1, ring.At(none).v[0]);
  for (uint32_t t = 100; t <= 110; ++t) PushHistoryEntry(ring.get(), t, static_cast<int32_t>(t) * 10, 0, 0, 0);
  struct Case {
    uint32_t now, tick;
  };
  const Case cases[] = {{110, 107}, {113, 110}, {200, 110}, {104, 101}, {103, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    const Ring::Entry e = ring.At(FindDelayedHistoryIndex(ring.get(), c.now));
    EXPECT_EQ(c.tick, e.tick);
    EXPECT_EQ(static_cast<int32_t>(c.tick) * 10, e.v[0]);
  }
  // Within the first delay ticks of the counter, index 0.
  EXPECT_EQ(0, FindDelayedHistoryIndex(ring.get(), 2));
  PlaybackHistoryRing none_ring{};
  EXPECT_EQ(-1, FindDelayedHistoryIndex(&none_ring, 500));
}

TEST(PlaybackHistory, TheRingsAreSizedFromTheOutputLatency) {
  DigitalOutputConfig& config = GetDigitalOutputConfig();
  const uint32_t saved = config.OutputLatencyMs;
  config.OutputLatencyMs = 250;
  EXPECT_EQ(240, PlaybackHistoryCapacity());
  ResetPlaybackHistory();
  PlaybackHistory& h = GetPlaybackHistory();
  EXPECT_EQ(240, h.song.capacity);
  EXPECT_EQ(16, HistoryRingDelay(&h.song));
  EXPECT_EQ(kSongRingFlags, h.song.flags);
  EXPECT_EQ(240, h.mix.capacity);
  EXPECT_EQ(kMixRingFlags, h.mix.flags);
  FreePlaybackHistory();
  EXPECT_EQ(0, h.song.capacity);
  EXPECT_EQ(nullptr, h.song.entries);
  EXPECT_EQ(kFreedRingFlags, h.mix.flags);
  config.OutputLatencyMs = saved;
}

TEST(PlaybackHistory, StaffRingsFollowTheStaffCount) {
  PlaybackHistory& h = GetPlaybackHistory();
  ResizeStaffHistories(3, 32);
  ASSERT_EQ(3, h.staffRingCount);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(32, h.staffRings[i].capacity);
    EXPECT_EQ(kStaffRingFlags, h.staffRings[i].flags);
  }
  PushHistoryEntry(&h.staffRings[1], 5, 1, 2, 3, 4);
  ResizeStaffHistories(3, 32);  // the same size keeps what was written
  EXPECT_EQ(5u, h.staffRings[1].entries[0].tick.load());
  ResizeStaffHistories(1, 48);
  ASSERT_EQ(1, h.staffRingCount);
  EXPECT_EQ(48, h.staffRings[0].capacity);
  EXPECT_EQ(kEmptyHistoryTick, h.staffRings[0].entries[0].tick.load());
  ResizeStaffHistories(0, 0);
  EXPECT_EQ(0, h.staffRingCount);
  EXPECT_EQ(nullptr, h.staffRings);
}

TEST(PlaybackHistory, WithoutPlaybackTheHeardStateIsTheLiveOne) {
  ResetPlaybackHistory();
  PlaybackHistory& h = GetPlaybackHistory();
  ASSERT_GT(h.mix.capacity, 0);
  // Whatever the rings hold, nothing plays: position 0 and the live meters.
  for (uint32_t t = 1; t < 100; ++t) PushHistoryEntry(&h.mix, t, 50, 60, 70, 80);
  for (uint32_t t = 1; t < 100; ++t) PushHistoryEntry(&h.song, t, 9000, 9000, 0, 0);
  EXPECT_EQ(0, GetDelayedPlayPosition());
  EXPECT_EQ(0, GetAudiblePlayPosition());
  int32_t v[4] = {-5, -5, -5, -5};
  GetDelayedPlaybackState(-1, &v[0], &v[1], &v[2], &v[3]);
  EXPECT_EQ(0, v[0]);
  EXPECT_EQ(0, v[3]);
  GetDelayedPlaybackState(7, &v[0], &v[1], &v[2], &v[3]);  // no such staff ring
  EXPECT_EQ(0, v[1]);
  FreePlaybackHistory();
}

// The staff meters the history records: a staff the mixer does not play
// shows its pending notes, and a staff whose copy plays instead shows the
// copy's; nothing while no score plays.
TEST(PlaybackHistory, StaffMetersFollowThePendingNotesAndTheCopies) {
  ScoreBuilder b;
  b.Measures(1);
  StaffHandle staves[3];
  for (StaffHandle& staff : staves) {
    staff = b.AddStaff();
    (*staff)->instrumentIndex = static_cast<int16_t>(AllocateInstrument(b.score()));
  }
  b.Note(staves[0], 0, 60, kQuarterTicks).Note(staves[1], 0, 64, kQuarterTicks).Note(staves[2], 0, 60, kQuarterTicks);
  b.Refresh();
  (*staves[2])->generatedTag = 4;  // a copy of the first staff
  (*staves[2])->sourceStaff = (*staves[0])->index;
  for (int32_t i : {1, 2}) {
    StaffPlayState& state = (*staves[i])->playState;
    state.PendingCount = 0;
    AddPendingNote(&state, staves[i], 0, 0, 0, kQuarterTicks, -1, -1, 0);
  }
  GetStaffSymbol(staves[2], 0)->velocity = 100;
  TransportState& t = Transport();
  t.PlayPosition = 0.0;
  int32_t own[2], copy[2];
  GetStaffNoteLevel(staves[1], &own[0], &own[1]);
  GetStaffNoteLevel(staves[2], &copy[0], &copy[1]);
  ASSERT_GT(own[0], 0);
  ASSERT_GT(copy[0], own[0]);
  int32_t values[4] = {-1, -1, -1, -1};
  GetStaffMeterValues(0, values);  // nothing plays
  EXPECT_EQ(0, values[0]);
  b.document()->currentScore = b.score();
  t.PlayingScore = b.score();
  t.PlayingDocument = b.document();
  const int32_t expected[3][4] = {{copy[0], copy[1], 0, 0}, {own[0], own[1], 0, 0}, {copy[0], copy[1], 0, 0}};
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    GetStaffMeterValues(i, values);
    for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(expected[i][k], values[k]);
  }
  t.PlayingScore = nullptr;
  t.PlayingDocument = nullptr;
  for (int32_t i : {1, 2}) (*staves[i])->playState.PendingCount = 0;
}

// The render thread writes while the main thread reads one latency behind:
// every entry read is whole (its values belong to its tick), however often
// the writer laps the ring.
TEST(PlaybackHistory, ReadersNeverSeeATornEntry) {
  Ring ring(32, kStaffRingFlags);
  std::atomic<uint32_t> written{0};
  std::atomic<bool> done{false};
  constexpr uint32_t kTicks = 200000;
  std::thread writer([&] {
    for (uint32_t t = 1; t <= kTicks; ++t) {
      const int32_t base = static_cast<int32_t>(t) * 4;
      PushHistoryEntry(ring.get(), t, base, base + 1, base + 2, base + 3);
      // The same tick again rewrites the entry in place.
      PushHistoryEntry(ring.get(), t, base, base + 1, base + 2, base + 3);
      written.store(t, std::memory_order_release);
    }
    done.store(true);
  });
  uint32_t reads = 0, torn = 0, whole = 0;
  while (!done.load() || reads < 1000) {
    const uint32_t now = written.load(std::memory_order_acquire);
    if (now == 0) continue;
    ++reads;
    // ReadHistoryEntry only: the writer moves the write index meanwhile.
    const int32_t index = FindDelayedHistoryIndex(ring.get(), now);
    int32_t v[4];
    uint32_t tick;
    if (index < 0 || !ReadHistoryEntry(ring.get(), index, v, &tick) || tick == kEmptyHistoryTick) continue;
    ++whole;
    const int32_t base = static_cast<int32_t>(tick) * 4;
    if (v[0] != base || v[1] != base + 1 || v[2] != base + 2 || v[3] != base + 3) ++torn;
    if (done.load() && reads >= 1000) break;
  }
  writer.join();
  EXPECT_GT(whole, 0u);
  EXPECT_EQ(0u, torn);
}

}  // namespace
