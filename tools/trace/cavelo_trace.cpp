// cavelo-trace FILE [--rate HZ] [--metronome] [--count-in N] [--style NAME]
// [--drums NAME] [--resources FILE]: reads one
// document with the reader its contents call for and plays its current
// score through the recording device as fast as it can, printing one line
// per note event: "chunk staff on|off pitch velocity" (velocities after
// dynamics). The staves made for the playback (metronome clicks,
// accompaniment) are named first, "# staff INDEX generated TAG NAME",
// after "# latency MS ms" when the notes played before their beat delay the
// whole playback by MS before anything sounds (which cavelo-render leaves
// out of its file).
// --style accompanies the whole score with a built-in style on its chord
// grid (built from the staves that take part, every ordinary staff when none
// does), --drums with a built-in drum pattern; both come from the staged
// "Cavelo Player.rsr" of the application folder unless --resources names
// another resource file.
// Documents open through tools/common/document_readers.h.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/app_folder.h"
#include "common/document_readers.h"
#include "common/playback_wiring.h"
#include "common/plucked_model.h"
#include "common/tool_cli.h"
#include "engraving/music_font/music_font.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "notation/notation_init.h"
#include "pictures/pictures_init.h"
#include "foundation/resources/resource_file.h"
#include "playback/accompaniment/accompaniment.h"
#include "playback/accompaniment/accompaniment_styles.h"
#include "playback/play_trace.h"
#include "playback/playback_host.h"
#include "platform/platform_print.h"
#include "player/instance/document_loading.h"
#include "player/instance/headless_document.h"
#include "player/instance/player_instance.h"
#include "player/printing/print_session.h"
#include "player/view/document_commands.h"
#include "player/view/page_pictures.h"
#include "graphics/drawing/shapes.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "pictures/picture_recorder.h"
#include "pictures/picture_text_comments.h"
#include "platform/platform_surface.h"
#include "player/view/following/follow_trace.h"
#include "player/view/karaoke/karaoke_trace.h"
#include "score/instruments/instrument_table.h"
#include "score/objects/range_lists.h"
#include "score/staff_record.h"

