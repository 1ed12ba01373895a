// The built-in control definition procedures: buttons, tracks (scroll bars
// and sliders), progress bars, tabs, user panes, edit and static text,
// pictures, icons and the default procedure of items drawn by their owner.
// They run in the owner's port and draw through the appearance calls.
//
// Sections: shared helpers; text style; buttons; tracks; progress bars;
// tabs; user panes; text items; pictures and icons; the default procedure.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "foundation/host/error_report.h"
#include "foundation/host/window_services.h"
#include "foundation/memory/memory.h"
#include "foundation/text/text_encoding.h"
#include "foundation/time/time_services.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/drawing/shapes.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/theme_background.h"
#include "graphics/fonts/encoded_string.h"
#include "graphics/fonts/fonts.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "pictures/icons.h"
#include "pictures/picture_player.h"
#include "platform/platform_events.h"
#include "themes/appearance.h"
#include "themes/effects/text_effects.h"
#include "themes/theme_manager.h"
#include "ui/controls/control_manager.h"
#include "ui/controls/control_properties.h"
#include "ui/events/event_pump.h"
#include "ui/events/mouse.h"
#include "ui/windows/window_manager.h"

namespace {

// ---- Shared helpers ----

// The port a control draws in, null for a control without an owner.
GraphicsPort* OwnerPort(ControlHandle control) {
  return (*control)->owner ? &(*control)->owner->port : nullptr;
}

// Saves the theme drawing state and puts it back when the scope ends, so a drawing case can return
// early without leaking its font, colours or background into the next control. Copying is disabled
// because two copies would hand back the same state twice.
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

// A hidden control is never hit, even when the point lies in its bounds.
bool HitInside(ControlHandle control, intptr_t parameter) {
  const Point p = UnpackControlPoint(parameter);
  return (*control)->visible && PtInRectHV(p.h, p.v, &(*control)->bounds);
}

// The control's size variant. A missing item, or one that is not exactly 16 bits, reads as 0,
// which the callers treat as the normal size.
int16_t ControlSizeData(ControlHandle control) {
  int16_t size = 0;
  int32_t actual = 0;
  if (GetControlData(control, 0, kControlSizeTag, sizeof size, &size, &actual) != 0 || actual != sizeof size) return 0;
  return size;
}

// Adapter for the theme's erase callback: the user data carries the control handle, so every theme
// call given this procedure must also be given the control.
void EraseThroughControl(const Rect* bounds, void* userData, int16_t, bool) {
  EraseControlRect(static_cast<ControlHandle>(userData), bounds);
}

// Complements each channel: 0x2000 becomes 0xDFFF, and black becomes white.
RGBColor Inverted(RGBColor c) {
  return RGBColor{static_cast<uint16_t>(0xFFFF - c.red), static_cast<uint16_t>(0xFFFF - c.green),
                  static_cast<uint16_t>(0xFFFF - c.blue)};
}

// UTF-8 text drawn in a box, wrapped, with the control's justification.
void DrawTextInBox(const char* utf8, const Rect* box, int16_t justification) {
  if (!utf8 || !*utf8) return;
  EncodedString* text = NewEncodedString(0, utf8, 0x8000100);
  if (!text) return;
  // 0 and 1 pass through; any other value becomes 0xFFFF, so -1 and 2 are laid out alike.
  const int32_t just = justification == 0 ? 0 : justification == 1 ? 1 : 0xFFFF;
  int16_t width = 0, height = 0, baseline = 0;
  LayoutUnicodeTextBox(true, text, true, box, just, &width, &height, &baseline);
  // The encoded string was made here for this one layout and is released here.
  DisposeEncodedString(text);
}


}  // namespace

// ---- Text style ----

void SetControlTextStyle(ControlHandle control) {
  if (!control || !*control) return;
  const ControlRecord& c = **control;
  int16_t font = c.font, size = c.size;
  uint8_t face = c.style;
  // A negative font number is a request for a theme font, and size and face then come from the
  // theme too. Zero or above uses the control's own font, size and style unchanged.
  if (font < 0) {
    const int16_t themeKind = GetControlThemeButtonKind(control);
    const bool push = themeKind == kThemePushButton || themeKind == kThemePushButtonSmall || themeKind == kThemePushButtonMini;
    char name[256] = {};
    int16_t themeSize = 0;
    uint8_t themeFace = 0;
    GetThemeFont(push ? kThemePushButtonFont : kThemeApplicationFont, 0, name, sizeof name, &themeSize, &themeFace);
    int16_t number = 0;
    // A theme that names no font leaves the number at 0, so font 0 is selected.
    if (name[0]) GetFNum(name, &number);
    if (themeSize <= 0) themeSize = 12;
    size = themeSize;
    face = themeFace;
    // Small text is 10/11 of the theme size and mini text 9/11, cut to whole points: a 13-point
    // theme font gives 11 and 10.
    if (c.font == kControlFontSmall || c.font == kControlFontSmallBold) size = static_cast<int16_t>(themeSize * 10 / 11);
    if (c.font == kControlFontSmallBold) face |= 1;
    if (c.font == kControlFontMini) size = static_cast<int16_t>(themeSize * 9 / 11);
    font = number;
  }
  TextFont(font);
  TextSize(size);
  TextFace(face);
  TextMode(c.textMode);
  SetControlTextColor(control);
}

void SetControlTextColor(ControlHandle control) {
  if (!control || !*control) return;
  // The record keeps its light-mode colour; the inversion happens at drawing time, so switching
  // dark mode needs no change to the controls.
  const RGBColor colour = IsThemeDark() ? Inverted((*control)->textColor) : (*control)->textColor;
  RGBForeColor(&colour);
}

