// The test programs link the desktop module: its table is found among the
// libraries loaded with the program, in any build folder, with any linker
// defaults (a linker that drops unreferenced libraries would leave the
// program looking for the module beside itself, where it is not).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(DesktopModule, ATestProgramCarriesTheModuleItWasLinkedWith) {
  void* entry = dlsym(RTLD_DEFAULT, "CaveloDesktopCalls");
  ASSERT_NE(entry, nullptr) << "the desktop module was left out of the link";
  Dl_info info{};
  ASSERT_NE(dladdr(entry, &info), 0);
  ASSERT_NE(info.dli_fname, nullptr);
  const std::filesystem::path module(info.dli_fname);
  EXPECT_EQ(module.filename(), "libcavelo-desktop.so");
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::equivalent(module.parent_path(), CAVELO_APP_DIR, ec))
      << module << " is not the staged one in " << CAVELO_APP_DIR;
}

}  // namespace
