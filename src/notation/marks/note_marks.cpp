// Index: item fields and code tables; anchors and positions; bounds and
// extent; the text routines and shape primitives; drawing one mark and a
// note's marks; link labels; automatic placement.
#include "foundation/saturate.h"
#include "notation/marks/note_marks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engraving/drawing/drawing_helpers.h"
#include "engraving/drawing/drawn_tally.h"
#include "engraving/drawing/mirror.h"
#include "engraving/music_font/music_font.h"
#include "engraving/resolution.h"
#include "engraving/drawing/styled_lines.h"
#include "engraving/drawing/styled_text_rect.h"
#include "engraving/layout/view_modes.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/float/float_drawing.h"
#include "graphics/float/float_shapes.h"
#include "graphics/graphics_port.h"
#include "notation/format_fields.h"
#include "notation/marks/graphic_object_drawing.h"
#include "notation/marks/link_drawing.h"
#include "notation/notes/note_values.h"
#include "notation/staff_kinds/standard_staff.h"
#include "notation/tablature/tablature_record.h"
#include "score/links/symbol_geometry.h"
#include "score/objects/graphic_objects.h"
#include "score/score_record.h"
#include "score/score_resolution.h"
#include "score/staff_symbols.h"
#include "text/text_style_prefs.h"

namespace {

// Used for marks flagged as screen-only, and for whatever mark sits on a staff whose display mode
// is 1.
constexpr int16_t kScreenOnlyColour = 247;
// Fallback for a mark drawn without a staff that has no colour of its own.
constexpr int16_t kNoStaffColour = 254;
constexpr int16_t kSelectedMarkColour = 341;  // the classic green
// The style preference read whenever a mark leaves its font, and in some cases its size, unset.
constexpr int16_t kMarkTextStylePref = 6;
// The head set beside the stem by the note drawing (the symbol's flag).
constexpr uint16_t kDisplacedHeadFlag = 0x100;

// A null symbol counts as stem up, so callers need no check of their own before asking.
bool StemDown(const StaffSymbol* symbol) { return symbol && (symbol->flags & kStemDown) != 0; }
// True when the anchor has to be turned to the other side of the note: the mark follows the stem
// and the stem points down. ComputeMarkAnchor then negates the stored offsets, so code that writes
// an offset must negate it as well.
bool Flipped(const StaffSymbol* symbol, const AttributeItem& item) { return MarkFollowsStem(item) && StemDown(symbol); }
ScoreHandle ScoreOf(StaffHandle staff) { return staff && *staff ? (*staff)->score : nullptr; }

// Offsets are stored in eight bits. The 64-bit parameter lets callers add or multiply first and
// clamp afterwards: 120 + 12 gives 132 and is stored as 127, where a plain cast would wrap to
// -124.
int8_t ClampOffset(int64_t value) { return static_cast<int8_t>(std::clamp<int64_t>(value, -128, 127)); }

float Pt(float points) { return ScaleToResolutionF(points); }
// One seventy-second of the music size at the output resolution.
float Unit(int16_t musicSize) { return ScaleToResolutionF(static_cast<float>(musicSize)) / 72.0f; }

// For primitives that take final coordinates, such as ovals and DrawLineSegment. With an axis
// value of 500, x = 120 becomes 380. Do not combine it with Line or GlyphAt, which mirror on their
// own; the point would be turned back again.
float MirroredX(float x) { return IsMirrorDrawing() ? static_cast<float>(GetMirrorAxis()) - x : x; }

void Line(float x1, float y1, float x2, float y2) {
  MirrorMoveToF(x1, y1);
  MirrorLineToF(x2, y2);
}

void GlyphAt(int16_t code, float x, float y) {
  MirrorMoveToF(x, y);
  MirrorDrawGlyph(code);
}

// Centres horizontally only; y is passed on unchanged. The music font and its size have to be
// selected before the width is measured, since half that width is what shifts the glyph to the
// left.
void CentredGlyph(int16_t code, float x, float y) {
  SelectMusicFontNumber();
  TextSize(GetMusicFontSize());
  GlyphAt(code, x - MusicCharWidthF(static_cast<uint8_t>(code)) / 2, y);
}

// Only the centre is mirrored. The rectangle is then built around it, which keeps left smaller
// than right; mirroring the two edges one by one would swap them.
void Oval(float cx, float cy, float r, bool filled) {
  const float x = MirroredX(cx);
  FRect rect{};
  SetFRect(&rect, x - r, cy - r, x + r, cy + r);
  if (filled) PaintOvalF(&rect);
  else FrameOvalF(&rect);
}

// Text upright at its baseline start: mirroring moves it over its span.
void TextAtF(std::string_view text, float x, float y) {
  if (text.empty()) return;
  // At most 255 bytes are drawn. TextWidthOf applies the same limit, so measured and drawn text
  // stay in step.
  const int32_t n = static_cast<int32_t>(std::min<size_t>(text.size(), 255));
  // The mirrored start is the image of the text's right end, so the letters still read from left
  // to right. With axis value 500, x = 100 and width 40 the text starts at 360 and covers 360 to
  // 400, the image of 100 to 140.
  if (IsMirrorDrawing()) x = static_cast<float>(GetMirrorAxis()) - x - TextWidth(text.data(), 0, n);
  MoveToF(x, y);
  DrawText(text.data(), 0, n);
}

// Measures with whatever font the port has now, so SetMarkTextStyle has to run first.
int16_t TextWidthOf(std::string_view text) {
  return TextWidth(text.data(), 0, static_cast<int32_t>(std::min<size_t>(text.size(), 255)));
}

FontInfoF CurrentFontInfo() {
  FontInfoF info{};
  GetFontInfo(&info);
  return info;
}

// In 1/576 inch, as the SetScaledPen calls show. The floor of 1 keeps lines visible when the
// format record holds zero.
int32_t MarkLineThickness() { return std::max<int32_t>(1, Format().thicknesses6[1]); }

// The staccato dot's size in 1/576 inch: the format record keeps no place
// for it, so the dot has the size the reviewed sheets were drawn with.
constexpr int32_t kStaccatoDotSize = 12;

// Indexed by code - 22 for codes 22 to 27 and by code - 87 for codes 87 to 93, so the last entry
// is reached by the circled form alone.
const char* const kFingerTexts[] = {"0", "1", "2", "3", "4", "5", "6"};
const char* const kRightHandTexts[] = {"p", "i", "m", "a"};

// Measures of one staff and symbol, with every field in the same unit: the score's layout
// resolution or the output resolution, as MetricsAt was asked. Values from the two must not be
// mixed.
struct Metrics {
  float headWidth, space, stem, reference;
};

// Resolution 0 selects the layout geometry; other values select the output geometry. The staff is
// dereferenced without a check, so the caller must have tested it.
Metrics MetricsAt(int32_t resolution, StaffHandle staff, const StaffSymbol* symbol, int32_t index) {
  const StaffRecord& st = **staff;
  if (resolution == 0)
    return {st.geometry.layoutHeadWidth, st.geometry.layoutLineSpacing,
            static_cast<float>(GetStemLengthPixels(staff, symbol, index)),
            static_cast<float>(st.geometry.layoutFrame.top + st.geometry.layoutRefLineDistance)};
  return {st.headWidthOut, st.lineSpacingOut, static_cast<float>(GetStemLengthDrawing(staff, symbol, index, false)),
          static_cast<float>(st.frame.top + st.geometry.refLineDistanceOut)};
}

// Tenths of a point at the resolution, rounded the classic way.
float FromTenths(int32_t resolution, ScoreHandle score, int32_t tenths) {
  // Adds half and truncates toward zero, so negative values do not round like positive ones: a
  // scaled 36 gives 41 / 10 = 4, while -36 gives -31 / 10 = -3. The output branch truncates in the
  // same way, which keeps layout and drawing in agreement.
  if (resolution == 0) return static_cast<float>((ScaleToScoreResolution(score, tenths) + 5) / 10);
  return std::trunc((ScaleToResolutionF(static_cast<float>(tenths)) + 5) / 10);
}

int32_t S(ScoreHandle score, int32_t n) { return ScaleToScoreResolution(score, n); }

// Rectangles are written top, left, bottom, right here, as the tables read.
Rect32 TopLeftBottomRight(int32_t top, int32_t left, int32_t bottom, int32_t right) {
  // Rect32 stores left, right, top, bottom, so the arguments are put in that order here. Writing a
  // Rect32 directly in the tables' order would exchange its edges without a compile error.
  return Rect32{left, right, top, bottom};
}

// A record in a freed slot is treated like a missing one, which saves the callers from testing
// freeSlot themselves.
const SymbolAttributeRecord* RecordAt(StaffHandle staff, int32_t attributeIndex) {
  const SymbolAttributeRecord* r = GetAttributeRecord(staff, attributeIndex);
  return r && !r->freeSlot ? r : nullptr;
}

// Without a record one piece is drawn; with one, the stored count is held between 0 and 64. The
// upper limit bounds the drawing loop whatever the field holds, and 0 leaves just the opening
// glyph and its accidental.
int32_t TrillPieces(const SymbolAttributeRecord* record) {
  return record ? std::clamp<int32_t>(record->trillExtension, 0, 64) : 1;
}
// The cast to int16_t comes before the clamp, so a field holding 0xFFFF reads as -1 and yields no
// segments rather than 64.
int32_t ArpeggioSegments(const SymbolAttributeRecord* record) {
  return record ? std::clamp<int32_t>(static_cast<int16_t>(record->arpeggioValue), 0, 64) : 0;
}

// Font number 0 means "use the preference's font"; other numbers pass through untouched.
int16_t FontOrPref(int16_t font) {
  if (font != 0) return font;
  TextStyle pref{};
  GetStylePref(kMarkTextStylePref, &pref);
  return pref.tsFont;
}

}  // namespace

// ---- Item fields and code tables ---------------------------------------------------

std::string_view MarkPayloadText(const AttributeItem& item) {
  // The text is a fixed buffer that may be full and unterminated, so strnlen stops at its size.
  // The view points into the item and must not outlive it.
  return std::string_view(item.text, strnlen(item.text, sizeof item.text));
}

// These are the codes that AutoPlaceNoteMark moves when they would land on a staff line. Code 94
// is in the list too, but it is handled by a rule of its own there.
bool IsLineAvoidingMark(int32_t code) {
  return code == 28 || (code >= 59 && code <= 64) || (code >= 77 && code <= 82) || code == 94 || code == 101 ||
         code == 102;
}

