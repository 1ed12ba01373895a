// The player window's items: which icon each button shows, the header's
// boxes, text and its shortening, the list's totals line, the volume bar
// and the band's text colour.
#include "player/window/player_window_items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "graphics/colors/colors.h"
#include "graphics/drawing/shapes.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "pictures/gworld_image.h"

#include "player/playlist/jukebox_list.h"
#include "player/playlist/play_list_file.h"

namespace {

// Calls the window items' helpers with fixed rectangles, flags and strings and compares the
// results with numbers worked out by hand. Title shortening uses a fake measure, so those cases
// need no font. The check-mark test draws titles into an offscreen port and measures the lit
// pixels. The title text and total duration tests share a fixture that resets a play list before
// each test.
TEST(PlayerButtonIcon, EachButtonShowsItsIcon) {
  const struct {
    int16_t item, icon;
  } fixed[] = {{5, 134}, {6, 135}, {7, 136}, {8, 137}, {9, 154}, {10, 138}, {13, 130}, {14, 144},
               {15, 131}, {18, 129}, {23, 141}, {11, 0}, {12, 0}, {19, 0}, {20, 0}, {22, 0}, {4, 0}, {24, 0}};
  for (const auto& c : fixed) EXPECT_EQ(PlayerButtonIcon(c.item, 0, false, false, true), c.icon) << c.item;
  // Indexed by play mode. The icons are not consecutive, as 152 is left out, so mode 5 shows 153.
  const int16_t modes[] = {147, 148, 149, 150, 151, 153};
  for (int16_t mode = 0; mode < 6; ++mode) EXPECT_EQ(PlayerButtonIcon(16, mode, false, false, true), modes[mode]);
  EXPECT_EQ(PlayerButtonIcon(16, 6, false, false, true), 0) << "a stored mode above 5 shows nothing";
  EXPECT_EQ(PlayerButtonIcon(16, -1, false, false, true), 0);
  EXPECT_EQ(PlayerButtonIcon(17, 0, false, true, true), 128) << "not playing";
  EXPECT_EQ(PlayerButtonIcon(17, 0, true, false, true), 158) << "playing, the score view idle";
  EXPECT_EQ(PlayerButtonIcon(17, 0, true, true, true), 159) << "playing and running";
  EXPECT_EQ(PlayerButtonIcon(21, 0, false, false, false), 139);
  EXPECT_EQ(PlayerButtonIcon(21, 0, false, false, true), 140);
}

TEST(HeaderBoxes, TheBoxesSitAtTheHeadersEnds) {
  const Rect header{0, 0, 24, 316};  // top, left, bottom, right
  // A 20-pixel box centred in the 24-pixel header: (24 - 20) / 2 = 2 from the top, 8 from the left
  // end.
  const Rect close = GetHeaderCloseBoxRect(header);
  EXPECT_EQ(close.left, 8);
  EXPECT_EQ(close.top, 2);
  EXPECT_EQ(close.right, 28);
  EXPECT_EQ(close.bottom, 22);
  const Rect zoom = GetHeaderZoomBoxRect(header);
  EXPECT_EQ(zoom.left, 36);
  EXPECT_EQ(zoom.right, 56);
  EXPECT_EQ(zoom.top, 2);
  // A 14-pixel square, 8 pixels in from the right end: 316 - 8 = 308, 308 - 14 = 294, and (24 -
  // 14) / 2 = 5 from the top.
  const Rect reserved = GetHeaderReservedRect(header);
  EXPECT_EQ(reserved.right, 308);
  EXPECT_EQ(reserved.left, 294);
  EXPECT_EQ(reserved.top, 5);
  EXPECT_EQ(reserved.bottom, 19);
  // An odd height rounds toward zero.
  EXPECT_EQ(GetHeaderCloseBoxRect(Rect{10, 0, 31, 100}).top, 10);
}

class HeaderText : public ::testing::Test {
 protected:
  void SetUp() override { ResetJukeboxList(&list); }
  void TearDown() override { DisposeJukeboxListContents(&list); }
  JukeboxList list{};
};

TEST_F(HeaderText, TheHeaderNamesTheProgramOrTheListFile) {
  EXPECT_EQ(HeaderTitleText(&list, "0.1-64bits"), "Cavelo Player 0.1-64bits");
  std::snprintf(list.folderPath, sizeof list.folderPath, "/home/me/Lists/");
  std::snprintf(list.filePath, sizeof list.filePath, "Evening.box");
  EXPECT_EQ(HeaderTitleText(&list, "0.1-64bits"), "/home/me/Lists/Evening.box");
  list.modified = 1;
  EXPECT_EQ(HeaderTitleText(&list, "0.1-64bits"), "/home/me/Lists/Evening.box\xE2\x9C\x93");
}

TEST_F(HeaderText, AVeryLongNameIsBoundedOnACharacterBoundary) {
  std::string folder = "/";
  while (folder.size() < 500) folder += "\xC3\xA9";  // é
  std::snprintf(list.folderPath, sizeof list.folderPath, "%s/", folder.c_str());
  std::snprintf(list.filePath, sizeof list.filePath, "%s", std::string(300, 'x').c_str());
  const std::string text = HeaderTitleText(&list, "v");
  EXPECT_LE(text.size(), 512u);
  EXPECT_NE(static_cast<uint8_t>(text.back()) & 0xC0, 0x80u);
  EXPECT_NE(static_cast<uint8_t>(text.back()), 0xC3) << "not half a character";
}

// Every character 6 pixels wide.
int16_t SixEach(const char* text) { return static_cast<int16_t>(6 * std::strlen(text)); }

// The result is the byte offset where the shown part starts. That part must fit together with the
// dots: for shorts, 36 + 18 = 54 exceeds 48, while horts takes 30 + 18 = 48.
TEST(HeaderTitleStart, ALongTitleShowsItsEndAfterDots) {
  // "..." is 18 pixels.
  EXPECT_EQ(HeaderTitleStart("short", 48, SixEach), 0u) << "30 + 18 fits in 48: centred whole";
  EXPECT_EQ(HeaderTitleStart("shorts", 48, SixEach), 1u) << "36 + 18 does not";
  // The text has 23 bytes and (60 - 18) / 6 = 7 of them fit, so the start is 23 - 7 = 16.
  EXPECT_EQ(HeaderTitleStart("/a/long/folder/name.box", 60, SixEach), 16u) << "the last 7 characters";
  EXPECT_EQ(HeaderTitleStart("abc", 10, SixEach), 3u) << "nothing fits: the end of the text";
  // Never inside a UTF-8 character.
  const std::string accents = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";  // 8 bytes, measured as 48
  // Three bytes would fit, (40 - 18) / 6 rounded down, but starting at 5 would split an é; even
  // offsets are the boundaries.
  const size_t start = HeaderTitleStart(accents, 40, SixEach);
  EXPECT_EQ(start % 2, 0u);
  EXPECT_GT(start, 0u);
}

// The title drawn white on black; the ink's horizontal extent.
class HeaderTitleDrawing : public ::testing::Test {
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
    port = NewGWorld(kWidth, 24, 32);
    ASSERT_NE(port, nullptr);
    // The port has to be current first, as the text settings below go to the current port.
    SetGWorld(port);
    TextFont(0);
    TextSize(16);
    TextFace(1);
  }
  void TearDown() override {
    SetGWorld(nullptr);
    DisposeGWorld(port);
  }
  // Distance from the first to the last lit column, both included; 0 if nothing was drawn. The
  // black fill wipes the previous title, since one test measures several in the same port.
  int InkWidth(const std::string& text) {
    ForeColorRGB24(0x000000);
    const Rect all{0, 0, 24, kWidth};
    PaintRect(&all);
    ForeColorRGB24(0xFFFFFF);
    DrawHeaderTitle(text, all, 18);
    int left = kWidth, right = -1;
    for (int x = 0; x < kWidth; ++x)
      for (int y = 0; y < 24; ++y) {
        uint8_t r = 0, g = 0, b = 0, a = 0;
        GetGWorldPixel(port, x, y, &r, &g, &b, &a);
        // White on black gives only greys, so one channel is enough; the limit of 96 leaves out
        // faint smoothing at the edges.
        if (r > 96) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
    return right < left ? 0 : right - left + 1;
  }
  static constexpr int16_t kWidth = 400;
  GWorldPtr port = nullptr;
};

TEST_F(HeaderTitleDrawing, TheModifiedMarkIsTheFontsOneCheckMark) {
  const char* const kMark = "\xE2\x9C\x93";
  // What the mark looked like when its UTF-8 bytes were drawn one by one.
  const char* const kMisread = "\xE2\x80\x9A\xC3\xBA\xC3\xAC";
  const int mark = HeaderTextWidth(kMark);
  ASSERT_GT(mark, 4);
  // The mark's three bytes read as Mac Roman are three characters. If they were hardly wider than
  // the mark, the limit of mark + 2 below could not catch them.
  ASSERT_GT(HeaderTextWidth(kMisread), mark + 4) << "the fixture must tell the two apart";
  EXPECT_GT(InkWidth(kMark), 2) << "the font draws the check mark";
  const int plain = InkWidth("/home/me/Evening.box");
  const int marked = InkWidth(std::string("/home/me/Evening.box") + kMark);
  EXPECT_GE(marked - plain, mark / 2);
  EXPECT_LE(marked - plain, mark + 2) << "one glyph, not three: " << marked - plain;
  // A folder with accents reads as written too: "Chansons \u00e0 danser".
  EXPECT_LE(InkWidth("Chansons \xC3\xA0 danser"), HeaderTextWidth("Chansons \xC3\xA0 danser") + 2);
}

TEST(PlayListTotals, TheFormatTakesTheCountAndTheDurationOnly) {
  const struct {
    const char* format;
    const char* shown;
  } cases[] = {
      {"%d entries, %s", "3 entries, 5mn"},
      {"%s in %d tunes", "5mn in 3 tunes"},
      {"%d of %d %s", "3 of %d 5mn"},         // one count only
      {"%n%x %s %p", "%n%x 5mn %p"},          // nothing else is a conversion
      {"100%% %d", "100% 3"},
      {"%", "%"},
  };
  // The format is read as plain text, so %n and %x come out unchanged and a lone % at the end is
  // kept.
  for (const auto& c : cases) EXPECT_EQ(FormatPlayListTotals(c.format, 3, "5mn"), c.shown) << c.format;
}

TEST_F(HeaderText, TheTotalCountsOnlyKnownDurations) {
  for (int32_t seconds : {60, -1, 125, 0}) {
    PlayListEntry entry{};
    entry.duration = seconds;
    ASSERT_TRUE(InsertPlayListEntry(list.entryCount, &entry, &list));
  }
  // 60 + 125 + 0 = 185; the -1 of an unknown duration is left out instead of taking a second away.
  EXPECT_EQ(PlayListTotalSeconds(&list), 185);
  JukeboxList empty{};
  EXPECT_EQ(PlayListTotalSeconds(&empty), 0);
}

TEST(VolumeBar, TheBarLiesAtTheItemsFoot) {
  // 4 pixels in from each side and 6 up from the foot: 184 + 4 = 188, 296 - 4 = 292, 376 - 6 =
  // 370, and 10 high.
  const Rect bar = GetVolumeBarRect(Rect{344, 184, 376, 296});
  EXPECT_EQ(bar.left, 188);
  EXPECT_EQ(bar.right, 292);
  EXPECT_EQ(bar.top, 360);
  EXPECT_EQ(bar.bottom, 370);
}

TEST(BandTextColour, TheTextFadesFromTheBandsGreenToWhite) {
  EXPECT_EQ(BandTextColour(0), kInfoBandColour) << "invisible at level 0";
  EXPECT_EQ(BandTextColour(100), 0xFFFFFFu);
  // Halfway for each channel, rounded down: red 10 + 245 / 2 = 132, green 46 + 209 / 2 = 150, blue
  // 2 + 253 / 2 = 128.
  EXPECT_EQ(BandTextColour(50), (0x0Au + (0xFF - 0x0A) / 2) << 16 | (0x2Eu + (0xFF - 0x2E) / 2) << 8 |
                                    (0x02u + (0xFF - 0x02) / 2));
  EXPECT_EQ(BandTextColour(-8), kInfoBandColour);
  EXPECT_EQ(BandTextColour(108), 0xFFFFFFu);
}

}  // namespace
