#include "synth/sounds/base_instrument_sounds.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/byte_reader.h"
#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/resource_file.h"
#include "synth/effects/effect_presets.h"
#include "synth/sounds/instrument_sounds.h"
#include "synth/samples/sample_block.h"
#include "synth/samples/sample_variants.h"
#include "synth/sounds/sound_base.h"
#include "synth/sounds/sound_loader.h"

namespace {

constexpr FourCharTag kDgig = MakeTag("Dgig");
constexpr FourCharTag kDgit = MakeTag("Dgit");
constexpr FourCharTag kDGIT = MakeTag("DGIT");
constexpr FourCharTag kSon = MakeTag("son ");
constexpr FourCharTag kVibr = MakeTag("Vibr");
constexpr FourCharTag kTrem = MakeTag("Trem");
constexpr FourCharTag kFXpr = MakeTag("FXpr");
constexpr int32_t kTemplateSize = 4700;

// Where each sound already looked up lies in its sample data file, so a
// second note of the sound reads it without scanning the file again.
struct SampleFileIndex {
  struct Entry {
    uint32_t key;  // file number x 65536 + sound number
    uint32_t offset;
    uint32_t size;
  };
  std::vector<Entry> entries;

  const Entry* Find(uint32_t key) const {
    for (const Entry& e : entries)
      if (e.key == key) return &e;
    return nullptr;
  }
};
SampleFileIndex gSampleFileIndex;

int16_t Be16(const uint8_t* p) { return static_cast<int16_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
void PutBe16(uint8_t* p, int32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// 'Dgit': fixed key, group, 12 keep-loop words, 12 decays, 12 releases, 12
// sounds. 'DGIT': fixed key, group, one keep-loop, decay, release, 6 sounds.
bool ConvertOldTemplate(FourCharTag type, Handle h, std::vector<uint8_t>& image) {
  const int32_t size = GetHandleSize(h);
  const auto* p = reinterpret_cast<const uint8_t*>(*h);
  image.assign(kTemplateSize, 0);
  PutBe16(&image[6], 1000);
  if (type == kDgit) {
    if (size < 4 + 48 * 2) return false;
    std::memcpy(&image[0] + 2, p, 4);
    int zones = 0;
    for (int i = 0; i < 12; ++i) {
      uint8_t* z = &image[92 + 18 * i];
      const int16_t sound = Be16(p + 4 + 2 * (36 + i));
      PutBe16(z, sound);
      PutBe16(z + 2, 9999);
      PutBe16(z + 4, Be16(p + 4 + 2 * (12 + i)));
      PutBe16(z + 6, Be16(p + 4 + 2 * (24 + i)));
      PutBe16(z + 8, Be16(p + 4 + 2 * i));
      if (sound >= 0) zones = i + 1;
    }
    PutBe16(&image[90], zones);
  } else {
    if (size < 10 + 6 * 2) return false;
    std::memcpy(&image[0] + 2, p, 4);
    for (int i = 0; i < 6; ++i) {
      uint8_t* z = &image[92 + 18 * i];
      PutBe16(z, Be16(p + 10 + 2 * i));
      PutBe16(z + 2, 9999);
      PutBe16(z + 4, Be16(p + 6));
      PutBe16(z + 6, Be16(p + 8));
      PutBe16(z + 8, Be16(p + 4));
    }
    PutBe16(&image[90], 6);
  }
  PutBe16(&image[0], -1);
  return true;
}

// The big-endian image into the record's template; a zone count above 256
// refuses the template.
bool ReadTemplateImage(const std::vector<uint8_t>& image, InstrumentTemplate& t) {
  const uint8_t* p = image.data();
  const int16_t zones = Be16(p + 90);
  if (zones < 0 || zones > kSampleSlotCount) return false;
  t.SampleFileOverride = Be16(p);
  t.FixedKey = Be16(p + 2);
  t.ExclusiveGroup = Be16(p + 4);
  t.GainPerMille = Be16(p + 6);
  t.MiddleVelocity = Be16(p + 8);
  t.SoftVelocity = Be16(p + 10);
  t.LoudVelocity = Be16(p + 12);
  t.VelocityCurve = Be16(p + 14);
  t.VelocitySwitch = p[16];
  t.Layered = p[74];
  std::memcpy(t.LayerTable, p + 75, sizeof t.LayerTable);
  t.ZoneCount = zones;
  ReadVariantDescriptors(p, &t.SoftVariant, &t.LoudVariant);
  for (int i = 0; i < kSampleSlotCount; ++i) {
    SampleZone& z = t.Zones[i];
    if (i >= zones) {
      z = SampleZone{};
      z.SoundNumber = -1;
      z.AttackRate = 9999;
      continue;
    }
    const uint8_t* q = p + 92 + 18 * i;
    z.SoundNumber = Be16(q);
    z.AttackRate = Be16(q + 2);
    z.DecayRate = Be16(q + 4);
    z.ReleaseRate = Be16(q + 6);
    z.KeepLoop = Be16(q + 8);
    z.AttackOffset = Be32(q + 10);
    z.Layer = q[14];
    z.HoldFlag = q[15];
    z.EnvelopeCurve = static_cast<int8_t>(q[16]);
    z.Spare = q[17];
  }
  return true;
}

// The template image of a code in the current file, or false.
bool TemplateImage(int32_t code, std::vector<uint8_t>& image) {
  if (Handle h = Get1Resource(kDgig, static_cast<int16_t>(code))) {
    const int32_t size = std::min(GetHandleSize(h), kTemplateSize);
    image.assign(kTemplateSize, 0);
    std::memcpy(image.data(), *h, static_cast<size_t>(size));
    return true;
  }
  for (FourCharTag type : {kDgit, kDGIT})
    if (Handle h = Get1Resource(type, static_cast<int16_t>(code))) return ConvertOldTemplate(type, h, image);
  return false;
}

// A stored block (big-endian header) made host-order, after checking that
// its header fits the data it holds; null (the handle freed) otherwise.
Handle HostOrderBlock(Handle block) {
  const int32_t size = GetHandleSize(block);
  if (size < kSampleBlockHeaderSize + 2) {
    DisposeHandle(block);
    return nullptr;
  }
  auto* p = reinterpret_cast<uint8_t*>(*block);
  SampleBlock h;
  h.compaction = static_cast<uint16_t>(Be16(p));
  h.sampleBits = static_cast<uint16_t>(Be16(p + 2));
  h.sampleRate = Be32(p + 4);
  h.rootKey = static_cast<int8_t>(p[8]);
  h.highestKey = static_cast<int8_t>(p[9]);
  h.loopStart = Be32(p + 10);
  h.loopEnd = Be32(p + 14);
  h.frameCount = Be32(p + 18);
  if (h.compaction == 0) h.compaction = kSampleCompactionSwapped;  // plain stored data is big-endian
  bool ok = h.sampleBits == 8 || h.sampleBits == 16;
  ok = ok && h.frameCount <= kSampleIndexMask && h.sampleRate != 0;
  if (ok && (h.compaction == kSampleCompactionSwapped || h.compaction == 0)) {
    const int64_t need = static_cast<int64_t>(h.frameCount) * (h.sampleBits / 8);
    ok = need <= size - kSampleBlockHeaderSize;
  }
  if (!ok) {
    DisposeHandle(block);
    return nullptr;
  }
  // A loop outside the samples is dropped rather than played past the data.
  if ((h.loopEnd & kSampleIndexMask) > h.frameCount || (h.loopStart & kSampleIndexMask) > h.frameCount)
    h.loopStart = h.loopEnd = 0;
  std::memcpy(p, &h, sizeof h);
  return block;
}

std::string BaseFolderPath() { return GetSoundBaseState().baseFolderPath; }

}  // namespace

bool IsSoundBasePresent() { return GetSoundBaseState().SoundBasePresent != 0; }

void InstallSoundBaseLoader() {
  InstrumentSoundLoaderProcs procs;
  procs.IsSoundBasePresent = IsSoundBasePresent;
  procs.LoadInstrumentSounds = LoadInstrumentSounds;
  procs.LoadInstrumentSettings = [](InstrumentRecord* record) {
    LoadInstrumentVibrato(record->programCode, record, 0);
    LoadInstrumentTremolo(record->programCode, record, 0);
    LoadInstrumentEffects(record->programCode, record, 0);
  };
  procs.BuildInstrumentSampleVariants = [](InstrumentRecord* record, int32_t flags) {
    return BuildInstrumentSampleVariants(record, static_cast<int16_t>(flags != 0));
  };
  InstallInstrumentSoundLoader(procs);
}

void ResetSampleFileIndex() { gSampleFileIndex.entries.clear(); }

void FixSampleHeader(int32_t number, int32_t index, Handle sample) {
  if (!sample || GetHandleSize(sample) < kSampleBlockHeaderSize) return;
  auto* p = reinterpret_cast<uint8_t*>(*sample);
  if (number == 3 && index == 8) {
    if (p[8] == '/' && Be32(p + 18) == 131830) p[8] = p[9] = 35;
  } else if (number == 2483) {
    p[8] = static_cast<uint8_t>(static_cast<int8_t>(p[8]) - 12);
    if (p[9] != 127) p[9] = static_cast<uint8_t>(static_cast<int8_t>(p[9]) - 12);
  } else if (number == 1610 && index >= 2 && index <= 11) {
    static const uint32_t kStart[] = {3020, 2898, 2937, 2353, 2956, 2492, 3665, 3190, 3092, 1463};
    static const uint32_t kEnd[] = {3623, 3300, 3205, 3068, 3552, 3844, 4673, 3367, 3399, 2235};
    const uint32_t s = kStart[index - 2], e = kEnd[index - 2];
    const uint8_t bytes[8] = {static_cast<uint8_t>(s >> 24), static_cast<uint8_t>(s >> 16), static_cast<uint8_t>(s >> 8),
                              static_cast<uint8_t>(s),       static_cast<uint8_t>(e >> 24), static_cast<uint8_t>(e >> 16),
                              static_cast<uint8_t>(e >> 8),  static_cast<uint8_t>(e)};
    std::memcpy(p + 10, bytes, 8);
  }
}

Handle LoadSampleFile(int16_t fileNumber, int16_t soundNumber) {
  char name[16];
  std::snprintf(name, sizeof name, "%05d.rsd", fileNumber);
  const std::string path = BaseFolderPath() + name;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  std::fseek(f, 0, SEEK_END);
  const long length = std::ftell(f);
  const uint32_t key = static_cast<uint32_t>(static_cast<uint16_t>(fileNumber)) << 16 | static_cast<uint16_t>(soundNumber);
  uint32_t offset = 0, size = 0;
  bool found = false;
  if (const SampleFileIndex::Entry* e = gSampleFileIndex.Find(key)) offset = e->offset, size = e->size, found = true;
  if (!found) {
    long at = 0;
    uint8_t head[6];
    while (!found && at + 6 <= length && std::fseek(f, at, SEEK_SET) == 0 && std::fread(head, 1, 6, f) == 6) {
      const uint32_t recordSize = Be32(head + 2);
      if (recordSize > static_cast<uint32_t>(length - at - 6)) break;  // a record past the end ends the scan
      if (Be16(head) == soundNumber) {
        offset = static_cast<uint32_t>(at + 6), size = recordSize, found = true;
        gSampleFileIndex.entries.push_back({key, offset, size});
      }
      at += 6 + static_cast<long>(recordSize);
    }
  }
  Handle block = nullptr;
  if (found && size <= 0x7FFFFFFF && static_cast<long>(offset) + static_cast<long>(size) <= length) {
    block = NewHandleTagged(static_cast<int32_t>(size), MakeTag("son "));
    if (block && (std::fseek(f, offset, SEEK_SET) != 0 || std::fread(*block, 1, size, f) != size)) DisposeHandleRef(&block);
  }
  std::fclose(f);
  if (block) FixSampleHeader(fileNumber, soundNumber, block);
  return block;
}

int16_t LoadInstrumentTemplate(int32_t code, InstrumentRecord* record) {
  if (!IsSoundBasePresent()) return -1;
  InstrumentSounds* s = GetInstrumentSounds(record, true);
  if (!s) return -1;
  if (s->OwnSamples) return 0;
  const int16_t saved = CurResFile();
  if (code < INT16_MIN || code > INT16_MAX || !UseProgramFile(static_cast<int16_t>(code))) return -1;
  std::vector<uint8_t> image;
  InstrumentTemplate t{};
  if (!TemplateImage(code, image) || !ReadTemplateImage(image, t)) {
    if (!image.empty()) Collapse("CvtTmplDgigInterne : nbSons out of range");
    UseResFile(saved);
    return 0;
  }
  int16_t answer = CurResFile();
  if (t.SampleFileOverride >= 0 && UseProgramFile(t.SampleFileOverride)) {
    std::vector<uint8_t> other;
    InstrumentTemplate o{};
    if (TemplateImage(t.SampleFileOverride, other) && ReadTemplateImage(other, o)) {
      t.ZoneCount = o.ZoneCount;
      for (int i = 0; i < kSampleSlotCount; ++i) t.Zones[i].SoundNumber = i < o.ZoneCount ? o.Zones[i].SoundNumber : -1;
    }
    answer = CurResFile();
  }
  for (int i = t.ZoneCount; i < kSampleSlotCount; ++i) {
    const uint8_t spare = t.Zones[i].Spare;
    t.Zones[i] = SampleZone{};
    t.Zones[i].SoundNumber = -1;
    t.Zones[i].AttackRate = 9999;
    t.Zones[i].Spare = spare;
  }
  s->Template = t;
  UseResFile(saved);
  return answer;
}

int16_t LoadInstrumentFromBase(int32_t code, InstrumentRecord* record) {
  const int16_t f = LoadInstrumentTemplate(code, record);
  if (f < 0) return 0;
  InstrumentSounds* s = GetInstrumentSounds(record, false);
  const int16_t saved = CurResFile();
  int16_t result = 1;
  if (f > 0 && s) {
    UseResFile(f);
    // What the slots held goes (blocks shared between slots once each).
    FreeSampleSlotTable(s->SourceSamples);
    for (int i = 0; i < kSampleSlotCount && result; ++i) {
      const int16_t sound = s->Template.Zones[i].SoundNumber;
      if (sound < 0) continue;
      Handle block = Get1Resource(kSon, sound);
      if (!block) {
        Collapse("Mauvaise definition de template DGIT %d (snd %d non trouve) Res error %d",
                 static_cast<int>(record->programCode), sound, ResError());
        result = 0;
        break;
      }
      DetachResource(block);
      if (GetHandleSize(block) >= kSampleBlockHeaderSize &&
          Be32(reinterpret_cast<const uint8_t*>(*block) + 18) == 0) {
        DisposeHandle(block);
        const int16_t file = s->Template.SampleFileOverride >= 0 ? s->Template.SampleFileOverride : static_cast<int16_t>(code);
        block = LoadSampleFile(file, sound);
      } else {
        FixSampleHeader(code, i, block);
      }
      s->SourceSamples[i] = block ? HostOrderBlock(block) : nullptr;
      // The zones of a base's velocity layers name one sound: a block equal
      // to an earlier slot's is held once.
      for (int j = 0; j < i && s->SourceSamples[i]; ++j) {
        Handle other = s->SourceSamples[j];
        if (!other || other == s->SourceSamples[i] || s->Template.Zones[j].SoundNumber != sound) continue;
        const int32_t size = GetHandleSize(other);
        if (size != GetHandleSize(s->SourceSamples[i]) || std::memcmp(*other, *s->SourceSamples[i], static_cast<size_t>(size)) != 0)
          continue;
        DisposeHandle(s->SourceSamples[i]);
        s->SourceSamples[i] = other;
      }
    }
  }
  LoadInstrumentVibrato(code, record, 0);
  LoadInstrumentTremolo(code, record, 0);
  LoadInstrumentEffects(code, record, 0);
  UseResFile(saved);
  return result;
}

int32_t FindReplacementProgram(int32_t code, int16_t exactForm) {
  const std::vector<SoundBaseProgramMapEntry>& map = GetSoundBaseState().ProgramMap;
  if (code >= 20000 && !exactForm) {
    const int32_t bank = (code - 20000) / 125, program = (code - 20000) % 125;
    int64_t best = INT64_MAX;
    int32_t found = 0;
    for (const SoundBaseProgramMapEntry& e : map) {
      if (e.program < 20000) continue;
      const int32_t eb = (e.program - 20000) / 125, ep = (e.program - 20000) % 125;
      (void)bank;
      const int64_t score = static_cast<int64_t>(eb) * 10000 + 10 * std::abs(ep - program);
      if (score < best) best = score, found = e.program;
    }
    return found;
  }
  int32_t found = 0;
  for (const SoundBaseProgramMapEntry& e : map)
    if (e.kind == 0 && e.program < code && e.program > found) found = e.program;
  return found;
}

int16_t LoadInstrumentSounds(InstrumentRecord* record) {
  InstrumentSounds* s = GetInstrumentSounds(record, true);
  if (!s) return 0;
  s->LoadedProgram = static_cast<uint32_t>(record->programCode);
  if (!IsSoundBasePresent()) return 0;
  if (LoadInstrumentFromBase(record->programCode, record)) return 1;
  const int32_t r = FindReplacementProgram(record->programCode, 0);
  const int16_t result = LoadInstrumentFromBase(r, record);
  if (!result) {
    Collapse("Can't locate sound data # %d in the sound base.", static_cast<int>(r));
  }
  s->LoadedProgram = static_cast<uint32_t>(r);
  return result;
}

namespace {

int16_t LoadFourWords(FourCharTag type, int32_t code, int16_t* out) {
  Handle h = Get1Resource(type, static_cast<int16_t>(code));
  if (!h || GetHandleSize(h) < 8) {
    std::memset(out, 0, 4 * sizeof(int16_t));
    return 0;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(*h);
  for (int i = 0; i < 4; ++i) out[i] = Be16(p + 2 * i);
  return 1;
}

}  // namespace

int16_t LoadInstrumentVibrato(int32_t code, InstrumentRecord* record, int16_t checkExists) {
  if (!IsSoundBasePresent()) return 0;
  InstrumentSounds* s = GetInstrumentSounds(record, true);
  if (!s) return 0;
  if (s->OwnVibrato) return 1;
  const int16_t saved = CurResFile();
  int16_t answer = 1;
  if (code >= INT16_MIN && code <= INT16_MAX && UseProgramFile(static_cast<int16_t>(code))) {
    if (!LoadFourWords(kVibr, code, s->Vibrato) && checkExists) answer = ProgramHasTemplate(code) ? 1 : 0;
  } else {
    std::memset(s->Vibrato, 0, sizeof s->Vibrato);
  }
  UseResFile(saved);
  return answer;
}

int16_t LoadInstrumentTremolo(int32_t code, InstrumentRecord* record, int16_t checkExists) {
  (void)checkExists;
  if (!IsSoundBasePresent()) return 0;
  InstrumentSounds* s = GetInstrumentSounds(record, true);
  if (!s || s->OwnTremolo) return 0;
  const int16_t saved = CurResFile();
  if (code >= INT16_MIN && code <= INT16_MAX && UseProgramFile(static_cast<int16_t>(code))) LoadFourWords(kTrem, code, s->Tremolo);
  else std::memset(s->Tremolo, 0, sizeof s->Tremolo);
  UseResFile(saved);
  return 0;
}

int16_t LoadInstrumentEffects(int32_t code, InstrumentRecord* record, int16_t checkExists) {
  (void)checkExists;
  if (!IsSoundBasePresent()) return 0;
  InstrumentSounds* s = GetInstrumentSounds(record, true);
  if (!s) return 0;
  if (s->OwnEffects) return 1;
  const int16_t saved = CurResFile();
  if (code >= INT16_MIN && code <= INT16_MAX && UseProgramFile(static_cast<int16_t>(code))) {
    InitEffectParameters(&s->Effects);
    // The preset is keyword text; the reader stops at the handle's end.
    // The base's preset is the instrument's default effects: its channel
    // takes them (a drum key's own pan, for one).
    if (Handle text = Get1Resource(kFXpr, static_cast<int16_t>(code))) {
      ReadEffectPresetHandle(text, &s->Effects);
      record->effects = s->Effects;
    }
  }
  UseResFile(saved);
  return 1;
}

bool ProgramHasTemplate(int32_t code) {
  if (code < INT16_MIN || code > INT16_MAX) return false;
  const int16_t saved = CurResFile();
  bool has = false;
  if (UseProgramFile(static_cast<int16_t>(code))) {
    const int16_t id = static_cast<int16_t>(code);
    has = Get1Resource(kDgig, id) || Get1Resource(kDgit, id) || Get1Resource(kDGIT, id);
  }
  UseResFile(saved);
  return has;
}
