// MPEG audio (layers 1 to 3) held in memory, decoded by the desktop's
// decoder (libmpg123) into 16-bit native samples. Outside bytes: the decoder
// reads only the span it is given, prints nothing, and every frame it hands
// over has the layout of the first one (one or two channels), whatever the
// stream changes to later. Decoder delay and padding are kept (no gapless
// trimming): callers that know the stream's delay remove it themselves.
#pragma once
#include <cstddef>
#include <cstdint>

// Receives `frames` frames of `channels` (1 or 2) interleaved samples;
// answering false stops the decode there (not an error).
using PlatformMpegOutput = bool (*)(const int16_t* samples, size_t frames, int32_t channels, void* user);

// 0 when the data was decoded to its end or until the output stopped it,
// -1 when no MPEG audio frame could be decoded, -2 when the decoder could not
// be started. `rate` and `channels` (either may be null) receive the first
// frame's rate in Hz and channel count (1 or 2).
int32_t PlatformDecodeMpeg(const uint8_t* data, size_t size, PlatformMpegOutput output, void* user, int32_t* rate,
                           int32_t* channels);
