// The built-in look of themes without pieces: bevel lines in greys on the
// integer pen, the layer's 'PICT' glyphs where the resource files hold
// them, small bevelled stand-ins where they do not. Sections: bevel
// helpers; framed elements; buttons; tracks; window frames and widgets;
// grow boxes.
#include "themes/builtin_look.h"

#include <algorithm>

#include "foundation/memory/collection.h"
#include "foundation/host/error_report.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/fonts/fonts.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/regions/region.h"
#include "pictures/picture_player.h"
#include "themes/native/native_look.h"
#include "themes/skins/skin_builtin_look.h"
#include "themes/skins/skin_pieces.h"
#include "themes/theme_manager.h"
#include "themes/track_geometry.h"

namespace {

// ---- Bevel helpers (integer pen, current port) ----

Rect R(int left, int top, int right, int bottom) {
  auto c = [](int v) { return static_cast<int16_t>(std::clamp(v, -32767, 32767)); };
  return Rect{c(top), c(left), c(bottom), c(right)};
}
Rect Inset(const Rect& r, int by) { return R(r.left + by, r.top + by, r.right - by, r.bottom - by); }
bool Empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }
int16_t S(int v) { return static_cast<int16_t>(std::clamp(v, -32767, 32767)); }

void Grey(uint16_t level) {
  const RGBColor c{level, level, level};
  RGBForeColor(&c);
}
void Colour(uint16_t red, uint16_t green, uint16_t blue) {
  const RGBColor c{red, green, blue};
  RGBForeColor(&c);
}

bool Dark() { return IsThemeDark(); }

void TopLeftLines(const Rect& r, uint16_t grey) {
  Grey(grey);
  MoveTo(r.left, S(r.bottom - 1));
  LineTo(r.left, r.top);
  LineTo(S(r.right - 1), r.top);
}
// Drawn right after TopLeftLines, from where its pen stopped.
void BottomRightLines(const Rect& r, uint16_t grey) {
  Grey(grey);
  Move(0, 1);
  LineTo(S(r.right - 1), S(r.bottom - 1));
  LineTo(S(r.left + 1), S(r.bottom - 1));
}
void Bevel(const Rect& r, uint16_t topLeft, uint16_t bottomRight) {
  TopLeftLines(r, topLeft);
  BottomRightLines(r, bottomRight);
}

void PaintGrey(const Rect& r, uint16_t grey) {
  Grey(grey);
  PaintRect(&r);
}

void FrameGrey(const Rect& r, uint16_t grey) {
  Grey(grey);
  FrameRect(&r);
}

// Moves a content rectangle to structure coordinates and enters structure
// mode for the scope.
class StructureScope {
 public:
  StructureScope() : port_(GetQDThePort()), previous_(port_ ? SetPortStructureMode(port_, 1) : 0) {}
  ~StructureScope() {
    if (port_) SetPortStructureMode(port_, previous_);
  }
  StructureScope(const StructureScope&) = delete;
  StructureScope& operator=(const StructureScope&) = delete;
  Rect Move(const Rect& content) const {
    if (!port_) return content;
    return R(content.left + port_->StructureInsets[1], content.top + port_->StructureInsets[0],
             content.right + port_->StructureInsets[1], content.bottom + port_->StructureInsets[0]);
  }

 private:
  GraphicsPort* port_;
  uint8_t previous_;
};

// A layer 'PICT' drawn into the rectangle; false when the resource files
// have none.
bool DrawLayerPicture(int16_t id, const Rect& r) {
  if (Empty(r)) return false;
  Handle picture = GetPicture(id);
  if (!picture) return false;
  PenNormal();
  ForeColor(33);
  BackColor(30);
  DrawPicture(picture, &r);
  return true;
}

// A raised grey square, the stand-in for a missing glyph picture.
void BevelBox(const Rect& r, bool pressed) {
  PaintGrey(r, 0xC000);
  if (pressed)
    Bevel(r, 0x0000, 0xFFFF);
  else
    Bevel(r, 0xFFFF, 0x0000);
}

