#include "synth/sounds/sound_base.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "foundation/files/files.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/language.h"
#include "foundation/resources/resource_file.h"
#include "foundation/time/time_services.h"
#include "support/test_support.h"
#include "synth/sounds/sound_base_catalogue.h"
#include "synth/sound_base_fixture.h"
#include "score/instruments/instrument_table.h"
#include "support/score_builder.h"

namespace {

TEST(SoundBase, NoBaseAnywhere) {
  SoundBaseFolders folders;
  EXPECT_EQ(DetectSoundBase(), 0);
  EXPECT_STREQ(GetSoundBasePath(), "<Not inited>");
  EXPECT_EQ(GetProgramMapCount(), 0);
  EXPECT_EQ(UseProgramFile(0), 0);
}

TEST(SoundBase, AppCopyIsInstalledScannedAndThenCached) {
  SoundBaseFolders folders;
  folders.WriteSyntheticBase(folders.app());
  ASSERT_EQ(DetectSoundBase(), 1);
  EXPECT_STREQ(GetSoundBasePath(), "Velk.sdb");
  EXPECT_STREQ(GetSoundBaseState().BaseVersion, "1.0.0");
  EXPECT_TRUE(FileExists((folders.user() + "Velk.sdb/Fam00.rsl").c_str()));
  EXPECT_FALSE(GetSoundBaseState().fileListFromCache);
  ASSERT_TRUE(FileExists(folders.CacheFile().c_str()));

  // 128 programs, 61 drum keys, and the listed 2450 played by 2400.
  const int32_t count = GetProgramMapCount();
  EXPECT_EQ(count, 128 + 61 + 1);
  const SoundBaseProgramMapEntry* piano = FindProgramMapEntry(0);
  ASSERT_NE(piano, nullptr);
  EXPECT_STREQ(piano->name, "Grand Piano");
  EXPECT_EQ(piano->kind, 0u);
  const SoundBaseProgramMapEntry* variant = FindProgramMapEntry(2450);
  ASSERT_NE(variant, nullptr);
  EXPECT_EQ(variant->kind, 1u);
  EXPECT_EQ(variant->fileIndex, -1);
  EXPECT_EQ(variant->alias, 2400);
  EXPECT_EQ(FindProgramMapEntry(150), nullptr);
  // Unlisted programs of the base are named by their template.
  const SoundBaseProgramMapEntry* other = FindProgramMapEntry(300);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->kind, 2u);
  EXPECT_STREQ(other->name, "Synthetic 3");
  // Drum keys are named by the kit's list.
  const SoundBaseProgramMapEntry* kick = FindProgramMapEntry(20036);
  ASSERT_NE(kick, nullptr);
  EXPECT_STREQ(kick->name, "Drum sound 36");
  EXPECT_EQ(UseProgramFile(2400), 1);

  // A second start takes the list from the cache and finds the same map.
  ASSERT_EQ(DetectSoundBase(), 1);
  EXPECT_TRUE(GetSoundBaseState().fileListFromCache);
  EXPECT_EQ(GetProgramMapCount(), count);
  EXPECT_EQ(CatalogueEntryCount(), 1);
  EXPECT_EQ(UseProgramFile(20040), 1);

  // A touched file forces a rescan, which rewrites the cache.
  SetFileTime(folders.user() + "Velk.sdb/Fam03.rsl", 1000000000);
  ASSERT_EQ(DetectSoundBase(), 1);
  EXPECT_FALSE(GetSoundBaseState().fileListFromCache);
  ASSERT_EQ(DetectSoundBase(), 1);
  EXPECT_TRUE(GetSoundBaseState().fileListFromCache);

  // And so does the main file, which the folder listing leaves out.
  SetFileTime(folders.user() + "Velk.sdb/Velk.rsr", 1000000000);
  ASSERT_EQ(DetectSoundBase(), 1);
  EXPECT_FALSE(GetSoundBaseState().fileListFromCache);
  ASSERT_EQ(DetectSoundBase(), 1);
  EXPECT_TRUE(GetSoundBaseState().fileListFromCache);

