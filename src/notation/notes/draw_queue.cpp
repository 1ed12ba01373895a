/*
 * Collects the notes of a group as queue items, then draws their stems, flags and beams and
 * records their tuplets. Callers empty the queue, add items from left to right, fill in the stem
 * ends and call DrawBeamedGroup, which hands unbeamed items to DrawStemAndFlags. Beam parts pass
 * through one accumulator that joins neighbouring parts of equal count into a single stroke.
 * Tuplet items are copied into a separate list, which outlives the queue. Queue, list, beam
 * settings and accumulator are globals of this file, so two groups cannot be built at once.
 */
#include "notation/notes/draw_queue.h"

#include <algorithm>
#include <limits>
#include <cmath>
#include <cstdlib>
#include <map>
#include <new>
#include <vector>

#include "engraving/drawing/mirror.h"
#include "engraving/music_font/music_font.h"
#include "notation/notes/note_drawing.h"
#include "engraving/resolution.h"
#include "engraving/drawing/styled_lines.h"
#include "graphics/colors/colors.h"
#include "graphics/float/float_drawing.h"
#include "graphics/drawing/pen.h"
#include "notation/format_fields.h"
#include "notation/tablature/tablature_record.h"
#include "score/time/measure_table.h"

namespace {

// Grows by push_back, so an item pointer or reference is good only until the next item is added or
// the queue is emptied.
std::vector<DrawQueueItem> gQueue;
int16_t gGroupingMode = 0;
// The smallest beam count among the items added since the queue was emptied; GetItemBeamSides uses
// it as the number of beams that run on across a sub-beat break.
int16_t gSmallestBeams = 0;
int16_t gSubBeatLevel = 0;
// In quarter points, 288 to the inch: 12 is three dots at a resolution of 72.
float gThickness = 12, gGap = 5;
int16_t gHighlightColour = 216;

// The beam stroke not yet drawn. Level is its number of beams, and -1 means that nothing is
// pending.
struct Accumulator {
  int16_t level = -1;
  float startX = 0, startY = 0, endX = 0, endY = 0;
  uint8_t down = 0;
} gBeam;

std::vector<TupletListRecord>& TupletList() {
  static std::vector<TupletListRecord> list;
  return list;
}
std::vector<TupletListRecord>& gTuplets = TupletList();

// Keyed by the handle itself; an entry stays until SetStaffNoteStyle removes it.
std::map<StaffHandle, StaffNoteStyle>& Styles() {
  static std::map<StaffHandle, StaffNoteStyle> styles;
  return styles;
}

float StemPenWidth() { return ScaleToResolutionF(StemWidth()) / 4; }

// Display mode 1 overrides the item's colour, the highlight included.
int16_t ItemColour(StaffHandle staff, const DrawQueueItem& item) {
  return staff && *staff && (*staff)->geometry.displayMode == 1 ? 247 : item.colour;
}

void StemLine(float x, float y1, float y2) {
  MirrorMoveToF(x, y1);
  MirrorLineToF(x, y2);
}

void GlyphAt(int16_t code, float x, float y) {
  MirrorMoveToF(x, y);
  MirrorDrawGlyph(code);
}

// The tablature's stem placement: centred on the label, then moved away
// from the heads by its stem offset. Up stems take the given offset.
void PlaceTablatureStem(const TablatureRecord* tab, DrawQueueItem& item, float upOffset, float downOffset) {
  if (!tab) return;
  if (tab->centredStems) item.stemOffset = item.stemDown ? downOffset : upOffset;
  const float shift = ScaleToResolutionF(tab->stemOffset);
  const float dy = item.stemDown ? shift : -shift;
  // The shift is added to the stored item, so a second call moves the stem again. The beam line
  // moves along with the stem ends to keep them attached.
  item.stemTop += dy;
  item.stemBottom += dy;
  item.beamY += dy;
}

// Whole notes and longer on a rhythm tablature: one to three short oblique
// strokes from the stem's free end, each further towards the head.
void DrawRhythmStrokes(StaffHandle staff, const DrawQueueItem& item, float stemX, int16_t code) {
  const int32_t strokes = -997 - code;  // -998 one, -999 two, -1000 three
  if (strokes < 1 || strokes > 3) return;
  const StaffRecord& s = **staff;
  // The note's staff size in output units sets all measures: with m = 20 the strokes lie 1 apart,
  // reach 2 sideways and fall by 1.
  float m = ScaleToResolutionF(static_cast<float>(s.staffSize) * item.noteSize / 100);
  if (item.stemDown) m = std::trunc(m);
  PenSizeF(ScaleToResolutionF(1) / 4, std::min(ScaleToResolutionF(4 * StemWidth()) / 4, m / 30));
  for (int32_t i = 0; i < strokes; ++i) {
    const float along = i * m / 20;
    if (!item.stemDown) {
      MirrorMoveToF(stemX, item.stemTop + along);
      MirrorLineToF(stemX - m / 10, item.stemTop + along + m / 20);
    } else {
      MirrorMoveToF(stemX, item.stemBottom - along);
      MirrorLineToF(stemX + m / 10, item.stemBottom - along + m / 20);
    }
  }
  PenSize(1, 1);
}

}  // namespace

