/*
 * Carries out file operations on paths that are first made absolute against the program's current
 * folder, and replaces files without exposing a half-written one. A replacing writer gets a locked
 * temporary file from CreateTempFileBeside, fills it, renames it over the target and only then
 * closes it. The lock tells the cleaning functions that the file is still in use. The set of
 * folders already cleaned is shared without a lock and belongs to the main thread.
 */
#include "foundation/files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <set>
#include <string>

#include "foundation/files/folder_table.h"
#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "foundation/text/strings.h"
#include "platform/platform_regular_file.h"

namespace {

// Seconds from the start of 1904 to the start of 1970: 24107 days of 86400 seconds.
constexpr int64_t kUnixTo1904 = 2082844800;

// A null output means that the caller does not want this part, which counts as success. A text
// that does not fit leaves an empty string, and an empty text needs a capacity of 1.
bool Put(const std::string& text, char* out, size_t capacity) {
  if (!out) return true;
  if (capacity == 0 || text.size() + 1 > capacity) {
    if (capacity) out[0] = '\0';
    return false;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

int16_t FileExists(const char* path) {
  if (!path || !path[0]) return 0;
  struct stat st {};
  // stat follows links, so a link to a regular file counts and a dangling one does not.
  return stat(MakeAbsolutePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsSymbolicLink(const char* path) {
  struct stat st {};
  // lstat looks at the link itself, so a dangling link is still reported.
  return path && path[0] && lstat(MakeAbsolutePath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

int16_t RemoveFile(const char* path) {
  if (!path || !path[0]) return -1;
  // unlink removes a link and not what it leads to, and it refuses a folder.
  return unlink(MakeAbsolutePath(path).c_str()) == 0 ? 0 : -1;
}

int16_t RenameFile(const char* oldPath, const char* newPath) {
  if (!oldPath || !newPath || !oldPath[0] || !newPath[0]) return -1;
  if (std::strlen(oldPath) > kMaxRenamePath || std::strlen(newPath) > kMaxRenamePath) return -1;
  if (std::strchr(oldPath, '/') || std::strchr(newPath, '/')) return -1;
  if (!std::strcmp(oldPath, "..") || !std::strcmp(newPath, "..")) return -1;
  // rename replaces an existing file at the new name without asking.
  return std::rename(MakeAbsolutePath(oldPath).c_str(), MakeAbsolutePath(newPath).c_str()) == 0
             ? 0
             : -1;
}

// Accepts paths with folders, unlike RenameFile, and reports every failure as fnfErr, whatever the
// system's reason was.
OSErr RenameItem(const char* oldPath, int16_t /*volume*/, const char* newPath) {
  if (!oldPath || !newPath || !oldPath[0] || !newPath[0]) return fnfErr;
  return std::rename(MakeAbsolutePath(oldPath).c_str(), MakeAbsolutePath(newPath).c_str()) == 0
             ? noErr
             : fnfErr;
}

bool SplitPath(const char* path, char* folder, size_t folderCapacity, char* name,
               size_t nameCapacity) {
  const std::string text = path ? path : "";
  std::string folderPart, namePart;
  // "/a/b.txt" gives "/a" and "b.txt", and "/b" gives an empty folder and "b". A text of one
  // character, such as "/", gives two empty parts.
  if (text.size() > 1) {
    const size_t slash = text.rfind('/');
    if (slash == std::string::npos) {
      namePart = text;
    } else {
      namePart = text.substr(slash + 1);
      if (slash > 0) folderPart = text.substr(0, slash);
    }
  }
  if (folderPart.size() > kMaxSplitText || namePart.size() > kMaxSplitText) {
    folderPart.clear();
    namePart.clear();
  }
  // Both calls are made before the results are joined, so the second output is filled even when
  // the first does not fit.
  const bool a = Put(folderPart, folder, folderCapacity);
  const bool b = Put(namePart, name, nameCapacity);
  return a && b;
}

char GetPathSeparator() { return '/'; }
const char* GetPathSeparatorString() { return "/"; }
void UsePosixPathSeparator() {}

void RemoveColons(char* text) {
  if (!text) return;
  // The text is packed in place: the write position never passes the read position, so no
  // character is lost.
  char* out = text;
  for (const char* p = text; *p; ++p)
    if (*p != ':') *out++ = *p;
  *out = '\0';
}

// The extension is given without its dot: "song.txt" with "bak" gives "song.bak", "song" with
// "bak" gives the same, and "song.txt" with null gives "song".
bool SetFileExtension(char* path, size_t capacity, const char* extension) {
  if (!path) return false;
  std::string text = path;
  const size_t dot = text.rfind('.');
  if (dot == std::string::npos) {
    if (!extension) return true;
    text += ".";
  } else {
    text.resize(extension ? dot + 1 : dot);
  }
  if (extension) text += extension;
  // The result is built apart and measured first, so a refusal leaves the caller's path unchanged.
  if (text.size() + 1 > capacity) return false;
  std::memcpy(path, text.c_str(), text.size() + 1);
  return true;
}

int16_t HasFileExtension(const char* path, const char* extension) {
  if (!path || !extension) return 0;
  const size_t n = std::strlen(path), e = std::strlen(extension);
  if (e == 0 || n <= e) return 0;
  // The extension may be given with or without its dot.
  const char* ext = extension[0] == '.' ? extension + 1 : extension;
  const size_t en = std::strlen(ext);
  // At least one character must stand before the dot: "a.txt" has the extension "txt", but ".txt"
  // alone has none.
  if (en == 0 || n <= en + 1) return 0;
  return path[n - en - 1] == '.' && CompareStringNoCaseNoAccent(path + n - en, ext) == 0;
}

int16_t EndsWithExtension(const char* path, const char* extension) {
  return HasFileExtension(path, extension);
}

bool SplitFileExtension(const char* path, char* name, size_t nameCapacity, char* extension,
                        size_t extensionCapacity) {
  const std::string text = path ? path : "";
  if (text.size() > kMaxSplitText) {
    Put("", name, nameCapacity);
    Put("", extension, extensionCapacity);
    return false;
  }
  // The last dot divides: "song.tar.gz" gives "song.tar" and "gz". Without a dot the whole text is
  // the name and the extension is empty.
  const size_t dot = text.rfind('.');
  const std::string namePart = dot == std::string::npos ? text : text.substr(0, dot);
  const std::string extPart = dot == std::string::npos ? std::string{} : text.substr(dot + 1);
  const bool a = Put(namePart, name, nameCapacity);
  const bool b = Put(extPart, extension, extensionCapacity);
  return a && b;
}

int64_t GetFileLength(FILE* file) {
  if (!file) return -1;
  // A stream that cannot seek, such as a pipe, fails here and gives -1.
  const off_t here = ftello(file);
  if (here < 0 || fseeko(file, 0, SEEK_END) != 0) return -1;
  const off_t end = ftello(file);
  fseeko(file, here, SEEK_SET);
  return end;
}

FILE* OpenOwnFile(const char* path, const char* mode) {
  if (!path || !path[0] || !mode) return nullptr;
  return OpenRegularFileStream(MakeAbsolutePath(path).c_str(), mode, nullptr, O_NOFOLLOW, 0600);
}

FILE* CreateNewOwnFile(const char* path) {
  if (!path || !path[0]) return nullptr;
  // O_EXCL makes the creation fail when something is already at the path, so there is no gap
  // between a test and the opening.
  return OpenRegularFileStream(MakeAbsolutePath(path).c_str(), "wb", nullptr, O_NOFOLLOW | O_EXCL, 0600);
}

FILE* OpenOutsideFileForReading(const char* path) {
  if (!path || !path[0]) return nullptr;
  return OpenRegularFileStream(MakeAbsolutePath(path).c_str(), "rb");
}

FILE* OpenUserFile(const char* path, const char* mode, std::string* reason) {
  if (!path || !path[0] || !mode) {
    if (reason) *reason = std::strerror(ENOENT);
    return nullptr;
  }
  return OpenRegularFileStream(MakeAbsolutePath(path).c_str(), mode, reason);
}

std::string UserFileRefusal(const char* path) {
  if (!path || !path[0]) return std::strerror(ENOENT);
  return RegularFileRefusal(MakeAbsolutePath(path).c_str());
}

int64_t RegularFileSize(const char* path) {
  struct stat st {};
  // Uses lstat, so a link gives -1 even when it leads to a regular file; FileExists would accept
  // it.
  if (!path || lstat(MakeAbsolutePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

Handle ReadWholeFileToHandle(const char* name) {
  if (!name || std::strchr(name, '/')) return nullptr;
  return ReadWholeFile(name);
}

// The caller owns the returned handle. An empty file gives a handle of size 0, which differs from
// the null of a failure.
Handle ReadWholeFile(const char* path) {
  if (!path || !path[0] || std::strlen(path) > kMaxOpenPath) return nullptr;
  FILE* file = OpenUserFile(path, "rb");
  if (!file) return nullptr;
  struct stat st {};
  // The size is asked of the opened file, not of the path, so it belongs to the file that is read.
  // Handle sizes are 32-bit here, hence the upper limit.
  if (fstat(fileno(file), &st) != 0 || st.st_size > INT32_MAX) {
    std::fclose(file);
    return nullptr;
  }
  const int32_t size = static_cast<int32_t>(st.st_size);
  Handle handle = NewHandleTagged(size, MakeTag("T277"));
  if (!handle) {
    std::fclose(file);
    return nullptr;
  }
  const size_t got = size ? std::fread(*handle, 1, size_t(size), file) : 0;
  // A file that became shorter after fstat gives fewer bytes than expected and is treated as a
  // read error.
  const bool failed = got != size_t(size) || std::ferror(file);
  std::fclose(file);
  if (failed) {
    // Released before the error is reported, so the handle is freed whatever Collapse does.
    DisposeHandle(handle);
    Collapse("Read error on '%s'", path);
    return nullptr;
  }
  return handle;
}

Handle ReadFileToHandle(const char* path) { return ReadWholeFile(path); }

int64_t GetFileModTime(const char* path) {
  if (!path || !path[0]) return 0;
  struct stat st {};
  if (stat(MakeAbsolutePath(path).c_str(), &st) != 0) return 0;
  return st.st_mtim.tv_sec;
}

// An unknown date is 0 before the shift, so a missing file gives 2082844800 and not 0.
int64_t FileDateToMacTime(const char* path) { return GetFileModTime(path) + kUnixTo1904; }

int64_t GetFreeSpaceOfCurrentFolderVolume() {
  struct statvfs vfs {};
  const std::string folder = CurrentFolderPath();
  if (folder.empty() || statvfs(folder.c_str(), &vfs) != 0) {
    std::fprintf(stderr, "statvfs err\n");
    return 0;
  }
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
  // bytes give 4096000. Both are widened before the product.
  return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
}

// Types and creators are not kept: both calls report success, and this one leaves the caller's
// structure untouched.
OSErr GetFileFinderInfo(const char*, FileTypeCreator*) { return noErr; }
OSErr SetFileFinderInfo(const char*, const FileTypeCreator*) { return noErr; }

namespace {

// Writers' files beside their targets: ".<target name>.tmp-" and six
// letters or digits (mkostemp's).
constexpr char kWriterTempMark[] = ".tmp-";
constexpr size_t kWriterTempRandom = 6;
constexpr int kTempAttempts = 4;

// Absolute folder paths with their final "/", the form in which CreateTempFileBeside looks them
// up.
std::set<std::string> gCleanedFolders;  // main thread

// With target empty, any target's.
bool IsWriterTempName(const char* name, const std::string& target = {}) {
  const size_t n = std::strlen(name);
  // The mark has 5 characters and the random part 6, so the tail is 11. The shortest name accepted
  // is 13 long, as in ".a.tmp-Ab12Cd": the dot, one character and the tail.
  const size_t tail = sizeof kWriterTempMark - 1 + kWriterTempRandom;
  if (name[0] != '.' || n < 2 + tail) return false;
  // The exact length matters as well as the prefix: for the target "a", the file ".a.b.tmp-Ab12Cd"
  // belongs to "a.b" and must not match.
  if (!target.empty() && (n != 1 + target.size() + tail || target.compare(0, target.size(), name + 1, target.size()) != 0))
    return false;
  if (std::strncmp(name + n - tail, kWriterTempMark, sizeof kWriterTempMark - 1) != 0) return false;
  for (size_t i = n - kWriterTempRandom; i < n; ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// Removes the temporary file at path when it is a regular file of ours that
// no writer holds: every writer keeps its file locked from its making to its
// rename, and a killed writer's lock went with it. Never follows a link.
bool RemoveAbandonedTempFile(const std::string& path) {
  // O_NONBLOCK keeps the opening from waiting on a FIFO that bears such a name; the type is
  // checked only afterwards.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat held {};
  struct stat named {};
  bool removed = false;
  // The lock is tried without waiting, so a file that a writer holds is passed over. The name is
  // compared after the lock is won, since a rename could have come just before it.
  if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == geteuid() &&
      flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      // Still the file of that name: not renamed over its target meanwhile.
      lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
    removed = unlink(path.c_str()) == 0;
  // Closing also drops the lock, so it has to follow the removal.
  close(fd);
  return removed;
}

// base must end with "/", because entry names are appended to it directly. A folder that cannot be
// opened counts as nothing removed.
int32_t RemoveAbandonedTempFilesIn(const std::string& base, const std::string& target) {
  DIR* dir = opendir(base.c_str());
  if (!dir) return 0;
  int32_t removed = 0;
  while (dirent* entry = readdir(dir))
    if (IsWriterTempName(entry->d_name, target) && RemoveAbandonedTempFile(base + entry->d_name)) ++removed;
  closedir(dir);
  return removed;
}

}  // namespace

int32_t RemoveStaleWriterTempFiles(const char* folder) {
  if (!folder || !folder[0]) return 0;
  std::string base = MakeAbsolutePath(folder);
  if (base.back() != '/') base += '/';
  // Noted before the cleaning, so a folder that cannot be read is not tried again by each new
  // writer.
  gCleanedFolders.insert(base);
  return RemoveAbandonedTempFilesIn(base, {});
}

int32_t RemoveStaleTempFilesOf(const char* target) {
  if (!target || !target[0]) return 0;
  const std::string absolute = MakeAbsolutePath(target);
  const size_t slash = absolute.rfind('/');
  const std::string name = absolute.substr(slash + 1);
  // A target that ends with "/" names no file.
  if (name.empty()) return 0;
  return RemoveAbandonedTempFilesIn(absolute.substr(0, slash + 1), name);
}

int CreateTempFileBeside(const char* target, std::string* temp) {
  if (!target || !target[0] || !temp) return -1;
  // The temporary file lies in the target's own folder because rename cannot cross from one file
  // system to another.
  const std::string absolute = MakeAbsolutePath(target);
  const size_t slash = absolute.rfind('/');
  const std::string folder = absolute.substr(0, slash + 1);
  const std::string name = absolute.substr(slash + 1);
  if (name.empty()) return -1;
  if (!gCleanedFolders.count(folder)) RemoveStaleWriterTempFiles(folder.c_str());
  // The template is rebuilt on each turn, since mkostemp overwrites its X characters with the name
  // it chose.
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    *temp = folder + "." + name + kWriterTempMark + std::string(kWriterTempRandom, 'X');
    const int fd = mkostemp(temp->data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return -1;
    // Held until the descriptor closes: a cleaner leaves a held file alone.
    // One that took it in the moment before is removing it: make another.
    struct stat st {};
    // A link count of 0 means that a cleaner removed the name between the creation and the lock;
    // the descriptor would then lead to a file that cannot be renamed.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
    close(fd);
  }
  return -1;
}

// The stream takes over the descriptor and with it the lock. fclose drops both, so the caller
// should rename before closing.
FILE* CreateTempStreamBeside(const char* target, const char* mode, std::string* temp) {
  const int fd = CreateTempFileBeside(target, temp);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, mode ? mode : "wb");
  if (!file) {
    // Removed while the descriptor is still open, as fdopen does not close it on failure.
    unlink(temp->c_str());
    close(fd);
  }
  return file;
}

int16_t CopyFileIfAbsent(const char* source, const char* destination) {
  if (!source || !destination || !destination[0]) return -1;
  // The source is opened first, so an unreadable one leaves no empty destination behind.
  FILE* in = OpenOutsideFileForReading(source);
  if (!in) return -1;
  // O_EXCL with O_CREAT never follows a link and never opens what is there.
  const int fd = open(MakeAbsolutePath(destination).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    // Saved at once, because fclose may change errno.
    const int error = errno;
    std::fclose(in);
    return error == EEXIST ? 0 : -1;
  }
  bool ok = true;
  char buffer[16384];
  size_t got = 0;
  while (ok && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    // write may take only part of the buffer: of 16384 bytes it may accept 10000, and the next
    // turn sends the other 6384.
    for (size_t done = 0; ok && done < got;) {
      const ssize_t put = write(fd, buffer + done, got - done);
      if (put < 0 && errno == EINTR) continue;
      ok = put > 0;
      if (ok) done += static_cast<size_t>(put);
    }
  }
  // fread returns 0 both at the end and on an error; only ferror tells them apart.
  ok = ok && !std::ferror(in);
  std::fclose(in);
  // close stands first in the expression, so it runs even when the copy has already failed.
  ok = close(fd) == 0 && ok;
  if (!ok) {
    // O_EXCL proved that this call made the file, so no earlier file is removed here.
    unlink(MakeAbsolutePath(destination).c_str());
    return -1;
  }
  return 1;
}

bool WriteFileAtomically(const char* path, const void* data, size_t size) {
  // Null data is accepted with a size of 0, which writes an empty file.
  if (!path || !path[0] || (size && !data)) return false;
  const std::string target = MakeAbsolutePath(path);
  std::string temp;
  const int fd = CreateTempFileBeside(target.c_str(), &temp);
  if (fd < 0) return false;
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  bool ok = true;
  while (done < size) {
    const ssize_t n = write(fd, bytes + done, size - done);
    // A signal that interrupts the call before any byte is written is no failure, so the same
    // bytes are sent again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += size_t(n);
  }
  // The bytes must reach the disk before the rename; otherwise a crash could leave the target's
  // name on incomplete contents.
  if (ok && fsync(fd) != 0) ok = false;
  // Renamed while still held, so that no cleaner takes it in between.
  if (ok && std::rename(temp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) unlink(temp.c_str());
  if (close(fd) != 0) ok = false;
  return ok;
}

std::string NewTempFileBeside(const char* target) {
  std::string temp;
  const int fd = target ? CreateTempFileBeside(target, &temp) : -1;
  if (fd < 0) return {};
  // Closing gives up the lock, so from here a cleaner may take the file.
  if (close(fd) != 0) {
    unlink(temp.c_str());
    return {};
  }
  return temp;
}

bool ReplaceWithTempFile(const char* temp, const char* target) {
  if (!temp || !target) return false;
  // temp is used as given, while the target is made absolute; the paths from CreateTempFileBeside
  // are absolute already.
  if (std::rename(temp, MakeAbsolutePath(target).c_str()) == 0) return true;
  unlink(temp);
  return false;
}

bool SyncFileToDisk(FILE* file) {
  // fflush comes first, because fsync sees only what has left the stream's own buffer. ferror also
  // catches a write that failed earlier.
  if (!file || std::fflush(file) != 0 || std::ferror(file)) return false;
  return fsync(fileno(file)) == 0;
}

namespace {
// The target's own permissions, or a new file's under the umask.
mode_t DocumentFileModeFor(const char* target) {
  struct stat st;
  // The mask drops the file type and keeps the permission, set-id and sticky bits.
  if (stat(MakeAbsolutePath(target).c_str(), &st) == 0) return st.st_mode & 07777;
  // The umask can be read only by setting it, so it is put back at once. With a umask of 022 the
  // result is 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}
}  // namespace

bool TakeDocumentFileModeOn(FILE* written, const char* target) {
  if (!written || !target) return false;
  // Works on the open file, so it does not depend on the name the file has at that moment.
  return fchmod(fileno(written), DocumentFileModeFor(target)) == 0;
}

bool TakeDocumentFileMode(const char* written, const char* target) {
  if (!written || !target) return false;
  return chmod(MakeAbsolutePath(written).c_str(), DocumentFileModeFor(target)) == 0;
}

bool IsSameFile(const char* a, const char* b) {
  struct stat first, second;
  // stat follows links, so a link and its target compare as the same file. When either path is
  // missing the answer is false.
  return a && b && stat(MakeAbsolutePath(a).c_str(), &first) == 0 && stat(MakeAbsolutePath(b).c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

int CopyFileAtomically(const char* source, const char* destination) {
  if (!source || !destination) return 1;
  const int in = open(MakeAbsolutePath(source).c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return 1;
  std::string temp;
  // Made only once the source is open, so a missing source creates nothing beside the destination.
  const int out = CreateTempFileBeside(destination, &temp);
  if (out < 0) {
    close(in);
    return 2;
  }
  int result = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      result = 1;
      break;
    }
    // Repeats until the whole block is written; an error sets result, which ends this loop and
    // then the outer one.
    for (ssize_t done = 0; done < n && result == 0;) {
      const ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) result = 2;
      else done += w;
    }
    if (result) break;
  }
  close(in);
  // An earlier error keeps its code: a failed read stays 1 even when fsync fails too.
  if (fsync(out) != 0 && result == 0) result = 2;
  // The mode is set before the rename, so the destination does not appear for a moment with the
  // temporary file's 0600.
  if (result == 0 && (!TakeDocumentFileMode(temp.c_str(), destination) || !ReplaceWithTempFile(temp.c_str(), destination)))
    result = 2;
  // After a failed rename ReplaceWithTempFile has already removed the file, and this call then
  // finds nothing.
  if (result) unlink(temp.c_str());
  // Closed once renamed: held until then against cleaners.
  if (close(out) != 0 && result == 0) result = 2;
  return result;
}

bool IsContainedName(const char* name) {
  if (!name || !name[0] || name[0] == '/') return false;
  const std::string text = name;
  size_t start = 0;
  // Takes one component per turn, and a final "/" leaves an empty last one, which is accepted. For
  // "a/b" the components start at 0 and 2, and 4 ends the loop.
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    // The whole component must be "..": "a/../b" is refused, but "a..b" is an ordinary name.
    if (text.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}
