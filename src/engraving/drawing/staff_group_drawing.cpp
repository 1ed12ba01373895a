/*
 * Works out how far bar lines reach between staves, and places and draws the brackets, braces and
 * names left of staff groups. The bar-line setters turn selectors into y positions with
 * GetStaffEdgeY and store them in the staff record. GetStaffGroupRect joins the system's left
 * edge, the group's outermost visible staves and their line extents into one rectangle, and
 * DrawStaffGroupBrackets draws each group that gets one. A null system stands for the scrolling
 * view, where the staves' own frames are used instead of the system's entries.
 */
#include "engraving/drawing/staff_group_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engraving/drawing/mirror.h"
#include "engraving/resolution.h"
#include "engraving/layout/staff_measure_geometry.h"
#include "engraving/drawing/styled_lines.h"
#include "engraving/drawing/styled_text_rect.h"
#include "engraving/layout/view_modes.h"
#include "foundation/saturate.h"
#include "graphics/colors/colors.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/drawing/pen.h"
#include "score/native/score_format.h"
#include "score/score_handles.h"
#include "score/score_resolution.h"

namespace {

bool FrameIsEmpty(const Rect& r) { return r.bottom <= r.top || r.right <= r.left; }

float ReferenceY(const StaffRecord& s) { return static_cast<float>(s.frame.top + s.geometry.refLineDistanceOut); }
// Counted up from the reference line: with the reference at 140, a spacing of 10 and 4 spaces, the
// top line is at 100. A negative height counts as 0, which puts both lines together.
float TopLineY(const StaffRecord& s) {
  return ReferenceY(s) - s.lineSpacingOut * std::max<int16_t>(s.geometry.heightInSpaces, 0);
}

// The lines' extent, stretched to the tablature's (or replaced by it on a
// tablature staff that does not show the standard staff).
void LinesExtent(StaffHandle staff, float* top, float* bottom) {
  const StaffRecord& s = **staff;
  *top = TopLineY(s);
  *bottom = ReferenceY(s);
  float tabTop = 0, tabBottom = 0;
  bool staffShown = true;
  auto extent = StaffGeometryTablatureTable().Get().GetOutputExtent;
  if (!extent || !extent(staff, &tabTop, &tabBottom, &staffShown)) return;
  if (s.kind == kTablatureStaff && !staffShown) {
    *top = tabTop;
    *bottom = tabBottom;
  } else {
    *top = std::min(*top, tabTop);
    *bottom = std::max(*bottom, tabBottom);
  }
}

const PageSystemStaffEntry* EntryOf(const PageSystemRecord* system, int32_t staff) {
  for (int32_t k = 0; k < CountSystemStaves(system); ++k) {
    const PageSystemStaffEntry* e = GetSystemStaff(const_cast<PageSystemRecord*>(system), k);
    if (e->staffIndex == staff) return e;
  }
  return nullptr;
}

// Gives the index itself when it is out of range or no first index is found, so callers must still
// check the result against the score.
int32_t Leader(ScoreHandle score, int32_t index) {
  if (index < 0 || index >= (*score)->staffCount) return index;
  const int32_t first = GetStaffGroupFirstIndex(score, index);
  return first >= 0 ? first : index;
}

// Takes in all the score's staves, not just those a system shows, so the band does not change with
// hidden staves.
int32_t WidestHeader(ScoreHandle score) {
  int32_t widest = 0;
  for (int32_t i = 0; i < (*score)->staffCount; ++i)
    if (StaffHandle staff = GetScoreStaff(score, i)) widest = std::max<int32_t>(widest, (*staff)->headerWidth);
  return widest;
}

// The halves of an opening brace (the rows of DrawLeftBrace); a half
// without its hook ends straight at the centre line.
void DrawBraceHalf(int32_t top, int32_t bottom, int32_t left, int32_t right, int32_t t, int32_t c, bool upper,
                   bool hook) {
  const int32_t w = right - left, h = bottom - top, centre = left + w / 2;
  // Fractions run from the outer tip towards the centre in both halves, which makes the lower one
  // the mirror of the upper: with h = 80, y(1, 8) is 10 below the top or 10 above the bottom.
  auto y = [&](int32_t num, int32_t den) { return upper ? top + h * num / den : bottom - h * num / den; };
  const int32_t tip = upper ? top : bottom, point = upper ? bottom : top;
  const int32_t tipX = hook ? right : centre - c / 8;
  // The points come as x, y and thickness. The stroke swells from t / 8 at the tip to t and
  // narrows to t / 4 at the left, where the halves meet; t = 30 gives 3, 15, 30, 26, 15 and 7. A
  // larger curl moves the two thick points apart.
  DrawBrushCurve(1, 20, tipX, tip, t / 8, centre - c / 8, y(1, 8), t / 2, left - c / 4 + 3 * w / 8, y(5, 16), t,
                 left + c / 4 + 5 * w / 8, y(11, 16), 7 * t / 8, centre, y(7, 8), t / 2, left, point, t / 4,
                 static_cast<int32_t>(kBrushCurveEnd));
}

}  // namespace

