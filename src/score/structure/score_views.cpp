/*
 * Keeps the stored record of each score view in step with the live score. A document has one live
 * state, held in its current score, page settings and texts, and a record for each view besides
 * the main layout's own. On a switch the live state is copied into the outgoing record, the parts
 * that record does not own are handled on behalf of the main layout, and the incoming record is
 * then loaded, with its unowned parts taken from the main layout. Records name staves by staff id,
 * and only the first staff of a staff group gets an entry. Index -1 stands for the main layout.
 */
#include "score/structure/score_views.h"

#include <algorithm>
#include <cstring>

#include "foundation/memory/memory.h"
#include "score/time/measure_attributes.h"
#include "score/score_handles.h"
#include "score/score_host.h"
#include "score/structure/score_maintenance.h"
#include "score/score_record.h"
#include "score/structure/staff_groups.h"
#include "score/staff_record.h"

namespace {

constexpr FourCharTag kEntryTag = MakeTag("tvue");

ScoreHandle Score(const DocumentRecord* d) { return d ? d->currentScore : nullptr; }

// The stored count is capped by the number of records the handle holds: a count of 5 over 3
// records gives 3, so loops stay inside the table.
int32_t ViewCount(const DocumentRecord* d) {
  return d && d->scoreViews ? std::min<int32_t>(d->scoreViewCount, RecordCount(d->scoreViews)) : 0;
}

int32_t EntryCount(const ScoreViewRecord* view) { return view ? RecordCount(view->staffEntries) : 0; }

bool IsLeader(ScoreHandle score, int32_t index) { return GetStaffGroupFirstIndex(score, index) == index; }

// Entries are kept for the first staff of a group only, so lookups are turned to that staff.
// Without a score, or when no such staff is found, the staff stands for itself.
StaffHandle Leader(ScoreHandle score, StaffHandle staff) {
  if (!score || !staff) return staff;
  const int32_t first = GetStaffGroupFirstIndex(score, (*staff)->index);
  StaffHandle leader = GetScoreStaff(score, first);
  return leader ? leader : staff;
}

// Null means either that the staff has no events or that memory ran out; callers compare with the
// staff's own handle to tell the two apart.
Handle CopyEvents(StaffHandle staff) {
  return (*staff)->measureEvents ? HandToHand((*staff)->measureEvents) : nullptr;
}

ViewStaffLayout LayoutOf(StaffHandle staff) {
  return ViewStaffLayout{(*staff)->lineCount, (*staff)->lineSpacing, (*staff)->staffSize};
}

// The staff takes the entry's copies as the view's use flags say.
void TakeEntry(const ScoreViewRecord* view, const ViewStaffEntry& e, StaffHandle staff) {
  // The old events go only once the copy exists or the entry has none. If the copy fails, the
  // staff keeps its list and its count together.
  if (view->useFlags[kViewOwnsMeasureEvents]) {
    Handle copy = e.measureEvents ? HandToHand(e.measureEvents) : nullptr;
    if (!e.measureEvents || copy) {
      DisposeHandleRef(&(*staff)->measureEvents);
      (*staff)->measureEvents = copy;
      (*staff)->measureEventCount = copy ? e.measureEventCount : 0;
    }
  }
  if (view->useFlags[kViewOwnsStaffLayout]) {
    (*staff)->lineCount = e.layout.lineCount;
    (*staff)->lineSpacing = e.layout.lineSpacing;
    (*staff)->staffSize = e.layout.staffSize;
    // Called after the three layout fields are written, so that the host measures with the new
    // values.
    if (auto measure = ScoreLyrics().RemeasureStaffBands) measure(staff);
  }
}

void CopyTexts(DocumentTextBlock (&to)[3], const DocumentTextBlock (&from)[3]) {
  for (int i = 0; i < 3; ++i) to[i] = from[i];
}

// Copies before disposing, so a failed copy cannot leave the target empty. A null source does
// empty it.
void ReplaceHandle(Handle* target, Handle source) {
  Handle copy = source ? HandToHand(source) : nullptr;
  if (source && !copy) return;  // out of memory: keep what there is
  DisposeHandleRef(target);
  *target = copy;
}

}  // namespace

int32_t GetCurrentViewIndex(const DocumentRecord* document) { return document ? document->currentViewIndex : -1; }

int32_t CountScoreViews(const DocumentRecord* document) { return ViewCount(document); }

