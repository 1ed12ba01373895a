/*
 * Copies the geometry of a score and its staves, with the global output resolution, into a
 * snapshot, and later writes it back and frees it. Each successful save needs one restore, which
 * is also what releases the memory.
 */
#include "score/structure/staff_geometry.h"

#include <algorithm>

#include "score/score_handles.h"
#include "score/score_resolution.h"
#include "score/staff_record.h"

StaffGeometryHandle SaveStaffGeometry(ScoreHandle score) {
  if (!score || !*score) return nullptr;
  auto snapshot = NewRecordHandle<StaffGeometrySnapshot>(1, kGeometrySnapshotTag);
  if (!snapshot) return nullptr;
  const int32_t count = std::max<int32_t>((*score)->staffCount, 0);
  auto entries = NewRecordHandle<StaffGeometryEntry>(count, kGeometryEntriesTag);
  if (!entries) {
    DisposeRecordHandle(snapshot);
    return nullptr;
  }
  for (int32_t i = 0; i < count; ++i) {
    StaffHandle staff = (*score)->staves[i];
    // A null staff still uses up its position, so that later entries keep matching their staves.
    if (!staff) continue;
    (*entries)[i] = {(*staff)->frame, (*staff)->headerWidth};
  }
  StaffGeometrySnapshot& s = **snapshot;
  s.headerWidth = (*score)->headerWidth;
  s.outputResolution = GetResolution();
  s.resolutionH = (*score)->resolutionH;
  s.scaleFactor = (*score)->scaleFactor;
  s.entries = entries;
  return snapshot;
}

void RestoreStaffGeometry(ScoreHandle score, StaffGeometryHandle snapshot) {
  if (!snapshot) return;
  StaffGeometrySnapshot& s = **snapshot;
  // The output resolution is not part of the score, so it is put back even when the score is null.
  SetResolution(s.outputResolution);
  if (score && *score) {
    (*score)->headerWidth = s.headerWidth;
    (*score)->resolutionH = s.resolutionH;
    (*score)->scaleFactor = s.scaleFactor;
    // Only as many staves as were saved: a changed staff list is not written past.
    const int32_t count = std::min<int32_t>((*score)->staffCount, RecordCount(s.entries));
    for (int32_t i = 0; i < count; ++i) {
      StaffHandle staff = (*score)->staves[i];
      if (!staff) continue;
      (*staff)->frame = (*s.entries)[i].frame;
      (*staff)->headerWidth = (*s.entries)[i].headerWidth;
    }
  }
  // The entries are freed first, since they are reached only through the snapshot.
  DisposeRecordHandle(s.entries);
  DisposeRecordHandle(snapshot);
}
