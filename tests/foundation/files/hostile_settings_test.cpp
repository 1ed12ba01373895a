// Settings files that are FIFOs, devices or planted links, and what killed
// writers leave behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/files/files.h"
#include "foundation/files/installation_id.h"
#include "foundation/files/xdg_folders.h"
#include "foundation/folder_env.h"
#include "foundation/resources/language.h"

namespace {

// Runs `call` on this thread with `fifo` a FIFO nobody writes to. Should the
// call block on it, a watchdog opens the other end so that it returns, and
// the answer is false.
bool ReturnsWithoutBlocking(const std::string& fifo, const std::function<void()>& call) {
  // The mutex guards `finished`, which the calling thread sets and the watchdog waits on.
  // `rescued` goes the other way and is read only after the join.
  std::mutex m;
  std::condition_variable done;
  bool finished = false;
  std::atomic<bool> rescued{false};
  std::thread watchdog([&] {
    std::unique_lock lock(m);
    // The predicate is tested before sleeping, so a call that ends before the watchdog starts
    // waiting is not missed. A call that takes more than 20 seconds counts as blocked, whatever
    // held it up.
    if (done.wait_for(lock, std::chrono::seconds(20), [&] { return finished; })) return;
    rescued = true;
    // Repeats because the call may open the FIFO again after being released once.
    while (!finished) {
      // The lock is let go around the open and the sleep; otherwise the calling thread could not
      // set `finished` and the loop would never end.
      lock.unlock();
      const int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // releases readers and writers alike
      // Holds the other end open for a moment so that a blocked open has time to get through. The
      // close then gives a reader its end of file.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (fd >= 0) close(fd);
      lock.lock();
    }
  });
  call();
  {
    std::lock_guard lock(m);
    finished = true;
  }
  done.notify_all();
  // Must come before `rescued` is read and before the locals used by the thread go away.
  watchdog.join();
  return !rescued;
}

// Dates a file the given number of seconds back. For a link it is the link's own time that
// changes. A failed ASSERT here only leaves this helper; the calling test goes on.
void SetAge(const std::string& path, int64_t seconds) {
  const time_t then = time(nullptr) - seconds;
  const struct timespec times[2] = {{then, 0}, {then, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A settings file under test: how to name it in messages, where it lies in a given environment,
// and a call that makes the program read it.
struct SettingsFile {
  const char* name;
  std::function<std::string(const FolderEnv&)> path;
  std::function<void()> read;
};

// None of the readers takes a path, so a test must keep its FolderEnv alive while it calls them.
// The last file lies in the configuration folder itself, the others in the preferences.
const SettingsFile kSettingsFiles[] = {
    {"Langue.cfg", [](const FolderEnv& env) { return env.Prefs() + "Langue.cfg"; },
     [] { LoadLanguageChoice(); }},
    {"setup.cfg", [](const FolderEnv& env) { return env.Prefs() + "setup.cfg"; },
     [] { EXPECT_FALSE(GetInstallationId().empty()); }},
    {"the user paths file", [](const FolderEnv& env) { return env.Prefs() + "zodiriradazurerir.cfg"; },
     [] { CountPathKinds(); }},
    {"user-dirs.dirs", [](const FolderEnv& env) { return env.Config() + "user-dirs.dirs"; },
     [] { GetXdgFolder(XdgFolder::Documents); }},
};

// Opening a FIFO for plain reading waits until a writer comes, so a reader that does not guard
// against it would hang the program. Each file gets a new environment, which keeps the FIFO of one
// case out of the next.
TEST(HostileSettings, AFifoInPlaceOfASettingsFileNeverBlocks) {
  for (const SettingsFile& file : kSettingsFiles) {
    SCOPED_TRACE(file.name);
    FolderEnv env;
    std::filesystem::create_directories(env.Prefs());
    const std::string path = file.path(env);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_TRUE(ReturnsWithoutBlocking(path, file.read));
  }
}

// "/dev/zero" has no end, so code reading to the end of the file would never return; coming back
// from `read` is already most of the check.
TEST(HostileSettings, DevicesAreNeverRead) {
  for (const SettingsFile& file : kSettingsFiles) {
    SCOPED_TRACE(file.name);
    FolderEnv env;
    std::filesystem::create_directories(env.Prefs());
    ASSERT_EQ(symlink("/dev/zero", file.path(env).c_str()), 0);
    file.read();  // returns, with nothing taken from the device
  }
  FolderEnv env;
  std::filesystem::create_directories(env.Config());
  ASSERT_EQ(symlink("/dev/zero", (env.Config() + "user-dirs.dirs").c_str()), 0);
  // Links are allowed for the desktop's files, as the next test shows, so it is the device behind
  // the link that is refused here.
  EXPECT_EQ(OpenOutsideFileForReading((env.Config() + "user-dirs.dirs").c_str()), nullptr);
}

// Separates two kinds of files: a link in the program's own preferences is not read through, while
// a link in place of the desktop's "user-dirs.dirs" is.
TEST(HostileSettings, PlantedLinksInThePreferencesAreNotFollowed) {
  FolderEnv env;
  std::filesystem::create_directories(env.Prefs());
  const std::string planted = env.File("planted");
  // The length is given because the third byte is zero and would end a plain C string. The last
  // byte is the language, as the bytes saved for language 3 further down show, so following this
  // link would choose 5.
  WriteWholeFile(planted, std::string("\x01\x02\x00\x05", 4));
  ASSERT_EQ(symlink(planted.c_str(), (env.Prefs() + "Langue.cfg").c_str()), 0);
  LoadLanguageChoice();
  EXPECT_NE(GetInterfaceLanguage(), 5);

  WriteWholeFile(env.File("planted-id"), "plantedidentifier");
  ASSERT_EQ(symlink(env.File("planted-id").c_str(), (env.Prefs() + "setup.cfg").c_str()), 0);
  EXPECT_NE(GetInstallationId(), "plantedidentifier");
  EXPECT_EQ(ReadWholeFile(env.File("planted-id")), "plantedidentifier");  // and never written through
  // The desktop's own files may be links.
  std::filesystem::create_directories(env.File("home/Papers"));
  // "$HOME" is to be replaced by the home folder of the test's environment, which gives
  // "home/Papers" under its root.
  WriteWholeFile(env.File("dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
  ASSERT_EQ(symlink(env.File("dirs").c_str(), (env.Config() + "user-dirs.dirs").c_str()), 0);
  EXPECT_EQ(GetXdgFolder(XdgFolder::Documents), env.File("home/Papers"));
}

// A name fits the pattern when it starts with "." and has six letters or digits after ".tmp-". So
// "abc" is too short, "ab_c12" has an underscore, and a name without the first dot does not count.
// Among the fitting files the lock decides and not the age: the one written a moment ago goes
// unless it is held.
TEST(WriterTempFiles, AbandonedOnesOfOurPatternGoAtStartUp) {
  FolderEnv env;
  std::filesystem::create_directories(env.Prefs());
  struct Left {
    const char* name;
    int64_t age;
    bool held;  // a writer still at it holds its file locked
    bool removed;
  } const kLeft[] = {
      {".Langue.cfg.tmp-a1B2c3", 3600, false, true},
      {".setup.cfg.tmp-ZZZZZZ", 86400, false, true},
      {".Langue.cfg.tmp-n0w0n0", 0, false, true},  // a writer killed a moment ago
      {".Langue.cfg.tmp-q9q9q9", 0, true, false},
      {".Langue.cfg.tmp-abc", 3600, false, false},  // not our pattern
      {"Langue.cfg.tmp-a1B2c3", 3600, false, false},
      {".notes.tmp-ab_c12", 3600, false, false},
      {"Langue.cfg", 3600, false, false},
  };
  std::vector<int> holders;
  for (const Left& l : kLeft) {
    WriteWholeFile(env.Prefs() + l.name, "x");
    // Age 0 leaves the time of writing as it is.
    if (l.age) SetAge(env.Prefs() + l.name, l.age);
    if (l.held) {
      // A flock belongs to the open file and not to the process, so the cleaning meets this lock
      // even though it runs in the same process.
      holders.push_back(open((env.Prefs() + l.name).c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_EQ(flock(holders.back(), LOCK_EX | LOCK_NB), 0);
    }
  }
  // A folder of a fitting name must stay as well, since only files are cleaned up.
  ASSERT_EQ(mkdir((env.Prefs() + ".folder.tmp-abcdef").c_str(), 0700), 0);
  // A link of the pattern is not followed, nor removed.
  WriteWholeFile(env.File("elsewhere"), "kept");
  ASSERT_EQ(symlink(env.File("elsewhere").c_str(), (env.Prefs() + ".link.cfg.tmp-l1n2k3").c_str()), 0);
  // This call does the cleaning, so all the files must be in place and the locks taken before it.
  ASSERT_EQ(GetPreferencesFolderPath(), env.Prefs());
  for (const Left& l : kLeft) EXPECT_EQ(std::filesystem::exists(env.Prefs() + l.name), !l.removed) << l.name;
  EXPECT_TRUE(std::filesystem::exists(env.Prefs() + ".folder.tmp-abcdef"));
  EXPECT_TRUE(std::filesystem::is_symlink(env.Prefs() + ".link.cfg.tmp-l1n2k3"));
  EXPECT_EQ(ReadWholeFile(env.File("elsewhere")), "kept");
  for (int fd : holders) close(fd);
}

// Uses a real child process, because the file must be left by a writer that had no chance to tidy
// up. The pipe tells the parent when the file is there.
TEST(WriterTempFiles, AWriterKilledMidWriteLeavesNothingAfterTheNextCleaning) {
  FolderEnv env;
  std::filesystem::create_directories(env.File("lists"));
  const std::string target = env.File("lists/sample.box");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    std::string temp;
    const int fd = CreateTempFileBeside(target.c_str(), &temp);
    const char half[] = "half a list";
    // _exit ends the child at once, without running the test program's own exit work a second
    // time.
    if (fd < 0 || write(fd, half, sizeof half) < 0) _exit(1);
    (void)!write(ready[1], "k", 1);
    // Keeps the child alive, with its file open, until it is killed.
    pause();
    _exit(0);
  }
  char byte = 0;
  // Waits for the child's byte, which is sent after the file has been made and partly written.
  // Counting earlier could find nothing.
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  close(ready[1]);
  auto left = [&] {
    int n = 0;
    // rfind with position 0 asks whether the name starts with the text, and each hit adds 1.
    for (const auto& e : std::filesystem::directory_iterator(env.File("lists")))
      n += e.path().filename().string().rfind(".sample.box.tmp-", 0) == 0;
    return n;
  };
  ASSERT_EQ(left(), 1);
  EXPECT_EQ(RemoveStaleTempFilesOf(target.c_str()), 0) << "a living writer's file stays";
  kill(writer, SIGKILL);
  int status = 0;
  // Waits until the child is really gone. Its open files are closed by then and a lock on them is
  // dropped; cleaning any sooner might still find the file held.
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_EQ(RemoveStaleTempFilesOf(env.File("lists/other.box").c_str()), 0) << "another target's cleaning";
  EXPECT_EQ(RemoveStaleTempFilesOf(target.c_str()), 1);
  EXPECT_EQ(left(), 0);
}

// Checks that finished writes leave only their targets, then looks at a temporary file by itself.
TEST(WriterTempFiles, WritersLeaveNothingBesideTheirTargets) {
  FolderEnv env;
  std::filesystem::create_directories(env.Prefs());
  SetInterfaceLanguage(3);
  ASSERT_EQ(SaveLanguageChoice(), 1);
  EXPECT_EQ(ReadWholeFile(env.Prefs() + "Langue.cfg"), std::string("\x01\x02\x00\x03", 4));
  // Takes the language off 3, so that the choice made here does not carry over to later tests.
  SetInterfaceLanguage(1);
  ASSERT_TRUE(WriteFileAtomically((env.Prefs() + "other.cfg").c_str(), "abc", 3));
  std::vector<std::string> names;
  // The iterator also gives hidden names, so a forgotten temporary file would appear in the list.
  for (const auto& entry : std::filesystem::directory_iterator(env.Prefs()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Langue.cfg", "other.cfg"}));
  // A temporary file of the writers' pattern is hidden and private.
  std::string temp;
  const int fd = CreateTempFileBeside((env.Prefs() + "x.cfg").c_str(), &temp);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(temp.rfind(env.Prefs() + ".x.cfg.tmp-", 0), 0u);
  EXPECT_EQ(ModeOf(temp), 0600u);
  // The test made this file itself and no writer will finish it, so it has to remove it.
  unlink(temp.c_str());
}

}  // namespace
