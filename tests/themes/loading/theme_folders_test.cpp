// Theme folders and selection: the user's themes folder, installing the
// shipped themes, "settings.txt", the override and SetTheme.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <string>

#include "foundation/files/app_folders.h"
#include "foundation/files/bundle_paths.h"
#include "foundation/files/folder_table.h"
#include "foundation/memory/memory.h"
#include "support/test_support.h"
#include "pictures/png_codec.h"
#include "themes/loading/theme_folders.h"
#include "themes/loading/theme_pictures.h"
#include "themes/theme_manager.h"
#include "themes/themes_host.h"

namespace fs = std::filesystem;

namespace {

// Gives each test two private folders: app_ stands in for the application folder and config_ for
// the user's configuration. InstallThemes copies from the first to the second, and SetTheme and
// LoadThemeSettings read the second. UserSetup writes there directly, so a test can choose a theme
// without installing one.
class ThemeFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetApplicationFoldersForTesting();
    ResetThemeFoldersForTesting();
    SetApplicationFolderForTesting(app_.path() + "/");
    // Only the path is built here. The folder appears once UserSetup, SetThemeDir or InstallThemes
    // makes it, so tests can start without one.
    themes_ = config_.path() + "/Vantrel Preferences/Themes/";
  }
  // The current collection, its folder path and the folder settings are reached through free
  // functions and would outlive the fixture, so they are put back here.
  void TearDown() override {
    SetCurrentThemeCollection(nullptr);
    SetCurrentThemeFolderPath("");
    ResetThemeFoldersForTesting();
    SetApplicationFolderForTesting("");
    ResetApplicationFoldersForTesting();
  }
  // A shipped theme: Setup.txt from the tiny fixture plus the files given.
  std::string Ship(const std::string& theme, bool withSetup = true) {
    // The path ends in a slash, so callers append file names directly.
    const std::string folder = app_.path() + "/Themes/" + theme + "/";
    fs::create_directories(folder);
    // copy_file throws when its target exists, so a test can ship a given theme with a setup only
    // once.
    if (withSetup) fs::copy_file(CAVELO_TEST_FIXTURES "/tiny-theme/Setup.txt", folder + "Setup.txt");
    return folder;
  }
  void UserSetup(const std::string& theme, const std::string& text) {
    // Missing parent folders are made too, so this works before any call to SetThemeDir.
    fs::create_directories(themes_ + theme);
    WriteWholeFile(themes_ + theme + "/Setup.txt", text);
  }
  // Sets the access and modification times to the same whole second. A failed ASSERT leaves only
  // this helper, and the calling test runs on.
  static void SetTime(const std::string& path, time_t when) {
    struct utimbuf times = {when, when};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
  }
  // Asks with no buffer, so it tests only that the item is there, not what value it holds.
  static bool HasItem(FourCharTag tag, int32_t id) {
    int32_t size = 0;
    return GetCollectionItem(GetCurrentThemeCollection(), tag, id, &size, nullptr) == 0;
  }

  TempFolder config_;
  // Members are initialised in declaration order, so config_ must stay above this line, which uses
  // its path.
  ScopedEnv configHome_{"XDG_CONFIG_HOME", config_.path()};
  TempFolder app_;
  std::string themes_;
};

TEST(ThemeNames, OnlyPlainFolderNamesAreThemes) {
  struct {
    const char* name;
    bool plain;
  } cases[] = {{"Aqua107", true},  {"My Theme 2", true}, {"..x", true},   {"", false},       {".", false},
               {"..", false},      {"../Aqua107", false}, {"a/b", false}, {"/etc", false},   {"Aqua107/", false}};
  // "..x" is the telling case: leading dots alone do not refuse a name, while a slash at any place
  // in these cases does.
  for (const auto& c : cases) EXPECT_EQ(IsPlainThemeName(c.name), c.plain) << c.name;
  EXPECT_FALSE(IsPlainThemeName(nullptr));
  // 511 characters is the longest name accepted; one more is refused.
  EXPECT_TRUE(IsPlainThemeName(std::string(511, 'a').c_str()));
  EXPECT_FALSE(IsPlainThemeName(std::string(512, 'a').c_str()));
}

TEST_F(ThemeFolders, TheThemesFolderIsMadeInThePreferencesFolder) {
  const std::string before = CurrentFolderPath();
  ASSERT_TRUE(SetThemeDir());
  EXPECT_TRUE(fs::is_directory(themes_));
  EXPECT_EQ(CurrentFolderPath(), themes_);
  EXPECT_STREQ(GetThemesFolderPath(), themes_.c_str());
  // SetThemeDir leaves the themes folder as the current folder, so the test goes back to where it
  // began.
  ChangeDirectory(before.c_str());
}

