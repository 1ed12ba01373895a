// Skin-drawn tracks. Sections: geometry and hit tests; thumb position and
// live value; drawing; scroll bar arrows.
#include "foundation/saturate.h"
#include "themes/skins/skin_tracks.h"

#include <algorithm>
#include <memory>

#include "foundation/host/error_report.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/regions/region.h"
#include "pictures/picture_player.h"
#include "themes/skins/skin_glyphs.h"
#include "themes/skins/skin_pieces.h"
#include "themes/theme_manager.h"
#include "themes/track_geometry.h"

namespace {

bool IsScrollBar(int16_t kind) { return kind == kThemeScrollBar || kind == kThemeSmallScrollBar; }
bool IsSlider(int16_t kind) { return kind == kThemeSlider || kind == kThemeSmallSlider; }
bool Horizontal(const ThemeTrackDrawInfo& info) { return info.attributes & kThemeTrackHorizontal; }

// Takes its edges as left, top, right, bottom, while a Rect stores top, left, bottom, right, so
// keep the order in mind when changing either side. An edge computed past the 16-bit range is
// pinned near the end of that range instead of wrapping round. Callers that need a single edge
// pass zeros for the rest and pick out the one field.
Rect R(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  return Rect{SaturateToSymmetricInt16(top), SaturateToSymmetricInt16(left), SaturateToSymmetricInt16(bottom),
              SaturateToSymmetricInt16(right)};
}
// A rectangle with its edges crossed counts as empty too, not just one of zero width or height.
bool Empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }
// The right and bottom edges are outside: a rectangle from 0 to 16 holds 15 but not 16, so two
// rectangles that share an edge never both claim a point.
bool PointIn(Point p, const Rect& r) { return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom; }

// A glyph's width or height, or the stand-in size without the glyph.
int16_t GlyphWidth(int32_t id, int16_t fallback) {
  // The fallback is the starting value, so it is the answer whenever GetSkinGlyphSize writes
  // nothing to w.
  int16_t w = fallback, h = 0;
  GetSkinGlyphSize(id, &w, &h);
  return w;
}
int16_t GlyphHeight(int32_t id, int16_t fallback) {
  int16_t w = 0, h = fallback;
  GetSkinGlyphSize(id, &w, &h);
  return h;
}

}  // namespace

// ---- Geometry and hit tests ----

bool HitTestSkinTrack(const ThemeTrackDrawInfo* info, Point point, int16_t* part) {
  // The part is cleared before any early return, so a caller reads kThemeNoPart rather than a
  // stale value after a failed call.
  if (part) *part = kThemeNoPart;
  Rect track, thumb, before, after;
  if (!info || !GetTrackRects(info, &track, &thumb, &before, &after, nullptr, nullptr)) return false;
  if (!PointIn(point, track)) return false;
  // The rectangles are named by their place on the screen, the page parts by their effect on the
  // value. On a right-to-left track the two page parts therefore change places, while the thumb
  // stays the same.
  const bool reversed = info->attributes & kThemeTrackRightToLeft;
  int16_t hit = kThemeNoPart;
  // The thumb is tested first and so wins over a page area it overlaps. A point on the track but
  // in none of the three rectangles gives no part and false.
  if (PointIn(point, thumb))
    hit = kThemeThumbPart;
  else if (PointIn(point, before))
    hit = reversed ? kThemePageAfterPart : kThemePageBeforePart;
  else if (PointIn(point, after))
    hit = reversed ? kThemePageBeforePart : kThemePageAfterPart;
  if (part) *part = hit;
  return hit != kThemeNoPart;
}

