/*
 * Checks the jukebox list in memory: inserting, removing, copying, finding and shuffling entries,
 * making their paths relative and locating their files. The fixture's own list is reset before
 * each test and emptied after it. Two tests also use the application's list, which outlives them,
 * and so reset it at both ends. The locating tests add real files in a temporary folder and point
 * the folder table there; a successful lookup also changes the current folder, which they check.
 */
#include "player/playlist/jukebox_list.h"
#include "player/playlist/play_list_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "foundation/files/folder_table.h"
#include "foundation/memory/memory.h"
#include "player/playlist/mixer_strip.h"
#include "support/test_support.h"

namespace {

PlayListEntry NamedEntry(const char* name) {
  PlayListEntry entry;
  // Zeroing first leaves mixerStrips null, so the entry owns nothing, and the played flag clear.
  std::memset(&entry, 0, sizeof entry);
  std::snprintf(entry.fileName, sizeof entry.fileName, "%s", name);
  return entry;
}

// Makes a block of strips numbered from 1, so index 2 holds strip 3. The entry it is put into
// becomes its owner and disposes of it.
Handle StripHandle(int16_t count) {
  Handle strips = NewHandleClearTagged(count * static_cast<int32_t>(sizeof(MixerStrip)), MakeTag("slid"));
  for (int16_t i = 0; i < count; ++i) reinterpret_cast<MixerStrip*>(*strips)[i].stripNumber = static_cast<int16_t>(i + 1);
  return strips;
}

class JukeboxListTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetJukeboxList(&list); }
  void TearDown() override { DisposeJukeboxListContents(&list); }
  void Add(const char* name) {
    const PlayListEntry entry = NamedEntry(name);
    // Inserting at the count appends. A failed ASSERT leaves only this helper, not the test that
    // called it.
    ASSERT_TRUE(InsertPlayListEntry(list.entryCount, &entry, &list));
  }
  std::string Names() {
    std::string names;
    for (int16_t i = 0; i < list.entryCount; ++i) names += std::string(names.empty() ? "" : " ") + GetPlayListEntry(&list, i)->fileName;
    return names;
  }
  JukeboxList list{};
};

TEST_F(JukeboxListTest, ResetGivesTheDefaultsAndTheDefaultColumns) {
  EXPECT_EQ(list.scoreViewShown, 1);
  EXPECT_EQ(list.listPaneWidth, 200);
  EXPECT_EQ(list.sortColumn, -1);
  EXPECT_EQ(list.entryCount, 0);
  EXPECT_EQ(list.entries, nullptr);
  // The position in this table is the place in the window, not the kind: position 1 holds kind 15.
  // Each kind from 0 to 20 stands here once.
  const struct {
    PlayListColumnKind kind;
    uint8_t shown;
    int16_t width;
  } expected[kPlayListColumnCount] = {{0, 1, 32},   {15, 0, 32},  {1, 1, 200},  {19, 0, 32},  {2, 0, 150},  {3, 0, 150},
                                      {4, 0, 212},  {17, 1, 150}, {18, 1, 80},  {16, 0, 80},  {5, 1, 16},   {6, 1, 90},
                                      {7, 0, 100},  {8, 0, 100},  {9, 0, 50},   {10, 1, 150}, {11, 1, 150}, {12, 1, 150},
                                      {13, 0, 60},  {14, 0, 16},  {20, 0, 40}};
  for (int i = 0; i < kPlayListColumnCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list.columns[i].kind, expected[i].kind);
    EXPECT_EQ(list.columns[i].shown, expected[i].shown);
    EXPECT_EQ(list.columns[i].width, expected[i].width);
  }
}

TEST_F(JukeboxListTest, InsertClampsTheIndexAndMovesTheFollowingEntriesUp) {
  Add("b");
  const PlayListEntry a = NamedEntry("a"), c = NamedEntry("c"), z = NamedEntry("z");
  ASSERT_TRUE(InsertPlayListEntry(0, &a, &list));
  ASSERT_TRUE(InsertPlayListEntry(99, &c, &list));   // beyond the count: appended
  ASSERT_TRUE(InsertPlayListEntry(-5, &z, &list));   // before the first: first
  EXPECT_EQ(Names(), "z a b c");
  EXPECT_EQ(list.entryCount, 4);
  // With four entries the last index is 3; the count itself is already outside and gives null.
  EXPECT_EQ(GetPlayListEntry(&list, 4), nullptr);
}

