// The one way a file someone named is opened, by the layers, the desktop
// module and the tools alike: only a regular file, and never waiting on a
// FIFO, a device or a socket. The open itself does not block (O_NONBLOCK)
// and the descriptor, not the name, is checked afterwards (fstat), so nothing
// can be swapped in between. Links are followed unless the flags say not.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

// The tools' words for what is refused; any other failure is the system's.
inline constexpr char kFolderRefusal[] = "is a folder";
inline constexpr char kNotRegularFileRefusal[] = "not a regular file";

namespace regular_file_detail {

inline int Refuse(std::string* reason, const char* why, int error) {
  if (reason) *reason = why;
  errno = error;
  return -1;
}

}  // namespace regular_file_detail

// The descriptor of the regular file at path, opened with flags (O_RDONLY,
// O_WRONLY or O_RDWR, with O_CREAT, O_TRUNC, O_APPEND or O_NOFOLLOW as
// wished), close-on-exec and back in blocking mode; O_TRUNC is applied only
// once the file is known to be regular. -1 otherwise, errno set (EISDIR for
// a folder, EINVAL for anything else that is not a regular file) and the
// reason, when asked for, in the tools' words.
inline int OpenRegularFile(const char* path, int flags, std::string* reason = nullptr, mode_t mode = 0666) {
  using regular_file_detail::Refuse;
  if (!path || !path[0]) return Refuse(reason, std::strerror(ENOENT), ENOENT);
  const bool truncate = (flags & O_TRUNC) != 0;
  const int fd = open(path, (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) {
    const int error = errno;
    // A socket, or a FIFO opened for writing with no reader, fails the open
    // itself: it is named for what it is, not for the system's code.
    struct stat st {};
    if (error != ENOENT && stat(path, &st) == 0 && !S_ISREG(st.st_mode))
      return Refuse(reason, S_ISDIR(st.st_mode) ? kFolderRefusal : kNotRegularFileRefusal,
                    S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    return Refuse(reason, error == EISDIR ? kFolderRefusal : std::strerror(error), error);
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool folder = S_ISDIR(st.st_mode);
    close(fd);
    return Refuse(reason, folder ? kFolderRefusal : kNotRegularFileRefusal, folder ? EISDIR : EINVAL);
  }
  if ((truncate && ftruncate(fd, 0) != 0) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    const int error = errno;
    close(fd);
    return Refuse(reason, std::strerror(error), error);
  }
  return fd;
}

// The open flags of a stdio mode ("r", "w", "a", each with "b" or "+"), or
// -1 for another mode.
inline int RegularFileFlagsOfMode(const char* mode) {
  if (!mode) return -1;
  const bool plus = std::strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'r': return plus ? O_RDWR : O_RDONLY;
    case 'w': return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    case 'a': return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default: return -1;
  }
}

// OpenRegularFile as a stream of the stdio mode; extraFlags adds, say,
// O_NOFOLLOW. Null when refused.
inline FILE* OpenRegularFileStream(const char* path, const char* mode, std::string* reason = nullptr,
                                   int extraFlags = 0, mode_t createMode = 0666) {
  const int flags = RegularFileFlagsOfMode(mode);
  if (flags < 0) {
    regular_file_detail::Refuse(reason, std::strerror(EINVAL), EINVAL);
    return nullptr;
  }
  const int fd = OpenRegularFile(path, flags | extraFlags, reason, createMode);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, mode);
  if (!file) {
    const int error = errno;
    close(fd);
    regular_file_detail::Refuse(reason, std::strerror(error), error);
  }
  return file;
}

// The file opened for reading; null for anything that is not a regular file.
inline FILE* OpenRegularFileForReading(const char* path) { return OpenRegularFileStream(path, "rb"); }

// Why the file at path cannot be read, in the tools' words; empty when it is
// a regular file that opens.
inline std::string RegularFileRefusal(const char* path) {
  std::string reason;
  const int fd = OpenRegularFile(path, O_RDONLY, &reason);
  if (fd < 0) return reason.empty() ? std::string(kNotRegularFileRefusal) : reason;
  close(fd);
  return {};
}
