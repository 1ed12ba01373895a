// Index: ending suffixes; text blocks and their macros; bar styles; a bar's
// marks.
#include "engraving/drawing/bar_marks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engraving/drawing/drawing_helpers.h"
#include "engraving/drawing/drawn_tally.h"
#include "engraving/drawing/mirror.h"
#include "engraving/music_font/music_font.h"
#include "engraving/resolution.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/language.h"
#include "foundation/saturate.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/float/float_drawing.h"
#include "graphics/float/float_shapes.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "engraving/layout/staff_measure_geometry.h"
#include "score/native/score_format.h"
#include "score/score_handles.h"
#include "score/score_resolution.h"
#include "score/structure/score_maintenance.h"
#include "score/structure/staff_groups.h"
#include "score/time/measure_attributes.h"
#include "score/time/measure_table.h"

namespace {

// A format width (quarter points) at the output resolution, at least a pixel.
float Pixels(int32_t quarterPoints) {
  return std::max(1.0f, std::round(static_cast<float>(quarterPoints) * GetResolution() / 288));
}

float MirroredX(float x) { return IsMirrorDrawing() ? static_cast<float>(GetMirrorAxis()) - x : x; }

void Bar(float x, float y1, float y2, float width) {
  PenSizeF(width, 1);
  MirrorMoveToF(x, y1);
  MirrorLineToF(x, y2);
}

int16_t TextSizeOf(const JumpMark& mark) { return mark.style.tsSize ? mark.style.tsSize : int16_t{12}; }

}  // namespace

// ---- Ending suffixes ---------------------------------------------------------------

void GetRepeatEndingSuffix(int32_t n, char* out) {
  if (!out) return;
  out[0] = 0;
  if (n == 0) return;
  const char* suffix = "";
  switch (GetInterfaceLanguage()) {
    case 0: suffix = n == 1 ? "ere fois" : "eme fois"; break;
    case 2: suffix = "\xA1 volte"; break;  // the degree sign in Mac Roman
    case 3: suffix = ".te"; break;
    case 4: suffix = "o veces"; break;
    case 5: suffix = ""; break;
    case 6: suffix = "\xBB vez"; break;  // the feminine ordinal in Mac Roman
    case 7: suffix = "e keer"; break;
    default: {
      int32_t r = std::abs(n) % 100;
      if (r >= 21) r %= 10;
      suffix = r == 1 ? "st time" : r == 2 ? "nd time" : r == 3 ? "rd time" : "th time";
      break;
    }
  }
  std::snprintf(out, 10, "%s", suffix);
}

BarStyleFormat& CurrentBarStyleFormat() {
  static BarStyleFormat format;
  return format;
}

namespace {

// The bar styles' widths with the thick line the score's format gives.
BarStyleFormat ScoreBarStyleFormat(ScoreHandle score) {
  BarStyleFormat f = CurrentBarStyleFormat();
  if (score && *score && (*score)->format.thickBarLineWidth > 0) f.thickBar = (*score)->format.thickBarLineWidth;
  return f;
}

}  // namespace

// ---- Text blocks -------------------------------------------------------------------

std::string EndingList(const JumpMark& mark, const char* separator, bool after) {
  std::string out;
  const bool down = IsMirrorDrawing();
  for (int32_t i = 0; i < kJumpMarkEndings; ++i) {
    const int32_t k = down ? kJumpMarkEndings - 1 - i : i;
    if (!mark.endingFlags[k]) continue;
    if (!out.empty() && !after) out += separator;
    out += std::to_string(k + 1);
    if (after) out += separator;
  }
  return out;
}

namespace {

struct TextBlock {
  ScoreHandle score;
  StaffHandle staff;
  JumpMark* mark;
  bool draw;
  float width = 0;
  std::string run;

