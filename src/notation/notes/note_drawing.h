// What a staff shows at one time: rests, note heads with their ledger lines
// and dots, chords with seconds, dot columns and accidental columns, the
// ties between the pieces of a note shown as several tied values; and the
// staff drawing pass that walks a range of symbols, queues one item per
// drawn piece and then draws stems, flags and beams from the queue.
// Output resolution, mirrored calls, the current port; main thread only.
#pragma once
#include <cstdint>

#include "engraving/engraving_init.h"
#include "foundation/installed_table.h"
#include "graphics/float/float_drawing.h"
#include "notation/notes/note_values.h"
#include "score/native/score_format.h"
#include "score/staff_record.h"

using NoteYProc = int16_t (*)(StaffHandle staff, int32_t tick, int32_t context, const StaffSymbol* symbol,
                              uint8_t* flags);

// The note-drawing format values (points, sixths of a point, quarter points).
struct NoteDrawingFormat {
  uint8_t altQuarterRest = 0;
  int16_t noteDotSpace = 12, restDotSpace = 12, dotStep = 12, dotRaise = 0, dotSize = 100;
  int16_t dotFlagClearance = 24;
  int16_t ledgerLineWidth = 3;
  int16_t ledgerOverhang = 3;  // points; 0: no ledger lines
  int16_t tieThickness = 10;   // points / 10 in the middle of a split tie
  uint8_t hideRests = 0;
  int16_t tupletBracketWidth = 2;  // quarter points
  int16_t accidentalSpace = 0;     // points added to every accidental's offset
  int16_t repeatSignDx = 0;        // points
  int16_t graceNoteSize = 50;      // percent of the main note's size
  int16_t graceSlurWidth = 6;      // points
  // The multi-measure rest bar: inset (points), vertical shifts of the bar
  // and its number (points), heights (sixteenths of a spacing), the
  // number's size (sixteenths of a spacing) and font (0: font 20).
  int16_t restBoxInset = 16, restBoxDy = 0, restBoxCountDy = 0, restBoxHeight = 16, restBoxEndHeight = 8;
  int16_t restBoxCountSize = 32, restBoxCountFont = 0;
  // Ties between split pieces, below and above: thickness (points / 10 in
  // the middle), curve (percent), start dx, dy, end dx, dy, middle dx, dy (points).
  int16_t splitTieBelow[8] = {10, 0, 0, 0, 0, 0, 0, 0};
  int16_t splitTieAbove[8] = {10, 0, 0, 0, 0, 0, 0, 0};
  int16_t inlineTieWidth = 10;  // ties of a rhythm inside a text: points / 10 in the middle
  int16_t inlineTieCurve = 0;   // percent
};
NoteDrawingFormat& CurrentNoteDrawingFormat();
// The values by the names the drawing code reads them under.
inline int16_t TupletBracketWidth() { return CurrentNoteDrawingFormat().tupletBracketWidth; }
inline int16_t DotSize() { return CurrentNoteDrawingFormat().dotSize; }
inline int16_t DotStep() { return CurrentNoteDrawingFormat().dotStep; }
inline int16_t DotRaise() { return CurrentNoteDrawingFormat().dotRaise; }
inline int16_t DotFlagClearance() { return CurrentNoteDrawingFormat().dotFlagClearance; }
inline int16_t NoteDotSpace() { return CurrentNoteDrawingFormat().noteDotSpace; }
inline int16_t RestDotSpace() { return CurrentNoteDrawingFormat().restDotSpace; }
inline int16_t LedgerLineWidth() {
  const int16_t own = CurrentScoreFormat()->ledgerLineWidth;
  return own > 0 ? own : CurrentNoteDrawingFormat().ledgerLineWidth;
}
inline uint8_t AltQuarterRest() { return CurrentNoteDrawingFormat().altQuarterRest; }
inline int16_t AccidentalSpace() { return CurrentNoteDrawingFormat().accidentalSpace; }
inline int16_t RepeatSignDx() { return CurrentNoteDrawingFormat().repeatSignDx; }
inline int16_t GraceNoteSize() {
  const int16_t own = CurrentScoreFormat()->graceNoteSize;
  return own > 0 ? own : CurrentNoteDrawingFormat().graceNoteSize;
}
inline int16_t GraceSlurWidth() { return CurrentNoteDrawingFormat().graceSlurWidth; }
inline int16_t RestBoxInset() { return CurrentNoteDrawingFormat().restBoxInset; }
inline int16_t RestBoxDy() { return CurrentNoteDrawingFormat().restBoxDy; }
inline int16_t RestBoxCountDy() { return CurrentNoteDrawingFormat().restBoxCountDy; }
inline int16_t RestBoxHeight() { return CurrentNoteDrawingFormat().restBoxHeight; }
inline int16_t RestBoxEndHeight() { return CurrentNoteDrawingFormat().restBoxEndHeight; }
inline int16_t RestBoxCountSize() { return CurrentNoteDrawingFormat().restBoxCountSize; }
inline int16_t RestBoxCountFont() { return CurrentNoteDrawingFormat().restBoxCountFont; }
inline int16_t InlineTieWidth() { return CurrentNoteDrawingFormat().inlineTieWidth; }
inline int16_t InlineTieCurve() { return CurrentNoteDrawingFormat().inlineTieCurve; }
inline const int16_t* SplitTieBelow() { return CurrentNoteDrawingFormat().splitTieBelow; }
inline const int16_t* SplitTieAbove() { return CurrentNoteDrawingFormat().splitTieAbove; }

