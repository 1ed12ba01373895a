/*
 * Finds the per-user folder and does the guarded file work in it: reading app-path files and
 * appending request lines. Both public folder functions go through UserPreferencesFolder, which
 * creates a missing folder and gives an empty string for one that fails the ownership and mode
 * test. Files are opened first and judged through the descriptor, so the file checked is the file
 * read or written. Appending also takes an exclusive lock and confirms that the name still leads
 * to the locked file.
 */
#include "launcher/commands/launcher_folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Owns one descriptor and closes it on every return path. Copying is disabled because two owners
// would close the same number twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A relative value counts as unset, since the folder would otherwise change with the current
// directory.
std::string AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] == '/' ? std::string(value) : std::string();
}

std::string HomeFolder() {
  std::string home = AbsoluteEnv("HOME");
  if (!home.empty()) return home;
  if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
    return entry->pw_dir;
  return {};
}

// Makes the folder and its missing parents; the last one 0700.
bool MakeFolders(const std::string& path, mode_t lastMode) {
  // Starts at 1 to skip the leading slash: "/a/b" makes "/a" with 0755, then "/a/b" with lastMode.
  // EEXIST passes for any kind of entry, so the caller still has to check the final folder.
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    const mode_t mode = at == path.size() ? lastMode : 0755;
    if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// A real folder of this user that neither group nor others may write.
bool IsPrivateFolder(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  // The mask 077 covers reading and searching as well as writing: 0700 passes, 0750 does not.
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

std::string UserPreferencesFolder() {
  std::string config = AbsoluteEnv("XDG_CONFIG_HOME");
  if (config.empty()) {
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    config = home + "/.config";
  }
  const std::string folder = config + "/VantrelManager";
  struct stat st {};
  // Only ENOENT leads to creation; any other lstat error gives up. A symbolic link makes lstat
  // succeed and is then turned down by IsPrivateFolder, as it is not a directory itself.
  if (lstat(folder.c_str(), &st) != 0 && (errno != ENOENT || !MakeFolders(folder, 0700))) return {};
  return IsPrivateFolder(folder) ? folder : std::string();
}

bool LockExclusive(int fd) {
  while (flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return false;
  return true;
}

// After the lock: the open file is still the one named (the player removes
// the file it took while holding the lock).
bool StillAtPath(int fd, const std::string& path) {
  struct stat open {}, named {};
  // A link count of 0 means the file was removed while this process waited for the lock.
  if (fstat(fd, &open) != 0 || open.st_nlink == 0) return false;
  if (lstat(path.c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// A single write may take only part of the data, so the loop advances until nothing is left.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool GetPathUserPreferences(char* out, size_t capacity) {
  if (!out || capacity == 0) return false;
  out[0] = '\0';
  const std::string folder = UserPreferencesFolder();
  if (folder.empty() || folder.size() + 1 > capacity) return false;
  std::memcpy(out, folder.c_str(), folder.size() + 1);
  return true;
}

bool GetPathApp(const char* fileName, char* out, size_t capacity) {
  if (!out || capacity == 0) return false;
  out[0] = '\0';
  if (!fileName || !fileName[0] || std::strchr(fileName, '/')) return false;
  const std::string folder = UserPreferencesFolder();
  if (folder.empty()) return false;
  const std::string path = folder + "/" + fileName;
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the S_ISREG test then
  // turns it away.
  Descriptor fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return false;
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022) != 0)
    return false;
  char buffer[kMaxAppPathBytes];
  size_t got = 0;
  while (got < sizeof buffer) {
    const ssize_t n = read(fd.get(), buffer + got, sizeof buffer - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  size_t kept = 0;
  // One byte is held back for the terminator, so a capacity of 513 takes all 512 bytes. Only NUL
  // is dropped; a line feed in the file stays part of the result.
  for (size_t i = 0; i < got && kept + 1 < capacity; ++i)
    if (buffer[i] != '\0') out[kept++] = buffer[i];
  out[kept] = '\0';
  return true;
}

bool FileExist(const char* path) {
  if (!path || !path[0]) return false;
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool IsAcceptableDocumentPath(const std::string& path) {
  if (path.empty() || path.size() >= kMaxDocumentPathBytes) return false;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

bool AppendRequestLine(const std::string& file, const std::string& line) {
  // Each try that finds the file taken from under it opens the new one.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // O_APPEND places each write at the current end, after lines added while this process waited
    // for the lock.
    Descriptor fd(open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (fd.get() < 0) return false;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
    if (!LockExclusive(fd.get())) return false;
    // A line written to a removed file would never be read. Leaving the iteration closes the
    // descriptor, which also releases the lock, and the next open creates the file anew; after 100
    // such misses the append fails.
    if (!StillAtPath(fd.get(), file)) continue;
    return WriteAll(fd.get(), line.data(), line.size());
  }
  return false;
}
