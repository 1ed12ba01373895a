/*
 * Copies play switches from a source staff to its generated playback copies, gives a sung staff
 * its voice parameters once, and supplies the starting device kind for new instruments.
 */
#include "score/instruments/staff_play_settings.h"

#include "score/score_host.h"
#include "score/staff_record.h"

namespace {

constexpr char kFourLineVoicePreset[] = ":Classical:Gregorian.prv";

bool IsPlaybackCopy(uint32_t tag) { return tag >= 4 && tag <= 6; }

}  // namespace

void PropagatePlaySettingsToCopies(ScoreHandle score, StaffHandle staff) {
  if (!score || !staff) return;
  const int16_t source = (*staff)->index;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle copy = GetScoreStaff(score, i);
    // Copies name their source by staff index; for source 2, a staff tagged 5 with sourceStaff 2
    // is updated, one tagged 3 is not.
    if (!copy || copy == staff || !IsPlaybackCopy((*copy)->generatedTag) || (*copy)->sourceStaff != source)
      continue;
    (*copy)->playEnabled = (*staff)->playEnabled;
    (*copy)->playActive = (*staff)->playEnabled ? (*staff)->playActive : (*staff)->playEnabled;
  }
}

void EnsureStaffVoiceParameters(StaffHandle staff) {
  // A stored handle marks the work as done, so repeated calls keep the parameters already there.
  if (!staff || (*staff)->voiceParameters) return;
  auto isSung = ScoreVoice().IsSungStaff;
  if (!isSung || !isSung(staff)) return;
  auto copy = ScoreVoice().CopyCurrentVoiceParameters;
  Handle parameters = copy ? copy() : nullptr;
  // Without parameters the staff is not marked sung, so a later call tries again.
  if (!parameters) return;
  (*staff)->voiceParameters = parameters;
  (*staff)->sungVoice = 1;
  if ((*staff)->kind == kFourLineStaff)
    if (auto load = ScoreVoice().LoadStaffVoicePreset) load(staff, kFourLineVoicePreset);
}

void GetDefaultDeviceKind(FourCharTag* tag, int32_t* value) {
  if (tag) *tag = MakeTag("obsn");
  if (value) *value = 0;
}
