// Where the player's file panels start: the last folder a panel of the same
// kind was confirmed in, else the documents folder, never the program's
// install folder; a path too long for an entry refused.
#include "player/window/file_dialogs.h"

#include <gtest/gtest.h>

#include <cstring>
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
  EXPECT_TRUE(ChooseFileToOpen(name, sizeof name, "mid", nullptr, kMusicFolderKind));
  EXPECT_STREQ(name, "a.mid");
  EXPECT_EQ(CurrentFolderPath(), temp.File("music/deep/"));
  EXPECT_FALSE(ChooseFileToOpen(name, sizeof name, "mid", nullptr, kMusicFolderKind)) << "cancelled";
  EXPECT_FALSE(ChooseFileToOpen(name, sizeof name, "box", nullptr, kPlayListFolderKind));
  EXPECT_TRUE(ChooseFileToOpen(name, sizeof name, "box", nullptr, kPlayListFolderKind));
  EXPECT_FALSE(ChooseFileToOpen(name, sizeof name, "box", nullptr, kPlayListFolderKind));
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
  ASSERT_TRUE(ChooseFileToOpen(name, sizeof name, "", nullptr, kMusicFolderKind));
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
  EXPECT_FALSE(ChooseFileToOpen(name, sizeof name, "", nullptr, kMusicFolderKind));
  EXPECT_STREQ(name, "");
  char folder[780] = "";
  EXPECT_TRUE(ChooseFolder(folder, sizeof folder)) << "a long folder that fits";
  EXPECT_EQ(std::string(folder).size(), temp.File("music/").size() + 700);
}

TEST(OpenTypeList, TheExtensionsAsGivenThenTheirPatterns) {
  EXPECT_EQ(BuildOpenTypeList(""), "|*.*|*.*");
  EXPECT_EQ(BuildOpenTypeList(nullptr), "|*.*|*.*");
  EXPECT_EQ(BuildOpenTypeList("box"), "|box|*.box");
  EXPECT_EQ(BuildOpenTypeList("mid,kar"), "|mid,kar|*.mid;*.kar");
}

bool HidesDrafts(const char* name) { return std::strncmp(name, "draft", 5) == 0; }

TEST(OpenPanelFilter, NamesAreShownByTheirExtensionOrTheirSoundContent) {
  TempFolder temp;
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"tune.MID", "MThd"},        {"song.kär", "MThd"},    {"readme", "text"},
      {"notes.txt", "text"},       {"take.wave", std::string("RIFF\0\0\0\0WAVE", 12)},
      {"take.aiff", std::string("FORM\0\0\0\0AIFF", 12)},  {"clip.oga", "OggS...."},
      {"draft.mid", "MThd"},       {"name.abcdefghijk", "x"},
  };
  for (const auto& f : files) WriteWholeFile(temp.File(f.name), f.bytes);
  const struct {
    const char* list;
    OpenFileNameFilter filter;
    const char* name;
    bool hidden;
  } cases[] = {
      {"mid,kar", nullptr, "tune.MID", false},    // case is ignored
      {"mid,kar", nullptr, "song.kär", false},    // and accents
      {"mid,kar", nullptr, "notes.txt", true},
      {"mid,kar", nullptr, "readme", true},       // no "." at all
      {"brt", nullptr, "notes.txt", false},       // every file
      {"brt", nullptr, "readme", true},
      {"mid,wav", nullptr, "take.wave", false},   // a wave file by its content
      {"mid,wav", nullptr, "take.aiff", true},    // not the list's sound kind
      {"wav,aif", nullptr, "take.aiff", false},   // the last sound extension decides
      {"wav,aif", nullptr, "take.wave", true},
      {"ogg", nullptr, "clip.oga", false},
      {"mid", HidesDrafts, "draft.mid", true},    // the caller's filter first
      {"mid", HidesDrafts, "tune.MID", false},    // a name the caller's filter passes
      {"abcdefghi", nullptr, "name.abcdefghijk", false},  // nine characters compared
  };
  for (const auto& c : cases) {
    SetOpenPanelFilter(c.list, c.filter);
    EXPECT_EQ(FileFilterForExtensions(temp.File(c.name)), c.hidden) << c.list << " " << c.name;
  }
  SetOpenPanelFilter("", nullptr);
}

TEST_F(FilePanels, TheOpenPanelPromptsWithTheListAndFiltersThroughIt) {
  char name[780] = "";
  PlatformScriptFilePanelAnswers({""});
  EXPECT_FALSE(ChooseFileToOpen(name, sizeof name, "mid,kar", nullptr, kMusicFolderKind));
  const std::vector<PlatformFilePanelRequest> requests = PlatformScriptedFilePanelRequests();
  ASSERT_EQ(requests.size(), 1u);
  const PlatformFilePanelRequest& r = requests[0];
  EXPECT_EQ(r.extensions, (std::vector<std::string>{"mid", "kar"}));
  EXPECT_NE(r.prompt.find("mid,kar"), std::string::npos) << r.prompt;
  EXPECT_EQ(r.filterName, "mid,kar (*.mid;*.kar)");
  ASSERT_TRUE(r.hidden);
  WriteWholeFile(temp.File("music/a.kar"), "MThd");
  WriteWholeFile(temp.File("music/a.txt"), "text");
  EXPECT_FALSE(r.hidden(temp.File("music/a.kar")));
  EXPECT_TRUE(r.hidden(temp.File("music/a.txt")));
}

}  // namespace
