/*
 * Resolves a player instance to its current score, then to the sung staff chosen by
 * karaokeStaffIndex, and builds that staff's lyrics with their syllable map. An instance without a
 * document yields a null score, which is passed on to the staff lookups.
 */
#include "player/view/karaoke/karaoke_staff.h"

#include "graphics/graphics_port.h"
#include "player/instance/player_instance.h"
#include "score/document_record.h"
#include "score/score_handles.h"
#include "text/strings/text_edit_record.h"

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
  // A map built without any text is released here, so a null result leaves the caller nothing to
  // dispose.
  if (!text && *map) {
    DisposeRecordHandle(*map);
    *map = nullptr;
  }
  return text;
}
