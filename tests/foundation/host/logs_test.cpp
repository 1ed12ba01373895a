/*
 * Checks the two text logs, the alert and trace output of a failure message, parameter
 * substitution in alert texts, and the keyboard tests. The log tests share a fixture that fixes
 * the folders, clock and time zone, so whole files can be compared with exact strings. Later tests
 * install host callbacks that write into global lists, and compare those lists after the calls.
 * Log run, clock, size cap, alert sink, parameter texts and language outlive a single test, so
 * whoever changes one sets it back or clears it.
 */
#include "foundation/host/logs.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/folder_env.h"
#include "foundation/host/host_procs.h"
#include "foundation/resources/language.h"
#include "foundation/time/time_services.h"
#include "foundation/host/window_services.h"
#include "platform/platform_alert.h"
#include "platform/platform_input.h"
#include "support/test_support.h"

namespace {

int64_t FixedUnixSeconds() { return 1772701625; }  // 2026-03-05 09:07:05 UTC
// The stamp the logs must print for the fixed clock: day before month, no leading zeros in the
// date, two digits for each part of the time.
const char kStamp[] = "5/3/2026 09:07:05";

// Counts newline characters, so a last piece of text without a newline is not counted.
size_t CountLines(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// Private home and configuration folders (the preferences folder found
// afresh), a fixed clock in UTC and a fresh run of the log.
class Logs : public testing::Test {
 protected:
  Logs() {
    std::filesystem::create_directories(folders_.Config());  // made at start-up
    zone_.emplace("TZ", "UTC0");
    // The C library takes up a changed TZ here; without this call the stamps could still follow
    // the machine's own zone.
    tzset();
    // The clock is in place before the log starts afresh, so that whatever the new run stamps
    // already carries the fixed time.
    SetCalendarClockForTesting(FixedUnixSeconds);
    ResetAppLogForTesting();
  }
  // Undoes the process-wide settings, since the next test runs in the same process and would
  // otherwise inherit this clock, cap and log run.
  ~Logs() override {
    ResetAppLogForTesting();
    SetCalendarClockForTesting(nullptr);
    SetLayerLogSizeCapForTesting(0);
    // The zone is held in an optional so that it can end here, ahead of tzset. Left to ordinary
    // member destruction it would end after this body, too late for that call.
    zone_.reset();
    tzset();
  }

  std::string PrefsFile(const char* name) const { return folders_.Prefs() + name; }
  std::string UserPrefsFile(const char* name) const { return folders_.Config() + name; }

  FolderEnv folders_;
  std::optional<ScopedEnv> zone_;
};

// Builds one complete log line: Line(1, "Starting") gives "1 5/3/2026 09:07:05 Starting" and a
// newline.
std::string Line(int number, const std::string& text) {
  return std::to_string(number) + " " + kStamp + " " + text + "\n";
}

// Plays three runs in one process, with a reset between them. After the first line of each new
// run, the backup must hold exactly the run before, and numbering must be back at 1.
TEST_F(Logs, SecondRunKeepsTheFirstRunAsBackupAndStartsAtLineOne) {
  testing::internal::CaptureStderr();
  WriteAppLogLine("%s", "Starting");
  WriteAppLogLine("Closing after %d s", 12);
  const std::string firstRunStderr = testing::internal::GetCapturedStderr();
  const std::string firstRun = Line(1, "Starting") + Line(2, "Closing after 12 s");
  EXPECT_EQ(ReadWholeFile(PrefsFile("CV-log.txt")), firstRun);
  EXPECT_EQ(firstRunStderr, firstRun);  // the same lines go to standard error
  EXPECT_FALSE(std::filesystem::exists(PrefsFile("CV-log.bak.txt")));

  ResetAppLogForTesting();  // the program starts again
  // Capturing here just keeps the log's copy on standard error out of the test output; the text is
  // thrown away.
  testing::internal::CaptureStderr();
  WriteAppLogLine("%s", "Starting");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadWholeFile(PrefsFile("CV-log.bak.txt")), firstRun);
  EXPECT_EQ(ReadWholeFile(PrefsFile("CV-log.txt")), Line(1, "Starting"));

  // A third run replaces the older backup.
  ResetAppLogForTesting();
  testing::internal::CaptureStderr();
  WriteAppLogLine("%s", "Third");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadWholeFile(PrefsFile("CV-log.bak.txt")), Line(1, "Starting"));
  EXPECT_EQ(ReadWholeFile(PrefsFile("CV-log.txt")), Line(1, "Third"));

