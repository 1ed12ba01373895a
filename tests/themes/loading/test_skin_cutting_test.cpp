// The test skin cut end to end: a theme folder holding the picture, loaded
// by SetTheme, and the pieces, masks, brushes and margins it stores, each
// with the pixels of the cell it came from.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/files/app_folders.h"
#include "graphics/graphics_test_support.h"
#include "support/test_support.h"
#include "themes/loading/theme_folders.h"
#include "themes/loading/theme_pictures.h"
#include "themes/test_skin.h"
#include "themes/theme_manager.h"

namespace fs = std::filesystem;
using namespace test_skin;

namespace {

// Each test writes a generated skin into a temporary themes folder, loads it with SetTheme and
// then reads the stored items back from the current theme collection. Select does the writing and
// loading, and Read unpacks one item into a size, a colour plane and, if asked, a mask plane.
// Since a cell's colour follows from its row and column, a single pixel tells which cell an item
// was cut from. Folder settings and the current theme are global, so SetUp and TearDown reset them
// around each test.
class TestSkinCutting : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    // The member initialisers have already pointed the configuration variable at the temporary
    // folder, so folders looked up after these resets lie inside it.
    ResetApplicationFoldersForTesting();
    ResetThemeFoldersForTesting();
    themes_ = config_.path() + "/Vantrel Preferences/Themes/";
  }
  void TearDown() override {
    // Clears the theme and its path while the temporary folder still exists; the folder goes only
    // with the fixture's members, after TearDown.
    SetCurrentThemeCollection(nullptr);
    SetCurrentThemeFolderPath("");
    ResetThemeFoldersForTesting();
    ResetApplicationFoldersForTesting();
    GraphicsTest::TearDown();
  }
  void Select(const TestSkin& skin, const std::string& name = "TestSkin") {
    fs::create_directories(themes_ + name);
    // The folder must be complete before SetTheme reads it. The name is checked afterwards so that
    // a theme that failed to load is caught here and not as a row of missing items.
    ASSERT_TRUE(skin.WriteTheme(themes_ + name));
    SetTheme(name.c_str());
    ASSERT_STREQ(GetCurrentThemeName(), name.c_str());
  }
  // Must be declared before configHome_, whose initialiser uses its path. Destruction runs the
  // other way, so the variable is dealt with before the folder goes.
  TempFolder config_;
  ScopedEnv configHome_{"XDG_CONFIG_HOME", config_.path()};
  std::string themes_;
};

// A stored image: its size and its first plane (and, for pieces, the mask).
struct Stored {
  // Set only once the whole item has been read. Callers must check it before indexing the planes,
  // which are empty otherwise.
  bool found = false;
  int16_t width = 0, height = 0;
  std::vector<uint32_t> colour, mask;
};
// An item is a 16-bit width and height, then one 32-bit value per pixel, then for pieces a mask
// plane of the same size. The tag is an array of five: four characters and the terminator.
Stored Read(const char (&tag)[5], int32_t id, bool withMask) {
  Stored s;
  int32_t size = 0;
  ThemeCollection theme = GetCurrentThemeCollection();
  // The first request passes no buffer and only learns the size. Fewer than 4 bytes could not hold
  // the width and height.
  if (GetCollectionItem(theme, MakeTag(tag), id, &size, nullptr) != 0 || size < 4) return s;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  GetCollectionItem(theme, MakeTag(tag), id, &size, bytes.data());
  std::memcpy(&s.width, bytes.data(), 2);
  std::memcpy(&s.height, bytes.data() + 2, 2);
  const size_t plane = static_cast<size_t>(s.width) * s.height;
  // A 12 by 12 piece with its mask needs 4 + 144 x 4 x 2 = 1156 bytes. A shorter item is returned
  // as not found, which keeps the copies below inside the buffer.
  if (bytes.size() < 4 + plane * 4 * (withMask ? 2 : 1)) return s;
  s.colour.resize(plane);
  std::memcpy(s.colour.data(), bytes.data() + 4, plane * 4);
  if (withMask) {
    s.mask.resize(plane);
    std::memcpy(s.mask.data(), bytes.data() + 4 + plane * 4, plane * 4);
  }
  s.found = true;
  return s;
}

// Flips the 24 colour bits and clears the top byte: 0xFF8000 becomes 0x007FFF.
uint32_t Inverted(uint32_t c) { return ~c & 0xFFFFFF; }

