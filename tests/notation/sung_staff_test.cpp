/*
 * Checks the shape code that NeumeShape gives a group of notes. A table of pitches, short marks
 * and a stem value is turned into groups by the Group helper, and the groups with a count out of
 * range are made by hand after it.
 */
#include "notation/sung_staff.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct NoteSpec {
  int pitch;
  bool isShort;
};

// The count is the full length of the list, although no more than kMaxNeumeNotes notes are copied.
// The stem goes on the first note only.
NeumeGroup Group(const std::vector<NoteSpec>& notes, uint8_t firstStem = 0) {
  NeumeGroup g{};
  g.count = static_cast<int16_t>(notes.size());
  for (size_t k = 0; k < notes.size() && k < kMaxNeumeNotes; ++k) {
    g.notes[k].pitch = static_cast<int16_t>(notes[k].pitch);
    g.notes[k].isShort = notes[k].isShort;
  }
  g.notes[0].stem = firstStem;
  return g;
}

// For two to four notes without short ones the code reads as a binary number: a leading 1, then
// one bit for each step, set when it falls. 60 64 62 65 goes up, down, up: 1010, which is 10.
TEST(NeumeShapes, CodesByCountContourAndShortNotes) {
  struct Case {
    std::vector<NoteSpec> notes;
    uint8_t stem;
    int32_t shape;
  } cases[] = {
      {{{60, false}}, 0, 0},
      {{{60, false}}, 1, 1},  // stem down
      {{{60, false}}, 2, 0},
      {{{60, false}, {62, false}}, 0, 2},
      {{{60, false}, {60, false}}, 0, 2},  // level counts as not lower
      {{{62, false}, {60, false}}, 0, 3},  // falling, stem on the first note
      {{{60, true}, {62, false}}, 0, 17},
      {{{62, false}, {60, true}}, 0, 16},
      {{{60, false}, {62, false}, {64, false}}, 0, 4},
      {{{60, false}, {64, false}, {62, false}}, 0, 5},  // up then down
      {{{64, false}, {60, false}, {62, false}}, 0, 6},
      {{{64, false}, {62, false}, {60, false}}, 0, 7},
      {{{60, false}, {62, true}, {64, false}}, 0, 22},  // the second note short
      {{{60, true}, {64, false}, {62, false}}, 0, 19},
      {{{64, false}, {62, false}, {60, true}}, 0, 21},
      {{{60, false}, {62, false}, {64, false}, {65, false}}, 0, 8},
      {{{65, false}, {64, false}, {62, false}, {60, false}}, 0, 15},
      {{{60, false}, {64, false}, {62, false}, {65, false}}, 0, 10},
      {{{60, true}, {64, false}, {62, false}, {65, false}}, 0, 10},  // four notes ignore short ones
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NeumeShape(Group(c.notes, c.stem)), c.shape) << c.notes.size() << " notes, first " << c.notes[0].pitch;
  }
  NeumeGroup none{};
  EXPECT_EQ(NeumeShape(none), -1);
  // The one note is valid, so the -1 comes from the count alone.
  NeumeGroup many = Group({{60, false}});
  many.count = 5;
  EXPECT_EQ(NeumeShape(many), -1);
  many.count = -2;
  EXPECT_EQ(NeumeShape(many), -1);
}

}  // namespace
