/*
 * Switches a score between its view modes and turns the page layout into window positions, then
 * finds the page, system, staff and measure at a window point, a layout point or a tick. Print
 * info in device units feeds LayOutPages, ComputePageViewPositions stands the sheets in a 72-dpi
 * space, and RelayoutPageView scales and scrolls them into window rectangles. HitTestPages reads
 * those rectangles and the pages' visible marks, so RelayoutPageView has to run after a new
 * layout, scroll or zoom before a hit test. The layout calls share one print record: whoever
 * switches it to 300 dpi puts it back to 72.
 */
#include "engraving/layout/view_modes.h"

// A null or empty handle reads as mode 0, so the mode tests built on this need no check of their
// own.
int32_t GetScoreViewMode(ScoreHandle score) { return score && *score ? (*score)->scoreViewMode : 0; }

bool IsScoreInViewMode1(ScoreHandle score) { return GetScoreViewMode(score) == 1; }

#include <algorithm>
#include <cmath>

#include "engraving/layout/page_layout.h"
#include "engraving/layout/page_settings.h"
#include "engraving/resolution.h"
#include "foundation/saturate.h"
#include "score/document_record.h"
#include "score/score_handles.h"
#include "score/time/measure_table.h"
#include "score/structure/score_maintenance.h"
#include "score/staff_record.h"
#include "engraving/drawing/mirror.h"
#include "engraving/layout/staff_measure_geometry.h"
#include "graphics/drawing/shapes.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "score/structure/view_positions.h"

namespace {

constexpr int16_t kPageStripResolution = 72;
constexpr int32_t kPageGap = 24;  // points between pages in the view
int32_t gPagesPerRow = 0;         // the strip's pages in a row; 0 one row

// The current print record: the paper at 72 dpi and the resolution in force.
struct PrintRecordState {
  // Rect order is top, left, bottom, right, so this sheet is 595 wide and 842 high: upright.
  Rect paper72{0, 0, 842, 595};
  int16_t resolution = 72;
};
PrintRecordState gPrintRecord;

// Scales first, then shifts, and rounds each edge by itself rather than the size. Rectangles that
// share a layout edge therefore share it in the window too. With f 0.24 and dx 10, a left of 100
// becomes 34. Values beyond 16 bits are held at the limit instead of wrapping.
Rect ScaledRect(const Rect& r, float f, int32_t dx, int32_t dy) {
  return Rect{SaturateToSymmetricInt16(std::lround(r.top * f + dy)),
              SaturateToSymmetricInt16(std::lround(r.left * f + dx)),
              SaturateToSymmetricInt16(std::lround(r.bottom * f + dy)),
              SaturateToSymmetricInt16(std::lround(r.right * f + dx))};
}

// Right and bottom are exclusive, so a point on the border of two touching rectangles lies in just
// one of them.
bool InRect(Point p, const Rect& r) { return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom; }

// Walks the system's measures from the last to the first and takes the first one whose left edge
// is at or before x. With lefts at 40, 140 and 290, x 150 gives the second measure. A point left
// of the system gives its first measure; -1 means the system starts beyond the laid-out table.
int32_t MeasureAtPageX(ScoreHandle score, const PageSystemRecord& s, float factor, int16_t x) {
  MeasureTableHandle table = (*score)->measureTables[3];
  const int32_t n = RecordCount(table);
  if (s.firstMeasure >= n) return -1;
  // The laid-out table's x is taken relative to the system's first measure, since the system's own
  // left edge in the window stands for that measure.
  const int32_t origin = (*table)[s.firstMeasure].xStart;
  for (int32_t m = s.endMeasure - 1; m >= s.firstMeasure; --m)
    if (m < n && s.viewRect.left + ((*table)[m].xStart - origin) * factor <= x) return m;
  return s.firstMeasure;
}

}  // namespace

bool IsScorePageViewMode(ScoreHandle score) {
  const int32_t mode = GetScoreViewMode(score);
  return mode == 2 || mode == 3;
}

bool IsDocumentInPageView(DocumentRecord* document) {
  return document && document->currentScore && IsScorePageViewMode(document->currentScore);
}

bool IsDocumentInViewMode1(DocumentRecord* document) {
  return document && document->currentScore && IsScoreInViewMode1(document->currentScore);
}

// In mode 0, or without a score, the marks show. In the other modes the document's setting
// decides, and a score without a document shows none.
bool IsScreenMarkupVisible(ScoreHandle score) {
  if (!score || !*score || GetScoreViewMode(score) == 0) return true;
  DocumentRecord* document = (*score)->document;
  return document && document->screenMarks;
}

// Reading pageViewResolution needs no null check: a null score has mode 0 and leaves by the first
// case. A mode outside 0 to 3 gives 0, which makes the scales built on it 0 as well.
int16_t GetViewResolution(ScoreHandle score) {
  switch (GetScoreViewMode(score)) {
    case 0: return 72;
    case 1: return kPageStripResolution;
    case 2:
    case 3: return (*score)->pageViewResolution > 0 ? (*score)->pageViewResolution : 72;
    default: return 0;
  }
}

