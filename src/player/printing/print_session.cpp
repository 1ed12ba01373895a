/*
 * Keeps one print record with a validated copy for each of two resolutions, and runs the setup
 * dialog, the print panel and a single open document on it. Layout and printing ask for the record
 * at 300 or 72 dpi, which comes from the copy when there is one. OpenPrintPage opens the document
 * with its first page, ImprimePageImprimante ends a page, and ClosePrintDocument ends the
 * document. Printing stays open as long as the document does.
 */
#include "player/printing/print_session.h"

#include <string>

#include "foundation/files/app_folders.h"
#include "foundation/host/error_report.h"
#include "engraving/layout/view_modes.h"
#include "engraving/resolution.h"
#include "foundation/memory/memory.h"
#include "platform/platform_print.h"
#include "ui/printing/print_manager.h"
#include "ui/printing/print_record.h"

namespace {

Handle gRecord = nullptr;
// Null means that PrepareAt must validate the record anew for that resolution.
Handle gSaved300 = nullptr, gSaved72 = nullptr;
PrintPortRecord* gPort = nullptr;  // the open document
int16_t gStoredPage = 1;
bool gPrintingOpened = false;

// Answers null for a missing, emptied or too small handle. The pointer goes into the handle's
// block, so take it again after a call that may move the block.
PrintRecord* RecordOf(Handle record) {
  if (!record || !*record || GetHandleSize(record) < static_cast<int32_t>(sizeof(PrintRecord))) return nullptr;
  return reinterpret_cast<PrintRecord*>(*record);
}

Handle MadeRecord() {
  if (!gRecord) gRecord = NewHandleClearTagged(kPrintRecordSize, MakeTag("SpsA"));
  return gRecord;
}

// The chosen sheet and settings kept for the next run.
void SaveChoices() {
  const std::string path = PrintSettingsFilePath();
  if (!path.empty()) SavePrintSettingsFile(path.c_str());
}

// Ends the document but leaves printing open; both callers follow with PrClose.
void DropPort() {
  if (gPort) PrCloseDoc(gPort);
  gPort = nullptr;
}

}  // namespace

std::string PrintSettingsFilePath() {
  const std::string folder = GetPreferencesFolderPath();
  // Joined without a separator, so one of the two parts must bring it. Loading and saving both
  // skip an empty path.
  return folder.empty() ? std::string{} : folder + kPrintSettingsFileName;
}

Handle GetPrintRecordHandle() {
  if (!gRecord) LoadPrintRecord();
  return gRecord;
}

void LoadPrintRecord() {
  Handle record = MadeRecord();
  if (!record) return;
  const std::string path = PrintSettingsFilePath();
  if (!path.empty()) LoadPrintSettingsFile(path.c_str());
  PrintDefault(record);
  EnsurePageRects(record);
}

void EnsurePageRects(Handle record) {
  PrintRecord* r = RecordOf(record);
  if (!r) return;
  if (r->paperRect.left < r->paperRect.right && r->paperRect.top < r->paperRect.bottom) return;
  // The origin is the corner of the printable page, so the paper starts at -14 and measures 842 by
  // 596 units at 72 to the inch.
  r->paperRect = Rect{-14, -14, 828, 582};
  r->pageRect = Rect{0, 0, 800, 560};
  r->verticalResolution = 72;
  r->horizontalResolution = 72;
}

int16_t OpenPrinting() {
  MadeRecord();
  // Cleared first, so the error read below belongs to this PrOpen and not to an earlier call.
  PrSetError(0);
  PrOpen();
  const int16_t error = PrError();
  if (error == 0) gPrintingOpened = true;
  return error;
}

void DiscardSavedPrintCopies() {
  DisposeHandleRef(&gSaved300);
  DisposeHandleRef(&gSaved72);
}

bool RunPageSetup() {
  const int16_t error = OpenPrinting();
  if (error != 0) {
    WriteLogLine("Can't open 'Printer Setup'.: Error # %d", error);
    return false;
  }
  const bool confirmed = PrStlDialog(GetPrintRecordHandle());
  PrClose();
  // The copies still hold the old sheet, and PrepareAt would write it back over the new choice if
  // they stayed.
  if (confirmed) {
    DiscardSavedPrintCopies();
    SaveChoices();
  }
  return confirmed;
}

