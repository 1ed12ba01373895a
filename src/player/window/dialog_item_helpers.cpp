/*
 * Gives access to dialog items by number: their values, texts, rectangles, enabled state and
 * redrawing, and builds alerts out of string lists. Items are looked up through one helper that
 * also accepts a null dialog, so a call on a missing item does nothing or answers a neutral value,
 * and some calls report an error as well. An item's entry and its control both carry its place and
 * state, so the functions that move, resize or disable an item bring the two in step. Apart from
 * these stand a scroll bar maker, bounded scrolling and a press-and-hold test that polls the
 * mouse.
 */
#include "player/window/dialog_item_helpers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/host/error_report.h"
#include "foundation/host/window_services.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/language.h"
#include "foundation/text/text_encoding.h"
#include "foundation/time/time_services.h"
#include "graphics/graphics_port.h"
#include "player/window/host_hooks.h"
#include "score/score_host.h"
#include "ui/controls/control_manager.h"
#include "ui/dialogs/alerts.h"
#include "ui/dialogs/dialog_items.h"
#include "ui/dialogs/dialog_manager.h"
#include "ui/events/mouse.h"
#include "ui/layer_startup.h"
#include "ui/lists/list_manager.h"
#include "ui/windows/window_manager.h"

namespace {

// Passed with each error report, and the number beside it tells the place: 1 for setting a value,
// 2 for reading one, 4 for reading a text.
constexpr const char* kSource = "GamItems";
constexpr int16_t kJapanese = 5;

DialogItemEntry* Entry(DialogRecord* dialog, int16_t item) {
  return dialog ? GetDialogItemEntry(dialog, item) : nullptr;
}

// The disabled state is a bit within the type byte and has to be masked off before kinds are
// compared. The entry must not be null.
uint8_t KindOf(const DialogItemEntry* entry) { return static_cast<uint8_t>(entry->type & ~kDialogItemDisabled); }

// Copies at most capacity - 1 bytes.
void CopyBounded(char* out, size_t capacity, const char* text) {
  if (!out || capacity == 0) return;
  std::snprintf(out, capacity, "%s", text ? text : "");
}

}  // namespace

// Takes the type with or without its disabled bit. The control kinds are tested as one range, so a
// kind numbered between the two ends counts as a control.
bool IsControlItemKind(uint8_t type) {
  const uint8_t kind = static_cast<uint8_t>(type & ~kDialogItemDisabled);
  return kind >= kDialogItemControl && kind <= kDialogItemResourceControl;
}

bool SetDialogItemValue(DialogRecord* dialog, int16_t item, int16_t value) {
  DialogItemEntry* entry = Entry(dialog, item);
  if (!entry || !IsControlItemKind(entry->type) || !entry->control) {
    ReportBigBadError(kSource, 1);
    return false;
  }
  // Just the low byte is set: 256 becomes 0 and -1 becomes 255.
  SetControlValue(entry->control, value & 0xFF);
  return true;
}

// -1 stands for an item that is missing or has no control, so callers test for a negative before
// they use the value.
int16_t GetDialogItemValue(DialogRecord* dialog, int16_t item) {
  DialogItemEntry* entry = Entry(dialog, item);
  if (!entry || !IsControlItemKind(entry->type) || !entry->control) {
    ReportBigBadError(kSource, 2);
    return -1;
  }
  return static_cast<int16_t>(GetControl32BitValue(entry->control));
}

// Flips the lowest bit, 0 to 1 and back. A failed read stops here, which avoids a second report
// from the setter.
void ToggleDialogItemValue(DialogRecord* dialog, int16_t item) {
  const int16_t value = GetDialogItemValue(dialog, item);
  if (value >= 0) SetDialogItemValue(dialog, item, static_cast<int16_t>(value ^ 1));
}

void SetDialogItemEnabled(DialogRecord* dialog, int16_t item, bool enable) {
  DialogItemEntry* entry = Entry(dialog, item);
  if (!entry) return;
  const bool wasEnabled = !(entry->type & kDialogItemDisabled);
  // Taken without the disabled bit, as the type is rewritten on the next line and the branches
  // below still need the plain kind.
  const uint8_t kind = KindOf(entry);
  entry->type = static_cast<uint8_t>(enable ? kind : kind | kDialogItemDisabled);
  if (IsControlItemKind(kind) && entry->control) {
    // 0 is a control's normal state and 255 its inactive one. The comparison leaves a control
    // alone that is already in the wanted state.
    const uint8_t highlight = enable ? 0 : 255;
    if (GetControlHilite(entry->control) != highlight) HiliteControl(entry->control, highlight);
  } else if (kind == kDialogItemEditText && entry->control) {
    // A disabled edit field takes no typing: its control is made inactive.
    HiliteControl(entry->control, enable ? 0 : 255);
  } else if (kind == kDialogItemUser && wasEnabled != enable) {
    // No control shows the state of a user item, so it is drawn again, and only when the state
    // really changed.
    RedrawDialogItem(dialog, item);
  }
}

