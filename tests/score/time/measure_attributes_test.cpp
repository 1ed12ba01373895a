/*
 * Checks how a staff keeps its clef, key and verse-line changes in a list sorted by measure, and
 * how it keeps numbered measure events. Each test builds a small score, edits it through the
 * storing, setting or removing calls, then reads it back by measure, by time or as a width. A
 * lookup answers with the last change at or before the measure, so most expectations come down to
 * which change is in force after an edit. Width tests replace the engraving callbacks with fixed
 * numbers and refresh the score before reading the laid-out measure positions.
 */
#include <gtest/gtest.h>

#include <vector>

#include "score/time/measure_attributes.h"
#include "score/native/score_format.h"
#include "score/objects/graphic_objects.h"
#include "score/symbol_attributes.h"
#include "score/score_host.h"
#include "score/structure/score_maintenance.h"
#include "score/symbol_attributes.h"
#include "support/score_builder.h"

namespace {

// Q is a quarter of W, and W is the length of a measure in the scores built here unless a test
// sets another signature.
constexpr int32_t Q = 40320;
constexpr int32_t W = 161280;

// The index counts sharps from 1 to 7 and continues with flats from 8, so 3 is A major and 8 is F
// major. With mode 0 the same accidentals give the relative minor: index 0 is A minor.
KeyRecord Key(int index, int mode = 1) {
  KeyRecord k;
  MakeKeySignature(index, mode, &k);
  return k;
}

ClefRecord Clef(int code, int line = 0, int octave = 0) {
  ClefRecord c;
  MakeClef(code, &c);
  c.clefLine = static_cast<int8_t>(line);
  c.octaveShift = static_cast<int8_t>(octave);
  c.referencePitch = static_cast<int8_t>(GetClefReferencePitch(&c));
  return c;
}

// Keeps the list's own order instead of sorting, so a comparison with the expected measures also
// proves that the list is sorted.
std::vector<int> ChangeMeasures(StaffHandle staff) {
  std::vector<int> measures;
  for (int i = 0; i < CountAttributeChanges(staff); ++i) measures.push_back(GetAttributeChange(staff, i)->measure);
  return measures;
}

TEST(MeasureAttributes, ANewStaffStartsWithItsClefInCMajor) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  ASSERT_EQ(1, CountAttributeChanges(staff));
  // 64 is the E on the bottom line of the treble clef.
  EXPECT_EQ(64, GetClefPitchAtMeasure(staff, 0));
  KeyRecord k;
  // Measure 9 has no change of its own; the change at 0 stays in force until another one follows.
  GetKeyAtMeasure(staff, 9, &k);
  EXPECT_EQ(0, FindKeySignature(k.alterations));
}

TEST(MeasureAttributes, SearchAnswersTheChangeInForce) {
  ScoreBuilder b;
  b.Measures(12);
  StaffHandle staff = b.AddStaff();
  const KeyRecord c = Key(0);
  // The last argument is the attached record's slot, and -1 attaches none. The list now holds
  // changes at 0 and 8.
  StoreAttributeChange(staff, 8, &c, nullptr, 0, 0, -1);
  struct Case {
    int measure, index;
  };
  // Measure 7 still belongs to index 0 and measure 8 starts index 1. Measure -1 lies before the
  // first change and gives -1.
  for (Case k : {Case{5, 0}, Case{8, 1}, Case{11, 1}, Case{-1, -1}, Case{0, 0}, Case{7, 0}})
    EXPECT_EQ(k.index, FindAttributeChange(staff, k.measure)) << k.measure;
  // Unlike the search above, this one wants a change exactly at the measure, so 5 finds nothing
  // although the change at 0 is in force there.
  EXPECT_EQ(-1, FindAttributeChangeAt(staff, 5));
  // The cache never answers from a list that has changed since.
  EXPECT_EQ(0, FindAttributeChange(staff, 5));
  // Follows a lookup of the same measure, so a remembered answer of 0 would now be stale: the new
  // change takes index 1 and pushes the one at 8 to index 2.
  StoreAttributeChange(staff, 5, &c, nullptr, 0, 0, -1);
  EXPECT_EQ(1, FindAttributeChange(staff, 5));
  EXPECT_EQ((std::vector<int>{0, 5, 8}), ChangeMeasures(staff));
}

