/*
 * Makes filtered soft and loud copies of an instrument's 16-bit samples and keeps them in a cache
 * file for the next preparation. BuildInstrumentSampleVariants frees the old variants, tries the
 * cache, and otherwise runs each distinct sample through MakeVariant and writes the results out.
 * MakeVariant sets up the two file-level filters and then calls FilterSamples, which reads and
 * advances that shared state, so setup must come before every run and two runs must not overlap.
 * Reader and writer walk the slots in the same order with the same 16-bit test, since the cache
 * file stores no slot numbers.
 */
#include "synth/samples/sample_variants.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <xxhash.h>

#include "foundation/files/files.h"
#include "foundation/files/temp_files.h"
#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "foundation/time/time_services.h"
#include "synth/sounds/instrument_sounds.h"
#include "synth/samples/sample_block.h"
#include "synth/sounds/sound_base.h"

namespace {

constexpr uint32_t kCacheTag = 0x43313031;  // 'C101': the tag, then the sources' hash
// Rates are 16.16 fixed point: 0xAC44 is 44100 and sits in the upper 16 bits.
constexpr uint32_t kRate44100 = 0xAC440000u;

struct Filter {
  float a0 = 0, a1 = 0, b1 = 0, b2 = 0, wet = 0;
  float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  // The input two steps back shares a0 with the current one, so no a2 is stored. The history must
  // shift only after y is computed, and x2 must take x1 before x1 is overwritten.
  float Step(float x) {
    const float y = a0 * (x + x2) + a1 * x1 - b1 * y1 - b2 * y2;
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    return y;
  }
};
// Set by SetupVariantFilters, then used and changed by FilterSamples. GetVariantWetShares reads
// the wet shares from here.
Filter gA, gB;
uint32_t gRunStamp = 0;
uint32_t gNextCacheId = 1;

float BeFloat(const uint8_t* p) {
  const uint32_t v = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
  return std::bit_cast<float>(v);
}

void ReadBlock(const uint8_t* p, VariantFilterBlock& b) {
  b.type = p[0];
  b.amount = BeFloat(p + 2);
  b.frequency = BeFloat(p + 6);
  b.resonance = BeFloat(p + 10);
  // NaN and infinity become 0 so that they cannot spread through the filter arithmetic. An amount
  // of 0 leaves that filter dry.
  for (float* f : {&b.amount, &b.frequency, &b.resonance})
    if (!std::isfinite(*f)) *f = 0;
}

void SetupOne(Filter& f, int16_t type, double f0, double r, double frequency, double resonance, double amount) {
  // Clears the delay line as well as the coefficients, so one sample's tail never leaks into the
  // next.
  f = Filter{};
  f.wet = static_cast<float>(std::min(100.0, amount) / 100.0);
  double cutoff = frequency * f0;
  // Above half the sample rate the filter is bypassed through wet 0. With a root of 440 Hz and a
  // multiple of 60, 26400 Hz exceeds 22050 Hz.
  if (cutoff > r / 2) {
    cutoff = r / 2;
    f.wet = 0;
  }
  if (cutoff <= 0) cutoff = 50;
  // Resonance lowers the damping: 0 percent gives 1.3, 50 percent gives 0.65.
  DesignResonantFilter(type, &f.a0, &f.a1, &f.b1, &f.b2, cutoff, 1.3 - resonance * 1.3 / 100, r);
}

bool HasVariant(const VariantFilterPair& v) { return v.a.amount > 0 || v.b.amount > 0; }

// One variant of a plain 16-bit sample, or null.
Handle MakeVariant(Handle sample, const VariantFilterPair& v) {
  const SampleBlock* h = SampleBlockHeaderOf(sample);
  if (!h || h->sampleBits != 16 || !HasVariant(v)) return nullptr;
  int key = h->rootKey;
  if (key == 0) key = 69;
  // Equal temperament counted up from key 0: key 69, also used when the header holds 0, gives
  // about 440 Hz.
  const double f0 = 8.175798915644 * std::pow(1.0594630943593, key);
  // Only a plain sample already at 44100 Hz can be duplicated and filtered as it is. Anything else
  // is converted first, filtered, and converted back to its own rate below.
  const bool direct = h->compaction == 0 && h->sampleRate == kRate44100;
  Handle work = direct ? DuplicateHandle(sample) : CvtBuffDugit(sample, 16, kRate44100, 0);
  if (!work) return nullptr;
  const double r = SampleBlockHeaderOf(work)->sampleRate / 65536.0;
  SetupVariantFilters(v.a.type, v.b.type, f0, r, v.a.frequency, v.a.resonance, v.a.amount, v.b.frequency,
                      v.b.resonance, v.b.amount);
  const uint32_t frames = SampleBlockHeaderOf(work)->frameCount;  // packed: copied, never referenced
  // The header's frame count is capped by the data really held, at two bytes a frame: 1000 frames
  // claimed over 1600 bytes gives 800.
  const int32_t n = static_cast<int32_t>(std::min<uint32_t>(frames, static_cast<uint32_t>(SampleBlockDataBytes(work) / 2)));
  auto* data = static_cast<int16_t*>(SampleBlockData(work));
  std::vector<int16_t> source(data, data + n);
  FilterSamples(source.data(), n, data);
  if (direct) return work;
  Handle back = CvtBuffDugit(work, 16, h->sampleRate, 0);
  DisposeHandle(work);
  return back;
}

void FreeVariants(InstrumentSounds* s) {
  FreeSampleSlotTable(s->SoftSamples);
  FreeSampleSlotTable(s->LoudSamples);
}

bool Has16BitSample(const InstrumentSounds* s, int i) {
  const SampleBlock* h = SampleBlockHeaderOf(s->Samples[i]);
  return h && h->sampleBits == 16;
}

// Reads every variant; false (nothing kept) when any read fails or a block
// does not hold what its header says.
// The samples the variants are made from: a base built again under the same
// name (other samples, or the same lengths with other values) must not be
// played with the variants of the old one.
uint64_t SourceFingerprint(const InstrumentSounds* s) {
  XXH64_state_t* state = XXH64_createState();
  if (!state) return 0;
  XXH64_reset(state, 0x56617269616e7473ull);
  for (int i = 0; i < kSampleSlotCount; ++i) {
    if (!Has16BitSample(s, i)) continue;
    const Handle h = s->Samples[i];
    // The slot number goes into the hash too, so the same samples placed in other slots do not
    // match. The filter descriptors are not hashed; a nonzero rebuild is what bypasses the cache
    // when only they change.
    XXH64_update(state, &i, sizeof i);
    XXH64_update(state, *h, static_cast<size_t>(GetHandleSize(h)));
  }
  const uint64_t hash = XXH64_digest(state);
  XXH64_freeState(state);
  return hash;
}

// Expects the caller to have checked the tag, and starts right after it. On false, slots filled so
// far stay set, and the caller must free them.
bool ReadCache(FILE* f, InstrumentSounds* s) {
  std::fseek(f, 0, SEEK_END);
  const long length = std::ftell(f);
  std::fseek(f, 4, SEEK_SET);
  uint64_t made = 0;
  if (std::fread(&made, sizeof made, 1, f) != 1 || made != SourceFingerprint(s)) return false;
  for (int i = 0; i < kSampleSlotCount; ++i) {
    if (!Has16BitSample(s, i)) continue;
    for (Handle* slot : {&s->SoftSamples[i], &s->LoudSamples[i]}) {
      uint32_t size = 0;
      if (std::fread(&size, 4, 1, f) != 1) return false;
      if (size == 0) continue;
      // The size must fit in what is left of the file: with 1000 bytes and the first size just
      // read, at offset 16, at most 984 are accepted. This is tested before allocating.
      if (size > static_cast<uint32_t>(length - std::ftell(f)) || size < static_cast<uint32_t>(kSampleBlockExtra)) return false;
      Handle h = NewHandleTagged(static_cast<int32_t>(size), MakeTag("dgit"));
      if (!h || std::fread(*h, 1, size, f) != size || !IsUsableSampleBlock(h) || SampleBlockHeaderOf(h)->sampleBits != 16) {
        DisposeHandle(h);
        return false;
      }
      *slot = h;
    }
    // The file holds a shared sample's variants for each slot; one copy is kept.
    if (const int32_t j = SharedSampleSlotBefore(s->Samples, i); j >= 0) {
      // The copies just read are disposed before the slots are pointed at the earlier slot's
      // handles; the other order would lose them.
      DisposeHandle(s->SoftSamples[i]);
      DisposeHandle(s->LoudSamples[i]);
      s->SoftSamples[i] = s->SoftSamples[j];
      s->LoudSamples[i] = s->LoudSamples[j];
    }
  }
  return true;
}

// A null handle is written as size 0 with no data, which ReadCache takes as a slot without that
// variant.
bool WriteBlock(FILE* f, Handle h) {
  const uint32_t size = h ? static_cast<uint32_t>(GetHandleSize(h)) : 0;
  if (std::fwrite(&size, 4, 1, f) != 1) return false;
  return size == 0 || std::fwrite(*h, 1, size, f) == size;
}

}  // namespace

