/*
 * Checks the shape a slur gets when it is connected, the setters and queries on its record, and
 * the arithmetic that fits a slur's middle around notes. ConnectElements fills the start symbol's
 * record from a default template, so the first two tests connect notes and then read that record.
 * The fitting functions take plain numbers and need no score.
 */
#include <gtest/gtest.h>

#include <vector>

#include "score/links/element_links.h"
#include "score/links/slur_shapes.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t Q = 40320;

TEST(Slurs, DefaultShapeFollowsTheStem) {
  struct Case {
    bool stemDown;
    int8_t y;
    int16_t height;
  };
  for (const Case& c : {Case{true, -8, -1000}, Case{false, 8, 1000}}) {
    ScoreBuilder b;
    b.Measures(1);
    StaffHandle staff = b.AddStaff();
    b.Note(staff, 0, 60, Q).Note(staff, Q, 64, Q);
    // The stem has to be set before connecting, because the side is chosen then: stem down puts
    // the slur above, where offsets and height are negative.
    if (c.stemDown) GetStaffSymbol(staff, 0)->flags |= kStemDown;
    ConnectElements(staff, 0, staff, 1, kLinkSlur);
    const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, 0);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(c.y, r->slur.startY);
    EXPECT_EQ(c.y, r->slur.endY);
    EXPECT_EQ(c.height, r->slur.middleHeight);
    EXPECT_EQ(c.height, GetSlurHeight(staff, 0));
    EXPECT_EQ(6, r->slur.startX);
    EXPECT_EQ(500, r->slur.middlePosition);
    EXPECT_EQ(10, r->slur.thickness);
    EXPECT_NE(0u, r->slur.ends.outId);  // the link survives the template
    EXPECT_FALSE(IsTieLikeSlur(staff, 0));
    EXPECT_FALSE(SlurHasStyle(staff, 0));
  }
}

TEST(Slurs, TieLikeSlursAndSetters) {
  ScoreBuilder b;
  b.Measures(1);
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 60, Q).Note(staff, Q, 60, Q).Note(staff, 3 * Q, 60, Q);
  ConnectElements(staff, 0, staff, 1, kLinkSlur);
  EXPECT_TRUE(IsTieLikePair(staff, 0, 1));
  EXPECT_FALSE(IsTieLikePair(staff, 1, 3));  // a gap between them
  EXPECT_FALSE(IsTieLikePair(staff, 0, 99));
  // Set after ConnectElements, since the template it copies in carries no style.
  GetSymbolAttributeRecordPtr(staff, 0)->slur.style = 2;
  EXPECT_TRUE(IsTieLikeSlur(staff, 0));
  EXPECT_TRUE(SlurHasStyle(staff, 0));
  SetSlurStartOffsets(staff, 0, 3, -4);
  SetSlurEndOffsets(staff, 0, -2, 5);
  const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, 0);
  EXPECT_EQ(3, r->slur.startX);
  EXPECT_EQ(-4, r->slur.startY);
  EXPECT_EQ(-2, r->slur.endX);
  EXPECT_EQ(5, r->slur.endY);
  // A symbol without record changes nothing.
  SetSlurStartOffsets(staff, 2, 1, 1);
  EXPECT_EQ(0, GetSlurHeight(staff, 2));
  // The template is replaced only once set up.
  SlurBlock block;
  GetDefaultSlurShape(&block);
  block.thickness = 30;
  SetDefaultSlurShape(&block);
  ConnectElements(staff, 1, staff, 2, kLinkSlur);
  EXPECT_EQ(30, GetSymbolAttributeRecordPtr(staff, 1)->slur.thickness);
  // The template is shared by the whole process, so the thickness goes back to 10, which the
  // default shape test expects.
  block.thickness = 10;
  SetDefaultSlurShape(&block);
}

TEST(Slurs, AutomaticHeight) {
  struct Case {
    const char* name;
    bool above;
    std::vector<SlurObstacle> notes;
    int32_t middleY, shift;
  };
  // A slur 200 units long from (0, 0) to (200, 0), middle at 100; slope
  // limits with the defaults 25, 40 and 50 %: 0.125 and 0.2.
  const Case cases[] = {
      {"between the limits: the middle takes the obstacle", true, {{50, -18}}, -36, 0},
      {"no obstacle: the least slope", true, {}, -25, 0},
      {"a low obstacle below: the least slope downwards, clear already", false, {{100, 10}}, 25, 0},
      {"too steep: the greatest slope and a shift to clear", true, {{100, -80}}, -40, -40},
  };
  for (const Case& c : cases) {
    // In the first case the line from (0, 0) through (50, -18) reaches -36 at x 100, between 0.125
    // x 200 = 25 and 0.2 x 200 = 40. In the last the obstacle asks for -80; the middle stops at
    // -40 and the shift supplies the other -40.
    const SlurFit fit = FitSlurMiddle(0, 0, 100, 200, 0, c.above, c.notes.data(),
                                      static_cast<int32_t>(c.notes.size()), 25, 40, 50);
    EXPECT_EQ(c.middleY, fit.middleY) << c.name;
    EXPECT_EQ(c.shift, fit.shift) << c.name;
  }
  // The height is the middle's distance from the mean of the ends in thousandths of a spacing: -10
  // x 1000 / 10 = -1000. A middle on the wrong side, or level with the ends, gives 1 with the sign
  // of the slur's side.
  EXPECT_EQ(-1000, SlurMiddleHeight(-10, 0, 0, 10, true));
  EXPECT_EQ(-1, SlurMiddleHeight(5, 0, 0, 10, true));
  EXPECT_EQ(1, SlurMiddleHeight(0, 0, 0, 10, false));
  EXPECT_EQ(1, SlurMiddleHeight(0, 0, 0, 0, false));  // a spacing of 0
}

}  // namespace