namespace {
float Zoom(DocumentRecord* document) { return document->zoom > 0 ? document->zoom : 1.0f; }
// The strip's horizontal scroll: the bar's value times the strip's factor.
double StripScrollH(DocumentRecord* document) {
  return document->scrollH * static_cast<double>(std::max(document->stripScrollFactor, 1.0f));
}
}  // namespace

// 5184 is 72 x 72: one 72 turns the view resolution into a factor, the other the score's
// resolution. View resolution 72, zoom 1 and score resolution 144 give 2.0. The page views leave
// out both zoom and score resolution, so 108 dpi gives 1.5 there.
float GetViewScale(DocumentRecord* document) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score) return 1.0f;
  const float resolution = GetViewResolution(score);
  if (IsScorePageViewMode(score)) return resolution / 72.0f;
  return resolution * Zoom(document) * (*score)->resolutionH / 5184.0f;
}

// Unlike GetViewScale, this leaves the score's resolution out in the other modes too.
float GetPageViewScale(DocumentRecord* document) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score) return 1.0f;
  const float s = GetViewResolution(score) / 72.0f;
  return IsScorePageViewMode(score) ? s : s * Zoom(document);
}

// A request for mode 1 is stored as mode 0, so this function does not put a score into mode 1.
void SetViewMode(ScoreHandle score, int32_t mode) {
  if (!score || !*score) return;
  if (mode == 1) mode = 0;
  DocumentRecord* document = (*score)->document;
  const int32_t old = (*score)->scoreViewMode;
  // The view index is saved on the way out of another mode, before the mode is overwritten. A call
  // that finds the score already in mode 0 leaves the saved index alone.
  if (mode == 0 && old != 0 && document) document->savedViewIndex = document->currentViewIndex;
  (*score)->scoreViewMode = mode;
  if (mode != old) MarkScoreDirty(score, 1);
  if (mode != 0) {
    // The zoom of mode 0 is held across SetScoreZoom and put back, because the branch below reads
    // it to restore that zoom when the score returns to mode 0.
    const int16_t normal = (*score)->normalViewZoom;
    SetScoreZoom(score, 72);
    (*score)->normalViewZoom = normal;
    // The new mode must already be stored here: GetPageViewScale reads it from the score to choose
    // its formula.
    if (document) document->zoom = document->pageZoom;
    (*score)->scaleFactor = document ? GetPageViewScale(document) : 1.0f;
  } else {
    (*score)->scaleFactor = 1.0f;
    // A zoom that was not set (0 or less) falls back to 72.
    SetScoreZoom(score, (*score)->normalViewZoom > 0 ? (*score)->normalViewZoom : 72);
  }
}

// Stores the selection in the score, with the staves widened to whole staff groups: the first goes
// to its group's primary staff, the last to its group's last. Without a document or score nothing
// is stored.
void SetScoreSelection(DocumentRecord* document, int32_t kind, int32_t startTick, int32_t firstStaff,
                       int32_t endTick, int32_t lastStaff) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score || !*score) return;
  // std::clamp needs a low bound no higher than its high one, so a score with no staves skips this
  // step and keeps the indexes as given.
  if ((*score)->staffCount > 0) {
    firstStaff = GetStaffGroupPrimaryIndex(score, std::clamp(firstStaff, 0, (*score)->staffCount - 1));
    lastStaff = GetStaffGroupLastIndex(score, std::clamp(lastStaff, 0, (*score)->staffCount - 1));
  }
  // The ticks are unsigned in the record: "before the first measure" is its start.
  (*score)->selStart = static_cast<uint32_t>(std::max(startTick, 0));
  (*score)->selEnd = static_cast<uint32_t>(std::max(endTick, 0));
  (*score)->selFirstStaff = firstStaff;
  (*score)->selLastStaff = lastStaff;
  (*score)->hasSelection = static_cast<uint8_t>(kind);
}

void SelectWholeScore(DocumentRecord* document) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score || !*score) return;
  int32_t last = 0;
  // Ends at the last displayed staff; hidden staves below it stay out. If none is displayed, staff
  // 0 is used.
  for (int32_t i = 0; i < (*score)->staffCount; ++i)
    if (IsStaffDisplayed(score, i)) last = i;
  // One tick before the start of the measure that would follow the last. If that measure would
  // start at 3840, the selection ends at 3839.
  const int32_t end = GetMeasureStartTime(score, (*score)->measureCount) - 1;
  // The start of -2 is stored as 0, as SetScoreSelection raises negative ticks.
  SetScoreSelection(document, 1, -2, 0, end, last);
}

InstalledTable<PrintRecordProcs>& PrintRecordTable() {
  // Built on the first call, so code that runs during static initialization elsewhere can already
  // use it.
  static InstalledTable<PrintRecordProcs> table;
  return table;
}

// True when this call made the switch. Callers go back to 72 dpi only then, so a nested call that
// finds 300 dpi in force returns false and leaves the resolution for the outer caller to restore.
// An installed procedure gives the answer in place of the local record.
bool PrepareLayoutRecord300Dpi() {
  if (auto prepare = PrintRecordTable().Get().PreparePrintRecord300Dpi) return prepare();
  const bool changed = gPrintRecord.resolution != 300;
  gPrintRecord.resolution = 300;
  return changed;
}

