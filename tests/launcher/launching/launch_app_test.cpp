// Which programs the launcher agrees to start, and how an application's
// name gives its program's.
#include "launcher/launching/launch_app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "support/test_support.h"

namespace {

// Lower-casing and turning a space into a hyphen gives the program's name, so "Scoreglean Pro"
// becomes "scoreglean-pro"; a name already in that form comes back unchanged.
TEST(LauncherPrograms, NamesComeFromTheApplicationsName) {
  const std::pair<const char*, const char*> cases[] = {
      {"Cavelo Player", "cavelo-player"}, {"cavelo-player", "cavelo-player"}, {"Scoreglean Pro", "scoreglean-pro"}};
  for (const auto& [name, program] : cases) EXPECT_EQ(ProgramNameOf(name), program);
}

TEST(LauncherPrograms, OnlyASafeRegularExecutableMayBeStarted) {
  TempFolder temp;
  // The folder must start private: one that others may write is itself a reason for refusal, and
  // "good" would then fail.
  ASSERT_EQ(chmod(temp.path().c_str(), 0700), 0);
  struct ProgramCase {
    const char* name;
    mode_t mode;
    bool link;
    bool accepted;
  };
  const ProgramCase cases[] = {
      {"good", 0700, false, true},       {"group-writable", 0770, false, false},
      {"world-writable", 0757, false, false}, {"not-executable", 0600, false, false},
      {"link", 0700, true, false},
  };
  for (const ProgramCase& c : cases) {
    const std::string path = temp.File(c.name);
    // The link's target gets mode 0700 like "good", so being a link is all that sets the case
    // apart.
    const std::string real = c.link ? temp.File(std::string(c.name) + ".real") : path;
    WriteWholeFile(real, "#!/bin/sh\n");
    // chmod sets the exact bits whatever the umask, which could otherwise strip the write bits
    // from 0770 and 0757.
    ASSERT_EQ(chmod(real.c_str(), c.mode), 0);
    if (c.link) {
      ASSERT_EQ(symlink(real.c_str(), path.c_str()), 0);
    }
    EXPECT_EQ(RefusalOfProgram(path).empty(), c.accepted) << c.name << ": " << RefusalOfProgram(path);
  }
  EXPECT_FALSE(RefusalOfProgram(temp.File("missing")).empty());
  EXPECT_FALSE(RefusalOfProgram(temp.path()).empty());  // a folder
  // A safe program in a folder others may write could be swapped.
  ASSERT_EQ(chmod(temp.path().c_str(), 0777), 0);
  // The loop accepted this same file, so only the folder's new mode can account for the refusal.
  EXPECT_FALSE(RefusalOfProgram(temp.File("good")).empty());
  ASSERT_EQ(chmod(temp.path().c_str(), 0700), 0);
  EXPECT_FALSE(LaunchApp(temp.File("nothing-here").c_str()));
  EXPECT_FALSE(LaunchApp("relative/Cavelo Player"));
}

}  // namespace
