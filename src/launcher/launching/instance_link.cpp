/*
 * Asks a running player, over a Unix stream socket in the per-user folder, to activate itself.
 * ActivateRunningPlayer connects, checks that the peer runs as the same user, sends one line and
 * reads one line back. Only the exact answer "active\n" yields Activated; the other results tell
 * the caller that the player can't be relied on to have acted.
 */
#include "launcher/launching/instance_link.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "launcher/commands/launcher_folders.h"

namespace {

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A token the desktop gave: printable, no blank, bounded.
std::string ActivationToken() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* value = std::getenv(name);
    // An unset, empty or malformed value moves on to the next name. A blank or line feed inside a
    // token would break the one-line request.
    if (!value || !value[0]) continue;
    const size_t length = std::strlen(value);
    bool clean = length <= 200;
    for (size_t i = 0; clean && i < length; ++i)
      clean = static_cast<unsigned char>(value[i]) > 0x20 && static_cast<unsigned char>(value[i]) < 0x7F;
    if (clean) return value;
  }
  return {};
}

bool SendAll(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error; without it SIGPIPE would by default
    // end the launcher.
    const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string PlayerSocketPath() {
  char folder[4096];
  if (!GetPathUserPreferences(folder, sizeof folder)) return {};
  const std::string path = std::string(folder) + "/VantrelManagerVtl.sock";
  // The terminator needs a byte too: with the 108-byte sun_path of Linux, 107 characters fit and
  // 108 do not.
  if (path.size() >= sizeof(sockaddr_un::sun_path)) return {};
  return path;
}

ActivateAnswer ActivateRunningPlayer(int timeoutMs) {
  const std::string path = PlayerSocketPath();
  if (path.empty()) return ActivateAnswer::NoPlayer;
  Socket fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return ActivateAnswer::NoPlayer;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Fails both when the socket file is missing and when one is left over with no listener.
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return ActivateAnswer::NoPlayer;
  ucred peer{};
  socklen_t size = sizeof peer;
  // Runs before anything is sent, so the activation token reaches only a process of the same user.
  if (getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid())
    return ActivateAnswer::Refused;
  const std::string token = ActivationToken();
  if (!SendAll(fd.get(), token.empty() ? std::string("activate\n") : "activate " + token + "\n"))
    return ActivateAnswer::NoPlayer;
  char answer[16];
  size_t got = 0;
  while (got < sizeof answer) {
    pollfd waiting{fd.get(), POLLIN, 0};
    const int ready = poll(&waiting, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return ActivateAnswer::Refused;
    const ssize_t n = recv(fd.get(), answer + got, sizeof answer - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    // The answer may arrive in pieces, so reading goes on until a line feed, a full buffer or the
    // end of the stream.
    if (std::memchr(answer, '\n', got)) break;
  }
  // The length must match as well: "active\n" followed by another byte gives got == 8 and counts
  // as Refused.
  return got == 7 && std::memcmp(answer, "active\n", 7) == 0 ? ActivateAnswer::Activated : ActivateAnswer::Refused;
}