// View mode 0 shows screen-only marks unconditionally, mode 1 asks the document's setting, and
// other modes hide them. In mode 1 a missing score or document also means hidden.
bool IsScreenOnlyMarkVisible(ScoreHandle score) {
  const int32_t mode = GetScoreViewMode(score);
  if (mode == 0) return true;
  return mode == 1 && score && *score && (*score)->document && (*score)->document->screenMarks != 0;
}

// The ranges do not overlap, so the order of the tests does not matter. Zero is a real category
// here; a caller must compare with -1 to find out that a code has none.
int16_t GetSymbolCategory(int32_t code) {
  if (code >= 1 && code <= 10) return 0x60;
  if ((code >= 29 && code <= 39) || code == 49 || code == 98) return 0x80;
  if (code == 50) return 0xC0;
  if ((code >= 57 && code <= 60) || code == 101 || code == 103 || code == 104) return 0x00;
  if (code >= 77 && code <= 82) return 0x20;
  if (code == 102) return 0x40;
  return -1;
}

namespace {

// One offset shared by an inclusive range of codes. The values go straight into the item's value
// and verticalOffset, which ComputeMarkAnchor reads as points, with positive y upward.
struct Offsets {
  int16_t first, last;
  int8_t x, y;
};

// Below the note; then above it. Codes not listed keep (0, 0).
constexpr Offsets kBelowOffsets[] = {
    {1, 1, -6, -5},   {2, 2, -8, -5},    {4, 4, 7, 17},     {5, 5, 7, 10},    {6, 6, -1, -7},   {7, 7, 6, 8},
    {8, 10, 4, 6},    {12, 12, 6, 6},    {14, 15, 0, -5},   {16, 18, -2, 0},  {19, 19, -4, 10}, {21, 21, 0, 1},
    {35, 35, 0, 1},   {22, 27, 2, -6},   {83, 86, 2, -6},   {88, 93, 2, -6},  {111, 112, 2, -6}, {31, 34, -10, -8},
    {40, 40, 0, -8},  {49, 49, 0, -8},   {43, 43, 0, -2},   {57, 58, 0, -2},  {50, 50, 0, -4},  {51, 52, 3, 17},
    {53, 53, 3, 18},  {54, 54, 3, 20},   {55, 55, 0, -3},   {56, 56, 0, -10}, {95, 95, -3, 0},  {96, 96, -5, -9},
    {97, 97, -2, -8},
};
// A code may stand in both tables with different values: 14 gets (0, -5) below the note and (0, 3)
// above it. A new code that needs an offset on both sides therefore needs two entries.
constexpr Offsets kAboveOffsets[] = {
    {6, 6, 0, 4},      {46, 46, 0, 4},   {55, 56, 0, 4},   {65, 72, 0, 4},    {75, 76, 0, 4},   {107, 107, 0, 4},
    {7, 7, 5, -3},     {13, 13, 0, 6},   {14, 15, 0, 3},   {21, 21, 0, 3},    {28, 28, 0, 3},   {35, 35, 0, 3},
    {40, 40, 0, 3},    {50, 50, 0, 3},   {16, 18, -2, 6},  {22, 27, -2, 6},   {83, 86, -2, 6},  {88, 93, -2, 6},
    {111, 112, -2, 6}, {19, 19, -3, 0},  {20, 20, 0, 1},   {59, 59, 0, 1},    {94, 94, 0, 1},   {29, 30, 3, 2},
    {43, 43, 0, -1},   {57, 58, 0, -1},  {51, 53, 3, -13}, {54, 54, 3, -10},  {61, 61, 0, 2},   {64, 64, 0, 2},
    {77, 82, -10, -24}, {95, 96, -3, 4}, {97, 97, -2, 2},
};

// The first range that holds the code wins, and without a match x and y are left alone, so the
// caller's zeros remain. Code 23 in the table for below the note falls in 22 to 27 and gets (2,
// -6).
bool FindOffsets(const Offsets* table, size_t count, int32_t code, int8_t* x, int8_t* y) {
  for (size_t i = 0; i < count; ++i)
    if (code >= table[i].first && code <= table[i].last) {
      *x = table[i].x;
      *y = table[i].y;
      return true;
    }
  return false;
}

}  // namespace

// Resets the item's offsets to the defaults for its code and placement, which discards an offset
// set by hand. The alternate set exists for codes 51 to 54 alone: code 54 above the note gets (-4,
// -18) with it and (3, -10) without.
void GetSymbolGlyphs(AttributeItem* item, bool alternate) {
  if (!item) return;
  int8_t x = 0, y = 0;
  const int32_t code = item->code;
  switch (MarkPlacement(*item)) {
    case kMarkBelowNote:
      if (alternate && code >= 51 && code <= 54) {
        static constexpr int8_t kAlt[4][2] = {{-5, 13}, {-5, 13}, {-5, 11}, {-5, 9}};
        x = kAlt[code - 51][0];
        y = kAlt[code - 51][1];
      } else {
        FindOffsets(kBelowOffsets, std::size(kBelowOffsets), code, &x, &y);
      }
      break;
    case kMarkAboveNote:
      if (alternate && code >= 51 && code <= 54) {
        x = -4;
        y = code == 54 ? -18 : -16;
      } else {
        FindOffsets(kAboveOffsets, std::size(kAboveOffsets), code, &x, &y);
      }
      break;
    case kMarkLeftOfNote:
      if (code == 98) x = -4, y = 15;
      break;
    default:
      break;
  }
  // Written even when nothing matched, so a code without an entry goes back to (0, 0).
  item->value = x;
  item->verticalOffset = y;
}

// Exchanges a mark for its partner of the other stem direction. No code stands in both columns of
// the pairs, so a second call with the same direction changes nothing; PlaceItems followed by
// AutoPlaceNoteMark relies on that.
void SwapMarkForStemDirection(bool stemDown, AttributeItem* item) {
  if (!item || !MarkFollowsStem(*item)) return;
  // The first of a pair is the form for stem up, the second the one for stem down: 65 becomes 66
  // when the stem turns down, and 66 becomes 65 when it turns up again. Adding a code to both
  // columns would make repeated calls keep swapping.
  static constexpr uint8_t kPairs[][2] = {{56, 55}, {65, 66}, {67, 68}, {69, 70}, {71, 72},  {73, 74}, {75, 76},
                                          {102, 101}, {61, 62}, {63, 64}, {49, 50}, {45, 46}, {44, 105}};
  for (const auto& pair : kPairs) {
    if (stemDown && item->code == pair[0]) {
      item->code = pair[1];
      return;
    }
    if (!stemDown && item->code == pair[1]) {
      item->code = pair[0];
      return;
    }
  }
}

// ---- Anchors and positions ---------------------------------------------------------

void ComputeMarkAnchor(int32_t resolution, StaffHandle staff, const StaffSymbol* symbol, int32_t symbolIndex,
                       const AttributeItem* item, float* x, float* y) {
  // On entry x and y hold the note's point, on return the mark's. A second call with the same
  // variables would add the offsets twice, so start again from the note's point each time. y grows
  // downward.
  if (!staff || !*staff || !symbol || !item || !x || !y) return;
  const Metrics m = MetricsAt(resolution, staff, symbol, symbolIndex);
  ScoreHandle score = ScoreOf(staff);
  const bool down = StemDown(symbol);
  // The stored offsets are points and FromTenths wants tenths, hence the factor 10.
  int32_t dx = 10 * item->value, dy = 10 * item->verticalOffset;
  // A small correction in tenths of a point, with positive upward: half a point down for a down
  // stem, a tenth up otherwise. It is added before the flip below, so for a flipped mark its sign
  // turns too.
  dy += down ? -5 : 1;
  uint8_t placement = MarkPlacement(*item);
  // Changes the placement to its partner across bit 0x40 and reverses both offsets, so an offset
  // that moved the mark away from the note still does. With value 3 and verticalOffset 4 under a
  // down stem, dx goes from 30 to -30 and dy from 35 to -35.
  if (Flipped(symbol, *item)) {
    placement ^= 0x40;
    dx = -dx;
    dy = -dy;
  }
  const float half = m.headWidth / 2;
  const float stemEnd = down ? *y + m.stem : *y - m.stem;
  switch (placement) {
    // Measured from the stem's end when the stem points up, otherwise from the note itself, and 60
    // tenths further up, so a zero offset leaves about six points of room.
    case kMarkAboveNote:
      *x += half + FromTenths(resolution, score, dx);
      *y = (down ? *y : stemEnd) - FromTenths(resolution, score, dy + 60);
      break;
    // Starts eight points to the left of the note's x. When the head was set on the other side of
    // the stem, the start moves right by one head width, and the case for the right side drops its
    // head width in the same situation.
    case kMarkLeftOfNote:
      *x += ((symbol->flags & kDisplacedHeadFlag) ? m.headWidth : 0) + FromTenths(resolution, score, dx - 80);
      *y -= FromTenths(resolution, score, dy);
      break;
    case kMarkBelowNote:
      *x += half + FromTenths(resolution, score, dx);
      // Subtracting a negative amount moves the mark down: past the end of a down stem by six
      // points if it follows the stem, by four if it does not. With the stem up, one line space
      // below the note is used instead.
      if (down) *y = stemEnd - FromTenths(resolution, score, dy - (MarkFollowsStem(*item) ? 60 : 40));
      else *y = *y + m.space - FromTenths(resolution, score, dy);
      break;
    case kMarkRightOfNote:
      *x += ((symbol->flags & kDisplacedHeadFlag) ? 0 : m.headWidth) + FromTenths(resolution, score, dx + 60);
      *y -= FromTenths(resolution, score, dy);
      break;
    // The two staff placements ignore the note's height and take y from the reference line alone:
    // five spaces above it here, on it in the case below.
    case kMarkAboveStaff:
      *x += half + FromTenths(resolution, score, dx);
      *y = m.reference - 5 * m.space - FromTenths(resolution, score, dy);
      break;
    case kMarkBelowStaff:
      *x += half + FromTenths(resolution, score, dx);
      *y = m.reference - FromTenths(resolution, score, dy);
      break;
    // Only dx is used here; y keeps the note's value and the vertical offset has no effect.
    default:  // at the note's point
      *x += FromTenths(resolution, score, dx);
      break;
  }
}

