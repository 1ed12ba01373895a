// What a reader of a document file says about its read: the native reader,
// every import and the album's entries answer in this one form.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct ImportResult {
  std::string error;                  // why the read failed; empty on success
  std::vector<std::string> warnings;  // what was read around, repaired or skipped
  // What the read left out of the file: a part cut short or damaged, what
  // lies past a cap. The tools print these as warnings; the player tells
  // the user.
  std::vector<std::string> cuts;
};

// The refusal of a file too large for its kind: "The file is too large to be
// a MIDI file (4.0 GB; at most 64 MB)"; for a size that cannot be told, so.
inline std::string TooLargeMessage(int64_t size, const char* kind, int64_t limit) {
  if (size < 0) return std::string("The size of the file cannot be told: it is not read as ") + kind;
  char text[160];
  const double mb = static_cast<double>(size) / (1 << 20);
  if (mb >= 1024)
    std::snprintf(text, sizeof text, "The file is too large to be %s (%.1f GB; at most %lld MB)", kind, mb / 1024,
                  static_cast<long long>(limit >> 20));
  else
    std::snprintf(text, sizeof text, "The file is too large to be %s (%.0f MB; at most %lld MB)", kind, mb,
                  static_cast<long long>(limit >> 20));
  return text;
}
