// Raw bytes through the instrument reader: the "INST" chunk with its body,
// strings and microphones, the playability check, and for a model it
// accepts a copy, a preparation and a few rendered chunks. Nothing may read
// outside the handle or crash on what a refused model leaves behind.
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "synth/strings/physical_instrument.h"

namespace {

// Preparation builds eleven tables per fret: keep the fuzzer's models small.
bool SmallEnough(const PhysicalInstrument* p) {
  if (p->nbStrings > 8) return false;
  for (int16_t i = 0; i < p->nbStrings; ++i) {
    if (p->strings[i]->nbfrets > 24) return false;
  }
  return p->body.IRSpectrumsize <= 8193;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  Handle file = NewHandleTagged(static_cast<int32_t>(size), MakeTag("fuzz"));
  if (!file) return 0;
  if (size) std::memcpy(*file, data, size);
  PhysicalInstrument* p = CreatePhysicalInstrument();
  if (p && ReadInstrumentChunk(file, 0, p) && SmallEnough(p)) {
    PhysicalInstrument* copy = ClonePhysicalInstrument(p);
    PreparePhysicalInstrument(p, 11025.0F);
    for (int16_t i = 0; i < p->nbStrings; ++i) ExciteString(p, p->strings[i], 10.0F, 0.7F, i % 2 ? 0.5F : 0.0F);
    std::vector<int32_t> left(55), right(55);
    for (int chunk = 0; chunk < 4; ++chunk) RenderPhysicalInstrument(p, left.data(), right.data(), 55, 16, 1.0F);
    DisposePhysicalInstrument(copy);
  }
  DisposePhysicalInstrument(p);
  // The file form without "INST": the physical part at the top level.
  PhysicalInstrument* q = CreatePhysicalInstrument();
  if (q) (void)ReadPhysicalChunk(file, 0, q);
  DisposePhysicalInstrument(q);
  DisposeHandle(file);
  return 0;
}
