// The staff level of an older file, written by hand from the layout at
// version 1500: the branches the fixture writer (newest version) never takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "score/objects/graphic_objects.h"
#include "score/time/key_signatures.h"
#include "score/native_block_bytes.h"
#include "score/native/native_reader_internal.h"
#include "score/objects/range_definitions.h"
#include "score/score_handles.h"
#include "score/score_host.h"
#include "score/read_bytes_stream.h"
#include "score/objects/staff_objects.h"
#include "score/staff_symbols.h"
#include "support/score_builder.h"

namespace {

class VersionScope {
 public:
  explicit VersionScope(uint16_t v) : saved_(CurrentFileVersion) { CurrentFileVersion = v; }
  ~VersionScope() { CurrentFileVersion = saved_; }

 private:
  uint16_t saved_;
};

// A version-1500 staff of the kind with the given symbols (each 22 bytes at 1500).
std::vector<uint8_t> Staff1500(int16_t kind, const std::vector<std::vector<uint8_t>>& symbols,
                               const std::vector<uint8_t>& count = {}, const std::vector<uint8_t>& graphics = {},
                               uint16_t staffSize = 20, uint16_t ratio = 4) {
  NativeBytes b;
  b.U16(static_cast<uint16_t>(kind)).PStr("Old");
  b.U8(0).U8(1).U16(0);                 // display option, play, instrument 0
  b.U8(1).U8(0x21).U8(0).U8(0).U8(2);   // hidden, two layout values, options, lines 2 (becomes 3)
  b.U8(0).U16(ratio);                   // before 1872: options byte, ratio
  b.Style(1500, 3, "Times bold", 0, 12).U16(0).U8(0).U16(0xFFFF).U8(0);  // text style, neck id -1
  b.U16(0).U16(0).U16(0).U16(0).U16(staffSize).Fill(4, 0).U8(0);
  if (count.empty()) b.U16(static_cast<uint16_t>(symbols.size()));
  else b.Raw(count);
  for (const auto& s : symbols) b.Raw(s);
  b.U8(0).U8(0);                        // options; one byte copied into seven
  b.U16(0).Style(1500, 0, "", 0, 12).U16(0);  // no texts, staff style, no diagrams
  if (graphics.empty()) b.U16(0);
  else b.Raw(graphics);
  // The tablature block: inside 769..1871 even a zero present byte goes on.
  b.U8(0).U16(0).U16(0).U8(0).U8(0);    // sub-type, no strings, two bytes
  b.U16(1).U16(2).U16(3).U16(4).U16(5).U16(10).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0);
  b.U16(0).U8(0).U8(0).U16(0);          // from 769, then the u16
  b.U16(0).U16(0).U16(0).U8(0).U8(0).U8(0).U8(0);  // the neck part from 802
  b.U8(0).U8(0).U8(0).U8(0).U8(0).U16(0).U16(0).U16(0).U8(0).U8(0).Fill(6, 0).Fill(13, 0);
  b.U8(0).Style(1500, 0, "", 0, 12).U8(0).U16(0);  // band flag, band style, u8, u16
  b.U16(1).U16(0).U8(0).U8(0).U16(0).U8(0).U8(0);  // playback settings
  b.U8(0).U8(0).U8(0);                  // before 1873: three options only
  b.Fill(6, 0);
  b.U16(0x4242);
  return b.Bytes();
}

// A version-1500 symbol: no attribute record, one-byte play offset.
std::vector<uint8_t> Symbol1500(uint8_t pitch, uint32_t duration, uint8_t chordFlag) {
  NativeBytes b;
  b.U8(pitch).U8(64).U8(0).U8(chordFlag).U8(0).U8(0).U8(2).U32(duration).U8(0).U8(0).U16(100);
  b.U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U32(0).U8(255).U8(0);
  return b.Bytes();
}

TEST(OldStaff, Version1500KindSixBecomesATrebleStaffWithAnOctaveCClef) {
  VersionScope v(1500);
  ScoreBuilder builder;
  ReadBytesStream s(Staff1500(6, {Symbol1500(60, 40320, 0), Symbol1500(62, 40320, 0)}));
  StaffHandle staff = native::ReadPortee(builder.score(), true, 161280);
  ASSERT_NE(nullptr, staff) << native::Error();
  EXPECT_EQ(0x4242, ReadInt16BE());
  EXPECT_EQ(0u, (*staff)->kind);
  EXPECT_EQ(3, (*staff)->lineCount);
  EXPECT_EQ(1, (*staff)->hiddenInLayout);
  ClefRecord clef;
  GetClefAtMeasure(staff, 0, &clef);
  EXPECT_EQ(3u, clef.clefKind);
  EXPECT_EQ(-1, clef.octaveShift);
  ASSERT_EQ(2, (*staff)->symbolCount);
  EXPECT_EQ(32767, GetStaffSymbol(staff, 1)->playOffset);
}

