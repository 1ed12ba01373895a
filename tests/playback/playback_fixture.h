// Shared by the playback tests: a score whose staves have playable
// instruments, a device that records every call it receives with the chunk
// it came in, and a driver that renders chunks as the output would.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "playback/instruments.h"
#include "playback/playback_host.h"
#include "score/score_host.h"
#include "support/score_builder.h"

enum class DeviceCall { Prepare, Play, Stop, StopAll, Step, Release, Tick, Controller };

struct RecordedCall {
  DeviceCall call;
  int64_t chunk;  // chunks rendered since the recorder was cleared
  int32_t staff;  // -1 for a stop of every voice
  int32_t symbol;
  int32_t noteCode;
  int32_t pitch;     // Play: the pending pitch (-1 the symbol's own)
  int32_t velocity;  // Play: the pending velocity
  int32_t sustain;
  int32_t value;  // Play: duration in ms; Tick: the score tick; Controller: the level
};

// Installs itself as the sampled device for its lifetime; the record is
// process-wide because device slots are plain procedures.
class RecordingDevice {
 public:
  RecordingDevice();
  ~RecordingDevice();
  static std::vector<RecordedCall>& Calls();
  static void Clear();
  static bool failPrepare;  // PrepareSounds answers false
  // The note-ons as (staff, pitch or symbol pitch, start chunk).
  static std::vector<RecordedCall> Plays();

 private:
  ScopedPlaybackDevices devices_;
};

// A score with `staves` standard staves, each with its own instrument of
// kind 'obsn', `measures` 4/4 measures, at the tempo.
class PlaybackScore : public ScoreBuilder {
 public:
  PlaybackScore(int32_t staves, int32_t measures, int32_t tempo = 120);
  ~PlaybackScore();
  StaffHandle staff(int32_t i) { return GetScoreStaff(score(), i); }
  // A staff of the kind with its own playable instrument.
  StaffHandle AddPlayingStaff(uint32_t kind = kStandardStaff);

 private:
  ScopedScorePlayback playbackProcs_;
};

// The playback layer's procedures in the score model, for the rest of the program.
void InstallPlaybackLayerOnce();

// Starts playback (mode 1) and resumes the output; false when the start failed.
bool StartAndRun(ScoreHandle score);
// Renders chunks until the end is reached or `max` chunks ran; their number.
int64_t RenderUntilEnd(int64_t max);
void RenderChunks(int64_t n);
