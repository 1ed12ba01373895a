// The headless tools' one way to open a document: the reader is chosen by
// the file's first bytes from kDocumentReaders. A reader of a new format
// (MIDI, MusicXML, ABC, modules) adds a row here and every tool opens it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engraving/engraving_init.h"
#include "graphics/fonts.h"
#include "graphics/graphics_init.h"
#include "import/midi_import.h"
#include "notation/notation_init.h"
#include "voice/voice_init.h"
#include "import/musicxml_import.h"
#include "score/native_reader.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"

namespace tools {

struct DocumentReader {
  const char* name;
  // Whether the file's first bytes are this format's.
  bool (*Recognises)(const std::vector<uint8_t>& head);
  bool (*Load)(const char* path, DocumentRecord* document, std::string* error);
};

inline bool IsNativeScore(const std::vector<uint8_t>& head) {
  return head.size() >= 4 && (std::memcmp(head.data(), "GAML", 4) == 0 || std::memcmp(head.data(), "DOVO", 4) == 0);
}

inline bool IsMidiFile(const std::vector<uint8_t>& head) { return LooksLikeMidiFile(head.data(), head.size()); }

// A tool that only listens (the render tool) sets this before its first
// load: the MIDI import then measures lyrics and marks without the graphics
// and text layers, which moves what would be drawn and nothing that sounds,
// and the tool does not pay for the fonts and colour tables at start-up.
inline bool& LoadForSoundOnly() {
  static bool soundOnly = false;
  return soundOnly;
}

// Karaoke lyrics are fitted in the text layer's measuring port: the graphics
// layer, the fonts and the text styles are started once first.
inline bool LoadMidiWithTextLayer(const char* path, DocumentRecord* document, std::string* error) {
  static const bool started = [] {
    if (!LoadForSoundOnly()) {
      InitGraphicsLayer();
      EnumerateSystemFonts();
      InitTextStylePrefs();
      InitTextLayer();
    }
    // Stems and staff room come from the notes' places on the staves.
    InitEngravingLayer();
    InitNotationLayer();
    InitVoiceLayer();
    return true;
  }();
  (void)started;
  return LoadMidiFile(path, document, error);
}

inline bool IsMusicXmlFile(const std::vector<uint8_t>& head) { return LooksLikeMusicXmlFile(head.data(), head.size()); }

inline const DocumentReader kDocumentReaders[] = {
    {"native score", IsNativeScore, LoadNativeScoreFile},
    {"MIDI", IsMidiFile, LoadMidiWithTextLayer},
    {"MusicXML", IsMusicXmlFile, LoadMusicXmlFile},
};

enum class LoadResult { kLoaded, kFailed, kUnknownFormat, kCannotOpen };

// Loads `file` (made absolute: the score stream opens absolute paths) into
// `document`, which the caller has initialised. On kFailed, `error` holds
// "<path>: <reader>: <reason>"; otherwise "<path>".
inline LoadResult LoadDocumentByContents(const char* file, DocumentRecord* document, std::string* error) {
  char absolute[4096];
  const char* path = realpath(file, absolute) ? absolute : file;
  *error = path;
  FILE* in = std::fopen(path, "rb");
  if (!in) return LoadResult::kCannotOpen;
  std::vector<uint8_t> head(16);
  head.resize(std::fread(head.data(), 1, head.size(), in));
  std::fclose(in);
  for (const DocumentReader& reader : kDocumentReaders) {
    if (!reader.Recognises(head)) continue;
    std::string reason;
    if (reader.Load(path, document, &reason)) return LoadResult::kLoaded;
    *error = std::string(path) + ": " + reader.name + ": " + reason;
    return LoadResult::kFailed;
  }
  return LoadResult::kUnknownFormat;
}

// Prints the failure in the tools' common form; returns the exit status 1.
inline int ReportLoadFailure(const char* tool, LoadResult result, const std::string& error) {
  if (result == LoadResult::kCannotOpen)
    std::fprintf(stderr, "%s: %s: cannot open\n", tool, error.c_str());
  else if (result == LoadResult::kUnknownFormat)
    std::fprintf(stderr, "%s: %s: not a document any reader knows\n", tool, error.c_str());
  else
    std::fprintf(stderr, "%s: %s\n", tool, error.c_str());
  return 1;
}

}  // namespace tools