// A missing item counts as disabled.
bool IsDialogItemEnabled(DialogRecord* dialog, int16_t item) {
  const DialogItemEntry* entry = Entry(dialog, item);
  return entry && !(entry->type & kDialogItemDisabled);
}

void SetDialogItemShown(DialogRecord* dialog, int16_t item, bool show) {
  if (!dialog) return;
  if (show) ShowDialogItem(dialog, item);
  else HideDialogItem(dialog, item);
}

// The list must end with a negative number, as in {3, 4, -1}; the loop has no other stop.
void SetDialogItemsShown(DialogRecord* dialog, bool show, const int16_t* items) {
  if (!items) return;
  for (; *items >= 0; ++items) SetDialogItemShown(dialog, *items, show);
}

// Goes by position: the Dialog Manager's way of hiding an item is to move it far to the right, so
// a left edge of 16000 or more means hidden. Visible items must stay below that.
bool IsDialogItemVisible(DialogRecord* dialog, int16_t item) {
  const DialogItemEntry* entry = Entry(dialog, item);
  return entry && entry->rect.left < 16000;
}

// Answers the distance really moved, so that a caller can shift its contents by the same amount:
// at 95 with a maximum of 100, a delta of 10 answers 5. The sum is made in 64 bits, so a large
// delta cannot overflow.
int32_t ScrollControlBy(ControlHandle control, int32_t delta) {
  if (!control) return 0;
  const int32_t before = GetControl32BitValue(control);
  const int64_t wanted = static_cast<int64_t>(before) + delta;
  const int32_t low = GetControl32BitMinimum(control), high = GetControl32BitMaximum(control);
  // std::clamp needs its low bound not above its high one; a control whose maximum lies below its
  // minimum is held at the minimum.
  const int32_t after = static_cast<int32_t>(std::clamp<int64_t>(wanted, low, std::max(low, high)));
  if (after != before) SetControl32BitValue(control, after);
  return after - before;
}

void SetControlMaximumAtLeastZero(ControlHandle control, int32_t maximum) {
  if (control) SetControl32BitMaximum(control, std::max<int32_t>(maximum, 0));
}

// The rectangle is cleared first, so a missing item leaves an empty one and not the caller's old
// contents.
void GetDialogItemRect(DialogRecord* dialog, int16_t item, Rect* rect) {
  if (!rect) return;
  *rect = Rect{};
  if (const DialogItemEntry* entry = Entry(dialog, item)) *rect = entry->rect;
}

// The entry's rectangle serves drawing and invalidating, the control has its own position and
// size; both are set, or they would drift apart.
void SetDialogItemRect(DialogRecord* dialog, int16_t item, const Rect* rect) {
  DialogItemEntry* entry = Entry(dialog, item);
  if (!entry || !rect) return;
  entry->rect = *rect;
  if (entry->control) {
    MoveControl(entry->control, rect->left, rect->top);
    SizeControl(entry->control, static_cast<int16_t>(rect->right - rect->left),
                static_cast<int16_t>(rect->bottom - rect->top));
  }
}

// A negative h or v keeps that coordinate: (-1, 40) moves the item vertically only. The size is
// measured before the edges change, so it stays the same.
void MoveDialogItem(DialogRecord* dialog, int16_t item, int16_t h, int16_t v) {
  DialogItemEntry* entry = Entry(dialog, item);
  if (!entry) return;
  Rect r = entry->rect;
  const int16_t width = static_cast<int16_t>(r.right - r.left);
  const int16_t height = static_cast<int16_t>(r.bottom - r.top);
  if (h >= 0) r.left = h;
  if (v >= 0) r.top = v;
  r.right = static_cast<int16_t>(r.left + width);
  r.bottom = static_cast<int16_t>(r.top + height);
  entry->rect = r;
  if (!entry->control) return;
  MoveControl(entry->control, r.left, r.top);
  // A list carried by a user item follows it (the list sits in the refCon).
  if (KindOf(entry) == kDialogItemUser) {
    // Any reference that is not null is taken for a list, so a user item that is moved here must
    // not keep other data in it. The right and bottom edges are moved first, because the width and
    // height come from the old left and top.
    if (auto* list = reinterpret_cast<ListRecord**>(GetControlReference(entry->control)); list && *list) {
      (*list)->rView.right = static_cast<int16_t>(r.left + ((*list)->rView.right - (*list)->rView.left));
      (*list)->rView.bottom = static_cast<int16_t>(r.top + ((*list)->rView.bottom - (*list)->rView.top));
      (*list)->rView.left = r.left;
      (*list)->rView.top = r.top;
    }
  }
}

