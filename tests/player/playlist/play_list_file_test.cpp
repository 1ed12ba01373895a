/*
 * Checks reading and writing of play-list files against lists in memory, committed files of
 * versions 1 to 11 and bodies damaged on purpose. The list and the static player instance are
 * written together, and a read fills both, so the fixture saves the instance before each test and
 * restores it afterwards. Tests usually write from one list and read into the other, then compare
 * fields or whole files. A refused read has to leave the target list and the player settings as
 * they were, and a failed write the old file.
 */
#include "player/playlist/play_list_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "foundation/files/folder_table.h"
#include "foundation/memory/memory.h"
#include "player/instance/player_instance.h"
#include "score/document_record.h"
#include "player/playlist/box_fixture_writer.h"
#include "player/playlist/jukebox_list.h"
#include "player/playlist/mixer_strip.h"
#include "support/test_support.h"

namespace {

const std::string kFixtures = std::string(CAVELO_TEST_FIXTURES) + "/play_list_file/";

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// Text longer than the field is cut to size - 1 characters and always terminated.
void Put(char* field, size_t size, const std::string& text) { std::snprintf(field, size, "%s", text.c_str()); }

Handle Strips(std::initializer_list<const char*> names) {
  Handle h = NewHandleClearTagged(static_cast<int32_t>(names.size() * sizeof(MixerStrip)), MakeTag("slid"));
  int16_t i = 0;
  for (const char* name : names) {
    // The index uses i before the increment and the lines below use it after: the strip at [0]
    // gets number 1 and staff 10, the third one 3 and 30.
    MixerStrip& s = reinterpret_cast<MixerStrip*>(*h)[i++];
    s.stripNumber = i;
    s.staffNumber = static_cast<int16_t>(10 * i);
    Put(s.name, sizeof s.name, name);
    Put(s.groupName, sizeof s.groupName, Repeat('g', 255));
    s.volume = 127;
    s.pan = -3;
    s.muted = 1;
    s.savedVolume = 1;
    s.savedPan = 128;
    s.savedMuted = 1;
  }
  return h;
}

// Items 1 to 15 of a version 11 body, with the values a test changes.
struct Head {
  int16_t count = 1;
  int16_t sortColumn = -1;
  int16_t selected = -1;
  int16_t playMode = 0;
  float karaokeTextScale = 1, zoom = 1;
  // The kind stored in the first column. Valid kinds run from 0 to 20, so 21 makes a damaged file.
  uint8_t firstKind = 0;
};

// The order of these calls is the version 11 layout and has to stay in step with SampleBody(). The
// defaults of Head give a body that reads well once one entry, the end mark and a strip count
// follow.
BoxBody HeadBody(const Head& h) {
  BoxBody b;
  b.U8(1).U8(0).U8(0).I16(h.count).I16(h.sortColumn).U8(0);
  b.U8(1).I16(200).I16(0);
  b.I16(0).I16(0).I16(400).I16(400);
  b.I16(h.selected);
  b.U8(0).U8(0).U8(0).U8(0).I16(0).U8(0).U8(0).U8(0);
  b.I16(h.playMode);
  b.F32(h.karaokeTextScale).F32(h.zoom);
  // Each column has its own position as its kind, except the first, which takes firstKind.
  for (int i = 0; i < 21; ++i) b.U8(1).U8(i == 0 ? h.firstKind : static_cast<uint8_t>(i)).I16(40);
  b.U8(0).U8(0).U8(0).Zeros(13);
  return b;
}

// One version 11 entry with the given title.
void OneEntry(BoxBody& b, const std::string& title) {
  // Same field order as Entry() in the sample writer for version 11. No strips are included: their
  // count comes after the end mark that follows the last entry, so the caller adds both.
  b.U32(0).I16(0).U32(0).Str("/f/").Str("name.mid").U32(0).U8(0).U32(1).U32(2).U32(3).Str("").I16(0).Str("");
  b.U32(9).Str(title).Str("composer").Str("").U32(0).U8(0).Str("").Str("");
  b.U8(0).U8(0).U8(0).U8(0).U32(0).Str("").Str("").I16(0).Zeros(8);
}

class PlayListFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = temp.path() + "/";
    ResetFolderTableForTesting(temp.path());
    ResetJukeboxList(&list);
    ResetJukeboxList(&other);
    Put(list.folderPath, sizeof list.folderPath, folder);
    // Reading a list writes zoom, text scale and other settings into this static instance; without
    // the copy they would leak into later tests.
    saved = *GetStaticPlayerInstance();
  }
  void TearDown() override {
    DisposeJukeboxListContents(&list);
    DisposeJukeboxListContents(&other);
    *GetStaticPlayerInstance() = saved;
    ResetFolderTableForTesting("");
  }
  // An entry with every stored field set; the folder is inside the list's.
  PlayListEntry Entry(int n) {
    PlayListEntry e;
    std::memset(&e, 0, sizeof e);
    e.available = 1;
    // Above the signed 32-bit range, so a date handled as signed would show; the negative duration
    // and the largest fileSize below test the other limits.
    e.date = 0xF0000000u + n;
    e.documentWord = 0xA55A;
    e.volumeNumber = -2;
    e.directoryId = 0x80000001u;
    // Below the list's folder, so that writing can derive the relative path: "sub1/" for entry 1.
    // relativeFolderPath itself is left empty here.
    Put(e.folderPath, sizeof e.folderPath, folder + "sub" + std::to_string(n) + "/");
    Put(e.fileName, sizeof e.fileName, "tune" + std::to_string(n) + ".mid");
    Put(e.comment, sizeof e.comment, "comment");
    e.duration = -1;
    Put(e.playOrderText, sizeof e.playOrderText, "1 2");
    e.hasLyrics = 1;
    e.fileSize = INT32_MAX;
    Put(e.title, sizeof e.title, "Caf\xC3\xA9");
    Put(e.composer, sizeof e.composer, "composer");
    Put(e.remarks, sizeof e.remarks, "remarks");
    Put(e.webAddress, sizeof e.webAddress, "https://example.invalid/");
    Put(e.mailAddress, sizeof e.mailAddress, "a@example.invalid");
    // Has to stay within what the reader keeps. A time above the limit, like the 4000000 in the
    // sample files, comes back as 0 and the second file would differ from the first.
    e.documentTime = 3240000;
    e.documentFlag = 2;
    e.categoryCodes[0] = 0x01020304;
    e.categoryCodes[1] = 0;
    e.categoryCodes[2] = 0xFFFFFFFF;
    e.tuneNumber = static_cast<int16_t>(n);
    Put(e.alternativeTitle, sizeof e.alternativeTitle, "alt");
    e.editionCode = 6;
    e.textColourIndex = 255;
    e.ratingCount = 5;
    e.ratingStyle = 6;
    e.reservedValue = 0x12345678;
    return e;
  }
  void Add(const PlayListEntry& e) { ASSERT_TRUE(InsertPlayListEntry(list.entryCount, &e, &list)); }
  // A list of two entries, written to "kept.box".
  void WriteKeptList() {
    Add(Entry(1));
    Add(Entry(2));
    list.windowRect = Rect{50, 60, 650, 860};
    ASSERT_EQ(WriteJukeboxList(nullptr, (folder + "kept.box").c_str(), &list), 1);
    // The good file is read into other, which then holds the two entries that ExpectKept() looks
    // for after each refused read.
    ASSERT_EQ(ReadJukeboxList(nullptr, (folder + "kept.box").c_str(), &other), 1);
  }
  // The list read last is unchanged after a refused read.
  void ExpectKept(const std::string& path) {
    const PlayerInstance before = *GetStaticPlayerInstance();
    static DocumentRecord loaded;
    GetStaticPlayerInstance()->document = &loaded;
    // None of the damaged bodies holds this zoom, so a reader that applied settings before finding
    // the damage would be noticed.
    GetStaticPlayerInstance()->zoom = 1.25f;
    EXPECT_EQ(ReadJukeboxList(nullptr, path.c_str(), &other), 0);
    EXPECT_FALSE(PlayListFileError().empty());
    EXPECT_EQ(other.entryCount, 2);
    ASSERT_NE(GetPlayListEntry(&other, 1), nullptr);
    EXPECT_STREQ(GetPlayListEntry(&other, 1)->fileName, "tune2.mid");
    EXPECT_STREQ(other.filePath, (folder + "kept.box").c_str());
    EXPECT_EQ(GetStaticPlayerInstance()->zoom, 1.25f);
    EXPECT_EQ(GetStaticPlayerInstance()->document, &loaded);  // the shown score stays
    *GetStaticPlayerInstance() = before;
  }

  TempFolder temp;
  std::string folder;
  JukeboxList list{}, other{};
  PlayerInstance saved;
};

