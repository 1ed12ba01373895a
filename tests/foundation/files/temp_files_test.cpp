/*
 * Runs a table of scenarios against the numbered temp file slots, each in a fresh FolderEnv, so
 * that slot numbers and file names start from a known state. A scenario creates, writes, clones
 * and disposes slots through the public calls. It then judges the outcome by the bytes read back,
 * by the slot record from TempSlotStateForTesting and by the files present in the private folder.
 * Clones get the closest look, because several slots can share one file until one of them is
 * written or disposed. A separate test checks that DisposeAllTempFiles empties the folder.
 */
#include "foundation/files/temp_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "foundation/folder_env.h"
#include "platform/platform_time.h"
#include "support/test_support.h"

namespace {

// Items are one byte long, so the returned count equals the byte count. Text goes in at the slot's
// current position: call SeekTempFile first to overwrite, otherwise it continues after the last
// write. A failed ASSERT leaves only this helper, and the scenario goes on.
void Write(int16_t slot, const std::string& text) {
  ASSERT_EQ(WriteTempFile(text.data(), 1, text.size(), slot), text.size());
}

// Moves the slot's position to the end of what was read, so a later Write appends. A failed size
// or seek gives a marker instead of "", which would look like an empty file. A short read cuts the
// text to the bytes received.
std::string ReadAll(int16_t slot) {
  const int64_t size = GetTempFileSize(slot);
  if (size < 0 || SeekTempFile(slot, 0) != 0) return "<unreadable>";
  std::string text(size_t(size), '\0');
  text.resize(ReadTempFile(text.data(), 1, text.size(), slot));
  return text;
}

// Does not descend into subfolders, and is_regular_file resolves links, so a link to a regular
// file would count as well.
size_t FilesIn(const std::string& folder) {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) n += entry.is_regular_file();
  return n;
}

