#include "voice/fragments/voice_fragments_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/files/app_folders.h"
#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "foundation/text/keyword_file.h"
#include "voice/fragments/spectra_coding.h"
#include "voice/voice_parameters.h"

// The languages' own fragments, appended as plain records (their spectra
// stay the languages').
void AppendLanguageFragments(Handle destination);

namespace {

constexpr char kFragmentsFileName[] = "VoiceFragments.vsv";
// The file holds a few hundred fragments; far more is not a fragments file.
constexpr int64_t kMaxFileBytes = int64_t{64} << 20;
// The largest honest Rice block: raw words for every value and the headers.
constexpr int32_t kMaxRiceBlockBytes = 8 + 2 + 4 * kMaxSpectrumSize * kMaxSpectrumSize;

constexpr const char* kTrackNames[kFragmentTrackCount] = {
    "PRM_F1", "PRM_F2", "PRM_F3", "PRM_F4", "PRM_F5", "PRM_F6", "PRM_B1", "PRM_B2",
    "PRM_B3", "PRM_B4", "PRM_B5", "PRM_B6", "PRM_A1", "PRM_A2", "PRM_A3", "PRM_A4",
    "PRM_A5", "PRM_A6", "PRM_AV", "PRM_RL", "PRM_ASP", "PRM_AF"};

struct TrackField {
  const char* name;
  float FragmentTrack::*field;
};
constexpr TrackField kTrackFields[] = {
    {"Val", &FragmentTrack::Val},       {"RaAv", &FragmentTrack::RaAv},   {"OfDe", &FragmentTrack::OfDe},
    {"DurTAv", &FragmentTrack::DurTAv}, {"DutTDeb", &FragmentTrack::DutTDeb}, {"RaAp", &FragmentTrack::RaAp},
    {"OfFi", &FragmentTrack::OfFi},     {"DurTFi", &FragmentTrack::DurTFi}, {"DurTAp", &FragmentTrack::DurTAp}};

VoiceFragment* Records(const VoiceFragmentSet* set) {
  return set && set->records && *set->records ? reinterpret_cast<VoiceFragment*>(*set->records) : nullptr;
}

int32_t HandleRecordCount(Handle h) {
  return h && *h ? GetHandleSize(h) / static_cast<int32_t>(sizeof(VoiceFragment)) : 0;
}

bool NameIs(const VoiceFragment& f, const char* name) {
  const size_t n = strnlen(f.name, sizeof f.name);
  return std::strlen(name) == n && std::memcmp(f.name, name, n) == 0;
}

bool HasSpectra(const VoiceFragment& f) { return !f.parametric && f.variant.spectral.spectra; }

bool SizesInRange(const SpectralFragmentPart& s) {
  return s.NbSpectre >= 1 && s.NbSpectre <= kMaxSpectrumSize && s.TailleSpectre >= 1 &&
         s.TailleSpectre <= kMaxSpectrumSize;
}

int64_t SpectraValueCount(const SpectralFragmentPart& s) { return int64_t{s.NbSpectre} * s.TailleSpectre; }

int32_t TruncateToInt32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// ---------------------------------------------------------------- one fragment

enum class FragmentResult { Accepted, Refused, CutShort };

struct FragmentReading {
  VoiceFragment* record;
  int32_t riceSize = -1;  // "RicePackedSpectreSize", for this fragment only
  const char* fault = nullptr;
  bool cutShort = false;
};

// The variant changes form: what the other form left there is not carried over.
void MakeSpectral(VoiceFragment* f) {
  if (!f->parametric) return;
  std::memset(&f->variant, 0, sizeof f->variant);
  f->variant.spectral.StepLength = kDefaultStepLength;
  f->parametric = 0;
}

void MakeParametric(VoiceFragment* f) {
  if (f->parametric) return;
  FreeFragmentSpectra(f);
  std::memset(&f->variant, 0, sizeof f->variant);
  f->parametric = 1;
}

// Stops reading the fragment: the rest of it, up to its "FinFragment", is passed over.
bool Refuse(FragmentReading* r, const char* fault) {
  r->fault = fault;
  if (!SkipToKeyword("FinFragment", nullptr)) r->cutShort = true;
  return false;
}

bool ReadTrackKey(const char* key, void* context) {
  auto* track = static_cast<FragmentTrack*>(context);
  for (const TrackField& f : kTrackFields)
    if (std::strcmp(key, f.name) == 0) {
      track->*f.field = ReadTokenFloat();
      return true;
    }
  return true;
}

// The raw characters of a text-coded run of byteCount bytes, decoded.
bool ReadTextCodedRun(FragmentReading* r, int64_t byteCount, std::vector<uint8_t>* bytes) {
  const int64_t count = TextCodedCharsRead(byteCount);
  std::string chars(static_cast<size_t>(count), '\0');
  for (int64_t i = 0; i < count; ++i) {
    const int32_t c = GetKeywordChar();
    if (c == EOF) {
      r->cutShort = true;
      r->fault = "the file ends inside packed spectra";
      return false;
    }
    chars[static_cast<size_t>(i)] = static_cast<char>(c);
  }
  bytes->assign(static_cast<size_t>(byteCount), 0);
  if (!DecodeTextCodedBytes(chars.data(), count, bytes->data(), byteCount)) return Refuse(r, "a packed character is not of the coding");
  return true;
}

// A float of the file that is not a number sings as silence.
float FiniteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

bool ReadFragmentKey(const char* key, void* context) {
  auto* r = static_cast<FragmentReading*>(context);
  VoiceFragment* f = r->record;
  SpectralFragmentPart& s = f->variant.spectral;
  if (std::strcmp(key, "ID") == 0) {
    ReadQuotedToken(f->name, sizeof f->name);
  } else if (std::strcmp(key, "Nom") == 0) {
    ReadQuotedToken(f->fullName, sizeof f->fullName);
  } else if (std::strcmp(key, "Poids") == 0) {
    f->weight = TruncateToInt32(ReadTokenFloat());
  } else if (std::strcmp(key, "Duree") == 0) {
    f->duration = ReadTokenFloat();
  } else if (std::strcmp(key, "TypeFrag") == 0) {
    f->kind = static_cast<uint32_t>(ReadTokenInt());
  } else if (std::strcmp(key, "BeginTrans") == 0 || std::strcmp(key, "EndTrans") == 0 ||
             std::strcmp(key, "NoiseRatio") == 0 || std::strcmp(key, "StepLength") == 0) {
    MakeSpectral(f);
    const int16_t v = ReadTokenShort();
    int16_t* field = key[0] == 'B' ? &s.BeginTrans : key[0] == 'E' ? &s.EndTrans : key[0] == 'N' ? &s.NoiseRatio : &s.StepLength;
    *field = v;
  } else if (std::strcmp(key, "NbSpectre") == 0 || std::strcmp(key, "TailleSpectre") == 0) {
    MakeSpectral(f);
    const int16_t v = ReadTokenShort();
    // The block was sized by the counts it was read with.
    if (s.spectra) return Refuse(r, "a spectra size comes after the spectra");
    (key[0] == 'N' ? s.NbSpectre : s.TailleSpectre) = v;
  } else if (std::strcmp(key, "PowerStart") == 0) {
    MakeSpectral(f);
    s.PowerStart = ReadTokenFloat();
  } else if (std::strcmp(key, "PowerMax") == 0) {
    MakeSpectral(f);
    s.PowerMax = ReadTokenFloat();
  } else if (std::strcmp(key, "CloseLips") == 0) {
    MakeSpectral(f);
    s.CloseLips = ReadTokenFloat();
  } else if (std::strcmp(key, "RicePackedSpectreSize") == 0) {
    r->riceSize = ReadTokenInt();
  } else if (std::strcmp(key, "DebutDataSpectre") == 0 || std::strcmp(key, "DebutPackedSpectre") == 0 ||
             std::strcmp(key, "DebutRicePackedSpectre") == 0) {
    MakeSpectral(f);
    if (!SizesInRange(s)) return Refuse(r, "NbSpectre and TailleSpectre must come first, within 1 to 256");
    if (!AllocateFragmentSpectra(f)) return Refuse(r, "no memory for the spectra");
    const int64_t values = SpectraValueCount(s);
    if (key[5] == 'D') {
      for (int64_t i = 0; i < values; ++i) {
        if (KeywordInputAtEnd()) {
          r->cutShort = true;
          r->fault = "the file ends inside the spectra";
          return false;
        }
        s.spectra[i] = FiniteOrZero(ReadTokenFloat());
      }
    } else if (key[5] == 'P') {
      std::vector<uint8_t> bytes;
      if (!ReadTextCodedRun(r, values * 4, &bytes)) return false;
      for (int64_t i = 0; i < values; ++i) {
        const uint8_t* b = bytes.data() + 4 * i;
        const uint32_t bits = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
        float v;
        std::memcpy(&v, &bits, sizeof v);
        s.spectra[i] = FiniteOrZero(v);
      }
      RoundSpectra(f);
    } else {
      const int32_t size = r->riceSize;
      if (size < 4 || size > kMaxRiceBlockBytes) return Refuse(r, "no sound RicePackedSpectreSize before the Rice spectra");
      std::vector<uint8_t> bytes;
      if (!ReadTextCodedRun(r, size, &bytes)) return false;
      if (!DecodeRicePackedSpectra(bytes.data(), size, f)) return Refuse(r, "the Rice spectra are damaged");
    }
  } else {
    MakeParametric(f);
    FragmentTrack* track = nullptr;
    for (int32_t i = 0; i < kFragmentTrackCount; ++i)
      if (std::strcmp(key, kTrackNames[i]) == 0) track = &f->variant.parametric.tracks[i];
    FragmentTrack dropped;
    if (track) *track = FragmentTrack{};
    if (!ReadKeywordBlock("FinPrm", ReadTrackKey, track ? track : &dropped)) {
      r->cutShort = true;
      r->fault = "the file ends inside a parameter block";
      return false;
    }
  }
  return true;
}

FragmentResult ReadFragment(VoiceFragment* record) {
  ClearVoiceFragment(record);
  FragmentReading r{record};
  const bool closed = ReadKeywordBlock("FinFragment", ReadFragmentKey, &r) != 0;
  if (closed && !r.fault && !r.record->parametric && !r.record->variant.spectral.spectra) {
    // A spectral fragment without spectra counts none, so nothing reads past them.
    r.record->variant.spectral.NbSpectre = 0;
    r.record->variant.spectral.TailleSpectre = 0;
  }
  if (closed && !r.fault) return FragmentResult::Accepted;
  if (!closed && !r.fault && !r.cutShort) r.cutShort = true;
  WriteLogLine("Voice fragments: fragment '%.9s' left out: %s", record->name,
               r.fault ? r.fault : "the file ends inside it");
  FreeFragmentSpectra(record);
  return r.cutShort ? FragmentResult::CutShort : FragmentResult::Refused;
}

// ---------------------------------------------------------------- the file

struct FileReading {
  Handle records = nullptr;  // the last fragment block's records
  uint32_t version = 1;
  bool cutShort = false;
};

void FreeRecordHandle(Handle h) {
  VoiceFragmentSet gone{1, h};
  FreeFragmentSet(&gone);
}

bool ReadHeaderKey(const char* key, void* context) {
  auto* file = static_cast<FileReading*>(context);
  if (std::strcmp(key, "Version") == 0) file->version = static_cast<uint32_t>(int64_t{ReadTokenInt()} + 1);
  return true;
}

bool ReadFragmentListKey(const char* key, void* context) {
  auto* file = static_cast<FileReading*>(context);
  if (std::strcmp(key, "DebutFragment") != 0) return true;
  VoiceFragment record;
  switch (ReadFragment(&record)) {
    case FragmentResult::Accepted:
      if (!file->records) file->records = NewHandleTagged(0, kFragmentSetTag);
      if (!file->records || AppendToHandle(&record, file->records, sizeof record) != noErr) {
        FreeFragmentSpectra(&record);
        file->cutShort = true;  // out of memory: the file cannot be had whole
        return false;
      }
      return true;
    case FragmentResult::Refused:
      return true;
    case FragmentResult::CutShort:
      file->cutShort = true;
      return false;
  }
  return true;
}

bool ReadVoiceBlockKey(const char* key, void* context) {
  auto* file = static_cast<FileReading*>(context);
  if (std::strcmp(key, "DebutEnteteVoix") == 0) {
    if (!ReadKeywordBlock("FinEnteteVoix", ReadHeaderKey, file)) file->cutShort = true;
  } else if (std::strcmp(key, "DebutFichierFragment") == 0) {
    // The last block wins; the records of an earlier one are freed.
    FreeRecordHandle(file->records);
    file->records = nullptr;
    if (!ReadKeywordBlock("FinFichierFragment", ReadFragmentListKey, file)) file->cutShort = true;
  }
  return !file->cutShort;
}

// The file's fragments from the keyword input; null when it is cut short.
Handle ReadFragmentsInput(uint32_t* version) {
  FileReading file;
  while (!file.cutShort && SkipToKeyword("DebutFichierVoix", nullptr))
    if (!ReadKeywordBlock("FinFichierVoix", ReadVoiceBlockKey, &file)) file.cutShort = true;
  if (file.cutShort) {
    WriteLogLine("Voice fragments: the file is cut short or damaged; it is not loaded");
    FreeRecordHandle(file.records);
    return nullptr;
  }
  if (HandleRecordCount(file.records) == 0) {
    DisposeHandle(file.records);
    return nullptr;
  }
  *version = file.version;
  return file.records;
}

Handle ReadFragmentsFromBytes(const uint8_t* bytes, int32_t length, uint32_t* version) {
  if (!bytes || length <= 0) return nullptr;
  Handle text = NewHandleTagged(length, MakeTag("hstr"));
  if (!text) return nullptr;
  std::memcpy(*text, bytes, static_cast<size_t>(length));
  const Handle previous = BeginKeywordHandle(text);
  Handle records = ReadFragmentsInput(version);
  BeginKeywordHandle(previous);
  DisposeHandle(text);
  return records;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
  const int64_t size = RegularFileSize(path.c_str());
  if (size < 0 || size > kMaxFileBytes) return false;
  FILE* in = OpenOutsideFileForReading(path.c_str());
  if (!in) return false;
  bytes->resize(static_cast<size_t>(size));
  const bool ok = std::fread(bytes->data(), 1, bytes->size(), in) == bytes->size();
  std::fclose(in);
  return ok;
}

// The parametric fragments of a set, as plain records (they own nothing).
Handle ParametricDonors(const VoiceFragmentSet* set) {
  Handle donors = NewHandleTagged(0, kFragmentSetTag);
  const int32_t n = FragmentCount(set);
  for (int32_t i = 0; donors && i < n; ++i) {
    const VoiceFragment* f = FragmentAt(set, i);
    if (f->parametric) AppendToHandle(f, donors, sizeof *f);
  }
  return donors;
}

void AdjustTrack(FragmentTrack& track, float factor) { track.Val *= factor; }

float LimitLevel(float v) { return std::clamp(v, -30.0f, 78.0f); }

// Replaces the set's records by the file's: the formants filled, then sorted.
void InstallRecords(VoiceFragmentSet* set, Handle records, uint32_t version) {
  FreeFragmentSet(set);
  set->records = records;
  set->version = version;
}

}  // namespace