namespace {

// Lets the staff's tablature place the mark through its handler. Without a tablature or a handler
// x and y stay as they were, so the mark lands on the point the caller passed in.
void PlaceOnTablature(int32_t resolution, StaffHandle staff, const StaffSymbol* symbol, const AttributeItem* item,
                      float* x, float* y) {
  Handle handle = GetStaffTablature(staff);
  if (!handle || !*handle) return;
  auto place = reinterpret_cast<TablatureRecord*>(*handle)->handlers.TabPlaceTechniqueMark;
  if (place) place(static_cast<uint8_t>(resolution), staff, symbol, item, x, y);
}

}  // namespace

bool GetMarkPosition(int32_t resolution, StaffHandle staff, const StaffSymbol* symbol, int32_t symbolIndex,
                     int32_t itemIndex, float x, float y, bool onTablature, float* outX, float* outY,
                     int32_t attributeIndex) {
  // Index -1 succeeds without writing the outputs, so callers must set them beforehand. Further
  // down, false means that the mark is not to be drawn at this note.
  if (attributeIndex == -1) return true;
  const SymbolAttributeRecord* record = RecordAt(staff, attributeIndex);
  const AttributeItem* item = record ? GetAttributeItem(record, itemIndex) : nullptr;
  if (!item || !symbol) return false;
  const int32_t code = item->code;
  // Code 11 is refused on all staves and code 6 on tablature alone. DrawAttachedMarks does not ask
  // this function, so those codes can still be drawn from there.
  if (code == 11 || (code == 6 && onTablature)) return false;
  // When a link leaves the note, these codes are not placed at the note itself.
  // DrawLinkTechniqueLabels writes the labels of codes 1 to 5 by a separate route.
  if (((code >= 1 && code <= 5) || (code >= 7 && code <= 10)) && record->slur.ends.outId != 0) return false;
  if (outX) *outX = x;
  if (outY) *outY = y;
  // Passing null for an output turns the call into a plain question whether the mark is placed at
  // all.
  if (!outX || !outY) return true;
  if (onTablature) PlaceOnTablature(resolution, staff, symbol, item, outX, outY);
  else ComputeMarkAnchor(resolution, staff, symbol, symbolIndex, item, outX, outY);
  return true;
}

// ---- Text routines ---------------------------------------------------------------

