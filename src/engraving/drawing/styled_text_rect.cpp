/*
 * Splits text into runs of one style, breaks it into lines, and measures or draws those lines run
 * by run. Widths and heights come from the font set in the current port, so the port and the
 * resolution must be settled before a layout starts and stay the same until its lines are drawn.
 * Measuring changes the port's font just as drawing does, and SavedText puts it back. Pure
 * measuring switches to the shared offscreen port; drawing uses the current one.
 */
#include "engraving/drawing/styled_text_rect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engraving/drawing/drawing_helpers.h"
#include "engraving/drawing/mirror.h"
#include "engraving/drawing/styled_lines.h"
#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "graphics/colors/colors.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_port.h"
#include "graphics/fonts/port_text.h"
#include "graphics/regions/region.h"
#include "graphics/drawing/shapes.h"
#include "score/score_resolution.h"
#include "text/strings/style_record.h"
#include "text/strings/styled_string.h"
#include "text/strings/text_edit_record.h"

namespace {

// Bytes that no run covers are neither measured nor drawn.
struct Run {
  int32_t start, end;  // byte offsets of the text
  TextStyle style;     // 72 dpi
};

// The ascent leads from the line's top down to its baseline, the height to the top of the next
// line; Measure fills both.
struct Line {
  int32_t start, end;  // the bytes drawn, without the line end
  float width = 0, ascent = 0, height = 0;
};

struct Layout {
  std::string text;
  std::vector<Run> runs;
  std::vector<Line> lines;
};

// Changes the current port's font, so callers save it first. The size is scaled for the resolution
// in force at the call; a size of 0 counts as 12, and the face loses its top bit.
void ApplyRunStyle(const TextStyle& style) {
  SetTextFontSizeStyle(style.tsFont, static_cast<uint8_t>(style.tsFace & 0x7F),
                       static_cast<float>(ScaleToResolution(style.tsSize == 0 ? 12 : style.tsSize)));
}

// Measures only the part of the range inside the run: for a run 5..9 and a range 0..7 that is
// 5..7. Unless that part is empty, the run's style stays set in the port.
float RunWidth(const Layout& l, const Run& run, int32_t from, int32_t to) {
  from = std::max(from, run.start), to = std::min(to, run.end);
  if (to <= from) return 0;
  ApplyRunStyle(run.style);
  return MeasurePortText(GetCurrentPort(), l.text.c_str(), from, to - from);
}

// Each part is measured in its own style, so a caller that draws afterwards has to set its style
// again.
float Width(const Layout& l, int32_t from, int32_t to) {
  float w = 0;
  for (const Run& run : l.runs) w += RunWidth(l, run, from, to);
  return w;
}

// The text and its runs; plain bytes take the style given (size 0 is 12).
Layout Prepare(const char* bytes, int32_t length, const TextStyle* style) {
  Layout l;
  if (!bytes || length <= 0) return l;
  // The copy stops at the length or at the first null, whichever comes first, and gives the calls
  // below a terminated string.
  const std::string copy(bytes, strnlen(bytes, static_cast<size_t>(length)));
  TextStyle plain = style ? *style : TextStyle{0, 0, 0, 12, {0, 0, 0}};
  if (TEStyleRecord* record = CvtTextDataToStyleHandle(copy.c_str())) {
    l.text = GetStyledStringText(copy.c_str());
    const int32_t n = static_cast<int32_t>(l.text.size());
    // A run ends where the next one starts, so the record's last run only marks an end: starts of
    // 0, 5 and 9 give the runs 0..5 and 5..9.
    for (size_t i = 0; i + 1 < record->runs.size(); ++i) {
      const int16_t index = record->runs[i].styleIndex;
      if (index < 0 || static_cast<size_t>(index) >= record->styleTable.size()) continue;
      const int32_t start = std::clamp(record->runs[i].startChar, 0, n);
      // With start as the lower bound, a run whose successor starts before it becomes empty and is
      // dropped, never negative in length.
      const int32_t end = std::clamp(record->runs[i + 1].startChar, start, n);
      if (end > start) l.runs.push_back({start, end, StyleEntryToTextStyle(record->styleTable[static_cast<size_t>(index)])});
    }
    DisposeTEStyleRecord(record);
    // Without a single run the text would have no width and would not be drawn, so all of it takes
    // the plain style.
    if (l.runs.empty() && n > 0) l.runs.push_back({0, n, plain});
  } else {
    // A damaged header shows its text part only.
    l.text = IsStyledString(copy.c_str()) ? GetStyledStringText(copy.c_str()) : copy;
    l.runs.push_back({0, static_cast<int32_t>(l.text.size()), plain});
  }
  return l;
}

void Measure(Layout& l, Line& line) {
  line.width = Width(l, line.start, line.end);
  for (const Run& run : l.runs) {
    // A line's height comes from the styles it shows (the style at its start
    // when it is empty).
    const bool meets = run.start < line.end ? run.end > line.start : run.start <= line.start && run.end >= line.start;
    // An empty line where two runs meet counts both: at byte 5 between 0..5 and 5..9 the taller
    // style sets the height.
    if (!meets && !(line.start == line.end && run.start <= line.start && line.start <= run.end)) continue;
    ApplyRunStyle(run.style);
    FontMetricsF m{};
    GetFontMetrics(GetCurrentTextFont(), GetCurrentTextSize(), &m);
    line.ascent = std::max(line.ascent, m.ascent);
    line.height = std::max(line.height, m.ascent + m.descent + m.leading);
  }
  // A line that no run reaches still needs a height, or the next line would be laid over it; the
  // first run's style stands in.
  if (line.height == 0 && !l.runs.empty()) {
    ApplyRunStyle(l.runs.front().style);
    FontMetricsF m{};
    GetFontMetrics(GetCurrentTextFont(), GetCurrentTextSize(), &m);
    line.ascent = m.ascent;
    line.height = m.ascent + m.descent + m.leading;
  }
}

// Lines at the line ends and, with a width above 0, wrapped at blanks (a
// word wider than the width stands alone on its line).
void BreakLines(Layout& l, float width) {
  const int32_t n = static_cast<int32_t>(l.text.size());
  int32_t start = 0;
  while (start <= n) {
    int32_t end = start;
    while (end < n && l.text[end] != '\r' && l.text[end] != '\n') ++end;
    // One paragraph, wrapped.
    int32_t from = start;
    while (true) {
      // The rest of the paragraph stays on one line unless a blank is found to cut at; a width of
      // 0 or less turns wrapping off.
      int32_t cut = end;
      if (width > 0 && Width(l, from, end) > width) {
        // The cut is the last blank after a word up to which the text fits. In "aa bb cc" with
        // room for "aa bb" the blanks at 2 and 5 both fit, so the cut is 5. When none fits, the
        // first blank is taken.
        int32_t lastFit = -1;
        for (int32_t i = from + 1; i < end; ++i)
          if (l.text[i] == ' ' && l.text[i - 1] != ' ' && Width(l, from, i) <= width) lastFit = i;
        if (lastFit < 0)
          for (int32_t i = from + 1; i < end && lastFit < 0; ++i)
            if (l.text[i] == ' ') lastFit = i;
        if (lastFit > 0) cut = lastFit;
      }
      Line line{from, cut};
      Measure(l, line);
      l.lines.push_back(line);
      if (cut >= end) break;
      // The blanks at a wrap belong to neither line, and when only blanks remain no further line
      // is made. The cut lies beyond from, so each round moves forward.
      from = cut;
      while (from < end && l.text[from] == ' ') ++from;
      if (from >= end) break;
    }
    if (end >= n) break;
    start = end + 1;
    // A CR LF pair ends one line.
    if (l.text[end] == '\r' && start < n && l.text[start] == '\n') ++start;
  }
}

// Build it while its port is current, because GetForeColor reads the current port. The destructor
// does nothing when another port is current, since the setters would change that one. It is
// therefore declared after the switch to the shared port, so that it is destroyed before
// ScopedPort is.
struct SavedText {
  GraphicsPort* port;
  int16_t font;
  uint8_t face;
  float size;
  RGBColor fore;
  explicit SavedText(GraphicsPort* p) : port(p) {
    font = GetPortTextFont(p);
    face = GetPortTextFace(p);
    size = GetPortTextSize(p);
    GetForeColor(&fore);
  }
  ~SavedText() {
    if (GetCurrentPort() != port) return;
    TextFont(font);
    TextFace(face);
    TextSize(size);
    RGBForeColor(&fore);
  }
};

}  // namespace