void ReadVariantDescriptors(const uint8_t* image, VariantFilterPair* soft, VariantFilterPair* loud) {
  // Four 14-byte blocks lie back to back, so the image must hold at least 74 bytes.
  ReadBlock(image + 18, soft->a);
  ReadBlock(image + 32, soft->b);
  ReadBlock(image + 46, loud->a);
  ReadBlock(image + 60, loud->b);
}

void DesignResonantFilter(int16_t type, float* a0, float* a1, float* b1, float* b2, double cutoff, double d, double r) {
  // The tangent maps the cutoff onto the digital frequency scale. At a quarter of the rate it is
  // 1, so with d 1.3 the low-pass gets a0 = 1 / 3.3 = 0.303, a1 = 0.606, b1 = 0 and b2 = 0.212,
  // which passes a constant signal at gain 1.
  const double t = std::tan(M_PI * cutoff / r);
  double A0, A1, B1, B2;
  if (type == 0) {
    const double c = 1.0 / t;
    A0 = 1.0 / (1.0 + d * c + c * c);
    A1 = 2.0 * A0;
    B1 = 2.0 * A0 * (1.0 - c * c);
    B2 = A0 * (1.0 - d * c + c * c);
  } else {
    const double c = t;
    A0 = 1.0 / (1.0 + d * c + c * c);
    // The negative sign puts the zeros at 0 Hz, so a constant input is removed; the low-pass has
    // them at half the rate.
    A1 = -2.0 * A0;
    B1 = 2.0 * A0 * (c * c - 1.0);
    B2 = A0 * (1.0 - d * c + c * c);
  }
  *a0 = static_cast<float>(A0), *a1 = static_cast<float>(A1), *b1 = static_cast<float>(B1), *b2 = static_cast<float>(B2);
}

