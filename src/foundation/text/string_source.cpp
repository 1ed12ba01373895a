#include "foundation/text/string_source.h"

#include "foundation/resources/language.h"

namespace {
// The words come from the open resource files in the interface language.
const char* ResourceStringSource(int16_t listId, int16_t index) { return GetLocalizedString(listId, index); }
LocalizedStringSource gSource = &ResourceStringSource;
}  // namespace

void SetLocalizedStringSource(LocalizedStringSource source) { gSource = source; }

LocalizedStringSource GetLocalizedStringSource() { return gSource; }

const char* GetSourceString(int16_t listId, int16_t index) {
  const char* word = gSource ? gSource(listId, index) : nullptr;
  return word ? word : "";
}