void MeasureStyledText(const char* text, int32_t length, const TextStyle* style, int16_t* width, int16_t* height,
                       int16_t /*textMode*/) {
  if (width) *width = 0;
  if (height) *height = 0;
  ScopedPort previous;
  UseSharedOffscreenPort();
  {
    // No resolution is set here, so the result is in units of the one in force, unlike
    // MeasureStyledTextHeight.
    SavedText saved(GetCurrentPort());
    Layout l = Prepare(text, length, style);
    if (!l.text.empty()) {
      BreakLines(l, 0);
      float w = 0, h = 0;
      for (const Line& line : l.lines) {
        w = std::max(w, line.width);
        h += line.height;
      }
      // A furthest position of 40 or of 40.6 gives 41, and a text of line ends alone is 1 wide.
      if (width) *width = SaturateToInt16Between(std::trunc(w) + 1, 1, INT16_MAX);
      if (height) *height = SaturateToInt16Between(std::trunc(h), 0, INT16_MAX);
    }
  }
}

int16_t MeasureStyledTextHeight(const char* text, int32_t length, int32_t width, const TextStyle* style,
                                int16_t /*textMode*/) {
  // The inner block ends first, so the port's text attributes go back before the resolution does.
  // A return from inside it would leave 72 in force for later drawing.
  const int16_t savedResolution = GetResolution();
  SetResolution(72);
  int16_t result = 0;
  {
    ScopedPort previous;
    UseSharedOffscreenPort();
    SavedText saved(GetCurrentPort());
    Layout l = Prepare(text, length, style);
    if (!l.text.empty()) {
      // At least 1, because BreakLines takes 0 as no wrapping.
      BreakLines(l, static_cast<float>(std::max(width, 1)));
      float h = 0;
      for (const Line& line : l.lines) h += line.height;
      result = SaturateToInt16Between(std::trunc(h), 0, INT16_MAX);
    }
  }
  SetResolution(savedResolution);
  return result;
}

