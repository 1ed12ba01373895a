/*
 * Exercises compression and decompression of data held in memory handles, with zlib itself as an
 * independent source of packed input. Test data comes from two generators, one repetitive and one
 * close to incompressible, so both ends of the size range are met. Ownership is checked along the
 * way: decoding takes over its input handle whether it succeeds or fails, while compression takes
 * it only on success. The callback decoder is also driven directly, to check the order of its
 * rounds and its output cap.
 */
#include "foundation/codecs/zlib_handles.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "support/handle_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes BytesOf(Handle h) {
  const int32_t size = GetHandleSize(h);
  return size ? Bytes(reinterpret_cast<uint8_t*>(*h), reinterpret_cast<uint8_t*>(*h) + size) : Bytes();
}

// Deflates with zlib directly: windowBits 15 gives a zlib wrapper, 31 gzip.
Bytes Deflate(const Bytes& data, int windowBits) {
  z_stream s = {};
  EXPECT_EQ(Z_OK, deflateInit2(&s, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY));
  // Room above deflateBound lets a single Z_FINISH call end the stream; with too little, deflate
  // would return Z_OK and the check below would fail.
  Bytes out(deflateBound(&s, data.size()) + 64);
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(Z_STREAM_END, deflate(&s, Z_FINISH));
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

Bytes RandomBytes(size_t n, uint64_t seed) {
  // A xorshift state of zero would stay zero for ever; the seeds 1 and 2 used here give non-zero
  // states.
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  Bytes out(n);
  for (size_t i = 0; i < n; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(out.data() + i, &x, std::min<size_t>(8, n - i));
  }
  return out;
}

Bytes Text(size_t n) {
  // Each line is 31 bytes and 31 % 7 = 3, so the digits run 0, 3, 6, 2, 5, 1, 4 and the text
  // repeats after 217 bytes.
  std::string s;
  while (s.size() < n) s += "<note><pitch>C" + std::to_string(s.size() % 7) + "</pitch></note>\n";
  s.resize(n);
  return Bytes(s.begin(), s.end());
}

TEST(ZlibHandles, ZlibAndGzipWrappersInflateToTheSameBytes) {
  const Bytes data = Text(50000);
  for (int windowBits : {15, 31}) {
    SCOPED_TRACE(windowBits);
    Handle out = ZipDecodeHandle(HandleWith(Deflate(data, windowBits)));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(BytesOf(out), data);
    DisposeHandle(out);
  }
}

TEST(ZlibHandles, ManyRoundsAreReassembledInOrder) {
  // 2 MB of text from a few kilobytes: far beyond one 64 KiB round and 20
  // times the input.
  const Bytes data = Text(2 << 20);
  const Bytes packed = Deflate(data, 15);
  ASSERT_LT(packed.size() * 20, data.size());
  struct Collect { Bytes bytes; int rounds = 0; } collect;
  auto append = [](void* c, const void* bytes, int32_t count) {
    auto* into = static_cast<Collect*>(c);
    const auto* p = static_cast<const uint8_t*>(bytes);
    into->bytes.insert(into->bytes.end(), p, p + count);
    ++into->rounds;
    return 0;
  };
  EXPECT_EQ(0, InflateWithCallback(append, &collect, packed.data(), static_cast<int64_t>(packed.size())));
  EXPECT_EQ(collect.bytes, data);
  // 2 MB in 64 KiB rounds makes 32 calls, so the bound of 20 leaves some slack.
  EXPECT_GT(collect.rounds, 20);
}

TEST(ZlibHandles, DamagedStreamsFailAndDisposeBoth) {
  const Bytes packed = Deflate(Text(10000), 15);
  Bytes flipped = packed;
  // XOR with 0x55 flips four bits in the middle; should the stream still decode, the Adler-32 at
  // its end is there to catch the change.
  flipped[packed.size() / 2] ^= 0x55;
  struct Case { const char* name; Bytes bytes; };
  const Case cases[] = {
      {"cut in half", Bytes(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2))},
      {"no header", Bytes(packed.begin() + 2, packed.end())},
      {"flipped bits", flipped},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ZipDecodeHandle(HandleWith(c.bytes)), nullptr);  // the leak checker sees both go
  }
  // The stated length of 8 GiB does not fit zlib's 32-bit input count. It has to be refused before
  // any read, as the real buffer is far shorter and the target handle is null.
  EXPECT_EQ(Z_BUF_ERROR, InflateWithCallback(AppendChunkToHandle, nullptr, packed.data(), int64_t{1} << 33));
}

