// cavelo-pages FILE... -o OUT [--resolution DPI] [--fonts DIR]: opens a document,
// lays it out on its own paper (A4 when it has none) with its page settings, as
// the player lays it out for its page view, and writes every page as
// OUT-<n>.png at the resolution (300 by default; an OUT ending in ".png"
// loses that ending first), or, when OUT ends in ".pdf", all pages into that
// one PDF, each page its recorded picture played as vectors. With several
// files, or an OUT ending in "/", OUT is a folder and each file's pages go to
// OUT/<name>-<n>.png, the name being the file's without its extension: one
// start-up for a whole set. With --counts, what page 1 drew is also
// reported as one JSON line per file: its document texts, time signatures,
// note marks by code, slurs, ties, ending brackets and repeat bar lines.
// With --measure-bar, the measure-number bar stands above every system,
// whatever the document's page settings say.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/app_folder.h"
#include "common/document_readers.h"
#include "common/staged_output.h"
#include "common/tool_cli.h"
#include "engraving/drawing/drawn_tally.h"
#include "engraving/engraving_init.h"
#include "engraving/music_font/music_font.h"
#include "engraving/drawing/page_drawing.h"
#include "engraving/page_items/measure_number_bar.h"
#include "engraving/layout/page_layout.h"
#include "engraving/layout/page_settings.h"
#include "engraving/layout/view_modes.h"
#include "foundation/files/bundle_paths.h"
#include "foundation/resources/resource_file.h"
#include "engraving/drawing/drawing_helpers.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/pixels/print_context.h"
#include "graphics/drawing/shapes.h"
#include "notation/notation_init.h"
#include "foundation/memory/memory.h"
#include "pictures/picture_print.h"
#include "pictures/pictures_init.h"
#include "pictures/picture_recorder.h"
#include "graphics/colors/colors.h"
#include "platform/platform_surface.h"
#include "score/score_resolution.h"

