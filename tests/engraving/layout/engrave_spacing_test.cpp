#include "engraving/layout/engrave_spacing.h"

#include <gtest/gtest.h>

namespace {

TEST(EngraveSpacing, SpaceOfADurationInterpolatesBetweenValues) {
  EngraveSettings s{};
  InitEngraveSettings(&s);
  struct Case {
    int32_t ticks, space;
  };
  const Case cases[] = {
      {322560, 200}, {161280, 200}, {80640, 160}, {40320, 120}, {60480, 140},  // dotted quarter
      {20160, 72},   {30240, 96},   {10080, 56},  {5040, 48},   {2520, 40},   {1260, 40}, {120960, 180},
  };
  for (const Case& c : cases) EXPECT_EQ(c.space, SpacingForDuration(&s, c.ticks)) << c.ticks;
}

TEST(EngraveSpacing, SharedPositionsTakeGapsAccidentalsAndFlags) {
  EngraveSettings s{};
  InitEngraveSettings(&s);
  // 4/4: a dotted quarter with a sharp at the start, an eighth (flagged), a half; then the bar.
  EngravePosition p[4] = {};
  p[0].time = 0;
  p[0].accidental = 1;
  p[1].time = 60480;
  p[1].flagNote = 1;
  p[2].time = 80640;
  p[3].time = 161280;
  const int32_t width = SpaceSharedPositions(&s, p, 4, 72, 0);
  // The first position takes no note gap, but its accidental takes its space.
  EXPECT_EQ(40, p[0].x);
  EXPECT_EQ(40 + 140 + 8, p[1].x);
  EXPECT_EQ(188 + 72 + 8 + 8, p[2].x);
  EXPECT_EQ(276 + 160, p[3].x);
  EXPECT_EQ(436, width);
  // A staff of size 36 halves every space (each step truncated).
  SpaceSharedPositions(&s, p, 4, 36, 0);
  EXPECT_EQ(20, p[0].x);
  EXPECT_EQ(20 + 70 + 4, p[1].x);
}

}  // namespace

namespace {

TEST(EngraveSpacing, AutoWidthFactors) {
  EngraveSettings s{};
  InitEngraveSettings(&s);
  EXPECT_EQ(300, EngraveWidthFactor(&s, 150, 161280, false));   // raised to the minimum
  EXPECT_EQ(800, EngraveWidthFactor(&s, 400, 80640, false));    // 2/4: twice the factor per width
  EXPECT_EQ(600, EngraveWidthFactor(&s, 0, 161280, true));      // only fillers: the empty factor
  EXPECT_EQ(9999, EngraveWidthFactor(&s, 30000, 20160, false)); // capped
  EXPECT_EQ(9999, EngraveWidthFactor(&s, 10, 0, false));        // no duration divides nothing
}

}  // namespace

#include "score/score_handles.h"
#include "score/score_record.h"
#include "score/staff_symbols.h"
#include "support/score_builder.h"
#include "engraving/engraving_test_support.h"
#include "graphics/fonts/fonts.h"
#include "graphics/fonts/port_text.h"
#include "score/score_host.h"
#include "score/score_resolution.h"
#include "text/measuring_port.h"
#include "text/staff_texts/staff_texts.h"
#include "text/staff_texts/text_bands.h"
#include "text/text_init.h"

