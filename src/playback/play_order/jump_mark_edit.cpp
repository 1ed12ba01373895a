// Jump marks: templates; the list; adding and deleting; finding; numbers,
// limits and text codes; measure removal.
#include "playback/play_order/jump_mark_edit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "foundation/memory/memory.h"
#include "playback/play_order/play_order.h"
#include "score/time/measure_table.h"
#include "score/structure/score_maintenance.h"
#include "score/score_resolution.h"

namespace {

// Keeps a score's jump marks as one packed array in a resizable memory block, with the count
// beside it in the score record, and edits that array. AddJumpMark turns a tick into a bar and a
// placement, copies a template into the slot of the same anchor class at that bar, numbers it,
// widens the measure for its sign, then sorts. Deletion gives back spacing first, then closes the
// array up. Pointers from GetJumpMarks hold only until the block is next resized, and indices only
// until the next deletion or sort, so both are fetched again after such calls.
JumpMark MakeTemplate(uint32_t placement, uint32_t sign, const char* text, uint32_t kind, int16_t number,
                      uint32_t then, uint32_t condition, int16_t limit) {
  JumpMark m{};
  m.placement = placement;
  m.sign = sign;
  std::strncpy(m.text, text, sizeof m.text - 1);
  m.kind = kind;
  m.number = number;
  m.thenMode = then;
  m.condition = condition;
  m.passLimit = limit;
  return m;
}

// The position in this table is the template's identity. AddJumpMark treats indices 5 to 8 as line
// templates and index 21 as the eraser, so entries can't be reordered without changing those
// tests. Entry 0 is blank and doubles as the fallback of GetJumpMarkTemplate.
const JumpMark kTemplates[kJumpMarkTemplateCount] = {
    MakeTemplate(0, 0, "", 0, 0, 0, 0, 0),
    MakeTemplate(0, 5, "", 9, 0, 0, 0, 0),
    MakeTemplate(3, 7, "", 10, 0, 0, 0, 0),
    MakeTemplate(1, 6, "", 13, 0, 0, 0, 0),
    MakeTemplate(3, 8, "", 14, 0, 0, 1, 1),
    MakeTemplate(0, 1, "", 0, 0, 0, 0, 0),
    MakeTemplate(0, 3, "", 0, 0, 0, 0, 0),
    MakeTemplate(0, 4, "", 0, 0, 0, 0, 0),
    MakeTemplate(0, 2, "", 0, 0, 0, 0, 0),
    MakeTemplate(1, 0, "$[$#", 11, 0, 0, 3, 0),
    MakeTemplate(3, 0, "$]", 12, 0, 0, 0, 0),
    MakeTemplate(2, 0, "$S", 7, -1, 0, 0, 0),
    MakeTemplate(2, 0, "$C", 8, -1, 0, 0, 0),
    MakeTemplate(3, 0, "Fine", 1, 0, 0, 4, 0),
    MakeTemplate(3, 0, "Da $C", 6, 0, 0, 4, 0),
    MakeTemplate(3, 0, "Da Capo", 3, 0, 0, 1, 0),
    MakeTemplate(3, 0, "Dal Segno $S", 5, 0, 0, 0, 0),
    MakeTemplate(3, 0, "Da Capo Al Fine", 3, 0, 2, 1, 0),
    MakeTemplate(3, 0, "Dal Segno $S Al Fine", 5, 0, 2, 0, 0),
    MakeTemplate(3, 0, "Da Capo Al Coda $C", 3, 0, 1, 1, 0),
    MakeTemplate(3, 0, "Dal Segno $S Al Coda $C", 5, 0, 1, 0, 0),
    MakeTemplate(1, 9, "", 0, 0, 0, 0, 0),
};

bool EndPlaced(const JumpMark& m) { return m.placement == kJumpAtEnd; }

// The bar a mark counts for: end-placed marks belong to the following bar.
int32_t CountingBar(const JumpMark& m) { return EndPlaced(m) ? m.bar + 1 : m.bar; }

// The bound i + 1 < sizeof keeps the look at the following character inside the field, even when
// the text fills it.
bool HasCode(const JumpMark& m, char letter) {
  for (size_t i = 0; i + 1 < sizeof m.text && m.text[i]; ++i)
    if (m.text[i] == '$' && m.text[i + 1] == letter) return true;
  return false;
}

// The tail is cut to what is left of the field; strncat adds its terminator beyond the count it is
// given, hence the - 1.
void AppendText(JumpMark* m, const char* tail) {
  const size_t length = strnlen(m->text, sizeof m->text - 1);
  std::strncat(m->text, tail, sizeof m->text - 1 - length);
}

void PrefixText(JumpMark* m, const char* head) {
  // The text keeps what fits after the head.
  const size_t room = sizeof m->text - 1;
  const size_t h = std::min(std::strlen(head), room);
  const size_t kept = std::min(strnlen(m->text, room), room - h);
  // The old text moves before the head is written, because the head lands on top of it. With "ab"
  // and "x$P", h is 3 and kept is 2, giving "x$Pab".
  std::memmove(m->text + h, m->text, kept);
  std::memcpy(m->text, head, h);
  m->text[h + kept] = '\0';
}

// The width a sign takes at the measure's start or end, at 72 dpi.
int32_t SignWidth(uint32_t sign, bool start) {
  // Tested before the range below, so this sign gets 24 at either side whatever its value.
  if (sign == kJumpSignRepeatStart) return 24;
  if (sign >= 5 && sign <= 8) return 16;
  return start ? 16 : 4;
}

}  // namespace

