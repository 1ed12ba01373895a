// Skin-drawn window frames. Sections: geometry (frame, widgets, regions);
// hit tests; drawing (frame, title, widgets); grow boxes.
#include "foundation/saturate.h"
#include "themes/skins/skin_windows.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "foundation/memory/collection.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_port.h"
#include "graphics/regions/region.h"
#include "pictures/gworld_image.h"
#include "pictures/icons.h"
#include "themes/effects/text_effects.h"
#include "themes/native/native_look.h"
#include "themes/skins/skin_glyphs.h"
#include "themes/skins/skin_pieces.h"
#include "themes/theme_manager.h"
#include "themes/themes_host.h"

namespace {

// Last resort for the title icon: DrawTitleIconImage reads it after the theme's glyph and the
// host's image have both failed, and draws nothing while it is 0.
int16_t gTitleIconId = 0;

// Arguments come as left, top, right, bottom, while Rect stores top first. Callers compute in 64
// bits and let this clamp, so coordinates near the edge of the 16-bit range stick there instead of
// wrapping to the other side.
Rect R(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  return Rect{SaturateToSymmetricInt16(top), SaturateToSymmetricInt16(left), SaturateToSymmetricInt16(bottom),
              SaturateToSymmetricInt16(right)};
}
bool Empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }
// Half open: the left and top edges belong to the rectangle, the right and bottom ones do not. An
// empty rectangle therefore holds no point, and the hit tests count on that for absent widgets.
bool PointIn(Point p, const Rect& r) { return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom; }
const Rect kNoRect{0, 0, 0, 0};

// Utility windows get the small widget layout, the 12-pixel grow box and the utility title font.
bool IsUtility(int16_t type) { return type == kThemeUtilityWindow || type == kThemeUtilitySideWindow; }

// The frame F around the content and the margins it was made with.
struct Frame {
  Rect f;
  SkinFrameMargins m;
  int t;  // the smallest margin
};
// Outsets the content by the margins of the window kind; regions, drag band and edge strips all
// start from this one result, so they agree with each other.
Frame FrameOf(int16_t type, const Rect& content) {
  Frame frame{};
  GetSkinFrameMargins(type, &frame.m);
  const SkinFrameMargins& m = frame.m;
  frame.f = R(int64_t{content.left} - m.left, int64_t{content.top} - m.top, int64_t{content.right} + m.right,
              int64_t{content.bottom} + m.bottom);
  frame.t = std::min({m.left, m.top, m.right, m.bottom});
  return frame;
}

// The theme's TITLETOPOFFSET setting: "N..." keeps the title band at the
// frame's top.
bool TitleBandAtFrameTop() {
  // The buffer's capacity goes in through size and the stored length comes back in it. A failed
  // lookup or an empty item counts as not set, and just the first character decides.
  char value[2] = {0, 0};
  int32_t size = sizeof value;
  if (GetCollectionItem(GetCurrentThemeCollection(), MakeTag("tstg"), 0, &size, value) != 0 || size < 1) return false;
  return value[0] == 'N';
}

// The title band, inset from the frame by the smallest margin. Content 100, 100 to 300, 250 with
// margins of 6 and 22 on top gives the frame 94, 78 to 306, 256 and the band 100, 84 to 300, 100,
// so it ends at the content's top. With the band kept at the frame's top it starts at 78. Type 9
// has its band down the left side; other kinds have none.
Rect DragRect(int16_t type, const Rect& content) {
  const Frame fr = FrameOf(type, content);
  const Rect& f = fr.f;
  const int t = fr.t;
  switch (type) {
    case 0: case 2: case 4: case 5: case 6: case 8:
      return R(f.left + t, TitleBandAtFrameTop() ? f.top : f.top + t, f.right - t, int64_t{f.top} + fr.m.top);
    case 9: return R(f.left + t, f.top + t, int64_t{f.left} + fr.m.left, f.bottom - t);
    default: return kNoRect;
  }
}

