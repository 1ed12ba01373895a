#include "sound_base_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

#include "resource_source.h"

namespace {

constexpr double kStepSeconds = 220.0 / 44100.0;
constexpr uint32_t Type(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}
constexpr size_t kTemplateSize = 4700;
constexpr int kMaxZones = 256;

void Be16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v >> 8));
  s.push_back(static_cast<char>(v));
}
void Be32(std::string& s, uint32_t v) {
  Be16(s, v >> 16);
  Be16(s, v & 0xFFFF);
}
void PutBe16(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v >> 8);
  s[at + 1] = static_cast<char>(v);
}

double TimecentsToSeconds(int32_t tc) { return tc <= -12000 ? 0.0 : std::pow(2.0, tc / 1200.0); }

// A linear ramp that passes -20 dB where the format's ramp of `seconds` for
// 100 dB does.
double LinearLength(double seconds) { return seconds * 0.2 / 0.9; }

int16_t RateForSteps(double steps, int32_t divisor, int16_t limit) {
  if (steps < 1.0) return limit;
  const double rate = 32767.0 / (divisor * steps);
  return static_cast<int16_t>(std::clamp(std::lround(rate), 1L, static_cast<long>(limit)));
}

std::string SampleBlockBytes(const BaseSample& s, bool withData) {
  std::string b;
  Be16(b, 0);   // compaction: plain, big-endian as stored
  Be16(b, 16);
  Be32(b, s.rateCode);
  b.push_back(static_cast<char>(s.rootKey));
  b.push_back(static_cast<char>(s.highestKey));
  Be32(b, s.loopStart);
  Be32(b, s.loopEnd);
  Be32(b, withData ? static_cast<uint32_t>(s.frames.size()) : 0u);
  if (withData) {
    for (int16_t v : s.frames) Be16(b, static_cast<uint16_t>(v));
    Be16(b, static_cast<uint16_t>(s.frames.empty() ? 0 : s.frames.back()));  // guard
  } else {
    Be16(b, 0);
  }
  return b;
}

std::string TemplateBytes(const BaseTemplate& t, const std::vector<int16_t>& soundNumbers) {
  std::string b(kTemplateSize, '\0');
  PutBe16(b, 0, 0xFFFF);  // no sample file override
  PutBe16(b, 2, static_cast<uint16_t>(t.fixedKey));
  PutBe16(b, 4, t.exclusiveGroup);
  PutBe16(b, 6, 1000);
  PutBe16(b, 8, 64);
  PutBe16(b, 10, 30);
  PutBe16(b, 12, 100);
  const size_t zones = std::min<size_t>(t.zones.size(), kMaxZones);
  PutBe16(b, 90, static_cast<uint16_t>(zones));
  for (size_t i = 0; i < kMaxZones; ++i) {
    const size_t at = 92 + 18 * i;
    if (i >= zones) {
      PutBe16(b, at, 0xFFFF);
      PutBe16(b, at + 2, 9999);
      continue;
    }
    const BaseZone& z = t.zones[i];
    PutBe16(b, at, static_cast<uint16_t>(soundNumbers[i]));
    PutBe16(b, at + 2, static_cast<uint16_t>(z.attack));
    PutBe16(b, at + 4, static_cast<uint16_t>(z.decay));
    PutBe16(b, at + 6, static_cast<uint16_t>(z.release));
    PutBe16(b, at + 8, static_cast<uint16_t>(z.keepLoop));
  }
  return b;
}