// An index outside the table yields the blank entry 0, not an error.
const JumpMark& GetJumpMarkTemplate(int32_t index) {
  return kTemplates[index >= 0 && index < kJumpMarkTemplateCount ? index : 0];
}

// The result points straight into the block, which may move when it is resized. It is null when
// the score has no marks, and CountJumpMarks then gives 0, so loops over the count never touch it.
JumpMark* GetJumpMarks(ScoreHandle score) {
  return score && (*score)->jumpMarks ? reinterpret_cast<JumpMark*>(*(*score)->jumpMarks) : nullptr;
}

// Takes the smaller of the recorded count and what the block can really hold, so a count that
// disagrees with the block never leads past its end.
int32_t CountJumpMarks(ScoreHandle score) {
  if (!score || !(*score)->jumpMarks) return 0;
  const int32_t stored = GetHandleSize((*score)->jumpMarks) / static_cast<int32_t>(sizeof(JumpMark));
  return (*score)->jumpMarkCount < stored ? (*score)->jumpMarkCount : stored;
}

void RecomputeLastMarkBar(ScoreHandle score) {
  if (!score) return;
  int32_t last = 0;
  JumpMark* marks = GetJumpMarks(score);
  for (int32_t i = 0; i < CountJumpMarks(score); ++i) last = std::max<int32_t>(last, marks[i].bar);
  (*score)->lastMeasureMark = static_cast<int16_t>(last);
}

// Adds one zeroed mark at the end and returns its index, or -1 with the count unchanged. The new
// mark is not in sorted position; the caller fills it and then sorts.
int32_t AllocateJumpMark(ScoreHandle score) {
  if (!score) return -1;
  const int32_t count = CountJumpMarks(score);
  // The count is stored in 16 bits, so one more mark would not fit the field.
  if (count >= INT16_MAX) return -1;
  const int32_t bytes = (count + 1) * static_cast<int32_t>(sizeof(JumpMark));
  if (!(*score)->jumpMarks) {
    (*score)->jumpMarks = NewHandleClearTagged(bytes, kJumpMarkTag);
    if (!(*score)->jumpMarks) return -1;
  } else {
    SetHandleSize((*score)->jumpMarks, bytes);
    // MemError reports on the latest memory call, so it has to be read directly after the resize.
    if (MemError() != noErr) return -1;
  }
  // The pointer is fetched after the resize because the block may have moved. Growing does not
  // clear the added bytes.
  std::memset(&GetJumpMarks(score)[count], 0, sizeof(JumpMark));
  (*score)->jumpMarkCount = static_cast<int16_t>(count + 1);
  return count;
}

