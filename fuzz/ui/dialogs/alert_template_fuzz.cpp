// An 'ALRT' of any bytes, read the way AlertWithIcon reads it, then placed by
// its position word when it has one; nothing is read past the resource.
#include <cstddef>
#include <cstdint>

#include "ui/dialogs/dialog_manager.h"
#include "ui/dialogs/dialog_resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  AlertTemplate t;
  if (ParseAlertTemplate(data, size, &t) && t.hasPosition) {
    Rect bounds = t.bounds;
    PlaceDialogRect(3, &bounds, t.position);
  }
  RGBColor color;
  ParseDialogColorTable(data, size, &color);
  return 0;
}
