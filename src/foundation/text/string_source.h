// Where the foundation's value texts find their words (string lists 6202,
// 129 and 130 of the current language). By default they come from the open
// resource files through GetLocalizedString; with no file open every word is
// empty.
#pragma once
#include <cstdint>

// Item `index` (from 1) of string list `listId` as UTF-8, or null or "" when
// there is none. The text may live in a shared buffer that the next call
// overwrites: callers copy it at once.
using LocalizedStringSource = const char* (*)(int16_t listId, int16_t index);

void SetLocalizedStringSource(LocalizedStringSource source);  // null: empty words
LocalizedStringSource GetLocalizedStringSource();

// The word, never null.
const char* GetSourceString(int16_t listId, int16_t index);

// Tests put in a fake and put the old source back afterwards.
class ScopedLocalizedStringSource {
 public:
  explicit ScopedLocalizedStringSource(LocalizedStringSource fake)
      : saved_(GetLocalizedStringSource()) {
    SetLocalizedStringSource(fake);
  }
  ~ScopedLocalizedStringSource() { SetLocalizedStringSource(saved_); }
  ScopedLocalizedStringSource(const ScopedLocalizedStringSource&) = delete;
  ScopedLocalizedStringSource& operator=(const ScopedLocalizedStringSource&) = delete;

 private:
  LocalizedStringSource saved_;
};
