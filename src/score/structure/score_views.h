// Score views: named selections of the current score's staves, each with
// its own page settings, pages, engraving settings, format, concert-pitch
// switch, staff groups and document texts, or sharing them with the main
// layout as its use flags say. The document keeps the views, the current
// index (-1 the main layout) and the main layout's own record. Selecting a
// view saves what the outgoing one owns and loads the incoming one's state
// into the document and its current score. Main thread only.
#pragma once
#include <cstdint>

#include "score/document_record.h"

struct StaffRecord;
using StaffHandle = StaffRecord**;

// View references of text items: every view, the views that show the
// staff, the main layout only, the score views only; else a view id.
enum : int32_t {
  kViewTagAll = 0,
  kViewTagMainLayout = -1,
  kViewTagShowingStaff = -2,
  kViewTagViewsOnly = -3,
};

int32_t GetCurrentViewIndex(const DocumentRecord* document);
int32_t CountScoreViews(const DocumentRecord* document);
// Ids unique within the document; the largest id.
int32_t AssignViewIds(DocumentRecord* document);
// A negative index, or a document without views: the main layout's record.
ScoreViewRecord* GetViewRecord(DocumentRecord* document, int32_t index);
ScoreViewRecord* GetCurrentViewRecord(DocumentRecord* document);
// -1 for id -1 or the main record's; -2 when none.
int32_t FindViewIndexById(DocumentRecord* document, int32_t id);

int32_t CountViewStaffEntries(DocumentRecord* document, int32_t index);
StaffHandle FindStaffById(DocumentRecord* document, uint32_t id);
int32_t FindViewStaffEntry(DocumentRecord* document, int32_t index, StaffHandle staff);
bool IsStaffVisibleInView(DocumentRecord* document, StaffHandle staff);
// False when memory ran out (nothing changed).
bool AddViewStaffEntry(DocumentRecord* document, int32_t index, StaffHandle staff);
// Appends an entry as given (its event list is taken over).
bool AppendViewStaffEntry(ScoreViewRecord* view, const ViewStaffEntry& entry);
void RemoveViewStaffEntry(ScoreViewRecord* view, int32_t entry);
void FreeViewStaffEntries(ScoreViewRecord* view);
// Frees everything the record owns.
void FreeScoreViewRecord(ScoreViewRecord* view);

void SaveViewStaffEntries(DocumentRecord* document, int32_t index);
void ApplyViewStaffEntries(DocumentRecord* document, int32_t index);
void SaveViewPages(DocumentRecord* document, int32_t index);
void ApplyViewPages(DocumentRecord* document, int32_t index);
void SaveViewGroups(DocumentRecord* document, int32_t index);
void ApplyViewGroups(DocumentRecord* document, int32_t index);
void SaveScoreView(DocumentRecord* document, int32_t index);
void SelectScoreView(DocumentRecord* document, int32_t index);
void ResetToMainView(DocumentRecord* document);

void RemoveStaffFromViews(ScoreHandle score, int32_t staff);
void AdjustViewGroupsForDeletion(DocumentRecord* document, int32_t staff);
void AdjustViewGroupsForInsertion(DocumentRecord* document, int32_t staff);
void AdjustViewGroupsForMove(DocumentRecord* document, int32_t from, int32_t to);
bool MatchesViewReference(DocumentRecord* document, StaffHandle staff, int32_t reference);
bool MatchesCurrentView(DocumentRecord* document, int32_t reference);
void RemoveStaleViewEntries(DocumentRecord* document);

// The program-wide layout flag set while a view's state is captured.
void ClearLayoutFlag();

bool IsConcertPitchDisplay(ScoreHandle score);
// Nothing and false when the flag already has that value; else the staves
// are transposed with it (through playback); true when a staff changed.
bool SetConcertPitchSwitch(ScoreHandle score, bool on);