namespace {

// The port's font, size and face for a mark text; its line height.
int32_t SetMarkTextStyle(ScoreHandle score, StaffHandle staff, int16_t font, uint8_t face, int16_t size) {
  // Every text routine here calls this before it measures or draws, because widths and font
  // metrics come from the port's current font. It leaves the port changed; restoring it is up to
  // the caller.
  TextStyle pref{};
  GetStylePref(kMarkTextStylePref, &pref);
  if (font == 0) font = pref.tsFont;
  // An unset size follows the staff, at an eighth of its size but no less than 4: a staff of 56
  // gives 7, and one of 24 gives 4 instead of 3.
  if (staff && size == 0) size = static_cast<int16_t>(std::max(4, (*staff)->staffSize / 8));
  // With neither staff nor size the preference's style is taken as a whole, so the font and face
  // passed in have no effect on this branch.
  if (!staff && size == 0) {
    if (score) {
      SetScaledTextStyle(score, pref.tsFont, 0, pref.tsFace);
    } else {
      const TextStyleRecord style{pref.tsFont, pref.tsFace, pref.tsSize, pref.tsColor};
      ApplyTextStyleRecordAtSize(&style, 0);
    }
  } else {
    // The score argument picks the unit: bounds code passes the score and measures at layout
    // resolution, drawing code passes null and gets the output resolution.
    const float scaled = static_cast<float>(score ? ScaleToScoreResolution(score, size) : ScaleToResolution(size));
    SetFontSizeFace(font, scaled, face);
  }
  const FontInfoF info = CurrentFontInfo();
  return static_cast<int32_t>(info.ascent + info.descent);
}

// The ends lie at y + 5k and the middle at y + 3k, so the arc bulges upward by 2k points. x1 and
// x2 are already in output units; only the amounts built from k are scaled here.
void DrawMarkTextArc(float x1, float y, float x2, float k) {
  auto v = [](float value) { return std::trunc(ScaleToResolutionF(value)); };
  const BrushPoint points[3] = {{x1, y + v(5 * k), v(5 * k)},
                                {(x1 + x2) / 2, y + v(3 * k), v(10 * k)},
                                {x2, y + v(5 * k), v(5 * k)}};
  DrawBrushCurvePoints(1, points, 3);
}

// Returns the width of the text alone. The text starts two points right of x and the arc runs from
// x to x + width + 4 points, so it reaches two points beyond the text at either end.
float DrawMarkText(StaffHandle staff, std::string_view text, int16_t font, uint8_t face, bool withArc, float x,
                   float y, int16_t size) {
  SetMarkTextStyle(nullptr, staff, font, face, size);
  const float width = TextWidthOf(text);
  TextAtF(text, x + Pt(2), y);
  if (withArc) DrawMarkTextArc(x, y - Pt(2), x + width + Pt(4), size / 10.0f);
  return width;
}

// The text is centred two points right of x, and its baseline goes half a line height below y.
void DrawCentredMarkText(StaffHandle staff, std::string_view text, int16_t font, uint8_t face, float x, float y,
                         int16_t size) {
  const int32_t height = SetMarkTextStyle(nullptr, staff, font, face, size);
  TextAtF(text, x + Pt(2) - TextWidthOf(text) / 2.0f, y + height / 2.0f);
}

// The order matters: the disc in colour 30 covers what was there, then the text and last the ring
// are drawn in the mark's colour. Drawing the text first would bury it. The radius is half of the
// larger measure, so width 8 and height 14 give 7.
void DrawCircledMarkText(StaffHandle staff, std::string_view text, int16_t font, uint8_t face, float x, float y,
                         int16_t size) {
  const int32_t height = SetMarkTextStyle(nullptr, staff, font, face, size);
  const float width = TextWidthOf(text);
  float r = std::max(width, static_cast<float>(height)) / 2;
  if (!staff) r += 0.15f * size;
  const FontInfoF info = CurrentFontInfo();
  // Room below the baseline is counted only if the text has a letter that reaches there; otherwise
  // digits and capitals would sit too high in the circle.
  const float d = text.find_first_of("gjpqy") != std::string_view::npos ? info.descent : 0;
  PenSizeF(Pt(1), Pt(1));
  RGBColor saved{};
  GetForeColor(&saved);
  ForeColor(30);
  Oval(x, y, r, true);
  RGBForeColor(&saved);
  // Centres a box of 0.7 ascent plus descent on y. With ascent 10 and descent 3, "p" gets its
  // baseline 2 below the centre and spans -5 to +5; a digit gets its baseline at 3.5.
  TextAtF(text, x - width / 2, y + (0.7f * info.ascent + d) / 2 - d);
  Oval(x, y, r, false);
}

// Ascent of a mark's styled text: the font's own (a quarter of the music
// font's), raised to its runs' largest.
float StyledTextAscent(int16_t font) {
  const FontInfoF info = CurrentFontInfo();
  return IsMusicFontNumber(font) ? info.ascent / 4 : info.ascent;
}

// Starts from the preference, so its colour is kept, and replaces font, face and size with the
// item's. The size that comes out is never 0, so SetMarkTextStyle does not fall back to the
// preference's style when given this one.
TextStyle MarkStyle(StaffHandle staff, const AttributeItem& item) {
  TextStyle style{};
  GetStylePref(kMarkTextStylePref, &style);
  style.tsFont = FontOrPref(static_cast<int16_t>(item.fontNumber));
  style.tsFace = MarkTextFace(item);
  int16_t size = MarkTextSize(item);
  // The staff rule has to match the one in SetMarkTextStyle, or text would be measured at one size
  // and drawn at another. Without a staff the size is 12.
  if (size == 0) size = staff ? static_cast<int16_t>(std::max(4, (*staff)->staffSize / 8)) : int16_t{12};
  style.tsSize = size;
  return style;
}

// With draw false this only measures, which DrawTextWithLeader needs before it can place its line.
// The port's font is changed in both cases, and the width returned is in output units.
float DrawMarkStyledText(StaffHandle staff, const AttributeItem& item, bool draw, float x, float y) {
  const std::string_view text = MarkPayloadText(item);
  if (text.empty()) return 0;
  const TextStyle style = MarkStyle(staff, item);
  SetMarkTextStyle(nullptr, staff, style.tsFont, style.tsFace, style.tsSize);
  const float ascent = StyledTextAscent(style.tsFont);
  int16_t width = 0, height = 0;
  MeasureStyledText(text.data(), static_cast<int32_t>(text.size()), &style, &width, &height, 0);
  // The measurement is made at the style's unscaled size and brought to the output resolution
  // here.
  const float w = ScaleToResolutionF(width), h = ScaleToResolutionF(height);
  if (draw) {
    float left = x + Pt(2);
    if (IsMirrorDrawing()) left = static_cast<float>(GetMirrorAxis()) - left - w;
    // The top lies one ascent above y, so the first baseline falls on y. The extra unit at the
    // right and bottom leaves room for the rounding of the edges.
    const Rect rect{static_cast<int16_t>(std::lround(y - ascent)), static_cast<int16_t>(std::lround(left)),
                    static_cast<int16_t>(std::lround(y - ascent + h + 1)),
                    static_cast<int16_t>(std::lround(left + w + 1))};
    DrawStyledTextInRect(text.data(), static_cast<int32_t>(text.size()), &rect, kJustifyLeft, &style,
                         MarkAngle(item), false, false);
  }
  return w;
}

// Works in score units and sets the font of the current port, so a caller who must keep that font
// switches ports first, as GetSymbolBounds does. Empty text yields a box without width or height.
int32_t GetMarkTextBounds(StaffHandle staff, const AttributeItem& item, int32_t x, int32_t y, Rect32* out) {
  ScoreHandle score = ScoreOf(staff);
  const std::string_view text = MarkPayloadText(item);
  const TextStyle style = MarkStyle(staff, item);
  SetMarkTextStyle(score, staff, style.tsFont, style.tsFace, style.tsSize);
  const float ascent = StyledTextAscent(style.tsFont);
  int16_t width = 0, height = 0;
  if (!text.empty()) MeasureStyledText(text.data(), static_cast<int32_t>(text.size()), &style, &width, &height, 0);
  const int32_t w = S(score, width), h = S(score, height);
  const int32_t top = static_cast<int32_t>(std::trunc(y - ascent));
  *out = TopLeftBottomRight(top, x, top + h, x + w);
  return h;
}

// ---- Shape primitives ------------------------------------------------------------

void DrawMarkZigZag(int32_t count, float x, float y, float unit, float u) {
  // One tooth is two steps wide, and the start lies count steps to the left, which centres the row
  // on x. With count 2 and unit 4 it runs from x - 8u to x + 8u and reaches 4u below y.
  const float step = unit * u;
  float px = x - count * step;
  for (int32_t i = 0; i < count; ++i) {
    Line(px, y, px + step, y + step);
    Line(px + step, y + step, px + 2 * step, y);
    px += 2 * step;
  }
}

void DrawMarkDash(float x, float y, float u) {
  // The half width is cut to a whole number, so both halves of the dash have the same length.
  const float w = std::trunc(4 * u);
  Line(x - w, y, x + w, y);
}

void DrawMarkDot(float x, float y, int16_t musicSize) {
  // 41472 is 576 times 72: the dot's size is in 1/576 inch and is meant for a music size of 72. At
  // resolution 600 and size 24 this gives 4.17, cut to 4; at resolution 72 it gives 0.5, and the
  // floor of 1 keeps the dot visible.
  const float r = std::max(1.0f, std::trunc(static_cast<float>(GetResolution()) * kStaccatoDotSize * musicSize / 41472));
  Oval(x, y, r, true);
}

void DrawMarkPlus(float x, float y, float u) {
  Line(x - 4 * u, y, x + 4 * u, y);
  Line(x, y - 4 * u, x, y + 4 * u);
}

// A bar with a stroke down from its middle; the inverted form strokes up.
void DrawMarkT(float x, float y, float u) {
  const float v = std::trunc(2 * u);
  Line(x - v, y + v / 2, x + v, y + v / 2);
  Line(x, y + v / 2, x, y + v / 2 + v);
}
void DrawMarkInvertedT(float x, float y, float u) {
  const float v = std::trunc(2 * u);
  Line(x - v, y - v / 2, x + v, y - v / 2);
  Line(x, y - v / 2, x, y - v / 2 - v);
}

void DrawMarkAccent(float x, float y, float u) {
  Line(x + 4 * u, y, x - 4 * u, y - 2 * u);
  Line(x + 4 * u, y, x - 4 * u, y + 2 * u);
}

void DrawMarkCircle(float x, float y, StaffHandle staff, bool filled, int16_t size) {
  // On a staff the radius is four points whatever the music size; without one it is 0.4 of the
  // size passed in. Both are cut to whole numbers and kept at 1 or more.
  const float r = staff ? std::max(1.0f, std::trunc(Pt(4))) : std::max(1.0f, std::trunc(0.4f * size));
  Oval(x, y, r, filled);
}

void DrawTremoloStrokes(float x, float y, StaffHandle staff, int32_t count, int16_t size) {
  if (staff) {
    // Strokes as thick as a beam of the staff's size, a beam gap apart.
    const float t = 2.0f * 6 * size * 60 / 7200;
    // The stroke thickness t comes to a tenth of the size, in 1/576 inch. The division by 8
    // further down turns such units into points before scaling.
    const float g = 2;
    SetScaledPenSize(576, t / 4, t);
    for (int32_t i = 0; i < count; ++i) {
      const float sx = x - Pt(4);
      // The first stroke is the lowest, two points per stroke below y, and the next ones step
      // upward. Each is eight points wide and rises four points to the right.
      const float sy = y + Pt(2.0f * count) - ScaleToResolutionF(i * (t + 2 * g * size / 72.0f)) / 8;
      Line(sx, sy, sx + Pt(8), sy - Pt(4));
    }
    return;
  }
  // The strokes lie 1.5 s / 8 apart and the first starts half of the group's spacing below y. With
  // s = 48 and three strokes the left ends fall at y + 13.5, y + 4.5 and y - 4.5.
  const float s = ScaleToResolutionF(100.0f * size) / 100;
  float yy = y + count * 1.5f * s / 16;
  for (int32_t i = 0; i < count; ++i) {
    // DrawLineSegment gets final coordinates, unlike Line, so x has to be mirrored by hand.
    DrawLineSegment(1, MirroredX(x - s / 4), yy, MirroredX(x + s / 4), yy - s / 4, s / 12, s / 12);
    yy -= 1.5f * s / 8;
  }
}

void DrawTrillMark(int16_t accidental, const SymbolAttributeRecord* record, float x, float y) {
  // The position is set once; the glyphs that follow run on from where the pen was left, so their
  // order fixes the picture.
  MirrorMoveToF(x, y);
  MirrorDrawGlyph(0x60);
  if (accidental) MirrorDrawGlyph(accidental);
  const int32_t n = TrillPieces(record);
  for (int32_t i = 0; i < n; ++i) {
    MirrorDrawGlyph(0x4E);
    // Steps back so that neighbouring pieces join, in the direction mirroring asks for. There is
    // no step after the last piece, as nothing is left to join.
    if (i + 1 < n) MoveScaled(static_cast<int16_t>(-9 * MirrorDirection()), 0);
  }
}

void DrawArpeggio(const SymbolAttributeRecord* record, float x, float y, float u, int16_t musicSize) {
  // Without a record there is no length to go by, so three fixed zigzags are drawn, 18u tall and
  // 2u wide to the left of x.
  if (!record) {
    float py = y;
    for (int32_t i = 0; i < 3; ++i) {
      Line(x, py, x - 2 * u, py + 3 * u);
      Line(x - 2 * u, py + 3 * u, x, py + 6 * u);
      py += 6 * u;
    }
    return;
  }
  SetMusicFontAtSize(musicSize);
  const float px = x + 6 * u;
  float py = y + 6.8f * u;
  const int32_t n = ArpeggioSegments(record);
  for (int32_t i = 0; i < n; ++i) {
    py += 6.8f * u;
    // Rounds only the place where the glyph is drawn; py itself keeps its fraction, so the error
    // does not add up over many segments. The first glyph sits 13.6u below y, since py is advanced
    // before drawing.
    GlyphAt(0x67, px, std::round(py));
  }
  // The arrowhead is drawn only if a direction was given. Upward it stands on y; downward it hangs
  // from the last segment, which is why py is still needed after the loop.
  if (record->arpeggioDirectionGiven) {
    const bool up = record->arpeggioDown == 0;
    // The base is 6u wide and the tip lies over its middle, 6u away from it. For the downward form
    // the whole triangle moves one u to the left.
    const float left = up ? px : px - u, base = up ? y : py;
    const float tip = up ? base - 6 * u : base + 6 * u;
    // A filled triangle: strokes from the base to the tip, a pixel apart.
    for (float dx = 0; dx <= 6 * u; dx += 1) {
      const float bx = left + dx;
      Line(bx, base, left + 3 * u, tip);
    }
  }
}

void DrawStar(float x, float y, float u) {
  Line(x, y - 3 * u, x, y + 3 * u);
  Line(x - 3 * u, y, x + 3 * u, y);
  Line(x - 2 * u, y - 2 * u, x + 2 * u, y + 2 * u);
  Line(x - 2 * u, y + 2 * u, x + 2 * u, y - 2 * u);
}

void DrawArrow(float x, float y, float u, bool up) {
  const float length = 10 * u;
  Line(x, y, x, y - length);
  const float tipY = up ? y - length : y;
  const float back = up ? length / 4 : -length / 4;
  Line(x, tipY, x - length / 6, tipY + back);
  Line(x, tipY, x + length / 6, tipY + back);
}

void DrawHook(float x, float y, float u) {
  Line(x, y - 8 * u, x, y);
  Line(x + 4 * u, y - 8 * u, x + 4 * u, y);
  // The bottom as the cubic through (x, y + 4u) and (x + 4u, y + 4u).
  float px = x, py = y;
  // The points at y + 4u are control points, so they pull the curve without lying on it: its
  // lowest point is at t = 1/2, 3u below y. Eight short lines stand in for the curve.
  for (int32_t i = 1; i <= 8; ++i) {
    const float t = i / 8.0f, a = 1 - t;
    const float qx = a * a * a * x + 3 * a * a * t * x + 3 * a * t * t * (x + 4 * u) + t * t * t * (x + 4 * u);
    const float qy = a * a * a * y + 3 * a * a * t * (y + 4 * u) + 3 * a * t * t * (y + 4 * u) + t * t * t * y;
    Line(px, py, qx, qy);
    px = qx;
    py = qy;
  }
}

// Sized in points instead of music units, so it stays the same on staves of different size.
void DrawSwell(float x, float y) {
  // Two flat-bottomed wedges pointing to the middle.
  Line(x - Pt(6), y, x - Pt(1), y);
  Line(x - Pt(6), y - Pt(3), x - Pt(1), y);
  Line(x + Pt(6), y, x + Pt(1), y);
  Line(x + Pt(6), y - Pt(3), x + Pt(1), y);
}

void DrawTextWithLeader(StaffHandle staff, const AttributeItem& item, float noteX, float noteY, float x, float y,
                        float u) {
  // This size is the one stored in the item, so for a mark without a size the text is not raised
  // above the anchor.
  const float size = MarkTextSize(item);
  const float tx = x + 9 * u, ty = y - size * u / 2;
  const float thickness = static_cast<float>(MarkLineThickness()) * GetResolution() / 576;
  auto segment = [&](float x1, float y1, float x2, float y2) {
    DrawLineSegment(1, MirroredX(x1), y1, MirroredX(x2), y2, thickness, thickness);
  };
  // Without a staff there is no line spacing to keep clear of a head, so a plain line from the
  // note and a short shelf at the text's baseline are drawn.
  if (!staff) {
    segment(noteX, noteY, tx, ty);
    segment(tx, ty, tx + 6 * u, ty);
    DrawMarkStyledText(staff, item, true, tx, ty);
    return;
  }
  // Measured first and drawn at the end, because the side and the end point of the leader depend
  // on the text's width.
  const float w = DrawMarkStyledText(staff, item, false, tx, ty);
  const float sx = noteX + 0.75f * (*staff)->lineSpacingOut, sy = noteY;
  // The leader meets the nearer side of the text: its left edge when the text's middle is at or
  // right of the start, otherwise its right edge.
  const bool right = sx <= tx + w / 2;
  float ex = right ? tx : tx + w;
  const float ey = ty;
  // If there are at least 16u to cover, the leader ends 9u from the text and a level shelf of 6u
  // leads on, stopping 3u short of it. For a shorter distance the shelf would take up most of the
  // line, so the leader goes almost to the text.
  if (std::hypot(ex - sx, ey - sy) >= 16 * u) {
    ex = right ? tx - 9 * u : tx + w + 9 * u;
    segment(ex, ey, right ? ex + 6 * u : ex - 6 * u, ey);
  } else {
    ex = right ? tx - u : tx + w + 3 * u;
  }
  float d = std::hypot(ex - sx, ey - sy);
  // Prevents a division by zero when start and end coincide; the negated test catches a NaN as
  // well.
  if (!(d > 0)) d = 1;
  const float space = (*staff)->lineSpacingOut;
  // Starts one line space along the way instead of at the start point itself, which keeps the line
  // off the notehead.
  segment(sx + (ex - sx) * space / d, sy + (ey - sy) * space / d, ex, ey);
  DrawMarkStyledText(staff, item, true, tx, ty);
}

void DrawAttachedGraphic(StaffHandle staff, const AttributeItem& item, float x, float y) {
  // The graphic is looked up by its id on the staff. When there is no such object, or no staff to
  // look on, a letter G marks the spot.
  GraphicObject* object = staff ? GetGraphicObjectById(staff, item.graphicId) : nullptr;
  Rect size{};
  if (!object || !GetGraphicObjectBounds(object, &size)) {
    if (!object) {
      SetFontSizeFace(3, static_cast<float>(ScaleToResolution(12)), 1);
      TextAtF("G", x - 6, y + 4);
      return;
    }
  }
  // A scale that is zero, negative, infinite or NaN counts as 1. GetSymbolBounds repeats this rule
  // for code 106, and the two have to stay alike for the box to fit the picture.
  const float scale = std::isfinite(item.graphicScale) && item.graphicScale > 0 ? item.graphicScale : 1.0f;
  const float f = scale * GetResolution() / 72;
  // The bounds are taken as 72 to the inch: a width of 100 at scale 0.5 and resolution 144 gives
  // 100 pixels. The clamp comes before the conversion to an integer, which would be undefined for
  // a float out of range.
  const int32_t w = static_cast<int32_t>(std::clamp((size.right - size.left) * f, 0.0f, 30000.0f));
  const int32_t h = static_cast<int32_t>(std::clamp((size.bottom - size.top) * f, 0.0f, 30000.0f));
  // Setting the angle drops the decoded image: only when it changes.
  if (object->angle != MarkAngle(item)) SetGraphicObjectAngle(object, MarkAngle(item));
  // x is the left edge before mirroring and the right edge after it, so the width is taken off in
  // mirrored drawing. The edges are saturated because the classic Rect holds 16-bit values.
  const int16_t left = SaturateToPlaneInt16(std::trunc(MirroredX(x) - (IsMirrorDrawing() ? w : 0)));
  const int16_t top = SaturateToPlaneInt16(std::trunc(y));
  const Rect rect{top, left, SaturateToPlaneInt16(top + h), SaturateToPlaneInt16(left + w)};
  DrawGraphicObject(&rect, object);
}

// The free curve's three points from the anchor: (dx1, dy1), (dx2, dy2).
void GetMarkCurvePoints(const AttributeItem& item, float x, float y, FPoint out[3]) {
  // boxValue and box[0] hold the first end, box[1] and box[2] the second, all in points from the
  // anchor. GetSymbolBounds reads the same fields at the score's resolution, so a change of layout
  // has to be made in both.
  out[0] = {x, y};
  out[1] = {x + Pt(item.boxValue), y + Pt(item.box[0])};
  out[2] = {x + Pt(item.box[1]), y + Pt(item.box[2])};
}

void DrawFreeCurve(const AttributeItem& item, float x, float y) {
  FPoint p[3];
  GetMarkCurvePoints(item, x, y, p);
  // A percentage; zero or less means a ratio of 1.
  const float ratio = item.box[4] / 100.0f;
  // The arc's middle lies box[3] points above the midpoint between the two ends, so a negative
  // value bends it downward.
  const float mx = (p[1].x + p[2].x) / 2, my = (p[1].y + p[2].y) / 2 - Pt(item.box[3]);
  MirrorDrawArc(ratio > 0 ? ratio : 1.0f, 0, SaturateToPlaneInt16(std::lround(p[1].x)),
                SaturateToPlaneInt16(std::lround(p[1].y)), SaturateToPlaneInt16(std::lround(p[2].x)),
                SaturateToPlaneInt16(std::lround(p[2].y)), SaturateToPlaneInt16(std::lround(mx)),
                SaturateToPlaneInt16(std::lround(my)), SaturateToPlaneInt16(std::lround(Pt(2))));
}

}  // namespace

