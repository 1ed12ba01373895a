/*
 * Ties the layer's window records to platform windows, converting layer units to native pixels by
 * the UiScale percentage. Drawing takes two steps: a port rectangle is blitted to the window and
 * queued, and a later flush hands the queued rectangles to the platform. The map from platform id
 * to native record leads native events back to a window record, so it has to change whenever a
 * platform window is created, replaced or destroyed. Composed text goes through one inline field
 * at a time, whose window and text are shared state. A separate overlay window serves the show and
 * hide animations.
 */
#include "ui/windows/native_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "foundation/time/time_services.h"
#include "graphics/geometry.h"
#include "graphics/pixels/screens.h"
#include "platform/platform_windows.h"
#include "ui/events/event_pump.h"
#include "ui/events/event_queue.h"
#include "ui/windows/window_record.h"

namespace {

constexpr FourCharTag kNativeWindowTag = MakeTag("ocwn");

// The window-drag flag (bit 0) and the tick of the last native frame change.
uint32_t gDragFlags = 0;
// One tick is shared by all windows, so a frame change of one window also delays the drag moves of
// another.
uint32_t gLastFrameTick = 0;

// The native windows of layer windows by their platform id (native events
// carry it).
std::unordered_map<uint32_t, OxelCocoaWindow*> gByNativeId;

// Inline text: the mode flag, the native window that carries the field, and
// the field's text (UTF-16) as the native input composed it.
bool gInlineMode = false;
OxelCocoaWindow* gInlineWindow = nullptr;
std::u16string gInlineText;

// UiScale is a percentage: at 150, layer 101 becomes 151 and -101 becomes -151, since the division
// truncates toward zero. The product is taken in 64 bits so that large coordinates can't overflow.
int32_t ToNative(int32_t layer) { return static_cast<int32_t>(int64_t{layer} * UiScale() / 100); }
int16_t ToLayer(int32_t pixels) { return SaturateToInt16(int64_t{pixels} * 100 / UiScale()); }

// An unknown name returns false and leaves *level untouched; CreateNativeWindow counts on that to
// keep its default. "modal" and "alert" are two names for one level.
bool LevelOfName(const char* name, PlatformWindowLevel* level) {
  if (!name) return false;
  if (std::strcmp(name, "normal") == 0) *level = PlatformWindowLevel::kNormal;
  else if (std::strcmp(name, "floating") == 0) *level = PlatformWindowLevel::kFloating;
  else if (std::strcmp(name, "modal") == 0 || std::strcmp(name, "alert") == 0) *level = PlatformWindowLevel::kModal;
  else if (std::strcmp(name, "popupmenu") == 0) *level = PlatformWindowLevel::kPopupMenu;
  else return false;
  return true;
}

void ForgetPending(OxelCocoaWindow* native) { native->pendingCount = 0; }

void AddPending(OxelCocoaWindow* native, int32_t l, int32_t t, int32_t r, int32_t b) {
  constexpr int32_t kSlots = static_cast<int32_t>(sizeof native->pending / sizeof native->pending[0]);
  if (native->pendingCount < kSlots) {
    int32_t* p = native->pending[native->pendingCount++];
    p[0] = l, p[1] = t, p[2] = r, p[3] = b;
    return;
  }
  // With every slot taken, the last one grows to the union of itself and the new rectangle, so no
  // drawn area is lost: 0,0,10,10 joined with 20,20,30,30 becomes 0,0,30,30.
  int32_t* p = native->pending[kSlots - 1];
  p[0] = std::min(p[0], l), p[1] = std::min(p[1], t), p[2] = std::max(p[2], r), p[3] = std::max(p[3], b);
}

// The whole structure of the owner's port must reach a new native window.
void MarkWholePortDirty(WindowRecord* owner) {
  if (!owner) return;
  GraphicsPort& port = owner->port;
  // The buffer is measured in its own pixels and DirtyRect in layer units: a 1600 pixel wide
  // buffer at pixelScale 2 is 800 units wide. A scale of 0 or less counts as 1.
  const int32_t s = port.PortBits.pixelScale > 0 ? port.PortBits.pixelScale : 1;
  port.DirtyRect = Rect{0, 0, SaturateToInt16(port.BufferHeight / s), SaturateToInt16(port.BufferWidth / s)};
}

}  // namespace

