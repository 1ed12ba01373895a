// A 'DITL' of any bytes: read whole or refused, never reading past the
// resource; every item read lies inside it. What reads is then appended to
// a dialog as its item controls, drawn, and disposed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "graphics/graphics_init.h"
#include "ui/controls/control_manager.h"
#include "ui/dialogs/dialog_items.h"
#include "ui/dialogs/dialog_record.h"
#include "ui/windows/window_manager.h"

namespace {

// One dialog window for the whole run, on SDL's dummy driver.
DialogRecord* Dialog() {
  static DialogRecord* dialog = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (!InitGraphicsLayer()) return static_cast<DialogRecord*>(nullptr);
    InitWindowManager();
    auto* d = static_cast<DialogRecord*>(std::calloc(1, sizeof(DialogRecord)));
    const Rect bounds{40, 40, 440, 640};
    if (d && !NewLayerWindow(d, &bounds, "DITL", true, 0, kFrontmost, false, 0, dialogKind)) {
      std::free(d);
      d = nullptr;
    }
    return d;
  }();
  return dialog;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  int32_t count = 0;
  if (!ParseDitl(data, static_cast<int32_t>(size), nullptr, 0, &count)) return 0;
  std::vector<DitlItemRecord> items(static_cast<size_t>(count));
  if (!ParseDitl(data, static_cast<int32_t>(size), items.data(), count, &count)) std::abort();
  for (const DitlItemRecord& item : items)
    if (item.data < data || item.data + item.dataLength > data + size) std::abort();

  DialogRecord* dialog = Dialog();
  if (!dialog || count > 256) return 0;
  Handle list = NewHandleTagged(static_cast<int32_t>(size), MakeTag("DITL"));
  if (!list) return 0;
  if (size) std::memcpy(*list, data, size);
  AppendDialogItemList(dialog, list, 2);
  DisposeHandle(list);
  if (CountDialogItems(dialog) != count) std::abort();
  DrawControls(&dialog->window);
  RemoveDialogItems(dialog, 1, CountDialogItems(dialog), true);
  KillControls(&dialog->window);
  dialog->focusItem = dialog->defaultItem = dialog->cancelItem = 0;
  return 0;
}
