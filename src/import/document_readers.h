// The readers of score documents, one row a format: the native score and
// every import. The player and the headless tools choose a file's reader
// here, by one rule (FindDocumentReader), and read through it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "score/document_record.h"
#include "score/import_result.h"

enum class DocumentFormat { kNative, kMidi, kMusicXml, kModule, kAbc, kAudio };

// What a read is given beside the document.
struct DocumentReadRequest {
  const char* path;       // the file; the score stream is open on it
  const char* name;       // the name the MIDI mode (".kar") and a missing title come from
  int16_t tuneIndex = 0;  // the ABC tune: 0 the first "X:", negative the whole file
};

struct DocumentReader {
  const char* name;
  DocumentFormat format;
  const char* const* extensions;  // the names that are this format's, ending with null
  // Whether the first bytes are this format's; null for a format without a
  // mark of its own.
  bool (*Recognises)(const uint8_t* head, size_t size);
  // Reads the file (from the score stream, which it may close) into the
  // document: the whole new content on success, the document as it was on
  // failure, with the reason in the result.
  bool (*Import)(const DocumentReadRequest& request, DocumentRecord* document, ImportResult* result);
  // The player's steps before a read, on the fresh document; may be null.
  void (*Prepare)(DocumentRecord* document);
  // The player's steps after a successful read: the score's engrave settings
  // and format made afresh, its instruments mapped to the sound base, as
  // the format asks, in that order. May be null.
  void (*Finish)(DocumentRecord* document);
  // The read measures text and notes: the engine's layers are started first.
  bool needsEngineLayers;
};

std::span<const DocumentReader> DocumentReaders();
const DocumentReader& NativeDocumentReader();
// The reader of a file: the one its extension names; for a name that names
// none, the first whose mark the first bytes carry; null when none does.
const DocumentReader* FindDocumentReader(const char* path, const uint8_t* head, size_t size);
// The first bytes a reader is chosen by (a MOD module's mark sits at 1080);
// false when the file is not a regular file that can be read.
bool ReadDocumentHead(const char* path, std::vector<uint8_t>* head);
