/*
 * Turns score positions into view positions and finds the staff under a point. The x functions get
 * a score x from the measure table or the engraver and pass it through ScoreXToViewX, which adds
 * the view's margins and header. The staff search runs from top to bottom in FindStaffAtY;
 * FindStaffAtPoint starts from its answer and, for an exact hit, moves on to a staff that is
 * displayed and not the second of a group. Without a current score, x comes back unchanged, the
 * measure and tick functions give 0 and the staff search by point gives -1.
 */
#include "score/structure/view_positions.h"

#include "score/document_record.h"
#include "score/time/measure_table.h"
#include "score/score_host.h"
#include "score/score_record.h"
#include "score/staff_record.h"

namespace {

constexpr int32_t kViewMargin = 12;
constexpr int32_t kWideViewMargin = 24;
constexpr int32_t kScrollViewMode = 1;

ScoreHandle CurrentScore(DocumentRecord* document) { return document ? document->currentScore : nullptr; }

// A group is shown or hidden as its first staff is.
bool IsShown(ScoreHandle score, int32_t index) {
  return IsStaffDisplayed(score, GetStaffGroupFirstIndex(score, index));
}

int32_t StaffBottom(ScoreHandle score, int32_t index) { return (*GetScoreStaff(score, index))->frame.bottom; }

// The second staff of a multi-staff group is never answered on its own.
bool IsSecondOfGroup(ScoreHandle score, int32_t index) {
  StaffHandle staff = GetScoreStaff(score, index);
  return staff && (*staff)->groupKind != 0 && index > 0 && GetStaffGroupFirstIndex(score, index) == index - 1;
}

// Inside a group: its primary staff from the found one on, else its last staff.
int32_t GroupAnswer(ScoreHandle score, int32_t index) {
  // With staves 3 and 4 in one group and groupKind 2 on staff 4, a hit on staff 3 answers 4.
  StaffHandle staff = GetScoreStaff(score, index);
  if ((*staff)->groupKind == 0) return index;
  const int32_t last = GetStaffGroupLastIndex(score, index);
  for (int32_t i = index; i <= last; ++i)
    if ((*GetScoreStaff(score, i))->groupKind == 2) return i;
  return last;
}

}  // namespace

int32_t ScoreXToViewX(DocumentRecord* document, int32_t x) {
  ScoreHandle score = CurrentScore(document);
  if (!score || (*score)->scoreViewMode == kScrollViewMode) return x;
  int32_t areaOffset = 0, viewLeft = 0;
  bool wide = false;
  if (auto origin = ScoreEngraving().GetScoreViewOrigin) origin(document, &areaOffset, &viewLeft, &wide);
  // Summed in 64 bits and then clamped, so an extreme x cannot wrap. For x 100, area offset 30,
  // view left 0, the narrow margin and header width 40, the result is 100 - 30 + 0 + 12 + 40 =
  // 122.
  const int64_t viewX = static_cast<int64_t>(x) - areaOffset + viewLeft + (wide ? kWideViewMargin : kViewMargin) +
                        (*score)->headerWidth;
  return viewX > INT32_MAX ? INT32_MAX : viewX < INT32_MIN ? INT32_MIN : static_cast<int32_t>(viewX);
}

int32_t GetMeasureViewX(DocumentRecord* document, int32_t measure) {
  ScoreHandle score = CurrentScore(document);
  return score ? ScoreXToViewX(document, GetMeasureXStart(score, measure)) : 0;
}

int32_t GetMeasureNotesViewX(DocumentRecord* document, int32_t measure) {
  ScoreHandle score = CurrentScore(document);
  return score ? ScoreXToViewX(document, GetMeasureNotesX(score, measure)) : 0;
}

int32_t GetTimeViewX(DocumentRecord* document, int32_t tick) {
  ScoreHandle score = CurrentScore(document);
  if (!score) return 0;
  int32_t x = 0;
  auto engraved = ScoreEngraving().GetEngraveXOfTime;
  if ((*score)->engraveSettings[0] && engraved)
    x = engraved(score, tick);
  else
    x = TimeToXPosition(score, tick);
  return ScoreXToViewX(document, x);
}

int32_t FindStaffAtY(ScoreHandle score, int32_t y) {
  if (!score || y < 0 || (*score)->staffCount <= 0 || !(*score)->staves) return -1;
  int32_t lastShown = -1;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    if (!GetScoreStaff(score, i) || !IsShown(score, i)) continue;
    lastShown = i;
    // A y in the gap between two staves belongs to the lower one, as does a y equal to the upper
    // one's bottom. Below the last shown staff the loop ends and that staff is answered.
    if (StaffBottom(score, i) > y) return GroupAnswer(score, i);
  }
  return lastShown;
}

int32_t FindStaffAtPoint(DocumentRecord* document, Point point, bool hitPages, bool exact) {
  ScoreHandle score = CurrentScore(document);
  if (!score) return -1;
  // With a page hook installed its answer is final, and `exact` plays no part.
  if (hitPages)
    if (auto onPage = ScoreEngraving().FindStaffAtPagePoint) return onPage(document, point);
  const int32_t found = FindStaffAtY(score, point.v);
  if (found < 0 || !exact || (*score)->scoreViewMode == kScrollViewMode) return found;
  auto usable = [&](int32_t i) { return IsStaffDisplayed(score, i) && !IsSecondOfGroup(score, i); };
  if (usable(found)) return found;
  const Rect& frame = (*GetScoreStaff(score, found))->frame;
  // The half of the frame that was hit picks the direction: for a frame from 100 to 140, y 110
  // searches upward and y 120 downward.
  const int32_t step = point.v < (frame.top + frame.bottom) / 2 ? -1 : 1;
  for (int32_t i = found + step; i >= 0 && i < (*score)->staffCount; i += step)
    if (usable(i)) return i;
  // Nothing that way: the nearest usable staff the other way.
  for (int32_t i = found - step; i >= 0 && i < (*score)->staffCount; i -= step)
    if (usable(i)) return i;
  return found;
}
