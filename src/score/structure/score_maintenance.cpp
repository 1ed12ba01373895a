// Score structure maintenance.
//   dirty bits and the lock; the refresh; views; appending, inserting and
//   deleting measures; signatures and measure settings; numbering and the
//   consistency check; measure layout and retiming.
#include "score/structure/score_maintenance.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "foundation/host/logs.h"
#include "foundation/saturate.h"
#include "score/document_record.h"
#include "score/score_record.h"
#include "score/links/element_links.h"
#include "score/time/measure_attributes.h"
#include "score/objects/jump_marks.h"
#include "score/objects/object_anchors.h"
#include "score/score_host.h"
#include "score/score_internal.h"
#include "score/score_resolution.h"
#include "score/staff_record.h"

namespace {

constexpr FourCharTag kMeasureTableTag = MakeTag("T110");

// Shared by all scores. RetimeMeasureTable and LayoutMeasures set it while a table of the caller's
// stands in the working slot, and put the former value back.
bool gLayoutFlag = false;
// Kept per thread, so refusing refreshes on one thread leaves the others free to run them.
thread_local bool tRefreshRefused = false;
std::atomic<int64_t> gRefusedRefreshes{0};

bool IsPageMode(int32_t mode) { return mode == 2 || mode == 3; }
bool IsMode1OrPage(int32_t mode) { return mode >= 1 && mode <= 3; }
bool EngraveSpacingOn(ScoreHandle score) { return (*score)->engraveSettings[0] != 0; }

// The smaller of the score's count and the records really stored, so an index below it stays
// inside the table even while the two differ. A missing table or a negative count gives 0.
int32_t WorkingCount(ScoreHandle score) {
  MeasureTableHandle table = (*score)->measureTables[0];
  if (!table) return 0;
  const int32_t stored = RecordCount(table);
  const int32_t count = (*score)->measureCount;
  return count < 0 ? 0 : count < stored ? count : stored;
}

// The pointer leads into the table's own block. Fetch it again after anything that may resize the
// table, such as AppendMeasures or a refresh.
MeasureEntry* WorkingEntry(ScoreHandle score, int32_t measure) {
  if (measure < 0 || measure >= WorkingCount(score)) return nullptr;
  return &(*(*score)->measureTables[0])[measure];
}

// Queries read the table of the view mode; the maintenance works on the
// working table, so it runs them in mode 0.
class WorkingMode {
 public:
  // The destructor puts the mode back, so a block around the query is enough to limit the switch.
  explicit WorkingMode(ScoreHandle score) : score_(score), mode_((*score)->scoreViewMode) {
    (*score)->scoreViewMode = 0;
  }
  ~WorkingMode() { (*score_)->scoreViewMode = mode_; }
  WorkingMode(const WorkingMode&) = delete;
  WorkingMode& operator=(const WorkingMode&) = delete;

