/*
 * Draws a staff's text items, and the pages of a text block, through the current graphics port.
 * DrawStaffTexts walks the staff's list, has GetTextItemViewRect turn each candidate's layout
 * rectangle into view coordinates, then passes lyric and chord-name items to DrawTextBand and free
 * texts to ExpandTextFields, which expands the fields, draws a frame if one is asked for and puts
 * the text on top. DrawTextBlockPage wraps one text on its own and counts its pages. Both paths
 * lean on the port's font, colour and pen position, so a style has to be applied before anything
 * is measured or drawn.
 */
#include "text/staff_texts/staff_text_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "graphics/colors/colors.h"
#include "graphics/float/float_drawing.h"
#include "graphics/fonts/fonts.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/pixel_procs.h"
#include "graphics/fonts/port_text.h"
#include "graphics/drawing/shapes.h"
#include "score/time/measure_attributes.h"
#include "score/time/measure_table.h"
#include "score/native/score_format.h"
#include "score/score_handles.h"
#include "score/score_host.h"
#include "score/score_record.h"
#include "score/score_resolution.h"
#include "text/lyrics/lyric_fitting.h"
#include "text/strings/markup_text.h"
#include "text/staff_texts/staff_texts.h"
#include "text/strings/styled_string.h"
#include "text/staff_texts/text_bands.h"
#include "text/strings/text_edit_record.h"
#include "text/strings/text_fields.h"
#include "text/text_host.h"

