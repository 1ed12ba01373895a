#include "notation/notation_init.h"

#include <cmath>

#include "engraving/engraving_init.h"
#include "notation/graphic_object_drawing.h"
#include "notation/note_values.h"
#include "notation/staff_vertical_layout.h"
#include "notation/standard_staff.h"
#include "notation/tablature_record.h"
#include "score/score_host.h"

namespace {

// The score model asks for stems and heads at the output resolution.
int32_t StemLengthOut(StaffHandle staff, int32_t index) {
  const StaffSymbol* symbol = GetStaffSymbol(staff, index);
  if (!symbol) return 0;
  const StaffSymbol copy = *symbol;
  return GetStemLengthDrawing(staff, &copy, index, false);
}

int32_t HeadWidthOut(StaffHandle staff) {
  return staff && *staff ? static_cast<int32_t>(std::trunc((*staff)->headWidthOut)) : 0;
}

}  // namespace

void InitNotationLayer() {
  static bool started = false;
  if (started) return;
  started = true;
  InstallNotationStaffKinds();
  InstallTablatureGeometryProcs();
  if (!EngravingNotationTable().IsInstalled())
    EngravingNotationTable().Install(
        {.InitStaffVerticalLayout = InitStaffVerticalLayout, .DrawGraphicObjects = DrawGraphicObjects});
  InstallGraphicObjectHost();
  if (!ScoreNotationTable().IsInstalled())
    InstallScoreNotationProcs({.GetStemLengthPixels = StemLengthOut, .GetNoteHeadWidth = HeadWidthOut});
}