TEST(MeasureAttributes, StoringBeforeTheOnlyChangeKeepsTheListSorted) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  // Drops the change at 0 that a new staff comes with, so that the next store goes into an empty
  // list.
  ClearMeasureAttributes(staff);
  const KeyRecord g = Key(1);
  StoreAttributeChange(staff, 5, &g, nullptr, 0, 0, -1);
  StoreAttributeChange(staff, 2, &g, nullptr, 0, 0, -1);
  EXPECT_EQ((std::vector<int>{2, 5}), ChangeMeasures(staff));
  // With no change at 0, measure 1 has nothing in force.
  EXPECT_EQ(-1, FindAttributeChange(staff, 1));
}

TEST(MeasureAttributes, ANewKeyRunsThroughItsStretch) {
  ScoreBuilder b;
  b.Measures(12);
  ScoreHandle s = b.score();
  StaffHandle staff = b.AddStaff();
  const KeyRecord c = Key(0);
  StoreAttributeChange(staff, 8, &c, nullptr, 0, 0, -1);  // no shown key change at 8
  const KeyRecord d = Key(2);
  // The change at 8 lacks the shown flag, so it doesn't end the stretch: D major is written
  // through it, and measure 10 reads D while measure 3 keeps C.
  SetKeyAtMeasure(s, staff, 4, &d, 0);
  EXPECT_EQ((std::vector<int>{0, 4, 8}), ChangeMeasures(staff));
  KeyRecord k;
  GetKeyAtMeasure(staff, 10, &k);
  EXPECT_EQ(2, FindKeySignature(k.alterations));
  GetKeyAtMeasure(staff, 3, &k);
  EXPECT_EQ(0, FindKeySignature(k.alterations));
  // A shown key change ends the stretch.
  const KeyRecord f = Key(8);
  // The mask and the value are the same bit, which sets it. From here on, the F major stored at 4
  // reaches measures 4 to 7 and leaves D at 8 and later.
  SetMeasureAttributeFlags(s, staff, 8, kKeyChangeShown, kKeyChangeShown);
  SetKeyAtMeasure(s, staff, 4, &f, 0);
  GetKeyAtMeasure(staff, 10, &k);
  EXPECT_EQ(2, FindKeySignature(k.alterations));
  GetKeyAtMeasure(staff, 6, &k);
  EXPECT_EQ(8, FindKeySignature(k.alterations));
}

TEST(MeasureAttributes, AClefChangeAppliesFromItsMeasuresFirstTick) {
  ScoreBuilder b;
  // Measure 1 becomes 3/4, so measure 2 starts at 161280 + 120960 = 282240, not at a multiple of
  // W.
  b.Measures(4).Signature(1, 3, 4);
  ScoreHandle s = b.score();
  StaffHandle staff = b.AddStaff();
  ClefRecord bass = Clef(2);
  SetClefAtMeasure(s, staff, 2, &bass, 0);
  const int32_t at = GetMeasureStartTime(s, 2);
  EXPECT_EQ(W + 3 * Q, at);
  // Just before the barline the treble clef still answers 64; on the first tick the bass clef
  // answers 43.
  EXPECT_EQ(64, GetClefPitchAtTime(staff, at - 2));
  EXPECT_EQ(43, GetClefPitchAtTime(staff, at));
  EXPECT_EQ(43, GetClefPitchAtTime(staff, at + Q + 7));
  EXPECT_EQ(43, GetClefPitchAtMeasure(staff, 3));
  ClefRecord tenor = Clef(3, 1);
  // Replaces the clef of both changes, hence the checks on either side of measure 2.
  SetClefEverywhere(s, staff, &tenor);
  EXPECT_EQ(50, GetClefPitchAtTime(staff, 0));
  EXPECT_EQ(50, GetClefPitchAtTime(staff, at + 1));
}

