// The launcher program as the desktop starts it, in a fresh HOME, with a
// stand-in player that records each start. The program is copied into a
// folder of the test, so that the applications folder it searches (the one
// above its own) holds only what the test puts there.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/files/request_files.h"
#include "foundation/files/single_instance.h"
#include "support/test_support.h"

namespace {

using namespace std::chrono_literals;

class LauncherProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string built = std::string(CAVELO_APP_DIR) + "/vantrel-manager";
    ASSERT_TRUE(std::filesystem::exists(built)) << built;
    for (const char* folder : {"home", "apps", "apps/launcher", "stand", "stand/Cavelo Player"})
      ASSERT_EQ(mkdir(temp_.File(folder).c_str(), 0700), 0) << folder;
    program_ = temp_.File("apps/launcher/vantrel-manager");
    std::filesystem::copy_file(built, program_);
    ASSERT_EQ(chmod(program_.c_str(), 0700), 0);
    ASSERT_EQ(chmod(temp_.path().c_str(), 0700), 0);
    WriteStandIn(temp_.File("stand/Cavelo Player/cavelo-player"));
  }

  // Records its start and the activation token it was given.
  void WriteStandIn(const std::string& path) {
    // Appending gives one line for each start, so RecordOf can count starts by their line ends.
    // The shell expands both variables from the environment that Start builds, so the token and
    // the record path arrive only if the launcher hands them on.
    WriteWholeFile(path, "#!/bin/sh\necho \"start ${XDG_ACTIVATION_TOKEN}\" >> \"$STANDIN_RECORD\"\n");
    ASSERT_EQ(chmod(path.c_str(), 0700), 0);
  }

  std::string Home() const { return temp_.File("home"); }
  std::string Folder() const { return Home() + "/.config/VantrelManager"; }
  std::string Record() const { return temp_.File("record"); }

  // Runs the launcher to its end (at most 20 s); its exit status.
  int Run(const std::vector<std::string>& arguments, pid_t* started = nullptr) {
    const pid_t pid = Start(arguments);
    if (started) *started = pid;
    return Finish(pid);
  }

  pid_t Start(const std::vector<std::string>& arguments) {
    // The child gets this environment and nothing else from the test's own, apart from the
    // sanitizer options below, so the user's real configuration and token cannot reach it.
    std::vector<std::string> env = {"HOME=" + Home(), "PATH=/usr/bin:/bin", "STANDIN_RECORD=" + Record(),
                                    "XDG_ACTIVATION_TOKEN=token-1"};
    if (const char* asan = std::getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + asan);
    if (const char* lsan = std::getenv("LSAN_OPTIONS")) env.push_back(std::string("LSAN_OPTIONS=") + lsan);
    std::vector<char*> envp;
    // The pointers refer into env, so it must not grow after this point; the same holds for args
    // and argv.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {program_};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn returns the error number itself and 0 on success. EXPECT_EQ is used below
    // because ASSERT_EQ can only return from a void function.
    const int failed = posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(failed, 0);
    return failed == 0 ? pid : -1;
  }

  static int Finish(pid_t pid) {
    // A pid of -1 must stop here: waitpid would take it as any child, and kill as every process
    // the test may signal.
    if (pid < 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        // Reaps the killed child, so no zombie is left. The -1 that follows, also given for death
        // by a signal, cannot be confused with an exit status of 0 to 255.
        waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(5ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string ReadIfThere(const std::string& path) const {
    return std::filesystem::exists(path) ? ReadWholeFile(path) : std::string();
  }

  // The stand-in's record once it holds count lines (at most 5 s), then a
  // moment more for any start too many.
  std::string RecordOf(size_t count) const {
    // With a count of 0 the loop ends on its first pass, and the 200 ms pause is the whole wait
    // for a start that should not come. The file is read again at the end so that a surplus line
    // shows.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
      text = ReadIfThere(Record());
      if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= count) break;
      std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(200ms);
    return ReadIfThere(Record());
  }

  void WriteAppPath(const std::string& text, mode_t mode) {
    // create_directories returns true only if it made something, so the folder must not exist yet;
    // a test that calls this twice has to remove .config in between.
    ASSERT_EQ(std::filesystem::create_directories(Folder()), true);
    // Both levels are set by hand, since umask shapes what create_directories makes and a config
    // folder open to others is refused.
    ASSERT_EQ(chmod((Home() + "/.config").c_str(), 0700), 0);
    ASSERT_EQ(chmod(Folder().c_str(), 0700), 0);
    WriteWholeFile(Folder() + "/VantrelManagerAppVtl.cmd", text);
    ASSERT_EQ(chmod((Folder() + "/VantrelManagerAppVtl.cmd").c_str(), mode), 0);
  }

  TempFolder temp_;
  std::string program_;
};

TEST_F(LauncherProgram, ThreeFilesWriteOneLineToEachFileAndStartTheStandInOnce) {
  WriteAppPath(temp_.File("stand/Cavelo Player"), 0600);
  // Only the player has an app-path file, so one start is expected while all three requests are
  // still written.
  EXPECT_EQ(Run({"/d/a.mid", "/d/b.pdf", "/d/c.QND"}), 0);
  EXPECT_EQ(ReadIfThere(Folder() + "/VantrelManagerVtl.cmd"), "open /d/a.mid\n");
  EXPECT_EQ(ReadIfThere(Folder() + "/VantrelManagerPdf.cmd"), "open /d/b.pdf\n");
  EXPECT_EQ(ReadIfThere(Folder() + "/VantrelManagerQnd.cmd"), "open /d/c.QND\n");
  EXPECT_EQ(RecordOf(1), "start token-1\n");
}

TEST_F(LauncherProgram, PrintRequestsAndTheFallbackApplicationsFolder) {
  // No app-path file: the application named "Cavelo Player" beside the
  // launcher's own folder is the one started.
  std::filesystem::create_directory(temp_.File("apps/Cavelo Player"));
  WriteStandIn(temp_.File("apps/Cavelo Player/cavelo-player"));
  // The option applies to both files after it. Both go to the player, so two lines are written but
  // only one start follows.
  EXPECT_EQ(Run({"--print", "/d/a.mid", "/d/b.abc"}), 0);
  EXPECT_EQ(ReadIfThere(Folder() + "/VantrelManagerVtl.cmd"), "print /d/a.mid\nprint /d/b.abc\n");
  EXPECT_EQ(RecordOf(1), "start token-1\n");
}

TEST_F(LauncherProgram, AnUnsafeAppPathFileIsRefusedAndTheRequestKept) {
  struct UnsafeCase {
    const char* name;
    bool link;
    mode_t mode;
  };
  const UnsafeCase cases[] = {{"world-writable", false, 0666}, {"group-writable", false, 0620}, {"a link", true, 0600}};
  for (const UnsafeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Home() + "/.config");
    if (c.link) {
      // Called for the folders; the empty file it leaves is swapped for the link. The link's
      // target has mode 0600, so only the link itself can be the reason to refuse.
      WriteAppPath("", 0600);
      const std::string real = temp_.File("real-app-path");
      WriteWholeFile(real, temp_.File("stand/Cavelo Player"));
      ASSERT_EQ(chmod(real.c_str(), 0600), 0);
      std::filesystem::remove(Folder() + "/VantrelManagerAppVtl.cmd");
      std::filesystem::create_symlink(real, Folder() + "/VantrelManagerAppVtl.cmd");
    } else {
      WriteAppPath(temp_.File("stand/Cavelo Player"), c.mode);
    }
    // A refused app-path file costs the start but not the request: the line is written and the
    // exit status is 0. The apps folder holds no player in this test, so the fallback finds
    // nothing either.
    EXPECT_EQ(Run({"/d/a.mid"}), 0);
    EXPECT_EQ(ReadIfThere(Folder() + "/VantrelManagerVtl.cmd"), "open /d/a.mid\n");
    EXPECT_EQ(RecordOf(0), "");
  }
}

