// One play-list item: a file, a tune of a multi-tune file or an entry of an
// album. The in-memory record; the play-list file stores its fields one by
// one.
#pragma once
#include <cstdint>

#include "foundation/types.h"

constexpr int32_t kPlayListPathSize = 780;

struct PlayListEntry {
  uint8_t available;  // the file was found and its information read
  uint32_t date;      // seconds since 1 January 1904
  uint16_t documentWord;
  int16_t volumeNumber;
  uint32_t directoryId;
  char folderPath[kPlayListPathSize];
  char fileName[kPlayListPathSize];
  char relativeFolderPath[kPlayListPathSize];  // empty when outside the list folder
  char comment[256];
  int32_t duration;  // whole seconds
  char playOrderText[255];
  uint8_t hasLyrics;
  int32_t fileSize;
  char title[128];
  char composer[128];
  char remarks[512];
  char webAddress[128];
  char mailAddress[64];
  uint32_t documentTime;
  uint8_t documentFlag;
  uint32_t categoryCodes[3];  // 0xFFFFFFFF none
  int16_t tuneNumber;         // 0 a whole file; n >= 1 the n-th tune or album entry
  char alternativeTitle[kPlayListPathSize];
  uint16_t editionCode;
  uint8_t played;
  uint16_t textColourIndex;
  uint8_t ratingCount, ratingStyle;
  uint32_t reservedValue;
  uint8_t currentMarker;
  Handle mixerStrips;  // MixerStrip records; null when none
  // The file's modification time when it was last read (seconds since
  // 1904; 0 unknown). Not stored in the list file: the stored date is the
  // document's own.
  uint32_t fileTime;
};
