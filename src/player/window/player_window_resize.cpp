/*
 * Changes the player window's size and the split between list pane and score view: dragging an
 * edge, filling the screen, toggling the score view and moving the divider. Plain functions
 * compute the new rectangles and widths; the others apply them to the window, lay it out again and
 * redraw. The pane width, the saved rectangle and the window rectangle live in the application
 * state, and changes end by marking the list layout as changed.
 */
#include "player/window/player_window_resize.h"

#include <algorithm>

#include "foundation/host/window_services.h"
#include "foundation/saturate.h"
#include "foundation/time/time_services.h"
#include "platform/platform_events.h"
#include "player/player_state.h"
#include "player/playlist/jukebox_list.h"
#include "player/window/application_commands.h"
#include "player/window/host_hooks.h"
#include "player/window/player_window.h"
#include "themes/appearance.h"
#include "themes/skins/skin_windows.h"
#include "ui/dialogs/dialog_manager.h"
#include "ui/events/event_pump.h"
#include "ui/events/mouse.h"
#include "ui/text_editing/te_editing.h"
#include "ui/windows/screens.h"
#include "ui/windows/window_manager.h"
#include "ui/windows/window_record.h"

namespace {

constexpr int16_t kLeastSide = 200;

// The pointer in global coordinates.
Point GlobalMouse() {
  Point p{};
  GetMouse(&p);
  LocalToGlobal(&p);
  return p;
}

}  // namespace

// With the score view shown, the 200 pixels come on top of the list pane: a pane of 150 gives a
// minimum of 350.
int16_t PlayerWindowMinimumWidth(int16_t listPaneWidth, bool scoreViewShown) {
  if (!scoreViewShown) return kLeastSide;
  return SaturateToInt16Between(listPaneWidth + kLeastSide, kLeastSide, kPlaneInt16Limit);
}

Rect ResizedPlayerContent(const Rect& content, int16_t edges, int16_t dh, int16_t dv, int16_t minimumWidth) {
  Rect r = content;
  auto move = [](int16_t value, int16_t delta) { return SaturateToPlaneInt16(value + delta); };
  // The edges are bits: 1 left, 2 top, 4 right, 8 bottom; a corner sets two of them.
  if (edges & 1) r.left = move(r.left, dh);
  if (edges & 2) r.top = move(r.top, dv);
  if (edges & 4) r.right = move(r.right, dh);
  if (edges & 8) r.bottom = move(r.bottom, dv);
  const int least = std::max<int>(minimumWidth, kLeastSide);
  // The least size is restored by moving the right or bottom edge, whichever edge was dragged.
  if (r.right - r.left < least) r.right = SaturateToInt16(r.left + least);
  if (r.bottom - r.top < kLeastSide) r.bottom = SaturateToInt16(r.top + kLeastSide);
  return r;
}

void ResizePlayerWindowByDrag(DialogRecord* dialog, int16_t listPaneWidth, bool scoreViewShown,
                              void (*relayout)(DialogRecord* dialog)) {
  if (!dialog) return;
  WindowRecord* window = GetDialogWindow(dialog);
  // The port must be set first: GetMouse answers in the current port's local coordinates, and
  // LocalToGlobal converts from that same port.
  SetPort(GetDialogPort(dialog));
  Rect content{};
  GetWindowContentRect(window, &content);
  Point last = GlobalMouse();
  int16_t edges = HitTestSkinFrameEdges(last, kThemeWindowHasGrow, &content, 0);
  // A press on no frame edge resizes from the bottom right corner.
  if (edges == 0) edges = kRightAndBottomEdges;
  SetCursorById(13);
  const int16_t least = PlayerWindowMinimumWidth(listPaneWidth, scoreViewShown);
  while (StillDown()) {
    const Point now = GlobalMouse();
    if (now.h != last.h || now.v != last.v) {
      // Movement is counted from the previous step, so it is added to the content as it stands
      // now, not as it was at the press.
      GetWindowContentRect(window, &content);
      const Rect bounds = ResizedPlayerContent(content, edges, static_cast<int16_t>(now.h - last.h),
                                               static_cast<int16_t>(now.v - last.v), least);
      SetWindowBounds(window, nullptr, &bounds, true, false, true, false);
      if (relayout) relayout(dialog);
      DrawDialog(dialog);
      last = now;
    }
    PumpNativeEvents();
    PlatformWaitForEvent(16667);
  }
  SetCursorById(21);
  SetListLayoutChanged(true);
}