TEST_F(LauncherProgram, AProgramOthersMayWriteIsNotStarted) {
  WriteAppPath(temp_.File("stand/Cavelo Player"), 0600);
  ASSERT_EQ(chmod(temp_.File("stand/Cavelo Player/cavelo-player").c_str(), 0777), 0);
  EXPECT_EQ(Run({"/d/a.mid"}), 0);
  EXPECT_EQ(ReadIfThere(Folder() + "/VantrelManagerVtl.cmd"), "open /d/a.mid\n");
  EXPECT_EQ(RecordOf(0), "");
}

TEST_F(LauncherProgram, WithoutFilesItEndsAtOnceAndRefusesUnknownOptions) {
  EXPECT_EQ(Run({}), 0);
  EXPECT_FALSE(std::filesystem::exists(Folder() + "/VantrelManagerVtl.cmd"));
  EXPECT_EQ(Run({"--bogus", "/d/a.mid"}), 2);
  EXPECT_FALSE(std::filesystem::exists(Folder() + "/VantrelManagerVtl.cmd"));
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_EQ(RecordOf(0), "");
}

TEST_F(LauncherProgram, ThirtyTwoLaunchersAtOnceLeaveThirtyTwoWholeLinesWhileTheReaderTakes) {
  constexpr int kLaunchers = 32;
  std::vector<pid_t> launchers;
  std::string taken;
  const std::string commandFile = Folder() + "/VantrelManagerVtl.cmd";
  for (int i = 0; i < kLaunchers; ++i) {
    // The number makes each line unique, and the 200 letters make it long enough for a mixed or
    // cut line to fail the pattern below.
    launchers.push_back(Start({"/d/song-" + std::to_string(i) + "-" + std::string(200, 'x') + ".mid"}));
    // The player's own reader, between the starts.
    std::string bytes;
    if (i % 4 == 0 && TakeRequestFile(commandFile, &bytes) == 1) taken += bytes;
  }
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  int finished = 0;
  while (finished < kLaunchers && std::chrono::steady_clock::now() < deadline) {
    std::string bytes;
    if (TakeRequestFile(commandFile, &bytes) == 1) taken += bytes;
    // Counted afresh in each round: a reaped launcher's pid is set to 0, which keeps it from being
    // waited for twice and lets it count again.
    finished = 0;
    for (pid_t& pid : launchers) {
      int status = 0;
      if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        pid = 0;
      }
      if (pid == 0) ++finished;
    }
    std::this_thread::sleep_for(2ms);
  }
  for (pid_t pid : launchers)
    if (pid > 0) Finish(pid);
  // In each round the take comes before the waits, so a launcher can write and end after the last
  // take; its line is picked up here.
  std::string bytes;
  if (TakeRequestFile(commandFile, &bytes) == 1) taken += bytes;
  ASSERT_EQ(finished, kLaunchers);
  std::istringstream lines(taken);
  std::set<std::string> seen;
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    ASSERT_TRUE(std::regex_match(line, std::regex("open /d/song-[0-9]+-x{200}\\.mid"))) << line;
    seen.insert(line);
  }
  EXPECT_EQ(count, kLaunchers);
  // With 32 lines and 32 different ones, no request was lost and none was taken twice.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kLaunchers));
  EXPECT_EQ(taken.back(), '\n');
}

