// Resource text (Mac Roman, or Shift-JIS for Japanese) to UTF-8, cut at a
// character boundary so that the result and its terminator fit capacity.
#pragma once
#include <cstddef>

void ResourceTextToUtf8(const char* text, bool shiftJis, char* out, size_t capacity);

// The longest prefix of a UTF-8 text of at most limit bytes that ends on a
// character boundary.
size_t Utf8BoundaryAtMost(const char* text, size_t length, size_t limit);
