/*
 * Checks that the folder remembered for each four-letter kind survives being written to the paths
 * config and read back in a new run, and that damaged bytes are refused as a whole. PathsFile
 * builds such a file byte by byte, so a test can forge the magic, the count or a path. Lookup
 * turns a kind into a directory id and PathOf turns the id into a path. Ids differ between runs,
 * so the tests compare paths, or bytes with the ids blanked.
 */
#include "foundation/files/user_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/folder_env.h"
#include "foundation/host/file_panels.h"
#include "support/test_support.h"

namespace {

// Bytes of a user paths file.
class PathsFile {
 public:
  PathsFile& Magic(uint32_t m) { magic_ = m; return *this; }
  // Replaces the real number of entries in the header, so that the two can disagree.
  PathsFile& Count(int16_t c) { count_ = c; forcedCount_ = true; return *this; }
  // An entry is 4 kind bytes, 6 more bytes and a path field of kUserPathSize. The last four of the
  // six are the directory id, here 7. The path must fit its field, since the copy does not check.
  // Unterminated means filled up with 'x', so no zero byte ends the path.
  PathsFile& Entry(const char* kind, const std::string& path, bool terminated = true) {
    std::vector<uint8_t> e;
    for (int i = 0; i < 4; ++i) e.push_back(static_cast<uint8_t>(kind[i]));
    e.insert(e.end(), {0x06, 0x1A, 0, 0, 0, 7});
    std::vector<uint8_t> p(kUserPathSize, terminated ? 0 : 'x');
    std::copy(path.begin(), path.end(), p.begin());
    e.insert(e.end(), p.begin(), p.end());
    entries_.push_back(e);
    return *this;
  }
  // The header takes 6 bytes, high byte first: 4 of magic and 2 of count. A forced count of -1
  // goes out as FF FF.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out;
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(magic_ >> s));
    const uint16_t count = forcedCount_ ? uint16_t(count_) : uint16_t(entries_.size());
    out.push_back(static_cast<uint8_t>(count >> 8));
    out.push_back(static_cast<uint8_t>(count));
    for (const auto& e : entries_) out.insert(out.end(), e.begin(), e.end());
    return out;
  }

 private:
  uint32_t magic_ = kUserPathsMagic;
  int16_t count_ = 0;
  bool forcedCount_ = false;
  std::vector<std::vector<uint8_t>> entries_;
};

// The file without the directory ids, which differ from run to run.
std::string WithoutIds(std::string bytes) {
  // Starts at 6 to skip the header; within each entry the id occupies bytes 6 to 9. An incomplete
  // entry at the end is left as it is.
  for (size_t at = 6; at + kUserPathEntrySize <= bytes.size(); at += kUserPathEntrySize)
    bytes.replace(at + 6, 4, 4, '\0');
  return bytes;
}

// Gives "" for an id that has no path.
std::string PathOf(int32_t dirId) {
  char path[1024];
  return GetDirectoryPath(dirId, path, sizeof path) ? path : "";
}

// Both results start at -1, so the checks fail if the call does not fill them in. Id 0 means that
// the kind has no folder. The kind must be four characters plus the terminator, because the cast
// views it as a char[5].
int32_t Lookup(const char* kind) {
  int16_t volume = -1;
  int32_t dirId = -1;
  EXPECT_EQ(GetPathKindFolder(MakeTag(*reinterpret_cast<const char(*)[5]>(kind)), &volume, &dirId), noErr);
  EXPECT_EQ(volume, 0);
  return dirId;
}

// NewRun drops what the program holds in memory but leaves the config on disk, which is how a
// restart looks to the code under test.
class UserPaths : public ::testing::Test {
 protected:
  FolderEnv env;
  void NewRun() { ForgetFolderState(env.Root()); }
};

