// Single-note decisions shared by the note drawing code: the staff's
// geometry at the output resolution, stem lengths, durations as note values
// with dots and tuplets, the tied pieces a note is shown as, head glyphs,
// stem attach points and accidental columns. Ticks: a quarter is 40320; note
// values are powers of two times 315 (645120, four wholes, down to 315).
#pragma once
#include <cstdint>

#include "score/staff_record.h"
#include "score/staff_symbols.h"

// First word: the tuplet code in the low byte (low nibble n notes in the
// time of m, the high nibble; 0x11 none) and the display bits above it.
struct TupletBlock {
  uint16_t word;
  uint8_t rest[8];
};
constexpr uint16_t kNoTuplet = 0x11;
constexpr uint16_t kTupletRatioBit = 0x100;
constexpr uint16_t kTupletHiddenBit = 0x800;

struct NoteValueInfo {
  int32_t callerValue;
  int32_t noteValue;  // the undotted value; -1 for the whole-measure kinds
  int32_t x;
  int32_t y;
  float headWidth;
  uint8_t dotCount;
  uint8_t zero;
  TupletBlock tuplet;
  int32_t represented;  // value x 1, 1.5 or 1.75, times m / n for tuplets
  int32_t stemX;
  int32_t stemY;
  int16_t flagLevel;  // 0 quarter and half, 1 per flag, -1 whole, -2 double whole, -20 rests
};

constexpr int32_t kLongestNoteValue = 645120;
constexpr int32_t kNoMeasureEnd = 9999999;
constexpr FourCharTag kDisplayPiecesTag = MakeTag("nlnl");

// ---- Geometry at the output resolution -------------------------------------------
void UpdateStaffMetrics(StaffHandle staff);

// ---- Stems --------------------------------------------------------------------------
int16_t GetStemLength(StaffHandle staff, const StaffSymbol* symbol, int32_t index, bool forceDefault);
int32_t GetStemLengthDrawing(StaffHandle staff, const StaffSymbol* symbol, int32_t index, bool forceDefault);
int32_t GetStemLengthPixels(StaffHandle staff, const StaffSymbol* symbol, int32_t index);
int32_t StemUnitsFromPixels(StaffHandle staff, int32_t value);
// While the alternate note-placement pass runs, every stem has the default length.
void SetAlternatePlacementPass(bool on);

// ---- Note values ---------------------------------------------------------------------
// 1 when the start value halved some number of times represents d exactly.
int16_t FitNoteValue(int32_t d, int32_t start, NoteValueInfo* out);
// The longest value that starts min(d1, d2); *exact: whether it equals d1.
void SplitDurationIntoNoteValues(int32_t d1, int32_t d2, uint8_t* exact, const TupletBlock* tuplet,
                                 NoteValueInfo* out, int32_t kind);
int16_t GetNoteDotCount(StaffHandle staff, const StaffSymbol* symbol);
int32_t GetTicksToMeasureEnd(ScoreHandle score, StaffHandle staff, int32_t measure, int32_t tick);
// Copies of the symbol, one per displayed piece, each with its duration and
// its tick in cachedTime; the caller frees the handle. Null when none could be made.
StaffSymbol** SplitSymbolForDisplay(StaffHandle staff, int32_t index);
StaffSymbol** GetSymbolDisplayPieces(StaffHandle staff, int32_t index);
int16_t ProbeSymbolDisplayPieces(StaffHandle staff, int32_t index);

constexpr FourCharTag kDrawPiecesTag = MakeTag("afco");
// The pieces of the chord or note at index as NoteValueInfo records, cut at
// the measure's end (after the measures joined to it) and at the chord's
// first-piece length; with fillGeometry their x, y, head width and stem.
// How far a note is drawn beside its place (output units): its chord's
// shift percentage of the gap to the note before (negative) or after it;
// 0 on drum staves.
int32_t GetNoteXOffset(StaffHandle staff, int32_t index);
NoteValueInfo** BuildSymbolDrawPieces(StaffHandle staff, int32_t index, int32_t tick, int32_t measure,
                                      bool forceDefaultStem, bool fillGeometry, int32_t x0);

// ---- Heads, stems and accidentals --------------------------------------------------
// The music-font character of a head; 0 for no head, -1 where the style is
// drawn as a polygon or a picture.
int16_t GetNoteHeadGlyph(int16_t style, int32_t value, bool flag);
float GetStemAttachOffset(int16_t style, bool stemDown, bool otherSide);
struct AccidentalPair {
  float x;
  float y;
};
void ArrangeAccidentalColumns(AccidentalPair* pairs, int32_t count, float accidentalWidth);
// The accidental code's character (0 natural .. 5 double flat); 0 for none.
int16_t AccidentalGlyph(int32_t code);

// ---- The small notes of a symbol ----

// One listed small note: its entry (-1 for a trill's or turn's), its code (an
// interval in semitones from the symbol's pitch), the entry's bytes after
// the code (spelling, duration shift, the two chord and highlight bytes, a
// spare) and its colour (0: the staff's note colour).
struct SymbolMarkItem {
  int16_t index;
  int16_t code;
  uint8_t bytes[5];
  int16_t colour;
};
constexpr int32_t kMaxSymbolMarks = 10;
// The symbol's small notes: those played before it into `below`, those after
// it into `above` (at most ten each); with includeOrnaments also the notes
// of its trill (three after) and turn (before). 1 when any was listed.
int16_t CollectSymbolMarks(StaffHandle staff, const StaffSymbol* symbol, int32_t unused, bool includeOrnaments,
                           int16_t* belowCount, int16_t* aboveCount, SymbolMarkItem* below, SymbolMarkItem* above);
