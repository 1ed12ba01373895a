// The error report: what any part of the foundation may say when something
// goes wrong. It depends on nothing, so memory, the files group and the text
// code report errors without reaching the window services and the logs,
// which themselves stand on memory and files.
//   - the error alert (ShowErrorAlert; defined with the window services);
//   - Collapse, the traced alert 300 (defined with the logs);
//   - the log lines (WriteAppLogLine, WriteLogLine, AppendLayerLogText);
//   - the console trace (DebugPrintf; defined with the logs).
// Formats are always our own literals: outside text goes through "%s".
#pragma once

#define CAVELO_PRINTF(f, a) __attribute__((format(printf, f, a)))

// Formats into 8192 bytes and shows the layer's error alert
// ("The program has encountered an error:", Continue or Quit). While such an
// alert is showing, a second one shows nothing and only logs its text.
// Returns when the user continues; Quit ends the process with status -1.
void ShowErrorAlert(const char* format, ...) CAVELO_PRINTF(1, 2);

// Formats (at most 511 bytes), traces "Collapse : %s", and shows alert 300.
void Collapse(const char* format, ...) CAVELO_PRINTF(1, 2);

// One line of "CV-log.txt" in the preferences folder (rotated at the first
// line of a run; at most 2000 lines a run).
void WriteAppLogLine(const char* format, ...) CAVELO_PRINTF(1, 2);

// One line of "LogOxel.txt" in the user's preferences folder and the system log.
// Past 4 MiB the file becomes "LogOxel.bak.txt" and a new one is started.
void WriteLogLine(const char* format, ...) CAVELO_PRINTF(1, 2);

// Appends text and CR LF to the layer's start-up message buffer, shown once at exit.
void AppendLayerLogText(const char* text);

// Formats (at most 511 bytes) and writes the text and a line end to standard error.
void DebugPrintf(const char* format, ...) CAVELO_PRINTF(1, 2);