// Long strings at each cap, strips, flags and columns: every stored byte
// comes back.
TEST_F(PlayListFileTest, WrittenReadAndWrittenAgainIsByteIdentical) {
  const std::function<void(PlayListEntry&, JukeboxList&)> cases[] = {
      [](PlayListEntry&, JukeboxList&) {},
      [this](PlayListEntry& e, JukeboxList&) {
        // Fills the path to exactly 779 characters, the final slash included: with a folder of 20
        // characters, 758 letters are added, and 20 + 758 + 1 = 779.
        Put(e.folderPath, sizeof e.folderPath, folder + Repeat('f', 779 - folder.size() - 1) + "/");
        Put(e.fileName, sizeof e.fileName, Repeat('n', 779));
        Put(e.alternativeTitle, sizeof e.alternativeTitle, Repeat('a', 779));
        Put(e.title, sizeof e.title, Repeat('t', 127));
        Put(e.composer, sizeof e.composer, Repeat('c', 127));
        Put(e.remarks, sizeof e.remarks, Repeat('r', 511));
        Put(e.webAddress, sizeof e.webAddress, Repeat('w', 127));
        Put(e.mailAddress, sizeof e.mailAddress, Repeat('m', 63));
        Put(e.comment, sizeof e.comment, Repeat('o', 254));
        Put(e.playOrderText, sizeof e.playOrderText, Repeat('p', 254));
      },
      [](PlayListEntry& e, JukeboxList&) {
        Put(e.comment, sizeof e.comment, Repeat('o', 255));  // one more than the file keeps
        // Both are states of playing and not stored: they come back as 0.
        e.played = 1;
        e.currentMarker = 1;
      },
      [](PlayListEntry& e, JukeboxList&) { e.mixerStrips = Strips({"Piano", "", "Voice"}); },
      [](PlayListEntry&, JukeboxList& l) {
        l.optionA = l.optionC = l.locked = l.reservedFlag = 1;
        l.karaokeShown = 1;
        l.sortColumn = 20;
        l.sortAscending = 1;
        l.playMode = 5;
        l.currentEntry = 1;
        l.listPaneWidth = 300;
        l.savedWindowHeight = 444;
        l.reservedByte = 7;
        for (int i = 0; i < kPlayListColumnCount; ++i) {
          // The kinds run backwards, so that position and kind differ: column 3 holds kind 17,
          // which is compared after the read. The widths start at 0.
          l.columns[i] = {static_cast<uint8_t>(i % 3 == 0), static_cast<PlayListColumnKind>(20 - i), static_cast<int16_t>(i * 7)};
        }
      },
  };
  int n = 0;
  for (const auto& change : cases) {
    SCOPED_TRACE(n);
    // Without this the entries of earlier cases would pile up and the count of 2 would fail. The
    // reset also drops the folder, which is set again because relative paths depend on it.
    DisposeJukeboxListContents(&list);
    ResetJukeboxList(&list);
    Put(list.folderPath, sizeof list.folderPath, folder);
    list.windowRect = Rect{10, 20, 610, 820};
    // The trace shows n before the increment, so case 0 uses Entry(1). Entry(0) is added first,
    // which puts the changed entry at index 1.
    PlayListEntry e = Entry(++n);
    change(e, list);
    Add(Entry(0));
    Add(e);
    PlayerInstance& p = *GetStaticPlayerInstance();
    p.mixerShown = p.keyboardShown = p.metronomeOn = 1;
    p.twoPages = 1;
    p.countInBars = 4;
    p.controlBarShown = p.statusLineShown = p.positionStripShown = 0;
    p.karaokeTextScale = 3.5f;
    p.zoom = 0.75f;
    p.measureNumbersShown = 1;
    p.specialView = 3;
    const std::string first = folder + "first.box", second = folder + "second.box";
    ASSERT_EQ(WriteJukeboxList(nullptr, first.c_str(), &list), 1) << PlayListFileError();
    // Changed between writing and reading, so that 0.75 and 3 can only have come from the file.
    p.zoom = 2.0f;
    p.specialView = 0;
    ASSERT_EQ(ReadJukeboxList(nullptr, first.c_str(), &other), 1) << PlayListFileError();
    EXPECT_EQ(p.zoom, 0.75f);
    EXPECT_EQ(p.specialView, 3);
    ASSERT_EQ(other.entryCount, 2);
    const PlayListEntry& back = *GetPlayListEntry(&other, 1);
    EXPECT_EQ(back.played, 0);
    EXPECT_EQ(back.currentMarker, 0);
    EXPECT_EQ(back.available, 1);
    EXPECT_STREQ(back.fileName, e.fileName);
    // Writing also fills in the relative path of the entries in the list it writes, so the source
    // list can serve as the expected value.
    EXPECT_STREQ(back.relativeFolderPath, GetPlayListEntry(&list, 1)->relativeFolderPath);
    // The comment of 255 characters comes back with 254; the shorter ones keep their length.
    EXPECT_EQ(std::strlen(back.comment), std::min<size_t>(std::strlen(e.comment), 254));
    EXPECT_EQ(back.date, e.date);
    EXPECT_EQ(back.reservedValue, e.reservedValue);
    EXPECT_EQ(other.locked, list.locked);
    EXPECT_EQ(other.playMode, list.playMode);
    EXPECT_EQ(other.columns[3].kind, list.columns[3].kind);
    ASSERT_EQ(WriteJukeboxList(nullptr, second.c_str(), &other), 1);
    // Comparing the files also covers the stored fields that no check above names. It can hold
    // only if reading changes none of the values used here.
    EXPECT_EQ(ReadBoxBytes(first), ReadBoxBytes(second));
  }
}