// Lays the text out once, then goes down line by line and through each line run by run. x and top
// stay in plain, unturned and unmirrored coordinates; turning or mirroring applies only to the
// point where a run's drawing starts.
void DrawStyledTextInRect(const char* text, int32_t length, const Rect* rect, int16_t justification,
                          const TextStyle* style, int16_t angle, bool erase, bool /*cut*/) {
  GraphicsPort* port = GetCurrentPort();
  if (!port || !rect) return;
  SavedText saved(port);
  Layout l = Prepare(text, length, style);
  if (l.text.empty()) return;
  BreakLines(l, static_cast<float>(rect->right - rect->left));
  const FRect frame{static_cast<float>(rect->left), static_cast<float>(rect->top), static_cast<float>(rect->right),
                    static_cast<float>(rect->bottom)};
  // Outside Unicode text mode the angle is ignored and the text is drawn level.
  const bool turned = angle != 0 && IsUnicodeTextMode();
  float top = rect->top;
  for (const Line& line : l.lines) {
    int32_t from = line.start;
    float width = line.width;
    if (justification != kJustifyLeft && justification != kJustifyRight) {
      // Centred lines drop their leading blanks.
      while (from < line.end && l.text[from] == ' ') ++from;
      // line.width still counts the leading blanks, so the rest is measured again.
      width = Width(l, from, line.end);
    }
    float x = rect->left;
    if (justification == kJustifyRight) x = rect->right - width;
    else if (justification != kJustifyLeft) x = (rect->left + rect->right - width) / 2;
    if (erase) {
      // Rounding outwards covers fractional edges: a top of 10.4 and a height of 12.3 erase from
      // 10 to 23.
      Rect band{static_cast<int16_t>(std::floor(top)), rect->left, static_cast<int16_t>(std::ceil(top + line.height)),
                rect->right};
      MirrorEraseRect(&band);
    }
    // The runs of a line share one baseline, set by the largest ascent, so mixed sizes stand
    // level.
    const float baseline = top + line.ascent;
    for (const Run& run : l.runs) {
      const int32_t a = std::max(from, run.start), b = std::min(line.end, run.end);
      if (b <= a) continue;
      ApplyRunStyle(run.style);
      RGBForeColor(&run.style.tsColor);
      const float w = MeasurePortText(port, l.text.c_str(), a, b - a);
      if (turned) {
        FPoint p{x, baseline};
        // x goes on along the unturned line, and turning each run's start about the same centre
        // keeps the runs in one row.
        RotateShapeAboutRectCentre(angle, &frame, &p);
        MoveToF(p.x, p.y);
        DrawPortText(port, l.text.c_str(), a, b - a, angle);
      } else {
        // Text stays upright when mirrored: it covers the mirrored span.
        MoveToF(IsMirrorDrawing() ? static_cast<float>(GetMirrorAxis()) - (x + w) : x, baseline);
        DrawPortText(port, l.text.c_str(), a, b - a, 0);
      }
      x += w;
    }
    top += line.height;
  }
}

void DrawStyledTextAt72(const char* text, int32_t length, const Rect* rect, int16_t justification,
                        const TextStyle* style, int16_t angle, bool erase, bool cut) {
  // Only the font sizes follow the resolution; the rectangle is used as given, so 72 keeps both in
  // the same unit.
  const int16_t saved = GetResolution();
  SetResolution(72);
  DrawStyledTextInRect(text, length, rect, justification, style, angle, erase, cut);
  SetResolution(saved);
}