TEST(MeasureAttributes, KeyChangesMoveTheNotesOfTheirStretch) {
  ScoreBuilder b;
  b.Measures(3);
  ScoreHandle s = b.score();
  StaffHandle staff = b.AddStaff();
  // One note in each measure, so the pitches show which measures the key change reached.
  b.Note(staff, 0, 60, Q).Note(staff, W, 64, Q).Note(staff, 2 * W, 67, Q);
  const KeyRecord g = Key(1);
  // The last argument chooses how notes follow the key: 0 in the other tests changes just the key,
  // 1 moves them up. Here 64 becomes 71 and 67 becomes 74, while the 60 in measure 0 comes before
  // the change and stays.
  SetKeyAtMeasure(s, staff, 1, &g, 1);  // upward: C to G is +7
  std::vector<int> pitches;
  for (const SymbolSpan& span : StaffSpans(staff))
    if (span.pitch >= 0) pitches.push_back(span.pitch);
  EXPECT_EQ((std::vector<int>{60, 71, 74}), pitches);
  // Major to minor: the third becomes minor.
  const KeyRecord aMinor = Key(0, 0);
  // Mode 2 moves downward: from C to A is three semitones down, so the first note goes from 60 to
  // 57.
  SetKeyAtMeasure(s, staff, 0, &aMinor, 2);
  EXPECT_EQ(57, GetStaffSymbol(staff, 0)->pitch);
}

TEST(MeasureAttributes, VerseLineTables) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  MeasureAttributeRecord* c = GetAttributeChange(staff, 0);
  EXPECT_EQ(3, MapVerseToLineAtMeasure(staff, 0, 3));  // identity table
  // The table is indexed by verse and holds the line that the verse is printed on, so two verses
  // may share a line.
  c->verseLines[0] = 0;
  c->verseLines[1] = 0;
  c->verseLines[2] = 1;
  c->verseLines[3] = 2;
  EXPECT_EQ(2, MapLineToVerseAtMeasure(staff, 0, 2));  // absent: the line itself
  c->verseLines[0] = 1;
  c->verseLines[1] = -1;
  c->verseLines[2] = 3;
  EXPECT_FALSE(IsVerseShownAtMeasure(staff, 0, 1));
  EXPECT_EQ(0, MapLineToVerseAtMeasure(staff, 0, 1));
  EXPECT_EQ(-1, MapLineToVerseAtMeasure(staff, 0, 2));
  EXPECT_EQ(300, MapVerseToLineAtMeasure(staff, 0, 300));
  // The table maps 0..255; other values pass through.
  c->verseLines[255] = 7;
  const int32_t mapped[][2] = {{-1, -1}, {0, 1}, {1, -1}, {2, 3}, {255, 7}, {256, 256}};
  // Pitches are mapped through the same table as verses: 0 gives 1 and 2 gives 3, as set above.
  for (const auto& m : mapped) EXPECT_EQ(m[1], MapPitchAtMeasure(staff, 0, m[0])) << m[0];
}

TEST(MeasureAttributes, CourtesyNaturals) {
  const KeyRecord a = Key(3);
  KeyRecord c = Key(0);
  int32_t naturals = 0;
  // The count includes the naturals: C major has no accidentals of its own, so all three are
  // naturals cancelling F, C and G sharp.
  EXPECT_EQ(3, CountKeyChangeAccidentals(&c, &a, &naturals));
  EXPECT_EQ(3, naturals);
  // Style 0 prints no cancelling naturals, so nothing is left to count.
  c.cancelStyle = 0;
  EXPECT_EQ(0, CountKeyChangeAccidentals(&c, &a, &naturals));
  const KeyRecord e = Key(4);
  EXPECT_EQ(4, CountKeyChangeAccidentals(&e, &a, &naturals));  // no letter loses its sharp
  EXPECT_EQ(0, naturals);
  // Without a previous key there is nothing to cancel, and the four sharps of E major are counted
  // alone.
  EXPECT_EQ(4, CountKeyChangeAccidentals(&e, nullptr, &naturals));
}