void PrepareLayoutRecord72Dpi() {
  if (auto prepare = PrintRecordTable().Get().PreparePrintRecord72Dpi) {
    prepare();
    return;
  }
  gPrintRecord.resolution = 72;
}

void SetStandInPrintPaper(int16_t width, int16_t height) {
  // A width or height of 0 or less brings back the default sheet of PrintRecordState. The height
  // goes in the third place, as the rectangle's bottom.
  gPrintRecord.paper72 = width > 0 && height > 0 ? Rect{0, 0, height, width} : PrintRecordState{}.paper72;
}

void GetCurrentPrintInfo(PrintInfo* out) {
  if (!out) return;
  // An installed procedure may decline by returning false; the info is then built from the local
  // record.
  if (auto get = PrintRecordTable().Get().GetPrintRecordInfo; get && get(out)) return;
  const int16_t r = gPrintRecord.resolution;
  const Rect& p = gPrintRecord.paper72;
  // The imageable area of a desktop printer, as for A4 without a print record.
  const double inset = kA4UnprintableInches * 72;
  *out = PrintInfo{0, r, r,
                   Rect{SaturateToSymmetricInt16(std::lround(p.top * r / 72.0)),
                        SaturateToSymmetricInt16(std::lround(p.left * r / 72.0)),
                        SaturateToSymmetricInt16(std::lround((p.bottom - 2 * inset) * r / 72.0)),
                        SaturateToSymmetricInt16(std::lround((p.right - 2 * inset) * r / 72.0))},
                   Rect{SaturateToSymmetricInt16(std::lround((p.top - inset) * r / 72.0)),
                        SaturateToSymmetricInt16(std::lround((p.left - inset) * r / 72.0)),
                        SaturateToSymmetricInt16(std::lround((p.bottom - inset) * r / 72.0)),
                        SaturateToSymmetricInt16(std::lround((p.right - inset) * r / 72.0))}};
}

// Leaves the print record at 72 dpi and does not put back the resolution that was in force. The
// rectangles come as the record has them, not turned to a document's orientation; either pointer
// may be null.
bool PrintRecordRectsAt72Dpi(Rect* page, Rect* paper) {
  PrepareLayoutRecord72Dpi();
  PrintInfo info{};
  GetCurrentPrintInfo(&info);
  if (page) *page = info.pageRect;
  if (paper) *paper = info.paperRect;
  return true;
}

// Turns the rectangle by swapping its axes when its shape disagrees with the flag: 842 high by 595
// wide with landscape 1 becomes 595 high by 842 wide. The corner is swapped with it, so a left
// offset becomes the top one. A value other than 1 means upright.
void FixPageOrientation(int32_t landscape, Rect* rect) {
  if (!rect) return;
  const bool wide = rect->right - rect->left > rect->bottom - rect->top;
  if ((landscape == 1) != wide) {
    std::swap(rect->top, rect->left);
    std::swap(rect->bottom, rect->right);
  }
}

void GetDocumentPrintInfo(DocumentRecord* document, PrintInfo* out) {
  if (!out) return;
  if (document && document->customPaper) {
    // Custom paper is kept in points, and 8 x 72 gives the 576 dpi reported: 595 points become
    // 4760. An edge beyond 4095 points reaches the 16-bit limit.
    const Rect& r = document->pageRect;
    const Rect& s = document->paperRect;
    *out = PrintInfo{
        0, 576, 576,
        Rect{SaturateToSymmetricInt16(std::lround(r.top * 8.0)), SaturateToSymmetricInt16(std::lround(r.left * 8.0)),
             SaturateToSymmetricInt16(std::lround(r.bottom * 8.0)),
             SaturateToSymmetricInt16(std::lround(r.right * 8.0))},
        Rect{SaturateToSymmetricInt16(std::lround(s.top * 8.0)), SaturateToSymmetricInt16(std::lround(s.left * 8.0)),
             SaturateToSymmetricInt16(std::lround(s.bottom * 8.0)),
             SaturateToSymmetricInt16(std::lround(s.right * 8.0))}};
  } else {
    GetCurrentPrintInfo(out);
    // Without custom paper the print record decides the orientation and overwrites the document's
    // flag, so the turn below can then change only the paper rectangle. With custom paper the flag
    // is kept and both rectangles are turned to it.
    if (document) document->landscape = out->pageRect.right - out->pageRect.left > out->pageRect.bottom - out->pageRect.top;
  }
  FixPageOrientation(document ? document->landscape : 0, &out->pageRect);
  FixPageOrientation(document ? document->landscape : 0, &out->paperRect);
}

