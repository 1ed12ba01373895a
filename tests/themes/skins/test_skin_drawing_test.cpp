// The test skin drawn end to end: selected from its theme folder, its push
// button, document frame and scroll bar are made of the cells the loader cut
// (told apart by their colours), and an element whose pieces the picture
// lacks falls back to the built-in look.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/files/app_folders.h"
#include "foundation/memory/collection.h"
#include "support/test_support.h"
#include "themes/appearance.h"
#include "themes/loading/theme_folders.h"
#include "themes/skins/skin_pieces.h"
#include "themes/test_skin.h"
#include "themes/theme_manager.h"
#include "themes/themes_test_support.h"

namespace fs = std::filesystem;
using namespace test_skin;

namespace {

class TestSkinDrawing : public ThemesTest {
 protected:
  void SetUp() override {
    ThemesTest::SetUp();
    ResetApplicationFoldersForTesting();
    ResetThemeFoldersForTesting();
    themes_ = config_.path() + "/Vantrel Preferences/Themes/";
  }
  void TearDown() override {
    SetCurrentThemeCollection(nullptr);
    SetCurrentThemeFolderPath("");
    ResetThemeFoldersForTesting();
    ResetApplicationFoldersForTesting();
    FreeSkinPixmapCache();
    ThemesTest::TearDown();
  }
  void Select(const TestSkin& skin, const std::string& name) {
    fs::create_directories(themes_ + name);
    ASSERT_TRUE(skin.WriteTheme(themes_ + name));
    SetTheme(name.c_str());
    ASSERT_STREQ(GetCurrentThemeName(), name.c_str());
    ASSERT_FALSE(IsThemeDrawnByHand());
  }
  TempFolder config_;
  ScopedEnv configHome_{"XDG_CONFIG_HOME", config_.path()};
  std::string themes_;
};

// "row R, column C" when the colour is a cell's, else its hex value.
std::string CellOf(uint32_t rgb) {
  const int row = static_cast<int>(rgb >> 16) - 0x10, g = static_cast<int>(rgb >> 8 & 0xFF) - 0x20;
  if ((rgb & 0xFF) == 0x80 && row >= 1 && row <= kLastRow && g >= 8 && g % 8 == 0)
    return "row " + std::to_string(row) + ", column " + std::to_string(g / 8);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%06X", rgb);
  return hex;
}

std::string Cell(int row, int column) { return CellOf(CellColour(row, column)); }

// The push button's frame around a rectangle: its nine pieces of the active
// state (rows 80 to 82 of the picture), through their masks.
TEST_F(TestSkinDrawing, APushButtonIsDrawnFromTheNinePiecesOfItsState) {
  Select(TestSkin(), "TestSkin");
  WindowLikePort window(120, 80);
  const Rect r = R(20, 20, 80, 44);  // the frame: 4 pixels around it
  DrawSkinElement(false, true, &r, false, kSkinPushButton, kThemeStateActive, 0);
  struct Sample {
    const char* what;
    int16_t x, y;
    std::string cell;
  };
  const Sample samples[] = {
      {"top", 50, 17, Cell(80, 2)},        {"left", 17, 32, Cell(81, 1)},        {"centre", 50, 32, Cell(81, 2)},
      {"right", 82, 32, Cell(81, 3)},      {"bottom", 50, 46, Cell(82, 2)},      {"top-left", 18, 18, Cell(80, 1)},
      {"bottom-right", 82, 46, Cell(82, 3)}, {"the masked corner", 16, 16, "FFFFFF"}, {"outside", 10, 10, "FFFFFF"},
  };
  for (const Sample& s : samples) EXPECT_EQ(CellOf(window.At(s.x, s.y)), s.cell) << s.what;

  // Pressed: the state-2 pieces (rows 83 to 85).
  DrawSkinElement(false, true, &r, false, kSkinPushButton, kThemeStatePressed, 0);
  EXPECT_EQ(CellOf(window.At(50, 32)), Cell(84, 2));
  // The default button: the state-5 pieces (rows 89 to 91).
  DrawSkinElement(false, true, &r, false, kSkinPushButton, kThemeStateActive, kThemeAdornmentDefault);
  EXPECT_EQ(CellOf(window.At(50, 17)), Cell(89, 2));
}

// A document window's frame, active: the top pieces of the state-1 block
// (rows 35 to 37, columns 4 to 6); a window frame has no centre piece.
TEST_F(TestSkinDrawing, ADocumentFrameIsDrawnFromItsPieces) {
  Select(TestSkin(), "TestSkin");
  WindowLikePort window(120, 80);
  const Rect r = R(20, 20, 100, 60);
  const uint32_t before = window.At(60, 40);
  DrawSkinElement(false, true, &r, false, kThemeDocumentWindow, kThemeStateActive, 0);
  EXPECT_EQ(CellOf(window.At(60, 17)), Cell(35, 5)) << "top";
  EXPECT_EQ(CellOf(window.At(17, 40)), Cell(36, 4)) << "left";
  EXPECT_EQ(CellOf(window.At(102, 62)), Cell(37, 6)) << "bottom-right";
  EXPECT_EQ(window.At(60, 40), before) << "no centre";
  DrawSkinElement(false, true, &r, false, kThemeDocumentWindow, kThemeStateInactive, 0);
  EXPECT_EQ(CellOf(window.At(60, 17)), Cell(35, 2)) << "inactive: the state-0 block";
}

// Without its pieces an element draws the built-in look, pixel for pixel
// what a theme without any pieces draws.
TEST_F(TestSkinDrawing, AnElementWithoutItsPiecesFallsBackToTheBuiltInLook) {
  const Rect r = R(20, 20, 80, 44);
  auto draw = [&](std::string* pixels) {
    WindowLikePort window(120, 80);
    DrawSkinElement(false, true, &r, false, kSkinPushButton, kThemeStateActive, 0);
    int32_t w = 0, h = 0;
    *pixels = PortPixelsAsArgb(window.port, &w, &h);
    return window.At(50, 32);
  };
  Select(TestSkin().Without({80}), "NoButtonTop");
  std::string partial, none;
  const uint32_t centre = draw(&partial);
  EXPECT_NE(CellOf(centre), Cell(81, 2)) << "one missing piece: none of the element's are drawn";
  // The same margins, no pieces at all.
  std::vector<Row> rows = StandardRows();
  for (int row = 77; row <= 94; ++row) rows[static_cast<size_t>(row)].widths.clear(), rows[static_cast<size_t>(row)].height = 0;
  Select(TestSkin(rows), "NoButton");
  const int16_t margins[10] = {4, 4, 4, 4, 2, 2, 0, 0, 0, 0};
  AddCollectionItem(GetCurrentThemeCollection(), MakeTag("twsh"), kSkinPushButton, sizeof margins, margins);
  draw(&none);
  EXPECT_EQ(partial, none);
  EXPECT_EQ(centre, 0xC0C0C0u) << "the built-in grey";
}

// Through the appearance calls: the document frame, the push button and the
// scroll bar of the test skin (without its shade masks, so the pieces show
// bare) are made of its cells, each in the active state's.
TEST_F(TestSkinDrawing, TheAppearanceCallsDrawTheFrameButtonAndScrollBarFromThePieces) {
  Select(TestSkin().Without({92, 93, 94}), "TestSkin");
  Rect insets;
  GetSkinFrameInsets(kThemeDocumentWindow, false, &insets);
  ASSERT_EQ(insets.top, 4) << "the frame margins measured from the pieces";
  WindowLikePort window(200, 120, insets.top, insets.left, insets.bottom, insets.right);
  const Rect content = R(0, 0, 200, 120);
  DrawThemeWindowFrame(kThemeDocumentWindow, &content, kThemeStateActive, nullptr,
                       kThemeWindowHasCloseBox | kThemeWindowHasTitleText, nullptr, nullptr);
  const Rect button = R(20, 20, 80, 44);
  ThemeButtonDrawInfo info{kThemeStateActive, 0, 0};
  DrawThemeButton(&button, kThemePushButton, &info, nullptr, nullptr, nullptr, nullptr);
  ThemeTrackDrawInfo bar{};
  bar.kind = kThemeScrollBar;
  bar.bounds = R(184, 16, 199, 104);
  bar.min = 0, bar.max = 10, bar.value = 5;
  bar.enableState = kThemeTrackActive;
  DrawThemeTrack(&bar, nullptr, nullptr, nullptr);
  const Rect outer = R(184, 1, 199, 119);
  DrawThemeScrollBarArrows(&outer, kThemeTrackActive, 0, false, nullptr);
  struct Sample {
    const char* what;
    int16_t x, y;  // buffer pixels
    std::string cell;
  };
  const Sample samples[] = {
      {"frame, top", 100, 1, Cell(35, 5)},
      {"frame, left", 1, 60, Cell(36, 4)},
      {"button, top", 48, 23, Cell(80, 2)},
      {"button, centre", 50, 36, Cell(81, 2)},
      {"scroll bar thumb (group 11)", 194, 60, Cell(18, 4)},
      {"scroll bar track above the thumb (group 15)", 194, 24, Cell(21, 2)},
      {"scroll bar track below the thumb (group 16)", 194, 40, Cell(22, 2)},
      {"arrow before (group 0)", 194, 9, Cell(13, 2)},
      {"arrow after (group 0)", 194, 114, Cell(13, 2)},
  };
  for (const Sample& s : samples) EXPECT_EQ(CellOf(window.At(s.x, s.y)), s.cell) << s.what;
  info.state = kThemeStatePressed;
  DrawThemeButton(&button, kThemePushButton, &info, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(CellOf(window.At(50, 36)), Cell(84, 2)) << "pressed: the state-2 pieces";
}

// A push button whose active pieces the picture lacks draws, through the
// same call, the built-in look (the shade masks left out as well: they are
// laid over whatever the frame drew).
TEST_F(TestSkinDrawing, AButtonWithoutItsPiecesDrawsTheBuiltInLookThroughTheCall) {
  Select(TestSkin().Without({80, 92, 93, 94}), "NoButtonTop");
  WindowLikePort window(120, 80);
  const Rect button = R(20, 20, 80, 44);
  const ThemeButtonDrawInfo info{kThemeStateActive, 0, 0};
  DrawThemeButton(&button, kThemePushButton, &info, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(CellOf(window.At(50, 32)), "C0C0C0") << "the built-in grey";
}

}  // namespace
