// zlib glue. Inflation works in fixed rounds of one 64 KiB buffer, so the
// memory it takes does not depend on what the input claims.
#include "foundation/codecs/zlib_handles.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "foundation/host/logs.h"
#include "foundation/memory/memory.h"

namespace {

constexpr uInt kRoundSize = 64 * 1024;
constexpr int kAnyHeaderWindowBits = 32 + 15;  // zlib or gzip header, 15-bit window

// Appending round by round would copy the whole output again for every
// round; the handle grows by doubling instead and is trimmed at the end.
struct GrowingHandle {
  // The handle's size is the capacity and used counts the valid bytes at its start. Whatever lies
  // beyond used is meaningless until the owner trims the handle.
  Handle handle;
  int64_t used;
};

// A non-zero answer makes InflateWithCallback stop with Z_STREAM_ERROR, so running out of memory
// here is reported under that code.
int AppendChunkGrowing(void* context, const void* bytes, int32_t count) {
  auto* out = static_cast<GrowingHandle*>(context);
  const int64_t need = out->used + count;
  if (need > INT32_MAX) return 1;
  const int64_t capacity = GetHandleSize(out->handle);
  if (need > capacity) {
    // Starting from an empty handle, full rounds of 65536 bytes give capacities of 65536, 131072
    // and then 262144 for a need of 196608. The cap keeps the doubled size within the 32-bit
    // handle size.
    const int64_t grown = std::min<int64_t>(INT32_MAX, std::max<int64_t>(need, capacity * 2));
    SetHandleSize(out->handle, static_cast<int32_t>(grown));
    if (MemError() != noErr) return 1;
  }
  // The handle is dereferenced only after the resize, since growing may move its block.
  std::memcpy(*out->handle + out->used, bytes, static_cast<size_t>(count));
  out->used = need;
  return 0;
}

}  // namespace

int InflateWithCallback(InflateChunkProc callback, void* context, const void* input, int64_t inputLength,
                        int64_t maxOutput) {
  // zlib counts its input in a uInt, and all of it is handed over at once. A null input is
  // accepted only with length 0.
  if (inputLength < 0 || inputLength > UINT_MAX || (!input && inputLength > 0)) return Z_BUF_ERROR;
  Bytef* round = reinterpret_cast<Bytef*>(NewPtrTagged(kRoundSize, MakeTag("apd1")));
  if (!round) return Z_MEM_ERROR;
  z_stream stream = {};
  stream.next_in = static_cast<Bytef*>(const_cast<void*>(input));
  stream.avail_in = static_cast<uInt>(inputLength);
  int result = inflateInit2(&stream, kAnyHeaderWindowBits);
  if (result != Z_OK) {
    DisposePtrTagged(round);
    return result;
  }
  int64_t total = 0;
  do {
    stream.next_out = round;
    stream.avail_out = kRoundSize;
    // Z_OK means that more may follow. Once a cut-off input is used up, a call that makes no
    // progress returns Z_BUF_ERROR, which ends the loop instead of repeating it forever.
    result = inflate(&stream, Z_SYNC_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) break;
    const int32_t produced = static_cast<int32_t>(kRoundSize - stream.avail_out);
    total += produced;
    // Checked before the callback runs, so it never receives more than maxOutput bytes in total.
    // An output of exactly maxOutput passes.
    if (total > maxOutput) {
      result = Z_MEM_ERROR;
      break;
    }
    // Without a callback the data is still inflated and measured against the limit, then dropped.
    if (produced > 0 && callback && callback(context, round, produced) != 0) {
      result = Z_STREAM_ERROR;
      break;
    }
  } while (result == Z_OK);
  const int endResult = inflateEnd(&stream);
  DisposePtrTagged(round);
  // Reaching the end of the stream is the only way to 0. Input bytes after that end are ignored.
  return result == Z_STREAM_END ? endResult : result;
}

int AppendChunkToHandle(void* handle, const void* bytes, int32_t count) {
  return AppendToHandle(bytes, static_cast<Handle>(handle), count) == noErr ? 0 : 1;
}

// The caller owns the handle even when *status reports an error, and must look at *status to know
// whether the data is complete.
Handle InflateToHandle(const void* input, int64_t inputLength, int64_t maxOutput, int* status) {
  GrowingHandle grow = {NewHandleTagged(0, MakeTag("data")), 0};
  if (!grow.handle) {
    *status = Z_MEM_ERROR;
    return nullptr;
  }
  *status = InflateWithCallback(AppendChunkGrowing, &grow, input, inputLength, maxOutput);
  SetHandleSize(grow.handle, static_cast<int32_t>(grow.used));  // a trim: cannot fail
  return grow.handle;
}

