// Where the foundation's value texts find their words (string lists 6202,
// 129 and 130 of the current language): the open resource files, through
// GetLocalizedString; with no file open every word is empty. The table is a
// seam for tests, which put in their own words.
#pragma once
#include <cstdint>

#include "foundation/installed_table.h"

// Item `index` (from 1) of string list `listId` as UTF-8, or null or "" when
// there is none. The text may live in a shared buffer that the next call
// overwrites: callers copy it at once.
using LocalizedStringSource = const char* (*)(int16_t listId, int16_t index);

struct LocalizedStringProcs {
  LocalizedStringSource GetString = nullptr;  // empty: the resource files' words
};
InstalledTable<LocalizedStringProcs>& LocalizedStringTable();

// The word, never null.
const char* GetSourceString(int16_t listId, int16_t index);

// Tests put in their words and put the old source back afterwards.
class ScopedLocalizedStringSource : public InstalledTable<LocalizedStringProcs>::Scoped {
 public:
  explicit ScopedLocalizedStringSource(LocalizedStringSource fake)
      : Scoped(LocalizedStringTable(), {.GetString = fake}) {}
};