// Fixed widths make the sums below exact, whatever music font is present.
int32_t FakeGlyph(StaffHandle, uint8_t) { return 20; }
int32_t FakeTime(StaffHandle, const TimeSignature*) { return 9; }

TEST(MeasureAttributes, ChangeWidthsWidenTheirMeasures) {
  ScoreEngravingProcs procs{};
  procs.MusicGlyphWidth = FakeGlyph;
  procs.TimeSignatureTextWidth = FakeTime;
  ScopedScoreEngraving host(procs);
  ScoreBuilder b;
  b.Measures(4);
  ScoreHandle s = b.score();
  StaffHandle staff = b.AddStaff();
  b.Refresh();
  // Taken before any change is shown, so that the later difference is the width of the change mark
  // alone.
  const int32_t plain = GetMeasureNotesStart(s, 2);
  const KeyRecord d = Key(2);
  SetKeyAtMeasure(s, staff, 2, &d, 0);
  SetMeasureAttributeFlags(s, staff, 2, kKeyChangeShown, kKeyChangeShown);
  b.Refresh();
  // Two sharps: 1 + lead 2 + step 1 + 2 x (24 / 12) + trail 0.
  EXPECT_EQ(8, GetMeasureHeaderWidth2(s, 2));
  EXPECT_EQ(plain + 8, GetMeasureNotesStart(s, 2));
  EXPECT_EQ(8, GetMaxChangeWidth(s));
  ClefRecord bass = Clef(2);
  SetClefAtMeasure(s, staff, 3, &bass, 0);
  SetMeasureAttributeFlags(s, staff, 3, kClefChangeShown | kTimeChangeShown, kClefChangeShown | kTimeChangeShown);
  b.Refresh();
  // This comes to 39: 20 is the fake clef glyph and 9 the fake time signature text. The key isn't
  // flagged at measure 3, so its sharps add nothing.
  EXPECT_EQ(4 - 3 + 20 + 9 + 4 + 5, GetMeasureHeaderWidth2(s, 3));
  // Generated and tempo staves take no room.
  (*staff)->generatedTag = 5;
  EXPECT_EQ(0, ChangeMarkWidth(staff, &d, nullptr, 7, nullptr));
}

TEST(MeasureAttributes, RemovingMeasuresRenumbersTheChanges) {
  ScoreBuilder b;
  b.Measures(12);
  StaffHandle staff = b.AddStaff();
  const KeyRecord g = Key(1), d = Key(2), a = Key(3);
  StoreAttributeChange(staff, 3, &g, nullptr, kKeyChangeShown, 0, -1);
  StoreAttributeChange(staff, 5, &d, nullptr, kKeyChangeShown, 0, -1);
  StoreAttributeChange(staff, 9, &a, nullptr, kKeyChangeShown, 0, -1);
  // The change at 5 lies inside the removed range and drops out; the one at 9 moves down by three
  // to 6.
  RemoveMeasuresFromAttributeChanges(staff, 4, 3);  // measures 4 to 6 go
  EXPECT_EQ((std::vector<int>{0, 3, 6}), ChangeMeasures(staff));
  // Measures 0 to 2 go, so the changes at 3 and 6 become 0 and 3. Measure 0 must then read G
  // major, the key of the change that moved there.
  RemoveMeasuresFromAttributeChanges(staff, 0, 3);  // the change at 3 comes to 0 and takes over the first
  EXPECT_EQ((std::vector<int>{0, 3}), ChangeMeasures(staff));
  KeyRecord k;
  GetKeyAtMeasure(staff, 0, &k);
  EXPECT_EQ(1, FindKeySignature(k.alterations));
  RemoveAttributeChange(staff, 0);  // the first change is never removed
  EXPECT_EQ(2, CountAttributeChanges(staff));
}

