// cavelo-pages FILE... -o OUT [--resolution DPI] [--fonts DIR]: opens a document,
// lays it out on A4 with its page settings and writes every page as
// OUT-<n>.png at the resolution (300 by default), or, when OUT ends in
// ".pdf", all pages into that one PDF through the print context. With several
// files, or an OUT ending in "/", OUT is a folder and each file's pages go to
// OUT/<name>-<n>.png, the name being the file's without its extension: one
// start-up for a whole set.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/document_readers.h"
#include "engraving/engraving_init.h"
#include "engraving/music_font.h"
#include "engraving/page_drawing.h"
#include "engraving/page_layout.h"
#include "engraving/page_settings.h"
#include "engraving/view_modes.h"
#include "foundation/files/bundle_paths.h"
#include "foundation/resources/resource_file.h"
#include "engraving/drawing_helpers.h"
#include "graphics/offscreen.h"
#include "graphics/print_context.h"
#include "graphics/shapes.h"
#include "notation/notation_init.h"
#include "platform/platform_surface.h"
#include "score/score_resolution.h"

namespace {

// Draws every page of one document; 0 when all were written.
int DrawDocument(const char* file, const std::string& out, int resolution, bool pdf) {
  int status = 0;
  DocumentRecord document;
  InitDocumentRecord(&document);
  std::string error;
  const tools::LoadResult loaded = tools::LoadDocumentByContents(file, &document, &error);
  if (loaded != tools::LoadResult::kLoaded) return tools::ReportLoadFailure("cavelo-pages", loaded, error);
  if (!document.pageSettingsRead) InitDocumentPageSettings(&document);
  ScoreHandle score = document.currentScore;
  if (!score) {
    std::fprintf(stderr, "cavelo-pages: %s: no score\n", file);
    DisposeDocumentContents(&document);
    return 1;
  }
  PrintInfo info{};
  MakeA4PrintInfo(static_cast<int16_t>(resolution), &info);
  LayOutPages(&document, &document.pageSettings[0], &info);
  (*score)->scoreViewMode = 2;
  (*score)->pageViewResolution = static_cast<int16_t>(resolution);
  RelayoutPageView(&document, false);
  const int32_t count = GetScorePageCount(score);
  PlatformSurface* target = nullptr;
  for (int32_t p = 0; p < count; ++p) {
    const PageRecord* page = GetScorePage(score, p);
    const int16_t w = page->paperWindow.right - page->paperWindow.left;
    const int16_t h = page->paperWindow.bottom - page->paperWindow.top;
    GraphicsPort* port = NewOffscreenOfDepth(w, h, 32);
    if (!port) {
      status = 1;
      break;
    }
    SetGWorld(port);
    const Rect all{0, 0, h, w};
    EraseRect(&all);
    DrawPage(&document, p + 1, p + 1, count);
    if (pdf) {
      // The page drawn at the resolution goes onto a PDF page of its size in points.
      const double scale = 72.0 / resolution;
      const int16_t pw = static_cast<int16_t>(w * scale + 0.5), ph = static_cast<int16_t>(h * scale + 0.5);
      if (!target) target = PlatformPdfBegin(out.c_str(), pw, ph);
      else PlatformPdfNextPage(target);
      if (!target) {
        std::fprintf(stderr, "cavelo-pages: cannot write %s\n", out.c_str());
        DisposeGWorld(port);
        status = 1;
        break;
      }
      BeginPrintDrawing(target, pw, ph);
      const Rect destination{0, 0, ph, pw};
      if (!DrawGWorldInPrint(port, &destination)) status = 1;
      DisposeGWorld(port);
      continue;
    }
    const std::string name = out + "-" + std::to_string(p + 1) + ".png";
    if (!PlatformWritePng(name.c_str(), port->PixelBase, port->BufferWidth, port->BufferHeight,
                          static_cast<int32_t>(port->PortBits.rowBytes))) {
      std::fprintf(stderr, "cavelo-pages: cannot write %s\n", name.c_str());
      status = 1;
    } else {
      std::printf("%s\n", name.c_str());
    }
    DisposeGWorld(port);
  }
  if (target) {
    if (!PlatformPdfEnd(target)) {
      std::fprintf(stderr, "cavelo-pages: cannot write %s\n", out.c_str());
      status = 1;
    } else {
      std::printf("%s\n", out.c_str());
    }
  }
  DisposeDocumentContents(&document);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> files;
  std::string out, fonts;
  int resolution = 300;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) out = argv[++i];
    else if (std::strcmp(argv[i], "--resolution") == 0 && i + 1 < argc) resolution = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--fonts") == 0 && i + 1 < argc) fonts = argv[++i];
    else files.push_back(argv[i]);
  }
  const bool pdf = out.size() > 4 && out.compare(out.size() - 4, 4, ".pdf") == 0;
  if (files.empty() || out.empty() || resolution < 36 || resolution > 1200 || (pdf && files.size() > 1)) {
    std::fprintf(stderr, "usage: cavelo-pages FILE... -o OUT [--resolution 36..1200] [--fonts DIR]\n");
    return 2;
  }
  if (!InitGraphicsLayer()) return 1;
  EnumerateSystemFonts();
  if (fonts.empty()) {
    fonts = GetApplicationFolderPath() + "/Fonts";
    if (FILE* probe = std::fopen((fonts + "/Sbrevina.ttf").c_str(), "rb"))
      std::fclose(probe);
    else
      fonts = CAVELO_STAGED_FONTS;
  }
  if (!RegisterMusicFontFrom(fonts.c_str())) std::fprintf(stderr, "cavelo-pages: no music font in %s\n", fonts.c_str());
  InitTextStylePrefs();
  InitTextLayer();
  InitEngravingLayer();
  InitNotationLayer();
  // The application's pictures (the picture head styles among them).
  if (OpenResFileAtPath((GetApplicationFolderPath() + "/Cavelo Player.rsr").c_str()) <= 0)
    OpenResFileAtPath(CAVELO_STAGED_FONTS "/../Cavelo Player.rsr");

  int status = 0;
  for (const char* file : files) {
    std::string to = out;
    if (files.size() > 1 || out.back() == '/') {
      std::error_code failed;
      std::filesystem::create_directories(out, failed);
      to = (std::filesystem::path(out) / std::filesystem::path(file).stem()).string();
    }
    if (DrawDocument(file, to, resolution, pdf) != 0) status = 1;
  }
  return status;
}
