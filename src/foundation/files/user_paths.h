// The user paths: per kind of file dialog, the folder the user chose last,
// kept in "zodiriradazurerir.cfg" in the preferences folder (big-endian):
// magic 0x15620002, i16 count, then count entries of 1034 bytes (kind, i16
// volume, i32 directory id, zero-terminated path of 1024 bytes; an empty path
// is "no folder").
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/types.h"

constexpr uint32_t kUserPathsMagic = 0x15620002;
constexpr size_t kUserPathEntrySize = 1034;
constexpr size_t kUserPathSize = 1024;

// The kind's folder (volume 0); directory id 0 when the kind has none.
// 'CURE' answers the current folder. The first call of a run loads the file
// and applies the defaults.
OSErr GetPathKindFolder(FourCharTag kind, int16_t* volume, int32_t* dirId);
void SetPathKindFolder(FourCharTag kind, int16_t volume, int32_t dirId);
// Makes the kind's folder current (nothing for no folder) and the panels' start.
void SetPathKindFolderCurrent(FourCharTag kind);
void RememberCurrentFolderForKind(FourCharTag kind);
void SetDefaultPathKinds();
// Writes the file (through a temporary file) when there are entries; 0 or -1.
OSErr WritePathsConfig();

// The file's bytes to entries, replacing the current ones. A damaged file
// (short, wrong magic, a count that does not match the size, a path without
// terminator) is refused whole: false and no entries.
bool LoadPathsConfigFromBytes(const uint8_t* data, size_t size);
// The bytes WritePathsConfig writes.
std::vector<uint8_t> EncodePathsConfig();

int16_t CountPathKinds();
// Test hook: forget the entries and the first-lookup state.
void ResetUserPathsForTesting();