// Orders by bar, then by anchor class within a bar. followIndex names a mark the caller cares
// about, and the return value is where that mark ended up; -1 matches no position and comes back
// as -1.
int32_t SortJumpMarks(ScoreHandle score, int32_t followIndex) {
  JumpMark* marks = GetJumpMarks(score);
  const int32_t n = CountJumpMarks(score);
  auto before = [](const JumpMark& a, const JumpMark& b) {
    return a.bar < b.bar || (a.bar == b.bar && GetJumpMarkAnchor(a) < GetJumpMarkAnchor(b));
  };
  // A stable exchange sort: only neighbours out of order change places.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int32_t i = 0; i + 1 < n; ++i)
      if (before(marks[i + 1], marks[i])) {
        std::swap(marks[i], marks[i + 1]);
        // The followed mark may be either partner of the exchange: with i = 2, an index of 2
        // becomes 3 and an index of 3 becomes 2.
        if (followIndex == i) followIndex = i + 1;
        else if (followIndex == i + 1) followIndex = i;
        swapped = true;
      }
  }
  return followIndex;
}

// Bar and anchor class together act as a slot: AddJumpMark looks here to decide whether a new mark
// replaces an old one.
int32_t FindJumpMarkOfClass(ScoreHandle score, int32_t anchorClass, int32_t bar) {
  const JumpMark* marks = GetJumpMarks(score);
  for (int32_t i = 0; i < CountJumpMarks(score); ++i)
    if (marks[i].bar == bar && GetJumpMarkAnchor(marks[i]) == anchorClass) return i;
  return -1;
}

// A negative bar or number matches anything, and a negative start means the beginning. A mark
// whose number is -1 therefore can't be asked for by number.
int32_t FindJumpMarkFrom(ScoreHandle score, int32_t start, int32_t bar, int32_t kind, int32_t number) {
  const JumpMark* marks = GetJumpMarks(score);
  for (int32_t i = start < 0 ? 0 : start; i < CountJumpMarks(score); ++i) {
    const JumpMark& m = marks[i];
    if ((bar < 0 || m.bar == bar) && static_cast<int32_t>(m.kind) == kind && (number < 0 || m.number == number))
      return i;
  }
  return -1;
}

// Compares the counting bar, not the stored one: an end-placed mark stored at bar 4 is found for
// bar 5.
int32_t FindNextJumpMarkAtBar(ScoreHandle score, int32_t start, int32_t bar) {
  const JumpMark* marks = GetJumpMarks(score);
  for (int32_t i = start < 0 ? 0 : start; i < CountJumpMarks(score); ++i)
    if (CountingBar(marks[i]) == bar) return i;
  return -1;
}

// Uses the counting bar as well, but passes over marks with sign 1.
int32_t FindFirstJumpMarkAtBar(ScoreHandle score, int32_t bar) {
  const JumpMark* marks = GetJumpMarks(score);
  for (int32_t i = 0; i < CountJumpMarks(score); ++i)
    if (CountingBar(marks[i]) == bar && marks[i].sign != 1) return i;
  return -1;
}

// Compares the stored bar, so an end-placed mark belongs to the measure it closes. A negative side
// accepts both, 1 asks for end-placed marks and any other value for the rest.
int32_t FindJumpMarkInMeasure(ScoreHandle score, int32_t start, int32_t bar, int32_t side) {
  const JumpMark* marks = GetJumpMarks(score);
  for (int32_t i = start < 0 ? 0 : start; i < CountJumpMarks(score); ++i) {
    const JumpMark& m = marks[i];
    if (m.bar != bar) continue;
    if (side < 0 || (side == 1) == EndPlaced(m)) return i;
  }
  return -1;
}

// Finds the smallest number from 0 up that no mark of that kind has. Numbers 0, 1 and 3 in use
// give 2. The search ends because the list is finite, and marks still at -1 block nothing.
int32_t NextSegnoCodaNumber(ScoreHandle score, bool coda) {
  const JumpMark* marks = GetJumpMarks(score);
  const uint32_t kind = coda ? kJumpCoda : kJumpSegno;
  for (int32_t n = 0;; ++n) {
    bool taken = false;
    for (int32_t i = 0; i < CountJumpMarks(score) && !taken; ++i) taken = marks[i].kind == kind && marks[i].number == n;
    if (!taken) return n;
  }
}