TEST_F(PlayListFileTest, TheRelativePathIsStoredAndTheListFolderIsWhereItWasRead) {
  Add(Entry(1));
  ASSERT_EQ(WriteJukeboxList(nullptr, (folder + "a.box").c_str(), &list), 1);
  EXPECT_STREQ(GetPlayListEntry(&list, 0)->relativeFolderPath, "sub1/");
  std::filesystem::create_directories(folder + "elsewhere");
  // The read takes folderPath from the current folder and filePath from its argument. Moving the
  // current folder away makes the two differ, so they can be told apart.
  FFixeChemin(0, (folder + "elsewhere/").c_str());
  ASSERT_EQ(ReadJukeboxList(nullptr, (folder + "a.box").c_str(), &other), 1);
  EXPECT_STREQ(other.folderPath, (folder + "elsewhere/").c_str());
  EXPECT_STREQ(other.filePath, (folder + "a.box").c_str());
  EXPECT_STREQ(GetPlayListEntry(&other, 0)->relativeFolderPath, "sub1/");
}

TEST_F(PlayListFileTest, AnEmptyListIsWrittenAndReadBack) {
  ASSERT_EQ(list.entries, nullptr);
  ASSERT_EQ(WriteJukeboxList(nullptr, (folder + "empty.box").c_str(), &list), 1);
  // Gives the read something to replace: a count of 0 afterwards shows that the old entry is gone.
  Add(Entry(1));
  ASSERT_EQ(ReadJukeboxList(nullptr, (folder + "empty.box").c_str(), &list), 1);
  EXPECT_EQ(list.entryCount, 0);
}

