/*
 * Reads inline notation into symbols and draws text that contains it. ParseMarkupSymbols gathers
 * modifiers and a duration into one current symbol, which a separator, a closing bracket or the
 * end of the markup completes. DrawMarkupText walks the text part of a styled string, draws the
 * plain stretch collected so far, and then hands each "$(...)" to DrawMarkup or each "$T" to the
 * callback. The pieces are joined by the port's pen position: each one starts where the piece
 * before it left the pen, so a plain stretch must be drawn before the markup that follows it.
 */
#include "text/strings/markup_text.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "graphics/colors/colors.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/pixel_procs.h"
#include "graphics/fonts/port_text.h"
#include "score/score_resolution.h"
#include "text/staff_texts/staff_texts.h"
#include "text/strings/styled_string.h"
#include "text/text_host.h"

namespace {

// Six digits hold the value to at most 999999, so the accumulation in readNumber cannot overflow.
constexpr int kMaxDigits = 6;  // numbers in a markup are bounded

bool IsEnd(char c) { return c == ' ' || c == '+' || c == '_' || c == '/'; }

// The number is the denominator of the note value: 4 gives a quarter and 8 an eighth, while 0
// stands for two whole notes. A number outside the list, such as 3 or 256, falls back to a
// quarter.
int32_t Duration(int32_t n) {
  switch (n) {
    case 0: return 2 * kWholeTicks;
    case 1: case 2: case 4: case 8: case 16: case 32: case 64: case 128: return kWholeTicks / n;
    default: return kQuarterTicks;
  }
}

// Accepts both cases and returns -1 for anything that is not a hex digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// Modifiers act on the current symbol at the moment they are read. A dot or tuplet scales the
// duration held then, and a number replaces it, so "8." is a dotted eighth while in ".8" the
// number overwrites the dotted value.
void ParseMarkupSymbols(const char* markup, int32_t length, double scale, std::vector<MarkupSymbol>* out,
                        MarkupParams* params) {
  if (!markup || !out || !params) return;
  // The clamp comes before the narrowing, so a very large scale cannot wrap the 16-bit size.
  const int16_t defaultSize = static_cast<int16_t>(std::clamp(75.0 * scale, 1.0, 10000.0));
  const auto fresh = [&] {
    MarkupSymbol s{};
    InitStaffSymbol(&s.symbol, 60, kQuarterTicks);
    s.sizePercent = defaultSize;
    // Zero counts as a colour in the tests for >= 0, so "none" has to be negative.
    s.colourIndex = -1;
    return s;
  };
  MarkupSymbol current = fresh();
  bool started = false;  // a duration or a rest was read
  bool inChord = false;
  int32_t lastNumber = 4;
  // Completes the current piece. If no duration or rest was read there is no symbol to store, and
  // its modifiers go to the params instead: "#" alone leaves the list empty and sets
  // params->accidental, which DrawMarkup then draws as a single glyph.
  const auto finish = [&](bool chordMember, bool link, bool slash) {
    if (!started) {
      if (current.accidental) params->accidental = current.accidental;
      if (current.colourIndex >= 0) params->colourIndex = current.colourIndex;
      params->sizePercent = current.sizePercent;
      current = fresh();
      return;
    }
    // The flag ties a member to the one after it, so the last member must lack it: in "[4 8 16]"
    // the spaces flag the first two and the bracket ends the third without it.
    if (chordMember) current.symbol.flags |= chordNext;
    current.linked = link;
    current.slashed = slash;
    if (slash) current.symbol.flags2 |= 0x10;
    if (link) current.symbol.attrIndex = 1;
    out->push_back(current);
    current = fresh();
    started = false;
  };
  // Leaves *value untouched and returns false when no digit follows, so the caller's default
  // stands. Digits past the bound are skipped, as they would otherwise be read as a new duration.
  const auto readNumber = [&](int32_t* i, int32_t* value) {
    int32_t v = 0, digits = 0;
    while (*i < length && std::isdigit(static_cast<unsigned char>(markup[*i])) && digits < kMaxDigits) {
      v = v * 10 + (markup[*i] - '0');
      ++*i;
      ++digits;
    }
    while (*i < length && std::isdigit(static_cast<unsigned char>(markup[*i]))) ++*i;  // beyond the bound
    if (digits == 0) return false;
    *value = v;
    return true;
  };
  for (int32_t i = 0; i < length;) {
    const char c = markup[i];
    // Separators are handled before the switch. A repeated one finds nothing started and adds no
    // symbol.
    if (IsEnd(c)) {
      finish(inChord, c == '_', c == '/');
      ++i;
      continue;
    }
    switch (c) {
      case '[': inChord = true; ++i; continue;
      case ']':
        finish(false, false, false);
        inChord = false;
        ++i;
        continue;
      // A rest counts as started at once and keeps the quarter duration until a number replaces
      // it, so "R" is a quarter rest and "R8" an eighth rest.
      case 'R': current.rest = true; current.symbol.pitch = kRestPitch; started = true; ++i; continue;
      case '#': current.accidental = kMarkupSharp; ++i; continue;
      case 'b': current.accidental = kMarkupFlat; ++i; continue;
      case 'n': current.accidental = kMarkupNatural; ++i; continue;
      case 'x': current.accidental = kMarkupDoubleSharp; ++i; continue;
      case 'd': current.accidental = kMarkupDoubleFlat; ++i; continue;
      case '.': {
        const bool twice = i + 1 < length && markup[i + 1] == '.';
        current.symbol.duration = static_cast<uint32_t>(current.symbol.duration * (twice ? 1.75 : 1.5));
        i += twice ? 2 : 1;
        continue;
      }
      // ":3" means three in the space of two and multiplies the duration by 2/3; ":5:4" multiplies
      // it by 4/5.
      case ':': {
        ++i;
        int32_t n = 0, m = 2;
        if (!readNumber(&i, &n)) continue;
        if (i < length && markup[i] == ':') {
          ++i;
          if (readNumber(&i, &m)) m %= 16;
        }
        // A zero count must leave here, before it becomes the divisor below.
        if (n == 0) continue;
        if (n > 15) n = 15;
        current.tupletNotes = static_cast<uint8_t>(n);
        current.tupletSpace = static_cast<uint8_t>(m);
        current.symbol.duration = static_cast<uint32_t>(static_cast<int64_t>(current.symbol.duration) * m / n);
        continue;
      }
      // Takes a single digit with an optional minus: "L-3" gives -3. In "L12" the offset is 1, and
      // the 2 is then read as a half-note duration.
      case 'L': {
        ++i;
        const bool negative = i < length && markup[i] == '-';
        if (negative) ++i;
        if (i < length && std::isdigit(static_cast<unsigned char>(markup[i]))) {
          current.lineOffset = static_cast<int16_t>(negative ? -(markup[i] - '0') : markup[i] - '0');
          ++i;
        }
        continue;
      }
      // Consumes the next character whatever it is: "Hc" gives 2, and a character that is not a
      // letter gives 0.
      case 'H': {
        ++i;
        int16_t letter = 0;
        if (i < length) {
          const char l = static_cast<char>(std::toupper(static_cast<unsigned char>(markup[i])));
          if (l >= 'A' && l <= 'Z') letter = static_cast<int16_t>(l - 'A');
          ++i;
        }
        current.letter = letter;
        continue;
      }
      case 'S': {
        ++i;
        static const int16_t kSizes[4] = {50, 75, 100, 150};
        if (i < length && markup[i] >= '0' && markup[i] <= '3') {
          current.sizePercent = static_cast<int16_t>(std::clamp(kSizes[markup[i] - '0'] * scale, 1.0, 10000.0));
          ++i;
        }
        continue;
      }
      case 'C': {
        // With fewer than six characters left, the C alone is skipped and the rest is read as
        // ordinary markup. The check also keeps the loop below inside the markup.
        if (length - (i + 1) < 6) {
          ++i;
          continue;
        }
        uint32_t rgb = 0;
        bool hex = true;
        for (int k = 1; k <= 6; ++k) {
          const int d = HexDigit(markup[i + k]);
          hex = hex && d >= 0;
          rgb = rgb << 4 | static_cast<uint32_t>(d < 0 ? 0 : d);
        }
        if (hex) {
          // Each 8-bit component moves to the high byte of a 16-bit one, so FF becomes 65280.
          RGBColor colour{static_cast<uint16_t>((rgb >> 16 & 0xFF) * 256), static_cast<uint16_t>((rgb >> 8 & 0xFF) * 256),
                          static_cast<uint16_t>((rgb & 0xFF) * 256)};
          current.colourIndex = static_cast<int16_t>(FindNearestIndexedColor(&colour));
          i += 7;
        } else {
          ++i;
        }
        continue;
      }
      case 'V': {
        ++i;
        const bool negative = i < length && markup[i] == '-';
        if (negative || (i < length && markup[i] == '+')) ++i;
        int32_t v = 0;
        // The shift belongs to the whole markup, not to one symbol. Without digits the earlier
        // value stays.
        if (readNumber(&i, &v)) params->penShiftV = negative ? -v : v;
        continue;
      }
      case 'W': case 'G': {
        ++i;
        // A digit d becomes 2d + 1, so 0 gives 1 and 9 gives 19.
        if (i < length && std::isdigit(static_cast<unsigned char>(markup[i]))) {
          (c == 'W' ? params->spacingW : params->spacingG) = static_cast<int16_t>(2 * (markup[i] - '0') + 1);
          ++i;
        }
        continue;
      }
      case 'B': params->fifth = true; ++i; continue;
      default: break;
    }
    // Anything else starts a duration number; one that cannot be read
    // reuses the last number read.
    int32_t n = lastNumber;
    // An unreadable character must still be stepped over, or the loop would not end.
    if (readNumber(&i, &n)) lastNumber = n;
    else ++i;
    current.symbol.duration = static_cast<uint32_t>(Duration(n));
    started = true;
  }
  // The last piece needs no separator after it.
  finish(false, false, false);
}

namespace {

// Draws one markup at the pen and returns the pen's new x. Symbols take precedence: a lone
// accidental is drawn only when the list is empty.
int32_t DrawMarkup(const char* markup, int32_t length, double scale, GraphicsPort* port, const TextStyle* style) {
  std::vector<MarkupSymbol> symbols;
  MarkupParams params;
  ParseMarkupSymbols(markup, length, scale, &symbols, &params);
  const float startX = port->PnLocF[0];
  const float baseline = port->PnLocF[1];
  // Port y grows downwards, so a positive shift raises the markup. The baseline is put back before
  // returning.
  port->PnLocF[1] = static_cast<float>(baseline - ScaleToResolution(params.penShiftV));
  if (!symbols.empty()) {
    if (auto draw = TextHost().DrawInlineSymbols)
      port->PnLocF[0] = startX + static_cast<float>(draw(symbols.data(), static_cast<int32_t>(symbols.size()), &params));
  } else if (params.accidental != 0) {
    // Indexed by the accidental values of the header's enum, so the two orders must stay in step.
    static const uint8_t kGlyphs[6] = {0, 35, 110, 98, 220, 186};
    const int16_t font = TextHost().GetMusicFontNumber ? TextHost().GetMusicFontNumber() : 0;
    if (font != 0) {
      if (params.colourIndex >= 0) ForeColorIndex(params.colourIndex);
      TextFont(font);
      TextFace(0);
      // The percentage applies to the scaled size: 24 at 75 percent gives 18.
      TextSize(static_cast<float>(ScaleToResolution(style ? style->tsSize : 12) * params.sizePercent / 100));
      if (params.accidental == kMarkupDoubleFlat) port->PnLocF[0] -= 1;
      const char glyph = static_cast<char>(kGlyphs[params.accidental]);
      DrawPortText(port, &glyph, 0, 1, 0);
    }
  }
  port->PnLocF[1] = baseline;
  // The glyph's font, face and size must not carry over into the plain text that follows.
  if (style) ApplyTextStyle(style);
  return static_cast<int32_t>(port->PnLocF[0]);
}

}  // namespace

// byteLength counts the style header too, while the offsets below count from the start of the text
// part. The result is the width of the widest line, measured from the rectangle's left edge.
int32_t DrawMarkupText(const TextStyle* style, const char* string, int32_t byteLength, const Rect* rect,
                       MarkupCallback callback, void* argument, double scale) {
  GraphicsPort* port = GetCurrentPort();
  if (!port || !rect || !string) return 0;
  const char* text = GetStyledStringText(string);
  const int32_t header = GetStyledStringHeaderLength(string);
  const int32_t length = std::clamp<int32_t>(byteLength - header, 0, static_cast<int32_t>(std::strlen(text)));
  // Unless the face is marked transparent, the rectangle is first filled with the back colour by
  // making it the fore colour for a moment.
  if (style && !(style->tsFace & kTransparentFace)) {
    RGBColor fore, back;
    GetForeColor(&fore);
    GetBackColor(&back);
    RGBForeColor(&back);
    FillPixelRect(rect->left, rect->top, static_cast<int16_t>(rect->right - 1), static_cast<int16_t>(rect->bottom - 1));
    RGBForeColor(&fore);
  }
  if (style) ApplyTextStyle(style);
  FontMetricsF m{};
  GetFontMetrics(port->TxFont, port->TxSize, &m);
  float lineLeft = rect->left;
  float y = static_cast<float>(rect->bottom - m.descent);
  // Small fonts sit higher: with a scaled 8 and an ascent of 12 the baseline rises by 8 - 3 = 5.
  // With an ascent of 40 the result is -2 and nothing moves.
  const float lift = static_cast<float>(ScaleToResolution(8) - static_cast<int32_t>(m.ascent / 4));
  if (lift > 0) y -= lift;
  port->PnLocF[0] = lineLeft;
  port->PnLocF[1] = y;
  float widest = 0;
  int32_t from = 0;
  // Draws the plain text from `from` up to `to` and returns its ascent, or 0 when there is none.
  // Callers move `from` on themselves.
  const auto flush = [&](int32_t to) {
    if (to <= from) return int16_t{0};
    const int16_t ascent = DrawStyledStringRange(string, from, to - from, 0);
    widest = std::max(widest, port->PnLocF[0] - rect->left);
    return ascent;
  };
  for (int32_t i = 0; i < length;) {
    const char c = text[i];
    if (c == '\r') {
      // The return character is part of the drawn range, so the range is not empty even on a blank
      // line. The ascent of this last stretch sets the line advance, with the port font's ascent
      // as the fallback.
      const int16_t ascent = flush(i + 1);
      from = ++i;
      port->PnLocF[0] = lineLeft;
      port->PnLocF[1] += ascent > 0 ? ascent : m.ascent;
      continue;
    }
    // At least two characters must follow "$(", so "$(4)" is markup while a text ending in "$(4"
    // stays plain. With more text and no closing bracket, the markup runs to the end.
    if (c == '$' && i + 1 < length && text[i + 1] == '(' && length - i - 2 >= 2) {
      flush(i);
      const char* close = static_cast<const char*>(std::memchr(text + i + 2, ')', static_cast<size_t>(length - i - 2)));
      const int32_t end = close ? static_cast<int32_t>(close - text) : length;
      DrawMarkup(text + i + 2, end - i - 2, scale, port, style);
      widest = std::max(widest, port->PnLocF[0] - rect->left);
      i = close ? end + 1 : length;
      from = i;
      continue;
    }
    // Without a callback the two characters are drawn as plain text.
    if (c == '$' && i + 1 < length && text[i + 1] == 'T' && callback) {
      flush(i);
      callback(argument);
      widest = std::max(widest, port->PnLocF[0] - rect->left);
      i += 2;
      from = i;
      continue;
    }
    ++i;
  }
  flush(length);
  return static_cast<int32_t>(widest);
}
