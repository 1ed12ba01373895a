// Text conversions through UTF-16: the byte encodings of the engine (Mac Roman),
// of imported documents (Windows, DOS, Shift-JIS, HTML, 54 character sets) and
// of files (UTF-8, UTF-16); encoding detection; UTF-16 string helpers.
//
// Every converter returns a new buffer that the caller gives back with
// ReleaseScratchBuffer, and stores the result's length (bytes, or 16-bit units
// for a UTF-16 result) through the optional length pointer. It returns null
// with length 0 when the source length is 0 or memory runs out. A result is
// always followed by a zero unit that its length does not count, so it can be
// read as a terminated string. Lengths count what the caller passes: a caller
// that wants the terminator converted includes it.
#pragma once
#include <cstdint>
#include <cstdio>

#include "foundation/types.h"

// Low 5 bits: the encoding; bits 0xE0: the line ends.
using TextEncodingCode = uint32_t;

constexpr TextEncodingCode kEncodingCp437 = 0;
constexpr TextEncodingCode kEncodingWindows1252 = 1;
constexpr TextEncodingCode kEncodingMacRoman = 2;
constexpr TextEncodingCode kEncodingHtml = 3;  // 8-bit text, entities, "<br>"
constexpr TextEncodingCode kEncodingUtf8 = 4;
constexpr TextEncodingCode kEncodingShiftJis = 5;
constexpr TextEncodingCode kEncodingUtf16 = 6;         // host order (little-endian here)
constexpr TextEncodingCode kEncodingUtf16Swapped = 7;  // big-endian here
constexpr TextEncodingCode kEncodingUtf16Text = 8;     // 8 and above: as 6
constexpr TextEncodingCode kEncodingMask = 0x1F;

constexpr TextEncodingCode kLineEndsCR = 0x00;
constexpr TextEncodingCode kLineEndsLF = 0x20;
constexpr TextEncodingCode kLineEndsCRLF = 0x40;
constexpr TextEncodingCode kLineEndsKeep = 0xE0;  // source: found in the text; target: as the source
constexpr TextEncodingCode kLineEndsMask = 0xE0;  // other values: no line-end conversion

constexpr TextEncodingCode kDetectTextEncoding = 0xFFFFFFFF;

// ---- Scratch buffers ----

// One of four reusable 1024-byte blocks when size <= 1024 and one is free, else
// a new block of that size. Null for a size of 0 or less, or when memory runs out.
void* GetScratchBuffer(int32_t size, FourCharTag tag);
// Frees a slot, or disposes of a block; null is ignored.
void ReleaseScratchBuffer(void* buffer);

// ---- General conversion ----

// `start` and `length` count units of the source (bytes, or 16-bit units).
void* ConvertTextEncoding(const void* text, int32_t start, int32_t length, TextEncodingCode source,
                          TextEncodingCode target, int32_t* lengthOut);
// Reads the whole file from its start (source kDetectTextEncoding: detected, and
// its byte-order mark skipped) and converts it with its terminator.
void* ReadTextFileConverted(FILE* file, TextEncodingCode source, TextEncodingCode target,
                            int32_t* lengthOut);
// Converts and writes at the current position; at position 0 a UTF-8 or UTF-16
// target first gets its byte-order mark.
OSErr WriteTextFileConverted(FILE* file, const void* text, int32_t length, TextEncodingCode source,
                             TextEncodingCode target);
// Converts a terminated byte string in place (nothing when the codes are equal).
// Returns the new length, or -1 when the result and its terminator do not fit in
// `capacity` bytes (the string is then left as it was).
int32_t ConvertStringEncodingInPlace(char* string, int32_t capacity, TextEncodingCode source,
                                     TextEncodingCode target);
// From UTF-8 whose line ends are CR LF when the string holds a CR LF pair, else CR.
void* ConvertUtf8Text(const char* text, TextEncodingCode target, int32_t* lengthOut);
// Windows-1252 with CR LF to Mac Roman with CR.
char* ConvertWindowsTextToMac(const char* text, int32_t length, int32_t* lengthOut);

// The guessed code (plus kLineEndsCRLF when CR LF dominates), and the length of
// a byte-order mark to skip.
TextEncodingCode DetectTextEncoding(const void* bytes, int32_t length, int32_t* markLength);

// ---- Single characters ----

// Bytes used (0 when none are available). Malformed, overlong, surrogate and
// 5- or 6-byte forms give U+FFFD using one byte; a character beyond U+FFFF,
// which needs two units, gives U+FFFD using its four bytes (the converters
// produce the surrogate pair).
int32_t DecodeUtf8Char(const uint8_t* bytes, int32_t available, uint16_t* unit);
// Bytes written (1 to 3) into `output`, which holds at least 3; a surrogate is '?'.
int32_t EncodeUtf8Char(uint16_t unit, uint8_t* output);
// How HTML bytes above 126 read: 4 UTF-8, 2 Mac Roman, 1 Windows-1252, else the
// byte's own value. Initially 1.
void SetHtmlHighByteEncoding(TextEncodingCode code);
int32_t NextUtf8CharOffset(const uint8_t* bytes, int32_t offset, int32_t length);
int32_t PreviousUtf8CharOffset(const uint8_t* bytes, int32_t offset, int32_t length);
// 0 left-to-right, 1 Arabic-like, 2 Hebrew.
int16_t ClassifyRightToLeftChar(uint16_t unit);
uint8_t MacRomanCharFromUnicode(uint16_t unit);
// First position of the byte in the string; null when absent, for an empty
// string and for the byte 0.
const char* FindCharInString(const char* string, char character);

// ---- Per-character steps (every converter here is a loop over them) ----