TEST_F(PlayListFileTest, TheWindowIsPlacedFromTheStoredRectangle) {
  // The Rect values stand as top, left, bottom, right. {0, 0, 500, 250} is 250 wide, so a pane of
  // 300 moves the right edge to 300; nothing is left beside the pane and the score view is hidden.
  const struct {
    Rect stored;
    int16_t pane;
    Rect opened;
    uint8_t scoreView;
  } cases[] = {
      {Rect{20, 10, 520, 710}, 200, Rect{20, 10, 520, 710}, 1},
      {Rect{20, 10, 100, 160}, 180, Rect{20, 10, 220, 210}, 1},  // under 200 each way
      {Rect{0, 0, 500, 250}, 300, Rect{0, 0, 500, 300}, 0},      // narrower than the pane
      {Rect{0, 0, 500, 700}, 10, Rect{0, 0, 500, 700}, 1},       // pane at least 64
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pane);
    list.windowRect = c.stored;
    list.listPaneWidth = c.pane;
    list.scoreViewShown = 1;
    ASSERT_EQ(WriteJukeboxList(nullptr, (folder + "w.box").c_str(), &list), 1);
    ASSERT_EQ(ReadJukeboxList(nullptr, (folder + "w.box").c_str(), &other), 1);
    EXPECT_EQ(other.windowRect.left, c.opened.left);
    EXPECT_EQ(other.windowRect.top, c.opened.top);
    EXPECT_EQ(other.windowRect.right, c.opened.right);
    EXPECT_EQ(other.windowRect.bottom, c.opened.bottom);
    EXPECT_EQ(other.scoreViewShown, c.scoreView);
    EXPECT_GE(other.listPaneWidth, 64);
  }
}

