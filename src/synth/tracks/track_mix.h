// The render's one entry into the track playback (synth/tracks/track_playback.h),
// apart so that the chunk render needs nothing else of it.
#pragma once
#include <cstdint>

// Render thread: one chunk of the channel's track as front values (one a
// frame, the front pair equal, the rear silent) in the last quarter of its
// mix buffer, with FrontPeak bounding them. 1 when the channel produced sound.
int32_t MixDigitalTracks(int32_t channel, int32_t volumePercent, int32_t mixBits);