// A small solid triangle pointing 0 up, 1 down, 2 left, 3 right.
void Arrow(const Rect& r, int direction) {
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  const int half = std::max(1, std::min(r.right - r.left, r.bottom - r.top) / 4);
  Grey(0);
  for (int i = 0; i <= half; ++i) {
    switch (direction) {
      case 0: MoveTo(S(cx - i), S(cy - half / 2 + i)), LineTo(S(cx + i), S(cy - half / 2 + i)); break;
      case 1: MoveTo(S(cx - i), S(cy + half / 2 - i)), LineTo(S(cx + i), S(cy + half / 2 - i)); break;
      case 2: MoveTo(S(cx - half / 2 + i), S(cy - i)), LineTo(S(cx - half / 2 + i), S(cy + i)); break;
      default: MoveTo(S(cx + half / 2 - i), S(cy - i)), LineTo(S(cx + half / 2 - i), S(cy + i)); break;
    }
  }
}

Rect FrameAround(const Rect& content, int16_t element, SkinFrameMargins* m) {
  GetSkinFrameMargins(element, m);
  return R(content.left - m->left, content.top - m->top, content.right + m->right, content.bottom + m->bottom);
}

bool IsCheckKind(int16_t kind) {
  return kind == kThemeCheckBox || kind == kThemeSmallCheckBox || kind == kThemeMiniCheckBox;
}

}  // namespace

void BuiltInDrawElement(const Rect* rect, int16_t element, uint32_t state, uint16_t adornment) {
  if (!rect) return;
  ThemeDrawingState saved = nullptr;
  GetThemeDrawingState(&saved);
  NormalizeThemeDrawingState();
  SkinFrameMargins m;
  DrawBuiltInElementFrame(FrameAround(*rect, element, &m), element, state, adornment, m);
  if (saved) SetThemeDrawingState(saved, true);
}

void BuiltInDrawFocusRect(const Rect* rect, bool hasFocus) {
  if (!rect) return;
  if (hasFocus) {
    BuiltInDrawElement(rect, kSkinFocusRing, 0, 0);
    return;
  }
  // Without focus the ring's pixels take the background back.
  SkinFrameMargins m;
  const Rect ring = Inset(FrameAround(*rect, kSkinFocusRing, &m), 1);
  ThemeDrawingState saved = nullptr;
  GetThemeDrawingState(&saved);
  PenNormal();
  PenMode(11);  // patBic: the background colour
  FrameRect(&ring);
  if (saved) SetThemeDrawingState(saved, true);
}

// ---- Buttons ----

void BuiltInDrawPopupArrow(const Rect* bounds, uint32_t state) {
  if (!bounds || Empty(*bounds)) return;
  if (DrawLayerPicture(-9009, *bounds)) return;
  Arrow(*bounds, 1);
  if (state == kThemeStateInactive) {
    Grey(0xC000);
    PenPat(&QDGlobals().gray);
    PaintRect(bounds);
    PenNormal();
  }
}

void BuiltInDrawGlyph(int16_t kind, uint16_t value, uint32_t state, const Rect* glyph) {
  if (!glyph || Empty(*glyph) || state == kThemeStateInactive) return;
  const Rect& g = *glyph;
  const bool on = value == kThemeButtonOn;  // mixed shows the unticked glyph
  const bool check = IsCheckKind(kind);
  const int16_t id = check ? (on ? -9016 : -9015) : (on ? -9018 : -9017);
  if (!DrawLayerPicture(id, g)) {
    PenNormal();
    Grey(0xFFFF);
    if (check) {
      PaintRect(&g);
      FrameGrey(g, 0x0000);
      if (on) {
        MoveTo(S(g.left + 2), S(g.top + 2));
        LineTo(S(g.right - 3), S(g.bottom - 3));
        MoveTo(S(g.left + 2), S(g.bottom - 3));
        LineTo(S(g.right - 3), S(g.top + 2));
      }
    } else {
      PaintOval(&g);
      Grey(0x0000);
      FrameOval(&g);
      if (on) {
        const Rect dot = Inset(g, (g.right - g.left) / 2 - 2);
        PaintOval(&dot);
      }
    }
  }
  if (state == kThemeStatePressed) FrameGrey(Inset(g, -1), 0x0000);
}