bool TablatureShowsRhythm(Handle tablature) {
  const TablatureRecord* tab = TablatureOf(tablature);
  return tab && (tab->displayBits & kTabShowNotes) && (tab->displayBits & kTabRhythmMode);
}

StaffNoteStyle GetStaffNoteStyle(StaffHandle staff) {
  auto it = Styles().find(staff);
  return it == Styles().end() ? StaffNoteStyle{} : it->second;
}

// A null staff forgets every style; a null style returns that one staff to the defaults.
void SetStaffNoteStyle(StaffHandle staff, const StaffNoteStyle* style) {
  if (!staff) Styles().clear();
  else if (style) Styles()[staff] = *style;
  else Styles().erase(staff);
}

// ---- The queue ----------------------------------------------------------------------

void EmptyDrawQueue() {
  // Invalidates all item pointers. The grouping mode, sub-beat level and beam measures stay as
  // they were.
  gQueue.clear();
  gSmallestBeams = 0;
}

int32_t GetDrawQueueCount() { return static_cast<int32_t>(gQueue.size()); }

DrawQueueItem* GetDrawQueueItem(int32_t index) {
  return index >= 0 && index < GetDrawQueueCount() ? &gQueue[static_cast<size_t>(index)] : nullptr;
}

// Only items with more beams than this level are split at a sub-beat break, apart from the
// equal-count case of grouping mode 2.
void SetDrawQueueSubBeatLevel(int16_t level) { gSubBeatLevel = level; }

void SetSymbolHighlightColour(int16_t index) { gHighlightColour = index; }
int16_t GetSymbolHighlightColour() { return gHighlightColour; }

// Both are in quarter points. DrawBeamLines uses the fractions, while the clearance in
// DrawBeamedGroup and the straight flags truncate to whole units.
void SetDrawQueueBeams(float thickness, float gap) {
  gThickness = thickness;
  gGap = gap;
}

int32_t AddDrawQueueItem(int16_t beamCount, int32_t noteValue, uint8_t stemDown, uint8_t beamedToNext,
                         uint8_t beamedAsNotated, uint8_t subBeatBreak, int16_t groupingMode, uint8_t linkOut,
                         uint8_t linkIn, uint8_t stemOwn, int32_t symbolIndex, int16_t colour, int16_t noteSize,
                         bool highlight, const StaffSymbol* symbol, float headWidth, float x) {
  DrawQueueItem item{};
  item.x = x;
  item.headWidth = headWidth;
  item.beamCount = beamCount;
  item.noteValue = noteValue;
  // The ends start crossed over, so the first real extent taken by minimum and maximum replaces
  // them. DrawStemAndFlags draws no stem while they are still crossed.
  item.stemTop = 999999;
  item.stemBottom = -999999;
  item.headY = std::numeric_limits<float>::quiet_NaN();
  item.stemDown = stemDown;
  item.subBeatBreak = subBeatBreak;
  item.beamedToNext = beamedToNext;
  item.beamedAsNotated = beamedAsNotated;
  item.linkOut = linkOut;
  item.linkIn = linkIn;
  item.stemOwn = stemOwn;
  item.tuplet.word = 0x200;  // no number; the bracket shown
  item.symbolIndex = symbolIndex;
  item.colour = highlight ? gHighlightColour : colour;
  item.noteSize = noteSize;
  item.symbol = symbol;
  item.tick = -1;
  try {
    gQueue.push_back(item);
  } catch (const std::bad_alloc&) {
    // Out of memory the item is dropped, and the index returned is that of the item before it, or
    // -1 on an empty queue.
    return GetDrawQueueCount() - 1;
  }
  gGroupingMode = groupingMode;
  // The first item sets the minimum outright; compared with the 0 left by emptying, counts of 2
  // and 3 would give 0 instead of 2.
  if (gQueue.size() == 1 || beamCount < gSmallestBeams) gSmallestBeams = beamCount;
  return GetDrawQueueCount() - 1;
}