// Without title text the bar is empty, and WidgetRect then gives an empty rectangle for every
// widget, so such a window neither draws nor hits them.
Rect TitleBarRect(int16_t type, const Rect& content, uint32_t attributes) {
  return (attributes & kThemeWindowHasTitleText) ? DragRect(type, content) : kNoRect;
}

// 'tico' group of a widget.
int32_t WidgetGroup(int16_t widget, uint32_t attributes) {
  // The callers shift the group left by 8 and put the state in the low byte. Group 0x1E serves two
  // widgets: the collapse box of a collapsed window and the alternative zoom.
  switch (widget) {
    case kThemeWidgetCloseBox: return 0x1C;
    case kThemeWidgetZoomBox: return 0x1D;
    case kThemeWidgetCollapseBox: return (attributes & kThemeWindowIsCollapsed) ? 0x1E : 0x1F;
    case kThemeWidgetTitleIcon: return 0x20;
    default: return 0x1E;  // the alternative zoom
  }
}

// Both zoom widgets hang on the full zoom attribute. The title icon falls to the default because
// GetSkinTitleWidgetRect settles it earlier, by the close box.
bool HasWidget(int16_t widget, uint32_t attributes) {
  switch (widget) {
    case kThemeWidgetCloseBox: return attributes & kThemeWindowHasCloseBox;
    case kThemeWidgetZoomBox: case kThemeWidgetAlternateZoom: return attributes & kThemeWindowHasFullZoom;
    case kThemeWidgetCollapseBox: return attributes & kThemeWindowHasCollapseBox;
    default: return true;
  }
}

int16_t WidgetOfRegion(int16_t code) {
  switch (code) {
    case kThemeCloseBoxRgn: return kThemeWidgetCloseBox;
    case kThemeZoomBoxRgn: return kThemeWidgetZoomBox;
    case kThemeCollapseBoxRgn: return kThemeWidgetCollapseBox;
    default: return kThemeWidgetTitleIcon;
  }
}

// Rebuilds the bar on each call, so drawing and hit tests share one layout and nothing cached can
// go stale when the content rectangle changes.
Rect WidgetRect(int16_t type, const Rect& content, uint32_t state, uint32_t attributes, int16_t widget) {
  const Rect bar = TitleBarRect(type, content, attributes);
  Rect r = kNoRect;
  GetSkinTitleWidgetRect(type != kThemeUtilitySideWindow, IsUtility(type), attributes, &bar, widget, state, &r, nullptr,
                         nullptr);
  return r;
}

