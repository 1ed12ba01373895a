/*
 * Shows the hover tip, the position label and the play button's blink, and scrolls a page dragged
 * by the mouse. Each of the four keeps its state in one function-local static for the whole
 * process, so at most one tip and one label are up at a time, whichever instance shows them. The
 * update functions are meant to be called again and again: they read the mouse or the tick count,
 * compare it with the stored state and draw only on a change. Tip and label are painted straight
 * over the view, so taking one away means redrawing what lies under it.
 */
#include "player/view/instance_tips.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/host/window_services.h"
#include "foundation/resources/language.h"
#include "foundation/time/time_services.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/graphics_port.h"
#include "player/capped_text.h"
#include "player/instance/player_instance.h"
#include "player/player_state.h"
#include "player/view/control_bar.h"
#include "player/view/position_bar.h"
#include "player/view/view_command_support.h"
#include "player/view/view_drawing.h"
#include "player/view/view_layout.h"

// Each number from 0 to 31 occurs once, but 9 and 10 stand last, so the table cannot be indexed by
// button; ControlBarButtonId searches it.
const ControlButtonId ControlBarButtonIds[32] = {
    {0, 800},  {1, 801},  {2, 802},  {3, 803},  {4, 804},  {5, 805},  {6, 806},  {7, 825},
    {8, 826},  {11, 807}, {12, 823}, {13, 808}, {14, 809}, {15, 810}, {16, 811}, {17, 812},
    {18, 813}, {19, 814}, {20, 828}, {21, 815}, {22, 816}, {23, 817}, {24, 818}, {25, 819},
    {26, 820}, {27, 821}, {28, 824}, {29, 822}, {30, 827}, {31, 847}, {9, 848},  {10, 849},
};

namespace {

constexpr uint32_t kTipRestTicks = 30;

struct TipState {
  // Far from a real mouse position, so the first call counts as a move and starts the rest time.
  Point lastHover{-32768, -32768};
  uint32_t restTick = 0;
  PlayerInstance* shownBy = nullptr;
  Rect rect{};
};
TipState& Tip() {
  static TipState state;
  return state;
}

struct LabelState {
  PlayerInstance* shownBy = nullptr;
  Rect rect{};
  std::string text;
};
LabelState& Label() {
  static LabelState state;
  return state;
}

BlinkState& Blink() {
  static BlinkState state;
  return state;
}

struct PageDragState {
  Point pressed{};
  ScrollPair start{};
};
PageDragState& Drag() {
  static PageDragState state;
  return state;
}

bool IsEmpty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

Rect ViewRect(const PlayerInstance* instance) {
  return Rect{instance->viewTop, instance->viewLeft, ViewWindowBottom(instance), ViewWindowRight(instance)};
}

}  // namespace

int16_t ControlBarButtonId(int16_t button) {
  for (const ControlButtonId& entry : ControlBarButtonIds)
    if (entry.button == button) return entry.id;
  return -1;
}

int16_t HoverHelpStringListId(int16_t language) {
  switch (language) {
    case 0: return 300;  // French
    case 3: return 302;  // German
    case 4: return 303;  // Spanish
    case 7: return 304;  // Dutch
    default: return 301;
  }
}

void ControlSlotTipText(int16_t language, int16_t slot, uint8_t state, char* text, size_t capacity) {
  if (!text || capacity == 0) return;
  text[0] = 0;
  if (slot < 0 || slot >= kControlBarSlotCount) return;
  // List items count from 1, two for each slot: slot 3 reads item 7 in state 0 and item 8 in any
  // other state.
  const int16_t item = static_cast<int16_t>(2 * slot + 1 + (state != 0 ? 1 : 0));
  const char* tip = GetListString(HoverHelpStringListId(language), item);
  if (!tip || !tip[0]) tip = GetListString(301, item);
  CopyCappedText(text, capacity, tip ? tip : "");
}

// Tries below the point first. With the view's bottom at 300 and no position bar, a mouse at v 270
// gives 286 to 302, which is 2 too low, so the box moves up 8 to 278 to 294. At v 290 it would end
// at 322, more than 8 too low, so it goes beside the point at 282 to 298.
Rect InstanceTipRect(Point where, int16_t textWidth, bool positionBarShown, const Rect& view) {
  const int width = std::max<int>(textWidth, 0) + 8;
  constexpr int kHeight = 16;
  int top = where.v + 16 + (positionBarShown ? 16 : 0);
  int left = where.h - width / 2;
  if (top + kHeight > view.bottom) {
    if (top + kHeight - view.bottom <= 8) {
      top -= 8;
    } else {
      // Far below the view: beside the point instead.
      top = where.v - kHeight / 2;
      left = where.h + 16;
    }
  }
  // The right edge is corrected before the left, so a text wider than the view starts at the left
  // edge, sticks out on the right and is refused by the last check.
  if (left + width > view.right) left = view.right - width;
  if (left < std::max<int>(view.left, 0)) left = std::max<int>(view.left, 0);
  const Rect rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(top + kHeight),
                  static_cast<int16_t>(left + width)};
  if (rect.top < view.top || rect.bottom > view.bottom || rect.right > view.right) return Rect{};
  return rect;
}

