// The playback history: the render thread records, once a chunk, the play
// position and the meters stamped with the 60 Hz tick count; the main thread
// reads the entry one output latency old, which is what is heard now.
//
// Threads: the rings are sized and freed on the main thread only, while the
// render side does not write (playback prepared, seeking, stopped). The
// render thread writes entries under a sequence lock on their tick, so a
// reader gets whole entries only.
#pragma once
#include <atomic>
#include <cstdint>

// Flags: four bits a value (value 0 in bits 0..3): 1 fill the gaps between
// ticks, 2 keep the maximum within a tick, 4 keep the minimum, 8 interpolate
// the gap (with 1 only).
// The song ring's third value, the chunks rendered since the clock's reset,
// is our own: it names the chunk a delayed play position was heard in.
constexpr uint16_t kSongRingFlags = 85 | (5 << 8);
constexpr uint16_t kStaffRingFlags = 51;
constexpr uint16_t kMixRingFlags = 13107;
constexpr uint16_t kFreedRingFlags = 17;
constexpr uint32_t kEmptyHistoryTick = 0xFFFFFFFF;
constexpr uint32_t kBusyHistoryTick = 0xFFFFFFFE;  // the entry is being rewritten

struct PlaybackHistoryEntry {
  std::atomic<int32_t> values[4];
  std::atomic<uint32_t> tick;  // kEmptyHistoryTick: empty (values -1)
};

struct PlaybackHistoryRing {
  uint16_t flags;
  int16_t capacity;    // 0: no storage
  std::atomic<int16_t> writeIndex;  // the entry written last; the render thread moves it while playing
  PlaybackHistoryEntry* entries;
};

struct PlaybackHistory {
  PlaybackHistoryRing song;  // play position, score position
  PlaybackHistoryRing* staffRings;
  int16_t staffRingCount;
  PlaybackHistoryRing mix;
};

PlaybackHistory& GetPlaybackHistory();

// Ring operations (main thread, except PushHistoryEntry).
void ResizeHistoryRing(PlaybackHistoryRing* ring, int16_t capacity, uint16_t flags);
void FreeHistoryRing(PlaybackHistoryRing* ring);
void ResizeStaffHistories(int16_t count, int16_t capacity);
void PushHistoryEntry(PlaybackHistoryRing* ring, uint32_t tick, int32_t value0, int32_t value1, int32_t value2,
                      int32_t value3);
// One whole entry (never half of a rewrite); false when the writer kept
// rewriting it.
bool ReadHistoryEntry(const PlaybackHistoryRing* ring, int32_t index, int32_t values[4], uint32_t* tick);
// The newest entry recorded at or before now - delay; -1 without storage,
// 0 while now is below the delay.
int32_t FindDelayedHistoryIndex(const PlaybackHistoryRing* ring, uint32_t now);
int32_t FindDelayedHistoryIndex(const PlaybackHistoryRing* ring);
// The delay of a ring in ticks: the latency plus one tick.
int32_t HistoryRingDelay(const PlaybackHistoryRing* ring);
// Each ring's capacity: the output latency in 60 Hz ticks times 16.
int16_t PlaybackHistoryCapacity();

void ResetPlaybackHistory();
void FreePlaybackHistory();
// Render thread, once a chunk.
void RecordPlaybackHistory(uint32_t tick);
int32_t GetDelayedPlayPosition();
// The same, with the chunk (since the clock's reset) it was heard in; -1
// when no entry was recorded.
int32_t GetDelayedPlayPosition(int32_t* chunk);
int32_t GetAudiblePlayPosition();
// A staff's meters (null: the whole mix) as heard now.
void GetDelayedPlaybackState(int32_t staffIndex, int32_t* value0, int32_t* value1, int32_t* value2,
                             int32_t* value3);
// A staff's four meter values now (-1: the whole mix); 0 when none.
void GetStaffMeterValues(int32_t staffIndex, int32_t values[4]);
