/*
 * Keeps short rings of past play positions and meter values, so that the display can follow what
 * is heard and not what is being rendered. ResetPlaybackHistory sizes and clears the rings before
 * playback, and RecordPlaybackHistory then pushes the current song, staff and mix values into
 * them. The delayed getters pick an entry with FindDelayedHistoryIndex, copy it with
 * ReadHistoryEntry and fall back to live values when no entry can be read. The render and main
 * threads share nothing but the atomics of the entries, the write indices and the first chunk
 * count while playback runs.
 */
#include "player/instance/playback_history.h"

#include <algorithm>
#include <limits>
#include <new>

#include "foundation/saturate.h"
#include "foundation/time/time_services.h"
#include "playback/devices/digital_output.h"
#include "playback/devices/staff_device.h"
#include "playback/playback_tick.h"
#include "playback/transport.h"
#include "score/document_record.h"
#include "score/score_record.h"
#include "score/time/measure_table.h"
#include "score/time/tempo_map.h"
#include "synth/effects/effect_channels.h"
#include "synth/render/output_config.h"

namespace {

// Zero-initialised, so each ring starts with capacity 0 and no entries: pushes do nothing and
// reads fail until the first reset gives them storage.
PlaybackHistory gHistory{};
// The rendered chunk count when the play clock was reset (main thread, while
// the render side does not write).
std::atomic<int64_t> gFirstChunk{0};

constexpr std::memory_order kRelaxed = std::memory_order_relaxed;

void SetEntryEmpty(PlaybackHistoryEntry& e) {
  for (auto& v : e.values) v.store(-1, kRelaxed);
  e.tick.store(kEmptyHistoryTick, kRelaxed);
}

// Leaves the capacity alone; callers must zero it too, because the capacity and the pointer are
// checked together as the sign of usable storage.
void FreeEntries(PlaybackHistoryRing* ring) {
  delete[] ring->entries;
  ring->entries = nullptr;
}

// An entry is rewritten under a busy tick, so that a reader can tell a
// rewrite it overlapped from a whole entry (a sequence lock). The values are
// stored with release: a reader that sees a new value also sees the busy
// tick stored before it, and so retries.
void WriteEntry(PlaybackHistoryEntry& e, const int32_t values[4], uint32_t tick) {
  e.tick.store(kBusyHistoryTick, kRelaxed);
  for (int v = 0; v < 4; ++v) e.values[v].store(values[v], std::memory_order_release);
  // Stored last with release: a reader whose acquiring load sees this tick also sees the four
  // values written before it.
  e.tick.store(tick, std::memory_order_release);
}

// Each value owns four flag bits. With 51 (binary 0011 0011), value 1 and bit 1 test bit 5, which
// is set, so a staff's second value keeps its maximum; value 2 has no flags at all.
bool Bit(uint16_t flags, int value, int bit) { return (flags >> (value * 4 + bit)) & 1; }

// Null unless a score is playing and its container exists, so callers need only this one check.
ScoreHandle PlayingScore() {
  DocumentRecord* document = GetPlayingContainer();
  return HasPlayingScore() && document ? document->currentScore : nullptr;
}

// The playback delay of the score (5 ms units) at a play position, in ticks.
int32_t PlaybackDelayTicksAt(ScoreHandle score, int32_t position) {
  const int32_t delay = (*score)->playbackDelay;
  if (delay <= 0 || position < 0) return 0;
  // Goes through time because the delay is in milliseconds while positions are in ticks: a delay
  // of 20 adds 100 ms, and the distance between the two positions is the result. The tempo map
  // thus decides how many ticks those 100 ms cover.
  const uint32_t ms = PositionToTime(score, position, true);
  const int32_t later = TimeToPosition(score, static_cast<int32_t>(ms + 5u * static_cast<uint32_t>(delay)), true);
  return std::max(0, later - position);
}

// The delayed entry's value; false when there is none to read.
bool DelayedValue(const PlaybackHistoryRing& ring, int value, int32_t* out) {
  if (ring.capacity <= 0 || !ring.entries) return false;
  const int32_t index = FindDelayedHistoryIndex(&ring);
  if (index < 0 || index >= ring.capacity) return false;
  int32_t values[4];
  if (!ReadHistoryEntry(&ring, index, values, nullptr)) return false;
  *out = values[value];
  return true;
}

}  // namespace

PlaybackHistory& GetPlaybackHistory() { return gHistory; }