FillScreenLayout ToggledFillScreen(const FillScreenLayout& now, const Rect& screen, bool scoreViewShown) {
  FillScreenLayout next = now;
  // A saved rectangle with an area is itself the sign that the window fills the screen; there is
  // no separate flag.
  const bool filled = now.saved.right > now.saved.left && now.saved.bottom > now.saved.top;
  if (!filled) {
    next.saved = now.content;
    if (!scoreViewShown) next.listPaneWidth = static_cast<int16_t>(screen.right - screen.left);
    next.content = screen;
    return next;
  }
  int32_t width = now.saved.right - now.saved.left;
  int32_t left = now.saved.left;
  int32_t list = now.listPaneWidth;
  // Leaves the score view 200 pixels: a saved width of 500 with a pane of 400 brings the pane down
  // to 300.
  if (scoreViewShown && width - kLeastSide < list) list = width - kLeastSide;
  if (list < 64) {
    // A pane under 64 widens the window to the left, keeping its right edge. Saved 100 to 340 with
    // the score view shown gives a pane of 40, so grow is 24: the window becomes 76 to 340 and the
    // pane 64.
    const int32_t grow = 64 - list;
    left -= grow;
    width += grow;
    list = 64;
  }
  next.content = Rect{now.saved.top, SaturateToPlaneInt16(left), now.saved.bottom, SaturateToPlaneInt16(left + width)};
  // Emptied so that the next toggle fills the screen again.
  next.saved = Rect{0, 0, 0, 0};
  next.listPaneWidth = SaturateToPlaneInt16(list);
  return next;
}

void ToggleFillScreen(DialogRecord* dialog) {
  if (!dialog) return;
  PlayerAppState& state = GetPlayerAppState();
  WindowRecord* window = GetDialogWindow(dialog);
  Rect content{};
  GetWindowContentRect(window, &content);
  Rect screen{};
  GetVisibleRectOfScreenForRect(&content, &screen);
  const FillScreenLayout next =
      ToggledFillScreen({content, state.fillScreenSaved, state.listPaneWidth}, screen, ScoreViewShown);
  // Stored before the window changes, because the relayout call is handed the dialog and no pane
  // width.
  state.fillScreenSaved = next.saved;
  state.listPaneWidth = next.listPaneWidth;
  SetWindowBounds(window, nullptr, &next.content, true, false, true, false);
  // Read back from the window, so the state holds the bounds it really has.
  GetWindowContentRect(window, &state.windowRect);
  state.scoreViewWindowWidth = static_cast<int16_t>(state.windowRect.right - state.windowRect.left);
  RelayoutPlayerWindow(dialog);
  SetTwoPageDisplay(IsTwoPageDisplay());
  SetListLayoutChanged(true);
  DrawDialog(dialog);
  PumpPendingEvents();
}

void ToggleScoreView(DialogRecord* dialog) {
  if (!dialog) return;
  PlayerAppState& state = GetPlayerAppState();
  WindowRecord* window = GetDialogWindow(dialog);
  Rect content{};
  GetWindowContentRect(window, &content);
  Rect screen{};
  GetVisibleRectOfScreenForRect(&content, &screen);
  const int16_t width = static_cast<int16_t>(content.right - content.left);
  const bool show = !ScoreViewShown;
  const ScoreViewToggle plan =
      PlanScoreViewToggle(show, width, state.listPaneWidth, state.scoreViewWindowWidth,
                          SaturateToPlaneInt16(screen.right - content.left));
  // Set before the steps are drawn, since the items choose their icons and the volume or totals
  // display by this flag.
  ScoreViewShown = show;
  state.scoreViewWindowWidth = plan.fullWidth;
  state.listPaneWidth = plan.listPaneWidth;
  content.left = SaturateToPlaneInt16(content.left - plan.moveLeft);
  // The left edge is already in place; the steps change the right edge, with layout, drawing and a
  // 2 tick pause at each width.
  for (const int16_t step : ScoreViewToggleWidths(width, plan.targetWidth, plan.step)) {
    content.right = SaturateToPlaneInt16(content.left + step);
    SetWindowBounds(window, nullptr, &content, true, false, true, false);
    RelayoutPlayerWindow(dialog);
    DrawDialog(dialog);
    PumpPendingEvents();
    Delay(2, nullptr);
  }
  GetWindowContentRect(window, &state.windowRect);
  RelayoutPlayerWindow(dialog);
  DrawDialog(dialog);
  SetListLayoutChanged(true);
}

void DragListDivider(DialogRecord* dialog, int16_t) {
  if (!dialog) return;
  PlayerAppState& state = GetPlayerAppState();
  Rect bounds{};
  GetWindowPortBounds(GetDialogWindow(dialog), &bounds);
  const int16_t width = static_cast<int16_t>(bounds.right - bounds.left);
  const int16_t pressWidth = state.listPaneWidth;
  Point press{};
  LayerGetMouse(&press);
  Point last = press;
  while (LayerButton() != 0) {
    Point now{};
    LayerGetMouse(&now);
    if (now.h == last.h && now.v == last.v) {
      Delay(1, nullptr);
      continue;
    }
    last = now;
    // Measured from the press, not from the last step, so limiting the width adds no drift.
    // Pressed at 300 with a pane of 200, the pointer at 340 asks for 240.
    const int16_t pane = SplitterPaneWidth(SaturateToPlaneInt16(pressWidth + now.h - press.h), width);
    // Vertical movement, or movement beyond the limit, leaves the pane as it is and needs no
    // redraw.
    if (pane == state.listPaneWidth) continue;
    state.listPaneWidth = pane;
    RelayoutPlayerWindow(dialog);
    DrawDialog(dialog);
  }
  // The list receives the width once, after the button is released.
  GetApplicationJukeboxList()->listPaneWidth = state.listPaneWidth;
  SetListLayoutChanged(true);
}