// ---------------------------------------------------------------- records

void ClearVoiceFragment(VoiceFragment* record) {
  if (!record) return;
  std::memset(record, 0, sizeof *record);
  record->variant.spectral.StepLength = kDefaultStepLength;
}

bool ReadVoiceFragmentBlock(VoiceFragment* record) {
  return record && ReadFragment(record) == FragmentResult::Accepted;
}

bool AllocateFragmentSpectra(VoiceFragment* record) {
  if (!record || record->parametric) return false;
  SpectralFragmentPart& s = record->variant.spectral;
  FreeFragmentSpectra(record);
  if (!SizesInRange(s)) return false;
  s.spectra = reinterpret_cast<float*>(
      NewPtrClearTagged(static_cast<int32_t>(SpectraValueCount(s) * sizeof(float)), kFragmentSpectraTag));
  return s.spectra != nullptr;
}

void FreeFragmentSpectra(VoiceFragment* record) {
  if (!record || record->parametric || !record->variant.spectral.spectra) return;
  DisposePtr(record->variant.spectral.spectra);
  record->variant.spectral.spectra = nullptr;
}

void RoundSpectra(VoiceFragment* record) {
  if (!HasSpectra(*record)) return;
  SpectralFragmentPart& s = record->variant.spectral;
  for (int64_t i = 0, n = SpectraValueCount(s); i < n; ++i) s.spectra[i] = std::floor(s.spectra[i] + 0.5f);
}

