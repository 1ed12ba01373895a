// The LZW coder in both directions. Tables are allocated once per switch-on
// and none per byte; a memory failure is reported to the caller.
#include "foundation/codecs/lzw.h"

#include <cstring>

#include "foundation/memory/memory.h"

namespace {

constexpr uint16_t kFirstFreeCode = 256;
constexpr uint16_t kTableSize = 4096;
constexpr uint16_t kDecoderLastCode = 4094;  // the decoder adds no string at this code
constexpr int kOutputSize = 8192;

// ---- Encoder ----

// The strings of the current epoch, found by (string code, next byte) in an
// open-addressing table. Each slot carries its epoch, so a restart clears
// nothing: a slot of an older epoch counts as empty.
constexpr uint32_t kHashBits = 13;  // 8192 slots, over twice the strings of an epoch
constexpr uint32_t kHashMask = (1u << kHashBits) - 1;
constexpr uint32_t kLastEpoch = 0xFFF;  // the key keeps 12 bits of epoch

struct EncoderSlot {
  uint32_t key;  // epoch << 20 | string code << 8 | byte; 0 = never used
  uint16_t code;
};

struct LzwEncoderState {
  EncoderSlot slots[1u << kHashBits];
  uint32_t epoch;
  uint16_t current;
  uint16_t nextCode;
  uint8_t width;
  uint32_t bitBuffer;
  uint8_t pendingBits;
  uint16_t writeError;
  uint8_t firstByte;  // 1 until the first byte after InitLzwEncoder
};

LzwEncoderState* gEncoder = nullptr;

void LzwPutCode(uint16_t code, FILE* file) {
  LzwEncoderState& e = *gEncoder;
  e.bitBuffer = (e.bitBuffer << e.width) | code;
  e.pendingBits = static_cast<uint8_t>(e.pendingBits + e.width);
  while (e.pendingBits >= 8) {
    e.pendingBits = static_cast<uint8_t>(e.pendingBits - 8);
    const int byte = static_cast<int>((e.bitBuffer >> e.pendingBits) & 0xFF);
    if (putc_unlocked(byte, file) == EOF) e.writeError = 1;
  }
  e.bitBuffer &= (uint32_t{1} << e.pendingBits) - 1;
}

void RestartEncoderTable(LzwEncoderState& e) {
  if (++e.epoch > kLastEpoch) {
    std::memset(e.slots, 0, sizeof e.slots);
    e.epoch = 1;
  }
  e.nextCode = kFirstFreeCode;
  e.width = 9;
}

uint32_t SlotOf(uint32_t key) { return ((key & 0xFFFFF) * 2654435761u) >> (32 - kHashBits); }

// ---- Decoder ----

struct LzwEntry {
  uint16_t prefix;
  uint16_t length;
  uint8_t suffix;
  uint8_t first;  // first byte of the string
};

struct LzwDecoderState {
  LzwEntry table[kTableSize];
  uint8_t output[kOutputSize];
  uint16_t outputCount;
  uint16_t readIndex;
  uint16_t previousCode;
  uint16_t nextCode;
  uint8_t width;
  uint32_t bitBuffer;
  uint8_t bitCount;
  bool firstCall;
  bool resetPending;
  bool endReached;
};

LzwDecoderState* gDecoder = nullptr;
bool gDecoderCorrupt = false;
OSErr gDecoderError = noErr;

// The next code of the current width; false when the file ends first.
// Inlined with the code step into LzwReadByte: poorly compressible data
// takes this path for nearly every byte, and the calls were half its cost.
inline __attribute__((always_inline)) bool LzwReadCode(LzwDecoderState& d, FILE* file, uint16_t& code) {
  // Locals: the file's buffer could alias the state as far as the compiler knows.
  uint32_t bits = d.bitBuffer;
  int count = d.bitCount;
  const int width = d.width;
  while (count < width) {
    const int byte = getc_unlocked(file);
    if (byte == EOF) {
      d.bitBuffer = bits;
      d.bitCount = static_cast<uint8_t>(count);
      return false;
    }
    bits = (bits << 8) | static_cast<uint32_t>(byte);
    count += 8;
  }
  count -= width;
  code = static_cast<uint16_t>((bits >> count) & ((1u << width) - 1));
  d.bitBuffer = bits & ((uint32_t{1} << count) - 1);
  d.bitCount = static_cast<uint8_t>(count);
  return true;
}

// Puts the string of a table entry into the output buffer, first byte first.
void LzwEmitString(LzwDecoderState& d, uint16_t entry) {
  uint16_t n = d.table[entry].length;
  d.outputCount = n;
  d.readIndex = 0;
  uint8_t* out = d.output;
  while (n > 1) {
    const LzwEntry& e = d.table[entry];
    out[--n] = e.suffix;
    entry = e.prefix;
  }
  out[0] = static_cast<uint8_t>(entry);
}

// Puts the string of `code` into the output buffer and returns its first
// byte. The next free code, not yet in the table, stands for the previous
// string followed by `firstByte` (the previous string's own first byte).
inline __attribute__((always_inline)) uint8_t LzwExpandCode(LzwDecoderState& d, uint16_t previousCode, uint16_t code,
                                                            uint8_t firstByte) {
  if (code < d.nextCode || code < kFirstFreeCode) {
    LzwEmitString(d, code);
    return d.table[code].first;
  }
  LzwEmitString(d, previousCode);
  d.output[d.outputCount++] = firstByte;
  return firstByte;
}

void MarkCorrupt(LzwDecoderState& d) {
  gDecoderCorrupt = true;
  d.endReached = true;
}

// The end of the coded data: what is left of the last byte must be its zero
// padding, else the stream was cut in the middle of a code.
void ReachEnd(LzwDecoderState& d) {
  d.endReached = true;
  if (d.bitCount >= 8 || d.bitBuffer != 0) gDecoderCorrupt = true;
}

// Decodes the next code and returns the first byte of its string, or -1 at
// the end. The rest of the string waits in the output buffer; with `keep`
// the first byte waits there too. A one-byte string (most codes of poorly
// compressible data) skips the buffer unless kept.
inline __attribute__((always_inline)) int DecodeNextCode(LzwDecoderState& d, FILE* file, bool keep) {
  uint16_t code = 0;
  if (!LzwReadCode(d, file, code)) {
    ReachEnd(d);
    return -1;
  }
  const bool epochStart = d.firstCall || d.resetPending;
  if (epochStart ? code >= kFirstFreeCode : code > d.nextCode) {
    MarkCorrupt(d);
    return -1;
  }
  d.firstCall = false;
  d.resetPending = false;
  uint8_t firstByte;
  if (code < 256 && !keep) {
    firstByte = static_cast<uint8_t>(code);  // a one-byte string skips the buffer
  } else {
    firstByte = LzwExpandCode(d, d.previousCode, code, d.table[d.previousCode].first);
    d.readIndex = keep ? 0 : 1;
  }
  if (!epochStart) {
    if (d.nextCode == kDecoderLastCode) {
      // The next code starts a new epoch, 9 bits wide.
      d.resetPending = true;
      d.nextCode = kFirstFreeCode;
      d.width = 9;
    } else {
      const uint16_t n = d.nextCode;
      const LzwEntry& previous = d.table[d.previousCode];
      d.table[n] = {d.previousCode, static_cast<uint16_t>(previous.length + 1), firstByte, previous.first};
      d.nextCode = static_cast<uint16_t>(n + 1);
      if (d.nextCode == (1u << d.width) - 1) ++d.width;
    }
  }
  d.previousCode = code;
  return firstByte;
}

}  // namespace

