/*
 * Checks the layer's start and the host services around it: language codes, alerts, start-up
 * messages, addresses handed to the desktop, resource cursors and requests from the application
 * object. Full starts run in child processes, which report through their exit code, because they
 * install tables for the whole process. The other tests swap in an alert sink, locale variables or
 * an event host and put the former state back. Sinks are plain functions, so they pass their
 * findings out through static variables.
 */
#include "ui/layer_startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/host/app_settings.h"
#include "foundation/host/error_report.h"
#include "foundation/host/window_services.h"
#include "foundation/files/bundle_paths.h"
#include "foundation/files/layer_folders.h"
#include "foundation/host/host_procs.h"
#include "foundation/memory/memory.h"
#include "foundation/random.h"
#include "foundation/time/time_services.h"
#include "graphics/graphics_port.h"
#include "graphics/regions/region.h"
#include "platform/platform_alert.h"
#include "support/test_support.h"
#include "themes/appearance.h"
#include "themes/loading/theme_folders.h"
#include "themes/theme_manager.h"
#include "ui/dialogs/dialog_items.h"
#include "ui/dialogs/dialog_manager.h"
#include "themes/themes_host.h"
#include "ui/events/event_host.h"
#include "ui/events/event_queue.h"
#include "ui/events/high_level_events.h"
#include "ui/events/mouse.h"
#include "ui/windows/window_manager.h"

namespace {

// Sets the locale variables for one test and puts them back.
class ScopedLocale {
 public:
  // A null argument unsets its variable instead of leaving it alone, so the tester's own locale
  // cannot leak into a case.
  ScopedLocale(const char* language, const char* lcAll, const char* lcMessages, const char* lang) {
    const char* values[4] = {language, lcAll, lcMessages, lang};
    for (int i = 0; i < 4; ++i) {
      const char* old = std::getenv(kNames[i]);
      // Remembers whether the variable existed at all, so an unset one is not restored as an empty
      // one.
      had_[i] = old != nullptr;
      // The text is copied because a later setenv may invalidate the pointer that getenv returned.
      if (old) saved_[i] = old;
      if (values[i]) setenv(kNames[i], values[i], 1);
      else unsetenv(kNames[i]);
    }
  }
  ~ScopedLocale() {
    for (int i = 0; i < 4; ++i) {
      if (had_[i]) setenv(kNames[i], saved_[i].c_str(), 1);
      else unsetenv(kNames[i]);
    }
  }

