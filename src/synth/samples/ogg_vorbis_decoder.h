// Our own Ogg Vorbis decoding loop over libogg (pages, packets) and libvorbis
// (the decoder), and its entry points over a file, a block of memory and the
// score stream. Every entry point gives 16-bit samples interleaved by
// channel; a stream of more than two channels gives its front left and front
// right (in Vorbis order the first and, from three channels on but four,
// the third). Chained
// streams are decoded one after the other while they keep the first one's
// rate and channel count; a stream that changes them ends the decoding
// there (what came before is kept). Outside bytes: junk before a page and
// damaged pages are skipped; an Ogg stream that is not Vorbis (Opus) is
// refused.
#pragma once
#include <cstdint>
#include <cstdio>

#include "foundation/types.h"

// Fills up to `count` bytes of `buffer`; the bytes given, 0 at the end.
using OggReadProc = int32_t (*)(void* source, void* buffer, int32_t count);
// Takes `byteCount` bytes of interleaved 16-bit samples; non-zero goes on,
// 0 stops the decoding.
using OggWriteProc = int32_t (*)(void* context, const int16_t* samples, int32_t byteCount);

// Non-zero when at least one stream's headers were read and the data was
// decoded to its end; 0 for data that is not Ogg Vorbis, damaged headers, or
// a write procedure that stopped (the samples already written stay). `rate`
// (Hz), `stereo` (1 for more than one channel), `bits` (16) and `flag` (1)
// describe the first stream; any may be null.
// `cutShort` (may be null) tells whether the data ended before the last page
// of the stream it was in.
int32_t DecodeOggVorbisStream(void* source, OggReadProc read, void* writeContext, OggWriteProc write, uint32_t* rate,
                              uint8_t* stereo, uint16_t* bits, uint8_t* flag, bool* cutShort = nullptr);

// Over an open file from its current position, appending to the temporary
// file `slot`; a short write stops the decoding. The stream's result.
int32_t DecodeOggVorbisFile(FILE* file, int16_t slot, uint32_t* rate, uint8_t* stereo, uint16_t* bits, uint8_t* flag,
                            bool* cutShort = nullptr);

// Decodes `byteCount` bytes of the current score stream into the audio
// sample stream `stream` (32-bit samples, one channel: a stereo stream is
// taken as the mean of its two channels) from its position, then brings it
// to exactly `expectedFrames` frames past where it started (silence added,
// or the excess cut). 0 on success, 1 on failure.
int16_t DecodeOggVorbisToSound(int32_t stream, int32_t byteCount, int32_t expectedFrames);

// Conversion of one decoded value: value × 32767 truncated toward zero,
// 32767 at most and -32768 below -32767 (a NaN is 0).
int16_t OggSampleFromFloat(float value);