namespace {

// Each `kTool.name` below starts a message on standard error. The ranges written in the option
// text are repeated as limits in the `args.Int` calls of main (--rate 8000..192000, --count-in
// 1..16, --strum 0..100, --zoom 50..400), and nothing ties the two together, so change both at
// once.
const tools::ToolDescription kTool = {
    "cavelo-trace", "FILE [OPTION...]",
    "Reads one score document and plays its current score through the recording device as\n"
    "fast as it can, printing one line per note event on standard output: \"chunk staff\n"
    "on|off pitch velocity\" (velocities after dynamics). The staves made for the playback\n"
    "(metronome clicks, accompaniment) are named first, \"# staff INDEX generated TAG NAME\".\n"
    "A score with notes played before their beat sounds everything that lead later; the first\n"
    "line then says how long the playback runs before any note sounds, \"# latency MS ms\",\n"
    "which cavelo-render leaves out of its file.\n"
    "The staves whose instruments the instrument table (VtlSynth.cfg) plays through the\n"
    "plucked-string model play through it, as in the player. With --pluck every staff plays a\n"
    "copy of the plucked-string model of the chunk file MODEL instead. Either way, with --strum\n"
    "their chords are strummed with its strength: a chord's notes start in the chunks their\n"
    "strum offsets move them to. With --sampled they play the sound base, unstrummed, as\n"
    "cavelo-render --sampled plays them. The trace runs to the score's end, however long; a\n"
    "playback that runs on past twice the score's length is stopped there, with a message and\n"
    "the exit status 1.\n"
    "With --follow the file is shown instead in a player view (640 x 480, or --view) at the\n"
    "--zoom given and one line is printed for each play time of the list: \"time MS page P\n"
    "cursor X scroll H V measure M\", the page shown, the playback cursor's x in the view (-1:\n"
    "none), the view's scroll positions and the number shown for the measure the cursor is in\n"
    "(0: none), as the view following playback shows them at that time.\n"
    "With --karaoke the first sung staff's lyrics are walked instead and one line is printed\n"
    "for each play time, in the order given: \"time MS span START END \"TEXT\" wait W countdown\n"
    "C\", the syllable lit (START and END offsets into the karaoke text, -1 -1 when none),\n"
    "the milliseconds left in a gap before the next line and the seconds a countdown box\n"
    "shows then (-1: none; a countdown starts before a line more than 5 seconds away). With\n"
    "--karaoke-text the text's lines come first: \"line N at OFFSET \"TEXT\"\".\n"
    "With --print the file is printed instead as the player's print slot prints it, to OUT:\n"
    "loaded into a player view, laid out on the sheet of the print session (the choices kept in\n"
    "\"TPRINT64.PRM\" of the preferences folder), the page setup slot run first with\n"
    "--page-setup; the print panels answer as CAVELO_PRINT_PANELS says (\"ok;paper=na_letter;\n"
    "orientation=landscape;copies=2\", \"cancel\"), else they are confirmed. One line follows:\n"
    "\"sheet W H page W H dpi D pages N printed yes|no\", the sheet in points, the page the\n"
    "view laid out (its imageable area, in dots at D dpi) and its page count. With --view-pages\n"
    "the view's own pages, the pictures printed, are then drawn at 72 dpi into PREFIX-<n>.png.",
    "  --rate HZ          the output rate, 8000..192000\n"
    "  --tune N           the N-th tune of an ABC file (1 by default; 0 the whole file)\n"
    "  --metronome        play the metronome clicks\n"
    "  --count-in N       count in N measures, 1..16\n"
    "  --style NAME       accompany the whole score with a built-in style on its chord grid\n"
    "  --drums NAME       accompany it with a built-in drum pattern\n"
    "  --resources FILE   the resource file holding the styles and patterns (by default\n"
    "                     \"Cavelo Player.rsr\" of the application folder)\n"
    "  --pluck MODEL      play every staff on the plucked-string model of the chunk file MODEL\n"
    "  --strum PERCENT    strum the plucked-string staves' chords with this strength, 0..100\n"
    "                     (100: no spread)\n"
    "  --sampled          plucked-string instruments play the sound base too, not the model\n"
    "  --follow MS,MS...  print the follow display at these play times (milliseconds)\n"
    "  --zoom PERCENT     the view's zoom for --follow, 50..400 (100 by default)\n"
    "  --view L,T,R,B     the view's rectangle for --follow in its window (0,0,640,480 by\n"
    "                     default): the cursor's x is in the window's coordinates\n"
    "  --karaoke MS,MS... print the karaoke syllable and countdown at these play times\n"
    "  --karaoke-text     with --karaoke, first print the karaoke text line by line\n"
    "  --print OUT        print the file through the print session to the PDF file OUT\n"
    "  --page-setup       with --print, run the page setup slot first\n"
    "  --view-pages PREFIX with --print, the view's pages as PREFIX-<n>.png at 72 dpi\n"
    "  --channels         first name each staff's MIDI channel (0..15) and instrument code:\n"
    "                     \"# staff INDEX channel N code C\"\n"};

// The named style and pattern over every measure of the score; false with a message.
bool Accompany(ScoreHandle score, const char* style, const char* drums, const char* resources) {
  // LoadAccompanimentLibrary below is given no path or file number, so the resource file has to be
  // opened first. Zero and negative results both count as a failed open.
  const int16_t file = OpenResFileAtPath(resources);
  if (file <= 0) {
    std::fprintf(stderr, "cavelo-trace: %s: cannot open\n", resources);
    return false;
  }
  AccompanimentLibrary library;
  std::string error;
  const bool loaded = LoadAccompanimentLibrary(library, &error);
  // Closed before `loaded` is tested, so the failure path leaves no resource file open either. The
  // styles and patterns searched below are the ones held in `library`.
  CloseResFile(file);
  if (!loaded) {
    std::fprintf(stderr, "cavelo-trace: %s: %s\n", resources, error.c_str());
    return false;
  }
  // The index of the last measure, kept at 0 for a score without measures. Without the max, -1
  // would reach AddRange below as the uint16_t 65535.
  const int32_t last = std::max(0, (*score)->measureCount - 1);
  if (style) {
    const BuiltInStyle* found = nullptr;
    // The search runs on after a match, so with two styles of one name the later one is used.
    // `found` points into `library` and is good only as long as that local lives.
    for (const BuiltInStyle& s : library.styles)
      if (s.name == style) found = &s;
    if (!found) {
      std::fprintf(stderr, "cavelo-trace: no style \"%s\"\n", style);
      return false;
    }
    // Staves already flagged for the chord grid are left as they are. Only when the first loop
    // finds none does the second flag each staff whose generatedTag is 0; its condition tests
    // `anyTakesPart`, so otherwise it ends before its first step.
    bool anyTakesPart = false;
    for (int32_t i = 0; i < (*score)->staffCount; ++i) anyTakesPart |= (*GetScoreStaff(score, i))->chordGridFlag != 0;
    for (int32_t i = 0; i < (*score)->staffCount && !anyTakesPart; ++i)
      if ((*GetScoreStaff(score, i))->generatedTag == 0) (*GetScoreStaff(score, i))->chordGridFlag = 1;
    // The style plays on the instrument of the score's first ordinary staff.
    int16_t instrument = 0;
    // Walking down without a break leaves the instrument of the lowest matching staff. With staff
    // 0 generated and staves 1 and 2 ordinary, staff 2's instrument is stored first and then
    // replaced by staff 1's. When no staff matches, the index stays 0.
    for (int32_t i = (*score)->staffCount - 1; i >= 0; --i)
      if ((*GetScoreStaff(score, i))->generatedTag == 0) instrument = (*GetScoreStaff(score, i))->instrumentIndex;
    // The three calls depend on each other in this order: the track's index `t` is needed to fill
    // it with the style and then to place it over measures 0 to `last`. A failure part way leaves
    // the earlier changes in the score; main then disposes of the whole document.
    const int32_t t = AddAccompanimentTrack(score, found->name.c_str(), 3, instrument);
    if (t < 0 || !ApplyBuiltInStyle(score, t, *found) || AddAccompanimentPlacement(score, t, 0, last, 0) < 0) return false;
    (*score)->accompanimentOn = 1;
  }
  if (drums) {
    const BuiltInPattern* found = nullptr;
    // As with the styles, the last pattern of that name wins.
    for (const BuiltInPattern& p : library.patterns)
      if (p.name == drums) found = &p;
    if (!found) {
      std::fprintf(stderr, "cavelo-trace: no drum pattern \"%s\"\n", drums);
      return false;
    }
    // The index of the added pattern becomes the last value of the range below, which covers
    // measures 0 to `last`. A negative index means failure and has to be caught before the cast to
    // uint16_t would turn it into a large positive number.
    const int32_t p = AddBuiltInPattern(score, *found);
    if (p < 0 || AddRange((*score)->markRangeList, -1, 0, 0, static_cast<uint16_t>(last), static_cast<uint16_t>(p)) < 0)
      return false;
    (*score)->patternAccompanimentOn = 1;
  }
  return true;
}

}  // namespace

