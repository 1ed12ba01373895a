// Copying a text into one of the player's fixed fields.
#pragma once
#include <cstddef>
#include <cstring>

// At most capacity - 1 bytes, always terminated; a longer text is cut.
inline void CopyCappedText(char* out, size_t capacity, const char* text) {
  if (!out || capacity == 0) return;
  const size_t n = text ? strnlen(text, capacity - 1) : 0;
  if (n) std::memcpy(out, text, n);
  out[n] = '\0';
}
