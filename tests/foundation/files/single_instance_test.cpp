// One running program per user: the lock, the socket, stale sockets and the
// answers to "activate".
#include "foundation/files/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>

#include "support/test_support.h"

namespace {

using namespace std::chrono_literals;

// Each test gets a private folder as the place for lock and socket, with "Prog" as the program's
// name. The claim belongs to the whole process, so TearDown gives it up; otherwise it would carry
// over into the next test.
class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(chmod(temp_.path().c_str(), 0700), 0); }
  void TearDown() override { ReleaseSingleInstance(); }
  std::string Socket() const { return temp_.File("Prog.sock"); }

  // Serves requests until the future is ready (at most 5 s); the number served.
  template <class T>
  static int ServeUntil(std::future<T>& done) {
    // The client runs on another thread while this one serves it, as neither could finish alone.
    // Each round waits 1 ms for the client and then handles what has come in. The 5 s limit is
    // longer than the 3 s the clients are given.
    int served = 0;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (done.wait_for(1ms) != std::future_status::ready && std::chrono::steady_clock::now() < deadline)
      served += ServeActivationRequests();
    return served;
  }

  // Connects, sends the text, and answers what came back within 300 ms.
  std::string Exchange(const std::string& text) const {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, Socket().c_str());
    std::string answer;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      // MSG_NOSIGNAL turns a closed connection into an error; the signal sent otherwise would end
      // the test program.
      if (send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size())) {
        pollfd waiting{fd, POLLIN, 0};
        char buffer[64];
        // No answer in time and a connection closed without one both give an empty string, since
        // recv then returns 0 or is not reached.
        if (poll(&waiting, 1, 300) > 0) {
          const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
          if (n > 0) answer.assign(buffer, static_cast<size_t>(n));
        }
      }
    }
    close(fd);
    return answer;
  }

  TempFolder temp_;
};

TEST_F(SingleInstance, TheFirstClaimHoldsTheLockAndAnswersActivate) {
  ASSERT_EQ(ClaimSingleInstance(temp_.path(), "Prog"), InstanceClaim::Claimed);
  struct stat st {};
  ASSERT_EQ(lstat(Socket().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // No rights for the group or for others.
  EXPECT_EQ(st.st_mode & 077, 0u);
  // Another open of the lock file cannot take it.
  const int other = open(temp_.File("Prog.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  // A flock belongs to the open file, so a second open conflicts even within one process.
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
  close(other);
  auto answered = std::async(std::launch::async, [&] { return ActivateRunningInstance(temp_.path(), "Prog", 3000); });
  EXPECT_EQ(ServeUntil(answered), 1);
  EXPECT_TRUE(answered.get());
  ReleaseSingleInstance();
  EXPECT_NE(lstat(Socket().c_str(), &st), 0);
}

TEST_F(SingleInstance, ALockHeldElsewhereIsReportedAndNothingIsTouched) {
  const int holder = open(temp_.File("Prog.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  EXPECT_EQ(ClaimSingleInstance(temp_.path(), "Prog"), InstanceClaim::HeldByOther);
  struct stat st {};
  EXPECT_NE(lstat(Socket().c_str(), &st), 0);
  // Nobody listens: no answer.
  EXPECT_FALSE(ActivateRunningInstance(temp_.path(), "Prog", 3000));
  // Closing the only descriptor drops the lock, and the same claim now succeeds.
  close(holder);
  EXPECT_EQ(ClaimSingleInstance(temp_.path(), "Prog"), InstanceClaim::Claimed);
}

TEST_F(SingleInstance, AStaleSocketIsReplacedAndAnotherKindOfFileLeftAlone) {
  {
    const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, Socket().c_str());
    // bind makes the socket's file and closing does not remove it, which is just what a program
    // that died leaves behind.
    ASSERT_EQ(bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(stale);
  }
  ASSERT_EQ(ClaimSingleInstance(temp_.path(), "Prog"), InstanceClaim::Claimed);
  auto answered = std::async(std::launch::async, [&] { return ActivateRunningInstance(temp_.path(), "Prog", 3000); });
  EXPECT_EQ(ServeUntil(answered), 1);
  EXPECT_TRUE(answered.get());
  ReleaseSingleInstance();

  // A regular file at the socket's path is not removed. The claim still succeeds, since the lock
  // alone decides it, but there is no socket and so nothing to serve.
  WriteWholeFile(Socket(), "not a socket");
  EXPECT_EQ(ClaimSingleInstance(temp_.path(), "Prog"), InstanceClaim::Claimed);
  EXPECT_EQ(ReadWholeFile(Socket()), "not a socket");
  EXPECT_EQ(ServeActivationRequests(), 0);
}

// "activate" must be a whole word, alone or followed by a space and more text: "activate token-7"
// is answered, "activatex" is not. Requests without an answer do not count as served.
TEST_F(SingleInstance, OnlyAnActivateLineIsAnswered) {
  ASSERT_EQ(ClaimSingleInstance(temp_.path(), "Prog"), InstanceClaim::Claimed);
  const struct {
    const char* sent;
    bool answered;
  } cases[] = {{"activate\n", true}, {"activate token-7\n", true}, {"hello\n", false},
               {"activatex\n", false}, {"", false}};
  for (const auto& c : cases) {
    auto reply = std::async(std::launch::async, [&] { return Exchange(c.sent); });
    const int served = ServeUntil(reply);
    EXPECT_EQ(reply.get(), c.answered ? "active\n" : "") << c.sent;
    EXPECT_EQ(served, c.answered ? 1 : 0) << c.sent;
  }
  // A peer that sends nothing is not answered (and the call returns).
  const int silent = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, Socket().c_str());
  // The connection succeeds before the server accepts it, because the system queues it, so one
  // thread can play both sides.
  ASSERT_EQ(connect(silent, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(ServeActivationRequests(), 0);
  close(silent);
}

TEST_F(SingleInstance, AFolderPathTooLongForASocketStillClaimsTheLock) {
  std::string deep = temp_.path();
  // Each round adds 21 bytes: a folder path of 20 bytes grows to 41, 62, 83, 104 and then 125.
  // That is more than the 108 bytes Linux has for a socket's path.
  while (deep.size() < 120) {
    deep += "/ffffffffffffffffffff";
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  }
  // An empty path says that no socket can be had there. The lock file has no such limit, so the
  // claim holds, but other programs get no answer.
  EXPECT_EQ(InstanceSocketPath(deep, "Prog"), "");
  EXPECT_EQ(ClaimSingleInstance(deep, "Prog"), InstanceClaim::Claimed);
  EXPECT_FALSE(ActivateRunningInstance(deep, "Prog", 100));
}

}  // namespace