// The rectangle of a region code; false for codes without meaning.
bool RegionRect(int16_t type, const Rect& content, uint32_t state, uint32_t attributes, int16_t code, Rect* out) {
  switch (code) {
    case kThemeTitleBarRgn: *out = TitleBarRect(type, content, attributes); return true;
    case kThemeDragRgn: *out = DragRect(type, content); return true;
    case kThemeTitleTextRgn: {
      const Rect bar = TitleBarRect(type, content, attributes);
      // The collapse widget is packed last, so its start is where the text must stop. Even when
      // absent it comes back as an empty rectangle at that place, which keeps this limit valid.
      const Rect collapse = WidgetRect(type, content, state, attributes, kThemeWidgetCollapseBox);
      if (type == kThemeUtilitySideWindow) {
        *out = R(bar.left, bar.top, bar.right, collapse.top);
      } else {
        // A 16-pixel icon starts 2 in, so the text starts 20 from the bar's left; without an icon
        // its empty rectangle at 2 makes that 4.
        const Rect icon = WidgetRect(type, content, state, attributes, kThemeWidgetTitleIcon);
        *out = R(int64_t{icon.right} + 2, bar.top, collapse.left, bar.bottom);
      }
      return true;
    }
    case kThemeCloseBoxRgn: case kThemeZoomBoxRgn: case kThemeCollapseBoxRgn: {
      const int16_t widget = WidgetOfRegion(code);
      const Rect bar = TitleBarRect(type, content, attributes);
      // Receivers for the size, which is not used: the call just asks whether the glyph exists. If
      // it does not, the widget shrinks to a point at the bar's far corner and can be neither
      // drawn nor hit.
      int16_t w, h;
      // An inactive window shows only the widgets the theme has inactive glyphs for.
      if (state == kThemeStateInactive && !GetSkinGlyphSize(WidgetGroup(widget, 0) << 8, &w, &h))
        *out = R(bar.right, bar.top, bar.right, bar.top);
      else
        *out = WidgetRect(type, content, state, attributes, widget);
      return true;
    }
    case kThemeTitleProxyIconRgn:
      *out = WidgetRect(type, content, state, attributes, kThemeWidgetTitleIcon);
      return true;
    case kThemeGrowRgn: {
      *out = kNoRect;
      // A window that cannot grow, or is collapsed, still returns true with an empty rectangle, so
      // the caller clears its region instead of keeping an old one.
      if ((attributes & kThemeWindowHasGrow) && !(attributes & kThemeWindowIsCollapsed)) {
        const int s = IsUtility(type) ? 12 : 15;
        // Sets the box into the content's lower right corner: content ending at 300, 250 with s =
        // 15 gives h 285 and v 235. R serves here to clamp one coordinate at a time, and Point
        // takes v first.
        const Point origin{R(0, int64_t{content.bottom} - s, 0, 0).top, R(int64_t{content.right} - s, 0, 0, 0).left};
        GetThemeStandaloneGrowBoxBounds(origin, 10, type == kThemeUtilitySideWindow, out);
      }
      return true;
    }
    case kThemeStructureRgn: case kThemeUpdateRgn: *out = FrameOf(type, content).f; return true;
    case kThemeContentRgn: *out = content; return true;
    // Leaves *out unset, so callers must check the result before using the rectangle.
    default: return false;
  }
}

}  // namespace

// ---- Geometry ----

void SetSkinWindowIconId(int16_t iconId) { gTitleIconId = iconId; }
int16_t GetSkinWindowIconId() { return gTitleIconId; }