// The rest glyph of a note value (the largest rest value not above it); 0
// below a 64th, where the short-note flags are drawn.
int16_t RestGlyphForValue(int32_t value, bool altQuarter);

// The head shape of scale degree 1..7 in a shape-note system 1..6 (0 the
// ordinary head outside them).
int16_t ShapeNoteHeadStyle(int16_t system, int32_t degree);

// Draws one rest (headIndex < 0) or head with its ledger lines; the head x.
// *dot gets where the first augmentation dot of a note goes.
int16_t DrawRestOrNoteHead(StaffHandle staff, int16_t x, int16_t y, const NoteValueInfo* info, int16_t accidental,
                           bool shiftForAccidental, bool draw, int16_t headIndex, int16_t size, int16_t headShape,
                           bool stemDown, bool dotFlip, int16_t* accidentalX, FPoint* dot, bool parentheses);
// The ledger lines of a head at y: how many were drawn.
int32_t DrawLedgerLines(StaffHandle staff, float x, float y, float headWidth, float extra, int16_t headShape);

// A tie between two pieces, below or above the heads at y; with a system
// break two halves, to endX of the first system and from startX of the next.
// A half without length is left out, so one system can draw its half alone.
void DrawSplitTie(StaffHandle staff, float x1, float x2, float y, bool below, bool systemBreak, float systemEndX,
                  float nextStartX);

// The chord or rest at *index; advances *index past it; 1 when beamed to the next.
int16_t DrawNoteOrChord(StaffHandle staff, int16_t x, const StaffSymbol* symbols, int32_t* index, int32_t end,
                        int32_t tick, int32_t measure, bool draw, bool downPass, NoteYProc noteY);
// One walk of the range: the up-stem (or down-stem) members drawn and
// queued, then their stems, flags and beams; the index after the last chord.
// A rhythm walk (mode 1: stems above the tablature, -1: below it) places
// the chords through the tablature and gives every stem the same span
// clear of its lines.
int32_t CollectStaffRangeItems(StaffHandle staff, int16_t x, int32_t first, int32_t end, int32_t measure, bool draw,
                               bool downPass, int16_t rhythmMode = 0, Handle tablature = nullptr);
// The staff drawing pass over symbols first..end-1 starting at x (the x of
// the first symbol's tick); the index after the last chord drawn.
int32_t DrawStaffNotes(StaffHandle staff, int16_t x, int32_t first, int32_t end, int32_t measure, bool draw,
                       int16_t rhythmMode = 0, Handle tablature = nullptr);
// The serving tablature's labels (its note slot) of the chords first..end-1
// of a group whose first chord stands at x, each chord at the x the staff's
// notes give it; the index after the last chord labelled (at least one).
int32_t DrawTablatureLabels(StaffHandle staff, int16_t x, int32_t first, int32_t end);
// The rhythm stems, beams and dots of a staff's tablature (not of a
// tablature staff) above it, or below with its stems-down option; nothing
// unless the tablature shows rhythm.
int32_t DrawRhythmTablatureStems(StaffHandle staff, int16_t x, int32_t first, int32_t end, int32_t measure);
// The factor DrawStaffNotes stretches the notes' distances from the group's
// first by; 1 unless a page draws its measures at another width.
void SetNotesXScale(double scale);
// Where the heads drawn next stand, by tick (pieces of a split note too);
// null: at the scaled distance from the group's first.
void SetNotesXOfTime(NotesXOfTime place, void* context);
// Told of each head or rest drawn: its tick, its left, its y and whether it
// shows an accidental; null for none.
using DrawnHeadObserver = void (*)(StaffHandle staff, int32_t tick, float x, float y, bool accidental);
void SetDrawnHeadObserver(DrawnHeadObserver observer);
// Told of each head, rest and flag glyph that the staff's notes draw: the
// tick of its note or rest, the glyph, its origin and the music font's size,
// so that a caller can measure its ink; null for none.
struct DrawnMark {
  enum Kind : uint8_t { kHead, kRest, kFlag } kind;
  int32_t tick;
  int16_t glyph;  // 0: a rest drawn as the short-note flags of `value`
  int32_t value;
  float x, y;
  int16_t fontSize;
};
using DrawnMarkObserver = void (*)(StaffHandle staff, const DrawnMark& mark);
void SetDrawnMarkObserver(DrawnMarkObserver observer);
// Tells the observer of a mark (the flags drawn with the stems report here
// too); a tick of -1 reports nothing.
void ReportDrawnMark(StaffHandle staff, DrawnMark::Kind kind, int32_t tick, int16_t glyph, int32_t value, float x, float y);
// The page system the notes drawn next belong to (see NoteSystemWindow);
// null for none, as in the scrolling view.
void SetNoteSystemWindow(const NoteSystemWindow* window);
// The window in force, or null off pages.
const NoteSystemWindow* CurrentNoteSystemWindow();

