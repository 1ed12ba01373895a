#include "voice/presets/voice_parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <string>

#include "foundation/files/app_folders.h"
#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/files/user_paths.h"
#include "foundation/memory/memory.h"
#include "foundation/text/keyword_file.h"
#include "foundation/host/error_report.h"
#include "score/score_host.h"
#include "synth/sounds/sound_base.h"
#include "voice/languages/bayes_language.h"
#include "voice/fragments/voice_fragments_file.h"
#include "voice/languages/singing_languages.h"

namespace {

VoiceParameters gCurrent;
bool gInitialised = false;
// Keys of older presets, read only to derive the velocity range.
float gLegacyWeak = -1, gLegacyStrong = -1, gLegacyEfficiency = -1;

struct FloatKey {
  const char* name;
  float VoiceParameters::*field;
};
constexpr FloatKey kFloatKeys[] = {
    {"timeShiftMax", &VoiceParameters::timeShiftMax},
    {"PitchAttaque", &VoiceParameters::PitchAttaque},
    {"RangeVelociteNotes", &VoiceParameters::RangeVelociteNotes},
    {"F0_Jitter_max", &VoiceParameters::F0_Jitter_max},
    {"F0_Jitter_vitesse", &VoiceParameters::F0_Jitter_vitesse},
    {"F1_Jitter_max", &VoiceParameters::F1_Jitter_max},
    {"F1_Jitter_vitesse", &VoiceParameters::F1_Jitter_vitesse},
    {"F2_Jitter_max", &VoiceParameters::F2_Jitter_max},
    {"F2_Jitter_vitesse", &VoiceParameters::F2_Jitter_vitesse},
    {"volume_Jitter_max", &VoiceParameters::volume_Jitter_max},
    {"volume_Jitter_vitesse", &VoiceParameters::volume_Jitter_vitesse},
    {"F0_Drift_pourcentNoteStableMontee", &VoiceParameters::F0_Drift_pourcentNoteStableMontee},
    {"F0_Drift_pourcentNoteStableDescente", &VoiceParameters::F0_Drift_pourcentNoteStableDescente},
    {"F0_Drift_maxDuree", &VoiceParameters::F0_Drift_maxDuree},
    {"F0_Drift_minDuree", &VoiceParameters::F0_Drift_minDuree},
    {"enveloppe_coeff_max", &VoiceParameters::enveloppe_coeff_max},
    {"enveloppe_coeff_consonne", &VoiceParameters::enveloppe_coeff_consonne},
    {"enveloppe_coeff_sustain", &VoiceParameters::enveloppe_coeff_sustain},
    {"enveloppe_coeff_weak", &VoiceParameters::enveloppe_coeff_weak},
    {"enveloppe_attaque_consonne", &VoiceParameters::enveloppe_attaque_consonne},
    {"enveloppe_attaque_voyelle", &VoiceParameters::enveloppe_attaque_voyelle},
    {"enveloppe_chute", &VoiceParameters::enveloppe_chute},
    {"enveloppe_relache", &VoiceParameters::enveloppe_relache},
    {"F0_Vibrato_freqMinVibrato", &VoiceParameters::F0_Vibrato_freqMinVibrato},
    {"F0_Vibrato_ratioVibratoFrequence", &VoiceParameters::F0_Vibrato_ratioVibratoFrequence},
    {"F0_Vibrato_delaiAvantVibrato", &VoiceParameters::F0_Vibrato_delaiAvantVibrato},
    {"F0_Vibrato_dureeMonteeVibrato", &VoiceParameters::F0_Vibrato_dureeMonteeVibrato},
    {"F0_Vibrato_puissanceVibrato", &VoiceParameters::F0_Vibrato_puissanceVibrato},
    {"F0_Vibrato_ratioPuissanceFrequenceVibrato", &VoiceParameters::F0_Vibrato_ratioPuissanceFrequenceVibrato},
    {"amplificationVoix", &VoiceParameters::amplificationVoix},
    {"graveAigu", &VoiceParameters::graveAigu},
    {"open_ratio", &VoiceParameters::open_ratio},
    {"clipping", &VoiceParameters::clipping},
};

struct ShortKey {
  const char* name;
  int16_t VoiceParameters::*field;
};
constexpr ShortKey kShortKeys[] = {
    {"SingingFormantDureeMontee", &VoiceParameters::SingingFormantDureeMontee},
    {"SingingFormantSharpness", &VoiceParameters::SingingFormantSharpness},
    {"SingingFormantPower", &VoiceParameters::SingingFormantPower},
    {"DureeMinSilence", &VoiceParameters::DureeMinSilence},
};

// A preset value is a number of a few digits; a float outside the 16-bit
// range is held at its ends before it is truncated.
int16_t TruncateToShort(float v) {
  if (!(v == v)) return 0;
  if (v > 32767.0f) return 32767;
  if (v < -32768.0f) return -32768;
  return static_cast<int16_t>(v);
}

uint8_t ToByte(int16_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// A fragment block of a preset joins the destination's set; the set keeps
// its own copy of the spectra. A damaged fragment is left out.
void ReadPresetFragment(VoiceParameters* dest) {
  VoiceFragment record;
  if (ReadVoiceFragmentBlock(&record)) {
    if (!dest->fragments) dest->fragments = NewHandleClearTagged(0, kFragmentSetTag);
    if (dest->fragments) AppendFragmentCopy(&record, dest->fragments);
  }
  FreeFragmentSpectra(&record);
}

}  // namespace

bool ParseVoicePresetKey(const char* key, void* context) {
  auto* dest = static_cast<VoiceParameters*>(context);
  if (!key || !dest) return true;
  for (const FloatKey& k : kFloatKeys)
    if (std::strcmp(key, k.name) == 0) {
      dest->*k.field = ReadTokenFloat();
      return true;
    }
  for (const ShortKey& k : kShortKeys)
    if (std::strcmp(key, k.name) == 0) {
      dest->*k.field = ReadTokenShort();
      return true;
    }
  for (int i = 0; i < 6; ++i) {
    char name[] = "coeffF?";
    name[6] = static_cast<char>('1' + i);
    if (std::strcmp(key, name) == 0) {
      dest->coeffF[i] = ReadTokenFloat();
      return true;
    }
  }
  if (std::strcmp(key, "decalageOctave") == 0) {
    dest->decalageOctave = TruncateToShort(ReadTokenFloat());
  } else if (std::strcmp(key, "decalageDemiTon") == 0) {
    dest->decalageDemiTon = TruncateToShort(ReadTokenFloat());
  } else if (std::strcmp(key, "TailleChoeur") == 0) {
    dest->TailleChoeur = ToByte(ReadTokenShort());
  } else if (std::strcmp(key, "DephasageChoeur") == 0) {
    dest->DephasageChoeur = ToByte(ReadTokenShort());
  } else if (std::strcmp(key, "Icone") == 0) {
    ReadHexToken(dest->Icone, kVoiceIconBytes);
  } else if (std::strcmp(key, "PhonemeSansParole") == 0) {
    ReadQuotedToken(dest->PhonemeSansParole, sizeof dest->PhonemeSansParole);
  } else if (std::strcmp(key, "CoeffVelociteWeak") == 0) {
    gLegacyWeak = ReadTokenFloat();
  } else if (std::strcmp(key, "CoeffVelociteStrong") == 0) {
    gLegacyStrong = ReadTokenFloat();
  } else if (std::strcmp(key, "EfficaciteVelociteNotes") == 0) {
    gLegacyEfficiency = ReadTokenFloat();
  } else if (std::strcmp(key, "DebutFragment") == 0) {
    ReadPresetFragment(dest);
  }
  // Other keys are passed over.
  return true;
}

namespace {

bool Ignore(const char*) { return true; }

// ":Style:File.prv" becomes "Style/File.prv" in the current folder; a name
// that climbs out of it is refused.
std::string PresetPath(const char* path) {
  std::string p = path;
  size_t start = 0;
  while (start < p.size() && start < 2 && p[start] == ':') ++start;
  const bool colonForm = start > 0;
  p = p.substr(start);
  if (colonForm)
    for (char& c : p)
      if (c == ':') c = '/';
  if (p.empty() || (colonForm && (p[0] == '/' || p == ".." || p.rfind("../", 0) == 0 ||
                                  p.find("/../") != std::string::npos || p.ends_with("/.."))))
    return "";
  return p[0] == '/' ? p : CurrentFolderPath() + p;
}

}  // namespace

void ResetVoiceParameters() {
  LoadSingingLanguages();
  PushPath();
  VoiceParameters& p = gCurrent;
  // The record owns its set: zeroing it must not lose one.
  ReleaseVoiceFragments(&p);
  std::memset(&p, 0, sizeof p);
  p.timeShiftMax = 15.0f;
  p.PitchAttaque = -0.3f;
  p.RangeVelociteNotes = 16.0f;
  p.F0_Jitter_vitesse = 10.0f;
  p.F1_Jitter_vitesse = 7.0f;
  p.F2_Jitter_vitesse = 6.4f;
  p.volume_Jitter_vitesse = 2.2f;
  p.F0_Drift_pourcentNoteStableMontee = 90.0f;
  p.F0_Drift_pourcentNoteStableDescente = 5.0f;
  p.F0_Drift_maxDuree = 750.0f;
  p.F0_Drift_minDuree = 70.0f;
  p.enveloppe_coeff_max = 60.0f;
  p.enveloppe_coeff_consonne = 50.0f;
  p.enveloppe_coeff_sustain = 50.0f;
  p.enveloppe_coeff_weak = 40.0f;
  p.enveloppe_attaque_consonne = 10.0f;
  p.enveloppe_attaque_voyelle = 20.0f;
  p.enveloppe_chute = 30.0f;
  p.enveloppe_relache = 30.0f;
  p.F0_Vibrato_freqMinVibrato = 6.0f;
  p.F0_Vibrato_ratioVibratoFrequence = 120.0f;
  p.F0_Vibrato_delaiAvantVibrato = 370.0f;
  p.F0_Vibrato_dureeMonteeVibrato = 670.0f;
  p.F0_Vibrato_puissanceVibrato = 33.0f;
  p.F0_Vibrato_ratioPuissanceFrequenceVibrato = 120.0f;
  p.amplificationVoix = 1.99f;
  for (float& c : p.coeffF) c = 1.0f;
  p.open_ratio = 90.0f;
  p.DureeMinSilence = 10;
  p.TailleChoeur = 1;
  p.DephasageChoeur = 30;
  p.keptSetting = 100;
  gInitialised = true;
  PopPath();
  LoadBayesLanguage();
}

bool IsSingingVoiceInitialised() { return gInitialised; }

void GetVoiceParameters(VoiceParameters* dest) {
  if (dest) *dest = gCurrent;
}

VoiceParameters* CurrentVoiceParameters() { return &gCurrent; }

void CopyVoiceParameters(const VoiceParameters* source, VoiceParameters* dest) {
  if (!source || !dest || source == dest) return;
  *dest = *source;
  dest->fragments = DuplicateFragmentSet(source->fragments);
}

Handle DuplicateFragmentSet(Handle fragments) {
  if (!fragments) return nullptr;
  Handle copy = NewHandleClearTagged(0, kFragmentSetTag);
  const int32_t count = GetHandleSize(fragments) / static_cast<int32_t>(sizeof(VoiceFragment));
  for (int32_t i = 0; copy && i < count; ++i) {
    // Each append may move the source's records: index them afresh.
    const VoiceFragment record = reinterpret_cast<VoiceFragment*>(*fragments)[i];
    if (!AppendFragmentCopy(&record, copy)) {
      FreeVoiceFragments(copy);
      return nullptr;
    }
  }
  return copy;
}

void FreeVoiceFragments(Handle fragments) {
  if (!fragments) return;
  const int32_t count = GetHandleSize(fragments) / static_cast<int32_t>(sizeof(VoiceFragment));
  for (int32_t i = 0; i < count; ++i) FreeFragmentSpectra(&reinterpret_cast<VoiceFragment*>(*fragments)[i]);
  DisposeHandle(fragments);
}

void ReleaseVoiceFragments(VoiceParameters* params) {
  if (!params) return;
  FreeVoiceFragments(params->fragments);
  params->fragments = nullptr;
}

void FreeStaffVoiceParameters(StaffHandle staff) {
  if (!staff || !*staff) return;
  ReleaseVoiceFragments(StaffVoiceParametersOf(staff));
  DisposeHandleRef(&(*staff)->voiceParameters);
}

int16_t ReadVoicePresetStream(FILE* in, VoiceParameters* dest) {
  if (!in || !dest) {
    if (in) std::fclose(in);
    return 0;
  }
  FILE* previous = BeginKeywordFile(in);
  VoiceParameters read;
  GetVoiceParameters(&read);
  // The current record's set stays its own; dest keeps its set, and the
  // file's fragments join it.
  read.fragments = dest->fragments;
  gLegacyWeak = gLegacyStrong = gLegacyEfficiency = -1.0f;
  read.open_ratio = -1.0f;
  std::snprintf(read.PhonemeSansParole, sizeof read.PhonemeSansParole, "%s", "M");
  while (SkipToKeyword("DebutParamVoix", Ignore)) ReadKeywordBlock("FinParamVoix", ParseVoicePresetKey, &read);
  if (read.open_ratio < 0) read.open_ratio = read.decalageOctave < 0 ? 90.0f : read.decalageOctave == 0 ? 60.0f : 40.0f;
  if (gLegacyWeak >= 0) read.RangeVelociteNotes = gLegacyEfficiency;
  EndKeywordFile();
  BeginKeywordFile(previous);
  *dest = read;
  return 1;
}

int16_t ReadVoicePresetFile(const char* path, VoiceParameters* dest) {
  if (!path || !dest) return 0;
  const std::string file = PresetPath(path);
  FILE* in = file.empty() ? nullptr : OpenOutsideFileForReading(file.c_str());
  if (!in) return 0;
  return ReadVoicePresetStream(in, dest);
}

namespace {

// Nine digits give a float back exactly; the token reader takes no
// exponent, so very small and very large values are written in full.
std::string PresetNumber(float value) {
  const double v = value;
  char number[96];
  std::snprintf(number, sizeof number, "%.9g", v);
  if (std::strpbrk(number, "eE") && std::isfinite(v)) {
    std::snprintf(number, sizeof number, std::fabs(v) >= 1 ? "%.0f" : "%.60f", v);
    if (std::strchr(number, '.')) {
      size_t n = std::strlen(number);
      while (n > 1 && number[n - 1] == '0') number[--n] = '\0';
    }
  }
  return number;
}

// A quoted text cannot hold its quote: it is written without them.
std::string QuotedText(const char* text, size_t capacity) {
  std::string t(text, strnlen(text, capacity));
  std::erase(t, '"');
  return "\"" + t + "\"";
}

constexpr const char* kTrackKeys[kFragmentTrackCount] = {
    "PRM_F1", "PRM_F2", "PRM_F3", "PRM_F4", "PRM_F5", "PRM_F6", "PRM_B1", "PRM_B2",
    "PRM_B3", "PRM_B4", "PRM_B5", "PRM_B6", "PRM_A1", "PRM_A2", "PRM_A3", "PRM_A4",
    "PRM_A5", "PRM_A6", "PRM_AV", "PRM_RL", "PRM_ASP", "PRM_AF"};

// One fragment as the fragment reader takes it: spectra as plain values.
void FormatPresetFragment(const VoiceFragment& f, std::string* out) {
  *out += "  DebutFragment\n    ID " + QuotedText(f.name, sizeof f.name) + "\n    Nom " +
          QuotedText(f.fullName, sizeof f.fullName) + "\n    Poids " + std::to_string(f.weight) +
          "\n    Duree " + PresetNumber(f.duration) + "\n    TypeFrag " + std::to_string(f.kind) + "\n";
  if (f.parametric) {
    for (int32_t i = 0; i < kFragmentTrackCount; ++i) {
      const FragmentTrack& t = f.variant.parametric.tracks[i];
      *out += std::string("    ") + kTrackKeys[i] + " Val " + PresetNumber(t.Val) + " RaAv " + PresetNumber(t.RaAv) +
              " OfDe " + PresetNumber(t.OfDe) + " DurTAv " + PresetNumber(t.DurTAv) + " DutTDeb " +
              PresetNumber(t.DutTDeb) + " RaAp " + PresetNumber(t.RaAp) + " OfFi " + PresetNumber(t.OfFi) +
              " DurTFi " + PresetNumber(t.DurTFi) + " DurTAp " + PresetNumber(t.DurTAp) + " FinPrm\n";
    }
  } else {
    const SpectralFragmentPart& s = f.variant.spectral;
    *out += "    BeginTrans " + std::to_string(s.BeginTrans) + " EndTrans " + std::to_string(s.EndTrans) +
            " NoiseRatio " + std::to_string(s.NoiseRatio) + " StepLength " + std::to_string(s.StepLength) + "\n";
    *out += "    PowerStart " + PresetNumber(s.PowerStart) + " PowerMax " + PresetNumber(s.PowerMax) + " CloseLips " +
            PresetNumber(s.CloseLips) + "\n";
    const bool data = s.spectra && s.NbSpectre > 0 && s.TailleSpectre > 0;
    *out += "    NbSpectre " + std::to_string(data ? s.NbSpectre : 0) + " TailleSpectre " +
            std::to_string(data ? s.TailleSpectre : 0) + "\n";
    if (data) {
      *out += "    DebutDataSpectre";
      for (int32_t i = 0, n = int32_t{s.NbSpectre} * s.TailleSpectre; i < n; ++i) {
        *out += i % 16 == 0 ? "\n     " : "";
        *out += " " + PresetNumber(s.spectra[i]);
      }
      *out += "\n";
    }
  }
  *out += "  FinFragment\n";
}

}  // namespace

std::string FormatVoicePreset(const VoiceParameters& p) {
  std::string out = "DebutParamVoix\n";
  auto real = [&out](const char* key, float value) { out += std::string("  ") + key + " " + PresetNumber(value) + "\n"; };
  auto whole = [&out](const char* key, int32_t value) {
    out += std::string("  ") + key + " " + std::to_string(value) + "\n";
  };
  for (const FloatKey& k : kFloatKeys) real(k.name, p.*k.field);
  for (int i = 0; i < 6; ++i) real(("coeffF" + std::to_string(i + 1)).c_str(), p.coeffF[i]);
  for (const ShortKey& k : kShortKeys) whole(k.name, p.*k.field);
  whole("decalageOctave", p.decalageOctave);
  whole("decalageDemiTon", p.decalageDemiTon);
  whole("TailleChoeur", p.TailleChoeur);
  whole("DephasageChoeur", p.DephasageChoeur);
  int32_t iconBytes = kVoiceIconBytes;
  while (iconBytes > 0 && p.Icone[iconBytes - 1] == 0) --iconBytes;
  if (iconBytes > 0) {
    out += "  Icone <";
    for (int32_t i = 0; i < iconBytes; ++i) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02X", p.Icone[i]);
      out += pair;
    }
    out += ">\n";
  }
  out += "  PhonemeSansParole " + QuotedText(p.PhonemeSansParole, kSilentPhonemeLength) + "\n";
  if (p.fragments) {
    const int32_t count = GetHandleSize(p.fragments) / static_cast<int32_t>(sizeof(VoiceFragment));
    for (int32_t i = 0; i < count; ++i) FormatPresetFragment(reinterpret_cast<VoiceFragment*>(*p.fragments)[i], &out);
  }
  out += "FinParamVoix\n";
  return out;
}

