// The drum kits of the selected sound base, sorted by kit number, each with
// the interface string list that names its drum sounds. Codes from 20000
// are 20000 + bank × 125 + key: the bank picks the last kit not above it
// (or the first kit), the key names the sound (key 27 is the list's first
// string). Stored in the base's folder cache as the raw entry array.
#pragma once
#include <cstdint>

#include "foundation/types.h"

#pragma pack(push, 1)
struct SoundBaseCatalogEntry {
  uint8_t flag;
  char name[128];  // NUL-terminated, at most 127 characters
  uint8_t spare;
  int16_t kit;   // id of the kit's 'Dset' resource
  int16_t list;  // string list of the drum sounds: 402..405, or -1 (65535) none
};
#pragma pack(pop)
static_assert(sizeof(SoundBaseCatalogEntry) == 134, "the cached entry is 134 bytes");

void AddSoundBaseEntry(const char* name, int16_t kit, int16_t list, uint8_t flag);
// The catalogue's order: by kit number, signed 16-bit ascending.
bool CompareCatalogueEntries(const SoundBaseCatalogEntry& a, const SoundBaseCatalogEntry& b);
int16_t FindCatalogueIndex(int16_t kit);
// name holds 256 bytes; "" when no kit or list names the sound.
void GetProgramSoundName(int32_t code, char* name);
Handle GetCatalogueHandle();
// Takes ownership; a handle whose size is not a whole number of entries is
// cut to the entries it holds, and every name is terminated.
void SetCatalogueHandle(Handle handle);
void FreeCatalogue();
int32_t CatalogueEntryCount();
