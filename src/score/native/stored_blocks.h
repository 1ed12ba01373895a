// Blocks of a native score file kept as they were stored, for the
// subsystems that give them their meaning (texts, graphics, tablature,
// curves, voices, chords, views...). Each block holds its bytes exactly as
// read, so that it can be turned into records later without the file.
// The layouts: docs/native-format.md.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/types.h"
#include "score/native/instrument_blocks.h"

struct StoredBlock {
  FourCharTag tag;
  int32_t count;  // records in the block, where it has a count
  std::vector<uint8_t> bytes;
};

struct StoredBlocks {
  std::vector<StoredBlock> blocks;             // in file order
  std::vector<EmbeddedInstrument> instruments;  // a score's embedded instruments

  StoredBlock* Add(FourCharTag tag, int32_t count) {
    blocks.push_back(StoredBlock{tag, count, {}});
    return &blocks.back();
  }
  const StoredBlock* Find(FourCharTag tag) const {
    for (const StoredBlock& b : blocks)
      if (b.tag == tag) return &b;
    return nullptr;
  }
};

// Frees the blocks and clears the variable.
inline void DisposeStoredBlocks(StoredBlocks** blocks) {
  delete *blocks;
  *blocks = nullptr;
}
