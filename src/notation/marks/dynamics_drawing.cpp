// Index: glyph strings; the colour rule; split hairpins; object drawing
// (octave lines, tempo marks, glyph strings, texts with escapes); the
// score model's drawing slots.
#include "foundation/saturate.h"
#include "notation/marks/dynamics_drawing.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "engraving/drawing/mirror.h"
#include "engraving/music_font/music_font.h"
#include "engraving/layout/page_layout.h"
#include "engraving/resolution.h"
#include "engraving/layout/staff_measure_geometry.h"
#include "engraving/drawing/styled_lines.h"
#include "engraving/layout/view_modes.h"
#include "graphics/colors/colors.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_port.h"
#include "graphics/fonts/port_text.h"
#include "notation/notes/note_values.h"
#include "score/time/measure_table.h"
#include "score/native/score_format.h"
#include "score/score_handles.h"
#include "score/score_host.h"
#include "score/structure/score_maintenance.h"
#include "score/score_record.h"
#include "score/score_resolution.h"
#include "text/strings/markup_text.h"
#include "text/strings/styled_string.h"

namespace {

// Colour index ObjectColour answers for objects that are not printable and for staves in display
// mode 1. DrawTempoObject also tests for it to swap the text's own colour for grey.
constexpr int16_t kScreenOnlyColour = 247;
// Bit of tsFace that DrawTempoObject sets for markup text and ApplyObjectTextStyle strips before
// the face reaches the port.
constexpr uint8_t kNoEraseFace = 0x80;

float Pt(float v) { return ScaleToResolutionF(v); }

// The screen-only colour wins over the object's own colour. Without a staff only the printable
// flag decides.
int16_t ObjectColour(StaffHandle staff, const DynamicsObject* object) {
  if ((staff && *staff && (*staff)->geometry.displayMode == 1) || !object->printable) return kScreenOnlyColour;
  return object->colour;
}

// Staff size 72 gives 1.0 and 36 gives 0.5. A missing staff counts as full size.
float Scale(StaffHandle staff) { return staff && *staff ? (*staff)->staffSize / 72.0f : 1.0f; }

FRect ToF(const Rect& r) {
  return FRect{static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
               static_cast<float>(r.bottom)};
}

// Both structs must keep the same four floats in the same order; the assert below notices only a
// change of size.
const ObjectRectF* AsObjectRect(const FRect* r) { return reinterpret_cast<const ObjectRectF*>(r); }
static_assert(sizeof(FRect) == sizeof(ObjectRectF));

// Whatever is not a crescendo is drawn as a decrescendo, so callers test for the two hairpin types
// first.
void Wedge(uint32_t type, const FRect& r, float opening, int16_t colour, int16_t angle) {
  if (type == kHairpinCrescendo) DrawCrescendoWedge(AsObjectRect(&r), opening, colour, angle);
  else DrawDecrescendoWedge(AsObjectRect(&r), opening, colour, angle);
}

// Counts the glyphs by the highest byte in use: 0xB8 gives 1, 0x667A gives 2, 0xF3667A gives 3.
// The test for -1 has to come first, because its set bits would otherwise read as three glyphs.
int32_t GlyphCount(int32_t string) {
  if (string == -1 || string == 0) return 0;
  return (string & 0xFF0000) ? 3 : (string & 0xFF00) ? 2 : 1;
}

// Glyph k (0 the first) of a packed string.
int16_t GlyphOf(int32_t string, int32_t k) {
  // The first glyph sits in the highest used byte: for 0x667A, k = 0 shifts by 8 and gives 0x66, k
  // = 1 shifts by 0 and gives 0x7A. k must stay below the count, or the shift becomes negative.
  const int32_t n = GlyphCount(string);
  return static_cast<int16_t>((string >> (8 * (n - 1 - k))) & 0xFF);
}

// The object's own text style at its size percent, without the no-erase bit.
void ApplyObjectTextStyle(const DynamicsObject* object) {
  // Whole-number scaling that drops the fraction: size 12 at 150 percent gives 18, size 9 at 50
  // percent gives 4.
  const int16_t size = static_cast<int16_t>(object->textStyle.tsSize * object->sizePercent / 100);
  SetScaledTextStyle(nullptr, object->textStyle.tsFont, size, static_cast<uint8_t>(object->textStyle.tsFace & ~kNoEraseFace));
}

void GlyphString(StaffHandle staff, const DynamicsObject* object, int32_t string, int16_t angle, float scale,
                 bool scaledMoves) {
  const int32_t n = GlyphCount(string);
  for (int32_t k = 0; k < n; ++k) {
    const int16_t g = GlyphOf(string, k);
    DrawMusicGlyphEx(g, angle);
    // No step back after the last glyph, so the pen ends where the string ends.
    if (k == n - 1) break;
    const bool wide = g == 0x66 || g == 0x53;
    float back = 0;
    // Each step back pulls the next glyph closer, 5 pt after 0x66 or 0x53 and 4 pt after other
    // glyphs. The staff's scale enters only at the first gap of a three-glyph string: 0xF3667A at
    // scale 0.5 steps back 2 pt after 0xF3, then 5 pt after 0x66.
    if (n == 3 && k == 0) back = scaledMoves ? std::trunc((wide ? 5 : 4) * scale) : (wide ? 5 : 4);
    else back = wide ? 5 : 4;
    MoveRotated(angle, -Pt(back), 0);
  }
  (void)staff;
  (void)object;
}

// The extension line of "$L": from 2 pt after the pen to the rectangle's end.
void ExtensionLine(const FRect& r, int16_t angle, float y) {
  // The start comes from the current pen, so this must be called straight after the run the line
  // is to follow. Only the pen's x is used; the height is the caller's.
  FPoint pen{};
  GetPenF(&pen);
  FPoint a{pen.x + Pt(2), y}, b{r.right, y};
  RotateShapeAboutRectCentre(angle, &r, &a);
  RotateShapeAboutRectCentre(angle, &r, &b);
  DrawDashedLineF(a.x, a.y, b.x, b.y, Pt(8), 0.5f, -1);
}

// Handles types 18 to 21. The label is drawn first because the line runs only as far left as the
// pen the label leaves behind; 18 and 20 hook downwards, 19 and 21 upwards.
void DrawOctaveLine(StaffHandle staff, const DynamicsObject* object, const FRect& r, int16_t angle) {
  SetDynamicsMusicFont(staff, object);
  MoveToRotated(&r, angle, r.left, r.bottom - Pt(4));
  const uint32_t type = object->objectType;
  if (type == 18 || type == 19) {
    DrawMusicGlyphEx(type == 18 ? 0xC3 : 0xD7, angle);
  } else {
    DrawMusicGlyphEx(0xC1, angle);
    DrawMusicGlyphEx(0xB0, angle);
    SetScaledTextStyle(nullptr, 20, static_cast<int16_t>(10 * object->sizePercent / 100), 2);
    // The two small characters stand 2 pt higher than the glyphs before them; the opposite move
    // after them brings the pen back to the label's baseline.
    MoveRotated(angle, 0, -Pt(2));
    DrawMusicChar(0x6D, angle);
    DrawMusicChar(type == 20 ? 0x61 : 0x62, angle);
    MoveRotated(angle, 0, Pt(2));
  }
  FPoint pen{};
  GetPenF(&pen);
  // A quarter of the score format's thickness value, but at least 0.25 pt: a value of 4 gives 1
  // pt, while 0 still gives a visible line.
  const float w = std::max(0.25f, CurrentScoreFormat()->thicknesses6[1] / 4.0f);
  const float pw = Pt(w);
  PenSizeF(pw, pw);
  // 8 pt above the bottom, which is 4 pt above the baseline the label was drawn on.
  const float y = r.bottom - Pt(4) - Pt(4);
  // The pen paints to the right of its position, so the hook is moved in by one pen width to stay
  // inside the rectangle.
  const float end = r.right - pw;
  const bool down = type == 18 || type == 20;
  auto line = [&](float x1, float y1, float x2, float y2) {
    FPoint a{x1, y1}, b{x2, y2};
    RotateShapeAboutRectCentre(angle, &r, &a);
    RotateShapeAboutRectCentre(angle, &r, &b);
    MirrorMoveToF(a.x, a.y);
    MirrorLineToF(b.x, b.y);
  };
  // When the label already reaches the hook's place, neither hook nor dashes are drawn.
  if (end <= pen.x) return;
  line(end, y, end, down ? y + Pt(4) : y - Pt(4));
  // Dashes from the hook back towards the text, the last cut at the text.
  for (float x = end; x > pen.x; x -= Pt(8)) line(std::max(pen.x, x - Pt(4)), y, x, y);
}

// Text comes first, since its right end is where the metronome part or the extension line begins.
// With no text that point stays at the rectangle's left edge. A tempo layout other than 0 takes
// precedence over the extension line.
void DrawTempoObject(StaffHandle staff, const DynamicsObject* object, const FRect& r) {
  TextStyleRecord style{object->textStyle.tsFont, object->textStyle.tsFace, object->textStyle.tsSize, object->textStyle.tsColor};
  ApplyTextStyleRecord(nullptr, &style);
  const int16_t colour = ObjectColour(staff, object);
  ForeColorIndex(colour);
  FontInfoF info{};
  GetFontInfo(&info);
  float textEnd = r.left;
  if (object->text[0]) {
    Rect box{};
    FRectToRect(&r, &box);
    const float quarter = info.ascent / 4;
    // The box holds one line: three quarters of the ascent, plus the larger of the last quarter
    // and 8 pt, plus the descent. At 72 dpi an ascent of 20 gives 15 + 8 = 23 above the descent,
    // while an ascent of 40 keeps its full 40.
    box.bottom = static_cast<int16_t>(quarter < Pt(8) ? box.top + std::trunc(0.75f * info.ascent + Pt(8) + info.descent)
                                                      : box.top + info.ascent + info.descent);
    // The object is const, so face and colour are changed in a copy. The style carries a colour of
    // its own, which is why the screen-only grey is written into it as well as set on the port.
    TextStyle copy = object->textStyle;
    copy.tsFace = static_cast<uint8_t>(copy.tsFace | kNoEraseFace);
    if (colour == kScreenOnlyColour) copy.tsColor = RGBColor{0x8000, 0x8000, 0x8000};
    // The scan stops at the array's size, so text that fills the array without a terminating zero
    // is still bounded.
    const int32_t length = static_cast<int32_t>(strnlen(object->text, sizeof object->text));
    // The result of DrawMarkupText is taken as the width drawn and turned into an x position.
    textEnd = r.left + static_cast<float>(DrawMarkupText(&copy, object->text, length, &box, nullptr, nullptr, 0.75));
  }
  if (object->tempoLayout != 0) {
    Rect rect{};
    FRectToRect(&r, &rect);
    DrawTempoMetronome(staff, object, &rect, static_cast<int32_t>(textEnd));
  } else if (object->extensionLine) {
    PenSizeF(1, 1);
    MirrorMoveToF(textEnd, r.top + info.ascent);
    MirrorLineToF(r.right, r.top + info.ascent);
  }
}

// Plain text with "$" escapes, run by run from (left + 2 pt).
void DrawEscapedText(StaffHandle staff, const DynamicsObject* object, const FRect& r, int16_t angle) {
  // Two baselines run side by side: y1 for music glyphs and y2 for text runs. The pen rests on y1
  // between runs, and from marks the first character not yet drawn.
  ApplyObjectTextStyle(object);
  FontInfoF info{};
  GetFontInfo(&info);
  float y1 = r.bottom - Pt(6);
  float y2 = std::trunc(r.bottom - info.descent - info.leading - Pt(2));
  float lineStart = r.left + Pt(2);
  MoveToRotated(&r, angle, lineStart, y1);
  const char* text = object->text;
  const int32_t length = static_cast<int32_t>(strnlen(text, sizeof object->text));
  GraphicsPort* port = GetQDThePort();
  int32_t from = 0;
  // Draws the pending text up to the given index and carries on from the pen's x. The text style
  // is applied again each time because an escape may have left the music font selected; the pen
  // then returns to y1 for the next glyph.
  auto flush = [&](int32_t to) {
    if (to <= from || !port) return;
    FPoint pen{};
    GetPenF(&pen);
    MoveToF(pen.x, y2);
    ApplyObjectTextStyle(object);
    DrawPortText(port, text, from, to - from, angle);
    GetPenF(&pen);
    MoveToF(pen.x, y1);
  };
  for (int32_t i = 0; i < length; ++i) {
    const char c = text[i];
    // A carriage return ends the run and moves both baselines down by one line height, back at the
    // left margin.
    if (c == '\r') {
      flush(i);
      from = i + 1;
      const float step = info.ascent + info.descent + info.leading;
      y1 += step;
      y2 += step;
      MoveToRotated(&r, angle, lineStart, y1);
      continue;
    }
    // Only a "$" followed by a letter is an escape, so "$5" or a "$" at the very end is drawn as
    // text. For "a$Fb" the run "a" is flushed at index 1, glyph 0x66 is drawn, from becomes 3 and
    // the last flush draws "b". Either case of the letter works, and an unknown letter vanishes
    // together with its "$".
    if (c != '$' || i + 1 >= length || !std::isalpha(static_cast<unsigned char>(text[i + 1]))) continue;
    flush(i);
    const char e = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
    from = i + 2;
    ++i;
    auto music = [&](int16_t code) {
      SetDynamicsMusicFont(staff, object);
      DrawMusicChar(code, angle);
    };
    switch (e) {
      case 'F': music(0x66); break;
      case 'M': music(0xBD); break;
      case 'P': music(0x70); break;
      case 'Z': music(0x7A); break;
      // The object's own glyph string, with a fixed 4 pt step back between glyphs. A type that has
      // no string draws nothing here.
      case 'X': {
        SetDynamicsMusicFont(staff, object);
        const int32_t string = GetDynamicGlyph(object->objectType);
        const int32_t n = GlyphCount(string);
        for (int32_t k = 0; k < n; ++k) {
          DrawMusicGlyphEx(GlyphOf(string, k), angle);
          if (k + 1 < n) MoveRotated(angle, -Pt(4), 0);
        }
        break;
      }
      // The line begins at the pen as it stands now, and the pen is put back afterwards so that
      // later text continues from the same place instead of from the line's end.
      case 'L': {
        FPoint pen{};
        GetPenF(&pen);
        PenSizeF(1, 1);
        ExtensionLine(r, angle, y2);
        MoveToF(pen.x, pen.y);
        break;
      }
      default: break;
    }
  }
  // Text after the last escape or line break is still pending at this point.
  flush(length);
}

// A styled text: its plain stretches kept, its escapes made music-font runs.
void DrawEscapedStyledText(StaffHandle, const DynamicsObject* object, const FRect& r, int16_t angle) {
  // Builds a second styled string in which each escape is replaced by a music-font run, then draws
  // it in one go. The object's text itself is left unchanged. All indices count within the plain
  // text after the header.
  const char* plain = GetStyledStringText(object->text);
  const int32_t header = GetStyledStringHeaderLength(object->text);
  // The header takes up part of the same array, so the bound for the plain text shrinks by its
  // length.
  const int32_t length = static_cast<int32_t>(strnlen(plain, sizeof object->text - std::max(header, 0)));
  TextStyle music = object->textStyle;
  music.tsFont = kMusicFontReservedNumber;
  music.tsSize = static_cast<int16_t>(object->textStyle.tsSize * std::clamp<int32_t>(object->sizePercent, 1, 1000) / 100);
  StyledString built = nullptr;
  bool extension = false;
  int32_t from = 0;
  auto keep = [&](int32_t to) {
    if (to > from) built = AppendStyledSubstring(object->text, from, to, built);
  };
  for (int32_t i = 0; i < length; ++i) {
    if (plain[i] != '$' || i + 1 >= length || !std::isalpha(static_cast<unsigned char>(plain[i + 1]))) continue;
    keep(i);
    const char e = static_cast<char>(std::toupper(static_cast<unsigned char>(plain[i + 1])));
    std::string run;
    switch (e) {
      case 'F': run = "f"; break;
      case 'M': run = "\xBD"; break;
      case 'P': run = "p"; break;
      case 'Z': run = "z"; break;
      case 'X': {
        const int32_t string = GetDynamicGlyph(object->objectType);
        for (int32_t k = 0; k < GlyphCount(string); ++k) run.push_back(static_cast<char>(GlyphOf(string, k)));
        break;
      }
      // Only noted here: the line starts at the end of the drawn string, which is not known until
      // everything has been built and drawn. The place of the "$L" within the text therefore does
      // not matter.
      case 'L': extension = true; break;
      default: break;
    }
    if (!run.empty()) built = AppendPlainTextWithStyle(run.c_str(), &music, built);
    // Skips the "$" and its letter, so the next kept stretch starts behind them, whether or not
    // the escape produced a run.
    from = i + 2;
    ++i;
  }
  keep(length);
  if (!built) return;
  // The string at the object's size: the resolution scaled for the call.
  const int16_t saved = GetResolution();
  // Applied to read the ascent, which puts the first baseline below the top edge. This is done
  // before the resolution is altered.
  ApplyObjectTextStyle(object);
  FontInfoF info{};
  GetFontInfo(&info);
  MoveToRotated(&r, angle, r.left, r.top + info.ascent);
  SetResolution(
      SaturateToInt16Between(saved * std::clamp<int32_t>(object->sizePercent, 1, 1000) / 100, 1, kPlaneInt16Limit));
  // The changed resolution must cover this call only. A resolution of 300 at 150 percent becomes
  // 450 here and has to be back at 300 before the extension line is scaled.
  DrawStyledStringRange(built, 0, GetStyledStringLength(built), angle);
  SetResolution(saved);
  if (extension) {
    FPoint pen{};
    GetPenF(&pen);
    PenSizeF(1, 1);
    ExtensionLine(r, angle, pen.y);
  }
  DisposeStyledString(built);
}

}  // namespace

