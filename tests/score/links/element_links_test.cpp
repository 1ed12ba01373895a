#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "score/links/element_links.h"
#include "score/symbol_attributes.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t Q = 40320;
constexpr int32_t W = 4 * Q;

int32_t At(StaffHandle staff, int32_t tick) { return FindSymbolIndexAtTime(staff, tick); }

TEST(Ties, ChainAcrossThreeMeasuresAndTwoStaves) {
  ScoreBuilder b;
  b.Measures(3);
  StaffHandle upper = b.AddStaff();
  StaffHandle lower = b.AddStaff();
  b.Note(upper, 3 * Q, 60, Q).Note(lower, W, 60, W).Note(upper, 2 * W, 60, Q).Note(upper, 2 * W + Q, 62, Q);
  const int32_t n1 = At(upper, 3 * Q), n2 = At(lower, W), n3 = At(upper, 2 * W);
  EXPECT_EQ(1, ConnectElements(upper, n1, lower, n2, kLinkTie));
  EXPECT_EQ(1, ConnectElements(lower, n2, upper, n3, kLinkTie));
  EXPECT_EQ(0, ConnectElements(upper, n1, upper, n1, kLinkTie));

  struct Case {
    StaffHandle staff;
    int32_t index;
  };
  for (const Case& c : {Case{upper, n1}, Case{lower, n2}, Case{upper, n3}}) {
    StaffHandle firstStaff = nullptr, lastStaff = nullptr;
    int32_t first = -1, last = -1;
    bool tuplet = true;
    EXPECT_EQ(3, FindTieChain(c.staff, c.index, &firstStaff, &first, &lastStaff, &last, &tuplet));
    EXPECT_EQ(upper, firstStaff);
    EXPECT_EQ(n1, first);
    EXPECT_EQ(upper, lastStaff);
    EXPECT_EQ(n3, last);
    EXPECT_FALSE(tuplet);
  }
  // An untied note is a chain of one.
  StaffHandle s = nullptr;
  int32_t first = -1, last = -1;
  EXPECT_EQ(1, FindTieChain(upper, At(upper, 2 * W + Q), &s, &first, &s, &last, nullptr));
  EXPECT_EQ(first, last);

  // Reconnecting the middle note's start reuses its id and drops the old end.
  StaffHandle other = nullptr;
  const uint32_t id = GetElementLinkIn(upper, n3, &other, kLinkTie);
  EXPECT_EQ(lower, other);
  EXPECT_EQ(1, ConnectElements(upper, n1, upper, n3, kLinkTie));
  EXPECT_EQ(id, GetElementLinkIn(upper, n3, &other, kLinkTie));
  EXPECT_EQ(upper, other);
  EXPECT_EQ(0u, GetElementLinkOut(lower, n2, nullptr, kLinkTie));
  EXPECT_EQ(id, GetElementLinkOut(upper, n1, nullptr, kLinkTie));
}

TEST(Ties, DamagedCycleEnds) {
  ScoreBuilder b;
  b.Measures(1);
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 60, Q).Note(staff, Q, 60, Q).Note(staff, 2 * Q, 60, Q);
  // A to B to C to B, as a damaged file may hold it.
  SetElementLinkOut(staff, 0, 1, nullptr, kLinkTie);
  SetElementLinkIn(staff, 1, 1, nullptr, kLinkTie);
  SetElementLinkOut(staff, 1, 2, nullptr, kLinkTie);
  SetElementLinkIn(staff, 2, 2, nullptr, kLinkTie);
  SetElementLinkOut(staff, 2, 1, nullptr, kLinkTie);
  StaffHandle s = nullptr;
  int32_t first = -1, last = -1;
  const int32_t n = FindTieChain(staff, 0, &s, &first, &s, &last, nullptr);
  EXPECT_GE(n, 1);
  EXPECT_LE(n, 3);
  ReverseTie(staff, 1);  // ends
}

