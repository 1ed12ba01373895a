// PCM sample access: one sample of 8, 16, 24 or 32 bits read as a
// left-justified signed 32-bit fraction of full scale and written back
// (narrowing keeps the top bits), and whole-buffer conversion of rate and
// width. Any other width reads as 0 and writes nothing.
#pragma once
#include <cstdint>

#include "foundation/types.h"

// Byte order of 16-bit samples: -1 native, 0 little-endian, 1 big-endian.
int32_t ReadPcmSample(const void* pointer, int32_t bits, int32_t byteOrder);
void WritePcmSample(int32_t value, int32_t bits, void* pointer, int32_t byteOrder);

// Frames of a digital audio track chunk: rate / 200.45454545454547, rounded
// (220 at 44100 Hz).
int32_t FramesPerChunk(int32_t rateHz);

// A new pointer block (tag 'nopd') of the converted samples in native order
// and their count; null when it cannot be allocated or the arguments make no
// buffer. The step through the source is the ratio of the rates' chunk sizes;
// interpolation never reaches past the source.
Ptr ConvertSampleBuffer(const void* source, int32_t count, int32_t sourceRate, int32_t sourceBits, bool isSigned,
                        int32_t destinationRate, int32_t destinationBits, int32_t* outCount);