// A symbol's tuplet block: its tuplet word (the second flags word) with the
// bytes the symbol keeps none of at their usual values: a bracket hook of 5
// points, no curvature, the number unmoved, the ends raised clear of the stems.
TupletBlock SymbolTupletBlock(uint16_t word);
// A tuplet bracket (or only its number) between two stem ends.
void DrawTupletBracket(uint8_t digit, bool below, float headWidth, const TupletBlock* block, float x1, float y1,
                       float x2, float y2);
// The bracket or number of the tuplet over the queue items first..last.
void DrawTupletGroup(uint8_t digit, float headWidth, int32_t first, int32_t last, uint8_t side, int16_t size);
// The tuplet list gathered by the walks, sorted by time and drawn run by
// run; the list is emptied.
void DrawRecordedTuplets();
// A range of note groups drawn one call at a time: its tuplets, gathered
// from every group, are drawn when it closes, so that unbeamed notes of one
// tuplet get one number.
void SetTupletRange(bool open);

// The multi-measure rest bar between x1 and x2 with the number count + 1 above it.
void DrawNumberedBox(StaffHandle staff, int16_t count, int16_t x1, int16_t x2);

// The measure-repeat sign over the measures from x1 to x2 with the number
// count + 1 above it, both centred between x1 and x2.
void DrawNumberedBracket(StaffHandle staff, int16_t count, int16_t x1, int16_t x2);

// ---- Note marks ------------------------------------------------------------------
// The note marks as the note drawing and the stem assignment run them,
// installed by InitNotationLayer (notation/note_marks); unset slots do nothing.
struct NoteMarkProcs {
  void (*DrawSymbolMarks)(StaffHandle staff, int32_t symbolIndex, const StaffSymbol* symbol, bool onTablature,
                          int32_t attributeIndex, float noteX, float noteY) = nullptr;
  void (*AutoPlaceSymbolMarks)(StaffHandle staff, int32_t symbolIndex) = nullptr;
  // The marks of a bar-line attribute change: the record's items at (x, y),
  // their offsets in points and tenths of a spacing.
  void (*DrawAttachedMarks)(StaffHandle staff, int32_t attributeIndex, float x, float y) = nullptr;
  // The technique labels ("H", "PO", "Sl") of a slur's start along its arc.
  void (*DrawLinkTechniqueLabels)(StaffHandle staff, int32_t symbolIndex, const StaffSymbol* symbol, float x,
                                  float y) = nullptr;
};
InstalledTable<NoteMarkProcs>& NoteMarkTable();
inline void InstallNoteMarkProcs(const NoteMarkProcs& procs) { NoteMarkTable().Install(procs); }
inline const NoteMarkProcs& NoteMarkCalls() { return NoteMarkTable().Get(); }
class ScopedNoteMarks : public InstalledTable<NoteMarkProcs>::Scoped {
 public:
  explicit ScopedNoteMarks(const NoteMarkProcs& fake) : Scoped(NoteMarkTable(), fake) {}
};

// ---- Written-out ornament notes ------------------------------------------------
// The NoteY of small notes placed by pitch: spelled in the key at the
// ornament tick (set around each group), against the clef's reference pitch.
int16_t PitchNoteY(StaffHandle staff, int32_t tick, int32_t context, const StaffSymbol* symbol, uint8_t* flags);
void SetOrnamentTick(int32_t tick);
// The small notes of symbol (its attribute record's before and after lists)
// left of x or after the head, then its marks and ties as asked. Nothing for
// a symbol without an attribute record.
void DrawNoteGroup(StaffHandle staff, int16_t x, int16_t x2, bool before, int16_t y, int32_t symbolIndex,
                   const StaffSymbol* symbol, bool tablature, int32_t attributeIndex, bool drawMarks, bool drawTies);
// -1 when there was nothing to draw, else the number of small notes drawn.
int16_t DrawOrnamentNotes(StaffHandle staff, int16_t x, int16_t x2, bool before, int32_t symbolIndex,
                          const StaffSymbol* symbol);
// The listed small notes from x (left to right) with their stems, beams,
// slash and slur; the right end of the group. With draw clear only measured.
float DrawSmallNoteGroup(StaffHandle staff, float x, const StaffSymbol* main, int32_t tick, const SymbolMarkItem* items,
                         int16_t count, bool draw, float mainX, float mainY);
// Whether small note k and the next form one chord (the item's chord byte,
// both of one length).
bool SmallNoteChordedWithNext(const SymbolMarkItem* items, int32_t count, int32_t k);

// ---- A rhythm inside a text --------------------------------------------------------
struct MarkupSymbol;
// The notes and rests of an inline markup from the pen, left to right, with
// their accidentals, dots, ties, stems, flags (or straight strokes), beams
// (thickness and gap in percent of the notes' size, quarter points) and
// tuplet numbers; the width drawn.
int32_t DrawInlineRhythm(const MarkupSymbol* symbols, int32_t count, int16_t thicknessPercent, int16_t gapPercent,
                         bool straightFlags);
