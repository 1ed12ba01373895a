// Printing through the desktop's print panels (GTK). A job's pages are drawn
// one after another into targets the drawing calls of platform_surface.h
// accept (points, y down, origin at the imageable area's top left); closing
// the job hands them to the print operation, which shows the print panel
// (printer, copies, range, print to file) or exports them straight to a PDF
// file. The page setup panel's choice is kept for later jobs. Main thread only.
#pragma once
#include <cstdint>

struct PlatformSurface;
struct PlatformPrintJob;

// The sheet every job prints on, in points: its size and its imageable area.
struct PlatformPrintSheet {
  double paperWidth, paperHeight;
  double left, top, right, bottom;  // the imageable area, from the paper's top left
};

// The chosen sheet; A4 with half-inch margins until a page setup confirms
// another.
PlatformPrintSheet PlatformGetPrintSheet();

// Runs the page setup panel; true when confirmed (the sheet changed to its
// choice). False, nothing changed, when cancelled or without a display.
bool PlatformRunPageSetupPanel();
// Runs the print panel (printer, copies, range, print to file); confirmed,
// its printer, settings and sheet are the next jobs'. False, nothing
// changed, when cancelled or without a display.
bool PlatformRunPrintPanel();

// A scripted stand-in for both panels, for runs without a user: "ok" or
// "cancel", then ";key=value" pairs a confirmed panel applies: paper (a
// paper name: iso_a4, na_letter, ...), orientation (portrait, landscape),
// copies (1..999), file (the PDF every job then goes to). Null or "" shows
// the real panels again. Without a call, CAVELO_PRINT_PANELS gives it.
void PlatformSetPrintPanelScript(const char* script);

// The chosen page setup (part 0) and print settings (part 1) as the
// desktop's key-file texts. Get: the text's length; the text and a zero are
// copied when capacity holds them. Set: 0, or -1 for a text that is not
// such a key file (nothing changed). An empty settings text clears them.
constexpr int32_t kPlatformPageSetupPart = 0;
constexpr int32_t kPlatformPrintSettingsPart = 1;
int32_t PlatformGetPrintSetupText(int32_t part, char* out, int32_t capacity);
int32_t PlatformSetPrintSetupText(int32_t part, const char* text, int32_t length);
// The sheet's orientation: 1 portrait, 2 landscape, 3 reverse portrait, 4
// reverse landscape. Setting another value answers false.
int32_t PlatformGetPrintOrientation();
bool PlatformSetPrintOrientation(int32_t orientation);
// The chosen number of copies (1 when none was chosen) and page range
// (false, out untouched, when all pages were asked for).
int32_t PlatformGetPrintCopies();
bool PlatformGetPrintPageRange(int32_t* first, int32_t* last);
// Back to A4 portrait with no settings, no chosen printer, no script (tests).
void PlatformResetPrintSetup();

// The answers of a closed job.
constexpr int32_t kPlatformPrintDone = 0;
constexpr int32_t kPlatformPrintCancelled = 128;
constexpr int32_t kPlatformPrintFailed = -1;

PlatformPrintJob* PlatformPrintJobBegin(const char* title);
// A new page of the sheet's imageable size; null after the job failed. The
// target is the job's until the page is closed.
PlatformSurface* PlatformPrintJobOpenPage(PlatformPrintJob* job);
// The open page's target; null when none is open.
PlatformSurface* PlatformPrintJobCurrentPage(PlatformPrintJob* job);
// False when no page is open or its drawing failed.
bool PlatformPrintJobClosePage(PlatformPrintJob* job);
int32_t PlatformPrintJobPageCount(const PlatformPrintJob* job);
// Prints the closed pages and frees the job: with the print panel when asked
// (cancelled: kPlatformPrintCancelled), else on the printer the print panel
// chose (a print job of its own, waited for at most two minutes), else on
// the default one.
// With an export file set every job goes there as PDF instead, without a
// panel (a display is then not needed).
int32_t PlatformPrintJobFinish(PlatformPrintJob* job, bool withPanel);
// Frees a job without printing it.
void PlatformPrintJobDiscard(PlatformPrintJob* job);

// The PDF file every later job is exported to; null or "" prints again.
// Without a call, CAVELO_PRINT_EXPORT names it (a run driven from outside).
void PlatformSetPrintExportFile(const char* path);