namespace {

// Lays out at the resolution in force. The rectangle is both input and output: its old width sets
// the wrapping and its old edges the justification, so fitting the result again may wrap at
// another width.
void FitBounds(const char* text, int32_t length, const TextStyle* style, Rect* rect, int16_t justification) {
  if (!rect) return;
  const float left = rect->left, right = rect->right;
  float furthest = left, h = 0;
  {
    ScopedPort previous;
    UseSharedOffscreenPort();
    SavedText saved(GetCurrentPort());
    Layout l = Prepare(text, length, style);
    if (!l.text.empty()) {
      BreakLines(l, static_cast<float>(std::max(rect->right - rect->left, 1)));
      for (const Line& line : l.lines) {
        // Each line ends where DrawStyledTextInRect would end it.
        float end = left + line.width;
        if (justification == kJustifyRight) {
          end = right;
        } else if (justification != kJustifyLeft) {
          int32_t from = line.start;
          while (from < line.end && l.text[from] == ' ') ++from;
          end = (left + right + Width(l, from, line.end)) / 2;
        }
        furthest = std::max(furthest, end);
        h += line.height;
      }
    }
  }
  rect->bottom = SaturateToInt16(rect->top + std::trunc(h));
  rect->right = SaturateToInt16(std::trunc(furthest) + 1);
}

}  // namespace

void MeasureStyledTextBounds(const char* text, int32_t length, const TextStyle* style, Rect* rect,
                             int16_t justification) {
  FitBounds(text, length, style, rect, justification);
}

void FitRectToStyledText(const char* text, int32_t length, const TextStyle* style, Rect* rect,
                         int16_t /*textMode*/) {
  FitBounds(text, length, style, rect, kJustifyLeft);
}

namespace {

// The current port's text attributes as a style; the sizes are taken as they
// stand, so callers lay out at 72 dpi.
TextStyle PortTextStyle(GraphicsPort* port) {
  TextStyle style{};
  style.tsFont = GetPortTextFont(port);
  style.tsFace = GetPortTextFace(port);
  // The lower limit of 1 matters because ApplyRunStyle would read a size of 0 as 12.
  style.tsSize = SaturateToInt16Between(GetPortTextSize(port), 1, INT16_MAX);
  GetForeColor(&style.tsColor);
  return style;
}

}  // namespace

void DrawTextLinesInRect(const char* text, int32_t length, const Rect* rect, int16_t justification,
                         int16_t extraLeading) {
  GraphicsPort* port = GetCurrentPort();
  if (!port || !rect || !text || length <= 0) return;
  const int16_t savedResolution = GetResolution();
  SetResolution(72);
  {
    SavedText saved(port);
    const TextStyle style = PortTextStyle(port);
    Layout l;
    // The layout is filled by hand instead of by Prepare, so the bytes are taken as they are and
    // no style header is looked for.
    l.text.assign(text, strnlen(text, static_cast<size_t>(length)));
    l.runs.push_back({0, static_cast<int32_t>(l.text.size()), style});
    if (!l.text.empty()) {
      BreakLines(l, static_cast<float>(rect->right - rect->left));
      ApplyRunStyle(style);
      FontMetricsF m{};
      GetFontMetrics(GetCurrentTextFont(), GetCurrentTextSize(), &m);
      float baseline = rect->top + m.ascent;
      for (const Line& line : l.lines) {
        int32_t from = line.start;
        if (justification != kJustifyLeft && justification != kJustifyRight)
          while (from < line.end && l.text[from] == ' ') ++from;
        const float width = Width(l, from, line.end);
        float x = rect->left;
        if (justification == kJustifyRight) x = rect->right - width;
        else if (justification != kJustifyLeft) x = (rect->left + rect->right - width) / 2;
        ApplyRunStyle(style);
        RGBForeColor(&style.tsColor);
        // A line with nothing to draw still moves the baseline down below.
        if (line.end > from) {
          MoveToF(x, baseline);
          DrawPortText(port, l.text.c_str(), from, line.end - from, 0);
        }
        // Truncating at each step keeps later baselines on whole units: 20.75 + 14.5 + 2 gives 37,
        // and the next line counts from there.
        baseline = std::trunc(baseline + line.height + extraLeading);
      }
    }
  }
  SetResolution(savedResolution);
}

