// The instrument and effect blocks of native score files: an embedded
// instrument with its chunks (MIDI settings, waveform, digital samples) and
// the effect entries of staves and range lists, read from the score stream. The
// synthesizer and playback give the stored values their meaning; here they
// are kept in stored order. The byte layout: docs/native-format.md.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/rect32.h"
#include "foundation/types.h"
#include "score/instruments/staff_effects.h"
#include "score/text_style.h"

inline constexpr uint32_t kDeviceMidi = MakeTag("midi");
inline constexpr uint32_t kDeviceQuic = MakeTag("quic");
inline constexpr uint32_t kDeviceObsn = MakeTag("obsn");
inline constexpr uint32_t kDeviceExmo = MakeTag("exmo");

// The effect parameter block, kept whole for the effects: its fixed fields
// as stored in the newest layout (big-endian), fields that older files lack
// at their defaults, then the levels.
inline constexpr int32_t kEffectFixedBytes = 115;
inline constexpr int32_t kEffectLevels = 11;
struct EffectParameterBlock {
  uint8_t fixed[kEffectFixedBytes];
  int16_t levelCount;  // levels kept: at most 11, the rest of a longer list is dropped
  int16_t levels[kEffectLevels];
};

struct InstrumentSetting {
  uint8_t on;
  uint16_t value;
};

// One sample slot of a digital sample block. The old formats store no slot
// fields: their upper bound is 9999 and the rest is clear.
struct DigitalSampleSlot {
  uint16_t values[4];
  int32_t upper;
  uint8_t bytes[3];       // format 1024 only
  uint8_t hasSample;
  // The 22-byte stored header of the sample.
  uint16_t flags;         // bit 3: stored compressed, the synthesizer converts it
  uint16_t header1;
  uint32_t header2;
  uint8_t headerBytes[2];
  uint32_t header3[3];
  std::vector<uint8_t> samples;
};

struct DigitalSampleBlock {
  uint16_t format;        // 257, 512, 768 or 1024
  uint8_t hasData;
  uint16_t values[6];     // the old formats fill the first
  uint8_t byte;
  struct Entry {
    uint8_t a;
    uint32_t b, c, d;
  } entries[4];
  uint8_t extra[15];      // format 1024 only
  uint16_t keySlots[256][3];  // format 257 only
  std::vector<DigitalSampleSlot> slots;
};

// Everything an embedded instrument stores, in reading order.
struct EmbeddedInstrument {
  uint8_t present;
  uint8_t options[2];      // the second non-zero: decimal program codes
  uint32_t programCode;
  char name[80];
  uint32_t deviceTag;
  uint32_t deviceIndex;
  int16_t transposition;   // semitones
  uint16_t values[3];
  InstrumentSetting settings[5];
  uint8_t hasBlock[2];
  uint16_t blocks[2][4];
  uint8_t hasEffect;
  EffectParameterBlock effect;
  // Physical-model data ('driv'), kept for the synthesizer to build the model.
  uint8_t hasModel;
  std::vector<uint8_t> modelData;
  char modelPath[2047];    // kept as text; never opened
  // MIDI settings chunk.
  uint8_t hasMidi;
  uint16_t midiProgram;
  uint8_t midiFlag;
  uint16_t midiBank;       // two 7-bit halves, high half first
  uint8_t midiByte;
  uint16_t midiTransposition;  // version 257 chunks: for decimal program codes
  uint16_t midiValues[7];  // the further values of a version 257 chunk
  uint16_t hpValue;
  uint8_t hasWaveform;
  uint8_t waveform[512];
  uint8_t hasDigital;
  DigitalSampleBlock digital;
};

// Upper limits of what a reader accepts.
inline constexpr uint32_t kMaxSampleBytes = 256u << 20;
inline constexpr uint32_t kMaxModelBytes = 16u << 20;
inline constexpr int32_t kMaxSampleSlots = 256;
inline constexpr int32_t kMaxInstrumentChunks = 256;  // a real instrument has a handful

// Each reader reads at CurrentFileVersion and returns false when a block is
// damaged or cut short; the record is then unchanged and
// InstrumentBlockError() names the block.
bool ReadEmbeddedInstrument(EmbeddedInstrument* instrument);
bool ReadEffectParameterBlock(EffectParameterBlock* block);
// The block's values (read at `version`) as parameters; fields a file of
// that version lacks keep their defaults.
void DecodeEffectParameterBlock(const EffectParameterBlock& block, uint16_t version, EffectParameters* out);
// The stream form of a staff's (or a range list's) effect parameters and entries.
bool ReadEffectParameters(EffectParameters* parameters);
bool ReadStaffEffectEntry(StaffEffectEntry* entry);
const char* InstrumentBlockError();
