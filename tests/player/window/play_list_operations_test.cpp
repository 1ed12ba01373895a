// The play-list operations on the application list: files added after the
// current entry, unreadable files refused with the list kept, saving
// through the file panel (the extension given, a failed write reported with
// the list still modified), reading a list that replaces the current one
// only when the file is sound, removing the current entry, and the folder
// scan. Native windows on SDL's dummy driver.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/files/folder_table.h"
#include "foundation/host/host_procs.h"
#include "foundation/memory/memory.h"
#include "platform/platform_file_panel.h"
#include "player/instance/mixer_strips.h"
#include "player/instance/player_instance.h"
#include "player/player_state.h"
#include "player/playlist/album_writer.h"
#include "player/playlist/jukebox_list.h"
#include "player/playlist/play_list_file.h"
#include "player/window/application_commands.h"
#include "player/window/play_list_operations.h"
#include "player/window/play_list_view.h"
#include "player/window/player_menus.h"
#include "player/window/player_window.h"
#include "support/player_engine_layers.h"
#include "support/test_support.h"
#include "ui/dialogs/dialog_manager.h"
#include "ui/events/event_queue.h"
#include "ui/windows/window_fixture.h"

namespace play_list_operations_test {

// A type-1 MIDI file: a tempo track and a piano track of quarter notes.
std::string MidiBytes(std::initializer_list<int> pitches) {
  auto u32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  auto track = [&](std::string body) {
    body += std::string("\x00\xff\x2f\x00", 4);
    return "MTrk" + u32(static_cast<uint32_t>(body.size())) + body;
  };
  std::string notes("\x00\xc0\x00", 3);
  for (int pitch : pitches) {
    notes += std::string{'\x00', '\x90', char(pitch), '\x64'};
    notes += std::string{'\x83', '\x60', '\x80', char(pitch), '\x00'};  // 480 ticks later
  }
  const std::string tempo("\x00\xff\x51\x03\x07\xa1\x20", 7);
  return std::string("MThd\x00\x00\x00\x06\x00\x01\x00\x02\x01\xe0", 14) + track(tempo) + track(notes);
}

class PlayListOperations : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ResetFolderTableForTesting(temp.path());
    ResetPlayerAppStateForTesting();
    saved = *GetStaticPlayerInstance();
    ResetJukeboxList(List());
    const Rect bounds{100, 100, 500, 700};
    dialog = NewDialog(nullptr, &bounds, "Cavelo Player", false, 0, kFrontmost, false, 0, nullptr);
    ASSERT_NE(dialog, nullptr);
    GetPlayerAppState().window = dialog;
    PlatformScriptFilePanelAnswers({});
  }
  void TearDown() override {
    GetPlayerAppState().window = nullptr;
    DisposeDialog(dialog);
    DisposeJukeboxListContents(List());
    *GetStaticPlayerInstance() = saved;
    PlatformScriptFilePanelAnswers({});
    ResetFolderTableForTesting("");
    WindowTest::TearDown();
  }
  static JukeboxList* List() { return GetApplicationJukeboxList(); }
  void Write(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(temp.File(name)).parent_path());
    std::ofstream(temp.File(name), std::ios::binary) << bytes;
  }
  void WriteMidi(const std::string& name) { Write(name, MidiBytes({60, 64})); }
  // The entries' file names in list order.
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int16_t i = 0; i < List()->entryCount; ++i) names.push_back(GetPlayListEntry(List(), i)->fileName);
    return names;
  }
  // Adds files of the temporary folder by name.
  static void Add(std::initializer_list<const char*> names) {
    for (const char* name : names) EXPECT_EQ(AddFileToPlayList(name), 1) << name;
  }
  TempFolder temp;
  DialogRecord* dialog = nullptr;
  PlayerInstance saved;
};

