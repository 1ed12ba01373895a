// The control bar drawn with the program's own icons from the staged
// resource file, against a reviewed reference, and the pop-up slider under
// it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/files/bundle_paths.h"
#include "foundation/host/host_procs.h"
#include "foundation/resources/resource_file.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/shapes.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "graphics/pixels/offscreen.h"
#include "pictures/gworld_image.h"
#include "pictures/pictures_init.h"
#include "platform/platform_surface.h"
#include "player/instance/player_instance.h"
#include "player/player_state.h"
#include "player/view/control_bar.h"
#include "player/view/popups/popup_slider.h"
#include "player/view/slider_commands.h"
#include "player/view/view_commands.h"
#include "player/window/application_commands.h"
#include "score/document_record.h"
#include "support/test_support.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"

namespace {

constexpr int16_t kBarWidth = 600, kBarHeight = 110;

uint32_t BarPixel(GWorldPtr port, int x, int y) {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  GetGWorldPixel(port, x, y, &r, &g, &b, &a);
  return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

bool Close(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {16, 8, 0}) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

class ControlBarIcons : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static bool once = [] {
      InitGraphicsLayer();
      InitPicturesLayer();
      EnumerateSystemFonts();
      InitTextStylePrefs();
      InitTextLayer();
      return true;
    }();
    (void)once;
  }
  void SetUp() override {
    SetApplicationFolderForTesting(std::string(CAVELO_APP_DIR) + "/");
    file_ = OpenResFile("Cavelo Player.rsr");
    SetApplicationFolderForTesting("");
    ASSERT_GT(file_, 0);
    RememberApplicationResourceFile(file_);
    in_ = PlayerInstance{};
    InitPlayerInstanceRecord(&in_, nullptr);
    view_.viewRight = kBarWidth;
    view_.viewBottom = kBarHeight;
    in_.hostView = &view_;
    in_.infoButtonShown = 0;
    in_.documentReady = 1;
    in_.document = &document_;
    port_ = NewGWorld(kBarWidth, kBarHeight, 32);
    ASSERT_NE(nullptr, port_);
    SetGWorld(port_);
    const Rect all{0, 0, kBarHeight, kBarWidth};
    const RGBColor white{65535, 65535, 65535};
    RGBBackColor(&white);
    EraseRect(&all);
  }
  void TearDown() override {
    in_.document = nullptr;
    SetGWorld(nullptr);
    if (port_) DisposeGWorld(port_);
    RememberApplicationResourceFile(-1);
    if (file_ > 0) CloseResFile(file_);
  }
  PlayerInstance in_{};
  HostViewRecord view_{};
  DocumentRecord document_{};
  GWorldPtr port_ = nullptr;
  int16_t file_ = 0;
  ScopedFoundationHost quiet_{{.ShowErrorAlert = [](const char*) { return 0; },
                               .GetMouse = [](Point* where) { *where = Point{96, 180}; }}};
};

// Reviewed: two rows of 24-pixel slot icons with soft shadows on the grey
// bevel: play; rewind, forward, pause and stop greyed (nothing to seek);
// volume, mixer, two pages, bar numbers, scroll view, tempo, the metronome
// pressed (on, with its blue tint), page setup; then print, the page arrows
// with their "1" and "3" badges, zoom, transposition down and up with "+2",
// the part slider with "-5", save, about, lyrics, mail, the empty slot's
// dots and the keyboard; under them the "Tempo" pop-up slider at 120, its
// thumb under the mouse, with its value box.
TEST_F(ControlBarIcons, TheBarShowsItsIconsAsReviewed) {
  in_.pageCount = 3;
  in_.currentPage = 2;
  in_.metronomeOn = 1;
  in_.transposeRequested = 2;
  in_.partTransposeRequested = -5;
  in_.karaokeAvailable = 1;
  std::snprintf(in_.authorMail, sizeof in_.authorMail, "ann@example.org");
  DrawControlBar(&in_);
  StartPopupSlider(&in_, TempoSlider, 120, 10, 300, "Tempo");
  DrawPopupSlider(120, &CurrentPopupSlider().rect, 10, 300);
  ASSERT_EQ(2, in_.slotRows);

  // Every shown slot has ink of its own in its cell: the icons are there.
  for (int16_t slot = 0; slot < kControlBarSlotCount; ++slot) {
    const ControlBarSlot& s = in_.controlBar[slot];
    if (!s.shown || !s.enabled) continue;
    Rect cell;
    ControlSlotRect(&in_, static_cast<int16_t>(s.displayIndex), &cell);
    int dark = 0;
    for (int y = cell.top; y < cell.bottom; ++y)
      for (int x = cell.left; x < cell.right; ++x) {
        const uint32_t p = BarPixel(port_, x, y);
        dark += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 150 ? 1 : 0;
      }
    EXPECT_GT(dark, 12) << "slot " << slot;
  }

  const std::string reference = std::string(CAVELO_TEST_FIXTURES) + "/view/control-bar-icons-600.png";
  std::vector<uint32_t> pixels;
  for (int y = 0; y < kBarHeight; ++y)
    for (int x = 0; x < kBarWidth; ++x) pixels.push_back(0xFF000000u | BarPixel(port_, x, y));
  if (std::getenv("CAVELO_UPDATE_FIXTURES")) {
    std::filesystem::create_directories(std::filesystem::path(reference).parent_path());
    ASSERT_TRUE(PlatformWritePng(reference.c_str(), reinterpret_cast<const uint8_t*>(pixels.data()), kBarWidth,
                                 kBarHeight, kBarWidth * 4));
  }
  int32_t w = 0, h = 0;
  uint8_t* expected = PlatformReadPng(reference.c_str(), &w, &h);
  ASSERT_NE(nullptr, expected) << reference;
  ASSERT_EQ(kBarWidth, w);
  ASSERT_EQ(kBarHeight, h);
  int differing = 0;
  for (int i = 0; i < kBarWidth * kBarHeight; ++i) {
    // Native 32-bit pixels, as they were written.
    uint32_t want = 0;
    std::memcpy(&want, expected + 4 * i, 4);
    differing += Close(want & 0xFFFFFF, pixels[i] & 0xFFFFFF, 24) ? 0 : 1;
  }
  PlatformFreePixels(expected);
  // Text smoothing may move a few edge pixels between machines.
  EXPECT_LT(differing, kBarWidth * kBarHeight / 200);
}

}  // namespace

