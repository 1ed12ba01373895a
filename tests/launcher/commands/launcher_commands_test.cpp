// The launcher's routing, path checks, folder and app-path file checks and
// the lines it appends, in one process against a temporary config folder.
#include "launcher/commands/launcher_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "launcher/commands/launcher_folders.h"
#include "support/test_support.h"

namespace {

struct ExtensionCase {
  const char* path;
  const char* extension;
  bool matches;
};

// Only the last extension counts and case does not matter: a.PDF is a pdf, a.pdf.mid is not. A
// name that is nothing but .pdf matches, while pdf without a dot and an empty wanted extension do
// not.
TEST(LauncherExtension, MatchesOnlyAWholeExtensionAfterADot) {
  const ExtensionCase cases[] = {
      {"a.PDF", "pdf", true},      {"a.pdf", "pdf", true},     {"/x/y/score.QnD", "qnd", true},
      {"pdf", "pdf", false},       {"apdf", "pdf", false},     {"a.xpdf", "pdf", false},
      {".pdf", "pdf", true},       {"a.pdf.mid", "pdf", false}, {"a.", "pdf", false},
      {"", "pdf", false},          {"a.pdf", "", false},
  };
  for (const ExtensionCase& c : cases)
    EXPECT_EQ(cmp_extension(c.path, c.extension), c.matches) << c.path << " / " << c.extension;
  EXPECT_FALSE(cmp_extension(nullptr, "pdf"));
  EXPECT_FALSE(cmp_extension("a.pdf", nullptr));
}

struct RouteCase {
  const char* path;
  LaunchTarget target;
  const char* commandFile;
  const char* appPathFile;
};

// Each target has two files of its own, one for request lines and one naming the application
// folder. The player takes whatever is neither pdf nor qnd, including a file called pdf with no
// dot.
TEST(LauncherExtension, RoutesPdfThenQndElseThePlayer) {
  const RouteCase cases[] = {
      {"/d/a.mid", LaunchTarget::Player, "VantrelManagerVtl.cmd", "VantrelManagerAppVtl.cmd"},
      {"/d/b.pdf", LaunchTarget::Pdf, "VantrelManagerPdf.cmd", "VantrelManagerAppPDF.cmd"},
      {"/d/c.QND", LaunchTarget::Qnd, "VantrelManagerQnd.cmd", "VantrelManagerAppQND.cmd"},
      {"/d/pdf", LaunchTarget::Player, "VantrelManagerVtl.cmd", "VantrelManagerAppVtl.cmd"},
      {"/d/e.xpdf", LaunchTarget::Player, "VantrelManagerVtl.cmd", "VantrelManagerAppVtl.cmd"},
      {"/d/f.mxl", LaunchTarget::Player, "VantrelManagerVtl.cmd", "VantrelManagerAppVtl.cmd"},
  };
  for (const RouteCase& c : cases) {
    const LaunchRoute& route = RouteOfDocument(c.path);
    EXPECT_EQ(route.target, c.target) << c.path;
    EXPECT_STREQ(route.commandFile, c.commandFile) << c.path;
    EXPECT_STREQ(route.appPathFile, c.appPathFile) << c.path;
  }
}

// A config folder of its own for each test; nothing is woken.
class LauncherFolder : public ::testing::Test {
 protected:
  // temp_ is declared before config_, so the folder exists by the time its path goes into the
  // environment; swapping the two members would read an unbuilt temp_.
  LauncherFolder() : config_("XDG_CONFIG_HOME", temp_.path()) {}
  // The list of targets to wake outlives the fixture, so it is emptied here; otherwise one test's
  // marks would show up in the next one's TakeTargetsToWake.
  ~LauncherFolder() override { TakeTargetsToWake(); }
  std::string Folder() const { return temp_.File("VantrelManager"); }
  std::string CommandFile(const char* name) const { return Folder() + "/" + name; }
  std::string Read(const char* name) const {
    struct stat st {};
    // A missing file reads as empty, so an empty result proves only that no line was written.
    return stat(CommandFile(name).c_str(), &st) == 0 ? ReadWholeFile(CommandFile(name)) : std::string();
  }

