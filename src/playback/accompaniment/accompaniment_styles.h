// The program's own accompaniment styles and drum patterns: authored as a
// readable table (data/accompaniment/styles.txt), compiled by the resource
// compiler into resource 'Acst' 128 of "Cavelo Player.rsr", read back here
// and given to a score's tracks (a style pattern) or pattern list (a drum
// pattern).
//
//   style "Pop eighths" family pop
//     bars 1 4/4                     length: measures of a signature
//     phase 1/4                      unit of a placement's start offset (1/4 by default)
//     clef 0                         clef code of the generated staff (0 by default)
//     notes C3/8 G3/8 E4+G4+C5/4 r/4 ...
//   end
//   pattern "Rock beat" family rock
//     bars 1 4/4
//     track 20036 "Bass drum" x/4 r/4 X/4 r/4
//   end
//
// A note is a pitch (C4 is 60; # and b alter), several joined by '+' make a
// chord, r is a rest; drum tracks write x (a hit) and X (an accent). After
// the '/' the value: 1 2 4 8 16 32, '.' dotted, 't' a triplet. A '#' that
// starts a word begins a comment. Styles are
// written over C (C D E G Bb stand for root, ninth, third, fifth, seventh)
// and fill their length exactly; a drum track may end early.
//
// The resource (big-endian): u16 version 1; u16 style count, then per style
// pstring name, pstring family, u32 length in ticks, u32 phase unit, i16
// clef, u16 symbol count and the symbols; u16 pattern count, then per
// pattern pstring name, pstring family, i16 numerator, i16 denominator, i16
// measures, u16 track count, per track u16 instrument code, pstring name, u16
// symbol count and the symbols. A symbol: i8 pitch (-1 rest), u8 velocity,
// u8 flags (bit 0: the next symbol belongs to the same chord), u32 duration.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "score/score_record.h"

constexpr FourCharTag kAccompanimentStylesType = MakeTag("Acst");
constexpr int16_t kAccompanimentStylesId = 128;

struct StyleSymbol {
  int8_t pitch;  // -1 a rest
  uint8_t velocity;
  bool chordNext;  // the next symbol sounds with this one
  uint32_t duration;
};

struct BuiltInStyle {
  std::string name;
  std::string family;
  uint32_t length;  // ticks
  uint32_t phaseUnit;
  int16_t clef;
  std::vector<StyleSymbol> symbols;
};

struct BuiltInDrumTrack {
  uint16_t instrumentCode;  // 20000 + kit x 125 + key
  std::string name;
  std::vector<StyleSymbol> symbols;
};

struct BuiltInPattern {
  std::string name;
  std::string family;
  int16_t numerator;
  int16_t denominator;
  int16_t measures;
  std::vector<BuiltInDrumTrack> tracks;
};

struct AccompanimentLibrary {
  std::vector<BuiltInStyle> styles;
  std::vector<BuiltInPattern> patterns;
};

// The table: false with "line N: message" in error.
bool ParseAccompanimentTable(const std::string& text, AccompanimentLibrary& library, std::string& error);
// The table as resource data ('Acst' 128).
bool CompileAccompanimentTable(const std::string& text, std::string& bytes, std::string& error);
bool WriteAccompanimentLibrary(const AccompanimentLibrary& library, std::string& bytes, std::string& error);
// Reads resource data; false (library left empty) with the reason on damage.
bool ReadAccompanimentLibrary(const uint8_t* data, size_t size, AccompanimentLibrary& library, std::string* error);
// From the open resource files; false when the resource is missing or damaged.
bool LoadAccompanimentLibrary(AccompanimentLibrary& library, std::string* error);

// Gives the track the style; false when memory ran out.
bool ApplyBuiltInStyle(ScoreHandle score, int32_t trackIndex, const BuiltInStyle& style);
// Appends the drum pattern to the score's pattern list, each track playing a
// score instrument of its code (made when the score has none); its index, or
// -1 when memory ran out.
int32_t AddBuiltInPattern(ScoreHandle score, const BuiltInPattern& pattern);
