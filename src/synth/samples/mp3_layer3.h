// The inside of one Layer III granule: scale factors, Huffman decoding,
// dequantisation and stereo, alias reduction, the hybrid filter bank and the
// polyphase synthesis (ISO/IEC 11172-3 clause 2.4.3.4 and Annex B, with the
// lower sampling frequencies of ISO/IEC 13818-3). The frame level
// (synth/samples/mp3_decoder.cpp) owns the state records below and calls
// these steps in order for each granule. Single instance, not re-entrant.
#pragma once
#include <cstdint>

// The frame header's twelve fields in stream order.
struct Mp3FrameHeader {
  int64_t id;  // 1: ISO/IEC 11172-3, 0: the lower sampling frequencies
  int64_t layer;  // 3: Layer I, 2: Layer II, 1: Layer III
  int64_t protectionBit;
  int64_t bitrateIndex;
  int64_t samplingFrequencyIndex;
  int64_t paddingBit;
  int64_t privateBit;
  int64_t mode;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
  int64_t modeExtension;
  int64_t copyright;
  int64_t original;
  int64_t emphasis;
};

struct Mp3GranuleInfo {
  int32_t part2_3_length;
  int32_t big_values;
  int32_t global_gain;
  int32_t scalefac_compress;
  int32_t window_switching_flag;
  int32_t block_type;
  int32_t mixed_block_flag;
  int32_t table_select[3];
  int32_t subblock_gain[3];
  int32_t region0_count;
  int32_t region1_count;
  int32_t preflag;
  int32_t scalefac_scale;
  int32_t count1table_select;
};

struct Mp3SideInfo {
  int32_t main_data_begin;
  int32_t private_bits;
  int32_t scfsi[2][4];
  Mp3GranuleInfo granule[2][2];  // [granule][channel]
};

// The bit reader over the reservoir: bits most significant first, from
// `bytes`, never past `limit` bits (what lies beyond reads as zeros).
struct Mp3BitReader {
  const uint8_t* bytes;
  uint32_t position;  // bits
  uint32_t limit;     // bits filled
};
Mp3BitReader& Mp3MainData();
uint32_t GetMp3MainDataBits(int32_t n);  // n up to 25; 0 bits give 0

// The decoded granule: 576 values per channel (with room for 2 more), the
// count of decoded values, and the PCM block the synthesis fills.
constexpr int32_t kMp3GranuleLines = 576;

// Once-only tables.
void InitMp3PowerTable();
void InitMp3ImdctWindows();
void ScaleMp3SynthesisWindow();
// Per run: the overlap and the polyphase rings back to silence.
void ClearMp3SynthesisState();

// The steps, as the frame level calls them for one granule.
void SelectMp3ScaleFactorBands(const Mp3FrameHeader& header);
int32_t ReadMp3ScaleFactors(const Mp3SideInfo& side, const Mp3FrameHeader& header, int32_t granule, int32_t channel);
void DecodeMp3Huffman(const Mp3SideInfo& side, int32_t granule, int32_t channel, int32_t part2Length,
                      uint32_t granuleStart);
void DequantizeMp3Channel(int32_t granule, int32_t channel, const Mp3SideInfo& side, const Mp3FrameHeader& header);
void DequantizeMp3JointStereo(int32_t granule, const Mp3SideInfo& side, const Mp3FrameHeader& header);
// Joint stereo's parts: the intensity bounds from the right channel's last
// non-zero band (per window for short blocks), one line, one short band.
void FindMp3StereoBounds(const Mp3GranuleInfo& right, int32_t* longBound, int32_t shortBound[3]);
void ApplyMp3StereoSample(const Mp3FrameHeader& header, int32_t line, bool intensity, float kl, float kr);
void ApplyMp3StereoReordered(const Mp3FrameHeader& header, int32_t sfb, int32_t window, bool intensity, float kl,
                             float kr);
void ReduceMp3Aliasing(int32_t channel, const Mp3GranuleInfo& info);
void Mp3HybridSynthesis(int32_t blockType, int32_t subband, int32_t channel);
// Runs the filter bank over every subband of the channel's granule.
void RunMp3FilterBank(int32_t channel, const Mp3GranuleInfo& info);
// The 18 time slots of the channel into `pcm` (interleaved by `channels`).
void Mp3PolyphaseSynthesis(int32_t channel, int32_t timeSlot, int16_t* pcm, int32_t channels);

// Test access: the channel's decoded values, its count, and its spectrum.
int32_t* Mp3DecodedValues(int32_t channel);
int32_t Mp3DecodedCount(int32_t channel);
float* Mp3Spectrum(int32_t channel);
int32_t Mp3NonZeroSubbands(int32_t channel);
// Gain of the exponent e (in quarter steps): 2^(e/4), 0 below 2^-127.
float Mp3Gain(int32_t e);
float Mp3Power(int32_t value);
