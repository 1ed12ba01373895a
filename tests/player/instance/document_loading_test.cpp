/*
 * Checks how the player's single static instance opens files of many kinds, swaps or refuses them,
 * plays them and lets them go. Most tests write a file or take a fixture, put its path in the
 * instance and call PlugInLoadDoc, then read the results from the instance's fields, the global
 * LoadKind and the error text. The instance lasts through a whole test, so documents and options
 * carry over from one load to the next unless the test closes or resets them. The tests at the end
 * that stand apart from the fixture cover the cache folder's ownership rules and the choice of
 * reader by extension.
 */
#include "player/instance/document_loading.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engraving/engraving_init.h"
#include "engraving/layout/page_layout.h"
#include "foundation/files/app_folders.h"
#include "foundation/files/folder_table.h"
#include "foundation/host/host_procs.h"
#include "foundation/host/logs.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "import/module_bytes.h"
#include "notation/notation_init.h"
#include "playback/devices/digital_output.h"
#include "playback/instruments.h"
#include "playback/playback_host.h"
#include "playback/transport.h"
#include "player/instance/player_instance.h"
#include "player/player_identity.h"
#include "player/player_state.h"
#include "player/playlist/album_writer.h"
#include "player/playlist/jukebox_list.h"
#include "player/playlist/play_list_entry.h"
#include "player/playlist/play_list_file.h"
#include "player/settings/sample_list.h"
#include "player/window/application_commands.h"
#include "player/window/play_list_operations.h"
#include "score/instruments/instrument_table.h"
#include "score/instruments/staff_play_state.h"
#include "score/score_host.h"
#include "score/time/tempo_map.h"
#include "support/player_engine_layers.h"
#include "support/score_builder.h"
#include "support/score_native_writer.h"
#include "support/test_support.h"
#include "synth/samples/audio_streams.h"
#include "synth/strings/instrument_table_file.h"
#include "synth/strings/physical_instrument.h"
#include "synth/tracks/audio_tracks.h"
#include "text/strings/styled_string.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"
#include "voice/voice_init.h"

namespace {

const std::string kImportFixtures = std::string(CAVELO_SOURCE_DIR) + "/tests/import/fixtures";

// Built from iterators, not from a C string, so zero bytes inside a native file are kept. As a
// string the file can be cut with substr and handed to Write.
std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// A native score of `measures` measures with a note in each, written by the
// fixture writer; `parameters` is the document's parameter text.
std::string NativeScore(int32_t measures, const std::vector<int32_t>& playOrder = {}, const char* parameters = "") {
  ScoreBuilder b;
  b.Measures(measures);
  StaffHandle staff = b.AddStaff();
  // A 4/4 measure is 4 * 40320 = 161280 ticks, so each note falls on its measure's first beat:
  // measure 2 gets pitch 62 at tick 322560.
  for (int32_t m = 0; m < measures; ++m) b.Note(staff, m * 4 * 40320, 60 + m, 40320);
  if (!playOrder.empty()) {
    b.PlayOrder(playOrder);
    (*b.score())->playOrderOn = 1;  // stored as the score's own order
  }
  // Comes after the notes and the play order are in, and before the document is written out.
  b.Refresh();
  std::snprintf(b.document()->docString1, sizeof b.document()->docString1, "%s", parameters);
  return Bytes(WriteNativeFile(b.document(), false));
}

// Gives each test a fresh player instance and a temporary folder that also serves as the cache
// folder. The engine layers are brought up once and shared, so a test that changes a global
// outside the instance has to put it back itself.
class Loading : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { BringUpEngineLayersOnce(); }
  void SetUp() override {
    InitPlayerInstance(nullptr);
    SetCacheFolderForTesting(folder_.path());
  }
  void TearDown() override {
    // The document is closed while the instance that holds it still exists, and while the cache
    // override is in force, because closing can also remove a cached file. The temporary folder
    // itself goes later, with the fixture object.
    ClosePlayerDocument();
    DisposeStaticPlayerInstance();
    SetCacheFolderForTesting("");
  }
  // Asks for the instance anew at each call, so it stays right when a test runs InitPlayerInstance
  // again. It dereferences the pointer at once, so it must not be used after the instance is
  // disposed.
  static PlayerInstance& in() { return *GetStaticPlayerInstance(); }
  // Points the instance at a file and loads it.
  void Load(const std::string& path) {
    // Nothing is closed here: a document already open stays in the instance until the load
    // replaces it. Tests that need to see a load start from nothing call ClosePlayerDocument
    // first.
    std::snprintf(in().sourcePath, sizeof in().sourcePath, "%s", path.c_str());
    std::snprintf(in().sourceName, sizeof in().sourceName, "%s", std::filesystem::path(path).filename().c_str());
    PlugInLoadDoc(&in(), &loaded_);
  }
  // Why the last Load failed; empty after a success.
  const std::string& LoadError() const { return loaded_.error; }
  // Returns the full path, so a call can stand directly inside Load. Writing happens when the call
  // is evaluated: a table of cases that uses it has its files on disk before the loop starts.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = folder_.File(name);
    WriteWholeFile(path, bytes);
    return path;
  }
  TempFolder folder_;
  ImportResult loaded_;
  // Engine messages (a missing music font, "No partition") answer at once.
  AlertRecorder alerts_;
};

