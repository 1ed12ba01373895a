/*
 * Picks out a score's karaoke staves and finds or counts them by one shared test, so each index
 * below the count finds a staff.
 */
#include "player/instance/sung_staves_count.h"

#include "text/staff_texts/staff_texts.h"
#include "voice/sung_staves.h"

bool IsKaraokeStaff(StaffHandle staff) {
  return staff && *staff && IsSungStaff(staff) && (*staff)->textBands.lyricsBandOn && CountStaffTexts(staff) > 0;
}

StaffHandle FindSungStaff(ScoreHandle score, int32_t index) {
  if (!score || index < 0) return nullptr;
  for (int32_t i = 0, n = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    // Only karaoke staves advance n: with them at 1 and 3, index 1 returns staff 3.
    if (IsKaraokeStaff(staff) && n++ == index) return staff;
  }
  return nullptr;
}

int16_t CountSungStaves(ScoreHandle score) {
  int16_t n = 0;
  for (int32_t i = 0; score && i < (*score)->staffCount; ++i) n += IsKaraokeStaff((*score)->staves[i]) ? 1 : 0;
  return n;
}