void PreparePageLayoutForView(DocumentRecord* document) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score) return;
  // The current port is noted before the layout runs and set again at the end, so the caller goes
  // on drawing where it was.
  GraphicsPort* saved = GetCurrentPort();
  const bool switched = PrepareLayoutRecord300Dpi();
  PrintInfo info{};
  GetDocumentPrintInfo(document, &info);
  // The layout scales the paper by the settings' page scale itself.
  LayOutPages(document, &document->pageSettings[0], &info);
  // The layout is made at the printer's resolution for precision and then brought to 72 dpi.
  RescalePageLayout(document, &document->pageSettings[0], info.horizontalResolution, 72);
  // The scrolling view learns where systems and pages begin.
  MeasureTableHandle base = (*score)->measureTables[0], laidOut = (*score)->measureTables[3];
  // The two tables may differ in length, so only measures present in both take the marks.
  const int32_t n = std::min(RecordCount(base), RecordCount(laidOut));
  for (int32_t m = 1; m < n; ++m) {
    (*base)[m].firstOfSystem = (*laidOut)[m].firstOfSystem;
    (*base)[m].firstOfPage = (*laidOut)[m].firstOfPage;
  }
  // The score's first measure begins a system without a break before it, so its mark is cleared in
  // the scrolling view.
  if (n > 0) (*base)[0].firstOfSystem = 0;
  if (switched) PrepareLayoutRecord72Dpi();
  if (saved) SetGWorld(saved);
}

void OpenDocumentPageView(DocumentRecord* document, PrintInfo* used) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score) return;
  const bool switched = PrepareLayoutRecord300Dpi();
  PrintInfo info{};
  GetDocumentPrintInfo(document, &info);
  // A coarse print record is raised to 300 dpi before the layout: a right edge of 540 at 72 dpi
  // becomes 2250. Custom paper, at 576 dpi, passes unchanged.
  if (info.verticalResolution < 300 && info.verticalResolution > 0 && info.horizontalResolution > 0) {
    info.pageRect.right = static_cast<int16_t>(info.pageRect.right * (300.0f / info.horizontalResolution));
    info.pageRect.bottom = static_cast<int16_t>(info.pageRect.bottom * (300.0f / info.verticalResolution));
    info.verticalResolution = info.horizontalResolution = 300;
  }
  (*score)->document = document;
  (*score)->resolutionH = info.horizontalResolution;
  SetScoreZoom(score, 72.0f);
  SetViewMode(score, 2);
  // The drawing resolution has to match the one just stored in the score before the staves are
  // measured.
  SetResolution(info.horizontalResolution);
  UpdateScoreStaffGeometry(score);
  MarkScoreDirty(score, 2);
  // LayOutPages reads these settings, so they must be filled first; settings already read are
  // kept.
  if (!document->pageSettingsRead) InitDocumentPageSettings(document);
  LayOutPages(document, &document->pageSettings[0], &info);
  // The page view's own measure table comes from the layout's; the staves'
  // room is measured again first, whatever the reader left up to date.
  MarkScoreDirty(score, kDirtyAll);
  RefreshDirtyScore(score, kDirtyAll);
  // The staves then stand apart by what they draw: the pages are drawn once
  // and laid out again with the room their ink asks for.
  if (MeasureStaffInkRoom(document)) {
    LayOutPages(document, &document->pageSettings[0], &info);
    MarkScoreDirty(score, kDirtyAll);
    RefreshDirtyScore(score, kDirtyAll);
  }
  if (switched) PrepareLayoutRecord72Dpi();
  // The caller gets the info as it was used, after any raise to 300 dpi.
  if (used) *used = info;
}

// Stands the sheets in view space at 72 dpi, before scroll and window scale. In the page views
// they go down one column from 0: with a height of 842 the tops are 0, 866 and 1732. In the strip
// they run to the right from a margin of one gap: with a width of 595 the lefts are 24 and 643.
void ComputePageViewPositions(DocumentRecord* document) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score) return;
  // The paper at 72 dpi, from the layout's print record.
  const PrintInfo* info = GetPageLayoutPrintInfo();
  const double toPoints = 72.0 / std::max<int16_t>(info->horizontalResolution, 1);
  Rect paper = PaperRectOf(*info), imageable = info->pageRect;
  FixPageOrientation(document->landscape, &paper);
  FixPageOrientation(document->landscape, &imageable);
  const int32_t width = std::lround((paper.right - paper.left) * toPoints);
  const int32_t height = std::lround((paper.bottom - paper.top) * toPoints);
  // Where the imageable area stands on the sheet.
  const int32_t insetH = std::lround((imageable.left - paper.left) * toPoints);
  const int32_t insetV = std::lround((imageable.top - paper.top) * toPoints);
  const int32_t imageableWidth = std::lround((imageable.right - imageable.left) * toPoints);
  const int32_t imageableHeight = std::lround((imageable.bottom - imageable.top) * toPoints);
  const bool strip = IsScoreInViewMode1(score);
  const int32_t start = strip ? kPageGap : 0;
  int32_t x = start, y = start;
  int64_t right = 0;
  for (int32_t p = 0; p < GetScorePageCount(score); ++p) {
    PageRecord* page = GetScorePage(score, p);
    page->paperView = Rect32{x, x + width, y, y + height};
    page->imageableView = Rect32{x + insetH, x + insetH + imageableWidth, y + insetV, y + insetV + imageableHeight};
    right = std::max<int64_t>(right, static_cast<int64_t>(x) + width);
    if (!strip) {
      y += height + kPageGap;
      continue;
    }
    // Facing pages stand in pairs, the gap after the second of each.
    const bool gapAfter = !document->facingPages || (p + (document->firstPageRight ? 1 : 0)) % 2 == 1;
    x += width + (gapAfter ? kPageGap : 0);
    // After a full row the strip goes back to the left margin and down by one sheet and a gap.
    if (gPagesPerRow > 0 && (p + 1) % gPagesPerRow == 0) {
      x = start;
      y += height + kPageGap;
    }
  }
  // A scroll value up to 32767 must reach the far end of the strip. A strip 65534 points wide
  // gives 2, so each step of the bar moves two points; strips within the range keep 1.
  document->stripScrollFactor = static_cast<float>(std::max(1.0, static_cast<double>(right) / 32767.0));
}

