// The scrolling page view of a loaded score drawn into an offscreen port:
// the measure-number bar across the top with a cell per measure at the
// staff's bar lines, the staves below it, scrolling, and the page view back
// when it is switched off.
#include "player/view/scrolling_view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engraving/engraving_init.h"
#include "engraving/music_font.h"
#include "engraving/view_modes.h"
#include "foundation/host/host_procs.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/shapes.h"
#include "graphics/fonts/fonts.h"
#include "graphics/geometry.h"
#include "graphics/graphics_init.h"
#include "graphics/pixels/offscreen.h"
#include "notation/notation_init.h"
#include "notation/staff_vertical_layout.h"
#include "pictures/gworld_image.h"
#include "pictures/pictures_init.h"
#include "platform/platform_surface.h"
#include "player/instance/application_commands.h"
#include "player/instance/document_loading.h"
#include "player/instance/player_instance.h"
#include "player/view/colour_schemes.h"
#include "player/view/control_bar.h"
#include "player/view/page_pictures.h"
#include "player/view/about_box.h"
#include "player/view/view_commands.h"
#include "player/view/view_drawing.h"
#include "score/score_record.h"
#include "score/time/measure_table.h"
#include "engraving/page_items/image_cache.h"
#include "player/view/view_layout.h"
#include "support/score_builder.h"
#include "support/score_native_writer.h"
#include "support/test_support.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"

namespace {

constexpr int16_t kWidth = 640, kHeight = 480;

std::string NativeScore(int32_t measures) {
  ScoreBuilder b;
  b.Measures(measures);
  StaffHandle staff = b.AddStaff();
  for (int32_t m = 0; m < measures; ++m)
    for (int32_t q = 0; q < 4; ++q) b.Note(staff, (m * 4 + q) * 40320, 64 + (m % 5) + q, 40320);
  // A staff of the usual size with room above its lines.
  (*staff)->staffSize = 72;
  InitStaffVerticalLayout(staff);
  SetStaffTopMargin(staff, 40);
  UpdateStaffBodyHeight(staff);
  b.Refresh();
  const std::vector<uint8_t> bytes = WriteNativeFile(b.document(), false);
  return std::string(bytes.begin(), bytes.end());
}

uint32_t PixelAt(GWorldPtr port, int x, int y) {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  GetGWorldPixel(port, x, y, &r, &g, &b, &a);
  return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

bool Near(uint32_t a, uint32_t b, int tolerance = 6) {
  for (int shift : {16, 8, 0}) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

// Ink: clearly darker than any paper or band colour of the default scheme.
bool Dark(uint32_t rgb) { return ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF) < 3 * 180; }

class ScrollingView : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static bool once = [] {
      InitGraphicsLayer();
      InitPicturesLayer();
      EnumerateSystemFonts();
      InitTextStylePrefs();
      InitTextLayer();
      ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; }});
      InitEngravingLayer();
      InitNotationLayer();
      RegisterMusicFontFrom((std::string(CAVELO_APP_DIR) + "/Fonts").c_str());
      return true;
    }();
    (void)once;
  }
  void SetUp() override {
    ASSERT_TRUE(WasMusicFontFound());
    InitPlayerInstance(nullptr);
    SetCacheFolderForTesting(folder_.path());
    const Rect bounds{0, 0, kHeight, kWidth};
    SetPlayerViewBounds(&bounds);
    port_ = NewGWorld(kWidth, kHeight, 32);
    ASSERT_NE(nullptr, port_);
    SetGWorld(port_);
    const std::string path = folder_.File("tune.mus");
    WriteWholeFile(path, NativeScore(12));
    std::snprintf(in().sourcePath, sizeof in().sourcePath, "%s", path.c_str());
    std::snprintf(in().sourceName, sizeof in().sourceName, "tune.mus");
    PlugInLoadDoc(&in());
    ASSERT_NE(nullptr, in().document) << PlayerLoadError();
    in().keepDocument = 1;
    SelectColourScheme(&in(), 0xFFFF);
  }
  void TearDown() override {
    ClosePlayerDocument();
    DisposeStaticPlayerInstance();
    SetCacheFolderForTesting("");
    SetGWorld(nullptr);
    if (port_) DisposeGWorld(port_);
  }
  static PlayerInstance& in() { return *GetStaticPlayerInstance(); }
  uint32_t At(int x, int y) const { return PixelAt(port_, x, y); }
  TempFolder folder_;
  AlertRecorder alerts_;
  GWorldPtr port_ = nullptr;
};

// Cell edges: a bevel's dark column at each measure's x within the bar.
int DarkRowsAt(GWorldPtr port, int x, int top, int bottom) {
  int dark = 0;
  for (int y = top; y < bottom; ++y) {
    bool any = false;
    for (int dx = -1; dx <= 1; ++dx) any |= Dark(PixelAt(port, x + dx, y));
    dark += any ? 1 : 0;
  }
  return dark;
}

