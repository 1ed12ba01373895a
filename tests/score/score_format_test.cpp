/*
 * Pins down the values a default score format holds, and shows that a new score starts from a copy
 * of the shared preferred format. The first test fills a bare record, while the second changes the
 * shared one, creates a score from it and then puts the old contents back.
 */
#include "score/score_format.h"

#include <gtest/gtest.h>

#include <cstring>

#include "score/score_record.h"

namespace {

TEST(ScoreFormat, DefaultsSitAtTheirPositions) {
  ScoreFormatRecord f;
  // With every byte set to 0x5A first, a zero found below must have been written by
  // SetDefaultScoreFormat.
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
  EXPECT_EQ(0, f.chordStyle.size);
  EXPECT_EQ(4, f.pairs12[5]);
  EXPECT_EQ(100, f.percentage13);
  EXPECT_EQ(2, f.values14[1]);
  EXPECT_EQ(50, f.values15[2]);
  EXPECT_EQ(0, f.style16.size);
  EXPECT_EQ(0, f.style17.font);
  EXPECT_EQ(6, f.values18[1]);
  EXPECT_EQ(2, f.values20[3]);
  EXPECT_EQ(3, f.value21);
  EXPECT_EQ(12, f.chordStyle2.size);
  EXPECT_EQ(0, f.chordStyle2.colour.red);
  EXPECT_EQ(1, f.optionF);
  EXPECT_EQ(0, f.values22First);
  EXPECT_EQ(12, f.values22[2]);
  EXPECT_EQ(0, f.value23);
  EXPECT_EQ(1, f.optionI);
  EXPECT_EQ(0, f.optionH);
}

TEST(ScoreFormat, ANewScoreCopiesThePreferredFormat) {
  ScoreFormatRecord* preferred = PreferredScoreFormat();
  // The pointer leads to a record that outlives this test, so its contents are kept to be put back
  // at the end.
  const ScoreFormatRecord saved = *preferred;
  preferred->value21 = 9;
  ScoreHandle score = NewScoreObject(nullptr);
  ASSERT_NE(nullptr, score);
  // The default is 3, so a 9 here came from the preferred record.
  EXPECT_EQ(9, (*score)->format.value21);
  EXPECT_EQ(5, (*score)->format.sizes2b[4]);
  DisposeScoreObject(score);
  *preferred = saved;
}

}  // namespace
