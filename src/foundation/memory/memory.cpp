// Pointer blocks and handles. Handles are master records in chunks that are
// never freed, so a handle never moves; only its data block does.
#include "foundation/memory/memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include "foundation/host/host_procs.h"
#include "foundation/host/error_report.h"

namespace {

// A record's flags are either this or 0, which is how DisposeHandle recognises a record that was
// already freed.
constexpr uint16_t kInUse = 0x80;
constexpr uint32_t kFirstChunkRecords = 65000;
constexpr uint32_t kLaterChunkRecords = 20000;

// The data pointer must stay the first field: a handle is the address of that field, and RecordOf
// turns it straight back into the record.
struct MasterRecord {
  char* data;            // in a free record: the next free record of the chunk
  uint32_t size;
  uint16_t flags;
  uint32_t reserved;
  union {
    int64_t sizeCopy;    // while in use
    MasterRecord* prev;  // while free
  } link;
};

// Allocated as one block, with the array running on past its declared single element. Chunks stay
// linked in order of creation.
struct MasterRecordChunk {
  uint32_t count;
  MasterRecordChunk* next;
  MasterRecord* freeHead;  // the records freed, last freed first
  uint32_t fresh;          // records [fresh, count) were never handed out
  MasterRecord records[1];  // `count` records in all
};

MasterRecordChunk* gFirstChunk = nullptr;
MasterRecordChunk* gLastChunk = nullptr;
// Written by every thread that allocates, read by the main thread's MemError.
std::atomic<OSErr> gMemError{noErr};
// Recursive because the locked functions call each other: NewHandleTagged holds it while NewChunk
// takes it again through NewPtrClearTagged.
std::recursive_mutex gMemoryLock;
std::atomic<int32_t> gFailNext{0};
std::atomic<bool> gPendingOutOfMemoryAlert{false};
// Taken during static initialisation, so the main thread is whichever thread runs that.
const std::thread::id gMainThread = std::this_thread::get_id();

MasterRecord* RecordOf(Handle h) { return reinterpret_cast<MasterRecord*>(h); }
Handle HandleOf(MasterRecord* r) { return &r->data; }

void* HeapAllocate(size_t size) {
  if (gFailNext.load() > 0) {
    gFailNext.fetch_sub(1);
    return nullptr;
  }
  return std::malloc(size);
}

// Zeroed by the allocator: a large block comes straight from the system's
// zero pages, so the pages nobody writes are never touched.
void* HeapAllocateClear(size_t size) {
  if (gFailNext.load() > 0) {
    gFailNext.fetch_sub(1);
    return nullptr;
  }
  return std::calloc(1, size);
}

void* HeapReallocate(void* block, size_t size) {
  if (gFailNext.load() > 0) {
    gFailNext.fetch_sub(1);
    return nullptr;
  }
  return std::realloc(block, size);
}

bool OnMainThread() { return std::this_thread::get_id() == gMainThread; }

// The flag does not count: several failures on other threads before the next
// ShowPendingMemoryAlerts give one alert.
void ReportOutOfMemory() {
  // A modal alert must never open from the audio side: hold it for the main thread.
  if (OnMainThread()) ShowErrorAlert("%s", "NewPtr: plus de place memoire");
  else gPendingOutOfMemoryAlert = true;
}

// Judges the address alone and never reads through it, so a foreign pointer can be tested. An
// address inside a chunk that is not the start of a record is refused too.
MasterRecordChunk* FindOwningChunk(MasterRecord* r) {
  for (MasterRecordChunk* c = gFirstChunk; c; c = c->next) {
    MasterRecord* first = &c->records[0];
    MasterRecord* last = &c->records[c->count - 1];
    if (r >= first && r <= last) {
      const auto offset = reinterpret_cast<uintptr_t>(r) - reinterpret_cast<uintptr_t>(first);
      return offset % sizeof(MasterRecord) == 0 ? c : nullptr;
    }
  }
  return nullptr;
}

MasterRecordChunk* NewChunk() {
  const uint32_t count = gFirstChunk ? kLaterChunkRecords : kFirstChunkRecords;
  // Measured from the start of the array, so the one declared record is not counted twice.
  const size_t bytes = offsetof(MasterRecordChunk, records) + sizeof(MasterRecord) * count;
  // Zeroed by the allocator and handed out in order: the first chunk's 2 MB
  // are touched only as far as records are used, not all at start-up.
  auto* chunk = reinterpret_cast<MasterRecordChunk*>(NewPtrClearTagged(static_cast<int32_t>(bytes), MakeTag("mstr")));
  if (!chunk) return nullptr;
  // Only the count needs setting: the zeroed block already means no next chunk, no freed records
  // and fresh at 0.
  chunk->count = count;
  if (gLastChunk) gLastChunk->next = chunk;
  else gFirstChunk = chunk;
  gLastChunk = chunk;
  return chunk;
}

// Resizes a record's data exactly as SetHandleSize does; the old block
// survives a failure.
void ResizeRecord(MasterRecord* r, int32_t newSize) {
  gMemError = noErr;
  if (newSize < 0) {
    gMemError = memFullErr;
    return;
  }
  // An unchanged size needs no work, unless the record has a size but no block; then a block is
  // still allocated below.
  if (static_cast<uint32_t>(newSize) == r->size && (newSize == 0 || r->data)) return;
  if (newSize == 0) {
    // Freed here because realloc with size 0 differs between C libraries. The handle itself stays
    // valid, with null data.
    std::free(r->data);
    r->data = nullptr;
  } else if (!r->data) {
    char* block = NewPtr(newSize);
    if (!block) return;  // NewPtr set -108 and reported
    r->data = block;
  } else {
    // Unlike the NewPtr branch, this one neither tries twice nor shows an alert; a failure is seen
    // only through MemError.
    char* block = static_cast<char*>(HeapReallocate(r->data, static_cast<size_t>(newSize)));
    if (!block) {
      gMemError = memFullErr;
      return;
    }
    r->data = block;
  }
  // Reached only on success, so after a failure the size still matches the old block.
  r->size = static_cast<uint32_t>(newSize);
  r->link.sizeCopy = newSize;
}

}  // namespace

