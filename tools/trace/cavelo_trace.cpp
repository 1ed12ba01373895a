// cavelo-trace FILE [--rate HZ] [--metronome] [--count-in N]: reads one
// document with the reader its contents call for and plays its current
// score through the recording device as fast as it can, printing one line
// per note event: "chunk staff on|off pitch velocity" (velocities after
// dynamics). The staves made for the playback (metronome clicks,
// accompaniment) are named first, "# staff INDEX generated TAG NAME".
// Documents open through tools/common/document_readers.h.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/document_readers.h"
#include "common/playback_wiring.h"
#include "playback/play_trace.h"
#include "playback/playback_host.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: cavelo-trace FILE [--rate HZ] [--metronome] [--count-in N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* file = nullptr;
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
