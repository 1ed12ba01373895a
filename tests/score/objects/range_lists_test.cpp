/*
 * Checks lists of measure ranges, each held in a handle that opens with a RangeListHeader. The
 * start and end of a range are both inclusive. The tests cover adding by copying, deleting, ids
 * and hidden groups, and two ways of taking measures out: one closes the gap and renumbers what
 * follows, the other leaves the numbers as they are. The List helper owns a list for the length of
 * a test and gives its spans and ids as plain vectors for comparison.
 */
#include "score/objects/range_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/memory/memory.h"
#include "score/document_record.h"
#include "score/instruments/staff_effects.h"
#include "score/score_record.h"
#include "support/score_builder.h"
#include "support/test_support.h"

namespace {

// Frees its handle when it goes out of scope, so a test that stops at a failed assertion does not
// leak the list.
struct List {
  RangeList handle = NewRangeList(0);
  ~List() { DisposeRangeList(&handle); }
  // Returns the list itself so that calls can be chained. The group comes last here, while
  // AddRange takes it before the start.
  List& Add(uint16_t start, uint16_t end, uint16_t id, uint16_t group = 0) {
    EXPECT_GE(AddRange(handle, -1, group, start, end, id), 0);
    return *this;
  }
  // Reads through the handle at every call, because growing the list may move its memory. A
  // reference kept across an Add could be stale.
  RangeListHeader& header() { return *reinterpret_cast<RangeListHeader*>(*handle); }
  std::vector<std::pair<int, int>> Spans() {
    std::vector<std::pair<int, int>> out;
    for (int32_t i = 0; i < CountRanges(handle); ++i) out.emplace_back(GetRange(handle, i)->start, GetRange(handle, i)->end);
    return out;
  }
  std::vector<int> Ids() {
    std::vector<int> out;
    for (int32_t i = 0; i < CountRanges(handle); ++i) out.push_back(GetRange(handle, i)->id);
    return out;
  }
};

TEST(RangeLists, AScoreInADocumentGetsBothListsWithTheirDefaults) {
  DocumentRecord document;
  InitDocumentRecord(&document);
  ScoreHandle score = NewDefaultScore(&document);
  ASSERT_NE(nullptr, score);
  struct Expected {
    RangeList list;
    uint32_t kind;
    std::vector<int> values;
    int sizeA;
  };
  // The two lists differ in kind, default values and sizeA, and share sizeB. Both start without
  // ranges.
  for (const Expected& e : {Expected{(*score)->rangeList, 0, {246, 248, 254, 240, 2}, 42},
                            Expected{(*score)->markRangeList, 1, {37, 248, 254, 231, 36}, 14}}) {
    SCOPED_TRACE(e.kind);
    ASSERT_NE(nullptr, e.list);
    const RangeListHeader& h = *reinterpret_cast<RangeListHeader*>(*e.list);
    EXPECT_EQ(e.kind, h.kind);
    EXPECT_EQ(e.values, (std::vector<int>{h.values[0], h.values[1], h.values[2], h.values[3], h.values[4]}));
    EXPECT_EQ(e.sizeA, h.sizeA);
    EXPECT_EQ(14, h.sizeB);
    EXPECT_EQ(0, CountRanges(e.list));
  }
  RemoveScoreObject(&document, score);  // frees both lists (the leak check sees it)
}

TEST(RangeLists, AddingCopiesTheSourceRangeThenSetsItsFields) {
  List l;
  l.Add(3, 4, 1);
  GetRange(l.handle, 0)->data[5] = 77;
  GetRange(l.handle, 0)->values[2] = 9;
  // Range 0 is the source: its data and values are carried over, while group, start, end and id
  // come from the arguments.
  EXPECT_EQ(1, AddRange(l.handle, 0, 5, 10, 12, 2));
  const MeasureRange& copy = *GetRange(l.handle, 1);
  EXPECT_EQ(77, copy.data[5]);
  EXPECT_EQ(9, copy.values[2]);
  EXPECT_EQ(5, copy.group);
  EXPECT_EQ(10, copy.start);
  EXPECT_EQ(12, copy.end);
  EXPECT_EQ(2, copy.id);
  // A source outside the list gives a cleared range.
  EXPECT_EQ(2, AddRange(l.handle, 40, 0, 1, 1, 3));
  EXPECT_EQ(0, GetRange(l.handle, 2)->data[5]);
  EXPECT_EQ(-1, AddRange(nullptr, -1, 0, 1, 1, 3));
}

TEST(RangeLists, DeletingMovesTheCurrentRange) {
  struct Case {
    int16_t current;
    int32_t deleted;
    int16_t after;
  };
  // A current range above the deleted one moves down with it, from 2 to 1. Deleting the current
  // range itself leaves -1, meaning none. One below stays, and -1 stays -1.
  for (const Case& c : {Case{2, 1, 1}, Case{1, 1, -1}, Case{0, 1, 0}, Case{-1, 0, -1}}) {
    SCOPED_TRACE(c.current);
    List l;
    l.Add(1, 1, 0).Add(2, 2, 1).Add(3, 3, 2);
    l.header().currentIndex = c.current;
    DeleteRange(l.handle, c.deleted);
    EXPECT_EQ(c.after, l.header().currentIndex);
    EXPECT_EQ(2, CountRanges(l.handle));
  }
}

TEST(RangeLists, ABadDeletionIndexIsReportedAndChangesNothing) {
  AlertRecorder alerts;
  List l;
  l.Add(1, 2, 0);
  // With one range in the list, index 1 is the first one out of bounds.
  DeleteRange(l.handle, 1);
  DeleteRange(l.handle, -1);
  EXPECT_EQ(1, CountRanges(l.handle));
  ASSERT_EQ(2u, alerts.alerts.size());
  EXPECT_NE(std::string::npos, alerts.alerts[0].find("DeleteRange: bad index 1"));
  EXPECT_NE(std::string::npos, alerts.alerts[1].find("DeleteRange: bad index -1"));
}

TEST(RangeLists, NormalisingDropsBackwardRangesAndFindsTheLargestEnd) {
  List l;
  // 5 to 3 and 10 to 4 run backwards and are dropped, but 7 to 7 is a valid range of one measure.
  // The largest end left is 9.
  l.Add(5, 3, 0).Add(2, 9, 1).Add(7, 7, 2).Add(10, 4, 3);
  NormaliseRanges(l.handle);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{2, 9}, {7, 7}}), l.Spans());
  EXPECT_EQ(9, l.header().maxEnd);
  List empty;
  // A leftover value, to show that an empty list sets it back to 0 instead of keeping it.
  empty.header().maxEnd = 5;
  NormaliseRanges(empty.handle);
  EXPECT_EQ(0, empty.header().maxEnd);
}

