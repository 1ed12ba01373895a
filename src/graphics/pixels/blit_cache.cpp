/*
 * Stores copies of byte blocks under byte keys, finds them again and drops the least recently used
 * ones when a limit is passed. Each linked entry sits in two doubly linked lists at once: its
 * bucket's chain, searched by key, and the use list from oldest to newest, which eviction walks. A
 * hit moves the entry to the front of both. The two inserting calls evict before they add, while
 * BlitCacheAdd leaves the limits alone.
 */
#include "graphics/pixels/blit_cache.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

BlitCache* gProcessCache = nullptr;
// Remembers one failed attempt, so that later calls answer null at once instead of trying the
// large allocation on every transfer.
bool gProcessCacheFailed = false;

// Reaching a limit exactly is still allowed; only going past it counts.
bool Limited(const BlitCache* c) {
  return (c->byteLimit > 0 && c->totalBytes > static_cast<uint32_t>(c->byteLimit)) ||
         (c->countLimit > 0 && c->entryCount > static_cast<uint32_t>(c->countLimit));
}

// A missing neighbour means the entry is at that end of the list, so the cache's own end pointer
// is moved instead.
void UnlinkUse(BlitCache* c, BlitCacheEntry* e) {
  (e->older ? e->older->newer : c->oldest) = e->newer;
  (e->newer ? e->newer->older : c->newest) = e->older;
  e->older = e->newer = nullptr;
}

// The entry must be out of the use list already, since its old links are overwritten.
void LinkNewest(BlitCache* c, BlitCacheEntry* e) {
  e->older = c->newest;
  e->newer = nullptr;
  (c->newest ? c->newest->newer : c->oldest) = e;
  c->newest = e;
}

void UnlinkBucket(BlitCache* c, BlitCacheEntry* e) {
  (e->previousInBucket ? e->previousInBucket->nextInBucket : c->bucketHeads[e->bucket]) = e->nextInBucket;
  (e->nextInBucket ? e->nextInBucket->previousInBucket : c->bucketTails[e->bucket]) = e->previousInBucket;
  e->previousInBucket = e->nextInBucket = nullptr;
}

void LinkBucketHead(BlitCache* c, BlitCacheEntry* e) {
  BlitCacheEntry*& head = c->bucketHeads[e->bucket];
  e->previousInBucket = nullptr;
  e->nextInBucket = head;
  (head ? head->previousInBucket : c->bucketTails[e->bucket]) = e;
  head = e;
}

void FreeEntry(BlitCacheEntry* e) {
  std::free(e->key);
  std::free(e->data);
  delete e;
}

// A hit relinks the entry in both lists, so even a lookup changes the cache. The loop returns
// right after, so it never follows the changed links.
BlitCacheEntry* Find(BlitCache* c, uint16_t bucket, uint32_t keyLength, const void* key) {
  if (!c || (keyLength && !key)) return nullptr;
  for (BlitCacheEntry* e = c->bucketHeads[bucket]; e; e = e->nextInBucket) {
    if (e->keyLength == keyLength && (keyLength == 0 || std::memcmp(e->key, key, keyLength) == 0)) {
      UnlinkUse(c, e);
      LinkNewest(c, e);
      UnlinkBucket(c, e);
      LinkBucketHead(c, e);
      return e;
    }
  }
  return nullptr;
}

// A new entry with room for the data, linked in; null when memory fails.
BlitCacheEntry* MakeEntry(BlitCache* c, uint16_t bucket, uint32_t keyLength, const void* key, uint32_t size) {
  if (!c || (keyLength && !key)) return nullptr;
  // The totals are 32-bit; an entry that would wrap them is refused.
  if (uint64_t{c->totalBytes} + keyLength + size > 0xFFFFFFFFu) return nullptr;
  // The braces null every pointer, which lets FreeEntry take an entry that is only half built.
  auto* e = new (std::nothrow) BlitCacheEntry{};
  if (!e) return nullptr;
  e->bucket = bucket;
  e->keyLength = keyLength;
  e->dataSize = size;
  if (keyLength) {
    e->key = static_cast<uint8_t*>(std::malloc(keyLength));
    if (!e->key) return FreeEntry(e), nullptr;
    std::memcpy(e->key, key, keyLength);
  }
  // Zeroed, so bytes the caller has no data for read as 0; at least one byte is asked for, so null
  // can only mean failure.
  e->data = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
  if (!e->data) return FreeEntry(e), nullptr;
  // Linked and counted only once every allocation has succeeded. No search for an equal key is
  // made: a second entry goes to the bucket's head and hides the older one until it is evicted
  // itself.
  LinkNewest(c, e);
  LinkBucketHead(c, e);
  c->totalBytes += keyLength + size;
  c->entryCount += 1;
  return e;
}

}  // namespace

BlitCache* NewBlitCache(int32_t byteLimit, int32_t countLimit, BlitCacheKeepProc keep) {
  // The zeroed block is already a valid empty cache: null bucket ends, null use list and zero
  // totals.
  auto* c = static_cast<BlitCache*>(std::calloc(1, sizeof(BlitCache)));
  if (!c) return nullptr;
  c->byteLimit = byteLimit;
  c->countLimit = countLimit;
  c->keep = keep;
  return c;
}

void DisposeBlitCache(BlitCache* cache) {
  if (!cache) return;
  for (BlitCacheEntry* e = cache->oldest; e;) {
    // Read before the entry is freed, as the link lives inside it.
    BlitCacheEntry* next = e->newer;
    FreeEntry(e);
    e = next;
  }
  std::free(cache);
}

uint32_t BlitCacheLookup(BlitCache* cache, uint16_t bucket, uint32_t keyLength, const void* key,
                         uint32_t capacity, void* out) {
  return BlitCacheLookupAt(cache, bucket, keyLength, key, capacity, out, 0) ;
}