// ---- Encoder ----

OSErr InitLzwEncoder() {
  if (gEncoder) DisposePtrTagged(gEncoder);
  gEncoder = reinterpret_cast<LzwEncoderState*>(NewPtrClearTagged(sizeof(LzwEncoderState), MakeTag("lsw8")));
  if (!gEncoder) return memFullErr;
  gEncoder->firstByte = 1;
  return noErr;
}

uint16_t LzwEncodeByte(uint8_t byte, FILE* file) {
  if (!gEncoder) return 1;
  LzwEncoderState& e = *gEncoder;
  if (e.firstByte) {
    e.firstByte = 0;
    RestartEncoderTable(e);
    e.current = byte;
    return e.writeError;
  }
  const uint32_t key = (e.epoch << 20) | (uint32_t{e.current} << 8) | byte;
  uint32_t slot = SlotOf(key);
  while ((e.slots[slot].key >> 20) == e.epoch) {
    if (e.slots[slot].key == key) {
      e.current = e.slots[slot].code;
      return e.writeError;
    }
    slot = (slot + 1) & kHashMask;
  }
  LzwPutCode(e.current, file);
  e.slots[slot] = {key, e.nextCode};
  e.nextCode = static_cast<uint16_t>(e.nextCode + 1);
  if (e.nextCode == kTableSize)
    RestartEncoderTable(e);
  else if (e.nextCode == (1u << e.width))
    ++e.width;
  e.current = byte;
  return e.writeError;
}

