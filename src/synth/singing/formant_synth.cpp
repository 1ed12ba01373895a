#include "synth/singing/formant_synth.h"

#include <cmath>
#include <cstring>

#include "foundation/memory/memory.h"
#include "foundation/types.h"

const float ChoirDivisorTable[20] = {1.0f,  1.0f,  1.71f, 2.12f, 2.41f, 2.64f, 2.83f, 2.98f, 3.12f, 3.24f,
                                     3.35f, 3.44f, 3.53f, 3.61f, 3.69f, 3.76f, 3.82f, 3.89f, 3.94f, 4.0f};

namespace {

constexpr int32_t kDecibelEntries = 880;

FormantSynthState gFormantState{};
uint32_t gFormantSeed = 1;
float* DecibelGainTable = nullptr;

struct GlottalTable {
  float values[kMaxGlottalPeriod];
  int32_t period = -1;
  int32_t openRatio = -1;
};
GlottalTable gGlottal{};

// Halves go to even, as the rounding the synthesizer was tuned with.
inline int32_t NearestInt(double x) { return static_cast<int32_t>(std::nearbyint(x)); }

inline uint32_t NextFormantRandom() {
  gFormantSeed = gFormantSeed * 1103515245u + 12345u;
  return gFormantSeed;
}

// Gain of an integer dB field valid from lo to hi, else 0.
inline float FieldGain(int32_t decibels, int32_t lo, int32_t hi) {
  return decibels >= lo && decibels <= hi ? DecibelGain(static_cast<float>(decibels)) : 0.0f;
}

// Gain of a float dB value above 0 and up to 87.
inline float RampGain(float decibels) { return decibels > 0.0f && decibels <= 87.0f ? DecibelGain(decibels) : 0.0f; }

inline float StepResonator(FormantResonator& r, float x) {
  if (!r.Active) return 0.0f;
  float y = r.A * x + r.B * r.Y1 + r.C * r.Y2;
  if (std::fabs(y) <= 1e-7f) y = 0.0f;  // decaying filters never reach denormals
  r.Y2 = r.Y1;
  r.Y1 = y;
  return y;
}

}  // namespace

FormantSynthState& CurrentFormantSynth() { return gFormantState; }
uint32_t& FormantSynthSeed() { return gFormantSeed; }
const float* GlottalFlowTable() { return gGlottal.values; }

float DecibelGain(float decibels) {
  if (!DecibelGainTable) {
    DecibelGainTable = reinterpret_cast<float*>(NewPtrTagged(kDecibelEntries * 4, MakeTag("dbtl")));
    if (!DecibelGainTable) return 0.0f;
    for (int32_t i = 0; i < kDecibelEntries; ++i)
      DecibelGainTable[i] =
          static_cast<float>(std::pow(1.122462048309, i / 10.0) * 0.001 * 32767.0 / 26007.97883);
  }
  const int32_t index = NearestInt(10.0 * decibels);
  return index >= 0 && index < kDecibelEntries ? DecibelGainTable[index] : 0.0f;
}

void InitFormantSynth(int32_t choirCount, int32_t choirSpread) {
  FormantSynthState& s = gFormantState;
  DecibelGain(0.0f);  // builds the table
  s.MinusPiOverRate = static_cast<float>(-3.1415926535 / s.SampleRate);
  s.TwoPiOverRate = -2.0f * s.MinusPiOverRate;
  s.ChoirCount = 0;
  s.LastGlottalValue = 0.0f;
  for (int32_t i = 0; i < 6; ++i) {
    s.ParallelResonators[i].Y1 = s.ParallelResonators[i].Y2 = 0.0f;
    s.CascadeResonators[i].Y1 = s.CascadeResonators[i].Y2 = 0.0f;
  }
  s.LastParallelSource = 0.0f;
  s.PeriodFraction = s.PeriodFractionStep = s.Period = s.PeriodPosition = 0;
  s.ChoirSpread = static_cast<int16_t>(choirSpread);
  SetChoirVoices(choirCount);
}

void SetChoirVoices(int32_t count) {
  FormantSynthState& s = gFormantState;
  int32_t n = count;
  if (n >= 20) n = kMaxChoirVoices;
  if (n < 1) n = 1;
  if (n == 1 || n == s.ChoirCount) {
    s.ChoirCount = static_cast<int16_t>(n);
    return;
  }
  const float d = s.ChoirSpread / 500000.0f + 0.00001f;
  for (int32_t k = 0; k < n; ++k) {
    s.ChoirDrift[k] = static_cast<float>(NextFormantRandom() >> 17) * 2.0f * d / 32767.0f - d;
    s.ChoirPhase[k] = static_cast<float>(NextFormantRandom() >> 17) / 32767.0f;
  }
  s.ChoirDrift[0] = -d / 2.0f;
  s.ChoirDrift[1] = d / 2.0f;
  s.ChoirCount = static_cast<int16_t>(n);
}