void GetSkinTrackBounds(const ThemeTrackDrawInfo* info, Rect* out) {
  if (!info || !out) return;
  const Rect& b = info->bounds;
  const bool horizontal = Horizontal(*info);
  *out = b;
  // Only the thickness changes here; the length along the track stays that of the bounds. Kinds
  // that are neither scroll bar nor slider keep their bounds whole.
  if (IsScrollBar(info->kind)) {
    if (horizontal) {
      // The bar hugs the bottom edge of its bounds: with a bottom of 200 and a glyph 16 high, the
      // top becomes 184.
      out->top = R(0, b.bottom - GlyphHeight(0x0501, 16), 0, 0).top;
      // The small kind gives up 4 pixels on the far side after the top is set, so the example
      // above ends as 184 to 196, 12 pixels thick.
      if (info->kind == kThemeSmallScrollBar) out->bottom = static_cast<int16_t>(out->bottom - 4);
    } else {
      out->left = R(b.right - GlyphWidth(0x0901, 16), 0, 0, 0).left;
      if (info->kind == kThemeSmallScrollBar) out->right = static_cast<int16_t>(out->right - 4);
    }
  } else if (IsSlider(info->kind)) {
    if (horizontal) {
      // A slider is centred across its bounds, unlike a scroll bar. For a top of 10, a bottom of
      // 50 and a glyph 16 high, the band runs from 22 to 38, and the small kind then cuts the
      // bottom to 34.
      const int h = GlyphHeight(0x1201, 16), top = (b.top + b.bottom) / 2 - h / 2;
      *out = R(b.left, top, b.right, top + h);
      if (info->kind == kThemeSmallSlider) out->bottom = static_cast<int16_t>(out->bottom - 4);
    } else {
      const int w = GlyphWidth(0x1601, 16), left = (b.left + b.right) / 2 - w / 2;
      *out = R(left, b.top, left + w, b.bottom);
      if (info->kind == kThemeSmallSlider) out->right = static_cast<int16_t>(out->right - 4);
    }
  }
}

void GetSkinTrackThumbRgn(const ThemeTrackDrawInfo* info, RegionHandle region) {
  if (!info || !region) return;
  Rect thumb;
  GetTrackRects(info, nullptr, &thumb, nullptr, nullptr, nullptr, nullptr);
  RectRgn(region, &thumb);
}

void GetSkinTrackDragRect(const ThemeTrackDrawInfo* info, Rect* out) {
  if (!info || !out) return;
  Rect track, before, after;
  GetTrackRects(info, &track, nullptr, &before, &after, nullptr, nullptr);
  // Only the two edges along the track are pulled in, to the outer ends of the page areas. The
  // edges across it stay those of the track.
  if (Horizontal(*info)) {
    track.left = std::max(track.left, before.left);
    track.right = std::min(track.right, after.right);
  } else {
    track.top = std::max(track.top, before.top);
    track.bottom = std::min(track.bottom, after.bottom);
  }
  *out = track;
}

// ---- Thumb position and live value ----

// Each of the d values owns L / d pixels and sits at the rounded start of
// its share; clamped to 0 .. L - 1.
void GetSkinTrackThumbPosition(const ThemeTrackDrawInfo* info, Point offset, int32_t* position) {
  if (!info || !position) return;
  const int64_t free = GetTrackFreeLength(info);
  // Counts both ends of the range, so 0 to 9 gives 10 values. The sum is done in 64 bits because a
  // full 32-bit range would overflow an int32_t.
  const int64_t d = int64_t{info->max} - info->min + 1;
  // The bounds are put in order first because std::clamp needs its low limit no greater than its
  // high one, and the range may arrive with max below min.
  const int64_t value = std::clamp(info->value, std::min(info->min, info->max), std::max(info->min, info->max));
  // Steps from the end where the thumb starts: on a right-to-left track the maximum lies at offset
  // 0.
  const int64_t share = (info->attributes & kThemeTrackRightToLeft) ? int64_t{info->max} - value : value - info->min;
  // Adding d before dividing by 2d rounds share * free / d to the nearest pixel without floating
  // point. With 3 values over 10 pixels, value 1 gives 23 / 6 = 3 and value 2 gives 43 / 6 = 7.
  // The test on d avoids a division by zero when max is one below min.
  const int64_t at = d > 0 ? (2 * share * free + d) / (2 * d) : 0;
  // The mouse offset is added after rounding and only along the track, so a drag moves the thumb
  // pixel for pixel until the final clamp stops it at an end.
  const int64_t p = at + (Horizontal(*info) ? offset.h : offset.v);
  *position = static_cast<int32_t>(std::clamp<int64_t>(p, 0, std::max<int64_t>(free - 1, 0)));
}

