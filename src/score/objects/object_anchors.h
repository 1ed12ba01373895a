// Keeping the objects placed on a score (chord diagrams, graphic objects,
// staff texts, staff objects, staff effects, lyric syllables) anchored to
// their notes while the score's structure changes. The owners of those
// objects install the keepers; the nesting and the pending save live here.
// Main thread only.
#pragma once
#include <cstdint>

#include "foundation/installed_table.h"
#include "foundation/types.h"

struct ScoreRecord;
using ScoreHandle = ScoreRecord**;

// One kind of placed object. Save answers a handle of the anchors it put
// aside (null: nothing to keep); Restore re-places the objects from it and
// does not free it. Either slot may be empty.
struct ObjectAnchorKeeper {
  Handle (*Save)(ScoreHandle score, int16_t slot) = nullptr;
  void (*Restore)(ScoreHandle score, int16_t slot, Handle saved) = nullptr;
};

struct ObjectAnchorProcs {
  // Numbers the symbols of every staff before the syllables are saved.
  void (*NumberStaffSymbols)(ScoreHandle score) = nullptr;
  ObjectAnchorKeeper chordDiagrams;
  ObjectAnchorKeeper graphicObjects;
  ObjectAnchorKeeper staffTexts;
  ObjectAnchorKeeper dynamics;
  ObjectAnchorKeeper staffEffects;
  ObjectAnchorKeeper band1Syllables;
  ObjectAnchorKeeper band2Syllables;
};

InstalledTable<ObjectAnchorProcs>& ObjectAnchorTable();
inline void InstallObjectAnchorProcs(const ObjectAnchorProcs& procs) { ObjectAnchorTable().Install(procs); }
inline void UninstallObjectAnchorProcs() { ObjectAnchorTable().Uninstall(); }

// Tests put in a fake and put the old table back afterwards.
class ScopedObjectAnchorProcs : public InstalledTable<ObjectAnchorProcs>::Scoped {
 public:
  explicit ScopedObjectAnchorProcs(const ObjectAnchorProcs& fake) : Scoped(ObjectAnchorTable(), fake) {}
};

// Structural edits: nested calls are counted and only the outermost pair
// saves and re-places (save slot 1).
void PreserveObjetsPartitionAvantChangement(ScoreHandle score);
void RestaureObjetsPartitionApresChangement(ScoreHandle score);
void SetObjectAnchorsEnabled(bool on);
bool GetObjectAnchorsEnabled();
// Edits that are not structural: chord diagrams and graphic objects only,
// save slot 0, not nested.
void SaveObjectAnchors(ScoreHandle score);
void RestoreObjectAnchors(ScoreHandle score);
