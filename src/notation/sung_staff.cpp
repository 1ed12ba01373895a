/*
 * Turns a neume's note count, contour, short notes and first stem into the one code that selects
 * its figure.
 */
#include "notation/sung_staff.h"

int32_t NeumeShape(const NeumeGroup& group) {
  const int32_t n = group.count;
  if (n < 1 || n > kMaxNeumeNotes) return -1;
  int32_t contour = 0;
  bool anyShort = false;
  for (int32_t k = 0; k < n; ++k) {
    anyShort = anyShort || group.notes[k].isShort;
    // Pitches 60, 64, 62 give bits 0 and 1, so contour 1 and, with no short note, code 5.
    if (k + 1 < n) contour = 2 * contour + (group.notes[k + 1].pitch < group.notes[k].pitch ? 1 : 0);
  }
  switch (n) {
    case 1: return group.notes[0].stem == 1 ? 1 : 0;
    case 2: {
      const bool lower = contour == 1;
      if (anyShort) return lower ? 16 : 17;
      return lower ? 3 : 2;
    }
    case 3:
      if (anyShort) return group.notes[1].isShort ? 22 : 18 + contour;
      return 4 + contour;
    default: return 8 + contour;
  }
}