 private:
  // The order matches the constructor's arguments, which are stored by the same index.
  static constexpr const char* kNames[4] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  bool had_[4] = {};
  std::string saved_[4];
};

TEST(LayerStartup, SystemLanguageCodes) {
  struct Case {
    const char* name;
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    uint16_t code;
  };
  // Only the language part counts, so region, encoding and an ending such as @euro change nothing.
  // An unlisted language falls back to 1, the code for English. In "nl:de" the first entry
  // decides, which gives 7 although LC_ALL says French.
  const Case cases[] = {
      {"German", nullptr, nullptr, nullptr, "de", 3},
      {"Japanese", nullptr, nullptr, nullptr, "ja_JP.UTF-8", 5},
      {"German for Germany counts as German", nullptr, nullptr, nullptr, "de-DE", 3},
      {"French", nullptr, nullptr, nullptr, "fr_FR.UTF-8@euro", 0},
      {"Italian, Spanish, Portuguese, Dutch", nullptr, nullptr, nullptr, "it", 2},
      {"Spanish", nullptr, nullptr, nullptr, "es_ES", 4},
      {"Portuguese", nullptr, nullptr, nullptr, "pt_BR", 6},
      {"Dutch", nullptr, nullptr, nullptr, "nl_NL", 7},
      {"English", nullptr, nullptr, nullptr, "en_GB.UTF-8", 1},
      {"unlisted", nullptr, nullptr, nullptr, "sv_SE", 1},
      {"C locale", nullptr, nullptr, nullptr, "C", 1},
      {"nothing at all", nullptr, nullptr, nullptr, nullptr, 1},
      {"LANGUAGE comes first", "nl:de", "fr_FR", nullptr, "de", 7},
      {"then LC_ALL", nullptr, "fr_FR", "de_DE", "it", 0},
      {"then LC_MESSAGES", nullptr, nullptr, "es_ES", "it", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Goes out of scope at the end of each pass, so every case starts from the original variables.
    ScopedLocale locale(c.language, c.lcAll, c.lcMessages, c.lang);
    EXPECT_EQ(c.code, GetSystemLanguageCode());
  }
}

// RecordingSink writes through this without a check, so it must point to a live vector while the
// sink is installed.
std::vector<std::string>* gAlertTexts = nullptr;
// The index of the button that the sink pretends was pressed: 0 is Continue, 1 is Quit.
int gAlertAnswer = 0;

// Flattens an alert into one line with the buttons in brackets, so a single comparison covers both
// text and buttons.
int RecordingSink(const char* text, const char* const* buttons, int buttonCount, int) {
  std::string line = text;
  for (int i = 0; i < buttonCount; ++i) line += std::string(" [") + buttons[i] + "]";
  gAlertTexts->push_back(line);
  return gAlertAnswer;
}

TEST(LayerStartup, FatalAlertShowsTheMessageAndBothButtons) {
  std::vector<std::string> texts;
  gAlertTexts = &texts;
  PlatformSetAlertSink(RecordingSink);
  gAlertAnswer = 0;
  EXPECT_EQ(0, ShowFatalErrorAlertChoice("disk full"));
  gAlertAnswer = 1;
  EXPECT_EQ(1, ShowFatalErrorAlertChoice("disk full"));
  PlatformSetAlertSink(nullptr);
  gAlertTexts = nullptr;
  ASSERT_EQ(2u, texts.size());
  EXPECT_EQ("The program has encountered an error:\ndisk full [Continue] [Quit]", texts[0]);
}

TEST(LayerStartupDeathTest, QuitInTheFatalAlertEndsTheProcessWithMinusOne) {
  // In this style the child runs the test binary afresh up to the death test, rather than going on
  // from a fork of the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Only the low eight bits of an exit status survive, so -1 is seen as 255.
  EXPECT_EXIT(
      {
        PlatformSetAlertSink([](const char*, const char* const*, int, int) { return 1; });
        ShowFatalErrorAlert("boom");
      },
      ::testing::ExitedWithCode(255), "");
  // Continue returns.
  PlatformSetAlertSink([](const char*, const char* const*, int, int) { return 0; });
  // Runs in the test process itself: coming back from the call is the whole check.
  ShowFatalErrorAlert("boom");
  PlatformSetAlertSink(nullptr);
}

TEST(LayerStartup, StartUpMessagesAreShownOnceAtExitWithoutTheLastLineBreak) {
  std::vector<std::string> texts;
  gAlertTexts = &texts;
  gAlertAnswer = 0;
  PlatformSetAlertSink(RecordingSink);
  // The two messages are joined by a line break when shown, and the break after the last one is
  // dropped, so the button text follows B directly.
  AppendLayerLogText("A");
  AppendLayerLogText("B");
  FlushLayerMessagesAtExit();
  FlushLayerMessagesAtExit();  // nothing left
  PlatformSetAlertSink(nullptr);
  gAlertTexts = nullptr;
  ASSERT_EQ(1u, texts.size());
  EXPECT_NE(std::string::npos, texts[0].find("A\r\nB [Continue]"));
}

TEST(LayerStartup, UrlsOtherThanWebAndMailAreRefused) {
  struct Case { const char* url; bool openable; };
  // The scheme is compared without regard to case and must match as a whole, which is why "httpx"
  // and "mailtomatic" fail. A line break inside an address also refuses it.
  const Case cases[] = {{"http://example.org/", true}, {"HTTPS://example.org/a?b", true},
                        {"mailto:someone@example.org", true}, {"file:///etc/passwd", false},
                        {"javascript:alert(1)", false}, {"x-scheme:run", false}, {"", false},
                        {"http://a\nb", false}, {"httpx://a", false}, {"mailtomatic:x", false}, {nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url ? c.url : "null");
    EXPECT_EQ(c.openable, IsOpenableUrl(c.url));
  }
  // Refused addresses never reach the desktop (nothing here may start a program).
  OpenURL("file:///etc/passwd");
  // Anything but 0 means that the document was not opened.
  EXPECT_NE(0, OpenDocumentWithDefaultApp("/no/such/file/anywhere.mus"));
  EXPECT_NE(0, OpenDocumentWithDefaultApp("/tmp/bad\x01name"));
  EXPECT_NE(0, OpenDocumentWithDefaultApp(nullptr));
}

TEST(LayerStartup, RevealRefusesJoinedPathsOver780Bytes) {
  // The folder has 5 + 760 + 1 = 766 bytes. With a name of 20 the path reaches 786 and is over the
  // limit, though neither part is by itself.
  const std::string folder = "/tmp/" + std::string(760, 'f') + "/";
  EXPECT_EQ(0, RevealFileInFileViewer(folder.c_str(), std::string(20, 'n').c_str()));
  EXPECT_EQ(0, RevealFileInFileViewer("/tmp/", "a\nb"));
  EXPECT_EQ(0, RevealFileInFileViewer(nullptr, "x"));
}

TEST(LayerStartup, ResourceCursorsStopAtTheEnd) {
  const uint8_t bytes[] = {0x12, 0x81, 0x42, 0x63, 0x04, 0x7F};
  // The end pointer is one past the last byte. A read that needs more than is left answers 0 and
  // moves the cursor to the end, so the last byte, 0x7F, is not read afterwards either.
  ResourceCursor cursor{bytes, bytes + sizeof bytes};
  EXPECT_EQ(0x12, ReadResourceByte(&cursor));
  EXPECT_EQ(static_cast<int32_t>(0x81426304), ReadResourceLong(&cursor));  // big-endian, negative
  EXPECT_EQ(0, ReadResourceLong(&cursor));  // one byte left: refused, cursor at the end
  EXPECT_EQ(0, ReadResourceByte(&cursor));
  EXPECT_EQ(cursor.end, cursor.at);
  // Three bytes are not a long.
  ResourceCursor three{bytes + 1, bytes + 4};
  EXPECT_EQ(0, ReadResourceLong(&three));
  EXPECT_EQ(three.end, three.at);
}

TEST(LayerStartup, LayerPreferencesAnswerTheDefaultCut) {
  // Room for four characters and the closing zero, so "E200-long" is cut to "E200" and the length
  // returned is 4.
  char out[5];
  EXPECT_EQ(4, GetLayerPrefString("Fontes", "Arial", "E200-long", out, sizeof out));
  EXPECT_STREQ("E200", out);
  EXPECT_EQ(0, GetLayerPrefString("Fontes", "Arial", nullptr, out, sizeof out));
  EXPECT_STREQ("", out);
  // Setting a value answers 0 and stores nothing; the next call still gets its own default rather
  // than E999.
  EXPECT_EQ(0, SetLayerPrefString("Fontes", "Arial", "E999"));
  EXPECT_EQ(0, GetLayerPrefString("Fontes", "Arial", "", out, sizeof out));  // nothing kept
}

TEST(LayerStartup, WideRegionReset) {
  // Both flags are raised first, so the 0 read after the reset shows that the reset cleared flag
  // 0.
  SetWideRegionFlags(1);
  EXPECT_EQ(1, GetRegionRecordingFlag(0));
  EXPECT_EQ(1, GetRegionRecordingFlag(1));
  ResetWideRegion(-10, -20, 30, 40);
  EXPECT_EQ(0, GetRegionRecordingFlag(0));
  EXPECT_EQ(32766, GetRegionRecordingLimit());
  ASSERT_NE(nullptr, GetWideRegion());
}

}  // namespace

namespace {

// The whole start runs in a child process: it opens the layer's files and
// installs process-wide tables that the other tests must not inherit.
[[noreturn]] void StartTwiceAndCheck() {
  // The application folder has to be set, and folders found earlier forgotten, before the start
  // looks for its files.
  SetApplicationFolderForTesting(std::string(CAVELO_APP_DIR) + "/");
  ResetLayerFoldersForTesting();
  int failures = 0;
  // Counts a failure and goes on, so one run names every check that failed. The parent sees only
  // the exit code, not gtest assertions made in the child.
  auto check = [&](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "failed: %s\n", what);
      ++failures;
    }
  };
  InitToolboxLayer(0, 2);
  check(GetLayerInitMode() == 2, "mode 2 after the first start");
  const QDGlobalPatterns& qd = QDGlobals();
  // The patterns differ in how many bits of a row are set: 0x77 has six of eight, 0x88 two and
  // 0x55 four. Rows alternate between two shifted forms.
  const uint8_t dkGray[8] = {0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD};
  const uint8_t ltGray[8] = {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22};
  const uint8_t gray[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
  check(std::memcmp(qd.dkGray.pat, dkGray, 8) == 0, "dark gray");
  check(std::memcmp(qd.ltGray.pat, ltGray, 8) == 0, "light gray");
  check(std::memcmp(qd.gray.pat, gray, 8) == 0, "gray");
  check(qd.black.pat[0] == 0xFF && qd.black.pat[7] == 0xFF && qd.white.pat[3] == 0, "black and white");
  check(GetRandomSeed() == 1, "random seed 1");
  check(IsTimerInitFlagSet(), "timer marked initialised");
  Rect wide{};
  CopyRegionBounds(GetWideRegion(), &wide);
  check(wide.left == -32000 && wide.top == -32000 && wide.right == 32000 && wide.bottom == 32000, "wide region");
  check(GetRegionRecordingLimit() == 32766, "recording limit");
  check(CountFontCacheEntries() >= 1, "font cache table");
  check(GetMousePositionHook() == DefaultMousePositionHook, "mouse-position hook");
  check(EventHostTable().IsInstalled() && EventHost().FrontWindow != nullptr, "event host installed");
  check(FoundationHost().ShowErrorAlert != nullptr, "error alert installed");
  {
    // The appearance calls reach a dialog's items through the theme host:
    // a one-item 'DITL' (an "OK" button).
    const uint8_t ditl[] = {0, 0, 0, 0, 0, 0, 0, 10, 0, 10, 0, 30, 0, 70, 4, 2, 'O', 'K'};
    Handle items = NewHandleTagged(sizeof ditl, MakeTag("test"));
    std::memcpy(*items, ditl, sizeof ditl);
    const Rect bounds{60, 60, 160, 260};
    DialogRecord* dialog = NewDialog(nullptr, &bounds, "Items", false, 1, kFrontmost, false, 0, items);
    check(dialog != nullptr, "a dialog made");
    // The check above does not stop the run, so a null dialog must be skipped here.
    if (dialog) {
      // The dialog manager's own answer serves as the reference for the theme host's. It must not
      // be null, or two failed calls would compare as equal.
      ControlHandle button = nullptr;
      GetDialogItemHandle(dialog, 1, &button);
      Handle control = nullptr;
      check(GetDialogItemAsControl(&dialog->window, 1, &control) == 0 && button &&
                reinterpret_cast<ControlHandle>(control) == button,
            "the theme's dialog item call answers the item's control");
      // The variable still holds the control of item 1, so null here shows that the failed call
      // clears its output.
      check(GetDialogItemAsControl(&dialog->window, 2, &control) == paramErr && control == nullptr,
            "no item 2");
      DisposeDialog(dialog);
    }
  }
  check(ThemeHostTable().IsInstalled() && ThemeHost().ApplyThemeToWindows != nullptr, "theme redraw installed");
  // A second start changes only the mode.
  QDGlobals().gray.pat[0] = 0x11;
  // Together with the altered pattern byte this is a marker: a repeated start would put back 1 and
  // 0x55.
  SetRandomSeed(99);
  InitToolboxLayer(0, 1);
  check(GetLayerInitMode() == 1, "mode 1 after the second call");
  check(QDGlobals().gray.pat[0] == 0x11 && GetRandomSeed() == 99, "nothing else started again");
  std::fflush(stderr);
  // Ends the child without running exit handlers or static destructors, so nothing but the count
  // of failures decides the status.
  std::_Exit(failures == 0 ? 0 : 1);
}

TEST(LayerStartupDeathTest, TheLayerStartsOnceInItsOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StartTwiceAndCheck(), ::testing::ExitedWithCode(0), "");
}