// The exact inverse of the thumb position: the first value whose offset is
// at or after `position` (the last value at the last offset), so value ->
// offset -> value holds while there are no more values than offsets, offset
// -> value -> offset otherwise, and the ends give the range's ends. A track
// with no free length to divide (L <= 1) has the one offset 0: the range's
// start.
void GetSkinTrackLiveValue(const ThemeTrackDrawInfo* info, int32_t position, int32_t* value) {
  if (!info || !value) return;
  // Length, count and direction must be worked out just as in GetSkinTrackThumbPosition; a change
  // to the rounding there needs the matching change here, or the thumb would jump when a drag
  // ends.
  const int64_t free = GetTrackFreeLength(info);
  const int64_t d = int64_t{info->max} - info->min + 1;
  const bool reversed = info->attributes & kThemeTrackRightToLeft;
  int64_t share = 0;
  // With no room to divide, share stays 0, which gives min, or max on a right-to-left track.
  if (free > 1 && d > 0) {
    // Adding 2 * free - 1 before the division rounds up. With 3 values over 10 pixels, position 4
    // gives (7 * 3 + 19) / 20 = 2, the first value at or past it, and position 7 gives 58 / 20 = 2
    // as well.
    const int64_t p = std::clamp<int64_t>(position, 0, free - 1);
    // Offset p(v) = floor(v L / d + 1/2) >= p  <=>  v >= (2p - 1) d / 2L.
    share = p == 0 ? 0 : ((2 * p - 1) * d + 2 * free - 1) / (2 * free);
    // With 100 values over 10 pixels the formula alone gives 85 for position 9, so values 86 to 99
    // could not be reached by dragging to the end.
    if (p == free - 1) share = d - 1;  // the clamped end stands for every value past it
  }
  // The inner max keeps the clamp's limits in order when the range is empty or reversed and d is 0
  // or less.
  share = std::clamp<int64_t>(share, 0, std::max<int64_t>(d - 1, 0));
  *value = static_cast<int32_t>(reversed ? int64_t{info->max} - share : int64_t{info->min} + share);
}

// ---- Drawing ----

