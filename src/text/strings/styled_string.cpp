// Styled strings. Sections: queries; reading a header; writing a header;
// conversions; editing.
#include "foundation/saturate.h"
#include "text/strings/styled_string.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "graphics/fonts/fonts.h"
#include "score/score_resolution.h"
#include "text/text_host.h"

namespace {

// A styled string is the marker, an 'A', the style and run counts, the style blocks, the runs, the
// header end and then the plain text. Each number or name field ends with a separator, while the
// flags byte of a style block has none.
constexpr char kMarker = 0x01;
constexpr char kHeaderEnd = 0x02;
constexpr char kSeparator = 0x03;
// A longer field is cut here, and its remaining bytes are read as the next field.
constexpr size_t kLongestField = 253;
// Style indexes are 16-bit, which bounds both tables.
constexpr int32_t kMostEntries = 32767;

// Works at 72 dpi and puts the output resolution back.
class At72Dpi {
 public:
  // Reading a header scales its sizes to the output resolution, while writing puts them out as
  // they are. An edit that reads and writes therefore has to run at 72 dpi, or each round trip
  // would scale the sizes again. The destructor restores the resolution on every return path.
  At72Dpi() : saved_(GetResolution()) { SetResolution(72); }
  ~At72Dpi() { SetResolution(saved_); }
  At72Dpi(const At72Dpi&) = delete;
  At72Dpi& operator=(const At72Dpi&) = delete;

 private:
  int16_t saved_;
};

// Returns a NUL-terminated block that the caller releases with DisposeStyledString, or null when
// the allocation fails.
StyledString NewStringBlock(const std::string& bytes) {
  Ptr block = NewPtrTagged(static_cast<int32_t>(bytes.size() + 1), MakeTag("escs"));
  if (!block) return nullptr;
  std::memcpy(block, bytes.data(), bytes.size());
  block[bytes.size()] = 0;
  return block;
}

// The handle holds exactly these bytes; a caller that wants a terminating NUL has to include it.
Handle NewHandleFrom(const std::string& bytes, FourCharTag tag) {
  Handle handle = NewHandleTagged(static_cast<int32_t>(bytes.size()), tag);
  if (handle && !bytes.empty()) std::memcpy(*handle, bytes.data(), bytes.size());
  return handle;
}

std::string HandleBytes(Handle handle) {
  if (!handle || !*handle) return {};
  return std::string(*handle, static_cast<size_t>(GetHandleSize(handle)));
}

size_t TextLength(const char* text) { return text ? std::strlen(text) : 0; }

// Works in 64 bits so that lengths are compared before they are narrowed. If low exceeds high,
// high wins.
int32_t Clamp32(int64_t value, int64_t low, int64_t high) {
  return static_cast<int32_t>(std::min(std::max(value, low), high));
}

}  // namespace

// ---- Queries ----

bool IsStyledString(const char* string) { return string && string[0] == kMarker; }

// If the header end is absent the whole string counts as header, which leaves an empty text.
int32_t GetStyledStringHeaderLength(const char* string) {
  if (!IsStyledString(string)) return 0;
  const char* end = std::strchr(string, kHeaderEnd);
  return static_cast<int32_t>(end ? end - string + 1 : std::strlen(string));
}

// The result points into the given string, so it lives no longer than that string. Null stays
// null.
const char* GetStyledStringText(const char* string) {
  return string ? string + GetStyledStringHeaderLength(string) : string;
}

// byteLength covers header and text together; a length shorter than the header gives 0.
const char* SkipStyledStringHeader(const char* string, int32_t byteLength, int32_t* outLength) {
  const int32_t header = GetStyledStringHeaderLength(string);
  if (outLength) *outLength = std::max(byteLength - header, 0);
  return string ? string + header : string;
}

int32_t GetStyledStringLength(const char* string) {
  return static_cast<int32_t>(TextLength(GetStyledStringText(string)));
}