  char name[32], backup[32];
  GetLogFileNames(name, backup);
  EXPECT_STREQ(name, "CV-log.txt");
  EXPECT_STREQ(backup, "CV-log.bak.txt");
  // Both outputs may be null; the check is that the call returns.
  GetLogFileNames(nullptr, nullptr);
}

TEST_F(Logs, LinesAfterTheTwoThousandthAreDroppedAfterTheNotice) {
  testing::internal::CaptureStderr();
  for (int i = 1; i <= 2001; ++i) WriteAppLogLine("line %d", i);
  testing::internal::GetCapturedStderr();
  const std::string log = ReadWholeFile(PrefsFile("CV-log.txt"));
  // The notice ends without a newline, so it adds nothing to this count.
  EXPECT_EQ(CountLines(log), 2000u);
  const std::string tail = Line(2000, "line 2000") + "Too many lines, aborting";
  // The subtraction below is unsigned: with a log shorter than the tail it would wrap round, and
  // substr would throw instead of giving a readable failure.
  ASSERT_GE(log.size(), tail.size());
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
  EXPECT_EQ(log.find("line 2001"), std::string::npos);
  EXPECT_EQ(log.substr(0, Line(1, "line 1").size()), Line(1, "line 1"));
}

// Text from outside goes in as an argument, not as the format. A second pass of formatting would
// take its %s, %n and %d for conversions with no arguments behind them.
TEST_F(Logs, OutsideTextStandsLiterallyInBothLogs) {
  const char outside[] = "50% done %s %n %d";
  testing::internal::CaptureStderr();
  WriteAppLogLine("%s", outside);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadWholeFile(PrefsFile("CV-log.txt")), Line(1, outside));

  WriteLogLine("%s", outside);
  const std::string layerLog = ReadWholeFile(UserPrefsFile("LogOxel.txt"));
  ASSERT_FALSE(layerLog.empty());
  // The layer log counts lines for the whole process: compare what follows the number.
  const std::string expected = std::string(" ") + kStamp + " " + outside + "\n";
  // Cuts off everything before the first space, so a line starting "37 5/3/2026" is compared from
  // " 5/3/2026" on.
  EXPECT_EQ(layerLog.substr(layerLog.find(' ')), expected);
  EXPECT_EQ(CountLines(layerLog), 1u);
}

// Sends 70000 characters to both logs. The application log keeps 63999 of them and the layer log
// 1023, and in each the line still ends with its newline.
TEST_F(Logs, LongTextIsCutAtEachChannelsLimit) {
  const std::string longText(70000, 'x');
  testing::internal::CaptureStderr();
  WriteAppLogLine("%s", longText.c_str());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadWholeFile(PrefsFile("CV-log.txt")), Line(1, std::string(63999, 'x')));

  WriteLogLine("%s", longText.c_str());
  const std::string layerLog = ReadWholeFile(UserPrefsFile("LogOxel.txt"));
  EXPECT_NE(layerLog.find(std::string(" ") + std::string(1023, 'x') + "\n"), std::string::npos);
  // Together with the search above this pins the length: a run of 1023 is there, a run of 1024 is
  // not.
  EXPECT_EQ(layerLog.find(std::string(1024, 'x')), std::string::npos);
}

TEST_F(Logs, LayerLogIsMovedAsideOnceItPassesItsCap) {
  SetLayerLogSizeCapForTesting(200);
  // Each line takes 32 characters plus the digits of its number. Ten lines with numbers of up to
  // five digits make 330 to 370 bytes, enough to pass 200 once but short of the 400 that two moves
  // would need.
  for (int i = 0; i < 10; ++i) WriteLogLine("layer line %d", i);
  const std::string current = ReadWholeFile(UserPrefsFile("LogOxel.txt"));
  const std::string backup = ReadWholeFile(UserPrefsFile("LogOxel.bak.txt"));
  EXPECT_GE(backup.size(), 200u);
  EXPECT_LT(current.size(), 200u);
  // Ten short lines make one move: together the two files hold every line, in order.
  std::string all = backup + current;
  for (int i = 0; i < 10; ++i) {
    const std::string text = " layer line " + std::to_string(i) + "\n";
    const size_t at = all.find(text);
    ASSERT_NE(at, std::string::npos) << i;
    // Erasing from the start through the match also drops the line's number and stamp. A line
    // standing too early would be erased with it, and its own search would then fail, which is how
    // the order is checked.
    all.erase(0, at + text.size());
  }
  EXPECT_TRUE(all.empty());
}

