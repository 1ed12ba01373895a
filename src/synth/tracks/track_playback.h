// Digital audio track playback: every audio-track (and sung) staff sounds
// through its effect channel. Reading a track may touch a temporary file,
// which the render must never wait for, so the main loop copies track sound
// ahead into the channel's ring (RefillAudioTrackBuffers, under the
// track-data mutex) and the render only takes it out (MixDigitalTracks),
// converting it to the output rate at the exact ratio of the two rates with
// a fractional place carried from chunk to chunk.
//
// Seeks and loop restarts (any thread, under the synthesizer mutex) only
// ask for a restart; the next refill carries it out and the render stays
// silent until then. Also the score's playback delay and the conversions
// between track samples, milliseconds and ticks.
#pragma once
#include <cstdint>

#include "foundation/installed_table.h"
#include "score/score_record.h"
#include "score/staff_record.h"
#include "synth/samples/pcm_samples.h"  // FramesPerChunk: the samples of one track chunk
#include "synth/tracks/track_mix.h"

struct EffectChannel;

// What the track mixing asks of the transport, installed by playback.
struct TrackPlaybackProcs {
  // Tracks sound: a score plays and no count-in runs. [the channels are open]
  bool (*TracksSound)() = nullptr;
  // The played range's end as a play tick, read when a restart is carried
  // out; 0 when no range is played. [0]
  int32_t (*RangeEndPlayTick)() = nullptr;
};
InstalledTable<TrackPlaybackProcs>& TrackPlaybackTable();
inline void InstallTrackPlaybackProcs(const TrackPlaybackProcs& procs) { TrackPlaybackTable().Install(procs); }
class ScopedTrackPlayback : public InstalledTable<TrackPlaybackProcs>::Scoped {
 public:
  explicit ScopedTrackPlayback(const TrackPlaybackProcs& fake) : Scoped(TrackPlaybackTable(), fake) {}
};

// The score's lead time in 5 ms units.
void SetPlaybackDelay(ScoreHandle score, int32_t delay);
int32_t GetPlaybackDelay(ScoreHandle score);
// The delay the score's notes played before their beat need from the tick
// on: the longest such note's lead in 5 ms units, rounded up (0 when none).
int32_t ComputePlaybackDelay(ScoreHandle score, int32_t startTick);
// How long before the start tick the earliest such note sounds, in ms (0 when
// none does): of the delay, the part that precedes sound. A recording can
// leave out the rest, which is latency, not music.
double ComputePlaybackStartLead(ScoreHandle score, int32_t startTick);
// The delay as ticks at a score tick, forwards or backwards; across a jump
// of the play order the ticks played, not the ticks written.
int32_t GetPlaybackDelayTicks(ScoreHandle score, int32_t tick, bool forward);

// The rings are made and freed with their channels, and restarts are asked
// for with RequestTrackRestart (synth/effects/effect_channels.h).
// The track chunk (and, in `offset`, the samples into it) sounding at a play tick.
int32_t TickToTrackChunk(ScoreHandle score, const EffectChannel* channel, int32_t playTick, double* offset = nullptr);
// Main thread: restarts one channel's ring at a play tick, then refills.
void SeekAudioTrackChannel(int32_t channel, int32_t playTick);
// Main thread, every pass of the main loop: tops up every track ring (at
// most 100 chunks a channel and pass), carrying out a pending restart first.
void RefillAudioTrackBuffers();
// MixDigitalTracks, the render's part: synth/tracks/track_mix.h.

// Adds a buffer (its own rate and width, signed) into a stream at a place,
// saturating; 1, or 0 when the buffers cannot be made (the stream is unchanged).
int32_t MixSamplesIntoFlux(int32_t stream, int32_t position, const void* buffer, int32_t sourceRate,
                           int32_t sourceBits, int32_t count);

// Conversions. Track units are 1/100000 s.
int32_t TrackUnitsToSamples(StaffHandle staff, int32_t time);
// The first sample of played measure m and of the next one.
void MeasureSampleRange(ScoreHandle score, int32_t rate, int32_t playIndex, int32_t* start, int32_t* end);
int32_t SamplesToScoreTicks(ScoreHandle score, int32_t rate, int32_t sample);
// The play-order index sounding at a sample, with its measure number and
// repetition.
int32_t SampleToPlayedMeasure(ScoreHandle score, int32_t rate, int32_t sample, int32_t* measure, int32_t* repetition);
// A play-order index's measure number and how many earlier entries play it.
void GetPlayedMeasureNumber(ScoreHandle score, int32_t playIndex, int32_t* measure, int32_t* repetition);
// A track's length in score ticks (0 without samples).
int32_t GetAudioTrackLengthTicks(StaffHandle staff);
// A score whose staves are all audio tracks (an imported audio file) ends
// with its longest track's last sample, not with its last bar: that play
// tick; 0 for any other score, or when no track holds samples.
int32_t GetAudioOnlyScoreEnd(ScoreHandle score);
