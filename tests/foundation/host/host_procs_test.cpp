#include "foundation/host/host_procs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/host/file_panels.h"
#include "foundation/host/window_services.h"

namespace {

std::vector<std::string> gAlerts;

int OuterAlert(const char*) { return 0; }

TEST(HostTables, AOneSlotFakeIsUsedAndTheOldTableComesBack) {
  gAlerts.clear();
  // The outer guard stands for the table a program installed at start-up.
  ScopedFoundationHost outer({.ShowErrorAlert = OuterAlert});
  ASSERT_TRUE(FoundationHostTable().IsInstalled());
  {
    // The slot answers whether the user chose Quit, hence the "return 0".
    ScopedFoundationHost fake({.ShowErrorAlert = [](const char* m) { gAlerts.push_back(m); return 0; }});
    EXPECT_EQ(FoundationHost().Alert, nullptr);  // the slots it does not name stay empty
    ShowErrorAlert("disk %d is full", 2);
  }
  EXPECT_EQ(gAlerts, (std::vector<std::string>{"disk 2 is full"}));
  EXPECT_EQ(FoundationHost().ShowErrorAlert, &OuterAlert);
  EXPECT_TRUE(FoundationHostTable().IsInstalled());
}

TEST(HostTables, GuardsPutBackAnUninstalledTable) {
  ASSERT_FALSE(FileHostTable().IsInstalled());
  {
    ScopedFileHost fake({.ShowFileInViewer = [](const char*) {}});
    EXPECT_TRUE(FileHostTable().IsInstalled());
  }
  EXPECT_FALSE(FileHostTable().IsInstalled());
  EXPECT_EQ(FileHost().ShowFileInViewer, nullptr);
  // With the flag back down, the program's own install still works.
  InstallFileHostProcs({.BuildHelpPages = [](const char*) {}});
  EXPECT_NE(FileHost().BuildHelpPages, nullptr);
  UninstallFileHostProcs();
  EXPECT_FALSE(FileHostTable().IsInstalled());
  EXPECT_EQ(FileHost().BuildHelpPages, nullptr);
}

TEST(HostTablesDeathTest, InstallingTwiceIsCaught) {
#ifdef NDEBUG
  GTEST_SKIP() << "assertions are off";
#else
  EXPECT_DEATH(
      {
        ScopedFoundationHost fake({.ShowErrorAlert = OuterAlert});
        InstallFoundationHostProcs({});
      },
      "installed twice");
#endif
}

}  // namespace
