// Helpers of the skin tests: the current theme made empty and not drawn by
// hand, and theme items made in the test: glyphs and frame pieces of one
// colour each (so a sample tells which landed where), shade masks, and
// damaged items.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/memory/collection.h"
#include "themes/theme_manager.h"
#include "themes/themes_test_support.h"

class SkinTest : public ThemesTest {
 protected:
  void SetUp() override {
    ThemesTest::SetUp();
    SetCurrentThemeCollection(nullptr);  // a theme with no items
    SetThemeDrawnByHand(false);
  }
  void TearDown() override {
    SetCurrentThemeCollection(nullptr);
    ThemesTest::TearDown();
  }
};

// The bytes of a piece: its size, a colour plane of one colour and a mask
// plane covering every pixel (or, with `planes` 1, the one plane of a shade
// mask or a brush).
inline std::vector<uint8_t> PieceBytes(int16_t width, int16_t height, uint32_t rgb, int planes = 2) {
  const size_t count = static_cast<size_t>(width < 0 ? 0 : width) * static_cast<size_t>(height < 0 ? 0 : height);
  std::vector<uint8_t> bytes(4 + count * 4 * static_cast<size_t>(planes));
  std::memcpy(bytes.data(), &width, 2);
  std::memcpy(bytes.data() + 2, &height, 2);
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(bytes.data() + 4 + i * 4, &rgb, 4);
    if (planes > 1) {
      const uint32_t opaque = 0x00FFFFFF;
      std::memcpy(bytes.data() + 4 + (count + i) * 4, &opaque, 4);
    }
  }
  return bytes;
}

inline void AddThemeItem(const char (&tag)[5], int32_t id, const std::vector<uint8_t>& bytes) {
  AddCollectionItem(GetCurrentThemeCollection(), MakeTag(tag), id, static_cast<int32_t>(bytes.size()), bytes.data());
}

// A 'tico' glyph of one colour.
inline void AddGlyph(int32_t id, int16_t width, int16_t height, uint32_t rgb) {
  AddThemeItem("tico", id, PieceBytes(width, height, rgb));
}