// ---- Tracks ----

void BuiltInDrawTrack(const ThemeTrackDrawInfo* info) {
  if (!info) return;
  PenNormal();
  Grey(0x0000);
  const RGBColor back = Dark() ? RGBColor{0xE0E0, 0xE0E0, 0xE0E0} : RGBColor{0xECEC, 0xE9E9, 0xD8D8};
  RGBBackColor(&back);
  const bool horizontal = info->attributes & kThemeTrackHorizontal;
  if (info->kind == kThemeProgressBar) {
    // A sunken well filled from its start with the title band's blue.
    EraseRect(&info->bounds);
    Bevel(info->bounds, 0x8000, 0xFFFF);
    if (info->max > info->min) {
      const int64_t v = std::clamp(info->value, info->min, info->max);
      const Rect well = Inset(info->bounds, 1);
      Rect done = well;
      const int64_t span = int64_t{info->max} - info->min;
      if (horizontal || well.right - well.left >= well.bottom - well.top)
        done.right = S(well.left + static_cast<int>((well.right - well.left) * (v - info->min) / span));
      else
        done.top = S(well.bottom - static_cast<int>((well.bottom - well.top) * (v - info->min) / span));
      Colour(0x0A00, 0x2400, 0x6A00);
      if (!Empty(done)) PaintRect(&done);
    }
    return;
  }
  Rect track, thumb, before, after;
  if (!GetTrackRects(info, &track, &thumb, &before, &after, nullptr, nullptr)) return;
  if (info->kind == kThemeScrollBar || info->kind == kThemeSmallScrollBar) {
    EraseRect(&before);
    EraseRect(&after);
    Rect all;
    UnionRect(&before, &after, &all);
    if (!Empty(thumb)) UnionRect(&all, &thumb, &all);
    FrameRect(&all);
    if (!Empty(thumb) && info->enableState != kThemeTrackNothingToScroll) {
      if (!DrawLayerPicture(horizontal ? -9006 : -9005, thumb))
        BevelBox(thumb, (info->trackInfo.scrollbar.pressState & 0x88) == 0x88);
    }
    return;
  }
  // Sliders: a black groove 4 pixels wide along the track, then the thumb.
  Grey(0x0000);
  Rect groove;
  if (horizontal) {
    const int cy = (track.top + track.bottom) / 2;
    groove = R(track.left, cy - 2, track.right, cy + 2);
  } else {
    const int cx = (track.left + track.right) / 2;
    groove = R(cx - 2, track.top, cx + 2, track.bottom);
  }
  PaintRect(&groove);
  if (!DrawLayerPicture(horizontal ? -9006 : -9005, thumb))
    BevelBox(thumb, (info->trackInfo.slider.pressState & 0x88) == 0x88);
}

void BuiltInDrawScrollArrows(const Rect& before, const Rect& after, uint8_t enableState, uint8_t pressState,
                             bool horizontal) {
  bool pressedBefore = false, pressedAfter = false;
  if (!(pressState & kThemeArrowsUnderMouse)) {
    pressedBefore = pressState & kThemeLeftOutsideArrowPressed;
    pressedAfter = pressState & kThemeRightOutsideArrowPressed;
  }
  struct Side {
    const Rect& r;
    bool pressed;
    int16_t picture;
    int direction;
  };
  const Side sides[2] = {
      {before, pressedBefore, static_cast<int16_t>(horizontal ? -9011 : -9007), horizontal ? 2 : 0},
      {after, pressedAfter, static_cast<int16_t>(horizontal ? -9013 : -9009), horizontal ? 3 : 1},
  };
  for (const Side& s : sides) {
    if (Empty(s.r)) continue;
    const bool pressed = s.pressed && enableState == kThemeTrackActive;
    if (DrawLayerPicture(static_cast<int16_t>(s.picture - (pressed ? 1 : 0)), s.r)) continue;
    BevelBox(s.r, pressed);
    if (enableState == kThemeTrackActive) Arrow(s.r, s.direction);
  }
}