// A running player (here the test itself, on the socket the player listens
// on) is woken instead of started; a socket nobody listens on is stale, and
// the player is started.
TEST_F(LauncherProgram, ARunningPlayerIsWokenAndAStaleSocketLeadsToAStart) {
  WriteAppPath(temp_.File("stand/Cavelo Player"), 0600);
  ASSERT_EQ(ClaimSingleInstance(Folder(), "VantrelManagerVtl"), InstanceClaim::Claimed);
  // Start and not Run, because the test has to answer the launcher's wake request while the
  // launcher is running.
  const pid_t pid = Start({"/d/a.mid"});
  int served = 0;
  int status = -1;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    served += ServeActivationRequests();
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(served, 1);
  EXPECT_EQ(ReadIfThere(Folder() + "/VantrelManagerVtl.cmd"), "open /d/a.mid\n");
  EXPECT_EQ(RecordOf(0), "");
  // Gives up the claim, since the bind below fails if a socket file is still at that path.
  ReleaseSingleInstance();

  // A socket left by a player that died.
  const std::string path = InstanceSocketPath(Folder(), "VantrelManagerVtl");
  const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Closing does not remove the socket file, and listen was never called, so a connection to it is
  // refused.
  close(stale);
  EXPECT_EQ(Run({"/d/b.mid"}), 0);
  EXPECT_EQ(RecordOf(1), "start token-1\n");
}

}  // namespace
