/*
 * Checks that tied notes are joined into one longer symbol without moving the music around them.
 * MergeTiedNotes and MergeTiedNote search forward for a continuation, while LinkTiedNotes joins
 * two notes named by index. Each test fills a new two-measure staff by writing the symbol records
 * directly, so the symbol times must be invalidated before the join is called. Most results are
 * read back as spans of pitch, start, duration and chord flag, where a lost or doubled duration
 * shows as a wrong start further on; split lengths and beams are checked on the symbols
 * themselves.
 */
#include <gtest/gtest.h>

#include <vector>

#include "score/links/element_links.h"
#include "score/staff_symbols.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t Q = 40320;

// One symbol to write. Pitch -1 gives a rest and -2 the invisible filler. A symbol with chordNext
// shares its start with the one after it, so the last member of a chord is the one whose duration
// moves time on.
struct Written {
  int32_t pitch;
  int32_t duration;
  bool chordNext;
};

TEST(TiedNotes, ContinuationsJoinTheirFirstNoteAndKeepTheTime) {
  struct Case {
    const char* name;
    std::vector<Written> before;
    std::vector<SymbolSpan> after;
  };
  // In "from a chord", 60 grows to 2 * Q and moves ahead of 67, which now ends the chord and
  // carries Q. The rest put in at Q carries the other Q, so 72 still starts at 2 * Q.
  const Case cases[] = {
      {"two pieces", {{60, Q, false}, {60, Q, false}, {62, Q, false}}, {{60, 0, 2 * Q, false}, {62, 2 * Q, Q, false}}},
      {"a chain of three", {{60, Q, false}, {60, Q, false}, {60, Q, false}}, {{60, 0, 3 * Q, false}}},
      {"a rest between", {{60, Q, false}, {-1, Q, false}, {60, Q, false}},
       {{60, 0, Q, false}, {-1, Q, Q, false}, {60, 2 * Q, Q, false}}},
      {"beyond its length", {{60, Q, false}, {62, Q, false}, {60, Q, false}},
       {{60, 0, Q, false}, {62, Q, Q, false}, {60, 2 * Q, Q, false}}},
      // The member that carries the chord's time grows: a rest keeps the chord's own time.
      {"from a chord", {{67, Q, true}, {60, Q, false}, {60, Q, false}, {72, Q, false}},
       {{60, 0, 2 * Q, true}, {67, 0, Q, false}, {-1, Q, Q, false}, {72, 2 * Q, Q, false}}},
      // A lone note continued in a chord: it joins the chord, a rest carries its own time.
      {"into a chord", {{60, Q, false}, {64, Q, true}, {60, Q, false}, {72, Q, false}},
       {{60, 0, 2 * Q, true}, {-1, 0, Q, false}, {64, Q, Q, true}, {-1, Q, Q, false}, {72, 2 * Q, Q, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScoreBuilder b;
    b.Measures(2);
    StaffHandle staff = b.AddStaff();
    for (size_t i = 0; i < c.before.size(); ++i) {
      ASSERT_GE(InsertStaffSymbol(staff, static_cast<int32_t>(i)), 0);
      StaffSymbol s = MakeNote(c.before[i].pitch, c.before[i].duration);
      if (c.before[i].chordNext) s.flags |= chordNext;
      *GetStaffSymbol(staff, static_cast<int32_t>(i)) = s;
    }
    // The records were replaced through pointers after the inserts, so times from index 0 on have
    // to be worked out again from the new durations and chord flags.
    InvalidateSymbolTimes(staff, 0);
    // The second bound is the last index itself, not one past it.
    MergeTiedNotes(staff, 0, (*staff)->symbolCount - 1);
    const std::vector<SymbolSpan> spans = StaffSpans(staff);
    ASSERT_EQ(c.after.size(), spans.size());
    for (size_t k = 0; k < spans.size(); ++k) {
      EXPECT_EQ(c.after[k].pitch, spans[k].pitch) << k;
      EXPECT_EQ(c.after[k].time, spans[k].time) << k;
      EXPECT_EQ(c.after[k].duration, spans[k].duration) << k;
      EXPECT_EQ(c.after[k].chordNext, spans[k].chordNext) << k;
    }
  }
}

TEST(TiedNotes, TheSearchStateTellsWhatStoppedIt) {
  ScoreBuilder b;
  b.Measures(2);
  StaffHandle staff = b.AddStaff();
  // Starts are 0, 2 * Q, 3 * Q and 4 * Q: the second 60 has the right pitch but begins two
  // quarters after the first one ends.
  const Written notes[] = {{60, 2 * Q, false}, {62, Q, false}, {-2, Q, false}, {60, Q, false}};
  for (int32_t i = 0; i < 4; ++i) {
    ASSERT_GE(InsertStaffSymbol(staff, i), 0);
    *GetStaffSymbol(staff, i) = MakeNote(notes[i].pitch, notes[i].duration);
  }
  InvalidateSymbolTimes(staff, 0);
  int32_t state = 0;
  EXPECT_FALSE(MergeTiedNote(staff, 0, 3, &state));
  EXPECT_EQ(2, state);  // another pitch passed, then the filler: it stays 2
  // Cleared so that the 1 expected below can't be left over from the first search.
  state = 0;
  EXPECT_FALSE(MergeTiedNote(staff, 1, 3, &state));
  EXPECT_EQ(1, state);  // stopped at the invisible filler
  EXPECT_FALSE(MergeTiedNote(staff, 2, 3, nullptr));  // not a note
  EXPECT_FALSE(MergeTiedNote(staff, 9, 3, nullptr));
}

// A failed ASSERT returns from this helper but not from the test that called it; the test then
// goes on with a shorter staff.
void Write(StaffHandle staff, const std::vector<Written>& notes) {
  for (size_t i = 0; i < notes.size(); ++i) {
    ASSERT_GE(InsertStaffSymbol(staff, static_cast<int32_t>(i)), 0);
    StaffSymbol s = MakeNote(notes[i].pitch, notes[i].duration);
    if (notes[i].chordNext) s.flags |= chordNext;
    *GetStaffSymbol(staff, static_cast<int32_t>(i)) = s;
  }
  InvalidateSymbolTimes(staff, 0);
}

TEST(TiedNotes, LinkedNotesSoundOnceInChordsOrAlone) {
  struct Case {
    const char* name;
    std::vector<Written> before;
    // Both are indices into before, as the symbols stand ahead of the join.
    int32_t earlier, later;
    bool linked;
    std::vector<SymbolSpan> after;
  };
  // In "the chord's whole continuation", 64 grows from Q to 2 * Q and moves to the front. The
  // other member, 60, already lasts 2 * Q and now carries the time, so 67 keeps its start without
  // a rest. Where the remaining member is too short, as in "chord into a lone note", a rest fills
  // the gap.
  const Case cases[] = {
      // Each chord keeps the time it carried.
      {"chord into chord", {{60, Q, true}, {64, Q, false}, {60, Q, true}, {64, Q, false}, {67, Q, false}}, 0, 2, true,
       {{60, 0, 2 * Q, true}, {64, 0, Q, false}, {64, Q, Q, false}, {67, 2 * Q, Q, false}}},
      {"the chord's whole continuation", {{60, 2 * Q, true}, {64, Q, false}, {64, Q, false}, {67, Q, false}}, 1, 2, true,
       {{64, 0, 2 * Q, true}, {60, 0, 2 * Q, false}, {67, 2 * Q, Q, false}}},
      {"chord into a lone note", {{64, Q, true}, {60, Q, false}, {60, Q, false}, {67, Q, false}}, 1, 2, true,
       {{60, 0, 2 * Q, true}, {64, 0, Q, false}, {-1, Q, Q, false}, {67, 2 * Q, Q, false}}},
      {"lone note into a chord", {{60, Q, false}, {64, Q, true}, {60, Q, false}, {67, Q, false}}, 0, 2, true,
       {{60, 0, 2 * Q, true}, {-1, 0, Q, false}, {64, Q, Q, false}, {67, 2 * Q, Q, false}}},
      {"into a chord's longer last member", {{60, Q, false}, {64, Q, true}, {60, 2 * Q, false}}, 0, 2, true,
       {{60, 0, 3 * Q, true}, {-1, 0, Q, false}, {64, Q, Q, true}, {-1, Q, 2 * Q, false}}},
      {"a note between", {{60, Q, false}, {62, Q, false}, {60, Q, false}}, 0, 2, false,
       {{60, 0, Q, false}, {62, Q, Q, false}, {60, 2 * Q, Q, false}}},
      {"another pitch", {{60, Q, false}, {62, Q, false}}, 0, 1, false, {{60, 0, Q, false}, {62, Q, Q, false}}},
      {"one chord", {{60, Q, true}, {60, Q, false}}, 0, 1, false, {{60, 0, Q, true}, {60, 0, Q, false}}},
      {"out of range", {{60, Q, false}, {60, Q, false}}, 1, 5, false, {{60, 0, Q, false}, {60, Q, Q, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScoreBuilder b;
    b.Measures(2);
    StaffHandle staff = b.AddStaff();
    Write(staff, c.before);
    // In the refused cases after repeats before, so a false result must also leave the staff as it
    // was.
    EXPECT_EQ(c.linked, LinkTiedNotes(staff, c.earlier, c.later));
    const std::vector<SymbolSpan> spans = StaffSpans(staff);
    ASSERT_EQ(c.after.size(), spans.size());
    for (size_t k = 0; k < spans.size(); ++k) EXPECT_EQ(c.after[k], spans[k]) << k;
    // The page still shows the note split where the earlier one ended.
    const Written& first = c.before[static_cast<size_t>(c.earlier)];
    // The joined note is looked up by pitch because it may have changed index. In "into a chord's
    // longer last member" it lasts 3 * Q, but its splitLength is Q, the length first written.
    int32_t shown = 0;
    for (int32_t i = 0; i < (*staff)->symbolCount; ++i)
      if (GetStaffSymbol(staff, i)->pitch == first.pitch && GetStaffSymbol(staff, i)->splitLength == first.duration) ++shown;
    EXPECT_EQ(c.linked ? 1 : 0, shown);
  }
}

TEST(TiedNotes, TheHeldChordIsBeamedAsItsContinuationWas) {
  // A beamed short chord tied to an unbeamed long one: the held chord is not
  // beamed on into the next bar.
  ScoreBuilder b;
  b.Measures(2);
  StaffHandle staff = b.AddStaff();
  Write(staff, {{55, Q / 2, true}, {48, Q / 2, false}, {55, Q, true}, {48, Q, false}, {60, Q, false}});
  // Set after Write, which replaces whole records and would wipe the flags.
  for (int32_t i = 0; i < 2; ++i) GetStaffSymbol(staff, i)->flags |= kBeamedToNext;
  ASSERT_TRUE(LinkTiedNotes(staff, 0, 2));
  // Index 2 again, but another note: the first link removed the later 55, so the later 48 moved
  // down from 3 to 2.
  ASSERT_TRUE(LinkTiedNotes(staff, 1, 2));
  ASSERT_EQ(3u, StaffSpans(staff).size());
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(Q + Q / 2, static_cast<int32_t>(GetStaffSymbol(staff, i)->duration)) << i;
    EXPECT_EQ(0, GetStaffSymbol(staff, i)->flags & kBeamedToNext) << i;
  }
}

TEST(TiedNotes, ANoteEndingASlurIsNotLinkedAway) {
  ScoreBuilder b;
  b.Measures(2);
  StaffHandle staff = b.AddStaff();
  Write(staff, {{60, Q, false}, {62, Q, false}, {62, Q, false}});
  // The 7 on both calls pairs the slur's two ends. Notes 1 and 2 have the same pitch and touch, so
  // the slur ending on note 2 is what stops the link; joining them would remove the symbol that
  // holds that end.
  SetElementLinkOut(staff, 0, 7, nullptr, kLinkSlur);
  SetElementLinkIn(staff, 2, 7, nullptr, kLinkSlur);
  EXPECT_FALSE(LinkTiedNotes(staff, 1, 2));
  EXPECT_EQ(3u, StaffSpans(staff).size());
}

}  // namespace
