// Band backgrounds, the status line and the control bar's badges drawn into
// an offscreen port and sampled.
#include <gtest/gtest.h>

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
