// The finishing steps the note importers share, on scores built directly.
#include <gtest/gtest.h>

#include "import/import_staves.h"
#include "score/key_signatures.h"
#include "score/measure_table.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t Q = 40320;

TEST(ImportStaves, MeasureWidthsWidenOnlyWhereShortNotesAre) {
  ScoreBuilder b;
  b.Measures(3);
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 60, 4 * Q);                  // a whole note: 160 units, no widening
  b.Note(staff, 4 * Q, 62, Q / 4);              // a sixteenth: 10 units, 16000 / 10 = 1600
  for (int i = 1; i < 16; ++i) b.Note(staff, 4 * Q + i * Q / 4, 62, Q / 4);
  b.Note(staff, 8 * Q, 64, Q / 16);             // a sixty-fourth: 2.5 units, more than the largest
  b.Note(staff, 8 * Q + Q / 16, 64, 4 * Q - Q / 16);
  b.Refresh();
  FitImportedMeasureWidths(b.score(), 500, 3000);
  EXPECT_EQ(500, GetMeasureWidthFactor(b.score(), 0));
  EXPECT_EQ(1600, GetMeasureWidthFactor(b.score(), 1));
  EXPECT_EQ(3000, GetMeasureWidthFactor(b.score(), 2));
}

TEST(ImportStaves, ClefsFollowTheRangeOfTheNotes) {
  struct Case {
    int32_t low, high;
    uint32_t clefKind;  // 0: unchanged
    int8_t octave;
  } cases[] = {
      {40, 55, 2, 0},   // bass
      {62, 80, 1, 0},   // treble
      {70, 96, 1, 1},   // treble, an octave up
      {86, 100, 1, 2},  // two octaves up
      {55, 70, 0, 0},   // a mean above 58 with low notes: kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.low);
    ScoreBuilder b;
    b.Measures(2);
    StaffHandle staff = b.AddStaff();
    int32_t t = 0;
    for (int32_t p = c.low; p <= c.high; ++p, t += Q / 4) b.Note(staff, t, p, Q / 4);
    b.Refresh();
    ClefRecord before, after;
    GetClefAtMeasure(staff, 0, &before);
    ChooseImportClef(staff);
    GetClefAtMeasure(staff, 0, &after);
    if (c.clefKind == 0) {
      EXPECT_TRUE(SameClef(&before, &after));
    } else {
      EXPECT_EQ(c.clefKind, after.clefKind);
      EXPECT_EQ(c.octave, after.octaveShift);
    }
  }
}

}  // namespace
