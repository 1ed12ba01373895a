#include "foundation/files/temp_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/files/app_folders.h"
#include "foundation/files/folder_table.h"
#include "foundation/files/folders.h"
#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "platform/platform_time.h"

namespace {

constexpr size_t kMaxSlotPath = 781;
constexpr int64_t kIoBufferSize = 1048576;  // the engine's I/O buffer size
constexpr int kNameTries = 10000;
constexpr size_t kMaxPrefix = 64;

struct TempFileSlot {
  uint8_t inUse;
  uint8_t open;
  uint8_t changed;       // written, resized or lost its twin since the last copy from it
  uint8_t lostReported;  // a lost file is reported once
  int16_t twin;          // the most recent copy made from this slot
  int16_t aliasOf;       // the slot whose file this one uses; 0: its own file
  char path[kMaxSlotPath + 1];
  int64_t position;
  FILE* stream;
};

Handle gTable = nullptr;  // 'tmpf'
int16_t gSlotCount = 0;
std::string gFolder;        // with final "/"
int32_t gFolderId = 0;
bool gExitHandlerSet = false;

TempFileSlot* Slot(int16_t n) {
  if (!gTable || n < 1 || n >= gSlotCount) return nullptr;
  return reinterpret_cast<TempFileSlot*>(*gTable) + n;
}

TempFileSlot* UsedSlot(int16_t n) {
  TempFileSlot* s = Slot(n);
  return s && s->inUse ? s : nullptr;
}

// The slot that owns the file behind n (n itself when it has no alias).
int16_t Final(int16_t n) {
  for (int16_t steps = 0; steps <= gSlotCount; ++steps) {
    TempFileSlot* s = UsedSlot(n);
    if (!s) return 0;
    if (s->aliasOf == 0) return n;
    n = s->aliasOf;
  }
  return 0;  // a loop: never made by this table
}

int64_t NowSeconds() {
  int64_t now = 0;
  PlatformWallClock(&now, nullptr);
  return now;
}

}  // namespace

