// Cutting arbitrary pictures: the first two bytes give the size, the rest the
// pixels (few colours, so marker runs happen). Nothing may be read past the
// picture, and every cell found lies inside it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/memory/collection.h"
#include "themes/loading/theme_pictures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t width = 1 + data[0] % 48, height = 1 + data[1] % 130;
  static const uint32_t kPalette[] = {0xFFFFFF, 0xFF0000, 0x0000FF, 0x00FF00, 0x010203, 0x202020, 0x808080, 0};
  std::vector<uint32_t> pixels(static_cast<size_t>(width * height));
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = 2 + i < size ? kPalette[data[2 + i] & 7] | (static_cast<uint32_t>(data[2 + i]) << 24) : 0;
  const ThemePicture picture{reinterpret_cast<const uint8_t*>(pixels.data()), width, height,
                             static_cast<uint32_t>(width * 4)};
  for (int32_t row = 1; row <= 6; ++row)
    for (int32_t column = 1; column <= 6; ++column) {
      int32_t top, bottom, left, right;
      if (FindThemeCell(picture, row, column, &top, &bottom, &left, &right) &&
          (top < 0 || left < 0 || bottom > height || right > width))
        __builtin_trap();
    }
  Collection theme = NewCollection();
  if (!theme) return 0;
  CutThemePicture(theme, picture);
  DisposeCollection(theme);
  return 0;
}
