#include "player/settings/sample_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/files/bundle_paths.h"
#include "foundation/files/folder_table.h"
#include "player/instance/player_instance.h"
#include "player/player_identity.h"
#include "player/playlist/jukebox_list.h"
#include "player/playlist/play_list_file.h"
#include "player/settings/player_prefs.h"
#include "player/window/play_list_operations.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// An application folder with staged samples, a documents folder and a
// preferences folder, all in one temporary folder.
class SampleInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = root_.File("app/");
    prefs_ = root_.File("prefs/");
    fs::create_directories(app_ + kStagedSampleFolder);
    fs::create_directories(prefs_);
    fs::create_directories(root_.File("docs"));
    // The files are staged before the application folder is switched, so the code under test never
    // sees a half-filled folder.
    for (const auto& [name, bytes] : staged_) WriteWholeFile(app_ + kStagedSampleFolder + "/" + name, bytes);
    SetApplicationFolderForTesting(app_);
    // The slash at the end matters, because paths in these tests are built by plain joining of
    // folder and name.
    SetDocumentsFolderPathForTesting(root_.File("docs/"));
  }
  // The overrides outlive the fixture, while the temporary folder goes with it, so later tests
  // would otherwise be sent to a folder that no longer exists.
  void TearDown() override {
    SetApplicationFolderForTesting("");
    SetDocumentsFolderPathForTesting("");
  }
  std::string Installed(const std::string& name) const { return SampleListFolder() + name; }

  TempFolder root_;
  std::string app_, prefs_;
  // Copying does not look into the files, so short texts do; each differs from the others, which
  // shows a copy stored under the wrong name.
  const std::vector<std::pair<std::string, std::string>> staged_ = {
      {"sample.box", "the staged list"}, {"Tune.mid", "MThd tune"}, {"Song.musicxml", "<score-partwise/>"}};
};

TEST_F(SampleInstall, AFirstStartCopiesEveryStagedFileIntoTheSampleFolder) {
  EXPECT_EQ(root_.File("docs/Cavelo Player/sample/"), SampleListFolder());
  EXPECT_EQ(3, InstallSamplePlayList(prefs_));
  for (const auto& [name, bytes] : staged_) EXPECT_EQ(bytes, ReadWholeFile(Installed(name))) << name;
  // A start that finds them there copies nothing.
  fs::remove(Installed("Tune.mid"));
  WriteWholeFile(prefs_ + kPlayerPrefsFileName, "\x00\x04");
  // The preferences file is what marks a later start, not the state of the sample folder, so a
  // sample that the user has deleted does not come back.
  EXPECT_EQ(0, InstallSamplePlayList(prefs_));
  EXPECT_FALSE(fs::exists(Installed("Tune.mid"))) << "with preferences it is no first start";
}

TEST_F(SampleInstall, AUsersOwnFilesAreKeptAndOnlyMissingOnesAdded) {
  fs::create_directories(SampleListFolder());
  WriteWholeFile(Installed("sample.box"), "my own changed list");
  // The result counts the files copied: of three staged ones, sample.box is already there and
  // stays as it is, which leaves two.
  EXPECT_EQ(2, InstallSamplePlayList(prefs_));
  EXPECT_EQ("my own changed list", ReadWholeFile(Installed("sample.box")));
  EXPECT_EQ("MThd tune", ReadWholeFile(Installed("Tune.mid")));
}

TEST_F(SampleInstall, NothingIsWrittenThroughALink) {
  // A link where a sample goes: the file it points at stays as it was.
  fs::create_directories(SampleListFolder());
  WriteWholeFile(root_.File("elsewhere.txt"), "not yours");
  fs::create_symlink(root_.File("elsewhere.txt"), Installed("sample.box"));
  // The link counts as a name already taken, so two of three files are copied. Opening that name
  // for writing instead would have followed the link and overwritten the file behind it.
  EXPECT_EQ(2, InstallSamplePlayList(prefs_));
  EXPECT_EQ("not yours", ReadWholeFile(root_.File("elsewhere.txt")));
  EXPECT_TRUE(fs::is_symlink(Installed("sample.box")));

  // The sample folder itself a link to another folder: refused.
  fs::remove_all(root_.File("docs/Cavelo Player"));
  fs::create_directories(root_.File("docs/Cavelo Player"));
  fs::create_directories(root_.File("other"));
  fs::create_directory_symlink(root_.File("other"), root_.File("docs/Cavelo Player/sample"));
  // A refusal gives -1, distinct from the 0 of a start with nothing to copy.
  EXPECT_EQ(-1, InstallSamplePlayList(prefs_));
  EXPECT_TRUE(fs::is_empty(root_.File("other")));
}

TEST_F(SampleInstall, StagedLinksAndFoldersAreNotCopied) {
  fs::create_directories(app_ + kStagedSampleFolder + "/folder");
  fs::create_symlink(root_.File("prefs"), app_ + kStagedSampleFolder + "/link");
  EXPECT_EQ(3, InstallSamplePlayList(prefs_));
  EXPECT_FALSE(fs::exists(Installed("folder")));
  // The status of the link itself is asked for, since a plain exists follows links and would
  // report a dangling one as absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Installed("link"))));
}

