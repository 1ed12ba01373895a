#include "score/document_record.h"

#include <cstring>

#include "score/score_handles.h"

void InitDocumentRecord(DocumentRecord* document) {
  std::memset(static_cast<void*>(document), 0, sizeof *document);
  document->documentTag = kDocumentTag;
  document->currentViewIndex = -1;
  document->savedViewIndex = -1;
}

int32_t NewDocumentIdentifier(DocumentRecord* document) {
  if (!document) return 0;
  if (document->lastIdentifier < INT32_MAX) ++document->lastIdentifier;
  return document->lastIdentifier;
}

ScoreViewRecord* GetScoreViewState(DocumentRecord* document, int32_t viewIndex) {
  if (!document) return nullptr;
  if (viewIndex == -1) return &document->mainLayoutState;
  if (viewIndex < 0 || viewIndex >= document->scoreViewCount ||
      viewIndex >= RecordCount(document->scoreViews)) return nullptr;
  return &(*document->scoreViews)[viewIndex];
}
