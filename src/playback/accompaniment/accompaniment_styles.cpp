// The authored styles and drum patterns: the table, its resource form, and
// what a score takes from them.
#include "playback/accompaniment/accompaniment_styles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "foundation/byte_reader.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/resource_file.h"
#include "playback/accompaniment/accompaniment.h"
#include "playback/instruments.h"
#include "score/instruments/instrument_table.h"
#include "score/time/measure_table.h"
#include "score/objects/patterns.h"
#include "score/score_handles.h"
#include "score/staff_record.h"
#include "score/staff_symbols.h"

namespace {

// Turns a text table of chord styles and drum patterns into a big-endian byte resource, reads that
// resource back, and copies single entries into a score. The parser fills an AccompanimentLibrary
// block by block and the writer flattens it; the reader must take the fields in exactly the order
// the writer puts them, and it checks ranges and lengths again. Notes travel throughout as flat
// lists of StyleSymbol: a chord is a run of symbols flagged chordNext that ends with an unflagged
// one, and pitch -1 is a rest. The two score functions turn such lists into staff symbols, one
// through a temporary staff for a track's style, the other as a new pattern whose instruments are
// found or made first.
constexpr uint16_t kVersion = 1;
// Limits of the resource; more is damage.
constexpr uint32_t kMaxEntries = 256;
constexpr uint32_t kMaxSymbols = 4096;
constexpr uint32_t kMaxTracks = 32;
// Sixteen whole notes in ticks; the reader holds symbol durations, style lengths and phase units
// to it.
constexpr uint32_t kMaxLength = 16 * kWholeTicks;
constexpr uint8_t kHitVelocity = 90;
constexpr uint8_t kAccentVelocity = 120;
constexpr uint8_t kNoteVelocity = 80;
// Every drum hit is stored at this one pitch, since the sound comes from the track's instrument
// code and not from the pitch.
constexpr int8_t kDrumPitch = 60;
constexpr FourCharTag kStyleStaffTag = MakeTag("T148");

// ---- The table ----------------------------------------------------------------------

struct Lines {
  // The parser fills this by position (stream, line number, error target), so the order of the
  // members matters.
  std::istringstream in;
  int32_t number = 0;
  std::string* error;
  // Returns false in every case, so the parser can report and leave in one return statement.
  bool Fail(const std::string& message) {
    *error = "line " + std::to_string(number) + ": " + message;
    return false;
  }
};

// Splits a line into words, and a comment or blank line gives an empty list. For example, style
// "Slow Waltz" family Jazz gives four words, the second being "Slow Waltz with its opening quote
// kept and its closing quote dropped.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
    } else if (line[i] == '#') {
      break;
    } else if (line[i] == '"') {
      const size_t close = line.find('"', i + 1);
      // Without a closing quote the string takes the rest of the line; i then becomes size + 1,
      // which still ends the loop.
      const size_t end = close == std::string::npos ? line.size() : close;
      out.push_back("\"" + line.substr(i + 1, end - i - 1));  // a leading quote marks a string
      i = end + 1;
    } else {
      size_t end = i;
      // A '#' inside a word is a sharp; only one that starts a word begins a comment.
      while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
      out.push_back(line.substr(i, end - i));
      i = end;
    }
  }
  return out;
}

// Relies on the leading quote that Words keeps, which tells a quoted name from a bare word with
// the same letters. Callers drop it with substr(1).
bool IsString(const std::string& w) { return !w.empty() && w[0] == '"'; }

bool ParseNumber(const std::string& w, int32_t low, int32_t high, int32_t* out) {
  // Nine digits give at most 999999999, which fits an int32_t, so the sum below cannot overflow. A
  // sign is refused like any other character that is not a digit.
  if (w.empty() || w.size() > 9) return false;
  int32_t v = 0;
  for (char c : w) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < low || v > high) return false;
  *out = v;
  return true;
}

