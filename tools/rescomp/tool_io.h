// File reading and writing shared by the tools. Each call gives the reason
// of a failure (the system's, or "is a folder") when asked for it.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform_regular_file.h"

namespace tool_io_detail {

inline bool Failed(std::string* reason, const std::string& why) {
  if (reason) *reason = why;
  return false;
}
inline bool FailedErrno(std::string* reason) { return Failed(reason, std::strerror(errno)); }

inline bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace tool_io_detail

// Only a regular file is read: a folder or a FIFO would fail or block.
inline bool ReadFileBytes(const std::string& path, std::string& bytes, std::string* reason = nullptr) {
  using namespace tool_io_detail;
  const int fd = OpenRegularFile(path.c_str(), O_RDONLY, reason);
  if (fd < 0) return false;
  bytes.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const bool ok = FailedErrno(reason);
      close(fd);
      return ok;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

// A regular file (or an absent one) is written to a temporary file beside it
// and renamed over it, so a failed build never leaves a half-written file
// behind; a link to one replaces the file it names, not the link. A FIFO or a
// device is written in place: renaming over it would put a regular file where
// the reader or the device was. A folder is refused.
inline bool WriteFileBytes(const std::string& path, const std::string& bytes, std::string* reason = nullptr) {
  using namespace tool_io_detail;
  std::string target = path;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Failed(reason, "is a folder");
    if (!S_ISREG(st.st_mode)) {
      const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) return FailedErrno(reason);
      bool ok = WriteAll(fd, bytes);
      if (!ok) FailedErrno(reason);
      if (close(fd) != 0 && ok) ok = FailedErrno(reason);
      return ok;
    }
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) target = resolved;
  } else if (errno != ENOENT) {
    return FailedErrno(reason);
  }
  std::string temp = target + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return FailedErrno(reason);
  // mkstemp makes it 0600; an installed program is read by every user.
  bool ok = fchmod(fd, 0644) == 0 && WriteAll(fd, bytes);
  if (!ok) FailedErrno(reason);
  if (close(fd) != 0 && ok) ok = FailedErrno(reason);
  if (ok && std::rename(temp.c_str(), target.c_str()) != 0) ok = FailedErrno(reason);
  if (!ok) std::remove(temp.c_str());
  return ok;
}

// WriteFileBytes, where "-" names standard output.
inline bool WriteOutputBytes(const std::string& path, const std::string& bytes, std::string* reason = nullptr) {
  if (path != "-") return WriteFileBytes(path, bytes, reason);
  std::fflush(stdout);
  if (!tool_io_detail::WriteAll(STDOUT_FILENO, bytes)) return tool_io_detail::FailedErrno(reason);
  return true;
}
