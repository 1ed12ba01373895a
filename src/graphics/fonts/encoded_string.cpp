/*
 * Converts text in several encodings to zero-terminated UTF-16 records, reads them back and lays
 * them out in a box. The two constructors store text from different allocators, and the tag kept
 * beside each string lets the dispose call pick the matching release. Callers own the returned
 * record until they dispose of it. Layout splits the text into paragraphs at line ends, breaks
 * these into measured lines, then places each line with the current port's font. Measuring and
 * drawing share that path, so both use the same breaks.
 */
#include "graphics/fonts/encoded_string.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "foundation/resources/language.h"
#include "foundation/saturate.h"
#include "foundation/text/text_encoding.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_port.h"

namespace {

constexpr FourCharTag kFromBytesTag = MakeTag("AcS1");
constexpr FourCharTag kFromUnicodeTag = MakeTag("AcS2");

// The record's first bytes tell how its text was made, so dispose knows how to free it.
struct Record {
  // Must stay the first member: callers hold the address of this string, and dispose casts it back
  // to the whole record.
  EncodedString string;
  FourCharTag kind;
};

TextEncodingCode ConverterCode(int32_t encoding) {
  switch (encoding) {
    case 0: return kEncodingMacRoman;
    case 256: return kEncodingUtf16Text;
    case 1280: return kEncodingWindows1252;
    case 1536: return kEncodingShiftJis;
    case 0x8000100: return kEncodingUtf8;
    default: return kEncodingWindows1252;
  }
}

Record* NewRecord(FourCharTag kind) {
  auto* r = reinterpret_cast<Record*>(NewPtrClearTagged(sizeof(Record), kind));
  if (r) r->kind = kind;
  return r;
}

struct Line {
  int32_t start, count;
  float width;
};

// Control characters add nothing here, as MeasureTextWidth skips units below 32.
float Width(const uint16_t* text, int32_t start, int32_t count) {
  return count > 0 ? MeasureTextWidth(text, start, count, true) : 0;
}

// Breaks one paragraph into lines no wider than `limit`: at the last blank
// that fits, else as many characters as fit (at least one).
void BreakParagraph(const uint16_t* text, int32_t start, int32_t end, bool wrap, float limit,
                    std::vector<Line>& lines) {
  // An empty paragraph also ends here and adds a line of count 0, so a blank line keeps its
  // height.
  if (!wrap || Width(text, start, end - start) <= limit) {
    lines.push_back(Line{start, end - start, Width(text, start, end - start)});
    return;
  }
  int32_t pos = start;
  while (pos < end) {
    // Starting one past pos guarantees progress even when a single character is wider than the
    // limit.
    int32_t fit = pos + 1, blankBreak = -1;
    for (int32_t i = pos + 1; i <= end; ++i) {
      if (Width(text, pos, i - pos) > limit) break;
      fit = i;
      if (i < end && text[i] < 33) blankBreak = i;
      if (i == end) blankBreak = -1;
    }
    // With "ab cd" and room for four units, fit is 4 and blankBreak 2, so the line is "ab" and the
    // next starts at "cd".
    const int32_t stop = (fit < end && blankBreak > pos) ? blankBreak : fit;
    lines.push_back(Line{pos, stop - pos, Width(text, pos, stop - pos)});
    pos = stop;
    while (pos < end && text[pos] < 33) ++pos;
  }
}

}  // namespace

int32_t GetDefaultTextEncoding() { return GetInterfaceLanguage() == 5 ? 1536 : 0; }

EncodedString* NewEncodedString(int32_t, const char* text, int32_t encoding) {
  if (!text) return nullptr;
  Record* r = NewRecord(kFromBytesTag);
  if (!r) return nullptr;
  int32_t count = 0;
  // The + 1 converts the terminator too, so count already includes it.
  auto* units = static_cast<uint16_t*>(ConvertTextEncoding(
      text, 0, static_cast<int32_t>(std::strlen(text)) + 1, ConverterCode(encoding), kEncodingUtf16, &count));
  if (!units || count < 1) {
    ReleaseScratchBuffer(units);
    DisposePtrTagged(r);
    return nullptr;
  }
  r->string.length = static_cast<uint32_t>(count);
  r->string.text = units;
  return &r->string;
}

EncodedString* NewUnicodeString(int32_t, const uint16_t* text, int32_t count) {
  // The upper bound keeps (count + 1) * 2 within int32_t: the largest count accepted, 1073741822,
  // asks for 2147483646 bytes.
  if (count < 0 || (count > 0 && !text) || count >= INT32_MAX / 2) return nullptr;
  Record* r = NewRecord(kFromUnicodeTag);
  if (!r) return nullptr;
  auto* copy = reinterpret_cast<uint16_t*>(NewPtrClearTagged((count + 1) * 2, MakeTag("acf1")));
  if (!copy) {
    DisposePtrTagged(r);
    return nullptr;
  }
  if (count > 0) std::memcpy(copy, text, static_cast<size_t>(count) * 2);
  r->string.length = static_cast<uint32_t>(count + 1);
  r->string.text = copy;
  return &r->string;
}

