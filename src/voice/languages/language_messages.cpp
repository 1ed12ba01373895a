#include "voice/languages/language_messages.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

struct LanguageMessages {
  int32_t depth = 0;
  int32_t count = 0;
  std::string first;
};
LanguageMessages gLanguageMessages;

}  // namespace

void BeginLanguageMessages() {
  if (gLanguageMessages.depth++ == 0) {
    gLanguageMessages.count = 0;
    gLanguageMessages.first.clear();
  }
}

void EndLanguageMessages() {
  if (gLanguageMessages.depth <= 0 || --gLanguageMessages.depth > 0) return;
  const int32_t count = gLanguageMessages.count;
  if (count == 1) Collapse("%s", gLanguageMessages.first.c_str());
  if (count > 1)
    Collapse("%s (and %d more problems in the singing languages; see the log)", gLanguageMessages.first.c_str(),
             count - 1);
}

void ReportLanguageMessage(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  WriteAppLogLine("%s", text);
  if (gLanguageMessages.depth == 0) {
    Collapse("%s", text);
    return;
  }
  if (gLanguageMessages.count++ == 0) gLanguageMessages.first = text;
}

int32_t CountLanguageMessagesForTesting() { return gLanguageMessages.count; }
