#include "synth/strings/instrument_table_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/files/app_folders.h"
#include "foundation/files/folder_table.h"
#include "foundation/host/host_procs.h"
#include "synth/sounds/sound_base.h"
#include "support/test_support.h"

namespace {

std::vector<std::string>& Traced() {
  static std::vector<std::string> lines;
  return lines;
}
void TraceLine(const char* text) { Traced().emplace_back(text); }

int16_t ReadText(const std::string& text) {
  FILE* f = std::tmpfile();
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  const int16_t read = ReadInstrumentTableStream(f);
  std::fclose(f);
  return read;
}

InstrumentTableEntry Entry(int32_t id, uint8_t modified, const char* instrument, const char* playMode) {
  InstrumentTableEntry e{};
  e.id = id;
  e.modified = modified;
  std::snprintf(e.instrument, sizeof e.instrument, "%s", instrument);
  std::snprintf(e.playMode, sizeof e.playMode, "%s", playMode);
  return e;
}

std::string Lut(int32_t id, int modified, const char* instrument, const char* playMode) {
  return "BeginLut BeginEntry Id " + std::to_string(id) + " Modified " + std::to_string(modified) +
         " Instrument \"" + instrument + "\" PlayMode \"" + playMode + "\" EndEntry EndLut\n";
}

class ModelInstrumentTable : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = CurrentFolderPath();
    FreeInstrumentTable();
    ResetInstrumentTableReports();
    GetSoundBaseState().ProgramMap.clear();
  }
  void TearDown() override {
    FreeInstrumentTable();
    ResetInstrumentTableReports();
    GetSoundBaseState().ProgramMap.clear();
    ResetApplicationFoldersForTesting();
    std::remove(UserFile().c_str());
    if (!saved_.empty()) SetCurrentFolderByPathOrId(saved_.c_str(), 0);
  }
  // The user's copy, in the test's own preferences folder.
  static std::string UserFile() { return GetPreferencesFolderPath() + "VtlSynth.cfg"; }
  std::string saved_;
};

TEST_F(ModelInstrumentTable, ReadsEntriesInAnyOrderAndIgnoresOtherTokens) {
  ASSERT_EQ(ReadText("comment BeginLut\n"
                     "  BeginEntry PlayMode \"Nylon Fingers\" Id 2400 Colour 7 Instrument \"Nylon Guitar\" EndEntry\n"
                     "  stray BeginEntry Id 3300 EndEntry\n"
                     "EndLut\n"
                     "BeginEntry Id 5 EndEntry\n"  // outside a block
                     "BeginLut BeginEntry Id 10500 Modified 1 Instrument \"Banjo\" EndEntry EndLut\n"),
            1);
  ASSERT_EQ(CountInstrumentTableEntries(), 3);
  EXPECT_EQ(GetInstrumentTableEntry(0)->id, 2400);
  EXPECT_STREQ(GetInstrumentTableEntry(0)->instrument, "Nylon Guitar");
  EXPECT_STREQ(GetInstrumentTableEntry(0)->playMode, "Nylon Fingers");
  EXPECT_EQ(GetInstrumentTableEntry(1)->id, 3300);  // fields not given are empty
  EXPECT_STREQ(GetInstrumentTableEntry(1)->instrument, "");
  EXPECT_EQ(GetInstrumentTableEntry(1)->modified, 0);
  EXPECT_EQ(GetInstrumentTableEntry(2)->id, 10500);
  EXPECT_EQ(GetInstrumentTableEntry(2)->modified, 1);
  EXPECT_EQ(GetInstrumentTableEntry(3), nullptr);
}

TEST_F(ModelInstrumentTable, DamagedFilesStayInsideTheEntry) {
  const std::string longName(600, 'n');
  ASSERT_EQ(ReadText("BeginLut BeginEntry Id 2500 Instrument \"" + longName + "\" PlayMode \"" + longName +
                     "\" EndEntry BeginEntry Id 2600 Instrument \"cut"),
            1);
  ASSERT_EQ(CountInstrumentTableEntries(), 1);  // the entry the file cuts short is dropped
  EXPECT_EQ(std::strlen(GetInstrumentTableEntry(0)->instrument), 254u);
  EXPECT_EQ(std::strlen(GetInstrumentTableEntry(0)->playMode), 254u);
  EXPECT_EQ(ReadText(""), 1);
  EXPECT_EQ(ReadInstrumentTableStream(nullptr), 0);
  EXPECT_EQ(CountInstrumentTableEntries(), 1);
}

