#include "notation/tablature/fret_pitches.h"

int32_t DiatonicToChromatic(int32_t steps) {
  static constexpr int32_t kSemitone[7] = {0, 2, 4, 5, 7, 9, 11};
  const int32_t octaves = steps >= 0 ? steps / 7 : -((-steps + 6) / 7);
  return 12 * octaves + kSemitone[steps - 7 * octaves];
}

int16_t GetHarmonicFret(int32_t openPitch, int32_t pitch) {
  // Interval above the open string and the fret it sounds at; the first match wins.
  static constexpr int16_t kTable[][2] = {{12, 12}, {28, 9}, {19, 7}, {24, 5}, {4, 4}, {31, 3}};
  for (const auto& e : kTable)
    if (pitch - openPitch == e[0]) return e[1];
  return -1;
}
