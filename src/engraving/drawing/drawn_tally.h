// What the drawing passes drew, counted by kind while a tool asks for it:
// cavelo-pages --counts reports a page's document texts, lyric syllables and
// staff texts, time signatures,
// marks, slurs, ties, endings and repeat bar lines this way, so a comparison with other programs counts
// the drawing itself and not the score's data. Off (and free) otherwise.
// Main thread.
#pragma once
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>
#include <utility>

#include "foundation/types.h"

enum class DrawnKind : uint8_t { kNoteMark, kSlur, kTie, kEnding, kRepeatBar, kTimeSignature, kCount };

struct DrawnTally {
  std::array<int32_t, 256> marks{};  // note marks by code
  int32_t slurs = 0, ties = 0, endings = 0, repeatBars = 0, timeSignatures = 0;
  std::vector<std::string> texts;  // the document texts (title, composer, remarks) drawn, in order
  std::vector<std::vector<std::string>> syllables;  // by verse (from 0): the lyric syllables drawn, in order
  std::vector<std::string> staffTexts;              // the free staff texts (words) drawn, in order
  std::vector<std::string> pageTexts;               // the page objects' texts (credits) drawn, in order
  std::vector<std::string> rehearsalMarks;          // the rehearsal marks' labels drawn, in order
  // The document texts and page texts drawn, each with the rectangle it was
  // drawn in (the port's pixels), in order.
  std::vector<std::pair<std::string, Rect>> textBoxes;
  // What every staff of a system draws again is counted once per key.
  std::set<std::pair<int32_t, std::pair<int32_t, int32_t>>> seen;
};

// Starts counting into a cleared tally (null stops).
void StartDrawnTally(DrawnTally* tally);
bool IsTallyingDrawing();
// `code`: the note mark's code; unused for the other kinds.
void TallyDrawn(DrawnKind kind, int32_t code = 0);
// Counts the kind once for each key (a bar, a system's first measure, ...).
// A document text block drawn on the page.
void TallyDrawnText(const char* utf8, const Rect& drawnIn);
// A lyric syllable of the verse (from 0) drawn, or (verse -1) a free staff text.
void TallyDrawnStaffText(int32_t verse, const char* utf8);
// A page object's text drawn (an imported credit).
void TallyDrawnPageText(const char* utf8, const Rect& drawnIn);
// A rehearsal mark's label drawn over a system.
void TallyDrawnRehearsalMark(const char* utf8);
void TallyDrawnOnce(DrawnKind kind, int32_t key1, int32_t key2);
