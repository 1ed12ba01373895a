/*
 * Provides do-nothing procedures for a staff's handler table and runs the installer registered for
 * a staff kind. RunStaffKindInstaller works in a fixed order: the kind's fields, the neutral
 * table, then the registered installer, whose result decides success. The installer table is
 * shared by the whole process and reached through StaffKindInstallers.
 */
#include "score/staff_kinds.h"


#include "score/staff_symbols.h"

namespace {

void NeutralUpdateMetrics(StaffHandle) {}
void NeutralDrawLines(StaffHandle, const Rect*, int16_t, const Rect*, int32_t, uint8_t) {}
void NeutralDrawHeader(StaffHandle, const Rect*, const Rect*, int32_t, uint8_t) {}
int16_t NeutralNoteY(StaffHandle, int32_t, int32_t, const StaffSymbol*, uint8_t*) { return 0; }
int16_t NeutralYToNote(StaffHandle, int16_t, int32_t, uint8_t, StaffSymbol*, int32_t) { return 0; }
int16_t NeutralPointToNote(StaffHandle, Point, char, StaffSymbol*) { return 0; }
int32_t NeutralDrawNotes(StaffHandle, int16_t, int16_t, StaffSymbol*, int32_t, int32_t index, int32_t, int32_t,
                         int32_t, uint8_t) {
  return index + 1;  // the caller's walk always moves on
}
// Handing back the x it was given means that the frame takes no width.
int16_t NeutralDrawMeasureFrame(StaffHandle, int32_t, int16_t x, int32_t, uint8_t) { return x; }
void NeutralReserved(StaffHandle) {}
int16_t NeutralSymbolBounds(StaffHandle, int32_t, Rect32* bounds) {
  if (bounds) *bounds = Rect32{0, 0, 0, 0};
  return 0;
}

// The entries are positional, so their order must follow the slots of StaffKindHandlers;
// NeutralNoteY fills two slots and NeutralReserved three.
const StaffKindHandlers kNeutral = {
    NeutralUpdateMetrics, NeutralDrawLines,   NeutralDrawHeader,       NeutralNoteY,
    NeutralNoteY,         NeutralYToNote,     NeutralPointToNote,      NeutralDrawNotes,
    NeutralDrawMeasureFrame, NeutralReserved, NeutralReserved,         NeutralReserved,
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
      // Giving this kind to a staff that already has symbols discards them.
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
  // A local static is built on the first call, so code that runs during static initialisation can
  // already register installers.
  static InstalledTable<StaffKindInstallerTable> table;
  return table;
}

bool InstallStaffKind4(StaffHandle staff) {
  if (!staff || !*staff) return false;
  (*staff)->kind = kTempoStaff;
  (*staff)->instrumentIndex = -1;
  return true;
}

bool RunStaffKindInstaller(StaffHandle staff, uint32_t kind) {
  if (!staff || kind >= static_cast<uint32_t>(kStaffKindCount)) return false;
  ApplyStaffKindFields(staff, kind);
  // Neutral first: an installer that fills only some slots leaves no hole.
  NeutralInstaller(staff);
  StaffKindInstaller installer = StaffKindInstallers().Get().byKind[kind];
  // The tempo kind alone has a fallback installer; another kind without one succeeds with the
  // neutral table.
  if (!installer && kind == kTempoStaff) installer = InstallStaffKind4;
  return installer ? installer(staff) : true;
}
