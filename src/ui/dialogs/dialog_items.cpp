// Dialog items and item lists: building items from 'DITL' resources, the
// item list calls and the item text; and the control manager's dialog
// slots. The resource readers are in dialog_item_resources.cpp.
//
// Sections: building items; the item list; hiding and
// showing; item text; the control manager's dialog slots.
#include "ui/dialogs/dialog_items.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/language.h"
#include "foundation/resources/resource_file.h"
#include "foundation/text/text_encoding.h"
#include "graphics/graphics_port.h"
#include "pictures/icons.h"
#include "ui/controls/control_manager.h"
#include "ui/controls/control_properties.h"
#include "ui/dialogs/dialog_record.h"
#include "ui/text_editing/te_editing.h"
#include "ui/text_editing/te_record.h"

namespace {

InstalledTable<DialogItemHostProcs> gDialogItemHost;

}  // namespace

InstalledTable<DialogItemHostProcs>& DialogItemHostTable() { return gDialogItemHost; }

// ---- Building items ----

namespace {

DialogItemEntry* Entries(DialogRecord* dialog) {
  return dialog && dialog->itemList ? reinterpret_cast<DialogItemEntry*>(*dialog->itemList) : nullptr;
}

// The count is derived from the handle's size, so resizing the handle is what adds or removes
// items. A null dialog or list counts as 0, which keeps loops over Entries from touching a null
// pointer.
int16_t Count(DialogRecord* dialog) {
  if (!dialog || !dialog->itemList) return 0;
  return static_cast<int16_t>(GetHandleSize(dialog->itemList) / static_cast<int32_t>(sizeof(DialogItemEntry)));
}

// Every control knows its item number; the numbers follow the list.
void Renumber(DialogRecord* dialog) {
  DialogItemEntry* e = Entries(dialog);
  for (int16_t i = 0, n = Count(dialog); i < n; ++i)
    if (ControlHandle c = e[i].control) {
      (*c)->ownerTag = kDialogItemOwnerTag;
      (*c)->itemNumber = i + 1;
    }
}

// Bytes 0x01 0x02 give id 258; data shorter than two bytes gives id 0.
int16_t BigEndianId(const DitlItemRecord& item) {
  if (item.dataLength < 2) return 0;
  return static_cast<int16_t>((item.data[0] << 8) | item.data[1]);
}

// The bytes of a resource, detached from its file; null when it is missing.
Handle LoadDetached(FourCharTag type, int16_t id) {
  Handle h = GetResource(type, id);
  if (!h || !*h) return nullptr;
  // Once detached, the handle belongs to the caller, which must free it with DisposeHandle and not
  // ReleaseResource.
  DetachResource(h);
  return h;
}

// Everything AppendDialogItemList needs to make one control. Text, icon and picture bytes are
// copies, so no resource has to stay loaded; the colour icon is a live handle that passes to the
// control or must be disposed.
struct ItemPlan {
  Rect controlRect;
  std::string title;
  int16_t kind = kControlUserItemKind;
  int16_t value = 0, minimum = 0, maximum = 0;
  int32_t refCon = 0;
  uint8_t type = 0;
  FourCharTag dataTag = 0;
  std::string data;
  ColorIconHandle colourIcon = nullptr;
};

ItemPlan PlanItem(const DitlItemRecord& item) {
  ItemPlan plan;
  plan.controlRect = item.rect;
  plan.type = item.type;
  const std::string bytes(reinterpret_cast<const char*>(item.data), item.dataLength);
  // The mask drops the disabled bit: type 0x87 gives 7 and is still a 'CNTL' control. This test
  // must come before the plain control test below, because 7 also has the control bit 4 set.
  if ((item.type & kDialogItemControl) && (item.type & 0x7F) == kDialogItemResourceControl) {
    const int16_t id = BigEndianId(item);
    CntlRecord cntl{};
    Handle resource = GetResource(MakeTag("CNTL"), id);
    if (resource && *resource && ParseCntl(*resource, GetHandleSize(resource), &cntl)) {
      // The control takes the rectangle of the 'CNTL'; the item entry still records the rectangle
      // of the 'DITL'.
      plan.controlRect = cntl.rect;
      plan.title = cntl.title;
      plan.kind = cntl.procID;
      plan.value = cntl.value;
      plan.minimum = cntl.minimum;
      plan.maximum = cntl.maximum;
      plan.refCon = cntl.refCon;
    } else {
      // A missing or damaged 'CNTL' still gives the item a control to click.
      WriteLogLine("DITL: CNTL %d missing or damaged; the item is a push button", id);
      plan.kind = kControlPushButtonProc;
    }
    // The fields and the title have been copied into the plan by now, so the resource can go.
    if (resource) ReleaseResource(resource);
  } else if (item.type & kDialogItemControl) {
    plan.title = bytes;
    // Type 4 gives 0, a push button; 5 gives 1, a check box; 6 gives 2, a radio button. The last
    // two get a maximum of 1 so that they can be switched on.
    const int low = item.type & 3;
    plan.kind = low == 1 ? kControlCheckBoxProc : low == 2 ? kControlRadioButtonProc : kControlPushButtonProc;
    plan.maximum = (low == 1 || low == 2) ? 1 : 0;
  } else if (item.type & kDialogItemEditText) {
    plan.kind = kControlEditTextProc;
    plan.dataTag = kControlTextTag;
    plan.data = bytes;
  } else if (item.type & kDialogItemStaticText) {
    plan.kind = kControlStaticTextProc;
    plan.dataTag = kControlTextTag;
    plan.data = bytes;
  } else if (item.type & kDialogItemIcon) {
    const int16_t id = BigEndianId(item);
    // A colour icon wins over a plain 'ICON' of the same id. The type then gains bit 1, so 32 is
    // recorded as 33.
    if (ColorIconHandle icon = GetColorIcon(id)) {
      plan.kind = kControlColorIconProc;
      plan.colourIcon = icon;
      plan.type = static_cast<uint8_t>(plan.type | kDialogItemColorIcon);
    } else {
      plan.kind = kControlIconProc;
      if (Handle icon = LoadDetached(MakeTag("ICON"), id)) {
        plan.dataTag = kControlIconTag;
        plan.data.assign(*icon, static_cast<size_t>(GetHandleSize(icon)));
        DisposeHandle(icon);
      }
    }
  } else if (item.type & kDialogItemPicture) {
    plan.kind = kControlPictureProc;
    if (Handle picture = LoadDetached(MakeTag("PICT"), BigEndianId(item))) {
      plan.dataTag = kControlPictureTag;
      plan.data.assign(*picture, static_cast<size_t>(GetHandleSize(picture)));
      DisposeHandle(picture);
    }
  }
  return plan;
}

}  // namespace