// ---- Bounds and extent -------------------------------------------------------------

void GetSymbolBounds(StaffHandle staff, const AttributeItem* item, int32_t x, int32_t y, Rect32* out,
                     const SymbolAttributeRecord* record) {
  // Results are in the score's layout units, around the same anchor that ComputeMarkAnchor gives
  // for resolution 0. A null item gets the box of the default case.
  if (!out) return;
  ScoreHandle score = ScoreOf(staff);
  const int32_t code = item ? item->code : 0;
  // Takes left, top, right, bottom relative to the anchor, with y downward: (-6, 0, 6, 8) lies
  // wholly below it. Note that the order differs from TopLeftBottomRight.
  auto rect = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
    *out = TopLeftBottomRight(y + S(score, t), x + S(score, l), y + S(score, b), x + S(score, r));
  };
  const int32_t head = staff && *staff ? static_cast<int32_t>((*staff)->geometry.layoutHeadWidth) : 0;
  // Measuring text changes a port's font, so it is done in the shared offscreen port. ScopedPort
  // puts the caller's port back when the lambda returns, which lets bounds be asked for in the
  // middle of drawing.
  auto textHeight = [&](std::string_view measured, int32_t* width) {
    ScopedPort saved;
    UseSharedOffscreenPort();
    const int32_t h = SetMarkTextStyle(score, staff, FontOrPref(static_cast<int16_t>(item->fontNumber)),
                                       MarkTextFace(*item), MarkTextSize(*item));
    *width = TextWidthOf(measured);
    return h;
  };
  switch (code) {
    case 1: {
      int32_t w = 0;
      const int32_t h = textHeight("H", &w);
      *out = TopLeftBottomRight(y + S(score, 2) - h, x, y + S(score, 2), x + w + S(score, 2));
      return;
    }
    // The width of "88" stands in for the label's own, and the height is fixed; the result of
    // textHeight is therefore dropped.
    case 2: case 3: case 4: case 5: {
      int32_t w = 0;
      textHeight("88", &w);
      *out = TopLeftBottomRight(y - S(score, 2), x, y + S(score, 2), x + w + S(score, 2));
      return;
    }
    case 6: case 13: return rect(-6, 0, 6, 8);
    case 7: return rect(0, -4, 12, 4);
    case 8: case 10: return rect(2, -12, 12, 4);
    case 9: return rect(2, -4, 12, 12);
    case 12: return rect(0, -4, 30, 4);
    case 14: case 15: case 55: case 56: case 65: case 66: case 67: case 68: case 69: case 70: case 71: case 72:
    case 75: case 76: case 94: return rect(-6, -6, 6, 6);
    case 16: case 17: case 18: case 22: case 23: case 24: case 25: case 26: case 27: case 83: case 84: case 85:
    case 86: case 87: case 88: case 89: case 90: case 91: case 92: case 93: case 111: case 112: {
      int32_t w = 0;
      const int32_t h = textHeight("8", &w);
      *out = TopLeftBottomRight(y + S(score, 2) - h / 2, x, y + S(score, 2) + h / 2, x + w);
      return;
    }
    case 19: return rect(0, -12, 6, 4);
    case 20: case 40: case 41: return rect(-6, -4, 6, 4);
    case 21: case 35:
      *out = TopLeftBottomRight(y - S(score, 4), x - S(score, 6), y + S(score, 6), x + 2 * head - S(score, 4));
      return;
    case 28: return rect(-4, -4, 12, 2);
    case 29: case 30:
      *out = TopLeftBottomRight(y - S(score, 4), x - S(score, 8), y + S(score, 6), x + 2 * head - S(score, 8));
      return;
    case 31: case 32: case 33: case 34:
      rect(0, -12, 14, 4);
      // Grows with the wavy line: one piece adds 13 units, four add 32. Without a record the box
      // covers the opening part alone.
      if (record) out->right += S(score, static_cast<int32_t>(std::trunc(6.5 * (TrillPieces(record) + 1))));
      return;
    case 36: case 37: case 38: case 39: return rect(-8, -4, 8, 4);
    case 42: return rect(-3, -3, 3, 3);
    case 43: case 57: case 58: return rect(-6, -4, 6, 2);
    case 44: return rect(-6, -6, 6, 4);
    case 45: case 49: *out = TopLeftBottomRight(y - S(score, 10), x - head, y + S(score, 2), x + head); return;
    case 46: case 50: *out = TopLeftBottomRight(y - S(score, 4), x - head, y + S(score, 4), x + head); return;
    case 51: case 52: case 53: case 54: return rect(-4, -4, 8, 4);
    case 59: case 61: case 62: case 73: case 74: return rect(-6, -2, 6, 2);
    case 60: case 63: case 64: return rect(-2, -2, 2, 2);
    case 77: case 78: case 79: case 80: case 81: case 82: return rect(-2, -10, 6, 10);
    case 98:
      rect(6, 0, 10, 4);
      // Seven units per segment, close to the 6.8u step in DrawArpeggio: three segments move the
      // bottom from 4 to 25.
      if (record) out->bottom += S(score, 7 * ArpeggioSegments(record));
      return;
    case 99: case 100: {
      {
        ScopedPort saved;
        UseSharedOffscreenPort();
        GetMarkTextBounds(staff, *item, x, y, out);
      }
      if (code == 100) {
        const int32_t shift = static_cast<int32_t>(std::trunc(ScaleToResolutionF(9)));
        out->left += shift;
        out->right += shift;
      }
      return;
    }
    case 101: return rect(0, -6, 4, 0);
    case 102: return rect(0, 0, 4, 6);
    case 103: case 104: return rect(-4, -4, 4, 4);
    case 105: return rect(-6, -3, 6, 7);
    // Same scale rule as in DrawAttachedGraphic, but at the score's resolution. If the object or
    // its bounds cannot be had, a small default box keeps the mark from having no extent at all.
    case 106: {
      GraphicObject* object = staff ? GetGraphicObjectById(staff, item->graphicId) : nullptr;
      Rect size{};
      if (object && GetGraphicObjectBounds(object, &size)) {
        const float scale = std::isfinite(item->graphicScale) && item->graphicScale > 0 ? item->graphicScale : 1.0f;
        const int32_t w = static_cast<int32_t>(std::clamp((size.right - size.left) * scale, 0.0f, 30000.0f));
        const int32_t h = static_cast<int32_t>(std::clamp((size.bottom - size.top) * scale, 0.0f, 30000.0f));
        *out = TopLeftBottomRight(y, x, y + S(score, h), x + S(score, w));
        return;
      }
      return rect(0, -4, 12, 4);
    }
    case 107: return rect(-6, -8, 6, 0);
    case 108: case 109: return rect(-4, -12, 4, 0);
    // The anchor is taken in together with both ends, so the box holds all three points wherever
    // the ends lie, and four units are added on each side.
    case 110: {
      const int32_t p1x = x + S(score, item->boxValue), p1y = y + S(score, item->box[0]);
      const int32_t p2x = x + S(score, item->box[1]), p2y = y + S(score, item->box[2]);
      const int32_t g = S(score, 4);
      *out = TopLeftBottomRight(std::min({y, p1y, p2y}) - g, std::min({x, p1x, p2x}) - g, std::max({y, p1y, p2y}) + g,
                    std::max({x, p1x, p2x}) + g);
      return;
    }
    default: return rect(0, -4, 12, 4);
  }
}