uint32_t BlitCacheLookupAt(BlitCache* cache, uint16_t bucket, uint32_t keyLength, const void* key,
                           uint32_t capacity, void* out, uint32_t offset) {
  BlitCacheEntry* e = Find(cache, bucket, keyLength, key);
  // An entry of size 0 answers 0 too, so the caller cannot tell it from an absent one.
  if (!e || offset >= e->dataSize) return 0;
  const uint32_t left = e->dataSize - offset;
  const uint32_t n = capacity < left ? capacity : left;
  if (n && out) std::memcpy(out, e->data + offset, n);
  // The answer ignores the capacity: 100 bytes read from offset 40 with room for 16 copies 16 and
  // answers 60. A null out therefore just asks for the size.
  return left;
}

bool BlitCacheAdd(BlitCache* cache, uint16_t bucket, uint32_t keyLength, const void* key, uint32_t dataSize,
                  const void* data) {
  BlitCacheEntry* e = MakeEntry(cache, bucket, keyLength, key, dataSize);
  if (!e) return false;
  if (data && dataSize) std::memcpy(e->data, data, dataSize);
  return true;
}

bool BlitCacheInsert(BlitCache* cache, uint16_t bucket, uint32_t keyLength, const void* key,
                     uint32_t dataSize, const void* data) {
  // Runs before the new entry is counted, so the cache may stay past a limit by that entry until
  // the next eviction.
  BlitCacheEvict(cache);
  return BlitCacheAdd(cache, bucket, keyLength, key, dataSize, data);
}

bool BlitCacheInsertPieces(BlitCache* cache, uint16_t bucket, uint32_t keyLength, const void* key,
                           const BlitCachePiece* pieces, int32_t pieceCount) {
  // Summed in 64 bits, so that many large pieces cannot wrap to a small block that the copies
  // below would overrun.
  uint64_t total = 0;
  for (int32_t i = 0; i < pieceCount; ++i) total += pieces[i].size;
  if (total > 0xFFFFFFFFu) return false;
  BlitCacheEvict(cache);
  BlitCacheEntry* e = MakeEntry(cache, bucket, keyLength, key, static_cast<uint32_t>(total));
  if (!e) return false;
  uint8_t* at = e->data;
  for (int32_t i = 0; i < pieceCount; ++i) {
    if (pieces[i].data && pieces[i].size) std::memcpy(at, pieces[i].data, pieces[i].size);
    // Advances past a piece without data as well, leaving its range zeroed.
    at += pieces[i].size;
  }
  return true;
}

void BlitCacheEvict(BlitCache* cache) {
  if (!cache) return;
  // Spared entries gather at the newest end, so once their count reaches the entries left, each of
  // those has been asked and the loop must stop. With three entries, spare, drop, spare ends at 2
  // of 2.
  uint32_t spared = 0;
  while (Limited(cache)) {
    BlitCacheEntry* e = cache->oldest;
    if (!e) return;
    if (cache->keep && cache->keep(e->data, e->dataSize) == 0) {
      UnlinkUse(cache, e);
      LinkNewest(cache, e);
      UnlinkBucket(cache, e);
      LinkBucketHead(cache, e);
      if (++spared >= cache->entryCount) return;
      continue;
    }
    UnlinkUse(cache, e);
    UnlinkBucket(cache, e);
    cache->totalBytes -= e->keyLength + e->dataSize;
    cache->entryCount -= 1;
    FreeEntry(e);
  }
}

BlitCache* GetProcessBlitCache() {
  if (!gProcessCache && !gProcessCacheFailed) {
    gProcessCache = NewBlitCache(20000000, 2000, nullptr);
    gProcessCacheFailed = gProcessCache == nullptr;
  }
  return gProcessCache;
}

// Pointers got earlier from GetProcessBlitCache dangle after this; the next call there makes a new
// cache.
void ClearProcessBlitCache() {
  if (!gProcessCache) return;
  DisposeBlitCache(gProcessCache);
  gProcessCache = nullptr;
  gProcessCacheFailed = false;
}

TransferCacheKey MakeTransferCacheKey(uint64_t digest, int16_t srcLeft, int16_t srcTop, int16_t srcRight,
                                      int16_t srcBottom, uint16_t targetWidth, uint16_t targetHeight,
                                      uint32_t targetScale, uint32_t flag, uint32_t bufferSize) {
  // Zeroed first because bytes 0 to 3 are never written, yet keys are compared over their whole
  // length.
  TransferCacheKey key{};
  // The high half stays and the low half is mixed with it, so different digests still give
  // different values.
  const uint64_t folded = digest ^ (digest >> 32);
  std::memcpy(key.bytes + 4, &folded, 8);
  std::memcpy(key.bytes + 12, &folded, 8);
  const int16_t rect[4] = {srcTop, srcLeft, srcBottom, srcRight};
  std::memcpy(key.bytes + 20, rect, 8);
  std::memcpy(key.bytes + 28, &targetWidth, 2);
  std::memcpy(key.bytes + 30, &targetHeight, 2);
  std::memcpy(key.bytes + 32, &targetScale, 4);
  std::memcpy(key.bytes + 36, &flag, 4);
  std::memcpy(key.bytes + 40, &bufferSize, 4);
  // Depends on the digest alone, so equal keys share a bucket, and other rectangles or sizes of
  // the same pixels land there too, told apart by the key bytes. Digest 0x0001000200030004 folds
  // to 0x0001000200020006, and 1 ^ 2 ^ 2 ^ 6 gives bucket 7.
  key.bucket = static_cast<uint16_t>(folded ^ (folded >> 16) ^ (folded >> 32) ^ (folded >> 48));
  return key;
}
