#include "synth/strings/physical_body.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/files/app_folders.h"
#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "synth/strings/spectral.h"
#include "synth/strings/tagged_chunks.h"

namespace {

constexpr FourCharTag kSpectrumTag = MakeTag("vupa");
constexpr FourCharTag kEqualizerTag = MakeTag("speq");
constexpr FourCharTag kResponseTag = MakeTag("spe4");
constexpr FourCharTag kEnvelopeTag = MakeTag("mspe");
constexpr FourCharTag kImpulseTag = MakeTag("bwhn");
constexpr FourCharTag kSlapTag = MakeTag("bsln");
constexpr uint32_t kPhaseSeed = 10343;
constexpr int32_t kMaxSpectrumOrder = 16;  // 65537 bins, an FFT of 2^17

// The body's own generator: the classic C library sequence (15-bit
// values), so that a body prepared twice is the same body.
int32_t NextRandom(uint32_t* state) {
  *state = *state * 1103515245u + 12345u;
  return static_cast<int32_t>((*state / 65536u) % 32768u);
}

float* NewFloats(size_t count, FourCharTag tag) {
  if (count > 0x1FFFFFFF) return nullptr;
  return reinterpret_cast<float*>(NewPtrClearTagged(static_cast<int32_t>(count * sizeof(float)), tag));
}

void FreeFloats(float** array) {
  if (*array) DisposePtrTagged(*array);
  *array = nullptr;
}

// 2^k + 1 bins with k in 1..16: the sizes the inverse transform takes.
bool IsTransformSize(uint32_t bins) {
  for (int32_t k = 1; k <= kMaxSpectrumOrder; ++k)
    if (bins == (1u << k) + 1) return true;
  return false;
}

// A measured spectrum of any other size, spread linearly over the same
// 0..22050 Hz in the default bins.
float* ResampledSpectrum(const float* spectrum, uint32_t size) {
  float* out = NewFloats(kDefaultBodyBins, kSpectrumTag);
  if (!out) return nullptr;
  for (uint32_t i = 0; i < kDefaultBodyBins; ++i) {
    if (size == 1) {
      out[i] = spectrum[0];
      continue;
    }
    const double x = static_cast<double>(i) * (size - 1) / (kDefaultBodyBins - 1);
    const auto j = std::min(static_cast<uint32_t>(x), size - 2);
    const double t = x - j;
    out[i] = static_cast<float>(spectrum[j] + (spectrum[j + 1] - spectrum[j]) * t);
  }
  return out;
}

float EqualizerGain(const PhysicalBody* body, double f) {
  const int32_t points = body->equalizer ? body->nbeq : 0;
  // Without points the body colours nothing.
  if (points <= 0) return 1.0f;
  const float* eq = body->equalizer;
  double prevF = 0, prevG = 0;
  for (int32_t p = 0; p < points; ++p) {
    const double pf = eq[2 * p], pg = eq[2 * p + 1];
    if (f <= pf) {
      if (pf <= prevF) return static_cast<float>(pg);
      return static_cast<float>(prevG + (pg - prevG) * (f - prevF) / (pf - prevF));
    }
    prevF = pf;
    prevG = pg;
  }
  if (prevF >= 22050.0) return 0.0f;
  return static_cast<float>(std::max(0.0, prevG * (22050.0 - f) / (22050.0 - prevF)));
}

float Clamp01(double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); }

// "<name>_IR.dat" in the "Bodies" folder of the synthesizer's "Guitars"
// folder, or null; the current folder is restored. A name that would leave
// the folder is not looked for.
Handle ReadBodyFile(const char* name) {
  if (!name[0] || std::strchr(name, '/') || std::strlen(name) + 8 > kMaxOpenPath) return nullptr;
  const FolderRef guitars = GetAppFolderRef(AppFolder::Guitars);
  if (guitars.dirId == 0) return nullptr;
  FolderParamBlock saved{0, 0, nullptr, 0};
  if (PBHGetVol(&saved) != noErr) saved.dirId = 0;
  Handle file = nullptr;
  if (SetCurrentFolderByName(guitars.volume, guitars.dirId, "Bodies") == noErr)
    file = ReadWholeFileToHandle((std::string(name) + "_IR.dat").c_str());
  if (saved.dirId != 0) HSetVol(kFolderVolume, saved.dirId);
  return file;
}

}  // namespace

