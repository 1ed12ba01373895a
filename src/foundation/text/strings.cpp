#include "foundation/text/strings.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/memory/memory.h"

namespace {

using Byte = unsigned char;

// Mac Roman folding. 0x80 Ä, 0x81 Å, 0x96 ñ and 0xCD Õ deliberately keep
// their codes: stored names have always been matched that way.
constexpr std::array<Byte, 256> MakeFoldTable() {
  std::array<Byte, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = static_cast<Byte>(c);
  for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<Byte>(c - 'a' + 'A');
  struct Group {
    Byte result;
    Byte codes[10];
  };
  constexpr Group groups[] = {
      {'A', {0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0xCB, 0xCC, 0xE5, 0xE7}},
      {'C', {0x82, 0x8D}},
      {'E', {0x83, 0x8E, 0x8F, 0x90, 0x91, 0xE6, 0xE8, 0xE9}},
      {'I', {0x92, 0x93, 0x94, 0x95, 0xEA, 0xEB, 0xEC, 0xED}},
      {'N', {0x84}},
      {'O', {0x85, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0xEE, 0xEF, 0xF1}},
      {'U', {0x86, 0x9C, 0x9D, 0x9E, 0x9F, 0xF2, 0xF3, 0xF4}},
  };
  for (const Group& g : groups)
    for (Byte code : g.codes)
      if (code) table[code] = g.result;
  return table;
}

constexpr std::array<Byte, 256> kFold = MakeFoldTable();

Byte Fold(char c) { return kFold[static_cast<Byte>(c)]; }

int32_t Sign(int difference) { return difference < 0 ? -1 : (difference > 0 ? 1 : 0); }

int32_t CompareBytes(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const Byte ca = static_cast<Byte>(*a), cb = static_cast<Byte>(*b);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (!ca) return 0;
  }
}

// Null first; two nulls are equivalent. Answers 2 when neither is null.
int32_t CompareNulls(const char* a, const char* b) {
  if (!a) return b ? -1 : 0;
  if (!b) return 1;
  return 2;
}

// One item of a numbered name: a run of digits, or one folded character.
// Digit runs are kept as their significant digits, so any length compares
// exactly (never through a fixed-width integer).
struct NameItem {
  bool isNumber;
  Byte code;           // a character's folded code
  const char* digits;  // a number's digits without leading zeros
  size_t length;       // how many; 0 for the value 0
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the item at *p and moves past it; at the terminator the item is
// code 0 and *p stays.
NameItem ReadNameItem(const char*& p) {
  NameItem item{false, 0, nullptr, 0};
  if (IsDigit(*p)) {
    item.isNumber = true;
    while (*p == '0') ++p;
    item.digits = p;
    while (IsDigit(*p)) ++p;
    item.length = static_cast<size_t>(p - item.digits);
  } else if (*p) {
    item.code = Fold(*p);
    ++p;
  }
  return item;
}

int32_t CompareNumberWithCode(const NameItem& number, Byte code) {
  if (number.length > 3) return 1;  // at least 1000: above every code
  int value = 0;
  for (size_t i = 0; i < number.length; ++i) value = value * 10 + (number.digits[i] - '0');
  return Sign(value - code);
}

int32_t CompareNameItems(const NameItem& a, const NameItem& b) {
  if (a.isNumber && b.isNumber) {
    if (a.length != b.length) return a.length < b.length ? -1 : 1;
    return Sign(std::memcmp(a.digits, b.digits, a.length));
  }
  if (a.isNumber) return CompareNumberWithCode(a, b.code);
  if (b.isNumber) return -CompareNumberWithCode(b, a.code);
  return Sign(static_cast<int>(a.code) - static_cast<int>(b.code));
}

bool AtStop(const char* p) { return *p == 0 || *p == '.'; }

// Compares the stems (the items up to the first stop) and leaves both
// cursors at their stops. The first item is always read, even a '.'.
enum class StemEnd { kItemsDiffer, kAOnly, kBOnly, kBoth };
StemEnd CompareStems(const char*& a, const char*& b, int32_t* result) {
  for (;;) {
    const NameItem ia = ReadNameItem(a);
    const NameItem ib = ReadNameItem(b);
    if ((*result = CompareNameItems(ia, ib)) != 0) return StemEnd::kItemsDiffer;
    const bool aStop = AtStop(a), bStop = AtStop(b);
    if (aStop && bStop) return StemEnd::kBoth;
    if (aStop) return StemEnd::kAOnly;
    if (bStop) return StemEnd::kBOnly;
  }
}

// One stage of the sort order: items, then where the stem ended, a '.'
// ranking below the end of the name, which ranks below any further item.
int32_t CompareStemsForSort(const char*& a, const char*& b, bool* bothAtDot) {
  int32_t result = 0;
  *bothAtDot = false;
  switch (CompareStems(a, b, &result)) {
    case StemEnd::kItemsDiffer:
      return result;
    case StemEnd::kAOnly:
      return -1;
    case StemEnd::kBOnly:
      return 1;
    case StemEnd::kBoth:
      break;
  }
  const int rankA = *a == '.' ? 0 : 1, rankB = *b == '.' ? 0 : 1;
  if (rankA != rankB) return rankA < rankB ? -1 : 1;
  *bothAtDot = rankA == 0;
  return 0;
}

}  // namespace

