// The window records and the window list: creation, order, activation and
// highlight, visibility, bounds and disposal. Hit testing and tracking
// (window_tracking.cpp), dirty rectangles (window_dirty.cpp), the wheel
// (window_wheel.cpp), the native glue (window_native_glue.cpp) and the
// standard definition procedure (standard_window_def.cpp) live beside it.
#include "ui/windows/window_manager.h"

#include <algorithm>
#include <cstring>

#include "foundation/host/app_settings.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/language.h"
#include "foundation/saturate.h"
#include "foundation/text/text_encoding.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/shapes.h"
#include "graphics/drawing/theme_background.h"
#include "graphics/geometry.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/pixels/screen_host.h"
#include "graphics/pixels/screens.h"
#include "graphics/regions/window_update.h"
#include "themes/native/native_colors.h"
#include "themes/native/native_look.h"
#include "themes/skins/skin_pieces.h"
#include "themes/theme_manager.h"
#include "ui/events/deferred_events.h"
#include "ui/events/event_queue.h"
#include "ui/windows/native_window.h"
#include "ui/windows/port_native_state.h"
#include "ui/windows/screens.h"
#include "ui/windows/standard_window_def.h"
#include "ui/windows/window_attributes.h"

// Keeps the window records in two singly linked lists, front to back: one for menu classes, one
// for the rest, with lower class numbers normally ahead of higher ones. A window is built as port,
// regions, definition procedure and class, gets its native window, and only then is linked and
// shown. Highlight and list order are changed here first and then passed on to the native windows
// and the pending activation events. Moves and resizes meet in SetWindowBounds, which rebuilds the
// buffer and regions, sets the native frame, places the drawers and calls the live resize hook.
// Closing undoes this in an order that keeps each part alive until its last user is done.
WindowRecord* WindowList = nullptr;
WindowRecord* MenuWindowList = nullptr;

namespace {

constexpr FourCharTag kWindowTag = MakeTag("aas1");
constexpr int16_t kMaxWindowSide = 8192;

// Stands in for a null hook: SetLiveResizeHook(nullptr) stores this one, so the hook can be called
// without a test.
void EmptyLiveResizeHook(WindowRecord*, const Rect*) {}
LiveResizeHook gLiveResizeHook = EmptyLiveResizeHook;

// Without a GUI no native window is made or closed, and a new window is neither activated nor
// placed by `behind`.
bool NoGui() { return GetLayerAppSettings().noGui != 0; }

// 103 and 104 count as equal when ordering.
int32_t OrderClass(const WindowRecord* w) {
  // Because both give the same order value, whichever of the two is selected last goes in front of
  // the other.
  return w->windowClass == kMovableModalWindowClass ? kModalWindowClass : w->windowClass;
}

bool IsMenuClass(int32_t c) { return c >= kMenuWindowClassFirst && c <= kMenuWindowClassLast; }

// The answer follows the window's present class, not the list it is really in. After windowClass
// is changed the two can differ until the window is linked again, which is why Unlink searches
// both lists. The result is a reference so that callers can write the head.
WindowRecord*& ListHeadOf(const WindowRecord* window) {
  return IsMenuClass(window->windowClass) ? MenuWindowList : WindowList;
}

// Compares addresses and reads nothing through `window`, so it can also be asked about a record
// that is in no list.
bool IsLinked(const WindowRecord* window) {
  for (WindowRecord* list : {WindowList, MenuWindowList})
    for (WindowRecord* w = list; w; w = w->nextWindow)
      if (w == window) return true;
  return false;
}

// Walks the links rather than the windows, so taking out the head needs no case of its own. A
// window in neither list is left as it is, which lets callers unlink without asking first.
void Unlink(WindowRecord* window) {
  for (WindowRecord** head : {&WindowList, &MenuWindowList})
    for (WindowRecord** link = head; *link; link = &(*link)->nextWindow)
      if (*link == window) {
        *link = window->nextWindow;
        window->nextWindow = nullptr;
        return;
      }
}

// Inserts before `before` (null: at the end) of the window's list.
void InsertBefore(WindowRecord* window, WindowRecord* before) {
  // A `before` that is not in this list acts like null: the walk runs to the end and the window is
  // appended.
  WindowRecord** link = &ListHeadOf(window);
  while (*link && *link != before) link = &(*link)->nextWindow;
  window->nextWindow = *link;
  *link = window;
}

// Answers 0 for a null window or one without a definition procedure, so during creation the
// procedure must be set before the first message is sent.
int32_t SendMessage(WindowRecord* window, int16_t message, int32_t parameter) {
  if (!window || !window->windowDefProc) return 0;
  return window->windowDefProc(window->procID, window, message, parameter);
}

void DrawFrame(WindowRecord* window, int32_t pressed) { SendMessage(window, wDraw, pressed); }

// The content rectangle in global coordinates.
Rect GlobalContent(const WindowRecord* w) {
  const int16_t width = static_cast<int16_t>(w->port.PortRect.right - w->port.PortRect.left);
  const int16_t height = static_cast<int16_t>(w->port.PortRect.bottom - w->port.PortRect.top);
  // The port's rectangle gives only the size; the place comes from ScreenPosition. The far edges
  // are clamped: a top of 32000 with a height of 1000 gives 32767, not a wrapped negative number.
  const Point at = w->port.ScreenPosition;
  return Rect{at.v, at.h, SaturateToInt16(int32_t{at.v} + height), SaturateToInt16(int32_t{at.h} + width)};
}

// Recomputes the regions; the definition gives the port the frame's insets.
void ComputeRegions(WindowRecord* window) { SendMessage(window, wCalcRgns, 0); }

// The update region is kept in global coordinates, so the content rectangle is taken in global
// coordinates before it is joined to it.
void InvalidateWholePort(WindowRecord* window) {
  if (!window->updateRgn) return;
  const Rect content = GlobalContent(window);
  RegionHandle r = NewRgn();
  if (!r) return;
  RectRgn(r, &content);
  UnionRgn(window->updateRgn, r, window->updateRgn);
  DisposeRgn(r);
}

// The whole buffer (frame included) goes to the native window again.
void MarkWholeBufferDirty(WindowRecord* window) {
  const Rect& r = window->port.PortRect;
  const int16_t right = static_cast<int16_t>(r.right - r.left - 1), bottom = static_cast<int16_t>(r.bottom - r.top - 1);
  // The insets are stored as top, left, bottom, right. The frame lies outside the port's
  // rectangle, hence the negative start: a content 300 wide with insets of 4 left and 6 right is
  // passed as -4 to 305.
  const int16_t* in = window->port.StructureInsets;
  AddWindowDirtyRect(window, static_cast<int16_t>(-in[1]), static_cast<int16_t>(-in[0]),
                     static_cast<int16_t>(right + in[3]), static_cast<int16_t>(bottom + in[2]));
}

int32_t ClassOfProcID(int16_t procID) {
  // Every second number from 1057 to 1087 is a floating window: 1057 and 1059 are, while 1058
  // falls through to the switch and becomes a document window.
  if (procID >= 1057 && procID <= 1057 + 30 && (procID - 1057) % 2 == 0) return kFloatingWindowClass;
  switch (procID) {
    case 1:
    case 2:
    case 3:
      return kModalWindowClass;
    case 5:
      return kMovableModalWindowClass;
    case 6:
      return 12;
    case 7:
      return kAlertWindowClass;
    case 12:
      return kDocumentWindowClass;
    case 20:
      return kDrawerWindowClass;
    default:
      return kDocumentWindowClass;
  }
}

void StoreTitle(WindowRecord* window, const char* title) {
  // Cleared first, so a null or empty title, or a failed conversion, leaves an empty string and
  // not the old title.
  window->title[0] = 0;
  if (!title || !title[0]) return;
  // Reads at most 4096 bytes, even when the title has no terminator within them.
  const int32_t length = static_cast<int32_t>(strnlen(title, 4096));
  int32_t outLength = 0;
  char* utf8 = IsJapaneseInterface() ? ShiftJisToUtf8(title, 0, length, &outLength)
                                     : MacRomanToUtf8(title, 0, length, &outLength);
  if (!utf8) return;
  // At most 255 bytes, never cutting a character in two.
  int32_t n = outLength < 255 ? outLength : 255;
  while (n > 0 && n < outLength && (static_cast<uint8_t>(utf8[n]) & 0xC0) == 0x80) --n;
  // When a three-byte character starts at byte 254, n begins at 255, finds a continuation byte
  // there, steps back to 254 and stops at the lead byte; 254 bytes are copied and the character is
  // left out whole.
  std::memcpy(window->title, utf8, static_cast<size_t>(n));
  window->title[n] = 0;
  ReleaseScratchBuffer(utf8);
}

void EraseWindowPort(WindowRecord* window) {
  ScopedPort saved(&window->port);
  ApplyWindowThemeBackground(window);
  EraseRect(&window->port.PortRect);
}

}  // namespace