// Works in bar coordinates, with length along the bar and size across it, and lets place turn them
// into x and y at the end. The size is settled first, since the packing steps depend on the final
// scale.
void GetSkinTitleWidgetRect(bool horizontal, bool small, uint32_t attributes, const Rect* titleBar, int16_t widget,
                            uint32_t state, Rect* out, int16_t* nearExtent, int16_t* farExtent) {
  // Set before the null checks, so a caller may ask for the extents alone.
  if (nearExtent) *nearExtent = 0;
  if (farExtent) *farExtent = 0;
  if (!out) return;
  *out = kNoRect;
  if (!titleBar) return;
  const Rect& bar = *titleBar;
  const int nearEdge = horizontal ? bar.left : bar.top;
  const int farEdge = horizontal ? bar.right : bar.bottom;
  const int thickness = horizontal ? bar.bottom - bar.top : bar.right - bar.left;
  const int gap = small ? 1 : 2;
  // A widget of `length` along the bar at `at`, `size` across, centred.
  auto place = [&](int64_t at, int64_t length, int64_t size) {
    if (horizontal) {
      // Centres across the bar: a size of 13 in a bar from 84 to 100 leaves 3 spare pixels, so it
      // runs from 85 to 98, with the odd pixel below.
      const int64_t top = bar.top + (int64_t{bar.bottom} - bar.top - size) / 2;
      return R(at, top, at + length, top + size);
    }
    const int64_t left = bar.left + (int64_t{bar.right} - bar.left - size) / 2;
    return R(left, at, left + size, at + length);
  };
  // 1. The base size: the glyph's, scaled to the bar, else from the bar.
  double s, w, h;
  // Zero doubles as the sign for a missing glyph; the title icon step tests gw for it.
  int16_t gw = 0, gh = 0;
  if (GetSkinGlyphSize(WidgetGroup(widget, attributes) << 8 | static_cast<int32_t>(state & 0xFF), &gw, &gh)) {
    s = small ? 0.5 : 1.0;
    // The glyph's extent across the bar, despite the name: its height in a horizontal bar, its
    // width in a vertical one.
    const int along = horizontal ? gh : gw;
    // A glyph as thick as the bar or thicker is scaled to one pixel less than the bar. Thickness
    // 16 and a glyph 20 high give 15 / 20 = 0.75, so a width of 20 becomes 15.
    if (thickness <= along) s = std::min(s, double(thickness - 1) / along);
    w = std::trunc(gw * s);
    h = std::trunc(gh * s);
  } else {
    // Without a glyph the size follows from the thickness: a horizontal bar of 18 gives h = 14, w
    // = 16 and s = 1.
    h = thickness - (small ? 2 : 4);
    w = horizontal ? h * 16 / 14 : h * 14 / 16;
    s = h / 14;
  }
  // An empty bar can leave a negative scale above, so it must stop here before any of those sizes
  // is used.
  if (thickness <= 0) {
    *out = place(nearEdge, 0, 0);
    return;
  }
  // 2. The title icon, near the start, only beside a close box.
  if (widget == kThemeWidgetTitleIcon) {
    if (nearExtent) *nearExtent = 2;
    if (farExtent) *farExtent = 2;
    if (small || !(attributes & kThemeWindowHasCloseBox)) {
      *out = place(int64_t{nearEdge} + 2, 0, 0);
      return;
    }
    if (!gw) w = h = 16;
    *out = place(int64_t{nearEdge} + 2, static_cast<int64_t>(w), static_cast<int64_t>(h));
    return;
  }
  // 3. Five widgets that do not fit shrink to three quarters, or half. The
  // bar's length decides, not the far edge's coordinate, so the widgets sit
  // alike in port and screen coordinates (drawing and hit tests).
  const int64_t length = int64_t{farEdge} - nearEdge;
  // At scale 1 and a width of 20, five widgets need 100. A length of 90 gives three quarters,
  // since 75 fits; a length of 60 gives half.
  if (!small && 5 * w * s > length) {
    const double k = 0.75 * 5 * w * s > length ? 0.5 : 0.75;
    // The scale shrinks along with the size because step multiplies the neighbours' glyph widths
    // by it; otherwise widgets would be small but still spaced for the full size.
    s *= k, w *= k, h *= k;
  }
  // 4. Packed against the far end: close, zoom, collapse.
  auto step = [&](int32_t glyph) {
    // The distance one widget takes up, gap included: a glyph 20 wide at 0.75 with a gap of 2
    // steps 17. A neighbour without a glyph is assumed as wide as the current widget.
    int16_t cw = 0, ch = 0;
    if (GetSkinGlyphSize(glyph, &cw, &ch)) return static_cast<int64_t>(std::trunc(cw * s + gap));
    return static_cast<int64_t>(w) + gap;
  };
  // An offset back from the far edge. With widgets 13 wide, a gap of 2 and a bar ending at 300,
  // close starts at -16, zoom at -31 and collapse at -46, that is at 284, 269 and 254. A missing
  // neighbour takes no step, so the rest move up.
  int64_t p = -1;
  bool room = true;
  if (attributes & kThemeWindowHasCloseBox) p = -step(0x1C00) - 1;
  if (widget != kThemeWidgetCloseBox) {
    if (attributes & kThemeWindowHasFullZoom) p -= step(0x1D00);
    // The sum is the distance of the start from the near edge; under 4 there is no room. The close
    // box skips this test.
    if (p + length < 4) room = false;
    if (widget == kThemeWidgetCollapseBox) {
      if (attributes & kThemeWindowHasCollapseBox) p -= step(0x1F00);
      if (p + length < 4) room = false;
    }
  }
  // 5. Absent or without room: empty where it would start.
  const int64_t at = p >= 0 ? nearEdge + p : farEdge + p;
  // The place is kept even for an empty result, since the title text ends at the collapse widget's
  // start.
  if (!HasWidget(widget, attributes) || !room) {
    *out = place(at, 0, 0);
    return;
  }
  *out = place(at, static_cast<int64_t>(w), static_cast<int64_t>(h));
}

