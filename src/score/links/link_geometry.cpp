// Index: pieces and anchors; chain ends; curve points; the pending list.
#include "score/links/link_geometry.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "score/links/element_links.h"
#include "score/time/measure_table.h"
#include "score/native/score_format.h"
#include "score/score_host.h"
#include "score/score_record.h"
#include "score/score_resolution.h"
#include "score/links/slur_shapes.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "score/links/symbol_geometry.h"

namespace {

// Two flag bits tested together: a symbol's flags ANDed with this are nonzero when either bit is
// set, not only when both are.
constexpr uint16_t kShiftedHeads = 0x100 | 8;

ScoreHandle ScoreOf(StaffHandle staff) { return staff && *staff ? (*staff)->score : nullptr; }

int32_t LayoutResolution(StaffHandle staff) {
  ScoreHandle score = ScoreOf(staff);
  // Without a usable score the resolution falls back to 72, which makes ToLayout return its input,
  // so a detached staff still gets distances in 72 dpi units.
  return score && *score && (*score)->resolutionH > 0 ? (*score)->resolutionH : 72;
}

int32_t ToLayout(StaffHandle staff, int32_t value) {
  if (value == 0) return 0;
  const int32_t r = static_cast<int32_t>(std::lround(static_cast<double>(value) * LayoutResolution(staff) / 72.0));
  // A nonzero offset keeps its sign and at least one unit: at a resolution of 30 a value of 1
  // gives 0.42, rounds to 0 and comes back as 1, and -1 comes back as -1.
  return r != 0 ? r : (value > 0 ? 1 : -1);
}

int32_t Scaled(StaffHandle staff, bool output, int32_t value) {
  return output ? ScaleToResolution(value) : ToLayout(staff, value);
}

// The staff's line spacing at the resolution of use, truncated.
int32_t LineSpacing(StaffHandle staff, bool output) {
  if (output && (*staff)->lineSpacingOut > 0) return static_cast<int32_t>((*staff)->lineSpacingOut);
  const int32_t resolution = output ? GetResolution() : LayoutResolution(staff);
  // The divisor 720 makes the stored spacing tenths of a 72 dpi unit: 60 gives 6 at 72 and 16 at
  // 200 (16.67 truncated). The product is taken in 64 bits so that a high resolution cannot
  // overflow it.
  return static_cast<int32_t>(static_cast<int64_t>((*staff)->lineSpacing) * resolution / 720);
}

int32_t HeadWidth(StaffHandle staff, int32_t index, bool output) {
  if (!output) return static_cast<int32_t>(std::trunc((*staff)->geometry.layoutHeadWidth));
  auto width = ScoreNotation().GetNoteHeadWidth;
  const int32_t w = width ? width(staff) : 0;
  // level2 works as a percentage, and 0 or less means full size: a width of 20 at level 75 becomes
  // 15. The symbol must exist; GetLinkAnchorPoint has looked it up before it asks.
  const int32_t level = GetStaffSymbol(staff, index)->level2;
  return level > 0 ? w * level / 100 : w;
}

int32_t NoteY(StaffHandle staff, int32_t index, int32_t tablatureMode, bool output) {
  // The tablature height needs notation's slot. When the slot is empty the note falls through to
  // its ordinary staff height, so a y comes back either way.
  if (tablatureMode)
    if (auto y = ScoreNotation().GetTablatureNoteY) return y(staff, index, output);
  return output ? GetSymbolNoteY(staff, index) : GetSymbolNoteYLayout(staff, index);
}

bool StemDown(StaffHandle staff, int32_t index) {
  const StaffSymbol* s = GetStaffSymbol(staff, index);
  return s && (s->flags & kStemDown);
}

// The chord's members from its first to its last, bounded by the staff.
template <class Visit>
void ForChord(StaffHandle staff, int32_t index, Visit visit) {
  // The count is read once, so visit must not add or remove symbols. A negative chord start visits
  // nothing.
  const int32_t count = (*staff)->symbolCount;
  for (int32_t i = FindChordStart(staff, index); i >= 0 && i < count; ++i) {
    visit(i);
    if (!(GetStaffSymbol(staff, i)->flags & chordNext)) break;
  }
}

}  // namespace

