// Text conversions through UTF-16.
//
// Sections: scratch buffers; decoding steps (code pages, UTF-8, Shift-JIS,
// HTML, UTF-16); line ends; encoding steps; ConvertTextEncoding and the file
// readers; detection; single characters and navigation; UTF-16 strings and
// case; the fixed-pair family; character sets.
#include "foundation/text/text_encoding.h"


#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "foundation/text/charset_tables.h"
#include "foundation/memory/memory.h"

namespace {

// Bytes per slot. A UnitBuffer takes (units + 1) * 2 bytes, so texts of up to 511 units fit a slot
// and spare a memory block.
constexpr int32_t kScratchSize = 1024;
constexpr int kScratchSlotCount = 4;
constexpr FourCharTag kScratchTag = MakeTag("sbut");
constexpr FourCharTag kResultTag = MakeTag("txcv");
constexpr FourCharTag kFileTag = MakeTag("txfl");
constexpr OSErr kWriteFailed = -36;  // ioErr
constexpr uint16_t kReplacement = 0xFFFD;
constexpr uint16_t kCR = 13;
constexpr uint16_t kLF = 10;
// Keeps every intermediate size (3 bytes per unit, and the line ends doubling)
// inside int32_t.
constexpr int64_t kMaxUnits = (INT32_MAX / 8) - 16;

// ---- Scratch buffers ----

struct ScratchBufferSlot {
  uint8_t inUse;
  Ptr buffer;
  FourCharTag tag;
};

ScratchBufferSlot gScratchSlots[kScratchSlotCount];
bool gScratchSlotsAllocated = false;
std::mutex gScratchLock;  // the slots are cheap to guard; callers on other threads stay safe

// How DecodeHtml reads bytes above 126. It is one setting for the whole process, so a change
// affects later HTML conversions by other callers too.
TextEncodingCode gHtmlHighByteMode = kEncodingWindows1252;

// Runs with gScratchLock held. The flag is set first, so a failed allocation is not tried again;
// GetScratchBuffer passes over a slot whose buffer is null.
void AllocateScratchSlots() {
  gScratchSlotsAllocated = true;
  for (ScratchBufferSlot& slot : gScratchSlots) {
    slot.buffer = NewPtrTagged(kScratchSize, kScratchTag);
    slot.inUse = 0;
    slot.tag = 0;
  }
}

// A buffer of `units` 16-bit units plus a zero terminator that the count leaves out.
struct UnitBuffer {
  // Owned: the destructor releases it. Code that hands the buffer to a caller must set this to
  // null first, or the caller would receive a released buffer.
  uint16_t* data = nullptr;
  int32_t count = 0;
  UnitBuffer() = default;
  UnitBuffer(const UnitBuffer&) = delete;
  UnitBuffer& operator=(const UnitBuffer&) = delete;
  ~UnitBuffer() { ReleaseScratchBuffer(data); }

  // Call it on an empty buffer, since it overwrites data without releasing it. A count of 0 still
  // gives room for the terminator.
  bool Allocate(int64_t units) {
    if (units < 0 || units > kMaxUnits) return false;
    data = static_cast<uint16_t*>(GetScratchBuffer(static_cast<int32_t>((units + 1) * 2), kResultTag));
    count = 0;
    return data != nullptr;
  }
  void Swap(UnitBuffer& other) {
    std::swap(data, other.data);
    std::swap(count, other.count);
  }
  void Terminate() { data[count] = 0; }
};

// A byte result with a two-byte zero terminator after its length.
char* NewByteResult(int64_t bytes) {
  if (bytes < 0 || bytes > INT32_MAX - 16) return nullptr;
  return static_cast<char*>(GetScratchBuffer(static_cast<int32_t>(bytes + 2), kResultTag));
}

// Writes at length and length + 1, so the buffer must have two bytes to spare, as NewByteResult
// provides. Two zeros end the text for byte readers and 16-bit readers alike.
void Finish(char* result, int32_t length, int32_t* lengthOut) {
  result[length] = 0;
  result[length + 1] = 0;
  if (lengthOut) *lengthOut = length;
}

template <typename T>
T* Fail(int32_t* lengthOut) {
  if (lengthOut) *lengthOut = 0;
  return nullptr;
}

// Strips the line-end bits. Codes from kEncodingUtf16Text upward are folded into kEncodingUtf16,
// so the switches below need no case for them.
int Encoding(TextEncodingCode code) {
  uint32_t e = code & kEncodingMask;
  return e >= kEncodingUtf16Text ? static_cast<int>(kEncodingUtf16) : static_cast<int>(e);
}

bool IsUtf16(TextEncodingCode code) { return Encoding(code) >= static_cast<int>(kEncodingUtf16); }

uint16_t ReadUnit(const void* text, int64_t index, bool swapped) {
  uint16_t unit;
  // Copied bytewise because the text may start at an odd address; the 64-bit index keeps index * 2
  // from overflowing.
  std::memcpy(&unit, static_cast<const uint8_t*>(text) + index * 2, 2);
  return swapped ? static_cast<uint16_t>((unit << 8) | (unit >> 8)) : unit;
}

}  // namespace

// ---- Decoding steps ----

uint16_t CodePageUnit(TextEncodingCode codePage, uint8_t byte) {
  if (byte < 0x80) return byte;
  switch (codePage) {
    case kEncodingCp437: return kCp437Table[byte - 0x80];
    // This table begins at 0x7F, one place before the other two, so byte 0x80 is entry 1. Entry 0
    // is used by the reverse search in CodePageByte.
    case kEncodingWindows1252: return kWindows1252Table[byte - 0x7F];
    default: return kMacRomanTable[byte - 0x80];
  }
}

// Returns the bytes used, 0 when none are available. A malformed sequence costs one byte, so
// decoding picks up again at the next byte and a loop over the text moves on. Example: C3 A9
// starts with value 3, then (3 << 6) | 0x29 = 233, U+00E9.
int32_t DecodeUtf8CodePoint(const uint8_t* s, int64_t available, uint32_t* codePoint) {
  if (available <= 0) return 0;
  const uint8_t lead = s[0];
  // A stray continuation byte, 0x80 to 0xBF, comes back as its own value and not as U+FFFD.
  // DetectTextEncoding depends on this when it steps byte by byte.
  if (lead < 0xC0) {
    *codePoint = lead;
    return 1;
  }
  int32_t need;
  uint32_t minimum;
  uint32_t value;
  if (lead < 0xE0) {
    need = 2, minimum = 0x80, value = lead & 0x1Fu;
  } else if (lead < 0xF0) {
    need = 3, minimum = 0x800, value = lead & 0x0Fu;
  } else if (lead < 0xF5) {
    need = 4, minimum = 0x10000, value = lead & 0x07u;
  } else {  // 5- and 6-byte forms, 0xFE, 0xFF
    *codePoint = kReplacement;
    return 1;
  }
  if (available < need) {
    *codePoint = kReplacement;
    return 1;
  }
  for (int32_t i = 1; i < need; ++i) {
    // The byte that breaks the sequence is not consumed, so an ASCII letter after a damaged lead
    // byte survives.
    if ((s[i] & 0xC0) != 0x80) {
      *codePoint = kReplacement;
      return 1;
    }
    value = (value << 6) | (s[i] & 0x3Fu);
  }
  // Overlong forms (an overlong "/" could slip past path checks), surrogates
  // and values past U+10FFFF are refused.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    *codePoint = kReplacement;
    return 1;
  }
  *codePoint = value;
  return need;
}

