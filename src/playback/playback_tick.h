// The sequencer step, once per rendered chunk while the transport plays:
// the clock advances by the tempo, notes that are over stop, the measures
// follow the played sequence, due symbols are scheduled and due notes start.
// Render side, under the synthesizer mutex.
#pragma once
#include <cstdint>

void AdvancePlayClock();
void PlaybackTick();
bool IsPlaybackTailOver();

// One chunk of the render side: takes the synthesizer mutex, advances and
// steps when the output runs and the transport plays. The synthesizer's
// render procedure calls the Locked form for each chunk of a ring slot.
//
// The render side never lays out: while a chunk is stepped the score model
// refuses every refresh, and a playing score whose times are dirty (a change
// the main thread has not yet brought up to date) is not stepped: the Locked
// form answers false and the chunk is played as silence.
void RenderPlaybackChunk();
bool RenderPlaybackChunkLocked();
// Chunks refused so far because the playing score was dirty.
int64_t GetDirtyScoreChunkCount();
// Main thread, once a pass of its loop: a playing score changed since the
// last pass is brought up to date under the synthesizer mutex; the first
// refused chunk of the run is logged.
void RefreshPlayingScore();
// Chunks rendered since the program started (render side writes).
int64_t GetRenderedChunkCount();
