#include "score/score_host.h"

#include <cassert>
#include <cstdio>

#include "foundation/host/logs.h"

namespace {

ScoreHostProcs gHost{};
bool gInstalled = false;

}  // namespace

void InstallScoreHostProcs(const ScoreHostProcs& procs) {
  assert(!gInstalled && "score host procedures installed twice");
  gHost = procs;
  gInstalled = true;
}

void UninstallScoreHostProcs() {
  gHost = ScoreHostProcs{};
  gInstalled = false;
}

const ScoreHostProcs& ScoreHost() { return gHost; }

ScopedScoreHost::ScopedScoreHost(const ScoreHostProcs& fake) : saved_(gHost), wasInstalled_(gInstalled) {
  gHost = fake;
  gInstalled = true;
}

ScopedScoreHost::~ScopedScoreHost() {
  gHost = saved_;
  gInstalled = wasInstalled_;
}

void ReportBigBadError(const char* source, int32_t line) {
  char text[255];
  std::snprintf(text, sizeof text, "BIG_BAD_ERROR %s %d", source, static_cast<int>(line));
  Collapse("%s", text);
}
