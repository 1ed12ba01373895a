/*
 * Exercises the score format record: its defaults, how it is read from stored bytes for several
 * file versions, and how a score's own record becomes the current one. FormatBytes builds a stored
 * record by counting upwards, so a field's value tells which slot it was read from, and the
 * ScoreFormatRead fixture feeds those bytes through a handle stream into ReadScoreFormat. The last
 * tests cover unit conversion, staff visibility and the height of a staff's last line. The
 * preferred and current formats, the minima, the file version and the resolution outlive a single
 * test, so a test has to set what it depends on.
 */
#include "score/native/score_format.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/memory/memory.h"
#include "score/native_block_bytes.h"
#include "score/structure/page_settings.h"
#include "score/structure/score_maintenance.h"
#include "score/score_record.h"
#include "score/score_resolution.h"
#include "score/native/score_stream.h"
#include "score/staff_record.h"
#include "support/handle_bytes.h"

namespace {

TEST(ScoreFormat, DefaultsSitAtTheirPositions) {
  ScoreFormatRecord f;
  // A field that SetDefaultScoreFormat passed over would keep this pattern, 23130 as an int16_t,
  // so the checks for 0 below prove a write and not memory that happened to be zero.
  std::memset(&f, 0x5A, sizeof f);
  SetDefaultScoreFormat(&f);
  EXPECT_EQ(0, f.optionA);
  EXPECT_EQ(0, f.optionB);
  EXPECT_EQ(1, f.optionC);
  EXPECT_EQ(35, f.sizes1[2]);
  EXPECT_EQ(0, f.sizes1[7]);
  EXPECT_EQ(3, f.sizes2a[1]);
  const int16_t sizes2b[6] = {4, 2, 0, 4, 5, 1};
  EXPECT_EQ(0, std::memcmp(sizes2b, f.sizes2b, sizeof sizes2b));
  EXPECT_EQ(50, f.pair3a[0]);
  EXPECT_EQ(32, f.block4a[3]);
  EXPECT_EQ(3, f.block4bValue);
  EXPECT_EQ(3, f.bytes5[1]);
  EXPECT_EQ(120, f.thicknesses6[7]);
  EXPECT_EQ(3, f.thicknesses6[10]);
  EXPECT_EQ(2, f.value7);
  EXPECT_EQ(10, f.block8a.byteB);
  EXPECT_EQ(10, f.block8b.byteB);
  EXPECT_EQ(0, f.block8b.values[4]);
  EXPECT_EQ(10, f.pair9[1]);
  EXPECT_EQ(100, f.pairs10[5]);
  EXPECT_EQ(100, f.value11);
  EXPECT_EQ(0, f.chordStyle.tsSize);
  EXPECT_EQ(4, f.pairs12[5]);
  EXPECT_EQ(100, f.percentage13);
  EXPECT_EQ(2, f.values14[1]);
  EXPECT_EQ(50, f.values15[2]);
  EXPECT_EQ(0, f.style16.tsSize);
  EXPECT_EQ(0, f.style17.tsFont);
  EXPECT_EQ(6, f.values18[1]);
  EXPECT_EQ(2, f.values20[3]);
  EXPECT_EQ(3, f.value21);
  EXPECT_EQ(12, f.chordStyle2.tsSize);
  EXPECT_EQ(0, f.chordStyle2.tsColor.red);
  EXPECT_EQ(1, f.optionF);
  EXPECT_EQ(0, f.values22First);
  EXPECT_EQ(12, f.values22[2]);
  EXPECT_EQ(0, f.value23);
  EXPECT_EQ(1, f.optionI);
  EXPECT_EQ(0, f.optionH);
}

TEST(ScoreFormat, ANewScoreCopiesThePreferredFormat) {
  ScoreFormatRecord* preferred = PreferredScoreFormat();
  // Later scores copy the preferred format too, so it is saved here and put back at the end;
  // otherwise they would start with a value21 of 9.
  const ScoreFormatRecord saved = *preferred;
  preferred->value21 = 9;
  ScoreHandle score = NewScoreObject(nullptr);
  ASSERT_NE(nullptr, score);
  EXPECT_EQ(9, (*score)->format.value21);
  // Only value21 was changed, so the default 5 shows that the rest of the record was copied along
  // with it.
  EXPECT_EQ(5, (*score)->format.sizes2b[4]);
  DisposeScoreObject(score);
  *preferred = saved;
}

// ---- Reading the stored record ----

struct FormatOverrides {
  // These numbers differ from what SetDefaultScoreFormat gives, 77 against 100 for percentage13
  // and 9 against 3 for value21, so a field that was never read can't pass for one that was.
  int16_t percentage13 = 77;
  int16_t values15[2] = {11, 12};
  int16_t values18[2] = {21, 22};
  int16_t value21 = 9;
  // 1 makes FormatBytes put a text style after the flag; with other values the flag stands alone.
  uint8_t style16Flag = 0;
  int16_t values22First = 0;  // 0: the next number
};

// The record as stored, each i16 the next number from 1000 and each byte the
// next from 1, fields in the table's order.
std::vector<uint8_t> FormatBytes(uint16_t version, const FormatOverrides& o = {}) {
  NativeBytes b;
  int16_t word = 1000;
  uint8_t byte = 1;
  // Both counters run on through the whole record, so adding or dropping a call shifts each
  // counted field after it. The first w(8) gives 1000 to 1007, and the w(6) behind it starts at
  // 1008.
  auto w = [&](int n) { for (int i = 0; i < n; ++i) b.U16(static_cast<uint16_t>(word++)); };
  auto u = [&](int n) { for (int i = 0; i < n; ++i) b.U8(byte++); };
  u(3);
  w(8); w(6); w(6); w(2); w(2); w(5); w(5);
  u(2);
  w(11); w(1);
  for (int block = 0; block < 2; ++block) { u(2); w(6); }
  w(2); w(6); w(1);
  b.Style(version, 4, "", 0, 0);
  w(6);
  b.U16(static_cast<uint16_t>(o.percentage13));
  w(3);
  // The third number stays 33 whatever the overrides say, which lets a test see whether the reader
  // replaced it along with the first two.
  b.U16(static_cast<uint16_t>(o.values15[0])).U16(static_cast<uint16_t>(o.values15[1])).U16(33);
  b.U8(o.style16Flag);
  if (o.style16Flag == 1) b.Style(version, 6, "", 2, 16);
  b.U8(0);
  b.U16(static_cast<uint16_t>(o.values18[0])).U16(static_cast<uint16_t>(o.values18[1]));
  u(1); w(1);
  // The limits 2403, 38449 and 38657 have to agree with those ReadScoreFormat applies. For a
  // version where they differ, the reader stops at the wrong byte and the sentinel check in Read
  // catches it.
  if (version >= 2403) w(4);
  u(1);
  b.U16(static_cast<uint16_t>(o.value21));
  if (version >= 38449) b.Style(version, 8, "", 0, 14);
  u(1);
  if (version >= 38657) {
    if (o.values22First != 0) {
      b.U16(static_cast<uint16_t>(o.values22First));
      // The counter moves on although the override was written, so values22[0] is 1082 with or
      // without one at version 38657.
      ++word;
    } else {
      w(1);
    }
    w(3);
  }
  w(1); u(3);
  // The reader has to consume these 32 bytes as well, because Read expects its sentinel straight
  // after them.
  b.Fill(32, 0xEE);
  return b.Bytes();
}

class ScoreFormatRead : public ::testing::Test {
 protected:
  // Fields that a version doesn't store must keep what the record held, so each test starts from
  // the defaults.
  void SetUp() override { SetDefaultScoreFormat(&f); }
  // Runs one read from bytes to result. The version is set first, since it decides which fields
  // the reader looks for, and the handle is disposed of only after PopStreamState has let go of
  // it. With the sentinel on, 0x4242 must be next in the stream after a successful read, which
  // shows that exactly one record was taken. The truncation test turns it off, because the two
  // extra bytes would stand in for bytes that were cut away.
  bool Read(uint16_t version, const std::vector<uint8_t>& bytes, bool sentinel = true) {
    CurrentFileVersion = version;
    std::vector<uint8_t> all = bytes;
    if (sentinel) all.insert(all.end(), {0x42, 0x42});
    Handle h = HandleWith(all);
    EXPECT_TRUE(BeginHandleStreamRead(h));
    const bool ok = ReadScoreFormat(&f);
    if (ok && sentinel) {
      EXPECT_EQ(0x4242, ReadInt16BE());
    }
    PopStreamState();
    DisposeHandle(h);
    return ok;
  }
  ScoreFormatRecord f;
};

TEST_F(ScoreFormatRead, WriterSizesCountedByHand) {
  // 143 bytes through value 11; a text style of 13 bytes before 39169 and 15
  // from it; 26 to values 15; two flags; then the version-dependent tail.
  EXPECT_EQ(232u, FormatBytes(2400).size());
  // The tail is 79 bytes here and 48 at version 2400. The 31 more are 8 for values20, 15 for the
  // second chord style and 8 for the values22 group.
  EXPECT_EQ(265u, FormatBytes(39184).size());
}

TEST_F(ScoreFormatRead, FieldsComeInFileOrder) {
  // 39184 is above each version limit in FormatBytes, so this read covers the optional fields too.
  ASSERT_TRUE(Read(39184, FormatBytes(39184)));
  EXPECT_EQ(1, f.optionA);
  EXPECT_EQ(3, f.optionC);
  EXPECT_EQ(1000, f.sizes1[0]);
  EXPECT_EQ(1008, f.sizes2a[0]);
  EXPECT_EQ(1014, f.sizes2b[0]);
  // 28 words come before it: 8 + 6 + 6 + 2 + 2, and then the first 4 of its own block.
  EXPECT_EQ(1028, f.block4aValue);
  EXPECT_EQ(1033, f.block4bValue);
  EXPECT_EQ(5, f.bytes5[1]);
  EXPECT_EQ(1044, f.thicknesses6[10]);
  EXPECT_EQ(1045, f.value7);
  // Bytes and words count separately. Five bytes precede this block, so its own are 6 and 7, while
  // its six words run from 1046 to 1051.
  EXPECT_EQ(6, f.block8a.byteA);
  EXPECT_EQ(1051, f.block8a.last);
  EXPECT_EQ(9, f.block8b.byteB);
  EXPECT_EQ(1052, f.block8b.values[0]);
  EXPECT_EQ(1058, f.pair9[0]);
  EXPECT_EQ(1066, f.value11);
  EXPECT_EQ(4, f.chordStyle.tsFont);
  EXPECT_EQ(12, f.chordStyle.tsSize);  // a stored size of 0
  EXPECT_EQ(0x2222, f.chordStyle.tsColor.green);
  EXPECT_EQ(1072, f.pairs12[5]);
  EXPECT_EQ(77, f.percentage13);
  EXPECT_EQ(1075, f.values14[2]);
  EXPECT_EQ(33, f.values15[2]);
  EXPECT_EQ(21, f.values18[0]);
  EXPECT_EQ(10, f.optionD);
  EXPECT_EQ(1076, f.value19);
  EXPECT_EQ(1080, f.values20[3]);
  EXPECT_EQ(11, f.optionE);
  EXPECT_EQ(9, f.value21);
  EXPECT_EQ(14, f.chordStyle2.tsSize);
  EXPECT_EQ(12, f.optionF);
  EXPECT_EQ(1081, f.values22First);
  EXPECT_EQ(1084, f.values22[2]);
  EXPECT_EQ(1085, f.value23);
  EXPECT_EQ(15, f.optionI);
}

TEST_F(ScoreFormatRead, StoredZerosAndNegativesBecomeDefaults) {
  FormatOverrides zeros;
  zeros.percentage13 = 0;
  zeros.values15[0] = zeros.values15[1] = 0;
  zeros.values18[0] = zeros.values18[1] = 0;
  // A value21 of zero or less is ignored, not stored: the field keeps what the record held before
  // the read.
  zeros.value21 = -1;
  ASSERT_TRUE(Read(2404, FormatBytes(2404, zeros)));
  EXPECT_EQ(100, f.percentage13);
  EXPECT_EQ(25, f.values15[0]);
  EXPECT_EQ(40, f.values15[1]);
  // 33 was stored, yet the third number goes back to its default as well once the first two are
  // both zero.
  EXPECT_EQ(50, f.values15[2]);
  EXPECT_EQ(2, f.values18[0]);
  EXPECT_EQ(6, f.values18[1]);
  EXPECT_EQ(3, f.value21);  // the value it had

  FormatOverrides one;
  one.values15[0] = 0;  // only both zero counts as unset
  one.value21 = 0;
  SetDefaultScoreFormat(&f);
  ASSERT_TRUE(Read(2404, FormatBytes(2404, one)));
  EXPECT_EQ(0, f.values15[0]);
  EXPECT_EQ(12, f.values15[1]);
  EXPECT_EQ(3, f.value21);
}

TEST_F(ScoreFormatRead, TheFirstOfValues22KeepsItsSign) {
  FormatOverrides o;
  o.values22First = -5;
  ASSERT_TRUE(Read(38657, FormatBytes(38657, o)));
  // -5 is stored as 0xFFFB. Unlike value21, this field accepts a negative number as a real value.
  EXPECT_EQ(-5, f.values22First);
  EXPECT_EQ(1082, f.values22[0]);
}

TEST_F(ScoreFormatRead, OlderFilesKeepTheDefaultsOfLaterFields) {
  // 2400 lies below all three version limits, so values20, the second chord style and the values22
  // group are missing from the bytes and must still hold what SetUp gave them.
  ASSERT_TRUE(Read(2400, FormatBytes(2400)));
  const int16_t values20[4] = {3, 6, 6, 2};
  EXPECT_EQ(0, std::memcmp(values20, f.values20, sizeof values20));
  EXPECT_EQ(12, f.chordStyle2.tsSize);
  EXPECT_EQ(0, f.values22First);
  EXPECT_EQ(32, f.values22[0]);
}

TEST_F(ScoreFormatRead, Style16OnlyAfterAFlagOfOne) {
  FormatOverrides o;
  o.style16Flag = 1;
  ASSERT_TRUE(Read(2404, FormatBytes(2404, o)));
  EXPECT_EQ(6, f.style16.tsFont);
  EXPECT_EQ(16, f.style16.tsSize);
  EXPECT_EQ(0, f.style17.tsSize);
  SetDefaultScoreFormat(&f);
  o.style16Flag = 2;  // not 1: no style follows
  // A reader that took 2 for true would eat the following bytes as a style and miss the sentinel
  // in Read.
  ASSERT_TRUE(Read(2404, FormatBytes(2404, o)));
  EXPECT_EQ(0, f.style16.tsSize);
}

TEST_F(ScoreFormatRead, CutAtEveryByteFailsAndLeavesTheRecord) {
  for (uint16_t version : {uint16_t{2400}, uint16_t{39184}}) {
    const std::vector<uint8_t> whole = FormatBytes(version);
    ScoreFormatRecord before;
    SetDefaultScoreFormat(&before);
    // Goes from an empty stream to one byte short, 232 and 265 cuts. The last 32 of each end
    // within the filler, so a record with all its fields but too little filler has to fail too.
    for (size_t n = 0; n < whole.size(); ++n) {
      f = before;
      EXPECT_FALSE(Read(version, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(n)), false))
          << version << " cut at " << n;
      // The whole record is compared, so ReadScoreFormat may not hand over the fields it had read
      // before the data ran out.
      EXPECT_EQ(0, std::memcmp(&before, &f, sizeof f)) << version << " cut at " << n;
    }
  }
}