// A ring of ties (A to B to C to A): each walk stops before a note it has
// met, so from B the chain runs back from C to B and counts three notes.
TEST(Ties, ARingCountsEachNoteOnce) {
  ScoreBuilder b;
  b.Measures(1);
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 60, Q).Note(staff, Q, 60, Q).Note(staff, 2 * Q, 60, Q).Note(staff, 3 * Q, 62, Q);
  SetElementLinkOut(staff, 0, 1, nullptr, kLinkTie);
  SetElementLinkIn(staff, 1, 1, nullptr, kLinkTie);
  SetElementLinkOut(staff, 1, 2, nullptr, kLinkTie);
  SetElementLinkIn(staff, 2, 2, nullptr, kLinkTie);
  SetElementLinkOut(staff, 2, 3, nullptr, kLinkTie);
  SetElementLinkIn(staff, 0, 3, nullptr, kLinkTie);
  StaffHandle s = nullptr;
  int32_t first = -1, last = -1;
  EXPECT_EQ(3, FindTieChain(staff, 1, &s, &first, &s, &last, nullptr));
  EXPECT_EQ(2, first);
  EXPECT_EQ(1, last);
}

// The chain a beam link is drawn along: from its first note in link order,
// each note once, whichever note it is asked from; a ring stops where it
// closes, a symbol that does not exist gives none.
TEST(Ties, PreparedChainRunsFromItsFirstNote) {
  ScoreBuilder b;
  b.Measures(1);
  StaffHandle upper = b.AddStaff();
  StaffHandle lower = b.AddStaff();
  b.Note(upper, 0, 72, Q).Note(lower, Q, 48, Q).Note(upper, 2 * Q, 74, Q).Note(upper, 3 * Q, 76, Q);
  ConnectElements(upper, 0, lower, 0, kLinkTie);
  ConnectElements(lower, 0, upper, 1, kLinkTie);
  const std::vector<std::pair<StaffHandle, int32_t>> expected{{upper, 0}, {lower, 0}, {upper, 1}};
  for (const auto& [staff, index] : expected) {
    std::vector<LinkChainEntry> chain;
    ASSERT_EQ(3, PrepareLinkChain(staff, index, &chain));
    for (size_t k = 0; k < expected.size(); ++k) {
      EXPECT_EQ(expected[k].first, chain[k].staff);
      EXPECT_EQ(expected[k].second, chain[k].index);
    }
  }
  std::vector<LinkChainEntry> chain;
  EXPECT_EQ(1, PrepareLinkChain(upper, 2, &chain));  // unlinked: itself
  EXPECT_EQ(0, PrepareLinkChain(upper, 9, &chain));
  EXPECT_TRUE(chain.empty());

  // A ring A to B to C to A, as a damaged file may hold it.
  ScoreBuilder r;
  r.Measures(1);
  StaffHandle staff = r.AddStaff();
  r.Note(staff, 0, 60, Q).Note(staff, Q, 60, Q).Note(staff, 2 * Q, 60, Q);
  SetElementLinkOut(staff, 0, 1, nullptr, kLinkTie);
  SetElementLinkIn(staff, 1, 1, nullptr, kLinkTie);
  SetElementLinkOut(staff, 1, 2, nullptr, kLinkTie);
  SetElementLinkIn(staff, 2, 2, nullptr, kLinkTie);
  SetElementLinkOut(staff, 2, 3, nullptr, kLinkTie);
  SetElementLinkIn(staff, 0, 3, nullptr, kLinkTie);
  EXPECT_EQ(3, PrepareLinkChain(staff, 1, &chain));
}

TEST(Ties, ReverseChainWrittenRightToLeft) {
  ScoreBuilder b;
  b.Measures(1);
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 60, Q).Note(staff, Q, 60, Q).Note(staff, 2 * Q, 60, Q);
  ConnectElements(staff, 2, staff, 1, kLinkTie);
  ConnectElements(staff, 1, staff, 0, kLinkTie);
  const uint32_t before = (*b.score())->linkCounter;
  EXPECT_TRUE(ReverseTie(staff, 1));
  StaffHandle s = nullptr;
  int32_t first = -1, last = -1;
  EXPECT_EQ(3, FindTieChain(staff, 1, &s, &first, &s, &last, nullptr));
  EXPECT_EQ(0, first);
  EXPECT_EQ(2, last);
  EXPECT_GT(GetElementLinkOut(staff, 0, nullptr, kLinkTie), before);
  EXPECT_EQ(0u, GetElementLinkOut(staff, 2, nullptr, kLinkTie));
  EXPECT_FALSE(ReverseTie(staff, 1));  // already in order
}

