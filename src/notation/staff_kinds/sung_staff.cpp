/*
 * Draws and edits a four-line staff whose notes are joined into neumes. The installer puts the
 * functions here into the staff's handler slots. For drawing, symbols linked by a slur id are
 * collected into a NeumeGroup, the group's shape number picks a row of the element table, boxes
 * are laid out in layout units, and these are scaled to output units and painted. Hit testing uses
 * the same groups in layout units, and syllable slots follow the same slur ids. All of this relies
 * on slurs that do not nest or overlap, which the repair functions restore.
 */
#include "notation/staff_kinds/sung_staff.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engraving/drawing/drawing_helpers.h"
#include "engraving/drawing/mirror.h"
#include "engraving/music_font/music_font.h"
#include "engraving/drawing/page_drawing.h"
#include "engraving/layout/page_layout.h"
#include "engraving/resolution.h"
#include "engraving/layout/staff_measure_geometry.h"
#include "foundation/saturate.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/polygons.h"
#include "graphics/graphics_port.h"
#include "notation/format_fields.h"
#include "notation/notes/note_glyphs.h"
#include "notation/staff_kinds/standard_staff.h"
#include "score/instruments/staff_play_settings.h"
#include "score/links/symbol_geometry.h"
#include "score/native/score_format.h"
#include "score/score_handles.h"
#include "score/staff_kinds.h"
#include "score/staff_symbols.h"
#include "score/structure/score_maintenance.h"
#include "score/symbol_attributes.h"
#include "score/time/accidentals.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_attributes.h"
#include "score/time/measure_table.h"
#include "text/staff_texts/text_bands.h"

