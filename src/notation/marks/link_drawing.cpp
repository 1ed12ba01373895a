// Index: the curve primitive; a link's curve cut at system breaks.
#include "foundation/saturate.h"
#include "notation/marks/link_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engraving/drawing/drawn_tally.h"
#include "engraving/drawing/mirror.h"
#include "engraving/resolution.h"
#include "engraving/drawing/styled_lines.h"
#include "graphics/colors/colors.h"
#include "graphics/float/float_drawing.h"
#include "graphics/regions/region.h"
#include "notation/notes/draw_queue.h"
#include "notation/marks/dynamics_drawing.h"
#include "notation/notes/note_drawing.h"
#include "notation/notes/note_glyphs.h"
#include "notation/notes/note_values.h"
#include "score/links/element_links.h"
#include "score/links/link_geometry.h"
#include "score/links/slur_shapes.h"
#include "score/time/measure_table.h"
#include "score/score_handles.h"
#include "score/structure/score_maintenance.h"
#include "score/score_record.h"
#include "score/native/score_format.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "score/links/symbol_geometry.h"

namespace {

// The bend of the middle off the straight line from start to end.
int32_t Bend(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t xm, int16_t ym) {
  if (x2 == x1) return ym - y1;
  return ym - static_cast<int32_t>(std::trunc(y1 + static_cast<double>(y2 - y1) * (xm - x1) / (x2 - x1)));
}

void RoundedSegment(float x1, float y1, float x2, float y2, float radius, float pen) {
  // A segment whose ends turn towards the next one: drawn straight with
  // round ends, the classic look of the rounded bracket at small sizes.
  (void)radius;
  DrawLineWithWidth(x1, y1, x2, y2, pen);
}

void Wave(float x1, float y1, float x2, float y2, float length, float pen) {
  const double dx = x2 - x1, dy = y2 - y1, d = std::hypot(dx, dy);
  if (!(d > 0) || !(length > 0)) return;
  const double ux = dx / d, uy = dy / d;
  const int32_t steps = std::min<int32_t>(static_cast<int32_t>(d / (length / 8)) + 1, 4000);
  float px = x1, py = y1;
  for (int32_t i = 1; i <= steps; ++i) {
    const double t = d * i / steps;
    const double off = std::sin(t / length * 2 * 3.14159265358979) * length / 8;
    const float x = static_cast<float>(x1 + ux * t - uy * off), y = static_cast<float>(y1 + uy * t + ux * off);
    DrawLineWithWidth(px, py, x, y, pen);
    px = x;
    py = y;
  }
}

// The clip narrowed horizontally to the staff frame (and to clipLeft); false
// when nothing is left to draw in. The caller puts `saved` back.
bool NarrowClipToStaff(StaffHandle staff, int32_t clipLeft, RegionHandle saved, RegionHandle narrowed) {
  GetClip(saved);
  const int16_t left =
      static_cast<int16_t>(std::max<int32_t>((*staff)->frame.left, clipLeft == INT32_MIN ? -32767 : clipLeft));
  SetRectRgn(narrowed, left, -32767, (*staff)->frame.right, 32767);
  SectRgn(saved, narrowed, narrowed);
  Rect bounds{};
  CopyRegionBounds(narrowed, &bounds);
  if (bounds.left == 0 && bounds.right == 0) return false;
  SetClip(narrowed);
  return true;
}

// The beam count and the two pens of a beam link's block.
struct BeamPens {
  int32_t count;
  float thickness, gap;  // quarter points
};

BeamPens BlockPens(const TieBlock& block) {
  return {static_cast<int16_t>(block.shape[1]), static_cast<float>(block.shape[3]), static_cast<float>(block.shape[4])};
}

// A block whose direction byte is set beams across a turn of the stems and
// has no count of its own: it takes the first plain block's along the chain
// back from the symbol, or the first one forward when that one has more beams.
BeamPens LinkBeamPens(const std::vector<LinkChainEntry>& chain, StaffHandle staff, int32_t index, const TieBlock& block) {
  BeamPens pens = BlockPens(block);
  if (!block.bytes[0]) return pens;
  size_t at = chain.size();
  for (size_t k = 0; k < chain.size(); ++k)
    if (chain[k].staff == staff && chain[k].index == index) at = k;
  if (at == chain.size()) return pens;
  bool back = false;
  TieBlock b{};
  for (size_t k = at; k-- > 0;)
    if (GetLinkBlock1(chain[k].staff, chain[k].index, &b) && !b.bytes[0]) {
      pens = BlockPens(b);
      back = true;
      break;
    }
  for (size_t k = at + 1; k + 1 < chain.size(); ++k)
    if (GetLinkBlock1(chain[k].staff, chain[k].index, &b) && !b.bytes[0]) {
      if (const BeamPens forward = BlockPens(b); !back || forward.count > pens.count) pens = forward;
      break;
    }
  return pens;
}

// A note's stem drawn from its far head to the beam's end at (beamX, beamY):
// the stem turns to the beam's side, and a note after the chain's first keeps
// the length it was drawn with, so that its own staff's pass draws it the
// same. The stem meets the beam where the beam ends, on whichever side of
// the head the link placed that end before the stem turned.
void DrawStemToBeam(StaffHandle staff, int32_t index, bool linkStart, bool firstOfChain, int32_t tablatureMode,
                    int32_t beamX, int32_t beamY) {
  StaffSymbol* symbol = GetStaffSymbol(staff, index);
  if (!symbol) return;
  const bool was = (symbol->flags & kStemDown) != 0;
  int32_t x = 0, y = 0;
  if (!GetLinkStemPoint(staff, index, was, linkStart, tablatureMode, &x, &y)) return;
  if (const bool down = y < beamY; down != was) {
    symbol->flags = static_cast<uint16_t>(down ? symbol->flags | kStemDown : symbol->flags & ~kStemDown);
    if (!GetLinkStemPoint(staff, index, down, linkStart, tablatureMode, &x, &y)) return;
  }
  if (!firstOfChain)
    symbol->fretting[kStemLengthByte] =
        static_cast<uint8_t>(std::clamp(StemUnitsFromPixels(staff, std::abs(y - beamY)), 0, 127));
  const StaffSymbol drawn = *symbol;
  DrawStemToY(staff, &drawn, beamX, y, beamY);
}

// One bracket per run of the chain's notes that share their tuplet numbers
// with no break between them, from stem end to stem end on the side of the
// first note's stem.
// `placeX` carries a chain note's stem x to where it is drawn.
template <typename PlaceX>
void DrawLinkChainTuplets(const std::vector<LinkChainEntry>& chain, int32_t tablatureMode, PlaceX placeX) {
  if (chain.empty()) return;
  const StaffSymbol* first = GetStaffSymbol(chain[0].staff, chain[0].index);
  if (!first) return;
  const bool below = (first->flags & kStemDown) != 0;
  auto stemEnd = [&](const LinkChainEntry& e, bool linkStart, float* x, float* y) {
    const StaffSymbol* s = GetStaffSymbol(e.staff, e.index);
    int32_t sx = 0, sy = 0;
    if (!s || !GetLinkStemPoint(e.staff, e.index, (s->flags & kStemDown) != 0, linkStart, tablatureMode, &sx, &sy))
      return false;
    *x = static_cast<float>(placeX(e, sx));
    *y = static_cast<float>(GetLinkStemEndY(e.staff, e.index, sy));
    return true;
  };
  for (size_t k = 0; k < chain.size();) {
    const StaffSymbol* s = GetStaffSymbol(chain[k].staff, chain[k].index);
    const uint16_t word = s ? s->flags2 : kNoTuplet;
    size_t last = k;
    TieBlock block{};
    while (last + 1 < chain.size()) {
      const StaffSymbol* next = GetStaffSymbol(chain[last + 1].staff, chain[last + 1].index);
      if (!next || (next->flags2 & 0xFF) != (word & 0xFF)) break;
      if (GetLinkBlock1(chain[last].staff, chain[last].index, &block) && block.bytes[1]) break;
      ++last;
    }
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if ((word & 0xF) > 1 && stemEnd(chain[k], true, &x1, &y1) && stemEnd(chain[last], false, &x2, &y2)) {
      const TupletBlock tuplet = SymbolTupletBlock(word);
      DrawTupletBracket(static_cast<uint8_t>(word & 0xF), below, static_cast<float>((*chain[k].staff)->headWidthOut),
                        &tuplet, x1, y1, x2, y2);
    }
    k = last + 1;
  }
}

// Where a beam link is drawn on a page: from note to note as the page places
// them. A link that crosses the system's end or start is cut there, along
// its line, so each system draws its own half. False when the link lies
// outside the system.
struct PageBeamEnds {
  bool startIn = true, endIn = true;
  const NoteSystemWindow* window = nullptr;
};

double DrawnLinkX(StaffHandle staff, int32_t index, int32_t tableX, const NoteSystemWindow& w);

bool PlaceLinkedBeamOnPage(StaffHandle staff, int32_t index, StaffHandle endStaff, int32_t endIndex,
                           const NoteSystemWindow& w, LinkPoint* a, LinkPoint* m, LinkPoint* z, PageBeamEnds* ends) {
  ScoreHandle score = (*staff)->score;
  const int32_t startTick = GetSymbolTime(staff, index), endTick = GetSymbolTime(endStaff, endIndex);
  if (endTick < w.startTick || startTick >= w.endTick || endTick < startTick) return false;
  ends->startIn = startTick >= w.startTick;
  ends->endIn = endTick < w.endTick;
  ends->window = &w;
  auto lineY = [&](double tableX) {
    if (z->x == a->x) return static_cast<double>(a->y);
    const double f = std::clamp((tableX - a->x) / (z->x - a->x), 0.0, 1.0);
    return a->y + f * (z->y - a->y);
  };
  const double rx = z->x != a->x ? static_cast<double>(m->x - a->x) / (z->x - a->x) : 0.5;
  const double bend = m->y - lineY(m->x);
  double x1, y1, x2, y2;
  if (ends->startIn) {
    x1 = DrawnLinkX(staff, index, a->x, w), y1 = a->y;
  } else {
    x1 = w.startX + ScaleToResolution(2), y1 = lineY(GetMeasureXStart(score, w.firstMeasure));
  }
  if (ends->endIn) {
    x2 = DrawnLinkX(endStaff, endIndex, z->x, w), y2 = z->y;
  } else {
    x2 = w.endX - ScaleToResolution(1), y2 = lineY(GetMeasureXStart(score, w.endMeasure));
  }
  if (!(x2 >= x1)) return false;
  const double xm = x1 + rx * (x2 - x1);
  const double ym = y1 + (x2 != x1 ? (xm - x1) / (x2 - x1) : 0.5) * (y2 - y1) + (ends->startIn && ends->endIn ? bend : 0);
  auto at = [](double x, double y) {
    return LinkPoint{static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y))};
  };
  *a = at(x1, y1);
  *m = at(xm, ym);
  *z = at(x2, y2);
  return true;
}

