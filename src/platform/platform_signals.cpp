#include "platform/platform_signals.h"

#include <csignal>

namespace {

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};
volatile std::sig_atomic_t gCaught = 0;

extern "C" void NoteEndSignal(int number) {
  if (gCaught != 0) {
    // Asked twice: end now (signal and raise are safe in a handler).
    std::signal(number, SIG_DFL);
    std::raise(number);
    return;
  }
  gCaught = number;
}

}  // namespace

void PlatformCatchEndSignals() {
  for (int number : kEndSignals) {
    struct sigaction was {};
    if (sigaction(number, nullptr, &was) == 0 && was.sa_handler == SIG_IGN && number != SIGTERM) continue;
    struct sigaction action {};
    action.sa_handler = NoteEndSignal;
    sigemptyset(&action.sa_mask);
    // Calls the signal falls in are taken up again, not failed with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(number, &action, nullptr);
  }
}

int PlatformEndSignal() { return gCaught; }

void PlatformResetEndSignalsForTesting() {
  for (int number : kEndSignals) std::signal(number, SIG_DFL);
  gCaught = 0;
}