// Captures the alerts (after substitution) and the trace lines.
std::vector<std::string> gAlerts;
// The callbacks capture nothing, so they reach their records through globals; a test clears these
// before it relies on their contents.
std::vector<std::string> gTrace;

// Makes a host whose alert callback expands the four parameter texts while the alert is being
// shown, and stores "id:text0|text1|text2|text3". An alert with just the first text thus ends in
// "|||". The callback answers 1, as if a button had been chosen.
FoundationHostProcs RecordingHost() {
  return {.Alert = [](int16_t alertId, void*) -> int16_t {
            // Room for the longest case: four texts of 255 bytes and three bars make 1023 bytes.
            char text[2048];
            SubstituteParamText("^0|^1|^2|^3", text, sizeof text);
            gAlerts.push_back(std::to_string(alertId) + ":" + text);
            return 1;
          },
          .PlayerDebugLog = [](const char* text) { gTrace.emplace_back(text); }};
}

TEST(Collapse, ShowsOutsideTextLiterallyInAlert300AndTracesIt) {
  gAlerts.clear();
  gTrace.clear();
  ScopedFoundationHost host(RecordingHost());
  // Leftovers in all four texts: the expected "|||" shows that Collapse replaces the first and
  // empties the other three.
  ParamText("old", "old", "old", "old");
  // The percent signs and the ^1 must both come through unchanged, so the message may be neither
  // formatted nor substituted a second time.
  Collapse("%s", "%s %n ^1 50%");
  Collapse("Can't create folder '%s'", "Tmp/");
  EXPECT_EQ(gAlerts, (std::vector<std::string>{"300:%s %n ^1 50%|||", "300:Can't create folder 'Tmp/'|||"}));
  EXPECT_EQ(gTrace, (std::vector<std::string>{"Collapse : %s %n ^1 50%", "Collapse : Can't create folder 'Tmp/'"}));

  gAlerts.clear();
  Collapse("%s", std::string(600, 'y').c_str());
  // Stops here if no alert came, because the next check reads element 0.
  ASSERT_EQ(gAlerts.size(), 1u);
  // 511 bytes formatted; the alert texts hold 255 of them.
  EXPECT_EQ(gAlerts[0], "300:" + std::string(255, 'y') + "|||");
  EXPECT_EQ(gTrace.back(), "Collapse : " + std::string(511, 'y'));
}

// Points at the running test's own vector so that the captureless sink can reach it; it must be
// null again before that vector is gone.
std::vector<std::string>* gSinkTexts = nullptr;

// An answer of -1 from the host sends the alert on to the platform sink. Another answer, here 2,
// is returned to the caller, and the sink sees nothing more.
TEST(Collapse, AnAlertTheLayerCannotShowFallsBackToTheBuiltInForm) {
  std::vector<std::string> sink;
  gSinkTexts = &sink;
  PlatformSetAlertSink([](const char* text, const char* const*, int, int) {
    gSinkTexts->emplace_back(text);
    return 0;
  });
  {
    // The layer answers -1: alert 300 is in no open resource file.
    ScopedFoundationHost host({.Alert = [](int16_t, void*) -> int16_t { return -1; }});
    Collapse("%s", "File Woxel/kchr.rsr not found.");
  }
  {
    ScopedFoundationHost host({.Alert = [](int16_t, void*) -> int16_t { return 2; }});
    EXPECT_EQ(Alert(300, nullptr), 2);
  }
  // The sink is removed before the pointer is cleared, so no alert can arrive in between and write
  // through null.
  PlatformSetAlertSink(nullptr);
  gSinkTexts = nullptr;
  // Exactly one text: the second alert, answered with 2, did not reach the sink.
  EXPECT_EQ(sink, (std::vector<std::string>{"File Woxel/kchr.rsr not found."}));
}

