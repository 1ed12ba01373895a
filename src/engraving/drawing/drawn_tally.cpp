/*
 * Counts what the drawing code reports into a tally owned by the caller. StartDrawnTally keeps
 * only its address, so the tally must stay alive until null or another tally replaces it. While
 * the pointer is null, the counting calls return without effect.
 */
#include "engraving/drawing/drawn_tally.h"

#include <algorithm>

namespace {

DrawnTally* gTally = nullptr;

}  // namespace

void StartDrawnTally(DrawnTally* tally) {
  gTally = tally;
  if (tally) *tally = DrawnTally{};
}

bool IsTallyingDrawing() { return gTally != nullptr; }

void TallyDrawn(DrawnKind kind, int32_t code) {
  if (!gTally) return;
  switch (kind) {
    case DrawnKind::kNoteMark:
      // The array has 256 slots, so codes such as -1 or 256 are dropped.
      if (code >= 0 && code < 256) ++gTally->marks[static_cast<size_t>(code)];
      break;
    case DrawnKind::kSlur: ++gTally->slurs; break;
    case DrawnKind::kTie: ++gTally->ties; break;
    case DrawnKind::kEnding: ++gTally->endings; break;
    case DrawnKind::kRepeatBar: ++gTally->repeatBars; break;
    case DrawnKind::kTimeSignature: ++gTally->timeSignatures; break;
    case DrawnKind::kCount: break;
  }
}

void TallyDrawnText(const char* utf8, const Rect& drawnIn) {
  if (!gTally || !utf8) return;
  gTally->texts.emplace_back(utf8);
  // An empty text enters texts but gets no box, so the two lists cannot be matched by index.
  if (*utf8) gTally->textBoxes.emplace_back(utf8, drawnIn);
}

void TallyDrawnStaffText(int32_t verse, const char* utf8) {
  if (!gTally || !utf8 || !*utf8) return;
  if (verse < 0) {
    gTally->staffTexts.emplace_back(utf8);
    return;
  }
  // Verse numbers come from the files: far ones are counted with the last kept.
  const size_t v = static_cast<size_t>(std::min(verse, 63));
  // Verse 2 arriving first makes three lists, two of them empty; verse 70 lands in index 63.
  if (gTally->syllables.size() <= v) gTally->syllables.resize(v + 1);
  gTally->syllables[v].emplace_back(utf8);
}

void TallyDrawnPageText(const char* utf8, const Rect& drawnIn) {
  if (!gTally || !utf8 || !*utf8) return;
  gTally->pageTexts.emplace_back(utf8);
  gTally->textBoxes.emplace_back(utf8, drawnIn);
}

void TallyDrawnRehearsalMark(const char* utf8) {
  if (gTally && utf8 && *utf8) gTally->rehearsalMarks.emplace_back(utf8);
}

void TallyDrawnOnce(DrawnKind kind, int32_t key1, int32_t key2) {
  // The kind is part of the key, so equal keys of two kinds count separately.
  if (gTally && gTally->seen.insert({static_cast<int32_t>(kind), {key1, key2}}).second) TallyDrawn(kind);
}