namespace {

Point gTipMouse{0, 0};

// The static instance's bar under a mouse the test moves, with the staged
// tips.
class ControlBarTips : public ControlBarIcons {
 protected:
  void SetUp() override {
    ControlBarIcons::SetUp();
    InitPlayerInstance(nullptr);
    PlayerInstance& s = *GetStaticPlayerInstance();
    const Rect bounds{0, 0, kBarHeight, kBarWidth};
    SetPlayerViewBounds(&bounds);
    s.documentReady = 1;
    s.document = &document_;
    s.keepDocument = 1;  // the record is the test's: never released
    s.pageCount = 3;
    UpdateControlBar(&s);
  }
  void TearDown() override {
    GetStaticPlayerInstance()->document = nullptr;
    DisposeStaticPlayerInstance();
    ControlBarIcons::TearDown();
  }
  // The mouse in the middle of a shown slot's cell.
  void Over(int16_t slot) {
    PlayerInstance& s = *GetStaticPlayerInstance();
    UpdateControlBar(&s);
    int16_t index = 0;
    for (int16_t i = 0; i < slot; ++i) index += s.controlBar[i].shown ? 1 : 0;
    Rect cell;
    ControlSlotRect(&s, index, &cell);
    gTipMouse = Point{static_cast<int16_t>((cell.top + cell.bottom) / 2), static_cast<int16_t>((cell.left + cell.right) / 2)};
  }
  std::string Tip() {
    char text[256];
    GetPlayerHoverHelp(text, sizeof text);
    return text;
  }
  ScopedFoundationHost mouse_{{.ShowErrorAlert = [](const char*) { return 0; },
                               .GetMouse = [](Point* where) { *where = gTipMouse; }}};
};

TEST_F(ControlBarTips, EachSlotHasItsTipInBothForms) {
  PlayerInstance& s = *GetStaticPlayerInstance();
  s.interfaceLanguage = 1;
  Over(12);
  EXPECT_EQ("Metronome on (hold: count-in bars; secondary button: its volume)", Tip());
  s.metronomeOn = 1;
  EXPECT_EQ("Metronome off (hold: count-in bars; secondary button: its volume)", Tip());
  Over(16);
  EXPECT_EQ("Next page", Tip());
  s.interfaceLanguage = 0;
  EXPECT_EQ("Page suivante", Tip());
  s.interfaceLanguage = 7;  // Dutch: the English texts
  EXPECT_EQ("Next page", Tip());
  gTipMouse = Point{100, 590};
  EXPECT_EQ("", Tip()) << "below the bar";
}

TEST_F(ControlBarTips, AClickInTheViewRunsTheSlotUnderTheMouse) {
  PlayerInstance& s = *GetStaticPlayerInstance();
  ASSERT_EQ(0, s.twoPages);
  Over(8);
  ClickScoreViewItem(nullptr, true);
  EXPECT_EQ(1, s.twoPages);
  Over(16);
  ClickScoreViewItem(nullptr, true);
  EXPECT_EQ(2, s.currentPage);
  // From global coordinates through the instance's port (here at the origin).
  Over(8);
  s.hostView->port = port_;
  EXPECT_TRUE(PlugInClick(&s, gTipMouse));
  EXPECT_EQ(0, s.twoPages);
  EXPECT_FALSE(PlugInClick(&s, Point{100, 590})) << "below the bar";
}

}  // namespace