TEST_F(PlayListOperations, FilesGoInAfterTheCurrentEntry) {
  for (const char* name : {"a.mid", "b.mid", "c.mid"}) WriteMidi(name);
  Add({"a.mid", "b.mid"});
  EXPECT_EQ(List()->currentEntry, 1) << "the file added becomes the current entry";
  List()->currentEntry = 0;
  Add({"c.mid"});
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.mid", "c.mid", "b.mid"}));
  EXPECT_EQ(List()->currentEntry, 1);
  EXPECT_TRUE(List()->modified);
  const PlayListEntry* entry = GetPlayListEntry(List(), 1);
  EXPECT_EQ(std::string(entry->folderPath), CurrentFolderPath());
  EXPECT_EQ(entry->duration, 2) << "two quarter notes in their 4/4 bar at 120 a minute";
  EXPECT_NE(entry->fileTime, 0u) << "the file's time is kept for the return to the front";
  uint32_t total = 0;
  ComputePlayListTotals(List(), &total, nullptr);
  EXPECT_EQ(total, 6u);
}

TEST_F(PlayListOperations, AnUnreadableFileIsRefusedAndTheListKept) {
  WriteMidi("a.mid");
  Write("broken.mid", "MThd\x00\x00\x00\x06garbage");
  Add({"a.mid"});
  List()->modified = 0;
  for (const char* name : {"broken.mid", "missing.mid", ""}) {
    EXPECT_EQ(AddFileToPlayList(name), 0) << name;
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.mid"})) << name;
    EXPECT_EQ(List()->currentEntry, 0) << name;
    EXPECT_FALSE(List()->modified) << name;
  }
}

TEST_F(PlayListOperations, AnAbcFileGivesOneEntryPerTune) {
  WriteMidi("a.mid");
  Write("tunes.abc",
        "X:1\nT:First\nL:1/4\nQ:1/4=120\nK:C\nCDEF|G4|\n\n"
        "X:2\nT:Second\nL:1/4\nQ:1/4=60\nK:G\nGABc|\n\n"
        "X:3\nT:Third\nL:1/4\nK:D\nd4|\n");
  Write("empty.abc", "% no tune here\n");
  Add({"a.mid"});
  Add({"tunes.abc"});
  ASSERT_EQ(Names(), (std::vector<std::string>{"a.mid", "tunes.abc", "tunes.abc", "tunes.abc"}));
  const char* titles[] = {"First", "Second", "Third"};
  // The third tune has no Q: of its own: it starts again from the default
  // 120 a minute, not from the second tune's 60.
  const int32_t seconds[] = {4, 4, 2};
  for (int16_t i = 0; i < 3; ++i) {
    const PlayListEntry* entry = GetPlayListEntry(List(), static_cast<int16_t>(i + 1));
    EXPECT_EQ(entry->tuneNumber, i + 1);
    EXPECT_STREQ(entry->alternativeTitle, titles[i]);
    EXPECT_EQ(entry->duration, seconds[i]) << titles[i];
  }
  EXPECT_EQ(List()->currentEntry, 3);
  // A file without a tune adds nothing and is no error; a missing one is.
  EXPECT_EQ(AddFileToPlayList("empty.abc"), 1);
  EXPECT_EQ(AddFileToPlayList("missing.abc"), 0);
  EXPECT_EQ(List()->entryCount, 4);
}

TEST_F(PlayListOperations, AnAlbumGivesOneEntryPerAlbumEntry) {
  WriteMidi("a.mid");
  AlbumEntryFields first;
  first.name = "one.mid";
  first.duration = 7;
  first.data = MidiBytes({60});
  first.title = "First Song";
  AlbumEntryFields second = first;
  second.name = "two.MID";
  second.duration = 9;
  second.data = MidiBytes({62, 64});
  second.title = "Second Song";
  Write("songs.vta", AlbumWriter(257).Add(first).Add(second).Build());
  // The second entry's data runs past the end: only the first is whole.
  std::string cut = AlbumWriter(256).Add(first).Add(second).Build();
  cut.resize(cut.size() - 3);
  Write("cut.vta", cut);
  Write("other.vta", MidiBytes({60}));
  Add({"a.mid", "songs.vta"});
  ASSERT_EQ(Names(), (std::vector<std::string>{"a.mid", "songs.vta", "songs.vta"}));
  const AlbumEntryFields* fields[] = {&first, &second};
  for (int16_t i = 0; i < 2; ++i) {
    const PlayListEntry* entry = GetPlayListEntry(List(), static_cast<int16_t>(i + 1));
    EXPECT_EQ(entry->tuneNumber, i + 1);
    EXPECT_EQ(entry->alternativeTitle, fields[i]->name);
    EXPECT_EQ(entry->title, fields[i]->title);
    EXPECT_EQ(entry->duration, fields[i]->duration);
    EXPECT_EQ(entry->fileSize, static_cast<int32_t>(fields[i]->data.size()));
    EXPECT_EQ(std::string(entry->folderPath), CurrentFolderPath());
  }
  EXPECT_EQ(List()->currentEntry, 2);
  Add({"cut.vta"});
  EXPECT_EQ(List()->entryCount, 4);
  // Not an album: refused, the list kept.
  EXPECT_EQ(AddFileToPlayList("other.vta"), 0);
  EXPECT_EQ(List()->entryCount, 4);
}

