#include "score/staff_kinds.h"


#include "score/staff_symbols.h"

namespace {

void NeutralUpdateMetrics(StaffHandle, int16_t, int16_t) {}
void NeutralDrawFrame(StaffHandle, const Rect*) {}
void NeutralDrawMeasure(StaffHandle, const Rect*, int32_t) {}
int32_t NeutralNoteY(StaffHandle, int32_t, const StaffSymbol*) { return 0; }
int16_t NeutralToNote(StaffHandle, int16_t, int32_t, StaffSymbol*) { return 0; }
void NeutralDrawNotes(StaffHandle, const Rect*, int32_t, int32_t) {}
void NeutralReserved(StaffHandle) {}
int16_t NeutralSymbolBounds(StaffHandle, int32_t, Rect* bounds) {
  if (bounds) *bounds = Rect{0, 0, 0, 0};
  return 0;
}

const StaffKindHandlers kNeutral = {
    NeutralUpdateMetrics, NeutralDrawFrame, NeutralDrawMeasure, NeutralNoteY,
    NeutralNoteY,         NeutralToNote,    NeutralToNote,      NeutralDrawNotes,
    NeutralDrawMeasure,   NeutralReserved,  NeutralReserved,    NeutralReserved,
    NeutralSymbolBounds,
};

bool NeutralInstaller(StaffHandle staff) {
  (*staff)->kindHandlers = kNeutral;
  return true;
}

}  // namespace

const StaffKindHandlers& NeutralStaffKindHandlers() { return kNeutral; }

void ApplyStaffKindFields(StaffHandle staff, uint32_t kind) {
  StaffRecord& s = **staff;
  s.kind = kind;
  s.notifyChanges = (kind == kStandardStaff || kind == kTablatureStaff || kind == kFourLineStaff) ? 1 : 0;
  s.lineCount = kind == kFourLineStaff ? 4 : 5;
  switch (kind) {
    case kLyricsLineStaff:
      s.lyricsLine = 1;
      s.instrumentIndex = -1;
      ClearStaffSymbols(staff);
      break;
    case kTempoStaff:
      s.instrumentIndex = -1;
      break;
    case kAudioTrackStaff:
      s.hiddenInLayout = 1;
      break;
    default:
      break;
  }
}

InstalledTable<StaffKindInstallerTable>& StaffKindInstallers() {
  static InstalledTable<StaffKindInstallerTable> table;
  return table;
}

bool RunStaffKindInstaller(StaffHandle staff, uint32_t kind) {
  if (!staff || kind >= static_cast<uint32_t>(kStaffKindCount)) return false;
  ApplyStaffKindFields(staff, kind);
  // Neutral first: an installer that fills only some slots leaves no hole.
  NeutralInstaller(staff);
  StaffKindInstaller installer = StaffKindInstallers().Get().byKind[kind];
  return installer ? installer(staff) : true;
}
