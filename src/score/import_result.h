// What a reader of a document file says about its read: the native reader,
// every import and the album's entries answer in this one form.
#pragma once
#include <string>
#include <vector>

struct ImportResult {
  std::string error;                  // why the read failed; empty on success
  std::vector<std::string> warnings;  // what was read around, repaired or skipped
};
