// Index: 1. helpers (texts, items, applying item strings); 2. the menu list
// and the bar; 3. menus and resources; 4. item strings; 5. item fields; 6. the
// Edit menu search, the contextual Edit menu and the modal-dialog state.
#include "ui/menus/menu_manager.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/byte_reader.h"
#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/language.h"
#include "foundation/resources/resource_file.h"
#include "foundation/text/text_encoding.h"
#include "graphics/fonts/encoded_string.h"
#include "graphics/fonts/fonts.h"
#include "pictures/icons.h"
#include "ui/events/deferred_events.h"

namespace {

// Longest text kept, in bytes without the NUL. ToUtf8 cuts to it on the way in and FromUtf8 on the
// way out, so a 256-byte buffer holds what either gives.
constexpr int32_t kMaxTextBytes = 255;
// Item lists are ours, but a walk never trusts a link for ever.
constexpr int32_t kMaxItems = 32767;
// MarkMenuChanged stops after this many menus, so a parent chain that loops back on itself still
// ends.
constexpr int kMaxParentChain = 64;
constexpr OSErr kMenuMemoryErr = -108;
constexpr OSErr kMenuNoMenuErr = -109;

// Made by InitMenus. Regular menus fill the first regularCount entries and hierarchical ones
// follow directly; InsertMenu and DeleteMenu keep that order and their index arithmetic relies on
// it.
MenuListHandle gMenuList = nullptr;
int32_t gMenuChoice = 0;
int16_t gLastChoiceMenuID = 0;
bool gTracking = false;

// ---- 1. Helpers ----

bool DefaultEncodingIsJapanese() { return GetDefaultTextEncoding() == 1536; }

// Cuts UTF-8 at a character boundary no later than `limit` bytes.
void CutUtf8(std::string* text, size_t limit) {
  if (text->size() <= limit) return;
  // The byte at `limit` is the first to go. If it is a continuation byte (10xxxxxx), a character
  // straddles the cut and is dropped whole: with a two-byte character at 254 and 255 and a limit
  // of 255, end steps back to 254.
  size_t end = limit;
  while (end > 0 && (static_cast<uint8_t>((*text)[end]) & 0xC0) == 0x80) --end;
  text->resize(end);
}

// Text in the layer's default encoding -> UTF-8, at most 255 bytes.
std::string ToUtf8(const char* text, size_t length) {
  if (!text || length == 0) return {};
  int32_t outLength = 0;
  char* converted = DefaultEncodingIsJapanese()
                        ? ShiftJisToUtf8(text, 0, static_cast<int32_t>(length), &outLength)
                        : MacRomanToUtf8(text, 0, static_cast<int32_t>(length), &outLength);
  std::string result = converted ? std::string(converted, static_cast<size_t>(outLength)) : std::string{};
  ReleaseScratchBuffer(converted);
  // Callers copy the result as a C string, so whatever follows an embedded NUL is dropped and
  // size() stays equal to strlen().
  const size_t nul = result.find('\0');
  if (nul != std::string::npos) result.resize(nul);
  CutUtf8(&result, kMaxTextBytes);
  return result;
}

// UTF-8 -> the layer's default encoding into a 256-byte buffer.
void FromUtf8(const char* text, char* buffer) {
  // Written first, so each early return leaves an empty C string in the buffer.
  buffer[0] = '\0';
  if (!text || !*text) return;
  int32_t outLength = 0;
  char* converted = DefaultEncodingIsJapanese()
                        ? Utf8ToShiftJis(text, 0, static_cast<int32_t>(std::strlen(text)), &outLength)
                        : Utf8ToMacRoman(text, 0, static_cast<int32_t>(std::strlen(text)), &outLength);
  if (!converted) return;
  int32_t length = outLength < kMaxTextBytes ? outLength : kMaxTextBytes;
  // A Shift-JIS lead byte must not be left without its second byte.
  if (length == kMaxTextBytes && outLength > kMaxTextBytes && DefaultEncodingIsJapanese()) {
    // A second byte can have the same value as a lead byte, so the last byte alone tells nothing.
    // The walk goes from the start by whole characters: 300 bytes of two-byte characters stop at
    // 254, because 254 + 2 would pass 255.
    int32_t at = 0;
    while (at < length) {
      const uint8_t c = static_cast<uint8_t>(converted[at]);
      const int32_t width = ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) ? 2 : 1;
      if (at + width > length) break;
      at += width;
    }
    length = at;
  }
  std::memcpy(buffer, converted, static_cast<size_t>(length));
  buffer[length] = '\0';
  ReleaseScratchBuffer(converted);
}

// Resizing the list handle can move its block, so this pointer holds until the next SetHandleSize;
// InsertMenu fetches it after resizing.
MenuList* List() { return gMenuList ? *gMenuList : nullptr; }
// Counts entries, not live menus: DisposeMenu empties an entry without lowering the counts, so a
// walk must test each entry for null.
int32_t EntryCount() { return List() ? List()->regularCount + List()->hierarchicalCount : 0; }

void Resize(MenuHandle menu, int16_t item) {
  if (auto calc = MenuDrawing().CalcMenuItemSize) calc(menu, item);
}