uint16_t LzwFlushEncoder(FILE* file) {
  if (!gEncoder) return 1;
  LzwEncoderState& e = *gEncoder;
  if (!e.firstByte) {
    LzwPutCode(e.current, file);
    if (e.pendingBits > 0) {
      const int byte = static_cast<int>((e.bitBuffer << (8 - e.pendingBits)) & 0xFF);
      if (putc_unlocked(byte, file) == EOF) e.writeError = 1;
    }
  }
  const uint16_t error = e.writeError;
  DisposePtrTagged(gEncoder);
  gEncoder = nullptr;
  return error;
}

// ---- Decoder ----

int32_t LzwOpen(FILE* file) {
  if (gDecoder) DisposePtrTagged(gDecoder);
  gDecoder = nullptr;
  gDecoderCorrupt = false;
  gDecoderError = noErr;
  // One byte is read ahead to see whether there is anything to decode, and
  // given back at once so that the file position stays exact.
  const int ahead = getc_unlocked(file);
  if (ahead == EOF) return 0xFFFF;  // no decoder: every read gives -1
  ungetc(ahead, file);
  gDecoder = reinterpret_cast<LzwDecoderState*>(NewPtrTagged(sizeof(LzwDecoderState), MakeTag("lzw1")));
  if (!gDecoder) {
    gDecoderError = memFullErr;
    return memFullErr;
  }
  LzwDecoderState& d = *gDecoder;
  for (int code = 0; code < 256; ++code)
    d.table[code] = {0, 1, static_cast<uint8_t>(code), static_cast<uint8_t>(code)};
  d.outputCount = 0;
  d.readIndex = 0;
  d.previousCode = 0;
  d.nextCode = kFirstFreeCode;
  d.width = 9;
  d.bitBuffer = 0;
  d.bitCount = 0;
  d.firstCall = true;
  d.resetPending = false;
  d.endReached = false;
  return 0;
}

int16_t LzwReadByte(FILE* file) {
  LzwDecoderState* d = gDecoder;
  if (!d) return -1;
  if (d->readIndex < d->outputCount) {
    const uint8_t byte = d->output[d->readIndex++];
    if (d->readIndex == d->outputCount) d->readIndex = d->outputCount = 0;
    return byte;
  }
  if (d->endReached) return -1;
  return static_cast<int16_t>(DecodeNextCode(*d, file, false));
}

bool LzwAtEnd(FILE* file) {
  LzwDecoderState* d = gDecoder;
  if (!d) return true;
  if (d->readIndex < d->outputCount) return false;
  if (d->endReached) return true;
  return DecodeNextCode(*d, file, true) < 0;
}

void LzwClose(FILE* file) {
  LzwDecoderState* d = gDecoder;
  if (!d) return;
  if (d->readIndex < d->outputCount) {
    // The reader stopped inside a decoded string: its coded bytes cannot be
    // given back exactly; step back over the last ones as the format's
    // writers expect.
    const long unread = d->outputCount - d->readIndex;
    const long position = ftell(file);
    if (position >= 0) fseek(file, position > unread + 1 ? position - unread - 1 : 0, SEEK_SET);
  }
  DisposePtrTagged(gDecoder);
  gDecoder = nullptr;
}

bool LzwDecoderCorrupt() { return gDecoderCorrupt; }

OSErr LzwDecoderError() { return gDecoderError; }
