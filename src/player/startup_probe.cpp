#include "player/startup_probe.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

bool gStarted = false;
Clock::time_point gStart;

bool Enabled() {
  static const bool enabled = [] {
    const char* value = std::getenv("CAVELO_STARTUP_PROBE");
    return value && value[0];
  }();
  return enabled;
}

}  // namespace

void StartStartupProbe() {
  if (gStarted) return;
  gStarted = true;
  gStart = Clock::now();
}

double StartupProbeMilliseconds() {
  if (!gStarted) return 0;
  return std::chrono::duration<double, std::milli>(Clock::now() - gStart).count();
}

void MarkStartupStep(const char* step) {
  if (!Enabled() || !step) return;
  static std::set<std::string> marked;
  if (!marked.insert(step).second) return;
  std::fprintf(stderr, "startup: %s %.1f ms\n", step, StartupProbeMilliseconds());
  std::fflush(stderr);
}