void MeasureNoteMarkExtent(StaffHandle staff, int32_t symbolIndex, int32_t* top, int32_t* bottom) {
  // 999 stands for "nothing measured" and is handed back unscaled, while the lower extent starts
  // from 0 and so cannot become negative.
  int32_t up = 999, down = 0;
  const StaffSymbol* symbol = GetStaffSymbol(staff, symbolIndex);
  const SymbolAttributeRecord* record = symbol ? RecordAt(staff, symbol->attrIndex) : nullptr;
  if (record && record->items) {
    const float y0 = static_cast<float>(GetSymbolNoteYLayout(staff, symbolIndex));
    for (int32_t i = 0; i < CountRecordItems(record); ++i) {
      const AttributeItem* item = GetAttributeItem(record, i);
      // Marks that exist only on screen take no room in the layout, and the free curve is left out
      // as well.
      if (!item || MarkScreenOnly(*item) || item->code == 110) continue;
      // Only heights matter here, so x starts at 0. y has to start from the note again for each
      // item.
      float x = 0, y = y0;
      if (!GetMarkPosition(0, staff, symbol, symbolIndex, i, 0, y0, false, &x, &y, symbol->attrIndex)) continue;
      Rect32 r{};
      GetSymbolBounds(staff, item, static_cast<int32_t>(x), static_cast<int32_t>(y), &r, record);
      // Both extents are relative to the note with y downward: a box top 30 above it gives -30. A
      // note whose marks lie entirely below it can return a positive top.
      up = std::min<int32_t>(up, r.top - static_cast<int32_t>(y0));
      down = std::max<int32_t>(down, r.bottom - static_cast<int32_t>(y0));
    }
  }
  ScoreHandle score = ScoreOf(staff);
  // 999: no mark takes room above, as the score model's slot has it.
  if (top) *top = up == 999 ? 999 : ScaleFromScoreResolution(score, up);
  if (bottom) *bottom = ScaleFromScoreResolution(score, down);
}

// ---- Drawing -----------------------------------------------------------------------

void DrawNoteSymbols(StaffHandle staff, const AttributeItem* item, const SymbolAttributeRecord* record, float noteX,
                     float noteY, float x, float y, int16_t musicSize) {
  // Code 0 and codes beyond the last known one leave at once, before the tally or the port is
  // touched.
  if (!item || item->code == 0 || item->code > kLastMarkCode) return;
  TallyDrawn(DrawnKind::kNoteMark, item->code);
  RGBColor saved{};
  GetForeColor(&saved);
  // The first rule that fits wins: screen-only mark, then the cases without a staff, then display
  // mode 1, then the mark's own colour, then the staff's, and finally the port's current colour.
  // Display mode 1 thus overrides a colour set on the mark.
  int16_t colour;
  if (MarkScreenOnly(*item)) colour = kScreenOnlyColour;
  else if (!staff) colour = MarkColour(*item) ? static_cast<int16_t>(MarkColour(*item)) : kNoStaffColour;
  else if ((*staff)->geometry.displayMode == 1) colour = kScreenOnlyColour;
  else if (MarkColour(*item)) colour = static_cast<int16_t>(MarkColour(*item));
  else colour = (*staff)->geometry.colorIndex >= 0 ? (*staff)->geometry.colorIndex : static_cast<int16_t>(GetForeColorIndex());
  const int32_t thickness = MarkLineThickness();
  SetScaledPen(thickness, thickness, 576, colour);
  // Shapes measured in u grow with the music size; those measured with Pt do not.
  const float u = Unit(musicSize);
  const int16_t font = static_cast<int16_t>(item->fontNumber);
  const uint8_t face = MarkTextFace(*item);
  const int16_t size = MarkTextSize(*item);
  const int32_t code = item->code;
  switch (code) {
    case 1: DrawMarkText(staff, "H", font, face, true, x, y, size); break;
    case 2: DrawMarkText(staff, "PO", font, face, true, x, y, size); break;
    case 3: DrawMarkText(staff, "Sl", font, face, true, x, y, size); break;
    case 4:
      DrawMarkText(staff, "sl.", font, face, false, x, y, size);
      // The pen is set again after the text, so the line gets the mark's thickness and colour
      // whatever the text drawing left in the port.
      SetScaledPen(thickness, thickness, 576, colour);
      Line(x, y + 8 * u, x + 12 * u, y + 4 * u);
      break;
    case 5:
      DrawMarkText(staff, "sl.", font, face, false, x, y, size);
      SetScaledPen(thickness, thickness, 576, colour);
      Line(x, y + 5 * u, x + 12 * u, y + 9 * u);
      break;
    // The circle's centre is 4u above y and its radius 4u, so it rests on y, where the arc across
    // its full width begins.
    case 6:
      Oval(x, y - 4 * u, 4 * u, false);
      DrawMarkTextArc(x - 4 * u, y, x + 4 * u, musicSize / 72.0f);
      break;
    case 7:
      DrawMarkText(staff, "Ch", font, face, false, x, y, size);
      SetScaledPen(thickness, thickness, 576, colour);
      Line(x, y + 2 * u, x + 6 * u, y + 2 * u);
      Line(x + 6 * u, y + 2 * u, x + 6 * u, y + 10 * u);
      Line(x + 6 * u, y + 10 * u, x + 3 * u, y + 7 * u);
      Line(x + 6 * u, y + 10 * u, x + 9 * u, y + 7 * u);
      break;
    case 8: GlyphAt(0x96, x + Pt(2), y); break;
    case 9: GlyphAt(0x97, x + Pt(2), y); break;
    case 10: GlyphAt(0x98, x + Pt(2), y); break;
    // GetMarkPosition refuses this code, so DrawSymbolMarks does not get here with it;
    // DrawAttachedMarks can. The pen is in proportion to the music size: size 36 gives a width of
    // 1.
    case 11: {
      const float pen = 2.0f * musicSize / 72;
      PenSizeF(pen, pen);
      Line(x - 2 * u, y - 2 * u, x + 2 * u, y + 2 * u);
      Line(x + 2 * u, y - 2 * u, x - 2 * u, y + 2 * u);
      PenSizeF(1, 1);
      break;
    }
    // The text takes the mark's colour and only the line after it is grey, so the colour is
    // changed between the two. The restore at the end of the function undoes it.
    case 12: {
      DrawMarkText(staff, "P.M.", font, face, false, x, y - 2 * u, size);
      PenSizeF(u, u);
      RGBColor grey{0xA000, 0xA000, 0xA000};
      RGBForeColor(&grey);
      Line(x, y, x + 32 * u, y);
      break;
    }
    case 13:
      Line(x - 6 * u, y, x, y + 6 * u);
      Line(x + 6 * u, y, x, y + 6 * u);
      break;
    case 14: GlyphAt(0xDB, x - Pt(3), y + Pt(4)); break;
    case 15: GlyphAt(0xB2, x - Pt(3), y + Pt(4)); break;
    case 16: DrawCentredMarkText(staff, "T", font, face, x, y, size); break;
    case 17: DrawCentredMarkText(staff, "S", font, face, x, y, size); break;
    case 18: DrawCentredMarkText(staff, "P", font, face, x, y, size); break;
    case 19: GlyphAt(0x67, x + Pt(2), y + Pt(2)); break;
    case 20: DrawStar(x, y, u); break;
    case 21: DrawMarkZigZag(2, x, y, 4, u); break;
    case 22: case 23: case 24: case 25: case 26: case 27:
      DrawCentredMarkText(staff, kFingerTexts[code - 22], font, face, x, y, size);
      break;
    case 28: CentredGlyph(0x7E, x, y + Pt(2)); break;
    case 29: CentredGlyph(0xF9, x, y); break;
    case 30: CentredGlyph(0x54, x, y); break;
    case 31: DrawTrillMark(0, record, x, y); break;
    case 32: DrawTrillMark(0x69, record, x, y); break;
    case 33: DrawTrillMark(0x49, record, x, y); break;
    case 34: DrawTrillMark(0xE9, record, x, y); break;
    case 35: DrawMarkZigZag(3, x, y, 3, u); break;
    case 36: CentredGlyph(0x6D, x, y + Pt(4)); break;
    case 37: CentredGlyph(0x4D, x, y + Pt(4)); break;
    case 38: CentredGlyph(0xB5, x, y + Pt(4)); break;
    case 39: CentredGlyph(0xA0, x, y + Pt(4)); break;
    case 40: DrawMarkPlus(x, y, u); break;
    // The same plus as code 40 with a pen four times as thick; PenNormal at the end clears it
    // away.
    case 41:
      SetScaledPen(4 * thickness, 4 * thickness, 576, colour);
      DrawMarkPlus(x, y, u);
      break;
    case 42: Oval(x, y, 2 * u, false); break;
    case 43: DrawSwell(x, y); break;
    case 44: GlyphAt(0xB3, x - Pt(4), y + Pt(2)); break;
    case 45: CentredGlyph(0x94, x, y); break;
    case 46: CentredGlyph(0x95, x, y); break;
    case 49: CentredGlyph(0x55, x, y); break;
    case 50: CentredGlyph(0x75, x, y - GetMusicFontSize() / 7.0f + 0.5f); break;
    // Codes 51 to 54 stand for one to four strokes, hence code - 50.
    case 51: case 52: case 53: case 54: DrawTremoloStrokes(x, y, staff, code - 50, musicSize); break;
    case 55: GlyphAt(0x5E, x - Pt(3), y + Pt(4)); break;
    case 56: GlyphAt(0x76, x - Pt(3), y + Pt(4)); break;
    case 57: {
      const float w = std::trunc(6 * u), h = std::trunc(3 * u), l = x - 3 * u;
      Line(l, y, l + w, y - h);
      Line(l, y, l + w, y);
      break;
    }
    case 58: {
      const float w = std::trunc(6 * u), h = std::trunc(3 * u), r = x + 3 * u;
      Line(r, y, r - w, y - h);
      Line(r, y, r - w, y);
      break;
    }
    case 59: DrawMarkDash(x, y, u); break;
    case 60: DrawMarkDot(x, y, musicSize); break;
    // Codes 61 and 62 have the same parts in opposite order: dash over dot, then dot over dash. 65
    // with 66 and 67 with 68 work alike. When the stem turns and the mark changes sides, swapping
    // the code keeps the same part next to the note.
    case 61: DrawMarkDash(x, y - 3 * u, u); DrawMarkDot(x, y, musicSize); break;
    case 62: DrawMarkDash(x, y, u); DrawMarkDot(x, y - 2 * u, musicSize); break;
    case 63: DrawMarkInvertedT(x, y, u); break;
    case 64: DrawMarkT(x, y, u); break;
    case 65: DrawMarkDash(x, y - 3 * u, u); DrawMarkAccent(x, y + 3 * u, u); break;
    case 66: DrawMarkDash(x, y + 3 * u, u); DrawMarkAccent(x, y - 3 * u, u); break;
    case 67: DrawMarkDot(x, y - 3 * u, musicSize); DrawMarkAccent(x, y + 3 * u, u); break;
    case 68: DrawMarkDot(x, y + 3 * u, musicSize); DrawMarkAccent(x, y - 3 * u, u); break;
    case 69: DrawMarkDash(x, y - 5 * u, u); GlyphAt(0x76, x - 3 * u, y + 6 * u); break;
    case 70: DrawMarkDash(x, y - 5 * u, u); GlyphAt(0x5E, x - 3 * u, y + 6 * u); break;
    case 71: GlyphAt(0xE8, x - 3 * u, y + 4 * u); break;
    case 72: GlyphAt(0xAC, x - Pt(3), y + Pt(4)); break;
    case 73: DrawMarkT(x, y - 2 * u, u); DrawMarkDash(x, y + u, u); break;
    case 74: DrawMarkDash(x, y - 2 * u, u); DrawMarkInvertedT(x, y + u, u); break;
    case 75: DrawMarkT(x, y - 2 * u, u); DrawMarkAccent(x, y + 3 * u, u); break;
    case 76: DrawMarkInvertedT(x, y + 4 * u, u); DrawMarkAccent(x, y - 2 * u, u); break;
    case 77: case 78: case 79: case 80: case 81: case 82: {
      static constexpr int16_t kLeftGlyphs[] = {0x8E, 0x91, 0x92, 0x8F, 0x90, 0x93};
      GlyphAt(kLeftGlyphs[code - 77], x - Pt(2), y);
      break;
    }
    case 83: case 84: case 85: case 86:
      DrawCentredMarkText(staff, kRightHandTexts[code - 83], font, face, x, y, size);
      break;
    case 87: case 88: case 89: case 90: case 91: case 92: case 93:
      DrawCircledMarkText(staff, kFingerTexts[code - 87], font, face, x, y, size);
      break;
    case 94: DrawMarkAccent(x, y, u); break;
    case 95: GlyphAt(0x2C, x, y); break;
    case 96:
      Line(x - u, y + 2 * u, x + 5 * u, y - 10 * u);
      Line(x + 3 * u, y + 2 * u, x + 9 * u, y - 10 * u);
      break;
    case 97: DrawHook(x, y, u); break;
    case 98: DrawArpeggio(record, x, y, u, musicSize); break;
    case 99: DrawMarkStyledText(staff, *item, true, x, y); break;
    case 100: DrawTextWithLeader(staff, *item, noteX, noteY, x, y, u); break;
    case 101: GlyphAt(0x89, x, y + GetMusicFontSize() / 23.0f + 0.5f); break;
    case 102: GlyphAt(0x8A, x, y - GetMusicFontSize() / 29.0f + 0.5f); break;
    case 103: DrawMarkCircle(x, y, staff, false, musicSize); break;
    case 104: DrawMarkCircle(x, y, staff, true, musicSize); break;
    // Three sides of a box, eight points wide and five high. The bottom is drawn with a much
    // thicker pen, so the thin one has to be set again before the right side.
    case 105: {
      const float left = x - Pt(4), top = y - Pt(2);
      Line(left, top, left, top + Pt(5));
      SetScaledPenSize(576, 8, 32);
      Line(left, top + Pt(5), left + Pt(8), top + Pt(5));
      SetScaledPen(thickness, thickness, 576, colour);
      Line(left + Pt(8), top + Pt(5), left + Pt(8), top);
      break;
    }
    case 106: DrawAttachedGraphic(staff, *item, x, y); break;
    case 107:
      Line(x - 4 * u, y - 8 * u, x + 4 * u, y - 8 * u);
      Line(x + 4 * u, y - 8 * u, x + 4 * u, y);
      Line(x + 4 * u, y, x - 4 * u, y);
      Line(x - 4 * u, y, x - 4 * u, y - 8 * u);
      break;
    case 108: DrawArrow(x, y, u, true); break;
    case 109: DrawArrow(x, y, u, false); break;
    case 110: DrawFreeCurve(*item, x, y); break;
    case 111: DrawCentredMarkText(staff, "c", font, face, x, y, size); break;
    case 112: DrawCircledMarkText(staff, MarkPayloadText(*item), font, face, x, y, size); break;
    default: break;  // 47 and 48 draw nothing
  }
  // Needs a staff, since the bounds and the scale between the two resolutions both come from its
  // score.
  if (staff && *staff && item->selected) {
    // The frame of a selected mark: its bounds, which are kept at the
    // score's resolution, at the drawn one.
    Rect32 b{};
    // Asked for at the origin, so that only distances from the anchor are scaled; scaling a box
    // that already held x and y would move the frame away from the mark.
    GetSymbolBounds(staff, item, 0, 0, &b, record);
    // Ratio of output units to score units, taken at 1000 to keep rounding small. If 1000 becomes
    // 1000 in the score and 2000 at the output, k is 2 and a left edge of -6 lands 12 to the left
    // of the mark. A score scale of zero falls back to 1.
    const double k = ScaleToScoreResolution(ScoreOf(staff), 1000) > 0
                         ? static_cast<double>(ScaleToResolution(1000)) / ScaleToScoreResolution(ScoreOf(staff), 1000)
                         : 1.0;
    const int32_t ax = static_cast<int32_t>(std::trunc(x)), ay = static_cast<int32_t>(std::trunc(y));
    auto at = [k](int32_t v, int32_t origin) { return origin + static_cast<int32_t>(std::lround(v * k)); };
    const Rect32 frame{at(b.left, ax), at(b.right, ax), at(b.top, ay), at(b.bottom, ay)};
    PenNormal();
    ForeColor(kSelectedMarkColour);
    FrameRect32(&frame);
  }
  // Pen and colour are put back for the caller, but the font is not; the loops that call this
  // select the staff's music font again.
  PenNormal();
  RGBForeColor(&saved);
}

