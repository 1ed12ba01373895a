// The launcher's log: one line on standard error per event.
#pragma once

void LauncherLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Drops the lines (a fuzz run writes thousands).
void SetLauncherLogQuiet(bool quiet);
