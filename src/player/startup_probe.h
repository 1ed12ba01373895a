// The start-up probe: with CAVELO_STARTUP_PROBE set in the environment, the
// player writes one line to standard error for each step of its start that
// a user waits for, "startup: <step> <ms> ms", timed from the moment the
// program body began. bench/player_startup.py reads them. Main thread only.
#pragma once

// Starts the clock (the program body's first step); later calls do nothing.
void StartStartupProbe();
// The step, once per run and name; nothing without the variable.
void MarkStartupStep(const char* step);
// The milliseconds since StartStartupProbe (0 before it).
double StartupProbeMilliseconds();
