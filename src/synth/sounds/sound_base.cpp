#include "synth/sounds/sound_base.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/byte_reader.h"
#include "foundation/files/app_folders.h"
#include "foundation/files/files.h"
#include "foundation/files/folders.h"
#include "foundation/files/temp_files.h"
#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/language.h"
#include "foundation/resources/resource_file.h"
#include "foundation/time/time_services.h"
#include "score/document_record.h"
#include "score/instruments/instrument_table.h"
#include "synth/sounds/base_instrument_sounds.h"
#include "synth/sounds/sound_base_catalogue.h"

namespace {

constexpr FourCharTag kDgig = MakeTag("Dgig");
constexpr FourCharTag kDgit = MakeTag("Dgit");
constexpr FourCharTag kDGIT = MakeTag("DGIT");
constexpr FourCharTag kDset = MakeTag("Dset");
constexpr FourCharTag kSTRc = MakeTag("STRc");
constexpr int16_t kProgramNamesList = 1018;
constexpr char kParamsFile[] = "GMParams.rsr";

SoundBaseState gState;
bool gTestFolders = false;
// The first base file of the last detection that was there but would not open.
std::string gDamagedFile;

std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

std::string FolderPath(AppFolder which) {
  char path[kMaxOpenPath + 1] = {};
  const FolderRef ref = GetAppFolderRef(which);
  if (ref.dirId == 0 || !GetDirectoryPath(ref.dirId, path, sizeof path)) return {};
  return WithSlash(path);
}

// The folders come from the application's records unless a test set them.
void RefreshFolders() {
  if (gTestFolders) return;
  gState.userFolderPath = FolderPath(AppFolder::UserSound);
  gState.appFolderPath = FolderPath(AppFolder::DigitalInstruments);
  gState.UserSoundFolder = GetAppFolderRef(AppFolder::UserSound);
  gState.AppSoundFolder = GetAppFolderRef(AppFolder::DigitalInstruments);
}

std::string CacheFolderPath() {
  if (gTestFolders) return gState.cacheFolderPath;
  return WithSlash(LocatePrivateTempFolder());
}

bool EndsWithNoCase(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != std::tolower(static_cast<unsigned char>(tail[i])))
      return false;
  return true;
}

bool IsFolderBase(const char* name) { return !EndsWithNoCase(name, ".rsr"); }

// "NAME.sdb" -> "NAME.rsr".
std::string MainFileOf(const char* name) {
  std::string s = name;
  const size_t dot = s.find_last_of('.');
  if (dot != std::string::npos && dot > 0) s.resize(dot);
  return s + ".rsr";
}

std::string WithoutExtension(const char* name) {
  std::string s = name;
  const size_t dot = s.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return {};
  return s.substr(0, dot);
}

// Links followed: the user's folder holds the installed base's files as links.
bool FileIsPresent(const std::string& path) { return FileExists(path.c_str()) != 0; }

// Where the selected base is opened: the user's folder, or the application's
// when the user's could not link it.
std::string BaseHomePath() { return gState.readInPlace ? gState.appFolderPath : gState.userFolderPath; }
FolderRef BaseHomeFolder() { return gState.readInPlace ? gState.AppSoundFolder : gState.UserSoundFolder; }

uint32_t MacTime(const std::string& path) { return static_cast<uint32_t>(FileDateToMacTime(path.c_str())); }

void CopyName(char* to, size_t capacity, const char* from) {
  const char* text = from ? from : "";
  const size_t n = strnlen(text, capacity - 1);
  std::memcpy(to, text, n);
  to[n] = 0;
}

void CloseBaseFiles() {
  for (BaseFileEntry& f : gState.BaseFiles) {
    if (f.refNum > 0) CloseResFile(f.refNum);
    f.refNum = 0;
  }
}

void FreeFileListAndMap() {
  CloseBaseFiles();
  gState.BaseFiles.clear();
  gState.ProgramMap.clear();
}

std::string VersionText(int16_t refNum) {
  const int16_t saved = CurResFile();
  UseResFile(refNum);
  std::string text;
  if (Handle h = Get1Resource(kSTRc, 1000)) {
    const int32_t size = GetHandleSize(h);
    text.assign(*h, strnlen(*h, static_cast<size_t>(size)));
    if (text.size() > 255) text.resize(255);
  }
  UseResFile(saved);
  return text;
}

int16_t ListFor(int16_t kit) {
  if (kit / 8 == 7) return 405;
  if (kit == 48) return 404;
  if (kit >= 49 && kit <= 55) return -1;  // 65535: no list
  if (kit / 8 == 5) return 403;
  return 402;
}

