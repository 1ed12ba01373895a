/*
 * Moves bits most significant first between callers and a byte store reached through callbacks,
 * with two ready stores: a growable Handle and a fixed buffer. ReadBits and WriteBits work on
 * currentByte and bitMask and call getByte or putByte once per eight bits. The block callbacks
 * readBytes and writeBytes go straight to position and bypass that bit state, so a writer must
 * flush before mixing the two. Seeking and closing a handle writer flush by themselves.
 */
#include "synth/samples/bit_stream.h"

#include <cstring>
#include <new>

#include "foundation/memory/memory.h"

namespace {

constexpr FourCharTag kStreamTag = 0x706B7366;  // 'pksf'

Handle HandleOf(BitStream* s) { return static_cast<Handle>(s->user); }

int HandleGetByte(BitStream* s) {
  Handle h = HandleOf(s);
  if (s->position >= static_cast<uint32_t>(GetHandleSize(h))) return -1;
  // Through uint8_t, so that a stored 0xFF comes back as 255 and not as the -1 that means the end.
  return static_cast<uint8_t>((*h)[s->position++]);
}

bool HandleReserve(BitStream* s, uint32_t end) {
  Handle h = HandleOf(s);
  if (end <= static_cast<uint32_t>(GetHandleSize(h))) return true;
  // The size passed on is end + 4096 and must still fit int32_t. The slack spares a resize per
  // byte: the first byte put into an empty handle makes it 4097 bytes, and the next 4096 puts fit.
  // HandleClose cuts off the rest.
  if (end > 0x7FFFFFFFu - 4096) return false;
  SetHandleSize(h, static_cast<int32_t>(end + 4096));
  return MemError() == noErr;
}

bool HandlePutByte(uint8_t byte, BitStream* s) {
  if (!HandleReserve(s, s->position + 1)) return false;
  (*HandleOf(s))[s->position++] = static_cast<char>(byte);
  return true;
}

bool HandleReadBytes(void* buffer, uint32_t count, BitStream* s) {
  const uint32_t size = static_cast<uint32_t>(GetHandleSize(HandleOf(s)));
  if (s->position > size || count > size - s->position) return false;
  std::memcpy(buffer, *HandleOf(s) + s->position, count);
  s->position += count;
  return true;
}

bool HandleWriteBytes(const void* buffer, uint32_t count, BitStream* s) {
  // The count is compared before the addition, so that position + count stays in the int32_t
  // range. The handle is dereferenced only after the reserve, since resizing may move its block.
  if (count > 0x7FFFFFFFu - s->position || !HandleReserve(s, s->position + count)) return false;
  if (count > 0) std::memcpy(*HandleOf(s) + s->position, buffer, count);
  s->position += count;
  return true;
}

void AnySeek(BitStream* s, uint32_t position) {
  // The pending bits belong at the old position, so they go out before it changes.
  if (s->writer) FlushBitWriter(s);
  s->position = position;
  ResetBitState(s);
}

uint32_t HandleSizeOf(BitStream* s) { return static_cast<uint32_t>(GetHandleSize(HandleOf(s))); }

void HandleClose(BitStream* s) {
  if (s->writer) {
    // The flush comes before the cut because it may advance position by one byte. Whatever lies
    // beyond the current position is dropped, even if it was written before a seek back.
    FlushBitWriter(s);
    SetHandleSize(HandleOf(s), static_cast<int32_t>(s->position));
  }
}

uint8_t* BufferOf(BitStream* s) { return static_cast<uint8_t*>(s->user); }

int BufferGetByte(BitStream* s) { return s->position < s->size ? BufferOf(s)[s->position++] : -1; }

bool BufferPutByte(uint8_t byte, BitStream* s) {
  if (s->position >= s->size) return false;
  BufferOf(s)[s->position++] = byte;
  return true;
}

bool BufferReadBytes(void* buffer, uint32_t count, BitStream* s) {
  if (s->position > s->size || count > s->size - s->position) return false;
  std::memcpy(buffer, BufferOf(s) + s->position, count);
  s->position += count;
  return true;
}

bool BufferWriteBytes(const void* buffer, uint32_t count, BitStream* s) {
  if (s->position > s->size || count > s->size - s->position) return false;
  if (count > 0) std::memcpy(BufferOf(s) + s->position, buffer, count);
  s->position += count;
  return true;
}

uint32_t BufferSizeOf(BitStream* s) { return s->size; }

}  // namespace