OSErr AppendDialogItemList(DialogRecord* dialog, Handle itemList, int16_t method) {
  if (method != 2) {
    ShowErrorAlert("%s", "AppendDialogItemList : methode inconnue");
    return paramErr;
  }
  if (!dialog || !itemList || !*itemList) return paramErr;
  // Read the whole list before anything is made: a damaged one adds nothing.
  const int32_t size = GetHandleSize(itemList);
  int32_t count = 0;
  // The first pass has no output array: it checks the whole list and counts the items, and the
  // second pass fills a vector of exactly that size.
  if (!ParseDitl(*itemList, size, nullptr, 0, &count)) return paramErr;
  if (count == 0) return noErr;
  // The items point into a copy: loading resources may move the handle.
  std::string bytes(*itemList, static_cast<size_t>(size));
  std::vector<DitlItemRecord> items(static_cast<size_t>(count));
  ParseDitl(bytes.data(), size, items.data(), count, &count);
  WindowRecord* window = &dialog->window;
  for (const DitlItemRecord& item : items) {
    ItemPlan plan = PlanItem(item);
    // The control is made invisible and receives its text, icon or picture before visible is set,
    // so the first Draw1Control already has something to show.
    ControlHandle control = NewControlOfKind(window, &plan.controlRect, plan.title.c_str(), false, plan.value,
                                             plan.minimum, plan.maximum, plan.kind, plan.refCon);
    if (!control) {
      // With no control to take it, the colour icon is still this function's to free. Items
      // appended before the failure stay in the list.
      if (plan.colourIcon) DisposeColorIcon(plan.colourIcon);
      return memFullErr;
    }
    (*control)->ownerTag = kDialogItemOwnerTag;
    (*control)->itemNumber = Count(dialog) + 1;
    if (plan.dataTag)
      SetControlData(control, 0, plan.dataTag, static_cast<int32_t>(plan.data.size()), plan.data.data());
    if (plan.colourIcon) SetControlData(control, 0, kControlColorIconTag, sizeof plan.colourIcon, &plan.colourIcon);
    (*control)->visible = 255;
    if (window->visible) Draw1Control(control);
    EmbedControlAutomatically(control, window);
    // Count as the position means after the last item. The entry gets the 'DITL' rectangle, not
    // plan.controlRect, so the two can differ for a 'CNTL' item.
    const OSErr err = InsertDialogItem(dialog, Count(dialog), plan.type, control, &item.rect);
    if (err) {
      // The control did not get into the list, so nothing but this function would dispose it.
      DisposeControl(control);
      return err;
    }
    // InsertDialogItem writes a data length of 0, so the real one is put in afterwards, into the
    // entry that is now last.
    if (DialogItemEntry* entry = GetDialogItemEntry(dialog, Count(dialog))) entry->dataLength = item.dataLength;
  }
  return noErr;
}

