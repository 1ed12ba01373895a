/*
 * Tests the command file through which a launcher or a second start passes open and print lines to
 * the running program. ReadLauncherCommandFile takes the file away and posts a request for each
 * line it accepts; a RequestRecorder then takes the queued requests and keeps those that reach its
 * handler. Requests that the queue has no room for are held and posted on later reads. The last
 * tests cover the lock that decides which process is the running one and the call that asks it to
 * activate. Each test has its own configuration folder.
 */
#include "ui/events/command_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/files/bundle_paths.h"
#include "foundation/files/request_files.h"
#include "foundation/files/single_instance.h"
#include "support/test_support.h"
#include "ui/events/request_recorder.h"

namespace {

class CommandFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The queue and the held requests live outside the fixture, so they are reset both before and
    // after a test.
    ResetEventQueue();
    ResetCommandFilesForTesting();
    std::filesystem::create_directories(docs_.File("Music"));
    // Comes before the name is asked for, since the "Vtl" given here becomes part of it.
    WriteAppPathCommandFile("Vtl");
    commandFile_ = GetLauncherCommandFileName();
    ASSERT_FALSE(commandFile_.empty());
  }
  void TearDown() override {
    ResetCommandFilesForTesting();
    ResetEventQueue();
  }
  std::string Doc(const std::string& name) { return docs_.File("Music/" + name); }
  bool CommandFileExists() { return std::filesystem::exists(commandFile_); }

  // Members are built in the order of their declaration: config_ must stand before configHome_,
  // which points XDG_CONFIG_HOME at it. Both are ready before SetUp asks for a file name.
  TempFolder config_;
  ScopedEnv configHome_{"XDG_CONFIG_HOME", config_.path()};
  TempFolder docs_;
  std::string commandFile_;
};

TEST_F(CommandFiles, TheFilesHaveTheirNamesInThePrivateFolder) {
  const std::string folder = config_.File("VantrelManager");
  EXPECT_EQ(commandFile_, folder + "/VantrelManagerVtl.cmd");
  EXPECT_EQ(GetAppPathCommandFileName(), folder + "/VantrelManagerAppVtl.cmd");
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions, which must be the owner's alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(CommandFiles, OpenAndPrintLinesGiveAnOpenRequestTheDroppedPrintAndNoFileLeft) {
  RequestRecorder recorder;
  WriteWholeFile(commandFile_, "open " + Doc("A.mus") + "\nprint " + Doc("B.mus") + "\n");
  // Reading only posts the requests. They are handled in TakeAll, which returns one result for
  // each in the order of the lines.
  ReadLauncherCommandFile();
  EXPECT_FALSE(CommandFileExists());
  // The print request has no handler in the player: -1708, dropped.
  EXPECT_EQ(recorder.TakeAll(), (std::vector<OSErr>{noErr, kAENoHandlerErr}));
  ASSERT_EQ(recorder.requests.size(), 1u);
  EXPECT_EQ(recorder.requests[0].code, kOpenDocumentEventCode);
  EXPECT_EQ(recorder.requests[0].path, Doc("A.mus"));
}

TEST_F(CommandFiles, TheApplicationsActivationReadsTheCommandFile) {
  EventHostProcs host;
  host.ReadCommandFile = ReadLauncherCommandFile;
  ScopedEventHost withHost(host);
  RequestRecorder recorder;
  WriteWholeFile(commandFile_, "open " + Doc("A.mus") + "\nprint " + Doc("B.mus") + "\n");
  PlatformEvent focus;
  focus.kind = kPlatformFocusGained;
  // The pump turns the gained focus into a resume event and calls the host's ReadCommandFile on
  // the way, so the file is already gone when GetNextEvent returns.
  PlatformInjectEvent(focus);
  EventRecord event{};
  // The mask is 1 << 15 and asks for kind 15 alone, which leaves the posted requests in the queue
  // for TakeAll.
  ASSERT_TRUE(GetNextEvent(0x8000, &event));  // the resume event (kind 15)
  EXPECT_EQ(event.message, kResumeMessage);
  EXPECT_FALSE(CommandFileExists());
  EXPECT_EQ(recorder.TakeAll(), (std::vector<OSErr>{noErr, kAENoHandlerErr}));
  ASSERT_EQ(recorder.requests.size(), 1u);
  EXPECT_EQ(recorder.requests[0].path, Doc("A.mus"));
  ResetEventPump();
}

