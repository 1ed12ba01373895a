// The singing voice's two synthesis paths, one choir voice each, on one
// core: the formant path (per 44-sample frame the drift, the envelope, the
// modulation and the formant synthesizer) and the spectral path (per
// millisecond a spectral fragment through the 150-partial bank). "rtf" is
// seconds of voice rendered per second of CPU; the goals are 200 (formant)
// and 50 (spectral). bench/voice/compare_espeak.py runs this program and
// espeak-ng's Klatt voice side by side.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "synth/singing/formant_synth.h"
#include "synth/singing/formant_test_support.h"
#include "voice/synthesis/additive_synthesis.h"
#include "voice/synthesis/sung_note_frames.h"
#include "voice/voice_init.h"
#include "voice/presets/voice_parameters.h"

namespace {

constexpr int32_t kNoteFrames = 500;  // half-second notes

VoiceParameters DefaultVoice() {
  InitVoiceLayer();
  VoiceParameters voice{};
  GetVoiceParameters(&voice);
  voice.fragments = nullptr;
  return voice;
}

void BM_FormantPath(benchmark::State& state) {
  VoiceParameters voice = DefaultVoice();
  StartTestFormantLine(static_cast<int32_t>(state.range(0)));
  SungLineRecord line{};
  line.Voice = &voice;
  std::vector<int16_t> block(44);
  const auto& vowels = EnglishVowelTargets();
  int64_t frames = 0;
  FormantFrame previous = VowelFrame(vowels[0], 220.0);
  for (auto _ : state) {
    const int64_t note = frames / kNoteFrames;
    if (frames % kNoteFrames == 0) {
      StartSungNote(&line, kNoteFrames);
      voice.driftState[2] = -1.0f;
    }
    FormantFrame f = VowelFrame(vowels[note % vowels.size()], 220.0);
    f.SingingFormantStrength = previous.SingingFormantStrength;
    f.StartGain = previous.EndGain;
    f.EndGain = 40.0f;
    SetDriftCoefficients(&voice, kNoteFrames, -1);
    float amplitude = 0.0f, factor = 0.0f;
    StepSungEnvelope(&line, 0, 0, &amplitude, &factor, 80.0f);
    const float hz = static_cast<float>(196.0 * std::pow(2.0, (note % 8) / 12.0));
    ComputeVoiceModulation(&line, &voice, &f, static_cast<int32_t>(frames * 44), nullptr, nullptr, hz * factor, 80.0f);
    RenderFormantBlock(&f, block.data(), 1);
    benchmark::DoNotOptimize(block.data());
    previous = f;
    ++frames;
  }
  state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()) * 44 / 44100,
                                             benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FormantPath)->Arg(1)->Arg(4);

// A vowel-like fragment of 16 rows of 256 bins.
struct BenchFragment {
  VoiceFragment record{};
  std::vector<float> spectra;
  BenchFragment(double f1, double f2) : spectra(16 * 256) {
    std::strcpy(record.name, "a");
    SpectralFragmentPart& s = record.variant.spectral;
    s.NbSpectre = 16;
    s.TailleSpectre = 256;
    s.StepLength = 256;
    s.PowerStart = s.PowerMax = 100.0f;
    s.BeginTrans = s.EndTrans = 30;
    s.NoiseRatio = 20;
    for (int32_t r = 0; r < 16; ++r)
      for (int32_t b = 0; b < 256; ++b) {
        const double f = b * 44100.0 / 512.0;
        spectra[r * 256 + b] = static_cast<float>(
            1e8 * (1.0 / (1.0 + std::pow((f - f1) / 80.0, 2)) + 0.5 / (1.0 + std::pow((f - f2) / 120.0, 2)) + 0.02));
      }
    s.spectra = spectra.data();
  }
};

void BM_SpectralPath(benchmark::State& state) {
  VoiceParameters voice = DefaultVoice();
  BenchFragment a(700, 1100), i(300, 2300);
  VoiceFragmentSet set{1, nullptr};
  PartialBank bank{};
  const SpectralFrameTiming timing{1, 100.0f, 1.69f};
  std::vector<int16_t> block(44);
  int64_t ms = 0;
  for (auto _ : state) {
    const int64_t note = ms / kNoteFrames;
    VoiceFragment* own = note % 2 ? &i.record : &a.record;
    VoiceFragment* next = own == &a.record ? &i.record : &a.record;
    const float hz = static_cast<float>(static_cast<double>(state.range(0)) * std::pow(2.0, (note % 8) / 12.0));
    RenderSpectralFrame(&set, &voice, &bank, own, -1, next, -1, -1, static_cast<int32_t>(ms % kNoteFrames),
                        kNoteFrames, voice.open_ratio, block.data(), 44, true, hz, 1.69f, timing);
    benchmark::DoNotOptimize(block.data());
    ++ms;
  }
  state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()) * 44 / 44100,
                                             benchmark::Counter::kIsRate);
}
// From G3 up (a tenor's middle), and from G2 (a bass's low notes: twice
// the partials under 15 kHz).
BENCHMARK(BM_SpectralPath)->Arg(196)->Arg(98);

}  // namespace

BENCHMARK_MAIN();