TEST_F(JukeboxListTest, RemoveMovesTheFollowingEntriesDownAndIgnoresBadIndexes) {
  Add("a");
  Add("b");
  Add("c");
  GetPlayListEntry(&list, 1)->mixerStrips = StripHandle(2);
  RemovePlayListEntry(1, &list);  // its strips go with it (the sanitizer sees a leak otherwise)
  EXPECT_EQ(Names(), "a c");
  // After the first removal two entries are left, so index 2 is just past the end.
  RemovePlayListEntry(2, &list);
  RemovePlayListEntry(-1, &list);
  EXPECT_EQ(Names(), "a c");
  RemovePlayListEntry(1, &list);
  RemovePlayListEntry(0, &list);
  EXPECT_EQ(list.entryCount, 0);
  // A list emptied by removals must still take new entries.
  Add("d");
  EXPECT_EQ(Names(), "d");
}

TEST_F(JukeboxListTest, TheApplicationListIsMarkedModifiedByItsEdits) {
  JukeboxList* application = GetApplicationJukeboxList();
  ResetJukeboxList(application);
  const PlayListEntry a = NamedEntry("a");
  EXPECT_EQ(application->modified, 0);
  DeletePlayListItem(0);  // nothing to delete: nothing changes
  EXPECT_EQ(application->modified, 0);
  // The list is empty, so index 5 is brought down to 0 and the entry is found there.
  ASSERT_TRUE(AddPlayListItem(5, &a));
  EXPECT_EQ(application->modified, 1);
  EXPECT_STREQ(GetPlayListEntry(application, 0)->fileName, "a");
  // Cleared by hand, so that the next 1 can come only from the deletion.
  application->modified = 0;
  DeletePlayListItem(0);
  EXPECT_EQ(application->modified, 1);
  EXPECT_EQ(application->entryCount, 0);
  ResetJukeboxList(application);
}

TEST_F(JukeboxListTest, CopyHasItsOwnStrips) {
  Add("a");
  GetPlayListEntry(&list, 0)->mixerStrips = StripHandle(3);
  PlayListEntry* copy = CopyPlayListEntry(0, &list);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy->fileName, "a");
  ASSERT_NE(copy->mixerStrips, nullptr);
  // A different handle with the same size and contents shows that the strips were duplicated, not
  // shared.
  EXPECT_NE(copy->mixerStrips, GetPlayListEntry(&list, 0)->mixerStrips);
  EXPECT_EQ(GetHandleSize(copy->mixerStrips), 3 * static_cast<int32_t>(sizeof(MixerStrip)));
  EXPECT_EQ(reinterpret_cast<MixerStrip*>(*copy->mixerStrips)[2].stripNumber, 3);
  RemovePlayListEntry(0, &list);  // the copy's strips outlive the entry's
  EXPECT_EQ(reinterpret_cast<MixerStrip*>(*copy->mixerStrips)[0].stripNumber, 1);
  // The caller owns both blocks. The strips go first, because the copy holds the only handle to
  // them.
  DisposeHandle(copy->mixerStrips);
  DisposePtrTagged(copy);
  EXPECT_EQ(CopyPlayListEntry(0, &list), nullptr);
}

TEST_F(JukeboxListTest, FindByNameIgnoresCase) {
  // The result says whether the name is there, not where: below, both names give 1 although they
  // stand at indexes 0 and 1.
  EXPECT_EQ(FindPlayListEntryByName("a.mid", &list), 0);
  Add("Cafe.mid");
  Add("other.mid");
  EXPECT_EQ(FindPlayListEntryByName("CAFE.MID", &list), 1);
  EXPECT_EQ(FindPlayListEntryByName("other.mid", &list), 1);
  // The whole name has to match; the beginning of "other.mid" is not enough.
  EXPECT_EQ(FindPlayListEntryByName("other", &list), 0);
}