namespace {

constexpr int32_t kQ = 40320;

TEST(EngraveSpacing, TheScoreBlockReadsAsStoredOrAsTheDefaults) {
  uint8_t block[40] = {};
  EngraveSettings s{};
  block[0] = 1;
  ReadEngraveSettings(block, &s);  // never written: the defaults with its switch
  EXPECT_EQ(1, s.on);
  EXPECT_EQ(0, s.autoWidth);
  EXPECT_EQ(120, s.quarter);
  EXPECT_EQ(35, s.lyricFactor);
  EXPECT_EQ(48, s.thirtySecond);
  s.quarter = 130;
  s.sixtyFourth = 44;
  s.perStaff = 0;
  WriteEngraveSettings(&s, block);
  EXPECT_EQ(0, block[6]);  // big-endian: quarter is the third word
  EXPECT_EQ(130, block[7]);
  EngraveSettings back{};
  ReadEngraveSettings(block, &back);
  EXPECT_EQ(130, back.quarter);
  EXPECT_EQ(44, back.sixtyFourth);
  EXPECT_EQ(0, back.perStaff);
  EXPECT_EQ(600, back.emptyFactor);
}

class EngraveMeasures : public ::testing::Test {
 protected:
  void SetUp() override {
    b_.Measures(2).Signature(0, 4, 4);
    a_ = b_.AddStaff();
    c_ = b_.AddStaff();
  }
  void Compute(bool perStaff) {
    b_.Refresh();
    ScoreHandle score = b_.score();
    EngraveSettings s{};
    InitEngraveSettings(&s);
    s.on = 1;
    s.perStaff = perStaff ? 1 : 0;
    WriteEngraveSettings(&s, (*score)->engraveSettings);
    for (StaffHandle staff : {a_, c_}) (*staff)->staffSize = 72;
    ComputeScoreEngraveSpacingOf(score);
  }
  std::vector<int32_t> XsAt(int32_t time) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < GetWorkingPositionCount(); ++i)
      if (GetWorkingPosition(i)->time == time) out.push_back(GetWorkingPosition(i)->x);
    return out;
  }
  ScoreBuilder b_;
  StaffHandle a_ = nullptr, c_ = nullptr;
};

// Quarters on one staff, a sharp on beat 3; halves on the other. Each staff
// is spaced alone (the sharp adds 40 before beat 3), then the times are
// merged: beat 3 stands at 288 on both, the bar at 536.
TEST_F(EngraveMeasures, PerStaffPositionsMergeTimeByTime) {
  for (int32_t q = 0; q < 4; ++q) b_.Note(a_, q * kQ, q == 2 ? 66 : 67, kQ);
  for (int32_t h = 0; h < 2; ++h) b_.Note(c_, h * 2 * kQ, 48, 2 * kQ);
  b_.Note(a_, 4 * kQ, 67, 4 * kQ);
  b_.Note(c_, 4 * kQ, 48, 4 * kQ);
  Compute(true);
  ScoreHandle score = b_.score();
  EXPECT_EQ(536, LoadMeasureEngravePositions(score, 0));
  EXPECT_EQ((std::vector<int32_t>{128}), XsAt(kQ));
  EXPECT_EQ((std::vector<int32_t>{288, 288}), XsAt(2 * kQ));
  EXPECT_EQ((std::vector<int32_t>{536, 536}), XsAt(4 * kQ));
  // 536 x 161280 / 161280 = 536; the whole note alone: 200, raised to 300.
  EXPECT_EQ(536, GetMeasureWidthFactor(score, 0));
  EXPECT_EQ(300, GetMeasureWidthFactor(score, 1));
  // The x of a time: a note's own (within 2 ticks), between notes by their
  // times, scaled from the natural width to the width asked for.
  EXPECT_EQ(288, EngraveXOfTimeInMeasure(score, false, 0, 2 * kQ + 2, 536));
  EXPECT_EQ(144, EngraveXOfTimeInMeasure(score, false, 0, 2 * kQ - 1, 268));
  EXPECT_EQ(268, EngraveXOfTimeInMeasure(score, false, 0, 4 * kQ, 268));
  EXPECT_EQ((128 + 288) / 2, EngraveXOfTimeInMeasure(score, false, 0, kQ + kQ / 2, 536));
  Handle map = BuildMeasureTimeXMap(score, 0);
  ASSERT_NE(nullptr, map);
  const auto* pairs = reinterpret_cast<const EngraveTimeX*>(*map);
  ASSERT_EQ(5, GetHandleSize(map) / static_cast<int32_t>(sizeof(EngraveTimeX)));
  EXPECT_EQ(3 * kQ, pairs[3].time);
  EXPECT_FLOAT_EQ(416, pairs[3].x);
  EXPECT_FLOAT_EQ(536, pairs[4].x);
  DisposeHandle(map);
  FreeEngravePositions(score);
  EXPECT_EQ(nullptr, (*score)->engravePositionTable);
}

