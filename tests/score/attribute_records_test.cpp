#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "score/links/element_links.h"
#include "score/time/key_signatures.h"
#include "score/structure/score_maintenance.h"
#include "score/score_host.h"
#include "score/links/slur_shapes.h"
#include "score/symbol_attributes.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t Q = 40320;

struct Staff {
  ScoreBuilder b;
  StaffHandle staff;
  Staff() {
    b.Measures(2);
    staff = b.AddStaff();
    for (int32_t i = 0; i < 4; ++i) b.Note(staff, i * Q, 60 + 2 * i, Q);
  }
  StaffSymbol* S(int32_t i) { return GetStaffSymbol(staff, i); }
  SymbolAttributeRecord* R(int32_t i) { return GetSymbolAttributeRecordPtr(staff, i); }
};

TEST(AttributeMarks, PlaybackFieldsSetByAMarkAndPutBackByItsDeletion) {
  struct Case {
    uint8_t code;
    int32_t velocity, percent;          // after adding
    int32_t velocityAfter, percentAfter;  // after deleting
  };
  const Case cases[] = {
      {60, 64, 50, 64, 100},   // staccato
      {62, 64, 75, 64, 100},   // detached legato
      {55, 100, 100, 64, 100}, // strong accent
      {65, 80, 100, 64, 100},  {67, 80, 35, 64, 100}, {69, 127, 20, 64, 100}, {75, 127, 80, 64, 100},
      {94, 80, 100, 64, 100},  // accent
      {95, 64, 80, 64, 100},   // breath mark
      {101, 64, 10, 64, 100},  {73, 64, 25, 64, 100},
      {11, 30, 100, 64, 100},
      {22, 64, 100, 64, 100},  // a fingering changes nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    Staff t;
    ASSERT_EQ(0, AddSymbolAttributeItem(t.staff, 1, c.code, 0, 0, 0));
    EXPECT_EQ(c.velocity, t.S(1)->velocity);
    EXPECT_EQ(c.percent, t.S(1)->playPercent);
    ASSERT_TRUE(DeleteSymbolAttributeItem(t.staff, 1, 0));
    EXPECT_EQ(c.velocityAfter, t.S(1)->velocity);
    EXPECT_EQ(c.percentAfter, t.S(1)->playPercent);
    // The last item gone, the record goes with it.
    EXPECT_EQ(-1, t.S(1)->attrIndex);
    EXPECT_EQ(0, t.S(1)->markByte);
  }
}

TEST(AttributeMarks, DefaultsFlagsAndTuning) {
  Staff t;
  t.S(0)->duration = 5 * 2520;
  AddSymbolAttributeItem(t.staff, 0, 31, 0, 0, 0);  // a trill
  AddSymbolAttributeItem(t.staff, 0, 52, 0, 0, 0);  // two tremolo strokes
  AddSymbolAttributeItem(t.staff, 0, 43, 0, 0, 0);
  AddSymbolAttributeItem(t.staff, 0, 77, 0, 0, 0);
  AddSymbolAttributeItem(t.staff, 0, 80, 0, 0, 0);
  const SymbolAttributeRecord* r = t.R(0);
  EXPECT_EQ(1, r->trillFlag);
  EXPECT_EQ(31, r->trillCode);
  EXPECT_EQ(1, r->tremoloFlag);
  EXPECT_EQ(64, r->tremoloValue);
  EXPECT_EQ(1, r->lengthMarkFlag);
  EXPECT_EQ(5, r->lengthMark[0]);
  EXPECT_EQ(25 + 120, r->tuningOffset);
  EXPECT_EQ(0, r->turnFlag);
  EXPECT_EQ(-1, GetFingeringNumber(t.staff, 0));
  // Deleting one tuning mark leaves the other's value; the last takes it to 0.
  ASSERT_TRUE(DeleteSymbolAttributeItem(t.staff, 0, 3));
  EXPECT_EQ(120, t.R(0)->tuningOffset);
  ASSERT_TRUE(DeleteSymbolAttributeItem(t.staff, 0, 3));
  EXPECT_EQ(0, t.R(0)->tuningOffset);
  // An inactive item sets no flag.
  SymbolAttributeRecord* w = t.R(0);
  reinterpret_cast<AttributeItem*>(*w->items)[0].active = 0;
  RefreshAttributeFlags(w);
  EXPECT_EQ(0, w->trillFlag);
  EXPECT_EQ(1, w->tremoloFlag);
  EXPECT_FALSE(DeleteSymbolAttributeItem(t.staff, 0, 7));
  // A record holding a slur end outlives its items.
  ConnectElements(t.staff, 0, t.staff, 2, kLinkSlur);
  DeleteSymbolAttributeItems(t.staff, 0);
  ASSERT_NE(nullptr, t.R(0));
  EXPECT_EQ(0, CountRecordItems(t.R(0)));
  EXPECT_EQ(0, t.R(0)->tremoloFlag);
  AddSymbolAttributeItem(t.staff, 3, 24, 0, 0, 0);
  EXPECT_EQ(2, GetFingeringNumber(t.staff, 3));
  ClearAllSymbolItems(t.staff);
  EXPECT_EQ(-1, t.S(3)->attrIndex);
  EXPECT_NE(nullptr, t.R(0));
}