// The offset counts text bytes, without the header. Every query converts the whole header, so a
// loop over many offsets is better served by one record. Returns 0 for plain text, an offset
// outside the text or a damaged header, and then leaves out untouched.
int16_t GetStyledStringStyleAt(const char* string, int32_t offset, TextStyle* out) {
  if (!IsStyledString(string) || offset < 0 || offset >= GetStyledStringLength(string)) return 0;
  TEStyleRecord* record = CvtTextDataToStyleHandle(string);
  if (!record) return 0;
  const int32_t run = FindStyleRunIndex(offset, record);
  const bool found = run >= 0;
  if (found && out) *out = StyleEntryToTextStyle(record->styleTable[record->runs[run].styleIndex]);
  DisposeTEStyleRecord(record);
  return found ? 1 : 0;
}

// ---- Reading a header ----

namespace {

// Reads stay below length. Past the end a field is empty and a number is 0, so a truncated header
// runs on harmlessly to the final check in CvtTextDataToStyleHandle.
struct HeaderCursor {
  const char* bytes;
  size_t length;  // up to the terminating NUL
  size_t at;

  // The bytes up to the next separator, at most kLongestField of them; the
  // separator that ends the field is consumed.
  std::string Field() {
    if (at >= length) return {};  // at the end of the string
    const size_t start = at;
    while (at < length && bytes[at] != kSeparator && at - start < kLongestField) ++at;
    std::string text(bytes + start, at - start);
    if (at < length && bytes[at] == kSeparator) ++at;
    return text;
  }
  int64_t Integer() {
    const std::string text = Field();
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    // Holding the value to 32 bits here makes the later narrowing of run starts lossless.
    return std::clamp<long long>(value, INT32_MIN, INT32_MAX);
  }
  double Float() {
    const double value = std::strtod(Field().c_str(), nullptr);
    // An infinity or NaN becomes 0, since converting it to an integer would be undefined.
    return std::isfinite(value) ? std::clamp(value, -32768.0, 32767.0) : 0.0;
  }
};

// Values as the header states them, before scaling. Each block inherits from the one before, and
// inheriting scaled values would scale them twice.
struct RawStyle {
  double size = 0, lineHeight = 0, ascent = 0;
  int16_t font = 0;
  uint8_t face = 0;
  RGBColor colour{};
};

// The fraction is dropped before scaling, so 11.6 counts as 11.
int16_t ScaledWhole(double value) { return SaturateToInt16(ScaleToResolution(static_cast<int32_t>(value))); }

int16_t FontFromName(const std::string& name) {
  int16_t number = 1;
  char substitute[256] = "";
  GetIDFontSelonNom(name.c_str(), &number, substitute);
  return number;
}

void ReportDamagedHeader() {
  WriteAppLogLine("CvtTextDataToStyleHandle: wrong style structure, deleting styled text");
}

}  // namespace