// The fixtures of every version (see the fixtures' README): what each
// version stores and how the reader completes what it does not.
TEST_F(PlayListFileTest, EveryVersionReadsAsItsLayoutSays) {
  for (int16_t v = 1; v <= 11; ++v) {
    SCOPED_TRACE(v);
    const std::string path = kFixtures + "version" + std::to_string(v) + ".box";
    // Older files store neither value and leave the instance as it is, so both start from a known
    // 1.0 in each pass.
    GetStaticPlayerInstance()->zoom = 1.0f;
    GetStaticPlayerInstance()->karaokeTextScale = 1.0f;
    ASSERT_EQ(ReadJukeboxList(nullptr, path.c_str(), &other), 1) << PlayListFileError();
    ASSERT_EQ(other.entryCount, 2);
    const PlayListEntry& a = *GetPlayListEntry(&other, 0);
    const PlayListEntry& b = *GetPlayListEntry(&other, 1);
    // 0x1D is 1 + 4 + 8 + 16, so each flag but optionB is set; a reader that swapped optionB with
    // a neighbour would give another sum.
    EXPECT_EQ(other.optionA + 2 * other.optionB + 4 * other.optionC + 8 * other.locked + 16 * other.reservedFlag, 0x1D);
    EXPECT_EQ(other.reservedByte, 5);
    EXPECT_EQ(GetStaticPlayerInstance()->specialView, 2);
    // Dates of versions below 7 are shifted by a constant: the stored 1000 becomes 2082845800.
    // From version 7 on they are taken as they are.
    EXPECT_EQ(a.date, v < 7 ? 1000u + 2082844800u : 1000u);
    EXPECT_STREQ(a.folderPath, v < 7 ? "/Disk/Music/Set" : "/music/set/");
    EXPECT_STREQ(a.fileName, "tune1.mid");
    EXPECT_STREQ(a.relativeFolderPath, v < 7 ? "sub/deep" : "sub/");
    EXPECT_STREQ(b.relativeFolderPath, v < 7 ? "" : "sub/");
    EXPECT_EQ(a.duration, 60);
    EXPECT_EQ(b.tuneNumber, v >= 2 ? 2 : 0);
    EXPECT_STREQ(b.alternativeTitle, v >= 2 ? "Alt 2" : "");
    EXPECT_EQ(a.categoryCodes[0], v >= 3 ? 0x01020304u : 0xFFFFFFFFu);
    EXPECT_EQ(a.categoryCodes[1], v >= 3 ? 5u : 0xFFFFFFFFu);
    EXPECT_STREQ(a.title, v >= 3 ? "Caf\xC3\xA9" : "");
    EXPECT_EQ(a.fileSize, v >= 3 ? 1234 : 0);
    EXPECT_EQ(a.documentTime, 0u);  // above the longest a document keeps
    EXPECT_EQ(b.documentTime, v >= 3 ? 180u : 0u);
    EXPECT_STREQ(b.mailAddress, v >= 3 ? "2@example.invalid" : "");
    EXPECT_EQ(b.textColourIndex, 3);
    EXPECT_EQ(b.editionCode, 6);
    EXPECT_EQ(b.reservedValue, 0xDEADBEEFu);
    EXPECT_STREQ(b.comment, v >= 7 ? "Comment 2" : "");
    EXPECT_STREQ(b.playOrderText, v >= 7 ? "1 2 1" : "");
    EXPECT_EQ(b.documentWord, v >= 8 ? 0xBEEF : 0);
    EXPECT_EQ(a.mixerStrips, nullptr);
    ASSERT_NE(b.mixerStrips, nullptr);
    const MixerStrip& strip = *reinterpret_cast<MixerStrip*>(*b.mixerStrips);
    EXPECT_STREQ(strip.name, "Piano");
    EXPECT_STREQ(strip.groupName, "Keys");
    EXPECT_EQ(strip.savedPan, 60);
    // Settings and columns: defaults below 3, completed up to 7.
    EXPECT_EQ(other.sortColumn, v >= 3 ? 6 : -1);
    EXPECT_EQ(other.playMode, v >= 7 ? 3 : 0);
    EXPECT_EQ(other.currentEntry, v >= 7 ? 1 : -1);
    EXPECT_EQ(other.listPaneWidth, v >= 7 ? 180 : 200);
    // Below version 7 the value from before the test remains. This relies on the versions running
    // upwards: after version 7 has set 3, an older file would leave that 3 in place.
    EXPECT_EQ(GetStaticPlayerInstance()->countInBars, v >= 7 ? 3 : saved.countInBars);
    // The stored 9.0 is brought down to 4.0, and the 0.1 of version 10 up to 0.5 on the next line.
    EXPECT_EQ(GetStaticPlayerInstance()->karaokeTextScale, v >= 9 ? 4.0f : 1.0f);
    EXPECT_EQ(GetStaticPlayerInstance()->zoom, v >= 10 ? 0.5f : 1.0f);
    if (v >= 7) {
      // The stored rectangle is 100 wide and 100 high. Both sides are raised to 200 from the same
      // corner: 10 + 200 = 210 and 20 + 200 = 220.
      EXPECT_EQ(other.windowRect.left, 10);
      EXPECT_EQ(other.windowRect.right, 210);
      EXPECT_EQ(other.windowRect.bottom, 220);
    } else {
      EXPECT_EQ(other.windowRect.left, 200);
      EXPECT_EQ(other.windowRect.bottom, 400);
    }
    JukeboxList defaults{};
    ResetJukeboxList(&defaults);
    // The same counts as StoredColumns() in the sample writer; the two have to change together.
    const int stored = v < 3 ? 0 : v == 3 ? 15 : v == 4 ? 16 : v <= 6 ? 17 : v == 7 ? 20 : 21;
    // Widths of the columns the reader adds, for kinds 15 to 20. With 17 columns stored, the first
    // added one is kind 17 and takes addedWidths[2], which is 64.
    const int16_t addedWidths[] = {32, 64, 64, 64, 32, 48};
    for (int i = 0; i < kPlayListColumnCount; ++i) {
      SCOPED_TRACE(i);
      const PlayListColumn& c = other.columns[i];
      if (v < 3) {
        EXPECT_EQ(c.kind, defaults.columns[i].kind);
        EXPECT_EQ(c.width, defaults.columns[i].width);
      } else if (i < stored) {
        EXPECT_EQ(c.kind, static_cast<PlayListColumnKind>(i));
        EXPECT_EQ(c.shown, i % 2 == 0 ? 1 : 0);
        EXPECT_EQ(c.width, 10 + i);
      } else {
        EXPECT_EQ(c.kind, static_cast<PlayListColumnKind>(i));
        EXPECT_EQ(c.width, addedWidths[i - 15]);
        // An added column takes the shown flag that the default list has at the same position, not
        // for the same kind: position 17 there holds kind 12, which is shown. Column 15 is the
        // exception and starts hidden.
        EXPECT_EQ(c.shown, i == 15 ? 0 : defaults.columns[i].shown);
      }
    }
  }
}

