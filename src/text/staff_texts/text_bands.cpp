/*
 * Measures, lays out and draws a staff's two text bands, lyrics (1) and chord names (2). Line
 * heights are computed from the fonts in use and stored in the band; laying out moves the items to
 * them, and a refresh spreads the lyrics over the measures again. Drawing takes one measure at a
 * time, matching the syllables of its text to the note slots and joining them with hyphens and
 * extender lines. Widths come from the current port's font, so a style must be applied before
 * anything is measured or placed.
 */
#include "text/staff_texts/text_bands.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/saturate.h"
#include "foundation/text/text_encoding.h"
#include "graphics/colors/colors.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/pixel_procs.h"
#include "graphics/fonts/port_text.h"
#include "foundation/memory/memory.h"
#include "score/time/measure_attributes.h"
#include "score/score_host.h"
#include "text/chords/chord_names.h"
#include "score/time/measure_table.h"
#include "score/native/score_format.h"
#include "score/structure/score_maintenance.h"
#include "score/score_record.h"
#include "score/score_resolution.h"
#include "text/lyrics/lyric_fitting.h"
#include "text/lyrics/lyric_syllables.h"
#include "text/lyrics/lyrics_import.h"
#include "text/strings/markup_text.h"
#include "text/measuring_port.h"
#include "text/staff_texts/staff_texts.h"
#include "text/strings/styled_string.h"
#include "text/strings/text_edit_record.h"
#include "text/text_host.h"

namespace {

// Measures in the font now set in the port; gives 0 without a port or for an empty range.
float Measure(const char* text, int32_t offset, int32_t length) {
  GraphicsPort* port = GetCurrentPort();
  return port && length > 0 ? MeasurePortText(port, text, offset, length) : 0.0f;
}

// A horizontal line as a filled band of `thickness` rows, from x1 to x2 (exclusive).
void HorizontalLine(int32_t x1, int32_t x2, int32_t y, int32_t thickness) {
  if (x2 < x1) std::swap(x1, x2);
  // After the swap only equal ends remain to be refused. The fill takes inclusive corners, hence
  // the - 1 on the right and the bottom.
  if (x2 <= x1 || thickness <= 0) return;
  FillPixelRect(SaturateToSymmetricInt16(x1), SaturateToSymmetricInt16(y), SaturateToSymmetricInt16(x2 - 1),
                SaturateToSymmetricInt16(y + thickness - 1));
}

// One pixel wide, with y2 exclusive. Unlike HorizontalLine it does not swap its ends: a reversed
// span draws nothing, which DrawTextBandBarLines relies on.
void VerticalLine(int32_t x, int32_t y1, int32_t y2) {
  if (y2 <= y1) return;
  FillPixelRect(SaturateToSymmetricInt16(x), SaturateToSymmetricInt16(y1), SaturateToSymmetricInt16(x),
                SaturateToSymmetricInt16(y2 - 1));
}

bool EngraveSpacingOn(ScoreHandle score) { return score && (*score)->engraveSettings[0] != 0; }

void UpdateStaffBodyHeight(StaffHandle staff) {
  if (auto grow = ScoreNotation().UpdateStaffBodyHeight) grow(staff);
}

}  // namespace

// Takes entries 1 to 7 of the format's thickness list. A negative entry or a missing format gives
// the default, while a stored 0 is kept, except for the spacing, which is used as a divisor.
LyricConnectorFormat GetLyricConnectorFormat(const ScoreFormatRecord* format) {
  static const int16_t kDefaults[7] = {4, 4, 4, 4, 4, 1, 120};
  int32_t v[7];
  for (int i = 0; i < 7; ++i) {
    const int16_t stored = format ? format->thicknesses6[1 + i] : kDefaults[i];
    v[i] = stored < 0 ? kDefaults[i] : stored;
  }
  LyricConnectorFormat f{};
  f.hyphenThickness = v[0];
  f.extenderThickness = v[1];
  f.hyphenLength = v[2];
  f.hyphenMargin = v[3];
  f.extenderStart = v[4];
  f.minimumGap = v[5];
  // A spacing of 0 (as a damaged file may hold) would divide by zero.
  f.hyphenSpacing = v[6] > 0 ? v[6] : 120;
  return f;
}

// Measures only the first syllable, up to a separator or the end. Bracketed codes and line breaks
// split it into parts that are measured apart and added up, so "la[x]lo-" is the width of "la"
// plus that of "lo".
int16_t SyllableWidth(const char* text, bool floatWidths) {
  if (!text) return 0;
  double total = 0;
  int32_t partStart = 0;
  int32_t i = 0;
  const auto addPart = [&](int32_t end) {
    if (end > partStart) {
      const float w = Measure(text, partStart, end - partStart);
      // Without floatWidths each part is cut to whole units before adding: parts of 10.6 and 5.7
      // make 15, not 16.3.
      total += floatWidths ? w : std::trunc(w);
    }
  };
  for (;; ++i) {
    const char c = text[i];
    if (c == 0 || IsSyllableSeparator(c)) break;
    if (c == '\r' || c == '\n') {
      addPart(i);
      partStart = i + 1;
    } else if (c == '[') {
      addPart(i);
      const char* close = std::strchr(text + i, ']');
      if (!close) {
        // An unclosed bracket hides the rest of the text; setting both indices to the end leaves
        // the last addPart nothing to add.
        partStart = i = static_cast<int32_t>(std::strlen(text));
        break;
      }
      i = static_cast<int32_t>(close - text);
      partStart = i + 1;
    }
  }
  addPart(i);
  return SaturateToInt16(total);
}

// Distance from a slot's x to the start of its syllable. End alignment moves left by the whole
// width; centring puts the syllable's middle under the note head's, so a head of 10 and a width of
// 30 give -10. A four-line staff centres on the slot's x itself, giving -15. Mirrored drawing does
// not shift.
int16_t SyllableOffset(StaffHandle staff, int32_t band, const char* text) {
  const TextBand* b = GetStaffTextBand(staff, band);
  if (!b) return 0;
  if (auto mirrored = ScoreEngraving().IsMirrorDrawing)
    if (mirrored()) return 0;
  if (b->alignment == kAlignEnd) return static_cast<int16_t>(-SyllableWidth(text, true));
  if (b->alignment != kAlignCentre) return 0;
  const int16_t width = SyllableWidth(text, true);
  if (width == 0) return 0;
  if ((*staff)->kind == kFourLineStaff) return static_cast<int16_t>(-(width / 2));
  return SaturateToInt16(std::trunc(((*staff)->textBands.noteHeadValue - width) * 0.5));
}