namespace {

constexpr uint16_t kNeumeExcluded = 0x200;  // flag bit 9: the note stays out of neumes
// Notes below this duration count as short, which selects the separate shape numbers from 16 up
// for groups of two and three notes.
constexpr int32_t kShortTicks = 20160;
constexpr int16_t kFlatGlyph = 98, kNaturalGlyph = 110, kSharpGlyph = 35, kDotGlyph = 46;
constexpr int32_t kTenutoCode = 59, kVerticalEpisemaCode = 84;
// The episema's pen: one point (over a base of 576).
constexpr int16_t kEpisemaPen = 8;

// Points to output units, for drawing. Layout code must use LayoutPoints instead, since the two
// resolutions can differ.
float Pt(float v) { return ScaleToResolutionF(v); }

// Points to layout units, using the score's own horizontal resolution. A missing score or a
// resolution of zero or less falls back to 72, where a point is one unit. At 144, 2 points give 2
// * 144 / 72 = 4.
float LayoutPoints(StaffHandle staff, float v) {
  ScoreHandle score = (*staff)->score;
  const int16_t r = score && *score && (*score)->resolutionH > 0 ? (*score)->resolutionH : 72;
  return v * r / 72.0f;
}

// The reference line is staff position 0, and y grows downward, so position p lies at reference -
// p * spacing. The Out versions serve drawing and the Layout versions serve boxes and hit testing.
// A calculation must not mix the two.
double ReferenceOut(StaffHandle staff) { return (*staff)->frame.top + (*staff)->geometry.refLineDistanceOut; }
double ReferenceLayout(StaffHandle staff) {
  return static_cast<double>((*staff)->geometry.layoutFrame.top) + (*staff)->geometry.layoutRefLineDistance;
}
double SpacingOut(StaffHandle staff) { return (*staff)->lineSpacingOut; }
double SpacingLayout(StaffHandle staff) { return (*staff)->geometry.layoutLineSpacing; }

// Diatonic number of a pitch: seven an octave.
int32_t DiatonicNumber(int32_t pitch) {
  // Raised notes share the number of the letter below them: 60 and 61 both give 5 * 7 + 0 = 35,
  // and 62 gives 36.
  static constexpr int32_t kStep[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
  // Keeps the remainder below from going negative and indexing outside the table.
  pitch = std::clamp(pitch, 0, 127);
  return pitch / 12 * 7 + kStep[pitch % 12];
}

// Returns null both for a missing symbol and for one without attributes, so the callers need one
// test.
SymbolAttributeRecord* Attributes(StaffHandle staff, int32_t index) {
  const StaffSymbol* s = GetStaffSymbol(staff, index);
  if (!s || s->attrIndex < 0) return nullptr;
  return GetAttributeRecord(staff, s->attrIndex);
}

// Id of the slur that starts at this symbol, or 0 when none does. A neume runs from the symbol
// with an outgoing id to the one whose incoming id is equal.
uint32_t SlurOut(StaffHandle staff, int32_t index) {
  const SymbolAttributeRecord* r = Attributes(staff, index);
  return r ? r->slur.ends.outId : 0;
}

uint32_t SlurIn(StaffHandle staff, int32_t index) {
  const SymbolAttributeRecord* r = Attributes(staff, index);
  return r ? r->slur.ends.inId : 0;
}

bool IsNeumeNote(const StaffSymbol* s) { return s && s->pitch >= 0 && !(s->flags & kNeumeExcluded); }

// The staff's note colour wins if it is above 0, then the staff's own colour. If that is negative,
// the current foreground colour is used, so the result depends on the port's state at the time of
// the call.
int16_t NoteColour(StaffHandle staff) {
  const int16_t c = (*staff)->noteColorIndex > 0 ? (*staff)->noteColorIndex : (*staff)->geometry.colorIndex;
  return c >= 0 ? c : static_cast<int16_t>(GetForeColorIndex());
}

void SetColour(int16_t index) {
  RGBColor c{};
  GetIndexedColor(index, &c);
  RGBForeColor(&c);
}

void Segment(double x1, double y1, double x2, double y2) {
  MirrorMoveToF(static_cast<float>(x1), static_cast<float>(y1));
  MirrorLineToF(static_cast<float>(x2), static_cast<float>(y2));
}

// Fills the outline and then frames it, so the current pen size adds to the painted shape. The
// first point is repeated at the end to close the outline, and fewer than three points draw
// nothing.
void FillPoints(const double (*points)[2], int32_t n) {
  if (n < 3) return;
  PolygonHandle polygon = OpenPoly();
  MirrorMoveTo(SaturateToPlaneInt16(std::lround(points[0][0])), SaturateToPlaneInt16(std::lround(points[0][1])));
  for (int32_t i = 1; i < n; ++i)
    MirrorLineTo(SaturateToPlaneInt16(std::lround(points[i][0])), SaturateToPlaneInt16(std::lround(points[i][1])));
  MirrorLineTo(SaturateToPlaneInt16(std::lround(points[0][0])), SaturateToPlaneInt16(std::lround(points[0][1])));
  // Recording is ended before the null test, so that a failed OpenPoly does not leave the port
  // collecting lines.
  ClosePoly();
  if (!polygon) return;
  PaintPoly(polygon);
  FramePoly(polygon);
  KillPoly(polygon);
}

// The square head: corners cut by 30 % of the side; on the two corners of one
// diagonal the cut is rounded (a cubic whose control points lie 0.4477 of
// the cut short of the corner), sampled into the outline.
void DrawPunctumShape(double cx, double cy, double size, bool leaning) {
  if (size <= 0) return;
  const double h = size / 2, cut = std::min(0.3 * size, h);
  const double l = cx - h, r = cx + h, t = cy - h, b = cy + h;
  // Corners in order top-left, top-right, bottom-right, bottom-left; each
  // with the point before it and after it on the outline.
  const double corners[4][6] = {{l, t, l, t + cut, l + cut, t},
                                {r, t, r - cut, t, r, t + cut},
                                {r, b, r, b - cut, r - cut, b},
                                {l, b, l + cut, b, l, b - cut}};
  // Share of the way from the cut's end to the corner, about 0.552, which makes the cubic follow a
  // quarter circle closely. With size 10 the cut is 3 and each control point lies about 1.66 from
  // the cut's end.
  constexpr double kControl = 1 - 0.44777155;
  constexpr int32_t kSteps = 4;
  // Room for every corner being rounded. Two rounded corners of 5 points and two plain ones of 2
  // use 14 of the 20 places.
  double outline[4 * (kSteps + 1)][2];
  int32_t n = 0;
  for (int32_t c = 0; c < 4; ++c) {
    const double* k = corners[c];
    // Corners count clockwise from top-left. The plain form rounds top-left and bottom-right, the
    // leaning form the other two.
    const bool rounded = leaning ? (c == 1 || c == 3) : (c == 0 || c == 2);
    if (!rounded) {
      outline[n][0] = k[2], outline[n][1] = k[3], ++n;
      outline[n][0] = k[4], outline[n][1] = k[5], ++n;
      continue;
    }
    const double p0x = k[2], p0y = k[3], p3x = k[4], p3y = k[5];
    const double p1x = p0x + (k[0] - p0x) * kControl, p1y = p0y + (k[1] - p0y) * kControl;
    const double p2x = p3x + (k[0] - p3x) * kControl, p2y = p3y + (k[1] - p3y) * kControl;
    // Both ends are included, so a rounded corner meets the straight edges exactly at its cut
    // points.
    for (int32_t s = 0; s <= kSteps; ++s) {
      const double u = static_cast<double>(s) / kSteps, v = 1 - u;
      outline[n][0] = v * v * v * p0x + 3 * v * v * u * p1x + 3 * v * u * u * p2x + u * u * u * p3x;
      outline[n][1] = v * v * v * p0y + 3 * v * v * u * p1y + 3 * v * u * u * p2y + u * u * u * p3y;
      ++n;
    }
  }
  FillPoints(outline, n);
}

// Per shape and note: the x offset in units of (square size - 2 points) and
// the elements (S square, R rhombus, L joining line, T stem, O oblique stroke).
struct NeumeElements {
  float offset;
  // Null where the shape has no such note. ElementsOf turns that into a null result.
  const char* elements;
};
// The row is the number NeumeShape returns: 0 and 1 for one note, 2 and 3 for two, 4 to 7 for
// three, 8 to 15 for four. Rows 16 to 22 serve groups of two or three that contain a short note.
// Reordering rows means changing NeumeShape too.
constexpr NeumeElements kNeumeTable[23][kMaxNeumeNotes] = {
    {{0, "S"}, {}, {}, {}},
    {{0, "SL"}, {}, {}, {}},
    {{0, "SL"}, {0, "S"}, {}, {}},
    {{0, "SLT"}, {1.2f, "S"}, {}, {}},
    {{0, "SL"}, {1, "SL"}, {1, "S"}, {}},
    {{0, "SL"}, {1, "SL"}, {2, "S"}, {}},
    {{-1, "OT"}, {1, "L"}, {1, "S"}, {}},
    {{0, "SL"}, {1.5f, "R"}, {2.5f, "R"}, {}},
    {{0, "SL"}, {0, "S"}, {1, "SL"}, {1, "S"}},
    {{0, "SL"}, {0, "S"}, {1.8f, "SLT"}, {3, "S"}},
    {{0, "SL"}, {1, "SL"}, {2, "SL"}, {3, "SL"}},
    {{0, "SL"}, {0, "S"}, {1.5f, "R"}, {2.5f, "R"}},
    {{0, "SLT"}, {1, "S"}, {2.5f, "SL"}, {2.5f, "S"}},
    {{-2, "OT"}, {0, "L"}, {1.4f, "SL"}, {2.5f, "S"}},
    {{0, "SL"}, {1.5f, "R"}, {2.5f, "R"}, {4, "S"}},
    {{0, "SL"}, {1.5f, "R"}, {2.5f, "R"}, {3.5f, "R"}},
    {{0, "SLT"}, {0, "S"}, {}, {}},
    {{0, "SL"}, {0, "S"}, {}, {}},
    {{0, "SL"}, {1, "SL"}, {1, "S"}, {}},
    {{0, "SL"}, {1.5f, "SL"}, {1.5f, "S"}, {}},
    {{0, "SLT"}, {1, "SL"}, {1, "S"}, {}},
    {{0, "SL"}, {1, "SL"}, {1, "S"}, {}},
    {{0, "SL"}, {0.8f, "SL"}, {2, "S"}, {}},
};

// A group whose shape is -1 gets null here, so it is laid out with offset 0 and draws no heads or
// lines.
const NeumeElements* ElementsOf(const NeumeGroup& g, int32_t k) {
  if (g.shape < 0 || g.shape >= 23 || k < 0 || k >= kMaxNeumeNotes) return nullptr;
  const NeumeElements* e = &kNeumeTable[g.shape][k];
  return e->elements ? e : nullptr;
}

bool Has(const NeumeElements* e, char c) { return e && e->elements && std::strchr(e->elements, c); }

// Measure 0 and below always begin a system. Outside page view no later measure does, and in page
// view the blocks of all pages are searched for a music system starting at m.
bool BeginsSystemAt(ScoreHandle score, int32_t m) {
  if (m <= 0) return true;
  if (!IsScorePageView(score)) return false;
  for (int32_t p = 0; p < GetScorePageCount(score); ++p) {
    PageRecord* page = GetScorePage(score, p);
    for (int32_t b = 0; b < CountPageBlocks(page); ++b) {
      const PageSystemRecord* s = GetPageBlock(page, b);
      if (s->kind == kBlockMusicSystem && s->firstMeasure == m) return true;
    }
  }
  return false;
}

// Vertical place of a symbol, in layout or output units. The pitch of the clef in force at the
// tick falls on the reference line, and each diatonic step moves half a space. With spacing 8, a
// note two steps above the clef pitch lies at reference - 8. The accidental code goes to kind if
// the caller wants it.
float SungY(StaffHandle staff, int32_t tick, const StaffSymbol* symbol, uint8_t* kind, bool layout) {
  const double reference = layout ? ReferenceLayout(staff) : ReferenceOut(staff);
  const double spacing = layout ? SpacingLayout(staff) : SpacingOut(staff);
  if (symbol->pitch < 0) {
    if (kind) *kind = 2;
    // The byte is read as signed, so a rest can be moved either way from its normal place two
    // spaces above the reference line. Positive values move it up.
    const float offset = static_cast<int8_t>(symbol->fretting[kRestPositionByte]);
    return static_cast<float>(reference - 2 * spacing - (layout ? LayoutPoints(staff, offset) : Pt(offset)));
  }
  uint8_t accidental = 2;
  const int32_t line = GetNoteDiatonicLine(staff, symbol, tick, &accidental);
  if (kind) *kind = accidental;
  const int32_t clef = DiatonicNumber(GetClefPitchAtTime(staff, tick));
  return static_cast<float>(reference + (clef - line) * spacing / 2);
}

}  // namespace

// ---- Installer and metrics --------------------------------------------------------------

bool InstallStaffKind9Handlers(StaffHandle staff) {
  if (!staff || !*staff) return false;
  StaffRecord& s = **staff;
  s.kind = kFourLineStaff;
  StaffKindHandlers& h = s.kindHandlers;
  // Starts from the neutral set so that slots not assigned below still hold a neutral handler.
  // Assigning it later would wipe the handlers of this kind.
  h = NeutralStaffKindHandlers();
  h.UpdateMetrics = UpdateSungStaffMetrics;
  h.DrawStaffLines = DrawSungStaffLines;
  h.DrawStaffHeader = DrawSungStaffHeader;
  h.NoteY = SungNoteY;
  h.NoteYLayout = SungNoteYLayout;
  h.PointToNote = SungPointToNote;
  h.DrawNotes = DrawSungNotes;
  h.DrawMeasureFrame = DrawSungMeasureFrame;
  h.Reserved10 = [](StaffHandle) {};
  h.GetStaffSymbolBounds = GetSungSymbolBounds;
  s.notifyChanges = 1;
  // Four lines: positions 0 to 3.
  for (int16_t position = -5; position <= 10; ++position)
    SetStaffLineVisible(staff, position, position >= 0 && position <= 3 ? 1 : 0);
  s.textBands.lyricsBand.lineCount = 1;
  s.geometry.suppressBarLines = 1;
  s.geometry.continueOverBar = 1;
  EnsureStaffVoiceParameters(staff);
  UpdateTextBandLayout(staff, 1, false);
  ComputeTextBandHeight(staff, 1);
  StaffTextBands& bands = (*staff)->textBands;
  bands.chordBandOn = 1;
  bands.showLyrics = 1;
  bands.showChordNames = 1;
  bands.showFreeTexts = 1;
  bands.lyricsBandOn = 1;
  return true;
}

void UpdateSungStaffMetrics(StaffHandle staff) {
  if (!staff || !*staff) return;
  ScopedPort saved;
  UseSharedOffscreenPort();
  // The general metrics come first. The header width is written last, so the value for this kind
  // of staff stands whatever the general update left there.
  UpdateStaffMetrics(staff);
  SetStaffMusicFont(staff, (*staff)->staffSize);
  (*staff)->headerWidth = static_cast<int16_t>(ScaleToResolution(59));
}

// ---- Placement ---------------------------------------------------------------------------

int16_t SungNoteY(StaffHandle staff, int32_t tick, int32_t, const StaffSymbol* symbol, uint8_t* kind) {
  if (!staff || !*staff || !symbol) return 0;
  return SaturateToPlaneInt16(std::lround(SungY(staff, tick, symbol, kind, false)));
}

int16_t SungNoteYLayout(StaffHandle staff, int32_t tick, int32_t, const StaffSymbol* symbol, uint8_t* kind) {
  if (!staff || !*staff || !symbol) return 0;
  return SaturateToPlaneInt16(std::lround(SungY(staff, tick, symbol, kind, true)));
}

int32_t PitchFromLine(StaffHandle staff, int32_t line, int32_t tick, int32_t mode, uint8_t* alterations,
                      StaffSymbol* out) {
  static constexpr int32_t kNatural[7] = {0, 2, 4, 5, 7, 9, 11};
  // Division that rounds down for negative lines too, which keeps the letter within 0 to 6. Line
  // -1 gives octave -1 and letter 6.
  const int32_t octave = line >= 0 ? line / 7 : -((6 - line) / 7);
  const int32_t letter = line - octave * 7;
  int32_t code = mode;
  if (mode == 2) {
    KeyRecord key{};
    if (staff && *staff) GetKeyAtTime(staff, tick, &key);
    // With mode 2 a nonzero alteration from the caller overrides the key signature for that
    // letter.
    code = alterations && alterations[letter] != 0 ? alterations[letter] : key.alterations[letter];
    if (code == 0) code = 2;
  }
  int32_t shift = 0;
  switch (code) {
    case 1: shift = 1; break;
    case 3: shift = -1; break;
    case 4: shift = 2; break;
    case 5: shift = -2; break;
    default: break;
  }
  const int32_t pitch = octave * 12 + kNatural[letter] + shift;
  const int32_t kept = std::clamp(pitch, 0, 127);
  if (kept != pitch) code = 2;
  if (out) {
    out->pitch = static_cast<int8_t>(kept);
    // Clears any rest offset so that a former rest does not carry it along as a note.
    out->fretting[kRestPositionByte] = 0;
  }
  return code;
}

// Inverse of SungY for a point in layout units. Mode 'c' makes a rest; 'n', 's' and 'b' force an
// accidental, and other modes follow the key. Null arguments or a spacing of zero or less return 0
// and leave the symbol unchanged, yet 0 can also be a real pitch.
int16_t SungPointToNote(StaffHandle staff, Point point, char mode, StaffSymbol* symbol) {
  if (!staff || !*staff || !symbol) return 0;
  if (mode == 'c') {
    symbol->pitch = kRestPitch;
    return kRestPitch;
  }
  const int32_t tick = (*staff)->score ? GetTimeOfX((*staff)->score, point.h) : 0;
  const double spacing = SpacingLayout(staff);
  if (spacing <= 0) return 0;
  const int32_t clef = DiatonicNumber(GetClefPitchAtTime(staff, tick));
  // Steps are half spaces, rounded to the nearest. With reference 100 and spacing 8, a point at 92
  // gives (100 - 92) * 2 / 8 = 2 steps above the clef pitch.
  const int32_t line = clef + static_cast<int32_t>(std::lround((ReferenceLayout(staff) - point.v) * 2 / spacing));
  int32_t accidental = 2;
  switch (mode) {
    case 'n': accidental = 0; break;
    case 's': accidental = 1; break;
    case 'b': accidental = 3; break;
    default: break;
  }
  PitchFromLine(staff, line, tick, accidental, nullptr, symbol);
  return symbol->pitch;
}

// ---- Neumes ------------------------------------------------------------------------------

void LayOutNeume(StaffHandle staff, NeumeGroup* group) {
  if (!staff || !*staff || !group) return;
  const double spacing = SpacingLayout(staff);
  // Read before the loop because the loop overwrites it, and the first note itself can move: rows
  // 6 and 13 start with a negative offset.
  const double baseX = group->count > 0 ? group->notes[0].x : 0;
  for (int32_t k = 0; k < group->count; ++k) {
    NeumeNote& n = group->notes[k];
    const double size = n.sizePercent * 0.7 * spacing / 100;
    const NeumeElements* e = ElementsOf(*group, k);
    const double offset = e ? e->offset : 0;
    // The unit is two points less than a head, so heads one unit apart overlap by two points. With
    // spacing 10 at 72 units an inch, a head is 7 and the unit 5, and an offset of 1.5 puts the
    // note 7.5 to the right.
    const double x = baseX + (size - LayoutPoints(staff, 2)) * offset;
    double width = size;
    // Only the width grows. The height stays the head's size, which DrawNeumeGroup relies on when
    // it draws the square.
    if (n.isLong) width += size / 4;
    n.x = static_cast<int32_t>(std::lround(x));
    n.box = Rect32{static_cast<int32_t>(std::lround(x - width / 2)), static_cast<int32_t>(std::lround(x + width / 2)),
                   static_cast<int32_t>(std::lround(n.y - size / 2)), static_cast<int32_t>(std::lround(n.y + size / 2))};
  }
  // Squares nearly level that overlap: the later one moves down 2 points.
  for (int32_t k = 1; k < group->count; ++k) {
    NeumeNote& a = group->notes[k - 1];
    NeumeNote& b = group->notes[k];
    const int32_t height = a.box.bottom - a.box.top;
    const bool overlap = b.box.left < a.box.right && a.box.left < b.box.right;
    if (std::abs(b.y - a.y) * 2 < height && overlap && b.y != a.y) {
      const int32_t down = static_cast<int32_t>(LayoutPoints(staff, 2));
      b.box.top += down;
      b.box.bottom += down;
      a.box.right = std::min(a.box.right, b.box.left + 1);
    }
  }
}

// Collects the neume that starts at first and returns the index after the last symbol it used. The
// group ends at the note that closes the first symbol's slur, at a rest after its first note, at
// end, or when the group is full. Notes flagged as excluded are passed over without being counted.
// The result is at least first + 1, so a caller looping on it moves forward.
int32_t BuildNeumeGroup(StaffHandle staff, int32_t first, int32_t end, NeumeGroup* group) {
  if (!group) return first + 1;
  *group = NeumeGroup{};
  group->firstSymbol = first;
  if (!staff || !*staff) return first + 1;
  end = std::min(end, (*staff)->symbolCount);
  const uint32_t slur = SlurOut(staff, first);
  int32_t i = first;
  for (; i < end && group->count < kMaxNeumeNotes; ++i) {
    const StaffSymbol* s = GetStaffSymbol(staff, i);
    if (!IsNeumeNote(s)) {
      if (group->count == 0) continue;
      if (s && s->pitch < 0) break;  // a rest ends the neume
      continue;
    }
    NeumeNote& n = group->notes[group->count++];
    const int32_t tick = GetSymbolTime(staff, i);
    uint8_t accidental = 2;
    n.y = SungNoteYLayout(staff, tick, 0, s, &accidental);
    // Just the first note uses its own time position. Later notes start from the same x and are
    // spread by LayOutNeume.
    n.x = group->count == 1 ? GetSymbolLayoutX(staff, i) : group->notes[0].x;
    n.pitch = s->pitch;
    n.isShort = s->duration < kShortTicks;
    n.accidental = accidental;
    // From 30240 ticks up, or from 15120 to 20159. So 15120 is both short and long, 20160 is
    // neither, and 30240 is long only. Long notes get a wider box and a dot.
    n.isLong = s->duration > 30239 || (n.isShort && s->duration > 15119);
    n.stem = s->fretting[kStemDirectionByte];
    n.colour = 0;
    n.sizePercent = 100;
    // Holds the item's index in the symbol's attribute record, with -1 for no mark. Index 0 is a
    // real mark, so tests must compare with 0 and not treat the value as a flag.
    n.tenutoMark = n.episemaMark = -1;
    if (const SymbolAttributeRecord* r = Attributes(staff, i))
      for (int32_t m = 0; m < CountRecordItems(r); ++m)
        if (const AttributeItem* item = GetAttributeItem(r, m)) {
          if (item->code == kTenutoCode) n.tenutoMark = static_cast<int16_t>(m);
          if (item->code == kVerticalEpisemaCode) n.episemaMark = static_cast<int16_t>(m);
        }
    // Without an outgoing slur the first note is a neume by itself.
    if (group->count == 1 && slur == 0) {
      ++i;
      break;
    }
    if (group->count > 1 && slur != 0 && SlurIn(staff, i) == slur) {
      ++i;
      break;
    }
  }
  // The shape has to be known before the layout, which takes its offsets from that table row.
  group->shape = NeumeShape(*group);
  LayOutNeume(staff, group);
  return std::max(i, first + 1);
}

// Converts a layout box to output units. Vertically it scales the distance from the reference
// line; horizontally it scales the distance from the first note's left edge, which lands on x.
// With layout spacing 10 and output spacing 20, a box top 5 below the reference line ends up 10
// below it.
void NeumeToViewRect(StaffHandle staff, const NeumeGroup& group, const Rect32& box, int16_t x, Rect* out) {
  if (!staff || !*staff || !out || group.count <= 0) return;
  const double layout = SpacingLayout(staff), output = SpacingOut(staff);
  const double scale = layout > 0 ? output / layout : 1;
  const double anchor = group.notes[0].box.left, reference = ReferenceLayout(staff), top = ReferenceOut(staff);
  *out = Rect{SaturateToPlaneInt16(std::lround(top + (box.top - reference) * scale)),
              SaturateToPlaneInt16(std::lround(x + (box.left - anchor) * scale)),
              SaturateToPlaneInt16(std::lround(top + (box.bottom - reference) * scale)),
              SaturateToPlaneInt16(std::lround(x + (box.right - anchor) * scale))};
}

void DrawPunctum(float cx, float cy, float size) { DrawPunctumShape(cx, cy, size, false); }

void DrawPunctumLeaning(float cx, float cy, float size) { DrawPunctumShape(cx, cy, size, true); }

// Paints the group with the first box's left edge at x. Heads, signs and lines come first, then
// the vertical episemas, then the lines over marked notes. The pen is reset at the end but the
// foreground colour is not, so the caller has to save and restore it.
void DrawNeumeGroup(StaffHandle staff, const NeumeGroup& group, int16_t x) {
  if (!staff || !*staff || group.count <= 0) return;
  SetStaffMusicFont(staff, (*staff)->staffSize);
  const double s = SpacingOut(staff);
  const double reference = ReferenceOut(staff);
  Rect boxes[kMaxNeumeNotes];
  for (int32_t k = 0; k < group.count; ++k) NeumeToViewRect(staff, group, group.notes[k].box, x, &boxes[k]);
  // True within 0.15 of a space of a staff position, whether or not a line is visible there. A
  // distance of 2.1 spaces counts as on a line, 2.2 does not.
  const auto onLine = [&](double y) {
    const double steps = (reference - y) / s;
    return std::fabs(steps - std::round(steps)) < 0.15;
  };
  PenSizeF(std::max(1.0f, ScaleToResolutionF(4) / 4), std::max(1.0f, ScaleToResolutionF(4) / 4));
  for (int32_t k = 0; k < group.count; ++k) {
    const NeumeNote& n = group.notes[k];
    if (n.sizePercent <= 0) continue;
    SetColour(n.colour > 0 ? n.colour : NoteColour(staff));
    const Rect& r = boxes[k];
    const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    if (n.accidental == 3 || n.accidental == 0) {
      // Signs stand left of the whole neume, even for a later note, but at the height of their own
      // note, so they do not fall between joined heads.
      MirrorMoveToF(static_cast<float>(boxes[0].left - Pt(8)), static_cast<float>(cy));
      MirrorDrawGlyph(n.accidental == 3 ? kFlatGlyph : kNaturalGlyph);
    }
    const NeumeElements* e = ElementsOf(group, k);
    if (Has(e, 'T')) Segment(r.left, r.top - Pt(2), r.left, r.top + 2 * s);
    // The box height is the head size; the width would be too large for a long note.
    if (Has(e, 'S')) DrawPunctum(static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(r.bottom - r.top));
    if (Has(e, 'R')) {
      const double points[4][2] = {{cx, static_cast<double>(r.top)},
                                   {static_cast<double>(r.right), cy},
                                   {cx, static_cast<double>(r.bottom)},
                                   {static_cast<double>(r.left), cy}};
      FillPoints(points, 4);
    }
    if (n.isLong) {
      MirrorMoveToF(static_cast<float>(r.left + Pt(10)), static_cast<float>(cy));
      MirrorDrawGlyph(kDotGlyph);
    }
    const bool last = k + 1 >= group.count;
    // The oblique stroke covers this note and the next, from this left edge to the next right
    // edge. That is why the note after an O in the table has no S of its own.
    if (Has(e, 'O') && !last) {
      const Rect& next = boxes[k + 1];
      const double points[4][2] = {{static_cast<double>(r.left), static_cast<double>(r.top)},
                                   {static_cast<double>(next.right), static_cast<double>(next.top)},
                                   {static_cast<double>(next.right), static_cast<double>(next.bottom)},
                                   {static_cast<double>(r.left), static_cast<double>(r.bottom)}};
      FillPoints(points, 4);
    }
    if (Has(e, 'L')) {
      // The last note has no successor, so its line is measured against the first note. In a group
      // of one that is the note itself.
      const int32_t other = last ? 0 : k + 1;
      const Rect& o = boxes[other];
      const bool otherLower = o.top > r.top;
      const double lx = r.right - Pt(1);
      // Without a square to join, the line is a tail sized from the other note's top. For the
      // single note of shape 1 the other note is not lower, so the tail runs from 2 points under
      // its top to two spaces under it.
      if (last || !Has(ElementsOf(group, other), 'S')) {
        if (otherLower) Segment(lx, r.bottom, lx, o.top - s);
        else Segment(lx, r.top + Pt(2), lx, o.top + 2 * s);
      } else if (otherLower) {
        Segment(lx, r.top + Pt(2), lx, o.top + Pt(2));
      } else {
        Segment(lx, r.bottom - Pt(2), lx, o.bottom);
      }
    }
  }
  // Episemas.
  const float pen = std::max(1.0f, ScaleToResolutionF(kEpisemaPen) / 8);
  PenSizeF(pen, pen);
  for (int32_t k = 0; k < group.count; ++k) {
    if (group.notes[k].episemaMark < 0 || group.notes[k].sizePercent <= 0) continue;
    const Rect& r = boxes[k];
    const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    double y = cy + 0.1 * s;
    // The tested point is the middle of the 0.4 space stroke. If it would sit on a line, the
    // stroke moves down by 0.45 of a space to stay readable.
    if (onLine(y + 0.2 * s)) y += 0.45 * s;
    Segment(cx, y, cx, y + 0.4 * s);
  }
  for (int32_t k = 0; k < group.count;) {
    if (group.notes[k].tenutoMark < 0) {
      ++k;
      continue;
    }
    // Neighbouring marked notes share one line. Marks on notes 0, 1 and 3 give one line over 0 and
    // 1 and another over 3.
    int32_t last = k;
    while (last + 1 < group.count && group.notes[last + 1].tenutoMark >= 0) ++last;
    double top = boxes[k].top;
    for (int32_t j = k; j <= last; ++j) top = std::min<double>(top, boxes[j].top);
    // Half a space above the highest head of the run, and another half if that falls on a staff
    // position.
    double y = top - 0.5 * s;
    if (onLine(y)) y -= 0.5 * s;
    Segment(boxes[k].left, y, boxes[last].right - Pt(3), y);
    k = last + 1;
  }
  PenNormal();
}

// ---- Drawing slots -----------------------------------------------------------------------

void DrawSungStaffLines(StaffHandle staff, const Rect* area, int16_t, const Rect* clip, int32_t, uint8_t) {
  if (!staff || !*staff || !area) return;
  Rect r = *area;
  if (clip) {
    r.left = std::max(r.left, clip->left);
    r.right = std::min(r.right, clip->right);
  }
  if (r.right <= r.left) return;
  const double reference = ReferenceOut(staff), s = SpacingOut(staff);
  const float thickness = ScaleToResolutionF(StaffLineWidth() / 4.0f);
  const int16_t colour = (*staff)->geometry.colorIndex;
  // The same range of positions that the installer sets visible or hidden, so a change to one
  // range belongs in both.
  for (int16_t position = -5; position <= 10; ++position)
    if (IsStaffLineVisible(staff, position))
      DrawStaffLineSegment(staff, r.left, static_cast<float>(r.right - r.left), colour,
                           static_cast<float>(reference - position * s), thickness);
}

// Draws the clef, the key signature or both, and returns the x reached, which is the given x when
// neither is wanted. Negative measures are read as measure 0.
int16_t DrawSungClefAndKey(StaffHandle staff, int16_t x, int32_t measure, bool drawClef, bool drawKey) {
  if (!staff || !*staff) return x;
  const double s = SpacingOut(staff), q = 0.7 * s;
  ClefRecord clef{};
  GetClefAtMeasure(staff, std::max(measure, 0), &clef);
  const double y = ReferenceOut(staff) - clef.clefLine * s;
  PenSizeF(std::max(1.0f, Pt(1)), std::max(1.0f, Pt(1)));
  if (drawClef) {
    // Two heads joined at their left edges, spanning from three spaces to one space above the
    // clef's base line. With spacing 10 the head is 7 and the centres lie 26.5 and 13.5 above that
    // line.
    if (clef.clefKind == 3) {
      const double cx = x + q;
      DrawPunctum(static_cast<float>(cx), static_cast<float>(y - 3 * s + q / 2), static_cast<float>(q));
      DrawPunctumLeaning(static_cast<float>(cx), static_cast<float>(y - s - q / 2), static_cast<float>(q));
      Segment(cx - q / 2, y - 3 * s + q / 2, cx - q / 2, y - s - q / 2);
    } else if (clef.clefKind == 2) {
      const double cx = x + 2 * q + Pt(1);
      DrawPunctum(static_cast<float>(cx), static_cast<float>(y - 4 * s + q / 2), static_cast<float>(q));
      DrawPunctumLeaning(static_cast<float>(cx), static_cast<float>(y - 2 * s - q / 2), static_cast<float>(q));
      Segment(cx - q / 2, y - 4 * s + q / 2, cx - q / 2, y - 2 * s - q / 2);
      DrawPunctum(static_cast<float>(x + q), static_cast<float>(y - 3 * s), static_cast<float>(q));
      const double stem = x + 1.5 * q - Pt(1);
      Segment(stem, y - 3 * s, stem, y - 2 * s);
    }
  }
  PenNormal();
  // A clef takes three head widths, 2.1 spaces, whichever kind was drawn.
  double kx = x + (drawClef ? 3 * q : 0);
  if (drawKey) {
    KeyRecord key{};
    GetKeyAtMeasure(staff, std::max(measure, 0), &key);
    static constexpr int32_t kSharps[7] = {3, 0, 4, 1, 5, 2, 6};  // F C G D A E B
    static constexpr int32_t kFlats[7] = {6, 2, 5, 1, 4, 0, 3};   // B E A D G C F
    const int32_t bottom = DiatonicNumber(GetClefPitchAtMeasure(staff, std::max(measure, 0)));
    // Two steps for each gap between lines: four lines give 6, so each of the seven letters has
    // exactly one place from 0 to 6.
    const int32_t topStep = 2 * std::max<int32_t>((*staff)->lineCount - 1, 1);
    const double reference = ReferenceOut(staff);
    SetStaffMusicFont(staff, (*staff)->staffSize);
    // With clef pitch 60 the bottom is 35. Letter 6 starts at -29 and climbs by sevens to 6, the
    // top line, while letter 3 starts at -32 and ends at 3.
    const auto place = [&](int32_t letter, int16_t glyph) {
      // The highest octave of the letter that stays on the staff.
      int32_t step = letter - bottom;
      while (step + 7 <= topStep) step += 7;
      while (step > topStep) step -= 7;
      while (step < 0) step += 7;
      MirrorMoveToF(static_cast<float>(kx), static_cast<float>(reference - step * s / 2));
      MirrorDrawGlyph(glyph);
      kx += ScaleToResolution((*staff)->staffSize) / 8.0;
    };
    for (int32_t letter : kFlats)
      if (key.alterations[letter] == 3) place(letter, kFlatGlyph);
    for (int32_t letter : kSharps)
      if (key.alterations[letter] == 1) place(letter, kSharpGlyph);
  }
  return SaturateToPlaneInt16(std::lround(kx));
}

// Draws the clef and key in force at the tick, 5 points in from the left. A staff without a score
// uses measure 0.
void DrawSungStaffHeader(StaffHandle staff, const Rect* area, const Rect*, int32_t tick, uint8_t) {
  if (!staff || !*staff || !area) return;
  RGBColor saved{};
  GetForeColor(&saved);
  if ((*staff)->geometry.colorIndex >= 0) SetColour((*staff)->geometry.colorIndex);
  const int32_t measure = (*staff)->score ? FindMeasureAtTime((*staff)->score, tick) : 0;
  DrawSungClefAndKey(staff, SaturateToPlaneInt16(std::lround(area->left + Pt(5))), measure, true, true);
  RGBForeColor(&saved);
}

// Draws a clef or key change at the start of measure m and returns the x after it, or x if nothing
// changed. Measure 0 is left out because the staff header already shows its clef and key.
int16_t DrawSungMeasureFrame(StaffHandle staff, int32_t m, int16_t x, int32_t, uint8_t drawBarLine) {
  if (!staff || !*staff || !(*staff)->score) return x;
  ScoreHandle score = (*staff)->score;
  RGBColor saved{};
  GetForeColor(&saved);
  MeasureTableHandle table = GetCurrentMeasureTable(score);
  int16_t reached = x;
  if (m > 0 && table && *table && m < RecordCount(table)) {
    // Bit 0 marks a clef change and bit 1 a key change.
    const uint32_t f = GetMeasureAttributeFlags(staff, m);
    const bool clef = (f & 1) != 0, key = (f & 2) != 0;
    if (clef || key) {
      const int16_t colour = GetChangeColourAtMeasure(staff, m);
      SetColour(colour >= 1 ? colour : NoteColour(staff));
      reached = DrawSungClefAndKey(staff, x, m, clef, key);
    }
  }
  // The guide at a system's end shows the next system's first note.
  if (m > 0 && drawBarLine && BeginsSystemAt(score, m)) {
    const int64_t start = GetMeasureStartTime(score, m);
    for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
      if (GetSymbolTime(staff, i) < start) continue;
      const StaffSymbol* s = GetStaffSymbol(staff, i);
      if (GetSymbolMeasure(staff, i) != m) break;
      // Rests and notes that close a slur are passed over, so the guide points to the first note
      // that does not end a neume.
      if (!s || s->pitch < 0 || SlurIn(staff, i) != 0) continue;
      // Taken at the measure's start time, so the guide's height follows the clef of the new
      // system.
      const float y = SungY(staff, static_cast<int32_t>(start), s, nullptr, false);
      SetColour(NoteColour(staff));
      const Rect box{SaturateToPlaneInt16(std::lround(y - Pt(2))), SaturateToPlaneInt16(std::lround(x - Pt(4))),
                     SaturateToPlaneInt16(std::lround(y + Pt(2))), x};
      MirrorPaintRect(&box);
      PenSizeF(std::max(1.0f, Pt(2)), std::max(1.0f, Pt(2)));
      Segment(x - Pt(1), y, x - Pt(1), y - SpacingOut(staff));
      PenNormal();
      break;
    }
  }
  // Restored before the measure number is drawn, so the change and guide colours do not carry over
  // to it.
  RGBForeColor(&saved);
  if ((*staff)->geometry.measureNumberSetting != 0) DrawMeasureNumber(staff, x, m);
  return reached;
}