// The header's staff spacing value is the staff's size: a read staff no
// longer keeps a new staff's small default. Values no staff can have give
// the normal size.
TEST(OldStaff, TheStoredSpacingValueSizesTheStaff) {
  const struct {
    uint16_t stored;
    int16_t size;
  } cases[] = {{72, 72}, {20, 20}, {96, 96}, {0, 72}, {7, 72}, {289, 72}, {0xFFFF, 72}};
  for (const auto& c : cases) {
    VersionScope v(1500);
    ScoreBuilder builder;
    ReadBytesStream s(Staff1500(0, {Symbol1500(60, 40320, 0)}, {}, {}, c.stored));
    StaffHandle staff = native::ReadPortee(builder.score(), true, 161280);
    ASSERT_NE(nullptr, staff) << c.stored << ": " << native::Error();
    EXPECT_EQ(c.size, (*staff)->staffSize) << c.stored;
    EXPECT_EQ(0x4242, ReadInt16BE()) << c.stored;
  }
}

// The stored ratio is turned into a quotient against the score's default
// measure length, larger over smaller; a length too short to count (or a
// clip's 0) only holds the value to 0..256.
TEST(OldStaff, TheRatioValueIsNormalisedWithTheDefaultMeasureLength) {
  const struct {
    uint32_t length;
    uint16_t stored;
    uint8_t flag;
    int16_t value;
  } kCases[] = {{1000, 4000, 0, 4}, {1000, 4999, 0, 4}, {1000, 1000, 0, 1}, {1000, 250, 1, 4}, {1000, 999, 1, 1},
                {161280, 4, 1, 256}, {257, 65535, 0, 255}, {256, 300, 0, 256}, {256, 7, 0, 7},
                {0, 300, 0, 256}, {1000, 0, 1, 256}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.length << " / " << c.stored);
    VersionScope v(1500);
    ScoreBuilder builder;
    ReadBytesStream s(Staff1500(0, {Symbol1500(60, 40320, 0)}, {}, {}, 20, c.stored));
    StaffHandle staff = native::ReadPortee(builder.score(), true, c.length);
    ASSERT_NE(nullptr, staff) << native::Error();
    EXPECT_EQ(0x4242, ReadInt16BE());
    EXPECT_EQ(c.flag, (*staff)->ratioFlag);
    EXPECT_EQ(c.value, (*staff)->ratioValue);
  }
}

TEST(OldStaff, PitchesBelowFillersAreRestsBeforeTheyCanRepeatAMeasure) {
  VersionScope v(1500);
  ScoreBuilder builder;
  // Pitch byte 252 (-4) reads as a rest before 2048, so the two are not
  // folded into one as measure repeats of newer files are.
  ReadBytesStream s(Staff1500(0, {Symbol1500(252, 40320, 1), Symbol1500(252, 40320, 0), Symbol1500(60, 40320, 0)}));
  StaffHandle staff = native::ReadPortee(builder.score(), true, 161280);
  ASSERT_NE(nullptr, staff) << native::Error();
  ASSERT_EQ(3, (*staff)->symbolCount);
  EXPECT_EQ(kRestPitch, GetStaffSymbol(staff, 0)->pitch);
  EXPECT_EQ(kRestPitch, GetStaffSymbol(staff, 1)->pitch);
}