// ---- Creation and disposal ----

WindowRecord* NewLayerWindow(void* storage, const Rect* bounds, const char* title, bool visible, int16_t procID,
                             WindowRecord* behind, bool goAwayFlag, uint64_t refCon, int16_t windowKind) {
  Rect b = bounds ? *bounds : Rect{0, 0, 0, 0};
  // An empty or inverted rectangle becomes one of no size at its own top left corner, so the later
  // width and height are never negative.
  if (EmptyRect(&b)) b = Rect{b.top, b.left, b.top, b.left};
  // Both sides are held at 8192: a taller port would only fail later.
  if (b.right - b.left > kMaxWindowSide) b.right = static_cast<int16_t>(b.left + kMaxWindowSide);
  // With a top of 10 and a bottom of 9000 the bottom becomes 8202. The sum cannot overflow, since
  // it is below the bottom it replaces.
  if (b.bottom - b.top > kMaxWindowSide) b.bottom = static_cast<int16_t>(b.top + kMaxWindowSide);

  auto* window = static_cast<WindowRecord*>(storage);
  const bool owns = window == nullptr;
  if (owns) window = reinterpret_cast<WindowRecord*>(NewPtrClearTagged(sizeof(WindowRecord), kWindowTag));
  if (!window) return nullptr;
  ScopedPort saved;
  // The caller's storage is wiped as well, so it must not hold a window that is still open.
  // Everything set below relies on starting from zero, and ownsStorage has to be written after
  // this line.
  std::memset(static_cast<void*>(window), 0, sizeof *window);
  window->ownsStorage = owns ? 1 : 0;
  OpenPort(&window->port);
  // Marks the port as a window's; EnableWindowTransparency ignores a port without it.
  window->port.DirtySlots = 1;
  TextFont(1);
  MovePortTo(b.left, b.top);
  PortSize(static_cast<int16_t>(b.right - b.left), static_cast<int16_t>(b.bottom - b.top));
  SetRectRgn(window->port.ClipRgn, -32767, -32767, 32767, 32767);

  window->strucRgn = NewRgn();
  window->contRgn = NewRgn();
  window->updateRgn = NewRgn();
  window->handlers = NewCollection();
  // What is registered are the addresses of the region fields inside the record, so the record
  // must stay where it is until ForgetWindowRecord, and CloseWindow calls that before it disposes
  // the regions.
  RegisterWindowRecord(window, WindowUpdateRegions{&window->port, &window->contRgn, &window->updateRgn});
  window->procID = procID;
  window->goAwayFlag = goAwayFlag ? 1 : 0;
  window->refCon = refCon;
  window->windowKind = windowKind;
  window->iconIds[0] = -9999;
  window->iconIds[1] = -9997;
  StoreTitle(window, title);
  window->textColorIndex = IsDarkModeActive() ? 33 : 30;
  const RGBColor back{0xC000, 0xC000, 0xC000};
  RGBBackColor(&back);

  window->windowDefProc = StandardWindowDef;
  SendMessage(window, wNew, 0);
  SendMessage(window, wCalcRgns, 0);
  // Until here the class is 0 from the wipe. Setting it applies the class's theme attributes, so
  // the regions are computed once more afterwards.
  SetWindowClass(window, ClassOfProcID(procID));
  ComputeRegions(window);

  if (!NoGui()) CreateNativeWindowForWindow(window, &b, behind, 0);
  SetPort(&window->port);
  MovePortTo(b.left, b.top);
  EraseWindowPort(window);

  // Here the window goes to the end of its list whatever `behind` says, and visibility is just the
  // flag: no animation and no activation.
  if (NoGui()) {
    InsertBefore(window, nullptr);
    window->visible = visible ? 1 : 0;
  } else {
    // The window is in no list yet; both SelectWindow and SendBehind link it. An empty WindowList
    // leaves nothing to go behind, so that case is handled like kFrontmost.
    if (behind == kFrontmost || !WindowList) SelectWindow(window);
    else SendBehind(window, behind);
    // The record starts out invisible, so with `visible` false this returns at once.
    ShowHide(window, visible);
    if (visible) ActivateWindow(window);
  }
  return window;
}