// Copies one entry without locking. An empty entry still counts as read and gives four -1 values,
// and after a false return the values may be partly overwritten, so callers must not use them.
bool ReadHistoryEntry(const PlaybackHistoryRing* ring, int32_t index, int32_t values[4], uint32_t* tick) {
  if (index < 0 || index >= ring->capacity || !ring->entries) return false;
  const PlaybackHistoryEntry& e = ring->entries[index];
  for (int attempt = 0; attempt < 4; ++attempt) {
    const uint32_t before = e.tick.load(std::memory_order_acquire);
    // A busy entry costs one of the four attempts; the reader gives up after the last one and
    // never waits for the writer.
    if (before == kBusyHistoryTick) continue;
    // Acquired, so the tick read again below cannot be read before them.
    for (int v = 0; v < 4; ++v) values[v] = e.values[v].load(std::memory_order_acquire);
    if (e.tick.load(kRelaxed) != before) continue;
    if (tick) *tick = before;
    return true;
  }
  return false;
}

// Clears the ring in every case but reallocates only when the capacity changes or storage is
// missing. Capacity stays 0 until the allocation has succeeded, so a failed one leaves a ring that
// ignores pushes.
void ResizeHistoryRing(PlaybackHistoryRing* ring, int16_t capacity, uint16_t flags) {
  ring->flags = flags;
  if (capacity != ring->capacity || !ring->entries) {
    FreeEntries(ring);
    ring->capacity = 0;
    ring->writeIndex = 0;
    if (capacity <= 0) return;
    ring->entries = new (std::nothrow) PlaybackHistoryEntry[static_cast<size_t>(capacity)];
    if (!ring->entries) return;
  }
  ring->capacity = capacity;
  ring->writeIndex = 0;
  for (int32_t i = 0; i < capacity; ++i) SetEntryEmpty(ring->entries[i]);
}

void FreeHistoryRing(PlaybackHistoryRing* ring) {
  ring->flags = kFreedRingFlags;
  FreeEntries(ring);
  ring->capacity = 0;
  ring->writeIndex = 0;
}

void ResizeStaffHistories(int16_t count, int16_t capacity) {
  PlaybackHistory& h = gHistory;
  if (count < 0) count = 0;
  // A changed staff count drops all the rings with their contents; an unchanged count keeps the
  // array. After a failed allocation the count remains 0, so no loop touches the null array.
  if (count != h.staffRingCount) {
    for (int32_t i = 0; i < h.staffRingCount; ++i) FreeHistoryRing(&h.staffRings[i]);
    delete[] h.staffRings;
    h.staffRings = nullptr;
    h.staffRingCount = 0;
    if (count > 0) {
      h.staffRings = new (std::nothrow) PlaybackHistoryRing[static_cast<size_t>(count)]();
      if (!h.staffRings) return;
    }
    h.staffRingCount = count;
  }
  // Rings that already have the capacity are not cleared here; ResetPlaybackHistory does that
  // afterwards.
  for (int32_t i = 0; i < h.staffRingCount; ++i)
    if (h.staffRings[i].capacity != capacity) ResizeHistoryRing(&h.staffRings[i], capacity, kStaffRingFlags);
}

