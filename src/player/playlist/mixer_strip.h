// One strip of the mixer panel: a staff's (or a group's) volume, pan and
// mute with the values the score had when the strips were built. Kept per
// play-list entry; the play-list file stores all but the first two bytes
// and the last.
#pragma once
#include <cstdint>

constexpr int32_t kMixerStripNameSize = 256;

struct MixerStrip {
  uint8_t shown;    // the strip has a row in the panel
  uint8_t visible;  // its staff exists (and is shown in the score view)
  int16_t stripNumber;
  int16_t staffNumber;
  char name[kMixerStripNameSize];
  char groupName[kMixerStripNameSize];  // shown when joined staves are grouped
  int16_t volume;                       // 0..127
  int16_t pan;                          // 0..128, 64 the centre
  uint8_t muted;
  int16_t savedVolume;
  int16_t savedPan;
  uint8_t savedMuted;
  uint8_t continuation;  // the previous staff is joined to this one
};
