/*
 * Keeps the program's cache folder and the files it makes there. The folder is located once, at
 * the first call that needs it, and the answer is kept for the run. The creating functions
 * register each path in a set, and RemoveOwnCachedFile deletes only what that set holds, so other
 * files in the folder are left alone.
 */
#include "player/playlist/cache_files.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "foundation/files/files.h"
#include "foundation/files/folders.h"
#include "foundation/files/private_temp_folder.h"
#include "foundation/host/logs.h"
#include "foundation/time/time_services.h"
#include "player/player_state.h"

// ---- Cache folder -------------------------------------------------------------------------------

namespace {

std::string gCacheFolder;
std::string gCacheFolderForTesting;
bool gCacheFolderLooked = false;
// Full paths of the files the program itself put in the cache folder.
std::set<std::string> gOwnCachedFiles;

}  // namespace

// Drops the remembered answer so that the next SetCacheFolder looks again; the set of own files is
// kept.
void SetCacheFolderForTesting(const std::string& folder) {
  gCacheFolderForTesting = folder;
  gCacheFolder.clear();
  gCacheFolderLooked = false;
}

const std::string& SetCacheFolder() {
  if (gCacheFolderLooked) return gCacheFolder;
  // Set before the work, so a failure is remembered too: later calls get the empty string without
  // another try.
  gCacheFolderLooked = true;
  const std::string base = gCacheFolderForTesting.empty() ? LocatePrivateTempFolder() : gCacheFolderForTesting;
  if (base.empty()) {
    if (PlayerTraceFlag) WriteLogLine("Can't create Cache folder");
    return gCacheFolder;
  }
  const std::string folder = base + "/Cache";
  if (!CreateFolderPath(folder.c_str(), kPrivateFolderMode)) {
    if (PlayerTraceFlag) WriteLogLine("Can't create Cache folder");
    return gCacheFolder;
  }
  gCacheFolder = folder;
  // The caches' writers killed mid-write, the first time in a run.
  RemoveStaleWriterTempFiles(folder.c_str());
  return gCacheFolder;
}

std::string CreateCachedFile(const char* name) {
  const std::string& folder = SetCacheFolder();
  if (folder.empty()) return {};
  const char* dot = name ? std::strrchr(name, '.') : nullptr;
  std::string extension;
  // Only a plain extension is kept from the stored name.
  if (dot && std::strlen(dot) <= 9 && IsContainedName(dot + 1)) extension = dot;
  static uint32_t serial = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char leaf[64];
    // The serial keeps names apart when two files are made within the same tick.
    std::snprintf(leaf, sizeof leaf, "/entry-%u-%u%s", static_cast<unsigned>(TickCount()), ++serial,
                  extension.c_str());
    const std::string path = folder + leaf;
    // The folder is ours alone (0700); the open never follows a link.
    if (FileExists(path.c_str())) continue;
    if (FILE* file = OpenOwnFile(path.c_str(), "wb")) {
      // The file is left empty and closed; the caller opens it again by its path.
      std::fclose(file);
      gOwnCachedFiles.insert(path);
      return path;
    }
  }
  return {};
}

// Empties a file of the same name if there is one, unlike CreateExclusiveCachedFile.
FILE* CreateNamedCachedFile(const char* name, std::string* path) {
  if (!IsPlainAlbumEntryName(name)) return nullptr;
  const std::string& folder = SetCacheFolder();
  if (folder.empty()) return nullptr;
  const std::string full = folder + "/" + name;
  // The folder is ours alone (0700); the open never follows a link.
  FILE* file = OpenOwnFile(full.c_str(), "wb");
  if (!file) return nullptr;
  gOwnCachedFiles.insert(full);
  if (path) *path = full;
  return file;
}

FILE* CreateExclusiveCachedFile(const char* name, std::string* path) {
  if (!IsPlainAlbumEntryName(name)) return nullptr;
  const std::string& folder = SetCacheFolder();
  if (folder.empty()) return nullptr;
  std::string full = folder + "/" + name;
  FILE* file = CreateNewOwnFile(full.c_str());
  if (!file) {
    // Another instance's, or one left by a crash: never written over.
    full = CreateCachedFile(name);
    // CreateCachedFile has closed its new file, so it is opened again here; path then carries a
    // name other than the one asked for.
    file = full.empty() ? nullptr : OpenOwnFile(full.c_str(), "wb");
    if (!file) {
      if (!full.empty()) RemoveOwnCachedFile(full.c_str());
      return nullptr;
    }
  }
  gOwnCachedFiles.insert(full);
  if (path) *path = full;
  return file;
}

// True means that the path was registered, not that the deletion worked. The entry is erased, so a
// second call answers false.
bool RemoveOwnCachedFile(const char* path) {
  if (!path) return false;
  auto found = gOwnCachedFiles.find(path);
  if (found == gOwnCachedFiles.end()) return false;
  RemoveFile(path);
  gOwnCachedFiles.erase(found);
  return true;
}

bool IsPlainAlbumEntryName(const char* name) {
  if (!name || !name[0]) return false;
  const size_t length = std::strlen(name);
  if (length > 255) return false;
  // Two dots are refused anywhere, so \"a..mid\" is not plain either.
  return !std::strchr(name, '/') && !std::strstr(name, "..");
}
