// Every test program runs with a private home, configuration and runtime
// folder, so no test reads or writes the real user's files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  std::string pattern = (std::filesystem::temp_directory_path() / "cavelo-home-XXXXXX").string();
  const bool haveHome = mkdtemp(pattern.data()) != nullptr;
  if (haveHome) {
    setenv("HOME", pattern.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (pattern + "/.config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (pattern + "/run").c_str(), 1);
    std::filesystem::create_directories(pattern + "/run");
    std::filesystem::permissions(pattern + "/run", std::filesystem::perms::owner_all);
  }
  unsetenv("WOXEL");
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (haveHome) {
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
  }
  return result;
}