// Play times in milliseconds separated by commas; false with a message.
bool ParsePlayTimes(const char* option, const std::string& list, std::vector<int32_t>* times) {
  // The `<=` gives an empty list, or one ending in a comma, a last empty item, which is then
  // rejected. "500,1000" has size 8: the first item ends at 3 and `at` becomes 4, the second ends
  // at 8 and `at` becomes 9, which ends the loop. "500," has size 4, so `at` = 4 still runs and
  // finds the empty item.
  for (size_t at = 0; at <= list.size();) {
    // find gives npos when no comma is left; the min turns that into the end of the list, so the
    // last item needs no case of its own.
    const size_t comma = std::min(list.find(',', at), list.size());
    const std::string item = list.substr(at, comma - at);
    char* end = nullptr;
    const long ms = std::strtol(item.c_str(), &end, 10);
    // An empty item needs its own test because strtol reads it as 0 with nothing left over. `*end`
    // rejects trailing text such as "500ms". A number too large for long comes back as LONG_MAX
    // and fails the upper limit, which also keeps the cast to int32_t below exact.
    if (item.empty() || *end || ms < 0 || ms > 86400000) {
      std::fprintf(stderr, "%s: %s takes play times in milliseconds, 0..86400000, separated by commas\n",
                   kTool.name, option);
      return false;
    }
    // Times read before a bad item stay in the list, so a caller must not use it after a false
    // result; both callers return at once.
    times->push_back(static_cast<int32_t>(ms));
    at = comma + 1;
  }
  return true;
}