// ---- The item list ----

OSErr InsertDialogItem(DialogRecord* dialog, int16_t afterItem, int16_t type, ControlHandle control,
                       const Rect* rect) {
  if (!dialog) return paramErr;
  // The control manager's slots must be in place before the list holds a control: ForgetControl is
  // what clears an entry when its control goes.
  InitDialogItems();
  if (!dialog->itemList && !(dialog->itemList = NewHandleTagged(0, kDialogItemListTag))) return memFullErr;
  const int16_t count = Count(dialog);
  // A position outside the list is pulled in: with 3 items, afterItem 10 gives position 3 and the
  // new item is number 4; a negative one inserts at the front.
  const int16_t position = static_cast<int16_t>(std::clamp<int32_t>(afterItem, 0, count));
  SetHandleSize(dialog->itemList, static_cast<int32_t>((count + 1) * sizeof(DialogItemEntry)));
  // SetHandleSize returns nothing, so success is read from MemError and from the new count. On
  // failure no entry or item number has been changed yet.
  if (MemError() != noErr || Count(dialog) != count + 1) return memFullErr;
  // The entries are fetched after the resize, since growing a handle may move its block.
  DialogItemEntry* e = Entries(dialog);
  std::memmove(e + position + 1, e + position, (count - position) * sizeof(DialogItemEntry));
  e[position] = DialogItemEntry{control, rect ? *rect : Rect{}, static_cast<uint8_t>(type), 0};
  const int16_t added = static_cast<int16_t>(position + 1);
  // Kept before the shift below, because the focus test at the end compares the old number with
  // the place of the new item.
  const int16_t focusBefore = dialog->focusItem;
  // Only numbers of existing items move: a cancel item of 2 set before the
  // second item is appended still names that item.
  auto shift = [&](int16_t& n) {
    if (n >= added && n <= count) ++n;
  };
  // With 3 items and a new item 2, a focus item of 2 becomes 3, a default item of 1 stays, and a
  // cancel item of 5 stays because no such item existed.
  shift(dialog->focusItem);
  shift(dialog->defaultItem);
  shift(dialog->cancelItem);
  Renumber(dialog);
  const bool editActive = DialogItemHost().IsEditItemActive && DialogItemHost().IsEditItemActive(dialog);
  // When nothing is being edited and the new item stands after the focus item, or there is no
  // focus item, the host looks for an edit item to focus. This is how a dialog gets its first
  // focus while its list is being built.
  if ((focusBefore == 0 || focusBefore < added) && !editActive)
    if (auto focus = DialogItemHost().FocusNextEditItem) focus(dialog);
  return noErr;
}