// A beam joining two notes through the link's middle point: as many strokes
// as the link's count asks, stacked from the stem tips towards the heads,
// and the notes' stems drawn up (or down) to it. On a page `ends` tells
// which of the notes stand in the system drawn.
void DrawLinkedBeam(StaffHandle staff, int32_t index, const StaffSymbol* symbol, StaffHandle endStaff,
                    int32_t endIndex, const TieBlock& block, LinkPoint a, LinkPoint m, LinkPoint z, int32_t dx,
                    int32_t tablatureMode, int32_t clipLeft, const PageBeamEnds& ends) {
  RegionHandle saved = NewRgn();
  RegionHandle narrowed = NewRgn();
  if (NarrowClipToStaff(staff, clipLeft, saved, narrowed)) {
    std::vector<LinkChainEntry> chain;
    PrepareLinkChain(staff, index, &chain);
    bool tuplets = false;
    GetLinkChainInfo(staff, index, nullptr, nullptr, nullptr, nullptr, &tuplets);
    const bool isFirst = !chain.empty() && chain[0].staff == staff && chain[0].index == index;
    const StaffSymbol* first = chain.empty() ? symbol : GetStaffSymbol(chain[0].staff, chain[0].index);
    const BeamPens pens = LinkBeamPens(chain, staff, index, block);
    const bool down = (symbol->flags & kStemDown) != 0;
    // A hostile count would stack strokes without end.
    const int16_t count = static_cast<int16_t>(std::clamp<int32_t>(pens.count, 1, 8));
    const float res = static_cast<float>(GetResolution());
    const float shift = (count - 1) * res * (pens.thickness + pens.gap) / 288;
    const float dy = down ? shift : -shift;
    a.y = static_cast<int32_t>(std::lround(a.y + dy));
    m.y = static_cast<int32_t>(std::lround(m.y + dy));
    z.y = static_cast<int32_t>(std::lround(z.y + dy));
    const bool upward = (((first ? first : symbol)->flags & kStemDown) != 0) != (block.bytes[0] != 0);
    const int16_t colour = (*staff)->geometry.colorIndex >= 0 ? (*staff)->geometry.colorIndex
                                                              : static_cast<int16_t>(GetForeColorIndex());
    SetObjectColour(staff, colour);
    DrawBeamLines(count, upward, pens.thickness, pens.gap, a.x, a.y, m.x, m.y);
    SetObjectColour(staff, colour);
    DrawBeamLines(count, upward, pens.thickness, pens.gap, m.x, m.y, z.x, z.y);
    if (ends.startIn) DrawStemToBeam(staff, index, true, isFirst, tablatureMode, a.x, a.y);
    // The far note draws its own stem when it starts the next beam link,
    // unless it is written in tied pieces.
    if (ends.endIn && GetStaffSymbol(endStaff, endIndex) &&
        (!GetElementLinkOut(endStaff, endIndex, nullptr, kLinkTie) ||
         IsSplitNote(endStaff, endIndex, nullptr, nullptr, nullptr, nullptr)))
      DrawStemToBeam(endStaff, endIndex, false, false, tablatureMode, z.x, z.y);
    if (isFirst && tuplets && ends.startIn) {
      if (const NoteSystemWindow* w = ends.window)
        DrawLinkChainTuplets(chain, tablatureMode, [w](const LinkChainEntry& e, int32_t x) {
          return DrawnLinkX(e.staff, e.index, x, *w);
        });
      else
        DrawLinkChainTuplets(chain, tablatureMode, [dx](const LinkChainEntry&, int32_t x) { return static_cast<double>(x) + dx; });
    }
  }
  SetClip(saved);
  DisposeRgn(narrowed);
  DisposeRgn(saved);
  ForeColorIndex(0);
}

}  // namespace