TEST_F(TestSkinCutting, EveryKindOfItemHoldsThePixelsOfItsCell) {
  const TestSkin skin;
  Select(skin);
  EXPECT_FALSE(IsThemeDrawnByHand()) << "a skin with its grid";
  struct Case {
    const char* what;
    // An array and not a pointer, because Read takes a reference to exactly five characters.
    char tag[5];
    int32_t id;
    int32_t row, column;  // the cell it comes from
    int16_t width, height;
    bool inverted;
  };
  // An icon's id is its group times 256 plus its state, so 6913 is group 27, state 1. For the icon
  // masks, the group's id itself holds the inverted one and the next id the plain one. Columns
  // count from 1 and need not match states: the fourth cell of row 1 is state 4.
  const Case cases[] = {
      {"row 1, group 33 state 0", "tico", 33 * 256 + 0, 1, 1, 12, 12, false},
      {"row 1, group 33 state 4", "tico", 33 * 256 + 4, 1, 4, 12, 12, false},
      {"row 1, its inverted mask", "ticl", 33 * 256, 1, 5, 12, 12, true},
      {"row 1, its plain mask", "ticl", 33 * 256 + 1, 1, 6, 12, 12, false},
      {"row 6 begins with state 3", "tico", 39 * 256 + 3, 6, 1, 12, 12, false},
      {"row 7, group 40 state 1", "tico", 40 * 256 + 1, 7, 1, 12, 12, false},
      {"row 7, its inverted mask", "ticl", 40 * 256, 7, 2, 12, 12, true},
      {"row 11, group 30 state 2", "tico", 30 * 256 + 2, 11, 3, 12, 12, false},
      {"row 12, group 27", "tico", 6913, 12, 2, 12, 12, false},
      {"row 16, group 3 state 1", "tico", 3 * 256 + 1, 16, 2, 12, 12, false},
      {"row 19, column 3: group 10 state 2", "tico", 10 * 256 + 2, 19, 3, 12, 12, false},
      {"row 23, group 17 state 1", "tico", 17 * 256 + 1, 23, 2, 12, 12, false},
      {"row 27, column 2: group 5 state 4", "tico", 5 * 256 + 4, 27, 2, 12, 12, false},
      {"row 28, cell 6: group 14 state 1", "tico", 14 * 256 + 1, 28, 6, 12, 12, false},
      {"row 29, group 22 state 4", "tico", 22 * 256 + 4, 29, 4, 12, 12, false},
      {"row 32, group 25", "tico", 25 * 256 + 1, 32, 1, 12, 12, false},
      {"row 34, group 21", "tico", 21 * 256 + 1, 34, 3, 12, 12, false},
      {"document frame, top", "tbed", MakeSkinPieceId(0, 1, 0), 35, 2, 8, 4, false},
      {"document frame, right, active", "tbed", MakeSkinPieceId(0, 4, 1), 36, 6, 4, 8, false},
      {"utility side frame, bottom-left", "tbed", MakeSkinPieceId(9, 10, 0), 64, 1, 4, 4, false},
      {"edit text frame, left", "tbed", MakeSkinPieceId(1000, 2, 0), 66, 1, 4, 8, false},
      {"edit text frame, plain mask", "ticl", MakeSkinPieceId(1000, 12, 1), 67, 12, 4, 4, false},
      {"focus ring, top, state 1", "tbed", MakeSkinPieceId(1002, 1, 1), 71, 2, 8, 4, false},
      {"push button, centre", "tbed", MakeSkinPieceId(1004, 15, 0), 78, 2, 8, 8, false},
      {"push button pressed, top", "tbed", MakeSkinPieceId(1004, 1, 2), 83, 2, 8, 4, false},
      {"default push button, bottom", "tbed", MakeSkinPieceId(1004, 8, 5), 91, 2, 8, 4, false},
      {"push button, inverted mask", "ticl", MakeSkinPieceId(1004, 15, 0), 93, 2, 8, 8, true},
      {"pop-up button state 4, centre", "tbed", MakeSkinPieceId(1005, 15, 4), 96, 11, 8, 8, false},
      {"pop-up button, plain mask", "ticl", MakeSkinPieceId(1005, 1, 1), 95, 17, 8, 4, false},
      {"row 98, group 38 state 2", "tico", 38 * 256 + 2, 98, 3, 12, 12, false},
      {"bevel button state 6, left", "tbed", MakeSkinPieceId(1007, 2, 6), 100, 13, 4, 8, false},
      {"back tab, active, centre", "tbed", MakeSkinPieceId(1010, 15, 1), 106, 5, 8, 8, false},
      {"brush 1", "tbrh", 1, 108, 1, 20, 6, false},
      {"brush 103", "tbrh", 103, 112, 1, 20, 6, false},
      {"row 113, group 42", "tico", 42 * 256 + 1, 113, 2, 12, 12, false},
      {"row 114, group 46 inverted", "ticl", 46 * 256, 114, 6, 12, 12, true},
      {"row 114, group 45 plain", "ticl", 45 * 256 + 1, 114, 8, 12, 12, false},
      {"row 115, group 47", "tico", 47 * 256 + 1, 115, 1, 12, 12, false},
  };
  for (const Case& c : cases) {
    // Only these two tags carry a mask plane after the colours; the separate masks and the brushes
    // have one plane.
    const bool piece = std::strcmp(c.tag, "tico") == 0 || std::strcmp(c.tag, "tbed") == 0;
    const Stored s = Read(c.tag, c.id, piece);
    ASSERT_TRUE(s.found) << c.what;
    EXPECT_EQ(s.width, c.width) << c.what;
    EXPECT_EQ(s.height, c.height) << c.what;
    const uint32_t cell = CellColour(c.row, c.column);
    const uint32_t expected = c.inverted ? Inverted(cell) : cell;
    // The centre pixel: never one of the transparent corners.
    const size_t middle = static_cast<size_t>(s.height / 2) * s.width + s.width / 2;
    // The top byte is masked off because only the colour is compared.
    EXPECT_EQ(s.colour[middle] & 0xFFFFFF, expected) << c.what << std::hex << ": " << s.colour[middle];
    if (piece) {
      EXPECT_EQ(s.mask[middle] & 0xFFFFFF, 0xFFFFFFu) << c.what;
    }
  }
  // Nothing past the cutting table's cells: a window frame has no centre,
  // the first rows have four states.
  EXPECT_FALSE(Read("tbed", MakeSkinPieceId(0, 15, 0), true).found);
  // State 4 does exist for this group, so the gap at 3 shows that the cell kept its state number
  // and was not simply counted.
  EXPECT_FALSE(Read("tico", 33 * 256 + 3, true).found);
}