// Shifts the port's pen by the offset and hands it back; the syllable's font must already be set,
// since the offset depends on its measured width.
int16_t MoveBySyllableOffset(StaffHandle staff, int32_t band, const char* text) {
  const int16_t offset = SyllableOffset(staff, band, text);
  if (GraphicsPort* port = GetCurrentPort()) port->PnLocF[0] += offset;
  return offset;
}

// Returns the bytes taken, 0 at the end of the text. In UTF-8 mode out is zero-terminated and
// needs room for the character and that zero; otherwise one byte is written with no terminator, so
// DrawTextBand passes a buffer already filled with zeros.
int32_t CopyNextTextChar(const char* text, char* out, bool utf8) {
  if (!text || !text[0]) {
    if (out) out[0] = 0;
    return 0;
  }
  int32_t n = 1;
  if (utf8) {
    // Looking at no more than four bytes, and stopping at the terminator, keeps a character cut
    // short from being read past the end of the text.
    const int32_t length = static_cast<int32_t>(strnlen(text, 4));
    n = NextUtf8CharOffset(reinterpret_cast<const uint8_t*>(text), 0, length);
    if (n < 1) n = 1;
  }
  if (out) {
    std::memcpy(out, text, static_cast<size_t>(n));
    if (utf8) out[n] = 0;
  }
  return n;
}

// Each 8-bit component goes into the high byte of a 16-bit one: "ff8000" gives red 0xFF00, green
// 0x8000, blue 0. Scanning stops at the first character that is not a hex digit, so the closing
// bracket need not be removed; unreadable text gives black.
uint16_t ParseHexColour(const char* text, RGBColor* out) {
  unsigned int value = 0;
  if (text) std::sscanf(text, "%8x", &value);
  RGBColor c;
  c.red = static_cast<uint16_t>((value >> 8) & 0xFF00);
  c.green = static_cast<uint16_t>(value & 0xFF00);
  c.blue = static_cast<uint16_t>(value << 8);
  if (out) *out = c;
  return c.red;
}

// Scales a copy, leaving the stored style as it is: size 12 on a staff of size 36 is applied as 12
// * 36 / 72 = 6.
void ApplyBandTextStyle(StaffHandle staff, const TextStyle* style) {
  if (!style) return;
  TextStyle s = *style;
  if (staff && (*staff)->textBands.textFollowsSize) s.tsSize = static_cast<int16_t>(s.tsSize * (*staff)->textBands.staffSize / 72);
  ApplyTextStyle(&s);
}

// The baseline result is the distance from the line's bottom up to the baseline. With ascent 10,
// descent 3 and leading 1, the height is 14 and the baseline 4.
void BandLineMetrics(int16_t font, uint8_t face, double size, int32_t extraSpacing, int16_t* height,
                     int16_t* baseline) {
  (void)face;
  FontMetricsF m{};
  GetFontMetrics(font, static_cast<float>(size), &m);
  double h = std::trunc(extraSpacing + m.ascent + m.descent + m.leading);
  // A negative extra spacing cannot squeeze a line below half its ascent: with ascent 10 and a sum
  // of 4, the height becomes 6. The baseline distance is then negative.
  if (m.ascent / 2 >= h) h = std::trunc(m.ascent / 2 + 1);
  if (height) *height = SaturateToInt16(h);
  if (baseline) *baseline = SaturateToInt16(std::trunc(h - m.ascent));
}

// Takes the tallest line among the band's own style, the styles of its items and the styles inside
// their strings, and keeps the baseline belonging to that font. Both go into the band in unscaled
// units; drawing scales them to the resolution.
int16_t ComputeTextBandHeight(StaffHandle staff, int32_t band) {
  TextBand* b = GetStaffTextBand(staff, band);
  if (!b) return 0;
  ScopedMeasuringPort measuring;
  const StaffTextBands& bands = (*staff)->textBands;
  const double s = bands.textFollowsSize ? bands.staffSize / 72.0 : 1.0;
  int16_t best = -32768, bestBaseline = 0;
  const auto consider = [&](const TextStyle& style) {
    int16_t h = 0, base = 0;
    // A style without a size is measured at 12, so it cannot make a line of no height.
    const double size = (style.tsSize > 0 ? style.tsSize : 12) * s;
    BandLineMetrics(style.tsFont, style.tsFace, size, bands.extraLineSpacing, &h, &base);
    if (h > best) {
      best = h;
      bestBaseline = base;
    }
  };
  consider(b->style);
  ScoreHandle score = (*staff)->score;
  for (int32_t i = 0; i < CountStaffTexts(staff); ++i) {
    const TextItem* item = GetStaffTextItem(staff, i);
    if (item->kind != band || !score) continue;
    // Items whose verse has no line in their measure are not drawn on a line, so they do not
    // count. Looking two ticks past the start puts an item that begins one tick before a bar line
    // in the measure after it.
    if (MapVerseToLineAtMeasure(staff, TextMeasureAtTick(score, item->start + 2), item->verse) < 0) continue;
    consider(item->style);
    if (TEStyleRecord* record = CvtTextDataToStyleHandle(GetStaffTextItemString(staff, i))) {
      for (const StyleTableEntry& e : record->styleTable) consider(StyleEntryToTextStyle(e));
      DisposeTEStyleRecord(record);
    }
  }
  b->lineHeight = best;
  b->baselineOffset = bestBaseline;
  return best;
}

void UpdateTextBandLayout(StaffHandle staff, int32_t band, bool applyStyle) {
  TextBand* b = GetStaffTextBand(staff, band);
  if (!b) return;
  const int16_t h = ComputeTextBandHeight(staff, band);
  int32_t old = 0;
  const int32_t count = CountStaffTexts(staff);
  // The old height comes from the first item more than one unit high; the search passes over
  // flattened items, whose height would give wrong line numbers.
  for (int32_t i = 0; i < count && old <= 1; ++i) {
    const TextItem* item = GetStaffTextItem(staff, i);
    if (item->kind == band) old = item->bottom - item->top;
  }
  // Without a usable old height no line number can be worked out, and dividing by it would fail,
  // so the items stay where they are.
  if (old <= 0) {
    UpdateStaffBodyHeight(staff);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    TextItem* item = GetStaffTextItem(staff, i);
    if (item->kind != band) continue;
    // Lyric items above the staff's top are hidden ones and keep their place; they may still take
    // the band's style.
    const bool moves = !(band == 1 && item->top < 0);
    const int32_t line = moves ? (item->top - 2) / old : 0;
    if (applyStyle) item->style = b->style;
    item->style.tsFace |= kTransparentFace;
    if (moves) {
      item->top = line * h + 2;
      item->bottom = item->top + h;
    }
  }
  UpdateStaffBodyHeight(staff);
}