// The committed fixtures are what the tests' writer makes of each version;
// CAVELO_WRITE_FIXTURES=<folder> writes them there afresh.
TEST_F(PlayListFileTest, TheFixturesAreTheirWritersOutput) {
  const char* out = std::getenv("CAVELO_WRITE_FIXTURES");
  for (int16_t v = 1; v <= 11; ++v) {
    SCOPED_TRACE(v);
    const std::string name = "version" + std::to_string(v) + ".box";
    ASSERT_TRUE(WriteBoxFile(folder + name, v, SampleBody(v)));
    if (out) WriteBoxFile(std::string(out) + "/" + name, v, SampleBody(v));
    // The files are compared as coded, so a change in the LZW coder's output shows here as well as
    // a change in the layout.
    EXPECT_EQ(ReadBoxBytes(folder + name), ReadBoxBytes(kFixtures + name));
  }
}

TEST_F(PlayListFileTest, AStringLongerThanItsFieldIsCutAndTheRestSkipped) {
  BoxBody b = HeadBody({});
  // 300 characters need the 16-bit length. The field keeps 127, and the other 173 have to be read
  // past, or the composer would start in the middle of the title.
  OneEntry(b, Repeat('t', 300));
  b.U32(0xCAFEDECB).I16(0);
  ASSERT_TRUE(WriteBoxFile(folder + "long.box", 11, b));
  ASSERT_EQ(ReadJukeboxList(nullptr, (folder + "long.box").c_str(), &other), 1) << PlayListFileError();
  EXPECT_EQ(std::string(GetPlayListEntry(&other, 0)->title), Repeat('t', 127));
  EXPECT_STREQ(GetPlayListEntry(&other, 0)->composer, "composer");
}

