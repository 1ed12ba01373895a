// The native look's controls: the widget shape every button is made of,
// push buttons, check boxes, radio buttons, bevel and pop-up buttons, and
// the tracks (scroll bars, sliders, progress bars).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "graphics/colors/colors.h"
#include "graphics/drawing/pen.h"
#include "graphics/float/smooth_shapes.h"
#include "graphics/graphics_port.h"
#include "themes/native/native_colors.h"
#include "themes/native/native_look.h"
#include "themes/native/native_support.h"
#include "themes/track_geometry.h"

namespace {

// Shift 16 takes red, 8 green and 0 blue from 0xRRGGBB.
uint32_t Channel(uint32_t rgb, int shift) { return (rgb >> shift) & 0xFF; }

// from + (to - from) x f, per channel: f = 0 gives the "from" colours and
// f = 1 the "to" colours, whichever is lighter.
uint32_t PulseColour(uint32_t from, uint32_t to, float f) {
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const float a = float(Channel(from, shift)), b = float(Channel(to, shift));
    // Halfway between 0xE1 (225) and 0xCB (203) this gives 214, or 0xD6.
    const float v = a + (b - a) * f;
    // Clamping comes before the rounding: at most 255.5 is cut to 255, so a channel cannot spill
    // into its neighbour.
    out |= static_cast<uint32_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f) << shift;
  }
  return out;
}

// Only a radius of exactly 0 means square corners. The -1 that radio and round buttons pass also
// gives a round rectangle and goes on to the drawing calls unchanged.
int16_t ShapeKind(float radius) { return radius == 0 ? kSmoothRect : kSmoothRoundRect; }

// The factor 257 maps 0xFF to 65535 exactly; 0x9D becomes 40349.
RGBColor ToRGBColor(uint32_t rgb) {
  return RGBColor{static_cast<uint16_t>(Channel(rgb, 16) * 257), static_cast<uint16_t>(Channel(rgb, 8) * 257),
                  static_cast<uint16_t>(Channel(rgb, 0) * 257)};
}

bool IsPushKind(int16_t kind) {
  return kind == kThemePushButton || kind == kThemePushButtonSmall || kind == kThemePushButtonMini;
}

}  // namespace

// A triangle wave over 80 phases: 0 gives 0, 40 gives 1, 60 gives 0.5 and 80 is 0 again. Meant for
// phases from 0 up, as DrawMacWidgetShape takes a negative one for "no pulse".
float MacPulseFraction(int32_t phase) {
  const float k = float(phase % 80) * 0.025f;
  return k <= 1 ? k : 2 - k;
}

