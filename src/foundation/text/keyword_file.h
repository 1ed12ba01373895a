// The one reader and writer of the keyword text files' token syntax: tokens,
// numbers, quoted strings, hexadecimal byte runs, lines and indentation.
// One process-wide source or target; main thread only. A caller that reads a
// nested file keeps what Begin... returned and puts it back afterwards.
#pragma once
#include <cstdint>
#include <cstdio>

#include "foundation/types.h"

// Source or target.
FILE* BeginKeywordFile(FILE* file);        // returns the previous file
Handle BeginKeywordHandle(Handle handle);  // returns the previous handle; null goes back to the file
void EndKeywordFile();                     // closes the file, when there is one

// Writing: 1 on success, 0 when the file refused a write. Writing into a
// handle appends to it.
int16_t PutKeywordChar(char character);
int16_t PutKeywordBytes(const void* bytes, int32_t count);
int16_t PutKeywordToken(const char* text);  // the text and one blank; "" writes nothing
int16_t PutKeywordIndent();
int16_t PutKeywordLine(const char* text);    // LF, indentation, token
int16_t PutKeywordLineIn(const char* text);  // then one level deeper
int16_t PutKeywordLineOut(const char* text); // one level back first
int16_t PutKeywordShort(const char* keyword, int16_t value);
int16_t PutKeywordLong(const char* keyword, int32_t value);

// Reading.
bool KeywordInputAtEnd();
// From a handle the byte as a signed 8-bit value; from a file 0 to 255, or EOF.
int32_t GetKeywordChar();
bool GetKeywordBytes(void* buffer, int32_t count);
// 0 at the end of the input; else 1 with the next token (buffer of maxLength + 1).
// A token longer than maxLength is cut there and reported (KeywordTokenWasCut).
int16_t ReadToken(char* buffer, int16_t maxLength);
int32_t ReadTokenInt();
int16_t ReadTokenShort();
float ReadTokenFloat();
// The next double-quoted string; at the end of the input an empty string.
void ReadQuotedToken(char* buffer, int32_t bufferSize);
// The next run of hexadecimal pairs between '<' and '>', zero-filled first.
void ReadHexToken(void* buffer, int32_t byteCount);
int16_t SkipToKeyword(const char* keyword, bool (*callback)(const char* token));
int16_t ReadKeywordBlock(const char* endKeyword, bool (*handler)(const char* keyword, void* context),
                         void* context);

// True when the last ReadToken had to cut an over-long token.
bool KeywordTokenWasCut();
