/*
 * Checks how a pitch and its written accidental are placed in a key as degree, alteration and
 * octave. The first test passes keys built by hand; the second goes through a staff, whose notes
 * and key the lookup reads by index. Degrees count from 0 at the tonic.
 */
#include "engraving/scale_degrees.h"

#include <gtest/gtest.h>

#include "support/score_builder.h"

namespace {

// Letters run from C = 0 to B = 6. The default 7 lies outside the alterations and means no sharp.
KeyRecord Key(uint8_t tonicLetter, int32_t mode, uint8_t sharpLetter = 7) {
  KeyRecord key{};
  key.tonicLetter = tonicLetter;
  key.mode = mode;
  if (sharpLetter < 7) key.alterations[sharpLetter] = 1;
  return key;
}

TEST(ScaleDegrees, NotesFindTheirDegreeAlterationAndOctave) {
  const KeyRecord cMajor = Key(0, 1), gMajor = Key(4, 1, 3), aMinor = Key(5, 0);
  // Octaves start at the tonic, not at C: F sharp in G major is (66 - 7) / 12 = 4, while C in C
  // major is 60 / 12 = 5.
  struct Case {
    const char* what;
    const KeyRecord* key;
    int32_t pitch, accidental;
    int16_t found, degree, alteration, octave;
  } cases[] = {
      {"C in C major", &cMajor, 60, 2, 1, 0, 0, 5},
      {"E flat in C major", &cMajor, 63, 3, 1, 2, -1, 5},
      {"F sharp in G major, no accidental written", &gMajor, 66, 2, 1, 6, 0, 4},
      {"F natural in G major", &gMajor, 65, 0, 1, 6, -1, 4},
      {"G sharp in A minor", &aMinor, 68, 1, 1, 6, 1, 4},
      {"A in A minor", &aMinor, 57, 2, 1, 0, 0, 4},
      // C written with a sharp cannot be C: the sharp makes it a raised degree.
      {"C sharp written in C major", &cMajor, 61, 1, 1, 0, 1, 5},
  };
  for (const Case& c : cases) {
    // No row expects -9, so an output that was not written shows up.
    int16_t degree = -9, alteration = -9, octave = -9;
    EXPECT_EQ(c.found, NoteScaleDegree(c.pitch, c.accidental, c.key, &degree, &alteration, &octave)) << c.what;
    EXPECT_EQ(c.degree, degree) << c.what;
    EXPECT_EQ(c.alteration, alteration) << c.what;
    EXPECT_EQ(c.octave, octave) << c.what;
  }
  // A written accidental that names no neighbour of a degree finds none.
  int16_t degree = -9;
  // Unwanted outputs may be null, and a failed lookup leaves degree untouched.
  EXPECT_EQ(0, NoteScaleDegree(60, 4, &cMajor, &degree, nullptr, nullptr));
  EXPECT_EQ(-9, degree);
  EXPECT_EQ(0, NoteScaleDegree(60, 2, nullptr, &degree, nullptr, nullptr));
}

TEST(ScaleDegrees, StaffNotesAndRests) {
  ScoreBuilder b;
  b.Measures(1);
  StaffHandle staff = b.AddStaff();
  // Pitch -1 makes the second entry a rest, which has no degree.
  b.Note(staff, 0, 67, 40320).Note(staff, 40320, -1, 40320);
  b.Refresh();
  int16_t degree = -9, alteration = -9, octave = -9;
  EXPECT_EQ(1, GetNoteScaleDegree(staff, 0, &degree, &alteration, &octave));
  EXPECT_EQ(4, degree);  // G in the staff's C major
  EXPECT_EQ(0, alteration);
  EXPECT_EQ(0, GetNoteScaleDegree(staff, 1, &degree, &alteration, &octave));
  EXPECT_EQ(0, GetNoteScaleDegree(staff, 9, &degree, &alteration, &octave));
}

}  // namespace