// The zone sounding key `key` at velocity 100: of the zones the format
// would sound together there, the loudest mono or left one (the first on
// ties), a right one only when there is nothing else.
int ZoneFor(const SoundFont& font, const Sf2Preset& p, int key) {
  int found = -1, right = -1, anyVelocity = -1;
  for (size_t i = 0; i < p.zones.size(); ++i) {
    const Sf2Zone& z = p.zones[i];
    if (key < z.keyLo || key > z.keyHi) continue;
    if (anyVelocity < 0) anyVelocity = static_cast<int>(i);
    if (100 < z.velLo || 100 > z.velHi) continue;
    if (font.samples[z.sample].type & 2) {
      if (right < 0) right = static_cast<int>(i);
      continue;
    }
    if (found < 0 || z.attenuation < p.zones[static_cast<size_t>(found)].attenuation) found = static_cast<int>(i);
  }
  if (found < 0) found = right;
  return found >= 0 ? found : anyVelocity;
}

// The format sounds every zone at a key together (layers, the two halves of
// a stereo pair); the base plays one, made as loud as their summed energy.
double LayerGain(const SoundFont& font, const Sf2Preset& p, int key, const Sf2Zone& chosen) {
  (void)font;
  double energy = 0;
  for (const Sf2Zone& z : p.zones) {
    if (key < z.keyLo || key > z.keyHi || 100 < z.velLo || 100 > z.velHi) continue;
    energy += std::pow(10.0, -z.attenuation * kSf2AttenuationFactor / 100.0);
  }
  const double own = std::pow(10.0, -chosen.attenuation * kSf2AttenuationFactor / 100.0);
  return energy > own ? std::sqrt(energy / own) : 1.0;
}

BaseSample SampleFromZone(const SoundFont& font, const Sf2Zone& z, int highestKey, double layerGain) {
  const Sf2Sample& s = font.samples[z.sample];
  const int64_t start = std::clamp<int64_t>(static_cast<int64_t>(s.start) + z.startOffset, 0, s.end);
  const int64_t end = std::clamp<int64_t>(static_cast<int64_t>(s.end) + z.endOffset, start, font.pool.size());
  BaseSample out;
  const double gain = layerGain * std::pow(10.0, -z.attenuation * kSf2AttenuationFactor / 200.0);
  out.frames.reserve(static_cast<size_t>(end - start));
  for (int64_t i = start; i < end; ++i)
    out.frames.push_back(static_cast<int16_t>(std::clamp(std::lround(font.pool[static_cast<size_t>(i)] * gain), -32768L, 32767L)));
  const int root = (z.rootKey >= 0 ? z.rootKey : s.originalPitch) - z.coarseTune;
  const double cents = s.pitchCorrection + z.fineTune;
  out.rootKey = static_cast<int8_t>(std::clamp(root, 0, 127));
  out.highestKey = static_cast<int8_t>(highestKey);
  out.rateCode = RateCodeForHz(s.rate * std::pow(2.0, cents / 1200.0));
  if (z.sampleModes == 1 || z.sampleModes == 3) {
    const int64_t ls = static_cast<int64_t>(s.loopStart) + z.loopStartOffset - start;
    const int64_t le = static_cast<int64_t>(s.loopEnd) + z.loopEndOffset - start;
    if (ls >= 0 && le > ls + 1 && le <= static_cast<int64_t>(out.frames.size())) {
      out.loopStart = static_cast<uint32_t>(ls);
      out.loopEnd = static_cast<uint32_t>(le);
    }
  }
  return out;
}

BaseZone ZoneRates(const Sf2Zone& z, int highestKey, bool looped) {
  BaseZone out;
  out.highestKey = static_cast<int8_t>(highestKey);
  out.attack = AttackRateFor(TimecentsToSeconds(z.attackVol));
  const double decay = TimecentsToSeconds(z.decayVol) + TimecentsToSeconds(z.holdVol);
  out.decay = z.sustainVol >= 200 && looped ? DecayRateFor(decay) : 0;
  out.release = ReleaseRateFor(TimecentsToSeconds(z.releaseVol));
  out.keepLoop = z.sampleModes == 1 ? 1 : 0;
  return out;
}