// For lyrics, gathers the whole band into one styled text and distributes it over the measures
// again, which brings the items in line with the current notes. For chord names only the height is
// computed. Verse counts, widening and the staff's height follow, since they depend on the new
// items.
void RefreshTextBand(StaffHandle staff, int32_t band) {
  TextBand* b = GetStaffTextBand(staff, band);
  if (!b) {
    UpdateStaffBodyHeight(staff);
    return;
  }
  {
    ScopedMeasuringPort measuring;
    if (band == 1) {
      StyledTextRecord* record = BuildBandTextRecord(staff, 1, true, true, nullptr, 0, 0, 0);
      ComputeTextBandHeight(staff, band);
      if (record) {
        TextStyle first = b->style;
        char* string = StyledStringFromTE(record, 0, &first);
        if (string) {
          // The string and the record it was made from are both owned here and are released after
          // the distribution, each by its own call.
          DistributeLyricsOverMeasures(staff, 1, string, static_cast<int32_t>(std::strlen(string)), &first, false);
          DisposePtrTagged(string);
        }
        DisposeStyledTERecord(record);
      }
    } else {
      ComputeTextBandHeight(staff, band);
    }
  }
  if (auto verses = ScorePlayback().AssignLyricVerseCounts)
    if ((*staff)->score) verses((*staff)->score);
  if (b->alwaysWiden || EngraveSpacingOn((*staff)->score)) WidenMeasuresForLyrics(false, staff, band);
  UpdateStaffBodyHeight(staff);
}

// Switched on, the band has exactly one line; switched off, its chord-name items are deleted
// rather than kept as free texts, unlike lyrics in ToggleStaffLyrics.
void UpdateChordBand(StaffHandle staff) {
  if (!staff) return;
  if (GetStaffTextBand(staff, 2)) {
    ComputeTextBandHeight(staff, 2);
    (*staff)->textBands.chordBand.lineCount = 1;
  } else {
    DeleteStaffTextsOfKind(staff, kChordNameItem);
  }
  UpdateStaffBodyHeight(staff);
}

// Flips the lyrics band. Switching on can turn free texts lying where lyrics would stand into
// lyric items and then rebuilds the band; switching off makes the lyric items free texts again,
// keeping their text and position.
void ToggleStaffLyrics(StaffHandle staff, bool notify, bool adoptFreeTexts) {
  (void)notify;  // the window hooks do nothing in the player
  if (!staff || !(*staff)->score) return;
  ScoreHandle score = (*staff)->score;
  const uint16_t mask = (*score)->dirtySuppressMask;
  // Content and page changes are masked while the many steps below run. Each way out must restore
  // the saved mask; when switching on, that comes before the single mark at the end.
  SetScoreDirtyMask(score, static_cast<uint16_t>(mask | kDirtyContent | kDirtyPages));
  StaffTextBands& bands = (*staff)->textBands;
  bands.lyricsBandOn = !bands.lyricsBandOn;
  if (bands.lyricsBandOn) {
    bands.lyricsBand.alwaysWiden = 1;
    const int32_t positions = CountPlayPositions(score);
    // Counts how often each measure has been played so far, which is its verse number. In the play
    // order 0, 1, 0, 1 the third position is measure 0 again, with verse 1.
    std::vector<int32_t> plays(static_cast<size_t>(std::max<int32_t>((*score)->targetMeasureCount, 0)), 0);
    const int32_t h = bands.lyricsBand.lineHeight;
    for (int32_t p = 0; adoptFreeTexts && p < positions; ++p) {
      const int32_t m = PlayIndexToMeasure(score, p);
      if (m < 0 || m >= static_cast<int32_t>(plays.size())) continue;
      const int32_t verse = plays[static_cast<size_t>(m)]++;
      const int32_t tick = GetMeasureStartTime(score, m) + 16;
      const int32_t y = MapVerseToLineAtMeasure(staff, m, verse) * h + 4;
      for (int32_t i = 0; i < CountStaffTexts(staff); ++i) {
        TextItem* item = GetStaffTextItem(staff, i);
        if (item->kind == kFreeTextItem && item->start <= tick && tick <= item->end && item->top <= y &&
            y <= item->bottom) {
          // The item takes the whole measure, so that the band's rebuild finds
          // it at the measure's middle instead of dropping it.
          item->kind = kLyricItem;
          item->verse = static_cast<uint16_t>(verse);
          item->start = GetMeasureStartTime(score, m);
          // Ends one tick before the next measure so that neighbouring items do not overlap, and
          // never before its own start.
          item->end = std::max(item->start, GetMeasureStartTime(score, m + 1) - 1);
          break;
        }
      }
    }
    // The items just adopted must lie on the band's line grid before the refresh gathers them.
    UpdateTextBandLayout(staff, 1, false);
    RefreshTextBand(staff, 1);
    (*staff)->sungVoice = 1;
    if (!(*staff)->voiceParameters)
      if (auto copy = ScoreVoice().CopyCurrentVoiceParameters) (*staff)->voiceParameters = copy();
    if (auto sung = ScoreVoice().InvalidateSungStaff) sung(staff);
    UpdateStaffBodyHeight(staff);
    SetScoreDirtyMask(score, mask);
    MarkScoreDirty(score, kDirtyContent | kDirtyPages);
    return;
  }
  // Only lyric items change; chord names belong to the other band and stay as they are.
  for (int32_t i = 0; i < CountStaffTexts(staff); ++i)
    if (GetStaffTextItem(staff, i)->kind == kLyricItem) GetStaffTextItem(staff, i)->kind = kFreeTextItem;
  auto sung = ScoreVoice().IsSungStaff;
  (*staff)->sungVoice = sung && sung(staff) ? 1 : 0;
  SetScoreDirtyMask(score, mask);
}