void GetSkinWindowRegion(int16_t windowType, const Rect* contentRect, uint32_t state, const ThemeWindowMetrics*,
                         uint32_t attributes, int16_t regionCode, RegionHandle region) {
  if (!contentRect || !region) return;
  Rect r;
  if (RegionRect(windowType, *contentRect, state, attributes, regionCode, &r)) RectRgn(region, &r);
}

// Takes its margins from GetSkinFrameInsets, which knows the title extra, and not from FrameOf.
// The Rect it fills holds four distances, not coordinates.
void GetSkinWindowStructureRgn(int16_t windowType, bool addTitleExtra, const Rect* contentRect, RegionHandle region) {
  if (!contentRect || !region) return;
  Rect in;
  GetSkinFrameInsets(windowType, addTitleExtra, &in);
  const Rect& c = *contentRect;
  const Rect s = R(int64_t{c.left} - in.left, int64_t{c.top} - in.top, int64_t{c.right} + in.right,
                   int64_t{c.bottom} + in.bottom);
  RectRgn(region, &s);
}

// ---- Hit tests ----

int16_t HitTestSkinFrameEdges(Point point, uint32_t attributes, const Rect* contentRect, int16_t windowType) {
  if (!contentRect || !(attributes & kThemeWindowHasGrow) || (attributes & kThemeWindowIsCollapsed)) return 0;
  const Frame fr = FrameOf(windowType, *contentRect);
  const Rect& f = fr.f;
  // Thin frames still get strips of 3 pixels, so the edges stay possible to grab.
  const int e = std::max(fr.t, 3);
  if (!PointIn(point, f)) return 0;
  int16_t bits = 0;
  // The bits add up in the corners: upper left gives 3, lower right 12. With a frame from 94 to
  // 306 and e = 6, left is h below 100 and right is h from 300.
  if (point.h < f.left + e) bits |= 1;
  if (point.v < f.top + e) bits |= 2;
  if (point.h >= f.right - e) bits |= 4;
  if (point.v >= f.bottom - e) bits |= 8;
  return bits;
}

// The regions overlap, so the order of the tests decides: widgets first, then the grow area, then
// the bands from the narrowest to the whole structure. The first hit stays, as each later test
// needs found to be negative.
bool HitTestSkinWindow(int16_t windowType, const Rect* contentRect, uint32_t state, const ThemeWindowMetrics* metrics,
                       uint32_t attributes, Point point, int16_t* regionCode) {
  if (!contentRect) return false;
  RegionHandle region = NewRgn();
  if (!region) return false;
  // The widgets through the appearance call: the native look places its own.
  auto hits = [&](int16_t code) {
    // One region serves all queries. It is emptied before each, because a code without meaning
    // leaves it untouched and the previous rectangle would answer instead.
    SetRectRgn(region, 0, 0, 0, 0);
    GetThemeWindowRegion(windowType, contentRect, state, metrics, attributes, code, region);
    Rect r;
    CopyRegionBounds(region, &r);
    return PointIn(point, r);
  };
  int16_t found = -1;
  if ((attributes & kThemeWindowHasCloseBox) && hits(kThemeCloseBoxRgn)) found = kThemeCloseBoxRgn;
  if (found < 0 && (attributes & kThemeWindowHasFullZoom) && hits(kThemeZoomBoxRgn)) found = kThemeZoomBoxRgn;
  if (found < 0 && (attributes & kThemeWindowHasCollapseBox) && hits(kThemeCollapseBoxRgn))
    found = kThemeCollapseBoxRgn;
  // Needs no attribute check: a window without the icon has an empty rectangle here.
  if (found < 0 && hits(kThemeTitleProxyIconRgn)) found = kThemeTitleProxyIconRgn;
  // An edge strip counts as the grow region. As this comes before the title tests, the top strip
  // of a window that can grow resizes it instead of dragging it.
  if (found < 0 && !(attributes & kThemeWindowIsCollapsed) &&
      (hits(kThemeGrowRgn) || HitTestSkinFrameEdges(point, attributes, contentRect, windowType) != 0))
    found = kThemeGrowRgn;
  for (int16_t code : {kThemeTitleTextRgn, kThemeTitleBarRgn, kThemeDragRgn, kThemeContentRgn, kThemeStructureRgn})
    if (found < 0 && hits(code)) found = code;
  // Disposed before either return, so a miss does not leak it.
  DisposeRgn(region);
  if (found < 0) return false;
  if (regionCode) *regionCode = found;
  return true;
}

