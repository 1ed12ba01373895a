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
void RenderPlaybackChunk();
void RenderPlaybackChunkLocked();
// Chunks rendered since the program started (render side writes).
int64_t GetRenderedChunkCount();
