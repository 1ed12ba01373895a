/*
 * Checks text conversion, encoding detection, character sets, scratch buffers, UTF-16 string
 * helpers and converted text files against values spelled out in the tests. The character set
 * tests load a reference table, lay the deliberate departures over it and compare one byte at a
 * time; a second test holds that table against iconv. Most conversion rows run through Convert,
 * which turns a scratch buffer into a std::string and releases it, while tests that call a
 * converter directly release each result themselves. The HTML high-byte mode and the forced
 * allocation failures outlast the call that sets them, so the tests that change them put them back
 * before they end.
 */
#include "foundation/text/text_encoding.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "foundation/text/codec_cases.h"
#include "support/test_support.h"

namespace {

using Units = std::vector<uint16_t>;

// The explicit length keeps zero bytes inside the text, which UTF-16 results are full of. n must
// not be negative, since the cast would turn it into a huge size.
std::string Bytes(const void* p, int32_t n) { return std::string(static_cast<const char*>(p), static_cast<size_t>(n)); }

// n counts 16-bit units, not bytes, as the converters report it for UTF-16 results.
Units UnitsOf(const void* p, int32_t n) {
  Units u(static_cast<size_t>(n));
  // An empty vector may return a null data(), which memcpy must not be given even for zero bytes.
  if (n) std::memcpy(u.data(), p, static_cast<size_t>(n) * 2);
  return u;
}

// Converts and gives the buffer back; UTF-16 results come back as bytes in host order.
std::string Convert(const std::string& in, TextEncodingCode from, TextEncodingCode to) {
  // The mask drops the line-end bits first. Codes from kEncodingUtf16 upwards are treated as two
  // bytes per unit, so a new one-byte encoding numbered above it would break the lengths here.
  const bool fromUtf16 = (from & kEncodingMask) >= kEncodingUtf16;
  const bool toUtf16 = (to & kEncodingMask) >= kEncodingUtf16;
  // Starting at -1 shows that a failing call really stored 0 and did not just leave the variable
  // alone.
  int32_t length = -1;
  // UTF-16 lengths go in as units: four input bytes are passed as 2.
  void* out = ConvertTextEncoding(in.data(), 0, static_cast<int32_t>(fromUtf16 ? in.size() / 2 : in.size()),
                                  from, to, &length);
  // A null result becomes a visible string, so an unexpected failure shows up as a readable
  // mismatch in the caller's comparison.
  if (!out) {
    EXPECT_EQ(0, length);
    return "<null>";
  }
  // The copy has to be made before the release below, after which the buffer may be handed out
  // again.
  std::string result = Bytes(out, toUtf16 ? length * 2 : length);
  // Every result is followed by a zero unit.
  EXPECT_EQ(0, static_cast<const char*>(out)[toUtf16 ? length * 2 : length]);
  ReleaseScratchBuffer(out);
  return result;
}

// Appends the two bytes of each unit as they lie in memory, so 0x07FF becomes FF 07 on a
// little-endian host. Convert returns UTF-16 in the same form, which lets both be compared as
// plain strings.
std::string U16(std::initializer_list<uint16_t> units) {
  std::string s;
  for (uint16_t u : units) s.append(reinterpret_cast<const char*>(&u), 2);
  return s;
}

// ---- Character sets against an independent reference ----

struct ReferenceSet {
  // The number passed to CharsetToUtf16 and the outer key in SetDepartures.
  int index = 0;
  std::string source;
  std::string glibc;                // "-" when no glibc name agrees
  // Entry i belongs to byte 32 + i, so byte 0xE9 (233) is found at index 201.
  std::vector<int32_t> values;      // -1: the reference has no character
};

// If the fixture cannot be opened the result is empty. The callers notice: one requires 54 sets,
// the other more than 30 compared ones.
std::vector<ReferenceSet> LoadReference() {
  std::ifstream in(std::string(CAVELO_TEST_FIXTURES) + "/charset_reference.txt");
  std::vector<ReferenceSet> sets;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    ReferenceSet set;
    // Columns are split at white space, so neither the source nor the glibc name may contain a
    // blank; a stray word would be parsed as the first value.
    fields >> set.index >> set.source >> set.glibc;
    // The remaining columns are hexadecimal without a prefix: "00E9" is stored as 0xE9 and "----"
    // as -1.
    std::string v;
    while (fields >> v) set.values.push_back(v == "----" ? -1 : static_cast<int32_t>(std::stoul(v, nullptr, 16)));
    sets.push_back(set);
  }
  return sets;
}

// Has to equal the -1 that LoadReference stores for "----", because ExpectedUnit treats gaps in
// the reference and characters removed by a departure alike.
constexpr int32_t kUndefined = -1;

// The departures our sets make from their references, written out here on
// their own so that the generated table is checked against both.
std::map<int, std::map<int, int32_t>> SetDepartures() {
  // The outer key is the set number, the inner key the byte. A set without an entry is expected to
  // follow its reference, apart from the general rules in ExpectedUnit.
  std::map<int, std::map<int, int32_t>> d;
  // The comma joins both assignments into one loop body; a semicolon in its place would leave the
  // second outside the loop, where s no longer exists.
  for (int s : {2, 3, 6, 7, 8, 9}) d[s][0xA5] = 0x2219, d[s][0xC9] = 0x22EF;
  d[2][0xB4] = 0x0394;
  for (int s : {3, 6, 7, 8, 9}) d[s][0xC6] = 0x0394;
  for (int s : {2, 6, 7, 8, 9}) d[s][0xF6] = 0x0302, d[s][0xF7] = 0x0303;
  // Set 7, Macintosh Roman, is among these, so 0xDB is U+00A4 here. The Mac Roman codec is
  // separate: SingleCharacters expects MacRomanCharFromUnicode to give 0xDB for U+20AC.
  for (int s : {2, 6, 7, 8}) d[s][0xDB] = 0x00A4;
  // Storing kUndefined removes a character that the reference may have. For a byte from 0x80 up,
  // ExpectedUnit then asks for U+FFFD.
  d[2][0xD8] = kUndefined;
  for (int s : {6, 7, 8, 9}) d[s][0xF0] = kUndefined;
  d[9][0xF5] = kUndefined;
  d[3][0xA2] = 0x00A2, d[3][0xB6] = 0x2202;
  d[8][0xAF] = 0x015E, d[8][0xBF] = 0x015F, d[8][0xDE] = 0x0162, d[8][0xDF] = 0x0163;
  d[11][0xBC] = 0x0178, d[11][0xBE] = 0x013D;
  d[18][0xDA] = 0x0154;
  d[19][0xCC] = 0x0340, d[19][0xEC] = 0x0341;
  d[25][0xAA] = kUndefined;
  d[39][0xA9] = 0x0300, d[39][0xAA] = 0x0302, d[39][0xAC] = 0x0303, d[39][0xF6] = 0x00AD;
  d[50][0xA4] = kUndefined, d[50][0xA5] = kUndefined, d[50][0xAA] = kUndefined;
  // UTF-8 takes a stray continuation byte as its own value.
  for (int b = 0x80; b <= 0xBF; ++b) d[0][b] = b;
  // Shift-JIS: the one-byte codes of the Mac OS Japanese encoding.
  d[1][0x5C] = 0x00A5, d[1][0x7F] = 0xFFFD, d[1][0x80] = 0x005C, d[1][0xA0] = 0x00A0;
  // For set 1 the replacement at 0x7F is written as 0xFFFD and not as kUndefined, because an
  // undefined byte below 0x80 is expected to come back as itself.
  d[1][0xFD] = 0x00A9, d[1][0xFE] = 0x2122;
  return d;
}