int16_t OpenTempFileStream(int16_t n) {
  TempFileSlot* s = UsedSlot(n);
  if (!s) return 0;
  if (s->open) return 1;
  // Never recreated: a lost file is an error, not a new empty file.
  const int fd = open(s->path, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  FILE* stream = fd >= 0 ? fdopen(fd, "r+b") : nullptr;
  if (!stream) {
    if (fd >= 0) close(fd);
    if (!s->lostReported) {
      s->lostReported = 1;
      Collapse("Error : temporary file '%s' is lost", s->path);
    }
    return 0;
  }
  if (fseeko(stream, s->position, SEEK_SET) != 0) {
    std::fclose(stream);
    return 0;
  }
  s->stream = stream;
  s->open = 1;
  return 1;
}

void CloseTempFileStream(int16_t n) {
  TempFileSlot* s = UsedSlot(n);
  if (!s || !s->open) return;
  if (s->stream) std::fclose(s->stream);
  s->stream = nullptr;
  s->open = 0;
}

int16_t SeekTempFileStream(int16_t n, int64_t position) {
  TempFileSlot* s = UsedSlot(n);
  if (!s || !s->stream || position < 0) return -1;
  return fseeko(s->stream, position, SEEK_SET) == 0 ? 0 : -1;
}

size_t ReadTempFileStream(void* buffer, size_t itemSize, size_t itemCount, int16_t n) {
  TempFileSlot* s = UsedSlot(n);
  if (!s || !s->stream || !buffer || itemSize == 0) return 0;
  return std::fread(buffer, itemSize, itemCount, s->stream);
}

size_t WriteTempFileStream(const void* buffer, size_t itemSize, size_t itemCount, int16_t n) {
  TempFileSlot* s = UsedSlot(n);
  if (!s || !s->stream || !buffer || itemSize == 0) return 0;
  return std::fwrite(buffer, itemSize, itemCount, s->stream);
}

int64_t TempFileStreamSize(int16_t n) {
  TempFileSlot* s = UsedSlot(n);
  if (!s || !s->stream) return -1;
  const off_t here = ftello(s->stream);
  if (here < 0 || fseeko(s->stream, 0, SEEK_END) != 0) return -1;
  const off_t length = ftello(s->stream);
  if (fseeko(s->stream, here, SEEK_SET) != 0) return -1;
  return length;
}

namespace {

// Opens the final slot's stream for one operation; closes it again after
// when it was closed before.
class OnDemand {
 public:
  explicit OnDemand(int16_t slot) : slot_(Final(slot)) {
    TempFileSlot* s = UsedSlot(slot_);
    if (!s) return;
    wasOpen_ = s->open;
    ok_ = OpenTempFileStream(slot_) != 0;
  }
  ~OnDemand() {
    if (ok_ && !wasOpen_) CloseTempFileStream(slot_);
  }
  OnDemand(const OnDemand&) = delete;
  OnDemand& operator=(const OnDemand&) = delete;
  bool ok() const { return ok_; }
  int16_t slot() const { return slot_; }
  TempFileSlot* get() const { return UsedSlot(slot_); }

 private:
  int16_t slot_;
  bool wasOpen_ = false;
  bool ok_ = false;
};

bool ValidPrefix(const char* prefix) {
  const size_t n = std::strlen(prefix);
  return n <= kMaxPrefix && !std::strchr(prefix, '/') && std::strcmp(prefix, "..") != 0;
}

// Opens a fresh name exclusively; a stale file of ours (older than 4 days)
// with that name is removed and the name reused.
int OpenFreshName(const std::string& path) {
  const int flags = O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
  int fd = open(path.c_str(), flags, 0600);
  if (fd >= 0 || errno != EEXIST) return fd;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  if (NowSeconds() - st.st_mtim.tv_sec < kStaleTempFileSeconds) return -1;
  if (unlink(path.c_str()) != 0) return -1;
  return open(path.c_str(), flags, 0600);
}

bool EnsureTable() {
  if (gTable) return true;
  gTable = NewHandleClearTagged(int32_t(2 * sizeof(TempFileSlot)), MakeTag("tmpf"));
  if (!gTable) return false;
  gSlotCount = 2;
  if (!gExitHandlerSet) {
    gExitHandlerSet = true;
    std::atexit(DisposeAllTempFiles);
  }
  return true;
}

void FreeSlot(int16_t n) {
  if (TempFileSlot* s = Slot(n)) std::memset(s, 0, sizeof *s);
}

// Moves the file of slot from (a fresh copy) into slot to, and frees from.
void TakeFileOf(int16_t to, int16_t from) {
  TempFileSlot* t = UsedSlot(to);
  TempFileSlot* f = UsedSlot(from);
  if (!t || !f) return;
  std::memcpy(t->path, f->path, sizeof t->path);
  t->stream = f->stream;
  t->open = f->open;
  t->position = f->position;
  t->aliasOf = 0;
  t->lostReported = 0;
  FreeSlot(from);
}

// Before slot n is written: a slot that uses another's file gets a copy of
// its own, and slots that use n's file get a copy, so no write is ever seen
// through a twin.
bool DetachForWrite(int16_t n) {
  TempFileSlot* s = UsedSlot(n);
  if (!s) return false;
  if (s->aliasOf != 0) {
    const int16_t owner = Final(n);
    const int16_t oldAlias = s->aliasOf;
    const int16_t copy = DupliqueFichierTemporaire(owner);
    if (copy == 0) return false;
    for (int16_t i = 1; i < gSlotCount; ++i)
      if (TempFileSlot* o = UsedSlot(i); o && i != n && o->aliasOf == n) o->aliasOf = oldAlias;
    TakeFileOf(n, copy);
    UsedSlot(n)->changed = 1;
    return true;
  }
  int16_t heir = 0;
  for (int16_t i = 1; i < gSlotCount && !heir; ++i)
    if (TempFileSlot* o = UsedSlot(i); o && o->aliasOf == n) heir = i;
  if (!heir) return true;
  const int16_t copy = DupliqueFichierTemporaire(n);
  if (copy == 0) return false;
  for (int16_t i = 1; i < gSlotCount; ++i)
    if (TempFileSlot* o = UsedSlot(i); o && i != heir && o->aliasOf == n) o->aliasOf = heir;
  TakeFileOf(heir, copy);
  UsedSlot(heir)->changed = 0;
  return true;
}

size_t ReadCore(void* buffer, size_t itemSize, size_t itemCount, int16_t slot, bool* failed) {
  if (failed) *failed = false;
  if (!buffer || itemSize == 0 || itemCount == 0) return 0;
  OnDemand file(slot);
  if (!file.ok()) {
    if (failed) *failed = true;
    return 0;
  }
  TempFileSlot* s = file.get();
  const size_t got = ReadTempFileStream(buffer, itemSize, itemCount, file.slot());
  if (std::ferror(s->stream)) {
    if (failed) *failed = true;
    std::clearerr(s->stream);
  }
  const off_t here = ftello(s->stream);
  if (here >= 0) s->position = here;
  return got;
}

}  // namespace

int16_t LocateTempFolder() {
  if (!gFolder.empty()) return 1;
  std::string folder = LocatePrivateTempFolder();
  if (!folder.empty()) {
    folder += "/";
  } else {
    const std::string prefs = GetPreferencesFolderPath();
    int32_t made = 0;
    if (prefs.empty() ||
        DirCreate(kFolderVolume, RegisterFolderPath(prefs), "Tmp/", &made, kPrivateFolderMode) != noErr) {
      Collapse("Can't create folder '%s'", "Tmp/");
      return 0;
    }
    folder = prefs + "Tmp/";
  }
  const int32_t id = RegisterFolderPath(folder);
  if (id == 0) return 0;
  gFolder = folder;
  gFolderId = id;
  return 1;
}

int16_t AllocTempFileSlot() {
  if (!EnsureTable()) return 0;
  for (int16_t i = 1; i < gSlotCount; ++i)
    if (!Slot(i)->inUse) {
      FreeSlot(i);
      Slot(i)->inUse = 1;
      return i;
    }
  if (gSlotCount > INT16_MAX - 2) return 0;
  const int32_t oldSize = GetHandleSize(gTable);
  SetHandleSize(gTable, oldSize + int32_t(2 * sizeof(TempFileSlot)));
  if (MemError() != noErr) return 0;
  std::memset(*gTable + oldSize, 0, 2 * sizeof(TempFileSlot));
  const int16_t slot = gSlotCount;
  gSlotCount = static_cast<int16_t>(gSlotCount + 2);
  Slot(slot)->inUse = 1;
  return slot;
}

int16_t CreateTempFile(const char* prefix, int64_t /*sizeHint*/) {
  if (!prefix) prefix = "";
  if (!ValidPrefix(prefix)) return 0;
  if (!LocateTempFolder()) return 0;
  const int16_t slot = AllocTempFileSlot();
  if (slot == 0) return 0;
  for (int n = 0; n < kNameTries; ++n) {
    const std::string path = gFolder + "Play" + prefix + std::to_string(n) + ".tmp";
    if (path.size() > kMaxSlotPath) break;
    const int fd = OpenFreshName(path);
    if (fd < 0) continue;
    FILE* stream = fdopen(fd, "w+b");
    if (!stream) {
      close(fd);
      unlink(path.c_str());
      Collapse("Error : can't create temporary file '%s' at %s", prefix, path.c_str());
      FreeSlot(slot);
      return 0;
    }
    TempFileSlot* s = Slot(slot);
    std::memcpy(s->path, path.c_str(), path.size() + 1);
    s->changed = 1;
    s->aliasOf = 0;
    s->stream = stream;
    s->open = 1;
    s->position = 0;
    return slot;
  }
  Collapse("%s", "Error : impossible to create a valid temporary file");
  FreeSlot(slot);
  return 0;
}

int16_t OpenTempFileSlot(int16_t slot) {
  const int16_t f = Final(slot);
  return f && OpenTempFileStream(f) ? 1 : 0;
}

void CloseTempFileSlot(int16_t slot) {
  if (slot == 0) return;
  CloseTempFileStream(Final(slot));
}

int16_t SeekTempFile(int16_t slot, int64_t position) {
  if (position < 0) return -1;
  OnDemand file(slot);
  if (!file.ok()) return -1;
  if (SeekTempFileStream(file.slot(), position) != 0) return -1;
  file.get()->position = position;
  return 0;
}

size_t ReadTempFile(void* buffer, size_t itemSize, size_t itemCount, int16_t slot) {
  return ReadCore(buffer, itemSize, itemCount, slot, nullptr);
}

size_t WriteTempFile(const void* buffer, size_t itemSize, size_t itemCount, int16_t slot) {
  if (!buffer || itemSize == 0 || itemCount == 0) return 0;
  if (!UsedSlot(slot) || !DetachForWrite(slot)) return 0;
  OnDemand file(slot);
  if (!file.ok()) return 0;
  TempFileSlot* s = file.get();
  const size_t put = WriteTempFileStream(buffer, itemSize, itemCount, file.slot());
  const off_t here = ftello(s->stream);
  if (here >= 0) s->position = here;
  s->changed = 1;
  return put;
}

int16_t FillTempFile(int16_t slot, uint8_t value, int64_t count) {
  if (count <= 0) return 1;
  if (count <= 15) {
    for (int64_t i = 0; i < count; ++i)
      if (WriteTempFile(&value, 1, 1, slot) != 1) return 0;
    return 1;
  }
  const int64_t size = std::min(count, kIoBufferSize);
  Ptr buffer = NewPtrTagged(int32_t(size), MakeTag("clrb"));
  if (!buffer) return 0;
  std::memset(buffer, value, size_t(size));
  int16_t result = 1;
  for (int64_t left = count; left > 0;) {
    const size_t n = size_t(std::min(left, size));
    if (WriteTempFile(buffer, 1, n, slot) != n) {
      result = 0;
      break;
    }
    left -= int64_t(n);
  }
  DisposePtr(buffer);
  return result;
}

int64_t GetTempFileSize(int16_t slot) {
  const int16_t f = Final(slot);
  TempFileSlot* s = UsedSlot(f);
  if (!s) return -1;
  if (s->open && s->stream) return TempFileStreamSize(f);
  struct stat st {};
  if (stat(s->path, &st) != 0) return -1;
  return st.st_size;
}

void SetTempFileSize(int16_t slot, int64_t size) {
  const int64_t length = GetTempFileSize(slot);
  // The length never changes: nothing relies on it.
  if (TempFileSlot* s = UsedSlot(Final(slot)); s && length != size) s->changed = 1;
}

int16_t DupliqueFichierTemporaire(int16_t slot) {
  const int16_t source = Final(slot);
  if (!source) return 0;
  const int64_t length = GetTempFileSize(source);
  if (length < 0) return 0;
  const int16_t copy = CreateTempFile("DupFile", length);
  if (length < 1 || copy == 0) return copy;

  const int64_t remembered = UsedSlot(source)->position;
  const int64_t chunk = std::min(length, 5 * kIoBufferSize);
  Ptr buffer = NewPtrTagged(int32_t(chunk), MakeTag("dupf"));
  if (!buffer) {
    TempDispose(copy);
    return 0;
  }
  bool ok = SeekTempFile(source, 0) == 0;
  while (ok) {
    bool readFailed = false;
    const size_t got = ReadCore(buffer, 1, size_t(chunk), source, &readFailed);
    if (readFailed) {
      Collapse("%s", "DupliqueFichierTemporaire: read error");
      ok = false;
      break;
    }
    if (got > 0 && WriteTempFile(buffer, 1, got, copy) != got) {
      Collapse("%s", "DupliqueFichierTemporaire: write error");
      ok = false;
      break;
    }
    if (got < size_t(chunk)) break;
  }
  DisposePtr(buffer);
  SeekTempFile(source, remembered);
  if (!ok) {
    TempDispose(copy);
    return 0;
  }
  SeekTempFile(copy, remembered);
  return copy;
}

int16_t CloneTempFile(int16_t slot, int16_t share, int16_t close) {
  if (slot < 1) return 0;
  const int16_t f = Final(slot);
  if (!f) return 0;
  const int16_t twin = UsedSlot(f)->twin;
  const int16_t twinOwner = twin ? Final(twin) : 0;
  // Share only when both sides are unchanged since the copy was made.
  const bool shareable = share && !UsedSlot(f)->changed && twinOwner && !UsedSlot(twinOwner)->changed;
  int16_t created = 0;
  if (shareable) {
    created = AllocTempFileSlot();
    if (!created) return 0;
    UsedSlot(created)->aliasOf = twin;
  } else {
    created = DupliqueFichierTemporaire(f);
    if (!created) return 0;
    if (close) CloseTempFileSlot(created);
    UsedSlot(created)->changed = 0;
    UsedSlot(f)->changed = 0;
  }
  UsedSlot(created)->twin = UsedSlot(f)->twin;
  UsedSlot(f)->twin = created;
  return created;
}

void TempDispose(int16_t slot) {
  if (slot < 1) return;
  TempFileSlot* s = UsedSlot(slot);
  if (!s) {
    Collapse("%s", "TempDispose:File not in use");
    return;
  }
  int16_t heir = 0;
  for (int16_t i = 1; i < gSlotCount && !heir; ++i)
    if (TempFileSlot* o = UsedSlot(i); o && i != slot && o->aliasOf == slot) heir = i;
  if (heir) {
    // Every slot that used this file now uses the heir's.
    for (int16_t i = 1; i < gSlotCount; ++i)
      if (TempFileSlot* o = UsedSlot(i); o && i != heir && o->aliasOf == slot) o->aliasOf = heir;
    std::memcpy(UsedSlot(heir), s, sizeof *s);
    if (UsedSlot(heir)->twin == heir) UsedSlot(heir)->twin = 0;
  } else if (s->aliasOf == 0) {
    CloseTempFileStream(slot);
    if (s->path[0] && unlink(s->path) != 0 && errno != ENOENT)
      Collapse("Can't remove temp file '%s'", s->path);
  }
  const int16_t twin = s->twin;
  for (int16_t i = 1; i < gSlotCount; ++i)
    if (TempFileSlot* o = UsedSlot(i); o && i != slot && o->twin == slot) {
      o->twin = twin == i ? 0 : twin;
      o->changed = 1;
    }
  FreeSlot(slot);
}

OSErr SetTempFolderCurrent() {
  if (!LocateTempFolder()) return kNoSuchFolderErr;
  return HSetVol(kFolderVolume, gFolderId);
}

OSErr SetTempFolderCurrentOrLocate() { return SetTempFolderCurrent(); }

void DisposeAllTempFiles() {
  for (int16_t i = 1; i < gSlotCount; ++i) {
    TempFileSlot* s = UsedSlot(i);
    if (!s) continue;
    CloseTempFileStream(i);
    if (s->aliasOf == 0 && s->path[0]) unlink(s->path);
    FreeSlot(i);
  }
}

void SetTempFolderForTesting(const std::string& folder) {
  ResetTempFilesForTesting();
  SetPrivateTempFolderForTesting(folder);
}

void ResetTempFilesForTesting() {
  DisposeAllTempFiles();
  DisposeHandleRef(&gTable);
  gSlotCount = 0;
  gFolder.clear();
  gFolderId = 0;
  ForgetPrivateTempFolder();
}

int16_t CountTempSlotsForTesting() { return gSlotCount; }

TempSlotState TempSlotStateForTesting(int16_t slot) {
  TempFileSlot* s = Slot(slot);
  if (!s) return {};
  return TempSlotState{s->inUse != 0, s->changed != 0, s->twin, s->aliasOf, s->path};
}
