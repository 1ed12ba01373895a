#include "score/score_format.h"

#include <cstring>
#include <initializer_list>

namespace {

// FIXME: the preferred format moves into the text-style preferences record
// with the text styles (styled strings issue).
ScoreFormatRecord gPreferred;
bool gPreferredSet = false;

template <size_t N>
void Fill(int16_t (&field)[N], std::initializer_list<int16_t> values) {
  size_t i = 0;
  for (int16_t v : values) field[i++] = v;
}

void ChordFontStyle(TextStyle* style, int16_t size) {
  // FIXME: the font number of "My Chords" comes from the font lookup by
  // name once the resource fonts exist (fonts issue); 0 is the system font.
  style->font = 0;
  style->face = 0;
  style->size = size;
  style->colour = RGBColor{0, 0, 0};
}

}  // namespace

void SetDefaultScoreFormat(ScoreFormatRecord* record) {
  if (!record) return;
  std::memset(record, 0, sizeof *record);
  ScoreFormatRecord& f = *record;
  f.optionC = 1;
  Fill(f.sizes1, {0, 4, 35, 12, 12, 12, 24, 0});
  Fill(f.sizes2a, {14, 3, 9, 8, 2, 2});
  Fill(f.sizes2b, {4, 2, 0, 4, 5, 1});
  Fill(f.pair3a, {50, 3});
  Fill(f.pair3b, {16, 0});
  Fill(f.block4a, {0, 16, 8, 32});
  f.block4aValue = 0;
  Fill(f.block4b, {0, 0, 32, 100});
  f.block4bValue = 3;
  Fill(f.bytes5, {0, 3});
  Fill(f.thicknesses6, {3, 4, 4, 4, 4, 4, 1, 120, 3, 3, 3});
  f.value7 = 2;
  f.block8a.byteB = 10;
  f.block8b.byteB = 10;
  Fill(f.pair9, {7, 10});
  Fill(f.pairs10, {2, 3, 100, 80, 60, 100});
  f.value11 = 100;
  ChordFontStyle(&f.chordStyle, 0);
  Fill(f.pairs12, {4, 2, 30, 0, 10, 4});
  f.percentage13 = 100;
  Fill(f.values14, {0, 2, 2});
  Fill(f.values15, {25, 40, 50});
  Fill(f.values18, {2, 6});
  Fill(f.values20, {3, 6, 6, 2});
  f.value21 = 3;
  ChordFontStyle(&f.chordStyle2, 12);
  f.optionF = 1;
  Fill(f.values22, {32, 0, 12});
  f.optionI = 1;
}

ScoreFormatRecord* PreferredScoreFormat() {
  if (!gPreferredSet) {
    SetDefaultScoreFormat(&gPreferred);
    gPreferredSet = true;
  }
  return &gPreferred;
}

void CopyPreferredScoreFormat(ScoreFormatRecord* record) {
  if (record) *record = *PreferredScoreFormat();
}
