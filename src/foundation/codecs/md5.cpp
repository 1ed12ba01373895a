// RFC 1321 MD5.
#include "foundation/codecs/md5.h"

#include <cstring>

namespace {

constexpr uint32_t kInitialState[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};

// The sine constants, step by step.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Each round of sixteen steps repeats its own four amounts. All of them lie between 4 and 23,
// which RotateLeft relies on.
constexpr uint8_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit value.
uint32_t RotateLeft(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

void InitContext(Md5Context* context) {
  std::memcpy(context->state, kInitialState, sizeof kInitialState);
  context->count[0] = context->count[1] = 0;
  std::memset(context->buffer, 0, sizeof context->buffer);
}

// Starts out initialised, so the first computation works even without Md5Init. Md5Final zeroes the
// state words too, so every later computation needs Md5Init first.
Md5Context gShared = {{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476}, {0, 0}, {}};

}  // namespace

void Md5Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  // Words are put together low byte first, whatever the host's byte order or the block's
  // alignment: bytes 01 02 03 04 become 0x04030201.
  for (int i = 0; i < 16; ++i)
    x[i] = uint32_t{block[4 * i]} | (uint32_t{block[4 * i + 1]} << 8) | (uint32_t{block[4 * i + 2]} << 16) |
           (uint32_t{block[4 * i + 3]} << 24);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (b & d) | (c & ~d);
      // Each round visits all sixteen words in another order; here i = 16, 17, 18 give words 1, 6,
      // 11.
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    const uint32_t next = b + RotateLeft(a + f + kSine[i] + x[g], kShift[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void Md5Update(Md5Context* context, const void* bytes, size_t count) {
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  // The count is in bits, so this is the number of bytes already waiting in the buffer, 0 to 63.
  size_t index = (context->count[0] >> 3) & 0x3F;
  // Added in 64 bits so that a carry out of the low word reaches the high one.
  const uint64_t bits = (uint64_t{context->count[1]} << 32 | context->count[0]) + uint64_t{count} * 8;
  context->count[0] = static_cast<uint32_t>(bits);
  context->count[1] = static_cast<uint32_t>(bits >> 32);
  size_t i = 0;
  const size_t room = 64 - index;
  // With 60 bytes waiting and 100 coming in, 4 complete the buffered block, 64 are transformed
  // straight from the input, and the last 32 wait in the buffer.
  if (count >= room) {
    std::memcpy(context->buffer + index, in, room);
    Md5Transform(context->state, context->buffer);
    for (i = room; i + 63 < count; i += 64) Md5Transform(context->state, in + i);
    index = 0;
  }
  if (count > i) std::memcpy(context->buffer + index, in + i, count - i);
}

void Md5Final(uint8_t digest[16], Md5Context* context) {
  uint8_t length[8];
  // The length must be saved before padding, because Md5Update counts the padding bytes as well.
  for (int i = 0; i < 4; ++i) {
    length[i] = static_cast<uint8_t>(context->count[0] >> (8 * i));
    length[4 + i] = static_cast<uint8_t>(context->count[1] >> (8 * i));
  }
  static const uint8_t kPadding[64] = {0x80};
  const size_t index = (context->count[0] >> 3) & 0x3F;
  // Pads to 56 bytes modulo 64, leaving room for the length. At least one byte is always added: 55
  // waiting bytes take 1, while 56 take 64, the most kPadding has to supply.
  Md5Update(context, kPadding, index < 56 ? 56 - index : 120 - index);
  // These 8 bytes complete the block, so its transform runs here and the state is final.
  Md5Update(context, length, 8);
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<uint8_t>(context->state[i / 4] >> (8 * (i % 4)));
  std::memset(context, 0, sizeof *context);
}

void Md5Init() { InitContext(&gShared); }

void Md5UpdateShared(const void* bytes, size_t count) { Md5Update(&gShared, bytes, count); }

uint32_t Md5FinalFold32() {
  uint8_t digest[16];
  Md5Final(digest, &gShared);
  return Md5FoldDigest(digest);
}

uint32_t Md5FoldDigest(const uint8_t digest[16]) {
  uint32_t fold = 0;
  for (int word = 0; word < 4; ++word)
    fold ^= (uint32_t{digest[4 * word]} << 24) | (uint32_t{digest[4 * word + 1]} << 16) |
            (uint32_t{digest[4 * word + 2]} << 8) | digest[4 * word + 3];
  return fold;
}