namespace {

// The caller must have room for two units. U+1F600 minus 0x10000 is 0xF600; its upper ten bits
// 0x3D give D83D, its lower ten 0x200 give DE00.
void AppendCodePoint(UnitBuffer& out, uint32_t codePoint) {
  if (codePoint >= 0x10000) {
    codePoint -= 0x10000;
    out.data[out.count++] = static_cast<uint16_t>(0xD800 + (codePoint >> 10));
    out.data[out.count++] = static_cast<uint16_t>(0xDC00 + (codePoint & 0x3FF));
  } else {
    out.data[out.count++] = static_cast<uint16_t>(codePoint);
  }
}

bool IsShiftJisLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsShiftJisTrail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// Binary search, so ShiftJisPairTable must stay ordered by code. The output may be null when the
// caller asks only whether the code exists, as detection does.
bool FindShiftJisCode(uint16_t code, uint16_t* unicode) {
  const ShiftJisPair* end = ShiftJisPairTable + kShiftJisPairCount;
  const ShiftJisPair* p = std::lower_bound(
      ShiftJisPairTable, end, code, [](const ShiftJisPair& pair, uint16_t c) { return pair.code < c; });
  if (p == end || p->code != code) return false;
  if (unicode) *unicode = p->unicode;
  return true;
}

uint16_t ShiftJisUnit(uint16_t code) {
  uint16_t unicode = kReplacement;
  FindShiftJisCode(code, &unicode);
  return unicode;
}

// Every decoder writes at most one unit per source unit (a surrogate pair
// always comes from at least two bytes), so `out` holds `length` units.
void DecodeCodePage(int encoding, const uint8_t* s, int32_t n, UnitBuffer& out) {
  for (int32_t i = 0; i < n; ++i) out.data[out.count++] = CodePageUnit(encoding, s[i]);
}

void DecodeUtf8(const uint8_t* s, int32_t n, UnitBuffer& out) {
  for (int32_t i = 0; i < n;) {
    // Most of a text is ASCII: its bytes are its units.
    if (s[i] < 0x80) {
      out.data[out.count++] = s[i++];
      continue;
    }
    uint32_t codePoint;
    i += DecodeUtf8CodePoint(s + i, n - i, &codePoint);
    AppendCodePoint(out, codePoint);
  }
}

void DecodeShiftJis(const uint8_t* s, int32_t n, UnitBuffer& out) {
  for (int32_t i = 0; i < n;) {
    const uint8_t b = s[i];
    if (b < 0x20) {
      out.data[out.count++] = b;
      ++i;
    } else if (i == n - 1 || !IsShiftJisLead(b)) {
      // The last byte has no partner, so even a lead byte there is looked up alone and gives
      // U+FFFD if the table lacks it.
      out.data[out.count++] = ShiftJisUnit(b);
      ++i;
    } else if (IsShiftJisTrail(s[i + 1])) {
      out.data[out.count++] = ShiftJisUnit(static_cast<uint16_t>(b << 8 | s[i + 1]));
      i += 2;
    } else {
      // A broken lead byte does not swallow the line end or letter after it.
      out.data[out.count++] = kReplacement;
      ++i;
    }
  }
}

uint8_t AsciiLower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c; }

// An entity or a decimal reference ended by ';' at s[0] == '&'; returns the
// bytes used, 0 when there is none.
int32_t DecodeHtmlEntity(const uint8_t* s, int32_t available, uint32_t* codePoint) {
  // Looks for ';' among the eight bytes after '&', which allows names of one to seven characters.
  // In "&amp;" it stands at 4, so the name has 3 characters and 5 bytes are used.
  int32_t nameLength = -1;
  for (int32_t i = 1; i <= 8 && i < available; ++i) {
    if (s[i] == ';') {
      nameLength = i - 1;
      break;
    }
  }
  if (nameLength < 1 || nameLength > 7) return 0;
  const uint8_t* name = s + 1;
  if (name[0] == '#') {
    // At most six digits: always a bounded value, never past U+10FFFF.
    if (nameLength < 2) return 0;
    uint32_t value = 0;
    for (int32_t i = 1; i < nameLength; ++i) {
      if (name[i] < '0' || name[i] > '9') return 0;
      value = value * 10 + (name[i] - '0');
    }
    // "&#0;" is refused, as a zero unit would end the text early for readers that stop at the
    // terminator; the '&' then stays as plain text.
    if (value == 0) return 0;
    *codePoint = (value >= 0xD800 && value <= 0xDFFF) ? kReplacement : value;
    return nameLength + 2;
  }
  for (const HtmlEntity* e = HtmlEntityTable; e->value != 0; ++e) {
    if (std::strlen(e->name) == static_cast<size_t>(nameLength) &&
        std::memcmp(e->name, name, static_cast<size_t>(nameLength)) == 0) {
      *codePoint = e->value;
      return nameLength + 2;
    }
  }
  return 0;
}

void DecodeHtml(const uint8_t* s, int32_t n, UnitBuffer& out) {
  for (int32_t i = 0; i < n;) {
    const uint8_t b = s[i];
    uint32_t codePoint;
    if (b > 126) {
      if (gHtmlHighByteMode == kEncodingUtf8) {
        // The sequence must be followed by one more byte of the text.
        int32_t used = DecodeUtf8CodePoint(s + i, n - i - 1, &codePoint);
        // For the last byte of the text nothing is available and codePoint was not set, so it gets
        // a value here and i moves on by one.
        if (used == 0) codePoint = kReplacement, used = 1;
        AppendCodePoint(out, codePoint);
        i += used;
        continue;
      }
      if (gHtmlHighByteMode == kEncodingMacRoman)
        out.data[out.count++] = CodePageUnit(kEncodingMacRoman, b);
      else if (gHtmlHighByteMode == kEncodingWindows1252)
        out.data[out.count++] = CodePageUnit(kEncodingWindows1252, b);
      else
        out.data[out.count++] = b;
      ++i;
    } else if (b == '<' && n - i >= 4 && AsciiLower(s[i + 1]) == 'b' && AsciiLower(s[i + 2]) == 'r' &&
               s[i + 3] == '>') {
      // The exact four bytes of "<br>", in either case, become a CR; "<br/>" and other tags pass
      // through as text. EncodeHtmlChar makes the reverse step.
      out.data[out.count++] = kCR;
      i += 4;
    } else if (b == '&') {
      int32_t used = DecodeHtmlEntity(s + i, n - i, &codePoint);
      if (used > 0) {
        AppendCodePoint(out, codePoint);
        i += used;
      } else {
        out.data[out.count++] = b;
        ++i;
      }
    } else {
      out.data[out.count++] = b;
      ++i;
    }
  }
}

// Decodes `length` source units from `start` into `out`.
bool DecodeToUnits(const void* text, int32_t start, int32_t length, TextEncodingCode source,
                   UnitBuffer& out) {
  // start and length count source units: 16-bit units for UTF-16, bytes for the rest.
  if (!out.Allocate(length)) return false;
  const int encoding = Encoding(source);
  if (encoding >= static_cast<int>(kEncodingUtf16)) {
    const bool swapped = encoding == static_cast<int>(kEncodingUtf16Swapped);
    for (int32_t i = 0; i < length; ++i) out.data[i] = ReadUnit(text, int64_t{start} + i, swapped);
    out.count = length;
  } else {
    const uint8_t* s = static_cast<const uint8_t*>(text) + start;
    switch (encoding) {
      case kEncodingHtml: DecodeHtml(s, length, out); break;
      case kEncodingUtf8: DecodeUtf8(s, length, out); break;
      case kEncodingShiftJis: DecodeShiftJis(s, length, out); break;
      default: DecodeCodePage(encoding, s, length, out); break;
    }
  }
  out.Terminate();
  return true;
}

// ---- Line ends ----

enum class LineEnd { kCR, kLF, kCRLF, kNone };