TEST(Ties, ExponentsLevelsAndCurve) {
  struct Case {
    int32_t duration;
    uint16_t tuplet;
    int32_t exponent;
  };
  for (const Case& c : {Case{Q, 0, 0}, Case{120960, 0, -1}, Case{700000, 0, -3}, Case{W, 0, -2}, Case{Q / 2, 0, 1},
                        Case{322560, 0, -3}, Case{13440, 0x23, 1}, Case{2520, 0, 4}})
    EXPECT_EQ(c.exponent, GetNoteValueExponent(c.duration, c.tuplet)) << c.duration;

  ScoreBuilder b;
  b.Measures(2);
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 60, W).Note(staff, W, 60, Q / 2);
  // A whole note tied to an eighth: the levels follow the two values.
  const TieShape shape = ComputeTieShapeLevels(staff, 0, staff, At(staff, W));
  EXPECT_EQ(-2, shape.startLevel);
  EXPECT_EQ(1, shape.endLevel);
  EXPECT_EQ(75, shape.middlePosition);
  const TieShape same = ComputeTieShapeLevels(staff, 0, staff, 0);
  EXPECT_EQ(same.startLevel, same.endLevel);
  EXPECT_EQ(50, same.middlePosition);

  CurvePoints p = ComputeTieCurvePoints(10, 110, 50, 0, 20, 200, 40);
  EXPECT_EQ(21, p.startY);
  EXPECT_EQ(60, p.middleX);
  EXPECT_EQ(26, p.middleY);
  EXPECT_EQ(31, p.endY);
  p = ComputeTieCurvePoints(10, 110, 25, 5, 20, 5, 40);
  EXPECT_EQ(35, p.middleX);
  EXPECT_EQ(30, p.middleY);
  EXPECT_EQ(40, p.endY);
}

TEST(Links, RenumberedAfterADeletion) {
  ScoreBuilder b;
  b.Measures(1);
  StaffHandle upper = b.AddStaff();
  StaffHandle lower = b.AddStaff();
  for (int32_t i = 0; i < 4; ++i) b.Note(upper, i * Q, 60 + i, Q);
  b.Note(lower, 0, 48, Q).Note(lower, Q, 48, 3 * Q);
  ConnectElements(upper, 0, upper, 1, kLinkSlur);  // 1
  ConnectElements(upper, 2, upper, 3, kLinkSlur);  // 2
  ConnectElements(lower, 0, lower, 1, kLinkTie);   // 3
  ConnectElements(upper, 1, lower, 1, kLinkSlur);  // 4, across staves
  EXPECT_EQ(4u, (*b.score())->linkCounter);
  // The first slur's end goes: its start is left without a partner.
  DeleteStaffSymbol(upper, 1);
  RebuildScoreLinks(b.score());
  std::vector<uint32_t> out;
  for (int32_t i = 0; i < (*upper)->symbolCount; ++i) out.push_back(GetElementLinkOut(upper, i, nullptr, kLinkSlur));
  for (int32_t i = 0; i < (*lower)->symbolCount; ++i) out.push_back(GetElementLinkOut(lower, i, nullptr, kLinkTie));
  EXPECT_EQ(3u, (*b.score())->linkCounter);  // one above the last id
  ASSERT_GE(out.size(), 5u);
  EXPECT_EQ(0u, out[0]);  // lost its partner
  EXPECT_EQ(1u, out[1]);  // the second slur, now 1
  EXPECT_EQ(1u, GetElementLinkIn(upper, 2, nullptr, kLinkSlur));
  EXPECT_EQ(2u, GetElementLinkOut(lower, 0, nullptr, kLinkTie));
  EXPECT_EQ(2u, GetElementLinkIn(lower, 1, nullptr, kLinkTie));
  EXPECT_EQ(0u, GetElementLinkIn(lower, 1, nullptr, kLinkSlur));  // the cross-staff slur's start went with the note
  EXPECT_EQ(-1, FindElementLinkOut(upper, 0, nullptr, kLinkSlur));
}

}  // namespace