// Fills the shape, frames it and then adds the check mark or dot. A pulse phase of 0 or more
// selects the breathing look, but an inactive or pressed state goes before it. A value of 1 means
// "on".
void DrawMacWidgetShape(int16_t shape, uint32_t state, int16_t value, const Rect* rect, int32_t pulsePhase,
                        float radius) {
  if (!rect || IsEmpty(*rect)) return;
  const Rect& r = *rect;
  const NativeLookColors& c = NativeColors();
  // A tab keeps its own outline whatever radius is passed.
  const int16_t kind = shape == kMacShapeTab ? int16_t{kSmoothTab} : ShapeKind(radius);
  MarkDirty(r);
  // To be called after the fill, which would otherwise cover the inner part of the line.
  auto frame = [&](uint32_t colour) { FrameNative(kind, r, radius, 0.5f, colour); };
  if (state == kThemeStateInactive || state == kThemeStatePressed || pulsePhase < 0) {
    // Set by the branches that choose their own frame colour; the rest get the on or off frame
    // after the chain. A state that no branch knows gets that frame and no fill.
    bool framed = false;
    if (state == kThemeStateInactive) {
      FillNativeGreys(kind, r, radius, c.widgetInactive, 4);
      frame(GreyRGB(c.widgetInactiveFrame));
      framed = true;
    } else if (state == kThemeStateRollover && (shape == kMacShapePushButton || shape == kMacShapeTab)) {
      // Push buttons and tabs change their fill under the mouse whatever their value; the other
      // shapes keep the on or off fill and change only the frame.
      FillNative(kind, r, radius, c.widgetRollover, 3);
      frame(GreyRGB(c.widgetFrameRollover));
      framed = true;
    } else if (state == kThemeStateActive || state == kThemeStateRollover) {
      // A pop-up button keeps the grey fill even when its value is 1.
      if (shape != kMacShapePopupButton && value == 1)
        FillNative(kind, r, radius, &c.widgetActiveOn, 1);
      else
        FillNativeGreys(kind, r, radius, c.widgetActiveOff, 4);
      if (state == kThemeStateRollover) {
        frame(GreyRGB(c.widgetFrameRollover));
        framed = true;
      }
    } else if (state == kThemeStatePressed) {
      // A pressed push shape is coloured at any value, the other shapes only when on.
      if (shape == kMacShapePushButton || value == 1) {
        FillNative(kind, r, radius, c.widgetPressed, 3);
      } else {
        const float greys[2] = {c.widgetPressedOtherTop, c.widgetPressedOtherBottom};
        FillNativeGreys(kind, r, radius, greys, 2);
      }
    }
    if (!framed) frame(value == 1 ? c.widgetFrameOn : GreyRGB(c.widgetFrameOff));
  } else {
    // A default push button breathes: 80 phases from the "from" colours to
    // the "to" colours and back.
    const float f = MacPulseFraction(pulsePhase);
    uint32_t stops[3];
    for (int i = 0; i < 3; ++i) stops[i] = PulseColour(c.pulseFrom[i], c.pulseTo[i], f);
    // The outline is fixed here, while the frame below uses the caller's radius; the two agree
    // because default push buttons come with radius 3.
    FillNative(kSmoothRoundRect, r, 3, stops, 3);
    frame(c.widgetFrameOn);
  }
  // Other values, 2 for instance, draw no mark.
  if (value != 1) return;
  if (shape == kMacShapeCheckBox) {
    // The lines scale with the width. In a 12-pixel box the corner lies 2.4 below the centre; the
    // short stroke starts 3 left and 3 above it, the long one ends 4.5 right and 6 above.
    const float w = float(r.right - r.left), cx = float(r.left + r.right) / 2;
    const float y = float(r.top + r.bottom) / 2 + 0.2f * w;
    LineNative(cx - 0.25f * w, y - 0.25f * w, cx, y, 2, c.checkMark);
    LineNative(cx, y, cx + 0.375f * w, y - 0.5f * w, 2, c.checkMark);
  } else if (shape == kMacShapeRadioButton) {
    // A dot 4 pixels across, around the centre rounded to whole pixels.
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    FillNative(kSmoothOval, MakeRect(cx - 2, cy - 2, cx + 2, cy + 2), 0, &c.radioDot, 1);
  }
}

// Gives the area of the label. Check boxes and radio buttons leave room for the box at the left,
// less for the smaller kinds; kinds not listed use their full bounds.
void GetMacButtonRegion(const Rect* bounds, int16_t kind, const ThemeButtonDrawInfo*, Rect* out) {
  if (!bounds || !out) return;
  const Rect& b = *bounds;
  switch (kind) {
    case kThemeCheckBox: case kThemeRadioButton: *out = MakeRect(b.left + 16, b.top, b.right, b.bottom); break;
    case kThemeSmallCheckBox: case kThemeSmallRadioButton:
      *out = MakeRect(b.left + 14, b.top, b.right, b.bottom);
      break;
    case kThemeMiniCheckBox: case kThemeMiniRadioButton: *out = MakeRect(b.left + 12, b.top, b.right, b.bottom); break;
    case kThemePushButton: case kThemePushButtonSmall: case kThemePushButtonMini: *out = Outset(b, 4); break;
    case kThemePopupButton: *out = MakeRect(b.left + 2, b.top + 2, b.right - 19, b.bottom - 2); break;
    default: *out = b; break;
  }
}

// A default push button that is not inactive takes one pixel more on each side; everything else
// stays within its bounds.
void GetMacButtonContentBounds(const Rect* bounds, int16_t kind, const ThemeButtonDrawInfo* info, Rect* out) {
  if (!bounds || !out) return;
  const bool outset = IsPushKind(kind) && info && (info->adornment & kThemeAdornmentDefault) &&
                      info->state != kThemeStateInactive;
  *out = outset ? Outset(*bounds, 1) : *bounds;
}