void SetPageStripPagesPerRow(int32_t pages) { gPagesPerRow = std::max(pages, 0); }

// Window position of the corner of a page's imageable area. Page views, a missing score and an
// unknown page give (0, 0).
void GetPageOrigin(DocumentRecord* document, int32_t pageIndex, Point* out) {
  if (!out) return;
  *out = Point{0, 0};
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score || IsScorePageViewMode(score)) return;
  const PageRecord* page = GetScorePage(score, pageIndex);
  if (!page) return;
  // Scales view resolution and score resolution each against 72: 72 and 144 give 2. Scroll is
  // subtracted in points before this factor is applied.
  const double f = GetViewResolution(score) * (*score)->resolutionH / 72.0 / 72.0;
  out->h = SaturateToSymmetricInt16(
      std::lround(document->viewRect.left + f * (page->imageableView.left - StripScrollH(document))));
  out->v =
      SaturateToSymmetricInt16(std::lround(document->viewRect.top + f * (page->imageableView.top - document->scrollV)));
}

// Takes up the document's page zoom again; in mode 0 it does nothing.
void ResetPageViewZoom(DocumentRecord* document) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score || !(IsScoreInViewMode1(score) || IsScorePageViewMode(score))) return;
  document->zoom = document->pageZoom;
  RelayoutPageView(document, true);
}

void RefreshPageView(DocumentRecord* document) {
  if (!document || !document->currentScore) return;
  // Marked before the redraw is asked for, so the redraw finds the score out of date.
  MarkScoreDirty(document->currentScore, 2);
  RedrawScoreWindowParts(document, 15);
}

void ClipToSystem(DocumentRecord* document, int32_t page, int32_t system) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  PageSystemRecord* s = score ? GetPageBlock(GetScorePage(score, page), system) : nullptr;
  if (!s) return;
  Rect clip{};
  // A system outside the window gets an empty clip, so nothing of it is drawn. An unknown page or
  // system returns earlier and leaves the clip as it was.
  if (!SectRect(&document->viewRect, &s->viewRect, &clip)) clip = Rect{};
  ClipRect(&clip);
}

// From layout units to window units. Layout at 300 dpi shown at 72 dpi with scale 1 gives 0.24. A
// page scale or layout resolution of 0 or less falls back to 1 and 72, so the division holds.
float GetPageViewFactor(DocumentRecord* document) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score) return 1.0f;
  const int16_t layout = GetPageLayoutResolution(score);
  const float scale = document->currentPageScale > 0 ? document->currentPageScale : 1.0f;
  // The strip is drawn at the score's resolution.
  const float strip = IsScoreInViewMode1(score) ? (*score)->resolutionH / 72.0f : 1.0f;
  return GetViewResolution(score) * scale * strip / static_cast<float>(layout > 0 ? layout : 72);
}