  void ApplyStyle() {
    const TextStyleRecord style{mark->style.tsFont, mark->style.tsFace, TextSizeOf(*mark), mark->style.tsColor};
    ApplyTextStyleRecord(nullptr, &style);
  }
  // Ordinary characters collected so far, drawn or measured.
  void Flush() {
    if (run.empty()) return;
    const int32_t n = static_cast<int32_t>(std::min<size_t>(run.size(), 255));
    const float w = TextWidth(run.data(), 0, n);
    if (draw) {
      if (IsMirrorDrawing()) MoveF(-w, 0);
      DrawText(run.data(), 0, n);
      if (IsMirrorDrawing()) MoveF(-w, 0);
    }
    width += w;
    run.clear();
  }
  // Music glyphs at the staff's music size (72 without a staff).
  void Glyphs(const std::string& glyphs, float raise) {
    Flush();
    SetStaffMusicFont(staff, staff && *staff ? (*staff)->staffSize : int16_t{72});
    SelectMusicFontNumber();
    TextSize(GetMusicFontSize());
    const float w = MeasureMusicString(glyphs.c_str());
    if (draw) {
      if (IsMirrorDrawing()) MoveF(-w, 0);
      MoveF(0, -raise);
      DrawMusicGlyphString(glyphs.c_str());
      MoveF(0, raise);
      if (IsMirrorDrawing()) MoveF(-w, 0);
    }
    width += w;
    ApplyStyle();
  }
  void Move(float dx) {
    if (draw) MoveF(IsMirrorDrawing() ? -dx : dx, 0);
    width += dx;
  }
};

}  // namespace

int16_t DrawTextBlock(ScoreHandle score, StaffHandle staff, JumpMark* mark, float bracketHeight, bool draw,
                      bool suppressBrackets) {
  if (!mark) return 0;
  const int16_t savedResolution = GetResolution();
  if (score && *score) SetResolution((*score)->resolutionH);
  GraphicsPort* saved = nullptr;
  if (!draw) {
    GetGWorld(&saved);
    UseSharedOffscreenPort();
  }
  TextBlock block{score, staff, mark, draw, 0, {}};
  block.ApplyStyle();
  const float size = ScaleToResolutionF(TextSizeOf(*mark));
  float height = bracketHeight;
  int32_t remembered = 0;
  const size_t length = strnlen(mark->text, sizeof mark->text);
  for (size_t i = 0; i < length; ++i) {
    const char c = mark->text[i];
    if (c != '$') {
      block.run += c;
      continue;
    }
    if (i + 1 >= length) break;
    char m = mark->text[++i];
    if (m == '{') m = '[';
    if (m == '}') m = ']';
    const char upper = static_cast<char>(m >= 'a' && m <= 'z' ? m - 32 : m);
    char number[32];
    switch (upper) {
      case 'N':
        std::snprintf(number, sizeof number, "%d", mark->passLimit + 1);
        block.run += number;
        break;
      case 'P':
        if (mark->option == 1 || mark->option == 2) {
          remembered = mark->number + 1;
          std::snprintf(number, sizeof number, "%hd", static_cast<int16_t>(remembered));
          block.run += number;
        } else if (mark->option == 3) {
          block.run += EndingList(*mark, ", ", false);
        } else if (mark->kind == kJumpRepeatEnd) {
          // The "x$P" a repeat played more than twice gets: how many times it plays.
          std::snprintf(number, sizeof number, "%d", mark->passLimit + 1);
          block.run += number;
        }
        break;
      case 'T': {
        char suffix[10];
        GetRepeatEndingSuffix(remembered, suffix);
        block.run += suffix;
        break;
      }
      case 'S': block.Glyphs(std::string(1, static_cast<char>(37)), 0); break;
      case 'C': block.Glyphs(std::string(1, static_cast<char>(222)), 0); break;
      case '#': {
        const int16_t music = staff && *staff ? (*staff)->staffSize : int16_t{72};
        block.Glyphs(EndingList(*mark, ".", true), ScaleToResolutionF(music) / 14);
        break;
      }
      case '[': case ']': {
        block.Flush();
        const bool start = upper == '[';
        const float step = start ? size * 7 / 72 : ScaleToResolutionF(12);
        const BarStyleFormat& format = CurrentBarStyleFormat();
        if (!draw || (suppressBrackets && format.endingBrackets)) {
          block.Move(step);
          break;
        }
        const float h = height;
        FPoint pen{};
        GetPenF(&pen);
        PenSizeF(std::max(1.0f, h / 9), std::max(1.0f, h / 9));
        const float sx = pen.x, sy = pen.y;
        const float dir = IsMirrorDrawing() ? -1.0f : 1.0f;
        const float x0 = sx + dir * ScaleToResolutionF(start ? 2 : 10), y0 = sy + h / 30;
        MoveToF(x0, y0);
        LineToF(x0, y0 - h / 4);
        LineToF(x0 + dir * (start ? h / 4 : -h / 4), y0 - h / 4);
        PenSizeF(1, 1);
        MoveToF(sx, sy);
        block.Move(step);
        break;
      }
      case '$': block.run += '$'; break;
      default:
        if (m >= '0' && m <= '9') {
          size_t end = i;
          while (end < length && ((mark->text[end] >= '0' && mark->text[end] <= '9') || mark->text[end] == '.')) ++end;
          const std::string digits(mark->text + i, mark->text + end);
          height = static_cast<float>(std::atof(digits.c_str())) * size;
          i = end - 1;
        }
        break;  // any other character: both are skipped
    }
  }
  block.Flush();
  if (!draw) SetGWorld(saved);
  SetResolution(savedResolution);
  return SaturateToInt16Between(std::lround(block.width), 0, INT16_MAX);
}

