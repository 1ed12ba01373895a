// Helpers shared by the test programs.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "foundation/host/host_procs.h"

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes away.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }  // no trailing "/"
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool hadOld_;
};

// Collects the alerts and error alerts shown while it lives; every alert
// answers its default button.
class AlertRecorder {
 public:
  AlertRecorder();
  ~AlertRecorder();
  std::vector<std::string> errorAlerts;  // ShowErrorAlert texts
  std::vector<std::string> alerts;       // Alert texts after substitution

 private:
  ScopedFoundationHost host_;
};

// The staged program resource file "Cavelo Player.rsr" and, over it, one
// language file of its resource folder, open while the object lives.
class StagedResourceFiles {
 public:
  explicit StagedResourceFiles(const std::string& appFolder, const char* languageFile = nullptr);
  ~StagedResourceFiles();
  StagedResourceFiles(const StagedResourceFiles&) = delete;
  StagedResourceFiles& operator=(const StagedResourceFiles&) = delete;
  // Every file asked for is open.
  bool ok() const { return program_ > 0 && (!wantedLanguage_ || language_ > 0); }

 private:
  int16_t program_ = -1;
  int16_t language_ = -1;
  bool wantedLanguage_ = false;
};

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);

// The free conversion scratch slots, as the next GetScratchBuffer calls hand
// them out. A caller that frees a slot instead of giving it back leaves one
// slot fewer here.
std::set<void*> FreeScratchSlots();
