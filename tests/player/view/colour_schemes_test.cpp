/*
 * Checks that choosing a colour scheme by number fills the player record's colour table and the
 * shared keyboard panel colour, from a few sampled entries of each scheme. The tests start from an
 * initialised record, apply schemes to it and compare the components exactly. A number out of
 * range must answer false and still put the default colours in place.
 */
#include "player/view/colour_schemes.h"

#include <gtest/gtest.h>

#include "player/instance/player_instance.h"

namespace {

// Each hex pair lands in the high byte of its 16-bit component over a zero low byte, so 0x80
// becomes 0x8000 and not 0x8080.
RGBColor Rgb(uint32_t rgb) {
  return RGBColor{static_cast<uint16_t>((rgb >> 8) & 0xFF00), static_cast<uint16_t>(rgb & 0xFF00),
                  static_cast<uint16_t>((rgb << 8) & 0xFF00)};
}

bool operator==(const RGBColor& a, const RGBColor& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

struct SchemeCase {
  uint16_t scheme;
  int colour;
  uint32_t expected;
};

// Samples across the table, the mixed-case strings among them.
const SchemeCase kSchemeCases[] = {
    {0, 0, 0xF7F5E7}, {0, 13, 0x094E5A}, {0, 11, 0xB0E5EF}, {1, 6, 0x0080FF}, {1, 7, 0x0080FF},
    {2, 1, 0x00FF80}, {2, 9, 0x00FF50}, {3, 5, 0xFFFFFF}, {3, 9, 0xFFFFFF}, {4, 8, 0xFFFFFF},
    {4, 7, 0xD0D000}, {5, 7, 0xFF90FF}, {5, 10, 0x400040}, {6, 6, 0xFFFFFF}, {6, 2, 0xC0C0C0},
    {7, 13, 0x8A7D18}, {7, 10, 0x101010}, {7, 2, 0x484105},
};

class ColourSchemes : public ::testing::Test {
 protected:
  void SetUp() override { InitPlayerInstanceRecord(&in_, nullptr); }
  PlayerInstance in_{};
};

TEST_F(ColourSchemes, EachSchemeSetsItsColoursWhateverTheCaseOfItsDigits) {
  EXPECT_EQ(8, CountColourSchemes());
  for (const SchemeCase& c : kSchemeCases) {
    SCOPED_TRACE(testing::Message() << "scheme " << c.scheme << " colour " << c.colour);
    // The record is wiped for each case because a scheme may leave entries unset, and a colour
    // left by the previous case could then pass for this one's.
    in_ = PlayerInstance{};
    InitPlayerInstanceRecord(&in_, nullptr);
    EXPECT_TRUE(SelectColourScheme(&in_, c.scheme));
    EXPECT_TRUE(in_.colours[c.colour] == Rgb(c.expected));
    EXPECT_TRUE(KeyboardPanelColour == in_.colours[13]);
  }
}

TEST_F(ColourSchemes, ASchemeLeavesTheColoursItDoesNotList) {
  PlayerInstance before = in_;
  ASSERT_TRUE(SelectColourScheme(&in_, 6));
  for (int colour : {3, 4, 12}) EXPECT_TRUE(in_.colours[colour] == before.colours[colour]) << colour;
}

TEST_F(ColourSchemes, OutOfRangeChoicesGiveTheDefaultsAndAnswerFalse) {
  for (uint16_t scheme : {uint16_t{8}, uint16_t{0xFFFF}, uint16_t{200}}) {
    SCOPED_TRACE(scheme);
    // Scheme 2 goes in first, so the defaults seen afterwards must have been written by the
    // refused call.
    ASSERT_TRUE(SelectColourScheme(&in_, 2));
    EXPECT_FALSE(SelectColourScheme(&in_, scheme));
    EXPECT_TRUE(in_.colours[0] == Rgb(0xFFFFEE));
    EXPECT_TRUE(in_.colours[5] == Rgb(0xA0A0A0));
    EXPECT_TRUE(in_.colours[11] == Rgb(0x808080));
    EXPECT_TRUE(in_.colours[13] == Rgb(0x000000));
    EXPECT_TRUE(KeyboardPanelColour == Rgb(0x000000));
  }
}

TEST_F(ColourSchemes, ComponentsKeepTheHexPairInTheirHighByte) {
  ASSERT_TRUE(SelectColourScheme(&in_, 4));
  EXPECT_EQ(65280, in_.colours[8].red);
  EXPECT_EQ(0x4000, in_.colours[10].red);
  EXPECT_EQ(0, in_.colours[9].blue);
}

}  // namespace