// The layers a player view needs headless; false with a message.
bool StartViewLayers() {
  // Looking for the font file first lets a missing one be reported with its reason before any
  // layer is started. The path found is not used again: the registration below is given the whole
  // Fonts folder.
  std::string fontFile, reason;
  if (!tools::FindApplicationItem("Fonts/Sbrevina.ttf", &fontFile, &reason)) {
    std::fprintf(stderr, "%s: no music font: %s\n", kTool.name, reason.c_str());
    return false;
  }
  if (!InitGraphicsLayer()) {
    std::fprintf(stderr, "%s: the graphics layer cannot start\n", kTool.name);
    return false;
  }
  InitPicturesLayer();
  EnumerateSystemFonts();
  if (!RegisterMusicFontFrom((tools::ApplicationFolder() + "Fonts").c_str())) {
    std::fprintf(stderr, "%s: no music font in the application folder\n", kTool.name);
    return false;
  }
  // Started last, after the music font is registered, so none of the failure returns above leaves
  // the notation layers running. Those returns do not stop the graphics and pictures layers; the
  // callers answer them by ending the program.
  StartNotationLayers();
  return true;
}

// The follow display at each play time of the list: the page, the cursor's
// x and the scroll positions a 640 x 480 view shows.
int TraceFollow(const std::string& file, int zoomPercent, const std::string& list, const std::string& viewText) {
  // The play times and the view rectangle are both checked before StartViewLayers, so a mistake on
  // the command line gives the usage status without starting graphics or opening the document.
  std::vector<int32_t> times;
  if (!ParsePlayTimes("--follow", list, &times)) return tools::kExitUsage;
  // A Rect lists top, left, bottom, right, so this is 640 wide and 480 high. The --view option
  // gives left, top, right, bottom instead, which is why the values change places when `view` is
  // filled from it below.
  Rect view{0, 0, 480, 640};
  if (!viewText.empty()) {
    int left = 0, top = 0, right = 0, bottom = 0, used = 0;
    // `%n` stores how many characters were read and does not add to the count of 4. Comparing it
    // with the text's size rejects trailing characters: "0,0,640,480x" reads 11 of 12. Since left
    // is less than right and top less than bottom, limiting right and bottom to 4096 bounds all
    // four, so the casts to int16_t lose nothing.
    if (std::sscanf(viewText.c_str(), "%d,%d,%d,%d%n", &left, &top, &right, &bottom, &used) != 4 ||
        used != static_cast<int>(viewText.size()) || left < 0 || top < 0 || right <= left || bottom <= top ||
        right > 4096 || bottom > 4096) {
      std::fprintf(stderr, "%s: --view takes LEFT,TOP,RIGHT,BOTTOM, 0..4096, each right of and below its pair\n",
                   kTool.name);
      return tools::kExitUsage;
    }
    view = Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
                static_cast<int16_t>(right)};
  }
  if (!StartViewLayers()) return tools::kExitFailure;
  std::vector<FollowTracePoint> points;
  std::string error;
  // The zoom goes in as a factor, so --zoom 150 becomes 1.5. `points` is printed only after
  // success; on failure `error` supplies the message.
  if (!TraceFollowDisplay(file.c_str(), static_cast<float>(zoomPercent) / 100.0f, view, times.data(),
                          static_cast<int32_t>(times.size()), &points, &error)) {
    std::fprintf(stderr, "%s: %s: %s\n", kTool.name, file.c_str(), error.c_str());
    return tools::kExitFailure;
  }
  std::printf("# follow display, %d x %d view, zoom %d %%\n", view.right - view.left, view.bottom - view.top,
              zoomPercent);
  for (const FollowTracePoint& p : points)
    std::printf("time %d page %d cursor %d scroll %d %d measure %d\n", static_cast<int>(p.timeMs), static_cast<int>(p.page),
                static_cast<int>(p.cursorX), static_cast<int>(p.scrollPosH), static_cast<int>(p.scrollPosV),
                static_cast<int>(p.measure));
  return tools::FinishStandardOutput(kTool.name, tools::kExitOk);
}

