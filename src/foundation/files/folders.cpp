/*
 * Creates folders, lists them through a wildcard, and copies or links files and whole trees. Paths
 * are mostly made absolute from the virtual current folder first, and folder creation ends in
 * CreateEveryFolder. OpenFolderListing already loads the first match, NextFolderEntry loads each
 * later one, and CloseFolderListing releases the stream. CopyTree moves the current folder so that
 * CopyFileIfNewer can find bare names in it, and CopyFolderTree puts it back afterwards. Copies
 * and links are built under a temporary name and renamed over the target.
 */
#include "foundation/files/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "foundation/host/file_panels.h"
#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"

namespace {

// The top folder is depth 0, so depths 0 to 64 are copied and anything deeper is passed over.
constexpr int kMaxTreeDepth = 64;
constexpr size_t kMaxDirCreateParent = 254;  // the parent's path, final "/" included

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Every missing folder of an absolute path, from the root down.
bool CreateEveryFolder(const std::string& absolute, mode_t mode) {
  if (absolute.size() > kMaxFolderPath) return false;
  // Starts after the leading "/", so "/a/b" is handled as "/a" and then "/a/b".
  size_t at = 1;
  while (at <= absolute.size()) {
    size_t end = absolute.find('/', at);
    if (end == std::string::npos) end = absolute.size();
    const std::string prefix = absolute.substr(0, end);
    if (!IsFolder(prefix)) {
      // EEXIST is accepted because something else may have made the name since the test; the next
      // line then tells a folder from a file.
      if (mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) return false;
      if (!IsFolder(prefix)) return false;
    }
    at = end + 1;
  }
  return true;
}

// "c:...", "//server" and two backslashes name drives and network shares
// elsewhere; here they would make odd folders, so they are refused.
bool IsForeignForm(const char* path) {
  // Setting bit 0x20 turns an ASCII capital into its small letter, so "C:" and "c:" are both
  // caught. The path must not be null.
  const unsigned char c = static_cast<unsigned char>(path[0]);
  if (((c | 0x20) >= 'a' && (c | 0x20) <= 'z') && path[1] == ':') return true;
  return (path[0] == '/' && path[1] == '/') || (path[0] == '\\' && path[1] == '\\');
}

// Strictly later: equal times give false, so a target with the same stamp is left alone.
bool Later(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

bool CopyBytes(int from, int to) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    ssize_t done = 0;
    // write may take fewer bytes than it was given, so the rest is offered again until the block
    // is gone.
    while (done < n) {
      const ssize_t w = write(to, buffer + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
  }
}

// Answers 0 only when this folder cannot be opened. Failures further down, in subfolders or single
// files, do not change the result.
int16_t CopyTree(const std::string& source, const std::string& destination, int16_t flag,
                 int depth) {
  if (depth > kMaxTreeDepth) return 1;
  DIR* dir = opendir(source.c_str());
  if (!dir) return 0;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = source + "/" + name;
    struct stat st {};
    // Links are skipped: a link could lead the copy out of the tree or round in a loop.
    if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    if (S_ISDIR(st.st_mode)) {
      // No folder is made at this point: CopyFileIfNewer makes the destination when a file
      // arrives, so a branch without regular files leaves nothing behind.
      CopyTree(path, destination + "/" + name, flag, depth + 1);
    } else if (S_ISREG(st.st_mode)) {
      // Set again for each file, because a subfolder copied in between leaves the current folder
      // somewhere else.
      ChangeDirectory(source.c_str());
      CopyFileIfNewer(destination.c_str(), name.c_str(), flag);
    }
  }
  closedir(dir);
  return 1;
}

}  // namespace

// Answers 0 or -1, while CreateFolderPath does the same work and answers 1 or 0. Existing folders
// count as success.
int16_t MakeFolderPath(const char* path, mode_t mode) {
  if (!path || !path[0] || std::strlen(path) > kMaxFolderPath || IsForeignForm(path)) return -1;
  return CreateEveryFolder(MakeAbsolutePath(path), mode) ? 0 : -1;
}

