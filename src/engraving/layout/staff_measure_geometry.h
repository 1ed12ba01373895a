// Where ticks and measures lie horizontally in the base measure table (the
// table of view mode 0, at the score's layout resolution), the staff metrics
// at that resolution, the stacking of staves, and the conversions of score
// positions to the window. Past the last measure the table is extended by
// virtual measures (see VirtualMeasure in the .cpp): x -> tick -> x and
// tick -> x -> tick agree there as inside the table. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/installed_table.h"
#include "foundation/rect32.h"
#include "foundation/types.h"
#include "score/staff_record.h"

// ---- Measure geometry in the base table ---------------------------------------
int32_t GetXOfTime(ScoreHandle score, int32_t tick);
int32_t GetTimeOfX(ScoreHandle score, int32_t x);
int32_t FindMeasureAtX(ScoreHandle score, int32_t x);
int16_t GetMeasureFixedWidth(ScoreHandle score, int32_t measure);
int32_t GetMeasureLeft(ScoreHandle score, int32_t measure);
int32_t GetBaseMeasureNotesX(ScoreHandle score, int32_t measure);
int16_t GetBaseMeasureNotesOffset(ScoreHandle score, int32_t measure);
int16_t GetBaseMeasureNoteAreaWidth(ScoreHandle score, int32_t measure);
int16_t GetBaseMeasureChangeWidth(ScoreHandle score, int32_t measure);
int16_t GetBaseMeasureTotalWidth(ScoreHandle score, int32_t measure);
int16_t GetMeasureWidthOrDefault(ScoreHandle score, int32_t measure);

// From a measure that begins with a measure-repeat sign back to the one that
// holds the music.
int32_t StepBackOverSpecialMeasures(StaffHandle staff, int32_t measure);

// ---- Staff geometry at the layout resolution ----------------------------------
void ComputeStaffLayoutMetrics(ScoreHandle score, StaffHandle staff);
void ComputeScoreLayoutMetrics(ScoreHandle score);
void CopyStaffLayoutGeometry(StaffHandle leader, StaffHandle follower);
// Where the staff's measure numbers start above it (output resolution),
// kept at 72 dpi in its measure-number settings.
void SetMeasureNumberStart(StaffHandle staff, int32_t value);

// What the tablature record (notation) answers for the geometry here.
// Every slot may be empty: a staff is then measured without its tablature.
struct StaffGeometryTablatureProcs {
  // The tablature's 72-dpi height scaled to the score resolution, and its
  // update slot run.
  void (*UpdateLayout)(ScoreHandle score, StaffHandle staff) = nullptr;
  // Copies the leader's four tablature sizes to the follower's tablature.
  void (*CopyLayoutSizes)(StaffHandle leader, StaffHandle follower) = nullptr;
  // In page views: the y of a layout point on the staff's tablature, or false
  // when the point does not lie on it.
  bool (*MapLayoutY)(StaffHandle staff, int32_t layoutY, int32_t* viewY) = nullptr;
  // At the output resolution: the y of the tablature's top and bottom in the
  // staff's frame, and whether the standard staff is shown above it; false
  // when the staff has no tablature.
  bool (*GetOutputExtent)(StaffHandle staff, float* top, float* bottom, bool* staffShown) = nullptr;
  // The tablature's top offset at 72 dpi (frame top to its first line);
  // false when the staff has no tablature.
  bool (*GetTopOffset72)(StaffHandle staff, int16_t* topOffset) = nullptr;
};
InstalledTable<StaffGeometryTablatureProcs>& StaffGeometryTablatureTable();
class ScopedStaffGeometryTablature : public InstalledTable<StaffGeometryTablatureProcs>::Scoped {
 public:
  explicit ScopedStaffGeometryTablature(const StaffGeometryTablatureProcs& fake)
      : Scoped(StaffGeometryTablatureTable(), fake) {}
};

// ---- Conversions to the window ------------------------------------------------
int16_t StaffXToViewX(ScoreHandle score, StaffHandle staff, int32_t scrollX, int32_t x);
int16_t TimeToViewX(ScoreHandle score, StaffHandle staff, int32_t scrollX, int32_t tick);
int32_t MapBaseXToCurrentX(ScoreHandle score, int32_t x);
int32_t LayoutXToPageX(ScoreHandle score, int32_t x);
// The staff's text bands take its frame top, layout top and band offsets:
// their items are placed from them.
void PlaceStaffTextBands(StaffHandle staff);
// Set while a page is drawn: its measures stand at the page table's x times
// the factor, and the conversions below place objects and texts there. 0 ends it.
void SetPageDrawingXFactor(float factor);
// Set while a page's system is drawn: where its notes stand at a tick (NaN
// outside it). Objects and texts at the system's ticks stand there too.
void SetPageSystemXOfTime(double (*xOfTime)(int32_t tick));
// point: x and y in layout units.
void StaffPointToViewPoint(DocumentRecord* document, StaffHandle staff, int32_t scrollX, Point32 point,
                           Point* out);
