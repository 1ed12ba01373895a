#include "player/window/help_pages.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "foundation/files/bundle_paths.h"
#include "foundation/resources/language.h"
#include "player/window/player_menus.h"
#include "player/window/player_window.h"
#include "support/test_support.h"

namespace {

TEST(HelpPages, EachLanguageHasItsFolderAndTheOthersShareTheEnglishOne) {
  struct Case {
    int16_t language;
    const char* path;
  } cases[] = {{0, "Docs/francais/index.htm"}, {1, "Docs/english/index.htm"}, {2, "Docs/english/index.htm"},
               {3, "Docs/deutsh/index.htm"},   {4, "Docs/espanol/index.htm"}, {5, "Docs/english/index.htm"},
               {7, "Docs/dutch/index.htm"},    {-1, "Docs/english/index.htm"}};
  for (const Case& c : cases) EXPECT_EQ(c.path, BuildHelpRelativePath("index.htm", c.language)) << c.language;
}

// One separator where the application folder meets the relative path; a
// missing index page answers false without anything shown.
TEST(HelpPages, ThePathStartsInTheApplicationFolder) {
  TempFolder folder;
  const int16_t language = GetInterfaceLanguage();
  SetInterfaceLanguage(3);
  SetApplicationFolderForTesting(folder.path() + "/");
  EXPECT_EQ(folder.path() + "/Docs/deutsh/page.htm", GetHelpFilePath("page.htm"));
  EXPECT_FALSE(OpenHelpIndex());
  SetApplicationFolderForTesting("");
  SetInterfaceLanguage(language);
}

// The help opens in the desktop's browser through xdg-open, found on the
// path and started without a shell: a stand-in records what it was given.
class HelpCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    language_ = GetInterfaceLanguage();
    app_ = folder_.path() + "/Cavelo Player";
    for (const char* language : {"english", "francais"}) {
      std::filesystem::create_directories(app_ + "/Docs/" + language);
      WriteWholeFile(app_ + "/Docs/" + language + "/index.htm", "<html></html>");
    }
    SetApplicationFolderForTesting(app_);
    std::filesystem::create_directories(folder_.path() + "/bin");
    const std::string standIn = folder_.path() + "/bin/xdg-open";
    WriteWholeFile(standIn, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + Record() + "'\n");
    chmod(standIn.c_str(), 0755);
    const char* path = std::getenv("PATH");
    path_.emplace("PATH", folder_.path() + "/bin:" + (path ? path : "/usr/bin:/bin"));
  }
  void TearDown() override {
    SetApplicationFolderForTesting("");
    SetInterfaceLanguage(language_);
  }
  std::string Record() const { return folder_.path() + "/opened.txt"; }
  // The lines the stand-in wrote once there are count of them (it runs
  // apart from us), waiting 10 s at most.
  std::string Opened(size_t count) const {
    std::string text;
    for (int i = 0; i < 1000; ++i) {
      text = std::filesystem::exists(Record()) ? ReadWholeFile(Record()) : "";
      if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
  }

  TempFolder folder_;
  std::string app_;
  int16_t language_ = 0;
  std::optional<ScopedEnv> path_;
};

TEST_F(HelpCommand, TheKeyAndTheMenuOpenTheIndexOfTheLanguageOrTheEnglishOne) {
  // F1, with the character the window layer gives it, is the help button
  // (the window's key table is checked with the loop's rules).
  EXPECT_EQ(kItemHelp, DecidePlayerWindowKey(0x7A3F, false, false).item);
  struct Case {
    int16_t language;
    const char* folder;
  } cases[] = {{1, "english"}, {2, "english"}, {5, "english"}, {6, "english"}, {0, "francais"},
               // German has no pages of its own yet.
               {3, "english"}};
  size_t lines = 0;
  for (const Case& c : cases) {
    SetInterfaceLanguage(c.language);
    // The help button and F1 both run the item; the menu its first command.
    const std::string want = "/Docs/" + std::string(c.folder) + "/index.htm\n";
    ASSERT_TRUE(OpenHelpIndex()) << c.language;
    const int32_t base = c.language == 0 ? 1000 : c.language == 3 ? 2000 : 0;
    EXPECT_TRUE(HandlePlayerMenuCommand(((128 + base) << 16) | 1)) << c.language;
    lines += 2;
    const std::string opened = Opened(lines);
    ASSERT_GE(opened.size(), 2 * want.size()) << c.language << ": " << opened;
    // Each line is the page as a file address in the application folder.
    const size_t last = opened.rfind('\n', opened.size() - 2);
    const std::string tail = opened.substr(last == std::string::npos ? 0 : last + 1);
    EXPECT_EQ(0u, tail.rfind("file://", 0)) << tail;
    EXPECT_NE(std::string::npos, tail.find("/Cavelo%20Player" + want)) << c.language << ": " << tail;
    const std::string before = opened.substr(0, last == std::string::npos ? 0 : last + 1);
    EXPECT_GE(before.size(), want.size());
    EXPECT_EQ(before.size() - want.size(), before.rfind(want)) << c.language << ": " << before;
  }
}

TEST_F(HelpCommand, AMissingIndexOpensNothing) {
  std::filesystem::remove_all(app_ + "/Docs");
  SetInterfaceLanguage(0);
  EXPECT_FALSE(OpenHelpIndex());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(std::filesystem::exists(Record()));
}

}  // namespace
