// Routines on zero-terminated byte strings (Mac Roman text in the engine's
// records), the no-case/no-accent comparison used to match names typed or
// stored by people, and the natural ("Song 9" before "Song 10") name order.
//
// The comparisons come in two forms. The plain forms keep their historical
// answers; they are not orderings (a null name, and names equal only up to a
// prefix) and must not be handed to a sort. The ...ForSort forms order every
// pair of strings, null included, as a strict weak ordering, and agree with
// the plain forms wherever those answer -1 or 1.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/host/error_report.h"  // CAVELO_PRINTF

// Formats (at most 4095 bytes) and appends to the string in a buffer of
// destinationSize bytes; the result is cut to fit and always terminated.
char* AppendFormat(char* destination, size_t destinationSize, const char* format, ...)
    CAVELO_PRINTF(3, 4);

bool IsBlankString(const char* text);  // empty, null, or only blanks (code 32)
void RemoveSpaces(char* text);          // every blank, in place
void TrimSpaces(char* text);            // leading and trailing blanks, in place
void TrimControlAndSpaces(char* text);  // leading and trailing codes 1 to 32

// For each character of `from` in turn, replaces it everywhere in `text` by
// the character at the same place of `to` (its last character when `to` is
// shorter). An empty `to` changes nothing.
void ReplaceChars(char* text, const char* from, const char* to);

// Copy or append, cut to size - 1 characters and terminated. A size of 0
// writes nothing; a null source counts as empty. When the destination
// already holds size - 1 characters or more, the append changes nothing.
char* CopyStringBounded(char* destination, const char* source, size_t size);
char* AppendStringBounded(char* destination, const char* source, size_t size);

// a-z and the accented Mac Roman letters of the folding table become plain
// capitals; every other code is returned unchanged.
uint8_t UpperCaseFoldAccents(uint8_t character);
char* UpperCaseStringFoldAccents(char* text);

// -1, 0 or 1 on the folded characters as unsigned bytes; a proper prefix
// sorts first; a null string is never equal, not even to another null (-1).
int32_t CompareStringNoCaseNoAccent(const char* a, const char* b);
// The same over at most n characters; n = 0 or a null string gives -1.
int32_t CompareStringNoCaseNoAccentN(const char* a, const char* b, size_t n);
// Null before every string, two nulls equivalent; then the no-case order;
// strings that fold alike are ordered by their bytes, so only equal strings
// compare 0.
int32_t CompareStringNoCaseNoAccentForSort(const char* a, const char* b);

// The first place where the pattern matches after folding; null when absent
// or when the text or the pattern is empty.
const char* FindStringNoCaseNoAccent(const char* text, const char* pattern);
char* FindStringNoCaseNoAccent(char* text, const char* pattern);

// -1, 0 or 1. A run of digits is one item valued by its number (of any
// length), any other character one item valued by its folded code. The
// comparison stops at the first '.' or the end of either name: a name that
// reaches its '.' first sorts first, a name that merely ends first equals the
// longer one, and a null name equals anything.
int32_t CompareNumberedNames(const char* a, const char* b);
// The order play lists sort by: CompareNumberedNames where it answers -1 or
// 1; otherwise a name that ends first sorts first, equal stems order by their
// extensions the same way, and the bytes decide the rest. Null sorts first.
int32_t CompareNumberedNamesForSort(const char* a, const char* b);

// Predicates for std::sort and the ordered containers.
inline bool NoCaseNoAccentLess(const char* a, const char* b) {
  return CompareStringNoCaseNoAccentForSort(a, b) < 0;
}
inline bool NumberedNamesLess(const char* a, const char* b) {
  return CompareNumberedNamesForSort(a, b) < 0;
}

// A copy in a new pointer block (tag 'str'); null for a null string or when
// memory runs out. Free it with DisposePtrTagged.
char* DuplicateCString(const char* text);