TEST_F(JukeboxListTest, ShufflePlaysEveryEntryOnceARound) {
  EXPECT_EQ(PickShuffledEntry(&list), -1);
  Add("a");
  Add("b");
  Add("c");
  GetPlayListEntry(&list, 0)->played = 1;
  GetPlayListEntry(&list, 1)->played = 1;
  // Only entry 2 is unplayed, so the random pick has one possible result. The pick also marks it
  // as played, which ends the round.
  EXPECT_EQ(PickShuffledEntry(&list), 2);
  // All played: the flags are cleared and a new round starts with one pick.
  const int16_t first = PickShuffledEntry(&list);
  ASSERT_GE(first, 0);
  int played = 0;
  for (int16_t i = 0; i < 3; ++i) played += GetPlayListEntry(&list, i)->played;
  EXPECT_EQ(played, 1);
  // A set drops duplicates, so it can equal {0, 1, 2} only if the three picks of the round were
  // all different.
  std::set<int16_t> round{first};
  round.insert(PickShuffledEntry(&list));
  round.insert(PickShuffledEntry(&list));
  EXPECT_EQ(round, (std::set<int16_t>{0, 1, 2}));
  // The result tells whether a flag had to be cleared: 1 after the full round, 0 when called
  // again.
  EXPECT_EQ(ClearPlayedFlags(&list), 1);
  EXPECT_EQ(ClearPlayedFlags(&list), 0);
}