void DrawTieArc(int32_t style, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t xm, int16_t ym, int16_t h,
                float f) {
  if (std::abs(x1 - x2) > 10000) return;
  // A negative curve parameter would give no tension at all.
  const float tension = (std::sqrt(std::max(f, 0.0f)) + 1) * 6;
  if (style == 0) {
    const BrushPoint p[3] = {{static_cast<float>(x1), static_cast<float>(y1), h / 4.0f},
                             {static_cast<float>(xm), static_cast<float>(ym), static_cast<float>(h)},
                             {static_cast<float>(x2), static_cast<float>(y2), h / 4.0f}};
    DrawStyledLineRun(1, p, 3, 0, tension);
    return;
  }
  if (style == 4 || style == 6 || style == 7) {
    const BrushPoint p[3] = {{static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(h)},
                             {static_cast<float>(xm), static_cast<float>(ym), static_cast<float>(h)},
                             {static_cast<float>(x2), static_cast<float>(y2), static_cast<float>(h)}};
    DrawPatternedPolyline(static_cast<int16_t>(style), 1, p, 3, static_cast<int32_t>(tension));
    return;
  }
  if (style < 1 || style > 5) return;
  const float pen = static_cast<float>(std::max(1, h / 5));
  const int32_t d = Bend(x1, y1, x2, y2, xm, ym);
  auto line = [&](float ax, float ay, float bx, float by) { DrawLineWithWidth(ax, ay, bx, by, pen); };
  switch (style) {
    case 1:
      if (x1 == x2) {
        const float s4 = static_cast<float>(ScaleToResolution(4));
        line(x1, y1, x1 + s4, y1);
        line(x1 + s4, y1, x2 + s4, y2);
        line(x2 + s4, y2, x2, y2);
      } else {
        line(x1, y1, x1, static_cast<float>(y1 + d));
        line(x1, static_cast<float>(y1 + d), x2, static_cast<float>(y2 + d));
        line(x2, static_cast<float>(y2 + d), x2, y2);
      }
      break;
    case 2: {
      const float r = static_cast<float>(ScaleToResolution(8));
      RoundedSegment(x1, y1, x1, static_cast<float>(y1 + d), r, pen);
      RoundedSegment(x1, static_cast<float>(y1 + d), x2, static_cast<float>(y2 + d), r, pen);
      RoundedSegment(x2, static_cast<float>(y2 + d), x2, y2, r, pen);
      break;
    }
    case 3:
      Wave(x1, y1, x2, y2, static_cast<float>(ScaleToResolution(16)), pen);
      break;
    case 5:
      line(x1, y1, x2, y2);
      break;
    default:
      break;
  }
}