OSErr RemoveDialogItems(DialogRecord* dialog, int16_t firstItem, int16_t count, bool) {
  if (firstItem < 1) return paramErr;
  if (!dialog || !dialog->itemList) return noErr;
  const int16_t total = Count(dialog);
  if (firstItem > total || count <= 0) return noErr;
  // Added in 32 bits, since firstItem + count can pass 32767. With 5 items, firstItem 3 and count
  // 10, last is 5 and three items go.
  const int16_t last = static_cast<int16_t>(std::min<int32_t>(total, int32_t{firstItem} + count - 1));
  const int16_t removed = static_cast<int16_t>(last - firstItem + 1);
  // Recorded now because adjust below sets a removed focus item to 0, and the search for a new one
  // has to wait until the list is whole again.
  const bool focusInside = dialog->focusItem >= firstItem && dialog->focusItem <= last;
  // The edit record works on the text handle of the focus item's control, so it must let go before
  // that control is disposed.
  if (focusInside)
    if (auto deactivate = DialogItemHost().DeactivateEditItem) deactivate(dialog);
  // Each control goes whatever the caller asked: an entry never outlives it.
  for (int16_t i = firstItem; i <= last; ++i)
    if (DialogItemEntry* entry = GetDialogItemEntry(dialog, i))
      if (ControlHandle c = entry->control) {
        // The entry is cleared first, so the list holds no pointer to a control that is being
        // disposed. The loop looks up each entry afresh because the list's block may move
        // meanwhile.
        entry->control = nullptr;
        DisposeControl(c);
      }
  // Removing everything frees the handle too; a null itemList reads as no items, and the next
  // insertion makes a new one.
  if (firstItem == 1 && last == total) {
    DisposeHandle(dialog->itemList);
    dialog->itemList = nullptr;
  } else {
    DialogItemEntry* e = Entries(dialog);
    // With 5 items and 2 to 3 removed, the two entries from index 3 move down to index 1, and the
    // handle then shrinks to three entries.
    std::memmove(e + firstItem - 1, e + last, (total - last) * sizeof(DialogItemEntry));
    SetHandleSize(dialog->itemList, static_cast<int32_t>((total - removed) * sizeof(DialogItemEntry)));
    Renumber(dialog);
  }
  auto adjust = [&](int16_t& item) {
    // A number inside the removed range becomes 0, no item; a later one moves down. With items 2
    // and 3 gone, a cancel item of 5 becomes 3.
    if (item >= firstItem && item <= last) item = 0;
    else if (item > last) item = static_cast<int16_t>(item - removed);
  };
  adjust(dialog->defaultItem);
  adjust(dialog->cancelItem);
  adjust(dialog->focusItem);
  if (focusInside)
    if (auto focus = DialogItemHost().FocusNextEditItem) focus(dialog);
  return noErr;
}

OSErr ReplaceDialogItem(DialogRecord* dialog, int16_t item, ControlHandle control) {
  DialogItemEntry* entry = GetDialogItemEntry(dialog, item);
  // The rectangle is copied out because the insertion below may move the list and leave entry
  // dangling.
  const Rect rect = entry ? entry->rect : Rect{};
  // The new control goes in right after the old item, then the old item is removed, so the new one
  // slides down to the same number. The removal also disposes the old control.
  if (const OSErr err = InsertDialogItem(dialog, item, kDialogItemControl, control, &rect))
    ShowErrorAlert("InsertDialogItem err %d", err);
  if (const OSErr err = RemoveDialogItems(dialog, item, 1, true)) ShowErrorAlert("RemoveDialogItems err %d", err);
  return EmbedControlAutomatically(control, dialog ? &dialog->window : nullptr);
}