int16_t CreateFolderPath(const char* path, mode_t mode) {
  if (!path || !path[0] || std::strlen(path) > kMaxFolderPath || IsForeignForm(path)) return 0;
  return CreateEveryFolder(MakeAbsolutePath(path), mode) ? 1 : 0;
}

// Parent id 0 means the current folder. A folder that already exists is a success, and missing
// parents are created as well.
OSErr DirCreate(int16_t /*volume*/, int32_t parentDirId, const char* name, int32_t* createdDirId,
                mode_t mode) {
  if (createdDirId) *createdDirId = 0;
  if (!IsContainedName(name)) return kNoSuchFolderErr;
  std::string parent;
  if (parentDirId == 0) {
    parent = CurrentFolderPath();
  } else {
    // Holds the longest table path, 780 bytes, with its terminator.
    char buffer[kMaxTablePath + 2];
    if (GetDirectoryPath(parentDirId, buffer, sizeof buffer)) parent = buffer;
  }
  if (parent.empty()) return kNoSuchFolderErr;
  if (parent.back() != '/') parent += '/';
  if (parent.size() > kMaxDirCreateParent) return kNoSuchFolderErr;
  const std::string full = MakeAbsolutePath((parent + name).c_str());
  if (!CreateEveryFolder(full, mode)) return kNoSuchFolderErr;
  // This can store 0 although the folder was made, when its path is too long for the table or
  // memory is short.
  if (createdDirId) *createdDirId = RegisterFolderPath(full);
  return noErr;
}

// One pass with a single resumable "*": on a mismatch only the last "*"
// takes one more character, which is enough because a later "*" can absorb
// whatever an earlier one would have. The character after a "*" must equal
// the name's exactly where the rest is tried; elsewhere letters ignore case.
bool MatchWildcard(const char* name, const char* pattern) {
  if (!name || !pattern) return false;
  // Takes any name without a leading dot, so "README" matches although it has no dot at all.
  if (!std::strcmp(pattern, "*.*")) return name[0] != '.';
  const char* p = pattern;
  const char* n = name;
  const char* afterStar = nullptr;  // the pattern just after the last "*"
  const char* tried = nullptr;      // where the name was last tried against it
  auto nextAnchor = [](const char* from, char c) {
    while (*from && *from != c) ++from;
    return from;
  };
  for (;;) {
    if (*p == '*') {
      // "*.*" tried at a name character that is itself "*" (after "**").
      if (p > pattern && p[-1] == '*' && !std::strcmp(p, "*.*")) return true;
      ++p;
      if (!*p) return true;
      afterStar = p;
      n = tried = nextAnchor(n, *p);
      if (!*n) return false;
      continue;
    }
    if (!*p) {
      if (!*n) return true;
    } else if (*n && (*p == '?' || !((static_cast<unsigned char>(*p) ^ static_cast<unsigned char>(*n)) & ~0x20))) {
      // The test above ignores bit 0x20 of the difference, so "a" matches "A"; so do other pairs
      // differing only there, such as "[" and "{".
      ++p;
      ++n;
      continue;
    }
    if (!afterStar) return false;
    // For "a.b.txt" and "*.TXT" the first dot fails at "b", so the search moves to the second dot
    // and succeeds. Stepping past tried stays within the name, since it last stopped on a real
    // character.
    n = tried = nextAnchor(tried + 1, *afterStar);
    if (!*n) return false;
    p = afterStar;
  }
}