TEST(AttributeMarks, ArpeggioSpreadsTheChordByPitch) {
  struct Case {
    bool down;
    std::vector<int16_t> offsets;  // from the lowest note up
  };
  for (const Case& c : {Case{false, {0, 20, 40}}, Case{true, {40, 20, 0}}}) {
    ScoreBuilder b;
    b.Measures(1);
    StaffHandle staff = b.AddStaff();
    b.Chord(staff, 0, {67, 60, 64}, Q);
    const int32_t first = FindChordStart(staff, 0);
    ASSERT_GE(GetOrCreateSymbolAttributeRecord(staff, first), 0);
    GetSymbolAttributeRecordPtr(staff, first)->arpeggioDown = c.down;
    AddSymbolAttributeItem(staff, first, 98, 0, 0, 0);
    std::vector<std::pair<int32_t, int16_t>> got;
    for (int32_t i = 0; i < 3; ++i) got.push_back({GetStaffSymbol(staff, i)->pitch, GetStaffSymbol(staff, i)->playOffset});
    std::sort(got.begin(), got.end());
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(c.offsets[k], got[k].second) << k;
    // Deleting the mark lets the chord sound together again.
    DeleteSymbolAttributeItem(staff, first, 0);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(0, GetStaffSymbol(staff, i)->playOffset);
  }
}

// A new tie takes the curve thicknesses of its staff; without a staff 12 and 6.
TEST(AttributeRecords, TieThicknessesComeFromTheStaff) {
  Staff t;
  SymbolAttributeRecord r;
  InitSymbolAttributeRecord(nullptr, &r);
  EXPECT_EQ(12, r.tie.shape[3]);
  EXPECT_EQ(6, r.tie.shape[4]);
  InitSymbolAttributeRecord(t.staff, &r);
  EXPECT_EQ(12, r.tie.shape[3]);  // a new staff's own values
  EXPECT_EQ(6, r.tie.shape[4]);
  (*t.staff)->tieThickness[0] = 20;
  (*t.staff)->tieThickness[1] = 9;
  GetSymbolAttributeRecord(t.staff, -1, &r);  // the defaults, with the staff
  EXPECT_EQ(20, r.tie.shape[3]);
  EXPECT_EQ(9, r.tie.shape[4]);
  // The tie template follows the staff it is made with.
  InitDefaultSlurShape(t.staff);
  ConnectElements(t.staff, 0, t.staff, 1, kLinkTie);
  ASSERT_NE(nullptr, t.R(0));
  EXPECT_EQ(20, t.R(0)->tie.shape[3]);
  EXPECT_EQ(9, t.R(0)->tie.shape[4]);
  InitDefaultSlurShape(nullptr);
}