void RedrawDialogItem(DialogRecord* dialog, int16_t item) {
  DialogItemEntry* entry = Entry(dialog, item);
  if (!entry) return;
  RedrawDialogRect(dialog, &entry->rect);
  // A Rect's right and bottom lie one past its last pixel, while this call is given the last
  // pixels themselves: 10 to 30 is passed as 10 and 29.
  AddWindowDirtyRect(GetDialogWindow(dialog), entry->rect.left, entry->rect.top,
                     static_cast<int16_t>(entry->rect.right - 1), static_cast<int16_t>(entry->rect.bottom - 1));
}

// Unlike RedrawDialogItem, this draws nothing now; the area is marked and waits for the window's
// next update.
void InvalidateDialogItem(DialogRecord* dialog, int16_t item) {
  DialogItemEntry* entry = Entry(dialog, item);
  if (!entry) return;
  InvalidateRectInWindow(GetDialogWindow(dialog), &entry->rect);
}

// The buffer is emptied first, so a failed call leaves an empty text. No size is passed, so the
// caller must provide enough room; the callers shown use 256 bytes. A wrong kind of item is
// reported, whereas a missing control or a null buffer just answers false.
bool GetDialogItemTextEx(DialogRecord* dialog, int16_t item, char* buffer, int32_t encoding) {
  if (buffer) buffer[0] = 0;
  DialogItemEntry* entry = Entry(dialog, item);
  const uint8_t kind = entry ? KindOf(entry) : 0xFF;
  if (!entry || !(kind == kDialogItemStaticText || kind == kDialogItemEditText || IsControlItemKind(kind))) {
    ReportBigBadError(kSource, 4);
    return false;
  }
  if (!entry->control || !buffer) return false;
  if (IsControlItemKind(kind)) GetControlTitle(entry->control, buffer, encoding);
  else GetDialogItemText(entry->control, buffer, encoding);
  return true;
}

void GetDialogItemString(DialogRecord* dialog, int16_t item, char* buffer) {
  GetDialogItemTextEx(dialog, item, buffer, GetInterfaceLanguage() == kJapanese ? kEncodingShiftJis : kEncodingMacRoman);
}

// Reads a leading number and ignores what follows, "12 mm" gives 12. A text without a number gives
// 0, which cannot be told from a typed 0.
int16_t GetDialogItemNumber(DialogRecord* dialog, int16_t item) {
  char text[256] = {};
  GetDialogItemString(dialog, item, text);
  short n = 0;
  if (std::sscanf(text, "%hd", &n) != 1) return 0;
  return n;
}

// Cuts the text at 255 bytes. The answer is 1 even when the item is missing, so it tells nothing
// about success.
int16_t PutDialogItemString(DialogRecord* dialog, int16_t item, const char* text) {
  DialogItemEntry* entry = Entry(dialog, item);
  if (!entry || !entry->control) return 1;
  char bounded[256];
  CopyBounded(bounded, sizeof bounded, text);
  if (IsControlItemKind(KindOf(entry))) SetControlTitle(entry->control, bounded);
  else SetDialogItemText(entry->control, bounded);
  return 1;
}

void SetDialogItemNumber(DialogRecord* dialog, int16_t item, int32_t n) {
  // Enough for the longest value, "-2147483648", with its terminator: 12 bytes.
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(n));
  PutDialogItemString(dialog, item, text);
}

void SelectAllDialogItemText(DialogRecord* dialog, int16_t item) {
  // The end is the largest int16_t, which spares measuring the text.
  if (dialog) SelectDialogItemText(dialog, item, 0, 32767);
}

// A user item keeps its drawing procedure in the place where other items keep a handle, hence the
// cast; an item of another kind would take the procedure for its own data and is refused.
void DefAfficheItem(DialogRecord* dialog, int16_t item, UserItemProc procedure) {
  DialogItemEntry* entry = Entry(dialog, item);
  if (!entry || KindOf(entry) != kDialogItemUser) {
    Collapse("DefAfficheItem err Item %d", item);
    return;
  }
  // A copy, so that SetDialogItem is not given a pointer into the entry it sets. The type is
  // passed on unchanged, which keeps the disabled bit.
  const Rect rect = entry->rect;
  SetDialogItem(dialog, item, entry->type, reinterpret_cast<Handle>(procedure), &rect);
}

void InvalidateRectInWindow(WindowRecord* window, const Rect* rect) {
  if (!window || !rect) return;
  // InvalWindowRect is not told the window, so the window's port has to be current for the call;
  // the previous one comes back on return.
  ScopedPort keep(GetWindowPort(window));
  InvalWindowRect(rect);
}

// ---- Alerts from string lists ----