WindowRecord* NewWindow(void* storage, const Rect* bounds, const char* title, bool visible, int16_t procID,
                        WindowRecord* behind, bool goAwayFlag, uint64_t refCon) {
  return NewLayerWindow(storage, bounds, title, visible, procID, behind, goAwayFlag, refCon, userKind);
}

WindowRecord* NewCWindow(void* storage, const Rect* bounds, const char* title, bool visible, int16_t procID,
                         WindowRecord* behind, bool goAwayFlag, uint64_t refCon) {
  WindowRecord* w = NewLayerWindow(storage, bounds, title, visible, procID, behind, goAwayFlag, refCon, userKind);
  if (w) w->port.PortBits.flags |= 1;
  return w;
}

// The window is first placed by the class of its procID. It has to be unlinked before it is
// selected again, since SelectWindow leaves the head of a list where it is, even when the new
// class belongs further back.
WindowRecord* NewColorWindowWithClass(const Rect* bounds, bool visible, int16_t procID, int32_t windowClass) {
  WindowRecord* w = NewCWindow(nullptr, bounds, nullptr, visible, procID, kFrontmost, false, 0);
  if (w) {
    SetWindowClass(w, windowClass);
    if (IsLinked(w)) {
      // The class decides the place: the window joins the head of its class.
      Unlink(w);
      SelectWindow(w);
    }
  }
  return w;
}

namespace {
// Calls into other parts of the program, filled in by whoever installs them; CloseWindow skips an
// entry that is null.
InstalledTable<WindowCloseProcs> gCloseProcs;
}  // namespace

InstalledTable<WindowCloseProcs>& WindowCloseTable() { return gCloseProcs; }

void CloseWindow(WindowRecord* window) {
  if (!window) return;
  if (auto clear = gCloseProcs.Get().ClearRollover) clear();
  ForgetPendingActivation(window);
  // Must run while the window is still linked: GetDrawerParent accepts only a parent it finds in
  // the lists, so after Unlink its drawers could no longer be found.
  CloseDrawersOf(window);
  ForgetWindowRecord(window);
  // The flag and the native window are changed directly and not through HideWindow, so closing
  // plays no closing effect and does not yet activate another window.
  if (window->visible) {
    window->visible = 0;
    OrderNativeWindowOut(window->nativeWindow);
  }
  // Its controls go before the window: nothing may keep pointing at them.
  if (auto kill = gCloseProcs.Get().KillControls) kill(window);
  const bool wasFront = window->hilited != 0;
  // Unlinked before the next front window is looked for, so that the closing window cannot be
  // chosen. The definition procedure gets wDispose while the regions and handlers still exist.
  Unlink(window);
  SendMessage(window, wDispose, 0);
  const int32_t c = window->windowClass;
  // Activation is passed on only if the closing window was highlighted and its class lies from
  // alert to document. A floating window is left out, as its going does not change which document
  // is active.
  if (wasFront && c >= kAlertWindowClass && c <= kDocumentWindowClass && c != kFloatingWindowClass)
    if (WindowRecord* next = FrontNonFloatingWindow()) ActivateWindow(next);
  DisposeRgn(window->strucRgn);
  DisposeRgn(window->contRgn);
  DisposeRgn(window->updateRgn);
  window->strucRgn = window->contRgn = window->updateRgn = nullptr;
  DisposeCollection(window->handlers);
  window->handlers = nullptr;
  PurgeWindowDeferredTasks(window);
  DisposeCollection(window->extraProperties);
  window->extraProperties = nullptr;
  DisposeHandle(window->dataHandle);
  window->dataHandle = nullptr;
  ClosePort(&window->port);
  if (!NoGui()) CloseNativeWindow(window);
}

void DisposeWindow(WindowRecord* window) {
  if (!window) return;
  CloseWindow(window);
  // ownsStorage is read after CloseWindow, so closing must leave the record's own memory in place.
  // Storage given by the caller is closed but not freed.
  if (window->ownsStorage) DisposePtrTagged(window);
}

// Each disposal unlinks the head it is given, which is what brings both loops to an end.
void DisposeAllWindowsForTesting() {
  while (WindowList) DisposeWindow(WindowList);
  while (MenuWindowList) DisposeWindow(MenuWindowList);
  SetLiveResizeHook(nullptr);
}

// ---- Order and activation ----

void SelectWindow(WindowRecord* window) {
  if (!window) return;
  // Selecting a drawer selects its parent; the drawers then follow it.
  if (WindowRecord* parent = GetDrawerParent(window)) window = parent;
  // Taken after a drawer has been replaced by its parent, so the list belongs to the window that
  // is really moved.
  WindowRecord*& head = ListHeadOf(window);
  if (head != window) {
    Unlink(window);
    // Goes in front of the first window whose class is not lower. In a list of classes 5, 12, 12 a
    // window of class 12 takes second place: ahead of its equals, behind the 5.
    WindowRecord* before = head;
    while (before && OrderClass(before) < OrderClass(window)) before = before->nextWindow;
    InsertBefore(window, before);
    BringNativeWindowToFront(window->nativeWindow, 0);
  }
  // Done even when the window was at the head already, since its drawers may still need to follow
  // it.
  PlaceDrawers(window);
}