  // So does an added file.
  WriteWholeFile(folders.user() + "Velk.sdb/Extra.rsl", ReadWholeFile(folders.user() + "Velk.sdb/Fam15.rsl"));
  ASSERT_EQ(DetectSoundBase(), 1);
  EXPECT_FALSE(GetSoundBaseState().fileListFromCache);
  EXPECT_EQ(CatalogueEntryCount(), 1);  // rescans start from an empty catalogue
}

TEST(SoundBase, CacheOfAnotherLanguageOrDamagedIsRebuilt) {
  SoundBaseFolders folders;
  folders.WriteSyntheticBase(folders.user());
  ASSERT_EQ(DetectSoundBase(), 1);
  const std::string good = ReadWholeFile(folders.CacheFile());
  const int32_t count = GetProgramMapCount();

  const int16_t language = GetInterfaceLanguage();
  SetInterfaceLanguage(language == 0 ? 1 : 0);
  ASSERT_EQ(DetectSoundBase(), 1);
  EXPECT_FALSE(GetSoundBaseState().fileListFromCache);
  SetInterfaceLanguage(language);

  struct Damage {
    const char* what;
    size_t at;
    std::string bytes;
  } damages[] = {
      {"file count beyond the file", 8, std::string("\x7f\xff\xff\xff", 4)},
      {"file count zero", 8, std::string("\0\0\0\0", 4)},
      {"map count beyond the file", 12 + 272 * 18, std::string("\x00\xff\xff\xff", 4)},
      {"file index beyond the list", 12 + 272 * 18 + 4, std::string("\x00\x40", 2)},
      {"record size", 2, std::string("\x01\x11", 2)},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::string bad = good;
    ASSERT_LT(d.at + d.bytes.size(), bad.size());
    bad.replace(d.at, d.bytes.size(), d.bytes);
    WriteWholeFile(folders.CacheFile(), bad);
    ASSERT_EQ(DetectSoundBase(), 1);
    EXPECT_FALSE(GetSoundBaseState().fileListFromCache);
    EXPECT_EQ(GetProgramMapCount(), count);
  }
  for (size_t cut : {size_t{0}, size_t{5}, size_t{12 + 100}, good.size() - 1}) {
    WriteWholeFile(folders.CacheFile(), good.substr(0, cut));
    ASSERT_EQ(DetectSoundBase(), 1);
    EXPECT_FALSE(GetSoundBaseState().fileListFromCache) << cut;
  }
}

TEST(SoundBase, ReplacementFileRedirectsProgramsAndBanks) {
  SoundBaseFolders folders;
  folders.WriteSyntheticBase(folders.user());
  WriteWholeFile(folders.user() + "Velk.sdb/Velk.cfg", "100 4800\n20000 20250\n");
  ASSERT_EQ(DetectSoundBase(), 1);
  EXPECT_EQ(GetSoundBaseState().ProgramMapLoaded, 1);
  EXPECT_EQ(FindProgramMapEntry(100)->replacement, 4800);
  EXPECT_EQ(FindProgramMapEntry(200)->replacement, -1);
  EXPECT_EQ(FindProgramMapEntry(20036)->replacement, 20250 + 36);
}

TEST(SoundBase, DocumentInstrumentsTakeTheirReplacements) {
  SoundBaseFolders folders;
  folders.WriteSyntheticBase(folders.user());
  WriteWholeFile(folders.user() + "Velk.sdb/Velk.cfg", "100 4800\n");
  ASSERT_EQ(DetectSoundBase(), 1);
  ScoreBuilder builder;
  const int32_t codes[] = {100, 150, 2450, 700};
  std::vector<int32_t> indexes;
  for (int32_t code : codes) {
    const int32_t i = AllocateInstrument(builder.score());
    ASSERT_GE(i, 0);
    GetScoreInstrument(builder.score(), i)->programCode = code;
    GetScoreInstrument(builder.score(), i)->used = 1;
    indexes.push_back(i);
  }
  MapInstrumentsToSoundBase(builder.document(), 1, 1);
  // 100 is replaced; 150 has no entry and the nearest below (100) gives its
  // replacement; 2450 is only an alias, so with instruments only the
  // nearest instrument below (2400) has no replacement and the code stays;
  // 700 has no name in list 1018, so with instruments only it follows 100.
  EXPECT_EQ(GetScoreInstrument(builder.score(), indexes[0])->programCode, 4800);
  EXPECT_EQ(GetScoreInstrument(builder.score(), indexes[1])->programCode, 4800);
  EXPECT_EQ(GetScoreInstrument(builder.score(), indexes[2])->programCode, 2450);
  EXPECT_EQ(GetScoreInstrument(builder.score(), indexes[3])->programCode, 4800);
}