bool DecodeRicePackedSpectra(const uint8_t* bytes, int32_t length, VoiceFragment* record) {
  if (!record || !HasSpectra(*record) || !SizesInRange(record->variant.spectral)) return false;
  const SpectralFragmentPart& s = record->variant.spectral;
  return DecodeRiceSpectraValues(bytes, length, s.spectra, s.NbSpectre, s.TailleSpectre);
}

bool CopyFragment(const VoiceFragment* source, VoiceFragment* dest) {
  if (!source || !dest) return false;
  if (source == dest) return true;
  *dest = *source;
  if (!HasSpectra(*source)) return true;
  SpectralFragmentPart& s = dest->variant.spectral;
  s.spectra = nullptr;
  if (SizesInRange(s)) {
    const int32_t bytes = static_cast<int32_t>(SpectraValueCount(s) * sizeof(float));
    s.spectra = reinterpret_cast<float*>(NewPtrTagged(bytes, kFragmentSpectraTag));
    if (s.spectra) std::memcpy(s.spectra, source->variant.spectral.spectra, static_cast<size_t>(bytes));
  }
  if (s.spectra) return true;
  s.NbSpectre = 0;
  s.TailleSpectre = 0;
  return false;
}

int32_t AppendFragment(const VoiceFragment* record, VoiceFragmentSet* set) {
  if (!record || !set) return -1;
  if (!set->records) set->records = NewHandleTagged(0, kAppendedFragmentSetTag);
  if (!set->records || AppendToHandle(record, set->records, sizeof *record) != noErr) return -1;
  return FragmentCount(set) - 1;
}

