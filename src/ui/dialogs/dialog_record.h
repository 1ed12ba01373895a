// The dialog record: a window record of the dialog kind (2) continued by the
// dialog's own fields. The dialog manager (dialog_manager.h) makes and runs
// dialogs; the item list (dialog items) fills them. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "ui/menus/menu_manager.h"
#include "ui/windows/window_record.h"

struct TERecord;

// Control state bits the dialog manager keeps in every item control.
constexpr uint16_t kDialogDefaultButtonState = 0x0001;  // drawn as the default button
constexpr uint16_t kDialogFocusState = 0x0004;          // has the keyboard focus

struct DialogRecord {
  WindowRecord window;
  Handle itemList;           // the DialogItemList, or null while the dialog has no item
  int16_t dialogFont;        // family of the theme's system font (theme font 5), at creation
  int16_t dialogFontSize;
  uint16_t dialogFontStyle;
  TERecord** editRecord;     // one edit record shared by the edit-text items; its text is
                             // the edited item's handle, or null
  int16_t focusItem;         // the focus item (the active edit-text item); 0 none
  int16_t defaultItem;       // reported for Return and Enter; 0 none
  int16_t cancelItem;        // reported for Escape; 2 when the dialog is made
  MenuBarState savedMenus;   // a modal run's saved menu list, count and enable words ('amm3')
};
using DialogPtr = DialogRecord*;
using DialogRef = DialogRecord*;

inline DialogRecord* AsDialog(WindowRecord* window) {
  return window && window->windowKind == dialogKind ? reinterpret_cast<DialogRecord*>(window) : nullptr;
}
