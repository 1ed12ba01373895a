/*
 * Feeds hand-built big-endian byte sequences to the parsers of dialog, alert and colour table
 * resources and compares the fields they give back. The builder appends fields in their stored
 * order and its calls chain, so a test can lengthen a good resource or cut it short to reach the
 * length checks. The alert's stage word is tested apart from its template, through the conversion
 * of its bit groups.
 */
#include "ui/dialogs/dialog_resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Big-endian bytes of a 'DLOG' or 'ALRT', field by field.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& U8(uint8_t v) { b.push_back(v); return *this; }
  // The high byte goes first whatever the host's byte order: 0x280A is stored as 28 0A.
  Bytes& U16(uint16_t v) { return U8(static_cast<uint8_t>(v >> 8)).U8(static_cast<uint8_t>(v)); }
  Bytes& U32(uint32_t v) { return U16(static_cast<uint16_t>(v >> 16)).U16(static_cast<uint16_t>(v)); }
  Bytes& Rect4(int16_t t, int16_t l, int16_t bo, int16_t r) {
    return U16(static_cast<uint16_t>(t)).U16(static_cast<uint16_t>(l)).U16(static_cast<uint16_t>(bo)).U16(
        static_cast<uint16_t>(r));
  }
  // One length byte, then the characters with no terminator. The length is cast to a byte, so s
  // must stay within 255 characters.
  Bytes& P(const std::string& s) {
    U8(static_cast<uint8_t>(s.size()));
    for (char c : s) U8(static_cast<uint8_t>(c));
    return *this;
  }
  // Cuts a copy, so the source stays whole. n must not exceed the present size, as resize would
  // then add zero bytes.
  Bytes Cut(size_t n) const {
    Bytes out = *this;
    out.b.resize(n);
    return out;
  }
};

// The fixed fields take 20 bytes: 8 for the rectangle, 2 for the procedure id, 4 single bytes, 4
// for refCon and 2 for the item list id. The title's length byte is therefore at offset 20.
Bytes Dlog(const std::string& title) {
  Bytes d;
  d.Rect4(40, 50, 240, 350).U16(5).U8(1).U8(0).U8(1).U8(0).U32(0x01020304).U16(129).P(title);
  return d;
}

TEST(DialogTemplate, ReadsEveryFieldAndThePositionRightAfterTheTitle) {
  // An odd title: the position word follows it directly, with no pad byte.
  Bytes d = Dlog("Set");
  d.U16(0x280A);
  DialogTemplate t;
  ASSERT_TRUE(ParseDialogTemplate(d.b.data(), d.b.size(), &t));
  EXPECT_EQ(t.bounds.top, 40);
  EXPECT_EQ(t.bounds.left, 50);
  EXPECT_EQ(t.bounds.bottom, 240);
  EXPECT_EQ(t.bounds.right, 350);
  EXPECT_EQ(t.procID, 5);
  EXPECT_TRUE(t.visible);
  EXPECT_TRUE(t.goAway);
  EXPECT_EQ(t.refCon, 0x01020304);
  EXPECT_EQ(t.itemListID, 129);
  EXPECT_EQ(t.title, "Set");
  EXPECT_TRUE(t.hasPosition);
  EXPECT_EQ(t.position, 0x280A);
}

TEST(DialogTemplate, PositionOnlyWithTwoMoreBytesAndDamageIsRefused) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool ok;
    bool placed;
  };
  // With "Title" the whole is 26 bytes. A cut at 15 ends inside refCon (bytes 14 to 17), one at 20
  // just before the length byte, one at 24 after three of the five letters.
  const Case cases[] = {
      {"ends right after the title", Dlog("Title"), true, false},
      {"one stray byte after the title", Bytes(Dlog("Title")).U8(7), true, false},
      {"empty title with a position", Bytes(Dlog("")).U16(0x300A), true, true},
      {"cut inside the fixed fields", Dlog("Title").Cut(15), false, false},
      {"cut before the title length", Dlog("Title").Cut(20), false, false},
      {"title runs past the end", Dlog("Title").Cut(24), false, false},
      {"empty", Bytes{}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogTemplate t{};
    // Differs from the 129 that Dlog stores, so a parser that writes before it refuses is noticed.
    t.itemListID = -77;
    EXPECT_EQ(ParseDialogTemplate(c.bytes.b.data(), c.bytes.b.size(), &t), c.ok);
    if (c.ok) EXPECT_EQ(t.hasPosition, c.placed);
    else EXPECT_EQ(t.itemListID, -77) << "a refused resource leaves the output alone";
  }
}