// The spacing pass keeps each measure's positions: questions read them and
// the table does not grow by a question. The suite's pages (the page
// references) show that the kept positions follow later changes.
TEST_F(EngraveMeasures, TheSpacingPassKeepsThePositionsItTakes) {
  for (int32_t q = 0; q < 4; ++q) b_.Note(a_, q * kQ, q == 2 ? 66 : 67, kQ);
  b_.Note(c_, 0, 48, 4 * kQ);
  b_.Note(a_, 4 * kQ, 67, 4 * kQ);
  Compute(true);
  ScoreHandle score = b_.score();
  ASSERT_NE(nullptr, (*score)->engravePositionTable);
  const int32_t kept = GetHandleSize((*score)->engravePositionTable);
  const int32_t natural = LoadMeasureEngravePositions(score, 0);
  const int32_t x = EngraveXOfTimeInMeasure(score, false, 0, 2 * kQ, 536);
  for (int32_t i = 0; i < 20; ++i) {
    EXPECT_EQ(x, EngraveXOfTimeInMeasure(score, false, 0, 2 * kQ, 536));
    (void)LoadMeasureEngravePositions(score, 1);
  }
  EXPECT_EQ(natural, LoadMeasureEngravePositions(score, 0));
  EXPECT_EQ(kept, GetHandleSize((*score)->engravePositionTable));
}

// Measures taken one at a time after the pass (as questions take them), last
// first, read back as the pass took them: the kept table grows past its room
// without losing or moving what it already holds.
TEST_F(EngraveMeasures, MeasuresTakenOneByOneReadBackAsThePassTookThem) {
  constexpr int32_t kMeasures = 24;
  b_.Measures(kMeasures);
  for (int32_t m = 0; m < kMeasures; ++m) {
    const int32_t notes = 1 + m % 4;  // a different count of positions in each measure of four
    for (int32_t k = 0; k < notes; ++k) b_.Note(a_, m * 4 * kQ + k * 4 * kQ / notes, 60 + m % 12, 4 * kQ / notes);
    if (m % 2 == 0) b_.Note(c_, m * 4 * kQ, 48, 4 * kQ);
  }
  Compute(true);
  ScoreHandle score = b_.score();
  auto taken = [&](int32_t m) {
    std::vector<int32_t> out{LoadMeasureEngravePositions(score, m)};
    for (int32_t i = 0; i < GetWorkingPositionCount(); ++i) {
      const EngravePosition* p = GetWorkingPosition(i);
      out.insert(out.end(), {p->staff, p->time, p->x, p->width});
    }
    return out;
  };
  std::vector<std::vector<int32_t>> pass;
  for (int32_t m = 0; m < kMeasures; ++m) pass.push_back(taken(m));
  ASSERT_GT(pass[3].size(), pass[0].size());
  FreeEngravePositions(score);
  for (int32_t m = kMeasures - 1; m >= 0; --m) EXPECT_EQ(pass[m], taken(m)) << "taken again: " << m;
  for (int32_t m = 0; m < kMeasures; ++m) EXPECT_EQ(pass[m], taken(m)) << "kept: " << m;
}

// Shared positions: one per time; the first takes no note gap.
TEST_F(EngraveMeasures, SharedPositionsAndTheEmptyMeasure) {
  b_.Note(a_, 0, 67, 3 * kQ / 2);
  b_.Note(a_, 3 * kQ / 2, 67, kQ / 2);
  b_.Note(a_, 2 * kQ, 67, 2 * kQ);
  b_.Note(c_, 0, 48, 4 * kQ);
  Compute(false);
  ScoreHandle score = b_.score();
  // 140 for the dotted quarter, 8 before the eighth, 72 + 8 (its flag) after it, 8 and 160.
  EXPECT_EQ(396, LoadMeasureEngravePositions(score, 0));
  EXPECT_EQ((std::vector<int32_t>{0}), XsAt(0));
  EXPECT_EQ((std::vector<int32_t>{148}), XsAt(3 * kQ / 2));
  EXPECT_EQ((std::vector<int32_t>{236}), XsAt(2 * kQ));
  // Measure 1 holds only the fillers the score keeps: the empty factor.
  EXPECT_EQ(600, GetMeasureWidthFactor(score, 1));
}