// Keys lo..hi of a preset made into one template, a zone per run of keys
// sounding the same format zone.
BaseTemplate TemplateFromPreset(const SoundFont& font, const Sf2Preset& p, int lo, int hi) {
  BaseTemplate t;
  t.name = p.name.substr(0, 63);
  std::map<int, int> sampleOf;  // format zone -> sample index
  int runZone = -2;
  for (int key = lo; key <= hi + 1; ++key) {
    const int zone = key <= hi ? ZoneFor(font, p, key) : -2;
    if (zone == runZone) continue;
    if (runZone >= 0 && !t.zones.empty()) t.zones.back().highestKey = static_cast<int8_t>(key - 1);
    runZone = zone;
    if (zone < 0 || static_cast<int>(t.zones.size()) >= kMaxZones) continue;
    const Sf2Zone& z = p.zones[static_cast<size_t>(zone)];
    auto [it, fresh] = sampleOf.try_emplace(zone, static_cast<int>(t.samples.size()));
    if (fresh) t.samples.push_back(SampleFromZone(font, z, 127, LayerGain(font, p, key, z)));
    BaseZone bz = ZoneRates(z, key, t.samples[static_cast<size_t>(it->second)].loopEnd > 0);
    bz.sample = it->second;
    t.zones.push_back(bz);
    if (!t.exclusiveGroup) t.exclusiveGroup = z.exclusiveClass;
  }
  // The zone search takes the first zone whose highest key reaches the note.
  if (!t.zones.empty()) t.zones.back().highestKey = 127;
  for (BaseZone& z : t.zones) {
    BaseSample& s = t.samples[static_cast<size_t>(z.sample)];
    s.highestKey = std::max<int8_t>(s.highestKey == 127 ? z.highestKey : s.highestKey, z.highestKey);
  }
  return t;
}

}  // namespace

int16_t AttackRateFor(double seconds) {
  if (seconds < kStepSeconds) return 9999;  // the first step loads the peak
  return RateForSteps(seconds / kStepSeconds, 4, 8191);
}
int16_t DecayRateFor(double seconds) {
  if (seconds <= 0.0) return 0;
  return RateForSteps(LinearLength(seconds) / kStepSeconds, 1, 32767);
}
int16_t ReleaseRateFor(double seconds) { return RateForSteps(std::max(LinearLength(seconds), kStepSeconds) / kStepSeconds, 1, 32767); }

uint32_t RateCodeForHz(double hz) {
  if (hz <= 0.0) return 0;
  if (hz < 61440.0) return static_cast<uint32_t>(std::lround(hz * 65536.0));
  return 0xF0000000u + static_cast<uint32_t>(std::lround(hz));
}

SoundBaseContent ContentFromSoundFont(const SoundFont& font, std::string& log) {
  SoundBaseContent c;
  std::map<int, bool> codes;
  for (const Sf2Preset& p : font.presets) {
    if (p.zones.empty() || p.program > 127) continue;
    if (p.bank == 128) {
      if (p.program > 102) continue;  // a kit code must stay below 32768
      c.kits.push_back({static_cast<int16_t>(p.program), p.name.substr(0, 127)});
      for (int key = 0; key < 125; ++key) {
        if (ZoneFor(font, p, key) < 0) continue;
        BaseTemplate t = TemplateFromPreset(font, p, key, key);
        if (t.zones.empty()) continue;
        t.code = static_cast<int16_t>(20000 + p.program * 125 + key);
        t.fixedKey = static_cast<int16_t>(key);
        t.name = font.samples[p.zones[static_cast<size_t>(ZoneFor(font, p, key))].sample].name.substr(0, 63);
        if (codes.emplace(t.code, true).second) c.templates.push_back(std::move(t));
      }
      continue;
    }
    if (p.bank > 99) continue;
    BaseTemplate t = TemplateFromPreset(font, p, 0, 127);
    if (t.zones.empty()) continue;
    t.code = static_cast<int16_t>(p.program * 100 + (p.bank % 10) * 10 + (p.bank / 10) % 10);
    if (codes.emplace(t.code, true).second) c.templates.push_back(std::move(t));
  }
  std::sort(c.templates.begin(), c.templates.end(), [](const BaseTemplate& a, const BaseTemplate& b) { return a.code < b.code; });
  std::sort(c.kits.begin(), c.kits.end(), [](const BaseKit& a, const BaseKit& b) { return a.kit < b.kit; });
  char line[128];
  std::snprintf(line, sizeof line, "%zu templates, %zu kits from \"%s\"\n", c.templates.size(), c.kits.size(), font.name.c_str());
  log += line;
  return c;
}

