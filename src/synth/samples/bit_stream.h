// A bit stream over byte callbacks, so that one decoder reads from a score
// file or from memory and writes into a track or into a handle. Bits go most
// significant first. A reader's bitMask is 0 when the next bit needs a new
// byte; a writer's is 128 when nothing is pending.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct BitStream;
using BitStreamGetByte = int (*)(BitStream* stream);  // negative at the end
using BitStreamPutByte = bool (*)(uint8_t byte, BitStream* stream);
using BitStreamReadBytes = bool (*)(void* buffer, uint32_t count, BitStream* stream);
using BitStreamWriteBytes = bool (*)(const void* buffer, uint32_t count, BitStream* stream);
using BitStreamSeek = void (*)(BitStream* stream, uint32_t position);
using BitStreamSizeOf = uint32_t (*)(BitStream* stream);
using BitStreamClose = void (*)(BitStream* stream);

struct BitStream {
  void* user = nullptr;
  uint32_t position = 0;
  uint32_t size = 0;
  uint8_t writer = 0;
  uint8_t bitMask = 0;
  uint8_t currentByte = 0;
  // Set when a fetched byte came back negative; the decoder checks it.
  uint8_t ended = 0;
  BitStreamGetByte getByte = nullptr;
  BitStreamPutByte putByte = nullptr;
  BitStreamReadBytes readBytes = nullptr;
  BitStreamWriteBytes writeBytes = nullptr;
  BitStreamSeek seek = nullptr;
  BitStreamSizeOf sizeOf = nullptr;
  BitStreamClose close = nullptr;
};

// Null when out of memory. Every procedure but close must be given.
BitStream* OpenBitStream(void* user, uint32_t size, BitStreamGetByte getByte, BitStreamPutByte putByte,
                         BitStreamReadBytes readBytes, BitStreamWriteBytes writeBytes, BitStreamSeek seek,
                         BitStreamSizeOf sizeOf, BitStreamClose close, uint32_t startPosition, bool writer);
// Over a growable handle; close cuts the handle to the written position.
BitStream* OpenHandleBitStream(Handle handle, uint32_t startPosition, bool writer);
// Over a fixed buffer of size bytes; writes past its end are refused.
BitStream* OpenBufferBitStream(void* buffer, uint32_t size, uint32_t startPosition, bool writer);
void CloseBitStream(BitStream* stream);

void ResetBitState(BitStream* stream);
// n is 0..32; 0 gives 0. Past the end the missing bits read as 0 and
// `ended` is set.
uint32_t ReadBits(BitStream* stream, int n);
// The low n bits of value, most significant first (n is 0..32).
bool WriteBits(BitStream* stream, uint32_t value, int n);
bool FlushBitWriter(BitStream* stream);