// Item numbers start at 1. The pointer leads into the list's handle, so look it up again after any
// call that can resize or move the list.
DialogItemEntry* GetDialogItemEntry(DialogRecord* dialog, int16_t item) {
  if (item < 1 || item > Count(dialog)) return nullptr;
  return Entries(dialog) + (item - 1);
}

int16_t CountDialogItems(DialogRecord* dialog) { return Count(dialog); }

int16_t FindDialogItemOfControl(DialogRecord* dialog, ControlHandle control) {
  if (!control) return 0;
  const DialogItemEntry* e = Entries(dialog);
  for (int16_t i = 0, n = Count(dialog); i < n; ++i)
    if (e[i].control == control) return static_cast<int16_t>(i + 1);
  return 0;
}

void GetDialogItem(DialogRecord* dialog, int16_t item, int16_t* type, Handle* handle, Rect* rect) {
  const DialogItemEntry* entry = GetDialogItemEntry(dialog, item);
  if (type) *type = entry ? entry->type : 0;
  if (rect) *rect = entry ? entry->rect : Rect{};
  if (!handle) return;
  *handle = nullptr;
  if (!entry || !entry->control) return;
  // Both the flag and a non-null procedure are needed; otherwise the caller gets the control
  // itself.
  const ControlRecord& c = **entry->control;
  *handle = c.alternateFlag && c.alternateHandle ? reinterpret_cast<Handle>(c.alternateHandle)
                                                 : reinterpret_cast<Handle>(entry->control);
}

namespace {
// Left and right without the hidden offset.
Rect ShownRect(Rect r) {
  // The hidden test starts at 8192, half the offset, so that items left of the dialog still count:
  // an edge of -100 is hidden as 16284 and comes back as -100.
  if (IsDialogItemRectHidden(r)) {
    r.left = static_cast<int16_t>(r.left - kDialogItemHiddenOffset);
    r.right = static_cast<int16_t>(r.right - kDialogItemHiddenOffset);
  }
  return r;
}
}  // namespace

void SetDialogItem(DialogRecord* dialog, int16_t item, int16_t type, Handle handle, const Rect* rect) {
  DialogItemEntry* entry = GetDialogItemEntry(dialog, item);
  if (!entry) return;
  // The mask ignores the disabled bit, so 0 and 128 are both user items. For the other types
  // handle is a control; for a user item it is a drawing procedure, stored on the control that is
  // already there.
  if (type & 0x7F) {
    ControlHandle fresh = reinterpret_cast<ControlHandle>(handle);
    if (entry->control && entry->control != fresh) {
      ControlHandle old = entry->control;
      entry->control = nullptr;
      DisposeControl(old);
      // Disposing a control can reach back into the item list, so the entry is looked up again
      // before it is written.
      entry = GetDialogItemEntry(dialog, item);
    }
    entry->control = fresh;
    // Gives the new control its owner tag and item number.
    Renumber(dialog);
  } else if (entry->control) {
    (*entry->control)->alternateHandle = reinterpret_cast<UserItemProc>(handle);
    (*entry->control)->alternateFlag = 1;
  }
  const bool wasHidden = IsDialogItemRectHidden(entry->rect);
  entry->type = static_cast<uint8_t>(type);
  if (!rect) return;
  // A rectangle read earlier from a hidden item still carries the offset. Taking it off first
  // means it cannot be added twice: 16404 becomes 20 and is stored as 16404 again.
  const Rect shown = ShownRect(*rect);
  entry->rect = shown;
  // One hidden flag: a hidden item stays hidden whatever rectangle it is given.
  if (wasHidden) {
    entry->rect.left = static_cast<int16_t>(entry->rect.left + kDialogItemHiddenOffset);
    entry->rect.right = static_cast<int16_t>(entry->rect.right + kDialogItemHiddenOffset);
  }
  if (ControlHandle c = entry->control) {
    const Rect b = (*c)->bounds;
    if (b.left != shown.left || b.top != shown.top) MoveControl(c, shown.left, shown.top);
    // Read again because MoveControl shifts the right and bottom edges too; what still differs is
    // a real change of size.
    const Rect moved = (*c)->bounds;
    if (moved.right != shown.right || moved.bottom != shown.bottom)
      SizeControl(c, static_cast<int16_t>(shown.right - shown.left), static_cast<int16_t>(shown.bottom - shown.top));
  }
}