TEST_F(SampleInstall, WithoutAStagedFolderOrADocumentsFolderNothingHappens) {
  SetDocumentsFolderPathForTesting("");
  EXPECT_EQ(0, InstallSamplePlayList(prefs_));
  // The documents folder comes back before the staged one is removed, so the -1 below has a single
  // cause. That failure must also come before the sample folder is created.
  SetDocumentsFolderPathForTesting(root_.File("docs/"));
  fs::remove_all(app_ + kStagedSampleFolder);
  EXPECT_EQ(-1, InstallSamplePlayList(prefs_));
  EXPECT_FALSE(fs::exists(SampleListFolder()));
}

// The list the build wrote: its entries, in order, found beside it.
TEST(BuiltSampleList, ReadsBackWithItsEntriesFoundBesideTheList) {
  const std::string folder = std::string(CAVELO_APP_DIR) + "/" + kStagedSampleFolder;
  ASSERT_TRUE(fs::exists(folder + "/" + kSampleListFileName)) << "the sample_files target writes it";
  const PlayerInstance saved = *GetStaticPlayerInstance();
  // The read below is given a bare file name, so the folder table has to lead to the built folder
  // first.
  ResetFolderTableForTesting(folder);
  JukeboxList list{};
  ResetJukeboxList(&list);
  ASSERT_EQ(1, ReadJukeboxList(nullptr, kSampleListFileName, &list)) << PlayListFileError();
  struct Expected {
    const char* fileName;
    const char* title;
  };
  const Expected expected[] = {{"Lantern Walk.mus", "Lantern Walk"},
                               {"Harbour Round.mid", "Harbour Round"},
                               {"Meadow Song.musicxml", "Meadow Song"},
                               {"Meadow Song.mxl", "Meadow Song"}};
  // The loop indexes the expected table by the list's own count, so a difference has to stop the
  // test here.
  ASSERT_EQ(static_cast<int16_t>(std::size(expected)), list.entryCount);
  for (int16_t i = 0; i < list.entryCount; ++i) {
    PlayListEntry* entry = GetPlayListEntry(&list, i);
    SCOPED_TRACE(entry->fileName);
    EXPECT_STREQ(expected[i].fileName, entry->fileName);
    EXPECT_STREQ(expected[i].title, entry->title);
    // Nothing of the build machine: the entries are found next to the list.
    EXPECT_STREQ("", entry->folderPath);
    EXPECT_STREQ("", entry->relativeFolderPath);
    EXPECT_GT(entry->duration, 0);
    // Finding the file fills in the folder path that was empty a moment ago. A failure has to end
    // the test, because canonical throws on a path that does not exist.
    ASSERT_EQ(1, LocatePlayListEntryFile(entry, &list));
    EXPECT_EQ(fs::canonical(folder).string() + "/", fs::canonical(entry->folderPath).string() + "/");
  }
  EXPECT_EQ(2, list.playMode);
  // The entries belong to the list, so pointers taken from it must not be used after this.
  DisposeJukeboxListContents(&list);
  ResetFolderTableForTesting("");
  *GetStaticPlayerInstance() = saved;
}

// The first start reads the installed list into the application list; a
// folder without one leaves the list as it was.
TEST(FirstStartList, TheInstalledSampleListBecomesTheApplicationList) {
  TempFolder documents;
  const PlayerInstance saved = *GetStaticPlayerInstance();
  SetDocumentsFolderPathForTesting(documents.path() + "/");
  ResetFolderTableForTesting(documents.path());
  JukeboxList* list = GetApplicationJukeboxList();
  ResetJukeboxList(list);
  // With nothing installed yet the result is 0, and the list that was just reset stays empty.
  EXPECT_EQ(0, OpenSamplePlayList(nullptr, false));
  EXPECT_EQ(0, list->entryCount);

  const std::string staged = std::string(CAVELO_APP_DIR) + "/" + kStagedSampleFolder;
  ASSERT_GT(InstallSampleFiles(staged, SampleListFolder()), 0);
  // The pane is switched on first, so the 0 found later can only come from opening the list.
  GetStaticPlayerInstance()->karaokePaneShown = 1;
  EXPECT_EQ(4, OpenSamplePlayList(nullptr, false));
  // The karaoke pane follows the list (the sample list keeps it closed).
  EXPECT_EQ(0, list->karaokeShown);
  EXPECT_EQ(0, GetStaticPlayerInstance()->karaokePaneShown);
  EXPECT_EQ(4, list->entryCount);
  EXPECT_EQ(0, list->currentEntry);
  EXPECT_EQ(fs::canonical(SampleListFolder()).string() + "/", fs::canonical(list->folderPath).string() + "/");

  // A damaged list is refused and the one read stays.
  WriteWholeFile(SampleListFolder() + kSampleListFileName, "QBox\x00\x0b");
  // The 0 together with four entries still present means a list has to prove readable before it
  // replaces the current one.
  EXPECT_EQ(0, OpenSamplePlayList(nullptr, false));
  EXPECT_EQ(4, list->entryCount);

  // The application list is shared too, so it is emptied before the folder table and documents
  // folder are put back.
  ResetJukeboxList(list);
  ResetFolderTableForTesting("");
  SetDocumentsFolderPathForTesting("");
  *GetStaticPlayerInstance() = saved;
}

}  // namespace
