// Helpers of the engraving tests: the graphics layer and the staged music
// font started once, ink measured in a port, and reference images.
#pragma once
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "graphics/graphics_port.h"

// The staged application's "Fonts/" folder.
std::string StagedFontsFolder();
// Starts graphics and registers the staged music font (once per program).
void StartEngravingForTest();

// A white 32-bit port, made current; the caller disposes it.
GraphicsPort* NewWhitePort(int16_t width, int16_t height);

// The bounding box of the pixels darker than `threshold` (0..255 on every
// channel's mean); count 0 when there are none.
struct Ink {
  int32_t count = 0, left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  float CentreY() const { return (top + bottom) / 2.0f; }
  float CentreX() const { return (left + right) / 2.0f; }
};
Ink InkOf(GraphicsPort* port, int threshold = 128);
Ink InkIn(GraphicsPort* port, int32_t left, int32_t top, int32_t right, int32_t bottom, int threshold = 128);

std::string PortArgb(GraphicsPort* port);
// Compares with tests/engraving/fixtures/<name>.png; CAVELO_UPDATE_FIXTURES=1
// writes the reference instead. maxBadFraction of the pixels may differ by
// more than `levels` in some channel.
::testing::AssertionResult MatchesReference(const std::string& name, GraphicsPort* port, double maxBadFraction,
                                            int levels);

class EngravingTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  GraphicsPort* saved_ = nullptr;
  int16_t savedResolution_ = 0;
};