// An unknown item gives an empty rectangle and still answers 1; 0 means a null dialog. A hidden
// item's rectangle comes back with its offset.
int16_t GetDialogItemBounds(DialogRecord* dialog, int16_t item, Rect* rect) {
  if (!dialog) return 0;
  const DialogItemEntry* entry = GetDialogItemEntry(dialog, item);
  if (rect) *rect = entry ? entry->rect : Rect{};
  return 1;
}

OSErr GetDialogItemHandle(DialogRecord* dialog, int16_t item, ControlHandle* handle) {
  const DialogItemEntry* entry = GetDialogItemEntry(dialog, item);
  if (handle) *handle = entry ? entry->control : nullptr;
  return entry ? noErr : paramErr;
}

OSErr EmbedControlAutomatically(ControlHandle control, WindowRecord* window) {
  if (!control || !*control) return noErr;
  (*control)->parent = nullptr;
  if (!window) return noErr;
  const Rect r = (*control)->bounds;
  // The running minimum: a container is taken when its area is below this start value, and a later
  // one must be strictly smaller. A 100 by 50 group (5000) wins over a 300 by 200 pane (60000)
  // around it.
  int64_t best = 99980001;
  for (ControlHandle c = GetFirstControl(window); c; c = (*c)->nextControl) {
    if (c == control) continue;
    const int32_t kind = (*c)->kind;
    if (kind != kControlUserPaneProc && !(kind >= 128 && kind <= 135)) continue;
    const Rect p = (*c)->bounds;
    const bool contains = p.left <= r.left && p.top <= r.top && p.right >= r.right && p.bottom >= r.bottom;
    // A container with the very same rectangle is passed over; otherwise two equal ones could each
    // become the other's parent.
    const bool equal = p.left == r.left && p.top == r.top && p.right == r.right && p.bottom == r.bottom;
    if (!contains || equal) continue;
    const int64_t area = int64_t{p.bottom - p.top} * (p.right - p.left);
    if (area < best) {
      best = area;
      (*control)->parent = c;
    }
  }
  return noErr;
}

// ---- Hiding and showing ----

void HideDialogItem(DialogRecord* dialog, int16_t item) {
  DialogItemEntry* entry = GetDialogItemEntry(dialog, item);
  if (!entry || IsDialogItemRectHidden(entry->rect)) return;
  if (entry->control) HideControl(entry->control);
  // Looked up again, as HideControl may have moved the list's block.
  entry = GetDialogItemEntry(dialog, item);
  entry->rect.left = static_cast<int16_t>(entry->rect.left + kDialogItemHiddenOffset);
  entry->rect.right = static_cast<int16_t>(entry->rect.right + kDialogItemHiddenOffset);
  const auto& host = DialogItemHost();
  // The control is already hidden here, so the search for the next focus item passes over it.
  if (dialog->focusItem == item && host.IsEditItemActive && host.IsEditItemActive(dialog)) {
    if (host.DeactivateEditItem) host.DeactivateEditItem(dialog);
    if (host.FocusNextDialogItem) host.FocusNextDialogItem(dialog);
  }
}

