/*
 * Keeps the kit entries as one packed array in a handle and turns sound codes into drum names
 * through it. The count is derived from the handle's size, so no separate counter has to stay in
 * step. Adding an entry sorts the array again, and the lookup relies on that order; a handle
 * passed to SetCatalogueHandle is used in the order it arrives.
 */
#include "synth/sounds/sound_base_catalogue.h"

#include <algorithm>
#include <cstring>

#include "foundation/memory/memory.h"
#include "foundation/resources/language.h"

namespace {

constexpr FourCharTag kCatalogueTag = MakeTag("lbts");
Handle gCatalogue = nullptr;

SoundBaseCatalogEntry* Entries() { return reinterpret_cast<SoundBaseCatalogEntry*>(*gCatalogue); }

}  // namespace

int32_t CatalogueEntryCount() {
  return gCatalogue ? GetHandleSize(gCatalogue) / static_cast<int32_t>(sizeof(SoundBaseCatalogEntry)) : 0;
}

void AddSoundBaseEntry(const char* name, int16_t kit, int16_t list, uint8_t flag) {
  if (!gCatalogue) {
    gCatalogue = NewHandleClearTagged(0, kCatalogueTag);
    if (!gCatalogue) return;
  }
  // Taken before the append, so the sort covers n + 1 entries. Entries() is read only afterwards,
  // because growing a handle can move its block.
  const int32_t n = CatalogueEntryCount();
  SoundBaseCatalogEntry e{};
  e.flag = flag;
  if (name) std::memcpy(e.name, name, strnlen(name, sizeof e.name - 1));
  e.kit = kit;
  e.list = list;
  if (AppendToHandle(&e, gCatalogue, sizeof e) != noErr) return;
  SoundBaseCatalogEntry* entries = Entries();
  std::stable_sort(entries, entries + n + 1, CompareCatalogueEntries);
}

bool CompareCatalogueEntries(const SoundBaseCatalogEntry& a, const SoundBaseCatalogEntry& b) { return a.kit < b.kit; }

int16_t FindCatalogueIndex(int16_t kit) {
  if (!gCatalogue) return -1;
  const int32_t n = CatalogueEntryCount();
  if (n <= 1) return static_cast<int16_t>(n - 1);
  const SoundBaseCatalogEntry* entries = Entries();
  // With kits 0, 8 and 16, kit 10 stops at i = 1 because 16 is above it. Of equal kits the last
  // one wins.
  for (int32_t i = 0; i + 1 < n; ++i)
    if (entries[i + 1].kit > kit) return static_cast<int16_t>(i);
  return static_cast<int16_t>(n - 1);
}

void GetProgramSoundName(int32_t code, char* name) {
  name[0] = 0;
  if (CatalogueEntryCount() == 0 || code < 20000) return;
  // Code 21040 gives bank 8 and p 40, which asks for string 14. The limit below keeps a huge bank
  // from wrapping negative.
  const int32_t bank = (code - 20000) / 125;
  const int32_t p = (code - 20000) - 125 * bank;
  const int16_t i = FindCatalogueIndex(static_cast<int16_t>(std::min<int32_t>(bank, INT16_MAX)));
  if (i < 0) return;
  const int16_t list = Entries()[i].list;
  if (list < 0 || p - 26 < 1) return;
  const char* text = GetListString(list, static_cast<int16_t>(p - 26));
  const size_t n = strnlen(text, 255);
  std::memcpy(name, text, n);
  name[n] = 0;
}

Handle GetCatalogueHandle() { return gCatalogue; }

void SetCatalogueHandle(Handle handle) {
  // Setting the current handle again must not free it.
  if (handle != gCatalogue) DisposeHandle(gCatalogue);
  gCatalogue = handle;
  if (!gCatalogue) return;
  // The count rounds down: 300 bytes hold two entries and are cut to 268.
  SetHandleSize(gCatalogue, CatalogueEntryCount() * static_cast<int32_t>(sizeof(SoundBaseCatalogEntry)));
  SoundBaseCatalogEntry* entries = Entries();
  for (int32_t i = 0; i < CatalogueEntryCount(); ++i) entries[i].name[sizeof entries[i].name - 1] = 0;
}

void FreeCatalogue() {
  DisposeHandle(gCatalogue);
  gCatalogue = nullptr;
}
