// Starting the engraving layer: the music font and the font sets found, and
// the tables through which the score model and the text layer call engraving.
#pragma once

// Registers the application's fonts, finds the music font, loads the font
// sets and installs the upward tables that are still empty. Once per run.
void InitEngravingLayer();

#include "foundation/installed_table.h"
#include "score/document_record.h"
#include "score/staff_record.h"

struct MarkupSymbol;
struct MarkupParams;

// The system a page draws notes into. A note's pieces before startTick were
// drawn with the previous system and those from endTick on go to the next;
// a tie across either edge is drawn as its half from startX or to endX.
struct NoteSystemWindow {
  int32_t startTick = 0, endTick = 0;
  float startX = 0, endX = 0;
  // Where an x of measure m in the current measure table is drawn in this
  // system (measures stretched to their drawn widths); empty off pages.
  double (*DrawnX)(int32_t measure, double tableX) = nullptr;
  // Where a head at the tick is drawn on an engraved page; NaN where the
  // heads follow the table (DrawnX then).
  double (*DrawnXOfTime)(int32_t tick) = nullptr;
  int32_t firstMeasure = 0, endMeasure = 0;  // the system's measures, end excluded
};
// The drawn x of a tick, for the notes drawn next.
using NotesXOfTime = double (*)(int32_t tick, void* context);

// What the notation layer answers for engraving and, through it, for the
// score model. Installed by notation; an empty slot does nothing.
struct EngravingNotationProcs {
  // A new staff's default vertical layout by kind.
  void (*InitStaffVerticalLayout)(StaffHandle staff) = nullptr;
  // The staff's name left of a line of the scrolling view.
  void (*DrawStaffName)(StaffHandle staff, const Rect* clip, bool firstSystem, int16_t x, int16_t rightX) = nullptr;
  // One staff object (a dynamics object of the list) drawn on its staff.
  // Empty: the objects of hidden staves are not drawn.
  void (*DrawStaffObject)(DocumentRecord* document, StaffHandle staff, int32_t index, const Rect* clip) = nullptr;
  // The staff's free graphic objects of a layer (-1, 0, 1; 2 all) over a
  // tick range, clipped; scrollX as for GetAnchoredObjectViewRect.
  // The ending brackets over a system's measures first..end at measureX. [none]
  void (*DrawEndingBrackets)(ScoreHandle score, StaffHandle staff, int32_t first, int32_t end,
                             const int16_t* measureX) = nullptr;
  int32_t (*DrawGraphicObjects)(StaffHandle staff, const Rect* clip, int32_t scrollX, int32_t fromTick, int32_t toTick,
                                int32_t layer) = nullptr;
  // The factor the notes' distances from the first of a drawn group are
  // stretched by (pages draw measures wider or narrower than their table).
  void (*SetNotesXScale)(double scale) = nullptr;
  // The system the notes drawn next belong to; null: no system (the scrolling view).
  void (*SetNoteSystemWindow)(const NoteSystemWindow* window) = nullptr;
  // Opens (true) a range of note groups drawn one call at a time, whose
  // tuplets are gathered and drawn when it closes (false).
  void (*SetTupletRange)(bool open) = nullptr;
  // Where each head drawn next stands, by its tick (engraved pages place
  // every note and piece at its spacing position); null: by distance.
  void (*SetNotesXOfTime)(NotesXOfTime place, void* context) = nullptr;
  // The mark of a run of joined measures over x1..x2: a numbered box (rests)
  // or a numbered repeat sign; count is the measures joined to the first.
  void (*DrawMultiMeasureMark)(StaffHandle staff, bool repeated, int16_t count, int16_t x1, int16_t x2) = nullptr;
  // Copies of a symbol, one per displayed piece, each with its length; a
  // handle the caller frees. Empty: the symbol is one piece.
  StaffSymbol** (*SplitSymbolForDisplay)(StaffHandle staff, int32_t index) = nullptr;
  // The notes of an inline markup drawn from the pen; the width drawn.
  // Empty: they take no room.
  int32_t (*DrawInlineSymbols)(const MarkupSymbol* symbols, int32_t count, const MarkupParams* params) = nullptr;
  // The wider of a time signature's two numbers as drawn on the staff, at
  // the current resolution. Empty: 0.
  int32_t (*TimeSignatureTextWidth)(StaffHandle staff, const TimeSignature* timeSig) = nullptr;
  // An audio-track staff's waveform under a system's measures first..end-1
  // at measureX. [nothing is drawn]
  void (*DrawAudioTrackMeasures)(ScoreHandle score, StaffHandle staff, int32_t first, int32_t end,
                                 const int16_t* measureX) = nullptr;
};
InstalledTable<EngravingNotationProcs>& EngravingNotationTable();
class ScopedEngravingNotation : public InstalledTable<EngravingNotationProcs>::Scoped {
 public:
  explicit ScopedEngravingNotation(const EngravingNotationProcs& fake) : Scoped(EngravingNotationTable(), fake) {}
};