// Also serves a window that is in no list yet. Class order wins over `behind`: a window is never
// put among another class, and a null, kFrontmost, unlinked or other-class `behind` means the last
// place within its own class.
void SendBehind(WindowRecord* window, WindowRecord* behind) {
  if (!window || behind == window) return;
  const bool linked = IsLinked(window);
  const int32_t mine = OrderClass(window);
  // Already in the right place; returning here saves a highlight change and a native restack.
  if (linked && behind && behind != kFrontmost && behind->nextWindow == window && OrderClass(behind) == mine) return;
  if (linked && (!behind || behind == kFrontmost)) {
    const WindowRecord* next = window->nextWindow;
    if (!next || OrderClass(next) > mine) return;  // last of its class already
  }
  const bool wasHilited = window->hilited != 0;
  // The highlight is given up before the window moves back, and HiliteWindow queues the
  // deactivation. Floating windows keep theirs, since they are highlighted together.
  if (wasHilited && window->windowClass != kFloatingWindowClass) HiliteWindow(window, false);
  Unlink(window);
  WindowRecord*& head = ListHeadOf(window);
  const bool behindInList = behind && behind != kFrontmost && IsLinked(behind) && &ListHeadOf(behind) == &head;
  if (!behindInList || OrderClass(behind) != mine) {
    // Behind the last window of its own class.
    WindowRecord* before = head;
    while (before && OrderClass(before) <= mine) before = before->nextWindow;
    InsertBefore(window, before);
    // The highlight goes to the window now first in the same class; the loop steps over the lower
    // classes ahead of it.
    if (wasHilited && window->windowClass != kFloatingWindowClass) {
      WindowRecord* first = head;
      while (first && OrderClass(first) < mine) first = first->nextWindow;
      if (first && first != window) HiliteWindow(first, true);
    }
  } else {
    window->nextWindow = behind->nextWindow;
    behind->nextWindow = window;
  }
  RestackNativeWindows();
}

void HiliteWindow(WindowRecord* window, bool flag) {
  // Returning when nothing changes keeps the frame from being drawn again and a second activation
  // event from being queued; the loops in ActivateWindow call this for every window and rely on
  // it.
  if (!window || (window->hilited != 0) == flag) return;
  window->hilited = flag ? 1 : 0;
  DrawFrame(window, 0);
  if (flag) SetPendingActivateWindow(window);
  else SetPendingDeactivateWindow(window);
  if (flag && window->windowClass >= kFloatingWindowClass) {
    // Floating windows light up along with a document. Their flag is written directly, so they get
    // no activation event and this does not call itself. The loop may stop at the first document
    // class because the list is in class order.
    for (WindowRecord* w = WindowList; w && w->windowClass < kDocumentWindowClass; w = w->nextWindow)
      if (w->windowClass == kFloatingWindowClass && !w->hilited) {
        w->hilited = 1;
        DrawFrame(w, 0);
      }
  }
}

void ActivateWindow(WindowRecord* window) {
  if (!window) return;
  // Brought back from the minimized state first, before highlight and order are changed.
  if (IsNativeWindowMinimized(window->nativeWindow)) RestoreNativeWindow(window->nativeWindow);
  const int32_t c = window->windowClass;
  if (c >= kAlertWindowClass && c <= kMovableModalWindowClass) {
    // For alerts and modal windows every other window in the list loses its highlight, floating
    // ones included.
    for (WindowRecord* w = WindowList; w; w = w->nextWindow) HiliteWindow(w, w == window);
  } else if (c == kFloatingWindowClass) {
    // Floating windows are highlighted as a group, and the documents keep the state they have.
    for (WindowRecord* w = WindowList; w; w = w->nextWindow)
      if (w->windowClass == kFloatingWindowClass) HiliteWindow(w, true);
  } else if (c == kDocumentWindowClass) {
    // Classes below document are passed over, so floating windows stay lit when another document
    // is activated.
    for (WindowRecord* w = WindowList; w; w = w->nextWindow)
      if (w->windowClass >= kDocumentWindowClass) HiliteWindow(w, w == window);
    // The loop reaches only linked windows; a window that is not in WindowList gets its highlight
    // here.
    if (!window->hilited) HiliteWindow(window, true);
  } else {
    for (WindowRecord* w = WindowList; w; w = w->nextWindow) HiliteWindow(w, w == window);
    if (!window->hilited) HiliteWindow(window, true);
  }
  SelectWindow(window);
}

void ShowHide(WindowRecord* window, bool show) {
  if (!window || (window->visible != 0) == show) return;
  // FlushWindowContents passes over windows whose flag is 0, so the flag goes on before the
  // opening effect and goes off only after the closing one.
  if (show) {
    InvalidateWholePort(window);
    window->visible = 1;
    MarkWholeBufferDirty(window);
    AnimateShowHide(window, true);
  } else {
    AnimateShowHide(window, false);
    window->visible = 0;
  }
  PlaceDrawers(window);
}

void ShowWindow(WindowRecord* window) {
  if (!window || window->visible) return;
  ShowHide(window, true);
  // A window shown behind others stays inactive; only the front window or a floating one is
  // activated.
  if (FrontWindow() == window || window->windowClass == kFloatingWindowClass) ActivateWindow(window);
}

void HideWindow(WindowRecord* window) {
  if (!window || !window->visible) return;
  if (FrontWindow() == window) {
    // The next visible window further back takes over while this one is still in place. If there
    // is none, the window is hidden without a successor.
    WindowRecord* next = window->nextWindow;
    while (next && !next->visible) next = next->nextWindow;
    if (next) ActivateWindow(next);
  }
  ShowHide(window, false);
}

void ShowHideWindow(WindowRecord* window, bool show) {
  // Unlike ShowWindow, this activates the window wherever it stands, and also when it was visible
  // already.
  if (show) {
    ShowHide(window, true);
    ActivateWindow(window);
  } else {
    HideWindow(window);
  }
}

WindowRecord* FrontWindow() {
  // Menu windows are in the other list and are never returned here.
  for (WindowRecord* w = WindowList; w; w = w->nextWindow)
    if (w->visible) return w;
  return nullptr;
}

WindowRecord* FrontNonFloatingWindow() {
  for (WindowRecord* w = WindowList; w; w = w->nextWindow)
    if (w->visible && w->windowClass != 0 && w->windowClass != kFloatingWindowClass) return w;
  return nullptr;
}

int16_t SetWindowClass(WindowRecord* window, int32_t windowClass) {
  if (!window) return 0;
  // Read before the class is overwritten, because the class is what tells the two lists apart.
  const bool wasMenu = IsMenuClass(window->windowClass);
  window->windowClass = windowClass;
  // Only a change between menu and other classes moves the window, to the end of its new list. Any
  // other change leaves it in place, and a caller who wants the new class order must link it
  // again, as NewColorWindowWithClass does.
  if (wasMenu != IsMenuClass(windowClass) && IsLinked(window)) {
    Unlink(window);
    InsertBefore(window, nullptr);
  }
  SystemDependantSetWindowClass(window, windowClass);
  ApplyWindowClassAttributes(window, true);
  return 0;
}

