// Sample blocks: a handle holding a 22-byte header and the sample data, then
// one guard sample of 16-bit data (two of 8-bit data), so a block's handle is
// 24 bytes longer than its samples. Voices read the plain 16-bit data and the
// loop fields; the conversion below turns any block into a plain copy at the
// rate and width a caller wants. The source block is never changed.
//
// Rate codes: below 61440 Hz the rate is 16.16 fixed point (44100 Hz =
// 0xAC440000); higher rates are 0xF0000000 + Hz.
#pragma once
#include <cstdint>

#include "foundation/types.h"

// The 22 bytes at the start of a block's handle; the samples follow, then
// the guard.
#pragma pack(push, 2)
struct SampleBlock {
  uint16_t compaction;  // forms applied to the data (kSampleCompaction...); 0 plain
  uint16_t sampleBits;  // 8 (unsigned) or 16 (signed, native order)
  uint32_t sampleRate;  // rate code
  int8_t rootKey;       // key at which the sample sounds at its own rate
  int8_t highestKey;    // highest key the sample serves
  uint32_t loopStart;   // sample index in the low 24 bits
  // Sample index in the low 24 bits; the top 8 bits hold the fraction (in
  // 1/256 sample) of the loop length after resampling. A loop exists when
  // this word is greater than loopStart.
  uint32_t loopEnd;
  uint32_t frameCount;  // number of samples
};
#pragma pack(pop)
static_assert(sizeof(SampleBlock) == 22, "the stored header is 22 bytes");
// The header's earlier name, for code written before it was renamed.
using SampleBlockHeader = SampleBlock;

constexpr int32_t kSampleBlockHeaderSize = 22;
constexpr int32_t kSampleBlockExtra = 24;  // header + guard

// Compaction forms (bits of `compaction`).
constexpr uint16_t kSampleCompactionHalf = 0x0001;
constexpr uint16_t kSampleCompactionDelta = 0x0002;
constexpr uint16_t kSampleCompactionMpeg = 0x0004;
constexpr uint16_t kSampleCompactionRunLength = 0x0008;
constexpr uint16_t kSampleCompactionVorbis = 0x0010;
constexpr uint16_t kSampleCompactionLossless = 0x0020;
constexpr uint16_t kSampleCompactionSwapped = 0x4000;

constexpr uint32_t kSampleIndexMask = 0x00FFFFFF;

// Rate codes.
uint32_t RateCodeFromHz(int32_t hz);
int32_t RateCodeToHz(uint32_t code);  // rounded to the nearest Hz

// Header and data of a block; null for a null block or one shorter than its
// header.
SampleBlock* SampleBlockHeaderOf(Handle block);
void* SampleBlockData(Handle block);
// Bytes of sample data the handle holds (its size less 24), 0 at worst.
int32_t SampleBlockDataBytes(Handle block);

// A new plain block (tag 'dgit') of `frameCount` samples at `bits` and
// `rateCode`, cleared, no loop, guard included; null when it cannot be made.
Handle NewSampleBlock(int32_t frameCount, int32_t bits, uint32_t rateCode);

// A plain block is usable by a voice: 8 or 16 bits, a frame count the handle
// holds, and a loop (when there is one) inside the samples with a positive
// length. Answers 1 or 0.
int16_t IsUsableSampleBlock(Handle block);

// When the loop end is above the loop start and reaches the frame count,
// moves the loop one sample earlier.
void AdjustSampleLoop(Handle block);

// A new block (tag 'T008') at 8 or 16 bits: 16 -> 8 keeps the high byte and
// adds 128; 8 -> 16 puts the byte high and inverts the sign bit. Other widths
// report an internal error and give null.
Handle ChangeSampleBits(Handle block, int32_t bits);

// A new 16-bit block (tag 'T008') at `rateCode`, linear interpolation in
// 24.8 fixed point; the loop is scaled with it. Null for a block that is not
// 16-bit or when it cannot be allocated.
Handle ResampleSample16(Handle block, uint32_t rateCode);

// Undoes the compaction forms of a copy of the block: a new plain block or
// null (after the message). The byte swap alone is undone here; the other
// forms by the decoder the sound-base code installs (null: none).
Handle UndoSampleCompaction(Handle block);
using SampleDecompactor = Handle (*)(Handle block);
void SetSampleDecompactor(SampleDecompactor decompactor);

// A new plain block at `targetBits` and `targetRate`, or null (the source is
// never changed). `targetCompaction` is always 0.
Handle CvtBuffDugit(Handle block, int32_t targetBits, uint32_t targetRate, int32_t targetCompaction);
// Makes a 16-bit block that is plain or only byte-swapped into what
// CvtBuffDugit(block, 16, its own rate, 0) would give, in its own memory;
// false (the block unchanged) for any other form.
bool MakePlain16InPlace(Handle block);
