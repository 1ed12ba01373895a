// Band backgrounds, the status line and the control bar's badges drawn into
// an offscreen port and sampled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/colors/colors.h"
#include "graphics/drawing/shapes.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "graphics/pixels/offscreen.h"
#include "pictures/gworld_image.h"
#include "player/instance/player_instance.h"
#include "player/player_state.h"
#include "player/playlist/jukebox_list.h"
#include "player/playlist/play_list_file.h"
#include "player/view/band_drawing.h"
#include "player/view/control_bar.h"
#include "player/view/view_drawing.h"
#include "player/view/view_layout.h"
#include "platform/platform_surface.h"

namespace {

uint32_t PixelAt(GWorldPtr port, int x, int y) {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  GetGWorldPixel(port, x, y, &r, &g, &b, &a);
  return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

RGBColor Rgb(uint32_t rgb) {
  return RGBColor{static_cast<uint16_t>((rgb >> 8) & 0xFF00), static_cast<uint16_t>(rgb & 0xFF00),
                  static_cast<uint16_t>((rgb << 8) & 0xFF00)};
}

class BandDrawing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static bool once = [] {
      InitGraphicsLayer();
      EnumerateSystemFonts();
      return true;
    }();
    (void)once;
  }
  void SetUp() override {
    InitPlayerInstanceRecord(&in_, nullptr);
    view_.viewRight = 400;
    view_.viewBottom = 200;
    in_.hostView = &view_;
    port_ = NewGWorld(400, 200, 32);
    ASSERT_NE(nullptr, port_);
    SetGWorld(port_);
    const Rect all{0, 0, 200, 400};
    ForeColorRGB(0x1200, 0x3400, 0x5600);
    PaintRect(&all);
  }
  void TearDown() override {
    SetGWorld(nullptr);
    DisposeGWorld(port_);
  }
  uint32_t At(int x, int y) const { return PixelAt(port_, x, y); }
  PlayerInstance in_{};
  HostViewRecord view_{};
  GWorldPtr port_ = nullptr;
};

TEST_F(BandDrawing, FlatStylesStripeEveryThirdLine) {
  in_.barStyle = 0;
  const Rect band{10, 0, 30, 400};
  const RGBColor a = Rgb(0x808080), b = Rgb(0xF0F000);
  FillBarBackground(&in_, &band, &a, &b);
  for (int y = 10; y < 30; ++y) {
    SCOPED_TRACE(y);
    EXPECT_EQ((y - 11) % 3 == 0 ? 0xF0F000u : 0x808080u, At(200, y));
  }
  EXPECT_EQ(0x123456u, At(200, 30)) << "nothing below the band";
}

TEST_F(BandDrawing, TheBevelShadesFromWhiteToItsColourAndFramesItself) {
  in_.barStyle = 3;
  const Rect band{0, 0, 24, 400};
  const RGBColor c = Rgb(0x8090A0);
  FillBarBackground(&in_, &band, &c, &c);
  // Inner rows 2..21 (h = 20): the top row near white, the middle row the colour itself.
  EXPECT_EQ(0xFFFFFFu, At(200, 2) | 0x010101u) << std::hex << At(200, 2);
  EXPECT_EQ(0x8090A0u, At(200, 12)) << std::hex << At(200, 12);
  EXPECT_EQ(0x404850u, At(200, 0)) << "the outer frame in half the colour";
  EXPECT_EQ(0xFFFFFFu & 0xFEFEFE, At(2, 10) & 0xFEFEFE) << "the light inner edge";
  // Above ten inner rows the shading curve is squared: 11 rows, second row.
  const Rect shorter{100, 0, 115, 400};
  FillBarBackground(&in_, &shorter, &c, &c);
  EXPECT_EQ(0xD5u, At(200, 103) >> 16) << std::hex << At(200, 103);
  const uint32_t bottom = At(200, 23);
  EXPECT_LT(bottom & 0xFF, 0xA0u * 6 / 10) << "the dark lower edge";
}