int16_t GetWindowClass(WindowRecord* window, int32_t* out) {
  if (out) *out = window ? window->windowClass : 0;
  return 0;
}

// Changes the list alone: highlight, visibility and the native window stay as they are.
void UnlinkWindow(WindowRecord* window) {
  if (window) Unlink(window);
}

bool IsWindowVisible(WindowRecord* window) { return window && window->visible; }
WindowRecord* GetNextWindow(WindowRecord* window) { return window ? window->nextWindow : nullptr; }

// ---- Geometry ----

void SetWindowBounds(WindowRecord* window, Rect* out, const Rect* bounds, bool notify, bool, bool forceMove,
                     bool placeDrawers) {
  // `bounds` is the content rectangle in global coordinates, without the frame.
  if (!window || !bounds) return;
  const Rect old = GlobalContent(window);
  const int16_t width = static_cast<int16_t>(bounds->right - bounds->left);
  const int16_t height = static_cast<int16_t>(bounds->bottom - bounds->top);
  const bool sized = width != old.right - old.left || height != old.bottom - old.top;
  const bool moved = bounds->left != old.left || bounds->top != old.top;
  // forceMove lets an unchanged rectangle through, so that the native frame is set again, as after
  // a theme change. On this early return `out` is not written.
  if (!sized && !moved && !forceMove) return;
  {
    ScopedPort saved(&window->port);
    if (sized) {
      const int16_t oldW = static_cast<int16_t>(old.right - old.left), oldH = static_cast<int16_t>(old.bottom - old.top);
      const int16_t* in = window->port.StructureInsets;
      // Copied before the port is rebuilt, so that the buffer and the rectangle below use the same
      // four numbers.
      const int16_t l = in[1], t = in[0], r = in[3], b = in[2];
      SetPortStructureMode(&window->port, 1);
      // The buffer holds the frame too: a content of 400 by 300 with insets of 5 left, 5 right, 22
      // top and 5 bottom needs 410 by 327.
      AllocPortPixels(&window->port, width + l + r, height + t + b, 0, 0, false);
      SetRect(&window->port.PortRect, 0, 0, static_cast<int16_t>(width + l + r), static_cast<int16_t>(height + t + b));
      window->port.PortBits.bounds = window->port.PortRect;
      RectRgn(window->port.VisRgn, &window->port.PortRect);
      SetPortStructureMode(&window->port, 0);
      // Set before the regions are computed, as they are in global coordinates and have to come
      // out at the new place.
      window->port.ScreenPosition = Point{bounds->top, bounds->left};
      ComputeRegions(window);
      // The strips the larger size uncovers start in the window's background.
      ApplyWindowThemeBackground(window);
      // Going from 400 by 300 to 500 by 350, the right strip covers 400 to 500 over the full new
      // height and the bottom strip covers 300 to 350 over the full new width. Smaller sizes
      // uncover nothing.
      if (width > oldW) {
        const Rect strip{0, oldW, height, width};
        EraseRect(&strip);
      }
      if (height > oldH) {
        const Rect strip{oldH, 0, height, width};
        EraseRect(&strip);
        // The strip is in port coordinates and the update region in global ones: a strip from 300
        // down, with the content's top at 40, is added from 340.
        Rect global = strip;
        OffsetRect(&global, bounds->left, bounds->top);
        RegionHandle r = NewRgn();
        if (r) {
          RectRgn(r, &global);
          UnionRgn(window->updateRgn, r, window->updateRgn);
          DisposeRgn(r);
        }
      }
      DrawFrame(window, 0);
      MarkWholeBufferDirty(window);
    }
    if (moved || forceMove) {
      const int16_t dh = static_cast<int16_t>(bounds->left - old.left), dv = static_cast<int16_t>(bounds->top - old.top);
      window->port.ScreenPosition = Point{bounds->top, bounds->left};
      // A move alone keeps the shapes, so shifting the regions is enough. After a resize they were
      // computed at the new place already, and a shift would count the move twice.
      if (!sized) {
        OffsetRgn(window->strucRgn, dh, dv);
        OffsetRgn(window->contRgn, dh, dv);
        OffsetRgn(window->updateRgn, dh, dv);
      }
    }
    if (window->nativeWindow && (moved || sized || forceMove)) {
      // Read again, since ComputeRegions may have given the port other insets. The native frame is
      // the content grown by them: left 100 and width 400 with 5 on both sides become 95 and 410.
      const int16_t* in = window->port.StructureInsets;
      SetNativeWindowFrame(window, window->nativeWindow, static_cast<int16_t>(bounds->left - in[1]),
                           static_cast<int16_t>(bounds->top - in[0]), static_cast<int16_t>(width + in[1] + in[3]),
                           static_cast<int16_t>(height + in[0] + in[2]), nullptr, moved || forceMove,
                           sized || forceMove, false, out);
    } else if (out) {
      *out = *bounds;
    }
  }
  // PlaceDrawers moves each drawer through this same method with placeDrawers false, which keeps
  // the two from calling each other without end.
  if (placeDrawers) PlaceDrawers(window);
  // Called last, after the inner block has restored the caller's port and the buffer, regions and
  // native frame agree. A pure move does not call it.
  if (sized && notify && gLiveResizeHook) gLiveResizeHook(window, bounds);
}

namespace {
// An explicit move or resize ends the zoomed state; the frame is drawn again only if the flag was
// really set.
void DropZoom(WindowRecord* window) {
  if (window->attributes & kWindowZoomed) {
    window->attributes &= ~kWindowZoomed;
    DrawFrame(window, 0);
  }
}
}  // namespace

void MoveLayerWindow(WindowRecord* window, int16_t h, int16_t v, bool front) {
  if (!window) return;
  if (front) ActivateWindow(window);
  const Rect old = GlobalContent(window);
  const Rect to{v, h, static_cast<int16_t>(v + old.bottom - old.top), static_cast<int16_t>(h + old.right - old.left)};
  // notify is false because the size is kept, so there is no resize to report.
  SetWindowBounds(window, nullptr, &to, false, false, false, true);
  DropZoom(window);
}

void MoveWindow(WindowRecord* window, int16_t h, int16_t v, bool front) { MoveLayerWindow(window, h, v, front); }

