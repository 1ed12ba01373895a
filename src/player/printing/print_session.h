// The program's print session: its one print record, read with the saved
// choices of the last run ("TPRINT64.PRM" in the preferences folder, written
// again after each confirmed panel), the copies of it prepared at 300 and 72
// dpi, the page setup and print panels, and the opening and closing of a
// printed document and its pages with the program's messages, over the
// layer's printing calls (ui/printing/print_manager.h). Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/types.h"

struct PlatformSurface;

constexpr int32_t kPrintRecordSize = 2176;
constexpr int16_t kPrintCancelledError = 128;

constexpr char kPrintSettingsFileName[] = "TPRINT64.PRM";

// The record (a cleared handle holding a PrintRecord, loaded when missing).
Handle GetPrintRecordHandle();
// Makes the record when missing, reads the saved choices into the shared
// setup and fills the record from them.
void LoadPrintRecord();
// A record whose paper rectangle is empty gets a 560 x 800 page at 72 dpi
// on a paper 14 points larger on every side.
void EnsurePageRects(Handle record);
// Opens the layer's printing; its error (0: open).
int16_t OpenPrinting();
// Where the choices are kept; empty without a preferences folder.
std::string PrintSettingsFilePath();

// Runs the page setup panel; confirmed, the saved copies are discarded (the
// next preparation reads the new sheet). False when cancelled.
bool RunPageSetup();
void DiscardSavedPrintCopies();
// The record prepared at 300 dpi from its saved copy (true when its
// resolution was another), or, without one, validated from the sheet at 300
// dpi with the session's defaults and saved (true); false when printing
// cannot open. The record's page range and copies stay its own.
bool PreparePrintRecord300Dpi();
// The same at 72 dpi without the defaults; true when there is a record.
bool PreparePrintRecord72Dpi();
// The record prepared at 300 (or 72) dpi as above. withPrintPanel: the
// print panel must be confirmed first (its copies and range are then the
// record's, its sheet the next preparation's). Null when printing cannot
// start or the panel was cancelled.
Handle PrepareToPrint(bool at300Dpi, bool withPrintPanel);
// The layout's print record becomes this session's (engraving's
// PrintRecordTable): the views lay pages out on the chosen sheet.
struct PrintRecordProcs;
PrintRecordProcs PrintSessionLayoutProcs();
void InstallPrintSessionForLayout();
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

// The open page's target on the print job (points, y down, from the top
// left of the sheet's imageable area); null when no page is open. Pages are
// drawn into the current port, which records them.
PlatformSurface* CurrentPrintPageTarget();
// The pages closed in the open document (0 when none is open).
int32_t OpenPrintDocumentPageCount();
// Drops the open document and the saved copies (tests).
void ResetPrintSession();
