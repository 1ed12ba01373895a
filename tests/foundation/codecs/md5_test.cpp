/*
 * Checks MD5 by two routes: a context the caller owns, whose full digest is compared as hex text,
 * and a shared context whose result is folded to 32 bits. The shared route must start with
 * Md5Init, since one state serves its successive calls. The cases cover known values, padding at
 * the edges of the 64-byte block and input fed in pieces.
 */
#include "foundation/codecs/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string Hex(const std::string& input) {
  Md5Context context = {{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476}, {0, 0}, {}};
  Md5Update(&context, input.data(), input.size());
  uint8_t digest[16];
  Md5Final(digest, &context);
  std::string hex;
  char two[3];
  for (uint8_t b : digest) {
    snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

uint32_t Fold(const std::string& input) {
  Md5Init();
  Md5UpdateShared(input.data(), input.size());
  return Md5FinalFold32();
}

TEST(Md5, KnownDigestsAndFolds) {
  EXPECT_EQ(Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  // The fold is the XOR of the digest's big-endian words: 0x90015098 ^ 0x3CD24FB0 ^ 0xD6963F7D ^
  // 0x28E17F72.
  EXPECT_EQ(Fold("abc"), 0x52A45F27u);
  EXPECT_EQ(Fold(""), 0x5E65753Bu);
}

TEST(Md5, PaddingAtTheBlockEdges) {
  // Digests from md5sum.
  struct Case { size_t length; const char* digest; };
  // Padding needs at least 9 bytes, so 55 still fits one 64-byte block and 56 spills into a
  // second.
  const Case cases[] = {
      {55, "ef1772b6dff9a122358552954ad0df65"},
      {56, "3b0c8ac703f828b04c6c197006d17218"},
      {63, "b06521f39153d618550606be297466d5"},
      {64, "014842d480b571495a4a0363793f7367"},
      {65, "c743a45e0d2e6a95cb859adae0248435"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(Hex(std::string(c.length, 'a')), c.digest);
  }
}

TEST(Md5, PiecesOfAnySizeGiveTheSameFold) {
  std::string input;
  for (int i = 0; i < 1000; ++i) input += static_cast<char>(i * 31 + 7);
  const uint32_t whole = Fold(input);
  for (size_t piece : {1u, 3u, 63u, 64u, 65u, 200u}) {
    Md5Init();
    for (size_t at = 0; at < input.size(); at += piece)
      Md5UpdateShared(input.data() + at, std::min(piece, input.size() - at));
    EXPECT_EQ(Md5FinalFold32(), whole) << piece;
  }
}

}  // namespace