void SizeWindow(WindowRecord* window, int16_t width, int16_t height, bool) {
  if (!window) return;
  const Rect old = GlobalContent(window);
  // Negative sizes count as 0: a width of -20 gives an empty content at the same left edge. The
  // last parameter has no effect.
  const Rect to{old.top, old.left, SaturateToInt16(int32_t{old.top} + std::max<int16_t>(height, 0)),
                SaturateToInt16(int32_t{old.left} + std::max<int16_t>(width, 0))};
  SetWindowBounds(window, nullptr, &to, true, false, false, true);
  DropZoom(window);
}

void SetWindowContentBounds(WindowRecord* window, int16_t left, int16_t top, int16_t width, int16_t height) {
  if (!window) return;
  const Rect to{top, left, SaturateToInt16(int32_t{top} + std::max<int16_t>(height, 0)),
                SaturateToInt16(int32_t{left} + std::max<int16_t>(width, 0))};
  SetWindowBounds(window, nullptr, &to, true, false, false, true);
  DropZoom(window);
}

void SetWindowStructureBounds(WindowRecord* window, const Rect* rect, bool) {
  if (!window || !rect) return;
  Rect r = *rect;
  // Moved up or down (size kept) into the visible area of its screen.
  Rect area{};
  GetVisibleRectOfScreenForRect(&r, &area);
  // Bottom first, then top, so that a window too tall for the screen keeps its top edge in view.
  // With an area of 40 to 800, a window at 500 to 900 moves to 400 to 800; one at 100 to 1000 goes
  // to -100 to 800 and then to 40 to 940.
  if (r.bottom > area.bottom) OffsetRect(&r, 0, static_cast<int16_t>(area.bottom - r.bottom));
  if (r.top < area.top) OffsetRect(&r, 0, static_cast<int16_t>(area.top - r.top));
  const int16_t* in = window->port.StructureInsets;
  const int16_t left = static_cast<int16_t>(r.left + in[1]), top = static_cast<int16_t>(r.top + in[0]);
  // The corner moves in by the left and top insets to turn the structure into the content. Passing
  // true also activates the window.
  MoveLayerWindow(window, left, top, true);
  SizeWindow(window, static_cast<int16_t>(r.right - r.left - in[1] - in[3]),
             static_cast<int16_t>(r.bottom - r.top - in[0] - in[2]), true);
}

namespace {
void EraseAndInvalidate(WindowRecord* window) {
  ScopedPort saved(&window->port);
  // The port's background colour is saved and put back around the erase, so later drawing in the
  // window keeps its own.
  RGBColor back{};
  GetBackColor(&back);
  BackColor(30);
  EraseRect(&window->port.PortRect);
  InvalWindowRect(&window->port.PortRect);
  RGBBackColor(&back);
}
}  // namespace

void SizeWindowAndErase(WindowRecord* window, int16_t width, int16_t height, bool erase) {
  if (!window) return;
  {
    ScopedPort saved(&window->port);
    SizeWindow(window, width, height, true);
  }
  if (erase) EraseAndInvalidate(window);
}

void SetWindowContentBoundsAndErase(WindowRecord* window, const Rect* rect, bool erase) {
  if (!window || !rect) return;
  const int16_t* in = window->port.StructureInsets;
  // Grown to the structure rectangle and passed on, so the fit to the screen and the activation in
  // SetWindowStructureBounds apply here as well.
  const Rect structure{static_cast<int16_t>(rect->top - in[0]), static_cast<int16_t>(rect->left - in[1]),
                       static_cast<int16_t>(rect->bottom + in[2]), static_cast<int16_t>(rect->right + in[3])};
  SetWindowStructureBoundsAndErase(window, &structure, erase);
}

void SetWindowStructureBoundsAndErase(WindowRecord* window, const Rect* rect, bool erase) {
  if (!window || !rect) return;
  SetWindowStructureBounds(window, rect, false);
  if (erase) EraseAndInvalidate(window);
}

PlatformSurface* GetWindowNativeContext(GraphicsPort* port) { return port ? GetPortSurface(port) : nullptr; }

void GetWindowStructureInsets(WindowRecord* window, Rect* out) {
  if (!out) return;
  if (!window) {
    *out = Rect{0, 0, 0, 0};
    return;
  }
  // Measured from the two regions and not read from the port's StructureInsets, so the result is
  // as current as the last computing of the regions.
  Rect content{}, structure{};
  GetWindowContentRect(window, &content);
  GetWindowStructureRect(window, &structure);
  // As a rectangle: left, top, right, bottom hold the four insets.
  SetRect(out, static_cast<int16_t>(content.left - structure.left), static_cast<int16_t>(content.top - structure.top),
          static_cast<int16_t>(structure.right - content.right), static_cast<int16_t>(structure.bottom - content.bottom));
}

void GetWindowPortBounds(WindowRecord* window, Rect* out) {
  if (out) *out = window ? window->port.PortRect : Rect{0, 0, 0, 0};
}

int16_t GetWindowRegion(WindowRecord* window, int16_t which, RegionHandle out) {
  // A null argument or any other region code gives -50 and leaves `out` untouched.
  if (!window || !out) return -50;
  if (which == kWindowStructureRgn) CopyRgn(window->strucRgn, out);
  else if (which == kWindowContentRgn) CopyRgn(window->contRgn, out);
  else return -50;
  return 0;
}

void GetWindowContentRect(WindowRecord* window, Rect* out) {
  if (!out) return;
  *out = Rect{0, 0, 0, 0};
  if (window) CopyRegionBounds(window->contRgn, out);
}

void GetWindowStructureRect(WindowRecord* window, Rect* out) {
  if (!out) return;
  *out = Rect{0, 0, 0, 0};
  if (window) CopyRegionBounds(window->strucRgn, out);
}

void GetRegionBounds(RegionHandle region, Rect* out) {
  if (!out) return;
  *out = Rect{0, 0, 0, 0};
  if (region) CopyRegionBounds(region, out);
}

uint64_t GetWRefCon(WindowRecord* window) { return window ? window->refCon : 0; }
void SetWRefCon(WindowRecord* window, uint64_t refCon) {
  if (window) window->refCon = refCon;
}

