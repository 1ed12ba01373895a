#include "player/view/karaoke/karaoke_staff.h"

#include "graphics/graphics_port.h"
#include "player/instance/player_instance.h"
#include "score/document_record.h"
#include "score/score_handles.h"
#include "text/staff_texts/staff_texts.h"
#include "text/strings/text_edit_record.h"
#include "voice/sung_staves.h"

bool IsKaraokeStaff(StaffHandle staff) {
  return staff && *staff && IsSungStaff(staff) && (*staff)->textBands.lyricsBandOn && CountStaffTexts(staff) > 0;
}

StaffHandle FindSungStaff(ScoreHandle score, int32_t index) {
  if (!score || index < 0) return nullptr;
  for (int32_t i = 0, n = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    if (IsKaraokeStaff(staff) && n++ == index) return staff;
  }
  return nullptr;
}

int16_t CountSungStaves(ScoreHandle score) {
  int16_t n = 0;
  for (int32_t i = 0; score && i < (*score)->staffCount; ++i) n += IsKaraokeStaff((*score)->staves[i]) ? 1 : 0;
  return n;
}

namespace {
ScoreHandle InstanceScore(const PlayerInstance* instance) {
  return instance && instance->document ? instance->document->currentScore : nullptr;
}
}  // namespace

StaffHandle FindKaraokeStaff(const PlayerInstance* instance) {
  return instance ? FindSungStaff(InstanceScore(instance), instance->karaokeStaffIndex) : nullptr;
}

int16_t CountKaraokeStaves(const PlayerInstance* instance) { return CountSungStaves(InstanceScore(instance)); }

bool HasKaraokeStaff(const PlayerInstance* instance) {
  return instance && !instance->karaokeOff && FindKaraokeStaff(instance) != nullptr;
}

StyledTextRecord* BuildKaraokeLyrics(StaffHandle staff, BandTextIndex* map) {
  *map = nullptr;
  if (!staff) return nullptr;
  StyledTextRecord* text = BuildBandTextRecord(staff, 1, false, false, map, 0, 0, 0);
  if (!text && *map) {
    DisposeRecordHandle(*map);
    *map = nullptr;
  }
  return text;
}
