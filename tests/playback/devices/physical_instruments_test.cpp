/*
 * Checks how instrument records get physical string models, and when they stay on samples. The
 * fixture writes small instrument and play-mode files to a temporary folder, maps code 2400 to
 * them in the instrument table, builds a short guitar staff and runs the loader; the results are
 * read from the record's model pointer, its device kind and the traced messages. Two tests outside
 * the fixture load the table's shipped models and a model embedded in a native file. The table,
 * the application folders, the engine level and the message list outlive a test, so they are reset
 * around each use.
 */
#include "playback/devices/physical_instruments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/files/app_folders.h"
#include "foundation/files/folder_table.h"
#include "foundation/host/host_procs.h"
#include "playback/playback_fixture.h"
#include "score/native/native_reader.h"
#include "score/native/stored_blocks.h"
#include "score/instruments/instrument_table.h"
#include "support/score_builder.h"
#include "support/score_native_writer.h"
#include "support/test_support.h"
#include "synth/samples/audio_streams.h"
#include "synth/strings/guitar_fixture.h"
#include "synth/strings/instrument_table_file.h"
#include "synth/strings/physical_instrument.h"

namespace {

// The log hook is a plain function pointer that carries no context, so the lines go to a static
// list. It keeps its contents from one test to the next; a test that counts messages has to clear
// it first.
std::vector<std::string>& Traced() {
  static std::vector<std::string> lines;
  return lines;
}
void TraceLine(const char* text) { Traced().emplace_back(text); }

// An instrument file: the physical part and, unless left out, the added settings.
std::vector<uint8_t> InstrumentFile(const GuitarSpec& g, bool withAdds = true) {
  // Chunks are filled from the inside out: BODY, STGS and MICS go into IPHY, VIBR goes into ADDS,
  // and both of those go side by side into the top level. Leaving out ADDS gives a file whose
  // physical part is whole but which the loader still has to refuse.
  ChunkBytes body;
  body.Field("isSimplifiedBody", 1, 1, {0}).Text("name", "flat").Floats("volume", {1.0F});
  ChunkBytes iphy;
  iphy.Chunk("BODY", 0, body).Chunk("STGS", 0, GuitarStringsChunk(g)).Chunk("MICS", 0, GuitarMicsChunk(g));
  ChunkBytes vibr;
  vibr.Shorts("IsVibrato", {0});
  ChunkBytes adds;
  adds.Chunk("VIBR", 0, vibr);
  ChunkBytes top;
  top.Chunk("IPHY", 0, iphy);
  if (withAdds) top.Chunk("ADDS", 0, adds);
  return top.Bytes();
}

std::vector<uint8_t> PlayModeFile(bool withPlay = true) {
  ChunkBytes play;
  play.Field("isSimplifiedStrumming", 1, 1, {0}).Floats("plectrumHitVol", {0.5F});
  ChunkBytes top;
  // With the tag PLAX the bytes inside stay well formed, so the loader fails on the missing PLAY
  // chunk and not on damaged contents.
  top.Chunk(withPlay ? "PLAY" : "PLAX", 0, play);
  return top.Bytes();
}

InstrumentTableEntry Entry(int32_t id, const char* instrument, const char* playMode) {
  // The braces zero the fields not set here, and snprintf ends both names with a null even if one
  // had to be cut to fit.
  InstrumentTableEntry e{};
  e.id = id;
  std::snprintf(e.instrument, sizeof e.instrument, "%s", instrument);
  std::snprintf(e.playMode, sizeof e.playMode, "%s", playMode);
  return e;
}

class PhysicalInstruments : public ::testing::Test {
 protected:
  // The log hook is set before the host is built from procs_, and the old table and folders are
  // dropped before new ones are recorded. The Instruments folder has to exist before Write,
  // because an ofstream creates a file but not its directory.
  void SetUp() override {
    procs_.PlayerDebugLog = TraceLine;
    host_ = std::make_unique<ScopedFoundationHost>(procs_);
    Traced().clear();
    FreeInstrumentTable();
    ResetApplicationFoldersForTesting();
    std::filesystem::create_directories(guitars_.path() + "/Instruments");
    RecordAppFolder(AppFolder::Guitars, RegisterFolderPath(guitars_.path() + "/"));
    Write("Fingers", PlayModeFile());
    AddInstrumentTableEntry(Entry(2400, "Guitar", "Fingers"));
  }
  // Runs before the fixture's members are destroyed, so the recorded guitar folder is forgotten
  // while guitars_ still exists. The level goes back to 1 because one test changes it for the
  // whole process.
  void TearDown() override {
    FreeInstrumentTable();
    ResetApplicationFoldersForTesting();
    GetEnginePreferences().PhysicalModelLevel = 1;
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and a load on the next line sees all of it. An existing file of that name is replaced.
    std::ofstream(guitars_.path() + "/Instruments/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // A guitar staff of code 2400 whose lowest note is `lowest`.
  InstrumentRecord* GuitarStaff(ScoreBuilder& b, int32_t code = 2400, int32_t lowest = 40) {
    // The lowest note stands between two others, so a search that looked only at the first or last
    // note would miss it. The kind starts as "obsn", which lets a test tell a record the loader
    // changed to "vtls" from one it left alone.
    b.Measures(2);
    StaffHandle staff = b.AddStaff();
    b.Note(staff, 0, 52, 480).Note(staff, 480, lowest, 480).Note(staff, 960, 64, 480);
    InstrumentRecord* r = GetScoreInstrument(b.score(), (*staff)->instrumentIndex);
    r->used = 1;
    r->programCode = code;
    r->deviceKind = MakeTag("obsn");
    return r;
  }
  // Needs a model with at least one string: with none, min_element returns the end iterator, which
  // must not be dereferenced. The caller asserts the pointer first.
  static float LowestOpenFrequency(InstrumentRecord* r) {
    auto* model = static_cast<PhysicalInstrument*>(r->physicalModel);
    std::vector<float> open(static_cast<size_t>(model->nbStrings));
    GetStringFrequencies(model, open.data());
    return *std::min_element(open.begin(), open.end());
  }
  FoundationHostProcs procs_;
  std::unique_ptr<ScopedFoundationHost> host_;
  TempFolder guitars_;
};

TEST_F(PhysicalInstruments, AGuitarTakesItsModelAndDropsItsLowestStringToTheMusic) {
  Write("Guitar", InstrumentFile(GuitarSpec{}));
  // Written pitch plus transposition decides. 38 lies below the open low E (40, 82.41 Hz), so the
  // string drops to 73.42 Hz; 45 leaves it alone, as it is never raised. 50 with -12 sounds 38 and
  // drops too. In the last case 52 - 12 = 40 keeps 82.41 Hz, whereas starting from the stale play
  // pitch 40 would give 28 and wrongly 41.20 Hz.
  const struct {
    int32_t lowest;
    int16_t transposition;  // the instrument's, added to the written pitches
    int16_t stalePlay;      // play pitches left this far from the written ones, as a reader leaves them
    float lowestString;     // Hz
  } cases[] = {{38, 0, 0, 73.42F},  {40, 0, 0, 82.41F},   {45, 0, 0, 82.41F},
               {50, -12, 0, 73.42F}, {38, 12, 0, 82.41F}, {40, -12, -12, 41.20F}, {52, -12, -12, 82.41F}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lowest << " " << c.transposition << " " << c.stalePlay);
    ScoreBuilder b;
    InstrumentRecord* r = GuitarStaff(b, 2400, c.lowest);
    r->transposition = c.transposition;
    // The written pitches decide until playback prepares the play pitches.
    StaffHandle staff = GetScoreStaff(b.score(), 0);
    for (int32_t i = 0; c.stalePlay != 0 && i < (*staff)->symbolCount; ++i) {
      StaffSymbol* s = GetStaffSymbol(staff, i);
      s->playPitch = static_cast<uint8_t>(s->pitch + c.stalePlay);
    }
    const int32_t staves = (*b.score())->staffCount;
    // The last argument forces loading whatever the engine level. Without it, level 1 and a false
    // second argument would load nothing here.
    EXPECT_EQ(LoadPhysicalModelInstruments(b.document(), false, true), 1);
    ASSERT_NE(r->physicalModel, nullptr);
    EXPECT_EQ(r->deviceKind, MakeTag("vtls"));
    EXPECT_TRUE(IsPhysicalModelInstrument(r));
    EXPECT_NEAR(LowestOpenFrequency(r), c.lowestString, 0.05F);
    EXPECT_EQ((*b.score())->staffCount, staves);  // the generated playback staves are gone again
  }
  EXPECT_TRUE(Traced().empty());
}

TEST_F(PhysicalInstruments, CodesOutsideTheTableAndDrumsStaySampled) {
  Write("Guitar", InstrumentFile(GuitarSpec{}));
  AddInstrumentTableEntry(Entry(20035, "Guitar", "Fingers"));
  // 20035 has a table entry and both of its files, so only the code itself can keep it sampled.
  // 2500 and 0 have no entry.
  for (int32_t code : {20035, 2500, 0}) {
    SCOPED_TRACE(code);
    ScoreBuilder b;
    InstrumentRecord* r = GuitarStaff(b, code);
    EXPECT_EQ(LoadPhysicalModelInstruments(b.document(), false, true), 0);
    EXPECT_EQ(r->physicalModel, nullptr);
    EXPECT_EQ(r->deviceKind, MakeTag("obsn"));
  }
}

TEST_F(PhysicalInstruments, APlayModeAloneBuildsAModel) {
  // SetUp has already mapped 2400 to the Guitar file, so the table is emptied before the new entry
  // for the same code goes in.
  FreeInstrumentTable();
  AddInstrumentTableEntry(Entry(2400, "", "Fingers"));
  ScoreBuilder b;
  InstrumentRecord* r = GuitarStaff(b);
  EXPECT_EQ(LoadChannelInstrument(r, b.score(), false), 1);
  ASSERT_NE(r->physicalModel, nullptr);
  // The model exists but has no strings, so a non-null pointer alone does not mean there is
  // something to pluck.
  EXPECT_EQ(static_cast<PhysicalInstrument*>(r->physicalModel)->nbStrings, 0);
  EXPECT_EQ(LoadChannelInstrument(r, b.score(), false), 0);  // it already has one
  // The test frees the model itself and then clears the pointer, so that the record is not left
  // pointing at freed memory.
  DisposePhysicalInstrument(static_cast<PhysicalInstrument*>(r->physicalModel));
  r->physicalModel = nullptr;
}

TEST_F(PhysicalInstruments, DamagedFilesPlaySampledWithOneMessage) {
  GuitarSpec noString, shortFrets;
  noString.skipString = 2;
  shortFrets.storedFrets = 5;
  const struct {
    const char* name;
    std::vector<uint8_t> instrument;  // empty: no file
    std::vector<uint8_t> playMode;
  } cases[] = {
      {"a string missing", InstrumentFile(noString), PlayModeFile()},
      {"a short fret array", InstrumentFile(shortFrets), PlayModeFile()},
      {"no added settings", InstrumentFile(GuitarSpec{}, false), PlayModeFile()},
      {"no instrument file", {}, PlayModeFile()},
      {"a play-mode file without its chunk", InstrumentFile(GuitarSpec{}), PlayModeFile(false)},
      {"a file of nothing", std::vector<uint8_t>(3, 0xFF), PlayModeFile()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away the previous case's file, or the case without an instrument file would load that
    // one. On the first round there is nothing to remove, and remove then just returns false.
    std::filesystem::remove(guitars_.path() + "/Instruments/Guitar");
    if (!c.instrument.empty()) Write("Guitar", c.instrument);
    Write("Fingers", c.playMode);
    ScoreBuilder b;
    InstrumentRecord* r = GuitarStaff(b, 2400, 38);
    StaffHandle staff = GetScoreStaff(b.score(), 0);
    // Counted after the notes are in and before the load, so a playback staff or symbol left
    // behind by a failed load would show up below.
    const int32_t staves = (*b.score())->staffCount, symbols = (*staff)->symbolCount;
    // Cleared in each round, so the count of one below belongs to this case alone.
    Traced().clear();
    EXPECT_EQ(LoadPhysicalModelInstruments(b.document(), false, true), 0);
    EXPECT_EQ(r->physicalModel, nullptr);
    EXPECT_EQ(r->deviceKind, MakeTag("obsn"));
    EXPECT_FALSE(IsPhysicalModelInstrument(r));
    EXPECT_EQ(Traced().size(), 1u);
    EXPECT_EQ((*b.score())->staffCount, staves);
    EXPECT_EQ((*staff)->symbolCount, symbols);
  }
}

TEST_F(PhysicalInstruments, TheEngineLevelDecidesWhichDocumentsLoadModels) {
  Write("Guitar", InstrumentFile(GuitarSpec{}));
  // Level 0 loads nothing, level 1 only with the lenient argument, level 2 takes version 2400 but
  // not 2401, and level 3 takes 2500 as well. The last row shows force overriding level 0.
  const struct {
    int32_t level;
    bool lenient;
    uint16_t version;
    bool force;
    int32_t loaded;
  } cases[] = {
      {0, true, 2400, false, 0}, {1, true, 2400, false, 1}, {1, false, 2400, false, 0},
      {2, false, 2400, false, 1}, {2, false, 2401, false, 0}, {3, false, 2500, false, 1},
      {0, false, 2500, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.level << " " << c.lenient << " " << c.version << " " << c.force);
    GetEnginePreferences().PhysicalModelLevel = c.level;
    ScoreBuilder b;
    // Has to be set before the load, which weighs the document's version against the level.
    b.document()->fileVersion = c.version;
    InstrumentRecord* r = GuitarStaff(b);
    EXPECT_EQ(LoadPhysicalModelInstruments(b.document(), c.lenient, c.force), c.loaded);
    EXPECT_EQ(r->physicalModel != nullptr, c.loaded == 1);
  }
}

}  // namespace

namespace {

// Every code the shipped table maps loads from the staged files, whole and
// without a message.
TEST(ShippedInstrumentTable, EveryEntryLoadsItsModel) {
  FoundationHostProcs procs;
  procs.PlayerDebugLog = TraceLine;
  ScopedFoundationHost host(procs);
  // The list may still hold lines from earlier tests, which would fail the check for silence at
  // the end.
  Traced().clear();
  const std::string synth = std::string(CAVELO_APP_DIR) + "/VtlSynth/";
  ResetApplicationFoldersForTesting();
  // The shipped table names no model; the tests' table names every shipped one.
  RecordAppFolder(AppFolder::Synth, RegisterFolderPath(std::string(CAVELO_SOURCE_DIR) + "/tests/synth/fixtures/plucked_table/"));
  RecordAppFolder(AppFolder::Guitars, RegisterFolderPath(synth + "Guitars/"));
  // Comes after the folders are recorded, since the table is read from the Synth folder given
  // above.
  LoadInstrumentTable();
  // With an empty table the loop would not run and the test would pass without having loaded a
  // model.
  ASSERT_GT(CountInstrumentTableEntries(), 0);
  for (int32_t i = 0; i < CountInstrumentTableEntries(); ++i) {
    const InstrumentTableEntry* e = GetInstrumentTableEntry(i);
    SCOPED_TRACE(e->id);
    ScoreBuilder b;
    b.Measures(1);
    StaffHandle staff = b.AddStaff();
    b.Note(staff, 0, 60, 480);
    InstrumentRecord* r = GetScoreInstrument(b.score(), (*staff)->instrumentIndex);
    r->used = 1;
    r->programCode = e->id;
    EXPECT_EQ(LoadPhysicalModelInstruments(b.document(), false, true), 1);
    ASSERT_NE(r->physicalModel, nullptr);
    // Stricter than the null check: a play mode alone also yields a model, but one with zero
    // strings.
    EXPECT_GT(static_cast<PhysicalInstrument*>(r->physicalModel)->nbStrings, 0);
  }
  // The streamed text is evaluated only when the expectation fails, and then the list has a first
  // line, so front() is not called on an empty list.
  EXPECT_TRUE(Traced().empty()) << Traced().front();
  FreeInstrumentTable();
  ResetApplicationFoldersForTesting();
}

// A native file that embeds model data with an instrument has its model
// built while it is read; data that makes no playable model leaves none,
// and the instrument plays its samples.
TEST(EmbeddedPhysicalModels, TheReaderBuildsTheModelAFileCarries) {
  InstallPlaybackLayerOnce();
  GuitarSpec unplayable;
  unplayable.skipString = 2;
  const struct {
    const char* what;
    std::vector<uint8_t> data;
    int32_t strings;  // 0: no model
  } kCases[] = {{"a guitar", GuitarBytes(GuitarSpec{}), 6},
                {"a string missing", GuitarBytes(unplayable), 0},
                {"no instrument chunk", {1, 2, 3, 4, 5, 6, 7, 8}, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ScoreBuilder b;
    StaffHandle staff = b.AddStaff();
    b.Note(staff, 0, 40, 40320);
    ScoreHandle score = b.score();
    if (!(*score)->stored) (*score)->stored = new StoredBlocks;
    (*score)->stored->instruments.resize(static_cast<size_t>((*score)->instrumentCount));
    // The same index picks the slot for the embedded data here and the record in the document read
    // back, so it has to survive writing and reading.
    const int32_t index = (*staff)->instrumentIndex;
    ASSERT_GE(index, 0);
    // A reference into the vector, valid because the resize is already done; resizing again before
    // the last write through it could leave it dangling.
    EmbeddedInstrument& kept = (*score)->stored->instruments[static_cast<size_t>(index)];
    kept.hasModel = 1;
    kept.modelData = c.data;
    std::snprintf(kept.modelPath, sizeof kept.modelPath, "%s", "Guitar.ins");
    // The model is not built on the document written here. It has to come out of the bytes, which
    // are read into a second, separate document.
    const std::vector<uint8_t> file = WriteNativeFile(b.document(), false);
    DocumentRecord read;
    InitDocumentRecord(&read);
    std::string why;
    ASSERT_TRUE(LoadNativeScoreBytes(file.data(), file.size(), &read, &why)) << why;
    const InstrumentRecord* r = GetScoreInstrument(read.currentScore, index);
    ASSERT_NE(r, nullptr);
    if (c.strings == 0) {
      EXPECT_EQ(r->physicalModel, nullptr);
    } else {
      ASSERT_NE(r->physicalModel, nullptr);
      EXPECT_EQ(static_cast<const PhysicalInstrument*>(r->physicalModel)->nbStrings, c.strings);
      EXPECT_STREQ(r->modelFileName, "Guitar.ins");
    }
    DisposeDocumentContents(&read);
  }
}

}  // namespace