void SetLiveResizeHook(LiveResizeHook hook) { gLiveResizeHook = hook ? hook : EmptyLiveResizeHook; }
LiveResizeHook GetLiveResizeHook() { return gLiveResizeHook; }

// ---- Drawing support that works on the update region ----

// The graphics core keeps the update regions of the windows it was told of
// (RegisterWindowRecord): these are its calls under the window manager's names.
void InvalWindowRect(const Rect* rect) { InvalPortRect(rect); }
void ValidWindowRgn(RegionHandle region) { ValidPortRgn(region); }

void SetPortWindowPort(WindowRecord* window) {
  if (window) SetPort(&window->port);
}

void DrawGrowIcon(WindowRecord* window) { SendMessage(window, wDrawGIcon, 0); }

void SetWinColor(WindowRecord* window, const WinCTab* table) {
  if (!window) return;
  // Cleared first, so a null table, or one without a content part, takes the window's own colour
  // away.
  window->hasContentColor = 0;
  if (table) {
    // ctSize counts from 0; the table holds at most five parts.
    const int count = std::clamp<int>(table->ctSize + 1, 0, 5);
    // The first content entry wins. A ctSize of 4 means five entries and a ctSize of -1 means
    // none, in which case the loop does not run.
    for (int i = 0; i < count; ++i)
      if (table->ctTable[i].value == wContentColor) {
        window->contentColor = table->ctTable[i].rgb;
        window->hasContentColor = 1;
        break;
      }
  }
  ApplyWindowThemeBackground(window);
  // The content is drawn again on the new background.
  if (IsLinked(window) && window->updateRgn && window->contRgn)
    UnionRgn(window->updateRgn, window->contRgn, window->updateRgn);
}

// Without themes the background is the window's own colour when it has one,
// else grey 0xC000.
void ApplyWindowThemeBackground(WindowRecord* window) {
  if (!window) return;
  // Sets the background colour of the window's port without leaving that port current for the
  // caller.
  ScopedPort saved(&window->port);
  // The built-in look's grey, or the native look's window background when
  // the theme is drawn by hand (light or dark).
  RGBColor grey{0xC000, 0xC000, 0xC000};
  if (IsThemeDrawnByHand()) {
    // Turns a brightness from 0 to 1 into 16 bits, rounded: 0.5 gives 32767.5 plus 0.5, which is
    // 32768.
    const auto v = static_cast<uint16_t>(NativeColors().windowBackground * 65535.0f + 0.5f);
    grey = RGBColor{v, v, v};
  }
  // The window's own content colour comes before either grey.
  RGBBackColor(window->hasContentColor ? &window->contentColor : &grey);
}

WindowRecord* FindWindowByNativeWindow(OxelCocoaWindow* native) {
  // Without this test null would match the first window that has no native window. Menu windows
  // are not searched.
  if (!native) return nullptr;
  for (WindowRecord* w = WindowList; w; w = w->nextWindow)
    if (w->nativeWindow == native) return w;
  return nullptr;
}

OxelCocoaWindow* GetDesktopNativeWindow() { return nullptr; }

void RefitWindowsToScreens() {
  ScopedPort saved;
  const uint16_t scale = GetDefaultPixelScale();
  for (WindowRecord* w = WindowList; w; w = w->nextWindow) {
    GraphicsPort* port = &w->port;
    // A new scale needs a new pixel store; the content is drawn again below.
    if (!PortRecordsPicture(port) && GetPortPixelScale(port) != scale) ResetPortNativeState(port, scale);
    Rect frame{};
    GetWindowStructureRect(w, &frame);
    Rect usable{};
    GetVisibleRectOfScreenForRect(&frame, &usable);
    // An empty visible area gives nothing to fit into, so the window keeps its place.
    if (usable.right > usable.left && usable.bottom > usable.top) {
      int32_t dh = 0, dv = 0;
      // The right edge is corrected first and the left one last, so the left wins when the frame
      // is too wide. With 0 to 1000 usable, a frame at 900 to 1200 gets -200; one at -100 to 1100
      // first gets -100, then 100, and ends at 0 to 1200. The vertical pair works alike.
      if (frame.right > usable.right) dh = usable.right - frame.right;
      if (frame.left + dh < usable.left) dh = usable.left - frame.left;
      if (frame.bottom > usable.bottom) dv = usable.bottom - frame.bottom;
      if (frame.top + dv < usable.top) dv = usable.top - frame.top;
      if (dh != 0 || dv != 0) {
        Rect content{};
        GetWindowContentRect(w, &content);
        // The shift is worked out on the frame but applied to the content, as MoveWindow takes the
        // content's corner. With `front` false no window is activated by the refit.
        MoveWindow(w, SaturateToInt16(int32_t{content.left} + dh), SaturateToInt16(int32_t{content.top} + dv),
                   false);
      }
    }
    // Hidden windows are moved and rescaled too, but not drawn here; ShowHide marks their whole
    // content for update when they appear.
    if (!w->visible) continue;
    SetPort(port);
    SetThemeBackground(kThemeBrushDialogBackground, 24, true);
    EraseRect(&port->PortRect);
    DrawFrame(w, 0);
    InvalPortRect(&port->PortRect);
  }
}

void InstallScreenHost() {
  // Installs the table once; later calls leave it alone.
  if (ScreenHostTable().IsInstalled()) return;
  ScreenHostTable().Install({.RefreshScreenBits = SetScreenBitsFromMainScreen,
                             .RefitWindowsToScreens = RefitWindowsToScreens,
                             .EnableWindowTransparency = EnableWindowTransparency});
}

// ---- Drawers ----

