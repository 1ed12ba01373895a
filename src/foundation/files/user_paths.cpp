#include "foundation/files/user_paths.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/files/app_folders.h"
#include "foundation/byte_reader.h"
#include "foundation/host/file_panels.h"
#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "foundation/host/system_services.h"

namespace {

constexpr const char* kFileName = "zodiriradazurerir.cfg";
constexpr size_t kHeaderSize = 6;
constexpr size_t kMaxFileSize = kHeaderSize + kUserPathEntrySize * 32767;

struct PathKindEntry {
  FourCharTag kind;
  int16_t volume;
  int32_t dirId;
};

Handle gEntries = nullptr;  // PathKindEntry records
int16_t gCount = 0;
bool gLoaded = false;

PathKindEntry* Entries() { return gEntries ? reinterpret_cast<PathKindEntry*>(*gEntries) : nullptr; }

PathKindEntry* FindEntry(FourCharTag kind) {
  PathKindEntry* e = Entries();
  for (int16_t i = 0; i < gCount; ++i)
    if (e[i].kind == kind) return &e[i];
  return nullptr;
}

bool Append(FourCharTag kind, int16_t volume, int32_t dirId, FourCharTag tag) {
  if (gCount == INT16_MAX) return false;
  if (!gEntries) gEntries = NewHandleTagged(0, tag);
  if (!gEntries) return false;
  const PathKindEntry entry{kind, volume, dirId};
  if (AppendToHandle(&entry, gEntries, sizeof entry) != noErr) return false;
  ++gCount;
  return true;
}

void Clear() {
  DisposeHandleRef(&gEntries);
  gCount = 0;
}

// The id of a remembered folder path: no folder when it is empty, relative
// or cannot be entered.
int32_t FolderIdOfPath(const char* path) {
  if (!path[0] || path[0] != '/') return 0;
  struct stat st {};
  if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  return RegisterFolderPath(path);
}

void LoadFile() {
  const std::string prefs = GetPreferencesFolderPath();
  if (prefs.empty()) return;
  FILE* file = OpenOwnFile((prefs + kFileName).c_str(), "rb");
  if (!file) return;
  struct stat st {};
  std::vector<uint8_t> bytes;
  if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
      size_t(st.st_size) <= kMaxFileSize) {
    bytes.resize(size_t(st.st_size));
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
      bytes.clear();
  }
  std::fclose(file);
  if (!LoadPathsConfigFromBytes(bytes.data(), bytes.size()))
    WriteAppLogLine("%s: damaged, ignored", kFileName);
}

void EnsureLoaded() {
  if (gLoaded) return;
  gLoaded = true;
  LoadFile();
  SetDefaultPathKinds();
}

int32_t CurrentId() {
  FolderParamBlock block{0, 0, nullptr, 0};
  return PBHGetVol(&block) == noErr ? block.dirId : 0;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

}  // namespace

bool LoadPathsConfigFromBytes(const uint8_t* data, size_t size) {
  Clear();
  ByteReader in(data, size);
  uint32_t magic = 0;
  int16_t count = 0;
  if (!in.ReadU32BE(magic) || !in.ReadI16BE(count)) return false;
  if (magic != kUserPathsMagic || count < 0) return false;
  if (in.Remaining() != size_t(count) * kUserPathEntrySize) return false;

  struct Raw {
    uint32_t kind;
    int16_t volume;
    char path[kUserPathSize];
  };
  std::vector<Raw> raw(static_cast<size_t>(count));
  for (Raw& r : raw) {
    int32_t dirId = 0;  // this run's ids differ: the path is what counts
    if (!in.ReadU32BE(r.kind) || !in.ReadI16BE(r.volume) || !in.ReadI32BE(dirId) ||
        !in.ReadBytes(r.path, sizeof r.path))
      return false;
    if (!std::memchr(r.path, '\0', sizeof r.path)) return false;
  }
  for (const Raw& r : raw) {
    if (!Append(r.kind, r.volume, FolderIdOfPath(r.path), MakeTag("T242"))) {
      Clear();
      return false;
    }
  }
  return true;
}

