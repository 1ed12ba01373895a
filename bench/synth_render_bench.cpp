// The synthesizer's chunk render: N looped voices mixed into one chunk of
// 16-bit stereo at 44100 Hz, at qualities 0, 1 and 2, with every voice on
// the one channel of a score-less mixer or spread over 16 staff channels.
// BM_RenderEffects adds, over 16 staff channels, the inserts on every channel
// (resonator, overdrive, flanger, multiband equalizer, LFO panner), then the
// shared reverb and delay units, then the full master chain.
// BM_MasterChainPart times each part of the master chain alone on a chunk.
// "rtf" is seconds of sound rendered per second on one core. The slot
// benchmark times whole ring slots (3 chunks, 15 ms) and reports p50/p99.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "foundation/memory/memory.h"
#include "score/instruments/instrument_table.h"
#include "score/score_record.h"
#include "score/staff_record.h"
#include "synth/render/chunk_render.h"
#include "synth/effects/channel_inserts.h"
#include "synth/effects/effect_channels.h"
#include "synth/effects/effect_units.h"
#include "synth/effects/master_effects.h"
#include "synth/sounds/instrument_sounds.h"
#include "synth/samples/sample_block.h"
#include "synth/voices/voices.h"

namespace {

constexpr int kChannelsWith = 16;

Handle LoopedSine() {
  Handle block = NewSampleBlock(44000, 16, RateCodeFromHz(44000));
  auto* data = static_cast<int16_t*>(SampleBlockData(block));
  for (int i = 0; i <= 44000; ++i) data[i] = static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * i / 100.0)));
  SampleBlock* h = SampleBlockHeaderOf(block);
  h->rootKey = 69;
  h->loopStart = 100;
  h->loopEnd = 44000;
  return block;
}

struct Rig {
  InstrumentRecord instrument{};
  ScoreHandle score = nullptr;
  std::vector<StaffHandle> staves;
  Rig(int voices, uint32_t quality, bool channels) {
    DigitalOutputConfig config;
    config.Quality = quality;
    if (channels) {
      score = NewScoreObject(nullptr);
      for (int i = 0; i < kChannelsWith; ++i) staves.push_back(NewStaff(score, kStandardStaff));
    }
    OpenEffectChannels(score, &config);
    AllocateVoiceTable(voices);
    instrument.index = 0;
    instrument.used = 1;
    InstrumentSounds* s = GetInstrumentSounds(&instrument, true);
    s->Samples[0] = LoopedSine();
    for (int i = 0; i < voices; ++i) {
      SynthVoice* v = AllocateVoice(&instrument);
      v->Staff = channels ? staves[i % kChannelsWith] : nullptr;
      StartVoice(v, i, 0, &instrument, s->Samples[0], 256, nullptr, 40 + i % 48, 100, 100000000, 0, 0, VoiceNote{});
    }
  }
  ~Rig() {
    CloseEffectChannels();
    FreeVoiceTable();
    FreeInstrumentSampleSlots(&instrument);
  }
};