bool WriteVoicePresetFile(const char* path, const VoiceParameters* params) {
  if (!path || !params) return false;
  const std::string text = FormatVoicePreset(*params);
  return WriteFileAtomically(path, text.data(), text.size());
}

int16_t LoadVoiceParameters(const char* path) {
  PushPath();
  int16_t result = 0;
  // The user's voice folder only when one was chosen: otherwise the current
  // folder would be whatever document folder an import made current.
  int32_t user = 0;
  if (GetPathKindFolder(MakeTag("Voix"), nullptr, &user) == noErr && user != 0 && HSetVol(kFolderVolume, user) == noErr)
    result = ReadVoicePresetFile(path, &gCurrent);
  if (!result && SetVoicesFolderCurrent() == noErr) result = ReadVoicePresetFile(path, &gCurrent);
  PopPath();
  return result;
}

bool GetBuiltInVoicePreset(int32_t instrumentCode, const char** folder, const char** file) {
  static const struct {
    int32_t code;
    const char* folder;
    const char* file;
  } kPresets[] = {
      {5201, "Default", "Std voice.prv"},   {5210, "Classical", "Soprano.prv"},
      {5220, "Classical", "Alto.prv"},      {5230, "Classical", "Tenor.prv"},
      {5240, "Classical", "Bass.prv"},      {5250, "Classical", "Sopranino.prv"},
      {5260, "Modern", "Pop Female.prv"},   {5270, "Modern", "Pop Male.prv"},
      {5271, "Modern", "Jazz Female.prv"},  {5272, "Modern", "Crooner.prv"},
      {5273, "Modern", "Child.prv"},        {5274, "Modern", "Pop Choir.prv"},
  };
  if (!IsClassicalVoiceCode(instrumentCode)) return false;
  const auto* preset = std::find_if(std::begin(kPresets), std::end(kPresets),
                                    [instrumentCode](const auto& p) { return p.code == instrumentCode; });
  if (preset == std::end(kPresets)) return false;
  if (folder) *folder = preset->folder;
  if (file) *file = preset->file;
  return true;
}