// "4/4": numerator and denominator (a power of two up to 32).
bool ParseSignature(const std::string& w, int16_t* numerator, int16_t* denominator) {
  const size_t slash = w.find('/');
  int32_t n = 0, d = 0;
  // d & (d - 1) is zero just for powers of two: 8 & 7 is 0, so 6/8 passes, while 6 & 5 is 4, so
  // 4/6 fails. The low bound of 1 keeps zero out of the later division.
  if (slash == std::string::npos || !ParseNumber(w.substr(0, slash), 1, 32, &n) ||
      !ParseNumber(w.substr(slash + 1), 1, 32, &d) || (d & (d - 1)) != 0)
    return false;
  *numerator = static_cast<int16_t>(n);
  *denominator = static_cast<int16_t>(d);
  return true;
}

// "1/4", "1/8.", "1/4t", "1/1": ticks.
bool ParseValue(const std::string& w, uint32_t* ticks) {
  // Callers pass just the part after the slash, such as "8." for a dotted eighth. One suffix at
  // most is taken off, so "8.t" still holds a dot when it reaches ParseNumber and fails.
  std::string v = w;
  bool dotted = false, triplet = false;
  if (!v.empty() && v.back() == '.') dotted = true, v.pop_back();
  else if (!v.empty() && v.back() == 't') triplet = true, v.pop_back();
  int32_t n = 0;
  if (!ParseNumber(v, 1, 32, &n) || (n & (n - 1)) != 0) return false;
  // n is a power of two from 1 to 32 here, so the division is never by zero. A dot makes the value
  // 3/2 as long ("8." is 3/16 of a whole) and a t makes it 2/3 ("4t" is 1/6 of a whole).
  uint32_t t = static_cast<uint32_t>(kWholeTicks / n);
  if (dotted) t = t * 3 / 2;
  if (triplet) t = t * 2 / 3;
  *ticks = t;
  return true;
}

// "C4" 60, "Bb3" 58, "F#5" 78.
bool ParsePitch(const std::string& w, int32_t* pitch) {
  // Semitones above C, indexed from the letter A, because octave numbers change at C and not at A.
  static const int32_t kSteps[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
  if (w.size() < 2 || w[0] < 'A' || w[0] > 'G') return false;
  int32_t pc = kSteps[w[0] - 'A'];
  size_t i = 1;
  // One accidental at most. It may carry the pitch over the octave line, which the sum below
  // handles: B#4 is 60 + 12 = 72, the same as C5, and Cb4 is 60 - 1 = 59.
  if (w[i] == '#') ++pc, ++i;
  else if (w[i] == 'b') --pc, ++i;
  bool negative = false;
  if (i < w.size() && w[i] == '-') negative = true, ++i;
  int32_t octave = 0;
  if (!ParseNumber(w.substr(i), 0, 9, &octave)) return false;
  if (negative) octave = -octave;
  // Octave -1 starts at 0, so C-1 is 0 and Bb3 is 12 x 4 + 10 = 58. The range check is needed
  // because octaves down to -9 parse, and because G#9 would give 128.
  const int32_t p = 12 * (octave + 1) + pc;
  if (p < 0 || p > 127) return false;
  *pitch = p;
  return true;
}

// One note word: pitches joined by '+', r, x or X, then "/value".
bool ParseNoteWord(const std::string& w, bool drums, std::vector<StyleSymbol>& out, std::string* why) {
  // Only the first slash divides the word. Symbols are appended to out, so the words of several
  // lines build one list.
  const size_t slash = w.find('/');
  uint32_t duration = 0;
  if (slash == std::string::npos || !ParseValue(w.substr(slash + 1), &duration)) {
    *why = "'" + w + "' needs a value such as /4, /8. or /8t";
    return false;
  }
  const std::string head = w.substr(0, slash);
  if (head == "r") {
    // A rest is pitch -1 with velocity 0. It is tested before the drum branch, so it means the
    // same in both kinds of block.
    out.push_back({-1, 0, false, duration});
    return true;
  }
  if (drums) {
    if (head != "x" && head != "X") {
      *why = "'" + head + "': a drum track writes x, X or r";
      return false;
    }
    out.push_back({kDrumPitch, head == "X" ? kAccentVelocity : kHitVelocity, false, duration});
    return true;
  }
  size_t start = 0;
  const size_t first = out.size();
  // The test is <= so that an empty last part is still looked at: "C4+/4" reaches ParsePitch with
  // an empty string and is refused, as is a word with nothing before the slash.
  while (start <= head.size()) {
    const size_t plus = std::min(head.find('+', start), head.size());
    int32_t pitch = 0;
    if (!ParsePitch(head.substr(start, plus - start), &pitch)) {
      *why = "'" + head.substr(start, plus - start) + "' is no pitch (C4 is 60)";
      return false;
    }
    // Each pitch is flagged as having a chord partner after it, and the last flag is cleared after
    // the loop. C4+E4+G4/4 gives 60, 64 and 67 flagged true, true, false, all with the quarter's
    // duration.
    out.push_back({static_cast<int8_t>(pitch), kNoteVelocity, true, duration});
    start = plus + 1;
  }
  out.back().chordNext = false;
  return out.size() > first;
}

// The time the symbols fill: a chord counts once.
uint64_t SymbolsLength(const std::vector<StyleSymbol>& symbols) {
  uint64_t sum = 0;
  // The unflagged last symbol of a chord stands for the whole chord, so C4+E4+G4/4 adds one
  // quarter and not three.
  for (const StyleSymbol& s : symbols)
    if (!s.chordNext) sum += s.duration;
  return sum;
}

uint32_t MeasuresLength(int32_t measures, int16_t numerator, int16_t denominator) {
  // The product is taken in 64 bits and divided last, so no fraction is lost early: two bars of
  // 3/4 are 2 x 3 / 4 = 1.5 whole notes.
  return static_cast<uint32_t>(int64_t{measures} * kWholeTicks * numerator / denominator);
}

}  // namespace