TEST(StoredTextStyle, OldNamesCarryTheirFaceAndSizesAreChecked) {
  struct Case { uint16_t version; std::vector<uint8_t> bytes; uint8_t face; int16_t size; };
  // From version 39169 the size is a 32-bit float, given here as raw bits: 0x7FC00000 is NaN,
  // 0xC0A00000 is -5 and 0x4F000000 is 2147483648, one more than an int32_t holds. Each has to end
  // as 12. The range must be checked on the float itself, since converting NaN or a number out of
  // range to an integer is undefined in C++.
  auto nanSize = NativeBytes().U16(1).PStr("x").U8(0).U8(0).U32(0x7FC00000).U16(0).U16(0).U16(0).Bytes();
  auto negativeSize = NativeBytes().U16(1).PStr("x").U8(0).U8(0).U32(0xC0A00000).U16(0).U16(0).U16(0).Bytes();
  auto hugeSize = NativeBytes().U16(1).PStr("x").U8(0).U8(0).U32(0x4F000000).U16(0).U16(0).U16(0).Bytes();
  // At version 2400 a face word in the font name is added to the stored face bits: bold is 1, so 4
  // becomes 5, and italic is 2. At 2401 the name no longer counts and the face stays 0. A size of
  // 0, or of 40000, which an int16_t can't hold, becomes 12.
  const Case cases[] = {
      {2400, NativeBytes().Style(2400, 1, "Times bold", 4, 10).Bytes(), 5, 10},
      {2400, NativeBytes().Style(2400, 1, "Times italic", 0, 0).Bytes(), 2, 12},
      {2401, NativeBytes().Style(2401, 1, "Times bold", 0, 9).Bytes(), 0, 9},
      {1200, NativeBytes().Style(1200, 1, "", 1, 40000).Bytes(), 1, 12},
      {39169, NativeBytes().Style(39169, 1, "", 0, 18).Bytes(), 0, 18},
      {39169, nanSize, 0, 12},
      {39169, hugeSize, 0, 12},
      {39169, negativeSize, 0, 12},
  };
  for (const Case& c : cases) {
    CurrentFileVersion = c.version;
    Handle h = HandleWith(c.bytes);
    ASSERT_TRUE(BeginHandleStreamRead(h));
    TextStyle style{};
    EXPECT_TRUE(ReadStoredTextStyle(&style));
    EXPECT_EQ(c.face, style.tsFace) << c.version;
    EXPECT_EQ(c.size, style.tsSize) << c.version;
    EXPECT_EQ(1, style.tsFont);
    PopStreamState();
    DisposeHandle(h);
  }
}