// Lets a caller hold several memory calls together; calls made meanwhile on the same thread do not
// block. Each lock needs its own unlock on that thread.
void LockMemoryManager() { gMemoryLock.lock(); }
void UnlockMemoryManager() { gMemoryLock.unlock(); }

// ---- Pointer blocks ----

namespace {

Ptr AllocatePtr(int32_t size, bool clear) {
  gMemError = noErr;
  // Null with noErr: after a request for 0 bytes, only MemError tells this from a failure.
  if (size == 0) return nullptr;
  if (size < 0) {
    gMemError = memFullErr;
    return nullptr;
  }
  auto allocate = clear ? HeapAllocateClear : HeapAllocate;
  void* block = allocate(static_cast<size_t>(size));
  // One more try before the failure is reported.
  if (!block) block = allocate(static_cast<size_t>(size));
  if (!block) {
    ReportOutOfMemory();
    // Set after the report, since an allocation made while the alert is up could overwrite the
    // code.
    gMemError = memFullErr;
    return nullptr;
  }
  return static_cast<Ptr>(block);
}

}  // namespace

// Takes no lock itself; the handle functions call it with the lock already held.
Ptr NewPtr(int32_t size) { return AllocatePtr(size, false); }

Ptr NewPtrThreadSafe(int32_t size) {
  std::lock_guard<std::recursive_mutex> lock(gMemoryLock);
  return NewPtr(size);
}

// The tag is ignored and not stored with the block, so it cannot be read back later.
Ptr NewPtrTagged(int32_t size, FourCharTag) { return NewPtrThreadSafe(size); }

Ptr NewPtrClearTagged(int32_t size, FourCharTag) {
  std::lock_guard<std::recursive_mutex> lock(gMemoryLock);
  return AllocatePtr(size, true);
}

void DisposePtr(void* pointer) {
  // Null is recorded as an error here, whereas DisposePtrTagged skips null and leaves the last
  // error code alone.
  gMemError = pointer ? noErr : memWZErr;
  std::free(pointer);
}

void DisposePtrThreadSafe(void* pointer) {
  std::lock_guard<std::recursive_mutex> lock(gMemoryLock);
  DisposePtr(pointer);
}

void DisposePtrTagged(void* pointer) {
  if (pointer) DisposePtrThreadSafe(pointer);
}