TEST_F(CommandFiles, LinesAndWhatTheyPost) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> opened;
  };
  const std::string a = Doc("a.mus"), b = Doc("b b.mus");
  // A tab separates the word from the path but refuses the line when it is inside the path. A
  // refused line does not stop those after it: in that case b is opened from the second line. The
  // junk case gives its length, 12, because a plain C string would end at the first zero byte.
  const Case kCases[] = {
      {"empty file", "", {}},
      {"open with no path", "open\nopen \n", {}},
      {"another word", "play " + a + "\nOPEN " + a + "\n", {}},
      {"blanks before the word and the path", "  open   " + b + "\n", {b}},
      {"last line without a line break", "open " + a, {a}},
      {"a tab after the word", "open\t" + a + "\n", {a}},
      {"blank lines between", "\n\nopen " + a + "\n\n", {a}},
      {"a tab refuses the line, the rest is not read", "open " + a + "\topen " + b + "\nopen " + b + "\n", {b}},
      {"carriage return refuses the line", "open " + a + "\r\n", {}},
      {"a line over 1023 bytes is refused whole", "open /" + std::string(2000, 'x') + "\nopen " + a + "\n", {a}},
      {"high bytes are taken", "open " + Doc("caf\xc3\xa9.mus") + "\n", {Doc("caf\xc3\xa9.mus")}},
      {"binary junk", std::string("\0\x01\xff open\x00 x\n", 12) + "open " + a + "\n", {a}},
  };
  for (const Case& c : kCases) {
    // A new recorder for each case keeps the requests of one out of the next.
    RequestRecorder recorder;
    WriteWholeFile(commandFile_, c.text);
    ReadLauncherCommandFile();
    EXPECT_FALSE(CommandFileExists()) << c.name;
    recorder.TakeAll();
    std::vector<std::string> opened;
    for (const RecordedRequest& r : recorder.requests) opened.push_back(r.path);
    EXPECT_EQ(opened, c.opened) << c.name;
  }
}

TEST_F(CommandFiles, NoFileNoRequest) {
  RequestRecorder recorder;
  ReadLauncherCommandFile();
  EXPECT_TRUE(recorder.TakeAll().empty());
}

TEST_F(CommandFiles, MoreRequestsThanTheQueueHoldsAreHeldNotLost) {
  RequestRecorder recorder;
  std::string text;
  for (int i = 0; i < 50; ++i) text += "open " + Doc("n" + std::to_string(i) + ".mus") + "\n";
  WriteWholeFile(commandFile_, text);
  ReadLauncherCommandFile();
  EXPECT_FALSE(CommandFileExists());
  EXPECT_GT(CountHeldLauncherRequests(), 0);
  // A request appended meanwhile waits in the file behind the held ones.
  AppendToRequestFile(commandFile_, "open " + Doc("late.mus") + "\n");
  // Each pass empties the queue, and the read after it moves held requests into the free places.
  // The late line is taken up only behind them, so it comes out last, at index 50.
  for (int pass = 0; pass < 10; ++pass) {
    recorder.TakeAll();
    ReadLauncherCommandFile();
  }
  // The last read may have posted more, so the queue is emptied once again before counting.
  recorder.TakeAll();
  ASSERT_EQ(recorder.requests.size(), 51u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(recorder.requests[size_t(i)].path, Doc("n" + std::to_string(i) + ".mus"));
  EXPECT_EQ(recorder.requests[50].path, Doc("late.mus"));
}

TEST_F(CommandFiles, TheAppPathFileHoldsTheApplicationPathWithNoLineBreak) {
  TempFolder app;
  SetApplicationFolderForTesting(app.path() + "/");
  // SetUp wrote this file once already, before the folder was changed, so the comparison below
  // also shows that the old contents are replaced.
  WriteAppPathCommandFile("Vtl");
  char expected[1024];
  ASSERT_TRUE(GetAppBundlePathNoExt(expected, sizeof expected));
  const std::string written = ReadWholeFile(GetAppPathCommandFileName());
  EXPECT_EQ(written, expected);
  EXPECT_EQ(written.find('\n'), std::string::npos);
  EXPECT_EQ(written.rfind(".app"), std::string::npos);
  // Rewritten, not appended, at the next start.
  WriteAppPathCommandFile("Vtl");
  EXPECT_EQ(ReadWholeFile(GetAppPathCommandFileName()), written);
  SetApplicationFolderForTesting("");
}

TEST_F(CommandFiles, AFolderOpenToOthersOrALinkIsRefused) {
  RequestRecorder recorder;
  const std::string folder = config_.File("VantrelManager");
  WriteWholeFile(commandFile_, "open " + Doc("a.mus") + "\n");
  // Others could now put lines into the folder, so the file is neither read nor removed and the
  // folder's name comes back empty.
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  ReadLauncherCommandFile();
  EXPECT_TRUE(CommandFileExists());
  EXPECT_TRUE(GetCommandFileFolder().empty());
  ASSERT_EQ(chmod(folder.c_str(), 0700), 0);

  // The link leads to the same folder with its mode back at 0700, so being a link is the one
  // reason left to refuse it.
  std::filesystem::rename(folder, config_.File("elsewhere"));
  std::filesystem::create_directory_symlink(config_.File("elsewhere"), folder);
  ReadLauncherCommandFile();
  EXPECT_TRUE(std::filesystem::exists(config_.File("elsewhere/VantrelManagerVtl.cmd")));
  EXPECT_TRUE(recorder.TakeAll().empty());
}

TEST_F(CommandFiles, ACommandFileThatIsNotARegularFileIsLeftAlone) {
  // Opening a pipe for reading normally waits for a writer, and here none ever comes.
  ASSERT_EQ(mkfifo(commandFile_.c_str(), 0600), 0);
  RequestRecorder recorder;
  ReadLauncherCommandFile();  // must not block on the pipe
  EXPECT_TRUE(recorder.TakeAll().empty());
  std::filesystem::remove(commandFile_);
}

// 32 writers append while the player reads on every pass: every line is
// posted exactly once.
TEST_F(CommandFiles, ThirtyTwoConcurrentWritersLoseNoLine) {
  constexpr int kWriters = 32;
  constexpr int kLinesEach = 40;
  RequestRecorder recorder;
  std::atomic<int> running{kWriters};
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kLinesEach; ++i) {
        // The writer's and the line's number make each path unique, so a path seen twice means a
        // line posted twice.
        const std::string line = "open " + Doc("w" + std::to_string(w) + "-" + std::to_string(i) + ".mus") + "\n";
        if (!AppendToRequestFile(commandFile_, line)) ++failures;
      }
      --running;
    });
  }
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (running > 0 && std::chrono::steady_clock::now() < bound) {
    ReadLauncherCommandFile();
    recorder.TakeAll();
  }
  EXPECT_EQ(running.load(), 0) << "writers still appending after 60 s";
  for (auto& t : writers) t.join();
  // Lines appended after the last read above, and requests still held, need further passes; the
  // limit of 200 ends the test if the file or the held requests never run out.
  for (int pass = 0; pass < 200 && (CommandFileExists() || CountHeldLauncherRequests() > 0); ++pass) {
    ReadLauncherCommandFile();
    recorder.TakeAll();
  }
  recorder.TakeAll();
  EXPECT_EQ(failures, 0);
  EXPECT_FALSE(CommandFileExists());
  std::set<std::string> seen;
  // A second insert of the same path fails, which shows duplicates; losses show in the count, 32 x
  // 40 = 1280.
  for (const RecordedRequest& r : recorder.requests) EXPECT_TRUE(seen.insert(r.path).second) << "twice: " << r.path;
  EXPECT_EQ(seen.size(), size_t(kWriters * kLinesEach));
}