// Works from the newest entry, the one at writeIndex. The same or an earlier tick is merged into
// it under the ring's flags, a later tick first fills the gap and then takes the next slot, and an
// empty entry is simply written.
void PushHistoryEntry(PlaybackHistoryRing* ring, uint32_t tick, int32_t value0, int32_t value1, int32_t value2,
                      int32_t value3) {
  if (ring->capacity <= 0 || !ring->entries) return;
  int32_t values[4] = {value0, value1, value2, value3};
  PlaybackHistoryEntry* e = &ring->entries[ring->writeIndex.load(kRelaxed)];
  const uint32_t t = e->tick.load(kRelaxed);
  if (t != kEmptyHistoryTick && t >= tick) {
    for (int v = 0; v < 4; ++v) {
      const int32_t old = e->values[v].load(kRelaxed);
      if (Bit(ring->flags, v, 1)) values[v] = std::max(values[v], old);
      if (Bit(ring->flags, v, 2)) values[v] = std::min(values[v], old);
    }
  } else if (t != kEmptyHistoryTick) {
    const uint32_t gap = tick - t;
    int32_t old[4];
    for (int v = 0; v < 4; ++v) old[v] = e->values[v].load(kRelaxed);
    auto advance = [ring] {
      ring->writeIndex.store(static_cast<int16_t>((ring->writeIndex.load(kRelaxed) + 1) % ring->capacity), kRelaxed);
    };
    advance();
    // More fillers than slots would only overwrite each other.
    const uint32_t fillers = std::min<uint32_t>(gap - 1, static_cast<uint32_t>(ring->capacity - 1));
    // With 32 slots and a gap of 100 ticks, 99 fillers are wanted but 31 fit, so 68 are skipped.
    // Those written carry ticks t + 69 to t + 99, and the new entry takes the last slot with t +
    // 100.
    const uint32_t skipped = gap - 1 - fillers;
    for (uint32_t k = skipped; k < gap - 1; ++k) {
      PlaybackHistoryEntry& f = ring->entries[ring->writeIndex.load(kRelaxed)];
      int32_t filler[4];
      // Starts from what the slot held, so a value without the fill flag is written back
      // unchanged; one with the flag gets the value from before the gap.
      for (int v = 0; v < 4; ++v) filler[v] = f.values[v].load(kRelaxed);
      for (int v = 0; v < 4; ++v) {
        if (!Bit(ring->flags, v, 0)) continue;
        int32_t filled = old[v];
        if (Bit(ring->flags, v, 3) && old[v] >= 0 && old[v] != values[v])
          filled = old[v] + MulDivRound(values[v] - old[v], static_cast<int32_t>(k), static_cast<int32_t>(gap));
        filler[v] = filled;
      }
      WriteEntry(f, filler, t + 1 + k);
      advance();
    }
    e = &ring->entries[ring->writeIndex.load(kRelaxed)];
  }
  WriteEntry(*e, values, tick);
}

// The capacity is sixteen times the latency in ticks, so dividing by 16 gives the latency back:
// 100 ms are 6 ticks, the capacity is 96 and the delay is 7.
int32_t HistoryRingDelay(const PlaybackHistoryRing* ring) { return ring->capacity / 16 + 1; }

int32_t FindDelayedHistoryIndex(const PlaybackHistoryRing* ring, uint32_t now) {
  if (ring->capacity < 1 || !ring->entries) return -1;
  const uint32_t delay = static_cast<uint32_t>(HistoryRingDelay(ring));
  // The subtraction below is unsigned and would wrap to a huge target.
  if (now < delay) return 0;
  const uint32_t target = now - delay;
  const int32_t capacity = ring->capacity;
  const int32_t write = ring->writeIndex.load(kRelaxed);
  // The slot after the newest entry is the oldest one, so the scan runs forward in time and ends
  // at the newest entry at the latest.
  const int32_t first = (write + 1) % capacity;
  int32_t i = first;
  uint32_t tick = ring->entries[i].tick.load(std::memory_order_acquire);
  // The empty tick is the largest number, so it needs its own test or it would pass for a late
  // entry. A busy entry also compares as later than the target and ends the scan.
  while (i != write && (tick == kEmptyHistoryTick || tick < target)) {
    i = (i + 1) % capacity;
    tick = ring->entries[i].tick.load(std::memory_order_acquire);
  }
  if (i == first || tick == kEmptyHistoryTick || tick <= target) return i;
  // The scan stopped past the target, so the entry before it is the one wanted. For a target of
  // 993 and ticks 990, 992 and 994 it stops at 994 and returns 992.
  return (i + capacity - 1) % capacity;
}

int32_t FindDelayedHistoryIndex(const PlaybackHistoryRing* ring) { return FindDelayedHistoryIndex(ring, TickCount()); }

int16_t PlaybackHistoryCapacity() {
  // The digital output is the only output of this program; its latency
  // counts even before it opens.
  const int32_t ticks = MulDivRound(static_cast<int32_t>(GetDigitalOutputConfig().OutputLatencyMs), 60, 1000);
  // A latency that rounds to 0 ticks gives capacity 0: the rings then have no storage and the
  // getters report live values.
  return SaturateToInt16Between(ticks * 16, 0, kPlaneInt16Limit);
}

void ResetPlaybackHistory() {
  PlaybackHistory& h = gHistory;
  const int16_t capacity = PlaybackHistoryCapacity();
  gFirstChunk.store(GetRenderedChunkCount(), kRelaxed);
  ResizeHistoryRing(&h.song, capacity, kSongRingFlags);
  ScoreHandle score = PlayingScore();
  ResizeStaffHistories(score ? (*score)->staffCount : 0, capacity);
  // Needed even after the call above, which leaves rings of the right capacity with the entries of
  // the previous playback.
  for (int32_t i = 0; i < h.staffRingCount; ++i) ResizeHistoryRing(&h.staffRings[i], capacity, kStaffRingFlags);
  ResizeHistoryRing(&h.mix, capacity, kMixRingFlags);
}