// ---- Pieces and anchors ----

bool GetNoteSplitInfo(StaffHandle staff, int32_t symbolIndex, int32_t* time, int32_t* firstLength,
                      int32_t* lastStart, int32_t* lastLength) {
  const StaffSymbol* s = GetStaffSymbol(staff, symbolIndex);
  const int32_t t = s ? GetSymbolTime(staff, symbolIndex) : 0;
  // The duration is cut so that t + d stays within 32 bits for the sums below. A negative tick
  // counts as 0 here, because subtracting it would itself overflow.
  const int32_t d = s ? static_cast<int32_t>(std::min<uint32_t>(s->duration, INT32_MAX - std::max(t, 0))) : 0;
  int32_t first = d, start = 0, length = 0;
  bool pieces = false;
  if (s && s->pitch >= 0) {
    if (auto written = ScoreNotation().GetNoteWrittenPieces) {
      // Notation's answer is final when its slot is filled; the bar line rule applies only without
      // it.
      pieces = written(staff, symbolIndex, &first, &start, &length);
    } else if (ScoreHandle score = ScoreOf(staff); score && d > 0) {
      // Without notation a note is cut only at the bar lines it crosses.
      // The measure query answers for the tick after the one asked.
      const int32_t m0 = FindMeasureAtTime(score, t - 1);
      // The two queries look up the measures of the note's first tick t and its last tick t + d -
      // 1. With a bar line at 4000, a note at 3000 lasting 2000 is cut into 1000 and 1000, the
      // last piece starting at 4000. One lasting 1000 ends on the bar line, so its last tick 3999
      // lies in the same measure and it stays whole.
      const int32_t m1 = FindMeasureAtTime(score, t + d - 2);
      if (m1 > m0) {
        pieces = true;
        // Only the outer pieces are reported. A note that crosses several bar lines also fills the
        // measures between them, so the two lengths can add up to less than the duration.
        first = GetMeasureStartTime(score, m0 + 1) - t;
        start = GetMeasureStartTime(score, m1);
        length = t + d - start;
      }
    }
  }
  // Resets whatever the slot may have written before it answered false, so that an unsplit note
  // gives its full duration and zeros.
  if (!pieces) {
    first = d;
    start = length = 0;
  }
  if (time) *time = t;
  if (firstLength) *firstLength = first;
  if (lastStart) *lastStart = start;
  if (lastLength) *lastLength = length;
  return pieces;
}