TEST(SoundBase, ClassicalVoicesKeepTheirCodesUnlessAsked) {
  for (const auto& [code, classical] : std::vector<std::pair<int32_t, bool>>{
           {5201, true}, {5210, true}, {5220, true}, {5240, true}, {5260, true}, {5270, true}, {5274, true},
           {5200, false}, {5225, false}, {5265, false}, {5275, false}, {5211, false}})
    EXPECT_EQ(IsClassicalVoiceCode(code), classical) << code;

  SoundBaseFolders folders;
  folders.WriteSyntheticBase(folders.user());
  WriteWholeFile(folders.user() + "Velk.sdb/Velk.cfg", "5200 4800\n");
  ASSERT_EQ(DetectSoundBase(), 1);
  ScoreBuilder builder;
  const int32_t voice = AllocateInstrument(builder.score());
  const int32_t other = AllocateInstrument(builder.score());
  ASSERT_GE(other, 0);
  for (const auto& [remap, expected] : {std::pair<int16_t, int32_t>{0, 5230}, {1, 4800}}) {
    GetScoreInstrument(builder.score(), voice)->programCode = 5230;
    GetScoreInstrument(builder.score(), other)->programCode = 5205;
    for (int32_t i : {voice, other}) GetScoreInstrument(builder.score(), i)->used = 1;
    MapInstrumentsToSoundBase(builder.document(), 0, remap);
    // 5230 has no entry of its own: the nearest program below (5200) sends it on.
    EXPECT_EQ(GetScoreInstrument(builder.score(), voice)->programCode, expected) << remap;
    EXPECT_EQ(GetScoreInstrument(builder.score(), other)->programCode, 4800) << remap;
  }
}

TEST(SoundBase, NamesCacheNamesAndNearestProgram) {
  SoundBaseFolders folders;
  folders.WriteSyntheticBase(folders.user());
  ASSERT_EQ(DetectSoundBase(), 1);
  char name[256];
  MakeBaseCacheName(5, name);
  EXPECT_STREQ(name, "Velk-5.tmp");
  ASSERT_EQ(FindNearestProgramName(2401, name), 1);
  EXPECT_STREQ(name, "Nylon Guitar");
  AddProgramMapEntry(-1, 9050, -1, 0, std::string(70, 'x').c_str(), 0, 0);
  EXPECT_EQ(std::strlen(FindProgramMapEntry(9050)->name), 63u);
  ResetSoundBase();
  EXPECT_EQ(FindNearestProgramName(0, name), 0);
  EXPECT_STREQ(name, "???");
  EXPECT_EQ(CatalogueEntryCount(), 0);
}

TEST(SoundBase, EqualVersionsCopyNothingAndNewerOnesInstall) {
  SoundBaseFolders folders;
  folders.WriteSyntheticBase(folders.app());
  folders.WriteSyntheticBase(folders.user());
  WriteWholeFile(folders.user() + "Velk.sdb/Mine.rsl", ReadWholeFile(folders.user() + "Velk.sdb/Fam01.rsl"));
  SetFileTime(folders.user() + "Velk.sdb/Fam00.rsl", 1000);
  ASSERT_EQ(DetectSoundBase(), 1);
  EXPECT_EQ(GetFileModTime((folders.user() + "Velk.sdb/Fam00.rsl").c_str()), 1000);

  folders.WriteSyntheticBase(folders.app(), "1.0.1");
  ASSERT_EQ(DetectSoundBase(), 1);
  EXPECT_STREQ(GetSoundBaseState().BaseVersion, "1.0.1");
  EXPECT_NE(GetFileModTime((folders.user() + "Velk.sdb/Fam00.rsl").c_str()), 1000);
  // The older copy's files gave way to links; the user's own file stays.
  EXPECT_TRUE(std::filesystem::is_symlink(folders.user() + "Velk.sdb/Fam00.rsl"));
  EXPECT_TRUE(std::filesystem::is_symlink(folders.user() + "Velk.sdb/Velk.rsr"));
  EXPECT_FALSE(std::filesystem::is_symlink(folders.user() + "Velk.sdb/Mine.rsl"));
  EXPECT_TRUE(FileExists((folders.user() + "Velk.sdb/Mine.rsl").c_str()));
}