// ---- Glyph strings ---------------------------------------------------------------

int32_t GetDynamicGlyph(uint32_t type) {
  // Indexed by object type. Type 16 holds -1 because DrawDynamicsObject spaces its three glyphs by
  // hand. The codes of types 18 and 19 also appear in DrawOctaveLine, so a change has to be made
  // in both places.
  static constexpr int32_t kStrings[34] = {
      -1,       -1,       -1,     0xB8,   0xB9,   0x70,   0x50,   0x46,   0x66,   0xC4,   0xEC,   0x53,
      0x667A,   0x6670,   0x66B9, 0x537A, -1,     0x53B9, 0xC3,   0xD7,   -1,     -1,     -1,     0xA1,
      0x2A,     0x5370,   0xB8B8, 0xB8B9, 0xB9B9, 0xECEC, 0xECC4, 0xC4C4, 0xF366, 0xF3667A};
  // The type is unsigned, so this one comparison covers the whole range of bad indices.
  return type < 34 ? kStrings[type] : -1;
}

void SetDynamicsMusicFont(StaffHandle staff, const DynamicsObject* object) {
  const int32_t base = staff && *staff ? (*staff)->staffSize : 72;
  // 150 percent on a staff of size 36 gives 54. The lower limit of 1 keeps a tiny percentage from
  // yielding size 0.
  SetStaffMusicFont(staff, SaturateToInt16Between(object->sizePercent * base / 100, 1, kPlaneInt16Limit));
}