// An attached record goes when another replaces it and when its change is
// removed, taking the graphic objects its items name along.
TEST(MeasureAttributes, AnAttachedRecordIsReleasedWithItsChange) {
  ScoreBuilder b;
  b.Measures(4);
  StaffHandle staff = b.AddStaff();
  const KeyRecord g = Key(1);
  auto record = [&] {
    const int32_t slot = AllocAttributeRecordSlot(&(*staff)->attrTable, &(*staff)->attrCount);
    // A lambda that returns a value can't use ASSERT_GE, which returns without one, so this check
    // records a failure and goes on.
    EXPECT_GE(slot, 0);
    return static_cast<int16_t>(slot);
  };
  const int16_t first = record(), second = record();
  const int32_t object = AddGraphicObject(staff);
  ASSERT_GE(object, 0);
  GetGraphicObject(staff, object)->id = 41;
  const int32_t item = AppendAttributeItem(GetAttributeRecord(staff, second), 'j');
  ASSERT_GE(item, 0);
  // The item refers to the object by its id, 41, not by its index in the staff's list.
  reinterpret_cast<AttributeItem*>(*GetAttributeRecord(staff, second)->items)[item].graphicId = 41;
  ASSERT_TRUE(StoreAttributeChange(staff, 2, &g, nullptr, kKeyChangeShown, 0, first));
  ASSERT_TRUE(StoreAttributeChange(staff, 2, &g, nullptr, kKeyChangeShown, 0, first));  // the same record stays
  // Storing the record that is already attached must not release it first, or the change would be
  // left pointing to a free slot.
  EXPECT_EQ(0, GetAttributeRecord(staff, first)->freeSlot);
  ASSERT_TRUE(StoreAttributeChange(staff, 2, &g, nullptr, kKeyChangeShown, 0, second));
  EXPECT_EQ(1, GetAttributeRecord(staff, first)->freeSlot);
  // The object is named by the second record, so releasing the first one leaves it in place.
  EXPECT_EQ(1, CountGraphicObjects(staff));
  RemoveAttributeChange(staff, FindAttributeChangeAt(staff, 2));
  EXPECT_EQ(1, GetAttributeRecord(staff, second)->freeSlot);
  EXPECT_EQ(0, CountGraphicObjects(staff));
}

TEST(MeasureAttributes, RedundantChangesGo) {
  ScoreBuilder b;
  b.Measures(6);
  StaffHandle staff = b.AddStaff();
  const KeyRecord c = Key(0);
  StoreAttributeChange(staff, 2, &c, nullptr, 0, 0, -1);
  // Has the same key as before, but its shown clef flag is enough to keep it, while the unflagged
  // change at 2 goes.
  StoreAttributeChange(staff, 4, &c, nullptr, kClefChangeShown, 0, -1);
  EXPECT_TRUE(RemoveRedundantAttributeChanges(staff));
  EXPECT_EQ((std::vector<int>{0, 4}), ChangeMeasures(staff));
  // The result tells whether something was removed, so a second pass over a cleaned list answers
  // false.
  EXPECT_FALSE(RemoveRedundantAttributeChanges(staff));
  // A change at a measure that shows its time signature stays; past the
  // score's measures it goes all the same.
  StoreAttributeChange(staff, 3, &c, nullptr, 0, 0, -1);
  // Measure 40 is far past the six measures of this score, so there is no measure entry that could
  // keep the change.
  StoreAttributeChange(staff, 40, &c, nullptr, 0, 0, -1);
  // Refreshed first, so that the mark is set in tables that are up to date.
  b.Refresh();
  (*(*b.score())->measureTables[0])[3].changeMark = 1;
  EXPECT_TRUE(RemoveRedundantAttributeChanges(staff));
  EXPECT_EQ((std::vector<int>{0, 3, 4}), ChangeMeasures(staff));
  (*(*b.score())->measureTables[0])[3].changeMark = 0;
  EXPECT_TRUE(RemoveRedundantAttributeChanges(staff));
  EXPECT_EQ((std::vector<int>{0, 4}), ChangeMeasures(staff));
}