TEST_F(Loading, EachSupportedKindLoadsReadyToDrawAndPlay) {
  struct Case {
    const char* name;
    std::string path;
    int16_t loadKind;
  };
  // The load kind is 1 for a native file and -1 for an imported one. The native score named
  // tune.dat shows that an extension no reader claims falls to the native reader, and TUNE.MID
  // that capitals make no difference.
  const Case cases[] = {
      {"native", Write("tune.mus", NativeScore(6)), 1},
      {"native, unknown extension", Write("tune.dat", NativeScore(3)), 1},
      {"MIDI", kImportFixtures + "/midi_file/format1.mid", -1},
      {"MIDI in capitals", Write("TUNE.MID", ReadWholeFile(kImportFixtures + "/midi_file/format1.mid")), -1},
      {"MusicXML", kImportFixtures + "/musicxml-suite/01a-Pitches-Pitches.xml", -1},
      {"compressed MusicXML", kImportFixtures + "/musicxml-suite/90a-Compressed-MusicXML.mxl", -1},
      {"ABC", Write("tune.abc", "X:1\nT:Tune\nL:1/8\nK:G\nGABc d2B2|\n"), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A failed load keeps the document that was there, so without this close the previous case's
    // document would satisfy the null check below.
    ClosePlayerDocument();
    in().fileAvailable = 1;
    Load(c.path);
    ASSERT_NE(nullptr, in().document) << LoadError();
    EXPECT_TRUE(LoadError().empty());
    EXPECT_EQ(c.loadKind, LoadKind);
    EXPECT_EQ(c.loadKind == -1, in().imported != 0);
    EXPECT_EQ(1, in().documentReady);
    EXPECT_GE(in().pageCount, 1);
    EXPECT_GT(in().totalTime, 0u);
    EXPECT_GT(in().playedLength, 0);
    EXPECT_GT(in().tempo, 0);
    EXPECT_NE(nullptr, in().timeMaps[0]);
    EXPECT_NE(nullptr, in().timeMaps[1]);
    EXPECT_NE(nullptr, in().measureTable);
    EXPECT_GT(in().measureCount, 0);
    EXPECT_STRNE("", in().title);
    // Laid out at 300 dpi, or at 576 on a document's own paper (an imported
    // MusicXML file's page size).
    const int16_t resolution = in().document->customPaper ? 576 : 300;
    // The search looks at the whole path, not the extension: it matches the musicxml-suite folder,
    // and so covers both the .xml and the .mxl case, while the MIDI fixture lies in another
    // folder.
    EXPECT_EQ(c.loadKind == -1 && c.path.find("musicxml") != std::string::npos, in().document->customPaper != 0);
    EXPECT_EQ(resolution, in().pageInformation.verticalResolution);
    EXPECT_EQ(resolution, in().pageInformation.horizontalResolution);
  }
}

// With an instrument table that names the nylon guitar's model, a loaded
// document's guitar takes the model.
class PluckedLoading : public Loading {
 protected:
  void SetUp() override {
    Loading::SetUp();
    // The present folder ids are kept before anything is recorded over them, since the app folders
    // are global and later tests need the former ones.
    synth_ = GetAppFolderRef(AppFolder::Synth).dirId;
    guitars_ = GetAppFolderRef(AppFolder::Guitars).dirId;
    const std::string synth = std::string(CAVELO_APP_DIR) + "/VtlSynth/";
    // The shipped table names no model; the tests' table names the shipped ones.
    RecordAppFolder(AppFolder::Synth, RegisterFolderPath(std::string(CAVELO_SOURCE_DIR) + "/tests/synth/fixtures/plucked_table/"));
    RecordAppFolder(AppFolder::Guitars, RegisterFolderPath(synth + "Guitars/"));
    // A table read before this point would not come from the folder just recorded, so it is
    // dropped. TearDown does the same, so that the tests' table does not outlive the folder
    // setting.
    FreeInstrumentTable();
  }
  void TearDown() override {
    // The base class closes the document first, so no score is open when the instrument table is
    // freed.
    Loading::TearDown();
    FreeInstrumentTable();
    RecordAppFolder(AppFolder::Synth, synth_);
    RecordAppFolder(AppFolder::Guitars, guitars_);
    // Set back to the fixed value 1, not to a saved one; the test of native guitars leaves the
    // level at 3.
    GetEnginePreferences().PhysicalModelLevel = 1;
  }
  // The instruments of the loaded document's score that play through a model.
  int32_t PluckedInstruments() {
    // Without a document the score is null, the loop does not run and the count is 0.
    ScoreHandle score = in().document ? in().document->currentScore : nullptr;
    int32_t count = 0;
    for (int32_t i = 0; score && i < (*score)->instrumentCount; ++i)
      count += IsPhysicalModelInstrument(GetScoreInstrument(score, i)) ? 1 : 0;
    return count;
  }
  int32_t synth_ = 0, guitars_ = 0;
};

TEST_F(PluckedLoading, AnImportedGuitarPlaysThroughItsModel) {
  Load(std::string(CAVELO_SOURCE_DIR) + "/tests/playback/fixtures/pluck/strums.mid");
  ASSERT_NE(in().document, nullptr);
  EXPECT_EQ(PluckedInstruments(), 1);
  // A piano and an acoustic bass: the bass takes its model, the piano keeps
  // its samples.
  Load(kImportFixtures + "/midi_file/format1.mid");
  ASSERT_NE(in().document, nullptr);
  EXPECT_EQ(PluckedInstruments(), 1);
  // A piano alone plays nothing through a model.
  Load(kImportFixtures + "/midi_file/format2.mid");
  ASSERT_NE(in().document, nullptr);
  EXPECT_EQ(PluckedInstruments(), 0);
}

// The fixture's bass line goes down to E1 under chords on E2: the guitar's
// lowest string drops to the sounding E1, so both keep a string.
TEST_F(PluckedLoading, AnImportedGuitarDropsItsLowestStringToItsSoundingBass) {
  Load(std::string(CAVELO_SOURCE_DIR) + "/tests/playback/fixtures/pluck/strums.mid");
  ASSERT_NE(in().document, nullptr);
  ScoreHandle score = in().document->currentScore;
  // The loop keeps the last model it meets. For this fixture that is the only one, as the test
  // before this one counts a single instrument with a model.
  const PhysicalInstrument* model = nullptr;
  for (int32_t i = 0; score && i < (*score)->instrumentCount; ++i)
    if (IsPhysicalModelInstrument(GetScoreInstrument(score, i)))
      model = static_cast<const PhysicalInstrument*>(GetScoreInstrument(score, i)->physicalModel);
  ASSERT_NE(model, nullptr);
  float lowest = 1e9F;
  for (int16_t s = 0; s < model->nbStrings; ++s) lowest = std::min(lowest, model->strings[s]->emptyfreq);
  // E1 is MIDI note 28: 440 * 2^((28 - 69) / 12) = 41.20 Hz. A guitar's usual low E2 is an octave
  // higher, 82.41 Hz, far outside the tolerance, so a string that was not lowered fails the check.
  EXPECT_NEAR(lowest, 41.20F, 0.05F);
}

// A native file's guitar takes its model as soon as it is loaded when the
// engine's level covers native files of its version (this program writes
// versions above 2400, so level 3); below that it keeps its samples.
TEST_F(PluckedLoading, ANativeGuitarPlaysThroughItsModelAtTheLevelOfItsVersion) {
  ScoreBuilder b;
  b.Measures(2);
  StaffHandle guitar = b.AddStaff();
  b.Note(guitar, 0, 40, 40320).Note(guitar, 40320, 64, 40320);
  // Set on the score's instrument before the file is written, so the code travels in the file. The
  // loop below reads 2400 back at each level, whether or not the instrument took a model.
  GetScoreInstrument(b.score(), (*guitar)->instrumentIndex)->programCode = 2400;
  b.Refresh();
  const std::string path = Write("guitar.mus", Bytes(WriteNativeFile(b.document(), false)));
  // The same file is loaded three times and only the level differs. It has to be set before Load,
  // because the model is taken during the load; changing it afterwards would not show in the
  // count.
  for (const auto& [level, plucked] : {std::pair{1, 0}, {2, 0}, {3, 1}}) {
    SCOPED_TRACE(level);
    GetEnginePreferences().PhysicalModelLevel = level;
    ClosePlayerDocument();
    Load(path);
    ASSERT_NE(in().document, nullptr) << LoadError();
    EXPECT_EQ(LoadKind, 1);
    EXPECT_EQ(PluckedInstruments(), plucked);
    EXPECT_EQ(GetScoreInstrument(in().document->currentScore, 0)->programCode, 2400);
  }
}

// Some of these extensions do have a reader: the album and audio tests open .vta, .wav, .aiff and
// .ogg files. Each file here holds a valid native score, so a refusal shows that the loader does
// not fall back to the native reader when the content does not fit the name.
TEST_F(Loading, KindsWithoutAReaderAreRefusedByName) {
  const char* names[] = {"song.wav", "song.aif", "song.aiff",
                         "song.mp3", "song.mpeg", "song.ogg", "album.vta"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // Even with a native score inside, the name decides.
    Load(Write(name, NativeScore(2)));
    EXPECT_EQ(nullptr, in().document);
    EXPECT_EQ(std::string("Error. Can't play file '") + name + "'", LoadError());
  }
}

TEST_F(Loading, AnAlbumOpensItsChosenEntryAndListsItsEntries) {
  AlbumWriter album(256);
  // One record is refilled for each entry, so fields not set again carry over: the duration of 3
  // given to the first entry also goes to the second and third.
  AlbumEntryFields e;
  e.name = "first.mus";
  e.duration = 3;
  e.data = NativeScore(2);
  album.Add(e);
  e.name = "SECOND.MID";
  e.data = ReadWholeFile(kImportFixtures + "/midi_file/format1.mid");
  album.Add(e);
  e.name = "third.abc";
  e.data = "X:1\nT:Third Tune\nL:1/8\nK:G\nGABc d2B2|\n";
  album.Add(e);
  const std::string path = Write("album.vta", album.Build());
  // Entries are counted from 1. Asking for 0 means no choice was made: the first entry is opened
  // and albumEntry becomes 1. The other rows get the entry they ask for, in an order that goes
  // forwards and backwards through the album.
  const struct {
    int16_t entry, entryAfter;  // asked, and taken
    const char* title;          // of the document; null: not checked
  } cases[] = {
      {2, 2, nullptr},  // the first load makes the album's list and opens the entry asked for
      {3, 3, "Third Tune"},
      {0, 1, nullptr},
      {2, 2, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    ClosePlayerDocument();
    in().albumEntry = c.entry;
    Load(path);
    ASSERT_NE(nullptr, in().document) << LoadError();
    EXPECT_EQ(-1, LoadKind);
    EXPECT_GT(in().totalTime, 0u);
    EXPECT_EQ(c.entryAfter, in().albumEntry);
    if (c.title) {
      // The title comes from the T: line of the ABC entry and lands in the document's first text,
      // which proves that the third entry was opened and not merely numbered.
      EXPECT_STREQ(c.title, GetStyledStringText(in().document->texts[0].text));
    }
    ASSERT_NE(nullptr, in().albumList);
    EXPECT_EQ(3, in().albumList->entryCount);
    // The list is indexed from 0 while tune numbers start at 1, so the entry at index 2 carries
    // tune number 3.
    for (int16_t i = 0; i < 3; ++i) EXPECT_EQ(i + 1, GetPlayListEntry(in().albumList, i)->tuneNumber);
  }
  // An entry beyond the album: refused, nothing kept of it.
  ClosePlayerDocument();
  // One past the three entries. The close just before matters: a refused load would otherwise
  // leave the last document in place and the null check could not hold.
  in().albumEntry = 4;
  Load(path);
  EXPECT_EQ(nullptr, in().document);
  EXPECT_EQ("Error. Can't play file 'album.vta'", LoadError());
}

// The bytes of one of the audio import's fixtures.
std::string AudioFixture(const char* name) {
  std::ifstream in(std::string(CAVELO_SOURCE_DIR) + "/tests/import/fixtures/audio_files/" + name, std::ios::binary);
  // A fixture that cannot be opened gives an empty string and no failure at this point; the
  // trouble surfaces in the checks that follow the load.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(Loading, AudioFilesOpenAsOneTrackStaffPerChannel) {
  // The sample counts are per channel, not for the interleaved data: the stereo file of 1764
  // samples at 44100 Hz lasts 40 ms, and each of its two staves has length 1764, not 3528. The
  // mono Ogg file's 11025 samples at 22050 Hz last half a second.
  const struct {
    const char* name;
    const char* fixture;
    int16_t staves;
    int32_t rate;
    int32_t samples;  // a channel
  } cases[] = {
      {"song.wav", "pcm16-stereo-44k.wav", 2, 44100, 1764},
      {"song.AIFC", "aifc-sowt-22k.aifc", 2, 22050, 1103},
      {"song.aiff", "aiff8-mono-11k.aiff", 1, 11025, 1103},
      {"song.ogg", "ogg-mono-22k.ogg", 1, 22050, 11025},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Load(Write(c.name, AudioFixture(c.fixture)));
    ASSERT_NE(nullptr, in().document) << LoadError();
    EXPECT_EQ(1, in().audioDocument);
    ScoreHandle score = in().document->currentScore;
    ASSERT_NE(nullptr, score);
    int16_t tracks = 0;
    for (int16_t i = 0; i < (*score)->staffCount; ++i) {
      StaffHandle staff = (*score)->staves[i];
      // Only staves of kind 10 are counted as audio tracks. Empty slots and staves of other kinds
      // are passed over, so the check does not depend on what else the score holds.
      if (!staff || (*staff)->kind != 10) continue;
      ++tracks;
      EXPECT_EQ(GetAudioTrackSampleRate(staff), c.rate);
      EXPECT_EQ(GetAudioTrackLength(staff), c.samples);
    }
    EXPECT_EQ(tracks, c.staves);
  }
}

std::string ModuleText(const module_test::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST_F(Loading, ModulesOpenAsScores) {
  const std::pair<const char*, module_test::Bytes> kModules[] = {
      {"tune.mod", module_test::ModBytes().Cell(0, 0, 0, 1, 428).Cell(0, 8, 0, 1, 404).Build()},
      {"tune.S3M", module_test::S3MBytes().Note(0, 0, 0, 0x40).Note(0, 8, 0, 0x41).Build()},
  };
  // The second name has its extension in capitals, so this also checks that the module reader is
  // chosen without regard to case.
  for (const auto& [name, bytes] : kModules) {
    SCOPED_TRACE(name);
    Load(Write(name, ModuleText(bytes)));
    ASSERT_NE(nullptr, in().document) << LoadError();
    ScoreHandle score = in().document->currentScore;
    ASSERT_NE(nullptr, score);
    ASSERT_EQ(1, (*score)->staffCount);
    EXPECT_GT(in().measureCount, 0);
  }
}

TEST_F(Loading, ADamagedFileFailsAndKeepsTheLoadedDocument) {
  Load(Write("good.mus", NativeScore(4)));
  ASSERT_NE(nullptr, in().document);
  // The address and the page count are noted so that each failed load can be compared with them.
  // The same pointer afterwards means the document was neither closed nor replaced, which requires
  // a load to succeed before the old document is given up.
  DocumentRecord* loaded = in().document;
  const int16_t pages = in().pageCount;
  const std::string native = NativeScore(4);
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Each reader gets input that starts plausibly and then breaks off, or that is noise from the
  // start. The native cuts fall at half the file, inside the first 10 bytes and at nothing at all.
  const Case cases[] = {
      {"cut.mus", native.substr(0, native.size() / 2)},
      {"header.mus", native.substr(0, 10)},
      {"empty.mus", ""},
      {"noise.mus", std::string(300, '\x7f')},
      {"cut.mid", ReadWholeFile(kImportFixtures + "/midi_file/format1.mid").substr(0, 30)},
      {"noise.mid", "MThd" + std::string(40, '\xff')},
      {"cut.xml", ReadWholeFile(kImportFixtures + "/musicxml-suite/01a-Pitches-Pitches.xml").substr(0, 400)},
      {"noise.mxl", "PK\x03\x04" + std::string(64, 'x')},
      {"noise.abc", std::string(300, '\x7f')},
      {"two.abc", "X:1\nT:a\nK:C\nA\n"},  // asked for a tune it does not have
      {"cut.mod", ModuleText(module_test::ModBytes().Cell(0, 0, 0, 1, 428).Build()).substr(0, 1200)},
      {"noise.s3m", std::string(44, 'x') + "SCRM" + std::string(20, '\xff')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For an ABC file albumEntry picks the tune. Asking for tune 2 of a file with one tune makes a
    // well-formed file fail; the other cases ask for none.
    in().albumEntry = std::strcmp(c.name, "two.abc") == 0 ? 2 : 0;
    Load(Write(c.name, c.bytes));
    EXPECT_EQ(loaded, in().document);
    EXPECT_EQ(pages, in().pageCount);
    EXPECT_NE(std::string::npos, LoadError().find(c.name)) << LoadError();
  }
  in().albumEntry = 0;
  Load(folder_.File("missing.mus"));
  EXPECT_EQ(loaded, in().document);
  EXPECT_NE(std::string::npos, LoadError().find("No such file")) << LoadError();
  // A FIFO named as the document is refused, not waited on (the alarm ends
  // a load that would block).
  alarm(20);
  ASSERT_EQ(mkfifo(folder_.File("fifo.mid").c_str(), 0600), 0);
  Load(folder_.File("fifo.mid"));
  // Cancels the pending alarm. Left running, its signal would end the whole test process up to 20
  // seconds later, in the middle of some other test.
  alarm(0);
  EXPECT_EQ(loaded, in().document);
  EXPECT_NE(std::string::npos, LoadError().find("fifo.mid: not a regular file")) << LoadError();
}

// Filled by the alert callback, which captures nothing and so needs a place outside the test to
// record into.
std::vector<int16_t> gAlertIds;

TEST_F(Loading, AfterATooNewFileTheUpdateAlertIsOfferedOnce) {
  ScopedFoundationHost record({.ShowErrorAlert = [](const char*) { return 0; },
                               .Alert = [](int16_t id, void*) -> int16_t {
                                 gAlertIds.push_back(id);
                                 return 2;  // not now
                               }});
  // This flag is global and stays set once the alert has been offered, so it is cleared here to
  // make the test independent of what ran earlier.
  UpdateAlertShown = false;
  WarnProgramOutOfDate(261);  // a file of a newer program was met
  // Emptied after the warning, so only alerts raised by the two loads are counted. The first
  // failed load offers alert 304; the second adds nothing, because the flag is then set.
  gAlertIds.clear();
  Load(Write("bad.mus", "DOVO"));
  Load(Write("bad2.mus", "GAML"));
  EXPECT_EQ(std::vector<int16_t>{304}, gAlertIds);
  EXPECT_TRUE(UpdateAlertShown);
  EXPECT_EQ(1, in().infoButtonShown);
  EXPECT_EQ(1, in().statusLineShown);
}

TEST_F(Loading, PlayTimeIsThePlayingInstancesAndFromItsPausePosition) {
  Load(Write("tune.mus", NativeScore(4)));
  ASSERT_NE(nullptr, in().document);
  EXPECT_EQ(-1, GetInstancePlayTime(&in()));  // not the playing instance
  PlayingInstance = &in();
  in().document->savedPlayPosition = 2 * 4 * 40320;  // paused at the third measure
  // Worked out from the score's own tempo map, so the test does not depend on the tempo the
  // fixture happens to have. The position is 2 * 4 * 40320 = 322560 ticks, and the check that the
  // time is above 0 rules out two zeros agreeing.
  const int32_t expected = static_cast<int32_t>(PositionToTime(in().document->currentScore, 2 * 4 * 40320, true));
  EXPECT_GT(expected, 0);
  EXPECT_EQ(expected, GetInstancePlayTime(&in()));
  // Cleared by hand so that the global no longer points at the instance when the fixture disposes
  // of it.
  PlayingInstance = nullptr;
}

TEST_F(Loading, LaterLoadsKeepTheFirstLoadsViewChoice) {
  // The mode is read during the load, so it is set beforehand. Over the test, mode 3 is taken by
  // the first load, 2 by the load after a close, and 1 is ignored because a document is still open
  // at the third.
  in().displayModeGiven = 1;
  in().explicitDisplayMode = 3;
  Load(Write("first.mus", NativeScore(2)));
  ASSERT_NE(nullptr, in().document);
  EXPECT_EQ(3, in().displayMode);
  EXPECT_EQ(-1, in().currentView);
  ClosePlayerDocument();
  EXPECT_EQ(0, in().documentReady);
  // View ready again after a close: the second load chooses anew.
  in().explicitDisplayMode = 2;
  in().rememberView = 1;
  in().rememberedView = -1;
  Load(Write("second.mus", NativeScore(2)));
  EXPECT_EQ(2, in().displayMode);
  // Without a close in between, a load keeps what the first one chose.
  in().explicitDisplayMode = 1;
  Load(Write("third.mus", NativeScore(3)));
  EXPECT_EQ(2, in().displayMode);
}

// A device that sounds nothing, for every staff.
bool InstallSilentDevice(StaffHandle, StaffPlayState* state) {
  // A value-initialised set replaces whatever callbacks the state held, so none from another
  // device stays behind.
  state->callbacks = PlaybackDeviceCallbacks{};
  return true;
}

TEST_F(Loading, APauseResumesALittleBeforeWhereItStopped) {
  ScopedPlaybackDevices silent({.InstallDigitalDevice = InstallSilentDevice});
  // This switch is global and, unlike the scoped devices, does not undo itself, so the test turns
  // it off at the end.
  SetAudioOutputExternal(true);  // no audio device: the position moves only when told
  Load(kImportFixtures + "/midi_file/format1.mid");
  ASSERT_NE(nullptr, in().document);
  StartScoreViewPlayback();
  ASSERT_TRUE(IsInstancePlaying());
  EXPECT_EQ(&in(), PlayingInstance);
  SeekPlayPosition(100000);
  ToggleViewPause();
  EXPECT_FALSE(IsInstancePlaying());
  // The exact stopping place is stored. The step back is taken only on resuming, after which the
  // stored position returns to 0.
  EXPECT_EQ(100000, in().pausedPosition);
  ToggleViewPause();
  ASSERT_TRUE(IsInstancePlaying());
  EXPECT_EQ(100000 - 35000, GetPlayPosition());
  EXPECT_EQ(0, in().pausedPosition);
  // Paused near the start: the resume starts at 0.
  SeekPlayPosition(20000);
  TogglePlayerPause(true);
  EXPECT_FALSE(IsInstancePlaying());
  TogglePlayerPause(true);
  ASSERT_TRUE(IsInstancePlaying());
  EXPECT_EQ(0, GetPlayPosition());
  StopPlayerPlayback(true);
  EXPECT_FALSE(IsInstancePlaying());
  SetAudioOutputExternal(false);
}

TEST_F(Loading, ScoreViewsStepRoundAndTheTuneGoesOn) {
  ScoreBuilder b;
  b.Measures(4);
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 60, 40320);
  b.AddView();
  b.AddView();
  b.Refresh();
  Load(Write("views.mus", Bytes(WriteNativeFile(b.document(), false))));
  ASSERT_NE(nullptr, in().document);
  // The main layout is not counted: it is view -1, and the two added views are 0 and 1.
  ASSERT_EQ(2, in().viewCount);
  EXPECT_EQ(-1, in().currentView);
  struct Step {
    bool forward;
    int16_t view;
  };
  // Going forward the views run -1, 0, 1 and back to -1; going backward they run -1, 1, 0, -1. The
  // six steps make one full round each way and end where they began.
  const Step steps[] = {{true, 0}, {true, 1}, {true, -1}, {false, 1}, {false, 0}, {false, -1}};
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << (step.forward ? "next " : "previous ") << step.view);
    StepScoreView(step.forward);
    ASSERT_NE(nullptr, in().document);
    EXPECT_EQ(step.view, in().currentView);
    EXPECT_EQ(step.view, in().document->currentViewIndex);
  }
  // While playing, the document read again plays on from the same place
  // (a MIDI file: its staves have instruments; it has the main layout only).
  ScopedPlaybackDevices silent({.InstallDigitalDevice = InstallSilentDevice});
  SetAudioOutputExternal(true);
  ClosePlayerDocument();
  Load(kImportFixtures + "/midi_file/format1.mid");
  ASSERT_NE(nullptr, in().document);
  StartScoreViewPlayback();
  ASSERT_TRUE(IsInstancePlaying());
  SeekPlayPosition(50000);
  // With no extra views the step comes round to -1 at once, yet the document is still read again.
  // Playback must go on at exactly 50000, without the 35000 ticks that resuming from a pause steps
  // back.
  StepScoreView(true);
  EXPECT_EQ(-1, in().currentView);
  EXPECT_TRUE(IsInstancePlaying());
  EXPECT_EQ(50000, GetPlayPosition());
  StopPlayerPlayback(true);
  SetAudioOutputExternal(false);
}

TEST_F(Loading, AFileThatIsNotAvailableIsNotOpened) {
  // The file written next exists and is a good native score, so only this flag can keep it from
  // being opened.
  in().fileAvailable = 0;
  Load(Write("tune.mus", NativeScore(2)));
  EXPECT_EQ(nullptr, in().document);
}

TEST_F(Loading, OnlyAPlayOrderWithJumpsIsCopied) {
  Load(Write("straight.mus", NativeScore(4)));
  ASSERT_NE(nullptr, in().document);
  EXPECT_EQ(nullptr, in().playOrder);
  EXPECT_EQ(0, in().playOrderCount);
  ClosePlayerDocument();
  // Measures count from 0, so this order plays the first two measures, jumps back to the start and
  // then runs through to the end: six entries for four measures.
  Load(Write("repeat.mus", NativeScore(4, {0, 1, 0, 1, 2, 3})));
  ASSERT_NE(nullptr, in().document);
  EXPECT_NE(nullptr, in().playOrder);
  EXPECT_EQ(6, in().playOrderCount);
}

TEST_F(Loading, KeyboardOptionsComeFromTheParameterText) {
  struct Case {
    const char* text;
    uint8_t given, shown;
    int16_t firstOctave, octaves;
  };
  // The last key= wins, and key=off still counts as given. A value that is missing or not a number
  // leaves the default of 4 in place, so the last row behaves like the empty text.
  const Case cases[] = {
      {"", 0, 0, 4, 4},
      {"key=on", 1, 1, 4, 4},
      {"key=off", 1, 0, 4, 4},
      {"key=on key=off", 1, 0, 4, 4},
      {"key=on fo=2 no=6", 1, 1, 2, 6},
      {"fo=x no=", 0, 0, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ClosePlayerDocument();
    // The options live in the instance and outlast a close, so it is set up afresh for each row.
    // The document is closed first, while the instance still refers to it.
    InitPlayerInstance(nullptr);
    Load(Write("keys.mus", NativeScore(2, {}, c.text)));
    ASSERT_NE(nullptr, in().document);
    EXPECT_EQ(c.given, in().keyboardOptionGiven);
    EXPECT_EQ(c.shown, in().keyboardShown);
    EXPECT_EQ(c.firstOctave, in().keyboardPanel.firstOctave);
    EXPECT_EQ(c.octaves, in().keyboardPanel.octaveCount);
  }
}

TEST_F(Loading, DisposalLeavesNothingBehind) {
  // The order jumps back, because only then does the instance hold a copy of it; a straight score
  // would leave playOrder null from the start and the check after disposal would prove nothing.
  Load(Write("tune.mus", NativeScore(3, {0, 1, 0, 2})));
  ASSERT_NE(nullptr, in().document);
  PlugInDisposeDoc(&in());
  EXPECT_EQ(nullptr, in().document);
  EXPECT_EQ(nullptr, in().measureTable);
  EXPECT_EQ(nullptr, in().playOrder);
  EXPECT_EQ(nullptr, in().timeMaps[0]);
  EXPECT_EQ(nullptr, in().timeMaps[1]);
  PlugInDisposeDoc(&in());  // nothing loaded: nothing to do
  // The leak checker of the sanitized build sees anything left.
}

// While keepDocument is set, a release leaves the document alone. Once it is cleared the document
// goes, but the instance still knows its source file, which is how EnsureInstanceDocument can load
// it again.
TEST_F(Loading, ReleasingKeepsADocumentThatIsKeptLoaded) {
  Load(Write("tune.mus", NativeScore(2)));
  ASSERT_NE(nullptr, in().document);
  in().keepDocument = 1;
  ReleaseInstanceDocument(&in());
  EXPECT_NE(nullptr, in().document);
  in().keepDocument = 0;
  ReleaseInstanceDocument(&in());
  EXPECT_EQ(nullptr, in().document);
  // Loaded again on demand.
  EXPECT_EQ(1, EnsureInstanceDocument(&in()));
  EXPECT_NE(nullptr, in().document);
}

TEST_F(Loading, OpeningAPlayListEntryFillsItFromTheDocument) {
  Write("entry.mus", NativeScore(5));
  PlayListEntry entry{};
  std::snprintf(entry.folderPath, sizeof entry.folderPath, "%s", folder_.path().c_str());
  std::snprintf(entry.fileName, sizeof entry.fileName, "entry.mus");
  std::snprintf(entry.playOrderText, sizeof entry.playOrderText, "%s", "");
  // Deliberately wrong for a tune of five measures, so the checks below can tell that opening the
  // entry wrote the real length over it.
  entry.duration = 3600;
  OpenPlayListEntry(nullptr, &entry, true);
  ASSERT_NE(nullptr, in().document);
  EXPECT_EQ(1, in().keepDocument);
  EXPECT_EQ(folder_.File("entry.mus"), std::string(in().sourcePath));
  // The instance counts in milliseconds and the entry in whole seconds, with the fraction cut off:
  // 12900 would give 12.
  EXPECT_EQ(static_cast<int32_t>(in().totalTime / 1000), entry.duration);
  EXPECT_NE(3600, entry.duration);
  EXPECT_EQ(1, in().currentPage);
  EXPECT_EQ(65535, in().scrollState);
  // Another entry replaces the document.
  Write("other.mus", NativeScore(2));
  std::snprintf(entry.fileName, sizeof entry.fileName, "other.mus");
  OpenPlayListEntry(nullptr, &entry, false);
  ASSERT_NE(nullptr, in().document);
  EXPECT_STREQ("other.mus", in().sourceName);
}

TEST_F(Loading, TheLongestEntryPathIsOpenedWhole) {
  PlayListEntry entry{};
  // Each field is filled up to its last byte, which the value-initialised entry leaves as the
  // terminating zero. Opening fails because no such file exists; what matters is the path left in
  // the instance.
  std::memset(entry.folderPath, 'a', sizeof entry.folderPath - 1);
  entry.folderPath[0] = '/';
  std::memset(entry.fileName, 'b', sizeof entry.fileName - 1);
  OpenPlayListEntry(nullptr, &entry, false);
  EXPECT_EQ(nullptr, in().document);
  // Folder, separator and name: nothing cut, so no other file is opened.
  const std::string path = in().sourcePath;
  // Folder and name each give up one byte to the terminator and a separator is added: (F - 1) + 1
  // + (N - 1) = F + N - 1. With sizes of 256 and 64, for example, that is 319 characters.
  EXPECT_EQ(sizeof entry.folderPath + sizeof entry.fileName - 1, path.size());
  EXPECT_EQ(std::string(entry.fileName), path.substr(path.size() - std::strlen(entry.fileName)));
  EXPECT_EQ(std::string(entry.fileName), std::string(in().sourceName));
}

TEST(PlayerCacheFolder, OnlyFilesThePlayerMadeAreRemoved) {
  TempFolder base;
  SetCacheFolderForTesting(base.path());
  const std::string& cache = SetCacheFolder();
  ASSERT_EQ(base.path() + "/Cache", cache);
  // A stored name chooses nothing but the extension.
  const std::string made = CreateCachedFile("../../.profile.mid");
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(cache, std::filesystem::path(made).parent_path().string());
  EXPECT_EQ(".mid", std::filesystem::path(made).extension().string());
  EXPECT_TRUE(std::filesystem::exists(made));
  // A file the player did not make stays, even inside its cache folder.
  const std::string foreign = cache + "/user.mid";
  WriteWholeFile(foreign, "MThd");
  EXPECT_FALSE(RemoveOwnCachedFile(foreign.c_str()));
  EXPECT_TRUE(std::filesystem::exists(foreign));
  EXPECT_TRUE(RemoveOwnCachedFile(made.c_str()));
  EXPECT_FALSE(std::filesystem::exists(made));
  // The file is already gone, so a second removal reports false and does no harm.
  EXPECT_FALSE(RemoveOwnCachedFile(made.c_str()));
  // The instance's own cached copy goes when its document is closed.
  ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; }});
  InitPlayerInstance(nullptr);
  const std::string copy = CreateCachedFile("entry.mid");
  PlayerInstance& in = *GetStaticPlayerInstance();
  // The path is set directly, with nothing loaded, which shows that the cleanup on closing goes by
  // the source path and does not need an open document.
  std::snprintf(in.sourcePath, sizeof in.sourcePath, "%s", copy.c_str());
  ClosePlayerDocument();
  EXPECT_FALSE(std::filesystem::exists(copy));
  DisposeStaticPlayerInstance();
  SetCacheFolderForTesting("");
}