// For changes that can alter an item's measurements; enabling and disabling call MarkMenuChanged
// alone.
void Changed(MenuHandle menu, int16_t item) {
  Resize(menu, item);
  MarkMenuChanged(menu);
}

// Does not unlink the item: the caller must have taken it out of the list first, as DisposeMenu
// does by moving firstItem on.
void FreeItem(MenuItemRecord* item) {
  if (item->itemText) DisposePtrTagged(item->itemText);
  if (item->itemImage)
    if (auto release = MenuDrawing().ReleaseMenuItemImage) release(item->itemImage);
  DisposePtrTagged(item);
}

// The copy belongs to the item from then on; FreeItem or the next text change disposes it. Null
// when there is no memory.
char* NewItemText(const std::string& text) {
  char* copy = NewPtrTagged(static_cast<int32_t>(text.size() + 1), kMenuItemTextTag);
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

bool IsSeparatorText(const char* text) { return text && text[0] == '-'; }

// A submenu is marked in one of two ways, by a special key value or by a non-zero submenuID.
// GetMenuItemHierarchicalID shows where each keeps the submenu's id.
bool OpensSubmenu(const MenuItemRecord* item) {
  return item->keyEquivalent == kMenuKeySubmenu || item->submenuID != 0;
}

// Sets a one-byte field of an item, with its size and the change mark when
// it changed.
void SetRecordByte(MenuHandle menu, int16_t item, MenuItemRecord* record, uint8_t MenuItemRecord::*field,
                   uint8_t value) {
  // An equal value ends here, so setting the same mark again and again causes no new measuring or
  // redrawing.
  if (record->*field == value) return;
  record->*field = value;
  Changed(menu, item);
}

void SetItemByte(MenuHandle menu, int16_t item, uint8_t MenuItemRecord::*field, uint8_t value) {
  if (MenuItemRecord* record = GetMenuItemPtr(menu, item)) SetRecordByte(menu, item, record, field, value);
}

// The segment's metacharacters and text applied to the item (record null:
// no such item, the metacharacters are read and nothing is stored).
OSErr ApplyItemString(MenuHandle menu, int16_t item, MenuItemRecord* record, const char* segment) {
  // Leading metacharacters are consumed one after another until other text is met: "(/QQuit"
  // disables the item, sets its key to Q and leaves "Quit". They count at the front only, so a
  // slash further on is plain text.
  const char* p = segment;
  for (;;) {
    const char c = p[0];
    // No item string turns an item on again: giving "Open" to a disabled item leaves it disabled.
    if (c == '(') {
      if (record && record->enabled != 0) {
        record->enabled = 0;
        MarkMenuChanged(menu);
      }
      ++p;
      continue;
    }
    // A metacharacter with nothing after it is text, so "/" names an item "/". The test also keeps
    // a NUL away from strchr below, which would otherwise match the end of kStyles.
    if ((c != '!' && c != '/' && c != '^' && c != '<') || p[1] == '\0') break;
    const uint8_t value = static_cast<uint8_t>(p[1]);
    if (record) {
      if (c == '!') SetRecordByte(menu, item, record, &MenuItemRecord::markChar, value);
      else if (c == '/') SetRecordByte(menu, item, record, &MenuItemRecord::keyEquivalent, value);
      else if (c == '^') SetRecordByte(menu, item, record, &MenuItemRecord::iconNumber, static_cast<uint8_t>(value - '0'));
      else {
        static const char kStyles[] = "BIUOS";
        const char* style = std::strchr(kStyles, p[1]);
        if (style)
          SetRecordByte(menu, item, record, &MenuItemRecord::itemStyle, static_cast<uint8_t>(1u << (style - kStyles)));
      }
    }
    p += 2;
  }
  // One backslash ends the metacharacters and is dropped: "\(none)" gives the text "(none)".
  if (*p == '\\') ++p;
  if (!record) return 0;
  const std::string text = ToUtf8(p, std::strlen(p));
  // Empty text is stored as a null pointer, so null and "" compare as equal and no change is
  // marked.
  const char* old = record->itemText ? record->itemText : "";
  if (text == old) return 0;
  // The new copy is made before the old one is freed, so a lack of memory leaves the former text
  // in place. The metacharacters have already taken effect by then.
  char* fresh = text.empty() ? nullptr : NewItemText(text);
  if (!text.empty() && !fresh) return kMenuMemoryErr;
  if (record->itemText) DisposePtrTagged(record->itemText);
  record->itemText = fresh;
  Changed(menu, item);
  return 0;
}

// Where insertion stands: the item the next one follows (null: the head),
// its number and the menu's item count. Kept by callers that insert many
// items, so that each insertion costs the same however long the menu is.
struct InsertionPoint {
  MenuItemRecord* previous;
  int16_t number;
  int32_t total;
};

OSErr InsertSegments(MenuHandle menu, const char* text, InsertionPoint* at) {
  // The first segment makes an item even when it is empty; a later empty one ends the work. So ""
  // adds one blank item, "Cut;Copy;" adds two, and "Cut;;Copy" adds just Cut.
  const char* start = text;
  for (bool first = true;; first = false) {
    const char* end = std::strchr(start, ';');
    const std::string segment = end ? std::string(start, end) : std::string(start);
    if (!first && segment.empty()) return 0;
    // A full menu stops the insertion yet still answers 0; a caller that must know compares the
    // item count, as AddResMenu does.
    if (at->total >= kMaxItems) return 0;
    auto* item = reinterpret_cast<MenuItemRecord*>(NewPtrClearTagged(sizeof(MenuItemRecord), kMenuItemTag));
    if (!item) return kMenuMemoryErr;
    item->mnemonic.position = -1;
    // Judged on the raw segment, before its metacharacters are read: "-" starts disabled here,
    // while "(-" starts enabled and its '(' then disables it.
    item->enabled = IsSeparatorText(segment.c_str()) ? 0 : 1;
    if (at->previous) {
      item->next = at->previous->next;
      at->previous->next = item;
    } else {
      item->next = (*menu)->firstItem;
      (*menu)->firstItem = item;
    }
    at->previous = item;
    ++at->number;
    ++at->total;
    // The item must be linked and numbered by now, because the sizing procedure is given the menu
    // and an item number, not the record.
    ApplyItemString(menu, at->number, item, segment.c_str());
    if (!end) return 0;
    start = end + 1;
  }
}

}  // namespace