int16_t Be16At(Handle h, int32_t at) {
  if (!h || GetHandleSize(h) < at + 2) return 0;
  const auto* p = reinterpret_cast<const uint8_t*>(*h) + at;
  return static_cast<int16_t>(p[0] << 8 | p[1]);
}

uint8_t ByteAt(Handle h, int32_t at) {
  if (!h || GetHandleSize(h) < at + 1) return 0;
  return static_cast<uint8_t>((*h)[at]);
}

int16_t OpenBaseResourceFile(const std::string& fileName, uint32_t directoryId, uint32_t modificationTime) {
  const int16_t saved = CurResFile();
  const std::string path = gState.baseFolderPath + fileName;
  const int16_t refNum = OpenResFileAtPath(path.c_str());
  if (refNum <= 0) {
    // A file that is there but does not open is a damaged base, not a missing one.
    if (gDamagedFile.empty() && FileIsPresent(path)) gDamagedFile = path;
    UseResFile(saved);
    return 0;
  }
  UseResFile(refNum);
  BaseFileEntry entry{};
  CopyName(entry.fileName, sizeof entry.fileName, fileName.c_str());
  entry.directoryId = directoryId;
  entry.modificationTime = modificationTime;
  gState.BaseFiles.push_back(entry);
  const int16_t fileIndex = static_cast<int16_t>(gState.BaseFiles.size() - 1);
  const FourCharTag type = Count1Resources(kDgig) > 0 ? kDgig : Count1Resources(kDgit) > 0 ? kDgit : kDGIT;
  for (int16_t i = 1, n = Count1Resources(kDset); i <= n; ++i) {
    Handle h = Get1IndResource(kDset, i);
    if (!h) continue;
    int16_t id = 0;
    GetResInfo(h, &id, nullptr, nullptr);
    const std::string name(*h, strnlen(*h, static_cast<size_t>(GetHandleSize(h))));
    AddSoundBaseEntry(name.c_str(), id, ListFor(id), 0);
  }
  for (int16_t i = 1, n = Count1Resources(type); i <= n; ++i) {
    Handle h = Get1IndResource(type, i);
    if (!h) continue;
    int16_t id = 0;
    char name[256] = {};
    GetResInfo(h, &id, nullptr, name);
    const bool hasName = Get1Resource(kSTRc, id) != nullptr;
    int16_t alias = -1;
    uint8_t big = 0;
    if (type == kDgig) {
      alias = Be16At(h, 0);
      big = ByteAt(h, 74) != 0 || Be16At(h, 90) > 64;
      if (ByteAt(h, 16) != 0 && ByteAt(h, 74) == 0) DeleteBaseVariantCacheIfOlder(path.c_str(), id);
    } else {
      const int16_t first = Be16At(h, type == kDgit ? 4 + 36 * 2 : 10);
      alias = first != id ? first : -1;
    }
    AddProgramMapEntry(fileIndex, id, alias, 0, name, hasName ? 1 : 0, big);
  }
  CloseResFile(refNum);
  UseResFile(saved);
  return 1;
}

// --- The folder cache ---

std::string CacheFileName(const char* mainFile) {
  const std::string stem = WithoutExtension(mainFile);
  return stem + "-FileCache.dat";
}

void PutBe16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v >> 8));
  s.push_back(static_cast<char>(v));
}
void PutBe32(std::string& s, uint32_t v) {
  PutBe16(s, v >> 16);
  PutBe16(s, v & 0xFFFF);
}

void WriteFolderCache(const char* mainFile) {
  std::string bytes{"\x70\x09", 2};
  PutBe16(bytes, sizeof(BaseFileEntry));
  PutBe16(bytes, sizeof(SoundBaseProgramMapEntry));
  PutBe16(bytes, static_cast<uint16_t>(GetInterfaceLanguage()));
  PutBe32(bytes, static_cast<uint32_t>(gState.BaseFiles.size()));
  for (BaseFileEntry f : gState.BaseFiles) {
    f.seen = 0;
    f.refNum = 0;
    bytes.append(reinterpret_cast<const char*>(&f), sizeof f);
  }
  PutBe32(bytes, static_cast<uint32_t>(gState.ProgramMap.size()));
  for (const SoundBaseProgramMapEntry& e : gState.ProgramMap) bytes.append(reinterpret_cast<const char*>(&e), sizeof e);
  Handle catalogue = GetCatalogueHandle();
  const int32_t size = catalogue ? GetHandleSize(catalogue) : 0;
  PutBe32(bytes, static_cast<uint32_t>(size));
  if (size > 0) bytes.append(*catalogue, static_cast<size_t>(size));
  const std::string path = CacheFolderPath() + CacheFileName(mainFile);
  WriteFileAtomically(path.c_str(), bytes.data(), bytes.size());
}

