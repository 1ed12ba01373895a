// cavelo-trace FILE [--rate HZ] [--metronome] [--count-in N] [--style NAME]
// [--drums NAME] [--resources FILE]: reads one
// document with the reader its contents call for and plays its current
// score through the recording device as fast as it can, printing one line
// per note event: "chunk staff on|off pitch velocity" (velocities after
// dynamics). The staves made for the playback (metronome clicks,
// accompaniment) are named first, "# staff INDEX generated TAG NAME".
// --style accompanies the whole score with a built-in style on its chord
// grid (built from the staves that take part, every ordinary staff when none
// does), --drums with a built-in drum pattern; both come from the staged
// "Cavelo Player.rsr" unless --resources names another resource file.
// Documents open through tools/common/document_readers.h.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/document_readers.h"
#include "common/playback_wiring.h"
#include "foundation/resources/resource_file.h"
#include "playback/accompaniment.h"
#include "playback/accompaniment_styles.h"
#include "playback/play_trace.h"
#include "playback/playback_host.h"
#include "score/range_lists.h"
#include "score/staff_record.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: cavelo-trace FILE [--rate HZ] [--metronome] [--count-in N] [--style NAME] [--drums NAME] "
               "[--resources FILE]\n");
  return 2;
}

// The named style and pattern over every measure of the score; false with a message.
bool Accompany(ScoreHandle score, const char* style, const char* drums, const char* resources) {
  const int16_t file = OpenResFileAtPath(resources);
  if (file <= 0) {
    std::fprintf(stderr, "cavelo-trace: %s: cannot open\n", resources);
    return false;
  }
  AccompanimentLibrary library;
  std::string error;
  const bool loaded = LoadAccompanimentLibrary(library, &error);
  CloseResFile(file);
  if (!loaded) {
    std::fprintf(stderr, "cavelo-trace: %s: %s\n", resources, error.c_str());
    return false;
  }
  const int32_t last = std::max(0, (*score)->measureCount - 1);
  if (style) {
    const BuiltInStyle* found = nullptr;
    for (const BuiltInStyle& s : library.styles)
      if (s.name == style) found = &s;
    if (!found) {
      std::fprintf(stderr, "cavelo-trace: no style \"%s\"\n", style);
      return false;
    }
    bool anyTakesPart = false;
    for (int32_t i = 0; i < (*score)->staffCount; ++i) anyTakesPart |= (*GetScoreStaff(score, i))->chordGridFlag != 0;
    for (int32_t i = 0; i < (*score)->staffCount && !anyTakesPart; ++i)
      if ((*GetScoreStaff(score, i))->generatedTag == 0) (*GetScoreStaff(score, i))->chordGridFlag = 1;
    // The style plays on the instrument of the score's first ordinary staff.
    int16_t instrument = 0;
    for (int32_t i = (*score)->staffCount - 1; i >= 0; --i)
      if ((*GetScoreStaff(score, i))->generatedTag == 0) instrument = (*GetScoreStaff(score, i))->instrumentIndex;
    const int32_t t = AddAccompanimentTrack(score, found->name.c_str(), 3, instrument);
    if (t < 0 || !ApplyBuiltInStyle(score, t, *found) || AddAccompanimentPlacement(score, t, 0, last, 0) < 0) return false;
    (*score)->accompanimentOn = 1;
  }
  if (drums) {
    const BuiltInPattern* found = nullptr;
    for (const BuiltInPattern& p : library.patterns)
      if (p.name == drums) found = &p;
    if (!found) {
      std::fprintf(stderr, "cavelo-trace: no drum pattern \"%s\"\n", drums);
      return false;
    }
    const int32_t p = AddBuiltInPattern(score, *found);
    if (p < 0 || AddRange((*score)->markRangeList, -1, 0, 0, static_cast<uint16_t>(last), static_cast<uint16_t>(p)) < 0)
      return false;
    (*score)->patternAccompanimentOn = 1;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* file = nullptr;
  const char* style = nullptr;
  const char* drums = nullptr;
  const char* resources = CAVELO_STAGED_RESOURCES;
  PlayTraceOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rate") == 0 && i + 1 < argc) {
      options.sampleRate = std::atoi(argv[++i]);
      if (options.sampleRate < 8000 || options.sampleRate > 192000) return Usage();
    } else if (std::strcmp(argv[i], "--metronome") == 0) {
      options.metronome = true;
    } else if (std::strcmp(argv[i], "--count-in") == 0 && i + 1 < argc) {
      const int n = std::atoi(argv[++i]);
      if (n < 1 || n > 16) return Usage();
      options.countInMeasures = static_cast<int16_t>(n);
    } else if (std::strcmp(argv[i], "--style") == 0 && i + 1 < argc) {
      style = argv[++i];
    } else if (std::strcmp(argv[i], "--drums") == 0 && i + 1 < argc) {
      drums = argv[++i];
    } else if (std::strcmp(argv[i], "--resources") == 0 && i + 1 < argc) {
      resources = argv[++i];
    } else if (!file) {
      file = argv[i];
    } else {
      return Usage();
    }
  }
  if (!file) return Usage();
  // Installed before the read: a native score gets its courtesy dynamics as it is read.
  tools::InstallToolPlaybackHost();
  InstallPlaybackLayer();
  DocumentRecord document;
  InitDocumentRecord(&document);
  std::string error;
  const tools::LoadResult result = tools::LoadDocumentByContents(file, &document, &error);
  if (result != tools::LoadResult::kLoaded) return tools::ReportLoadFailure("cavelo-trace", result, error);
  if ((style || drums) && (!document.currentScore || !Accompany(document.currentScore, style, drums, resources))) {
    DisposeDocumentContents(&document);
    return 1;
  }
  std::vector<PlayTraceEvent> events;
  const bool played = document.currentScore && TraceDocument(&document, options, &events);
  DisposeDocumentContents(&document);
  if (!played) {
    std::fprintf(stderr, "cavelo-trace: %s: playback could not start\n", error.c_str());
    return 1;
  }
  const std::string trace = FormatTraceGeneratedStaves(GetTraceGeneratedStaves()) + FormatPlayTrace(events);
  std::fwrite(trace.data(), 1, trace.size(), stdout);
  return 0;
}