// Bytes for the list's header and that many handles. A menu bar from GetNewMBar has the same
// layout, which lets SetMenuBar copy it whole; the size for 0 entries is the least it accepts.
int32_t MenuListSize(int32_t entries) {
  return static_cast<int32_t>(offsetof(MenuList, menus) + sizeof(MenuHandle) * static_cast<size_t>(entries));
}

InstalledTable<MenuDrawingProcs>& MenuDrawingTable() {
  static InstalledTable<MenuDrawingProcs> table;
  return table;
}

// Climbs through parentMenu, so the menus above a changed submenu are marked as well. Nothing is
// drawn here: the flags wait until something such as DrawMenuBar acts on them.
void MarkMenuChanged(MenuHandle menu) {
  for (int step = 0; menu && *menu && step < kMaxParentChain; ++step) {
    if (!(*menu)->needsRebuild) (*menu)->needsRebuild = 1;
    if (List()) List()->needsRedraw = 1;
    menu = (*menu)->parentMenu;
  }
}

Collection GetMenuProperties(MenuHandle menu) { return menu && *menu ? (*menu)->properties : nullptr; }

// ---- 2. The menu list and the bar ----

void InitMenus() {
  // A second call keeps the existing list and its menus and just asks for the bar to be rebuilt.
  if (!gMenuList) gMenuList = reinterpret_cast<MenuListHandle>(NewHandleClearTagged(MenuListSize(0), kMenuListTag));
  if (!gMenuList) return;
  List()->needsRebuild = 1;
}

MenuListHandle GetMenuList() { return gMenuList; }

// Regular menus come first in the list, so they are found before hierarchical ones. Null when the
// id is not listed.
MenuHandle GetMenuHandle(int16_t menuID) {
  const int32_t count = EntryCount();
  for (int32_t i = 0; i < count; ++i) {
    MenuHandle menu = List()->menus[i];
    if (menu && *menu && (*menu)->menuID == menuID) return menu;
  }
  return nullptr;
}

void InsertMenu(MenuHandle menu, int16_t beforeID) {
  // A menu whose id is already listed is refused, since GetMenuHandle and DeleteMenu find menus by
  // id and stop at the first match.
  if (!menu || !*menu || !gMenuList || GetMenuHandle((*menu)->menuID)) return;
  const int32_t count = EntryCount();
  SetHandleSize(reinterpret_cast<Handle>(gMenuList), MenuListSize(count + 1));
  // The size read back tells whether the handle grew. If not, the counts are still untouched and
  // the list stays as it was.
  if (GetHandleSize(reinterpret_cast<Handle>(gMenuList)) != MenuListSize(count + 1)) return;
  MenuList* list = List();
  // Hierarchical menus go to the very end and have no title in the bar, so this branch asks for no
  // rebuild.
  if (beforeID == -1) {
    (*menu)->isHierarchical = 1;
    list->menus[count] = menu;
    ++list->hierarchicalCount;
    return;
  }
  (*menu)->isHierarchical = 0;
  // The place after the last regular menu serves for a beforeID of 0 and for one that is not
  // found. With 3 regular and 2 hierarchical menus, at is 3 and the move below shifts the 2
  // hierarchical entries up by one.
  int32_t at = list->regularCount;
  if (beforeID != 0) {
    for (int32_t i = 0; i < list->regularCount; ++i) {
      MenuHandle listed = list->menus[i];
      if (listed && *listed && (*listed)->menuID == beforeID) {
        at = i;
        break;
      }
    }
  }
  std::memmove(&list->menus[at + 1], &list->menus[at], sizeof(MenuHandle) * static_cast<size_t>(count - at));
  list->menus[at] = menu;
  ++list->regularCount;
  list->needsRebuild = 1;
}