// ---- Current format and minima ----

TEST(ScoreFormat, MinimaRaiseOnlyTheirFields) {
  // The reference is the current format itself, so clearing c clears what ClampScoreFormatMinima
  // works on; saved has to be a real copy.
  ScoreFormatRecord& c = *CurrentScoreFormat();
  const ScoreFormatRecord saved = c;
  std::memset(&c, 0, sizeof c);
  c.thicknesses6[3] = 1;
  // The first minimum, 3, goes to sizes2a[1] and pair3a[1]; the second, 5, goes to the fields
  // expected to be 5 below.
  SetScoreFormatMinima(3, 5);
  ClampScoreFormatMinima();
  EXPECT_EQ(3, c.sizes2a[1]);
  EXPECT_EQ(3, c.pair3a[1]);
  EXPECT_EQ(0, c.sizes2a[0]);
  EXPECT_EQ(5, c.block4bValue);
  EXPECT_EQ(5, c.thicknesses6[0]);
  EXPECT_EQ(5, c.thicknesses6[1]);
  EXPECT_EQ(0, c.thicknesses6[2]);  // 0 stays 0
  EXPECT_EQ(1, c.thicknesses6[3]);
  EXPECT_EQ(0, c.thicknesses6[7]);
  EXPECT_EQ(5, c.thicknesses6[8]);
  EXPECT_EQ(5, c.thicknesses6[10]);
  EXPECT_EQ(5, c.value7);
  EXPECT_EQ(5, c.pair9[0]);
  EXPECT_EQ(0, c.pair9[1]);
  EXPECT_EQ(5, c.pairs10[0]);
  EXPECT_EQ(5, c.pairs12[0]);
  EXPECT_EQ(0, c.pairs12[1]);
  c.thicknesses6[2] = 1;
  c.value7 = 9;
  ClampScoreFormatMinima();
  EXPECT_EQ(5, c.thicknesses6[2]);
  EXPECT_EQ(9, c.value7);  // never lowered
  // The page view test expects value7 to be raised to 2, so both minima go back to 2 here.
  SetScoreFormatMinima(2, 2);
  c = saved;
}

