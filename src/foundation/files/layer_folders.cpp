/*
 * Finds the program's resource files among three recorded folders, and can also search a tree or
 * copy a file between folders. FindLayerSystemFolder fills the folder table once;
 * SetLayerFolderCurrent and OpenApplicationResourceFile call it themselves, while the two getters
 * only read what is recorded. That first call takes the current folder as level 0 and then moves
 * to the application folder, so it must run before the start-up folder is left. Recorded paths end
 * in "/", so a file name is simply appended.
 */
#include "foundation/files/layer_folders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/files/bundle_paths.h"
#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/host/error_report.h"

namespace {

constexpr const char* kLayerSystemFile = "WInit.rsr";
constexpr size_t kMaxNameLength = 1022;  // names of 1023 bytes or more are not tried
constexpr size_t kMaxTreePath = 510;

// Indexed by level: 0 start-up, 1 application, 2 layer system folder. The paths count only once
// gFoldersRecorded is set; before that the getters answer empty and -1.
std::string gFolders[3];
int32_t gFolderIds[3] = {-1, -1, -1};
bool gFoldersRecorded = false;

void EnterFolder(const std::string& folder) {
  if (!folder.empty()) SetCurrentFolderByPathOrId(folder.c_str(), 0);
}

std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A plain name: no folder part, nothing that climbs out of the folder.
bool IsPlainName(const char* name) {
  return name && name[0] && std::strlen(name) <= kMaxNameLength && !std::strchr(name, '/') &&
         std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// Through the layer's opener, so that the resource fork mode is honoured.
FILE* OpenIn(const std::string& folder, const char* name, const char* mode) {
  // With an empty folder the path would be a bare name, looked up in whatever folder is current.
  if (folder.empty()) return nullptr;
  const std::string path = folder + name;
  // A missing file ends here, before the opener sees the mode, so a writing mode does not create
  // one.
  if (!IsRegularFile(path)) return nullptr;
  return OpenFileInFork(path.c_str(), mode);
}

bool IsInside(const std::string& folder, const std::string& root) {
  // A plain prefix test that needs the root's final "/": "/opt/app/" takes in "/opt/app/data/" but
  // not "/opt/apple/". An empty root would match every folder, hence the first check.
  return !root.empty() && folder.compare(0, root.size(), root) == 0;
}

// The program's own folders: the current folder counts only when it lies in
// the application folder or the layer system folder, so a file planted in a
// user's document folder never shadows the program's own resources.
bool IsProgramFolder(const std::string& folder) {
  return IsInside(folder, gFolders[1]) || IsInside(folder, gFolders[2]);
}

bool HoldsLayerSystemFile(const std::string& folder) {
  FILE* f = OpenIn(folder, kLayerSystemFile, "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// Ends the program, so code after a call to it may count on a layer system folder having been
// found.
[[noreturn]] void ReportMissingLayerSystemFolder(const std::string& lastTried) {
  const std::string contents = gFolders[1];
  const char* lines[10] = {
      "Impossible de trouver le repertoire contenant les fichiers du systeme W-OXEL sur :",
      contents.c_str(),
      lastTried.c_str(),
      "Verifiez la presence d'un repertoire contenant les fichiers W-OXEL",
      "A defaut, reinstallez le logiciel",
      "Impossible to find the path containing the W-OXEL system files on:",
      contents.c_str(),
      lastTried.c_str(),
      "Ensure a subdirectory containing the W-OXEL system files exists",
      "If all seems correct, reinstall the software",
  };
  // No window exists yet at this point: standard error is where it is seen.
  for (const char* line : lines) {
    AppendLayerLogText(line);
    std::fprintf(stderr, "%s\n", line);
  }
  std::fflush(stderr);
  std::exit(1);
}

// Looks in the folder itself before its subfolders, so a file near the top wins over a deeper one
// in the same branch. The starting folder is depth 0, and folders down to depth 32 are searched.
bool SearchTree(const std::string& folder, const char* fileName, int depth) {
  if (folder.size() > kMaxTreePath || depth > 32) return false;
  if (IsRegularFile(folder + fileName)) {
    EnterFolder(folder);
    return true;
  }
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  // The subfolders are gathered first and the listing closed before going deeper, so only one
  // directory stream is open at a time however deep the tree is.
  std::vector<std::string> subfolders;
  while (dirent* d = readdir(dir)) {
    // Skips "." and "..", which would make the search loop, and hidden folders with them.
    if (d->d_name[0] == '.') continue;
    struct stat st {};
    const std::string path = folder + d->d_name;
    // lstat describes a link itself, so a link to a folder is not followed and cannot lead back up
    // the tree.
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) subfolders.push_back(path + "/");
  }
  closedir(dir);
  for (const std::string& sub : subfolders)
    if (SearchTree(sub, fileName, depth + 1)) return true;
  return false;
}

}  // namespace

void FindLayerSystemFolder() {
  if (gFoldersRecorded) return;
  gFolders[0] = CurrentFolderPath();
  gFolders[1] = GetApplicationFolderPath();

  // $WOXEL names the layer's system folder and overrides the one in the
  // application folder, but only when it really holds "WInit.rsr". The old
  // fallbacks (a fixed drive folder, a walk of a whole disk) are not tried.
  std::vector<std::string> candidates;
  // First in the list, so it wins when it qualifies; otherwise the loop below goes on to the
  // application folder's candidates.
  if (const char* env = std::getenv("WOXEL"); env && env[0]) candidates.push_back(WithSlash(env));
  if (!gFolders[1].empty()) {
    candidates.push_back(gFolders[1] + "Woxel/");
    candidates.push_back(gFolders[1]);
  }
  std::string lastTried = gFolders[1];
  for (const std::string& folder : candidates) {
    lastTried = folder;
    if (IsFolder(folder) && HoldsLayerSystemFile(folder)) {
      gFolders[2] = folder;
      // Ids are taken only once all three paths are known, and the flag is set last, so the
      // getters never show a half-filled table.
      for (int level = 0; level < 3; ++level) gFolderIds[level] = RegisterFolderPath(gFolders[level]);
      gFoldersRecorded = true;
      EnterFolder(gFolders[1]);
      return;
    }
  }
  ReportMissingLayerSystemFolder(lastTried);
}

std::string GetLayerFolderPath(int16_t level) {
  return level >= 0 && level <= 2 && gFoldersRecorded ? gFolders[level] : std::string{};
}

int32_t GetLayerFolderId(int16_t level) {
  return level >= 0 && level <= 2 && gFoldersRecorded ? gFolderIds[level] : -1;
}

void SetLayerFolderCurrent(int16_t level) {
  if (level < 0 || level > 2) return;
  // The ids are -1 until the search has run, so it must come before gFolderIds is read.
  FindLayerSystemFolder();
  HSetVol(kFolderVolume, gFolderIds[level]);
}

FILE* OpenApplicationResourceFile(const char* name, const char* mode, int16_t level, char* folderPath,
                                  char* fileName) {
  if (!IsPlainName(name) || !mode) return nullptr;
  // Taken before the search, whose first run makes the application folder current; afterwards the
  // caller's folder would be lost.
  const std::string remembered = CurrentFolderPath();
  FindLayerSystemFolder();
  std::vector<std::string> folders;
  if (level >= 0 && level <= 2) {
    folders.push_back(gFolders[level]);
  } else {
    // Asked only after the search, since the test compares with the recorded folders.
    if (IsProgramFolder(remembered)) folders.push_back(remembered);
    folders.push_back(gFolders[1]);
    folders.push_back(gFolders[2]);
  }
  // The first folder whose file opens wins; one where it is missing or fails to open is passed
  // over. If none succeeds, where keeps the last folder tried, for the alert.
  FILE* found = nullptr;
  std::string where;
  for (const std::string& folder : folders) {
    where = folder;
    if ((found = OpenIn(folder, name, mode))) break;
  }
  if (found) {
    if (folderPath) std::snprintf(folderPath, 1024, "%s", where.c_str());
    if (fileName) std::snprintf(fileName, 1024, "%s", name);
  } else if (std::strcmp(name, "Polyvane.rsr") == 0 || std::strcmp(name, "Cavelo.rsr") == 0 ||
             std::strcmp(name, "ScoregleanUN.rsr") == 0) {
    // For these three files a failure shows an alert listing up to 11 entries of the caller's
    // folder, subfolders not counted. An entry with the wanted name is marked and opened as a
    // trial, which tells an unreadable file from an absent one. Other names just give null.
    std::string list;
    if (DIR* dir = opendir(remembered.c_str())) {
      int shown = 0;
      while (dirent* d = readdir(dir)) {
        if (shown >= 11) break;
        const std::string path = remembered + d->d_name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        ++shown;
        char line[1200];
        const bool asked = std::strcmp(d->d_name, name) == 0;
        std::string suffix;
        if (asked) {
          FILE* f = OpenOutsideFileForReading(path.c_str());
          suffix = f ? " OPEN " : " NO_OPEN ";
          if (f) std::fclose(f);
        }
        const char* kind = S_ISREG(st.st_mode) ? "file" : S_ISLNK(st.st_mode) ? "link" : "other";
        std::snprintf(line, sizeof line, "%s%s (%s) %lld oct.%s\n", asked ? "---> " : "", d->d_name, kind,
                      static_cast<long long>(st.st_size), suffix.c_str());
        list += line;
      }
      closedir(dir);
    }
    ShowErrorAlert("Unknown %s file in %s and %s\nModule path %s\nMode %s Level %d\nList:\n%s", name,
                   where.c_str(), remembered.c_str(), gFolders[1].c_str(), mode, level, list.c_str());
  }
  // Runs on success and failure alike, since the search may have changed the current folder.
  EnterFolder(remembered);
  return found;
}

int16_t FindResourceFileInTree(const char* folderPath, const char* fileName) {
  if (!folderPath || !IsPlainName(fileName)) return 0;
  return SearchTree(WithSlash(folderPath), fileName, 0) ? 1 : 0;
}

// The volumes play no part: the directory ids alone give both folders, and an id without a path
// gives 0 before anything is opened.
int16_t CopieFichierRessource(int16_t /*sourceVolume*/, int32_t sourceDirId, const char* name,
                              int16_t /*destinationVolume*/, int32_t destinationDirId) {
  char sourceFolder[kMaxOpenPath + 1];
  char destinationFolder[kMaxOpenPath + 1];
  if (!IsPlainName(name) || !GetDirectoryPath(sourceDirId, sourceFolder, sizeof sourceFolder) ||
      !GetDirectoryPath(destinationDirId, destinationFolder, sizeof destinationFolder))
    return 0;
  const std::string source = WithSlash(sourceFolder);
  const std::string destination = WithSlash(destinationFolder);
  int16_t result = 1;
  // Only the data fork exists here; a missing resource fork is no failure.
  FILE* in = OpenIn(source, name, "rb");
  if (!in) {
    const std::string n = name;
    const size_t dot = n.rfind('.');
    // A name ending in ".rsr" has a second chance as ".rsf": for "Menu.rsr" the source "Menu.rsf"
    // is read, but the copy is still called "Menu.rsr". When neither opens, nothing is copied and
    // the result stays 1.
    if (dot != std::string::npos && n.substr(dot) == ".rsr") in = OpenIn(source, (n.substr(0, dot) + ".rsf").c_str(), "rb");
  }
  if (in) {
    // Written beside the target and renamed over it, so a failed copy never
    // leaves the old file truncated.
    std::string temp;
    const int fd = CreateTempFileBeside((destination + name).c_str(), &temp);
    FILE* out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!out) {
      if (fd >= 0) close(fd);
      Collapse("Copy file : can't open '%s' for writing", name);
      result = 0;
    } else {
      char buffer[65536];
      size_t n;
      bool ok = true;
      while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) ok = std::fwrite(buffer, 1, n, out) == n;
      // fread answers 0 at the end of the file and on an error alike; only ferror tells a complete
      // copy from a cut one.
      ok = ok && !std::ferror(in);
      // Closing flushes the last buffered bytes, so its failure is a write failure. It stands
      // first in the expression so that the file is closed even when ok is already false.
      ok = (std::fclose(out) == 0) && ok;
      // Only a complete, closed file is renamed over the target; otherwise the temporary file is
      // removed below.
      if (ok) ok = std::rename(temp.c_str(), (destination + name).c_str()) == 0;
      if (!ok) {
        std::remove(temp.c_str());
        Collapse("Write error on : %s ", name);
        result = 0;
      }
    }
    std::fclose(in);
  }
  std::fprintf(stderr, "CopieFichierRessource : [%s]=%d\n", name, result);
  return result;
}

void ResetLayerFoldersForTesting() {
  for (std::string& f : gFolders) f.clear();
  for (int32_t& id : gFolderIds) id = -1;
  gFoldersRecorded = false;
}