// A fixed name is made only where nothing has it yet; a second file of
// that name while the first is there gets a name of its own, same extension.
TEST(PlayerCacheFolder, AFixedNameIsCreatedExclusively) {
  TempFolder base;
  SetCacheFolderForTesting(base.path());
  const std::string& cache = SetCacheFolder();
  std::string first, second;
  // Both files are created before either is written or closed, so the second request meets a name
  // that is taken by a file still empty. The texts written afterwards prove that the two handles
  // lead to different files.
  FILE* a = CreateExclusiveCachedFile("step.mus", &first);
  FILE* b = CreateExclusiveCachedFile("step.mus", &second);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  std::fputs("first", a);
  std::fputs("second", b);
  std::fclose(a);
  std::fclose(b);
  EXPECT_EQ(cache + "/step.mus", first);
  EXPECT_NE(first, second);
  EXPECT_EQ(".mus", std::filesystem::path(second).extension().string());
  EXPECT_EQ("first", ReadWholeFile(first)) << "never written over";
  EXPECT_EQ("second", ReadWholeFile(second));
  EXPECT_TRUE(RemoveOwnCachedFile(first.c_str()));
  EXPECT_TRUE(RemoveOwnCachedFile(second.c_str()));
  // An empty name and names with a folder part are refused, and the output path is left as it was.
  // The folder check after the loop confirms that no refused request left a file behind.
  for (const char* name : {"", "../step.mus", "a/b.mus"}) {
    std::string path = "unchanged";
    EXPECT_EQ(nullptr, CreateExclusiveCachedFile(name, &path)) << name;
    EXPECT_EQ("unchanged", path);
  }
  EXPECT_TRUE(std::filesystem::is_empty(cache));
  SetCacheFolderForTesting("");
}

