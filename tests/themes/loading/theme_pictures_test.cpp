// Cutting theme pictures: the two marker layouts, the edge corrections, the
// size limits of pieces and brushes, measured frame margins, and pictures
// whose grid is missing or damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "foundation/files/app_folders.h"
#include "foundation/files/bundle_paths.h"
#include "graphics/graphics_test_support.h"
#include "graphics/pixels/offscreen.h"
#include "platform/platform_surface.h"
#include "support/test_support.h"
#include "themes/loading/theme_folders.h"
#include "themes/loading/theme_pictures.h"
#include "themes/appearance.h"
#include "themes/theme_manager.h"
#include "themes/themes_host.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kEdge = 0x00FF00, kMarker = 0xFF0000, kSecond = 0x0000FF,
                   kInk = 0x202020, kOther = 0x808080;

// A picture of host-order pixels, filled with the transparent white.
struct Picture {
  Picture(int32_t w, int32_t h) : width(w), height(h), pixels(static_cast<size_t>(w * h), kWhite) {
    Set(1, 0, kEdge), Set(2, 0, kOther);
  }
  void Set(int32_t x, int32_t y, uint32_t c) { pixels[static_cast<size_t>(y * width + x)] = c; }
  void Fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c) {
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x) Set(x, y, c);
  }
  ThemePicture View() const {
    return ThemePicture{reinterpret_cast<const uint8_t*>(pixels.data()), width, height,
                        static_cast<uint32_t>(width * 4)};
  }
  int32_t width, height;
  std::vector<uint32_t> pixels;
};