TEST_F(JukeboxListTest, RelativePathsOnlyInsideTheListFolder) {
  const struct {
    const char* listFolder;
    const char* entryFolder;
    const char* relative;
  } cases[] = {
      {"/music/", "/music/set/", "set/"},
      {"/music/", "/music/", ""},
      {"/music/", "/other/set/", ""},
      {"/music/set/", "/music/", ""},  // shorter than the list folder
      {"/music", "/music/set/", "set/"},
      {"/music", "/music2/x/", ""},  // a prefix, but not of whole folder names
      {"", "/music/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.listFolder) + " " + c.entryFolder);
    std::snprintf(list.folderPath, sizeof list.folderPath, "%s", c.listFolder);
    PlayListEntry entry = NamedEntry("x");
    std::snprintf(entry.folderPath, sizeof entry.folderPath, "%s", c.entryFolder);
    // The old value makes the cases that expect "" prove that the field is emptied, not just left
    // alone.
    std::snprintf(entry.relativeFolderPath, sizeof entry.relativeFolderPath, "stale/");
    MakeEntryPathRelative(&entry, &list);
    EXPECT_STREQ(entry.relativeFolderPath, c.relative);
  }
}

// A list folder holding "sub/tune.mid" and "top.mid".
class LocateTest : public JukeboxListTest {
 protected:
  void SetUp() override {
    // The base class resets the list, so it has to run before SetListFolder() fills in the folder
    // fields.
    JukeboxListTest::SetUp();
    root = temp.path() + "/";
    std::filesystem::create_directories(root + "lists/sub");
    std::ofstream(root + "lists/sub/tune.mid") << "0123456789";
    std::ofstream(root + "lists/top.mid") << "abc";
    // Reset before SetListFolder() registers its folder, so that the list's directoryId belongs to
    // the table in use.
    ResetFolderTableForTesting(temp.path());
    SetListFolder(root + "lists/");
  }
  void TearDown() override {
    ResetFolderTableForTesting("");
    JukeboxListTest::TearDown();
  }
  void SetListFolder(const std::string& folder) {
    std::snprintf(list.folderPath, sizeof list.folderPath, "%s", folder.c_str());
    list.directoryId = static_cast<uint32_t>(RegisterFolderPath(folder));
    list.volumeNumber = kFolderVolume;
  }
  // The directoryId stays 0, as for an entry whose folder is known only by its path; a lookup
  // through the relative path fills it in.
  PlayListEntry EntryIn(const std::string& folder, const char* name, const char* relative) {
    PlayListEntry entry = NamedEntry(name);
    std::snprintf(entry.folderPath, sizeof entry.folderPath, "%s", folder.c_str());
    std::snprintf(entry.relativeFolderPath, sizeof entry.relativeFolderPath, "%s", relative);
    entry.volumeNumber = kFolderVolume;
    return entry;
  }
  TempFolder temp;
  std::string root;
};

TEST_F(LocateTest, FoundInItsOwnFolderUnchanged) {
  PlayListEntry entry = EntryIn(root + "lists/sub/", "tune.mid", "sub/");
  ASSERT_EQ(LocatePlayListEntryFile(&entry, &list), 1);
  EXPECT_EQ(CurrentFolderPath(), root + "lists/sub/");
  EXPECT_STREQ(entry.folderPath, (root + "lists/sub/").c_str());
}

TEST_F(LocateTest, AFolderMovedWithTheListIsFoundThroughItsRelativePath) {
  PlayListEntry entry = EntryIn(root + "lists/sub/", "tune.mid", "sub/");
  // The entry's full path is now dead, but "sub/" still holds below the new list folder, giving
  // "moved/sub/".
  std::filesystem::rename(root + "lists", root + "moved");
  SetListFolder(root + "moved/");
  ASSERT_EQ(LocatePlayListEntryFile(&entry, &list), 1);
  EXPECT_STREQ(entry.folderPath, (root + "moved/sub/").c_str());
  EXPECT_EQ(CurrentFolderPath(), root + "moved/sub/");
  EXPECT_NE(entry.directoryId, 0u);
}

TEST_F(LocateTest, AFileBesideTheListIsFoundInTheListFolder) {
  // Neither the full nor the relative folder exists, so only the list's own folder is left to try.
  PlayListEntry entry = EntryIn("/nowhere/at/all/", "top.mid", "gone/");
  ASSERT_EQ(LocatePlayListEntryFile(&entry, &list), 1);
  EXPECT_STREQ(entry.folderPath, (root + "lists/").c_str());
}

TEST_F(LocateTest, MissingFilesAndEscapingRelativePathsAreNotFound) {
  PlayListEntry missing = EntryIn(root + "lists/sub/", "absent.mid", "sub/");
  EXPECT_EQ(LocatePlayListEntryFile(&missing, &list), 0);
  std::ofstream(root + "outside.mid") << "x";
  // From "lists/" this path would reach the file just written, so the result 0 means that the path
  // was refused, not that the file is absent.
  PlayListEntry escaping = EntryIn("/nowhere/", "outside.mid", "../");
  EXPECT_EQ(LocatePlayListEntryFile(&escaping, &list), 0);
  // The folder exists but the name is empty; the folder alone must not pass for a file.
  PlayListEntry unnamed = EntryIn(root + "lists/", "", "");
  EXPECT_EQ(LocatePlayListEntryFile(&unnamed, &list), 0);
}

TEST_F(LocateTest, FileSizeIsMeasuredAndTheCurrentFolderKept) {
  JukeboxList* application = GetApplicationJukeboxList();
  ResetJukeboxList(application);
  // GetPlayListEntryFileSize() takes no list. The relative path "sub/" is resolved against the
  // application's list, which therefore needs the fixture's folder.
  std::snprintf(application->folderPath, sizeof application->folderPath, "%s", list.folderPath);
  application->directoryId = list.directoryId;
  // A folder other than the one searched, so that a lookup which failed to restore the current
  // folder would show.
  FFixeChemin(0, root.c_str());
  PlayListEntry entry = EntryIn("/nowhere/", "tune.mid", "sub/");
  EXPECT_EQ(GetPlayListEntryFileSize(&entry), 10);
  EXPECT_EQ(CurrentFolderPath(), root);
  PlayListEntry missing = EntryIn("/nowhere/", "absent.mid", "");
  EXPECT_EQ(GetPlayListEntryFileSize(&missing), 0);
  ResetJukeboxList(application);
}

}  // namespace