// A long first syllable under the first quarter: it is measured in the band's
// style and pushes the second quarter right (left aligned: as the first
// position's space after and the second's space before); a measure without
// notes gets positions from its division slots and grows too.
TEST_F(EngraveMeasures, LyricsWidenTheNotesTheyStandUnder) {
  StartEngravingForTest();
  EnumerateSystemFonts();
  ScopedScoreLyrics lyrics{TextLayerLyricsProcs()};
  for (int32_t q = 0; q < 4; ++q) b_.Note(a_, q * kQ, 67, kQ);
  Compute(false);
  ScoreHandle score = b_.score();
  const int32_t plain = LoadMeasureEngravePositions(score, 0);
  EXPECT_EQ((std::vector<int32_t>{128}), XsAt(kQ));
  const int32_t plainEmpty = LoadMeasureEngravePositions(score, 1);

  (*a_)->textBands.lyricsBandOn = 1;
  TextBand& band = (*a_)->textBands.lyricsBand;
  band.alignment = 0;
  band.style.tsFont = GetFontIdByName("DejaVu Sans");
  band.style.tsSize = 24;
  band.style.tsFace = 0x80;  // the top bit is no face
  ComputeTextBandHeight(a_, 1);
  ASSERT_GE(SetStaffTextAt(a_, 0, 0, 1, "Wonderfully a b c", &band.style), 0);
  ASSERT_GE(SetStaffTextAt(a_, 1, 0, 1, "Extraordinarily", &band.style), 0);
  EngraveSettings s{};
  ReadEngraveSettings((*score)->engraveSettings, &s);
  ASSERT_NE(0, s.lyricFactor);
  // Each syllable measured character by character as the band's lines are.
  std::vector<int32_t> space;
  {
    const int16_t resolution = GetResolution();
    SetResolution(72);
    ScopedMeasuringPort measuring;
    SetLyricTextStyle(a_, &band.style);
    for (const char* syllable : {"Wonderfully", "a", "b", "c"}) {
      int32_t width = 0;
      for (const char* c = syllable; *c; ++c) width += static_cast<int32_t>(MeasurePortText(measuring.port(), c, 0, 1));
      space.push_back(width * s.lyricFactor / 12);
    }
    SetResolution(resolution);
  }
  ASSERT_GT(space[0], 128);
  Compute(false);
  const int32_t natural = LoadMeasureEngravePositions(score, 0);
  // Left aligned: beat 2 stands the first syllable's space twice from the
  // start; later notes take the previous syllable's space before them
  // instead of the note gap of 8.
  const int32_t x1 = 2 * space[0];
  EXPECT_EQ((std::vector<int32_t>{x1}), XsAt(kQ));
  const int32_t x2 = x1 + 128 - 8 + std::max(8, space[1]);
  EXPECT_EQ((std::vector<int32_t>{x2}), XsAt(2 * kQ));
  EXPECT_EQ(natural, plain + (x1 - 128) + (x2 - x1 - 128) + (std::max(8, space[2]) - 8));
  EXPECT_GT(LoadMeasureEngravePositions(score, 1), plainEmpty);
  // The lyric factor 0 leaves the lyrics out.
  s.lyricFactor = 0;
  s.on = 1;
  WriteEngraveSettings(&s, (*score)->engraveSettings);
  ComputeScoreEngraveSpacingOf(score);
  EXPECT_EQ(plain, LoadMeasureEngravePositions(score, 0));
}