char* AppendFormat(char* destination, size_t destinationSize, const char* format, ...) {
  if (!destination || destinationSize == 0) return destination;
  char piece[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(piece, sizeof piece, format, args);
  va_end(args);
  return AppendStringBounded(destination, piece, destinationSize);
}

bool IsBlankString(const char* text) {
  if (!text) return true;
  for (; *text; ++text)
    if (*text != ' ') return false;
  return true;
}

void RemoveSpaces(char* text) {
  if (!text) return;
  char* out = text;
  for (const char* in = text; *in; ++in)
    if (*in != ' ') *out++ = *in;
  *out = 0;
}

namespace {

template <typename Trimmed>
void TrimEnds(char* text, Trimmed trimmed) {
  if (!text) return;
  const size_t length = std::strlen(text);
  size_t first = 0;
  while (first < length && trimmed(static_cast<Byte>(text[first]))) ++first;
  size_t end = length;
  while (end > first && trimmed(static_cast<Byte>(text[end - 1]))) --end;
  std::memmove(text, text + first, end - first);
  text[end - first] = 0;
}

}  // namespace

void TrimSpaces(char* text) {
  TrimEnds(text, [](Byte c) { return c == ' '; });
}

void TrimControlAndSpaces(char* text) {
  TrimEnds(text, [](Byte c) { return c >= 1 && c <= 32; });
}

void ReplaceChars(char* text, const char* from, const char* to) {
  if (!text || !from || !to) return;
  const size_t toLength = std::strlen(to);
  if (toLength == 0) return;
  for (size_t i = 0; from[i]; ++i) {
    const char replacement = i < toLength ? to[i] : to[toLength - 1];
    for (char* p = text; *p; ++p)
      if (*p == from[i]) *p = replacement;
  }
}

char* CopyStringBounded(char* destination, const char* source, size_t size) {
  if (!destination || size == 0) return destination;
  const size_t length = source ? strnlen(source, size - 1) : 0;
  std::memmove(destination, source ? source : "", length);
  destination[length] = 0;
  return destination;
}

char* AppendStringBounded(char* destination, const char* source, size_t size) {
  if (!destination || size == 0) return destination;
  const size_t used = strnlen(destination, size);
  if (used >= size - 1 || !source) return destination;
  const size_t length = strnlen(source, size - 1 - used);
  std::memmove(destination + used, source, length);
  destination[used + length] = 0;
  return destination;
}

uint8_t UpperCaseFoldAccents(uint8_t character) { return kFold[character]; }

char* UpperCaseStringFoldAccents(char* text) {
  if (!text) return text;
  for (char* p = text; *p; ++p) *p = static_cast<char>(Fold(*p));
  return text;
}

int32_t CompareStringNoCaseNoAccent(const char* a, const char* b) {
  if (!a || !b) return -1;
  for (;; ++a, ++b) {
    const Byte fa = Fold(*a), fb = Fold(*b);
    if (fa != fb) return fa < fb ? -1 : 1;
    if (!fa) return 0;
  }
}

int32_t CompareStringNoCaseNoAccentN(const char* a, const char* b, size_t n) {
  if (!a || !b || n == 0) return -1;
  size_t k = 0;
  while (k + 1 < n && a[k] && Fold(a[k]) == Fold(b[k])) ++k;
  const Byte fa = Fold(a[k]), fb = Fold(b[k]);
  return fa == fb ? 0 : (fa < fb ? -1 : 1);
}

int32_t CompareStringNoCaseNoAccentForSort(const char* a, const char* b) {
  const int32_t nulls = CompareNulls(a, b);
  if (nulls != 2) return nulls;
  const int32_t folded = CompareStringNoCaseNoAccent(a, b);
  return folded ? folded : CompareBytes(a, b);
}

const char* FindStringNoCaseNoAccent(const char* text, const char* pattern) {
  if (!text || !pattern || !*text || !*pattern) return nullptr;
  for (const char* start = text; *start; ++start) {
    size_t j = 0;
    while (pattern[j] && start[j] && Fold(start[j]) == Fold(pattern[j])) ++j;
    if (!pattern[j]) return start;
    if (!start[j]) return nullptr;  // the rest of the text is too short
  }
  return nullptr;
}

char* FindStringNoCaseNoAccent(char* text, const char* pattern) {
  return const_cast<char*>(FindStringNoCaseNoAccent(static_cast<const char*>(text), pattern));
}

int32_t CompareNumberedNames(const char* a, const char* b) {
  if (!a || !b) return 0;
  int32_t result = 0;
  if (CompareStems(a, b, &result) == StemEnd::kItemsDiffer) return result;
  const bool aDot = *a == '.', bDot = *b == '.';
  if (aDot && !bDot) return -1;
  if (bDot && !aDot) return 1;
  return 0;  // the extensions take no part
}

int32_t CompareNumberedNamesForSort(const char* a, const char* b) {
  const int32_t nulls = CompareNulls(a, b);
  if (nulls != 2) return nulls;
  const char* pa = a;
  const char* pb = b;
  for (;;) {
    bool bothAtDot = false;
    const int32_t stage = CompareStemsForSort(pa, pb, &bothAtDot);
    if (stage) return stage;
    if (!bothAtDot) break;
    ++pa;  // past the '.': the extensions order the same way
    ++pb;
  }
  return CompareBytes(a, b);
}

char* DuplicateCString(const char* text) {
  if (!text) return nullptr;
  const size_t length = std::strlen(text);
  if (length >= static_cast<size_t>(INT32_MAX)) return nullptr;
  Ptr copy = NewPtrTagged(static_cast<int32_t>(length + 1), 0x00737472);
  if (!copy) return nullptr;
  std::memcpy(copy, text, length + 1);
  return copy;
}