TEST_F(BandDrawing, ABevelOfNoHeightDrawsOnlyItsFrame) {
  in_.barStyle = 3;
  for (int16_t height : {0, 1}) {
    SCOPED_TRACE(height);
    const Rect band{50, 10, static_cast<int16_t>(50 + height), 100};
    const RGBColor c = Rgb(0x8090A0);
    DrawBevelBar(&band, &c);
    // With no shaded rows the lower edge keeps the full colour (its shade stays 1).
    EXPECT_EQ(0x8090A0u, At(50, band.bottom - 3)) << std::hex << At(50, band.bottom - 3);
    EXPECT_EQ(0x6A7885u, At(50, band.bottom - 2)) << std::hex << At(50, band.bottom - 2);
  }
}

TEST_F(BandDrawing, TheStatusLineShowsTheVersionOnlyWhenThereIsRoom) {
  // The bevel is the same all along a row: text is what differs from a column without any.
  auto textPixels = [&](int from, int to, int plain) {
    int n = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = from; x < to; ++x) {
        const int d = static_cast<int>(At(x, y) & 0xFF) - static_cast<int>(At(plain, y) & 0xFF);
        n += (d > 16 || d < -16) ? 1 : 0;
      }
    return n;
  };
  in_.barStyle = 3;
  DrawStatusLine(&in_);
  EXPECT_EQ(0xE0E0E0u, At(100, 10));
  EXPECT_GT(textPixels(200, 372, 100), 10) << "the version text";
  view_.viewRight = 60;
  const Rect all{0, 0, 200, 400};
  ForeColorRGB(0x1200, 0x3400, 0x5600);
  PaintRect(&all);
  DrawStatusLine(&in_);
  EXPECT_EQ(0xE0E0E0u, At(30, 10));
  EXPECT_EQ(0, textPixels(5, 33, 45)) << "a window under 80 pixels beyond the text has no version";
  view_.viewRight = 400;
  in_.barStyle = 0;
  DrawStatusLine(&in_);
  EXPECT_EQ(0, textPixels(200, 372, 100)) << "flat bars show no version";
}

TEST_F(BandDrawing, BadgesAreDrawnOnEnabledSlotsOnly) {
  in_.barStyle = 0;
  in_.documentReady = 1;
  in_.pageCount = 3;
  in_.currentPage = 2;
  auto blueIn = [&](int16_t slot) {
    Rect cell;
    ControlSlotRect(&in_, static_cast<int16_t>(in_.controlBar[slot].displayIndex), &cell);
    int n = 0;
    for (int y = cell.top; y < cell.bottom; ++y)
      for (int x = cell.left; x < cell.right; ++x) {
        const uint32_t p = At(x, y);
        n += ((p & 0xFF) > 0xC0 && ((p >> 16) & 0xFF) < 0x90) ? 1 : 0;
      }
    return n;
  };
  DrawControlBar(&in_);
  ASSERT_STREQ("3", in_.controlBar[16].badge);
  EXPECT_GT(blueIn(16), 3) << "the next page's number";
  in_.scrollViewMode = 1;  // page turns disabled, their badges kept
  DrawControlBar(&in_);
  ASSERT_STREQ("3", in_.controlBar[16].badge);
  ASSERT_EQ(0, in_.controlBar[16].enabled);
  EXPECT_EQ(0, blueIn(16));
}

TEST_F(BandDrawing, TheStatusLineTakesThePlayingColoursWhileItsInstancePlays) {
  in_.barStyle = 0;
  in_.colours[1] = Rgb(0x102030);
  in_.colours[5] = Rgb(0x405060);
  DrawStatusLine(&in_);
  EXPECT_EQ(0x102030u, At(100, 10));
  PlayingInstance = &in_;
  DrawStatusLine(&in_);
  PlayingInstance = nullptr;
  EXPECT_EQ(0x405060u, At(100, 10));
  in_.statusLineShown = 0;
  in_.colours[1] = Rgb(0x708090);
  DrawStatusLine(&in_);
  EXPECT_EQ(0x405060u, At(100, 10)) << "a hidden status line draws nothing";
}

