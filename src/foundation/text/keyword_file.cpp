/*
 * Reads and writes text made of blank-separated tokens through one shared state, gKeyword, which
 * points at a C stream or a memory handle; a handle that is set wins over the file in both
 * directions. Writers end in WriteRaw and build a line from a line feed, one tab token per indent
 * level and the text. Token readers draw characters from NextChar: ReadToken cuts them into words,
 * the number readers parse such a word, and SkipToKeyword and ReadKeywordBlock repeat ReadToken
 * until a wanted word turns up. A Begin... call must come first, since without a source reads
 * report the end and non-empty writes fail.
 */
#include "foundation/text/keyword_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"

namespace {

struct KeywordFileState {
  FILE* file = nullptr;
  Handle memory = nullptr;
  uint32_t readPosition = 0;
  int16_t indentDepth = 0;
  uint16_t lastCharacter = 0;  // 0xFFFF: the C library's end of file
};
KeywordFileState gKeyword;
bool gTokenCut = false;

constexpr int16_t kTokenLimit = 255;
constexpr int32_t kNoMore = INT32_MIN;  // end of input, distinct from every byte value

// The next character, or kNoMore at the end of the input.
int32_t NextChar() {
  if (gKeyword.memory) {
    if (gKeyword.readPosition >= static_cast<uint32_t>(GetHandleSize(gKeyword.memory))) return kNoMore;
    // The byte is sign-extended: 0xE9 comes back as -23 here, but as 233 from a file.
    return static_cast<int8_t>((*gKeyword.memory)[gKeyword.readPosition++]);
  }
  if (!gKeyword.file) return kNoMore;
  const int c = std::fgetc(gKeyword.file);
  // EOF is -1, so its low 16 bits are 0xFFFF; a real byte is at most 255 and cannot be taken for
  // it.
  gKeyword.lastCharacter = static_cast<uint16_t>(c);
  return c == EOF ? kNoMore : c;
}

// An empty write succeeds even with no target. A short write to a file answers 0, yet the bytes
// that did go out stay there.
int16_t WriteRaw(const void* bytes, size_t count) {
  if (count == 0) return 1;
  if (gKeyword.memory) return AppendToHandle(bytes, gKeyword.memory, static_cast<int32_t>(count)) == noErr;
  if (!gKeyword.file) return 0;
  return std::fwrite(bytes, 1, count, gKeyword.file) == count;
}

// Takes the leading number and ignores what follows: "12abc" gives 12, a word with no digits 0,
// and "3000000000" is held at 2147483647.
int32_t ParseInt(const char* token) {
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(token, &end, 10);
  if (end == token) return 0;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int HexDigit(int32_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A pair read as "%hx" would: leading blanks, an optional sign, then hex
// digits. A pair with no digit stores 0.
uint8_t ParseHexPair(int32_t first, int32_t second) {
  const int32_t pair[2] = {first, second};
  int i = 0;
  while (i < 2 && (pair[i] == ' ' || (pair[i] >= 9 && pair[i] <= 13))) ++i;
  bool negative = false;
  if (i < 2 && (pair[i] == '+' || pair[i] == '-')) negative = pair[i++] == '-';
  unsigned value = 0;
  bool any = false;
  for (; i < 2 && HexDigit(pair[i]) >= 0; ++i) {
    value = value * 16 + static_cast<unsigned>(HexDigit(pair[i]));
    any = true;
  }
  if (!any) return 0;
  // The subtraction wraps, so "-1" becomes 255; without a sign "4F" gives 4 * 16 + 15 = 79.
  return static_cast<uint8_t>(negative ? 0u - value : value);
}

// The next character of a byte run, control characters skipped.
int32_t NextRunChar() {
  int32_t c;
  do {
    // kNoMore is itself below 32, so the loop has to test for it or it would spin at the end of
    // the input.
    c = NextChar();
  } while (c != kNoMore && c < 32);
  return c;
}

}  // namespace

FILE* BeginKeywordFile(FILE* file) {
  FILE* previous = gKeyword.file;
  gKeyword.file = file;
  // A handle left in place would win over the new file.
  gKeyword.memory = nullptr;
  gKeyword.indentDepth = 0;
  gKeyword.lastCharacter = 0;
  return previous;
}

// The file stays set beneath the handle, which is what lets a later null handle return to it.
Handle BeginKeywordHandle(Handle handle) {
  Handle previous = gKeyword.memory;
  gKeyword.memory = handle;
  gKeyword.readPosition = 0;
  gKeyword.indentDepth = 0;
  return previous;
}

void EndKeywordFile() {
  if (gKeyword.file) std::fclose(gKeyword.file);
  gKeyword.file = nullptr;
}

int16_t PutKeywordChar(char character) { return WriteRaw(&character, 1); }

int16_t PutKeywordBytes(const void* bytes, int32_t count) {
  if (count < 0 || (count > 0 && !bytes)) return 0;
  return WriteRaw(bytes, static_cast<size_t>(count));
}

int16_t PutKeywordToken(const char* text) {
  if (!text || !text[0]) return 1;
  return WriteRaw(text, std::strlen(text)) && WriteRaw(" ", 1);
}

int16_t PutKeywordIndent() {
  for (int16_t i = 0; i < gKeyword.indentDepth; ++i) {
    // Each level is a tab and the blank that PutKeywordToken adds; ReadToken skips both.
    if (!PutKeywordToken("\t")) return 0;
  }
  return 1;
}

int16_t PutKeywordLine(const char* text) {
  return WriteRaw("\n", 1) && PutKeywordIndent() && PutKeywordToken(text);
}

int16_t PutKeywordLineIn(const char* text) {
  const int16_t ok = PutKeywordLine(text);
  // The depth grows even after a failed write, so a matching PutKeywordLineOut still balances it.
  ++gKeyword.indentDepth;
  return ok;
}

int16_t PutKeywordLineOut(const char* text) {
  if (gKeyword.indentDepth > 0) --gKeyword.indentDepth;
  return PutKeywordLine(text);
}

int16_t PutKeywordShort(const char* keyword, int16_t value) { return PutKeywordLong(keyword, value); }

int16_t PutKeywordLong(const char* keyword, int32_t value) {
  char number[16];
  std::snprintf(number, sizeof number, "%d", value);
  return PutKeywordLine(keyword) && PutKeywordToken(number);
}

bool KeywordInputAtEnd() {
  if (gKeyword.memory) return gKeyword.readPosition >= static_cast<uint32_t>(GetHandleSize(gKeyword.memory));
  if (!gKeyword.file) return true;
  // A file's end shows only after a read has run into it; feof covers GetKeywordBytes, which does
  // not set lastCharacter.
  return gKeyword.lastCharacter == 0xFFFF || std::feof(gKeyword.file);
}

int32_t GetKeywordChar() {
  const int32_t c = NextChar();
  return c == kNoMore ? EOF : c;
}

bool GetKeywordBytes(void* buffer, int32_t count) {
  if (count <= 0) return count == 0;
  if (!buffer) return false;
  if (gKeyword.memory) {
    const uint32_t size = static_cast<uint32_t>(GetHandleSize(gKeyword.memory));
    const uint32_t left = size - std::min(size, gKeyword.readPosition);
    const uint32_t n = std::min(left, static_cast<uint32_t>(count));
    std::memcpy(buffer, *gKeyword.memory + gKeyword.readPosition, n);
    gKeyword.readPosition += n;
    return n == static_cast<uint32_t>(count);
  }
  if (!gKeyword.file) return false;
  return std::fread(buffer, 1, static_cast<size_t>(count), gKeyword.file) == static_cast<size_t>(count);
}

// The first character may be anything above 32, but each later one must be 46 or more, and the one
// that ends the token is consumed: "12,7" gives "12" then "7", while "-1.5" stays whole.
int16_t ReadToken(char* buffer, int16_t maxLength) {
  gTokenCut = false;
  if (!buffer) return 0;
  if (KeywordInputAtEnd()) {
    buffer[0] = '\0';
    return 0;
  }
  if (maxLength < 1) maxLength = 1;
  int32_t c;
  do {
    c = NextChar();
    // Trailing blanks give a 1 with an empty token; the call after that answers 0.
    if (c == kNoMore) {
      buffer[0] = '\0';
      return 1;
    }
  } while (c <= 32);
  int16_t length = 0;
  buffer[length++] = static_cast<char>(c);
  for (;;) {
    if (length >= maxLength) {
      // The character after the cut is lost, as it always was; the rest of
      // the word becomes the next token. Say so: a cut word is a damaged value.
      const int32_t lost = NextChar();
      if (lost != kNoMore && lost >= 46) {
        gTokenCut = true;
        WriteLogLine("Keyword file: a token longer than %d characters was cut", maxLength);
      }
      break;
    }
    c = NextChar();
    if (c == kNoMore || c < 46) break;
    buffer[length++] = static_cast<char>(c);
  }
  buffer[length] = '\0';
  return 1;
}

bool KeywordTokenWasCut() { return gTokenCut; }

int32_t ReadTokenInt() {
  char token[kTokenLimit + 1];
  if (!ReadToken(token, kTokenLimit)) return 0;
  return ParseInt(token);
}

int16_t ReadTokenShort() {
  char token[kTokenLimit + 1];
  if (!ReadToken(token, kTokenLimit)) return 0;
  // As the C library's "%hd" stores it: the low 16 bits of the number.
  char* end = nullptr;
  const long long v = std::strtoll(token, &end, 10);
  if (end == token) return 0;
  // 70000 becomes 70000 - 65536 = 4464, where ReadTokenInt would keep it.
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned long long>(v)));
}