bool AppendFragmentCopy(const VoiceFragment* record, Handle handle) {
  if (!record || !handle) return false;
  const int32_t size = GetHandleSize(handle);
  if (SetHandleSizeReported(handle, size + static_cast<int32_t>(sizeof(VoiceFragment))) != 0 ||
      GetHandleSize(handle) != size + static_cast<int32_t>(sizeof(VoiceFragment)))
    return false;
  auto* slot = reinterpret_cast<VoiceFragment*>(*handle + size);
  return CopyFragment(record, slot);
}

// ---------------------------------------------------------------- the set

void FreeFragmentSet(VoiceFragmentSet* set) {
  if (!set) return;
  const int32_t n = FragmentCount(set);
  for (int32_t i = 0; i < n; ++i) FreeFragmentSpectra(FragmentAt(set, i));
  DisposeHandle(set->records);
  set->records = nullptr;
}

int32_t FragmentCount(const VoiceFragmentSet* set) { return set ? HandleRecordCount(set->records) : 0; }

VoiceFragment* FragmentAt(const VoiceFragmentSet* set, int32_t index) {
  if (index < 0 || index >= FragmentCount(set)) return nullptr;
  return Records(set) + index;
}

int32_t FindFragmentIndex(const VoiceFragmentSet* set, const char* name) {
  if (!name) return -1;
  const int32_t n = FragmentCount(set);
  for (int32_t i = 0; i < n; ++i)
    if (NameIs(Records(set)[i], name)) return i;
  return -1;
}

