// The singing voice's synthesis on arbitrary fragment values, as a damaged
// fragment file can give them: the bytes fill a formant frame (rendered by
// the formant synthesizer, alone and in a choir) and a spectral fragment's
// fields and spectra (sung for a few milliseconds, cross-faded, and as the
// breath that ends a silence).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"

#include "synth/singing/formant_synth.h"
#include "voice/synthesis/additive_synthesis.h"
#include "voice/presets/voice_parameters.h"

namespace {

struct Bytes {
  const uint8_t* data;
  size_t size, at = 0;
  template <class T>
  T Take() {
    T v{};
    if (at + sizeof v <= size) std::memcpy(&v, data + at, sizeof v);
    at += sizeof v;
    return v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  Bytes in{data, size};

  FormantSynthState& s = CurrentFormantSynth();
  s = FormantSynthState{};
  s.MasterGain = 1.69f;
  s.SampleRate = 44100;
  s.BlockLength = 44;
  s.OpenRatioPercent = static_cast<float>(in.Take<uint8_t>());
  s.ClippingPercent = static_cast<float>(in.Take<uint8_t>() % 101);
  InitFormantSynth(in.Take<uint8_t>() % 24, in.Take<uint8_t>());
  FormantFrame frame{};
  // F0 to AVS: the frame's 30 integer fields, one after another.
  static_assert(offsetof(FormantFrame, ModulationDepth) == 30 * sizeof(int32_t));
  for (int32_t i = 0; i < 30; ++i) {
    const int32_t v = in.Take<int32_t>();
    std::memcpy(reinterpret_cast<uint8_t*>(&frame) + i * sizeof(int32_t), &v, sizeof v);
  }
  frame.ModulationDepth = in.Take<float>();
  frame.EndGain = in.Take<float>();
  frame.StartGain = in.Take<float>();
  int16_t block[44] = {};
  for (int32_t b = 0; b < 8; ++b) RenderFormantBlock(&frame, block, b & 1);

  VoiceParameters voice{};
  voice.open_ratio = 90.0f;
  for (float& c : voice.coeffF) c = 1.0f;
  VoiceFragment fragment{};
  std::strcpy(fragment.name, "ASP");
  fragment.kind = in.Take<uint8_t>() % 7;
  fragment.weight = in.Take<int32_t>();
  SpectralFragmentPart& sp = fragment.variant.spectral;
  sp.BeginTrans = in.Take<int16_t>();
  sp.EndTrans = in.Take<int16_t>();
  sp.NoiseRatio = in.Take<int16_t>();
  sp.PowerStart = in.Take<float>();
  sp.PowerMax = in.Take<float>();
  sp.CloseLips = in.Take<float>();
  sp.NbSpectre = static_cast<int16_t>(in.Take<uint8_t>() % 9);  // the reader keeps the block that size
  sp.TailleSpectre = static_cast<int16_t>(in.Take<uint16_t>() % 257);
  sp.StepLength = in.Take<int16_t>();
  std::vector<float> spectra(static_cast<size_t>(sp.NbSpectre) * sp.TailleSpectre);
  for (float& v : spectra) v = in.Take<float>();
  sp.spectra = spectra.empty() ? nullptr : spectra.data();

  VoiceFragmentSet set{1, NewHandleClearTagged(static_cast<int32_t>(sizeof(VoiceFragment)), kFragmentSetTag)};
  if (set.records) std::memcpy(*set.records, &fragment, sizeof fragment);
  PartialBank bank{};
  for (float& f : sp.formants) f = in.Take<float>();
  float from[6], toward[6];
  for (float& f : from) f = in.Take<float>();
  for (float& f : toward) f = in.Take<float>();
  const uint8_t glides = in.Take<uint8_t>();
  const SpectralFrameTiming timing{1,      50.0f, 1.69f, glides & 1 ? from : nullptr, glides & 2 ? toward : nullptr,
                                   glides >> 2};
  const int32_t length = in.Take<uint8_t>() + 1;
  const float pitch = 80.0f + in.Take<uint8_t>() * 4.0f;
  for (int32_t ms = 0; ms < 6; ++ms)
    RenderSpectralFrame(&set, &voice, &bank, &fragment, ms & 1 ? 0 : -1, &fragment, 0, in.Take<int8_t>(),
                        ms * length / 6, length, 90.0f, block, 44, ms == 0, pitch, 1.0f, timing);
  BreathLine line{&set, &voice, &bank, 1.69f, 441000, 0, nullptr, nullptr, nullptr};
  RenderSilenceWithBreath(&line, pitch, in.Take<uint8_t>());
  if (set.records) DisposeHandle(set.records);
  return 0;
}
