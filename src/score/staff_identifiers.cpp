#include "score/staff_identifiers.h"

#include <unordered_set>

#include "score/document_record.h"
#include "score/score_record.h"
#include "score/staff_record.h"

void AssignStaffIdentifiers(DocumentRecord* document) {
  if (!document || !document->currentScore) return;
  ScoreHandle score = document->currentScore;
  std::unordered_set<uint32_t> seen;
  // Never lowered: identifiers already given to the staves of other scores
  // of the document must not come round again.
  uint32_t largest = document->lastIdentifier > 0 ? static_cast<uint32_t>(document->lastIdentifier) : 0;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    if (!staff || (*staff)->staffId == 0) continue;
    if (!seen.insert((*staff)->staffId).second) {
      (*staff)->staffId = 0;
      continue;
    }
    if ((*staff)->staffId > largest) largest = (*staff)->staffId;
  }
  for (int32_t v = 0; v < document->scoreViewCount; ++v) {
    const ScoreViewRecord* view = GetScoreViewState(document, v);
    if (view && view->viewId > largest) largest = view->viewId;
  }
  document->lastIdentifier = largest > INT32_MAX ? INT32_MAX : static_cast<int32_t>(largest);
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    // NewDocumentIdentifier stops at the largest identifier; past it no staff gets one.
    if (staff && (*staff)->staffId == 0 && document->lastIdentifier < INT32_MAX)
      (*staff)->staffId = static_cast<uint32_t>(NewDocumentIdentifier(document));
  }
}