TEST(AlertTemplate, TwelveBytesAreNotPlacedFourteenAre) {
  Bytes a;
  // 8 bytes of rectangle, 2 of item list id and 2 of stages: the shortest alert that is accepted.
  a.Rect4(40, 40, 160, 440).U16(300).U16(0x5555);
  AlertTemplate t;
  ASSERT_TRUE(ParseAlertTemplate(a.b.data(), a.b.size(), &t));
  EXPECT_EQ(t.itemListID, 300);
  EXPECT_EQ(t.bounds.right, 440);
  EXPECT_FALSE(t.hasPosition);

  Bytes placed = a;
  placed.U16(0x300A);
  ASSERT_TRUE(ParseAlertTemplate(placed.b.data(), placed.b.size(), &t));
  EXPECT_TRUE(t.hasPosition);
  EXPECT_EQ(t.position, 0x300A);

  Bytes half = a;
  half.U8(0x30);
  ASSERT_TRUE(ParseAlertTemplate(half.b.data(), half.b.size(), &t));
  EXPECT_FALSE(t.hasPosition) << "half a position word places nothing";
  EXPECT_FALSE(ParseAlertTemplate(a.b.data(), 11, &t));
}

TEST(AlertTemplate, StageBitsAreTakenFromTheTopInGroupsOfOneOneTwo) {
  struct Case {
    uint16_t stored;
    uint16_t converted;
  };
  // Each group of four bits, from the top, holds one bold bit, one box bit and two sound bits.
  // They land in bits 0, 1 and 2-3 of a nibble, the first group in the lowest nibble. So 5 (0, 1,
  // 01) becomes 2 + 4 = 6, and 0x5555 becomes 0x6666.
  const Case cases[] = {
      {0x8000, 0x0001},  // the top bit (the first bold flag) lands in bit 0: default button 2
      {0x4000, 0x0002},  // box drawn of the first group
      {0x3000, 0x000C},  // the sound keeps its two-bit value
      {0x1000, 0x0004},
      {0x0008, 0x1000},  // the last group's bold flag
      {0x0003, 0xC000},
      {0x5555, 0x6666},
      {0x0000, 0x0000},
  };
  for (const Case& c : cases) EXPECT_EQ(ConvertAlertStages(c.stored), c.converted) << std::hex << c.stored;
}

TEST(DialogColorTable, FirstColourAndNearWhiteBecomesGrey) {
  struct Case {
    uint16_t r, g, b;
    RGBColor expected;
  };
  // One channel at 64999 is enough to keep the colour as stored.
  const Case cases[] = {
      {65535, 65535, 65535, {0xC000, 0xC000, 0xC000}},
      {65000, 65000, 65000, {0xC000, 0xC000, 0xC000}},
      {65535, 64999, 65535, {65535, 64999, 65535}},
      {0x1234, 0x5678, 0x9ABC, {0x1234, 0x5678, 0x9ABC}},
  };
  for (const Case& c : cases) {
    Bytes d;
    // Ten bytes come before the first colour, so red starts at offset 10 and the shortest good
    // table has 16 bytes.
    d.U32(0).U16(0).U16(0).U16(0).U16(c.r).U16(c.g).U16(c.b);
    RGBColor got{};
    ASSERT_TRUE(ParseDialogColorTable(d.b.data(), d.b.size(), &got));
    EXPECT_EQ(got.red, c.expected.red);
    EXPECT_EQ(got.green, c.expected.green);
    EXPECT_EQ(got.blue, c.expected.blue);
  }
  // Blue is missing: 14 bytes.
  Bytes cut;
  cut.U32(0).U16(0).U16(0).U16(0).U16(1).U16(2);
  RGBColor got{};
  EXPECT_FALSE(ParseDialogColorTable(cut.b.data(), cut.b.size(), &got));
}

}  // namespace