// ---- Grow boxes ----

int16_t GetSkinGrowBoxBounds(Point origin, int16_t, bool small, Rect* out) {
  if (!out) return 0;
  int16_t w = 15, h = 15;
  if (small)
    w = h = 12;
  else
    GetSkinGlyphSize(0x1A01, &w, &h);
  *out = R(origin.h, origin.v, int64_t{origin.h} + w, int64_t{origin.v} + h);
  return 0;
}

// ---- Drawing ----

namespace {

// Moves content rectangles to structure coordinates and enters structure
// mode for the scope.
class StructureScope {
 public:
  // Remembers the current port, so the destructor restores the mode of that same port even if
  // another has become current meanwhile. Without a port the scope does nothing.
  StructureScope() : port_(GetQDThePort()), previous_(port_ ? SetPortStructureMode(port_, 1) : 0) {}
  ~StructureScope() {
    if (port_) SetPortStructureMode(port_, previous_);
  }
  StructureScope(const StructureScope&) = delete;
  StructureScope& operator=(const StructureScope&) = delete;
  // Both edges of an axis move by the same inset, so the size stays. Index 0 is the top inset,
  // index 1 the left one.
  Rect Move(const Rect& content) const {
    if (!port_) return content;
    const int16_t* in = port_->StructureInsets;
    return R(int64_t{content.left} + in[1], int64_t{content.top} + in[0], int64_t{content.right} + in[1],
             int64_t{content.bottom} + in[0]);
  }
  GraphicsPort* port() const { return port_; }

 private:
  // Must stay declared before previous_: members are initialised in this order, and the
  // initialiser of previous_ uses the port.
  GraphicsPort* port_;
  uint8_t previous_;
};

// Multiplying by 257 repeats the byte in both halves, so 0x80 becomes 0x8080 and 0xFF the full
// 0xFFFF.
void Colour(uint32_t rgb) {
  const RGBColor c{static_cast<uint16_t>((rgb >> 16 & 0xFF) * 257), static_cast<uint16_t>((rgb >> 8 & 0xFF) * 257),
                   static_cast<uint16_t>((rgb & 0xFF) * 257)};
  RGBForeColor(&c);
}

// A glyph scaled into the rectangle between its two shade masks; false when
// the theme has no such glyph.
bool DrawShadedGlyph(int32_t glyph, int32_t maskBelow, int32_t maskAbove, const Rect& r, bool structure) {
  // The glyph is looked up before anything is drawn, so on false the callers can go on to their
  // pictures or plain drawing with the area unmarked. A missing mask is just skipped.
  auto piece = std::make_unique<SkinPiece>();
  if (!GetSkinPiece(MakeTag("tico"), glyph, piece.get())) return false;
  auto mask = std::make_unique<SkinShadeMask>();
  if (GetSkinShadeMask(maskBelow, mask.get())) DrawSkinShade(mask.get(), &r, 0);
  DrawSkinPiece(piece.get(), &r, structure);
  if (GetSkinShadeMask(maskAbove, mask.get())) DrawSkinShade(mask.get(), &r, 255);
  return true;
}

// Expects titleProc to be non-null; DrawSkinWindowFrame checks it. The theme's text effect comes
// first, then plain colours by state.
void DrawTitle(int16_t type, const Rect& content, uint32_t state, uint32_t attributes, WindowTitleDrawingProc titleProc,
               void* titleData) {
  Rect title;
  if (!RegionRect(type, content, state, attributes, kThemeTitleTextRgn, &title)) return;
  StructureScope scope;
  title = scope.Move(title);
  // Happens when the widgets leave no space for text, and must come before the text scope is
  // entered, which has to be left again.
  if (Empty(title)) return;
  UseThemeFont(IsUtility(type) ? kThemeUtilityWindowTitleFont : kThemeWindowTitleFont, 0);
  EnterThemeTextScope();
  ThemeTextEffect effect{};
  if (GetThemeTextEffect(kTextEffectWindowTitle, static_cast<int32_t>(state), &effect)) {
    OxelDrawEffectText(&effect, kEffectVectorWindowTitle, titleProc, &title, titleData);
  } else if (state == kThemeStateActive) {
    Colour(0x000000);
    // The shadow lies one pixel right and down and is drawn first, so the white text covers it.
    const Rect shadow = R(int64_t{title.left} + 1, int64_t{title.top} + 1, int64_t{title.right} + 1,
                          int64_t{title.bottom} + 1);
    titleProc(&shadow, 24, true, titleData);
    Colour(0xFFFFFF);
    titleProc(&title, 24, true, titleData);
  } else {
    Colour(IsThemeDark() ? 0x606060 : 0x606020);
    titleProc(&title, 24, true, titleData);
  }
  LeaveThemeTextScope();
}

// The title icon without a glyph: the system's title icon image, else the
// window's colour icon.
void DrawTitleIconImage(const Rect& w, GraphicsPort* port) {
  const uint16_t scale = port && port->PortBits.pixelScale ? port->PortBits.pixelScale : 1;
  // The host is asked for an image of the widget's size at the origin; the place in the window
  // matters just for the copy.
  const Rect size = R(0, 0, w.right - w.left, w.bottom - w.top);
  if (auto image = ThemeHost().GetSystemIconImage) {
    if (GWorldPtr icon = image(&size, scale, 8)) {
      CopyGWorldScaled(icon, &icon->PortRect, &w, true);
      DisposeGWorld(icon);
      return;
    }
  }
  if (gTitleIconId == 0) return;
  if (ColorIconHandle icon = GetColorIcon(gTitleIconId)) {
    PlotCIcon(&w, icon);
    DisposeColorIcon(icon);
  }
}

}  // namespace

