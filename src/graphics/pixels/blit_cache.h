// The blit cache: a keyed store of byte blocks with least-recently-used
// eviction, in which the bitmap transfer keeps converted and scaled pixel
// buffers. Keys are compared by length and bytes inside one of 65536
// buckets; the same key must always come with the same bucket. One
// process-wide cache (20,000,000 bytes, 2000 entries) is made on first use
// and never freed. Main thread only; not reentrant.
#pragma once
#include <cstddef>
#include <cstdint>

struct BlitCacheEntry;

// Answers 0 to spare an entry from eviction (the entry then becomes the
// newest), non-zero to let it go.
using BlitCacheKeepProc = int32_t (*)(const void* data, uint32_t size);

constexpr int32_t kBlitCacheBuckets = 65536;

struct BlitCache {
  uint32_t totalBytes;  // key lengths plus data sizes
  int32_t byteLimit;    // 0 or less: no limit
  uint32_t entryCount;
  int32_t countLimit;  // 0 or less: no limit
  BlitCacheEntry* bucketHeads[kBlitCacheBuckets];
  BlitCacheEntry* bucketTails[kBlitCacheBuckets];
  BlitCacheEntry* oldest;
  BlitCacheEntry* newest;
  BlitCacheKeepProc keep;
};

struct BlitCacheEntry {
  uint16_t bucket;
  uint32_t keyLength;
  uint8_t* key;  // null when the length is 0
  uint32_t dataSize;
  uint8_t* data;
  BlitCacheEntry* previousInBucket;
  BlitCacheEntry* nextInBucket;
  BlitCacheEntry* older;
  BlitCacheEntry* newer;
};

// Null when the block cannot be made.
BlitCache* NewBlitCache(int32_t byteLimit, int32_t countLimit, BlitCacheKeepProc keep);
// Frees every entry and the cache (tests; the process-wide one lives on).
void DisposeBlitCache(BlitCache* cache);

// On a hit the entry becomes the newest and the first of its bucket, and
// min(capacity, size) bytes are copied out; the answer is the data size, 0
// when absent.
uint32_t BlitCacheLookup(BlitCache* cache, uint16_t bucket, uint32_t keyLength, const void* key,
                         uint32_t capacity, void* out);
// The same from an offset: answers max(size - offset, 0) (0 when absent) and
// copies min(capacity, size - offset) bytes.
uint32_t BlitCacheLookupAt(BlitCache* cache, uint16_t bucket, uint32_t keyLength, const void* key,
                           uint32_t capacity, void* out, uint32_t offset);
// Evicts, then adds. Answers false when the entry could not be made.
bool BlitCacheInsert(BlitCache* cache, uint16_t bucket, uint32_t keyLength, const void* key,
                     uint32_t dataSize, const void* data);
// One entry from pieces stored back to back.
struct BlitCachePiece {
  uint32_t size;
  const void* data;
};
bool BlitCacheInsertPieces(BlitCache* cache, uint16_t bucket, uint32_t keyLength, const void* key,
                           const BlitCachePiece* pieces, int32_t pieceCount);
// Adds without evicting; data may be null (the block is then cleared).
bool BlitCacheAdd(BlitCache* cache, uint16_t bucket, uint32_t keyLength, const void* key,
                  uint32_t dataSize, const void* data);
// Drops the oldest entries while a limit is passed (see the keep proc).
void BlitCacheEvict(BlitCache* cache);

// The process-wide cache, made on first use; null when it cannot be made.
BlitCache* GetProcessBlitCache();
// Empties the process-wide cache (tests).
void ClearProcessBlitCache();

// Keys of the bitmap transfer: 44 bytes (see MakeTransferCacheKey).
constexpr uint32_t kTransferKeyLength = 44;
struct TransferCacheKey {
  uint8_t bytes[kTransferKeyLength];
  uint16_t bucket;
};
constexpr uint64_t kBlitCacheSeed = 0xCAFEDECAu;
// digest: the XXH64 of the hashed pixels (and whatever else they depend on).
TransferCacheKey MakeTransferCacheKey(uint64_t digest, int16_t srcLeft, int16_t srcTop, int16_t srcRight,
                                      int16_t srcBottom, uint16_t targetWidth, uint16_t targetHeight,
                                      uint32_t targetScale, uint32_t flag, uint32_t bufferSize);
