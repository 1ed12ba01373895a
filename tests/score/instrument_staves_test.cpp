/*
 * These tests check how measure repeat signs are expanded into playable notes. A score is built
 * with signs written as notes of special pitches, then expansion appends a generated staff in
 * which the repeated music is written out, and the source staff is marked silenced so that one of
 * the two sounds. The results are mostly compared as symbol spans, either bar against bar or
 * against a staff with the same notes written by hand.
 */
#include "score/instrument_staves.h"

#include <gtest/gtest.h>

#include <vector>

#include "score/staff_record.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "support/score_builder.h"

namespace {

// Four quarters: 4 * 40320 = 161280 ticks.
constexpr int32_t kBar = 161280;
constexpr int32_t kQuarter = 40320;

// The spans of the staff from a tick on, moved to start at 0.
std::vector<SymbolSpan> SpansFrom(StaffHandle staff, int32_t from, int32_t to) {
  std::vector<SymbolSpan> out;
  // The range is half open, so a symbol starting exactly at the end tick belongs to the next bar.
  // Each span is taken by value, so shifting its time touches only the local copy.
  for (SymbolSpan s : StaffSpans(staff))
    if (s.time >= from && s.time < to) {
      s.time -= from;
      out.push_back(s);
    }
  return out;
}

// This finds the generated staff only once an expansion has appended one; before that it returns
// an ordinary staff.
StaffHandle LastStaff(ScoreHandle score) { return GetScoreStaff(score, (*score)->staffCount - 1); }

TEST(MeasureRepeats, AOneMeasureSignRepeatsThePreviousMeasure) {
  ScoreBuilder b;
  b.Measures(3);
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 60, kQuarter).Chord(staff, kQuarter, {64, 67}, 2 * kQuarter).Note(staff, 3 * kQuarter, 62, kQuarter);
  b.Note(staff, kBar, kRepeatOneMeasure, kBar).Note(staff, 2 * kBar, 72, kBar);
  ScoreHandle score = b.score();
  ASSERT_EQ(1, ExpandMeasureRepeatsForPlayback(score));
  ASSERT_EQ(2, (*score)->staffCount);
  StaffHandle copy = LastStaff(score);
  EXPECT_EQ(kRepeatCopyTag, (*copy)->generatedTag);
  EXPECT_EQ(0, (*copy)->sourceStaff);
  EXPECT_EQ(0, (*copy)->visible);
  EXPECT_EQ(1, (*staff)->silenced);
  EXPECT_EQ(SpansFrom(staff, 0, kBar), SpansFrom(copy, kBar, 2 * kBar));
  EXPECT_EQ(SpansFrom(staff, 0, kBar), SpansFrom(copy, 0, kBar));
  EXPECT_EQ(SpansFrom(staff, 2 * kBar, 3 * kBar), SpansFrom(copy, 2 * kBar, 3 * kBar));
  for (const SymbolSpan& s : StaffSpans(copy)) EXPECT_GE(s.pitch, kRestPitch);
  DeleteStandardInstrumentCopies(score);
  EXPECT_EQ(1, (*score)->staffCount);
}

TEST(MeasureRepeats, ATwoMeasureSignExpandsToTheSameNotesAsWritingThemOut) {
  ScoreBuilder b;
  b.Measures(5);
  StaffHandle repeated = b.AddStaff();
  StaffHandle written = b.AddStaff();
  for (StaffHandle staff : {repeated, written}) {
    b.Note(staff, 0, 60, 2 * kQuarter).Note(staff, 2 * kQuarter, 62, 2 * kQuarter);
    b.Chord(staff, kBar, {55, 59, 62}, kQuarter).Note(staff, kBar + kQuarter, 67, 3 * kQuarter);
  }
  b.Note(written, 2 * kBar, 60, 2 * kQuarter).Note(written, 2 * kBar + 2 * kQuarter, 62, 2 * kQuarter);
  b.Chord(written, 3 * kBar, {55, 59, 62}, kQuarter).Note(written, 3 * kBar + kQuarter, 67, 3 * kQuarter);
  // The sign lasts two bars and stands for the third and fourth. The note in the fifth bar shows
  // that what follows keeps its time.
  b.Note(repeated, 2 * kBar, kRepeatTwoMeasures, 2 * kBar);
  for (StaffHandle staff : {repeated, written}) b.Note(staff, 4 * kBar, 48, kBar);
  ScoreHandle score = b.score();
  ASSERT_EQ(1, ExpandMeasureRepeatsForPlayback(score));
  ASSERT_EQ(3, (*score)->staffCount);  // the written staff has nothing to expand
  EXPECT_EQ(1, (*written)->silenced == 0);
  EXPECT_EQ(StaffSpans(written), StaffSpans(LastStaff(score)));
}

TEST(MeasureRepeats, RepeatedNotesGetTheirOwnRecordsWithRaisedLinks) {
  ScoreBuilder b;
  b.Measures(3);
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 60, kBar).Note(staff, kBar, kRepeatOneMeasure, kBar).Note(staff, 2 * kBar, kRepeatOneMeasure, kBar);
  SetElementLinkOut(staff, 0, 5, nullptr, kLinkSlur);
  ScoreHandle score = b.score();
  ASSERT_EQ(1, ExpandMeasureRepeats(score, staff, true));
  StaffHandle copy = LastStaff(score);
  std::vector<uint32_t> ids;
  for (int32_t i = 0; i < (*copy)->symbolCount; ++i) {
    const SymbolAttributeRecord* r = GetAttributeRecord(copy, GetStaffSymbol(copy, i)->attrIndex);
    ASSERT_NE(nullptr, r) << i;
    ids.push_back(r->slur.ends.outId);
    EXPECT_EQ((*copy)->index, r->slur.ends.outStaff);
  }
  // Each repetition raises the link id by another 65536, giving 5, 65541 and 131077, so the
  // repeated slurs stay distinct from the first.
  EXPECT_EQ((std::vector<uint32_t>{5, 5 + 65536, 5 + 2 * 65536}), ids);
}

TEST(MeasureRepeats, StavesWithNothingToExpandAreLeftAlone) {
  ScoreBuilder b;
  b.Measures(2);
  StaffHandle plain = b.AddStaff();
  b.Note(plain, 0, 60, kBar);
  StaffHandle empty = b.AddStaff();
  StaffHandle silenced = b.AddStaff();
  b.Note(silenced, kBar, kRepeatOneMeasure, kBar);
  (*silenced)->silenced = 1;
  ScoreHandle score = b.score();
  // The result is 1 even when nothing is expanded, so only the unchanged staff count shows that no
  // copy was made.
  for (StaffHandle staff : {plain, empty, silenced}) EXPECT_EQ(1, ExpandMeasureRepeats(score, staff, true));
  EXPECT_EQ(3, (*score)->staffCount);
}

}  // namespace