// Answers string literals, so callers may keep the pointer, as levelName does. Null means the
// class has no native level, and each caller chooses its own fallback.
const char* NativeLevelNameForClass(int32_t windowClass) {
  switch (windowClass) {
    case 0:
    case kModalWindowClass:
    case kMovableModalWindowClass:
      return "modal";
    case kDrawerWindowClass:
    case kDocumentWindowClass:
      return "normal";
    case kAlertWindowClass:
      return "alert";
    case kFloatingWindowClass:
      return "floating";
    default:
      break;
  }
  if (windowClass >= kMenuWindowClassFirst && windowClass <= kMenuWindowClassLast) return "popupmenu";
  return nullptr;
}

WindowRecord* GetOwner(const OxelCocoaWindow* native) { return native ? native->OxelWindowOwner : nullptr; }
// A null owner leaves the id in the map, but FindWindowByNativeId then answers null because the
// record has no owner.
void SetOwner(OxelCocoaWindow* native, WindowRecord* owner) {
  if (!native) return;
  native->OxelWindowOwner = owner;
  if (owner && native->platform) gByNativeId[PlatformWindowId(native->platform)] = native;
}

// Links the new record to its owner but not the owner to the record: the caller has to store the
// result in owner->nativeWindow, or FindWindowByNativeId will reject the window. Null when either
// the record or the platform window can't be made.
OxelCocoaWindow* CreateNativeWindow(int16_t left, int16_t top, int16_t right, int16_t bottom, WindowRecord* owner) {
  auto* native = reinterpret_cast<OxelCocoaWindow*>(NewPtrClearTagged(sizeof(OxelCocoaWindow), kNativeWindowTag));
  if (!native) return nullptr;
  PlatformWindowLevel level = PlatformWindowLevel::kNormal;
  const char* name = owner ? NativeLevelNameForClass(owner->windowClass) : nullptr;
  // Covers both a missing owner and a class without a level; level still holds kNormal here, so
  // name and level agree.
  if (!LevelOfName(name, &level)) name = "normal";
  // Width and height are at least one native pixel, even for an empty or inverted rectangle.
  native->platform = PlatformCreateWindow(ToNative(left), ToNative(top), std::max(ToNative(right - left), 1),
                                          std::max(ToNative(bottom - top), 1), level);
  if (!native->platform) {
    DisposePtrTagged(native);
    return nullptr;
  }
  native->OxelWindowOwner = owner;
  if (owner) gByNativeId[PlatformWindowId(native->platform)] = native;
  native->levelName = name;
  native->acceptsFileDrops = level == PlatformWindowLevel::kNormal;
  native->hidesOnDeactivate = level == PlatformWindowLevel::kFloating || level == PlatformWindowLevel::kModal;
  return native;
}

// A class without a native level keeps the window at the normal level (and
// says so) instead of ending the process.
void SystemDependantSetWindowClass(WindowRecord* window, int32_t windowClass) {
  if (!window || !window->nativeWindow) return;
  const char* name = NativeLevelNameForClass(windowClass);
  if (!name) {
    std::fprintf(stderr, "SystemDependantSetWindowClass err\n");
    name = "normal";
  }
  SetNativeWindowLevel(window->nativeWindow, name);
}