bool IsVowelFragment(const VoiceFragmentSet* set, const char* name) {
  const VoiceFragment* f = FragmentAt(set, FindFragmentIndex(set, name));
  return f && f->kind == 0;
}

int32_t FragmentNominalDuration(const VoiceFragmentSet* set, const char* name) {
  const VoiceFragment* f = FragmentAt(set, FindFragmentIndex(set, name));
  return f ? TruncateToInt32(f->duration) : 0;
}

void SortFragmentSet(VoiceFragmentSet* set) {
  const int32_t n = FragmentCount(set);
  if (n < 2) return;
  std::vector<VoiceFragment> sorted(Records(set), Records(set) + n);
  std::stable_sort(sorted.begin(), sorted.end(), [](const VoiceFragment& a, const VoiceFragment& b) {
    if (a.weight != b.weight) return a.weight > b.weight;
    return strncmp(a.name, b.name, sizeof a.name) < 0;
  });
  std::memcpy(Records(set), sorted.data(), sorted.size() * sizeof(VoiceFragment));
}

void MergeVoiceFragments(const VoiceParameters* params, VoiceFragmentSet* set) {
  if (!params || !set) return;
  const Handle own = params->fragments;
  const int32_t n = HandleRecordCount(own);
  for (int32_t i = 0; i < n; ++i) {
    const VoiceFragment* mine = reinterpret_cast<const VoiceFragment*>(*own) + i;
    char name[kFragmentIdSize];
    std::memcpy(name, mine->name, sizeof name);
    name[kFragmentIdSize - 1] = '\0';
    VoiceFragment* target = FragmentAt(set, FindFragmentIndex(set, name));
    if (target) {
      FreeFragmentSpectra(target);
      CopyFragment(mine, target);
    } else {
      if (!set->records) set->records = NewHandleTagged(0, kFragmentSetTag);
      if (!set->records || !AppendFragmentCopy(mine, set->records)) continue;
      target = FragmentAt(set, FragmentCount(set) - 1);
    }
    target->voiceOwn = 1;
  }
  SortFragmentSet(set);
}