namespace {

// The record from its saved copy at dpi, or validated from the sheet at dpi
// and saved. The job's page range and copies are the record's own (the
// print panel's choice), never the copy's.
bool PrepareAt(int16_t dpi, bool withDefaults, bool* changed) {
  Handle record = GetPrintRecordHandle();
  PrintRecord* r = RecordOf(record);
  if (!r) return false;
  // Taken before the saved copy or the defaults overwrite the record, and put back at the end.
  const uint16_t first = r->firstPage, last = r->lastPage, copies = r->copies;
  // A reference, so the validated copy below lands in the global itself.
  Handle& saved = dpi == 300 ? gSaved300 : gSaved72;
  if (const PrintRecord* copy = RecordOf(saved)) {
    *changed = r->horizontalResolution != copy->horizontalResolution;
    *r = *copy;
  } else {
    if (OpenPrinting() != 0) {
      PrClose();
      return false;
    }
    if (withDefaults) PrintDefault(record);
    r = RecordOf(record);
    EnsurePageRects(record);
    // Must follow EnsurePageRects, which sets 72 when it fills in the rectangles.
    r->verticalResolution = r->horizontalResolution = dpi;
    const bool valid = PrValidate(record) != 0;
    r = RecordOf(record);
    PrClose();
    // A record that fails validation is still used but not saved, so the next call validates
    // again.
    if (valid) {
      DisposeHandleRef(&saved);
      saved = NewHandleClearTagged(kPrintRecordSize, MakeTag(dpi == 300 ? "Sps1" : "Sps4"));
      if (PrintRecord* copy = RecordOf(saved)) *copy = *r;
    }
    *changed = true;
  }
  r->firstPage = first;
  r->lastPage = last;
  // A count of 0 becomes 1, so the job has at least one copy.
  r->copies = copies ? copies : 1;
  return true;
}

bool SessionRecordInfo(PrintInfo* out) {
  const PrintRecord* r = RecordOf(GetPrintRecordHandle());
  // Refuses resolutions of 0 or less, which would give layout no usable scale.
  if (!r || r->horizontalResolution <= 0 || r->verticalResolution <= 0) return false;
  *out = PrintInfo{0, r->verticalResolution, r->horizontalResolution, r->pageRect, r->paperRect};
  return true;
}

}  // namespace

bool PreparePrintRecord300Dpi() {
  bool changed = false;
  // True only when the resolution changed or the record was just validated. Once a copy is saved,
  // a second call in a row answers false although the record is ready; the 72 dpi call reports
  // success alone.
  return PrepareAt(300, true, &changed) && changed;
}

bool PreparePrintRecord72Dpi() {
  bool changed = false;
  return PrepareAt(72, false, &changed);
}

// The handle returned is the session's own record, so the caller must not dispose of it. Null
// means cancelled or failed.
Handle PrepareToPrint(bool at300Dpi, bool withPrintPanel) {
  Handle record = GetPrintRecordHandle();
  if (!RecordOf(record) || OpenPrinting() != 0) return nullptr;
  if (withPrintPanel) {
    if (!PrJobDialog(record)) {
      PrClose();
      return nullptr;
    }
    SaveChoices();
    // The panel may have chosen another sheet: the copies are read again.
    DiscardSavedPrintCopies();
  }
  // Closed here because PrepareAt opens printing itself when it has to validate.
  PrClose();
  bool changed = false;
  return PrepareAt(at300Dpi ? 300 : 72, at300Dpi, &changed) ? record : nullptr;
}

PrintRecordProcs PrintSessionLayoutProcs() {
  PrintRecordProcs procs;
  procs.PreparePrintRecord300Dpi = PreparePrintRecord300Dpi;
  procs.PreparePrintRecord72Dpi = PreparePrintRecord72Dpi;
  procs.GetPrintRecordInfo = SessionRecordInfo;
  return procs;
}

void InstallPrintSessionForLayout() {
  // Uninstalling first lets this be called again.
  if (PrintRecordTable().IsInstalled()) PrintRecordTable().Uninstall();
  PrintRecordTable().Install(PrintSessionLayoutProcs());
}

bool OpenPrintPage(Handle record, int16_t page) {
  if (!RecordOf(record)) return false;
  // Later pages reuse the open document; their record is checked but no longer decides anything.
  if (!gPort) {
    if (OpenPrinting() != 0) {
      PrClose();
      return false;
    }
    gPort = PrOpenDoc(record, nullptr);
    if (PrError() != 0 && !gPort) {
      Collapse("Can't create printing port");
      PrClose();
      return false;
    }
  }
  if (page != 0) gStoredPage = page;
  PrOpenPage(gPort, nullptr);
  return PrError() == 0;
}

int16_t ImprimePageImprimante() {
  if (!gPort) {
    Collapse("ImprimePageImprimante: Printer not open");
    return 0;
  }
  PrClosePage(gPort);
  const int16_t error = PrError();
  if (error != 0) {
    Collapse("PrClosePage:Printer error : %d", error);
    // After a failed page the document is gone, so a later ClosePrintDocument finds none and
    // answers false.
    DropPort();
    PrClose();
  }
  return error;
}

bool ClosePrintDocument() {
  if (!gPort) return false;
  PrCloseDoc(gPort);
  gPort = nullptr;
  const int16_t error = PrError();
  PrClose();
  // A cancelled job answers false without an error report.
  if (error == kPrintUserCancelled) return false;
  if (error != 0) {
    Collapse("PrCloseDoc : error %d", static_cast<int>(error));
    return false;
  }
  PrPicFile();
  return true;
}

PlatformSurface* CurrentPrintPageTarget() {
  return gPort && gPort->picture ? PlatformPrintJobCurrentPage(gPort->job) : nullptr;
}

int32_t OpenPrintDocumentPageCount() { return gPort ? gPort->pageCount : 0; }

// Goes from the document to printing to the records, since the document was opened on the record.
void ResetPrintSession() {
  DropPort();
  PrClose();
  DiscardSavedPrintCopies();
  DisposeHandleRef(&gRecord);
  gStoredPage = 1;
  gPrintingOpened = false;
}
