/*
 * Maintains a score's list of staff groups: inclusive ranges of staff indexes, each with a kind, a
 * bar-line mode, an offset and names. Because the ranges are indexes, a staff inserted, deleted or
 * moved has to be reported to the Adjust functions, which shift the score's live list and the
 * lists stored in the document's views. Deletions and moves then drop the live groups left with a
 * single staff, unless they are marked showSingle. The queries at the end turn the list into
 * bracket widths and bar-line selectors.
 */
#include "score/structure/staff_groups.h"

#include <cstdio>
#include <cstring>

#include "foundation/memory/memory.h"
#include "score/document_record.h"
#include "score/score_handles.h"
#include "score/score_host.h"
#include "score/score_record.h"
#include "score/structure/score_views.h"
#include "score/staff_record.h"

namespace {

constexpr FourCharTag kGroupTag = MakeTag("grou");

StaffGroupList List(Handle list) { return reinterpret_cast<StaffGroupList>(list); }

void CopyName(char* to, const char* from) {
  // Cuts a name at 255 bytes, and null gives an empty name. The target must hold 256 bytes.
  std::snprintf(to, 256, "%s", from ? from : "");
}

// The document whose views show the score, or null.
DocumentRecord* ViewsOf(ScoreHandle score) {
  DocumentRecord* d = (*score)->document;
  // Null for a score that is not the document's current one; the view functions then return at
  // once.
  return d && d->currentScore == score ? d : nullptr;
}

int32_t GroupLeader(ScoreHandle score, int32_t index) {
  const int32_t first = GetStaffGroupFirstIndex(score, index);
  return first >= 0 ? first : index;
}

// How many of the system's staves lie in first..last.
int32_t ShownInRange(const SystemStaffList* system, int32_t first, int32_t last) {
  int32_t n = 0;
  for (int32_t i = 0; i < system->count; ++i)
    if (system->staves[i] >= first && system->staves[i] <= last) ++n;
  return n;
}

}  // namespace

int32_t CountStaffGroups(Handle list) { return RecordCount(List(list)); }

StaffGroupRecord* GetStaffGroup(ScoreHandle score, int32_t index) {
  StaffGroupList list = score ? List((*score)->staffGroups) : nullptr;
  if (!list || index < 0 || index >= RecordCount(list)) return nullptr;
  return &(*list)[index];
}

// The first append creates the handle and stores it through list; later ones grow the existing
// handle.
int32_t AppendStaffGroup(Handle* list, const StaffGroupRecord& group) {
  StaffGroupList groups = List(*list);
  const int32_t n = RecordCount(groups);
  if (!groups) {
    groups = NewRecordHandle<StaffGroupRecord>(1, kGroupTag);
    if (!groups) return -1;
    *list = AsHandle(groups);
  } else if (!ResizeRecordHandle(groups, n + 1)) {
    return -1;
  }
  (*groups)[n] = group;
  return n;
}

int32_t AddStaffGroup(ScoreHandle score, uint32_t kind, uint32_t barLineMode, int32_t firstStaff, int32_t lastStaff,
                      int32_t offset, const char* name, const char* shortName) {
  if (!score) return -1;
  StaffGroupRecord g = {};
  g.kind = kind;
  g.barLineMode = barLineMode;
  g.firstStaff = static_cast<int16_t>(firstStaff);
  g.lastStaff = static_cast<int16_t>(lastStaff);
  g.offset = static_cast<int16_t>(offset < 0 ? 0 : offset);
  CopyName(g.name, name);
  CopyName(g.shortName, shortName);
  g.nameStyle = TextStyle{0, 0, 0, 12, {0, 0, 0}};
  // The host may replace the default style. The short name's style is copied afterwards, so both
  // names get the same one.
  if (auto pref = ScoreLyrics().GetTextStylePreference) pref(2, &g.nameStyle);
  g.shortNameStyle = g.nameStyle;
  return AppendStaffGroup(&(*score)->staffGroups, g);
}

