/*
 * Builds and reads a cube that maps an RGB colour to a colour-table index. MakeITable turns the
 * table entries and each cell's centre into hue, saturation and value, searches all entries for
 * the nearest and stores its index, so that InverseTableColorIndex can answer later with one read
 * instead of a search. Both rely on the same layout (resolution at byte 4, cells from byte 6, red
 * outermost and blue innermost), so a change to one needs the same change in the other.
 */
#include "ui/inverse_color_table.h"

#include <cstdlib>
#include <cstring>

#include "foundation/memory/memory.h"
#include "graphics/colors/colors.h"

namespace {

constexpr FourCharTag kInverseTableTag = MakeTag("Aco1");
constexpr int32_t kColorTableHeader = 8;
constexpr int32_t kColorTableEntry = 8;
// Above any distance HsvTripleDistance can give (131071 at most), so the first entry compared
// always replaces it.
constexpr int32_t kStartBound = 2000000;

Handle gLayerInverseTable = nullptr;

// The entries that take part: 0 to the size field, both included (the size
// field is the entry count less one), no more than the handle holds and no
// more than a cell's byte can name.
int32_t CandidateCount(Handle table) {
  // The handle's real size has the last word: 24 bytes hold (24 - 8) / 8 = 2 entries even if the
  // size field says 255. A negative field gives none.
  const int32_t bytes = GetHandleSize(table);
  if (bytes < kColorTableHeader) return 0;
  int16_t sizeField = 0;
  std::memcpy(&sizeField, *table + 6, 2);
  int32_t count = int32_t{static_cast<uint16_t>(sizeField)} + 1;
  if (sizeField < 0) count = 0;
  const int32_t held = (bytes - kColorTableHeader) / kColorTableEntry;
  if (count > held) count = held;
  return count > 256 ? 256 : count;
}

}  // namespace

HsvTriple RGBToHsvTriple(uint16_t red, uint16_t green, uint16_t blue) {
  const int32_t r = red, g = green, b = blue;
  int32_t max = r, min = r;
  if (g > max) max = g;
  if (b > max) max = b;
  if (g < min) min = g;
  if (b < min) min = b;
  const int32_t delta = max - min;
  HsvTriple out{-1, 0, max};
  if (max == 0) return out;
  // The product needs 64 bits, since 65535 << 16 overflows an int32_t. The result is 0 only when
  // delta is 0, so the divisions by d below never divide by zero.
  out.saturation = static_cast<int32_t>((int64_t{delta} << 16) / max);
  if (out.saturation == 0) return out;
  const double d = delta;
  double h = 0;
  // Ties between the largest components go to red, then green, then blue.
  if (r >= g && r >= b) {
    // Pure red takes the first branch, 5 + 1 = 6, and lands on hue 65535 rather than 0; yellow
    // takes the second and gives 1, which is 10922.
    h = g == min ? 5 + (max - b) / d : 1 - (max - g) / d;
  } else if (g >= b) {
    h = r == min ? 3 - (max - b) / d : 1 + (max - r) / d;
  } else {
    // The hexcone rule, as for the other two: red smallest gives the side
    // towards green.
    h = r == min ? 3 + (max - g) / d : 5 - (max - r) / d;
  }
  out.hue = static_cast<int32_t>(h * 10922.5);
  return out;
}

int32_t HsvTripleDistance(const HsvTriple& a, const HsvTriple& b) {
  const int32_t dv = std::abs(a.value - b.value), ds = std::abs(a.saturation - b.saturation);
  if (a.hue < 0 || b.hue < 0) return dv + ds;
  int32_t dh = std::abs(a.hue - b.hue);
  // Hue is a circle: 65000 and 500 differ by 64500 one way, but by 1036 the short way round.
  if (dh > 32768) dh = 65536 - dh;
  return dv / 2 + ds / 2 + 2 * dh;
}

void MakeITable(Handle colorTable, Handle inverseTable, int16_t res) {
  if (!colorTable) colorTable = GetStandardColorTable();
  if (!colorTable || !*colorTable) return;
  if (!inverseTable) {
    if (!gLayerInverseTable) gLayerInverseTable = NewHandleClearTagged(0, kInverseTableTag);
    inverseTable = gLayerInverseTable;
    if (!inverseTable) return;
  }
  if (res < 3 || res > 5) res = 5;
  const int32_t n = 1 << res;
  const int32_t cells = n * n * n;
  SetHandleSize(inverseTable, cells + 8);
  // A resize that failed shows only in the size, and nothing is written then.
  if (GetHandleSize(inverseTable) != cells + 8) return;

  const int32_t count = CandidateCount(colorTable);
  HsvTriple entries[256];
  for (int32_t i = 0; i < count; ++i) {
    uint16_t rgb[3];
    std::memcpy(rgb, *colorTable + kColorTableHeader + kColorTableEntry * i + 2, sizeof rgb);
    entries[i] = RGBToHsvTriple(rgb[0], rgb[1], rgb[2]);
  }

  char* out = *inverseTable;
  std::memcpy(out, *colorTable, 4);  // the colour table's seed
  const uint16_t resolution = static_cast<uint16_t>(res);
  std::memcpy(out + 4, &resolution, 2);
  auto* cell = reinterpret_cast<uint8_t*>(out + kITableHeaderSize);
  auto centre = [res](int32_t i) {
    // The middle of the cell's range: at res 5, cell 0 gives 1 << 10 = 1024 and cell 31 gives 63
    // << 10 = 64512.
    const int32_t c = (2 * i + 1) << (15 - res);
    return static_cast<uint16_t>(c > 65535 ? 65535 : c);
  };
  for (int32_t r = 0; r < n; ++r)
    for (int32_t g = 0; g < n; ++g)
      for (int32_t b = 0; b < n; ++b) {
        const HsvTriple want = RGBToHsvTriple(centre(r), centre(g), centre(b));
        int32_t best = kStartBound, chosen = 0;
        for (int32_t i = 0; i < count; ++i) {
          const int32_t d = HsvTripleDistance(want, entries[i]);
          // Strictly less, so among equally near entries the lowest index wins. With no entries
          // each cell holds 0.
          if (d < best) {
            best = d;
            chosen = i;
            if (d == 0) break;
          }
        }
        cell[(r * n + g) * n + b] = static_cast<uint8_t>(chosen);
      }
}

Handle GetLayerInverseTable() { return gLayerInverseTable; }

uint8_t InverseTableColorIndex(Handle inverseTable, const RGBColor* color) {
  if (!inverseTable || !*inverseTable || !color || GetHandleSize(inverseTable) < kITableHeaderSize) return 0;
  uint16_t res = 0;
  std::memcpy(&res, *inverseTable + 4, 2);
  if (res < 3 || res > 5) return 0;
  // Keeps the top res bits of each component: at res 5 the shift is 11, and 65535 becomes 31, so
  // full red alone reads cell 31 * 1024 = 31744.
  const uint32_t s = 16u - res;
  const uint32_t index = (((uint32_t{color->red} >> s) << res | (uint32_t{color->green} >> s)) << res) |
                         (uint32_t{color->blue} >> s);
  if (kITableHeaderSize + static_cast<int32_t>(index) >= GetHandleSize(inverseTable)) return 0;
  return static_cast<uint8_t>((*inverseTable)[kITableHeaderSize + index]);
}

void DisposeLayerInverseTable() {
  DisposeHandle(gLayerInverseTable);
  gLayerInverseTable = nullptr;
}
