// The start-up's fixed order with every step faked, and where a missing
// installation identifier or resource file ends it.
#include "player/player_startup.h"
#include "player/player_identity.h"
#include "player/startup_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/files/bundle_paths.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/resource_file.h"
#include "player/instance/document_loading.h"
#include "support/test_support.h"
#include "text/chords/chord_diagrams.h"
#include "ui/events/command_files.h"
#include "ui/events/request_recorder.h"

namespace {

// The fakes capture nothing, so they reach the test through these globals: they append to the step
// list, answer with the values below and read them at the moment of the call.
std::vector<std::string> gSteps;
std::string gIdentifier;
// What the two faked open steps return as the file reference. The cases below use 3 and 4 for an
// opened file, and -43, 0 and -1 for one that could not be opened.
int16_t gProgramFile = 0;
int16_t gSharedFile = 0;
bool gAnotherRuns = false;
std::vector<std::string> gHandedOver;

void Note(const std::string& step) { gSteps.push_back(step); }

// Builds a full set of start-up steps in which each one notes its name and, where a result is
// wanted, returns the canned value. The tests compare the notes with a list, so rewording a note
// means changing the expected lists too.
PlayerStartupProcs Fakes() {
  PlayerStartupProcs p;
  p.HandOverToRunningPlayer = [](const std::vector<std::string>& files) {
    Note("hand over");
    gHandedOver = files;
    return gAnotherRuns;
  };
  p.PushPath = [] { Note("push"); };
  p.PopPath = [] { Note("pop"); };
  p.InitLayerServices = [] { Note("layer"); };
  p.SelectTheme = [] { Note("theme"); };
  p.CreateApplicationFolders = []() -> std::string {
    Note("folders");
    return gIdentifier;
  };
  p.EnterResourceFolder = []() -> std::string {
    Note("resource folder");
    // This path comes back in the message about the missing program resource file, which shows
    // that the message is built from the result of this step.
    return "/opt/cavelo";
  };
  p.OpenProgramResourceFile = []() -> int16_t {
    Note("program file");
    return gProgramFile;
  };
  p.OpenSharedResourceFile = []() -> int16_t {
    Note("shared file");
    return gSharedFile;
  };
  p.InitEngine = [] { Note("engine"); };
  p.LoadLanguageChoice = [] { Note("language choice"); };
  p.RegisterExitHandler = [](void (*handler)()) {
    // The handler is identified by its address and not called or registered, so no clean-up or
    // saving of preferences happens when the test program ends.
    Note(handler == PlayerCleanupAtExit ? "exit: cleanup" : handler == SavePlayerPrefsAtExit ? "exit: prefs" : "exit: ?");
  };
  p.FindDocumentsFolder = [] { Note("documents"); };
  p.ChooseDefaultLanguage = [] { Note("default language"); };
  p.WriteAppLog = [](const char* line) { Note(std::string("app log: ") + line); };
  p.WriteLayerLog = [](const char* line) { Note(std::string("layer log: ") + line); };
  p.OpenLanguageResourceFile = [] { Note("language file"); };
  p.WriteAppPathFile = [] { Note("app path"); };
  p.ReadCommandFile = [] { Note("command file"); };
  p.RunMainLoop = [] { Note("main loop"); };
  // Unlike a real exit this one returns, so PlayerMain has to stop by itself afterwards. The tests
  // rely on that when they expect the exit note to be the last step.
  p.Exit = [](int code) { Note("exit " + std::to_string(code)); };
  return p;
}

// Resets the globals before each test to values with which a start succeeds, so a test only
// changes what it is about.
class PlayerStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gSteps.clear();
    gIdentifier = "0123456789abcdef";
    gProgramFile = 3;
    gSharedFile = 4;
    gAnotherRuns = false;
    gHandedOver.clear();
  }
  // Installs the fakes for the lifetime of the fixture object, which GoogleTest creates anew for
  // each test.
  ScopedPlayerStartup fakes_{Fakes()};
};

TEST_F(PlayerStartupTest, StepsRunInTheirFixedOrder) {
  // No arguments at all, not even a program name, must be accepted. The start then returns 0
  // without the exit step being called.
  EXPECT_EQ(PlayerMain(0, nullptr), 0);
  // The push and the pop enclose the steps up to the opening of the program file, and the shared
  // file is opened after the pop. The clean-up handler is registered before the documents folder
  // is looked for, the preferences handler only once a default language is chosen.
  const std::vector<std::string> expected = {
      "hand over", "push", "layer", "theme", "folders", "resource folder", "program file", "pop", "shared file", "engine",
      "language choice", "exit: cleanup", "documents", "default language", "exit: prefs", "app log: Starting",
      "language file", "app path", "command file", "main loop"};
  EXPECT_EQ(gSteps, expected);
}

