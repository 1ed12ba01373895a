// Ogg Vorbis streams for the decoder tests, made with the reference encoder.
#pragma once
#include <cstdint>
#include <vector>

// One logical stream of `channels` channels at `rate` Hz: channel c holds
// `mono` times the factor channelGain(c) (1, -1, then 0.5, -0.5, 0.25...).
std::vector<uint8_t> EncodeVorbis(const std::vector<float>& mono, int channels, int rate, int serial = 7);
float VorbisTestChannelGain(int channel);
// A 441 Hz sine of amplitude 0.5 at `rate` Hz.
std::vector<float> VorbisTestTone(size_t n, int rate = 22050);