void FillSpectralFormants(VoiceFragmentSet* set, const VoiceFragmentSet* source) {
  const int32_t n = FragmentCount(set);
  const int32_t sources = FragmentCount(source);
  for (int32_t i = 0; i < n; ++i) {
    VoiceFragment* f = FragmentAt(set, i);
    if (f->parametric) continue;
    float* formants = f->variant.spectral.formants;
    if (f->kind != 0 && f->kind != 4 && f->kind != 5) {
      std::fill(formants, formants + 6, 0.0f);
      formants[0] = -1.0f;
      continue;
    }
    // Only a parametric fragment carries formant tracks to take them from.
    for (int32_t j = 0; j < sources; ++j) {
      const VoiceFragment* donor = FragmentAt(source, j);
      if (!donor->parametric || strncmp(donor->name, f->name, sizeof f->name) != 0) continue;
      for (int32_t k = 0; k < 6; ++k) formants[k] = donor->variant.parametric.tracks[kPrmF1 + k].Val;
      break;
    }
  }
}

void AdjustFragmentsToVoice(VoiceFragmentSet* set, const VoiceParameters* params) {
  if (!params) return;
  const int32_t n = FragmentCount(set);
  for (int32_t i = 0; i < n; ++i) {
    VoiceFragment* f = FragmentAt(set, i);
    if (!f->parametric) continue;
    // Kinds past the six known ones keep their values: nothing says what they hold.
    const float w = f->kind < 6 ? 1.0f : 0.0f;
    FragmentTrack* t = f->variant.parametric.tracks;
    auto scale = [&](float coefficient, std::initializer_list<int32_t> formants, std::initializer_list<int32_t> widths) {
      const float c = (coefficient - 1.0f) * w + 1.0f;
      const float cw = c > 1.0f ? (c - 1.0f) * 1.5f + 1.0f : c;
      for (int32_t k : formants) AdjustTrack(t[k], c);
      for (int32_t k : widths) AdjustTrack(t[k], cw);
    };
    scale(params->coeffF[0], {kPrmF1}, {kPrmB1});
    scale(params->coeffF[1], {kPrmF2}, {kPrmB2});
    scale(params->coeffF[2], {kPrmF3}, {kPrmB3});
    scale(params->coeffF[3], {kPrmF4}, {kPrmB4});
    scale(params->coeffF[4], {kPrmF5, kPrmF6}, {kPrmB5, kPrmB6});
    const float g = params->graveAigu;
    t[kPrmA1].Val = LimitLevel(t[kPrmA1].Val + 2.0f * g);
    t[kPrmA2].Val = LimitLevel(t[kPrmA2].Val + g / 3.0f);
    t[kPrmA3].Val = LimitLevel(t[kPrmA3].Val - g / 3.0f);
    t[kPrmA4].Val = LimitLevel(t[kPrmA4].Val - g);
  }
}

int16_t ReadVoiceFragmentsBytes(VoiceFragmentSet* set, const uint8_t* bytes, int32_t length) {
  if (!set) return 0;
  uint32_t version = 1;
  Handle records = ReadFragmentsFromBytes(bytes, length, &version);
  if (!records) return 0;
  InstallRecords(set, records, version);
  SortFragmentSet(set);
  FillSpectralFormants(set, set);
  return 1;
}

int16_t ReadVoiceFragmentsFile(VoiceFragmentSet* set, const VoiceParameters* params) {
  if (!set) return 0;
  PushPath();
  SetVoiceDataFolderCurrent();
  const std::string folder = CurrentFolderPath();
  PopPath();
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(folder + kFragmentsFileName, &bytes)) {
    Collapse("File voice '%s%s' not found", folder.c_str(), kFragmentsFileName);
    return 0;
  }
  uint32_t version = 1;
  Handle records = ReadFragmentsFromBytes(bytes.data(), static_cast<int32_t>(bytes.size()), &version);
  if (!records) return 0;
  InstallRecords(set, records, version);
  // The languages keep their spectra: the set takes copies of its own.
  const int32_t before = FragmentCount(set);
  AppendLanguageFragments(set->records);
  for (int32_t i = before, n = FragmentCount(set); i < n; ++i) {
    VoiceFragment* f = FragmentAt(set, i);
    if (HasSpectra(*f)) {
      const VoiceFragment shared = *f;
      CopyFragment(&shared, f);
    }
  }
  SortFragmentSet(set);
  // Formants come from the common fragments, before the voice's own replace any.
  VoiceFragmentSet donors{1, ParametricDonors(set)};
  if (params) {
    MergeVoiceFragments(params, set);
    AdjustFragmentsToVoice(set, params);
  }
  FillSpectralFormants(set, &donors);
  DisposeHandle(donors.records);
  return 1;
}
