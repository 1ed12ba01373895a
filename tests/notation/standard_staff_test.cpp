/*
 * Checks the staff at three levels: which functions sit in a staff's handler slots, what the
 * helpers for clefs, pitches and time signatures return, and what a whole staff looks like once
 * drawn. The drawing test builds its staff with MakeStaff, draws it through the slots into an
 * off-screen port, compares that port with a stored picture and then measures the line rows in it.
 * The expected rows come from the harness's reference distance and the staff's own spacing.
 */
#include <gtest/gtest.h>

#include "engraving/engraving_test_support.h"
#include "graphics/offscreen.h"
#include "notation/notation_init.h"
#include "notation/standard_staff.h"
#include "score/key_signatures.h"
#include "score/measure_attributes.h"
#include "staff_drawing_harness.h"
#include "support/score_builder.h"

namespace {

class StandardStaff : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitNotationLayer();
  }
  // One 3/4 staff with a treble clef and three flats.
  StaffHandle MakeStaff(ScoreBuilder& b) {
    b.Measures(2).Signature(0, 3, 4);
    StaffHandle staff = b.AddStaff();
    KeyRecord key{};
    ClefRecord clef{};
    MakeKeySignature(10, 1, &key);
    MakeClef(1, &clef);
    StoreAttributeChange(staff, 0, &key, &clef, 0, 0, -1);
    b.Refresh();
    (*staff)->staffSize = 72;
    return staff;
  }
};

TEST_F(StandardStaff, InstallersFillTheSlotsOfTheirKind) {
  ScoreBuilder b;
  StaffHandle standard = b.AddStaff(kStandardStaff);
  StaffHandle kind8 = b.AddStaff(kStaffKind8);
  EXPECT_EQ(&StandardNoteY, (*standard)->kindHandlers.NoteY);
  EXPECT_EQ(&DrawStandardStaffHeader, (*standard)->kindHandlers.DrawStaffHeader);
  EXPECT_EQ(&DrawStaffKind8Header, (*kind8)->kindHandlers.DrawStaffHeader);
  EXPECT_EQ(1, (*standard)->notifyChanges);
  EXPECT_EQ(0, (*kind8)->notifyChanges);
  for (int16_t n = -6; n <= 11; ++n) EXPECT_EQ(n >= 0 && n <= 4 ? 1 : 0, IsStaffLineVisible(standard, n)) << n;
  SetStaffLineVisible(standard, 11, 1);
  EXPECT_EQ(0, IsStaffLineVisible(standard, 11));
}

TEST_F(StandardStaff, TheTrebleClefSitsOnLineOneOverE4) {
  ClefRecord clef{};
  MakeClef(1, &clef);
  EXPECT_EQ(64, clef.referencePitch);
  EXPECT_EQ(1, ClefStaffLine(&clef));
  // Lines and spaces alternate, so two steps make one line. B4 is 4 steps above the clef's E4 and
  // lands two lines higher; 7 and 3 steps are odd and land in spaces.
  EXPECT_EQ(4, DiatonicStepOfPitch(71) - DiatonicStepOfPitch(64));  // B4
  EXPECT_EQ(7, DiatonicStepOfPitch(76) - DiatonicStepOfPitch(64));  // E5
  EXPECT_EQ(3, DiatonicStepOfPitch(69) - DiatonicStepOfPitch(64));  // A4
}

TEST_F(StandardStaff, TimeSignatureStrings) {
  struct Case {
    int16_t numerator, part, denominator;
    uint8_t glyph;
    const char *top, *bottom;
    int16_t result;
  };
  // The glyph flag counts only without a second part: 2/2 gives "C" and returns 1, while 2+1 over
  // 2 is written in digits and returns 0. A denominator of 0 leaves the bottom string empty.
  for (const Case& c : {Case{2, 0, 2, 1, "C", "", 1}, Case{4, 0, 4, 1, "c", "", 1}, Case{2, 1, 2, 1, "2+1", "2", 0},
                        Case{3, 0, 4, 0, "3", "4", 0}, Case{5, 0, 0, 0, "5", "", 0}}) {
    TimeSignature t{};
    t.partA = c.numerator;
    t.partB = c.part;
    t.partDenominator = c.denominator;
    t.commonTime = c.glyph;
    char top[16], bottom[16];
    EXPECT_EQ(c.result, FormatTimeSignature(&t, top, bottom));
    EXPECT_STREQ(c.top, top);
    EXPECT_STREQ(c.bottom, bottom);
  }
}

// Reviewed: five lines, the treble clef curling round line 1, the three
// flats on B4, E5 and A4 and 3 over 4 after them; a bar line at the right.
TEST_F(StandardStaff, TrebleClefThreeFlatsThreeFour) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  StaffDrawing d;
  GraphicsPort* port = DrawStaffThroughSlots(staff, d);
  ASSERT_NE(nullptr, port);
  const double spacing = (*staff)->lineSpacingOut;
  EXPECT_FLOAT_EQ(12.0f, static_cast<float>(spacing));
  const int32_t reference = d.frameTop + d.referenceDistance;
  // Lines: a column right of the header holds exactly five dark rows.
  std::vector<int32_t> rows;
  // A row next to the last one recorded is skipped, so a line two pixels thick counts once, by its
  // upper row.
  for (int32_t y = 0; y < d.height; ++y)
    if (InkIn(port, 200, y, 201, y + 1).count > 0 && (rows.empty() || rows.back() != y - 1)) rows.push_back(y);
  EXPECT_TRUE(MatchesReference("treble-three-flats-three-four", port, 0.002, 48));
  ASSERT_EQ(5u, rows.size());
  for (int32_t n = 0; n < 5; ++n) EXPECT_NEAR(reference - n * spacing, rows[4 - n], 1.0) << n;
  DisposeGWorld(port);
}

}  // namespace
