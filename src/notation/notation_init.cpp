/*
 * Connects the notation code to the engraving and score layers at start-up by filling tables of
 * function slots that those layers call through. StartNotationLayers runs the start-up steps in
 * order and ends in InitNotationLayer, which registers the staff kinds, then the tablature kinds,
 * then the engraving, mark and score slots. The small functions before it are adapters: they turn
 * a symbol index into a symbol, pick a resolution or supply defaults, so that a notation routine
 * fits the signature its slot expects.
 */
#include "notation/notation_init.h"

#include <algorithm>
#include <cmath>

#include "engraving/drawing/drawing_helpers.h"
#include "engraving/engraving_init.h"
#include "engraving/music_font/music_font.h"
#include "notation/staff_kinds/chromatic_staff.h"
#include "notation/staff_kinds/drum_staff.h"
#include "notation/marks/dynamics_drawing.h"
#include "notation/marks/graphic_object_drawing.h"
#include "engraving/drawing/bar_marks.h"
#include "notation/notes/note_drawing.h"
#include "notation/marks/link_drawing.h"
#include "notation/staff_kinds/audio_track_drawing.h"
#include "notation/staff_kinds/lyrics_audio_staves.h"
#include "notation/notes/note_values.h"
#include "notation/tablature/row_tablature_chords.h"
#include "notation/staff_vertical_layout.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"
#include "notation/marks/staff_effect_drawing.h"
#include "notation/staff_kinds/standard_staff.h"
#include "notation/staff_kinds/sung_staff.h"
#include "notation/tablature/fretted_tablature.h"
#include "notation/tablature/harmonica_tablature.h"
#include "notation/tablature/row_tablature.h"
#include "notation/tablature/tablature_record.h"
#include "notation/tablature/tablature_staff.h"
#include "score/score_handles.h"
#include "text/strings/markup_text.h"
#include "notation/marks/note_marks.h"
#include "score/score_host.h"