void HideInstanceTip() {
  TipState& t = Tip();
  // The tip may belong to another instance than the one now under the mouse, so the redraw goes to
  // the one that drew it.
  if (t.shownBy && !IsEmpty(t.rect)) RequestInstanceRedraw(t.shownBy);
  t.shownBy = nullptr;
  t.rect = Rect{};
}

bool IsInstanceTipShown() { return Tip().shownBy != nullptr; }

void UpdateInstanceTip(PlayerInstance* instance) {
  if (!instance || instance->tipsOff) return;
  TipState& t = Tip();
  Point where{};
  GetMouse(&where);
  // A move by a single pixel restarts the rest time and clears tipShown, which lets the next rest
  // show a tip again.
  if (where.h != t.lastHover.h || where.v != t.lastHover.v) {
    t.lastHover = where;
    t.restTick = TickCount();
    HideInstanceTip();
    instance->tipShown = 0;
    return;
  }
  if (TickCount() - t.restTick <= kTipRestTicks || instance->tipShown || !instance->document) return;
  // A hidden bar has no slots to show tips for (its whole area plays or stops).
  if (!instance->controlBarShown || !GetQDThePort()) return;
  instance->tipVisible = 0;
  uint8_t state = 0;
  const int16_t slot = FindControlBarButton(instance, where, true, &state);
  if (slot < 0) return;
  char text[256];
  ControlSlotTipText(instance->interfaceLanguage, slot, state, text, sizeof text);
  // Set before it is known whether there is a text or room for it, so a slot without a tip is not
  // looked up on each call while the mouse rests. tipVisible is set only once the box has been
  // drawn.
  instance->tipShown = 1;
  if (!text[0]) return;
  // The font has to be set before CStringWidth measures the text, or the box would not fit what is
  // drawn.
  TextFont(0);
  TextSize(9);
  TextFace(0);
  const Rect box = InstanceTipRect(where, CStringWidth(text), instance->positionStripShown != 0, ViewRect(instance));
  if (IsEmpty(box)) return;
  const RGBColor paper{0xFFFF, 0xFFFF, 0xBFFF};
  const RGBColor black{0, 0, 0};
  RGBForeColor(&paper);
  PaintRect(&box);
  RGBForeColor(&black);
  FrameRect(&box);
  MoveTo(static_cast<int16_t>(box.left + 4), static_cast<int16_t>(box.top + 12));
  DrawCString(text);
  t.shownBy = instance;
  t.rect = box;
  instance->tipVisible = 1;
}

// With a bar from 100 to 300 and a text 40 wide, the box is 48 wide; a mouse at 290 would put it
// at 266 to 314, so it moves to 252 to 300. A box wider than the bar starts at the bar's left and
// runs past its right.
Rect PositionLabelRect(int16_t mouseX, int16_t textWidth, const Rect& bar) {
  const int width = std::max<int>(textWidth, 0) + 8;
  int left = mouseX - width / 2;
  if (left + width > bar.right) left = bar.right - width;
  if (left < bar.left) left = bar.left;
  return Rect{static_cast<int16_t>(bar.top - 19), static_cast<int16_t>(left), static_cast<int16_t>(bar.top - 2),
              static_cast<int16_t>(left + width)};
}

