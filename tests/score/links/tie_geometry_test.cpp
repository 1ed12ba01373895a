#include <gtest/gtest.h>

#include <vector>

#include "score/links/element_links.h"
#include "score/links/link_geometry.h"
#include "score/score_host.h"
#include "score/score_record.h"
#include "score/score_resolution.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t Q = 40320;
constexpr int32_t W = 4 * Q;

int16_t FakeY(StaffHandle, int32_t, int32_t, const StaffSymbol* s, uint8_t*) {
  return static_cast<int16_t>(200 - 2 * s->pitch);
}

// A quarter is 40 units wide, a semitone 2 high; at the layout resolution
// heads are 10 wide and stems 30 long, at the output resolution 12 and 25.
struct Geometry {
  ScopedScoreEngraving engraving{{.GetXOfTime = [](ScoreHandle, int32_t tick) { return tick / 1008; }}};
  ScopedScoreNotation notation{{.GetStemLengthPixels = [](StaffHandle, int32_t) { return int32_t{25}; },
                                .GetStemLengthLayout = [](StaffHandle, int32_t) { return int32_t{30}; },
                                .GetNoteHeadWidth = [](StaffHandle) { return int32_t{12}; }}};
  ScoreBuilder b;
  Geometry() {
    SetResolution(72);
    b.Measures(3);
    (*b.score())->resolutionH = 72;
  }
  ~Geometry() { SetResolution(kStartResolution); }
  StaffHandle Staff() {
    StaffHandle staff = b.AddStaff();
    (*staff)->kindHandlers.NoteY = (*staff)->kindHandlers.NoteYLayout = FakeY;
    (*staff)->geometry.layoutHeadWidth = 10.7f;
    return staff;
  }
};

int32_t At(StaffHandle staff, int32_t tick) { return FindSymbolIndexAtTime(staff, tick); }

TEST(TieGeometry, NotesWrittenInPiecesAcrossBarLines) {
  ScoreBuilder b;
  b.Measures(4);
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 60, 2 * Q).Note(staff, 3 * Q, 62, 2 * Q).Note(staff, 7 * Q, 64, 2 * W).Refresh();
  struct Case {
    int32_t index;
    bool pieces;
    int32_t time, first, lastStart, lastLength;
  };
  const Case cases[] = {
      {At(staff, 0), false, 0, 2 * Q, 0, 0},            // within its measure
      {At(staff, 3 * Q), true, 3 * Q, Q, W, Q},         // across one bar line
      {At(staff, 7 * Q), true, 7 * Q, Q, 3 * W, 3 * Q},  // across two
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    int32_t time = -1, first = -1, lastStart = -1, lastLength = -1;
    EXPECT_EQ(c.pieces, GetNoteSplitInfo(staff, c.index, &time, &first, &lastStart, &lastLength));
    EXPECT_EQ(c.time, time);
    EXPECT_EQ(c.first, first);
    EXPECT_EQ(c.lastStart, lastStart);
    EXPECT_EQ(c.lastLength, lastLength);
  }
  // Notation's written pieces win when it is installed.
  ScopedScoreNotation notation({.GetNoteWrittenPieces = [](StaffHandle, int32_t, int32_t* f, int32_t* s, int32_t* l) {
    *f = 30240;
    *s = 30240;
    *l = 50400;
    return true;
  }});
  int32_t first = 0, lastStart = 0;
  EXPECT_TRUE(GetNoteSplitInfo(staff, At(staff, 0), nullptr, &first, &lastStart, nullptr));
  EXPECT_EQ(30240, first);
  EXPECT_EQ(30240, lastStart);
  EXPECT_FALSE(GetNoteSplitInfo(staff, 99, nullptr, &first, nullptr, nullptr));
}

TEST(TieGeometry, AnchorsOverAChordAndStemTips) {
  Geometry g;
  StaffHandle staff = g.Staff();
  g.b.Chord(staff, 0, {60, 64, 67}, Q).Note(staff, 0, 72, Q / 2).Refresh();
  // Which member is which: by pitch.
  int32_t lowest = -1;
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i)
    if (GetStaffSymbol(staff, i)->pitch == 60) lowest = i;
  ASSERT_GE(lowest, 0);
  int32_t x = 0, y = 0;
  // Chord-wide over the members of the same duration: the top, or the bottom.
  ASSERT_TRUE(GetLinkAnchorPoint(staff, lowest, true, false, true, 0, false, &x, &y));
  EXPECT_EQ(0, x);
  EXPECT_EQ(66, y);  // 67, not the shorter 72
  ASSERT_TRUE(GetLinkAnchorPoint(staff, lowest, false, false, true, 0, false, &x, &y));
  EXPECT_EQ(10 - 1, x);  // past the head, less a quarter line (at least 1)
  EXPECT_EQ(80, y);
  (*staff)->geometry.layoutHeadWidth = 14.9f;  // the layout head, truncated
  ASSERT_TRUE(GetLinkAnchorPoint(staff, lowest, false, false, true, 0, false, &x, &y));
  EXPECT_EQ(14 - 1, x);
  (*staff)->geometry.layoutHeadWidth = 10.7f;
  ASSERT_TRUE(GetLinkAnchorPoint(staff, lowest, true, false, false, 0, false, &x, &y));
  EXPECT_EQ(80, y);
  // A chain end moves to the stem's tip: up from the chord's top.
  EXPECT_EQ(66 - 30, AdjustTieEndY(staff, lowest, 0, false, 80));
  EXPECT_EQ(66 - 25, AdjustTieEndY(staff, lowest, 0, true, 80));  // the output stem
  GetStaffSymbol(staff, lowest)->flags |= kStemDown;
  EXPECT_EQ(80 + 30, AdjustTieEndY(staff, lowest, 0, false, 80));
  EXPECT_EQ(80 + 25, AdjustTieEndY(staff, lowest, 0, true, 80));
  // At the output resolution the head is the output one at the note's size.
  int32_t plainX = 0, pastX = 0;
  GetStaffSymbol(staff, lowest)->level2 = 50;
  ASSERT_TRUE(GetLinkAnchorPoint(staff, lowest, true, false, false, 0, true, &plainX, nullptr));
  ASSERT_TRUE(GetLinkAnchorPoint(staff, lowest, false, false, false, 0, true, &pastX, nullptr));
  EXPECT_EQ(12 * 50 / 100 - 1, pastX - plainX);
}

