/*
 * Applies small resources to windows, makes and disposes of menu windows, and holds a few menu,
 * list box and theme helpers. Icon ids and frame options are read through one length-checked
 * reader, stored in the window record and shown by redrawing the frame; a missing or short
 * resource gives a fallback value instead of an error. A menu window is made as an ordinary window
 * in WindowList and then moved to the head of MenuWindowList, so it has to be unlinked from the
 * first before it is linked into the second.
 */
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
#include "ui/menus/menu_manager.h"
#include "ui/windows/native_window.h"
#include "ui/windows/window_manager.h"

namespace {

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
  // Released only after the copy, and on the short path too, so callers never hold the handle.
  ReleaseResource(resource);
  return whole;
}

int16_t IconIdOf(FourCharTag type, const char* name, int16_t id, int16_t missing) {
  uint8_t bytes[2];
  if (!ReadResourceBytes(type, name, id, bytes, 2)) return missing;
  // Starts as the fallback, so a failed read still answers missing. The value is signed and
  // big-endian: bytes FF FE give -2.
  int16_t value = missing;
  ByteReader(bytes, 2).ReadI16BE(value);
  return value;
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
  // Byte 0 decides the close box and byte 2 the zoom box, any nonzero value meaning yes: 1, 0, 0
  // gives a close box without a zoom box. Both bits are set or cleared each time, so nothing stays
  // from an earlier call.
  if (ReadResourceBytes(MakeTag("wwnd"), "wwnd", id, bytes, 3)) {
    if (bytes[0]) window->attributes |= kWindowCloseBoxOption;
    else window->attributes &= ~kWindowCloseBoxOption;
    if (bytes[2]) window->frameFlags |= kFrameShowsZoomBox;
    else window->frameFlags &= static_cast<uint8_t>(~kFrameShowsZoomBox);
  } else {
    // Without a usable resource the close box follows the flag the window was created with, and
    // there is no zoom box.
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
  ScopedPort saved;
  // Behind the leading windows of class 0, else in front of everything.
  WindowRecord* behind = kFrontmost;
  // Ends on the last of the leading class 0 windows: with classes 0, 0, 106 that is the second
  // window. An empty list, or one starting with another class, leaves kFrontmost.
  for (WindowRecord* w = WindowList; w && w->windowClass == kNoWindowClass; w = w->nextWindow) behind = w;
  WindowRecord* window = NewWindow(nullptr, bounds, "", false, 6, behind, false, 0);
  if (!window) return nullptr;
  SetWindowClass(window, windowClass);
  // The window is still linked in WindowList here. Its nextWindow may be overwritten only after
  // the unlinking, or the rest of that list would be lost.
  UnlinkWindow(window);
  window->nextWindow = MenuWindowList;
  MenuWindowList = window;
  RedrawFrame(window);
  if (window->visible) ShowWindow(window);
  return window;
}

void DisposeMenuWindow(WindowRecord* window) {
  if (!window) return;
  if (window->visible) {
    window->visible = 0;
    OrderNativeWindowOut(window->nativeWindow);
  }
  UnlinkWindow(window);
  // NewMenuWindow passes no storage, so the record's block is freed here and the pointer must not
  // be used afterwards.
  DisposeWindow(window);
}

void DisableMenuOrItem(MenuRecord** menu, int16_t item) {
  if (!menu || !*menu) return;
  // Item 0 means the menu itself, whose state is bit 0 of enableFlags; an item has its own enabled
  // byte, and a number without an entry changes nothing.
  if (item == 0) {
    (*menu)->enableFlags &= ~1u;
    return;
  }
  if (MenuItemRecord* entry = GetMenuItemPtr(menu, item)) entry->enabled = 0;
}

// Answers 0, or -1 when an argument is null or a conversion fails; the old title then stays, since
// it is written only after both conversions.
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
  ReleaseScratchBuffer(encoded);
  if (!back) return -1;
  // The cut at 255 bytes must not split a character. If a three-byte one starts at byte 254,
  // back[255] is a continuation byte, so n drops to 254 and the whole character is left out.
  // Shorter strings skip the loop.
  int32_t n = backLength < 255 ? backLength : 255;
  while (n > 0 && n < backLength && (static_cast<uint8_t>(back[n]) & 0xC0) == 0x80) --n;
  std::memcpy((*menu)->title, back, static_cast<size_t>(n));
  (*menu)->title[n] = 0;
  ReleaseScratchBuffer(back);
  return 0;
}

void DrawListBoxFrame(const Rect* rect, bool active) {
  if (!rect) return;
  if (IsThemeTextEnabled()) {
    DrawThemeListBoxFrame(rect, active ? kThemeStateActive : kThemeStateInactive);
    return;
  }
  // Only the themed frame depends on active. The plain one lies two pixels outside the rectangle,
  // 10 to 50 becoming 8 to 52, and the port's fore colour is put back afterwards.
  RGBColor fore{};
  GetForeColor(&fore);
  ForeColor(33);
  Rect frame = *rect;
  InsetRect(&frame, -2, -2);
  FrameRect(&frame);
  RGBForeColor(&fore);
}

void GetDefaultThemeName(char* out) {
  // Seven characters and the closing zero: out needs room for 8 bytes.
  if (out) std::memcpy(out, "Aqua107", 8);
}