void ResetBitState(BitStream* stream) {
  stream->bitMask = stream->writer ? 128 : 0;
  stream->currentByte = 0;
}

BitStream* OpenBitStream(void* user, uint32_t size, BitStreamGetByte getByte, BitStreamPutByte putByte,
                         BitStreamReadBytes readBytes, BitStreamWriteBytes writeBytes, BitStreamSeek seek,
                         BitStreamSizeOf sizeOf, BitStreamClose close, uint32_t startPosition, bool writer) {
  Ptr block = NewPtrClearTagged(sizeof(BitStream), kStreamTag);
  if (!block) return nullptr;
  auto* s = new (block) BitStream;
  s->user = user;
  s->size = size;
  s->writer = writer ? 1 : 0;
  s->getByte = getByte;
  s->putByte = putByte;
  s->readBytes = readBytes;
  s->writeBytes = writeBytes;
  s->seek = seek;
  s->sizeOf = sizeOf;
  s->close = close;
  // This must precede the seek: AnySeek flushes a writer, and a bitMask still at 0 would put a
  // stray zero byte.
  ResetBitState(s);
  s->seek(s, startPosition);
  return s;
}

BitStream* OpenHandleBitStream(Handle handle, uint32_t startPosition, bool writer) {
  if (!handle) return nullptr;
  return OpenBitStream(handle, 0, HandleGetByte, HandlePutByte, HandleReadBytes, HandleWriteBytes, AnySeek,
                       HandleSizeOf, HandleClose, startPosition, writer);
}

// There is no close procedure here, so a partial last byte reaches the buffer only through
// FlushBitWriter or a seek.
BitStream* OpenBufferBitStream(void* buffer, uint32_t size, uint32_t startPosition, bool writer) {
  if (!buffer && size > 0) return nullptr;
  return OpenBitStream(buffer, size, BufferGetByte, BufferPutByte, BufferReadBytes, BufferWriteBytes, AnySeek,
                       BufferSizeOf, nullptr, startPosition, writer);
}

void CloseBitStream(BitStream* stream) {
  if (!stream) return;
  if (stream->close) stream->close(stream);
  stream->~BitStream();
  DisposePtrTagged(stream);
}

uint32_t ReadBits(BitStream* stream, int n) {
  uint32_t value = 0;
  for (int i = 0; i < n; ++i) {
    if (stream->bitMask == 0) {
      const int byte = stream->getByte(stream);
      if (byte < 0) {
        stream->ended = 1;
        stream->currentByte = 0;
      } else {
        stream->currentByte = static_cast<uint8_t>(byte);
      }
      // Set at the end too, so getByte is asked again only after eight missing bits.
      stream->bitMask = 128;
    }
    value = (value << 1) | ((stream->currentByte & stream->bitMask) ? 1u : 0u);
    stream->bitMask >>= 1;
  }
  return value;
}

// Writing 5 with n = 3 to a fresh writer leaves currentByte at 0xA0 and bitMask at 16; a flush
// then puts 0xA0, its low bits padded with zeros.
bool WriteBits(BitStream* stream, uint32_t value, int n) {
  for (int i = n - 1; i >= 0; --i) {
    if ((value >> i) & 1u) stream->currentByte |= stream->bitMask;
    stream->bitMask >>= 1;
    if (stream->bitMask == 0) {
      if (!stream->putByte(stream->currentByte, stream)) return false;
      stream->bitMask = 128;
      stream->currentByte = 0;
    }
  }
  return true;
}

bool FlushBitWriter(BitStream* stream) {
  bool ok = true;
  if (stream->bitMask != 128) ok = stream->putByte(stream->currentByte, stream);
  stream->bitMask = 128;
  stream->currentByte = 0;
  return ok;
}