// x1, x2: x in 1/32 units (x mode) or ticks; y1, y2: stored offsets in
// points (72 dpi) below the reference line, following the staff's spacing.
void GetAnchoredObjectViewRect(DocumentRecord* document, StaffHandle staff, int32_t scrollX, int32_t x1, int32_t x2,
                               int32_t y1, int32_t y2, int32_t dx1, int32_t dx2, bool xMode, Rect* out);
// span: x1, y1, x2, y2 in layout units; the window rectangle with its right
// and bottom exclusive, mirrored while drawing is mirrored.
void ScoreSpanToViewRect(DocumentRecord* document, StaffHandle staff, int32_t scrollX, const Rect32* span, Rect* out);
void GetAnchoredObjectLayoutRect(StaffHandle staff, int32_t x1, int32_t x2, int32_t y1, int32_t y2, bool xMode,
                                 int32_t dx1, int32_t dx2, Rect32* out);
// Object anchors: value is x in 1/32 units (x mode) or a tick. -1 when none.
int32_t AnchorFromPosition(ScoreHandle score, StaffHandle staff, bool xMode, int32_t value, bool element,
                           int32_t* offset);
// Nothing (false) for a negative anchor.
bool PositionFromAnchor(ScoreHandle score, StaffHandle staff, bool xMode, bool element, int32_t anchor, int32_t offset,
                        int32_t* position);
// Measure anchors (x mode): measure x 10000 + the position in ten-thousandths
// of the measure's width; -1 in time mode.
int32_t MeasureAnchorFromX(ScoreHandle score, int32_t x);
int32_t XFromMeasureAnchor(ScoreHandle score, int32_t anchor);

// ---- Staff placement in the scrolling view ------------------------------------
// What the window that shows a document answers about its scrolling view
// (installed by the player's window; empty slots answer the bracketed value).
struct ScrollingViewProcs {
  void (*GetViewRect)(DocumentRecord* document, Rect* out) = nullptr;  // [empty]
  int32_t (*GetVerticalScroll)(DocumentRecord* document) = nullptr;    // [0]
  bool (*IsMeasureNumberBarShown)(DocumentRecord* document) = nullptr;  // [no]
  // The three other bars shown above the score, together. [0]
  int32_t (*GetOtherTopBarsHeight)(DocumentRecord* document) = nullptr;
  bool (*IsWideMarginOn)() = nullptr;  // [no]
  // Redraws the parts of the window that shows the document (bits). [nothing: no window]
  void (*RedrawScoreWindowParts)(DocumentRecord* document, int32_t parts) = nullptr;
};
void RedrawScoreWindowParts(DocumentRecord* document, int32_t parts);
InstalledTable<ScrollingViewProcs>& ScrollingViewTable();
class ScopedScrollingView : public InstalledTable<ScrollingViewProcs>::Scoped {
 public:
  explicit ScopedScrollingView(const ScrollingViewProcs& fake) : Scoped(ScrollingViewTable(), fake) {}
};

int16_t GetMeasureNumberBarHeight(DocumentRecord* document);
int16_t GetTopBarsHeight(DocumentRecord* document);
// flags: 2 no left margin, 4 no bars above, 8 no header width.
void GetScoreViewOrigin(DocumentRecord* document, int16_t flags, Rect* out);
void CollapseHiddenStaffFrames(DocumentRecord* document);
void PlaceStaffFramesInView(DocumentRecord* document);
// r: x1, x2, y1, y2 in score coordinates (Rect32 order). 1, or 0 when no
// page holds it.
int16_t ScoreRectToViewRect(DocumentRecord* document, const Rect32* r, Rect* out);
// 1 with the window point; x -1 when no staff or page holds the point.
// *page: the page index, 65535 in the scrolling view.
int16_t ScorePointToViewPoint(DocumentRecord* document, Point32 point, Point* out, int32_t* page);
// The same for a given staff.
int16_t ScorePointToViewPointOnStaff(DocumentRecord* document, StaffHandle staff, Point32 point, Point* out,
                                     int32_t* page);
// The inverse of StaffPointToViewPoint; (-1, -1) when nothing is found.
void ViewPointToLayoutPoint(DocumentRecord* document, StaffHandle staff, Point point, Point32* out, int16_t mode);

// The y of each staff frame from `top` down (view left and right given): the
// band rules of PlaceStaffFramesInView without a document.
void PlaceStaffFramesFrom(ScoreHandle score, int32_t top, int32_t viewTop, int32_t viewBottom, int16_t left,
                          int16_t right);
int16_t GetScrollingLeftMargin(bool wideMargin);
