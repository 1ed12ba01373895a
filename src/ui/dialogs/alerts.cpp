// Alerts. Sections: the resource alert (AlertWithIcon and the foundation's
// slot); the built alert (BuildAlertDialog); the item drawing procedures.
#include "ui/dialogs/alerts.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "foundation/host/error_report.h"
#include "foundation/host/logs.h"
#include "foundation/host/window_services.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/resource_file.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/shapes.h"
#include "graphics/fonts/encoded_string.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "pictures/gworld_image.h"
#include "pictures/icons.h"
#include "platform/platform_events.h"
#include "platform/platform_windows.h"
#include "themes/appearance.h"
#include "themes/theme_manager.h"
#include "ui/controls/control_manager.h"
#include "ui/controls/control_properties.h"
#include "ui/dialogs/dialog_items.h"
#include "ui/dialogs/dialog_resources.h"
#include "ui/dialogs/dialog_startup.h"
#include "ui/dialogs/system_icons.h"
#include "ui/events/event_queue.h"
#include "ui/events/cursors.h"
#include "ui/events/event_wait.h"
#include "ui/events/mouse.h"
#include "ui/menus/menu_manager.h"
#include "ui/windows/window_manager.h"

namespace {

// Runs modal alerts in two ways: one takes its bounds and items from 'ALRT' and 'DITL' resources,
// the other is laid out from strings passed in. The resource path copies the template, makes a
// hidden dialog, settles the default button, then loops in ModalDialog until an item is hit. The
// built path measures its texts in a temporary port, gets the geometry from LayOutBuiltAlert, adds
// buttons, icon and texts in that order, and runs its own event loop. The two drawing procedures
// at the end paint the built alert's icon and message, finding their control by window and item
// number. Both paths restore the caller's port.
constexpr FourCharTag kAlertTemplateTag = MakeTag("adm2");
constexpr int16_t kAlertProcID = 7;
constexpr int16_t kPushButtonFont = 105;
constexpr int16_t kAlertMessageFont = 107;
constexpr int32_t kUtf8Encoding = 0x8000100;

// The 12-byte stored template: bounds, item list id, converted stages.
struct StoredAlertTemplate {
  Rect bounds;
  int16_t itemListID;
  uint16_t stages;
};
// Eight bytes of Rect plus two 16-bit fields; padding or a wider field would stop the build here.
static_assert(sizeof(StoredAlertTemplate) == 12);

// Setting the shape does not undo an earlier HideCursor, so ShowCursor is called as well.
void SetArrowCursor() {
  SetCursor(&QDGlobals().arrow);
  ShowCursor();
}

// An icon control (not an item) of a standard icon: the colour icon when
// one can be built, else the one-bit 'ICON'.
void AddStandardIcon(DialogRecord* dialog, int16_t iconId) {
  WindowRecord* window = GetDialogWindow(dialog);
  // Rect order is top, left, bottom, right, so this is a 32 x 32 square at left 20, top 10.
  const Rect bounds{10, 20, 42, 52};
  if (ColorIconHandle color = GetColorIcon(iconId)) {
    // The property holds the handle itself, hence sizeof color and &color. If no control could be
    // made, nothing else refers to the icon and it is disposed here.
    if (ControlHandle c = NewControlOfKind(window, &bounds, "", true, 0, 0, 0, kControlColorIconProc, 0))
      SetControlData(c, 0, kControlColorIconTag, sizeof color, &color);
    else DisposeColorIcon(color);
    return;
  }
  Handle icon = GetIconResource(iconId);
  // Detaching makes the handle ours, so the DisposeHandle below does not pull a loaded resource
  // from under the resource file. The property gets the icon's bytes, not the handle.
  if (icon) DetachResource(icon);
  ControlHandle c = NewControlOfKind(window, &bounds, "", true, 0, 0, 0, kControlIconProc, 0);
  if (c && icon) SetControlData(c, 0, kControlIconTag, GetHandleSize(icon), *icon);
  if (icon) DisposeHandle(icon);
}

// ---- Measuring the built alert's texts ----

struct Utf16Text {
  std::vector<uint16_t> units;  // without terminator
};

Utf16Text ToUtf16(const EncodedString* s) {
  Utf16Text out;
  if (!s || !s->text) return out;
  // Writing i + 1 < length rather than i < length - 1 keeps a length of 0 from wrapping round in
  // unsigned arithmetic. A zero unit before the end also stops the copy.
  for (uint32_t i = 0; i + 1 < s->length && s->text[i]; ++i) out.units.push_back(s->text[i]);
  return out;
}

Point Measure(const Utf16Text& text, int16_t fontKind, bool wrap, int16_t width) {
  // The h field goes in as the wrapping width and comes back as the measured width; v comes back
  // as the height. Empty text skips the call and measures 0 by 0.
  Point size{0, width};
  if (text.units.empty()) return Point{0, 0};
  GetThemeTextDimensions(text.units.data(), static_cast<int32_t>(text.units.size()), fontKind, kThemeStateActive,
                         wrap, &size, nullptr);
  return size;
}

// Titles of 0 or 1 character make no button.
bool MakesButton(const EncodedString* title) { return title && GetEncodedStringLength(title) > 2; }

// Owns the strings for the length of MakeBuiltAlert, so each return path releases them. Absent
// titles stay null.
struct AlertTexts {
  EncodedString* message = nullptr;
  EncodedString* informative = nullptr;
  EncodedString* titles[3] = {nullptr, nullptr, nullptr};
  ~AlertTexts() {
    DisposeEncodedString(message);
    DisposeEncodedString(informative);
    for (EncodedString* t : titles) DisposeEncodedString(t);
  }
};

// The icon of the built alert: the system icon in a 64 x 64 image, with the
// application's icon over its corner when the theme asks for it.
GWorldPtr BuiltAlertIcon(int16_t iconKind, const ThemeSystemIcons& icons, uint16_t scale) {
  // Kinds outside 0 to 2 fall back to 1.
  const int16_t kind = iconKind >= 0 && iconKind <= 2 ? iconKind : 1;
  const Rect iconRect{0, 0, 61, 61};
  GWorldPtr icon = GetSystemIconImage(&iconRect, scale, kind);
  if (!icon) return nullptr;
  const Rect frame{0, 0, 64, 64};
  GWorldPtr image = NewAlphaGWorld(&frame);
  if (!image) {
    DisposeGWorld(icon);
    return nullptr;
  }
  // The image is cleared to fully transparent first, so the 3 pixels that the 61-pixel icon leaves
  // free at the right and bottom stay see-through after blending.
  FillGWorldRectRGBA(image, &frame, 0, 0, 0, 0, 2);
  BlendGWorldAt(icon, image, 0, 0, 0);
  DisposeGWorld(icon);
  if (icons.overlayAppIcon) {
    const Rect small{0, 0, 34, 34};
    // The small icon is 34 pixels wide and placed at 30, so it ends exactly at the 64-pixel edge.
    // When it cannot be had, the plain system icon is still returned. The caller owns the returned
    // image.
    if (GWorldPtr app = GetSystemIconImage(&small, scale, kSystemIconApp)) {
      BlendGWorldAt(app, image, 30, 30, 0);
      DisposeGWorld(app);
    }
  }
  return image;
}

// Answers null when the window is not a dialog, the item does not exist or it has no control; both
// drawing procedures rely on that to return early.
ControlHandle ItemControlOf(WindowRecord* window, int16_t item) {
  DialogRecord* dialog = AsDialog(window);
  DialogItemEntry* entry = dialog ? GetDialogItemEntry(dialog, item) : nullptr;
  return entry ? entry->control : nullptr;
}

// A missing port or a stored scale of 0 counts as 1.
uint16_t PixelScaleOf(const GraphicsPort* port) {
  return port && port->PortBits.pixelScale ? port->PortBits.pixelScale : 1;
}

// Takes left, top, right, bottom, while Rect stores top, left, bottom, right; the swap happens
// only here.
Rect MakeRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
              static_cast<int16_t>(right)};
}

}  // namespace

