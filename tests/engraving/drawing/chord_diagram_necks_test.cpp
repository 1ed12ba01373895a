#include <gtest/gtest.h>

#include "engraving/drawing/chord_diagram_drawing.h"
#include "synth/sounds/neck_definitions.h"
#include "text/chords/chord_diagrams.h"
#include "text/text_host.h"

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

// The chord layer asks the neck table first, through the slots engraving
// installs; the two necks the dictionary is written for answer only when
// the table lacks them.
TEST(ChordDiagramNecks, TheChordLayerTakesTheTablesNecksFirst) {
  ScopedTextHost host({.GetNeckStringCount = GetNeckDefinitionStringCount,
                       .GetNeckOpenPitch = GetNeckDefinitionOpenPitch});
  FreeNeckDefinitions();
  NeckDefinition seven{};
  seven.id = 100;
  seven.stringCount = 7;
  const uint16_t top[7] = {64, 59, 55, 50, 45, 40, 35};
  for (int i = 0; i < 7; ++i) seven.strings[i] = {top[i], 20, 0};
  AddNeckDefinition(seven);
  const struct {
    uint32_t neck;
    int32_t count;
    int32_t lowest;  // position 0
  } before[] = {{100, 7, 35}, {kStandardGuitarNeck, 6, 40}, {kUkuleleNeck, 4, 67}, {777, -1, -1}};
  for (const auto& c : before) {
    EXPECT_EQ(GetNeckStringCount(c.neck), c.count) << c.neck;
    EXPECT_EQ(GetNeckOpenPitch(c.neck, 0), c.lowest) << c.neck;
  }
  // A table entry for the standard neck (here dropped to D) wins.
  NeckDefinition dropped = seven;
  dropped.id = kStandardGuitarNeck;
  dropped.stringCount = 6;
  dropped.strings[5].pitch = 38;
  AddNeckDefinition(dropped);
  SortNeckDefinitions();
  EXPECT_EQ(GetNeckStringCount(kStandardGuitarNeck), 6);
  EXPECT_EQ(GetNeckOpenPitch(kStandardGuitarNeck, 0), 38);
  EXPECT_EQ(GetNeckOpenPitch(kStandardGuitarNeck, 6), -1);
  FreeNeckDefinitions();
}

}  // namespace