// ---- Bar styles --------------------------------------------------------------------

int32_t BarStyleWidth(bool output, ScoreHandle score, const JumpMark* mark) {
  if (!mark) return 0;
  const BarStyleFormat f = ScoreBarStyleFormat(score);
  int32_t quarter = 0;
  switch (mark->sign) {
    case 1: case 3: quarter = 2 * f.thinBar + f.doubleGap; break;
    case 2: case 9: quarter = f.thinBar; break;
    case 4: quarter = f.thickBar + f.thinBar; break;
    case 5: case 7: quarter = f.thinToThickGap + f.thickBar + f.thinBar; break;
    case 6: case 8: quarter = f.thinToThickGap + f.thickBar + f.thinBar + 20; break;
    default: return 0;
  }
  const int32_t points = quarter / 4;
  return output ? ScaleToResolution(points) : ScaleToScoreResolution(score, points);
}

int32_t GetJumpMarkSignWidth(int32_t mode, ScoreHandle score, const JumpMark* mark) {
  return BarStyleWidth(mode != 0, score, mark);
}

void DrawBarStyle(StaffHandle staff, const JumpMark* mark, bool suppress, const Rect* rect, bool draw, int16_t y1,
                  int16_t y2) {
  if (!mark || !rect) return;
  const BarStyleFormat f = ScoreBarStyleFormat(staff && *staff ? (*staff)->score : nullptr);
  float top = y1, bottom = y2;
  if (y1 == y2) {
    top = rect->top;
    bottom = rect->bottom;
  }
  const float thin = Pixels(f.thinBar), thick = Pixels(f.thickBar);
  const float left = rect->left, right = rect->right;
  const int16_t staffSize = staff && *staff ? (*staff)->staffSize : int16_t{72};
  auto dots = [&](float x) {
    const float d = static_cast<float>(ScaleToResolution(3 * staffSize)) / 72;
    const float g = static_cast<float>(ScaleToResolution(2 * staffSize)) / 72;
    const float middle = (top + bottom) / 2;
    auto dot = [&](float cy) {
      FRect r{};
      const float mx = MirroredX(x);
      SetFRect(&r, std::min(mx, mx + MirrorDirection() * d), cy, std::max(mx, mx + MirrorDirection() * d), cy + d);
      PaintOvalF(&r);
    };
    dot(middle - g - d);
    dot(middle + g);
  };
  auto hooks = [&](float x, bool facingRight) {
    if (f.hookLength == 0) return;
    const float h = Pixels(f.hookLength);
    PenSizeF(thick / 2, thick / 2);
    const float tip = facingRight ? x + h : x - h;
    MirrorMoveToF(x, top);
    MirrorLineToF(tip, top - h / 2);
    MirrorMoveToF(x, bottom);
    MirrorLineToF(tip, bottom + h / 2);
  };
  switch (mark->sign) {
    case 0:
      if (!suppress) Bar(left, top, bottom - 1, thin);
      break;
    case 1:
      if (!suppress) {
        RGBColor grey{49151, 49151, 49151};
        RGBColor saved{};
        GetForeColor(&saved);
        RGBForeColor(&grey);
        Bar(left, top, bottom, std::max(1.0f, ScaleToResolutionF(0.25f)));
        RGBForeColor(&saved);
      }
      break;
    case 2: {
      const float dash = Pixels(f.dashLength), gap = Pixels(f.dashGap);
      for (float y = top; y < bottom; y += dash + gap) Bar(left, y, std::min(bottom, y + dash), thin);
      break;
    }
    case 3:
      Bar(left, top, bottom, thin);
      Bar(left + Pixels(f.thinBar + f.doubleGap), top, bottom, thin);
      break;
    case 4: Bar(right - thick, top, bottom, thick); break;
    case 5: case 6: {
      Bar(left, top, bottom, thick);
      hooks(left, true);
      const float thinX = left + Pixels(f.thickBar + f.thinToThickGap);
      Bar(thinX, top, bottom, thin);
      if (mark->sign == 6) {
        TallyDrawnOnce(DrawnKind::kRepeatBar, mark->bar, mark->sign);
        dots(thinX + thin + ScaleToResolution(2));
      }
      break;
    }
    case 7: case 8: {
      const float thickX = right - thick;
      Bar(thickX, top, bottom, thick);
      hooks(right, false);
      const float thinX = thickX - Pixels(f.thinToThickGap + f.thinBar);
      Bar(thinX, top, bottom, thin);
      if (mark->sign == 8) {
        TallyDrawnOnce(DrawnKind::kRepeatBar, mark->bar, mark->sign);
        dots(thinX - ScaleToResolution(2) - static_cast<float>(ScaleToResolution(3 * staffSize)) / 72);
      }
      break;
    }
    case 9:
      if (draw) Bar(left, top, bottom - 1, thin);
      break;
    default: break;
  }
  PenNormal();
}