LineEnd LineEndOf(TextEncodingCode code) {
  switch (code & kLineEndsMask) {
    case kLineEndsCR: return LineEnd::kCR;
    case kLineEndsLF: return LineEnd::kLF;
    case kLineEndsCRLF: return LineEnd::kCRLF;
    default: return LineEnd::kNone;
  }
}

// The last line end found wins; a text with none counts as CR.
LineEnd FindLineEnds(const uint16_t* u, int32_t n) {
  // An LF right after a CR is not taken as a lone LF, so "a\r\nb" is CR LF; in "a\r\nb\nc" the
  // later LF wins. Lone CRs are not looked for: CR is the starting answer and stays when neither
  // other form occurs.
  LineEnd found = LineEnd::kCR;
  for (int32_t i = 0; i + 1 < n; ++i) {
    if (u[i] == kCR && u[i + 1] == kLF)
      found = LineEnd::kCRLF;
    else if (u[i] == kLF && (i == 0 || u[i - 1] != kCR))
      found = LineEnd::kLF;
  }
  return found;
}

int32_t MatchLineEnd(const uint16_t* u, int32_t n, int32_t i, LineEnd kind) {
  // Returns the units the line end takes, 0 for no match. For kind CR the CR of a CR LF matches
  // too, and its LF stays in the text.
  switch (kind) {
    case LineEnd::kCR: return u[i] == kCR ? 1 : 0;
    case LineEnd::kLF: return u[i] == kLF ? 1 : 0;
    case LineEnd::kCRLF: return (u[i] == kCR && i + 1 < n && u[i + 1] == kLF) ? 2 : 0;
    default: return 0;
  }
}

// Replaces every `from` sequence by `to`, into a buffer sized for the result
// (a text of CR alone doubles on its way to CR LF).
bool ConvertLineEnds(UnitBuffer& text, LineEnd from, LineEnd to) {
  // Works in two passes, counting the matches first so that the new buffer can be sized exactly.
  // Neither kind may be kNone, which ApplyLineEnds sees to.
  const int32_t toLength = to == LineEnd::kCRLF ? 2 : 1;
  const int32_t fromLength = from == LineEnd::kCRLF ? 2 : 1;
  int64_t matches = 0;
  for (int32_t i = 0; i < text.count;) {
    int32_t m = MatchLineEnd(text.data, text.count, i, from);
    matches += m ? 1 : 0;
    i += m ? m : 1;
  }
  if (matches == 0) return true;
  UnitBuffer out;
  // "a\rb" going to CR LF has one match: 3 + 1 * (2 - 1) = 4 units. Going from CR LF to one unit
  // the difference is -1 and the text shrinks.
  if (!out.Allocate(text.count + matches * (toLength - fromLength))) return false;
  for (int32_t i = 0; i < text.count;) {
    int32_t m = MatchLineEnd(text.data, text.count, i, from);
    if (m == 0) {
      out.data[out.count++] = text.data[i++];
      continue;
    }
    if (to == LineEnd::kCR || to == LineEnd::kCRLF) out.data[out.count++] = kCR;
    if (to == LineEnd::kLF || to == LineEnd::kCRLF) out.data[out.count++] = kLF;
    i += m;
  }
  out.Terminate();
  text.Swap(out);
  return true;
}

bool ApplyLineEnds(UnitBuffer& text, TextEncodingCode source, TextEncodingCode target) {
  // An unstated source kind is looked up in the text; an unstated target kind means the same as
  // the source, so nothing changes. A false result means that no buffer could be had.
  LineEnd from = (source & kLineEndsMask) == kLineEndsKeep ? FindLineEnds(text.data, text.count)
                                                           : LineEndOf(source);
  LineEnd to = (target & kLineEndsMask) == kLineEndsKeep ? from : LineEndOf(target);
  if (from == to || from == LineEnd::kNone || to == LineEnd::kNone) return true;
  return ConvertLineEnds(text, from, to);
}

}  // namespace

// ---- Encoding steps ----

uint8_t CodePageByte(TextEncodingCode codePage, uint16_t unit) {
  // The inverse of CodePageUnit. The search runs in byte order, so if a table holds a unit twice
  // the lowest byte is the answer.
  if (unit < 0x80) return static_cast<uint8_t>(unit);
  if (codePage == kEncodingCp437) {
    for (int i = 0; i < 128; ++i)
      if (kCp437Table[i] == unit) return static_cast<uint8_t>(0x80 + i);
    return '?';
  }
  if (codePage == kEncodingWindows1252) {
    for (int i = 0; i < 129; ++i)
      if (kWindows1252Table[i] == unit) return static_cast<uint8_t>(0x7F + i);
  } else {
    for (int i = 0; i < 128; ++i)
      if (kMacRomanTable[i] == unit) return static_cast<uint8_t>(0x80 + i);
  }
  // Symbol-font text keeps its byte.
  if (unit >= 0xF000 && unit <= 0xF0FF) return static_cast<uint8_t>(unit & 0xFF);
  return '?';
}