// Replaces the file list, the map and the catalogue by the cached ones;
// false (nothing replaced) for a cache of another layout or language, or
// one whose counts, names or indexes do not hold.
bool ReadFolderCache(const char* mainFile) {
  const std::string path = CacheFolderPath() + CacheFileName(mainFile);
  Handle h = ReadWholeFile(path.c_str());
  if (!h) return false;
  std::vector<BaseFileEntry> files;
  std::vector<SoundBaseProgramMapEntry> map;
  Handle catalogue = nullptr;
  const bool ok = ParseSoundBaseFolderCache(*h, static_cast<size_t>(GetHandleSize(h)), GetInterfaceLanguage(), files,
                                            map, &catalogue);
  DisposeHandle(h);
  if (!ok) return false;
  CloseBaseFiles();
  gState.BaseFiles = std::move(files);
  gState.ProgramMap = std::move(map);
  SetCatalogueHandle(catalogue);
  return true;
}

// Files of the base folder other than the main file, in name order.
std::vector<std::string> ListBaseFolder(const char* mainFile, const char* pattern) {
  std::vector<std::string> names;
  FolderListing listing{};
  const std::string request = gState.baseFolderPath + pattern;
  if (!OpenFolderListing(request.c_str(), 0, &listing)) return names;
  do {
    if (listing.attribute == 8 || !listing.name[0]) continue;
    if (EndsWithNoCase(listing.name, mainFile) && std::strlen(listing.name) == std::strlen(mainFile)) continue;
    if (!EndsWithNoCase(listing.name, pattern + std::strlen(pattern) - 4)) {
      Collapse("findfirst bizarre");
      continue;
    }
    names.emplace_back(listing.name);
  } while (NextFolderEntry(&listing));
  CloseFolderListing(&listing);
  std::sort(names.begin(), names.end());
  return names;
}

int16_t LoadBaseFileList(bool useCache, const char* mainFile, const std::vector<const char*>& patterns) {
  if (useCache && !ReadFolderCache(mainFile)) return 0;
  const uint32_t directoryId = static_cast<uint32_t>(gState.BaseFolder.dirId);
  if (useCache) {
    // The main file is not listed: its own time is compared here.
    for (BaseFileEntry& f : gState.BaseFiles)
      if (std::strcmp(f.fileName, mainFile) == 0)
        f.seen = f.modificationTime == MacTime(gState.baseFolderPath + mainFile);
  }
  for (const char* pattern : patterns) {
    for (const std::string& name : ListBaseFolder(mainFile, pattern)) {
      const uint32_t time = MacTime(gState.baseFolderPath + name);
      if (!useCache) {
        if (!OpenBaseResourceFile(name, directoryId, time)) return 0;
        continue;
      }
      // Folder ids are numbers of this run: a file is known by its name and time.
      auto it = std::find_if(gState.BaseFiles.begin(), gState.BaseFiles.end(),
                             [&](const BaseFileEntry& f) { return name == f.fileName && f.modificationTime == time; });
      if (it == gState.BaseFiles.end()) {
        FreeFileListAndMap();
        return 0;
      }
      it->seen = 1;
    }
  }
  if (!useCache) {
    WriteFolderCache(mainFile);
    return 1;
  }
  for (const BaseFileEntry& f : gState.BaseFiles) {
    if (!f.seen) {
      FreeFileListAndMap();
      return 0;
    }
  }
  return 1;
}

// Lines "%hd %hd": a program and its replacement; from 20000, a whole bank.
void ReadReplacementFile(const std::string& path) {
  Handle h = ReadWholeFile(path.c_str());
  if (!h) return;
  std::string text(*h, static_cast<size_t>(GetHandleSize(h)));
  DisposeHandle(h);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    short program, replacement;
    if (std::sscanf(line.c_str(), "%hd %hd", &program, &replacement) != 2) continue;
    if (program < 20000) {
      for (SoundBaseProgramMapEntry& e : gState.ProgramMap) {
        if (e.program == program) {
          e.replacement = replacement;
          break;
        }
      }
      continue;
    }
    const int bank = (program - 20000) / 125;
    for (SoundBaseProgramMapEntry& e : gState.ProgramMap)
      if (e.program >= 20000 && (e.program - 20000) / 125 == bank)
        e.replacement = static_cast<int16_t>(replacement + (e.program - 20000) % 125);
  }
  gState.ProgramMapLoaded = 1;
}