// Measure 0 answers false: no earlier system exists from which a hairpin could cross into it. In
// page view each call walks the pages until it finds a match.
bool MeasureStartsSystem(ScoreHandle score, int32_t measure) {
  if (!score || !*score || measure <= 0) return false;
  if (IsScorePageViewMode(score) && (*score)->pages) {
    for (int32_t p = 0; p < GetScorePageCount(score); ++p) {
      PageRecord* page = GetScorePage(score, p);
      for (int32_t b = 0; page && b < CountPageBlocks(page); ++b) {
        const PageSystemRecord* s = GetPageBlock(page, b);
        // Blocks of other kinds are passed over, so only music systems count.
        if (s->kind == kBlockMusicSystem && s->firstMeasure == measure) return true;
      }
    }
    return false;
  }
  MeasureTableHandle table = GetModeMeasureTable(score);
  // The break is stored with the measure before it, hence the row measure - 1 and its bounds
  // check.
  return table && measure - 1 < RecordCount(table) && (*table)[measure - 1].barFlagA != 0;
}

// ---- Split hairpins --------------------------------------------------------------------

bool DrawSplitHairpin(StaffHandle staff, const DynamicsObject* object, const Rect* rect, int32_t scrollX) {
  // A hairpin is cut at each measure that starts a system. The walk begins at the closed tip, left
  // for a crescendo and right for a decrescendo, and hands the opening reached by one piece to the
  // next, so that the pieces read as one widening wedge.
  if (!staff || !*staff || !object || !rect) return false;
  if (object->objectType != kHairpinCrescendo && object->objectType != kHairpinDecrescendo) return false;
  if (object->text[0]) return false;
  ScoreHandle score = (*staff)->score;
  MeasureTableHandle table = score ? GetModeMeasureTable(score) : nullptr;
  // The smaller of the two counts keeps every table row used below in range. Without a table it is
  // 0, so neither loop finds a split and the hairpin is drawn whole.
  const int32_t count = table ? std::min<int32_t>(RecordCount(table), (*score)->measureCount) : 0;
  const float H = static_cast<float>(rect->bottom - rect->top);
  const float W = static_cast<float>(rect->right - rect->left);
  const float middle = (rect->top + rect->bottom) / 2.0f;
  const int16_t colour = ObjectColour(staff, object);
  const int16_t angle = 0;
  const float narrow = Pt(4);
  // A zero-width hairpin has nothing to split.
  auto pieceRect = [&](float left, float right) {
    // A piece is as high as its share of the width, centred on the hairpin's middle: 100 of 200
    // wide with a height of 40 gives 20. The minimum of 10 pt keeps short pieces open enough to
    // recognise.
    const float share = W > 0 ? H * (right - left) / W : H;
    const float h = std::max(share, static_cast<float>(ScaleToResolution(10)));
    return FRect{left, middle - h / 2, right, middle + h / 2};
  };
  auto viewX = [&](int32_t m) {
    Point p{};
    StaffPointToViewPoint((*score)->document, staff, scrollX, Point32{GetBaseMeasureNotesX(score, m), 0}, &p);
    return static_cast<float>(p.h);
  };
  // Where the previous system's piece ends, for a measure that starts a system.
  auto previousEnd = [&](int32_t m, float xs) {
    return xs - (*table)[m].notesOffset - (m > 0 ? (*table)[m - 1].trailingSpace : 0);
  };
  const int32_t m1 = FindMeasureAtTime(score, object->startTick);
  const int32_t m2 = FindMeasureAtTime(score, object->endTick);
  float opening = 0;
  if (object->objectType == kHairpinCrescendo) {
    float left = rect->left;
    for (int32_t m = m1 + 1; m <= m2 && m < count; ++m) {
      if (!MeasureStartsSystem(score, m)) continue;
      const float xs = viewX(m);
      const float end = previousEnd(m, xs);
      const FRect piece = pieceRect(left, end);
      // Pieces of 4 pt or less are left out, and the next piece then starts closed again.
      // Otherwise it starts at three quarters of this height less 4 pt, and at least at 4 pt: at
      // 72 dpi a height of 24 gives trunc(0.75 * 20) = 15.
      if (end - left > narrow) {
        Wedge(kHairpinCrescendo, piece, opening, colour, angle);
        opening = std::max(narrow, std::trunc(0.75f * ((piece.bottom - piece.top) - narrow)));
      } else {
        opening = 0;
      }
      // The next piece starts 2 pt after the place where the new system's notes begin.
      left = xs + Pt(2);
    }
    // The last piece takes the full height of the rectangle. If no system starts on the way, this
    // is the whole hairpin with a closed tip.
    if (rect->right - left > narrow)
      Wedge(kHairpinCrescendo, FRect{left, static_cast<float>(rect->top), static_cast<float>(rect->right),
                                     static_cast<float>(rect->bottom)},
            opening, colour, angle);
  } else {
    float right = rect->right;
    // The same walk in reverse, from the closed tip at the right end. Starting at count - 1 at
    // most keeps the table lookups valid.
    for (int32_t m = std::min(m2, count - 1); m >= m1 + 1; --m) {
      if (!MeasureStartsSystem(score, m)) continue;
      const float xs = viewX(m);
      const FRect piece = pieceRect(xs, right);
      if (right - xs > narrow) {
        Wedge(kHairpinDecrescendo, piece, opening, colour, angle);
        opening = std::max(narrow, std::trunc(0.75f * ((piece.bottom - piece.top) - narrow)));
      } else {
        opening = 0;
      }
      right = previousEnd(m, xs);
    }
    if (right - rect->left > narrow)
      Wedge(kHairpinDecrescendo, FRect{static_cast<float>(rect->left), static_cast<float>(rect->top), right,
                                       static_cast<float>(rect->bottom)},
            opening, colour, angle);
  }
  ForeColorIndex(0);
  // True even when every piece was too narrow to draw; false is kept for the refusals at the top.
  return true;
}