namespace {

// The score model asks for stems and heads at the output resolution.
int32_t StemLengthOut(StaffHandle staff, int32_t index) {
  const StaffSymbol* symbol = GetStaffSymbol(staff, index);
  if (!symbol) return 0;
  // The drawing code gets a local copy, so its symbol stays the same during the call whatever
  // happens to the staff's record meanwhile. An index without a symbol gives length 0.
  const StaffSymbol copy = *symbol;
  return GetStemLengthDrawing(staff, &copy, index, false);
}

// The layout counterpart of StemLengthOut: same lookup and copy, but measured by
// GetStemLengthPixels instead of GetStemLengthDrawing.
int32_t StemLengthLayout(StaffHandle staff, int32_t index) {
  const StaffSymbol* symbol = GetStaffSymbol(staff, index);
  if (!symbol) return 0;
  const StaffSymbol copy = *symbol;
  return GetStemLengthPixels(staff, &copy, index);
}

// The pieces a note is written in, as the notes' drawing cuts them.
bool WrittenPieces(StaffHandle staff, int32_t index, int32_t* firstLength, int32_t* lastStart, int32_t* lastLength) {
  // Returns true only for a note cut into two or more pieces, and only then writes the outputs, so
  // a caller must not read them after false. With three pieces it reports the duration of the
  // first and the start and duration of the third; the middle one is not reported.
  StaffSymbol** pieces = SplitSymbolForDisplay(staff, index);
  if (!pieces) return false;
  const int32_t n = RecordCount(pieces);
  const bool several = n >= 2;
  if (several) {
    *firstLength = static_cast<int32_t>((*pieces)[0].duration);
    *lastStart = (*pieces)[n - 1].cachedTime;
    *lastLength = static_cast<int32_t>((*pieces)[n - 1].duration);
  }
  // The split result belongs to this function and is released on both outcomes, after the needed
  // values have been copied out.
  DisposeRecordHandle(pieces);
  return several;
}

// One slot serves both resolutions: output true gives the drawing position, false the layout
// position. The two must not be mixed in one calculation.
int32_t TablatureNoteY(StaffHandle staff, int32_t index, bool output) {
  return output ? GetTablatureNoteY(staff, index) : GetTablatureNoteYLayout(staff, index);
}

// The fraction is dropped, not rounded, so a width of 7.9 becomes 7. A null or empty staff handle
// gives 0.
int32_t HeadWidthOut(StaffHandle staff) {
  return staff && *staff ? static_cast<int32_t>(std::trunc((*staff)->headWidthOut)) : 0;
}

// The score model draws a link that starts at a symbol.
void LinkCurveOut(StaffHandle staff, uint32_t drawingPosition, int32_t index, int32_t tablatureMode,
                  int32_t recordIndex, int32_t kind, int32_t clipLeft) {
  // Callers pass only the index, while DrawTies also wants the symbol itself, so it is looked up
  // here. If there is none, no link is drawn.
  const StaffSymbol* symbol = GetStaffSymbol(staff, index);
  if (!symbol) return;
  const StaffSymbol copy = *symbol;
  DrawTies(staff, static_cast<int32_t>(drawingPosition), index, &copy, tablatureMode, recordIndex, kind, clipLeft);
}

// Hands out the standard staff's two note placement functions, first for output and then for
// layout. Both pointers are written without a test, so neither may be null.
void StandardPlacement(NoteYSlot* noteY, NoteYSlot* noteYLayout) {
  *noteY = StandardNoteY;
  *noteYLayout = StandardNoteYLayout;
}

// A staff without a tablature record answers false, as it does in TablatureShowsStaff.
bool TablatureDrawsTies(StaffHandle staff) {
  const TablatureRecord* tab = TablatureOf(GetStaffTablature(staff));
  return tab && tab->drawLinks;
}

bool TablatureShowsStaff(StaffHandle staff) {
  const TablatureRecord* tab = TablatureOf(GetStaffTablature(staff));
  return tab && (tab->displayBits & kTabShowStaffAbove);
}

int32_t WrittenDots(StaffHandle staff, int32_t index) { return GetNoteDotCount(staff, GetStaffSymbol(staff, index)); }

// A markup's notes: its W and G values are the beams' thickness and gap in
// percent of the notes' size.
int32_t InlineSymbols(const MarkupSymbol* symbols, int32_t count, const MarkupParams* params) {
  // The defaults of 12 and 6 percent apply only when there are no parameters at all; a zero inside
  // given parameters is passed on as zero.
  return DrawInlineRhythm(symbols, count, params ? params->spacingW : 12, params ? params->spacingG : 6, false);
}

void MultiMeasureMark(StaffHandle staff, bool repeated, int16_t count, int16_t x1, int16_t x2) {
  if (repeated)
    DrawNumberedBracket(staff, count, x1, x2);
  else
    DrawNumberedBox(staff, count, x1, x2);
}

// The wider of a time signature's two numbers in the staff's music font, as
// the signature is drawn.
int32_t TimeSignatureTextWidth(StaffHandle staff, const TimeSignature* timeSig) {
  // Without a staff or signature the width is 0, and the port is left untouched.
  if (!staff || !*staff || !timeSig) return 0;
  char top[16], bottom[16];
  FormatTimeSignature(timeSig, top, bottom);
  ScopedPort saved;
  // The order matters: the current port is saved first, then the shared offscreen port is made
  // current, and only then is the font set, so that the measuring below uses that font and the
  // caller's port keeps its own.
  UseSharedOffscreenPort();
  SetStaffMusicFont(staff, (*staff)->staffSize);
  const int32_t width = std::max<int32_t>(MeasureMusicString(top), MeasureMusicString(bottom));
  return width;
}

}  // namespace

