// The note colour tables: the remainder wraps every 12, negative numbers
// take the first entry, and signs and their second style come with the colour.
#include "import/musicxml/note_colors.h"

#include <gtest/gtest.h>

namespace {

struct ColorCase {
  int32_t n;
  RGBColor color;
  char sign;
  bool flag;
};

void Expect(const RGBColor& got, char sign, bool flag, const ColorCase& c) {
  EXPECT_EQ(got.red, c.color.red) << c.n;
  EXPECT_EQ(got.green, c.color.green) << c.n;
  EXPECT_EQ(got.blue, c.color.blue) << c.n;
  EXPECT_EQ(sign, c.sign) << c.n;
  EXPECT_EQ(flag, c.flag) << c.n;
}

TEST(NoteColors, ScaleDegreeTable) {
  const ColorCase cases[] = {
      {0, {0, 0, 0}, 0, false},
      {1, {0, 65535, 0}, '-', false},
      {3, {44800, 1792, 20992}, '-', true},
      {4, {44800, 1792, 20992}, 0, false},
      {5, {0, 0, 65535}, 0, false},
      {8, {65535, 37376, 5632}, '+', false},
      {9, {35328, 41216, 52224}, 0, false},
      {11, {65280, 65280, 0}, '+', false},
      {12, {0, 0, 0}, 0, false},
      {15, {44800, 1792, 20992}, '-', true},
      {-1, {0, 0, 0}, 0, false},
      {-11, {0, 0, 0}, 0, false},
  };
  for (const ColorCase& c : cases) {
    char sign = 'x';
    bool flag = true;
    const RGBColor& got = ScaleDegreeNoteColor(c.n, &sign, &flag);
    Expect(got, sign, flag, c);
  }
}

TEST(NoteColors, PitchClassTable) {
  const ColorCase cases[] = {
      {0, {65280, 0, 0}, 0, false},
      {1, {65280, 0, 0}, '+', true},
      {2, {46336, 28672, 5888}, 0, false},
      {4, {65280, 48128, 26112}, 0, false},
      {6, {44800, 58624, 9728}, '+', false},
      {7, {0, 47104, 65280}, 0, false},
      {10, {24320, 3840, 37120}, '+', true},
      {11, {65280, 0, 65280}, 0, false},
      {13, {65280, 0, 0}, '+', true},
      {-1, {65280, 0, 0}, 0, false},
  };
  for (const ColorCase& c : cases) {
    char sign = 'x';
    bool flag = true;
    const RGBColor& got = PitchClassNoteColor(c.n, &sign, &flag);
    Expect(got, sign, flag, c);
  }
}

TEST(NoteColors, TheStoredEntriesAreSharedNotCopies) {
  // The same entry for n and n + 12: the caller gets the table's own colour.
  EXPECT_EQ(&PitchClassNoteColor(2, nullptr, nullptr), &PitchClassNoteColor(14, nullptr, nullptr));
  EXPECT_EQ(&ScaleDegreeNoteColor(-5, nullptr, nullptr), &ScaleDegreeNoteColor(0, nullptr, nullptr));
}

}  // namespace
