// The bar numbers of an imported MusicXML file, kept in the score's
// collection ('bnum', item number = the file's measure index from 0) so
// that the file's bars can be found again after the import split or
// joined measures.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct ScoreRecord;
using ScoreHandle = ScoreRecord**;

struct BarNumberRecord {
  char label[20];
  uint8_t implicit;
  uint8_t spare;
  int32_t measureIndex;  // the score measure, from 0
  uint32_t start;
  uint32_t length;
  uint32_t signatureLength;
  uint16_t beatType;
  uint8_t spare2[8];
  int16_t multipleRest;  // 1: covered by a multi-measure rest before
};
inline constexpr FourCharTag kBarNumberTag = MakeTag("bnum");

// The score measures (from 0) made from the file's m-th measure (from 0),
// first to last; false when the file had no such measure.
bool GetMusicXmlMeasureEntries(ScoreHandle score, int32_t m, int32_t* first, int32_t* last);