// Builds the point in three steps: the y of one head or of the chord's outermost head, the x of
// the note or of its last written piece, and then, unless plain, a move to the head's right edge.
// x and y are written only on success and either may be null.
bool GetLinkAnchorPoint(StaffHandle staff, int32_t symbolIndex, bool plain, bool afterEnd, bool chordWide,
                        int32_t tablatureMode, bool output, int32_t* x, int32_t* y) {
  const StaffSymbol* s = GetStaffSymbol(staff, symbolIndex);
  if (!s) return false;
  if (tablatureMode && !(*staff)->tablature) return false;
  int32_t ay = NoteY(staff, symbolIndex, tablatureMode, output);
  // Only heads of the same duration count, so another voice sharing the chord does not pull the
  // link away. y grows downward: with heads at 40, 46 and 52, plain takes 40 and the other side
  // 52. The first match replaces the note's own y instead of being compared with it.
  if (chordWide) {
    const uint32_t duration = s->duration;
    bool met = false;
    ForChord(staff, symbolIndex, [&](int32_t i) {
      const StaffSymbol* m = GetStaffSymbol(staff, i);
      if (m->duration != duration || m->pitch < 0) return;
      const int32_t my = NoteY(staff, i, tablatureMode, output);
      ay = !met ? my : plain ? std::min(ay, my) : std::max(ay, my);
      met = true;
    });
  }
  int32_t ax = output ? GetSymbolLayoutX(staff, symbolIndex) : GetSymbolDisplayX(staff, symbolIndex);
  int32_t lastStart = 0;
  // A note cut at a bar line is left from its last written piece, so the x comes from that piece's
  // tick. An unsplit note keeps the x found above.
  if (afterEnd && GetNoteSplitInfo(staff, symbolIndex, nullptr, nullptr, &lastStart, nullptr)) {
    ScoreHandle score = ScoreOf(staff);
    auto xOfTime = ScoreEngraving().GetXOfTime;
    ax = output && xOfTime ? xOfTime(score, lastStart) : TimeToXPosition(score, lastStart);
    if (auto offset = ScoreEngraving().GetNoteXOffset) ax += offset(staff, symbolIndex);
    if (!output && (GetStaffSymbol(staff, symbolIndex)->flags & kShiftedHeads)) ax -= HeadWidth(staff, symbolIndex, false);
  }
  if (!plain) {
    // The point is drawn in from the right edge by a quarter of the scaled line thickness, and by
    // at least 1. A head 12 wide with a thickness of 8 moves x by 10; with a thickness of 3 the
    // quarter truncates to 0 and x moves by 11.
    const int32_t quarterLine = Scaled(staff, output, CurrentScoreFormat()->thicknesses6[0]) / 4;
    ax += HeadWidth(staff, symbolIndex, output) - std::max(1, quarterLine);
  }
  if (x) *x = ax;
  if (y) *y = ay;
  return true;
}

bool GetLinkStemPoint(StaffHandle staff, int32_t symbolIndex, bool stemDown, bool linkStart, int32_t tablatureMode,
                      int32_t* x, int32_t* y) {
  // stemDown can stand in for plain because plain means both things a down stem needs: the head's
  // left edge and the chord's top head. A stem up takes the right edge and the bottom head.
  return GetLinkAnchorPoint(staff, symbolIndex, stemDown, linkStart, true, tablatureMode, true, x, y);
}

// ---- Chain ends ----

int32_t AdjustTieEndY(StaffHandle staff, int32_t symbolIndex, int32_t tablatureMode, bool output, int32_t y) {
  if (!GetStaffSymbol(staff, symbolIndex)) return y;
  const bool down = StemDown(staff, symbolIndex);
  // The chord's anchor on the stem's side: its top for a stem up.
  int32_t other = y;
  // The opposite value of plain asks for the outermost head on the stem's side. If that anchor
  // cannot be found, the distance becomes 0 and only the stem length is added.
  if (!GetLinkAnchorPoint(staff, symbolIndex, !down, false, true, tablatureMode, output, nullptr, &other)) other = y;
  const int32_t d = std::abs(y - other);
  auto stem = output ? ScoreNotation().GetStemLengthPixels : ScoreNotation().GetStemLengthLayout;
  const int32_t length = stem ? stem(staff, symbolIndex) : 0;
  // For a stem up with y at 52, the top head at 40 and a stem of 30, the tip is 52 - 12 - 30 = 10.
  // A down stem adds instead, as y grows downward.
  return down ? y + d + length : y - d - length;
}

