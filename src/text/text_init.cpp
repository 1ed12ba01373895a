/*
 * Hands the text layer's functions down to the score model as records of function pointers.
 * InitTextLayer fills the text-style preferences first and then installs the three records, each
 * one only when its table is still empty. Small adapters convert between a slot's signature and
 * the text layer's own where the two differ. The table kept here for TextHostProcs serves the
 * other direction, the text layer's calls up into the layers above.
 */
#include "text/text_init.h"

#include "foundation/memory/memory.h"
#include "graphics/fonts/fonts.h"
#include "score/score_record.h"
#include "text/lyrics/lyric_fitting.h"
#include "text/chords/note_rules.h"
#include "text/staff_texts/staff_texts.h"
#include "text/staff_texts/stored_text_items.h"
#include "text/chords/chord_diagrams.h"
#include "text/chords/chord_grid.h"
#include "text/chords/chord_names.h"
#include "text/strings/styled_string.h"
#include "text/staff_texts/text_bands.h"
#include "text/text_host.h"
#include "text/text_style_prefs.h"

// The table is a local static, built on the first call, so code that installs procedures during
// static initialisation finds it constructed.
InstalledTable<TextHostProcs>& TextHostTable() {
  static InstalledTable<TextHostProcs> table;
  return table;
}

ScoreStreamHostProcs TextLayerStreamProcs() {
  ScoreStreamHostProcs procs;
  procs.SetFontNotFoundHook = SetFontLookupHook;
  procs.NormalizeStyledString = NormalizeStyledString;
  return procs;
}

namespace {

// Both styles of the chord band start as copies of preference 11. The preferences must be filled
// by then, or the band takes an all-zero style.
void InitBandStyles(StaffHandle staff) {
  TextBand& chords = (*staff)->textBands.chordBand;
  GetStylePref(11, &chords.style);
  chords.secondStyle = chords.style;
  chords.slotProc = DrawChordBandDiagram;
}

// Setting each text to null after disposing of it keeps the items valid, so a second pass finds
// nothing left to free.
void FreeTexts(StaffHandle staff) {
  // The list handle itself is the caller's to free.
  const int32_t count = CountStaffTexts(staff);
  for (int32_t i = 0; i < count; ++i) {
    TextItem* item = GetStaffTextItem(staff, i);
    if (item->text) DisposeHandle(item->text);
    item->text = nullptr;
  }
}

// Adapts the slot's argument order: mode moves ahead of the line range, the score is taken from
// the staff, and the last argument is ignored. A null staff does nothing.
void EditVerseLines(StaffHandle staff, int32_t first, int32_t last, int32_t verse, int16_t mode, int32_t) {
  if (staff) EditVerseLineTables((*staff)->score, staff, mode, first, last, verse);
}

}  // namespace

ScoreLyricsProcs TextLayerLyricsProcs() {
  ScoreLyricsProcs procs;
  procs.EditVerseLineTables = EditVerseLines;
  procs.TransposeChordGridBars = TransposeChordGridBars;
  procs.TransposeChordNamesOfStaves = TransposeChordNamesOfStaves;
  procs.FormatStaffRangeChordNames = FormatStaffRangeChordNames;
  procs.RefreshChordBands = RefreshChordBands;
  procs.InitStaffBandStyles = InitBandStyles;
  procs.FindMatchingNoteRule = FindMatchingNoteRule;
  procs.IsNoteRuleUsed = IsNoteRuleUsed;
  procs.LayOutAllNoteRuleLabels = LayOutAllNoteRuleLabels;
  procs.GetTextStylePreference = [](int32_t index, TextStyle* out) { GetStylePref(static_cast<int16_t>(index), out); };
  procs.FreeStaffTexts = FreeTexts;
  procs.DuplicateStaffTexts = DuplicateStaffTexts;
  procs.ReadStaffTexts = ReadStaffTextsFromBytes;
  procs.ReadStaffBandSettings = ReadStaffBandSettingsFromBytes;
  procs.FinishStaffTexts = FinishStaffTextsAfterReading;
  procs.ShiftStaffTextsForMeasures = ShiftStaffTextsForMeasures;
  procs.RemeasureStaffBands = [](StaffHandle staff) {
    UpdateTextBandLayout(staff, 1, false);
    UpdateTextBandLayout(staff, 2, false);
  };
  return procs;
}

ChordBlockProcs TextLayerChordBlockProcs() {
  ChordBlockProcs procs;
  procs.TranslateDiagramNoteNames = TranslateDiagramNoteNames;
  procs.CompleteStaffChordDiagram = CompleteStaffChordDiagram;
  procs.RelinkStaffChordDiagrams = RelinkStaffChordDiagrams;
  return procs;
}

void InitTextLayer() {
  static bool started = false;
  if (started) return;
  // This comes before the tables because InitBandStyles, reached through the lyrics table, reads
  // the preferences.
  InitTextStylePrefs();
  // A table somebody else installed is kept whole; slots it leaves empty are not filled in from
  // here.
  if (!ScoreStreamHostTable().IsInstalled()) InstallScoreStreamHostProcs(TextLayerStreamProcs());
  if (!ScoreLyricsTable().IsInstalled()) InstallScoreLyricsProcs(TextLayerLyricsProcs());
  if (!ChordBlockTable().IsInstalled()) InstallChordBlockProcs(TextLayerChordBlockProcs());
  started = true;
}