// Draws an extender from x1 to x3, hyphens between x1 and x2, or both, as the mode bits say. The
// gap from x1 to x2 alone decides whether anything is drawn, even for an extender that ends
// elsewhere. The port's pen is put back, so callers can draw in the middle of placing text.
void DrawLyricConnector(int32_t x1, int32_t x2, int32_t x3, int32_t baseline, int32_t mode, int32_t raise,
                        int32_t minimumGap, int32_t margin) {
  const int32_t gap = std::abs(x2 - x1);
  if (mode == 0 || gap < minimumGap) return;
  GraphicsPort* port = GetCurrentPort();
  if (!port) return;
  const LyricConnectorFormat f = GetLyricConnectorFormat(CurrentScoreFormat());
  const int32_t resolution = GetResolution();
  int32_t length = ScaleToResolution(f.hyphenLength);
  // In a narrow gap the hyphen gives way to its margins: with length 8, margin 4 and a gap of 12
  // it shrinks to 4, and to no less than 1.
  if (gap < length + 2 * margin) length = std::max(gap - 2 * margin, 1);
  const Point savedPen = port->PnLoc;
  const float savedPenF[2] = {port->PnLocF[0], port->PnLocF[1]};
  if (mode & kConnectorExtender) {
    // Thickness is in 1/288 of the resolution's unit: 4 gives 1 row at a resolution of 72 and 4
    // rows at 300. It is raised to at least one row so that thin lines do not vanish, but a stored
    // 0 switches the extender off.
    const int32_t thickness = std::max<int32_t>(static_cast<int32_t>(std::lround(f.extenderThickness * resolution / 288.0)), 1);
    if (f.extenderThickness > 0) HorizontalLine(x1, x3, baseline - thickness, thickness);
  }
  if (mode & kConnectorHyphens) {
    const int32_t thickness = std::max<int32_t>(static_cast<int32_t>(std::lround(f.hyphenThickness * resolution / 288.0)), 1);
    const int32_t spacing = f.hyphenSpacing;
    // One hyphen for each started spacing, each centred in an equal share of the gap. Where units
    // equal pixels, a gap of 300 with spacing 120 gives 3 hyphens in steps of 100; with length 4
    // they start at 48, 148 and 248.
    const int32_t n = mode & kConnectorOneHyphen ? 1 : ScaleFromResolution(gap) / spacing + 1;
    const int32_t step = gap / n;
    const int32_t left = std::min(x1, x2);
    const int32_t y = baseline - raise - thickness / 2;
    for (int32_t k = 0; k < n; ++k) {
      const int32_t start = mode & kConnectorOneHyphen ? left : left + (step - length) / 2 + k * step;
      HorizontalLine(start, start + length, y, thickness);
    }
  }
  port->PnLoc = savedPen;
  port->PnLocF[0] = savedPenF[0];
  port->PnLocF[1] = savedPenF[1];
}

namespace {

// What waits to be drawn across a gap between syllables.
enum class Waiting { kNone, kHyphen, kExtender };

// The state of drawing one measure's text. Characters gather in pending and go out in one call at
// penX, while a hyphen or extender waits until the start of the next syllable shows where it must
// end. The slot index moves on at each separator, so text and notes stay in step.
struct BandPainter {
  StaffHandle staff;
  int32_t band;
  int32_t measure;
  int32_t verse = 0;
  Rect rect;
  const char* text;  // the text part
  int32_t length;
  const TEStyleRecord* runs;
  bool showCodes;
  BandSlotProc slotProc;
  SyllableSlot slots[kMaxSyllableSlots];
  int32_t slotCount = 0;
  int32_t slot = 0;
  int32_t baseline = 0;
  int32_t raise = 0;
  double penX = 0;
  // Not yet drawn and not yet part of penX; anything placed after it must add its measured width.
  std::string pending;
  Waiting waiting = Waiting::kNone;
  // Where the waiting connector starts: the right end of the last syllable drawn, or the measure's
  // left edge for a line coming from the measure before.
  int32_t waitFrom = 0;
  int32_t waitTo = 0;  // the extender's end
  // Set when the waiting extender was written as '_', which lets it run on to the measure's end.
  bool waitingUnderscore = false;
  bool drewText = false;
  bool lastSlotGotText = false;
  // True from a separator until the next character of text; a blank met in this state stands for a
  // note without a syllable.
  bool afterSlotChange = false;
  // An extender has already been ended at a rest, so later blanks must not start another one.
  bool extensionAtRest = false;
  int32_t syllableEnd = 0;
  LyricConnectorFormat format{};
  bool onlyMarked = false;  // only '_' extends
  int32_t margin = 0;
  int32_t minimumGap = 0;

  // Draws the collected characters at the pen with one text call.
  void FlushPendingBandText() {
    if (pending.empty()) return;
    GraphicsPort* port = GetCurrentPort();
    // Measured and drawn in the font now set, so collected text has to be flushed before the style
    // changes. The pen advances by the measured width even without a port.
    const float w = Measure(pending.c_str(), 0, static_cast<int32_t>(pending.size()));
    if (port) {
      port->PnLocF[0] = static_cast<float>(penX);
      port->PnLocF[1] = static_cast<float>(baseline);
      DrawPortText(port, pending.c_str(), 0, static_cast<int32_t>(pending.size()), 0);
    }
    penX += w;
    syllableEnd = static_cast<int32_t>(penX);
    if (band == 1)
      if (auto tally = TextHost().TallyDrawnStaffText) tally(verse, pending.c_str());
    pending.clear();
  }

  // The start of the next syllable's text was reached: what waits is drawn.
  void DrawWaiting() {
    if (band != 1 || waiting == Waiting::kNone) return;
    const int32_t x2 = static_cast<int32_t>(penX);
    // penX must stand at the new syllable's start, so callers come here only with nothing pending.
    // An extender reaches its last note's end or a margin short of the new syllable, whichever is
    // further right.
    if (waiting == Waiting::kHyphen)
      DrawLyricConnector(waitFrom, x2, x2, baseline, kConnectorHyphens, raise, minimumGap, margin);
    else
      DrawLyricConnector(waitFrom, x2, std::max(waitTo, x2 - margin), baseline,
                         kConnectorExtender | kConnectorExtenderWaits, raise, minimumGap, margin);
    waiting = Waiting::kNone;
  }

  const char* SyllableAt(int32_t offset) const { return text + offset; }

  void MoveToSlot(int32_t k, int32_t textOffset) {
    // The alignment offset is measured from the syllable beginning at textOffset, so the pen lands
    // where its first character belongs.
    penX = rect.left + slots[k].outputX + SyllableOffset(staff, band, SyllableAt(textOffset));
    if (band == 2 && slotProc) slotProc(staff, measure, k);
  }