struct Cell {
  int32_t top = -1, bottom = -1, left = -1, right = -1;
  bool operator==(const Cell&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Cell& c) {
  return o << "top " << c.top << " bottom " << c.bottom << " left " << c.left << " right " << c.right;
}
bool Find(const Picture& p, int32_t row, int32_t column, Cell* cell) {
  return FindThemeCell(p.View(), row, column, &cell->top, &cell->bottom, &cell->left, &cell->right);
}

// Separate markers: row runs down column 0 (the first at lines 1 and 2, the
// marker line 2), column runs along line 2.
Picture SeparateGrid(int32_t w = 40, int32_t h = 40) {
  Picture p(w, h);
  p.Fill(0, 1, 1, 3, kMarker);  // row run 1: lines 1-2
  p.Set(1, 2, kMarker);         // line 2 is the marker line; column run 1: x 0-1
  p.Fill(20, 2, 22, 3, kMarker);  // column run 2
  p.Set(35, 2, kMarker);          // column run 3
  p.Fill(0, 10, 1, 13, kMarker);  // row run 2: lines 10-12
  p.Set(0, 30, kMarker);          // row run 3
  if (h > 38) p.Set(0, 38, kMarker);  // row run 4
  return p;
}

TEST(ThemeCells, SeparateMarkersOpenTheirCells) {
  Picture p = SeparateGrid();
  Cell c;
  ASSERT_TRUE(Find(p, 2, 1, &c));
  EXPECT_EQ(c, (Cell{12, 30, 1, 20}));
  ASSERT_TRUE(Find(p, 2, 2, &c));
  EXPECT_EQ(c, (Cell{12, 30, 21, 35}));
  ASSERT_TRUE(Find(p, 1, 1, &c));
  EXPECT_EQ(c, (Cell{2, 10, 1, 20}));
  ASSERT_TRUE(Find(p, 3, 1, &c));
  EXPECT_EQ(c, (Cell{30, 38, 1, 20}));
  EXPECT_FALSE(Find(p, 4, 1, &c)) << "no marker after the last run";
  EXPECT_FALSE(Find(p, 2, 3, &c)) << "no marker after the last column";
  EXPECT_FALSE(Find(p, 0, 1, &c));
  EXPECT_FALSE(Find(p, 1, 0, &c));
  EXPECT_FALSE(Find(p, 9, 1, &c));
}

TEST(ThemeCells, EdgePixelsMoveTheCellsEnds) {
  Picture p = SeparateGrid();
  p.Set(0, 29, kEdge);  // before the bottom marker: one line less
  p.Set(36, 2, kEdge);  // after the right marker: one column more
  Cell c;
  ASSERT_TRUE(Find(p, 2, 2, &c));
  EXPECT_EQ(c, (Cell{12, 29, 21, 36}));

  // With (1, 0) and (2, 0) alike the edge colour is red 1, green 2, blue 3.
  p.Set(2, 0, kEdge);
  ASSERT_TRUE(Find(p, 2, 2, &c));
  EXPECT_EQ(c, (Cell{12, 30, 21, 35}));
  p.Set(0, 29, 0x010203);
  p.Set(34, 2, 0x010203);
  ASSERT_TRUE(Find(p, 2, 2, &c));
  EXPECT_EQ(c, (Cell{12, 29, 21, 34}));
}

TEST(ThemeCells, AnEdgeCorrectionNeverReachesPastThePicture) {
  Picture p = SeparateGrid(40, 31);  // the bottom marker of row 2 is the last line
  p.Set(39, 2, kMarker);
  Cell c;
  ASSERT_TRUE(Find(p, 2, 2, &c));
  EXPECT_EQ(c.bottom, 30);
  EXPECT_LE(c.right, 40);
}

TEST(ThemeCells, SpanningMarkersInTwoColoursLetCellsTouch) {
  Picture p(30, 30);
  p.Set(0, 1, kMarker), p.Set(1, 1, kSecond);  // the two marker colours
  p.Fill(1, 3, 5, 4, kMarker), p.Fill(5, 3, 10, 4, kSecond);  // marker line 3: columns 1-5, 5-10
  p.Fill(0, 5, 1, 10, kMarker), p.Fill(0, 10, 1, 21, kSecond);
  Cell c;
  ASSERT_TRUE(Find(p, 1, 1, &c));
  EXPECT_EQ(c, (Cell{5, 10, 1, 5}));
  ASSERT_TRUE(Find(p, 2, 2, &c));
  EXPECT_EQ(c, (Cell{10, 21, 5, 10}));
  EXPECT_FALSE(Find(p, 3, 1, &c));
  EXPECT_FALSE(Find(p, 1, 3, &c));

  // Without a marker line above the row there is no cell.
  p.Fill(1, 3, 10, 4, kWhite);
  EXPECT_FALSE(Find(p, 1, 1, &c));
}

TEST(ThemeCells, PiecesAndBrushesKeepTheirLimits) {
  Picture p(260, 200);
  p.Fill(0, 1, 1, 3, kMarker);
  p.Set(1, 2, kMarker);
  p.Set(201, 2, kMarker);
  p.Fill(0, 10, 1, 11, kMarker);  // row 2: lines 10 to 90 (80 lines)
  p.Set(0, 90, kMarker);
  p.Set(0, 140, kMarker);         // row 3: lines 90 to 140 (50 lines)
  p.Fill(30, 20, 40, 30, kInk);   // opaque ink inside cell (2, 1)
  auto piece = std::make_unique<SkinPiece>();
  // Cell (2, 1) spans x 1 to 201: 200 wide, 80 high.
  ASSERT_TRUE(ExtractThemeCell(p.View(), 2, 1, piece.get()));
  EXPECT_EQ(piece->width, 64);
  EXPECT_EQ(piece->height, 64);
  const int32_t inkAt = (20 - 10) * 64 + (30 - 1), clearAt = 0 * 64 + 5;
  EXPECT_EQ(piece->colour[inkAt], kInk);
  EXPECT_EQ(piece->mask[inkAt], 0xFFFFFFu);
  EXPECT_EQ(piece->colour[clearAt], 0u);
  EXPECT_EQ(piece->mask[clearAt], 0u);

  auto mask = std::make_unique<SkinShadeMask>();
  ASSERT_TRUE(ExtractThemeMask(p.View(), 2, 1, mask.get(), true));
  EXPECT_EQ(mask->pixels[inkAt], 0xDFDFDFu);
  EXPECT_EQ(mask->pixels[clearAt], 0u);

  auto brush = std::make_unique<ThemeBrushImage>();
  ASSERT_TRUE(ExtractThemeBrush(p.View(), 3, brush.get()));
  EXPECT_EQ(brush->width, 128);
  EXPECT_EQ(brush->height, 50);
}

TEST(ThemeCells, DamagedPicturesNeverReadOutsideAndGiveSaneCells) {
  std::mt19937 random(49);
  const uint32_t palette[] = {kWhite, kMarker, kSecond, kEdge, kInk};
  for (int round = 0; round < 3000; ++round) {
    const int32_t w = 1 + static_cast<int32_t>(random() % 24), h = 1 + static_cast<int32_t>(random() % 24);
    // Exactly the picture's bytes, so a read past them is caught.
    std::vector<uint32_t> pixels(static_cast<size_t>(w * h));
    for (uint32_t& px : pixels) px = palette[random() % 5] | (random() % 2 ? 0xFF000000u : 0);
    const ThemePicture view{reinterpret_cast<const uint8_t*>(pixels.data()), w, h, static_cast<uint32_t>(w * 4)};
    for (int32_t row = 0; row <= 4; ++row)
      for (int32_t column = 0; column <= 4; ++column) {
        int32_t t, b, l, r;
        if (!FindThemeCell(view, row, column, &t, &b, &l, &r)) continue;
        ASSERT_TRUE(t >= 0 && b <= h && l >= 0 && r <= w) << w << "x" << h << " " << t << " " << b << " " << l
                                                          << " " << r;
      }
    auto piece = std::make_unique<SkinPiece>();
    ExtractThemeCell(view, 1, 1, piece.get());
  }
  // Pictures too small for the special pixels hold no grid.
  Picture tiny(2, 2);
  Cell c;
  EXPECT_FALSE(Find(tiny, 1, 1, &c));
  EXPECT_FALSE(FindThemeCell(ThemePicture{}, 1, 1, &c.top, &c.bottom, &c.left, &c.right));
}

// A frame block of 3 × 3 cells of 7 × 7 pixels at rows 2..4, columns 1..3;
// its top piece has two clear lines at its bottom, its left piece one clear
// column at its right.
Picture FramePicture() {
  Picture p(40, 40);
  p.Fill(0, 1, 1, 3, kMarker);
  p.Set(1, 2, kMarker);
  for (int32_t x : {8, 15, 22, 29}) p.Set(x, 2, kMarker);  // columns 1-3: x 1-8, 8-15, 15-22
  for (int32_t y : {9, 16, 23, 30}) p.Set(0, y, kMarker);  // rows 2-4: lines 9-16, 16-23, 23-30
  p.Fill(2, 9, 22, 30, kInk);
  p.Fill(9, 14, 15, 16, kWhite);  // top piece (row 2, column 2): its last two lines clear
  p.Fill(7, 16, 8, 23, kWhite);   // left piece (row 3, column 1): its last column clear
  return p;
}

class ThemeFrames : public GraphicsTest {};

TEST_F(ThemeFrames, FrameMarginsAreMeasuredUnlessGiven) {
  const Picture p = FramePicture();
  Collection c = NewCollection();
  CutThemeFrame(p.View(), 2, 1, 1004, 0, true, c);
  int16_t m[10] = {0};
  int32_t size = sizeof m;
  ASSERT_EQ(GetCollectionItem(c, MakeTag("twsh"), 1004, &size, m), 0);
  // Cells are 7 x 7. top 7 - 2 = 5, left 7 - 1 = 6, right 7, bottom 7; d = 1
  // takes one from right and bottom. The top-left piece's first line starts
  // with one clear pixel (corner 2); the bottom-left piece's first column is
  // clear (k = 7, so 2 x (7 - 1 - 1) = 10).
  const int16_t expected[10] = {5, 6, 6, 6, 2, 2, 10, 10, 1, 1};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(m[i], expected[i]) << "field " << i + 1;
  size = 0;
  EXPECT_EQ(GetCollectionItem(c, MakeTag("tbed"), MakeSkinPieceId(1004, 15, 0), &size, nullptr), 0);
  EXPECT_EQ(GetCollectionItem(c, MakeTag("tbed"), MakeSkinPieceId(1004, 12, 0), &size, nullptr), 0);
  EXPECT_EQ(size, 4 + 7 * 7 * 8);

  // A "MARGIN" line keeps its four values; the others are still measured.
  const int16_t given[10] = {9, 8, 7, 6, 0, 0, 0, 0, 0, 0};
  AddCollectionItem(c, MakeTag("twsh"), 1005, sizeof given, given);
  CutThemeFrame(p.View(), 2, 1, 1005, 0, false, c);
  size = sizeof m;
  ASSERT_EQ(GetCollectionItem(c, MakeTag("twsh"), 1005, &size, m), 0);
  EXPECT_EQ(m[0], 9);
  EXPECT_EQ(m[3], 6);
  EXPECT_EQ(m[8], 1);
  EXPECT_NE(GetCollectionItem(c, MakeTag("tbed"), MakeSkinPieceId(1005, 15, 0), &size, nullptr), 0);

  // No cells: all zeros still stored.
  CutThemeFrame(p.View(), 20, 1, 1009, 0, true, c);
  size = sizeof m;
  ASSERT_EQ(GetCollectionItem(c, MakeTag("twsh"), 1009, &size, m), 0);
  for (int16_t v : m) EXPECT_EQ(v, 0);
  DisposeCollection(c);
}

class ThemeLoading : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    ResetApplicationFoldersForTesting();
    ResetThemeFoldersForTesting();
    themes_ = config_.path() + "/Vantrel Preferences/Themes/";
  }
  void TearDown() override {
    SetCurrentThemeCollection(nullptr);
    SetCurrentThemeFolderPath("");
    ResetThemeFoldersForTesting();
    ResetApplicationFoldersForTesting();
    GraphicsTest::TearDown();
  }
  void Theme(const std::string& name, const std::string& setup) {
    fs::create_directories(themes_ + name);
    WriteWholeFile(themes_ + name + "/Setup.txt", setup);
  }
  TempFolder config_;
  ScopedEnv configHome_{"XDG_CONFIG_HOME", config_.path()};
  std::string themes_;
};