// Every file of the user's base other than the user's own is a link to the
// installed one of its name.
void ExpectLinkedTo(const std::string& userBase, const std::string& installedBase) {
  namespace fs = std::filesystem;
  int links = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(installedBase)) {
    const fs::path mine = fs::path(userBase) / e.path().filename();
    ASSERT_TRUE(fs::is_symlink(mine)) << mine;
    EXPECT_EQ(fs::read_symlink(mine), e.path()) << mine;
    ++links;
  }
  EXPECT_GT(links, 2);
}

TEST(SoundBase, TheInstalledBaseIsLinkedNotCopiedAndFollowsItsInstall) {
  namespace fs = std::filesystem;
  SoundBaseFolders folders;
  folders.WriteSyntheticBase(folders.app());
  ASSERT_EQ(DetectSoundBase(), 1);
  ExpectLinkedTo(folders.user() + "Velk.sdb", folders.app() + "Velk.sdb");
  EXPECT_FALSE(GetSoundBaseState().readInPlace);
  EXPECT_EQ(GetSoundBaseState().baseFolderPath, folders.user() + "Velk.sdb/");
  const int32_t count = GetProgramMapCount();
  EXPECT_EQ(UseProgramFile(2400), 1);

  // A file the install gains under the same version is linked at the next
  // start, which then scans it.
  WriteWholeFile(folders.app() + "Velk.sdb/Extra.rsl", ReadWholeFile(folders.app() + "Velk.sdb/Fam15.rsl"));
  ASSERT_EQ(DetectSoundBase(), 1);
  EXPECT_TRUE(fs::is_symlink(folders.user() + "Velk.sdb/Extra.rsl"));
  EXPECT_FALSE(GetSoundBaseState().fileListFromCache);
  EXPECT_GT(GetProgramMapCount(), count);

  // The installed base moved: the links that lead nowhere are made again.
  const std::string moved = fs::path(folders.user()).parent_path().parent_path().string() + "/moved/";
  fs::rename(folders.app(), moved);
  SetSoundBaseFolders(moved, folders.user(), folders.cache());
  ASSERT_EQ(DetectSoundBase(), 1);
  ExpectLinkedTo(folders.user() + "Velk.sdb", moved + "Velk.sdb");
  EXPECT_EQ(UseProgramFile(2400), 1);
}

TEST(SoundBase, WhereNoLinkCanBeMadeTheInstalledBaseIsReadInPlace) {
  namespace fs = std::filesystem;
  SoundBaseFolders folders;
  folders.WriteSyntheticBase(folders.app());
  // A folder where a family file's link would go: the link fails as it
  // would on a file system without links.
  fs::create_directories(folders.user() + "Velk.sdb/Fam03.rsl");
  ASSERT_EQ(DetectSoundBase(), 1);
  EXPECT_TRUE(GetSoundBaseState().readInPlace);
  EXPECT_EQ(GetSoundBaseState().baseFolderPath, folders.app() + "Velk.sdb/");
  EXPECT_STREQ(GetSoundBaseState().BaseVersion, "1.0.0");
  EXPECT_EQ(GetProgramMapCount(), 128 + 61 + 1);
  EXPECT_EQ(UseProgramFile(2400), 1);
  // The main file is linked last: a user's base cut short is not taken for
  // a whole one, so the next start reads in place again.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folders.user() + "Velk.sdb/Velk.rsr")));
  ResetSoundBase();
  ASSERT_EQ(DetectSoundBase(), 1);
  EXPECT_TRUE(GetSoundBaseState().readInPlace);
  EXPECT_TRUE(fs::is_directory(folders.user() + "Velk.sdb/Fam03.rsl"));
}

struct SplashCalls {
  int shown = 0, closed = 0;
  int16_t file = 0;
  bool fileHasVersion = false;
  std::string version;
  void* closedSplash = nullptr;
  uint32_t start = 0;
  bool giveSplash = true;
};
SplashCalls gSplash;
int gSplashToken = 0;

