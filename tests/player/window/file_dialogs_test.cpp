// Where the player's file panels start: the last folder a panel of the same
// kind was confirmed in, else the documents folder, never the program's
// install folder; a path too long for an entry refused.
#include "player/window/file_dialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/files/bundle_paths.h"
#include "foundation/files/folder_table.h"
#include "platform/platform_file_panel.h"
#include "player/player_identity.h"
#include "support/test_support.h"

namespace {

class FilePanels : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"app/", "docs/", "music/deep/", "lists/"})
      std::filesystem::create_directories(temp.File(folder));
    ResetFolderTableForTesting(temp.File("app/"));
    SetApplicationFolderForTesting(temp.File("app/"));
    SetDocumentsFolderPathForTesting(temp.File("docs/"));
    ForgetPanelFoldersForTesting();
  }
  void TearDown() override {
    PlatformScriptFilePanelAnswers({});
    ForgetPanelFoldersForTesting();
    SetDocumentsFolderPathForTesting("");
    SetApplicationFolderForTesting("");
    ResetFolderTableForTesting("");
  }
  // The folder each panel of the script was asked to start in.
  static std::vector<std::string> StartFolders() {
    std::vector<std::string> folders;
    for (const PlatformFilePanelRequest& r : PlatformScriptedFilePanelRequests()) folders.push_back(r.folder);
    return folders;
  }
  TempFolder temp;
};

TEST_F(FilePanels, EachKindStartsWhereItWasLastConfirmedElseInTheDocumentsNeverTheInstallFolder) {
  char name[780] = "";
  PlatformScriptFilePanelAnswers({temp.File("music/deep/a.mid"), "", "", temp.File("lists/set.box"), ""});
  EXPECT_TRUE(ChooseFileToOpen(name, sizeof name, "mid", false, kMusicFolderKind));
  EXPECT_STREQ(name, "a.mid");
  EXPECT_EQ(CurrentFolderPath(), temp.File("music/deep/"));
  EXPECT_FALSE(ChooseFileToOpen(name, sizeof name, "mid", false, kMusicFolderKind)) << "cancelled";
  EXPECT_FALSE(ChooseFileToOpen(name, sizeof name, "box", false, kPlayListFolderKind));
  EXPECT_TRUE(ChooseFileToOpen(name, sizeof name, "box", false, kPlayListFolderKind));
  EXPECT_FALSE(ChooseFileToOpen(name, sizeof name, "box", false, kPlayListFolderKind));
  const std::vector<std::string> expected = {
      temp.File("docs/"),        // nothing remembered, the current folder the install folder
      temp.File("music/deep/"),  // the music kind's last folder
      temp.File("docs/"),        // the play lists' kind has none yet
      temp.File("docs/"),
      temp.File("lists/"),
  };
  EXPECT_EQ(StartFolders(), expected);
}

TEST_F(FilePanels, AFolderThatWentAwayOrLiesInTheInstallFolderIsNotAStart) {
  char name[780] = "";
  PlatformScriptFilePanelAnswers({temp.File("music/deep/a.mid")});
  ASSERT_TRUE(ChooseFileToOpen(name, sizeof name, "", true, kMusicFolderKind));
  std::filesystem::remove_all(temp.File("music/deep"));
  EXPECT_EQ(PanelStartFolder(kMusicFolderKind), temp.File("docs/")) << "the remembered folder is gone";
  // The documents folder inside the install folder is passed over too.
  std::filesystem::create_directories(temp.File("app/Docs"));
  SetDocumentsFolderPathForTesting(temp.File("app/Docs/"));
  EXPECT_NE(PanelStartFolder(kPlayListFolderKind).rfind(temp.File("app/"), 0), 0u);
  // The current-folder kind starts where the program is, when that is allowed.
  ASSERT_EQ(ChangeDirectory(temp.File("lists").c_str()), 0);
  EXPECT_EQ(PanelStartFolder(kCurrentFolderKind), temp.File("lists/"));
  // A save panel starts in the list's folder, or in the play lists' start.
  char box[780] = "new.box";
  PlatformScriptFilePanelAnswers({"", ""});
  EXPECT_FALSE(ChooseFileToSave(box, sizeof box, temp.File("lists").c_str()));
  EXPECT_FALSE(ChooseFileToSave(box, sizeof box, temp.File("app").c_str()));
  const std::vector<std::string> starts = StartFolders();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0], temp.File("lists/"));
  EXPECT_NE(starts[1].rfind(temp.File("app/"), 0), 0u) << starts[1];
}

TEST_F(FilePanels, APathTooLongForAnEntryIsRefusedNotCut) {
  char name[780] = "";
  const std::string longName = temp.File("music/") + std::string(790, 'x') + ".mid";
  PlatformScriptFilePanelAnswers({longName, temp.File("music/") + std::string(700, 'y')});
  EXPECT_FALSE(ChooseFileToOpen(name, sizeof name, "", true, kMusicFolderKind));
  EXPECT_STREQ(name, "");
  char folder[780] = "";
  EXPECT_TRUE(ChooseFolder(folder, sizeof folder)) << "a long folder that fits";
  EXPECT_EQ(std::string(folder).size(), temp.File("music/").size() + 700);
}

}  // namespace