int32_t GetMeasureBarExtraWidth(ScoreHandle score, int32_t bar) {
  if (!score || !*score || !(*score)->jumpMarks) return 0;
  const int32_t n = std::min<int32_t>((*score)->jumpMarkCount,
                                      GetHandleSize((*score)->jumpMarks) / static_cast<int32_t>(sizeof(JumpMark)));
  int32_t widest = 0;
  for (int32_t i = 0; i < n; ++i) {
    const JumpMark& m = reinterpret_cast<const JumpMark*>(*(*score)->jumpMarks)[i];
    if (m.bar == bar && m.placement == 0) widest = std::max(widest, BarStyleWidth(true, score, &m));
  }
  return widest;
}

// ---- A bar's marks -----------------------------------------------------------------

bool ShouldDrawJumpMarks(ScoreHandle score, StaffHandle staff) {
  if (!score || !*score || !staff || !*staff) return false;
  // A group's marks (endings, jump texts) stand over its top staff alone: a
  // staff further down defers to any staff of its group above it that is
  // drawn (a staff the system leaves out keeps an empty frame).
  const int32_t s = (*staff)->index;
  for (int32_t i = 0; i < CountStaffGroups((*score)->staffGroups); ++i) {
    const StaffGroupRecord* g = GetStaffGroup(score, i);
    if (!g || s <= g->firstStaff || s > g->lastStaff) continue;
    for (int32_t above = std::max<int32_t>(g->firstStaff, 0); above < s; ++above) {
      StaffHandle other = GetScoreStaff(score, above);
      if (other && *other && !EmptyRect(&(*other)->frame)) return false;
    }
  }
  return true;
}

void OffsetRectClamped(Rect* rect, int32_t dx, int32_t dy) {
  if (!rect) return;
  *rect = Rect{SaturateToPlaneInt16(int64_t{rect->top} + dy), SaturateToPlaneInt16(int64_t{rect->left} + dx),
               SaturateToPlaneInt16(int64_t{rect->bottom} + dy), SaturateToPlaneInt16(int64_t{rect->right} + dx)};
}

int32_t CarryJumpMarkX(int32_t x, bool endOfBar, bool first, const MeasureEntry& e, const MeasureEntry& p,
                       const MeasureEntry& eNow, const MeasureEntry& pNow) {
  const auto to32 = [](double v) {
    if (!(v == v)) return int32_t{0};
    return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
  };
  // Left of the bar: in the previous measure's note area, then its trailing space.
  if (x < -p.trailingSpace) {
    if (first) return 0;
    const double f = p.noteAreaWidth != 0
                         ? (static_cast<double>(x) + p.trailingSpace + p.noteAreaWidth) / p.noteAreaWidth
                         : 1.0;
    return to32(f * pNow.noteAreaWidth - (static_cast<double>(pNow.noteAreaWidth) + pNow.trailingSpace));
  }
  if (x < 0) {
    if (first) return 0;
    const double r =
        p.trailingSpace != 0 ? (static_cast<double>(x) + p.trailingSpace) / p.trailingSpace - 1.0 : 0.0;
    return to32(std::round(r * pNow.trailingSpace));
  }
  // The change signs; a mark at the bar's end belongs to them up to their end.
  if (x < e.changeWidth || (endOfBar && x == e.changeWidth)) {
    if (e.changeWidth == 0) return 0;
    return to32(std::trunc(static_cast<double>(eNow.changeWidth) * x / e.changeWidth));
  }
  if (x < e.notesOffset) {
    const double f = (static_cast<double>(x) - e.changeWidth) / (static_cast<double>(e.notesOffset) - e.changeWidth);
    return to32(std::trunc(eNow.changeWidth + f * (static_cast<double>(eNow.notesOffset) - eNow.changeWidth)));
  }
  // The note area, extrapolated past its end.
  const double f = e.noteAreaWidth != 0 ? (static_cast<double>(x) - e.notesOffset) / e.noteAreaWidth : 0.0;
  return to32(std::trunc(eNow.notesOffset + f * eNow.noteAreaWidth));
}

