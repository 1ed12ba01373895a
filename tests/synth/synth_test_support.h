// Shared helpers of the synthesizer tests: synthesized samples and a small
// instrument that plays them.
#pragma once
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "score/instruments/instrument_table.h"
#include "synth/sounds/instrument_sounds.h"
#include "synth/samples/sample_block.h"

// A 16-bit block of `frames` samples of a sine of `hz` at `rateHz`, rooted
// at `rootKey`, looped over whole periods from `loopFrom` when asked.
inline Handle MakeSineBlock(int32_t frames, double hz, int32_t rateHz, int8_t rootKey, bool loop) {
  Handle block = NewSampleBlock(frames, 16, RateCodeFromHz(rateHz));
  auto* data = static_cast<int16_t*>(SampleBlockData(block));
  for (int32_t i = 0; i <= frames; ++i) data[i] = static_cast<int16_t>(std::lround(16000.0 * std::sin(2 * M_PI * hz * i / rateHz)));
  SampleBlock* h = SampleBlockHeaderOf(block);
  h->rootKey = rootKey;
  h->highestKey = 127;
  if (loop) {
    const double period = rateHz / hz;
    const auto periods = static_cast<int32_t>(std::floor((frames - 1) / period));
    h->loopStart = 0;
    h->loopEnd = static_cast<uint32_t>(std::lround(periods * period));
  }
  return block;
}

// An instrument record (not in any score) whose slot 0 plays `block`.
struct TestInstrument {
  InstrumentRecord record{};
  explicit TestInstrument(Handle block, int16_t index = 0) {
    record.index = index;
    record.used = 1;
    record.volume = 127;
    record.volumeEnabled = 0;
    record.deviceKind = MakeTag("exmo");
    InstrumentSounds* s = GetInstrumentSounds(&record, true);
    s->Samples[0] = block;
    s->Template.Zones[0].AttackRate = 9999;
    s->Template.Zones[0].DecayRate = 0;
    s->Template.Zones[0].ReleaseRate = 3000;
    s->Template.ZoneCount = 1;
    s->SoundsLoaded = 1;
  }
  ~TestInstrument() { FreeInstrumentSampleSlots(&record); }
  InstrumentSounds* sounds() { return record.sampledSounds; }
};

// Frequency of a steady tone from its rising zero crossings (interpolated),
// reading every `stride`-th sample; 0 with fewer than two crossings.
template <typename T>
double EstimateFrequency(const T* s, size_t count, size_t stride, double rateHz) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 0; i + stride < count; i += stride) {
    if (s[i] < 0 && s[i + stride] >= 0) {
      const double at = static_cast<double>(i / stride) + static_cast<double>(-s[i]) / (s[i + stride] - s[i]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  return crossings < 2 ? 0.0 : (crossings - 1) * rateHz / (last - first);
}

// The time in seconds an impulse response (`channels` interleaved) takes to
// fall by `decibels` (60: RT60): Schroeder's backward-integrated energy decay
// curve, fitted by least squares between -5 and -35 dB and extrapolated.
inline double ReverbTimeSeconds(const std::vector<double>& response, int32_t channels, int32_t rate,
                                double decibels = 60) {
  const size_t frames = response.size() / static_cast<size_t>(channels);
  std::vector<double> remaining(frames + 1, 0.0);
  for (size_t i = frames; i-- > 0;) {
    double e = 0;
    for (int32_t c = 0; c < channels; ++c) e += response[i * channels + c] * response[i * channels + c];
    remaining[i] = remaining[i + 1] + e;
  }
  if (remaining[0] <= 0) return 0;
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < frames; ++i) {
    const double level = 10 * std::log10(remaining[i] / remaining[0] + 1e-300);
    if (level > -5) continue;
    if (level < -35) break;
    const double t = static_cast<double>(i) / rate;
    n += 1, sx += t, sy += level, sxx += t * t, sxy += t * level;
  }
  if (n < 2) return 0;
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);  // dB per second
  return slope < 0 ? -decibels / slope : 0;
}