// The main layout's id wins: a view that repeats it, or repeats an earlier view's, is reset to 0,
// and every view at 0 is then numbered above the largest id kept. With main 1 and views 1, 3, 3, 0
// the views end as 4, 3, 5, 6 and the answer is 6.
int32_t AssignViewIds(DocumentRecord* document) {
  if (!document) return 0;
  const uint32_t main = document->mainLayoutState.viewId;
  const int32_t n = ViewCount(document);
  uint32_t largest = main;
  for (int32_t v = 0; v < n; ++v) {
    ScoreViewRecord& view = (*document->scoreViews)[v];
    bool repeated = view.viewId == main && main != 0;
    for (int32_t k = 0; k < v && !repeated; ++k) repeated = (*document->scoreViews)[k].viewId == view.viewId;
    if (repeated) view.viewId = 0;
    if (view.viewId > largest) largest = view.viewId;
  }
  // New ids are handed out only after the whole table is scanned, since a later view may hold a
  // larger id than those seen so far.
  for (int32_t v = 0; v < n; ++v)
    if ((*document->scoreViews)[v].viewId == 0) (*document->scoreViews)[v].viewId = ++largest;
  // Ids are unsigned but the answer is signed, hence the cap on the answer.
  if (largest > INT32_MAX) largest = INT32_MAX;
  return static_cast<int32_t>(largest);
}

// An index past the last view also falls back to the main layout's record, so only a null document
// gives null. The result may point into the view table's block; do not keep it across a resize of
// that table.
ScoreViewRecord* GetViewRecord(DocumentRecord* document, int32_t index) {
  if (!document) return nullptr;
  if (index < 0 || ViewCount(document) == 0 || index >= ViewCount(document)) return &document->mainLayoutState;
  return &(*document->scoreViews)[index];
}

ScoreViewRecord* GetCurrentViewRecord(DocumentRecord* document) {
  return GetViewRecord(document, GetCurrentViewIndex(document));
}

// Id -1 is answered before the document is looked at. The separate -2 lets a caller tell an
// unknown id from the main layout.
int32_t FindViewIndexById(DocumentRecord* document, int32_t id) {
  if (id == -1) return -1;
  if (!document || ViewCount(document) == 0) return -2;
  if (static_cast<uint32_t>(id) == document->mainLayoutState.viewId) return -1;
  for (int32_t v = 0; v < ViewCount(document); ++v)
    if ((*document->scoreViews)[v].viewId == static_cast<uint32_t>(id)) return v;
  return -2;
}

int32_t CountViewStaffEntries(DocumentRecord* document, int32_t index) {
  return EntryCount(GetViewRecord(document, index));
}

StaffHandle FindStaffById(DocumentRecord* document, uint32_t id) {
  ScoreHandle score = Score(document);
  for (int32_t i = 0; score && i < (*score)->staffCount; ++i)
    if (StaffHandle staff = GetScoreStaff(score, i); staff && (*staff)->staffId == id) return staff;
  return nullptr;
}

// Every staff of a group gets the answer of the group's first staff. Compare the result with 0
// unless the view is known to have entries, because the case without entries answers in other
// terms.
int32_t FindViewStaffEntry(DocumentRecord* document, int32_t index, StaffHandle staff) {
  ScoreHandle score = Score(document);
  if (!staff) return -1;
  staff = Leader(score, staff);
  const ScoreViewRecord* view = GetViewRecord(document, index);
  if (EntryCount(view) == 0) {
    // While the document has no views and the main layout has no entries, the live display state
    // decides. The answer is then a staff index, not a position in an entry list.
    if (index < 0 && ViewCount(document) == 0)
      return score && IsStaffDisplayed(score, (*staff)->index) ? (*staff)->index : -1;
    return -1;
  }
  for (int32_t i = 0; i < EntryCount(view); ++i)
    if ((*view->staffEntries)[i].staffId == (*staff)->staffId) return i;
  return -1;
}

bool IsStaffVisibleInView(DocumentRecord* document, StaffHandle staff) {
  ScoreHandle score = Score(document);
  if (!staff) return false;
  staff = Leader(score, staff);
  if (ViewCount(document) == 0) return score && IsStaffDisplayed(score, (*staff)->index);
  // In this mode the staves count as visible, whatever the current view holds, until the layout
  // flag is set; from then on the current view's entries decide.
  if (score && (*score)->scoreViewMode == 0 && !IsLayoutFlagSet()) return true;
  return FindViewStaffEntry(document, GetCurrentViewIndex(document), staff) >= 0;
}