  void ApplyRunStyleAt(int32_t offset, size_t* run) {
    // Applies the runs that start at or before the offset. The caller keeps the run index, so
    // offsets must only grow; the last run in the list is not applied.
    if (!runs) return;
    while (*run + 1 < runs->runs.size() && runs->runs[*run].startChar <= offset) {
      const int16_t index = runs->runs[*run].styleIndex;
      if (index >= 0 && static_cast<size_t>(index) < runs->styleTable.size()) {
        // What is pending belongs to the previous run and has to be drawn before the font changes.
        FlushPendingBandText();
        const TextStyle s = StyleEntryToTextStyle(runs->styleTable[static_cast<size_t>(index)]);
        ApplyBandTextStyle(staff, &s);
      }
      ++*run;
    }
  }

  // A separator while a slot is current: ends the syllable.
  void EndSyllable(char c, int32_t nextOffset) {
    FlushPendingBandText();
    // The second blank of "la  " ends a slot that got no text, which means the syllable before it
    // is held over this note.
    const bool emptySyllable = afterSlotChange && pending.empty() && c == ' ';
    // Only words extend: a line of empty syllables (notes without words)
    // draws nothing; where the words mark their lines, only a marked one
    // goes on.
    const bool extends = (drewText && !onlyMarked) || waiting == Waiting::kExtender;
    // A waiting hyphen is left alone here: it stays waiting over notes without text, so the
    // hyphens spread up to the next real syllable.
    if (emptySyllable && band == 1 && waiting != Waiting::kHyphen && !extensionAtRest && extends) {
      const SyllableSlot& s = slots[slot];
      const int32_t noteEnd = rect.left + s.outputX + s.headWidth + static_cast<int32_t>((*staff)->textBands.noteHeadValue);
      // A rest follows this note, so the line is drawn at once up to the note's end instead of
      // waiting for a later syllable; the minimum gap is 0 so that even a short one appears.
      if (s.slotKind == kNoteBeforeRestSlot) {
        const int32_t from = syllableEnd + (slot > 0 ? ScaleToResolution(format.extenderStart) : 0);
        DrawLyricConnector(from, noteEnd, noteEnd, baseline, kConnectorExtender, raise, 0, margin);
        extensionAtRest = true;
        waiting = Waiting::kNone;
      } else if (s.slotKind == kNoteSlot) {
        // Further held notes only move the end; keeping the first start makes one unbroken line
        // from the word over all of them.
        if (waiting != Waiting::kExtender) {
          waiting = Waiting::kExtender;
          waitFrom = syllableEnd;
        }
        waitTo = noteEnd;
      }
    } else if (c == '-') {
      waiting = Waiting::kHyphen;
      waitFrom = syllableEnd;
      waitingUnderscore = false;
      extensionAtRest = false;
    } else if (c == '_') {
      waiting = Waiting::kExtender;
      waitFrom = syllableEnd;
      waitTo = syllableEnd;
      waitingUnderscore = true;
      extensionAtRest = false;
    } else if (!emptySyllable) {
      waiting = Waiting::kNone;
      extensionAtRest = false;
    }
    if (slot == slotCount - 1) lastSlotGotText = drewText;
    ++slot;
    afterSlotChange = true;
    // Past the last slot the pen stays where it is, and DrawTextBand then draws further separators
    // as ordinary text.
    if (slot < slotCount) MoveToSlot(slot, nextOffset);
  }
};

// Bracket codes are left out so that the first and last characters seen are those of the words,
// which decide whether a connector crosses the bar line.
std::string NeighbourText(StaffHandle staff, int32_t measure, int32_t verse) {
  char buffer[kBandTextBufferSize];
  GetStaffTextAtWithoutBrackets(staff, measure, verse, 1, buffer, nullptr);
  return buffer;
}

}  // namespace

namespace {

// How wide a layout unit of the measure is where the view draws it: 1 but on
// a page, whose layout widens or narrows each system's measures and is drawn
// at the page's own resolution.
// A tick's x where the view draws it, from the base table's x (the window
// conversions' own); 0 without them.
int32_t ViewXOfTime(ScoreHandle score, StaffHandle staff, int32_t tick) {
  // Sends a one-unit-wide rectangle at the tick's base x through the view's conversion and takes
  // its left edge.
  const ScoreEngravingProcs& engraving = ScoreEngraving();
  if (!engraving.ScoreSpanToViewRect || !engraving.GetBaseXOfTime) return 0;
  const int32_t x = engraving.GetBaseXOfTime(score, tick);
  const Rect32 at{x, x + 1, 0, 1};
  Rect r{};
  engraving.ScoreSpanToViewRect((*score)->document, staff, 0, &at, &r);
  return r.left;
}

// How wide a layout unit of the measure is where the view draws it: 1 but on
// a page, whose layout widens or narrows each system's measures and is drawn
// at the page's own resolution.
double MeasureViewScale(ScoreHandle score, StaffHandle staff, int32_t measure) {
  if (!IsScorePageView(score) || !ScoreEngraving().ScoreSpanToViewRect || !ScoreEngraving().GetBaseXOfTime)
    return 1.0;
  const int32_t from = static_cast<int32_t>(GetMeasureStartTime(score, measure));
  const int32_t to = static_cast<int32_t>(GetMeasureStartTime(score, measure + 1));
  // The slots measure in the view's table.
  const int32_t width = TimeToXPosition(score, to) - TimeToXPosition(score, from);
  if (to <= from || width <= 0) return 1.0;
  const double scale = static_cast<double>(ViewXOfTime(score, staff, to) - ViewXOfTime(score, staff, from)) / width;
  return scale > 0 && scale < 100 ? scale : 1.0;
}

// On a page the slots stand where the page draws their times, as the staff's
// objects and its texts' rectangles do.
void PlaceSlots(ScoreHandle score, StaffHandle staff, int32_t measure, SyllableSlot* slots, int32_t n, double scale) {
  // A scale of exactly 1 means the slots already stand where the view draws them. Otherwise each
  // slot's x is found from its time, relative to the measure's start, because a plain
  // multiplication need not match the page's layout.
  if (scale == 1.0 || n <= 0) return;
  auto to = [](double v) { return static_cast<uint16_t>(std::clamp<double>(std::round(v), 0, 65535)); };
  const int32_t from = static_cast<int32_t>(GetMeasureStartTime(score, measure));
  const int32_t origin = ViewXOfTime(score, staff, from);
  for (int32_t k = 0; k < n; ++k) {
    slots[k].headWidth = to(slots[k].headWidth * scale);
    const int64_t tick = static_cast<int64_t>(from) + slots[k].timeOffset;
    slots[k].outputX = to(ViewXOfTime(score, staff, static_cast<int32_t>(std::clamp<int64_t>(tick, 0, INT32_MAX))) - origin);
  }
  // Runs after all positions are final, as each width is the distance to the next slot; the last
  // slot has no neighbour and is scaled instead.
  for (int32_t k = 0; k + 1 < n; ++k) slots[k].outputWidth = to(static_cast<double>(slots[k + 1].outputX) - slots[k].outputX);
  slots[n - 1].outputWidth = to(slots[n - 1].outputWidth * scale);
}

}  // namespace