TEST_F(TestSkinCutting, AFramesTransparentCornersAreMaskedAndMeasured) {
  Select(TestSkin());
  // In the push button's frame, part 3 is the top left corner and part 12 the bottom right one.
  const Stored topLeft = Read("tbed", MakeSkinPieceId(1004, 3, 0), true);
  ASSERT_TRUE(topLeft.found);
  // A transparent pixel is zero in both planes, while its neighbour has a white mask and the
  // colour of the cell.
  EXPECT_EQ(topLeft.mask[0], 0u) << "the outer corner pixel";
  EXPECT_EQ(topLeft.colour[0], 0u);
  EXPECT_EQ(topLeft.mask[1] & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(topLeft.colour[1] & 0xFFFFFF, CellColour(77, 1));
  const Stored bottomRight = Read("tbed", MakeSkinPieceId(1004, 12, 0), true);
  ASSERT_TRUE(bottomRight.found);
  // The outer corner of this 4 by 4 piece is its last pixel, index 15.
  EXPECT_EQ(bottomRight.mask[4 * 4 - 1], 0u);
  // Edges of 4 pixels all round; the corner's one transparent pixel makes a
  // corner width of 2; the sides are even, so nothing else is set.
  int16_t margins[10] = {};
  int32_t size = sizeof margins;
  // The margins are stored under the frame's own number, 1004, as ten 16-bit values.
  ASSERT_EQ(GetCollectionItem(GetCurrentThemeCollection(), MakeTag("twsh"), 1004, &size, margins), 0);
  const int16_t expected[10] = {4, 4, 4, 4, 2, 2, 0, 0, 0, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(margins[i], expected[i]) << "field " << i + 1;
}

TEST_F(TestSkinCutting, ARowWithoutCellsStoresNothingAndTheOthersStayInPlace) {
  // Leaves out one row each of icons, frame pieces and brushes, to show that a gap does not shift
  // the rows after it.
  Select(TestSkin().Without({1, 77, 108}));
  EXPECT_FALSE(Read("tico", 33 * 256, true).found);
  EXPECT_FALSE(Read("ticl", 33 * 256 + 1, false).found);
  EXPECT_FALSE(Read("tbed", MakeSkinPieceId(1004, 3, 0), true).found) << "the push button's top row is gone";
  // This piece comes from row 78, directly below the missing one, so one frame can be stored in
  // part.
  EXPECT_TRUE(Read("tbed", MakeSkinPieceId(1004, 2, 0), true).found) << "its middle row stays";
  EXPECT_FALSE(Read("tbrh", 1, false).found);
  const Stored next = Read("tico", 34 * 256, true);
  ASSERT_TRUE(next.found) << "row 2 is still row 2";
  // Had the rows moved up, this item would show the colour of row 3. The first pixel will do here,
  // as this cell has no transparent corner.
  EXPECT_EQ(next.colour[0] & 0xFFFFFF, CellColour(2, 1));
  const Stored brush = Read("tbrh", 3, false);
  ASSERT_TRUE(brush.found);
  // Brush 3 still comes from row 109 although row 108, the source of brush 1, is gone.
  EXPECT_EQ(brush.colour[0] & 0xFFFFFF, CellColour(109, 1));
}

}  // namespace