// ---- Object drawing --------------------------------------------------------------------

void DrawDynamicsObject(StaffHandle staff, const DynamicsObject* object, const Rect* rect) {
  // The order of the tests matters: plain hairpins, octave lines and tempo marks finish early, and
  // what remains is drawn as glyphs or text. Each path that draws ends with colour index 0, so an
  // object's colour does not carry over to the next.
  if (!object || !rect) return;
  FRect r = ToF(*rect);
  const uint32_t type = object->objectType;
  const int16_t angle = 0;
  const int16_t colour = ObjectColour(staff, object);
  const float scale = Scale(staff);
  ForeColorIndex(colour);
  if ((type == kHairpinCrescendo || type == kHairpinDecrescendo) && !object->text[0]) {
    Wedge(type, r, 0, colour, angle);
    ForeColorIndex(0);
    return;
  }
  if (type >= 18 && type <= 21) {
    DrawOctaveLine(staff, object, r, angle);
    ForeColorIndex(0);
    return;
  }
  if (type == kTempoMarkObject) {
    DrawTempoObject(staff, object, r);
    ForeColorIndex(0);
    return;
  }
  // A hairpin whose text contains "$X" gets both parts: the wedge in its rectangle and the text
  // one rectangle height higher. A rectangle from 100 to 120 puts the text between 80 and 100.
  if ((type == kHairpinCrescendo || type == kHairpinDecrescendo) && std::strstr(object->text, "$X")) {
    Wedge(type, r, 0, colour, angle);
    const float h = r.bottom - r.top;
    r.top -= h;
    r.bottom -= h;
  }
  if (!object->text[0]) {
    // Both insets shrink with the staff: at scale 0.5 the glyphs start 1 pt in and 3 pt above the
    // bottom.
    MoveToRotated(&r, angle, r.left + Pt(2 * scale), r.bottom - Pt(std::trunc(6 * scale)));
    SetDynamicsMusicFont(staff, object);
    // This type needs a wider first step back, 7 pt and then 4 pt, both scaled with the staff.
    if (type == 16) {
      DrawMusicGlyphEx(0x53, angle);
      MoveRotated(angle, -Pt(7 * scale), 0);
      DrawMusicGlyphEx(0x66, angle);
      MoveRotated(angle, -Pt(4 * scale), 0);
      DrawMusicGlyphEx(0x7A, angle);
    } else {
      GlyphString(staff, object, GetDynamicGlyph(type), angle, scale, true);
    }
  } else if (IsStyledString(object->text)) {
    DrawEscapedStyledText(staff, object, r, angle);
  } else {
    DrawEscapedText(staff, object, r, angle);
  }
  ForeColorIndex(0);
}