void ShowDialogItem(DialogRecord* dialog, int16_t item) {
  DialogItemEntry* entry = GetDialogItemEntry(dialog, item);
  if (!entry || !IsDialogItemRectHidden(entry->rect)) return;
  entry->rect = ShownRect(entry->rect);
  if (entry->control) ShowControl(entry->control);
  const auto& host = DialogItemHost();
  // Showing an item does not take the focus from a field being edited; when none is, the host
  // searches again, and the item just shown can be found.
  const bool editActive = host.IsEditItemActive && host.IsEditItemActive(dialog);
  if (!editActive && host.FocusNextEditItem) host.FocusNextEditItem(dialog);
}

// ---- Item text ----

namespace {

bool IsEditTextControl(ControlHandle control) {
  return control && *control &&
         ((*control)->kind == kControlEditTextProc || (*control)->kind == kControlEditUnicodeTextProc);
}

TextEncodingCode InterfaceEncoding() { return IsJapaneseInterface() ? kEncodingShiftJis : kEncodingMacRoman; }

// An edit item's UTF-8 text handle, made on first use.
Handle EditTextHandle(ControlHandle control) {
  // The dialog manager's version comes first, as it also moves waiting text into the handle; the
  // code below serves when that slot is empty.
  if (auto get = DialogItemHost().GetEditItemTextHandle) return get(control);
  Handle text = nullptr;
  int32_t size = 0;
  if (GetControlData(control, 0, kControlTextHandleTag, sizeof text, &text, &size) == 0 && text) return text;
  text = NewHandleTagged(0, MakeTag("aaa1"));
  if (text) SetControlData(control, 0, kControlTextHandleTag, sizeof text, &text);
  return text;
}

}  // namespace

void GetDialogItemText(ControlHandle item, char* buffer, int32_t encoding) {
  if (!buffer) return;
  buffer[0] = 0;
  if (!item || !*item) return;
  constexpr int32_t kMost = 254;
  int32_t length = 0;
  TextEncodingCode source = InterfaceEncoding();
  if (IsEditTextControl(item)) {
    source = kEncodingUtf8;
    Handle text = EditTextHandle(item);
    if (text && *text) {
      // If the cut at 254 falls on the second byte of a character, the length drops to 253 and the
      // whole character is left out.
      length = std::min(GetHandleSize(text), kMost);
      // Never end inside a UTF-8 character.
      if (length < GetHandleSize(text))
        while (length > 0 && (static_cast<uint8_t>((*text)[length]) & 0xC0) == 0x80) --length;
      std::memcpy(buffer, *text, static_cast<size_t>(length));
    }
  } else {
    int32_t stored = 0;
    GetControlData(item, 0, kControlTextTag, kMost, buffer, &stored);
    // The reported size may exceed what was asked for, so it is held within the bytes the buffer
    // can have received.
    length = std::clamp(stored, 0, kMost);
  }
  buffer[length] = 0;
  if (length > 0) ConvertStringEncodingInPlace(buffer, 256, source, static_cast<TextEncodingCode>(encoding));
}