void SetEditTextColors(ControlHandle control) {
  // The theme background comes first and the flat back colour after it, so the later EraseRect of
  // the edit text uses the colour chosen below.
  SetThemeBackground(-2, 24, true);
  const bool dark = IsThemeDark();
  const RGBColor back = dark ? RGBColor{0x2000, 0x2000, 0x2000} : RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
  RGBBackColor(&back);
  if (control && *control) {
    SetControlTextColor(control);
  } else {
    const RGBColor fore = dark ? RGBColor{0xFFFF, 0xFFFF, 0xFFFF} : RGBColor{0, 0, 0};
    RGBForeColor(&fore);
  }
}

// ---- Buttons ----

int16_t GetControlThemeButtonKind(ControlHandle control) {
  // Combines the control's kind with its size item. Size 1 is small and 3 is mini; an unlisted
  // size such as 2 gives an ordinary check box but theme kind 1 for push and radio buttons. A null
  // control counts as a bevel button.
  if (!control || !*control) return kThemeBevelButton;
  const int16_t size = ControlSizeData(control);
  switch ((*control)->kind) {
    case pushButProc:
    case kControlPushButtonProc:
      return size == 0 ? kThemePushButton : size == 1 ? kThemePushButtonSmall : size == 3 ? kThemePushButtonMini : 1;
    case checkBoxProc:
    case kControlCheckBoxProc:
      return size == 1 ? kThemeSmallCheckBox : size == 3 ? kThemeMiniCheckBox : kThemeCheckBox;
    case radioButProc:
    case kControlRadioButtonProc:
      return size == 0 ? kThemeRadioButton : size == 1 ? kThemeSmallRadioButton : size == 3 ? kThemeMiniRadioButton : 1;
    default:
      return kThemeBevelButton;
  }
}

namespace {

ThemeButtonDrawInfo ButtonDrawInfo(ControlHandle control) {
  const ControlRecord& c = **control;
  ThemeButtonDrawInfo info{};
  // 254 is "inactive" as much as 255 is: both draw inactive, not pressed.
  info.state = c.highlight >= kControlInactiveHilite ? kThemeStateInactive
               : c.highlight == 0                     ? kThemeStateActive
                                                      : kThemeStatePressed;
  // Push buttons pass their whole value on. The others keep the lowest bit, so a value of 3 draws
  // as 1 and a value of 2 as 0.
  info.value = static_cast<uint16_t>(IsPushButtonKind(c.kind) ? c.value : (c.value & 1));
  info.adornment = c.stateWord;
  return info;
}

bool IsPushButtonThemeKind(int16_t kind) {
  return kind == kThemePushButton || kind == kThemePushButtonSmall || kind == kThemePushButtonMini;
}

}  // namespace

// ---- Button labels ----

namespace {

std::string_view ControlTitleText(std::string_view title) {
  // "ICON:<id>,<text>": the icon part is the caller's; the text follows the comma.
  if (title.size() > 5 && title.substr(0, 5) == "ICON:") {
    // "ICON:128,Open" yields "Open". Without a comma there is no text part to separate, and the
    // title is returned whole.
    const size_t comma = title.find(',');
    if (comma != std::string_view::npos) return title.substr(comma + 1);
  }
  return title;
}

}  // namespace

// The title in the label rectangle the theme gives, in the colour the look
// has set (a theme's text effects set one per layer): centred for push
// buttons, with the control's justification for the others, vertically
// centred.
void DrawControlTitle(const Rect* bounds, int16_t kind, const ThemeButtonDrawInfo*, void* userData, int16_t, bool) {
  // Called back by DrawThemeButton with the control as user data. It measures with the font
  // already in the port, so SetControlTextStyle has to run before the button is drawn.
  ControlHandle control = static_cast<ControlHandle>(userData);
  if (!control || !*control || !bounds) return;
  // The title's own 8-bit bytes: the text calls read them in the interface
  // encoding themselves (a title turned into UTF-8 first came out garbled).
  const std::string_view title = ControlTitleText((*control)->title ? (*control)->title : "");
  if (title.empty()) return;
  FontInfoF metrics{};
  GetFontInfo(&metrics);
  const int16_t width = TextWidth(title.data(), 0, static_cast<int32_t>(title.size()));
  const int16_t j = IsPushButtonThemeKind(kind) ? 1 : (*control)->justification;
  int16_t h = bounds->left;
  // A title 40 wide in a label from 10 to 110 starts at (120 - 40) / 2 = 40.
  if (j == 1) h = static_cast<int16_t>((bounds->left + bounds->right - width) / 2);
  else if (j != 0) h = static_cast<int16_t>(bounds->right - width);
  // MoveTo wants the baseline, not the top. In a label from 0 to 20, an ascent of 12 and a descent
  // of 4 put it at 14, so the text covers 2 to 18 with equal space above and below.
  const int16_t v = static_cast<int16_t>((bounds->top + bounds->bottom + metrics.ascent - metrics.descent) / 2);
  MoveTo(h, v);
  DrawText(title.data(), 0, static_cast<int32_t>(title.size()));
}

int32_t ButtonControlDef(int16_t, ControlHandle control, int16_t message, intptr_t parameter) {
  if (!control || !*control) return 0;
  ScopedPort port(OwnerPort(control));
  const int16_t kind = GetControlThemeButtonKind(control);
  switch (message) {
    case testCntl: {
      // Both inactive highlights refuse the click, as does a hidden button.
      if ((*control)->highlight >= kControlInactiveHilite || !(*control)->visible) return 0;
      const ThemeButtonDrawInfo info = ButtonDrawInfo(control);
      Rect content{};
      // When the theme cannot give a content rectangle, the whole bounds take the click.
      if (GetThemeButtonContentBounds(&(*control)->bounds, kind, &info, &content) != 0) content = (*control)->bounds;
      const Point p = UnpackControlPoint(parameter);
      if (!PtInRectHV(p.h, p.v, &content)) return 0;
      return IsPushButtonThemeKind(kind) ? kControlButtonPart : kControlCheckBoxPart;
    }
    case drawCntl: {
      if (!(*control)->visible) return 0;
      // Has to come before the background and text style are set, since those are the changes it
      // undoes.
      SavedThemeState saved;
      ApplyWindowThemeBackground((*control)->owner);
      SetControlTextStyle(control);
      const ThemeButtonDrawInfo info = ButtonDrawInfo(control);
      // The control is passed as the user data that both callbacks cast back to a ControlHandle.
      DrawThemeButton(&(*control)->bounds, kind, &info, nullptr, EraseThroughControl, DrawControlTitle, control);
      return 0;
    }
    default:
      return 0;
  }
}