// Draws in the order background, shape, label, focus ring, so that each lies on top of the one
// before.
void OxelMacDrawThemeButton(const Rect* bounds, int16_t kind, const ThemeButtonDrawInfo* info,
                            const ThemeButtonDrawInfo*, ThemeEraseProc eraseProc, ThemeButtonDrawProc labelProc,
                            void* userData) {
  if (!bounds || !info) return;
  Rect content, label;
  GetThemeButtonContentBounds(bounds, kind, info, &content);
  // The procedure itself is not called: a non-null pointer only asks for the native background to
  // be painted.
  if (eraseProc) EraseMacBackground(&content);
  GetThemeButtonRegion(bounds, kind, info, &label);
  uint32_t state = info->state;
  // The mouse arrives as an adornment, while DrawMacWidgetShape wants a state. Only an active
  // button is changed, so an inactive or pressed one does not react to the mouse.
  if (state == kThemeStateActive) state = (info->adornment & kThemeAdornmentRollover) ? uint32_t{kThemeStateRollover} : uint32_t{1};
  {
    // The inner block ends this scope before the label is drawn.
    NativeDrawScope scope(true);
    const Rect c = ToStructure(content);
    switch (kind) {
      case kThemePushButton: case kThemePushButtonSmall: case kThemePushButtonMini: {
        // Smaller kinds are drawn inside the same bounds: small loses 2 pixels on each side, mini
        // 4.
        const int inset = kind == kThemePushButtonMini ? 4 : kind == kThemePushButtonSmall ? 2 : 0;
        const Rect r = Outset(ToStructure(*bounds), -inset);
        // For a default button info->value is the pulse phase, not an on or off value; -1 keeps
        // the others still.
        const int32_t phase = (info->adornment & kThemeAdornmentDefault) ? info->value : -1;
        DrawMacWidgetShape(kMacShapePushButton, state, state == kThemeStatePressed ? 1 : 0, &r, phase, 3);
        break;
      }
      case kThemeCheckBox: case kThemeSmallCheckBox: case kThemeMiniCheckBox:
      case kThemeRadioButton: case kThemeSmallRadioButton: case kThemeMiniRadioButton: {
        const bool check = kind == kThemeCheckBox || kind == kThemeSmallCheckBox || kind == kThemeMiniCheckBox;
        // Centres a 12-pixel box in the height: from 10 to 30 the middle is 20, and the box runs
        // from 14 to 26.
        const int top = (c.top + c.bottom) / 2 - 6;
        const Rect box = MakeRect(c.left, top, c.left + 12, top + 12);
        DrawMacWidgetShape(check ? kMacShapeCheckBox : kMacShapeRadioButton, state, static_cast<int16_t>(info->value),
                           &box, -1, check ? 2.0f : -1.0f);
        // Replaces the 14 and 12 that the region gives for the smaller kinds: the box is 12 pixels
        // wide at every size, and 16 leaves a gap of 4.
        label.left = static_cast<int16_t>(content.left + 16);
        break;
      }
      case kThemeBevelButton: case kThemeSmallBevelButton: case kThemeLargeBevelButton: case kThemeRoundedBevelButton:
        // Shares the push shape, but phase -1 means that it never pulses.
        DrawMacWidgetShape(kMacShapePushButton, state, static_cast<int16_t>(info->value), &c, -1, 1);
        break;
      case kThemePopupButton: case kThemeNormalPopupButton: case kThemeSmallPopupButton:
        DrawMacWidgetShape(kMacShapePopupButton, state, static_cast<int16_t>(info->value), &c, -1, 2);
        break;
      case kThemeRoundButton:
        DrawMacWidgetShape(kMacShapeRound, state, static_cast<int16_t>(info->value), &c, -1, -1);
        break;
      // An unknown kind gets no shape, yet its label and focus ring are still drawn below.
      default: std::printf("OxelMacDrawThemeButton() inKind %d not processed\n", kind); break;
    }
  }
  // The label procedure draws in content coordinates, outside structure mode.
  if (labelProc) {
    const NativeLookColors& colours = NativeColors();
    const uint32_t ink = info->state == kThemeStateInactive ? colours.labelInactive
                         : info->state == kThemeStatePressed ? colours.labelPressed
                                                             : colours.labelActive;
    ThemeDrawingState saved = nullptr;
    // Saved so that the text colour set here does not stay in force for later drawing.
    GetThemeDrawingState(&saved);
    const RGBColor fore = ToRGBColor(ink);
    RGBForeColor(&fore);
    // Only the full-size push button shifts its label by a pixel when pressed. The shift is made
    // in a copy, so the focus ring around label stays put.
    Rect moved = label;
    if (kind == kThemePushButton && info->state == kThemeStatePressed)
      moved = MakeRect(label.left + 1, label.top + 1, label.right + 1, label.bottom + 1);
    labelProc(&moved, kind, info, userData, 24, true);
    if (saved) SetThemeDrawingState(saved, true);
  }
  if (info->adornment & kThemeAdornmentFocus) OxelMacDrawThemeBox(false, false, &label, false, kSkinFocusRing, 0, 0);
}