void DrawSymbolMarks(StaffHandle staff, int32_t symbolIndex, const StaffSymbol* symbol, bool onTablature,
                     int32_t attributeIndex, float noteX, float noteY) {
  if (!staff || !*staff || !symbol || attributeIndex == -1) return;
  const SymbolAttributeRecord* record = RecordAt(staff, attributeIndex);
  if (!record || !record->items) return;
  ScoreHandle score = ScoreOf(staff);
  const int16_t musicSize = (*staff)->staffSize;
  for (int32_t i = 0; i < CountRecordItems(record); ++i) {
    // Drawing may move memory: the record and item are looked up again.
    record = RecordAt(staff, attributeIndex);
    const AttributeItem* found = record ? GetAttributeItem(record, i) : nullptr;
    // Ends the loop if the record or item is gone after the last drawing, so the loop condition
    // does not meet a null record.
    if (!found) break;
    // A copy, because a pointer into the record could go stale while the mark is drawn.
    const AttributeItem item = *found;
    if (MarkScreenOnly(item) && !IsScreenOnlyMarkVisible(score)) continue;
    float x = noteX, y = noteY;
    if (!GetMarkPosition(1, staff, symbol, symbolIndex, i, noteX, noteY, onTablature, &x, &y, attributeIndex))
      continue;
    // Set anew for each mark, as the text marks select a font of their own and a glyph drawn next
    // would come out in it.
    SetStaffMusicFont(staff, musicSize);
    DrawNoteSymbols(staff, &item, record, noteX, noteY, x, y, musicSize);
  }
  // Leaves the staff's music font selected for whatever the caller draws next.
  SetStaffMusicFont(staff, musicSize);
}

// Draws marks around a given point without a symbol. It skips GetMarkPosition, so placement, stem
// direction and links play no part.
void DrawAttachedMarks(StaffHandle staff, int32_t attributeIndex, float x, float y) {
  if (!staff || !*staff || attributeIndex < 0) return;
  const SymbolAttributeRecord* record = RecordAt(staff, attributeIndex);
  if (!record || !record->items) return;
  ScoreHandle score = ScoreOf(staff);
  const int16_t musicSize = (*staff)->staffSize;
  const float space = (*staff)->lineSpacingOut;
  for (int32_t i = 0; i < CountRecordItems(record); ++i) {
    record = RecordAt(staff, attributeIndex);
    const AttributeItem* found = record ? GetAttributeItem(record, i) : nullptr;
    if (!found) break;
    const AttributeItem item = *found;
    if (MarkScreenOnly(item) && !IsScreenOnlyMarkVisible(score)) continue;
    SetStaffMusicFont(staff, musicSize);
    const float mx = x + static_cast<float>(ScaleToResolution(item.value));
    // Here the vertical offset counts in tenths of a line space, not in points: with a space of 8
    // an offset of 5 raises the mark by 4.
    const float my = std::trunc(y - item.verticalOffset * space / 10);
    DrawNoteSymbols(staff, &item, record, x, y, mx, my, musicSize);
  }
  SetStaffMusicFont(staff, musicSize);
}