bool ParseAccompanimentTable(const std::string& text, AccompanimentLibrary& library, std::string& error) {
  // Emptied first, then filled one finished block at a time, so a failure further down leaves the
  // blocks before it in place. The result is a whole table only when this returns true.
  library = {};
  Lines lines{std::istringstream(text), 0, &error};
  std::string line;
  enum { kNone, kStyle, kPattern } block = kNone;
  BuiltInStyle style;
  BuiltInPattern pattern;
  int32_t measures = 0;
  int16_t numerator = 0, denominator = 0;
  while (std::getline(lines.in, line)) {
    ++lines.number;
    const std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    const std::string& key = w[0];
    // Outside a block only a heading is accepted. Inside one, a second heading falls through to
    // the last branch and fails, so blocks cannot nest.
    if (block == kNone) {
      if ((key != "style" && key != "pattern") || w.size() != 4 || !IsString(w[1]) || w[2] != "family")
        return lines.Fail("expected: style \"NAME\" family FAMILY, or pattern \"NAME\" family FAMILY");
      // The size counts the leading quote, so 2 to 64 here means 1 to 63 characters.
      if (w[1].size() < 2 || w[1].size() > 64) return lines.Fail("a name of 1 to 63 characters");
      block = key == "style" ? kStyle : kPattern;
      // Both records are reset whichever kind opens, so nothing carries over from the block
      // before. A style without a phase line keeps the quarter as its unit.
      style = BuiltInStyle{w[1].substr(1), w[3], 0, kQuarterTicks, 0, {}};
      pattern = BuiltInPattern{w[1].substr(1), w[3], 0, 0, 0, {}};
      // Zero means that no bars line was seen yet, which is what the end line tests. The signature
      // needs no reset, since it is read only after that test.
      measures = 0;
      continue;
    }
    if (key == "bars") {
      if (w.size() != 3 || !ParseNumber(w[1], 1, 16, &measures) || !ParseSignature(w[2], &numerator, &denominator))
        return lines.Fail("expected: bars COUNT N/D (1 to 16 bars)");
    } else if (key == "phase" && block == kStyle) {
      uint32_t unit = 0;
      // rfind with position 0 tests for the prefix "1/", which is then cut off because ParseValue
      // takes the part after the slash.
      if (w.size() != 2 || w[1].rfind("1/", 0) != 0 || !ParseValue(w[1].substr(2), &unit))
        return lines.Fail("expected: phase 1/N");
      style.phaseUnit = unit;
    } else if (key == "clef" && block == kStyle) {
      int32_t clef = 0;
      if (w.size() != 2 || !ParseNumber(w[1], 0, 255, &clef)) return lines.Fail("expected: clef CODE");
      style.clef = static_cast<int16_t>(clef);
    } else if (key == "notes" && block == kStyle) {
      std::string why;
      // A style may have several notes lines, each adding to the same symbols. They need not match
      // the bars, as only the total is compared at the end line.
      for (size_t i = 1; i < w.size(); ++i)
        if (!ParseNoteWord(w[i], false, style.symbols, &why)) return lines.Fail(why);
    } else if (key == "track" && block == kPattern) {
      int32_t code = 0;
      // The upper bound keeps the code within the 16 bits it is stored in, and the lower one lets
      // DrumInstrument subtract 20000. At least one hit word is required.
      if (w.size() < 4 || !ParseNumber(w[1], 20000, 65535, &code) || !IsString(w[2]))
        return lines.Fail("expected: track CODE \"NAME\" HITS... (a drum code from 20000)");
      // Unlike notes lines, each track line makes a track of its own, even if the code or name
      // repeats.
      BuiltInDrumTrack track{static_cast<uint16_t>(code), w[2].substr(1), {}};
      std::string why;
      for (size_t i = 3; i < w.size(); ++i)
        if (!ParseNoteWord(w[i], true, track.symbols, &why)) return lines.Fail(why);
      pattern.tracks.push_back(track);
    } else if (key == "end" && w.size() == 1) {
      if (measures == 0) return lines.Fail("the block has no bars line");
      // Lengths are checked only here because the bars line may stand anywhere in the block, even
      // after the notes.
      const uint32_t length = MeasuresLength(measures, numerator, denominator);
      if (block == kStyle) {
        // The sum must match exactly: one bar of 4/4 takes four quarters, and three quarters need
        // a written rest to pass. Drum tracks below may be shorter than their pattern but not
        // longer.
        if (style.symbols.empty() || SymbolsLength(style.symbols) != length)
          return lines.Fail("the style's notes must fill its " + std::to_string(measures) + " bar(s) exactly");
        style.length = length;
        library.styles.push_back(style);
      } else {
        if (pattern.tracks.empty()) return lines.Fail("the pattern has no track");
        for (const BuiltInDrumTrack& t : pattern.tracks)
          if (SymbolsLength(t.symbols) > length) return lines.Fail("track \"" + t.name + "\" is longer than the pattern");
        pattern.numerator = numerator;
        pattern.denominator = denominator;
        pattern.measures = static_cast<int16_t>(measures);
        library.patterns.push_back(pattern);
      }
      block = kNone;
    } else {
      return lines.Fail("'" + key + "' has no place here");
    }
  }
  // Input that stops inside a block is an error, since the open block was never checked or added.
  if (block != kNone) return lines.Fail("the last block has no end");
  return true;
}

