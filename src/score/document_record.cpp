/*
 * Sets up, looks into, empties and replaces a document record that owns its scores and views.
 * Initialisation only overwrites fields, so a record with contents must be released first.
 * Releasing leaves dangling fields, which must then be initialised or overwritten whole, as the
 * dispose and hand-over functions do.
 */
#include "score/document_record.h"

#include <cstring>

#include "score/score_handles.h"
#include "score/score_record.h"
#include "score/structure/score_views.h"

void InitDocumentRecord(DocumentRecord* document) {
  std::memset(static_cast<void*>(document), 0, sizeof *document);
  document->documentTag = kDocumentTag;
  // Zero is a valid view index, so the cleared fields need -1 to mean the main layout.
  document->currentViewIndex = -1;
  document->savedViewIndex = -1;
  // The full defaults need the fonts (InitDocumentPageSettings); a usable
  // scale and range are set here.
  static const int32_t kKinds[5] = {0, 1, 2, 3, 5};
  for (int i = 0; i < 5; ++i) {
    document->pageSettings[i].kind = kKinds[i];
    document->pageSettings[i].scale = 1.0f;
    document->pageSettings[i].firstMeasure = 1;
    document->pageSettings[i].lastMeasure = 9999;
  }
  document->mainLayoutState.pageSettings = document->pageSettings[0];
}

int32_t NewDocumentIdentifier(DocumentRecord* document) {
  if (!document) return 0;
  // The counter stops at INT32_MAX instead of overflowing.
  if (document->lastIdentifier < INT32_MAX) ++document->lastIdentifier;
  return document->lastIdentifier;
}

ScoreViewRecord* GetScoreViewState(DocumentRecord* document, int32_t viewIndex) {
  if (!document) return nullptr;
  if (viewIndex == -1) return &document->mainLayoutState;
  // Checked against both the stored count and the list's real length, since the two may differ.
  if (viewIndex < 0 || viewIndex >= document->scoreViewCount ||
      viewIndex >= RecordCount(document->scoreViews)) return nullptr;
  return &(*document->scoreViews)[viewIndex];
}

void DisposeDocumentContents(DocumentRecord* document) {
  if (!document) return;
  ReleaseDocumentContents(document);
  InitDocumentRecord(document);
}

void ReleaseDocumentContents(DocumentRecord* document) {
  if (!document) return;
  // The state of the view on show may share the score's own table.
  for (int32_t v = -1; v < document->scoreViewCount; ++v) {
    // Shared tables are unlinked while the scores still exist to compare against; index -1
    // includes the main layout's state.
    ScoreViewRecord* state = GetScoreViewState(document, v);
    for (int32_t i = 0; state && i < document->scoreCount && document->scoreList; ++i)
      for (MeasureTableHandle table : (*document->scoreList[i])->measureTables)
        if (table && state->measureTable == table) state->measureTable = nullptr;
  }
  while (document->scoreCount > 0 && document->scoreList) RemoveScoreObject(document, document->scoreList[0]);
  if (document->scoreList) DisposePtr(document->scoreList);
  const int32_t views = RecordCount(document->scoreViews);
  for (int32_t v = 0; v < views; ++v) FreeScoreViewRecord(&(*document->scoreViews)[v]);
  DisposeRecordHandle(document->scoreViews);
  FreeScoreViewRecord(&document->mainLayoutState);
  DisposeStoredBlocks(&document->stored);
  DisposeHandleRef(&document->extraData);
  DisposeHandleRef(&document->engravePositions);
}

// The two records must be distinct, because the old contents are freed before the copy.
void HandOverDocument(DocumentRecord* fresh, DocumentRecord* document) {
  // Overwritten whole just after: not cleared first.
  ReleaseDocumentContents(document);
  std::memcpy(static_cast<void*>(document), fresh, sizeof *document);
  // The copied scores still point at the fresh record until this loop redirects them.
  for (int32_t i = 0; i < document->scoreCount; ++i) (*document->scoreList[i])->document = document;
}