// With another player running, a start gives it its files and ends with
// status 0 before the layer, a window or any file of its own.
TEST_F(PlayerStartupTest, ASecondStartHandsItsFilesOverAndEndsFirstOfAll) {
  gAnotherRuns = true;
  std::string first = "/d/a.mid", second = "/d/b b.mus";
  // The first argument is the program's name and must not be handed over. The count passed is 3,
  // without the closing null pointer.
  char* argv[] = {const_cast<char*>("cavelo-player"), first.data(), second.data(), nullptr};
  EXPECT_EQ(PlayerMain(3, argv), 0);
  EXPECT_EQ(gSteps, (std::vector<std::string>{"hand over", "exit 0"}));
  EXPECT_EQ(gHandedOver, (std::vector<std::string>{first, second}));
}

// One way for a start to fail. Each row spoils a single input and keeps the others valid, so the
// step that ends the start is known.
struct FailedStart {
  const char* what;
  std::string identifier;
  int16_t programFile, sharedFile;
  int code;
  std::vector<std::string> tail;  // the steps from the failing one on
};

TEST_F(PlayerStartupTest, AFailedStartEndsBeforeAnythingIsWritten) {
  // The code is both the expected return value and the status given to the exit step: 0 without an
  // identifier, -1 without the program file, -2 without the shared one. For the shared file a
  // reference of 0 fails just as a negative one does.
  const FailedStart cases[] = {
      {"no installation identifier", "", 3, 4, 0, {"folders", "exit 0"}},
      {"no program resource file",
       "id",
       -43,
       4,
       -1,
       {"program file",
        "layer log: Ressource file '/opt/cavelo/Cavelo Player.rsr' not found please reinstall the application.\n",
        "exit -1"}},
      {"no shared resource file", "id", 3, 0, -2, {"shared file", "exit -2"}},
      {"a shared file reference below zero", "id", 3, -1, -2, {"shared file", "exit -2"}},
  };
  for (const FailedStart& c : cases) {
    // SetUp runs once for the whole test, not for each row, so the step list has to be emptied
    // here.
    gSteps.clear();
    gIdentifier = c.identifier;
    gProgramFile = c.programFile;
    gSharedFile = c.sharedFile;
    EXPECT_EQ(PlayerMain(0, nullptr), c.code) << c.what;
    // Guards the subtraction below, which would step in front of the list's beginning if fewer
    // steps ran than the tail holds.
    ASSERT_GE(gSteps.size(), c.tail.size()) << c.what;
    const std::vector<std::string> tail(gSteps.end() - static_cast<std::ptrdiff_t>(c.tail.size()), gSteps.end());
    EXPECT_EQ(tail, c.tail) << c.what;
    // No exit handler (the preferences), no log line, no app-path file.
    for (const std::string& step : gSteps) {
      // Searching backwards from position 0 tests for a prefix. The colon separates a handler's
      // registration, "exit: prefs", from the end itself, "exit -1".
      EXPECT_NE(step.rfind("exit:", 0), 0u) << c.what << ": " << step;
      EXPECT_NE(step.rfind("app", 0), 0u) << c.what << ": " << step;
    }
  }
}

TEST(PlayerIdentity, NameAndIndex) {
  // Exactly enough room: 13 characters for the name and one for the terminating zero.
  char name[14];
  GetProductName(name, sizeof name);
  EXPECT_STREQ(name, "Cavelo Player");
  EXPECT_EQ(GetProductIndex(), 4);
  EXPECT_EQ(MissingResourceFileMessage("/a b"),
            "Ressource file '/a b/Cavelo Player.rsr' not found please reinstall the application.\n");
}

// Files named on the command line reach the loop as the desktop's open
// requests, in their order; the fixed steps run as without them.
// More files than the event queue's 20 slots: each reaches the loop, in
// order, held back until there is room as a command file's lines are.
TEST_F(PlayerStartupTest, FilesNamedAtStartWaitForTheLoopAsOpenRequests) {
  TempFolder folder;
  std::vector<std::string> files;
  // These are only names; the test writes no files, because it checks the requests and not the
  // opening of documents.
  for (int i = 0; i < 30; ++i) files.push_back(folder.File("tune " + std::to_string(i) + ".mid"));
  std::string name = "cavelo-player";
  std::vector<char*> argv = {name.data()};
  // The pointers refer to the strings' own buffers, so the list of files must not grow or change
  // after this.
  for (std::string& f : files) argv.push_back(f.data());
  argv.push_back(nullptr);
  // Held requests outlive a start, so they are cleared here and again at the end to keep tests
  // from seeing each other's files.
  ResetCommandFilesForTesting();
  RequestRecorder recorder;
  EXPECT_EQ(PlayerMain(static_cast<int>(argv.size()) - 1, argv.data()), 0);
  EXPECT_EQ("main loop", gSteps.back());
  // With 30 files and 20 slots, posting and emptying the queue have to alternate. The limit of ten
  // passes lets a lost request end in the size check below instead of an endless loop.
  for (int pass = 0; pass < 10 && recorder.requests.size() < files.size(); ++pass) {
    PostHeldLauncherRequests();
    recorder.TakeAll();
  }
  ASSERT_EQ(files.size(), recorder.requests.size());
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(kOpenDocumentEventCode, recorder.requests[i].code);
    EXPECT_EQ(files[i], recorder.requests[i].path);
  }
  ResetCommandFilesForTesting();
}