void MirrorDrawTextLines(const char* text, int32_t length, const Rect* rect, int16_t justification,
                         int16_t extraLeading) {
  if (!rect) return;
  // Only the copy is mirrored. The justification keeps its side, so flush left text starts at the
  // left edge of the mirrored rectangle.
  Rect mirrored = *rect;
  MirrorRect(&mirrored);
  DrawTextLinesInRect(text, length, &mirrored, justification, extraLeading);
}

void DrawTextCentredInRect(const char* text, const Rect* rect) {
  GraphicsPort* port = GetCurrentPort();
  if (!port || !rect || !text) return;
  const TextStyle style = PortTextStyle(port);
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  // Measured at 72 like the drawing below, so both wrap the text alike.
  const int16_t height = MeasureStyledTextHeight(text, length, rect->right - rect->left, &style, 0);
  RegionHandle saved = NewRgn();
  RegionHandle clip = NewRgn();
  if (saved && clip) {
    GetClip(saved);
    RectRgn(clip, rect);
    // Intersecting with the old clip keeps the drawing inside whatever limit was already set. If
    // either region could not be made, the text is drawn under the old clip alone.
    SectRgn(clip, saved, clip);
    SetClip(clip);
  }
  Rect placed = *rect;
  // For a rectangle from 100 to 200 and a height of 40 the top becomes 100 + (200 - 40 - 100) / 2
  // = 130. A height of 140 gives 80, so the clip cuts the text at both ends.
  placed.top = static_cast<int16_t>(placed.top + (rect->bottom - height - rect->top) / 2);
  DrawStyledTextAt72(text, length, &placed, kJustifyCentre, &style, 0, false, false);
  // The old clip goes back before its region is disposed of; each region is tested alone because
  // only one may exist.
  if (saved && clip) SetClip(saved);
  if (saved) DisposeRgn(saved);
  if (clip) DisposeRgn(clip);
}

void DrawTextInRectWithStyle(const char* text, const Rect* rect, int16_t justification, bool erase, bool passedOn,
                             bool themeDrawn) {
  GraphicsPort* port = GetCurrentPort();
  if (!port || !rect || !text) return;
  if (erase && !themeDrawn) EraseRectWithDialogBackground(rect);
  const TextStyle style = PortTextStyle(port);
  // erase goes on as false: the background is already settled for the whole rectangle, and erasing
  // line by line would wipe one the theme has drawn.
  DrawStyledTextAt72(text, static_cast<int32_t>(std::strlen(text)), rect, justification, &style, 0, false, passedOn);
}

// Page 9999 calls the function again with page 0. Pages count from 1, so 0 matches none: the walk
// draws nothing and returns the negative page count. A page beyond the last also draws nothing but
// returns 1.
int32_t DrawLyricsTextPage(DocumentRecord* /*document*/, const StyledTextRecord* text, int32_t page, const Rect* rect) {
  if (!text || !rect || text->text.empty()) return 0;
  if (page == 9999) {
    // Counting measures in the shared port, whatever port is current.
    ScopedPort previous;
    UseSharedOffscreenPort();
    return DrawLyricsTextPage(nullptr, text, 0, rect);
  }
  GraphicsPort* port = GetCurrentPort();
  if (!port) return 0;
  char* styled = StyledStringFromTE(text, 0, nullptr);
  if (!styled) return 0;
  SavedText saved(port);
  Layout l = Prepare(styled, static_cast<int32_t>(std::strlen(styled)), nullptr);
  // The layout holds its own text and runs, so the styled string can go before the empty test and
  // leaves nothing to free on later returns.
  DisposePtrTagged(styled);
  if (l.text.empty()) return 0;
  BreakLines(l, static_cast<float>(rect->right - rect->left));
  const float height = static_cast<float>(rect->bottom - rect->top);
  int32_t pages = 1;
  float top = 0;
  for (const Line& line : l.lines) {
    if (top > 0 && top + line.height > height) {
      ++pages;
      top = 0;
    }
    if (pages == page) {
      float x = rect->left;
      const float baseline = rect->top + top + line.ascent;
      for (const Run& run : l.runs) {
        const int32_t a = std::max(line.start, run.start), b = std::min(line.end, run.end);
        if (b <= a) continue;
        ApplyRunStyle(run.style);
        RGBForeColor(&run.style.tsColor);
        const float w = MeasurePortText(port, l.text.c_str(), a, b - a);
        // With the mirror axis value at 600, a run from 100 to 140 starts at 600 - 140 = 460 and
        // covers 460 to 500.
        MoveToF(IsMirrorDrawing() ? static_cast<float>(GetMirrorAxis()) - (x + w) : x, baseline);
        DrawPortText(port, l.text.c_str(), a, b - a, 0);
        x += w;
      }
    }
    top += line.height;
  }
  return page == 0 ? -pages : 1;
}