void DrawSkinTitleBarWidget(int16_t windowType, const Rect* contentRect, uint32_t state, const ThemeWindowMetrics*,
                            uint32_t attributes, int16_t widget) {
  if (!contentRect) return;
  const int16_t code = widget == kThemeWidgetCloseBox      ? kThemeCloseBoxRgn
                       : widget == kThemeWidgetCollapseBox ? kThemeCollapseBoxRgn
                       : widget == kThemeWidgetTitleIcon   ? kThemeTitleProxyIconRgn
                                                           : kThemeZoomBoxRgn;
  Rect w;
  if (!RegionRect(windowType, *contentRect, state, attributes, code, &w)) return;
  ScopedThemeDrawingState saved;
  StructureScope scope;
  // The region is computed in content coordinates and must be moved before drawing, as the port is
  // in structure mode by now.
  w = scope.Move(w);
  if (Empty(w)) return;
  NormalizeThemeDrawingState();
  const int32_t group = WidgetGroup(widget, attributes);
  if (DrawShadedGlyph(group << 8 | static_cast<int32_t>(state & 0xFF), group << 8, group << 8 | 1, w, true)) return;
  if (widget == kThemeWidgetTitleIcon) {
    DrawTitleIconImage(w, scope.port());
    return;
  }
  // The pressed picture has the id one lower: -9001 for close, -8999 for collapse, -9003 for zoom.
  const int16_t picture = widget == kThemeWidgetCloseBox ? -9000 : widget == kThemeWidgetCollapseBox ? -8998 : -9002;
  const bool pressed = state == kThemeStatePressed;
  // Under the mouse the picture is inset by one pixel on each side, so 16 wide becomes 14.
  if (state == kThemeStateRollover) w = R(int64_t{w.left} + 1, int64_t{w.top} + 1, int64_t{w.right} - 1, int64_t{w.bottom} - 1);
  if (!DrawLayerGlyphPicture(static_cast<int16_t>(picture - (pressed ? 1 : 0)), w)) DrawGlyphStandIn(w, pressed);
}