// ---- Tracks ----

namespace {

bool IsScrollBar(ControlHandle control) { return IsScrollBarKind((*control)->kind); }

// The first matching bit wins, so the indicator takes precedence over the two parts when several
// bits are set.
uint8_t PressFromStateWord(uint16_t state) {
  if (state & kControlStateOverIndicator) return 0x88;
  if (state & kControlStateOverPart20) return 0x81;
  if (state & kControlStateOverPart21) return 0xC0;
  return 0;
}

// Rebuilds the whole theme description from the control record. The result is a snapshot: after a
// change of value or highlight it must be filled again before drawing.
void FillTrackDrawInfo(ControlHandle control, ThemeTrackDrawInfo* info) {
  const ControlRecord& c = **control;
  *info = ThemeTrackDrawInfo{};
  const int16_t size = ControlSizeData(control);
  const bool scrollBar = IsScrollBar(control);
  if (size >= 4) info->kind = 1000;
  else if (scrollBar) info->kind = (size == 1 || size == 3) ? kThemeSmallScrollBar : kThemeScrollBar;
  else info->kind = (size == 1 || size == 3) ? kThemeSmallSlider : kThemeSlider;
  info->bounds = c.bounds;
  info->min = c.minimum;
  info->max = c.maximum;
  info->value = c.value;
  // Orientation comes from the shape alone; a square control counts as vertical.
  const bool horizontal = (c.bounds.right - c.bounds.left) > (c.bounds.bottom - c.bounds.top);
  const bool reverseBit = (c.variant & 4) != 0;
  uint16_t attributes = 4;  // show the thumb
  if (horizontal) attributes |= kThemeTrackHorizontal;
  // For this slider kind the bit works in opposite ways on the two axes. A vertical one is
  // reversed when the bit is clear, which in GetTrackRects puts its minimum at the bottom; a
  // horizontal one is reversed when the bit is set. Other kinds are reversed by the bit on either
  // axis.
  if (c.kind == kControlSliderProc) {
    if ((!reverseBit && !horizontal) || (reverseBit && horizontal)) attributes |= kThemeTrackRightToLeft;
  } else if (reverseBit) {
    attributes |= kThemeTrackRightToLeft;
  }
  info->attributes = attributes;
  info->enableState = c.highlight == kControlDisabledHilite ? 1 : c.highlight == kControlInactiveHilite ? 2 : 0;
  if (scrollBar) {
    info->trackInfo.scrollbar.viewsize = GetControlViewSize(control);
    uint8_t press = 0;
    // A highlighted part decides what looks pressed. The state word is consulted only when the
    // highlight is none of these parts.
    switch (c.highlight) {
      case kControlUpButtonPart: press = 0x01; break;
      case kControlDownButtonPart: press = 0x40; break;
      case kControlPageUpPart: press = 0x04; break;
      case kControlPageDownPart: press = 0x10; break;
      case kControlIndicatorPart: press = 0x08; break;
      default: press = PressFromStateWord(c.stateWord); break;
    }
    info->trackInfo.scrollbar.pressState = press;
    Rect track{};
    // The track geometry takes the arrows to lie outside its bounds, so the bounds are narrowed to
    // the track here. The input is the control's own rectangle, so filling the info again does not
    // narrow it twice.
    if (GetThemeScrollBarTrackRect(&c.bounds, info->enableState, press, horizontal, &track) == 0) info->bounds = track;
  } else {
    uint8_t press = 0;
    switch (c.highlight) {
      case kControlIndicatorPart: press = 0x08; break;
      case kControlPageUpPart: press = 0x04; break;
      case kControlPageDownPart: press = 0x10; break;
      default: press = PressFromStateWord(c.stateWord); break;
    }
    info->trackInfo.slider.pressState = press;
  }
}

// The thumb's bounding box, taken through a temporary region. It is empty when the region cannot
// be made or the theme reports no thumb.
Rect ThumbRect(const ThemeTrackDrawInfo& info) {
  Rect thumb{};
  RegionHandle r = NewRgn();
  if (!r) return thumb;
  if (GetThemeTrackThumbRgn(&info, r) == 0) GetRegionBounds(r, &thumb);
  DisposeRgn(r);
  return thumb;
}

// Works out where the mouse may go during a drag. The caller must have set limits->mouse, because
// the limit describes the mouse position and not the thumb's corner.
void ComputeThumbLimits(ControlHandle control, const ThemeTrackDrawInfo& info, ControlThumbLimits* limits) {
  const Rect thumb = ThumbRect(info);
  Rect limit = IsScrollBar(control) ? info.bounds : (*control)->bounds;
  const bool horizontal = (info.attributes & kThemeTrackHorizontal) != 0;
  Rect slop{};
  if (!horizontal) {
    // For a track from 0 to 200, a thumb from 40 to 60 and the mouse at 45, the bottom becomes 180
    // and the shift by 5 gives 5 to 185: the mouse positions that keep the whole thumb in the
    // track.
    limit.bottom = static_cast<int16_t>(limit.bottom - (thumb.bottom - thumb.top));
    OffsetRect(&limit, 0, static_cast<int16_t>(limits->mouse.v - thumb.top));
    slop = limit;
    // The slop allows 120 pixels along the axis and 32 across it before the drag counts as having
    // left.
    InsetRect(&slop, -32, -120);
    limits->axis = 2;
  } else {
    limit.right = static_cast<int16_t>(limit.right - (thumb.right - thumb.left));
    OffsetRect(&limit, static_cast<int16_t>(limits->mouse.h - thumb.left), 0);
    slop = limit;
    InsetRect(&slop, -120, -32);
    limits->axis = 1;
  }
  limits->limitRect = limit;
  limits->slopRect = slop;
}

// The value for a mouse that moved `delta` pixels along a track of
// `travel` free pixels; a thumb that fills its track moves nothing.
int32_t LiveValue(int32_t startValue, int32_t delta, int32_t minimum, int32_t maximum, int32_t travel) {
  // With a start of 10, a range of 0 to 100 and 150 free pixels, a move of 30 gives 10 + 30 * 100
  // / 150 = 30. The 64-bit product cannot overflow, and the clamp also accepts a minimum above the
  // maximum.
  if (travel <= 0) return startValue;
  const int64_t span = int64_t{maximum} - minimum;
  const int64_t value = int64_t{startValue} + int64_t{delta} * span / travel;
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::min(minimum, maximum), std::max(minimum, maximum)));
}

