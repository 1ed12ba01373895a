/*
 * Looks up a word through the installed source, or through GetLocalizedString when none is
 * installed, and turns a null answer into "".
 */
#include "foundation/text/string_source.h"

#include "foundation/resources/language.h"

InstalledTable<LocalizedStringProcs>& LocalizedStringTable() {
  static InstalledTable<LocalizedStringProcs> table;
  return table;
}

const char* GetSourceString(int16_t listId, int16_t index) {
  const LocalizedStringSource fake = LocalizedStringTable().Get().GetString;
  const char* word = fake ? fake(listId, index) : GetLocalizedString(listId, index);
  return word ? word : "";
}
