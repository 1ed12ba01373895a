// The sung staff (kind 9) in square notation: notes joined by a slur form
// one neume of up to four notes, drawn as one figure chosen by its shape.
// Main thread only.
#pragma once
#include <cstdint>

#include "foundation/rect32.h"

constexpr int32_t kMaxNeumeNotes = 4;

struct NeumeNote {
  int32_t x, y;  // layout resolution
  int16_t pitch;
  uint8_t isShort;  // below 20160 ticks
  Rect32 box;       // layout resolution
  uint8_t accidental;  // 0 natural, 1 sharp, 2 nothing, 3 flat, 4 double sharp, 5 double flat
  uint8_t isLong;
  uint8_t stem;  // 0 free, 1 down, 2 up
  int16_t colour;
  int16_t sizePercent;
  int16_t tenutoMark;    // index among the note's marks, -1 none
  int16_t episemaMark;
};

struct NeumeGroup {
  int32_t shape;
  int32_t firstSymbol;
  int16_t count;  // at most 4
  NeumeNote notes[kMaxNeumeNotes];
};

// The shape code of a group's notes: by count, contour (a bit per pair of
// neighbours, set where the next note is lower, first pair highest) and short
// notes; -1 for a count outside 1..4.
int32_t NeumeShape(const NeumeGroup& group);