// Long chord names over quarters: whatever the band's alignment, each name
// (measured in the band's style, ten spaces a point at staff size 72) stays
// clear of its neighbours, of the measure's start and of its bar line.
TEST_F(EngraveMeasures, ChordNamesTakeTheRoomOfTheirText) {
  StartEngravingForTest();
  EnumerateSystemFonts();
  ScopedScoreLyrics lyrics{TextLayerLyricsProcs()};
  for (int32_t q = 0; q < 4; ++q) b_.Note(a_, q * kQ, 67, kQ);
  b_.Note(a_, 4 * kQ, 67, 4 * kQ);
  Compute(false);
  ScoreHandle score = b_.score();
  const int32_t plain = LoadMeasureEngravePositions(score, 0);
  StaffTextBands& bands = (*a_)->textBands;
  bands.chordBandOn = 1;
  bands.showChordNames = 1;
  TextBand& band = bands.chordBand;
  band.style.tsFont = GetFontIdByName("DejaVu Sans");
  band.style.tsSize = 20;
  band.style.tsFace = 0x80;
  ComputeTextBandHeight(a_, 2);
  const char* names[] = {"Cmaj7(add9)", "Dm7b5", "G7sus4", "Cmaj9#11"};
  ASSERT_GE(SetStaffTextAt(a_, 0, 0, 2, "Cmaj7(add9) Dm7b5 G7sus4 Cmaj9#11", &band.style), 0);
  std::vector<int32_t> widths;
  {
    const int16_t resolution = GetResolution();
    SetResolution(72);
    ScopedMeasuringPort measuring;
    SetLyricTextStyle(a_, &band.style);
    for (const char* name : names) {
      int32_t width = 0;
      for (const char* c = name; *c; ++c) width += static_cast<int32_t>(MeasurePortText(measuring.port(), c, 0, 1));
      widths.push_back(width * 10);
    }
    SetResolution(resolution);
  }
  ASSERT_GT(widths[0], 2 * 128);
  for (const uint8_t alignment : {uint8_t{kAlignStart}, uint8_t{kAlignCentre}, uint8_t{kAlignEnd}}) {
    SCOPED_TRACE(static_cast<int>(alignment));
    band.alignment = alignment;
    Compute(false);
    const int32_t bar = LoadMeasureEngravePositions(score, 0);
    EXPECT_GT(bar, plain);
    int32_t previousRight = 0;
    for (int32_t k = 0; k < 4; ++k) {
      const std::vector<int32_t> xs = XsAt(k * kQ);
      ASSERT_EQ(1u, xs.size());
      const int32_t w = widths[static_cast<size_t>(k)];
      const int32_t left = alignment == kAlignStart ? xs[0] : alignment == kAlignCentre ? xs[0] - w / 2 : xs[0] - w;
      EXPECT_GE(left, previousRight) << names[k];
      previousRight = left + w;
    }
    EXPECT_LE(previousRight, bar);
  }
  // Names switched off take no room.
  bands.showChordNames = 0;
  Compute(false);
  EXPECT_EQ(plain, LoadMeasureEngravePositions(score, 0));
}

TEST(EngraveSpacing, SyllablesWidenTheirPositionsByAlignment) {
  const int32_t spaces[3] = {30, 50, 20};
  EngravePosition p{};
  EXPECT_TRUE(WidenPositionForSyllable(0, spaces, 0, &p));  // left: the first keeps its own after
  EXPECT_EQ(0, p.lyricBefore);
  EXPECT_EQ(30, p.lyricAfter);
  p = {};
  WidenPositionForSyllable(0, spaces, 1, &p);  // later ones take the previous space before
  EXPECT_EQ(30, p.lyricBefore);
  EXPECT_EQ(0, p.lyricAfter);
  p = {};
  WidenPositionForSyllable(1, spaces, 2, &p);  // centred: half the two each side
  EXPECT_EQ(35, p.lyricBefore);
  EXPECT_EQ(35, p.lyricAfter);
  EXPECT_FALSE(WidenPositionForSyllable(1, spaces, 2, &p));  // nothing grew
}

TEST(EngraveSpacing, PositionsAreFoundOrMadeAndSortedByTime) {
  ComputeMeasureSpacing(nullptr, 0, 0);  // empties the working table
  const int32_t a = AddPositionTaquet(100, 0, true, -1);
  const int32_t b = AddPositionTaquet(50, 1, true, a);
  EXPECT_EQ(a, AddPositionTaquet(100, 0, true, a));
  EXPECT_NE(a, AddPositionTaquet(100, 1, true, a));  // another staff's
  EXPECT_EQ(a, AddPositionTaquet(100, 1, false, -1));  // shared: any staff's
  EXPECT_GT(0, ComparePositionTimes(*GetWorkingPosition(b), *GetWorkingPosition(a)));
}

}  // namespace
