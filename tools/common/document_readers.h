// The headless tools' one way to open a document: the reader is chosen
// from the program's table (import/document_readers.h) by the rule the
// player follows, and every tool opens what it knows.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/host/host_procs.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "import/document_readers.h"
#include "import/engine_layers.h"
#include "platform/platform_regular_file.h"
#include "score/native/score_stream.h"

namespace tools {

// Karaoke lyrics are fitted in the text layer's measuring port: the graphics
// layer, the fonts and the text styles are started once first.
inline void StartImportLayers() {
  static const bool started = [] {
    // Starting the graphics layer lists the installed families; only a
    // layer started before may hold a table of its own, listed again here.
    const bool startedBefore = GraphicsLayerStarted();
    InitGraphicsLayer();
    if (startedBefore) EnumerateSystemFonts();
    // Stems and staff room come from the notes' places on the staves. Only
    // those are wanted here: a tool that draws has found its music font
    // before it reads, so a missing font is logged, not alerted.
    ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; }});
    StartEngineLayers();
    return true;
  }();
  (void)started;
}

// The tune an ABC file gives (1 the first "X:", 0 the whole file read as
// one score); the tools' --tune.
inline int16_t& AbcTuneNumber() {
  static int16_t number = 1;
  return number;
}

enum class LoadResult { kLoaded, kFailed, kUnknownFormat, kCannotOpen };

// The first bytes of a regular file; false with the reason for anything
// else (a folder, a FIFO that would block, a file that cannot be read).
inline bool ReadDocumentHead(const char* path, std::vector<uint8_t>* head, std::string* reason) {
  const int fd = OpenRegularFile(path, O_RDONLY, reason);
  if (fd < 0) return false;
  // A MOD module's signature sits at 1080.
  head->resize(1084);
  ssize_t n;
  do n = read(fd, head->data(), head->size());
  while (n < 0 && errno == EINTR);
  if (n < 0) *reason = std::strerror(errno);
  close(fd);
  if (n < 0) return false;
  head->resize(static_cast<size_t>(n));
  return true;
}

// The reader of the last document loaded (null before one was).
inline const DocumentReader*& LastDocumentReader() {
  static const DocumentReader* reader = nullptr;
  return reader;
}

// Whether the last document loaded was imported (not a native score).
inline bool LastDocumentImported() {
  return LastDocumentReader() && LastDocumentReader()->format != DocumentFormat::kNative;
}

// Reads the file with the reader through the score stream, as the player
// does; the document is the tools' own, without the player's steps around.
inline bool ReadWithReader(const DocumentReader& reader, const char* path, DocumentRecord* document,
                           ImportResult* result) {
  if (reader.needsEngineLayers) StartImportLayers();
  if (!OpenFileStream(path, "rb")) {
    result->error = std::string("cannot open ") + path;
    return false;
  }
  const DocumentReadRequest request{path, path, static_cast<int16_t>(AbcTuneNumber() - 1)};
  const bool ok = reader.Import(request, document, result);
  CloseStream();
  return ok;
}

// Loads `file` (made absolute: the score stream opens absolute paths) into
// `document`, which the caller has initialised. On kFailed and kCannotOpen,
// `error` holds "<path>: <reason>" (with the reader's name on kFailed);
// otherwise "<path>".
inline LoadResult LoadDocumentByContents(const char* file, DocumentRecord* document, std::string* error) {
  char absolute[4096];
  const char* path = realpath(file, absolute) ? absolute : file;
  *error = path;
  std::vector<uint8_t> head;
  std::string reason;
  if (!ReadDocumentHead(path, &head, &reason)) {
    *error = std::string(file) + ": " + reason;
    return LoadResult::kCannotOpen;
  }
  const DocumentReader* reader = FindDocumentReader(path, head.data(), head.size());
  if (!reader) return LoadResult::kUnknownFormat;
  ImportResult result;
  if (!ReadWithReader(*reader, path, document, &result)) {
    *error = std::string(path) + ": " + reader->name + ": " + result.error;
    return LoadResult::kFailed;
  }
  LastDocumentReader() = reader;
  // A reader that read around damage says so: one warning a line.
  std::string warnings;
  for (const auto* list : {&result.warnings, &result.cuts})
    for (const std::string& w : *list) warnings += (warnings.empty() ? "" : "\n") + w;
  for (size_t at = 0; at < warnings.size();) {
    const size_t end = std::min(warnings.find('\n', at), warnings.size());
    std::fprintf(stderr, "warning: %s: %s: %s\n", path, reader->name, warnings.substr(at, end - at).c_str());
    at = end + 1;
  }
  return LoadResult::kLoaded;
}

// Prints the failure in the tools' common form; returns the exit status 1.
inline int ReportLoadFailure(const char* tool, LoadResult result, const std::string& error) {
  if (result == LoadResult::kCannotOpen)
    std::fprintf(stderr, "%s: cannot open %s\n", tool, error.c_str());
  else if (result == LoadResult::kUnknownFormat)
    std::fprintf(stderr, "%s: %s: not a document any reader knows\n", tool, error.c_str());
  else
    std::fprintf(stderr, "%s: %s\n", tool, error.c_str());
  return 1;
}

}  // namespace tools
