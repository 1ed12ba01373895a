// The end signals are only noted, for the main loop to take; a second one
// ends the program; one the program was started ignoring stays ignored.
// Each case runs in a child process of its own.
#include "platform/platform_signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

namespace {

// The child's status: how it ended.
int InChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST(PlatformSignals, OneIsNotedTwoEndTheProgramAndIgnoredOnesStayIgnored) {
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    const int noted = InChild([number] {
      PlatformCatchEndSignals();
      if (PlatformEndSignal() != 0) return 2;
      raise(number);
      return PlatformEndSignal() == number ? 0 : 1;
    });
    EXPECT_TRUE(WIFEXITED(noted) && WEXITSTATUS(noted) == 0) << "signal " << number << " status " << noted;
    const int twice = InChild([number] {
      PlatformCatchEndSignals();
      raise(number);
      raise(number);
      return 0;
    });
    EXPECT_TRUE(WIFSIGNALED(twice) && WTERMSIG(twice) == number) << "signal " << number << " status " << twice;
  }
  // nohup's SIGHUP and a background job's SIGINT are kept ignored; SIGTERM
  // always ends the program in order.
  for (int number : {SIGINT, SIGHUP, SIGTERM}) {
    const int status = InChild([number] {
      std::signal(number, SIG_IGN);
      PlatformCatchEndSignals();
      raise(number);
      return PlatformEndSignal() == (number == SIGTERM ? number : 0) ? 0 : 1;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "signal " << number << " status " << status;
  }
}

}  // namespace
