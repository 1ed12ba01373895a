// Lyric fitting: the lyric lines of a staff walked in the order they are
// sung, each line's syllable count made equal to its measure's slot count,
// measures widened so that the syllables fit under their notes, and the
// per-measure verse-line tables edited while the lyrics are kept.
// Join characters (not separators): '=' a hyphen inside a syllable, '^' a
// blank inside a syllable.
#pragma once
#include <cstdint>

#include "foundation/rect32.h"
#include "score/document_record.h"
#include "score/staff_record.h"
#include "score/objects/text_items.h"
#include "text/staff_texts/staff_texts.h"

struct StyledTextRecord;

struct LyricLineIterator {
  DocumentRecord* document;
  int32_t band;
  TextBand bandCopy;
  StaffHandle staff;
  int16_t measure;
  int16_t verse;
  int16_t playPosition;  // -1 none
  int16_t slotCount;
  TextStyle lineStyle;
  StyledTextRecord* styledText;  // owned
  char lineText[kBandTextBufferSize];
  Rect32 frame;
  SyllableSlot slots[kMaxSyllableSlots];
};

// The number of positions of the score's play order (its measures when it has none).
int32_t CountPlayPositions(ScoreHandle score);
int32_t FindPlayOrderPosition(ScoreHandle score, int32_t measure, int32_t occurrence);

// Null when memory ran out, or, with load set, when the line has no slot.
LyricLineIterator* NewLyricLineIterator(DocumentRecord* document, StaffHandle staff, int32_t band, int32_t measure,
                                        int32_t verse, bool load);
void DisposeLyricLineIterator(LyricLineIterator* iterator);
bool LoadLyricLine(LyricLineIterator* iterator, bool withFrame);
void StoreLyricLine(LyricLineIterator* iterator);
int16_t NextLyricLine(LyricLineIterator* iterator, bool withFrame);

void FitLyricsToNotes(StaffHandle staff, int32_t band);
// Fits one line's text to a slot count in place (a 512-byte buffer); true
// when the text changed and must be stored.
bool FitLyricLineText(char* text, int32_t slotCount);
int16_t WidenMeasuresForLyrics(bool reset, StaffHandle staff, int32_t band);

enum : int16_t {
  kInsertVerseLine = 1,
  kDeleteVerseLine = 2,
  kCompactVerseLines = 3,
  kShowAllVerseLines = 4,
};
void EditVerseLineTables(ScoreHandle score, StaffHandle staff, int32_t operation, int32_t firstMeasure,
                         int32_t lastMeasure, int32_t verse);
// One table's edit, as EditVerseLineTables applies it to each measure.
void EditVerseLineTable(int16_t* table, int32_t operation, int32_t verse);