// Returns false only for a null argument; true doesn't mean that the level changed. The record's
// name and flags are updated first, and the platform window is replaced only when its level really
// differs.
bool SetNativeWindowLevel(OxelCocoaWindow* native, const char* name) {
  if (!native || !name) return false;
  PlatformWindowLevel level{};
  if (!LevelOfName(name, &level)) return true;  // another name changes only the animation
  native->levelName = name;
  native->acceptsFileDrops = level == PlatformWindowLevel::kNormal;
  native->hidesOnDeactivate = level == PlatformWindowLevel::kFloating || level == PlatformWindowLevel::kModal;
  if (native->OxelWindowOwner) native->OxelWindowOwner->noAnimation = 1;
  // Going from "modal" to "alert" ends here: the name has changed, but the platform level is the
  // same and the window stays.
  if (!native->platform || PlatformGetWindowLevel(native->platform) == level) return true;
  // Levels are creation flags: a new native window at the same place.
  int32_t x = 0, y = 0, w = 0, h = 0;
  // This frame is already in native pixels and goes straight to the new window; passing it through
  // ToNative would scale it twice.
  PlatformGetWindowFrame(native->platform, &x, &y, &w, &h);
  const bool shown = PlatformIsWindowShown(native->platform);
  PlatformWindow* fresh = PlatformCreateWindow(x, y, w, h, level);
  if (!fresh) return true;  // keep the old one rather than none
  if (gInlineWindow == native) gInlineWindow = nullptr;
  // The map is keyed by platform id, so the entry moves to the new id while the old window still
  // exists to be asked for its own. A window that wasn't registered stays unregistered.
  if (gByNativeId.erase(PlatformWindowId(native->platform)) > 0) gByNativeId[PlatformWindowId(fresh)] = native;
  PlatformDestroyWindow(native->platform);
  native->platform = fresh;
  // The queued rectangles describe drawing on the destroyed surface; the owner's whole port is
  // marked dirty below in their place.
  ForgetPending(native);
  if (native->OxelWindowOwner) {
    PlatformSetWindowTitle(fresh, native->OxelWindowOwner->title);
    MarkWholePortDirty(native->OxelWindowOwner);
  }
  // Shown last, once the title is set, and only if the old window was shown, so a hidden window
  // stays hidden.
  if (shown) PlatformShowWindow(fresh);
  return true;
}

// Takes the frame in layer units as a corner and a size. With physicalSizeDisabled set, or when a
// drag move is skipped, it returns before writing *out, so the caller's rectangle keeps its
// earlier value.
void SetNativeWindowFrame(WindowRecord*, OxelCocoaWindow* native, int16_t left, int16_t top, int16_t width,
                          int16_t height, const Point*, bool move, bool size, bool, Rect* out) {
  if (!native || native->physicalSizeDisabled) return;
  const uint32_t now = TickCount();
  // During a drag, pure moves are limited to one every 3 ticks: after a change at tick 100, calls
  // at 101 and 102 are dropped and the one at 103 goes through. Size changes are never dropped,
  // and the unsigned difference stays right when the tick counter wraps.
  if ((gDragFlags & 1) && move && !size && now - gLastFrameTick < 3) return;
  // Reports the frame asked for, in layer units, not what the platform made of it: top 100 and
  // height 50 give bottom 150.
  if (out) *out = Rect{top, left, SaturateToInt16(int32_t{top} + height), SaturateToInt16(int32_t{left} + width)};
  if (native->platform) {
    if (size) {
      PlatformSetWindowSize(native->platform, std::max(ToNative(width), 1), std::max(ToNative(height), 1));
      // The new surface starts blank: the whole port goes to it again.
      MarkWholePortDirty(native->OxelWindowOwner);
      ForgetPending(native);
    }
    if (move) PlatformSetWindowPosition(native->platform, ToNative(left), ToNative(top));
  }
  gLastFrameTick = now;
}

void GetNativeWindowRect(OxelCocoaWindow* native, Rect* out) {
  if (!out) return;
  int32_t x = 0, y = 0, w = 0, h = 0;
  if (!native || !PlatformGetWindowFrame(native->platform, &x, &y, &w, &h)) {
    *out = Rect{0, 0, 0, 0};
    return;
  }
  *out = Rect{SaturateToInt16(y), SaturateToInt16(x), SaturateToInt16(y + h), SaturateToInt16(x + w)};
}