bool GetTieChainEnds(StaffHandle staff, int32_t symbolIndex, int32_t kind, int32_t tablatureMode, bool output,
                     int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  StaffHandle firstStaff = nullptr, lastStaff = nullptr;
  int32_t first = -1, last = -1;
  // A chain of one note has no second end to draw a line to. The two ends may lie on different
  // staves, so each keeps its own staff handle from here on.
  if (FindTieChain(staff, symbolIndex, &firstStaff, &first, &lastStaff, &last, nullptr) < 2) return false;
  int32_t ax = 0, ay = 0, bx = 0, by = 0;
  if (!GetLinkAnchorPoint(firstStaff, first, StemDown(firstStaff, first), kind == kLinkTie, true, tablatureMode,
                          output, &ax, &ay))
    return false;
  // A tie takes the y of the chain's last note itself, a slur that of the chord's outer head.
  // AdjustTieEndY then adds the distance to the head on the stem's side, so for a note both
  // starting values lead to the same stem tip.
  if (!GetLinkAnchorPoint(lastStaff, last, StemDown(lastStaff, last), false, kind == kLinkSlur, tablatureMode, output,
                          &bx, &by))
    return false;
  if (x0) *x0 = ax;
  if (y0) *y0 = AdjustTieEndY(firstStaff, first, tablatureMode, output, ay);
  if (x1) *x1 = bx;
  if (y1) *y1 = AdjustTieEndY(lastStaff, last, tablatureMode, output, by);
  return true;
}

// ---- Curve points ----

namespace {

// The record of the link of a kind that starts at the symbol, and the staff
// and symbol it ends on; false when there is none or its end is missing.
bool FindLinkEnd(StaffHandle staff, int32_t symbolIndex, int32_t recordIndex, int32_t kind,
                 const SymbolAttributeRecord** record, StaffHandle* endStaff, int32_t* endSymbol) {
  if (!GetStaffSymbol(staff, symbolIndex)) return false;
  const SymbolAttributeRecord* r = recordIndex >= 0 ? GetAttributeRecord(staff, recordIndex)
                                                    : GetSymbolAttributeRecordPtr(staff, symbolIndex);
  // 0xFFFF stays in partner when the link ends on the same staff. Another value is a staff index
  // and is checked against the staff count before it is used.
  uint16_t partner = 0xFFFF;
  const uint32_t id = GetRecordLinkOut(r, kind, &partner);
  if (!id) return false;
  StaffHandle other = staff;
  if (partner != 0xFFFF) {
    ScoreHandle score = ScoreOf(staff);
    other = score && *score && partner < (*score)->staffCount ? GetScoreStaff(score, partner) : nullptr;
  }
  // The outputs are filled even when the search fails. A record with a negative end therefore
  // means a link whose end is lost, while an untouched record means no link, and
  // ComputeLinkCurvePoints relies on that difference.
  const int32_t e = other ? FindElementLinkInNear(other, id, staff, kind, symbolIndex) : -1;
  *record = r;
  *endStaff = e >= 0 ? other : nullptr;
  *endSymbol = e;
  return e >= 0;
}

bool SlurAnchorsOf(bool output, StaffHandle staff, int32_t symbolIndex, int32_t tablatureMode, bool tieLike,
                   StaffHandle other, int32_t e, SlurAnchors* out) {
  int32_t sx = 0, sy = 0, ex = 0, ey = 0;
  // The afterEnd arguments are opposite on purpose. An ordinary slur spans the notes' whole
  // written length, from the first piece of its start to the last piece of its end. A tie-like one
  // bridges only the gap, from the last piece of its start to the first piece of its end.
  if (!GetLinkAnchorPoint(staff, symbolIndex, true, tieLike, false, tablatureMode, output, &sx, &sy) ||
      !GetLinkAnchorPoint(other, e, true, !tieLike, false, tablatureMode, output, &ex, &ey))
    return false;
  out->endStaff = other;
  out->end = e;
  out->start = {sx, sy};
  out->finish = {ex, ey};
  // On a tablature both staves must carry one for the offsets to mean anything.
  out->offsetsY = !tablatureMode || ((*staff)->tablature && (*other)->tablature);
  return true;
}

}  // namespace