// On failure the caller still owns the entry's event list and has to free it, as AddViewStaffEntry
// does.
bool AppendViewStaffEntry(ScoreViewRecord* view, const ViewStaffEntry& entry) {
  if (!view) return false;
  const int32_t n = EntryCount(view);
  if (!view->staffEntries) {
    view->staffEntries = NewRecordHandle<ViewStaffEntry>(1, kEntryTag);
    if (!view->staffEntries) return false;
  } else if (!ResizeRecordHandle(view->staffEntries, n + 1)) {
    return false;
  }
  (*view->staffEntries)[n] = entry;
  return true;
}

bool AddViewStaffEntry(DocumentRecord* document, int32_t index, StaffHandle staff) {
  ScoreViewRecord* view = GetViewRecord(document, index);
  if (!view || !staff) return false;
  // Entries find their staff by id and 0 means not numbered yet, so the staff gets its id before
  // the entry is filled.
  if ((*staff)->staffId == 0) (*staff)->staffId = static_cast<uint32_t>(NewDocumentIdentifier(document));
  ViewStaffEntry e = {};
  e.staffId = (*staff)->staffId;
  e.measureEvents = CopyEvents(staff);
  // A null copy of existing events means memory ran out. Going on would record the staff as having
  // no events.
  if ((*staff)->measureEvents && !e.measureEvents) return false;
  e.measureEventCount = e.measureEvents ? (*staff)->measureEventCount : 0;
  e.layout = LayoutOf(staff);
  if (AppendViewStaffEntry(view, e)) return true;
  // The entry was not stored, so the copy made above still belongs to this call.
  DisposeHandleRef(&e.measureEvents);
  return false;
}

void RemoveViewStaffEntry(ScoreViewRecord* view, int32_t entry) {
  const int32_t n = EntryCount(view);
  if (entry < 0 || entry >= n) return;
  // The events are freed first, because the move below overwrites this entry's handle to them.
  DisposeHandleRef(&(*view->staffEntries)[entry].measureEvents);
  // Removing entry 1 of 4 moves 4 - 1 - 1 = 2 entries down; removing the last one moves nothing.
  std::memmove(&(*view->staffEntries)[entry], &(*view->staffEntries)[entry + 1],
               sizeof(ViewStaffEntry) * static_cast<size_t>(n - entry - 1));
  // The last entry takes the whole handle with it instead of shrinking it to no records.
  if (n == 1) DisposeRecordHandle(view->staffEntries);
  else ResizeRecordHandle(view->staffEntries, n - 1);
}

void FreeViewStaffEntries(ScoreViewRecord* view) {
  while (EntryCount(view) > 0) RemoveViewStaffEntry(view, EntryCount(view) - 1);
  // Catches a handle that exists but holds no records, which the loop does not reach.
  if (view) DisposeRecordHandle(view->staffEntries);
}

// Frees what hangs from the record, not the record itself, which lies in the view table or in the
// document. The entries go first, since their event lists are reached only through them.
void FreeScoreViewRecord(ScoreViewRecord* view) {
  if (!view) return;
  FreeViewStaffEntries(view);
  DisposeRecordHandle(view->measureTable);
  DisposeStoredBlocks(&view->stored);
  DisposeHandleRef(&view->groups);
  DisposeHandleRef(&view->pages);
}

// ---- Saving and applying ----

void SaveViewStaffEntries(DocumentRecord* document, int32_t index) {
  ScoreHandle score = Score(document);
  ScoreViewRecord* view = GetViewRecord(document, index);
  if (!score || !view) return;
  // The list is rebuilt from nothing in score order. A group leader left out here is one that
  // ApplyViewStaffEntries will hide.
  FreeViewStaffEntries(view);
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    if (IsLeader(score, i) && !(*staff)->hiddenInLayout) AddViewStaffEntry(document, index, staff);
  }
}