// Closes the text up in place; the write position never overtakes the read position. Removing N
// from "a$Nb" leaves "ab", and repeated codes all go.
void RemoveTextCode(JumpMark* mark, char letter) {
  if (!mark) return;
  char* out = mark->text;
  for (const char* in = mark->text; *in && in < mark->text + sizeof mark->text - 1;) {
    if (in[0] == '$' && in[1] == letter) {
      in += 2;
      continue;
    }
    *out++ = *in++;
  }
  *out = '\0';
}

// Stores the number and keeps the "$N" code in step with it. For the kinds from Dal Segno to Coda,
// a number below 1 carries no code, so the first segno or coda, numbered 0, stays plain; a go-to
// mark has the code at any number.
void SetMarkNumber(JumpMark* mark, int32_t number) {
  if (!mark) return;
  mark->number = static_cast<int16_t>(number);
  if (mark->kind == kJumpToMeasure) {
    if (!HasCode(*mark, 'N')) AppendText(mark, "$N");
  } else if (mark->kind >= kJumpDalSegno && mark->kind <= kJumpCoda) {
    if (number < 1) {
      RemoveTextCode(mark, 'N');
    } else if (!HasCode(*mark, 'N')) {
      // In a Dal Segno text the number belongs to the segno, not to the end: "Dal Segno $S Al Coda
      // $C" becomes "Dal Segno $S$N Al Coda $C".
      char* s = mark->kind == kJumpDalSegno ? std::strstr(mark->text, "$S") : nullptr;
      if (s && strnlen(mark->text, sizeof mark->text) + 2 < sizeof mark->text) {
        // The + 1 carries the terminator along with the tail; the test above made sure both extra
        // characters fit.
        std::memmove(s + 4, s + 2, std::strlen(s + 2) + 1);
        std::memcpy(s + 2, "$N", 2);
      } else {
        AppendText(mark, "$N");
      }
    }
  }
}

// Does nothing unless the mark's condition uses a limit. The code goes in front of the text and
// only when it is not there yet, so changing the limit again does not add it twice: "Da Capo"
// under kPassAtLimit becomes "$P$T,Da Capo".
void SetMarkPassLimit(JumpMark* mark, int32_t limit) {
  if (!mark || (mark->condition != kPassUpToLimit && mark->condition != kPassAtLimit)) return;
  mark->passLimit = static_cast<int16_t>(limit);
  if (mark->condition == kPassUpToLimit && limit <= 1 && mark->kind == kJumpRepeatEnd) {
    RemoveTextCode(mark, 'P');
  } else if (!HasCode(*mark, 'P')) {
    PrefixText(mark, mark->condition == kPassUpToLimit ? "x$P" : "$P$T,");
  }
}

// An index outside the list, or a null score, changes nothing. Indices above the deleted one drop
// by one.
void DeleteJumpMark(ScoreHandle score, int32_t index, bool adjustSpacing) {
  const int32_t n = CountJumpMarks(score);
  if (index < 0 || index >= n) return;
  JumpMark* marks = GetJumpMarks(score);
  // A copy, since the array closes over this slot below.
  const JumpMark mark = marks[index];
  if (adjustSpacing && mark.sign != kJumpSignNone) {
    if (mark.placement == kJumpBeforeBar || mark.placement == kJumpAfterBar) {
      const int32_t width = ScaleToResolution(SignWidth(mark.sign, true));
      const int32_t space = GetMeasureStartSpace(score, mark.bar);
      // Space is given back only when there is at least the sign's width, and the start keeps 16
      // units at 72 dpi. A space of 30 less 24 would be 6 and is held at 16; a space of 20 is left
      // alone.
      if (space >= width) SetMeasureStartSpace(score, mark.bar, std::max(ScaleToResolution(16), space - width));
    } else if (EndPlaced(mark)) {
      const int32_t width = ScaleToResolution(SignWidth(mark.sign, false));
      const int32_t space = GetMeasureEndSpace(score, mark.bar);
      if (space >= width) SetMeasureEndSpace(score, mark.bar, space - width);
    }
  }
  std::memmove(&marks[index], &marks[index + 1], sizeof(JumpMark) * static_cast<size_t>(n - index - 1));
  // An empty list is represented by having no block, so the last deletion disposes of it instead
  // of shrinking it to nothing.
  if (n - 1 == 0) {
    DisposeHandleRef(&(*score)->jumpMarks);
  } else {
    SetHandleSize((*score)->jumpMarks, (n - 1) * static_cast<int32_t>(sizeof(JumpMark)));
  }
  (*score)->jumpMarkCount = static_cast<int16_t>(n - 1);
  RecomputeLastMarkBar(score);
}

