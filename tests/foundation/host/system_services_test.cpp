/*
 * Checks the system queries: feature answers, standard folders, the user's language, timings, date
 * texts and activation. Folder and language tests set up their own environment first, so the
 * machine's real settings do not decide the result. Timing and activation are asked both with and
 * without an installed host, because an answer from a host must end when that host goes out of
 * scope.
 */
#include "foundation/host/system_services.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "foundation/folder_env.h"
#include "support/test_support.h"

namespace {

std::string FoundPath(int16_t domain, FourCharTag kind) {
  int16_t volume = 0;
  int32_t dirId = 0;
  if (FindFolder(domain, kind, false, &volume, &dirId) != noErr) return "<none>";
  EXPECT_EQ(volume, kFolderVolume);
  char path[1024];
  return GetDirectoryPath(dirId, path, sizeof path) ? path : "<bad id>";
}

TEST(SystemServices, GestaltAnswers) {
  struct Case { FourCharTag selector; int32_t answer; };
  const Case kCases[] = {{1, 1}, {2, 1}, {MakeTag("appr"), 1}, {MakeTag("evnt"), 1}, {3, 10},
                         {MakeTag("apvr"), 512}, {MakeTag("cbon"), 320}, {MakeTag("drag"), 0},
                         {MakeTag("qdtf"), 4}, {MakeTag("sysv"), 2457}};
  for (const Case& c : kCases) {
    // Starts at a value that no row expects, so an answer left unwritten shows up.
    int32_t answer = -1;
    EXPECT_EQ(Gestalt(c.selector, &answer), noErr);
    EXPECT_EQ(answer, c.answer) << c.selector;
  }
  int32_t untouched = 77;
  // An unknown selector gives an error and must leave the caller's variable alone.
  EXPECT_EQ(Gestalt(MakeTag("xxxx"), &untouched), -5551);
  EXPECT_EQ(untouched, 77);
}

TEST(SystemServices, FindFolderOverTheXdgFolders) {
  FolderEnv env;
  // Makes the current folder a known one, so that the end of this group of lookups can show that
  // none of them moved it.
  ASSERT_EQ(ChangeDirectory(env.Root().c_str()), 0);
  std::filesystem::create_directories(env.Config());
  EXPECT_EQ(FoundPath(kUserDomain, MakeTag("pref")), env.Config());
  EXPECT_EQ(FoundPath(0, MakeTag("docs")), env.Documents());
  EXPECT_EQ(FoundPath(kUserDomain, MakeTag("temp")), env.File("run/cavelo-player/"));
  EXPECT_EQ(FoundPath(kUserDomain, MakeTag("macs")), "/");
  EXPECT_EQ(FoundPath(kUserDomain, MakeTag("desk")), "<none>");  // no Desktop folder here
  EXPECT_EQ(FoundPath(kSystemDomain, MakeTag("docs")), "<none>");
  EXPECT_EQ(FoundPath(kUserDomain, MakeTag("zzzz")), "<none>");
  EXPECT_EQ(CurrentFolderPath(), env.Root());

  // The documents folder named by user-dirs.dirs wins.
  std::filesystem::create_directories(env.File("home/Docs Elsewhere"));
  // The file has a comment line, a path that starts with $HOME and a relative path. The comment is
  // passed over, $HOME is expanded, and the relative entry is not taken, so the desktop is still
  // not found.
  WriteWholeFile(env.Config() + "user-dirs.dirs",
                 "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Docs Elsewhere\"\nXDG_DESKTOP_DIR=relative\n");
  EXPECT_EQ(FoundPath(kUserDomain, MakeTag("docs")), env.File("home/Docs Elsewhere/"));
  EXPECT_EQ(FoundPath(kUserDomain, MakeTag("desk")), "<none>");
}

// LANGUAGE comes before LC_ALL, and LC_ALL before LANG. Just the language part counts: "de_DE:en"
// gives "de" even though LANG says French. C, POSIX, an empty setting and an overlong name give no
// language.
TEST(SystemServices, LanguageFromTheLocaleEnvironment) {
  struct Case { const char* language; const char* lcAll; const char* lang; const char* code; };
  const Case kCases[] = {
      {"", "", "fr_FR.UTF-8", "fr"},
      {"", "", "pt-BR", "pt"},
      {"de_DE:en", "", "fr_FR.UTF-8", "de"},
      {"", "ja_JP.eucJP@x", "fr_FR", "ja"},
      {"", "", "C", nullptr},
      {"", "", "POSIX", nullptr},
      {"", "", "", nullptr},
      {"", "", "verylonglocale_XX", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.lang);
    // All four variables are set, even those a row leaves empty, so that the machine's own locale
    // cannot slip in.
    ScopedEnv language("LANGUAGE", c.language), all("LC_ALL", c.lcAll), messages("LC_MESSAGES", ""),
        lang("LANG", c.lang);
    char code[8] = "??";
    EXPECT_EQ(GetSystemLanguage(code, sizeof code), c.code ? 1 : 0);
    if (c.code) {
      EXPECT_STREQ(code, c.code);
    }
  }
}

TEST(SystemServices, TimingsVersionAndDates) {
  ResetSystemServicesForTesting();
  EXPECT_EQ(ComputeDoubleClickTicks(), 30);  // 500 ms
  // Timings are in ticks, sixty to the second, so the 500 ms above make 30.
  EXPECT_EQ(ComputeCaretBlinkTicks(), 12);
  EXPECT_GT(GetMacOSVersion(), 65536);
  EXPECT_EQ(LayerFeatureAvailable(), 1);

  ScopedEnv tz("TZ", "UTC");
  tzset();
  const int64_t unix = 1797379200;  // 2026-12-16 00:00 UTC, a Wednesday
  char text[64];
  // The function takes seconds counted from 1904, and 2082844800 is the distance from there to the
  // Unix epoch.
  FormatDateWithSystemStyle(unix + 2082844800, 1, text, sizeof text);
  EXPECT_STREQ(text, "December 16, 2026");
  FormatDateWithSystemStyle(unix + 2082844800, 2, text, sizeof text);
  EXPECT_STREQ(text, "Wednesday, December 16, 2026");
  FormatDateWithSystemStyle(unix + 2082844800, 0, text, sizeof text);
  EXPECT_STREQ(text, "Dec 16, 2026");
}

int gActivations = 0;

TEST(SystemServices, DesktopIntervalAndActivationComeFromTheWindowLayer) {
  struct Case {
    int32_t ms;
    int16_t ticks;
  };
  // Out-of-range answers fall back to 500 ms.
  const Case kCases[] = {{250, 15}, {1000, 60}, {5000, 300}, {0, 30}, {-4, 30}, {5001, 30}};
  for (const Case& c : kCases) {
    // The callback captures nothing, so it needs a static to read from. The value is assigned on
    // its own line because a static's initializer would run in the first round alone.
    static int32_t answer;
    answer = c.ms;
    ScopedSystemHost host({.DoubleClickMilliseconds = [] { return answer; }});
    // Milliseconds times 60 / 1000: 250 gives 15 and 5000, the highest accepted, gives 300. Zero,
    // negative values and 5001 give 30.
    EXPECT_EQ(ComputeDoubleClickTicks(), c.ticks) << c.ms;
  }
  EXPECT_EQ(ComputeDoubleClickTicks(), 30);  // the fake's interval is gone with it
  gActivations = 0;
  CocoaActivateApplication();  // nothing installed: nothing to activate
  {
    ScopedSystemHost host({.ActivateApplication = [] { ++gActivations; }});
    CocoaActivateApplication();
  }
  CocoaActivateApplication();
  // Of the three calls just the middle one had a host installed, so the count is 1.
  EXPECT_EQ(gActivations, 1);
}

}  // namespace
