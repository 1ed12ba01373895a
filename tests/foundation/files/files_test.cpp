/*
 * Checks the file helpers against real files in a temporary tree: lookup and renaming, path and
 * extension text, reading into handles, modification times, replacement through temporary files,
 * and opening inside fixed folders. Plain names are resolved against the program's own current
 * folder, which the fixture sets to the root of the tree before each of its tests. Two rules
 * recur: a failed change leaves its target as it was, and a name that would lead out of a fixed
 * folder is refused.
 */
#include "foundation/files/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "foundation/files/app_folders.h"
#include "foundation/files/bundle_paths.h"
#include "foundation/folder_env.h"
#include "foundation/memory/memory.h"
#include "support/test_support.h"

namespace {

class Files : public ::testing::Test {
 protected:
  FolderEnv env;
  void SetUp() override { ASSERT_EQ(ChangeDirectory(env.Root().c_str()), 0); }
};

TEST_F(Files, ExistsRemoveAndRename) {
  WriteWholeFile(env.File("a.txt"), "a");
  std::filesystem::create_directories(env.File("folder"));
  EXPECT_EQ(FileExists("a.txt"), 1);
  EXPECT_EQ(FileExists(env.File("a.txt").c_str()), 1);
  EXPECT_EQ(FileExists("folder"), 0);  // a folder is not a file
  EXPECT_EQ(FileExists("missing"), 0);

  EXPECT_EQ(RenameFile("a.txt", "b.txt"), 0);
  EXPECT_EQ(FileExists("b.txt"), 1);
  EXPECT_EQ(RenameFile("b.txt", "folder/b.txt"), -1);  // plain names only
  EXPECT_EQ(RenameFile("../b.txt", "c.txt"), -1);
  EXPECT_EQ(FileExists("b.txt"), 1);
  // RenameItem, unlike RenameFile, accepts a path as the new name, so it can move a file into
  // another folder.
  EXPECT_EQ(RenameItem("b.txt", 0, "folder/c.txt"), noErr);
  EXPECT_EQ(RenameItem("b.txt", 0, "d.txt"), fnfErr);
  EXPECT_EQ(RemoveFile("folder/c.txt"), 0);
  EXPECT_EQ(RemoveFile("folder/c.txt"), -1);
}

TEST(PathSplits, SplitPathCases) {
  struct Case { const char* path; const char* folder; const char* name; };
  // "/c.mid" and "c.mid" split alike, so the folder part does not tell the root from no folder at
  // all. "x" is accepted but gives two empty parts.
  const Case kCases[] = {
      {"/a/b/c.mid", "/a/b", "c.mid"}, {"c.mid", "", "c.mid"}, {"/c.mid", "", "c.mid"},
      {"a/", "a", ""},                 {"x", "", ""},          {"", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    char folder[800], name[800];
    EXPECT_TRUE(SplitPath(c.path, folder, sizeof folder, name, sizeof name));
    EXPECT_STREQ(folder, c.folder);
    EXPECT_STREQ(name, c.name);
  }
  // "def" needs 4 bytes with its terminator; a part that does not fit is emptied, not cut.
  char tiny[3];
  EXPECT_FALSE(SplitPath("/abc/def", nullptr, 0, tiny, sizeof tiny));
  EXPECT_STREQ(tiny, "");
}

TEST(PathSplits, Extensions) {
  struct Case { const char* path; const char* extension; const char* result; };
  // A null extension removes the old one together with its dot; a path without a dot gets the new
  // one appended.
  const Case kCases[] = {
      {"song.mid", "kar", "song.kar"},
      {"song", "mid", "song.mid"},
      {"song.mid", nullptr, "song"},
      {"/my.folder/song", "txt", "/my.txt"},  // the last "." of the whole path
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    char path[64];
    std::snprintf(path, sizeof path, "%s", c.path);
    EXPECT_TRUE(SetFileExtension(path, sizeof path, c.extension));
    EXPECT_STREQ(path, c.result);
  }
  // "song.mid" fills all 9 bytes with its terminator and "song.midi" would need 10, so the text
  // must stay as it was.
  char small[9] = "song.mid";
  EXPECT_FALSE(SetFileExtension(small, sizeof small, "midi"));
  EXPECT_STREQ(small, "song.mid");

  EXPECT_EQ(HasFileExtension("Song.MID", "mid"), 1);
  EXPECT_EQ(HasFileExtension("Song.mid", ".mid"), 1);
  // A match needs a dot with at least one character before it, which rules out this name and the
  // next two.
  EXPECT_EQ(HasFileExtension("mid", "mid"), 0);
  EXPECT_EQ(HasFileExtension(".mid", "mid"), 0);
  EXPECT_EQ(HasFileExtension("songmid", "mid"), 0);
  EXPECT_EQ(EndsWithExtension("a.kar", "KAR"), 1);
  // Accents fold too (Mac Roman: 0x8E is e acute, 0x83 E acute).
  EXPECT_EQ(HasFileExtension("menu.caf\x8E", "CAFE"), 1);
  EXPECT_EQ(HasFileExtension("menu.CAF\x83", "caf\x8E"), 1);
  EXPECT_EQ(HasFileExtension("menu.cafes", "cafe"), 0);

  char name[64], ext[16];
  // The split is at the last dot, and the dot goes to neither part.
  EXPECT_TRUE(SplitFileExtension("a.b.mid", name, sizeof name, ext, sizeof ext));
  EXPECT_STREQ(name, "a.b");
  EXPECT_STREQ(ext, "mid");
  EXPECT_TRUE(SplitFileExtension("plain", name, sizeof name, ext, sizeof ext));
  EXPECT_STREQ(name, "plain");
  EXPECT_STREQ(ext, "");
  char colons[] = "a:b::c";
  RemoveColons(colons);
  EXPECT_STREQ(colons, "abc");
}

TEST_F(Files, ReadWholeFileIntoAHandle) {
  // The literal starts with a NUL, so its length is given; without it the string would be empty.
  WriteWholeFile(env.File("data.bin"), std::string("\0\1\2abc", 6));
  Handle h = ReadWholeFile("data.bin");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetHandleSize(h), 6);
  EXPECT_EQ(std::string(*h, 6), std::string("\0\1\2abc", 6));
  DisposeHandle(h);
  // An empty file yields a handle of size 0; null is kept for what could not be read.
  WriteWholeFile(env.File("empty"), "");
  Handle empty = ReadFileToHandle(env.File("empty").c_str());
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(GetHandleSize(empty), 0);
  DisposeHandle(empty);
  EXPECT_EQ(ReadWholeFile("missing"), nullptr);
  std::filesystem::create_directories(env.File("dir"));
  EXPECT_EQ(ReadWholeFile("dir"), nullptr);
  // A pipe with no writer is refused at once, not waited on.
  ASSERT_EQ(mkfifo(env.File("pipe").c_str(), 0600), 0);
  EXPECT_EQ(ReadWholeFile("pipe"), nullptr);
}

TEST_F(Files, AShortReadIsReportedAndGivesNothing) {
  // System files that announce a page but hold a few bytes: the read falls
  // short of the size the file claims.
  const char* kShortFile = "/sys/devices/system/cpu/online";
  struct stat st {};
  // The std::string argument picks the test helper that returns a string, used here to learn how
  // many bytes really come. The test goes on only if the announced size is larger.
  if (stat(kShortFile, &st) != 0 || st.st_size <= static_cast<off_t>(ReadWholeFile(std::string(kShortFile)).size()))
    GTEST_SKIP() << "no system file that reads shorter than its size";
  AlertRecorder alerts;
  EXPECT_EQ(ReadWholeFile(kShortFile), nullptr);
  ASSERT_EQ(alerts.alerts.size(), 1u);
  EXPECT_EQ(alerts.alerts[0], std::string("Read error on '") + kShortFile + "'");
  // An ordinary file gives no report.
  WriteWholeFile(env.File("ok"), "ok");
  Handle h = ReadWholeFile("ok");
  EXPECT_NE(h, nullptr);
  DisposeHandle(h);
  EXPECT_EQ(alerts.alerts.size(), 1u);
}

TEST_F(Files, ModificationTimes) {
  WriteWholeFile(env.File("old"), "x");
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, env.File("old").c_str(), times, 0), 0);
  EXPECT_EQ(GetFileModTime("old"), 1000000000);
  // Mac times count from 1904, which is 2082844800 seconds before 1970. The sum, 3082844800, is
  // past the signed 32-bit limit of 2147483647, so the result must be wider than that.
  EXPECT_EQ(FileDateToMacTime("old"), 1000000000LL + 2082844800LL);
  EXPECT_EQ(GetFileModTime("missing"), 0);
  EXPECT_GT(GetFreeSpaceOfCurrentFolderVolume(), 0);
}