// ---- Beam counts ---------------------------------------------------------------------

int16_t GetItemBeamCount(int32_t index, bool rhythm) {
  // Returns the number of beams or flags, or a code of zero or less: 0 is a bare stem, -998 to
  // -1000 ask for the oblique strokes, and -996 to -1 mean no stem. A missing item gives -1.
  const DrawQueueItem* item = GetDrawQueueItem(index);
  if (!item) return -1;
  int32_t c = item->beamCount;
  if (rhythm) {
    // Rhythm tablature adds one beam to the shorter values, so a count of 0 at value 40320 becomes
    // 1. From 80640 up the value decides instead: 80640 gives 0, 161280 gives -998 and 322560
    // gives -999.
    if (c >= -10 && c <= 0 && item->noteValue >= 80640) {
      c = item->noteValue >= 645120 ? -1000 : item->noteValue >= 322560 ? -999 : item->noteValue >= 161280 ? -998 : 0;
    } else {
      c += 1;
    }
  }
  if (c > 0) return static_cast<int16_t>(c);
  // A bare stem in a tuplet gets -997, which still draws its stem but falls below the -1 that a
  // beam part needs, so an end item gets no thin line.
  if (item->tuplet.word & 0x0F) c = c == 0 ? -997 : -1;
  return static_cast<int16_t>(c);
}

// Splits the beams of item k into those reaching left and those reaching right; -2 means none on
// that side. The ends of the run f to l have one side only, and items between weigh their count
// against both neighbours.
void GetItemBeamSides(int32_t f, int32_t l, int32_t k, bool rhythm, int16_t* left, int16_t* right) {
  int16_t outLeft = -2, outRight = -2;
  const DrawQueueItem* item = GetDrawQueueItem(k);
  if (!item) {
    if (left) *left = outLeft;
    if (right) *right = outRight;
    return;
  }
  if (k == f) {
    outRight = GetItemBeamCount(k, rhythm);
  } else if (k == l) {
    outLeft = GetItemBeamCount(k, rhythm);
  } else {
    int32_t p = GetItemBeamCount(k - 1, rhythm), c = GetItemBeamCount(k, rhythm), n = GetItemBeamCount(k + 1, rhythm);
    const DrawQueueItem* nextItem = GetDrawQueueItem(k + 1);
    // A break belongs to the gap before its item, so this item's own flag cuts on the left and the
    // next item's flag cuts on the right.
    const bool bk = item->subBeatBreak != 0, bn = nextItem && nextItem->subBeatBreak != 0;
    const int32_t m = gSmallestBeams, L = gSubBeatLevel;
    // Breaks work by lowering the neighbour's count before the comparison. In mode 4 with counts
    // 2, 2, 2 and a break on this item, p becomes 1, giving one beam to the left and two to the
    // right.
    switch (gGroupingMode) {
      case 1:
        if (c > L && bn) n = m;
        if (bk && c > L) p = m;
        break;
      case 2:
        if (bk && m >= 2 && c == p && p == m) p = p - 1;
        else if (bk && c > L) p = m;
        if (bn && m >= 2 && c == n && n == m) n = n - 1;
        else if (bn && c > L) n = m;
        break;
      case 3:
        if (c > L) {
          if (bk) p = std::max(m - 1, 1);
          if (bn) n = std::max(m - 1, 1);
        }
        break;
      case 4:
        if (bk && c > L) p = 1;
        if (c > L && bn) n = 1;
        break;
      default: break;
    }
    const int32_t r = p > c ? 0 : p == c ? 1 : 2;
    // The remainder by 3 compares the previous count with this one and the multiple of 3 compares
    // this one with the next: counts 1, 2, 2 give 2 + 3 = 5, hence one beam left and two right.
    const int32_t code = r + (c < n ? 6 : c == n ? 3 : 0);
    auto set = [&](int32_t a, int32_t b) {
      outLeft = static_cast<int16_t>(a);
      outRight = static_cast<int16_t>(b);
    };
    switch (code) {
      case 0:
      case 1: set(c, n); break;
      // More beams than either neighbour: the extra ones form a hook, turned towards the neighbour
      // with more beams. On a tie a break decides, then the note values: counts 1, 2, 1 with equal
      // values put the hook on the left.
      case 2:
        if (p > n) set(c, n);
        else if (p < n) set(p, c);
        else if (bk) set(p, c);
        else if (bn || GetDrawQueueItem(k - 1)->noteValue <= nextItem->noteValue) set(c, n);
        else set(p, c);
        break;
      case 5:
      case 8: set(p, c); break;
      default: set(c, c); break;
    }
  }
  // Towards a link the count is 0, and DrawBeamedGroup leaves that part out altogether.
  if (item->linkOut) outRight = 0;
  if (item->linkIn) outLeft = 0;
  if (left) *left = outLeft;
  if (right) *right = outRight;
}

