// Styled strings: one NUL-terminated byte string holding an optional style
// header (0x01, 'A', decimal fields ended by 0x03, 0x02) and then the text.
// A string that does not start with 0x01, or a null pointer, is plain text.
// Every call that returns a string returns a new block that the caller owns
// and frees with DisposeStyledString (handles: DisposeHandle).
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "score/text_style.h"
#include "text/strings/style_record.h"

using StyledString = char*;

// ---- Queries (null is plain) ----
bool IsStyledString(const char* string);
const char* GetStyledStringText(const char* string);
int32_t GetStyledStringHeaderLength(const char* string);
const char* SkipStyledStringHeader(const char* string, int32_t byteLength, int32_t* outLength);
int32_t GetStyledStringLength(const char* string);
int16_t GetStyledStringStyleAt(const char* string, int32_t offset, TextStyle* out);

// ---- Conversions with the style record ----
// Null for a plain string and for a damaged header; the string is never
// changed (a damaged header is logged, and callers show the text part plain).
TEStyleRecord* CvtTextDataToStyleHandle(const char* string);
// An empty handle when an out style is asked for and the record has fewer
// than 2 runs: the text is then stored plain and out receives the style.
Handle StyleRecordToStyledHeader(const TEStyleRecord* record, TextStyle* outStyle);
Handle StyledHeaderForRange(const TEStyleRecord* record, int32_t from, int32_t to, const TextStyle* baseStyle,
                            TextStyle* outStyle);
void CopyStyleRunsInto(const TEStyleRecord* source, TEStyleRecord* destination, int32_t offset);
Handle GetStyledStringTextHandle(const char* bytes, int32_t byteCount);
// The string rebuilt from its style record into out (capacity bytes, always
// terminated); a damaged header leaves the text part as plain text. False
// only for a plain string or no room.
bool NormalizeStyledString(const char* text, char* out, int32_t capacity);

// ---- Editing (inputs left alone unless said) ----
StyledString CopyStyledSubstring(const char* string, int32_t from, int32_t to, const TextStyle* baseStyle);
StyledString DeleteStyledRange(const char* string, int32_t from, int32_t to, int32_t textLength);
StyledString InsertStyledText(const char* source, int32_t sourceLength, const char* destination, int32_t position,
                              int32_t destinationLength);
// The target is freed.
StyledString AppendStyledSubstring(const char* string, int32_t from, int32_t to, StyledString target);
// The target is freed.
StyledString AppendPlainTextWithStyle(const char* text, const TextStyle* style, StyledString target);
StyledString MakeStyleRunsFromString(const char* text, const TextStyle* style);
Handle StyledStringToRunMarkedText(const char* string, int32_t byteLength);
Handle StyledStringFromRunMarkedText(const char* templateString, int32_t byteLength, const char* markedText);
void DisposeStyledString(StyledString string);

// Draws from..from + count of the text at the current port's pen, run by run
// in each run's font, face, size and colour; returns the greatest ascent met
// (a plain string: the port font's). Nothing to draw gives 0.
int16_t DrawStyledStringRange(const char* string, int32_t from, int32_t count, int16_t angle);
