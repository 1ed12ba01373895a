/*
 * Keeps a score's chord grid and a staff's chord diagrams in resizable record handles, each paired
 * with a count field in its owner. Bounds come from the smaller of that count and the handle's
 * real record count, so a count that is too high can't lead past the storage. Changes to a list
 * resize the handle and then write the count, and the list is dereferenced again after it grows.
 * Removing measures takes grid bars out by index, while diagrams are matched by their position in
 * time or in x.
 */
#include "score/objects/chord_storage.h"

#include <algorithm>
#include <cstring>

#include "score/time/measure_table.h"
#include "score/score_handles.h"
#include "score/score_host.h"

namespace {

constexpr FourCharTag kGridTag = MakeTag("T193");
constexpr FourCharTag kDiagramsTag = MakeTag("T167");
constexpr int32_t kPositionUnits = 32;  // a by-position box holds x in 1/32 units

ChordGridBar** Grid(ScoreHandle score) { return reinterpret_cast<ChordGridBar**>((*score)->chordGrid); }
StaffChordDiagram** Diagrams(StaffHandle staff) { return reinterpret_cast<StaffChordDiagram**>((*staff)->diagrams); }

int32_t DiagramCount(StaffHandle staff) {
  return std::min<int32_t>((*staff)->diagramCount, RecordCount(Diagrams(staff)));
}

// All sixteen slots get the empty chord, not just the one that counts, so raising chordCount later
// uncovers "..." chords and not zeroed ones, whose root 0 would be a real step.
void InitBar(ChordGridBar* bar) {
  std::memset(bar, 0, sizeof *bar);
  bar->chordCount = 1;
  for (ChordRecord& chord : bar->chords) SetEmptyChord(&chord);
}

}  // namespace

// Zero already means a major third and a perfect fifth, so those stay as the memset leaves them.
// It would also mean a major seventh, a natural ninth and root step 0, which is why these need
// their own "none" values.
void ClearChordRecord(ChordRecord* chord) {
  std::memset(chord, 0, sizeof *chord);
  chord->root = -1;
  chord->alteration = kAlterationNatural;
  chord->seventh = kChordKindNone;
  chord->ninth = kChordKindNone;
  chord->octave = 4;
}

// The clear must come first, since it wipes the text too.
void SetEmptyChord(ChordRecord* chord) {
  ClearChordRecord(chord);
  std::strcpy(chord->text, "...");
}

ChordGridBar* GetChordGridBar(ScoreHandle score, int32_t bar) {
  if (!score || !Grid(score) || bar < 0 || bar >= (*score)->chordGridCount || bar >= RecordCount(Grid(score)))
    return nullptr;
  return &(*Grid(score))[bar];
}

// Creates the grid on first use. Bars that stay keep their chords and only those from the old
// count on are initialised: going from 4 to 6 sets up bars 4 and 5. If the resize fails, the count
// stays as it was.
void ResizeChordGrid(ScoreHandle score, int32_t bars) {
  if (!score) return;
  bars = std::clamp<int32_t>(bars, 0, kMaxChordGridBarsInScore);
  ChordGridBar** grid = Grid(score);
  if (!grid) {
    grid = NewRecordHandle<ChordGridBar>(0, kGridTag);
    if (!grid) return;
    (*score)->chordGrid = AsHandle(grid);
    (*score)->chordGridCount = 0;
  }
  int32_t old = std::min<int32_t>((*score)->chordGridCount, RecordCount(grid));
  if (!ResizeRecordHandle(grid, bars)) return;
  (*score)->chordGridCount = static_cast<int16_t>(bars);
  for (int32_t i = std::max(old, 0); i < bars; ++i) InitBar(&(*grid)[i]);
}

void InitChordGridBar(ScoreHandle score, int32_t bar) {
  if (ChordGridBar* b = GetChordGridBar(score, bar)) InitBar(b);
}

void RemoveChordGridBars(ScoreHandle score, int32_t first, int32_t count) {
  if (!score || !Grid(score) || first < 0 || count <= 0) return;
  int32_t total = std::min<int32_t>((*score)->chordGridCount, RecordCount(Grid(score)));
  if (first >= total) return;
  // The sum is taken in 64 bits because first + count could overflow an int32_t. A range reaching
  // the end has nothing behind it to move, so cutting the grid at first is enough.
  if (int64_t{first} + count >= total) {
    ResizeChordGrid(score, first);
    return;
  }
  ChordGridBar* bars = *Grid(score);
  // With 10 bars, first 3 and count 2, the five bars from 5 on move down to 3, and the grid is
  // then cut to 8. The move must come before the cut, which would drop the tail.
  std::memmove(&bars[first], &bars[first + count], sizeof(ChordGridBar) * static_cast<size_t>(total - first - count));
  ResizeRecordHandle(Grid(score), total - count);
  (*score)->chordGridCount = static_cast<int16_t>(total - count);
}

