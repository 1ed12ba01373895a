// Skin tracks: the glyph sizes their geometry takes, hit tests, the thumb
// position <-> value mapping at the smallest tracks, and drawing from glyphs
// with the plain look where the theme has none.
#include <gtest/gtest.h>

#include "graphics/regions/region.h"
#include "themes/appearance.h"
#include "themes/skins/skin_test_support.h"
#include "themes/skins/skin_tracks.h"
#include "themes/track_geometry.h"

namespace {

// Checks the geometry, hit testing, position arithmetic and drawing of sliders and scroll bars
// against exact numbers. Track builds the description of a control, the call under test turns it
// into rectangles, a part code, a value or pixels, and S makes a rectangle comparable as text. The
// glyphs in the current theme collection decide sizes and colours, so a test stores them before
// the call it measures. The fixture starts a test with an empty collection and an empty pixmap
// cache, which is why a test that adds nothing sees the plain look. Drawing calls name no port:
// they land in the WindowLikePort constructed last, and At reads it back.
class SkinTracks : public SkinTest {};

// Builds a track description. With enableState and the press state left at zero the track draws in
// its active, unpressed look, so the drawing tests store state-1 glyphs first and change those
// fields afterwards. A view size of 0 gives a scroll bar a square thumb: a bar 15 wide and 100
// long gets a thumb 15 long.
ThemeTrackDrawInfo Track(int16_t kind, Rect bounds, int32_t min, int32_t max, int32_t value, uint16_t attributes = 0,
                         int32_t view = 0) {
  // The empty braces zero the fields not set below, enableState among them; without them a track
  // could come out disabled at random.
  ThemeTrackDrawInfo info{};
  info.kind = kind;
  info.bounds = bounds;
  info.min = min, info.max = max, info.value = value;
  info.attributes = attributes;
  info.trackInfo.scrollbar.viewsize = view;
  return info;
}

// Writes left, top, right, bottom, so a failed comparison prints the whole rectangle. Points in
// these tests are written the other way round, vertical first.
std::string S(const Rect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// A vertical slider's thumb is centred across the bounds: 40 wide with a 10-wide glyph starts at
// 10 + (40 - 10) / 2 = 25. A horizontal one sits on the bottom edge, 50 - 18 = 32. The reported
// track bounds follow other rules: the small kinds are 4 thinner than the glyph (10 gives 25 to
// 31, 18 gives 21 to 35), and scroll bars lie against the right or bottom edge, so a 13-wide glyph
// gives 37 to 50. A scroll bar's thumb stays a 40 x 40 square whatever its glyph.
TEST_F(SkinTracks, SliderThumbsAndBarBoundsTakeTheThemesGlyphSizes) {
  struct Case {
    const char* name;
    int32_t glyph;  // 0: none
    int16_t gw, gh;
    int16_t kind;
    uint16_t attributes;
    const char* thumb;   // value at the start of the range
    const char* bounds;  // GetSkinTrackBounds
  };
  // Bounds (10, 10, 110, 50) horizontal, (10, 10, 50, 110) vertical.
  const Case cases[] = {
      {"vertical slider, no glyph", 0, 0, 0, kThemeSlider, 0, "22,10,38,26", "22,10,38,110"},
      {"vertical slider, 10 x 20 glyph", 0x1601, 10, 20, kThemeSlider, 0, "25,10,35,30", "25,10,35,110"},
      {"small vertical slider", 0x1601, 10, 20, kThemeSmallSlider, 0, "25,10,35,30", "25,10,31,110"},
      {"horizontal slider, 20 x 18 glyph", 0x1201, 20, 18, kThemeSlider, kThemeTrackHorizontal, "10,32,30,50",
       "10,21,110,39"},
      {"small horizontal slider: 12 high whatever the glyph", 0x1201, 20, 18, kThemeSmallSlider,
       kThemeTrackHorizontal, "10,38,30,50", "10,21,110,35"},
      {"vertical scroll bar, 13-wide thumb glyph", 0x0901, 13, 9, kThemeScrollBar, 0, "10,10,50,50", "37,10,50,110"},
      {"small horizontal scroll bar, 11-high glyph", 0x0501, 9, 11, kThemeSmallScrollBar, kThemeTrackHorizontal,
       "10,10,50,50", "10,39,110,46"},
      {"vertical scroll bar, no glyph", 0, 0, 0, kThemeScrollBar, 0, "10,10,50,50", "34,10,50,110"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the glyph of the case before. The last case expects the 16-wide default, 34 to 50,
    // although 0x0901 was stored two cases earlier with a width of 13, so a glyph left behind
    // would change its result.
    SetCurrentThemeCollection(nullptr);
    if (c.glyph) AddGlyph(c.glyph, c.gw, c.gh, 0xFF0000);
    const bool horizontal = c.attributes & kThemeTrackHorizontal;
    ThemeTrackDrawInfo info = Track(c.kind, horizontal ? R(10, 10, 110, 50) : R(10, 10, 50, 110), 0, 10, 0,
                                    c.attributes);
    Rect thumb, bounds;
    // The null arguments are rectangles this test does not ask for. The assertion stops the test
    // before an unfilled thumb is compared.
    ASSERT_TRUE(GetTrackRects(&info, nullptr, &thumb, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(S(thumb), c.thumb);
    ASSERT_EQ(GetThemeTrackBounds(&info, &bounds), 0);
    EXPECT_EQ(S(bounds), c.bounds);
  }
}

// An intact 10 x 20 glyph under this id would give the thumb 25,10,35,30, so the expected
// 22,10,38,26 shows that the item was refused and not partly used.
TEST_F(SkinTracks, DamagedGlyphItemsCountAsMissing) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const std::vector<uint8_t> whole = PieceBytes(10, 20, 0xFF0000);
  std::vector<uint8_t> cut = whole;
  // The whole item is 4 + 2 * 10 * 20 * 4 = 1604 bytes. At 1603 the header still promises two full
  // planes, so the damage shows when the item's length is compared with its size fields.
  cut.resize(cut.size() - 1);
  const Case cases[] = {
      {"planes cut short", cut},
      {"wider than a piece can be", PieceBytes(100, 20, 0xFF0000)},
      {"no height", PieceBytes(10, 0, 0xFF0000)},
      {"negative width", PieceBytes(-10, 20, 0xFF0000)},
      {"only the size", std::vector<uint8_t>(whole.begin(), whole.begin() + 4)},
      {"two bytes", {10, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetCurrentThemeCollection(nullptr);
    AddThemeItem("tico", 0x1601, c.bytes);
    ThemeTrackDrawInfo info = Track(kThemeSlider, R(10, 10, 50, 110), 0, 10, 0);
    Rect thumb;
    GetTrackRects(&info, nullptr, &thumb, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(S(thumb), "22,10,38,26") << "the 16 x 16 stand-in";
    // Drawing reads nothing of the damaged item either.
    WindowLikePort port(60, 120);
    // No pixel is checked here: the call has to get through the damaged item without reading
    // beyond its end.
    DrawThemeTrack(&info, nullptr, nullptr, nullptr);
  }
}

// Rectangles include their left and top and exclude their right and bottom, and the points sit on
// both sides of those borders: v 119 is still in the bar that ends at 120, while h 15 is already
// outside a bar 15 wide.
TEST_F(SkinTracks, HitTestsFindThumbPagesAndArrows) {
  // A vertical bar between its arrows: 15 wide, from 20 to 120, thumb of
  // 15 at value 0 of 0..10; a reversed horizontal one mirrors the pages.
  const ThemeTrackDrawInfo vertical = Track(kThemeScrollBar, R(0, 20, 15, 120), 0, 10, 0);
  ThemeTrackDrawInfo reversed = Track(kThemeScrollBar, R(20, 0, 120, 15), 0, 10, 5,
                                      kThemeTrackHorizontal | kThemeTrackRightToLeft);
  Rect thumb;
  // The reversed thumb is asked for instead of written out, so the points around it follow the
  // geometry: thumb.left - 1 is the last pixel on one side of it and thumb.right the first on the
  // other.
  GetTrackRects(&reversed, nullptr, &thumb, nullptr, nullptr, nullptr, nullptr);
  struct Case {
    const char* name;
    const ThemeTrackDrawInfo* info;
    Point point;  // v, h
    int16_t part;
  };
  const Case cases[] = {
      {"thumb", &vertical, {25, 7}, kThemeThumbPart},
      {"below the thumb", &vertical, {60, 7}, kThemePageAfterPart},
      {"last pixel of the bar", &vertical, {119, 14}, kThemePageAfterPart},
      {"the arrow below is not the track's", &vertical, {125, 7}, kThemeNoPart},
      {"right of the bar", &vertical, {60, 15}, kThemeNoPart},
      {"reversed: left of the thumb is after", &reversed, {7, static_cast<int16_t>(thumb.left - 1)},
       kThemePageAfterPart},
      {"reversed: right of the thumb is before", &reversed, {7, thumb.right}, kThemePageBeforePart},
      {"reversed: thumb", &reversed, {7, thumb.left}, kThemeThumbPart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting at -1 shows that the call stores a part itself, on a miss too, where it must store
    // kThemeNoPart and return false.
    int16_t part = -1;
    EXPECT_EQ(HitTestThemeTrack(c.info, c.point, &part), c.part != kThemeNoPart);
    EXPECT_EQ(part, c.part);
  }
  // The arrows lie at the ends of the whole bar, a square of its width each.
  const Rect bar = R(0, 5, 15, 135);
  // With the bar from 5 to 135 and 15 wide, the arrows take 5 to 20 and 120 to 135. The points 19
  // and 20, 119 and 120, 134 and 135 are the neighbours at those borders.
  const struct {
    Point point;
    int16_t part;
  } arrows[] = {{{5, 7}, kThemeArrowBeforePart},  {{19, 7}, kThemeArrowBeforePart}, {{20, 7}, kThemeNoPart},
                {{119, 7}, kThemeNoPart},         {{120, 7}, kThemeArrowAfterPart},  {{134, 14}, kThemeArrowAfterPart},
                {{135, 7}, kThemeNoPart}};
  for (const auto& a : arrows) {
    int16_t part = -1;
    Rect track{};
    EXPECT_EQ(HitTestThemeScrollBarArrows(&bar, 0, 0, false, a.point, &track, &part), a.part != kThemeNoPart)
        << a.point.v;
    EXPECT_EQ(part, a.part) << a.point.v;
    // The rectangle between the arrows is filled in whether or not the point hits one, so a caller
    // can go on to hit test the track with it.
    EXPECT_EQ(S(track), "0,20,15,120");
  }
}

// Positions run from 0 to L - 1, so the scale between positions and values divides by L - 1, which
// is 0 at a free length of 1, and by max - min, which is 0 when the range holds one value. Those
// cases must give the minimum and position 0. At length 32, L is 2: position 1 is the far end and
// gives 10, and reversed, position 0 does.
TEST_F(SkinTracks, TheSmallestTracksMapPositionsAndValuesWithoutDividingByZero) {
  // A 30-high thumb glyph: the track length less 30 is the free length L.
  AddGlyph(0x1601, 16, 30, 0x00FF00);
  struct Case {
    const char* name;
    int16_t length;
    int32_t min, max;
    uint16_t attributes;
    int32_t position;
    int32_t value;     // the live value of the position
    int32_t thumbAt;   // the thumb position of that value
  };
  // The full range spans 2147483647 + 2147483647 = 4294967294, more than an int32_t holds, so the
  // difference has to be taken in a wider type. At length 60, L is 30 and the last position, 29,
  // must give exactly the maximum.
  const Case cases[] = {
      {"no free length", 30, 0, 10, 0, 0, 0, 0},
      {"free length 1", 31, 0, 10, 0, 0, 0, 0},
      {"free length 1, any position", 31, 0, 10, 0, 7, 0, 0},
      {"free length 2, far end", 32, 0, 10, 0, 1, 10, 1},
      {"free length 2, reversed start", 32, 0, 10, kThemeTrackRightToLeft, 0, 10, 0},
      {"one value", 60, 4, 4, 0, 12, 4, 0},
      {"full range, end clamped to L - 1", 60, -2147483647, 2147483647, 0, 29, 2147483647, 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThemeTrackDrawInfo info = Track(kThemeSlider, R(0, 0, 16, c.length), c.min, c.max, c.min, c.attributes);
    int32_t value = -99, position = -99;
    ASSERT_EQ(GetThemeTrackLiveValue(&info, c.position, &value), 0);
    EXPECT_EQ(value, c.value);
    // The value just found is fed back, so the second call checks the way from value to position.
    // It need not return to the position asked for: with one value, position 12 gives 4, and 4
    // gives position 0.
    info.value = value;
    ASSERT_EQ(GetThemeTrackThumbPosition(&info, Point{0, 0}, &position), 0);
    EXPECT_EQ(position, c.thumbAt);
  }
}

// ---- Drawing ----

TEST_F(SkinTracks, AScrollBarWithoutGlyphsDrawsItsPagesFramedOnTheTrackColour) {
  WindowLikePort port(40, 140);
  ThemeTrackDrawInfo info = Track(kThemeScrollBar, R(10, 20, 25, 120), 0, 10, 0);
  DrawThemeTrack(&info, nullptr, nullptr, nullptr);
  EXPECT_EQ(port.At(17, 80), 0xECE9D8u) << "the page below the thumb";
  EXPECT_EQ(port.At(10, 80), 0x000000u) << "the frame around pages and thumb";
  EXPECT_EQ(port.At(24, 119), 0x000000u);
  EXPECT_EQ(port.At(30, 80), 0xFFFFFFu) << "nothing outside the bar";
  EXPECT_EQ(port.At(17, 27), 0xC0C0C0u) << "the thumb's stand-in, the layer having no picture here";
  // Nothing to scroll: the thumb's place is left as it was.
  WindowLikePort idle(40, 140);
  info.enableState = kThemeTrackNothingToScroll;
  DrawThemeTrack(&info, nullptr, nullptr, nullptr);
  EXPECT_EQ(idle.At(17, 27), 0xFFFFFFu);
  EXPECT_EQ(idle.At(17, 80), 0xECE9D8u);
}

// The value is at its maximum, which moves the thumb to 114 to 130 and leaves x 40 showing bare
// track. The raised track is centred on y 22, like a 16-high thumb resting on the bottom edge at
// 30, so the 4-high groove covers 20 to 24 and y 17 stays white.
TEST_F(SkinTracks, ASliderWithoutGlyphsHasABlackGroove) {
  WindowLikePort port(140, 40);
  ThemeTrackDrawInfo info = Track(kThemeSlider, R(10, 10, 130, 30), 0, 10, 10, kThemeTrackHorizontal);
  DrawThemeTrack(&info, nullptr, nullptr, nullptr);
  EXPECT_EQ(port.At(40, 22), 0x000000u) << "the groove, 4 high, centred on the raised track";
  EXPECT_EQ(port.At(40, 17), 0xFFFFFFu);
}

TEST_F(SkinTracks, AScrollBarDrawsFromItsTrackAndThumbGlyphs) {
  // Track pieces top, middle, bottom; thumb pieces; a grip.
  AddGlyph(0x0F01, 15, 4, 0xFF0000);
  AddGlyph(0x1001, 15, 4, 0x00FF00);
  AddGlyph(0x1101, 15, 4, 0x0000FF);
  AddGlyph(0x0801, 15, 4, 0x800000);
  AddGlyph(0x0901, 15, 4, 0x008000);
  AddGlyph(0x0A01, 15, 4, 0x000080);
  AddGlyph(0x0B01, 5, 3, 0xFFFF00);
  // The low byte of an id is the state and the rest the piece: 0x0801 and 0x0804 are the same
  // piece in states 1 and 4. No 0x0B04 is stored, so the grip is missing in state 4.
  AddGlyph(0x0804, 15, 4, 0x804000);  // the thumb under the mouse
  AddGlyph(0x0904, 15, 4, 0x408000);
  AddGlyph(0x0A04, 15, 4, 0x004080);
  struct Sample {
    int16_t x, y;
    uint32_t rgb;
    const char* what;
  };
  {
    WindowLikePort port(40, 140);
    ThemeTrackDrawInfo info = Track(kThemeScrollBar, R(10, 20, 25, 120), 0, 10, 0);  // thumb 20 to 35
    DrawThemeTrack(&info, nullptr, nullptr, nullptr);
    // The end pieces keep their height of 4 and the middle fills the rest: the track splits at 24
    // and 116, the thumb at 24 and 31. The 5 x 3 grip covers 15 to 20 by 26 to 29, so the thumb's
    // middle is sampled beside it at x 12.
    const Sample samples[] = {
        {17, 60, 0x00FF00, "the track's middle, stretched"},
        {17, 118, 0x0000FF, "the track's bottom"},
        {17, 21, 0x800000, "the thumb's top, over the track's"},
        {12, 27, 0x008000, "the thumb's middle"},
        {17, 33, 0x000080, "the thumb's bottom"},
        {17, 27, 0xFFFF00, "the grip, centred"},
        {30, 60, 0xFFFFFF, "nothing beside the bar"},
    };
    for (const Sample& p : samples) EXPECT_EQ(port.At(p.x, p.y), p.rgb) << p.what;
  }
  {
    // Under the mouse: the thumb's state-4 pieces.
    WindowLikePort port(40, 140);
    ThemeTrackDrawInfo info = Track(kThemeScrollBar, R(10, 20, 25, 120), 0, 10, 0);
    info.trackInfo.scrollbar.pressState = kThemeArrowsUnderMouse | kThemeThumbPressed;
    DrawThemeTrack(&info, nullptr, nullptr, nullptr);
    EXPECT_EQ(port.At(12, 27), 0x408000u);
    EXPECT_EQ(port.At(17, 27), 0x408000u) << "no state-4 grip: the thumb's middle shows";
  }
  {
    // Inactive: the theme has no state-0 pieces, so the plain track and the
    // thumb's stand-in are drawn.
    WindowLikePort port(40, 140);
    ThemeTrackDrawInfo info = Track(kThemeScrollBar, R(10, 20, 25, 120), 0, 10, 0);
    // A missing state is not replaced by the active glyphs, which are still in the collection.
    // Falling back to them would make a disabled bar look usable.
    info.enableState = kThemeTrackDisabled;
    DrawThemeTrack(&info, nullptr, nullptr, nullptr);
    EXPECT_EQ(port.At(17, 60), 0xECE9D8u);
    EXPECT_EQ(port.At(17, 27), 0xC0C0C0u);
  }
}

// The 8 x 8 arrows are scaled to 15 x 15 at 5 to 20 and 120 to 135, and the samples at y 12 and
// 127 are their centres, away from the smoothed borders.
TEST_F(SkinTracks, ArrowsAndSlidersDrawFromTheirGlyphs) {
  AddGlyph(0x0001, 8, 8, 0xFF00FF);  // up, active
  AddGlyph(0x0101, 8, 8, 0x00FFFF);  // down, active
  AddGlyph(0x0104, 8, 8, 0x808080);  // down, under the mouse
  {
    WindowLikePort port(20, 140);
    const Rect bar = R(0, 5, 15, 135);
    Rect track{};
    DrawThemeScrollBarArrows(&bar, kThemeTrackActive, 0, false, &track);
    // Scaled glyphs are smoothed: within a few levels of their colour.
    EXPECT_LE(ColourDistance(port.At(7, 12), 0xFF00FF), 4) << "the up arrow, scaled to the bar's width";
    EXPECT_LE(ColourDistance(port.At(7, 127), 0x00FFFF), 4);
    EXPECT_EQ(S(track), "0,20,15,120");
    // The arrow after under the mouse, the one before pressed, which has no
    // glyph: its pressed picture or the sunken stand-in.
    DrawThemeScrollBarArrows(&bar, kThemeTrackActive, kThemeArrowsUnderMouse | kThemeRightOutsideArrowPressed,
                             false, nullptr);
    EXPECT_LE(ColourDistance(port.At(7, 127), 0x808080), 4);
    // The glyph for the unpressed arrow must not be used for the pressed one. The distance of more
    // than 40 holds for either replacement, so the test does not depend on which is drawn.
    DrawThemeScrollBarArrows(&bar, kThemeTrackActive, kThemeLeftOutsideArrowPressed, false, nullptr);
    EXPECT_GT(ColourDistance(port.At(7, 12), 0xFF00FF), 40);
  }
  AddGlyph(0x1301, 4, 16, 0xFF0000);
  AddGlyph(0x1401, 4, 16, 0x00FF00);
  AddGlyph(0x1501, 4, 16, 0x0000FF);
  AddGlyph(0x1201, 16, 16, 0xFFFF00);
  AddGlyph(0x1204, 16, 16, 0x00FFFF);
  {
    WindowLikePort port(140, 40);
    ThemeTrackDrawInfo info = Track(kThemeSlider, R(10, 10, 130, 30), 0, 10, 10, kThemeTrackHorizontal);
    DrawThemeTrack(&info, nullptr, nullptr, nullptr);  // thumb at 114 to 130, 14 to 30
    EXPECT_EQ(port.At(11, 22), 0xFF0000u) << "the track's start";
    EXPECT_EQ(port.At(60, 22), 0x00FF00u) << "its middle";
    EXPECT_EQ(port.At(120, 22), 0xFFFF00u) << "the thumb over its end";
    info.trackInfo.slider.pressState = kThemeArrowsUnderMouse | kThemeThumbPressed;
    DrawThemeTrack(&info, nullptr, nullptr, nullptr);
    EXPECT_EQ(port.At(120, 22), 0x00FFFFu) << "under the mouse";
    // The press state is still set from the step before; being disabled has to win over it.
    info.enableState = kThemeTrackDisabled;
    DrawThemeTrack(&info, nullptr, nullptr, nullptr);
    EXPECT_NE(port.At(120, 22), 0x00FFFFu) << "inactive: glyph 0x1200, missing, so the stand-in";
  }
}

}  // namespace
