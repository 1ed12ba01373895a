// The player's small helpers over the dialog manager: item values, texts,
// numbers, rectangles, visibility and enabled state, user item drawing
// procedures; the three-button alert whose texts come from a string list,
// the yes/no confirmation, the scroll-bar item and the press-and-hold
// detector of the list view. Wrong item kinds are programming errors and are
// reported under the source name "GamItems". Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/types.h"
#include "ui/controls/control_record.h"

struct DialogRecord;
struct WindowRecord;

// The item kinds as the dialog manager stores them, without the disabled bit.
bool IsControlItemKind(uint8_t type);

bool SetDialogItemValue(DialogRecord* dialog, int16_t item, int16_t value);  // low byte of value
int16_t GetDialogItemValue(DialogRecord* dialog, int16_t item);              // -1 for a non-control
void ToggleDialogItemValue(DialogRecord* dialog, int16_t item);
void SetDialogItemEnabled(DialogRecord* dialog, int16_t item, bool enable);
bool IsDialogItemEnabled(DialogRecord* dialog, int16_t item);
void SetDialogItemShown(DialogRecord* dialog, int16_t item, bool show);
// The items up to the first negative number.
void SetDialogItemsShown(DialogRecord* dialog, bool show, const int16_t* items);
bool IsDialogItemVisible(DialogRecord* dialog, int16_t item);
void GetDialogItemRect(DialogRecord* dialog, int16_t item, Rect* rect);  // empty without a dialog
// The control's value moved by delta within its minimum and maximum; the
// distance it actually moved (0 at a limit).
int32_t ScrollControlBy(ControlHandle control, int32_t delta);
// A negative maximum is set as 0.
void SetControlMaximumAtLeastZero(ControlHandle control, int32_t maximum);
void SetDialogItemRect(DialogRecord* dialog, int16_t item, const Rect* rect);
// A negative h or v keeps that coordinate.
void MoveDialogItem(DialogRecord* dialog, int16_t item, int16_t h, int16_t v);
void RedrawDialogItem(DialogRecord* dialog, int16_t item);
void InvalidateDialogItem(DialogRecord* dialog, int16_t item);
// buffer holds at least 256 bytes.
bool GetDialogItemTextEx(DialogRecord* dialog, int16_t item, char* buffer, int32_t encoding);
void GetDialogItemString(DialogRecord* dialog, int16_t item, char* buffer);
// The leading number of the item's text ("%hd"); 0 when there is none.
int16_t GetDialogItemNumber(DialogRecord* dialog, int16_t item);
// At most 255 characters of text; answers 1.
int16_t PutDialogItemString(DialogRecord* dialog, int16_t item, const char* text);
void SetDialogItemNumber(DialogRecord* dialog, int16_t item, int32_t n);
void SelectAllDialogItemText(DialogRecord* dialog, int16_t item);
void DefAfficheItem(DialogRecord* dialog, int16_t item, UserItemProc procedure);
void InvalidateRectInWindow(WindowRecord* window, const Rect* rect);

// ---- Alerts from string lists ----
// Strings 1 to 3 of the list are the button titles, 4 the message (a printf
// format filled with parameter), 5 the second text.
struct LocalizedAlertTexts {
  char buttons[3][256];
  std::string message;  // bounded to three times the parameter's length plus 256 bytes
  char informative[256];
};
// The texts ShowLocalizedAlert shows; convert: the strings are turned into UTF-8.
void GetLocalizedAlertTexts(int16_t listId, const char* parameter, bool convert, LocalizedAlertTexts* out);
// The chosen button, 1, 2 or 3 (0 when the alert cannot be made).
int16_t ShowLocalizedAlert(WindowRecord* parent, int16_t kind, int16_t listId, const char* parameter,
                           bool convert);
// The yes/no question of list 2004: true for its first button.
bool ConfirmLocalized(WindowRecord* parent, bool convert, const char* text);

// A visible scroll bar in the item's rectangle, installed as the item's control.
ControlHandle CreateScrollBarItem(DialogRecord* dialog, int16_t item, int32_t value, int32_t minimum,
                                  int32_t maximum);
// True when the button stays down, the pointer within 4 pixels, for the
// double-click time.
bool WaitForPressAndHold();
// The decision behind it, for one sample of the pointer: 1 held long
// enough, 0 moved or released, -1 keep waiting.
int16_t PressAndHoldStep(Point start, uint32_t startTick, Point now, uint32_t nowTick, bool buttonDown,
                         int16_t doubleClickTicks);
