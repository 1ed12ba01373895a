/*
 * Keeps the program's clipboard as one growing block of typed records and moves text between it
 * and the desktop's clipboard. Putscrap, Getscrap and OxelPurgeScrap work on the block in memory;
 * when it is swapped out they load it first and write it back afterwards, so the caller finds it
 * in the state it left. All of them share gScrap, whose state field decides whether the block or
 * the file holds the records. Walks over the records stop at the prefix ValidScrapPrefix accepts.
 * A scrap left by an earlier run is picked up only if Loadscrap runs before the first Putscrap,
 * Getscrap or ZeroScrap, which start an empty one.
 */
#include "ui/scrap/scrap.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/host/error_report.h"
#include "foundation/host/system_services.h"
#include "foundation/memory/memory.h"
#include "foundation/text/text_encoding.h"
#include "platform/platform_clipboard.h"

namespace {

// The first three tags tell which step made the current block: a load, an emptying or a purge.
// Each of these steps replaces the handle, so one obtained earlier from GetScrapHandle must not be
// kept across them.
constexpr FourCharTag kLoadedTag = MakeTag("Asp1");
constexpr FourCharTag kEmptiedTag = MakeTag("Asp2");
constexpr FourCharTag kPurgedTag = MakeTag("Asp3");
constexpr FourCharTag kExportTag = MakeTag("parc");
constexpr const char* kScrapFileName = "ClpBoard.srp";
// A scrap file larger than this is refused rather than read whole.
constexpr int64_t kMaxScrapFileSize = 256 * 1024 * 1024;

// The size field counts the bytes of records and keeps its value after a swap-out, when the block
// itself is gone. An empty path means that it has not been worked out yet.
struct ScrapState {
  uint32_t size = 0;
  Handle handle = nullptr;
  int16_t count = 0;
  int16_t state = kScrapStateUnused;
  std::string path;
};
ScrapState gScrap;

char* PlatformText() { return PlatformGetClipboardText(); }
InstalledTable<PasteboardProcs> gPasteboard;
const PasteboardProcs kPlatformPasteboard{PlatformText, PlatformFreeClipboardText, PlatformSetClipboardText};
// An installed table replaces the platform's as a whole. A null entry in it is not filled in from
// the platform, which is why callers test the entries before use.
const PasteboardProcs& Pasteboard() { return gPasteboard.IsInstalled() ? gPasteboard.Get() : kPlatformPasteboard; }

// Records are packed without padding, so a header can start at any address: after 5 bytes of data
// the next one begins at offset 17. Copying the bytes avoids a misaligned read.
uint32_t LoadU32(const uint8_t* p) {
  uint32_t value;
  std::memcpy(&value, p, 4);
  return value;
}

void StoreU32(uint8_t* p, uint32_t value) { std::memcpy(p, &value, 4); }

uint8_t* ScrapBytes() { return gScrap.handle ? reinterpret_cast<uint8_t*>(*gScrap.handle) : nullptr; }

// The path is worked out once and kept until the state is reset. If the folder lookup fails, the
// bare file name is what gets kept.
const std::string& ScrapPath() {
  if (!gScrap.path.empty()) return gScrap.path;
  int16_t volume = 0;
  int32_t dirId = 0;
  char folder[1024] = {};
  if (FindFolder(kUserDomain, MakeTag("pref"), true, &volume, &dirId) == 0 &&
      GetDirectoryPath(dirId, folder, sizeof folder) && folder[0]) {
    gScrap.path = folder;
    if (gScrap.path.back() != '/') gScrap.path.push_back('/');
  }
  gScrap.path += kScrapFileName;
  return gScrap.path;
}

Handle NewEmptyScrap(FourCharTag tag) { return NewHandleTagged(0, tag); }

// Loads the scrap when it is swapped out: 1 when it was loaded for the
// caller (who writes it back), 0 when nothing was needed, -1 on failure.
int LoadForCall() {
  // A scrap never used counts as needing nothing, so callers that require a block call ZeroScrap
  // before this.
  if (gScrap.state != kScrapStateOnDisk) return 0;
  return Loadscrap() == 0 ? 1 : -1;
}

// The bounded walk every reader of the records uses: the offset of the first
// record of the type and its data length, or -1.
int32_t FindRecord(FourCharTag type, int32_t* length) {
  const uint8_t* bytes = ScrapBytes();
  if (!bytes) return -1;
  // Inside the valid prefix every length has been checked against the size, so the steps below can
  // neither overrun the block nor overflow.
  const int32_t valid = ValidScrapPrefix(bytes, static_cast<int32_t>(gScrap.size));
  int32_t at = 0;
  while (at < valid) {
    const uint32_t n = LoadU32(bytes + at + 8);
    if (LoadU32(bytes + at) == type) {
      *length = static_cast<int32_t>(n);
      return at;
    }
    at += kScrapRecordHeaderSize + static_cast<int32_t>(n);
  }
  return -1;
}

}  // namespace