TEST_F(BandDrawing, ThePlayModeButtonStepsRoundTheSixModes) {
  in_.viewLeft = 200;
  Rect button;
  PlayModeButtonRect(&in_, &button);
  EXPECT_EQ((Rect{178, 77, 200, 109}.left), button.left) << "32 wide, centred under the list";
  EXPECT_EQ(109, button.right);
  EXPECT_EQ(178, button.top);
  EXPECT_EQ(200, button.bottom);
  const int16_t saved = PlayMode;
  JukeboxList* list = GetApplicationJukeboxList();
  ResetJukeboxList(list);
  PlayMode = 2;
  EXPECT_FALSE(ClickPlayModeButton(&in_, Point{185, 90})) << "without a play list the click does nothing";
  EXPECT_EQ(2, PlayMode);
  PlayListEntry entry{};
  for (int16_t i = 0; i < 3; ++i) ASSERT_TRUE(InsertPlayListEntry(i, &entry, list));
  struct Case {
    int16_t from, to;
    bool newRound;  // the played marks of the shuffle are cleared
  };
  for (const Case& c : {Case{0, 1, false}, Case{3, 4, true}, Case{4, 5, false}, Case{5, 0, false}, Case{7, 0, false}}) {
    GetPlayListEntry(list, 1)->played = 1;
    PlayMode = c.from;
    EXPECT_TRUE(ClickPlayModeButton(&in_, Point{185, 90}));
    EXPECT_EQ(c.to, PlayMode) << c.from;
    EXPECT_EQ(c.newRound ? 0 : 1, GetPlayListEntry(list, 1)->played) << c.from;
  }
  PlayMode = 2;
  EXPECT_FALSE(ClickPlayModeButton(&in_, Point{185, 120}));
  EXPECT_FALSE(ClickPlayModeButton(&in_, Point{170, 90}));
  EXPECT_EQ(2, PlayMode);
  ResetJukeboxList(list);
  PlayMode = saved;
}

}  // namespace

namespace {

// The box of the pixels that left the background colour, inside `area`.
struct Box {
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1, count = 0;
  int Width() const { return right < 0 ? 0 : right - left + 1; }
  int Height() const { return bottom < 0 ? 0 : bottom - top + 1; }
};

Box ChangedIn(GWorldPtr port, const Rect& area, uint32_t background) {
  Box box;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) {
      if (PixelAt(port, x, y) == background) continue;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
      ++box.count;
    }
  return box;
}


// The arrow's size follows the rectangle's height (u = height / 40): 5u
// long and 3u high, in the right corner for the next page, the left for the
// previous, its tip 1u from the side; the cross's outline spans 6h each
// way (h = u / 2).
TEST_F(BandDrawing, PageTurnArrowsTakeTheirSizeFromTheHeight) {
  struct Case {
    int16_t height, direction;
    bool cross;
    int width, tall;  // of the shape
    int fromSide;     // its nearest column from the rectangle's side
  };
  const Case cases[] = {
      {40, 1, false, 5, 3, 1}, {40, 0, false, 5, 3, 1}, {120, 1, false, 15, 9, 3},
      {120, 0, false, 15, 9, 3}, {120, 1, true, 9, 9, 3}, {120, 0, true, 9, 9, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.height << " " << c.direction << " " << c.cross);
    const Rect all{0, 0, 200, 400};
    ForeColorRGB(0x1200, 0x3400, 0x5600);
    PaintRect(&all);
    const Rect rect{static_cast<int16_t>(180 - c.height), 100, 180, 300};
    DrawPageTurnButton(&rect, c.direction, c.cross);
    const Box box = ChangedIn(port_, all, 0x123456);
    ASSERT_GT(box.count, 0);
    EXPECT_EQ(c.width, box.Width());
    EXPECT_EQ(c.tall, box.Height());
    EXPECT_EQ(0xF0F0F0u, At((box.left + box.right) / 2, (box.top + box.bottom) / 2)) << "light grey, not framed";
    EXPECT_LE(box.bottom, rect.bottom - 1);
    if (c.direction == 1) EXPECT_EQ(rect.right - c.fromSide, box.right + 1);
    else EXPECT_EQ(rect.left + c.fromSide, box.left);
  }
}