// Builds a record the caller must release with DisposeTEStyleRecord. Returns null for plain text
// and for a damaged header, and callers then treat the text as unstyled. Sizes come out at the
// current output resolution.
TEStyleRecord* CvtTextDataToStyleHandle(const char* string) {
  if (!IsStyledString(string)) return nullptr;
  HeaderCursor cursor{string, std::strlen(string), 0};
  // A string of the marker alone has length 1, so the start is held to the end of the string.
  cursor.at = std::min<size_t>(2, cursor.length);  // the 'A' is not looked at
  const size_t headerEnd = static_cast<size_t>(GetStyledStringHeaderLength(string));
  const int64_t textLength = static_cast<int64_t>(cursor.length - headerEnd);

  // Every style block takes at least one byte and every run two, so the
  // counts cannot exceed what the header holds.
  const int64_t styleCount = cursor.Integer();
  const int64_t runCount = cursor.Integer();
  const int64_t room = static_cast<int64_t>(headerEnd);
  // A header of 20 bytes admits at most 20 styles and 10 runs. The test on runs is stricter by one
  // at the upper bound because the end mark takes an entry too.
  if (styleCount < 0 || runCount < 0 || styleCount > std::min<int64_t>(room, kMostEntries) ||
      runCount >= std::min<int64_t>(room / 2 + 1, kMostEntries)) {
    ReportDamagedHeader();
    return nullptr;
  }

  TEStyleRecord* record = new TEStyleRecord;
  record->styleTable.reserve(static_cast<size_t>(styleCount));
  RawStyle previous;
  for (int64_t i = 0; i < styleCount; ++i) {
    // The flags are one raw byte, not a field with a separator. A bit that is not set leaves the
    // previous block's value in place.
    const uint8_t flags = cursor.at < cursor.length ? static_cast<uint8_t>(cursor.bytes[cursor.at++]) : 0;
    RawStyle raw = previous;
    if (flags & 0x04) {
      raw.size = cursor.Float();
      raw.lineHeight = cursor.Float();
      raw.ascent = cursor.Float();
    }
    if (flags & 0x01) raw.font = FontFromName(cursor.Field());
    if (flags & 0x02) raw.face = static_cast<uint8_t>(std::clamp<int64_t>(cursor.Integer(), 0, 255));
    if (flags & 0x08) {
      raw.colour.red = static_cast<uint16_t>(std::clamp<int64_t>(cursor.Integer(), 0, 65535));
      raw.colour.green = static_cast<uint16_t>(std::clamp<int64_t>(cursor.Integer(), 0, 65535));
      raw.colour.blue = static_cast<uint16_t>(std::clamp<int64_t>(cursor.Integer(), 0, 65535));
    }
    StyleTableEntry entry{};
    entry.stHeight = ScaledWhole(raw.lineHeight);
    entry.stAscent = ScaledWhole(raw.ascent);
    entry.stFont = raw.font;
    entry.stFace = raw.face;
    // A size with no whole part, such as 0 or 0.4, becomes 12.
    entry.stSize = ScaledWhole(static_cast<int32_t>(raw.size) == 0 ? 12.0 : raw.size);
    entry.stColor = raw.colour;
    record->styleTable.push_back(entry);
    previous = raw;
  }

  // The header stores the end mark after the runs but does not count it, hence one entry more.
  record->runs.resize(static_cast<size_t>(runCount + 1));
  bool indexesSound = true;
  for (StyleRun& run : record->runs) {
    const int64_t start = cursor.Integer();
    const int64_t index = cursor.Integer();
    run.startChar = static_cast<int32_t>(start);
    run.styleIndex = SaturateToInt16(index);
    // The end mark names no style, so its index is exempt from the check.
    if (&run != &record->runs.back() && (index < 0 || index >= styleCount)) indexesSound = false;
  }

  // The header must end right after the runs, and the runs must name styles
  // of the table and lie in order within the text.
  bool sound = indexesSound && cursor.at + 1 == headerEnd && string[cursor.at] == kHeaderEnd;
  // Equal starts pass, and so does a start exactly at the end of the text. A decreasing start
  // means the header is damaged.
  for (size_t i = 0; sound && i + 1 < record->runs.size(); ++i) {
    const int32_t start = record->runs[i].startChar;
    if (start < 0 || start > textLength || (i > 0 && start < record->runs[i - 1].startChar)) sound = false;
  }
  if (!sound) {
    ReportDamagedHeader();
    delete record;
    return nullptr;
  }

  // Joins neighbouring runs of one style. Unlike CompactStyleRuns, this leaves empty runs between
  // different styles in place.
  if (runCount >= 2) {
    std::vector<StyleRun> kept;
    for (size_t i = 0; i + 1 < record->runs.size(); ++i)
      if (kept.empty() || kept.back().styleIndex != record->runs[i].styleIndex) kept.push_back(record->runs[i]);
    kept.push_back(record->runs.back());
    record->runs = std::move(kept);
  }
  // The stored end mark is not relied on: its index is set here and its position follows from the
  // actual text length.
  record->runs.back().styleIndex = -1;
  SetStyleRecordLength(record, static_cast<int32_t>(textLength));
  return record;
}

// ---- Writing a header ----

