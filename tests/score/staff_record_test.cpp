/*
 * Tests staff records from creation to deletion. A staff gets a table of handlers for its kind, is
 * inserted into the score's list and numbered by position. Moving, copying, inserting and deleting
 * renumber the list, and whatever refers to a staff by number or handle must follow: selection,
 * links, groups, range definitions and sung parts. Later tests cover what a new staff takes over
 * from those already shown, namely keys and clef changes, and how it is named. Installers and
 * string sources are set for a scope, before the staves that use them are made.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/memory/memory.h"
#include "foundation/text/string_source.h"
#include "score/links/element_links.h"
#include "score/objects/chord_records.h"
#include "score/objects/range_definitions.h"
#include "score/objects/staff_objects.h"
#include "score/score_handles.h"
#include "score/symbol_attributes.h"
#include "score/staff_symbols.h"
#include "score/structure/score_maintenance.h"
#include "score/links/element_links.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_attributes.h"
#include "score/staff_kinds.h"
#include "support/score_builder.h"
#include "support/test_support.h"

namespace {

// Every slot of the table, called with a fresh staff; none may be empty.
void CallEverySlot(StaffHandle staff) {
  const StaffKindHandlers& h = (*staff)->kindHandlers;
  const Rect frame{0, 0, 100, 400};
  StaffSymbol symbol = MakeNote(60, 40320);
  Rect32 bounds{1, 2, 3, 4};
  uint8_t flags = 0;
  // The slots are checked before the first call, because calling a null one would end the whole
  // run instead of failing one test.
  ASSERT_NE(nullptr, h.UpdateMetrics);
  ASSERT_NE(nullptr, h.DrawStaffLines);
  ASSERT_NE(nullptr, h.DrawStaffHeader);
  ASSERT_NE(nullptr, h.NoteY);
  ASSERT_NE(nullptr, h.NoteYLayout);
  ASSERT_NE(nullptr, h.YToNote);
  ASSERT_NE(nullptr, h.PointToNote);
  ASSERT_NE(nullptr, h.DrawNotes);
  ASSERT_NE(nullptr, h.DrawMeasureFrame);
  ASSERT_NE(nullptr, h.Reserved10);
  ASSERT_NE(nullptr, h.Reserved11);
  ASSERT_NE(nullptr, h.Reserved12);
  ASSERT_NE(nullptr, h.GetStaffSymbolBounds);
  h.UpdateMetrics(staff);
  h.DrawStaffLines(staff, &frame, 0, &frame, 0, 1);
  h.DrawStaffHeader(staff, &frame, &frame, 0, 1);
  EXPECT_EQ(0, h.NoteY(staff, 0, 0, &symbol, &flags));
  EXPECT_EQ(0, h.NoteYLayout(staff, 0, 0, &symbol, &flags));
  EXPECT_EQ(0, h.YToNote(staff, 3, 0, 0, &symbol, 0));
  EXPECT_EQ(0, h.PointToNote(staff, Point{3, 4}, 'c', &symbol));
  EXPECT_EQ(4, h.DrawNotes(staff, 10, -32768, nullptr, 0, 3, 5, 0, -1, 0));
  // The slot hands back the 17 it was given.
  EXPECT_EQ(17, h.DrawMeasureFrame(staff, 0, 17, 0, 1));
  h.Reserved10(staff);
  h.Reserved11(staff);
  h.Reserved12(staff);
  EXPECT_EQ(0, h.GetStaffSymbolBounds(staff, 0, &bounds));
  // The bounds started out with a width, so an empty result was written by the slot.
  EXPECT_EQ(0, bounds.right - bounds.left);
  // Slots also answer for symbols the staff does not have and null records.
  EXPECT_EQ(0, h.NoteY(staff, 0, 0, nullptr, nullptr));
  EXPECT_EQ(0, h.GetStaffSymbolBounds(staff, 999, nullptr));
}

TEST(StaffKinds, EverySlotOfAFreshStaffOfEachKindIsSafe) {
  ScoreBuilder b;
  for (uint32_t kind = 0; kind < static_cast<uint32_t>(kStaffKindCount); ++kind) {
    SCOPED_TRACE(kind);
    StaffHandle staff = b.AddStaff(kind);
    ASSERT_NE(nullptr, staff);
    EXPECT_EQ(kind, (*staff)->kind);
    EXPECT_EQ(kStaffMagic, (*staff)->staffMagic);
    // A failed assertion inside the helper ends the helper alone, and the loop still goes on to
    // the next kind.
    CallEverySlot(staff);
  }
}

TEST(StaffKinds, KindFieldsFollowTheKind) {
  struct Case {
    uint32_t kind;
    int16_t instrument;
    uint8_t lyricsLine;
    uint8_t hidden;
    int16_t lines;
    const char* name;
  };
  // Kinds 3 and 4 carry no instrument, shown as -1. Kind 9 has four lines, and kind 10 is hidden
  // in the layout and takes its name from a different text.
  const Case cases[] = {
      {0, 0, 0, 0, 5, "Staff 1"},  {3, -1, 1, 0, 5, "Staff 1"},       {4, -1, 0, 0, 5, "Staff 1"},
      {9, 0, 0, 0, 4, "Staff 1"},  {10, 0, 0, 1, 5, "Audio track 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // A fresh score for each case keeps the staff the first one, so the names end in 1.
    ScoreBuilder b;
    StaffHandle staff = b.AddStaff(c.kind);
    EXPECT_EQ(c.instrument, (*staff)->instrumentIndex);
    EXPECT_EQ(c.lyricsLine, (*staff)->lyricsLine);
    EXPECT_EQ(c.hidden, (*staff)->hiddenInLayout);
    EXPECT_EQ(c.lines, (*staff)->lineCount);
    EXPECT_STREQ(c.name, (*staff)->name);
  }
}

TEST(StaffKinds, UnknownKindsAreRefused) {
  ScoreBuilder b;
  for (int kind : {-1, 12, 1000}) EXPECT_EQ(nullptr, NewStaff(b.score(), kind));
  // A refused kind must not leave a half-made staff in the list.
  EXPECT_EQ(0, (*b.score())->staffCount);
}

// Raised by each call of the marker handler, whose result therefore shows that it ran.
int32_t gMarkerY = 0;
int16_t MarkerNoteY(StaffHandle, int32_t, int32_t, const StaffSymbol*, uint8_t*) { return static_cast<int16_t>(++gMarkerY); }
// Replaces a single slot, so the remaining ones show whether the neutral handlers were kept.
bool MarkerInstaller(StaffHandle staff) {
  (*staff)->kindHandlers.NoteY = MarkerNoteY;
  return true;
}
// Stands for a kind whose setup fails, which makes the creation of the staff fail too.
bool FailingInstaller(StaffHandle) { return false; }

TEST(StaffKinds, InstalledInstallersReplaceTheNeutralSlotsOnly) {
  StaffKindInstallerTable table{};
  table.byKind[0] = MarkerInstaller;
  table.byKind[2] = FailingInstaller;
  // Must be in place before the staves are added, since the installer for a kind runs while its
  // staff is being made.
  ScopedStaffKindInstallers installers(table);
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff(0);
  EXPECT_EQ(&MarkerNoteY, (*staff)->kindHandlers.NoteY);
  EXPECT_EQ(NeutralStaffKindHandlers().NoteYLayout, (*staff)->kindHandlers.NoteYLayout);
  // A failed installation deletes the staff again.
  EXPECT_EQ(nullptr, b.AddStaff(2));
  EXPECT_EQ(1, (*b.score())->staffCount);
}

TEST(Staves, MovedAndDuplicatedStavesKeepTheirTable) {
  StaffKindInstallerTable table{};
  table.byKind[0] = MarkerInstaller;
  ScopedStaffKindInstallers installers(table);
  ScoreBuilder b;
  StaffHandle marked = b.AddStaff(0);
  StaffHandle drums = b.AddStaff(2);
  StaffHandle tempo = b.AddStaff(4);
  b.Note(marked, 0, 60, 40320).Note(marked, 40320, 62, 80640);
  StaffKindHandlers before;
  // The table is kept as raw bytes to compare after the move and after the copy; a handler lost or
  // reset on the way would show up as a difference.
  std::memcpy(&before, &(*marked)->kindHandlers, sizeof before);

  // The result is the staff's new index. Marked, drums, tempo becomes drums, tempo, marked, and
  // the handles stay the same while the index fields are rewritten.
  EXPECT_EQ(2, MoveStaff(b.score(), marked, 2));
  EXPECT_EQ(drums, GetScoreStaff(b.score(), 0));
  EXPECT_EQ(tempo, GetScoreStaff(b.score(), 1));
  EXPECT_EQ(marked, GetScoreStaff(b.score(), 2));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(i, (*GetScoreStaff(b.score(), i))->index);
  EXPECT_EQ(0, std::memcmp(&before, &(*marked)->kindHandlers, sizeof before));

  StaffHandle copy = DuplicateStaff(b.score(), marked);
  ASSERT_NE(nullptr, copy);
  // The copy goes directly after its source, here from 2 to 3.
  EXPECT_EQ(3, (*copy)->index);
  EXPECT_EQ(0, std::memcmp(&before, &(*copy)->kindHandlers, sizeof before));
  EXPECT_EQ(StaffSpans(marked), StaffSpans(copy));
  // Equal spans with different symbol handles mean that the notes were copied and not shared.
  EXPECT_NE((*marked)->symbols, (*copy)->symbols);
  EXPECT_EQ(1, (*copy)->kindHandlers.NoteY(copy, 0, 0, nullptr, nullptr) - gMarkerY + 1);
  // The copy owns its symbols: deleting the source leaves them intact.
  const auto spans = StaffSpans(copy);
  // The source stood at 2, so the copy moves down from 3 to 2.
  DeleteStaff(b.score(), 2, false);
  EXPECT_EQ(spans, StaffSpans(copy));
  EXPECT_EQ(2, (*copy)->index);
}

// A copy keeps the staff's objects, rules, tablature and note records as
// its own, its slurs joining its own notes; a slur to another staff stays
// with the source alone.
TEST(Staves, ACopyOwnsTheObjectsRulesTablatureAndSlursOfItsStaff) {
  ScoreBuilder b;
  b.Measures(2);
  StaffHandle staff = b.AddStaff();
  StaffHandle other = b.AddStaff();
  b.Note(staff, 0, 60, 40320).Note(staff, 40320, 62, 40320).Note(staff, 80640, 64, 40320);
  b.Note(other, 0, 48, 80640).Note(other, 80640, 50, 80640).Refresh();
  // Link 7 joins notes 0 and 1 of this staff, with null standing for the same staff at the other
  // end. Link 9 runs from note 2 to note 1 of the other staff, and each end names the staff of its
  // partner.
  SetElementLinkOut(staff, 0, 7, nullptr, kLinkSlur);
  SetElementLinkIn(staff, 1, 7, nullptr, kLinkSlur);
  SetElementLinkOut(staff, 2, 9, other, kLinkSlur);
  SetElementLinkIn(other, 1, 9, staff, kLinkSlur);
  RebuildScoreLinks(b.score());
  ASSERT_GE(AddDynamicsObject(staff), 0);
  (*staff)->noteRules = AsHandle(NewRecordHandle<NoteRule>(1, MakeTag("rule")));
  (*staff)->noteRuleCount = 1;
  (*staff)->tablature = NewHandleClearTagged(64, MakeTag("tabl"));
  (*(*staff)->tablature)[0] = 42;

  StaffHandle copy = DuplicateStaff(b.score(), staff);
  ASSERT_NE(nullptr, copy);
  // The copy takes index 1 and pushes the other staff to 2, so the source's slur to that staff has
  // to survive a renumbering as well.
  ASSERT_EQ(1, (*copy)->index);
  EXPECT_EQ((*staff)->dynamicsCount, (*copy)->dynamicsCount);
  EXPECT_EQ(1, (*copy)->noteRuleCount);
  // Each of these lists needs a handle of its own. If the two staves shared one, deleting the
  // source would take it away from the copy.
  for (Handle StaffRecord::*list : {&StaffRecord::dynamics, &StaffRecord::noteRules, &StaffRecord::tablature,
                                    &StaffRecord::attrTable}) {
    ASSERT_NE(nullptr, (*copy)->*list);
    EXPECT_NE((*staff)->*list, (*copy)->*list);
  }
  EXPECT_EQ(42, (*(*copy)->tablature)[0]);
  // The copy's first two notes are slurred to each other, its last to nothing.
  StaffHandle partner = nullptr;
  EXPECT_NE(0u, GetElementLinkOut(copy, 0, &partner, kLinkSlur));
  EXPECT_EQ(copy, partner);
  // Both ends carry the same link number, which is what makes them one slur.
  EXPECT_EQ(GetElementLinkOut(copy, 0, &partner, kLinkSlur), GetElementLinkIn(copy, 1, &partner, kLinkSlur));
  // Zero means no link. Its partner's end on the other staff already belongs to the source, so the
  // copied note must not claim it.
  EXPECT_EQ(0u, GetElementLinkOut(copy, 2, &partner, kLinkSlur));
  // The source keeps both of its slurs.
  EXPECT_NE(0u, GetElementLinkOut(staff, 0, &partner, kLinkSlur));
  EXPECT_NE(0u, GetElementLinkOut(staff, 2, &partner, kLinkSlur));
  EXPECT_EQ(other, partner);
  EXPECT_EQ(GetElementLinkOut(staff, 2, &partner, kLinkSlur), GetElementLinkIn(other, 1, &partner, kLinkSlur));
  // Deleting the source leaves the copy's own lists and notes' records.
  DeleteStaff(b.score(), 0, false);
  // The source held index 0 and is gone, yet the copy's bytes and slur are still readable.
  EXPECT_EQ(42, (*(*copy)->tablature)[0]);
  EXPECT_NE(0u, GetElementLinkOut(copy, 0, &partner, kLinkSlur));
}

TEST(Staves, DeletionRenumbersAndMovesTheSelection) {
  ScoreBuilder b;
  StaffHandle s0 = b.AddStaff();
  StaffHandle s1 = b.AddStaff();
  StaffHandle s2 = b.AddStaff();
  (void)s0;
  (*b.score())->selFirstStaff = 1;
  (*b.score())->selLastStaff = 2;
  DeleteStaff(b.score(), 1, false);
  EXPECT_EQ(2, (*b.score())->staffCount);
  EXPECT_EQ(1, (*s2)->index);
  EXPECT_EQ(s2, GetScoreStaff(b.score(), 1));
  (void)s1;
  // The first selected staff was the one deleted, not past it: it stays; the
  // last lay past it and moves down.
  EXPECT_EQ(1, (*b.score())->selFirstStaff);
  EXPECT_EQ(1, (*b.score())->selLastStaff);

  ScoreBuilder c;
  c.AddStaff();
  c.AddStaff();
  c.AddStaff();
  (*c.score())->selFirstStaff = 1;
  (*c.score())->selLastStaff = 2;
  // Both selected staves lie past the deleted one, so 1 to 2 becomes 0 to 1.
  DeleteStaff(c.score(), 0, false);
  EXPECT_EQ(0, (*c.score())->selFirstStaff);
  EXPECT_EQ(1, (*c.score())->selLastStaff);

  // Deleting the last selected staff when only it is selected leaves the
  // selection on the staff before it, the first lowered to the last.
  (*c.score())->selFirstStaff = 1;
  (*c.score())->selLastStaff = 1;
  DeleteStaff(c.score(), 1, false);
  EXPECT_EQ(0, (*c.score())->selFirstStaff);
  EXPECT_EQ(0, (*c.score())->selLastStaff);
  // Brings the list back to two staves, which makes both 5 and -1 fall outside it.
  c.AddStaff();

  // Indexes outside the list change nothing.
  DeleteStaff(c.score(), 5, false);
  DeleteStaff(c.score(), -1, true);
  EXPECT_EQ(2, (*c.score())->staffCount);
}

// Links across staves follow their staves' new numbers; one to a deleted
// staff goes.
TEST(Staves, ACopyForgetsTheSungPartsStaffWhenItIsDeleted) {
  ScoreBuilder b;
  StaffHandle copy = b.AddStaff();
  StaffHandle played = b.AddStaff();
  StaffHandle other = b.AddStaff();
  StaffHandle second = b.AddStaff();
  (*copy)->singsOnly = (*second)->singsOnly = 1;
  (*copy)->singsPartOf = played;
  (*second)->singsPartOf = other;
  // Deletion takes an index, while the test holds handles whose positions shift with each move, so
  // the index is looked up just before use.
  auto at = [&b](StaffHandle staff) {
    for (int32_t i = 0; i < (*b.score())->staffCount; ++i)
      if (GetScoreStaff(b.score(), i) == staff) return i;
    return -1;
  };
  // Moving keeps the handles; deleting another staff keeps the link.
  MoveStaff(b.score(), copy, 3);
  DeleteStaff(b.score(), at(other), false);
  EXPECT_EQ(played, (*copy)->singsPartOf);
  // The link is a handle, so it has to be cleared when its staff goes; it would otherwise refer to
  // a record that no longer exists.
  EXPECT_EQ(nullptr, (*second)->singsPartOf);
  DeleteStaff(b.score(), at(played), false);
  EXPECT_EQ(nullptr, (*copy)->singsPartOf);
}

TEST(Staves, LinksFollowRenumberedStaves) {
  constexpr int32_t Q = 40320;
  ScoreBuilder b;
  b.Measures(2);
  StaffHandle s0 = b.AddStaff();
  StaffHandle s1 = b.AddStaff();
  StaffHandle s2 = b.AddStaff();
  for (StaffHandle s : {s0, s1, s2}) b.Note(s, 0, 60, Q).Note(s, Q, 62, Q);
  b.Refresh();
  // One slur runs from the first staff to the third and one from the second to the first. Deleting
  // the second staff must drop the latter and keep the former, although the third staff's number
  // falls from 2 to 1.
  ConnectElements(s0, 0, s2, 1, kLinkSlur);
  ConnectElements(s1, 0, s0, 1, kLinkSlur);
  StaffHandle partner = nullptr;
  DeleteStaff(b.score(), 1, false);
  ASSERT_NE(0u, GetElementLinkOut(s0, 0, &partner, kLinkSlur));
  EXPECT_EQ(s2, partner);
  ASSERT_NE(0u, GetElementLinkIn(s2, 1, &partner, kLinkSlur));
  EXPECT_EQ(s0, partner);
  EXPECT_EQ(0u, GetElementLinkIn(s0, 1, &partner, kLinkSlur));  // its start went with its staff
  // The staff goes back to the front, so both ends of the remaining slur change number and the
  // link must still lead to the same handle.
  ASSERT_EQ(0, MoveStaff(b.score(), s2, 0));
  ASSERT_NE(0u, GetElementLinkOut(s0, 0, &partner, kLinkSlur));
  EXPECT_EQ(s2, partner);
  EXPECT_EQ(1, (*s0)->index);
}

TEST(Staves, GroupsAreKeptSoundThroughDeletion) {
  ScoreBuilder b;
  StaffHandle upper = b.AddStaff();
  StaffHandle lower = b.AddStaff();
  (*upper)->joinedToNext = 1;
  (*upper)->groupKind = 2;
  (*lower)->groupKind = 1;
  // Queries from either staff give the same group: first 0, last 1, two staves, with the primary
  // being the one of kind 2.
  EXPECT_EQ(0, GetStaffGroupFirstIndex(b.score(), 1));
  EXPECT_EQ(1, GetStaffGroupLastIndex(b.score(), 0));
  EXPECT_EQ(2, CountStaffGroupStaves(b.score(), 1));
  EXPECT_EQ(0, GetStaffGroupPrimaryIndex(b.score(), 1));
  EXPECT_EQ(0, GetStaffGroupFirstIndex(b.score(), 40));  // past the end: the last staff's group
  // The upper staff is left alone. Its join flag and group kind must be cleared, or it would be
  // joined to a staff that is not there.
  DeleteStaff(b.score(), 1, false);
  EXPECT_EQ(0, (*upper)->joinedToNext);
  EXPECT_EQ(0u, (*upper)->groupKind);

  ScoreBuilder c;
  for (int i = 0; i < 4; ++i) c.AddStaff();
  (*GetScoreStaff(c.score(), 1))->joinedToNext = 1;
  (*GetScoreStaff(c.score(), 1))->groupKind = 1;
  (*GetScoreStaff(c.score(), 2))->groupKind = 2;
  // With true the joined group goes as a whole: staves 1 and 2 are deleted and two of the four
  // remain.
  DeleteStaff(c.score(), 1, true);
  EXPECT_EQ(2, (*c.score())->staffCount);
}

TEST(Staves, EndTimes) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  EXPECT_EQ(0, GetStaffEndTime(staff, false));
  b.Chord(staff, 0, {60, 64}, 40320);
  b.Note(staff, 0, 67, 20160);  // a shorter chord member sets the chord's advance
  const int32_t end = GetStaffEndTime(staff, false);
  // 161280 is four quarters of 40320, while the chord itself ends within the first of them.
  EXPECT_EQ(161280, end);  // padded to the bar
  StaffSymbol* first = GetStaffSymbol(staff, 0);
  first->playPercent = 50;
  // Shortening the played length to half does not move the end, since the bar still sets it.
  EXPECT_EQ(161280, GetStaffEndTime(staff, true));
}

TEST(Staves, InsertionThatCannotGrowChangesNothing) {
  AlertRecorder alerts;
  ScoreBuilder b;
  b.AddStaff();
  // Made before the refusals are set, so that they fall on the growth of the score's list.
  StaffHandle staff = NewStaffRecord();
  // Two refusals use up both tries for one block.
  FailNextAllocationsForTesting(2);
  EXPECT_FALSE(InsertStaffIntoScore(b.score(), staff, 0));
  FailNextAllocationsForTesting(0);
  EXPECT_EQ(1, (*b.score())->staffCount);
  // The failed insertion did not take the staff over, so it is still this test's to free.
  DisposeStaffContents(staff);
}

TEST(Staves, OriginalIndexSurvivesACycleOfCopies) {
  ScoreBuilder b;
  StaffHandle a = b.AddStaff();
  StaffHandle c = b.AddStaff();
  (*a)->generatedTag = 5;
  (*a)->sourceStaff = 1;
  (*c)->generatedTag = 5;
  (*c)->sourceStaff = 0;
  // Each staff names the other as its source, so following the sources without a stop would not
  // end. Either index will do as long as the call returns.
  const int32_t found = GetOriginalStaffIndex(b.score(), a);
  EXPECT_TRUE(found == 0 || found == 1);
}

}  // namespace

namespace {

TEST(Staves, NewStavesTakeTheKeysAlreadyShown) {
  ScoreBuilder b;
  b.Measures(6);
  ScoreHandle s = b.score();
  StaffHandle first = b.AddStaff();
  KeyRecord d, f;
  MakeKeySignature(2, 1, &d);
  MakeKeySignature(8, 1, &f);
  // Key 2 holds for measures 0 to 2 and key 8 from measure 3 on, so measures 1 and 4, read below,
  // lie on either side of the change.
  SetKeyAtMeasure(s, first, 0, &d, 0);
  SetKeyAtMeasure(s, first, 3, &f, 0);
  StaffHandle bass = CreateStaffWithInstrument(s, kStandardStaff, 2, true);
  ASSERT_NE(nullptr, bass);
  EXPECT_EQ(1, (*bass)->visible);
  KeyRecord k;
  GetKeyAtMeasure(bass, 1, &k);
  EXPECT_EQ(2, FindKeySignature(k.alterations));
  GetKeyAtMeasure(bass, 4, &k);
  EXPECT_EQ(8, FindKeySignature(k.alterations));
  // The staff was made with clef 2, whose pitch is 43, so taking over the keys left its clef
  // alone.
  EXPECT_EQ(43, GetClefPitchAtMeasure(bass, 4));
  // Kept to show that this way of creating a staff leaves the score's dirty bits as they were.
  const uint16_t bits = (*s)->dirtyBits;
  StaffHandle hidden = CreateStaffKeepDirty(s, kStandardStaff, 1);
  ASSERT_NE(nullptr, hidden);
  EXPECT_EQ(0, (*hidden)->visible);
  EXPECT_EQ(bits, (*s)->dirtyBits);
  // Clef 1 is asked for, which gives pitch 64 on a standard staff, but this kind puts its own clef
  // in place.
  StaffHandle chant = CreateStaffWithInstrument(s, kFourLineStaff, 1, false);
  EXPECT_EQ(53, GetClefPitchAtMeasure(chant, 0));  // kind 9 takes the C clef
}

}  // namespace

namespace {

TEST(Staves, NewStavesTakeTheClefChangesAlreadyShown) {
  ScoreBuilder b;
  b.Measures(6);
  ScoreHandle s = b.score();
  StaffHandle first = b.AddStaff();
  ClefRecord bass;
  MakeClef(2, &bass);
  SetClefAtMeasure(s, first, 2, &bass, 0);
  // Makes sure that the change is really there, since the new staff is measured against it.
  ASSERT_EQ(43, GetClefPitchAtMeasure(first, 2));
  // Clef 1 has pitch 64 and holds for measures 0 and 1. The change at measure 2 is taken over from
  // the first staff and stays in force to the last measure.
  StaffHandle added = CreateStaffWithInstrument(s, kStandardStaff, 1, false);
  ASSERT_NE(nullptr, added);
  EXPECT_EQ(64, GetClefPitchAtMeasure(added, 0));  // its own clef from the start
  EXPECT_EQ(64, GetClefPitchAtMeasure(added, 1));
  EXPECT_EQ(43, GetClefPitchAtMeasure(added, 2));  // then the clef change of the staff it follows
  EXPECT_EQ(43, GetClefPitchAtMeasure(added, 5));
}

const char* FrenchStaffNames(int16_t list, int16_t index) {
  if (list != 1000) return "";
  // The literal is split after the two bytes of the accented letter because a hex escape reads on
  // through hex digits and would swallow the e.
  if (index == 59) return "Port\xC3\xA9""e %d";
  if (index == 408) return "Piste audio %d";
  return "";
}

const char* HostileStaffName(int16_t list, int16_t index) {
  // Mixes a number mark with marks that printf would take as requests for further arguments.
  return list == 1000 && index == 59 ? "%s%n %x %d%% %d" : "";
}

// An empty text counts as no text, which leads to the English names.
const char* NoStaffNames(int16_t, int16_t) { return ""; }

TEST(Staves, NewStavesAreNamedFromTheInterfaceStrings) {
  struct Case {
    const char* name;
    LocalizedStringSource source;
    uint32_t kind;
    const char* expected;
  };
  // In the third case the first %d becomes the staff number 2 and %% becomes a single percent
  // sign. The other marks, including the second %d, stay as plain text.
  const Case cases[] = {
      {"French staff", FrenchStaffNames, kStandardStaff, "Port\xC3\xA9""e 2"},
      {"French audio track", FrenchStaffNames, kAudioTrackStaff, "Piste audio 2"},
      {"a format that printf would misread is copied as text", HostileStaffName, kStandardStaff,
       "%s%n %x 2% %d"},
      {"no strings: English", NoStaffNames, kStandardStaff, "Staff 2"},
      {"no strings: English audio track", NoStaffNames, kAudioTrackStaff, "Audio track 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLocalizedStringSource strings(c.source);
    ScoreBuilder b;
    // A first staff gives the one under test the number 2.
    b.AddStaff();
    StaffHandle staff = NewStaff(b.score(), static_cast<int32_t>(c.kind));
    ASSERT_NE(nullptr, staff);
    EXPECT_STREQ(c.expected, (*staff)->name);
  }
}

}  // namespace

namespace {

// Staves named by a range definition and by a link follow them through
// insertion, moves and deletion.
TEST(StaffRecord, RenumberingCarriesRangeDefinitionsAndLinksAlong) {
  ScoreBuilder b;
  b.Measures(1);
  StaffHandle s0 = b.AddStaff();
  b.AddStaff();
  StaffHandle s2 = b.AddStaff();
  b.Note(s0, 0, 60, 40320).Note(s2, 0, 64, 40320);
  ScoreHandle score = b.score();
  ASSERT_NE(0, ConnectElements(s0, 0, s2, 0, kLinkSlur));
  const int32_t d = AddRangeDefinition(score);
  ASSERT_GE(d, 0);
  // Range definitions hold staff numbers, not handles, so each change to the list has to rewrite
  // them. Here 2 is s2 and 1 is the staff between.
  GetRangeDefinition(score, d)->valueA = 2;  // the source staff
  GetRangeDefinition(score, d)->valueC = 1;  // the generated staff
  // Gives null if the first staff's note has no link, so one comparison covers both the link and
  // its partner.
  auto partnerOfS0 = [&] {
    StaffHandle other = nullptr;
    return GetElementLinkOut(s0, 0, &other, kLinkSlur) ? other : nullptr;
  };

  MoveStaff(score, s2, 0);  // s2 s0 s1
  EXPECT_EQ(0, GetRangeDefinition(score, d)->valueA);
  EXPECT_EQ(2, GetRangeDefinition(score, d)->valueC);
  EXPECT_EQ(s2, partnerOfS0());

  StaffHandle inserted = NewStaffRecord();
  ASSERT_TRUE(InsertStaffIntoScore(score, inserted, 0));  // new s2 s0 s1
  // Inserting at the front raises both numbers by one, from 0 and 2 to 1 and 3.
  EXPECT_EQ(1, GetRangeDefinition(score, d)->valueA);
  EXPECT_EQ(3, GetRangeDefinition(score, d)->valueC);
  EXPECT_EQ(s2, partnerOfS0());

  DeleteStaff(score, 1, false);  // new s0 s1: the source is gone
  // 65535 marks a staff that no longer exists. The other number lay past the deleted one and drops
  // from 3 to 2.
  EXPECT_EQ(65535, GetRangeDefinition(score, d)->valueA);
  EXPECT_EQ(2, GetRangeDefinition(score, d)->valueC);
  EXPECT_EQ(nullptr, partnerOfS0());
}

}  // namespace

namespace {

// The tempo staff's installer makes the kind and drops the instrument,
// leaving the handlers it found.
TEST(StaffKinds, TheTempoInstallerSetsTheKindAndDropsTheInstrument) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  (*staff)->instrumentIndex = 3;
  // Taken before the call, so that a handler changed by the installer would show in the comparison
  // below.
  const StaffKindHandlers before = (*staff)->kindHandlers;
  ASSERT_TRUE(InstallStaffKind4(staff));
  EXPECT_EQ(kTempoStaff, (*staff)->kind);
  // The instrument was set to 3 beforehand, so the -1 is the installer's work.
  EXPECT_EQ(-1, (*staff)->instrumentIndex);
  EXPECT_EQ(0, std::memcmp(&before, &(*staff)->kindHandlers, sizeof before));
  // A null staff is refused with false.
  EXPECT_FALSE(InstallStaffKind4(nullptr));
}

}  // namespace