TEST_F(ThemeFolders, WithoutSettingsOrOverrideAqua107IsChosen) {
  UserSetup("Aqua107", "DRAWBYHAND 1\n");
  const std::string before = CurrentFolderPath();
  LoadThemeSettings();
  EXPECT_STREQ(GetCurrentThemeName(), "Aqua107");
  EXPECT_TRUE(HasItem(kThemeValueTag, kThemeValueDrawByHand));
  EXPECT_TRUE(IsThemeDrawnByHand()) << "the one-byte switch is read";
  EXPECT_EQ(std::string(GetCurrentThemeFolderPath()), themes_ + "Aqua107/");
  EXPECT_EQ(CurrentFolderPath(), before) << "the current folder comes back";
}

TEST_F(ThemeFolders, SettingsNameTheThemeByTheirFirstWord) {
  UserSetup("Night", "DARKMODE 1\n");
  ASSERT_TRUE(SetThemeDir());
  // Only "Night" is taken; the text after the first space is not part of the name.
  WriteWholeFile(themes_ + "settings.txt", "Night and day\n");
  LoadThemeSettings();
  EXPECT_STREQ(GetCurrentThemeName(), "Night");
  EXPECT_TRUE(HasItem(kThemeValueTag, kThemeValueDarkMode));
}

TEST_F(ThemeFolders, AnOverrideWinsOverTheSettings) {
  ASSERT_TRUE(SetThemeDir());
  // Neither "Night" nor "Day" has a folder here. A theme without files still becomes the current
  // name, which is all this test compares.
  WriteWholeFile(themes_ + "settings.txt", "Night\n");
  SetThemeOverride("Day", nullptr);
  LoadThemeSettings();
  EXPECT_STREQ(GetCurrentThemeName(), "Day");
}

TEST_F(ThemeFolders, NamesThatLeaveTheThemesFolderAreRefused) {
  // A "Setup.txt" outside the themes folder that such a name would reach.
  fs::create_directories(config_.path() + "/Vantrel Preferences/Evil");
  // This folder lies beside the themes folder, so "../Evil" would resolve to it. DARKMODE marks
  // it: finding that item later would mean this file was read.
  WriteWholeFile(config_.path() + "/Vantrel Preferences/Evil/Setup.txt", "DARKMODE 1\n");
  ASSERT_TRUE(SetThemeDir());
  WriteWholeFile(themes_ + "settings.txt", "../Evil\n");
  LoadThemeSettings();
  // A refused name in the settings falls back to the default, whereas SetTheme below keeps the
  // theme already in use.
  EXPECT_STREQ(GetCurrentThemeName(), "Aqua107");
  EXPECT_FALSE(HasItem(kThemeValueTag, kThemeValueDarkMode));

  SetTheme("../Evil");
  SetTheme("Evil/..");
  EXPECT_STREQ(GetCurrentThemeName(), "Aqua107") << "the theme in use stays";
  SetThemeOverride("../Evil", nullptr);
  LoadThemeSettings();
  EXPECT_FALSE(HasItem(kThemeValueTag, kThemeValueDarkMode));
}

TEST_F(ThemeFolders, OnlyClassicIsNotACustomTheme) {
  UserSetup("Classic", "DRAWBYHAND 1\n");
  const struct {
    const char* name;
    int16_t custom;
  } cases[] = {{"Aqua107", 1}, {"Classic", 0}, {"Night", 1}, {"CLASSIC", 0}, {"Classics", 1}, {"classic", 0}};
  // The comparison ignores case but takes the whole name: "CLASSIC" gives 0 and "Classics" gives
  // 1. Starting custom at -1 shows that the call really writes it.
  for (const auto& c : cases) {
    SetTheme(c.name);
    int16_t custom = -1;
    EXPECT_EQ(IsCustomThemeActive(&custom), 0);
    EXPECT_EQ(custom, c.custom) << c.name;
  }
  SetTheme("../Aqua107");  // refused: the flag stays
  int16_t custom = -1;
  IsCustomThemeActive(&custom);
  // The last accepted name was "classic", so the flag is 0; taking the refused name as a new theme
  // would have made it 1.
  EXPECT_EQ(custom, 0);
  SetCustomThemeActive(false);
}

TEST_F(ThemeFolders, LoadingTheSettingsRedrawsTheWindowsOnce) {
  // Static, so that the lambda can count without a capture. It is zeroed separately because a
  // static keeps its value if the test is repeated in one process.
  static int redraws = 0;
  redraws = 0;
  ThemeHostProcs host;
  host.ApplyThemeToWindows = [] { ++redraws; };
  ScopedThemeHost scoped(host);
  UserSetup("Aqua107", "DRAWBYHAND 1\n");
  LoadThemeSettings();
  EXPECT_EQ(redraws, 1);
  ApplyThemeToWindows();
  EXPECT_EQ(redraws, 2);
  // Loading Aqua107 turns the custom flag on, and TearDown has no call of its own for that flag.
  SetCustomThemeActive(false);
}