  TempFolder temp_;
  ScopedEnv config_;
};

TEST_F(LauncherFolder, ThreeDocumentsGoToTheirFilesInOrderAndMarkEachTargetOnce) {
  ASSERT_TRUE(AddCommand("open", "/d/a.mid"));
  ASSERT_TRUE(AddCommand("open", "/d/b.pdf"));
  ASSERT_TRUE(AddCommand("print", "/d/c.QND"));
  ASSERT_TRUE(AddCommand("open", "/d/e.abc"));
  EXPECT_EQ(Read("VantrelManagerVtl.cmd"), "open /d/a.mid\nopen /d/e.abc\n");
  EXPECT_EQ(Read("VantrelManagerPdf.cmd"), "open /d/b.pdf\n");
  EXPECT_EQ(Read("VantrelManagerQnd.cmd"), "print /d/c.QND\n");
  // Targets come in the order they were first marked, and the player appears once although it got
  // two documents. Taking the list also clears it.
  EXPECT_EQ(TakeTargetsToWake(), (std::vector<LaunchTarget>{LaunchTarget::Player, LaunchTarget::Pdf, LaunchTarget::Qnd}));
  EXPECT_TRUE(TakeTargetsToWake().empty());
  struct stat st {};
  ASSERT_EQ(stat(Folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(CommandFile("VantrelManagerVtl.cmd").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LauncherFolder, ARelativePathIsMadeWholeAgainstTheCurrentFolder) {
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_TRUE(AddCommand("open", "song.mid"));
  EXPECT_EQ(Read("VantrelManagerVtl.cmd"), std::string("open ") + here + "/song.mid\n");
}

TEST_F(LauncherFolder, PathsOf1024BytesOrMoreAndControlBytesAreRefused) {
  struct PathCase {
    std::string path;
    bool kept;
  };
  // The slash and .mid take 5 bytes, so 1023 gives 1018 letters p and a path of exactly 1023
  // bytes, the longest one kept.
  auto ofLength = [](size_t length) { return "/" + std::string(length - 5, 'p') + ".mid"; };
  // A newline would split one request into two lines of the command file. Bytes above 0x7f are not
  // control bytes, so the UTF-8 name passes.
  const PathCase cases[] = {
      {ofLength(1023), true},        {ofLength(1024), false},       {ofLength(1500), false},
      {"/d/one\n/d/two.mid", false}, {"/d/tab\there.mid", false},   {"/d/del\x7f.mid", false},
      {"/d/bell\a.mid", false},      {"/d/caf\xc3\xa9.mid", true},  {"", false},
  };
  std::string expected;
  for (const PathCase& c : cases) {
    EXPECT_EQ(AddCommand("open", c.path.c_str()), c.kept) << c.path.size() << " bytes";
    if (c.kept) expected += "open " + c.path + "\n";
  }
  EXPECT_EQ(Read("VantrelManagerVtl.cmd"), expected);
}

TEST_F(LauncherFolder, AFolderOpenToOthersOrALinkIsRefusedAndNothingIsWritten) {
  ASSERT_EQ(mkdir(Folder().c_str(), 0755), 0);
  char out[4096];
  EXPECT_FALSE(GetPathUserPreferences(out, sizeof out));
  EXPECT_FALSE(AddCommand("open", "/d/a.mid"));
  EXPECT_EQ(Read("VantrelManagerVtl.cmd"), "");
  // rmdir works only on an empty folder, so this also shows that the refused call left nothing
  // behind.
  ASSERT_EQ(rmdir(Folder().c_str()), 0);
  // The link's target has mode 0700, so the link alone is the reason to refuse.
  ASSERT_EQ(mkdir(temp_.File("elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(symlink(temp_.File("elsewhere").c_str(), Folder().c_str()), 0);
  EXPECT_FALSE(GetPathUserPreferences(out, sizeof out));
  EXPECT_FALSE(AddCommand("open", "/d/a.mid"));
  EXPECT_FALSE(FileExist(temp_.File("elsewhere/VantrelManagerVtl.cmd").c_str()));
  // A buffer too small for the path is refused, not cut.
  ASSERT_EQ(unlink(Folder().c_str()), 0);
  char tiny[8];
  EXPECT_FALSE(GetPathUserPreferences(tiny, sizeof tiny));
  EXPECT_STREQ(tiny, "");
}

TEST_F(LauncherFolder, ACommandFileThatIsALinkIsNeverFollowed) {
  char out[4096];
  // This call creates the folder, which has to exist before the link can be placed in it.
  ASSERT_TRUE(GetPathUserPreferences(out, sizeof out));
  const std::string target = temp_.File("victim");
  WriteWholeFile(target, "kept");
  ASSERT_EQ(symlink(target.c_str(), CommandFile("VantrelManagerVtl.cmd").c_str()), 0);
  EXPECT_FALSE(AddCommand("open", "/d/a.mid"));
  EXPECT_EQ(ReadWholeFile(target), "kept");
}

TEST_F(LauncherFolder, TheAppPathFileIsReadBoundedWithoutNulsAndRefusedWhenUnsafe) {
  char out[kMaxAppPathBytes + 1];
  ASSERT_TRUE(GetPathUserPreferences(out, sizeof out));
  const std::string file = CommandFile("VantrelManagerAppVtl.cmd");
  EXPECT_FALSE(GetPathApp("VantrelManagerAppVtl.cmd", out, sizeof out));  // missing
  WriteWholeFile(file, "");
  // Set explicitly because umask decides the mode of a new file, and a file that others may write
  // is refused further down.
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  EXPECT_TRUE(GetPathApp("VantrelManagerAppVtl.cmd", out, sizeof out));
  EXPECT_STREQ(out, "");
  // The explicit count of 12 keeps the NUL, which would otherwise end the literal after 7 bytes.
  // Reading drops it and joins the two halves.
  WriteWholeFile(file, std::string("/opt/Ca\0velo", 12));
  EXPECT_TRUE(GetPathApp("VantrelManagerAppVtl.cmd", out, sizeof out));
  EXPECT_STREQ(out, "/opt/Cavelo");
  WriteWholeFile(file, std::string(700, 'x'));
  EXPECT_TRUE(GetPathApp("VantrelManagerAppVtl.cmd", out, sizeof out));
  EXPECT_EQ(std::string(out), std::string(kMaxAppPathBytes, 'x'));
  // Five bytes hold four characters and the terminator; here a long path is cut, unlike the config
  // folder path, which is refused.
  char small[5];
  EXPECT_TRUE(GetPathApp("VantrelManagerAppVtl.cmd", small, sizeof small));
  EXPECT_STREQ(small, "xxxx");
  ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  EXPECT_FALSE(GetPathApp("VantrelManagerAppVtl.cmd", out, sizeof out));
  ASSERT_EQ(unlink(file.c_str()), 0);
  const std::string real = temp_.File("real.cmd");
  WriteWholeFile(real, "/opt/Cavelo");
  ASSERT_EQ(chmod(real.c_str(), 0600), 0);
  ASSERT_EQ(symlink(real.c_str(), file.c_str()), 0);
  EXPECT_FALSE(GetPathApp("VantrelManagerAppVtl.cmd", out, sizeof out));
  // The named file exists with mode 0600, so what is refused is a name that leads out of the
  // config folder.
  EXPECT_FALSE(GetPathApp("../real.cmd", out, sizeof out));
}

}  // namespace
