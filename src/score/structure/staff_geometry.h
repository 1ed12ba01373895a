// A snapshot of the resolution-dependent geometry of a score and its staves,
// taken before layout recomputes it at another resolution and put back after,
// so that the view finds its geometry unchanged. The staves must not be
// added, removed or reordered in between: entries match staves by position.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "score/score_record.h"

constexpr FourCharTag kGeometrySnapshotTag = MakeTag("prma");
constexpr FourCharTag kGeometryEntriesTag = MakeTag("prmb");

struct StaffGeometryEntry {
  Rect frame;
  int16_t headerWidth;
};

struct StaffGeometrySnapshot {
  int16_t headerWidth;
  int16_t outputResolution;
  int16_t resolutionH;
  float scaleFactor;
  StaffGeometryEntry** entries;
};

using StaffGeometryHandle = StaffGeometrySnapshot**;

// Null when a handle could not be made.
StaffGeometryHandle SaveStaffGeometry(ScoreHandle score);
// Puts everything back and frees the snapshot; null does nothing.
void RestoreStaffGeometry(ScoreHandle score, StaffGeometryHandle snapshot);
