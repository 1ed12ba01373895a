// Output that a library writes by path (a WAV through the offline sink, a
// PNG or a PDF through cairo), put in place the way tool_io.h's writers put
// bytes: a regular or absent target is made beside itself and renamed over
// it, so a failed run leaves the old file; "-" (standard output), a FIFO or
// a device gets the finished file copied in, so neither is replaced by a
// regular file; a folder is refused.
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

namespace tools {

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
      return true;
    }
    path_ = target_ + ".XXXXXX";
    const int fd = mkstemp(path_.data());
    if (fd < 0) {
      path_.clear();
      return Fail(reason, std::strerror(errno));
    }
    // mkstemp makes it 0600; what a tool writes is read by every user.
    fchmod(fd, 0644);
    close(fd);
    return true;
  }

  // The file the library is to write.
  const std::string& Path() const { return path_; }

  // Puts the written file in place; false with the reason.
  bool Commit(std::string* reason) {
    if (path_.empty()) return Fail(reason, "no output was opened");
    if (!copyIn_) {
      if (std::rename(path_.c_str(), target_.c_str()) != 0) return Fail(reason, std::strerror(errno));
      path_.clear();
      return true;
    }
    const int in = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Fail(reason, std::strerror(errno));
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

  std::string target_;
  std::string path_;
  std::string folder_;
  bool copyIn_ = false;
};

}  // namespace tools
