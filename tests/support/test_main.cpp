// Every test program runs with a private home, configuration, runtime and
// temporary folder, so no test reads or writes the real user's files and
// whatever a test leaves behind goes with the run, even a run that crashes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
#define CAVELO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define CAVELO_SANITIZED 1
#endif
#endif
#ifdef CAVELO_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

std::string gHome;
pid_t gHomeOwner = 0;

// Only the process that made the folder removes it: a death test's forked
// child shares these variables but not the folder's ownership.
void RemoveHome() {
  if (gHome.empty() || getpid() != gHomeOwner) return;
  std::error_code ec;
  std::filesystem::remove_all(gHome, ec);
  gHome.clear();
}

void RemoveHomeAndDie(int signal) {
  RemoveHome();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// A death test's child runs the program again, and may end without cleaning
// up: it keeps its parent's folders, which the parent removes.
bool IsDeathTestChild(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0) return true;
  return false;
}

// Every test ends within its bound (CAVELO_TEST_BOUND_SECONDS, 0 for none:
// under a debugger): a wait that never ends fails the program, naming the
// test, instead of holding the run. A thread, not an alarm, so that removing
// the home folder cannot deadlock on a lock the spinning test holds.
class TestBound : public testing::EmptyTestEventListener {
 public:
  explicit TestBound(int seconds) : seconds_(seconds), watcher_([this] { Watch(); }) {}
  ~TestBound() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    watcher_.join();
  }
  void OnTestStart(const testing::TestInfo& info) override {
    {
      std::lock_guard lock(mutex_);
      running_ = std::string(info.test_suite_name()) + "." + info.name();
      deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds_);
    }
    changed_.notify_all();
  }
  void OnTestEnd(const testing::TestInfo&) override {
    {
      std::lock_guard lock(mutex_);
      running_.clear();
    }
    changed_.notify_all();
  }

 private:
  void Watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (running_.empty()) {
        changed_.wait(lock);
      } else if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && !running_.empty() &&
                 std::chrono::steady_clock::now() >= deadline_) {
        std::fprintf(stderr, "\n%s did not end within its bound of %d s: a wait that never ends\n",
                     running_.c_str(), seconds_);
        std::fflush(stderr);
        RemoveHome();
        std::_Exit(1);
      }
    }
  }

  const int seconds_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string running_;
  std::chrono::steady_clock::time_point deadline_{};
  bool stopping_ = false;
  std::thread watcher_;
};

// Below the test command's own timeout (tests/CMakeLists.txt), so that the
// program's message comes first.
constexpr int kDefaultBoundSeconds = 240;

int BoundSeconds() {
  const char* text = std::getenv("CAVELO_TEST_BOUND_SECONDS");
  if (!text || !*text) return kDefaultBoundSeconds;
  char* end = nullptr;
  const long seconds = std::strtol(text, &end, 10);
  if (*end != '\0' || seconds < 0 || seconds > 86400) return kDefaultBoundSeconds;
  return static_cast<int>(seconds);
}

}  // namespace

int main(int argc, char** argv) {
  if (!IsDeathTestChild(argc, argv)) {
    std::string pattern = (std::filesystem::temp_directory_path() / "cavelo-home-XXXXXX").string();
    if (mkdtemp(pattern.data())) {
      gHome = pattern;
      gHomeOwner = getpid();
    }
  }
  if (!gHome.empty()) {
    // A failed assertion, a sanitizer report or ctest's stop still removes it.
    std::signal(SIGABRT, RemoveHomeAndDie);
    std::signal(SIGTERM, RemoveHomeAndDie);
    // Code under test that calls exit() still leaves no folder behind.
    std::atexit(RemoveHome);
#ifdef CAVELO_SANITIZED
    __sanitizer_set_death_callback(RemoveHome);
#endif
    setenv("HOME", gHome.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (gHome + "/.config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (gHome + "/run").c_str(), 1);
    setenv("TMPDIR", (gHome + "/tmp").c_str(), 1);
    std::filesystem::create_directories(gHome + "/run");
    std::filesystem::permissions(gHome + "/run", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(gHome + "/tmp");
  }
  unsetenv("WOXEL");
  testing::InitGoogleTest(&argc, argv);
  // A death test's child is bounded by its parent.
  const int bound = IsDeathTestChild(argc, argv) ? 0 : BoundSeconds();
  testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
  TestBound* watch = bound > 0 ? new TestBound(bound) : nullptr;
  if (watch) listeners.Append(watch);
  const int result = RUN_ALL_TESTS();
  if (watch) delete listeners.Release(watch);
  RemoveHome();
  return result;
}
