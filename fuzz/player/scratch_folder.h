// A folder of the fuzz run's own under the temporary folder, removed at exit:
// the player's readers take file paths, so each input is written there first.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

struct ScratchFolder {
  std::filesystem::path folder;
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "cavelo-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data())) folder = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }
};
