/*
 * Draws one page of a score block by block: texts, header and footer, and music systems with their
 * staves, joining line and braces. Before the blocks are walked, the resolution is set from the
 * view and the page scale and the staves' metrics are updated to match; both are brought back at
 * the end. For each staff, DrawPage swaps a page rectangle into the staff's frame and calls
 * DrawStaffMeasures, which takes its position from that frame.
 */
#include "engraving/page_drawing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engraving/engraving_init.h"
#include "engraving/mirror.h"
#include "engraving/page_layout.h"
#include "engraving/page_settings.h"
#include "engraving/resolution.h"
#include "engraving/staff_measure_geometry.h"
#include "engraving/styled_lines.h"
#include "engraving/view_modes.h"
#include "graphics/colors.h"
#include "graphics/float_drawing.h"
#include "graphics/graphics_port.h"
#include "graphics/pen.h"
#include "graphics/port_text.h"
#include "score/measure_table.h"
#include "score/score_handles.h"
#include "score/score_maintenance.h"
#include "score/score_resolution.h"
#include "score/staff_groups.h"

namespace {

// Rounds before limiting, and stays some 760 units inside the 16-bit range, which leaves room for
// small later additions.
int16_t Clamp16(double v) { return static_cast<int16_t>(std::clamp(std::lround(v), -32000L, 32000L)); }

void DrawTextBlock(const DocumentTextBlock& text, const Rect& rect) {
  if (!text.text[0]) return;
  TextStyleRecord r{text.style.font, text.style.face, text.style.size, text.style.colour};
  ApplyTextStyleRecord(nullptr, &r);
  // The metrics depend on the font just applied, so the style has to come first.
  FontInfoF info{};
  GetFontInfo(&info);
  // strnlen bounds the copy for a text that fills its array without a terminator.
  const std::string s(text.text, strnlen(text.text, sizeof text.text));
  float y = rect.top + info.ascent;
  size_t from = 0;
  // The <= lets an empty last line through; after it, from is size + 1 and the loop ends. "A\n\nB"
  // takes three line heights.
  while (from <= s.size()) {
    size_t to = s.find_first_of("\r\n", from);
    if (to == std::string::npos) to = s.size();
    const std::string line = s.substr(from, to - from);
    const float width = MeasureUTF8TextWidth(line.c_str(), 0, static_cast<int32_t>(line.size()));
    float x = rect.left;
    // 255 aligns right, 0 left and other values centre. For a 50 wide line between 100 and 300, x
    // is 250, 100 or 175.
    if (text.flag == 255) x = rect.right - width;
    else if (text.flag != 0) x = (rect.left + rect.right - width) / 2;
    MirrorMoveToF(x, y);
    MirrorDrawString(line.c_str());
    y += info.ascent + info.descent + info.leading;
    from = to + 1;
  }
  ForeColor(33);
}

// A range test, so it depends on the order in which the group kinds are declared.
bool GroupHasBrace(const StaffGroupRecord& g) { return g.kind >= kGroupBraceBoth && g.kind <= kGroupBraceNone; }

}  // namespace

// Layers one staff from back to front: objects of pass -1, staff lines and header, objects of pass
// 0, measure frames, objects of pass 1. Changing the order changes what covers what. measureX
// needs end - first + 1 entries, the last being the right edge. With overLines the lines, header
// and frames are left out but the objects are still drawn. Returns the frame's height.
int16_t DrawStaffMeasures(StaffHandle staff, const Rect* clip, int32_t first, int32_t end, const int16_t* measureX,
                          bool firstSystem, bool withHeader, bool overLines) {
  if (!staff) return 0;
  StaffRecord& s = **staff;
  const Rect area = s.frame;
  const Rect& c = clip ? *clip : area;
  ScoreHandle score = s.score;
  const int32_t startTick =
      score && first < RecordCount((*score)->measureTables[0]) ? (*(*score)->measureTables[0])[first].startTick : 0;
  // The start of measure end closes the time range, so that measure's own content is not part of
  // it.
  const int32_t endTick = score ? static_cast<int32_t>(GetMeasureStartTime(score, end)) : startTick;
  auto drawObjects = EngravingNotationTable().Get().DrawGraphicObjects;
  // The objects' view rectangles are placed so that the range's first measure lies at measureX[0].
  int32_t scrollX = 0;
  if (drawObjects) {
    Rect at;
    GetAnchoredObjectViewRect(score ? (*score)->document : nullptr, staff, 0, startTick, startTick, 0, 0, 0, 0, false,
                              &at);
    // An object position of 500 with the first measure at 120 gives a scroll of 380; it never goes
    // below 0.
    scrollX = std::max(0, at.left - measureX[0]);
    drawObjects(staff, &c, scrollX, startTick, endTick, -1);
  }
  if (!overLines) {
    s.kindHandlers.DrawStaffLines(staff, &area, area.left, &c, startTick, 1);
    if (withHeader) s.kindHandlers.DrawStaffHeader(staff, &area, &c, startTick, firstSystem ? 1 : 0);
  }
  if (drawObjects) drawObjects(staff, &c, scrollX, startTick, endTick, 0);
  // Runs one past the last measure to draw the closing edge: measures 4 to 7 have end = 8 and give
  // five calls.
  if (!overLines)
    for (int32_t m = first; m <= end; ++m)
      s.kindHandlers.DrawMeasureFrame(staff, m, measureX[m - first], 0, m == first ? 0 : 1);
  // FIXME: the notes of each measure are drawn through the DrawNotes slot with the staff drawing pass.
  if (drawObjects) drawObjects(staff, &c, scrollX, startTick, endTick, 1);
  ForeColor(33);
  return static_cast<int16_t>(area.bottom - area.top);
}