namespace {

void AppendFloat(std::string& out, double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", value);
  out += text;
  out += kSeparator;
}

void AppendInt(std::string& out, int64_t value) {
  out += std::to_string(value);
  out += kSeparator;
}

// Each block holds just what differs from the block before, the first one being compared with an
// all-zero entry. The order of the fields must match the reader's: sizes, font name, face, colour.
void AppendStyleBlocks(std::string& out, const std::vector<StyleTableEntry>& styles) {
  StyleTableEntry previous{};
  for (const StyleTableEntry& entry : styles) {
    // The high bit keeps the flags clear of the control bytes. A change of face alone gives 0x82;
    // without that bit it would be 0x02, which is the header end.
    uint8_t flags = 0x80;
    std::string body;
    // A new font writes the sizes again even if the size is equal, because line height and ascent
    // depend on the font. A difference in height or ascent alone is not written.
    if (entry.stSize != previous.stSize || entry.stFont != previous.stFont) {
      AppendFloat(body, entry.stSize);
      AppendFloat(body, entry.stHeight);
      AppendFloat(body, entry.stAscent);
      flags |= 0x04;
      if (entry.stFont != previous.stFont) {
        char name[256] = "";
        GetFontName(entry.stFont, name);
        // A control byte inside a font name would end the field or the header too early.
        for (char* c = name; *c; ++c)
          if (*c == kSeparator || *c == kHeaderEnd || *c == kMarker) *c = ' ';
        body += name;
        body += kSeparator;
        flags |= 0x01;
      }
    }
    if (entry.stFace != previous.stFace) {
      AppendInt(body, entry.stFace);
      flags |= 0x02;
    }
    if (entry.stColor.red != previous.stColor.red || entry.stColor.green != previous.stColor.green ||
        entry.stColor.blue != previous.stColor.blue) {
      AppendInt(body, entry.stColor.red);
      AppendInt(body, entry.stColor.green);
      AppendInt(body, entry.stColor.blue);
      flags |= 0x08;
    }
    out += static_cast<char>(flags);
    out += body;
    previous = entry;
  }
}

// The count leaves out the end mark but the loop writes it: two runs give a count of 2 followed by
// three pairs.
std::string HeaderBytes(const std::vector<StyleTableEntry>& styles, const std::vector<StyleRun>& runs) {
  std::string out;
  out += kMarker;
  out += 'A';
  AppendInt(out, static_cast<int64_t>(styles.size()));
  AppendInt(out, static_cast<int64_t>(runs.size()) - 1);
  AppendStyleBlocks(out, styles);
  for (const StyleRun& run : runs) {
    AppendInt(out, run.startChar);
    AppendInt(out, run.styleIndex);
  }
  out += kHeaderEnd;
  return out;
}

std::string RecordHeader(const TEStyleRecord& record) { return HeaderBytes(record.styleTable, record.runs); }

StyleTableEntry EntryFromTextStyle(const TextStyle* style) {
  StyleTableEntry entry{};
  if (!style) return entry;
  entry.stFont = style->tsFont;
  entry.stFace = style->tsFace;
  entry.stSize = style->tsSize;
  entry.stColor = style->tsColor;
  FontMetricsF metrics{};
  GetFontMetrics(style->tsFont, style->tsSize, &metrics);
  auto musicFont = TextHost().GetMusicFontNumber;
  if (musicFont && musicFont() == style->tsFont) {
    // The music font's ascent and descent are far taller than its glyphs.
    metrics.ascent /= 4;
    metrics.descent /= 4;
  }
  entry.stHeight = static_cast<int16_t>(metrics.ascent + metrics.descent + metrics.leading);
  entry.stAscent = static_cast<int16_t>(metrics.ascent);
  return entry;
}

}  // namespace

// With outStyle, a record of a single run needs no header: its style goes to outStyle and the
// handle is empty. Without outStyle the header is written even for one run. The caller owns the
// handle in each case.
Handle StyleRecordToStyledHeader(const TEStyleRecord* record, TextStyle* outStyle) {
  if (!record) return NewHandleFrom({}, MakeTag("styl"));
  if (outStyle && record->runs.size() < 3) {
    if (record->runs.size() >= 2 && !record->styleTable.empty()) {
      const int16_t index = record->runs[0].styleIndex;
      if (index >= 0 && static_cast<size_t>(index) < record->styleTable.size())
        *outStyle = StyleEntryToTextStyle(record->styleTable[static_cast<size_t>(index)]);
    }
    return NewHandleFrom({}, MakeTag("styl"));
  }
  Handle header = NewHandleFrom(RecordHeader(*record), MakeTag("styl"));
  if (outStyle && !record->runs.empty()) {
    const int16_t index = record->runs[0].styleIndex;
    if (index >= 0 && static_cast<size_t>(index) < record->styleTable.size())
      *outStyle = StyleEntryToTextStyle(record->styleTable[static_cast<size_t>(index)]);
  }
  return header;
}

