// S3M on-disk records and their reading. Multi-byte values are
// little-endian; offsets are parapointers counting 16-byte paragraphs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/byte_reader.h"

constexpr int32_t kS3MChannels = 32;
// Patterns beyond this are treated as missing (the format's trackers write
// at most 100; nothing here allocates for more).
constexpr int32_t kMaxS3MPatterns = 256;

struct S3MInstrument {
  uint8_t flags;  // bit 0 loop, bit 1 stereo, bit 2 16-bit
  char name[29];
  char fileName[13];
  uint8_t type;
  int32_t number;   // 1-based
  uint32_t length;  // frames
  uint32_t c2spd;   // the rate of middle C; 0 read as 8363
  int32_t volume;   // 0..64
  uint32_t loopBegin, loopEnd;  // frames
  std::vector<uint8_t> data;    // unsigned 8-bit, one channel
};

struct S3MCell {
  uint8_t instrument;  // 0 none
  uint8_t note;        // 0 none, else a pitch
  bool cut;            // note 254
  uint16_t effect;     // command in the low byte, info in the high byte
  int16_t volume;      // -1 none
};

struct S3MModule {
  int32_t globalVolume = 64;
  int32_t speed = 6, tempo = 125;
  int32_t patternCount = 0;  // as the header gives it
  // The channels the song has: up to the last whose setting (the header's
  // 32 bytes at 64) is not 255, "unused".
  int32_t channels = kS3MChannels;
  std::string title;         // up to 28 bytes
  std::vector<uint8_t> orders;
  std::vector<S3MInstrument> instruments;
  std::vector<S3MCell> cells;  // min(patternCount, kMaxS3MPatterns) x 64 x 32
  std::vector<std::string> warnings;

  int32_t StoredPatterns() const { return static_cast<int32_t>(cells.size() / (64 * kS3MChannels)); }
  const S3MCell& Cell(int32_t pattern, int32_t row, int32_t channel) const {
    return cells[(static_cast<size_t>(pattern) * 64 + static_cast<size_t>(row)) * kS3MChannels +
                 static_cast<size_t>(channel)];
  }
};

bool ReadS3MWord(ByteReader& in, size_t offset, uint16_t& value);
bool ReadS3MLong(ByteReader& in, size_t offset, uint32_t& value);
// Every cell empty: no instrument, no note, no effect, no volume.
void InitS3MPatternCells(std::vector<S3MCell>& cells, int32_t patterns);
// Reads the whole module; false with the failure message in `error`.
bool ReadS3MModule(ByteReader file, S3MModule* module, std::string* error);
