// Raw bytes through the play-mode and added-settings readers: "PLAY" at the
// top level and inside "INST", and "ADDS". Whatever the chunks say, the
// strike levels stay 128 finite-or-not records and nothing reads outside
// the handle.
#include <cstdint>
#include <cstring>

#include "foundation/memory/memory.h"
#include "synth/strings/physical_instrument.h"
#include "synth/strings/play_parameters.h"
#include "synth/strings/tagged_chunks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  Handle file = NewHandleTagged(static_cast<int32_t>(size), MakeTag("fuzz"));
  if (!file) return 0;
  if (size) std::memcpy(*file, data, size);
  if (PhysicalInstrument* p = CreatePhysicalInstrument()) {
    (void)ReadStrumParameters(file, 0, p);
    const int32_t inst = FindChunk(file, 0, "INST", 0);
    if (inst >= 0) (void)ReadStrumParameters(file, inst, p);
    volatile float sum = 0.0F;
    for (int32_t i = 0; i < kStrikeLevelCount; ++i) sum = sum + p->playMode.strikeLevels[i].randomsustainratio;
    DisposePhysicalInstrument(p);
  }
  InstrumentRecord record{};
  (void)ReadAddsChunk(file, &record);
  DisposeHandle(file);
  return 0;
}