// ---- The resource alert ----

int16_t AlertWithIcon(int16_t alertId, ModalFilterProcPtr filterProc, int16_t iconId) {
  Handle resource = GetResource(MakeTag("ALRT"), alertId);
  if (!resource) return -1;
  AlertTemplate parsed;
  // The master pointer is tested before parsing, since a handle can be valid while its data is not
  // in memory.
  const bool ok = *resource && ParseAlertTemplate(*resource, static_cast<size_t>(GetHandleSize(resource)), &parsed);
  if (!ok) {
    ReleaseResource(resource);
    return -1;
  }
  auto* stored = reinterpret_cast<StoredAlertTemplate*>(NewPtrTagged(sizeof(StoredAlertTemplate), kAlertTemplateTag));
  if (!stored) {
    ReleaseResource(resource);
    return -1;
  }
  // The needed fields are copied out before ReleaseResource, and PlaceDialogRect moves the copy,
  // leaving the resource's data as it was.
  stored->bounds = parsed.bounds;
  stored->itemListID = parsed.itemListID;
  stored->stages = parsed.stages;
  if (parsed.hasPosition) PlaceDialogRect(3, &stored->bounds, parsed.position);
  ReleaseResource(resource);

  Handle items = GetResource(MakeTag("DITL"), stored->itemListID);
  if (!items) {
    ShowErrorAlert("%s", "ALRT: DITL inconnu");
    DisposePtrTagged(stored);
    return 0;
  }
  DetachResource(items);
  // Made hidden, so the default button and the icon are settled before ShowWindow below.
  DialogRecord* dialog =
      NEWDIALOG(nullptr, &stored->bounds, "", false, kAlertProcID, kFrontmost, false, 0, items);
  if (!dialog) {
    DisposePtrTagged(stored);
    return -1;
  }
  WindowRecord* window = GetDialogWindow(dialog);

  // The first stage's bold flag picks the default button.
  const int16_t defaultItem = (stored->stages & 1) ? 2 : 1;
  dialog->defaultItem = 0;
  // The default bit is cleared on every item first, so at most one button carries it. It is then
  // set only if the chosen item is a push button: with stages 1 and a static text as item 2,
  // defaultItem stays 0.
  for (int16_t item = 1; item <= CountDialogItems(dialog); ++item) {
    if (DialogItemEntry* e = GetDialogItemEntry(dialog, item); e && e->control && *e->control)
      (*e->control)->stateWord &= static_cast<uint16_t>(~kControlStateDefault);
  }
  if (DialogItemEntry* e = GetDialogItemEntry(dialog, defaultItem);
      e && e->control && IsPushButtonKind((*e->control)->kind)) {
    dialog->defaultItem = defaultItem;
    (*e->control)->stateWord |= kControlStateDefault;
  }
  UpdateDialogItemFlags(dialog);

  if (iconId >= 0 && iconId <= 8) AddStandardIcon(dialog, iconId);

  int16_t item = 0;
  {
    // This scope ends before DisposeDialog, so the caller's port is current again before the
    // dialog's own port goes away.
    ScopedPort saved;
    ShowWindow(window);
    SelectWindow(window);
    SetPortDialogPort(dialog);
    DrawControls(window);
    SetArrowCursor();
    // ModalDialog may come back with item 0, which is no answer, so it is called again.
    do {
      ModalDialog(filterProc, &item);
    } while (item == 0);
  }
  DisposeDialog(dialog);
  DisposePtrTagged(stored);
  return item;
}