TEST(TieGeometry, TieCurveFollowsTheChainLine) {
  Geometry g;
  StaffHandle staff = g.Staff();
  g.b.Note(staff, 0, 60, Q).Note(staff, Q, 60, Q).Note(staff, 2 * Q, 60, Q).Refresh();
  ASSERT_EQ(1, ConnectElements(staff, 0, staff, 1, kLinkTie));
  ASSERT_EQ(1, ConnectElements(staff, 1, staff, 2, kLinkTie));
  GetStaffSymbol(staff, 2)->flags |= kStemDown;
  // The chain runs from the first note's stem tip (9, 50) to the last's (80, 110).
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_TRUE(GetTieChainEnds(staff, 1, kLinkTie, 0, false, &x0, &y0, &x1, &y1));
  EXPECT_EQ(9, x0);
  EXPECT_EQ(50, y0);
  EXPECT_EQ(80, x1);
  EXPECT_EQ(110, y1);
  LinkPoint a{}, m{}, z{};
  StaffHandle endStaff = nullptr;
  int32_t end = -1;
  ASSERT_TRUE(ComputeLinkCurvePoints(false, staff, 0, 0, -1, &a, &m, &z, nullptr, kLinkTie, &endStaff, &end));
  EXPECT_EQ(1, end);
  EXPECT_EQ(9, a.x);
  EXPECT_EQ(50, a.y);
  EXPECT_EQ(49, z.x);
  EXPECT_EQ(50 + (60 * 40 + 35) / 71, z.y);  // on the line, rounded
  const int32_t percent = GetSymbolAttributeRecordPtr(staff, 0)->tie.shape[0];
  EXPECT_EQ(9 + percent * 40 / 100, m.x);
  // An untied note has no chain ends; a slur query finds no slur.
  StaffHandle other = g.Staff();
  g.b.Note(other, 0, 62, Q).Refresh();
  EXPECT_FALSE(GetTieChainEnds(other, 0, kLinkTie, 0, false, &x0, &y0, &x1, &y1));
  EXPECT_FALSE(ComputeLinkCurvePoints(false, staff, 0, 0, -1, &a, &m, &z, nullptr, kLinkSlur, nullptr, nullptr));
}

struct Drawn {
  StaffHandle staff;
  uint32_t position;
  int32_t index, mode, record, kind, clip;
};
std::vector<Drawn> gDrawn;

TEST(TieGeometry, PendingLinksAreDrawnOnceAndTheListFreed) {
  Geometry g;
  StaffHandle upper = g.Staff();
  StaffHandle lower = g.Staff();
  g.b.Note(upper, 0, 60, Q).Note(upper, Q, 60, Q).Note(lower, 0, 48, Q).Refresh();
  ConnectElements(upper, 0, lower, 0, kLinkSlur);
  ConnectElements(upper, 0, upper, 1, kLinkTie);
  (*upper)->frame.left = 10;
  (*lower)->frame.left = 30;
  (*g.b.score())->headerWidth = 7;
  gDrawn.clear();
  ScopedScoreNotation notation({.DrawLinkCurve = [](StaffHandle staff, uint32_t position, int32_t index, int32_t mode,
                                                    int32_t record, int32_t kind, int32_t clip) {
    gDrawn.push_back({staff, position, index, mode, record, kind, clip});
  }});
  AddPendingLink(upper, 5, 0, 0, kLinkSlur);
  AddPendingLink(upper, 6, 0, 0, kLinkTie);
  AddPendingLink(lower, 7, 40, 0, kLinkTie);  // no such symbol any more: skipped
  EXPECT_EQ(3, CountPendingLinks());
  FlushPendingTies(g.b.score());
  EXPECT_EQ(0, CountPendingLinks());
  ASSERT_EQ(2u, gDrawn.size());
  EXPECT_EQ(upper, gDrawn[0].staff);
  EXPECT_EQ(5u, gDrawn[0].position);
  EXPECT_EQ(kLinkSlur, gDrawn[0].kind);
  EXPECT_EQ(GetStaffSymbol(upper, 0)->attrIndex, gDrawn[0].record);
  EXPECT_EQ(30 + 7, gDrawn[0].clip);  // the rightmost left edge plus the header
  EXPECT_EQ(kLinkTie, gDrawn[1].kind);
  // Flushing an empty list draws nothing.
  FlushPendingTies(g.b.score());
  EXPECT_EQ(2u, gDrawn.size());
}

}  // namespace