TEST(AttributeRecords, CopiesOwnTheirItems) {
  Staff t;
  AddSymbolAttributeItem(t.staff, 0, 60, 0, 0, 0);
  std::strcpy(t.R(0)->text, "dolce");
  SymbolAttributeRecord copy;
  ASSERT_TRUE(GetSymbolAttributeRecord(t.staff, t.S(0)->attrIndex, &copy));
  EXPECT_NE(copy.items, t.R(0)->items);
  EXPECT_EQ(1, CountRecordItems(&copy));
  // A bad index gives the defaults; a free record leaves the copy alone.
  SymbolAttributeRecord other;
  std::memset(&other, 0x55, sizeof other);
  EXPECT_FALSE(GetSymbolAttributeRecord(t.staff, 99, &other));
  EXPECT_EQ(200, other.fermataLength);
  EXPECT_EQ(nullptr, other.items);
  // Stored on a symbol without record: a copy of its own.
  StoreSymbolAttributes(t.staff, 2, &copy);
  ASSERT_NE(nullptr, t.R(2));
  EXPECT_STREQ("dolce", t.R(2)->text);
  EXPECT_EQ(2, t.R(2)->ownerIndex);
  EXPECT_NE(copy.items, t.R(2)->items);
  // On a symbol with a record the items are added, the rest stays.
  AddSymbolAttributeItem(t.staff, 3, 31, 0, 0, 0);
  StoreSymbolAttributes(t.staff, 3, &copy);
  EXPECT_EQ(2, CountRecordItems(t.R(3)));
  EXPECT_EQ(0, t.R(3)->text[0]);
  EXPECT_EQ(1, t.R(3)->trillFlag);
  FreeAttributeRecordCopy(&copy);
  EXPECT_EQ(nullptr, copy.items);

  // A duplicated table frees apart from the staff's.
  int16_t count = (*t.staff)->attrCount;
  Handle dup = DuplicateStaffAttributeTable(t.staff);
  ASSERT_NE(nullptr, dup);
  EXPECT_NE(reinterpret_cast<SymbolAttributeRecord*>(*dup)[0].items, t.R(0)->items);
  FreeAttributeTable(&dup, &count);
  EXPECT_EQ(nullptr, dup);
  EXPECT_EQ(1, CountRecordItems(t.R(0)));
}

TEST(AttributeRecords, UseAndRelease) {
  Staff t;
  const int32_t index = NewAttributeRecord(t.staff);
  ASSERT_GE(index, 0);
  SymbolAttributeRecord* r = GetAttributeRecord(t.staff, index);
  EXPECT_FALSE(IsAttributeRecordUsed(r));
  r->heads[0].inUse = 1;
  EXPECT_TRUE(IsAttributeRecordUsed(r));
  EXPECT_FALSE(ReleaseAttributeRecordIfEmpty(t.staff, index));
  r->heads[0].inUse = 0;
  r->tie.ends.inId = 4;
  EXPECT_TRUE(IsAttributeRecordUsed(r));
  r->tie.ends.inId = 0;
  EXPECT_TRUE(ReleaseAttributeRecordIfEmpty(t.staff, index));
  EXPECT_EQ(1, GetAttributeRecord(t.staff, index)->freeSlot);
  EXPECT_EQ(index, NewAttributeRecord(t.staff));  // the free slot is reused

  // Records owned by symbols go; one kept aside (no owner) keeps the table.
  AddSymbolAttributeItem(t.staff, 1, 60, 0, 0, 0);
  ReleaseOwnedAttributeRecords(t.staff);
  EXPECT_EQ(-1, t.S(1)->attrIndex);
  ASSERT_NE(nullptr, (*t.staff)->attrTable);
  EXPECT_EQ(0, GetAttributeRecord(t.staff, index)->freeSlot);
  ReleaseAttributeRecord(t.staff, index);
  AddSymbolAttributeItem(t.staff, 1, 60, 0, 0, 0);
  ReleaseOwnedAttributeRecords(t.staff);
  EXPECT_EQ(nullptr, (*t.staff)->attrTable);
  EXPECT_EQ(0, (*t.staff)->attrCount);
}

TEST(AttributeRecords, ClearedSymbolsTakeTheirRecordsAndARefreshRelinks) {
  Staff t;
  AddSymbolAttributeItem(t.staff, 2, 60, 0, 0, 0);
  const int32_t kept = NewAttributeRecord(t.staff);  // held aside, owned by no symbol
  GetAttributeRecord(t.staff, kept)->heads[0].inUse = 1;
  // A moved symbol's record names its old owner until the score is refreshed.
  t.R(2)->ownerIndex = 7;
  MarkScoreDirty(t.b.score(), kDirtyTiming);
  RefreshDirtyScore(t.b.score(), kDirtyTiming);
  EXPECT_EQ(2, t.R(2)->ownerIndex);
  const int32_t owned = t.S(2)->attrIndex;
  ClearStaffSymbols(t.staff);
  EXPECT_EQ(1, GetAttributeRecord(t.staff, owned)->freeSlot);
  EXPECT_EQ(0, GetAttributeRecord(t.staff, kept)->freeSlot);
}