// Gives the unit a set should produce for one byte. The order of the steps matters: the control
// rule works on the reference, a departure then overrides the outcome, and the 16-bit limit comes
// last, so it applies to departures too.
uint16_t ExpectedUnit(int set, int byte, int32_t reference, const std::map<int, int32_t>& departures) {
  int32_t v = reference;
  // Sets 0 and 1, UTF-8 and Shift-JIS, are exempt from this rule and from the limit below.
  if (set >= 2) {
    // 0x7F and C1 controls are undefined; values are signed 16-bit.
    if (byte == 0x7F || (v >= 0x80 && v <= 0x9F)) v = kUndefined;
  }
  // Looked up after the control rule, so a departure can give a value back to a byte which that
  // rule had made undefined.
  auto d = departures.find(byte);
  if (d != departures.end()) v = d->second;
  // A reference of 0xFB01, for example, is above 0x7FFF, so it counts as undefined and a high byte
  // is expected to give U+FFFD.
  if (set >= 2 && v >= 0x8000) v = kUndefined;
  // Undefined does not mean the same for low and high bytes: 0x7F in set 7 yields 0x7F, while 0xD8
  // in set 2 yields 0xFFFD.
  if (v == kUndefined) return byte < 0x80 ? static_cast<uint16_t>(byte) : 0xFFFD;
  return static_cast<uint16_t>(v);
}

TEST(Charsets, EveryByteOfEverySetMatchesTheReference) {
  const std::vector<ReferenceSet> sets = LoadReference();
  // Indexes 0 to 53. Adding a set means changing this count, the bounds in SetNamesAndBounds and
  // the fixture together.
  ASSERT_EQ(54u, sets.size());
  const auto departures = SetDepartures();
  for (const ReferenceSet& ref : sets) {
    SCOPED_TRACE(GetCharsetName(static_cast<int16_t>(ref.index)));
    // Bytes 32 to 254 make 223 values. The check is fatal because the loop below indexes the
    // vector without a test of its own.
    ASSERT_EQ(223u, ref.values.size());
    const auto found = departures.find(ref.index);
    const std::map<int, int32_t> none;
    // Both arms are const maps of one type, so this binds to the map itself without a copy; none
    // therefore has to be a named variable that lives as long as mine.
    const auto& mine = found == departures.end() ? none : found->second;
    for (int byte = 32; byte <= 254; ++byte) {
      // Each byte is converted alone, so a lead byte of UTF-8 or Shift-JIS is seen here without
      // its trail byte.
      const char c = static_cast<char>(byte);
      int32_t n = 0;
      uint16_t* out = CharsetToUtf16(static_cast<int16_t>(ref.index), &c, 0, 1, &n);
      ASSERT_NE(nullptr, out);
      ASSERT_EQ(1, n);
      EXPECT_EQ(ExpectedUnit(ref.index, byte, ref.values[byte - 32], mine), out[0]) << "byte " << byte;
      ReleaseScratchBuffer(out);
    }
  }
}

// The reference file itself, against the system's iconv where it has the set.
TEST(Charsets, ReferenceAgreesWithTheSystemIconv) {
  // Sets the system lacks are skipped, so this counter keeps the test from passing without having
  // compared much.
  int checked = 0;
  for (const ReferenceSet& ref : LoadReference()) {
    if (ref.glibc == "-") continue;
    // Naming the byte order keeps iconv from writing a byte order mark, which would upset the
    // two-byte length test, and it fixes the low byte first for the value put together below.
    iconv_t cd = iconv_open("UTF-16LE", ref.glibc.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) continue;  // a system without that set
    ++checked;
    for (int byte = 32; byte <= 254; ++byte) {
      char in = static_cast<char>(byte);
      char out[8];
      char* inp = &in;
      char* outp = out;
      size_t inLeft = 1, outLeft = sizeof out;
      // Puts the converter back into its initial state, so that nothing left from the previous
      // byte affects this one.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
      // Some converters (CP1255) hold a letter back until they are flushed.
      if (r != static_cast<size_t>(-1)) r = iconv(cd, nullptr, nullptr, &outp, &outLeft);
      // Stays -1 when the byte is rejected, is only the start of a longer sequence, or gives
      // something other than a single unit. Each of these matches a "----" in the fixture.
      int32_t value = -1;
      if (r != static_cast<size_t>(-1) && sizeof out - outLeft == 2)
        value = static_cast<uint8_t>(out[0]) | static_cast<uint8_t>(out[1]) << 8;
      EXPECT_EQ(ref.values[byte - 32], value) << ref.glibc << " byte " << byte;
    }
    iconv_close(cd);
  }
  EXPECT_GT(checked, 30);
}

TEST(Charsets, SetNamesAndBounds) {
  EXPECT_STREQ("UTF-8", GetCharsetName(0));
  EXPECT_STREQ("Macintosh Roman", GetCharsetName(7));
  EXPECT_STREQ("koi8-r (Russian U*IX encoding)", GetCharsetName(53));
  EXPECT_EQ(nullptr, GetCharsetName(54));
  // A nonzero start value proves that the failing call below resets the length.
  int32_t n = 7;
  EXPECT_EQ(nullptr, CharsetToUtf16(54, "a", 0, 1, &n));
  EXPECT_EQ(0, n);
  EXPECT_EQ(nullptr, CharsetToUtf8(-1, "a", 0, 1, &n));
  // Bytes below 32 and 255 are themselves; UTF-8 is copied unchanged.
  const char bytes[] = {'\r', '\xFF', '\xC8'};
  // 0xFF lies outside the 32 to 254 that the fixture covers, so its mapping is checked here.
  uint16_t* u = CharsetToUtf16(48, bytes, 0, 3, &n);  // ISO 8859-5
  ASSERT_NE(nullptr, u);
  EXPECT_EQ((Units{13, 0xFF, 0x0428}), UnitsOf(u, n));
  ReleaseScratchBuffer(u);
  char* utf8 = CharsetToUtf8(0, "\xC3\xA9\xFF", 0, 3, &n);
  ASSERT_NE(nullptr, utf8);
  EXPECT_EQ("\xC3\xA9\xFF", Bytes(utf8, n));
  ReleaseScratchBuffer(utf8);
  utf8 = CharsetToUtf8(53, "\xC1", 0, 1, &n);  // KOI8-R: small a
  EXPECT_EQ("\xD0\xB0", Bytes(utf8, n));
  ReleaseScratchBuffer(utf8);
}