bool HasItem(const char (&tag)[5], int32_t id) {
  int32_t size = 0;
  return GetCollectionItem(GetCurrentThemeCollection(), MakeTag(tag), id, &size, nullptr) == 0;
}

TEST_F(ThemeLoading, AThemePictureIsCutIntoItsPieces) {
  Theme("Skin", "THEMEPICTURE skin.png\nBACKGROUNDPICTURE back.bin\n");
  Picture p = SeparateGrid();
  p.Fill(3, 12, 10, 20, kInk);
  for (uint32_t& px : p.pixels) px |= 0xFF000000u;
  ASSERT_TRUE(PlatformWritePng((themes_ + "Skin/skin.png").c_str(), reinterpret_cast<const uint8_t*>(p.pixels.data()),
                               p.width, p.height, p.width * 4));
  WriteWholeFile(themes_ + "Skin/back.bin", "any bytes");
  SetTheme("Skin");
  EXPECT_STREQ(GetCurrentThemeName(), "Skin");
  // Rows 1 and 2 are groups 33 and 34: cell 1 is state 0, cell 2 state 1.
  EXPECT_TRUE(HasItem("tico", 33 * 256 + 0));
  EXPECT_TRUE(HasItem("tico", 34 * 256 + 1));
  EXPECT_FALSE(HasItem("tico", 34 * 256 + 2)) << "the grid has two columns";
  EXPECT_FALSE(IsThemeDrawnByHand());
  int32_t size = 0;
  ASSERT_EQ(GetCollectionItem(GetCurrentThemeCollection(), MakeTag("tpct"), 0, &size, nullptr), 0);
  EXPECT_EQ(size, 9);
}

