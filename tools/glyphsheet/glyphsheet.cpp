// cavelo-glyphsheet MAP OUT.png [--fonts FOLDER] [--resolution DPI] [--columns N]
// Draws every code of the music font's glyph map at staff size 72 over a
// staff into a PNG, for review. The music font is taken from FOLDER (by
// default the application's "Fonts/", else the build's staged one).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engraving/glyph_sheet.h"
#include "engraving/music_font.h"
#include "foundation/files/bundle_paths.h"
#include "graphics/graphics_init.h"
#include "graphics/offscreen.h"
#include "platform/platform_surface.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: cavelo-glyphsheet MAP OUT.png [--fonts FOLDER] [--resolution DPI] [--columns N]\n");
    return 2;
  }
  std::string fonts;
  int resolution = 144, columns = 12;
  for (int i = 3; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--fonts") == 0) fonts = argv[i + 1];
    else if (std::strcmp(argv[i], "--resolution") == 0) resolution = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--columns") == 0) columns = std::atoi(argv[i + 1]);
  }
  if (resolution < 36 || resolution > 1200 || columns < 1 || columns > 64) {
    std::fprintf(stderr, "cavelo-glyphsheet: resolution 36..1200 and 1..64 columns\n");
    return 2;
  }
  if (!InitGraphicsLayer()) return 1;
  if (fonts.empty()) {
    fonts = GetApplicationFolderPath() + "/Fonts";
    if (FILE* probe = std::fopen((fonts + "/Sbrevina.ttf").c_str(), "rb"))
      std::fclose(probe);
    else
      fonts = CAVELO_STAGED_FONTS;
  }
  if (!RegisterMusicFontFrom(fonts.c_str())) {
    std::fprintf(stderr, "cavelo-glyphsheet: no music font in %s\n", fonts.c_str());
    return 1;
  }
  const std::vector<uint8_t> codes = ReadGlyphMapCodes(argv[1]);
  if (codes.empty()) {
    std::fprintf(stderr, "cavelo-glyphsheet: no codes in %s\n", argv[1]);
    return 1;
  }
  GraphicsPort* sheet = RenderGlyphSheet(codes, static_cast<int16_t>(resolution), columns);
  if (!sheet) return 1;
  const bool written = PlatformWritePng(argv[2], sheet->PixelBase, sheet->BufferWidth, sheet->BufferHeight,
                                        static_cast<int32_t>(sheet->PortBits.rowBytes));
  DisposeGWorld(sheet);
  if (!written) {
    std::fprintf(stderr, "cavelo-glyphsheet: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
