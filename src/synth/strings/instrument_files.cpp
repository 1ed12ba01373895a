// The whole-file loaders of the instrument table: an instrument file (its
// physical part and added settings) and a play-mode file.
#include "synth/strings/instrument_files.h"

#include <cstdio>

#include "foundation/files/files.h"
#include "foundation/memory/memory.h"
#include "foundation/time/time_services.h"
#include "synth/strings/physical_instrument.h"
#include "synth/strings/play_parameters.h"

namespace {

PhysicalInstrument* LoadedModelOf(InstrumentRecord* record) {
  return record ? static_cast<PhysicalInstrument*>(record->physicalModel) : nullptr;
}

// The file's bytes, read before the mutex is taken; null when it cannot be
// opened or read.
Handle ReadInstrumentBytes(const char* path) {
  if (!path || !*path) return nullptr;
  return ReadWholeFile(path);
}

}  // namespace

// ---------------------------------------------------------------------------
// Loaders

bool LoadInstrumentFile(const char* path, InstrumentRecord* record) {
  PhysicalInstrument* model = LoadedModelOf(record);
  if (!model) return false;
  Handle file = ReadInstrumentBytes(path);
  if (!file) return false;
  LockSynthMutex();
  bool ok = ReadPhysicalChunk(file, 0, model) != 0;
  if (ok) ok = ReadAddsChunk(file, record) != 0;
  UnlockSynthMutex();
  DisposeHandle(file);
  std::snprintf(record->modelFileName, sizeof record->modelFileName, "%s", path);
  return ok;
}

bool LoadPlayModeFile(const char* path, InstrumentRecord* record) {
  PhysicalInstrument* model = LoadedModelOf(record);
  if (!model) return false;
  Handle file = ReadInstrumentBytes(path);
  if (!file) return false;
  LockSynthMutex();
  const bool ok = ReadStrumParameters(file, 0, model) != 0;
  UnlockSynthMutex();
  DisposeHandle(file);
  return ok;
}