int16_t ReadSpectrumChunk(Handle file, int32_t parentOffset, PhysicalBody* body) {
  const int32_t spec = FindChunk(file, parentOffset, "SPEC", 0);
  if (spec < 0) return 0;
  int32_t size = 0;
  ReadChunkField(file, spec, "IRSpectrumsize", kChunkLong, 1, &size, sizeof size);
  FreeFloats(&body->IRSpectrum);
  body->IRSpectrumsize = 0;
  void* array = nullptr;
  const int32_t got = size > 0 ? ReadChunkArray(file, spec, "IRSpectrum", kChunkFloat, size, &array) : 0;
  auto* spectrum = static_cast<float*>(array);
  if (!spectrum || got <= 0) {
    if (spectrum) DisposePtrTagged(spectrum);
    return 1;
  }
  // Magnitudes: a negative or non-finite value is no magnitude.
  for (int32_t i = 0; i < got; ++i)
    if (!(spectrum[i] >= 0.0f) || !std::isfinite(spectrum[i])) spectrum[i] = 0.0f;
  const auto bins = static_cast<uint32_t>(got);
  if (!IsTransformSize(bins)) {
    float* resampled = ResampledSpectrum(spectrum, bins);
    DisposePtrTagged(spectrum);
    if (!resampled) return 1;
    spectrum = resampled;
    body->IRSpectrumsize = kDefaultBodyBins;
  } else {
    body->IRSpectrumsize = bins;
  }
  body->IRSpectrum = spectrum;
  return 1;
}

int16_t ReadBodyChunk(Handle file, int32_t parentOffset, PhysicalBody* body, BodySympathy* sympathy) {
  const int32_t at = FindChunk(file, parentOffset, "BODY", 0);
  if (at < 0 || !body) return 0;
  ReadChunkField(file, at, "isSimplifiedBody", kChunkByte, 1, &body->isSimplifiedBody, 1);
  ReadChunkField(file, at, "name", kChunkText, 1, body->name, sizeof body->name);
  ReadChunkField(file, at, "apertureType", kChunkLong, 1, &body->apertureType, sizeof(int32_t));
  float* const floats[] = {&body->apertureScale, &body->scale, &body->thickness, &body->hue, &body->volume};
  const char* const floatNames[] = {"apertureScale", "scale", "thickness", "hue", "volume"};
  for (size_t i = 0; i < 5; ++i) ReadChunkField(file, at, floatNames[i], kChunkFloat, 1, floats[i], sizeof(float));
  BodySympathy ignored{};
  BodySympathy* s = sympathy ? sympathy : &ignored;
  ReadChunkField(file, at, "sympathyPower", kChunkFloat, 1, &s->sympathyPower, sizeof(float));
  ReadChunkField(file, at, "sympathyDecay", kChunkFloat, 1, &s->sympathyDecay, sizeof(float));
  ReadChunkField(file, at, "sympathySharpness", kChunkFloat, 1, &s->sympathySharpness, sizeof(float));
  ReadChunkField(file, at, "sympathyDetune", kChunkFloat, 1, &s->sympathyDetune, sizeof(float));
  ReadSpectrumChunk(file, at, body);
  ReadChunkField(file, at, "IRSharpness", kChunkFloat, 1, &body->IRSharpness, sizeof(float));
  int16_t nbeq = 0;
  ReadChunkField(file, at, "nbeq", kChunkShort, 1, &nbeq, sizeof nbeq);
  FreeFloats(&body->equalizer);
  body->nbeq = 0;
  if (nbeq > 0) {
    void* array = nullptr;
    const int32_t got = ReadChunkArray(file, at, "equalizer", kChunkFloat, 2 * int32_t{nbeq}, &array);
    body->equalizer = static_cast<float*>(array);
    // Only whole pairs that are really there.
    body->nbeq = static_cast<int16_t>(got / 2);
    if (body->nbeq == 0) FreeFloats(&body->equalizer);
  }
  return 1;
}

