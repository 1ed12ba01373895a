/*
 * Covers the table that numbers the folders a program visits and keeps its own current folder,
 * apart from the working directory of the process. A folder's number can be turned back into a
 * path, made current, or used as the base for a relative name. A setter that refuses its input
 * leaves the current folder unchanged, which the tests check after bad names and numbers. A stack
 * and a single save slot let callers leave a folder and come back to it.
 */
#include "foundation/files/folder_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "foundation/folder_env.h"
#include "support/test_support.h"

namespace {

int32_t CurrentId() {
  FolderParamBlock block{0, 0, nullptr, 0};
  EXPECT_EQ(PBHGetVol(&block), noErr);
  return block.dirId;
}

class FolderTable : public ::testing::Test {
 protected:
  FolderEnv env;
  std::string Dir(const std::string& name) {
    std::filesystem::create_directories(env.File(name));
    return env.File(name);
  }
};

TEST_F(FolderTable, FoldersGetStableConsecutiveIdsAndCaseMatters) {
  // The folders are made on disk without the table knowing. Numbers follow the visits below, so
  // idA + 1 and idA + 2 hold only while no other new folder is visited in between.
  const std::string a = Dir("A"), b = Dir("B"), lower = Dir("a");
  ASSERT_EQ(ChangeDirectory(a.c_str()), 0);
  const int32_t idA = CurrentId();
  EXPECT_EQ(CurrentId(), idA);  // read twice: same entry
  ASSERT_EQ(ChangeDirectory(b.c_str()), 0);
  EXPECT_EQ(CurrentId(), idA + 1);
  // Linux folders differ by case: "a/" is a folder of its own.
  ASSERT_EQ(ChangeDirectory(lower.c_str()), 0);
  EXPECT_EQ(CurrentId(), idA + 2);

  char path[1024];
  ASSERT_EQ(GetDirectoryPath(idA, path, sizeof path), 1);
  EXPECT_EQ(std::string(path), a + "/");
  EXPECT_EQ(GetDirectoryPath(idA + 50, path, sizeof path), 0);
  EXPECT_STREQ(path, "");
  // A buffer too small is refused, never cut.
  char tiny[4];
  EXPECT_EQ(GetDirectoryPath(idA, tiny, sizeof tiny), 0);
  EXPECT_STREQ(tiny, "");
}

TEST_F(FolderTable, HSetVolAndSetVolByNumber) {
  const std::string a = Dir("A");
  ASSERT_EQ(ChangeDirectory(a.c_str()), 0);
  const int32_t idA = CurrentId();
  ASSERT_EQ(ChangeDirectory(env.Root().c_str()), 0);
  const int32_t idRoot = CurrentId();
  // Folder number 0 means no change: the call succeeds and the current folder stays.
  EXPECT_EQ(HSetVol(kFolderVolume, 0), noErr);
  EXPECT_EQ(CurrentId(), idRoot);
  // One more than the entry count is a number that no folder has yet.
  EXPECT_EQ(HSetVol(kFolderVolume, CountFolderTableEntriesForTesting() + 1), kNoSuchFolderErr);
  EXPECT_EQ(CurrentId(), idRoot);
  EXPECT_EQ(HSetVol(kFolderVolume, idA), noErr);
  EXPECT_EQ(CurrentId(), idA);
  // SetVol takes the folder number in its 16-bit volume argument, hence the cast.
  EXPECT_EQ(SetVol(nullptr, static_cast<int16_t>(idRoot)), noErr);
  EXPECT_EQ(CurrentId(), idRoot);
  int16_t volume = 0;
  int32_t dirId = 0;
  ASSERT_EQ(HGetVol(&volume, nullptr, 0, &dirId), 1);
  EXPECT_EQ(volume, kFolderVolume);
  EXPECT_EQ(dirId, idRoot);
}

TEST_F(FolderTable, PathsRelativeToAnEntryAndOddFormsAreNotSpecial) {
  Dir("A/B");
  ASSERT_EQ(ChangeDirectory(env.File("A").c_str()), 0);
  const int32_t idA = CurrentId();
  ASSERT_EQ(ChangeDirectory(env.Root().c_str()), 0);
  // The root is current here and has no B of its own, so reaching A/B shows that the name is
  // resolved from idA.
  FolderParamBlock set{idA, 0, const_cast<char*>("B"), 0};
  EXPECT_EQ(PBHSetVol(&set), noErr);
  EXPECT_EQ(CurrentFolderPath(), env.File("A/B/"));
  // Drive and network forms are ordinary names here: no folder of that name.
  for (const char* odd : {"c:", "c:/", "\\\\server\\share"}) {
    SCOPED_TRACE(odd);
    FolderParamBlock block{0, 0, const_cast<char*>(odd), 0};
    EXPECT_EQ(PBHSetVol(&block), -1);
    EXPECT_EQ(CurrentFolderPath(), env.File("A/B/"));
  }
  FolderParamBlock badId{9999, 0, const_cast<char*>("B"), 0};
  EXPECT_EQ(PBHSetVol(&badId), kNoSuchFolderErr);
  const std::string longName(800, 'x');
  FolderParamBlock tooLong{idA, 0, const_cast<char*>(longName.c_str()), 0};
  // Error values differ by call: the overlong name gives 1 here and memFullErr from FFixeChemin.
  EXPECT_EQ(PBHSetVol(&tooLong), 1);
  EXPECT_EQ(FFixeChemin(idA, longName.c_str()), memFullErr);
  EXPECT_EQ(FFixeChemin(idA, "B"), noErr);
  EXPECT_EQ(CurrentFolderPath(), env.File("A/B/"));
}

TEST_F(FolderTable, NamesNeverLeaveTheirFolder) {
  Dir("A/B/C");
  ASSERT_EQ(ChangeDirectory(env.File("A").c_str()), 0);
  const int32_t idA = CurrentId();
  // Colons separate folders as in classic Mac paths, so "B:C" is B/C below idA; a leading or
  // trailing colon adds no level.
  EXPECT_EQ(SetCurrentFolderByName(kFolderVolume, idA, "B:C"), noErr);
  EXPECT_EQ(CurrentFolderPath(), env.File("A/B/C/"));
  EXPECT_EQ(SetCurrentFolderByName(kFolderVolume, idA, ":B:"), noErr);
  EXPECT_EQ(CurrentFolderPath(), env.File("A/B/"));
  // "../A" would end in A again and is refused all the same: a ".." part is rejected for itself,
  // wherever it would lead.
  for (const char* hostile : {"..", "B:..:..", "../A", "/etc", "B/../..", "B:C:..:..:.."}) {
    SCOPED_TRACE(hostile);
    EXPECT_EQ(SetCurrentFolderByName(kFolderVolume, idA, hostile), paramErr);
    EXPECT_EQ(CurrentFolderPath(), env.File("A/B/"));
  }
  // An empty name selects the base folder itself.
  EXPECT_EQ(SetCurrentFolderByName(kFolderVolume, idA, ""), noErr);
  EXPECT_EQ(CurrentFolderPath(), env.File("A/"));
  EXPECT_NE(SetCurrentFolderByName(kFolderVolume, idA, "Missing"), noErr);
  EXPECT_EQ(CurrentFolderPath(), env.File("A/"));
}

TEST_F(FolderTable, StackAndSaveSlotReportMisuse) {
  AlertRecorder alerts;
  Dir("A");
  ASSERT_EQ(ChangeDirectory(env.Root().c_str()), 0);
  PopPath();
  ASSERT_EQ(alerts.errorAlerts.size(), 1u);
  EXPECT_EQ(alerts.errorAlerts[0], "PopPath : Empty stack");
  EXPECT_EQ(CurrentFolderPath(), env.Root());

  // Two pushes, first the root and then A, come back in reverse order.
  PushPath();
  ChangeDirectory(env.File("A").c_str());
  PushPath();
  ChangeDirectory("/");
  PopPath();
  EXPECT_EQ(CurrentFolderPath(), env.File("A/"));
  PopPath();
  EXPECT_EQ(CurrentFolderPath(), env.Root());

  PreservePath();                       // root saved
  ChangeDirectory(env.File("A").c_str());
  PreservePath();                       // reports root, keeps A
  ASSERT_EQ(alerts.errorAlerts.size(), 2u);
  EXPECT_EQ(alerts.errorAlerts[1], "PreservePath : Error '" + env.Root() + "' not restored");
  ChangeDirectory("/");
  RestorePath();
  EXPECT_EQ(CurrentFolderPath(), env.File("A/"));
  // The restore above emptied the slot, so a second one has nothing to go back to and is reported.
  RestorePath();
  ASSERT_EQ(alerts.errorAlerts.size(), 3u);
  EXPECT_EQ(alerts.errorAlerts[2], "RestorePath : Error");
}

TEST_F(FolderTable, ProcessDirectoryNeverChangesAndFilesOpenInTheProgramsFolder) {
  // Compared at the end to show that ChangeDirectory moves the program's own current folder and
  // not that of the process.
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  Dir("A");
  ASSERT_EQ(ChangeDirectory(env.File("A").c_str()), 0);
  FILE* file = OpenFileConverted("note.txt", "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("hi", file);
  std::fclose(file);
  EXPECT_EQ(ReadWholeFile(env.File("A/note.txt")), "hi");
  // No second try with "/" turned into ":".
  WriteWholeFile(env.File("A/x:y"), "colon");
  EXPECT_EQ(OpenFileConverted("x/y", "rb"), nullptr);
  // Resource forks do not exist: fork mode opens nothing.
  for (auto open : {OpenResourceForkFile, OpenFileInFork}) {
    // The mode is a global switch that changes the result of the same call, so it is put back to 0
    // before the plain open and stays there afterwards.
    SetResourceForkMode(1);
    EXPECT_EQ(open("note.txt", "rb"), nullptr);
    SetResourceForkMode(0);
    FILE* plain = open("note.txt", "rb");
    ASSERT_NE(plain, nullptr);
    char got[3] = {};
    EXPECT_EQ(std::fread(got, 1, 2, plain), 2u);
    EXPECT_STREQ(got, "hi");
    std::fclose(plain);
  }
  char after[4096];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(before, after);
  char cwd[1024];
  ASSERT_NE(GetWorkingDirectory(cwd, sizeof cwd), nullptr);
  // This form has no trailing slash, unlike CurrentFolderPath.
  EXPECT_EQ(std::string(cwd), env.File("A"));
}

TEST_F(FolderTable, AVanishedCurrentFolderIsReported) {
  AlertRecorder alerts;
  Dir("Gone");
  ASSERT_EQ(ChangeDirectory(env.File("Gone").c_str()), 0);
  // The folder is deleted while it is current, so both queries below fail; together they raise a
  // single alert.
  std::filesystem::remove(env.File("Gone"));
  FolderParamBlock block{0, 0, nullptr, 0};
  EXPECT_EQ(PBHGetVol(&block), kFolderAccessErr);
  EXPECT_EQ(HGetVol(nullptr, nullptr, 0, nullptr), 0);
  ASSERT_EQ(alerts.errorAlerts.size(), 1u);
  EXPECT_NE(alerts.errorAlerts[0].find("can not access the user's folder"), std::string::npos);
}

TEST(FolderPaths, LexicalNormalisation) {
  // Worked out on the text alone: the doubled slash and "." drop out, "c/.." cancels and the final
  // slash goes. In the next case ".." at the root stays at the root.
  EXPECT_EQ(MakeAbsolutePath("/a//b/./c/../d/"), "/a/b/d");
  EXPECT_EQ(MakeAbsolutePath("/../.."), "/");
  EXPECT_EQ(MakeAbsolutePath("/"), "/");
}

}  // namespace