TEST(PlayerCacheFolder, ClosingAnEntryNeverDeletesTheEntrysFile) {
  TempFolder base;
  SetCacheFolderForTesting(base.path());
  ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; }});
  InitPlayerInstance(nullptr);
  // This file lies in the cache folder but was written by the test and not created through the
  // player, so closing must leave it. A path inside the folder is not enough to make a file the
  // player's own.
  const std::string inCache = SetCacheFolder() + "/tune.mus";
  WriteWholeFile(inCache, "DOVO");
  PlayerInstance& in = *GetStaticPlayerInstance();
  std::snprintf(in.sourcePath, sizeof in.sourcePath, "%s", inCache.c_str());
  ClosePlayerDocument();
  EXPECT_TRUE(std::filesystem::exists(inCache));
  DisposeStaticPlayerInstance();
  SetCacheFolderForTesting("");
}

TEST(PlayerFileKinds, TheExtensionChoosesTheReader) {
  struct Case {
    const char* name;
    PlayerFileKind kind;
  };
  // Case is ignored, and the dot is required: "mid" and "axml" end in known letters but have no
  // extension, so they count as native. So does "a.midi", since only the listed extensions are
  // matched and all others fall to the native reader.
  const Case cases[] = {
      {"a.xml", PlayerFileKind::kMusicXml},  {"a.MXL", PlayerFileKind::kMusicXml},
      {"a.musicxml", PlayerFileKind::kMusicXml}, {"a.mid", PlayerFileKind::kMidi},
      {"a.kar", PlayerFileKind::kMidi},      {"a.cmf", PlayerFileKind::kMidi},
      {"a.mod", PlayerFileKind::kModule},    {"a.s3m", PlayerFileKind::kModule},
      {"a.abc", PlayerFileKind::kAbc},       {"a.vta", PlayerFileKind::kAlbum},
      {"a.wav", PlayerFileKind::kAudio},     {"a.aiff", PlayerFileKind::kAudio},
      {"a.mus", PlayerFileKind::kNative},    {"a.mu3", PlayerFileKind::kNative},
      {"mid", PlayerFileKind::kNative},      {"a.midi", PlayerFileKind::kNative},
      {"axml", PlayerFileKind::kNative},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.kind, ClassifyPlayerFile(c.name));
  }
}

