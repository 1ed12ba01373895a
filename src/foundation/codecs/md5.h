// The MD5 message digest (RFC 1321), and its fold to the 32-bit keys of the
// chord diagram dictionary.
#pragma once
#include <cstddef>
#include <cstdint>

struct Md5Context {
  uint32_t state[4];
  uint32_t count[2];  // message length in bits, low word first
  uint8_t buffer[64];
};

void Md5Transform(uint32_t state[4], const uint8_t block[64]);
void Md5Update(Md5Context* context, const void* bytes, size_t count);
// Writes the 16-byte digest and clears the context.
void Md5Final(uint8_t digest[16], Md5Context* context);

// The shared context (main thread, one computation at a time).
void Md5Init();
void Md5UpdateShared(const void* bytes, size_t count);
uint32_t Md5FinalFold32();

// The digest read as four big-endian words combined by exclusive or.
uint32_t Md5FoldDigest(const uint8_t digest[16]);
