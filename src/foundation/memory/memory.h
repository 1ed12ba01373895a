// Pointer blocks and handles, with the last memory error kept for MemError.
// Sizes and counts are signed 32-bit; a size is never negative.
#pragma once
#include "foundation/types.h"

// Pointer blocks: plain heap blocks of exactly the requested size.
Ptr NewPtrTagged(int32_t size, FourCharTag tag);
Ptr NewPtrClearTagged(int32_t size, FourCharTag tag);
void DisposePtrTagged(void* pointer);
Ptr NewPtr(int32_t size);
Ptr NewPtrThreadSafe(int32_t size);
void DisposePtr(void* pointer);
void DisposePtrThreadSafe(void* pointer);
Ptr ReallocPtr(void* pointer, int32_t newSize);
Ptr DuplicatePointer(const void* pointer, int32_t size);
void DisposePtrRef(Ptr* pointerVariable);

// Handles.
Handle NewHandleTagged(int32_t size, FourCharTag tag);
Handle NewHandleClearTagged(int32_t size, FourCharTag tag);
Handle NewTempHandle(int32_t size);
void DisposeHandle(Handle handle);
void DisposeTempHandle(Handle handle);
void DisposeHandleRef(Handle* handleVariable);
int32_t GetHandleSize(Handle handle);
void SetHandleSize(Handle handle, int32_t newSize);
int16_t SetHandleSizeReported(Handle handle, int32_t newSize);
OSErr AppendToHandle(const void* source, Handle handle, int32_t count);
OSErr HandAndHand(Handle source, Handle destination);
Handle HandToHand(Handle handle);
Handle DuplicateHandle(Handle handle);
int16_t CopyHandleInto(Handle source, Handle destination);
void HLock(Handle handle);
void HUnlock(Handle handle);
int8_t HGetState(Handle handle);
void HSetState(Handle handle, int8_t state);
int8_t LockHandleSaveState(Handle handle);
int8_t LockHandleSaveStateAlt(Handle handle);
void RestoreHandleState(Handle handle, int8_t savedState);

// Errors, copying and figures.
OSErr MemError();
OSErr AppMemError();
int16_t ReportMemoryError();
void BlockMove(const void* source, void* destination, int32_t count);
void* MoveMemory(void* destination, const void* source, int32_t count);
void* FillMemory(void* pointer, int32_t count, uint8_t value);
int32_t FreeMem();
int32_t MaxMem();
int16_t PurgeSpace(int32_t* total, int32_t* contiguous);
int32_t GetAvailableMemory();

// Out-of-memory reports from threads other than the main one are held back:
// the main thread shows them here (the main loop calls it on every pass).
void ShowPendingMemoryAlerts();

// The memory manager's bracket: a real, recursive lock.
void LockMemoryManager();
void UnlockMemoryManager();

// Test hooks: make the next `count` heap requests fail, and count chunks.
void FailNextAllocationsForTesting(int32_t count);
int32_t CountHandleChunksForTesting();
int32_t HandleChunkRecordsForTesting(int32_t index);  // 0 past the last chunk
void SetMemErrorForTesting(OSErr error);
