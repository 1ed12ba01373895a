// Where instrument sounds come from when an instrument carries none of its
// own: the sound-base code installs these procedures; without them only
// instruments with their own samples sound.
#pragma once
#include <cstdint>

#include "foundation/installed_table.h"
#include "score/instruments/instrument_table.h"

struct InstrumentSoundLoaderProcs {
  bool (*IsSoundBasePresent)() = nullptr;
  // Fills the record's template and source samples; 1/0.
  int16_t (*LoadInstrumentSounds)(InstrumentRecord* record) = nullptr;
  // The vibrato, tremolo and effect settings of the record's program code,
  // each unless the record carries its own. [nothing]
  void (*LoadInstrumentSettings)(InstrumentRecord* record) = nullptr;
  // The soft and loud variants of the playable samples; 1/0. [1, none made]
  int16_t (*BuildInstrumentSampleVariants)(InstrumentRecord* record, int32_t flags) = nullptr;
};

InstalledTable<InstrumentSoundLoaderProcs>& InstrumentSoundLoaderTable();
inline const InstrumentSoundLoaderProcs& InstrumentSoundLoader() { return InstrumentSoundLoaderTable().Get(); }
inline void InstallInstrumentSoundLoader(const InstrumentSoundLoaderProcs& procs) {
  InstrumentSoundLoaderTable().Install(procs);
}
class ScopedInstrumentSoundLoader : public InstalledTable<InstrumentSoundLoaderProcs>::Scoped {
 public:
  explicit ScopedInstrumentSoundLoader(const InstrumentSoundLoaderProcs& fake)
      : Scoped(InstrumentSoundLoaderTable(), fake) {}
};