namespace {

// The entries of the mark's measure and of the one before it in the base and
// the current table; x unchanged when either table is missing.
int32_t CarryJumpMarkXInTables(ScoreHandle score, const JumpMark& mark, int32_t x) {
  MeasureTableHandle base = (*score)->measureTables[0];
  MeasureTableHandle current = GetCurrentMeasureTable(score);
  if (!base || !*base || !current || !*current) return x;
  const int32_t count = std::min({RecordCount(base), RecordCount(current), static_cast<int32_t>((*score)->measureCount)});
  if (count <= 0) return x;
  const bool endOfBar = mark.placement == 3;
  const int32_t bar = std::clamp<int32_t>(mark.bar + (endOfBar ? 1 : 0), 0, count - 1);
  int32_t previous = bar - 1;
  while (previous > 0 && (*base)[previous].restJoin == 1) --previous;
  const MeasureEntry none{};
  const MeasureEntry& p = previous >= 0 ? (*base)[previous] : none;
  const MeasureEntry& pNow = previous >= 0 ? (*current)[previous] : none;
  return CarryJumpMarkX(x, endOfBar, bar == 0, (*base)[bar], p, (*current)[bar], pNow);
}

}  // namespace

void ComputeJumpMarkBounds(bool output, bool rightAlign, ScoreHandle score, StaffHandle staff, JumpMark* mark,
                           Rect32* frame, Rect32* text) {
  if (!mark || !frame || !text) return;
  const bool hasScore = score && *score;
  // Output: the drawn resolution; else the score's own layout units.
  auto scale = [&](int32_t v) {
    return output || !hasScore ? ScaleToResolution(v) : ScaleToScoreResolution(score, v);
  };
  const int16_t staffSize = staff && *staff ? (*staff)->staffSize : int16_t{72};
  float space = staff && *staff ? (*staff)->lineSpacingOut : 0;
  if (staff && *staff && !output && hasScore) space = (*staff)->lineSpacing72 * (*score)->resolutionH / 72.0f;
  int32_t a = 0;
  if (hasScore && (mark->placement == 1 || mark->placement == 2)) {
    if (output) {
      int32_t start = GetMeasureNotesStart(score, mark->bar);
      if (mark->placement == 1) start -= GetMeasureLeftMargin(score, mark->bar);
      a = ScaleToResolution(ScaleFromScoreResolution(score, start));
    } else {
      a = GetMeasureWidthOrDefault(score, mark->bar);
      if (mark->placement == 1) a -= GetMeasureFixedWidth(score, mark->bar);
    }
  }
  const int32_t b = BarStyleWidth(output, score, mark);
  int32_t left = a, right = a + b;
  if (mark->placement == 3) {
    left -= b;
    right -= b;
  }
  // The frame spans the staff's height above its reference line.
  *frame = Rect32{left, right, -scale(staffSize / 3), 0};
  const int32_t s4 = scale(4);
  const int32_t y0 = static_cast<int32_t>(std::trunc(s4 - 5 * space)) - s4;
  const int32_t w = DrawTextBlock(output ? nullptr : score, staff, mark, 0, false, false);
  ScopedPort saved;
  UseSharedOffscreenPort();
  int32_t x = a + scale(mark->textValues[0]);
  // The text's place is kept in the base table: the current one (a page view,
  // a zoom) takes it over part by part of the measure.
  if (output && hasScore) {
    Rect32 baseFrame{}, baseText{};
    ComputeJumpMarkBounds(false, false, score, staff, mark, &baseFrame, &baseText);
    // The tables are laid out at the score's resolution, as the anchor above.
    x = ScaleToResolution(ScaleFromScoreResolution(score, CarryJumpMarkXInTables(score, *mark, baseText.left)));
  }
  if (rightAlign && mark->placement == 3) x -= w;
  // The stored vertical offset counts upwards.
  const int32_t baseline = y0 - scale(mark->textValues[1]);
  const int16_t savedResolution = GetResolution();
  if (!output && hasScore) SetResolution((*score)->resolutionH);
  const TextStyleRecord style{mark->style.tsFont, mark->style.tsFace, TextSizeOf(*mark), mark->style.tsColor};
  ApplyTextStyleRecord(nullptr, &style);
  FontInfoF info{};
  GetFontInfo(&info);
  SetResolution(savedResolution);
  *text = Rect32{x, x + w, static_cast<int32_t>(std::trunc(baseline - info.ascent)), baseline};
}

