/*
 * Times the start-up steps and the idle work of playback and reports them on standard error. The
 * clock starts whether or not the reports are enabled, and should start before the first mark,
 * since marks made earlier show 0 ms. Each report is flushed at once, so a program reading the
 * output can follow it live.
 */
#include "player/startup_probe.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

bool gStarted = false;
Clock::time_point gStart;

// The environment is read at the first call and the answer kept, so later changes have no effect.
// An empty value counts as not set.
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
  // insert reports false for a name already in the set, which is what limits each step to one
  // line.
  if (!marked.insert(step).second) return;
  std::fprintf(stderr, "startup: %s %.1f ms\n", step, StartupProbeMilliseconds());
  std::fflush(stderr);
}

void MarkProbeLine(const char* text) {
  if (!Enabled() || !text) return;
  std::fprintf(stderr, "startup: %s %.1f ms\n", text, StartupProbeMilliseconds());
  std::fflush(stderr);
}

// Takes the samples by value because it sorts them; the caller's order is kept.
double IdleStepPercentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const double clamped = std::clamp(p, 0.0, 100.0);
  // The rank counts from 1 and becomes an index below: for 600 samples, p 99 gives rank 594 and
  // index 593. p 0 gives rank 0, which stays at the smallest sample.
  size_t rank = static_cast<size_t>(std::ceil(clamped / 100.0 * static_cast<double>(samples.size())));
  if (rank > 0) --rank;
  return samples[std::min(rank, samples.size() - 1)];
}

void NoteIdleStep(double microseconds) {
  if (!Enabled()) return;
  static std::vector<double> samples;
  samples.push_back(microseconds);
  if (samples.size() < 600) return;
  std::fprintf(stderr, "startup: idle step p50 %.1f p99 %.1f max %.1f of %zu\n", IdleStepPercentile(samples, 50),
               IdleStepPercentile(samples, 99), IdleStepPercentile(samples, 100), samples.size());
  std::fflush(stderr);
  // Starting afresh makes each line cover its own 600 steps, with none counted twice.
  samples.clear();
}
