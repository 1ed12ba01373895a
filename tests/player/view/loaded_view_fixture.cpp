/*
 * Loads a small score into the static player instance and gives each test a port to draw it in,
 * with helpers to read and compare pixels. The application layers start once per process, while
 * the instance, the port and the score file are set up for each test. SetUp makes the port current
 * before it loads the score, and TearDown closes the document before it disposes of the instance
 * and, last, the port.
 */
#include "player/view/loaded_view_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "engraving/engraving_init.h"
#include "engraving/music_font/music_font.h"
#include "foundation/host/host_procs.h"
#include "graphics/fonts/fonts.h"
#include "graphics/geometry.h"
#include "graphics/graphics_init.h"
#include "notation/notation_init.h"
#include "pictures/gworld_image.h"
#include "pictures/pictures_init.h"
#include "platform/platform_surface.h"
#include "player/instance/document_loading.h"
#include "player/view/colour_schemes.h"
#include "player/view/view_layout.h"
#include "player/window/application_commands.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"

uint32_t LoadedViewTest::PixelAt(GWorldPtr port, int x, int y) {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  GetGWorldPixel(port, x, y, &r, &g, &b, &a);
  return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

bool LoadedViewTest::Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {16, 8, 0}) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

// The channels must average under 180: 0xB4B4B4 adds up to 540 and is not dark, 0xB3B3B3 adds up
// to 537 and is.
bool LoadedViewTest::Dark(uint32_t rgb) { return ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF) < 3 * 180; }

void LoadedViewTest::SetUpTestSuite() {
  // The test framework calls this for each suite built on the fixture; the static initialiser
  // starts the layers just the first time.
  static bool once = [] {
    InitGraphicsLayer();
    InitPicturesLayer();
    EnumerateSystemFonts();
    ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; }});
    StartNotationLayers();
    RegisterMusicFontFrom((std::string(CAVELO_APP_DIR) + "/Fonts").c_str());
    return true;
  }();
  (void)once;
}

void LoadedViewTest::SetUp() {
  ASSERT_TRUE(WasMusicFontFound());
  InitPlayerInstance(nullptr);
  SetCacheFolderForTesting(folder_.path());
  const Rect bounds{0, 0, kHeight, kWidth};
  SetPlayerViewBounds(&bounds);
  port_ = NewGWorld(kWidth, kHeight, 32);
  ASSERT_NE(nullptr, port_);
  SetGWorld(port_);
  const std::string path = folder_.File(FileName());
  WriteWholeFile(path, Score());
  std::snprintf(in().sourcePath, sizeof in().sourcePath, "%s", path.c_str());
  std::snprintf(in().sourceName, sizeof in().sourceName, "%s", FileName().c_str());
  ImportResult loaded;
  PlugInLoadDoc(&in(), &loaded);
  ASSERT_NE(nullptr, in().document) << loaded.error;
  in().keepDocument = 1;
  SelectColourScheme(&in(), 0xFFFF);
}

void LoadedViewTest::TearDown() {
  ClosePlayerDocument();
  DisposeStaticPlayerInstance();
  SetCacheFolderForTesting("");
  SetGWorld(nullptr);
  // The port is still null when SetUp stopped at an earlier check, since TearDown runs even then.
  if (port_) DisposeGWorld(port_);
}

void LoadedViewTest::ExpectPortMatchesPicture(const std::string& reference) const {
  std::vector<uint32_t> pixels;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) pixels.push_back(0xFF000000u | At(x, y));
  if (std::getenv("CAVELO_UPDATE_FIXTURES")) {
    std::filesystem::create_directories(std::filesystem::path(reference).parent_path());
    ASSERT_TRUE(PlatformWritePng(reference.c_str(), reinterpret_cast<const uint8_t*>(pixels.data()), kWidth, kHeight,
                                 kWidth * 4));
  }
  int32_t w = 0, h = 0;
  uint8_t* expected = PlatformReadPng(reference.c_str(), &w, &h);
  ASSERT_NE(nullptr, expected) << reference;
  int differing = 0;
  // The loop indexes both blocks by the port's size, so it runs only when the picture has that
  // size; otherwise the checks below report the mismatch.
  if (w == kWidth && h == kHeight) {
    for (int i = 0; i < kWidth * kHeight; ++i) {
      const uint8_t* e = expected + 4 * i;
      // The block holds each pixel as a native 0xAARRGGBB word: blue first.
      const uint32_t want = (uint32_t{e[2]} << 16) | (uint32_t{e[1]} << 8) | e[0];
      differing += Near(want, pixels[static_cast<size_t>(i)] & 0xFFFFFF, 24) ? 0 : 1;
    }
  }
  // Freed before the size checks, because a failed ASSERT leaves the function at once.
  PlatformFreePixels(expected);
  ASSERT_EQ(kWidth, w);
  ASSERT_EQ(kHeight, h);
  // The limit is 640 * 480 / 200 = 1536, so at most 1535 pixels may differ.
  EXPECT_LT(differing, kWidth * kHeight / 200);
}
