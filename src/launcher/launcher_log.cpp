/*
 * Formats each event into a fixed buffer, cutting text beyond 2047 bytes, and prints it with a
 * prefix unless the quiet flag is set.
 */
#include "launcher/launcher_log.h"

#include <cstdarg>
#include <cstdio>

namespace {
bool gQuiet = false;
}  // namespace

void SetLauncherLogQuiet(bool quiet) { gQuiet = quiet; }

void LauncherLog(const char* format, ...) {
  if (gQuiet) return;
  char line[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fprintf(stderr, "vantrel-manager: %s\n", line);
}