// Draws what starts at index and returns the next index to draw. A neume or a run of rests is
// consumed in one call, so callers must continue from the result and not step by one. A note
// outside the requested measure is skipped undrawn.
int32_t DrawSungNotes(StaffHandle staff, int16_t x, int16_t, StaffSymbol*, int32_t, int32_t index, int32_t count,
                      int32_t measure, int32_t, uint8_t alone) {
  if (!staff || !*staff || !(*staff)->score || !(*(*staff)->score)->document) return index + 1;
  count = std::min(count, (*staff)->symbolCount);
  const StaffSymbol* s = GetStaffSymbol(staff, index);
  if (!s || index >= count) return index + 1;
  RGBColor saved{};
  GetForeColor(&saved);
  int32_t next = index + 1;
  if (s->pitch >= 0) {
    if (alone) {
      NeumeGroup group{};
      // Ending the range after this symbol limits the group to one note, even if a slur starts on
      // it.
      BuildNeumeGroup(staff, index, index + 1, &group);
      DrawNeumeGroup(staff, group, x);
    } else if (measure < 0 || GetSymbolMeasure(staff, index) == measure) {
      NeumeGroup group{};
      next = BuildNeumeGroup(staff, index, count, &group);
      DrawNeumeGroup(staff, group, x);
    }
  } else if (s->pitch == kRestPitch) {
    // The number of consecutive rests chooses the stroke: one crosses the top line, two cover the
    // middle lines, three or more run the full height of three spaces.
    int32_t rests = 0;
    while (index + rests < count && GetStaffSymbol(staff, index + rests)->pitch == kRestPitch) ++rests;
    next = index + rests;
    const double r = ReferenceOut(staff), sp = SpacingOut(staff);
    double bar = x;
    // The stroke stands halfway between the previous symbol and the rest.
    if (index > 0) bar = (GetSymbolDisplayX(staff, index - 1) + x) / 2.0;
    SetColour(NoteColour(staff));
    PenSizeF(std::max(1.0f, Pt(1)), std::max(1.0f, Pt(1)));
    if (rests == 1) Segment(bar, r - 3.5 * sp, bar, r - 2.5 * sp);
    else if (rests == 2) Segment(bar, r - 2.5 * sp, bar, r - 0.5 * sp);
    else Segment(bar, r - 3 * sp, bar, r);
    PenNormal();
  }
  RGBForeColor(&saved);
  return std::max(next, index + 1);
}