bool ComputeSlurAnchors(bool output, StaffHandle staff, int32_t symbolIndex, int32_t tablatureMode,
                        SlurAnchors* anchors) {
  const SymbolAttributeRecord* r = nullptr;
  StaffHandle other = nullptr;
  int32_t e = -1;
  if (!FindLinkEnd(staff, symbolIndex, -1, kLinkSlur, &r, &other, &e)) return false;
  // The record index -1 above selects the symbol's own record, the same one IsTieLikeSlur judges,
  // so both questions concern one slur.
  return SlurAnchorsOf(output, staff, symbolIndex, tablatureMode, IsTieLikeSlur(staff, symbolIndex), other, e,
                       anchors);
}

void SlurCurvePoints(bool output, StaffHandle staff, const SlurAnchors& anchors, const SlurBlock& slur,
                     LinkPoint* start, LinkPoint* middle, LinkPoint* end) {
  // When this is false only the vertical offsets are dropped; the horizontal ones still apply to
  // both ends.
  const bool offsetsY = anchors.offsetsY;
  const LinkPoint a = {anchors.start.x + Scaled(staff, output, slur.startX),
                       anchors.start.y + (offsetsY ? Scaled(staff, output, slur.startY) : 0)};
  if (start) *start = a;
  if (!middle && !end) return;  // the first fitting pass asks for the start only
  const LinkPoint z = {anchors.finish.x + Scaled(staff, output, slur.endX),
                       anchors.finish.y + (offsetsY ? Scaled(staff, output, slur.endY) : 0)};
  LinkPoint m;
  // middlePosition is in thousandths of the way from start to end, and middleHeight in thousandths
  // of a line spacing from the midpoint of the two y values, negative upward. With ends (100, 50)
  // and (300, 60), position 500, height -1000 and a spacing of 8, the middle is (200, 47).
  m.x = a.x + static_cast<int32_t>(static_cast<int64_t>(slur.middlePosition) * (z.x - a.x) / 1000);
  m.y = (a.y + z.y) / 2 +
        static_cast<int32_t>(static_cast<int64_t>(slur.middleHeight) * LineSpacing(staff, output) / 1000);
  if (middle) *middle = m;
  if (end) *end = z;
}

bool ComputeLinkCurvePoints(bool output, StaffHandle staff, int32_t symbolIndex, int32_t tablatureMode,
                            int32_t recordIndex, LinkPoint* start, LinkPoint* middle, LinkPoint* end,
                            uint32_t* secondStyle, int32_t kind, StaffHandle* endStaff, int32_t* endSymbol) {
  const SymbolAttributeRecord* r = nullptr;
  StaffHandle other = nullptr;
  int32_t e = -1;
  const bool found = FindLinkEnd(staff, symbolIndex, recordIndex, kind, &r, &other, &e);
  if (!r) return false;  // no link at all: the ends stay as they were
  // Reported before the failure return, so a caller learns of a lost end as a null staff and a
  // negative symbol.
  if (endStaff) *endStaff = other;
  if (endSymbol) *endSymbol = e;
  if (!found) return false;
  LinkPoint a{}, m{}, z{};
  if (kind == kLinkTie) {
    const TieBlock tie = r->tie;
    int32_t sx = 0, sy = 0, ex = 0, ey = 0;
    if (!GetLinkAnchorPoint(staff, symbolIndex, StemDown(staff, symbolIndex), true, true, tablatureMode, output, &sx,
                            &sy) ||
        !GetLinkAnchorPoint(other, e, StemDown(other, e), false, true, tablatureMode, output, &ex, &ey))
      return false;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The line through the whole chain's ends shapes each tie in it. Only the x values of this
    // tie's own anchors are passed on; their y values are not used.
    if (!GetTieChainEnds(staff, symbolIndex, kind, tablatureMode, output, &x0, &y0, &x1, &y1)) return false;
    const CurvePoints p = ComputeTieCurvePoints(sx, ex, tie.shape[0], x0, y0, x1, y1);
    a = {p.startX, p.startY};
    m = {p.middleX, p.middleY};
    z = {p.endX, p.endY};
  } else {
    const SlurBlock slur = r->slur;
    // IsTieLikeSlur looks up the record by symbol, so its answer would not apply to a record given
    // by index; such a slur is always placed as an ordinary one.
    const bool tieLike = recordIndex < 0 && IsTieLikeSlur(staff, symbolIndex);
    SlurAnchors anchors;
    if (!SlurAnchorsOf(output, staff, symbolIndex, tablatureMode, tieLike, other, e, &anchors)) return false;
    SlurCurvePoints(output, staff, anchors, slur, &a, &m, &z);
    // Written for slurs only; for a tie the caller's value stays as it was.
    if (secondStyle) *secondStyle = slur.secondStyle;
  }
  if (start) *start = a;
  if (middle) *middle = m;
  if (end) *end = z;
  return true;
}