// ---- Strokes ---------------------------------------------------------------------------

float DrawBeamLines(int16_t count, bool upward, float thickness, float gap, float x1, float y1, float x2, float y2) {
  const float res = GetResolution();
  if (count < 0) {
    PenSize(1, 1);
    return 0;
  }
  const float w = StemWidth() == 0 ? 0 : res * StemWidth() / 288;
  float h = res * thickness / 288;
  int16_t n = count;
  // A count of 0 still draws one line, half a point thick.
  if (n == 0) {
    h = res * 2 / 288;
    n = 1;
  }
  float step = res * gap / 288 + h;
  // A slanted beam needs more distance, or the pen's width would eat into the gap. Level beams at
  // resolution 288 with thickness 12 and gap 5 lie 17 apart.
  if (x1 != x2) step += 2 * std::fabs(y2 - y1) * w / std::fabs(x2 - x1);
  PenSizeF(w, h);
  for (int16_t i = 0; i < n; ++i) {
    const float dy = (upward ? -step : step) * i;
    MirrorMoveToF(x1, y1 + dy);
    MirrorLineToF(x2, y2 + dy);
  }
  PenSize(1, 1);
  return step * (count - 1) + h * (count - (upward ? 1 : 0));
}

// Holds a part back until one with another count arrives. A run of equal parts thus becomes one
// stroke, drawn to the point where the new part begins.
void AddBeamSegment(int16_t level, uint8_t stemDown, bool draw, float x1, float y1, float x2, float y2) {
  // Parts towards the left arrive reversed and are turned round. A negative x2 marks the closing
  // call, which must keep its x1 as the end of the stroke.
  if (x1 > x2 && x2 >= 0) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  if (level == -1) level = gBeam.level;
  if (level == gBeam.level) {
    gBeam.endX = x2;
    gBeam.endY = y2;
    gBeam.down = stemDown;
    return;
  }
  if (draw && gBeam.level >= 0)
    DrawBeamLines(gBeam.level, stemDown != 0, gThickness, gGap, gBeam.startX, gBeam.startY, x1, y1);
  gBeam.level = level;
  gBeam.startX = x1;
  gBeam.startY = y1;
  gBeam.endX = x2;
  gBeam.endY = y2;
  gBeam.down = stemDown;
}

// ---- Stems and flags -------------------------------------------------------------------

void DrawParallelStrokes(float x, float y, int16_t count, float length, float step, float thickness) {
  for (int16_t i = 0; i < count; ++i)
    DrawLineSegment(1, x, y + i * step, x + length, y + i * step, 1, thickness);
}

namespace {
void StraightFlags(StaffHandle staff, const DrawQueueItem* item, float x, float y, int16_t count, bool upward) {
  if (!staff || !*staff || !item || count <= 0) return;
  const StaffRecord& s = **staff;
  const float length = ScaleToResolution(static_cast<int32_t>(s.staffSize * item->noteSize / 100)) / 10.0f;
  const float thickness = static_cast<float>(MulDivRound(static_cast<int32_t>(gThickness), GetResolution(), 288));
  const float step = std::trunc(static_cast<float>(s.geometry.flagSpacing) * item->noteSize / 100);
  // Upward strokes run from the lowest one up: the first stroke is the lowest.
  const float top = upward ? y - (count - 1) * step : y;
  // At least one unit thick, so that flags do not vanish at low resolutions.
  DrawParallelStrokes(std::trunc(x), top, count, length, step, std::max(1.0f, thickness));
}
}  // namespace

void DrawStraightFlagsDownward(StaffHandle staff, const DrawQueueItem* item, float x, float y, int16_t count) {
  if (!item) return;
  const float f = staff && *staff ? std::trunc(static_cast<float>((*staff)->geometry.flagSpacing) * item->noteSize / 100) : 0;
  // From three flags on the stack starts beyond y, on the part by which DrawStemAndFlags lengthens
  // the stem: four flags with f = 6 lie at y - 12, y - 6, y and y + 6.
  const float from = count <= 2 ? y : count == 3 ? y - f : count == 4 ? y - 2 * f : y - 3 * f;
  StraightFlags(staff, item, x, from, std::min<int16_t>(count, 7), false);
}