// A folder base shows its splash from its main file while its file list is
// read, and closes it at the end; a base without one has nothing to close.
TEST(SoundBase, AFolderBaseShowsItsSplashWhileItsListIsRead) {
  SoundBaseFolders folders;
  folders.WriteSyntheticBase(folders.app(), "1.2.3");
  gSplash = SplashCalls{};
  ScopedSoundBaseSplash splash({.ShowSoundBaseSplash = [](int16_t file, const char* version) -> void* {
                                  ++gSplash.shown;
                                  gSplash.file = file;
                                  gSplash.version = version;
                                  gSplash.fileHasVersion =
                                      CurResFile() == file && Get1Resource(MakeTag("STRc"), 1000) != nullptr;
                                  return gSplash.giveSplash ? &gSplashToken : nullptr;
                                },
                                .CloseSoundBaseSplash = [](void* s, uint32_t start) {
                                  ++gSplash.closed;
                                  gSplash.closedSplash = s;
                                  gSplash.start = start;
                                }});
  const uint32_t before = TickCount();
  ASSERT_EQ(DetectSoundBase(), 1);
  EXPECT_EQ(gSplash.shown, 1);
  EXPECT_GT(gSplash.file, 0);
  EXPECT_TRUE(gSplash.fileHasVersion);  // the main file is the current one
  EXPECT_EQ(gSplash.version, "1.2.3");
  EXPECT_EQ(gSplash.closed, 1);
  EXPECT_EQ(gSplash.closedSplash, &gSplashToken);
  EXPECT_GE(gSplash.start, before);
  EXPECT_LE(gSplash.start, TickCount());

  gSplash = SplashCalls{};
  gSplash.giveSplash = false;
  ASSERT_EQ(DetectSoundBase(), 1);
  EXPECT_EQ(gSplash.shown, 1);
  EXPECT_EQ(gSplash.closed, 0);
}

TEST(SoundBaseCatalogue, KitsByBankAndNames) {
  SoundBaseFolders folders;
  FreeCatalogue();
  AddSoundBaseEntry("Sixteen", 16, 402, 0);
  AddSoundBaseEntry("Zero", 0, 402, 0);
  AddSoundBaseEntry("Eight", 8, 402, 0);
  EXPECT_EQ(FindCatalogueIndex(9), 1);
  EXPECT_EQ(FindCatalogueIndex(100), 2);
  char name[256];
  GetProgramSoundName(20000 + 9 * 125 + 36, name);
  EXPECT_STREQ(name, "Drum sound 36");
  FreeCatalogue();
  AddSoundBaseEntry("Eight", 8, 402, 0);
  AddSoundBaseEntry("Sixteen", 16, -1, 0);
  EXPECT_EQ(FindCatalogueIndex(5), 0);
  GetProgramSoundName(20000 + 16 * 125 + 40, name);
  EXPECT_STREQ(name, "");
  AddSoundBaseEntry(std::string(200, 'k').c_str(), 3, 402, 0);
  EXPECT_EQ(std::strlen(reinterpret_cast<SoundBaseCatalogEntry*>(*GetCatalogueHandle())[0].name), 127u);
  FreeCatalogue();
  EXPECT_EQ(FindCatalogueIndex(0), -1);
}

}  // namespace

namespace {

TEST(SoundBase, ADamagedBaseFileIsNamedNotTakenForAMissingBase) {
  SoundBaseFolders folders;
  EXPECT_EQ(DetectSoundBase(), 0);
  EXPECT_EQ(std::string(SoundBaseMissingMessage()).find("No sound base is installed"), 0u);
  folders.WriteSyntheticBase(folders.user());
  // A build stopped while writing a family file leaves it cut short.
  const std::string damaged = folders.user() + "Velk.sdb/Fam03.rsl";
  ASSERT_EQ(truncate(damaged.c_str(), 100), 0);
  EXPECT_EQ(DetectSoundBase(), 0);
  EXPECT_EQ(std::string(DamagedSoundBaseFile()), damaged);
  EXPECT_NE(std::string(SoundBaseMissingMessage()).find("\"" + damaged + "\" is damaged"), std::string::npos);
  // Once whole again it opens, and the message is the plain one again.
  folders.WriteSyntheticBase(folders.user());
  EXPECT_EQ(DetectSoundBase(), 1);
  EXPECT_STREQ(DamagedSoundBaseFile(), "");
}

}  // namespace