TEST(OldStaff, UnknownKindsAndDamageFail) {
  VersionScope v(1500);
  ScoreBuilder builder;
  const int32_t before = (*builder.score())->staffCount;
  {
    native::ClearError();
    ReadBytesStream s(Staff1500(12, {}));
    EXPECT_EQ(nullptr, native::ReadPortee(builder.score(), true, 161280));
    EXPECT_NE(std::string::npos, native::Error().find("staff kind 12"));
  }
  EXPECT_EQ(before, (*builder.score())->staffCount);
  const std::vector<uint8_t> good = Staff1500(0, {Symbol1500(60, 40320, 0)});
  for (size_t cut = 0; cut + 2 < good.size(); cut += 3) {
    native::ClearError();
    ReadBytesStream s(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_EQ(nullptr, native::ReadPortee(nullptr, true, 0)) << cut;
  }
}

TEST(OldStaff, SymbolCountsAreCheckedAndNeverSizeTheArray) {
  VersionScope v(1500);
  struct Case {
    std::vector<uint8_t> count;
    const char* says;
  };
  const Case cases[] = {
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0}, "symbols (count"},        // a 32-bit count beyond the limit
      {{0xFF, 0xFF, 0x00, 0x0F, 0x42, 0x40}, "ends too soon"},  // a million announced, two stored
      {{0x7F, 0xFF}, "ends too soon"},
  };
  for (const Case& c : cases) {
    native::ClearError();
    ScoreBuilder builder;
    ReadBytesStream s(Staff1500(0, {Symbol1500(60, 40320, 0), Symbol1500(62, 40320, 0)}, c.count));
    EXPECT_EQ(nullptr, native::ReadPortee(builder.score(), true, 161280));
    EXPECT_NE(std::string::npos, native::Error().find(c.says)) << native::Error();
    StaffHandle staff = GetScoreStaff(builder.score(), (*builder.score())->staffCount - 1);
    ASSERT_NE(nullptr, staff);
    EXPECT_LE(RecordCount((*staff)->symbols), 1024);
  }
}

}  // namespace

namespace {

TEST(OldStaff, DynamicsOffsetsScaleWithTheStaffSpacing) {
  struct Case {
    int16_t start, end;
    int32_t spacing;
    int16_t startAfter, endAfter;
  };
  const Case cases[] = {
      {10, 30, 72, 10, 30}, {10, 30, 144, 20, 60}, {-9, 3, 36, -4, 2}, {30000, 30000, 216, 32767, 32767},
  };
  for (const Case& c : cases) {
    DynamicsObject o{};
    o.startDX = c.start;
    o.endDX = c.end;
    native::ScaleOldDynamicsOffsets(&o, c.spacing);
    EXPECT_EQ(c.startAfter, o.startDX) << c.spacing;
    EXPECT_EQ(c.endAfter, o.endDX) << c.spacing;
  }
}

}  // namespace

namespace {

std::vector<StaffHandle> gAdjusted;

// Files before 2320 stored the names' offsets for their plain widths: the
// staff read hands itself to the engraving once its texts are in.
TEST(OldStaff, NamesOfStavesBefore2320AreAdjustedToTheirStyledWidths) {
  ScopedScoreEngraving engraving({.AdjustStaffNamePositions = [](StaffHandle staff) { gAdjusted.push_back(staff); }});
  gAdjusted.clear();
  VersionScope v(1500);
  ScoreBuilder builder;
  ReadBytesStream s(Staff1500(0, {Symbol1500(60, 40320, 0)}));
  StaffHandle staff = native::ReadPortee(builder.score(), true, 161280);
  ASSERT_NE(nullptr, staff) << native::Error();
  EXPECT_EQ(gAdjusted, std::vector<StaffHandle>{staff});
}

int gConverted = 0;
bool CountConversion(Handle picture) {
  ++gConverted;
  **picture = 0x5A;  // marks the data as converted
  return true;
}

// Pictures of the object kinds stored before 2404 pass through the
// old-format conversion; other kinds are kept as read.
TEST(OldStaff, OldPicturesOfGraphicObjectsAreConverted) {
  ScopedScoreEngraving engraving({.ConvertPictureFromOldFormat = CountConversion});
  struct Case {
    uint8_t kind;
    int converted;
  };
  for (const Case& c : {Case{1, 1}, Case{3, 0}, Case{7, 0}}) {
    SCOPED_TRACE(c.kind);
    gConverted = 0;
    VersionScope v(1500);
    ScoreBuilder builder;
    NativeBytes g;
    g.U16(1).U8(0).U8(c.kind).U32(4).U8(1).U8(2).U8(3).U8(4);  // one object, four data bytes
    g.U16(5).U32(0).U32(0).U32(100).U32(0).U8(0).U8(0);        // resource 5, rectangle, hidden, flag
    ReadBytesStream s(Staff1500(0, {Symbol1500(60, 40320, 0)}, {}, g.Bytes()));
    StaffHandle staff = native::ReadPortee(builder.score(), true, 161280);
    ASSERT_NE(nullptr, staff) << native::Error();
    ASSERT_EQ(1, CountGraphicObjects(staff));
    const GraphicObject* o = GetGraphicObject(staff, 0);
    EXPECT_EQ(c.converted, gConverted);
    EXPECT_EQ(c.converted ? 0x5A : 1, static_cast<uint8_t>(**o->data));
    EXPECT_EQ(10005, o->resourceId);  // raised before 2320
  }
}

}  // namespace