void DrawStraightFlagsUpward(StaffHandle staff, const DrawQueueItem* item, float x, float y, int16_t count) {
  if (!item) return;
  const float f = staff && *staff ? std::trunc(static_cast<float>((*staff)->geometry.flagSpacing) * item->noteSize / 100) : 0;
  // The lowest flag sits at y, or one step below it from three flags on, and the others follow
  // upward; more than five are drawn as five.
  const float from = count <= 2 ? y : y + f;
  StraightFlags(staff, item, x, from, std::min<int16_t>(count, 5), true);
}

void SetThinStrokePen(bool thin, float* penHeight, float* quarter, int16_t height, int16_t value) {
  const float width = ScaleToResolutionF(StemWidth()) / 4;
  // A thin stroke is two output units high at any resolution; otherwise the height is given in
  // quarter points.
  const float h = thin ? 2.0f : ScaleToResolutionF(height) / 4;
  PenSizeF(width, h);
  if (penHeight) *penHeight = h;
  if (quarter) *quarter = ScaleToResolutionF(value) * 0.25f;
}

int16_t GetVoiceColourIndex(int32_t place) {
  static constexpr int16_t kColours[8] = {235, 35, 225, 17, 96, 239, 229, 95};
  // Wraps in both directions: place 9 takes entry 1, and -1 takes entry 7, where a plain remainder
  // would index before the table.
  return kColours[((place % 8) + 8) % 8];
}

// Draws one unbeamed item. It also moves the stored item for a tablature, even when draw is false.
// With record set, its tuplet is noted before the early returns, so that a rest's number is not
// lost.
void DrawStemAndFlags(StaffHandle staff, int32_t index, int32_t last, bool record, bool draw, Handle tablature) {
  DrawQueueItem* item = GetDrawQueueItem(index);
  if (!staff || !*staff || !item) return;
  const StaffRecord& s = **staff;
  const int16_t colour = ItemColour(staff, *item);
  SetStaffMusicFont(staff, static_cast<int16_t>(s.staffSize * item->noteSize / 100));
  const bool rhythm = TablatureShowsRhythm(tablature);
  const int16_t code = GetItemBeamCount(index, rhythm);
  const float ws = StemPenWidth();
  if (!(code >= -996 && code <= -1))
    PlaceTablatureStem(TablatureOf(tablature), *item, -item->headWidth / 2, -item->headWidth / 2);
  float stemX;
  // The stem's place is known before the item is recorded, so that its
  // tuplet number finds the stem (a rest keeps its own x).
  if (!item->stemDown && !(code >= -996 && code <= -1)) {
    // An up stem stands at the head's right edge, drawn in by the pen width so that it does not
    // stick out.
    item->stemOffset = IsMirrorDrawing() ? ScaleToResolution(1) + ws : item->headWidth - ws;
    stemX = item->x + item->stemOffset;
  } else {
    stemX = IsMirrorDrawing() ? item->x + item->headWidth + ws : item->x + item->stemOffset;
  }
  if (record)
    RecordTupletItems(false, static_cast<int16_t>(s.headWidthOut), index, std::max(index, last), draw,
                      (item->tuplet.word & 0x2000) ? 1 : 0, 5, 0);
  item = GetDrawQueueItem(index);
  if (code >= -996 && code <= -1) return;
  SetScaledPen(StemWidth(), 1, 288, colour);
  if (!draw || item->stemBottom <= item->stemTop + 1) return;
  if (code <= -998 && code >= -1000) DrawRhythmStrokes(staff, *item, stemX, code);
  // Set again because the oblique strokes leave a pen of 1 by 1.
  SetScaledPen(StemWidth(), 1, 288, colour);
  // The stem of a linked chord is drawn here only when the item owns it.
  if ((item->linkOut || item->linkIn) && !item->stemOwn) return;
  const int32_t n = std::min<int32_t>(code, 5);
  const float f = item->noteSize * static_cast<float>(s.geometry.flagSpacing) / 100;
  // Three or more flags need a longer stem: with f = 6 it grows by 6 for three, 11 for four and 16
  // for five, where it stops.
  const float e = n >= 3 ? f + (n - 3) * f * 5 / 6 : 0;
  if (!item->stemDown) StemLine(stemX, item->stemTop - e, item->stemBottom);
  else StemLine(stemX, item->stemTop + 1, item->stemBottom + std::trunc(e));
  if (code <= 0) return;
  if (GetStaffNoteStyle(staff).straightFlags) {
    const float x = IsMirrorDrawing() ? stemX - (item->headWidth + ScaleToResolution(1)) : stemX;
    if (!item->stemDown) DrawStraightFlagsDownward(staff, item, x, item->stemTop, code);
    else DrawStraightFlagsUpward(staff, item, x, item->stemBottom, code);
    return;
  }
  // One seventy-second of the note's scaled staff size, the unit for the flag offsets below.
  const float u = ScaleToResolutionF(static_cast<float>(s.staffSize) * item->noteSize) / 7200;
  auto flagAt = [&](int16_t glyph, float x, float y) {
    GlyphAt(glyph, x, y);
    ReportDrawnMark(staff, DrawnMark::kFlag, item->tick, glyph, item->noteValue, x, y);
  };
  if (!item->stemDown) {
    const float x = IsMirrorDrawing() ? stemX - (item->headWidth + ScaleToResolution(2)) : stemX;
    const float y = item->stemTop;
    // One and two flags have glyphs of their own. Larger counts stack a single-flag glyph at steps
    // of f, and each glyph is reported as its own mark.
    if (code == 1 || code == 2) flagAt(code == 1 ? 106 : 107, x, y + 23 * u);
    else if (code == 3)
      for (int m = 2; m <= 4; ++m) flagAt(251, x - u / 4, y + 19 * u - m * f);
    else if (code <= 5)
      for (int m = 1; m <= code; ++m) flagAt(251, x - u / 4, y + 15 * u - m * f);
    else if (code <= 7)
      for (int m = 0; m < code; ++m) flagAt(251, x - u / 4, y + 15 * u - m * f);
  } else {
    float x = stemX;
    if (IsMirrorDrawing()) x -= item->headWidth + ScaleToResolution(1);
    x += ws - ScaleToResolutionF(80) * item->noteSize / 10000;
    const float y = item->stemBottom;
    // Down stems draw at most five flags, whatever the count.
    if (code == 1 || code == 2) flagAt(code == 1 ? 74 : 75, x, y - 23 * u);
    else if (code == 3)
      for (int m = 2; m <= 4; ++m) flagAt(240, x, y - 19 * u + m * f);
    else
      for (int m = 1; m <= std::min<int>(code, 5); ++m) flagAt(240, x, y - 15 * u + m * f);
  }
}

