/*
 * Holds one process-wide language number, starting at 1, within 0-7.
 */
#include "foundation/language.h"

namespace {
int16_t gLanguage = 1;
}

int16_t GetInterfaceLanguage() { return gLanguage; }

void SetInterfaceLanguage(int16_t language) {
  if (language >= 0 && language <= 7) gLanguage = language;
}