// Returns the mark's index after sorting. The answer is -1 for a bad template, a bar past the
// limit or failed memory, and also for the eraser, which adds nothing.
int32_t AddJumpMark(ScoreHandle score, int32_t templateIndex, int32_t tick, bool snap) {
  if (!score || templateIndex < 0 || templateIndex >= kJumpMarkTemplateCount) return -1;
  const JumpMark& t = kTemplates[templateIndex];
  int32_t m = std::max(0, FindMeasureAtTime(score, tick));
  const int64_t start = GetMeasureStartTime(score, m);
  // Decides which bar line the tick is closer to. In a measure starting at 960 and lasting 1920,
  // tick 1900 is 940 in, below 960, so it counts as near the start.
  const bool near = tick - start < GetMeasureDuration(score, m) / 2;
  if (templateIndex == kEraserTemplate) {
    const int32_t bar = near ? m : m + 1;
    int32_t found = FindJumpMarkOfClass(score, 0, bar);
    // The same bar line can carry a mark as class 0 of the bar after it or as class 5 of the bar
    // before it, so both are tried.
    if (found < 0 && bar >= 1) found = FindJumpMarkOfClass(score, 5, bar - 1);
    if (found >= 0) DeleteJumpMark(score, found, true);
    RecomputeLastMarkBar(score);
    SortJumpMarks(score, -1);
    ExtendMeasureCountToContent(score, false);
    return -1;
  }
  const bool lineTemplate = templateIndex >= 5 && templateIndex <= 8;
  uint32_t placement = t.placement;
  // A line template ignores its own placement: it takes the nearer edge of measure m and stays in
  // that measure.
  if (lineTemplate) placement = near ? kJumpBeforeBar : kJumpAtEnd;
  int32_t bar = m;
  if (snap && !lineTemplate) {
    // Snapping moves other marks to the nearer bar line. In the first half of bar 4 an end-placed
    // mark goes to bar 3; in the second half a start-placed one goes to bar 5. In bar 0 an
    // end-placed mark has no earlier bar and stays.
    if (placement == kJumpAtEnd && near) bar = m > 0 ? m - 1 : 0;
    else if (placement != kJumpAtEnd && !near) bar = m + 1;
  }
  if (bar > kMaxJumpMarkBar) return -1;
  // The anchor class is asked of a copy that already has its final bar and placement, since these
  // can differ from the template's.
  JumpMark probe = t;
  probe.bar = static_cast<int16_t>(bar);
  probe.placement = placement;
  int32_t index = FindJumpMarkOfClass(score, GetJumpMarkAnchor(probe), bar);
  if (index >= 0) {
    JumpMark& old = GetJumpMarks(score)[index];
    // A volta start set on another extends the old one by an ending instead of replacing it. Flags
    // 0 and 1 set give flag 2 as well; the last ending is the ceiling.
    if (old.kind == kJumpVoltaStart && t.kind == kJumpVoltaStart) {
      int32_t highest = -1;
      for (int32_t e = 0; e < kJumpMarkEndings; ++e)
        if (old.endingFlags[e]) highest = e;
      const int32_t next = highest < 0 ? 1 : std::min(highest + 1, kJumpMarkEndings - 1);
      old.endingFlags[next] = 1;
      return index;
    }
    if (old.kind == kJumpRepeatEnd && t.kind == kJumpRepeatEnd) {
      // A second repeat end on the same spot raises the limit, from the template's 1 to 2, and an
      // empty text becomes "x$P".
      ++old.passLimit;
      if (!old.text[0]) std::strcpy(old.text, "x$P");
      return index;
    }
  } else {
    index = AllocateJumpMark(score);
    if (index < 0) return -1;
  }
  JumpMark& mark = GetJumpMarks(score)[index];
  // The whole record is overwritten, so a replaced mark keeps none of its old text, number or
  // endings.
  mark = probe;
  // The record still holds the template's -1 while a free number is sought, so it does not block
  // one itself. The first coda gets 0 and keeps "$C"; the second gets 1 and reads "$C$N".
  if (mark.kind == kJumpCoda) SetMarkNumber(&mark, NextSegnoCodaNumber(score, true));
  if (mark.kind == kJumpSegno) {
    mark.number = -1;
    SetMarkNumber(&mark, NextSegnoCodaNumber(score, false));
  }
  if (mark.kind == kJumpVoltaStart) {
    int32_t ending = 0;
    const JumpMark* marks = GetJumpMarks(score);
    for (int32_t i = 0; i < CountJumpMarks(score); ++i) {
      // The last match in the sorted list is the nearest earlier volta, and the new one continues
      // from it: after a volta with flags 1 and 2, flag 3 is set. Without an earlier one it gets
      // flag 0.
      if (i == index || marks[i].kind != kJumpVoltaStart || marks[i].bar >= bar) continue;
      int32_t highest = 0;  // ending 2 when that one has none
      for (int32_t e = 0; e < kJumpMarkEndings; ++e)
        if (marks[i].endingFlags[e]) highest = e;
      ending = std::min(highest + 1, kJumpMarkEndings - 1);
    }
    mark.endingFlags[ending] = 1;
  }
  if (mark.sign != kJumpSignNone) {
    if (!EndPlaced(mark)) {
      // The sign needs its own width on top of the distance between the left margin and the first
      // notes. Space is only widened, so a measure that has enough keeps it.
      const int32_t wanted = ScaleToResolution(SignWidth(mark.sign, true)) + GetMeasureNotesStart(score, bar) -
                             GetMeasureLeftMargin(score, bar);
      if (GetMeasureStartSpace(score, bar) < wanted) SetMeasureStartSpace(score, bar, wanted);
    } else {
      const int32_t wanted = ScaleToResolution(SignWidth(mark.sign, false));
      if (GetMeasureEndSpace(score, bar) < wanted) SetMeasureEndSpace(score, bar, wanted);
    }
  }
  RecomputeLastMarkBar(score);
  // Sorting may move the new mark away from the end, so the index handed back is the followed one.
  index = SortJumpMarks(score, index);
  ExtendMeasureCountToContent(score, false);
  return index;
}

