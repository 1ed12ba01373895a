// The note-name file and scat lists on arbitrary bytes: the first byte
// chooses which, the rest is the input; never a crash, a hang or a read
// outside the input or the table.
#include <cstdint>
#include <cstring>
#include <vector>

#include "voice/lyrics/generated_lyrics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  if ((data[0] & 1) == 0) {
    NoteNameTable table;
    int32_t shortLines[8];
    int32_t shortCount = 0;
    const int32_t lines = ReadNoteNameTable(data + 1, static_cast<int32_t>(size - 1), &table, shortLines, 8, &shortCount);
    if (lines < 0 || lines > kNoteNameLines || shortCount > lines) __builtin_trap();
    for (auto& line : table.names)
      for (auto& name : line)
        if (name[kNoteNameLength] != 0) __builtin_trap();
    for (int16_t degree = -1; degree <= 7; ++degree) NoteNameFor(table, data[0] >> 1, true, degree, 1);
    return 0;
  }
  std::vector<uint16_t> units((size - 1) / 2);
  if (!units.empty()) std::memcpy(units.data(), data + 1, units.size() * 2);
  ScatSyllableList list = ParseScatSyllables(units.data(), static_cast<int32_t>(units.size()));
  uint16_t out[16];
  for (int32_t pitch = -13; pitch < 140; pitch += 7)
    if (PickScatSyllable(list, pitch, out, 16) > 15) __builtin_trap();
  FreeScatSyllables(list);
  return 0;
}