void UpdatePositionLabel(PlayerInstance* instance, bool onlyOverBar) {
  if (!instance || !instance->positionStripShown || !GetQDThePort()) return;
  LabelState& label = Label();
  Rect bar;
  PositionBarRect(instance, &bar);
  Point where{};
  GetMouse(&where);
  const bool over = where.h >= bar.left && where.h < bar.right && where.v >= bar.top && where.v < bar.bottom;
  // The text stays empty when the mouse is off the bar and onlyOverBar is set. It then differs
  // from the shown label's text, so the code below takes that label away and stops before drawing
  // a new one.
  char text[64] = {};
  if (over || !onlyOverBar) {
    // The strip can be two rows high when there is a play order; the top 16 pixels are then the
    // upper row, and the label is made for the row under the mouse.
    const bool upperRow = instance->playOrder && where.v < bar.top + 16 && PositionStripHeight(instance) > 16;
    FormatPositionLabel(instance, static_cast<int16_t>(where.h - bar.left), upperRow, text, sizeof text);
  }
  // Only a changed label is drawn again: the bars under it are redrawn once.
  if (label.shownBy == instance && label.text == text) return;
  if (label.shownBy && !IsEmpty(label.rect)) {
    RedrawInstanceControlBar(label.shownBy);
    DrawPositionBar(label.shownBy, false);
  }
  // Forgotten before the new one is drawn, so an early return leaves no stale label behind.
  label = LabelState{};
  if (!text[0]) return;
  TextFont(0);
  TextSize(12);
  TextFace(1);
  const Rect box = PositionLabelRect(where.h, CStringWidth(text), bar);
  const RGBColor black{0, 0, 0};
  const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
  RGBForeColor(&black);
  PaintRect(&box);
  // A 2-pixel pen draws a small point from the box's lower edge down toward the bar at the mouse's
  // x; the pen then goes back to one pixel.
  PenSize(2, 2);
  MoveTo(where.h, static_cast<int16_t>(box.bottom - 2));
  Line(1, 2);
  Line(1, -2);
  PenSize(1, 1);
  RGBForeColor(&white);
  MoveTo(static_cast<int16_t>(box.left + 2), static_cast<int16_t>(box.bottom - 4));
  DrawCString(text);
  RGBForeColor(&black);
  TextFace(0);
  label.shownBy = instance;
  label.rect = box;
  label.text = text;
}

// The unsigned difference holds when the tick count wraps: from 0xFFFFFFF0 to 0x2C is 60 ticks.
// The last tick becomes now, not the old one plus 60, so a late call flips once and does not catch
// up.
bool StepBlink(BlinkState* blink, uint32_t now) {
  if (!blink || now - blink->lastTick < 60) return false;
  blink->lastTick = now;
  blink->phase = static_cast<uint8_t>(blink->phase ^ 1);
  return true;
}

void BlinkPlayButton(PlayerInstance* instance) {
  if (!instance || PlayingInstance != instance) return;
  BlinkState& blink = Blink();
  if (!StepBlink(&blink, TickCount())) return;
  if (instance->barStyle == 0) {
    ControlBarSlot& play = instance->controlBar[1];
    // The phase is 0 or 1, so the button alternates between states 1 and 2 and never shows state 0
    // here.
    play.state = static_cast<uint8_t>(blink.phase + 1);
    if (GetQDThePort() && play.shown) DrawControlSlot(instance, static_cast<int16_t>(play.displayIndex), 1);
  }
  if (instance->optionFlags[1] && GetQDThePort()) DrawStatusLine(instance);
}

// Works from the scroll position at the press, not from the last one, so the truncation does not
// add up over a long drag. A press at h 200 and a mouse at 170 with zoom 2 scroll 15 further
// right.
ScrollPair PageDragScroll(ScrollPair start, Point pressed, Point mouse, float zoom, ScrollPair limits) {
  // Written as a negation so that a zoom that is not a number is turned away too, not only 0 and
  // below.
  if (!(zoom > 0)) return start;
  ScrollPair next{start.h + static_cast<int32_t>(static_cast<float>(pressed.h - mouse.h) / zoom),
                  start.v + static_cast<int32_t>(static_cast<float>(pressed.v - mouse.v) / zoom)};
  if (zoom > 1.0f) {
    // A negative limit is raised to 0, since clamp needs its upper bound not to be below the
    // lower.
    next.h = std::clamp(next.h, 0, std::max(limits.h, 0));
    next.v = std::clamp(next.v, 0, std::max(limits.v, 0));
  }
  return next;
}

void BeginPageDrag(PlayerInstance* instance, Point pressed) {
  if (!instance) return;
  // Stores the press and the scroll position together; PageDrag measures from this pair on each
  // call.
  Drag() = PageDragState{pressed, ScrollPair{instance->scrollPosH, instance->scrollPosV}};
  instance->dragCallback = PageDrag;
}

void PageDrag(PlayerInstance* instance, bool stillDown) {
  if (!instance || !stillDown) return;
  Point mouse{};
  GetMouse(&mouse);
  const PageDragState& drag = Drag();
  const ScrollPair next = PageDragScroll(drag.start, drag.pressed, mouse, instance->zoom,
                                         ScrollPair{instance->scrollLimitH, instance->scrollLimitV});
  // A mouse that rests, or pulls against a limit, asks for no redraw.
  if (next.h == instance->scrollPosH && next.v == instance->scrollPosV) return;
  instance->scrollPosH = next.h;
  instance->scrollPosV = next.v;
  RequestInstanceRedraw(instance);
}

std::string& LogoWebAddress() {
  static std::string address;
  return address;
}

Rect LogoAreaRect(const Rect& bar) {
  return Rect{bar.top, static_cast<int16_t>(bar.right - 20), static_cast<int16_t>(bar.top + 17), bar.right};
}