TEST_F(PlayListOperations, TotalsCountAnUnplayableEntryAsNothing) {
  JukeboxList list{};
  SetJukeboxListDefaults(&list);
  for (int32_t seconds : {30, -1, 12}) {
    PlayListEntry entry{};
    entry.duration = seconds;
    entry.fileSize = 100;
    ASSERT_TRUE(InsertPlayListEntry(list.entryCount, &entry, &list));
  }
  uint32_t total = 0, size = 0;
  ComputePlayListTotals(&list, &total, &size);
  EXPECT_EQ(total, 42u);
  EXPECT_EQ(size, 300u);
  DisposeJukeboxListContents(&list);
}

TEST_F(PlayListOperations, SaveAsTakesTheBoxExtensionAndCancelKeepsTheListModified) {
  WriteMidi("a.mid");
  Add({"a.mid"});
  // Cancelled: nothing written, still modified.
  PlatformScriptFilePanelAnswers({""});
  EXPECT_EQ(SavePlayListFile(false), 0);
  EXPECT_TRUE(List()->modified);
  ASSERT_EQ(PlatformScriptedFilePanelRequests().size(), 1u);
  EXPECT_EQ(PlatformScriptedFilePanelRequests()[0].name, "No name.box") << "a list without a name proposes one";

  PlatformScriptFilePanelAnswers({temp.File("lists/mine")});
  std::filesystem::create_directories(temp.File("lists"));
  EXPECT_EQ(SavePlayListFile(false), 1);
  EXPECT_FALSE(List()->modified);
  EXPECT_TRUE(std::filesystem::exists(temp.File("lists/mine.box")));
  EXPECT_EQ(std::string(List()->folderPath), temp.File("lists/"));
  // Saved again under its name: no panel, and no stray file beside it.
  List()->modified = 1;
  PlatformScriptFilePanelAnswers({});
  EXPECT_EQ(SavePlayListFile(false), 1);
  EXPECT_TRUE(PlatformScriptedFilePanelRequests().empty());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.File("lists")),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(PlayListOperations, AFailedSaveIsReportedAndTheListStaysModified) {
  WriteMidi("a.mid");
  Add({"a.mid"});
  // The name is taken by a folder: the written file cannot be put in its place.
  std::filesystem::create_directories(temp.File("taken.box/inside"));
  PlatformScriptFilePanelAnswers({temp.File("taken.box")});
  EXPECT_EQ(SavePlayListFile(true), 0);
  EXPECT_TRUE(List()->modified);
  EXPECT_FALSE(PlayListFileError().empty());
  EXPECT_TRUE(std::filesystem::is_directory(temp.File("taken.box/inside"))) << "what was there is kept";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), std::filesystem::directory_iterator()), 2)
      << "no temporary file is left beside it";
}