// Builds a header for part of a text, with starts counted from `from`. Take style A at 0, style B
// at 4 and the range 2..8: the result has A at 0, B at 4 - 2 = 2 and the end mark at 8 - 2 + 1 =
// 7. With outStyle, A is returned there instead, and the header starts with B.
Handle StyledHeaderForRange(const TEStyleRecord* record, int32_t from, int32_t to, const TextStyle* baseStyle,
                            TextStyle* outStyle) {
  const StyleTableEntry base = EntryFromTextStyle(baseStyle);
  if (!record) return NewHandleFrom({}, MakeTag("styl"));
  // An index outside the table, such as the end mark's -1, gives the base style.
  auto styleOf = [&](size_t run) {
    const int16_t index = record->runs[run].styleIndex;
    return index >= 0 && static_cast<size_t>(index) < record->styleTable.size() ? record->styleTable[static_cast<size_t>(index)]
                                                                            : base;
  };
  std::vector<StyleTableEntry> styles;
  std::vector<StyleRun> runs;
  auto addRun = [&](int32_t start, const StyleTableEntry& entry) {
    // Equal styles share one table entry, so the new table holds just the styles the range uses.
    for (size_t i = 0; i < styles.size(); ++i)
      if (SameStyleEntry(styles[i], entry)) {
        ++styles[i].stCount;
        runs.push_back({start, static_cast<int16_t>(i)});
        return;
      }
    styles.push_back(entry);
    styles.back().stCount = 1;
    runs.push_back({start, static_cast<int16_t>(styles.size() - 1)});
  };
  // Finds the first run that starts after `from`; the run before it is the one that covers `from`.
  size_t first = 0;
  while (first < record->runs.size() && record->runs[first].startChar <= from) ++first;
  const StyleTableEntry atFrom = first < record->runs.size() && first > 0 ? styleOf(first - 1) : base;
  if (outStyle)
    *outStyle = StyleEntryToTextStyle(atFrom);
  else
    addRun(0, atFrom);
  for (size_t i = first; i < record->runs.size() && record->runs[i].startChar < to; ++i)
    addRun(record->runs[i].startChar - from, i + 1 == record->runs.size() ? base : styleOf(i));
  // With outStyle, a range in one style leaves nothing to write, and an empty handle says so.
  if (styles.empty()) return NewHandleFrom({}, MakeTag("styl"));
  runs.push_back({to - from + 1, -1});
  return NewHandleFrom(HeaderBytes(styles, runs), MakeTag("styl"));
}

// Styles are matched by value, because the two tables number them differently. The source's end
// mark is not copied, so its last style runs on past the inserted text until the next run;
// InsertStyledText starts the old style again there.
void CopyStyleRunsInto(const TEStyleRecord* source, TEStyleRecord* destination, int32_t offset) {
  if (!source || !destination) return;
  for (size_t i = 0; i + 1 < source->runs.size(); ++i) {
    const int16_t index = source->runs[i].styleIndex;
    if (index < 0 || static_cast<size_t>(index) >= source->styleTable.size()) continue;
    const int16_t at = FindOrAddStyleTableEntry(destination, source->styleTable[static_cast<size_t>(index)]);
    SplitStyleRunAt(source->runs[i].startChar + offset, at, destination);
  }
  CompactStyleRuns(destination);
}

// The bytes need no terminating NUL: the count bounds the read, and an earlier NUL ends it. The
// handle holds the text without header or NUL.
Handle GetStyledStringTextHandle(const char* bytes, int32_t byteCount) {
  if (!bytes || byteCount <= 0) return NewHandleFrom({}, MakeTag("aaa1"));
  const std::string all(bytes, strnlen(bytes, static_cast<size_t>(byteCount)));
  size_t header = 0;
  if (!all.empty() && all[0] == kMarker) {
    const size_t end = all.find(kHeaderEnd);
    header = end == std::string::npos ? all.size() : end + 1;
  }
  return NewHandleFrom(all.substr(header), MakeTag("aaa1"));
}

