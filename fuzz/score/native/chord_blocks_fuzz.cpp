// The stored chord blocks on arbitrary bytes: the first byte chooses the
// block (chord, grid, dictionary, staff diagram), the next two the file
// version; then whatever was read is hashed and written back.
#include <cstdint>
#include <vector>

#include "foundation/memory/memory.h"
#include "score/native/chord_blocks.h"
#include "score/score_handles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t which = data[0] % 4;
  const uint16_t version = static_cast<uint16_t>((data[1] << 8) | data[2]);
  ByteReader in(data + 3, size - 3);
  std::vector<uint8_t> out;
  switch (which) {
    case 0: {
      ChordRecord c;
      if (ReadChordRecordBlock(in, version, &c)) WriteChordRecordBlock(out, version, c);
      break;
    }
    case 1: {
      ChordGridBar** bars = nullptr;
      int16_t count = 0;
      if (ReadChordGridBlock(in, version, &bars, &count)) {
        WriteChordGridBlock(out, version, bars ? *bars : nullptr, count);
        DisposeRecordHandle(bars);
      }
      break;
    }
    case 2: {
      DiagramDictionary d = nullptr;
      uint8_t language = 0;
      if (ReadDiagramDictionaryBlock(in, &d, &language) && d) {
        for (int32_t i = 0; i < RecordCount(d); ++i) HashDiagramEntry(&(*d)[i]);
        WriteDiagramDictionaryBlock(out, kDictionaryFormat512, language, *d, RecordCount(d));
        DisposeRecordHandle(d);
      }
      break;
    }
    default: {
      StaffChordDiagram diagram;
      if (ReadStaffChordDiagramBlock(in, version, &diagram)) WriteStaffChordDiagramBlock(out, version, diagram);
      break;
    }
  }
  return 0;
}