void SortProgramMap() { std::stable_sort(gState.ProgramMap.begin(), gState.ProgramMap.end(), CompareProgramMapEntries); }

// Programs that list 1018 names and the base lacks are played by the
// largest program of the base below them.
void CompleteProgramMap() {
  if (gState.ProgramMap.empty()) return;
  SortProgramMap();
  const int16_t count = CountListStrings(kProgramNamesList);
  std::vector<SoundBaseProgramMapEntry> original = gState.ProgramMap;
  for (int16_t i = 1; i <= count; ++i) {
    const char* line = GetListString(kProgramNamesList, i);
    int program = 0, used = 0;
    if (std::sscanf(line, "%d %n", &program, &used) < 1 || used == 0) continue;
    if (line[used] == '+') continue;
    if (FindProgramMapEntry(static_cast<int16_t>(program))) continue;
    int16_t below = 0;
    for (const SoundBaseProgramMapEntry& e : original)
      if (e.kind == 0 && e.program < program) below = std::max(below, e.program);
    AddProgramMapEntry(-1, static_cast<int16_t>(program), below, 1, "", 0, 0);
  }
  SortProgramMap();
}

bool NameFromList(int16_t program, char* name, bool* plus) {
  const int16_t count = CountListStrings(kProgramNamesList);
  for (int16_t i = 1; i <= count; ++i) {
    const char* line = GetListString(kProgramNamesList, i);
    int p = 0, used = 0;
    if (std::sscanf(line, "%d %n", &p, &used) < 1 || used == 0 || p != program) continue;
    *plus = line[used] == '+';
    CopyName(name, 64, line + used + (*plus ? 1 : 0));
    return true;
  }
  return false;
}

int16_t InitFolderBase(const char* name) {
  const std::string folder = WithSlash(BaseHomePath() + name);
  gState.baseFolderPath = folder;
  gState.BaseFolder = {kFolderVolume, RegisterFolderPath(folder)};
  const std::string mainFile = MainFileOf(name);
  if (!OpenBaseResourceFile(mainFile, static_cast<uint32_t>(gState.BaseFolder.dirId), MacTime(folder + mainFile)))
    return 0;
  void* splash = nullptr;
  if (const int16_t ref = OpenResFileAtPath((folder + mainFile).c_str()); ref > 0) {
    CopyName(gState.BaseVersion, sizeof gState.BaseVersion, VersionText(ref).c_str());
    if (auto show = SoundBaseSplash().ShowSoundBaseSplash) splash = show(ref, gState.BaseVersion);
    CloseResFile(ref);
  }
  // A splash stays up at least 30 ticks from here (or until a click); with
  // none on the screen nothing waits.
  const uint32_t listStart = TickCount();
  struct SplashCloser {
    void* splash;
    uint32_t start;
    ~SplashCloser() {
      if (splash)
        if (auto close = SoundBaseSplash().CloseSoundBaseSplash) close(splash, start);
    }
  } closer{splash, listStart};
  const std::vector<const char*> patterns{"*.rsr", "*.rsl"};
  gState.fileListFromCache = LoadBaseFileList(true, mainFile.c_str(), patterns) != 0;
  if (!gState.fileListFromCache) {
    FreeFileListAndMap();
    // A scan starts from nothing: kits of an unusable cache must not stay.
    FreeCatalogue();
    if (!OpenBaseResourceFile(mainFile, static_cast<uint32_t>(gState.BaseFolder.dirId), MacTime(folder + mainFile)) ||
        !LoadBaseFileList(false, mainFile.c_str(), patterns)) {
      FreeFileListAndMap();
      return 0;
    }
  }
  const std::string cfg = WithoutExtension(name) + ".cfg";
  const std::string dataCfg = FolderPath(AppFolder::Data) + cfg;
  if (!gTestFolders && FileIsPresent(dataCfg)) ReadReplacementFile(dataCfg);
  else if (FileIsPresent(folder + cfg)) ReadReplacementFile(folder + cfg);
  return 1;
}

int16_t InitSingleFileBase(const char* name) {
  gState.baseFolderPath = BaseHomePath();
  gState.BaseFolder = BaseHomeFolder();
  if (!OpenBaseResourceFile(name, static_cast<uint32_t>(gState.BaseFolder.dirId), MacTime(gState.baseFolderPath + name)))
    return 0;
  const int16_t ref = OpenResFileAtPath((gState.baseFolderPath + name).c_str());
  if (ref > 0) {
    gState.BaseFiles[0].refNum = ref;
    CopyName(gState.BaseVersion, sizeof gState.BaseVersion, VersionText(ref).c_str());
    WriteLogLine("VersionFichierSoundBase : [%s]", gState.BaseVersion);
  }
  return 1;
}

