/*
 * Chooses, creates and checks one folder for the user's temporary files, then remembers it. A test
 * folder answers before the remembered one, and only when both are empty is the environment
 * consulted. The path is remembered after the last check, so a failed call is tried afresh next
 * time.
 */
#include "foundation/files/private_temp_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "foundation/files/folder_table.h"
#include "foundation/files/folders.h"

namespace {

std::string gPrivateFolder;  // remembered private folder, no final "/"
std::string gTestFolder;

}  // namespace

std::string LocatePrivateTempFolder() {
  if (!gTestFolder.empty()) return gTestFolder;
  if (!gPrivateFolder.empty()) return gPrivateFolder;
  std::string path;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  if (runtime && runtime[0] == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == getuid()) {
    path = MakeAbsolutePath(runtime) + "/cavelo-player";
  } else {
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp && tmp[0] == '/' ? MakeAbsolutePath(tmp) : std::string("/tmp");
    // The user id keeps users of a shared base apart: id 1000 under /tmp gives
    // "/tmp/cavelo-player-1000".
    path = base + "/cavelo-player-" + std::to_string(getuid());
  }
  if (mkdir(path.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) return {};
  // The folder must be ours and no link: in a shared /tmp anyone could have made it.
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return {};
  // Removes rights of group and others from an existing folder: 0755 & 077 leaves 055, so the mode
  // is set to 0700.
  if ((st.st_mode & 077) != 0 && chmod(path.c_str(), kPrivateFolderMode) != 0) return {};
  gPrivateFolder = path;
  return gPrivateFolder;
}

void ForgetPrivateTempFolder() { gPrivateFolder.clear(); }

void SetPrivateTempFolderForTesting(const std::string& folder) {
  gTestFolder = folder;
  while (gTestFolder.size() > 1 && gTestFolder.back() == '/') gTestFolder.pop_back();
}