void SetupVariantFilters(int16_t typeA, int16_t typeB, double f0, double r, double frequencyA, double resonanceA,
                         double amountA, double frequencyB, double resonanceB, double amountB) {
  SetupOne(gA, typeA, f0, r, frequencyA, resonanceA, amountA);
  SetupOne(gB, typeB, f0, r, frequencyB, resonanceB, amountB);
}

void GetVariantWetShares(float* wetA, float* wetB) {
  *wetA = gA.wet;
  *wetB = gB.wet;
}

void FilterSamples(const int16_t* source, int32_t n, int16_t* destination) {
  if (n <= 0) return;
  const auto [smin, smax] = std::minmax_element(source, source + n);
  std::vector<float> v;
  try {
    v.resize(static_cast<size_t>(n));
  } catch (...) {
    // The destination is left untouched, so a caller that passes a copy of the source keeps the
    // unfiltered samples.
    return;
  }
  float vmin = 0, vmax = 0;
  for (int32_t i = 0; i < n; ++i) {
    const float x = source[i] / 32768.0f;
    const float y = gA.Step(x);
    float out = x * (1 - gA.wet) + y * gA.wet;
    if (gB.wet != 0) {
      const float y2 = gB.Step(out);
      out = out * (1 - gB.wet) + y2 * gB.wet * gB.wet;
    }
    if (std::fabs(out) < 1e-10f) out = 0;
    v[static_cast<size_t>(i)] = out;
    // The range starts from the first output, not from 0, so a signal that never crosses zero is
    // still measured correctly.
    if (i == 0) vmin = vmax = out;
    vmin = std::min(vmin, out), vmax = std::max(vmax, out);
  }
  // A constant output has no range to scale by; silence is written instead of dividing by zero.
  if (vmin == vmax) {
    std::fill(destination, destination + n, 0);
    return;
  }
  // Matches the peak-to-peak span of the source: a span of 2000 over a filtered span of 0.02 gives
  // 100000, so 0.01 becomes 1000. The centre is not matched, so a peak may pass the 16-bit range
  // and is saturated.
  const double scale = (static_cast<double>(*smax) - *smin) / (static_cast<double>(vmax) - vmin);
  for (int32_t i = 0; i < n; ++i) destination[i] = SaturateToInt16(std::lround(v[static_cast<size_t>(i)] * scale));
}