void OpenParamsFile(const std::string& folder) {
  if (gState.ParamsFile > 0) CloseResFile(gState.ParamsFile);
  gState.ParamsFile = 0;
  if (FileIsPresent(folder + kParamsFile)) {
    const int16_t ref = OpenResFileAtPath((folder + kParamsFile).c_str());
    gState.ParamsFile = ref > 0 ? ref : 0;
  }
}

std::string MainFilePathIn(const std::string& folder, const char* name) {
  return IsFolderBase(name) ? WithSlash(folder + name) + MainFileOf(name) : folder + name;
}

std::string UserMainFilePath(const char* name) { return MainFilePathIn(gState.userFolderPath, name); }

int16_t BaseFileInfoIn(const std::string& folder, const char* name, int32_t* version) {
  *version = 0;
  const std::string file = MainFilePathIn(folder, name);
  if (!FileIsPresent(file)) return -1;
  const int16_t saved = CurResFile();
  const int16_t ref = OpenResFileAtPath(file.c_str());
  if (ref <= 0) {
    UseResFile(saved);
    return -1;
  }
  *version = VersionStringToNumber(VersionText(ref).c_str());
  CloseResFile(ref);
  UseResFile(saved);
  const size_t slash = file.find_last_of('/');
  return BaseKindFromName(file.c_str() + slash + 1);
}

}  // namespace

bool ParseSoundBaseFolderCache(const void* data, size_t size, int16_t language, std::vector<BaseFileEntry>& files,
                               std::vector<SoundBaseProgramMapEntry>& map, Handle* catalogue) {
  *catalogue = nullptr;
  files.clear();
  map.clear();
  ByteReader r(data, size);
  uint16_t magic, fileSize, mapSize, cachedLanguage;
  uint32_t n = 0, m = 0, catalogueSize = 0;
  bool ok = r.ReadU16BE(magic) && magic == 0x7009 && r.ReadU16BE(fileSize) && fileSize == sizeof(BaseFileEntry) &&
            r.ReadU16BE(mapSize) && mapSize == sizeof(SoundBaseProgramMapEntry) && r.ReadU16BE(cachedLanguage) &&
            cachedLanguage == static_cast<uint16_t>(language) && r.ReadU32BE(n) && n > 0 &&
            r.CanRead(n, sizeof(BaseFileEntry));
  if (ok) {
    files.resize(n);
    r.ReadBytes(files.data(), n * sizeof(BaseFileEntry));
    ok = r.ReadU32BE(m) && r.CanRead(m, sizeof(SoundBaseProgramMapEntry));
  }
  if (ok) {
    map.resize(m);
    if (m > 0) r.ReadBytes(map.data(), m * sizeof(SoundBaseProgramMapEntry));
    ok = r.ReadU32BE(catalogueSize) && r.CanRead(catalogueSize) && catalogueSize % sizeof(SoundBaseCatalogEntry) == 0;
  }
  for (BaseFileEntry& f : files) {
    f.fileName[sizeof f.fileName - 1] = 0;
    f.refNum = 0;  // reference numbers belong to the run that wrote them
    f.seen = 0;
    if (!IsContainedName(f.fileName)) ok = false;
  }
  for (SoundBaseProgramMapEntry& e : map) {
    e.name[sizeof e.name - 1] = 0;
    if (e.fileIndex < -1 || e.fileIndex >= static_cast<int64_t>(n) || e.kind > 2) ok = false;
  }
  if (ok && catalogueSize > 0) {
    *catalogue = NewHandleTagged(static_cast<int32_t>(catalogueSize), MakeTag("lbts"));
    ok = *catalogue && r.ReadBytes(**catalogue, catalogueSize);
  }
  if (!ok) {
    DisposeHandle(*catalogue);
    *catalogue = nullptr;
    files.clear();
    map.clear();
  }
  return ok;
}

SoundBaseState& GetSoundBaseState() { return gState; }

int16_t BaseKindFromName(const char* name) {
  static const struct {
    const char* name;
    int16_t kind;
  } kKinds[] = {{"GMLTBASE.RSR", 0}, {"GMSTBASE.RSR", 1}, {"GMXTBASE.RSR", 2}, {"GMMPBASE.RSR", 3},
                {"GMWEBASE.RSR", 4}, {"GMSEBASE.RSR", 6}};
  for (const auto& k : kKinds)
    if (name && strcasecmp(name, k.name) == 0) return k.kind;
  return 5;
}

