// A score's jump marks: special bar lines, volta brackets, segno and coda
// signs and the jump instructions, each with the pass rule under which it
// acts. The list is a handle of records in the score (`jumpMarks`, tag
// 'T098', `jumpMarkCount` of them). Playback unfolds them into the play
// order; the native reader fills them.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "score/text_style.h"

constexpr FourCharTag kJumpMarkTag = MakeTag("T098");
constexpr int32_t kJumpMarkTextSize = 146;
constexpr int32_t kJumpMarkEndings = 16;

// Where the mark sits at its bar.
enum : uint32_t {
  kJumpBeforeBar = 0,  // before the bar line at the measure's start
  kJumpAfterBar = 1,
  kJumpAbove = 2,
  kJumpAtEnd = 3,  // at the measure's end
};

// The bar-line sign a mark draws.
enum : uint32_t {
  kJumpSignNone = 0,  // 1..4 plain bar lines
  kJumpSignTuneStart = 5,
  kJumpSignRepeatStart = 6,
  kJumpSignTuneEnd = 7,
  kJumpSignRepeatEnd = 8,
};

enum : uint32_t {
  kJumpPlain = 0,
  kJumpFine = 1,
  kJumpToMeasure = 2,  // to the mark's number
  kJumpDaCapo = 3,     // to measure 0
  kJumpToTuneStart = 4,
  kJumpDalSegno = 5,   // to the segno of the same number
  kJumpToCoda = 6,     // to the coda of the same number
  kJumpSegno = 7,
  kJumpCoda = 8,
  kJumpTuneStart = 9,
  kJumpTuneEnd = 10,
  kJumpVoltaStart = 11,
  kJumpVoltaEnd = 12,
  kJumpRepeatStart = 13,
  kJumpRepeatEnd = 14,
};

// After the jump: nothing, "al Coda", "al Fine".
enum : uint32_t { kThenNone = 0, kThenAlCoda = 1, kThenAlFine = 2 };

// When the mark acts, each time the unfolding meets it.
enum : uint32_t {
  kPassAlways = 0,
  kPassUpToLimit = 1,    // while the pass counter <= the limit
  kPassAtLimit = 2,      // when the counter equals the limit; it then restarts
  kPassOnEnding = 3,     // the ending flag of the counter's index is set
  kPassAtLastPass = 4,
};

struct JumpMark {
  int16_t bar;          // measure number
  uint32_t placement;   // kJumpBeforeBar...
  uint32_t sign;        // kJumpSign...
  char text[kJumpMarkTextSize];  // NUL-ended, with '$' codes the drawing expands
  uint32_t kind;        // kJumpPlain...
  int16_t number;       // of a segno or coda, or the target of kJumpToMeasure; -1 none
  uint32_t thenMode;
  uint32_t condition;
  int16_t passLimit;    // also the repeat count of a repeat end
  uint8_t endingFlags[kJumpMarkEndings];  // flag e set: this volta is ending e + 1
  int16_t passCounter;  // work field of the unfolding
  uint8_t reserved[4];
  // Stored with the mark in native files and kept for the drawing.
  TextStyle style;
  int16_t textValues[2];
  uint8_t option;
};

// The mark's class at its bar, the order of a bar's marks: a bar-line sign
// 0 (5 at the bar's end); else -1 for a plain mark, 1 an ending's start, 4
// its end, 2 any other (3 at the bar's end).
inline int32_t GetJumpMarkAnchor(const JumpMark& mark) {
  const bool atEnd = mark.placement == kJumpAtEnd;
  if (mark.sign != kJumpSignNone) return atEnd ? 5 : 0;
  switch (mark.kind) {
    case kJumpPlain: return -1;
    case kJumpVoltaStart: return 1;
    case kJumpVoltaEnd: return 4;
    default: return atEnd ? 3 : 2;
  }
}