TEST(ScoreFormat, SelectingAScoreMakesItsFormatCurrentWithMinimaInPageViews) {
  ScoreHandle score = NewScoreObject(nullptr);
  ASSERT_NE(nullptr, score);
  (*score)->format.value7 = 1;
  (*score)->format.value11 = 55;
  for (int32_t mode : {0, 1, 2, 3}) {
    (*score)->scoreViewMode = mode;
    // Fills the current format from the score and clamps only that copy: a value7 of 1 stays 1 in
    // modes 0 and 1 and becomes 2 in modes 2 and 3.
    SelectScoreFormat(score);
    EXPECT_EQ(55, CurrentScoreFormat()->value11) << mode;
    EXPECT_EQ(mode >= 2 ? 2 : 1, CurrentScoreFormat()->value7) << mode;
  }
  EXPECT_EQ(1, (*score)->format.value7);  // the score's own format is not clamped
  DisposeScoreObject(score);
}

TEST(ScoreFormat, RefreshingAScoreMakesItsFormatCurrent) {
  ScoreHandle score = NewScoreObject(nullptr);
  ASSERT_NE(nullptr, score);
  (*score)->format.value11 = 66;
  // Set to something other than 66, so that only the refresh can explain the result.
  CurrentScoreFormat()->value11 = 1;
  MarkScoreDirty(score, kDirtyContent);
  RefreshDirtyScore(score, kDirtyContent);
  EXPECT_EQ(66, CurrentScoreFormat()->value11);
  DisposeScoreObject(score);
}