int16_t GetBaseFileInfo(const char* name, int32_t* version) {
  int32_t ignored = 0;
  return BaseFileInfoIn(CurrentFolderPath(), name, version ? version : &ignored);
}

// The base's files become links in the user's folder to the installed ones,
// not a second copy of some hundred megabytes; the main file last, so that
// an install cut short leaves no base that looks whole. Where no link can be
// made (a file system without them), the base is read where it is installed.
int16_t InstalleBase(const char* name) {
  WriteLogLine("InstalleBase : [%s]", name);
  const std::string app = gState.appFolderPath, user = gState.userFolderPath;
  PushPath();
  if (FileIsPresent(app + kParamsFile)) {
    SetCurrentFolderByPathOrId(app.c_str(), 0);
    CopyFileIfNewer(user.c_str(), kParamsFile, 0);
  }
  bool ok = true, linked = true;
  if (!IsFolderBase(name)) {
    MakeFolderPath(user.c_str());
    linked = LinkFileIfNewer((app + name).c_str(), user.c_str()) >= 0;
  } else {
    const std::string from = WithSlash(app + name), to = WithSlash(user + name);
    const std::string mainFile = MainFileOf(name);
    MakeFolderPath(to.c_str());
    if (SetCurrentFolderByPathOrId(from.c_str(), 0) != noErr) {
      WriteLogLine("CopieListeBase : can't set subpath [%s]", name);
      ok = false;
    }
    for (const char* pattern : {"*.rsr", "*.rsl", "*.rsd"}) {
      if (!ok || !linked) break;
      FolderListing listing{};
      if (!OpenFolderListing((from + pattern).c_str(), 0, &listing)) continue;
      do {
        if (listing.attribute == 8 || !listing.name[0]) continue;
        if (strcasecmp(listing.name, mainFile.c_str()) == 0) continue;
        if (LinkFileIfNewer((from + listing.name).c_str(), to.c_str()) < 0) linked = false;
      } while (linked && NextFolderEntry(&listing));
      CloseFolderListing(&listing);
    }
    if (ok && linked) linked = LinkFileIfNewer((from + mainFile).c_str(), to.c_str()) >= 0;
  }
  if (ok && !linked) {
    gState.readInPlace = true;
    WriteLogLine("InstalleBase : can't link into [%s], read in place", user.c_str());
  }
  PopPath();
  WriteLogLine("InstalleBase : [%s]", ok ? "ok" : "err");
  return ok ? 1 : 0;
}

int16_t InitBaseDeSon(const char* name) {
  WriteLogLine("InitBaseDeSon [%s]", name);
  gState.ProgramMapLoaded = 0;
  gState.BaseVersion[0] = 0;
  CopyName(gState.BaseName, sizeof gState.BaseName, name);
  FreeFileListAndMap();
  gState.cacheFolderPath = CacheFolderPath();
  gState.CacheFolder = {kFolderVolume, RegisterFolderPath(gState.cacheFolderPath)};
  OpenParamsFile(BaseHomePath());
  const int16_t result = IsFolderBase(name) ? InitFolderBase(name) : InitSingleFileBase(name);
  if (result) CompleteProgramMap();
  return result;
}

void ResetSoundBase() {
  if (gState.ParamsFile > 0) CloseResFile(gState.ParamsFile);
  gState.ParamsFile = 0;
  gState.SoundBasePresent = 0;
  FreeFileListAndMap();
  ResetSampleFileIndex();
  // The kits of one base must not linger into the next.
  FreeCatalogue();
}

int16_t SelectSoundBase(const char* name) {
  RefreshFolders();
  const int16_t savedFile = CurResFile();
  PushPath();
  int32_t va = 0, vb = 0;
  gState.readInPlace = false;
  const int16_t a = gState.appFolderPath.empty() ? -1 : BaseFileInfoIn(gState.appFolderPath, name, &va);
  const int16_t b = gState.userFolderPath.empty() ? -1 : BaseFileInfoIn(gState.userFolderPath, name, &vb);
  int16_t result = 1;
  // A linked base shows the installed version: it is brought up to the
  // installed files (new ones linked) at every selection, which costs a listing.
  const bool linked = b >= 0 && IsSymbolicLink(UserMainFilePath(name).c_str());
  if (a > b || (a == b && a >= 0 && (va > vb || linked))) result = InstalleBase(name);
  if (result) result = gState.userFolderPath.empty() ? 0 : InitBaseDeSon(name);
  PopPath();
  UseResFile(savedFile);
  return result;
}