// A full start installs the shipped themes into the user's themes folder
// and selects the one "settings.txt" names, else Aqua107, which the staged
// application folder holds, drawn by hand.
[[noreturn]] void StartWithThemesAndCheck(const char* settings) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char config[] = "/tmp/cavelo-start-themes-XXXXXX";
  // Status 2 tells a failed preparation from a failed check, which gives 1.
  if (!mkdtemp(config)) std::_Exit(2);
  // Must come before the start, so that the themes are installed in the temporary folder and not
  // in the user's real settings.
  setenv("XDG_CONFIG_HOME", config, 1);
  const std::string themes = std::string(config) + "/Vantrel Preferences/Themes/";
  // With settings, the themes folder already holds a minimal Night theme before the layer starts.
  // Without them the start finds no themes folder and has to create it.
  if (settings) {
    std::filesystem::create_directories(themes + "Night");
    WriteWholeFile(themes + "settings.txt", settings);
    WriteWholeFile(themes + "Night/Setup.txt", "DARKMODE 1\n");
  }
  SetApplicationFolderForTesting(std::string(CAVELO_APP_DIR) + "/");
  ResetLayerFoldersForTesting();
  InitToolboxLayer(0, 1);
  int failures = 0;
  auto check = [&](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "failed: %s\n", what);
      ++failures;
    }
  };
  // Checked in both runs: the shipped theme is installed even when the settings choose another.
  check(access((themes + "Aqua107/Setup.txt").c_str(), R_OK) == 0, "Aqua107 installed");
  check(access((themes + "Aqua107/MacWidgetClose.png").c_str(), R_OK) == 0, "its widget glyphs installed");
  const std::string expected = settings ? "Night" : "Aqua107";
  check(GetCurrentThemeName() == expected, "the theme chosen");
  check(IsThemeDrawnByHand() == !settings, "Aqua107 draws by hand, Night does not say so");
  // The overload with an error code does not throw, so a failed removal cannot change the result.
  // Removal has to happen here because _Exit runs no destructors.
  std::error_code ignored;
  std::filesystem::remove_all(config, ignored);
  std::fflush(stderr);
  std::_Exit(failures == 0 ? 0 : 1);
}