// Pages count from 1. The result tells the caller what to draw next: the following page, or the
// negated page count when done. With 5 pages, page 2 returns 3 and page 5 returns -5; a number
// below 1 returns 1 and a missing score 0, both without drawing.
int32_t DrawPage(DocumentRecord* document, int32_t pageNumber, int32_t displayedPage, int32_t lastPage) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score) return 0;
  const int32_t count = GetScorePageCount(score);
  if (pageNumber < 1) return 1;
  if (pageNumber > count) return -count;
  if (IsDocumentInPageView(document))
    for (int32_t p = 0; p < count; ++p) GetScorePage(score, p)->visible = p == pageNumber - 1;
  PageRecord* page = GetScorePage(score, pageNumber - 1);
  const PageSettingsRecord* settings = page->settings ? page->settings : &document->pageSettings[0];
  document->currentPageScale = settings->scale;
  const float f = GetPageViewFactor(document);
  const int16_t savedResolution = GetResolution();
  const int16_t drawResolution = Clamp16(GetViewResolution(score) * settings->scale);
  // The lower limit keeps a tiny scale from rounding the resolution to 0.
  SetResolution(std::max<int16_t>(drawResolution, 1));
  for (int32_t i = 0; i < (*score)->staffCount; ++i)
    if (StaffHandle staff = GetScoreStaff(score, i)) (*staff)->kindHandlers.UpdateMetrics(staff);
  const int16_t savedAxis = GetMirrorAxis();
  SetMirrorAxisForPage(score, &page->paperWindow);
  MeasureTableHandle table = (*score)->measureTables[3];
  const int32_t measures = RecordCount(table);
  int32_t headerWidth = 0;
  // The widest header of all staves is used, so the left edges of a system's staves line up.
  for (int32_t i = 0; i < (*score)->staffCount; ++i)
    if (StaffHandle staff = GetScoreStaff(score, i)) headerWidth = std::max<int32_t>(headerWidth, (*staff)->headerWidth);

  for (int32_t b = 0; b < CountPageBlocks(page); ++b) {
    PageSystemRecord* s = GetPageBlock(page, b);
    switch (s->kind) {
      case kBlockTitle:
      case kBlockComposer:
      case kBlockRemarks:
        // The three text kinds must stay consecutive and in the order of the texts array, as the
        // difference is the index.
        DrawTextBlock(document->texts[s->kind - kBlockTitle], s->viewRect);
        break;
      case kBlockHeader:
      case kBlockFooter:
        DrawHeaderFooter(document, s->kind == kBlockHeader ? &settings->header : &settings->footer,
                         document->firstNumberedPage, displayedPage, lastPage, pageNumber, count, &s->viewRect);
        break;
      case kBlockMusicSystem: {
        // This check also ensures the table has a measure, which the last-measure lookup below
        // relies on.
        if (s->firstMeasure >= measures || CountSystemStaves(s) == 0) break;
        const int32_t origin = (*table)[s->firstMeasure].xStart;
        std::vector<int16_t> xs;
        for (int32_t m = s->firstMeasure; m <= s->endMeasure; ++m) {
          // An end past the table takes the right edge of the last measure. With origin 1000, x
          // 1400, f 0.5 and a left of 60, the position is 60 + 400 * 0.5 = 260.
          const int32_t x = m < measures ? (*table)[m].xStart
                                         : (*table)[measures - 1].xStart + (*table)[measures - 1].totalWidth;
          xs.push_back(Clamp16(s->viewRect.left + (x - origin) * f));
        }
        // The final edge is pinned to the system's right side, so rounding leaves no gap there.
        xs.back() = s->viewRect.right;
        SetScaledPenSize(288, (*score)->format.thicknesses6[0], 1);
        float lineTop = 0, lineBottom = 0;
        bool anyLine = false;
        for (int32_t k = 0; k < CountSystemStaves(s); ++k) {
          PageSystemStaffEntry* e = GetSystemStaff(s, k);
          StaffHandle staff = GetScoreStaff(score, e->staffIndex);
          if (!staff) continue;
          // DrawStaffMeasures reads the staff's frame, so the page rectangle stands in for it
          // during the call and the saved one returns afterwards.
          const Rect savedFrame = (*staff)->frame;
          Rect frame = e->viewRect;
          // Later systems keep their clef and key left of the measures.
          if (!s->firstSystem) frame.left = Clamp16(frame.left - headerWidth);
          (*staff)->frame = frame;
          const float reference = frame.top + (*staff)->geometry.refLineDistanceOut;
          // The reference line is the lowest: at 100 with spacing 6 and height 4 the top is 76. A
          // negative height counts as 0.
          const float top = reference - (*staff)->lineSpacingOut * std::max<int16_t>((*staff)->geometry.heightInSpaces, 0);
          (*staff)->geometry.systemLineTop = top;
          (*staff)->geometry.systemLineBottom = reference;
          // The joining line runs from the top of the first staff drawn to the bottom of the last.
          if (!anyLine) lineTop = top;
          lineBottom = reference;
          anyLine = true;
          // The clip takes the page's full printable height, so notes far above or below the staff
          // are not cut off at its frame.
          const Rect clip{page->printableWindow.top, frame.left, page->printableWindow.bottom, s->viewRect.right};
          DrawStaffMeasures(staff, &clip, s->firstMeasure, s->endMeasure, xs.data(), s->firstSystem, true,
                            k > 0 && GetSystemStaff(s, k - 1)->joinedWithNext);
          (*staff)->frame = savedFrame;
        }
        // The line joining the system's staves, and the braces of its groups.
        const int32_t systemLine = (*score)->format.thicknesses6[9];
        // Moves later systems left by the same header width as their staff frames, so line and
        // braces meet the staves.
        const int16_t left = Clamp16(s->viewRect.left - (s->firstSystem ? 0 : headerWidth));
        if (anyLine && systemLine > 0 && CountSystemStaves(s) > 1) {
          const float width = std::max(1.0f, systemLine * GetResolution() / 288.0f);
          // A quarter of the staff line's thickness; half of it is added at each end so the
          // joining line covers the outer staff lines.
          const float e = std::max(1.0f, (*score)->format.thicknesses6[0] * GetResolution() / 288.0f) / 4;
          SetScaledPenSize(288, static_cast<float>(systemLine), 1);
          DrawLineWithWidth(left + width / 2, lineTop - e / 2, left + width / 2, lineBottom + e / 2, width);
        }
        if (anyLine)
          for (int32_t g = 0; StaffGroupRecord* group = GetStaffGroup(score, g); ++g) {
            if (!GroupHasBrace(*group)) continue;
            int32_t firstEntry = -1, lastEntry = -1;
            for (int32_t k = 0; k < CountSystemStaves(s); ++k) {
              const int16_t index = GetSystemStaff(s, k)->staffIndex;
              // Groups name score staves, but a system may show only some. For a group of staves 2
              // to 4 in a system showing 0, 2 and 4, the entries found are 1 and 2.
              if (index >= group->firstStaff && index <= group->lastStaff) {
                if (firstEntry < 0) firstEntry = k;
                lastEntry = k;
              }
            }
            // A group with no staff here gets no brace, and one with a single staff only if it
            // asks for that.
            if (firstEntry < 0 || (firstEntry == lastEntry && !group->showSingle)) continue;
            StaffHandle a = GetScoreStaff(score, GetSystemStaff(s, firstEntry)->staffIndex);
            StaffHandle z = GetScoreStaff(score, GetSystemStaff(s, lastEntry)->staffIndex);
            const int16_t top = Clamp16(GetSystemStaff(s, firstEntry)->viewRect.top +
                                        (*a)->geometry.refLineDistanceOut - 4 * (*a)->lineSpacingOut);
            const int16_t bottom = Clamp16(GetSystemStaff(s, lastEntry)->viewRect.top + (*z)->geometry.refLineDistanceOut);
            const int16_t width = Clamp16(ScaleToResolution(8));
            // The brace ends 3 points left of the system's edge and is 8 points wide, both scaled
            // to the resolution.
            const Rect brace{top, Clamp16(left - ScaleToResolution(3) - width), bottom,
                             Clamp16(left - ScaleToResolution(3))};
            DrawLeftBrace(&brace, 20, 10);
          }
        PenNormal();
        break;
      }
      default:
        break;
    }
  }
  SetMirrorAxis(savedAxis);
  SetResolution(savedResolution);
  // The metrics were computed for the page's resolution, so they are updated again once the former
  // one is back.
  for (int32_t i = 0; i < (*score)->staffCount; ++i)
    if (StaffHandle staff = GetScoreStaff(score, i)) (*staff)->kindHandlers.UpdateMetrics(staff);
  return pageNumber >= count ? -count : pageNumber + 1;
}