std::vector<uint8_t> EncodePathsConfig() {
  std::vector<uint8_t> out;
  out.reserve(kHeaderSize + size_t(gCount) * kUserPathEntrySize);
  PutU32(out, kUserPathsMagic);
  out.push_back(static_cast<uint8_t>(uint16_t(gCount) >> 8));
  out.push_back(static_cast<uint8_t>(gCount));
  const PathKindEntry* e = Entries();
  for (int16_t i = 0; i < gCount; ++i) {
    PutU32(out, e[i].kind);
    out.push_back(static_cast<uint8_t>(uint16_t(e[i].volume) >> 8));
    out.push_back(static_cast<uint8_t>(e[i].volume));
    PutU32(out, static_cast<uint32_t>(e[i].dirId));
    char path[kUserPathSize] = {};
    // No folder is written as an empty path, never as some other folder.
    if (e[i].dirId != 0 && !GetDirectoryPath(e[i].dirId, path, sizeof path)) path[0] = '\0';
    out.insert(out.end(), path, path + sizeof path);
  }
  return out;
}

OSErr GetPathKindFolder(FourCharTag kind, int16_t* volume, int32_t* dirId) {
  EnsureLoaded();
  if (volume) *volume = 0;
  if (dirId) *dirId = 0;
  if (kind == MakeTag("CURE")) {
    if (dirId) *dirId = CurrentId();
    return noErr;
  }
  if (const PathKindEntry* e = FindEntry(kind))
    if (dirId) *dirId = e->dirId;
  return noErr;
}

void SetPathKindFolder(FourCharTag kind, int16_t /*volume*/, int32_t dirId) {
  EnsureLoaded();
  if (PathKindEntry* e = FindEntry(kind)) {
    e->dirId = dirId;
    return;
  }
  Append(kind, 0, dirId, MakeTag("T243"));
}

void SetPathKindFolderCurrent(FourCharTag kind) {
  int32_t id = 0;
  GetPathKindFolder(kind, nullptr, &id);
  if (id == 0) return;
  HSetVol(kFolderVolume, id);
  SetOpenPanelFolder(id);
  SetSavePanelFolder(id);
}

void RememberCurrentFolderForKind(FourCharTag kind) {
  const int32_t id = CurrentId();
  if (id) SetPathKindFolder(kind, 0, id);
}

void SetDefaultPathKinds() {
  static constexpr FourCharTag kDefaults[] = {
      MakeTag("EXGR"), MakeTag("EPSF"), MakeTag("PARO"), MakeTag("DIGI"), MakeTag("HTML"),
      MakeTag("ORGA"), MakeTag("GAFO"), MakeTag("COLO"), MakeTag("POLV"), MakeTag("DIAG"),
      MakeTag("LOIS"), MakeTag("FX!!"), MakeTag("PalU"), MakeTag("Clav"), MakeTag("Neck"),
      MakeTag("ACCO"), MakeTag("MODL"), MakeTag("Voix"), MakeTag("Scri"), MakeTag("Susr"),
      MakeTag("PATT"), MakeTag("ARCH"), MakeTag("VIPH")};
  for (FourCharTag kind : kDefaults) {
    if (FindEntry(kind)) continue;
    int32_t id = 0;
    if (kind == MakeTag("ARCH")) FindFolder(kUserDomain, MakeTag("docs"), false, nullptr, &id);
    Append(kind, 0, id, MakeTag("T243"));
  }
}

OSErr WritePathsConfig() {
  if (gCount == 0) return noErr;
  const std::string prefs = GetPreferencesFolderPath();
  if (prefs.empty()) return -1;
  const std::vector<uint8_t> bytes = EncodePathsConfig();
  return WriteFileAtomically((prefs + kFileName).c_str(), bytes.data(), bytes.size()) ? noErr : -1;
}

int16_t CountPathKinds() { return gCount; }

void ResetUserPathsForTesting() {
  Clear();
  gLoaded = false;
}
