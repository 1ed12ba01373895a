// Ogg Vorbis data of a compacted sample block decoded from memory through
// our Ogg loop (synth/samples/ogg_vorbis_decoder.h). The result holds 16-bit
// native samples, interleaved for a stereo stream (the first two channels of
// a stream of more), and never more than `expectedBytes` bytes a channel;
// chained streams are followed while they keep the first one's format.
#pragma once
#include <cstdint>

#include "foundation/types.h"

// A new handle (tag 'logg') with the decoded samples, or null for data that
// is not an Ogg Vorbis stream. `rate` and `stereo` (either may be null)
// receive the first stream's rate in Hz and whether it has two channels or
// more.
Handle DecodeOggVorbisBuffer(const void* data, int32_t size, int32_t expectedBytes, int32_t* rate, int16_t* stereo);
