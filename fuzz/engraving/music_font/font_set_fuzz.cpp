// Font-set text of any bytes: read into a set, never past its record.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engraving/music_font/font_sets.h"
#include "foundation/memory/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  Handle text = NewHandleTagged(static_cast<int32_t>(size), MakeTag("fuzz"));
  if (!text) return 0;
  if (size) std::memcpy(*text, data, size);
  LoadFontSetText("fuzz", text);
  DisposeHandle(text);
  const FontSetRecord* set = GetFontSet(FindFontSet("fuzz"));
  if (!set) __builtin_trap();
  for (const FontSetGlyph& g : set->glyphs)
    if (g.code >= 256 || std::memchr(g.fontName, 0, sizeof g.fontName) == nullptr) __builtin_trap();
  if (std::memchr(set->missingFonts, 0, sizeof set->missingFonts) == nullptr) __builtin_trap();
  DisposeFontSets();
  return 0;
}