void BM_RenderChunk(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  Rig rig(voices, static_cast<uint32_t>(state.range(1)), state.range(2) != 0);
  uint8_t out[880];
  for (auto _ : state) {
    MixEffectChannels(nullptr, out, sizeof out);
    benchmark::DoNotOptimize(out);
  }
  int sounding = 0;
  for (int i = 0; i < GetVoiceTableCount(); ++i) sounding += GetVoiceTable()[i].State != kVoiceFree;
  if (sounding != voices) state.SkipWithError("voices ended during the run");
  state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()) * 220 / 44100,
                                             benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderChunk)
    ->ArgNames({"voices", "quality", "channels"})
    ->ArgsProduct({{8, 32, 64, 128}, {0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// stage: 0 plain mixing, 1 inserts on every channel, 2 plus the shared
// units, 3 plus the full master chain (the equalizer turned on beside the
// settings' reverb, widening, volume and limiter). From 16 voices every
// channel has sound; below, the channels without a voice still run their
// inserts, as a flanger keeps them sounding.
void BM_RenderEffects(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  const int stage = static_cast<int>(state.range(1));
  MasterEffectSettings master;
  master.equalizerOn = 1;
  for (int b = 0; b < 11; ++b) master.bandLevels[b] = static_cast<int16_t>(b % 2 ? 3 : -3);
  if (stage >= 3) SetMasterEffectSettings(&master);
  Rig rig(voices, 1, true);
  const int32_t reverb = FindOrCreateEffectUnit(3, 1800, 50, 0);
  const int32_t delay = FindOrCreateEffectUnit(2, 300, 40, 1);
  for (int i = 1; stage >= 1 && i <= kChannelsWith; ++i) {
    EffectChannel& c = Mixer().channels[i];
    c.ResonatorOn = 1;
    c.ResonatorGain = 80;
    c.Frequency = c.FrequencyTarget = ResonatorCoefficient(800, 44100);
    c.Resonance = c.ResonanceTarget = ResonanceValue(50, 44100);
    c.DistortionOn = 1;
    c.DistortionThreshold = GetOverdriveThreshold(40);
    c.DistortionGain = 300;
    c.DistortionTone = 200;
    c.FlangerOn = 1;
    c.FlangerDelayMin = c.FlangerDelay = 150 << 16;
    c.FlangerDelayMax = 250 << 16;
    c.FlangerStep = 1 << 14;
    c.FlangerDepth = 128;
    c.EqualizerMode = 2;
    for (int b = 0; b < 11; ++b) c.Bands[b].Gain = static_cast<float>(b % 3) * 4 - 4;
    c.PanningOn = 1;
    c.PanningLfo = 1;
    c.LfoPhaseStep = 20000;
    c.LfoStereoMax = 32767;
    c.LfoFadeMax = 16384;
    if (stage >= 2) {
      c.EffectUnit = i % 2 ? reverb : delay;
      c.SendLevel = 64;
    }
  }
  uint8_t out[880];
  for (auto _ : state) {
    MixEffectChannels(nullptr, out, sizeof out);
    benchmark::DoNotOptimize(out);
  }
  SetMasterEffectSettings(nullptr);
  state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()) * 220 / 44100,
                                             benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderEffects)
    ->ArgNames({"voices", "stage"})
    ->ArgsProduct({{8, 16, 32}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMicrosecond);

// Whole slots of a ring at the default latency (3 chunks of 220 frames).
void BM_RenderSlotPercentiles(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  Rig rig(voices, 1, true);
  uint8_t out[3 * 880];
  std::vector<double> times;
  times.reserve(1 << 16);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int c = 0; c < 3; ++c) MixEffectChannels(nullptr, out + c * 880, 880);
    times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    benchmark::DoNotOptimize(out);
  }
  std::sort(times.begin(), times.end());
  const double slotUs = 3 * 220 * 1e6 / 44100;
  const double p50 = times[times.size() / 2];
  const double p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = p99;
  state.counters["p99_of_slot_pct"] = 100.0 * p99 / slotUs;
}
BENCHMARK(BM_RenderSlotPercentiles)->ArgName("voices")->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The master chain's parts on one chunk of 220 four-channel frames of
// noise, each alone: 0 equalizer (11 bands), 1 reverb (send, input filters,
// ten combs), 2 widening filters, 3 cross-feed, 4 volume and limiter,
// 5 the reverb's input filters alone.
void BM_MasterChainPart(benchmark::State& state) {
  MasterEffectSettings master;
  master.equalizerOn = 1;
  for (int b = 0; b < 11; ++b) master.bandLevels[b] = static_cast<int16_t>(b % 2 ? 3 : -3);
  SetMasterEffectSettings(&master);
  OpenMasterEffects(44100, 4, 2, 220);
  std::vector<int32_t> noise(880), mix(880), out(440);
  uint32_t seed = 1;
  for (int32_t& v : noise) v = static_cast<int32_t>(seed = seed * 1664525u + 1013904223u) >> 6;
  float lowPass[4] = {}, dc[4] = {};
  const int part = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::copy(noise.begin(), noise.end(), mix.begin());
    std::copy(noise.begin(), noise.begin() + 440, out.begin());
    switch (part) {
      case 0: ApplyMasterEqualizer(mix.data(), 220, 4); break;
      case 1: ApplyMasterReverb(mix.data(), 220, 4); break;
      case 2: benchmark::DoNotOptimize(WideningHistoryStep(mix.data(), 220)); break;
      case 3: WideningCrossFeed(out.data(), 220, 1.2f); break;
      case 4:
        ApplyMasterVolume(out.data(), 220, 2, master.masterVolume * 256);
        ApplyMasterLimiter(out.data(), 220, 2);
        break;
      default: FilterReverbInput(mix.data(), 220, 4, lowPass, dc, 0.3f); break;
    }
    benchmark::DoNotOptimize(mix.data());
    benchmark::DoNotOptimize(out.data());
  }
  CloseMasterEffects();
  SetMasterEffectSettings(nullptr);
}
BENCHMARK(BM_MasterChainPart)->ArgName("part")->DenseRange(0, 5);

}  // namespace

BENCHMARK_MAIN();
