// Where dialogs and alerts open: the one-shot placement against a parent
// window, or the position word of the resource against the main screen or
// the front window.
#include "graphics/geometry.h"
#include "themes/native/native_look.h"
#include "themes/skins/skin_pieces.h"
#include "ui/dialogs/dialog_manager.h"
#include "ui/windows/screens.h"
#include "ui/windows/window_manager.h"

namespace {

struct DialogPlacement {
  WindowRecord* parent = nullptr;
  int16_t hMode = 0;
  int16_t vMode = 0;
  bool armed = false;
};
DialogPlacement gPlacement;

// Our menu bar is a window of its own at the top of the main screen.
int16_t MenuBarHeight() {
  Rect bar{};
  GetMenuBarRect(&bar);
  return static_cast<int16_t>(bar.bottom - bar.top);
}

// The frame's insets of the window kind: top, left, bottom, right.
Rect FrameInsets(int16_t windowKind) {
  Rect insets{0, 0, 0, 0};
  GetSkinFrameInsets(windowKind, false, &insets);
  return insets;
}

Rect MainScreenBelowMenuBar() {
  Rect r{};
  if (ScreenHandle main = GetMainDevice()) r = ScreenBounds(main);
  r.top = static_cast<int16_t>(r.top + MenuBarHeight());
  return r;
}

int16_t Width(const Rect& r) { return static_cast<int16_t>(r.right - r.left); }
int16_t Height(const Rect& r) { return static_cast<int16_t>(r.bottom - r.top); }

void MoveTo(Rect* rect, int32_t left, int32_t top) {
  const int16_t w = Width(*rect), h = Height(*rect);
  rect->left = static_cast<int16_t>(left);
  rect->top = static_cast<int16_t>(top);
  rect->right = static_cast<int16_t>(left + w);
  rect->bottom = static_cast<int16_t>(top + h);
}

// Insets are given as top, left, bottom, right.
int32_t PlaceOnAxis(int16_t mode, int32_t start, int32_t end, int32_t size, int32_t insetStart, int32_t insetEnd,
                    int32_t current) {
  switch (mode) {
    // The frame, insets included, centred: the content starts one inset in.
    case 2: return start + insetStart + ((end - start) - size - insetEnd - insetStart) / 2;
    case 1: return end - size - insetEnd;
    case 0: return start + insetStart;
    default: return current;
  }
}

void PlaceAgainstParent(int16_t windowKind, Rect* rect) {
  const DialogPlacement p = gPlacement;
  gPlacement = DialogPlacement{};
  MoveTo(rect, 0, 0);
  const Rect in = FrameInsets(windowKind);
  // The parent's frame in its own coordinates, then offset by its global origin.
  Rect frame{};
  Rect content{};
  if (p.parent) {
    GetWindowPortBounds(p.parent, &frame);
    GetWindowContentRect(p.parent, &content);
  } else {
    // No parent: the main screen below our menu bar.
    frame = MainScreenBelowMenuBar();
  }
  const int32_t left = PlaceOnAxis(p.hMode, frame.left, frame.right, Width(*rect), in.left, in.right, rect->left);
  const int32_t top = PlaceOnAxis(p.vMode, frame.top, frame.bottom, Height(*rect), in.top, in.bottom, rect->top);
  MoveTo(rect, left + content.left, top + content.top);

  Rect screens{};
  GetScreensUnion(&screens);
  if (rect->right > screens.right) MoveTo(rect, rect->left - (rect->right - screens.right), rect->top);
  if (rect->bottom > screens.bottom) MoveTo(rect, rect->left, rect->top - (rect->bottom - screens.bottom));
  if (rect->left < screens.left) MoveTo(rect, screens.left, rect->top);
  const int32_t topLimit = screens.top + MenuBarHeight();
  if (rect->top < topLimit) MoveTo(rect, rect->left, topLimit);
}

}  // namespace

void SetNextDialogPlacement(WindowRecord* parent, int16_t hMode, int16_t vMode) {
  gPlacement = DialogPlacement{parent, hMode, vMode, true};
}

void PlaceDialogRect(int16_t windowKind, Rect* rect, uint16_t position) {
  if (!rect) return;
  if (gPlacement.armed) return PlaceAgainstParent(windowKind, rect);

  Rect reference{};
  if (ScreenHandle main = GetMainDevice()) reference = ScreenBounds(main);
  reference.top = static_cast<int16_t>(reference.top + MenuBarHeight());
  if ((position & 0xC000) == 0x8000) {
    WindowRecord* front = FrontNonFloatingWindow();
    for (WindowRecord* w = front; w; w = w->nextWindow) {
      if (w->attributes & 1) continue;
      GetWindowContentRect(w, &reference);
      break;
    }
  }
  const int32_t w = Width(*rect), h = Height(*rect);
  const int32_t rw = Width(reference), rh = Height(reference);
  int32_t left = 0, top = 0;
  switch ((position >> 11) & 3) {
    case 2:
      left = (rw - w) / 2;
      top = rh / 3 - h / 2;
      break;
    case 3: break;
    default:
      left = (rw - w) / 2;
      top = (rh - h) / 2;
      break;
  }
  left += reference.left;
  top += reference.top;

  Rect screens{};
  GetScreensUnion(&screens);
  if (left < screens.left) left = screens.left;
  if (top < MenuBarHeight()) top = MenuBarHeight();
  if (left + w > screens.right) left = screens.right - w;
  if (top + h > screens.bottom) top = screens.bottom - h;
  MoveTo(rect, left, top);
}
