// The program's print session: its one print record, the copies of it
// prepared at 300 and 72 dpi, the page setup and print panels, and the
// opening and closing of a printed document and its pages with the
// program's messages. Pages go to the desktop's print operation
// (platform_print.h), whose panel asks for the printer when the document is
// closed; cancelling it there is the user's cancel (error 128). Main thread
// only.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct PlatformSurface;

constexpr int32_t kPrintRecordSize = 2176;
constexpr int16_t kPrintCancelledError = 128;

// The record (a cleared handle holding a PrintRecord, made when missing).
Handle GetPrintRecordHandle();

// Runs the page setup panel; confirmed, the saved copies are discarded (the
// next preparation reads the new sheet). False when cancelled.
bool RunPageSetup();
void DiscardSavedPrintCopies();
// The record prepared at 300 (or 72) dpi from its saved copy, or from the
// sheet when there is none (then saved); one copy. withPrintPanel: the
// print panel is shown when the document is closed. Null when printing
// cannot start.
Handle PrepareToPrint(bool at300Dpi, bool withPrintPanel);
// Opens the document when none is open, then a page (page 0: the stored
// page number). False, with "Can't create printing port" when the document
// cannot be opened.
bool OpenPrintPage(Handle record, int16_t page);
// Closes the current page; its error (0 = none). An error drops the
// document; without an open document the answer is 0 after a message.
int16_t ImprimePageImprimante();
// Closes the document: its pages printed (or exported). False without an
// open document, when the user cancelled (silently) or after an error.
bool ClosePrintDocument();

// The open page's drawing target (points, y down, from the top left of the
// sheet's imageable area); null when no page is open.
PlatformSurface* CurrentPrintPageTarget();
// The pages closed in the open document (0 when none is open).
int32_t OpenPrintDocumentPageCount();
// Drops the open document and the saved copies (tests).
void ResetPrintSession();