namespace {

// High byte first, to match the reader's ReadU16BE. Only the low 16 bits are kept, so counts must
// already fit.
void PutU16(std::string& b, uint32_t v) {
  b.push_back(static_cast<char>(v >> 8 & 0xFF));
  b.push_back(static_cast<char>(v & 0xFF));
}
void PutU32(std::string& b, uint32_t v) {
  PutU16(b, v >> 16);
  PutU16(b, v & 0xFFFF);
}
// One length byte and then the characters with no terminator, so anything past 255 bytes is cut.
void PutString(std::string& b, const std::string& s) {
  const size_t n = std::min<size_t>(s.size(), 255);
  b.push_back(static_cast<char>(n));
  b.append(s, 0, n);
}
// Each symbol takes seven bytes: pitch, velocity, flags and a four-byte duration. ReadSymbols
// relies on that size. A rest's pitch of -1 is written as 255.
void PutSymbols(std::string& b, const std::vector<StyleSymbol>& symbols) {
  PutU16(b, static_cast<uint32_t>(symbols.size()));
  for (const StyleSymbol& s : symbols) {
    b.push_back(static_cast<char>(s.pitch));
    b.push_back(static_cast<char>(s.velocity));
    b.push_back(static_cast<char>(s.chordNext ? 1 : 0));
    PutU32(b, s.duration);
  }
}

bool ReadString(ByteReader& r, std::string& out) {
  uint8_t n = 0;
  // The length is tested against the bytes left before the string is sized, so a cut resource
  // fails here.
  if (!r.ReadU8(n) || !r.CanRead(n)) return false;
  out.assign(n, '\0');
  return r.ReadBytes(out.data(), n);
}

bool ReadSymbols(ByteReader& r, std::vector<StyleSymbol>& out, std::string* why) {
  uint16_t n = 0;
  // The count is checked against the limit and against n x 7 remaining bytes before the list is
  // resized. The comma expression sets the reason and gives false.
  if (!r.ReadU16BE(n) || n > kMaxSymbols || !r.CanRead(n, 7)) return *why = "symbol count", false;
  out.resize(n);
  for (StyleSymbol& s : out) {
    uint8_t pitch = 0, velocity = 0, flags = 0;
    uint32_t duration = 0;
    if (!r.ReadU8(pitch) || !r.ReadU8(velocity) || !r.ReadU8(flags) || !r.ReadU32BE(duration)) return *why = "symbol", false;
    s = {static_cast<int8_t>(pitch), velocity, (flags & 1) != 0, duration};
    // Byte 255 reads as -1, a rest, and bytes 128 to 254 turn into -128 to -2 and are refused. A
    // zero duration is refused too.
    if (s.pitch < -1 || duration == 0 || duration > kMaxLength) return *why = "symbol out of range", false;
  }
  // The last symbol has nothing after it to join, and with the flag set SymbolsLength would leave
  // the chord out of its sum.
  if (!out.empty() && out.back().chordNext) return *why = "a chord runs past the last symbol", false;
  return true;
}

bool Fail(std::string* error, const std::string& why) {
  // The error text is optional here, so callers may pass null.
  if (error) *error = "accompaniment styles: " + why;
  return false;
}

}  // namespace

