// A user sound folder, an application sound folder and a temporary folder in
// a fresh folder, with the generated sound base written into one of them and
// the interface's program and drum-sound names in an open resource file.
#pragma once
#include <string>
#include <vector>

#include "support/test_support.h"

struct SoundBaseContent;

class SoundBaseFolders {
 public:
  SoundBaseFolders();
  ~SoundBaseFolders();
  std::string app() const { return root_.path() + "/app/"; }
  std::string user() const { return root_.path() + "/user/"; }
  std::string cache() const { return root_.path() + "/cache/"; }
  // Writes the generated base "Velk.sdb" into the folder.
  void WriteSyntheticBase(const std::string& folder, const std::string& version = "1.0.0") const;
  // Writes the content's base "Velk.sdb" into the folder.
  void WriteBase(const std::string& folder, const SoundBaseContent& content) const;
  std::string CacheFile() const { return cache() + "Velk-FileCache.dat"; }

 private:
  TempFolder root_;
  short namesFile_ = 0;
};

// Sets a file's modification time (seconds since 1970).
void SetFileTime(const std::string& path, long seconds);
