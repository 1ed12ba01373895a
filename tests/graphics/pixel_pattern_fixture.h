// Stored 'ppat' data for the tests: the 28-byte record, the pixel map, the
// tile's rows, then the colour table, all big-endian.
#pragma once
#include <cstdint>
#include <vector>

#include "graphics/colors/pixel_patterns.h"

struct StoredPixPatLayout {
  uint32_t mapOffset = 28;
  uint32_t dataOffset = 78;
  uint32_t tableOffset = 0;  // 0: right after the rows
};

// A tile of w x h pixels of `depth` bits; indexed tiles use a four-colour
// table (white, red, blue, green) with index (x + y) % 4, direct ones the
// same colours.
inline std::vector<uint8_t> StoredPixPat(int depth, int w, int h, StoredPixPatLayout layout = {}) {
  std::vector<uint8_t> out;
  auto u16 = [&](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  };
  auto u32 = [&](uint32_t v) {
    u16(v >> 16);
    u16(v & 0xFFFF);
  };
  const int rowBytes = (w * depth + 15) / 16 * 2;
  const uint32_t tableOffset = layout.tableOffset ? layout.tableOffset : 78 + rowBytes * h;
  u16(1);
  u32(layout.mapOffset);
  u32(layout.dataOffset);
  u32(0);
  u16(0);
  u32(0);
  for (int i = 0; i < 8; ++i) out.push_back(0xAA);
  // The pixel map.
  u32(0);
  u16(0x8000 | rowBytes);
  u16(0);
  u16(0);
  u16(h);
  u16(w);
  u16(0);
  u16(0);
  u32(0);
  u32(72 << 16);
  u32(72 << 16);
  u16(depth > 8 ? 16 : 0);
  u16(depth);
  u16(depth > 8 ? 3 : 1);
  u16(depth > 8 ? (depth == 16 ? 5 : 8) : depth);
  u32(0);
  u32(tableOffset);
  u32(0);
  static const uint16_t colors[4][3] = {
      {0xFFFF, 0xFFFF, 0xFFFF}, {0xFFFF, 0, 0}, {0, 0, 0xFFFF}, {0, 0x8000, 0}};
  for (int y = 0; y < h; ++y) {
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes), 0);
    for (int x = 0; x < w; ++x) {
      const int index = (x + y) % 4 & (depth < 2 ? 1 : 3);
      if (depth <= 8) {
        const int bit = x * depth;
        row[static_cast<size_t>(bit / 8)] |= static_cast<uint8_t>(index << (8 - depth - bit % 8));
      } else if (depth == 16) {
        const uint16_t v = static_cast<uint16_t>((colors[index][0] >> 11) << 10 | (colors[index][1] >> 11) << 5 |
                                                 colors[index][2] >> 11);
        row[static_cast<size_t>(2 * x)] = static_cast<uint8_t>(v >> 8);
        row[static_cast<size_t>(2 * x + 1)] = static_cast<uint8_t>(v);
      } else {
        row[static_cast<size_t>(4 * x + 1)] = static_cast<uint8_t>(colors[index][0] >> 8);
        row[static_cast<size_t>(4 * x + 2)] = static_cast<uint8_t>(colors[index][1] >> 8);
        row[static_cast<size_t>(4 * x + 3)] = static_cast<uint8_t>(colors[index][2] >> 8);
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  // The colour table.
  u32(0);
  u16(0);
  u16(3);
  for (int i = 0; i < 4; ++i) {
    u16(static_cast<uint32_t>(i));
    for (int c = 0; c < 3; ++c) u16(colors[i][c]);
  }
  return out;
}

inline PixPatHandle MakeTestPixPat(int depth, int w, int h) {
  const std::vector<uint8_t> bytes = StoredPixPat(depth, w, h);
  return ReadPixPat(bytes.data(), static_cast<int32_t>(bytes.size()));
}