TEST_F(PlayListFileTest, DamagedFilesAreRefusedAndTheListKept) {
  WriteKeptList();
  const std::string good = kFixtures + "version11.box";
  const std::vector<uint8_t> bytes = ReadBoxBytes(good);
  // Keeps the cuts below apart and in rising order: half of the file is then at least 20 bytes,
  // and size - 3 can't wrap around.
  ASSERT_GT(bytes.size(), 40u);
  // Cut anywhere after the header.
  for (size_t cut : {size_t{0}, size_t{5}, size_t{8}, bytes.size() / 2, bytes.size() - 3}) {
    SCOPED_TRACE(cut);
    const std::string path = folder + "cut.box";
    // The temporary stream is closed at the end of this statement, so the cut file is complete
    // before it is read.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(cut));
    ExpectKept(path);
  }
  const struct {
    const char* name;
    std::function<BoxBody()> body;
    int16_t version;
    const char* magic;
  } cases[] = {
      {"negative count", [] { return HeadBody({.count = -3}).Zeros(200); }, 11, "QBox"},
      {"too new", [] { return SampleBody(11); }, 12, "QBox"},
      {"version 0", [] { return SampleBody(11); }, 0, "QBox"},
      {"wrong magic", [] { return SampleBody(11); }, 11, "QBix"},
      {"column kind 21", [] { return HeadBody({.count = 0, .firstKind = 21}).U32(0xCAFEDECB); }, 11, "QBox"},
      {"negative string length", [] {
         BoxBody b = HeadBody({});
         // The zeros leave more than enough data after the length, so the refusal has to come from
         // -200 itself and not from the end of the file.
         b.U32(0).I16(0).U32(0).RawLength16(-200).Zeros(400);
         return b;
       }, 11, "QBox"},
      {"negative strip count", [] {
         BoxBody b = HeadBody({});
         OneEntry(b, "t");
         return b.U32(0xCAFEDECB).I16(-1).Zeros(40);
       }, 11, "QBox"},
      {"more strips than a score has staves", [] {
         BoxBody b = HeadBody({});
         OneEntry(b, "t");
         // A strip with empty names takes 32 bytes: 4 for its two numbers, 2 for the names, 10 for
         // the current and saved values and 16 zeros. All 4097 strips are thus present, and only
         // their count can be the reason for the refusal.
         return b.U32(0xCAFEDECB).I16(4097).Zeros(4097 * 32);
       }, 11, "QBox"},
      {"count beyond the entries", [] {
         BoxBody b = HeadBody({.count = 30000});
         OneEntry(b, "t");
         // The body ends after one of 30000 promised entries, so the reader runs out of data while
         // reading the second.
         return b;
       }, 11, "QBox"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder + "damaged.box";
    ASSERT_TRUE(WriteBoxFile(path, c.version, c.body(), c.magic));
    ExpectKept(path);
  }
  // Version 12 is one above the newest known. The body is a good one of version 11, so the message
  // can only be about the version number.
  ASSERT_TRUE(WriteBoxFile(folder + "new.box", 12, SampleBody(11)));
  ReadJukeboxList(nullptr, (folder + "new.box").c_str(), &other);
  EXPECT_EQ(PlayListFileError(), "Jukebox list too recent, please update your program.");
  // A file that can't be opened counts as a refused read too, with an error text and the list
  // kept.
  ExpectKept(folder + "absent.box");
}

TEST_F(PlayListFileTest, ValuesTheWindowTakesAsTheyStandAreBroughtInRange) {
  // Comparisons with a NaN are false, so a clamp made of plain comparisons can let it through.
  // Both signs are tried, and both are expected to become the lowest value, 0.5.
  const float notANumber = std::nanf("");
  BoxBody b = HeadBody(
      {.count = 0, .sortColumn = 77, .selected = 5, .playMode = 7, .karaokeTextScale = notANumber, .zoom = -notANumber});
  b.U32(0xCAFEDECB);
  ASSERT_TRUE(WriteBoxFile(folder + "odd.box", 11, b));
  ASSERT_EQ(ReadJukeboxList(nullptr, (folder + "odd.box").c_str(), &other), 1) << PlayListFileError();
  EXPECT_EQ(other.playMode, 0);
  EXPECT_EQ(other.sortColumn, -1);
  EXPECT_EQ(other.currentEntry, -1);  // 5 of an empty list
  EXPECT_EQ(GetStaticPlayerInstance()->karaokeTextScale, 0.5f);
  EXPECT_EQ(GetStaticPlayerInstance()->zoom, 0.5f);
}

TEST_F(PlayListFileTest, AFailedWriteKeepsTheOldFileAndSaysSo) {
  Add(Entry(1));
  // Nothing can be created in a folder that does not exist.
  EXPECT_EQ(WriteJukeboxList(nullptr, (folder + "no/such/folder/a.box").c_str(), &list), 0);
  EXPECT_EQ(PlayListFileError(), "Can't open the file '" + folder + "no/such/folder/a.box' for writing.");
  // A folder in the way: written, but the rename fails; it stays as it was
  // and no temporary file is left.
  const std::string blocked = folder + "blocked.box";
  // A folder that isn't empty can't be replaced by renaming a file onto it, so the write gets as
  // far as its last step and fails there.
  std::filesystem::create_directories(blocked + "/inside");
  EXPECT_EQ(WriteJukeboxList(nullptr, blocked.c_str(), &list), 0);
  EXPECT_NE(PlayListFileError().find("the old file is kept"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(blocked + "/inside"));
  int files = 0;
  // Counts regular files only: blocked.box is a folder and doesn't count, so a temporary file left
  // beside it would make the sum 1.
  for (const auto& item : std::filesystem::directory_iterator(temp.path())) files += item.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 0);
}

TEST_F(PlayListFileTest, ReplacingAFileKeepsItsMode) {
  const std::string path = folder + "mode.box";
  std::ofstream(path) << "old";
  // Differs from the 0644 that a new file gets under the common umask of 022, so a replacement
  // that didn't take over the mode would show.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(WriteJukeboxList(nullptr, path.c_str(), &list), 1);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask removes the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // The old text was no list, so a successful read shows that the contents were replaced, not just
  // the mode kept.
  EXPECT_EQ(ReadJukeboxList(nullptr, path.c_str(), &other), 1);
}

}  // namespace