// A record passes when its second word is its data length plus 4 and its data fits in what is
// left: 5 bytes of data need the words 9 and 5 and take 17 bytes. The sums are made in 64 bits so
// that a huge length cannot wrap round and pass. The walk stops at the first bad record, since
// nothing after it can be located.
int32_t ValidScrapPrefix(const uint8_t* bytes, int32_t size) {
  if (!bytes || size <= 0) return 0;
  int64_t at = 0;
  while (size - at >= kScrapRecordHeaderSize) {
    const uint32_t remaining = LoadU32(bytes + at + 4);
    const uint32_t length = LoadU32(bytes + at + 8);
    if (uint64_t{length} + 4 != remaining) break;
    if (uint64_t{length} > static_cast<uint64_t>(size - at - kScrapRecordHeaderSize)) break;
    at += kScrapRecordHeaderSize + int64_t{length};
  }
  return static_cast<int32_t>(at);
}

int32_t ZeroScrap() {
  if (gScrap.state == kScrapStateOnDisk) {
    // Opening for writing cuts the file to nothing, so a swapped-out scrap is emptied without
    // being loaded and stays swapped out.
    if (FILE* file = OpenOwnFile(ScrapPath().c_str(), "wb")) std::fclose(file);
  } else {
    Handle fresh = NewEmptyScrap(kEmptiedTag);
    if (gScrap.handle) DisposeHandle(gScrap.handle);
    gScrap.handle = fresh;
    gScrap.state = kScrapStateInMemory;
  }
  gScrap.size = 0;
  ++gScrap.count;
  return 0;
}

int32_t Putscrap(int32_t length, FourCharTag type, const void* data) {
  if (length < 0 || (length > 0 && !data)) return -1;
  if (gScrap.state == kScrapStateUnused) ZeroScrap();
  const int loaded = LoadForCall();
  if (loaded < 0) {
    ShowErrorAlert("%s", "ScrapManager: Putscrap: Loadscrap Error");
    return -1;
  }
  // The sum is 64-bit so that it can be compared with INT32_MAX before being narrowed. Adding 5
  // bytes to a scrap of 17 gives 34.
  const int64_t newSize = int64_t{gScrap.size} + length + kScrapRecordHeaderSize;
  if (!gScrap.handle) gScrap.handle = NewEmptyScrap(kEmptiedTag);
  if (gScrap.handle && newSize <= INT32_MAX) SetHandleSize(gScrap.handle, static_cast<int32_t>(newSize));
  // The resize is judged by reading the handle's size back. Nothing has been written yet, so
  // gScrap.size still describes the old records.
  if (!gScrap.handle || newSize > INT32_MAX || GetHandleSize(gScrap.handle) != newSize) {
    ShowErrorAlert("ScrapManager: Putscrap: SetHandle Size Error: Handle %p scrap size=%d length block=%d",
                   gScrap.handle ? static_cast<void*>(*gScrap.handle) : nullptr, static_cast<int>(gScrap.size),
                   length + 4);
    // A scrap loaded for this call goes back to the file it came from, unchanged.
    if (loaded == 1) {
      DisposeHandleRef(&gScrap.handle);
      gScrap.state = kScrapStateOnDisk;
    }
    return -1;
  }
  // The address is taken after the resize, which may have moved the block. The old size is the
  // offset of the new record.
  uint8_t* at = ScrapBytes() + gScrap.size;
  StoreU32(at, type);
  StoreU32(at + 4, static_cast<uint32_t>(length) + 4);
  StoreU32(at + 8, static_cast<uint32_t>(length));
  if (length > 0) std::memcpy(at + kScrapRecordHeaderSize, data, static_cast<size_t>(length));
  gScrap.size = static_cast<uint32_t>(newSize);
  if (loaded == 1 && UnLoadscrap() != 0) {
    ShowErrorAlert("%s", "ScapMangger: Putscrap: UnLoadscrap Error");
    return -1;
  }
  return 0;
}