// ---- The edge cases, as one table ----

constexpr TextEncodingCode kDetect = kDetectTextEncoding;

// A row has one of two forms. Conversion rows use from, to and expected, with zeros in the last
// two fields; detection rows set to to kDetect and use detected and mark, leaving from at 0 and
// expected empty.
struct EdgeCase {
  const char* name;
  // Input holding zero bytes has to be built with an explicit length, since a bare literal would
  // end at the first zero.
  std::string input;
  TextEncodingCode from;
  TextEncodingCode to;        // kDetect: the case checks DetectTextEncoding
  std::string expected;       // converted bytes (UTF-16 in host order)
  // Compared whole, line-end bits included: rows whose text has CR LF expect kLineEndsCRLF in the
  // code, while the row with LF expects the bare encoding.
  TextEncodingCode detected;  // detection cases
  // Length in bytes of the byte order mark: 3 for EF BB BF, 2 for FF FE or FE FF, 0 without one.
  int32_t mark;
};

// These four ask for line ends to be kept, so rows built from them on both sides test the
// characters alone.
const TextEncodingCode kU16 = kEncodingUtf16 | kLineEndsKeep;
const TextEncodingCode kU8 = kEncodingUtf8 | kLineEndsKeep;
const TextEncodingCode kHtml = kEncodingHtml | kLineEndsKeep;
const TextEncodingCode kWin = kEncodingWindows1252 | kLineEndsKeep;

// Literals are split where a hex escape meets a letter from a to f, as in "\x8E" "e"; joined, the
// escape would swallow the letter. Reference 70000 is 0x11170: less 0x10000 that leaves 0x1170,
// whose upper bits give 0xD800 + 4 and whose low ten bits give 0xDC00 + 0x170. The other way, D83C
// DFB5 is 0x10000 + 0xF000 + 0x3B5, or 127925. Reference 55357 is 0xD83D, a lone surrogate, hence
// U+FFFD.
const EdgeCase kEdgeCases[] = {
    // UTF-8
    {"U+07FF is DF BF", U16({0x07FF}), kU16, kU8, "\xDF\xBF", 0, 0},
    {"U+0800 is E0 A0 80", U16({0x0800}), kU16, kU8, "\xE0\xA0\x80", 0, 0},
    {"a lone surrogate is ?", U16({0xD83D}), kU16, kU8, "?", 0, 0},
    {"a surrogate pair is four bytes", U16({0xD83C, 0xDFB5}), kU16, kU8, "\xF0\x9F\x8E\xB5", 0, 0},
    // HTML
    {"entities, a reference and <BR>", "caf&eacute; &#8364;<BR>&foo;", kHtml, kU16,
     U16({'c', 'a', 'f', 0xE9, ' ', 0x20AC, 13, '&', 'f', 'o', 'o', ';'}), 0, 0},
    {"only ; ends an entity", "&amp x&lt", kHtml, kU8, "&amp x&lt", 0, 0},
    {"names are case-sensitive", "&AMP;&Eacute;", kHtml, kU8, "&AMP;\xC3\x89", 0, 0},
    {"a reference past U+FFFF", "&#70000;", kHtml, kU16, U16({0xD804, 0xDD70}), 0, 0},
    {"a reference of seven digits stays text", "&#1234567;", kHtml, kU8, "&#1234567;", 0, 0},
    {"reference 0 and a surrogate", "&#0;&#55357;", kHtml, kU16, U16({'&', '#', '0', ';', 0xFFFD}), 0, 0},
    {"a hexadecimal reference stays text", "&#x41;", kHtml, kU8, "&#x41;", 0, 0},
    {"high bytes read as Windows-1252", "\x80\xE9", kHtml, kU16, U16({0x20AC, 0xE9}), 0, 0},
    {"encoding a<b", U16({'a', '<', 'b'}), kU16, kHtml, "a&lt;b", 0, 0},
    {"encoding a snowman", U16({0x2603}), kU16, kHtml, "&#9731;", 0, 0},
    {"encoding e acute, CR and a pair", U16({0xE9, 13, 0xD83C, 0xDFB5, 0x0152}), kU16, kHtml,
     "&eacute;<br>&#127925;&OElig;", 0, 0},
    {"lone surrogates in HTML are ?", U16({'a', 0xD83C, 'b', 0xDFB5}), kU16, kHtml, "a?b?", 0, 0},
    // Windows-1252 and line ends
    {"e acute CR LF to Mac Roman CR", "\xE9\r\n", kEncodingWindows1252 | kLineEndsCRLF,
     kEncodingMacRoman | kLineEndsCR, "\x8E\r", 0, 0},
    {"keep and keep changes no line end", "\xE9\r\n", kWin, kEncodingMacRoman | kLineEndsKeep, "\x8E\r\n", 0, 0},
    {"U+FFFD encodes as 0x7F", U16({0xFFFD}), kU16, kWin, "\x7F", 0, 0},
    {"U+0100 encodes as ?", U16({0x0100}), kU16, kWin, "?", 0, 0},
    {"U+F041 encodes as 0x41", U16({0xF041}), kU16, kWin, "A", 0, 0},
    {"a final CR converts too", "a\rb\r", kEncodingMacRoman | kLineEndsCR, kEncodingMacRoman | kLineEndsLF,
     "a\nb\n", 0, 0},
    {"line ends found in the text", "a\nb\n", kEncodingMacRoman | kLineEndsKeep,
     kEncodingMacRoman | kLineEndsCRLF, "a\r\nb\r\n", 0, 0},
    {"other line-end bits convert nothing", "a\r\n", kEncodingMacRoman | 0x60, kEncodingMacRoman | kLineEndsLF,
     "a\r\n", 0, 0},
    // Shift-JIS
    {"Shift-JIS to UTF-8", "\x93\xfa\x96\x7b\x5c\x80", kEncodingShiftJis | kLineEndsKeep, kU8,
     "\xE6\x97\xA5\xE6\x9C\xAC\xC2\xA5\\", 0, 0},
    {"a broken lead byte keeps the CR after it", "\x82\r", kEncodingShiftJis | kLineEndsKeep, kU16,
     U16({0xFFFD, 13}), 0, 0},
    {"UTF-16 to Shift-JIS", U16({0x3042, 0xFF71, 0x2460, 0xF041, 0x4E00}), kU16,
     kEncodingShiftJis | kLineEndsKeep, "\x82\xA0\xB1\x85\x40\x41\x88\xEA", 0, 0},
    // Detection
    {"ASCII with CR LF", "Hello\r\nWorld\r\n", 0, kDetect, "", kEncodingWindows1252 | kLineEndsCRLF, 0},
    {"ASCII with LF", "Hello\nWorld\n", 0, kDetect, "", kEncodingMacRoman, 0},
    {"41 00 42 00", std::string("A\0B\0", 4), 0, kDetect, "", kEncodingUtf16, 0},
    {"00 41 00 42", std::string("\0A\0B", 4), 0, kDetect, "", kEncodingUtf16Swapped, 0},
    // One hiragana pair scores higher as DOS 437 than as Shift-JIS.
    {"82 A0", "\x82\xA0", 0, kDetect, "", kEncodingCp437, 0},
    {"Windows: Frere Jacques", "Fr\xE8re Jacques, dormez-vous?", 0, kDetect, "", kEncodingWindows1252, 0},
    {"Windows: Noel", "No\xEBl", 0, kDetect, "", kEncodingWindows1252, 0},
    {"Mac Roman: creme brulee", "cr\x8Fme br\x9El\x8E" "e", 0, kDetect, "", kEncodingMacRoman, 0},
    {"Mac Roman: Gruesse aus Koeln", "Gr\x9F\xA7" "e aus K\x9Aln", 0, kDetect, "", kEncodingMacRoman, 0},
    {"Mac Roman: Senor", "Se\x96or", 0, kDetect, "", kEncodingMacRoman, 0},
    // Sentences whose trail bytes, tried as lead bytes, would form unknown codes.
    {"Japanese: nihongo no tekisuto desu",
     "\x93\xFA\x96{\x8C\xEA\x82\xCC\x83" "e\x83L\x83X\x83g\x82\xC5\x82"
     "\xB7\x81" "B",
     0, kDetect, "", kEncodingShiftJis, 0},
    {"Japanese: piano no renshuu",
     "\x83s\x83" "A\x83m\x82\xCC\x97\xFB\x8FK\x82\xF0\x96\x88\x93\xFA"
     "\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81" "B",
     0, kDetect, "", kEncodingShiftJis, 0},
    {"Japanese: dai ni gakushou",
     "\x91\xE6\x93\xF1\x8Ay\x8F\xCD\x82\xCD\x82\xE4\x82\xC1\x82\xAD"
     "\x82\xE8\x82\xC6\x8En\x82\xDC\x82\xE9\x81" "B",
     0, kDetect, "", kEncodingShiftJis, 0},
    {"Japanese: wagahai wa neko de aru",
     "\x8C\xE1\x94y\x82\xCD\x94L\x82\xC5\x82\xA0\x82\xE9\x81" "B\x96"
     "\xBC\x91O\x82\xCD\x82\xDC\x82\xBE\x96\xB3\x82\xA2\x81" "B",
     0, kDetect, "", kEncodingShiftJis, 0},
    {"Japanese with CR LF", "\x93\xfa\x96\x7b\x8c\xea\r\n\x82\xa0\x82\xa2\r\n", 0, kDetect, "",
     kEncodingShiftJis | kLineEndsCRLF, 0},
    {"UTF-8 text", "caf\xC3\xA9 na\xC3\xAFve", 0, kDetect, "", kEncodingUtf8, 0},
    {"Windows text", "caf\xE9 \xE0 la cr\xE8me", 0, kDetect, "", kEncodingWindows1252, 0},
    {"UTF-8 mark", "\xEF\xBB\xBFok\r\nok", 0, kDetect, "", kEncodingUtf8 | kLineEndsCRLF, 3},
    {"FF FE is little-endian", std::string("\xFF\xFE" "a\0\r\0\n\0", 8), 0, kDetect, "",
     kEncodingUtf16 | kLineEndsCRLF, 2},
    {"FE FF is big-endian", std::string("\xFE\xFF\0a", 4), 0, kDetect, "", kEncodingUtf16Swapped, 2},
    {"empty", "", 0, kDetect, "", kEncodingMacRoman, 0},
    {"invalid UTF-8 is not UTF-8", "\xF8\xB0\xB1", 0, kDetect, "", kEncodingWindows1252, 0},
    // Every total is negative, and Shift-JIS and UTF-8 are ruled out (F0 40 is no code).
    {"ruled-out encodings never win", "\xB1\xB2\xF0\x40", 0, kDetect, "", kEncodingWindows1252, 0},
    {"Japanese: kono kyoku wa sanbyoushi",
     "\x82\xB1\x82\xCC\x8B\xC8\x82\xCD\x8EO\x94\x8F\x8Eq\x82\xC5\x8F\x91\x82\xA9\x82\xEA"
     "\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81" "B",
     0, kDetect, "", kEncodingShiftJis, 0},
};

