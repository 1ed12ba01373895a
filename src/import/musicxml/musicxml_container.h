// The compressed MusicXML container ("mxl", a zip archive): its
// "META-INF/container.xml" names the root document in the "full-path" of
// its first rootfile; without one, the archive's own name with "xml".
//
// Entries are found by exact name and read into memory only, never onto
// the disk, so no name in the archive can reach outside it. Each entry is
// read with a size cap that is checked against the directory's stated size
// before inflating and again while reading (the stated size can lie), and
// a stated ratio past kMaxZipRatio is refused as a zip bomb.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/types.h"

inline constexpr size_t kMaxZipEntryBytes = 64u << 20;
inline constexpr uint64_t kMaxZipRatio = 1000;

// Whether the bytes begin like a zip archive.
bool LooksLikeZipArchive(const uint8_t* head, size_t size);
// One entry of an archive held in memory; false (and `error`) when it is
// missing, unreadable or too large.
bool ExtractZipEntry(const uint8_t* archive, size_t size, const std::string& entry, std::vector<uint8_t>* out,
                     std::string* error, size_t cap = kMaxZipEntryBytes);
// The root document of a container held in memory; `archiveName` gives the
// fallback entry name (its base name with the extension "xml").
bool ReadMusicXmlContainer(const uint8_t* archive, size_t size, const char* archiveName, std::vector<uint8_t>* out,
                           std::string* error);
// The extraction step over an archive opened by minizip (an unzFile), its
// current entry appended to the score stream's memory writer with the cap
// above; 0 or the library's (negative) error code. A folder entry writes
// nothing and answers 0.
int32_t ExtractCurrentZipEntry(void* archive, bool withoutPath, const char* password);
// One entry of an archive on disk (read whole into memory), found by exact
// name, in a new handle (tag 'mxla'); null when it is missing or unreadable.
Handle ExtractZipEntryToHandle(const char* archivePath, const char* entryName);
// The root document of an archive on disk in a new handle, or null; freed
// with DisposeMusicXmlData.
Handle OpenMusicXmlContainer(const char* archivePath);
void DisposeMusicXmlData(Handle data);
// The same for an archive on disk (read whole, with the same cap).
bool OpenMusicXmlContainer(const char* path, std::vector<uint8_t>* out, std::string* error);