Ptr ReallocPtr(void* pointer, int32_t newSize) {
  gMemError = noErr;
  if (newSize < 0) {
    gMemError = memFullErr;
    return nullptr;
  }
  if (!pointer) return NewPtr(newSize);
  // Size 0 asks for 1 byte, so an existing block shrinks to a valid pointer and null keeps meaning
  // failure. Without an old block, size 0 gives null through NewPtr.
  void* block = HeapReallocate(pointer, newSize ? static_cast<size_t>(newSize) : 1);
  if (!block) {
    gMemError = memFullErr;
    return nullptr;  // the old block is still valid
  }
  return static_cast<Ptr>(block);
}

// A size of 0 gives null without an error. The error code is reported before the null test, so a
// failure is announced even if the caller ignores the result.
Ptr DuplicatePointer(const void* pointer, int32_t size) {
  if (!pointer) return nullptr;
  Ptr copy = NewPtrTagged(size, MakeTag("DUPP"));
  ReportMemoryError();
  if (!copy) return nullptr;
  std::memcpy(copy, pointer, static_cast<size_t>(size));
  return copy;
}

void DisposePtrRef(Ptr* pointerVariable) {
  if (pointerVariable && *pointerVariable) {
    DisposePtrTagged(*pointerVariable);
    *pointerVariable = nullptr;
  }
}

// ---- Handles ----

Handle NewHandleTagged(int32_t size, FourCharTag) {
  std::lock_guard<std::recursive_mutex> lock(gMemoryLock);
  if (size < 0) {
    gMemError = memFullErr;
    return nullptr;
  }
  // Takes the earliest chunk with a freed or never used record; a new chunk is made only when all
  // are full.
  MasterRecordChunk* chunk = gFirstChunk;
  while (chunk && !chunk->freeHead && chunk->fresh == chunk->count) chunk = chunk->next;
  if (!chunk) {
    chunk = NewChunk();
    if (!chunk) return nullptr;
  }
  // The data comes before the record is taken, so a failure leaves the chunk's free list and fresh
  // mark untouched. Size 0 gives a valid handle whose data is null.
  char* block = nullptr;
  if (size != 0) {
    block = NewPtr(size);
    if (!block) {
      gMemError = memFullErr;
      return nullptr;
    }
  }
  // A freed record first, then the next never used: the order a list
  // threaded through the whole chunk at its start gave.
  MasterRecord* r = chunk->freeHead;
  if (r) {
    // The link must be read before the data field is overwritten with the new block.
    chunk->freeHead = reinterpret_cast<MasterRecord*>(r->data);
    if (chunk->freeHead) chunk->freeHead->link.prev = nullptr;
  } else {
    r = &chunk->records[chunk->fresh++];
  }
  r->flags = kInUse;
  r->size = static_cast<uint32_t>(size);
  r->data = block;
  r->reserved = 0;
  r->link.sizeCopy = size;
  gMemError = noErr;
  return HandleOf(r);
}

Handle NewHandleClearTagged(int32_t size, FourCharTag tag) {
  Handle h = NewHandleTagged(size, tag);
  // An empty handle has no block to clear, hence the test of *h.
  if (h && *h) std::memset(*h, 0, static_cast<size_t>(size));
  return h;
}

Handle NewTempHandle(int32_t size) { return NewHandleClearTagged(size, MakeTag("mtmp")); }

void DisposeHandle(Handle handle) {
  if (!handle) return;
  std::lock_guard<std::recursive_mutex> lock(gMemoryLock);
  MasterRecord* r = RecordOf(handle);
  MasterRecordChunk* chunk = FindOwningChunk(r);
  // A foreign pointer or a record already freed: touch nothing.
  if (!chunk || r->flags != kInUse) {
    gMemError = memWZErr;
    return;
  }
  // The block must go first, because the data field becomes the free-list link two lines down. The
  // record heads the list and is the next one its chunk hands out.
  std::free(r->data);
  r->flags = 0;
  r->data = reinterpret_cast<char*>(chunk->freeHead);
  r->link.prev = nullptr;
  if (chunk->freeHead) chunk->freeHead->link.prev = r;
  chunk->freeHead = r;
  gMemError = noErr;
}

void DisposeTempHandle(Handle handle) { DisposeHandle(handle); }

void DisposeHandleRef(Handle* handleVariable) {
  if (handleVariable && *handleVariable) {
    DisposeHandle(*handleVariable);
    *handleVariable = nullptr;
  }
}