// Takes the menu out of the list without disposing it. The search reads the id from the live
// record, so to remove the entry as well as the menu, call this before DisposeMenu.
void DeleteMenu(int16_t menuID) {
  const int32_t count = EntryCount();
  for (int32_t i = 0; i < count; ++i) {
    MenuList* list = List();
    MenuHandle menu = list->menus[i];
    if (!menu || !*menu || (*menu)->menuID != menuID) continue;
    std::memmove(&list->menus[i], &list->menus[i + 1], sizeof(MenuHandle) * static_cast<size_t>(count - i - 1));
    if (i < list->regularCount) {
      --list->regularCount;
      list->needsRebuild = 1;
    } else {
      --list->hierarchicalCount;
    }
    SetHandleSize(reinterpret_cast<Handle>(gMenuList), MenuListSize(count - 1));
    return;
  }
}

// The resource is a big-endian 16-bit count followed by that many 16-bit menu ids. The answer is a
// separate block that has no effect on the bar until SetMenuBar copies it.
Handle GetNewMBar(int16_t mbarID) {
  Handle resource = GetResource(MakeTag("MBAR"), mbarID);
  if (!resource || !*resource) return nullptr;
  ByteReader in(*resource, static_cast<size_t>(GetHandleSize(resource)));
  int16_t count = 0;
  std::vector<int16_t> ids;
  // Checks that count * 2 bytes remain (6 for a count of 3), so the reads in the loop below cannot
  // run out.
  if (!in.ReadI16BE(count) || count < 0 || !in.CanRead(static_cast<size_t>(count), 2)) {
    WriteLogLine("MBAR %d: damaged (count %d, %d bytes)", mbarID, count, GetHandleSize(resource));
    ReleaseResource(resource);
    return nullptr;
  }
  for (int16_t i = 0; i < count; ++i) {
    int16_t id = 0;
    in.ReadI16BE(id);
    ids.push_back(id);
  }
  ReleaseResource(resource);
  Handle bar = NewHandleClearTagged(MenuListSize(count), kMenuBarTag);
  if (!bar) return nullptr;
  for (int16_t i = 0; i < count; ++i) {
    // The menu is made before *bar is read, so no pointer into the bar is held across these
    // allocations. A menu that cannot be made leaves a null entry, which still counts.
    MenuHandle menu = GetMenuFromResource(ids[static_cast<size_t>(i)]);
    reinterpret_cast<MenuList*>(*bar)->menus[i] = menu;
  }
  reinterpret_cast<MenuList*>(*bar)->regularCount = count;
  return bar;
}

void SetMenuBar(Handle menuBar) {
  if (!gMenuList) {
    Collapse("%s", "InitMenus() est manquant dans les ints du programme");
    return;
  }
  if (!menuBar || !*menuBar || GetHandleSize(menuBar) < MenuListSize(0)) return;
  const MenuList* bar = reinterpret_cast<const MenuList*>(*menuBar);
  // Each count is tested as well as the total, since a negative one could hide in the sum: -1 and
  // 3 would pass for 2 entries.
  const int32_t barEntries = int32_t{bar->regularCount} + bar->hierarchicalCount;
  if (bar->regularCount < 0 || bar->hierarchicalCount < 0 || GetHandleSize(menuBar) < MenuListSize(barEntries))
    return;
  // A menu the new bar holds as well is kept: disposing it would leave the
  // new list pointing at freed memory.
  auto inNewBar = [&](MenuHandle menu) {
    for (int32_t j = 0; j < barEntries; ++j)
      if (reinterpret_cast<const MenuList*>(*menuBar)->menus[j] == menu) return true;
    return false;
  };
  // DisposeMenu empties entries but leaves the counts alone, so the indexes stay valid through the
  // loop.
  for (int32_t i = EntryCount() - 1; i >= 0; --i) {
    MenuHandle menu = List()->menus[i];
    if (menu && !inNewBar(menu)) DisposeMenu(menu);
  }
  const int32_t size = GetHandleSize(menuBar);
  SetHandleSize(reinterpret_cast<Handle>(gMenuList), size);
  if (GetHandleSize(reinterpret_cast<Handle>(gMenuList)) != size) return;
  // The block menuBar stays with the caller, but its menus are now those of the list. The copy
  // overwrites the list's flags too, so needsRebuild has to be set after it.
  std::memcpy(*gMenuList, *menuBar, static_cast<size_t>(size));
  List()->needsRebuild = 1;
}

// Either slot may be empty. The native one acts when the list's rebuild or redraw flag asks for
// it, so changes must be marked before this call.
void DrawMenuBar() {
  if (auto draw = MenuDrawing().DrawInWindowMenuBar) draw();
  if (auto rebuild = MenuDrawing().RebuildNativeMenuBar) rebuild();
}

void FlashMenuTitle(int16_t menuID) {
  MenuHandle menu = GetMenuHandle(menuID);
  if (!menu) return;
  if (auto flash = MenuDrawing().FlashNativeMenuTitle) flash((*menu)->nativeMenu);
}

void FlashMenuById(int16_t menuID) {
  auto toggle = MenuDrawing().ToggleNativeMenuHighlight;
  if (!toggle) return;
  // A null menu stands for every title, so id 0 turns over the whole bar; an id that is not listed
  // does nothing.
  if (menuID == 0) {
    toggle(nullptr);
    return;
  }
  if (MenuHandle menu = GetMenuHandle(menuID)) toggle((*menu)->nativeMenu);
}

