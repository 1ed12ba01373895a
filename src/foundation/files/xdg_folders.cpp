#include "foundation/files/xdg_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "foundation/files/files.h"

namespace {

std::string AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return {};
  std::string text = value;
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string Home() {
  std::string home = AbsoluteEnv("HOME");
  if (!home.empty()) return home;
  std::vector<char> buffer(16384);
  passwd entry {};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

std::string UnderHome(const char* relative) {
  const std::string home = Home();
  return home.empty() ? std::string{} : home + relative;
}

// One value of user-dirs.dirs: "$HOME/..." or an absolute path, in quotes,
// with backslash escapes. Anything else is ignored.
std::string ParseUserDirValue(std::string_view value, const std::string& home) {
  if (value.size() < 2 || value.front() != '"') return {};
  std::string out;
  size_t i = 1;
  if (value.substr(1, 5) == "$HOME") {
    if (home.empty()) return {};
    out = home;
    i = 6;
  }
  for (; i < value.size(); ++i) {
    char c = value[i];
    if (c == '"') break;
    if (c == '\\' && i + 1 < value.size()) c = value[++i];
    out += c;
  }
  if (i >= value.size() || out.empty() || out[0] != '/') return {};
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string UserDir(const char* key) {
  const std::string config = GetXdgFolder(XdgFolder::ConfigHome);
  if (!config.empty()) {
    if (FILE* file = OpenOutsideFileForReading((config + "/user-dirs.dirs").c_str())) {
      std::string text;
      char chunk[4096];
      size_t n;
      while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0 && text.size() < 65536)
        text.append(chunk, n);
      std::fclose(file);
      const std::string home = Home();
      std::string_view all = text;
      std::string found;
      while (!all.empty()) {
        const size_t end = all.find('\n');
        std::string_view line = all.substr(0, end);
        all = end == std::string_view::npos ? std::string_view{} : all.substr(end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        const std::string_view name = key;
        if (line.size() > name.size() && line.substr(0, name.size()) == name &&
            line[name.size()] == '=') {
          const std::string value = ParseUserDirValue(line.substr(name.size() + 1), home);
          if (!value.empty()) found = value;
        }
      }
      if (!found.empty()) return found;
    }
  }
  return AbsoluteEnv(key);
}

}  // namespace

std::string GetXdgFolder(XdgFolder which) {
  std::string path;
  switch (which) {
    case XdgFolder::Home:
      return Home();
    case XdgFolder::ConfigHome:
      path = AbsoluteEnv("XDG_CONFIG_HOME");
      return path.empty() ? UnderHome("/.config") : path;
    case XdgFolder::DataHome:
      path = AbsoluteEnv("XDG_DATA_HOME");
      return path.empty() ? UnderHome("/.local/share") : path;
    case XdgFolder::StateHome:
      path = AbsoluteEnv("XDG_STATE_HOME");
      return path.empty() ? UnderHome("/.local/state") : path;
    case XdgFolder::CacheHome:
      path = AbsoluteEnv("XDG_CACHE_HOME");
      return path.empty() ? UnderHome("/.cache") : path;
    case XdgFolder::Documents:
      path = UserDir("XDG_DOCUMENTS_DIR");
      return path.empty() ? UnderHome("/Documents") : path;
    case XdgFolder::Desktop:
      path = UserDir("XDG_DESKTOP_DIR");
      return path.empty() ? UnderHome("/Desktop") : path;
  }
  return {};
}