// Draws one measure of a band by walking its text once: bracket codes and inline notation are
// handled first, separators move to the next slot, and all else collects in the painter.
// Connectors that cross a bar line are settled before and after the walk by looking at the
// neighbouring measures' text.
void DrawTextBand(StaffHandle staff, int32_t band, int32_t measure, const Rect* rect, const char* string,
                  const TextStyle* style, bool showCodes, BandSlotProc slotProc, int32_t verse) {
  TextBand* b = GetStaffTextBand(staff, band);
  if (!b || !rect || !string || !(*staff)->score) return;
  ScoreHandle score = (*staff)->score;
  // The resolution may be changed below and is restored at the end, where the style record and the
  // painter are released too; a return added in between must do the same.
  const int16_t resolution = GetResolution();
  // A page is drawn at its own resolution, its measures where its layout put
  // them: the band follows it there.
  const double scale = MeasureViewScale(score, staff, measure);
  if (!IsScorePageView(score)) SetResolutionFromScore(score);
  auto* p = new BandPainter{};
  p->staff = staff;
  p->band = band;
  p->measure = measure;
  p->verse = verse;
  p->rect = *rect;
  p->text = GetStyledStringText(string);
  p->length = static_cast<int32_t>(std::strlen(p->text));
  TEStyleRecord* runs = CvtTextDataToStyleHandle(string);
  p->runs = runs;
  p->showCodes = showCodes;
  p->slotProc = slotProc;
  // DrawLyricConnector reads the current format, so this score's format has to be the selected one
  // before any connector is drawn.
  SelectScoreFormat(score);
  p->format = GetLyricConnectorFormat(&(*score)->format);
  p->onlyMarked = band == 1 && b->onlyMarkedExtenders != 0;
  p->margin = ScaleToResolution(p->format.hyphenMargin);
  p->minimumGap = ScaleToResolution(p->format.minimumGap);
  p->slotCount = CollectMeasureSyllableSlots(p->slots, staff, b->syllableMode, b->divisionCount, measure, true, true,
                                             true);
  PlaceSlots(score, staff, measure, p->slots, p->slotCount, scale);
  // Up from the rectangle's bottom by the band's baseline distance. Hyphens sit two sevenths of
  // the remaining height above it: a line height of 14 with baseline 4 raises them by 2 * 10 / 7 =
  // 2 units.
  p->baseline = rect->bottom - ScaleToResolution(b->baselineOffset);
  p->raise = ScaleToResolution(2 * (b->lineHeight - b->baselineOffset) / 7);
  // Has to come before the first MoveToSlot, which measures the first syllable in the current font
  // to align it.
  if (style) ApplyBandTextStyle(staff, style);
  if ((*staff)->textBands.displayMode == 1) ForeColorIndex(247);
  p->penX = rect->left;
  if (p->slotCount > 0) p->MoveToSlot(0, 0);
  // The rectangle ends before the measure's trailing space, so the bar line lies at its right plus
  // this amount, and the measure's left edge is that less the full width.
  const int32_t trailing = static_cast<int32_t>(std::lround(GetMeasureTrailingSpace(score, measure) * scale));
  const int32_t measureWidth = static_cast<int32_t>(std::lround(GetMeasureWidth(score, measure) * scale));
  const int32_t measureRight = rect->right + trailing;
  if (band == 1 && measure > 0) {
    const std::string previous = NeighbourText(staff, measure - 1, verse);
    const char last = previous.empty() ? 0 : previous.back();
    const int32_t measureLeft = rect->right + trailing - measureWidth;
    // The measure before left its line open, so an extender waits from this measure's left edge
    // and reaches to a syllable that opens the text.
    if (last == '_') {
      p->waiting = Waiting::kExtender;
      p->waitFrom = measureLeft;
      p->waitTo = measureLeft;
    } else if (last == '-' && p->length > 0 && p->text[0] == ' ') {
      p->waiting = Waiting::kHyphen;
      p->waitFrom = static_cast<int32_t>(p->penX) - 2 * p->margin - ScaleToResolution(p->format.hyphenLength);
    }
  }
  size_t run = 0;
  for (int32_t i = 0; i < p->length;) {
    p->ApplyRunStyleAt(i, &run);
    const char c = p->text[i];
    const bool slotsRemain = p->slot < p->slotCount;
    // A bracketed code takes no room in the line. If it begins with '%', the hex colour after it
    // fills the measure's background; the fill comes before the text that follows, so that text
    // stays on top. An unclosed bracket ends the drawing of the text.
    if (!showCodes && c == '[') {
      const char* close = std::strchr(p->text + i, ']');
      const int32_t end = close ? static_cast<int32_t>(close - p->text) : p->length;
      if (i + 1 < end && p->text[i + 1] == '%') {
        RGBColor colour;
        ParseHexColour(p->text + i + 2, &colour);
        RGBColor savedBack;
        GetBackColor(&savedBack);
        RGBColor savedFore;
        GetForeColor(&savedFore);
        RGBForeColor(&colour);
        const int32_t left = rect->right + trailing - measureWidth;
        FillPixelRect(static_cast<int16_t>(left), static_cast<int16_t>(rect->top),
                      static_cast<int16_t>(measureRight + 2 - 1), static_cast<int16_t>(rect->bottom));
        RGBForeColor(&savedFore);
      }
      i = close ? end + 1 : p->length;
      continue;
    }
    if (!showCodes && c == '$' && i + 1 < p->length && p->text[i + 1] == '(') {
      // Inline notation at the pen, in the current style, transparent; the
      // pen comes back to the baseline after it.
      const char* close = std::strchr(p->text + i, ')');
      const int32_t end = close ? static_cast<int32_t>(close - p->text) + 1 : p->length;
      // With nothing pending, the notation opens a syllable, so a waiting connector ends at it.
      // Text collected before it must then go out, or the notation would be drawn over its place.
      if (p->pending.empty()) p->DrawWaiting();
      p->FlushPendingBandText();
      GraphicsPort* port = GetCurrentPort();
      TextStyle current = style ? *style : b->style;
      current.tsFace |= kTransparentFace;
      FontMetricsF m{};
      if (port) GetFontMetrics(port->TxFont, port->TxSize, &m);
      const std::string markup(p->text + i, static_cast<size_t>(end - i));
      const int32_t x = static_cast<int32_t>(p->penX);
      Rect at{static_cast<int16_t>(rect->top), SaturateToSymmetricInt16(x),
              SaturateToSymmetricInt16(p->baseline + static_cast<int32_t>(m.descent)),
              SaturateToSymmetricInt16(x + 1000)};
      p->penX += DrawMarkupText(&current, markup.c_str(), static_cast<int32_t>(markup.size()), &at, nullptr, nullptr, 1.0);
      p->drewText = true;
      p->afterSlotChange = false;
      i = end;
      continue;
    }
    if (c == '\r') {
      if (showCodes) {
        // A small return mark where the line break is.
        const int32_t x = static_cast<int32_t>(p->penX + Measure(p->pending.c_str(), 0, static_cast<int32_t>(p->pending.size())));
        const int32_t y = p->baseline;
        HorizontalLine(x, x + ScaleToResolution(6), y - ScaleToResolution(3), 1);
        VerticalLine(x + ScaleToResolution(6), y - ScaleToResolution(8), y - ScaleToResolution(3) + 1);
        VerticalLine(x + 1, y - ScaleToResolution(3) - ScaleToResolution(4) / 2, y - ScaleToResolution(3) + ScaleToResolution(4) / 2 + 1);
      }
      // A line break neither ends a syllable nor moves to another slot.
      ++i;
      continue;
    }
    if (IsSyllableSeparator(c) && slotsRemain) {
      // The first blank after a word ends that word; one more directly after it finds the flag
      // still set, and EndSyllable then counts an empty syllable. With "la  " the word is held
      // over the second slot.
      const bool blankAfterChange = c == ' ' && p->afterSlotChange && p->pending.empty();
      if (!blankAfterChange) p->afterSlotChange = false;
      p->EndSyllable(c, i + 1);
      if (!blankAfterChange) p->afterSlotChange = true;
      ++i;
      continue;
    }
    // The first character of a syllable: what waits is drawn up to here.
    if (p->pending.empty()) p->DrawWaiting();
    p->afterSlotChange = false;
    char shown[8] = {0};
    const int32_t n = CopyNextTextChar(p->text + i, shown, b->utf8 != 0);
    if (n == 1) {
      switch (c) {
        case '=': shown[0] = '-'; break;
        case '^': {
          shown[0] = ' ';
          const int16_t arc = (*staff)->textBands.elisionArcHeight;
          if (arc != 0 && !showCodes)
            if (auto draw = TextHost().DrawTieArc) {
              // The arc's start lies beyond the text still pending, which penX does not include
              // yet; the arc spans the width of one blank.
              const int32_t x1 = static_cast<int32_t>(p->penX + Measure(p->pending.c_str(), 0, static_cast<int32_t>(p->pending.size())));
              const int32_t x2 = x1 + static_cast<int32_t>(Measure(" ", 0, 1));
              draw(x1, x2, p->baseline + ScaleToResolution(2), ScaleToResolution(arc));
            }
          break;
        }
        case '\\': if (!showCodes) shown[0] = '/'; break;
        case '{': if (!showCodes) shown[0] = '['; break;
        case '}': if (!showCodes) shown[0] = ']'; break;
        default: break;
      }
    }
    if (showCodes && (c == '=' || c == '^')) {
      // The join is drawn as what it shows, with a grey line under it.
      const int32_t x = static_cast<int32_t>(p->penX + Measure(p->pending.c_str(), 0, static_cast<int32_t>(p->pending.size())));
      const int32_t w = static_cast<int32_t>(Measure(shown, 0, 1));
      RGBColor fore;
      GetForeColor(&fore);
      const RGBColor grey{0x8000, 0x8000, 0x8000};
      RGBForeColor(&grey);
      HorizontalLine(x, x + std::max(w, 1), p->baseline + ScaleToResolution(2), 1);
      RGBForeColor(&fore);
    }
    p->pending.append(shown, static_cast<size_t>(n));
    p->drewText = true;
    i += n;
  }
  // Must come before the connectors below, which start from penX and syllableEnd.
  p->FlushPendingBandText();
  if (band == 1 && !p->extensionAtRest) {
    const bool last = measure + 1 >= (*score)->targetMeasureCount;
    const std::string next = last ? std::string() : NeighbourText(staff, measure + 1, verse);
    // The next measure opens with a blank, so its first note has no syllable and the line is
    // carried up to the bar line.
    const bool nextBlank = !next.empty() && next[0] == ' ';
    if (p->waiting == Waiting::kNone) {
      if (nextBlank && p->drewText && !p->onlyMarked) {
        const int32_t from = static_cast<int32_t>(p->penX) + (p->lastSlotGotText ? ScaleToResolution(p->format.extenderStart) : 0);
        DrawLyricConnector(from, measureRight, measureRight, p->baseline, kConnectorExtender | kConnectorOneHyphen,
                           p->raise, p->minimumGap, p->margin);
      }
    } else if (p->waiting == Waiting::kHyphen && p->drewText) {
      // The word goes on in the next measure, so its hyphens run over the bar line to the first
      // slot there. With the measure's right edge at 500, margin 4, notes starting 20 in and a
      // first slot at 10, they end at 526. The last measure has nothing to reach and draws none.
      SyllableSlot nextSlots[kMaxSyllableSlots];
      const int32_t n = last ? 0 : CollectMeasureSyllableSlots(nextSlots, staff, b->syllableMode, b->divisionCount,
                                                               measure + 1, true, true, true);
      if (n > 0) {
        PlaceSlots(score, staff, measure + 1, nextSlots, n, scale);
        const int32_t notes = static_cast<int32_t>(
            std::lround((GetMeasureNotesX(score, measure + 1) - GetMeasureXStart(score, measure + 1)) * scale));
        const int32_t x2 = measureRight - p->margin + notes + nextSlots[0].outputX;
        DrawLyricConnector(p->syllableEnd + p->margin, x2, x2, p->baseline, kConnectorHyphens, p->raise, 0, 0);
      }
    } else if (p->waiting == Waiting::kExtender) {
      int32_t end = p->waitTo;
      // Where only '_' extends, a line ends with its last note unless the
      // next measure begins with a note without a word.
      if (p->onlyMarked ? nextBlank : p->waitingUnderscore || nextBlank) end = std::max(end, measureRight);
      // Once this measure has text of its own, the line keeps a margin from it; a line only
      // passing through starts right at the waiting position.
      const int32_t from = p->waitFrom + (p->drewText ? p->margin : 0);
      // A marked line with no note after its word has nothing to cover.
      if (!p->onlyMarked || end > from)
        DrawLyricConnector(from, rect->right, end, p->baseline, kConnectorExtender, p->raise, p->minimumGap,
                           p->margin);
    }
  }
  DisposeTEStyleRecord(runs);
  delete p;
  SetResolution(resolution);
}