void EndFormantSynth() {}

void SetResonator(float frequency, float bandwidth, FormantResonator* res) {
  const FormantSynthState& s = gFormantState;
  const float r = std::exp(bandwidth * s.MinusPiOverRate);
  res->C = -r * r;
  res->B = 2.0f * r * std::cos(frequency * s.TwoPiOverRate);
  res->A = 1.0f - res->B - res->C;
  res->Active = 1;
}

void SetParallelResonator(float frequency, float bandwidth, FormantResonator* res, float gain) {
  SetResonator(frequency, bandwidth, res);
  res->A *= gain;
  // A silenced formant rings out before it is skipped.
  res->Active = res->A == 0.0f && std::fabs(res->Y1) < 0.0001f && std::fabs(res->Y2) < 0.0001f ? 0 : 1;
}

void ResetPitchPeriod(const FormantFrame* frame) {
  FormantSynthState& s = gFormantState;
  const double x = frame->F0 >= 1 ? s.SampleRate * 100.0 / frame->F0 : 0.0;
  const int32_t period = NearestInt(x);
  // A pitch so high that its period rounds to no sample is not voiced: the
  // step below would divide by zero.
  if (frame->F0 < 1 || period < 1) {
    s.Period = 0;
    s.NoiseModulationPoint = 0;
    s.VoicingGain = s.ParallelVoicingGain = 0.0f;
  } else {
    s.Period = period;
    s.PeriodFractionStep = 65536 - NearestInt((x - period) * 65536.0 / period);
    if (s.Period > kMaxGlottalPeriod) s.Period = kMaxGlottalPeriod;
    s.NoiseModulationPoint = s.Period;
    if (frame->AV > 0 || frame->AVS >= 1) s.NoiseModulationPoint /= 2;
    BuildGlottalTable();
  }
  s.PeriodPosition = 0;
  s.LastGlottalValue = 0.0f;
}

void BuildGlottalTable() {
  const FormantSynthState& s = gFormantState;
  const int32_t period = s.Period;
  const int32_t ratio = static_cast<int32_t>(s.OpenRatioPercent);
  if (gGlottal.period == period && static_cast<float>(gGlottal.openRatio) == s.OpenRatioPercent) return;
  gGlottal.period = period;
  gGlottal.openRatio = ratio;
  if (period < 1) return;
  int32_t n = static_cast<int32_t>(period * s.OpenRatioPercent / 100.0f);
  if (n >= period - 1) n = period - 2;
  if (n < 10) n = 10;
  const float b = 1920000.0f / (static_cast<float>(n) * n);
  float a = n * b * 0.333f;
  float sum = 0.0f;
  float* table = gGlottal.values;
  for (int32_t k = 0; k < n; ++k) {
    a -= b;
    sum += a;
    table[k] = 0.0183f * sum + (k > 0 ? table[k - 1] : 0.0f);
  }
  for (int32_t k = n; k < period; ++k) table[k] = table[n - 1];
}