void MirrorDrawArc(float f, int32_t style, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t xm, int16_t ym,
                   int16_t h) {
  if (IsMirrorDrawing()) {
    x1 = MirrorX(x1);
    x2 = MirrorX(x2);
    xm = MirrorX(xm);
  }
  DrawTieArc(style, x1, y1, x2, y2, xm, ym, h, f);
}

namespace {

DrawnSlurObserver gDrawnSlurObserver = nullptr;

// The x at which a link end at a symbol is drawn on a page: its table x
// carried into the measure as drawn. The head's own offsets keep their size;
// an end at a later piece of a split note is carried from its own place.
double DrawnLinkX(StaffHandle staff, int32_t index, int32_t tableX, const NoteSystemWindow& w) {
  ScoreHandle score = (*staff)->score;
  const int32_t tick = GetSymbolTime(staff, index);
  const int32_t base = TimeToXPosition(score, tick);
  const double delta = static_cast<double>(tableX) - base;
  if (std::abs(delta) <= 4 * (*staff)->headWidthOut) {
    // Engraved heads stand at their spacing places, not at the table's.
    if (w.DrawnXOfTime)
      if (const double placed = w.DrawnXOfTime(tick); std::isfinite(placed)) return placed + delta;
    return w.DrawnX(FindMeasureAtTime(score, tick), base) + delta;
  }
  int32_t m = w.firstMeasure;
  while (m + 1 < w.endMeasure && GetMeasureXStart(score, m + 1) <= tableX) ++m;
  return w.DrawnX(m, tableX);
}

// The bend of a slur drawn `length` device units long: at least the one the
// shape's smallest slope gives at that length. The shape was fitted over the
// measures of the scrolling view, which pages draw wider or narrower.
double DrawnSlurBend(StaffHandle staff, double bend, double length) {
  const double space = (*staff)->lineSpacingOut;
  if (!(space > 0) || !(length > 0)) return bend;
  const ScoreFormatRecord* format = CurrentScoreFormat();
  const double slope = SlurSlopeLimit(SlurShapingLength(staff, length / space), format->values15[0], format->values15[2]);
  const double least = slope * length;
  return std::signbit(bend) ? std::min(bend, -least) : std::max(bend, least);
}

// A slur (or a tie drawn as one) on a page: one arc from head to head when
// both ends lie in the system; otherwise the part of it in this system, from
// the system's start or to its end, keeping the arc's bend.
// A link in the tie shape between two notes of one pitch is a tie, however
// far apart they are (an arpeggio's notes tied into a chord).
bool IsTieShapedLink(StaffHandle staff, int32_t index, StaffHandle endStaff, int32_t endIndex) {
  const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, index);
  const StaffSymbol* a = GetStaffSymbol(staff, index);
  const StaffSymbol* b = GetStaffSymbol(endStaff, endIndex);
  return r && r->slur.style == 2 && a && b && a->pitch >= 0 && a->pitch == b->pitch;
}

