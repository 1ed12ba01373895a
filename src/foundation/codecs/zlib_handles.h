// zlib on whole handles, for the image codecs and handle compression, and the
// small handle and pointer helpers the codecs use with their own tags.
#pragma once
#include <cstdint>

#include "foundation/types.h"

// Receives each chunk of inflated bytes; a non-zero answer stops inflation.
using InflateChunkProc = int (*)(void* context, const void* bytes, int32_t count);

// Inflation never produces more than this unless asked: a small input that
// claims gigabytes fails instead of filling the memory.
constexpr int64_t kMaxInflatedSize = int64_t{256} << 20;

// Inflates a zlib- or gzip-wrapped input in bounded rounds, passing every
// chunk to the callback. 0, or a zlib error code: Z_DATA_ERROR for damaged
// data, Z_BUF_ERROR when the input ends before the stream does, Z_MEM_ERROR
// when the output would pass maxOutput, Z_STREAM_ERROR when the callback
// stopped it.
int InflateWithCallback(InflateChunkProc callback, void* context, const void* input, int64_t inputLength,
                        int64_t maxOutput = kMaxInflatedSize);
// Callback appending the chunk to the handle given as context.
int AppendChunkToHandle(void* handle, const void* bytes, int32_t count);
// Inflates into a new 'data' handle, which grows by doubling and is trimmed
// to what was produced (kept also when the stream fails part way). *status
// gets InflateWithCallback's answer. Null only when no handle could be made.
Handle InflateToHandle(const void* input, int64_t inputLength, int64_t maxOutput, int* status);

// A new 'data' handle with the inflated data, or null. The input handle is
// disposed in every case.
Handle ZipDecodeHandle(Handle handle);
// A new 'data' handle with the zlib-compressed data; the input handle is then
// disposed. Null on failure, and the input handle stays with the caller.
Handle OxelZipHandleAndFree(Handle handle);

Handle NewDataHandle(int32_t size);
Handle NewEmptyDataHandle();
Ptr CodecNewPtr(int32_t size);       // 'apd1'
Ptr CodecNewPtrClear(int32_t size);  // zero-filled, 'ApD1'
void CodecDisposePtrRef(Ptr* pointerVariable);
void CodecDisposeHandleRef(Handle* handleVariable);
OSErr CodecAppendHandle(Handle source, Handle destination);
OSErr AppendHandleAndDispose(Handle source, Handle destination);
OSErr CodecAppendBytes(const void* bytes, Handle handle, int32_t count);
OSErr HandleAppendInt32BE(Handle handle, uint32_t value);  // most significant byte first
OSErr HandleAppendByte(Handle handle, uint8_t byte);
int32_t CodecHandleSize(Handle handle);
void CodecBlockMove(const void* source, void* destination, int32_t count);