SoundBaseContent SyntheticContent() {
  SoundBaseContent c;
  c.version = "1.0.0s";
  // 440 Hz at 44000 Hz: exactly 100 samples a period.
  const uint32_t rate = RateCodeForHz(44000.0);
  for (int program = 0; program < 128; ++program) {
    BaseTemplate t;
    t.code = static_cast<int16_t>(program * 100);
    char name[32];
    std::snprintf(name, sizeof name, "Synthetic %d", program);
    t.name = name;
    BaseSample s;
    s.rateCode = rate;
    s.rootKey = 69;
    const int family = program / 8;
    const int periods = 8;
    for (int i = 0; i < 100 * periods; ++i) {
      const double ph = (i % 100) / 100.0;
      double v;
      switch (family % 4) {
        case 0: v = std::sin(2 * M_PI * ph) + 0.3 * std::sin(4 * M_PI * ph); break;  // keyboards
        case 1: v = 2.0 * ph - 1.0; break;                                          // saw
        case 2: v = ph < 0.5 ? 0.8 : -0.8; break;                                   // square
        default: v = 1.0 - 4.0 * std::fabs(ph - 0.5); break;                        // triangle
      }
      s.frames.push_back(static_cast<int16_t>(std::lround(v * (12000.0 - 50.0 * (program % 8)))));
    }
    s.loopStart = 100 * (periods - 1);
    s.loopEnd = 100 * periods;
    t.samples.push_back(std::move(s));
    BaseZone z;
    z.sample = 0;
    z.attack = AttackRateFor(0.01);
    z.decay = family < 4 ? DecayRateFor(3.0) : 0;  // pianos and guitars decay
    z.release = ReleaseRateFor(0.2);
    t.zones.push_back(z);
    c.templates.push_back(std::move(t));
  }
  c.kits.push_back({0, "Standard"});
  uint32_t seed = 12345;
  for (int key = 27; key <= 87; ++key) {
    BaseTemplate t;
    t.code = static_cast<int16_t>(20000 + key);
    t.fixedKey = static_cast<int16_t>(key);
    t.exclusiveGroup = (key == 42 || key == 44 || key == 46) ? 1 : 0;
    char name[32];
    std::snprintf(name, sizeof name, "Drum %d", key);
    t.name = name;
    BaseSample s;
    s.rateCode = rate;
    s.rootKey = static_cast<int8_t>(key);
    const int length = 2000 + 40 * key;
    for (int i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      const double decay = std::exp(-5.0 * i / length);
      const double noise = ((seed >> 16) & 0x7FFF) / 16383.5 - 1.0;
      const double tone = std::sin(2 * M_PI * i * (40.0 + 10.0 * key) / 44000.0);
      const double v = (key == 33 || key == 34) ? tone : (key % 2 ? noise : 0.5 * noise + 0.5 * tone);
      s.frames.push_back(static_cast<int16_t>(std::lround(v * decay * 14000.0)));
    }
    t.samples.push_back(std::move(s));
    BaseZone z;
    z.sample = 0;
    z.release = ReleaseRateFor(0.05);
    t.zones.push_back(z);
    c.templates.push_back(std::move(t));
  }
  return c;
}