TEST_F(Files, AtomicWritesReplaceWholeOrNotAtAll) {
  const std::string path = env.File("settings.cfg");
  WriteWholeFile(path, "old contents");
  ASSERT_TRUE(WriteFileAtomically(path.c_str(), "new", 3));
  EXPECT_EQ(ReadWholeFile(path), "new");
  EXPECT_EQ(ModeOf(path), 0600u);
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(env.Root())) {
    (void)entry;
    ++files;
  }
  // settings.cfg, home, run, app: no temporary file left behind.
  EXPECT_EQ(files, 4u);
  EXPECT_FALSE(WriteFileAtomically(env.File("no/such/folder/x").c_str(), "x", 1));
}

TEST_F(Files, ADocumentReplacedThroughATemporaryFileKeepsItsMode) {
  const std::string path = env.File("list.box");
  WriteWholeFile(path, "old");
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  const std::string temp = NewTempFileBeside(path.c_str());
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(ModeOf(temp), 0600u);
  // The mode is taken over before the replacement, because a rename brings the temporary file's
  // own mode along and the document would end up with 0600.
  ASSERT_TRUE(TakeDocumentFileMode(temp.c_str(), path.c_str()));
  WriteWholeFile(temp, "new");
  ASSERT_TRUE(ReplaceWithTempFile(temp.c_str(), path.c_str()));
  EXPECT_EQ(ReadWholeFile(path), "new");
  EXPECT_EQ(ModeOf(path), 0644u);
  // A new document takes the user's usual mode.
  const std::string fresh = env.File("fresh.box");
  const std::string other = NewTempFileBeside(fresh.c_str());
  ASSERT_TRUE(TakeDocumentFileMode(other.c_str(), fresh.c_str()));
  // umask can only be read by setting it, so it is set to 0 and put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  // With a mask of 022, for example, this is 0666 & ~022 = 0644.
  EXPECT_EQ(ModeOf(other), 0666u & ~mask);
  // A rename that cannot be made removes the temporary file only.
  std::filesystem::create_directories(env.File("folder/inside"));
  // A plain file cannot be renamed over a folder, which makes this a dependable way to get a
  // failure.
  EXPECT_FALSE(ReplaceWithTempFile(other.c_str(), env.File("folder").c_str()));
  EXPECT_FALSE(std::filesystem::exists(other));
  EXPECT_TRUE(std::filesystem::is_directory(env.File("folder/inside")));
  EXPECT_TRUE(NewTempFileBeside(env.File("no/such/folder/x").c_str()).empty());
}

