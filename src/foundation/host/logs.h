// Logs and error reports. Index:
//   1. the error report and the log lines (declared in error_report.h, which
//      depends on nothing): ShowErrorAlert, Collapse, WriteAppLogLine,
//      WriteLogLine, AppendLayerLogText;
//   2. the application log's file names;
//   3. the console trace (DebugPrintf);
//   4. the out-of-date warning;
//   5. the keyboard modifier tests;
//   6. fixed switches other subsystems consult;
//   7. the program's code and test hooks.
// Formats are always our own literals: outside text goes through "%s".
#pragma once
#include <cstdint>

#include "foundation/host/error_report.h"
#include "foundation/host/modifier_keys.h"

// ---- 2. The application log ("CV-log.txt", WriteAppLogLine) ----

void GetLogFileNames(char* name, char* backupName);  // each at least 32 bytes

// ---- 3. The console trace (DebugPrintf, error_report.h) ----

// ---- 4. The out-of-date warning ----

void WarnProgramOutOfDate(int32_t version);
bool IsDocumentTooNew();

// ---- 5. Keyboard modifier tests (modifier_keys.h) ----

// ---- 6. Fixed switches consulted by other subsystems ----

int16_t IsBoolResourceModeOn();  // 0: the 'Bool' resource mode is off
int16_t ReadUnsetLayoutFlag();   // 0

// ---- 7. The program's code; test hooks ----

// The program's two-letter code ("CV"), which names its log files.
const char* GetProductCode();

// Test hook: forget this run's log state so that the next line starts a new run.
void ResetAppLogForTesting();
// Test hook: the size at which the layer log is moved aside (0: the default).
void SetLayerLogSizeCapForTesting(int64_t bytes);