namespace {

constexpr FourCharTag kGlyphTag = MakeTag("tico");

void Grey(uint16_t level) {
  const RGBColor c{level, level, level};
  RGBForeColor(&c);
}

// The track's back colour where the theme has no track pieces.
void TrackColours() {
  PenMode(8);
  ForeColor(33);
  const RGBColor back = IsThemeDark() ? RGBColor{0xE0E0, 0xE0E0, 0xE0E0} : RGBColor{0xECEC, 0xE9E9, 0xD8D8};
  RGBBackColor(&back);
}

// Both flags must be set together; either one alone leaves the thumb in its ordinary look.
bool ThumbUnderMouse(uint8_t pressState) {
  return (pressState & (kThemeArrowsUnderMouse | kThemeThumbPressed)) == (kThemeArrowsUnderMouse | kThemeThumbPressed);
}

// The progress bar, which the skin has no glyphs for: a sunken well filled
// from its start with the title band's blue.
void DrawProgressWell(const ThemeTrackDrawInfo& info) {
  const Rect& b = info.bounds;
  // Sets the background colour, so it must come before the erase that paints with it.
  TrackColours();
  EraseRect(&b);
  Grey(0x8000);
  MoveTo(b.left, static_cast<int16_t>(b.bottom - 1));
  LineTo(b.left, b.top);
  LineTo(static_cast<int16_t>(b.right - 1), b.top);
  Grey(0xFFFF);
  // Steps down one pixel from the top right corner, so the white edge does not paint over the grey
  // corner. The last line likewise stops one pixel short of the left edge.
  Move(0, 1);
  LineTo(static_cast<int16_t>(b.right - 1), static_cast<int16_t>(b.bottom - 1));
  LineTo(static_cast<int16_t>(b.left + 1), static_cast<int16_t>(b.bottom - 1));
  // An empty range leaves the well unfilled and keeps the span below from being zero.
  if (info.max <= info.min) return;
  const int64_t v = std::clamp(info.value, info.min, info.max);
  const int64_t span = int64_t{info.max} - info.min;
  const Rect well = R(b.left + 1, b.top + 1, b.right - 1, b.bottom - 1);
  Rect done = well;
  // A bar that is flagged horizontal, or is at least as wide as it is tall, fills from the left;
  // otherwise it fills upwards from the bottom. With bounds from 0 to 102, a range of 0 to 200 and
  // value 50, the fill runs from 1 to 1 + 100 * 50 / 200 = 26.
  if (Horizontal(info) || well.right - well.left >= well.bottom - well.top)
    done.right = R(well.left + (well.right - well.left) * (v - info.min) / span, 0, 0, 0).left;
  else
    done.top = R(0, well.bottom - (well.bottom - well.top) * (v - info.min) / span, 0, 0).top;
  const RGBColor blue{0x0A00, 0x2400, 0x6A00};
  RGBForeColor(&blue);
  if (!Empty(done)) PaintRect(&done);
}

// Three glyphs of one state, read together; ok only when all three are there.
struct ThreeGlyphs {
  SkinPiece first, middle, last;
  bool ok = false;
};
// A glyph id is the group in the high byte and the state in the low one: group 0x0C in state 1
// reads 0x0C01, 0x0D01 and 0x0E01. Reading stops at the first glyph that is missing, so the pieces
// may be used only when ok is set.
std::unique_ptr<ThreeGlyphs> GetThreeGlyphs(int32_t firstGroup, int32_t state) {
  auto g = std::make_unique<ThreeGlyphs>();
  g->ok = GetSkinPiece(kGlyphTag, firstGroup << 8 | state, &g->first) &&
          GetSkinPiece(kGlyphTag, (firstGroup + 1) << 8 | state, &g->middle) &&
          GetSkinPiece(kGlyphTag, (firstGroup + 2) << 8 | state, &g->last);
  return g;
}

// A stretched three-part row (horizontal) or column over the rectangle.
bool DrawThree(int32_t firstGroup, int32_t state, bool horizontal, const Rect& r) {
  // False means nothing was drawn, and the caller must then draw its own fallback.
  if (Empty(r)) return false;
  const auto g = GetThreeGlyphs(firstGroup, state);
  if (!g->ok) return false;
  if (horizontal)
    DrawThemeThreePartH(&g->first, &g->middle, &g->last, &r, nullptr, true, false);
  else
    DrawThemeThreePartV(&g->first, &g->middle, &g->last, &r, nullptr, true, false);
  return true;
}

// One glyph scaled into the rectangle; false without it.
bool DrawGlyph(int32_t id, const Rect& r) {
  if (Empty(r)) return false;
  auto piece = std::make_unique<SkinPiece>();
  if (!GetSkinPiece(kGlyphTag, id, piece.get())) return false;
  DrawSkinPiece(piece.get(), &r, false);
  return true;
}

// The grip at its own size, centred on the thumb and clipped to it.
void DrawGrip(int32_t id, const Rect& thumb) {
  // A missing grip is skipped without a fallback, as the thumb is already complete without it.
  auto grip = std::make_unique<SkinPiece>();
  if (!GetSkinPiece(kGlyphTag, id, grip.get())) return;
  // For a thumb from 10 to 41 and a grip 8 wide, the left edge is 25 - 4 = 21. A grip larger than
  // the thumb starts outside it, which is why the clip below is needed.
  const int64_t left = (int64_t{thumb.left} + thumb.right) / 2 - grip->width / 2;
  const int64_t top = (int64_t{thumb.top} + thumb.bottom) / 2 - grip->height / 2;
  const Rect at = R(left, top, left + grip->width, top + grip->height);
  RegionHandle saved = NewRgn(), narrowed = NewRgn();
  if (saved && narrowed) {
    GetClip(saved);
    RectRgn(narrowed, &thumb);
    // Intersecting with the caller's clip keeps the grip from showing where the caller had shut
    // drawing out. If either region could not be made, the grip is left undrawn.
    SectRgn(narrowed, saved, narrowed);
    SetClip(narrowed);
    DrawSkinPiece(grip.get(), &at, false);
    SetClip(saved);
  }
  if (saved) DisposeRgn(saved);
  if (narrowed) DisposeRgn(narrowed);
}

void DrawScrollBar(const ThemeTrackDrawInfo& info, const Rect& thumb, const Rect& before, const Rect& after) {
  const bool horizontal = Horizontal(info);
  Rect span;
  // The trough covers both page areas and the thumb between them, and is drawn in one go before
  // the thumb so that the thumb lies on top.
  UnionRect(&before, &after, &span);
  if (!Empty(thumb)) UnionRect(&span, &thumb, &span);
  const int32_t trackState = info.enableState == kThemeTrackActive ? 1 : 0;
  // The skin's own pieces come first; plain erased page areas with a frame stand in when one of
  // the three is missing.
  if (!DrawThree(horizontal ? 0x0C : 0x0F, trackState, horizontal, span)) {
    TrackColours();
    EraseRect(&before);
    EraseRect(&after);
    FrameRect(&span);
  }
  // The trough is already drawn by now, so a bar with nothing to scroll still shows its empty
  // track.
  if (Empty(thumb) || info.enableState == kThemeTrackNothingToScroll) return;
  const bool under = ThumbUnderMouse(info.trackInfo.scrollbar.pressState);
  const int32_t thumbState = info.enableState != kThemeTrackActive ? 0 : under ? 4 : 1;
  // The fallback trough changes the pen mode and colours, so the state is reset before the thumb
  // is drawn.
  NormalizeThemeDrawingState();
  if (DrawThree(horizontal ? 0x04 : 0x08, thumbState, horizontal, thumb)) {
    // The grip's group follows the thumb's three: a horizontal thumb under the mouse uses 0x0404,
    // 0x0504 and 0x0604, with its grip at 0x0704.
    DrawGrip((horizontal ? 0x07 : 0x0B) << 8 | thumbState, thumb);
    return;
  }
  if (!DrawLayerGlyphPicture(horizontal ? -9006 : -9005, thumb)) DrawGlyphStandIn(thumb, under);
}

void DrawSlider(const ThemeTrackDrawInfo& info, const Rect& track, const Rect& thumb, const Rect& before,
                const Rect& after) {
  const bool horizontal = Horizontal(info);
  TrackColours();
  Rect pages;
  UnionRect(&before, &after, &pages);
  if (!DrawThree(horizontal ? 0x13 : 0x17, 1, horizontal, pages)) {
    // A black groove 4 pixels wide along the track.
    Rect groove;
    // The groove follows the whole track rather than the page areas. A track from 22 to 38 has its
    // centre at 30, so the groove runs from 28 to 32.
    if (horizontal) {
      const int cy = (track.top + track.bottom) / 2;
      groove = R(track.left, cy - 2, track.right, cy + 2);
    } else {
      const int cx = (track.left + track.right) / 2;
      groove = R(cx - 2, track.top, cx + 2, track.bottom);
    }
    Grey(0x0000);
    PaintRect(&groove);
  }
  const bool under = ThumbUnderMouse(info.trackInfo.slider.pressState);
  int32_t glyph = 0x1601;
  if (horizontal) glyph = info.enableState != kThemeTrackActive ? 0x1200 : under ? 0x1204 : 0x1201;
  if (DrawGlyph(glyph, thumb)) return;
  if (!DrawLayerGlyphPicture(horizontal ? -9006 : -9005, thumb)) DrawGlyphStandIn(thumb, under);
}

}  // namespace