void DrawLinkTechniqueLabels(StaffHandle staff, int32_t symbolIndex, const StaffSymbol* symbol, float x, float y) {
  if (!staff || !*staff || !symbol) return;
  const SymbolAttributeRecord* record = RecordAt(staff, symbol->attrIndex);
  if (!record || !record->items) return;
  (void)symbolIndex;
  // Indexed by code - 1; codes 3, 4 and 5 share one label, so the range test in the loop guards
  // the lookup.
  static const char* const kLabels[] = {"H", "PO", "Sl", "Sl", "Sl"};
  RGBColor saved{};
  GetForeColor(&saved);
  for (int32_t i = 0; i < CountRecordItems(record); ++i) {
    const AttributeItem* item = GetAttributeItem(record, i);
    if (!item || MarkScreenOnly(*item) || item->code < 1 || item->code > 5) continue;
    const std::string_view label = kLabels[item->code - 1];
    const int16_t font = static_cast<int16_t>(item->fontNumber);
    // Gives the height used to place the label, and also sets the font for the width measured
    // below. It must stay ahead of TextWidthOf.
    const int32_t h = SetMarkTextStyle(nullptr, staff, font, MarkTextFace(*item), MarkTextSize(*item));
    // y runs on from label to label and is not reset, so several labels on one link do not start
    // from the same height. A positive slur value moves down three points; otherwise the label
    // moves up by its height less three points.
    if (record->slur.value > 0) y += Pt(3);
    else y -= h - Pt(3);
    float dy = ScaleToResolutionF(item->verticalOffset);
    // A positive offset moves the label down here, and flag 0x40 turns that round.
    if (item->flags & 0x40) dy = -dy;
    y += dy;
    int16_t colour = (*staff)->geometry.displayMode == 1 ? kScreenOnlyColour
                     : MarkColour(*item)                 ? static_cast<int16_t>(MarkColour(*item))
                     : (*staff)->geometry.colorIndex >= 0 ? (*staff)->geometry.colorIndex
                                                           : static_cast<int16_t>(GetForeColorIndex());
    ForeColorIndex(colour);
    const float width = TextWidthOf(label);
    DrawMarkText(staff, label, font, MarkTextFace(*item), false, x - width / 2, y, MarkTextSize(*item));
  }
  RGBForeColor(&saved);
}

// ---- Automatic placement -----------------------------------------------------------

void AutoPlaceNoteMark(StaffHandle staff, const StaffSymbol* symbol, int32_t symbolIndex, AttributeItem* item) {
  // Works in one of two ways, by the top bit of the item's flags: when clear, the present offset
  // is kept and only nudged off staff lines; when set, the offset is worked out from nothing.
  // Everything is computed in layout units and stored in points.
  if (!staff || !*staff || !symbol || !item) return;
  ScoreHandle score = ScoreOf(staff);
  const StaffGeometry& g = (*staff)->geometry;
  const float space = g.layoutLineSpacing;
  // Written as a negation so that a NaN spacing leaves here too, along with zero and negative
  // ones.
  if (!(space > 0)) return;
  const float y0 = static_cast<float>(GetSymbolNoteYLayout(staff, symbolIndex));
  const bool flip = Flipped(symbol, *item);
  const bool tablature = IsTablatureStaff(staff);
  const int32_t code = item->code;
  const bool accent = code == 94, avoiding = IsLineAvoidingMark(code);
  // Starts from the note's point at each call, so the results do not build up. It reads the item's
  // present code and offset, and therefore has to run after they are changed.
  auto anchor = [&](float* xA, float* yA) {
    *xA = 0;
    *yA = y0;
    if (tablature) PlaceOnTablature(0, staff, symbol, item, xA, yA);
    else ComputeMarkAnchor(0, staff, symbol, symbolIndex, item, xA, yA);
  };
  // Read as signed, a value of zero or more means that bit 0x80 is clear.
  if (static_cast<int8_t>(item->flags) >= 0) {
    if (!accent && !avoiding) return;
    const int32_t half = ScaleFromScoreResolution(score, static_cast<int32_t>(space)) / 2;
    float xA = 0, yA = 0;
    anchor(&xA, &yA);
    if (accent) {
      // An accent gets at least half a space of offset, away from the note. The sign is turned for
      // a flipped mark because ComputeMarkAnchor will turn it back. An offset that is already
      // larger stays: with half = 4, an offset of 1 becomes 4 and one of 6 is kept.
      int32_t d = yA < y0 ? half : yA > y0 ? -half : 0;
      if (flip) d = -d;
      if (std::abs(item->verticalOffset) < std::abs(d)) item->verticalOffset = ClampOffset(d);
      return;
    }
    const float reference = static_cast<float>(g.layoutFrame.top + g.layoutRefLineDistance);
    int32_t lowest = 0, highest = std::max<int32_t>(0, g.heightInSpaces);
    bool move = false;
    // Line i lies i spaces above the reference line. The pass runs through the whole range even
    // after a hit is possible, since it also finds the lowest and highest visible lines for the
    // second test.
    for (int32_t i = -5; i <= 10; ++i) {
      if (!IsStaffLineVisible(staff, static_cast<int16_t>(i))) continue;
      lowest = std::min(lowest, i);
      highest = std::max(highest, i);
      // Closer than a quarter of a space counts as lying on the line; with a space of 8 that is
      // less than 2 units.
      if (std::fabs(yA - (reference - i * space)) < space / 4) move = true;
    }
    if (!move) {
      const bool markAbove = yA <= y0;
      for (int32_t i = -5; i <= 10 && !move; ++i) {
        // Covers the positions of ledger lines: a mark above its note but under the staff, or
        // below its note but over the staff. Beyond the note there are no such lines, so marks on
        // that side are left alone.
        const bool between = (i < lowest && markAbove) || (i > highest && !markAbove);
        if (between && std::fabs(yA - (reference - i * space)) < space / 4) move = true;
      }
    }
    if (!move) return;
    // Half a space further from the note, again with the sign turned for a flipped mark. Unlike
    // the accent's minimum this is added to the offset already there.
    int32_t shift = yA <= y0 ? half : -half;
    if (flip) shift = -shift;
    item->verticalOffset = ClampOffset(int64_t{item->verticalOffset} + shift);
    return;
  }
  // The full computation below rests on staff lines and stems, so marks on tablature keep the
  // offset they have.
  if (tablature) return;
  // Cleared first, so that the anchor below is the default one and the result does not depend on
  // an earlier placement.
  item->verticalOffset = 0;
  // Has to come before the anchor and the bounds, since the partner code may have a box of another
  // size.
  SwapMarkForStemDirection(StemDown(symbol), item);
  float xA = 0, yA = 0;
  anchor(&xA, &yA);
  const SymbolAttributeRecord* record = RecordAt(staff, symbol->attrIndex);
  Rect32 r{};
  GetSymbolBounds(staff, item, static_cast<int32_t>(xA), static_cast<int32_t>(yA), &r, record);
  const float b = static_cast<float>(g.layoutFrame.top + g.layoutRefLineDistance);
  const bool down = StemDown(symbol);
  const float L = static_cast<float>(GetStemLengthPixels(staff, symbol, symbolIndex));
  const bool aboveStaff = MarkPlacement(*item) == kMarkAboveStaff;
  float offset = 0;
  int32_t sign = 1;
  // Splits the marks by where their box lies: a top no higher than two spaces above the reference
  // line is handled as a mark below, the rest as marks above.
  if (r.top >= b - 2 * space) {
    if (!down) {
      // Already more than a space clear of the note, so the zero offset set above stays. The
      // branch for a down stem adds the stem's length, because the stem is then in the way on this
      // side.
      if (y0 + space < r.top) return;
      offset = (b - y0) - (yA - r.top);
    } else {
      if (y0 + space + L < r.top) return;
      offset = (b - y0) - L - (yA - r.top);
    }
    sign = MarkFollowsStem(*item) && aboveStaff ? -1 : 1;
  } else {
    if (!down) {
      // The same early way out for marks above; here it is the up stem whose length counts.
      if (r.bottom < y0 - space - L) return;
      offset = (r.bottom - yA) + (b - 5 * space - y0) + space + L;
    } else {
      if (r.bottom < y0 - space) return;
      offset = (r.bottom - yA) + (b - 5 * space - y0) + space;
    }
    sign = !MarkFollowsStem(*item) || aboveStaff ? 1 : -1;
  }
  // Clamped, never wrapped to the other side of the staff.
  item->verticalOffset = ClampOffset(int64_t{ScaleFromScoreResolution(score, static_cast<int32_t>(offset))} * sign);
}

namespace {

void PlaceItems(StaffHandle staff, int32_t index, bool swap) {
  const StaffSymbol* symbol = GetStaffSymbol(staff, index);
  if (!symbol || symbol->attrIndex < 0) return;
  const SymbolAttributeRecord* record = RecordAt(staff, symbol->attrIndex);
  if (!record || !record->items) return;
  // The loop works from a copy, so its stem direction and record index stay fixed while the items
  // are changed.
  const StaffSymbol copy = *symbol;
  for (int32_t i = 0; i < CountRecordItems(record); ++i) {
    // The lookup hands out const items, but placement writes code and offset into the record
    // itself.
    AttributeItem* item = const_cast<AttributeItem*>(GetAttributeItem(record, i));
    if (!item) break;
    // AutoPlaceNoteMark swaps the code only on its full path. Swapping here as well reaches items
    // without flag 0x80 and those on tablature.
    if (swap) SwapMarkForStemDirection(StemDown(&copy), item);
    AutoPlaceNoteMark(staff, &copy, index, item);
  }
}

}  // namespace

// Does nothing when the preference for automatic placement is off; PlaceSymbolMarks below does not
// look at it.
void AutoPlaceSymbolMarks(StaffHandle staff, int32_t symbolIndex) {
  if (!TextStylePrefs().automaticMarkPlacement) return;
  PlaceItems(staff, symbolIndex, true);
}

// Covers from up to but not including to, which is cut to the number of symbols, so a large value
// means "to the end". A negative start does nothing at all instead of beginning at 0.
void AutoPlaceStaffMarks(StaffHandle staff, int32_t from, int32_t to) {
  if (!staff || !*staff || from < 0 || !TextStylePrefs().automaticMarkPlacement) return;
  to = std::min<int32_t>(to, (*staff)->symbolCount);
  for (int32_t i = from; i < to; ++i) AutoPlaceSymbolMarks(staff, i);
}

// Places on request, whatever the preference says. Codes are swapped only where AutoPlaceNoteMark
// does its full placement.
void PlaceSymbolMarks(StaffHandle staff, int32_t symbolIndex) { PlaceItems(staff, symbolIndex, false); }