void DoChargePredefVoix(StaffHandle staff, int32_t instrumentCode) {
  const char* folder = nullptr;
  const char* file = nullptr;
  if (!staff || !*staff || !GetBuiltInVoicePreset(instrumentCode, &folder, &file)) return;
  PushPath();
  SetVoicesFolderCurrent();
  char path[256];
  std::snprintf(path, sizeof path, ":%s:%s", folder, file);
  if (VoiceParameters* copy = StaffVoiceParametersOf(staff))
    ReleaseVoiceFragments(copy);
  else
    (*staff)->voiceParameters = NewHandleClearTagged(static_cast<int32_t>(sizeof(VoiceParameters)), kVoiceParametersTag);
  VoiceParameters* copy = StaffVoiceParametersOf(staff);
  if (copy && ReadVoicePresetFile(path, copy)) (*staff)->voiceSet = 1;
  else Collapse("DoChargePredefVoix: file '%s' not found", path);
  if (auto invalidate = ScoreVoice().InvalidateSungStaff) invalidate(staff);
  PopPath();
}

Handle NewStaffVoiceParameters() {
  if (!gInitialised) return nullptr;
  Handle h = NewHandleClearTagged(static_cast<int32_t>(sizeof(VoiceParameters)), kVoiceParametersTag);
  if (h) CopyVoiceParameters(&gCurrent, reinterpret_cast<VoiceParameters*>(*h));
  return h;
}

void SetSungStaffTransposition(StaffHandle staff, int16_t semitones) {
  if (VoiceParameters* voice = StaffVoiceParametersOf(staff)) voice->decalageDemiTon = semitones;
}