void OxelDrawThemeTrack(const ThemeTrackDrawInfo* info, RegionHandle, ThemeEraseProc eraseProc, void* eraseData) {
  if (!info) return;
  ThemeDrawingState saved = nullptr;
  // Saved before the erase callback runs, so whatever the callback changes is undone at the end
  // too. Every path below must reach the restore, so add no early return after this point.
  GetThemeDrawingState(&saved);
  if (eraseProc) eraseProc(&info->bounds, eraseData, 24, true);
  // Comes after the erase callback, which may leave the port with its own pen and colours.
  NormalizeThemeDrawingState();
  Rect track, thumb, before, after;
  if (info->kind == kThemeProgressBar) {
    DrawProgressWell(*info);
  } else if (!IsScrollBar(info->kind) && !IsSlider(info->kind)) {
    // One flag serves every unsupported kind, so a second such kind stays silent after the first
    // has been reported.
    static bool reported = false;  // an alert at every redraw helps nobody
    if (!reported) {
      reported = true;
      ShowErrorAlert("%s", "OxelDrawThemeTrack: seuls les scroll bars sont implementes");
    }
  } else if (GetTrackRects(info, &track, &thumb, &before, &after, nullptr, nullptr)) {
    if (IsScrollBar(info->kind))
      DrawScrollBar(*info, thumb, before, after);
    else
      DrawSlider(*info, track, thumb, before, after);
  }
  if (saved) SetThemeDrawingState(saved, true);
}

// ---- Scroll bar arrows ----

namespace {

// The bar between its arrows as the track calls see it.
ThemeTrackDrawInfo ArrowTrackInfo(const Rect& bounds, uint8_t enableState, uint8_t pressState, bool horizontal) {
  // The range and value stay zero: this record serves only for the arrow and track rectangles, not
  // for placing a thumb.
  ThemeTrackDrawInfo info{};
  info.kind = kThemeScrollBar;
  // Each arrow gets a square as long as the bar is thick: a horizontal bar 200 by 16 leaves a
  // track from 16 to 184. While the theme is drawn by hand nothing is taken off, and the full
  // bounds go to the track calls.
  const int a = IsThemeDrawnByHand() ? 0 : std::min(bounds.right - bounds.left, bounds.bottom - bounds.top);
  info.bounds = horizontal ? R(bounds.left + a, bounds.top, bounds.right - a, bounds.bottom)
                           : R(bounds.left, bounds.top + a, bounds.right, bounds.bottom - a);
  info.attributes = horizontal ? kThemeTrackHorizontal : 0;
  info.enableState = enableState;
  info.trackInfo.scrollbar.pressState = pressState;
  return info;
}

}  // namespace