int16_t OpenFolderListing(const char* pathAndPattern, uint8_t attributeMask, FolderListing* listing) {
  if (!listing) return 0;
  // Clears the stream too, so closing the listing after an early return finds nothing to close.
  std::memset(listing, 0, sizeof *listing);
  if (!pathAndPattern) return 0;
  const std::string text = pathAndPattern;
  const size_t slash = text.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string("./") : text.substr(0, slash + 1);
  const std::string pattern = slash == std::string::npos ? text : text.substr(slash + 1);
  if (pattern.size() >= sizeof listing->pattern || folder.size() > kMaxFolderPath) return 0;
  std::string absolute = MakeAbsolutePath(folder.c_str());
  if (absolute.back() != '/') absolute += '/';
  if (absolute.size() >= sizeof listing->folder) return 0;
  std::memcpy(listing->pattern, pattern.c_str(), pattern.size() + 1);
  std::memcpy(listing->folder, absolute.c_str(), absolute.size() + 1);
  listing->attributeMask = attributeMask;
  listing->stream = opendir(absolute.c_str());
  if (!listing->stream) return 0;
  if (NextFolderEntry(listing)) return 1;
  CloseFolderListing(listing);
  return 0;
}

// The pattern applies to regular files only; folders are listed whatever their names if the mask
// has bit 8. stat follows links, so a link is listed as what it leads to and a broken one is
// skipped. Names too long for the field are skipped, not cut.
int16_t NextFolderEntry(FolderListing* listing) {
  if (!listing || !listing->stream) return 0;
  while (dirent* entry = readdir(static_cast<DIR*>(listing->stream))) {
    const char* name = entry->d_name;
    if (name[0] == '.') {
      // "." and ".." are never listed; other hidden names only when asked.
      const bool self = name[1] == '\0' || (name[1] == '.' && name[2] == '\0');
      if (self || !(listing->attributeMask & kListHiddenNames)) continue;
    }
    const size_t length = std::strlen(name);
    if (length >= sizeof listing->name) continue;
    struct stat st {};
    const std::string path = std::string(listing->folder) + name;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (!(listing->attributeMask & 8)) continue;
      listing->attribute = 8;
    } else if (S_ISREG(st.st_mode)) {
      if (!MatchWildcard(name, listing->pattern)) continue;
      listing->attribute = 0;
    } else {
      continue;
    }
    std::memcpy(listing->name, name, length + 1);
    return 1;
  }
  return 0;
}