bool WriteAccompanimentLibrary(const AccompanimentLibrary& library, std::string& bytes, std::string& error) {
  // Keeps both counts within what the reader accepts, and so within their 16-bit fields.
  if (library.styles.size() > kMaxEntries || library.patterns.size() > kMaxEntries) {
    error = "too many styles or patterns";
    return false;
  }
  bytes.clear();
  PutU16(bytes, kVersion);
  PutU16(bytes, static_cast<uint32_t>(library.styles.size()));
  for (const BuiltInStyle& s : library.styles) {
    PutString(bytes, s.name);
    PutString(bytes, s.family);
    PutU32(bytes, s.length);
    PutU32(bytes, s.phaseUnit);
    PutU16(bytes, static_cast<uint16_t>(s.clef));
    PutSymbols(bytes, s.symbols);
  }
  PutU16(bytes, static_cast<uint32_t>(library.patterns.size()));
  for (const BuiltInPattern& p : library.patterns) {
    PutString(bytes, p.name);
    PutString(bytes, p.family);
    PutU16(bytes, static_cast<uint16_t>(p.numerator));
    PutU16(bytes, static_cast<uint16_t>(p.denominator));
    PutU16(bytes, static_cast<uint16_t>(p.measures));
    PutU16(bytes, static_cast<uint32_t>(p.tracks.size()));
    for (const BuiltInDrumTrack& t : p.tracks) {
      PutU16(bytes, t.instrumentCode);
      PutString(bytes, t.name);
      PutSymbols(bytes, t.symbols);
    }
  }
  return true;
}

bool CompileAccompanimentTable(const std::string& text, std::string& bytes, std::string& error) {
  AccompanimentLibrary library;
  // The && stops at the first failure, so nothing is written from a table that did not parse and
  // error keeps the parser's line number.
  return ParseAccompanimentTable(text, library, error) && WriteAccompanimentLibrary(library, bytes, error);
}