// Places sheets, systems and staff entries in the window. With visibleOnly, a page outside the
// window is just marked not visible and keeps its earlier rectangles, so those must not be read
// while the mark is 0. Otherwise the pages are all placed and marked visible, even those out of
// sight.
void RelayoutPageView(DocumentRecord* document, bool visibleOnly) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score) return;
  ComputePageViewPositions(document);
  const float f = GetPageViewFactor(document);
  // View space (72 dpi) to the window.
  const bool strip = IsScoreInViewMode1(score);
  const float stripScale = strip ? (*score)->resolutionH / 72.0f : 1.0f;
  const float paperFactor = GetViewResolution(score) * stripScale / 72.0f;
  const PrintInfo* info = GetPageLayoutPrintInfo();
  Rect sheet = PaperRectOf(*info), imageable = info->pageRect;
  FixPageOrientation(document->landscape, &sheet);
  FixPageOrientation(document->landscape, &imageable);
  // Has no page scale in it, unlike f: the sheet keeps its size while the music on it is scaled.
  const float deviceFactor =
      GetViewResolution(score) * stripScale / static_cast<float>(std::max<int16_t>(info->horizontalResolution, 1));
  // The strip scrolls by the bar's value times its factor; the page views by the value.
  const double scrollH = strip ? StripScrollH(document) * paperFactor : document->scrollH;
  const int32_t paperWidth = static_cast<int32_t>(std::lround((sheet.right - sheet.left) * deviceFactor));
  const int32_t paperHeight = static_cast<int32_t>(std::lround((sheet.bottom - sheet.top) * deviceFactor));
  const int32_t insetH = static_cast<int32_t>(std::lround((imageable.left - sheet.left) * deviceFactor));
  const int32_t insetV = static_cast<int32_t>(std::lround((imageable.top - sheet.top) * deviceFactor));
  const int32_t imageableWidth = static_cast<int32_t>(std::lround((imageable.right - imageable.left) * deviceFactor));
  const int32_t imageableHeight = static_cast<int32_t>(std::lround((imageable.bottom - imageable.top) * deviceFactor));
  const int16_t savedAxis = GetMirrorAxis();
  for (int32_t p = 0; p < GetScorePageCount(score); ++p) {
    PageRecord* page = GetScorePage(score, p);
    // The position from view space, the size straight from the paper's device units.
    const int32_t x = static_cast<int32_t>(std::lround(page->paperView.left * paperFactor - scrollH)) +
                      document->viewRect.left;
    const int32_t y = static_cast<int32_t>(std::lround(page->paperView.top * paperFactor)) - document->scrollV +
                      document->viewRect.top;
    const Rect32 view{x, x + paperWidth, y, y + paperHeight};
    Rect paper{};
    // A position far down a long score does not fit 16 bits, so the sheet is worked out in 32 bits
    // and held at the limits before the test against the window.
    ClampRect32To16(&view, &paper);
    const Rect& window = document->viewRect;
    const bool meets = paper.left < window.right && paper.right > window.left && paper.top < window.bottom &&
                       paper.bottom > window.top;
    if (visibleOnly && !meets) {
      page->visible = 0;
      continue;
    }
    page->visible = 1;
    page->paperWindow = paper;
    // Layout's page rectangle is the imageable area: the blocks stand from its corner.
    const Rect32 imageableView{x + insetH, x + insetH + imageableWidth, y + insetV, y + insetV + imageableHeight};
    ClampRect32To16(&imageableView, &page->imageableWindow);
    const int32_t top = y + insetV, left = x + insetH;
    page->printableWindow = Rect{SaturateToSymmetricInt16(std::lround(top + page->printable.top * f)),
                                 SaturateToSymmetricInt16(std::lround(left + page->printable.left * f)),
                                 SaturateToSymmetricInt16(std::lround(top + page->printable.bottom * f)),
                                 SaturateToSymmetricInt16(std::lround(left + page->printable.right * f))};
    // Sets the axis that MirrorRect uses for this page's systems; the axis in force before the
    // loop is put back at the end.
    SetMirrorAxisForStaff(score, p);
    // The blocks from the page's corner: in the strip the page origin is that corner.
    Point origin{};
    GetPageOrigin(document, p, &origin);
    const int32_t ox = strip ? origin.h : left, oy = strip ? origin.v : top;
    for (int32_t b = 0; b < CountPageBlocks(page); ++b) {
      PageSystemRecord* s = GetPageBlock(page, b);
      s->viewRect = s->unmirroredViewRect = ScaledRect(s->layoutRect, f, ox, oy);
      for (int32_t k = 0; k < CountSystemStaves(s); ++k) {
        PageSystemStaffEntry* e = GetSystemStaff(s, k);
        e->viewRect = ScaledRect(e->layoutRect, f, ox, oy);
        // An entry spans the full width of its system. The sides are copied before the system is
        // mirrored below, so the entries keep the unmirrored ones, as unmirroredViewRect does.
        e->viewRect.left = s->viewRect.left;
        e->viewRect.right = s->viewRect.right;
        e->nameRect = Rect{};
      }
      MirrorRect(&s->viewRect);
    }
  }
  SetMirrorAxis(savedAxis);
}

// Brings a page's top to the top of the window. Works in modes 2 and 3 only; false leaves the
// scroll unchanged.
bool ScrollPageViewToPage(DocumentRecord* document, int32_t pageIndex) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score || IsScoreInViewMode1(score) || !IsScorePageViewMode(score)) return false;
  ComputePageViewPositions(document);
  const PageRecord* page = GetScorePage(score, pageIndex);
  if (!page) return false;
  // The same rounding as RelayoutPageView's, so the page's top lands on the window's.
  const float paperFactor = GetViewResolution(score) / 72.0f;
  // Vertical scroll is in window units here: a sheet top at 866 points shown at 108 dpi gives
  // 1299.
  document->scrollV = static_cast<int32_t>(std::lround(page->paperView.top * paperFactor));
  RelayoutPageView(document, false);
  return true;
}