// Draws the guide lines of both bands and then their labels. A band of n lines gets n + 1 guides,
// from its top edge to its bottom edge, as far as they fit above the staff's bottom. Labels do not
// depend on the guides being shown.
void DrawStaffTextBands(StaffHandle staff, const Rect* staffRect) {
  if (!staff || !staffRect) return;
  const StaffTextBands& bands = (*staff)->textBands;
  for (int32_t band = 1; band <= 2; ++band) {
    const TextBand* b = GetStaffTextBand(staff, band);
    if (!b || !(band == 1 ? bands.showLyrics : bands.showChordNames)) continue;
    const auto marks = ScoreEngraving().IsScreenMarkupVisible;
    if (!b->guideLines && !(marks && (*staff)->score && marks((*staff)->score))) continue;
    RGBColor saved;
    GetForeColor(&saved);
    ForeColor(33);
    // At least 1, so the loop moves down even when the line height scales to nothing.
    const int32_t step = std::max(ScaleToResolution(b->lineHeight), 1);
    int32_t y = staffRect->top + b->viewOffset + ScaleToResolution(2);
    for (int32_t k = 0; k <= b->lineCount && y < staffRect->bottom; ++k, y += step)
      HorizontalLine(staffRect->left, staffRect->right, y, 1);
    RGBForeColor(&saved);
  }
  DrawTextBandLabel(staff, staffRect->left, staffRect->top, 1);
  DrawTextBandLabel(staff, staffRect->left, staffRect->top, 2);
}