int16_t VIBodyApplyStdParams(PhysicalBody* body) {
  Handle file = ReadBodyFile(body->name);
  if (!file) return 0;
  // The old spectrum goes only once the file is there: a missing file
  // leaves the body's own.
  FreeFloats(&body->IRSpectrum);
  body->IRSpectrumsize = 0;
  ReadSpectrumChunk(file, 0, body);
  const double x = std::min(1.0, double{body->thickness} * body->scale * 0.5);
  body->IRSharpness = (body->thickness - 1.0f) / 10.0f + 1.0f;
  float* eq = NewFloats(10, kEqualizerTag);
  if (!eq) {
    DisposeHandle(file);
    return 0;
  }
  const double a = body->apertureScale;
  eq[0] = 0;
  eq[1] = 0;
  eq[2] = x > 0 ? static_cast<float>(std::min(900.0, 1.0 / (x * x * x) + 70.0)) : 900.0f;
  eq[3] = Clamp01(0.625 - (1.0 - a * 0.5) * (1.0 - x) * (1.0 - x));
  eq[4] = body->apertureType == 0 ? 1000.0f : 5000.0f;
  double gain = 0;
  if (body->apertureType == 0) {
    gain = a * 0.5;
  } else if (body->apertureType == 1) {
    gain = a / 1.5;
  } else {
    Collapse("%s", "VIBodyApplyStdParams : VI_OUVERTURE_NONE non traite");
  }
  eq[5] = Clamp01(gain);
  eq[6] = 15000;
  eq[7] = static_cast<float>(std::min(1.0, a * a * 0.5));
  eq[8] = 22000;
  eq[9] = 0;
  FreeFloats(&body->equalizer);
  body->equalizer = eq;
  body->nbeq = 5;
  DisposeHandle(file);
  return 1;
}

float ComputeBodyResponse(const PhysicalBody* body, float frequency) {
  const double e = EqualizerGain(body, frequency);
  const double e5 = e * e * e * e * e;
  const uint32_t s = body->IRSpectrum ? body->IRSpectrumsize : 0;
  if (s == 0) return static_cast<float>(e5);
  const double x = (2.0 * s - 2.0) * frequency / 44100.0 + 0.5;
  const uint32_t bin = x <= 0 ? 0 : static_cast<uint32_t>(std::min<double>(x, s - 1));
  const double sharp = body->IRSharpness;
  const double p = sharp <= 1 ? sharp * sharp : std::sqrt(sharp);
  return static_cast<float>(e5 * std::pow(double{body->IRSpectrum[bin]}, p));
}

static float CurveAt(const float* curve, uint32_t n, float frequency) {
  if (!curve) return 1.0f;
  const double x = (2.0 * n - 2.0) * frequency / 44100.0;
  if (!(x >= 0) || x >= n - 2.0) return 0.0f;
  const auto i = static_cast<uint32_t>(x);
  return static_cast<float>(curve[i] + (curve[i + 1] - curve[i]) * (x - i));
}

float BodyResponseAt(const PhysicalBody* body, float frequency) {
  return CurveAt(body->response, body->responseSize, frequency);
}

float BodyEnvelopeAt(const PhysicalBody* body, float frequency) {
  return CurveAt(body->envelope, body->responseSize, frequency);
}

void PrepareBody(PhysicalBody* body) {
  FreeFloats(&body->response);
  FreeFloats(&body->envelope);
  body->responseSize = 0;
  if (body->isSimplifiedBody && !VIBodyApplyStdParams(body)) body->isSimplifiedBody = 0;
  const uint32_t n = body->IRSpectrum && body->IRSpectrumsize ? body->IRSpectrumsize : kDefaultBodyBins;
  float* response = NewFloats(n, kResponseTag);
  float* envelope = NewFloats(n, kEnvelopeTag);
  if (!response || !envelope) {
    FreeFloats(&response);
    FreeFloats(&envelope);
    return;
  }
  for (uint32_t i = 0; i < n; ++i)
    response[i] = ComputeBodyResponse(body, static_cast<float>(i * 44100.0 / (2.0 * n - 2.0)));
  for (uint32_t i = 0; i < std::min(n, 3u); ++i) response[i] = 0;
  float largest = 0;
  for (uint32_t i = n; i-- > 0;) {
    largest = std::max(largest, response[i]);
    envelope[i] = largest;
  }
  if (largest != 0) {
    for (uint32_t i = 0; i < n; ++i) {
      response[i] /= largest;
      envelope[i] /= largest;
    }
  }
  body->response = response;
  body->envelope = envelope;
  body->responseSize = n;
  BuildBodyImpulseResponse(body);
}