void GetLocalizedAlertTexts(int16_t listId, const char* parameter, bool convert, LocalizedAlertTexts* out) {
  if (!out) return;
  *out = LocalizedAlertTexts{};
  out->message.clear();
  auto take = [&](int16_t index, char* into, size_t capacity) {
    CopyBounded(into, capacity, convert ? GetLocalizedString(listId, index) : GetListString(listId, index));
  };
  // The list's layout is fixed: strings 1 to 3 are the buttons, 4 the message format and 5 the
  // informative text.
  for (int16_t i = 0; i < 3; ++i) take(static_cast<int16_t>(i + 1), out->buttons[i], sizeof out->buttons[i]);
  char format[256];
  take(4, format, sizeof format);
  take(5, out->informative, sizeof out->informative);
  // The message is a format for one text: "%s" takes the parameter and "%%"
  // is a percent sign; any other conversion is shown as it stands, never
  // read from missing arguments.
  const char* value = parameter ? parameter : "";
  // The format has at most 255 bytes and the value goes in once, so a complete message stays below
  // this bound.
  const size_t bound = std::strlen(value) * 3 + 256;
  std::string message;
  bool filled = false;
  // "Delete %s (100%%)? %d" with "Song" becomes "Delete Song (100%)? %d". Only the first "%s"
  // takes the value; a second one is shown as written.
  for (const char* p = format; *p && message.size() < bound; ++p) {
    if (p[0] == '%' && p[1] == '%') {
      message += '%';
      ++p;
    } else if (p[0] == '%' && p[1] == 's' && !filled) {
      message += value;
      filled = true;
      ++p;
    } else {
      message += *p;
    }
  }
  if (message.size() >= bound) message.resize(bound - 1);
  out->message = message;
}

int16_t ShowLocalizedAlert(WindowRecord* parent, int16_t kind, int16_t listId, const char* parameter,
                           bool convert) {
  SetCursorById(21);
  LocalizedAlertTexts texts;
  GetLocalizedAlertTexts(listId, parameter, convert, &texts);
  // The encoding has to match how the strings were fetched: converted ones are passed as UTF-8,
  // the others as Mac Roman. The texts are passed as pointers into the local struct, which lives
  // until the alert has answered.
  return BuildAlertDialog(parent, kind, texts.message.c_str(), texts.informative, texts.buttons[0], texts.buttons[1],
                          texts.buttons[2], convert ? kEncodingUtf8 : kEncodingMacRoman);
}

bool ConfirmLocalized(WindowRecord* parent, bool convert, const char* text) {
  // Copied first, so that the alert does not depend on the caller's buffer staying unchanged while
  // strings are fetched.
  const std::string copy = text ? text : "";
  return ShowLocalizedAlert(parent, 1, 2004, copy.c_str(), convert) == 1;
}

// ---- Other helpers ----

ControlHandle CreateScrollBarItem(DialogRecord* dialog, int16_t item, int32_t value, int32_t minimum,
                                  int32_t maximum) {
  DialogItemEntry* entry = Entry(dialog, item);
  if (!entry) return nullptr;
  const Rect rect = entry->rect;
  ControlHandle bar = NewControlOfKind(GetDialogWindow(dialog), &rect, "", true, value, minimum, maximum,
                                       scrollBarProc, MakeTag("Scro"));
  if (!bar) return nullptr;
  // From here on the item number leads to the bar. If the bar could not be made, the item has been
  // left as it was.
  ReplaceDialogItem(dialog, item, bar);
  ShowControl(bar);
  return bar;
}

// One step of the decision: 1 for held long enough, 0 for given up, -1 for not yet known. With a
// start at tick 100 and an interval of 30, tick 129 answers -1 and tick 130 answers 1. Movement
// and release are tested before the time, so a drag of more than 4 pixels is never taken for a
// hold.
int16_t PressAndHoldStep(Point start, uint32_t startTick, Point now, uint32_t nowTick, bool buttonDown,
                         int16_t doubleClickTicks) {
  if (std::abs(now.h - start.h) > 4 || std::abs(now.v - start.v) > 4) return 0;
  if (!buttonDown) return 0;
  // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is 32
  // ticks. A negative interval counts as 0.
  if (nowTick - startTick >= static_cast<uint32_t>(std::max<int16_t>(doubleClickTicks, 0))) return 1;
  return -1;
}

// Meant to be called with the button down; if it is already up, the first step answers false. The
// call blocks until the mouse moves away, the button is released or the double-click interval has
// passed.
bool WaitForPressAndHold() {
  Point start{};
  GetMouse(&start);
  const uint32_t startTick = TickCount();
  const int16_t interval = GetDblTime();
  for (;;) {
    Point now{};
    GetMouse(&now);
    const int16_t step = PressAndHoldStep(start, startTick, now, TickCount(), StillDown(), interval);
    if (step >= 0) return step == 1;
  }
}
