// MPEG audio data of a compacted sample block (or any MPEG audio held in
// memory) decoded by our Layer III decoder (synth/samples/mp3_decoder.h)
// into 16-bit native samples, handed over a granule (576 frames) at a time
// in the first granule's channel layout.
#pragma once
#include <cstdint>

// Receives `frames` frames of one (stereo 0) or two (stereo 1) interleaved
// channels; answering false ends the decode there, which still succeeds.
using Mp3OutputProc = bool (*)(const int16_t* samples, int32_t frames, int16_t stereo, void* user);

// 0 on success (the data decoded to its end, or until the output stopped
// it); non-zero when nothing could be decoded. `rate` and `stereo` (either
// may be null) receive the stream's rate in Hz and whether it has two
// channels.
int16_t DecodeMp3Buffer(const void* data, int32_t size, Mp3OutputProc output, void* user, int32_t* rate, int16_t* stereo);