 private:
  ScoreHandle score_;
  int32_t mode_;
};

// Copies `source` into the mode's table, creating it when missing; the
// engraved positions taken from the old table go with it.
bool CopyIntoModeTable(ScoreHandle score, int32_t mode, MeasureTableHandle source) {
  if (!source) return false;
  // Dropped before the table is touched, so they are gone even when the copy then fails.
  DropEngravePositionsOfMode(score, mode);
  const int32_t count = RecordCount(source);
  MeasureTableHandle& target = (*score)->measureTables[mode];
  if (!target) {
    target = NewRecordHandle<MeasureEntry>(count, kMeasureTableTag);
    if (!target) return false;
  } else if (!ResizeRecordHandle(target, count)) {
    return false;
  }
  if (count > 0) std::memcpy(*target, *source, sizeof(MeasureEntry) * static_cast<size_t>(count));
  return true;
}

// Each width is rounded by itself, so the parts need not add up to the total: at scale 1.5 two
// parts of 11 become 17 each, while their total of 22 becomes 33. Start ticks are not scaled.
void RescaleMeasureTable(MeasureTableHandle table, double scale) {
  if (!table || scale == 1.0) return;
  const int32_t count = RecordCount(table);
  auto scaled = [scale](int32_t v) { return ClampToInt32(static_cast<int64_t>(std::lround(v * scale))); };
  for (int32_t i = 0; i < count; ++i) {
    MeasureEntry& e = (*table)[i];
    e.xStart = scaled(e.xStart);
    e.jumpMarkWidth = scaled(e.jumpMarkWidth);
    e.changeWidth = scaled(e.changeWidth);
    e.endChangeWidth = scaled(e.endChangeWidth);
    e.notesOffset = scaled(e.notesOffset);
    e.noteAreaWidth = scaled(e.noteAreaWidth);
    e.trailingSpace = scaled(e.trailingSpace);
    e.totalWidth = scaled(e.totalWidth);
  }
}

double ViewScale(DocumentRecord* document) {
  if (auto scale = ScoreEngraving().GetViewScale) return scale(document);
  return 1.0;
}

// Runs the edit once per score view (the main layout first), each time on
// that view's table and count, and loads the current view's state again.
// Without a document, or for a score that is not the document's current
// one, the edit runs once. Stops at the first failing view and answers
// how many views succeeded through `done`.
template <class Edit>
bool ForEachScoreView(ScoreHandle score, Edit edit, int32_t* done = nullptr) {
  DocumentRecord* document = (*score)->document;
  if (done) *done = 0;
  if (!document || document->currentScore != score) {
    const bool ok = edit();
    if (ok && done) *done = 1;
    return ok;
  }
  const int32_t current = document->currentViewIndex;
  ScoreViewRecord* currentState = GetScoreViewState(document, current);
  if (!currentState) currentState = &document->mainLayoutState;
  // The current view's table lives in the working slot and its state may lag behind. It is written
  // back first, or the loop would load an outdated handle when it reaches that view.
  currentState->measureTable = (*score)->measureTables[0];
  currentState->measureCount = (*score)->measureCount;
  bool ok = true;
  // View -1 is the main layout.
  for (int32_t v = -1; v < document->scoreViewCount; ++v) {
    ScoreViewRecord* state = GetScoreViewState(document, v);
    if (!state) continue;
    (*score)->measureTables[0] = state->measureTable;
    (*score)->measureCount = state->measureCount;
    ok = edit();
    // Stored before the result is tested: even a failing edit may have replaced or resized the
    // table, and the state must hold the handle as it is now.
    state->measureTable = (*score)->measureTables[0];
    state->measureCount = (*score)->measureCount;
    if (!ok) break;
    if (done) ++*done;
  }
  (*score)->measureTables[0] = currentState->measureTable;
  (*score)->measureCount = currentState->measureCount;
  // Engraved positions were taken from the tables the edit changed.
  DropEngravePositions(score);
  return ok;
}

// Undoes an edit in the first `views` views (same order as ForEachScoreView).
template <class Undo>
void UndoInScoreViews(ScoreHandle score, int32_t views, Undo undo) {
  // All views are visited again, but the undo runs in the first `views` of them. The lambda
  // answers true each time, so the walk does not stop early.
  int32_t seen = 0;
  ForEachScoreView(score, [&] {
    if (seen++ < views) undo();
    return true;
  });
}

// Table and count are lowered together, so that WorkingCount and the stored size agree afterwards.
void CutWorkingTable(ScoreHandle score, int32_t count) {
  if ((*score)->measureTables[0]) ResizeRecordHandle((*score)->measureTables[0], count);
  (*score)->measureCount = static_cast<int16_t>(count);
}

void RemoveMeasuresFromTable(ScoreHandle score, int32_t at, int32_t n) {
  const int32_t count = WorkingCount(score);
  if (at < 0 || at >= count) return;
  // A range past the end is cut short: with 10 measures, at 7 and n 5, three are removed and
  // nothing has to move. The measures that close up keep their old start ticks until a retiming.
  if (n > count - at) n = count - at;
  if (n <= 0) return;
  MeasureEntry* e = *(*score)->measureTables[0];
  std::memmove(&e[at], &e[at + n], sizeof(MeasureEntry) * static_cast<size_t>(count - at - n));
  CutWorkingTable(score, count - n);
  NumberMeasures(score);
}

// The last measure before `at` that is not the tail of a multi-measure rest.
int32_t TemplateBefore(ScoreHandle score, int32_t at) {
  // Needs `at` of at least 1. If measures 3 and 4 are uncounted and 2 and 3 are joined to their
  // followers, at 5 leads from 4 back to 2, the head of the run.
  int32_t t = at - 1;
  while (t > 0 && WorkingEntry(score, t)->notCounted && WorkingEntry(score, t - 1)->restJoin) --t;
  return t;
}

int16_t InsertMeasuresInTable(ScoreHandle score, int32_t at, int32_t n, bool withSignature,
                              const TimeSignature* signature) {
  const int32_t oldCount = WorkingCount(score);
  // The table grows at its end first, and the old tail is then moved up over the new records. The
  // entry pointer is taken after this because growing may move the block.
  if (!AppendMeasuresToTable(score, n)) return 0;
  if (at > oldCount) at = oldCount;
  if (at < 0) at = 0;
  MeasureEntry* e = *(*score)->measureTables[0];
  if (at < oldCount) {
    std::memmove(&e[at + n], &e[at], sizeof(MeasureEntry) * static_cast<size_t>(oldCount - at));
    // The old start times no longer hold after the move. The value stands until the table is
    // retimed.
    for (int32_t i = at + n; i < oldCount + n; ++i) e[i].startTick = 0xFFFFFFFFu;
  }
  // Inserting at the front copies from the old first measure, which now lies at at + n. In an
  // empty table there is no template and the new measures keep the defaults the appending gave
  // them. The template lies outside the range being filled, so it is not overwritten on the way.
  const int32_t templateIndex = at > 0 ? TemplateBefore(score, at) : (at < oldCount ? at + n : -1);
  for (int32_t i = at; i < at + n; ++i) {
    MeasureEntry& m = e[i];
    if (templateIndex >= 0) {
      // A new measure of the signature in force; numbering, multi-rest and
      // header settings stay with the measure they were made for.
      const MeasureEntry& t = e[templateIndex];
      MeasureEntry fresh;
      std::memset(&fresh, 0, sizeof fresh);
      fresh.widthFactor = t.widthFactor;
      fresh.startSpace = t.startSpace;
      fresh.endSpace = t.endSpace;
      fresh.timeSig = t.timeSig;
      fresh.scaleBase = 1000;
      fresh.noteScale = 1000.0f;
      fresh.startTick = m.startTick;  // right for the first; the retiming that follows sets the others
      m = fresh;
    }
    m.barFlagA = m.restJoin = m.barFlagB = m.barFlagC = 0;
    if (withSignature && signature) m.timeSig = *signature;
    m.changeMark = 0;
  }
  MarkScoreDirty(score, kDirtyContent | kDirtyPages);
  if (!withSignature || !signature) {
    // The new first measures copied the signature of the old first one, so no change takes place
    // there any more.
    if (at == 0 && at + n < oldCount + n) e[at + n].changeMark = 0;
  } else {
    const MeasureEntry* before = at > 0 ? &e[at - 1] : nullptr;
    // A change is marked where the signature differs from the neighbour's. Measures in 3/4 put
    // between measures in 4/4 get a mark on the first new one and another on the measure after
    // them; 4/4 put among 4/4 gets none. At the front the first new measure is marked in any case.
    if (!before || before->timeSig.partA != signature->numerator ||
        before->timeSig.partDenominator != signature->denominator)
      e[at].changeMark = 1;
    if (at + n < oldCount + n) {
      MeasureEntry& after = e[at + n];
      if (after.timeSig.partA != signature->numerator || after.timeSig.partDenominator != signature->denominator)
        after.changeMark = 1;
    }
  }
  NumberMeasures(score);
  return 1;
}

}  // namespace

// ---- Dirty bits and the lock ---------------------------------------------------

bool IsLayoutFlagSet() { return gLayoutFlag; }
void SetLayoutFlag(bool on) { gLayoutFlag = on; }