TEST_F(ModelInstrumentTable, ALaterDefinitionReplacesOnlyWhenMarkedModified) {
  const struct {
    const char* name;
    InstrumentTableEntry later;
    const char* instrument;  // what the table holds afterwards
    const char* playMode;
  } cases[] = {
      {"other files, not modified", Entry(2400, 0, "Mine", "My Mode"), "Nylon", "Fingers"},
      {"other files, modified", Entry(2400, 1, "Mine", "My Mode"), "Mine", "My Mode"},
      {"other play mode only, modified", Entry(2400, 1, "Nylon", "Pick"), "Nylon", "Pick"},
      {"the same files, modified", Entry(2400, 1, "Nylon", "Fingers"), "Nylon", "Fingers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreeInstrumentTable();
    AddInstrumentTableEntry(Entry(2400, 0, "Nylon", "Fingers"));
    AddInstrumentTableEntry(c.later);
    ASSERT_EQ(CountInstrumentTableEntries(), 1);
    EXPECT_STREQ(GetInstrumentTableEntry(0)->instrument, c.instrument);
    EXPECT_STREQ(GetInstrumentTableEntry(0)->playMode, c.playMode);
  }
  AddInstrumentTableEntry(Entry(2500, 0, "Steel", ""));
  EXPECT_EQ(CountInstrumentTableEntries(), 2);
}

TEST_F(ModelInstrumentTable, FindsTheCodeOrTheBaseInstrumentBelowIt) {
  AddInstrumentTableEntry(Entry(2400, 0, "Nylon", "Fingers"));
  AddInstrumentTableEntry(Entry(19999, 0, "Last", ""));
  auto map = [](int16_t program, uint32_t kind) {
    SoundBaseProgramMapEntry m{};
    m.program = program;
    m.kind = kind;
    return m;
  };
  // 2410 and 2420 have no entry; 2410 is the base's own, 2420 named but
  // played by another.
  GetSoundBaseState().ProgramMap = {map(0, 0), map(2400, 0), map(2410, 0), map(2420, 1), map(2500, 0)};
  char instrument[255] = "x", playMode[256] = "x";
  const struct {
    int32_t code;
    int32_t index;
  } cases[] = {{2400, 0}, {2420, -1}, {2450, -1}, {19999, 1}, {20000, -1}, {20035, -1}, {100, -1}};
  for (const auto& c : cases) EXPECT_EQ(FindInstrumentTableEntry(c.code, nullptr, nullptr), c.index) << c.code;
  // Without the base's 2410 the nearest lower base instrument is 2400.
  GetSoundBaseState().ProgramMap = {map(0, 0), map(2400, 0), map(2410, 2), map(2420, 1), map(2500, 0)};
  EXPECT_EQ(FindInstrumentTableEntry(2420, instrument, playMode), 0);
  EXPECT_STREQ(instrument, "Nylon");
  EXPECT_STREQ(playMode, "Fingers");
  EXPECT_EQ(FindInstrumentTableEntry(2399, instrument, playMode), -1);  // base program 0: no entry
}

TEST_F(ModelInstrumentTable, TheUsersFileAddsCodesAndReplacesOnlyModifiedOnes) {
  TempFolder synth;
  std::ofstream(synth.File("VtlSynth.cfg")) << Lut(2400, 1, "Nylon", "Fingers") << Lut(2500, 0, "Steel", "Pick");
  std::ofstream(UserFile()) << Lut(2400, 0, "Mine", "") << Lut(2500, 1, "My Steel", "Pick")
                            << Lut(3300, 0, "Bass", "");
  ResetApplicationFoldersForTesting();
  RecordAppFolder(AppFolder::Synth, RegisterFolderPath(synth.path() + "/"));
  const std::string before = CurrentFolderPath();
  LoadInstrumentTable();
  EXPECT_EQ(CurrentFolderPath(), before);
  ASSERT_EQ(CountInstrumentTableEntries(), 3);
  // The installed Modified mark is cleared before the user's file is read.
  EXPECT_STREQ(GetInstrumentTableEntry(0)->instrument, "Nylon");
  EXPECT_EQ(GetInstrumentTableEntry(0)->modified, 0);
  EXPECT_STREQ(GetInstrumentTableEntry(1)->instrument, "My Steel");
  EXPECT_STREQ(GetInstrumentTableEntry(2)->instrument, "Bass");
}

TEST_F(ModelInstrumentTable, AMissingInstalledFileIsReportedOnce) {
  FoundationHostProcs procs;
  procs.PlayerDebugLog = TraceLine;
  ScopedFoundationHost host(procs);
  TempFolder synth;
  std::ofstream(UserFile()) << Lut(2400, 0, "Mine", "");
  ResetApplicationFoldersForTesting();
  RecordAppFolder(AppFolder::Synth, RegisterFolderPath(synth.path() + "/"));
  Traced().clear();
  LoadInstrumentTable();
  LoadInstrumentTable();
  ASSERT_EQ(Traced().size(), 1u);
  EXPECT_EQ(Traced()[0], "Collapse : VtlSynth : File '" + synth.path() + "/VtlSynth.cfg' not found");
  EXPECT_EQ(CountInstrumentTableEntries(), 1);  // the user's copy alone still fills the table
}

}  // namespace
