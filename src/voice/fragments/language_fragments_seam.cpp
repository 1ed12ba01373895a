// FIXME: the languages' own fragment lists ("FRAGMENTS") arrive with the
// languages registry, which defines this call; until then no language has
// fragments to add. Weak, so the registry's definition wins once it is
// linked in; delete this file when it lands.
#include "foundation/types.h"

void AppendLanguageFragments(Handle destination);
__attribute__((weak)) void AppendLanguageFragments(Handle) {}
