#include "foundation/files/request_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/files/folders.h"
#include "foundation/host/error_report.h"

namespace {

// A descriptor that closes itself (and so drops its lock).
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

bool LockExclusive(int fd) {
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// After waiting for the lock: is the open file still the one at path? A
// taker may have removed it meanwhile.
bool StillAtPath(int fd, const std::string& path) {
  struct stat open {}, named {};
  if (fstat(fd, &open) != 0 || open.st_nlink == 0) return false;
  if (lstat(path.c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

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

std::string EnsurePrivateUserFolder(const std::string& path) {
  if (path.empty()) return {};
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT || MakeFolderPath(path.c_str(), kPrivateFolderMode) != 0) return {};
    if (lstat(path.c_str(), &st) != 0) return {};
  }
  if (!S_ISDIR(st.st_mode)) {
    WriteLogLine("%s is not a folder: refused", path.c_str());
    return {};
  }
  if (st.st_uid != geteuid() || (st.st_mode & 022) != 0) {
    WriteLogLine("%s belongs to another user or is open to others: refused", path.c_str());
    return {};
  }
  return path;
}

bool AppendToRequestFile(const std::string& path, const std::string& bytes) {
  // A few tries: each one that finds the file taken from under it opens anew.
  for (int attempt = 0; attempt < 100; ++attempt) {
    Descriptor fd(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) return false;
    if (!LockExclusive(fd.get())) return false;
    if (!StillAtPath(fd.get(), path)) continue;
    return WriteAll(fd.get(), bytes.data(), bytes.size());
  }
  return false;
}

int TakeRequestFile(const std::string& path, std::string* bytes) {
  if (bytes) bytes->clear();
  Descriptor fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return errno == ENOENT ? 0 : -1;
  if (!LockExclusive(fd.get())) return -1;
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    WriteLogLine("%s is not a request file of this user: refused", path.c_str());
    return -1;
  }
  if (st.st_nlink == 0) return 0;  // taken by another reader while we waited
  if (static_cast<uint64_t>(st.st_size) > kMaxRequestFileBytes) {
    WriteLogLine("%s is %lld bytes: removed unread", path.c_str(), static_cast<long long>(st.st_size));
    unlink(path.c_str());
    return -1;
  }
  std::string read;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    read.append(buffer, static_cast<size_t>(n));
    if (read.size() > kMaxRequestFileBytes) {
      unlink(path.c_str());
      return -1;
    }
  }
  // Removed while still locked: a writer waiting for the lock finds the file
  // gone and starts a new one.
  if (StillAtPath(fd.get(), path) && unlink(path.c_str()) != 0) return -1;
  if (bytes) *bytes = std::move(read);
  return 1;
}