// Places and draws the items first to last. Each beamed run gets one beam line that clears all its
// stems, and the stem ends are moved onto it; the tuplets follow once the positions are final. The
// results stay in the queue, even when draw is false.
void DrawBeamedGroup(StaffHandle staff, int32_t first, int32_t last, bool draw, Handle tablature) {
  if (!staff || !*staff || first < 0 || last >= GetDrawQueueCount() || first > last) return;
  if (first == last) {
    DrawStemAndFlags(staff, first, first, true, draw, tablature);
    return;
  }
  const bool rhythm = TablatureShowsRhythm(tablature);
  const TablatureRecord* tab = TablatureOf(tablature);
  const StaffRecord& s = **staff;
  const StaffNoteStyle style = GetStaffNoteStyle(staff);
  const float h = ScaleToResolution(style.hookLength);
  // Items without a stem of their own (rests inside a beam) take a neighbour's extent.
  for (int32_t i = std::max(0, first - 1); i <= last; ++i) {
    DrawQueueItem& it = gQueue[static_cast<size_t>(i)];
    if (it.beamCount != -20) continue;
    int32_t from = -1;
    for (int32_t k = i + 1; k <= last && from < 0; ++k)
      if (gQueue[static_cast<size_t>(k)].beamCount != -20) from = k;
    for (int32_t k = i - 1; k >= first && from < 0; --k)
      if (gQueue[static_cast<size_t>(k)].beamCount != -20) from = k;
    if (from >= 0) {
      it.stemTop = gQueue[static_cast<size_t>(from)].stemTop;
      it.stemBottom = gQueue[static_cast<size_t>(from)].stemBottom;
    }
  }
  gBeam = Accumulator{};
  const float ws = StemPenWidth();
  int32_t i = first;
  while (i <= last) {
    if (!gQueue[static_cast<size_t>(i)].beamedToNext) {
      // Not recorded here, because the loop at the end records the tuplets of the whole group.
      DrawStemAndFlags(staff, i, i, false, draw, tablature);
      ++i;
      continue;
    }
    int32_t j = i;
    while (j < last && gQueue[static_cast<size_t>(j)].beamedToNext) ++j;
    DrawQueueItem* g = &gQueue[static_cast<size_t>(i)];
    const bool down = g[0].stemDown != 0;
    const int32_t count = j - i + 1;
    // The slope limit, then the beam line through the two (limited) ends.
    float a = down ? g[0].stemBottom : g[0].stemTop;
    float b = down ? g[count - 1].stemBottom : g[count - 1].stemTop;
    // A limit of 100 turns this off. The end that reaches less far is moved, so stems only grow:
    // four items, limit 10 and line spacing 5 allow 200 / 50 = 4 units of difference.
    if (style.slopeLimit != 100) {
      const float r = static_cast<float>(count * style.slopeLimit * static_cast<int32_t>(s.lineSpacingOut) / 50);
      if (!down) {
        if (a - b > r) a = b + r;
        else if (b - a > r) b = a + r;
      } else {
        if (b - a > r) a = b - r;
        else if (a - b > r) b = a - r;
      }
    }
    const float x0 = g[0].x, x1 = g[count - 1].x;
    // Items at one x, such as a run of a single item, would divide by zero; they take the mean of
    // both ends.
    auto lineAt = [&](float x) { return x1 == x0 ? (a + b) / 2 : a + (b - a) * (x - x0) / (x1 - x0); };
    int32_t n = 0;
    for (int32_t k = i; k <= j; ++k) n = std::max<int32_t>(n, GetItemBeamCount(k, rhythm));
    float shift = 0;
    // The largest distance by which a stem passes the line. Moving the whole line by it leaves no
    // stem shorter than asked: up stems at 100, 90, 100 put the beam at 90.
    for (int32_t k = 0; k < count; ++k) {
      const float line = lineAt(g[k].x);
      shift = std::max(shift, down ? g[k].stemBottom - line : line - g[k].stemTop);
    }
    // The pen hangs below its line, so for down stems the line is raised by one beam thickness to
    // bring the beam's lower edge to the stem ends.
    if (down && n != 0) shift -= static_cast<float>(ScaleToResolution(static_cast<int32_t>(gThickness)) / 4);
    // The third beam and those after it stack towards the heads, so the line moves out by one
    // thickness and gap for each.
    if (n >= 3) shift += static_cast<float>(ScaleToResolution(static_cast<int32_t>(gThickness + gGap)) * (n - 2) / 4);
    for (int32_t k = 0; k < count; ++k) {
      const float line = lineAt(g[k].x);
      if (down) g[k].stemBottom = g[k].beamY = line + shift;
      else g[k].stemTop = g[k].beamY = line - shift;
      if (IsMirrorDrawing()) g[k].stemOffset = down ? g[k].headWidth + ws : ScaleToResolution(1) + ws;
      else g[k].stemOffset = down ? 0 : g[k].headWidth - ws;
    }
    // The tablature's placement, for all the group's items before any beam
    // part is measured, so that neighbours meet on the moved beam line.
    for (int32_t k = 0; k < count; ++k) PlaceTablatureStem(tab, g[k], -g[k].headWidth / 2, g[k].headWidth / 2);

    for (int32_t k = i; k <= j; ++k) {
      DrawQueueItem& it = gQueue[static_cast<size_t>(k)];
      const float stemX = it.x + it.stemOffset;
      const int16_t colour = ItemColour(staff, it);
      if (draw && it.beamCount >= 0 && !it.linkIn && !it.linkOut) {
        SetScaledPen(StemWidth(), 1, 288, colour);
        StemLine(stemX, it.stemTop + 1, it.stemBottom);
      }
      int16_t left = -2, right = -2;
      GetItemBeamSides(i, j, k, rhythm, &left, &right);
      ForeColorIndex(colour);
      const int16_t own = GetItemBeamCount(k, rhythm);
      // Draws this item's share of the way to a neighbour; the two shares add up to the distance.
      auto part = [&](int16_t sideCount, int32_t neighbour) {
        const DrawQueueItem& nb = gQueue[static_cast<size_t>(neighbour)];
        const float d = std::fabs(nb.x - it.x);
        const int16_t other = GetItemBeamCount(neighbour, rhythm);
        float l;
        float farY;
        if (own == other) {
          l = d / 2;
          farY = (it.beamY + nb.beamY) / 2;
        } else {
          // The item with more beams gets a third of the way, but no more than the hook length,
          // and the other gets the rest. With h = 6, a distance of 30 splits into 6 and 24, and
          // one of 12 into 4 and 8.
          l = own < other ? (d / 3 <= h ? 2 * d / 3 : d - h) : (d / 3 <= h ? d / 3 : h);
          farY = static_cast<float>(static_cast<int32_t>(it.beamY) -
                                    MulDivRound(static_cast<int32_t>(it.beamY) - static_cast<int32_t>(nb.beamY),
                                                static_cast<int32_t>(l), static_cast<int32_t>(d)));
        }
        const float farX = neighbour < k ? stemX - l : stemX + l;
        AddBeamSegment(sideCount, it.stemDown, draw, stemX, it.beamY, farX, farY);
      };
      if (left >= -1 && !it.linkIn && k > i) part(left, k - 1);
      if (right >= -1 && !it.linkOut && k < j) part(right, k + 1);
    }
    // Level -2 differs from any drawable level, which forces out the pending stroke up to its
    // stored end.
    AddBeamSegment(-2, gBeam.down, draw, gBeam.endX, gBeam.endY, -1, -1);
    gBeam = Accumulator{};
    i = j + 1;
  }
  // The tuplets of the group: runs of items of one tuplet code.
  for (int32_t a = first; a <= last;) {
    int32_t b = a;
    const uint8_t code = static_cast<uint8_t>(gQueue[static_cast<size_t>(a)].tuplet.word & 0xFF);
    while (b < last && static_cast<uint8_t>(gQueue[static_cast<size_t>(b + 1)].tuplet.word & 0xFF) == code) ++b;
    // An end item that no beam reaches from the left takes the full head width as its offset. This
    // comes after its stem is drawn and before the item is copied into the list.
    if (b > first && !gQueue[static_cast<size_t>(b - 1)].beamedToNext)
      gQueue[static_cast<size_t>(b)].stemOffset = s.headWidthOut;
    const DrawQueueItem& head = gQueue[static_cast<size_t>(a)];
    SetStaffMusicFont(staff, static_cast<int16_t>(s.staffSize * head.noteSize / 100));
    const int16_t size = (head.tuplet.word & 0x400) ? int16_t{5} : int16_t{head.tuplet.rest[2]};
    // Runs without a tuplet number come here as well and are turned away by RecordTupletItems.
    RecordTupletItems(true, static_cast<int16_t>(s.headWidthOut), a, b, draw, (head.tuplet.word & 0x2000) ? 1 : 0,
                      size, head.tuplet.rest[3]);
    a = b + 1;
  }
}