void ApplyViewStaffEntries(DocumentRecord* document, int32_t index) {
  ScoreHandle score = Score(document);
  const ScoreViewRecord* view = GetViewRecord(document, index);
  // An empty list is taken as nothing saved, and the staves keep the hidden flags they have.
  if (!score || EntryCount(view) == 0) return;
  // Carried from each leader to the staves after it, so a group's staves must lie next to each
  // other. With leaders 0 and 2 among four staves and an entry for staff 0 only, the flags become
  // 0, 0, 1, 1.
  uint8_t hidden = 0;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    if (IsLeader(score, i)) {
      const int32_t e = FindViewStaffEntry(document, index, staff);
      hidden = e < 0;
      // Only a shown leader is loaded from its entry; a staff that becomes hidden keeps its
      // present events and layout.
      if (e >= 0) TakeEntry(view, (*view->staffEntries)[e], staff);
    }
    (*staff)->hiddenInLayout = hidden;  // the other staves of a group follow their leader
  }
  // Shown and hidden staves change which staves carry lyrics.
  if (auto verses = ScorePlayback().AssignLyricVerseCounts) verses(score);
}

void SaveViewPages(DocumentRecord* document, int32_t index) {
  ScoreHandle score = Score(document);
  ScoreViewRecord* view = GetViewRecord(document, index);
  if (!score || !view) return;
  // Saved whether or not the record owns its pages; ownership is weighed when SelectScoreView
  // loads them.
  ReplaceHandle(&view->pages, (*score)->pages);
}

void ApplyViewPages(DocumentRecord* document, int32_t index) {
  ScoreHandle score = Score(document);
  const ScoreViewRecord* view = GetViewRecord(document, index);
  if (!score || !view) return;
  ReplaceHandle(&(*score)->pages, view->pages);
}

void SaveViewGroups(DocumentRecord* document, int32_t index) {
  ScoreHandle score = Score(document);
  ScoreViewRecord* view = GetViewRecord(document, index);
  // Unlike the pages, groups are stored only in a record that owns them. For the others
  // SelectScoreView passes the live groups to the main layout.
  if (!score || !view || !view->useFlags[kViewOwnsGroups]) return;
  ReplaceHandle(&view->groups, (*score)->staffGroups);
}

// Loads the record's groups whatever its use flags say; a record without groups clears the score's
// list.
void ApplyViewGroups(DocumentRecord* document, int32_t index) {
  ScoreHandle score = Score(document);
  if (!score) return;
  const ScoreViewRecord* view = index >= 0 && index < ViewCount(document) ? GetViewRecord(document, index)
                                                                         : &document->mainLayoutState;
  ReplaceHandle(&(*score)->staffGroups, view->groups);
}

// Copies the live state into the record. Apart from the groups, parts are stored regardless of the
// use flags, so a record can hold values it does not own, and readers must check the flag first.
void SaveScoreView(DocumentRecord* document, int32_t index) {
  ScoreHandle score = Score(document);
  ScoreViewRecord* view = GetViewRecord(document, index);
  if (!score || !view) return;
  view->pageSettings = document->pageSettings[0];
  std::memcpy(view->engraveSettings, (*score)->engraveSettings, sizeof view->engraveSettings);
  view->format = (*score)->format;
  view->concertPitch = IsConcertPitchDisplay(score);
  SaveViewStaffEntries(document, index);
  SaveViewPages(document, index);
  SaveViewGroups(document, index);
  CopyTexts(view->texts, document->texts);
}

