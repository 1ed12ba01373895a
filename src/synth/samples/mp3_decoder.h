// Our own MPEG-1 and MPEG-2 audio Layer III decoder: the frame level (frame
// synchronisation, headers, side information, the bit reservoir) and its
// entry points over a file, a block of memory and the score stream. Layers I
// and II are passed over without output; an MPEG 2.5 header ends the data
// (and fails the run when it comes first). Outside bytes: every read is
// bounded, damaged frames decode what they can. One instance for the
// process: not re-entrant.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Fills `count` bytes of `buffer`: 0, or 48 at the end of the data (what was
// left is in the buffer, the rest zero), or another value for an error.
using Mp3InputProc = int32_t (*)(void* buffer, int32_t count, void* user);
// Takes one granule: 576 frames of `channels` (1 or 2) interleaved 16-bit
// samples. 0 goes on; anything else stops the run.
using Mp3OutputProc32 = int32_t (*)(const int16_t* block, int32_t channels, void* user);

// 0 when the data was decoded to its end; -1 when no frame header was found,
// the first header was MPEG 2.5, the input failed before any header, or the
// output stopped the run. `rate` (Hz) and `stereo` (1 unless single channel)
// come from the last header read; either may be null.
int16_t RunMp3Decoder(Mp3InputProc input, void* inputUser, Mp3OutputProc32 output, void* outputUser, int32_t* rate,
                      int16_t* stereo);

// Over an open file from its current position.
int16_t RunMp3FromFile(FILE* file, Mp3OutputProc32 output, void* user, int32_t* rate, int16_t* stereo);
int32_t ReadMp3FromFile(void* buffer, int32_t count, void* user);  // user: the FILE*

// Over a block in memory.
struct Mp3MemoryInput {
  const uint8_t* data;
  size_t size;
  size_t position;
};
int32_t ReadMp3FromMemory(void* buffer, int32_t count, void* user);  // user: an Mp3MemoryInput

// Decodes `byteCount` bytes of the current score stream into the audio
// sample stream `stream` (32-bit samples, one channel: a stereo stream is
// taken as the mean of its channels) from its position: the first
// `framesToSkip` frames are dropped, the first 104 samples faded in, and
// the stream is then brought to exactly `expectedFrames` frames past where
// it started (silence added, or the excess cut). The decoder's result.
int16_t DecodeMp3ToSound(int32_t stream, int32_t byteCount, int32_t expectedFrames, int32_t framesToSkip);

// Frame length in bytes of a Layer III header (0 for free format).
int32_t Mp3FrameLength(int32_t id, int32_t bitrateIndex, int32_t samplingFrequencyIndex, int32_t padding);
