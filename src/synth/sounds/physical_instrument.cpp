#include "synth/sounds/physical_instrument.h"

#include <cstring>

#include "foundation/memory/memory.h"

namespace {

constexpr FourCharTag kInstrumentTag = MakeTag("pl32");
constexpr FourCharTag kStrikeLevelsTag = MakeTag("pl34");
constexpr int32_t kStrikeBytes = static_cast<int32_t>(sizeof(StrikeLevel)) * kStrikeLevelCount;

}  // namespace

PhysicalInstrument* CreatePhysicalInstrument() {
  auto* p = reinterpret_cast<PhysicalInstrument*>(NewPtrClearTagged(sizeof(PhysicalInstrument), kInstrumentTag));
  if (!p) return nullptr;
  p->magic = kPhysicalInstrumentMagic;
  p->strikeLevels = reinterpret_cast<StrikeLevel*>(NewPtrClearTagged(kStrikeBytes, kStrikeLevelsTag));
  if (!p->strikeLevels) {
    DisposePtr(p);
    return nullptr;
  }
  return p;
}

PhysicalInstrument* ClonePhysicalInstrument(const PhysicalInstrument* instrument) {
  if (!instrument) return nullptr;
  auto* copy = reinterpret_cast<PhysicalInstrument*>(NewPtrTagged(sizeof(PhysicalInstrument), kInstrumentTag));
  if (!copy) return nullptr;
  std::memcpy(copy, instrument, sizeof *copy);
  copy->prepared = 0;
  copy->strikeLevels = nullptr;
  if (instrument->strikeLevels) {
    copy->strikeLevels = reinterpret_cast<StrikeLevel*>(NewPtrTagged(kStrikeBytes, kStrikeLevelsTag));
    if (!copy->strikeLevels) {
      DisposePtr(copy);
      return nullptr;
    }
    std::memcpy(copy->strikeLevels, instrument->strikeLevels, static_cast<size_t>(kStrikeBytes));
  }
  return copy;
}

void DisposePhysicalInstrument(PhysicalInstrument* instrument) {
  if (!instrument) return;
  DisposePtr(instrument->strikeLevels);
  std::memset(instrument, 0, sizeof *instrument);
  DisposePtr(instrument);
}