bool PressedNow() {
  // Events are pumped before the button is read, so that a release still waiting in the queue can
  // end the drag loop.
  PumpNativeEvents();
  return LayerButton() != 0;
}

Point LocalMouse() {
  Point where{0, 0};
  LayerGetMouse(&where);
  return where;
}

// Draws the visible controls that have no parent; embedded ones are not drawn from this loop. The
// grow icon comes last so that no control drawn here covers it.
void RedrawTopLevel(WindowRecord* window) {
  for (ControlHandle c = GetFirstControl(window); c; c = (*c)->nextControl)
    if (!(*c)->parent && (*c)->visible) (*c)->definitionProc(static_cast<int16_t>((*c)->variant), c, drawCntl, 0);
  DrawGrowIcon(window);
}

// Follows the mouse until the button is released, changing the value and redrawing as it goes. The
// thumb size and the travel are measured once at the start, so the scale stays the same for the
// whole drag.
int32_t DragLive(ControlHandle control, const ThemeTrackDrawInfo& info) {
  const Rect thumb = ThumbRect(info);
  const Rect& track = info.bounds;
  const bool horizontal = (info.attributes & kThemeTrackHorizontal) != 0;
  const int32_t travel = horizontal ? (track.right - track.left) - (thumb.right - thumb.left)
                                    : (track.bottom - track.top) - (thumb.bottom - thumb.top);
  const Point start = LocalMouse();
  const int32_t startValue = (*control)->value;
  auto follow = [&](Point now) {
    // Measured from where the drag began, not from the last position, so rounding does not build
    // up over many small moves.
    const int32_t delta = horizontal ? now.h - start.h : now.v - start.v;
    const int32_t value = LiveValue(startValue, delta, (*control)->minimum, (*control)->maximum, travel);
    // Several pixels can map to one value; nothing is redrawn until the value really changes.
    if (value == (*control)->value) return;
    (*control)->value = value;
    (*control)->definitionProc(static_cast<int16_t>((*control)->variant), control, drawCntl, kControlIndicatorPart);
    RedrawTopLevel((*control)->owner);
  };
  Point last = start;
  while (PressedNow()) {
    const Point now = LocalMouse();
    if (now.h == last.h && now.v == last.v) {
      // A mouse at rest waits for an event here instead of spinning through the loop.
      PlatformWaitForEvent(2 * 16667);
      continue;
    }
    last = now;
    follow(now);
  }
  // The thumb ends where the button was released.
  follow(LocalMouse());
  // The drag has been handled in full; a 0 from dragCntl means that none took place.
  return -1;
}

// Drags a grey outline of the thumb and changes the value once, at the end. The rectangles in
// `limits` are in port coordinates and are copied before conversion, so the caller's stay as they
// were.
int32_t DragOutline(ControlHandle control, const ThemeTrackDrawInfo& info, ControlThumbLimits* limits) {
  const Rect thumb = ThumbRect(info);
  RegionHandle region = NewRgn();
  if (!region) return 0;
  RectRgn(region, &thumb);
  // The drag follows the global mouse; the outline is drawn in the port.
  Point origin{0, 0};
  // Converting the port's (0, 0) gives the distance to add to the limit and slop rectangles.
  LocalToGlobal(&origin);
  Point start = limits->mouse;
  LocalToGlobal(&start);
  Rect limit = limits->limitRect, slop = limits->slopRect;
  OffsetRect(&limit, origin.h, origin.v);
  OffsetRect(&slop, origin.h, origin.v);
  const int32_t offset = DragGrayRgn(region, start, &limit, &slop, limits->axis, nullptr);
  DisposeRgn(region);
  // Both halves at -32768 mean the mouse was released outside the slop: the value stays, but the
  // drag still counts as handled.
  if (static_cast<uint32_t>(offset) == 0x80008000u) return -1;
  // The vertical distance is in the high half and the horizontal in the low one: 0x0005000A is 5
  // down and 10 across.
  int16_t dv = static_cast<int16_t>(static_cast<uint32_t>(offset) >> 16);
  int16_t dh = static_cast<int16_t>(offset & 0xFFFF);
  // A single half at -32768 is taken as no movement on that axis.
  if (dv == -32768) dv = 0;
  if (dh == -32768) dh = 0;
  (*control)->definitionProc(static_cast<int16_t>((*control)->variant), control, posCntl,
                             PackControlPoint(Point{dv, dh}));
  return -1;
}