// Sets the layout flag and answers whether it was already set.
bool MarkScoreViewsUsed() {
  const bool was = gLayoutFlag;
  gLayoutFlag = true;
  return was;
}

void MarkScoreDirty(ScoreHandle score, uint16_t bits) {
  // Under the lock a mark is dropped, not kept for later. Whoever changes a score inside a lock
  // has to mark it again after EndScoreUpdate.
  if (!score || (*score)->updateLock) return;
  (*score)->dirtyBits = static_cast<uint16_t>((*score)->dirtyBits | (bits & ~(*score)->dirtySuppressMask));
}

void BeginScoreUpdate(ScoreHandle score) {
  // Locks nest by counting. The count stops at its maximum instead of wrapping to 0, which would
  // unlock the score.
  if (score && (*score)->updateLock < UINT16_MAX) ++(*score)->updateLock;
}

void EndScoreUpdate(ScoreHandle score) {
  // An unmatched call leaves the count at 0. Releasing the last lock does not start a refresh by
  // itself.
  if (score && (*score)->updateLock > 0) --(*score)->updateLock;
}

void SetScoreDirtyMask(ScoreHandle score, uint16_t mask) {
  if (!score) return;
  const uint16_t old = (*score)->dirtySuppressMask;
  (*score)->dirtySuppressMask = mask;
  // Content marks were swallowed while the mask was on, and nothing recorded whether there were
  // any, so content counts as changed once the mask is lifted. Other suppressed bits are not
  // brought back.
  if (mask == 0 && (old & kDirtyContent) && (*score)->updateLock == 0) (*score)->dirtyBits |= kDirtyContent;
}

int32_t LatestStaffEnd(ScoreHandle score) {
  if (!score) return 0;
  int32_t latest = 0;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    // Tempo staves do not lengthen the score. As the search starts from 0, a score with empty
    // staves answers 0 and not a negative tick.
    if ((*staff)->kind == kTempoStaff) continue;
    const int32_t end = GetStaffEndTime(staff, true) - 2;
    if (end > latest) latest = end;
  }
  return latest;
}