// Positions of the score format read for groups: the format's fields are
// positional and the drawing Parts do not name these, so we took the pairs
// whose defaults give the classic look (pair 9: the bracket's size 7 and
// hook 10; the second pair of pairs 12: the brace's thickness 30 and curl 0).
int16_t GroupBracketThickness() { return CurrentScoreFormat()->pair9[0]; }
int16_t GroupBracketEndSize() { return CurrentScoreFormat()->pair9[1]; }
int16_t GroupBraceThickness() { return CurrentScoreFormat()->pairs12[2]; }
int16_t GroupBraceCurl() { return CurrentScoreFormat()->pairs12[3]; }

// ---- Bar-line reach ----

float GetStaffEdgeY(StaffHandle staff, int32_t selector) {
  // Selectors 0 and 3 give the frame's top and bottom, 1 and 2 the top and bottom of the lines,
  // tablature included, and 4 the bottom of the lines of the nearest earlier staff. A missing
  // staff or another selector gives 0.
  if (!staff || !*staff) return 0;
  const StaffRecord& s = **staff;
  float top = 0, bottom = 0;
  switch (selector) {
    case 0: return s.frame.top;
    case 1: LinesExtent(staff, &top, &bottom); return top;
    case 2: LinesExtent(staff, &top, &bottom); return bottom;
    case 3: return s.frame.bottom;
    case 4: {
      // Staves with an empty frame are passed over. When none is left above, the staff's own
      // bottom is used, so a line from here starts at its own last line.
      ScoreHandle score = s.score;
      if (score)
        for (int32_t i = std::min<int32_t>(s.index, (*score)->staffCount) - 1; i >= 0; --i) {
          StaffHandle earlier = GetScoreStaff(score, i);
          if (earlier && !FrameIsEmpty((*earlier)->frame)) return GetStaffEdgeY(earlier, 2);
        }
      return GetStaffEdgeY(staff, 2);
    }
    default: return 0;
  }
}

// Reads the frames of this staff and, for selector 4, of earlier ones, so it has to run after they
// are placed and again when they move. The first pair is stored twice, in barLineEnds and as the
// geometry's system line.
void SetStaffGroupEdges(StaffHandle staff) {
  if (!staff || !*staff) return;
  int32_t selectors[4];
  ComputeStaffBarLineSelectors(staff, selectors);
  float ends[4];
  for (int i = 0; i < 4; ++i) ends[i] = GetStaffEdgeY(staff, selectors[i]);
  std::memcpy((*staff)->barLineEnds, ends, sizeof ends);
  (*staff)->geometry.systemLineTop = ends[0];
  (*staff)->geometry.systemLineBottom = ends[1];
}

void SetStaffBarLineEndsFromJoins(StaffHandle staff, const int32_t joins[4]) {
  if (!staff || !*staff || !joins) return;
  // The system keeps its second pair bottom first.
  const float ends[4] = {GetStaffEdgeY(staff, joins[0]), GetStaffEdgeY(staff, joins[1]), GetStaffEdgeY(staff, joins[3]),
                         GetStaffEdgeY(staff, joins[2])};
  std::memcpy((*staff)->barLineEnds, ends, sizeof ends);
  (*staff)->geometry.systemLineTop = ends[0];
  (*staff)->geometry.systemLineBottom = ends[1];
}

SystemStaves GetSystemStaves(const PageSystemRecord* system) {
  SystemStaves out;
  for (int32_t k = 0; k < CountSystemStaves(system); ++k)
    out.staves.push_back(GetSystemStaff(const_cast<PageSystemRecord*>(system), k)->staffIndex);
  return out;
}