// ---- Window frames and widgets ----

Rect BuiltInWidgetRect(int16_t kind, const Rect& content, uint32_t attributes, int16_t regionCode) {
  const Rect none = R(0, 0, 0, 0);
  SkinFrameMargins m;
  const Rect f = FrameAround(content, kind, &m);
  const int t = std::min({m.left, m.top, m.right, m.bottom});
  const bool vertical = kind == kThemeUtilitySideWindow;
  Rect bar;
  switch (kind) {
    case 0: case 2: case 4: case 5: case 6: case 8:
      bar = R(f.left + t, f.top + t, f.right - t, f.top + m.top);
      break;
    case 9: bar = R(f.left + t, f.top + t, f.left + m.left, f.bottom - t); break;
    default: return none;
  }
  if (!(attributes & kThemeWindowHasTitleText)) return none;
  const bool small = kind == kThemeUtilityWindow || kind == kThemeUtilitySideWindow;
  const int thickness = vertical ? bar.right - bar.left : bar.bottom - bar.top;
  const int gap = small ? 1 : 2;
  float h = float(thickness - (small ? 2 : 4));
  float w = vertical ? h * 14 / 16 : h * 16 / 14;
  const int far = vertical ? bar.bottom : bar.right;
  if (!small) {
    const float s = h / 14;
    if (5 * w * s > far) {
      const float k = 0.75f * 5 * w * s > far ? 0.5f : 0.75f;
      w *= k, h *= k;
    }
  }
  if (regionCode == kThemeTitleProxyIconRgn || h <= 0) return none;
  int p = -1;
  const int step = static_cast<int>(w) + gap;
  auto place = [&](int at) {
    const int start = far + at;
    if (vertical) {
      const int left = bar.left + (bar.right - bar.left - static_cast<int>(h)) / 2;
      return R(left, start, left + static_cast<int>(h), start + static_cast<int>(w));
    }
    const int top = bar.top + (bar.bottom - bar.top - static_cast<int>(h)) / 2;
    return R(start, top, start + static_cast<int>(w), top + static_cast<int>(h));
  };
  if (attributes & kThemeWindowHasCloseBox) p = -step - 1;
  if (regionCode == kThemeCloseBoxRgn) return (attributes & kThemeWindowHasCloseBox) ? place(p) : none;
  if (attributes & kThemeWindowHasFullZoom) p -= step;
  if (regionCode == kThemeZoomBoxRgn)
    return ((attributes & kThemeWindowHasFullZoom) && p + far >= 4) ? place(p) : none;
  if (attributes & kThemeWindowHasCollapseBox) p -= step;
  if (regionCode == kThemeCollapseBoxRgn)
    return ((attributes & kThemeWindowHasCollapseBox) && p + far >= 4) ? place(p) : none;
  return none;
}

void BuiltInDrawTitleBarWidget(int16_t kind, const Rect* content, uint32_t state, uint32_t attributes, int16_t widget) {
  if (!content) return;
  int16_t code, picture;
  switch (widget) {
    case kThemeWidgetCloseBox: code = kThemeCloseBoxRgn, picture = -9000; break;
    case kThemeWidgetZoomBox: case kThemeWidgetAlternateZoom: code = kThemeZoomBoxRgn, picture = -9002; break;
    case kThemeWidgetCollapseBox: code = kThemeCollapseBoxRgn, picture = -8998; break;
    default: return;  // the title icon has no built-in picture
  }
  StructureScope scope;
  Rect r = scope.Move(BuiltInWidgetRect(kind, *content, attributes, code));
  if (Empty(r)) return;
  const bool pressed = state == kThemeStatePressed;
  if (state == kThemeStateRollover) r = Inset(r, 1);
  if (!DrawLayerPicture(static_cast<int16_t>(picture - (pressed ? 1 : 0)), r)) BevelBox(r, pressed);
}

