#include "synth/strings/plectrum_hits.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "foundation/files/folder_table.h"
#include "foundation/memory/memory.h"
#include "synth/strings/physical_instrument.h"
#include "synth/strings/strokes.h"

namespace {

constexpr FourCharTag kSetTag = MakeTag("plht");
// No plectrum needs more noises than this; a folder holding more is
// scanned no further.
constexpr int32_t kMostPlectrumHits = 4096;

PlectrumHitSet gSet{nullptr, 0, 0.0F};

Handle* Entries() { return gSet.samples ? reinterpret_cast<Handle*>(*gSet.samples) : nullptr; }

bool Append(Handle sample) {
  const auto bytes = static_cast<int32_t>(sizeof(Handle)) * (gSet.count + 1);
  if (!gSet.samples) {
    gSet.samples = NewHandleTagged(bytes, kSetTag);
    if (!gSet.samples) return false;
  } else if (!SetHandleSizeReported(gSet.samples, bytes)) {
    return false;
  }
  Entries()[gSet.count++] = sample;
  return true;
}

}  // namespace

void FreePlectrumHitSamples() {
  Handle* entries = Entries();
  for (int32_t i = 0; entries && i < gSet.count; ++i) DisposeHandle(entries[i]);
  if (gSet.samples) DisposeHandle(gSet.samples);
  gSet = {nullptr, 0, 0.0F};
}

void LoadPlectrumHitSamples(float sampleRate) {
  if (gSet.samples && gSet.sampleRate == sampleRate) return;
  FreePlectrumHitSamples();
  gSet.sampleRate = sampleRate;
  gSet.samples = NewHandleTagged(0, kSetTag);
  const std::string saved = CurrentFolderPath();
  if (SetPlectrumHitFolderCurrent() == noErr) {
    for (int32_t n = 0; n < kMostPlectrumHits; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "%d.wav", n);
      Handle sample = ReadWavFile(name, sampleRate);
      if (!sample) break;
      if (!Append(sample)) {
        DisposeHandle(sample);
        break;
      }
    }
  }
  if (!saved.empty()) SetCurrentFolderByPathOrId(saved.c_str(), 0);
}

const PlectrumHitSet* CurrentPlectrumHitSet() { return gSet.samples ? &gSet : nullptr; }

const int16_t* GetPlectrumHitSample(float* gain, int32_t* frameCount, float sampleRate, float x) {
  if (!gSet.samples || gSet.sampleRate != sampleRate) LoadPlectrumHitSamples(sampleRate);
  *gain = 0.0F;
  *frameCount = 0;
  const int32_t n = gSet.count;
  if (n <= 0) return nullptr;
  // Not-a-number picks the first.
  const double scaled = std::isnan(x) ? 0.0 : std::trunc(static_cast<double>(n) * x);
  int32_t index = scaled < 0.0 ? 0 : scaled >= n ? n - 1 : static_cast<int32_t>(scaled);
  Handle h = Entries()[index];
  *gain = std::isnan(x) ? 0.0F : x;
  *frameCount = GetHandleSize(h) / 2;
  return reinterpret_cast<const int16_t*>(*h);
}