int16_t StopAlert(int16_t alertId, ModalFilterProcPtr filterProc) { return AlertWithIcon(alertId, filterProc, 0); }
int16_t NoteAlert(int16_t alertId, ModalFilterProcPtr filterProc) { return AlertWithIcon(alertId, filterProc, 1); }
int16_t CautionAlert(int16_t alertId, ModalFilterProcPtr filterProc) {
  return AlertWithIcon(alertId, filterProc, 2);
}

// Icon -1 lies outside 0 to 8, so no standard icon is added.
int16_t LayerAlert(int16_t alertId, void* filterProc) {
  // Without a display a person sees (no video, or the dummy driver of the
  // headless runs), nobody could answer the alert.
  if (!PlatformHasVideo() || !PlatformGetGlobalPointer(nullptr, nullptr)) return -1;
  return AlertWithIcon(alertId, reinterpret_cast<ModalFilterProcPtr>(filterProc), -1);
}

// ---- The built alert ----

BuiltAlert MakeBuiltAlert(WindowRecord* parent, int16_t iconKind, const char* message, const char* informative,
                          const char* defaultTitle, const char* secondTitle, const char* thirdTitle,
                          int16_t encoding) {
  BuiltAlert built;
  const ThemeSystemIcons icons = GetThemeSystemIcons();
  // SetControlData stores the text's units in the control, so these strings may go when the
  // function returns.
  AlertTexts texts;
  texts.message = NewEncodedString(0, message ? message : "", encoding);
  texts.informative = NewEncodedString(0, informative ? informative : "", encoding);
  const char* titles[3] = {defaultTitle, secondTitle, thirdTitle};
  for (int i = 0; i < 3; ++i)
    if (titles[i]) texts.titles[i] = NewEncodedString(0, titles[i], encoding);

  // Measured in a port of our own; the caller's port is current again after.
  BuiltAlertMeasures m{};
  BuiltAlertLayout layout{};
  Rect bounds{};
  {
    ScopedPort saved;
    GraphicsPort measuring{};
    OpenPort(&measuring);

    // Without a parent the width stays 0 and the layout starts from 500. A parent 400 wide gives
    // 384 instead, unless the buttons need more.
    if (parent) {
      Rect parentBounds{};
      GetWindowPortBounds(parent, &parentBounds);
      m.parentPortWidth = static_cast<int16_t>(parentBounds.right - parentBounds.left);
    }
    // A width of -1 means no button, while 0 is a valid width: a null default title measures 0 and
    // still gets a button 32 wide.
    for (int i = 0; i < 3; ++i) {
      // The default button is always made: an alert without one could not end.
      if (i == 0 || MakesButton(texts.titles[i]))
        m.titleWidths[i] = Measure(ToUtf16(texts.titles[i]), kPushButtonFont, false, 0).h;
      else
        m.titleWidths[i] = -1;
    }
    // With no parent and short titles the box is 400 wide. The dialog then comes out at least 600
    // wide and its message rectangle 488, so text wrapped for 400 has room to spare.
    const int16_t box = BuiltAlertTextBoxWidth(m);
    const Utf16Text messageText = ToUtf16(texts.message);
    const Point messageSize = Measure(messageText, kAlertMessageFont, true, box);
    m.messageWidth = messageSize.h;
    m.messageHeight = messageSize.v;
    const Utf16Text informativeText = ToUtf16(texts.informative);
    // An informative text of one character is dropped like a one-character title; its height stays
    // 0, the layout leaves its rectangle empty and no control is made below.
    if (informativeText.units.size() > 1) {
      const Point size = Measure(informativeText, kAlertMessageFont, true, box);
      m.informativeWidth = size.h;
      m.informativeHeight = size.v;
    }
    UseThemeFont(kAlertMessageFont, 0);
    FontInfoF info{};
    GetFontInfo(&info);
    // Adding 0.5 before the cast rounds to the nearest whole pixel: 11.6 and -3.1 give 14.7, then
    // 15.2, then 15.
    m.lineHeight = static_cast<int16_t>(std::fabs(info.ascent) + std::fabs(info.descent) + 0.5f);
    layout = LayOutBuiltAlert(m);

    bounds = MakeRect(0, 0, layout.width, layout.height);
    SetNextDialogPlacement(parent, 2, parent ? 0 : 2);
    PlaceDialogRect(3, &bounds, 0);
    ClosePort(&measuring);
  }

  DialogRecord* dialog = NEWDIALOG(nullptr, &bounds, "", false, kAlertProcID, kFrontmost, false, 0, nullptr);
  if (!dialog) return built;
  WindowRecord* window = GetDialogWindow(dialog);
  built.dialog = dialog;
  built.buttonCount = layout.buttonCount;

  // Buttons right to left: the default (item 1), the second (item 2, the
  // cancel button), then the third.
  const int titleOfButton[3] = {0, m.titleWidths[1] >= 0 ? 1 : 2, 2};
  // Buttons go in before anything else, so they take the first item numbers, the ones the event
  // loop accepts as answers. Without a second title, the third title moves up: buttonCount is 2,
  // button index 1 takes titles[2], and choosing it answers 2.
  for (int16_t b = 0; b < layout.buttonCount; ++b) {
    ControlHandle button =
        NewControlOfKind(window, &layout.buttons[b], "", true, 0, 0, 0, kControlPushButtonProc, 0);
    if (!button) continue;
    if (EncodedString* title = texts.titles[titleOfButton[b]]) SetControlTitleWithString(button, title);
    InsertDialogItem(dialog, CountDialogItems(dialog), kDialogItemControl, button, &layout.buttons[b]);
  }
  SetDialogDefaultItem(dialog, 1);
  // Escape answers only a cancel button that exists.
  dialog->cancelItem = layout.cancelItem;

  GWorldPtr iconImage = built.icon = BuiltAlertIcon(iconKind, icons, PixelScaleOf(GetDialogPort(dialog)));
  if (iconImage) {
    // The control only borrows the image through its refCon; built.icon keeps ownership.
    if (ControlHandle icon = NewControlOfKind(window, &layout.icon, "", true, 0, 0, 0, kControlUserItemKind,
                                              reinterpret_cast<intptr_t>(iconImage))) {
      (*icon)->alternateHandle = DrawAlertIconItem;
      (*icon)->alternateFlag = 1;
      InsertDialogItem(dialog, CountDialogItems(dialog), kDialogItemIcon | kDialogItemColorIcon, icon, &layout.icon);
    }
  }
  if (ControlHandle text =
          NewControlOfKind(window, &layout.message, "", true, 0, 0, 0, kControlUserItemKind, 0)) {
    // The 'cfst' tag wants the address of the string pointer, not the string.
    SetControlData(text, 0, kControlUnicodeTextTag, sizeof texts.message, &texts.message);
    InsertDialogItem(dialog, CountDialogItems(dialog), kDialogItemUser, text, &layout.message);
    // The count is read after the insertion, so it names the message item just added.
    SetDialogItem(dialog, CountDialogItems(dialog), kDialogItemUser, reinterpret_cast<Handle>(DrawParamTextItem),
                  &layout.message);
  }
  if (layout.informative.bottom > layout.informative.top) {
    if (ControlHandle text =
            NewControlOfKind(window, &layout.informative, "", true, 0, 0, 0, kControlStaticTextProc, 0)) {
      SetControlData(text, 0, kControlUnicodeTextTag, sizeof texts.informative, &texts.informative);
      InsertDialogItem(dialog, CountDialogItems(dialog), kDialogItemStaticText, text, &layout.informative);
    }
  }
  if (!parent) {
    window->showKind = window->hideKind = 7;
    window->transparency = 0;
  }
  return built;
}