// The frame goes first because the widgets and the title lie on top of it. Each widget call finds
// its own rectangle and returns when that is empty.
void DrawSkinWindowFrame(int16_t windowType, const Rect* contentRect, uint32_t state, const ThemeWindowMetrics* metrics,
                         uint32_t attributes, WindowTitleDrawingProc titleProc, void* titleData) {
  if (!contentRect) return;
  ScopedThemeDrawingState saved;
  DrawSkinElement(true, false, contentRect, false, windowType, state, 0);
  if (attributes & kThemeWindowHasCloseBox)
    DrawSkinTitleBarWidget(windowType, contentRect, state, metrics, attributes, kThemeWidgetCloseBox);
  if (attributes & kThemeWindowHasFullZoom)
    DrawSkinTitleBarWidget(windowType, contentRect, state, metrics, attributes,
                           (attributes & kThemeWindowAlternateZoom) ? kThemeWidgetAlternateZoom : kThemeWidgetZoomBox);
  if (attributes & kThemeWindowHasCollapseBox)
    DrawSkinTitleBarWidget(windowType, contentRect, state, metrics, attributes, kThemeWidgetCollapseBox);
  if (!(attributes & kThemeWindowHasTitleText)) return;
  DrawSkinTitleBarWidget(windowType, contentRect, state, metrics, attributes, kThemeWidgetTitleIcon);
  if (titleProc) DrawTitle(windowType, *contentRect, state, attributes, titleProc, titleData);
}

// ---- Grow boxes ----

void DrawSkinGrowBox(Point origin, int16_t direction, bool small, uint32_t state) {
  // An inactive window shows the no-grow drawing in the same bounds.
  if (state == kThemeStateInactive) {
    DrawSkinNoGrowBox(origin, direction, small);
    return;
  }
  Rect r;
  if (GetSkinGrowBoxBounds(origin, direction, small, &r) != 0) return;
  ScopedThemeDrawingState saved;
  NormalizeThemeDrawingState();
  if (DrawShadedGlyph(0x1A00 + static_cast<int32_t>(state & 0xFF), 0x1A00, 0x1A01, r, false)) return;
  if (DrawLayerGlyphPicture(-9004, r)) return;
  // Three diagonal ridges in the corner, where the layer has no picture.
  EraseRect(&r);
  // Each ridge is a grey line with a white one just inside it, nearer the corner. In a box from 0
  // to 15, k = 3 draws grey from 12, 14 to 14, 12 and white from 13, 14 to 14, 13. Sizes 12 and 15
  // both take all three ridges; the width test drops those that would start outside a narrower
  // box.
  for (int k = 3; k <= 11 && k < r.right - r.left; k += 4) {
    Colour(0x808080);
    MoveTo(R(int64_t{r.right} - k, 0, 0, 0).left, static_cast<int16_t>(r.bottom - 1));
    LineTo(static_cast<int16_t>(r.right - 1), R(0, int64_t{r.bottom} - k, 0, 0).top);
    Colour(0xFFFFFF);
    MoveTo(R(int64_t{r.right} - k + 1, 0, 0, 0).left, static_cast<int16_t>(r.bottom - 1));
    LineTo(static_cast<int16_t>(r.right - 1), R(0, int64_t{r.bottom} - k + 1, 0, 0).top);
  }
}

void DrawSkinNoGrowBox(Point origin, int16_t direction, bool small) {
  Rect r;
  if (GetSkinGrowBoxBounds(origin, direction, small, &r) != 0) return;
  ScopedThemeDrawingState saved;
  NormalizeThemeDrawingState();
  if (DrawShadedGlyph(0x1B01, 0x1B00, 0x1B01, r, false)) return;
  EraseRect(&r);
  Colour(0x000000);
  const int16_t x = R(int64_t{r.right} - 16, 0, 0, 0).left, y = R(0, int64_t{r.bottom} - 16, 0, 0).top;
  MoveTo(x, r.top);
  LineTo(x, y);
  MoveTo(r.left, y);
  LineTo(x, y);
}