// The sample tunes the build stages for a new user: each loads as music
// that has pages to show and time to play.
TEST_F(Loading, EverySampleTuneLoadsWithPagesAndPlayingTime) {
  const std::string samples = std::string(CAVELO_APP_DIR) + "/Samples/";
  for (const char* name : {"Lantern Walk.mus", "Harbour Round.mid", "Meadow Song.musicxml", "Meadow Song.mxl"}) {
    SCOPED_TRACE(name);
    // Keeps an earlier tune from standing in for one that fails to load.
    ClosePlayerDocument();
    in().fileAvailable = 1;
    Load(samples + name);
    ASSERT_NE(nullptr, in().document) << LoadError();
    EXPECT_EQ(1, in().pageCount);
    // Every tune lasts between ten seconds and a minute.
    EXPECT_GT(in().totalTime, 10000);
    EXPECT_LT(in().totalTime, 60000);
  }
}

// A first start opens the sample list's first tune in the score view.
TEST_F(Loading, TheFirstStartOpensTheFirstSampleTune) {
  TempFolder documents;
  // The documents folder and the folder table both have to point into the temporary folder before
  // the samples are installed, or the files would go to the real documents folder.
  SetDocumentsFolderPathForTesting(documents.path() + "/");
  ResetFolderTableForTesting(documents.path());
  ASSERT_GT(InstallSampleFiles(std::string(CAVELO_APP_DIR) + "/Samples", SampleListFolder()), 0);
  // The result is the number of tunes in the list, matching the four sample files that the test
  // before this one loads by name.
  EXPECT_EQ(4, OpenSamplePlayList(nullptr, true));
  ASSERT_NE(nullptr, in().document) << LoadError();
  EXPECT_STREQ("Lantern Walk.mus", in().sourceName);
  EXPECT_EQ(1, in().pageCount);
  EXPECT_EQ(0, GetApplicationJukeboxList()->currentEntry);
  // The jukebox list and both folder settings are global, so they are reset before the local
  // temporary folder they refer to is removed at the end of the test.
  ResetJukeboxList(GetApplicationJukeboxList());
  ResetFolderTableForTesting("");
  SetDocumentsFolderPathForTesting("");
}