TEST(RangeLists, IdsAndHiddenGroups) {
  List l;
  l.Add(1, 2, 4, 3).Add(5, 6, 7, 200);  // a group past the 128 flags counts as shown
  EXPECT_TRUE(RangeListHasId(l.handle, 4));
  EXPECT_FALSE(RangeListHasId(l.handle, 5));
  EXPECT_FALSE(RangeListHasId(nullptr, 4));
  EXPECT_TRUE(RangeListHasActiveId(l.handle, 4));
  // Hiding group 3 makes id 4 inactive, yet the range stays in the list and is still found by the
  // plain lookup.
  l.header().groupHidden[3] = 1;
  EXPECT_FALSE(RangeListHasActiveId(l.handle, 4));
  EXPECT_TRUE(RangeListHasId(l.handle, 4));
  EXPECT_TRUE(RangeListHasActiveId(l.handle, 7));
}

TEST(RangeLists, RemovingAnIdLowersTheLargerOnes) {
  List l;
  // The ids are 0, 2, 1, 2, 3. Both ranges with id 2 go, 3 becomes 2, and the rest keep their ids
  // and order.
  l.Add(1, 1, 0).Add(2, 2, 2).Add(3, 3, 1).Add(4, 4, 2).Add(5, 5, 3);
  RemoveRangesWithId(l.handle, 2);
  EXPECT_EQ((std::vector<int>{0, 1, 2}), l.Ids());
  EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 1}, {3, 3}, {5, 5}}), l.Spans());
}

TEST(RangeLists, AHeaderCountBeyondTheHandleIsNotTrusted) {
  List l;
  l.Add(1, 1, 0);
  // The handle holds one range, so counting and lookups are limited by its size and not by this
  // 500.
  l.header().count = 500;
  EXPECT_EQ(1, CountRanges(l.handle));
  EXPECT_EQ(nullptr, GetRange(l.handle, 1));
  EXPECT_FALSE(RangeListHasId(l.handle, 9));
}

