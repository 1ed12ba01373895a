// Helpers of the skin engine's tests: a theme collection filled with small
// generated pieces, masks and brushes in the loader's layout (i16 width,
// i16 height, then planes of 0x00RRGGBB words), each colour telling which
// piece landed where.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "foundation/memory/collection.h"
#include "themes/skins/skin_pieces.h"
#include "themes/theme_manager.h"
#include "themes/themes_test_support.h"

constexpr uint32_t kClear = 0;          // a transparent mask pixel
constexpr uint32_t kCovered = 0xFFFFFF;  // an opaque one

using PixelFn = std::function<uint32_t(int x, int y)>;

// Stores an item of `planes` planes, each from its function.
inline void StoreSkinItem(FourCharTag tag, int32_t id, int16_t width, int16_t height,
                          const std::vector<PixelFn>& planes) {
  const size_t count = static_cast<size_t>(width > 0 ? width : 0) * static_cast<size_t>(height > 0 ? height : 0);
  std::vector<uint8_t> bytes(4 + planes.size() * count * 4);
  std::memcpy(bytes.data(), &width, 2);
  std::memcpy(bytes.data() + 2, &height, 2);
  size_t at = 4;
  for (const PixelFn& plane : planes)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x, at += 4) {
        const uint32_t v = plane(x, y);
        std::memcpy(bytes.data() + at, &v, 4);
      }
  AddCollectionItem(GetCurrentThemeCollection(), tag, id, static_cast<int32_t>(bytes.size()), bytes.data());
}

// A piece ('tbed' or 'tico') of one colour, fully covered unless a mask is given.
inline void StoreSolidPiece(FourCharTag tag, int32_t id, int16_t width, int16_t height, uint32_t colour,
                            PixelFn mask = nullptr) {
  StoreSkinItem(tag, id, width, height,
                {[colour](int, int) { return colour; }, mask ? mask : [](int, int) { return kCovered; }});
}

// A 'ticl' shade mask.
inline void StoreShadeMask(int32_t id, int16_t width, int16_t height, PixelFn mask = nullptr) {
  StoreSkinItem(MakeTag("ticl"), id, width, height, {mask ? mask : [](int, int) { return kCovered; }});
}

// A framed element's eight ring pieces (and the centre when asked), each of
// its own colour: the part code in the red byte, the state in green.
inline uint32_t RingColour(int16_t part, int32_t state) {
  return static_cast<uint32_t>(part) * 0x100000u + static_cast<uint32_t>(state + 1) * 0x2000u + 0x40u;
}
inline void StoreElementPieces(int16_t element, int32_t state, int16_t corner, bool centre) {
  for (int16_t part : {kSkinPartTopLeft, kSkinPartTopRight, kSkinPartBottomLeft, kSkinPartBottomRight, kSkinPartTop,
                       kSkinPartLeft, kSkinPartRight, kSkinPartBottom})
    StoreSolidPiece(MakeTag("tbed"), MakeSkinPieceId(element, part, state), corner, corner, RingColour(part, state));
  if (centre)
    StoreSolidPiece(MakeTag("tbed"), MakeSkinPieceId(element, kSkinPartCentre, state), corner, corner,
                    RingColour(kSkinPartCentre, state));
}

// A skin (not drawn by hand) with an empty collection of its own.
class SkinTest : public ThemesTest {
 protected:
  void SetUp() override {
    ThemesTest::SetUp();
    SetCurrentThemeCollection(NewCollection());
    SetThemeDrawnByHand(false);
    FreeSkinPixmapCache();
  }
  void TearDown() override {
    FreeSkinPixmapCache();
    SetCurrentThemeCollection(nullptr);
    ThemesTest::TearDown();
  }
};

// The bytes of a piece: its size, a colour plane of one colour and a mask
// plane covering every pixel (or, with `planes` 1, the one plane of a shade
// mask or a brush); damaged items are made by cutting or changing these.
inline std::vector<uint8_t> PieceBytes(int16_t width, int16_t height, uint32_t rgb, int planes = 2) {
  const size_t count = static_cast<size_t>(width < 0 ? 0 : width) * static_cast<size_t>(height < 0 ? 0 : height);
  std::vector<uint8_t> bytes(4 + count * 4 * static_cast<size_t>(planes));
  std::memcpy(bytes.data(), &width, 2);
  std::memcpy(bytes.data() + 2, &height, 2);
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(bytes.data() + 4 + i * 4, &rgb, 4);
    if (planes > 1) std::memcpy(bytes.data() + 4 + (count + i) * 4, &kCovered, 4);
  }
  return bytes;
}

inline void AddThemeItem(const char (&tag)[5], int32_t id, const std::vector<uint8_t>& bytes) {
  AddCollectionItem(GetCurrentThemeCollection(), MakeTag(tag), id, static_cast<int32_t>(bytes.size()), bytes.data());
}

// A 'tico' glyph of one colour, fully covered.
inline void AddGlyph(int32_t id, int16_t width, int16_t height, uint32_t rgb) {
  StoreSolidPiece(MakeTag("tico"), id, width, height, rgb);
}