// The karaoke syllable lit and the countdown at each play time of the list.
int TraceKaraoke(const std::string& file, const std::string& list, bool withText) {
  // Parsed before the layers start, so a bad list ends with the usage status and nothing loaded.
  // The times are passed on in the order typed, without sorting.
  std::vector<int32_t> times;
  if (!ParsePlayTimes("--karaoke", list, &times)) return tools::kExitUsage;
  if (!StartViewLayers()) return tools::kExitFailure;
  std::vector<KaraokeTracePoint> points;
  std::string error;
  std::string lyrics;
  if (!TraceKaraokeText(file.c_str(), times.data(), static_cast<int32_t>(times.size()), &points, &error, &lyrics)) {
    std::fprintf(stderr, "%s: %s: %s\n", kTool.name, file.c_str(), error.c_str());
    return tools::kExitFailure;
  }
  std::printf("# karaoke text of the first sung staff\n");
  // Puts a backslash before each quote and backslash, so that a quote inside the lyrics cannot be
  // taken for the end of the printed field: the text a"b is shown as a\"b. The offsets printed
  // beside it count the unescaped text.
  auto quoted = [](const std::string& text) {
    std::string shown;
    for (char c : text) shown += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    return shown;
  };
  if (withText) {
    // Its lines as the text breaks them (CR, LF or both), offsets first.
    size_t start = 0;
    int line = 0;
    while (start <= lyrics.size()) {
      size_t end = lyrics.find_first_of("\r\n", start);
      if (end == std::string::npos) end = lyrics.size();
      std::printf("line %d at %d \"%s\"\n", line++, static_cast<int>(start),
                  quoted(lyrics.substr(start, end - start)).c_str());
      if (end == lyrics.size()) break;
      // CR followed by LF is skipped as one break, so it does not produce an empty line between
      // the two. A CR as the last character is compared as a string of one, does not match and is
      // skipped alone.
      start = end + (lyrics.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
  }
  for (const KaraokeTracePoint& p : points) {
    // Kept in a named string so that the pointer handed to printf stays valid during the call.
    const std::string shown = quoted(p.syllable);
    std::printf("time %d span %d %d \"%s\" wait %d countdown %d\n", static_cast<int>(p.timeMs),
                static_cast<int>(p.spanStart), static_cast<int>(p.spanEnd), shown.c_str(), static_cast<int>(p.wait),
                static_cast<int>(p.countdown));
  }
  return tools::FinishStandardOutput(kTool.name, tools::kExitOk);
}

// The file printed through the print session as the view's print slot
// prints it, the page setup slot first when asked.
// The view's page pictures drawn at 72 dpi into prefix-<n>.png; false when one fails.
bool WriteViewPages(PlayerInstance* in, const std::string& prefix) {
  // Pages are numbered from 1, and the same number goes into the file name. The loop stops at the
  // first page that fails, leaving the files of earlier pages in place.
  for (int16_t page = 1; page <= in->pageCount; ++page) {
    Rect frame{};
    PictureHandle picture = PlugInCreatePictPage(in, in->document, page, &frame);
    // `frame` is filled by PlugInCreatePictPage above, so it can be read only after that call. The
    // minimum of 8 keeps a page with an empty frame from asking for an offscreen world of no size.
    GWorldPtr port = picture ? NewGWorld(std::max<int16_t>(frame.right, 8), std::max<int16_t>(frame.bottom, 8), 32)
                             : nullptr;
    // Stays false when either the picture or the offscreen world could not be made, so both cases
    // end in the same failure return below.
    bool written = false;
    if (port) {
      GraphicsPort* saved = nullptr;
      // Drawing goes to the current port, so the caller's port is kept here and set again once the
      // page is drawn. This has to happen before DisposeGWorld, or the disposed world would remain
      // the current port.
      GetPort(&saved);
      SetGWorld(port);
      const Rect all{0, 0, frame.bottom, frame.right};
      EraseRect(&all);
      DrawPictureWithTextComments(picture, &frame);
      SetGWorld(saved);
      const std::string name = prefix + "-" + std::to_string(page) + ".png";
      // Reads the pixels straight from the world's memory, so the world may be disposed of only
      // after this call. rowBytes is passed separately from the width because a row may be longer
      // than its visible pixels.
      written = PlatformWritePng(name.c_str(), port->PixelBase, port->BufferWidth, port->BufferHeight,
                                 static_cast<int32_t>(port->PortBits.rowBytes));
      DisposeGWorld(port);
    }
    // Released before `written` is tested, so a page that fails gives its picture back too.
    KillPicture(picture);
    if (!written) return false;
  }
  return true;
}

// Installs the print session and names the export file first, then loads the document, because the
// view is laid out on the session's sheet. The optional page setup and the print follow, and the
// summary line is made last from what they left behind. The page setup and print slots return
// nothing that is looked at here; the outcome is judged by whether the PDF exists.
int TracePrint(const std::string& file, const std::string& pdf, bool pageSetup, const std::string& viewPages) {
  if (!StartViewLayers()) return tools::kExitFailure;
  InstallPrintSessionForLayout();
  PlatformSetPrintExportFile(pdf.c_str());
  const Rect wholePort{0, 0, 480, 640};
  // `in` is obtained from `loaded`, so `loaded` has to stay in scope until the pages have been
  // written at the end of the function.
  HeadlessInstanceDocument loaded(file.c_str(), 640, 480, &wholePort);
  PlayerInstance* in = loaded.instance();
  if (!in) {
    std::fprintf(stderr, "%s: %s: %s\n", kTool.name, file.c_str(), loaded.error().c_str());
    return tools::kExitFailure;
  }
  in->keepDocument = 1;
  // Runs before the print so that choices made in page setup can act on the sheet and page
  // reported below.
  if (pageSetup) PlugInMiseEnPage(in);
  std::error_code gone;
  // A PDF left by an earlier run would make the exists test below answer "yes" even if nothing was
  // printed now. The error_code form keeps a missing file from throwing, and its result is
  // deliberately not looked at.
  std::filesystem::remove(pdf, gone);
  PlugInPrint(in);
  // Read after printing, so the line shows the sheet and page as the session and the view hold
  // them at the end.
  const PlatformPrintSheet sheet = PlatformGetPrintSheet();
  const Rect& page = in->pageInformation.pageRect;
  // The sheet's size is rounded to whole points, so a width of 595.28 prints as 595. A "no" at the
  // end of the line does not change the exit status: a cancelled print is reported, not treated as
  // an error.
  std::printf("sheet %ld %ld page %d %d dpi %d pages %d printed %s\n", std::lround(sheet.paperWidth),
              std::lround(sheet.paperHeight), page.right - page.left, page.bottom - page.top,
              static_cast<int>(in->pageInformation.horizontalResolution), static_cast<int>(in->pageCount),
              std::filesystem::exists(pdf) ? "yes" : "no");
  // The summary line has already been printed when the pages are drawn, so it appears even if
  // writing them fails.
  if (!viewPages.empty() && !WriteViewPages(in, viewPages)) {
    std::fprintf(stderr, "%s: cannot write the view's pages as %s-<n>.png\n", kTool.name, viewPages.c_str());
    return tools::kExitFailure;
  }
  return tools::FinishStandardOutput(kTool.name, tools::kExitOk);
}

// Chooses one of four modes. --follow comes before --karaoke, which comes before --print, and each
// returns from its own function; options of the other modes are then ignored. Without any of them
// the document is loaded, given its accompaniment and string models, played into `events` and
// disposed of, and the text is written from what was collected.
int main(int argc, char** argv) {
  std::string file, style, drums, resources, pluck, follow, karaoke, print, viewPages, viewText;
  bool pageSetup = false;
  bool karaokeText = false;
  int zoomPercent = 100;
  // -1 stands for "not given", because 0 is a valid strength. The tests below therefore compare
  // with 0 instead of using the value as a truth value.
  int strum = -1;
  int tune = 1;
  PlayTraceOptions options;
  bool metronome = false, sampled = false, channels = false;
  int rate = 0, countIn = 0;
  tools::Arguments args(kTool, argc, argv);
  while (args.Next()) {
    // The first call that accepts the argument ends the chain, so each argument is handled once.
    // The file operand is tried last, after all the options, and what even that refuses goes to
    // Unknown.
    if (args.Int("--rate", 8000, 192000, &rate) || args.Flag("--metronome", &metronome) ||
        args.Int("--count-in", 1, 16, &countIn) || args.Value("--style", &style) || args.Value("--drums", &drums) ||
        args.Value("--resources", &resources) || args.Int("--tune", 0, 32767, &tune) || args.Value("--pluck", &pluck) ||
        args.Int("--strum", 0, 100, &strum) || args.Flag("--sampled", &sampled) ||
        args.Flag("--channels", &channels) || args.Value("--follow", &follow) ||
        args.Value("--karaoke", &karaoke) || args.Flag("--karaoke-text", &karaokeText) ||
        args.Value("--print", &print) || args.Flag("--page-setup", &pageSetup) ||
        args.Value("--view-pages", &viewPages) || args.Value("--view", &viewText) ||
        args.Int("--zoom", 50, 400, &zoomPercent) || args.Operand(&file))
      continue;
    args.Unknown();
  }
  args.Require(!file.empty(), "FILE");
  if (args.Stopped()) return args.ExitStatus();
  if (!follow.empty()) return TraceFollow(file, zoomPercent, follow, viewText);
  if (!karaoke.empty()) return TraceKaraoke(file, karaoke, karaokeText);
  // The tune number is a setting the document reader looks up and not an argument of the load, so
  // it has to be stored before TracePrint loads the file. The option's limit of 32767 makes the
  // cast exact.
  tools::AbcTuneNumber() = static_cast<int16_t>(tune);
  if (!print.empty()) return TracePrint(file, print, pageSetup, viewPages);
  // Reached only without --print, where these two options would have no effect; they are refused
  // instead of being ignored.
  if (pageSetup || !viewPages.empty()) {
    std::fprintf(stderr, "%s: --page-setup and --view-pages go with --print\n", kTool.name);
    return tools::kExitUsage;
  }
  if (sampled && !pluck.empty()) {
    std::fprintf(stderr, "%s: --sampled and --pluck exclude each other\n", kTool.name);
    return tools::kExitUsage;
  }
  tools::AbcTuneNumber() = static_cast<int16_t>(tune);
  // 0 means the option was not given, which is unambiguous since the smallest rate accepted is
  // 8000. The default of PlayTraceOptions then stays, and --count-in, which starts at 1, works the
  // same way.
  if (rate) options.sampleRate = rate;
  options.metronome = metronome;
  if (countIn) options.countInMeasures = static_cast<int16_t>(countIn);
  const bool accompany = !style.empty() || !drums.empty();
  // The application folder is searched only when a style or pattern was asked for, so a plain
  // trace does not need the resource file. Doing it here also reports a missing file before the
  // document is read.
  if (accompany && resources.empty()) {
    std::string reason;
    if (!tools::FindApplicationItem("Cavelo Player.rsr", &resources, &reason)) {
      std::fprintf(stderr, "%s: %s (name the styles' resource file with --resources)\n", kTool.name, reason.c_str());
      return tools::kExitFailure;
    }
  }
  // Installed before the read: a native score gets its courtesy dynamics as it is read.
  tools::InstallToolPlaybackHost();
  InstallPlaybackLayer();
  DocumentRecord document;
  InitDocumentRecord(&document);
  std::string error;
  const tools::LoadResult result = tools::LoadDocumentByContents(file.c_str(), &document, &error);
  if (result != tools::LoadResult::kLoaded) return tools::ReportLoadFailure(kTool.name, result, error);
  // A null pointer tells Accompany that the style or pattern was not asked for; an empty string
  // would be searched for by name and fail. A document without a current score fails here as well.
  if (accompany && (!document.currentScore ||
                    !Accompany(document.currentScore, style.empty() ? nullptr : style.c_str(),
                               drums.empty() ? nullptr : drums.c_str(), resources.c_str()))) {
    DisposeDocumentContents(&document);
    return 1;
  }
  if (!pluck.empty() && document.currentScore) {
    // `attached` is false both when the file gave no model and when the model could not be put on
    // the staves. An empty `error` distinguishes the second case, which gets its own message
    // below. A strength of -1 passes on that --strum was not given, while 40 becomes 0.4.
    PhysicalInstrument* model = tools::ReadPluckedModelFile(pluck.c_str(), &error);
    const bool attached = model && tools::AttachPluckedModel(document.currentScore, model,
                                                             strum < 0 ? -1.0F : static_cast<float>(strum) / 100.0F);
    // The staves play copies, so the model read from the file is given back here whether or not
    // attaching it worked.
    DisposePhysicalInstrument(model);
    if (!attached) {
      std::fprintf(stderr, "%s: %s\n", kTool.name, error.empty() ? "the model could not be copied" : error.c_str());
      DisposeDocumentContents(&document);
      return tools::kExitFailure;
    }
    // The recording device prepares no model: the notes are annotated here.
    (void)tools::PlayAnnotations(document.currentScore);
  } else if (!sampled && document.currentScore &&
             tools::LoadTablePluckedInstruments(&document, tools::LastDocumentImported()) > 0) {
    // The instrument table's models, their own play modes unless --strum is given.
    ScoreHandle score = document.currentScore;
    // Testing `strum` in the loop's condition skips the whole loop when --strum is absent, and the
    // models keep the play modes they were loaded with.
    for (int32_t i = 0; strum >= 0 && i < (*score)->instrumentCount; ++i) {
      InstrumentRecord* r = GetScoreInstrument(score, i);
      // Only some instruments may have a model from the table. This test also has to come before
      // the cast and the writes through `model` below.
      if (!HasPhysicalModel(r)) continue;
      auto* model = static_cast<PhysicalInstrument*>(r->physicalModel);
      // The mode and its strength are set together and before PlayAnnotations runs, so the
      // annotations are made with the new strength. --strum 40 stores 0.4.
      model->playMode.humanModeArpeggio = 1;
      model->playMode.humanArpeggioStrength = static_cast<float>(strum) / 100.0F;
    }
    (void)tools::PlayAnnotations(score);
  }
  std::vector<PlayTraceEvent> events;
  // Without a current score nothing is traced and `played` stays false, which leads to the same
  // message as a playback that fails to start.
  const bool played = document.currentScore && TraceDocument(&document, options, &events);
  // Collected now and printed later, because the staves and instruments it reads go away with the
  // document below.
  std::string staffChannels;
  for (int32_t i = 0; channels && played && i < (*document.currentScore)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(document.currentScore, i);
    // A staff without a handle or instrument gets no line, but the others keep their own index, so
    // the numbers printed can have gaps and still match the staff numbers of the events.
    const InstrumentRecord* r = staff ? GetScoreInstrument(document.currentScore, (*staff)->instrumentIndex) : nullptr;
    if (!r) continue;
    char line[96];
    std::snprintf(line, sizeof line, "# staff %d channel %d code %d\n", static_cast<int>(i), static_cast<int>(r->channel),
                  static_cast<int>(r->programCode));
    staffChannels += line;
  }
  // From here on only text and values gathered earlier are used: `events`, `staffChannels` and the
  // trace's own counters. Both releases come before the test of `played`, so a failed playback is
  // cleaned up as well.
  DisposeDocumentContents(&document);
  ReleaseStrokeSources();
  if (!played) {
    std::fprintf(stderr, "cavelo-trace: %s: playback could not start\n", error.c_str());
    return tools::kExitFailure;
  }
  // The chunks count from the start of the playback, which may sound the
  // playback delay before anything: cavelo-render leaves that much out.
  std::string delay;
  // The line is left out when nothing is delayed, so a reader of the trace has to take its absence
  // as 0. A delay of 12.5 prints as "# latency 12.500 ms".
  if (GetTraceLatencyMs() > 0) {
    char line[64];
    std::snprintf(line, sizeof line, "# latency %.3f ms\n", GetTraceLatencyMs());
    delay = line;
  }
  // The lines starting with # come first: the latency, then the channels if asked for, then the
  // generated staves, and after them the note events.
  const std::string trace = delay + staffChannels + FormatTraceGeneratedStaves(GetTraceGeneratedStaves()) + FormatPlayTrace(events);
  // Written by length and not as a printf format, so a percent sign in a staff's name comes out
  // unchanged.
  std::fwrite(trace.data(), 1, trace.size(), stdout);
  // A trace that leaves something out says what, and fails.
  int status = tools::kExitOk;
  // The trace gathered so far is already on standard output; only the message and the exit status
  // show that it is cut short.
  if (TraceStoppedBeforeTheEnd()) {
    std::fprintf(stderr, "%s: %s: the playback did not end at twice the score's length: the trace stops there\n",
                 kTool.name, error.c_str());
    status = tools::kExitFailure;
  }
  // Tested separately from the early stop, so a trace with both troubles reports both. The count
  // covers events that were played but not stored, and they are missing from the output above.
  if (const int64_t dropped = GetTraceDroppedEvents(); dropped > 0) {
    std::fprintf(stderr, "%s: %s: %lld note events did not fit the trace's store and are left out\n", kTool.name,
                 error.c_str(), static_cast<long long>(dropped));
    status = tools::kExitFailure;
  }
  // Takes the status found so far, so a failure noted above is handed on even when the output
  // itself was written in full.
  return tools::FinishStandardOutput(kTool.name, status);
}
