#include "notation/tablature/row_tablature.h"

#include <gtest/gtest.h>

#include <vector>

#include "engraving/engraving_test_support.h"
#include "notation/notation_init.h"
#include "notation/tablature_record.h"
#include "score/staff_symbols.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t kQuarter = 40320;

class RowTablature : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitNotationLayer();
  }
  StaffHandle MakeStaff(ScoreBuilder& b) {
    b.Measures(4);
    StaffHandle staff = b.AddStaff();
    b.Refresh();
    if (!CreateStaffTablature(staff, kButtonRowTablature)) return nullptr;
    RowTablatureBlock& k = Keys(staff);
    k.rowCount = 2;
    k.directionChangeLength = 1;
    k.firstButtonNumber = 1;
    return staff;
  }
  static RowTablatureBlock& Keys(StaffHandle staff) { return TablatureOf((*staff)->tablature)->row; }
  static int Button(StaffHandle staff, int i) { return static_cast<int8_t>(GetStaffSymbol(staff, i)->fretting[0]); }
  static int StringByte(StaffHandle staff, int i) { return GetStaffSymbol(staff, i)->fretting[1]; }
};

TEST_F(RowTablature, ChooseRowButtonScores) {
  RowTablatureBlock k{};
  k.rowCount = 2;
  k.treble[3][1].pushPitch = 60;  // push, second row
  k.treble[5][0].pullPitch = 60;  // pull, first row
  k.treble[7][0].pushPitch = 62;
  k.treble[8][1].pushPitch = 62;
  struct Case {
    int32_t pitch, forced, preferred;
    int button, row, direction;
  } cases[] = {
      {60, kBellowsNone, kBellowsNone, 5, 0, kBellowsPull},  // the lower row wins
      {60, kBellowsNone, kBellowsPush, 3, 1, kBellowsPush},  // the preference outweighs the row
      {60, kBellowsPush, kBellowsNone, 3, 1, kBellowsPush},
      {60, kBellowsPull, kBellowsPush, 5, 0, kBellowsPull},  // forced beats preferred
      {62, kBellowsPull, kBellowsNone, -1, -1, kBellowsNone},  // nothing pulled plays it
      {62, kBellowsNone, kBellowsNone, 7, 0, kBellowsPush},  // the first row scores more
      {0, kBellowsNone, kBellowsNone, -1, -1, kBellowsNone},  // an empty entry is no match
      {61, kBellowsNone, kBellowsNone, -1, -1, kBellowsNone},
  };
  for (const Case& c : cases) {
    int16_t button = 9, row = 9;
    int32_t direction = 9;
    ChooseRowButton(k, c.pitch, c.forced, c.preferred, &button, &row, &direction);
    EXPECT_EQ(button, c.button) << c.pitch << " " << c.forced << " " << c.preferred;
    EXPECT_EQ(row, c.row) << c.pitch << " " << c.forced << " " << c.preferred;
    EXPECT_EQ(direction, c.direction) << c.pitch << " " << c.forced << " " << c.preferred;
  }
  // Rows beyond the keyboard's count are not looked at, whatever a document says.
  k.rowCount = 1;
  int16_t button = 0, row = 0;
  int32_t direction = 0;
  ChooseRowButton(k, 60, kBellowsPush, kBellowsPush, &button, &row, &direction);
  EXPECT_EQ(button, -1);
  k.rowCount = 99;
  k.treble[0][2].pushPitch = 70;
  ChooseRowButton(k, 70, kBellowsNone, kBellowsNone, &button, &row, &direction);
  EXPECT_EQ(row, 2);
}

TEST_F(RowTablature, PitchOfPositionChecksItsIndexes) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  ASSERT_NE(staff, nullptr);
  Keys(staff).treble[0][0] = {60, 62};
  Keys(staff).treble[15][1] = {70, 72};
  struct Case {
    int16_t stringByte, number;
    int pitch;
  } cases[] = {{0, 1, 60}, {16, 1, 62}, {1, 16, 70}, {17, 16, 72}, {0, 17, -1},
               {0, 0, -1}, {2, 1, -1},  {0, 2, -1},  {-1, 1, -1}};
  for (const Case& c : cases) EXPECT_EQ(RowPitchOfPosition(staff, c.stringByte, c.number), c.pitch) << c.stringByte << " " << c.number;
}