namespace {

// Before 2128 the tempo staff's marked notes (velocity 1) and the notes under
// a tempo mark stop sounding once the file is read; newer files keep them.
TEST(OldStaff, TempoMarksOfOldFilesSilenceTheTempoStaffAfterTheRead) {
  for (const uint16_t version : {uint16_t{2000}, uint16_t{2128}}) {
    SCOPED_TRACE(version);
    VersionScope v(version);
    ScoreBuilder b;
    b.Measures(2);
    StaffHandle notes = b.AddStaff();
    StaffHandle tempo = b.AddStaff(kTempoStaff);
    for (int32_t i = 0; i < 4; ++i) b.Note(tempo, i * 40320, 60, 40320);
    GetStaffSymbol(tempo, 3)->velocity = 1;
    ASSERT_GE(CreateTempoMark(b.score(), notes, 40320, 90), 0);
    ASSERT_EQ(b.document()->scoreList[0], b.score());
    native::UpgradeOldScores(b.document());
    const bool old = version < 2128;
    EXPECT_EQ(old ? -1 : 60, GetStaffSymbol(tempo, 3)->pitch);
    EXPECT_EQ(old ? 64 : 1, GetStaffSymbol(tempo, 3)->velocity);
    EXPECT_EQ(60, GetStaffSymbol(tempo, 0)->pitch);
  }
}

// A version-1500 range clip: name, 32-bit ticks, the stored kind, three
// values, then a bare symbol list.
std::vector<uint8_t> Clip1500(int16_t storedKind, const std::vector<std::vector<uint8_t>>& symbols) {
  NativeBytes b;
  b.PStr("Riff").U32(0).U32(80640).U16(static_cast<uint16_t>(storedKind)).U16(7).U16(8).U16(9);
  b.U16(static_cast<uint16_t>(symbols.size()));
  for (const auto& s : symbols) b.Raw(s);
  b.U16(0x4242);
  return b.Bytes();
}

// Before 2128 the clip's symbols become a staff of the clip's kind (a
// stored 1 is the drum kind 2, anything else kind 1); a clip cut short
// fails and what it had made goes with the clip.
TEST(OldStaff, ARangeClipsSymbolListBecomesTheClipsStaff) {
  VersionScope v(1500);
  struct Case {
    int16_t storedKind;
    uint32_t kind;
  };
  for (const Case c : {Case{1, kDrumStaff}, Case{0, 1u}}) {
    SCOPED_TRACE(c.storedKind);
    RangeDefinition definition = {};
    ReadBytesStream s(Clip1500(c.storedKind, {Symbol1500(60, 40320, 1), Symbol1500(64, 40320, 0)}));
    ASSERT_TRUE(native::ReadRangeClip(&definition)) << native::Error();
    EXPECT_EQ(0x4242, ReadInt16BE());
    ASSERT_NE(nullptr, definition.clip);
    StaffHandle staff = definition.clip->staff;
    ASSERT_NE(nullptr, staff);
    EXPECT_EQ(c.kind, (*staff)->kind);
    ASSERT_EQ(2, (*staff)->symbolCount);
    EXPECT_EQ(60, GetStaffSymbol(staff, 0)->pitch);
    EXPECT_EQ(64, GetStaffSymbol(staff, 1)->pitch);
    EXPECT_TRUE(GetStaffSymbol(staff, 0)->flags & chordNext);
    EXPECT_EQ(0, CountRangeClipCurves(definition.clip));
    FreeRangeClip(definition.clip);
  }
  EXPECT_EQ(0, CountRangeClipCurves(nullptr));
  {  // before 800 the ticks are 16-bit, in units of 420
    VersionScope old(700);
    NativeBytes b;
    b.PStr("Old").U16(96).U16(192).U16(0).U16(7).U16(8).U16(9).U16(0).U16(0x4242);
    RangeDefinition definition = {};
    ReadBytesStream s(b.Bytes());
    ASSERT_TRUE(native::ReadRangeClip(&definition)) << native::Error();
    EXPECT_EQ(0x4242, ReadInt16BE());
    ASSERT_NE(nullptr, definition.clip);
    EXPECT_EQ(40320u, definition.clip->start);
    EXPECT_EQ(80640u, definition.clip->end);
    FreeRangeClip(definition.clip);
  }
  const std::vector<uint8_t> good = Clip1500(0, {Symbol1500(60, 40320, 0), Symbol1500(62, 40320, 0)});
  for (size_t cut = 0; cut + 2 < good.size(); cut += 5) {
    native::ClearError();
    RangeDefinition definition = {};
    ReadBytesStream s(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_FALSE(native::ReadRangeClip(&definition)) << cut;
    FreeRangeClip(definition.clip);
  }
}

}  // namespace
