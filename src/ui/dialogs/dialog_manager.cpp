// The dialog manager. Sections: start-up and substitution strings; creation
// and disposal; drawing; default, cancel and focus items and the shared edit
// record; event routing (DialogSelect); the standard filter and ModalDialog.
#include "ui/dialogs/dialog_manager.h"

#include <cstring>

#include "foundation/host/error_report.h"
#include "foundation/host/logs.h"
#include "foundation/host/window_services.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/language.h"
#include "foundation/resources/resource_file.h"
#include "foundation/text/text_encoding.h"
#include "graphics/drawing/shapes.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_port.h"
#include "graphics/regions/clip_cache.h"
#include "graphics/regions/region.h"
#include "graphics/regions/window_update.h"
#include "platform/platform_signals.h"
#include "themes/appearance.h"
#include "ui/controls/control_manager.h"
#include "ui/controls/control_properties.h"
#include "ui/dialogs/dialog_items.h"
#include "ui/dialogs/dialog_resources.h"
#include "ui/dialogs/dialog_startup.h"
#include "ui/events/event_queue.h"
#include "ui/events/event_wait.h"
#include "ui/menus/menu_manager.h"
#include "ui/menus/menu_tracking.h"
#include "ui/scrap/scrap.h"
#include "ui/text_editing/te_editing.h"
#include "ui/text_editing/te_record.h"
#include "ui/windows/window_manager.h"
#include "ui/windows/window_resources.h"

namespace {

constexpr FourCharTag kDialogRecordTag = MakeTag("aas1");
constexpr FourCharTag kEditTextHandleTag = MakeTag("Adm1");
constexpr int16_t kDialogSystemFont = 5;  // the theme's system font

// InitDialogs resets this, so install a sound after it. Null is allowed and means no sound.
DialogSoundProc gClickOutsideSound = nullptr;

// Key codes and characters.
constexpr uint8_t kReturnKeyCode = 0x24;
constexpr uint8_t kEnterKeyCode = 0x4C;
constexpr uint8_t kEscapeKeyCode = 0x35;
constexpr uint8_t kEscapeChar = 27;
constexpr uint8_t kTabChar = 9;

// The event mask of ModalDialog: every kind but 10.
constexpr uint16_t kModalEventMask = static_cast<uint16_t>(~0x0400u);

// Keeps the theme's drawing state for a scope, around code that changes colours or calls a
// tracking procedure. Copying is forbidden because each copy would restore and release the same
// state again.
class SavedThemeState {
 public:
  SavedThemeState() { GetThemeDrawingState(&state_); }
  ~SavedThemeState() {
    if (state_) SetThemeDrawingState(state_, true);
  }
  SavedThemeState(const SavedThemeState&) = delete;
  SavedThemeState& operator=(const SavedThemeState&) = delete;

