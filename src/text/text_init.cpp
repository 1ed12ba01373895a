#include "text/text_init.h"

#include "graphics/fonts.h"
#include "text/chord_diagrams.h"
#include "text/styled_string.h"
#include "text/text_host.h"
#include "text/text_style_prefs.h"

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
  InitTextStylePrefs();
  if (!ScoreStreamHostTable().IsInstalled()) InstallScoreStreamHostProcs(TextLayerStreamProcs());
  if (!ChordBlockTable().IsInstalled()) InstallChordBlockProcs(TextLayerChordBlockProcs());
  started = true;
}
