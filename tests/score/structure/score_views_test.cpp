/*
 * Checks how a document switches between its main layout and its score views, and which state
 * belongs to which. Viewed builds a document with staves and views; the tests fill in staff
 * entries and use flags, call SelectScoreView, and compare the live document, score and staves
 * with what was stored. Leaving a layout keeps its state and selecting one brings its state back,
 * while whatever a view does not own is shared with the main layout, which has index -1. Other
 * tests cover view ids, staff visibility, stale entries and a round trip through the native file.
 */
#include "score/structure/score_views.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "score/time/measure_attributes.h"
#include "score/native/native_reader.h"
#include "score/score_host.h"
#include "score/structure/score_maintenance.h"
#include "score/structure/staff_groups.h"
#include "score/staff_record.h"
#include "support/score_builder.h"
#include "support/score_native_writer.h"

namespace {

// Members are initialised in the order they are declared, so builder must stay ahead of d and
// score, which are taken from it. The views start without staff entries; Shows adds them.
struct Viewed {
  ScoreBuilder builder;
  DocumentRecord* d = builder.document();
  ScoreHandle score = builder.score();
  std::vector<StaffHandle> staves;
  explicit Viewed(int count, int views) {
    for (int i = 0; i < count; ++i) staves.push_back(builder.AddStaff());
    for (int v = 0; v < views; ++v) builder.AddView();
  }
  ScoreViewRecord& View(int v) { return (*d->scoreViews)[v]; }
  // The view shows these staves (an entry each).
  void Shows(int v, const std::vector<int>& shown) {
    // A failed ASSERT leaves only this function, not the test that called it, and it needs a void
    // return type to compile.
    for (int i : shown) ASSERT_TRUE(AddViewStaffEntry(d, v, staves[static_cast<size_t>(i)]));
  }
  std::vector<int> Hidden() {
    std::vector<int> out;
    for (size_t i = 0; i < staves.size(); ++i) out.push_back((*staves[i])->hiddenInLayout);
    return out;
  }
};

TEST(ScoreViews, SelectingAViewShowsItsStavesAndAnIndexBeyondTheViewsIsTheMainLayout) {
  Viewed t(3, 2);
  t.Shows(0, {0, 2});
  ResetToMainView(t.d);
  // The verse counts follow the shown staves.
  static ScoreHandle gCounted;
  // The lambda captures nothing and reaches the variable because it is static. A static keeps its
  // value if the test runs again, so it is reset first.
  gCounted = nullptr;
  ScopedScorePlayback playback({.AssignLyricVerseCounts = [](ScoreHandle score) { gCounted = score; }});
  SelectScoreView(t.d, 0);
  EXPECT_EQ(t.score, gCounted);
  EXPECT_EQ(0, GetCurrentViewIndex(t.d));
  EXPECT_EQ((std::vector<int>{0, 1, 0}), t.Hidden());
  // With two views, 2 is the first index past the end. That one, a farther one and a negative one
  // other than -1 all end up at -1.
  for (int beyond : {2, 7, -4}) {
    SelectScoreView(t.d, beyond);
    EXPECT_EQ(-1, GetCurrentViewIndex(t.d)) << beyond;
    EXPECT_EQ((std::vector<int>{0, 0, 0}), t.Hidden()) << beyond;  // the main layout's entries
  }
}

// Through playback's and the text layer's slots: the verse counts after the
// staves changed, the bands of a staff taking the view's layout, and the
// view's own concert-pitch switch.
TEST(ScoreViews, SelectingAViewRecountsTheVersesRemeasuresTheBandsAndAppliesItsConcertPitch) {
  static int counted;
  static std::vector<int> switched;
  counted = 0;
  switched.clear();
  ScopedScorePlayback playback({.SwitchConcertPitchDisplay = [](ScoreHandle s, bool on) -> int16_t {
                                  (*s)->concertPitchDisplay = on;
                                  switched.push_back(on);
                                  return 1;
                                },
                                .AssignLyricVerseCounts = [](ScoreHandle) { ++counted; }});
  static std::vector<StaffHandle> measured;
  measured.clear();
  ScopedScoreLyrics lyrics({.RemeasureStaffBands = [](StaffHandle staff) { measured.push_back(staff); }});
  Viewed t(2, 1);
  t.Shows(0, {1});
  t.View(0).useFlags[kViewOwnsConcertPitch] = 1;
  t.View(0).concertPitch = 1;
  t.View(0).useFlags[kViewOwnsStaffLayout] = 1;
  ResetToMainView(t.d);
  // The reset to the main view may itself count and measure; clearing here leaves only the effects
  // of selecting view 0.
  counted = 0;
  measured.clear();
  SelectScoreView(t.d, 0);
  // How often the verses are counted is left open, while the concert pitch switch must come
  // exactly once and the measured staves must match exactly.
  EXPECT_GE(counted, 1);
  EXPECT_EQ((std::vector<int>{1}), switched);
  EXPECT_TRUE(IsConcertPitchDisplay(t.score));
  EXPECT_EQ(measured, std::vector<StaffHandle>{t.staves[1]});  // the staff that took the view's layout
}

TEST(ScoreViews, AViewOwningOnlyItsStavesSharesTheRestWithTheMainLayout) {
  Viewed t(2, 1);
  t.Shows(0, {1});
  t.View(0).useFlags[kViewOwnsStaffLayout] = 1;
  ResetToMainView(t.d);
  SelectScoreView(t.d, 0);
  // These three edits are made while the view is current. Texts, format and page settings are not
  // flagged as its own, so they must still be there after the switch back to the main layout.
  std::strcpy(t.d->texts[0].text, "Edited in the part");
  (*t.score)->format.optionA = 9;
  t.d->pageSettings[0].scale = 0.5f;
  SelectScoreView(t.d, -1);
  EXPECT_STREQ("Edited in the part", t.d->mainLayoutState.texts[0].text);
  EXPECT_STREQ("Edited in the part", t.d->texts[0].text);
  EXPECT_EQ(9, (*t.score)->format.optionA);
  EXPECT_EQ(0.5f, t.d->pageSettings[0].scale);
  // A view owning its texts keeps its own.
  t.View(0).useFlags[kViewOwnsTexts] = 1;
  // Written to the view's stored texts while the main layout is current, so the next switch loads
  // it and the title edited earlier stays with the main layout.
  std::strcpy(t.View(0).texts[0].text, "Part title");
  SelectScoreView(t.d, 0);
  EXPECT_STREQ("Part title", t.d->texts[0].text);
  SelectScoreView(t.d, -1);
  EXPECT_STREQ("Edited in the part", t.d->texts[0].text);
}

TEST(ScoreViews, OwnedMeasureEventsAndGroupsComeAndGoWithTheView) {
  Viewed t(3, 1);
  // Set before the staff entries are made, because an entry copies the staff's events at that
  // moment. The view thus starts with this event, and clearing it later is a change in the view
  // alone.
  SetStaffMeasureEvent(t.staves[0], 7, 1, 5);
  t.Shows(0, {0, 1, 2});
  t.View(0).useFlags[kViewOwnsMeasureEvents] = 1;
  t.View(0).useFlags[kViewOwnsGroups] = 1;
  ResetToMainView(t.d);
  AddStaffGroup(t.score, kGroupBracket, 1, 0, 2, 0, "Main", nullptr);
  SelectScoreView(t.d, 0);
  EXPECT_EQ(0, CountStaffGroups((*t.score)->staffGroups));  // the view has none of its own
  // The group added and the event cleared here belong to the view. Going to -1 must bring back the
  // one bracket and the one event of the main layout, and returning to 0 must bring back these
  // changes.
  AddStaffGroup(t.score, kGroupBraceBoth, 0, 1, 2, 0, "Part", nullptr);
  ClearStaffMeasureEvents(t.staves[0]);
  SelectScoreView(t.d, -1);
  ASSERT_EQ(1, CountStaffGroups((*t.score)->staffGroups));
  EXPECT_STREQ("Main", GetStaffGroup(t.score, 0)->name);
  EXPECT_EQ(1, CountStaffMeasureEvents(t.staves[0]));  // the main layout's
  SelectScoreView(t.d, 0);
  ASSERT_EQ(1, CountStaffGroups((*t.score)->staffGroups));
  EXPECT_STREQ("Part", GetStaffGroup(t.score, 0)->name);
  EXPECT_EQ(0, CountStaffMeasureEvents(t.staves[0]));  // as the view left them
}

TEST(ScoreViews, IdsAreMadeUniqueAndFoundById) {
  Viewed t(1, 3);
  t.d->mainLayoutState.viewId = 4;
  t.View(0).viewId = 9;
  t.View(1).viewId = 9;
  t.View(2).viewId = 4;
  // View 0 keeps 9. View 1 repeats it and gets the next id above the highest, 10; view 2 repeats
  // the main layout's 4 and gets 11, which is also the highest id and the answer.
  EXPECT_EQ(11, AssignViewIds(t.d));
  EXPECT_EQ(9u, t.View(0).viewId);
  EXPECT_EQ(10u, t.View(1).viewId);
  EXPECT_EQ(11u, t.View(2).viewId);
  struct Case {
    int32_t id, index;
  };
  // Both -1 and the main layout's own id answer -1, and an unknown id answers -2, so a failed
  // search cannot be taken for the main layout.
  for (const Case& c : {Case{-1, -1}, Case{4, -1}, Case{10, 1}, Case{12, -2}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.index, FindViewIndexById(t.d, c.id));
  }
}

// Once the views are marked used, display mode 0 consults the current view
// too; the call answers what the switch held before.
TEST(ScoreViews, MarkingTheViewsUsedMakesEveryModeFollowTheView) {
  Viewed t(3, 1);
  t.Shows(0, {0});
  // The flag is set without naming a document, so it outlasts this test's data; it is lowered here
  // and again at the end to give a known state.
  SetLayoutFlag(false);
  (*t.score)->scoreViewMode = 1;
  // The view is selected in display mode 1 and the mode then goes back to 0. View 0 stays current
  // but has no effect on visibility until the flag is raised.
  SelectScoreView(t.d, 0);
  (*t.score)->scoreViewMode = 0;
  EXPECT_TRUE(IsStaffVisibleInView(t.d, t.staves[2]));
  EXPECT_FALSE(MarkScoreViewsUsed());
  EXPECT_TRUE(IsLayoutFlagSet());
  EXPECT_FALSE(IsStaffVisibleInView(t.d, t.staves[2]));
  EXPECT_TRUE(IsStaffVisibleInView(t.d, t.staves[0]));
  EXPECT_TRUE(MarkScoreViewsUsed());
  SetLayoutFlag(false);
}

TEST(ScoreViews, VisibilityReferencesAndStaleEntries) {
  Viewed t(3, 1);
  t.Shows(0, {0});
  SetLayoutFlag(false);
  (*t.score)->scoreViewMode = 0;
  EXPECT_TRUE(IsStaffVisibleInView(t.d, t.staves[2]));  // display mode 0: every staff
  (*t.score)->scoreViewMode = 1;
  SelectScoreView(t.d, 0);
  EXPECT_TRUE(IsStaffVisibleInView(t.d, t.staves[0]));
  EXPECT_FALSE(IsStaffVisibleInView(t.d, t.staves[2]));
  const int32_t id = static_cast<int32_t>(t.View(0).viewId);
  struct Case {
    int32_t reference;
    bool inView, inMain;
  };
  // A view's id matches only while that view is current, the two layout tags match one side each,
  // and id + 1 matches neither.
  const Case cases[] = {{kViewTagAll, true, true}, {kViewTagMainLayout, false, true},
                        {kViewTagViewsOnly, true, false}, {id, true, false}, {id + 1, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    SelectScoreView(t.d, 0);
    EXPECT_EQ(c.inView, MatchesCurrentView(t.d, c.reference));
    SelectScoreView(t.d, -1);
    EXPECT_EQ(c.inMain, MatchesCurrentView(t.d, c.reference));
  }
  t.Shows(0, {1});
  (*t.staves[1])->staffId = 999;  // the entry names no staff any more
  // The staff's id was changed after its entry was made, so that entry no longer finds a staff and
  // one of the two remains. Deleting staff 0 then takes the last one.
  RemoveStaleViewEntries(t.d);
  EXPECT_EQ(1, CountViewStaffEntries(t.d, 0));
  DeleteStaff(t.score, 0, false);  // a deleted staff leaves every view
  EXPECT_EQ(0, CountViewStaffEntries(t.d, 0));
}

TEST(ScoreViews, ReadBackWithTheirEntriesFlagsAndGroups) {
  Viewed t(2, 2);
  t.Shows(0, {1});
  SetStaffMeasureEvent(t.staves[1], 7, 0, 3);
  t.Shows(1, {0, 1});
  t.View(0).useFlags[kViewOwnsGroups] = 1;
  t.View(0).showHiddenTempo = 1;
  StaffGroupRecord g = {};
  g.lastStaff = 1;
  std::strcpy(g.name, "Piano");
  AppendStaffGroup(&t.View(0).groups, g);
  std::strcpy(t.View(1).texts[2].text, "Part remarks");
  t.builder.Refresh();
  const std::vector<uint8_t> file = WriteNativeFile(t.d, true);
  DocumentRecord read;
  InitDocumentRecord(&read);
  std::string error;
  ASSERT_TRUE(LoadNativeScoreBytes(file.data(), file.size(), &read, &error)) << error;
  // The counts are asserted, not merely expected, because the lines after them index into the
  // records they cover.
  ASSERT_EQ(2, CountScoreViews(&read));
  const ScoreViewRecord& v0 = (*read.scoreViews)[0];
  EXPECT_EQ(1, v0.useFlags[kViewOwnsGroups]);
  EXPECT_EQ(1, v0.showHiddenTempo);
  ASSERT_EQ(1, CountViewStaffEntries(&read, 0));
  EXPECT_EQ((*t.staves[1])->staffId, (*v0.staffEntries)[0].staffId);
  EXPECT_EQ(0, (*v0.staffEntries)[0].measureEventCount);  // copied before the event was set
  ASSERT_EQ(1, CountStaffGroups(v0.groups));
  EXPECT_STREQ("Piano", (*reinterpret_cast<StaffGroupRecord**>(v0.groups))[0].name);
  EXPECT_EQ(2, CountViewStaffEntries(&read, 1));
  EXPECT_STREQ("Part remarks", (*read.scoreViews)[1].texts[2].text);
  // This record was not made by the builder, so its contents are released by hand.
  DisposeDocumentContents(&read);
}

}  // namespace