// A change's attached record is released when another replaces it and when
// the change is removed.
TEST(MeasureAttributes, AttachedRecordsGoWithTheirChanges) {
  ScoreBuilder b;
  b.Measures(4);
  StaffHandle staff = b.AddStaff();
  const int16_t first = static_cast<int16_t>(NewAttributeRecord(staff));
  const int16_t second = static_cast<int16_t>(NewAttributeRecord(staff));
  ASSERT_GE(first, 0);
  ASSERT_NE(first, second);
  const KeyRecord g = Key(1);
  auto isFree = [&](int16_t r) { return GetAttributeRecord(staff, r)->freeSlot != 0; };
  StoreAttributeChange(staff, 2, &g, nullptr, 0, 0, first);
  StoreAttributeChange(staff, 2, &g, nullptr, 0, 0, first);  // the same record stays
  EXPECT_FALSE(isFree(first));
  StoreAttributeChange(staff, 2, &g, nullptr, 0, 0, second);
  EXPECT_TRUE(isFree(first));
  EXPECT_FALSE(isFree(second));
  // Index 1 must be the change at 2, because removing index 0 would do nothing and the record
  // would stay in use.
  ASSERT_EQ(2, CountAttributeChanges(staff));
  RemoveAttributeChange(staff, 1);
  EXPECT_TRUE(isFree(second));
  EXPECT_EQ(1, CountAttributeChanges(staff));
}

TEST(MeasureAttributes, RemovedMeasuresLeaveTheVerseLinesOfTheMeasuresAfterThem) {
  ScoreBuilder b;
  b.Measures(8);
  StaffHandle staff = b.AddStaff();
  const KeyRecord c = Key(0);
  StoreAttributeChange(staff, 3, &c, nullptr, 0, 0, -1);
  // Gives both changes the full identity table, so that verses 0 and 1, swapped next, are the only
  // difference between them.
  for (int v = 0; v < kVerseLineCount; ++v) {
    GetAttributeChange(staff, 0)->verseLines[v] = static_cast<int16_t>(v);
    GetAttributeChange(staff, 1)->verseLines[v] = static_cast<int16_t>(v);
  }
  GetAttributeChange(staff, 1)->verseLines[0] = 1;  // from measure 3: verse 0 on line 1, verse 1 on line 0
  GetAttributeChange(staff, 1)->verseLines[1] = 0;
  // The change at 3 falls inside the removed range, yet its verse lines were in force for old
  // measure 4 and later. A change therefore remains at 2 to carry them, while measure 1 keeps the
  // table from 0.
  RemoveMeasuresFromAttributeChanges(staff, 2, 2);  // measures 2 and 3 go; old measure 4 becomes 2
  EXPECT_EQ(0, MapVerseToLineAtMeasure(staff, 1, 0));
  EXPECT_EQ(1, MapVerseToLineAtMeasure(staff, 2, 0));
  EXPECT_EQ(0, MapVerseToLineAtMeasure(staff, 5, 1));
  EXPECT_EQ((std::vector<int>{0, 2}), ChangeMeasures(staff));
}

TEST(MeasureAttributes, TheCourtesyKeyIsMeasuredAgainstTheKeyBefore) {
  ScoreEngravingProcs procs{};
  procs.MusicGlyphWidth = FakeGlyph;
  ScopedScoreEngraving host(procs);
  ScoreBuilder b;
  b.Measures(4);
  ScoreHandle s = b.score();
  StaffHandle staff = b.AddStaff();
  const KeyRecord a = Key(3), c = Key(0);
  SetKeyAtMeasure(s, staff, 1, &a, 0);
  SetKeyAtMeasure(s, staff, 2, &c, 0);
  // The courtesy mark is governed by the extra flags, separate from the ordinary shown flags.
  // Measure 1 also changes key but has no extra flags, so its courtesy width is 0.
  SetMeasureAttributeExtraFlags(s, staff, 2, kKeyChangeShown, kKeyChangeShown);
  TimeSignature ts;
  GetMeasureTimeSignature(s, 2, &ts);
  // A major to C major: three cancelling naturals to announce.
  const int32_t fromA = ChangeMarkWidth(staff, &c, &a, kKeyChangeShown, &ts);
  EXPECT_GT(fromA, ChangeMarkWidth(staff, &c, &c, kKeyChangeShown, &ts));
  // Equal widths show that measure 2 is compared with the A major of measure 1 and not with its
  // own key.
  EXPECT_EQ(fromA, ComputeCourtesyWidth(s, 2));
  EXPECT_EQ(0, ComputeCourtesyWidth(s, 1));  // no courtesy flags there
  EXPECT_EQ(0, ComputeCourtesyWidth(s, 0));
}