namespace {

// The comparisons are strict, so rectangles that only share an edge do not meet: 0 to 10 and 10 to
// 20 fail on 10 < 10.
bool Meets(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

void PaintRect(const Rect& r) {
  FillPixelRect(r.left, r.top, static_cast<int16_t>(r.right - 1), static_cast<int16_t>(r.bottom - 1));
}

// Without a play order a measure counts as played once; with one, a measure the order skips gives
// 0.
int32_t CountMeasurePlays(ScoreHandle score, int32_t measure) {
  if (!(*score)->playOrder || (*score)->playOrderCount <= 0) return 1;
  int32_t n = 0;
  for (int32_t p = 0; p < CountPlayPositions(score); ++p) n += PlayIndexToMeasure(score, p) == measure;
  return n;
}

FRect ToFRect(const Rect& r) {
  return FRect{static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
               static_cast<float>(r.bottom)};
}

// A turned text and its frame turn together about the item's centre; in
// UTF-8 mode only, as the port turns no other text.
bool TurnsAboutCentre(int16_t angle) {
  return angle != 0 && IsUnicodeTextMode() && TextHost().RotateShapeAboutRectCentre;
}

// Draws the styled text from the rectangle's top-left, the first line's
// baseline one ascent down; a turned text starts from that point turned
// about the rectangle's centre.
void DrawTextInRect(const char* string, const Rect& rect, int16_t angle) {
  GraphicsPort* port = GetCurrentPort();
  if (!port) return;
  const char* text = GetStyledStringText(string);
  // Leading blanks are passed over, so the first other character stands at the left edge; two
  // blanks and "ab" give skip 2 and draw 2 characters.
  int32_t skip = 0;
  while (text[skip] == ' ') ++skip;
  FontMetricsF m{};
  GetFontMetrics(port->TxFont, port->TxSize, &m);
  FPoint start{static_cast<float>(rect.left), static_cast<float>(rect.top + m.ascent)};
  if (TurnsAboutCentre(angle)) {
    const FRect f = ToFRect(rect);
    TextHost().RotateShapeAboutRectCentre(angle, &f, &start);
  }
  port->PnLocF[0] = start.x;
  port->PnLocF[1] = start.y;
  DrawStyledStringRange(string, skip, static_cast<int32_t>(std::strlen(text)) - skip, angle);
}

// The text's box inside the rectangle: its wrapped bounds through the
// engraving, else one line of the port's font.
Rect StyledTextBounds(const std::string& text, const TextStyle& style, const Rect& inside) {
  Rect box = inside;
  if (auto measure = TextHost().MeasureStyledTextBounds) {
    measure(text.c_str(), static_cast<int32_t>(text.size()), &style, &box, 0);
    return box;
  }
  GraphicsPort* port = GetCurrentPort();
  const char* plain = GetStyledStringText(text.c_str());
  // This fallback measures the plain text in the port's one font; with no port the box shrinks to
  // the top-left point.
  const float width = port ? MeasurePortText(port, plain, 0, static_cast<int32_t>(std::strlen(plain))) : 0;
  FontMetricsF m{};
  if (port) GetFontMetrics(port->TxFont, port->TxSize, &m);
  box.right = SaturateToSymmetricInt16(inside.left + static_cast<int32_t>(width));
  box.bottom = SaturateToSymmetricInt16(inside.top + static_cast<int32_t>(m.ascent + m.descent));
  return box;
}

void PaintOrFrameRect(const Rect& box, int16_t angle, bool filled) {
  const TextHostProcs& host = TextHost();
  // The hook for the wanted shape alone is tested; where it is absent, a turned box is drawn
  // upright.
  if (angle != 0 && (filled ? host.PaintRotatedRect : host.FrameRotatedRect)) {
    (filled ? host.PaintRotatedRect : host.FrameRotatedRect)(&box, angle);
  } else if (filled) {
    PaintRect(box);
  } else {
    FrameRect(&box);
  }
}

}  // namespace

bool MatchesViewTag(DocumentRecord* document, int32_t viewTag) {
  // No document gives view -1, which passes for the main layout.
  const int32_t view = document ? document->currentViewIndex : -1;
  switch (viewTag) {
    case kAllViewsTag: case kStaffViewsTag: return true;
    case kMainLayoutTag: return view < 0;
    case kScoreViewsOnlyTag: return view >= 0;
    default: {
      const ScoreViewRecord* state = document ? GetScoreViewState(document, view) : nullptr;
      return view >= 0 && state && static_cast<int32_t>(state->viewId) == viewTag;
    }
  }
}

bool GetTextItemViewRect(DocumentRecord* document, StaffHandle staff, int32_t index, int32_t pageMode, Rect* out) {
  Rect32 r{};
  if (!out || !GetTextItemLayoutRect(document, staff, index, &r)) return false;
  const TextItem* item = GetStaffTextItem(staff, index);
  // Without the drawing layer the layout units are the view's.
  Rect v{SaturateToSymmetricInt16(r.top), SaturateToSymmetricInt16(r.left), SaturateToSymmetricInt16(r.bottom),
         SaturateToSymmetricInt16(r.right)};
  const ScoreEngravingProcs& engraving = ScoreEngraving();
  if (pageMode >= 0) {
    // A page places the item along its staff's system; free texts too, as
    // their layout rectangle is already measured from the staff's bands.
    if (engraving.ScoreSpanToViewRect) engraving.ScoreSpanToViewRect(document, staff, pageMode, &r, &v);
  } else if (engraving.ScoreRectToViewRect && !engraving.ScoreRectToViewRect(document, &r, &v)) {
    return false;
  }
  // Band items keep only left and right from the conversion; top and bottom are worked out again
  // from the band's own place in the view.
  if (item->kind == kLyricItem || item->kind == kChordNameItem) {
    const StaffTextBands& bands = (*staff)->textBands;
    const TextBand& band = item->kind == kLyricItem ? bands.lyricsBand : bands.chordBand;
    ScoreHandle score = (*staff)->score;
    int32_t top = item->top, bottom = item->bottom;
    if (item->kind == kLyricItem && score && (*score)->scoreViewMode != 0) {
      const int32_t line = MapVerseToLineAtMeasure(staff, TextMeasureAtTick(score, item->start), item->verse);
      top = line * band.lineHeight + 2;
      bottom = top + band.lineHeight;
    }
    v.top = SaturateToSymmetricInt16(bands.viewPosition + band.viewOffset + ScaleToResolution(top));
    v.bottom = SaturateToSymmetricInt16(bands.viewPosition + band.viewOffset + ScaleToResolution(bottom));
  }
  if (v.right <= v.left) v.right = static_cast<int16_t>(v.left + 1);
  *out = v;
  // The rectangle has been written even when a hidden lyric with a negative top makes the answer
  // false.
  return !(item->kind == kLyricItem && item->notShown && item->top < 0);
}

void ExpandTextFields(DocumentRecord* document, StaffHandle staff, const Rect* rect, int32_t index) {
  TextItem* item = GetStaffTextItem(staff, index);
  if (!item || !rect) return;
  const TextStyle style = item->style;
  ApplyTextStyle(&style);
  // This must follow ApplyTextStyle, which sets the foreground to the style's own colour.
  if ((*staff)->textBands.displayMode == 1) ForeColorIndex(247);
  const std::string string = GetStaffTextItemString(staff, index);
  const bool transparent = style.tsFace & kTransparentFace;
  if (!transparent) {
    // Opaque text first clears its rectangle in the background colour; the foreground is borrowed
    // for the fill and put back, since the text is drawn with it.
    RGBColor fore, back;
    GetForeColor(&fore);
    GetBackColor(&back);
    RGBForeColor(&back);
    PaintRect(*rect);
    RGBForeColor(&fore);
  }
  if (string.find('$') == std::string::npos) {
    DrawTextInRect(string.c_str(), *rect, item->angle);
    if (auto tally = TextHost().TallyDrawnStaffText) tally(-1, GetStyledStringText(string.c_str()));
    return;
  }
  // The style runs travel as marks inside the text while codes are replaced, and the original
  // string is then used to rebuild a styled one. A failure at either step draws no text.
  Handle marked = StyledStringToRunMarkedText(string.c_str(), static_cast<int32_t>(string.size()));
  if (!marked) return;
  const std::string markedText(*marked, strnlen(*marked, static_cast<size_t>(GetHandleSize(marked))));
  DisposeHandle(marked);
  TextFieldSources sources;
  GatherTextFieldSources(document, staff, item, &sources);
  TextFieldFrame frame;
  const std::string expanded = ExpandTextFieldCodes(markedText.c_str(), markedText.size(), sources, &frame);
  Handle rebuilt = StyledStringFromRunMarkedText(string.c_str(), static_cast<int32_t>(string.size()), expanded.c_str());
  if (!rebuilt) return;
  const std::string text(*rebuilt, strnlen(*rebuilt, static_cast<size_t>(GetHandleSize(rebuilt))));
  DisposeHandle(rebuilt);
  // Markup text takes its own drawing path and skips both the frame and the tally.
  if (frame.markup) {
    DrawMarkupText(&style, text.c_str(), static_cast<int32_t>(text.size()), rect, nullptr, nullptr, 1.0);
    return;
  }
  Rect inner = *rect;
  if (frame.kind) {
    ScoreHandle score = (*staff)->score;
    const ScoreFormatRecord* f = score ? &(*score)->format : nullptr;
    const int32_t t = f ? f->values18[0] : 2;
    const int32_t g = f ? f->values18[1] : 6;
    // With the fallback values 2 and 6 the inset is 2 / 4 + 6 = 6 before scaling, as the division
    // drops the fraction.
    const int32_t inset = ScaleToResolution(t / 4 + g);
    inner.left = SaturateToSymmetricInt16(inner.left + inset);
    inner.top = SaturateToSymmetricInt16(inner.top + inset);
    inner.right = SaturateToSymmetricInt16(inner.right - inset);
    inner.bottom = SaturateToSymmetricInt16(inner.bottom - inset);
    // 'S' and 'O' frame the text's own bounds, 'X' the item's rectangle.
    const bool turned = TurnsAboutCentre(item->angle);
    Rect box = *rect;
    if (frame.kind != 'X') {
      box = StyledTextBounds(text, style, inner);
      // Growing by the inset undoes the shrink of inner, so bounds that start at inner's corner
      // give a frame that starts at the item's corner.
      box.left = SaturateToSymmetricInt16(box.left - inset);
      box.top = SaturateToSymmetricInt16(box.top - inset);
      box.right = SaturateToSymmetricInt16(box.right + inset);
      box.bottom = SaturateToSymmetricInt16(box.bottom + inset);
      if (turned) {
        // The box's centre goes round the item's centre with the text.
        const FRect around = ToFRect(*rect);
        // Only the centre is turned here; the box is shifted whole by the difference, and an 'S'
        // box is turned later by PaintOrFrameRect.
        FPoint centre{(box.left + box.right) / 2.0f, (box.top + box.bottom) / 2.0f};
        const FPoint before = centre;
        TextHost().RotateShapeAboutRectCentre(item->angle, &around, &centre);
        const int32_t dx = static_cast<int32_t>(std::lround(centre.x - before.x));
        const int32_t dy = static_cast<int32_t>(std::lround(centre.y - before.y));
        box = Rect{SaturateToSymmetricInt16(box.top + dy), SaturateToSymmetricInt16(box.left + dx),
                   SaturateToSymmetricInt16(box.bottom + dy), SaturateToSymmetricInt16(box.right + dx)};
      }
    }
    const int16_t angle = turned ? item->angle : 0;
    if (frame.kind == 'O') {
      // A circle: the shorter side grows to the longer one about the centre.
      const int32_t w = box.right - box.left, h = box.bottom - box.top;
      // A box 40 wide and 20 high moves its top up by 10 and gets a bottom 40 below that. Taking
      // the far side from the moved one keeps the sides equal when the difference is odd.
      if (w < h) {
        box.left = SaturateToSymmetricInt16(box.left - (h - w) / 2);
        box.right = SaturateToSymmetricInt16(box.left + h);
      } else {
        box.top = SaturateToSymmetricInt16(box.top - (w - h) / 2);
        box.bottom = SaturateToSymmetricInt16(box.top + w);
      }
      if (frame.filled)
        ::PaintOval(&box);
      else
        ::FrameOval(&box);
    } else {
      PaintOrFrameRect(box, angle, frame.filled);
    }
    if (frame.filled) {
      // The filled frame was painted in the text colour, so the text over it goes white.
      const RGBColor white{65535, 65535, 65535};
      RGBForeColor(&white);
    }
  }
  DrawTextInRect(text.c_str(), inner, item->angle);
  if (auto tally = TextHost().TallyDrawnStaffText) tally(-1, GetStyledStringText(text.c_str()));
}

void DrawStaffTexts(DocumentRecord* document, StaffHandle staff, const Rect* viewRect, int32_t pageMode,
                    int32_t fromTick, int32_t toTick, bool lyrics) {
  if (!staff || !viewRect || !(*staff)->score) return;
  ScoreHandle score = (*staff)->score;
  const StaffTextBands& bands = (*staff)->textBands;
  for (int32_t i = 0; i < CountStaffTexts(staff); ++i) {
    const TextItem item = *GetStaffTextItem(staff, i);
    if ((item.kind == kLyricItem) != lyrics) continue;
    // A band's text carried over from the system before shows again; a free
    // text stands once, where it starts.
    const bool banded = item.kind == kLyricItem || item.kind == kChordNameItem;
    // Both ends of the range count. A chord name from 0 to 3839 is drawn again for a range from
    // 1920, a free text with the same ticks is not.
    const bool meets = (item.start >= fromTick && item.start <= toTick) ||
                       (banded && item.start < fromTick && item.end >= fromTick);
    if (!meets) continue;
    Rect rect{};
    if (!GetTextItemViewRect(document, staff, i, pageMode, &rect)) continue;
    if (!Meets(rect, *viewRect) || item.notShown) continue;
    const int32_t measure = TextMeasureAtTick(score, item.start);
    const std::string string = GetStaffTextItemString(staff, i);
    if (item.kind == kLyricItem) {
      if (!bands.lyricsBandOn || !bands.showLyrics) continue;
      // Verses count from 0, so in a measure played twice verses 0 and 1 stay plain and verse 2
      // gets a grey ground.
      if (item.verse >= CountMeasurePlays(score, measure) && !IsScorePageView(score) && (*score)->scoreViewMode != 1) {
        RGBColor fore;
        GetForeColor(&fore);
        const RGBColor grey{0xE000, 0xE000, 0xE000};
        RGBForeColor(&grey);
        PaintRect(rect);
        RGBForeColor(&fore);
      }
      DrawTextBand(staff, 1, measure, &rect, string.c_str(), &item.style, bands.lyricsBand.showCodes, nullptr,
                   item.verse);
    } else if (item.kind == kChordNameItem) {
      if (!bands.chordBandOn || !bands.showChordNames) continue;
      DrawTextBand(staff, 2, measure, &rect, string.c_str(), &item.style, bands.chordBand.showCodes,
                   bands.chordBand.slotProc, item.verse);
    } else if (bands.showFreeTexts && MatchesViewTag(document, item.viewTag)) {
      ExpandTextFields(document, staff, &rect, i);
    }
  }
  ApplyDefaultTextStyle();
}

namespace {

// Line starts of the text wrapped at blanks to the width (in the current
// font); a carriage return ends a line.
std::vector<std::pair<int32_t, int32_t>> BreakTextLines(const std::string& text, double width) {
  std::vector<std::pair<int32_t, int32_t>> lines;
  GraphicsPort* port = GetCurrentPort();
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < length) {
    int32_t end = start, lastBreak = -1;
    while (end < length && text[end] != '\r') {
      if (text[end] == ' ') lastBreak = end;
      // The whole line so far is measured at each step; without a port the width is 0 and only
      // carriage returns end a line.
      const float w = port ? MeasurePortText(port, text.c_str(), start, end + 1 - start) : 0;
      // At least one character is taken, however narrow the width, or start would not move and the
      // loop would not end.
      if (w > width && end > start) break;
      ++end;
    }
    // The break falls after the last blank, which stays on the line it ends; a word with no blank
    // before it is cut where the width runs out. If "one two" fits up to the w, the lines are 0 to
    // 4 and 4 to 7.
    if (end < length && text[end] != '\r' && lastBreak > start) end = lastBreak + 1;
    lines.push_back({start, end});
    // Two returns in a row give an empty pair, which still takes up a line's height.
    start = end < length && text[end] == '\r' ? end + 1 : end;
  }
  return lines;
}

}  // namespace