// Gives the symbol's box in layout units and returns 1, or returns 0 for a rest, a missing symbol
// or a note beyond the group's limit. The whole neume is rebuilt, because a note's box depends on
// the group's shape and first note.
int16_t GetSungSymbolBounds(StaffHandle staff, int32_t index, Rect32* out) {
  const StaffSymbol* s = GetStaffSymbol(staff, index);
  if (!s || !out || s->pitch < 0) return 0;
  // The neume holding the note starts at the first note of the slur over it.
  int32_t first = index;
  for (int32_t j = index - 1; j >= 0 && j >= index - 3 * kMaxNeumeNotes; --j) {
    const StaffSymbol* before = GetStaffSymbol(staff, j);
    if (before->pitch < 0) break;
    // This local id hides the out parameter inside the loop; the box is written through the
    // parameter after it.
    const uint32_t out = SlurOut(staff, j);
    if (out == 0) continue;
    int32_t end = j + 1;
    while (end < (*staff)->symbolCount && SlurIn(staff, end) != out) ++end;
    // A slur closing exactly at index still includes it, as the closing note belongs to the neume.
    // Only the nearest slur start before index is considered.
    if (end >= index) first = j;
    break;
  }
  NeumeGroup group{};
  BuildNeumeGroup(staff, first, (*staff)->symbolCount, &group);
  int32_t member = 0;
  // Counts with the same test BuildNeumeGroup uses, since excluded notes take no place in the
  // group.
  for (int32_t i = first; i < index; ++i)
    if (IsNeumeNote(GetStaffSymbol(staff, i))) ++member;
  if (member >= group.count) return 0;
  *out = group.notes[member].box;
  return 1;
}

