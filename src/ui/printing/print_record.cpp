/*
 * Turns the desktop's sheet, or a fixed A4 one in its place, into the page and paper rectangles of
 * a print record. Both start as points measured from the imageable area's corner, then each edge
 * is scaled by the record's own resolutions, so those two fields must be set before
 * FillPrintRecordRects runs. The setters for 72 and 300 dots per inch keep that order: resolution
 * first, rectangles after.
 */
#include "ui/printing/print_record.h"

#include <cmath>

#include "foundation/memory/memory.h"
#include "platform/platform_print.h"

namespace {

// The same sheet as the engraving's default A4 page: 842 x 595 points, the
// imageable area half an inch in from every edge.
constexpr double kSheetHeight = 842;
constexpr double kSheetWidth = 595;
constexpr double kUnprintable = 0.5 * 72;

PrintRecord* RecordOf(Handle record) {
  if (!record || !*record || GetHandleSize(record) < static_cast<int32_t>(sizeof(PrintRecord)))
    return nullptr;
  return reinterpret_cast<PrintRecord*>(*record);
}

// Truncation goes toward zero: at 300 dots per inch, -36 points give -150 and 770 points give
// 3208, not 3208.33. The limits come before the cast because converting an out-of-range double to
// int16_t is undefined.
int16_t ScaleEdge(double points, int16_t resolution) {
  const double dots = std::trunc(std::trunc(points) * resolution / 72.0);
  if (dots > 32767) return 32767;
  if (dots < -32768) return -32768;
  return static_cast<int16_t>(dots);
}

Rect ScaleRect(const double r[4], int16_t vertical, int16_t horizontal) {
  return Rect{ScaleEdge(r[0], vertical), ScaleEdge(r[1], horizontal), ScaleEdge(r[2], vertical),
              ScaleEdge(r[3], horizontal)};
}

int16_t SetResolutions(Handle record, int16_t dpi) {
  if (PrintRecord* r = RecordOf(record)) {
    r->verticalResolution = dpi;
    r->horizontalResolution = dpi;
    FillPrintRecordRects(record);
  }
  return 0;
}

}  // namespace

namespace {

// The desktop's sheet; without a printing system (the desktop module cannot
// be had, or it answers no paper) the A4 sheet above.
PlatformPrintSheet SharedSheet() {
  PlatformPrintSheet s = PlatformGetPrintSheet();
  // The comparisons are negated so that a NaN, which fails them all, also selects the A4 sheet, as
  // an all-zero answer does.
  if (!(s.paperWidth >= 1) || !(s.paperHeight >= 1) || !(s.right > s.left) || !(s.bottom > s.top))
    s = PlatformPrintSheet{kSheetWidth, kSheetHeight, kUnprintable, kUnprintable, kSheetWidth - kUnprintable,
                           kSheetHeight - kUnprintable};
  return s;
}

}  // namespace

bool GetAdjustedPageRect(double out[4]) {
  if (!out) return false;
  const PlatformPrintSheet s = SharedSheet();
  out[0] = 0;
  out[1] = 0;
  out[2] = s.bottom - s.top;
  out[3] = s.right - s.left;
  return true;
}

bool GetAdjustedPaperRect(double out[4]) {
  if (!out) return false;
  const PlatformPrintSheet s = SharedSheet();
  // The A4 sheet gives -36, -36, 806 and 559 points here.
  out[0] = -s.top;
  out[1] = -s.left;
  out[2] = s.paperHeight - s.top;
  out[3] = s.paperWidth - s.left;
  return true;
}

bool FillPrintRecordRects(Handle record) {
  PrintRecord* r = RecordOf(record);
  if (!r) return false;
  double page[4], paper[4];
  if (!GetAdjustedPageRect(page)) return false;
  r->pageRect = ScaleRect(page, r->verticalResolution, r->horizontalResolution);
  if (GetAdjustedPaperRect(paper)) r->paperRect = ScaleRect(paper, r->verticalResolution, r->horizontalResolution);
  return true;
}

int16_t SetPrintRecord300Dpi(Handle record) { return SetResolutions(record, 300); }
int16_t SetPrintRecord72Dpi(Handle record) { return SetResolutions(record, 72); }

int16_t SetPrintResolution72(Handle printRecord) { return SetPrintRecord72Dpi(printRecord); }
int16_t SetPrintResolution300(Handle printRecord) { return SetPrintRecord300Dpi(printRecord); }