// ---- The pending list ----

namespace {

// Holds a staff index and not a handle, because the staff is looked up again when the list is
// flushed and may be gone by then.
struct PendingLink {
  uint16_t staffIndex;
  int32_t symbolIndex;
  uint32_t drawingPosition;
  uint8_t tablatureMode;
  uint8_t kind;
};

std::vector<PendingLink>& Pending() {
  static std::vector<PendingLink> list;
  return list;
}

}  // namespace

// Entries are not compared, so a link added twice is drawn twice. Drawing follows the order of
// adding.
void AddPendingLink(StaffHandle staff, uint32_t drawingPosition, int32_t symbolIndex, int32_t tablatureMode,
                    int32_t kind) {
  if (!staff || !*staff) return;
  Pending().push_back({static_cast<uint16_t>((*staff)->index), symbolIndex, drawingPosition,
                       static_cast<uint8_t>(tablatureMode), static_cast<uint8_t>(kind)});
}

int32_t CountPendingLinks() { return static_cast<int32_t>(Pending().size()); }

void FlushPendingTies(ScoreHandle score) {
  std::vector<PendingLink> list;
  // The list is emptied before anything is drawn, so a link added during the drawing goes into a
  // fresh list and cannot disturb the loop. A missing score discards the waiting links.
  list.swap(Pending());
  if (!score || !*score) return;
  int32_t clipLeft = INT32_MIN;
  for (const PendingLink& item : list)
    if (StaffHandle staff = item.staffIndex < (*score)->staffCount ? GetScoreStaff(score, item.staffIndex) : nullptr)
      clipLeft = std::max<int32_t>(clipLeft, (*staff)->frame.left);
  // The limit is the rightmost left edge among the listed staves plus the header: edges 40 and 55
  // with a header of 30 give 85. INT32_MIN means that no staff was found and must not be shifted.
  if (clipLeft != INT32_MIN) clipLeft += (*score)->headerWidth;
  auto draw = ScoreNotation().DrawLinkCurve;
  for (const PendingLink& item : list) {
    StaffHandle staff = item.staffIndex < (*score)->staffCount ? GetScoreStaff(score, item.staffIndex) : nullptr;
    const StaffSymbol* s = GetStaffSymbol(staff, item.symbolIndex);
    if (!s) continue;  // the staff changed since the item was listed
    const bool tablature = (*staff)->tablature != nullptr;
    const bool tablatureStaff = (*staff)->kind == kTablatureStaff;
    if (item.tablatureMode == 0 && tablatureStaff && !tablature) continue;
    // Ties on a tablature need notation's consent, and an empty slot counts as a refusal. Slurs
    // are not asked about.
    if (item.tablatureMode != 0 && item.kind == kLinkTie && tablature) {
      auto ties = ScoreNotation().TablatureDrawsTies;
      if (!ties || !ties(staff)) continue;
    }
    if (!draw) continue;
    // On a tablature staff a link of the notation is placed on the standard
    // staff's lines for the drawing.
    StaffKindHandlers& slots = (*staff)->kindHandlers;
    // The handlers belong to the staff and outlive this drawing, so they are saved here and put
    // back after each item.
    const NoteYSlot savedY = slots.NoteY, savedLayout = slots.NoteYLayout;
    if (item.tablatureMode == 0 && tablatureStaff)
      if (auto standard = ScoreNotation().GetStandardNotePlacement) standard(&slots.NoteY, &slots.NoteYLayout);
    draw(staff, item.drawingPosition, item.symbolIndex, item.tablatureMode, s->attrIndex, item.kind, clipLeft);
    // The record is reached again through the handle, which the drawing may have emptied; the
    // slots reference taken earlier is not used after the call.
    if (*staff) {
      (*staff)->kindHandlers.NoteY = savedY;
      (*staff)->kindHandlers.NoteYLayout = savedLayout;
    }
  }
}

