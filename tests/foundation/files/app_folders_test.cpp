/*
 * Runs the start-up step that finds or creates the application's folders in a staged tree, then
 * checks both what lands on disk and what the folder references report. The preferences folder is
 * the per-user one or, when nomad.txt lies in the application folder, one inside that folder; the
 * choice also decides where the identifier and user sounds go. Tests arrange the tree before
 * calling CreateApplicationFolders, since its result depends on what it finds there. The last
 * tests drop the override and look up the program's own folder.
 */
#include "foundation/files/app_folders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/folder_env.h"
#include "foundation/files/app_folders_setup.h"
#include "foundation/files/bundle_paths.h"
#include "foundation/files/files.h"
#include "foundation/files/installation_id.h"
#include "support/test_support.h"

namespace {

bool IsSixteenHexDigits(const std::string& text) {
  if (text.size() != 16) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string FolderPathOf(AppFolder which) {
  char path[1024];
  return GetDirectoryPath(GetAppFolderRef(which).dirId, path, sizeof path) ? path : "";
}

class AppFolders : public ::testing::Test {
 protected:
  FolderEnv env;
};

TEST_F(AppFolders, FirstStartMakesThePreferencesAndAnIdentifier) {
  AlertRecorder alerts;
  // Filled beforehand so that the empty text below proves the call cleared it.
  char message[256] = "untouched";
  EXPECT_EQ(CreateApplicationFolders(message, sizeof message), noErr);
  EXPECT_TRUE(alerts.errorAlerts.empty());
  EXPECT_STREQ(message, "");
  EXPECT_TRUE(IsDir(env.Prefs()));
  EXPECT_EQ(ModeOf(env.Prefs()), 0700u);
  EXPECT_TRUE(IsDir(env.Prefs() + "ZAZurod"));
  EXPECT_EQ(ModeOf(env.Prefs() + "ZAZurod"), 0700u);
  const std::string id = ReadWholeFile(env.Prefs() + "setup.cfg");
  EXPECT_TRUE(IsSixteenHexDigits(id)) << id;
  EXPECT_EQ(CurrentFolderPath(), env.App());
  EXPECT_EQ(FolderPathOf(AppFolder::Rsrc), env.App() + "Rsrc/");
  EXPECT_EQ(FolderPathOf(AppFolder::UserSound), env.Prefs() + "ZAZurod/");
  EXPECT_EQ(GetPreferencesFolderPath(), env.Prefs());
  EXPECT_EQ(GetInstallationId(), id);  // kept from now on

  // Missing silent folders stay where the walk was; missing voice folders stay unset.
  EXPECT_EQ(GetAppFolderRef(AppFolder::Voices).dirId, 0);
  ASSERT_EQ(SetRsrcFolderCurrent(), noErr);
  EXPECT_EQ(CurrentFolderPath(), env.App() + "Rsrc/");
  // Voices has no folder, so the call succeeds but leaves the current folder at Rsrc from the step
  // before.
  ASSERT_EQ(SetVoicesFolderCurrent(), noErr);
  EXPECT_EQ(CurrentFolderPath(), env.App() + "Rsrc/");
  ASSERT_EQ(SetPreferencesFolderCurrent(), noErr);
  EXPECT_EQ(CurrentFolderPath(), env.Prefs());
}

TEST_F(AppFolders, PortableModeKeepsThePreferencesInTheApplicationFolder) {
  // The file is empty: its presence alone selects portable mode.
  WriteWholeFile(env.App() + "nomad.txt", "");
  std::filesystem::create_directories(env.App() + "Chorivox/Voices");
  AlertRecorder alerts;
  EXPECT_EQ(CreateApplicationFolders(nullptr, 0), noErr);
  EXPECT_EQ(IsPortableInstall(), 1);
  EXPECT_TRUE(IsDir(env.App() + "Vantrel Preferences/ZAZurod"));
  EXPECT_TRUE(IsSixteenHexDigits(ReadWholeFile(env.App() + "Vantrel Preferences/setup.cfg")));
  EXPECT_FALSE(std::filesystem::exists(env.Prefs()));
  EXPECT_EQ(FolderPathOf(AppFolder::Voices), env.App() + "Chorivox/Voices/");
}

TEST_F(AppFolders, AMissingRequiredFolderGivesOneAlertAndStartGoesOn) {
  // remove deletes a folder only when it is empty, so this relies on the staged Rsrc holding
  // nothing.
  std::filesystem::remove(env.App() + "Rsrc");
  AlertRecorder alerts;
  char message[256] = "";
  EXPECT_EQ(CreateApplicationFolders(message, sizeof message), noErr);
  ASSERT_EQ(alerts.errorAlerts.size(), 1u);
  EXPECT_EQ(alerts.errorAlerts[0],
            "Can't find folder 'Rsrc/', please check the application has all accesses right.");
  EXPECT_STREQ(message, "Can't find folder 'Rsrc/', please reinstall the application.");
  // The missing folder is recorded as the application folder; the rest went on.
  EXPECT_EQ(FolderPathOf(AppFolder::Rsrc), env.App());
  EXPECT_EQ(FolderPathOf(AppFolder::DigitalInstruments), env.App() + "ZAZurod/");
  EXPECT_TRUE(IsDir(env.Prefs() + "ZAZurod"));
}

TEST_F(AppFolders, AnOlderPreferencesFolderIsAdopted) {
  std::filesystem::create_directories(env.Config() + "PolvPref");
  // The line end has to be stripped on reading: the identifier returned is the 16 digits alone.
  WriteWholeFile(env.Config() + "PolvPref/setup.cfg", "0123456789abcdef\n");
  EXPECT_EQ(CreateApplicationFolders(nullptr, 0), noErr);
  EXPECT_FALSE(std::filesystem::exists(env.Config() + "PolvPref"));
  EXPECT_EQ(GetInstallationId(), "0123456789abcdef");
}

TEST_F(AppFolders, AnEmptySetupFileGetsANewIdentifier) {
  std::filesystem::create_directories(env.Prefs());
  // Whitespace alone counts as no identifier. The new one is written back without a line end, as
  // the exact comparison below requires.
  WriteWholeFile(env.Prefs() + "setup.cfg", " \n");
  const std::string id = GetInstallationId();
  EXPECT_TRUE(IsSixteenHexDigits(id)) << id;
  EXPECT_EQ(ReadWholeFile(env.Prefs() + "setup.cfg"), id);
}

TEST_F(AppFolders, MakePathPortableReplacesPlainText) {
  char path[600] = "%s/Sounds";
  EXPECT_TRUE(MakePathPortable(path, sizeof path));
  EXPECT_STREQ(path, "%s/Sounds");  // not portable: unchanged

  // The call above ran without nomad.txt. The remembered folder state is dropped before the file
  // is added, so that the cases below are judged as portable.
  ForgetFolderState(env.Root());
  WriteWholeFile(env.App() + "nomad.txt", "");
  std::string app = env.App();
  // The substituted path has no trailing slash, so "%s/Sounds" gets one slash there and not two.
  app.pop_back();
  struct Case { const char* in; std::string out; };
  // Only the two characters "%s" are replaced: in "%%s" the first "%" stays and the rest becomes
  // the folder.
  const Case kCases[] = {
      {"%s/Sounds", app + "/Sounds"},
      {"%n%x%d%s", "%n%x%d" + app},  // a path is never a format
      {"%%s", "%" + app},
      {"/plain", "/plain"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    std::snprintf(path, sizeof path, "%s", c.in);
    EXPECT_TRUE(MakePathPortable(path, sizeof path));
    EXPECT_EQ(std::string(path), c.out);
  }
  std::string many;
  // The 80 bytes of input fit the buffer, but the result passes 511 bytes once the folder path has
  // 13 characters: 40 * 13 = 520.
  for (int i = 0; i < 40; ++i) many += "%s";
  std::snprintf(path, sizeof path, "%s", many.c_str());
  EXPECT_FALSE(MakePathPortable(path, sizeof path));  // over 511 bytes: left as it was
  EXPECT_EQ(std::string(path), many);
}

TEST_F(AppFolders, PathBaseNamesTheUserSoundFolder) {
  WriteWholeFile(env.App() + "nomad.txt", "");
  std::filesystem::create_directories(env.App() + "Vantrel Preferences");
  std::filesystem::create_directories(env.App() + "MySounds");
  // The file's text names the user sound folder, with "%s" standing for the application folder and
  // the line end dropped. With it in place, the default ZAZurod folder is not made in the
  // preferences.
  WriteWholeFile(env.App() + "Vantrel Preferences/PathBase.cfg", "%s/MySounds\n");
  EXPECT_EQ(CreateApplicationFolders(nullptr, 0), noErr);
  EXPECT_EQ(FolderPathOf(AppFolder::UserSound), env.App() + "MySounds/");
  EXPECT_FALSE(IsDir(env.App() + "Vantrel Preferences/ZAZurod"));
  EXPECT_EQ(CurrentFolderPath(), env.App());
}

TEST_F(AppFolders, CheckOrCreateFolderMakesPrivateFolders) {
  // The name given below is resolved against the current folder, and the call must leave that
  // folder current.
  ASSERT_EQ(ChangeDirectory(env.Root().c_str()), 0);
  int32_t id = 0;
  int16_t created = 0;
  EXPECT_EQ(CheckOrCreateFolder("Tmp/", &id, &created), noErr);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(ModeOf(env.File("Tmp")), 0700u);
  const int32_t first = id;
  EXPECT_EQ(CheckOrCreateFolder("Tmp/", &id, &created), noErr);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(id, first);
  EXPECT_EQ(CurrentFolderPath(), env.Root());
}

TEST_F(AppFolders, BundlePathsOfTheApplicationFolder) {
  char text[1024];
  ASSERT_EQ(GetBundleContentsFolder(text, sizeof text), 1);
  EXPECT_EQ(std::string(text), env.App());
  ASSERT_EQ(GetAppBundlePath(text, sizeof text), 1);
  EXPECT_EQ(std::string(text) + "/", env.App());
  ASSERT_EQ(GetAppBundleName(text, sizeof text), 1);
  EXPECT_STREQ(text, "Cavelo Player");
  // "Cavelo Player" needs 14 bytes with its terminator, so a 4-byte buffer makes the call return
  // 0.
  char tiny[4];
  EXPECT_EQ(GetAppBundleName(tiny, sizeof tiny), 0);
}

TEST(ApplicationFolder, TheTestRunnerPointsAtTheStagedFolder) {
  // ctest sets CAVELO_APP_DIR to the staged application folder.
  const char* staged = std::getenv("CAVELO_APP_DIR");
  if (!staged) GTEST_SKIP() << "run outside ctest";
  EXPECT_EQ(GetApplicationFolderPath(), MakeAbsolutePath(staged) + "/");
}

}  // namespace

namespace {

TEST(ApplicationFolder, WithoutOverrideItIsTheProgramsOwnFolder) {
  ScopedEnv unset("CAVELO_APP_DIR", "");
  // To getenv an empty value is not an absent one, so the variable is removed outright after
  // ScopedEnv has set it.
  unsetenv("CAVELO_APP_DIR");
  SetApplicationFolderForTesting("");
  char exe[4096];
  // readlink adds no terminator; the returned length marks the end of the path.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  std::string folder(exe, size_t(n));
  folder.resize(folder.rfind('/') + 1);
  EXPECT_EQ(GetApplicationFolderPath(), folder);

  const std::string saved = CurrentFolderPath();
  // With null the call makes the program's own folder current, which is why the earlier folder is
  // saved before and set again after.
  EXPECT_EQ(AppFileName(nullptr), 1);
  EXPECT_EQ(CurrentFolderPath(), folder);
  ChangeDirectory(saved.c_str());
}

// Started through a link (the installed bin/ entry), the program's folder
// is the one the real file lies in, where its data are.
TEST(ApplicationFolder, AProgramStartedThroughALinkKeepsItsRealFolder) {
  ScopedEnv unset("CAVELO_APP_DIR", "");
  unsetenv("CAVELO_APP_DIR");
  SetApplicationFolderForTesting("");
  const TempFolder temp;
  const std::string root = temp.path();
  ASSERT_EQ(mkdir((root + "/lib").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((root + "/bin").c_str(), 0700), 0);
  { std::FILE* f = std::fopen((root + "/lib/prog").c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
  // A relative link target is read from the link's own folder, so this leads from bin to lib/prog.
  ASSERT_EQ(symlink("../lib/prog", (root + "/bin/prog").c_str()), 0);
  const std::string saved = CurrentFolderPath();
  char real[4096];
  // The temporary root may itself be reached through a link, so the expected path is resolved as
  // well.
  ASSERT_NE(realpath((root + "/lib").c_str(), real), nullptr);
  EXPECT_EQ(AppFileName((root + "/bin/prog").c_str()), 1);
  EXPECT_EQ(GetApplicationFolderPath(), std::string(real) + "/");
  ChangeDirectory(saved.c_str());
  // Points the application folder back at the real program. This moves the current folder once
  // more, hence the second restore.
  AppFileName(nullptr);
  ChangeDirectory(saved.c_str());
}

}  // namespace
