#include "synth/sound_base_fixture.h"

#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include "foundation/resources/resource_file.h"
#include "resource_source.h"
#include "sound_base_builder.h"
#include "synth/sounds/sound_base.h"

namespace {

std::string StrList(const std::vector<std::string>& items) {
  std::string d;
  d.push_back(static_cast<char>(items.size() >> 8));
  d.push_back(static_cast<char>(items.size()));
  for (const std::string& s : items) {
    d.push_back(static_cast<char>(s.size()));
    d += s;
  }
  return d;
}

}  // namespace

SoundBaseFolders::SoundBaseFolders() {
  mkdir(app().c_str(), 0755);
  mkdir(user().c_str(), 0755);
  mkdir(cache().c_str(), 0755);
  SetSoundBaseFolders(app(), user(), cache());
  ResourceSource names;
  SourceResource programs;
  programs.type = 0x53545223;  // 'STR#'
  programs.id = 1018;
  programs.data = StrList({"0 Grand Piano", "100 Bright Piano", "150 +Unlisted", "2400 Nylon Guitar",
                           "2450 Guitar Variant", "4800 Strings", "5600 Trumpet"});
  SourceResource drums;
  drums.type = 0x53545223;
  drums.id = 402;
  std::vector<std::string> keys;
  for (int key = 27; key <= 87; ++key) keys.push_back("Drum sound " + std::to_string(key));
  drums.data = StrList(keys);
  names.resources = {programs, drums};
  std::string bytes, error;
  EXPECT_TRUE(WriteResourceLayout(names, bytes, error)) << error;
  WriteWholeFile(root_.File("names.rsr"), bytes);
  namesFile_ = OpenResFileAtPath(root_.File("names.rsr").c_str());
  EXPECT_GT(namesFile_, 0);
}

SoundBaseFolders::~SoundBaseFolders() {
  ResetSoundBaseForTesting();
  if (namesFile_ > 0) CloseResFile(namesFile_);
}

void SoundBaseFolders::WriteSyntheticBase(const std::string& folder, const std::string& version) const {
  SoundBaseContent content = SyntheticContent();
  content.version = version;
  WriteBase(folder, content);
}

void SoundBaseFolders::WriteBase(const std::string& folder, const SoundBaseContent& content) const {
  std::vector<BaseFileBytes> files;
  std::string error;
  ASSERT_TRUE(WriteSoundBase(content, files, error)) << error;
  mkdir((folder + "Velk.sdb").c_str(), 0755);
  for (const BaseFileBytes& f : files) WriteWholeFile(folder + "Velk.sdb/" + f.name, f.bytes);
}

void SetFileTime(const std::string& path, long seconds) {
  struct utimbuf times {seconds, seconds};
  utime(path.c_str(), &times);
}