// Later groups move down by one, so loops that delete run from the end, and a pointer from
// GetStaffGroup must not be used after this call.
void DeleteStaffGroup(ScoreHandle score, int32_t index) {
  StaffGroupList list = score ? List((*score)->staffGroups) : nullptr;
  const int32_t n = RecordCount(list);
  if (index < 0 || index >= n) return;
  std::memmove(&(*list)[index], &(*list)[index + 1], sizeof(StaffGroupRecord) * static_cast<size_t>(n - index - 1));
  if (n == 1) DisposeHandleRef(&(*score)->staffGroups);
  else ResizeRecordHandle(list, n - 1);
}

Handle DuplicateStaffGroups(ScoreHandle score) {
  return score ? AsHandle(DuplicateRecordHandle(List((*score)->staffGroups))) : nullptr;
}

void FreeStaffGroups(ScoreHandle score) {
  if (score) DisposeHandleRef(&(*score)->staffGroups);
}

// ---- Index upkeep ----

void AdjustGroupListForDeletion(Handle list, int32_t staff) {
  StaffGroupList groups = List(list);
  for (int32_t i = 0; i < RecordCount(groups); ++i) {
    StaffGroupRecord& g = (*groups)[i];
    // Deleting staff 1 turns group 2..4 into 1..3; deleting 2, 3 or 4 gives 2..3; deleting 5
    // changes nothing. Deleting the only staff of 3..3 leaves 3..2, an empty range.
    if (g.firstStaff > staff && g.firstStaff > 0) --g.firstStaff;
    if (g.lastStaff >= staff) --g.lastStaff;
  }
}

void AdjustGroupListForInsertion(Handle list, int32_t staff) {
  StaffGroupList groups = List(list);
  for (int32_t i = 0; i < RecordCount(groups); ++i) {
    StaffGroupRecord& g = (*groups)[i];
    // A staff inserted at the group's first index stays outside and pushes the group down: 2..4
    // becomes 3..5. Inserted at 3 or 4 it joins the group, giving 2..5.
    if (g.firstStaff >= staff) ++g.firstStaff;
    if (g.lastStaff >= staff) ++g.lastStaff;
  }
}

void AdjustGroupListForMove(Handle list, int32_t from, int32_t to) {
  // Maps an index through a removal at from and an insertion at to. Moving staff 1 to 3 sends 1 to
  // 3, 2 to 1 and 3 to 2, while 0 and 4 stay.
  auto moved = [&](int16_t s) -> int16_t {
    if (s == from) return static_cast<int16_t>(to);
    const int32_t t = s > from ? s - 1 : s;
    return static_cast<int16_t>(t >= to ? t + 1 : t);
  };
  StaffGroupList groups = List(list);
  for (int32_t i = 0; i < RecordCount(groups); ++i) {
    StaffGroupRecord& g = (*groups)[i];
    g.firstStaff = moved(g.firstStaff);
    g.lastStaff = moved(g.lastStaff);
  }
}

void AdjustStaffGroupsForDeletion(ScoreHandle score, int32_t staff) {
  if (!score) return;
  AdjustGroupListForDeletion((*score)->staffGroups, staff);
  AdjustViewGroupsForDeletion(ViewsOf(score), staff);
  // Drops emptied groups from the live list only, not from the views' stored lists.
  RemoveEmptyStaffGroups(score);
}

void AdjustStaffGroupsForInsertion(ScoreHandle score, int32_t staff) {
  if (!score) return;
  AdjustGroupListForInsertion((*score)->staffGroups, staff);
  // An insertion cannot shorten a range, so no removal of empty groups follows.
  AdjustViewGroupsForInsertion(ViewsOf(score), staff);
}

void AdjustStaffGroupsForMove(ScoreHandle score, int32_t from, int32_t to) {
  if (!score) return;
  AdjustGroupListForMove((*score)->staffGroups, from, to);
  AdjustViewGroupsForMove(ViewsOf(score), from, to);
  RemoveEmptyStaffGroups(score);
}

void RemoveEmptyStaffGroups(ScoreHandle score) {
  for (int32_t i = CountStaffGroups(score ? (*score)->staffGroups : nullptr) - 1; i >= 0; --i) {
    const StaffGroupRecord* g = GetStaffGroup(score, i);
    if (!g->showSingle && g->lastStaff <= g->firstStaff) DeleteStaffGroup(score, i);
  }
}

