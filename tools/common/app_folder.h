// Where a tool finds the program's data: the application folder it runs
// from, found as the player finds it (the folder of its own executable, or
// CAVELO_APP_DIR). The build stages the tools into that folder and
// `cmake --install` copies it whole, so the staged and the installed tools
// read the same fonts, sound base and resources.
#pragma once
#include <sys/stat.h>

#include <string>

#include "foundation/files/bundle_paths.h"

namespace tools {

// The application folder, ending with "/".
inline std::string ApplicationFolder() { return GetApplicationFolderPath(); }

// The item `relative` of the application folder ("Fonts/Sbrevina.ttf",
// "ZAZurod/Velk.sdb"): true with its path when it is there; false with a
// reason that names the folder looked in.
inline bool FindApplicationItem(const std::string& relative, std::string* path, std::string* reason) {
  const std::string folder = ApplicationFolder();
  if (folder.empty()) {
    *reason = "the application folder cannot be found (no /proc/self/exe)";
    return false;
  }
  *path = folder + relative;
  struct stat st {};
  if (stat(path->c_str(), &st) != 0) {
    *reason = "no " + relative + " in the application folder " + folder;
    return false;
  }
  return true;
}

}  // namespace tools