// Where the staves' ink begins: the system's left less the widest header, so 200 and a header of
// 60 give 140. A first system whose first measure has a positive changeWidth starts at the
// system's left itself.
int16_t GetSystemDrawnLeft(ScoreHandle score, const PageSystemRecord* system) {
  if (!system) return 0;
  if (!score) return system->viewRect.left;
  // A first system whose first measure shows its own clef, key or time has
  // no header band before it.
  if (system->firstSystem) {
    MeasureTableHandle table = (*score)->measureTables[3];
    if (table && system->firstMeasure >= 0 && system->firstMeasure < RecordCount(table) &&
        (*table)[system->firstMeasure].changeWidth > 0)
      return system->viewRect.left;
  }
  return SaturateToPlaneInt16(system->viewRect.left - WidestHeader(score));
}

bool GetStaffTopBottom(StaffHandle staff, const PageSystemRecord* system, float* top, float* bottom) {
  if (!staff || !*staff) return false;
  StaffRecord& s = **staff;
  // The line helpers and the tablature hook read the staff's own frame, so the system's rectangle
  // is put there for the measurement. It must be restored before any return; the one early exit
  // comes before the change.
  const Rect saved = s.frame;
  if (system) {
    const PageSystemStaffEntry* entry = EntryOf(system, s.index);
    if (!entry) return false;
    s.frame = entry->viewRect;
  }
  float t = TopLineY(s), b = ReferenceY(s);
  if (s.kind == kLyricsLineStaff || s.kind == kAudioTrackStaff) b = s.frame.bottom;
  float tabTop = 0, tabBottom = 0;
  if (auto extent = StaffGeometryTablatureTable().Get().GetOutputExtent)
    if (extent(staff, &tabTop, &tabBottom, nullptr)) b = tabBottom;
  s.frame = saved;
  if (top) *top = t;
  if (bottom) *bottom = b;
  return true;
}

bool GetStaffGroupRect(DocumentRecord* document, const PageSystemRecord* system, int32_t index, Rect* out) {
  if (out) *out = Rect{0, 0, 0, 0};
  ScoreHandle score = document ? document->currentScore : nullptr;
  const StaffGroupRecord* g = GetStaffGroup(score, index);
  if (!g || !out) return false;
  const StaffGroupRecord group = *g;
  int32_t right;
  if (system) {
    right = GetSystemDrawnLeft(score, system);
  } else {
    // The scrolling view: the staves' left edge plus the score's header.
    StaffHandle first = GetScoreStaff(score, std::clamp<int32_t>(group.firstStaff, 0, (*score)->staffCount - 1));
    if (!first) return false;
    right = (*first)->frame.left + (*score)->headerWidth;
  }
  // Each end is first brought to its leader staff, then, in a system, narrowed to the staves shown
  // there by searching inwards from both ends of the range.
  int32_t first = Leader(score, group.firstStaff), last = Leader(score, group.lastStaff);
  if (system) {
    const SystemStaves shown = GetSystemStaves(system);
    const SystemStaffList list = shown.list();
    const int32_t low = first, high = last;
    first = FindVisibleStaffInSystem(&list, low, low, high);
    last = FindVisibleStaffInSystem(&list, high, low, high);
  }
  // Negative or crossed ends mean that no staff of the group is shown, so nothing is drawn for it.
  if (first < 0 || last < 0 || first > last) return false;
  const bool single = first == last;
  if (single && !group.showSingle) return false;
  StaffHandle a = GetScoreStaff(score, first), z = GetScoreStaff(score, last);
  float aTop = 0, aBottom = 0, zTop = 0, zBottom = 0;
  if (!a || !z || !GetStaffTopBottom(a, system, &aTop, &aBottom) || !GetStaffTopBottom(z, system, &zTop, &zBottom))
    return false;
  int32_t left = right - ScaleToResolution(4);
  if (group.kind == kGroupBracket) left = right - (single ? ScaleToResolution(10) / 2 : ScaleToResolution(10));
  const int32_t offset = ScaleToResolution(group.offset);
  double top, bottom;
  // The offset moves the other kinds as a whole, but widens a line bracket, whose right edge stays
  // at the staves. At scale 1, right 300 and offset 3, a bracket over several staves spans 287 to
  // 297 and a line bracket 293 to 300. The extensions apply to the other kinds over several
  // staves.
  if (group.kind != kGroupLineBracket) {
    left -= offset;
    right -= offset;
    top = aTop;
    if (single) {
      bottom = aBottom;
    } else {
      top += ScaleToResolution(group.topExtension);
      bottom = zBottom + ScaleToResolution(group.bottomExtension);
    }
  } else {
    left -= offset;
    top = aTop;
    bottom = zBottom;
  }
  *out =
      Rect{RoundToPlaneInt16(top), SaturateToPlaneInt16(left), RoundToPlaneInt16(bottom), SaturateToPlaneInt16(right)};
  return true;
}