// Follows a move made on the native side: the record is brought in line and the platform window
// isn't touched.
void UpdateWindowPositionFromNative(WindowRecord* window) {
  if (!window || !window->nativeWindow || !window->nativeWindow->platform) return;
  int32_t x = 0, y = 0;
  PlatformGetWindowFrame(window->nativeWindow->platform, &x, &y, nullptr, nullptr);
  // The port's origin lies inside the native frame by the left inset, index 1, and the top inset,
  // index 0. At UiScale 200, a native x of 300 is layer 150, and an inset of 8 gives 158.
  const int16_t h = SaturateToInt16(int32_t{window->port.StructureInsets[1]} + ToLayer(x));
  const int16_t v = SaturateToInt16(int32_t{ToLayer(y)} + window->port.StructureInsets[0]);
  const int16_t dh = static_cast<int16_t>(h - window->port.ScreenPosition.h);
  const int16_t dv = static_cast<int16_t>(v - window->port.ScreenPosition.v);
  if (dh == 0 && dv == 0) return;
  window->port.ScreenPosition = Point{v, h};
  // The three regions move by the same distance as ScreenPosition; leaving one behind would put it
  // out of step with the window's place on the screen.
  if (window->strucRgn) OffsetRgn(window->strucRgn, dh, dv);
  if (window->contRgn) OffsetRgn(window->contRgn, dh, dv);
  if (window->updateRgn) OffsetRgn(window->updateRgn, dh, dv);
}

void SetWindowDragFlag() { gDragFlags |= 1; }
void ClearWindowDragFlag() { gDragFlags &= ~1u; }
bool IsWindowDragFlagSet() { return (gDragFlags & 1) != 0; }

// Menu windows are listed ahead of those in WindowList, each list in its own order. Only visible
// records with a shown platform window take part, and at most 256 of them.
void RestackNativeWindows() {
  PlatformWindow* order[256];
  int32_t n = 0;
  for (WindowRecord* list : {MenuWindowList, WindowList})
    for (WindowRecord* w = list; w && n < 256; w = w->nextWindow)
      if (w->visible && w->nativeWindow && w->nativeWindow->platform &&
          PlatformIsWindowShown(w->nativeWindow->platform))
        order[n++] = w->nativeWindow->platform;
  PlatformRestackWindows(order, n);
}

void BringNativeWindowToFront(OxelCocoaWindow* native, int32_t) {
  if (!native || !native->platform) return;
  WindowRecord* owner = native->OxelWindowOwner;
  // A hidden or minimized window is left alone, so bringing it to the front doesn't make it
  // appear.
  if (!owner || !owner->visible || (owner->attributes & kWindowMinimized)) return;
  PlatformRaiseWindow(native->platform);
  // The layer's list decides the stacking: a raised document stays below
  // the floating windows.
  RestackNativeWindows();
}

void OrderNativeWindowFront(OxelCocoaWindow* native, WindowRecord*) {
  if (!native || !native->platform || native->physicalSizeDisabled) return;
  if (PlatformIsWindowMinimized(native->platform)) return;
  // Has to come before the restacking, which passes over windows that aren't shown.
  if (!PlatformIsWindowShown(native->platform)) PlatformShowWindow(native->platform);
  RestackNativeWindows();
}

void OrderNativeWindowOut(OxelCocoaWindow* native) {
  if (native && native->platform) PlatformHideWindow(native->platform);
}

// A flag of 0 sets physicalSizeDisabled, which makes SetNativeWindowFrame and
// OrderNativeWindowFront return at once; any other value lifts it.
void SetNativeWindowFrozen(OxelCocoaWindow* native, int32_t flag) {
  if (native) native->physicalSizeDisabled = flag == 0;
}

void RestoreNativeWindow(OxelCocoaWindow* native) {
  if (native && native->platform) PlatformRestoreWindow(native->platform);
}