void DisposeBuiltAlert(BuiltAlert* built) {
  if (!built) return;
  // The dialog goes first, because its icon control still points at the image.
  DisposeDialog(built->dialog);
  if (built->icon) DisposeGWorld(built->icon);
  *built = BuiltAlert{};
}

int16_t BuildAlertDialog(WindowRecord* parent, int16_t iconKind, const char* message, const char* informative,
                         const char* defaultTitle, const char* secondTitle, const char* thirdTitle,
                         int16_t encoding) {
  ScopedPort saved;
  BuiltAlert built =
      MakeBuiltAlert(parent, iconKind, message, informative, defaultTitle, secondTitle, thirdTitle, encoding);
  if (!built.dialog) return 0;
  DialogRecord* dialog = built.dialog;
  WindowRecord* window = GetDialogWindow(dialog);

  DrawDialog(dialog);
  SelectWindow(window);
  ShowWindow(window);
  HiliteMenu(0);
  SaveMenuBarState(&dialog->savedMenus);
  DrawMenuBar();
  // Mask 0x3E covers mouse and key events, so a click or key press made before the alert appeared
  // cannot answer it.
  FlushEvents(0x3E, 0);

  int16_t item = -1;
  // Only a button number ends the loop. With two buttons and an icon, the icon is item 3 and the
  // message item 4, so hits on them are ignored.
  while (item < 1 || item > built.buttonCount) {
    item = -1;
    EventRecord event{};
    if (!WaitNextEvent(static_cast<uint16_t>(~0x0400u), &event, 4, nullptr)) continue;
    if (event.what == keyDown) {
      // The key code sits in bits 8 to 15 of the message and the character in the low byte: Return
      // arrives as 0x240D, giving code 0x24 and character 13. Code 0x4C and character 3 are the
      // keypad's Enter.
      const uint8_t code = static_cast<uint8_t>((event.message >> 8) & 0xFF);
      const uint8_t c = static_cast<uint8_t>(event.message & 0xFF);
      if (code == 0x24 || code == 0x4C || c == 3) {
        item = 1;
        continue;
      }
      if (c == 27) {
        // With no cancel button the key is swallowed: item stays -1 and DialogSelect never sees
        // it.
        item = dialog->cancelItem != 0 ? dialog->cancelItem : -1;
        continue;
      }
    }
    if (IsDialogEvent(&event)) {
      DialogRecord* hit = nullptr;
      int16_t selected = -1;
      // DialogSelect can report another dialog, so its item counts only when the hit is ours.
      if (DialogSelect(&event, &hit, &selected) && hit == dialog) item = selected;
    }
  }

  DisposeBuiltAlert(&built);
  return item;
}

