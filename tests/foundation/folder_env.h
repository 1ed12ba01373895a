// A private world for the folder tests: home, configuration, runtime and
// documents folders and a staged application folder in one temporary tree,
// with every folder record of the program forgotten before and after.
#pragma once
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "foundation/files/app_folders.h"
#include "foundation/files/bundle_paths.h"
#include "foundation/files/folder_table.h"
#include "foundation/host/system_services.h"
#include "foundation/files/temp_files.h"
#include "foundation/files/user_paths.h"
#include "support/test_support.h"

// The argument becomes the current folder of the emptied folder table. The paths config on disk is
// untouched, so a test can call this halfway through to begin a second run.
inline void ForgetFolderState(const std::string& current) {
  ResetTempFilesForTesting();
  ResetUserPathsForTesting();
  ResetApplicationFoldersForTesting();
  ResetSystemServicesForTesting();
  ResetFolderTableForTesting(current);
}

// Not copyable: a second object would reset the shared state and put the environment variables
// back twice.
class FolderEnv {
 public:
  FolderEnv()
      : home_("HOME", root_.File("home")),
        config_("XDG_CONFIG_HOME", root_.File("home/.config")),
        runtime_("XDG_RUNTIME_DIR", root_.File("run")) {
    std::filesystem::create_directories(root_.File("home/Documents"));
    std::filesystem::create_directories(root_.File("run"));
    // create_directories is subject to the umask, while the XDG rules want a runtime folder that
    // only its owner can enter.
    chmod(root_.File("run").c_str(), 0700);
    for (const char* f : {"Data", "Fonts", "Rsrc", "ZAZurod"})
      std::filesystem::create_directories(App() + f);
    SetApplicationFolderForTesting(App());
    ForgetFolderState(root_.path());
  }
  // Runs before the members are destroyed, so the records are dropped while the tree and the
  // variables still exist.
  ~FolderEnv() {
    ForgetFolderState("");
    SetApplicationFolderForTesting("");
  }
  FolderEnv(const FolderEnv&) = delete;
  FolderEnv& operator=(const FolderEnv&) = delete;

  // The folder getters end with "/", so a name can be appended directly. File adds no slash after
  // the name; pass "lists/" to get one.
  std::string Root() const { return root_.path() + "/"; }
  std::string App() const { return root_.File("app/Cavelo Player/"); }
  std::string Config() const { return root_.File("home/.config/"); }
  std::string Prefs() const { return Config() + "Vantrel Preferences/"; }
  std::string Documents() const { return root_.File("home/Documents/"); }
  std::string File(const std::string& name) const { return root_.File(name); }

 private:
  // Must stay the first member: the variables below are built from its path, and it is destroyed
  // last, after they are restored.
  TempFolder root_;
  ScopedEnv home_, config_, runtime_;
};

inline bool IsDir(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A missing path gives 0. The mask keeps the setuid, setgid and sticky bits, so a comparison with
// 0700 also fails if one of those is set.
inline mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}