namespace {

constexpr int32_t kThemeValueAnimationSpeed = 2;
constexpr int32_t kFastSlide = 10;
constexpr uint16_t kHideSlideRight = 2, kHideSlideLeft = 5;

// A drawer stores its parent as a bare pointer that can outlive the window, so it is only compared
// with the listed windows and never followed.
bool IsLive(const WindowRecord* window) {
  for (WindowRecord* list : {WindowList, MenuWindowList})
    for (WindowRecord* w = list; w; w = w->nextWindow)
      if (w == window) return true;
  return false;
}

bool HasDrawerParentProperty(WindowRecord* window) {
  int32_t size = 0;
  // Asks only whether the entry exists. It stays true after the parent has closed, whereas
  // GetDrawerParent then returns null.
  return GetCollectionItem(window->extraProperties, kDrawerPropertyTag, kDrawerParentId, &size, nullptr) == 0;
}

bool IsRightSideDrawer(WindowRecord* drawer) {
  uint8_t side = 1;
  int32_t size = 1;
  // A drawer with no stored side counts as one on the right.
  if (GetCollectionItem(drawer->extraProperties, kDrawerPropertyTag, kDrawerSideId, &size, &side) != 0) return true;
  return side != 0;
}

// Right behind `parent` in the window list (and on the desktop).
void PutBehind(WindowRecord* window, WindowRecord* parent) {
  if (parent->nextWindow == window) return;
  UnlinkWindow(window);
  // Read after the unlinking, which may have changed parent's own link. Class order is not
  // considered here: a drawer stands directly behind its parent.
  window->nextWindow = parent->nextWindow;
  parent->nextWindow = window;
  RestackNativeWindows();
}

// The drawers of `parent`, in list order.
int32_t DrawersOf(WindowRecord* parent, WindowRecord** out, int32_t capacity) {
  // Gathered into an array first because callers relink or close the drawers afterwards, which
  // would upset a walk along the list.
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
    // With a null window the drawers that were never given a parent are taken instead.
    for (WindowRecord* w = WindowList; w && n < 64; w = w->nextWindow)
      if (w->windowClass == kDrawerWindowClass && !HasDrawerParentProperty(w)) drawers[n++] = w;
  }
  for (int32_t i = 0; i < n; ++i) {
    // Depth first: the drawers of a drawer are closed before the drawer itself.
    CloseDrawersBelow(drawers[i], depth + 1);
    CloseDrawer(drawers[i]);
  }
}

}  // namespace

bool SetDrawerParent(WindowRecord* drawer, WindowRecord* parent, bool rightSide) {
  if (!drawer || !parent || drawer == parent) return false;
  if (!drawer->extraProperties) drawer->extraProperties = NewCollection();
  if (!drawer->extraProperties) return false;
  // Only the address is stored, as eight bytes, so the drawer neither owns its parent nor keeps it
  // alive.
  const uint64_t pointer = reinterpret_cast<uintptr_t>(parent);
  const uint8_t side = rightSide ? 1 : 0;
  return AddCollectionItem(drawer->extraProperties, kDrawerPropertyTag, kDrawerParentId, 8, &pointer) == 0 &&
         AddCollectionItem(drawer->extraProperties, kDrawerPropertyTag, kDrawerSideId, 1, &side) == 0;
}

WindowRecord* GetDrawerParent(WindowRecord* window) {
  // The class is tested too: a window given a parent does not act as its drawer until it has the
  // drawer class.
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
  // Each drawer goes behind the one before it, which keeps their order: parent, A, B. Putting each
  // directly behind the parent would reverse them.
  WindowRecord* after = window;
  for (int32_t i = 0; i < n; ++i) {
    WindowRecord* drawer = drawers[i];
    PutBehind(drawer, after);
    after = drawer;
    Rect insets{}, content{};
    GetWindowStructureInsets(drawer, &insets);
    GetWindowContentRect(drawer, &content);
    const int16_t width = static_cast<int16_t>(content.right - content.left);
    // The drawer takes its height from the parent's content and keeps its own width.
    Rect to{parentContent.top, 0, parentContent.bottom, 0};
    if (IsRightSideDrawer(drawer)) {
      // Both frames fit between the two contents: a parent content ending at 500, with 5 for its
      // right inset and 5 for the drawer's left one, puts a drawer 150 wide at 510 to 660. The
      // left side mirrors this.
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
  // The animation speed belongs to the theme and not to this drawer, so the old value is kept and
  // put back right after hiding, or -1 if there was none.
  const bool hadSpeed = GetThemeValue(kThemeValueAnimationSpeed, &speed) == 0;
  SetThemeValue(kThemeValueAnimationSpeed, kFastSlide);
  drawer->hideKind = right ? kHideSlideRight : kHideSlideLeft;
  drawer->showDuration = 100;
  // The drawer is hidden, not disposed: its record stays in the list and can be shown again.
  HideWindow(drawer);
  SetThemeValue(kThemeValueAnimationSpeed, hadSpeed ? speed : -1);
  return 0;
}

void CloseDrawersOf(WindowRecord* window) { CloseDrawersBelow(window, 0); }

// ---- The grow message ----

void StandardWindowGrow(WindowRecord* w, const Rect* rect) {
  if (!w || !rect) return;
  if (GetLiveResizeHook()) {
    // `rect` is the new content rectangle. notify is true, so the live resize hook runs at each
    // step of the drag.
    SetWindowBounds(w, nullptr, rect, true, false, false, true);
    if (w->attributes & kWindowZoomed) {
      w->attributes &= ~kWindowZoomed;
      StandardWindowDef(w->procID, w, wDraw, 0);
    }
    return;
  }
  Rect in{0, 0, 0, 0};
  GetSkinFrameInsets(static_cast<int16_t>(w->frameKind), false, &in);
  const Rect outline{static_cast<int16_t>(rect->top - in.top), static_cast<int16_t>(rect->left - in.left),
                     static_cast<int16_t>(rect->bottom + in.bottom), static_cast<int16_t>(rect->right + in.right)};
  ShowGrowOutline(w, &outline);
}

// ---- Theme changes ----

void RedrawWindowsForTheme() {
  ScopedPort saved;
  for (WindowRecord* w = WindowList; w; w = w->nextWindow) {
    // False leaves out the opening and closing effects, their durations and the class's background
    // brush.
    ApplyWindowClassAttributes(w, false);
    // The new theme's frame may be of another size: the definition gives the
    // port its insets again, and the native window takes the new frame
    // around the same content.
    const Rect content = GlobalContent(w);
    ComputeRegions(w);
    // The content rectangle is the one just read, so without forceMove this would return before
    // the native window got its new frame. The hook is not called and the drawers are not placed
    // from here.
    SetWindowBounds(w, nullptr, &content, false, false, true, false);
    SetPort(&w->port);
    ApplyWindowThemeBackground(w);
    EraseRect(&w->port.PortRect);
    DrawFrame(w, 0);
    // The erased content is queued for the application to draw again, and the whole buffer, frame
    // included, is marked for copying to the native window.
    InvalidateWholePort(w);
    MarkWholeBufferDirty(w);
  }
}