void SetDialogItemTextEncoded(ControlHandle item, const void* string, int32_t encoding) {
  if (!item || !*item) return;
  // The mask drops any bits beyond the base encoding. UTF-16 and the codes above it are read as
  // 16-bit units up to a zero unit, the others as a C string.
  const TextEncodingCode source = static_cast<TextEncodingCode>(encoding) & kEncodingMask;
  const bool utf16 = source >= kEncodingUtf16;
  int32_t units = 0;
  if (string) {
    if (utf16) {
      const uint16_t* u = static_cast<const uint16_t*>(string);
      while (u[units]) ++units;
    } else {
      units = static_cast<int32_t>(std::strlen(static_cast<const char*>(string)));
    }
  }
  const bool edit = IsEditTextControl(item);
  const TextEncodingCode target = edit ? kEncodingUtf8 : kEncodingMacRoman;
  std::string converted;
  if (units > 0) {
    int32_t length = 0;
    // The result is a scratch buffer, so it is copied and released at once. If the conversion
    // fails, converted stays empty and the item's text is cleared.
    if (void* out = ConvertTextEncoding(string, 0, units, utf16 ? kEncodingUtf16 : source, target, &length)) {
      converted.assign(static_cast<const char*>(out), static_cast<size_t>(std::max(length, 0)));
      ReleaseScratchBuffer(out);
    }
  }
  while (!converted.empty() && converted.back() == 0) converted.pop_back();
  SetControlData(item, 0, kControlTextTag, static_cast<int32_t>(converted.size()), converted.data());
  // The text must also reach the handle. The dialog manager's getter already moves the property
  // set above into it, but the fallback does not, so the bytes are written here in both cases.
  if (edit) {
    if (Handle text = EditTextHandle(item)) {
      SetHandleSize(text, static_cast<int32_t>(converted.size()));
      if (GetHandleSize(text) == static_cast<int32_t>(converted.size()) && !converted.empty())
        std::memcpy(*text, converted.data(), converted.size());
      DialogRecord* dialog = AsDialog((*item)->owner);
      // When the edit record is working on this very handle, its length, line starts and selection
      // describe the old text until the host recalculates them.
      if (dialog && dialog->editRecord && *dialog->editRecord && (*dialog->editRecord)->hText == text)
        if (auto changed = DialogItemHost().EditItemTextChanged) changed(dialog, item);
    }
  }
  if ((*item)->visible) Draw1Control(item);
}

void SetDialogItemText(ControlHandle item, const char* string) {
  SetDialogItemTextEncoded(item, string, InterfaceEncoding());
}

// ---- The control manager's dialog slots ----

namespace {

void DrawEditTextContent(ControlHandle control) {
  DialogRecord* dialog = AsDialog((*control)->owner);
  const Rect bounds = (*control)->bounds;
  Handle text = EditTextHandle(control);
  // The edit record shares the handle of the item being edited, so equal handles identify that
  // item. It is drawn through the record, which knows the selection; other items are drawn as
  // plain text.
  if (dialog && dialog->editRecord && *dialog->editRecord && text && (*dialog->editRecord)->hText == text) {
    TEUpdate(&bounds, dialog->editRecord);
    return;
  }
  if (!text || !*text || GetHandleSize(text) <= 0) return;
  // The port may have been left with another font, so the dialog's own is set before the text box
  // is drawn.
  if (dialog) {
    TextFont(dialog->dialogFont);
    TextSize(dialog->dialogFontSize);
    TextFace(static_cast<uint8_t>(dialog->dialogFontStyle));
  }
  TETextBoxUTF8(*text, GetHandleSize(text), &bounds, 0);
}

void ExtendEditSelection(ControlHandle control, Point where, bool shift) {
  DialogRecord* dialog = AsDialog((*control)->owner);
  if (!dialog || !dialog->editRecord) return;
  TEClick(where, shift ? 1 : 0, dialog->editRecord);
  if (auto flags = DialogItemHost().UpdateDialogItemFlags) flags(dialog);
}

// The entry stays with a null control, so the numbers of the later items do not change.
void ForgetControl(WindowRecord* owner, ControlHandle control) {
  DialogRecord* dialog = AsDialog(owner);
  DialogItemEntry* e = Entries(dialog);
  for (int16_t i = 0, n = Count(dialog); i < n; ++i)
    if (e[i].control == control) e[i].control = nullptr;
}

}  // namespace

void InitDialogItems() {
  if (ControlDialogTable().IsInstalled()) return;
  ControlDialogTable().Install({.DrawEditTextContent = DrawEditTextContent,
                                .ExtendEditSelection = ExtendEditSelection,
                                .ForgetControl = ForgetControl});
}
