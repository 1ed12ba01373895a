// Collections: the layer's reference-counted property lists of byte blocks,
// each identified by a four-character tag and a 32-bit id, kept sorted by
// (tag, id) compared as signed 32-bit numbers. Classic names and result codes.
#pragma once
#include <cstdint>

#include "foundation/types.h"

constexpr OSErr collectionItemLockedErr = -5750;
constexpr OSErr collectionItemNotFoundErr = -5751;
constexpr OSErr collectionIndexRangeErr = -5752;

struct CollectionItem {
  int32_t tag;         // a FourCharTag
  int32_t id;
  uint32_t size;       // bytes of data
  Ptr data;            // a private copy (tag 'aco2'), null when size is 0
  int32_t attributes;  // negative (bit 31 set): locked against replacement
};

struct CollectionRecord {  // a zero-filled pointer block, tag 'AcO1'
  uint32_t referenceCount;
  Handle items;  // CollectionItem records (tag 'Acl1'), null while empty
  uint32_t defaultAttributes;  // given to every item when it is set
  uint32_t itemCount;  // the records in use; items has room for more as it grows
};
using Collection = CollectionRecord*;

Collection NewCollection();  // null when memory runs out
int32_t CountCollectionItems(Collection collection);  // 0 for null
void DisposeCollection(Collection collection);  // drops one reference; null ignored

// Sets every source item in the destination (a new collection when null,
// also for an empty source) with the source's default attributes; a locked
// destination item stays as it is. Returns the destination (null only when
// a new one cannot be had). Copying a collection into itself changes nothing.
Collection CopyCollection(Collection source, Collection destination);

// Sets (tag, id) to a copy of size bytes of data; a size of 0 or less, or no
// data, gives an item without data. The item takes the collection's default
// attributes. -50 without a collection, -5750 for a locked item, -108 when
// memory runs out (the collection is then unchanged).
OSErr AddCollectionItem(Collection collection, FourCharTag tag, int32_t id, int32_t size,
                        const void* data);

// Finds the item (-5751 when there is none, or no collection) and stores its
// full size through `size` when given. With a buffer, *size must give the
// buffer's room: min(*size, item size) bytes are copied. A buffer with no
// size, or a size of 0 or less, copies nothing and answers -50.
OSErr GetCollectionItem(Collection collection, FourCharTag tag, int32_t id, int32_t* size,
                        void* buffer);

OSErr RemoveCollectionItem(Collection collection, FourCharTag tag, int32_t id);  // -5751 when absent
OSErr RemoveIndexedCollectionItem(Collection collection, int32_t index);  // from 1; else -5752