TEST(ZlibHandles, AnInflationBombStopsAtTheCap) {
  const Bytes zeros(8 << 20, 0);
  const Bytes bomb = Deflate(zeros, 15);  // about 8 KB
  int64_t seen = 0;
  auto count = [](void* c, const void*, int32_t n) {
    *static_cast<int64_t*>(c) += n;
    return 0;
  };
  EXPECT_EQ(Z_MEM_ERROR, InflateWithCallback(count, &seen, bomb.data(), static_cast<int64_t>(bomb.size()), 1 << 20));
  EXPECT_LE(seen, 1 << 20);
  seen = 0;
  // The cap is inclusive: exactly 8 MB of output under an 8 MB cap succeeds.
  EXPECT_EQ(Z_OK, InflateWithCallback(count, &seen, bomb.data(), static_cast<int64_t>(bomb.size()), 8 << 20));
  EXPECT_EQ(seen, 8 << 20);
}

TEST(ZlibHandles, CompressionRoundTrips) {
  struct Case { const char* name; Bytes data; size_t maxPacked; };
  // maxPacked limits the growth on random data: for 10 MB it is 10485760 + 20971 + 64 = 10506795
  // bytes.
  const Case cases[] = {
      {"empty", {}, 16},
      {"1000 random bytes", RandomBytes(1000, 1), 3000},
      {"10 MB random", RandomBytes(10 << 20, 2), (10u << 20) + (10u << 20) / 500 + 64},
      {"text", Text(300000), 30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Handle packed = OxelZipHandleAndFree(HandleWith(c.data));
    ASSERT_NE(packed, nullptr);
    EXPECT_LE(static_cast<size_t>(GetHandleSize(packed)), c.maxPacked);
    Handle back = ZipDecodeHandle(packed);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(BytesOf(back), c.data);
    DisposeHandle(back);
  }
}

TEST(ZlibHandles, FailedCompressionKeepsTheInput) {
  const Bytes data = Text(5000);
  Handle input = HandleWith(data);
  // After a failure the input still belongs to the caller, so it is compared and disposed of here.
  // The count goes back to 0 first, so that no later allocation is made to fail.
  FailNextAllocationsForTesting(2);
  EXPECT_EQ(OxelZipHandleAndFree(input), nullptr);
  FailNextAllocationsForTesting(0);
  EXPECT_EQ(BytesOf(input), data);
  DisposeHandle(input);
}

TEST(ZlibHandles, SmallHelpers) {
  Handle h = NewEmptyDataHandle();
  ASSERT_NE(h, nullptr);
  // 16909060 is 0x01020304, hence the bytes 1, 2, 3, 4 in big-endian order.
  EXPECT_EQ(noErr, HandleAppendInt32BE(h, 16909060));
  EXPECT_EQ(noErr, HandleAppendByte(h, 0xAB));
  EXPECT_EQ(noErr, CodecAppendBytes("xy", h, 2));
  EXPECT_EQ(BytesOf(h), (Bytes{1, 2, 3, 4, 0xAB, 'x', 'y'}));
  Handle tail = HandleWith({9, 8});
  EXPECT_EQ(noErr, AppendHandleAndDispose(tail, h));
  // A null source appends nothing and is no error, so the size stays 7 + 2 = 9 from the tail
  // above.
  EXPECT_EQ(noErr, CodecAppendHandle(nullptr, h));
  EXPECT_EQ(CodecHandleSize(h), 9);
  CodecDisposeHandleRef(&h);
  EXPECT_EQ(h, nullptr);
  CodecDisposeHandleRef(&h);

  Ptr p = CodecNewPtrClear(16);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[15], 0);
  CodecDisposePtrRef(&p);
  EXPECT_EQ(p, nullptr);
}

}  // namespace