TEST_F(UserPaths, FoldersChosenInOneRunAreThereInTheNext) {
  std::filesystem::create_directories(env.File("lists"));
  ASSERT_EQ(ChangeDirectory(env.File("lists").c_str()), 0);
  RememberCurrentFolderForKind(MakeTag("JUKE"));
  EXPECT_EQ(CountPathKinds(), 24);  // the 23 defaults, then 'JUKE'
  EXPECT_EQ(PathOf(Lookup("ARCH")), env.Documents());
  EXPECT_EQ(Lookup("HTML"), 0);
  ASSERT_EQ(WritePathsConfig(), noErr);
  const std::string bytes = ReadWholeFile(env.Prefs() + "zodiriradazurerir.cfg");
  // 6 header bytes plus 24 entries of 1034 bytes: 24822 in all.
  EXPECT_EQ(bytes.size(), 6u + 1034u * 24u);

  NewRun();
  // Moves away from the remembered folder, so that the right answer for 'JUKE' can only come from
  // the config.
  ASSERT_EQ(ChangeDirectory(env.Root().c_str()), 0);
  EXPECT_EQ(PathOf(Lookup("JUKE")), env.File("lists/"));
  for (const char* kind : {"EXGR", "HTML", "Neck", "VIPH"}) EXPECT_EQ(Lookup(kind), 0) << kind;
  EXPECT_EQ(PathOf(Lookup("ARCH")), env.Documents());
  EXPECT_EQ(Lookup("MUSL"), 0);
  SetPathKindFolderCurrent(MakeTag("JUKE"));
  EXPECT_EQ(CurrentFolderPath(), env.File("lists/"));
  EXPECT_EQ(PathOf(GetOpenPanelFolder()), env.File("lists/"));
  SetPathKindFolderCurrent(MakeTag("HTML"));  // no folder: stays
  EXPECT_EQ(CurrentFolderPath(), env.File("lists/"));
  EXPECT_EQ(PathOf(Lookup("CURE")), env.File("lists/"));

  // Written again, the default kinds still hold no folder (ids are per run).
  ASSERT_EQ(WritePathsConfig(), noErr);
  EXPECT_TRUE(WithoutIds(ReadWholeFile(env.Prefs() + "zodiriradazurerir.cfg")) == WithoutIds(bytes));
}

TEST_F(UserPaths, AFolderGoneSinceTheLastRunIsNoFolder) {
  std::filesystem::create_directories(env.File("gone"));
  // Both entries are well formed, so the load succeeds and keeps two kinds. Only their folders are
  // dropped: one no longer exists, the other is not an absolute path.
  const std::vector<uint8_t> bytes =
      PathsFile().Entry("JUKE", env.File("gone/")).Entry("MUSL", "relative/path").Bytes();
  std::filesystem::remove(env.File("gone"));
  ASSERT_TRUE(LoadPathsConfigFromBytes(bytes.data(), bytes.size()));
  EXPECT_EQ(CountPathKinds(), 2);
  ASSERT_EQ(ChangeDirectory(env.Root().c_str()), 0);
  // Not the id of whatever folder happened to be current.
  EXPECT_EQ(Lookup("JUKE"), 0);
  EXPECT_EQ(Lookup("MUSL"), 0);
}

TEST_F(UserPaths, DamagedFilesAreRefusedWhole) {
  std::filesystem::create_directories(env.File("f"));
  const std::string folder = env.File("f/");
  // Two entries, 2074 bytes. With the second one damaged, a loader that kept the first would leave
  // a count of 1 instead of 0.
  std::vector<uint8_t> good = PathsFile().Entry("JUKE", folder).Entry("MUSL", folder).Bytes();
  std::vector<uint8_t> trailing = good;
  trailing.push_back(0);
  std::vector<uint8_t> cut = good;
  cut.pop_back();
  struct Case { const char* name; std::vector<uint8_t> bytes; };
  const Case kCases[] = {
      {"empty", {}},
      {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 5)},
      {"wrong magic", PathsFile().Magic(0x15620001).Entry("JUKE", folder).Bytes()},
      {"huge count", PathsFile().Count(32767).Entry("JUKE", folder).Bytes()},
      {"negative count", PathsFile().Count(-1).Bytes()},
      {"count above entries", PathsFile().Count(3).Entry("JUKE", folder).Entry("MUSL", folder).Bytes()},
      {"unterminated path", PathsFile().Entry("JUKE", folder).Entry("MUSL", folder, false).Bytes()},
      {"cut last byte", cut},
      {"trailing byte", trailing},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Loads the good file before each case, so the 0 below shows that the refusal cleared two
    // existing entries and not that the table was empty anyway.
    ASSERT_TRUE(LoadPathsConfigFromBytes(good.data(), good.size()));
    EXPECT_FALSE(LoadPathsConfigFromBytes(c.bytes.data(), c.bytes.size()));
    EXPECT_EQ(CountPathKinds(), 0);
  }

  // On disk: the damaged file gives only the defaults.
  NewRun();
  const std::vector<uint8_t> bad = PathsFile().Entry("JUKE", folder, false).Bytes();
  // The folder has to exist before the file can be written into it.
  std::filesystem::create_directories(env.Prefs());
  WriteWholeFile(env.Prefs() + "zodiriradazurerir.cfg", std::string(bad.begin(), bad.end()));
  EXPECT_EQ(Lookup("JUKE"), 0);
  // The 23 defaults without 'JUKE', which the refused file alone would have added.
  EXPECT_EQ(CountPathKinds(), 23);
}

}  // namespace