// With 0 it flashes the title of the last choice and forgets that choice, so a second call with 0
// does nothing.
void HiliteMenu(int16_t menuID) {
  if (menuID == 0) {
    menuID = gLastChoiceMenuID;
    gLastChoiceMenuID = 0;
    if (menuID == 0) return;
  }
  FlashMenuTitle(menuID);
}

int32_t MenuChoice() { return gMenuChoice; }
bool IsMenuTracking() { return gTracking; }
void SetMenuChoice(int32_t choice) { gMenuChoice = choice; }
void SetLastChoiceMenuID(int16_t menuID) { gLastChoiceMenuID = menuID; }
int16_t GetLastChoiceMenuID() { return gLastChoiceMenuID; }
void SetMenuTracking(bool tracking) { gTracking = tracking; }

// ---- 3. Menus and resources ----

MenuHandle NewMenu(int16_t menuID, const char* title) {
  auto menu = reinterpret_cast<MenuHandle>(NewHandleClearTagged(sizeof(MenuRecord), kMenuRecordTag));
  if (!menu) return nullptr;
  Collection properties = NewCollection();
  if (!properties) {
    DisposeHandle(reinterpret_cast<Handle>(menu));
    return nullptr;
  }
  MenuRecord* record = *menu;
  record->menuID = menuID;
  // Copied at this moment: a menu made before the drawing table is filled keeps what the slot held
  // then.
  record->menuProc = MenuDrawing().StandardMenuDef;
  record->properties = properties;
  // Bit 0 stands for the whole menu, and a resource uses bits 1 to 31 for its first 31 items. Once
  // a menu is made, an item's own state lives in its enabled byte.
  record->enableFlags = 0xFFFFFFFFu;
  // Conversion can lengthen the text, but ToUtf8 cuts its result to 255 bytes, so title needs room
  // for 256 with the NUL.
  const std::string utf8 = ToUtf8(title, title ? std::strlen(title) : 0);
  std::memcpy(record->title, utf8.c_str(), utf8.size() + 1);
  record->mnemonic.position = -1;
  MarkMenuChanged(menu);
  return menu;
}

namespace {

struct MenuResourceItem {
  std::string text;  // default encoding, as stored
  uint8_t icon, key, mark, style;
};

// The whole resource is checked before a menu is made: a damaged one gives
// no menu at all.
bool ParseMenuResource(const void* data, size_t size, uint32_t* enableFlags, std::string* title,
                       std::vector<MenuResourceItem>* items) {
  ByteReader in(data, size);
  uint8_t length = 0;
  // Ten header bytes, four bytes of flags and one length byte come before the title, which is why
  // its text starts at offset 15.
  if (!in.Skip(10) || !in.ReadU32BE(*enableFlags) || !in.ReadU8(length) || !in.CanRead(length)) return false;
  title->assign(static_cast<const char*>(data) + 15, length);
  in.Skip(length);
  // The end of the data ends the list as well as a zero length does.
  while (in.ReadU8(length) && length != 0) {
    MenuResourceItem item;
    // The text and the four attribute bytes after it are checked together, so the five reads below
    // need no tests of their own.
    if (!in.CanRead(size_t{length} + 4)) return false;
    item.text.resize(length);
    in.ReadBytes(item.text.data(), length);
    in.ReadU8(item.icon);
    in.ReadU8(item.key);
    in.ReadU8(item.mark);
    in.ReadU8(item.style);
    items->push_back(std::move(item));
  }
  return true;
}

}  // namespace

MenuHandle MenuFromResourceBytes(int16_t menuID, const void* data, int32_t size) {
  uint32_t enableFlags = 0;
  std::string title;
  std::vector<MenuResourceItem> items;
  if (!data || size < 0 || !ParseMenuResource(data, static_cast<size_t>(size), &enableFlags, &title, &items)) {
    WriteLogLine("MENU %d: damaged (%d bytes)", menuID, size);
    return nullptr;
  }
  MenuHandle menu = NewMenu(menuID, title.c_str());
  if (!menu) return nullptr;
  InsertionPoint at{nullptr, 0, 0};
  for (const MenuResourceItem& item : items) {
    // The text follows the item-string rules, and the resource's own bytes then replace any icon,
    // key, mark or style set there. A text such as "Cut;Copy" makes two items, and the bytes go to
    // Copy, where at.previous then stands.
    if (InsertSegments(menu, item.text.c_str(), &at) != 0) break;
    MarkMenuChanged(menu);
    if (!at.previous) break;
    SetRecordByte(menu, at.number, at.previous, &MenuItemRecord::iconNumber, item.icon);
    SetRecordByte(menu, at.number, at.previous, &MenuItemRecord::keyEquivalent, item.key);
    SetRecordByte(menu, at.number, at.previous, &MenuItemRecord::markChar, item.mark);
    SetRecordByte(menu, at.number, at.previous, &MenuItemRecord::itemStyle, item.style);
  }
  (*menu)->enableFlags = enableFlags;
  // Clear bits switch items off, but set bits switch none on, so separators stay disabled. Flags
  // of 0xFFFFFFFB have bit 2 clear and disable item 2; items from 32 on have no bit and are left
  // alone.
  const int16_t count = CountMenuItems(menu);
  for (int16_t i = 1; i <= 31 && i <= count; ++i)
    if (!(enableFlags & (1u << i))) DisableMenuItem(menu, i);
  return menu;
}

