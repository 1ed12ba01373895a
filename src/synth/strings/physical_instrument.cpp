// Sections: pitch conversions; creation and reading; the playability check;
// preparation and reset; the chunk render; copies and disposal; folders.
#include "synth/strings/physical_instrument.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/files/app_folders.h"
#include "foundation/files/folder_table.h"
#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "synth/effects/mix_frame_vectors.h"
#include "synth/strings/play_parameters.h"
#include "synth/strings/tagged_chunks.h"

namespace {

constexpr FourCharTag kInstrumentTag = MakeTag("pl32");
constexpr FourCharTag kStrikeLevelsTag = MakeTag("pl34");
constexpr FourCharTag kStringListTag = MakeTag("vsts");
// Each fret gets eleven tables of four periods at preparation: a fret count
// beyond any instrument's would ask for gigabytes.
constexpr int16_t kMostFrets = 100;
constexpr int32_t kStrikeBytes = static_cast<int32_t>(sizeof(StrikeLevel)) * kStrikeLevelCount;

void FreeStrings(PhysicalInstrument* p) {
  if (p->strings) {
    for (int16_t i = 0; i < p->nbStrings; ++i) DisposePluckedString(p->strings[i]);
    DisposePtr(p->strings);
  }
  p->strings = nullptr;
  p->nbStrings = 0;
}

void FreeMicrophones(PhysicalInstrument* p) {
  for (int32_t r = 0; r < kMicrophoneRowCount; ++r) {
    DisposePtr(p->micRows[r]);
    p->micRows[r] = nullptr;
    p->micRowSizes[r] = 0;
  }
}

void PointAtBody(PhysicalInstrument* p) {
  p->bodyImpulse = {p->body.impulse ? p->body.impulseLength : 0, p->body.impulse};
  p->slapShape = {p->body.slapShape ? p->body.slapLength : 0, p->body.slapShape};
}

int32_t Saturate(double v) {
  if (!(v == v)) return 0;
  if (v > 2147483520.0) return 2147483519;
  if (v < -2147483520.0) return -2147483519;
  return static_cast<int32_t>(v);
}

OSErr EnterGuitarsFolder(const char* name) {
  const FolderRef guitars = GetAppFolderRef(AppFolder::Guitars);
  if (guitars.dirId == 0) return fnfErr;
  return SetCurrentFolderByName(guitars.volume, guitars.dirId, name);
}

}  // namespace

// ---------------------------------------------------------------------------
// Pitch

float FrequencyToPitch(float hz) {
  return static_cast<float>((std::log(static_cast<double>(hz)) * 1731.2340490667561 - 3637.6316562295915) / 100.0);
}

float PitchToFrequency(float key) {
  return static_cast<float>(8.175798915643707 * std::pow(1.0005777895065548, 100.0 * static_cast<double>(key)));
}

// ---------------------------------------------------------------------------
// Creation and reading

PhysicalInstrument* CreatePhysicalInstrument() {
  auto* p = reinterpret_cast<PhysicalInstrument*>(NewPtrClearTagged(sizeof(PhysicalInstrument), kInstrumentTag));
  if (!p) return nullptr;
  p->magic = kPhysicalInstrumentMagic;
  p->playMode.strikeLevels = reinterpret_cast<StrikeLevel*>(NewPtrClearTagged(kStrikeBytes, kStrikeLevelsTag));
  if (!p->playMode.strikeLevels) {
    DisposePtr(p);
    return nullptr;
  }
  return p;
}

int16_t ReadInstrumentChunk(Handle file, int32_t parentOffset, PhysicalInstrument* instrument) {
  const int32_t inst = FindChunk(file, parentOffset, "INST", 0);
  if (inst < 0) return 0;
  ReadChunkField(file, inst, "physicalCurrentPanel", kChunkText, 1, instrument->physicalCurrentPanel,
                 sizeof instrument->physicalCurrentPanel);
  ReadChunkField(file, inst, "playModeCurrentPanel", kChunkText, 1, instrument->playMode.playModeCurrentPanel,
                 sizeof instrument->playMode.playModeCurrentPanel);
  if (FindChunk(file, inst, "IPHY", 0) >= 0 && !ReadPhysicalChunk(file, inst, instrument)) return 0;
  ReadStrumParameters(file, inst, instrument);
  return 1;
}