TEST(TextEncoding, EdgeCases) {
  for (const EdgeCase& c : kEdgeCases) {
    SCOPED_TRACE(c.name);
    if (c.to == kDetect) {
      // Most rows expect 0, which a start value of 0 could not tell from a mark that was never
      // written.
      int32_t mark = -1;
      EXPECT_EQ(c.detected, DetectTextEncoding(c.input.data(), static_cast<int32_t>(c.input.size()), &mark));
      EXPECT_EQ(c.mark, mark);
    } else {
      EXPECT_EQ(c.expected, Convert(c.input, c.from, c.to));
    }
  }
}

// The graphics layer runs the same table through its vector converters.
TEST(TextEncoding, MalformedAndUnassignedBytesDecodeOneWay) {
  for (const CodecCase& c : CodecCases()) {
    SCOPED_TRACE(c.name);
    // The expected units are viewed as bytes in host order, the form in which Convert returns
    // UTF-16.
    const std::string units(reinterpret_cast<const char*>(c.units.data()), c.units.size() * 2);
    EXPECT_EQ(units, Convert(c.bytes, c.encoding | kLineEndsKeep, kU16));
    // The one-character steps give the same units.
    Units stepped;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(c.bytes.data());
    const int32_t n = static_cast<int32_t>(c.bytes.size());
    // Has no increment of its own: each branch below moves i past what it consumed.
    for (int32_t i = 0; i < n;) {
      uint32_t codePoint = 0;
      if (c.encoding == kEncodingUtf8) {
        const int32_t used = DecodeUtf8CodePoint(b + i, n - i, &codePoint);
        // Has to be fatal, since a step of 0 would keep the loop on the same byte for ever.
        ASSERT_GT(used, 0);
        i += used;
      } else {
        // Takes exactly one byte per character, so a case in a double-byte encoding would need a
        // branch of its own.
        codePoint = CodePageUnit(c.encoding, b[i++]);
      }
      // U+1F3B5 less 0x10000 is 0xF3B5; shifted right by ten it is 0x3C, giving D83C, and its low
      // ten bits are 0x3B5, giving DFB5. The second unit needs no subtraction, as 0x10000 leaves
      // the low ten bits unchanged.
      if (codePoint >= 0x10000) {
        stepped.push_back(static_cast<uint16_t>(0xD800 + ((codePoint - 0x10000) >> 10)));
        stepped.push_back(static_cast<uint16_t>(0xDC00 + (codePoint & 0x3FF)));
      } else {
        stepped.push_back(static_cast<uint16_t>(codePoint));
      }
    }
    EXPECT_EQ(c.units, stepped);
  }
}

