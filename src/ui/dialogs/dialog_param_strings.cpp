// The ^0 to ^3 substitution of dialog and alert texts.
#include "foundation/host/window_services.h"
#include "ui/dialogs/dialog_manager.h"

std::string SubstituteParamStrings(const char* text) {
  std::string out;
  if (!text) return out;
  for (const char* p = text; *p; ++p) {
    if (p[0] == '^' && p[1] >= '0' && p[1] <= '3') {
      // Substituted text is never expanded again.
      out += ParamString(static_cast<int16_t>(p[1] - '0'));
      ++p;
    } else {
      out.push_back(*p);
    }
  }
  return out;
}
