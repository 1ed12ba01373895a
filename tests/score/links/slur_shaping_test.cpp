/*
 * Checks automatic slur shaping from the default offsets through the curve points to the final
 * record. Fixture builds a staff of quarter notes and replaces the engraving callbacks and staff
 * handlers with simple formulas, so that expected coordinates can be worked out by hand. Tests
 * connect notes, shape the slur, and compare the SlurBlock stored at its start symbol. Shaping
 * against obstacles runs at 200 dpi and then restores the score's resolution, which the tests
 * follow through a log of the resolution at each layout computation. The format record and the
 * shaping switch outlive a single test, so tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "score/links/element_links.h"
#include "score/time/measure_table.h"
#include "score/links/link_geometry.h"
#include "score/native/score_format.h"
#include "score/score_host.h"
#include "score/score_record.h"
#include "score/links/slur_shapes.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t Q = 40320;

// Plain geometry: a quarter is 40 units wide, a semitone 2 units high, and a
// note's box 8 by 8 from its x and around its y.
int16_t FakeY(StaffHandle, int32_t, int32_t, const StaffSymbol* s, uint8_t*) {
  return static_cast<int16_t>(200 - 2 * s->pitch);
}
int16_t FakeBounds(StaffHandle staff, int32_t index, Rect32* r) {
  const int32_t x = GetSymbolTime(staff, index) / 1008;
  const int32_t y = 200 - 2 * GetStaffSymbol(staff, index)->pitch;
  *r = Rect32{x, x + 8, y - 4, y + 4};
  return 1;
}

// Resolution of the score at each call of the layout callback, oldest first. It is global because
// that callback captures nothing.
std::vector<int16_t> gResolutions;

// Members are built in the order declared, so the engraving callbacks are in place before the
// score is built and remain until it is destroyed.
struct Fixture {
  ScopedScoreEngraving engraving{
      {.GetXOfTime = [](ScoreHandle, int32_t tick) { return tick / 1008; },
       .ComputeLayoutMetricsOfStaff = [](ScoreHandle score, StaffHandle) {
         gResolutions.push_back((*score)->resolutionH);
       }}};
  ScoreBuilder b;
  StaffHandle staff;
  explicit Fixture(const std::vector<int32_t>& pitches) {
    b.Measures(2);
    staff = b.AddStaff();
    for (size_t i = 0; i < pitches.size(); ++i) b.Note(staff, static_cast<int32_t>(i) * Q, pitches[i], Q);
    b.Refresh();
    // Done after Refresh so that stems point up whatever flags it left; tests that leave them
    // alone get slurs below the notes.
    for (int32_t i = 0; i < (*staff)->symbolCount; ++i) GetStaffSymbol(staff, i)->flags &= ~kStemDown;
    (*staff)->kindHandlers.NoteY = (*staff)->kindHandlers.NoteYLayout = FakeY;
    (*staff)->kindHandlers.GetStaffSymbolBounds = FakeBounds;
    (*b.score())->resolutionH = 72;
    // Drops what building the score logged, leaving only the entries made by the test itself.
    gResolutions.clear();
  }
  // Returns a copy, so a test can keep the shape from before a call and compare it afterwards. The
  // symbol must already have a record, as the pointer is not checked.
  SlurBlock Slur(int32_t i) { return GetSymbolAttributeRecordPtr(staff, i)->slur; }
};

TEST(SlurShaping, TieLikeDefaultsByPlacementDotsAndStems) {
  struct Case {
    bool above;
    int32_t dots;
    bool startDown, endDown, forced;
    int32_t value;
    int8_t startX, endX, y;
    int16_t height;
  };
  // The y offset follows the placement alone: -4 above, 5 below. With forced unset, a value of 10
  // gives the flatter heights -460 and 490, while -4 and 2 give the taller -700 and 750. The
  // forced rows keep the flatter height even for -3 and -6.
  const Case cases[] = {
      {true, 0, false, false, false, 10, 8, 2, -4, -460},   {true, 1, false, false, false, -4, 15, 2, -4, -700},
      {true, 2, false, false, true, -3, 19, -2, -4, -460},  {true, 0, true, false, true, 10, 9, -2, -4, -460},
      {false, 0, true, true, false, 2, 5, -2, 5, 750},      {false, 1, true, false, true, 10, 16, -1, 5, 490},
      {false, 0, false, false, false, 10, 4, 3, 5, 490},    {false, 2, false, false, true, -6, 8, -1, 5, 490},
  };
  for (const Case& c : cases) {
    SlurBlock block{};
    block.thickness = 10;
    SetSlurShapeDefaults(&block, c.above, c.dots, c.startDown, c.endDown, c.forced, c.value);
    EXPECT_EQ(c.startX, block.startX);
    EXPECT_EQ(c.endX, block.endX);
    EXPECT_EQ(c.y, block.startY);
    EXPECT_EQ(c.y, block.endY);
    EXPECT_EQ(c.height, block.middleHeight);
    EXPECT_EQ(500, block.middlePosition);
    EXPECT_EQ(2u, block.style);
    EXPECT_EQ(10, block.thickness);  // nothing else is touched
  }
}

TEST(SlurShaping, CurvePointsFromAnchorsAndOffsets) {
  Fixture f({60, 64, 67, 72});
  ConnectElements(f.staff, 0, f.staff, 3, kLinkSlur);  // stem up: below, offsets 6/8, 0/8
  LinkPoint a{}, m{}, z{};
  StaffHandle endStaff = nullptr;
  int32_t end = -1;
  ASSERT_TRUE(ComputeLinkCurvePoints(false, f.staff, 0, 0, -1, &a, &m, &z, nullptr, kLinkSlur, &endStaff, &end));
  EXPECT_EQ(f.staff, endStaff);
  EXPECT_EQ(3, end);
  EXPECT_EQ(0 + 6, a.x);
  EXPECT_EQ(80 + 8, a.y);
  EXPECT_EQ(120 + 0, z.x);
  EXPECT_EQ(56 + 8, z.y);
  // The x offsets make the span 6 to 120, and middlePosition 500 is in thousandths of it: 6 + 114
  // / 2 = 63.
  EXPECT_EQ(6 + 57, m.x);  // half way
  // Converts the staff's line spacing to pixels at 72 dpi. The default middleHeight of 1000 stands
  // for one whole spacing.
  const int32_t spacing = (*f.staff)->lineSpacing * 72 / 720;
  EXPECT_EQ((88 + 64) / 2 + spacing, m.y);  // a line spacing below the mid-point
  // Through a record index, and none for a symbol that starts nothing.
  EXPECT_TRUE(ComputeLinkCurvePoints(false, f.staff, 0, 0, GetStaffSymbol(f.staff, 0)->attrIndex, &a, nullptr,
                                     nullptr, nullptr, kLinkSlur, nullptr, nullptr));
  EXPECT_FALSE(ComputeLinkCurvePoints(false, f.staff, 1, 0, -1, &a, &m, &z, nullptr, kLinkSlur, nullptr, nullptr));
  EXPECT_FALSE(ComputeLinkCurvePoints(false, f.staff, 0, 0, -1, &a, &m, &z, nullptr, kLinkTie, nullptr, nullptr));
  // A tablature mode on a staff without tablature has no anchor.
  EXPECT_FALSE(GetLinkAnchorPoint(f.staff, 0, true, false, false, 1, false, &a.x, &a.y));
}

TEST(SlurShaping, BetweenTheSlopeLimitsTheMiddleTakesTheObstacle) {
  ScoreFormatRecord* format = CurrentScoreFormat();
  const ScoreFormatRecord kept = *format;
  // Fixes the slope limits for this test, so the result does not depend on what the shared format
  // record held.
  format->values15[0] = 25;
  format->values15[1] = 40;
  format->values15[2] = 50;
  // A low note under a slur below stem-up notes; the high one is no obstacle.
  Fixture f({60, 48, 70, 62});
  ConnectElements(f.staff, 0, f.staff, 3, kLinkSlur);
  AutoShapeSlur(f.staff, 0, false, false);
  const SlurBlock s = f.Slur(0);
  // The ends sit 8 below the notes, 4 in from them; no shift was needed.
  EXPECT_EQ(4, s.startX);
  EXPECT_EQ(8, s.startY);
  EXPECT_EQ(4, s.endX);
  EXPECT_EQ(8, s.endY);
  // At 200 dpi: ends (11, 102) and (131, 98), the obstacle 112 at x 44
  // projected to 120 at the middle, 20 below the ends' mean.
  const int32_t spacing = (*f.staff)->lineSpacing * 200 / 720;
  // The fixture's note positions ignore the resolution, but the offsets scale with it: 4 x 200 /
  // 72 = 11 and 8 x 200 / 72 = 22, which gives the ends above. Over a width of 120 the slope
  // limits allow 15 to 24, so the 20 is taken as it is.
  EXPECT_EQ(20 * 1000 / spacing, s.middleHeight);
  // Shaping ran at 200 and the score's resolution is back.
  ASSERT_FALSE(gResolutions.empty());
  EXPECT_EQ(200, gResolutions.front());
  // The layout is computed once more after the resolution is restored; otherwise the staff would
  // keep metrics meant for 200 dpi.
  EXPECT_EQ(72, gResolutions.back());
  EXPECT_EQ(72, (*f.b.score())->resolutionH);
  EXPECT_EQ(0, (*f.b.score())->updateLock);
  *format = kept;
}

TEST(SlurShaping, FixedSlursAndTheSwitchKeepTheirShapes) {
  Fixture f({60, 48, 70, 62, 64, 65});
  ConnectElements(f.staff, 0, f.staff, 3, kLinkSlur);
  ConnectElements(f.staff, 3, f.staff, 5, kLinkSlur);
  GetSymbolAttributeRecordPtr(f.staff, 3)->slur.shapeFixed = 1;
  const SlurBlock fixed = f.Slur(3);
  const SlurBlock free = f.Slur(0);
  SetAutomaticSlurShaping(false);
  ReshapeAllSlurs(f.b.score());
  ReshapeSlursInSelection(f.b.score());
  ReshapeSlursAtSymbol(f.staff, 0, true);
  EXPECT_EQ(0, std::memcmp(&free, &GetSymbolAttributeRecordPtr(f.staff, 0)->slur, sizeof free));
  // The switch is not part of the score, so it is turned on again both for the second half of this
  // test and for later ones.
  SetAutomaticSlurShaping(true);
  ReshapeAllSlurs(f.b.score());
  EXPECT_NE(0, std::memcmp(&free, &GetSymbolAttributeRecordPtr(f.staff, 0)->slur, sizeof free));
  EXPECT_EQ(0, std::memcmp(&fixed, &GetSymbolAttributeRecordPtr(f.staff, 3)->slur, sizeof fixed));
  EXPECT_EQ(72, (*f.b.score())->resolutionH);
  // Forced, a fixed slur is shaped after all.
  AutoShapeSlur(f.staff, 3, false, true);
  EXPECT_NE(0, std::memcmp(&fixed, &GetSymbolAttributeRecordPtr(f.staff, 3)->slur, sizeof fixed));
}

TEST(SlurShaping, ATieLikeSlurTakesTheTieLikeDefaults) {
  Fixture f({60, 60, 64});
  GetStaffSymbol(f.staff, 0)->duration = Q;
  ConnectElements(f.staff, 0, f.staff, 1, kLinkSlur);
  // Connecting fills the record from the template, so the style has to be written afterwards. The
  // result matches the first row of the defaults table: above, no dots, both stems up. Such a slur
  // takes fixed offsets and never needs the 200 dpi layout.
  GetSymbolAttributeRecordPtr(f.staff, 0)->slur.style = 2;
  AutoShapeSlur(f.staff, 0, true, false);
  const SlurBlock s = f.Slur(0);
  EXPECT_EQ(8, s.startX);
  EXPECT_EQ(2, s.endX);
  EXPECT_EQ(-460, s.middleHeight);
  // No batch was opened.
  EXPECT_TRUE(gResolutions.empty());
}

TEST(SlurShaping, SelectionDotsAndStemAllowance) {
  Fixture f({60, 62});
  int32_t first = -1, count = -1;
  EXPECT_EQ(f.staff, GetStaffSelection(f.b.score(), (*f.staff)->index, &first, &count));
  EXPECT_EQ(0, first);
  EXPECT_EQ((*f.staff)->symbolCount, count);
  EXPECT_EQ(nullptr, GetStaffSelection(f.b.score(), (*f.b.score())->staffCount, &first, &count));
  EXPECT_EQ(0, count);
  struct Dots {
    uint32_t duration;
    int32_t dots;
  };
  // One dot is 3/2 of a plain value and two dots 7/4: 40320 x 3/2 = 60480, 2520 x 3/2 = 3780,
  // 40320 x 7/4 = 70560. A length that fits neither, such as 50000, counts as undotted.
  for (const Dots& d : {Dots{Q, 0}, Dots{60480, 1}, Dots{3780, 1}, Dots{70560, 2}, Dots{50000, 0}}) {
    GetStaffSymbol(f.staff, 0)->duration = d.duration;
    EXPECT_EQ(d.dots, GetNoteDotCount(f.staff, 0)) << d.duration;
  }
  GetStaffSymbol(f.staff, 0)->pitch = -2;
  EXPECT_EQ(0, GetNoteDotCount(f.staff, 0));
  // A whole note's beam group gives no stem allowance.
  ScopedScoreNotation notation({.GetStemLengthPixels = [](StaffHandle, int32_t) { return int32_t{30}; }});
  GetStaffSymbol(f.staff, 0)->pitch = 60;
  GetStaffSymbol(f.staff, 0)->duration = Q;
  EXPECT_EQ(30, GetBeamStemOffset(f.staff, 1));
  // The flag on note 0 joins it to note 1, so a query for note 1 now depends on the note that
  // starts the group. At 161280 = 4 x 40320 that is a whole note, and the allowance drops from 30
  // to 0.
  GetStaffSymbol(f.staff, 0)->flags |= kBeamedToNext;
  GetStaffSymbol(f.staff, 0)->duration = 161280;
  EXPECT_EQ(0, GetBeamStemOffset(f.staff, 1));
}

}  // namespace