void InitNotationLayer() {
  // The flag is set before any installation, so a repeated call, even one made from inside an
  // installer, returns at once and nothing is registered twice.
  static bool started = false;
  if (started) return;
  started = true;
  // Value-initialised, so a staff kind that gets no installer below keeps an empty entry.
  StaffKindInstallerTable kinds{};
  kinds.byKind[kTablatureStaff] = InstallTablatureStaffHandlers;
  kinds.byKind[kDrumStaff] = InstallDrumStaffHandlers;
  kinds.byKind[kChromaticStaff] = InstallChromaticStaffHandlers;
  kinds.byKind[kFourLineStaff] = InstallStaffKind9Handlers;
  kinds.byKind[kLyricsLineStaff] = InstallStaffKind3Handlers;
  // The audio installer takes two arguments more than a table entry passes; the lambda supplies 0
  // for both.
  kinds.byKind[kAudioTrackStaff] = [](StaffHandle staff) { return InstallAudioStaffHandlers(staff, 0, 0); };
  InstallNotationStaffKinds(kinds);
  InstallTablatureGeometryProcs();
  InstallFrettedTablatureKind();
  InstallHarmonicaTablatureKind();
  InstallRowTablatureKind();
  InstallChordBandTablatureProcs();
  // A table that is already installed is kept whole: none of these slots is merged into it.
  if (!EngravingNotationTable().IsInstalled())
    EngravingNotationTable().Install({.InitStaffVerticalLayout = InitStaffVerticalLayout,
                                      .DrawStaffName = DrawStaffName,
                                      .DrawEndingBrackets = DrawEndingBrackets,
                                      .DrawGraphicObjects = DrawGraphicObjects,
                                      .SetNotesXScale = SetNotesXScale,
                                      .SetNoteSystemWindow = SetNoteSystemWindow,
                                      .SetTupletRange = SetTupletRange,
                                      .SetNotesXOfTime = SetNotesXOfTime,
                                      .DrawMultiMeasureMark = MultiMeasureMark,
                                      .SplitSymbolForDisplay = SplitSymbolForDisplay,
                                      .DrawInlineSymbols = InlineSymbols,
                                      .TimeSignatureTextWidth = TimeSignatureTextWidth,
                                      .DrawAudioTrackMeasures = DrawAudioTrackMeasures});
  InstallGraphicObjectHost();
  InstallNoteMarkProcs({.DrawSymbolMarks = DrawSymbolMarks,
                        .AutoPlaceSymbolMarks = AutoPlaceSymbolMarks,
                        .DrawAttachedMarks = DrawAttachedMarks,
                        .DrawLinkTechniqueLabels = DrawLinkTechniqueLabels});
  // The same rule as for the engraving table: slots are set only if nobody has installed a score
  // table before.
  if (!ScoreNotationTable().IsInstalled()) {
    // Mind the names: the GetStemLengthPixels slot receives the output-resolution length, while
    // the function called GetStemLengthPixels is reached through the GetStemLengthLayout slot set
    // below. Swapping them would give the score model lengths at the wrong scale.
    ScoreNotationProcs procs{.GetStemLengthPixels = StemLengthOut, .GetNoteHeadWidth = HeadWidthOut};
    procs.DrawLinkCurve = LinkCurveOut;
    procs.GetSymbolCategory = GetSymbolCategory;
    procs.GetNoteMarkExtent = MeasureNoteMarkExtent;
    procs.GetStandardNotePlacement = StandardPlacement;
    procs.TablatureDrawsTies = TablatureDrawsTies;
    procs.TablatureShowsStaff = TablatureShowsStaff;
    procs.UpdateStaffBodyHeight = UpdateStaffBodyHeight;
    procs.GetWrittenDotCount = WrittenDots;
    procs.DrawStaffEffectBox = DrawStaffEffectBox;
    procs.GetStemLengthLayout = StemLengthLayout;
    procs.GetNoteWrittenPieces = WrittenPieces;
    procs.GetTablatureNoteY = TablatureNoteY;
    procs.InvalidateTablatureFingering = InvalidateTablatureFingering;
    procs.ClearTablatureCache = InvalidateFingeringOnDynamics;
    procs.ArrangeScoreJumpMarks = ArrangeScoreJumpMarks;
    procs.RepairScoreSungSlurs = RepairScoreSungSlurs;
    procs.CollectSungSyllableSlots = CollectSungSyllableSlots;
    procs.AjouteEvenementBatterie = AjouteEvenementBatterie;
    // Receives the address of the local table to set further slots in it, so it has to run before
    // the table is handed over on the next line.
    InstallStaffObjectDrawingSlots(&procs);
    InstallScoreNotationProcs(procs);
  }
}

void StartNotationLayers() {
  // The styles' fonts are looked up among those known so far, before the
  // engraving registers the application's own: a caller that wants those
  // chooses the styles again afterwards.
  InitTextStylePrefs();
  // Notation goes last. Its IsInstalled tests therefore see any engraving or score table that an
  // earlier step has filled, and leave it in place.
  InitTextLayer();
  InitEngravingLayer();
  InitNotationLayer();
}
