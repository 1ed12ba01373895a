// Sections: reading the strings and microphones; preparation, pitch, finger
// and mute; excitation; the per-chunk update and the per-sample step; fret
// wave tables; copies and disposal.
#include "synth/strings/plucked_string.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "synth/effects/mix_frame_vectors.h"
#include "synth/strings/physical_model.h"
#include "synth/strings/tagged_chunks.h"

namespace {

constexpr FourCharTag kStringTag = MakeTag("vist");
constexpr FourCharTag kStringListTag = MakeTag("vsts");
constexpr FourCharTag kMicRowTag = MakeTag("vimc");
constexpr FourCharTag kTableListTag = MakeTag("shsa");
constexpr FourCharTag kTableDataTag = MakeTag("shdt");
constexpr int32_t kTableHarmonics = 149;

// A count or a tap from a float that outside data may have made anything:
// not a number gives 0, and the range stays far inside 32 bits.
int32_t ClampToInt(float v) {
  if (!(v == v)) return 0;
  constexpr float kLimit = 1073741824.0F;
  if (v >= kLimit) return 1 << 30;
  if (v <= -kLimit) return -(1 << 30);
  return static_cast<int32_t>(v);
}

float ReadFloat(Handle file, int32_t body, const char* name) {
  float v = 0.0F;
  ReadChunkField(file, body, name, kChunkFloat, 1, &v, sizeof v);
  return v;
}

int16_t ReadShort(Handle file, int32_t body, const char* name) {
  int16_t v = 0;
  ReadChunkField(file, body, name, kChunkShort, 1, &v, sizeof v);
  return v;
}

uint8_t ReadByte(Handle file, int32_t body, const char* name) {
  uint8_t v = 0;
  ReadChunkField(file, body, name, kChunkByte, 1, &v, sizeof v);
  return v;
}

PluckedString* ReadOneString(Handle file, int32_t body) {
  auto* s = reinterpret_cast<PluckedString*>(NewPtrClearTagged(sizeof(PluckedString), kStringTag));
  if (!s) return nullptr;
  s->emptyfreq = ReadFloat(file, body, "emptyfreq");
  s->lengthincm = ReadFloat(file, body, "lengthincm");
  s->decay = ReadFloat(file, body, "decay");
  s->volume = ReadFloat(file, body, "volume");
  s->soundsharpness = ReadFloat(file, body, "soundsharpness");
  s->traitdensity = ReadFloat(file, body, "traitdensity");
  s->traitroughness = ReadFloat(file, body, "traitroughness");
  char name[24];
  for (int32_t h = 0; h < kHarmonicWeightCount; ++h) {
    std::snprintf(name, sizeof name, "harmotable.%ld", static_cast<long>(h));
    s->harmotable[h] = ReadFloat(file, body, name);
  }
  s->nbfrets = ReadShort(file, body, "nbfrets");
  void* frets = nullptr;
  const int32_t stored = ReadChunkArray(file, body, "frets", kChunkFloat, std::max<int32_t>(s->nbfrets, 0), &frets);
  s->frets = static_cast<float*>(frets);
  s->storedFrets = static_cast<int16_t>(std::min<int32_t>(stored, INT16_MAX));
  return s;
}

// Glide curve: a slow start and end around a steeper middle, built once.
// The cubic ease runs to entry 20, where its slope meets that of the
// straight middle, and the end mirrors the start, so the finger never moves
// back on its way.
const std::array<float, 100>& GlideCurve() {
  static const std::array<float, 100> curve = [] {
    std::array<float, 100> c{};
    constexpr int kEase = 20;
    for (int i = 0; i <= kEase; ++i) {
      const float x = static_cast<float>(i) / 41.0F;
      c[static_cast<size_t>(i)] = x * x * x / 1.2F;
      c[static_cast<size_t>(99 - i)] = 1.0F - x * x * x / 1.2F;
    }
    const float from = c[kEase];
    const float step = (1.0F - 2.0F * from) / static_cast<float>(99 - 2 * kEase);
    for (int i = kEase + 1; i < 99 - kEase; ++i) c[static_cast<size_t>(i)] = from + static_cast<float>(i - kEase) * step;
    return c;
  }();
  return curve;
}

// xorshift32: the slide noise's generator, one per string.
float NextUniform(uint32_t* seed) {
  uint32_t x = *seed ? *seed : 0x9E3779B9U;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  *seed = x;
  return static_cast<float>(x >> 8) / 16777216.0F;
}

void ApplyLength(PluckedString* s, float length) {
  s->currentLength = length;
  s->linesCleared = 0;
  if (s->mainLine) SetDelayLineLength(s->mainLine, true, length, s->farthestMicrophone);
  if (s->sympatheticLine) SetDelayLineLength(s->sympatheticLine, true, length / s->detuneFactor, s->farthestMicrophone);
}

// The length the finger gives: the first fret not above it when pressing
// fully; a light touch keeps the length (or the open string in full contact).
float ChooseSoundingLength(const PluckedString* s) {
  const float open = s->openLength;
  if (s->currentPressure == 1.0F) {
    if (s->nbfrets <= 0 || !s->frets) return s->currentPosition;
    if (s->currentPosition == 0.0F) return s->frets[0] * open;
    for (int32_t k = 0; k < s->nbfrets; ++k) {
      if (s->frets[k] * open <= s->currentPosition) return s->frets[k] * open;
    }
    return s->frets[s->nbfrets - 1] * open;
  }
  return s->fullContact ? open : s->soundingLength;
}

void ChooseAndApplyLength(PluckedString* s) {
  s->soundingLength = ChooseSoundingLength(s);
  if (s->soundingLength > 0.0F) ApplyLength(s, s->soundingLength);
}

void UpdateLoss(PluckedString* s) {
  const float m = s->mutePrevious + (s->muteNext - s->mutePrevious) * s->muteProgress;
  const float u = 1.0F - m;
  if (s->mainLine) {
    SetDelayLineDecay(s->mainLine, s->emptyfreq, (s->soundsharpness + 1.0F) * u * u - 1.0F, (s->decay + 1.0F) * u - 1.0F,
                      s->sampleRate);
    s->mainLoss = s->mainLine->targetLowpass;
  }
  if (s->sympatheticLine) {
    // The second line is the same string: a mute damps it as it damps the
    // first, down to no ring at all when full (scaling its values by u alone
    // would leave a muted string ringing at the 3 s a 20 dB of decay 0).
    SetDelayLineDecay(s->sympatheticLine, s->detuneFactor * s->emptyfreq,
                      (s->soundsharpness * s->sympathySharpness + 1.0F) * u * u - 1.0F,
                      (s->decay * s->sympathyDecay + 1.0F) * u - 1.0F, s->sampleRate);
    s->sympatheticLoss = s->sympatheticLine->targetLowpass;
  }
}

float NextFromStream(StringExcitation* x) {
  if (x->remaining <= 0) return 0.0F;
  --x->remaining;
  float v = 0.0F;
  if (x->table && x->table->length > 0 && x->table->samples) {
    if (x->position < 0 || static_cast<uint32_t>(x->position) >= x->table->length) x->position = 0;
    v = x->table->samples[x->position] * x->level * x->level * x->envelope;
    ++x->position;
  }
  if (x->hold > 0) {
    --x->hold;
  } else {
    x->envelope -= x->decayStep;
    if (x->envelope < 0.0F || x->envelope > 1.0F) x->envelope = 0.0F;
  }
  return v;
}

float NextExcitation(PluckedString* s) {
  if (s->preImpulse.remaining > 0) return NextFromStream(&s->preImpulse);
  return NextFromStream(&s->generators[0]) + NextFromStream(&s->generators[1]) + NextFromStream(&s->generators[2]);
}

// A generator over `length` samples holding for `sustain` of them, then
// falling linearly to 0.
void StartGenerator(StringExcitation* x, float length, float sustain) {
  x->remaining = ClampToInt(length);
  x->hold = ClampToInt(sustain * length);
  x->decayStep = sustain >= 1.0F ? 1.0F : 1.0F / ((1.0F - sustain) * length);
  if (!std::isfinite(x->decayStep)) x->decayStep = 1.0F;
  x->envelope = 1.0F;
  x->position = 0;
}

constexpr uint8_t kSomeFrets = 1;
constexpr uint8_t kEveryFret = 2;

bool FretWanted(const PluckedString* s, int32_t fret) {
  if (s->someFrets != kSomeFrets) return true;
  return fret >= 0 && fret < 128 && ((s->wantedFrets[fret / 64] >> (fret % 64)) & 1U) != 0;
}

const FretWaveTable* FretTable(const PluckedString* s, int32_t fret, int32_t brightness) {
  if (!s->fretTables || fret < 0 || fret >= s->nbfrets) return nullptr;
  const int32_t t = std::clamp(brightness, 0, kTablesPerFret - 1);
  const FretWaveTable* own = &s->fretTables[fret * kTablesPerFret + t];
  if (own->samples || FretWanted(s, fret)) return own;
  // A fret the music did not lead the preparation to: the nearest fret
  // that has its tables lends them.
  for (int32_t d = 1; d < s->nbfrets; ++d) {
    for (const int32_t j : {fret - d, fret + d}) {
      if (j >= 0 && j < s->nbfrets && s->fretTables[j * kTablesPerFret + t].samples)
        return &s->fretTables[j * kTablesPerFret + t];
    }
  }
  return own;
}

int32_t NearestFret(const PluckedString* s) {
  if (s->nbfrets <= 0 || !s->frets || !(s->openLength > 0.0F)) return -1;
  const float ratio = s->soundingLength / s->openLength;
  int32_t best = 0;
  float bestDistance = std::fabs(s->frets[0] - ratio);
  for (int32_t j = 1; j < s->nbfrets; ++j) {
    const float d = std::fabs(s->frets[j] - ratio);
    if (d < bestDistance) {  // frets fall along the neck: a tie keeps the lower fret
      best = j;
      bestDistance = d;
    }
  }
  return best;
}

float MicRowVolume(const PluckPlayMode& mode, int32_t row) {
  return row == 0 ? mode.volMicRow1 : row == 1 ? mode.volMicRow2 : mode.volMicRow3;
}

bool MicRowReverted(const PluckPlayMode& mode, int32_t row) {
  return (row == 0 ? mode.revertMicRow1 : row == 1 ? mode.revertMicRow2 : mode.revertMicRow3) != 0;
}

const MicrophoneEntry* MicFor(const PhysicalInstrument* instrument, int32_t row, int32_t string) {
  if (!instrument->micRows[row] || string >= instrument->micRowSizes[row]) return nullptr;
  return &instrument->micRows[row][string];
}

int32_t Tap(float samples) { return ClampToInt(samples); }

// The rows that listen to this string under the live play mode, their taps
// on both lines and their weights (row volume, entry volume, sign), taken
// once a chunk.
void RefreshMicTaps(const PhysicalInstrument* instrument, PluckedString* s, int32_t string) {
  const PluckPlayMode& mode = instrument->livePlayMode;
  s->micTapCount = 0;
  for (int32_t r = 0; r < kMicrophoneRowCount; ++r) {
    const MicrophoneEntry* mic = MicFor(instrument, r, string);
    const float rowVolume = MicRowVolume(mode, r);
    if (!mic || mic->volume == 0.0F || rowVolume == 0.0F) continue;
    MicTap& tap = s->micTaps[s->micTapCount++];
    // At the bridge end only the outgoing wave is heard.
    tap.mode = mic->position != 0.0F ? 3 : 2;
    tap.main = mic->position != 0.0F ? Tap(mic->position * s->mainLine->nominalLength) : 0;
    tap.sympathetic =
        mic->position != 0.0F && s->sympatheticLine ? Tap(mic->position * s->sympatheticLine->nominalLength) : 0;
    tap.weight = mic->volume * rowVolume * (MicRowReverted(mode, r) ? -1.0F : 1.0F);
  }
  s->micTapsStale = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading

void ReadStringsChunk(Handle file, int32_t parentOffset, PhysicalInstrument* instrument) {
  const int32_t stgs = FindChunk(file, parentOffset, "STGS", 0);
  if (stgs < 0) return;
  instrument->isSimplifiedStrings = ReadByte(file, stgs, "isSimplifiedStrings");
  ReadChunkField(file, stgs, "stringSetName", kChunkText, 1, instrument->stringSetName, sizeof instrument->stringSetName);
  instrument->isSimplifiedMicrophones = ReadByte(file, stgs, "isSimplifiedMicrophones");
  const int16_t count = ReadShort(file, stgs, "nbStrings");
  if (count <= 0) return;
  auto* list = reinterpret_cast<PluckedString**>(
      NewPtrClearTagged(static_cast<int32_t>(sizeof(PluckedString*)) * count, kStringListTag));
  if (!list) return;
  if (instrument->strings) {  // a model read again lets its old strings go
    for (int16_t i = 0; i < instrument->nbStrings; ++i) DisposePluckedString(instrument->strings[i]);
    DisposePtr(instrument->strings);
  }
  instrument->strings = list;
  instrument->nbStrings = count;
  for (int16_t i = 0; i < count; ++i) {
    const int32_t strg = FindChunk(file, stgs, "STRG", static_cast<uint32_t>(i));
    if (strg >= 0) list[i] = ReadOneString(file, strg);
  }
}

void ReadMicrophonesChunk(Handle file, int32_t parentOffset, PhysicalInstrument* instrument) {
  const int32_t mics = FindChunk(file, parentOffset, "MICS", 0);
  if (mics < 0) return;
  instrument->isSimplifiedMicrophones = ReadByte(file, mics, "isSimplifiedMicrophones");
  for (int32_t r = 0; r < kMicrophoneRowCount; ++r) {
    const int32_t row = FindChunk(file, mics, "MROW", static_cast<uint32_t>(r));
    if (row < 0) continue;
    const int16_t count = ReadShort(file, row, "nbMics");
    if (count <= 0) continue;
    auto* entries = reinterpret_cast<MicrophoneEntry*>(
        NewPtrClearTagged(static_cast<int32_t>(sizeof(MicrophoneEntry)) * count, kMicRowTag));
    if (!entries) continue;
    DisposePtr(instrument->micRows[r]);
    instrument->micRows[r] = entries;
    instrument->micRowSizes[r] = count;
    for (int16_t m = 0; m < count; ++m) {
      const int32_t mic = FindChunk(file, row, "MIC_", static_cast<uint32_t>(m));
      if (mic < 0) continue;
      entries[m].position = ReadFloat(file, mic, "position");
      entries[m].volume = ReadFloat(file, mic, "volume");
    }
  }
}

// ---------------------------------------------------------------------------
// Preparation, pitch, finger and mute

int32_t PreparePluckedString(PluckedString* s, float power, float decayRatio, float sharpnessRatio, float detuneCents,
                             float rate) {
  DisposeDelayLine(s->mainLine);
  DisposeDelayLine(s->sympatheticLine);
  s->mainLine = nullptr;
  s->sympatheticLine = nullptr;
  s->linesCleared = 0;
  s->sympathyPower = power;
  s->sympathyDecay = decayRatio;
  s->sympathySharpness = sharpnessRatio;
  s->sympathyDetune = detuneCents;
  const float d = std::pow(2.0F, detuneCents / 1200.0F);
  s->detuneFactor = d;
  if (rate != 0.0F) s->sampleRate = rate;
  if (s->sampleRate == 0.0F) s->sampleRate = 44100.0F;
  if (!(s->emptyfreq > 0.0F)) return 0;
  const float open = s->sampleRate / (2.0F * s->emptyfreq);
  s->openLength = open;
  s->currentLength = s->preparedLength = s->soundingLength = open;
  s->mainLine = NewDelayLine(1, open, s->emptyfreq, s->soundsharpness, s->decay, s->sampleRate);
  if (!s->mainLine) return 0;
  s->mainLoss = s->mainLine->targetLowpass;
  if (power != 0.0F && d > 0.0F) {
    s->sympatheticLine = NewDelayLine(1, open / d, d * s->emptyfreq, sharpnessRatio * s->soundsharpness,
                                      decayRatio * s->decay, s->sampleRate);
    if (s->sympatheticLine) s->sympatheticLoss = s->sympatheticLine->targetLowpass;
    s->coupling = 1.0F;
    s->sympathyLevel = power;
  }
  s->windingSlope = s->traitdensity * s->lengthincm / open;
  s->slideActive = s->slideAccumulator = s->slideRate = 0.0F;
  s->clickSign = 1;
  s->targetLevel = s->volume;
  s->vibratoRate = 6.0F;
  s->vibratoDepth = 1.0293022F;
  s->tremoloRate = 6.0F;
  s->tremoloDepth = 1.0F;
  SetStringPitchCents(s, 0.0F);
  GlideString(s, 1.0F, 1.0F, 0.0F);
  s->excitationPosition = 1.0F;
  s->micTapsStale = 1;
  return s->mainLine->activeLength;
}

int32_t RepreparePluckedString(PluckedString* s, float rate) {
  return PreparePluckedString(s, s->sympathyPower, s->sympathyDecay, s->sympathySharpness, s->sympathyDetune, rate);
}

void SetStringPitchCents(PluckedString* s, float cents) {
  // Set every chunk, mostly to no bend at all: pow(x, 0) is 1.
  s->pitchFactor = cents == 0.0F ? 1.0F : static_cast<float>(std::pow(1.0005777895065548, static_cast<double>(cents)));
  SetDelayLinePitch(s->mainLine, s->pitchFactor);
  SetDelayLinePitch(s->sympatheticLine, s->pitchFactor);
}

void GlideString(PluckedString* s, float ratio, float pressure, float seconds) {
  s->targetPosition = ratio * s->openLength;
  s->startPosition = s->currentPosition;
  s->startPressure = 0.75F * pressure + 0.25F * s->currentPressure;
  s->targetPressure = pressure;
  s->glideSteps = ClampToInt(seconds * 200.0F);
  s->glideStep = 0;
  if (s->glideSteps <= 0) {
    s->glideStep = -1;
    s->currentPosition = s->startPosition = s->targetPosition;
    s->currentPressure = s->startPressure = pressure;
    ChooseAndApplyLength(s);
  }
}

void SetStringMute(PluckedString* s, float level) {
  s->sounding = 0;
  s->mutePrevious = s->muteNext;
  s->muteNext = level;
  s->muteProgress = 0.0F;
}

// ---------------------------------------------------------------------------
// Excitation

void ExciteString(PhysicalInstrument* instrument, PluckedString* s, float positionCm, float strength, float slap) {
  s->sounding = 1;
  s->excitationPosition = s->lengthincm > 0.0F ? positionCm * s->openLength / s->lengthincm : 1.0F;
  const int32_t levelIndex = std::clamp(ClampToInt(strength * 127.0F), 0, kStrikeLevelCount - 1);
  const StrikeLevel none{};
  const StrikeLevel& level =
      instrument->playMode.strikeLevels ? instrument->playMode.strikeLevels[levelIndex] : none;
  const int32_t fret = NearestFret(s);
  const float root = std::sqrt(std::max(strength, 0.0F));
  StringExcitation* g = s->generators;
  if (slap > 0.0F) {
    s->preImpulse.remaining = 0;
    s->preImpulse.level = level.prevolume;
    s->preImpulse.table = &instrument->bodyImpulse;
    const FretWaveTable* bright = FretTable(s, fret, kTablesPerFret - 1);
    const float length = (bright ? static_cast<float>(bright->length) : 0.0F) * level.harmolen * 0.25F;
    StartGenerator(&g[0], length, level.harmosustainratio);
    g[0].level = (1.0F - slap) * root;
    g[0].table = bright;
    // The second generator restarts too; we silence it rather than replay
    // whatever the string's last pluck left in it.
    StartGenerator(&g[1], length, level.harmosustainratio);
    g[1].level = 0.0F;
    g[2].table = &instrument->slapShape;
    g[2].remaining = static_cast<int32_t>(instrument->slapShape.length);
    g[2].hold = g[2].remaining;
    g[2].decayStep = 0.0F;
    g[2].position = 0;
    g[2].level = g[2].envelope = strength * slap;
  } else {
    const float pre = s->sampleRate * level.prelength / 1000.0F;
    StringExcitation* p = &s->preImpulse;
    p->level = level.prevolume;
    const int32_t onset = std::max(instrument->body.onset, 0);
    if (ClampToInt(pre) > 0 && level.preimpulseratio != 0.0F && level.prevolume != 0.0F) {
      p->table = &instrument->bodyImpulse;
      p->remaining = ClampToInt(pre);
      p->hold = 0;
      p->envelope = 1.0F;
      p->decayStep = 1.0F / (level.preimpulseratio * pre);
      p->position = onset;
    } else {
      p->remaining = 0;
    }
    const float b = std::clamp(10.0F * std::pow(std::max(level.bodyharmotilt, 0.0F), 0.9F), 0.0F, 10.0F);
    const int32_t k = ClampToInt(std::floor(b));
    const float f = b - static_cast<float>(k);
    const FretWaveTable* first = FretTable(s, fret, k);
    const FretWaveTable* second = FretTable(s, fret, std::min(k + 1, kTablesPerFret - 1));
    const float length = (first ? static_cast<float>(first->length) : 0.0F) * level.harmolen * 0.25F;
    const float harmo = std::sqrt(std::max(level.harmopower, 0.0F));
    StartGenerator(&g[0], length, level.harmosustainratio);
    g[0].level = (1.0F - f) * harmo;
    g[0].table = first;
    StartGenerator(&g[1], length, level.harmosustainratio);
    g[1].level = f * harmo;
    g[1].table = second;
    if (level.randompower != 0.0F) {
      const float lr = (first ? static_cast<float>(first->length) : 0.0F) * level.randomlen * 0.25F;
      StartGenerator(&g[2], lr, level.randomsustainratio);
      g[2].level = std::sqrt(std::fabs(level.randompower));
      g[2].table = &instrument->bodyImpulse;
      g[2].position = onset;
    } else {
      g[2].remaining = 0;
    }
  }
  s->chunkCounter = 0;
}

// ---------------------------------------------------------------------------
// Per chunk and per sample

float GlideCurveAt(float u) {
  const std::array<float, 100>& c = GlideCurve();
  const float x = (u == u ? std::clamp(u, 0.0F, 1.0F) : 0.0F) * 99.0F;
  const auto i = static_cast<int32_t>(x);
  if (i >= 99) return c[99];
  return c[static_cast<size_t>(i)] + (c[static_cast<size_t>(i + 1)] - c[static_cast<size_t>(i)]) * (x - static_cast<float>(i));
}

void UpdatePluckedStringChunk(PluckedString* s, int32_t frames) {
  if (!s) return;
  s->micTapsStale = 1;
  s->slideRate = 0.0F;
  s->slideActive = 0.0F;
  if (s->glideStep >= 0 && s->glideSteps > 0) {
    const float u = static_cast<float>(s->glideStep) / static_cast<float>(s->glideSteps);
    const float c = GlideCurveAt(u);
    s->glideCurveValue = c;
    s->currentPressure = s->startPressure + (s->targetPressure - s->startPressure) * (1.0F - std::fabs(2.0F * c - 1.0F));
    const float old = s->currentPosition;
    s->currentPosition = s->startPosition + (s->targetPosition - s->startPosition) * c;
    if (s->startPosition != s->targetPosition) s->slideActive = 1.0F;
    if (s->windingSlope > 0.0F && frames > 0) {
      s->slideRate = s->windingSlope * std::fabs(old - s->currentPosition) / static_cast<float>(frames) + 1e-7F;
    }
    ++s->glideStep;
    float length = s->soundingLength;
    if (s->glideStep >= s->glideSteps) {
      s->currentPosition = s->targetPosition;
      s->currentPressure = s->targetPressure;
      s->glideStep = -1;
      if (s->targetPressure == 1.0F) length = s->targetPosition;
    }
    if (!s->keepLength) length = ChooseSoundingLength(s);
    s->soundingLength = length;
    if (length > 0.0F) ApplyLength(s, length);
  }
  const bool light = s->currentPressure < 1.0F;
  if (s->mainLine) SetDelayLineLossTarget(s->mainLine, light ? s->mainLoss * (1.0F - s->currentPressure) : s->mainLoss);
  if (s->sympatheticLine) {
    SetDelayLineLossTarget(s->sympatheticLine,
                           light ? s->sympatheticLoss * (1.0F - s->currentPressure) : s->sympatheticLoss);
  }
  s->levelStep = frames > 0 ? (s->targetLevel - s->outputLevel) / static_cast<float>(frames) : 0.0F;
}

namespace {

// One output sample of a string that has its main line.
inline float StepOne(PhysicalInstrument* instrument, PluckedString* s, int32_t i, float impulse, float gain) {
  DelayLine* main = s->mainLine;
  DelayLine* sym = s->sympatheticLine;
  const PluckPlayMode& mode = instrument->livePlayMode;
  s->linesCleared = 0;

  if (s->muteProgress < 1.0F && s->mutePrevious != s->muteNext) {
    s->muteProgress += 0.005F;
    if (s->muteProgress >= 1.0F) {
      s->muteProgress = 1.0F;
      UpdateLoss(s);
      s->mutePrevious = s->muteNext;
    } else {
      UpdateLoss(s);
    }
  }

  const int32_t at = Tap(s->excitationPosition);
  for (int32_t n = TakeDelayLineSteps(main); n > 0; --n) {
    StepDelayLine(main);
    const float e = NextExcitation(s);
    if (e != 0.0F) AddToDelayLine(main, at, 3, e);
    s->excitationHistory[1] = s->excitationHistory[0];
    s->excitationHistory[0] = e;
  }
  if (sym) {
    const float f = std::fabs(main->stepFraction - sym->stepFraction);
    for (int32_t n = TakeDelayLineSteps(sym); n > 0; --n) {
      StepDelayLine(sym);
      const float e = s->excitationHistory[0] + (s->excitationHistory[1] - s->excitationHistory[0]) * f;
      if (e != 0.0F) AddToDelayLine(sym, at + 1, 3, e * s->coupling);
    }
  }

  const float pressure = s->currentPressure;
  if (pressure > 0.0F && pressure < 1.0F) {
    const float k = s->fullContact ? pressure : pressure / 10.0F;
    const int32_t finger = Tap(s->currentPosition);
    AddToDelayLine(main, finger, 3, -ReadDelayLine(main, finger, 3) * k);
    if (sym && main->activeLength > 0) {
      const int32_t there = Tap(s->currentPosition * static_cast<float>(sym->activeLength) /
                                static_cast<float>(main->activeLength));
      AddToDelayLine(sym, there, 3, -ReadDelayLine(sym, there, 3) * k);
    }
  }

  if (s->slideActive != 0.0F) {
    const float w = std::fabs(2.0F * s->glideCurveValue - 1.0F) - 1.0F;
    if (s->slideRate == 0.0F) {
      if (s->traitroughness != 0.0F) {
        const float r = NextUniform(&s->noiseSeed);
        const float v = s->traitroughness * mode.slideVolume * w * w * pressure * r * 0.1F;
        AddToDelayLine(main, Tap(std::min(s->startPosition, s->targetPosition)) + 1, 3, v);
      }
    } else {
      s->slideAccumulator += s->slideRate;
      // A few clicks a sample at most, whatever the windings say.
      if (!(s->slideAccumulator < 8.0F)) s->slideAccumulator = 8.0F;
      while (s->slideAccumulator >= 1.0F) {
        const float click = static_cast<float>(s->clickSign) * s->traitroughness * std::fabs(w) * pressure * mode.slideVolume;
        AddToDelayLine(main, Tap(s->currentPosition) + 1, 3, click);
        s->clickSign = static_cast<int16_t>(-s->clickSign);
        s->slideAccumulator -= 1.0F;
      }
    }
  }

  if (impulse != 0.0F) AddToDelayLine(main, Tap(main->length / 4.0F), 3, impulse);

  float out = 0.0F;
  if (!mode.ambiantMic) {
    if (s->micTapsStale) RefreshMicTaps(instrument, s, i);
    for (int32_t k = 0; k < s->micTapCount; ++k) {
      const MicTap& tap = s->micTaps[k];
      float v = ReadDelayLineInterpolated(main, tap.main, tap.mode);
      if (sym) v += ReadDelayLineInterpolated(sym, tap.sympathetic, tap.mode) * s->sympathyLevel;
      out += v * tap.weight;
    }
  } else {
    float v = ReadDelayLineInterpolated(main, 0, 2);
    if (sym) v += ReadDelayLineInterpolated(sym, 0, 2) * s->sympathyLevel;
    if (s->plectrumHit && s->plectrumHitRemaining > 0) {
      if (s->plectrumHitDelay > 0) {
        --s->plectrumHitDelay;
      } else {
        v += static_cast<float>(*s->plectrumHit++) * s->plectrumHitGain * mode.plectrumHitVol / 8000.0F;
        --s->plectrumHitRemaining;
      }
    }
    const MicrophoneEntry* first = MicFor(instrument, 0, i);
    out = v * (first ? first->volume : 0.0F) * mode.volMicRow1;
  }
  const float result = out * (instrument->body.volume * s->outputLevel * s->volume * gain * 16.0F) * 0.01F;
  s->outputLevel += s->levelStep;
  return result;
}


// ---------------------------------------------------------------------------
// The plain block: a string that is only ringing and being plucked (no mute
// fading, no light touch, no slide, no knock, microphones on the strings)
// runs its frames with the lines' and excitations' state held in locals, so
// the stores into a line's buffer do not make the compiler fetch that state
// again after each one. It does what StepOne does, operation for operation.

struct LocalLine {
  float* buffer;
  int32_t capacity, active, head;
  float gain, targetGain, gainStep;
  float lowpass, targetLowpass, lowpassStep, lowpassState;
  float stepFraction, stepRatio, pitchFactor;
  float keep;  // 1 - lowpass, while no ramp runs
};

inline LocalLine LoadLine(const DelayLine* l) {
  return {l->buffer,      l->capacity,      l->activeLength, l->head,         l->gain,
          l->targetGain,  l->gainStep,      l->lowpass,      l->targetLowpass, l->lowpassStep,
          l->lowpassState, l->stepFraction, l->stepRatio,    l->pitchFactor, 0.0F};
}

inline void StoreLine(const LocalLine& m, DelayLine* l) {
  l->head = static_cast<int16_t>(m.head);
  l->gain = m.gain;
  l->gainStep = m.gainStep;
  l->lowpass = m.lowpass;
  l->lowpassStep = m.lowpassStep;
  l->lowpassState = m.lowpassState;
  l->stepFraction = m.stepFraction;
}

inline int32_t Wrap(int32_t slot, int32_t capacity) {
  if (slot >= capacity) slot -= capacity;
  slot = slot < 0 ? 0 : slot;
  return slot < capacity ? slot : capacity - 1;
}

// As TakeDelayLineSteps, with the common single step told apart by a
// comparison, so the fraction's next value does not wait on two conversions.
inline int32_t TakeSteps(LocalLine& l) {
  const float s = l.stepRatio * l.pitchFactor + l.stepFraction;
  if (s >= 1.0F && s < 2.0F) {
    l.stepFraction = s - 1.0F;
    return 1;
  }
  if (!(s < kMostDelayLineSteps && s > -kMostDelayLineSteps)) {
    l.stepFraction = 0.0F;
    return 0;
  }
  const auto n = static_cast<int32_t>(s);
  l.stepFraction = s - static_cast<float>(n);
  return n;
}

inline void Ramp(float target, float& current, float& step) {
  if (step == 0.0F) return;
  current += step;
  if (target > current) {
    current = target;
    step = 0.0F;
  }
}

inline void StepLine(LocalLine& l) {
  int32_t slot = l.head - 1 + l.active;
  if (slot >= l.capacity) slot -= l.capacity;
  const float x = l.buffer[slot];
  l.head = l.head == 0 ? l.capacity - 1 : l.head - 1;
  // What goes into the loop is flushed of denormals as it rings down, as in
  // StepDelayLine; the filter's own state is not, which keeps the two adds
  // off the chain from one step to the next. The two differ only below
  // 2e-11, where the flush rounds to a multiple of 1e-25.
  constexpr float guard = 1e-18F;
  const float y = l.lowpassState + (x - l.lowpassState) * l.lowpass;
  l.lowpassState = y;
  float flushed = y + guard;
  flushed -= guard;
  l.buffer[l.head] = flushed * l.gain;
  Ramp(l.targetLowpass, l.lowpass, l.lowpassStep);
  Ramp(l.targetGain, l.gain, l.gainStep);
}

// Both directions at `position` (mode 3).
inline void AddBoth(LocalLine& l, int32_t position, float value) {
  l.buffer[Wrap(l.head - position + l.active, l.capacity)] += value;
  l.buffer[Wrap(l.head + position, l.capacity)] -= value;
}

inline float ReadInterpolated(const LocalLine& l, int32_t position, int32_t mode) {
  const float f = l.stepFraction;
  const int32_t capacity = l.capacity;
  const float* b = l.buffer;
  float v = 0.0F;
  if (mode & 1) {
    const int32_t at = Wrap(l.head - position + l.active, capacity);
    const int32_t below = at == 0 ? capacity - 1 : at - 1;
    v += (1.0F - f) * b[at] + f * b[below];
  }
  if (mode & 2) {
    const int32_t w = Wrap(l.head + position, capacity);
    const int32_t above = w + 1 >= capacity ? 0 : w + 1;
    v -= f * b[w] + (1.0F - f) * b[above];
  }
  return v;
}

// An excitation stream with its table's samples at hand.
struct LocalStream {
  int32_t remaining, hold, position;
  float envelope, decayStep, level;
  const float* samples;  // null: the stream plays silence
  uint32_t length;
};

inline LocalStream LoadStream(const StringExcitation& x) {
  const bool table = x.table && x.table->length > 0 && x.table->samples;
  return {x.remaining,   x.hold,  x.position, x.envelope, x.decayStep, x.level, table ? x.table->samples : nullptr,
          table ? x.table->length : 0U};
}

inline void StoreStream(const LocalStream& m, StringExcitation* x) {
  x->remaining = m.remaining;
  x->hold = m.hold;
  x->position = m.position;
  x->envelope = m.envelope;
}

inline float NextFromLocal(LocalStream& x) {
  if (x.remaining <= 0) return 0.0F;
  --x.remaining;
  float v = 0.0F;
  if (x.samples) {
    if (x.position < 0 || static_cast<uint32_t>(x.position) >= x.length) x.position = 0;
    v = x.samples[x.position] * x.level * x.level * x.envelope;
    ++x.position;
  }
  if (x.hold > 0) {
    --x.hold;
  } else {
    x.envelope -= x.decayStep;
    if (x.envelope < 0.0F || x.envelope > 1.0F) x.envelope = 0.0F;
  }
  return v;
}

// A block's lines, excitation streams and excitation history in locals,
// loaded from the string and stored back when the block ends.
template <bool kSympathetic, bool kExciting>
struct LoadedLines {
  LocalLine main, sym{};
  LocalStream pre{}, g0{}, g1{}, g2{};
  float h0, h1;

  explicit LoadedLines(const PluckedString* s)
      : main(LoadLine(s->mainLine)),
        h0(s->excitationHistory[0]),
        h1(s->excitationHistory[1]) {
    if (kSympathetic) sym = LoadLine(s->sympatheticLine);
    if (kExciting) {
      pre = LoadStream(s->preImpulse);
      g0 = LoadStream(s->generators[0]);
      g1 = LoadStream(s->generators[1]);
      g2 = LoadStream(s->generators[2]);
    }
  }

  // The main line's steps this sample, each taking the excitation's next
  // value in at `at`.
  template <void (*kStep)(LocalLine&)>
  inline void StepMain(int32_t at) {
    for (int32_t n = TakeSteps(main); n > 0; --n) {
      kStep(main);
      float e = 0.0F;
      if (kExciting) e = pre.remaining > 0 ? NextFromLocal(pre) : NextFromLocal(g0) + NextFromLocal(g1) + NextFromLocal(g2);
      if (e != 0.0F) AddBoth(main, at, e);
      h1 = h0;
      h0 = e;
    }
  }

  void Store(PluckedString* s) const {
    StoreLine(main, s->mainLine);
    if (kSympathetic) StoreLine(sym, s->sympatheticLine);
    if (kExciting) {
      StoreStream(pre, &s->preImpulse);
      StoreStream(g0, &s->generators[0]);
      StoreStream(g1, &s->generators[1]);
      StoreStream(g2, &s->generators[2]);
    }
    s->excitationHistory[0] = h0;
    s->excitationHistory[1] = h1;
  }
};

// What the microphones hear of the lines this sample.
template <bool kSympathetic>
inline float HearTaps(const LocalLine& main, const LocalLine& sym, const MicTap* taps, int32_t tapCount,
                      float sympathyLevel) {
  float sum = 0.0F;
  for (int32_t k = 0; k < tapCount; ++k) {
    const MicTap& tap = taps[k];
    float v = ReadInterpolated(main, tap.main, tap.mode);
    if (kSympathetic) v += ReadInterpolated(sym, tap.sympathetic, tap.mode) * sympathyLevel;
    sum += v * tap.weight;
  }
  return sum;
}

bool IsPlainString(const PhysicalInstrument* instrument, const PluckedString* s) {
  const bool muting = s->muteProgress < 1.0F && s->mutePrevious != s->muteNext;
  const bool light = s->currentPressure > 0.0F && s->currentPressure < 1.0F;
  return !muting && !light && s->slideActive == 0.0F && !instrument->livePlayMode.ambiantMic;
}

bool Exciting(const PluckedString* s) {
  if (s->preImpulse.remaining > 0) return true;
  for (const StringExcitation& g : s->generators) {
    if (g.remaining > 0) return true;
  }
  return false;
}

template <bool kSympathetic, bool kExciting>
void RunPlain(PhysicalInstrument* instrument, PluckedString* s, float gain, float* out, int32_t frames) {
  s->linesCleared = 0;
  LoadedLines<kSympathetic, kExciting> lines(s);
  LocalLine& main = lines.main;
  LocalLine& sym = lines.sym;
  const float &h0 = lines.h0, &h1 = lines.h1;
  const int32_t at = Tap(s->excitationPosition);
  const float coupling = s->coupling;
  const float sympathyLevel = s->sympathyLevel;
  const int32_t tapCount = s->micTapCount;
  MicTap taps[kMicrophoneRowCount];
  for (int32_t k = 0; k < tapCount; ++k) taps[k] = s->micTaps[k];
  const float bodyVolume = instrument->body.volume;
  const float volume = s->volume;
  float level = s->outputLevel;
  const float levelStep = s->levelStep;

  for (int32_t f = 0; f < frames; ++f) {
    lines.template StepMain<StepLine>(at);
    if (kSympathetic) {
      // The fraction the sympathetic line had before this sample's steps.
      const float fraction = std::fabs(main.stepFraction - sym.stepFraction);
      const int32_t steps = TakeSteps(sym);
      if (kExciting || h0 != 0.0F || h1 != 0.0F) {
        for (int32_t n = steps; n > 0; --n) {
          StepLine(sym);
          const float e = h0 + (h1 - h0) * fraction;
          if (e != 0.0F) AddBoth(sym, at + 1, e * coupling);
        }
      } else {
        for (int32_t n = steps; n > 0; --n) StepLine(sym);
      }
    }
    out[f] = HearTaps<kSympathetic>(main, sym, taps, tapCount, sympathyLevel) * (bodyVolume * level * volume * gain * 16.0F) * 0.01F;
    level += levelStep;
  }

  lines.Store(s);
  s->outputLevel = level;
}

// ---------------------------------------------------------------------------
// The fingered block: a string under a light touch or sliding, and
// otherwise plain (no mute fading, no knock), runs its frames with its
// state in locals as the plain block does, and does what StepOne does
// operation for operation, its lines stepped as StepDelayLine steps them.

bool IsFingeredString(const PhysicalInstrument* instrument, const PluckedString* s) {
  const bool muting = s->muteProgress < 1.0F && s->mutePrevious != s->muteNext;
  const bool light = s->currentPressure > 0.0F && s->currentPressure < 1.0F;
  return !muting && (light || s->slideActive != 0.0F) && !instrument->livePlayMode.ambiantMic;
}

inline void StepLineFlushed(LocalLine& l) {
  int32_t slot = l.head - 1 + l.active;
  if (slot >= l.capacity) slot -= l.capacity;
  const float x = l.buffer[slot];
  l.head = l.head == 0 ? l.capacity - 1 : l.head - 1;
  constexpr float guard = 1e-18F;
  float y = l.lowpassState + (x - l.lowpassState) * l.lowpass;
  y += guard;
  y -= guard;
  l.lowpassState = y;
  l.buffer[l.head] = y * l.gain;
  Ramp(l.targetLowpass, l.lowpass, l.lowpassStep);
  Ramp(l.targetGain, l.gain, l.gainStep);
}

// The finger takes its share of both waves where it touches.
inline void DampAt(LocalLine& l, int32_t position, float k) {
  float v = 0.0F;
  v += l.buffer[Wrap(l.head - position + l.active, l.capacity)];
  v -= l.buffer[Wrap(l.head + position, l.capacity)];
  AddBoth(l, position, -v * k);
}

template <bool kSympathetic, bool kExciting>
void RunFingered(PhysicalInstrument* instrument, PluckedString* s, float gain, float* out, int32_t frames) {
  s->linesCleared = 0;
  LoadedLines<kSympathetic, kExciting> lines(s);
  LocalLine& main = lines.main;
  LocalLine& sym = lines.sym;
  const float &h0 = lines.h0, &h1 = lines.h1;
  const int32_t at = Tap(s->excitationPosition);
  const float coupling = s->coupling;
  const float sympathyLevel = s->sympathyLevel;
  const float pressure = s->currentPressure;
  const bool light = pressure > 0.0F && pressure < 1.0F;
  const float k = s->fullContact ? pressure : pressure / 10.0F;
  const int32_t finger = Tap(s->currentPosition);
  const bool symFinger = kSympathetic && main.active > 0;
  const int32_t there =
      symFinger ? Tap(s->currentPosition * static_cast<float>(sym.active) / static_cast<float>(main.active)) : 0;
  const bool sliding = s->slideActive != 0.0F;
  const float w = std::fabs(2.0F * s->glideCurveValue - 1.0F) - 1.0F;
  const float slideRate = s->slideRate;
  const float roughness = s->traitroughness;
  const float slideVolume = instrument->livePlayMode.slideVolume;
  const int32_t noiseAt = Tap(std::min(s->startPosition, s->targetPosition)) + 1;
  const int32_t clickAt = Tap(s->currentPosition) + 1;
  float accumulator = s->slideAccumulator;
  int16_t clickSign = s->clickSign;
  uint32_t seed = s->noiseSeed;
  const int32_t tapCount = s->micTapCount;
  MicTap taps[kMicrophoneRowCount];
  for (int32_t t = 0; t < tapCount; ++t) taps[t] = s->micTaps[t];
  const float bodyVolume = instrument->body.volume;
  const float volume = s->volume;
  float level = s->outputLevel;
  const float levelStep = s->levelStep;

  for (int32_t f = 0; f < frames; ++f) {
    lines.template StepMain<StepLineFlushed>(at);
    if (kSympathetic) {
      const float fraction = std::fabs(main.stepFraction - sym.stepFraction);
      for (int32_t n = TakeSteps(sym); n > 0; --n) {
        StepLineFlushed(sym);
        const float e = h0 + (h1 - h0) * fraction;
        if (e != 0.0F) AddBoth(sym, at + 1, e * coupling);
      }
    }
    if (light) {
      DampAt(main, finger, k);
      if (symFinger) DampAt(sym, there, k);
    }
    if (sliding) {
      if (slideRate == 0.0F) {
        if (roughness != 0.0F) {
          const float r = NextUniform(&seed);
          AddBoth(main, noiseAt, roughness * slideVolume * w * w * pressure * r * 0.1F);
        }
      } else {
        accumulator += slideRate;
        if (!(accumulator < 8.0F)) accumulator = 8.0F;
        while (accumulator >= 1.0F) {
          AddBoth(main, clickAt, static_cast<float>(clickSign) * roughness * std::fabs(w) * pressure * slideVolume);
          clickSign = static_cast<int16_t>(-clickSign);
          accumulator -= 1.0F;
        }
      }
    }
    out[f] = HearTaps<kSympathetic>(main, sym, taps, tapCount, sympathyLevel) * (bodyVolume * level * volume * gain * 16.0F) * 0.01F;
    level += levelStep;
  }

  lines.Store(s);
  s->outputLevel = level;
  s->slideAccumulator = accumulator;
  s->clickSign = clickSign;
  s->noiseSeed = seed;
}

void RunFingeredFrames(PhysicalInstrument* instrument, PluckedString* s, int32_t i, float gain, float* out,
                      int32_t frames) {
  if (s->micTapsStale) RefreshMicTaps(instrument, s, i);
  const bool sym = s->sympatheticLine != nullptr;
  const bool exciting = Exciting(s);
  if (sym) {
    if (exciting) {
      RunFingered<true, true>(instrument, s, gain, out, frames);
    } else {
      RunFingered<true, false>(instrument, s, gain, out, frames);
    }
  } else if (exciting) {
    RunFingered<false, true>(instrument, s, gain, out, frames);
  } else {
    RunFingered<false, false>(instrument, s, gain, out, frames);
  }
}

// ---------------------------------------------------------------------------
// Fractions on the grid

// A line's fraction counted in units of 2^-23. With a step ratio r in
// [1, 2) and a fraction in [0, 1) on that grid, each sample's sum r + f is
// exact below 2 and rounds to even on the 2^-22 grid from 2 on, and its
// whole part taken away is exact again: the same values as the float steps,
// computed from one wrap of the fraction to the next.
constexpr int64_t kFractionUnits = int64_t{1} << 23;

inline int64_t ToEvenOnCoarserGrid(int64_t over) { return (over + ((over >> 1) & 1)) & ~int64_t{1}; }

bool OnFractionGrid(float ratio, float fraction) {
  if (!(ratio >= 1.0F && ratio < 2.0F && fraction >= 0.0F && fraction < 1.0F)) return false;
  const float units = fraction * static_cast<float>(kFractionUnits);
  return units == std::trunc(units);
}

// The steps of `frames` samples of a silent line; the fraction is moved on.
int64_t AdvanceOnFractionGrid(float ratio, float* fraction, int32_t frames) {
  const auto d = static_cast<int64_t>(ratio * static_cast<float>(kFractionUnits)) - kFractionUnits;
  auto f = static_cast<int64_t>(*fraction * static_cast<float>(kFractionUnits));
  int64_t steps = 0;
  int64_t left = frames;
  while (left > 0) {
    // The sample whose sum reaches 2 takes two steps.
    const int64_t wrap = d > 0 ? (kFractionUnits - f + d - 1) / d : left + 1;
    if (wrap > left) {
      f += left * d;
      steps += left;
      break;
    }
    f = ToEvenOnCoarserGrid(f + wrap * d - kFractionUnits);
    steps += wrap + 1;
    left -= wrap;
  }
  *fraction = static_cast<float>(f) / static_cast<float>(kFractionUnits);
  return steps;
}

// ---------------------------------------------------------------------------
// The quiet block: a plain string whose excitation is over only rings, so
// nothing is added into its lines and the microphones read values that no
// later step of the block changes. Each line is laid out in its scratch R
// for the block: the buffer's slot head + d at the block's start is
// R[K + d] (K = kDelayLineScratchSteps) and step t writes R[K - 1 - t], so
// the line is stepped without wrapping and keeps the buffer's orientation.
// The microphones' sums are then taken along the whole block, and frame j
// at fraction f reads (1 - f) × U[P] + f × V[P], P being where its head
// stood.

constexpr int32_t kQuietFrames = 256;
constexpr int32_t kRoom = kDelayLineScratchSteps;

struct QuietLine {
  float* r;  // the layout
  float* u;
  float* v;
  int32_t steps;
  int32_t at[kQuietFrames];    // P of each frame
  float weight[kQuietFrames];  // f of each frame
};

// R[K + d] = slot head + d, for d up to the loop's length.
void LayOutLine(const LocalLine& l, float* r) {
  const int32_t count = l.active + 1;
  const int32_t first = std::min(count, l.capacity - l.head);
  std::memcpy(r + kRoom, l.buffer + l.head, sizeof(float) * static_cast<size_t>(first));
  std::memcpy(r + kRoom + first, l.buffer, sizeof(float) * static_cast<size_t>(count - first));
}

// The block's steps written back into the buffer, with the head moved on
// by them; the slots they did not reach keep what they held.
void PutBackLine(LocalLine& l, const float* r, int32_t steps) {
  int32_t head = (l.head - steps) % l.capacity;
  if (head < 0) head += l.capacity;
  l.head = head;
  const float* from = r + kRoom - steps;
  const int32_t count = std::min(steps, l.capacity);
  const int32_t first = std::min(count, l.capacity - head);
  std::memcpy(l.buffer + head, from, sizeof(float) * static_cast<size_t>(first));
  std::memcpy(l.buffer, from + first, sizeof(float) * static_cast<size_t>(count - first));
}

template <bool kRamps>
inline void StepAt(LocalLine& l, float* w) {
  const float x = w[l.active];
  constexpr float guard = 1e-18F;
  float y;
  if (kRamps) {
    y = l.lowpassState + (x - l.lowpassState) * l.lowpass;
  } else {
    // The same filter with one multiply fewer between one step and the next.
    y = x * l.lowpass + l.lowpassState * l.keep;
  }
  l.lowpassState = y;
  float flushed = y + guard;
  flushed -= guard;
  *w = flushed * l.gain;
  if (kRamps) {
    Ramp(l.targetLowpass, l.lowpass, l.lowpassStep);
    Ramp(l.targetGain, l.gain, l.gainStep);
  }
}

// One sample's steps of one line; false when the layout has no room left.
template <bool kRamps>
inline bool StepQuietSample(LocalLine& l, QuietLine& q, float*& w, int32_t j) {
  // A count below 0 (a pitch factor out of range) takes no step, as in the
  // per-sample step.
  const int32_t n = std::max(TakeSteps(l), 0);
  if (n > kRoom - q.steps) return false;
  q.steps += n;
  if (n == 1) {
    StepAt<kRamps>(l, --w);
  } else {
    for (int32_t k = 0; k < n; ++k) StepAt<kRamps>(l, --w);
  }
  q.at[j] = kRoom - q.steps;
  q.weight[j] = l.stepFraction;
  return true;
}

using ScheduleLanes = int32_t __attribute__((vector_size(16)));
using WeightLanes = float __attribute__((vector_size(16)));

// A line on the fraction grid takes its whole block's steps first, from
// one wrap to the next, as StepQuietSample would: each frame's head place
// and fraction, and the steps in all; false when they outgrow the layout.
bool ScheduleOnFractionGrid(LocalLine& l, QuietLine& q, int32_t frames) {
  const float ratio = l.stepRatio * l.pitchFactor;
  const auto d = static_cast<int64_t>(ratio * static_cast<float>(kFractionUnits)) - kFractionUnits;
  auto f = static_cast<int64_t>(l.stepFraction * static_cast<float>(kFractionUnits));
  constexpr float unit = 1.0F / static_cast<float>(kFractionUnits);
  int32_t steps = 0;
  for (int32_t j = 0; j < frames;) {
    const int64_t wrap = d > 0 ? (kFractionUnits - f + d - 1) / d : frames + 1;
    const auto single = static_cast<int32_t>(std::min<int64_t>(wrap - 1, frames - j));
    // Below the wrap the fraction stays under 2^23 units: 32-bit lanes hold
    // it, and its float is exact either way.
    const auto from = static_cast<int32_t>(f);
    const auto by = static_cast<int32_t>(d);
    int32_t k = 0;
    for (; k + 4 <= single; k += 4) {
      const ScheduleLanes next = ScheduleLanes{1, 2, 3, 4} + k;
      const ScheduleLanes at = (kRoom - steps) - next;
      const WeightLanes weight = __builtin_convertvector(from + next * by, WeightLanes) * unit;
      std::memcpy(q.at + j + k, &at, sizeof at);
      std::memcpy(q.weight + j + k, &weight, sizeof weight);
    }
    for (; k < single; ++k) {
      q.at[j + k] = kRoom - (steps + k + 1);
      q.weight[j + k] = static_cast<float>(from + (k + 1) * by) * unit;
    }
    f += int64_t{single} * d;
    steps += single;
    j += single;
    if (j == frames) break;
    f = ToEvenOnCoarserGrid(f + d - kFractionUnits);
    steps += 2;
    q.at[j] = kRoom - steps;
    q.weight[j] = static_cast<float>(f) * unit;
    ++j;
  }
  if (steps > kRoom) return false;
  q.steps = steps;
  l.stepFraction = static_cast<float>(f) * unit;
  return true;
}

// Both lines' steps laid down in one loop, without a frame's test between
// them: two filter chains side by side.
template <bool kSympathetic>
void StepScheduledLines(LocalLine& main, const QuietLine& mq, LocalLine& sym, const QuietLine& sq) {
  float* wm = mq.r + kRoom;
  float* ws = kSympathetic ? sq.r + kRoom : nullptr;
  const int32_t both = kSympathetic ? std::min(mq.steps, sq.steps) : 0;
  for (int32_t t = 0; t < both; ++t) {
    StepAt<false>(main, --wm);
    StepAt<false>(sym, --ws);
  }
  for (int32_t t = both; t < mq.steps; ++t) StepAt<false>(main, --wm);
  if (kSympathetic) {
    for (int32_t t = both; t < sq.steps; ++t) StepAt<false>(sym, --ws);
  }
}

// Both lines in one loop: their filters and fractions are chains the
// processor runs side by side.
template <bool kRamps, bool kSympathetic>
bool StepQuietLines(LocalLine& main, QuietLine& mq, LocalLine& sym, QuietLine& sq, int32_t frames) {
  if (!kRamps && frames <= kQuietFrames && OnFractionGrid(main.stepRatio * main.pitchFactor, main.stepFraction) &&
      (!kSympathetic || OnFractionGrid(sym.stepRatio * sym.pitchFactor, sym.stepFraction))) {
    const float mainFraction = main.stepFraction;
    if (ScheduleOnFractionGrid(main, mq, frames) && (!kSympathetic || ScheduleOnFractionGrid(sym, sq, frames))) {
      StepScheduledLines<kSympathetic>(main, mq, sym, sq);
      return true;
    }
    main.stepFraction = mainFraction;
    mq.steps = 0;
  }
  float* wm = mq.r + kRoom;
  float* ws = kSympathetic ? sq.r + kRoom : nullptr;
  for (int32_t j = 0; j < frames; ++j) {
    if (!StepQuietSample<kRamps>(main, mq, wm, j)) return false;
    if (kSympathetic && !StepQuietSample<kRamps>(sym, sq, ws, j)) return false;
  }
  return true;
}

// One tap's two sides by its weight, into U and V (kFirst: setting them).
template <bool kFirst>
void AddTap(const float* __restrict r, int32_t n, int32_t active, int32_t p, int32_t mode, float w, float* __restrict u,
            float* __restrict v) {
  const float* c = r + p;
  const float* d = r + p + 1;
  if (mode & 1) {
    const float* a = r + active - p;
    const float* b = r + active - p - 1;
    for (int32_t i = 0; i < n; ++i) {
      u[i] = (kFirst ? 0.0F : u[i]) + w * (a[i] - d[i]);
      v[i] = (kFirst ? 0.0F : v[i]) + w * (b[i] - c[i]);
    }
  } else {
    for (int32_t i = 0; i < n; ++i) {
      u[i] = (kFirst ? 0.0F : u[i]) - w * d[i];
      v[i] = (kFirst ? 0.0F : v[i]) - w * c[i];
    }
  }
}

// Two taps heard both ways (the common case) in one pass.
void AddTwoTaps(const float* __restrict r, int32_t n, int32_t active, int32_t p, float w, int32_t q, float x,
                float* __restrict u, float* __restrict v) {
  const float* a0 = r + active - p;
  const float* b0 = r + active - p - 1;
  const float* c0 = r + p;
  const float* a1 = r + active - q;
  const float* b1 = r + active - q - 1;
  const float* c1 = r + q;
  for (int32_t i = 0; i < n; ++i) {
    u[i] = w * (a0[i] - c0[i + 1]) + x * (a1[i] - c1[i + 1]);
    v[i] = w * (b0[i] - c0[i]) + x * (b1[i] - c1[i]);
  }
}

// U[i] and V[i] for P = K - steps + i, i in [0, steps]: each tap's two
// sides summed by weight.
void SumTaps(const QuietLine& q, int32_t active, const MicTap* taps, int32_t count, bool sympathetic, float scale) {
  const int32_t n = q.steps + 1;
  const float* r = q.r + kRoom - q.steps;
  auto at = [&](int32_t k) { return sympathetic ? taps[k].sympathetic : taps[k].main; };
  if (count == 0) {
    std::fill(q.u, q.u + n, 0.0F);
    std::fill(q.v, q.v + n, 0.0F);
    return;
  }
  if (count == 2 && taps[0].mode == 3 && taps[1].mode == 3) {
    AddTwoTaps(r, n, active, at(0), taps[0].weight * scale, at(1), taps[1].weight * scale, q.u, q.v);
    return;
  }
  AddTap<true>(r, n, active, at(0), taps[0].mode, taps[0].weight * scale, q.u, q.v);
  for (int32_t k = 1; k < count; ++k) AddTap<false>(r, n, active, at(k), taps[k].mode, taps[k].weight * scale, q.u, q.v);
}

bool TapsInside(const PluckedString* s, const DelayLine* line, bool sympathetic) {
  for (int32_t k = 0; k < s->micTapCount; ++k) {
    const MicTap& tap = s->micTaps[k];
    const int32_t p = sympathetic ? tap.sympathetic : tap.main;
    if (p < 0 || p >= line->activeLength || (tap.mode != 3 && tap.mode != 2)) return false;
  }
  return true;
}

bool IsQuietString(const PluckedString* s) {
  if (Exciting(s) || s->excitationHistory[0] != 0.0F || s->excitationHistory[1] != 0.0F) return false;
  if (!s->mainLine->scratch || !TapsInside(s, s->mainLine, false)) return false;
  const DelayLine* sym = s->sympatheticLine;
  return !sym || (sym->scratch && TapsInside(s, sym, true));
}

void PointAtScratch(const DelayLine* line, QuietLine* q) {
  q->r = line->scratch;
  q->u = q->r + line->capacity + kRoom;
  q->v = q->u + kRoom + 1;
  q->steps = 0;
}

// A quiet string's block as its lines take it: their layouts, schedules
// and state in locals.
struct QuietRun {
  QuietLine mq, sq;
  LocalLine main, sym;
  bool hasSym;
};

void LoadQuiet(const PluckedString* s, QuietRun& q) {
  q.main = LoadLine(s->mainLine);
  q.hasSym = s->sympatheticLine != nullptr;
  q.sym = q.hasSym ? LoadLine(s->sympatheticLine) : LocalLine{};
  PointAtScratch(s->mainLine, &q.mq);
  LayOutLine(q.main, q.mq.r);
  q.sq.steps = 0;
  if (q.hasSym) {
    PointAtScratch(s->sympatheticLine, &q.sq);
    LayOutLine(q.sym, q.sq.r);
  }
  q.main.keep = 1.0F - q.main.lowpass;
  q.sym.keep = 1.0F - q.sym.lowpass;
}

bool QuietRamps(const PluckedString* s) {
  const DelayLine* m = s->mainLine;
  const DelayLine* y = s->sympatheticLine;
  return m->gainStep != 0.0F || m->lowpassStep != 0.0F || (y && (y->gainStep != 0.0F || y->lowpassStep != 0.0F));
}

bool LinesOnFractionGrid(const PluckedString* s) {
  for (const DelayLine* line : {s->mainLine, s->sympatheticLine}) {
    if (line && !OnFractionGrid(line->stepRatio * line->pitchFactor, line->stepFraction)) return false;
  }
  return true;
}

// The taps' sums, the block's samples and the stepped slots put back.
void FinishQuiet(const PhysicalInstrument* instrument, PluckedString* s, float gain, float* out, int32_t frames,
                 QuietRun& q) {
  const QuietLine& mq = q.mq;
  const QuietLine& sq = q.sq;
  const bool hasSym = q.hasSym;
  SumTaps(mq, q.main.active, s->micTaps, s->micTapCount, false, 1.0F);
  if (hasSym) SumTaps(sq, q.sym.active, s->micTaps, s->micTapCount, true, s->sympathyLevel);

  const float scale = instrument->body.volume * s->volume * gain * 16.0F * 0.01F;
  float level = s->outputLevel;
  const float levelStep = s->levelStep;
  const float* mu = mq.u - (kRoom - mq.steps);
  const float* mv = mq.v - (kRoom - mq.steps);
  const float* su = hasSym ? sq.u - (kRoom - sq.steps) : nullptr;
  const float* sv = hasSym ? sq.v - (kRoom - sq.steps) : nullptr;
  for (int32_t j = 0; j < frames; ++j) {
    const float f = mq.weight[j];
    float v = (1.0F - f) * mu[mq.at[j]] + f * mv[mq.at[j]];
    if (hasSym) {
      const float g = sq.weight[j];
      v += (1.0F - g) * su[sq.at[j]] + g * sv[sq.at[j]];
    }
    out[j] = v * (level * scale);
    level += levelStep;
  }
  s->outputLevel = level;

  PutBackLine(q.main, mq.r, mq.steps);
  StoreLine(q.main, s->mainLine);
  if (hasSym) {
    PutBackLine(q.sym, sq.r, sq.steps);
    StoreLine(q.sym, s->sympatheticLine);
  }
}

// False (nothing done) when the block needs more steps than the layout holds.
bool RunQuiet(const PhysicalInstrument* instrument, PluckedString* s, float gain, float* out, int32_t frames) {
  s->linesCleared = 0;
  QuietRun q;
  LoadQuiet(s, q);
  const bool ramps = QuietRamps(s);
  bool stepped = false;
  if (q.hasSym) {
    stepped = ramps ? StepQuietLines<true, true>(q.main, q.mq, q.sym, q.sq, frames)
                    : StepQuietLines<false, true>(q.main, q.mq, q.sym, q.sq, frames);
  } else {
    stepped = ramps ? StepQuietLines<true, false>(q.main, q.mq, q.sym, q.sq, frames)
                    : StepQuietLines<false, false>(q.main, q.mq, q.sym, q.sq, frames);
  }
  if (!stepped) return false;
  FinishQuiet(instrument, s, gain, out, frames, q);
  return true;
}

// ---------------------------------------------------------------------------
// Quiet strings two at a time: each line's filter is a chain of its own,
// so two strings' lines stepped in one loop keep four chains going where
// one string keeps two. Each line takes the same steps in the same order
// as on its own.

struct Chain {
  LocalLine* line;
  float* w;
  int32_t left;
};

template <int32_t kCount>
void StepChains(Chain* c, int32_t steps) {
  // In locals, so the stores into the layouts do not make the compiler
  // fetch the filters' state again after each one.
  LocalLine l0 = *c[0].line;
  LocalLine l1 = kCount > 1 ? *c[1].line : l0;
  LocalLine l2 = kCount > 2 ? *c[2].line : l0;
  LocalLine l3 = kCount > 3 ? *c[3].line : l0;
  float* w0 = c[0].w;
  float* w1 = kCount > 1 ? c[1].w : nullptr;
  float* w2 = kCount > 2 ? c[2].w : nullptr;
  float* w3 = kCount > 3 ? c[3].w : nullptr;
  for (int32_t t = 0; t < steps; ++t) {
    StepAt<false>(l0, --w0);
    if (kCount > 1) StepAt<false>(l1, --w1);
    if (kCount > 2) StepAt<false>(l2, --w2);
    if (kCount > 3) StepAt<false>(l3, --w3);
  }
  c[0].line->lowpassState = l0.lowpassState;
  c[0].w = w0;
  if (kCount > 1) c[1].line->lowpassState = l1.lowpassState, c[1].w = w1;
  if (kCount > 2) c[2].line->lowpassState = l2.lowpassState, c[2].w = w2;
  if (kCount > 3) c[3].line->lowpassState = l3.lowpassState, c[3].w = w3;
  for (int32_t k = 0; k < kCount; ++k) c[k].left -= steps;
}

// Every chain's scheduled steps, as many side by side as still have some.
void StepChainsTogether(Chain* c, int32_t count) {
  for (;;) {
    int32_t live = 0;
    for (int32_t k = 0; k < count; ++k) {
      if (c[k].left > 0) c[live++] = c[k];
    }
    count = live;
    if (count == 0) return;
    int32_t steps = c[0].left;
    for (int32_t k = 1; k < count; ++k) steps = std::min(steps, c[k].left);
    switch (count) {
      case 1: StepChains<1>(c, steps); break;
      case 2: StepChains<2>(c, steps); break;
      case 3: StepChains<3>(c, steps); break;
      default: StepChains<4>(c, steps); break;
    }
  }
}

// Lays the string out and takes its block's schedule; false (the string
// left as it was) when the schedule outgrows the layout.
bool ScheduleQuiet(const PluckedString* s, int32_t frames, QuietRun& q) {
  LoadQuiet(s, q);
  return ScheduleOnFractionGrid(q.main, q.mq, frames) && (!q.hasSym || ScheduleOnFractionGrid(q.sym, q.sq, frames));
}

// ---------------------------------------------------------------------------
// The silent block: a quiet string whose lines have rung down to the
// flush's last quanta (a loop's values and its filter's state at most
// kSilentLevel, some 400 dB under a pluck, where the flush can leave a
// loop cycling for ever) is cleared to silence, and stays silent whatever
// its steps. Its block keeps only what a later pluck sees: the heads, the
// step fractions, the ramps and the level, moved on as the stepping would.

constexpr float kSilentLevel = 1e-20F;

// True when a line holds nothing louder than kSilentLevel; `clean` tells
// whether it holds only zeros already.
bool LineBelowSilence(const DelayLine* line, bool* clean) {
  if (!(std::fabs(line->lowpassState) <= kSilentLevel)) return false;
  const float* b = line->buffer;
  const int32_t count = line->capacity;
  uint32_t most = 0;
  std::memcpy(&most, &kSilentLevel, sizeof most);
  // The slot last written is the likeliest to ring.
  uint32_t u = 0;
  std::memcpy(&u, b + line->head, sizeof u);
  if ((u & 0x7FFFFFFFU) > most) return false;
  constexpr int32_t kRun = 64;
  uint32_t loudest = 0;
  for (int32_t k = 0; k < count; k += kRun) {
    const int32_t n = std::min(kRun, count - k);
    uint32_t run = 0;
    for (int32_t j = 0; j < n; ++j) {
      std::memcpy(&u, b + k + j, sizeof u);
      run = std::max(run, u & 0x7FFFFFFFU);  // magnitudes compare as their bits
    }
    if (run > most) return false;
    loudest = std::max(loudest, run);
  }
  *clean = loudest == 0;
  return true;
}

void ClearLine(DelayLine* line, bool clean) {
  if (!clean) std::fill(line->buffer, line->buffer + line->capacity, 0.0F);
  line->lowpassState = 0.0F;
}

// A string whose lines are both below silence is cleared to it.
bool SilenceString(PluckedString* s) {
  if (s->linesCleared) return true;
  DelayLine* sym = s->sympatheticLine;
  bool mainClean = true;
  bool symClean = true;
  if (!LineBelowSilence(s->mainLine, &mainClean) || (sym && !LineBelowSilence(sym, &symClean))) return false;
  ClearLine(s->mainLine, mainClean);
  if (sym) ClearLine(sym, symClean);
  s->linesCleared = 1;
  return true;
}

// One sample's steps of a silent line: what StepAt changes besides the
// values it writes, which stay zero.
inline int32_t AdvanceSilentLine(LocalLine& l) {
  const int32_t n = std::max(TakeSteps(l), 0);
  if (l.lowpassStep != 0.0F || l.gainStep != 0.0F) {
    for (int32_t k = 0; k < n; ++k) {
      Ramp(l.targetLowpass, l.lowpass, l.lowpassStep);
      Ramp(l.targetGain, l.gain, l.gainStep);
    }
  }
  return n;
}

inline void MoveHead(LocalLine& l, int64_t steps) {
  int64_t head = (l.head - steps) % l.capacity;
  if (head < 0) head += l.capacity;
  l.head = static_cast<int32_t>(head);
}

void RunSilent(PluckedString* s, float* out, int32_t frames) {
  LocalLine main = LoadLine(s->mainLine);
  const bool hasSym = s->sympatheticLine != nullptr;
  LocalLine sym = hasSym ? LoadLine(s->sympatheticLine) : LocalLine{};
  int64_t mainSteps = 0;
  int64_t symSteps = 0;
  float level = s->outputLevel;
  const float levelStep = s->levelStep;
  for (int32_t j = 0; j < frames; ++j) {
    mainSteps += AdvanceSilentLine(main);
    if (hasSym) symSteps += AdvanceSilentLine(sym);
    level += levelStep;
  }
  std::fill(out, out + frames, 0.0F);
  s->outputLevel = level;
  MoveHead(main, mainSteps);
  StoreLine(main, s->mainLine);
  if (hasSym) {
    MoveHead(sym, symSteps);
    StoreLine(sym, s->sympatheticLine);
  }
}

void RunRinging(PhysicalInstrument* instrument, PluckedString* s, float gain, float* out, int32_t frames);

void RunPlainFrames(PhysicalInstrument* instrument, PluckedString* s, int32_t i, float gain, float* out,
                    int32_t frames) {
  if (s->micTapsStale) RefreshMicTaps(instrument, s, i);
  for (int32_t start = 0; start < frames; start += kQuietFrames) {
    const int32_t n = std::min(kQuietFrames, frames - start);
    if (IsQuietString(s)) {
      if (SilenceString(s)) {
        RunSilent(s, out + start, n);
        continue;
      }
      if (RunQuiet(instrument, s, gain, out + start, n)) continue;
    }
    RunRinging(instrument, s, gain, out + start, n);
  }
}

void RunRinging(PhysicalInstrument* instrument, PluckedString* s, float gain, float* out, int32_t frames) {
  const bool sym = s->sympatheticLine != nullptr;
  const bool exciting = Exciting(s);
  if (sym) {
    if (exciting) {
      RunPlain<true, true>(instrument, s, gain, out, frames);
    } else {
      RunPlain<true, false>(instrument, s, gain, out, frames);
    }
  } else if (exciting) {
    RunPlain<false, true>(instrument, s, gain, out, frames);
  } else {
    RunPlain<false, false>(instrument, s, gain, out, frames);
  }
}

// Four lanes of the same float and integer operations as the scalar code.
using Lanes = float __attribute__((vector_size(16)));
using IntLanes = int32_t __attribute__((vector_size(16)));
constexpr int32_t kLanes = 4;

}  // namespace

int32_t AdvanceSilentStrings(PhysicalInstrument* instrument, int32_t frames, uint8_t* silent) {
  constexpr int32_t kMostGroups = 16;
  constexpr int32_t kMostLines = kMostGroups * kLanes;
  DelayLine* lines[kMostLines];
  PluckedString* strings[kMostLines];
  // Unused lanes step a line of ratio 0 and a level of step 0: nothing.
  Lanes ratio[kMostGroups] = {}, fraction[kMostGroups] = {}, level[kMostGroups] = {}, levelStep[kMostGroups] = {};
  IntLanes steps[kMostGroups] = {};
  int32_t lineCount = 0;
  int32_t stringCount = 0;
  int32_t found = 0;
  for (int16_t i = 0; i < instrument->nbStrings; ++i) {
    silent[i] = 0;
    PluckedString* s = instrument->strings[i];
    if (!s || !s->mainLine || !IsPlainString(instrument, s)) continue;
    // As the block render would, before it looks at the string.
    if (s->micTapsStale) RefreshMicTaps(instrument, s, i);
    if (!IsQuietString(s) || !SilenceString(s)) continue;
    silent[i] = 1;
    ++found;
    DelayLine* sym = s->sympatheticLine;
    const bool ramps = s->mainLine->gainStep != 0.0F || s->mainLine->lowpassStep != 0.0F ||
                       (sym && (sym->gainStep != 0.0F || sym->lowpassStep != 0.0F));
    if (ramps || lineCount + 2 > kMostLines) {
      // A ramp steps with every step the line takes: that string goes alone.
      float scratch[kQuietFrames];
      for (int32_t start = 0; start < frames; start += kQuietFrames)
        RunSilent(s, scratch, std::min(kQuietFrames, frames - start));
      continue;
    }
    strings[stringCount] = s;
    level[stringCount / kLanes][stringCount % kLanes] = s->outputLevel;
    levelStep[stringCount / kLanes][stringCount % kLanes] = s->levelStep;
    ++stringCount;
    for (DelayLine* line : {s->mainLine, sym}) {
      if (!line) continue;
      const float r = line->stepRatio * line->pitchFactor;
      if (OnFractionGrid(r, line->stepFraction)) {
        LocalLine l = LoadLine(line);
        const int64_t taken = AdvanceOnFractionGrid(r, &l.stepFraction, frames);
        MoveHead(l, taken);
        StoreLine(l, line);
        continue;
      }
      lines[lineCount] = line;
      ratio[lineCount / kLanes][lineCount % kLanes] = line->stepRatio * line->pitchFactor;
      fraction[lineCount / kLanes][lineCount % kLanes] = line->stepFraction;
      ++lineCount;
    }
  }
  // The lines' fractions and the strings' levels are chains of their own,
  // taken four at a time. Each lane does what TakeSteps and the level ramp
  // do, in the same order: the sum, the range test, the truncation, the
  // fraction left.
  const int32_t lineGroups = (lineCount + kLanes - 1) / kLanes;
  const int32_t stringGroups = (stringCount + kLanes - 1) / kLanes;
  const Lanes most = {kMostDelayLineSteps, kMostDelayLineSteps, kMostDelayLineSteps, kMostDelayLineSteps};
  const Lanes zero = {};
  const IntLanes none = {};
  for (int32_t j = 0; j < frames; ++j) {
    for (int32_t g = 0; g < lineGroups; ++g) {
      const Lanes x = ratio[g] + fraction[g];
      const IntLanes inside = (x < most) & (x > -most);
      const Lanes taken = inside ? x : zero;
      const IntLanes n = __builtin_convertvector(taken, IntLanes);
      fraction[g] = inside ? taken - __builtin_convertvector(n, Lanes) : zero;
      steps[g] += n > none ? n : none;
    }
    for (int32_t g = 0; g < stringGroups; ++g) level[g] += levelStep[g];
  }
  for (int32_t k = 0; k < stringCount; ++k) strings[k]->outputLevel = level[k / kLanes][k % kLanes];
  for (int32_t k = 0; k < lineCount; ++k) {
    DelayLine* line = lines[k];
    const int32_t taken = steps[k / kLanes][k % kLanes];
    LocalLine l = LoadLine(line);
    l.stepFraction = fraction[k / kLanes][k % kLanes];
    MoveHead(l, taken);
    StoreLine(l, line);
  }
  return found;
}

void FindQuietStrings(PhysicalInstrument* instrument, int32_t frames, const uint8_t* silent, uint8_t* quiet) {
  for (int16_t i = 0; i < instrument->nbStrings; ++i) {
    quiet[i] = 0;
    PluckedString* s = instrument->strings[i];
    if (!s || !s->mainLine || silent[i] || !IsPlainString(instrument, s)) continue;
    // As the block render would, before it looks at the string.
    if (s->micTapsStale) RefreshMicTaps(instrument, s, i);
    if (!IsQuietString(s) || SilenceString(s)) continue;
    quiet[i] = frames <= kQuietFrames && !QuietRamps(s) && LinesOnFractionGrid(s) ? 1 : 0;
  }
}

void StepQuietStringPair(PhysicalInstrument* instrument, int32_t a, int32_t b, float gain, float* outA, float* outB,
                         int32_t frames) {
  PluckedString* const strings[2] = {instrument->strings[a], instrument->strings[b]};
  QuietRun q[2];
  if (!ScheduleQuiet(strings[0], frames, q[0]) || !ScheduleQuiet(strings[1], frames, q[1])) {
    StepPluckedStringFrames(instrument, a, nullptr, gain, outA, frames);
    StepPluckedStringFrames(instrument, b, nullptr, gain, outB, frames);
    return;
  }
  Chain chains[4];
  int32_t count = 0;
  for (int32_t k = 0; k < 2; ++k) {
    strings[k]->linesCleared = 0;
    chains[count++] = {&q[k].main, q[k].mq.r + kRoom, q[k].mq.steps};
    if (q[k].hasSym) chains[count++] = {&q[k].sym, q[k].sq.r + kRoom, q[k].sq.steps};
  }
  StepChainsTogether(chains, count);
  FinishQuiet(instrument, strings[0], gain, outA, frames, q[0]);
  FinishQuiet(instrument, strings[1], gain, outB, frames, q[1]);
}

float StepPluckedString(PhysicalInstrument* instrument, int32_t i, float impulse, float gain) {
  PluckedString* s = instrument->strings[i];
  if (!s || !s->mainLine) return 0.0F;
  return StepOne(instrument, s, i, impulse, gain);
}

void StepPluckedStringFrames(PhysicalInstrument* instrument, int32_t i, const float* impulses, float gain, float* out,
                             int32_t frames) {
  PluckedString* s = instrument->strings[i];
  if (!s || !s->mainLine) {
    std::fill(out, out + frames, 0.0F);
    return;
  }
  if (!impulses && IsPlainString(instrument, s)) {
    RunPlainFrames(instrument, s, i, gain, out, frames);
    return;
  }
  if (!impulses && IsFingeredString(instrument, s)) {
    RunFingeredFrames(instrument, s, i, gain, out, frames);
    return;
  }
  for (int32_t f = 0; f < frames; ++f) out[f] = StepOne(instrument, s, i, impulses ? impulses[f] : 0.0F, gain);
}

// ---------------------------------------------------------------------------
// Fret wave tables

namespace {

// Built twice, as the effect loops are: with AVX2 the harmonic sums take four
// doubles at a time, each lane doing the same operations in the same order.
CAVELO_EFFECT_LOOP void BuildFretTables(PluckedString* s, const PhysicalBody* body, bool missingOnly) {
  FretWaveTable* tables = s->fretTables;
  const double rate = s->sampleRate > 0.0F ? s->sampleRate : 44100.0;
  std::array<double, kTableHarmonics + 1> a{};
  for (int32_t j = 0; j < s->nbfrets; ++j) {
    if (!(s->frets[j] > 0.0F) || !FretWanted(s, j)) continue;
    if (missingOnly && tables[j * kTablesPerFret].samples) continue;
    const double f = s->emptyfreq / s->frets[j];
    const float envelope = BodyEnvelopeAt(body, static_cast<float>(f));
    const double divisor = envelope != 0.0F ? envelope : 1.0;
    double total = 0.0;
    int32_t below = 0;  // harmonics under half the rate
    for (int32_t h = 1; h <= kTableHarmonics; ++h) {
      const double weight = s->harmotable[std::min(h, kHarmonicWeightCount) - 1];
      a[static_cast<size_t>(h)] = BodyResponseAt(body, static_cast<float>(h * f)) / divisor * weight;
      total += a[static_cast<size_t>(h)];
      if (h * f < rate / 2.0) below = h;
    }
    if (!(f >= kLowestDelayLineFrequency)) continue;
    const auto n = static_cast<int32_t>(rate * 4.0 / f);
    if (n <= 0) continue;
    // The harmonics each brightness sums: up to the first whose tilt falls to
    // 0.001 or that reaches half the rate.
    std::array<int32_t, kTablesPerFret> last{};
    std::array<std::array<double, kTableHarmonics + 1>, kTablesPerFret> coef{};
    for (int32_t t = 0; t < kTablesPerFret; ++t) {
      const double r = t / 10.0;
      int32_t h = 1;
      for (; h <= below; ++h) {
        const double tilt = std::pow(r, h - 1);
        if (tilt <= 0.001) break;
        coef[static_cast<size_t>(t)][static_cast<size_t>(h)] = a[static_cast<size_t>(h)] * tilt;
      }
      last[static_cast<size_t>(t)] = h - 1;
    }
    const int32_t highest = *std::max_element(last.begin(), last.end());
    float* samples[kTablesPerFret] = {};
    bool failed = false;
    for (int32_t t = 0; t < kTablesPerFret; ++t) {
      samples[t] = reinterpret_cast<float*>(NewPtrClearTagged(static_cast<int32_t>(sizeof(float)) * n, kTableDataTag));
      failed = failed || !samples[t];
    }
    const double scale = total != 0.0 ? 1.0 / total : 1.0;
    const double theta = 2.0 * M_PI / (static_cast<double>(n) / 4.0);
    if (!failed) {
      // Harmonic by harmonic over the whole table, sin(h·x) by the Chebyshev
      // recurrence in double: loops over the samples that vectorise.
      const auto size = static_cast<size_t>(n);
      // Raw pointers in the loops: an unoptimised build would otherwise call
      // the vectors' index operator for every sample of every harmonic.
      std::vector<double> twoCosStore(size), previousStore(size, 0.0), currentStore(size);
      double* twoCos = twoCosStore.data();
      double* previous = previousStore.data();
      double* current = currentStore.data();
      std::vector<std::vector<double>> sums(kTablesPerFret, std::vector<double>(size, 0.0));
      for (size_t i = 0; i < size; ++i) {
        const double x = theta * static_cast<double>(i);
        twoCos[i] = 2.0 * std::cos(x);
        current[i] = std::sin(x);
      }
      for (int32_t h = 1; h <= highest; ++h) {
        if (h > 1) {
          for (size_t i = 0; i < size; ++i) {
            const double next = twoCos[i] * current[i] - previous[i];
            previous[i] = current[i];
            current[i] = next;
          }
        }
        for (int32_t t = 0; t < kTablesPerFret; ++t) {
          if (h > last[static_cast<size_t>(t)]) continue;
          const double c = coef[static_cast<size_t>(t)][static_cast<size_t>(h)] * scale;
          double* sum = sums[static_cast<size_t>(t)].data();
          for (size_t i = 0; i < size; ++i) sum[i] += c * current[i];
        }
      }
      for (int32_t t = 0; t < kTablesPerFret; ++t) {
        const double* sum = sums[static_cast<size_t>(t)].data();
        for (size_t i = 0; i < size; ++i) samples[t][i] = static_cast<float>(sum[i]);
      }
    }
    for (int32_t t = 0; t < kTablesPerFret; ++t) {
      FretWaveTable& table = tables[j * kTablesPerFret + t];
      if (failed) {
        DisposePtr(samples[t]);
        continue;
      }
      table.length = static_cast<uint32_t>(n);
      table.samples = samples[t];
    }
  }
}

}  // namespace

void BuildFretWaveTables(PluckedString* s, const PhysicalBody* body) {
  FreeFretWaveTables(s);
  if (s->nbfrets <= 0 || !s->frets || !(s->emptyfreq > 0.0F)) return;
  const int32_t count = s->nbfrets * kTablesPerFret;
  auto* tables = reinterpret_cast<FretWaveTable*>(
      NewPtrClearTagged(static_cast<int32_t>(sizeof(FretWaveTable)) * count, kTableListTag));
  if (!tables) return;
  s->fretTables = tables;
  BuildFretTables(s, body, false);
}

void BuildMissingFretWaveTables(PluckedString* s, const PhysicalBody* body) {
  if (!s->fretTables) return;  // the preparation builds them all at once
  BuildFretTables(s, body, true);
}

void MarkStringFretWanted(PluckedString* s, int32_t fret) {
  if (s->someFrets == kEveryFret) return;
  if (fret == kNoFretWanted) {
    s->someFrets = kSomeFrets;
    return;
  }
  if (fret < 0 || fret >= 128) {
    s->someFrets = kEveryFret;
    return;
  }
  s->someFrets = kSomeFrets;
  s->wantedFrets[fret / 64] |= uint64_t{1} << (fret % 64);
}

void FreeFretWaveTables(PluckedString* s) {
  if (!s->fretTables) return;
  for (int32_t i = 0; i < s->nbfrets * kTablesPerFret; ++i) DisposePtr(s->fretTables[i].samples);
  DisposePtr(s->fretTables);
  s->fretTables = nullptr;
}

// ---------------------------------------------------------------------------
// Copies and disposal

void FreeStringNoteBlock(PluckedString* s) {
  if (!s->noteBlock) return;
  if (s->noteBlockRelease) {
    s->noteBlockRelease(s->noteBlock);
  } else {
    DisposePtr(s->noteBlock);
  }
  s->noteBlock = nullptr;
}

void DisposePluckedString(PluckedString* s) {
  if (!s) return;
  FreeFretWaveTables(s);
  DisposeDelayLine(s->mainLine);
  DisposeDelayLine(s->sympatheticLine);
  FreeStringNoteBlock(s);
  DisposePtr(s->frets);
  DisposePtr(s);
}

PluckedString* ClonePluckedString(const PluckedString* s) {
  if (!s) return nullptr;
  auto* c = reinterpret_cast<PluckedString*>(DuplicatePointer(s, sizeof(PluckedString)));
  if (!c) return nullptr;
  c->frets = nullptr;
  c->fretTables = nullptr;
  c->mainLine = c->sympatheticLine = nullptr;
  c->noteBlock = nullptr;
  c->noteBlockRelease = nullptr;
  c->preImpulse.table = nullptr;
  for (StringExcitation& g : c->generators) g.table = nullptr;
  c->plectrumHit = nullptr;
  bool ok = true;
  const int32_t frets = std::max<int32_t>(s->nbfrets, 0);
  if (s->frets && frets > 0) {
    c->frets = reinterpret_cast<float*>(DuplicatePointer(s->frets, static_cast<int32_t>(sizeof(float)) * frets));
    ok = c->frets != nullptr;
  }
  if (ok && s->fretTables) {
    const int32_t count = frets * kTablesPerFret;
    c->fretTables = reinterpret_cast<FretWaveTable*>(NewPtrClearTagged(static_cast<int32_t>(sizeof(FretWaveTable)) * count, kTableListTag));
    ok = c->fretTables != nullptr;
    for (int32_t i = 0; ok && i < count; ++i) {
      const FretWaveTable& from = s->fretTables[i];
      if (!from.samples) continue;
      c->fretTables[i].samples = reinterpret_cast<float*>(
          DuplicatePointer(from.samples, static_cast<int32_t>(sizeof(float) * from.length)));
      c->fretTables[i].length = c->fretTables[i].samples ? from.length : 0;
      ok = c->fretTables[i].samples != nullptr;
    }
  }
  if (ok && s->mainLine) ok = (c->mainLine = CloneDelayLine(s->mainLine)) != nullptr;
  if (ok && s->sympatheticLine) ok = (c->sympatheticLine = CloneDelayLine(s->sympatheticLine)) != nullptr;
  if (!ok) {
    DisposePluckedString(c);
    return nullptr;
  }
  return c;
}

int16_t GetStringFrequencies(const PhysicalInstrument* instrument, float* out) {
  for (int16_t i = 0; i < instrument->nbStrings; ++i) out[i] = instrument->strings[i] ? instrument->strings[i]->emptyfreq : 0.0F;
  return instrument->nbStrings;
}

void SetStringFrequencies(PhysicalInstrument* instrument, int16_t count, const float* frequencies) {
  // Only the strings the model holds can take a frequency; strings beyond a
  // smaller count are let go.
  const int16_t n = std::clamp<int16_t>(count, 0, instrument->nbStrings);
  for (int16_t i = n; i < instrument->nbStrings; ++i) {
    DisposePluckedString(instrument->strings[i]);
    instrument->strings[i] = nullptr;
  }
  instrument->nbStrings = n;
  for (int16_t i = 0; i < n; ++i) {
    if (instrument->strings[i]) instrument->strings[i]->emptyfreq = frequencies[i];
  }
}
