/*
 * Takes a run of measures out of a score and closes the gap in what hangs on them. Symbols
 * crossing either edge are cut first, so that whole symbols can be deleted between the two bars.
 * Then the staves taking part lose the content named by the mask, the score-wide lists follow, and
 * the measures themselves go last if asked. Printed ranges are worked out against the old measure
 * count, so they are adjusted before the deletion lowers it.
 */
#include "score/structure/measure_range_removal.h"

#include "score/objects/chord_storage.h"

#include "score/objects/control_curves.h"
#include "score/document_record.h"
#include "score/links/element_links.h"
#include "score/objects/graphic_objects.h"
#include "score/time/measure_attributes.h"
#include "score/objects/object_anchors.h"
#include "score/score_host.h"
#include "score/structure/score_maintenance.h"
#include "score/objects/staff_objects.h"
#include "score/instruments/staff_effects.h"
#include "score/staff_record.h"
#include "score/staff_symbols.h"

namespace {

constexpr int16_t kPrintToEnd = 9999;
constexpr uint16_t kNoPlainLayoutMeasure = 65535;

// The selection includes both its end staves. With both switches on each staff takes part, with
// both off none does.
bool TakesPart(ScoreHandle score, int32_t index, bool selected, bool unselected) {
  const bool inside = index >= (*score)->selFirstStaff && index <= (*score)->selLastStaff;
  return inside ? selected : unselected;
}

void RemoveStaffSymbols(ScoreHandle score, StaffHandle staff, int32_t first, int32_t count) {
  if ((*staff)->kind == kLyricsLineStaff || (*staff)->kind == kAudioTrackStaff) return;
  // Both ends are looked up before anything is deleted, since deletions move the later indices.
  // The symbol at `to` stays.
  const int32_t from = FindSymbolAtMeasureStart(score, staff, first);
  const int32_t to = FindSymbolAtMeasureStart(score, staff, first + count);
  // Last first: each deletion closes the gap behind the ones still to go.
  for (int32_t i = to - 1; i >= from && i >= 0; --i) DeleteStaffSymbol(staff, i);
}

}  // namespace

// Takes the measure count from before the removal. With 20 measures, first 4 and count 3, r is 5
// and a printed range of 10 to 12 becomes 7 to 9.
void AdjustPrintedMeasureRange(int16_t* firstPrinted, int16_t* lastPrinted, int32_t first, int32_t count,
                               int32_t targetMeasureCount) {
  if (!firstPrinted || !lastPrinted) return;
  const int32_t r = first + 1;
  int32_t n = count;
  if (r + n > targetMeasureCount) n = targetMeasureCount - r;
  if (n < 0) n = 0;
  int32_t from = *firstPrinted;
  int32_t to = *lastPrinted;
  if (from > r) from = from - n < 1 ? 1 : from - n;
  // A range that reached the old last measure keeps printing to the end, however many measures are
  // left.
  if (to >= targetMeasureCount) {
    to = kPrintToEnd;
  } else {
    if (to > r) to -= n;
    if (to < from) to = from;
  }
  *firstPrinted = static_cast<int16_t>(from);
  *lastPrinted = static_cast<int16_t>(to);
}

void RemoveMeasureRange(ScoreHandle score, int32_t first, int32_t count, bool selectedStaves, bool unselectedStaves,
                        uint32_t contentMask, bool deleteMeasures) {
  if (!score || count < 1 || first < 0 || first >= (*score)->targetMeasureCount) return;
  if (count > (*score)->targetMeasureCount - first) count = (*score)->targetMeasureCount - first;

  PreserveObjetsPartitionAvantChangement(score);
  // A note running into the range keeps its part before the bar, and one running out of it keeps
  // the part after. This cuts every staff, also those that take no part.
  SplitSymbolsAtMeasureStart(score, first);
  SplitSymbolsAtMeasureStart(score, first + count);

  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    if (!staff || !TakesPart(score, i, selectedStaves, unselectedStaves)) continue;
    if (contentMask & kRemoveSymbols) {
      RemoveStaffSymbols(score, staff, first, count);
      ShiftCurvesForMeasures(staff, first, count);  // every kind, audio tracks too
    }
    if (contentMask & kRemoveStaffTexts)
      if (auto texts = ScoreLyrics().ShiftStaffTextsForMeasures) texts(staff, first, count);
    if (contentMask & kRemoveChordDiagrams) RemoveMeasuresFromDiagrams(staff, first, count);
    if (contentMask & kRemoveGraphicObjects) ShiftGraphicObjects(staff, first, count);
    if (contentMask & kRemoveStaffEffects) RemoveStaffEffectsInMeasures(staff, first, count);
    if (contentMask & kRemoveStaffObjects) CutDynamicsMeasures(staff, first, count);
    if (contentMask & kRemoveAttributeChanges) RemoveMeasuresFromAttributeChanges(staff, first, count);
  }

  if (contentMask & kRemoveJumpMarks)
    if (auto jumps = ScorePlayback().RemoveJumpMarksInRange) jumps(score, first, count);
  // From here on the lists belong to the whole score and are shortened whatever the mask says.
  RemoveChordGridBars(score, first, count);
  if (DocumentRecord* document = (*score)->document)
    for (PageSettingsRecord& settings : document->pageSettings)
      AdjustPrintedMeasureRange(&settings.firstMeasure, &settings.lastMeasure, first, count,
                                (*score)->targetMeasureCount);
  RemoveMeasureEventsRange(score, first, count);
  if (auto order = ScorePlayback().RemovePlayOrderRange)
    if ((*score)->document) order((*score)->document, first, count);

  if (deleteMeasures) DeleteMeasures(score, first, count);

  RestaureObjetsPartitionApresChangement(score);
  MarkScoreDirty(score, kDirtyTiming);
  RefreshDirtyScore(score, kDirtyTiming);
  RebuildScoreLinks(score);
  if (auto sung = ScoreVoice().InvalidateSungStaff)
    for (int32_t i = 0; i < (*score)->staffCount; ++i)
      if (StaffHandle staff = GetScoreStaff(score, i)) sung(staff);

  // "None" stays none.
  uint16_t& plain = (*score)->plainLayoutMeasure;
  // With first 4 and count 3, measure 9 becomes 6, measure 5 lies inside the range and becomes 0,
  // and measure 2 stays. The "none" value needs its own test because it is larger than any index.
  if (plain != kNoPlainLayoutMeasure && plain >= first)
    plain = plain >= first + count ? static_cast<uint16_t>(plain - count) : 0;
}