// ---- The tuplet list ---------------------------------------------------------------------

void RecordTupletItems(bool run, int16_t headWidth, int32_t first, int32_t last, bool record, uint8_t side,
                       int16_t size, int16_t second) {
  const DrawQueueItem* head = GetDrawQueueItem(first);
  if (!record || !head || !(head->tuplet.word & 0x0F) || last < first) return;
  const size_t before = gTuplets.size();
  try {
    for (int32_t k = first; k <= last && k < GetDrawQueueCount(); ++k) {
      TupletListRecord r{};
      r.start = k == first ? 1 : 0;
      r.run = run ? 1 : 0;
      r.headWidth = headWidth;
      r.side = side;
      r.size = size;
      r.second = run ? second : 0;
      // A copy, so later changes to the queue do not reach it; its symbol pointer still refers to
      // the staff's data.
      r.item = gQueue[static_cast<size_t>(k)];
      gTuplets.push_back(r);
    }
  } catch (const std::bad_alloc&) {
    // Takes back the records already added, so the list does not keep half a tuplet.
    gTuplets.resize(before);
  }
}

int32_t GetTupletListCount() { return static_cast<int32_t>(gTuplets.size()); }

TupletListRecord* GetTupletListRecord(int32_t index) {
  return index >= 0 && index < GetTupletListCount() ? &gTuplets[static_cast<size_t>(index)] : nullptr;
}

void EmptyTupletList() { gTuplets.clear(); }

// Drops the records from count on, and ignores a count that is negative or not below the present
// size.
void TruncateTupletList(int32_t count) {
  if (count >= 0 && count < GetTupletListCount()) gTuplets.resize(static_cast<size_t>(count));
}

// A three-way result, not a less-than test: handed straight to std::sort, -1 and 1 would both
// count as true. Items without a symbol compare as time 0.
int CompareTupletItemsByTime(const TupletListRecord& a, const TupletListRecord& b) {
  const int32_t ta = a.item.symbol ? a.item.symbol->cachedTime : 0;
  const int32_t tb = b.item.symbol ? b.item.symbol->cachedTime : 0;
  return ta < tb ? -1 : ta > tb ? 1 : 0;
}

// Appends a finished item as it is, leaving the grouping mode and the smallest beam count
// untouched. When memory runs out the item is dropped, as in AddDrawQueueItem.
int32_t PushDrawQueueItem(const DrawQueueItem& item) {
  try {
    gQueue.push_back(item);
  } catch (const std::bad_alloc&) {
  }
  return GetDrawQueueCount() - 1;
}
