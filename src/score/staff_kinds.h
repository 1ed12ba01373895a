// The staff kind table. Notation owns the kinds' real installers and
// installs them here at start-up; until then, and for every kind it leaves
// empty, a kind's installer sets the kind's own fields and fills every slot
// of the staff's table with a neutral procedure, so no caller ever meets an
// empty slot.
#pragma once
#include "score/staff_record.h"

// Sets the staff's kind and fills its handlers; false means the
// installation failed and the staff is not usable.
using StaffKindInstaller = bool (*)(StaffHandle staff);

struct StaffKindInstallerTable {
  StaffKindInstaller byKind[kStaffKindCount];
};

// Installing twice without uninstalling is a programming error.
void InstallStaffKindInstallers(const StaffKindInstallerTable& table);
void UninstallStaffKindInstallers();

// A table whose every slot answers a neutral value (0, an empty rectangle)
// and draws nothing.
const StaffKindHandlers& NeutralStaffKindHandlers();

// The kind's own fields (line count, instrument, flags) without handlers;
// installers run it first.
void ApplyStaffKindFields(StaffHandle staff, uint32_t kind);

class ScopedStaffKindInstallers {
 public:
  explicit ScopedStaffKindInstallers(const StaffKindInstallerTable& fake);
  ~ScopedStaffKindInstallers();
  ScopedStaffKindInstallers(const ScopedStaffKindInstallers&) = delete;
  ScopedStaffKindInstallers& operator=(const ScopedStaffKindInstallers&) = delete;

 private:
  StaffKindInstallerTable saved_;
  bool wasInstalled_;
};

// Runs the installer of the kind (the installed one, else the neutral one).
bool RunStaffKindInstaller(StaffHandle staff, uint32_t kind);
