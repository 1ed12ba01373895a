/*
 * Works out the application folder and hands out forms of its path. The folder is computed anew at
 * each call from the first source that has a value: the test override, the environment variable,
 * the path recorded by AppFileName, then the running executable. The getters that fill a caller's
 * buffer return 0 for a text that is empty or does not fit.
 */
#include "foundation/files/bundle_paths.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "foundation/files/folder_table.h"
#include "foundation/host/error_report.h"

namespace {

std::string gOverride;
std::string gAppPath;  // the recorded program path

std::string ExecutablePath() {
  char buffer[4096];
  // readlink writes no terminating zero, so one byte is kept free for it.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  buffer[n] = '\0';
  return buffer;
}

// The program's path with its links resolved: an installed program is
// started through a link in bin/, and its data lie beside the real file.
std::string ResolvedProgramPath(const char* path) {
  char* real = realpath(path, nullptr);
  if (!real) return MakeAbsolutePath(path);
  std::string resolved = real;
  std::free(real);
  return resolved;
}

// "/opt/nomad/run" gives "/opt/nomad/"; a text without a slash gives an empty folder.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1);
}

std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

bool Put(const std::string& text, char* out, size_t capacity) {
  if (!out || capacity == 0) return false;
  if (text.empty() || text.size() + 1 > capacity) {
    // A refused text leaves an empty string, not a cut path that could name another folder.
    out[0] = '\0';
    return false;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

std::string BundleFolderNoSlash() {
  std::string folder = GetApplicationFolderPath();
  // The root folder "/" keeps its only character.
  if (folder.size() > 1) folder.pop_back();
  return folder;
}

}  // namespace

std::string GetApplicationFolderPath() {
  if (!gOverride.empty()) return gOverride;
  // A relative value is ignored, and the search goes on with the program's path.
  if (const char* env = std::getenv("CAVELO_APP_DIR"); env && env[0] == '/')
    return WithSlash(MakeAbsolutePath(env));
  const std::string program = gAppPath.empty() ? ExecutablePath() : gAppPath;
  return FolderOf(program);
}

void SetApplicationFolderForTesting(const std::string& folder) {
  gOverride = folder.empty() ? std::string{} : WithSlash(MakeAbsolutePath(folder.c_str()));
}

int16_t AppFileName(const char* path) {
  // A relative or null path falls back to the running executable.
  gAppPath = path && path[0] == '/' ? ResolvedProgramPath(path) : ExecutablePath();
  WriteLogLine("AppFileName:[%s]\n", gAppPath.c_str());
  const std::string folder = FolderOf(gAppPath);
  if (folder.empty() || ChangeDirectory(folder.c_str()) != 0) {
    WriteLogLine("Can't set path to [%s]\n", folder.c_str());
    return 0;
  }
  return 1;
}

int16_t GetBundleContentsFolder(char* path, size_t capacity) {
  return Put(GetApplicationFolderPath(), path, capacity);
}

int16_t GetAppBundlePath(char* path, size_t capacity) {
  return Put(BundleFolderNoSlash(), path, capacity);
}

int16_t GetAppBundlePathNoExt(char* path, size_t capacity) {
  std::string folder = BundleFolderNoSlash();
  const size_t slash = folder.rfind('/');
  const size_t dot = folder.rfind('.');
  // Only a dot in the last component counts: "/opt/nomad.app" becomes "/opt/nomad", while
  // "/opt/v1.2/nomad" stays whole.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) folder.resize(dot);
  return Put(folder, path, capacity);
}

int16_t GetAppBundleName(char* name, size_t capacity) {
  std::string folder = BundleFolderNoSlash();
  std::string last = folder.substr(folder.rfind('/') + 1);
  const size_t dot = last.rfind('.');
  // A leading dot belongs to the name, so ".nomad" is not cut to nothing.
  if (dot != std::string::npos && dot > 0) last.resize(dot);
  return Put(last, name, capacity);
}