TEST_F(ThemeLoading, APictureWithoutAGridLeavesTheNativeLook) {
  AlertRecorder alerts;
  Theme("Plain", "THEMEBMP plain.png\n");
  Picture p(20, 20);  // no markers at all
  for (uint32_t& px : p.pixels) px |= 0xFF000000u;
  ASSERT_TRUE(PlatformWritePng((themes_ + "Plain/plain.png").c_str(),
                               reinterpret_cast<const uint8_t*>(p.pixels.data()), p.width, p.height, p.width * 4));
  SetTheme("Plain");
  EXPECT_TRUE(IsThemeDrawnByHand());
  EXPECT_TRUE(alerts.errorAlerts.empty());

  Theme("Broken", "THEMEBMP broken.png\n");
  WriteWholeFile(themes_ + "Broken/broken.png", "\x89PNG\r\n\x1a\n truncated");
  SetTheme("Broken");
  EXPECT_STREQ(GetCurrentThemeName(), "Broken");
  EXPECT_TRUE(IsThemeDrawnByHand());
  EXPECT_EQ(alerts.errorAlerts.size(), 1u);

  Theme("Missing", "THEMEBMP nowhere.png\n");
  SetTheme("Missing");
  EXPECT_FALSE(HasItem("tval", kThemeValueDrawByHand)) << "a missing file cuts nothing";
}

}  // namespace

namespace {

TEST_F(ThemeLoading, TheBackgroundPictureIsDecodedAgainOnlyWhenItChanges) {
  EXPECT_EQ(GetThemeBackgroundPicture(), nullptr) << "no background";
  Theme("Desk", "BACKGROUNDPICTURE desk.png\n");
  Picture p(6, 4);
  p.Fill(0, 0, 6, 4, 0xFF336699);
  auto write = [&] {
    ASSERT_TRUE(PlatformWritePng((themes_ + "Desk/desk.png").c_str(),
                                 reinterpret_cast<const uint8_t*>(p.pixels.data()), p.width, p.height, p.width * 4));
  };
  write();
  SetTheme("Desk");
  const int32_t before = CountThemeBackgroundDecodesForTesting();
  GraphicsPort* first = GetThemeBackgroundPicture();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->BufferWidth, 6);
  GraphicsPort* again = GetThemeBackgroundPicture();
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, first) << "each caller gets its own copy";
  EXPECT_EQ(CountThemeBackgroundDecodesForTesting(), before + 1);
  DisposeGWorld(first);
  DisposeGWorld(again);

  SetTheme("Desk");  // the same file: the cache stays
  DisposeGWorld(GetThemeBackgroundPicture());
  EXPECT_EQ(CountThemeBackgroundDecodesForTesting(), before + 1);

  p.Fill(0, 0, 6, 4, 0xFF993366);
  write();
  SetTheme("Desk");
  GraphicsPort* changed = GetThemeBackgroundPicture();
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(CountThemeBackgroundDecodesForTesting(), before + 2);
  DisposeGWorld(changed);

  WriteWholeFile(themes_ + "Desk/desk.png", "not a picture");
  SetTheme("Desk");
  EXPECT_EQ(GetThemeBackgroundPicture(), nullptr);
}

}  // namespace