TEST(ScoreFormat, CentimetreHundredthsFromPixels) {
  const int16_t saved = GetResolution();
  struct Case { int16_t resolution; int32_t value; int16_t expected; };
  // The result is value * 254 / resolution with the fraction dropped: 1 pixel at 72 dpi is 3.53
  // and gives 3, and 1000 pixels are 3527.8 and give 3527. 30000 pixels at 1 dpi would be 7620000,
  // so the result stops at the int16_t maximum.
  const Case cases[] = {{72, 72, 254}, {72, 1, 3}, {72, 1000, 3527}, {300, 300, 254}, {72, -72, -254}, {1, 30000, 32767}};
  for (const Case& c : cases) {
    SetResolution(c.resolution);
    EXPECT_EQ(c.expected, PixelsToCmHundredths(nullptr, c.value)) << c.resolution << " " << c.value;
  }
  SetResolution(saved);
}

TEST(ScoreFormat, StaffShownFollowsHiddenInLayout) {
  ScoreHandle score = NewScoreObject(nullptr);
  ASSERT_NE(nullptr, score);
  StaffHandle staff = NewStaff(score, 0);
  ASSERT_NE(nullptr, staff);
  EXPECT_TRUE(IsStaffShown(score, staff));
  SetStaffShown(score, staff, false);
  EXPECT_EQ(1, (*staff)->hiddenInLayout);
  EXPECT_FALSE(IsStaffShown(score, staff));
  SetStaffShown(score, staff, true);
  EXPECT_TRUE(IsStaffShown(score, staff));
  EXPECT_FALSE(IsStaffShown(score, nullptr));
  DisposeScoreObject(score);
}

