/*
 * Stores tagged byte blocks in one sorted table per collection, so a lookup is a binary search and
 * an insertion or removal shifts the records behind it. The table lives in a handle whose data may
 * move when it changes size, so item addresses must be fetched again after a resize. Each item
 * owns a private copy of its bytes, released when the item is replaced, removed or disposed of
 * with its collection. Setting, reading and removing by key start from the same search, which
 * gives the item's place or its insertion point.
 */
#include "foundation/memory/collection.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "foundation/memory/memory.h"

namespace {

constexpr FourCharTag kCollectionTag = MakeTag("AcO1");
constexpr FourCharTag kItemsTag = MakeTag("Acl1");
constexpr FourCharTag kDataTag = MakeTag("aco2");

// Answers 0 for a null collection, so FindItem on null finds nothing and never reaches the table;
// GetCollectionItem relies on this instead of testing for null itself.
int32_t ItemCount(Collection c) {
  if (!c || !c->items) return 0;
  return static_cast<int32_t>(c->itemCount);
}

// Valid until the item table next changes size.
CollectionItem* Items(Collection c) { return reinterpret_cast<CollectionItem*>(*c->items); }

// Compared rather than subtracted, since a difference of two 32-bit values can overflow. The order
// is signed: a tag with its top bit set sorts before the others.
int CompareKeys(int32_t tagA, int32_t idA, int32_t tagB, int32_t idB) {
  if (tagA != tagB) return tagA < tagB ? -1 : 1;
  if (idA != idB) return idA < idB ? -1 : 1;
  return 0;
}

// The place of (tag, id), or where it would be inserted; *found tells which.
int32_t FindItem(Collection c, int32_t tag, int32_t id, bool* found) {
  int32_t low = 0, high = ItemCount(c);
  *found = false;
  while (low < high) {
    // With ids 1, 3, 5 under one tag and 4 wanted, middle 1 (id 3) moves low to 2, middle 2 (id 5)
    // moves high to 2, and the answer is place 2, between 3 and 5.
    const int32_t middle = low + (high - low) / 2;
    const CollectionItem& item = Items(c)[middle];
    const int order = CompareKeys(item.tag, item.id, tag, id);
    if (order == 0) {
      *found = true;
      return middle;
    }
    if (order < 0)
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

// The place must be valid; both callers check it first. The data block goes before the record is
// overwritten, as the record holds the only pointer to it.
void RemoveAt(Collection c, int32_t place) {
  const int32_t count = ItemCount(c);
  CollectionItem* items = Items(c);
  if (items[place].data) DisposePtrTagged(items[place].data);
  std::memmove(items + place, items + place + 1,
               sizeof(CollectionItem) * static_cast<size_t>(count - place - 1));
  c->itemCount = static_cast<uint32_t>(count - 1);
  // An empty collection has no table at all, so the next add allocates a new one. Otherwise the
  // table shrinks to an exact fit, which also gives up any spare room.
  if (count == 1) {
    DisposeHandle(c->items);
    c->items = nullptr;
  } else {
    SetHandleSize(c->items, static_cast<int32_t>(sizeof(CollectionItem)) * (count - 1));
  }
}

}  // namespace

Collection NewCollection() {
  auto c = reinterpret_cast<Collection>(NewPtrClearTagged(sizeof(CollectionRecord), kCollectionTag));
  if (c) c->referenceCount = 1;
  return c;
}

int32_t CountCollectionItems(Collection collection) { return ItemCount(collection); }

void DisposeCollection(Collection collection) {
  if (!collection) return;
  // Other holders remain, so only their number drops; the items go with the last reference.
  if (collection->referenceCount > 1) {
    --collection->referenceCount;
    return;
  }
  const int32_t count = ItemCount(collection);
  for (int32_t i = 0; i < count; ++i)
    if (Items(collection)[i].data) DisposePtrTagged(Items(collection)[i].data);
  if (collection->items) DisposeHandle(collection->items);
  DisposePtrTagged(collection);
}

Collection CopyCollection(Collection source, Collection destination) {
  if (source && source == destination) return destination;
  if (!destination) destination = NewCollection();
  if (!destination) return nullptr;
  const int32_t count = ItemCount(source);
  // An empty or null source returns before the next line, so the destination keeps its own default
  // attributes.
  if (count == 0) return destination;
  destination->defaultAttributes = source->defaultAttributes;
  for (int32_t i = 0; i < count; ++i) {
    // The record is a copy but its data pointer still belongs to the source; AddCollectionItem
    // duplicates the bytes.
    const CollectionItem item = Items(source)[i];
    // A locked destination item keeps its value; other failures leave the
    // rest to copy.
    AddCollectionItem(destination, static_cast<FourCharTag>(item.tag), item.id,
                      static_cast<int32_t>(item.size), item.data);
  }
  return destination;
}

OSErr AddCollectionItem(Collection collection, FourCharTag tag, int32_t id, int32_t size,
                        const void* data) {
  if (!collection) return paramErr;
  const int32_t key = static_cast<int32_t>(tag);
  bool found = false;
  const int32_t place = FindItem(collection, key, id, &found);
  // Checked before anything is allocated or changed. Only the sign bit of the attributes counts as
  // the lock.
  if (found && Items(collection)[place].attributes < 0) return collectionItemLockedErr;

  // The new copy first, so that running out of memory changes nothing.
  Ptr copy = nullptr;
  const bool hasData = size > 0 && data;
  if (hasData) {
    copy = NewPtrTagged(size, kDataTag);
    if (!copy) return memFullErr;
    std::memcpy(copy, data, static_cast<size_t>(size));
  }

  if (!found) {
    const int32_t count = ItemCount(collection);
    // Keeps the byte size of count + 1 records within int32_t, the type handle sizes use.
    if (count >= INT32_MAX / static_cast<int32_t>(sizeof(CollectionItem)) - 1) {
      if (copy) DisposePtrTagged(copy);
      return memFullErr;
    }
    constexpr int32_t kItem = static_cast<int32_t>(sizeof(CollectionItem));
    const int32_t newSize = kItem * (count + 1);
    if (!collection->items) {
      collection->items = NewHandleTagged(newSize, kItemsTag);
      if (!collection->items) {
        if (copy) DisposePtrTagged(copy);
        return memFullErr;
      }
    } else if (const int32_t room = GetHandleSize(collection->items); newSize > room) {
      // Items added one by one would copy the whole table each time: the
      // room doubles (the exact size when the double cannot be had).
      const int32_t doubled = static_cast<int32_t>(std::min<int64_t>(2 * int64_t{room}, INT32_MAX / kItem * kItem));
      // Adding items one by one gives room for 1, 2, 4, 8 records; the third add finds room for 2
      // and asks for 4. The cap is rounded down to a whole number of records.
      SetHandleSize(collection->items, std::max(doubled, newSize));
      if (MemError() != noErr && doubled > newSize) SetHandleSize(collection->items, newSize);
      if (MemError() != noErr) {
        if (copy) DisposePtrTagged(copy);
        return memFullErr;
      }
    }
    // The count changes only once the room is certain, so the failure returns above leave the
    // collection as it was.
    collection->itemCount = static_cast<uint32_t>(count + 1);
    CollectionItem* items = Items(collection);
    std::memmove(items + place + 1, items + place,
                 sizeof(CollectionItem) * static_cast<size_t>(count - place));
    // The gap still holds the bytes of the shifted record, including its data pointer. Clearing it
    // stops the replacement step below from freeing a neighbour's data.
    items[place] = CollectionItem{key, id, 0, nullptr, 0};
  }

  CollectionItem& item = Items(collection)[place];
  // The old bytes go only after the new copy exists, so data may point into the item being
  // replaced.
  if (item.data) DisposePtrTagged(item.data);
  item.tag = key;
  item.id = id;
  item.data = copy;
  item.size = hasData ? static_cast<uint32_t>(size) : 0;
  // An item's own attributes never survive a set.
  item.attributes = static_cast<int32_t>(collection->defaultAttributes);
  return noErr;
}

OSErr GetCollectionItem(Collection collection, FourCharTag tag, int32_t id, int32_t* size,
                        void* buffer) {
  bool found = false;
  const int32_t place = FindItem(collection, static_cast<int32_t>(tag), id, &found);
  if (!found) return collectionItemNotFoundErr;
  const CollectionItem& item = Items(collection)[place];
  if (buffer) {
    // The buffer's room must be known: items come from score files.
    if (!size || *size <= 0) return paramErr;
    const uint32_t room = static_cast<uint32_t>(*size);
    // With room for 4 bytes and an item of 10, 4 are copied and *size becomes 10, so the caller
    // can tell that the data was cut short.
    const uint32_t copied = room < item.size ? room : item.size;
    if (copied) std::memcpy(buffer, item.data, copied);
  }
  if (size) *size = static_cast<int32_t>(item.size);
  return noErr;
}

OSErr RemoveCollectionItem(Collection collection, FourCharTag tag, int32_t id) {
  if (!collection) return paramErr;
  bool found = false;
  const int32_t place = FindItem(collection, static_cast<int32_t>(tag), id, &found);
  if (!found) return collectionItemNotFoundErr;
  RemoveAt(collection, place);
  return noErr;
}

OSErr RemoveIndexedCollectionItem(Collection collection, int32_t index) {
  if (!collection) return paramErr;
  // The index counts from 1, in (tag, id) order, and later items move down by one after a removal.
  if (index < 1 || index > ItemCount(collection)) return collectionIndexRangeErr;
  RemoveAt(collection, index - 1);
  return noErr;
}
