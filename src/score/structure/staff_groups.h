// Staff groups: brackets, braces, boxes and line brackets tying a range of
// consecutive staves together, with an optional name and a choice of how
// bar lines run through the group. A score keeps them in `staffGroups`, a
// handle of `StaffGroupRecord`s (tag 'grou'); the indexes follow every
// staff insertion, deletion and move, in the score and in every score view.
// The drawing of brackets and names joins with the page layout; what the
// layout needs of the groups (widths, bar-line selectors) lives here.
// Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "score/text_style.h"

struct ScoreRecord;
struct StaffRecord;
using ScoreHandle = ScoreRecord**;
using StaffHandle = StaffRecord**;

enum : uint32_t {
  kGroupBracket = 0,
  kGroupBraceBoth = 1,
  kGroupBraceTop = 2,
  kGroupBraceBottom = 3,
  kGroupBraceNone = 4,
  kGroupBox = 5,
  kGroupLineBracket = 6,
};

struct StaffGroupRecord {
  uint32_t kind;
  uint32_t barLineMode;  // 0 not joined; 2 only between the staves; else through the group
  int16_t firstStaff;
  int16_t lastStaff;
  int16_t offset;  // 72 dpi, never negative
  int16_t topExtension;
  int16_t bottomExtension;
  char name[256];
  int16_t nameX;
  int16_t nameY;
  TextStyle nameStyle;
  uint16_t nameCharset;
  char shortName[256];
  int16_t shortNameX;
  int16_t shortNameY;
  TextStyle shortNameStyle;
  uint16_t shortNameCharset;
  uint8_t showSingle;  // kept and drawn even over one staff
};

using StaffGroupList = StaffGroupRecord**;

// The staves a laid-out system shows, in order (indexes into the score).
struct SystemStaffList {
  const int16_t* staves;
  int32_t count;
};

int32_t CountStaffGroups(Handle list);
// The group at an index, or null. Valid until the list changes.
StaffGroupRecord* GetStaffGroup(ScoreHandle score, int32_t index);
// Names may be null (empty); both styles from text-style preference 2. The
// new index, -1 when memory runs out.
int32_t AddStaffGroup(ScoreHandle score, uint32_t kind, uint32_t barLineMode, int32_t firstStaff, int32_t lastStaff,
                      int32_t offset, const char* name, const char* shortName);
// Appends a record as given; -1 when memory runs out.
int32_t AppendStaffGroup(Handle* list, const StaffGroupRecord& group);
void DeleteStaffGroup(ScoreHandle score, int32_t index);
Handle DuplicateStaffGroups(ScoreHandle score);
void FreeStaffGroups(ScoreHandle score);

// Index upkeep of one list (the score's or a view's), without removing the
// groups left empty.
void AdjustGroupListForDeletion(Handle list, int32_t staff);
void AdjustGroupListForInsertion(Handle list, int32_t staff);
void AdjustGroupListForMove(Handle list, int32_t from, int32_t to);
// The score's groups and every view's follow; empty groups then go.
void AdjustStaffGroupsForDeletion(ScoreHandle score, int32_t staff);
void AdjustStaffGroupsForInsertion(ScoreHandle score, int32_t staff);
void AdjustStaffGroupsForMove(ScoreHandle score, int32_t from, int32_t to);
void RemoveEmptyStaffGroups(ScoreHandle score);
void NormalizeStaffGroupRanges(ScoreHandle score);
// Groups naming staves outside the score, or reversed, are dropped (read
// from a file); the number dropped.
int32_t DropInvalidStaffGroups(ScoreHandle score);

int32_t GetStaffGroupBracketWidth(ScoreHandle score, const SystemStaffList* system, int32_t first, int32_t last);
int32_t FindVisibleStaffInSystem(const SystemStaffList* system, int32_t from, int32_t low, int32_t high);
void CreateStaffGroupsFromMarks(ScoreHandle score);
bool StaffStartsBracket(StaffHandle staff);
bool StaffEndsBracket(StaffHandle staff);
bool IsStaffInBracket(StaffHandle staff);

// Bar-line selectors (0 frame top, 1 top line, 2 bottom line, 3 frame
// bottom, 4 the previous shown staff's bottom line): first top, first
// bottom, second top, second bottom of a staff from its groups.
void ComputeStaffBarLineSelectors(StaffHandle staff, int32_t selectors[4]);
// The selectors of a system's entries (first top, first bottom, second
// bottom, second top), one row of four per shown staff.
void SetSystemBarLineJoins(ScoreHandle score, const SystemStaffList* system, int32_t (*selectors)[4]);