// Moves both ends to the first staff of their staff group. With leaders 0 and 2 among staves 0 to
// 3, range 1..3 becomes 0..2. A range inside one staff group shrinks to a single staff and is
// removed unless showSingle is set.
void NormalizeStaffGroupRanges(ScoreHandle score) {
  for (int32_t i = 0; i < CountStaffGroups(score ? (*score)->staffGroups : nullptr); ++i) {
    StaffGroupRecord* g = GetStaffGroup(score, i);
    if (g->firstStaff >= 0 && g->firstStaff < (*score)->staffCount)
      g->firstStaff = static_cast<int16_t>(GroupLeader(score, g->firstStaff));
    if (g->lastStaff >= 0 && g->lastStaff < (*score)->staffCount)
      g->lastStaff = static_cast<int16_t>(GroupLeader(score, g->lastStaff));
  }
  RemoveEmptyStaffGroups(score);
}

int32_t DropInvalidStaffGroups(ScoreHandle score) {
  int32_t dropped = 0;
  for (int32_t i = CountStaffGroups(score ? (*score)->staffGroups : nullptr) - 1; i >= 0; --i) {
    const StaffGroupRecord* g = GetStaffGroup(score, i);
    // A range of one staff passes here. With the ends in order, checking the lower against 0 and
    // the upper against the staff count bounds both.
    if (g->firstStaff < 0 || g->lastStaff >= (*score)->staffCount || g->firstStaff > g->lastStaff) {
      DeleteStaffGroup(score, i);
      ++dropped;
    }
  }
  return dropped;
}

// ---- Queries ----

int32_t GetStaffGroupBracketWidth(ScoreHandle score, const SystemStaffList* system, int32_t first, int32_t last) {
  int32_t width = 2;
  for (int32_t i = 0; i < CountStaffGroups(score ? (*score)->staffGroups : nullptr); ++i) {
    const StaffGroupRecord* g = GetStaffGroup(score, i);
    if (g->lastStaff < first || g->firstStaff > last) continue;
    // A group with just one staff shown in this system takes no room, unless it is marked
    // showSingle.
    if (system && !g->showSingle && ShownInRange(system, g->firstStaff, g->lastStaff) == 1) continue;
    // With offset 4 a bracket needs 16 and another kind 10. The widest need wins; the needs are
    // not added up, as each offset already holds the distance.
    const int32_t need = g->offset + (g->kind == kGroupBracket ? 12 : 6);
    if (need > width) width = need;
  }
  return width;
}

// Prefers the first shown staff at or after from, else the last shown one inside low..high. With
// staves 0, 2, 5 shown and the range 0..4, both from 1 and from 3 give 2. The system's list must
// be in ascending order.
int32_t FindVisibleStaffInSystem(const SystemStaffList* system, int32_t from, int32_t low, int32_t high) {
  if (!system) return -1;
  int32_t lastInRange = -1;
  for (int32_t i = 0; i < system->count; ++i) {
    const int32_t s = system->staves[i];
    if (s < low || s > high) continue;
    if (s >= from) return s;
    lastInRange = s;
  }
  return lastInRange;
}

// Mark 1 opens a group and the next mark 2, on the same staff or below, closes it; an opening
// without a close makes no group. Braces are added first, so a bracket over the same staves is
// placed outside them: a lone brace gets offset 2, and the bracket then gets 2 + 6 = 8.
void CreateStaffGroupsFromMarks(ScoreHandle score) {
  if (!score) return;
  for (int pass = 0; pass < 2; ++pass) {
    const bool braces = pass == 0;
    const uint32_t mode = (*score)->groupOptions[braces ? 0 : 1] ? 1 : 0;
    for (int32_t i = 0; i < (*score)->staffCount; ++i) {
      const StaffRecord& s = **GetScoreStaff(score, i);
      if ((braces ? s.braceMark : s.bracketMark) != 1) continue;
      for (int32_t j = i; j < (*score)->staffCount; ++j) {
        const StaffRecord& e = **GetScoreStaff(score, j);
        if ((braces ? e.braceMark : e.bracketMark) != 2) continue;
        AddStaffGroup(score, braces ? kGroupBraceBoth : kGroupBracket, mode, i, j,
                      GetStaffGroupBracketWidth(score, nullptr, i, j), nullptr, nullptr);
        break;
      }
    }
  }
}

