#include "ui/windows/window_resources.h"

#include <cstring>
#include <initializer_list>

#include "foundation/byte_reader.h"
#include "foundation/host/logs.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/language.h"
#include "foundation/resources/resource_file.h"
#include "foundation/text/text_encoding.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "themes/appearance.h"
#include "themes/theme_manager.h"
#include "ui/lists/list_manager.h"
#include "ui/menus/menu_manager.h"
#include "ui/windows/native_window.h"
#include "ui/windows/window_manager.h"

namespace {

constexpr int32_t kThemeValueAnimationSpeed = 2;
constexpr int32_t kFastSlide = 10;
constexpr uint16_t kHideSlideRight = 2, kHideSlideLeft = 5;

void RedrawFrame(WindowRecord* window) {
  if (window && window->windowDefProc) window->windowDefProc(window->procID, window, wDraw, 0);
}

// The resource's bytes, at least `need` of them; false when missing, and
// false with one log line when shorter.
bool ReadResourceBytes(FourCharTag type, const char* name, int16_t id, uint8_t* out, int32_t need) {
  Handle resource = GetResource(type, id);
  if (!resource) return false;
  const int32_t size = GetHandleSize(resource);
  const bool whole = size >= need && *resource;
  if (whole) std::memcpy(out, *resource, static_cast<size_t>(need));
  else WriteLogLine("'%s' %d is %d bytes, not %d: refused", name, id, size, need);
  ReleaseResource(resource);
  return whole;
}

int16_t IconIdOf(FourCharTag type, const char* name, int16_t id, int16_t missing) {
  uint8_t bytes[2];
  if (!ReadResourceBytes(type, name, id, bytes, 2)) return missing;
  int16_t value = missing;
  ByteReader(bytes, 2).ReadI16BE(value);
  return value;
}

bool IsLive(const WindowRecord* window) {
  for (WindowRecord* list : {WindowList, MenuWindowList})
    for (WindowRecord* w = list; w; w = w->nextWindow)
      if (w == window) return true;
  return false;
}

bool HasDrawerParentProperty(WindowRecord* window) {
  int32_t size = 0;
  return GetCollectionItem(window->extraProperties, kDrawerPropertyTag, kDrawerParentId, &size, nullptr) == 0;
}

bool IsRightSideDrawer(WindowRecord* drawer) {
  uint8_t side = 1;
  int32_t size = 1;
  if (GetCollectionItem(drawer->extraProperties, kDrawerPropertyTag, kDrawerSideId, &size, &side) != 0) return true;
  return side != 0;
}

// Right behind `parent` in the window list (and on the desktop).
void PutBehind(WindowRecord* window, WindowRecord* parent) {
  if (parent->nextWindow == window) return;
  UnlinkWindow(window);
  window->nextWindow = parent->nextWindow;
  parent->nextWindow = window;
  RestackNativeWindows();
}

// The drawers of `parent`, in list order.
int32_t DrawersOf(WindowRecord* parent, WindowRecord** out, int32_t capacity) {
  int32_t n = 0;
  for (WindowRecord* w = WindowList; w && n < capacity; w = w->nextWindow)
    if (w != parent && GetDrawerParent(w) == parent) out[n++] = w;
  return n;
}

void CloseDrawersBelow(WindowRecord* window, int depth) {
  // Drawers of drawers are rare; the bound only stops a loop of parents.
  if (depth > 8) return;
  WindowRecord* drawers[64];
  int32_t n = 0;
  if (window) {
    n = DrawersOf(window, drawers, 64);
  } else {
    for (WindowRecord* w = WindowList; w && n < 64; w = w->nextWindow)
      if (w->windowClass == kDrawerWindowClass && !HasDrawerParentProperty(w)) drawers[n++] = w;
  }
  for (int32_t i = 0; i < n; ++i) {
    CloseDrawersBelow(drawers[i], depth + 1);
    CloseDrawer(drawers[i]);
  }
}

}  // namespace

void SetWindowIconIds(WindowRecord* window, int16_t id) {
  if (!window) return;
  window->iconIds[0] = IconIdOf(MakeTag("wicn"), "wicn", id, kNoWindowIconId);
  window->iconIds[1] = IconIdOf(MakeTag("wcic"), "wcic", id, kNoColorWindowIconId);
  RedrawFrame(window);
}

