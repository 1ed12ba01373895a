/*
 * Turns the bytes of a SoundFont 2 file into samples, a frame pool and flat zones. ReadSoundFont
 * walks the nested RIFF chunks, keeps a reader on each table it needs, and decodes the tables
 * before following any index between them. Each preset bag that names an instrument is then
 * crossed with that instrument's bags: CollectGens gathers the generators, Merge lays a zone over
 * its global one, and Resolve joins the two levels into an Sf2Zone. Samples must be decoded before
 * presets, because zones are checked against the sample list and the pool.
 */
#include "sf2_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "foundation/byte_reader.h"

namespace {

// Puts the first character in the lowest byte, so the result compares equal to a tag read with
// ReadU32LE: "RIFF" gives 0x46464952.
constexpr uint32_t Id(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

// Generator numbers of the format.
enum Gen : uint16_t {
  kStartOffset = 0, kEndOffset = 1, kLoopStartOffset = 2, kLoopEndOffset = 3, kStartCoarse = 4,
  kModEnvToPitch = 7, kFilterFc = 8, kFilterQ = 9, kModEnvToFc = 11, kDelayMod = 25, kAttackMod = 26, kHoldMod = 27, kDecayMod = 28, kSustainMod = 29,
  kReleaseMod = 30,
  kPan = 17, kDelayVib = 23, kFreqVib = 24, kVibToPitch = 6,
  kModLfoToPitch = 5, kModLfoToFc = 10, kModLfoToVolume = 13, kDelayModLfo = 21, kFreqModLfo = 22,
  kDelayVol = 33, kAttackVol = 34, kHoldVol = 35, kDecayVol = 36, kSustainVol = 37, kReleaseVol = 38,
  kKeyToVolHold = 39, kKeyToVolDecay = 40,
  kInstrument = 41, kKeyRange = 43, kVelRange = 44, kLoopStartCoarse = 45, kAttenuation = 48,
  kLoopEndCoarse = 50, kCoarseTune = 51, kFineTune = 52, kSampleId = 53, kSampleModes = 54,
  kScaleTuning = 56, kExclusiveClass = 57, kRootKey = 58, kEndCoarse = 12, kGenCount = 61,
};

// A generator that is absent must stay distinct from one set to 0: Merge lets only present values
// override, and Resolve gives the absent ones their defaults. The two ranges are held apart
// because their amount is a pair of bytes, not a number.
struct GenSet {
  std::array<std::optional<int16_t>, kGenCount> v{};
  std::optional<std::pair<uint8_t, uint8_t>> keys, vels;
};

struct Chunk {
  uint32_t id = 0;
  ByteReader body;
};

// Returns false at the end of `r` and also when a chunk claims more bytes than are left, leaving
// `c` unchanged. The caller's loops therefore end quietly at a cut-off chunk, and the table checks
// afterwards decide whether enough was read. A body of 5 bytes moves `r` on by 6.
bool NextChunk(ByteReader& r, Chunk& c) {
  uint32_t id, size;
  if (!r.ReadU32LE(id) || !r.ReadU32LE(size)) return false;
  if (!r.CanRead(size)) return false;
  c.id = id;
  c.body = r.Sub(r.Position(), size);
  r.Skip(size);
  if (size & 1u) r.Skip(1);  // a pad byte; may be missing at the very end
  return true;
}

// Cuts the field at its first zero byte. A name that fills all `n` bytes has no terminator, so the
// search is bounded by `n`.
std::string FixedName(ByteReader& r, size_t n) {
  std::string s(n, '\0');
  r.ReadBytes(s.data(), n);
  s.resize(strnlen(s.c_str(), n));
  return s;
}

struct Bag {
  uint16_t gen = 0;
};
struct GenRecord {
  uint16_t oper = 0;
  uint16_t amount = 0;
};

// The last record of each table is a terminator: its index marks where the range of the record
// before it ends, and it is not an entry itself.
struct Tables {
  struct Header {
    std::string name;
    uint16_t a = 0, b = 0;  // preset: program, bank; instrument: unused
    uint16_t bag = 0;
  };
  std::vector<Header> presets, instruments;
  std::vector<Bag> pbags, ibags;
  std::vector<GenRecord> pgens, igens;
};

bool ReadBags(ByteReader r, std::vector<Bag>& out) {
  if (r.Size() % 4 != 0 || r.Size() < 4) return false;
  out.resize(r.Size() / 4);
  for (Bag& b : out) {
    uint16_t mod = 0;
    // The modulator index is read just to step over it to the next record.
    r.ReadU16LE(b.gen), r.ReadU16LE(mod);
  }
  return true;
}

// The amount stays as 16 raw bits, since whether it is a signed value, an index or a pair of bytes
// depends on the operator (CollectGens).
bool ReadGens(ByteReader r, std::vector<GenRecord>& out) {
  if (r.Size() % 4 != 0 || r.Size() < 4) return false;
  out.resize(r.Size() / 4);
  for (GenRecord& g : out) r.ReadU16LE(g.oper), r.ReadU16LE(g.amount);
  return true;
}

// The generators of bag index `bag` (its records up to the next bag's).
bool CollectGens(const std::vector<Bag>& bags, const std::vector<GenRecord>& gens, size_t bag, GenSet& set) {
  // The last bag only closes the one before it, so it has no generators of its own.
  if (bag + 1 >= bags.size()) return false;
  const size_t from = bags[bag].gen, to = bags[bag + 1].gen;
  // Equal bounds are valid and give a zone that sets nothing.
  if (from > to || to > gens.size()) return false;
  for (size_t i = from; i < to; ++i) {
    const GenRecord& g = gens[i];
    if (g.oper == kKeyRange) {
      // The low byte is the lowest key and the high byte the highest: 0x7F3C is keys 60 to 127.
      set.keys = std::make_pair(static_cast<uint8_t>(g.amount & 0xFF), static_cast<uint8_t>(g.amount >> 8));
    } else if (g.oper == kVelRange) {
      set.vels = std::make_pair(static_cast<uint8_t>(g.amount & 0xFF), static_cast<uint8_t>(g.amount >> 8));
    } else if (g.oper < kGenCount) {
      // If a bag repeats a generator, the later record wins. Operators from kGenCount up are
      // ignored, which also keeps the index within the array.
      set.v[g.oper] = static_cast<int16_t>(g.amount);
    }
  }
  return true;
}

// Instrument values: local over global.
GenSet Merge(const GenSet& global, const GenSet& local) {
  // Preset zones are laid over their global zone in the same way; values are replaced here, and
  // added only between the two levels (Resolve).
  GenSet out = global;
  for (size_t i = 0; i < local.v.size(); ++i)
    if (local.v[i]) out.v[i] = local.v[i];
  if (local.keys) out.keys = local.keys;
  if (local.vels) out.vels = local.vels;
  return out;
}

// An absent range sets no limit. Ranges that do not meet come out reversed, which ReadSoundFont
// uses to drop the zone: 0..59 with 60..127 gives 60..59.
std::pair<uint8_t, uint8_t> Intersect(std::optional<std::pair<uint8_t, uint8_t>> a,
                                      std::optional<std::pair<uint8_t, uint8_t>> b) {
  std::pair<uint8_t, uint8_t> r{0, 127};
  for (const auto& x : {a, b}) {
    if (!x) continue;
    r.first = std::max(r.first, x->first);
    r.second = std::min(r.second, x->second);
  }
  return r;
}

// The instrument's value, or the format's default, is the base, and the preset's value is an
// offset to it. An instrument without a volume attack under a preset with 1200 gives -12000 + 1200
// = -10800. Clamping comes after the addition, so a sum may pass through values that neither level
// could hold alone.
Sf2Zone Resolve(const GenSet& inst, const GenSet& preset) {
  auto iv = [&](Gen g, int32_t def) -> int32_t { return inst.v[g] ? *inst.v[g] : def; };
  // Absent means 0 rather than the default, which would otherwise be counted twice.
  auto pv = [&](Gen g) -> int32_t { return preset.v[g] ? *preset.v[g] : 0; };
  auto sum = [&](Gen g, int32_t def) { return iv(g, def) + pv(g); };
  Sf2Zone z;
  const auto keys = Intersect(inst.keys, preset.keys);
  const auto vels = Intersect(inst.vels, preset.vels);
  z.keyLo = keys.first, z.keyHi = keys.second, z.velLo = vels.first, z.velHi = vels.second;
  // The index was stored as signed; the cast restores those above 32767, so 40000, held as -25536,
  // is 40000 again.
  z.sample = static_cast<uint16_t>(iv(kSampleId, 0));
  // Address offsets belong to the instrument level only.
  z.startOffset = iv(kStartOffset, 0) + 32768 * iv(kStartCoarse, 0);
  // A coarse step is 32768 frames: coarse 1 with fine -10 moves the end by 32758. The extremes of
  // both still fit in 32 bits.
  z.endOffset = iv(kEndOffset, 0) + 32768 * iv(kEndCoarse, 0);
  z.loopStartOffset = iv(kLoopStartOffset, 0) + 32768 * iv(kLoopStartCoarse, 0);
  z.loopEndOffset = iv(kLoopEndOffset, 0) + 32768 * iv(kLoopEndCoarse, 0);
  const int32_t root = iv(kRootKey, -1);
  // Anything that is not a key becomes -1, for which the builder takes the sample's own pitch.
  z.rootKey = static_cast<int16_t>(root >= 0 && root <= 127 ? root : -1);
  z.coarseTune = std::clamp(sum(kCoarseTune, 0), -120, 120);
  z.fineTune = std::clamp(sum(kFineTune, 0), -99, 99);
  z.scaleTuning = std::clamp(sum(kScaleTuning, 100), 0, 1200);
  z.attenuation = std::clamp(sum(kAttenuation, 0), 0, 1440);
  z.pan = std::clamp(sum(kPan, 0), -500, 500);
  // Loop flags and the exclusive class are codes, not amounts, so the preset's values are not
  // added.
  z.sampleModes = static_cast<uint16_t>(iv(kSampleModes, 0) & 3);
  z.exclusiveClass = static_cast<uint16_t>(std::clamp(iv(kExclusiveClass, 0), 0, 127));
  z.delayVol = std::clamp(sum(kDelayVol, -12000), -12000, 5000);
  z.attackVol = std::clamp(sum(kAttackVol, -12000), -12000, 8000);
  z.holdVol = std::clamp(sum(kHoldVol, -12000), -12000, 5000);
  z.decayVol = std::clamp(sum(kDecayVol, -12000), -12000, 8000);
  z.sustainVol = std::clamp(sum(kSustainVol, 0), 0, 1440);
  z.releaseVol = std::clamp(sum(kReleaseVol, -12000), -12000, 8000);
  z.keyToHold = std::clamp(sum(kKeyToVolHold, 0), -1200, 1200);
  z.keyToDecay = std::clamp(sum(kKeyToVolDecay, 0), -1200, 1200);
  // 13500 is also where the builder treats the filter as open, so without an instrument value a
  // preset can only lower the cutoff: -1500 gives 12000.
  z.filterFc = std::clamp(sum(kFilterFc, 13500), 1500, 13500);
  z.filterQ = std::clamp(sum(kFilterQ, 0), 0, 960);
  z.modEnvToFc = std::clamp(sum(kModEnvToFc, 0), -12000, 12000);
  z.modEnvToPitch = std::clamp(sum(kModEnvToPitch, 0), -12000, 12000);
  z.delayMod = std::clamp(sum(kDelayMod, -12000), -12000, 5000);
  z.attackMod = std::clamp(sum(kAttackMod, -12000), -12000, 8000);
  z.holdMod = std::clamp(sum(kHoldMod, -12000), -12000, 5000);
  z.decayMod = std::clamp(sum(kDecayMod, -12000), -12000, 8000);
  z.sustainMod = std::clamp(sum(kSustainMod, 0), 0, 1000);
  z.releaseMod = std::clamp(sum(kReleaseMod, -12000), -12000, 8000);
  z.delayVib = std::clamp(sum(kDelayVib, -12000), -12000, 5000);
  z.freqVib = std::clamp(sum(kFreqVib, 0), -16000, 4500);
  z.vibToPitch = std::clamp(sum(kVibToPitch, 0), -12000, 12000);
  z.delayModLfo = std::clamp(sum(kDelayModLfo, -12000), -12000, 5000);
  z.freqModLfo = std::clamp(sum(kFreqModLfo, 0), -16000, 4500);
  z.modLfoToPitch = std::clamp(sum(kModLfoToPitch, 0), -12000, 12000);
  z.modLfoToFc = std::clamp(sum(kModLfoToFc, 0), -12000, 12000);
  z.modLfoToVolume = std::clamp(sum(kModLfoToVolume, 0), -960, 960);
  return z;
}

// Needs at least two records, a real one and the terminator.
bool ReadHeaders(ByteReader r, size_t recordSize, bool preset, std::vector<Tables::Header>& out) {
  if (r.Size() % recordSize != 0 || r.Size() < 2 * recordSize) return false;
  out.resize(r.Size() / recordSize);
  for (Tables::Header& h : out) {
    const size_t at = r.Position();
    h.name = FixedName(r, 20);
    if (preset) {
      r.ReadU16LE(h.a), r.ReadU16LE(h.b), r.ReadU16LE(h.bag);
    } else {
      r.ReadU16LE(h.bag);
    }
    // Steps over the fields not read: a preset record uses 26 of its 38 bytes, an instrument
    // record all 22.
    r.Seek(at + recordSize);
  }
  return true;
}

bool Fail(std::string& error, const char* message) {
  error = message;
  return false;
}

}  // namespace

// `font` is cleared first and filled along the way, so after a failure it may hold a partial
// result; use it only when this returns true.
bool ReadSoundFont(const uint8_t* data, size_t size, SoundFont& font, std::string& error) {
  font = SoundFont{};
  ByteReader file(data, size);
  Chunk riff;
  if (!NextChunk(file, riff) || riff.id != Id("RIFF")) return Fail(error, "not a RIFF file");
  uint32_t form;
  if (!riff.body.ReadU32LE(form) || form != Id("sfbk")) return Fail(error, "not a SoundFont (no sfbk form)");
  ByteReader smpl, phdr, pbag, pgen, inst, ibag, igen, shdr;
  bool haveSdta = false, havePdta = false;
  for (Chunk list; NextChunk(riff.body, list);) {
    uint32_t kind;
    // Reading the kind also moves the body to the list's first inner chunk, where the next loop
    // starts.
    if (list.id != Id("LIST") || !list.body.ReadU32LE(kind)) continue;
    for (Chunk c; NextChunk(list.body, c);) {
      if (kind == Id("INFO") && c.id == Id("INAM")) font.name = FixedName(c.body, std::min<size_t>(c.body.Size(), 256));
      if (kind == Id("sdta") && c.id == Id("smpl")) smpl = c.body, haveSdta = true;
      if (kind != Id("pdta")) continue;
      // Any chunk in the list sets this, so it does not prove that every table is present.
      havePdta = true;
      if (c.id == Id("phdr")) phdr = c.body;
      if (c.id == Id("pbag")) pbag = c.body;
      if (c.id == Id("pgen")) pgen = c.body;
      if (c.id == Id("inst")) inst = c.body;
      if (c.id == Id("ibag")) ibag = c.body;
      if (c.id == Id("igen")) igen = c.body;
      if (c.id == Id("shdr")) shdr = c.body;
    }
  }
  if (!haveSdta || !havePdta) return Fail(error, "missing sdta or pdta list");
  if (smpl.Size() % 2 != 0) return Fail(error, "odd smpl chunk");
  font.pool.resize(smpl.Size() / 2);
  for (int16_t& s : font.pool) smpl.ReadI16LE(s);

  Tables t;
  if (!ReadHeaders(phdr, 38, true, t.presets) || !ReadHeaders(inst, 22, false, t.instruments))
    return Fail(error, "damaged preset or instrument headers");
  if (!ReadBags(pbag, t.pbags) || !ReadBags(ibag, t.ibags) || !ReadGens(pgen, t.pgens) || !ReadGens(igen, t.igens))
    return Fail(error, "damaged bag or generator tables");
  if (shdr.Size() % 46 != 0 || shdr.Size() < 46) return Fail(error, "damaged sample headers");
  const size_t sampleCount = shdr.Size() / 46 - 1;  // the last is the terminal record
  font.samples.resize(sampleCount);
  for (Sf2Sample& s : font.samples) {
    s.name = FixedName(shdr, 20);
    uint8_t pitch = 60;
    uint8_t correction = 0;
    shdr.ReadU32LE(s.start), shdr.ReadU32LE(s.end), shdr.ReadU32LE(s.loopStart), shdr.ReadU32LE(s.loopEnd);
    shdr.ReadU32LE(s.rate), shdr.ReadU8(pitch), shdr.ReadU8(correction);
    shdr.ReadU16LE(s.link), shdr.ReadU16LE(s.type);
    // A pitch that is not a key falls back to 60.
    s.originalPitch = pitch <= 127 ? pitch : 60;
    // The byte is signed: 0xF6 is -10 cents.
    s.pitchCorrection = static_cast<int8_t>(correction);
  }

  // Bags are in order: each header's bag runs to the next header's.
  auto bagRange = [](const std::vector<Tables::Header>& hs, size_t i, size_t bagCount, size_t& from, size_t& to) {
    // Reads header i + 1, so `i` must not be the terminator; both callers check that. `to` must
    // itself be an existing bag, because CollectGens reads the bag after the last one it is given.
    from = hs[i].bag, to = hs[i + 1].bag;
    return from <= to && to < bagCount;
  };
  for (size_t p = 0; p + 1 < t.presets.size(); ++p) {
    Sf2Preset preset;
    preset.name = t.presets[p].name;
    preset.program = t.presets[p].a;
    preset.bank = t.presets[p].b;
    size_t from, to;
    if (!bagRange(t.presets, p, t.pbags.size(), from, to)) return Fail(error, "preset bags out of range");
    GenSet presetGlobal;
    // Reaching the limit, here or in the inner loop, ends the preset with the zones found so far
    // and is not an error.
    for (size_t b = from; b < to && preset.zones.size() < kSf2MaxZonesPerPreset; ++b) {
      GenSet pz;
      if (!CollectGens(t.pbags, t.pgens, b, pz)) return Fail(error, "preset generators out of range");
      if (!pz.v[kInstrument]) {
        if (b == from) presetGlobal = pz;  // only the first zone may be global
        continue;
      }
      const GenSet pzone = Merge(presetGlobal, pz);
      const size_t in = static_cast<uint16_t>(*pz.v[kInstrument]);
      // The terminator is not a usable instrument, hence the + 1.
      if (in + 1 >= t.instruments.size()) return Fail(error, "instrument index out of range");
      size_t ifrom, ito;
      if (!bagRange(t.instruments, in, t.ibags.size(), ifrom, ito)) return Fail(error, "instrument bags out of range");
      GenSet instGlobal;
      for (size_t ib = ifrom; ib < ito && preset.zones.size() < kSf2MaxZonesPerPreset; ++ib) {
        GenSet iz;
        if (!CollectGens(t.ibags, t.igens, ib, iz)) return Fail(error, "instrument generators out of range");
        if (!iz.v[kSampleId]) {
          if (ib == ifrom) instGlobal = iz;
          continue;
        }
        const GenSet izone = Merge(instGlobal, iz);
        Sf2Zone z = Resolve(izone, pzone);
        // Tested before the sample index, so a zone that can sound nowhere is skipped even if its
        // index is bad.
        if (z.keyLo > z.keyHi || z.velLo > z.velHi) continue;  // the ranges do not meet
        if (z.sample >= font.samples.size()) return Fail(error, "sample index out of range");
        const Sf2Sample& s = font.samples[z.sample];
        if (s.type & 0x8000) continue;  // ROM samples are not in the file
        // `end` is exclusive and may equal the pool's size. ROM samples had to be skipped first,
        // as their positions do not refer to this pool. Zone offsets and loop points are not
        // checked here: the builder clamps the offsets and tests the loops itself.
        if (s.start >= s.end || s.end > font.pool.size() || s.rate == 0)
          return Fail(error, "sample outside the sample pool");
        preset.zones.push_back(z);
      }
    }
    // A preset left without zones is still added; ContentFromSoundFont passes over it.
    font.presets.push_back(std::move(preset));
  }
  return true;
}