TEST_F(Files, PreferencesFilesStayInTheirFolder) {
  FILE* file = OpenFileInPreferencesFolder("note.txt", "wb");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  EXPECT_EQ(FileExists((env.Prefs() + "note.txt").c_str()), 1);
  // Both this name and the next would lead out of the preferences folder, one by climbing and one
  // by being absolute.
  EXPECT_EQ(OpenFileInPreferencesFolder("../escape.txt", "wb"), nullptr);
  EXPECT_EQ(OpenFileInPreferencesFolder("/tmp/escape.txt", "wb"), nullptr);
  EXPECT_EQ(DeleteFileInPreferencesFolder("note.txt"), 0);
  EXPECT_EQ(FileExists((env.Prefs() + "note.txt").c_str()), 0);
}

TEST_F(Files, DataFolderFilesStayInTheirFolder) {
  const std::string app = env.File("app/");
  std::filesystem::create_directories(app + "sub");
  WriteWholeFile(app + "defaults.cfg", "k");
  WriteWholeFile(app + "sub/inner.cfg", "i");
  // This file exists, so "../outside.cfg" below fails for leaving the folder and not for being
  // missing.
  WriteWholeFile(env.File("outside.cfg"), "o");
  ASSERT_EQ(mkfifo((app + "pipe").c_str(), 0600), 0);
  SetApplicationFolderForTesting(app);
  const std::string before = CurrentFolderPath();
  struct Case {
    const char* name;
    bool opens;
  };
  // Only regular files inside the folder open. The pipe has to be refused without waiting for a
  // writer, or the test would hang.
  const Case cases[] = {{"defaults.cfg", true}, {"sub/inner.cfg", true}, {"../outside.cfg", false},
                        {"/etc/passwd", false}, {"missing.cfg", false},  {"sub", false},
                        {"pipe", false},        {"", false}};
  for (const Case& c : cases) {
    FILE* file = OpenFileInDataFolder(c.name, "rb");
    EXPECT_EQ(c.opens, file != nullptr) << c.name;
    if (file) std::fclose(file);
  }
  EXPECT_EQ(nullptr, OpenFileInDataFolder(nullptr, "rb"));
  // Files are found in the data folder without that folder being left as the current one.
  EXPECT_EQ(before, CurrentFolderPath());
  SetApplicationFolderForTesting("");
}

}  // namespace