TEST(MeasureAttributes, ChangeMarkGapsAreTheCurrentScoreFormats) {
  ScoreEngravingProcs procs{};
  procs.MusicGlyphWidth = FakeGlyph;
  ScopedScoreEngraving host(procs);
  ScoreBuilder b;
  b.Measures(2);
  StaffHandle staff = b.AddStaff();
  const KeyRecord a = Key(3), c = Key(0);
  TimeSignature ts;
  GetMeasureTimeSignature(b.score(), 1, &ts);
  // Leaves out the time signature, so the null signature passed below is never needed.
  const uint32_t all = kClefChangeShown | kKeyChangeShown;
  const int32_t plain = ChangeMarkWidth(staff, &c, &a, all, nullptr);
  ScoreFormatRecord* format = CurrentScoreFormat();
  // The format is shared beyond this test, so the destructor below puts the copy back even if the
  // test leaves early.
  const ScoreFormatRecord saved = *format;
  struct Restore {
    ScoreFormatRecord* to;
    ScoreFormatRecord from;
    ~Restore() { *to = from; }
  } restore{format, saved};
  // Each of the seven gaps widens the mark by its own growth.
  struct Case {
    int16_t* value;
    // The pointers lead into the live format record, so adding to one changes what the next width
    // call reads.
    uint32_t flags;
  } cases[] = {{&format->sizes2b[0], kClefChangeShown}, {&format->sizes2b[1], kKeyChangeShown},
               {&format->sizes2b[2], kKeyChangeShown},  {&format->sizes2b[3], kTimeChangeShown},
               {&format->sizes2b[4], kTimeChangeShown}, {&format->sizes2b[5], kKeyChangeShown},
               {&format->values14[1], kKeyChangeShown}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value - format->sizes2b);
    const int32_t before = ChangeMarkWidth(staff, &c, &a, k.flags, &ts);
    *k.value += 10;
    EXPECT_GT(ChangeMarkWidth(staff, &c, &a, k.flags, &ts), before);
    *format = saved;
  }
  EXPECT_EQ(plain, ChangeMarkWidth(staff, &c, &a, all, nullptr));
}

TEST(MeasureEvents, RangesFollowJoinedStaves) {
  ScoreBuilder b;
  b.Measures(8);
  StaffHandle upper = b.AddStaff();
  StaffHandle lower = b.AddStaff();
  (*upper)->joinedToNext = 1;
  // The staves are joined, so G events set on the upper staff also reach the lower one. The A
  // event stays on the upper staff, and looking for it below gives 0.
  SetStaffMeasureEventRange(upper, 'G', 1, 2, 30);
  SetStaffMeasureEventRange(upper, 'A', 1, 1, 5);
  EXPECT_EQ(30, FindStaffMeasureEvent(lower, 'G', 2, 2));
  EXPECT_EQ(5, FindStaffMeasureEvent(upper, 'A', 0, 7));
  EXPECT_EQ(0, FindStaffMeasureEvent(lower, 'A', 0, 7));
  // Replaces the 30 at measure 1 instead of adding a second event there, so the upper staff holds
  // three: G at 1 and 2, and A at 1.
  SetStaffMeasureEvent(upper, 'G', 1, 31);
  EXPECT_EQ(31, FindStaffMeasureEvent(upper, 'G', 1, 1));
  EXPECT_EQ(3, CountStaffMeasureEvents(upper));
}