namespace {

template <class Test>
bool AnyBracket(StaffHandle staff, Test test) {
  if (!staff || !(*staff)->score) return false;
  ScoreHandle score = (*staff)->score;
  for (int32_t i = 0; i < CountStaffGroups((*score)->staffGroups); ++i) {
    const StaffGroupRecord* g = GetStaffGroup(score, i);
    if (g->kind == kGroupBracket && test(*g, (*staff)->index, score)) return true;
  }
  return false;
}

}  // namespace

bool StaffStartsBracket(StaffHandle staff) {
  return AnyBracket(staff, [](const StaffGroupRecord& g, int32_t s, ScoreHandle) { return g.firstStaff == s; });
}

bool StaffEndsBracket(StaffHandle staff) {
  return AnyBracket(staff, [](const StaffGroupRecord& g, int32_t s, ScoreHandle score) {
    // The stored end may be the first staff of a staff group, so it is widened to that group's
    // last staff. If staves 2 and 3 form a staff group and the end is 2, staff 3 ends the bracket.
    return g.lastStaff >= 0 && g.lastStaff < (*score)->staffCount && GetStaffGroupLastIndex(score, g.lastStaff) == s;
  });
}

bool IsStaffInBracket(StaffHandle staff) {
  return AnyBracket(staff,
                    [](const StaffGroupRecord& g, int32_t s, ScoreHandle) { return s >= g.firstStaff && s <= g.lastStaff; });
}

void ComputeStaffBarLineSelectors(StaffHandle staff, int32_t selectors[4]) {
  selectors[0] = 1, selectors[1] = 2, selectors[2] = 1, selectors[3] = 2;
  if (!staff || !(*staff)->score) return;
  ScoreHandle score = (*staff)->score;
  const int32_t s = (*staff)->index;
  for (int32_t i = 0; i < CountStaffGroups((*score)->staffGroups); ++i) {
    const StaffGroupRecord* g = GetStaffGroup(score, i);
    if (g->barLineMode == 0 || s < g->firstStaff || s > g->lastStaff) continue;
    // Mode 2 sets only the first two selectors. Groups are applied in list order, so a later one
    // can overwrite them.
    if (g->barLineMode == 2) {
      const bool first = s == g->firstStaff;
      selectors[0] = first ? 2 : 4;
      selectors[1] = first ? 3 : 1;
      continue;
    }
    // For a group 1..3 in this mode, starting from the defaults, staff 1 gets 1, 3, 1, 3, staff 2
    // gets 0, 3, 0, 3 and staff 3 gets 0, 2, 0, 2.
    if (s != g->firstStaff) selectors[0] = selectors[2] = 0;
    if (s != g->lastStaff) selectors[1] = selectors[3] = 3;
  }
}

// Fills one row of four per staff of the system, so the caller must provide system->count rows.
// The last two slots are in the opposite order to those of ComputeStaffBarLineSelectors: here
// slots 0 and 3 go together, and 1 and 2.
void SetSystemBarLineJoins(ScoreHandle score, const SystemStaffList* system, int32_t (*selectors)[4]) {
  if (!system || !selectors) return;
  for (int32_t e = 0; e < system->count; ++e) {
    selectors[e][0] = 1, selectors[e][1] = 2, selectors[e][2] = 2, selectors[e][3] = 1;
  }
  for (int32_t i = 0; i < CountStaffGroups(score ? (*score)->staffGroups : nullptr); ++i) {
    const StaffGroupRecord* g = GetStaffGroup(score, i);
    if (g->barLineMode == 0) continue;
    // Starts afresh for each group, so a join links only shown staves of the same group. With
    // group 0..3 and only staves 0 and 3 shown, their rows become 1, 3, 3, 1 and 0, 2, 2, 0.
    int32_t previous = -1;
    for (int32_t e = 0; e < system->count; ++e) {
      const int32_t s = system->staves[e];
      if (s < g->firstStaff || s > g->lastStaff) continue;
      if (g->barLineMode == 2) {
        const bool first = s == g->firstStaff;
        selectors[e][0] = first ? 2 : 4;
        selectors[e][1] = first ? 3 : 1;
      } else if (previous >= 0) {
        // Through the frames from the group's first shown staff to its last.
        selectors[e][0] = selectors[e][3] = 0;
        selectors[previous][1] = selectors[previous][2] = 3;
      }
      previous = e;
    }
  }
}
