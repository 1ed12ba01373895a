/*
 * Starts an application from its folder after checking the program's type, permissions and owner.
 * LaunchAppInAppFolder turns a name into a folder and hands it to LaunchApp, which derives the
 * program's path, asks RefusalOfProgram and spawns only when the reason comes back empty. The
 * child is not waited for, so success means that it was started, not that it keeps running.
 */
#include "launcher/launching/launch_app.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <vector>

#include "launcher/launcher_log.h"

extern char** environ;

namespace {

// Root counts as an acceptable owner so that system-wide installations pass. The mask 022 refuses
// write permission for group or others: 0755 passes, 0775 does not.
bool OwnedSafely(const struct stat& st) {
  return (st.st_uid == geteuid() || st.st_uid == 0) && (st.st_mode & 022) == 0;
}

// "/opt/x" gives "/opt", "/x" gives "/", and a bare "x" gives ".".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Trailing slashes are removed first, so "/opt/Cavelo Player/" still yields "Cavelo Player" rather
// than an empty name.
std::string LastPart(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string OwnProgramPath() {
  char buffer[4096];
  // readlink adds no terminator, so one byte is kept free for it.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  buffer[n] = '\0';
  return buffer;
}

bool Spawn(const std::string& program) {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  if (posix_spawnattr_init(&attributes) != 0) return false;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    posix_spawnattr_destroy(&attributes);
    return false;
  }
  // Its own session: the program outlives the launcher and the terminal
  // or desktop process that started it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  // Gives the program an empty standard input instead of the launcher's; standard output and error
  // stay inherited.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
  pid_t child = 0;
  // posix_spawn returns the error number itself, so errno is not consulted.
  const int failed = posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    LauncherLog("%s cannot be started", program.c_str());
    return false;
  }
  LauncherLog("Started %s", program.c_str());
  return true;
}

}  // namespace

std::string ProgramNameOf(const std::string& applicationName) {
  std::string name;
  for (const char c : applicationName) {
    if (c == ' ') name += '-';
    else name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return name;
}

std::string RefusalOfProgram(const std::string& program) {
  struct stat st {};
  // lstat looks at the entry itself; stat would follow a link and the next test could never see
  // one.
  if (lstat(program.c_str(), &st) != 0) return "is missing";
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  // The owner's execute bit alone is not enough: for a file owned by root, access tells whether
  // this user may run it.
  if ((st.st_mode & S_IXUSR) == 0 || access(program.c_str(), X_OK) != 0) return "is not executable";
  if (!OwnedSafely(st)) return "belongs to another user or may be written by others";
  struct stat folder {};
  // Whoever can write the folder could replace the program in it, so the folder has to meet the
  // same ownership rule.
  if (stat(FolderOf(program).c_str(), &folder) != 0 || !OwnedSafely(folder))
    return "lies in a folder that others may write";
  return {};
}

bool LaunchApp(const char* path) {
  if (!path || !path[0] || path[0] != '/') return false;
  const std::string program = std::string(path) + "/" + ProgramNameOf(LastPart(path));
  const std::string refusal = RefusalOfProgram(program);
  if (!refusal.empty()) {
    LauncherLog("%s %s: not started", program.c_str(), refusal.c_str());
    return false;
  }
  return Spawn(program);
}

bool LaunchAppInAppFolder(const char* name) {
  if (!name || !name[0]) return false;
  std::vector<std::string> folders;
  const std::string own = OwnProgramPath();
  // Two steps up: a launcher at "/opt/apps/launcher/run" searches "/opt/apps".
  if (!own.empty()) folders.push_back(FolderOf(FolderOf(own)));
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') folders.push_back(std::string(home) + "/.local/lib");
  for (const std::string& folder : folders) {
    // "Cavelo Player" is tried as written, then as "cavelo-player"; LaunchApp derives the same
    // program name from either.
    for (const std::string& entry : {std::string(name), ProgramNameOf(name)}) {
      const std::string application = folder + "/" + entry;
      struct stat st {};
      // The first matching folder decides: if its program is refused, the result is false and no
      // later folder is tried.
      if (stat(application.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return LaunchApp(application.c_str());
    }
  }
  return false;
}