// Answers 0 for a null or empty handle and leaves the error code as it was.
int32_t GetHandleSize(Handle handle) {
  if (!handle || !*handle) return 0;
  return static_cast<int32_t>(RecordOf(handle)->size);
}

void SetHandleSize(Handle handle, int32_t newSize) {
  if (!handle) {
    gMemError = memWZErr;
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(gMemoryLock);
  // The data may move, so a pointer taken from *handle before the call must be read again. The
  // handle must be live: it is not looked up in the chunks as in DisposeHandle.
  ResizeRecord(RecordOf(handle), newSize);
}

int16_t SetHandleSizeReported(Handle handle, int32_t newSize) {
  SetHandleSize(handle, newSize);
  // The sense is turned round: 1 means success here, while ReportMemoryError answers 1 for an
  // error.
  return ReportMemoryError() ? 0 : 1;
}

OSErr AppendToHandle(const void* source, Handle handle, int32_t count) {
  if (!handle || count == 0) return noErr;
  std::lock_guard<std::recursive_mutex> lock(gMemoryLock);
  if (count < 0) {
    ShowErrorAlert("%s", "BlockMove negatif");  // the copy step's refusal
    return gMemError = paramErr;
  }
  MasterRecord* r = RecordOf(handle);
  const int32_t oldSize = static_cast<int32_t>(r->size);
  // Written as a subtraction so the test itself cannot overflow: with 2147483000 bytes present
  // only 647 more fit, and a count of 1000 is refused.
  if (count > std::numeric_limits<int32_t>::max() - oldSize) return gMemError = memFullErr;
  ResizeRecord(r, oldSize + count);
  if (gMemError != noErr) return gMemError;
  if (source != r->data + oldSize) std::memmove(r->data + oldSize, source, static_cast<size_t>(count));
  return noErr;
}

OSErr HandAndHand(Handle source, Handle destination) {
  if (!source) {  // an empty source appends nothing
    gMemError = noErr;
    return noErr;
  }
  if (!destination) return gMemError = memWZErr;
  std::lock_guard<std::recursive_mutex> lock(gMemoryLock);
  // Taken before the resize: a 10-byte handle appended to itself grows to 20 and copies its first
  // 10 bytes, not 20.
  const int32_t sourceSize = GetHandleSize(source);
  MasterRecord* d = RecordOf(destination);
  const int32_t oldSize = static_cast<int32_t>(d->size);
  if (sourceSize > std::numeric_limits<int32_t>::max() - oldSize) return gMemError = memFullErr;
  ResizeRecord(d, oldSize + sourceSize);
  if (gMemError != noErr) return gMemError;
  // The source's data is read after the resize: it may be the destination.
  if (sourceSize != 0) std::memmove(d->data + oldSize, *source, static_cast<size_t>(sourceSize));
  return noErr;
}

Handle HandToHand(Handle handle) {
  if (!handle) return nullptr;
  const int32_t size = GetHandleSize(handle);
  Handle copy = NewHandleTagged(size, MakeTag("none"));
  // An empty source gives a new empty handle, so null means a null source or a failed allocation.
  if (copy && size) std::memcpy(*copy, *handle, static_cast<size_t>(size));
  return copy;
}

Handle DuplicateHandle(Handle handle) { return HandToHand(handle); }

int16_t CopyHandleInto(Handle source, Handle destination) {
  if (!destination) return -1;
  // Emptied first, so the append below amounts to a plain copy; a null source leaves the
  // destination empty. The 0 returned does not cover the append, whose outcome is in MemError.
  SetHandleSize(destination, 0);
  if (source) HandAndHand(source, destination);
  return 0;
}

// Data blocks move only when they are resized, so locking has nothing to do but clear the error
// code. HGetState accordingly answers 0 for every handle.
void HLock(Handle) { gMemError = noErr; }
void HUnlock(Handle) { gMemError = noErr; }
int8_t HGetState(Handle) {
  gMemError = noErr;
  return 0;
}
void HSetState(Handle, int8_t) {}

int8_t LockHandleSaveState(Handle handle) {
  const int8_t state = HGetState(handle);
  // HGetState gives 0, so this branch is taken each time, and HLock leaves noErr for the report
  // that follows.
  if ((state & 0x80) == 0) HLock(handle);
  ReportMemoryError();
  return state;
}

int8_t LockHandleSaveStateAlt(Handle handle) { return LockHandleSaveState(handle); }

void RestoreHandleState(Handle handle, int8_t savedState) {
  if ((savedState & 0x80) == 0) HUnlock(handle);
}

// ---- Errors, copying and figures ----

OSErr MemError() { return gMemError; }
OSErr AppMemError() { return gMemError; }

// Reports the latest error code without clearing it, so a second call with no memory call between
// reports the same error again. Call it right after the operation it is meant to check.
int16_t ReportMemoryError() {
  const OSErr err = gMemError;
  if (err == noErr) return 0;
  switch (err) {
    case -117: Collapse("%s", "Impossible de deplacer un block locke"); break;
    case -116: Collapse("%s", "Size check failed"); break;
    case -113: Collapse("%s", "Adress in zone check failed"); break;
    case -112: Collapse("%s", "Operation illegale sur un block Locke"); break;
    case -111: Collapse("%s", "Operation illegale sur un block libre "); break;
    case -109: Collapse("%s", "Operation illegale sur un NULL"); break;
    case -108: Collapse("%s", "Not enough memory in heap zone."); break;
    default: Collapse("Erreur memoire N\xC2\xB0 %d", static_cast<int>(err)); break;
  }
  return 1;
}

// The source comes first, the reverse of memmove. The two ranges may overlap, and the error code
// is not touched.
void BlockMove(const void* source, void* destination, int32_t count) {
  if (count < 0) {
    ShowErrorAlert("%s", "BlockMove negatif");
    return;
  }
  if (count == 0 || source == destination) return;
  std::memmove(destination, source, static_cast<size_t>(count));
}

void* MoveMemory(void* destination, const void* source, int32_t count) {
  if (count > 0 && source != destination) std::memmove(destination, source, static_cast<size_t>(count));
  // The answer is the end of the bytes read, not of those written, so a caller can go on to the
  // next piece of the source. A count of 0 or less gives the source itself.
  return static_cast<char*>(const_cast<void*>(source)) + (count > 0 ? count : 0);
}

void* FillMemory(void* pointer, int32_t count, uint8_t value) {
  if (count > 0) std::memset(pointer, value, static_cast<size_t>(count));
  // The address just past the filled bytes, ready for a following fill.
  return static_cast<char*>(pointer) + (count > 0 ? count : 0);
}

// Fixed figures, not measurements; PurgeSpace passes the same two on.
int32_t FreeMem() { return 16000000; }
int32_t MaxMem() { return 1073741824; }

int16_t PurgeSpace(int32_t* total, int32_t* contiguous) {
  gMemError = noErr;
  if (total) *total = FreeMem();
  if (contiguous) *contiguous = MaxMem();
  return 0;
}

int32_t GetAvailableMemory() {
  auto inMemory = FoundationHost().AudioStreamsLiveInMemory;
  // An empty slot counts as yes and gives the largest int32_t; only a layer that answers no gives
  // 0.
  return (!inMemory || inMemory()) ? 2147483647 : 0;
}

void ShowPendingMemoryAlerts() {
  // The thread test comes first, so a call from another thread does not use up the flag. The
  // exchange clears it before the alert opens, so a failure on another thread meanwhile is kept
  // for the next call.
  if (OnMainThread() && gPendingOutOfMemoryAlert.exchange(false))
    ShowErrorAlert("%s", "NewPtr: plus de place memoire");
}

// Counts single heap requests, not calls: NewPtr tries twice, so 1 is absorbed by its second try
// and 2 makes it fail. Reallocation tries once, so 1 is enough there.
void FailNextAllocationsForTesting(int32_t count) { gFailNext = count; }

int32_t CountHandleChunksForTesting() {
  int32_t n = 0;
  for (MasterRecordChunk* c = gFirstChunk; c; c = c->next) ++n;
  return n;
}

int32_t HandleChunkRecordsForTesting(int32_t index) {
  MasterRecordChunk* c = gFirstChunk;
  for (; c && index > 0; --index) c = c->next;
  // Index 0 is the first chunk, with 65000 records, and later ones have 20000. A negative index or
  // one past the last chunk gives 0.
  return c && index == 0 ? static_cast<int32_t>(c->count) : 0;
}

void SetMemErrorForTesting(OSErr error) { gMemError = error; }