// The shared procedure of scroll bars and sliders; the control's kind tells them apart, and
// `unknown` is the alert text for a message it does not handle. The record is changed temporarily
// during the call, so the steps up to FillTrackDrawInfo must keep their order.
int32_t TrackDef(ControlHandle control, int16_t message, intptr_t parameter, const char* unknown) {
  ScopedPort port(OwnerPort(control));
  ControlRecord& c = **control;
  // Nothing to scroll draws and hit-tests as disabled, the highlight kept.
  const uint8_t savedHighlight = c.highlight;
  // Must precede FillTrackDrawInfo, which derives the enable state from the highlight.
  if (c.highlight < kControlInactiveHilite && c.minimum == c.maximum) c.highlight = kControlDisabledHilite;
  // Puts the real highlight back on every return path, so the temporary disabled state never
  // outlives the call.
  struct Restore {
    ControlRecord& c;
    uint8_t h;
    ~Restore() { c.highlight = h; }
  } restore{c, savedHighlight};
  ThemeTrackDrawInfo info{};
  FillTrackDrawInfo(control, &info);
  const bool scrollBar = IsScrollBar(control);
  const bool horizontal = (info.attributes & kThemeTrackHorizontal) != 0;
  switch (message) {
    case drawCntl: {
      if (!c.visible || parameter >= 255) return 0;
      SavedThemeState saved;
      ApplyWindowThemeBackground(c.owner);
      // The arrows are drawn for a whole redraw or for an arrow part; a change of thumb or page
      // redraws the track alone.
      if (scrollBar && (parameter == 0 || parameter == kControlUpButtonPart || parameter == kControlDownButtonPart)) {
        Rect track{};
        DrawThemeScrollBarArrows(&c.bounds, info.enableState, info.trackInfo.scrollbar.pressState, horizontal, &track);
      }
      DrawThemeTrack(&info, nullptr, EraseThroughControl, control);
      return 0;
    }
    case testCntl: {
      if (!c.visible) return 0;
      const Point p = UnpackControlPoint(parameter);
      if (!PtInRectHV(p.h, p.v, &c.bounds)) return 0;
      if (c.highlight >= kControlInactiveHilite) return 0;
      int16_t part = 0;
      if (scrollBar) {
        Rect track{};
        // The arrows are tested first, because info.bounds may already exclude them and the track
        // test would then miss them.
        if (HitTestThemeScrollBarArrows(&c.bounds, info.enableState, info.trackInfo.scrollbar.pressState, horizontal,
                                        p, &track, &part) && part)
          return part;
      }
      part = 0;
      if (HitTestThemeTrack(&info, p, &part)) return part;
      return part;
    }
    case calcCRgns:
      if (RegionHandle r = reinterpret_cast<RegionHandle>(parameter)) RectRgn(r, &c.bounds);
      return 0;
    case initCntl:
    case dispCntl:
    case autoTrack:
      return 0;
    case posCntl: {
      const Point offset = UnpackControlPoint(parameter);
      // A thumb put back where it was keeps its value: the offset-to-value
      // mapping is not exact when there are more values than pixels.
      if (offset.h == 0 && offset.v == 0) return 0;
      // The offset becomes a thumb position and the position a value. `value` starts as the
      // current one, so it is kept if the second call writes nothing.
      int32_t position = 0, value = c.value;
      GetThemeTrackThumbPosition(&info, offset, &position);
      GetThemeTrackLiveValue(&info, position, &value);
      c.value = value;
      if (c.visible) {
        // The redraw starts from the real highlight; the nested TrackDef call then decides again
        // whether the control shows as disabled.
        c.highlight = savedHighlight;
        FillTrackDrawInfo(control, &info);
        TrackDef(control, drawCntl, 0, unknown);
      }
      return 0;
    }
    case thumbCntl: {
      // The parameter is a pointer whose mouse field the sender has filled; the other fields are
      // written here.
      auto* limits = reinterpret_cast<ControlThumbLimits*>(parameter);
      if (!limits) return 0;
      ComputeThumbLimits(control, info, limits);
      return 0;
    }
    case dragCntl: {
      const Point mouse = LocalMouse();
      int16_t part = 0;
      // A drag starts on the thumb alone. Elsewhere 0 tells the sender that nothing was dragged.
      if (!HitTestThemeTrack(&info, mouse, &part) || part != kControlIndicatorPart) return 0;
      ControlThumbLimits limits{};
      limits.mouse = mouse;
      ComputeThumbLimits(control, info, &limits);
      // The live scroll bar kind follows the mouse; other scroll bars and all sliders drag an
      // outline.
      if (c.kind == kControlScrollBarLiveProc) return DragLive(control, info);
      return DragOutline(control, info, &limits);
    }
    default:
      ShowErrorAlert("%s", unknown);
      return 0;
  }
}

}  // namespace

int32_t ScrollBarControlDef(int16_t, ControlHandle control, int16_t message, intptr_t parameter) {
  if (!control || !*control) return 0;
  // Differs from the slider procedure in the alert text alone.
  return TrackDef(control, message, parameter, "Vect Scroll Bar Code inconnu");
}

int32_t SliderControlDef(int16_t, ControlHandle control, int16_t message, intptr_t parameter) {
  if (!control || !*control) return 0;
  return TrackDef(control, message, parameter, "Vect Slider Code inconnu");
}

// ---- Progress bars ----

int32_t ProgressBarControlDef(int16_t, ControlHandle control, int16_t message, intptr_t) {
  // A progress bar answers drawing and nothing else, so it is never hit by a click.
  if (!control || !*control || message != drawCntl || !(*control)->visible) return 0;
  ScopedPort port(OwnerPort(control));
  SavedThemeState saved;
  const ControlRecord& c = **control;
  ApplyWindowThemeBackground(c.owner);
  // The theme's progress pieces are not cut yet: the built-in track and fill.
  const RGBColor grey{0xC000, 0xC000, 0xC000}, black{0, 0, 0};
  RGBForeColor(&grey);
  PaintRect(&c.bounds);
  RGBForeColor(&black);
  FrameRect(&c.bounds);
  // An empty or inverted range shows the bare track, and the division below never sees a zero.
  if (c.maximum - c.minimum != 0 && c.minimum <= c.maximum) {
    Rect fill = c.bounds;
    const double fraction = (double(c.value) - c.minimum) / (double(c.maximum) - c.minimum);
    // Bounds from 10 to 210 and a value of 25 in 0 to 100 put the right edge at 60. The inset then
    // leaves 11 to 59, clear of the black frame.
    fill.right = static_cast<int16_t>(fill.left + (c.bounds.right - c.bounds.left) * std::clamp(fraction, 0.0, 1.0));
    InsetRect(&fill, 1, 1);
    // At very low values the inset uses up the whole width, and no fill is painted.
    if (fill.right > fill.left) {
      RGBColor blue{};
      Index2Color(409, &blue);
      RGBForeColor(&blue);
      PaintRect(&fill);
    }
  }
  return 0;
}