// The page settings' scale enters both ways: pixels times the scale, and
// the stored length divided by it; a scale below 0.1 is mended to 1.
TEST(ScoreFormat, ScaledLengthsBetweenPixelsAndCentimetreHundredths) {
  const int16_t saved = GetResolution();
  SetResolution(72);
  StoredPageSettings settings;
  InitStoredPageSettings(&settings);
  settings.scale = 0.5f;
  // 72 pixels times 0.5 are 36, half an inch at 72 dpi, hence 127.
  EXPECT_EQ(127, ScaledPixelsToCmHundredths(&settings, 72));
  EXPECT_EQ(-127, ScaledPixelsToCmHundredths(&settings, -72));
  settings.valueA = 254;  // one inch
  // 254 hundredths are 72 pixels at this resolution, and 72 / 0.5 is 144.
  EXPECT_EQ(144, CmHundredthsToPixelsScaled(&settings, true));
  EXPECT_EQ(0, CmHundredthsToPixelsScaled(&settings, false));
  EXPECT_EQ(0, CmHundredthsToPixelsScaled(nullptr, true));
  settings.scale = 0.05f;
  EXPECT_EQ(72, CmHundredthsToPixelsScaled(&settings, true));
  // The mended scale is written back into the caller's settings, so the 300 dpi check below runs
  // at scale 1.
  EXPECT_FLOAT_EQ(1.0f, settings.scale);
  SetResolution(300);
  settings.valueA = 100;  // 1 cm at 300 dpi: 118.11 pixels
  EXPECT_EQ(118, CmHundredthsToPixelsScaled(&settings, true));
  SetResolution(saved);
}

TEST(ScoreFormat, StaffLastLineByKind) {
  ScoreHandle score = NewScoreObject(nullptr);
  ASSERT_NE(nullptr, score);
  StaffHandle staff = NewStaff(score, 0);
  ASSERT_NE(nullptr, staff);
  struct Case { uint32_t kind; int16_t expected; };
  // The expected value is frame.top less the line gaps times the spacing: four gaps give 100 - 4 *
  // 6 = 76, the three of kFourLineStaff give 82 and the two of kDrumStaff 88. The other kinds,
  // among them a bare 12, give 0 even though top is 100.
  const Case cases[] = {{kStandardStaff, 76}, {kStaffKind8, 76}, {kTablatureStaff, 76}, {kFourLineStaff, 82},
                        {kDrumStaff, 88},     {kLyricsLineStaff, 0}, {kTempoStaff, 0}, {kChromaticStaff, 0}, {12, 0}};
  for (const Case& c : cases) {
    (*staff)->kind = c.kind;
    (*staff)->frame.top = 100;
    (*staff)->lineSpacingOut = 6.0f;
    EXPECT_EQ(c.expected, GetStaffLastLineY(staff)) << c.kind;
  }
  (*staff)->kind = kStandardStaff;
  (*staff)->lineSpacingOut = 6.3f;  // 74.8 truncates
  EXPECT_EQ(74, GetStaffLastLineY(staff));
  EXPECT_EQ(0, GetStaffLastLineY(nullptr));
  (*staff)->kind = kStandardStaff;
  DisposeScoreObject(score);
}

}  // namespace