bool IsNativeWindowMinimized(OxelCocoaWindow* native) {
  return native && native->platform && PlatformIsWindowMinimized(native->platform);
}

// Returns 1 on every path, so the result doesn't tell whether anything was drawn. The rectangle is
// in the port's layer units.
int16_t CopyPortRectToNativeWindow(OxelCocoaWindow* native, GraphicsPort* port, const Rect* rect) {
  if (!native || !native->platform || !port || !rect || !port->BufferBase) return 1;
  if (port->PixelDepth != 32 && port->PixelDepth != 24) return 1;  // indexed buffers are never windows
  const int32_t s = port->PortBits.pixelScale > 0 ? port->PortBits.pixelScale : 1;
  // Source and target use different scales: with pixelScale 2 and UiScale 150, a span of 10 to 20
  // is read from buffer pixels 20 to 40 and lands on native pixels 15 to 30.
  const PlatformRectI from{rect->left * s, rect->top * s, rect->right * s, rect->bottom * s};
  const PlatformRectI to{ToNative(rect->left), ToNative(rect->top), ToNative(rect->right), ToNative(rect->bottom)};
  // Only a blit that reports success is queued; FlushNativeWindow hands the area to the platform
  // later.
  if (PlatformBlitToWindow(native->platform, port->BufferBase, port->BufferWidth, port->BufferHeight,
                           static_cast<int32_t>(port->PortBits.rowBytes), from, to))
    AddPending(native, to.left, to.top, to.right, to.bottom);
  return 1;
}

void FlushNativeWindow(OxelCocoaWindow* native) {
  if (!native || !native->platform || native->pendingCount == 0) return;
  // Must have room for every slot of the record's pending array; enlarging that array means
  // enlarging this one too.
  PlatformRectI rects[8];
  for (int32_t i = 0; i < native->pendingCount; ++i)
    rects[i] = PlatformRectI{native->pending[i][0], native->pending[i][1], native->pending[i][2], native->pending[i][3]};
  PlatformUpdateWindowRects(native->platform, rects, native->pendingCount);
  ForgetPending(native);
}

void SetNativeWindowTitle(OxelCocoaWindow* native, const char* utf8) {
  if (native) PlatformSetWindowTitle(native->platform, utf8);
}

void SetNativeWindowTransparency(OxelCocoaWindow* native, int32_t transparency) {
  if (!native) return;
  // Runs from 0, opaque, to 1000, fully transparent, the reverse of opacity: 250 becomes 0.75.
  // Values outside the range are clamped.
  transparency = std::clamp(transparency, 0, 1000);
  PlatformSetWindowOpacity(native->platform, static_cast<float>(1000 - transparency) / 1000.0f);
}

void SetNativeWindowShadow(WindowRecord*) {}
void UpdateNativeWindowShadow(WindowRecord*) {}

void CloseNativeWindow(WindowRecord* window) {
  if (!window || !window->nativeWindow) return;
  OxelCocoaWindow* native = window->nativeWindow;
  // The record is about to be freed, so the inline field must not go on pointing to it; its unread
  // text goes as well.
  if (gInlineWindow == native) {
    gInlineWindow = nullptr;
    gInlineText.clear();
  }
  // The id has to be read before the platform window is destroyed. The entry is removed only if it
  // still leads to this record.
  auto it = gByNativeId.find(PlatformWindowId(native->platform));
  if (it != gByNativeId.end() && it->second == native) gByNativeId.erase(it);
  PlatformDestroyWindow(native->platform);
  DisposePtrTagged(native);
  // Makes a second close do nothing and keeps other calls from reaching the freed record.
  window->nativeWindow = nullptr;
}

WindowRecord* FindWindowByNativeId(uint32_t nativeWindowId) {
  if (nativeWindowId == 0) return nullptr;
  const auto it = gByNativeId.find(nativeWindowId);
  if (it == gByNativeId.end()) return nullptr;
  WindowRecord* owner = it->second->OxelWindowOwner;
  // Only the window the native window still belongs to.
  return owner && owner->nativeWindow == it->second ? owner : nullptr;
}

