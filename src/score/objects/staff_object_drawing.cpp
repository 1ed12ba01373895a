// Index: view rectangles and the drawing walk; hairpin wedges; metronome marks.
// The score model decides what is drawn and where; the port is reached
// through notation's drawing slots (ScoreNotationProcs).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/host/window_services.h"
#include "foundation/saturate.h"
#include "score/document_record.h"
#include "score/native/score_format.h"
#include "score/score_handles.h"
#include "score/score_host.h"
#include "score/score_record.h"
#include "score/score_resolution.h"
#include "score/objects/staff_objects.h"

namespace {

constexpr int16_t kScreenOnlyColour = 247;
constexpr double kPi = 3.14159265358979323846;

bool RectsMeet(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Degrees counter-clockwise on the screen (y downwards), about (cx, cy).
void Rotate(int16_t angle, float cx, float cy, float* x, float* y) {
  if (angle == 0) return;
  const double dx = *x - cx, dy = *y - cy;
  const double r = std::hypot(dx, dy);
  const double a = angle * kPi / 180 + std::atan2(-dy, dx);
  *x = static_cast<float>(cx + r * std::cos(a));
  *y = static_cast<float>(cy - r * std::sin(a));
}

// Tempo marks show unless the current score view leaves them out.
bool ViewShowsTempoMarks(const DocumentRecord* document) {
  if (!document || document->currentViewIndex < 0 || !document->scoreViews) return true;
  if (document->currentViewIndex >= std::min<int32_t>(document->scoreViewCount, RecordCount(document->scoreViews)))
    return true;
  return (*document->scoreViews)[document->currentViewIndex].showHiddenTempo != 0;
}

void DrawWedge(const ObjectRectF* rect, const float points[8], int16_t colour, int16_t angle) {
  auto line = ScoreNotation().DrawObjectLine;
  if (!line || !rect) return;
  float p[8];
  std::copy(points, points + 8, p);
  const float cx = (rect->left + rect->right) / 2, cy = (rect->top + rect->bottom) / 2;
  for (int32_t i = 0; i < 4; ++i) Rotate(angle, cx, cy, &p[2 * i], &p[2 * i + 1]);
  const float width = std::max(1.0f, GetResolution() * static_cast<float>(CurrentScoreFormat()->value21) / 300.0f);
  line(p[0], p[1], p[2], p[3], width, colour);
  line(p[4], p[5], p[6], p[7], width, colour);
}

}  // namespace

// ---- View rectangles and the drawing walk -------------------------------------

bool GetDynamicsObjectViewRect(DocumentRecord* document, StaffHandle staff, int32_t index, int32_t system,
                               Rect* out) {
  Rect bounds{};
  if (!out || !GetDynamicsObjectBounds(document, staff, index, &bounds)) return false;
  if (bounds.right - bounds.left < 2) bounds.right = SaturateToInt16(static_cast<int64_t>(bounds.left) + 2);
  const Rect32 span{bounds.left, bounds.right, bounds.top, bounds.bottom};
  *out = Rect{0, 0, 0, 0};
  if (system >= 0) {
    if (auto convert = ScoreEngraving().ScoreSpanToViewRect) convert(document, staff, system, &span, out);
  } else if (auto convert = ScoreEngraving().ScoreRectToViewRect) {
    convert(document, &span, out);
  }
  return true;
}

bool IsStaffObjectShown(DocumentRecord* document, StaffHandle staff, const DynamicsObject* object,
                        const Rect* viewRect, const Rect* clip) {
  if (!staff || !*staff || !object || object->hidden) return false;
  if (viewRect && clip && !RectsMeet(*viewRect, *clip)) return false;
  if (!object->printable) {
    auto visible = ScoreEngraving().IsScreenMarkupVisible;
    if (visible && !visible((*staff)->score)) return false;
  }
  if (GetStaffObjectClass(object->objectType) == 4 && !ViewShowsTempoMarks(document)) return false;
  return true;
}

namespace {

// One object of the staff's list (a copy, since drawing may move the list).
void DrawOneDynamicsObject(DocumentRecord* document, StaffHandle staff, int32_t index, const DynamicsObject& object,
                           const Rect* clip, int32_t system, int32_t firstTick) {
  const ScoreNotationProcs& notation = ScoreNotation();
  Rect rect{};
  if (!GetDynamicsObjectViewRect(document, staff, index, system, &rect)) return;
  // A tempo mark that starts in this system starts right of the clip's left
  // edge (the header band): its note is drawn from the rectangle's very left,
  // and at a staff start without a key signature the clip cut it off.
  if (clip && GetStaffObjectClass(object.objectType) == 4 && object.startTick >= firstTick &&
      rect.left < clip->left && rect.right > rect.left) {
    const int16_t shift = static_cast<int16_t>(std::min<int32_t>(clip->left - rect.left, INT16_MAX - rect.right));
    rect.left = static_cast<int16_t>(rect.left + shift);
    rect.right = static_cast<int16_t>(rect.right + shift);
  }
  if (!IsStaffObjectShown(document, staff, &object, &rect, clip)) return;
  if (GetStaffObjectClass(object.objectType) == 2 && notation.DrawHairpinAcrossSystems &&
      notation.DrawHairpinAcrossSystems(staff, &object, &rect, system))
    return;
  if (notation.DrawStaffObject) notation.DrawStaffObject(staff, &object, &rect);
}

}  // namespace

void DrawDynamicsObjects(StaffHandle staff, const Rect* clip, int32_t system, int32_t firstTick, int32_t lastTick) {
  if (!staff || !*staff) return;
  ScoreHandle score = (*staff)->score;
  DocumentRecord* document = score && *score ? (*score)->document : nullptr;
  int32_t count = 0;
  const DynamicsObject* objects = GetStaffObjects(staff, &count);
  for (int32_t i = 0, now = count; i < count && i < now && objects; ++i) {
    // Most objects lie outside the system: tested in place, before the copy.
    if (!DynamicsObjectOverlaps(&objects[i], firstTick, lastTick)) continue;
    const DynamicsObject object = objects[i];
    DrawOneDynamicsObject(document, staff, i, object, clip, system, firstTick);
    // Drawing may not move the handle, but a staff whose list shrank under a
    // slot must not be read past its end.
    objects = GetStaffObjects(staff, &now);
  }
}

// ---- Hairpin wedges ---------------------------------------------------------------

void DrawCrescendoHairpin(const ObjectRectF* rect, float opening, int16_t colour, int16_t angle) {
  if (!rect) return;
  const float g = static_cast<float>(ScaleToResolution(2));
  const float middle = (rect->top + rect->bottom) / 2;
  const float points[8] = {rect->left,      middle - opening / 2, rect->right - g, rect->top + g,
                           rect->left,      middle + opening / 2, rect->right - g, rect->bottom - g};
  DrawWedge(rect, points, colour, angle);
}

void DrawDecrescendoHairpin(const ObjectRectF* rect, float opening, int16_t colour, int16_t angle) {
  if (!rect) return;
  const float g = static_cast<float>(ScaleToResolution(2));
  const float middle = (rect->top + rect->bottom) / 2;
  const float points[8] = {rect->left,      rect->top + g,    rect->right - g, middle - opening / 2,
                           rect->left,      rect->bottom - g, rect->right - g, middle + opening / 2};
  DrawWedge(rect, points, colour, angle);
}

// ---- Metronome marks ----------------------------------------------------------------

int16_t GetTempoMarkNoteGlyph(uint32_t beatTicks, bool* dotted) {
  // Each dotted value, then the plain one, from the dotted whole down.
  static constexpr uint32_t kValues[14] = {241920, 161280, 120960, 80640, 60480, 40320, 30240,
                                           20160,  15120,  10080,  7560,   5040,  3780,  2520};
  static constexpr int16_t kGlyphs[7] = {'w', 'h', 'q', 'e', 'x', 'r', 198};
  if (dotted) *dotted = false;
  for (int32_t i = 0; i < 14; ++i)
    if (kValues[i] <= beatTicks) {
      if (dotted) *dotted = i % 2 == 0;
      return kGlyphs[i / 2];
    }
  return ';';
}

void DrawTempoMark(StaffHandle staff, const DynamicsObject* object, const Rect* rect, int32_t x) {
  const ScoreNotationProcs& n = ScoreNotation();
  if (!object || !rect || !n.SelectObjectMusicFont) return;
  const bool hasStaff = staff && *staff;
  const int16_t size =
      SaturateToInt16(hasStaff ? static_cast<int64_t>(object->sizePercent) * (*staff)->staffSize / 200 : 36);
  const float ascent = n.SelectObjectMusicFont(hasStaff ? staff : nullptr, size);
  const float baseline = rect->top + ascent;
  bool dotted = false;
  const int16_t glyph = GetTempoMarkNoteGlyph(object->beatTicks, &dotted);
  char text[32];
  if (object->value1 == 0) std::snprintf(text, sizeof text, "= ?");
  else std::snprintf(text, sizeof text, " = %d", object->value1);
  const int16_t colour = (hasStaff && (*staff)->groupKind == 1) || !object->printable ? kScreenOnlyColour
                                                                                        : object->colour;
  const float dotGap = static_cast<float>(ScaleToResolution(CurrentScoreFormat()->sizes1[3] / 12));
  const float unit = static_cast<float>(ScaleToResolution(1));
  auto line = [&](float x1, float x2) {
    if (n.DrawObjectLine && x2 > x1) n.DrawObjectLine(x1, baseline, x2, baseline, unit, colour);
  };
  auto glyphAt = [&](int16_t code, float at, bool draw) {
    return n.DrawObjectGlyph ? n.DrawObjectGlyph(code, at, baseline, colour, draw) : 0.0f;
  };
  // The note and its dot from `at`; where they end.
  auto drawNote = [&](float at, bool draw) {
    float end = at + glyphAt(glyph, at, draw);
    if (dotted) {
      end += dotGap;
      end += glyphAt('.', end, draw);
    }
    return end;
  };
  auto drawText = [&](float at, bool draw) {
    return n.DrawObjectText ? n.DrawObjectText(text, &object->textStyle, at, baseline, colour, draw) : 0.0f;
  };
  if (object->tempoLayout != 2) {
    const float noteEnd = drawNote(static_cast<float>(x), true);
    const float textEnd = noteEnd + drawText(noteEnd, true);
    if (object->extensionLine) line(textEnd + 8 * unit, rect->right - unit);
    return;
  }
  // The text ends at the rectangle's right edge, the note stands before it.
  const float textStart = rect->right - unit + (dotted ? dotGap : 0) - drawText(0, false);
  const float noteStart = textStart - drawNote(0, false);
  drawNote(noteStart, true);
  drawText(textStart, true);
  if (object->extensionLine) line(static_cast<float>(x), noteStart - 8 * unit);
}

void DrawTempoMarkAtMouse(StaffHandle staff, const DynamicsObject* object, const Rect* rect) {
  Point mouse{};
  GetMouse(&mouse);
  DrawTempoMark(staff, object, rect, mouse.h);
}
