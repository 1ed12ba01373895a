// Theme glyphs, shade masks and frame pieces of any bytes, under the ids
// the skin's tracks, window frames and grow boxes read: geometry, hit tests
// and drawing go through them without reading past an item, whatever its
// stated size.
#include <cstdint>
#include <cstring>

#include "foundation/host/host_procs.h"
#include "foundation/memory/collection.h"
#include "graphics/graphics_init.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/regions/region.h"
#include "pictures/pictures_init.h"
#include "themes/appearance.h"
#include "themes/theme_manager.h"

namespace {

constexpr int32_t kGlyphIds[] = {0x0001, 0x0102, 0x0201, 0x0304, 0x0401, 0x0501, 0x0601, 0x0701, 0x0801, 0x0901,
                                 0x0A01, 0x0B01, 0x0C01, 0x0D00, 0x0E01, 0x0F01, 0x1001, 0x1100, 0x1200, 0x1201,
                                 0x1204, 0x1301, 0x1401, 0x1501, 0x1601, 0x1701, 0x1801, 0x1901, 0x1A00, 0x1A01,
                                 0x1B00, 0x1B01, 0x1C00, 0x1C01, 0x1D00, 0x1D01, 0x1E01, 0x1F00, 0x1F01, 0x2001};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    InitThemesLayer();
    InitPicturesLayer();
    InstallFoundationHostProcs({.ShowErrorAlert = [](const char*) { return 0; }});
    return InitGraphicsLayer();
  }();
  static GWorldPtr port = NewOffscreenPort(160, 120, 32, 1);
  if (!started || !port || size < 2 || size > (1u << 16)) return 0;
  SetCurrentThemeCollection(nullptr);
  const ThemeCollection theme = GetCurrentThemeCollection();
  // Items: a selector (below 0x80 a glyph, below 0xC0 its shade mask, else
  // a frame piece of the window kind the input draws), a length byte (a few
  // bytes up to a whole piece), then the bytes.
  static const int16_t kParts[] = {3, 1, 5, 2, 4, 10, 8, 12};
  size_t at = 2;
  while (at + 2 <= size) {
    const uint8_t selector = data[at];
    const int32_t glyph = kGlyphIds[(selector & 0x7F) % (sizeof kGlyphIds / sizeof kGlyphIds[0])];
    FourCharTag tag = MakeTag("tico");
    int32_t id = glyph;
    if (selector >= 0xC0)
      tag = MakeTag("tbed"), id = (data[1] % 10) * 65536 + kParts[selector & 7] * 256 + ((selector >> 3) & 1);
    else if (selector >= 0x80)
      tag = MakeTag("ticl"), id = (glyph & ~0xFF) | (selector & 1);
    size_t length = static_cast<size_t>(data[at + 1]) * 16 + (data[at + 1] & 15);
    at += 2;
    if (length > size - at) length = size - at;
    AddCollectionItem(theme, tag, id, static_cast<int32_t>(length), data + at);
    at += length;
  }
  GraphicsPort* saved = nullptr;
  GetGWorld(&saved);
  SetGWorld(port);
  SetWindowStructureInsets(port, 24, 4, 4, 4);
  const uint8_t pick = data[0], value = data[1];
  ThemeTrackDrawInfo track{};
  const int16_t kinds[] = {kThemeScrollBar, kThemeSmallScrollBar, kThemeSlider, kThemeSmallSlider};
  track.kind = kinds[pick & 3];
  track.attributes = (pick >> 2) & 3;
  track.bounds = (track.attributes & kThemeTrackHorizontal) ? Rect{60, 10, 76, 140} : Rect{10, 100, 110, 116};
  track.min = 0, track.max = pick >> 4, track.value = value & 15;
  track.enableState = (pick >> 4) & 1 ? 0 : 2;
  track.trackInfo.scrollbar.viewsize = value;
  track.trackInfo.scrollbar.pressState = value;
  DrawThemeTrack(&track, nullptr, nullptr, nullptr);
  int16_t part = 0;
  HitTestThemeTrack(&track, Point{static_cast<int16_t>(value), static_cast<int16_t>(value)}, &part);
  int32_t position = 0, live = 0;
  GetThemeTrackThumbPosition(&track, Point{0, 0}, &position);
  GetThemeTrackLiveValue(&track, position, &live);
  const Rect bar{0, 0, 100, 15};
  DrawThemeScrollBarArrows(&bar, track.enableState, value, false, nullptr);

  const Rect content{0, 0, 90, 150};
  const int16_t kind = static_cast<int16_t>(value % 10);
  const uint32_t attributes = 0x81u | (static_cast<uint32_t>(pick) << 1 & 0x37Eu);
  DrawThemeWindowFrame(kind, &content, value & 3, nullptr, attributes, nullptr, nullptr);
  int16_t code = 0;
  GetThemeWindowRegionHit(kind, &content, value & 1, nullptr, attributes, Point{-10, 140}, &code);
  DrawThemeStandaloneGrowBox(Point{75, 135}, 10, pick & 1, value & 1);
  DrawThemeStandaloneNoGrowBox(Point{75, 135}, 10, pick & 2, 0);
  SetGWorld(saved);
  return 0;
}