TEST_F(PlayListOperations, ADamagedListFileLeavesTheListAsItWas) {
  for (const char* name : {"a.mid", "b.mid"}) WriteMidi(name);
  Add({"a.mid", "b.mid"});
  PlatformScriptFilePanelAnswers({temp.File("good.box")});
  ASSERT_EQ(SavePlayListFile(true), 1);
  const std::string good = ReadWholeFile(temp.File("good.box"));
  Write("short.box", good.substr(0, good.size() / 2));
  Write("other.box", "QBox\x00\x63 not a list");

  ResetJukeboxList(List());
  WriteMidi("c.mid");
  Add({"c.mid"});
  for (const char* name : {"short.box", "other.box", "missing.box"}) {
    EXPECT_FALSE(OpenPlayListAt(temp.path(), name)) << name;
    EXPECT_EQ(Names(), (std::vector<std::string>{"c.mid"})) << name;
    EXPECT_TRUE(List()->modified) << name;
  }
  EXPECT_TRUE(OpenPlayListAt(temp.path(), "good.box"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.mid", "b.mid"}));
  EXPECT_FALSE(List()->modified);
  EXPECT_EQ(List()->currentEntry, 0);
}

TEST_F(PlayListOperations, ASaveKeepsTheCurrentEntrysLiveStripsOnlyWhenTheInstanceShowsIt) {
  struct Case {
    const char* what;
    int16_t owner;  // the entry the instance's strips were taken from, -1 none
    bool kept;
  };
  const Case cases[] = {
      {"the instance shows the current entry", 1, true},
      {"the instance shows another entry", 0, false},
      {"the instance shows no entry", -1, false},
  };
  for (const char* name : {"a.mid", "b.mid"}) WriteMidi(name);
  for (const Case& c : cases) {
    ResetJukeboxList(List());
    Add({"a.mid", "b.mid"});
    ASSERT_EQ(List()->currentEntry, 1) << c.what;
    PlayerInstance* in = GetStaticPlayerInstance();
    TakeEntryMixerStrips(in, c.owner >= 0 ? GetPlayListEntry(List(), c.owner) : nullptr);
    in->mixerStrips = NewHandleClearTagged(2 * static_cast<int32_t>(sizeof(MixerStrip)), MakeTag("mixe"));
    ASSERT_NE(in->mixerStrips, nullptr);
    auto* strips = reinterpret_cast<MixerStrip*>(*in->mixerStrips);
    strips[1].staffNumber = 1;
    strips[1].muted = 1;
    strips[1].volume = 63;
    PlatformScriptFilePanelAnswers({temp.File("strips.box")});
    ASSERT_EQ(SavePlayListFile(true), 1) << c.what;
    FreeInstanceMixerStrips(in);
    ResetJukeboxList(List());
    ASSERT_TRUE(OpenPlayListAt(temp.path(), "strips.box")) << c.what;
    const PlayListEntry* entry = GetPlayListEntry(List(), 1);
    ASSERT_NE(entry, nullptr) << c.what;
    EXPECT_EQ(GetPlayListEntry(List(), 0)->mixerStrips, nullptr) << c.what;
    if (!c.kept) {
      EXPECT_EQ(entry->mixerStrips, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(entry->mixerStrips, nullptr) << c.what;
    ASSERT_EQ(GetHandleSize(entry->mixerStrips), 2 * static_cast<int32_t>(sizeof(MixerStrip))) << c.what;
    const auto* back = reinterpret_cast<const MixerStrip*>(*entry->mixerStrips);
    EXPECT_EQ(back[1].muted, 1) << c.what;
    EXPECT_EQ(back[1].volume, 63) << c.what;
    EXPECT_EQ(back[1].staffNumber, 1) << c.what;
    EXPECT_EQ(back[0].muted, 0) << c.what;
  }
}

// The strips a list file keeps for one entry: {muted, volume} of each.
std::vector<std::pair<int, int>> KeptStrips(const PlayListEntry* entry) {
  std::vector<std::pair<int, int>> out;
  if (!entry || !entry->mixerStrips) return out;
  const auto* s = reinterpret_cast<const MixerStrip*>(*entry->mixerStrips);
  for (int32_t i = 0; i < GetHandleSize(entry->mixerStrips) / static_cast<int32_t>(sizeof(MixerStrip)); ++i)
    out.emplace_back(s[i].muted, s[i].volume);
  return out;
}

// Entries opened as the window opens them, their strips changed in the
// mixer, then one removed and the list saved and read again: the entry
// that takes the removed one's place keeps its own strips, and so does the
// one the instance shows when the list is saved, wherever it stands.
TEST_F(PlayListOperations, StripsStayWithTheirEntryThroughARemovalAndASave) {
  struct Case {
    const char* what;
    int16_t removed;  // the entry removed, shown (and changed) before it goes
  };
  const Case cases[] = {
      {"the last entry removed: the one before it becomes current", 2},
      {"the first entry removed: the next takes its place", 0},
  };
  for (const char* name : {"a.mid", "b.mid", "c.mid"}) WriteMidi(name);
  BringUpEngineLayersOnce();
  InitPlayerInstance(nullptr);
  PlayerInstance* in = GetStaticPlayerInstance();
  for (const Case& c : cases) {
    ResetJukeboxList(List());
    Add({"a.mid", "b.mid", "c.mid"});
    // Each entry opened in turn and given its own volume; b's staff muted.
    for (int16_t i = 0; i < 3; ++i) {
      SetCurElement(in, List(), i);
      OpenPlayListEntry(nullptr, GetPlayListEntry(List(), i), false);
      ASSERT_NE(in->document, nullptr) << c.what << ": entry " << i << " " << in->sourcePath;
      ASSERT_GE(CountMixerStrips(in), 1) << c.what << ": entry " << i;
      GetMixerStrips(in)[0].volume = static_cast<int16_t>(40 + i);
      GetMixerStrips(in)[0].muted = i == 1 ? 1 : 0;
    }
    // The removed entry shown last, as a user removes what is selected.
    SetCurElement(in, List(), c.removed);
    OpenPlayListEntry(nullptr, GetPlayListEntry(List(), c.removed), false);
    GetMixerStrips(in)[0].volume = 99;
    RemoveCurrentPlayListEntry();
    ASSERT_EQ(List()->entryCount, 2) << c.what;
    const std::vector<std::pair<int, int>> a{{0, 40}}, b{{1, 41}}, c2{{0, 42}};
    const std::vector<std::vector<std::pair<int, int>>> left =
        c.removed == 0 ? std::vector{b, c2} : std::vector{a, b};
    for (int16_t i = 0; i < 2; ++i)
      EXPECT_EQ(KeptStrips(GetPlayListEntry(List(), i)), left[i]) << c.what << ": entry " << i;
    // The entry now current opened, changed, and saved without moving on.
    const int16_t current = List()->currentEntry;
    OpenPlayListEntry(nullptr, GetPlayListEntry(List(), current), false);
    ASSERT_GE(CountMixerStrips(in), 1) << c.what;
    GetMixerStrips(in)[0].volume = 77;
    PlatformScriptFilePanelAnswers({temp.File("kept.box")});
    ASSERT_EQ(SavePlayListFile(true), 1) << c.what;
    ClosePlayerDocument();
    ResetJukeboxList(List());
    ASSERT_TRUE(OpenPlayListAt(temp.path(), "kept.box")) << c.what;
    for (int16_t i = 0; i < 2; ++i) {
      std::vector<std::pair<int, int>> want = left[i];
      if (i == current) want[0].second = 77;
      EXPECT_EQ(KeptStrips(GetPlayListEntry(List(), i)), want) << c.what << ": entry " << i << " after the save";
    }
  }
  ClosePlayerDocument();
  DisposeStaticPlayerInstance();
}

TEST_F(PlayListOperations, RemovingTheCurrentEntry) {
  for (const char* name : {"a.mid", "b.mid", "c.mid"}) WriteMidi(name);
  Add({"a.mid", "b.mid", "c.mid"});
  List()->modified = 0;
  // The last entry removed: the one before it becomes current.
  RemoveCurrentPlayListEntry();
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.mid", "b.mid"}));
  EXPECT_EQ(List()->currentEntry, 1);
  EXPECT_TRUE(List()->modified);
  // The first removed: the next one takes its place.
  List()->currentEntry = 0;
  RemoveCurrentPlayListEntry();
  EXPECT_EQ(Names(), (std::vector<std::string>{"b.mid"}));
  EXPECT_EQ(List()->currentEntry, 0);
  RemoveCurrentPlayListEntry();
  EXPECT_TRUE(Names().empty());
  EXPECT_EQ(List()->currentEntry, 0);
  RemoveCurrentPlayListEntry();  // nothing to remove
  EXPECT_TRUE(Names().empty());
  // A locked list keeps its entries.
  Add({"a.mid"});
  List()->locked = 1;
  RemoveCurrentPlayListEntry();
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.mid"}));
}

TEST_F(PlayListOperations, AFolderScanEntersShortFoldersAndSurvivesALinkLoop) {
  for (const char* name : {"music/w.mid", "music/CD/x.mid", "music/01/y.mid"}) WriteMidi(name);
  Write("music/z.aiff", "FORM");
  Write("music/notes.txt", "text");
  ASSERT_EQ(symlink(".", temp.File("music/CD/again").c_str()), 0);
  ASSERT_EQ(symlink("..", temp.File("music/01/up").c_str()), 0);
  ASSERT_EQ(ChangeDirectory(temp.File("music").c_str()), 0);
  EXPECT_TRUE(AddFolderToPlayList());
  std::vector<std::string> names = Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"w.mid", "x.mid", "y.mid"})) << "each file once, aiff and text skipped";
  EXPECT_EQ(CurrentFolderPath(), temp.File("music/")) << "the scan leaves the folder it started in";
}

// The scan's cases: hidden and short folders entered, a folder past the depth
// bound left, and Escape, pressed as the scan goes, ending it early.
int gKeyReads = 0, gEscapeFrom = 0;
void EscapeAfterSomeReads(uint32_t map[4]) {
  map[0] = map[1] = map[2] = map[3] = 0;
  if (++gKeyReads >= gEscapeFrom) map[53 / 32] |= 1u << ((53 % 32) ^ 24);
}

TEST_F(PlayListOperations, AFolderScanEntersEveryFolderButDotAndDotDotWithinItsDepth) {
  // A hidden folder, a hidden file, a name with a blank, a two-letter folder.
  for (const char* path : {"music/.hidden/h.mid", "music/.dotted.mid", "music/a b/s.mid", "music/CD/c.mid"})
    WriteMidi(path);
  // A chain of folders deeper than any collection: what lies below the bound
  // is left, what lies above it is taken.
  std::string deep = "music";
  for (int level = 1; level <= 40; ++level) {
    deep += "/d";
    if (level == 5) WriteMidi(deep + "/shallow.mid");
  }
  WriteMidi(deep + "/too_deep.mid");
  ASSERT_EQ(ChangeDirectory(temp.File("music").c_str()), 0);
  EXPECT_TRUE(AddFolderToPlayList());
  std::vector<std::string> names = Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".dotted.mid", "c.mid", "h.mid", "s.mid", "shallow.mid"}));
  EXPECT_EQ(CurrentFolderPath(), temp.File("music/"));
}