namespace {

// From 72 dpi to the window in the page views.
float PointsToWindow(DocumentRecord* document) {
  // The layout resolution cancels out against the one in GetPageViewFactor. What remains is view
  // resolution times page scale over 72, so 72 dpi and scale 1 give 1.
  return GetPageViewFactor(document) * std::max<int16_t>(GetPageLayoutResolution(document->currentScore), 1) / 72.0f;
}

// The top and bottom staff lines of an entry in the window and its line
// spacing there; false for a line without staff lines.
bool EntryStaffLines(DocumentRecord* document, const PageSystemStaffEntry& e, float* top, float* bottom,
                     float* spacing) {
  StaffHandle staff = GetScoreStaff(document->currentScore, e.staffIndex);
  // On false the three outputs are left untouched, and the search under a page's last system
  // relies on that for its default bottom.
  if (!staff || e.textOnly || (*staff)->lineCount <= 0 || (*staff)->geometry.heightInSpaces <= 0) return false;
  const float k = PointsToWindow(document);
  // The 72-dpi spacing is preferred. The fallback is in tenths of a point, so 60 means 6 points.
  // The entry's offset leads to the lower line, and the upper one is reached by going up the
  // staff's height in spaces.
  const float points = (*staff)->lineSpacing72 > 0 ? (*staff)->lineSpacing72 : (*staff)->lineSpacing / 10.0f;
  *spacing = points * k;
  *bottom = e.viewRect.top + e.topLineOffset * k;
  *top = *bottom - (*staff)->geometry.heightInSpaces * *spacing;
  return true;
}

// Fills a hit from a block the caller knows to be valid. A negative k means the point is between
// the lines: the entry stays blank, but the measure is still found from x. The entry is copied, so
// the hit does not change when the page is placed again.
void TakeEntry(ScoreHandle score, PageRecord* page, int32_t p, int32_t b, int32_t k, float f, int16_t x,
               PageHit* out) {
  const PageSystemRecord* s = GetPageBlock(page, b);
  out->page = p;
  out->block = b;
  out->entry = k;
  out->entryCopy = k >= 0 ? (*s->staves)[k] : PageSystemStaffEntry{};
  out->measure = MeasureAtPageX(score, *s, f, x);
}

// Looks on the same page only and passes over text blocks and systems without staves; -1 when none
// follows.
int32_t NextMusicSystem(PageRecord* page, int32_t b) {
  for (int32_t n = b + 1; n < CountPageBlocks(page); ++n)
    if (GetPageBlock(page, n)->kind == kBlockMusicSystem && CountSystemStaves(GetPageBlock(page, n)) > 0) return n;
  return -1;
}

}  // namespace

// Modes 0 and 1 find the nearest visible page and ignore the filter. Mode 2 stops at the block
// under the point. The other modes also give entry and measure, and mode 4 accepts points beside
// the music, moving them to a neighbouring line or the nearest system.
bool HitTestPages(DocumentRecord* document, Point point, uint32_t kindFilter, PageHit* out, int32_t mode) {
  *out = PageHit{};
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score) return false;
  const float f = GetPageViewFactor(document);
  if (mode == 0 || mode == 1) {
    double best = -1;
    for (int32_t p = 0; p < GetScorePageCount(score); ++p) {
      const PageRecord* page = GetScorePage(score, p);
      if (!page->visible) continue;
      const Rect& r = page->paperWindow;
      const double dx = std::max({0, r.left - point.h, point.h - r.right});
      const double dy = std::max({0, r.top - point.v, point.v - r.bottom});
      // Distance to the sheet, 0 inside it: 30 to the right and 40 below gives 50. At equal
      // distance the earlier page stays.
      const double d = std::hypot(dx, dy);
      if (best < 0 || d < best) best = d, out->page = p;
    }
    return best >= 0;
  }
  // Mode 4's nearest system when no block holds the point.
  PageHit candidate{};
  double candidateDistance = -1;
  for (int32_t p = 0; p < GetScorePageCount(score); ++p) {
    PageRecord* page = GetScorePage(score, p);
    if (!page->visible) continue;
    int32_t lastSystem = -1;
    // Goes from the last block to the first, so where blocks overlap the later one is hit, and the
    // first system met is the page's last.
    for (int32_t b = CountPageBlocks(page) - 1; b >= 0; --b) {
      const PageSystemRecord* s = GetPageBlock(page, b);
      // Bit n of the filter admits kind n. Kinds from 32 up have no bit and pass; shifting by them
      // would be undefined.
      if (s->kind < 32 && kindFilter != 0xFFFFFFFFu && !(kindFilter & (1u << s->kind))) continue;
      const bool system = s->kind == kBlockMusicSystem && CountSystemStaves(s) > 0;
      if (system && lastSystem < 0) lastSystem = b;
      if (!InRect(point, s->viewRect)) {
        if (mode == 4 && system && InRect(point, page->printableWindow)) {
          const int32_t last = CountSystemStaves(s) - 1;
          const double above = std::abs(point.v - (*s->staves)[0].viewRect.top);
          const double below = std::abs(point.v - (*s->staves)[last].viewRect.bottom);
          const double d = std::min(above, below);
          // Distance is taken to the system's outer edges, so the entry is its first or its last
          // line. The candidate is kept across pages and returned only if no page gives a direct
          // hit.
          if (candidateDistance < 0 || d < candidateDistance) {
            candidateDistance = d;
            TakeEntry(score, page, p, b, above <= below ? 0 : last, f, point.h, &candidate);
          }
        }
        continue;
      }
      out->page = p;
      out->block = b;
      if (mode == 2 || !system) return true;
      int32_t k = -1;
      for (int32_t i = 0; i < CountSystemStaves(s) && k < 0; ++i)
        if (InRect(point, (*s->staves)[i].viewRect)) k = i;
      int32_t block = b;
      float top = 0, bottom = 0, spacing = 0;
      // The reach is uneven: a full space above the staff, half a space below. With lines from 100
      // to 124 and a spacing of 6, a point above 94 goes to the line before and one below 127 to
      // the line after. Past the last line it goes to the next system on the page; above the first
      // line it stays.
      if (mode == 4 && k >= 0 && EntryStaffLines(document, (*s->staves)[k], &top, &bottom, &spacing)) {
        // A point well away from its line's staff lines belongs to the neighbouring line.
        if (point.v < top - spacing && k > 0) {
          --k;
        } else if (point.v > bottom + spacing / 2) {
          if (k + 1 < CountSystemStaves(s)) {
            ++k;
          } else if (const int32_t next = NextMusicSystem(page, b); next >= 0) {
            block = next;
            k = 0;
          }
        }
      }
      // The measure is looked up in the block finally chosen, so a point moved to the next system
      // gets a measure of that system at the same x.
      TakeEntry(score, page, p, block, k, f, point.h, out);
      return true;
    }
    // Under the page's last system, beside its last line.
    if (mode == 4 && lastSystem >= 0) {
      const PageSystemRecord* s = GetPageBlock(page, lastSystem);
      const int32_t last = CountSystemStaves(s) - 1;
      const PageSystemStaffEntry& e = (*s->staves)[last];
      // The entry's own bottom serves when the line has no staff lines; otherwise EntryStaffLines
      // replaces it with the lowest staff line.
      float top = 0, bottom = e.viewRect.bottom, spacing = 0;
      EntryStaffLines(document, e, &top, &bottom, &spacing);
      if (point.v > bottom && point.h >= e.viewRect.left && point.h < e.viewRect.right) {
        TakeEntry(score, page, p, lastSystem, last, f, point.h, out);
        return true;
      }
    }
  }
  if (candidateDistance >= 0) {
    *out = candidate;
    return true;
  }
  return false;
}