TEST(Links, BackwardSlursTurnRoundAndRenumber) {
  Staff t;
  // Two slurs written right to left, and one the right way.
  ConnectElements(t.staff, 1, t.staff, 0, kLinkSlur);
  ConnectElements(t.staff, 3, t.staff, 2, kLinkSlur);
  SetSlurThickness(t.staff, 3, 33);
  RebuildScoreLinks(t.b.score());
  EXPECT_EQ(1u, GetElementLinkOut(t.staff, 0, nullptr, kLinkSlur));
  EXPECT_EQ(1u, GetElementLinkIn(t.staff, 1, nullptr, kLinkSlur));
  EXPECT_EQ(2u, GetElementLinkOut(t.staff, 2, nullptr, kLinkSlur));
  EXPECT_EQ(2u, GetElementLinkIn(t.staff, 3, nullptr, kLinkSlur));
  EXPECT_EQ(0u, GetElementLinkOut(t.staff, 3, nullptr, kLinkSlur));
  EXPECT_EQ(3u, (*t.b.score())->linkCounter);
  // The shape moved to the new start.
  SlurBlock block{};
  ASSERT_TRUE(GetLinkBlock0(t.staff, 2, &block));
  EXPECT_EQ(33, block.thickness);
  EXPECT_FALSE(GetLinkBlock0(t.staff, 3, &block));
  // Every record knows its owner.
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(i, t.R(i)->ownerIndex);
  // A second rebuild changes nothing.
  RebuildScoreLinks(t.b.score());
  EXPECT_EQ(2u, GetElementLinkOut(t.staff, 2, nullptr, kLinkSlur));
}

TEST(Links, ABackwardSlurAcrossStavesTurnsRoundWithOneId) {
  ScopedScoreEngraving engraving({.GetXOfTime = [](ScoreHandle, int32_t tick) { return tick / 1008; }});
  ScoreBuilder b;
  b.Measures(1);
  StaffHandle upper = b.AddStaff();
  StaffHandle lower = b.AddStaff();
  b.Note(upper, 0, 60, Q).Note(upper, 2 * Q, 62, Q).Note(upper, 3 * Q, 64, Q).Note(lower, Q, 48, Q).Refresh();
  const int32_t third = FindSymbolIndexAtTime(upper, 2 * Q), fourth = FindSymbolIndexAtTime(upper, 3 * Q);
  ConnectElements(upper, 0, upper, third, kLinkSlur);    // forwards
  ConnectElements(upper, fourth, lower, 0, kLinkSlur);  // from the fourth quarter back to the second
  ConnectElements(upper, third, lower, 0, kLinkTie);     // a tie's ids are apart
  RebuildScoreLinks(b.score());
  StaffHandle other = nullptr;
  // The lower note now starts the slur, and both ends carry one id.
  const uint32_t id = GetElementLinkOut(lower, 0, &other, kLinkSlur);
  EXPECT_EQ(2u, id);
  EXPECT_EQ(upper, other);
  EXPECT_EQ(id, GetElementLinkIn(upper, fourth, &other, kLinkSlur));
  EXPECT_EQ(lower, other);
  EXPECT_EQ(0u, GetElementLinkOut(upper, fourth, nullptr, kLinkSlur));
  EXPECT_EQ(1u, GetElementLinkOut(upper, 0, nullptr, kLinkSlur));
  EXPECT_EQ(1u, GetElementLinkIn(upper, third, nullptr, kLinkSlur));
}

