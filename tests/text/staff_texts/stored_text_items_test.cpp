/*
 * Checks how staff texts and their band settings are read from stored bytes and written back. The
 * format version decides which fields are present, so hand-built bytes, writers and readers have
 * to switch at the same version numbers. Single items and styles go through a ByteReader; lists
 * and band settings go straight into a staff, and their readers return the bytes used, or -1 when
 * the block is cut or damaged. A failed list read must leave the staff's texts as they were.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/lyrics_test_support.h"
#include "score/native_block_bytes.h"
#include "text/staff_texts/stored_text_items.h"
#include "text/text_test_fonts.h"

namespace {

// One text item written field by field from the stored layout.
std::vector<uint8_t> ItemBytes(uint16_t version, int32_t start, int32_t top, int32_t end, int32_t bottom,
                               const std::string& text, uint8_t kind) {
  NativeBytes b;
  // The casts keep the bit pattern, so a top of -3 goes out as 0xFFFFFFFD and reads back as -3.
  b.U32(static_cast<uint32_t>(start)).U32(static_cast<uint32_t>(top)).U32(static_cast<uint32_t>(end)).U32(
      static_cast<uint32_t>(bottom));
  // Each optional field has its own starting version. A 2336 item has offsets, kind and angle but
  // ends before the view tag, while a 1200 item ends with its text.
  if (version >= 2048) b.U16(3).U16(0xFFFE);  // offsets 3 and -2
  b.Style(version, 7, "Sans bold", 0x80, 14);
  // The length counts stored bytes, not characters of the converted text.
  b.U16(static_cast<uint32_t>(text.size()));
  for (char c : text) b.U8(static_cast<uint8_t>(c));
  if (version >= 1298) b.U8(kind);
  if (version >= 2336) b.U16(15);
  if (version >= 2368) b.U32(0xFFFFFFFF);
  return b.Bytes();
}

TEST(StoredTextItems, ItemsReadAtEachVersion) {
  struct Case {
    uint16_t version;
    int32_t start, end;
    std::string text;
    uint8_t kind;
    int32_t wantStart, wantEnd, wantKind;
    std::string wantText;
    int16_t wantSize;
    uint8_t wantFace;
    int32_t wantTag;
  };
  // A wanted face of 0x81 is the stored 0x80 plus the bit for the name's " bold"; it needs a
  // version that stores a name and still splits off the suffix. In the 700 row 2 * 420 = 840 and 3
  // * 420 = 1260. The two 1500 rows differ in their kind: a stored 1 turns '_' into '^', while a
  // stored 7 is read as 1 but leaves the text alone.
  const Case cases[] = {
      {39184, 100, 200, "la-la", 1, 100, 200, 1, "la-la", 14, 0x80, -1},
      {2404, 100, 200, "[a] b", 2, 100, 200, 2, "[a] b", 14, 0x80, -1},
      {2336, 100, 50, "x", 0, 100, 100, 0, "x", 14, 0x81, -2},  // an end before the start
      {1824, -5, 10, "[a]", 0, 0, 10, 0, "[a]", 14, 0x81, -2},  // a negative start; " bold" sets the face
      {1800, 0, 10, "[a]", 0, 0, 10, 0, "(a)", 14, 0x81, -2},
      {1500, 0, 10, "a_b", 1, 0, 10, 1, "a^b", 14, 0x81, -2},
      {1500, 0, 10, "a_b", 7, 0, 10, 1, "a_b", 14, 0x81, -2},
      {1200, 0, 10, "caf\x8E\x01", 1, 0, 10, 0, "caf\xC3\xA9 ", 14, 0x80, -2},  // Mac Roman; before 1298 no kind
      {700, 2, 3, "a", 0, 840, 1260, 0, "a", 14, 0x80, -2},                   // old ticks of 420
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = ItemBytes(c.version, c.start, -3, c.end, -2, c.text, c.kind);
    ByteReader reader(bytes.data(), bytes.size());
    TextItem item{};
    std::string text;
    ASSERT_TRUE(ReadStoredTextItem(reader, c.version, &item, &text)) << c.version;
    // A byte left over would mean a field was missed, and in a list the next item would then start
    // at the wrong place.
    EXPECT_TRUE(reader.AtEnd()) << c.version;
    EXPECT_EQ(item.start, c.wantStart) << c.version;
    EXPECT_EQ(item.end, c.wantEnd) << c.version;
    EXPECT_EQ(item.kind, c.wantKind) << c.version;
    EXPECT_EQ(text, c.wantText) << c.version;
    EXPECT_EQ(item.style.tsSize, c.wantSize) << c.version;
    EXPECT_EQ(item.style.tsFace, c.wantFace) << c.version;
    EXPECT_EQ(item.style.tsColor.green, 0x2222) << c.version;
    // Below 2368 no tag is stored and the reader supplies -2.
    EXPECT_EQ(item.viewTag, c.wantTag) << c.version;
    EXPECT_EQ(item.notShown, 1) << c.version;  // top -3, bottom -2
    EXPECT_EQ(item.offsetX, c.version >= 2048 ? 3 : 0) << c.version;
    EXPECT_EQ(item.offsetY, c.version >= 2048 ? -2 : 0) << c.version;
    EXPECT_EQ(item.angle, c.version >= 2336 ? 15 : 0) << c.version;
  }
}

TEST(StoredTextItems, WrittenItemsReadBack) {
  for (uint16_t version : {700, 1200, 1500, 1872, 2048, 2336, 2368, 39169, 39184}) {
    TextItem item{};
    // Both ticks are multiples of 420, so version 700 can hold them exactly, as 10 and 20 of its
    // coarser ticks.
    item.start = 4200;
    item.end = 8400;
    item.top = 2;
    item.bottom = 18;
    // A field the version cannot store is set to the value the reader fills in for it, here and
    // for the offset, angle and tag below. The comparisons can then be the same at each version.
    item.kind = version >= 1298 ? kLyricItem : kFreeTextItem;
    item.style.tsFont = 3;
    item.style.tsSize = 11;
    item.style.tsFace = 0x82;
    item.style.tsColor = {1, 2, 3};
    item.offsetX = version >= 2048 ? -4 : 0;
    item.angle = version >= 2336 ? 30 : 0;
    item.viewTag = version >= 2368 ? 5 : kStaffViewsTag;
    std::vector<uint8_t> bytes;
    WriteStoredTextItem(&bytes, version, item, "sing-ing");
    ByteReader reader(bytes.data(), bytes.size());
    TextItem back{};
    std::string text;
    ASSERT_TRUE(ReadStoredTextItem(reader, version, &back, &text)) << version;
    EXPECT_TRUE(reader.AtEnd()) << version;
    EXPECT_EQ(text, "sing-ing") << version;
    EXPECT_EQ(back.start, item.start) << version;
    EXPECT_EQ(back.end, item.end) << version;
    EXPECT_EQ(back.top, item.top) << version;
    EXPECT_EQ(back.bottom, item.bottom) << version;
    EXPECT_EQ(back.kind, item.kind) << version;
    EXPECT_EQ(back.style.tsSize, 11) << version;
    EXPECT_EQ(back.style.tsFace, 0x82) << version;
    EXPECT_EQ(back.offsetX, item.offsetX) << version;
    EXPECT_EQ(back.angle, item.angle) << version;
    EXPECT_EQ(back.viewTag, item.viewTag) << version;
  }
}

// A stored style names its font: the font of that name here wins over the
// stored number, which serves when no font has the name.
class StoredStyleFonts : public TextFontsTest {};

TEST_F(StoredStyleFonts, TheFontIsFoundByItsName) {
  struct Case {
    uint16_t version;
    const char* name;
    int16_t font;
    uint8_t face;
  };
  // A wanted font of 7 is the stored number, kept where the name finds no font.
  const Case cases[] = {
      {39184, "Times", kTimes, 0},
      {39184, "Sans bold", 7, 0},   // from 2401 the name is whole: no such font
      {1824, "Sans bold", kSans, 1},  // before 2401 the suffix is the face
      {1824, "Times italic", kTimes, 2},
      {39184, "Nowhere", 7, 0},
      {39184, "", 7, 0},
      {1200, "Sans", 7, 0},  // before 1298 no name is stored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " " + c.name);
    NativeBytes b;
    // The stored face is 0, so a wanted face of 1 or 2 can come only from the name's suffix.
    b.Style(c.version, 7, c.name, 0, 12);
    const std::vector<uint8_t> bytes = b.Bytes();
    ByteReader reader(bytes.data(), bytes.size());
    TextStyle style{};
    ASSERT_TRUE(ReadStoredStyle(reader, c.version, &style));
    EXPECT_EQ(c.font, style.tsFont);
    EXPECT_EQ(c.face, style.tsFace);
  }
}

class StoredStaffTexts : public LyricsTest {};

TEST_F(StoredStaffTexts, ACutOrDamagedListChangesNothing) {
  NativeBytes list;
  list.U16(2);
  list.Raw(ItemBytes(2404, 0, 2, 100, 18, "one", 1));
  list.Raw(ItemBytes(2404, 100, 2, 200, 18, "two", 0));
  const std::vector<uint8_t>& bytes = list.Bytes();
  StaffHandle staff = Melody({{0, 40320}}, 1);
  AddFreeStaffText(staff, kFreeTextItem, 0, 0, 10, "kept");
  // Many of these cuts fall inside the second item, when the first is already complete. Even then
  // the first must not be added: the list goes in whole or not at all.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    EXPECT_EQ(ReadStaffTextsFromBytes(bytes.data(), cut, 2404, staff), -1) << cut;
    ASSERT_EQ(CountStaffTexts(staff), 1) << cut;
  }
  // A length past the end of the block.
  std::vector<uint8_t> damaged = bytes;
  // The first text's length, high byte: after the count, the rectangle, the
  // offsets and the style (number, name "Sans bold", skipped byte, face, size, colour).
  damaged[2 + 16 + 4 + 2 + 10 + 1 + 1 + 2 + 6] = 0xFF;
  // With its high byte set, the length 3 becomes 0xFF03, or 65283 bytes, which the block cannot
  // hold.
  EXPECT_EQ(ReadStaffTextsFromBytes(damaged.data(), damaged.size(), 2404, staff), -1);
  // The items go in behind the text already there, so "kept" stays at index 0 and the new ones
  // take 1 and 2.
  EXPECT_EQ(ReadStaffTextsFromBytes(bytes.data(), bytes.size(), 2404, staff), static_cast<int32_t>(bytes.size()));
  ASSERT_EQ(CountStaffTexts(staff), 3);
  EXPECT_STREQ(GetStaffTextItemString(staff, 1), "one");
  EXPECT_EQ(GetStaffTextItem(staff, 2)->start, 100);
  // Written back, the list reads the same.
  std::vector<uint8_t> again;
  WriteStoredStaffTexts(&again, 2404, staff);
  StaffHandle other = builder_->AddStaff();
  // The written list holds three items, since the staff had "kept" as well, and so its size is
  // compared with itself and not with the first block.
  EXPECT_EQ(ReadStaffTextsFromBytes(again.data(), again.size(), 2404, other), static_cast<int32_t>(again.size()));
  ASSERT_EQ(CountStaffTexts(other), 3);
  EXPECT_STREQ(GetStaffTextItemString(other, 2), "two");
}

TEST_F(StoredStaffTexts, BandSettingsSwitchTheBandAndConvertOldItems) {
  struct Case {
    uint16_t version;
    uint8_t flag;
    int32_t storedKind;
    int32_t wantKind;
    const char* wantText;
  };
  const Case cases[] = {
      {2404, 0, kLyricItem, kFreeTextItem, "a_b"},  // band off: lyric items become free texts
      {2404, 1, kLyricItem, kLyricItem, "a_b"},
      {1297, 1, kFreeTextItem, kLyricItem, "a^b"},  // old files: every item is a lyric line
  };
  for (const Case& c : cases) {
    // A new score for each case keeps a converted item or a switched band from reaching the next
    // row.
    builder_ = std::make_unique<ScoreBuilder>();
    StaffHandle staff = Melody({{0, 40320}}, 1);
    TextItem item{};
    item.kind = c.storedKind;
    item.end = 100;
    PutStaffText(staff, -1, &item, "a_b");
    StoredBandSettings s;
    s.lyricsBand = c.flag;
    s.firstStyle.tsSize = 17;
    s.option = 9;
    std::vector<uint8_t> bytes;
    WriteStoredBandSettings(&bytes, c.version, s);
    // The shortened blocks are tried on the same staff that the full block is then read into.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
      EXPECT_EQ(ReadStaffBandSettingsFromBytes(bytes.data(), cut, c.version, staff), -1) << cut;
    ASSERT_EQ(ReadStaffBandSettingsFromBytes(bytes.data(), bytes.size(), c.version, staff),
              static_cast<int32_t>(bytes.size()));
    EXPECT_EQ((*staff)->textBands.lyricsBandOn, c.flag) << c.version;
    EXPECT_EQ(GetStaffTextItem(staff, 0)->kind, c.wantKind) << c.version;
    EXPECT_STREQ(GetStaffTextItemString(staff, 0), c.wantText) << c.version;
    // Only the rows from 1298 on expect the first style to arrive in the lyrics band; the 1297 row
    // checks the flag and the conversion.
    if (c.version >= 1298) {
      EXPECT_EQ((*staff)->textBands.lyricsBand.style.tsSize, 17);
    }
  }
}

}  // namespace