// A long score written without "keep systems whole" (as the fixture writer
// writes its page settings) loads as pages whose systems stay inside them.
TEST_F(Loading, ALongNativeScoreLoadsAsSeveralPagesThatHoldTheirSystems) {
  Load(Write("long.mus", NativeScore(160)));
  ASSERT_NE(nullptr, in().document) << LoadError();
  ScoreHandle score = in().document->currentScore;
  ASSERT_GE(in().pageCount, 2);
  EXPECT_EQ(in().pageCount, GetScorePageCount(score));
  for (int32_t p = 0; p < GetScorePageCount(score); ++p) {
    PageRecord* page = GetScorePage(score, p);
    // A page without blocks would pass the loop below without a single check, so each page must
    // hold at least one.
    ASSERT_GT(CountPageBlocks(page), 0) << "page " << p + 1;
    for (int32_t k = 0; k < CountPageBlocks(page); ++k) {
      const PageSystemRecord* block = GetPageBlock(page, k);
      // Other kinds of block may share the page; only music systems are held to the printable
      // area's lower edge.
      if (block->kind != kBlockMusicSystem) continue;
      EXPECT_LE(block->layoutRect.bottom, page->printable.bottom) << "page " << p + 1 << " system " << k;
    }
  }
}

}  // namespace
