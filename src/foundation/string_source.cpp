/*
 * Routes string lookups through one replaceable callback, giving an empty string when none is set
 * or it returns null.
 */
#include "foundation/string_source.h"

namespace {
LocalizedStringSource gSource = nullptr;
}

void SetLocalizedStringSource(LocalizedStringSource source) { gSource = source; }

LocalizedStringSource GetLocalizedStringSource() { return gSource; }

const char* GetSourceString(int16_t listId, int16_t index) {
  const char* word = gSource ? gSource(listId, index) : nullptr;
  return word ? word : "";
}