namespace {

// The Shift-JIS table ordered by unicode, the smallest code first (the order a
// search through the table in code order finds).
const std::array<ShiftJisPair, kShiftJisPairCount>& ShiftJisByUnicode() {
  static const std::array<ShiftJisPair, kShiftJisPairCount> table = [] {
    std::array<ShiftJisPair, kShiftJisPairCount> t;
    std::copy(ShiftJisPairTable, ShiftJisPairTable + kShiftJisPairCount, t.begin());
    // The sort must be stable: entries with the same unicode keep their code order, so lower_bound
    // finds the smallest code.
    std::stable_sort(t.begin(), t.end(),
                     [](const ShiftJisPair& a, const ShiftJisPair& b) { return a.unicode < b.unicode; });
    return t;
  }();
  return table;
}

// Writes 1 or 2 bytes.
int32_t EncodeShiftJisUnit(uint16_t unit, uint8_t* out) {
  if (unit < 0x20) {
    out[0] = static_cast<uint8_t>(unit);
    return 1;
  }
  const auto& table = ShiftJisByUnicode();
  auto p = std::lower_bound(table.begin(), table.end(), unit,
                            [](const ShiftJisPair& pair, uint16_t u) { return pair.unicode < u; });
  if (p != table.end() && p->unicode == unit) {
    if (p->code > 0xFF) {
      out[0] = static_cast<uint8_t>(p->code >> 8);
      out[1] = static_cast<uint8_t>(p->code & 0xFF);
      return 2;
    }
    out[0] = static_cast<uint8_t>(p->code);
    return 1;
  }
  // Symbol-font units keep their low seven bits, so U+F041 becomes 0x41. Here the range stops at
  // U+F07F; a byte from 0x80 up could be taken for a lead byte.
  out[0] = (unit >= 0xF000 && unit <= 0xF07F) ? static_cast<uint8_t>(unit & 0x7F) : '?';
  return 1;
}

bool IsHighSurrogate(uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

// i must be below n. A proper pair uses two units: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
// = 0x1F600. A lone half comes back as its own value, and the UTF-8 and HTML encoders turn it into
// '?'.
int32_t ReadUtf16CodePoint(const uint16_t* u, int32_t n, int32_t i, uint32_t* codePoint) {
  if (IsHighSurrogate(u[i]) && i + 1 < n && IsLowSurrogate(u[i + 1])) {
    *codePoint = 0x10000 + ((uint32_t{u[i]} - 0xD800) << 10) + (uint32_t{u[i + 1]} - 0xDC00);
    return 2;
  }
  *codePoint = u[i];
  return 1;
}

// Writes 1 to 4 bytes with no terminator and returns how many. U+20AC takes the three-byte form:
// E0 | 2, 80 | 2 and 80 | 0x2C give E2 82 AC.
int32_t EncodeUtf8CodePoint(uint32_t c, uint8_t* out) {
  if (c < 0x80) {
    out[0] = static_cast<uint8_t>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 2;
  }
  // This test must precede the three-byte branch, which would otherwise encode surrogates, as they
  // lie below 0x10000.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {  // a lone surrogate, or no character
    out[0] = '?';
    return 1;
  }
  if (c < 0x10000) {
    out[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
  out[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
  return 4;
}

namespace {

const char* EntityName(uint32_t value) {
  for (const HtmlEntity* e = HtmlEntityTable; e->value != 0; ++e)
    if (e->value == value) return e->name;
  return nullptr;
}

// The HTML form of the character at u[i]: its bytes in `out` (at most 12), the
// units it used in `*used`.
int32_t EncodeHtmlChar(const uint16_t* u, int32_t n, int32_t i, char* out, int32_t* used) {
  uint32_t c;
  *used = ReadUtf16CodePoint(u, n, i, &c);
  // CR is the one line end with an HTML form. An LF goes out as it is, so a text with LF line ends
  // gets "<br>" only if it is converted to CR first.
  if (c == kCR) {
    std::memcpy(out, "<br>", 4);
    return 4;
  }
  if (c < 127 && c != '"' && c != '&' && c != '<' && c != '>') {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c >= 0xD800 && c <= 0xDFFF) {
    out[0] = '?';
    return 1;
  }
  // Named entities come first. The numeric form is at its longest for U+10FFFF, "&#1114111;", 10
  // characters that fit the 12 bytes with the terminator.
  if (const char* name = EntityName(c)) return std::snprintf(out, 12, "&%s;", name);
  return std::snprintf(out, 12, "&#%u;", static_cast<unsigned>(c));
}

// Settles a capacity, allocates once and then writes without further size tests, so each capacity
// must cover the worst case of its writing loop.
char* EncodeUnits(const uint16_t* u, int32_t n, TextEncodingCode target, int32_t* lengthOut) {
  const int encoding = Encoding(target);
  int64_t capacity;
  switch (encoding) {
    // Three bytes per unit suffice: a unit outside a pair needs at most 3, and a surrogate pair
    // needs 4 where 6 are reserved.
    case kEncodingUtf8: capacity = int64_t{n} * 3; break;
    case kEncodingShiftJis: capacity = int64_t{n} * 2; break;
    case kEncodingHtml: {
      capacity = 0;
      char piece[12];
      // A unit can grow into a whole entity, so the size comes from a dry run with the same
      // function that writes the result.
      for (int32_t i = 0, used = 0; i < n; i += used) capacity += EncodeHtmlChar(u, n, i, piece, &used);
      break;
    }
    case kEncodingUtf16:
    case kEncodingUtf16Swapped: capacity = int64_t{n} * 2; break;
    default: capacity = n; break;
  }
  char* result = NewByteResult(capacity);
  if (!result) return Fail<char>(lengthOut);
  uint8_t* out = reinterpret_cast<uint8_t*>(result);
  int32_t length = 0;
  switch (encoding) {
    case kEncodingUtf8:
      for (int32_t i = 0; i < n;) {
        uint32_t c;
        i += ReadUtf16CodePoint(u, n, i, &c);
        length += EncodeUtf8CodePoint(c, out + length);
      }
      break;
    case kEncodingShiftJis:
      for (int32_t i = 0; i < n; ++i) length += EncodeShiftJisUnit(u[i], out + length);
      break;
    case kEncodingHtml:
      for (int32_t i = 0, used = 0; i < n; i += used) {
        char piece[12];
        int32_t size = EncodeHtmlChar(u, n, i, piece, &used);
        std::memcpy(out + length, piece, static_cast<size_t>(size));
        length += size;
      }
      break;
    case kEncodingUtf16:
    case kEncodingUtf16Swapped:
      for (int32_t i = 0; i < n; ++i) {
        uint16_t unit = u[i];
        if (encoding == static_cast<int>(kEncodingUtf16Swapped))
          unit = static_cast<uint16_t>((unit << 8) | (unit >> 8));
        std::memcpy(out + int64_t{i} * 2, &unit, 2);
      }
      // The terminator goes at the byte length, but the caller is told the length in 16-bit units.
      Finish(result, n * 2, nullptr);
      if (lengthOut) *lengthOut = n;
      return result;
    default:
      for (int32_t i = 0; i < n; ++i) out[length++] = CodePageByte(encoding, u[i]);
      break;
  }
  Finish(result, length, lengthOut);
  return result;
}

// Decode, line ends, encode.
void* Convert(const void* text, int32_t start, int32_t length, TextEncodingCode source,
              TextEncodingCode target, bool lineEnds, int32_t* lengthOut) {
  // An empty text is refused like a bad argument, so a null result with length 0 does not by
  // itself mean an error.
  if (!text || length <= 0 || start < 0 || length > kMaxUnits) return Fail<void>(lengthOut);
  UnitBuffer units;
  if (!DecodeToUnits(text, start, length, source, units)) return Fail<void>(lengthOut);
  if (lineEnds && !ApplyLineEnds(units, source, target)) return Fail<void>(lengthOut);
  // units already holds host-order UTF-16, so its buffer becomes the result. Clearing data keeps
  // the destructor from releasing what the caller now owns.
  if (Encoding(target) == static_cast<int>(kEncodingUtf16) && units.count > 0) {
    if (lengthOut) *lengthOut = units.count;
    uint16_t* result = units.data;  // already in the target's form
    units.data = nullptr;
    return result;
  }
  if (units.count == 0) return Fail<void>(lengthOut);
  return EncodeUnits(units.data, units.count, target, lengthOut);
}

// ---- Detection scores, indexed by byte - 0x80 ----

constexpr int8_t kWindows1252Scores[128] = {
    1, -2, 0, -2, -2, -2, -2, -2, 0, -2, -2, 0, 0, -2, 0, -2,    // 8x
    -2, 0, 0, 0, 0, 0, 0, -2, 0, 0, 0, -2, 1, -2, 0, 0,          // 9x
    0, 0, -2, 0, -2, -2, 0, 0, -2, 0, -2, 0, -2, 0, 0, -2,       // Ax
    0, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, 0, -2, -2, -2, 0, // Bx
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,              // Cx
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -2, 0,             // Dx
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,              // Ex
    1, 1, 1, 1, 1, 1, 1, -2, 1, 1, 1, 1, 1, 1, 1, 1,             // Fx
};
// DetectTextEncoding adds up one entry from each of the three score tables for every byte from
// 0x80 up and compares the sums, so a change to one table shifts its weight against the others.
constexpr int8_t kMacRomanScores[128] = {
    0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1,                 // 8x
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,                 // 9x
    -2, 0, -2, 0, 0, 0, -2, 0, 0, 0, 0, 0, 0, -2, 0, 0,             // Ax
    -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -1, -2, -2, -2, 0, 0,   // Bx
    0, 0, -2, -2, -2, -2, -2, 0, 0, 0, -2, 0, 0, 0, 0, 0,           // Cx
    -2, -2, 0, 0, 0, 0, -2, -2, 0, 0, -2, 0, -2, -2, -2, -2,        // Dx
    -2, 0, 0, 0, -2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,               // Ex
    -2, 0, 0, 0, 0, -2, 0, 0, -2, -2, -2, -2, -2, 0, 0, -2,         // Fx
};
constexpr int8_t kCp437Scores[128] = {
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0,                      // 8x
    0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, -2, 0, -2, 0, 0,                    // 9x
    1, 1, 1, 1, 1, 0, -2, -2, 0, -2, -2, -2, -2, -2, 0, 0,               // Ax
    -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2,      // Bx
    -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2,      // Cx
    -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2,      // Dx
    -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2,      // Ex
    -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2,      // Fx
};

// ---- Case ----

const UnicodeCasePair* FirstPairByUpper(uint16_t upper) {
  // Pairs ordered by upper, the first pair (in lower order) of each upper first.
  static const std::array<UnicodeCasePair, kUnicodeCasePairCount> byUpper = [] {
    // UnicodeCasePairs is ordered by lower for UniCharToUpper; the way back needs this second copy
    // ordered by upper.
    std::array<UnicodeCasePair, kUnicodeCasePairCount> t;
    std::copy(UnicodeCasePairs, UnicodeCasePairs + kUnicodeCasePairCount, t.begin());
    std::stable_sort(t.begin(), t.end(),
                     [](const UnicodeCasePair& a, const UnicodeCasePair& b) { return a.upper < b.upper; });
    return t;
  }();
  auto p = std::lower_bound(byUpper.begin(), byUpper.end(), upper,
                            [](const UnicodeCasePair& pair, uint16_t u) { return pair.upper < u; });
  return (p != byUpper.end() && p->upper == upper) ? &*p : nullptr;
}

int32_t ClampCapacity(int32_t capacity) { return capacity < 0 ? 0 : capacity; }

}  // namespace

// ---- Scratch buffers ----

void* GetScratchBuffer(int32_t size, FourCharTag tag) {
  // Small requests borrow a free slot; larger ones, and small ones while all four slots are taken,
  // get a block of their own. Either way the buffer must go back through ReleaseScratchBuffer,
  // since the caller cannot tell which it got. A reused slot still holds its former bytes.
  if (size <= 0) return nullptr;
  if (size <= kScratchSize) {
    std::lock_guard<std::mutex> lock(gScratchLock);
    if (!gScratchSlotsAllocated) AllocateScratchSlots();
    for (ScratchBufferSlot& slot : gScratchSlots) {
      if (slot.buffer && !slot.inUse) {
        slot.inUse = 1;
        slot.tag = tag;
        return slot.buffer;
      }
    }
  }
  return NewPtrTagged(size, tag);
}

void ReleaseScratchBuffer(void* buffer) {
  if (!buffer) return;
  {
    // A slot is recognised by its address and just marked free; another address is a block of its
    // own. The braces drop the lock before the block is disposed of.
    std::lock_guard<std::mutex> lock(gScratchLock);
    for (ScratchBufferSlot& slot : gScratchSlots) {
      if (slot.buffer == buffer) {
        slot.inUse = 0;
        slot.tag = 0;
        return;
      }
    }
  }
  DisposePtrTagged(buffer);
}

// ---- General conversion ----

void* ConvertTextEncoding(const void* text, int32_t start, int32_t length, TextEncodingCode source,
                          TextEncodingCode target, int32_t* lengthOut) {
  // The general entry converts line ends too; the fixed-pair functions further down pass false and
  // leave them alone.
  return Convert(text, start, length, source, target, true, lengthOut);
}

void* ReadTextFileConverted(FILE* file, TextEncodingCode source, TextEncodingCode target,
                            int32_t* lengthOut) {
  if (lengthOut) *lengthOut = 0;
  // Reads the whole file from its start, wherever the caller had left it, and leaves it open.
  if (!file || std::fseek(file, 0, SEEK_END) != 0) return nullptr;
  const long size = std::ftell(file);
  if (size < 0 || size > kMaxUnits || std::fseek(file, 0, SEEK_SET) != 0) return nullptr;
  // The two cleared bytes after the text act as its terminator, as one byte or as one 16-bit unit.
  char* bytes = NewPtrClearTagged(static_cast<int32_t>(size) + 2, kFileTag);
  if (!bytes) return nullptr;
  if (std::fread(bytes, 1, static_cast<size_t>(size), file) != static_cast<size_t>(size)) {
    DisposePtrTagged(bytes);
    return nullptr;
  }
  int32_t count = static_cast<int32_t>(size);
  int32_t mark = 0;
  TextEncodingCode code = source;
  // A byte order mark is skipped only on this path; with a stated source it is decoded as part of
  // the text.
  if (source == kDetectTextEncoding) code = DetectTextEncoding(bytes, count, &mark);
  count -= mark;
  if (IsUtf16(code)) {
    // Example: 5 bytes become 2 units, and the conversion reads a third as the terminator. That
    // unit covers bytes 4 and 5, so the odd byte must be zeroed.
    if (count & 1) bytes[mark + count - 1] = 0;  // a half unit at the end is dropped
    count /= 2;
  }
  // The added unit is the terminator, so *lengthOut includes it: a file holding "abc" reports 4.
  // It also lets an empty file succeed, where a length of 0 would be refused.
  void* result = ConvertTextEncoding(bytes + mark, 0, count + 1, code, target, lengthOut);
  DisposePtrTagged(bytes);
  return result;
}

OSErr WriteTextFileConverted(FILE* file, const void* text, int32_t length, TextEncodingCode source,
                             TextEncodingCode target) {
  if (!file || length < 0) return paramErr;
  if (length == 0) return noErr;
  int32_t converted = 0;
  void* result = ConvertTextEncoding(text, 0, length, source, target, &converted);
  if (!result) return memFullErr;
  bool ok = true;
  // The mark goes in only at the start of the file, so a text written in several calls gets one
  // mark.
  if (ftello(file) == 0) {
    if (Encoding(target) == static_cast<int>(kEncodingUtf8)) {
      ok = std::fwrite("\xEF\xBB\xBF", 1, 3, file) == 3;
    } else if (IsUtf16(target)) {
      // U+FEFF in the target's byte order: FF FE for little-endian (6), FE FF for 7.
      const uint8_t mark[2] = {Encoding(target) == static_cast<int>(kEncodingUtf16Swapped) ? uint8_t{0xFE} : uint8_t{0xFF},
                               Encoding(target) == static_cast<int>(kEncodingUtf16Swapped) ? uint8_t{0xFF} : uint8_t{0xFE}};
      ok = std::fwrite(mark, 1, 2, file) == 2;
    }
  }
  const size_t bytes = static_cast<size_t>(converted) * (IsUtf16(target) ? 2 : 1);
  if (ok) ok = std::fwrite(result, 1, bytes, file) == bytes;
  ReleaseScratchBuffer(result);
  return ok ? noErr : kWriteFailed;
}

int32_t ConvertStringEncodingInPlace(char* string, int32_t capacity, TextEncodingCode source,
                                     TextEncodingCode target) {
  if (!string || capacity <= 0) return -1;
  const int sourceUnit = IsUtf16(source) ? 2 : 1;
  const int targetUnit = IsUtf16(target) ? 2 : 1;
  int32_t length = 0;
  // Capacity is in bytes. The scan is limited to whole source units inside it, so a missing
  // terminator is noticed before reading past the end.
  const int32_t maxUnits = capacity / sourceUnit;
  while (length < maxUnits &&
         (sourceUnit == 1 ? string[length] != 0 : ReadUnit(string, length, false) != 0))
    ++length;
  if (length == maxUnits) return -1;  // not terminated within the buffer
  // The codes include the line-end bits, so equal encodings with different line ends are still
  // converted.
  if (source == target) return length;
  if (length == 0) {
    if (targetUnit > capacity) return -1;
    std::memset(string, 0, static_cast<size_t>(targetUnit));
    return 0;
  }
  int32_t converted = 0;
  void* result = ConvertTextEncoding(string, 0, length, source, target, &converted);
  if (!result) return -1;
  const int64_t bytes = int64_t{converted} * targetUnit;
  // The result is built elsewhere and checked before copying, so a refusal leaves the string as it
  // was. One accented Mac Roman letter in a 2-byte buffer becomes 2 UTF-8 bytes plus terminator, 3
  // in all, and is refused.
  if (bytes + targetUnit > capacity) {
    ReleaseScratchBuffer(result);
    return -1;
  }
  std::memcpy(string, result, static_cast<size_t>(bytes));
  std::memset(string + bytes, 0, static_cast<size_t>(targetUnit));
  ReleaseScratchBuffer(result);
  return converted;
}

void* ConvertUtf8Text(const char* text, TextEncodingCode target, int32_t* lengthOut) {
  if (!text) return Fail<void>(lengthOut);
  const size_t length = std::strlen(text);
  if (length > static_cast<size_t>(kMaxUnits)) return Fail<void>(lengthOut);
  // One CR LF anywhere marks the text as CR LF; otherwise it counts as CR, and lone LFs are then
  // left untouched.
  const TextEncodingCode source = kEncodingUtf8 | (std::strstr(text, "\r\n") ? kLineEndsCRLF : kLineEndsCR);
  return ConvertTextEncoding(text, 0, static_cast<int32_t>(length), source, target, lengthOut);
}

char* ConvertWindowsTextToMac(const char* text, int32_t length, int32_t* lengthOut) {
  return static_cast<char*>(ConvertTextEncoding(text, 0, length, kEncodingWindows1252 | kLineEndsCRLF,
                                                kEncodingMacRoman | kLineEndsCR, lengthOut));
}

// ---- Detection ----

TextEncodingCode DetectTextEncoding(const void* data, int32_t length, int32_t* markLength) {
  // Decides in order: a byte order mark settles it; next, zero bytes mean UTF-16; then the scores
  // choose a code page, which Shift-JIS and last UTF-8 can overrule. Null or empty input counts as
  // Mac Roman. The answer remains a guess.
  const uint8_t* s = static_cast<const uint8_t*>(data);
  if (markLength) *markLength = 0;
  if (!s || length <= 0) return kEncodingMacRoman;
  TextEncodingCode code = kEncodingMacRoman;
  int32_t mark = 0;
  if (length >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) {
    code = kEncodingUtf8, mark = 3;
  } else if (length >= 2 && s[0] == 0xFE && s[1] == 0xFF) {
    code = kEncodingUtf16Swapped, mark = 2;  // big-endian
  } else if (length >= 2 && s[0] == 0xFF && s[1] == 0xFE) {
    code = kEncodingUtf16, mark = 2;  // little-endian: the host's order
  } else {
    int32_t zerosEven = 0, zerosOdd = 0, lineEnds = 0;
    int32_t shiftJis = 0, utf8 = 0;
    int32_t windows = 0, mac = 0, dos = 0;
    // The trail byte of a known two-byte code is not tried as a lead byte: in
    // real Japanese text most trail bytes lie in the lead-byte range, and
    // pairing them with the next byte would rule Shift-JIS out.
    int32_t coveredThrough = -1;
    for (int32_t i = 0; i < length; ++i) {
      const uint8_t b = s[i];
      // An ASCII letter in UTF-16 has a zero half: 'A' is 00 41 in big-endian order, with the zero
      // at an even offset, and 41 00 in little-endian order, at an odd one.
      if (b == 0) (i & 1 ? zerosOdd : zerosEven)++;
      // CR LF pairs count up and lone CRs down; a positive sum speaks for a PC text when the
      // scores tie.
      if (b == kCR) lineEnds += (i + 1 < length && s[i + 1] == kLF) ? 1 : -1;
      if (b < 0x80) continue;
      if (i > coveredThrough && IsShiftJisLead(b) && i + 1 < length) {
        const bool known = FindShiftJisCode(static_cast<uint16_t>(b << 8 | s[i + 1]), nullptr);
        if (known) coveredThrough = i + 1;
        // One unknown pair sets -1 for good, since counting needs a value of at least 0.
        if (shiftJis >= 0) shiftJis = known ? shiftJis + 1 : -1;
      }
      if (utf8 >= 0) {
        uint32_t c;
        DecodeUtf8CodePoint(s + i, length - i, &c);
        // The loop moves by one byte, so the continuation bytes are counted along with their lead
        // byte: C3 A9 adds 2, not 1. A malformed sequence rules UTF-8 out for good.
        utf8 = c == kReplacement ? -1 : utf8 + 1;
      }
      windows += kWindows1252Scores[b - 0x80];
      mac += kMacRomanScores[b - 0x80];
      dos += kCp437Scores[b - 0x80];
    }
    if (zerosEven > 0) {
      code = kEncodingUtf16Swapped;
    } else if (zerosOdd > 0) {
      code = kEncodingUtf16;
    } else {
      const int32_t pc = std::max(windows, dos);
      // A tie goes to Mac Roman unless CR LF pairs outnumber lone CRs; a text of plain ASCII is
      // settled this way, with all three totals 0.
      if (pc < mac || (pc == mac && lineEnds <= 0))
        code = kEncodingMacRoman;
      else
        code = windows >= dos ? kEncodingWindows1252 : kEncodingCp437;
      const int32_t best = std::max(pc, mac);
      // A count of -1 rules the encoding out, however low the other totals are.
      if (shiftJis >= 0 && shiftJis > best) code = kEncodingShiftJis;
      // Tested last, so UTF-8 wins when both multi-byte encodings qualify. With 4 high bytes
      // counted, the best page score may be at most 1.
      if (utf8 >= 0 && utf8 > 2 * best) code = kEncodingUtf8;
    }
  }
  if (markLength) *markLength = mark;
  // Line ends over the text after the mark, in the chosen units.
  const bool utf16 = IsUtf16(code);
  const int64_t units = utf16 ? (length - mark) / 2 : length - mark;
  if (units < 2) return code;
  int32_t crlf = 0;
  const bool swapped = code == kEncodingUtf16Swapped;
  auto at = [&](int64_t i) -> uint16_t {
    return utf16 ? ReadUnit(s + mark, i, swapped) : s[mark + i];
  };
  for (int64_t i = 0; i + 1 < units; ++i)
    if (at(i) == kCR) crlf += at(i + 1) == kLF ? 1 : -1;
  return crlf >= 1 ? code + kLineEndsCRLF : code;
}

// ---- Single characters ----

int32_t DecodeUtf8Char(const uint8_t* bytes, int32_t available, uint16_t* unit) {
  if (!bytes || available <= 0) return 0;
  uint32_t c;
  int32_t used = DecodeUtf8CodePoint(bytes, available, &c);
  // A character past U+FFFF has no single unit and becomes U+FFFD, but all its bytes are reported
  // as used, so the caller steps over it whole.
  if (unit) *unit = c > 0xFFFF ? kReplacement : static_cast<uint16_t>(c);
  return used;
}

// Writes up to 3 bytes. A surrogate half gives '?', so characters past U+FFFF cannot be encoded
// one unit at a time; use EncodeUtf8CodePoint.
int32_t EncodeUtf8Char(uint16_t unit, uint8_t* output) { return EncodeUtf8CodePoint(unit, output); }

void SetHtmlHighByteEncoding(TextEncodingCode code) { gHtmlHighByteMode = code; }

int32_t NextUtf8CharOffset(const uint8_t* bytes, int32_t offset, int32_t length) {
  // Past the end the answer is length, so a loop stops there; a negative length counts as 0.
  if (!bytes || offset >= length) return length < 0 ? 0 : length;
  if (offset < 0) offset = 0;
  uint32_t c;
  const uint8_t b = bytes[offset];
  if (b < 0x80 || b >= 0xC0) return offset + DecodeUtf8CodePoint(bytes + offset, length - offset, &c);
  // A continuation byte: the character holding it starts at most three bytes back.
  for (int32_t back = 1; back <= 3 && offset - back >= 0; ++back) {
    const int32_t p = offset - back;
    if ((bytes[p] & 0xC0) == 0x80) continue;
    // From the middle of C3 A9, offset 1, the lead at 0 decodes to an end of 2, which is the
    // answer. If the character found ends at or before offset, the byte belongs to nothing and
    // counts as one step.
    const int32_t end = p + DecodeUtf8CodePoint(bytes + p, length - p, &c);
    if (end > offset) return end;
    break;
  }
  return offset + 1;
}

int32_t PreviousUtf8CharOffset(const uint8_t* bytes, int32_t offset, int32_t length) {
  if (!bytes || offset <= 0) return 0;
  if (offset > length) offset = length;
  if (offset <= 1 || bytes[offset - 1] < 0x80) return offset - 1;
  uint32_t c;
  for (int32_t back = 1; back <= 4 && offset - back >= 0; ++back) {
    const int32_t p = offset - back;
    if ((bytes[p] & 0xC0) == 0x80) continue;
    // The lead byte counts only if its character reaches offset. In 61 C3 A9 from offset 3, the
    // lead at 1 spans 2 bytes and reaches 3, so the answer is 1. After a damaged sequence the step
    // is a single byte.
    if (p + DecodeUtf8CodePoint(bytes + p, length - p, &c) >= offset) return p;
    break;
  }
  return offset - 1;
}

int16_t ClassifyRightToLeftChar(uint16_t unit) {
  if (unit >= 0x0590 && unit <= 0x05FF) return 2;
  if ((unit >= 0x0600 && unit <= 0x06FF) || (unit >= 0x0700 && unit <= 0x074F) ||
      (unit >= 0x0780 && unit <= 0x07BF) || (unit >= 0xFB50 && unit <= 0xFDFF) ||
      (unit >= 0xFE70 && unit <= 0xFEFF))
    return 1;
  return 0;
}

uint8_t MacRomanCharFromUnicode(uint16_t unit) { return CodePageByte(kEncodingMacRoman, unit); }

const char* FindCharInString(const char* string, char character) {
  if (!string || character == 0) return nullptr;
  return std::strchr(string, character);
}

// ---- UTF-16 strings and case ----

int32_t UniStrLen(const uint16_t* string) {
  if (!string) return 0;
  int32_t n = 0;
  while (string[n] != 0) ++n;
  return n;
}

// Empties the destination and then appends, so source must not be the destination itself.
int32_t UniStrCopy(uint16_t* destination, const uint16_t* source, int32_t capacity) {
  if (!destination || ClampCapacity(capacity) == 0) return 0;
  destination[0] = 0;
  return UniStrCat(destination, source, capacity);
}

int32_t UniStrCat(uint16_t* destination, const uint16_t* source, int32_t capacity) {
  if (!destination || ClampCapacity(capacity) == 0) return 0;
  // capacity counts units with the terminator. With 4, "ab" plus "cd" gives "abc" and returns 3. A
  // destination with no terminator within capacity is cut there.
  int32_t n = 0;
  while (n < capacity - 1 && destination[n] != 0) ++n;
  for (int32_t i = 0; source && source[i] != 0 && n < capacity - 1; ++i) destination[n++] = source[i];
  destination[n] = 0;
  return n;
}

int32_t UniStrFromMacRoman(uint16_t* destination, const char* source, int32_t capacity) {
  if (!destination || ClampCapacity(capacity) == 0) return 0;
  destination[0] = 0;
  return UniStrCatMacRoman(destination, source, capacity);
}

int32_t UniStrCatMacRoman(uint16_t* destination, const char* source, int32_t capacity) {
  if (!destination || ClampCapacity(capacity) == 0) return 0;
  int32_t n = 0;
  while (n < capacity - 1 && destination[n] != 0) ++n;
  for (int32_t i = 0; source && source[i] != 0 && n < capacity - 1; ++i)
    destination[n++] = CodePageUnit(kEncodingMacRoman, static_cast<uint8_t>(source[i]));
  destination[n] = 0;
  return n;
}

uint16_t UniCharToUpper(uint16_t unit) {
  const UnicodeCasePair* end = UnicodeCasePairs + kUnicodeCasePairCount;
  // The search needs UnicodeCasePairs ordered by lower. A unit without a pair comes back
  // unchanged.
  const UnicodeCasePair* p = std::lower_bound(
      UnicodeCasePairs, end, unit, [](const UnicodeCasePair& pair, uint16_t u) { return pair.lower < u; });
  return (p != end && p->lower == unit) ? p->upper : unit;
}

uint16_t UniCharToLower(uint16_t unit) {
  // The first pair of U+0399 would give U+0345, that of U+03A3 the final
  // sigma and that of U+01C5 the capital U+01C4: such letters take their own
  // lower case.
  for (const UnicodeCasePair& e : kLowerCaseExceptions)
    if (e.lower == unit) return e.upper;  // stored as {upper, lower}
  const UnicodeCasePair* pair = FirstPairByUpper(unit);
  return pair ? pair->lower : unit;
}

void UniTextToLower(uint16_t* units, int32_t start, int32_t count) {
  if (!units || start < 0 || count <= 0) return;
  for (int32_t i = start; i < start + count; ++i) units[i] = UniCharToLower(units[i]);
}

int16_t UniStrCompareNoCase(const uint16_t* a, const uint16_t* b) {
  if (!a || !b) return 1;
  for (int32_t i = 0;; ++i) {
    // Strings of different length differ where the shorter one has its zero, so neither is read
    // past its end. The answer tells only equal (0) from different (1) and gives no order.
    if (UniCharToLower(a[i]) != UniCharToLower(b[i])) return 1;
    if (a[i] == 0) return 0;
  }
}

int16_t UniStrDiffersFromMacRoman(const uint16_t* unicode, const char* macRoman) {
  if (!unicode || !macRoman) return 1;
  for (int32_t i = 0;; ++i) {
    const uint16_t converted = CodePageUnit(kEncodingMacRoman, static_cast<uint8_t>(macRoman[i]));
    if (unicode[i] != converted) return 1;
    if (converted == 0) return 0;
  }
}

// ---- Fixed pairs of encodings ----

uint16_t* MacRomanToUtf16(const char* text, int32_t start, int32_t length, int32_t* lengthOut) {
  // In this family the false leaves CR and LF as they are. The result comes from GetScratchBuffer
  // and goes back through ReleaseScratchBuffer.
  return static_cast<uint16_t*>(Convert(text, start, length, kEncodingMacRoman, kEncodingUtf16, false, lengthOut));
}
uint16_t* Utf8ToUtf16(const char* text, int32_t start, int32_t length, int32_t* lengthOut) {
  return static_cast<uint16_t*>(Convert(text, start, length, kEncodingUtf8, kEncodingUtf16, false, lengthOut));
}
uint16_t* ShiftJisToUtf16(const char* text, int32_t start, int32_t length, int32_t* lengthOut) {
  return static_cast<uint16_t*>(Convert(text, start, length, kEncodingShiftJis, kEncodingUtf16, false, lengthOut));
}
uint16_t* HtmlToUtf16(const char* text, int32_t start, int32_t length, int32_t* lengthOut) {
  return static_cast<uint16_t*>(Convert(text, start, length, kEncodingHtml, kEncodingUtf16, false, lengthOut));
}
// With a UTF-16 source, start and length count 16-bit units, not bytes.
char* Utf16ToMacRoman(const uint16_t* units, int32_t start, int32_t length, int32_t* lengthOut) {
  return static_cast<char*>(Convert(units, start, length, kEncodingUtf16, kEncodingMacRoman, false, lengthOut));
}
char* Utf16ToUtf8(const uint16_t* units, int32_t start, int32_t length, int32_t* lengthOut) {
  return static_cast<char*>(Convert(units, start, length, kEncodingUtf16, kEncodingUtf8, false, lengthOut));
}
char* Utf16ToShiftJis(const uint16_t* units, int32_t start, int32_t length, int32_t* lengthOut) {
  return static_cast<char*>(Convert(units, start, length, kEncodingUtf16, kEncodingShiftJis, false, lengthOut));
}
char* Utf16ToHtml(const uint16_t* units, int32_t start, int32_t length, int32_t* lengthOut) {
  return static_cast<char*>(Convert(units, start, length, kEncodingUtf16, kEncodingHtml, false, lengthOut));
}
char* MacRomanToUtf8(const char* text, int32_t start, int32_t length, int32_t* lengthOut) {
  return static_cast<char*>(Convert(text, start, length, kEncodingMacRoman, kEncodingUtf8, false, lengthOut));
}
char* Utf8ToMacRoman(const char* text, int32_t start, int32_t length, int32_t* lengthOut) {
  return static_cast<char*>(Convert(text, start, length, kEncodingUtf8, kEncodingMacRoman, false, lengthOut));
}
char* Windows1252ToUtf8(const char* text, int32_t start, int32_t length, int32_t* lengthOut) {
  return static_cast<char*>(Convert(text, start, length, kEncodingWindows1252, kEncodingUtf8, false, lengthOut));
}
char* Utf8ToWindows1252(const char* text, int32_t start, int32_t length, int32_t* lengthOut) {
  return static_cast<char*>(Convert(text, start, length, kEncodingUtf8, kEncodingWindows1252, false, lengthOut));
}
char* ShiftJisToUtf8(const char* text, int32_t start, int32_t length, int32_t* lengthOut) {
  return static_cast<char*>(Convert(text, start, length, kEncodingShiftJis, kEncodingUtf8, false, lengthOut));
}
char* Utf8ToShiftJis(const char* text, int32_t start, int32_t length, int32_t* lengthOut) {
  return static_cast<char*>(Convert(text, start, length, kEncodingUtf8, kEncodingShiftJis, false, lengthOut));
}

char* Latin1ToUtf8(const char* text, int32_t start, int32_t length, int32_t* lengthOut) {
  // Base 0 works because the first 256 Unicode values are Latin-1.
  return BytesToUtf8WithBase(text, start, length, lengthOut, 0);
}

namespace {

int32_t InPlace(char* text, int32_t capacity, TextEncodingCode source, TextEncodingCode target) {
  return ConvertStringEncodingInPlace(text, capacity, source, target);
}

}  // namespace

int32_t MacRomanToUtf8InPlace(char* text, int32_t capacity) {
  // Keep on both sides makes ApplyLineEnds find source and target alike, so just the characters
  // change.
  return InPlace(text, capacity, kEncodingMacRoman | kLineEndsKeep, kEncodingUtf8 | kLineEndsKeep);
}
int32_t Utf8ToMacRomanInPlace(char* text, int32_t capacity) {
  // The Mac Roman form is never longer than the UTF-8 form, so a terminated string fits its
  // buffer.
  return InPlace(text, capacity, kEncodingUtf8 | kLineEndsKeep, kEncodingMacRoman | kLineEndsKeep);
}
int32_t Utf8ToWindows1252InPlace(char* text, int32_t capacity) {
  return InPlace(text, capacity, kEncodingUtf8 | kLineEndsKeep, kEncodingWindows1252 | kLineEndsKeep);
}

uint16_t* BytesToUtf16WithBase(const char* bytes, int32_t start, int32_t length, int32_t* lengthOut,
                               uint16_t base) {
  if (!bytes || length <= 0 || start < 0 || length > kMaxUnits) return Fail<uint16_t>(lengthOut);
  UnitBuffer out;
  if (!out.Allocate(length)) return Fail<uint16_t>(lengthOut);
  const uint8_t* s = reinterpret_cast<const uint8_t*>(bytes) + start;
  // The sum is cut to 16 bits. A base of 0xF000 puts byte 0x41 at U+F041, in the symbol-font range
  // that CodePageByte turns back into bytes for Mac Roman and Windows-1252.
  for (int32_t i = 0; i < length; ++i) out.data[out.count++] = static_cast<uint16_t>(base + s[i]);
  out.Terminate();
  if (lengthOut) *lengthOut = out.count;
  uint16_t* result = out.data;
  out.data = nullptr;
  return result;
}

char* BytesToUtf8WithBase(const char* bytes, int32_t start, int32_t length, int32_t* lengthOut,
                          uint16_t base) {
  UnitBuffer units;
  int32_t count = 0;
  // units takes over the returned buffer, so the destructor releases it once the UTF-8 text is
  // built.
  units.data = BytesToUtf16WithBase(bytes, start, length, &count, base);
  if (!units.data) return Fail<char>(lengthOut);
  units.count = count;
  return EncodeUnits(units.data, units.count, kEncodingUtf8, lengthOut);
}

// ---- Character sets ----

const char* GetCharsetName(int16_t set) {
  return (set >= 0 && set < kCharsetCount) ? CharsetTable[set].name : nullptr;
}

uint16_t* CharsetToUtf16(int16_t set, const char* text, int32_t start, int32_t length,
                         int32_t* lengthOut) {
  if (set < 0 || set >= kCharsetCount) return Fail<uint16_t>(lengthOut);
  if (set == kCharsetUtf8) return Utf8ToUtf16(text, start, length, lengthOut);
  if (set == kCharsetShiftJis) return ShiftJisToUtf16(text, start, length, lengthOut);
  if (!text || length <= 0 || start < 0 || length > kMaxUnits) return Fail<uint16_t>(lengthOut);
  UnitBuffer out;
  if (!out.Allocate(length)) return Fail<uint16_t>(lengthOut);
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text) + start;
  const int16_t* values = CharsetTable[set].values;
  for (int32_t i = 0; i < length; ++i) {
    const uint8_t b = s[i];
    uint16_t unit = b;
    if (b >= kCharsetFirstByte && b != 0xFF) {
      const int16_t v = values[b - kCharsetFirstByte];
      // A negative entry marks a byte with no character in this set: below 0x80 the byte stands
      // for itself, from there up it becomes U+FFFD.
      unit = v >= 0 ? static_cast<uint16_t>(v) : (b < 0x80 ? b : kReplacement);
    }
    out.data[out.count++] = unit;
  }
  out.Terminate();
  if (lengthOut) *lengthOut = out.count;
  uint16_t* result = out.data;
  out.data = nullptr;
  return result;
}

char* CharsetToUtf8(int16_t set, const char* text, int32_t start, int32_t length, int32_t* lengthOut) {
  if (set < 0 || set >= kCharsetCount || !text || length <= 0 || start < 0 || length > kMaxUnits)
    return Fail<char>(lengthOut);
  if (set == kCharsetUtf8) {
    char* copy = NewByteResult(length);
    if (!copy) return Fail<char>(lengthOut);
    // Source and target form are the same, so the bytes are copied unchanged, malformed sequences
    // included.
    std::memcpy(copy, text + start, static_cast<size_t>(length));
    Finish(copy, length, lengthOut);
    return copy;
  }
  UnitBuffer units;
  int32_t count = 0;
  units.data = CharsetToUtf16(set, text, start, length, &count);
  if (!units.data) return Fail<char>(lengthOut);
  units.count = count;
  return EncodeUnits(units.data, units.count, kEncodingUtf8, lengthOut);
}
