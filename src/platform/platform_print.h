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
// (cancelled: kPlatformPrintCancelled), else on the last chosen printer.
// With an export file set every job goes there as PDF instead, without a
// panel (a display is then not needed).
int32_t PlatformPrintJobFinish(PlatformPrintJob* job, bool withPanel);
// Frees a job without printing it.
void PlatformPrintJobDiscard(PlatformPrintJob* job);

// The PDF file every later job is exported to; null or "" prints again.
// Without a call, CAVELO_PRINT_EXPORT names it (a run driven from outside).
void PlatformSetPrintExportFile(const char* path);