// The order of steps matters: saving reads the live state under the old index, so it is finished
// before the index changes and the new state is written over the live one. An index outside the
// table selects the main layout. Selecting the current view again saves it and loads it back.
void SelectScoreView(DocumentRecord* document, int32_t index) {
  ScoreHandle score = Score(document);
  if (!score) return;
  const int32_t old = GetCurrentViewIndex(document);
  ScoreViewRecord* main = &document->mainLayoutState;
  SaveScoreView(document, old);
  if (old >= 0) {
    // What the outgoing view shares belongs to the main layout.
    const ScoreViewRecord* view = GetViewRecord(document, old);
    const uint8_t* owns = view->useFlags;
    // Page settings changed in a view that shares them go up to the main layout. The pages run the
    // other way: the main layout's stored pages are put back into the score.
    if (!owns[kViewOwnsPages]) {
      main->pageSettings = document->pageSettings[0];
      ApplyViewPages(document, -1);
    }
    if (!owns[kViewOwnsEngraving])
      std::memcpy(main->engraveSettings, (*score)->engraveSettings, sizeof main->engraveSettings);
    if (!owns[kViewOwnsFormat]) main->format = (*score)->format;
    if (!owns[kViewOwnsConcertPitch]) main->concertPitch = IsConcertPitchDisplay(score);
    // Walks the main layout's own entries, so a staff that only the outgoing view shows passes
    // nothing on.
    for (int32_t i = 0; i < EntryCount(main); ++i) {
      ViewStaffEntry& e = (*main->staffEntries)[i];
      StaffHandle staff = FindStaffById(document, e.staffId);
      if (!staff) continue;
      if (!owns[kViewOwnsMeasureEvents]) {
        Handle copy = CopyEvents(staff);
        // A null copy is accepted only when the staff really has no events; when memory ran out,
        // the main layout keeps its earlier list.
        if (!(*staff)->measureEvents || copy) {
          DisposeHandleRef(&e.measureEvents);
          e.measureEvents = copy;
          e.measureEventCount = copy ? (*staff)->measureEventCount : 0;
        }
      }
      if (!owns[kViewOwnsStaffLayout]) e.layout = LayoutOf(staff);
    }
    if (!owns[kViewOwnsGroups]) ReplaceHandle(&main->groups, (*score)->staffGroups);
    if (!owns[kViewOwnsTexts]) CopyTexts(main->texts, document->texts);
  }
  const int32_t now = index >= 0 && index < ViewCount(document) ? index : -1;
  document->currentViewIndex = static_cast<int16_t>(now);
  ApplyViewStaffEntries(document, now);
  const ScoreViewRecord* view = GetViewRecord(document, now);
  // A part comes from the new record when it owns it, else, for a view, from the main layout.
  auto from = [&](int32_t flag) -> const ScoreViewRecord* {
    if (view->useFlags[flag]) return view;
    // When the main layout itself is selected and its flag is clear, the answer is null and the
    // live value stays as it is.
    return now >= 0 ? main : nullptr;
  };
  if (const ScoreViewRecord* r = from(kViewOwnsPages)) {
    document->pageSettings[0] = r->pageSettings;
    // When the main layout is being selected, r is main as well and -1 equals now, so the test
    // holds for both cases.
    ApplyViewPages(document, r == main ? -1 : now);
  }
  NumberMeasures(score);
  if (const ScoreViewRecord* r = from(kViewOwnsEngraving))
    std::memcpy((*score)->engraveSettings, r->engraveSettings, sizeof r->engraveSettings);
  if (const ScoreViewRecord* r = from(kViewOwnsFormat)) (*score)->format = r->format;
  // Goes through the switch and not the field, because a change of pitch display also transposes
  // the staves.
  if (const ScoreViewRecord* r = from(kViewOwnsConcertPitch)) SetConcertPitchSwitch(score, r->concertPitch);
  if (const ScoreViewRecord* r = from(kViewOwnsGroups)) ReplaceHandle(&(*score)->staffGroups, r->groups);
  if (const ScoreViewRecord* r = from(kViewOwnsTexts)) CopyTexts(document->texts, r->texts);
  // Staves, pages and settings may all have changed, so every derived table is marked; this only
  // sets the bits.
  MarkScoreDirty(score, kDirtyAll);
  // Done last, so that a restart finds the new view fully loaded.
  if (auto playing = ScorePlayback().IsDocumentPlaying; playing && playing(score))
    if (auto restart = ScorePlayback().RestartScorePlayback) restart(score);
}

// Makes the live state the main layout's saved state, then loads the view that was current again.
// As the index is -1 by then, SelectScoreView takes the main layout as the outgoing side and skips
// the step for shared parts.
void ResetToMainView(DocumentRecord* document) {
  if (!document || !Score(document)) return;
  const int32_t current = GetCurrentViewIndex(document);
  // A caller may have set the flag already; it is cleared at the end only if this call set it.
  const bool wasSet = IsLayoutFlagSet();
  SetLayoutFlag(true);
  document->currentViewIndex = -1;
  ScoreViewRecord* main = &document->mainLayoutState;
  if (main->viewId == 0) main->viewId = static_cast<uint32_t>(NewDocumentIdentifier(document));
  // Must come before the save, since SaveViewGroups skips a record that does not own its groups.
  for (uint8_t& flag : main->useFlags) flag = 1;
  SaveScoreView(document, -1);
  if (current >= 0) SelectScoreView(document, current);
  if (!wasSet) ClearLayoutFlag();
}

// ---- Staves leaving the score ----