float ReadTokenFloat() {
  char token[kTokenLimit + 1];
  if (!ReadToken(token, kTokenLimit)) return 0;
  char* end = nullptr;
  const float v = std::strtof(token, &end);
  return end == token ? 0.0f : v;
}

void ReadQuotedToken(char* buffer, int32_t bufferSize) {
  if (!buffer || bufferSize <= 0) return;
  // At the end of the input the caller gets an empty string, never what the
  // buffer held before.
  buffer[0] = '\0';
  if (KeywordInputAtEnd()) return;
  int32_t c;
  do {
    c = NextChar();
    if (c == kNoMore) return;
  } while (c != '"');
  int32_t length = 0;
  for (;;) {
    c = NextChar();
    if (c == kNoMore || c == '"') break;
    // An overlong string is still read up to its closing quote, so the next read starts after it.
    if (length < bufferSize - 1) buffer[length++] = static_cast<char>(c);
  }
  buffer[length] = '\0';
}

void ReadHexToken(void* buffer, int32_t byteCount) {
  if (!buffer || byteCount <= 0) return;
  auto* out = static_cast<uint8_t*>(buffer);
  std::memset(out, 0, static_cast<size_t>(byteCount));
  int32_t c;
  do {
    c = NextChar();
    if (c == kNoMore) return;
  } while (c != '<');
  // Stops after byteCount pairs and leaves the '>' unread; a single digit before '>' is dropped.
  for (int32_t stored = 0; stored < byteCount;) {
    const int32_t first = NextRunChar();
    if (first == kNoMore || first == '>') return;
    const int32_t second = NextRunChar();
    if (second == kNoMore || second == '>') return;
    out[stored++] = ParseHexPair(first, second);
  }
}

int16_t SkipToKeyword(const char* keyword, bool (*callback)(const char* token)) {
  char token[kTokenLimit + 1];
  while (ReadToken(token, kTokenLimit)) {
    if (keyword && std::strcmp(token, keyword) == 0) return 1;
    if (callback && !callback(token)) return 0;
  }
  return 0;
}

// The end keyword is tested first and never reaches the handler. A handler may read the values
// after its keyword itself, since it shares the source with this loop.
int16_t ReadKeywordBlock(const char* endKeyword, bool (*handler)(const char* keyword, void* context),
                         void* context) {
  char token[kTokenLimit + 1];
  while (ReadToken(token, kTokenLimit)) {
    if (endKeyword && std::strcmp(token, endKeyword) == 0) return 1;
    if (handler && !handler(token, context)) return 0;
  }
  return 0;
}