// The unit of a byte of code page 437, Windows-1252 or Mac Roman (any other
// code reads as Mac Roman). Bytes below 0x80 are themselves; the five unassigned
// Windows-1252 bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D give U+FFFD.
uint16_t CodePageUnit(TextEncodingCode codePage, uint8_t byte);
// The first byte whose unit is `unit` (Windows-1252 searched from 0x7F, so
// U+FFFD is 0x7F); else, except in code page 437, the low byte of U+F000..U+F0FF
// (symbol-font text); else '?'.
uint8_t CodePageByte(TextEncodingCode codePage, uint16_t unit);
// One UTF-8 character: the bytes used (0 when none are available) and its code
// point. A byte below 0xC0 is itself, a stray continuation byte too. A cut
// sequence, an overlong form, a surrogate, a value past U+10FFFF and the 5- and
// 6-byte forms give U+FFFD using one byte.
int32_t DecodeUtf8CodePoint(const uint8_t* bytes, int64_t available, uint32_t* codePoint);
// Bytes written (1 to 4) into `output`, which holds at least 4; a surrogate,
// or a value past U+10FFFF, is '?'.
int32_t EncodeUtf8CodePoint(uint32_t codePoint, uint8_t* output);
// The code point at units[index], index < count: a surrogate pair gives its
// code point and 2; any other unit, a lone surrogate too, itself and 1.
int32_t ReadUtf16CodePoint(const uint16_t* units, int32_t count, int32_t index, uint32_t* codePoint);

// ---- UTF-16 strings (terminated; capacities count units, terminator included) ----

int32_t UniStrLen(const uint16_t* string);
// Copy and append, cut to the capacity; return the resulting length.
int32_t UniStrCopy(uint16_t* destination, const uint16_t* source, int32_t capacity);
int32_t UniStrCat(uint16_t* destination, const uint16_t* source, int32_t capacity);
int32_t UniStrFromMacRoman(uint16_t* destination, const char* source, int32_t capacity);
int32_t UniStrCatMacRoman(uint16_t* destination, const char* source, int32_t capacity);
uint16_t UniCharToUpper(uint16_t unit);
uint16_t UniCharToLower(uint16_t unit);
void UniTextToLower(uint16_t* units, int32_t start, int32_t count);
// 0 when equal after lower-casing each unit, 1 otherwise (no ordering).
int16_t UniStrCompareNoCase(const uint16_t* a, const uint16_t* b);
// 0 when the Mac Roman string, converted, equals the UTF-16 string exactly.
int16_t UniStrDiffersFromMacRoman(const uint16_t* unicode, const char* macRoman);

// ---- Fixed pairs of encodings (no line-end conversion) ----
// (source, start offset, length, length out); UTF-16 is in host order.

uint16_t* MacRomanToUtf16(const char* text, int32_t start, int32_t length, int32_t* lengthOut);
uint16_t* Utf8ToUtf16(const char* text, int32_t start, int32_t length, int32_t* lengthOut);
uint16_t* ShiftJisToUtf16(const char* text, int32_t start, int32_t length, int32_t* lengthOut);
uint16_t* HtmlToUtf16(const char* text, int32_t start, int32_t length, int32_t* lengthOut);
char* Utf16ToMacRoman(const uint16_t* units, int32_t start, int32_t length, int32_t* lengthOut);
char* Utf16ToUtf8(const uint16_t* units, int32_t start, int32_t length, int32_t* lengthOut);
char* Utf16ToShiftJis(const uint16_t* units, int32_t start, int32_t length, int32_t* lengthOut);
char* Utf16ToHtml(const uint16_t* units, int32_t start, int32_t length, int32_t* lengthOut);
char* MacRomanToUtf8(const char* text, int32_t start, int32_t length, int32_t* lengthOut);
char* Utf8ToMacRoman(const char* text, int32_t start, int32_t length, int32_t* lengthOut);
char* Windows1252ToUtf8(const char* text, int32_t start, int32_t length, int32_t* lengthOut);
char* Utf8ToWindows1252(const char* text, int32_t start, int32_t length, int32_t* lengthOut);
char* ShiftJisToUtf8(const char* text, int32_t start, int32_t length, int32_t* lengthOut);
char* Utf8ToShiftJis(const char* text, int32_t start, int32_t length, int32_t* lengthOut);
// ISO 8859-1: each byte is its own character.
char* Latin1ToUtf8(const char* text, int32_t start, int32_t length, int32_t* lengthOut);

// On a terminated string within `capacity` bytes (UTF-8 can need three bytes
// per character). Return the new length, or -1 when the result does not fit
// (the string is then left as it was).
int32_t MacRomanToUtf8InPlace(char* text, int32_t capacity);
int32_t Utf8ToMacRomanInPlace(char* text, int32_t capacity);
int32_t Utf8ToWindows1252InPlace(char* text, int32_t capacity);

// Each byte becomes the character base + byte (callers pass 0xF000 for text in
// a symbol font, else 0).
uint16_t* BytesToUtf16WithBase(const char* bytes, int32_t start, int32_t length,
                               int32_t* lengthOut, uint16_t base);
char* BytesToUtf8WithBase(const char* bytes, int32_t start, int32_t length, int32_t* lengthOut,
                          uint16_t base);

// ---- Character sets (CharsetTable: 0 UTF-8, 1 Shift-JIS, 2..53 byte sets) ----

constexpr int16_t kCharsetUtf8 = 0;
constexpr int16_t kCharsetShiftJis = 1;
// Null for a set index outside 0..53.
uint16_t* CharsetToUtf16(int16_t set, const char* text, int32_t start, int32_t length,
                         int32_t* lengthOut);
char* CharsetToUtf8(int16_t set, const char* text, int32_t start, int32_t length,
                    int32_t* lengthOut);
// The set's name, or null outside 0..53.
const char* GetCharsetName(int16_t set);
