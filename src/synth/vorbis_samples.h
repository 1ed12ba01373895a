// Ogg Vorbis data of a compacted sample block decoded into 16-bit samples
// of its first channel, at most `maxFrames` of them. False for data that is
// not an Ogg Vorbis stream or that fails to decode before any sample.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

bool DecodeVorbisSamples(const uint8_t* data, size_t size, size_t maxFrames, std::vector<int16_t>& out);