bool InstrumentVariantCachePath(InstrumentRecord* record, char* path, size_t capacity) {
  InstrumentSounds* s = GetInstrumentSounds(record, false);
  if (!s) return false;
  char name[256];
  std::string folder;
  if (s->OwnSamples) {
    // The low bit keeps the stamp nonzero, since 0 means not yet chosen; one stamp serves the
    // whole run.
    if (gRunStamp == 0) gRunStamp = static_cast<uint32_t>(TickCount()) | 1u;
    // Numbered once and then kept, so that building and deleting arrive at the same file name.
    if (s->CacheId == 0) s->CacheId = gNextCacheId++;
    std::snprintf(name, sizeof name, "%s-%08x-%08x.tmp", "Play", gRunStamp, s->CacheId);
    folder = LocatePrivateTempFolder();
    if (!folder.empty() && folder.back() != '/') folder += '/';
  } else {
    MakeBaseCacheName(static_cast<int16_t>(s->LoadedProgram), name);
    folder = GetSoundBaseState().cacheFolderPath;
  }
  // snprintf returns the full length wanted, so a cut-off path gives false: with a capacity of
  // 1200, 1199 characters fit and 1200 do not.
  return std::snprintf(path, capacity, "%s%s", folder.c_str(), name) < static_cast<int>(capacity);
}

int16_t BuildInstrumentSampleVariants(InstrumentRecord* record, int16_t rebuild) {
  InstrumentSounds* s = GetInstrumentSounds(record, false);
  if (!s) return 1;
  // Done before the template is tested, so an instrument whose velocity switch was turned off
  // loses its old variants.
  FreeVariants(s);
  if (!s->Template.VelocitySwitch || s->Template.Layered) return 1;
  char path[1200];
  if (!InstrumentVariantCachePath(record, path, sizeof path)) return 1;
  if (!rebuild) {
    if (FILE* f = std::fopen(path, "rb")) {
      uint32_t tag = 0;
      const bool tagged = std::fread(&tag, 4, 1, f) == 1 && tag == kCacheTag;
      const bool read = tagged && ReadCache(f, s);
      std::fclose(f);
      if (read) return 1;
      // Drops whatever a failed read had already put into the slots, before they are filled again.
      FreeVariants(s);
    }
  }
  for (int i = 0; i < kSampleSlotCount; ++i) {
    if (!Has16BitSample(s, i)) continue;
    // Slots that share a sample share its variants.
    if (const int32_t j = SharedSampleSlotBefore(s->Samples, i); j >= 0) {
      s->SoftSamples[i] = s->SoftSamples[j];
      s->LoudSamples[i] = s->LoudSamples[j];
      continue;
    }
    s->SoftSamples[i] = MakeVariant(s->Samples[i], s->Template.SoftVariant);
    s->LoudSamples[i] = MakeVariant(s->Samples[i], s->Template.LoudVariant);
  }
  // A cache that cannot be written costs the next preparation time, not sound.
  FILE* f = std::fopen(path, "wb");
  if (!f) return 1;
  const uint64_t made = SourceFingerprint(s);
  bool ok = std::fwrite(&kCacheTag, 4, 1, f) == 1 && std::fwrite(&made, sizeof made, 1, f) == 1;
  for (int i = 0; ok && i < kSampleSlotCount; ++i) {
    if (!Has16BitSample(s, i)) continue;
    ok = WriteBlock(f, s->SoftSamples[i]) && WriteBlock(f, s->LoudSamples[i]);
  }
  // fclose comes first so that the file is closed even after a failed write, and so that an error
  // while flushing also counts as failure.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) RemoveFile(path);
  return 1;
}

void DeleteInstrumentVariantCache(InstrumentRecord* record) {
  InstrumentSounds* s = GetInstrumentSounds(record, false);
  // Only caches of instruments with their own samples are removed; those of base instruments stay
  // for later use.
  if (!s || !s->OwnSamples || !s->Template.VelocitySwitch) return;
  char path[1200];
  if (InstrumentVariantCachePath(record, path, sizeof path)) RemoveFile(path);
}