TEST(Links, ATurnThatWouldDropAnotherSlurIsNotMade) {
  ScopedScoreEngraving engraving({.GetXOfTime = [](ScoreHandle, int32_t tick) { return tick / 1008; }});
  ScoreBuilder b;
  b.Measures(1);
  StaffHandle upper = b.AddStaff();
  StaffHandle lower = b.AddStaff();
  b.Note(upper, 0, 60, Q).Note(upper, 2 * Q, 62, Q).Note(lower, Q, 48, Q).Refresh();
  const int32_t late = FindSymbolIndexAtTime(upper, 2 * Q);
  ConnectElements(upper, 0, upper, late, kLinkSlur);  // ends at the late note
  ConnectElements(upper, late, lower, 0, kLinkSlur);  // and starts there, backwards
  RebuildScoreLinks(b.score());
  EXPECT_EQ(1u, GetElementLinkOut(upper, 0, nullptr, kLinkSlur));
  EXPECT_EQ(1u, GetElementLinkIn(upper, late, nullptr, kLinkSlur));
  EXPECT_EQ(2u, GetElementLinkOut(upper, late, nullptr, kLinkSlur));
  EXPECT_EQ(2u, GetElementLinkIn(lower, 0, nullptr, kLinkSlur));
  EXPECT_EQ(3u, (*b.score())->linkCounter);
}

TEST(Links, BlocksAndPartnerStavesFromIds) {
  ScoreBuilder b;
  b.Measures(1);
  StaffHandle upper = b.AddStaff();
  StaffHandle lower = b.AddStaff();
  b.Note(upper, 0, 60, Q).Note(lower, Q, 48, Q).Note(upper, Q, 62, Q);
  ConnectElements(upper, 0, lower, 0, kLinkSlur);
  // A damaged partner index is put right from the ids.
  GetSymbolAttributeRecordPtr(upper, 0)->slur.ends.outStaff = 7;
  EXPECT_EQ((*lower)->index, FindStaffOfLinkIn(b.score(), 1, kLinkSlur));
  EXPECT_EQ((*upper)->index, FindStaffOfLinkOut(b.score(), 1, kLinkSlur));
  EXPECT_EQ(-1, FindStaffOfLinkOut(b.score(), 1, kLinkTie));
  RefreshLinkStavesAndRebuild(b.score());
  StaffHandle other = nullptr;
  EXPECT_EQ(1u, GetElementLinkOut(upper, 0, &other, kLinkSlur));
  EXPECT_EQ(lower, other);
  TieBlock tie{};
  EXPECT_FALSE(GetLinkBlock1(upper, 0, &tie));
  // Setting a block on a symbol without record is reported and changes nothing.
  SetLinkBlock1(upper, 1, &tie);
  EXPECT_EQ(-1, GetStaffSymbol(upper, 1)->attrIndex);
}

TEST(PlaybackAids, TrillTurnAndSlurEnds) {
  Staff t;  // C, D, E, F# written as 60, 62, 64, 66 in C major
  struct Trill {
    uint8_t code;
    int16_t interval;  // from E (64)
  };
  for (const Trill& c : {Trill{31, 1}, Trill{32, 0}, Trill{33, 2}, Trill{34, 1}}) {
    SCOPED_TRACE(static_cast<int>(c.code));
    DeleteSymbolAttributeItems(t.staff, 2);
    AddSymbolAttributeItem(t.staff, 2, c.code, 0, 0, 0);
    ComputeSymbolPlaybackAids(t.staff, 2);
    EXPECT_EQ(c.interval, t.R(2)->trillInterval);
  }
  AddSymbolAttributeItem(t.staff, 1, 29, 0, 0, 0);  // a turn on D
  AddSymbolAttributeItem(t.staff, 0, 38, 0, 0, 0);
  ConnectElements(t.staff, 0, t.staff, 3, kLinkSlur);
  t.R(0)->slur.style = 1;
  t.R(0)->slur.value = 9;
  AddSymbolAttributeItem(t.staff, 3, 80, 0, 0, 0);
  ComputeScorePlaybackAids(t.b.score());
  EXPECT_EQ((std::vector<int16_t>{-2, 0, 2, 127}),
            std::vector<int16_t>(t.R(1)->turnOffsets, t.R(1)->turnOffsets + 4));
  EXPECT_EQ((std::vector<int16_t>{2, 0, 2, 127}),
            std::vector<int16_t>(t.R(0)->turnOffsets, t.R(0)->turnOffsets + 4));
  EXPECT_EQ(1u, t.R(0)->linkStyleCopy);
  EXPECT_EQ(9, t.R(0)->linkValueCopy);
  EXPECT_EQ(6, t.R(0)->endPitchDistance);
  EXPECT_EQ(120, t.R(0)->endTuningOffset);
  EXPECT_EQ(0, t.R(0)->sameTime);
}

}  // namespace