void GetJumpMarkBounds(ScoreHandle score, StaffHandle staff, JumpMark* mark, Rect* frame, Rect* text) {
  if (!mark || !frame || !text) return;
  Rect32 f{}, t{};
  ComputeJumpMarkBounds(true, true, score, staff, mark, &f, &t);
  *frame = Rect{SaturateToPlaneInt16(f.top), SaturateToPlaneInt16(f.left), SaturateToPlaneInt16(f.bottom),
                SaturateToPlaneInt16(f.right)};
  *text = Rect{SaturateToPlaneInt16(t.top), SaturateToPlaneInt16(t.left), SaturateToPlaneInt16(t.bottom),
               SaturateToPlaneInt16(t.right)};
}

void GetJumpMarkStaffBounds(ScoreHandle score, StaffHandle staff, JumpMark* mark, int16_t barX, Rect* frame,
                            Rect* text) {
  if (!staff || !*staff || !frame || !text) return;
  GetJumpMarkBounds(score, staff, mark, frame, text);
  const int32_t reference = (*staff)->frame.top + (*staff)->geometry.refLineDistanceOut;
  OffsetRectClamped(frame, barX, reference);
  OffsetRectClamped(text, barX, reference);
}

void ArrangeJumpMarksAtBar(ScoreHandle score, int32_t index) {
  if (!score || !*score || !(*score)->jumpMarks || index < 0) return;
  const int32_t n = std::min<int32_t>((*score)->jumpMarkCount,
                                      GetHandleSize((*score)->jumpMarks) / static_cast<int32_t>(sizeof(JumpMark)));
  if (index >= n) return;
  auto marks = [&] { return reinterpret_cast<JumpMark*>(*(*score)->jumpMarks); };
  const int16_t bar = marks()[index].bar;
  const bool atEnd = marks()[index].placement == kJumpAtEnd;
  // Offsets are stored at 72 dpi, so the bounds are measured there.
  const int16_t savedResolution = GetResolution();
  SetResolution(72);
  auto bounds = [&](int32_t i) {
    JumpMark copy = marks()[i];
    Rect frame{}, text{};
    GetJumpMarkBounds(score, nullptr, &copy, &frame, &text);
    return text;
  };
  auto same = [&](const JumpMark& m) { return m.bar == bar && (m.placement == kJumpAtEnd) == atEnd; };
  // The ending's number is the base: bar-line signs stand on it.
  bool haveBase = false;
  int32_t base = 0;
  for (int32_t i = 0; i < n; ++i) {
    const JumpMark& m = marks()[i];
    const int32_t cls = GetJumpMarkAnchor(m);
    if (same(m) && (cls == 1 || cls == 4) && m.text[0]) haveBase = true, base = bounds(i).top;
  }
  int32_t height = 0;
  for (int32_t i = 0; i < n; ++i) {
    JumpMark& m = marks()[i];
    const int32_t cls = GetJumpMarkAnchor(m);
    if (!same(m) || (cls != 0 && cls != 5)) continue;
    if (haveBase) m.textValues[1] = SaturateToPlaneInt16(-int64_t{base});
    if (m.text[0]) {
      const Rect t = bounds(i);
      height = t.bottom - t.top;
    }
  }
  // Texts above a bar (segno, "D.S.") clear the sign's text.
  if (height != 0)
    for (int32_t i = 0; i < n; ++i) {
      JumpMark& m = marks()[i];
      const int32_t cls = GetJumpMarkAnchor(m);
      if (same(m) && (cls == 2 || cls == 3)) m.textValues[1] = SaturateToPlaneInt16(int64_t{m.textValues[1]} + height);
    }
  SetResolution(savedResolution);
}

void ArrangeScoreJumpMarks(ScoreHandle score) {
  if (!score || !*score || !(*score)->jumpMarks) return;
  const int32_t n = std::min<int32_t>((*score)->jumpMarkCount,
                                      GetHandleSize((*score)->jumpMarks) / static_cast<int32_t>(sizeof(JumpMark)));
  // Once per bar and side: arranging again would raise the texts again.
  for (int32_t i = 0; i < n; ++i) {
    const JumpMark* marks = reinterpret_cast<const JumpMark*>(*(*score)->jumpMarks);
    bool seen = false;
    for (int32_t j = 0; j < i && !seen; ++j)
      seen = marks[j].bar == marks[i].bar && (marks[j].placement == kJumpAtEnd) == (marks[i].placement == kJumpAtEnd);
    if (!seen) ArrangeJumpMarksAtBar(score, i);
  }
}

