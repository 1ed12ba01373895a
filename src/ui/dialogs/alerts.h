// Alerts: resource alerts from 'ALRT' with their stages (AlertWithIcon; the
// foundation's Alert reaches it through its host table), and the built alert
// laid out in code from a message, an informative text and up to three
// buttons (BuildAlertDialog). Both run their own event loop. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "ui/dialogs/dialog_manager.h"



// The item hit; -1 when the 'ALRT' is missing or the template cannot be
// allocated, 0 when its 'DITL' is missing. icon: 0..8 a standard icon, else none.
int16_t AlertWithIcon(int16_t alertId, ModalFilterProcPtr filterProc, int16_t iconId);
int16_t StopAlert(int16_t alertId, ModalFilterProcPtr filterProc);     // icon 0
int16_t NoteAlert(int16_t alertId, ModalFilterProcPtr filterProc);     // icon 1
int16_t CautionAlert(int16_t alertId, ModalFilterProcPtr filterProc);  // icon 2

// The button chosen: 1, 2 or 3; 0 when the dialog cannot be made. Texts are
// zero-terminated in the given encoding; a title of 0 or 1 character makes
// no button.
int16_t BuildAlertDialog(WindowRecord* parent, int16_t iconKind, const char* message, const char* informative,
                         const char* defaultTitle, const char* secondTitle, const char* thirdTitle,
                         int16_t encoding);

// ---- The built alert's layout, computed before anything is made ----
struct BuiltAlertMeasures {
  int16_t parentPortWidth;  // 0 without a parent
  int16_t titleWidths[3];   // push-button theme font (105); -1 for no button
  int16_t messageWidth, messageHeight;          // laid out in theme font 107
  int16_t informativeWidth, informativeHeight;  // 0, 0 without one
  int16_t lineHeight;                           // |ascent| + |descent| + 0.5, truncated
};
struct BuiltAlertLayout {
  int16_t width, height;
  int16_t buttonCount;
  Rect buttons[3];    // by item number - 1 (default, second, third)
  Rect icon;
  Rect message;
  Rect informative;   // empty without an informative text
  int16_t cancelItem; // 2 when a second button exists, else 0
};
// The width the message is laid out in (first pass) for these measures.
int16_t BuiltAlertTextBoxWidth(const BuiltAlertMeasures& measures);
BuiltAlertLayout LayOutBuiltAlert(const BuiltAlertMeasures& measures);

// ---- Item drawing procedures the alerts install ----
void DrawParamTextItem(DialogRecord* dialog, int16_t item);
void DrawAlertIconItem(DialogRecord* dialog, int16_t item);
