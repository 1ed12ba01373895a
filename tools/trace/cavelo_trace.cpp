// cavelo-trace FILE [--rate HZ]: reads one document with the reader its
// contents call for and plays its current score through the recording
// device as fast as it can, printing one line per note event:
// "chunk staff on|off pitch velocity". A reader of a new format (MIDI,
// MusicXML) adds a row to kReaders.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "playback/play_trace.h"
#include "playback/playback_host.h"
#include "score/native_reader.h"

namespace {

struct Reader {
  const char* name;
  bool (*Recognises)(const std::vector<uint8_t>& head);
  bool (*Load)(const char* path, DocumentRecord* document, std::string* error);
};

bool IsNative(const std::vector<uint8_t>& head) {
  return head.size() >= 4 && (std::memcmp(head.data(), "GAML", 4) == 0 || std::memcmp(head.data(), "DOVO", 4) == 0);
}

const Reader kReaders[] = {
    {"native score", IsNative, LoadNativeScoreFile},
};

std::vector<uint8_t> Head(const char* path) {
  std::vector<uint8_t> head(16);
  FILE* file = std::fopen(path, "rb");
  if (!file) return {};
  head.resize(std::fread(head.data(), 1, head.size(), file));
  std::fclose(file);
  return head;
}

int Usage() {
  std::fprintf(stderr, "usage: cavelo-trace FILE [--rate HZ]\n");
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
    } else if (!file) {
      file = argv[i];
    } else {
      return Usage();
    }
  }
  if (!file) return Usage();
  // The score stream opens absolute paths.
  char absolute[4096];
  const char* path = realpath(file, absolute) ? absolute : file;
  const std::vector<uint8_t> head = Head(path);
  for (const Reader& reader : kReaders) {
    if (!reader.Recognises(head)) continue;
    DocumentRecord document;
    InitDocumentRecord(&document);
    std::string error;
    if (!reader.Load(path, &document, &error)) {
      std::fprintf(stderr, "cavelo-trace: %s: %s: %s\n", path, reader.name, error.c_str());
      return 1;
    }
    InstallPlaybackLayer();
    std::vector<PlayTraceEvent> events;
    const bool played = document.currentScore && TraceDocument(&document, options, &events);
    DisposeDocumentContents(&document);
    if (!played) {
      std::fprintf(stderr, "cavelo-trace: %s: playback could not start\n", path);
      return 1;
    }
    const std::string trace = FormatPlayTrace(events);
    std::fwrite(trace.data(), 1, trace.size(), stdout);
    return 0;
  }
  std::fprintf(stderr, "cavelo-trace: %s: not a document any reader knows\n", path);
  return 1;
}