// ---- Lyrics and slurs ----------------------------------------------------------------------

int32_t CollectSungSyllableSlots(SyllableSlot* slots, StaffHandle staff, int32_t measure, bool withGeometry,
                                bool withTimes) {
  if (!slots || !staff || !*staff || !(*staff)->score || measure < 0) return 0;
  ScoreHandle score = (*staff)->score;
  const int64_t start = GetMeasureStartTime(score, measure);
  const int64_t next = GetMeasureStartTime(score, measure + 1);
  int32_t n = 0;
  uint32_t open = 0;
  // Starts at the staff's first symbol so that a slur opened in an earlier measure is still known
  // when this one begins. Earlier notes only update that state.
  for (int32_t i = 0; i < (*staff)->symbolCount && n < kMaxSyllableSlots; ++i) {
    const int64_t tick = GetSymbolTime(staff, i);
    const StaffSymbol* s = GetStaffSymbol(staff, i);
    if (tick >= next) break;
    if (s->pitch < 0) {
      open = 0;
      continue;
    }
    // A neume's later notes share its first note's syllable.
    const bool continues = open != 0;
    if (open != 0 && SlurIn(staff, i) == open) open = 0;
    if (!continues && SlurOut(staff, i) != 0) open = SlurOut(staff, i);
    if (continues || tick < start) continue;
    SyllableSlot& slot = slots[n++];
    // Times and geometry that were not asked for stay zero.
    std::memset(&slot, 0, sizeof slot);
    slot.slotKind = kNoteSlot;
    if (withTimes) slot.timeOffset = static_cast<int32_t>(tick - start);
    if (withGeometry) {
      slot.x = static_cast<uint16_t>(GetSymbolLayoutX(staff, i) - TimeToXPosition(score, static_cast<int32_t>(start)));
      slot.outputX = static_cast<uint16_t>(GetSymbolDisplayX(staff, i) - GetXOfTime(score, static_cast<int32_t>(start)));
    }
  }
  if (withGeometry && n > 0) {
    for (int32_t k = 0; k + 1 < n; ++k) {
      // A slot reaches to the next one, and the last to the measure's edge. Slots at 10 and 40
      // with the edge at 100 get widths 30 and 60.
      slots[k].width = static_cast<uint16_t>(slots[k + 1].x - slots[k].x);
      slots[k].outputWidth = static_cast<uint16_t>(slots[k + 1].outputX - slots[k].outputX);
    }
    const int32_t edge = GetMeasureNoteAreaWidth(score, measure) + GetMeasureTrailingSpace(score, measure);
    slots[n - 1].width = static_cast<uint16_t>(edge - slots[n - 1].x);
    slots[n - 1].outputWidth = static_cast<uint16_t>(edge - slots[n - 1].outputX);
  }
  return n;
}

