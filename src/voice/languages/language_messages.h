// Problems met while the languages load. Each is logged as it comes; the
// user sees them once, as one alert when loading ends, instead of one modal
// alert per line of a file.
#pragma once
#include <cstdint>

#include "foundation/host/error_report.h"

// Starts collecting (nesting counts: only the outermost end shows the summary).
void BeginLanguageMessages();
// Shows the summary of what was collected since the outermost begin, if anything.
void EndLanguageMessages();
// Logs the message; outside a begin/end pair it is shown at once.
void ReportLanguageMessage(const char* format, ...) CAVELO_PRINTF(1, 2);
// Messages since the outermost begin (tests).
int32_t CountLanguageMessagesForTesting();