int16_t ReadPhysicalChunk(Handle file, int32_t parentOffset, PhysicalInstrument* instrument) {
  const int32_t iphy = FindChunk(file, parentOffset, "IPHY", 0);
  if (iphy < 0) return 0;
  BodySympathy sympathy{instrument->sympathyPower, instrument->sympathyDecay, instrument->sympathySharpness,
                        instrument->sympathyDetune};
  if (ReadBodyChunk(file, iphy, &instrument->body, &sympathy)) {
    instrument->sympathyPower = sympathy.sympathyPower;
    instrument->sympathyDecay = sympathy.sympathyDecay;
    instrument->sympathySharpness = sympathy.sympathySharpness;
    instrument->sympathyDetune = sympathy.sympathyDetune;
  }
  ReadStringsChunk(file, iphy, instrument);
  ReadMicrophonesChunk(file, iphy, instrument);
  char reason[160];
  if (!ValidatePhysicalModel(instrument, reason, sizeof reason)) {
    Collapse("ReadPhysicalChunk : %s", reason);
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Playability

int16_t ValidatePhysicalModel(const PhysicalInstrument* instrument, char* reason, size_t size) {
  for (int16_t i = 0; i < instrument->nbStrings; ++i) {
    const PluckedString* s = instrument->strings ? instrument->strings[i] : nullptr;
    if (!s) {
      std::snprintf(reason, size, "string %d is missing", i);
      return 0;
    }
    if (!(s->emptyfreq >= kLowestDelayLineFrequency)) {
      std::snprintf(reason, size, "string %d sounds below %g Hz", i, static_cast<double>(kLowestDelayLineFrequency));
      return 0;
    }
    if (s->nbfrets > kMostFrets) {
      std::snprintf(reason, size, "string %d has %d frets, more than %d", i, s->nbfrets, kMostFrets);
      return 0;
    }
    if (s->nbfrets < 0 || s->storedFrets < s->nbfrets) {
      std::snprintf(reason, size, "string %d has %d fret positions for %d frets", i, s->storedFrets, s->nbfrets);
      return 0;
    }
    for (int16_t k = 0; k < s->nbfrets; ++k) {
      if (!(s->frets[k] > 0.0F && s->frets[k] <= 1.0F)) {
        std::snprintf(reason, size, "string %d fret %d has a ratio outside (0, 1]", i, k);
        return 0;
      }
    }
  }
  for (int32_t r = 0; r < kMicrophoneRowCount; ++r) {
    if (instrument->nbStrings > 0 && (!instrument->micRows[r] || instrument->micRowSizes[r] < instrument->nbStrings)) {
      std::snprintf(reason, size, "microphone row %d has %d microphones for %d strings", r + 1,
                    instrument->micRows[r] ? instrument->micRowSizes[r] : 0, instrument->nbStrings);
      return 0;
    }
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Preparation and reset

void PreparePhysicalInstrument(PhysicalInstrument* p, float rate) {
  if (!p) return;
  if (rate != p->body.sampleRate) {
    p->prepared = 0;
    p->body.sampleRate = rate;
  } else if (p->prepared) {
    for (int16_t i = 0; i < p->nbStrings; ++i) {
      if (p->strings[i]) {
        PreparePluckedString(p->strings[i], p->sympathyPower, p->sympathyDecay, p->sympathySharpness,
                             p->sympathyDetune, rate);
      }
    }
    return;
  }
  PrepareBody(&p->body);
  BuildSlapShape(&p->body, p->playMode.slapsize, p->playMode.slapsharpness, p->playMode.slappower);
  PointAtBody(p);
  for (int16_t i = 0; i < p->nbStrings; ++i) {
    PluckedString* s = p->strings[i];
    if (!s) continue;
    s->index = static_cast<uint32_t>(i);
    FreeStringNoteBlock(s);
    FreeFretWaveTables(s);
    PreparePluckedString(s, p->sympathyPower, p->sympathyDecay, p->sympathySharpness, p->sympathyDetune, rate);
  }
  for (int16_t i = 0; i < p->nbStrings; ++i) {
    if (p->strings[i]) BuildFretWaveTables(p->strings[i], &p->body);
  }
  p->gain = 1.0F;
  p->prepared = 1;
  FreeInstrumentStrokes(&p->strokes);
  BuildInstrumentStrokes(&p->strokes, &p->body);
  // A length change splices each line beyond its farthest microphone.
  for (int16_t i = 0; i < p->nbStrings; ++i) {
    if (!p->strings[i]) continue;
    float farthest = 0.0F;
    for (int32_t r = 0; r < kMicrophoneRowCount; ++r) {
      if (!p->micRows[r] || i >= p->micRowSizes[r]) continue;
      const MicrophoneEntry& m = p->micRows[r][i];
      if (m.volume != 0.0F) farthest = std::max(farthest, m.position);
    }
    p->strings[i]->farthestMicrophone = farthest;
  }
}

void ResetPhysicalInstrumentPlay(PhysicalInstrument* p) {
  if (!p) return;
  p->livePlayMode = p->playMode;
  p->currentStartMute = p->livePlayMode.startMute;
  p->currentStopMute = p->livePlayMode.stopMute;
  for (int16_t i = 0; i < p->nbStrings; ++i) {
    if (p->strings[i]) RepreparePluckedString(p->strings[i], p->body.sampleRate);
  }
}

// ---------------------------------------------------------------------------
// Render

// Built twice, as the effect loops are: the same operations in each lane.
CAVELO_EFFECT_LOOP void RenderPhysicalInstrument(PhysicalInstrument* p, int32_t* left, int32_t* right, int32_t frames,
                                                 int32_t bits, float gain) {
  if (!p || !p->prepared || !left || frames <= 0) return;
  for (int16_t i = 0; i < p->nbStrings; ++i) UpdatePluckedStringChunk(p->strings[i], frames);
  const double scale = std::ldexp(1.0, bits - 1);
  const PluckPlayMode& live = p->livePlayMode;
  const PluckedString* last = p->nbStrings > 0 ? p->strings[p->nbStrings - 1] : nullptr;
  const float lastFrequency = last ? last->emptyfreq : 0.0F;
  // Strings are independent within a frame: the strokes of a block of frames
  // are stepped first, then each string runs through the block, its samples
  // summed in string order as frame by frame.
  constexpr int32_t kBlock = 256;
  constexpr int16_t kMostStrings = 32;
  float stroke[kBlock], knock[kBlock], impulses[kBlock], string[kBlock], later[kBlock];
  double sum[kBlock];
  for (int32_t start = 0; start < frames; start += kBlock) {
    const int32_t n = std::min(kBlock, frames - start);
    bool knocked = false;
    // Strokes start only between blocks: with none playing, every frame's
    // stroke is silent.
    const bool strokes = AnyStrokePlaying(&p->strokes);
    for (int32_t f = 0; f < n; ++f) {
      float dry = 0.0F;
      float wet = 0.0F;
      if (strokes) StepStrokeSlots(&p->strokes, &dry, &wet);
      stroke[f] = knock[f] = 0.0F;
      if (dry != 0.0F || wet != 0.0F) {
        const float r2 = live.ratioDryGolpe * live.ratioDryGolpe;
        stroke[f] = ((1.0F - r2) * wet + r2 * dry) * live.volumeGolpe * live.volumeGolpe * 32.0F;
        knock[f] = wet * live.sympathyGolpe * live.sympathyGolpe * 50.0F;
        knocked = knocked || knock[f] != 0.0F;
      }
      sum[f] = 0.0;
    }
    // Strings rung down to silence add nothing: they are only moved on,
    // all together.
    uint8_t silent[kMostStrings] = {};
    // Strings that only ring go two by two; the second's samples wait in
    // `later` for its turn in the sum.
    uint8_t quiet[kMostStrings] = {};
    if (!knocked && p->nbStrings <= kMostStrings) {
      (void)AdvanceSilentStrings(p, n, silent);
      FindQuietStrings(p, n, silent, quiet);
    }
    int16_t partner = -1;
    for (int16_t i = 0; i < p->nbStrings; ++i) {
      const PluckedString* s = p->strings[i];
      if (!s || (i < kMostStrings && silent[i])) continue;
      const float* samples = string;
      if (i == partner) {
        samples = later;
      } else if (i < kMostStrings && quiet[i]) {
        int16_t j = static_cast<int16_t>(i + 1);
        while (j < p->nbStrings && !quiet[j]) ++j;
        if (j < p->nbStrings) {
          StepQuietStringPair(p, i, j, p->gain, string, later, n);
          partner = j;
        } else {
          StepPluckedStringFrames(p, i, nullptr, p->gain, string, n);
        }
      } else {
        if (knocked) {
          const float ratio = lastFrequency / s->emptyfreq;
          for (int32_t f = 0; f < n; ++f) impulses[f] = knock[f] != 0.0F ? ratio * knock[f] * 0.07F : 0.0F;
        }
        StepPluckedStringFrames(p, i, knocked ? impulses : nullptr, p->gain, string, n);
      }
      for (int32_t f = 0; f < n; ++f) sum[f] += static_cast<double>(samples[f]) * gain * scale;
    }
    int32_t* l = left + start;
    int32_t* r = right ? right + start : nullptr;
    for (int32_t f = 0; f < n; ++f) {
      l[f] = Saturate(static_cast<double>(l[f]) + stroke[f] * scale + sum[f]);
      if (r) r[f] = Saturate(static_cast<double>(r[f]) + sum[f]);
    }
  }
}

// ---------------------------------------------------------------------------
// Copies and disposal

PhysicalInstrument* ClonePhysicalInstrument(const PhysicalInstrument* from) {
  if (!from) return nullptr;
  auto* p = reinterpret_cast<PhysicalInstrument*>(DuplicatePointer(from, sizeof(PhysicalInstrument)));
  if (!p) return nullptr;
  p->prepared = 0;
  // Nothing is shared with the original: every owned pointer is cleared
  // before it is copied, so a copy that fails half-way disposes cleanly.
  std::memset(&p->body, 0, sizeof p->body);
  p->strings = nullptr;
  p->nbStrings = 0;
  for (MicrophoneEntry*& row : p->micRows) row = nullptr;
  p->playMode.strikeLevels = nullptr;
  p->livePlayMode.strikeLevels = nullptr;
  std::memset(&p->strokes, 0, sizeof p->strokes);
  bool ok = DuplicateBody(&from->body, &p->body) != 0;
  if (ok && from->strings && from->nbStrings > 0) {
    p->strings = reinterpret_cast<PluckedString**>(
        NewPtrClearTagged(static_cast<int32_t>(sizeof(PluckedString*)) * from->nbStrings, kStringListTag));
    ok = p->strings != nullptr;
    if (ok) p->nbStrings = from->nbStrings;
    for (int16_t i = 0; ok && i < from->nbStrings; ++i) {
      if (!from->strings[i]) continue;
      p->strings[i] = ClonePluckedString(from->strings[i]);
      ok = p->strings[i] != nullptr;
    }
  }
  for (int32_t r = 0; ok && r < kMicrophoneRowCount; ++r) {
    if (!from->micRows[r]) continue;
    p->micRows[r] = reinterpret_cast<MicrophoneEntry*>(DuplicatePointer(
        from->micRows[r], static_cast<int32_t>(sizeof(MicrophoneEntry)) * from->micRowSizes[r]));
    ok = p->micRows[r] != nullptr;
  }
  if (ok) ok = CopyInstrumentStrokes(&from->strokes, &p->strokes) != 0;
  if (ok && from->playMode.strikeLevels) {
    p->playMode.strikeLevels = reinterpret_cast<StrikeLevel*>(DuplicatePointer(from->playMode.strikeLevels, kStrikeBytes));
    ok = p->playMode.strikeLevels != nullptr;
  }
  p->livePlayMode.strikeLevels = p->playMode.strikeLevels;
  PointAtBody(p);
  if (!ok) {
    DisposePhysicalInstrument(p);
    return nullptr;
  }
  return p;
}

void DisposePhysicalInstrument(PhysicalInstrument* p) {
  if (!p) return;
  FreeStrings(p);
  FreeMicrophones(p);
  DisposeBody(&p->body);
  DisposePtr(p->playMode.strikeLevels);
  FreeInstrumentStrokes(&p->strokes);
  std::memset(p, 0, sizeof *p);
  DisposePtr(p);
}

int32_t GetPhysicalModelLatency() { return 0; }

bool IsPhysicalModelActive() { return false; }

// ---------------------------------------------------------------------------
// Folders

OSErr SetSynthFolderCurrent() {
  const FolderRef synth = GetAppFolderRef(AppFolder::Synth);
  if (synth.dirId == 0) return fnfErr;
  return HSetVol(synth.volume, synth.dirId);
}

OSErr SetInstrumentsFolderCurrent() { return EnterGuitarsFolder("Instruments"); }
OSErr SetBodiesFolderCurrent() { return EnterGuitarsFolder("Bodies"); }
OSErr SetGolpeFolderCurrent() { return EnterGuitarsFolder("Golpe"); }
OSErr SetPlectrumHitFolderCurrent() { return EnterGuitarsFolder("PlectrumHit"); }

PhysicalInstrument* BuildEmbeddedPhysicalModel(const uint8_t* bytes, size_t size) {
  if (!bytes || size == 0 || size > static_cast<size_t>(INT32_MAX)) return nullptr;
  Handle data = NewHandleTagged(static_cast<int32_t>(size), MakeTag("driv"));
  if (!data) return nullptr;
  std::memcpy(*data, bytes, size);
  PhysicalInstrument* model = CreatePhysicalInstrument();
  if (model && !ReadInstrumentChunk(data, 0, model)) {
    DisposePhysicalInstrument(model);
    model = nullptr;
  }
  DisposeHandle(data);
  return model;
}