// ---- Drawing while notes are drawn ----

void DrawOrDeferLinks(StaffHandle staff, uint32_t drawingPosition, int32_t symbolIndex, const StaffSymbol* symbol,
                      int32_t tablatureMode, int32_t recordIndex) {
  if (!staff || !*staff || !symbol) return;
  const SymbolAttributeRecord* r = recordIndex >= 0 ? GetAttributeRecord(staff, recordIndex)
                                                    : GetSymbolAttributeRecordPtr(staff, symbolIndex);
  if (!r || r->freeSlot) return;
  uint16_t partner = 0xFFFF;
  // One record can hold both a slur and a tie, so the two are handled independently and a note may
  // draw one and list the other.
  if (GetRecordLinkOut(r, kLinkSlur, &partner)) {
    // A slur whose end staff is already drawn (this one or one above) goes
    // at once; one to a later staff waits until the page's staves are placed.
    const bool endDrawn = partner == 0xFFFF || partner <= static_cast<uint16_t>(std::max<int16_t>((*staff)->index, 0));
    if (endDrawn) {
      if (auto draw = ScoreNotation().DrawLinkCurve)
        draw(staff, drawingPosition, symbolIndex, tablatureMode, recordIndex, kLinkSlur, INT32_MIN);
    } else {
      // The pending entry has no place for recordIndex; the flush takes the symbol's own attrIndex
      // instead.
      AddPendingLink(staff, drawingPosition, symbolIndex, tablatureMode, kLinkSlur);
    }
  }
  if (GetRecordLinkOut(r, kLinkTie, &partner)) AddPendingLink(staff, drawingPosition, symbolIndex, tablatureMode, kLinkTie);
}

void DrawLinkStem(StaffHandle staff, const StaffSymbol* symbol, int32_t x, int32_t y, int32_t yEnd) {
  if (!staff || !*staff || !symbol || symbol->pitch < 0) return;
  // Both conditions must hold: a shorter note with the same mark byte still gets its stem.
  if (symbol->duration >= 80640 && symbol->markByte == 26) return;
  const ScoreNotationProcs& n = ScoreNotation();
  if (!n.DrawObjectLine) return;
  const bool down = (symbol->flags & kStemDown) != 0;
  const bool other = (symbol->flags & kShiftedHeads) != 0;
  const float from = static_cast<float>(y) + (n.GetStemAttachOffset ? n.GetStemAttachOffset(symbol->markByte, down, other) : 0);
  const int16_t colour = (*staff)->geometry.displayMode == 1 ? int16_t{247} : (*staff)->geometry.colorIndex;
  // Calculated in floating point, with a floor of one pixel so that a thin pen stays visible: a
  // format value of 2 at 72 dpi gives 0.5 and is drawn 1 wide.
  const float width = std::max(1.0f, static_cast<float>(GetResolution()) * CurrentScoreFormat()->thicknesses6[8] / 288);
  n.DrawObjectLine(static_cast<float>(x), from, static_cast<float>(x), static_cast<float>(yEnd), width, colour);
}
