// The view-mode questions that drawing and scaling ask of a score.
// The page strip (mode 1) is answered for but never entered.
#pragma once
#include "foundation/installed_table.h"
#include "score/native/score_format.h"  // IsScorePageView
#include "score/score_record.h"
#include "engraving/layout/page_layout.h"

// View modes: 0 the scrolling view, 1 the page strip, 2 the page view, 3 the page-layout view.
bool IsScoreInViewMode1(ScoreHandle score);
int32_t GetScoreViewMode(ScoreHandle score);

struct DocumentRecord;
struct PageSystemStaffEntry;

bool IsScorePageViewMode(ScoreHandle score);  // modes 2 and 3
bool IsDocumentInPageView(DocumentRecord* document);
bool IsDocumentInViewMode1(DocumentRecord* document);
bool IsScreenMarkupVisible(ScoreHandle score);
// 72 in mode 0, the page-strip resolution in mode 1, the page-view resolution
// in modes 2 and 3 (72 when the score has none).
int16_t GetViewResolution(ScoreHandle score);
float GetViewScale(DocumentRecord* document);
float GetPageViewScale(DocumentRecord* document);
// Mode 1 becomes 0. Leaving and entering the pages keeps the normal-view zoom.
void SetViewMode(ScoreHandle score, int32_t mode);

// The score's time-and-staff selection: whole staff groups from the first
// staff's to the last staff's; a start before the score is the score's start.
void SetScoreSelection(DocumentRecord* document, int32_t kind, int32_t startTick, int32_t firstStaff,
                       int32_t endTick, int32_t lastStaff);
// Every measure of every displayed staff.
void SelectWholeScore(DocumentRecord* document);

// Places every page at the page view's scale: pages one under the other,
// from (0, 0), each block's and staff line's view rectangle set. With
// visibleOnly, pages outside the document's view rectangle are marked
// invisible and left as they were.
void RelayoutPageView(DocumentRecord* document, bool visibleOnly);
// Page views: scrolls so page `pageIndex` (from 0) stands at the window's top
// and lays the pages out again; a page far down a long score fits the
// 16-bit window rectangles only this way. False for a page the score lacks.
bool ScrollPageViewToPage(DocumentRecord* document, int32_t pageIndex);
// The factor from layout units to the window in the page view.
float GetPageViewFactor(DocumentRecord* document);

// ---- Print records and page positions ----------------------------------------------
struct PrintInfo;
// The program's print record as the layout asks it, answered by the player's
// print session, which installs the table. Empty slots: a stand-in record,
// A4 portrait (or the paper SetStandInPrintPaper names) with half-inch margins.
struct PrintRecordProcs {
  // The record prepared at 300 dpi; true when it changed (the caller then
  // brings it back to 72 dpi).
  bool (*PreparePrintRecord300Dpi)() = nullptr;
  // The record prepared at 72 dpi; false when there is no record.
  bool (*PreparePrintRecord72Dpi)() = nullptr;
  // The record's resolutions and rectangles at its current resolution;
  // false when there is none (the stand-in answers then).
  bool (*GetPrintRecordInfo)(PrintInfo* out) = nullptr;
};
InstalledTable<PrintRecordProcs>& PrintRecordTable();
class ScopedPrintRecord : public InstalledTable<PrintRecordProcs>::Scoped {
 public:
  explicit ScopedPrintRecord(const PrintRecordProcs& fake) : Scoped(PrintRecordTable(), fake) {}
};
// The current print record at 300 dpi (true when it was not already) or
// back at 72 dpi; the paper stays the same.
bool PrepareLayoutRecord300Dpi();
void PrepareLayoutRecord72Dpi();
// The stand-in record's paper in points (a tool's choice); 0 x 0 is A4 again.
void SetStandInPrintPaper(int16_t width, int16_t height);
void GetCurrentPrintInfo(PrintInfo* out);
// The record made a 72-dpi one and its page and paper rectangles (true).
bool PrintRecordRectsAt72Dpi(Rect* page, Rect* paper);
// Exchanges the rectangle's axes when its shape disagrees with the
// orientation (1 landscape: wider than high).
void FixPageOrientation(int32_t landscape, Rect* rect);
// The document's own paper (576 dpi, its 72-dpi page rectangle x 8) or the
// current print record's, turned to the document's orientation. A document
// without its own paper has no orientation of its own: it takes the sheet's.
void GetDocumentPrintInfo(DocumentRecord* document, PrintInfo* out);
// Lays the document out at 300 dpi with its kind-0 settings and brings the
// pages to 72 dpi for the views; the base table learns where systems and pages begin.
void PreparePageLayoutForView(DocumentRecord* document);
// The document shown in the page view, as the player opens it and the page
// tool draws it: laid out on its own paper (else the print record's) at the
// print resolution, at least 300 dpi, then brought to the views. The print
// information the layout used goes to `used` when given.
void OpenDocumentPageView(DocumentRecord* document, PrintInfo* used);
// Every page's paper and imageable rectangles in view space before scaling
// (72 dpi): in the page views one under the other, 24 points apart; in the
// page strip side by side from (24, 24), facing pages in pairs, in rows of
// the strip's pages per row when that is set. Sets the strip's scroll factor.
void ComputePageViewPositions(DocumentRecord* document);
// The page strip's pages in a row (0: all in one row).
void SetPageStripPagesPerRow(int32_t pages);
// Where a page's imageable area starts in the window: (0, 0) in the page views.
void GetPageOrigin(DocumentRecord* document, int32_t pageIndex, Point* out);
// The document zoom becomes its page zoom (page strip and page views).
void ResetPageViewZoom(DocumentRecord* document);
// The page layout is redone and every part of the window redrawn.
void RefreshPageView(DocumentRecord* document);
// Clips the current port to the document's view and the system's view rectangle.
void ClipToSystem(DocumentRecord* document, int32_t page, int32_t system);

struct PageHit {
  int32_t page = 0;
  int32_t block = -1;
  int32_t entry = -1;
  int32_t measure = -1;  // the measure of a music system under the point
  PageSystemStaffEntry entryCopy{};
};
// kindFilter: a bit per block kind, all bits for any. Modes 0 and 1: the
// nearest visible page. Other modes look in the visible pages' blocks from
// the last to the first: mode 2 stops at the block, mode 3 also takes the
// staff line under the point, mode 4 takes the staff line nearest the point
// (a point between lines or systems belongs to the line it is closest to).
bool HitTestPages(DocumentRecord* document, Point point, uint32_t kindFilter, PageHit* out, int32_t mode);
// Pages only (modes 1 to 3): the first visible page whose music system
// holds the base-table measure at point.x and a line of the staff under
// point.y (layout units of the scrolling view), or of staffIndex when it is 0 or more.
bool FindPageOfLayoutX(DocumentRecord* document, Point32 point, PageHit* out, int32_t staffIndex = -1);
// The first page and music system holding the tick's measure (clamped to the
// last), with the first entry at or after the staff.
bool FindPageSystemOfStaff(DocumentRecord* document, int32_t staffIndex, int32_t tick, bool visibleOnly,
                           PageHit* out);