void OxelMacDrawThemeTrack(const ThemeTrackDrawInfo* info) {
  if (!info) return;
  // Passed on before a scope is opened, as DrawMacProgressBar opens its own.
  if (info->kind == kThemeProgressBar) {
    DrawMacProgressBar(info);
    return;
  }
  if (info->kind != kThemeScrollBar && info->kind != kThemeSmallScrollBar && info->kind != kThemeSlider &&
      info->kind != kThemeSmallSlider) {
    std::printf("OxelMacDrawThemeTrack : theme inconnu : %d\n", info->kind);
    return;
  }
  Rect thumbContent;
  GetTrackRects(info, nullptr, &thumbContent, nullptr, nullptr, nullptr, nullptr);
  NativeDrawScope scope(true);
  const NativeLookColors& c = NativeColors();
  const bool horizontal = info->attributes & kThemeTrackHorizontal;
  const Rect bounds = ToStructure(info->bounds);
  const Rect thumb = ToStructure(thumbContent);
  if (info->kind == kThemeScrollBar || info->kind == kThemeSmallScrollBar) {
    MarkDirty(bounds);
    Rect bar = Outset(bounds, -1);
    const float greys[2] = {c.scrollTrackTop, c.scrollTrackBottom};
    if (horizontal) {
      bar.bottom = static_cast<int16_t>(bar.bottom - 1);
      FillNativeGreys(kSmoothRect, bar, 0, greys, 2, 1);
      // With its centre half a pixel inside the edge, a line of width 1 covers exactly one row of
      // pixels.
      LineNative(float(bar.left), float(bar.top) + 0.5f, float(bar.right), float(bar.top) + 0.5f, 1,
                 GreyRGB(c.scrollTrackTopLine));
      LineNative(float(bar.left), float(bar.bottom) - 0.5f, float(bar.right), float(bar.bottom) - 0.5f, 1,
                 GreyRGB(c.scrollTrackBottomLine));
    } else {
      bar.right = static_cast<int16_t>(bar.right - 1);
      FillNativeGreys(kSmoothRect, bar, 0, greys, 2, 0);
      LineNative(float(bar.left) + 0.5f, float(bar.top), float(bar.left) + 0.5f, float(bar.bottom), 1,
                 GreyRGB(c.scrollTrackTopLine));
      LineNative(float(bar.right) - 0.5f, float(bar.top), float(bar.right) - 0.5f, float(bar.bottom), 1,
                 GreyRGB(c.scrollTrackBottomLine));
    }
    // With no thumb to show, the scroll bar is just its track.
    if (IsEmpty(thumb)) return;
    // An 8-pixel bar, 2 pixels in from the thumb's ends, centred across.
    Rect knob = thumb;
    if (horizontal) {
      // For a thumb from 0 to 15 the middle is 7 and the bar runs from 3 to 11.
      const int mid = (thumb.top + thumb.bottom) / 2;
      knob = MakeRect(thumb.left + 2, mid - 4, thumb.right - 2, mid + 4);
    } else {
      const int mid = (thumb.left + thumb.right) / 2;
      knob = MakeRect(mid - 4, thumb.top + 2, mid + 4, thumb.bottom - 2);
    }
    const uint8_t press = info->trackInfo.scrollbar.pressState;
    // An inactive track goes first, whatever the press state. Both bits have to be set for the
    // pressed grey; one alone counts as not pressed.
    const float grey = info->enableState != kThemeTrackActive ? c.thumbInactive
                       : ((press & 0x80) && (press & 0x08)) ? c.thumbPressed
                                                            : c.thumbActive;
    FillNativeGreys(kSmoothRoundRect, knob, 3, &grey, 1);
    return;
  }
  // Sliders: a 5-pixel bar across the bounds through the knob's centre.
  const int side = std::max(0, std::min(thumb.right - thumb.left, thumb.bottom - thumb.top) - 1);
  const Rect knob = MakeRect(thumb.left + 2, thumb.top + 1, thumb.left + 2 + side, thumb.top + 1 + side);
  const int cx = (knob.left + knob.right) / 2, cy = (knob.top + knob.bottom) / 2;
  const Rect bar = horizontal ? MakeRect(bounds.left, cy - 2, bounds.right, cy + 3)
                              : MakeRect(cx - 2, bounds.top, cx + 3, bounds.bottom);
  const float barGreys[2] = {c.sliderBarTop, c.sliderBarBottom};
  FillNativeGreys(kSmoothRoundRect, bar, 3, barGreys, 2, horizontal ? 0 : 1);
  MarkDirty(bar);
  const float knobGreys[2] = {c.knobTop, c.knobBottom};
  // Drawn after the bar so that it lies on top. It reaches beyond the bar, so it is marked dirty
  // separately, with 2 pixels to spare for its frame.
  FillNativeGreys(kSmoothOval, knob, 0, knobGreys, 2);
  FrameNative(kSmoothOval, knob, 0, 0.5f, GreyRGB(c.knobFrame));
  MarkDirty(Outset(knob, 2));
}