TEST_F(ThemeFolders, AnUnknownThemeInstallsAnEmptyCollection) {
  UserSetup("Real", "DRAWBYHAND 1\n");
  SetTheme("Real");
  ASSERT_TRUE(HasItem(kThemeValueTag, kThemeValueDrawByHand));
  // Unlike a refused name, a plain name without a folder does replace the theme: the items of
  // "Real" must not linger.
  SetTheme("Nowhere");
  EXPECT_STREQ(GetCurrentThemeName(), "Nowhere");
  EXPECT_EQ(CountCollectionItems(GetCurrentThemeCollection()), 0);
}

TEST_F(ThemeFolders, APathPastItsLimitCountsAsAMissingFile) {
  const std::string fits(244, 'n'), over(245, 'n');  // + "/Setup.txt": 254 and 255 characters
  UserSetup(fits, "DRAWBYHAND 1\n");
  // Both files exist on disk, so the empty collection for the longer name comes from the length
  // limit and not from a missing file.
  UserSetup(over, "DRAWBYHAND 1\n");
  SetTheme(fits.c_str());
  EXPECT_TRUE(HasItem(kThemeValueTag, kThemeValueDrawByHand));
  SetTheme(over.c_str());
  EXPECT_STREQ(GetCurrentThemeName(), over.c_str());
  EXPECT_EQ(CountCollectionItems(GetCurrentThemeCollection()), 0);
}

TEST_F(ThemeFolders, TheLoadHookSeesEachParsedTheme) {
  static int calls;
  calls = 0;
  UserSetup("Hooked", "DARKMODE 1\n");
  SetThemeOverride("", [](ThemeCollection theme) {
    int32_t size = 0;
    // Counts only when the collection already holds the parsed item, so a hook called before
    // parsing would leave calls at 0.
    if (GetCollectionItem(theme, kThemeValueTag, kThemeValueDarkMode, &size, nullptr) == 0) ++calls;
  });
  SetTheme("Hooked");
  SetTheme("Nowhere");  // no "Setup.txt": no parse, no hook
  EXPECT_EQ(calls, 1);
}

TEST_F(ThemeFolders, InstallCopiesThemesWithASetupAndTheirFilesOnly) {
  const std::string shipped = Ship("Tiny");
  WriteWholeFile(shipped + "widget.png", "png");
  fs::create_directories(shipped + "extra");
  WriteWholeFile(shipped + "extra/inner.txt", "inner");
  const std::string bare = Ship("Bare", false);
  WriteWholeFile(bare + "readme.txt", "no setup");
  // A loose file among the theme folders, which the install has to get past.
  WriteWholeFile(app_.path() + "/Themes/.hidden", "x");

  InstallThemes();
  EXPECT_EQ(ReadWholeFile(themes_ + "Tiny/Setup.txt"), ReadWholeFile(shipped + "Setup.txt"));
  EXPECT_EQ(ReadWholeFile(themes_ + "Tiny/widget.png"), "png");
  EXPECT_FALSE(fs::exists(themes_ + "Tiny/extra"));
  EXPECT_FALSE(fs::exists(themes_ + "Bare"));
  int files = 0;
  for (const auto& entry : fs::directory_iterator(themes_ + "Tiny")) {
    ++files;
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
  // Setup.txt and widget.png make two; a leftover temporary file or the subfolder would raise the
  // count.
  EXPECT_EQ(files, 2);

  SetTheme("Tiny");
  EXPECT_TRUE(HasItem(kThemeValueTag, kThemeValueDrawByHand));
  EXPECT_TRUE(HasItem(MakeTag("font"), 5));
}

TEST_F(ThemeFolders, OnlyOlderInstalledFilesAreReplaced) {
  const std::string shipped = Ship("Tiny");
  WriteWholeFile(shipped + "a.png", "new a");
  WriteWholeFile(shipped + "b.png", "new b");
  WriteWholeFile(shipped + "c.png", "new c");
  InstallThemes();
  const std::string mine = themes_ + "Tiny/";
  WriteWholeFile(mine + "a.png", "older a");
  WriteWholeFile(mine + "b.png", "same-age b");
  WriteWholeFile(mine + "c.png", "newer c");
  // The times are set after the writes, since writing a file renews its modification time. One
  // second either way decides, and the equal pair keeps the installed file.
  SetTime(shipped + "a.png", 2000000000), SetTime(mine + "a.png", 1999999999);
  SetTime(shipped + "b.png", 2000000000), SetTime(mine + "b.png", 2000000000);
  SetTime(shipped + "c.png", 2000000000), SetTime(mine + "c.png", 2000000001);
  InstallThemes();
  EXPECT_EQ(ReadWholeFile(mine + "a.png"), "new a");
  EXPECT_EQ(ReadWholeFile(mine + "b.png"), "same-age b");
  EXPECT_EQ(ReadWholeFile(mine + "c.png"), "newer c");
}

TEST_F(ThemeFolders, AnInterruptedInstallLeavesTheOldThemeWhole) {
  const std::string shipped = Ship("Tiny");
  InstallThemes();
  const std::string old = "DRAWBYHAND 1\nFONT SYSTEM Old,9\n";
  WriteWholeFile(themes_ + "Tiny/Setup.txt", old);
  // Over 64 KB, far past the 4096-byte limit set below, so the copy is bound to break off part
  // way.
  WriteWholeFile(shipped + "Setup.txt", "DRAWBYHAND 1\n" + std::string(64 * 1024, '#') + "\n");
  // The installed file must be the older one, or the install would skip it and never reach the
  // failing write.
  SetTime(themes_ + "Tiny/Setup.txt", 1500000000);
  SetTime(shipped + "Setup.txt", 1600000000);

  // The write fails part way, as on a full disk.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // Only the soft limit is lowered; the hard limit stays, so the process may raise it again
  // afterwards.
  small.rlim_cur = 4096;
  // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write return an error instead.
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  InstallThemes();
  // The limit covers the whole process, so it is lifted before the checks write any output.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(ReadWholeFile(themes_ + "Tiny/Setup.txt"), old);
  for (const auto& entry : fs::directory_iterator(themes_ + "Tiny"))
    EXPECT_EQ(entry.path().filename().string(), "Setup.txt") << "no half-written copy stays";
  SetTheme("Tiny");
  // Only the old text has a FONT line, so this item shows that the old setup was the one parsed.
  EXPECT_TRUE(HasItem(MakeTag("font"), 5));

  InstallThemes();  // with room again the newer theme goes in
  // This also needs the failed attempt to have left the old file's time alone; a renewed time
  // would make it count as newer and stay.
  EXPECT_EQ(ReadWholeFile(themes_ + "Tiny/Setup.txt"), ReadWholeFile(shipped + "Setup.txt"));
}

}  // namespace