// Dots every s = size * 5 / 6 pixels along the chosen edge, size / 2 inside
// it; the left and bottom edges shifted by s / 2 more. Each dot is dark grey
// with a light ridge drawn outward from it.
TEST_F(BandDrawing, GripDotsGoAlongTheEdgeTheSideAndMirrorChoose) {
  enum Edge { kLeft, kRight, kBottom, kTop };
  struct Case {
    int16_t side;
    bool mirrored;
    Edge edge;
  };
  const Case cases[] = {{0, false, kLeft}, {0, true, kRight}, {2, false, kRight}, {2, true, kLeft},
                        {1, false, kBottom}, {1, true, kTop}, {3, false, kTop}, {3, true, kBottom}};
  const Rect rect{40, 100, 140, 300};  // 200 wide, 100 high
  constexpr int16_t kSize = 12;         // s 10, dot half-size 2, ridge 1
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "side " << c.side << " mirrored " << c.mirrored);
    const Rect all{0, 0, 200, 400};
    ForeColorRGB(0x1200, 0x3400, 0x5600);
    PaintRect(&all);
    DrawGripDots(&rect, kSize, c.mirrored, c.side);
    const bool column = c.edge == kLeft || c.edge == kRight;
    const uint32_t dot = column ? 0x606060u : 0x808080u;
    const int length = column ? 100 : 200;
    const int count = (length - 10) / 10;
    const int shift = c.edge == kLeft || c.edge == kBottom ? 5 : 0;
    auto place = [&](int i, int* x, int* y) {
      const int along = i * 10 + shift;
      switch (c.edge) {
        case kLeft: *x = rect.left + 6, *y = rect.top + along; break;
        case kRight: *x = rect.right - 6, *y = rect.top + along; break;
        case kBottom: *x = rect.left + along, *y = rect.bottom - 6; break;
        case kTop: *x = rect.left + along, *y = rect.top + 6; break;
      }
    };
    // Edges are smoothed: a dot is grey pixels near its place, of about
    // its shade; a ridge light pixels.
    auto within = [&](int cx, int cy, int radius, auto test) {
      int n = 0;
      for (int y = cy - radius; y <= cy + radius; ++y)
        for (int x = cx - radius; x <= cx + radius; ++x) n += test(At(x, y)) ? 1 : 0;
      return n;
    };
    auto grey = [&](uint32_t p) {
      const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      return std::abs(r - g) < 10 && std::abs(g - b) < 10 && std::abs(r - static_cast<int>(dot & 0xFF)) < 0x18;
    };
    auto light = [](uint32_t p) { return ((p >> 16) & 0xFF) > 0x90 && ((p >> 8) & 0xFF) > 0x90 && (p & 0xFF) > 0x90; };
    int dots = 0;
    for (int i = 1; i <= count; ++i) {
      int x = 0, y = 0;
      place(i, &x, &y);
      dots += within(x, y, 2, grey) >= 2 ? 1 : 0;
    }
    EXPECT_EQ(count, dots);
    int x = 0, y = 0;
    place(count + 1, &x, &y);
    EXPECT_EQ(0, within(x, y, 2, grey)) << "no dot past the last";
    // The ridge goes size pixels outward from the dot.
    place(1, &x, &y);
    const int dh = c.edge == kLeft ? -12 : c.edge == kRight ? 12 : c.edge == kBottom ? -5 : 5;
    const int dv = c.edge == kLeft ? -5 : c.edge == kRight ? 5 : c.edge == kBottom ? 12 : -12;
    EXPECT_GT(within(x + dh * 3 / 4, y + dv * 3 / 4, 1, light), 0);
    EXPECT_EQ(0, within(x - dh * 3 / 4, y - dv * 3 / 4, 1, light)) << "and never inward";
  }
}