void FreeChordGrid(ScoreHandle score) {
  if (!score) return;
  DisposeHandleRef(&(*score)->chordGrid);
  (*score)->chordGridCount = 0;
}

int32_t AddChordDiagram(StaffHandle staff) {
  if (!staff) return -1;
  StaffChordDiagram** list = Diagrams(staff);
  if (!list) {
    list = NewRecordHandle<StaffChordDiagram>(0, kDiagramsTag);
    if (!list) return -1;
    (*staff)->diagrams = AsHandle(list);
    (*staff)->diagramCount = 0;
  }
  int32_t n = DiagramCount(staff);
  // The count is stored as an int16_t, so the list stops at INT16_MAX objects.
  if (n >= INT16_MAX || !ResizeRecordHandle(list, n + 1)) return -1;
  // New storage is cleared by hand; dictionaryIndex then needs -1, because 0 would name an entry.
  std::memset(&(*list)[n], 0, sizeof(StaffChordDiagram));
  (*list)[n].dictionaryIndex = -1;
  (*staff)->diagramCount = static_cast<int16_t>(n + 1);
  return n;
}

StaffChordDiagram* GetStaffChordDiagram(StaffHandle staff, int32_t index) {
  if (!staff || !Diagrams(staff) || index < 0 || index >= DiagramCount(staff)) return nullptr;
  return &(*Diagrams(staff))[index];
}

// Later diagrams move down one place, so indexes above the deleted one, and pointers into the
// list, no longer hold.
void DeleteStaffChordDiagram(StaffHandle staff, int32_t index) {
  if (!GetStaffChordDiagram(staff, index)) {
    ReportBigBadError("GamDiagramme", 1);
    return;
  }
  int32_t n = DiagramCount(staff);
  StaffChordDiagram* list = *Diagrams(staff);
  std::memmove(&list[index], &list[index + 1], sizeof(StaffChordDiagram) * static_cast<size_t>(n - index - 1));
  ResizeRecordHandle(Diagrams(staff), n - 1);
  (*staff)->diagramCount = static_cast<int16_t>(n - 1);
}

void FreeStaffChordDiagrams(StaffHandle staff) {
  if (!staff) return;
  DisposeHandleRef(&(*staff)->diagrams);
  (*staff)->diagramCount = 0;
}

void FreeStaffDiagramDictionary(StaffHandle staff) {
  if (staff) DisposeRecordHandle((*staff)->chordBand.diagramDictionary);
}

// Orders by left edge, then top, then bottom; diagrams equal in all three keep their order.
void SortStaffChordDiagrams(StaffHandle staff) {
  if (!staff || !Diagrams(staff)) return;
  StaffChordDiagram* list = *Diagrams(staff);
  std::stable_sort(list, list + DiagramCount(staff), [](const StaffChordDiagram& a, const StaffChordDiagram& b) {
    if (a.box.left != b.box.left) return a.box.left < b.box.left;
    if (a.box.top != b.box.top) return a.box.top < b.box.top;
    return a.box.bottom < b.box.bottom;
  });
}

void RemoveMeasuresFromDiagrams(StaffHandle staff, int32_t firstMeasure, int32_t count) {
  if (!staff || count <= 0 || firstMeasure < 0 || !(*staff)->score) return;
  ScoreHandle score = (*staff)->score;
  const int64_t startTick = GetMeasureStartTime(score, firstMeasure);
  const int64_t endTick = GetMeasureStartTime(score, firstMeasure + count);
  // By-position objects are placed in x: their measure decides, and later
  // ones move back by the width of the removed measures.
  const int64_t startX = int64_t{GetMeasureXStart(score, firstMeasure)} * kPositionUnits;
  const int64_t endX = int64_t{GetMeasureXStart(score, firstMeasure + count)} * kPositionUnits;
  // Runs backwards because a deletion moves only later diagrams, which have been handled by then.
  // With a removed span of 960 to 1920, a diagram at 1000 is deleted, one at 1920 moves to 960,
  // and one starting before 960 stays unchanged even if its right edge reaches into the span.
  for (int32_t i = DiagramCount(staff) - 1; i >= 0; --i) {
    StaffChordDiagram& d = (*Diagrams(staff))[i];
    const int64_t left = d.box.left;
    const int64_t from = d.byPosition ? startX : startTick;
    const int64_t to = d.byPosition ? endX : endTick;
    if (left < from) continue;
    if (left < to) {
      DeleteStaffChordDiagram(staff, i);
      continue;
    }
    // Both edges move by the same amount, which keeps the box's width unless a clamp to the
    // int32_t range cuts in.
    const int64_t shift = to - from;
    d.box.left = static_cast<int32_t>(std::clamp<int64_t>(left - shift, INT32_MIN, INT32_MAX));
    d.box.right = static_cast<int32_t>(std::clamp<int64_t>(int64_t{d.box.right} - shift, INT32_MIN, INT32_MAX));
  }
}