TEST(TextEncoding, OnlyCarriageReturnsBecomeCrLf) {
  // Text of nothing but line ends grows the most. At 600 the input is below 1024 bytes while its
  // CR LF form, 1200 bytes, is above it, so a buffer sized from the input would be too short.
  for (int32_t n : {1, 2, 600, 1024, 5000}) {
    SCOPED_TRACE(n);
    const std::string crs(static_cast<size_t>(n), '\r');
    std::string expected;
    for (int32_t i = 0; i < n; ++i) expected += "\r\n";
    EXPECT_EQ(expected, Convert(crs, kEncodingMacRoman | kLineEndsCR, kEncodingUtf8 | kLineEndsCRLF));
    EXPECT_EQ(expected, Convert(crs, kEncodingMacRoman | kLineEndsCR, kEncodingMacRoman | kLineEndsCRLF));
    std::string wide = Convert(crs, kEncodingMacRoman | kLineEndsCR, kEncodingUtf16 | kLineEndsCRLF);
    // CR and LF take two bytes each, hence four per line end.
    EXPECT_EQ(static_cast<size_t>(n) * 4, wide.size());
    std::string html = Convert(crs, kEncodingMacRoman | kLineEndsCR, kEncodingHtml | kLineEndsCRLF);
    EXPECT_EQ(static_cast<size_t>(n) * 5, html.size());  // "<br>" and LF
  }
}

TEST(TextEncoding, EmptyOrBadArgumentsGiveNull) {
  int32_t n = 5;
  EXPECT_EQ(nullptr, ConvertTextEncoding("abc", 0, 0, 2, 4, &n));
  EXPECT_EQ(0, n);
  // Set again because the call above left 0 here, which would let the next check pass by itself.
  n = 5;
  EXPECT_EQ(nullptr, ConvertTextEncoding(nullptr, 0, 3, 2, 4, &n));
  EXPECT_EQ(0, n);
  // The length pointer is optional: with null the call still has to fail cleanly on the negative
  // offset.
  EXPECT_EQ(nullptr, ConvertTextEncoding("abc", -1, 3, 2, 4, nullptr));
  EXPECT_EQ(nullptr, MacRomanToUtf8("abc", 0, -2, &n));
}

TEST(TextEncoding, OutOfMemoryGivesNull) {
  // Long enough that the result has to come from the heap, where the forced failures apply; a
  // small result could be served from a scratch slot and succeed.
  const std::string big(5000, 'x');
  FailNextAllocationsForTesting(2);  // the heap is asked twice before giving up
  int32_t n = 9;
  char* failed = MacRomanToUtf8(big.data(), 0, static_cast<int32_t>(big.size()), &n);
  EXPECT_EQ(nullptr, failed);
  EXPECT_EQ(0, n);
  // failed is null here if the test holds, and releasing null is allowed, as the ScratchBuffers
  // test also checks.
  ReleaseScratchBuffer(failed);
  // Clears any failure still pending, so that the second attempt and the tests after this one can
  // allocate.
  FailNextAllocationsForTesting(0);
  char* out = MacRomanToUtf8(big.data(), 0, static_cast<int32_t>(big.size()), &n);
  ASSERT_NE(nullptr, out);
  EXPECT_EQ(5000, n);
  ReleaseScratchBuffer(out);
}

TEST(TextEncoding, RoundTripsThroughUtf8) {
  std::string mac;
  // CR and LF are among these bytes, so the test also shows that this pair of converters leaves
  // line ends alone.
  for (int b = 1; b < 256; ++b) mac += static_cast<char>(b);
  int32_t n = 0;
  char* utf8 = MacRomanToUtf8(mac.data(), 0, static_cast<int32_t>(mac.size()), &n);
  ASSERT_NE(nullptr, utf8);
  int32_t back = 0;
  char* again = Utf8ToMacRoman(utf8, 0, n, &back);
  ASSERT_NE(nullptr, again);
  EXPECT_EQ(mac, Bytes(again, back));
  ReleaseScratchBuffer(utf8);
  ReleaseScratchBuffer(again);

  std::string win;
  // The five bytes left out below have no character assigned in Windows-1252, so there is nothing
  // for them to come back from.
  for (int b = 0x20; b < 256; ++b)
    if (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D) win += static_cast<char>(b);
  utf8 = Windows1252ToUtf8(win.data(), 0, static_cast<int32_t>(win.size()), &n);
  again = Utf8ToWindows1252(utf8, 0, n, &back);
  EXPECT_EQ(win, Bytes(again, back));
  ReleaseScratchBuffer(utf8);
  ReleaseScratchBuffer(again);

  // Every code of JIS X 0208 comes back to itself.
  std::string jis;
  // Covers 24 lead bytes with 94 trail bytes each, 2256 codes in all. Trail bytes from 0x9F up
  // select the even row of a lead byte, so the run begins at 88 9F, row 16, where the kanji start.
  for (int lead = 0x88; lead <= 0x9F; ++lead)
    for (int trail = 0x9F; trail <= 0xFC; ++trail) jis += static_cast<char>(lead), jis += static_cast<char>(trail);
  utf8 = ShiftJisToUtf8(jis.data(), 0, static_cast<int32_t>(jis.size()), &n);
  again = Utf8ToShiftJis(utf8, 0, n, &back);
  EXPECT_EQ(jis, Bytes(again, back));
  ReleaseScratchBuffer(utf8);
  ReleaseScratchBuffer(again);
}