int32_t Getscrap(Handle destination, FourCharTag type, int32_t* offset) {
  int32_t unusedOffset = 0;
  if (!offset) offset = &unusedOffset;
  *offset = -1;
  if (gScrap.state == kScrapStateUnused) ZeroScrap();
  const int loaded = LoadForCall();
  if (loaded < 0) {
    ShowErrorAlert("%s", "ScapMangger: Get: Loadscrap Error");
    return -1;
  }
  // An empty record answers 0, which keeps it distinct from a missing type.
  int32_t result = kScrapNoTypeErr;
  int32_t length = 0;
  const int32_t at = FindRecord(type, &length);
  if (at >= 0) {
    result = length;
    *offset = at + kScrapRecordHeaderSize;
    if (destination) {
      SetHandleSize(destination, length);
      if (GetHandleSize(destination) != length) {
        result = -1;
      } else if (length > 0) {
        std::memcpy(*destination, ScrapBytes() + *offset, static_cast<size_t>(length));
      }
    }
  }
  // The write-back comes after the copy because a successful UnLoadscrap frees the block being
  // copied from.
  if (loaded == 1 && UnLoadscrap() != 0) {
    ShowErrorAlert("%s", "ScapManager: Getscrap: UnLoadscrap Error");
    return -1;
  }
  return result;
}

// Works in two passes: the first adds up the bytes to keep, the second copies those records in
// order into a block of exactly that size. With records of 17 and 22 bytes, purging the first type
// leaves 22. Bytes beyond the valid prefix are dropped as well. If the new block cannot be had,
// the old scrap stays as it was.
void OxelPurgeScrap(FourCharTag type) {
  const int loaded = LoadForCall();
  if (loaded < 0) {
    ShowErrorAlert("%s", "ScapManager: OxelPurgeScrap: Loadscrap Error");
    return;
  }
  if (!gScrap.handle) return;
  const uint8_t* bytes = ScrapBytes();
  const int32_t valid = ValidScrapPrefix(bytes, static_cast<int32_t>(gScrap.size));
  int32_t kept = 0;
  for (int32_t at = 0; at < valid;) {
    const int32_t span = kScrapRecordHeaderSize + static_cast<int32_t>(LoadU32(bytes + at + 8));
    if (LoadU32(bytes + at) != type) kept += span;
    at += span;
  }
  Handle fresh = NewHandleTagged(kept, kPurgedTag);
  if (fresh) {
    uint8_t* out = reinterpret_cast<uint8_t*>(*fresh);
    for (int32_t at = 0, to = 0; at < valid;) {
      const int32_t span = kScrapRecordHeaderSize + static_cast<int32_t>(LoadU32(bytes + at + 8));
      if (LoadU32(bytes + at) != type) {
        std::memcpy(out + to, bytes + at, static_cast<size_t>(span));
        to += span;
      }
      at += span;
    }
    DisposeHandle(gScrap.handle);
    gScrap.handle = fresh;
    gScrap.size = static_cast<uint32_t>(kept);
  }
  if (loaded == 1 && UnLoadscrap() != 0) ShowErrorAlert("%s", "ScapManager: OxelPurgeScrap: UnLoadscrap Error");
}

int32_t UnLoadscrap() {
  if (gScrap.state != kScrapStateInMemory) return 0;
  FILE* file = OpenOwnFile(ScrapPath().c_str(), "wb");
  if (!file) return -1;
  const size_t size = gScrap.size;
  // An empty scrap skips the write, so ScrapBytes, which may be null then, is not needed.
  const bool written = size == 0 || std::fwrite(ScrapBytes(), 1, size, file) == size;
  // A write that fails only when the buffer is flushed is a failure too: the
  // scrap stays in memory whenever the file may not hold it.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) return kScrapDiskFullErr;
  DisposeHandleRef(&gScrap.handle);
  gScrap.state = kScrapStateOnDisk;
  return 0;
}

