// The engine's error report, the application log, the layer log, the console
// trace, and the keyboard modifier tests. Formats are always our own literals:
// outside text goes through "%s".
#pragma once
#include <cstdint>

#define CAVELO_PRINTF(f, a) __attribute__((format(printf, f, a)))

// Formats (at most 511 bytes), traces "Collapse : %s", and shows alert 300.
void Collapse(const char* format, ...) CAVELO_PRINTF(1, 2);

// One line of "CV-log.txt" in the preferences folder (rotated at the first
// line of a run; at most 2000 lines a run).
void WriteAppLogLine(const char* format, ...) CAVELO_PRINTF(1, 2);
void GetLogFileNames(char* name, char* backupName);  // each at least 32 bytes

// One line of "LogOxel.txt" in the user's preferences folder and the system log.
// Past 4 MiB the file becomes "LogOxel.bak.txt" and a new one is started.
void WriteLogLine(const char* format, ...) CAVELO_PRINTF(1, 2);

// Formats (at most 511 bytes) and writes the text and a line end to standard output.
void DebugPrintf(const char* format, ...) CAVELO_PRINTF(1, 2);

void WarnProgramOutOfDate(int32_t version);
bool IsDocumentTooNew();

int16_t IsKeyDown(uint16_t virtualKey);
int16_t IsCommandKeyDown();
int16_t IsShiftKeyDown();
int16_t IsEscapeKeyDown();
int16_t IsControlKeyDownForButtonWait();  // the fourth modifier test: always 0

// Fixed switches consulted by other subsystems.
int16_t IsBoolResourceModeOn();
int16_t ReadUnsetLayoutFlag();

// The program's two-letter code ("CV"), which names its log files.
const char* GetProductCode();

// Test hook: forget this run's log state so that the next line starts a new run.
void ResetAppLogForTesting();
// Test hook: the size at which the layer log is moved aside (0: the default).
void SetLayerLogSizeCapForTesting(int64_t bytes);
