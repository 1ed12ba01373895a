// Bytes every decoder of the program must read the same way, the foundation's
// converters and the drawing code's vectors alike: malformed UTF-8 and the
// bytes a code page leaves unassigned.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/text/text_encoding.h"

// One input with the exact UTF-16 units expected for it. The name only labels the case.
struct CodecCase {
  const char* name;
  TextEncodingCode encoding;  // kEncodingUtf8, kEncodingWindows1252 or kEncodingMacRoman
  // Filled from string literals, so the bytes stop at the first NUL; a case holding a zero byte
  // would need an explicit length.
  std::string bytes;
  // A code point above U+FFFF takes two entries. For U+1F3B5, subtracting 0x10000 leaves 0xF3B5;
  // its upper bits 0x3C give 0xD83C and its low ten bits 0x3B5 give 0xDFB5.
  std::vector<uint16_t> units;
};

// Being inline, the function has one table for the whole program, built on the first call, and the
// reference stays valid between calls.
inline const std::vector<CodecCase>& CodecCases() {
  // For E2 82 the lead byte lacks its third byte, so it alone becomes U+FFFD, and 82 is then read
  // afresh as 0x82. In these literals a hex escape swallows any hex digits after it, so a letter
  // following one must lie outside a to f, as the z does, or the literal must be split.
  static const std::vector<CodecCase> cases = {
      // A byte below 0xC0 is itself; a failed sequence gives U+FFFD and uses one byte.
      {"a stray continuation byte", kEncodingUtf8, "a\x80z", {0x61, 0x80, 0x7A}},
      {"an overlong slash", kEncodingUtf8, "\xC0\xAF", {0xFFFD, 0xAF}},
      {"a three-byte overlong", kEncodingUtf8, "\xE0\x80\xAF", {0xFFFD, 0x80, 0xAF}},
      {"a four-byte overlong", kEncodingUtf8, "\xF0\x80\x80\xAF", {0xFFFD, 0x80, 0x80, 0xAF}},
      {"the largest overlong of each length", kEncodingUtf8, "\xC1\xBF\xE0\x9F\xBF\xF0\x8F\xBF\xBF",
       {0xFFFD, 0xBF, 0xFFFD, 0x9F, 0xBF, 0xFFFD, 0x8F, 0xBF, 0xBF}},
      {"an encoded surrogate", kEncodingUtf8, "\xED\xA0\x80", {0xFFFD, 0xA0, 0x80}},
      {"the last units around the surrogates", kEncodingUtf8, "\xED\x9F\xBF\xEE\x80\x80", {0xD7FF, 0xE000}},
      {"a two-byte form cut at the end", kEncodingUtf8, "a\xC3", {0x61, 0xFFFD}},
      {"a three-byte form cut at the end", kEncodingUtf8, "\xE2\x82", {0xFFFD, 0x82}},
      {"a four-byte form cut by a letter", kEncodingUtf8, "\xF0\x9F\x8Ez", {0xFFFD, 0x9F, 0x8E, 0x7A}},
      {"a lead byte before a letter", kEncodingUtf8, "\xC3(", {0xFFFD, 0x28}},
      {"a five-byte form", kEncodingUtf8, "\xF8\x88\x80\x80\x80", {0xFFFD, 0x88, 0x80, 0x80, 0x80}},
      {"a six-byte form", kEncodingUtf8, "\xFC\x84\x80\x80\x80\x80", {0xFFFD, 0x84, 0x80, 0x80, 0x80, 0x80}},
      {"FE and FF", kEncodingUtf8, "\xFE\xFF", {0xFFFD, 0xFFFD}},
      {"past U+10FFFF", kEncodingUtf8, "\xF4\x90\x80\x80", {0xFFFD, 0x90, 0x80, 0x80}},
      {"an F5 lead byte", kEncodingUtf8, "\xF5\x80\x80\x80", {0xFFFD, 0x80, 0x80, 0x80}},
      {"U+10FFFF is a pair", kEncodingUtf8, "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
      {"U+1F3B5 is a pair", kEncodingUtf8, "\xF0\x9F\x8E\xB5", {0xD83C, 0xDFB5}},
      {"the first of each length", kEncodingUtf8, "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80",
       {0x80, 0x800, 0xD800, 0xDC00}},
      {"the last of each length", kEncodingUtf8, "\x7F\xDF\xBF\xEF\xBF\xBF", {0x7F, 0x7FF, 0xFFFF}},
      // Windows-1252 leaves five bytes unassigned.
      {"the five unassigned Windows-1252 bytes", kEncodingWindows1252, "\x81\x8D\x8F\x90\x9D",
       {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"their Windows-1252 neighbours", kEncodingWindows1252, "\x80\x82\x8C\x8E\x91\x9C\x9E\x9F",
       {0x20AC, 0x201A, 0x0152, 0x017D, 0x2018, 0x0153, 0x017E, 0x0178}},
      {"Windows-1252 7F, A0 and FF", kEncodingWindows1252, "\x7F\xA0\xFF", {0x7F, 0xA0, 0xFF}},
      {"Mac Roman euro, Apple mark and caron", kEncodingMacRoman, "\x80\xDB\xF0\xFF",
       {0xC4, 0x20AC, 0xF8FF, 0x02C7}},
  };
  return cases;
}