void DrawTextBandBarLines(StaffHandle staff, int32_t x) {
  if (!staff || !*staff) return;
  const StaffTextBands& bands = (*staff)->textBands;
  const auto marks = ScoreEngraving().IsScreenMarkupVisible;
  const bool marked = marks && (*staff)->score && marks((*staff)->score);
  for (int32_t band = 1; band <= 2; ++band) {
    const TextBand* b = GetStaffTextBand(staff, band);
    if (!b || !(b->guideLines || marked)) continue;
    const int32_t top = bands.viewPosition + ScaleToResolution(b->viewOffset + 2);
    int64_t length = static_cast<int64_t>(ScaleToResolution(b->lineHeight)) * b->lineCount;
    // The lyrics band's line stops at the staff's bottom.
    if (band == 1) length = std::min<int64_t>(length, static_cast<int64_t>((*staff)->frame.bottom) - top);
    RGBColor saved;
    GetForeColor(&saved);
    if (b->guideLines) ForeColor(33);
    else ForeColorRGB(0xD000, 0xD000, 0xD000);
    VerticalLine(x, top, static_cast<int32_t>(std::clamp<int64_t>(top + length, INT32_MIN, INT32_MAX)));
    RGBForeColor(&saved);
  }
}

// Draws the label and also records its rectangle in the band, so the call is needed even for an
// empty label, whose rectangle gets the line's height. The width is at least 32 scaled units. A
// band that is switched off keeps its last rectangle.
void DrawTextBandLabel(StaffHandle staff, int32_t x, int32_t y, int32_t band) {
  TextBand* b = GetStaffTextBand(staff, band);
  if (!b) return;
  Rect r{};
  r.left = static_cast<int16_t>(x + 5);
  r.top = static_cast<int16_t>(y + b->viewOffset);
  int32_t width = ScaleToResolution(32);
  if (b->label[0]) {
    ApplyTextStyle(&b->labelStyle);
    // Bounded by the array's size, as a label that fills it need not have a terminating zero.
    const int32_t length = static_cast<int32_t>(strnlen(b->label, sizeof b->label));
    width = std::max(width, static_cast<int32_t>(Measure(b->label, 0, length)));
    FontMetricsF m{};
    GetFontMetrics(b->labelStyle.tsFont, static_cast<float>(ScaleToResolution(b->labelStyle.tsSize)), &m);
    if (GraphicsPort* port = GetCurrentPort()) {
      port->PnLocF[0] = r.left;
      port->PnLocF[1] = static_cast<float>(r.top + m.ascent);
      DrawPortText(port, b->label, 0, length, 0);
    }
    r.bottom = static_cast<int16_t>(r.top + m.ascent + m.descent);
  } else {
    r.bottom = static_cast<int16_t>(r.top + ScaleToResolution(b->lineHeight));
  }
  r.right = static_cast<int16_t>(r.left + width);
  b->labelRect = r;
}

// Counts the chord band's slots at or before the tick, over all measures from the start of the
// score; gives 0 when that band is off.
int32_t CountSyllablesBefore(StaffHandle staff, int32_t tick) {
  const TextBand* b = GetStaffTextBand(staff, 2);
  if (!b || !(*staff)->score) return 0;
  ScoreHandle score = (*staff)->score;
  // The staff's chord names are brought up to date before the slots are collected from them.
  ComputeStaffChordNames(score, staff);
  SyllableSlot slots[kMaxSyllableSlots];
  int32_t n = 0;
  for (int32_t m = 0; m < (*score)->targetMeasureCount; ++m) {
    const int32_t start = GetMeasureStartTime(score, m);
    if (start > tick) break;
    const int32_t count = CollectMeasureSyllableSlots(slots, staff, b->syllableMode, b->divisionCount, m, false, true, true);
    // A slot exactly at the tick counts: in a measure starting at 1000 with offsets 0, 240 and
    // 480, tick 1240 adds 2.
    for (int32_t k = 0; k < count; ++k) n += start + slots[k].timeOffset <= tick;
  }
  return n;
}

int16_t DrawChordBandDiagram(StaffHandle, int32_t, int32_t) {
  // A staff shows band diagrams only through display options that neither
  // the staff record nor the staff section of a file carries (shown, above
  // or below, the taller box, the colour): no staff asks for one, so the
  // slot draws nothing. The placed diagram objects are drawn on their own.
  return 1;
}