uint8_t DetectSoundBase() {
  gDamagedFile.clear();
  ResetSoundBase();
  for (const char* name : {"Velk.sdb", "GMSEBASE.RSR", "GMWEBASE.RSR", "GMMPBASE.RSR"}) {
    if (SelectSoundBase(name)) {
      gState.SoundBasePresent = 1;
      return 1;
    }
    ResetSoundBase();
  }
  return 0;
}

uint8_t SelectSoundBaseByKind(int16_t kind) {
  static const char* const kAll[] = {"Velk.sdb", "GMSEBASE.RSR", "GMWEBASE.RSR", "GMMPBASE.RSR"};
  gDamagedFile.clear();
  int first;
  if (kind >= 6) first = 0;
  else if (kind == 5) first = 1;
  else if (kind == 4) first = 2;
  else if (kind == 3) first = 3;
  else return DetectSoundBase();
  ResetSoundBase();
  for (int i = first; i < 4; ++i) {
    if (SelectSoundBase(kAll[i])) {
      gState.SoundBasePresent = 1;
      return 1;
    }
    ResetSoundBase();
  }
  return DetectSoundBase();
}

const char* GetSoundBasePath() { return gState.SoundBasePresent ? gState.BaseName : "<Not inited>"; }

bool CompareProgramMapEntries(const SoundBaseProgramMapEntry& a, const SoundBaseProgramMapEntry& b) {
  return a.program < b.program;
}

bool IsClassicalVoiceCode(int32_t code) {
  if (code == 5201 || code == 5210) return true;
  if (code >= 5220 && code <= 5260) return code % 10 == 0;
  return code >= 5270 && code <= 5274;
}

void MapInstrumentsToSoundBase(DocumentRecord* document, int16_t onlyInstruments, int16_t remapClassical) {
  if (!document || !gState.ProgramMapLoaded || !document->scoreList) return;
  for (int16_t si = 0; si < document->scoreCount; ++si) {
    ScoreHandle score = document->scoreList[si];
    if (!score) continue;
    for (int32_t i = 0;; ++i) {
      InstrumentRecord* record = GetScoreInstrument(score, i);
      if (!record) break;
      if (!record->used) continue;
      const int32_t p = record->programCode;
      if (!remapClassical && IsClassicalVoiceCode(p)) continue;
      const SoundBaseProgramMapEntry* exact = nullptr;
      const SoundBaseProgramMapEntry* below = nullptr;
      for (const SoundBaseProgramMapEntry& e : gState.ProgramMap) {
        if (onlyInstruments && e.kind != 0) continue;
        if (e.program == p && !exact) exact = &e;
        if (e.program < p && (!below || e.program > below->program)) below = &e;
      }
      const SoundBaseProgramMapEntry* from = exact ? exact : below;
      record->programCode = from && from->replacement >= 0 ? from->replacement : p;
    }
  }
}

const SoundBaseProgramMapEntry* FindProgramMapEntry(int16_t program) {
  for (const SoundBaseProgramMapEntry& e : gState.ProgramMap)
    if (e.program == program) return &e;
  return nullptr;
}

int16_t UseProgramFile(int16_t program) {
  const SoundBaseProgramMapEntry* e = FindProgramMapEntry(program);
  if (!e || e->fileIndex < 0 || static_cast<size_t>(e->fileIndex) >= gState.BaseFiles.size()) return 0;
  BaseFileEntry& f = gState.BaseFiles[static_cast<size_t>(e->fileIndex)];
  if (f.refNum <= 0) {
    const int16_t ref = OpenResFileAtPath((gState.baseFolderPath + f.fileName).c_str());
    if (ref <= 0) return 0;
    f.refNum = ref;
  }
  UseResFile(f.refNum);
  return 1;
}

void CloseBaseSampleFiles() {
  for (size_t i = 1; i < gState.BaseFiles.size(); ++i) {
    BaseFileEntry& f = gState.BaseFiles[i];
    if (f.refNum > 0) CloseResFile(f.refNum);
    if (f.refNum != 0) f.refNum = -1;
  }
}

int32_t GetProgramMapCount() { return static_cast<int32_t>(gState.ProgramMap.size()); }