void DrawSkinScrollBarArrows(const Rect* bounds, uint8_t enableState, uint8_t pressState, bool horizontal,
                             Rect* trackBounds) {
  if (!bounds) return;
  bool pressed[2] = {false, false}, under[2] = {false, false};
  // The same arrow flags mean hovering or pressing depending on this one flag, so a single call
  // never has both a hovered and a pressed arrow.
  bool* marks = (pressState & kThemeArrowsUnderMouse) ? under : pressed;
  marks[0] = pressState & kThemeLeftOutsideArrowPressed;
  // Under the mouse is one arrow, the one before first; both may be pressed.
  marks[1] = (marks == pressed || !marks[0]) && (pressState & kThemeRightOutsideArrowPressed);
  const ThemeTrackDrawInfo info = ArrowTrackInfo(*bounds, enableState, pressState, horizontal);
  Rect arrows[2];
  GetTrackRects(&info, nullptr, nullptr, nullptr, nullptr, &arrows[0], &arrows[1]);
  ThemeDrawingState saved = nullptr;
  GetThemeDrawingState(&saved);
  for (int i = 0; i < 2; ++i) {
    if (Empty(arrows[i])) continue;
    // Reset for each arrow, since drawing the first may have changed the pen or colours.
    NormalizeThemeDrawingState();
    const bool active = enableState == kThemeTrackActive;
    // An inactive bar shows state 0 whatever the press flags say.
    const int16_t state = !active ? 0 : pressed[i] ? 2 : under[i] ? 4 : 1;
    const int direction = horizontal ? 2 + i : i;  // up, down, left, right: the glyph groups 0 to 3
    if (DrawGlyph(direction << 8 | state, arrows[i])) continue;
    const bool down = active && pressed[i];
    // The pictures come in pairs counting down, up direction first: an idle up arrow is -9007, a
    // pressed right arrow is -9007 - 6 - 1 = -9014. Hovering has no picture of its own and uses
    // the idle one.
    const int16_t picture = static_cast<int16_t>(-9007 - 2 * direction - (down ? 1 : 0));
    if (DrawLayerGlyphPicture(picture, arrows[i])) continue;
    DrawGlyphStandIn(arrows[i], down);
    // The arrow mark is left off an inactive bar, which shows only the blank box.
    if (active) DrawArrowStandIn(arrows[i], direction);
  }
  if (saved) SetThemeDrawingState(saved, true);
  if (trackBounds) GetSkinScrollBarTrackRect(bounds, enableState, pressState, horizontal, trackBounds);
}

void GetSkinScrollBarTrackRect(const Rect* bounds, uint8_t enableState, uint8_t pressState, bool horizontal,
                               Rect* trackBounds) {
  if (!bounds || !trackBounds) return;
  // The bounds are copied into the record before the result is written, so both pointers may name
  // the same Rect.
  const ThemeTrackDrawInfo info = ArrowTrackInfo(*bounds, enableState, pressState, horizontal);
  GetSkinTrackDragRect(&info, trackBounds);
}

bool HitTestSkinScrollBarArrows(const Rect* bounds, uint8_t enableState, uint8_t pressState, bool horizontal,
                                Point point, Rect* trackBounds, int16_t* part) {
  if (part) *part = kThemeNoPart;
  if (!bounds) return false;
  const ThemeTrackDrawInfo info = ArrowTrackInfo(*bounds, enableState, pressState, horizontal);
  Rect before, after;
  GetTrackRects(&info, nullptr, nullptr, nullptr, nullptr, &before, &after);
  // Filled in whether or not the point hits an arrow, so a caller that misses can go on to test
  // the track with it.
  if (trackBounds) GetSkinTrackDragRect(&info, trackBounds);
  int16_t hit = kThemeNoPart;
  // Only the two arrows are tested here; a point on the thumb or a page area gives no part and
  // false, and is left to HitTestSkinTrack.
  if (PointIn(point, before))
    hit = kThemeArrowBeforePart;
  else if (PointIn(point, after))
    hit = kThemeArrowAfterPart;
  if (part) *part = hit;
  return hit != kThemeNoPart;
}
