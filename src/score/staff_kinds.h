// The staff kind table. Notation owns the kinds' real installers and
// installs them here at start-up; until then, and for every kind it leaves
// empty, a kind's installer sets the kind's own fields and fills every slot
// of the staff's table with a neutral procedure, so no caller ever meets an
// empty slot.
#pragma once
#include "foundation/installed_table.h"
#include "score/staff_record.h"

// Sets the staff's kind and fills its handlers; false means the
// installation failed and the staff is not usable.
using StaffKindInstaller = bool (*)(StaffHandle staff);

struct StaffKindInstallerTable {
  StaffKindInstaller byKind[kStaffKindCount] = {};
};

InstalledTable<StaffKindInstallerTable>& StaffKindInstallers();
inline void InstallStaffKindInstallers(const StaffKindInstallerTable& table) { StaffKindInstallers().Install(table); }
inline void UninstallStaffKindInstallers() { StaffKindInstallers().Uninstall(); }

// A table whose every slot answers a neutral value (0, an empty rectangle)
// and draws nothing.
const StaffKindHandlers& NeutralStaffKindHandlers();

// The kind's own fields (line count, instrument, flags) without handlers;
// installers run it first.
void ApplyStaffKindFields(StaffHandle staff, uint32_t kind);

// Tests put in a fake and put the old table back afterwards.
class ScopedStaffKindInstallers : public InstalledTable<StaffKindInstallerTable>::Scoped {
 public:
  explicit ScopedStaffKindInstallers(const StaffKindInstallerTable& fake) : Scoped(StaffKindInstallers(), fake) {}
};

// The tempo staff's own installer: the kind and no instrument; its slots
// keep the neutral procedures. The installer of kind 4 unless notation
// installs another.
bool InstallStaffKind4(StaffHandle staff);

// Runs the installer of the kind (the installed one, else the neutral one).
bool RunStaffKindInstaller(StaffHandle staff, uint32_t kind);