bool WriteSoundBase(const SoundBaseContent& content, std::vector<BaseFileBytes>& files, std::string& error) {
  files.clear();
  // Templates grouped by file: melodic codes by family of eight programs,
  // drums by kit.
  std::map<std::string, std::vector<const BaseTemplate*>> groups;
  for (const BaseTemplate& t : content.templates) {
    char name[32];
    if (t.code >= 20000) std::snprintf(name, sizeof name, "Kit%03d.rsl", (t.code - 20000) / 125);
    else std::snprintf(name, sizeof name, "Fam%02d.rsl", t.code / 800);
    groups[name].push_back(&t);
  }
  std::map<int, std::string> rsd;  // file number -> records
  for (const auto& [fileName, templates] : groups) {
    ResourceSource source;
    size_t dataBytes = 0;
    int16_t nextSound = 1;
    std::map<std::string, int16_t> stored;  // identical blocks are stored once a file
    for (const BaseTemplate* t : templates) {
      std::vector<int16_t> numbers;
      std::vector<int16_t> soundOf(t->samples.size(), -1);
      for (size_t si = 0; si < t->samples.size(); ++si) {
        const std::string whole = SampleBlockBytes(t->samples[si], true);
        if (auto same = stored.find(whole); same != stored.end()) {
          soundOf[si] = same->second;
          continue;
        }
        if (nextSound == INT16_MAX) {
          error = fileName + ": too many samples";
          return false;
        }
        const int16_t number = nextSound++;
        soundOf[si] = number;
        const BaseSample& s = t->samples[si];
        const bool inFile = dataBytes + 2 * s.frames.size() + 24 <= content.maxResourceData;
        SourceResource r;
        r.type = Type("son ");
        r.id = number;
        r.data = inFile ? whole : SampleBlockBytes(s, false);
        dataBytes += r.data.size() + 4;
        if (inFile) {
          stored.emplace(whole, number);
        } else {
          // Sample data files are looked up by the template's code, so a
          // block kept there serves this template only.
          std::string& records = rsd[t->code];
          Be16(records, static_cast<uint16_t>(number));
          Be32(records, static_cast<uint32_t>(whole.size()));
          records += whole;
        }
        source.resources.push_back(std::move(r));
      }
      for (const BaseZone& z : t->zones) numbers.push_back(soundOf[static_cast<size_t>(z.sample)]);
      SourceResource tr;
      tr.type = Type("Dgig");
      tr.id = t->code;
      tr.hasName = !t->name.empty();
      tr.name = t->name.substr(0, 255);
      tr.data = TemplateBytes(*t, numbers);
      dataBytes += tr.data.size() + 4;
      source.resources.push_back(std::move(tr));
      if (!t->effectPreset.empty()) {
        SourceResource fx;
        fx.type = Type("FXpr");
        fx.id = t->code;
        fx.data = t->effectPreset;
        dataBytes += fx.data.size() + 4;
        source.resources.push_back(std::move(fx));
      }
    }
    for (const BaseKit& k : content.kits) {
      char kitFile[32];
      std::snprintf(kitFile, sizeof kitFile, "Kit%03d.rsl", k.kit);
      if (fileName != kitFile) continue;
      SourceResource r;
      r.type = Type("Dset");
      r.id = k.kit;
      r.data = k.name + std::string(1, '\0');
      source.resources.push_back(std::move(r));
    }
    BaseFileBytes f{fileName, {}};
    if (!WriteResourceLayout(source, f.bytes, error)) {
      error = fileName + ": " + error;
      return false;
    }
    files.push_back(std::move(f));
  }
  ResourceSource main;
  SourceResource version;
  version.type = Type("STRc");
  version.id = 1000;
  version.data = content.version + std::string(1, '\0');
  main.resources.push_back(version);
  BaseFileBytes mainFile{"Velk.rsr", {}};
  if (!WriteResourceLayout(main, mainFile.bytes, error)) return false;
  files.insert(files.begin(), std::move(mainFile));
  for (const auto& [number, records] : rsd) {
    char name[32];
    std::snprintf(name, sizeof name, "%05d.rsd", number);
    files.push_back({name, records});
  }
  return true;
}
