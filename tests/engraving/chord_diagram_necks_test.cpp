#include <gtest/gtest.h>

#include "engraving/chord_diagram_drawing.h"
#include "synth/sounds/neck_definitions.h"
#include "text/chords/chord_diagrams.h"

namespace {

// Diagram positions count from the lowest string; the neck table lists the
// strings from the top line.
TEST(ChordDiagramNecks, OpenPitchesComeFromTheNeckTableCountedFromItsOtherEnd) {
  FreeNeckDefinitions();
  NeckDefinition mandolin{};
  mandolin.id = 4200;
  mandolin.stringCount = 4;
  const uint16_t top[4] = {76, 69, 62, 55};
  for (int i = 0; i < 4; ++i) mandolin.strings[i] = {top[i], 17, 0};
  AddNeckDefinition(mandolin);
  NeckDefinition empty{};
  empty.id = 4400;
  AddNeckDefinition(empty);
  SortNeckDefinitions();
  struct Case {
    uint32_t neck;
    int32_t position;
    int32_t pitch;
  };
  const Case cases[] = {
      {4200, 0, 55}, {4200, 3, 76}, {4200, 4, -1}, {4200, -1, -1},  // outside the neck
      {4400, 0, -1},                                                 // a neck without strings
      {kStandardGuitarNeck, 0, 40}, {kStandardGuitarNeck, 5, 64},   // the chord layer's own necks
      {kUkuleleNeck, 0, GetNeckOpenPitch(kUkuleleNeck, 0)},
      {777, 0, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(DiagramOpenPitch(c.neck, c.position), c.pitch) << c.neck << " " << c.position;
  FreeNeckDefinitions();
}

}  // namespace
