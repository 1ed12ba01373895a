// Sound bases: the sample bank of the sampled synthesizer. A base is a
// single resource file ("*.rsr") or a folder "NAME.sdb" holding "NAME.rsr"
// (the version in 'STRc' 1000), further "*.rsr"/"*.rsl" files with the
// instruments, "NAME.cfg" (program replacements) and "%05d.rsd" sample data
// files. The program finds the user's sound folder, links into it a newer
// base shipped in the application's "ZAZurod/" folder (or, where links
// cannot be made, reads that one in place), opens the base (its file
// list, program map and drum-kit catalogue, kept in the folder cache
// "NAME-FileCache.dat" of the temporary folder) and answers queries on it.
// Main thread only.
//
// Folder cache: 0x70 0x09, big-endian u16 272, u16 78, u16 the interface
// language, u32 n > 0 and n BaseFileEntry, u32 m and m program-map entries,
// u32 size and the catalogue's bytes. Every count is checked against the
// file, every name terminated and every file index checked when read.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/files/folder_table.h"
#include "foundation/installed_table.h"
#include "foundation/types.h"

struct BaseFileEntry {
  int16_t refNum;  // 0 not open, -1 closed by CloseBaseSampleFiles
  char fileName[256];
  uint8_t big;  // holds a layered instrument or one of more than 64 zones
  uint32_t directoryId;
  uint32_t modificationTime;  // seconds since 1904
  uint8_t seen;               // while the cache is validated
};
static_assert(sizeof(BaseFileEntry) == 272, "the cached file entry is 272 bytes");

#pragma pack(push, 2)
struct SoundBaseProgramMapEntry {
  int16_t fileIndex;  // into BaseFiles; -1 for an entry that only names a program
  uint32_t kind;      // 0 of the base, 1 named but played by another, 2 without a name in list 1018
  uint8_t hasName;
  uint8_t big;
  char name[64];
  int16_t program;
  int16_t alias;
  int16_t replacement;  // -1 none
};
#pragma pack(pop)
static_assert(sizeof(SoundBaseProgramMapEntry) == 78, "the cached map entry is 78 bytes");

struct SoundBaseState {
  uint8_t SoundBasePresent = 0;
  char BaseName[256] = {};
  char BaseVersion[256] = {};
  FolderRef BaseFolder{};
  FolderRef CacheFolder{};
  int16_t ParamsFile = 0;
  std::vector<BaseFileEntry> BaseFiles;
  std::vector<SoundBaseProgramMapEntry> ProgramMap;
  uint8_t ProgramMapLoaded = 0;
  FolderRef UserSoundFolder{};
  FolderRef AppSoundFolder{};
  // Where the folders are, with their final "/".
  std::string baseFolderPath, cacheFolderPath, userFolderPath, appFolderPath;
  // How the last InitBaseDeSon of a folder base got its file list.
  bool fileListFromCache = false;
  // The user's folder could not link the installed base: it is opened from
  // the application's folder.
  bool readInPlace = false;
};

SoundBaseState& GetSoundBaseState();

int16_t BaseKindFromName(const char* name);
uint8_t DetectSoundBase();
uint8_t SelectSoundBaseByKind(int16_t kind);
int16_t SelectSoundBase(const char* name);
int16_t InitBaseDeSon(const char* name);
void ResetSoundBase();
int16_t InstalleBase(const char* name);
const char* GetSoundBasePath();
// In the current folder; the version out is VersionStringToNumber of 'STRc' 1000.
int16_t GetBaseFileInfo(const char* name, int32_t* version);
int16_t UseProgramFile(int16_t program);
void CloseBaseSampleFiles();
int32_t GetProgramMapCount();
int16_t FindNearestProgramName(int16_t program, char* name);
void SetBaseCacheFolderCurrent();
void MakeBaseCacheName(int16_t program, char* name);  // "%s-%d.tmp", 256 bytes
void AddProgramMapEntry(int16_t fileIndex, int16_t program, int16_t alias, int16_t isAlias, const char* name,
                        uint8_t hasName, uint8_t big);
// The instrument codes of the classical singing voices (5201, 5210, 5220 to
// 5260 by tens, 5270 to 5274): the singing voice sings them, so a base's
// replacements leave them alone unless asked.
bool IsClassicalVoiceCode(int32_t code);
// Each used instrument of every score of the document takes the
// replacement its program has in the map (or the nearest program below it
// has), when the base's replacement file was read; with remapClassical 0
// the classical voices keep their codes.
struct DocumentRecord;
void MapInstrumentsToSoundBase(DocumentRecord* document, int16_t onlyInstruments, int16_t remapClassical);
// The program map's order: by program, ascending, signed.
bool CompareProgramMapEntries(const SoundBaseProgramMapEntry& a, const SoundBaseProgramMapEntry& b);
// The map entry of a program (the first when several), or null.
const SoundBaseProgramMapEntry* FindProgramMapEntry(int16_t program);
// When the base file has a modification time and the program's variant
// cache is older, the cache file is removed.
void DeleteBaseVariantCacheIfOlder(const char* basePath, int16_t program);

// The message shown when playback needs a base that is not installed.
// Why no base could be opened: the damaged file's path when a base file was
// there but would not open, else that none is installed.
const char* SoundBaseMissingMessage();
const char* DamagedSoundBaseFile();  // "" when none

// The folder cache's bytes read into a file list, a program map and a
// catalogue handle (the caller's); false, with nothing made, for a cache of
// another layout or language or one whose counts, names or file indexes do
// not hold.
bool ParseSoundBaseFolderCache(const void* data, size_t size, int16_t language, std::vector<BaseFileEntry>& files,
                               std::vector<SoundBaseProgramMapEntry>& map, Handle* catalogue);

// The application's and the user's sound folders and the cache folder as
// paths (with or without their final "/"), instead of the application's
// recorded folders: for the tools, the benchmarks and the tests.
void SetSoundBaseFolders(const std::string& appFolder, const std::string& userFolder,
                                   const std::string& cacheFolder);
// Test hook: the catalogue and state emptied, the recorded folders used again.
void ResetSoundBaseForTesting();

// The splash of a folder base, which the window layer shows while the base's
// file list is read. Empty slots: no splash.
struct SoundBaseSplashProcs {
  // 'DLOG' 0 of the open resource file, with the base's version drawn into
  // its first item; null when the file has none.
  void* (*ShowSoundBaseSplash)(int16_t resourceFile, const char* version) = nullptr;
  // Waits until 30 ticks have passed since `start` or the mouse button is
  // down, drops the mouse events and disposes of the splash.
  void (*CloseSoundBaseSplash)(void* splash, uint32_t start) = nullptr;
};
InstalledTable<SoundBaseSplashProcs>& SoundBaseSplashTable();
inline const SoundBaseSplashProcs& SoundBaseSplash() { return SoundBaseSplashTable().Get(); }
class ScopedSoundBaseSplash : public InstalledTable<SoundBaseSplashProcs>::Scoped {
 public:
  explicit ScopedSoundBaseSplash(const SoundBaseSplashProcs& fake) : Scoped(SoundBaseSplashTable(), fake) {}
};