MenuHandle GetMenuFromResource(int16_t menuID) {
  Handle resource = GetResource(MakeTag("MENU"), menuID);
  if (!resource || !*resource) return nullptr;
  // The parser works on a raw pointer into the resource, so the block is locked meanwhile. The
  // menu keeps copies of everything, so the resource can go as soon as it is built.
  HLock(resource);
  MenuHandle menu = MenuFromResourceBytes(menuID, *resource, GetHandleSize(resource));
  HUnlock(resource);
  ReleaseResource(resource);
  return menu;
}

MenuHandle GetMenu(int16_t menuID) { return GetMenuFromResource(menuID); }

void DisposeMenu(MenuHandle menu) {
  if (!menu || !*menu) return;
  (*menu)->parentMenu = nullptr;
  // The parent link is already cut, so marking this menu changed does not climb to the menus above
  // it. Each item is unlinked before it is freed.
  while (MenuItemRecord* item = (*menu)->firstItem) {
    (*menu)->firstItem = item->next;
    FreeItem(item);
    MarkMenuChanged(menu);
  }
  DisposeCollection((*menu)->properties);
  (*menu)->properties = nullptr;
  // Tasks may be filed under the handle or under the record pointer, so both are purged, and
  // before DisposeHandle, while *menu can still be read.
  PurgeWindowDeferredTasks(menu);
  PurgeWindowDeferredTasks(*menu);
  // A disposed menu must not stay reachable: its list entry becomes empty
  // (every walk skips empty entries) and its submenus forget it.
  for (int32_t i = 0; i < EntryCount(); ++i) {
    MenuHandle listed = List()->menus[i];
    if (listed == menu) List()->menus[i] = nullptr;
    else if (listed && *listed && (*listed)->parentMenu == menu) (*listed)->parentMenu = nullptr;
  }
  DisposeHandle(reinterpret_cast<Handle>(menu));
}

// ---- 4. Item strings ----

int16_t CountMenuItems(MenuHandle menu) {
  if (!menu || !*menu) return 0;
  int32_t count = 0;
  for (MenuItemRecord* item = (*menu)->firstItem; item && count < kMaxItems; item = item->next) ++count;
  return static_cast<int16_t>(count);
}

// Items are numbered from 1; zero, a negative number or one past the end gives null. Each call
// walks from the head, which is why bulk insertion carries an InsertionPoint instead.
MenuItemRecord* GetMenuItemPtr(MenuHandle menu, int16_t item) {
  if (!menu || !*menu || item <= 0) return nullptr;
  MenuItemRecord* record = (*menu)->firstItem;
  for (int16_t i = 1; record && i < item; ++i) record = record->next;
  return record;
}


// A missing item is no error: the string is read, nothing is stored and the answer is 0. A missing
// menu answers kMenuNoMenuErr.
OSErr ParseMenuItemString(MenuHandle menu, int16_t item, const char* segment) {
  if (!menu || !*menu) return kMenuNoMenuErr;
  return ApplyItemString(menu, item, GetMenuItemPtr(menu, item), segment ? segment : "");
}


OSErr InsertMenuItemsFromString(MenuHandle menu, const char* text, int16_t afterItem) {
  if (!menu || !*menu) return kMenuNoMenuErr;
  const int16_t count = CountMenuItems(menu);
  // A number past the end appends: with 5 items, 99 becomes 5. Zero or less inserts at the head.
  if (afterItem > count) afterItem = count;
  InsertionPoint at{afterItem > 0 ? GetMenuItemPtr(menu, afterItem) : nullptr, 0, count};
  at.number = at.previous ? afterItem : 0;
  return InsertSegments(menu, text ? text : "", &at);
}

OSErr AppendMenu(MenuHandle menu, const char* text) {
  const OSErr result = InsertMenuItemsFromString(menu, text, CountMenuItems(menu));
  // An empty string adds a blank item whose text never changes, so nothing inside the insertion
  // marks the menu; this call does.
  MarkMenuChanged(menu);
  return result;
}

OSErr InsertMenuItem(MenuHandle menu, const char* text, int16_t afterItem) {
  const OSErr result = InsertMenuItemsFromString(menu, text, afterItem);
  MarkMenuChanged(menu);
  return result;
}