int16_t FindNearestProgramName(int16_t program, char* name) {
  if (gState.ProgramMap.empty()) {
    std::strcpy(name, "???");
    return 0;
  }
  const SoundBaseProgramMapEntry* best = nullptr;
  int64_t bestDistance = INT64_MAX;
  for (const SoundBaseProgramMapEntry& e : gState.ProgramMap) {
    const int64_t d = std::abs(program - e.program);
    const int64_t distance = program / 100 == e.program / 100 ? d : 1000 * d;
    if (distance < bestDistance) bestDistance = distance, best = &e;
  }
  CopyName(name, 255, best->name);
  return 1;
}

void SetBaseCacheFolderCurrent() { SetCurrentFolderByPathOrId(gState.cacheFolderPath.c_str(), 0); }

void MakeBaseCacheName(int16_t program, char* name) {
  std::snprintf(name, 256, "%s-%d.tmp", WithoutExtension(gState.BaseName).c_str(), program);
}

void AddProgramMapEntry(int16_t fileIndex, int16_t program, int16_t alias, int16_t isAlias, const char* name,
                        uint8_t hasName, uint8_t big) {
  SoundBaseProgramMapEntry e{};
  e.fileIndex = fileIndex;
  e.replacement = -1;
  e.program = program;
  e.alias = alias;
  e.hasName = hasName;
  e.big = big;
  char listName[64] = {};
  bool named = false;
  if (program < 20000) {
    bool plus = false;
    if (NameFromList(program, listName, &plus)) {
      named = listName[0] != 0;
      e.kind = plus ? 2 : (isAlias ? 1 : 0);
    } else {
      e.kind = 2;
    }
  } else {
    char soundName[256];
    GetProgramSoundName(program, soundName);
    CopyName(listName, sizeof listName, soundName);
    named = listName[0] != 0;
    e.kind = isAlias ? 1 : 0;
  }
  if (named) {
    CopyName(e.name, sizeof e.name, listName);
  } else {
    e.kind = 2;
    if (name && name[0]) CopyName(e.name, sizeof e.name, name);
    else if (program == 8709) CopyName(e.name, sizeof e.name, "Techno 1");
    else if (program == 8719) CopyName(e.name, sizeof e.name, "Techno 2");
    else if (program == 2419) CopyName(e.name, sizeof e.name, "Nylon Str. 2");
    else if (program == 3809) CopyName(e.name, sizeof e.name, "Techno bass");
    else std::snprintf(e.name, sizeof e.name, "Anonyme ID %d", program);
  }
  if (gState.ProgramMap.capacity() == gState.ProgramMap.size())
    gState.ProgramMap.reserve(gState.ProgramMap.empty() ? 1000 : gState.ProgramMap.size() + 100);
  gState.ProgramMap.push_back(e);
  if (fileIndex >= 0 && static_cast<size_t>(fileIndex) < gState.BaseFiles.size() && big)
    gState.BaseFiles[static_cast<size_t>(fileIndex)].big = 1;
}

void DeleteBaseVariantCacheIfOlder(const char* basePath, int16_t program) {
  const int64_t baseTime = GetFileModTime(basePath);
  if (baseTime == 0) return;
  char name[256];
  MakeBaseCacheName(program, name);
  const std::string cache = gState.cacheFolderPath + name;
  const int64_t cacheTime = GetFileModTime(cache.c_str());
  if (cacheTime != 0 && cacheTime < baseTime) RemoveFile(cache.c_str());
}

const char* SoundBaseMissingMessage() {
  if (!gDamagedFile.empty()) {
    static std::string damaged;
    damaged = "The sound base file \"" + gDamagedFile +
              "\" is damaged: the instruments cannot sound. Build or install the sound base again.";
    return damaged.c_str();
  }
  return "No sound base is installed: the instruments cannot sound. Put a \"Velk.sdb\" folder in the sound folder.";
}

const char* DamagedSoundBaseFile() { return gDamagedFile.c_str(); }

void SetSoundBaseFolders(const std::string& appFolder, const std::string& userFolder,
                                   const std::string& cacheFolder) {
  gTestFolders = true;
  gState.appFolderPath = appFolder.empty() ? std::string() : WithSlash(appFolder);
  gState.userFolderPath = userFolder.empty() ? std::string() : WithSlash(userFolder);
  gState.cacheFolderPath = WithSlash(cacheFolder);
}

void ResetSoundBaseForTesting() {
  ResetSoundBase();
  gState = SoundBaseState{};
  gTestFolders = false;
  gDamagedFile.clear();
}

InstalledTable<SoundBaseSplashProcs>& SoundBaseSplashTable() {
  static InstalledTable<SoundBaseSplashProcs> table;
  return table;
}
