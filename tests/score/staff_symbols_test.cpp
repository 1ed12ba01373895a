/*
 * Runs the operations on a staff's symbol array: inserting notes, ordering chords, growing and
 * shrinking storage, searching by tick and cutting at bar lines. The tests never store a start
 * time in a symbol; it follows from the order and durations of the symbols before it. A typical
 * test builds a staff through ScoreBuilder or appends raw symbols, runs one operation and compares
 * the StaffSpans snapshot with a full expected list. In those lists -1 is a rest and -2 a filler.
 * Symbols linked by chordNext start together, and the last member of the chord sets how far time
 * advances.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/memory/memory.h"
#include "score/score_handles.h"
#include "score/score_host.h"
#include "score/structure/measure_range_removal.h"
#include "score/structure/score_maintenance.h"
#include "score/symbol_attributes.h"
#include "support/score_builder.h"
#include "support/test_support.h"

namespace {

constexpr int32_t Q = 40320;
// Four quarters. The default measures in these tests have this length, so W is also the start of
// measure 1.
constexpr int32_t W = 161280;

SymbolSpan Span(int32_t pitch, int32_t time, int32_t duration, bool chordNext = false) {
  return {pitch, time, duration, chordNext};
}

// Each row compares the whole staff, so a note that lands well but shifts its neighbours still
// fails. Example: on a 60 of Q followed by a rest of 3Q, a 67 of Q/2 cuts the chord's advance to
// Q/2; the rest grows to 3Q + Q/2 and the bar still sums to W.
TEST(StaffSymbols, NoteInsertionCases) {
  struct Case {
    const char* name;
    // The time in these spans is not used by the loop below; a symbol starts where the ones before
    // it end, so rows must be in time order.
    std::vector<SymbolSpan> before;  // filled with InsertStaffSymbol
    int32_t tick;
    int32_t pitch;
    int32_t duration;
    bool fillWithRests;
    std::vector<SymbolSpan> after;
  };
  // A tick inside a sounding note is reached through a rest in its chord: the 60 of 2Q gets a
  // closing -1 of Q, so time advances to Q, where the 67 goes, while the 60 keeps its full length.
  const Case cases[] = {
      {"empty staff, second measure: a measure of filler, the note, the rest of its bar",
       {}, W, 60, Q, false,
       {Span(-2, 0, W), Span(60, W, Q), Span(-2, W + Q, 3 * Q)}},
      {"empty staff with rests", {}, W, 60, Q, true, {Span(-1, 0, W), Span(60, W, Q), Span(-1, W + Q, 3 * Q)}},
      {"a quarter at the start of a whole filler", {Span(-2, 0, W)}, 0, 60, Q, false,
       {Span(60, 0, Q), Span(-2, Q, 3 * Q)}},
      {"a half note over a whole filler", {Span(-2, 0, W)}, 0, 62, 2 * Q, false,
       {Span(62, 0, 2 * Q), Span(-2, 2 * Q, 2 * Q)}},
      {"inside a filler: split at the tick", {Span(-2, 0, W)}, Q, 64, Q, false,
       {Span(-1, 0, Q), Span(64, Q, Q), Span(-2, 2 * Q, 2 * Q)}},
      {"inside a note: a rest tail keeps the note", {Span(60, 0, 2 * Q), Span(-2, 2 * Q, 2 * Q)}, Q, 67, Q, false,
       {Span(60, 0, 2 * Q, true), Span(-1, 0, Q), Span(67, Q, Q), Span(-2, 2 * Q, 2 * Q)}},
      {"a longer note over a shorter rest consumes what follows", {Span(-2, 0, Q), Span(-2, Q, 3 * Q)}, 0, 60, 2 * Q,
       false, {Span(60, 0, 2 * Q), Span(-2, 2 * Q, 2 * Q)}},
      {"a shorter note on a note gives its time to the rest after it, back to the rest's bar",
       {Span(60, 0, Q), Span(-1, Q, 3 * Q)}, 0, 67, Q / 2, false,
       {Span(60, 0, Q, true), Span(67, 0, Q / 2), Span(-1, Q / 2, 3 * Q + Q / 2)}},
      {"the rest after the chord starts the next bar: it stays there and a rest fills the gap",
       {Span(-1, 0, 3 * Q), Span(60, 3 * Q, Q), Span(-1, W, W)}, 3 * Q, 67, Q / 2, false,
       {Span(-1, 0, 3 * Q), Span(60, 3 * Q, Q, true), Span(67, 3 * Q, Q / 2), Span(-1, 3 * Q + Q / 2, Q / 2),
        Span(-1, W, W)}},
      {"no rest after the chord: the time comes back as a new rest",
       {Span(60, 0, Q), Span(62, Q, 3 * Q)}, 0, 67, Q / 2, false,
       {Span(60, 0, Q, true), Span(67, 0, Q / 2), Span(-1, Q / 2, Q / 2), Span(62, Q, 3 * Q)}},
      {"a note that reaches a note: a rest in its chord keeps the next note in place",
       {Span(-2, 0, Q / 2), Span(62, Q / 2, 3 * Q + Q / 2)}, 0, 60, 2 * Q, false,
       {Span(60, 0, 2 * Q, true), Span(-1, 0, Q / 2), Span(62, Q / 2, 3 * Q + Q / 2)}},
      {"a note on the same pitch becomes a rest of the chord",
       {Span(60, 0, Q), Span(-2, Q, 3 * Q)}, 0, 60, Q / 2, false,
       {Span(60, 0, Q / 2), Span(-2, Q / 2, 3 * Q + Q / 2)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScoreBuilder b;
    b.Measures(4);
    StaffHandle staff = b.AddStaff();
    for (const SymbolSpan& s : c.before) {
      const int32_t at = InsertStaffSymbol(staff, (*staff)->symbolCount);
      ASSERT_GE(at, 0);
      *GetStaffSymbol(staff, at) = MakeNote(s.pitch, s.duration);
      // The assignment above replaces the whole symbol, so the link has to be set after it.
      if (s.chordNext) GetStaffSymbol(staff, at)->flags |= chordNext;
    }
    const StaffSymbol note = MakeNote(c.pitch, c.duration);
    // Symbols may be created ahead of the note, so its place is known only from the result: in the
    // first row a filler of W comes first and the index is 1.
    const int32_t index = InsertNoteSymbolAt(staff, &note, c.tick, c.fillWithRests, true);
    ASSERT_GE(index, 0);
    EXPECT_EQ(c.pitch, GetStaffSymbol(staff, index)->pitch);
    EXPECT_EQ(c.tick, GetSymbolTime(staff, index));
    EXPECT_EQ(c.after, StaffSpans(staff));
  }
}

TEST(StaffSymbols, NotesAtOneTickFormAnOrderedChord) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 60, Q).Note(staff, 0, 67, Q).Note(staff, 0, 64, 2 * Q);
  // Longest first; among equal durations the higher pitch first; the
  // shortest member closes the chord, so the chord still advances one quarter.
  EXPECT_EQ((std::vector<SymbolSpan>{Span(64, 0, 2 * Q, true), Span(67, 0, Q, true), Span(60, 0, Q),
                                     Span(-2, Q, 3 * Q)}),
            StaffSpans(staff));
  // The 60 at index 2 has no link to the next symbol, so the chord ends there and the filler at 3
  // stays outside it.
  EXPECT_EQ(0, FindChordStart(staff, 2));
  EXPECT_EQ(2, FindChordEnd(staff, 0));
}

// The raw chord is out of order: a note of Q stands before one of 2Q, with a rest between them.
// Normalizing can start from a middle member and returns the new index of that same symbol, here 1
// for the 67 that was at 3.
TEST(StaffSymbols, NormalizingAChordSortsAndDropsInnerRests) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  const std::vector<SymbolSpan> raw = {Span(60, 0, Q, true), Span(-1, 0, 2 * Q, true), Span(72, 0, 2 * Q, true),
                                       Span(67, 0, Q, true), Span(-1, 0, Q), Span(-2, Q, 3 * Q)};
  for (const SymbolSpan& s : raw) {
    const int32_t at = InsertStaffSymbol(staff, (*staff)->symbolCount);
    *GetStaffSymbol(staff, at) = MakeNote(s.pitch, s.duration);
    if (s.chordNext) GetStaffSymbol(staff, at)->flags |= chordNext;
  }
  // With false the closing rest of Q survives although the 60 before it is just as long. The chord
  // advances Q with or without that rest, so the filler stays at Q.
  const int32_t index = NormalizeChord(staff, 3, false);  // the 67
  EXPECT_EQ(67, GetStaffSymbol(staff, index)->pitch);
  EXPECT_EQ((std::vector<SymbolSpan>{Span(72, 0, 2 * Q, true), Span(67, 0, Q, true), Span(60, 0, Q, true),
                                     Span(-1, 0, Q), Span(-2, Q, 3 * Q)}),
            StaffSpans(staff));
  // The trailing rest as long as the member before it goes with the rule.
  NormalizeChord(staff, 0, true);
  EXPECT_EQ((std::vector<SymbolSpan>{Span(72, 0, 2 * Q, true), Span(67, 0, Q, true), Span(60, 0, Q),
                                     Span(-2, Q, 3 * Q)}),
            StaffSpans(staff));
}

// Each chord of the staff is sorted separately: 67 and 60 change places, then 72 and 64. Both
// chords still close with a member of Q, so the second one stays at Q and the filler at 2Q.
TEST(StaffSymbols, PreparingChordsPutsTheTopNoteOfEachLengthFirstAndKeepsTheAdvance) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  // Written as a re-notation leaves them: a long note, then two short ones low first.
  const std::vector<SymbolSpan> raw = {Span(55, 0, 2 * Q, true), Span(60, 0, Q, true), Span(67, 0, Q),
                                       Span(64, Q, Q, true), Span(72, Q, Q), Span(-2, 2 * Q, 2 * Q)};
  for (const SymbolSpan& s : raw) {
    const int32_t at = InsertStaffSymbol(staff, (*staff)->symbolCount);
    *GetStaffSymbol(staff, at) = MakeNote(s.pitch, s.duration);
    if (s.chordNext) GetStaffSymbol(staff, at)->flags |= chordNext;
  }
  // The 60 carries a record: it follows its note.
  const int32_t record = GetOrCreateSymbolAttributeRecord(staff, 1);
  ASSERT_GE(record, 0);
  PrepareStaffChords(staff);
  EXPECT_EQ((std::vector<SymbolSpan>{Span(55, 0, 2 * Q, true), Span(67, 0, Q, true), Span(60, 0, Q),
                                     Span(72, Q, Q, true), Span(64, Q, Q), Span(-2, 2 * Q, 2 * Q)}),
            StaffSpans(staff));
  // Symbol and record refer to each other, through attrIndex and ownerIndex. When the 60 moves
  // from 1 to 2 both sides have to follow, or the record would name the 67 as its owner.
  EXPECT_EQ(record, GetStaffSymbol(staff, 2)->attrIndex);
  EXPECT_EQ(2, GetAttributeRecord(staff, record)->ownerIndex);
}

// A deleted symbol takes its attribute record with it; the slot is reused.
TEST(StaffSymbols, ADeletedSymbolReleasesItsRecord) {
  ScoreBuilder b;
  b.Measures(2);
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 60, Q).Note(staff, Q, 62, Q).Refresh();
  AddSymbolAttributeItem(staff, 0, 60, 0, 0, 0);  // staccato
  AddSymbolAttributeItem(staff, 1, 94, 0, 0, 0);  // accent
  // Read before the deletion, because symbol 1 becomes symbol 0 afterwards.
  const int16_t gone = GetStaffSymbol(staff, 0)->attrIndex, kept = GetStaffSymbol(staff, 1)->attrIndex;
  ASSERT_GE(gone, 0);
  DeleteStaffSymbol(staff, 0);
  // The freed record stays in place and is only marked, so the index held by the other symbol
  // remains valid.
  EXPECT_NE(0, GetAttributeRecord(staff, gone)->freeSlot);
  EXPECT_EQ(nullptr, GetAttributeRecord(staff, gone)->items);
  EXPECT_EQ(0, GetAttributeRecord(staff, kept)->freeSlot);
  EXPECT_EQ(kept, GetStaffSymbol(staff, 0)->attrIndex);
  EXPECT_EQ(gone, NewAttributeRecord(staff));
}

TEST(StaffSymbols, AFullStaffGrowsAndShrinksByBlocks) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  InsertStaffSymbols(staff, 0, kSymbolBlock, Q);
  EXPECT_EQ(kSymbolBlock, (*staff)->symbolCount);
  EXPECT_EQ(kSymbolBlock, RecordCount((*staff)->symbols));
  // The staff is full: one more symbol takes a second block.
  const StaffSymbol note = MakeNote(60, Q / 2);
  // The filler from 10Q to 11Q becomes a note and a filler of Q/2 each. That is one symbol more,
  // yet the symbol after them still starts at 11Q.
  const int32_t index = InsertNoteSymbolAt(staff, &note, 10 * Q, false, true);
  ASSERT_GE(index, 0);
  EXPECT_EQ(2 * kSymbolBlock, RecordCount((*staff)->symbols));
  EXPECT_EQ(10 * Q, GetSymbolTime(staff, index));
  // The note took half of the filler it landed on; the rest of it follows.
  EXPECT_EQ(kFillerPitch, GetStaffSymbol(staff, index + 1)->pitch);
  EXPECT_EQ(static_cast<uint32_t>(Q / 2), GetStaffSymbol(staff, index + 1)->duration);
  EXPECT_EQ(11 * Q, GetSymbolTime(staff, index + 2));
  // Removing the note and filling its gap again brings back one block.
  DeleteStaffSymbol(staff, index);
  // The deletion pulls later symbols forward by Q/2. The time goes back into a filler that is
  // already there; a new symbol would make the count exceed one block again.
  AddFillerTime(staff, index - 1, Q / 2, false);
  EXPECT_EQ(kSymbolBlock, (*staff)->symbolCount);
  EXPECT_EQ(kSymbolBlock, RecordCount((*staff)->symbols));
  EXPECT_EQ(11 * Q, GetSymbolTime(staff, index + 1));
  // An index equal to symbolCount gives the end of the content.
  EXPECT_EQ(kSymbolBlock * Q, GetSymbolTime(staff, (*staff)->symbolCount));
}

TEST(StaffSymbols, Deleting1025thShrinksToOneBlock) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  InsertStaffSymbols(staff, 0, kSymbolBlock + 1, Q);
  EXPECT_EQ(2 * kSymbolBlock, RecordCount((*staff)->symbols));
  // This is the last of kSymbolBlock + 1 symbols, so the count drops exactly onto the block
  // boundary, where one block has to be enough.
  DeleteStaffSymbol(staff, kSymbolBlock);
  EXPECT_EQ(kSymbolBlock, RecordCount((*staff)->symbols));
}

// Counts insertions down through the hook in the test below. It stands outside the test because
// that lambda captures nothing.
int32_t gInsertsBeforeFailure = 0;

TEST(StaffSymbols, ARunThatRunsOutOfMemoryHalfWayIsTakenBack) {
  AlertRecorder alerts;
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  InsertStaffSymbols(staff, 0, 2, Q);
  const auto before = StaffSpans(staff);
  // After 1022 insertions the first block is full: the next one needs a second block and fails.
  ScoreVoiceProcs procs{};
  procs.InvalidateSungStaff = [](StaffHandle) {
    // The check for a positive value keeps the hook from arming another failure once the counter
    // has reached zero.
    if (gInsertsBeforeFailure > 0 && --gInsertsBeforeFailure == 0) FailNextAllocationsForTesting(1);
  };
  ScopedScoreVoice host(procs);
  // The two symbols inserted before the hook was installed are not counted; together with these
  // they fill the block exactly.
  gInsertsBeforeFailure = kSymbolBlock - 2;
  // Most of the run is already in the array when the failure comes, so -1 has to mean that those
  // symbols were removed again.
  EXPECT_EQ(-1, InsertStaffSymbols(staff, 1, kSymbolBlock, W));
  // Clears a failure that may still be pending, so that it cannot hit later allocations.
  FailNextAllocationsForTesting(0);
  gInsertsBeforeFailure = 0;
  EXPECT_EQ(before, StaffSpans(staff));
  EXPECT_EQ(2, (*staff)->symbolCount);
}

TEST(StaffSymbols, AnArrayThatCannotGrowChangesNothing) {
  AlertRecorder alerts;
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  InsertStaffSymbols(staff, 0, kSymbolBlock, Q);
  const auto before = StaffSpans(staff);
  FailNextAllocationsForTesting(2);
  EXPECT_EQ(-1, InsertStaffSymbol(staff, 3));
  FailNextAllocationsForTesting(2);
  // The tick 5Q + 7 lies inside a filler, so this insertion needs a leading piece as well as the
  // note. A half-made change would show in the spans.
  const StaffSymbol note = MakeNote(60, Q);
  EXPECT_EQ(-1, InsertNoteSymbolAt(staff, &note, 5 * Q + 7, false, true));
  FailNextAllocationsForTesting(0);
  EXPECT_EQ(before, StaffSpans(staff));
  // Indexes outside the array are refused too.
  EXPECT_EQ(-1, InsertStaffSymbol(staff, -1));
  EXPECT_EQ(-1, InsertStaffSymbol(staff, kSymbolBlock + 1));
  // Insertion takes symbolCount as the place to append, but a deletion needs an existing symbol,
  // so the same index is ignored here.
  DeleteStaffSymbol(staff, kSymbolBlock);
  EXPECT_EQ(kSymbolBlock, (*staff)->symbolCount);
}

// A tick inside the note gives the symbol after it, while one inside the filler gives the filler
// itself. In the filler's last 2520 ticks the answer is its end: W - 2521 still gives index 1, W -
// 2520 gives 2. Index 2 equals symbolCount and also answers ticks far past the content.
TEST(StaffSymbols, SearchAnswersTheFillerThatCoversATick) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 60, Q);
  // [note 0..Q) [filler Q..W)
  struct Case {
    int32_t tick;
    int32_t index;
    int32_t start;
  };
  const Case cases[] = {{0, 0, 0},      {1, 1, Q},         {Q, 1, Q},
                        {2 * Q, 1, Q},  {W - 2520, 2, W},  {W - 2521, 1, Q},
                        {W, 2, W},      {W * 3, 2, W}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tick);
    EXPECT_EQ(c.index, FindSymbolIndexAtTime(staff, c.tick));
    // This value belongs to the latest search, so it has to be read before another one runs.
    EXPECT_EQ(c.start, GetLastFoundSymbolTime());
  }
}

// A staff from NewStaffRecord is in no score, so there is no document to give: the result is null,
// with one alert that names the function.
TEST(StaffSymbols, DialogDocumentOfAStaffOutsideAScoreIsReported) {
  AlertRecorder alerts;
  StaffHandle staff = NewStaffRecord();
  EXPECT_EQ(nullptr, GetDialogPortee(staff));
  ASSERT_EQ(1u, alerts.alerts.size());
  EXPECT_NE(std::string::npos, alerts.alerts[0].find("GetDialogPortee"));
  DisposeStaffContents(staff);
  ScoreBuilder b;
  EXPECT_EQ(b.document(), GetDialogPortee(b.AddStaff()));
}

TEST(StaffSymbols, NotesKeepTheirPlacesThroughLaterInsertions) {
  // Insert in a scrambled order; every note must end where it was put.
  ScoreBuilder b;
  b.Measures(8).Signature(2, 3, 4);
  StaffHandle staff = b.AddStaff();
  struct Placed {
    int32_t tick;
    int32_t pitch;
    int32_t duration;
  };
  // The 65 starts inside the 62, the 69 ends at 5Q exactly where the 60 starts, and 13Q + 2520
  // lies off the quarter grid. Later insertions have to make room without moving what is already
  // placed.
  const Placed notes[] = {{5 * Q, 60, Q},     {0, 62, 2 * Q},         {9 * Q, 64, Q / 2},
                          {Q / 2, 65, Q / 4}, {13 * Q + 2520, 67, Q}, {2 * Q, 69, 3 * Q}};
  for (const Placed& n : notes) b.Note(staff, n.tick, n.pitch, n.duration);
  for (const Placed& n : notes) {
    SCOPED_TRACE(n.pitch);
    bool found = false;
    for (const SymbolSpan& s : StaffSpans(staff))
      if (s.pitch == n.pitch && s.time == n.tick && s.duration == n.duration) found = true;
    EXPECT_TRUE(found);
  }
  // The content ends on a bar line.
  const int32_t end = GetSymbolTime(staff, (*staff)->symbolCount);
  // The measure found at the end starts at that same tick only if the end is a bar line.
  EXPECT_EQ(end, GetMeasureStartTime(b.score(), FindMeasureAtTime(b.score(), end)));
}

TEST(StaffSymbols, SymbolsCrossingABarAreCutThere) {
  struct Case {
    const char* name;
    std::vector<SymbolSpan> before;
    std::vector<SymbolSpan> after;
  };
  // In the row with the 64 of 2W, the chord advances only Q and other symbols follow before the
  // bar. The second half therefore cannot stand right after the first; it goes to tick W, where it
  // takes the place of the filler of W.
  const Case cases[] = {
      {"a note over the bar", {Span(-1, 0, 2 * Q), Span(60, 2 * Q, W), Span(-2, W + 2 * Q, 2 * Q)},
       {Span(-1, 0, 2 * Q), Span(60, 2 * Q, 2 * Q), Span(60, W, 2 * Q), Span(-2, W + 2 * Q, 2 * Q)}},
      {"a rest stays a rest", {Span(60, 0, Q), Span(-1, Q, W), Span(-1, W + Q, 3 * Q)},
       {Span(60, 0, Q), Span(-1, Q, 3 * Q), Span(-1, W, Q), Span(-1, W + Q, 3 * Q)}},
      {"a chord over the bar continues as a chord",
       {Span(-1, 0, Q), Span(64, Q, W, true), Span(60, Q, W), Span(-2, W + Q, 3 * Q)},
       {Span(-1, 0, Q), Span(64, Q, 3 * Q, true), Span(60, Q, 3 * Q), Span(64, W, Q, true), Span(60, W, Q),
        Span(-2, W + Q, 3 * Q)}},
      {"a long member over later symbols joins what lies at the bar",
       {Span(64, 0, 2 * W, true), Span(60, 0, Q), Span(-1, Q, 3 * Q), Span(-2, W, W)},
       {Span(64, 0, W, true), Span(60, 0, Q), Span(-1, Q, 3 * Q), Span(64, W, W)}},
      {"a short note just before the bar",
       {Span(-1, 0, 3 * Q + Q / 2), Span(60, 3 * Q + Q / 2, Q), Span(-2, W + Q / 2, 3 * Q + Q / 2)},
       {Span(-1, 0, 3 * Q + Q / 2), Span(60, 3 * Q + Q / 2, Q / 2), Span(60, W, Q / 2),
        Span(-2, W + Q / 2, 3 * Q + Q / 2)}},
      {"nothing crosses", {Span(60, 0, W), Span(62, W, W)}, {Span(60, 0, W), Span(62, W, W)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScoreBuilder b;
    b.Measures(3);
    StaffHandle staff = b.AddStaff();
    // A staff without symbols goes through the same call and must not gain any.
    StaffHandle empty = b.AddStaff();
    for (const SymbolSpan& sp : c.before) {
      const int32_t at = InsertStaffSymbol(staff, (*staff)->symbolCount);
      ASSERT_GE(at, 0);
      *GetStaffSymbol(staff, at) = MakeNote(sp.pitch, sp.duration);
      if (sp.chordNext) GetStaffSymbol(staff, at)->flags |= chordNext;
      // The index serves as a marker, so that originals can be told from copies after the cut.
      GetStaffSymbol(staff, at)->attrIndex = static_cast<int16_t>(at);
    }
    SplitSymbolsAtMeasureStart(b.score(), 1);
    EXPECT_EQ(c.after, StaffSpans(staff));
    EXPECT_EQ(0, (*empty)->symbolCount);
    // The first parts keep their attribute records; the copies have none and
    // are marked as passed over.
    for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
      const StaffSymbol* sym = GetStaffSymbol(staff, i);
      if (GetSymbolTime(staff, i) < W) {
        // Copies land at or after the bar, so symbols before it keep their old index.
        EXPECT_EQ(i, sym->attrIndex) << i;
      } else {
        // After the bar: either a symbol that was there, or a copy.
        EXPECT_TRUE((sym->attrIndex >= 0 && sym->touched == 0) || (sym->attrIndex == -1 && sym->touched == 1)) << i;
      }
    }
  }
}

// A cut needs a tick after the symbol's start and within its length; otherwise the result is -1.
// An index outside the array and a null staff are refused in the same way.
TEST(StaffSymbols, ASplitOutsideTheSymbolChangesNothing) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 60, Q);
  const auto before = StaffSpans(staff);
  EXPECT_EQ(-1, SplitSymbolAtBar(staff, 0, 2 * Q));  // ends before the tick
  EXPECT_EQ(-1, SplitSymbolAtBar(staff, 1, Q));      // starts at the tick
  EXPECT_EQ(-1, SplitSymbolAtBar(staff, 9, Q));
  EXPECT_EQ(-1, SplitSymbolAtBar(nullptr, 0, Q));
  EXPECT_EQ(before, StaffSpans(staff));
  SplitSymbolsAtMeasureStart(b.score(), 0);  // nothing lies before the first bar
  EXPECT_EQ(before, StaffSpans(staff));
}

TEST(StaffSymbols, RemovingMeasuresKeepsThePartsOfNotesOutsideThem) {
  ScoreBuilder b;
  b.Measures(4);
  StaffHandle staff = b.AddStaff();
  // A whole note from beat 3 of measure 0 into measure 1, and one from beat 3
  // of measure 1 into measure 2; measure 1 goes, the halves outside it stay.
  b.Note(staff, 2 * Q, 60, W).Note(staff, W + 2 * Q, 62, W);
  (*b.score())->selFirstStaff = 0;
  (*b.score())->selLastStaff = 0;
  // Measure 1 covers W to 2W. The 60 runs from 2Q to W + 2Q and keeps its first 2Q. The 62 runs
  // from W + 2Q to 2W + 2Q; its half after 2W stays and moves back by W, to tick W.
  RemoveMeasureRange(b.score(), 1, 1, true, false, kRemoveSymbols, true);
  bool first = false, second = false;
  for (const SymbolSpan& sp : StaffSpans(staff)) {
    if (sp.pitch == 60) first = first || (sp.time == 2 * Q && sp.duration == 2 * Q);
    if (sp.pitch == 62) second = second || (sp.time == W && sp.duration == 2 * Q);
    // A 60 at or after W would mean that its removed half had survived.
    EXPECT_FALSE(sp.pitch == 60 && sp.time >= W);
  }
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
}

}  // namespace
