/*
 * Converts a terminated resource string to UTF-8 in a scratch buffer, then copies as much as fits,
 * cut between characters, into the caller's buffer and gives the scratch buffer back.
 */
#include "foundation/text/text_to_utf8.h"

#include <cstdint>
#include <cstring>

#include "foundation/text/text_encoding.h"

size_t Utf8BoundaryAtMost(const char* text, size_t length, size_t limit) {
  if (length <= limit) return length;
  size_t cut = limit;
  // Step back over continuation bytes to the start of the cut character.
  while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

void ResourceTextToUtf8(const char* text, bool shiftJis, char* out, size_t capacity) {
  if (!out || capacity == 0) return;
  const size_t length = text ? std::strlen(text) : 0;
  int32_t convertedLength = 0;
  char* converted = length == 0 ? nullptr
                    : shiftJis  ? ShiftJisToUtf8(text, 0, static_cast<int32_t>(length), &convertedLength)
                                : MacRomanToUtf8(text, 0, static_cast<int32_t>(length), &convertedLength);
  // One byte stays reserved for the terminator; when the conversion gave null, for empty text or
  // for lack of memory, out becomes an empty string.
  const size_t keep =
      converted ? Utf8BoundaryAtMost(converted, static_cast<size_t>(convertedLength), capacity - 1) : 0;
  if (keep) std::memmove(out, converted, keep);
  out[keep] = '\0';
  ReleaseScratchBuffer(converted);
}
