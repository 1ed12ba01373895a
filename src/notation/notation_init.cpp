#include "notation/notation_init.h"

#include "notation/standard_staff.h"
#include "notation/tablature_record.h"

void InitNotationLayer() {
  static bool started = false;
  if (started) return;
  started = true;
  InstallNotationStaffKinds();
  InstallTablatureGeometryProcs();
}