// ---- Tabs ----

namespace {

constexpr int16_t kTabStripHeight = 18;

// A tab's title, read from its info item, where the text starts at byte 4. An absent item gives an
// empty name, and the forced final zero bounds a text that fills the buffer.
std::string TabName(ControlHandle control, int32_t tab) {
  char info[kControlTabInfoSize] = {};
  int32_t size = 0;
  if (GetControlData(control, static_cast<int16_t>(tab), kControlTabInfoTag, sizeof info, info, &size) != 0) return {};
  info[sizeof info - 1] = 0;
  return std::string(info + 4, strnlen(info + 4, sizeof info - 4));
}

// The tab font with the control's 'font' style record applied.
ControlFontStyleRec TabStyle(ControlHandle control) {
  ControlFontStyleRec style{};
  int32_t size = 0;
  if (GetControlData(control, 0, kControlFontStyleTag, sizeof style, &style, &size) != 0) style = ControlFontStyleRec{};
  // The theme font goes first, since the style record overrides only the parts its flags name. The
  // font stays selected in the port on return, and TabRect relies on that when it measures names.
  UseThemeFont(kThemeTabTitleFont, 0);
  if (style.flags & kControlUseFontMask) TextFont(style.font);
  if (style.flags & kControlUseSizeMask) TextSize(style.size);
  if (style.flags & kControlUseFaceMask) TextFace(static_cast<uint8_t>(style.style));
  return style;
}

// Tab `tab`'s rectangle; tabs run from the minimum, the first at the left edge.
Rect TabRect(ControlHandle control, int32_t tab) {
  const ControlRecord& c = **control;
  Rect r{c.bounds.top, c.bounds.left, static_cast<int16_t>(c.bounds.top + kTabStripHeight), c.bounds.left};
  // Each tab is its name's width plus 12, and starts where the last one ended. From a left edge of
  // 0, names 30 and 40 wide give 0 to 42 and 42 to 94. The tab font must already be selected, or
  // the widths will not match the drawn ones.
  for (int32_t i = c.minimum; i <= tab && i <= c.maximum; ++i) {
    const std::string name = TabName(control, i);
    r.left = r.right;
    r.right = static_cast<int16_t>(r.left + TextWidth(name.data(), 0, static_cast<int32_t>(name.size())) + 12);
  }
  return r;
}

struct TabLabel {
  ControlHandle control;
  const char* name;
};

// Adapter from the theme's title callback to DrawTabLabel; the user data is a TabLabel that lives
// in the caller's loop.
void DrawTabTitle(const Rect* bounds, int16_t, int16_t, int16_t, bool, void* userData) {
  auto* label = static_cast<TabLabel*>(userData);
  DrawTabLabel(label->control, bounds, label->name);
}

}  // namespace

void DrawTabLabel(ControlHandle control, const Rect* tab, const char* name) {
  if (!control || !*control || !tab || !name) return;
  // Selects the tab font itself before measuring, so the label does not depend on the font the
  // theme call left behind.
  const ControlFontStyleRec style = TabStyle(control);
  // Tabs are centred unless their style record sets a justification.
  const int16_t just = (style.flags & kControlUseJustMask) ? style.just : 1;
  const int32_t length = static_cast<int32_t>(std::strlen(name));
  const int16_t width = TextWidth(name, 0, length);
  FontInfoF metrics{};
  GetFontInfo(&metrics);
  // The 6 pixels kept at either side are the two halves of the 12 that TabRect adds to the name.
  int16_t h = static_cast<int16_t>(tab->left + 6);
  if (just == 1) h = static_cast<int16_t>((tab->left + tab->right - width) / 2);
  else if (just != 0) h = static_cast<int16_t>(tab->right - 6 - width);
  MoveTo(h, static_cast<int16_t>((tab->top + tab->bottom + metrics.ascent - metrics.descent) / 2));
  SetControlTextColor(control);
  DrawText(name, 0, length);
}

int32_t TabsControlDef(int16_t, ControlHandle control, int16_t message, intptr_t parameter) {
  if (!control || !*control) return 0;
  ScopedPort port(OwnerPort(control));
  const ControlRecord& c = **control;
  switch (message) {
    case testCntl: {
      if (!c.visible) return 0;
      SavedThemeState saved;
      // Hit-testing measures text too, so it needs the same font as drawing for the tab edges to
      // agree; the saved state undoes that choice afterwards.
      TabStyle(control);
      const Point p = UnpackControlPoint(parameter);
      for (int32_t tab = c.minimum; tab <= c.maximum; ++tab) {
        const Rect r = TabRect(control, tab);
        // The part code is the tab's own number, counted from the control's minimum.
        if (PtInRectHV(p.h, p.v, &r)) return tab;
      }
      return 0;
    }
    case drawCntl: {
      if (!c.visible) return 0;
      SavedThemeState saved;
      Rect pane = c.bounds;
      // A control lower than the strip's 18 pixels gets an empty pane instead of an inverted one.
      pane.top = static_cast<int16_t>(std::min<int32_t>(pane.bottom, pane.top + kTabStripHeight));
      DrawThemeTabPane(&pane, c.highlight != 0 ? kThemeStateActive : kThemeStateInactive);
      Rect strip = c.bounds;
      strip.bottom = pane.top;
      EraseControlRect(control, &strip);
      TabStyle(control);
      for (int32_t tab = c.minimum; tab <= c.maximum; ++tab) {
        const Rect r = TabRect(control, tab);
        const std::string name = TabName(control, tab);
        // The label borrows the name's characters, so `name` has to stay alive until DrawThemeTab
        // returns.
        TabLabel label{control, name.c_str()};
        DrawThemeTab(&r, tab == c.value ? kThemeTabFront : kThemeTabNonFront, kThemeTabNorth, DrawTabTitle, &label);
      }
      return 0;
    }
    default:
      return 0;
  }
}