void AddResMenu(MenuHandle menu, FourCharTag resourceType, int16_t afterItem) {
  if (!menu || !*menu) return;
  std::vector<std::string> names;
  const bool loading = GetResLoad();
  // With loading off, the resources can be listed for their names without reading their data. The
  // former setting is put back after the loop.
  SetResLoad(false);
  const int16_t resources = Count1Resources(resourceType);
  for (int16_t i = 1; i <= resources; ++i) {
    Handle resource = Get1IndResource(resourceType, i);
    if (!resource) continue;
    int16_t id = 0;
    FourCharTag type = 0;
    char name[256] = {};
    GetResInfo(resource, &id, &type, name);
    if (name[0]) names.emplace_back(name);
  }
  SetResLoad(loading);
  // Names below this index came from resources, in the default encoding; those from it on came
  // from the font table. The loop below tells them apart by it.
  const size_t named = names.size();
  if (resourceType == MakeTag("FONT")) {
    const uint32_t fonts = CountFonts();
    for (uint32_t i = 0; i < fonts; ++i)
      if (const FontTableEntry* font = GetFontEntryByIndex(static_cast<int32_t>(i)); font && font->name[0])
        names.emplace_back(font->name);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    // A name is plain text: a backslash keeps a leading metacharacter, and
    // ';' would split it, so it is written in afterwards.
    const int16_t before = CountMenuItems(menu);
    if (InsertMenuItemsFromString(menu, "\\", afterItem) != 0 || CountMenuItems(menu) == before) break;
    ++afterItem;
    MenuItemRecord* item = GetMenuItemPtr(menu, afterItem);
    std::string text = ToUtf8(names[i].c_str(), names[i].size());
    if (i >= named) {
      text = names[i];  // font names are UTF-8 already
      CutUtf8(&text, kMaxTextBytes);
      item->fontKindMarker = 14;
    }
    item->itemText = text.empty() ? nullptr : NewItemText(text);
    item->enabled = 1;
    Changed(menu, afterItem);
  }
}

void AppendResMenu(MenuHandle menu, FourCharTag resourceType) {
  AddResMenu(menu, resourceType, CountMenuItems(menu));
}

// ---- 5. Item fields ----

void SetMenuItemText(MenuHandle menu, int16_t item, const char* text) { ParseMenuItemString(menu, item, text); }

// The buffer must hold 256 bytes, as up to 255 and a NUL are written. A missing item gives an
// empty string.
void GetMenuItemText(MenuHandle menu, int16_t item, char* buffer) {
  if (!buffer) return;
  buffer[0] = '\0';
  if (MenuItemRecord* record = GetMenuItemPtr(menu, item)) FromUtf8(record->itemText, buffer);
}

void EnableMenuItem(MenuHandle menu, int16_t item) {
  if (!menu || !*menu || item < 0) return;
  // Item 0 means the menu as a whole, kept in bit 0 of enableFlags. Other items use their own
  // enabled byte, and bits 1 to 31 are not updated.
  if (item == 0) {
    if ((*menu)->enableFlags & 1u) return;
    (*menu)->enableFlags |= 1u;
    MarkMenuChanged(menu);
    return;
  }
  MenuItemRecord* record = GetMenuItemPtr(menu, item);
  if (!record || record->enabled == 1) return;
  record->enabled = 1;
  MarkMenuChanged(menu);
}

void DisableMenuItem(MenuHandle menu, int16_t item) {
  if (!menu || !*menu || item < 0) return;
  if (item == 0) {
    if (!((*menu)->enableFlags & 1u)) return;
    (*menu)->enableFlags &= ~1u;
    MarkMenuChanged(menu);
    return;
  }
  MenuItemRecord* record = GetMenuItemPtr(menu, item);
  if (!record || record->enabled == 0) return;
  record->enabled = 0;
  MarkMenuChanged(menu);
}

// The menu's own bit comes first: while it is clear, each item answers 0 whatever its byte says.
// Separators and items without text answer 0 even when their byte is 1.
int16_t IsMenuItemEnabled(MenuHandle menu, int16_t item) {
  if (!menu || !*menu || !((*menu)->enableFlags & 1u)) return 0;
  if (item == 0) return 1;
  const MenuItemRecord* record = GetMenuItemPtr(menu, item);
  if (!record || !record->itemText || IsSeparatorText(record->itemText)) return 0;
  return record->enabled;
}

void CheckMenuItem(MenuHandle menu, int16_t item, bool on) {
  SetItemMark(menu, item, on ? kMenuCheckMark : 0);
}

void SetItemMark(MenuHandle menu, int16_t item, uint8_t markChar) {
  SetItemByte(menu, item, &MenuItemRecord::markChar, markChar);
}
void SetItemCmd(MenuHandle menu, int16_t item, uint8_t keyEquivalent) {
  SetItemByte(menu, item, &MenuItemRecord::keyEquivalent, keyEquivalent);
}
void SetItemIcon(MenuHandle menu, int16_t item, uint8_t iconNumber) {
  SetItemByte(menu, item, &MenuItemRecord::iconNumber, iconNumber);
}
void SetItemStyle(MenuHandle menu, int16_t item, uint8_t style) {
  SetItemByte(menu, item, &MenuItemRecord::itemStyle, style);
}

void GetMenuItemIconSize(int16_t iconNumber, int16_t* width, int16_t* height) {
  // 32 by 32 stands when no colour icon is found. The icon is loaded and disposed on each call,
  // just to measure it.
  int16_t w = 32;
  int16_t h = 32;
  if (ColorIconHandle icon = GetColorIcon(static_cast<int16_t>(iconNumber + kMenuIconIdBase))) {
    const Rect bounds = ColorIconBounds(icon);
    w = static_cast<int16_t>(bounds.right - bounds.left);
    h = static_cast<int16_t>(bounds.bottom - bounds.top);
    DisposeColorIcon(icon);
  }
  if (width) *width = w;
  if (height) *height = h;
}