void SetWindowFrameOptions(WindowRecord* window, int16_t id) {
  if (!window) return;
  uint8_t bytes[3];
  if (ReadResourceBytes(MakeTag("wwnd"), "wwnd", id, bytes, 3)) {
    if (bytes[0]) window->attributes |= kWindowCloseBoxOption;
    else window->attributes &= ~kWindowCloseBoxOption;
    if (bytes[2]) window->frameFlags |= kFrameShowsZoomBox;
    else window->frameFlags &= static_cast<uint8_t>(~kFrameShowsZoomBox);
  } else {
    if (window->goAwayFlag) window->attributes |= kWindowCloseBoxOption;
    else window->attributes &= ~kWindowCloseBoxOption;
    window->frameFlags &= static_cast<uint8_t>(~kFrameShowsZoomBox);
  }
  RedrawFrame(window);
}

WindowRecord* NewMenuWindow(const Rect* bounds, int32_t, int32_t windowClass) {
  // Menu windows live in MenuWindowList: a class outside the menu classes
  // would put the window in the other list. It reads as the class of
  // procedure id 6.
  if (windowClass < kMenuWindowClassFirst || windowClass > kMenuWindowClassLast) windowClass = 12;
  GraphicsPort* saved = GetCurrentPort();
  // Behind the leading windows of class 0, else in front of everything.
  WindowRecord* behind = kFrontmost;
  for (WindowRecord* w = WindowList; w && w->windowClass == kNoWindowClass; w = w->nextWindow) behind = w;
  WindowRecord* window = NewWindow(nullptr, bounds, "", false, 6, behind, false, 0);
  if (!window) {
    SetPort(saved);
    return nullptr;
  }
  SetWindowClass(window, windowClass);
  UnlinkWindow(window);
  window->nextWindow = MenuWindowList;
  MenuWindowList = window;
  RedrawFrame(window);
  if (window->visible) ShowWindow(window);
  SetPort(saved);
  return window;
}

void DisposeMenuWindow(WindowRecord* window) {
  if (!window) return;
  if (window->visible) {
    window->visible = 0;
    OrderNativeWindowOut(window->nativeWindow);
  }
  UnlinkWindow(window);
  DisposeWindow(window);
}

bool SetDrawerParent(WindowRecord* drawer, WindowRecord* parent, bool rightSide) {
  if (!drawer || !parent || drawer == parent) return false;
  if (!drawer->extraProperties) drawer->extraProperties = NewCollection();
  if (!drawer->extraProperties) return false;
  const uint64_t pointer = reinterpret_cast<uintptr_t>(parent);
  const uint8_t side = rightSide ? 1 : 0;
  return AddCollectionItem(drawer->extraProperties, kDrawerPropertyTag, kDrawerParentId, 8, &pointer) == 0 &&
         AddCollectionItem(drawer->extraProperties, kDrawerPropertyTag, kDrawerSideId, 1, &side) == 0;
}

WindowRecord* GetDrawerParent(WindowRecord* window) {
  if (!window || window->windowClass != kDrawerWindowClass || !window->extraProperties) return nullptr;
  uint64_t pointer = 0;
  int32_t size = 8;
  if (GetCollectionItem(window->extraProperties, kDrawerPropertyTag, kDrawerParentId, &size, &pointer) != 0 ||
      size != 8)
    return nullptr;
  auto* parent = reinterpret_cast<WindowRecord*>(static_cast<uintptr_t>(pointer));
  // A parent that was closed since is no parent.
  return parent != window && IsLive(parent) ? parent : nullptr;
}