void DrawPageSlur(StaffHandle staff, int32_t index, StaffHandle endStaff, int32_t endIndex, const NoteSystemWindow& w,
                  LinkPoint a, LinkPoint m, LinkPoint z, int32_t style, float curve, int32_t thickness,
                  int32_t clipLeft) {
  if (thickness <= 0 || !endStaff) return;
  ScoreHandle score = (*staff)->score;
  const int32_t startTick = GetSymbolTime(staff, index), endTick = GetSymbolTime(endStaff, endIndex);
  const bool startIn = startTick >= w.startTick && startTick < w.endTick;
  const bool endIn = endTick >= w.startTick && endTick < w.endTick;
  if (endTick < w.startTick || startTick >= w.endTick) return;
  const double rx = z.x != a.x ? static_cast<double>(m.x - a.x) / (z.x - a.x) : 0.5;
  const double bend = m.y - (a.y + z.y) / 2.0;
  // The y of the line from start to end at a table x, for the cut ends.
  auto lineY = [&](int32_t tableX) {
    if (z.x == a.x) return static_cast<double>(a.y);
    const double f = std::clamp(static_cast<double>(tableX - a.x) / (z.x - a.x), 0.0, 1.0);
    return a.y + f * (z.y - a.y);
  };
  double x1, y1, x2, y2;
  if (startIn) {
    x1 = DrawnLinkX(staff, index, a.x, w), y1 = a.y;
  } else {
    x1 = w.startX + ScaleToResolution(2), y1 = lineY(GetMeasureXStart(score, w.firstMeasure));
  }
  if (endIn) {
    x2 = DrawnLinkX(endStaff, endIndex, z.x, w), y2 = z.y;
  } else {
    x2 = w.endX - ScaleToResolution(1), y2 = lineY(GetMeasureXStart(score, w.endMeasure));
  }
  if (x2 <= x1) return;
  double xm = startIn && endIn ? x1 + rx * (x2 - x1) : (x1 + x2) / 2;
  // A part cut at the system's edge is shaped for its own length: the whole
  // slur's bend, fitted over many measures, would lift it far off the staff.
  const bool cut = !startIn || !endIn;
  auto bendOver = [&](double length) {
    return cut ? DrawnSlurBend(staff, std::copysign(0.0, bend), length) : DrawnSlurBend(staff, bend, length);
  };
  // A slur drawn as a tie keeps its tie's flat shape.
  double ym = (y1 + y2) / 2 + (IsTieLikeSlur(staff, index) ? bend : bendOver(x2 - x1));
  if (endStaff != staff) {
    // Between staves the line from end to end runs steeply: the bend, by the
    // slope rule over that line's length, is laid at right angles to it (to
    // the side the slur bends), or it would hardly show.
    const double dx = x2 - x1, dy = y2 - y1, length = std::hypot(dx, dy);
    const double b = bendOver(length);
    double nx = -dy / length, ny = dx / length;
    if ((ny < 0) != (b < 0)) nx = -nx, ny = -ny;
    xm = (x1 + x2) / 2 + nx * std::abs(b);
    ym = (y1 + y2) / 2 + ny * std::abs(b);
  }
  RegionHandle saved = NewRgn();
  RegionHandle narrowed = NewRgn();
  if (NarrowClipToStaff(staff, clipLeft, saved, narrowed)) {
    const int16_t colour = (*staff)->geometry.colorIndex >= 0 ? (*staff)->geometry.colorIndex
                                                              : static_cast<int16_t>(GetForeColorIndex());
    SetObjectColour(staff, colour);
    TallyDrawn(IsTieShapedLink(staff, index, endStaff, endIndex) ? DrawnKind::kTie : DrawnKind::kSlur);
    MirrorDrawArc(curve, style, SaturateToSymmetricInt16(std::lround(x1)), SaturateToSymmetricInt16(std::lround(y1)),
                  SaturateToSymmetricInt16(std::lround(x2)), SaturateToSymmetricInt16(std::lround(y2)),
                  SaturateToSymmetricInt16(std::lround(xm)), SaturateToSymmetricInt16(std::lround(ym)),
                  static_cast<int16_t>(ScaleToResolution(thickness)));
    // A slur that starts here carries its note's hammer-on or slide label.
    if (auto labels = NoteMarkCalls().DrawLinkTechniqueLabels; labels && startIn)
      if (const StaffSymbol* symbol = GetStaffSymbol(staff, index))
        labels(staff, index, symbol, static_cast<float>(xm), static_cast<float>(ym));
    if (gDrawnSlurObserver)
      gDrawnSlurObserver(DrawnSlur{staff, endStaff, startTick, endTick, !startIn, !endIn, static_cast<float>(x1),
                                   static_cast<float>(y1), static_cast<float>(xm), static_cast<float>(ym),
                                   static_cast<float>(x2), static_cast<float>(y2)});
  }
  SetClip(saved);
  DisposeRgn(narrowed);
  DisposeRgn(saved);
  ForeColorIndex(0);
}

}  // namespace

