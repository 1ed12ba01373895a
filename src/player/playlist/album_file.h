// Albums (".vta"): several music files packed into one, each with the
// information a play list shows. Read only, always through the score
// stream, which the caller opens on the album ("rb") and closes afterwards.
// All integers big-endian:
//   "vta ", i16 version (up to 257), i32 entry count, then the entries:
//   i16 name length and the name; i32 duration in seconds; from version 257
//   the date, texts, categories and the rest of the play-list fields; u32
//   data length N and the N bytes of the music file.
// Every length is checked against what the album still holds before it is
// read, so a damaged album answers 0 and never reads past its end. Entry
// numbers are 0-based. Main thread only. A call given a result says there
// why it failed (empty after a success).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "score/import_result.h"

struct DocumentRecord;
struct PlayListEntry;

constexpr int16_t kNewestAlbumVersion = 257;

// The stream positions of every entry of the album open on the stream,
// built by ReloadAlbumIndex; positions is null when not built.
struct AlbumIndex {
  uint32_t* positions;  // pointer block 'tabs', count positions
  int32_t count;        // the whole entries the album holds
  int16_t version;      // of the last album header read
};

AlbumIndex& CurrentAlbumIndex();

// 1 when entry n exists; the stream is then at its header. With `build`,
// the index of every entry is built on the way (n is then ignored, and 1
// means the album holds at least one whole entry).
int16_t ReadAlbumIndex(int32_t n, bool build, ImportResult* result = nullptr);
// The index made afresh for the album open on the stream.
int16_t ReloadAlbumIndex(ImportResult* result = nullptr);
void FreeAlbumIndex();

// Reads an entry's name, duration and (version 257) its play-list fields at
// the stream position into entry. 0 when the header is damaged or runs
// past the album's end; a name holding a NUL byte is refused.
int16_t ReadAlbumEntryHeader(PlayListEntry* entry, ImportResult* result = nullptr);
// True when entry n exists: its header, and its data length as file size.
bool ReadAlbumEntry(int32_t n, PlayListEntry* entry, ImportResult* result = nullptr);
// 1 when entry n was read into the document, by its name's extension. The
// stream may be closed on return (the caller closes it in any case). The
// import marker (1 after an import, 'XML ' after MusicXML, 0 native) goes to
// importMarker when given.
int16_t OpenAlbumEntry(DocumentRecord* document, int32_t n, uint32_t* importMarker = nullptr,
                       ImportResult* result = nullptr);
// 1 when entry n exists and its data bytes were written to the file.
int16_t ExtractAlbumEntry(int32_t n, FILE* file, ImportResult* result = nullptr);

// Writes album entry n (of the album open on the score stream) into the
// cache folder under name, a plain file name (IsPlainAlbumEntryName); 1
// when written, 0 for any other name or when the file cannot be made.
int16_t CopieFichierDansCache(int32_t entry, const char* name);
