/*
 * Lets one process per folder and name hold a claim, and lets a later start ask the holder to come
 * forward. ClaimSingleInstance takes a file lock, which alone decides who holds the claim, then
 * opens a local socket beside it. A second process calls ActivateRunningInstance, which sends a
 * line and waits for the answer that the holder gives from ServeActivationRequests. The holder
 * must therefore call that regularly, and ReleaseSingleInstance gives up both socket and lock.
 */
#include "foundation/files/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/host/error_report.h"

namespace {

int gLock = -1;
int gListener = -1;
std::string gSocketPath;

bool MakeAddress(const std::string& path, sockaddr_un* address) {
  // The closing zero must fit too: where sun_path has 108 bytes, the longest path taken has 107.
  if (path.empty() || path.size() >= sizeof address->sun_path) return false;
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool PeerIsThisUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer && peer.uid == geteuid();
}

// Reads up to a line feed within the time; what came, without it.
std::string ReadLine(int fd, int timeoutMs, size_t limit) {
  std::string line;
  char c = 0;
  // One byte at a time, so nothing beyond the line feed is consumed. A timeout, a closed
  // connection or the limit also ends the line, so callers compare the text they get.
  while (line.size() < limit) {
    pollfd waiting{fd, POLLIN, 0};
    const int ready = poll(&waiting, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    line += c;
  }
  return line;
}

void SendText(int fd, const char* text) {
  const size_t length = std::strlen(text);
  size_t sent = 0;
  while (sent < length) {
    // MSG_NOSIGNAL turns a peer that has gone into an error instead of a SIGPIPE, and MSG_DONTWAIT
    // gives up on a full buffer rather than blocking the caller.
    const ssize_t n = send(fd, text + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

}  // namespace

std::string InstanceSocketPath(const std::string& folder, const std::string& name) {
  const std::string path = folder + "/" + name + ".sock";
  return path.size() < sizeof(sockaddr_un::sun_path) ? path : std::string();
}

InstanceClaim ClaimSingleInstance(const std::string& folder, const std::string& name) {
  // An flock held through another descriptor conflicts even within one process, so without this a
  // repeated claim would find its own lock and answer HeldByOther.
  ReleaseSingleInstance();
  if (folder.empty()) return InstanceClaim::Failed;
  const std::string lockPath = folder + "/" + name + ".lock";
  const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0) return InstanceClaim::Failed;
  struct stat st {};
  if (fstat(lock, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(lock);
    return InstanceClaim::Failed;
  }
  if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
    // Read before close, which may change errno.
    const bool held = errno == EWOULDBLOCK;
    close(lock);
    return held ? InstanceClaim::HeldByOther : InstanceClaim::Failed;
  }
  gLock = lock;
  // Under the lock no other process listens: a socket left is stale.
  const std::string socketPath = InstanceSocketPath(folder, name);
  sockaddr_un address{};
  // From here on the lock is held, so each socket problem still answers Claimed; without a
  // listener, ServeActivationRequests simply returns 0.
  if (!MakeAddress(socketPath, &address)) {
    WriteLogLine("The folder's path is too long for the program's socket: a second start is not caught");
    return InstanceClaim::Claimed;
  }
  struct stat old {};
  if (lstat(socketPath.c_str(), &old) == 0) {
    if (!S_ISSOCK(old.st_mode)) {
      WriteLogLine("%s is not a socket: left alone", socketPath.c_str());
      return InstanceClaim::Claimed;
    }
    unlink(socketPath.c_str());
  }
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0) return InstanceClaim::Claimed;
  // bind creates the socket file under the umask, so group and others get no rights to it. The
  // mask belongs to the whole process and is put back at once.
  const mode_t mask = umask(077);
  const bool bound = bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  umask(mask);
  if (!bound || listen(listener, 16) != 0) {
    close(listener);
    return InstanceClaim::Claimed;
  }
  // Set only once listening works, so a release unlinks only a socket made here.
  gListener = listener;
  gSocketPath = socketPath;
  return InstanceClaim::Claimed;
}

bool ActivateRunningInstance(const std::string& folder, const std::string& name, int timeoutMs) {
  sockaddr_un address{};
  if (!MakeAddress(InstanceSocketPath(folder, name), &address)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool answered = false;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && PeerIsThisUser(fd)) {
    SendText(fd, "activate\n");
    answered = ReadLine(fd, timeoutMs, 16) == "active";
  }
  close(fd);
  return answered;
}

int ServeActivationRequests() {
  if (gListener < 0) return 0;
  int answered = 0;
  // A few per pass: a flood of connections cannot hold the loop.
  for (int i = 0; i < 8; ++i) {
    // The listener does not block: with no connection waiting this fails at once and the pass
    // ends.
    const int fd = accept4(gListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) break;
    if (PeerIsThisUser(fd)) {
      const std::string line = ReadLine(fd, 50, 256);
      // Text may follow after a space: "activate now" is accepted, "activated" is not.
      if (line == "activate" || line.rfind("activate ", 0) == 0) {
        SendText(fd, "active\n");
        ++answered;
      }
    } else {
      WriteLogLine("An activation request from another user is refused");
    }
    close(fd);
  }
  return answered;
}

void ReleaseSingleInstance() {
  // The socket file goes while the lock is still held; the other way round, a new holder's fresh
  // socket could be unlinked. The lock file itself stays on disk, and closing its descriptor frees
  // the lock.
  if (gListener >= 0) {
    close(gListener);
    gListener = -1;
    unlink(gSocketPath.c_str());
    gSocketPath.clear();
  }
  if (gLock >= 0) {
    close(gLock);
    gLock = -1;
  }
}