// ---- Item drawing procedures ----

void DrawParamTextItem(WindowRecord* window, int16_t item) {
  ControlHandle control = ItemControlOf(window, item);
  if (!control || !*control || !IsControlVisible(control)) return;
  EncodedString* stored = nullptr;
  int32_t size = 0;
  // Each call hands over a new string, which is disposed once its bytes are taken.
  if (GetControlData(control, 0, kControlUnicodeTextTag, sizeof stored, &stored, &size) != 0 || !stored) return;
  const uint32_t units = GetEncodedStringLength(stored);
  // One UTF-16 unit needs at most 3 bytes in UTF-8, and a surrogate pair takes 4 for its two
  // units. Ten units get 34 bytes, which leaves room for the terminator.
  std::vector<char> utf8(static_cast<size_t>(units) * 3 + 4, '\0');
  GetEncodedStringBytes(stored, utf8.data(), static_cast<int32_t>(utf8.size()), kUtf8Encoding);
  DisposeEncodedString(stored);
  const std::string substituted = SubstituteParamStrings(utf8.data());
  EncodedString* shown = NewEncodedString(0, substituted.c_str(), kUtf8Encoding);
  if (!shown) return;
  const Utf16Text text = ToUtf16(shown);
  DisposeEncodedString(shown);

  ScopedPort saved(GetWindowPort(window));
  ThemeDrawingState state = nullptr;
  GetThemeDrawingState(&state);
  const Rect bounds = (*control)->bounds;
  // The background must be set before EraseRect, which fills with it.
  ApplyWindowThemeBackground(window);
  EraseRect(&bounds);
  RGBColor color = (*control)->textColor;
  // The complement turns black, 0 in each channel, into white, 65535. Only the local copy changes,
  // so the control keeps its own colour.
  if (IsThemeDark()) color = RGBColor{static_cast<uint16_t>(~color.red), static_cast<uint16_t>(~color.green),
                                      static_cast<uint16_t>(~color.blue)};
  RGBForeColor(&color);
  const uint32_t drawState = (*control)->highlight == kControlDisabledHilite ? kThemeStateInactive : kThemeStateActive;
  // Empty text skips the drawing, but the area has already been erased.
  if (!text.units.empty())
    DrawThemeTextBox(text.units.data(), static_cast<int32_t>(text.units.size()), kAlertMessageFont, drawState, true,
                     &bounds, (*control)->justification, nullptr);
  // Puts back the background and colour changed above; passing true also disposes the saved state.
  if (state) SetThemeDrawingState(state, true);
}

void DrawAlertIconItem(WindowRecord* window, int16_t item) {
  ControlHandle control = ItemControlOf(window, item);
  if (!control || !*control) return;
  GWorldPtr image = reinterpret_cast<GWorldPtr>((*control)->refCon);
  if (!image) return;
  ScopedPort saved(GetWindowPort(window));
  // The built alert's image and its icon rectangle are both 64 x 64 in their own coordinates, so
  // its icon keeps its size.
  Rect from{};
  GetPortBounds(image, &from);
  const Rect to = (*control)->bounds;
  CopyGWorldScaled(image, &from, &to, true);
}