class ScrollingStrip : public ScrollingView {
 protected:
  void SetUp() override {
    ScrollingView::SetUp();
    saved_ = SetImageCache(nullptr);
    SetImageCache(LoadCommonImages((std::string(CAVELO_APP_DIR) + "/Icons/Common").c_str(), nullptr, true, true));
  }
  void TearDown() override {
    FreeImageCache();
    SetImageCache(saved_);
    ScrollingView::TearDown();
  }
  // The x in the window of measure m's left edge, the strip scrolled by scrollX.
  int MeasureX(int32_t m, int32_t scrollX) {
    Rect area;
    PageAreaInnerRect(&in(), &area);
    ScoreHandle score = in().document->currentScore;
    return area.left + 12 + (*score)->headerWidth + GetMeasureXStart(score, m) - scrollX;
  }
  ImageCache saved_ = nullptr;
};

TEST_F(ScrollingStrip, TheBarStandsAboveTheStavesWithACellPerMeasure) {
  ToggleScrollingPageView(&in());
  PlugInDoDraw(&in(), true);
  ScoreHandle score = in().document->currentScore;
  EXPECT_EQ(0, (*score)->scoreViewMode);
  Rect area;
  PageAreaInnerRect(&in(), &area);
  // Each visible measure's cell edge runs down the bar; the middle of a cell is grey, not dark.
  int cells = 0;
  for (int32_t m = 1; m < (*score)->measureCount && MeasureX(m, 0) < area.right - 4; ++m, ++cells) {
    SCOPED_TRACE(m);
    EXPECT_GE(DarkRowsAt(port_, MeasureX(m, 0), area.top + 2, area.top + 13), 8);
    const int middle = (MeasureX(m - 1, 0) + MeasureX(m, 0)) / 2;
    EXPECT_FALSE(Dark(At(middle, area.top + 3))) << std::hex << At(middle, area.top + 3);
  }
  EXPECT_GE(cells, 2);
  // The staves stand below the bar: ink under it, none of the bar's grey there.
  int ink = 0;
  for (int y = area.top + 21; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) ink += Dark(At(x, y)) ? 1 : 0;
  EXPECT_GT(ink, 300);
  const std::string reference = std::string(CAVELO_TEST_FIXTURES) + "/view/scrolling-view-640x480.png";
  std::vector<uint32_t> pixels;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) pixels.push_back(0xFF000000u | At(x, y));
  if (std::getenv("CAVELO_UPDATE_FIXTURES")) {
    ASSERT_TRUE(PlatformWritePng(reference.c_str(), reinterpret_cast<const uint8_t*>(pixels.data()), kWidth, kHeight,
                                 kWidth * 4));
  }
  int32_t w = 0, h = 0;
  uint8_t* expected = PlatformReadPng(reference.c_str(), &w, &h);
  ASSERT_NE(nullptr, expected) << reference;
  ASSERT_EQ(kWidth, w);
  ASSERT_EQ(kHeight, h);
  int differing = 0;
  for (int i = 0; i < kWidth * kHeight; ++i) {
    const uint8_t* e = expected + 4 * i;
    const uint32_t want = (uint32_t{e[0]} << 16) | (uint32_t{e[1]} << 8) | e[2];
    differing += Near(want, pixels[i] & 0xFFFFFF, 24) ? 0 : 1;
  }
  PlatformFreePixels(expected);
  EXPECT_LT(differing, kWidth * kHeight / 200);
}

// Scrolled by three measures, the fourth measure's cell starts right of the
// header; switched off, the pages come back.
TEST_F(ScrollingStrip, ScrollingMovesTheCellsWithTheStavesAndOffShowsThePages) {
  ToggleScrollingPageView(&in());
  PlugInDoDraw(&in(), true);
  ScoreHandle score = in().document->currentScore;
  const int32_t scrollX = GetMeasureXStart(score, 3);
  in().scrollPosH = scrollX;
  PlugInDoDraw(&in(), true);
  Rect area;
  PageAreaInnerRect(&in(), &area);
  for (int32_t m : {4, 5}) {
    SCOPED_TRACE(m);
    ASSERT_LT(MeasureX(m, scrollX), area.right);
    EXPECT_GE(DarkRowsAt(port_, MeasureX(m, scrollX), area.top + 2, area.top + 13), 8);
    EXPECT_LT(DarkRowsAt(port_, MeasureX(m, scrollX) - 25, area.top + 2, area.top + 13), 4);
  }
  // A score that comes back in its page view is switched to the strip again.
  SetViewMode(score, 2);
  PlugInDoDraw(&in(), true);
  EXPECT_EQ(0, (*score)->scoreViewMode);
  EXPECT_GE(DarkRowsAt(port_, MeasureX(4, scrollX), area.top + 2, area.top + 13), 8);
  ToggleScrollingPageView(&in());
  EXPECT_EQ(2, (*score)->scoreViewMode);
  EXPECT_EQ(0, in().scrollPosH);
  PlugInDoDraw(&in(), true);
  EXPECT_FALSE(EmptyRect(&in().drawnPagesRect));
}

}  // namespace
