/*
 * Drives the open, save and reveal calls with a fake host table in place of a desktop. A test puts
 * the user's choice in gChosen, and the fakes hand it back and record the prompt, type list and
 * shown path they were given. The checks then cover the PanelReply and the current folder, which
 * follows the chosen file. The last test uses an empty host table, where nothing can be chosen.
 */
#include "foundation/host/file_panels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/folder_env.h"

namespace {

// Shared with the fakes, so set it before each panel call. Empty stands for a cancelled panel.
std::vector<std::string> gChosen;
std::string gPrompt, gTypes, gShown;

char** FakeOpen(const char* prompt, const char* types) {
  gPrompt = prompt;
  gTypes = types ? types : "<none>";
  // One element more than needed: calloc leaves it null, and that ends the list. The list and its
  // strings come from the C heap and pass to the caller.
  char** list = static_cast<char**>(std::calloc(gChosen.size() + 1, sizeof(char*)));
  for (size_t i = 0; i < gChosen.size(); ++i) list[i] = strdup(gChosen[i].c_str());
  return list;
}

// Sets the format even when cancelled, so only the null result tells a cancel from a choice.
char* FakeSave(const char*, const char*, const char*, int16_t* format) {
  *format = 3;
  return gChosen.empty() ? nullptr : strdup(gChosen[0].c_str());
}

class FilePanels : public ::testing::Test {
 protected:
  FolderEnv env;
  ScopedFileHost host{{.RunOpenPanel = FakeOpen,
                       .RunSavePanelWithFormat = FakeSave,
                       .ShowFileInViewer = [](const char* path) { gShown = path; }}};
  void SetUp() override {
    std::filesystem::create_directories(env.File("one"));
    std::filesystem::create_directories(env.File("two"));
    ASSERT_EQ(ChangeDirectory(env.Root().c_str()), 0);
  }
};

TEST_F(FilePanels, OpenPanelRepliesWithTheLastChosenFile) {
  gChosen = {env.File("one/a.mid"), env.File("two/b.kar")};
  PanelReply reply;
  SplitTypeListAndRunOpenPanel(nullptr, "Open a list|m3u;txt", &reply);
  EXPECT_EQ(gPrompt, "Open a list");
  EXPECT_EQ(gTypes, "m3u;txt");
  EXPECT_EQ(reply.good, 1);
  EXPECT_STREQ(reply.name, "b.kar");
  // The name has a fixed place in the reply record, 10 bytes from its start.
  EXPECT_EQ(reinterpret_cast<const char*>(&reply) + 10, reply.name);
  EXPECT_EQ(CurrentFolderPath(), env.File("two/"));

  SplitTypeListAndRunOpenPanel(nullptr, "Just a prompt", &reply);
  EXPECT_EQ(gTypes, "<none>");

  // Refused outright, not shortened: a cut name would point to a different file.
  gChosen = {env.File("one/") + std::string(900, 'n')};  // too long for the reply
  RunOpenPanelForFolder(nullptr, "p", nullptr, &reply);
  EXPECT_EQ(reply.good, 0);
  gChosen.clear();
  RunOpenPanelForFolder(nullptr, "p", nullptr, &reply);
  EXPECT_EQ(reply.good, 0);
}

TEST_F(FilePanels, SavePanelAndViewer) {
  gChosen = {env.File("one/list.m3u")};
  PanelReply reply;
  // The result is the format number chosen in the panel, 3 from FakeSave; without a panel it is 0.
  EXPECT_EQ(RunSavePanelForFolder(nullptr, "Save", "list.m3u", "m3u", &reply), 3);
  EXPECT_EQ(reply.good, 1);
  EXPECT_STREQ(reply.name, "list.m3u");
  EXPECT_EQ(CurrentFolderPath(), env.File("one/"));
  // The folder comes without a final slash, and the call supplies it when joining the two.
  EXPECT_EQ(RevealFileInViewer(env.File("one").c_str(), "list.m3u"), 1);
  EXPECT_EQ(gShown, env.File("one/list.m3u"));
}

TEST(FilePanelsHeadless, WithoutADesktopNothingIsChosen) {
  ScopedFileHost none{{}};
  PanelReply reply;
  // Fills the reply with nonzero bytes, so a good of 0 proves that the call wrote it.
  std::memset(&reply, 0xFF, sizeof reply);
  RunOpenPanelForFolder(nullptr, "p", nullptr, &reply);
  EXPECT_EQ(reply.good, 0);
  EXPECT_EQ(RunSavePanelForFolder(nullptr, "p", "n", nullptr, &reply), 0);
  EXPECT_EQ(reply.good, 0);
  EXPECT_EQ(RevealFileInViewer("/tmp", "x"), 1);
}

}  // namespace