// The limit covers the formatted text as a whole: "7-" takes two of the 511 bytes, which leaves
// 509 for the letters. The newline comes on top of the limit.
TEST(DebugPrintf, WritesOutsideTextLiterallyAndCutsAt511Bytes) {
  testing::internal::CaptureStderr();
  DebugPrintf("%s", "%s %n 100%");
  DebugPrintf("%d-%s", 7, std::string(600, 'z').c_str());
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "%s %n 100%\n7-" + std::string(509, 'z') + "\n");
}

// Inserted text is copied as it is, even when it contains ^0 or ^3. A null text counts as empty,
// and a caret without a digit from 0 to 3 behind it stays in place.
TEST(ParamTextEscaping, SubstitutedTextIsNeverExpandedAgain) {
  ParamText("keep ^1 and ^0 here", "ONE", nullptr, "^3^3");
  char out[512];
  SubstituteParamText("[^0] [^1] [^2] [^3] ^4 ^", out, sizeof out);
  EXPECT_STREQ(out, "[keep ^1 and ^0 here] [ONE] [] [^3^3] ^4 ^");

  // "ONEONEONE" needs nine characters; eight bytes hold seven and the terminating zero, so the
  // third replacement is cut after its first letter.
  char small[8];
  SubstituteParamText("^1^1^1", small, sizeof small);
  EXPECT_STREQ(small, "ONEONEO");
  // The four texts are global, so they are emptied for whatever test comes next.
  ParamText(nullptr, nullptr, nullptr, nullptr);
}

TEST(WarnProgramOutOfDate, Only261WarnsAndOnlyOnceARun) {
  struct Case {
    int16_t language;
    const char* message;
  };
  // Language 3 gets the same words as language 1, while 0 has a French text written without
  // accents.
  const Case cases[] = {
      {1, "Cavelo Player is out of date, please download and install the latest version."},
      {3, "Cavelo Player is out of date, please download and install the latest version."},
      {0, "Cavelo Player est plus ancien qu'un des fichiers. Telechargez et installez la derniere version."},
  };
  const int16_t savedLanguage = GetInterfaceLanguage();
  ScopedFoundationHost host(RecordingHost());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    // Begins a new run for each language; the warning comes once a run, so a second round in the
    // same run would stay silent.
    ResetAppLogForTesting();
    SetInterfaceLanguage(c.language);
    gAlerts.clear();
    WarnProgramOutOfDate(260);
    EXPECT_TRUE(gAlerts.empty());
    EXPECT_FALSE(IsDocumentTooNew());
    WarnProgramOutOfDate(261);
    // The repeated call must add nothing: the list compared below holds a single alert.
    WarnProgramOutOfDate(261);
    EXPECT_TRUE(IsDocumentTooNew());
    EXPECT_EQ(gAlerts, (std::vector<std::string>{std::string("300:") + c.message + "|||"}));
  }
  ResetAppLogForTesting();
  SetInterfaceLanguage(savedLanguage);
}

// For each key, the general test and the key's own function must give the same answer, both
// pressed and released. The raw key map is then checked bit by bit.
TEST(KeyTests, KeyMapBitsAndTheModifierTestsAgree) {
  struct Case {
    uint16_t key;
    int16_t (*test)();
  };
  const Case cases[] = {{55, IsCommandKeyDown}, {56, IsShiftKeyDown}, {53, IsEscapeKeyDown}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Pressed first and released second, so the key is up again when the round ends.
    for (bool down : {true, false}) {
      PlatformSetKeyDown(c.key, down);
      EXPECT_EQ(IsKeyDown(c.key), down ? 1 : 0);
      EXPECT_EQ(c.test(), IsKeyDown(c.key));
    }
  }
  // Key k is bit ((k mod 32) XOR 24) of word k / 32: Command is bit 15 of word 1.
  PlatformSetKeyDown(55, true);
  uint32_t map[4];
  GetKeys(map);
  EXPECT_EQ(map[0], 0u);
  EXPECT_EQ(map[1], 1u << 15);
  EXPECT_EQ(IsShiftKeyDown(), 0);
  PlatformSetKeyDown(55, false);
  // Four words of 32 bits cover keys 0 to 127; a number beyond them reads as not pressed.
  EXPECT_EQ(IsKeyDown(200), 0);
}

}  // namespace