void RenderFormantBlock(const FormantFrame* frame, int16_t* samples, int32_t overwrite) {
  FormantSynthState& s = gFormantState;
  const int32_t length = s.BlockLength & 0xFFFF;

  if (s.ChoirCount >= 2) {
    for (int32_t k = 0; k < s.ChoirCount; ++k) {
      if (s.ChoirDrift[k] > 0.0f && s.ChoirPhase[k] > 1.0f) {
        s.ChoirDrift[k] = -s.ChoirDrift[k];
        s.ChoirPhase[k] = 1.0f;
      }
      if (s.ChoirDrift[k] < 0.0f && s.ChoirPhase[k] < 0.0f) {
        s.ChoirDrift[k] = -s.ChoirDrift[k];
        s.ChoirPhase[k] = 0.0f;
      }
    }
  }
  s.ModulationDepth = frame->ModulationDepth;

  s.AspirationGain = FieldGain(frame->AH, 1, 87) * 0.05f;
  s.FricationGain = FieldGain(frame->AF, 1, 87) * 0.25f;
  s.VoicingGain = frame->AV >= 8 && frame->AV <= 94 ? DecibelGain(static_cast<float>(frame->AV - 7)) : 0.0f;
  s.ParallelVoicingGain = FieldGain(frame->AVS, 1, 87);
  const int32_t amplitudes[6] = {frame->A1, frame->A2, frame->A3, frame->A4, frame->A5, frame->A6};
  static constexpr float kParallelScale[6] = {0.2f, 0.075f, 0.06f, 0.04f, 0.022f, 0.03f};
  float parallelGain[6];
  for (int32_t i = 0; i < 6; ++i) parallelGain[i] = FieldGain(amplitudes[i], 1, 87) * kParallelScale[i];
  s.CurrentGain = RampGain(frame->EndGain);
  s.StartGain = RampGain(frame->StartGain);

  const int32_t frequencies[6] = {frame->F1, frame->F2, frame->F3, frame->F4, frame->F5, frame->F6};
  const int32_t cascadeWidths[6] = {frame->B1, frame->B2, frame->B3, frame->B4, frame->B5, frame->B6};
  const int32_t parallelWidths[6] = {frame->B1p, frame->B2p, frame->B3p, frame->B4p, frame->B5p, frame->B6p};
  for (int32_t i = 5; i >= 0; --i)
    SetResonator(static_cast<float>(frequencies[i]), static_cast<float>(cascadeWidths[i]), &s.CascadeResonators[i]);
  for (int32_t i = 0; i < 6; ++i)
    SetParallelResonator(static_cast<float>(frequencies[i]), static_cast<float>(parallelWidths[i]),
                         &s.ParallelResonators[i], parallelGain[i]);

  if (s.Period < 1)
    ResetPitchPeriod(frame);
  else
    BuildGlottalTable();
  if (s.Period < 1) {
    // Adding silence leaves what other lines put in the buffer.
    if (overwrite) std::memset(samples, 0, sizeof(int16_t) * static_cast<size_t>(length));
    return;
  }

  const float endGain = s.CurrentGain;
  s.CurrentGain = s.StartGain;
  const float step = length > 0 ? (endGain - s.StartGain) / length : 0.0f;
  const float clipFloor = (100.0f - s.ClippingPercent) * -8192.0f / 100.0f;
  const float* table = gGlottal.values;

  for (int32_t i = 0; i < length; ++i) {
    s.PeriodFraction += s.PeriodFractionStep;
    if (s.PeriodFraction >= 65536) {
      s.PeriodFraction &= 0xFFFF;
      if (++s.PeriodPosition >= s.Period) {
        s.PeriodPosition = 0;
        ResetPitchPeriod(frame);
      }
    }

    float aspiration = 0.0f;
    float frication = 0.0f;
    if (s.AspirationGain != 0.0f || s.FricationGain != 0.0f) {
      float n = static_cast<float>(static_cast<int32_t>(NextFormantRandom() & 0x3FFF) - 8191);
      n *= s.PeriodPosition <= s.NoiseModulationPoint ? 4.0f : 2.0f;
      aspiration = s.AspirationGain * n;
      frication = s.FricationGain * n;
    }

    float source = 0.0f;
    // The pitch may stop inside the block (a new F0 below 1 at a period end):
    // the source is then silent, and the choir's modulo would divide by zero.
    if (s.Period >= 1) {
      if (s.ChoirCount < 2) {
        const int32_t p = s.PeriodPosition;
        const float t = s.PeriodFraction / 65536.0f;
        const float flow = p < s.Period - 1 ? table[p] * (1.0f - t) + table[p + 1] * t : table[p];
        source = flow - s.LastGlottalValue;
        s.LastGlottalValue = flow;
      } else {
        float sum = 0.0f;
        for (int32_t k = 0; k < s.ChoirCount; ++k) {
          const int32_t m = s.ChoirCount - k;
          const int32_t offset = NearestInt(static_cast<double>(s.ChoirPhase[k]) * s.Period);
          int32_t index = (s.PeriodPosition + s.Period + offset) % s.Period;
          if (index < 0) index += s.Period;
          s.ChoirPhase[k] += s.ChoirDrift[k];
          if (index > 0) {
            const float term = table[index] - table[index - 1];
            sum += (m & 1) ? term : -term;
          } else {
            sum -= table[0];
          }
        }
        source = sum / ChoirDivisorTable[s.ChoirCount];
      }
    }
    if (source < clipFloor) source = clipFloor;

    float cascade = s.VoicingGain * source + aspiration;
    for (int32_t r = 5; r >= 0; --r) cascade = StepResonator(s.CascadeResonators[r], cascade);

    const float p = aspiration + s.ParallelVoicingGain * source;
    const float f1 = StepResonator(s.ParallelResonators[0], p);
    const float q = frication + p - s.LastParallelSource;
    s.LastParallelSource = p;
    const float f2 = StepResonator(s.ParallelResonators[1], q);
    const float f3 = StepResonator(s.ParallelResonators[2], q);
    const float f4 = StepResonator(s.ParallelResonators[3], q);
    const float f5 = StepResonator(s.ParallelResonators[4], q);
    const float f6 = StepResonator(s.ParallelResonators[5], q);

    const double mixed = (cascade + f1 - f2 + f3 - f4 + f5 - f6) * s.CurrentGain * s.MasterGain;
    int64_t out = std::isfinite(mixed) ? static_cast<int64_t>(std::nearbyint(
                                             mixed > 1e9 ? 1e9 : (mixed < -1e9 ? -1e9 : mixed)))
                                       : 0;
    if (!overwrite) out += samples[i];
    if (out > 32767) out = 32767;
    if (out < -32768) out = -32768;
    samples[i] = static_cast<int16_t>(out);
    s.CurrentGain += step;
  }
}