// ---- The score model's drawing slots ----------------------------------------------------

namespace {

// A negative colour keeps the port's current one, here and in the glyph and text slots below.
void ObjectLine(float x1, float y1, float x2, float y2, float width, int16_t colour) {
  if (colour >= 0) ForeColorIndex(colour);
  DrawLineWithWidth(x1, y1, x2, y2, width);
}

// Leaves the font selected for the ObjectGlyph calls that follow and answers its ascent, from
// which a baseline can be worked out.
float ObjectMusicFont(StaffHandle staff, int16_t size) {
  SetStaffMusicFont(staff, std::max<int16_t>(size, 1));
  FontInfoF info{};
  GetFontInfo(&info);
  return info.ascent;
}

// Selects no font of its own, so ObjectMusicFont has to come first. With draw false it only
// measures; the width is answered either way.
float ObjectGlyph(int16_t glyph, float x, float y, int16_t colour, bool draw) {
  const float width = static_cast<float>(MusicGlyphWidth(glyph));
  if (!draw) return width;
  if (colour >= 0) ForeColorIndex(colour);
  MirrorMoveToF(x, y);
  MirrorDrawGlyph(glyph);
  return width;
}

float ObjectText(const char* text, const TextStyle* style, float x, float y, int16_t colour, bool draw) {
  GraphicsPort* port = GetQDThePort();
  if (!text || !port) return 0;
  // Taken before the new style is applied, since it is the only record of what must be restored at
  // the end. A null style measures and draws in the port's present font.
  const TextStyleRecord saved{port->TxFont, static_cast<uint8_t>(port->TxFace), static_cast<int16_t>(port->TxSize),
                              port->RGBFgColor};
  if (style) {
    TextStyleRecord r{style->tsFont, style->tsFace, style->tsSize, style->tsColor};
    ApplyTextStyleRecord(nullptr, &r);
  }
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  const float width = MeasurePortText(port, text, 0, length);
  if (draw) {
    if (colour >= 0) ForeColorIndex(colour);
    MirrorMoveToF(x, y);
    // The drawing call takes a 16-bit count, so longer text is cut there, while the width covers
    // the full length.
    MirrorDrawText(text, 0, static_cast<int16_t>(std::min<int32_t>(length, INT16_MAX)));
  }
  // The port's font is put back for the glyphs that follow.
  ApplyTextStyleRecordAtSize(&saved, saved.size);
  return width;
}

bool SplitHairpinSlot(StaffHandle staff, const DynamicsObject* object, const Rect* rect, int32_t scrollX) {
  return DrawSplitHairpin(staff, object, rect, scrollX);
}

// Fills only as many entries as it answers; for 0 the array is left untouched, so callers must go
// by the count.
int32_t DynamicGlyphsSlot(uint32_t type, uint8_t glyphs[3]) {
  const int32_t string = GetDynamicGlyph(type);
  const int32_t n = GlyphCount(string);
  for (int32_t k = 0; k < n; ++k) glyphs[k] = static_cast<uint8_t>(GlyphOf(string, k));
  return n;
}

}  // namespace

// Replaces just these eight slots and leaves other members of the table as they are.
void InstallStaffObjectDrawingSlots(ScoreNotationProcs* procs) {
  if (!procs) return;
  procs->GetDynamicGlyphs = DynamicGlyphsSlot;
  procs->DrawHairpinAcrossSystems = SplitHairpinSlot;
  procs->DrawStaffObject = DrawDynamicsObject;
  procs->DrawObjectLine = ObjectLine;
  procs->SelectObjectMusicFont = ObjectMusicFont;
  procs->DrawObjectGlyph = ObjectGlyph;
  procs->DrawObjectText = ObjectText;
  procs->GetStemAttachOffset = GetStemAttachOffset;
}