// Leaves at most one slur open at any point. If slur 7 starts, slur 9 starts and ends inside it,
// and 7 then ends, both ends of 9 are removed and 7 stays. Staffs of other kinds are left alone.
void RepairSungSlurs(StaffHandle staff) {
  if (!staff || !*staff || (*staff)->kind != kFourLineStaff) return;
  uint32_t open = 0;  // the id of the slur in progress
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
    // The outgoing end first: a note that closes one slur and opens the next loses the new one.
    if (const uint32_t out = SlurOut(staff, i); out != 0) {
      if (open != 0) SetElementLinkOut(staff, i, 0, nullptr, kLinkSlur);
      else open = out;
    }
    // Only the open slur's own end closes it: a removed slur's end goes too.
    if (const uint32_t in = SlurIn(staff, i); in != 0) {
      if (in != open) SetElementLinkIn(staff, i, 0, nullptr, kLinkSlur);
      else open = 0;
    }
  }
}

void RepairScoreSungSlurs(ScoreHandle score) {
  if (!score || !*score) return;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) RepairSungSlurs(GetScoreStaff(score, i));
}

// Returns the row of kNeumeTable for the group, or -1 if the note count is out of range. Short
// notes change the row only for two or three notes, and with three a short middle note gives row
// 22 whatever the contour.
int32_t NeumeShape(const NeumeGroup& group) {
  const int32_t n = group.count;
  if (n < 1 || n > kMaxNeumeNotes) return -1;
  int32_t contour = 0;
  bool anyShort = false;
  for (int32_t k = 0; k < n; ++k) {
    anyShort = anyShort || group.notes[k].isShort;
    // One bit per step, the earliest highest: 1 for a fall, 0 for a rise or a repeated pitch.
    // Pitches 60, 64, 62 give binary 01, so three notes without a short one get shape 4 + 1 = 5.
    if (k + 1 < n) contour = 2 * contour + (group.notes[k + 1].pitch < group.notes[k].pitch ? 1 : 0);
  }
  switch (n) {
    case 1: return group.notes[0].stem == 1 ? 1 : 0;
    case 2: {
      const bool lower = contour == 1;
      if (anyShort) return lower ? 16 : 17;
      return lower ? 3 : 2;
    }
    case 3:
      if (anyShort) return group.notes[1].isShort ? 22 : 18 + contour;
      return 4 + contour;
    default: return 8 + contour;
  }
}
