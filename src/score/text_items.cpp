/*
 * Fills a staff's text bands with starting values, lyrics as number 1 and chord names as number 2.
 */
#include "score/text_items.h"

#include <cstring>

void InitStaffTextBands(StaffTextBands* bands) {
  if (!bands) return;
  // Zeroing comes first, so each field not set below stays 0.
  std::memset(bands, 0, sizeof *bands);
  TextBand& lyrics = bands->lyricsBand;
  lyrics.number = 1;
  lyrics.syllableMode = 3;
  lyrics.divisionCount = 0;
  lyrics.utf8 = 1;
  lyrics.lineCount = 1;
  TextBand& chords = bands->chordBand;
  chords.number = 2;
  chords.alignment = kAlignEnd;
  chords.syllableMode = 2;
  chords.divisionCount = 1;
  chords.guideLines = 1;
  chords.utf8 = 1;
  chords.lineCount = 1;
  bands->showLyrics = bands->showChordNames = bands->showFreeTexts = 1;
  bands->staffSize = 72;
}