void DrawJumpMark(ScoreHandle score, StaffHandle staff, JumpMark* mark, bool placed, int16_t x, int16_t y, int16_t y1,
                  int16_t y2, bool plainBar) {
  if (!mark) return;
  PenNormal();
  Rect frame{}, text{};
  GetJumpMarkBounds(score, staff, mark, &frame, &text);
  int16_t dx = x, dy = y;
  if (!placed) {
    dx = static_cast<int16_t>(x - frame.left);
    dy = static_cast<int16_t>(y - frame.top);
  }
  OffsetRectClamped(&text, dx, dy);
  OffsetRectClamped(&frame, dx, dy);
  const int16_t colour = staff && *staff && (*staff)->geometry.colorIndex >= 0 ? (*staff)->geometry.colorIndex
                                                                              : static_cast<int16_t>(GetForeColorIndex());
  ForeColorIndex(colour);
  DrawBarStyle(staff, mark, !plainBar, &frame, true, y1, y2);
  ForeColorIndex(colour);
  MirrorMoveToF(text.left, text.bottom);
  DrawTextBlock(nullptr, staff, mark, ScaleToResolutionF(TextSizeOf(*mark)), true, false);
  ForeColor(33);
}

void DrawMeasureTexts(ScoreHandle score, StaffHandle staff, int32_t bar, bool atBar, bool* hasBarStyle, int16_t x,
                      int16_t y, bool plainBar) {
  if (hasBarStyle) *hasBarStyle = false;
  if (!score || !*score || !(*score)->jumpMarks || !staff || !*staff) return;
  const int32_t n = std::min<int32_t>((*score)->jumpMarkCount,
                                      GetHandleSize((*score)->jumpMarks) / static_cast<int32_t>(sizeof(JumpMark)));
  const float space = (*staff)->lineSpacingOut;
  for (int32_t i = 0; i < n; ++i) {
    JumpMark copy = reinterpret_cast<JumpMark*>(*(*score)->jumpMarks)[i];
    const bool atEnd = copy.placement == 3;
    // A mark at a bar's end stands at the next bar's line.
    const int32_t at = atEnd ? copy.bar + 1 : copy.bar;
    if (at != bar || atEnd == atBar) continue;
    if (copy.sign == 0 && !ShouldDrawJumpMarks(score, staff)) continue;
    if (!IsClefByte8ClearAtMeasure(staff, copy.bar)) continue;
    if (copy.sign != 0 && hasBarStyle && !((copy.sign == 5 || copy.sign == 6) && !atEnd)) *hasBarStyle = true;
    const int16_t top = static_cast<int16_t>(std::lround(y - 4 * space)), bottom = y;
    DrawJumpMark(score, staff, &copy, true, x, y, top, bottom, plainBar);
  }
}

// ---- Ending brackets ---------------------------------------------------------------

namespace {

void BracketLine(float x1, float y1, float x2, float y2) {
  MirrorMoveToF(x1, y1);
  MirrorLineToF(x2, y2);
}

void SetMarkColour(StaffHandle staff, bool tint) {
  int16_t colour = staff && *staff && (*staff)->geometry.colorIndex >= 0 ? (*staff)->geometry.colorIndex
                                                                          : static_cast<int16_t>(GetForeColorIndex());
  RGBColor rgb{};
  GetIndexedColor(colour, &rgb);
  if (tint) {
    auto light = [](uint16_t c) { return static_cast<uint16_t>(std::trunc(c * 0.25 + 49151.25)); };
    rgb = RGBColor{light(rgb.red), light(rgb.green), light(rgb.blue)};
  }
  RGBForeColor(&rgb);
}

}  // namespace

namespace {

// The mark's bar line on the system drawn: its text rectangle on the page.
bool PlaceMarkOnSystem(ScoreHandle score, StaffHandle staff, int32_t first, int32_t end, const int16_t* measureX,
                       JumpMark* mark, Rect* text) {
  // A mark at the closing bar line belongs to this system only when it ends a bar.
  const int32_t line = mark->placement == kJumpAtEnd ? mark->bar + 1 : mark->bar;
  // One at the line the system opens with ends the previous system.
  if (line < first || line > end || (line == end && mark->placement != kJumpAtEnd) ||
      (line == first && mark->placement == kJumpAtEnd && first < end))
    return false;
  Rect frame{};
  GetJumpMarkStaffBounds(score, staff, mark, measureX[line - first], &frame, text);
  return true;
}

}  // namespace