TEST_F(RowTablature, LinesByMode) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  ASSERT_NE(staff, nullptr);
  TablatureRecord* tab = TablatureOf((*staff)->tablature);
  Keys(staff).rowCount = 3;
  tab->topOffsetLayout = 50;
  tab->lineSpacingLayout = 10;
  (*staff)->geometry.layoutFrame.top = 0;
  struct Case {
    int32_t mode, row;
    bool pull;
    int line;
    float y;
  } cases[] = {{0, 0, false, 2, 80}, {0, 2, true, 0, 60}, {1, 2, false, 0, 60}, {1, 0, true, 1, 70}};
  for (const Case& c : cases) {
    Keys(staff).lineMode = c.mode;
    int32_t line = -9;
    EXPECT_FLOAT_EQ(RowLineY(false, staff, c.row, c.pull, &line), c.y);
    EXPECT_EQ(line, c.line);
  }
}

TEST_F(RowTablature, BellowsChangesAfterAPassageOrAShortNote) {
  struct Run {
    int32_t lastDuration;
    int button, stringByte;
  } runs[] = {
      {kQuarter / 2, 2, 16},  // after two quarters pushed, an eighth prefers pull
      {kQuarter, 1, 0},       // a quarter keeps no preference: the first button, pushed
  };
  for (const Run& run : runs) {
    ScoreBuilder b;
    StaffHandle staff = MakeStaff(b);
    ASSERT_NE(staff, nullptr);
    RowTablatureBlock& k = Keys(staff);
    k.treble[0][0] = {62, 0};
    k.treble[1][0] = {0, 62};
    k.treble[2][0] = {60, 0};
    k.treble[3][0] = {64, 0};
    b.Note(staff, 0, 60, kQuarter).Note(staff, kQuarter, 64, kQuarter).Note(staff, 2 * kQuarter, 62, run.lastDuration);
    b.Refresh();
    ChooseRowButtons(staff);
    EXPECT_EQ(TablatureOf((*staff)->tablature)->fingeringValid, 1);
    EXPECT_EQ(Button(staff, 0), 3);
    EXPECT_EQ(StringByte(staff, 0), 0);
    EXPECT_EQ(Button(staff, 1), 4);
    EXPECT_EQ(Button(staff, 2), run.button) << run.lastDuration;
    EXPECT_EQ(StringByte(staff, 2), run.stringByte) << run.lastDuration;
    EXPECT_EQ(RowPitchOfPosition(staff, StringByte(staff, 2), Button(staff, 2)), 62);
  }
}

TEST_F(RowTablature, ChordsShareTheBellowsAndEmptyKeyboardsPlaceNothing) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  ASSERT_NE(staff, nullptr);
  b.Chord(staff, 0, {67, 64, 60}, kQuarter);
  b.Refresh();
  // Nothing on the keyboard: every note without a button.
  ChooseRowButtons(staff);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Button(staff, i), -1) << i;
  RowTablatureBlock& k = Keys(staff);
  k.treble[0][0] = {0, 67};
  k.treble[1][0] = {64, 64};
  k.treble[2][0] = {60, 0};  // pushed only: the chord is pulled
  ChooseRowButtons(staff);
  ASSERT_EQ(GetStaffSymbol(staff, 0)->pitch, 67);
  EXPECT_EQ(Button(staff, 0), 1);
  EXPECT_EQ(StringByte(staff, 0), 16);
  EXPECT_EQ(Button(staff, 1), 2);
  EXPECT_EQ(StringByte(staff, 1), 16);
  EXPECT_EQ(Button(staff, 2), -1);
  EXPECT_EQ(StringByte(staff, 2), 16);
}

}  // namespace