bool ReadAccompanimentLibrary(const uint8_t* data, size_t size, AccompanimentLibrary& library, std::string* error) {
  library = {};
  if (!data) return Fail(error, "no data");
  ByteReader r(data, size);
  uint16_t version = 0, count = 0;
  std::string why;
  if (!r.ReadU16BE(version) || version != kVersion) return Fail(error, "unknown version");
  // Entries gather in this local library and move to the caller's only after the last one passes,
  // so any failure leaves the caller with an empty library.
  AccompanimentLibrary read;
  if (!r.ReadU16BE(count) || count > kMaxEntries) return Fail(error, "style count");
  for (uint16_t i = 0; i < count; ++i) {
    BuiltInStyle s;
    uint32_t length = 0, unit = 0;
    int16_t clef = 0;
    if (!ReadString(r, s.name) || !ReadString(r, s.family) || !r.ReadU32BE(length) || !r.ReadU32BE(unit) ||
        !r.ReadI16BE(clef))
      return Fail(error, "style " + std::to_string(i + 1) + " cut short");
    if (!ReadSymbols(r, s.symbols, &why)) return Fail(error, "style " + std::to_string(i + 1) + ": " + why);
    // The same rule as the parser's end line: the notes must fill the length exactly. The phase
    // unit must not be zero either.
    if (length == 0 || length > kMaxLength || unit == 0 || unit > kMaxLength || s.symbols.empty() ||
        SymbolsLength(s.symbols) != length)
      return Fail(error, "style " + std::to_string(i + 1) + ": its notes do not fill its length");
    s.length = length;
    s.phaseUnit = unit;
    s.clef = clef;
    read.styles.push_back(std::move(s));
  }
  if (!r.ReadU16BE(count) || count > kMaxEntries) return Fail(error, "pattern count");
  for (uint16_t i = 0; i < count; ++i) {
    BuiltInPattern p;
    uint16_t tracks = 0;
    if (!ReadString(r, p.name) || !ReadString(r, p.family) || !r.ReadI16BE(p.numerator) ||
        !r.ReadI16BE(p.denominator) || !r.ReadI16BE(p.measures) || !r.ReadU16BE(tracks))
      return Fail(error, "pattern " + std::to_string(i + 1) + " cut short");
    // This has to come before MeasuresLength, which divides by the denominator. The fields are
    // signed, so a stored 65535 reads as -1 and is refused.
    if (p.numerator < 1 || p.numerator > 32 || p.denominator < 1 || p.denominator > 32 || p.measures < 1 ||
        p.measures > 16 || tracks > kMaxTracks)
      return Fail(error, "pattern " + std::to_string(i + 1) + ": signature, length or track count out of range");
    const uint32_t length = MeasuresLength(p.measures, p.numerator, p.denominator);
    for (uint16_t t = 0; t < tracks; ++t) {
      BuiltInDrumTrack track;
      // why is still empty when the code or the name could not be read, and the message then says
      // the data was cut short.
      if (!r.ReadU16BE(track.instrumentCode) || !ReadString(r, track.name) || !ReadSymbols(r, track.symbols, &why))
        return Fail(error, "pattern " + std::to_string(i + 1) + " track " + std::to_string(t + 1) + ": " +
                               (why.empty() ? "cut short" : why));
      if (SymbolsLength(track.symbols) > length)
        return Fail(error, "pattern " + std::to_string(i + 1) + " track " + std::to_string(t + 1) + ": too long");
      p.tracks.push_back(std::move(track));
    }
    read.patterns.push_back(std::move(p));
  }
  library = std::move(read);
  return true;
}

bool LoadAccompanimentLibrary(AccompanimentLibrary& library, std::string* error) {
  library = {};
  Handle h = GetResource(kAccompanimentStylesType, kAccompanimentStylesId);
  if (!h) return Fail(error, "resource 'Acst' 128 missing");
  const bool ok = ReadAccompanimentLibrary(reinterpret_cast<const uint8_t*>(*h), static_cast<size_t>(GetHandleSize(h)),
                                           library, error);
  // The bytes can be released on success as well as failure, because the library holds its own
  // strings and symbol lists.
  ReleaseResource(h);
  return ok;
}

