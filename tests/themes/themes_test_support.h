// Helpers of the themes tests: the graphics layer started, the current
// theme drawn by hand in a chosen appearance, and offscreen ports that
// stand for a window (structure insets, pixels read in structure
// coordinates).
#pragma once
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "graphics/graphics_port.h"
#include "graphics/graphics_test_support.h"
#include "graphics/pixels/offscreen.h"
#include "themes/theme_manager.h"

class ThemesTest : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    SetThemeDrawnByHand(true);
    SetCustomThemeActive(true);  // a named theme, as the player runs with
    SetThemeDarkMode(kThemeDarkOff);
  }
  void TearDown() override {
    SetThemeDarkMode(kThemeDarkAutomatic);
    SetCustomThemeActive(false);
    SetThemeDrawnByHand(false);
    GraphicsTest::TearDown();
  }
};

// An offscreen port of a content size with a frame's insets around it, as
// a window's port has them: the buffer holds the whole structure, content
// (0, 0) is buffer pixel (left, top). Made current; filled white.
struct WindowLikePort {
  WindowLikePort(int16_t width, int16_t height, int16_t top = 0, int16_t left = 0, int16_t bottom = 0,
                 int16_t right = 0) {
    GetPort(&saved);
    port = NewOffscreenPort(width, height, 32, 1);
    SetPort(port);
    SetWindowStructureInsets(port, top, left, bottom, right);
    for (int32_t y = 0; y < port->BufferHeight; ++y)
      std::memset(port->BufferBase + static_cast<size_t>(y) * port->PortBits.rowBytes, 0xFF,
                  static_cast<size_t>(port->BufferWidth) * 4);
  }
  ~WindowLikePort() {
    SetPort(saved);
    DisposeGWorld(port);
  }
  WindowLikePort(const WindowLikePort&) = delete;
  WindowLikePort& operator=(const WindowLikePort&) = delete;
  // 0xRRGGBB at a pixel of the whole buffer.
  uint32_t At(int32_t x, int32_t y) const {
    uint32_t w = 0;
    std::memcpy(&w, port->BufferBase + static_cast<size_t>(y) * port->PortBits.rowBytes + 4 * static_cast<size_t>(x), 4);
    return w & 0xFFFFFF;
  }
  GraphicsPort* port = nullptr;
  GraphicsPort* saved = nullptr;
};

// Largest channel difference between two 0xRRGGBB colours.
inline int ColourDistance(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift : {16, 8, 0}) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    worst = std::max(worst, d < 0 ? -d : d);
  }
  return worst;
}

inline uint32_t Grey(float level) {
  const auto v = static_cast<uint32_t>(level * 255.0f + 0.5f);
  return v << 16 | v << 8 | v;
}

inline Rect R(int16_t left, int16_t top, int16_t right, int16_t bottom) { return Rect{top, left, bottom, right}; }
