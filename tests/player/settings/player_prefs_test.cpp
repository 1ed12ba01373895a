// The preferences file: written and read back, read by its version, its
// damaged forms, and the write that replaces the old file only when whole.
#include "player/settings/player_prefs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// High byte first: 610 is 0x0262 and gives 02 62. A negative number keeps its two's complement
// bits, so -5 gives FF FB.
std::vector<uint8_t> Be16(int v) { return {static_cast<uint8_t>((v >> 8) & 0xFF), static_cast<uint8_t>(v & 0xFF)}; }
void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) { out.insert(out.end(), more.begin(), more.end()); }
// Writes the short form with a single length byte, so it suits short strings alone: a length of
// 300 would be cut to 44 by the cast.
void AppendString(std::vector<uint8_t>& out, const std::string& s) {
  out.push_back(static_cast<uint8_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}
// A file of the given version with the fields of version 1 and then raw i16 values.
std::vector<uint8_t> File(int version, const std::vector<int>& after, bool withShownByte = true) {
  std::vector<uint8_t> out = Be16(version);
  AppendString(out, "/home/u/lists");
  AppendString(out, "mine.box");
  for (int v : {3, 4, 10, 20, 610, 420}) Append(out, Be16(v));  // scheme, mode, left, top, right, bottom
  // The byte exists from version 2 on and lies between the window edges and the later numbers. It
  // is written as 0 because the default is 1, so a test can tell that it was read.
  if (withShownByte && version >= 2) out.push_back(0);
  for (int v : after) Append(out, Be16(v));
  return out;
}

TEST(PlayerPrefs, WrittenThenReadGivesEveryField) {
  // The first case is the plain defaults, the second changes the fields, and the third holds the
  // folder at its greatest length.
  PlayerPrefs cases[3];
  cases[1].listFolder = std::string(300, 'd');  // past one length byte
  cases[1].listName = "a.box";
  cases[1].colourScheme = 7;
  cases[1].playMode = 5;
  // Four different numbers, so two exchanged edges cannot pass unnoticed.
  cases[1].windowRect = Rect{40, 30, 500, 900};
  cases[1].scoreViewShown = 0;
  cases[1].listPaneWidth = 280;
  cases[1].scoreViewWindowWidth = 1000;
  cases[1].mixOn = 1;
  cases[1].mixValue = 2047;
  cases[1].keyboardFirstOctave = 2;
  cases[1].keyboardOctaveCount = 6;
  cases[1].voiceStripHeight = 90;
  cases[1].mixPaneHeight = 40;
  cases[1].keyboardPanelHeight = 200;
  cases[2].listFolder = std::string(779, 'x');  // the longest folder kept
  for (const PlayerPrefs& p : cases) {
    PlayerPrefs back;
    // Neither 0 here nor 1 for the pane width occurs in the cases, so a decoder that skipped one
    // of these fields would be caught.
    back.playMode = 0;  // every field must come from the file
    back.listPaneWidth = 1;
    const std::vector<uint8_t> bytes = EncodePlayerPrefs(p);
    ASSERT_TRUE(DecodePlayerPrefs(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(back.version, 4);
    EXPECT_EQ(back.listFolder, p.listFolder);
    EXPECT_EQ(back.listName, p.listName);
    EXPECT_EQ(back.colourScheme, p.colourScheme);
    EXPECT_EQ(back.playMode, p.playMode);
    EXPECT_EQ(back.windowRect.left, p.windowRect.left);
    EXPECT_EQ(back.windowRect.top, p.windowRect.top);
    EXPECT_EQ(back.windowRect.right, p.windowRect.right);
    EXPECT_EQ(back.windowRect.bottom, p.windowRect.bottom);
    EXPECT_EQ(back.scoreViewShown, p.scoreViewShown);
    EXPECT_EQ(back.listPaneWidth, p.listPaneWidth);
    EXPECT_EQ(back.scoreViewWindowWidth, p.scoreViewWindowWidth);
    EXPECT_EQ(back.mixOn, p.mixOn);
    EXPECT_EQ(back.mixValue, p.mixValue);
    EXPECT_EQ(back.keyboardFirstOctave, p.keyboardFirstOctave);
    EXPECT_EQ(back.keyboardOctaveCount, p.keyboardOctaveCount);
    EXPECT_EQ(back.voiceStripHeight, p.voiceStripHeight);
    EXPECT_EQ(back.mixPaneHeight, p.mixPaneHeight);
    EXPECT_EQ(back.keyboardPanelHeight, p.keyboardPanelHeight);
  }
}

TEST(PlayerPrefs, TheFileStartsWithVersionFourAndTheFolder) {
  PlayerPrefs p;
  p.listFolder = "/f";
  const std::vector<uint8_t> bytes = EncodePlayerPrefs(p);
  ASSERT_GE(bytes.size(), 5u);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 4);
  EXPECT_EQ(bytes[2], 2) << "one length byte";
  EXPECT_EQ(bytes[3], '/');
  // version, two strings, 6 i16, one byte, 9 i16.
  EXPECT_EQ(bytes.size(), 2u + 3 + 1 + 12 + 1 + 18);
}

TEST(PlayerPrefs, OlderVersionsKeepTheLaterDefaults) {
  PlayerPrefs v1;
  // A version 1 file ends after the window edges, so everything behind them has to come from the
  // defaults already in the struct.
  const std::vector<uint8_t> one = File(1, {});
  ASSERT_TRUE(DecodePlayerPrefs(one.data(), one.size(), &v1));
  EXPECT_EQ(v1.listFolder, "/home/u/lists");
  EXPECT_EQ(v1.listName, "mine.box");
  EXPECT_EQ(v1.colourScheme, 3);
  EXPECT_EQ(v1.playMode, 4);
  EXPECT_EQ(v1.windowRect.right, 610);
  EXPECT_EQ(v1.scoreViewShown, 1) << "pane settings keep their defaults";
  EXPECT_EQ(v1.listPaneWidth, 300);

  PlayerPrefs v3;
  // Version 3 carries the shown byte and four numbers: the list pane width, the score window
  // width, the mix switch and the mix value. The five keyboard and height numbers first appear in
  // version 4.
  const std::vector<uint8_t> three = File(3, {280, 900, 1, 512});
  ASSERT_TRUE(DecodePlayerPrefs(three.data(), three.size(), &v3));
  EXPECT_EQ(v3.scoreViewShown, 0);
  EXPECT_EQ(v3.listPaneWidth, 280);
  EXPECT_EQ(v3.mixValue, 512);
  EXPECT_EQ(v3.keyboardPanelHeight, 128) << "the keyboard and pane heights keep their defaults";
  EXPECT_EQ(v3.voiceStripHeight, 64);
}

TEST(PlayerPrefs, PaneHeightsHaveLowerBounds) {
  PlayerPrefs p;
  // The last three numbers are the strip, mix pane and keyboard heights. Each 0 is raised to its
  // lower bound, 8, 8 and 80, and not to a default such as 64 or 128.
  const std::vector<uint8_t> bytes = File(4, {280, 900, 1, 512, 4, 4, 0, 0, 0});
  ASSERT_TRUE(DecodePlayerPrefs(bytes.data(), bytes.size(), &p));
  EXPECT_EQ(p.voiceStripHeight, 8);
  EXPECT_EQ(p.mixPaneHeight, 8);
  EXPECT_EQ(p.keyboardPanelHeight, 80);
}

TEST(PlayerPrefs, DamagedFilesKeepSafeValues) {
  {
    PlayerPrefs p;
    const uint8_t one[] = {0};
    // This is the one failing decode in the test: two bytes of version are enough for success,
    // however little follows them.
    EXPECT_FALSE(DecodePlayerPrefs(one, 1, &p)) << "no whole version";
    EXPECT_EQ(p.playMode, 2);
  }
  {
    PlayerPrefs p;
    const std::vector<uint8_t> bytes = Be16(0);
    ASSERT_TRUE(DecodePlayerPrefs(bytes.data(), bytes.size(), &p));
    EXPECT_TRUE(p.listName.empty()) << "version 0: nothing follows";
  }
  {
    // A play mode and a colour scheme out of range, a newer version with more bytes.
    std::vector<uint8_t> bytes = Be16(9);
    AppendString(bytes, "/f");
    AppendString(bytes, "n");
    for (int v : {99, 7, 0, 0, 10, 10}) Append(bytes, Be16(v));
    bytes.push_back(1);
    // The first nine numbers are read as in version 4, and the closing 1, 2, 3 are the surplus of
    // a newer version that must not upset them. Here the bad numbers are clamped, -5 to 0 and 9999
    // to 2047, while the bad play mode above falls back to its default of 2.
    for (int v : {-5, 0, 0, 9999, 4, 4, 64, 34, 128, 1, 2, 3}) Append(bytes, Be16(v));
    PlayerPrefs p;
    ASSERT_TRUE(DecodePlayerPrefs(bytes.data(), bytes.size(), &p));
    EXPECT_EQ(p.playMode, 2) << "a play mode of 7 would never wrap";
    EXPECT_EQ(p.colourScheme, -1);
    EXPECT_EQ(p.listPaneWidth, 0);
    EXPECT_EQ(p.mixValue, 2047);
  }
  {
    // Cut inside the list name: the strings stay at their defaults.
    std::vector<uint8_t> bytes = File(4, {});
    // Two bytes are the version, 14 the folder with its length byte, and 3 the start of the list
    // name: a length of 8 followed by just two characters. The decode still succeeds, and later
    // fields such as the keyboard height keep their defaults.
    bytes.resize(2 + 14 + 3);
    PlayerPrefs p;
    ASSERT_TRUE(DecodePlayerPrefs(bytes.data(), bytes.size(), &p));
    EXPECT_EQ(p.windowRect.right, 0);
    EXPECT_EQ(p.keyboardPanelHeight, 128);
  }
  {
    // A string length that runs past the end.
    std::vector<uint8_t> bytes = Be16(4);
    // A first byte of 255 announces a two-byte length, here 60000 with a single character behind
    // it. The length has to be checked against the bytes left before any are copied, and the
    // string is then dropped whole instead of being filled with the x.
    bytes.push_back(255);
    Append(bytes, Be16(60000));
    bytes.push_back('x');
    PlayerPrefs p;
    ASSERT_TRUE(DecodePlayerPrefs(bytes.data(), bytes.size(), &p));
    EXPECT_TRUE(p.listFolder.empty());
  }
}

TEST(PlayerPrefs, FileWrittenThroughATemporaryAndRead) {
  TempFolder folder;
  PlayerPrefs p;
  p.listName = "list.box";
  p.playMode = 3;
  ASSERT_TRUE(WritePlayerPrefsFile(folder.path(), p));
  PlayerPrefs back;
  ASSERT_TRUE(ReadPlayerPrefsFile(folder.path(), &back));
  EXPECT_EQ(back.listName, "list.box");
  EXPECT_EQ(back.playMode, 3);
  int files = 0;
  // Every entry counts, whatever its kind, so a leftover temporary under any name would raise the
  // count above 1.
  for (const auto& e : std::filesystem::directory_iterator(folder.path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1) << "no temporary file is left";
  PlayerPrefs missing;
  EXPECT_FALSE(ReadPlayerPrefsFile(folder.path() + "/none", &missing));
  EXPECT_FALSE(WritePlayerPrefsFile(folder.path() + "/none", p)) << "a folder that does not exist";
  // A failed write keeps the old file.
  std::filesystem::create_directory(folder.File("blocked"));
  // A folder with the name of the preferences file blocks the last step, since a file cannot be
  // renamed over a folder.
  std::filesystem::create_directory(folder.File("blocked/" + std::string(kPlayerPrefsFileName)));
  EXPECT_FALSE(WritePlayerPrefsFile(folder.File("blocked"), p));
  ASSERT_TRUE(ReadPlayerPrefsFile(folder.path(), &back));
  EXPECT_EQ(back.listName, "list.box");
}

// The preferences file as a FIFO, a device link or a folder: read as no
// preferences at once (the alarm ends a read that would block).
TEST(PlayerPrefs, ASpecialFileIsNoPreferencesAndDoesNotBlock) {
  // The alarm covers all three kinds together. Its default action ends the whole test program, so
  // a blocked read shows as a crash and not as an endless run.
  alarm(20);
  for (const char* kind : {"fifo", "device", "folder"}) {
    TempFolder folder;
    const std::string path = folder.File(kPlayerPrefsFileName);
    const std::string k = kind;
    // Opening a FIFO for reading normally waits for a writer, and /dev/zero never reaches an end,
    // so the kind of file has to be checked before reading. The folder branch turns its bool into
    // the 0 or -1 that the other two calls return.
    const int made = k == "fifo" ? mkfifo(path.c_str(), 0600)
                     : k == "device" ? symlink("/dev/zero", path.c_str())
                                     : (std::filesystem::create_directory(path) ? 0 : -1);
    ASSERT_EQ(made, 0) << kind;
    PlayerPrefs back;
    EXPECT_FALSE(ReadPlayerPrefsFile(folder.path(), &back)) << kind;
  }
  // Cancels the pending signal, which would otherwise strike a later test in the same process.
  alarm(0);
}

}  // namespace