uint32_t GetEncodedStringLength(const EncodedString* record) { return record ? record->length : 0; }

// The text goes first, because its pointer is read from the record.
void DisposeEncodedString(EncodedString* record) {
  if (!record) return;
  auto* r = reinterpret_cast<Record*>(record);
  if (r->kind == kFromBytesTag)
    ReleaseScratchBuffer(record->text);
  else
    DisposePtrTagged(record->text);
  DisposePtrTagged(r);
}

// The result is 1 on failure as well, and the buffer is then left untouched.
int16_t GetEncodedStringBytes(const EncodedString* record, char* buffer, int32_t bufferSize,
                              int32_t encoding) {
  if (!record || !record->text || !buffer || bufferSize <= 0) return 1;
  int32_t count = 0;
  const TextEncodingCode code = ConverterCode(encoding);
  auto* out = static_cast<char*>(ConvertTextEncoding(record->text, 0, static_cast<int32_t>(record->length),
                                                     kEncodingUtf16, code, &count));
  if (!out) return 1;
  const int32_t unit = encoding == 256 ? 2 : 1;
  const int64_t available = int64_t{count} * unit;
  const int32_t n = static_cast<int32_t>(available < bufferSize ? available : bufferSize);
  if (n > 0) {
    std::memcpy(buffer, out, static_cast<size_t>(n));
    // Truncated output gives up its last byte for the terminator: "abc" into three bytes of Mac
    // Roman leaves "ab".
    buffer[n - 1] = 0;
    if (encoding == 256 && n >= 2) buffer[n - 2] = 0;
  }
  ReleaseScratchBuffer(out);
  return 1;
}

void GetUnicodeStringChars(const EncodedString* record, int32_t start, int32_t count, uint16_t* buffer) {
  if (!record || !record->text || !buffer) return;
  // Units left after start, without the terminator: "hello" has length 6, so start 3 leaves 2
  // however large count is.
  int32_t n = static_cast<int32_t>(record->length) - 1 - start;
  if (count < n) n = count;
  if (start < 0) n = 0;
  if (n > 0) std::memcpy(buffer, record->text + start, static_cast<size_t>(n) * 2);
  // The terminator comes on top of the copied units, so the buffer needs room for count + 1.
  buffer[n > 0 ? n : 0] = 0;
}

void LayoutUnicodeTextBox(bool draw, const EncodedString* record, bool wrap, const Rect* box,
                          int32_t justification, int16_t* outWidth, int16_t* outHeight,
                          int16_t* outBaseline) {
  if (!record || !record->text || record->length <= 1 || !box) {
    if (outWidth) *outWidth = 0;
    if (outHeight) *outHeight = 0;
    if (outBaseline) *outBaseline = 0;
    return;
  }
  const std::vector<uint16_t> text(record->text, record->text + record->length - 1);
  const int32_t n = static_cast<int32_t>(text.size());
  FontInfoF info{};
  GetFontInfo(&info);
  const float boxWidth = static_cast<float>(box->right - box->left);
  std::vector<Line> lines;
  // Running to i == n closes the last paragraph; text ending in a line break therefore gets a
  // final empty line.
  for (int32_t start = 0, i = 0; i <= n; ++i) {
    if (i == n || text[static_cast<size_t>(i)] == '\r' || text[static_cast<size_t>(i)] == '\n') {
      BreakParagraph(text.data(), start, i, wrap, boxWidth, lines);
      // Steps over the second half of a CR LF pair, which would otherwise count as another empty
      // paragraph.
      if (i < n && text[static_cast<size_t>(i)] == '\r' && i + 1 < n && text[static_cast<size_t>(i) + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  float y = box->top, widest = 0;
  GraphicsPort* port = GetQDThePort();
  for (const Line& line : lines) {
    if (line.width > widest) widest = line.width;
    if (draw && port) {
      float x = box->left;
      if (justification == 0xFFFF) x = box->right - line.width;
      else if (justification == 1) x = box->left + (boxWidth - line.width) / 2;
      // The pen is set afresh for each line since drawing may advance it. It sits on the baseline,
      // one ascent below the line's top.
      port->PnLocF[0] = x;
      port->PnLocF[1] = y + info.ascent;
      port->PnLoc = Point{SaturateToInt16(y + info.ascent), SaturateToInt16(x)};
      DrawUTF16TextInPort(port, text.data(), line.start, line.count, true, 0);
    }
    y += info.ascent + info.descent;
  }
  // Wrapped text reports the box width, even if every line is narrower.
  if (outWidth) {
    if (wrap)
      *outWidth = SaturateToInt16(boxWidth);
    else
      *outWidth = SaturateToInt16(widest + 0.5f);
  }
  // Line count times ascent plus descent, not limited to the box: three lines of 10 + 3 give 39.
  if (outHeight) *outHeight = SaturateToInt16(y - box->top);
  if (outBaseline) *outBaseline = static_cast<int16_t>(info.ascent);
}