// The chord diagrams resource lands as "Chords.dat" in the cache folder,
// byte for byte, and becomes the program's dictionary.
TEST(PlayerChordExport, TheResourceIsWrittenToTheCacheAndReadBack) {
  TempFolder cache;
  SetCacheFolderForTesting(cache.path());
  // Starts without a dictionary, so that the one found later must come from the installation.
  SetGlobalDiagramDictionary(nullptr);
  EXPECT_FALSE(InstallChordDictionary()) << "no resource file open";
  SetApplicationFolderForTesting(std::string(CAVELO_APP_DIR) + "/");
  const int16_t file = OpenResFile("Cavelo Player.rsr");
  SetApplicationFolderForTesting("");
  ASSERT_GT(file, 0);
  Handle resource = GetResource(MakeTag("Chor"), 128);
  ASSERT_NE(nullptr, resource);
  // The copy is made before the resource is released and with an explicit length, since the data
  // may hold zero bytes.
  const std::string bytes(*resource, static_cast<size_t>(GetHandleSize(resource)));
  ReleaseResource(resource);
  EXPECT_TRUE(InstallChordDictionary());
  CloseResFile(file);
  EXPECT_EQ(bytes, ReadWholeFile(cache.File("Cache/Chords.dat")));
  const int32_t entries = CountDiagramEntries(GlobalDiagramDictionary());
  EXPECT_GT(entries, 0);

  // A library file that cannot be read keeps the dictionary there was;
  // a good one replaces it.
  const struct {
    const char* name;
    std::string bytes;
    bool read;
  } files[] = {{"missing.dat", "", false},
               {"short.dat", bytes.substr(0, bytes.size() / 3), false},
               {"again.dat", bytes, true}};
  // A row with empty bytes is never written, which makes it the missing file; the short one holds
  // the first third of the good data. The entry count must be the same after every row, since the
  // good file repeats the installed data.
  for (const auto& f : files) {
    if (!f.bytes.empty()) WriteWholeFile(cache.File(f.name), f.bytes);
    DiagramDictionary before = GlobalDiagramDictionary();
    EXPECT_EQ(LoadChordLibrary(cache.File(f.name).c_str()), f.read) << f.name;
    EXPECT_EQ(CountDiagramEntries(GlobalDiagramDictionary()), entries) << f.name;
    if (!f.read) {
      EXPECT_EQ(GlobalDiagramDictionary(), before) << f.name << ": the old dictionary stays";
    }
  }
  SetGlobalDiagramDictionary(nullptr);
  SetCacheFolderForTesting("");
}

}  // namespace

// The percentile is an element of the sorted steps, not a value between two of them: over 1 to 100
// the 50th is 50. Percentages below 0 act like 0 and give the smallest step, those above 100 give
// the largest.
TEST(IdleStepProbe, PercentilesAreNearestRanks) {
  std::vector<double> steps;
  for (int i = 100; i >= 1; --i) steps.push_back(i);  // 1..100, unsorted
  const struct {
    double p, expected;
  } cases[] = {{50, 50}, {99, 99}, {100, 100}, {0, 1}, {1, 1}, {-5, 1}, {250, 100}};
  for (const auto& c : cases) EXPECT_EQ(IdleStepPercentile(steps, c.p), c.expected) << c.p;
  // Without any steps the answer is 0, so a caller needs no check of its own for an empty list.
  EXPECT_EQ(IdleStepPercentile({}, 50), 0);
  EXPECT_EQ(IdleStepPercentile({7}, 99), 7);
  // One slow step in a hundred fast ones shows at p99 only past 1 %.
  std::vector<double> mostlyFast(99, 10.0);
  // Of the 100 steps the slow one holds rank 100. The 99th percentile takes rank 99, which is
  // still 10.
  mostlyFast.push_back(5000.0);
  EXPECT_EQ(IdleStepPercentile(mostlyFast, 50), 10.0);
  EXPECT_EQ(IdleStepPercentile(mostlyFast, 99), 10.0);
  EXPECT_EQ(IdleStepPercentile(mostlyFast, 100), 5000.0);
}