namespace {

// The theme the program ships, as the build stages it: installed from the
// application folder, chosen without "settings.txt", drawn by hand, dark
// with the desktop, with fonts Debian ships and its widget glyphs.
TEST_F(ThemeFolders, TheShippedAqua107IsInstalledChosenAndDrawnByHand) {
  // Replaces the temporary application folder from SetUp, while the user's side stays temporary.
  SetApplicationFolderForTesting(std::string(CAVELO_APP_DIR) + "/");
  InstallThemes();
  ASSERT_TRUE(fs::exists(themes_ + "Aqua107/Setup.txt")) << "installed from the staged application folder";
  LoadThemeSettings();
  EXPECT_STREQ(GetCurrentThemeName(), "Aqua107");
  EXPECT_TRUE(IsThemeDrawnByHand());
  EXPECT_TRUE(HasItem(kThemeValueTag, kThemeValueDarkMode));
  int16_t custom = 0;
  IsCustomThemeActive(&custom);
  EXPECT_EQ(custom, 1);
  for (int32_t id : {5, 100, 101, 104, 105, 150}) {
    char descriptor[256] = {};
    // The size passed in is the room in the buffer. Holding back one byte of the zeroed array
    // keeps the text terminated.
    int32_t size = sizeof descriptor - 1;
    ASSERT_EQ(GetCollectionItem(GetCurrentThemeCollection(), MakeTag("font"), id, &size, descriptor), 0) << id;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The comma ends the family name, so "DejaVu Sans Mono," would fail.
    EXPECT_EQ(std::string(descriptor).rfind("DejaVu Sans,", 0), 0u) << id << ": " << descriptor;
  }
  EXPECT_TRUE(HasItem(MakeTag("tstg"), 3)) << "the alert icons' sources";
  EXPECT_FALSE(HasItem(MakeTag("tico"), 33 * 256)) << "no picture is cut";
  for (const char* name : {"MacWidgetClose.png", "MacWidgetCollapse.png", "MacWidgetZoomout.png"}) {
    const std::string path = std::string(GetCurrentThemeFolderPath()) + name;
    Handle file = ReadThemeFileToHandle(path.c_str());
    ASSERT_NE(file, nullptr) << path;
    GWorldPtr picture = ReadPNG(file);
    // Released before the picture is checked, because a failing ASSERT returns at once and would
    // leak the handle.
    DisposeHandle(file);
    ASSERT_NE(picture, nullptr) << path;
    EXPECT_EQ(picture->BufferWidth, 26) << name;
    EXPECT_EQ(picture->BufferHeight, 26) << name;
    DisposeGWorld(picture);
  }
}

}  // namespace