uint32_t GetNativeWindowId(const OxelCocoaWindow* native) { return native ? PlatformWindowId(native->platform) : 0; }
PlatformWindow* GetNativePlatformWindow(const OxelCocoaWindow* native) { return native ? native->platform : nullptr; }

// The mode is switched on even for a null window; the field is attached only when there is one.
void SetInlineTextMode(WindowRecord* window) {
  gInlineMode = true;
  if (window) AttachInlineTextField(window->nativeWindow);
}

void ClearInlineTextMode(WindowRecord* window) {
  gInlineMode = false;
  if (window) DetachInlineTextField(window->nativeWindow);
}

bool IsInlineTextMode() { return gInlineMode; }

void AttachInlineTextField(OxelCocoaWindow* native) {
  gInlineWindow = native;
  // Composed text typed into this native window goes to the field.
  SetKeyTargetWindow(GetNativeWindowId(native));
  // Attaching again to a window that already has its field renews the key target above but keeps
  // the text composed so far.
  if (!native || native->textField) return;
  native->childContentView = true;
  // InsertTextInNativeWindow accepts text only while this points back to the record and
  // childContentView is set, so the two are set and cleared together.
  native->frameView.window = native;
  native->textField = true;
  gInlineText.clear();
}

void DetachInlineTextField(OxelCocoaWindow* native) {
  gInlineWindow = native;
  SetKeyTargetWindow(0);
  // The key target above is reset even when the window has no field; the text is cleared only when
  // a field is actually closed.
  if (!native || !native->textField) return;
  native->childContentView = false;
  native->frameView.window = nullptr;
  native->textField = false;
  gInlineText.clear();
}

void SetInlineTextFieldRect(const Rect* globalRect) {
  if (!globalRect) return;
  PlatformSetTextInputRect(PlatformRectI{ToNative(globalRect->left), ToNative(globalRect->top),
                                         ToNative(globalRect->right), ToNative(globalRect->bottom)});
}

void AppendInlineFieldText(const uint16_t* units, int32_t count) {
  if (!units || count <= 0 || !gInlineWindow || !gInlineWindow->textField) return;
  // A field is a line of composed text, not a store: keep it bounded.
  constexpr size_t kFieldLimit = 4096;
  // Units past the limit are dropped: with 4000 held and 200 arriving, 96 are kept.
  for (int32_t i = 0; i < count && gInlineText.size() < kFieldLimit; ++i) gInlineText.push_back(units[i]);
}

// Hands over the field's text and empties it, so each text is read once. The buffer is terminated
// first, which leaves the caller an empty string on the early returns.
void CocoaGetExtraCharFromTextField(uint16_t* buffer, int32_t capacity) {
  if (buffer && capacity > 0) buffer[0] = 0;
  if (!gInlineWindow) {
    std::fprintf(stderr, "CocoaGetExtraCharFromTextField no window");
    return;
  }
  if (!gInlineWindow->textField) {
    std::fprintf(stderr, "CocoaGetExtraCharFromTextField no text filed on %lx\n",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(gInlineWindow)));
    return;
  }
  if (gInlineText.empty()) {
    std::fprintf(stderr, "CocoaGetExtraCharFromTextField no string");
    return;
  }
  // Without a usable buffer the text stays in the field for a later call.
  if (!buffer || capacity <= 0) return;
  // One unit is kept for the terminator.
  const size_t n = std::min(gInlineText.size(), static_cast<size_t>(capacity - 1));
  for (size_t i = 0; i < n; ++i) buffer[i] = gInlineText[i];
  buffer[n] = 0;
  gInlineText.clear();
}

