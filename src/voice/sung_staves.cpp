#include "voice/languages/bayes_language.h"
#include "voice/sung_staves.h"

#include <cstring>

#include "score/instruments/instrument_table.h"
#include "score/score_host.h"
#include "score/instruments/staff_play_settings.h"
#include "score/staff_symbols.h"
#include "voice/presets/voice_parameters.h"

namespace {

// The language a staff sings in when nothing tells it otherwise.
constexpr uint16_t kDefaultSingingLanguage = 3;

void InvalidateSung(StaffHandle staff) {
  if (auto invalidate = ScoreVoice().InvalidateSungStaff) invalidate(staff);
}

}  // namespace

int32_t SungOctaveShift(int32_t lowest, int32_t highest) {
  if (lowest < 0 || highest < lowest) return 0;
  // Wider than a voice sings: its middle is moved by whole octaves toward middle C.
  if (highest - lowest > kHighestSungPitch - kLowestSungPitch) return (60 - (lowest + highest) / 2) / 12;
  // Centring every range on middle C would sing a treble melody an octave
  // below its accompaniment: a range that a voice sings stays as written.
  int32_t shift = 0;
  while (lowest + 12 * shift < kLowestSungPitch) ++shift;
  while (highest + 12 * shift > kHighestSungPitch) --shift;
  return shift;
}

const char* LyricLanguageCodeOf(uint16_t language) {
  switch (language) {
    case 1: case 2: return "fr";
    case 3: case 4: return "en";
    case 6: return "es";
    case 7: return "it";
    case 9: return "ja";
    case 10: return "de";
    default: return "";
  }
}

void SetStaffLyricLanguageCode(StaffHandle staff) {
  if (!staff || !*staff || (*staff)->lyricLanguageCode[0]) return;
  const char* code = LyricLanguageCodeOf(DetectStaffLyricsLanguage(staff));
  std::memcpy((*staff)->lyricLanguageCode, code, std::strlen(code) + 1);
}

bool IsSungStaff(StaffHandle staff) {
  if (!staff || !*staff) return false;
  switch ((*staff)->kind) {
    case kFourLineStaff:
      return true;
    case kStandardStaff:
    case kTablatureStaff:
      // Its sung flag, or lyrics in its lyrics band.
      return (*staff)->sungVoice != 0 || (*staff)->textBands.lyricsBandOn != 0;
    case kLyricsLineStaff:
      return (*staff)->sungVoice != 0;
    default:
      return false;
  }
}

uint16_t SungStaffLanguage(StaffHandle staff) {
  if (!staff || !*staff) return kDefaultSingingLanguage;
  if ((*staff)->voiceLanguage != 0) return (*staff)->voiceLanguage;
  const uint16_t detected = DetectStaffLyricsLanguage(staff);
  return detected ? detected : kDefaultSingingLanguage;
}

bool SetUpSungStaffVoice(StaffHandle staff) {
  if (!staff || !*staff) return false;
  if ((*staff)->sungVoice == 0 || !IsSungStaff(staff) || StaffLyricsAreOnlyNumbers(staff)) {
    (*staff)->sungVoice = 0;
    return false;
  }
  bool languageSet = false;
  if ((*staff)->voiceLanguage == 0) {
    (*staff)->voiceLanguage = SungStaffLanguage(staff);
    languageSet = true;
  }
  if ((*staff)->voiceSet == 1) return languageSet;
  int32_t lowest = 128, highest = -1;
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
    const int32_t pitch = GetStaffSymbol(staff, i)->pitch;
    if (pitch < 0) continue;
    lowest = pitch < lowest ? pitch : lowest;
    highest = pitch > highest ? pitch : highest;
  }
  if (!(*staff)->voiceParameters) (*staff)->voiceParameters = NewStaffVoiceParameters();
  VoiceParameters* copy = StaffVoiceParametersOf(staff);
  if (!copy) return false;
  CopyVoiceParameters(CurrentVoiceParameters(), copy);
  copy->decalageOctave = static_cast<int16_t>(copy->decalageOctave + SungOctaveShift(lowest, highest));
  (*staff)->sungVoice = 1;
  (*staff)->voiceSet = 1;
  return true;
}

int16_t SetUpSungStaves(ScoreHandle score, bool adjustVolumes) {
  if (!IsSingingVoiceInitialised() || !score || !*score || (*score)->staffCount <= 0) return 0;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    if (IsSungStaff(staff) && (*staff)->sungVoice == 0 && !StaffLyricsAreOnlyNumbers(staff)) {
      EnsureStaffVoiceParameters(staff);
      // A staff that has its voice settings has a voice.
      if ((*staff)->voiceParameters) (*staff)->sungVoice = 1;
      InvalidateSung(staff);
    }
  }
  bool result = false, anySung = false;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    result = SetUpSungStaffVoice((*score)->staves[i]);
    anySung |= result;
  }
  // Any sung staff turns the others down, not only a sung last staff.
  if (adjustVolumes && anySung) {
    for (int32_t i = 0; i < (*score)->instrumentCount; ++i) {
      InstrumentRecord* r = GetScoreInstrument(score, i);
      if (!r || !r->used) continue;
      r->volumeEnabled = 1;
      r->volume = static_cast<int16_t>(r->volume * 0.4);
    }
    for (int32_t i = 0; i < (*score)->staffCount; ++i) {
      StaffHandle staff = (*score)->staves[i];
      if (!(*staff)->sungVoice) continue;
      if (InstrumentRecord* r = GetScoreInstrument(score, (*staff)->instrumentIndex)) {
        r->volume = 127;
        (*staff)->pan = r->pan;
      }
    }
  }
  return result ? 1 : 0;
}
