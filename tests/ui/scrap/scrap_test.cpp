/*
 * Checks a clipboard store kept as one run of typed records, in memory or in a file, and its
 * exchange of text with the desktop clipboard. Reading or adding starts the store if it is unused;
 * unloading moves it to the file, after which reads, additions and purges load it, do their work
 * and put it back. Loading keeps only the leading records that are whole. The state outlasts a
 * single test, so the fixture resets it around each one and points the configuration folder at a
 * temporary one.
 */
#include "ui/scrap/scrap.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "support/test_support.h"

namespace {

// Builds the expected bytes by hand: a 12-byte header of tag, remaining size and length, then the
// data unpadded. The remaining size counts the length field too, so "first" has remaining 9,
// length 5 and 17 bytes in all.
std::string Record(const char* type, const std::string& data) {
  std::string b(12, '\0');
  // Host byte order, as the scrap keeps it.
  const uint32_t tag = (uint32_t(uint8_t(type[0])) << 24) | (uint32_t(uint8_t(type[1])) << 16) | (uint32_t(uint8_t(type[2])) << 8) |
        uint8_t(type[3]);
  const uint32_t remaining = uint32_t(data.size()) + 4;
  const uint32_t length = uint32_t(data.size());
  std::memcpy(&b[0], &tag, 4);
  std::memcpy(&b[4], &remaining, 4);
  std::memcpy(&b[8], &length, 4);
  return b + data;
}

std::string ScrapBytes() {
  Handle scrap = GetScrapHandle();
  return scrap ? std::string(*scrap, size_t(GetScrapSize())) : std::string{};
}

// Starts with an empty handle that Getscrap fills. A missing type, an error and an empty record
// all return an empty string, so a test that must tell them apart asks for the result.
std::string Get(FourCharTag type, int32_t* result = nullptr, int32_t* offset = nullptr) {
  Handle out = NewHandleTagged(0, MakeTag("test"));
  int32_t at = 0;
  const int32_t got = Getscrap(out, type, &at);
  if (result) *result = got;
  if (offset) *offset = at;
  std::string data = got > 0 ? std::string(*out, size_t(got)) : std::string{};
  DisposeHandle(out);
  return data;
}

std::u16string Utxt(const std::string& bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  std::memcpy(units.data(), bytes.data(), units.size() * 2);
  return units;
}

class Scrap : public ::testing::Test {
 protected:
  void SetUp() override { ResetScrapForTesting(); }
  void TearDown() override { ResetScrapForTesting(); }
  std::string FilePath() const { return config_.File("ClpBoard.srp"); }
  TempFolder config_;
  // Initialised after config_, whose path it uses. TearDown runs before either is destroyed, so
  // the final reset still sees the temporary folder.
  ScopedEnv xdg_{"XDG_CONFIG_HOME", config_.path()};
};

TEST_F(Scrap, RecordsAreAppendedAndTheFirstOfATypeIsRead) {
  EXPECT_EQ(GetScrapState(), kScrapStateUnused);
  int32_t result = 0, offset = 0;
  Get(kScrapTextType, &result, &offset);
  EXPECT_EQ(result, kScrapNoTypeErr);
  EXPECT_EQ(offset, -1);
  // The failed read was enough to start an empty scrap with count 1; ZeroScrap below raises the
  // count to 2.
  EXPECT_EQ(GetScrapState(), kScrapStateInMemory);
  EXPECT_EQ(GetScrapCount(), 1);

  ASSERT_EQ(Putscrap(5, kScrapTextType, "first"), 0);
  ASSERT_EQ(Putscrap(2, MakeTag("styl"), "\x01\x02"), 0);
  ASSERT_EQ(Putscrap(6, kScrapTextType, "second"), 0);
  EXPECT_EQ(ScrapBytes(), Record("TEXT", "first") + Record("styl", "\x01\x02") + Record("TEXT", "second"));
  EXPECT_EQ(Get(kScrapTextType, &result, &offset), "first");
  EXPECT_EQ(result, 5);
  EXPECT_EQ(offset, 12);
  EXPECT_EQ(Get(MakeTag("styl"), &result, &offset), "\x01\x02");
  // The first record takes 12 + 5 = 17 bytes and the second header 12 more.
  EXPECT_EQ(offset, 29);
  // Without a destination only the length and the offset are given.
  EXPECT_EQ(Getscrap(nullptr, kScrapTextType, &offset), 5);
  EXPECT_EQ(Putscrap(-1, kScrapTextType, "x"), -1);
  // A zero length needs no data and still makes a record, which reads as 0 and not as a missing
  // type.
  EXPECT_EQ(Putscrap(0, MakeTag("none"), nullptr), 0);
  EXPECT_EQ(Get(MakeTag("none"), &result), "");
  EXPECT_EQ(result, 0);

  EXPECT_EQ(ZeroScrap(), 0);
  EXPECT_EQ(GetScrapCount(), 2);
  EXPECT_EQ(GetScrapSize(), 0);
  Get(kScrapTextType, &result, &offset);
  EXPECT_EQ(result, kScrapNoTypeErr);
  EXPECT_EQ(offset, -1);
}

TEST_F(Scrap, PurgingRemovesEveryRecordOfTheTypeOnly) {
  Putscrap(1, kScrapTextType, "a");
  // The length decides, not the string: only one b is stored.
  Putscrap(1, kScrapUnicodeType, "bb");
  Putscrap(1, kScrapTextType, "c");
  const std::string before = ScrapBytes();
  OxelPurgeScrap(MakeTag("none"));
  EXPECT_EQ(ScrapBytes(), before);
  OxelPurgeScrap(kScrapTextType);
  EXPECT_EQ(ScrapBytes(), Record("utxt", "b"));
  ResetScrapForTesting();
  OxelPurgeScrap(kScrapTextType);  // no scrap yet: nothing to do
  EXPECT_EQ(GetScrapState(), kScrapStateUnused);
}

TEST_F(Scrap, AnUnloadedScrapIsReadAndWrittenThroughItsFile) {
  Putscrap(3, kScrapTextType, "abc");
  const std::string bytes = ScrapBytes();
  EXPECT_EQ(GetScrapFilePath(), FilePath());
  ASSERT_EQ(UnLoadscrap(), 0);
  EXPECT_EQ(GetScrapState(), kScrapStateOnDisk);
  EXPECT_EQ(GetScrapHandle(), nullptr);
  EXPECT_EQ(ReadWholeFile(FilePath()), bytes);
  EXPECT_EQ(UnLoadscrap(), 0);  // not in memory: nothing

  EXPECT_EQ(Get(kScrapTextType), "abc");
  EXPECT_EQ(GetScrapState(), kScrapStateOnDisk);
  ASSERT_EQ(Putscrap(2, kScrapUnicodeType, "zz"), 0);
  EXPECT_EQ(GetScrapState(), kScrapStateOnDisk);
  EXPECT_EQ(ReadWholeFile(FilePath()), bytes + Record("utxt", "zz"));
  OxelPurgeScrap(kScrapTextType);
  EXPECT_EQ(ReadWholeFile(FilePath()), Record("utxt", "zz"));

  // Clearing an unloaded scrap empties the file and leaves the state on disk.
  ZeroScrap();
  EXPECT_EQ(ReadWholeFile(FilePath()), "");
  EXPECT_EQ(GetScrapState(), kScrapStateOnDisk);
  ASSERT_EQ(Loadscrap(), 0);
  EXPECT_EQ(GetScrapState(), kScrapStateInMemory);
  EXPECT_EQ(GetScrapSize(), 0);
  EXPECT_EQ(Loadscrap(), 0);
}

TEST_F(Scrap, AMissingFileFailsTheCallsThatNeedIt) {
  AlertRecorder alerts;
  Putscrap(1, kScrapTextType, "a");
  ASSERT_EQ(UnLoadscrap(), 0);
  ASSERT_EQ(unlink(FilePath().c_str()), 0);
  EXPECT_EQ(Putscrap(1, kScrapTextType, "b"), -1);
  int32_t result = 0;
  Get(kScrapTextType, &result);
  EXPECT_EQ(result, -1);
  OxelPurgeScrap(kScrapTextType);
  EXPECT_EQ(GetScrapState(), kScrapStateOnDisk);
  const std::vector<std::string> expected = {"ScrapManager: Putscrap: Loadscrap Error",
                                             "ScapMangger: Get: Loadscrap Error",
                                             "ScapManager: OxelPurgeScrap: Loadscrap Error"};
  EXPECT_EQ(alerts.errorAlerts, expected);
}

TEST_F(Scrap, AFileThatCannotBeWrittenKeepsTheScrapInMemory) {
  Putscrap(3, kScrapTextType, "abc");
  const std::string bytes = ScrapBytes();
  // Not our own regular file: refused, nothing changed.
  ASSERT_EQ(symlink("/dev/null", FilePath().c_str()), 0);
  EXPECT_EQ(UnLoadscrap(), -1);
  EXPECT_EQ(GetScrapState(), kScrapStateInMemory);
  // The link has to go, or the next attempt would be refused before it reached the size limit.
  ASSERT_EQ(unlink(FilePath().c_str()), 0);

  // A write the file system refuses (here: past the file size limit).
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // Four bytes is less than the 15-byte record. Only the soft limit is lowered, so it can be
  // raised again.
  small.rlim_cur = 4;
  // SIGXFSZ ends the process by default; when it is ignored, the write fails with an error
  // instead.
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int32_t result = UnLoadscrap();
  // Restored before any check, since the limit holds for other files the process writes too.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(result, kScrapDiskFullErr);
  EXPECT_EQ(GetScrapState(), kScrapStateInMemory);
  EXPECT_EQ(ScrapBytes(), bytes);
}

TEST_F(Scrap, DamagedScrapFilesKeepOnlyTheirWholeRecords) {
  // The explicit 4 keeps the zero bytes. The records take 17 and 16 bytes, 33 together.
  const std::string good = Record("TEXT", "hello") + Record("utxt", std::string("h\0i\0", 4));
  std::string wrongRemaining = Record("TEXT", "abc");
  // For three bytes of data the remaining size is 7; a 9 contradicts the length.
  wrongRemaining[4] = 9;
  std::string hugeLength = Record("TEXT", "abc");
  // These bytes make the length 0x7FFFFFFF and the remaining size 0x80000003, exactly 4 more, so
  // the two fields agree and it takes the end of the file to expose them.
  hugeLength[8] = '\xFF';
  hugeLength[9] = '\xFF';
  hugeLength[10] = '\xFF';
  hugeLength[11] = '\x7F';
  hugeLength[4] = '\x03';
  hugeLength[5] = 0;
  hugeLength[6] = 0;
  hugeLength[7] = '\x80';
  const struct {
    const char* name;
    std::string file;
    size_t kept;
  } kCases[] = {
      {"whole", good, good.size()},
      {"empty", "", 0},
      {"header cut short", good.substr(0, 7), 0},
      {"second record cut in its data", good.substr(0, good.size() - 1), 17},
      {"second record cut in its header", good.substr(0, 20), 17},
      {"remaining size disagrees", Record("TEXT", "ok") + wrongRemaining, 14},
      {"length past the end of the file", hugeLength + good, 0},
      {"trailing garbage", good + "xyz", good.size()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ResetScrapForTesting();
    WriteWholeFile(FilePath(), c.file);
    EXPECT_EQ(ValidScrapPrefix(reinterpret_cast<const uint8_t*>(c.file.data()), int32_t(c.file.size())),
              int32_t(c.kept));
    // A first Loadscrap reads the file whatever the state.
    ASSERT_EQ(Loadscrap(), 0);
    EXPECT_EQ(ScrapBytes(), c.file.substr(0, c.kept));
    EXPECT_EQ(GetHandleSize(GetScrapHandle()), GetScrapSize());
    int32_t result = 0;
    const std::string text = Get(kScrapTextType, &result);
    // A kept size of 17 or more includes the "hello" record, 14 is the "ok" record alone, and 0
    // leaves no text.
    if (c.kept >= 17) EXPECT_EQ(text, "hello");
    else if (c.kept == 14) EXPECT_EQ(text, "ok");
    else EXPECT_EQ(result, kScrapNoTypeErr);
    // New records follow the kept ones.
    ASSERT_EQ(Putscrap(1, MakeTag("more"), "m"), 0);
    EXPECT_EQ(Get(MakeTag("more")), "m");
  }
}

// The desktop clipboard, faked.
struct FakePasteboard {
  bool has = false;
  std::string text;
  int sets = 0;
};
// The clipboard functions below are lambdas that capture nothing, so they reach the fake through
// this global.
FakePasteboard gBoard;

class ScrapPasteboard : public Scrap {
 protected:
  void SetUp() override {
    Scrap::SetUp();
    gBoard = FakePasteboard{};
    // GetText hands out a strdup copy and FreeText frees it, so allocation and release match.
    pasteboard_.emplace(
        PasteboardProcs{.GetText = []() -> char* { return gBoard.has ? strdup(gBoard.text.c_str()) : nullptr; },
                        .FreeText = [](char* text) { free(text); },
                        .SetText = [](const char* text) {
                          gBoard.has = true;
                          gBoard.text = text;
                          ++gBoard.sets;
                          return true;
                        }});
  }
  void TearDown() override {
    pasteboard_.reset();
    Scrap::TearDown();
  }
  std::optional<ScopedPasteboard> pasteboard_;
};

TEST_F(ScrapPasteboard, ActivationReplacesTheScrapTextWithTheClipboards) {
  Putscrap(3, kScrapTextType, "old");
  Putscrap(2, MakeTag("styl"), "st");
  Putscrap(2, kScrapUnicodeType, "o\0");
  gBoard = {true, "abc"};
  // The import replaces both text records and leaves 'styl'; three characters make 6 bytes of
  // 'utxt' and 3 of 'TEXT'.
  ImportPasteboardToScrap();
  int32_t result = 0;
  EXPECT_EQ(Utxt(Get(kScrapUnicodeType, &result)), u"abc");
  EXPECT_EQ(result, 6);
  EXPECT_EQ(Get(kScrapTextType, &result), "abc");
  EXPECT_EQ(result, 3);
  EXPECT_EQ(Get(MakeTag("styl")), "st");

  // Characters without a Mac Roman form become '?' in 'TEXT' only.
  gBoard = {true, "caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD"};
  ImportPasteboardToScrap();
  EXPECT_EQ(Utxt(Get(kScrapUnicodeType)), u"caf\u00E9 \u20AC \u4E2D");
  // In Mac Roman the accented e is 8E and the euro sign DB; the Chinese character has no code
  // there.
  EXPECT_EQ(Get(kScrapTextType), "caf\x8E \xDB ?");
}

TEST_F(ScrapPasteboard, AnEmptyClipboardLeavesTheScrapAsItWas) {
  Putscrap(4, kScrapTextType, "keep");
  const std::string before = ScrapBytes();
  gBoard = {false, ""};
  ImportPasteboardToScrap();
  EXPECT_EQ(ScrapBytes(), before);
  gBoard = {true, ""};
  ImportPasteboardToScrap();
  EXPECT_EQ(ScrapBytes(), before);
}

TEST_F(ScrapPasteboard, DeactivationWritesTheScrapTextToTheClipboard) {
  ExportScrapToPasteboard();
  EXPECT_EQ(gBoard.sets, 0);
  Putscrap(2, MakeTag("styl"), "st");
  // Neither an unused scrap nor one with 'styl' alone has text to export, so the clipboard is not
  // written.
  ExportScrapToPasteboard();
  EXPECT_EQ(gBoard.sets, 0);

  Putscrap(5, kScrapTextType, "Caf\x8E!");
  // A 'utxt' without data gives way to 'TEXT'.
  Putscrap(0, kScrapUnicodeType, nullptr);
  ExportScrapToPasteboard();
  EXPECT_EQ(gBoard.sets, 1);
  EXPECT_EQ(gBoard.text, "Caf\xC3\xA9!");
  // A read takes the first record of a type, so the empty 'utxt' must go before the new one is
  // added.
  OxelPurgeScrap(kScrapUnicodeType);

  const std::u16string units = u"\u266Bsong";
  Putscrap(int32_t(units.size() * 2), kScrapUnicodeType, units.data());
  // 'TEXT' still holds the older word, so this shows that a 'utxt' with data comes first.
  ExportScrapToPasteboard();
  EXPECT_EQ(gBoard.text, "\xE2\x99\xAB" "song");

  // Out and back in gives the same text.
  ZeroScrap();
  ImportPasteboardToScrap();
  // The note sign has no Mac Roman code and becomes '?', while 'utxt' keeps it.
  EXPECT_EQ(Get(kScrapTextType), "?song");
  EXPECT_EQ(Utxt(Get(kScrapUnicodeType)), units);
}

}  // namespace