// Reading takes the character: the stored key is set to 0, so the same one isn't delivered twice.
// Outside inline mode it is left where it is.
uint32_t TakeInlineFieldCharacter() {
  if (!gInlineMode) return 0;
  const uint32_t unit = GetLastKeyUnicode();
  SetLastKeyUnicode(0);
  return unit;
}

void GetDefaultScreenResolution(int16_t* h, int16_t* v) {
  if (h) *h = 96;
  if (v) *v = 96;
}

// ---- The show and hide animations' overlay ----

namespace {
// One overlay is reused from frame to frame; it lasts until CloseAnimationOverlay.
PlatformWindow* gAnimationOverlay = nullptr;
}  // namespace

// Draws one animation frame: the given part of the window's buffer is fitted to the whole overlay,
// which is placed at frame. False means nothing was drawn, for want of a 24 or 32 bit buffer, a
// non-empty part or an overlay window.
bool DrawAnimationOverlay(WindowRecord* window, const Rect* part, const Rect* frame, float alpha) {
  if (!window || !part || !frame) return false;
  GraphicsPort* port = &window->port;
  if (!port->BufferBase || (port->PixelDepth != 32 && port->PixelDepth != 24)) return false;
  if (part->left >= part->right || part->top >= part->bottom) return false;
  const int32_t left = ToNative(frame->left), top = ToNative(frame->top);
  const int32_t width = std::max(ToNative(frame->right - frame->left), 1);
  const int32_t height = std::max(ToNative(frame->bottom - frame->top), 1);
  if (!gAnimationOverlay) {
    gAnimationOverlay = PlatformCreateWindow(left, top, width, height, PlatformWindowLevel::kModal);
    if (!gAnimationOverlay) return false;
  } else {
    PlatformSetWindowPosition(gAnimationOverlay, left, top);
    PlatformSetWindowSize(gAnimationOverlay, width, height);
  }
  const int32_t s = port->PortBits.pixelScale > 0 ? port->PortBits.pixelScale : 1;
  const PlatformRectI from{part->left * s, part->top * s, part->right * s, part->bottom * s};
  // The target is relative to the overlay's own corner; its place on the screen was set above.
  const PlatformRectI to{0, 0, width, height};
  PlatformBlitToWindow(gAnimationOverlay, port->BufferBase, port->BufferWidth, port->BufferHeight,
                       static_cast<int32_t>(port->PortBits.rowBytes), from, to);
  PlatformSetWindowOpacity(gAnimationOverlay, alpha >= 0 ? std::min(alpha, 1.0f) : 0.0f);  // NaN: 0
  // Shown only after the picture and opacity are in place, so a new overlay doesn't appear blank
  // or at the wrong opacity.
  PlatformShowWindow(gAnimationOverlay);
  PlatformUpdateWindowRects(gAnimationOverlay, &to, 1);
  return true;
}

void CloseAnimationOverlay() {
  if (!gAnimationOverlay) return;
  PlatformDestroyWindow(gAnimationOverlay);
  // Lets the next DrawAnimationOverlay create a new overlay and makes a repeated close harmless.
  gAnimationOverlay = nullptr;
}

PlatformWindow* GetAnimationOverlay() { return gAnimationOverlay; }

void RoundWindowFrameView::insertText(const char16_t* units, int32_t count) {
  if (!units) return;
  // Each UTF-16 unit is passed on by itself, so a character outside the basic plane arrives as two
  // calls.
  for (int32_t i = 0; i < count; ++i) InsertTypedCharacter(units[i]);
}

// False means that the id leads to no window with an attached field, and the text wasn't taken.
// The id is looked up anew each time, so text for a window closed meanwhile is refused.
bool InsertTextInNativeWindow(uint32_t nativeWindowId, const char16_t* units, int32_t count) {
  WindowRecord* window = FindWindowByNativeId(nativeWindowId);
  OxelCocoaWindow* native = window ? window->nativeWindow : nullptr;
  if (!native || !native->childContentView || native->frameView.window != native) return false;
  native->frameView.insertText(units, count);
  return true;
}
