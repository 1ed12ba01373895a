/*
 * Carries placed objects over a score edit in two phases: before the edit the installed keepers
 * put their anchors aside in handles, and after it they get those handles back to re-place the
 * objects, whereupon the handles are disposed here. Structural edits go through a nesting counter
 * and one pending record. Other edits use a separate pair of handles that depends on neither the
 * counter nor the switch. A keeper without a Save or Restore is simply skipped for that phase.
 */
#include "score/objects/object_anchors.h"

#include "foundation/host/logs.h"
#include "foundation/memory/memory.h"

namespace {

bool gEnabled = true;
// Depth of open structural edits: the save happens on the step from 0 to 1, the re-placing on the
// step from 1 to 0.
int32_t gNesting = 0;

// What the outermost preservation put aside (slot 1).
struct PendingSave {
  // Kept apart from the handles, since all of them can be null after a valid save.
  bool pending;
  Handle chordDiagrams;
  Handle graphicObjects;
  Handle staffTexts;
  Handle dynamics;
  Handle staffEffects;
  Handle band1Syllables;
  Handle band2Syllables;
};
PendingSave gStructural{};
// Set while the saved anchors are being re-placed: a keeper that starts a
// structural edit of its own then meets the pending save.
bool gRestoring = false;

// Slot 0: the non-structural save.
Handle gSlot0ChordDiagrams = nullptr;
Handle gSlot0GraphicObjects = nullptr;
bool gSlot0Pending = false;

const ObjectAnchorProcs& Procs() { return ObjectAnchorTable().Get(); }

constexpr int16_t kNonStructuralSlot = 0;
constexpr int16_t kStructuralSlot = 1;

Handle SaveWith(const ObjectAnchorKeeper& keeper, ScoreHandle score, int16_t slot) {
  return keeper.Save ? keeper.Save(score, slot) : nullptr;
}

// Disposes the anchors even when no Restore is installed, so a keeper removed between save and
// restore leaves no handle behind.
void RestoreWith(const ObjectAnchorKeeper& keeper, ScoreHandle score, int16_t slot, Handle& saved) {
  if (keeper.Restore) keeper.Restore(score, slot, saved);
  DisposeHandleRef(&saved);
}

}  // namespace

InstalledTable<ObjectAnchorProcs>& ObjectAnchorTable() {
  static InstalledTable<ObjectAnchorProcs> table;
  return table;
}

void SetObjectAnchorsEnabled(bool on) { gEnabled = on; }

bool GetObjectAnchorsEnabled() { return gEnabled; }

void PreserveObjetsPartitionAvantChangement(ScoreHandle score) {
  if (!gEnabled) return;
  if (++gNesting != 1) return;
  // Depth 1 with a save still pending arises when a keeper opens an edit of its own during the
  // re-placing; saving then would overwrite the pending record.
  if (gStructural.pending) {
    Collapse("PreserveObjetsPartitionAvantChangement: reentrance");
    return;
  }
  if (Procs().NumberStaffSymbols) Procs().NumberStaffSymbols(score);
  gStructural.band1Syllables = SaveWith(Procs().band1Syllables, score, kStructuralSlot);
  gStructural.band2Syllables = SaveWith(Procs().band2Syllables, score, kStructuralSlot);
  gStructural.chordDiagrams = SaveWith(Procs().chordDiagrams, score, kStructuralSlot);
  gStructural.graphicObjects = SaveWith(Procs().graphicObjects, score, kStructuralSlot);
  gStructural.staffTexts = SaveWith(Procs().staffTexts, score, kStructuralSlot);
  gStructural.dynamics = SaveWith(Procs().dynamics, score, kStructuralSlot);
  gStructural.staffEffects = SaveWith(Procs().staffEffects, score, kStructuralSlot);
  gStructural.pending = true;
}

void RestaureObjetsPartitionApresChangement(ScoreHandle score) {
  // With the switch off nothing was counted; an unbalanced call never takes
  // the counter below 0.
  if (!gEnabled && gNesting == 0) return;
  if (gNesting > 0) --gNesting;
  // That keeper's closing call also brings the depth to 0, and the flag stops it from re-placing a
  // second time.
  if (gNesting != 0 || gRestoring) return;
  if (!gStructural.pending) {
    Collapse("RestaureObjetsPartitionApresChangement: no save");
    return;
  }
  // Works on a copy, so the pending flag stays set until the last keeper is done.
  PendingSave saved = gStructural;
  gRestoring = true;
  RestoreWith(Procs().chordDiagrams, score, kStructuralSlot, saved.chordDiagrams);
  RestoreWith(Procs().graphicObjects, score, kStructuralSlot, saved.graphicObjects);
  RestoreWith(Procs().dynamics, score, kStructuralSlot, saved.dynamics);
  RestoreWith(Procs().staffTexts, score, kStructuralSlot, saved.staffTexts);
  RestoreWith(Procs().staffEffects, score, kStructuralSlot, saved.staffEffects);
  RestoreWith(Procs().band1Syllables, score, kStructuralSlot, saved.band1Syllables);
  RestoreWith(Procs().band2Syllables, score, kStructuralSlot, saved.band2Syllables);
  gRestoring = false;
  gStructural = PendingSave{};
}

void SaveObjectAnchors(ScoreHandle score) {
  // A second save before the restore replaces the first.
  DisposeHandleRef(&gSlot0ChordDiagrams);
  DisposeHandleRef(&gSlot0GraphicObjects);
  gSlot0ChordDiagrams = SaveWith(Procs().chordDiagrams, score, kNonStructuralSlot);
  gSlot0GraphicObjects = SaveWith(Procs().graphicObjects, score, kNonStructuralSlot);
  gSlot0Pending = true;
}

void RestoreObjectAnchors(ScoreHandle score) {
  if (!gSlot0Pending) return;
  RestoreWith(Procs().chordDiagrams, score, kNonStructuralSlot, gSlot0ChordDiagrams);
  RestoreWith(Procs().graphicObjects, score, kNonStructuralSlot, gSlot0GraphicObjects);
  gSlot0Pending = false;
}