void SetDrawnSlurObserver(DrawnSlurObserver observer) { gDrawnSlurObserver = observer; }

void DrawTies(StaffHandle staff, int32_t measureX, int32_t index, const StaffSymbol* symbol, int32_t tablatureMode,
              int32_t recordIndex, int32_t kind, int32_t clipLeft) {
  if (!staff || !*staff || !symbol) return;
  ScoreHandle score = (*staff)->score;
  LinkPoint a{}, m{}, z{};
  uint32_t secondStyle = 0;
  StaffHandle endStaff = nullptr;
  int32_t endIndex = -1;
  if (!ComputeLinkCurve(true, staff, index, tablatureMode, recordIndex, &a, &m, &z, &secondStyle, kind,
                              &endStaff, &endIndex))
    return;
  const SymbolAttributeRecord* r = recordIndex >= 0 ? GetAttributeRecord(staff, recordIndex)
                                                    : GetSymbolAttributeRecordPtr(staff, index);
  if (!r) return;
  int32_t style = 0, thickness = 0;
  float curve = 0;
  if (kind == kLinkSlur) {
    style = static_cast<int32_t>(secondStyle);
    thickness = r->slur.thickness;
    curve = static_cast<int16_t>(r->slur.valueA) / 100.0f;
  } else {
    thickness = r->tie.shape[3];
  }
  if (kind == kLinkTie) {
    if (const NoteSystemWindow* w = CurrentNoteSystemWindow(); w && w->DrawnX) {
      PageBeamEnds ends;
      if (PlaceLinkedBeamOnPage(staff, index, endStaff, endIndex, *w, &a, &m, &z, &ends))
        DrawLinkedBeam(staff, index, symbol, endStaff, endIndex, r->tie, a, m, z, 0, tablatureMode, clipLeft, ends);
      return;
    }
    const int32_t dx = measureX == -32768
                           ? 0
                           : measureX - GetMeasureXStart(score, FindMeasureAtTime(score, GetSymbolTime(staff, index)));
    a.x += dx;
    m.x += dx;
    z.x += dx;
    DrawLinkedBeam(staff, index, symbol, endStaff, endIndex, r->tie, a, m, z, dx, tablatureMode, clipLeft, {});
    return;
  }
  const int32_t startMeasure = FindMeasureAtTime(score, GetSymbolTime(staff, index));
  if (const NoteSystemWindow* w = CurrentNoteSystemWindow(); w && w->DrawnX) {
    DrawPageSlur(staff, index, endStaff, endIndex, *w, a, m, z, style, curve, thickness, clipLeft);
    return;
  }
  const StaffSymbol* e = GetStaffSymbol(endStaff, endIndex);
  const int32_t endMeasure =
      e ? FindMeasureAtTime(score, GetSymbolTime(endStaff, endIndex) + static_cast<int32_t>(e->duration) - 3) : startMeasure;
  if (measureX != -32768) {
    const int32_t dx = measureX - GetMeasureXStart(score, startMeasure);
    a.x += dx;
    m.x += dx;
    z.x += dx;
  }

  // The clip narrowed to the staff frame (and to the pending list's left edge).
  RegionHandle saved = NewRgn();
  RegionHandle narrowed = NewRgn();
  if (!NarrowClipToStaff(staff, clipLeft, saved, narrowed)) {
    SetClip(saved);
    DisposeRgn(narrowed);
    DisposeRgn(saved);
    return;
  }
  const int16_t colour = (*staff)->geometry.colorIndex >= 0 ? (*staff)->geometry.colorIndex
                                                            : static_cast<int16_t>(GetForeColorIndex());
  const int16_t h = static_cast<int16_t>(ScaleToResolution(thickness));
  auto draw = [&](LinkPoint p, LinkPoint mid, LinkPoint q) {
    if (thickness <= 0) return;
    SetObjectColour(staff, colour);
    MirrorDrawArc(curve, style, SaturateToSymmetricInt16(std::lround(p.x)), SaturateToSymmetricInt16(std::lround(p.y)),
                  SaturateToSymmetricInt16(std::lround(q.x)), SaturateToSymmetricInt16(std::lround(q.y)),
                  SaturateToSymmetricInt16(std::lround(mid.x)), SaturateToSymmetricInt16(std::lround(mid.y)), h);
  };

  // A slur carries its start note's hammer-on or slide label at its middle.
  if (auto labels = NoteMarkCalls().DrawLinkTechniqueLabels; labels && kind == kLinkSlur && thickness > 0)
    labels(staff, index, symbol, static_cast<float>(m.x), static_cast<float>(m.y));
  MeasureTableHandle table = GetModeMeasureTable(score);
  const int32_t count = table ? std::min<int32_t>(RecordCount(table), (*score)->measureCount) : 0;
  if (endMeasure > startMeasure && startMeasure < count - 1 && a.x != z.x) {
    const double rx = static_cast<double>(m.x - a.x) / (z.x - a.x);
    const double ry = z.y != a.y ? static_cast<double>(m.y - a.y) / (z.y - a.y) : 1.0;
    const int32_t offset = measureX != -32768 ? measureX - GetMeasureXStart(score, startMeasure) : 0;
    int64_t running = static_cast<int64_t>(GetMeasureXStart(score, startMeasure)) + offset - ScaleToResolution(1);
    LinkPoint start = a;
    for (int32_t k = startMeasure; k < endMeasure && k < count; ++k) {
      running += (*table)[k].totalWidth;
      if (k + 1 >= count || !MeasureStartsSystem(score, k + 1) || running <= start.x) continue;
      const int32_t ye = z.x == start.x ? start.y
                                        : static_cast<int32_t>(std::trunc(start.y + static_cast<double>(z.y - start.y) *
                                                                                       (running - start.x) / (z.x - start.x)));
      LinkPoint partEnd{static_cast<int32_t>(running), ye};
      LinkPoint mid{static_cast<int32_t>(std::trunc(rx * (running - start.x) + start.x)),
                    ye == start.y ? m.y : static_cast<int32_t>(std::trunc(ry * (ye - start.y) + start.y))};
      draw(start, mid, partEnd);
      start = LinkPoint{static_cast<int32_t>(running + (*table)[k + 1].changeWidth + ScaleToResolution(2)), ye};
    }
    m.x = static_cast<int32_t>(std::trunc(rx * (z.x - start.x) + start.x));
    if (z.y != start.y) m.y = static_cast<int32_t>(std::trunc(ry * (z.y - start.y) + start.y));
    a = start;
  }
  draw(a, m, z);
  SetClip(saved);
  DisposeRgn(narrowed);
  DisposeRgn(saved);
  ForeColorIndex(0);
}

int32_t GetLinkStemEndY(StaffHandle staff, int32_t index, int32_t headEndY) {
  const StaffSymbol* symbol = GetStaffSymbol(staff, index);
  if (!symbol || !((*staff)->lineSpacingOut > 0)) return headEndY;
  const int32_t units = GetStemLength(staff, symbol, index, false);
  const int32_t length = static_cast<int32_t>(std::lround(units * (*staff)->lineSpacingOut / 6.2));
  return (symbol->flags & kStemDown) ? headEndY + length : headEndY - length;
}
