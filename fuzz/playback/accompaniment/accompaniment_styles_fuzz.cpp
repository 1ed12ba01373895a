// The accompaniment styles resource: read, and what reads is given to a
// score and generated over a fixed chord.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "playback/accompaniment/accompaniment.h"
#include "playback/accompaniment/accompaniment_styles.h"
#include "playback/accompaniment/pattern_accompaniment.h"
#include "score/document_record.h"
#include "score/structure/score_maintenance.h"
#include "score/score_record.h"

// Bytes that read as a library are put to work on a two-measure score. Up to four styles become
// tracks with a placement each and are generated together, then up to four patterns are generated
// one at a time. A refused input must leave the library empty and give an error text. Generated
// staves are deleted before the document's scores are removed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AccompanimentLibrary library;
  std::string error;
  if (!ReadAccompanimentLibrary(data, size, library, &error)) {
    if (!library.styles.empty() || !library.patterns.empty() || error.empty()) std::abort();
    return 0;
  }
  DocumentRecord document;
  InitDocumentRecord(&document);
  ScoreHandle score = NewDefaultScore(&document);
  if (!score) return 0;
  (*score)->targetMeasureCount = 2;
  AppendMeasures(score, 2);
  for (size_t i = 0; i < library.styles.size() && i < 4; ++i) {
    const int32_t t = AddAccompanimentTrack(score, "fuzz", 3, 0);
    AccompanimentTrack track{};
    if (t < 0 || !ApplyBuiltInStyle(score, t, library.styles[i]) || !GetAccompanimentTrack(score, t, &track)) continue;
    // Styles 0 to 3 give sources -2 to -5, so each track has its own value.
    track.source = static_cast<int16_t>(-2 - static_cast<int32_t>(i));  // a fixed chord: no grid needed
    // The track here is a local copy, so the new source counts only once it is stored back.
    StoreAccompanimentTrack(score, t, track);
    AddAccompanimentPlacement(score, t, 0, 1, static_cast<int32_t>(i));
  }
  GenerateChordGridAccompaniment(score, false, true);
  for (size_t i = 0; i < library.patterns.size() && i < 4; ++i) {
    const int32_t p = AddBuiltInPattern(score, library.patterns[i]);
    if (p >= 0) GeneratePatternAccompaniment(score, {{p, 0, 1, static_cast<int32_t>(i), false}}, false);
  }
  DeleteAccompanimentStaves(score);
  DeletePatternStaves(score);
  while (document.scoreCount > 0) RemoveScoreObject(&document, document.scoreList[0]);
  return 0;
}