void PlaceDrawers(WindowRecord* window) {
  if (!window) return;
  if (WindowRecord* parent = GetDrawerParent(window)) PutBehind(window, parent);
  WindowRecord* drawers[64];
  const int32_t n = DrawersOf(window, drawers, 64);
  Rect parentInsets{}, parentContent{};
  GetWindowStructureInsets(window, &parentInsets);  // left, top, right, bottom hold the four
  GetWindowContentRect(window, &parentContent);
  WindowRecord* after = window;
  for (int32_t i = 0; i < n; ++i) {
    WindowRecord* drawer = drawers[i];
    PutBehind(drawer, after);
    after = drawer;
    Rect insets{}, content{};
    GetWindowStructureInsets(drawer, &insets);
    GetWindowContentRect(drawer, &content);
    const int16_t width = static_cast<int16_t>(content.right - content.left);
    Rect to{parentContent.top, 0, parentContent.bottom, 0};
    if (IsRightSideDrawer(drawer)) {
      to.left = static_cast<int16_t>(parentContent.right + parentInsets.right + insets.left);
      to.right = static_cast<int16_t>(to.left + width);
    } else {
      to.right = static_cast<int16_t>(parentContent.left - parentInsets.left - insets.right);
      to.left = static_cast<int16_t>(to.right - width);
    }
    SetWindowBounds(drawer, nullptr, &to, true, false, false, false);
  }
}

int16_t CloseDrawer(WindowRecord* drawer) {
  if (!drawer) return 0;
  const bool right = IsRightSideDrawer(drawer);
  int32_t speed = 0;
  const bool hadSpeed = GetThemeValue(kThemeValueAnimationSpeed, &speed) == 0;
  SetThemeValue(kThemeValueAnimationSpeed, kFastSlide);
  drawer->hideKind = right ? kHideSlideRight : kHideSlideLeft;
  drawer->showDuration = 100;
  HideWindow(drawer);
  SetThemeValue(kThemeValueAnimationSpeed, hadSpeed ? speed : -1);
  return 0;
}

void CloseDrawersOf(WindowRecord* window) { CloseDrawersBelow(window, 0); }

void SetPortListPort(ListRecord** list) {
  if (GraphicsPort* port = GetListPort(list)) SetPort(port);
}

GraphicsPort* GetListPort(ListRecord** list) { return GetWindowPort(GetListWindow(list)); }

WindowRecord* GetListWindow(ListRecord** list) { return list && *list ? (*list)->port : nullptr; }

void LSetRefCon(ListRecord** list, uint32_t value) {
  if (list && *list) (*list)->refCon = value;
}

uint32_t LGetRefCon(ListRecord** list) { return list && *list ? (*list)->refCon : 0; }

void DisableMenuOrItem(MenuRecord** menu, int16_t item) {
  if (!menu || !*menu) return;
  if (item == 0) {
    (*menu)->enableFlags &= ~1u;
    return;
  }
  if (MenuItemRecord* entry = GetMenuItemPtr(menu, item)) entry->enabled = 0;
}

int16_t SetMenuTitleFromEncodedString(MenuRecord** menu, const char* utf8) {
  if (!menu || !*menu || !utf8) return -1;
  const int32_t length = static_cast<int32_t>(std::strlen(utf8));
  const bool japanese = IsJapaneseInterface();
  int32_t encodedLength = 0;
  char* encoded = japanese ? Utf8ToShiftJis(utf8, 0, length, &encodedLength)
                           : Utf8ToMacRoman(utf8, 0, length, &encodedLength);
  if (!encoded) return -1;
  // The record keeps its title in UTF-8: what the default encoding holds of
  // the string, back in UTF-8.
  int32_t backLength = 0;
  char* back = japanese ? ShiftJisToUtf8(encoded, 0, encodedLength, &backLength)
                        : MacRomanToUtf8(encoded, 0, encodedLength, &backLength);
  DisposePtr(encoded);
  if (!back) return -1;
  int32_t n = backLength < 255 ? backLength : 255;
  while (n > 0 && n < backLength && (static_cast<uint8_t>(back[n]) & 0xC0) == 0x80) --n;
  std::memcpy((*menu)->title, back, static_cast<size_t>(n));
  (*menu)->title[n] = 0;
  DisposePtr(back);
  return 0;
}

void DrawListBoxFrame(const Rect* rect, bool active) {
  if (!rect) return;
  if (IsThemeTextEnabled()) {
    DrawThemeListBoxFrame(rect, active ? kThemeStateActive : kThemeStateInactive);
    return;
  }
  RGBColor fore{};
  GetForeColor(&fore);
  ForeColor(33);
  Rect frame = *rect;
  InsetRect(&frame, -2, -2);
  FrameRect(&frame);
  RGBForeColor(&fore);
}

void GetDefaultThemeName(char* out) {
  if (out) std::memcpy(out, "Aqua107", 8);
}