TEST(MeasureEvents, ARangeToTheEndOfTheIntegersStopsAtTheLastMeasureAnEventHolds) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  // Events are stored at 32765, 32766 and 32767. The end must be clamped before looping, since a
  // 32-bit counter can't step past INT32_MAX.
  SetStaffMeasureEventRange(staff, 'A', INT16_MAX - 2, INT32_MAX, 9);
  EXPECT_EQ(3, CountStaffMeasureEvents(staff));
  EXPECT_EQ(9, FindStaffMeasureEvent(staff, 'A', INT16_MAX, INT16_MAX));
  // Clamped at the other end, the range shrinks to the single measure -32768.
  SetStaffMeasureEventRange(staff, 'A', INT32_MIN, INT16_MIN, 4);
  EXPECT_EQ(4, CountStaffMeasureEvents(staff));
  EXPECT_EQ(4, FindStaffMeasureEvent(staff, 'A', INT16_MIN, INT16_MIN));
}

TEST(MeasureEvents, ShiftsAndRemovalsPastTheIntegersStayInRange) {
  ScoreBuilder b;
  b.Measures(2);
  ScoreHandle s = b.score();
  StaffHandle staff = b.AddStaff();
  SetStaffMeasureEvent(staff, 'H', 32701, 6);
  // 32701 plus the shift would overflow, so the event stops at 32767.
  ShiftStaffMeasureEvents(s, 32700, INT32_MAX);
  EXPECT_EQ(6, FindStaffMeasureEvent(staff, 'H', INT16_MAX, INT16_MAX));
  // First measure plus count also exceeds 32 bits here; the range must still cover the event at
  // 32767.
  RemoveMeasureEventsRange(s, 32700, INT32_MAX);
  EXPECT_EQ(0, CountStaffMeasureEvents(staff));
}

TEST(MeasureEvents, InsertionCarriesTheMarginValue) {
  ScoreBuilder b;
  b.Measures(6);
  ScoreHandle s = b.score();
  StaffHandle staff = b.AddStaff();
  SetStaffMeasureEvent(staff, 'G', 3, 7);
  ASSERT_EQ(1, InsertMeasures(s, 3, 2, false, nullptr));
  // The event at 3 moves to 5, and the two new measures 3 and 4 take its value 7.
  ShiftStaffMeasureEvents(s, 3, 2);
  EXPECT_EQ(7, FindStaffMeasureEvent(staff, 'G', 3, 3));
  EXPECT_EQ(7, FindStaffMeasureEvent(staff, 'G', 4, 4));
  EXPECT_EQ(7, FindStaffMeasureEvent(staff, 'G', 5, 5));
  // Measures added at the end take the value of the measure before them.
  SetStaffMeasureEvent(staff, 'G', 7, 9);
  // The score has 8 measures by now, so inserting at 8 appends. No event stands there to copy, and
  // the 9 comes from measure 7.
  ASSERT_EQ(1, InsertMeasures(s, 8, 2, false, nullptr));
  ASSERT_EQ(10, (*s)->targetMeasureCount);
  ShiftStaffMeasureEvents(s, 8, 2);
  EXPECT_EQ(9, FindStaffMeasureEvent(staff, 'G', 8, 8));
  EXPECT_EQ(9, FindStaffMeasureEvent(staff, 'G', 9, 9));
  // The later range goes first, so the numbers of the earlier one still hold. Removing 7 to 9
  // drops the nines; removing 3 and 4 brings the event at 5 back to 3.
  RemoveMeasureEventsRange(s, 7, 3);
  RemoveMeasureEventsRange(s, 3, 2);
  EXPECT_EQ(7, FindStaffMeasureEvent(staff, 'G', 3, 3));
  EXPECT_EQ(1, CountStaffMeasureEvents(staff));
  SetStaffMeasureEvent(staff, 'H', 40, 1);
  SetStaffMeasureEvent(staff, 'L', 1, 3);
  SetStaffMeasureEvent(staff, 'H', -2, 1);
  // The events at 40 and -2 lie outside the ten measures. Of the four events present, one is left.
  ValidateStaffMeasureEvents(s);
  EXPECT_EQ(1, CountStaffMeasureEvents(staff));
}

}  // namespace