 private:
  ThemeDrawingState state_ = nullptr;
};

// The low byte of message is the character and the next byte the key code: 0x240D is key 0x24 with
// character 13.
uint8_t KeyCode(const EventRecord* event) { return static_cast<uint8_t>((event->message >> 8) & 0xFF); }
uint8_t KeyChar(const EventRecord* event) { return static_cast<uint8_t>(event->message & 0xFF); }
uint8_t UpperLetter(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

// Item 0 and numbers past the end give null, so callers can pass focusItem or defaultItem without
// checking it first.
ControlHandle ItemControl(DialogRecord* dialog, int16_t item) {
  if (!dialog || item < 1) return nullptr;
  DialogItemEntry* entry = GetDialogItemEntry(dialog, item);
  return entry ? entry->control : nullptr;
}

bool IsEditKind(int32_t kind) { return kind == kControlEditTextProc || kind == kControlEditUnicodeTextProc; }
bool IsEditControl(ControlHandle control) { return control && *control && IsEditKind((*control)->kind); }

// The test for editing used throughout: the dialog has one edit record, and it is in use exactly
// while its hText points to an item's text.
bool EditItemActive(DialogRecord* dialog) {
  return dialog && dialog->editRecord && *dialog->editRecord && (*dialog->editRecord)->hText;
}

// Drops the text without freeing it, since the handle belongs to the item's control. The length
// and the selection go to 0 with it, so no offset into the old text remains.
void DetachEditText(TEHandle te) {
  TERecord* r = *te;
  r->hText = nullptr;
  r->teLength = 0;
  r->selStart = r->selEnd = 0;
  r->selAnchor = r->selActive = 0;
}

void ClearEditRects(TEHandle te) {
  SetTEDestRect(*te, 0, 0, 0, 0);
  (*te)->viewRect = Rect{0, 0, 0, 0};
}

void RedrawControl(ControlHandle control) {
  if (control && *control && (*control)->definitionProc)
    (*control)->definitionProc(static_cast<int16_t>((*control)->variant), control, drawCntl, 0);
}

// The item that Tab moves to: visible, with a definition, not moved out of
// sight, and an edit-text control (kind 272 only when onlyPlainEdit).
bool AcceptsFocus(ControlHandle control, bool onlyPlainEdit) {
  if (!control || !*control) return false;
  const ControlRecord& c = **control;
  // 8192 is half the hidden offset, the same limit that IsDialogItemRectHidden uses.
  if (!IsControlVisible(control) || !c.definitionProc || c.bounds.left >= 8192) return false;
  return onlyPlainEdit ? c.kind == kControlEditTextProc : IsEditKind(c.kind);
}

// Scans from the item after (or before) the focus item around the list and
// back to the focus item itself, which stays focused when it is the only
// candidate. 0 when none qualifies.
int16_t ScanForFocus(DialogRecord* dialog, int step, bool onlyPlainEdit) {
  const int16_t count = CountDialogItems(dialog);
  if (count <= 0) return 0;
  int32_t item = dialog->focusItem;
  // A focus number that no longer exists is taken as 0, so a forward scan starts at item 1 and a
  // backward one at the last item.
  if (item < 0 || item > count) item = 0;
  // With 4 items and the focus on 4, a forward scan tries 1, 2, 3 and then 4 again. Exactly count
  // tries, so it ends even when nothing qualifies.
  for (int32_t tried = 0; tried < count; ++tried) {
    item += step;
    if (item > count) item = 1;
    if (item < 1) item = count;
    if (AcceptsFocus(ItemControl(dialog, static_cast<int16_t>(item)), onlyPlainEdit))
      return static_cast<int16_t>(item);
  }
  return 0;
}

void FocusByScan(DialogRecord* dialog, int step) {
  if (!dialog) return;
  const int16_t found = ScanForFocus(dialog, step, false);
  // Stored before the flags are updated, because UpdateDialogItemFlags reads it. When nothing was
  // found, 0 goes through the same steps and ends the editing.
  dialog->focusItem = found;
  ActivateDialogEditItem(dialog, found);
  UpdateDialogItemFlags(dialog);
}

// The caller has checked EditItemActive. The end of 32767 lies past any ordinary field text and
// TESetSelect stops at the last character.
void SelectAllAndRedraw(DialogRecord* dialog) {
  TEHandle te = dialog->editRecord;
  TESetSelect(0, 32767, te);
  TEActivate(te);
  if (ControlHandle c = ItemControl(dialog, dialog->focusItem)) Draw1Control(c);
}

// The edit commands of the Command keys and of the Edit menu.
enum class EditCommand { kNone, kSelectAll, kCopy, kPaste, kCut };

EditCommand CommandOfLetter(uint8_t c) {
  switch (UpperLetter(c)) {
    case 'A': return EditCommand::kSelectAll;
    case 'C': return EditCommand::kCopy;
    case 'V': return EditCommand::kPaste;
    case 'X': return EditCommand::kCut;
    default: return EditCommand::kNone;
  }
}

// Acts on the active edit item only.
void RunEditCommand(DialogRecord* dialog, EditCommand command) {
  if (!EditItemActive(dialog)) return;
  ScopedPort port(GetDialogPort(dialog));
  TEHandle te = dialog->editRecord;
  switch (command) {
    case EditCommand::kSelectAll: TESetSelect(0, 32767, te); break;
    // The scrap is emptied first, so that what was there before does not remain beside the new
    // text. Cut does the same.
    case EditCommand::kCopy: ZeroScrap(); TECopy(te); break;
    case EditCommand::kPaste: TEPaste(te); break;
    case EditCommand::kCut: ZeroScrap(); TECut(te); break;
    case EditCommand::kNone: break;
  }
}

// These numbers must agree with the items 3 to 5 that ModalDialog enables in the Edit menu.
EditCommand CommandOfEditMenuItem(int16_t item) {
  switch (item) {
    case 3: return EditCommand::kCut;
    case 4: return EditCommand::kCopy;
    case 5: return EditCommand::kPaste;
    default: return EditCommand::kNone;
  }
}

// ---- The item list's questions ----

bool HostIsEditItemActive(DialogRecord* dialog) { return EditItemActive(dialog); }

void HostDeactivateEditItem(DialogRecord* dialog) {
  if (!dialog || !dialog->editRecord) return;
  // Deactivated while the text is still attached, as taking the highlight off needs it; then the
  // text is let go.
  if ((*dialog->editRecord)->hText) TEDeactivate(dialog->editRecord);
  DetachEditText(dialog->editRecord);
}

void HostEditItemTextChanged(DialogRecord* dialog, ControlHandle control) {
  if (!EditItemActive(dialog) || !control) return;
  TEHandle te = dialog->editRecord;
  // Text set on an item that is not being edited needs no work here: the record picks it up when
  // that item is activated.
  if ((*te)->hText != GetEditItemTextHandle(control)) return;
  // The old selection is kept as numbers and then set to 0 in the record, so that the
  // recalculation does not work with offsets past the end of a shorter text.
  const int32_t start = (*te)->selStart, end = (*te)->selEnd;
  const bool wasActive = (*te)->active != 0;
  (*te)->teLength = GetHandleSize((*te)->hText);
  (*te)->selStart = (*te)->selEnd = 0;
  if (wasActive) TEDeactivate(te);
  TECalText(te);
  if (wasActive) TEActivate(te);
  const int32_t length = (*te)->teLength;
  // Both ends are cut to the new length: a selection of 5 to 12 in a text that now has 8 bytes
  // becomes 5 to 8.
  TESetSelect(start < length ? start : length, end < length ? end : length, te);
}

// The item list calls these slots when items come, go, hide or show, so dialog_items.cpp does not
// need to name the dialog manager's functions.
DialogItemHostProcs DialogManagerItemHost() {
  DialogItemHostProcs procs;
  procs.FocusNextEditItem = FocusNextEditItem;
  procs.FocusNextDialogItem = FocusNextDialogItem;
  procs.IsEditItemActive = HostIsEditItemActive;
  procs.DeactivateEditItem = HostDeactivateEditItem;
  procs.GetEditItemTextHandle = GetEditItemTextHandle;
  procs.EditItemTextChanged = HostEditItemTextChanged;
  procs.UpdateDialogItemFlags = UpdateDialogItemFlags;
  return procs;
}

}  // namespace

// ---- Start-up and substitution strings ----

// The layer's own default is silent: the player installs the system beep
// (SysBeep (10)), which lives above this layer.
void DialogClickOutsideSound() {}

void SetDialogClickOutsideSound(DialogSoundProc sound) { gClickOutsideSound = sound; }

void InitDialogs() {
  ParamText(nullptr, nullptr, nullptr, nullptr);
  gClickOutsideSound = DialogClickOutsideSound;
  // A host table that is already installed is kept, while the edit table below is replaced, so a
  // second call of InitDialogs is allowed.
  if (!DialogItemHostTable().IsInstalled()) DialogItemHostTable().Install(DialogManagerItemHost());
  if (DialogEditTable().IsInstalled()) DialogEditTable().Uninstall();
  DialogEditTable().Install({.Cut = DialogCut, .Copy = DialogCopy, .Paste = DialogPaste, .Clear = DialogDelete,
                             .SelectAll = DialogSelectAll});
}

// ---- Creation and disposal ----

DialogRecord* NEWDIALOG(void* storage, const Rect* bounds, const char* title, bool visible, int16_t procID,
                        WindowRecord* behind, bool goAway, uint64_t refCon, Handle itemList) {
  const bool ownStorage = storage == nullptr;
  if (ownStorage) storage = NewPtrClearTagged(static_cast<int32_t>(sizeof(DialogRecord)), kDialogRecordTag);
  if (!storage) return nullptr;
  // The caller's storage may hold old data, and the fields not set below rely on starting at zero.
  std::memset(storage, 0, sizeof(DialogRecord));
  DialogRecord* dialog = static_cast<DialogRecord*>(storage);
  // The window starts invisible whatever the caller asked; it is shown further down, once its
  // items exist.
  WindowRecord* window =
      NewLayerWindow(&dialog->window, bounds, title, false, procID, behind, goAway, refCon, dialogKind);
  if (!window) {
    // On this path the item list is disposed here, as it is after a successful append, so the
    // caller must not free it again. Storage the caller supplied is left alone.
    ShowErrorAlert("%s", "NEWDIALOG : fenetre non cree");
    if (ownStorage) DisposePtrTagged(storage);
    if (itemList) DisposeHandle(itemList);
    return nullptr;
  }
  dialog->ownsRecord = ownStorage ? 1 : 0;
  dialog->focusItem = 0;
  {
    // The font must be set in the dialog's own port before TENew, because a new edit record takes
    // its font from the current port.
    ScopedPort port(GetDialogPort(dialog));
    char name[256] = "";
    int16_t size = 0;
    uint8_t style = 0;
    GetThemeFont(kDialogSystemFont, 0, name, sizeof name, &size, &style);
    int16_t family = 0;
    GetFNum(name, &family);
    TextFont(family);
    TextSize(size);
    TextFace(style);
    dialog->dialogFont = family;
    dialog->dialogFontSize = size;
    dialog->dialogFontStyle = style;

    const Rect empty{0, 0, 0, 0};
    // Made before the items are appended: the first edit item inserted may ask for the focus at
    // once, and activating it needs this record.
    dialog->editRecord = TENew(&empty, &empty);
    if (dialog->editRecord) {
      // The record edits the items' own text handles.
      DisposeHandle((*dialog->editRecord)->hText);
      // The handle was just disposed, so the record must stop pointing to it; from here a null
      // hText means that nothing is being edited.
      DetachEditText(dialog->editRecord);
    }
  }
  if (itemList) {
    const int8_t state = HGetState(itemList);
    // Locked so that its block cannot move while the list is read, then put back to its former
    // state and disposed, as the items are now in the dialog's own list.
    HLock(itemList);
    AppendDialogItemList(dialog, itemList, 2);
    HSetState(itemList, state);
    DisposeHandle(itemList);
  }
  if (visible) {
    {
      ScopedPort port(GetDialogPort(dialog));
      // The controls are drawn before the window is shown, so it does not first appear empty.
      DrawControls(window);
    }
    ShowWindow(window);
  }
  dialog->defaultItem = 0;
  // Item 1 becomes the default when it is a push button; otherwise the dialog starts with no
  // default item.
  if (ControlHandle first = ItemControl(dialog, 1); first && IsPushButtonKind((*first)->kind)) {
    dialog->defaultItem = 1;
    (*first)->stateWord |= kControlStateDefault;
    UpdateDialogItemFlags(dialog);
    if (visible) Draw1Control(first);
  }
  // Set whether or not there is a second item. SetDialogCancelItem changes it, and 0 makes
  // DialogSelect stop treating Escape as a cancel.
  dialog->cancelItem = 2;
  // DisposeDialog restores this state even for a dialog that was not run by ModalDialog, so it
  // must start out empty.
  dialog->savedMenus = MenuBarState{};
  return dialog;
}

DialogRecord* NewDialog(void* storage, const Rect* bounds, const char* title, bool visible, int16_t procID,
                        WindowRecord* behind, bool goAway, uint64_t refCon, Handle itemList) {
  return NEWDIALOG(storage, bounds, title, visible, procID, behind, goAway, refCon, itemList);
}

DialogRecord* NewColorDialog(void* storage, const Rect* bounds, const char* title, bool visible, int16_t procID,
                             WindowRecord* behind, bool goAway, uint64_t refCon, Handle itemList) {
  return NEWDIALOG(storage, bounds, title, visible, procID, behind, goAway, refCon, itemList);
}

DialogRecord* GetNewDialog(int16_t dialogID, void* storage, WindowRecord* behind) {
  Handle resource = GetResource(MakeTag("DLOG"), dialogID);
  if (!resource) return nullptr;
  DialogTemplate t;
  // A resource whose handle is empty is refused like a damaged one. The template is still used
  // after the release, title included, so it has to hold its own copies.
  const bool ok = *resource && ParseDialogTemplate(*resource, static_cast<size_t>(GetHandleSize(resource)), &t);
  ReleaseResource(resource);
  if (!ok) return nullptr;
  if (t.hasPosition) PlaceDialogRect(1, &t.bounds, t.position);

  Handle items = GetResource(MakeTag("DITL"), t.itemListID);
  if (!items) {
    ShowErrorAlert("%s", "ALRT: DITL inconnu");
    return nullptr;
  }
  // NEWDIALOG disposes the list it is given, so the handle must no longer belong to the resource
  // file.
  DetachResource(items);
  // Titles are stored in the interface encoding; windows take UTF-8.
  int32_t length = 0;
  char* converted = static_cast<char*>(
      ConvertTextEncoding(t.title.data(), 0, static_cast<int32_t>(t.title.size()),
                          IsJapaneseInterface() ? kEncodingShiftJis : kEncodingMacRoman, kEncodingUtf8, &length));
  // If the conversion fails, the stored title is used as it is.
  const std::string title = converted ? std::string(converted, static_cast<size_t>(length)) : t.title;
  ReleaseScratchBuffer(converted);

  // The reference number passes through uint32_t so that it is not sign-extended: -1 arrives as
  // 0xFFFFFFFF with the upper 32 bits clear.
  DialogRecord* dialog =
      NEWDIALOG(storage, &t.bounds, title.c_str(), t.visible, t.procID, behind, t.goAway,
                static_cast<uint64_t>(static_cast<uint32_t>(t.refCon)), items);
  if (!dialog) return nullptr;
  WindowRecord* window = GetDialogWindow(dialog);

  // The colour table goes by the item list's id, not the dialog's.
  if (Handle table = GetResource(MakeTag("dctb"), t.itemListID)) {
    RGBColor color{};
    if (*table && ParseDialogColorTable(*table, static_cast<size_t>(GetHandleSize(table)), &color)) {
      WinCTab colors{};
      // A colour table's ctSize is the number of entries less one, so 0 announces the single
      // content colour.
      colors.ctSize = 0;
      colors.ctTable[0] = ColorSpec{wContentColor, color};
      SetWinColor(window, &colors);
    }
    ReleaseResource(table);
  }
  SetWindowIconIds(window, dialogID);
  SetWindowFrameOptions(window, dialogID);
  // The window may already be on screen, so its frame is drawn again with the icons and options
  // just set, and then its controls.
  if (window->windowDefProc) window->windowDefProc(window->procID, window, wDraw, 0);
  if (window->visible) {
    ScopedPort port(GetDialogPort(dialog));
    DrawControls(window);
  }
  return dialog;
}

void DisposeDialog(DialogRecord* dialog) {
  if (!dialog) return;
  WindowRecord* window = GetDialogWindow(dialog);
  if (dialog->editRecord) {
    // The text belongs to an item's control, not to the record.
    if (*dialog->editRecord) DetachEditText(dialog->editRecord);
    // TEDispose frees the text it finds in the record. Without the detach above, the control would
    // be left with a dead handle and would free it a second time.
    TEDispose(dialog->editRecord);
    dialog->editRecord = nullptr;
  }
  // The controls go while the item list still exists, since ForgetControl in dialog_items.cpp
  // walks that list to clear their entries.
  KillControls(window);
  if (dialog->itemList) {
    DisposeHandle(dialog->itemList);
    dialog->itemList = nullptr;
  }
  RestoreMenuBarState(&dialog->savedMenus);
  // Read before CloseWindow, because the window is part of this record. Storage supplied by the
  // caller of NEWDIALOG is not freed.
  const bool owns = dialog->ownsRecord != 0;
  CloseWindow(window);
  if (owns) DisposePtrTagged(dialog);
}

// ---- Drawing ----

void DrawDialog(DialogRecord* dialog) {
  if (!dialog) return;
  ScopedPort port(GetDialogPort(dialog));
  DrawControls(GetDialogWindow(dialog));
}

void UpdateDialog(DialogRecord* dialog, RegionHandle region) {
  if (!dialog) return;
  ScopedPort port(GetDialogPort(dialog));
  WindowRecord* window = GetDialogWindow(dialog);
  UpdateControls(window, region);
  // The text being edited is drawn again by the edit record on top of its control. The theme state
  // is saved around it because SetEditTextColors changes the drawing colours.
  if (FrontNonFloatingWindow() == window && EditItemActive(dialog)) {
    SavedThemeState theme;
    if (ControlHandle c = ItemControl(dialog, dialog->focusItem)) SetEditTextColors(c);
    Rect bounds{};
    GetWindowPortBounds(window, &bounds);
    TEUpdate(&bounds, dialog->editRecord);
  }
}

// The region is also left in the update region: the next update draws it
// again, as it would any other invalidated area.
void RedrawDialogRegion(DialogRecord* dialog, RegionHandle region) {
  if (!dialog || !region) return;
  // With no argument this keeps the caller's port; SetPortDialogPort then switches, and the end of
  // the scope switches back.
  ScopedPort keep;
  SetPortDialogPort(dialog);
  InvalPortRgn(region);
  GraphicsPort* port = GetQDThePort();
  RegionHandle saved = NewRgn();
  if (!saved) return;
  GetClip(saved);
  // The clip is narrowed to the part of the region that was already visible. ClipRgn is changed
  // directly here, not through SetClip, so the cached clip has to be declared stale.
  SectRgn(port->ClipRgn, region, port->ClipRgn);
  InvalidateClipCache();
  UpdateDialog(dialog, region);
  SetClip(saved);
  DisposeRgn(saved);
}

void RedrawDialogRect(DialogRecord* dialog, const Rect* rect) {
  if (!dialog || !rect) return;
  RegionHandle region = NewRgn();
  if (!region) return;
  RectRgn(region, rect);
  RedrawDialogRegion(dialog, region);
  DisposeRgn(region);
}

// ---- Default, cancel and focus items ----

int16_t SetDialogDefaultItem(DialogRecord* dialog, int16_t item) {
  if (!dialog) return 0;
  ControlHandle control = ItemControl(dialog, item);
  // Only a push button can be the default; for any other item, or none, the dialog is left without
  // one. The answer is 0 in both cases.
  if (control && IsPushButtonKind((*control)->kind)) {
    dialog->defaultItem = item;
    (*control)->stateWord |= kControlStateDefault;
    UpdateDialogItemFlags(dialog);
    // The default bit is set before UpdateDialogItemFlags runs, so that function may see no change
    // on this control and skip it; hence the drawing here.
    Draw1Control(control);
  } else {
    dialog->defaultItem = 0;
    UpdateDialogItemFlags(dialog);
  }
  return 0;
}

int16_t SetDialogCancelItem(DialogRecord* dialog, int16_t item) {
  // Taken unchecked and without drawing: the number matters only when Escape is pressed or a modal
  // run is asked to end.
  if (dialog) dialog->cancelItem = item;
  return 0;
}

// Brings the focus and default bits of the controls into line with focusItem and defaultItem. Call
// it after changing either number; only controls whose bits change are drawn again.
void UpdateDialogItemFlags(DialogRecord* dialog) {
  if (!dialog) return;
  WindowRecord* window = GetDialogWindow(dialog);
  ControlHandle focus = ItemControl(dialog, dialog->focusItem);
  ControlHandle def = ItemControl(dialog, dialog->defaultItem);
  for (ControlHandle c = GetFirstControl(window); c && *c; c = (*c)->nextControl) {
    const uint16_t before = (*c)->stateWord;
    if (c != focus) {
      (*c)->stateWord &= static_cast<uint16_t>(~kControlStateFocus);
    } else if (!((*c)->stateWord & kControlStateFocus)) {
      (*c)->stateWord |= kControlStateFocus;
      // A push button that gains the focus also becomes the default. If the focus moves to button
      // 3 while button 1 is the default, defaultItem becomes 3.
      if (IsPushButtonKind((*c)->kind) && c != def) {
        if (def) {
          (*def)->stateWord &= static_cast<uint16_t>(~kControlStateDefault);
          // The old default may stand earlier in the chain, where the loop has already passed it,
          // so it is cleared and drawn here.
          RedrawControl(def);
        }
        (*c)->stateWord |= kControlStateDefault;
        dialog->defaultItem = dialog->focusItem;
        def = c;
      }
    }
    if (c == def) (*c)->stateWord |= kControlStateDefault;
    else (*c)->stateWord &= static_cast<uint16_t>(~kControlStateDefault);
    if ((*c)->stateWord != before) RedrawControl(c);
  }
}

Handle GetEditItemTextHandle(ControlHandle control) {
  if (!IsEditControl(control)) return nullptr;
  Handle text = nullptr;
  int32_t size = 0;
  // A failed read, a value of the wrong size and a null handle all count as missing; a new empty
  // handle is then stored on the control, so later calls find the same one.
  if (GetControlData(control, 0, kControlTextHandleTag, sizeof text, &text, &size) != 0 ||
      size != static_cast<int32_t>(sizeof text) || !text) {
    text = NewHandleTagged(0, kEditTextHandleTag);
    if (!text) return nullptr;
    SetControlData(control, 0, kControlTextHandleTag, sizeof text, &text);
  }
  // A 'text' property set before the item was edited moves into the handle.
  int32_t pending = 0;
  if (HasControlData(control, 0, kControlTextTag) &&
      GetControlData(control, 0, kControlTextTag, 0, nullptr, &pending) == 0 && pending >= 0) {
    // The call above asked with a null buffer to learn the size. The handle is resized to it, and
    // its block is looked up only afterwards, as it may have moved.
    SetHandleSize(text, pending);
    if (GetHandleSize(text) == pending) {
      int32_t got = 0;
      if (pending > 0) GetControlData(control, 0, kControlTextTag, pending, *text, &got);
      // Removed once moved, or the next call would overwrite what the user has typed since. If the
      // resize failed, the property stays for a later try.
      RemoveCollectionItem((*control)->properties, kControlTextTag, 0);
    }
  }
  return text;
}

int16_t ActivateDialogEditItem(DialogRecord* dialog, int16_t item) {
  if (!dialog || !dialog->editRecord || !*dialog->editRecord) return 0;
  TEHandle te = dialog->editRecord;
  ControlHandle control = ItemControl(dialog, item);
  // Null for an item without edit text, which below means that editing stops.
  Handle text = IsEditControl(control) ? GetEditItemTextHandle(control) : nullptr;
  // The text is already in the record, so the selection is left as it is. A click in the field
  // being edited depends on this: it must place the caret, not select everything.
  if ((*te)->hText == text) return 0;
  if ((*te)->hText) {
    // The old item is let go completely before the new text goes in, so its highlight is removed
    // while the record still describes it.
    TEDeactivate(te);
    DetachEditText(te);
  }
  if (!text) {
    ClearEditRects(te);
    return 1;
  }
  (*te)->hText = text;
  (*te)->teLength = GetHandleSize(text);
  const Rect& r = (*control)->bounds;
  (*te)->viewRect = r;
  int32_t right = r.right;
  // A record without a line height counts as 16, so fields less than 32 high are taken as
  // single-line.
  const int32_t lineHeight = (*te)->lineHeight > 0 ? (*te)->lineHeight : 16;
  // Single-line fields scroll instead of wrapping.
  if (r.bottom - r.top < 2 * lineHeight) right += 33;
  // A single-line field with its right edge at 200 gets a destination edge of 233, while viewRect
  // still cuts the drawing at 200.
  SetTEDestRect(*te, r.left, r.top, right, r.bottom);
  // The new text and width need new line starts before anything is selected. All the text is then
  // selected, so typing replaces it.
  TECalText(te);
  TESetSelect(0, 32000, te);
  TEActivate(te);
  return 1;
}

void FocusNextDialogItem(DialogRecord* dialog) { FocusByScan(dialog, +1); }
void FocusPreviousDialogItem(DialogRecord* dialog) { FocusByScan(dialog, -1); }

void FocusNextEditItem(DialogRecord* dialog) {
  if (!dialog) return;
  // This first scan takes the plain edit kind only; the fallback at the end also accepts the
  // Unicode one.
  const int16_t found = ScanForFocus(dialog, +1, true);
  if (found) {
    dialog->focusItem = found;
    ActivateDialogEditItem(dialog, found);
    UpdateDialogItemFlags(dialog);
    return;
  }
  if (dialog->editRecord && *dialog->editRecord) {
    DetachEditText(dialog->editRecord);
    // Cleared here because the fallback may find nothing: ActivateDialogEditItem then compares
    // null with null and returns before its own clearing.
    ClearEditRects(dialog->editRecord);
  }
  FocusNextDialogItem(dialog);
}

int16_t FindDialogItem(DialogRecord* dialog, Point where) {
  if (!dialog) return -1;
  WindowRecord* window = GetDialogWindow(dialog);
  Rect bounds{};
  GetWindowPortBounds(window, &bounds);
  if (where.h < bounds.left || where.h >= bounds.right || where.v < bounds.top || where.v >= bounds.bottom)
    return -1;
  ControlHandle control = nullptr;
  // The special search mode is switched on for this one FindControl call and off again at once, so
  // other callers are not affected.
  SetControlDialogSearch(true);
  FindControl(where, window, &control);
  SetControlDialogSearch(false);
  const int16_t item = control ? FindDialogItemOfControl(dialog, control) : 0;
  // The answer counts from 0, unlike item numbers: a hit on item 3 returns 2, and -1 means no
  // item.
  return item > 0 ? static_cast<int16_t>(item - 1) : -1;
}

void SelectDialogItemText(DialogRecord* dialog, int16_t item, int16_t start, int16_t end) {
  if (!dialog) return;
  // The focus moves even when the item holds no edit text; the selection below is then skipped.
  dialog->focusItem = item;
  ActivateDialogEditItem(dialog, item);
  UpdateDialogItemFlags(dialog);
  ControlHandle control = ItemControl(dialog, item);
  if (!IsEditControl(control) || !EditItemActive(dialog)) return;
  ScopedPort port(GetDialogPort(dialog));
  TEActivate(dialog->editRecord);
  TESetSelect(start, end, dialog->editRecord);
  Draw1Control(control);
}

void DialogCut(DialogRecord* dialog) { RunEditCommand(dialog, EditCommand::kCut); }
void DialogCopy(DialogRecord* dialog) { RunEditCommand(dialog, EditCommand::kCopy); }
void DialogPaste(DialogRecord* dialog) { RunEditCommand(dialog, EditCommand::kPaste); }
void DialogSelectAll(DialogRecord* dialog) { RunEditCommand(dialog, EditCommand::kSelectAll); }
void DialogDelete(DialogRecord* dialog) {
  if (!EditItemActive(dialog)) return;
  ScopedPort port(GetDialogPort(dialog));
  // Unlike DialogCut, this leaves the scrap as it was.
  TEDelete(dialog->editRecord);
}

TERecord** GetDialogTextEditRecord(DialogRecord* dialog) { return dialog ? dialog->editRecord : nullptr; }
int16_t GetDialogKeyboardFocusItem(DialogRecord* dialog) { return dialog ? dialog->focusItem : 0; }

void CarboniseAdapteStaticText(DialogRecord* dialog, int16_t dialogID, int16_t font, int16_t size) {
  if (!dialog || !IsThemeTextEnabled()) return;
  const bool load = GetResLoad();
  // With loading off, GetResource only shows whether the table exists. The former setting is put
  // back at once, as it applies to all later resource calls.
  SetResLoad(false);
  Handle table = GetResource(MakeTag("dftb"), dialogID);
  SetResLoad(load);
  // A dialog with its own font table keeps its fonts; the call changes only dialogs without one.
  if (table) {
    ReleaseResource(table);
    return;
  }
  const int16_t count = CountDialogItems(dialog);
  for (int16_t item = 1; item <= count; ++item) {
    DialogItemEntry* entry = GetDialogItemEntry(dialog, item);
    // The mask tests single bits, so a disabled static text of type 136 is included as well.
    if (!entry || !entry->control || !(entry->type & (kDialogItemStaticText | kDialogItemEditText))) continue;
    ControlFontStyleRec style{};
    style.flags = kControlUseFontMask | kControlUseSizeMask | kControlUseFaceMask;
    style.font = font;
    style.size = size;
    style.style = 0;
    if (const OSErr error = SetControlFontStyle(entry->control, &style))
      ShowErrorAlert("CarboniseAdapteStaticText err %d", error);
  }
}

// ---- Events ----

WindowRecord* DialogEventWindow(const EventRecord* event) {
  if (!event) return nullptr;
  switch (event->what) {
    case nullEvent:
    case keyDown:
    case keyUp:
    case autoKey:
      // Key and null events carry no window, so they go to the front window that is not floating.
      return FrontNonFloatingWindow();
    case mouseDown:
    case mouseUp: {
      WindowRecord* window = nullptr;
      const int16_t part = FindWindow(event->where, &window);
      // A click on another part, such as the title bar, is no dialog event, and neither is one in
      // a window that is not in front. ModalDialog then deals with those clicks itself.
      if (window && part != inDesk && part != inContent) return nullptr;
      if (!window) return nullptr;
      return window == FrontNonFloatingWindow() ? window : nullptr;
    }
    case updateEvt:
    case activateEvt:
      // For these two kinds message holds the window's pointer, so the window need not be in
      // front.
      return reinterpret_cast<WindowRecord*>(static_cast<uintptr_t>(event->message));
    default:
      return nullptr;
  }
}

bool IsDialogEvent(const EventRecord* event) {
  WindowRecord* window = DialogEventWindow(event);
  return window && window->windowKind == dialogKind;
}

namespace {

int16_t SelectMouseDown(DialogRecord* dialog, const EventRecord* event, Point where, int16_t* itemHit) {
  WindowRecord* window = GetDialogWindow(dialog);
  Rect bounds{};
  GetWindowPortBounds(window, &bounds);
  if (where.h < bounds.left || where.h >= bounds.right || where.v < bounds.top || where.v >= bounds.bottom) return 0;
  ControlHandle control = nullptr;
  SetControlDialogSearch(true);
  FindControl(where, window, &control);
  SetControlDialogSearch(false);
  const int16_t item = control ? FindDialogItemOfControl(dialog, control) : 0;
  if (item <= 0) return 0;
  const DialogItemEntry* entry = GetDialogItemEntry(dialog, item);
  // A disabled item takes the click without tracking and reports nothing.
  if (entry && (entry->type & kDialogItemDisabled)) return 0;
  if (!control || !*control || !IsControlVisible(control)) {
    *itemHit = item;
    return 1;
  }
  const int32_t kind = (*control)->kind;
  switch (kind) {
    case pushButProc:
    case checkBoxProc:
    case radioButProc:
    case kControlPushButtonProc:
    case kControlCheckBoxProc:
    case kControlRadioButtonProc: {
      if (!TestControl(control, where)) return 0;
      // Tracking lasts until the button is released; a part of 0 means it was released outside, so
      // the click does not count.
      const int16_t part = TrackControlPart(control, where, UseDefinitionAutoTrack());
      if (!part) return 0;
      *itemHit = item;
      return part;
    }
    case kControlTabLargeProc:
    case kControlTabSmallProc: {
      const int16_t part = TestControl(control, where);
      // The part number of a tab is also the control's value, so a click on the third tab sets 3.
      if (part) SetControl32BitValue(control, part);
      *itemHit = item;
      return part;
    }
    case kControlUserPaneProc: {
      uint32_t features = 0;
      GetControlFeatures(control, &features);
      ControlUserPaneTrackingProc track = nullptr;
      int32_t size = 0;
      // A user pane is tracked when it announces the feature and a procedure is stored. An answer
      // of 0 from the procedure cancels the hit; a pane without one counts as hit at once.
      if ((features & kControlFeatureTracksMouse) &&
          GetControlData(control, 0, kControlTrackingTag, sizeof track, &track, &size) == 0 && track) {
        int16_t answer = 0;
        {
          SavedThemeState theme;
          answer = track(control, where, UseDefinitionAutoTrack());
        }
        if (!answer) return 0;
        *itemHit = item;
        return answer;
      }
      *itemHit = item;
      return 1;
    }
    case kControlEditTextProc:
    case kControlEditUnicodeTextProc: {
      // Comes before TEClick, which works on whatever text the record holds: without it the click
      // would land in the field edited before.
      ActivateDialogEditItem(dialog, item);
      // A secondary click with no choice from the menu is an ordinary click.
      const bool handled = Button() == 2 && DialogContextualMenu(dialog, where) != 0;
      // The record may still be without text, for example if no handle could be made, so this is
      // checked again.
      if (!handled && EditItemActive(dialog))
        TEClick(where, (event->modifiers & shiftKey) != 0, dialog->editRecord);
      dialog->focusItem = item;
      UpdateDialogItemFlags(dialog);
      *itemHit = item;
      return 1;
    }
    default:
      if ((*control)->definitionProc && TestControl(control, where))
        TrackControlPart(control, where, UseDefinitionAutoTrack());
      *itemHit = item;
      return 1;
  }
}

int16_t SelectKeyDown(DialogRecord* dialog, const EventRecord* event, int16_t* itemHit) {
  if (!dialog->editRecord || !*dialog->editRecord) return 0;
  const uint8_t c = KeyChar(event);
  const bool editing = EditItemActive(dialog);
  // With no text being edited, Space acts as a press on the focus item; with no focus item nothing
  // is hit.
  if (c == ' ' && !editing) {
    *itemHit = dialog->focusItem;
    return dialog->focusItem > 0;
  }
  if (c == kTabChar) {
    if (event->modifiers & shiftKey) FocusPreviousDialogItem(dialog);
    else FocusNextDialogItem(dialog);
    // Arriving by Tab selects the whole field. The answer is 0, so moving the focus does not end a
    // modal run.
    if (EditItemActive(dialog)) SelectAllAndRedraw(dialog);
    return 0;
  }
  // Character 27 is not enough, since the keypad's Clear key sends it too; the key code tells them
  // apart.
  if (c == kEscapeChar && KeyCode(event) == kEscapeKeyCode && dialog->cancelItem != 0) {
    *itemHit = dialog->cancelItem;
    return 1;
  }
  if (!editing) return 0;
  {
    SavedThemeState theme;
    if (ControlHandle focus = ItemControl(dialog, dialog->focusItem)) SetEditTextColors(focus);
    if (!(event->modifiers & cmdKey)) {
      TEKey(c, dialog->editRecord, GetDialogWindow(dialog));
    } else {
      // A Command letter without an edit command does nothing, yet the focus item is still
      // reported as hit below.
      RunEditCommand(dialog, CommandOfLetter(c));
    }
  }
  *itemHit = dialog->focusItem;
  return 1;
}

}  // namespace

bool DialogSelect(const EventRecord* event, DialogRecord** dialogOut, int16_t* itemHit) {
  int16_t ignored = 0;
  if (!itemHit) itemHit = &ignored;
  WindowRecord* window = DialogEventWindow(event);
  DialogRecord* dialog = AsDialog(window);
  if (!dialog) return false;
  // Set for any event of a dialog, even when the answer is false, so the caller can tell which one
  // it was.
  if (dialogOut) *dialogOut = dialog;
  ScopedPort port(GetDialogPort(dialog));
  // Converted in a copy, because the caller's event must keep its global point.
  Point where = event->where;
  GlobalToLocal(&where);
  if (EditItemActive(dialog)) TEIdle(dialog->editRecord);
  *itemHit = -1;
  switch (event->what) {
    case mouseDown: return SelectMouseDown(dialog, event, where, itemHit) != 0;
    case keyDown:
    case autoKey: return SelectKeyDown(dialog, event, itemHit) != 0;
    case updateEvt: {
      // Only what was invalidated is drawn again: a small item's update
      // (a blinking button, a status text) must not repaint the whole window.
      const bool partial = window->updateRgn && !EmptyRgn(window->updateRgn);
      // While the update is open, drawing is limited to the invalidated area. With an empty update
      // region it is not opened, and the whole window is erased and drawn.
      if (partial) BeginWindowUpdate(window);
      else if (window->updateRgn) SetEmptyRgn(window->updateRgn);
      ApplyWindowThemeBackground(window);
      Rect bounds{};
      GetWindowPortBounds(window, &bounds);
      EraseRect(&bounds);
      DrawControls(window);
      // Closes only what was opened above; the two conditions must stay the same.
      if (partial) EndWindowUpdate(window);
      return false;
    }
    case activateEvt:
      if (EditItemActive(dialog)) {
        if (event->modifiers & activeFlag) TEActivate(dialog->editRecord);
        else TEDeactivate(dialog->editRecord);
      }
      return false;
    default: return false;
  }
}

void SetApplicationDialogHooks(DialogRecord* dialog, DialogItemHitHook itemHit, DialogEventHook event) {
  if (!dialog) return;
  dialog->itemHitHook = itemHit;
  dialog->eventHook = event;
  // The mark is there as long as at least one hook is set; passing null for both removes it.
  dialog->applicationMark = itemHit || event ? kApplicationDialogMark : 0;
}

// ---- The standard filter and the modal run ----

bool StandardDialogFilter(DialogRecord* dialog, EventRecord* event, int16_t* itemHit) {
  if (!dialog || !event || !itemHit || event->what != keyDown) return false;
  const uint8_t code = KeyCode(event);
  // Return and Enter report the default item, which can be 0 when the dialog has none; the caller
  // must allow for that.
  if (code == kEnterKeyCode || code == kReturnKeyCode) {
    *itemHit = dialog->defaultItem;
    return true;
  }
  if (KeyChar(event) == kEscapeChar) {
    *itemHit = dialog->cancelItem;
    return true;
  }
  if (!(event->modifiers & cmdKey)) return false;
  // Without an edit item the Command keys are left to ModalDialog, which
  // keeps running instead of ending with no item.
  if (!EditItemActive(dialog)) return false;
  // Command-A is not taken here; it passes on to ModalDialog, which selects the text and keeps
  // running.
  const EditCommand command = CommandOfLetter(KeyChar(event));
  if (command != EditCommand::kCopy && command != EditCommand::kPaste && command != EditCommand::kCut) return false;
  *itemHit = dialog->focusItem;
  // Returning true ends the run, so the caller sees the edit item as hit after a cut, copy or
  // paste.
  RunEditCommand(dialog, command);
  return true;
}

void ModalDialog(ModalFilterProcPtr filterProc, int16_t* itemHit) {
  int16_t ignored = 0;
  if (!itemHit) itemHit = &ignored;
  *itemHit = -1;
  WindowRecord* front = FrontNonFloatingWindow();
  if (!front) {
    ShowErrorAlert("%s", "Modal Dialog : pas de fenetre");
    return;
  }
  DialogRecord* dialog = AsDialog(front);
  if (!dialog) {
    ShowErrorAlert("%s", "Modal Dialog :ce n'est pas un dialog");
    return;
  }
  ScopedPort port(GetDialogPort(dialog));
  // A filter of the caller's replaces the standard one completely, so Return then reports the
  // default item only if that filter does so.
  ModalFilterProcPtr filter = filterProc ? filterProc : StandardDialogFilter;

  HiliteMenu(0);
  // Saved before any menu item is enabled below, and restored from this same dialog when the loop
  // ends.
  SaveMenuBarState(&dialog->savedMenus);
  int16_t editMenuID = 0;
  if (EditItemActive(dialog) && FindEditMenu(&editMenuID)) {
    if (MenuHandle edit = GetMenuHandle(editMenuID)) {
      // Item 0 stands for the menu as a whole; 3 to 5 are Cut, Copy and Paste, as
      // CommandOfEditMenuItem maps them.
      EnableMenuItem(edit, 0);
      for (int16_t item = 3; item <= 5; ++item) EnableMenuItem(edit, item);
    }
  }
  DrawMenuBar();

  for (;;) {
    // Looked up on each pass, because a filter or tracking procedure may have put another dialog
    // in front. Without one, the events still go to the dialog that started the run.
    DialogRecord* current = AsDialog(FrontNonFloatingWindow());
    if (!current) current = dialog;
    // Asked to end (SIGTERM, Ctrl-C): answered as Escape would, so that the
    // program's loop takes the request, with nobody to wait for.
    if (PlatformEndSignal() != 0) {
      *itemHit = current->cancelItem > 0 ? current->cancelItem : current->defaultItem;
      break;
    }
    if (EditItemActive(current)) TEIdle(current->editRecord);
    EventRecord event{};
    // Waits at most 4 ticks, so that the end signal is checked and the caret blinks even when no
    // event comes.
    if (!WaitNextEvent(kModalEventMask, &event, 4, nullptr)) continue;
    // The filter sees the event first, and a true answer ends the run with the item it stored.
    if (filter(current, &event, itemHit)) break;
    if (event.what == keyDown && (event.modifiers & cmdKey)) {
      // The edit keys work in place; the dialog keeps running.
      const EditCommand command = CommandOfLetter(KeyChar(&event));
      if (command != EditCommand::kNone) {
        RunEditCommand(current, command);
        continue;
      }
    }
    if (IsDialogEvent(&event)) {
      DialogRecord* hit = nullptr;
      if (DialogSelect(&event, &hit, itemHit)) break;
      // A dialog event that hit no item is finished here and is not tested as a click outside.
      continue;
    }
    if (event.what == kMenuCommandEvent) {
      // The item number is the low 16 bits of message; the highlight of the menu title is then
      // taken off.
      RunEditCommand(current, CommandOfEditMenuItem(static_cast<int16_t>(event.message & 0xFFFF)));
      HiliteMenu(0);
    } else if (event.what == mouseDown) {
      WindowRecord* window = nullptr;
      if (FindWindow(event.where, &window) == inMenuBar) {
        const int32_t choice = MenuSelect(event.where);
        // MenuSelect answers with the menu in the high word and the item in the low one:
        // 0x00030004 is item 4, Copy. No choice gives 0, which runs nothing.
        RunEditCommand(current, CommandOfEditMenuItem(static_cast<int16_t>(choice & 0xFFFF)));
        HiliteMenu(0);
      } else if (gClickOutsideSound) {
        gClickOutsideSound();
      }
    }
  }
  // The menus come back when the run ends, not only when the dialog goes.
  RestoreMenuBarState(&dialog->savedMenus);
}
