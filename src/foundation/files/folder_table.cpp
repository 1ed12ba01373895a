/*
 * Gives folder paths lasting numeric ids and keeps a virtual current folder that the other calls
 * read or change. MakeAbsolutePath normalises a path, and RegisterFolderPath then finds or appends
 * it under gTableLock and answers its index plus one. A change of folder ends in EnterFolder,
 * which tests the folder and replaces gCurrent without touching the process's own directory.
 * PBHGetVol reads it back and registers it, so merely asking for the current folder can add an
 * entry. The stack and the save slot hold ids rather than paths, and so depend on entries never
 * being removed.
 */
#include "foundation/files/folder_table.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "foundation/memory/memory.h"
#include "foundation/host/error_report.h"
#include "platform/platform_regular_file.h"

namespace {

constexpr size_t kMaxFixPath = 778;  // FFixeChemin's own limit

// The table proper. Entries are never removed, so an id stays valid for the
// life of the process. Paths end with "/".
struct WorkingDirectoryTable {
  // Also the index the next entry will get and the highest valid id. It is raised only after all
  // three lists have been extended.
  int32_t count = 0;
  Handle pool = nullptr;     // 'Adk1': zero-terminated paths
  Handle offsets = nullptr;  // 'Adk3': int32 pool offset per entry
  // One slot for each value of HashPath's 8-bit result; null until a path with that hash is
  // registered.
  Handle buckets[256] = {};  // 'Adk1': int32 entry indexes
};

WorkingDirectoryTable gTable;
// Guards gTable. The current folder, the stack and the save slot are also used without it, relying
// on the main-thread rule.
std::recursive_mutex gTableLock;  // the working-directory lock (layer lock 4)

// The program's current folder, with its final "/"; read from the process
// once, then only changed by us.
std::string gCurrent;
// Once true, gCurrent is absolute and ends with "/".
bool gCurrentKnown = false;
bool gCurrentUnreadable = false;

struct FolderStack {
  Handle entries = nullptr;  // 'Acf1': {int32 dirId, int16 volume} entries, 6 bytes each
};
FolderStack gStack;
// Table id held by PreservePath; 0 means the slot is free.
int32_t gSavedFolder = 0;
bool gForkMode = false;

// Four bytes of id and two of volume, packed by memcpy; a struct with these fields would normally
// be padded to 8.
constexpr size_t kStackEntry = 6;

// Rotates left by one bit before mixing in each byte, so order counts: "ab" gives 0xA0, "ba" gives
// 0xA5.
uint8_t HashPath(const std::string& path) {
  uint8_t h = 0;
  for (unsigned char c : path) h = static_cast<uint8_t>(((h << 1) | (h >> 7)) ^ c);
  return h;
}

// Takes a zero-based index and does not check it. The pointer leads into the pool's block, so use
// it under the lock and drop it before the pool is resized.
const char* EntryPath(int32_t index) {
  int32_t offset = 0;
  std::memcpy(&offset, *gTable.offsets + size_t(index) * 4, 4);
  return *gTable.pool + offset;
}

// Returns a copy made under the lock, so later growth of the pool cannot disturb it. Zero,
// negative and too large ids give an empty string, which callers take as "no such folder".
std::string EntryPathOrEmpty(int32_t dirId) {
  std::lock_guard lock(gTableLock);
  if (dirId < 1 || dirId > gTable.count) return {};
  return EntryPath(dirId - 1);
}

// stat follows links, so a link to a folder qualifies. X_OK asks for the right to pass through the
// folder, not to list it.
bool IsEnterableFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool EnsureCurrentKnown() {
  if (gCurrentKnown) return true;
  char buffer[4096];
  // A failure is not remembered as final: the next call asks again.
  if (!getcwd(buffer, sizeof buffer)) {
    gCurrentUnreadable = true;
    return false;
  }
  gCurrent = MakeAbsolutePath(buffer);
  if (gCurrent.back() != '/') gCurrent += '/';
  gCurrentKnown = true;
  return true;
}

// The current folder as PBHGetVol reads it; -9557 when it is gone or too long.
OSErr ReadCurrentFolder(std::string& out) {
  if (!EnsureCurrentKnown()) return kFolderAccessErr;
  // Tested on each read, because the folder may have been deleted or closed off since it was
  // entered.
  if (gCurrent.size() > kMaxTablePath || !IsEnterableFolder(gCurrent)) return kFolderAccessErr;
  out = gCurrent;
  return noErr;
}

// Resolves a relative path against the old current folder, so "sub" entered from "/a/" gives
// "/a/sub/". gCurrent is replaced only after the test passes; on failure the previous folder stays
// in force.
OSErr EnterFolder(const std::string& path) {
  std::string absolute = MakeAbsolutePath(path.c_str());
  if (!IsEnterableFolder(absolute)) return -1;
  if (absolute.back() != '/') absolute += '/';
  gCurrent = absolute;
  gCurrentKnown = true;
  gCurrentUnreadable = false;
  return noErr;
}

// A null or zero-sized buffer counts as success, which lets callers leave the text out. Text that
// does not fit is never cut short: the buffer becomes empty and the answer is false. "/a/" needs a
// capacity of 4.
bool CopyOut(const std::string& text, char* out, size_t capacity) {
  if (!out || capacity == 0) return true;
  if (text.size() + 1 > capacity) {
    out[0] = '\0';
    return false;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

void ReportFolderError(OSErr error) {
  if (error == kFolderAccessErr)
    ShowErrorAlert("%s",
                   "The program can not access the user's folder, check that you have allowed "
                   "this in your macOS system preferences.");
  else
    ShowErrorAlert("Error# %d Can't extract the current folder path.", error);
}

// Zero can stand for failure because ids start at 1.
int32_t CurrentFolderIdReported() {
  FolderParamBlock block{0, 0, nullptr, 0};
  const OSErr error = PBHGetVol(&block);
  if (error != noErr) {
    ReportFolderError(error);
    return 0;
  }
  return block.dirId;
}

std::string FopenMode(const char* mode) {
  std::string m = mode ? mode : "r";
  if (m.find('e') == std::string::npos) m += 'e';  // close on exec
  return m;
}

}  // namespace

// Works on the text alone, keeping a stack of components: with "/a/b/" current, "../c//d" becomes
// "/a/c/d". Links are not followed, so ".." after a link removes the link's name. Null gives the
// current folder. Only the root comes back with a final "/", so callers add their own where
// needed.
std::string MakeAbsolutePath(const char* path) {
  std::string base;
  if (!path || path[0] != '/') {
    EnsureCurrentKnown();
    base = gCurrentKnown ? gCurrent : std::string("/");
  }
  std::vector<std::string> parts;
  auto take = [&](const std::string& text) {
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('/', start);
      if (end == std::string::npos) end = text.size();
      std::string part = text.substr(start, end - start);
      if (part == "..") {
        // At the root there is nothing to remove, so "/../x" becomes "/x".
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(std::move(part));
      }
      start = end + 1;
    }
  };
  take(base);
  if (path) take(path);
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

std::string CurrentFolderPath() {
  std::string path;
  return ReadCurrentFolder(path) == noErr ? path : std::string{};
}

// The final "/" is added before hashing, so "/a" and "/a/" share one id, and it counts towards
// kMaxTablePath. Whether the folder exists is not checked.
int32_t RegisterFolderPath(const std::string& folder) {
  std::string path = MakeAbsolutePath(folder.c_str());
  if (path.back() != '/') path += '/';
  if (path.size() > kMaxTablePath) return 0;
  const uint8_t hash = HashPath(path);

  std::lock_guard lock(gTableLock);
  // A reference, so that a handle created below is stored in the table itself.
  Handle& bucket = gTable.buckets[hash];
  if (bucket) {
    const int32_t n = GetHandleSize(bucket) / 4;
    for (int32_t i = 0; i < n; ++i) {
      int32_t index = 0;
      std::memcpy(&index, *bucket + size_t(i) * 4, 4);
      // Byte for byte: on Linux "Foo/" and "foo/" are two folders.
      if (path == EntryPath(index)) return index + 1;
    }
  }
  if (!gTable.pool) gTable.pool = NewHandleTagged(0, MakeTag("Adk1"));
  if (!gTable.offsets) gTable.offsets = NewHandleTagged(0, MakeTag("Adk3"));
  if (!bucket) bucket = NewHandleTagged(0, MakeTag("Adk1"));
  if (!gTable.pool || !gTable.offsets || !bucket) return 0;

  // The new path starts where the pool now ends: after "/a/" at offset 0, which takes 4 bytes with
  // its terminator, the next one starts at 4.
  const int32_t offset = GetHandleSize(gTable.pool);
  const int32_t index = gTable.count;
  const int32_t oldOffsets = GetHandleSize(gTable.offsets);
  if (AppendToHandle(&offset, gTable.offsets, 4) != noErr) return 0;
  if (AppendToHandle(&index, bucket, 4) != noErr ||
      AppendToHandle(path.c_str(), gTable.pool, int32_t(path.size() + 1)) != noErr) {
    // Keep the three lists in step.
    SetHandleSize(gTable.offsets, oldOffsets);
    // No committed entry has this index yet, so finding it last in the bucket means the bucket
    // append worked and the pool append failed. Only then is there something to take back.
    const int32_t bucketSize = GetHandleSize(bucket);
    if (bucketSize >= 4 && std::memcmp(*bucket + bucketSize - 4, &index, 4) == 0)
      SetHandleSize(bucket, bucketSize - 4);
    return 0;
  }
  // Raised last, so a failed registration leaves the index free for the next try. The first entry,
  // index 0, gets id 1.
  return ++gTable.count;
}

// Volume receives the id cut to 16 bits, which PBHSetVol accepts as an entry when dirId is 0. If
// the path does not fit, the answer is paramErr although both numbers are already filled in.
OSErr PBHGetVol(FolderParamBlock* block) {
  if (!block) return paramErr;
  std::string path;
  const OSErr error = ReadCurrentFolder(path);
  if (error != noErr) return error;
  const int32_t id = RegisterFolderPath(path);
  if (id == 0) return memFullErr;
  block->dirId = id;
  block->volume = static_cast<int16_t>(id);
  if (!CopyOut(path, block->path, block->pathCapacity)) return paramErr;
  return noErr;
}

// A path wins over dirId, and dirId over volume. A relative path starts from the dirId folder when
// one is given, otherwise from the current folder; an absolute path ignores dirId.
OSErr PBHSetVol(const FolderParamBlock* block) {
  if (!block) return paramErr;
  const char* path = block->path;
  if (path && path[0]) {
    // Drive ("c:") and network ("\\\\server") forms have no meaning here:
    // such a text is an ordinary (relative) name.
    std::string target;
    if (block->dirId >= 1 && path[0] != '/') {
      std::string base = EntryPathOrEmpty(block->dirId);
      if (base.empty()) return kNoSuchFolderErr;
      if (base.back() != '/') base += '/';
      target = base + path;
      if (target.size() > kMaxTablePath) return 1;
    } else {
      target = path;
    }
    return EnterFolder(target);
  }
  const int32_t entry = block->dirId != 0 ? block->dirId : block->volume;
  const std::string folder = EntryPathOrEmpty(entry);
  if (folder.empty()) return kNoSuchFolderErr;
  return EnterFolder(folder);
}

OSErr GetVol(char* path, size_t pathCapacity, int16_t* volume) {
  FolderParamBlock block{0, 0, path, pathCapacity};
  const OSErr error = PBHGetVol(&block);
  if (volume) *volume = error == noErr ? block.volume : 0;
  return error;
}

OSErr SetVol(const char* path, int16_t volume) {
  FolderParamBlock block{0, volume, const_cast<char*>(path), 0};
  return PBHSetVol(&block);
}

// Answers 1 or 0 rather than an OSErr and shows an alert on failure, leaving volume and dirId
// untouched. Unlike GetVol, it gives kFolderVolume as the volume.
int16_t HGetVol(int16_t* volume, char* path, size_t pathCapacity, int32_t* dirId) {
  FolderParamBlock block{0, 0, path, pathCapacity};
  const OSErr error = PBHGetVol(&block);
  if (error != noErr) {
    ReportFolderError(error);
    return 0;
  }
  if (volume) *volume = kFolderVolume;
  if (dirId) *dirId = block.dirId;
  return 1;
}

OSErr HSetVol(int16_t /*volume*/, int32_t dirId) {
  if (dirId == 0) return noErr;
  const std::string folder = EntryPathOrEmpty(dirId);
  if (folder.empty()) return kNoSuchFolderErr;
  return EnterFolder(folder);
}

// Shows no alert; both outputs become 0 on failure.
OSErr GetDefaultVolDir(int16_t* volume, int32_t* dirId) {
  FolderParamBlock block{0, 0, nullptr, 0};
  const OSErr error = PBHGetVol(&block);
  if (volume) *volume = error == noErr ? block.volume : 0;
  if (dirId) *dirId = error == noErr ? block.dirId : 0;
  return error;
}

// With a null path this only tells whether the id is in the table.
int16_t GetDirectoryPath(int32_t dirId, char* path, size_t pathCapacity) {
  const std::string folder = EntryPathOrEmpty(dirId);
  if (folder.empty() || !CopyOut(folder, path, pathCapacity)) {
    CopyOut("", path, pathCapacity);
    return 0;
  }
  return 1;
}

// Id 0 means the current folder; failures are shown to the user as well as answered with 0.
int16_t GetFolderPathCore(const char* /*name*/, int32_t dirId, char* path, size_t pathCapacity) {
  if (dirId == 0) {
    FolderParamBlock block{0, 0, path, pathCapacity};
    const OSErr error = PBHGetVol(&block);
    if (error != noErr) {
      ReportFolderError(error);
      return 0;
    }
    return 1;
  }
  if (!GetDirectoryPath(dirId, path, pathCapacity)) {
    ReportFolderError(kNoSuchFolderErr);
    return 0;
  }
  return 1;
}

int16_t GetFolderPath(const char* name, int32_t dirId, char* path, size_t pathCapacity) {
  return GetFolderPathCore(name, dirId, path, pathCapacity);
}

// Hands back the buffer even on failure. An unknown id leaves it empty, but an unreadable current
// folder leaves its contents as they were.
char* GetFolderPathText(const char* name, int32_t dirId, char* path, size_t pathCapacity) {
  GetFolderPathCore(name, dirId, path, pathCapacity);
  return path;
}

// Called only for the alert HGetVol shows on failure.
void CheckCurrentFolderAccess() { HGetVol(nullptr, nullptr, 0, nullptr); }

OSErr SetCurrentFolderByPathOrId(const char* path, int32_t dirId) {
  if (path && path[0]) {
    FolderParamBlock block{0, 0, const_cast<char*>(path), 0};
    return PBHSetVol(&block);
  }
  if (dirId != 0) return HSetVol(kFolderVolume, dirId);
  return noErr;
}

// Enters the folder, then reads it back, which registers it. When the read fails the current
// folder has already changed. With neither a path nor a positive id it does nothing and succeeds.
OSErr FFixeChemin(int32_t dirId, const char* path) {
  if (path && std::strlen(path) > kMaxFixPath) return memFullErr;
  FolderParamBlock set{dirId >= 1 ? dirId : 0, 0, const_cast<char*>(path), 0};
  if (!path || !path[0]) {
    if (dirId < 1) return noErr;
    set.path = nullptr;
  }
  const OSErr error = PBHSetVol(&set);
  if (error != noErr) return error;
  FolderParamBlock get{0, 0, nullptr, 0};
  const OSErr readError = PBHGetVol(&get);
  if (readError != noErr) {
    ReportFolderError(readError);
    return kFolderUnreadableErr;
  }
  return noErr;
}

OSErr SetCurrentFolderByName(int16_t /*volume*/, int32_t dirId, const char* name) {
  if (!name || !name[0]) {
    if (dirId == 0) return noErr;
    return FFixeChemin(dirId, nullptr);
  }
  // Names may come from files: never let one leave the folder it names.
  if (name[0] == '/') return paramErr;
  std::string relative;
  std::string part;
  // Ends one component. Since ":" and "/" both separate, "a:b/./c" becomes "a/b/c/", and ".." is
  // caught whichever separator surrounds it.
  auto flush = [&]() -> bool {
    if (part == "..") return false;
    if (!part.empty() && part != ".") relative += part + "/";
    part.clear();
    return true;
  };
  for (const char* p = name; *p; ++p) {
    if (*p == ':' || *p == '/') {
      if (!flush()) return paramErr;
    } else {
      part += *p;
    }
  }
  // The last component has no separator after it; without this call "a:b" would lose "b" and a
  // final ".." would pass unnoticed.
  if (!flush()) return paramErr;
  if (relative.empty()) return dirId == 0 ? noErr : FFixeChemin(dirId, nullptr);
  return FFixeChemin(dirId, relative.c_str());
}

void PushPath() {
  const int32_t id = CurrentFolderIdReported();
  if (id == 0) return;
  if (!gStack.entries) gStack.entries = NewHandleTagged(0, MakeTag("Acf1"));
  if (!gStack.entries) return;
  uint8_t entry[kStackEntry];
  const int16_t volume = kFolderVolume;
  std::memcpy(entry, &id, 4);
  std::memcpy(entry + 4, &volume, 2);
  AppendToHandle(entry, gStack.entries, kStackEntry);
}

// With two entries, 12 bytes, it reads the id at byte 6 and shrinks the stack to 6. The entry is
// removed before the folder is entered, so it is gone even if entering fails.
void PopPath() {
  const int32_t size = gStack.entries ? GetHandleSize(gStack.entries) : 0;
  if (size < int32_t(kStackEntry)) {
    ShowErrorAlert("%s", "PopPath : Empty stack");
    return;
  }
  int32_t id = 0;
  std::memcpy(&id, *gStack.entries + size - kStackEntry, 4);
  SetHandleSize(gStack.entries, size - int32_t(kStackEntry));
  if (id != 0) HSetVol(kFolderVolume, id);
}

// There is one slot, so calls do not nest: a second one reports the unrestored folder and then
// overwrites it.
void PreservePath() {
  if (gSavedFolder != 0) {
    const std::string saved = EntryPathOrEmpty(gSavedFolder);
    ShowErrorAlert("PreservePath : Error '%s' not restored", saved.c_str());
  }
  gSavedFolder = CurrentFolderIdReported();
}

// Frees the slot even when the folder can no longer be entered.
void RestorePath() {
  if (gSavedFolder == 0) {
    ShowErrorAlert("%s", "RestorePath : Error");
    return;
  }
  HSetVol(kFolderVolume, gSavedFolder);
  gSavedFolder = 0;
}

int16_t VolumeExists(int16_t /*volume*/) { return 1; }

int16_t ChangeDirectory(const char* path) {
  if (!path || !path[0]) return -1;
  return EnterFolder(path) == noErr ? 0 : -1;
}

int16_t ChangeDirectoryShort(const char* path) { return ChangeDirectory(path); }

// Drops the final "/" except for the root. A null or too small buffer gives null; nothing is
// allocated.
char* GetWorkingDirectory(char* buffer, size_t size) {
  std::string path;
  if (ReadCurrentFolder(path) != noErr) return nullptr;
  if (path.size() > 1) path.pop_back();
  if (!buffer || !CopyOut(path, buffer, size)) return nullptr;
  return buffer;
}

char* GetCwdOrNull(char* buffer, size_t size) { return GetWorkingDirectory(buffer, size); }

FILE* OpenResourceForkFile(const char* path, const char* mode) {
  if (!path || !path[0] || std::strlen(path) > kMaxOpenPath) return nullptr;
  // Files here have no resource fork: in fork mode the open simply fails.
  if (gForkMode) return nullptr;
  // Needed because fopen would resolve a relative path in the process's directory, not in
  // gCurrent.
  const std::string absolute = MakeAbsolutePath(path);
  return std::fopen(absolute.c_str(), FopenMode(mode).c_str());
}

FILE* OpenFileInFork(const char* path, const char* mode) { return OpenResourceForkFile(path, mode); }

void SetResourceForkMode(int16_t on) { gForkMode = on != 0; }

FILE* OpenFileConverted(const char* path, const char* mode) {
  // No retry with "/" turned into ":": that would open a file nobody named.
  if (!path || !path[0] || std::strlen(path) > kMaxOpenPath) return nullptr;
  // Whatever the caller reads or writes here someone named: a FIFO or a
  // device must not hold the program in open().
  return OpenRegularFileStream(MakeAbsolutePath(path).c_str(), mode ? mode : "r");
}

// Ids handed out earlier lose their meaning here, as numbering starts again at 1.
void ResetFolderTableForTesting(const std::string& currentFolder) {
  std::lock_guard lock(gTableLock);
  DisposeHandleRef(&gTable.pool);
  DisposeHandleRef(&gTable.offsets);
  for (Handle& bucket : gTable.buckets) DisposeHandleRef(&bucket);
  gTable.count = 0;
  DisposeHandleRef(&gStack.entries);
  gSavedFolder = 0;
  gForkMode = false;
  gCurrentKnown = false;
  gCurrentUnreadable = false;
  gCurrent.clear();
  if (!currentFolder.empty()) EnterFolder(currentFolder);
}

int32_t CountFolderTableEntriesForTesting() {
  std::lock_guard lock(gTableLock);
  return gTable.count;
}