namespace {

const tools::ToolDescription kTool = {
    "cavelo-pages", "FILE... -o OUT [--resolution DPI] [--fonts DIR] [--measure-bar] [--paper WxH]",
    "Opens each score document, lays it out on its own paper (else A4) with its page settings and writes every\n"
    "page as OUT-<n>.png (an OUT ending in .png loses that ending first), or, when OUT ends\n"
    "in .pdf, all pages into that one PDF. With several files, or an OUT ending in /, OUT is\n"
    "a folder and each file's pages go to OUT/<name>-<n>.png. Each file written is named on\n"
    "standard output; with --counts a JSON line follows each score's first page.",
    "  -o OUT             where the pages go (see above)\n"
    "  --resolution DPI   pixels per inch, 36..1200 (300 by default)\n"
    "  --tune N           the N-th tune of an ABC file (1 by default; 0 the whole file)\n"
    "  --fonts DIR        the folder holding the music font Sbrevina.ttf (by default Fonts/\n"
    "                     of the application folder)\n"
    "  --measure-bar      the measure-number bar above every system\n"
    "  --paper WxH        the sheet of a document without its own paper, in points, each side\n"
    "                     72..5000 (595x842, A4, by default; 792x612 is letter landscape), with\n"
    "                     half-inch margins as the player's print session gives it\n"
    "  --counts           what page 1 drew: {\"file\", \"texts\": [title, composer, remarks],\n"
    "                     \"time signatures\", \"marks\": {code: count}, \"slurs\",\n"
    "                     \"ties\", \"syllables\": [[verse 1], ...], \"staff texts\",\n"
    "                     \"page texts\" (credits), \"rehearsal marks\" (their labels),\n"
    "                     \"text boxes\": [[text, left, top,\n"
    "                     right, bottom], ...] (the document and page texts with\n"
    "                     the rectangles they were drawn in, in the page's pixels),\n"
    "                     \"endings\", \"repeats\"}\n"};

// The text as a JSON string: quotes and backslashes escaped, control characters left out.
void AppendJsonString(std::string* line, const char* text) {
  *line += '"';
  for (const char* c = text; *c; ++c) {
    const unsigned char u = static_cast<unsigned char>(*c);
    if (u == '"' || u == '\\') *line += '\\';
    if (u < 0x20) continue;
    *line += *c;
  }
  *line += '"';
}

// Page 1's tally as one JSON line.
void PrintCounts(const char* file, const DrawnTally& tally) {
  std::string line = "{\"file\": ";
  AppendJsonString(&line, file);
  line += ", \"texts\": [";
  for (size_t i = 0; i < tally.texts.size(); ++i) {
    if (i) line += ", ";
    AppendJsonString(&line, tally.texts[i].c_str());
  }
  line += "], \"time signatures\": " + std::to_string(tally.timeSignatures) + ", \"marks\": {";
  bool first = true;
  for (size_t code = 0; code < tally.marks.size(); ++code) {
    if (!tally.marks[code]) continue;
    line += (first ? "\"" : ", \"") + std::to_string(code) + "\": " + std::to_string(tally.marks[code]);
    first = false;
  }
  line += "}, \"slurs\": " + std::to_string(tally.slurs) + ", \"ties\": " + std::to_string(tally.ties);
  line += ", \"syllables\": [";
  for (size_t v = 0; v < tally.syllables.size(); ++v) {
    line += v ? ", [" : "[";
    for (size_t i = 0; i < tally.syllables[v].size(); ++i) {
      if (i) line += ", ";
      AppendJsonString(&line, tally.syllables[v][i].c_str());
    }
    line += "]";
  }
  line += "], \"staff texts\": [";
  for (size_t i = 0; i < tally.staffTexts.size(); ++i) {
    if (i) line += ", ";
    AppendJsonString(&line, tally.staffTexts[i].c_str());
  }
  line += "], \"page texts\": [";
  for (size_t i = 0; i < tally.pageTexts.size(); ++i) {
    if (i) line += ", ";
    AppendJsonString(&line, tally.pageTexts[i].c_str());
  }
  line += "], \"rehearsal marks\": [";
  for (size_t i = 0; i < tally.rehearsalMarks.size(); ++i) {
    if (i) line += ", ";
    AppendJsonString(&line, tally.rehearsalMarks[i].c_str());
  }
  line += "], \"text boxes\": [";
  for (size_t i = 0; i < tally.textBoxes.size(); ++i) {
    const Rect& r = tally.textBoxes[i].second;
    line += i ? ", [" : "[";
    AppendJsonString(&line, tally.textBoxes[i].first.c_str());
    line += ", " + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
            std::to_string(r.bottom) + "]";
  }
  line += "], \"endings\": " + std::to_string(tally.endings) + ", \"repeats\": " + std::to_string(tally.repeatBars) + "}";
  std::printf("%s\n", line.c_str());
}

// Draws every page of one document; 0 when all were written.
int DrawDocument(const char* file, const std::string& out, int resolution, bool pdf, bool counts, bool measureBar) {
  int status = 0;
  DocumentRecord document;
  InitDocumentRecord(&document);
  std::string error;
  const tools::LoadResult loaded = tools::LoadDocumentByContents(file, &document, &error);
  if (loaded != tools::LoadResult::kLoaded) return tools::ReportLoadFailure("cavelo-pages", loaded, error);
  if (!document.pageSettingsRead) InitDocumentPageSettings(&document);
  if (measureBar) document.pageSettings[0].measureNumberBar = 1;
  ScoreHandle score = document.currentScore;
  if (!score) {
    std::fprintf(stderr, "cavelo-pages: %s: no score\n", file);
    DisposeDocumentContents(&document);
    return 1;
  }
  // Laid out as the player lays it out, then drawn at the resolution.
  // The view's measure table is scaled to the resolution as it is made.
  // A PDF is laid out in points.
  if (pdf) resolution = 72;
  (*score)->pageViewResolution = static_cast<int16_t>(resolution);
  OpenDocumentPageView(&document, nullptr);
  RelayoutPageView(&document, false);
  const int32_t count = GetScorePageCount(score);
  PlatformSurface* target = nullptr;
  tools::StagedOutput pdfFile;
  std::string reason;
  for (int32_t p = 0; p < count; ++p) {
    // Window rectangles are 16-bit: each page is scrolled to the top before it is drawn.
    ScrollPageViewToPage(&document, p);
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
    DrawnTally tally;
    if (counts && p == 0) StartDrawnTally(&tally);
    // A PDF page is the page's recorded picture played as vectors, as the
    // player prints it.
    PictureHandle picture = pdf ? OpenPicture(&all) : nullptr;
    if (picture) {
      const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
      RGBForeColor(&black);
      RGBBackColor(&white);
    }
    DrawPage(&document, p + 1, p + 1, count);
    if (picture) ClosePicture();
    StartDrawnTally(nullptr);
    if (counts && p == 0) PrintCounts(file, tally);
    if (pdf) {
      if (!target && pdfFile.Open(out, &reason)) target = PlatformPdfBegin(pdfFile.Path().c_str(), w, h);
      else if (target) PlatformPdfNextPage(target);
      const FRect destination{0, 0, static_cast<float>(w), static_cast<float>(h)};
      if (!target || !picture || !PlayPictureIntoPrint(picture, destination, target, w, h)) {
        if (!target)
          std::fprintf(stderr, "cavelo-pages: cannot write %s%s%s\n", out.c_str(), reason.empty() ? "" : ": ",
                       reason.c_str());
        else
          std::fprintf(stderr, "cavelo-pages: %s: page %d could not be recorded\n", file, static_cast<int>(p + 1));
        KillPicture(picture);
        DisposeGWorld(port);
        status = 1;
        break;
      }
      KillPicture(picture);
      DisposeGWorld(port);
      continue;
    }
    const std::string name = out + "-" + std::to_string(p + 1) + ".png";
    tools::StagedOutput png;
    if (!png.Open(name, &reason) ||
        !PlatformWritePng(png.Path().c_str(), port->PixelBase, port->BufferWidth, port->BufferHeight,
                          static_cast<int32_t>(port->PortBits.rowBytes)) ||
        !png.Commit(&reason)) {
      std::fprintf(stderr, "cavelo-pages: cannot write %s%s%s\n", name.c_str(), reason.empty() ? "" : ": ",
                   reason.c_str());
      status = 1;
    } else {
      std::printf("%s\n", name.c_str());
    }
    DisposeGWorld(port);
  }
  if (target) {
    if (!PlatformPdfEnd(target) || !pdfFile.Commit(&reason)) {
      std::fprintf(stderr, "cavelo-pages: cannot write %s%s%s\n", out.c_str(), reason.empty() ? "" : ": ",
                   reason.c_str());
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
  std::vector<std::string> files;
  std::string out, fonts, paper;
  int resolution = 300;
  int tune = 1;
  bool counts = false, measureBar = false;
  tools::Arguments args(kTool, argc, argv);
  while (args.Next()) {
    if (args.Value("-o", &out) || args.Int("--resolution", 36, 1200, &resolution) || args.Value("--fonts", &fonts) || args.Flag("--counts", &counts) ||
        args.Flag("--measure-bar", &measureBar) || args.Value("--paper", &paper) ||
        args.Int("--tune", 0, 32767, &tune) ||
        args.Operands(&files))
      continue;
    args.Unknown();
  }
  const bool pdf = out.size() > 4 && out.compare(out.size() - 4, 4, ".pdf") == 0;
  args.Require(!files.empty(), "FILE");
  args.Require(!out.empty(), "-o OUT");
  tools::AbcTuneNumber() = static_cast<int16_t>(tune);
  if (out == "-") args.Fail("-o - is not possible: the pages are several files");
  int paperWidth = 0, paperHeight = 0;
  if (!paper.empty()) {
    char rest = 0;
    if (std::sscanf(paper.c_str(), "%dx%d%c", &paperWidth, &paperHeight, &rest) != 2 || paperWidth < 72 ||
        paperWidth > 5000 || paperHeight < 72 || paperHeight > 5000)
      args.Fail("invalid value '%s' for --paper (WxH in points, each 72..5000)", paper.c_str());
  }
  if (pdf && files.size() > 1) args.Fail("one PDF holds the pages of one FILE");
  if (args.Stopped()) return args.ExitStatus();
  if (out.size() > 4 && out.compare(out.size() - 4, 4, ".png") == 0) out.resize(out.size() - 4);
  std::string fontFile = fonts + "/Sbrevina.ttf", reason;
  if (fonts.empty()) {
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
  EnumerateSystemFonts();
  if (!RegisterMusicFontFrom(fonts.c_str())) {
    std::fprintf(stderr, "%s: no music font in %s\n", kTool.name, fonts.c_str());
    return tools::kExitFailure;
  }
  StartEngineLayers();
  SetStandInPrintPaper(static_cast<int16_t>(paperWidth), static_cast<int16_t>(paperHeight));
  // Pages go to a PDF as recorded pictures: the recorder takes the drawing.
  if (pdf) InitPicturesLayer();
  // The application's pictures (the picture head styles among them).
  OpenResFileAtPath((tools::ApplicationFolder() + "Cavelo Player.rsr").c_str());
  // Printed pages show no marker icons in the measure-number bar.
  SetMeasureNumberBarMarkers(false);

  int status = 0;
  for (const std::string& name : files) {
    const char* file = name.c_str();
    std::string to = out;
    if (files.size() > 1 || out.back() == '/') {
      std::error_code failed;
      std::filesystem::create_directories(out, failed);
      to = (std::filesystem::path(out) / std::filesystem::path(file).stem()).string();
    }
    if (DrawDocument(file, to, resolution, pdf, counts, measureBar) != 0) status = tools::kExitFailure;
  }
  return tools::FinishStandardOutput(kTool.name, status);
}
