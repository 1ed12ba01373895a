// Theme names and the paths made of them.
#pragma once
#include <cstddef>
#include <cstring>

// Paths made of a theme name, '/' and a file name hold at most this many
// characters; longer ones count as files that cannot be opened.
constexpr size_t kMaxThemePathLength = 254;
constexpr size_t kMaxThemeNameLength = 511;

// A theme name is one plain folder name: not empty, no '/', not "." or "..",
// within kMaxThemeNameLength. Names from "settings.txt" or callers that would
// reach outside the themes folder are refused.
inline bool IsPlainThemeName(const char* name) {
  if (!name || !name[0] || std::strlen(name) > kMaxThemeNameLength) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strchr(name, '/') == nullptr;
}