// ---- User panes ----

int32_t UserPaneControlDef(int16_t, ControlHandle control, int16_t message, intptr_t parameter) {
  if (!control || !*control) return 0;
  ScopedPort port(OwnerPort(control));
  switch (message) {
    case testCntl:
      return HitInside(control, parameter) ? kControlUserPanePart : 0;
    case drawCntl: {
      if (!(*control)->visible) return 0;
      ControlUserPaneDrawProc draw = nullptr;
      int32_t size = 0;
      // The drawing procedure is stored as control data. A pane without one draws nothing, and its
      // style is not set either.
      if (GetControlData(control, 0, kControlDrawTag, sizeof draw, &draw, &size) != 0 || !draw) return 0;
      SavedThemeState saved;
      SetControlTextStyle(control);
      draw(control, static_cast<int16_t>(parameter));
      return 0;
    }
    default:
      return 0;
  }
}

// ---- Text items ----

namespace {

// The 'cfst' text as UTF-8 with ^0 to ^3 replaced by the substitution texts.
std::string SubstitutedText(ControlHandle control) {
  EncodedString* text = nullptr;
  int32_t size = 0;
  std::string utf8;
  if (GetControlData(control, 0, kControlUnicodeTextTag, sizeof text, &text, &size) == 0 && text) {
    const int32_t units = static_cast<int32_t>(GetEncodedStringLength(text)) - 1;  // without the terminator
    int32_t length = 0;
    // An empty string has nothing before its terminator and skips the conversion, which leaves the
    // text empty.
    if (units > 0)
      if (void* bytes = ConvertTextEncoding(text->text, 0, units, kEncodingUtf16, kEncodingUtf8, &length)) {
        utf8.assign(static_cast<const char*>(bytes), static_cast<size_t>(std::max(length, 0)));
        // The converted bytes are a scratch buffer, released once they have been copied into the
        // string.
        ReleaseScratchBuffer(bytes);
      }
    DisposeEncodedString(text);
  }
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    // With "Ann" as text 1, "Hello ^1" becomes "Hello Ann". A lone '^' at the end, or "^7", is
    // copied as it stands. The result is not scanned again, so a marker inside a substituted text
    // stays literal.
    if (utf8[i] == '^' && i + 1 < utf8.size() && utf8[i + 1] >= '0' && utf8[i + 1] <= '3') {
      // A null substitution text simply drops the marker.
      if (const char* s = ParamString(static_cast<int16_t>(utf8[i + 1] - '0'))) out += s;
      ++i;
      continue;
    }
    out += utf8[i];
  }
  return out;
}

}  // namespace

