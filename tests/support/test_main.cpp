// Every test program runs with a private home, configuration, runtime and
// temporary folder, so no test reads or writes the real user's files and
// whatever a test leaves behind goes with the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// A death test's child runs the program again, and may end without cleaning
// up: it keeps its parent's folders, which the parent removes.
bool IsDeathTestChild(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string home;
  if (!IsDeathTestChild(argc, argv)) {
    std::string pattern = (std::filesystem::temp_directory_path() / "cavelo-home-XXXXXX").string();
    if (mkdtemp(pattern.data())) home = pattern;
  }
  if (!home.empty()) {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
    setenv("TMPDIR", (home + "/tmp").c_str(), 1);
    std::filesystem::create_directories(home + "/run");
    std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(home + "/tmp");
  }
  unsetenv("WOXEL");
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (!home.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
  return result;
}
