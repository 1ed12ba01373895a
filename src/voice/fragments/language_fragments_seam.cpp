// FIXME: the languages' own fragment lists ("FRAGMENTS") arrive with the
// languages registry, which defines this call; until then no language has
// fragments to add. Delete this file when the registry's definition lands.
#include "foundation/types.h"

void AppendLanguageFragments(Handle destination);
void AppendLanguageFragments(Handle) {}