TEST_F(PlayListOperations, EscapeStopsAFolderScanAndTheFolderComesBack) {
  for (int i = 0; i < 12; ++i) WriteMidi("many/t" + std::to_string(i) + ".mid");
  ASSERT_EQ(ChangeDirectory(temp.File("many").c_str()), 0);
  FoundationHostProcs procs = FoundationHost();
  procs.GetKeys = EscapeAfterSomeReads;
  for (int from : {1, 4}) {
    DisposeJukeboxListContents(List());
    ResetJukeboxList(List());
    gKeyReads = 0;
    gEscapeFrom = from;
    {
      ScopedFoundationHost keys(procs);
      EXPECT_FALSE(AddFolderToPlayList()) << "stopped from key read " << from;
    }
    EXPECT_LT(List()->entryCount, 12) << from;
    EXPECT_EQ(List()->entryCount, from - 1) << "one file per key read before Escape";
    EXPECT_EQ(CurrentFolderPath(), temp.File("many/"));
  }
}

// The loop's due start with the score view hidden: an entry whose file does
// not play is marked (-1) and the next one selected, and nothing plays.
TEST_F(PlayListOperations, AnEntryThatCannotBePlayedIsMarkedAndTheNextSelected) {
  Write("broken.mid", "MThd garbage");
  WriteMidi("a.mid");
  PlayListEntry broken{};
  std::snprintf(broken.fileName, sizeof broken.fileName, "broken.mid");
  std::snprintf(broken.folderPath, sizeof broken.folderPath, "%s/", temp.path().c_str());
  ASSERT_TRUE(InsertPlayListEntry(0, &broken, List()));
  Add({"a.mid"});
  ASSERT_EQ(Names(), (std::vector<std::string>{"broken.mid", "a.mid"}));
  List()->currentEntry = 0;
  const bool shown = ScoreViewShown;
  ScoreViewShown = false;
  PlayerAppState& state = GetPlayerAppState();
  state.playing = true;
  state.startPending = true;
  EventRecord idle{};
  HandlePlayerEvent(&idle);
  ScoreViewShown = shown;
  EXPECT_EQ(GetPlayListEntry(List(), 0)->duration, -1);
  EXPECT_EQ(List()->currentEntry, 1);
  EXPECT_FALSE(state.playing);
  EXPECT_FALSE(state.startPending);
}