void RemoveStaffFromViews(ScoreHandle score, int32_t index) {
  // Call this while the staff is still in the score, because the id to look for is read from its
  // record.
  StaffHandle staff = GetScoreStaff(score, index);
  DocumentRecord* document = score ? (*score)->document : nullptr;
  // The entries describe the document's current score only. A staff is numbered before it is
  // entered, so id 0 means there is nothing to remove.
  if (!staff || !document || document->currentScore != score || (*staff)->staffId == 0) return;
  auto remove = [&](ScoreViewRecord* view) {
    // Runs from the end, because a removal moves the later entries down.
    for (int32_t i = EntryCount(view) - 1; i >= 0; --i)
      if ((*view->staffEntries)[i].staffId == (*staff)->staffId) RemoveViewStaffEntry(view, i);
  };
  remove(&document->mainLayoutState);
  for (int32_t v = 0; v < ViewCount(document); ++v) remove(&(*document->scoreViews)[v]);
}

// Groups name staves by index while entries use ids, so a change in the staff list must reach
// every stored group list, the main layout's included. The score's live list is adjusted
// separately, by AdjustStaffGroupsForDeletion.
void AdjustViewGroupsForDeletion(DocumentRecord* document, int32_t staff) {
  if (!document) return;
  AdjustGroupListForDeletion(document->mainLayoutState.groups, staff);
  for (int32_t v = 0; v < ViewCount(document); ++v) AdjustGroupListForDeletion((*document->scoreViews)[v].groups, staff);
}

void AdjustViewGroupsForInsertion(DocumentRecord* document, int32_t staff) {
  if (!document) return;
  AdjustGroupListForInsertion(document->mainLayoutState.groups, staff);
  for (int32_t v = 0; v < ViewCount(document); ++v)
    AdjustGroupListForInsertion((*document->scoreViews)[v].groups, staff);
}

void AdjustViewGroupsForMove(DocumentRecord* document, int32_t from, int32_t to) {
  if (!document) return;
  AdjustGroupListForMove(document->mainLayoutState.groups, from, to);
  for (int32_t v = 0; v < ViewCount(document); ++v) AdjustGroupListForMove((*document->scoreViews)[v].groups, from, to);
}

bool MatchesViewReference(DocumentRecord* document, StaffHandle staff, int32_t reference) {
  const int32_t current = GetCurrentViewIndex(document);
  switch (reference) {
    case kViewTagViewsOnly: return current >= 0;
    case kViewTagShowingStaff: return IsStaffVisibleInView(document, staff);
    case kViewTagMainLayout: return current < 0;
    case kViewTagAll: return true;
    // The test for current >= 0 is needed: FindViewIndexById answers -1 for the main layout's id,
    // which would otherwise equal the index of the main layout.
    default: return current >= 0 && FindViewIndexById(document, reference) == current;
  }
}

// There is no staff to ask about here, so kViewTagShowingStaff has no case of its own and is
// looked up like a view id.
bool MatchesCurrentView(DocumentRecord* document, int32_t reference) {
  const int32_t current = GetCurrentViewIndex(document);
  switch (reference) {
    case kViewTagViewsOnly: return current >= 0;
    case kViewTagAll: return true;
    case kViewTagMainLayout: return current < 0;
    default: return current >= 0 && FindViewIndexById(document, reference) == current;
  }
}

void RemoveStaleViewEntries(DocumentRecord* document) {
  // Without a current score no staff could be found and every entry would look stale, so nothing
  // is touched.
  if (!document || !Score(document)) return;
  auto clean = [&](ScoreViewRecord* view) {
    for (int32_t i = EntryCount(view) - 1; i >= 0; --i)
      if (!FindStaffById(document, (*view->staffEntries)[i].staffId)) RemoveViewStaffEntry(view, i);
  };
  clean(&document->mainLayoutState);
  for (int32_t v = 0; v < ViewCount(document); ++v) clean(&(*document->scoreViews)[v]);
}

void ClearLayoutFlag() { SetLayoutFlag(false); }

bool IsConcertPitchDisplay(ScoreHandle score) { return score && (*score)->concertPitchDisplay; }

bool SetConcertPitchSwitch(ScoreHandle score, bool on) {
  if (!score || IsConcertPitchDisplay(score) == on) return false;
  // The answer reports changed staves, not a changed switch: without the host's function only the
  // field is set, and the answer is false.
  if (auto change = ScorePlayback().SwitchConcertPitchDisplay) return change(score, on) != 0;
  (*score)->concertPitchDisplay = on ? 1 : 0;
  return false;
}