Handle ZipDecodeHandle(Handle handle) {
  if (!handle) return nullptr;
  GrowingHandle grow = {NewEmptyDataHandle(), 0};
  Handle out = grow.handle;
  int result = Z_MEM_ERROR;
  // No limit is passed, so kMaxInflatedSize applies.
  if (out) result = InflateWithCallback(AppendChunkGrowing, &grow, *handle, GetHandleSize(handle));
  if (result == Z_OK) {
    SetHandleSize(out, static_cast<int32_t>(grow.used));
    if (MemError() != noErr) result = Z_MEM_ERROR;
  }
  // Unlike InflateToHandle, a stream that fails part way yields nothing: the partial output is
  // disposed.
  if (result != Z_OK) {
    DebugPrintf("ZipDecodeHandle err %d", result);
    if (out) DisposeHandle(out);
    out = nullptr;
  }
  DisposeHandle(handle);
  return out;
}

Handle OxelZipHandleAndFree(Handle handle) {
  if (!handle) return nullptr;
  const int32_t size = GetHandleSize(handle);
  // The worst-case size for this input, so a single compress call has enough room even for data
  // that does not shrink.
  const uLong room = compressBound(static_cast<uLong>(size));
  int result = Z_MEM_ERROR;
  Handle out = room <= INT32_MAX ? NewDataHandle(static_cast<int32_t>(room)) : nullptr;
  if (out) {
    // Goes in as the room available and comes back as the compressed size, to which the handle is
    // then trimmed.
    uLongf length = room;
    result = compress(reinterpret_cast<Bytef*>(*out), &length, reinterpret_cast<const Bytef*>(*handle),
                      static_cast<uLong>(size));
    if (result == Z_OK) {
      SetHandleSize(out, static_cast<int32_t>(length));
      if (MemError() != noErr) result = Z_MEM_ERROR;
    }
  }
  if (result != Z_OK) {
    WriteLogLine("OxelZipHandleAndFree :  error %d", result);
    if (out) DisposeHandle(out);
    return nullptr;  // the data stays with the caller
  }
  // The input is given up only now that the output is complete, which is what lets the failure
  // path leave it with the caller.
  DisposeHandle(handle);
  return out;
}

Handle NewDataHandle(int32_t size) { return NewHandleTagged(size, MakeTag("data")); }

Handle NewEmptyDataHandle() { return NewHandleTagged(0, MakeTag("data")); }

Ptr CodecNewPtr(int32_t size) { return NewPtrTagged(size, MakeTag("apd1")); }

Ptr CodecNewPtrClear(int32_t size) { return NewPtrClearTagged(size, MakeTag("ApD1")); }

// Takes the variable's address so that it can be nulled; a second call on the same variable then
// does nothing.
void CodecDisposePtrRef(Ptr* pointerVariable) {
  if (pointerVariable && *pointerVariable) {
    DisposePtrTagged(*pointerVariable);
    *pointerVariable = nullptr;
  }
}

void CodecDisposeHandleRef(Handle* handleVariable) {
  if (handleVariable && *handleVariable) {
    DisposeHandle(*handleVariable);
    *handleVariable = nullptr;
  }
}

// A null source counts as empty and succeeds.
OSErr CodecAppendHandle(Handle source, Handle destination) {
  if (!source) return noErr;
  return AppendToHandle(*source, destination, GetHandleSize(source));
}

// The source is disposed even when appending fails, so the caller must not use it afterwards. The
// destination stays with the caller.
OSErr AppendHandleAndDispose(Handle source, Handle destination) {
  const OSErr error = CodecAppendHandle(source, destination);
  if (source) DisposeHandle(source);
  return error;
}

OSErr CodecAppendBytes(const void* bytes, Handle handle, int32_t count) {
  return AppendToHandle(bytes, handle, count);
}

// Shifting makes the order independent of the host: 0x01020304 is appended as 01 02 03 04.
OSErr HandleAppendInt32BE(Handle handle, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return AppendToHandle(bytes, handle, 4);
}

OSErr HandleAppendByte(Handle handle, uint8_t byte) { return AppendToHandle(&byte, handle, 1); }

int32_t CodecHandleSize(Handle handle) { return GetHandleSize(handle); }

void CodecBlockMove(const void* source, void* destination, int32_t count) { BlockMove(source, destination, count); }