TEST(TextEncoding, FixedPairsAndBases) {
  int32_t n = 0;
  char* utf8 = Latin1ToUtf8("\xE9\x80", 0, 2, &n);
  EXPECT_EQ("\xC3\xA9\xC2\x80", Bytes(utf8, n));
  ReleaseScratchBuffer(utf8);
  // Starts at offset 1, so 'x' is skipped and the 2 counts from there. The base is added to each
  // byte: 0xF000 + 0x41 is 0xF041.
  uint16_t* u = BytesToUtf16WithBase("xAB", 1, 2, &n, 0xF000);
  EXPECT_EQ((Units{0xF041, 0xF042}), UnitsOf(u, n));
  ReleaseScratchBuffer(u);
  // 0xD800 + 0x41 is 0xD841, half of a surrogate pair, which UTF-8 cannot carry.
  utf8 = BytesToUtf8WithBase("A", 0, 1, &n, 0xD800);  // a surrogate
  EXPECT_EQ("?", Bytes(utf8, n));
  ReleaseScratchBuffer(utf8);
  u = MacRomanToUtf16("x\x8E\r", 1, 2, &n);
  EXPECT_EQ((Units{0xE9, 13}), UnitsOf(u, n));
  ReleaseScratchBuffer(u);
  // The last unit has no place in Mac Roman and is expected to become '?', while the others have a
  // byte of their own.
  const uint16_t word[] = {'h', 0xE9, 0x2122, 0x0100};
  char* mac = Utf16ToMacRoman(word, 0, 4, &n);
  EXPECT_EQ("h\x8E\xAA?", Bytes(mac, n));
  ReleaseScratchBuffer(mac);
  // Changes characters and line ends in one call: 0x92, the right single quote, becomes 0xD5, and
  // CR LF shrinks to CR, so five bytes give four.
  char* mac2 = ConvertWindowsTextToMac("a\x92\r\nb", 5, &n);
  EXPECT_EQ("a\xD5\rb", Bytes(mac2, n));
  ReleaseScratchBuffer(mac2);
  uint16_t* wide = static_cast<uint16_t*>(ConvertUtf8Text("a\r\nb", kEncodingUtf16Text | kLineEndsCR, &n));
  EXPECT_EQ((Units{'a', 13, 'b'}), UnitsOf(wide, n));
  ReleaseScratchBuffer(wide);
  // A CR and an LF in the same text are both expected to become LF, so the source may mix its line
  // ends.
  wide = static_cast<uint16_t*>(ConvertUtf8Text("a\rb\n", kEncodingUtf16Text | kLineEndsLF, &n));
  EXPECT_EQ((Units{'a', 10, 'b', 10}), UnitsOf(wide, n));
  ReleaseScratchBuffer(wide);
  // 'A' and LF with their two bytes exchanged. The length passed below is 2 units, not 4 bytes.
  const uint16_t swapped[] = {0x4100, 0x0A00};
  char* fromSwapped = static_cast<char*>(ConvertTextEncoding(swapped, 0, 2, kEncodingUtf16Swapped | kLineEndsLF,
                                                             kEncodingMacRoman | kLineEndsCR, &n));
  EXPECT_EQ("A\r", Bytes(fromSwapped, n));
  ReleaseScratchBuffer(fromSwapped);
}

TEST(TextEncoding, InPlaceConversionsRespectTheCapacity) {
  // The calls that follow work on this one array in turn, each starting from what the last one
  // left, so their order cannot be changed.
  char text[16] = "\x8E\x8E\x8E";
  EXPECT_EQ(-1, MacRomanToUtf8InPlace(text, 6));  // needs 7 with its terminator
  // A refused conversion must leave the text as it was, not half converted.
  EXPECT_STREQ("\x8E\x8E\x8E", text);
  // The capacity counts the terminator but the returned length does not: 7 bytes are filled and 6
  // reported.
  EXPECT_EQ(6, MacRomanToUtf8InPlace(text, 7));
  EXPECT_STREQ("\xC3\xA9\xC3\xA9\xC3\xA9", text);
  EXPECT_EQ(3, Utf8ToMacRomanInPlace(text, sizeof text));
  EXPECT_STREQ("\x8E\x8E\x8E", text);
  char euro[8] = "\xE2\x82\xAC";
  EXPECT_EQ(1, Utf8ToWindows1252InPlace(euro, sizeof euro));
  EXPECT_STREQ("\x80", euro);
  // No zero within the capacity means that the end of the text is unknown, so the call is expected
  // to fail.
  char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(-1, ConvertStringEncodingInPlace(unterminated, 4, kEncodingMacRoman, kEncodingUtf8));
  char same[8] = "abc";
  EXPECT_EQ(3, ConvertStringEncodingInPlace(same, 8, kEncodingUtf8, kEncodingUtf8));
}

TEST(ScratchBuffers, FourSlotsThenBlocks) {
  void* slots[4];
  // Takes the four slots and holds them, so that the next request has to be met in another way.
  for (void*& s : slots) {
    s = GetScratchBuffer(100, MakeTag("test"));
    ASSERT_NE(nullptr, s);
  }
  EXPECT_EQ(4u, std::set<void*>(slots, slots + 4).size());
  void* fifth = GetScratchBuffer(100, MakeTag("test"));
  ASSERT_NE(nullptr, fifth);
  for (void* s : slots) EXPECT_NE(s, fifth);
  ReleaseScratchBuffer(fifth);  // a block of its own: freed (the leak checker would see it otherwise)
  ReleaseScratchBuffer(slots[1]);
  // The result needs no variable: it must equal slots[1], and the loop that releases the slots
  // gives it back through that entry.
  EXPECT_EQ(slots[1], GetScratchBuffer(1024, MakeTag("test")));  // the first free slot
  void* big = GetScratchBuffer(1025, MakeTag("test"));
  for (void* s : slots) EXPECT_NE(s, big);
  ReleaseScratchBuffer(big);
  for (void* s : slots) ReleaseScratchBuffer(s);
  EXPECT_EQ(nullptr, GetScratchBuffer(0, MakeTag("test")));
  ReleaseScratchBuffer(nullptr);

  // Five conversion results held at once.
  void* results[5];
  int32_t n = 0;
  for (void*& r : results) {
    r = MacRomanToUtf16("abc", 0, 3, &n);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(3, n);
  }
  EXPECT_EQ(5u, std::set<void*>(results, results + 5).size());
  for (void* r : results) ReleaseScratchBuffer(r);
}