// Brings the measure table, and if needed the pages, up to date for those dirty bits the caller
// wants; the other bits stay pending. Timing alone retimes the table, content lays it out anew,
// and pages fill the table of the view mode from table 3.
void RefreshDirtyScore(ScoreHandle score, uint16_t wanted) {
  if (!score) return;
  uint16_t bits = static_cast<uint16_t>((*score)->dirtyBits & wanted);
  if (!bits || (*score)->updateLock) return;
  // The bits stay set, so a later refresh that is allowed still finds the work.
  if (tRefreshRefused) {
    gRefusedRefreshes.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  SelectScoreFormat(score);
  RelinkAttributeRecords(score);
  // The lock keeps the functions called below from starting a refresh within this one. It also
  // drops the marks they set, such as those of AppendMeasures, which this pass deals with itself.
  BeginScoreUpdate(score);
  (*score)->dirtyBits = static_cast<uint16_t>((*score)->dirtyBits & ~wanted);
  DocumentRecord* document = (*score)->document;
  const int32_t mode = (*score)->scoreViewMode;
  const ScoreEngravingProcs& host = ScoreEngraving();
  if (bits & (kDirtyContent | kDirtyTiming)) {
    if ((bits & kDirtyContent) && EngraveSpacingOn(score) && document)
      if (host.RebuildEngravePositions) host.RebuildEngravePositions(document);
    const int32_t latest = LatestStaffEnd(score);
    int32_t n = GetContentMeasureCount(score);
    if ((*score)->targetMeasureCount > n) n = (*score)->targetMeasureCount;
    // The times must be right before the measure of the last symbol is looked up by tick below.
    if (bits & kDirtyTiming) RetimeMeasureTable(score, (*score)->measureTables[0], 0, (*score)->measureCount);
    int32_t m = 0;
    {
      // The lookup has to use the working table, not the view's. The block ends at once so that
      // the real mode is back for the code after it.
      WorkingMode working(score);
      m = FindMeasureAtTime(score, latest - 2 < 0 ? 0 : latest - 2);
    }
    // The table must hold the content, the target count and the last symbol. With content for 8
    // measures, a target of 12 and the last symbol in measure index 14, n becomes 15.
    if (m + 1 >= n) n = m + 1;
    if (n > kMaxMeasureCount) n = kMaxMeasureCount;
    if (n < 1) n = 1;
    if (n > WorkingCount(score)) {
      // If memory runs out the refresh goes on with the measures there are.
      if (!AppendMeasures(score, n - WorkingCount(score))) n = WorkingCount(score);
    } else if (n < WorkingCount(score)) {
      CutWorkingTable(score, n);
    }
    if (!(*score)->measureTables[0]) n = 0;
    (*score)->measureCount = static_cast<int16_t>(n);
    // The target follows the table upwards. A larger target has already raised n above, unless the
    // maximum cut it.
    if ((*score)->targetMeasureCount < n) (*score)->targetMeasureCount = static_cast<int16_t>(n);
    if (!(bits & kDirtyContent)) {
      // Runs again over the final count, since measures may have been added after the first
      // retiming.
      RetimeMeasureTable(score, (*score)->measureTables[0], 0, n);
    } else {
      const int16_t resolution = static_cast<int16_t>((*score)->resolutionH > 0 ? (*score)->resolutionH : 72);
      // The layout sets start ticks as well as widths, so no separate retiming is needed here. The
      // -1 means no width limit.
      LayoutMeasures(score, document && IsMode1OrPage(mode) ? document->engravePositions : nullptr,
                     (*score)->measureTables[0], 0, n, resolution, -1);
      if (host.ComputeScoreLayoutMetrics) host.ComputeScoreLayoutMetrics(score);
      // New widths move the page breaks, so the page work below runs even if the caller did not
      // ask for it.
      if (IsMode1OrPage(mode) || EngraveSpacingOn(score)) bits |= kDirtyPages;
    }
    if (document && !IsMode1OrPage(mode))
      if (host.UpdateViewStaffFrames) host.UpdateViewStaffFrames(document);
  }
  if (document && document->currentScore && (bits & kDirtyPages)) {
    // Sizes and texts the spacing measures may have changed with the pages.
    DropEngravePositions(score);
    if (host.PreparePageLayoutForView) host.PreparePageLayoutForView(document);
    if (mode == 1 || IsPageMode(mode)) {
      // Modes 2 and 3 share table 2.
      const int32_t target = mode == 1 ? 1 : 2;
      // The view's table is copied afresh from table 3 before each scaling. Scaling the old copy
      // again would multiply the view scale into it twice.
      if (CopyIntoModeTable(score, target, (*score)->measureTables[3]))
        RescaleMeasureTable((*score)->measureTables[target], ViewScale(document));
      if (host.LayOutViewPageFrames) host.LayOutViewPageFrames(document);
      if (host.RelayoutPageView) host.RelayoutPageView(document, mode == 1 ? 1 : 0);
    } else if (host.UpdateViewStaffFrames) {
      host.UpdateViewStaffFrames(document);
    }
  }
  EndScoreUpdate(score);
}

void SetScoreRefreshRefused(bool refused) { tRefreshRefused = refused; }
bool IsScoreRefreshRefused() { return tRefreshRefused; }
int64_t GetRefusedScoreRefreshCount() { return gRefusedRefreshes.load(std::memory_order_relaxed); }

// ---- Tables and counts -------------------------------------------------------------

MeasureTableHandle GetModeMeasureTable(ScoreHandle score) { return QueryTable(score); }

// Tries ever more costly ways to a table: the one that exists, a refresh of what is dirty, a
// refresh with everything marked dirty, and for mode 1 a scaled copy of table 3. Null when all
// fail. As it may refresh, entry pointers held by the caller can go stale.
MeasureTableHandle GetCurrentMeasureTable(ScoreHandle score) {
  if (!score) return nullptr;
  if (MeasureTableHandle table = GetModeMeasureTable(score)) return table;
  RefreshDirtyScore(score, kDirtyAll);
  if (MeasureTableHandle table = GetModeMeasureTable(score)) return table;
  MarkScoreDirty(score, kDirtyAll);
  RefreshDirtyScore(score, kDirtyAll);
  if (MeasureTableHandle table = GetModeMeasureTable(score)) return table;
  if ((*score)->scoreViewMode == 1 && (*score)->measureTables[3] &&
      CopyIntoModeTable(score, 1, (*score)->measureTables[3])) {
    RescaleMeasureTable((*score)->measureTables[1], ViewScale((*score)->document));
    return (*score)->measureTables[1];
  }
  return nullptr;
}

int32_t GetContentMeasureCount(ScoreHandle score) {
  if (!score) return 0;
  // The largest of three counts; the last mark and the last change are 0-based indices and need
  // the 1 added. A mark at 7, a chord grid of 12 and a last change at 9 give 12.
  int32_t count = (*score)->lastMeasureMark + 1;
  if (count < 0) count = 0;
  if ((*score)->chordGridCount > count) count = (*score)->chordGridCount;
  const int32_t changes = GetLastChangeMeasure(score) + 1;
  return changes > count ? changes : count;
}

int32_t ContentEndTick(ScoreHandle score) {
  if (!score) return 0;
  const int32_t latest = LatestStaffEnd(score);
  // Two ticks before the bar that follows the content, so that a lookup by time lands in the last
  // content measure and not in the one after it.
  const int32_t fromMeasures = GetMeasureStartTime(score, GetContentMeasureCount(score)) - 2;
  return latest > fromMeasures ? latest : fromMeasures;
}

void ExtendMeasureCountToContent(ScoreHandle score, bool fromTable) {
  if (!score) return;
  int32_t count = 0;
  if (fromTable) {
    // Both bits are marked but only timing is refreshed. The count is settled now, and the content
    // mark waits for the next full refresh.
    MarkScoreDirty(score, kDirtyContent | kDirtyTiming);
    RefreshDirtyScore(score, kDirtyTiming);
    count = (*score)->measureCount;
  } else {
    count = FindMeasureAtTime(score, ContentEndTick(score)) + 1;
  }
  if (count < 1) count = 1;
  if (count > kMaxMeasureCount) count = kMaxMeasureCount;
  int32_t target = (*score)->targetMeasureCount;
  const int32_t before = target;
  if (target > kMaxMeasureCount) target = kMaxMeasureCount;
  // The target is raised to the content but not lowered to it, so empty measures at the end of the
  // score stay.
  if (target < count) target = count;
  (*score)->targetMeasureCount = static_cast<int16_t>(target);
  if (target != before) MarkScoreDirty(score, kDirtyAll);
}

// ---- Appending, inserting and deleting ------------------------------------------------

int16_t AppendMeasuresToTable(ScoreHandle score, int32_t n) {
  if (!score || n < 1) return 0;
  const int32_t count = WorkingCount(score);
  // Written as a subtraction so that a huge n cannot overflow the sum.
  if (n > kMaxMeasureCount - count) return 0;
  MeasureTableHandle& table = (*score)->measureTables[0];
  if (!table) {
    table = NewRecordHandle<MeasureEntry>(count + n, kMeasureTableTag);
    if (!table) return 0;
  } else if (!ResizeRecordHandle(table, count + n)) {
    return 0;
  }
  // Taken after the resize, which may have moved the block.
  MeasureEntry* e = *table;
  int32_t templateIndex = -1;
  int64_t start = 0;
  if (count > 0) {
    templateIndex = count - 1;
    while (templateIndex > 0 && e[templateIndex].notCounted && e[templateIndex - 1].restJoin) --templateIndex;
    // Summed in 64 bits; ClampTick brings each start back into range when it is stored.
    start = static_cast<int64_t>(e[count - 1].startTick) + EntryDuration(e[count - 1]);
  }
  for (int32_t i = count; i < count + n; ++i) {
    MeasureEntry& m = e[i];
    std::memset(&m, 0, sizeof m);
    m.widthFactor = 1000;
    m.scaleBase = 1000;
    m.noteScale = 1000.0f;
    if (templateIndex >= 0) {
      const MeasureEntry& t = e[templateIndex];
      m.widthFactor = t.widthFactor;
      m.startSpace = t.startSpace;
      m.endSpace = t.endSpace;
      m.timeSig = t.timeSig;
      const TimeSignature& ts = t.timeSig;
      // A signature in two groups is appended with their sum as numerator: groups of 3 and 2 over
      // 8 give 5/8. Without usable parts the copied numerator and denominator stay.
      if (ts.partDenominator > 0 && ts.partA + ts.partB > 0) {
        m.timeSig.numerator = static_cast<int16_t>(ts.partA + ts.partB);
        m.timeSig.denominator = ts.partDenominator;
      }
    } else {
      m.startSpace = 16;
      m.endSpace = 0;
      MakeDefaultTimeSignature(&m.timeSig);
    }
  }
  // A second pass, because a measure's duration depends on the signature the first pass gave it.
  // If the last old measure starts at 1000 and all last 500 ticks, the new ones start at 1500,
  // 2000 and so on.
  for (int32_t i = count; i < count + n; ++i) {
    e[i].startTick = static_cast<uint32_t>(ClampTick(start));
    start += EntryDuration(e[i]);
  }
  MarkScoreDirty(score, kDirtyContent | kDirtyPages);
  (*score)->measureCount = static_cast<int16_t>(count + n);
  return 1;
}

// The measures are added in every view or in none, so that the views keep the same count.
int16_t AppendMeasures(ScoreHandle score, int32_t n) {
  if (!score || n < 1 || n > kMaxMeasureCount) return 0;
  int32_t done = 0;
  int32_t before = 0;
  const bool ok = ForEachScoreView(
      score,
      [&] {
        before = WorkingCount(score);
        if (!AppendMeasuresToTable(score, n)) return false;
        NumberMeasures(score);
        return true;
      },
      &done);
  if (!ok) {
    // Memory ran out in one view: the views already grown are cut back.
    UndoInScoreViews(score, done, [&] { CutWorkingTable(score, WorkingCount(score) - n); });
    ReportMemoryError();
    return 0;
  }
  (void)before;
  MarkScoreDirty(score, kDirtyAll);
  CheckNbMesures(score);
  return 1;
}

int16_t InsertMeasures(ScoreHandle score, int32_t at, int32_t n, bool withSignature, const TimeSignature* signature) {
  // Checked on the current view before any view is changed.
  if (!score || n < 1 || n > kMaxMeasureCount - WorkingCount(score)) return 0;
  if (withSignature && (!signature || !IsValidTimeSignature(signature->numerator, signature->denominator))) return 0;
  if (at < 0) at = 0;  // as the insertion does, so that an undo finds the same place
  int32_t done = 0;
  const bool ok =
      ForEachScoreView(score, [&] { return InsertMeasuresInTable(score, at, n, withSignature, signature) != 0; }, &done);
  if (!ok) {
    UndoInScoreViews(score, done, [&] {
      // The insertion moves a place beyond the end back to the end, and the undo has to find that
      // place. With 8 measures, at 20 and n 2, they went in at 8; the count is now 10, and the
      // smaller of 20 and 10 - 2 is 8.
      RemoveMeasuresFromTable(score, at < WorkingCount(score) - n ? at : WorkingCount(score) - n, n);
    });
    ReportMemoryError();
    return 0;
  }
  (*score)->targetMeasureCount = static_cast<int16_t>(
      (*score)->targetMeasureCount + n > kMaxMeasureCount ? kMaxMeasureCount : (*score)->targetMeasureCount + n);
  MarkScoreDirty(score, kDirtyTiming);
  // Gives the inserted and moved measures their start times before the count is compared with the
  // content.
  RefreshDirtyScore(score, kDirtyTiming);
  ExtendMeasureCountToContent(score, true);
  CheckNbMesures(score);
  return 1;
}

int16_t DeleteMeasures(ScoreHandle score, int32_t at, int32_t n) {
  if (!score) return 0;
  const int32_t count = WorkingCount(score);
  if (at < 0 || at >= count || n < 1) return 0;
  if (n > count - at) n = count - at;
  // Reached only with at 0, since n was just limited to the measures from there on. One measure
  // has to remain: of 8 measures with a target of 8, seven go. A score with a single measure
  // answers 0. The limit is applied again because the target may exceed the table.
  if (n >= count) n = (*score)->targetMeasureCount - 1;
  if (n > count - at) n = count - at;
  if (n < 1) return 0;
  ForEachScoreView(score, [&] {
    RemoveMeasuresFromTable(score, at, n);
    return true;
  });
  // Lowered before the refresh, which would otherwise grow the table back to the old target.
  // Symbols still lying past the new end also make it grow, so RemoveMeasureRange deletes them
  // first.
  const int32_t target = (*score)->targetMeasureCount - n;
  (*score)->targetMeasureCount = static_cast<int16_t>(target < 1 ? 1 : target);
  MarkScoreDirty(score, kDirtyAll);
  RefreshDirtyScore(score, kDirtyTiming);
  ExtendMeasureCountToContent(score, true);
  CheckNbMesures(score);
  return 1;
}

namespace {

// Appends measures until the working table (in every view) holds `measure`;
// with raiseTarget the measure becomes the score's last. False when the
// measures cannot be made.
bool GrowWorkingTableTo(ScoreHandle score, int32_t measure, bool raiseTarget) {
  // A measure that already exists changes nothing, not even the target.
  if (measure < WorkingCount(score)) return true;
  if (!AppendMeasures(score, measure + 1 - WorkingCount(score))) return false;
  if (raiseTarget) (*score)->targetMeasureCount = static_cast<int16_t>(measure + 1);
  return true;
}

}  // namespace

// ---- Signatures and measure settings ------------------------------------------------------

void ApplySignatureFrom(ScoreHandle score, int32_t measure, const TimeSignature* signature, uint8_t changeMark) {
  // Works on the table now in the working slot; ApplyStructuralChange repeats it for each view.
  if (!score || !signature) return;
  MeasureEntry* first = WorkingEntry(score, measure);
  if (!first) return;
  // Remembered before the first measure is overwritten, because the loop compares the followers
  // with the old signature.
  const int16_t oldNumerator = first->timeSig.numerator;
  const int16_t oldDenominator = first->timeSig.denominator;
  first->changeMark = changeMark;
  first->timeSig = *signature;
  for (int32_t i = measure + 1; i < WorkingCount(score); ++i) {
    MeasureEntry* e = WorkingEntry(score, i);
    // The new signature runs on until the next marked change or a measure that differed before. In
    // ten measures of 4/4 with a mark on index 6, setting 3/4 at index 2 alters 2 to 5.
    if (e->changeMark != 0 || e->timeSig.numerator != oldNumerator || e->timeSig.denominator != oldDenominator) break;
    e->timeSig = *signature;
  }
  MarkScoreDirty(score, kDirtyAll);
}

int16_t ApplyStructuralChange(ScoreHandle score, int32_t measure, const TimeSignature* signature, uint8_t changeMark,
                              bool extend) {
  if (!score || !signature) return 0;
  if (measure < 0) measure = 0;
  if (measure >= kMaxMeasureCount) return 0;
  PreserveObjetsPartitionAvantChangement(score);
  if (!GrowWorkingTableTo(score, measure, true)) {
    // The failing path restores the objects too, so that each preserving call has its counterpart.
    RestaureObjetsPartitionApresChangement(score);
    return 0;
  }
  ForEachScoreView(score, [&] {
    ApplySignatureFrom(score, measure, signature, changeMark);
    NumberMeasures(score);
    return true;
  });
  MarkScoreDirty(score, kDirtyAll);
  // Another signature changes how many ticks a measure holds, so the same content may need more
  // measures than before.
  if (extend) ExtendMeasureCountToContent(score, true);
  RestaureObjetsPartitionApresChangement(score);
  return 1;
}

int16_t SetTimeSignatureAt(ScoreHandle score, int32_t measure, int32_t numerator, int32_t denominator) {
  if (!score || !IsValidTimeSignature(numerator, denominator)) return 0;
  TimeSignature signature;
  // Clears the fields that are not set below.
  std::memset(&signature, 0, sizeof signature);
  signature.numerator = static_cast<int16_t>(numerator);
  signature.denominator = static_cast<int16_t>(denominator);
  // A plain signature is one group: the whole numerator in the first part and nothing in the
  // second.
  signature.partA = static_cast<int16_t>(numerator);
  signature.partB = 0;
  signature.partDenominator = static_cast<int16_t>(denominator);
  signature.byte0 = 0;
  signature.byte1 = 1;
  signature.commonTime = IsCommonTimeEligible(&signature) ? 1 : 0;
  MakeBeatAccentSet(numerator, signature.accents);
  return ApplyStructuralChange(score, measure, &signature, 1, true);
}

void SetMeasureWidthFactor(ScoreHandle score, int32_t measure, int32_t factor) {
  if (!score) return;
  MeasureEntry* e = WorkingEntry(score, measure);
  if (!e) return;
  // Limited to 20 through 8000, so 5 becomes 20 and 9000 becomes 8000. A measure outside the table
  // is left alone, unlike in SetMeasureWidthFactorAt, which makes it.
  e->widthFactor = static_cast<uint16_t>(factor < 20 ? 20 : factor > 8000 ? 8000 : factor);
  MarkScoreDirty(score, kDirtyContent | kDirtyPages);
}

int32_t SetMeasureWidthFactorAt(ScoreHandle score, int32_t measure, int32_t factor) {
  if (!score || measure < 0 || measure >= kMaxMeasureCount) return measure;
  if (!GrowWorkingTableTo(score, measure, false)) return measure;
  MeasureEntry* e = WorkingEntry(score, measure);
  // Kept within the range the layout can use.
  const uint16_t clamped = static_cast<uint16_t>(factor < 20 ? 20 : factor > 8000 ? 8000 : factor);
  // An unchanged factor does not mark the score, which spares a new layout. The answer is the
  // measure index whether or not anything was done.
  if (e && e->widthFactor != clamped) {
    e->widthFactor = clamped;
    MarkScoreDirty(score, kDirtyContent | kDirtyPages);
  }
  return measure;
}

void SetMeasureStartSpace(ScoreHandle score, int32_t measure, int32_t x) {
  if (!score || measure < 0 || measure >= (*score)->targetMeasureCount) return;
  if (!GrowWorkingTableTo(score, measure, false)) return;
  int32_t value = 0;
  if (x != 0) {
    // x is where the notes should start, so the margin grows by the distance from their present
    // start: with x 120, notes at 100 and a margin of 16 the result is 36. It is then taken out of
    // the current resolution, as LayoutMeasures scales it back in. An x of 0 clears the space.
    value = x - GetMeasureNotesStart(score, measure) + GetMeasureLeftMargin(score, measure);
    if (value < 0) value = 0;
    value = ScaleFromResolution(value);
  }
  if (MeasureEntry* e = WorkingEntry(score, measure)) e->startSpace = SaturateToInt16(value);
  MarkScoreDirty(score, kDirtyContent | kDirtyPages);
}

void SetMeasureEndSpace(ScoreHandle score, int32_t measure, int32_t width) {
  if (!score || measure < 0 || measure >= kMaxMeasureCount) return;
  if (!GrowWorkingTableTo(score, measure, false)) return;
  // A negative width counts as 0. The stored value does not depend on the resolution;
  // LayoutMeasures applies that.
  const int32_t value = ScaleFromResolution(width < 0 ? 0 : width);
  if (MeasureEntry* e = WorkingEntry(score, measure)) e->endSpace = SaturateToInt16(value);
  MarkScoreDirty(score, kDirtyContent | kDirtyPages);
}

void SetMeasureUncounted(ScoreHandle score, int32_t measure, uint8_t value) {
  if (!score || measure < 0 || measure >= kMaxMeasureCount) return;
  if (!GrowWorkingTableTo(score, measure, true)) return;
  // The entry exists here because the growing succeeded. Later measures may get other numbers,
  // hence the new numbering.
  WorkingEntry(score, measure)->notCounted = value;
  NumberMeasures(score);
}

void SetMeasureMultiRest(ScoreHandle score, int32_t measure, uint8_t value) {
  if (!score || measure < 0 || measure >= kMaxMeasureCount) return;
  if (!GrowWorkingTableTo(score, measure, true)) return;
  // Numbering does not read this field, so nothing is renumbered.
  WorkingEntry(score, measure)->multiRest = value;
}

void ResetMeasureSpaces(ScoreHandle score, int32_t first, int32_t n) {
  if (!score) return;
  for (int32_t i = first; i < first + n; ++i)
    if (MeasureEntry* e = WorkingEntry(score, i)) {
      // The same spaces as in a measure appended to an empty table. Indices outside the table are
      // skipped.
      e->startSpace = 16;
      e->endSpace = 0;
    }
  MarkScoreDirty(score, kDirtyContent | kDirtyPages);
}

void ClearMeasureChangeMarks(ScoreHandle score, int32_t first, int32_t n) {
  if (!score) return;
  // The signatures themselves stay. Without the marks, a later signature change spreads on through
  // these measures as long as their old signature is the same.
  for (int32_t i = first; i < first + n; ++i)
    if (MeasureEntry* e = WorkingEntry(score, i)) e->changeMark = 0;
  MarkScoreDirty(score, kDirtyContent | kDirtyPages);
}

void FreeMeasureTables(ScoreHandle score) {
  if (!score) return;
  DocumentRecord* document = (*score)->document;
  for (MeasureTableHandle& table : (*score)->measureTables) {
    // A view state that shares the working table must not keep it.
    if (document && document->currentScore == score && table)
      for (int32_t v = -1; v < document->scoreViewCount; ++v)
        if (ScoreViewRecord* state = GetScoreViewState(document, v))
          if (state->measureTable == table) {
            // Otherwise ForEachScoreView would later load the freed handle into the working slot.
            state->measureTable = nullptr;
            state->measureCount = 0;
          }
    DisposeRecordHandle(table);
  }
  (*score)->measureCount = 0;
}

// ---- Numbering and the consistency check ------------------------------------------------------

void NumberMeasures(ScoreHandle score) {
  if (!score) return;
  int32_t running = 1;
  for (int32_t i = 0; i < WorkingCount(score); ++i) {
    MeasureEntry* e = WorkingEntry(score, i);
    // A number set by hand restarts the count: after an explicit 10 the next counted measure is
    // 11.
    const int32_t number = e->explicitNumber != 0 ? e->explicitNumber : running;
    int32_t shown = number;
    if (e->notCounted) {
      // An uncounted measure does not use up its number. If the second of three measures is
      // uncounted they show 1, 0 and 2, where 0 stands for no number.
      running = number;
      if (!e->numberWhenUncounted) shown = 0;
    } else {
      running = number + 1;
    }
    // Hides the number without disturbing the count, which has already moved on.
    if (e->numberHidden) shown = 0;
    e->displayedNumber = static_cast<uint16_t>(shown > 65535 ? 65535 : shown);
  }
}

int32_t CheckNbMesures(ScoreHandle score) {
#ifdef NDEBUG
  (void)score;
  return 0;
#else
  // Debug builds only, and only into the log: a damaged file must not raise
  // a run of alerts.
  // Inside a batch (a refresh appending its measures) the counts differ on the way.
  if (!score || (*score)->updateLock) return 0;
  int32_t found = 0;
  const int32_t target = (*score)->targetMeasureCount;
  if (target != (*score)->measureCount) {
    WriteLogLine("CheckNbMesures : incoherence %d", 1);
    ++found;
  }
  if (RecordCount((*score)->measureTables[0]) != target) {
    WriteLogLine("CheckNbMesures : incoherence %d", 2);
    ++found;
  }
  DocumentRecord* document = (*score)->document;
  if (document && document->currentScore == score)
    for (int32_t v = -1; v < document->scoreViewCount; ++v) {
      // The state of the current view may lag behind the working slot, which the two tests above
      // have checked.
      if (v == document->currentViewIndex) continue;
      ScoreViewRecord* state = GetScoreViewState(document, v);
      if (!state) continue;
      if (state->measureCount != (*score)->measureCount) {
        WriteLogLine("CheckNbMesures : incoherence %d", 3);
        ++found;
      }
      if (RecordCount(state->measureTable) != state->measureCount) {
        WriteLogLine("CheckNbMesures : incoherence %d", 4);
        ++found;
      }
    }
  return found;
#endif
}

// ---- Measure layout and retiming ---------------------------------------------------------------

void RetimeMeasureTable(ScoreHandle score, MeasureTableHandle table, int32_t from, int32_t to) {
  // Positions taken from this table's old times go.
  for (int32_t mode = 0; score && *score && mode < 4; ++mode)
    if (table && (*score)->measureTables[mode] == table) DropEngravePositionsOfMode(score, mode);
  if (!score || !table) return;
  // The given table stands in the working slot for the duration, with the flag set and mode 0, and
  // all three are put back at the end.
  MeasureTableHandle saved = (*score)->measureTables[0];
  const bool flag = gLayoutFlag;
  (*score)->measureTables[0] = table;
  gLayoutFlag = true;
  {
    WorkingMode working(score);
    const int32_t count = RecordCount(table);
    const int32_t target = (*score)->targetMeasureCount;
    if (from < 0) from = 0;
    MeasureEntry* e = *table;
    if (count > 0) {
      // From measure 0 the time starts at 0. From a later one its stored start is the base and has
      // to be right already.
      if (from == 0) e[0].startTick = 0;
      // `to` is included, so the start of the measure after a range is corrected too: from 2 to 4
      // rewrites the starts of 3 and 4.
      for (int32_t i = from + 1; i <= to && i < target && i < count; ++i)
        e[i].startTick = static_cast<uint32_t>(ClampTick(static_cast<int64_t>(e[i - 1].startTick) + EntryDuration(e[i - 1])));
    }
  }
  (*score)->measureTables[0] = saved;
  gLayoutFlag = flag;
}

void LayoutMeasures(ScoreHandle score, Handle /*positions*/, MeasureTableHandle table, int32_t from, int32_t to,
                    int16_t resolution, int32_t maxWidth) {
  if (!score || !table) return;
  // The widths asked for on the way must not start a refresh: it could
  // resize the table whose entries are held here.
  BeginScoreUpdate(score);
  const int16_t savedResolution = GetResolution();
  MeasureTableHandle saved = (*score)->measureTables[0];
  const bool flag = gLayoutFlag;
  SetResolution(resolution);
  (*score)->measureTables[0] = table;
  gLayoutFlag = true;
  {
    WorkingMode working(score);
    const int32_t count = RecordCount(table);
    const int32_t target = (*score)->targetMeasureCount;
    if (from < 0) from = 0;
    if (from < count) {
      MeasureEntry* e = *table;
      // A layout that begins later goes on from the stored start and position of that entry, so it
      // has to follow an earlier one that set them.
      int64_t tick = from == 0 ? 0 : e[from].startTick;
      int64_t x = from == 0 ? 0 : e[from].xStart;
      // Used only when maxWidth is not negative.
      const int64_t limit = x + maxWidth;
      int32_t i = from;
      bool stoppedAtEmpty = false;
      // The widest sign of the jump marks that count at the measure's bar.
      auto signWidth = ScoreEngraving().GetJumpMarkSignWidth;
      auto nextMark = ScorePlayback().FindNextJumpMarkAtBar;
      auto jumpWidth = [&](int32_t bar) {
        int32_t widest = 0;
        if (!signWidth || !nextMark) return widest;
        if (!(*score)->jumpMarks) return widest;
        // The smaller of the stated count and what the block really holds, so a wrong count does
        // not lead past its end.
        const int32_t n = std::min<int32_t>((*score)->jumpMarkCount, GetHandleSize((*score)->jumpMarks) /
                                                                        static_cast<int32_t>(sizeof(JumpMark)));
        const JumpMark* marks = reinterpret_cast<const JumpMark*>(*(*score)->jumpMarks);
        for (int32_t k = nextMark(score, 0, bar); k >= 0 && k < n; k = nextMark(score, k + 1, bar))
          widest = std::max(widest, signWidth(1, score, &marks[k]));
        return widest;
      };
      for (; i < to && i < target && i < count; ++i) {
        MeasureEntry& m = e[i];
        const int32_t duration = EntryDuration(m);
        // Such a measure takes time but no width. It gets its tick and position, and x stays where
        // it is.
        if (m.emptyWidth == 1) {
          // The first measure is placed even if it is too wide, so that a caller filling one row
          // after another gets ahead.
          if (maxWidth >= 0 && i > from && x - 5 > limit) {
            stoppedAtEmpty = true;
            break;
          }
          m.startTick = static_cast<uint32_t>(ClampTick(tick));
          m.xStart = ClampToInt32(x);
          m.jumpMarkWidth = m.changeWidth = m.endChangeWidth = 0;
          m.notesOffset = m.noteAreaWidth = m.trailingSpace = m.totalWidth = 0;
          m.noteScale = 1.0f;
        } else {
          m.jumpMarkWidth = jumpWidth(i);
          m.changeWidth = ComputeChangeWidth(score, i);
          // Kept apart: it does not enter the total width below.
          m.endChangeWidth = i == 0 ? 0 : ComputeCourtesyWidth(score, i);
          // The page's first-system indent is the page layout's. A score's own
          // first-measure indent is an editor's setting that no reader sets, so
          // measure 0 gains none here.
          m.notesOffset = ScaleToResolution(m.startSpace) + m.jumpMarkWidth + m.changeWidth;
          m.trailingSpace = ScaleToResolution(m.endSpace);
          m.noteScale = GetMeasureNoteScale(score, &m);
          // The note scale is in thousandths: a duration 80 wide becomes 120 at a scale of 1500.
          m.noteAreaWidth = ClampToInt32(std::llround(m.noteScale * DurationToWidth(score, duration) / 1000.0));
          // A run of joined measures keeps room for its numbered mark.
          constexpr int32_t kJoinedRunPoints = 48;
          if (m.emptyWidth == 2 || m.emptyWidth == 3)
            m.noteAreaWidth = std::max(m.noteAreaWidth, ScaleToResolution(kJoinedRunPoints));
          m.totalWidth = m.notesOffset + m.noteAreaWidth + m.trailingSpace;
          // A measure still belongs here if about half of it fits. With a limit of 500 and x at
          // 450, a width of 100 gives 495 and is placed, while 120 gives 505 and ends the row.
          if (maxWidth >= 0 && i > from && x + m.totalWidth / 2 - 5 > limit) break;
          m.startTick = static_cast<uint32_t>(ClampTick(tick));
          m.xStart = ClampToInt32(x);
          x += m.totalWidth;
        }
        tick += duration;
      }
      // The rest of a run without width is placed at the same x with its time running on, so the
      // row does not break inside the run.
      if (stoppedAtEmpty)
        for (; i < to && i < target && i < count && e[i].emptyWidth == 1; ++i) {
          e[i].startTick = static_cast<uint32_t>(ClampTick(tick));
          e[i].xStart = ClampToInt32(x);
          e[i].jumpMarkWidth = e[i].changeWidth = e[i].endChangeWidth = 0;
          e[i].notesOffset = e[i].noteAreaWidth = e[i].trailingSpace = e[i].totalWidth = 0;
          e[i].noteScale = 1.0f;
          tick += EntryDuration(e[i]);
        }
      // The first measure left out still gets its start and position, which a following call
      // beginning at it reads as its base.
      if (i < to && i < target && i < count) {
        e[i].startTick = static_cast<uint32_t>(ClampTick(tick));
        e[i].xStart = ClampToInt32(x);
      }
    }
  }
  (*score)->measureTables[0] = saved;
  // Flag, resolution and table go back before the lock is released, so a refresh started
  // afterwards finds the score's own state.
  gLayoutFlag = flag;
  SetResolution(savedResolution);
  EndScoreUpdate(score);
}

int16_t AfterStructuralChange(ScoreHandle) { return 1; }
