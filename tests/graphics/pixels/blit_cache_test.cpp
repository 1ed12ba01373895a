/*
 * Checks the blit cache through its public calls and its entryCount and totalBytes fields: the
 * order of eviction, key matching, reads from an offset, and the building of transfer keys. Cache
 * tests build their own cache, fill it with Put or a direct insertion, and probe it with Has or a
 * direct lookup. A probe that hits also changes the age order, so the sequence of calls in a test
 * is part of what it checks.
 */
#include "graphics/pixels/blit_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct CacheDeleter {
  void operator()(BlitCache* c) const { DisposeBlitCache(c); }
};
using CachePtr = std::unique_ptr<BlitCache, CacheDeleter>;

// One output byte is enough, since the answer counts the bytes copied and the tests store at least
// one. A hit also makes the entry the newest, so asking can change what the next insertion evicts.
bool Has(BlitCache* c, uint8_t key) {
  uint8_t out = 0;
  return BlitCacheLookup(c, key, 1, &key, 1, &out) != 0;
}

void Put(BlitCache* c, uint8_t key, uint32_t size = 4) {
  std::vector<uint8_t> data(size, key);
  ASSERT_TRUE(BlitCacheInsert(c, key, 1, &key, size, data.data()));
}

TEST(BlitCache, CountLimitEvictsTheOldestBeforeTheNewEntry) {
  CachePtr c(NewBlitCache(0, 2, nullptr));
  Put(c.get(), 1);
  Put(c.get(), 2);
  Put(c.get(), 3);
  EXPECT_EQ(c->entryCount, 3u);  // eviction runs before the add
  // With limit 2, inserting 3 finds two entries and evicts none; inserting 4 finds three, drops 1,
  // then adds, giving three again.
  Put(c.get(), 4);
  EXPECT_EQ(c->entryCount, 3u);
  EXPECT_FALSE(Has(c.get(), 1));
  EXPECT_TRUE(Has(c.get(), 2));
  EXPECT_TRUE(Has(c.get(), 4));
}

TEST(BlitCache, AHitBecomesTheNewestAndSurvivesEviction) {
  CachePtr c(NewBlitCache(0, 2, nullptr));
  Put(c.get(), 1);
  Put(c.get(), 2);
  Put(c.get(), 3);
  EXPECT_TRUE(Has(c.get(), 1));  // 2 is now the oldest
  Put(c.get(), 4);
  EXPECT_TRUE(Has(c.get(), 1));
  EXPECT_FALSE(Has(c.get(), 2));
}

TEST(BlitCache, KeysMatchByLengthAndBytesInTheirBucket) {
  CachePtr c(NewBlitCache(0, 0, nullptr));
  const uint8_t key[3] = {7, 8, 9};
  const uint8_t data[2] = {0xAA, 0xBB};
  ASSERT_TRUE(BlitCacheInsert(c.get(), 5, 3, key, 2, data));
  uint8_t out[2] = {0, 0};
  EXPECT_EQ(BlitCacheLookup(c.get(), 5, 2, key, 2, out), 0u);  // same bytes, shorter
  EXPECT_EQ(BlitCacheLookup(c.get(), 6, 3, key, 2, out), 0u);  // other bucket
  EXPECT_EQ(BlitCacheLookup(c.get(), 5, 3, key, 1, out), 2u);  // capacity 1: one byte
  EXPECT_EQ(out[0], 0xAA);
  EXPECT_EQ(out[1], 0);
}

TEST(BlitCache, LookupAtAnswersWhatIsLeftFromTheOffset) {
  CachePtr c(NewBlitCache(0, 0, nullptr));
  const uint8_t key = 1;
  const BlitCachePiece pieces[2] = {{2, "ab"}, {3, "cde"}};
  ASSERT_TRUE(BlitCacheInsertPieces(c.get(), 1, 1, &key, pieces, 2));
  char out[8] = {};
  EXPECT_EQ(BlitCacheLookupAt(c.get(), 1, 1, &key, 8, out, 2), 3u);
  EXPECT_STREQ(out, "cde");
  std::memset(out, 0, sizeof out);
  // The pieces hold 2 + 3 = 5 bytes, so offset 5 is the end and nothing is copied.
  EXPECT_EQ(BlitCacheLookupAt(c.get(), 1, 1, &key, 8, out, 5), 0u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(c->totalBytes, 6u);  // key length + data size
}

TEST(BlitCache, ABlockPastTheByteLimitIsKeptUntilTheNextInsertion) {
  CachePtr c(NewBlitCache(100, 0, nullptr));
  Put(c.get(), 1, 10);
  Put(c.get(), 2, 500);
  EXPECT_TRUE(Has(c.get(), 2));
  // 11 + 501 = 512 bytes are held here. Dropping 1 leaves 501, still over 100, so 2 goes as well.
  Put(c.get(), 3, 10);
  EXPECT_FALSE(Has(c.get(), 1));
  EXPECT_FALSE(Has(c.get(), 2));
  EXPECT_TRUE(Has(c.get(), 3));
  EXPECT_EQ(c->entryCount, 1u);
}

// An answer of 0 spares the entry, so the cache may outgrow its limit.
int32_t KeepNothing(const void*, uint32_t) { return 0; }

TEST(BlitCache, AKeepProcThatSparesEverythingEndsTheEviction) {
  CachePtr c(NewBlitCache(0, 1, KeepNothing));
  Put(c.get(), 1);
  Put(c.get(), 2);
  Put(c.get(), 3);
  EXPECT_EQ(c->entryCount, 3u);
  EXPECT_TRUE(Has(c.get(), 1));
}

TEST(BlitCache, TransferKeysFoldTheDigestAndHoldTheGeometry) {
  const TransferCacheKey a = MakeTransferCacheKey(0x1122334455667788ull, 0, 0, 10, 10, 30, 30, 1, 1, 3600);
  const TransferCacheKey b = MakeTransferCacheKey(0x1122334455667788ull, 0, 0, 10, 10, 30, 31, 1, 1, 3720);
  const TransferCacheKey c = MakeTransferCacheKey(0x1122334455667789ull, 0, 0, 10, 10, 30, 30, 1, 1, 3600);
  EXPECT_EQ(std::memcmp(a.bytes, "\0\0\0\0", 4), 0);
  EXPECT_EQ(std::memcmp(a.bytes + 4, a.bytes + 12, 8), 0);
  EXPECT_NE(std::memcmp(a.bytes, b.bytes, kTransferKeyLength), 0);
  EXPECT_NE(std::memcmp(a.bytes, c.bytes, kTransferKeyLength), 0);
  EXPECT_EQ(a.bucket, b.bucket);  // the bucket follows the digest only
}

}  // namespace
