/*
 * Finds the user's preferences folder from the environment and creates the application's own
 * folder inside it. Failure is reported as an empty string.
 */
#include "foundation/app_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace {

bool EnsureFolder(const std::string& path) {
  // EEXIST also covers a plain file of that name, so stat must confirm a directory.
  if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  return false;
}

}  // namespace

std::string GetUserPreferencesFolderPath() {
  std::string base;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    base = std::string(home) + "/.config";
  } else {
    return {};
  }
  if (base.back() != '/') base += '/';
  return base;
}

std::string GetPreferencesFolderPath() {
  const std::string user = GetUserPreferencesFolderPath();
  // mkdir makes one level only, so the parent must exist before the folder inside it.
  if (user.empty() || !EnsureFolder(user.substr(0, user.size() - 1))) return {};
  const std::string prefs = user + "Vantrel Preferences/";
  return EnsureFolder(prefs.substr(0, prefs.size() - 1)) ? prefs : std::string{};
}