namespace {

// The desktop background: only with a desktop window, the theme's picture
// tiled from the top-left or stretched under the menu bar, else the port's
// own colour.
TEST_F(ThemeLoading, TheDesktopIsPaintedWithTheBackgroundTiledOrStretched) {
  static bool desktop = false;
  ThemeHostProcs host;
  host.HasDesktopWindow = [] { return desktop; };
  ScopedThemeHost scoped(host);
  const Rect before = GetDesktopPort()->PortRect;
  InitDesktopMetrics(12, 80);
  GraphicsPort* port = GetDesktopPort();
  auto at = [&](int32_t x, int32_t y) {
    uint32_t w = 0;
    std::memcpy(&w, port->BufferBase + static_cast<size_t>(y) * port->PortBits.rowBytes + 4 * static_cast<size_t>(x), 4);
    return w & 0xFFFFFF;
  };
  Picture p(4, 4);  // top half dark red, bottom half light blue
  p.Fill(0, 0, 4, 2, 0x800000);
  p.Fill(0, 2, 4, 4, 0x80C0FF);
  for (uint32_t& px : p.pixels) px |= 0xFF000000u;
  fs::create_directories(themes_ + "Desk");
  ASSERT_TRUE(PlatformWritePng((themes_ + "Desk/desk.png").c_str(), reinterpret_cast<const uint8_t*>(p.pixels.data()),
                               p.width, p.height, p.width * 4));
  struct Case {
    const char* what;
    const char* setup;
    bool desktop;
    uint32_t at1x1, at1x5, at9x78;
  };
  const Case cases[] = {
      {"no desktop window: untouched", "BACKGROUNDPICTURE desk.png\n", false, 0x123456, 0x123456, 0x123456},
      {"tiled in 4-pixel steps", "BACKGROUNDPICTURE desk.png\nBACKGROUNDTYPE MOSAIC\n", true, 0x800000, 0x800000,
       0x80C0FF},
      {"no picture: the port's colour", "DRAWBYHAND 1\n", true, 0x000000, 0x000000, 0x000000},
  };
  for (const Case& c : cases) {
    EnsurePortBuffer(port);
    for (int32_t y = 0; y < 80; ++y)
      for (int32_t x = 0; x < 12; ++x) {
        const uint32_t fill = 0xFF123456u;
        std::memcpy(port->BufferBase + static_cast<size_t>(y) * port->PortBits.rowBytes + 4 * static_cast<size_t>(x),
                    &fill, 4);
      }
    WriteWholeFile(themes_ + "Desk/Setup.txt", c.setup);
    desktop = false;
    SetTheme("Desk");
    desktop = c.desktop;
    DrawDesktopBackground();
    EXPECT_EQ(at(1, 1), c.at1x1) << c.what;
    EXPECT_EQ(at(1, 5), c.at1x5) << c.what;
    EXPECT_EQ(at(9, 78), c.at9x78) << c.what;
  }
  // Stretched: the picture's top half fills down to the middle of the port
  // as moved up by the menu bar's height.
  WriteWholeFile(themes_ + "Desk/Setup.txt", "BACKGROUNDPICTURE desk.png\nBACKGROUNDTYPE STRETCH\n");
  SetTheme("Desk");
  desktop = true;
  int16_t bar = 0;
  GetThemeMenuBarHeight(&bar);
  ASSERT_GT(bar, 8);
  DrawDesktopBackground();
  const int32_t middle = (80 - bar) / 2;
  EXPECT_EQ(at(6, 0), 0x800000u);
  EXPECT_EQ(at(6, middle - 2), 0x800000u);
  EXPECT_EQ(at(6, middle + 2), 0x80C0FFu);
  EXPECT_EQ(at(6, 79), 0x80C0FFu);
  desktop = false;
  InitDesktopMetrics(static_cast<int16_t>(before.right - before.left), static_cast<int16_t>(before.bottom - before.top));
}

}  // namespace