// Gives the byte length to keep, at most 239, without splitting a UTF-8 character. A null text or
// a negative length gives no more than the length itself and never less than 0.
int32_t CutStaticTextLength(const char* utf8, int32_t length) {
  constexpr int32_t kLimit = 239;
  if (!utf8 || length <= kLimit) return std::max(length, 0);
  // Steps back while the first byte left out is a continuation byte. With a three-byte character
  // at 238 to 240, byte 239 is one and byte 238 is not, so the cut falls at 238 and the whole
  // character goes.
  int32_t cut = kLimit;
  while (cut > 0 && (static_cast<uint8_t>(utf8[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

int32_t StaticTextControlDef(int16_t, ControlHandle control, int16_t message, intptr_t) {
  if (!control || !*control || message != drawCntl || !(*control)->visible) return 0;
  // A control without a text item is left alone; its area is not even erased.
  if (!HasControlData(control, 0, kControlUnicodeTextTag)) return 0;
  ScopedPort port(OwnerPort(control));
  SavedThemeState saved;
  std::string text = SubstitutedText(control);
  // Cut after substitution, so the limit applies to the text actually shown and not to the one
  // with markers.
  text.resize(static_cast<size_t>(CutStaticTextLength(text.data(), static_cast<int32_t>(text.size()))));
  EraseControlRect(control, &(*control)->bounds);
  SetControlTextStyle(control);
  ThemeTextEffect effect;
  // A highlight of 255 asks for the effect's state 0, any other highlight for state 1. A theme
  // without such an effect falls back to plain text.
  if (GetThemeTextEffect(kTextEffectStaticText, (*control)->highlight == 255 ? 0 : 1, &effect))
    DrawStaticTextEffectBox(&effect, text.c_str(), &(*control)->bounds, (*control)->justification);
  else
    DrawTextInBox(text.c_str(), &(*control)->bounds, (*control)->justification);
  return 0;
}

int32_t EditTextControlDef(int16_t, ControlHandle control, int16_t message, intptr_t parameter) {
  if (!control || !*control) return 0;
  ScopedPort port(OwnerPort(control));
  switch (message) {
    case testCntl:
      return HitInside(control, parameter) ? kControlContentPart : 0;
    case drawCntl: {
      if (!(*control)->visible) return 0;
      SavedThemeState saved;
      SetControlTextStyle(control);
      // Comes after the text style, which sets a text colour but no background; the EraseRect
      // below paints with the back colour set here.
      SetEditTextColors(control);
      DrawThemeEditTextFrame(&(*control)->bounds, kThemeStateActive);
      EraseRect(&(*control)->bounds);
      // When the dialog layer has installed its procedure, it draws the content. Otherwise the
      // stored text is drawn, up to 255 bytes of it.
      if (auto draw = ControlDialog().DrawEditTextContent) {
        draw(control);
      } else {
        char text[256] = {};
        int32_t size = 0;
        if (GetControlData(control, 0, kControlTextTag, sizeof text - 1, text, &size) == 0) {
          // The reported size may exceed what was copied: for 300 the terminator goes to index
          // 255, the last byte of the buffer.
          text[std::min<int32_t>(size, sizeof text - 1)] = 0;
          DrawTextInBox(text, &(*control)->bounds, 0);
        }
      }
      return 0;
    }
    default:
      return 0;
  }
}

// ---- Pictures and icons ----

int32_t PictureControlDef(int16_t, ControlHandle control, int16_t message, intptr_t parameter) {
  if (!control || !*control) return 0;
  ScopedPort port(OwnerPort(control));
  if (message == testCntl) return HitInside(control, parameter) ? kControlContentPart : 0;
  if (message != drawCntl || !(*control)->visible) return 0;
  SavedThemeState saved;
  EraseControlRect(control, &(*control)->bounds);
  int32_t size = 0;
  // A null buffer asks for the size alone, so that the handle below can be made to fit. A missing
  // or empty picture leaves the area erased.
  if (GetControlData(control, 0, kControlPictureTag, 0, nullptr, &size) != 0 || size <= 0) return 0;
  Handle picture = NewHandleTagged(size, MakeTag("Act1"));
  if (!picture) return 0;
  GetControlData(control, 0, kControlPictureTag, size, *picture, &size);
  const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF}, black{0, 0, 0};
  // The picture is drawn with black on white, not with whatever colours the port had; `saved` puts
  // those back.
  RGBBackColor(&white);
  RGBForeColor(&black);
  DrawPicture(picture, &(*control)->bounds);
  // DrawPicture used a temporary copy; the control's own data is untouched.
  DisposeHandle(picture);
  return 0;
}

int32_t IconControlDef(int16_t, ControlHandle control, int16_t message, intptr_t parameter) {
  if (!control || !*control) return 0;
  ScopedPort port(OwnerPort(control));
  if (message == testCntl) return HitInside(control, parameter) ? kControlContentPart : 0;
  if (message != drawCntl || !(*control)->visible) return 0;
  SavedThemeState saved;
  EraseControlRect(control, &(*control)->bounds);
  ColorIconHandle colour = nullptr;
  int32_t size = 0;
  // A colour icon wins over the one-bit data. The item holds a handle, not the icon's bytes, and
  // it is not disposed of here because the control still refers to it.
  if (GetControlData(control, 0, kControlColorIconTag, sizeof colour, &colour, &size) == 0 && colour) {
    PlotCIcon(&(*control)->bounds, colour);
    return 0;
  }
  // The one-bit icon is stored as bytes, so it is copied into a temporary handle sized by this
  // first call.
  if (GetControlData(control, 0, kControlIconTag, 0, nullptr, &size) != 0 || size <= 0) return 0;
  Handle icon = NewHandleTagged(size, MakeTag("Act3"));
  if (!icon) return 0;
  GetControlData(control, 0, kControlIconTag, size, *icon, &size);
  const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF}, black{0, 0, 0};
  RGBBackColor(&white);
  RGBForeColor(&black);
  PlotIcon(&(*control)->bounds, icon);
  DisposeHandle(icon);
  return 0;
}

// ---- The default procedure ----

int32_t DefaultControlDef(int16_t, ControlHandle control, int16_t message, intptr_t parameter) {
  if (!control || !*control) return 0;
  ScopedPort port(OwnerPort(control));
  // Items drawn by their owner take a hit only while the dialog layer is searching for an item; at
  // other times a click passes through.
  if (message == testCntl) return IsControlDialogSearch() && HitInside(control, parameter) ? kControlButtonPart : 0;
  if (message != drawCntl) return 0;
  const ControlRecord& c = **control;
  // Drawing needs a positive item number, the flag and a procedure; if one is missing, the item
  // stays blank.
  if (c.itemNumber <= 0 || !c.alternateFlag || !c.alternateHandle) return 0;
  SavedThemeState saved;
  ApplyWindowThemeBackground(c.owner);
  // The background and text style are ready before the owner's procedure runs, so it can draw text
  // at once; `saved` undoes whatever theme state it changes.
  SetControlTextStyle(control);
  c.alternateHandle(c.owner, static_cast<int16_t>(c.itemNumber));
  return 0;
}

// Maps a control kind to its procedure. The result is never null: a kind not listed goes to the
// slider procedure if IsSliderKind accepts it, and otherwise to the default one.
ControlDefProc BuiltInControlDefinition(int16_t kind) {
  switch (kind) {
    case pushButProc:
    case checkBoxProc:
    case radioButProc:
    case kControlPushButtonProc:
    case kControlCheckBoxProc:
    case kControlRadioButtonProc:
      return ButtonControlDef;
    case scrollBarProc:
    case kControlScrollBarProc:
    case kControlScrollBarLiveProc:
      return ScrollBarControlDef;
    case kControlProgressBarProc:
      return ProgressBarControlDef;
    case kControlTabSmallProc:
      return TabsControlDef;
    case kControlUserPaneProc:
      return UserPaneControlDef;
    case kControlEditTextProc:
    case kControlEditUnicodeTextProc:
      return EditTextControlDef;
    case kControlStaticTextProc:
      return StaticTextControlDef;
    case kControlPictureProc:
      return PictureControlDef;
    case kControlIconProc:
    case kControlColorIconProc:
      return IconControlDef;
    default:
      return IsSliderKind(kind) ? SliderControlDef : DefaultControlDef;
  }
}
