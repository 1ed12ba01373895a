// Skin items of arbitrary bytes: the input is cut into items ('tbed', 'ticl',
// 'twsh', 'tbrh', 'rgbb', 'tico', 'trct') at the ids a push button, its
// brush, a check box and a pop-up button read, then they are drawn. Every
// item whose sizes do not match its bytes must be refused, never read past.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/memory/collection.h"
#include "graphics/drawing/shapes.h"
#include "graphics/graphics_init.h"
#include "graphics/pixels/offscreen.h"
#include "themes/appearance.h"
#include "themes/skins/skin_pieces.h"
#include "themes/theme_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = InitGraphicsLayer();
  static GWorldPtr port = NewOffscreenPort(48, 40, 32, 1);
  if (!started || !port || size > (1u << 18)) return 0;
  Collection theme = NewCollection();
  if (!theme) return 0;
  static const int16_t kParts[] = {3, 5, 10, 12, 1, 2, 4, 8, 15};
  static const FourCharTag kTags[] = {MakeTag("tbed"), MakeTag("ticl"), MakeTag("twsh"), MakeTag("tbrh"),
                                     MakeTag("rgbb"), MakeTag("tico"), MakeTag("trct")};
  static const int32_t kGlyphs[] = {0x2201, 0x2101, 0x2100, 0x2601, 0x2501};
  // Each item: a selector byte, a length byte (times 4), then its bytes.
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t selector = data[at], length = data[at + 1];
    at += 2;
    const size_t bytes = std::min<size_t>(size_t{length} * 4 + (selector >> 6), size - at);
    const int kind = (selector & 0x80) ? 5 + (selector & 1) : selector % 5;
    const int16_t part = kParts[(selector / 5) % 9];
    int32_t id = MakeSkinPieceId(1004, part, (selector & 0x20) ? 0 : 1);
    if (kind == 2) id = 1004;
    if (kind == 3 || kind == 4) id = 1;
    if (kind == 5) id = kGlyphs[(selector >> 1) % 5];
    if (kind == 6) id = (selector >> 1) & 3;
    std::vector<uint8_t> copy(data + at, data + at + bytes);
    AddCollectionItem(theme, kTags[kind], id, static_cast<int32_t>(copy.size()), copy.data());
    at += bytes;
  }
  SetCurrentThemeCollection(theme);
  FreeSkinPixmapCache();
  GraphicsPort* saved = nullptr;
  GetGWorld(&saved);
  SetGWorld(port);
  const Rect content{8, 8, 32, 40};
  DrawSkinElementShades(&content, 1004, 0);
  DrawSkinElement(false, true, &content, false, 1004, 1, 0);
  DrawSkinElementShades(&content, 1004, 1);
  SetThemeBrush(1);
  EraseRect(&content);
  const ThemeButtonDrawInfo on{kThemeStateActive, 1, kThemeAdornmentDefault | kThemeAdornmentFocus};
  DrawThemeButton(&content, kThemeCheckBox, &on, nullptr, nullptr, nullptr, nullptr);
  DrawThemeButton(&content, kThemeSmallCheckBox, &on, nullptr, nullptr, nullptr, nullptr);
  DrawThemeButton(&content, kThemePopupButton, &on, nullptr, nullptr, nullptr, nullptr);
  DrawThemeButton(&content, kThemePushButton, &on, nullptr, nullptr, nullptr, nullptr);
  SetGWorld(saved);
  FreeSkinPixmapCache();
  SetCurrentThemeCollection(nullptr);
  return 0;
}