TEST(RangeLists, RemovedMeasuresShortenMoveOrDeleteTheRanges) {
  struct Case {
    int first, count;
    std::vector<std::pair<int, int>> before, after;
  };
  // Taking out 3 measures from 5 removes 5, 6 and 7. The range 3 to 4 lies before them and stays,
  // and 5 to 7 lies inside and goes. 6 to 10 loses two measures at its front and becomes 5 to 7,
  // and 8 to 12 moves down by 3 to 5 to 9.
  const Case cases[] = {
      {5, 3, {{3, 4}, {5, 7}, {6, 10}, {8, 12}}, {{3, 4}, {5, 7}, {5, 9}}},
      {0, 2, {{0, 3}, {0, 1}, {2, 2}}, {{0, 1}, {0, 0}}},
      {4, 1, {{1, 4}, {4, 9}}, {{1, 3}, {4, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    List list;
    for (auto [start, end] : c.before) list.Add(static_cast<uint16_t>(start), static_cast<uint16_t>(end), 1);
    // These lists have no effect entries, so a null score will do. The test with effects at the
    // end passes a real one.
    DeleteMeasuresFromRanges(nullptr, list.handle, c.first, c.count);
    EXPECT_EQ(c.after, list.Spans());
  }
}

TEST(RangeLists, CuttingMeasuresSplitsTheRangesThatSpanThem) {
  struct Case {
    int first, last;
    std::vector<std::pair<int, int>> before, after;
  };
  // Here the second number is the last measure cut, not a count, and the measures after it keep
  // their numbers. 5 to 30 cut by 10 to 20 leaves 5 to 9 and 21 to 30. A range that starts inside
  // the cut, or on its first measure, has no left part, so 10 to 30 leaves just 21 to 30.
  const Case cases[] = {
      {10, 20, {{5, 30}}, {{5, 9}, {21, 30}}},
      {10, 20, {{12, 18}, {15, 25}, {2, 12}}, {{21, 25}, {2, 9}}},
      {0, 3, {{0, 8}}, {{4, 8}}},
      {10, 20, {{10, 30}}, {{21, 30}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    List list;
    for (auto [start, end] : c.before) list.Add(static_cast<uint16_t>(start), static_cast<uint16_t>(end), 7, 3);
    CutMeasuresFromRanges(list.handle, c.first, c.last);
    EXPECT_EQ(c.after, list.Spans());
    // Both halves of a split range must carry the id of the range they came from.
    for (int id : list.Ids()) EXPECT_EQ(7, id);
  }
}

TEST(RangeLists, TheScoresMarkListAnswersForItsIds) {
  DocumentRecord document;
  InitDocumentRecord(&document);
  ScoreHandle score = NewDefaultScore(&document);
  ASSERT_NE(nullptr, score);
  EXPECT_FALSE(ScoreRangeListHasId(score, 4));
  // The id goes into the mark list, which is the one the score's lookup reads, not into rangeList.
  ASSERT_GE(AddRange((*score)->markRangeList, -1, 0, 1, 2, 4), 0);
  EXPECT_TRUE(ScoreRangeListHasId(score, 4));
  // A default list made on its own has the kind and sizeA of the mark list, not those of the
  // score's other list.
  RangeList fresh = NewDefaultRangeList();
  EXPECT_EQ(1u, reinterpret_cast<RangeListHeader*>(*fresh)->kind);
  EXPECT_EQ(14, reinterpret_cast<RangeListHeader*>(*fresh)->sizeA);
  DisposeRangeList(&fresh);
  DisposeScoreRangeList(score);
  // The field is set to null, which is what lets the lookup and the second disposal below find
  // nothing to do.
  EXPECT_EQ((*score)->markRangeList, nullptr);
  EXPECT_FALSE(ScoreRangeListHasId(score, 4));
  DisposeScoreRangeList(score);  // twice is harmless
  DisposeDocumentContents(&document);
}

}  // namespace

namespace {

TEST(RangeListEffects, RemovingMeasuresShiftsTheListsEffectEntriesByTheirTicks) {
  ScoreBuilder b;
  b.Measures(6);
  constexpr int32_t kBar = 161280;
  List list;
  list.Add(1, 4, 1);
  RangeListHeader& h = list.header();
  ASSERT_EQ(0, AppendEffectEntry(&h.effectCount, &h.effects));
  // This entry covers measure 4. Taking out two measures before it moves both ends down by two, to
  // 2 and 3 measures.
  EffectEntries(h.effects)[0].startTick = 4 * kBar;
  EffectEntries(h.effects)[0].endTick = 5 * kBar;
  ASSERT_EQ(1, AppendEffectEntry(&list.header().effectCount, &list.header().effects));
  // This one covers measures 0 to 2 and loses the last two of them, so it keeps its start and ends
  // after one measure.
  EffectEntries(list.header().effects)[1].startTick = 0;
  EffectEntries(list.header().effects)[1].endTick = 3 * kBar;
  DeleteMeasuresFromRanges(b.score(), list.handle, 1, 2);  // measures 1 and 2
  const StaffEffectEntry* e = EffectEntries(list.header().effects);
  EXPECT_EQ(2 * kBar, e[0].startTick);
  EXPECT_EQ(3 * kBar, e[0].endTick);
  EXPECT_EQ(0, e[1].startTick);
  EXPECT_EQ(kBar, e[1].endTick);
  // The range itself changes by measure numbers alongside the ticks: 1 to 4 without measures 1 and
  // 2 becomes 1 to 2.
  EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 2}}), list.Spans());
}

}  // namespace