void DrawMacProgressBar(const ThemeTrackDrawInfo* info) {
  if (!info) return;
  NativeDrawScope scope(true);
  const NativeLookColors& c = NativeColors();
  // A bar at least as wide as it is high counts as horizontal even without the attribute.
  const bool horizontal = (info->attributes & kThemeTrackHorizontal) ||
                          info->bounds.right - info->bounds.left >= info->bounds.bottom - info->bounds.top;
  const Rect bounds = ToStructure(info->bounds);
  const float greys[2] = {c.scrollTrackTop, c.scrollTrackBottom};
  FillNativeGreys(kSmoothRoundRect, bounds, 3, greys, 2, horizontal ? 0 : 1);
  FrameNative(kSmoothRoundRect, bounds, 3, 0.5f, GreyRGB(c.widgetFrameOff));
  MarkDirty(bounds);
  // Leaves the empty track when there is no range, and keeps the division below from dividing by
  // 0.
  if (info->max <= info->min) return;
  const int64_t value = std::clamp(info->value, info->min, info->max);
  // The value is clamped, so the share lies from 0 to 1. The differences are taken in 64 bits,
  // where a wide 32-bit range cannot overflow. With 0 to 200, a value of 50 gives 0.25, or 30 of
  // 120 pixels.
  const double share = double(value - info->min) / double(int64_t{info->max} - info->min);
  // Horizontal bars grow from the left edge, vertical ones from the bottom up, which is why top is
  // the side that moves.
  Rect done = bounds;
  if (horizontal)
    done.right = static_cast<int16_t>(bounds.left + std::lround((bounds.right - bounds.left) * share));
  else
    done.top = static_cast<int16_t>(bounds.bottom - std::lround((bounds.bottom - bounds.top) * share));
  const uint32_t fill = info->enableState == kThemeTrackActive ? c.widgetActiveOn : GreyRGB(c.thumbInactive);
  FillNative(kSmoothRoundRect, done, 3, &fill, 1);
}