// A second start while another holds the program's lock: its files go to the
// command file (refused paths left out) and it is to end; alone, it holds
// the lock itself.
TEST_F(CommandFiles, ASecondStartHandsItsFilesToTheRunningOne) {
  const std::string folder = config_.File("VantrelManager");
  const int holder = open((folder + "/VantrelManagerVtl.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(holder, 0);
  // A flock belongs to the open file, not to the process, so this descriptor can stand for another
  // running instance within the same test.
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  EXPECT_TRUE(HandOverToRunningInstance("Vtl", {Doc("A.mus"), Doc("bad\nname.mus"), Doc("B.mid")}));
  // The path with a line break is left out, as it would split its line in two.
  EXPECT_EQ(ReadWholeFile(commandFile_), "open " + Doc("A.mus") + "\nopen " + Doc("B.mid") + "\n");
  // Closing the descriptor gives up the lock, so the next call gets it and returns false: this
  // process is to go on, and its file is not handed over.
  close(holder);
  std::filesystem::remove(commandFile_);
  EXPECT_FALSE(HandOverToRunningInstance("Vtl", {Doc("A.mus")}));
  EXPECT_FALSE(CommandFileExists());
  ReleaseSingleInstance();
}

// The running one, asked to activate, comes to the front and reads its file.
TEST_F(CommandFiles, AnActivateRequestRaisesTheWindowAndReadsTheCommandFile) {
  static int raised = 0;
  // A static keeps its value if the test is repeated in one process, so it is set back here.
  raised = 0;
  EventHostProcs host;
  host.BringApplicationToFront = [] { ++raised; };
  ScopedEventHost withHost(host);
  RequestRecorder recorder;
  const std::string folder = config_.File("VantrelManager");
  ASSERT_FALSE(HandOverToRunningInstance("Vtl", {}));  // this process is the one
  ServeLauncherActivations();
  EXPECT_EQ(raised, 0);
  WriteWholeFile(commandFile_, "open " + Doc("A.mus") + "\n");
  // The call waits for an answer that ServeLauncherActivations gives on this thread, so it has to
  // run on another one while the loop below serves it.
  auto answered = std::async(std::launch::async, [&] { return ActivateRunningInstance(folder, "VantrelManagerVtl", 3000); });
  // Ends the loop after 5 seconds even if no answer comes.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (answered.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < bound)
    ServeLauncherActivations();
  EXPECT_TRUE(answered.get());
  EXPECT_EQ(raised, 1);
  EXPECT_FALSE(CommandFileExists());
  EXPECT_EQ(recorder.TakeAll(), (std::vector<OSErr>{noErr}));
  ASSERT_EQ(recorder.requests.size(), 1u);
  EXPECT_EQ(recorder.requests[0].path, Doc("A.mus"));
  ReleaseSingleInstance();
}

}  // namespace