TEST_F(BandDrawing, GripDotsBelowSizeTwoDrawNothing) {
  const Rect rect{40, 100, 140, 300};
  for (int16_t size : {-4, 0, 1}) {
    for (int16_t side = 0; side < 4; ++side) DrawGripDots(&rect, size, false, side);
  }
  const Rect all{0, 0, 200, 400};
  EXPECT_EQ(0, ChangedIn(port_, all, 0x123456).count);
  DrawGripDots(&rect, 6, false, 0);
  EXPECT_GT(ChangedIn(port_, all, 0x123456).count, 0) << "size 6 has dots of 2 pixels";
}

}  // namespace

namespace {

// Reviewed: on the dark blue ground, two 40-pixel boxes (u = 1) with the
// previous and next arrows, a 120-pixel box (u = 3) with both arrows and one
// with both crosses; then four boxes with grip dots of size 12 along their
// left, right, bottom and top edges, each dot with its light ridge outward.
TEST_F(BandDrawing, ArrowsAndGripDotsAsReviewed) {
  auto frame = [](const Rect& r) {
    ForeColorRGB(0x3000, 0x5000, 0x7000);
    PaintRect(&r);
  };
  const Rect small{10, 10, 50, 90}, large{10, 100, 130, 250}, crosses{10, 260, 130, 390};
  for (const Rect& r : {small, large, crosses}) frame(r);
  DrawPageTurnButton(&small, 0, false);
  DrawPageTurnButton(&small, 1, false);
  DrawPageTurnButton(&large, 0, false);
  DrawPageTurnButton(&large, 1, false);
  DrawPageTurnButton(&crosses, 0, true);
  DrawPageTurnButton(&crosses, 1, true);
  const Rect grips[4] = {{140, 10, 195, 90}, {140, 105, 195, 185}, {140, 200, 195, 290}, {140, 305, 195, 390}};
  for (int16_t side = 0; side < 4; ++side) {
    frame(grips[side]);
    DrawGripDots(&grips[side], 12, false, side);
  }
  const std::string reference = std::string(CAVELO_TEST_FIXTURES) + "/view/arrows-and-grips-400x200.png";
  std::vector<uint32_t> pixels;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 400; ++x) pixels.push_back(0xFF000000u | At(x, y));
  if (std::getenv("CAVELO_UPDATE_FIXTURES")) {
    ASSERT_TRUE(PlatformWritePng(reference.c_str(), reinterpret_cast<const uint8_t*>(pixels.data()), 400, 200, 1600));
  }
  int32_t w = 0, h = 0;
  uint8_t* expected = PlatformReadPng(reference.c_str(), &w, &h);
  ASSERT_NE(nullptr, expected) << reference;
  int differing = 0;
  if (w == 400 && h == 200) {
    for (int i = 0; i < 400 * 200; ++i) {
      uint32_t want = 0;
      std::memcpy(&want, expected + 4 * i, 4);
      differing += (want & 0xFFFFFF) == (pixels[static_cast<size_t>(i)] & 0xFFFFFF) ? 0 : 1;
    }
  }
  PlatformFreePixels(expected);
  ASSERT_EQ(400, w);
  ASSERT_EQ(200, h);
  // No text here: the shapes land on the same pixels everywhere.
  EXPECT_EQ(0, differing);
}

}  // namespace
