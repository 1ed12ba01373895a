// Helpers of the graphics tests: the layer started once, and reference images.
#pragma once
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "graphics/graphics_port.h"

// Starts the graphics layer once per test program (idempotent).
void StartGraphicsForTest();

// Starts graphics and puts the current port back after each test.
class GraphicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartGraphicsForTest();
    GetPort(&saved_);
  }
  void TearDown() override { SetPort(saved_); }
  GraphicsPort* saved_ = nullptr;
};

// A port's pixels as 32-bit 0xAARRGGBB words, one row after the other, alpha
// forced opaque; 8-bit ports through their colour table.
std::string PortPixelsAsArgb(GraphicsPort* port, int32_t* width, int32_t* height);

// Compares the pixels with tests/graphics/fixtures/<name>.png. With
// CAVELO_UPDATE_FIXTURES=1 in the environment the reference is written instead.
// maxBadFraction: share of pixels allowed to differ by more than `levels`
// in some channel (0 and 0: exact).
::testing::AssertionResult MatchesReference(const std::string& name, const std::string& argb,
                                            int32_t width, int32_t height, double maxBadFraction,
                                            int levels);