bool FindPageOfLayoutX(DocumentRecord* document, Point32 point, PageHit* out, int32_t staffIndex) {
  *out = PageHit{};
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score || !*score || !(IsScoreInViewMode1(score) || IsScorePageViewMode(score))) return false;
  // A negative staff index asks for the staff at the point's y; if none is there, the search
  // fails.
  if (staffIndex < 0) staffIndex = FindStaffAtY(score, point.y);
  if (staffIndex < 0) return false;
  // Points left of the score count as x 0.
  const int32_t measure = FindMeasureAtX(score, std::max(point.x, 0));
  for (int32_t p = 0; p < GetScorePageCount(score); ++p) {
    PageRecord* page = GetScorePage(score, p);
    if (!page->visible) continue;
    for (int32_t b = 0; b < CountPageBlocks(page); ++b) {
      const PageSystemRecord* s = GetPageBlock(page, b);
      // Measures run from firstMeasure up to but not including endMeasure. A system that holds the
      // measure but does not show the staff is passed over, and the search goes on.
      if (s->kind != kBlockMusicSystem || measure < s->firstMeasure || measure >= s->endMeasure) continue;
      for (int32_t k = 0; k < CountSystemStaves(s); ++k)
        if ((*s->staves)[k].staffIndex == staffIndex) {
          out->page = p;
          out->block = b;
          out->entry = k;
          out->entryCopy = (*s->staves)[k];
          out->measure = measure;
          return true;
        }
    }
  }
  return false;
}

// Finds the system that holds a tick, on visible pages alone if asked. The hit gives page, block,
// measure and entry index, but its entryCopy stays blank.
bool FindPageSystemOfStaff(DocumentRecord* document, int32_t staffIndex, int32_t tick, bool visibleOnly,
                           PageHit* out) {
  *out = PageHit{};
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score) return false;
  MeasureTableHandle table = (*score)->measureTables[0];
  const int32_t n = std::min<int32_t>(RecordCount(table), (*score)->measureCount);
  if (n == 0) return false;
  // Takes the last measure that starts at or before the tick. With starts at 0, 1920 and 3840,
  // tick 1920 gives measure 1. A tick before the first start gives measure 0, and one past the
  // last start gives the last measure.
  int32_t measure = n - 1;
  for (int32_t m = 0; m < n; ++m)
    if (static_cast<int64_t>((*table)[m].startTick) > tick) {
      measure = std::max(0, m - 1);
      break;
    }
  for (int32_t p = 0; p < GetScorePageCount(score); ++p) {
    PageRecord* page = GetScorePage(score, p);
    if (visibleOnly && !page->visible) continue;
    for (int32_t b = 0; b < CountPageBlocks(page); ++b) {
      const PageSystemRecord* s = GetPageBlock(page, b);
      if (s->kind != kBlockMusicSystem || measure < s->firstMeasure || measure >= s->endMeasure) continue;
      out->page = p;
      out->block = b;
      out->measure = measure;
      out->entry = 0;
      // A staff that is not shown here gives way to the next shown one: with staves 0, 2 and 3 in
      // the system, asking for 1 gives entry 1, staff 2. If none is at or after it, entry 0
      // stands.
      for (int32_t k = 0; k < CountSystemStaves(s); ++k)
        if ((*s->staves)[k].staffIndex >= staffIndex) {
          out->entry = k;
          break;
        }
      return true;
    }
  }
  return false;
}