TEST(LayerStartupDeathTest, AFullStartInstallsTheThemesAndSelectsAqua107) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StartWithThemesAndCheck(nullptr), ::testing::ExitedWithCode(0), "");
}

TEST(LayerStartupDeathTest, AFullStartSelectsTheThemeTheSettingsName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The line break belongs to the case: the name is expected to match the Night folder without it.
  EXPECT_EXIT(StartWithThemesAndCheck("Night\n"), ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

TEST(LayerStartup, TheApplicationObjectPostsOpenAndPrintRequests) {
  EventHostProcs host;
  // Lets the queue hand back dropped high-level events, whose handles have to be released with
  // them.
  host.DiscardHighLevelEvent = DiscardHighLevelEvent;
  ScopedEventHost events(host);
  ResetEventQueue();
  char path[] = "/tmp/cavelo-app-object-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Only the existing file and its path are needed, not the open descriptor.
  close(fd);
  MyApplication::openFile(path);
  MyApplication::OxelLogile(path);
  MyApplication::openFile("/tmp/bad\x01name");  // refused: a control character
  // There is room for four events, so a request wrongly queued for the refused name would show in
  // the count.
  EventRecord queued[4];
  ASSERT_EQ(2, CopyQueuedEvents(queued, 4));
  EXPECT_EQ(kHighLevelEvent, queued[0].what);
  EXPECT_EQ(kHighLevelEvent, queued[1].what);
  // The event's message field carries a handle, which is dereferenced once more to reach the
  // request data. The events come out in the order they were posted: open, then print.
  const auto* first = reinterpret_cast<const HighLevelEventData*>(*reinterpret_cast<Handle>(queued[0].message));
  const auto* second = reinterpret_cast<const HighLevelEventData*>(*reinterpret_cast<Handle>(queued[1].message));
  EXPECT_EQ(kOpenDocumentEventCode, first->code);
  EXPECT_EQ(kPrintDocumentEventCode, second->code);
  ResetEventQueue();  // frees the requests' handles
  unlink(path);
}

}  // namespace

namespace {

// Global because a lambda used as a sink can capture nothing.
int gNestedSinkCalls = 0;

TEST(LayerStartup, AnErrorRaisedWhileTheAlertIsUpShowsNoSecondAlert) {
  gNestedSinkCalls = 0;
  PlatformSetAlertSink([](const char*, const char* const*, int, int) {
    ++gNestedSinkCalls;
    // If this call showed an alert, it would enter the sink again and the count would pass 1.
    ShowErrorAlert("%s", "raised from inside the alert");  // logged, not shown
    return 0;
  });
  ShowErrorAlert("%s", "first");
  EXPECT_EQ(1, gNestedSinkCalls);
  // The guard must be lifted once the alert closes, or this error would be lost and the count
  // would stay at 1.
  ShowErrorAlert("%s", "after it closed");  // the alert shows again
  EXPECT_EQ(2, gNestedSinkCalls);
  PlatformSetAlertSink(nullptr);
}

TEST(LayerStartup, ALongMessageIsCutTo8191Bytes) {
  // Static, so the sink can write to it without a capture.
  static size_t shownLength;
  PlatformSetAlertSink([](const char* text, const char* const*, int, int) {
    shownLength = std::strlen(text);
    return 0;
  });
  const std::string longText(10000, 'x');
  ShowErrorAlert("%s", longText.c_str());
  PlatformSetAlertSink(nullptr);
  // The limit applies to the message alone: of 10000 characters 8191 remain, and the heading is
  // added on top.
  EXPECT_EQ(std::strlen("The program has encountered an error:\n") + 8191, shownLength);
}

}  // namespace
