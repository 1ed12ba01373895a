// cavelo-glyphsheet MAP OUT.png [--fonts FOLDER] [--resolution DPI] [--columns N]
// Draws every code of the music font's glyph map at staff size 72 over a
// staff into a PNG, for review. The music font is taken from FOLDER (by
// default the application folder's "Fonts/").
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/app_folder.h"
#include "common/staged_output.h"
#include "common/tool_cli.h"
#include "engraving/music_font/glyph_sheet.h"
#include "engraving/music_font/music_font.h"
#include "graphics/graphics_init.h"
#include "graphics/pixels/offscreen.h"
#include "platform/platform_surface.h"
#include "rescomp/tool_io.h"

namespace {

const tools::ToolDescription kTool = {
    "cavelo-glyphsheet", "MAP OUT.png [--fonts FOLDER] [--resolution DPI] [--columns N]",
    "Draws every code of the music font's glyph map MAP (data/fonts/sbrevina-glyphs.tsv) at\n"
    "staff size 72 over a staff into the PNG file OUT.png (- for standard output), for review.",
    "  --fonts FOLDER     the folder holding Sbrevina.ttf (by default Fonts/ of the\n"
    "                     application folder)\n"
    "  --resolution DPI   pixels per inch, 36..1200 (144 by default)\n"
    "  --columns N        glyphs per row, 1..64 (12 by default)\n"};

}  // namespace

int main(int argc, char** argv) {
  std::string map, out, fonts;
  int resolution = 144, columns = 12;
  tools::Arguments args(kTool, argc, argv);
  while (args.Next()) {
    if (args.Value("--fonts", &fonts) || args.Int("--resolution", 36, 1200, &resolution) ||
        args.Int("--columns", 1, 64, &columns) || args.Operand(&map) || args.Operand(&out))
      continue;
    args.Unknown();
  }
  args.Require(!map.empty(), "MAP");
  args.Require(!out.empty(), "OUT.png");
  if (args.Stopped()) return args.ExitStatus();
  std::string text, reason;
  // Read first: a map that cannot be read is the user's fault, not the font's.
  if (!ReadFileBytes(map, text, &reason)) {
    std::fprintf(stderr, "%s: cannot read %s: %s\n", kTool.name, map.c_str(), reason.c_str());
    return tools::kExitFailure;
  }
  if (fonts.empty()) {
    std::string fontFile;
    if (!tools::FindApplicationItem("Fonts/Sbrevina.ttf", &fontFile, &reason)) {
      std::fprintf(stderr, "%s: no music font: %s (name its folder with --fonts)\n", kTool.name, reason.c_str());
      return tools::kExitFailure;
    }
    fonts = tools::ApplicationFolder() + "Fonts";
  }
  if (!InitGraphicsLayer()) {
    std::fprintf(stderr, "%s: the graphics layer cannot start\n", kTool.name);
    return tools::kExitFailure;
  }
  if (!RegisterMusicFontFrom(fonts.c_str())) {
    std::fprintf(stderr, "%s: no music font in %s\n", kTool.name, fonts.c_str());
    return tools::kExitFailure;
  }
  const std::vector<uint8_t> codes = ReadGlyphMapCodes(map.c_str());
  if (codes.empty()) {
    std::fprintf(stderr, "%s: no codes in %s\n", kTool.name, map.c_str());
    return tools::kExitFailure;
  }
  GraphicsPort* sheet = RenderGlyphSheet(codes, static_cast<int16_t>(resolution), columns);
  if (!sheet) {
    std::fprintf(stderr, "%s: the sheet cannot be drawn\n", kTool.name);
    return tools::kExitFailure;
  }
  tools::StagedOutput png;
  const bool written = png.Open(out, &reason) &&
                       PlatformWritePng(png.Path().c_str(), sheet->PixelBase, sheet->BufferWidth, sheet->BufferHeight,
                                        static_cast<int32_t>(sheet->PortBits.rowBytes)) &&
                       png.Commit(&reason);
  DisposeGWorld(sheet);
  if (!written) {
    std::fprintf(stderr, "%s: cannot write %s%s%s\n", kTool.name, out == "-" ? "standard output" : out.c_str(),
                 reason.empty() ? "" : ": ", reason.c_str());
    return tools::kExitFailure;
  }
  return tools::kExitOk;
}