// Moves access and modification time back together. With flags 0, utimensat follows a link, so for
// a link the target's times change.
void SetAge(const std::string& path, int64_t seconds) {
  int64_t now = 0;
  PlatformWallClock(&now, nullptr);
  const struct timespec times[2] = {{now - seconds, 0}, {now - seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct Scenario {
  const char* name;
  std::function<void(const std::string& folder)> run;  // folder ends with "/"
};

// Each entry starts with an empty slot table. An ASSERT that fails inside a lambda ends only that
// scenario, and the loop in the test below moves on to the next.
const Scenario kScenarios[] = {
    {"a stale file is reused after 4 days, a recent one is kept",
     [](const std::string& folder) {
       // 5 * 86400 is 432000 seconds, past the four-day limit of 345600. The other file, at 3600
       // seconds, is well inside it.
       WriteWholeFile(folder + "PlayOld0.tmp", "five days old");
       SetAge(folder + "PlayOld0.tmp", 5 * 86400);
       WriteWholeFile(folder + "PlayNew0.tmp", "an hour old");
       SetAge(folder + "PlayNew0.tmp", 3600);
       const int16_t old = CreateTempFile("Old", 0);
       EXPECT_EQ(TempSlotStateForTesting(old).path, folder + "PlayOld0.tmp");
       // Reuse takes over the name but not the contents: the old text must be gone.
       EXPECT_EQ(GetTempFileSize(old), 0);
       const int16_t fresh = CreateTempFile("New", 0);
       // Number 0 is held by the recent file, so the search goes on to 1 and leaves that file's
       // text alone.
       EXPECT_EQ(TempSlotStateForTesting(fresh).path, folder + "PlayNew1.tmp");
       EXPECT_EQ(ReadWholeFile(folder + "PlayNew0.tmp"), "an hour old");
     }},
    {"the table grows 2 -> 4 -> 6 and slot 0 is never used",
     [](const std::string&) {
       EXPECT_EQ(CountTempSlotsForTesting(), 0);
       // Slot 1 fits a table of 2, slot 2 needs 4, slot 3 still fits, and slot 4 needs 6. Keeping
       // slot 0 out of use lets 0 mean "failed" as a result and "no alias" in aliasOf.
       const int16_t counts[] = {2, 4, 4, 6};
       for (int i = 0; i < 4; ++i) {
         EXPECT_EQ(CreateTempFile("Grow", 0), i + 1);
         EXPECT_EQ(CountTempSlotsForTesting(), counts[i]);
       }
     }},
    {"an unchanged file is cloned once for real, then shared as an alias",
     [](const std::string& folder) {
       const int16_t a = CreateTempFile("A", 0);
       Write(a, "abc");
       // A clone also clears the changed mark on its source. That is what allows the next clone to
       // share this copy instead of making another.
       const int16_t copy = CloneTempFile(a, 1, 1);
       EXPECT_EQ(TempSlotStateForTesting(copy).aliasOf, 0);
       const int16_t alias = CloneTempFile(a, 1, 0);
       // The alias names the copy's slot, not a, so later writes to a do not reach it. Only two
       // files exist at this point: a's own and the copy.
       EXPECT_EQ(TempSlotStateForTesting(alias).aliasOf, copy);
       EXPECT_EQ(FilesIn(folder), 2u);
       EXPECT_EQ(ReadAll(alias), "abc");
       Write(a, "d");  // changed since the copy: the next clone is real again
       const int16_t again = CloneTempFile(a, 1, 0);
       EXPECT_EQ(TempSlotStateForTesting(again).aliasOf, 0);
       EXPECT_EQ(ReadAll(again), "abcd");
       EXPECT_EQ(FilesIn(folder), 3u);
     }},
    {"disposal hands the file over to every alias; the last user removes it",
     [](const std::string& folder) {
       const int16_t a = CreateTempFile("A", 0);
       Write(a, "abc");
       const int16_t copy = CloneTempFile(a, 1, 0);
       const int16_t alias1 = CloneTempFile(a, 1, 0);
       const int16_t alias2 = CloneTempFile(a, 1, 0);
       EXPECT_NE(TempSlotStateForTesting(alias1).aliasOf, 0);
       EXPECT_NE(TempSlotStateForTesting(alias2).aliasOf, 0);
       // Taken before the disposal, while the slot still holds the path.
       const std::string shared = TempSlotStateForTesting(copy).path;
       // The owner goes first, with two aliases still reading its file. The file has to outlive
       // it, then outlive alias1, and disappear with alias2, leaving only a's file in the folder.
       TempDispose(copy);
       EXPECT_TRUE(std::filesystem::exists(shared));
       EXPECT_EQ(ReadAll(alias1), "abc");
       EXPECT_EQ(ReadAll(alias2), "abc");
       TempDispose(alias1);
       EXPECT_EQ(ReadAll(alias2), "abc");
       TempDispose(alias2);
       EXPECT_FALSE(std::filesystem::exists(shared));
       EXPECT_EQ(FilesIn(folder), 1u);
       EXPECT_EQ(ReadAll(a), "abc");
     }},
    {"a write through an alias leaves its twin untouched, and the other way round",
     [](const std::string&) {
       const int16_t a = CreateTempFile("A", 0);
       Write(a, "abc");
       const int16_t copy = CloneTempFile(a, 1, 0);
       const int16_t alias = CloneTempFile(a, 1, 0);
       // Overwriting one byte at 0 tells the two outcomes apart: "Xbc" shows that the alias
       // received the whole shared content as its own file before the write, where an empty new
       // file would give just "X".
       ASSERT_EQ(SeekTempFile(alias, 0), 0);
       Write(alias, "X");
       EXPECT_EQ(ReadAll(alias), "Xbc");
       EXPECT_EQ(ReadAll(copy), "abc");
       EXPECT_EQ(ReadAll(a), "abc");
       EXPECT_EQ(TempSlotStateForTesting(alias).aliasOf, 0);

       const int16_t alias2 = CloneTempFile(a, 1, 0);  // its twin was written: no sharing
       EXPECT_EQ(TempSlotStateForTesting(alias2).aliasOf, 0);
       const int16_t b = CreateTempFile("B", 0);
       Write(b, "123");
       const int16_t bCopy = CloneTempFile(b, 1, 0);
       const int16_t bAlias = CloneTempFile(b, 1, 0);
       // This must hold, or the write to the owner below would prove nothing about sharing.
       ASSERT_EQ(TempSlotStateForTesting(bAlias).aliasOf, bCopy);
       ASSERT_EQ(SeekTempFile(bCopy, 0), 0);
       Write(bCopy, "Z");  // the owner is written: the alias keeps what it shared
       EXPECT_EQ(ReadAll(bCopy), "Z23");
       EXPECT_EQ(ReadAll(bAlias), "123");
     }},
    {"a lost file is an error and is not recreated",
     [](const std::string&) {
       AlertRecorder alerts;
       const int16_t a = CreateTempFile("Lost", 0);
       Write(a, "data");
       // Closed before the unlink, because on POSIX an open descriptor keeps working after its
       // name is removed and the loss would go unnoticed.
       CloseTempFileSlot(a);
       const std::string path = TempSlotStateForTesting(a).path;
       ASSERT_EQ(unlink(path.c_str()), 0);
       // The open, the read and the write each fail, yet together they raise a single alert, and
       // none of them brings the path back.
       EXPECT_EQ(OpenTempFileSlot(a), 0);
       char buffer[4];
       EXPECT_EQ(ReadTempFile(buffer, 1, 4, a), 0u);
       EXPECT_EQ(WriteTempFile("x", 1, 1, a), 0u);
       EXPECT_FALSE(std::filesystem::exists(path));
       EXPECT_EQ(alerts.alerts.size(), 1u);  // reported once
     }},
    {"files are private, exclusive and never follow a planted link",
     [](const std::string& folder) {
       EXPECT_EQ(ModeOf(folder), 0700u);
       // The target lies outside the private folder. The link occupies the first name that
       // CreateTempFile would try, so the call has to treat it as taken and move on to number 1.
       const std::string target = folder + "../target";
       WriteWholeFile(target, "keep");
       ASSERT_EQ(symlink(target.c_str(), (folder + "PlayLink0.tmp").c_str()), 0);
       SetAge(folder + "PlayLink0.tmp", 0);
       const int16_t a = CreateTempFile("Link", 0);
       EXPECT_EQ(TempSlotStateForTesting(a).path, folder + "PlayLink1.tmp");
       Write(a, "new");
       EXPECT_EQ(ReadWholeFile(target), "keep");
       EXPECT_EQ(ModeOf(TempSlotStateForTesting(a).path), 0600u);
       // A name that would climb out of the folder gets slot 0, the failure result.
       EXPECT_EQ(CreateTempFile("../escape", 0), 0);
     }},
    {"sizes, empty writes, fills, 64-bit offsets and copies keep positions",
     [](const std::string&) {
       const int16_t a = CreateTempFile("Size", 0);
       Write(a, "abc");
       CloneTempFile(a, 0, 1);  // a is now unchanged
       // Neither a write of zero items nor setting the size to the present 3 counts as a change,
       // so the file could still be shared by a clone.
       EXPECT_EQ(WriteTempFile("x", 1, 0, a), 0u);
       EXPECT_FALSE(TempSlotStateForTesting(a).changed);
       SetTempFileSize(a, 3);
       EXPECT_FALSE(TempSlotStateForTesting(a).changed);
       // A different size marks the slot as changed even though the file stays 3 bytes long.
       SetTempFileSize(a, 100);
       EXPECT_EQ(GetTempFileSize(a), 3);  // the length never changes
       EXPECT_TRUE(TempSlotStateForTesting(a).changed);
       // Fills continue from the current position: 3 + 5 + 40 gives 48 bytes.
       ASSERT_EQ(FillTempFile(a, 'z', 5), 1);
       ASSERT_EQ(FillTempFile(a, 'y', 40), 1);
       EXPECT_EQ(ReadAll(a), "abczzzzz" + std::string(40, 'y'));
       // The duplicate starts at its source's position, so its first byte is the one at offset 2
       // of "abc".
       ASSERT_EQ(SeekTempFile(a, 2), 0);
       const int16_t dup = DupliqueFichierTemporaire(a);
       char c = 0;
       ASSERT_EQ(ReadTempFile(&c, 1, 1, dup), 1u);
       EXPECT_EQ(c, 'c');
       // 5368709120, above 2^32: an offset cut to 32 bits would land at 1 GiB, and the size below
       // would be wrong.
       const int64_t far = int64_t{5} << 30;
       ASSERT_EQ(SeekTempFile(a, far), 0);
       Write(a, "!");
       EXPECT_EQ(GetTempFileSize(a), far + 1);
       AlertRecorder alerts;
       // The first disposal is silent; only the second, on a slot already given up, raises the
       // alert.
       TempDispose(dup);
       TempDispose(dup);
       ASSERT_EQ(alerts.alerts.size(), 1u);
       EXPECT_EQ(alerts.alerts[0], "TempDispose:File not in use");
     }},
    {"the stream calls act on the slot's own stream only",
     [](const std::string&) {
       // Creating the slot leaves its stream open, so the stream calls work at once.
       const int16_t a = CreateTempFile("Stream", 0);
       EXPECT_EQ(WriteTempFileStream("hello", 1, 5, a), 5u);
       EXPECT_EQ(TempFileStreamSize(a), 5);
       ASSERT_EQ(SeekTempFileStream(a, 1), 0);
       EXPECT_EQ(TempFileStreamSize(a), 5);  // and the position is kept
       char got[3] = {};
       EXPECT_EQ(ReadTempFileStream(got, 1, 3, a), 3u);
       EXPECT_EQ(std::string(got, 3), "ell");
       // A negative offset is refused with -1.
       EXPECT_EQ(SeekTempFileStream(a, -1), -1);
       CloseTempFileStream(a);
       // Without a stream nothing is opened on demand.
       EXPECT_EQ(SeekTempFileStream(a, 0), -1);
       EXPECT_EQ(ReadTempFileStream(got, 1, 1, a), 0u);
       EXPECT_EQ(WriteTempFileStream("x", 1, 1, a), 0u);
       EXPECT_EQ(TempFileStreamSize(a), -1);
       // The general call still finds the size with the stream closed, where TempFileStreamSize
       // has just given -1.
       EXPECT_EQ(GetTempFileSize(a), 5);
       ASSERT_EQ(OpenTempFileStream(a), 1);
       EXPECT_EQ(OpenTempFileStream(a), 1);  // already open
       EXPECT_EQ(TempFileStreamSize(a), 5);
       EXPECT_EQ(ReadAll(a), "hello");
       // Slot 0 is never handed out and 99 is beyond the table; both are answered with a failure
       // value.
       EXPECT_EQ(OpenTempFileStream(0), 0);
       EXPECT_EQ(TempFileStreamSize(99), -1);
     }},
};

TEST(TempFiles, Scenarios) {
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.name);
    // Declared inside the loop, so its destructor resets all folder state before the next
    // scenario. The ASSERT below stops the whole test if the temp folder is not the one in the
    // private tree, before a scenario touches any file.
    FolderEnv env;
    const std::string folder = LocatePrivateTempFolder();
    ASSERT_EQ(folder, env.File("run/cavelo-player"));
    s.run(folder + "/");
  }
}

TEST(TempFiles, EveryFileIsRemovedAtTheEnd) {
  FolderEnv env;
  for (int i = 0; i < 3; ++i) CreateTempFile("End", 0);
  const std::string folder = LocatePrivateTempFolder();
  EXPECT_EQ(FilesIn(folder), 3u);
  DisposeAllTempFiles();
  EXPECT_EQ(FilesIn(folder), 0u);
}

}  // namespace