// ---- Drawing ----

void DrawGroupBracket(const Rect* rect, int16_t thickness, int16_t endSize) {
  if (!rect) return;
  // The bracket builder scales its own size and hook; the bar stands at the
  // rectangle's left with both hooks turning right.
  DrawLeftBracket(rect, true, true, thickness, endSize);
}

void DrawGroupBrace(const Rect* rect, bool topHook, bool bottomHook, int16_t thickness, int16_t curl) {
  if (!rect || rect->bottom < 0 || rect->bottom <= rect->top) return;
  const int32_t t = ScaleToResolution(thickness), c = ScaleToResolution(curl);
  // Both halves get the same middle, so that their points meet there even when the height is odd.
  const int32_t middle = (rect->top + rect->bottom) / 2;
  DrawBraceHalf(rect->top, middle, rect->left, rect->right, t, c, true, topHook);
  DrawBraceHalf(middle, rect->bottom, rect->left, rect->right, t, c, false, bottomHook);
}

void DrawGroupLineBracket(const Rect* rect) {
  if (!rect) return;
  DrawSquareBracketLines(rect);
}

void DrawStaffGroupBrackets(DocumentRecord* document, const PageSystemRecord* system) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score) return;
  // The staves draw "in the current colour" by index: both are put back.
  const int32_t savedIndex = GetForeColorIndex();
  RGBColor savedColour{};
  GetForeColor(&savedColour);
  for (int32_t i = 0; i < CountStaffGroups((*score)->staffGroups); ++i) {
    Rect r{};
    if (!GetStaffGroupRect(document, system, i, &r)) continue;
    const StaffGroupRecord g = *GetStaffGroup(score, i);
    ForeColor(33);
    switch (g.kind) {
      case kGroupBracket:
        DrawGroupBracket(&r, GroupBracketThickness(), GroupBracketEndSize());
        break;
      case kGroupBraceBoth:
      case kGroupBraceTop:
      case kGroupBraceBottom:
      case kGroupBraceNone:
        DrawGroupBrace(&r, g.kind == kGroupBraceBoth || g.kind == kGroupBraceTop,
                       g.kind == kGroupBraceBoth || g.kind == kGroupBraceBottom, GroupBraceThickness(), GroupBraceCurl());
        break;
      case kGroupBox:
        // A screen hint: never on pages, in view mode 1 only when asked for.
        if (IsDocumentInPageView(document)) break;
        // Break leaves the switch, not the loop, so a group whose box is not painted still gets
        // its name below.
        if (IsDocumentInViewMode1(document) && !document->showScreenMarksInPages) break;
        ForeColorIndex(247);
        MirrorPaintRect(&r);
        ForeColorIndex(savedIndex);
        ForeColor(33);
        break;
      case kGroupLineBracket:
        DrawGroupLineBracket(&r);
        break;
      default:
        break;
    }
    PenNormal();
    // The scrolling view and the first system use the full name with its own style and offsets,
    // later systems the short one.
    const bool full = !system || system->firstSystem;
    const char* name = full ? g.name : g.shortName;
    const TextStyle style = full ? g.nameStyle : g.shortNameStyle;
    const int32_t length = static_cast<int32_t>(strnlen(name, sizeof g.name));
    if (length == 0) continue;
    int16_t w = 0, h = 0;
    MeasureStyledText(name, length, &style, &w, &h, 0);
    // The name ends left of the bracket: centred on that point it ran into
    // the bracket and the clefs.
    const int32_t end = ScaleToResolution((full ? g.nameX : g.shortNameX) - 6) + r.left - h / 4;
    const int32_t cy = ScaleToResolution(full ? g.nameY : g.shortNameY) + (r.top + r.bottom) / 2;
    // The bottom is the top plus h rather than cy + h / 2, so an odd height loses no pixel: 13
    // runs from cy - 6 to cy + 7.
    const Rect text{SaturateToPlaneInt16(cy - h / 2), SaturateToPlaneInt16(end - w),
                    SaturateToPlaneInt16(cy - h / 2 + h), SaturateToPlaneInt16(end)};
    DrawStyledTextInRect(name, length, &text, kJustifyCentre, &style, 0, false, false);
  }
  // The index goes first and the exact colour last, so the saved RGB value is what remains set.
  ForeColorIndex(savedIndex);
  RGBForeColor(&savedColour);
}