void BuildBodyImpulseResponse(PhysicalBody* body) {
  FreeFloats(&body->impulse);
  body->impulseLength = 0;
  body->onset = -1;
  body->peakIndex = 0;
  const uint32_t n = body->responseSize;
  if (n == 0 || !body->response || !IsTransformSize(n)) return;
  const uint32_t m = 2 * n - 2;
  int32_t order = 0;
  while ((1u << order) < m) ++order;
  std::vector<float> phases(n), signal(m);
  body->randomState = kPhaseSeed;
  for (uint32_t i = 0; i < n; ++i)
    phases[i] = static_cast<float>(2 * 3.1415926535 * ((NextRandom(&body->randomState) * 2) & 0x7FFF) / 32768.0);
  InverseSpectrum(body->response, phases.data(), order, signal.data());
  // A rate that is no rate is taken as 44100 Hz.
  const double rate = body->sampleRate > 0 && body->sampleRate <= 768000 ? body->sampleRate : 44100.0;
  // Samples from a quarter of the signal on, spread over the rate: the
  // reads stay below three quarters of it at any rate.
  const auto length = static_cast<uint32_t>(std::min(m * rate / 88200.0, 1e9));
  float* impulse = NewFloats(std::max(length, 1u), kImpulseTag);
  if (!impulse) return;
  for (uint32_t i = 0; i < length; ++i) {
    const auto from = rate == 44100.0 ? m / 4 + i : m / 4 + static_cast<uint32_t>(i * 44100.0 / rate);
    impulse[i] = signal[std::min(from, m - 1)];
  }
  body->impulse = impulse;
  body->impulseLength = length;
  if (length < 4) return;
  uint32_t peak = 0;
  float magnitude = 0;
  const uint32_t searched = length / 2 - 1;
  for (uint32_t i = 0; i < searched; ++i) {
    if (std::fabs(impulse[i]) > magnitude) {
      magnitude = std::fabs(impulse[i]);
      peak = i;
    }
  }
  if (magnitude > 0)
    for (uint32_t i = 0; i < length; ++i) impulse[i] /= magnitude;
  body->peakIndex = static_cast<int32_t>(peak);
  if (peak == 0) return;
  for (uint32_t k = peak;; --k) {
    if (k - 1 < 2 || impulse[k - 1] * impulse[peak] <= 0) {
      body->onset = static_cast<int32_t>(k - 1);
      break;
    }
  }
}

void BuildSlapShape(PhysicalBody* body, int32_t slapsize, float slapsharpness, float slappower) {
  FreeFloats(&body->slapShape);
  body->slapLength = 0;
  const int32_t n = std::clamp(slapsize, 0, kMaxSlapSize);
  if (n == 0) return;
  float* shape = NewFloats(static_cast<size_t>(n), kSlapTag);
  if (!shape) return;
  for (int32_t i = 0; i < n; ++i) {
    const double r = NextRandom(&body->randomState) / 32768.0;
    const double imp = body->impulse && static_cast<uint32_t>(i) < body->impulseLength ? body->impulse[i] : 0.0;
    shape[i] = static_cast<float>((n - i) * r * slapsharpness / n + 2 * imp * i / n +
                                  std::sin(i * 3.1415 / n + slapsharpness * 3.1415 * 0.5) * slappower);
  }
  body->slapShape = shape;
  body->slapLength = static_cast<uint32_t>(n);
}

void DisposeBody(PhysicalBody* body) {
  if (!body) return;
  FreeFloats(&body->IRSpectrum);
  FreeFloats(&body->impulse);
  FreeFloats(&body->slapShape);
  FreeFloats(&body->equalizer);
  FreeFloats(&body->response);
  FreeFloats(&body->envelope);
  body->IRSpectrumsize = 0;
  body->impulseLength = 0;
  body->slapLength = 0;
  body->nbeq = 0;
  body->responseSize = 0;
}

int16_t DuplicateBody(const PhysicalBody* from, PhysicalBody* to) {
  *to = *from;
  struct Array {
    float** field;
    size_t count;
    FourCharTag tag;
  };
  const Array arrays[] = {
      {&to->IRSpectrum, from->IRSpectrumsize, kSpectrumTag},
      {&to->equalizer, from->nbeq > 0 ? 2 * static_cast<size_t>(from->nbeq) : 0, kEqualizerTag},
      {&to->response, from->responseSize, kResponseTag},
      {&to->envelope, from->responseSize, kEnvelopeTag},
      {&to->impulse, from->impulseLength, kImpulseTag},
      {&to->slapShape, from->slapLength, kSlapTag},
  };
  for (const Array& a : arrays) *a.field = nullptr;
  const float* const sources[] = {from->IRSpectrum, from->equalizer, from->response,
                                  from->envelope,   from->impulse,   from->slapShape};
  for (size_t i = 0; i < 6; ++i) {
    if (!sources[i]) continue;
    float* copy = NewFloats(std::max<size_t>(arrays[i].count, 1), arrays[i].tag);
    if (!copy) {
      DisposeBody(to);
      return 0;
    }
    std::memcpy(copy, sources[i], arrays[i].count * sizeof(float));
    *arrays[i].field = copy;
  }
  return 1;
}
