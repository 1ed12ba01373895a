/*
 * Checks the sizes and bounds of staff objects, how they follow their anchors when positions
 * change, and the conversion of older tempo and pedal data into the present form. Each test builds
 * a small score and installs callbacks of simple arithmetic, so the expected coordinates can be
 * worked out by hand. Anchors have to be stored before positions change and restored afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "score/score_host.h"
#include "score/score_resolution.h"
#include "score/objects/staff_objects.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t Q = 40320;

// Gives null past the end of the list. The result points into the staff's list, so tests also edit
// objects through it.
DynamicsObject* Object(StaffHandle staff, int32_t index) {
  int32_t count = 0;
  DynamicsObject* o = GetStaffObjects(staff, &count);
  return o && index < count ? o + index : nullptr;
}

TEST(StaffObjectGeometry, NaturalSizesByKind) {
  ScopedScoreEngraving engraving({.MusicGlyphWidth = [](StaffHandle, uint8_t glyph) { return int32_t{glyph} / 10; },
                                  .MeasureTextInStyle = [](const char* text, const TextStyle*, int32_t* w,
                                                           int32_t* h) {
                                    *w = static_cast<int32_t>(std::strlen(text)) * 7;
                                    *h = 15;
                                  }});
  ScopedScoreNotation notation({.GetDynamicGlyphs = [](uint32_t type, uint8_t g[3]) {
    if (type == 9) {  // ff: two glyphs
      g[0] = g[1] = 'f';
      return int32_t{2};
    }
    g[0] = 200;
    return int32_t{1};
  }});
  SetResolution(72);
  ScoreBuilder b;
  StaffHandle big = b.AddStaff();
  (*big)->staffSize = 144;
  struct Case {
    uint32_t type;
    StaffHandle staff;
    const char* text;
    int16_t width, height;
  };
  // A dynamic is 12 wide plus its glyphs and 20 high. Staff size 144 at resolution 72 doubles the
  // 12 and the 20, but glyph widths are taken as the callback gives them, so type 9 grows from 32
  // to 44. Type 16 adds 83 / 10 = 8, 102 / 10 = 10 and 122 / 10 = 12 for its letters, 42 in all.
  // Without a staff nothing is scaled.
  const Case cases[] = {
      {kHairpinCrescendo, big, "", 50, 12},        // hairpins never scale
      {9, nullptr, "", 12 + 2 * 10, 20},           // two glyphs of 'f' (102 / 10)
      {9, big, "", 24 + 2 * 10, 40},               // twice the size
      {16, nullptr, "", 12 + 8 + 10 + 12, 20},     // S, f, z
      {18, nullptr, "", 12 + 20 + 16, 20},         // its glyph and 16 units
      {20, nullptr, "", 12 + 19 + 17 + 16, 20},    // characters 193 and 176
      {kTempoMarkObject, big, "Allegro", 49, 15},  // the text in its style
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    DynamicsObject o{};
    InitStaffObject(&o, c.type);
    std::strcpy(o.text, c.text);
    Rect r{};
    GetStaffObjectNaturalSize(c.staff, &o, &r);
    EXPECT_EQ(0, r.left);
    EXPECT_EQ(0, r.top);
    EXPECT_EQ(c.width, r.right);
    EXPECT_EQ(c.height, r.bottom);
  }
  SetResolution(kStartResolution);
}

TEST(StaffObjectGeometry, BoundsFollowTheTicksAndOffsets) {
  ScopedScoreEngraving engraving({.GetXOfTime = [](ScoreHandle, int32_t tick) { return tick / 1008; }});
  ScoreBuilder b;
  b.Measures(2);
  StaffHandle staff = b.AddStaff();
  (*b.score())->resolutionH = 144;
  (*staff)->geometry.layoutFrame.top = 100;
  ASSERT_EQ(0, CreateHairpin(b.score(), staff, 0, Q, 40, 90));
  Object(staff, 0)->startDX = 3;
  Object(staff, 0)->endDX = -2;
  Rect r{};
  // Offsets and heights scale by 144 / 72 = 2, while x from GetXOfTime is used as it comes: 0 + 3
  // * 2 = 6 and 40 - 2 * 2 = 36. Vertical positions count from the layout frame's top, 100.
  ASSERT_TRUE(GetDynamicsObjectBounds(nullptr, staff, 0, &r));
  EXPECT_EQ(6, r.left);             // x 0 + 3 scaled to 144 dpi
  EXPECT_EQ(40 - 4, r.right);       // x of a quarter - 2 scaled
  EXPECT_EQ(100 + 10, r.top);       // startY 5 scaled
  EXPECT_EQ(100 + 10 + 24, r.bottom);
  // A narrow object is at least as wide as it is high.
  ASSERT_EQ(1, CreateHairpin(b.score(), staff, Q, Q + 1008, 40, 90));
  ASSERT_TRUE(GetDynamicsObjectBounds(nullptr, staff, 1, &r));
  // 1008 ticks are 1 unit of x, so the width is raised to the object's height.
  EXPECT_EQ(r.bottom - r.top, r.right - r.left);
  EXPECT_FALSE(GetDynamicsObjectBounds(nullptr, staff, 2, &r));
  EXPECT_FALSE(GetDynamicsObjectBounds(nullptr, staff, -1, &r));
}

TEST(StaffObjectGeometry, AnchorsCarryTheStartAndKeepTheLength) {
  // The fake anchors by the tick's quarter; after the change every quarter moves one on.
  ScopedScoreEngraving engraving(
      {.AnchorFromPosition = [](ScoreHandle, int32_t, int32_t, int32_t tick, int16_t, int32_t* part) {
         *part = tick % Q;
         return tick / Q;
       },
       .PositionFromAnchor = [](ScoreHandle, int32_t, int32_t, int16_t, int32_t anchor, int32_t part) {
         // Anchor 3 plays an element that can no longer be found; the -1 makes the restore skip
         // its object.
         return anchor == 3 ? -1 : (anchor + 1) * Q + part;
       }});
  ScoreBuilder b;
  b.Measures(4);
  StaffHandle staff = b.AddStaff();
  ASSERT_EQ(0, CreateHairpin(b.score(), staff, Q / 2, 2 * Q, 40, 90));
  ASSERT_EQ(1, CreateHairpin(b.score(), staff, 3 * Q, 4 * Q, 40, 90));
  StoreDynamicsAnchors(b.score(), 1);
  EXPECT_EQ(0u, Object(staff, 0)->anchorElement);
  EXPECT_EQ(static_cast<uint32_t>(Q / 2), Object(staff, 0)->anchorOffset);
  // Anchor 0 with offset Q / 2 comes back as (0 + 1) * Q + Q / 2. The end moves by the same
  // quarter, from 2 * Q to 3 * Q, which keeps the length.
  RestoreDynamicsFromAnchors(b.score(), 1);
  EXPECT_EQ(Q + Q / 2, Object(staff, 0)->startTick);
  EXPECT_EQ(3 * Q, Object(staff, 0)->endTick);
  // An anchor that names nothing leaves its object in place.
  EXPECT_EQ(3 * Q, Object(staff, 1)->startTick);
  EXPECT_EQ(4 * Q, Object(staff, 1)->endTick);
}

TEST(StaffObjectGeometry, OldTempoMarksSilenceTheTempoStaffUnderThem) {
  ScoreBuilder b;
  b.Measures(4);
  StaffHandle notes = b.AddStaff();
  StaffHandle tempo = b.AddStaff(kTempoStaff);
  // Symbol i starts at i * Q / 2, so symbol 2 is at Q and symbol 4 at 2 * Q.
  for (int32_t i = 0; i < 8; ++i) b.Note(tempo, i * Q / 2, 60, Q / 2);
  // The mark does not reach this symbol. Its velocity of 1 alone makes the load step turn it into
  // a rest, with velocity 64.
  GetStaffSymbol(tempo, 7)->velocity = 1;
  // A mark from just after the second eighth to the fourth: the eighths 2 and 3 go.
  ASSERT_GE(CreateTempoMark(b.score(), notes, Q + 100, 90), 0);
  // The mark starts 100 ticks after symbol 2 does and ends 5000 ticks into symbol 4, yet symbol 2
  // goes and symbol 4 stays: small overlaps at the edges do not decide.
  Object(notes, 0)->endTick = 2 * Q + 5000;
  FixTempoMarksAfterLoad(b.score());
  std::vector<int32_t> pitches;
  for (int32_t i = 0; i < (*tempo)->symbolCount; ++i) pitches.push_back(GetStaffSymbol(tempo, i)->pitch);
  EXPECT_EQ((std::vector<int32_t>{60, 60, -1, -1, 60, 60, 60, -1}), pitches);
  EXPECT_EQ(64, GetStaffSymbol(tempo, 7)->velocity);
  // Without a tempo staff nothing happens.
  ScoreBuilder plain;
  StaffHandle only = plain.AddStaff();
  plain.Note(only, 0, 60, Q);
  ASSERT_GE(CreateTempoMark(plain.score(), only, 0, 90), 0);
  FixTempoMarksAfterLoad(plain.score());
  EXPECT_EQ(60, GetStaffSymbol(only, 0)->pitch);
}

TEST(StaffObjectGeometry, PedalsOnSymbolsBecomeMarks) {
  ScoreBuilder b;
  b.Measures(2);
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 60, Q).Note(staff, Q, 62, Q);
  ASSERT_GE(GetOrCreateSymbolAttributeRecord(staff, 0), 0);
  ASSERT_GE(GetOrCreateSymbolAttributeRecord(staff, 1), 0);
  // Pointers are taken once both records exist, so adding a record cannot leave one stale.
  GetSymbolAttributeRecordPtr(staff, 0)->pedalDown = 1;
  GetSymbolAttributeRecordPtr(staff, 1)->pedalUp = 1;
  AddPedalMarksFromSymbols(b.score());
  // An object at index 1 implies one at index 0, so this check covers the reads below.
  ASSERT_NE(nullptr, Object(staff, 1));
  EXPECT_EQ(kPedalDownObject, Object(staff, 0)->objectType);
  // The flag on the symbol carries no level; the down mark gets 100.
  EXPECT_EQ(100, Object(staff, 0)->value1);
  EXPECT_EQ(kPedalUpObject, Object(staff, 1)->objectType);
  EXPECT_EQ(Q, Object(staff, 1)->startTick);
  EXPECT_EQ(16, Object(staff, 1)->startY);
}

}  // namespace