namespace {

TEST(Links, IndexesFromAFileAreChecked) {
  ScoreBuilder b;
  b.Measures(1);
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 60, Q).Note(staff, Q, 60, Q);
  ConnectElements(staff, 0, staff, 1, kLinkTie);
  // An attribute index past the table, and a partner staff that does not exist.
  GetStaffSymbol(staff, 1)->attrIndex = 999;
  GetSymbolAttributeRecordPtr(staff, 0)->tie.ends.outStaff = 500;
  StaffHandle other = staff;
  EXPECT_NE(0u, GetElementLinkOut(staff, 0, &other, kLinkTie));
  EXPECT_EQ(nullptr, other);
  EXPECT_EQ(0u, GetElementLinkIn(staff, 1, &other, kLinkTie));
  StaffHandle s = nullptr;
  int32_t first = -1, last = -1;
  EXPECT_EQ(1, FindTieChain(staff, 0, &s, &first, &s, &last, nullptr));
  EXPECT_EQ(0u, GetElementLinkOut(staff, 7, nullptr, kLinkTie));
  RebuildScoreLinks(b.score());  // the broken link goes
  EXPECT_EQ(0u, GetElementLinkOut(staff, 0, nullptr, kLinkTie));
}

}  // namespace

namespace {

TEST(Ties, ContinuationFlagOverTheChord) {
  ScoreBuilder b;
  b.Measures(1);
  StaffHandle staff = b.AddStaff();
  b.Chord(staff, 0, {60, 64}, Q).Chord(staff, Q, {60, 64}, Q);
  // The lower member of the first chord ties to the lower member of the second.
  ASSERT_EQ(1, ConnectElements(staff, 1, staff, 3, kLinkTie));
  EXPECT_FALSE(ChordStartsFlaggedLink1(staff, 0));
  EXPECT_FALSE(ChordEndsFlaggedLink1(staff, 2));
  GetSymbolAttributeRecordPtr(staff, 1)->tie.bytes[2] = 1;
  EXPECT_TRUE(ChordStartsFlaggedLink1(staff, 0));  // through its other member
  EXPECT_TRUE(ChordEndsFlaggedLink1(staff, 2));
  EXPECT_FALSE(ChordEndsFlaggedLink1(staff, 0));
  EXPECT_FALSE(ChordStartsFlaggedLink1(staff, 99));
}

}  // namespace

namespace {

// Searching from a place finds an end on either side of it, and the end a
// search from the start finds.
TEST(LinkSearch, FromAPlaceFindsEndsOnBothSides) {
  ScoreBuilder b;
  b.Measures(2);
  StaffHandle staff = b.AddStaff();
  for (int32_t k = 0; k < 8; ++k) b.Note(staff, k * Q, 60 + k, Q);
  ASSERT_EQ(1, ConnectElements(staff, 1, staff, 2, kLinkSlur));
  ASSERT_EQ(1, ConnectElements(staff, 4, staff, 6, kLinkSlur));
  const uint32_t early = GetElementLinkOut(staff, 1, nullptr, kLinkSlur);
  const uint32_t late = GetElementLinkOut(staff, 4, nullptr, kLinkSlur);
  for (int32_t near : {-3, 0, 2, 3, 5, 7, 8, 100}) {
    EXPECT_EQ(2, FindElementLinkInNear(staff, early, staff, kLinkSlur, near)) << near;
    EXPECT_EQ(6, FindElementLinkInNear(staff, late, staff, kLinkSlur, near)) << near;
    EXPECT_EQ(-1, FindElementLinkInNear(staff, late + 100, staff, kLinkSlur, near)) << near;
  }
  EXPECT_EQ(FindElementLinkIn(staff, late, staff, kLinkSlur), FindElementLinkInNear(staff, late, staff, kLinkSlur, 7));
}

}  // namespace