namespace {

// The symbols as a staff's: chords flagged, everything else at its default.
bool FillSymbols(StaffHandle staff, const std::vector<StyleSymbol>& symbols) {
  // Symbols go in at index i in order, which keeps the members of a chord next to each other as
  // chordNext needs.
  for (size_t i = 0; i < symbols.size(); ++i) {
    StaffSymbol s;
    InitStaffSymbol(&s, symbols[i].pitch, static_cast<int32_t>(symbols[i].duration));
    // Only notes take the velocity; a rest keeps what InitStaffSymbol gave it.
    if (symbols[i].pitch >= 0) s.velocity = symbols[i].velocity;
    if (symbols[i].chordNext) s.flags |= chordNext;
    const int32_t index = InsertStaffSymbol(staff, static_cast<int32_t>(i));
    if (index < 0) return false;
    *GetStaffSymbol(staff, index) = s;
  }
  return true;
}

// A score instrument playing the drum code: one already there, or a new one.
int32_t DrumInstrument(ScoreHandle score, uint16_t code, const std::string& name) {
  // An instrument in use with the same code is shared, so two tracks with one code get one
  // instrument and name is not applied the second time.
  for (int32_t i = 0; i < (*score)->instrumentCount; ++i)
    if (const InstrumentRecord* r = GetScoreInstrument(score, i); r && r->used && r->programCode == code) return i;
  const int32_t index = AllocateInstrument(score);
  if (index < 0) return -1;
  InstrumentRecord* r = GetScoreInstrument(score, index);
  InitInstrumentRecord(r);
  r->index = static_cast<int16_t>(index);
  // The defaults come before the drum's own fields, so that the device, code and program set below
  // are the values that stand.
  SetInstrumentDefaults(score, kDrumStaff, 0, r);
  r->deviceKind = MakeTag("obsn");  // the sampled device, as every drum sound
  r->programCode = code;
  // The program is the code's distance from 20000, so 20036 gives 36.
  r->program = static_cast<uint16_t>(code - 20000);
  r->used = 1;
  UpdateInstrumentBankFields(r);
  SetInstrumentName(score, index, name.c_str());
  return index;
}

}  // namespace

bool ApplyBuiltInStyle(ScoreHandle score, int32_t trackIndex, const BuiltInStyle& style) {
  if (!score || style.symbols.empty() || style.length == 0) return false;
  StaffHandle pattern = NewStaffRecord();
  if (!pattern) return false;
  std::snprintf((*pattern)->name, sizeof (*pattern)->name, "%s", style.name.c_str());
  // If a symbol cannot be inserted, the && skips the style call and the track is left as it was.
  const bool ok = FillSymbols(pattern, style.symbols) &&
                  SetAccompanimentTrackStyle(score, trackIndex, pattern, static_cast<int32_t>(style.length),
                                             static_cast<int32_t>(style.phaseUnit), style.clef);
  // The track received a copy, so this working staff is cleared on both outcomes.
  DisposeStaffContents(pattern);
  return ok;
}

int32_t AddBuiltInPattern(ScoreHandle score, const BuiltInPattern& pattern) {
  if (!score) return -1;
  // The instruments first: growing the table leaves the pattern list alone.
  std::vector<int32_t> instruments;
  for (const BuiltInDrumTrack& t : pattern.tracks) {
    const int32_t i = DrumInstrument(score, t.instrumentCode, t.name);
    if (i < 0) return -1;
    instruments.push_back(i);
  }
  const int32_t index = AddPattern(score, false);
  if (index < 0) return -1;
  // All uses of this pointer come before the loop, which adds tracks and allocates notes; the
  // track pointer there is likewise fetched only after its notes are allocated.
  PatternRecord* p = GetPattern(score, index);
  std::snprintf(p->name, sizeof p->name, "%s", pattern.name.c_str());
  p->numerator = pattern.numerator;
  p->denominator = pattern.denominator;
  p->lengthInMeasures = pattern.measures;
  for (size_t t = 0; t < pattern.tracks.size(); ++t) {
    const int32_t k = AddPatternTrack((*score)->patterns, index);
    if (k < 0) return -1;
    const BuiltInDrumTrack& from = pattern.tracks[t];
    // Each track gets a note block of its own with one record per symbol, and noteCount below is
    // set to the same size.
    auto notes = NewRecordHandle<StaffSymbol>(static_cast<int32_t>(from.symbols.size()), kStyleStaffTag);
    if (!notes) return -1;
    for (size_t i = 0; i < from.symbols.size(); ++i) {
      StaffSymbol& s = (*notes)[i];
      InitStaffSymbol(&s, from.symbols[i].pitch, static_cast<int32_t>(from.symbols[i].duration));
      if (from.symbols[i].pitch >= 0) s.velocity = from.symbols[i].velocity;
    }
    PatternTrack* track = GetPatternTrack(score, index, k);
    std::snprintf(track->name, sizeof track->name, "%s", from.name.c_str());
    // The instruments were gathered in track order, so entry t belongs to track t.
    track->instrumentId = static_cast<uint16_t>(instruments[t]);
    track->noteCount = static_cast<int32_t>(from.symbols.size());
    track->notes = notes;
  }
  return index;
}
