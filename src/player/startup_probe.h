// The start-up probe: with CAVELO_STARTUP_PROBE set in the environment, the
// player writes one line to standard error for each step of its start that
// a user waits for, "startup: <step> <ms> ms", timed from the moment the
// program body began. bench/player_startup.py reads them. Main thread only.
#pragma once
#include <vector>

// Starts the clock (the program body's first step); later calls do nothing.
void StartStartupProbe();
// The step, once per run and name; nothing without the variable.
void MarkStartupStep(const char* step);
// The milliseconds since StartStartupProbe (0 before it).
double StartupProbeMilliseconds();
// A line "startup: <text> <ms> ms" each time, for values the end-to-end
// checks follow while they change; nothing without the variable.
void MarkProbeLine(const char* text);

// The main loop's work between two waits while a tune plays, in
// microseconds: with the variable set, every 600 steps one line
// "startup: idle step p50 <us> p99 <us> max <us> of <n>" over the last 600.
void NoteIdleStep(double microseconds);
// The p-th percentile (0..100) of the samples, nearest rank; 0 for none.
double IdleStepPercentile(std::vector<double> samples, double p);
