// The RIFF/WAVE chunk parser (over an open file or a block in memory) and
// the AIFF/AIFF-C reader. Outside bytes: every chunk size is bounded by what
// the source holds, loop and cue counts by their chunk's size, and a file
// that ends early gives what it holds.
#pragma once
#include <cstdint>
#include <cstdio>

#include "foundation/types.h"

struct SoundSource {
  uint32_t kind;  // 0 an open file, 1 a block in memory
  FILE* file;
  const uint8_t* pointer;  // memory: the next byte
  uint32_t position;
  uint32_t remaining;
};

SoundSource SoundSourceOfFile(FILE* file);
SoundSource SoundSourceOfMemory(const uint8_t* data, uint32_t size);

// Zero-fills count × itemSize bytes of the buffer, then reads whole items;
// the items read.
uint32_t ReadSoundSource(void* buffer, uint32_t itemSize, uint32_t count, SoundSource* source);

struct SoundParseResults {
  uint32_t dataSize;  // bytes, as the "data" chunk says
  uint32_t rate;      // Hz
  uint16_t bits;
  uint16_t channels;
  uint32_t channelKind;  // 1 mono, 3 stereo, or the extensible format's speaker mask
  uint32_t loopStart;
  // The sample after the loop's last one in the low 24 bits, the loop's
  // fraction in 1/256 sample in the top 8.
  uint32_t loopEnd;
  uint16_t rootKey;
};

// 1 when a PCM format (integer samples of 1 to 32 bits, at least one
// channel, a rate above 0) and a "data" chunk were found; the source is then
// at the first sample byte. Float and compressed formats give 0.
int16_t ParseSoundFileChunks(SoundSource* source, SoundParseResults* results);
int16_t ReadWavHeader(FILE* file, SoundParseResults* results);

// A handle (tag 'wavR') with the data chunk's bytes present in the file, or
// none (no file, not a usable WAV file, 3 channels or more).
Handle ReadWavFileToHandle(const char* path, int32_t* rate, int16_t* stereo, int16_t* bits, int16_t* found);

// The format an AIFF or AIFF-C file's "COMM" chunk gives.
struct AiffFormat {
  uint16_t channels;
  uint32_t frames;
  uint16_t bits;
  uint32_t rate;  // Hz, from the whole 80-bit value; 0 when out of range
  bool compressed;  // AIFF-C of a type other than "NONE" and "sowt"
  bool littleEndian;  // "sowt"
};

// Walks the chunks of an open AIFF or AIFF-C file up to its "SSND" chunk.
// 1: the format was read and the file is at the first sample byte, with
// `*sampleBytes` bytes of samples there (the chunk's, bounded by the file);
// 0: not an AIFF file; -1: an AIFF file without usable samples (no "COMM"
// before "SSND", no "SSND", a compressed type, a bad rate or width, or an
// offset past the chunk).
int16_t ReadAiffHeader(FILE* file, AiffFormat* format, uint32_t* sampleBytes);

// Sample bytes of the given width to the host's order in place: 16 and 32
// bits swapped, 24 bits with their first and third bytes exchanged; 8 bits
// and a trailing partial sample unchanged.
void BigEndianSamplesToHost(uint8_t* bytes, uint32_t length, uint16_t bits);

// A handle (tag 'aiff') with the samples in the host's order, the first two
// channels of a file of more; an empty handle when the file is not an AIFF
// file; none when it cannot be read or is compressed ("This is a compressed
// AIFF Type C: Can't decompress this file"). `bits` is the samples' own width.
Handle ReadAiffFile(const char* path, int32_t* rate, int16_t* stereo, int16_t* bits, int16_t* found);

// Keeps the first two channels of interleaved frames in place; the new length.
uint32_t KeepFirstTwoChannels(uint8_t* bytes, uint32_t length, uint16_t channels, uint16_t bytesPerSample);