// Rewrites the header from its parsed form. Capacity includes the terminating NUL. Returns false,
// with out untouched, for a plain string or an unusable buffer.
bool NormalizeStyledString(const char* text, char* out, int32_t capacity) {
  if (!IsStyledString(text) || !out || capacity <= 0) return false;
  std::string body = GetStyledStringText(text);
  std::string header;
  if (TEStyleRecord* record = CvtTextDataToStyleHandle(text)) {
    header = RecordHeader(*record);
    DisposeTEStyleRecord(record);
  } else {
    // A damaged header: the text part stays, as plain text.
    while (!body.empty() && body[0] == kMarker) body.erase(0, 1);
  }
  const size_t room = static_cast<size_t>(capacity - 1);
  // A header cut short would be unreadable, so it is dropped whole and the text is kept as plain
  // text, shortened if it still does not fit.
  if (header.size() + body.size() > room) {
    header.clear();
    // The cut backs up to the start of a UTF-8 sequence. With room for 4 bytes and a two-byte
    // character at 3 and 4, byte 4 is a continuation byte, so the cut moves to 3.
    size_t cut = std::min(room, body.size());
    if (cut < body.size())
      while (cut > 0 && (static_cast<uint8_t>(body[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    body.resize(cut);
  }
  const std::string result = header + body;
  std::memcpy(out, result.c_str(), result.size() + 1);
  return true;
}

// ---- Editing ----

StyledString CopyStyledSubstring(const char* string, int32_t from, int32_t to, const TextStyle* baseStyle) {
  At72Dpi at72;
  const char* text = GetStyledStringText(string);
  const int64_t length = static_cast<int64_t>(TextLength(text));
  from = Clamp32(from, 0, length);
  to = Clamp32(to, 0, length);
  std::string result;
  if (to > from) {
    const std::string part(text + from, static_cast<size_t>(to - from));
    if (TEStyleRecord* record = IsStyledString(string) ? CvtTextDataToStyleHandle(string) : nullptr) {
      // The null outStyle makes the header name the style at the start of the range as well, so
      // the copy stands on its own.
      Handle header = StyledHeaderForRange(record, from, to, baseStyle, nullptr);
      result = HandleBytes(header);
      if (header) DisposeHandle(header);
      DisposeTEStyleRecord(record);
    }
    result += part;
  }
  return NewStringBlock(result);
}

// Text beyond textLength is dropped along with the range. When nothing remains, the result is an
// empty string without a header.
StyledString DeleteStyledRange(const char* string, int32_t from, int32_t to, int32_t textLength) {
  At72Dpi at72;
  const char* text = GetStyledStringText(string);
  const int32_t length = Clamp32(textLength, 0, static_cast<int64_t>(TextLength(text)));
  from = Clamp32(from, 0, length);
  // Starting the clamp at `from` turns a reversed range into an empty one.
  to = Clamp32(to, from, length);
  const int32_t newLength = length - (to - from);
  std::string bytes;
  if (text) {
    bytes.assign(text, static_cast<size_t>(from));
    bytes.append(text + to, static_cast<size_t>(length - to));
  }
  std::string header;
  if (newLength > 0 && IsStyledString(string))
    if (TEStyleRecord* record = CvtTextDataToStyleHandle(string)) {
      DeleteStyleRunRange(record, from, to);
      SetStyleRecordLength(record, newLength);
      header = RecordHeader(*record);
      DisposeTEStyleRecord(record);
    }
  return NewStringBlock(header + bytes);
}

// Returns a new block and releases neither argument. Lengths and position count text bytes,
// without headers. If neither side has a readable header, the result is plain.
StyledString InsertStyledText(const char* source, int32_t sourceLength, const char* destination, int32_t position,
                              int32_t destinationLength) {
  At72Dpi at72;
  const char* sourceText = GetStyledStringText(source);
  const char* destinationText = GetStyledStringText(destination);
  const int32_t sourceCount = Clamp32(sourceLength, 0, static_cast<int64_t>(TextLength(sourceText)));
  const int32_t destinationCount =
      Clamp32(destinationLength, 0, static_cast<int64_t>(TextLength(destinationText)));
  // With nothing to insert, the destination is copied whole, header included.
  if (sourceCount == 0) return NewStringBlock(destination ? destination : "");
  const int32_t p = Clamp32(position, 0, destinationCount);
  const int32_t total = destinationCount + sourceCount;

  std::string bytes;
  if (destinationText) bytes.assign(destinationText, static_cast<size_t>(p));
  bytes.append(sourceText, static_cast<size_t>(sourceCount));
  if (destinationText) bytes.append(destinationText + p, static_cast<size_t>(destinationCount - p));

  TEStyleRecord* from = IsStyledString(source) ? CvtTextDataToStyleHandle(source) : nullptr;
  TEStyleRecord* into = IsStyledString(destination) ? CvtTextDataToStyleHandle(destination) : nullptr;
  // The given lengths may be shorter than the texts, so both end marks are first moved to the part
  // in use.
  if (from) SetStyleRecordLength(from, sourceCount);
  if (into) SetStyleRecordLength(into, destinationCount);
  std::string header;
  if (from && into) {
    // The style at the position is noted before anything moves. Insert "XY" in style B at 3 of
    // "abcdef" in style A: the end mark moves from 7 to 9, B starts at 3, and A must start again
    // at 5 for "def" to keep it.
    const int32_t held = p < destinationCount ? FindStyleRunIndex(p, into) : -1;
    const int16_t heldStyle = held >= 0 ? into->runs[static_cast<size_t>(held)].styleIndex : -1;
    OffsetStyleRuns(into, p, sourceCount);
    CopyStyleRunsInto(from, into, p);
    const int32_t after = p + sourceCount;
    bool startsThere = false;
    // A destination run that began exactly at p has moved to this place and already restores its
    // style, so no split is needed.
    for (const StyleRun& run : into->runs) startsThere = startsThere || run.startChar == after;
    if (heldStyle >= 0 && after < total && !startsThere) SplitStyleRunAt(after, heldStyle, into);
    SetStyleRecordLength(into, total);
    CompactStyleRuns(into);
    header = RecordHeader(*into);
  } else if (from) {
    // The source's styles cover the whole result, its runs kept on its own text.
    OffsetStyleRuns(from, 0, p);
    // Destination text before the insertion takes the source's first style: with p = 3, starts 0
    // and 2 become 3 and 5, and then 0 and 5.
    if (!from->runs.empty()) from->runs[0].startChar = 0;
    SetStyleRecordLength(from, total);
    header = RecordHeader(*from);
  } else if (into) {
    // The inserted text takes the style of the run that held the position.
    OffsetStyleRuns(into, p + 1, sourceCount);
    // Runs starting after p have moved, while one starting exactly at p stayed and now covers the
    // inserted bytes too.
    SetStyleRecordLength(into, total);
    header = RecordHeader(*into);
  }
  if (from) DisposeTEStyleRecord(from);
  if (into) DisposeTEStyleRecord(into);
  return NewStringBlock(header + bytes);
}

// Takes over target, which must not be used afterwards; a null target counts as empty. The
// position is clamped to the target's length, so a target of 20 bytes gets the text at 20.
StyledString AppendStyledSubstring(const char* string, int32_t from, int32_t to, StyledString target) {
  StyledString range = CopyStyledSubstring(string, from, to, nullptr);
  StyledString result =
      InsertStyledText(range, GetStyledStringLength(range), target, 9999, GetStyledStringLength(target));
  // The result is a separate block, so both inputs can go once it is made.
  DisposeStyledString(range);
  DisposeStyledString(target);
  return result;
}

// Consumes target in the same way. A text with a readable header of its own keeps those styles,
// and the given style is then unused.
StyledString AppendPlainTextWithStyle(const char* text, const TextStyle* style, StyledString target) {
  StyledString made = MakeStyleRunsFromString(text, style);
  StyledString result =
      InsertStyledText(made, GetStyledStringLength(made), target, 9999, GetStyledStringLength(target));
  DisposeStyledString(made);
  DisposeStyledString(target);
  return result;
}

// The given style applies to plain text and to text whose header cannot be read; that header is
// dropped and a new one with a single run takes its place.
StyledString MakeStyleRunsFromString(const char* text, const TextStyle* style) {
  At72Dpi at72;
  const std::string body = GetStyledStringText(text) ? GetStyledStringText(text) : "";
  TEStyleRecord* record = IsStyledString(text) ? CvtTextDataToStyleHandle(text) : nullptr;
  if (!record) {
    record = NewTEStyleRecord();
    ResetScoreStyleRecord(record, style, static_cast<int32_t>(body.size()));
  }
  const std::string header = RecordHeader(*record);
  DisposeTEStyleRecord(record);
  return NewStringBlock(header + body);
}

// Puts a separator after the text of each run: "abcdef" with runs at 0 and 3 becomes "abc", a
// separator, "def" and a separator. Without a readable header the string is copied with no marks.
// A NUL ends the result in both cases.
Handle StyledStringToRunMarkedText(const char* string, int32_t byteLength) {
  At72Dpi at72;
  const char* text = GetStyledStringText(string);
  const int32_t header = GetStyledStringHeaderLength(string);
  const size_t length = static_cast<size_t>(Clamp32(byteLength - header, 0, static_cast<int64_t>(TextLength(text))));
  std::string out;
  TEStyleRecord* record = IsStyledString(string) ? CvtTextDataToStyleHandle(string) : nullptr;
  if (!record) {
    if (string) out.assign(string, string + std::min(static_cast<size_t>(std::max(byteLength, 0)), TextLength(string)));
  } else {
    const std::vector<StyleRun>& runs = record->runs;
    // Bytes before the first run stay with it, so that nothing is lost.
    size_t at = 0;
    for (size_t i = 0; i + 1 < runs.size(); ++i) {
      // The last run ends at the text length, since the end mark lies one byte beyond it.
      const size_t end = i + 2 < runs.size() ? std::min(static_cast<size_t>(runs[i + 1].startChar), length) : length;
      if (end > at) out.append(text + at, end - at), at = end;
      // An empty run gets its separator too, so the number of marks equals the number of runs,
      // which is how StyledStringFromRunMarkedText pairs them.
      out += kSeparator;
    }
    DisposeTEStyleRecord(record);
  }
  out += '\0';
  return NewHandleFrom(out, MakeTag("irun"));
}

// Reverses StyledStringToRunMarkedText, taking the styles from the template and the run lengths
// from the marks. With two runs and the text "ab", mark, "cdef", mark, the second run starts at 2.
// Without a readable template header the marked text is returned as it stands.
Handle StyledStringFromRunMarkedText(const char* templateString, int32_t, const char* markedText) {
  At72Dpi at72;
  const std::string marked = markedText ? markedText : "";
  TEStyleRecord* record = IsStyledString(templateString) ? CvtTextDataToStyleHandle(templateString) : nullptr;
  if (!record) return NewHandleFrom(marked + '\0', MakeTag("irun"));
  std::string text;
  size_t mark = 0;
  const size_t runCount = record->runs.size() - 1;
  for (char c : marked) {
    if (c != kSeparator) {
      text += c;
      continue;
    }
    // The first mark ends run 0 and so places run 1; the last expected one lands on the end mark.
    // Surplus marks are dropped and do not enter the text.
    if (++mark <= runCount) record->runs[mark].startChar = static_cast<int32_t>(text.size());
  }
  // Runs that no mark reached keep their order within the new text.
  const int32_t length = static_cast<int32_t>(text.size());
  for (size_t i = 0; i + 1 < record->runs.size(); ++i) {
    int32_t& start = record->runs[i].startChar;
    // The previous start is already within the length, so the bounds stay in order. In a new text
    // of 4 bytes, a run left at 10 moves to 4, where it holds no text and SetStyleRecordLength
    // removes it.
    start = std::clamp(start, i ? record->runs[i - 1].startChar : 0, length);
  }
  SetStyleRecordLength(record, length);
  const std::string header = RecordHeader(*record);
  DisposeTEStyleRecord(record);
  return NewHandleFrom(header + text + '\0', MakeTag("irun"));
}

void DisposeStyledString(StyledString string) {
  if (string) DisposePtrTagged(string);
}
