// Every test program runs with a private home, configuration, runtime and
// temporary folder, so no test reads or writes the real user's files and
// whatever a test leaves behind goes with the run, even a run that crashes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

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
  const int result = RUN_ALL_TESTS();
  RemoveHome();
  return result;
}
