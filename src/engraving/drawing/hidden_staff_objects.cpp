/*
 * Draws the tempo marks, dynamics and texts of staves that the current view leaves out, placed as
 * if they belonged to the view's first staff. DrawHiddenStaffObjects checks that it was called for
 * that first staff, then walks the score's staves and lends each hidden one the host's geometry.
 * DrawObjectsOf does the drawing with the hidden staff's own handle, so the drawing calls find its
 * objects but the host's position. The staff records are changed in place during this, so each
 * must be restored before the next staff is handled.
 */
#include "engraving/drawing/hidden_staff_objects.h"

#include <algorithm>

#include "engraving/engraving_init.h"
#include "foundation/memory/memory.h"
#include "graphics/geometry.h"
#include "score/score_handles.h"
#include "score/structure/score_views.h"
#include "score/objects/staff_objects.h"
#include "score/objects/text_items.h"
#include "text/staff_texts/staff_text_drawing.h"
#include "text/staff_texts/staff_texts.h"

namespace {

// What a hidden staff borrows from the staff it is drawn on.
struct BorrowedGeometry {
  Rect frame;
  StaffGeometry geometry;
  float lineSpacingOut, headWidthOut, lineSpacing72;
  int16_t staffSize;
  int16_t bandsView, bandsLayout, bandsMargin;  // where the staff's texts are placed

  // The values are matched to the fields by position, so their order here must follow the
  // declarations; two swapped floats would still compile.
  static BorrowedGeometry Of(const StaffRecord& s) {
    return {s.frame,     s.geometry, s.lineSpacingOut, s.headWidthOut, s.lineSpacing72, s.staffSize,
            s.textBands.viewPosition, s.textBands.layoutPosition, s.textBands.upperMargin};
  }
  void Into(StaffRecord& s) const {
    s.frame = frame;
    s.geometry = geometry;
    s.lineSpacingOut = lineSpacingOut;
    s.headWidthOut = headWidthOut;
    s.lineSpacing72 = lineSpacing72;
    s.staffSize = staffSize;
    s.textBands.viewPosition = bandsView;
    s.textBands.layoutPosition = bandsLayout;
    s.textBands.upperMargin = bandsMargin;
  }
};

bool IsBandItem(const TextItem& item) { return item.kind == kLyricItem || item.kind == kChordNameItem; }

void DrawObjectsOf(DocumentRecord* document, const ScoreViewRecord& view, StaffHandle hidden, const Rect* clip,
                   int32_t scrollX, int32_t fromTick, int32_t toTick) {
  if (view.showHiddenTempo || view.showHiddenDynamics) {
    auto draw = EngravingNotationTable().Get().DrawStaffObject;
    int32_t count = 0;
    GetStaffObjects(hidden, &count);
    for (int32_t i = 0; draw && i < count; ++i) {
      // The object is fetched again and copied on each pass, which also refreshes count, so
      // nothing depends on a pointer obtained before the previous draw call.
      const DynamicsObject o = GetStaffObjects(hidden, &count)[i];
      if (!o.enabled || !o.printable || o.hidden || !DynamicsObjectOverlaps(&o, fromTick, toTick)) continue;
      const int32_t kind = GetStaffObjectClass(o.objectType);
      const bool tempo = kind == 4 && view.showHiddenTempo;
      // Dynamics need scope 3 as well as their switch; tempo objects are taken whatever their
      // scope.
      const bool dynamics = (kind == 1 || kind == 2) && view.showHiddenDynamics && o.scope == 3;
      if (tempo || dynamics) draw(document, hidden, i, clip);
    }
  }
  if (!view.showHiddenTexts) return;
  for (int32_t i = 0; i < CountStaffTexts(hidden); ++i) {
    const TextItem item = *GetStaffTextItem(hidden, i);
    if (IsBandItem(item) || item.notShown) continue;
    // Both ends of the range are inclusive. For 960 to 1920, a text starting at 1920 or running
    // from 480 to 960 is taken, while one from 480 to 959 is not.
    const bool meets = (item.start >= fromTick && item.start <= toTick) || (item.start < fromTick && item.end >= fromTick);
    if (!meets || !MatchesViewReference(document, hidden, item.viewTag)) continue;
    Rect rect{};
    if (!GetTextItemViewRect(document, hidden, i, scrollX, &rect)) continue;
    Rect shown{};
    // The intersection only decides whether to draw; the whole rectangle is passed on below. A
    // null clip skips the test.
    if (clip && !SectRect(&rect, clip, &shown)) continue;
    ExpandTextFields(document, hidden, &rect, i);
  }
}

}  // namespace

void DrawHiddenStaffObjects(DocumentRecord* document, StaffHandle staff, const Rect* clip, int32_t scrollX,
                            int32_t fromTick, int32_t toTick) {
  if (!document || !staff || !*staff) return;
  ScoreHandle score = (*staff)->score;
  const int32_t index = GetCurrentViewIndex(document);
  if (index < 0 || !score || score != document->currentScore) return;
  const ScoreViewRecord* view = GetViewRecord(document, index);
  if (!view || !(view->showHiddenTempo || view->showHiddenDynamics || view->showHiddenTexts)) return;
  if (!view->staffEntries || RecordCount(view->staffEntries) == 0) return;
  StaffHandle first = FindStaffById(document, (*view->staffEntries)[0].staffId);
  // Without this, the hidden objects would be drawn again for each staff the view shows.
  if (!first || first != staff) return;
  // The switches are read from this copy while drawing runs, not through the view pointer.
  const ScoreViewRecord shown = *view;
  const BorrowedGeometry host = BorrowedGeometry::Of(**staff);
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle hidden = GetScoreStaff(score, i);
    // An entry index of 0 or more means the view shows the staff itself, so it is passed over.
    if (!hidden || hidden == staff || FindViewStaffEntry(document, index, hidden) >= 0) continue;
    // The staff's own values must be saved before the host's overwrite them.
    const BorrowedGeometry own = BorrowedGeometry::Of(**hidden);
    host.Into(**hidden);
    DrawObjectsOf(document, shown, hidden, clip, std::max(0, scrollX), fromTick, toTick);
    own.Into(**hidden);
  }
}
