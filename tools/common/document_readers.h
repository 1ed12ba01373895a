// The headless tools' one way to open a document: the reader is chosen by
// the file's first bytes from kDocumentReaders. A reader of a new format
// (MIDI, MusicXML, ABC, modules) adds a row here and every tool opens it.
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
#include "import/abc/abc_import.h"
#include "import/audio/audio_score.h"
#include "import/engine_layers.h"
#include "import/midi/midi_import.h"
#include "import/modules/module_import.h"
#include "import/musicxml/musicxml_import.h"
#include "score/native/native_reader.h"
#include "text/text_init.h"

namespace tools {

struct DocumentReader {
  const char* name;
  // Whether the file's first bytes are this format's.
  bool (*Recognises)(const std::vector<uint8_t>& head);
  // On failure `error` says why; on success it holds the reader's warnings
  // (what it read around), one a line, which the tools print.
  bool (*Load)(const char* path, DocumentRecord* document, std::string* error);
};

inline bool IsNativeScore(const std::vector<uint8_t>& head) {
  return head.size() >= 4 && (std::memcmp(head.data(), "GAML", 4) == 0 || std::memcmp(head.data(), "DOVO", 4) == 0);
}

inline bool IsMidiFile(const std::vector<uint8_t>& head) { return LooksLikeMidiFile(head.data(), head.size()); }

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

inline bool LoadMidiWithTextLayer(const char* path, DocumentRecord* document, std::string* error) {
  StartImportLayers();
  return LoadMidiFile(path, document, error);
}

// Measure widths come from the notes' drawn widths, as for MIDI.
inline bool LoadModuleWithLayers(const char* path, DocumentRecord* document, std::string* error) {
  StartImportLayers();
  return LoadModuleFile(path, document, error);
}

// The MusicXML test has always seen the first 16 bytes only.
inline bool IsMusicXmlFile(const std::vector<uint8_t>& head) {
  return LooksLikeMusicXmlFile(head.data(), std::min<size_t>(head.size(), 16));
}

inline bool IsModule(const std::vector<uint8_t>& head) {
  return LooksLikeS3MFile(head.data(), head.size()) || LooksLikeModFile(head.data(), head.size());
}

// The tune an ABC file gives (1 the first "X:", 0 the whole file read as
// one score); the tools' --tune.
inline int16_t& AbcTuneNumber() {
  static int16_t number = 1;
  return number;
}

inline bool IsAbcFile(const std::vector<uint8_t>& head) { return LooksLikeAbcFile(head.data(), head.size()); }

inline bool LoadAbcTune(const char* path, DocumentRecord* document, std::string* error) {
  StartImportLayers();
  return LoadAbcFile(path, static_cast<int16_t>(AbcTuneNumber() - 1), document, error);
}

inline bool IsAudioFile(const std::vector<uint8_t>& head) { return LooksLikeAudioFile(head.data(), head.size()); }

inline const DocumentReader kDocumentReaders[] = {
    {"native score", IsNativeScore, LoadNativeScoreFile},
    {"MIDI", IsMidiFile, LoadMidiWithTextLayer},
    {"MusicXML", IsMusicXmlFile, LoadMusicXmlFile},
    {"module", IsModule, LoadModuleWithLayers},
    {"ABC", IsAbcFile, LoadAbcTune},
    {"audio", IsAudioFile, LoadAudioFile},
};

// ABC text has no magic number: a file named ".abc" is read as ABC whatever
// its first line.
inline bool HasAbcExtension(const char* path) {
  const size_t n = std::strlen(path);
  return n > 4 && (std::strcmp(path + n - 4, ".abc") == 0 || std::strcmp(path + n - 4, ".ABC") == 0);
}

enum class LoadResult { kLoaded, kFailed, kUnknownFormat, kCannotOpen };

// The first bytes of a regular file; false with the reason for anything
// else (a folder, a FIFO that would block, a file that cannot be read).
inline bool ReadDocumentHead(const char* path, std::vector<uint8_t>* head, std::string* reason) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *reason = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *reason = S_ISDIR(st.st_mode) ? "is a folder" : "not a regular file";
    close(fd);
    return false;
  }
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
  return LastDocumentReader() && LastDocumentReader()->Load != LoadNativeScoreFile;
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
  for (const DocumentReader& reader : kDocumentReaders) {
    if (!reader.Recognises(head) && !(reader.Load == LoadAbcTune && HasAbcExtension(path))) continue;
    reason.clear();
    if (reader.Load(path, document, &reason)) {
      LastDocumentReader() = &reader;
      // A reader that read around damage says so: one warning a line.
      for (size_t at = 0; at < reason.size();) {
        const size_t end = std::min(reason.find('\n', at), reason.size());
        std::fprintf(stderr, "warning: %s: %s: %s\n", path, reader.name, reason.substr(at, end - at).c_str());
        at = end + 1;
      }
      return LoadResult::kLoaded;
    }
    *error = std::string(path) + ": " + reader.name + ": " + reason;
    return LoadResult::kFailed;
  }
  return LoadResult::kUnknownFormat;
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