int32_t DrawTextBlockPage(DocumentRecord* document, const StyledTextRecord* record, int32_t page, bool unused,
                          const Rect* rect, const TextStyle* style) {
  (void)document;
  (void)unused;
  if (!record || !rect || record->text.empty()) return 1;
  Rect r = *rect;
  r.left = SaturateToSymmetricInt16(r.left + 18);
  r.top = SaturateToSymmetricInt16(r.top + 18);
  r.right = SaturateToSymmetricInt16(r.right - 18);
  r.bottom = SaturateToSymmetricInt16(r.bottom - 18);
  TextStyle s{};
  // The caller's style wins, then the style of the text's first run, then a zeroed one; a size of
  // 0 or less becomes 12.
  if (style) {
    s = *style;
  } else if (record->styles && !record->styles->runs.empty() && !record->styles->styleTable.empty()) {
    const int16_t index = record->styles->runs[0].styleIndex;
    if (index >= 0 && static_cast<size_t>(index) < record->styles->styleTable.size())
      s = StyleEntryToTextStyle(record->styles->styleTable[static_cast<size_t>(index)]);
  }
  if (s.tsSize <= 0) s.tsSize = 12;
  ApplyTextStyle(&s);
  GraphicsPort* port = GetCurrentPort();
  FontMetricsF m{};
  GetFontMetrics(port ? port->TxFont : s.tsFont, port ? port->TxSize : s.tsSize, &m);
  const int32_t lineHeight = std::max<int32_t>(static_cast<int32_t>(m.ascent + m.descent + m.leading), 1);
  // The text with its styles, so that each run is drawn in its own.
  StyledTextRecord copy;
  copy.text = record->text;
  copy.styles = record->styles;
  char* string = StyledStringFromTE(&copy, 0, nullptr);
  copy.styles = nullptr;
  if (!string) return 1;
  const int32_t header = GetStyledStringHeaderLength(string);
  (void)header;
  // Breaking measures in the port's font, so style s must be in force by now.
  const auto lines = BreakTextLines(record->text, r.right - r.left);
  int32_t current = 1;
  int32_t y = r.top;
  int32_t result = 0;
  for (const auto& [from, to] : lines) {
    // The test on y gives each page at least one line, even in a rectangle lower than a line. With
    // height 100 and line height 30 a page holds three lines.
    if (y + lineHeight > r.bottom && y > r.top) {
      ++current;
      y = r.top;
    }
    if (current > page) {
      result = page + 1;  // the page asked for ends before the text does
      break;
    }
    if (current == page && port && to > from) {
      port->PnLocF[0] = r.left;
      port->PnLocF[1] = static_cast<float>(y + m.ascent);
      // The pen is set once per line, so each piece of at most 254 bytes carries on from where the
      // one before left it; 600 bytes go as 254, 254 and 92.
      for (int32_t at = from; at < to; at += 254) DrawStyledStringRange(string, at, std::min(254, to - at), 0);
      // Drawing the runs may have changed the port's font, so the base style is put back.
      ApplyTextStyle(&s);
    }
    y += lineHeight;
  }
  DisposePtrTagged(string);
  // For a text of three pages, page 2 returns 3 and page 3 returns -3.
  return result != 0 ? result : -current;
}