// Device and inode together identify a folder whichever path leads to it. The path goes to stat as
// it is, so a relative one is taken in the process's directory, not the virtual current folder.
bool GetFolderIdentity(const char* path, uint64_t* device, uint64_t* inode) {
  struct stat st {};
  if (!path || stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (device) *device = static_cast<uint64_t>(st.st_dev);
  if (inode) *inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

int16_t CloseFolderListing(FolderListing* listing) {
  if (listing && listing->stream) {
    closedir(static_cast<DIR*>(listing->stream));
    // Makes a second close do nothing.
    listing->stream = nullptr;
  }
  return 1;
}

// Answers 1 when copied, 0 when the target is at least as new, and -1 on failure. The name must be
// a bare one and is looked up in the current folder.
int16_t CopyFileIfNewer(const char* destinationFolder, const char* name, int16_t flag) {
  if (!destinationFolder || !destinationFolder[0] || !name || !name[0]) return -1;
  if (std::strchr(name, '/')) return -1;
  const std::string folder = MakeAbsolutePath(destinationFolder);
  const std::string target = folder + "/" + name;
  if (target.size() > kMaxCopyPath) return -1;
  const std::string source = MakeAbsolutePath(name);

  struct stat from {};
  if (lstat(source.c_str(), &from) != 0 || !S_ISREG(from.st_mode)) return -1;
  if (!IsFolder(folder) && MakeFolderPath(folder.c_str()) != 0) return -1;
  struct stat to {};
  if (lstat(target.c_str(), &to) == 0 && !Later(from.st_mtim, to.st_mtim)) return 0;

  // O_NOFOLLOW keeps out a link put in the file's place after the lstat above.
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return -1;
  std::string temp;
  // Beside the target means in the same folder, so the rename can replace it in one step and
  // readers see the old file or the whole new one.
  const int out = CreateTempFileBeside(target.c_str(), &temp);
  if (out < 0) {
    close(in);
    return -1;
  }
  bool ok = CopyBytes(in, out);
  // Carries over the permission bits only; set-id and sticky bits are dropped.
  ok = fchmod(out, from.st_mode & 0777) == 0 && ok;
  close(in);
  // Renamed while still held, so that no cleaner takes it in between.
  if (ok && std::rename(temp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) unlink(temp.c_str());
  // close stands first so that the descriptor is released even after a failure.
  ok = close(out) == 0 && ok;
  if (!ok) return -1;
  if (flag && !std::strcmp(name, "printable.htm"))
    if (auto build = FileHost().BuildHelpPages) build(target.c_str());
  NotifyFolderChanged(0);
  return 1;
}

// Answers 1 when a link was made, 0 when what is there may stay, and -1 on failure. A link leading
// elsewhere is replaced whatever its date; a regular file only if the source is newer.
int16_t LinkFileIfNewer(const char* sourcePath, const char* destinationFolder) {
  if (!sourcePath || !sourcePath[0] || !destinationFolder || !destinationFolder[0]) return -1;
  const std::string source = MakeAbsolutePath(sourcePath);
  const std::string name = source.substr(source.rfind('/') + 1);
  std::string target = MakeAbsolutePath(destinationFolder);
  if (name.empty() || target.empty()) return -1;
  if (target.back() != '/') target += '/';
  target += name;
  if (target.size() > kMaxCopyPath) return -1;

  struct stat from {};
  if (stat(source.c_str(), &from) != 0 || !S_ISREG(from.st_mode)) return -1;
  struct stat here {};
  if (lstat(target.c_str(), &here) == 0) {
    if (S_ISLNK(here.st_mode)) {
      char to[kMaxCopyPath + 1];
      const ssize_t n = readlink(target.c_str(), to, sizeof to - 1);
      // readlink adds no terminator, so the comparison uses the length it returned.
      if (n >= 0 && source.compare(0, std::string::npos, to, static_cast<size_t>(n)) == 0) return 0;
    } else {
      if (!S_ISREG(here.st_mode)) return -1;
      // Replacing the source itself by a link to it would lose it.
      if (here.st_dev == from.st_dev && here.st_ino == from.st_ino) return 0;
      if (!Later(from.st_mtim, here.st_mtim)) return 0;
    }
  }
  // Made beside the target and renamed over it, so that what was there
  // stays until the link is whole.
  const std::string temp = NewTempFileBeside(target.c_str());
  if (temp.empty()) return -1;
  // symlink refuses a name that exists, so the file that reserved the temporary name has to go
  // first.
  unlink(temp.c_str());
  if (symlink(source.c_str(), temp.c_str()) != 0) return -1;
  if (std::rename(temp.c_str(), target.c_str()) != 0) {
    unlink(temp.c_str());
    return -1;
  }
  NotifyFolderChanged(0);
  return 1;
}

// Both paths are made absolute before copying starts, because CopyTree moves the current folder. A
// source that is itself a link is refused. If the current folder could not be read beforehand, it
// is not put back.
int16_t CopyFolderTree(const char* sourceFolder, const char* destinationFolder, int16_t flag) {
  if (!sourceFolder || !destinationFolder) return 0;
  if (std::strlen(sourceFolder) > kMaxCopyPath || std::strlen(destinationFolder) > kMaxCopyPath)
    return 0;
  const std::string saved = CurrentFolderPath();
  const std::string source = MakeAbsolutePath(sourceFolder);
  struct stat st {};
  if (lstat(source.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  const int16_t result = CopyTree(source, MakeAbsolutePath(destinationFolder), flag, 0);
  if (!saved.empty()) ChangeDirectory(saved.c_str());
  return result;
}

// Does nothing and answers 0, whatever the id.
int16_t NotifyFolderChanged(int32_t /*dirId*/) { return 0; }
