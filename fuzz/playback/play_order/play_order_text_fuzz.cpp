// Typed play orders (the player's command line, imported documents): the
// first byte gives the score's measure count, the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "playback/play_order/play_order.h"
#include "score/document_record.h"
#include "score/structure/score_maintenance.h"
#include "score/score_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  DocumentRecord document;
  InitDocumentRecord(&document);
  ScoreHandle score = NewDefaultScore(&document);
  if (!score) return 0;
  const int32_t measures = 1 + data[0] % 64;
  (*score)->targetMeasureCount = static_cast<int16_t>(measures);
  AppendMeasures(score, measures);
  const char* text = reinterpret_cast<const char*>(data + 1);
  if (ParsePlayOrder(score, text, static_cast<int32_t>(size - 1), nullptr)) {
    for (int32_t i = 0; i < (*score)->playOrderCount; ++i) {
      const PlayOrderItem& item = (*(*score)->playOrder)[i];
      if (item.measure < 0 || item.measure >= (*score)->measureCount) std::abort();
    }
  }
  while (document.scoreCount > 0) RemoveScoreObject(&document, document.scoreList[0]);
  return 0;
}
