// Output that a library writes by path (a WAV through the offline sink, a
// PNG or a PDF through cairo), put in place the way tool_io.h's writers put
// bytes: a regular or absent target is made beside itself and renamed over
// it, so a failed run leaves the old file; "-" (standard output), a FIFO or
// a device gets the finished file copied in, so neither is replaced by a
// regular file; a folder is refused. The staged file is held open and
// locked until it is put in place or removed: a run killed mid-file leaves
// it unlocked, and the next run writing to the same target removes it
// before it writes (RemoveAbandonedStagedFiles).
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tools {

// "<name>." and six letters or digits: mkstemp's files for the target name.
inline bool IsStagedNameOf(const std::string& entry, const std::string& name) {
  if (entry.size() != name.size() + 7 || entry.compare(0, name.size(), name) != 0 || entry[name.size()] != '.')
    return false;
  for (size_t i = name.size() + 1; i < entry.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return false;
  return true;
}

// Removes the staged files of target that a killed run left beside it: only
// regular files of this user of that pattern, that no run holds locked,
// never through a link. Their count.
inline int RemoveAbandonedStagedFiles(const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty()) return 0;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (dirent* entry = readdir(dir)) {
    if (!IsStagedNameOf(entry->d_name, name)) continue;
    const std::string path = (slash == std::string::npos ? std::string() : folder) + entry->d_name;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat held {};
    struct stat named {};
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino && unlink(path.c_str()) == 0)
      ++removed;
    close(fd);
  }
  closedir(dir);
  return removed;
}

class StagedOutput {
 public:
  StagedOutput() = default;
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;
  ~StagedOutput() { Discard(); }

  // Chooses where the library writes for `target`; false with the reason.
  bool Open(const std::string& target, std::string* reason) {
    Discard();
    target_ = target;
    struct stat st {};
    if (target != "-") {
      if (stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return Fail(reason, "is a folder");
        copyIn_ = !S_ISREG(st.st_mode);
        char resolved[PATH_MAX];
        if (!copyIn_ && realpath(target.c_str(), resolved)) target_ = resolved;
      } else if (errno != ENOENT) {
        return Fail(reason, std::strerror(errno));
      }
    } else {
      copyIn_ = true;
    }
    if (copyIn_) {
      const char* tmp = std::getenv("TMPDIR");
      folder_ = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/cavelo-output-XXXXXX";
      if (!mkdtemp(folder_.data())) {
        folder_.clear();
        return Fail(reason, std::string("cannot make a temporary folder: ") + std::strerror(errno));
      }
      path_ = folder_ + "/output";
      fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd_ < 0) {
        path_.clear();
        return Fail(reason, std::strerror(errno));
      }
      return true;
    }
    RemoveAbandonedStagedFiles(target_);
    path_ = target_ + ".XXXXXX";
    fd_ = mkostemp(path_.data(), O_CLOEXEC);
    if (fd_ < 0) {
      path_.clear();
      return Fail(reason, std::strerror(errno));
    }
    // Held until committed or discarded; a fresh file is never locked yet.
    flock(fd_, LOCK_EX | LOCK_NB);
    // mkstemp makes it 0600; what a tool writes is read by every user.
    fchmod(fd_, 0644);
    return true;
  }

  // The file the library is to write, for a library that can only be given
  // a name; Descriptor() for one that writes where it is told.
  const std::string& Path() const { return path_; }
  int Descriptor() const { return fd_; }

  // Puts the written file in place; false with the reason.
  bool Commit(std::string* reason) {
    if (path_.empty()) return Fail(reason, "no output was opened");
    if (!copyIn_) {
      // Renamed while held, then let go.
      if (std::rename(path_.c_str(), target_.c_str()) != 0) return Fail(reason, std::strerror(errno));
      path_.clear();
      CloseHeld();
      return true;
    }
    // Read back through the held file, not its name.
    const int in = fd_ >= 0 ? dup(fd_) : -1;
    if (in < 0 || lseek(in, 0, SEEK_SET) != 0) {
      if (in >= 0) close(in);
      return Fail(reason, std::strerror(errno));
    }
    int out = STDOUT_FILENO;
    if (target_ != "-") {
      std::fflush(stdout);
      out = open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    } else {
      std::fflush(stdout);
    }
    bool ok = out >= 0;
    char buffer[65536];
    while (ok) {
      const ssize_t n = read(in, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      for (ssize_t done = 0; ok && done < n;) {
        const ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) ok = false;
        else done += w;
      }
    }
    const int failure = errno;
    if (out >= 0 && out != STDOUT_FILENO && close(out) != 0 && ok) return CloseFailed(in, reason);
    close(in);
    if (!ok) return Fail(reason, std::strerror(failure ? failure : EIO));
    Discard();
    return true;
  }

  // Removes what was written and not committed.
  void Discard() {
    if (!path_.empty()) std::remove(path_.c_str());
    if (!folder_.empty()) rmdir(folder_.c_str());
    path_.clear();
    folder_.clear();
    CloseHeld();
  }

 private:
  static bool Fail(std::string* reason, const std::string& why) {
    if (reason) *reason = why;
    return false;
  }
  bool CloseFailed(int in, std::string* reason) {
    const int failure = errno;
    close(in);
    return Fail(reason, std::strerror(failure));
  }

  void CloseHeld() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  std::string target_;
  int fd_ = -1;
  std::string path_;
  std::string folder_;
  bool copyIn_ = false;
};

}  // namespace tools
