/*
 * Keeps one print session in file-level state: a print record, a saved copy of it for each of two
 * resolutions, and the document being printed. PrepareToPrint fills the record and notes whether
 * the panel is wanted, OpenPrintPage begins the document if need be and opens a page,
 * ImprimePageImprimante closes that page, and ClosePrintDocument finishes the job. Callers need
 * them in that order.
 */
#include "player/view/print_session.h"

#include <cmath>

#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "platform/platform_print.h"
#include "ui/printing/print_record.h"

namespace {

Handle gRecord = nullptr;
Handle gSaved300 = nullptr, gSaved72 = nullptr;
PlatformPrintJob* gPort = nullptr;  // the open document
int16_t gStoredPage = 1;
bool gWithPanel = false;

// Tests the size before the cast, so a missing, emptied or too small handle comes back as null and
// callers need just that one test.
PrintRecord* RecordOf(Handle record) {
  if (!record || !*record || GetHandleSize(record) < static_cast<int32_t>(sizeof(PrintRecord))) return nullptr;
  return reinterpret_cast<PrintRecord*>(*record);
}

// Drops the fraction toward zero: 540 points at 300 dpi give 2250 dots, and -18 give -75. The
// clamp keeps the cast to 16 bits in range for very large sheets.
int16_t Dots(double points, int16_t dpi) {
  const double dots = std::trunc(points * dpi / 72.0);
  return static_cast<int16_t>(std::fmax(-32768, std::fmin(32767, dots)));
}

// The sheet's page and paper rectangles at the resolution; the page's
// origin is the imageable area's top left.
void FillFromSheet(PrintRecord* r, int16_t dpi) {
  const PlatformPrintSheet s = PlatformGetPrintSheet();
  r->verticalResolution = dpi;
  r->horizontalResolution = dpi;
  r->pageRect = Rect{0, 0, Dots(s.bottom - s.top, dpi), Dots(s.right - s.left, dpi)};
  // Coordinates start at the imageable area, so the paper's top left is negative: margins of 18
  // points at 300 dpi put it at -75, -75.
  r->paperRect = Rect{Dots(-s.top, dpi), Dots(-s.left, dpi), Dots(s.paperHeight - s.top, dpi),
                      Dots(s.paperWidth - s.left, dpi)};
  r->copies = 1;
}

void DropPort() {
  PlatformPrintJobDiscard(gPort);
  gPort = nullptr;
}

}  // namespace

Handle GetPrintRecordHandle() {
  if (!gRecord) {
    gRecord = NewHandleClearTagged(kPrintRecordSize, MakeTag("SpsA"));
    if (PrintRecord* r = RecordOf(gRecord)) {
      FillFromSheet(r, 72);
      r->firstPage = 1;
      r->lastPage = 9999;
    }
  }
  return gRecord;
}

void DiscardSavedPrintCopies() {
  DisposeHandleRef(&gSaved300);
  DisposeHandleRef(&gSaved72);
}

bool RunPageSetup() {
  const bool confirmed = PlatformRunPageSetupPanel();
  if (confirmed) DiscardSavedPrintCopies();
  return confirmed;
}

Handle PrepareToPrint(bool at300Dpi, bool withPrintPanel) {
  Handle record = GetPrintRecordHandle();
  PrintRecord* r = RecordOf(record);
  if (!r) return nullptr;
  Handle& saved = at300Dpi ? gSaved300 : gSaved72;
  const int16_t dpi = at300Dpi ? 300 : 72;
  if (const PrintRecord* copy = RecordOf(saved)) {
    // The job's pages and copies stay the record's own.
    const uint16_t first = r->firstPage, last = r->lastPage;
    *r = *copy;
    r->firstPage = first;
    r->lastPage = last;
  } else {
    FillFromSheet(r, dpi);
    // A handle that RecordOf refused may still exist, too small for a record; it is freed before
    // its variable is overwritten.
    DisposeHandleRef(&saved);
    saved = NewHandleClearTagged(kPrintRecordSize, MakeTag(at300Dpi ? "Sps1" : "Sps4"));
    if (PrintRecord* copy = RecordOf(saved)) *copy = *r;
  }
  gWithPanel = withPrintPanel;
  return record;
}

bool OpenPrintPage(Handle record, int16_t page) {
  if (!RecordOf(record)) return false;
  if (!gPort) {
    gPort = PlatformPrintJobBegin("Cavelo Player");
    if (!gPort) {
      Collapse("Can't create printing port");
      return false;
    }
  }
  if (page != 0) gStoredPage = page;
  return PlatformPrintJobOpenPage(gPort) != nullptr;
}

int16_t ImprimePageImprimante() {
  if (!gPort) {
    Collapse("ImprimePageImprimante: Printer not open");
    return 0;
  }
  if (PlatformPrintJobClosePage(gPort)) return 0;
  const int16_t error = -1;
  Collapse("PrClosePage:Printer error : %d", error);
  DropPort();
  return error;
}

bool ClosePrintDocument() {
  if (!gPort) return false;
  const int32_t error = PlatformPrintJobFinish(gPort, gWithPanel);
  // The job is over whatever its result, so the port is forgotten before the error is examined and
  // the next OpenPrintPage begins a new document.
  gPort = nullptr;
  if (error == kPlatformPrintCancelled) return false;
  if (error != kPlatformPrintDone) {
    Collapse("PrCloseDoc : error %d", static_cast<int>(error));
    return false;
  }
  return true;
}

PlatformSurface* CurrentPrintPageTarget() { return gPort ? PlatformPrintJobCurrentPage(gPort) : nullptr; }

int32_t OpenPrintDocumentPageCount() { return PlatformPrintJobPageCount(gPort); }

void ResetPrintSession() {
  DropPort();
  DiscardSavedPrintCopies();
  DisposeHandleRef(&gRecord);
  gStoredPage = 1;
  gWithPanel = false;
}