void DrawEndingBracket(ScoreHandle score, StaffHandle staff, int32_t first, int32_t end, const int16_t* measureX,
                       JumpMark* start, JumpMark* stop) {
  if (!score || !*score || !staff || !*staff || !measureX || end < first || (!start && !stop)) return;
  Rect a{}, z{};
  if (start && !PlaceMarkOnSystem(score, staff, first, end, measureX, start, &a)) start = nullptr;
  if (stop && !PlaceMarkOnSystem(score, staff, first, end, measureX, stop, &z)) stop = nullptr;
  if (!start && !stop) return;
  const float f = (*staff)->staffSize / 72.0f;
  const float H = static_cast<float>(ScaleToResolution(static_cast<int32_t>(std::trunc(10 * f))));
  const float V = static_cast<float>(ScaleToResolution(static_cast<int32_t>(std::trunc(7 * f))));
  const float L = static_cast<float>(ScaleToResolution(static_cast<int32_t>(std::trunc(17 * f))));
  RGBColor saved{};
  GetForeColor(&saved);
  SetScaledPenSize(288, 6 * f, 6 * f);
  TallyDrawnOnce(DrawnKind::kEnding, start ? start->bar : stop->bar, first);
  if (start && stop) {
    SetMarkColour(staff, false);
    const float left = a.left, top = a.top, right = z.right;
    BracketLine(left, top + H, left, top - V);
    BracketLine(left, top - V, right, top - V);
    if (std::strstr(stop->text, "$]") || std::strstr(stop->text, "$}")) BracketLine(right, top - V, right, top + H);
  } else if (start) {
    SetMarkColour(staff, false);
    const float left = a.left, top = a.top;
    BracketLine(left, top + H, left, top - V);
    float right = left + L;
    if (CurrentBarStyleFormat().openEnding) {
      // To the end of the start's bar (the system's end when that lies beyond).
      const int32_t next = std::min<int32_t>(start->bar + 1, end);
      right = static_cast<float>(measureX[next - first]) - ScaleToResolution(3);
    }
    BracketLine(left, top - V, right, top - V);
  } else {
    // An end whose start lies on an earlier system: a light lead-in.
    SetMarkColour(staff, true);
    const float right = z.right, top = z.top;
    BracketLine(right, top + H, right, top - V);
    BracketLine(right, top - V, right - L, top - V);
  }
  RGBForeColor(&saved);
  PenNormal();
}

void DrawEndingBrackets(ScoreHandle score, StaffHandle staff, int32_t first, int32_t end, const int16_t* measureX) {
  if (!score || !*score || !(*score)->jumpMarks || !staff || !*staff || !measureX || end < first) return;
  if (!ShouldDrawJumpMarks(score, staff) || !CurrentBarStyleFormat().endingBrackets) return;
  const int32_t n = std::min<int32_t>((*score)->jumpMarkCount,
                                      GetHandleSize((*score)->jumpMarks) / static_cast<int32_t>(sizeof(JumpMark)));
  std::vector<JumpMark> marks(reinterpret_cast<const JumpMark*>(*(*score)->jumpMarks),
                              reinterpret_cast<const JumpMark*>(*(*score)->jumpMarks) + n);
  // A start on this system waits for its end; an end pairs with it.
  JumpMark* open = nullptr;
  Rect ignored{};
  auto here = [&](JumpMark* m) { return PlaceMarkOnSystem(score, staff, first, end, measureX, m, &ignored); };
  for (JumpMark& mark : marks) {
    if (mark.kind == kJumpVoltaStart) {
      if (open) DrawEndingBracket(score, staff, first, end, measureX, open, nullptr);
      open = here(&mark) ? &mark : nullptr;
      continue;
    }
    if (mark.kind != kJumpVoltaEnd) continue;
    const bool stopHere = here(&mark);
    if (open && stopHere) {
      DrawEndingBracket(score, staff, first, end, measureX, open, &mark);
    } else if (open) {
      DrawEndingBracket(score, staff, first, end, measureX, open, nullptr);
    } else if (stopHere) {
      DrawEndingBracket(score, staff, first, end, measureX, nullptr, &mark);
    }
    open = nullptr;
  }
  if (open) DrawEndingBracket(score, staff, first, end, measureX, open, nullptr);
}
