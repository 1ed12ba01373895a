// "VtlSynth.cfg" as the synthesizer and preferences folders hold it: a
// damaged or cut file must never read outside an entry or hang the keyword
// reader, and what it adds must be found again.
#include <cstdio>

#include "synth/strings/instrument_table_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  if (FILE* f = std::tmpfile()) {
    if (size) std::fwrite(data, 1, size, f);
    std::rewind(f);
    ReadInstrumentTableStream(f);
    char instrument[255], playMode[256];
    for (int32_t i = 0; i < CountInstrumentTableEntries(); ++i)
      if (const InstrumentTableEntry* e = GetInstrumentTableEntry(i))
        if (e->id <= kHighestModelCode && FindInstrumentTableEntry(e->id, instrument, playMode) < 0) __builtin_trap();
    FreeInstrumentTable();
    std::fclose(f);
  }
  return 0;
}