void BuiltInDrawWindowFrame(int16_t kind, const Rect* content, uint32_t state, uint32_t attributes,
                            WindowTitleDrawingProc titleProc, void* titleData) {
  if (!content) return;
  {
    StructureScope scope;
    SkinFrameMargins m;
    const Rect f = FrameAround(scope.Move(*content), kind, &m);
    NormalizeThemeDrawingState();
    DrawBuiltInElementFrame(f, kind, state, 0, m);
  }
  if (attributes & kThemeWindowHasCloseBox)
    BuiltInDrawTitleBarWidget(kind, content, state, attributes, kThemeWidgetCloseBox);
  if (attributes & kThemeWindowHasFullZoom)
    BuiltInDrawTitleBarWidget(kind, content, state, attributes, kThemeWidgetZoomBox);
  if (attributes & kThemeWindowHasCollapseBox)
    BuiltInDrawTitleBarWidget(kind, content, state, attributes, kThemeWidgetCollapseBox);
  if (!titleProc || !(attributes & kThemeWindowHasTitleText)) return;
  RegionHandle region = NewRgn();
  if (!region) return;
  GetThemeWindowRegion(kind, content, state, nullptr, attributes, kThemeTitleTextRgn, region);
  Rect title;
  CopyRegionBounds(region, &title);
  DisposeRgn(region);
  StructureScope scope;
  title = scope.Move(title);
  if (Empty(title)) return;
  UseThemeFont(kind == kThemeUtilityWindow || kind == kThemeUtilitySideWindow ? kThemeUtilityWindowTitleFont
                                                                             : kThemeWindowTitleFont,
               0);
  EnterThemeTextScope();
  if (state == kThemeStateActive) {
    Grey(0x0000);
    const Rect shadow = R(title.left + 1, title.top + 1, title.right + 1, title.bottom + 1);
    titleProc(&shadow, 24, true, titleData);
    Grey(0xFFFF);
    titleProc(&title, 24, true, titleData);
  } else {
    Colour(0x6060, 0x6060, Dark() ? 0x6060 : 0x2020);
    titleProc(&title, 24, true, titleData);
  }
  LeaveThemeTextScope();
}

// ---- Grow boxes ----

void BuiltInDrawGrowBox(Point origin, bool small, uint32_t state, bool grip) {
  Rect r;
  if (GetThemeStandaloneGrowBoxBounds(origin, 10, small, &r) != noErr) return;
  NormalizeThemeDrawingState();
  if (grip && state != kThemeStateInactive) {
    if (DrawLayerPicture(-9004, r)) return;
    // Three diagonal ridges in the corner.
    EraseRect(&r);
    for (int k = 3; k <= 11 && k < r.right - r.left; k += 4) {
      Grey(0x8000);
      MoveTo(S(r.right - k), S(r.bottom - 1));
      LineTo(S(r.right - 1), S(r.bottom - k));
      Grey(0xFFFF);
      MoveTo(S(r.right - k + 1), S(r.bottom - 1));
      LineTo(S(r.right - 1), S(r.bottom - k + 1));
    }
    return;
  }
  EraseRect(&r);
  Grey(0x0000);
  MoveTo(S(r.right - 16), r.top);
  LineTo(S(r.right - 16), S(r.bottom - 16));
  MoveTo(r.left, S(r.bottom - 16));
  LineTo(S(r.right - 16), S(r.bottom - 16));
}