TEST(TextEncoding, SingleCharacters) {
  uint16_t unit = 0;
  const uint8_t emoji[] = {0xF0, 0x9F, 0x8E, 0xB5};
  // The output is a single 16-bit unit, so a four-byte character is consumed whole but reported as
  // U+FFFD. DecodeUtf8CodePoint returns the full value.
  EXPECT_EQ(4, DecodeUtf8Char(emoji, 4, &unit));
  EXPECT_EQ(0xFFFD, unit);  // needs two units
  const uint8_t cut[] = {0xC3};
  // A cut-off sequence still advances by one byte, which keeps a decoding loop moving.
  EXPECT_EQ(1, DecodeUtf8Char(cut, 1, &unit));
  EXPECT_EQ(0xFFFD, unit);
  // With no bytes left the step is 0, so a loop has to test for the end itself.
  EXPECT_EQ(0, DecodeUtf8Char(cut, 0, &unit));
  const uint8_t e[] = {0xC3, 0xA9};
  EXPECT_EQ(2, DecodeUtf8Char(e, 2, &unit));
  EXPECT_EQ(0xE9, unit);
  // Three bytes are enough for one 16-bit unit; the code point variant below needs four.
  uint8_t out[3];
  EXPECT_EQ(3, EncodeUtf8Char(0x20AC, out));
  EXPECT_EQ(1, EncodeUtf8Char(0xDC00, out));
  EXPECT_EQ('?', out[0]);
  uint8_t four[4];
  EXPECT_EQ(4, EncodeUtf8CodePoint(0x10FFFF, four));
  EXPECT_EQ(0xF4, four[0]);
  // One past U+10FFFF, the last code point, so a single '?' is written.
  EXPECT_EQ(1, EncodeUtf8CodePoint(0x110000, four));
  EXPECT_EQ('?', four[0]);

  EXPECT_EQ(0x8E, MacRomanCharFromUnicode(0xE9));
  EXPECT_EQ(0x41, MacRomanCharFromUnicode(0xF041));
  EXPECT_EQ('?', MacRomanCharFromUnicode(0x0100));
  EXPECT_EQ(0xDB, MacRomanCharFromUnicode(0x20AC));

  const char* s = "abcb";
  EXPECT_EQ(s + 1, FindCharInString(s, 'b'));
  EXPECT_EQ(nullptr, FindCharInString(s, 'z'));
  EXPECT_EQ(nullptr, FindCharInString("", 'a'));

  // The rows sit at the edges of the ranges: U+FB50 is expected to be of kind 1, while U+FB4F just
  // before it is 0.
  const struct { uint16_t unit; int16_t kind; } rtl[] = {
      {0x05D0, 2}, {0x0531, 0}, {0x0500, 0}, {0x0627, 1}, {0xFB50, 1}, {0xFB4F, 0}, {0x0710, 1}, {'a', 0}};
  for (const auto& r : rtl) EXPECT_EQ(r.kind, ClassifyRightToLeftChar(r.unit)) << r.unit;
}

// The mode set here stays in force for later conversions. The last call restores Windows-1252,
// which the "high bytes read as Windows-1252" row of kEdgeCases depends on if it runs after this
// test.
TEST(TextEncoding, HtmlHighByteModes) {
  SetHtmlHighByteEncoding(kEncodingUtf8);
  EXPECT_EQ(U16({0xE9, 0}), Convert(std::string("\xC3\xA9\0", 3), kHtml, kU16));
  EXPECT_EQ(U16({0xFFFD, 0xFFFD}), Convert("\xC3\xA9", kHtml, kU16));  // needs one more byte after it
  SetHtmlHighByteEncoding(kEncodingMacRoman);
  EXPECT_EQ(U16({0xE9}), Convert("\x8E", kHtml, kU16));
  // With 0 a high byte is not looked up in any code page: 0x8E becomes U+008E.
  SetHtmlHighByteEncoding(0);
  EXPECT_EQ(U16({0x8E}), Convert("\x8E", kHtml, kU16));
  SetHtmlHighByteEncoding(kEncodingWindows1252);
}

TEST(TextEncoding, Utf8Navigation) {
  // The characters take 1, 2, 3, 4, 1 and 1 bytes, 12 together, so they start at 0, 1, 3, 6, 10
  // and 11. The stray byte counts as a character by itself.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5\x80z";  // a é € emoji stray z
  const uint8_t* b = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t n = static_cast<int32_t>(text.size());
  std::vector<int32_t> forward;
  for (int32_t at = 0; at < n; at = NextUtf8CharOffset(b, at, n)) forward.push_back(at);
  EXPECT_EQ((std::vector<int32_t>{0, 1, 3, 6, 10, 11}), forward);
  std::vector<int32_t> backward;
  // The assignment inside the call both records the offset and moves the loop, so the list runs
  // from the last character to the first.
  for (int32_t at = n; at > 0;) backward.push_back(at = PreviousUtf8CharOffset(b, at, n));
  EXPECT_EQ((std::vector<int32_t>{11, 10, 6, 3, 1, 0}), backward);
  EXPECT_EQ(3, NextUtf8CharOffset(b, 2, n));  // inside é
  EXPECT_EQ(10, NextUtf8CharOffset(b, 8, n));  // inside the emoji
  // An offset past the end is brought back to the length.
  EXPECT_EQ(n, NextUtf8CharOffset(b, n + 4, n));
  EXPECT_EQ(0, PreviousUtf8CharOffset(b, 0, n));
  // An overlong form of '/', which is not valid UTF-8, so both directions step over one byte at a
  // time instead of taking the two as a pair.
  const uint8_t overlong[] = {0xC0, 0xAF};
  EXPECT_EQ(1, NextUtf8CharOffset(overlong, 0, 2));
  EXPECT_EQ(1, PreviousUtf8CharOffset(overlong, 2, 2));
}

TEST(UnicodeStrings, CaseAndComparison) {
  const struct { uint16_t lower, upper; } pairs[] = {
      {'a', 'A'}, {0xE9, 0xC9}, {0x03C3, 0x03A3}, {0x03B9, 0x0399}, {0x0450, 0x0400}, {0x1E01, 0x1E00},
      {0xFF41, 0xFF21}, {0x2170, 0x2160}, {0x01C6, 0x01C5}, {0x0101, 0x0100}, {0x03BC, 0x039C}};
  // Each pair has to hold in both directions. Mappings that work one way only are checked
  // separately below.
  for (const auto& p : pairs) {
    EXPECT_EQ(p.lower, UniCharToLower(p.upper)) << p.upper;
    EXPECT_EQ(p.upper, UniCharToUpper(p.lower)) << p.lower;
  }
  // Letters that no pair names as upper keep their form.
  for (uint16_t unit : {0x212A, 0x212B, 0x2126, 0x0130, 0x03F4, 0x01C4, 0x01C7})
    EXPECT_EQ(unit, UniCharToLower(unit)) << unit;
  // Title-case digraphs map to their title-case letter; the glottal stop pairs with U+0241.
  EXPECT_EQ(0x01C5, UniCharToUpper(0x01C6));
  EXPECT_EQ(0x01C5, UniCharToUpper(0x01C4));
  EXPECT_EQ(0x01F2, UniCharToUpper(0x01F3));
  EXPECT_EQ(0x0241, UniCharToUpper(0x0294));
  // Not reversible: U+03A3 goes back to U+03C3, the ordinary small sigma, as the pairs above
  // require.
  EXPECT_EQ(0x03A3, UniCharToUpper(0x03C2));  // final sigma
  EXPECT_EQ('1', UniCharToUpper('1'));
  EXPECT_EQ(0x0242, UniCharToLower(0x0242));  // newer than the table
  const uint16_t greekUpper[] = {0x03A3, 0x039F, 0x03A6, 0x0399, 0x0391, 0};
  const uint16_t greekLower[] = {0x03C3, 0x03BF, 0x03C6, 0x03B9, 0x03B1, 0};
  EXPECT_EQ(0, UniStrCompareNoCase(greekUpper, greekLower));
  const uint16_t abc[] = {'a', 'b', 'c', 0}, abd[] = {'a', 'B', 'd', 0}, ab[] = {'A', 'B', 0};
  // The result tells only whether the strings differ. It is 1 here although "abc" sorts before
  // "abd", so it cannot be used for ordering.
  EXPECT_EQ(1, UniStrCompareNoCase(abc, abd));
  EXPECT_EQ(1, UniStrCompareNoCase(abc, ab));
  uint16_t run[] = {'A', 'B', 'C', 'D'};
  // Takes a start and a count, not a terminated string: from index 1, two units change and the 'D'
  // after them stays.
  UniTextToLower(run, 1, 2);
  EXPECT_EQ((Units{'A', 'b', 'c', 'D'}), Units(run, run + 4));
}

