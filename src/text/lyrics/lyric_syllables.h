// Lyric syllables: the syllable slots of a measure, the printed ends of a
// line's syllables, the character range of one syllable of a band text, the
// walk over a staff's syllables, and the saving and restoring of a score's
// syllables around structural edits so that each stays with its note.
// Separators: ' ' ends a word, '-' a syllable inside a word, '_' a held
// syllable; each ends exactly one syllable.
#pragma once
#include <cstdint>

#include "score/staff_record.h"
#include "score/objects/text_items.h"
#include "text/strings/style_record.h"

inline bool IsSyllableSeparator(char c) { return c == ' ' || c == '-' || c == '_'; }

// The slots (at most 256) of a measure into `slots` (256 entries); their number.
int32_t CollectMeasureSyllableSlots(SyllableSlot* slots, StaffHandle staff, int32_t mode, int32_t divisionCount,
                                    int32_t measure, bool withPositions, bool withTimes, bool withFallback);
// The font, face (low 7 bits) and size of a style for measuring, the size
// scaled with the staff when its band texts follow its size.
void SetLyricRunFont(StaffHandle staff, const TextStyle* style);
// Fills textEndX of each slot from the printed width of its syllable; the
// text is the plain text part, the runs (may be null) its style record.
void MeasureSyllableTextEnds(StaffHandle staff, SyllableSlot* slots, int32_t startX, int32_t slotCount,
                             const char* text, const TEStyleRecord* runs);
// The range of syllable `index` of a (styled) band text, its separator
// included; offsets into the text part.
void StyledStringSyllableBounds(const char* string, int32_t index, int32_t* start, int32_t* end,
                                int32_t* remainder);

// ---- The walk over a staff's syllables (one process-wide walk) ----
int16_t BeginSyllableWalk(SyllableSlot* slots, StaffHandle staff, int32_t band, int32_t syllable,
                          SyllableSlot* outSlot, int32_t* outMeasure, int32_t* outIndex);
int16_t NextSyllable(SyllableSlot* slots, SyllableSlot* outSlot, int32_t* outMeasure, int32_t* outIndex);
// The current syllable's text of a verse, without its separator (at most 511 bytes).
void GetCurrentSyllableText(char* out, int32_t verse);

// ---- Around structural edits ----
struct SavedSyllable {
  StaffHandle staff;
  char* text;  // styled text, owned
  int16_t measure;
  int16_t verse;
  int16_t syllable;
  int32_t timeOffset;
  int32_t tick;
  int32_t noteId;  // -1 none
  int32_t noteOffset;
  int32_t newTick;
  TextStyle style;
};
using SavedSyllableList = SavedSyllable**;

// The save list's order: staff index, verse, tick, syllable index.
bool CompareSavedSyllables(const SavedSyllable& a, const SavedSyllable& b);
void NumberScoreSymbols(ScoreHandle score);
int32_t FindSymbolTimeById(StaffHandle staff, int32_t id);
SavedSyllableList SaveScoreSyllables(ScoreHandle score, int32_t band);
void RestoreScoreSyllables(ScoreHandle score, int32_t band, SavedSyllableList list);
void DisposeSavedSyllables(SavedSyllableList list);
// The anchor keepers of both bands' syllables and the symbol numbering, for
// the table the program installs at start-up.
struct ObjectAnchorProcs;
void FillSyllableAnchorKeepers(ObjectAnchorProcs* procs);
