// Helpers of the picture tests: the graphics layer started, worlds filled
// from tables, and pixels read back straight.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/graphics_port.h"
#include "pictures/gworld_image.h"

void StartPicturesForTest();

class PicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartPicturesForTest();
    GetPort(&saved_);
  }
  void TearDown() override { SetPort(saved_); }
  GraphicsPort* saved_ = nullptr;
};

struct Px {
  uint8_t r, g, b, a;
  bool operator==(const Px&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Px& p) {
  return os << "(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a) << ")";
}

// A new world of width x height pixels (scale 1) holding the pixels row by row.
GWorldPtr WorldFromPixels(int32_t width, int32_t height, const std::vector<Px>& pixels, bool alpha);
Px PixelAt(GWorldPtr world, int32_t x, int32_t y);
std::vector<Px> AllPixels(GWorldPtr world);

// Owns a world for the length of a test.
struct WorldOwner {
  explicit WorldOwner(GWorldPtr w = nullptr) : world(w) {}
  ~WorldOwner() { DisposeGWorld(world); }
  WorldOwner(const WorldOwner&) = delete;
  WorldOwner& operator=(const WorldOwner&) = delete;
  GWorldPtr get() const { return world; }
  GWorldPtr world;
};

// Writes the world as a PNG under the build's test output folder and
// compares it with tests/pictures/fixtures/<name>.png (exactly, unless
// levels says how far a channel may stray). CAVELO_UPDATE_FIXTURES=1 writes
// the reference.
::testing::AssertionResult WorldMatchesReference(const std::string& name, GWorldPtr world,
                                                 int levels = 0);