TEST(UnicodeStrings, BoundedCopies) {
  uint16_t buffer[6];
  const uint16_t hello[] = {'h', 'e', 'l', 'l', 'o', '!', '!', 0};
  // The capacity counts units and includes the terminator, so 6 leaves room for five letters; the
  // return value is the length actually stored.
  EXPECT_EQ(5, UniStrCopy(buffer, hello, 6));
  EXPECT_EQ(5, UniStrLen(buffer));
  const uint16_t ab[] = {'a', 'b', 0};
  EXPECT_EQ(2, UniStrCopy(buffer, ab, 6));
  EXPECT_EQ(4, UniStrCat(buffer, ab, 6));
  // Four units are in the buffer, so just one more fits before the terminator. The text is cut to
  // "ababa" and the new total, 5, is returned.
  EXPECT_EQ(5, UniStrCat(buffer, ab, 6));
  EXPECT_EQ((Units{'a', 'b', 'a', 'b', 'a', 0}), Units(buffer, buffer + 6));
  EXPECT_EQ(2, UniStrFromMacRoman(buffer, "\x8E\xAA", 6));
  EXPECT_EQ((Units{0xE9, 0x2122, 0}), Units(buffer, buffer + 3));
  EXPECT_EQ(3, UniStrCatMacRoman(buffer, "x", 6));
  EXPECT_EQ(0, UniStrDiffersFromMacRoman(buffer, "\x8E\xAAx"));
  // A string that is merely the beginning of the other counts as different, whichever of the two
  // is longer.
  EXPECT_EQ(1, UniStrDiffersFromMacRoman(buffer, "\x8E\xAA"));
  EXPECT_EQ(1, UniStrDiffersFromMacRoman(buffer, "\x8E\xAAxy"));
  EXPECT_EQ(0, UniStrCopy(buffer, ab, 0));
}

// ---- Files ----

std::string WriteAndRead(const std::string& path, const std::string& text, TextEncodingCode from,
                         TextEncodingCode to, TextEncodingCode readAs) {
  // Opening with "wb" empties the file, so the writer begins at its start, where a mark belongs.
  // Binary mode keeps the C library from changing line ends on systems that translate them.
  FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(nullptr, f);
  EXPECT_EQ(noErr, WriteTextFileConverted(f, text.data(), static_cast<int32_t>(text.size()), from, to));
  std::fclose(f);
  f = std::fopen(path.c_str(), "rb");
  int32_t n = 0;
  // The encoding is detected and not passed on from the writer, so the round trip also proves that
  // the written file can be recognised.
  char* back = static_cast<char*>(ReadTextFileConverted(f, kDetectTextEncoding, readAs, &n));
  std::fclose(f);
  if (!back) return "<null>";
  // n includes the converted terminator, which is why the expected text ends in a zero byte.
  std::string result(back, static_cast<size_t>(n));
  ReleaseScratchBuffer(back);
  return result;
}

TEST(TextFiles, WrittenFilesReadBackThroughDetection) {
  TempFolder folder;
  const std::string path = folder.File("text.txt");
  const std::string mac = "caf\x8E\rna\x95ve\r";
  const TextEncodingCode macCR = kEncodingMacRoman | kLineEndsCR;
  // The reader converts the terminator too.
  const std::string expected = mac + std::string(1, '\0');

  // CR is written as CR LF and must be read back as CR, so this checks the line ends in both
  // directions along with the characters.
  EXPECT_EQ(expected, WriteAndRead(path, mac, macCR, kEncodingUtf16 | kLineEndsCRLF, macCR));
  EXPECT_EQ(std::string("\xFF\xFE", 2), ReadWholeFile(path).substr(0, 2));  // little-endian mark
  EXPECT_EQ(expected, WriteAndRead(path, mac, macCR, kEncodingUtf16Swapped | kLineEndsCRLF, macCR));
  EXPECT_EQ(std::string("\xFE\xFF", 2), ReadWholeFile(path).substr(0, 2));
  EXPECT_EQ(expected, WriteAndRead(path, mac, macCR, kEncodingUtf8 | kLineEndsCRLF, macCR));
  // Ten bytes are the mark (3), "caf" (3), the accented letter (2) and CR LF (2).
  EXPECT_EQ("\xEF\xBB\xBF" "caf\xC3\xA9\r\n", ReadWholeFile(path).substr(0, 10));

  // Not at the start of the file: no mark.
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs("x", f);
  // One byte is already in the file, so the writer must add the converted text and nothing else.
  EXPECT_EQ(noErr, WriteTextFileConverted(f, "\x8E", 1, macCR, kEncodingUtf8));
  std::fclose(f);
  EXPECT_EQ("x\xC3\xA9", ReadWholeFile(path));

  EXPECT_EQ(nullptr, ReadTextFileConverted(nullptr, kDetectTextEncoding, kEncodingUtf8, nullptr));
  EXPECT_EQ(paramErr, WriteTextFileConverted(nullptr, "a", 1, macCR, kEncodingUtf8));
}

TEST(TextFiles, OddOrEmptyFiles) {
  TempFolder folder;
  const std::string path = folder.File("odd.txt");
  // After the two-byte mark come one whole unit and a single byte. The odd byte is expected to be
  // dropped, leaving 'a' and the terminator.
  WriteWholeFile(path, std::string("\xFF\xFE" "a\0b", 5));  // a half unit at the end
  FILE* f = std::fopen(path.c_str(), "rb");
  int32_t n = 0;
  uint16_t* u = static_cast<uint16_t*>(ReadTextFileConverted(f, kDetectTextEncoding, kEncodingUtf16Text, &n));
  std::fclose(f);
  ASSERT_NE(nullptr, u);
  EXPECT_EQ((Units{'a', 0}), UnitsOf(u, n));
  ReleaseScratchBuffer(u);

  WriteWholeFile(path, "");
  f = std::fopen(path.c_str(), "rb");
  char* empty = static_cast<char*>(ReadTextFileConverted(f, kDetectTextEncoding, kEncodingUtf8, &n));
  std::fclose(f);
  // An empty file yields a buffer holding just the terminator, with length 1. ConvertTextEncoding
  // gives null for zero length, so callers cannot treat the two alike.
  ASSERT_NE(nullptr, empty);
  EXPECT_EQ(1, n);
  EXPECT_EQ(0, empty[0]);
  ReleaseScratchBuffer(empty);
}

}  // namespace