TEST_F(PlayListOperations, AFileDroppedOnTheWindowIsAddedAfterTheCurrentEntry) {
  for (const char* name : {"a.mid", "drop/b.mid"}) WriteMidi(name);
  Add({"a.mid"});
  List()->modified = 0;
  EXPECT_EQ(HandleFileDroppedOnWindow(nullptr, Point{}, temp.File("drop/b.mid").c_str(), 0), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.mid", "b.mid"}));
  EXPECT_EQ(std::string(GetPlayListEntry(List(), 1)->folderPath), temp.File("drop/"));
  EXPECT_TRUE(List()->modified);
  EXPECT_EQ(CurrentFolderPath(), temp.path() + "/") << "the current folder is given back";
  for (const std::string& path : {std::string(), temp.File("drop/none.mid"), temp.File("drop/")})
    EXPECT_EQ(HandleFileDroppedOnWindow(nullptr, Point{}, path.c_str(), 0), -1) << path;
  EXPECT_EQ(HandleFileDroppedOnWindow(nullptr, Point{}, nullptr, 0), -1);
  EXPECT_EQ(Names().size(), 2u);
}

// Special files named as documents or as a list: refused at once (the alarm
// ends a test that would block), the list kept, and however many a request
// names, one alert between them.
TEST_F(PlayListOperations, SpecialFilesAreRefusedAtOnceAndReportedInOneAlert) {
  alarm(20);
  WriteMidi("a.mid");
  Add({"a.mid"});
  List()->modified = 0;
  ASSERT_EQ(mkfifo(temp.File("fifo.mid").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(temp.File("fifo.box").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/null", temp.File("null.mid").c_str()), 0);
  ASSERT_EQ(symlink(temp.File("fifo.mid").c_str(), temp.File("link.xml").c_str()), 0);
  std::filesystem::create_directories(temp.File("folder.mid"));
  ForgetRefusedFilesForTesting();
  AlertRecorder alerts;
  const char* kRefused[] = {"fifo.mid", "null.mid", "link.xml", "folder.mid", "gone.mid"};
  for (const char* name : kRefused) EXPECT_EQ(AddFileToPlayList(name), 0) << name;
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.mid"}));
  EXPECT_FALSE(List()->modified);
  EXPECT_TRUE(alerts.alerts.empty() && alerts.errorAlerts.empty()) << "nothing is shown before the burst ends";
  ASSERT_TRUE(HasRefusedFiles());
  const std::string text = RefusedFilesAlertText();
  EXPECT_NE(text.find("5 files"), std::string::npos) << text;
  for (const char* line : {"fifo.mid: not a regular file", "null.mid: not a regular file",
                           "link.xml: not a regular file", "folder.mid: is a folder", "gone.mid: No such file"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
  ReportRefusedFiles();
  EXPECT_EQ(alerts.alerts.size() + alerts.errorAlerts.size(), 1u);
  EXPECT_FALSE(HasRefusedFiles());

  // Two hundred in one request: one alert that fits, the count kept.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(AddFileToPlayList(("none-" + std::to_string(i) + ".mid").c_str()), 0);
  const std::string many = RefusedFilesAlertText();
  EXPECT_LE(many.size(), 511u);
  EXPECT_NE(many.find("200 files"), std::string::npos) << many;
  EXPECT_NE(many.find("and 195 more"), std::string::npos) << many;
  EXPECT_EQ(std::count(many.begin(), many.end(), '\n'), 6) << "seven lines, as the alert's box holds: " << many;
  ReportRefusedFiles();
  EXPECT_EQ(alerts.alerts.size() + alerts.errorAlerts.size(), 2u);

  // A FIFO as the list file leaves the list as it was, with the reason.
  EXPECT_FALSE(OpenPlayListAt(temp.path(), "fifo.box"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.mid"}));
  EXPECT_NE(PlayListFileError().find("not a regular file"), std::string::npos) << PlayListFileError();
  alarm(0);
}

// The list is written through the file its save made, never reopened by
// name: a link put in the temporary's place cannot lead the write elsewhere,
// and a save leaves nothing beside the list.
TEST_F(PlayListOperations, ASaveLeavesOnlyTheListAndAReadCleansWhatAKilledSaveLeft) {
  WriteMidi("a.mid");
  Add({"a.mid"});
  const std::string list = temp.File("tunes.box");
  ASSERT_EQ(WriteJukeboxList(nullptr, list.c_str(), List()), 1);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(temp.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.mid", "tunes.box"}));
  // What a killed save left: an unheld temporary of this list's pattern.
  Write(".tunes.box.tmp-Kill3d", "half");
  Write(".other.box.tmp-Kill3d", "not this list's");
  ASSERT_TRUE(OpenPlayListAt(temp.path(), "tunes.box"));
  EXPECT_FALSE(std::filesystem::exists(temp.File(".tunes.box.tmp-Kill3d")));
  EXPECT_TRUE(std::filesystem::exists(temp.File(".other.box.tmp-Kill3d")));
}

TEST(PlayListScanExtensions, TheScanTakesFewerKindsThanThePanel) {
  const struct {
    const char* name;
    bool scanned;
  } cases[] = {{"a.mid", true}, {"a.MUS", true}, {"a.xml", true}, {"a.mxl", true}, {"a.ogg", true},
               {"a.aif", true}, {"a.aiff", false}, {"a.mpeg", false}, {"a.xmz", false}, {"a.box", false},
               {"mid", false}};
  for (const auto& c : cases) EXPECT_EQ(IsFolderScanExtension(c.name), c.scanned) << c.name;
}

// While an entry's file is read the view names it; a file that cannot be
// read leaves the error shown with its name, and the next entry opens as
// before.
TEST_F(PlayListOperations, AnEntryThatFailsToLoadIsNamedInTheView) {
  for (const char* name : {"good.mid", "spoiled.mid", "gone.mid"}) WriteMidi(name);
  Add({"good.mid", "spoiled.mid", "gone.mid"});
  // Damaged or taken away after they were added.
  Write("spoiled.mid", "MThd\x00\x00\x00\x06 and then nothing a reader takes");
  std::filesystem::remove(temp.File("gone.mid"));
  BringUpEngineLayersOnce();
  InitPlayerInstance(nullptr);
  PlayerInstance* in = GetStaticPlayerInstance();
  struct Case {
    const char* name;
    bool fails;
  };
  // What the view showed when it was drawn before the read.
  static std::vector<std::string> drawnWhileLoading;
  drawnWhileLoading.clear();
  InstalledTable<ScoreViewItemProcs>::Scoped draw(ScoreViewItemTable(), {.RedrawScoreView = [] {
    const PlayerInstance& shown = *GetStaticPlayerInstance();
    drawnWhileLoading.push_back(shown.loading && !shown.loadError ? shown.fileName : "?");
  }});
  for (const Case& c : {Case{"spoiled.mid", true}, Case{"good.mid", false}, Case{"gone.mid", true},
                        Case{"good.mid", false}}) {
    SCOPED_TRACE(c.name);
    drawnWhileLoading.clear();
    PlayListEntry* entry = nullptr;
    for (int16_t i = 0; i < List()->entryCount; ++i)
      if (std::string(GetPlayListEntry(List(), i)->fileName) == c.name) entry = GetPlayListEntry(List(), i);
    ASSERT_NE(entry, nullptr);
    OpenPlayListEntry(nullptr, entry, true);
    EXPECT_EQ(in->loading, 0);
    EXPECT_EQ(in->loadError, c.fails ? 1 : 0);
    EXPECT_EQ(in->document == nullptr, c.fails);
    EXPECT_EQ(in->fileNameKnown, 1);
    EXPECT_EQ(std::string(in->fileName), c.name);
    EXPECT_EQ(drawnWhileLoading, std::vector<std::string>{c.name}) << "the view drawn once, naming it, before the read";
  }
  ClosePlayerDocument();
}

}  // namespace play_list_operations_test