// Moves only end-placed marks; those at the start stay. Each mark is visited once, so one moved to
// bar + 1 is not moved again.
void MoveEndMarksToNextBar(ScoreHandle score, int32_t bar) {
  JumpMark* marks = GetJumpMarks(score);
  for (int32_t i = 0; i < CountJumpMarks(score); ++i)
    if (marks[i].bar == bar && EndPlaced(marks[i])) ++marks[i].bar;
}

// Marks inside the range go first and later ones then move down by count; the other way round,
// moved marks would fall into the range and be deleted too. With first 3 and count 2, marks at 3
// and 4 vanish and one at 7 moves to 5.
void RemoveJumpMarksInRange(ScoreHandle score, int32_t first, int32_t count) {
  if (!score || count <= 0) return;
  // Runs backwards because a deletion shifts only the marks after it, which have been seen
  // already.
  for (int32_t i = CountJumpMarks(score) - 1; i >= 0; --i) {
    JumpMark& m = GetJumpMarks(score)[i];
    if (m.bar >= first && m.bar < first + count) DeleteJumpMark(score, i, true);
  }
  JumpMark* marks = GetJumpMarks(score);
  for (int32_t i = 0; i < CountJumpMarks(score); ++i)
    if (marks[i].bar >= first + count) marks[i].bar = static_cast<int16_t>(marks[i].bar - count);
  RebuildPlayOrder(score, 1);
  RecomputeLastMarkBar(score);
}