void FreePlaybackHistory() {
  FreeHistoryRing(&gHistory.song);
  ResizeStaffHistories(0, 0);
  FreeHistoryRing(&gHistory.mix);
}

void GetStaffMeterValues(int32_t staffIndex, int32_t values[4]) {
  // Zeroed first, so a missing score, staff or index out of range reports silence instead of
  // leaving the caller's array unset.
  values[0] = values[1] = values[2] = values[3] = 0;
  if (staffIndex < 0) {
    GetChannelLevels(nullptr, &values[0], &values[1], &values[2], &values[3]);
    return;
  }
  ScoreHandle score = PlayingScore();
  if (!score || staffIndex >= (*score)->staffCount || !(*score)->staves[staffIndex]) return;
  GetStaffLevels(score, (*score)->staves[staffIndex], &values[0], &values[1], &values[2], &values[3]);
}

void RecordPlaybackHistory(uint32_t tick) {
  // Nothing is pushed after the end, so the last entries stay in the rings.
  if (IsPlayEndReached()) return;
  PlaybackHistory& h = gHistory;
  const int64_t chunk = std::clamp<int64_t>(GetRenderedChunkCount() - gFirstChunk.load(kRelaxed), 0,
                                           std::numeric_limits<int32_t>::max());
  PushHistoryEntry(&h.song, tick, GetPlayPosition(), GetScorePlayPosition(), static_cast<int32_t>(chunk), 0);
  // The staff rings were sized on the main thread when playback started; a
  // staff added since has no ring (the render thread never allocates).
  ScoreHandle score = PlayingScore();
  const int32_t staves = score ? std::min<int32_t>((*score)->staffCount, h.staffRingCount) : 0;
  int32_t values[4];
  for (int32_t i = 0; i < staves; ++i) {
    GetStaffMeterValues(i, values);
    PushHistoryEntry(&h.staffRings[i], tick, values[0], values[1], values[2], values[3]);
  }
  GetStaffMeterValues(-1, values);
  PushHistoryEntry(&h.mix, tick, values[0], values[1], values[2], values[3]);
}

int32_t GetDelayedPlayPosition() {
  int32_t chunk;
  return GetDelayedPlayPosition(&chunk);
}

// Position and chunk are taken from a single entry read, so they belong to the same moment. If
// that read fails, the live position is used and the chunk stays -1.
int32_t GetDelayedPlayPosition(int32_t* chunk) {
  *chunk = -1;
  ScoreHandle score = PlayingScore();
  if (!score) return 0;
  int32_t position;
  int32_t values[4];
  const PlaybackHistoryRing& ring = gHistory.song;
  const int32_t index = ring.capacity > 0 && ring.entries ? FindDelayedHistoryIndex(&ring) : -1;
  if (index >= 0 && index < ring.capacity && ReadHistoryEntry(&ring, index, values, nullptr)) {
    position = values[0];
    *chunk = values[2];
  } else {
    position = GetPlayPosition();
  }
  return position - PlaybackDelayTicksAt(score, position);
}

// Differs from GetDelayedPlayPosition in reading the song ring's second value, the score position,
// with the live score position as the fallback.
int32_t GetAudiblePlayPosition() {
  ScoreHandle score = PlayingScore();
  if (!score) return 0;
  int32_t position;
  if (!DelayedValue(gHistory.song, 1, &position)) position = GetScorePlayPosition();
  return position - PlaybackDelayTicksAt(score, position);
}

void GetDelayedPlaybackState(int32_t staffIndex, int32_t* value0, int32_t* value1, int32_t* value2,
                             int32_t* value3) {
  int32_t values[4];
  const PlaybackHistory& h = gHistory;
  const PlaybackHistoryRing* ring = nullptr;
  if (IsDigitalOutputStarted()) {
    if (staffIndex < 0) ring = &h.mix;
    else if (staffIndex < h.staffRingCount) ring = &h.staffRings[staffIndex];
  }
  const int32_t index = ring ? FindDelayedHistoryIndex(ring) : -1;
  // A stopped output, a staff without a ring and a failed read all end here; the live call resets
  // the array first, so no half-read values remain.
  if (!ring || !ReadHistoryEntry(ring, index, values, nullptr)) GetStaffMeterValues(staffIndex, values);
  *value0 = values[0];
  *value1 = values[1];
  *value2 = values[2];
  *value3 = values[3];
}