int32_t Loadscrap() {
  if (gScrap.state == kScrapStateInMemory) return 0;
  FILE* file = OpenOwnFile(ScrapPath().c_str(), "rb");
  if (!file) return -1;
  const int64_t length = GetFileLength(file);
  // The upper limit also keeps the length within int32_t for the casts below.
  if (length < 0 || length > kMaxScrapFileSize) {
    std::fclose(file);
    WriteLogLine("ClpBoard.srp: refused, size %lld", static_cast<long long>(length));
    return -1;
  }
  Handle fresh = NewHandleTagged(static_cast<int32_t>(length), kLoadedTag);
  if (!fresh) {
    std::fclose(file);
    return -1;
  }
  const bool read = length == 0 || std::fread(*fresh, 1, static_cast<size_t>(length), file) ==
                                       static_cast<size_t>(length);
  std::fclose(file);
  if (!read) {
    DisposeHandle(fresh);
    return -1;
  }
  // The file is outside data: only whole, consistent records are kept.
  const int32_t valid = ValidScrapPrefix(reinterpret_cast<const uint8_t*>(*fresh), static_cast<int32_t>(length));
  if (valid != length) {
    WriteLogLine("ClpBoard.srp: damaged record at byte %d, %lld bytes dropped", static_cast<int>(valid),
                 static_cast<long long>(length - valid));
    SetHandleSize(fresh, valid);
  }
  // The old block is given up only now that the new one is complete, so each failure above leaves
  // the scrap as it was.
  if (gScrap.handle) DisposeHandle(gScrap.handle);
  gScrap.handle = fresh;
  gScrap.size = static_cast<uint32_t>(valid);
  gScrap.state = kScrapStateInMemory;
  return 0;
}

// ---- The desktop clipboard ----

void ImportPasteboardToScrap() {
  const PasteboardProcs& pasteboard = Pasteboard();
  if (!pasteboard.GetText) return;
  char* text = pasteboard.GetText();
  if (!text) return;
  // An empty or text-less desktop clipboard leaves the scrap's text alone: on
  // X11 the clipboard is empty whenever its last owner has quit.
  if (*text) {
    int32_t units = 0;
    uint16_t* utf16 = Utf8ToUtf16(text, 0, static_cast<int32_t>(std::strlen(text)), &units);
    if (utf16 && units > 0) {
      // Both types go only once the conversion has succeeded, so text that cannot be converted
      // leaves the scrap alone. Removing them first matters because Getscrap returns the first
      // record of a type, and Putscrap appends. For "Café" the records hold 8 bytes of UTF-16 and
      // 4 of Mac Roman.
      OxelPurgeScrap(kScrapTextType);
      OxelPurgeScrap(kScrapUnicodeType);
      Putscrap(units * 2, kScrapUnicodeType, utf16);
      int32_t bytes = 0;
      char* roman = Utf16ToMacRoman(utf16, 0, units, &bytes);
      if (roman) Putscrap(bytes, kScrapTextType, roman);
      ReleaseScratchBuffer(roman);
    }
    ReleaseScratchBuffer(utf16);
  }
  if (pasteboard.FreeText) pasteboard.FreeText(text);
}

void ExportScrapToPasteboard() {
  if (!Pasteboard().SetText) return;
  Handle scratch = NewHandleTagged(0, kExportTag);
  if (!scratch) return;
  char* utf8 = nullptr;
  int32_t length = Getscrap(scratch, kScrapUnicodeType, nullptr);
  // One UTF-16 unit takes two bytes, so a shorter record, like an error code, falls through to the
  // Mac Roman text. Halving the length ignores an odd last byte.
  if (length >= 2) {
    int32_t bytes = 0;
    utf8 = Utf16ToUtf8(reinterpret_cast<const uint16_t*>(*scratch), 0, length / 2, &bytes);
  } else {
    length = Getscrap(scratch, kScrapTextType, nullptr);
    if (length > 0) {
      int32_t bytes = 0;
      utf8 = MacRomanToUtf8(*scratch, 0, length, &bytes);
    }
  }
  DisposeHandle(scratch);
  // Without text to offer, the desktop clipboard keeps what it has.
  if (!utf8) return;
  Pasteboard().SetText(utf8);
  ReleaseScratchBuffer(utf8);
}

InstalledTable<PasteboardProcs>& PasteboardTable() { return gPasteboard; }

// ---- State ----

int16_t GetScrapState() { return gScrap.state; }
int16_t GetScrapCount() { return gScrap.count; }
int32_t GetScrapSize() { return static_cast<int32_t>(gScrap.size); }
Handle GetScrapHandle() { return gScrap.handle; }
const char* GetScrapFilePath() { return ScrapPath().c_str(); }

void ResetScrapForTesting() {
  if (gScrap.handle) DisposeHandle(gScrap.handle);
  // This clears the path too, so the next use looks the folder up again.
  gScrap = ScrapState{};
}