OSErr GetMenuItemHierarchicalID(MenuHandle menu, int16_t item, int16_t* id) {
  const MenuItemRecord* record = GetMenuItemPtr(menu, item);
  if (!record) return paramErr;
  // A non-zero submenuID wins. Otherwise an item with the submenu key keeps the id in its mark
  // byte: a markChar of 130 gives 130. One byte ends at 255, so larger ids need submenuID.
  int16_t found = static_cast<int16_t>(record->submenuID);
  if (found == 0 && record->keyEquivalent == kMenuKeySubmenu) found = record->markChar;
  if (id) *id = found;
  return 0;
}

// ---- 6. The Edit menu and the modal-dialog state ----

int16_t FindEditMenu(int16_t* menuID) {
  // The Edit menu is known by its shape, not its title: keys X, C and V on items 3, 4 and 5, as
  // when Undo and a separator come first. Disabled menus are passed over.
  for (int32_t i = 0; i < EntryCount(); ++i) {
    MenuHandle menu = List()->menus[i];
    if (!menu || !*menu || !((*menu)->enableFlags & 1u)) continue;
    int16_t number = 0;
    int16_t cutItem = 0;
    for (const MenuItemRecord* item = (*menu)->firstItem; item && number < kMaxItems; item = item->next) {
      ++number;
      // Such an item may use its key byte as a submenu marker, so it is not compared with a
      // command key.
      if (OpensSubmenu(item)) continue;
      if (item->keyEquivalent == 'X' && item->modifiers == 0) {
        cutItem = number;
        break;
      }
    }
    if (cutItem != 3) continue;
    const MenuItemRecord* copy = GetMenuItemPtr(menu, 4);
    const MenuItemRecord* paste = GetMenuItemPtr(menu, 5);
    if (copy && paste && copy->keyEquivalent == 'C' && paste->keyEquivalent == 'V') {
      if (menuID) *menuID = (*menu)->menuID;
      return 1;
    }
    return 0;
  }
  return 0;
}

MenuHandle GetContextualEditMenu() {
  // Each call makes a new menu that is not in the menu list, so the caller has to dispose it.
  if (MenuHandle menu = GetMenuFromResource(kContextualEditMenuID)) return menu;
  const bool french = GetInterfaceLanguage() == 0;
  MenuHandle menu = NewMenu(kContextualEditMenuID, french ? "Edition contextuelle" : "Contextual Edit");
  if (!menu) return nullptr;
  AppendMenu(menu, french ? "Couper;Copier;Coller;Effacer;Tout selectionner" : "Cut;Copy;Paste;Clear;Select All");
  return menu;
}

void SaveMenuBarState(MenuBarState* state) {
  // A non-null savedFlags means the state is already saved; saving again would record the zeros
  // written below. The caller must therefore start with it null.
  if (!state || state->savedFlags || !gMenuList) return;
  const int16_t count = List()->regularCount;
  // Room for at least one entry is asked for, so a bar without regular menus also gets a non-null
  // savedFlags.
  auto* saved = reinterpret_cast<uint32_t*>(
      NewPtrClearTagged(static_cast<int32_t>(sizeof(uint32_t)) * (count > 0 ? count : 1), kMenuBarStateTag));
  if (!saved) return;
  // Zeroing the flags clears bit 0, so IsMenuItemEnabled answers 0 for each item of these menus.
  // The items' own bytes are untouched, and putting the flags back restores the former answers.
  for (int16_t i = 0; i < count; ++i) {
    MenuHandle menu = List()->menus[i];
    if (!menu || !*menu) continue;
    saved[i] = (*menu)->enableFlags;
    (*menu)->enableFlags = 0;
  }
  state->menuList = gMenuList;
  state->regularCount = count;
  state->savedFlags = saved;
}

void RestoreMenuBarState(MenuBarState* state) {
  if (!state) return;
  // Flags return by position, so the list must be the same one with as many regular menus as
  // before; otherwise they are dropped and the menus stay as they are.
  if (state->savedFlags && state->menuList == gMenuList && gMenuList && state->regularCount > 0 &&
      List()->regularCount == state->regularCount) {
    for (int16_t i = 0; i < state->regularCount; ++i) {
      MenuHandle menu = List()->menus[i];
      if (menu && *menu) (*menu)->enableFlags = state->savedFlags[i];
    }
  }
  if (state->savedFlags) DisposePtrTagged(state->savedFlags);
  state->savedFlags = nullptr;
  state->menuList = nullptr;
  state->regularCount = 0;
  DrawMenuBar();
}

void ResetMenusForTesting() {
  if (gMenuList) {
    // The menus go before the list handle, because DisposeMenu walks the list to clear entries and
    // parent links.
    for (int32_t i = EntryCount() - 1; i >= 0; --i)
      if (MenuHandle menu = List()->menus[i]) DisposeMenu(menu);
    DisposeHandle(reinterpret_cast<Handle>(gMenuList));
    gMenuList = nullptr;
  }
  gMenuChoice = 0;
  gLastChoiceMenuID = 0;
  gTracking = false;
}
