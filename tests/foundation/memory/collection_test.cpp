/*
 * Checks a collection of data items, each found by a tag and an id: order, replacement, bounded
 * reading, removal, attributes, copying, reference counts and failed allocations. Most tests go
 * through the public calls, and two helpers turn the results into plain values: one lists the keys
 * in stored order, the other fetches an item's bytes. A few tests read or write the item table and
 * the collection's fields directly, which ties them to the layout. The fixture supplies an empty
 * collection, and tests dispose of the further ones they make.
 */
#include "foundation/memory/collection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "support/test_support.h"

namespace {

// The pair that identifies an item; the same id under two tags means two items.
struct Key {
  FourCharTag tag;
  int32_t id;
};

// Lists the keys straight from the item table, so the result shows the order in storage. A null
// collection or one without a table gives an empty list.
std::vector<std::pair<uint32_t, int32_t>> Keys(Collection c) {
  std::vector<std::pair<uint32_t, int32_t>> keys;
  if (!c || !c->items) return keys;
  // The table sits behind a handle, so this pointer holds just until the collection next changes.
  const auto* items = reinterpret_cast<const CollectionItem*>(*c->items);
  for (int32_t i = 0; i < CountCollectionItems(c); ++i)
    keys.emplace_back(static_cast<uint32_t>(items[i].tag), items[i].id);
  return keys;
}

// Returns an item's bytes, or "(none)" on any error.
std::string Get(Collection c, FourCharTag tag, int32_t id) {
  char buffer[64] = {};
  // Goes in as the room in the buffer and comes back as the item's full length, even if fewer
  // bytes were copied. Items read through this helper must therefore fit in 64 bytes, or the
  // string would be built past the buffer's end.
  int32_t size = sizeof buffer;
  if (GetCollectionItem(c, tag, id, &size, buffer) != noErr) return "(none)";
  return std::string(buffer, static_cast<size_t>(size));
}

class Collections : public ::testing::Test {
 protected:
  void SetUp() override { c = NewCollection(); ASSERT_NE(c, nullptr); }
  void TearDown() override { DisposeCollection(c); }
  Collection c = nullptr;
};

TEST_F(Collections, NewIsEmptyWithOneReference) {
  EXPECT_EQ(c->referenceCount, 1u);
  // An empty collection has no table at all, so code that reads the items must test for null
  // first.
  EXPECT_EQ(c->items, nullptr);
  EXPECT_EQ(CountCollectionItems(c), 0);
  EXPECT_EQ(CountCollectionItems(nullptr), 0);
}

TEST_F(Collections, ItemsSortBySignedTagThenId) {
  // Tags compare as signed numbers: a first byte of 0x80 or more makes a tag negative and puts it
  // before "AAAA". Four 0xff bytes are -1, the last of the negatives. Ids are signed too, so -1
  // comes before 0. The literal after \x80 is split because a, b and c would otherwise be read as
  // further hex digits.
  const struct {
    const char* name;
    std::vector<Key> sets;
    std::vector<Key> order;
  } cases[] = {
      {"tag order", {{MakeTag("tval"), 0}, {MakeTag("cbgr"), 0}},
       {{MakeTag("cbgr"), 0}, {MakeTag("tval"), 0}}},
      {"id order", {{MakeTag("tval"), 2}, {MakeTag("tval"), 1}},
       {{MakeTag("tval"), 1}, {MakeTag("tval"), 2}}},
      {"signed tags and ids",
       {{MakeTag("AAAA"), 0}, {MakeTag("\x80" "abc"), 0}, {MakeTag("AAAA"), -1},
        {MakeTag("\xff\xff\xff\xff"), 5}},
       {{MakeTag("\x80" "abc"), 0}, {MakeTag("\xff\xff\xff\xff"), 5}, {MakeTag("AAAA"), -1},
        {MakeTag("AAAA"), 0}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Each case gets its own collection, as leftovers from the one before would mix into the
    // order.
    Collection fresh = NewCollection();
    for (const Key& k : test.sets) ASSERT_EQ(AddCollectionItem(fresh, k.tag, k.id, 1, "x"), noErr);
    std::vector<std::pair<uint32_t, int32_t>> expected;
    for (const Key& k : test.order) expected.emplace_back(k.tag, k.id);
    EXPECT_EQ(Keys(fresh), expected);
    DisposeCollection(fresh);
  }
}

// Setting an existing key replaces its data and keeps the count. An item may also have no data:
// that is the result of size 0, whatever the pointer, and of a null pointer, whatever the size.
TEST_F(Collections, SetReplacesAndSizeZeroLeavesAnItemWithoutData) {
  const FourCharTag tag = MakeTag("tval");
  ASSERT_EQ(AddCollectionItem(c, tag, 0, 5, "hello"), noErr);
  EXPECT_EQ(Get(c, tag, 0), "hello");
  ASSERT_EQ(AddCollectionItem(c, tag, 0, 2, "hi"), noErr);
  EXPECT_EQ(Get(c, tag, 0), "hi");
  EXPECT_EQ(CountCollectionItems(c), 1);

  // The text is not stored, because the size given is 0; the item itself stays and is still found.
  ASSERT_EQ(AddCollectionItem(c, tag, 0, 0, "ignored"), noErr);
  EXPECT_EQ(CountCollectionItems(c), 1);
  int32_t size = -1;
  EXPECT_EQ(GetCollectionItem(c, tag, 0, &size, nullptr), noErr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(AddCollectionItem(c, tag, 1, 4, nullptr), noErr);  // no data given
  size = -1;
  EXPECT_EQ(GetCollectionItem(c, tag, 1, &size, nullptr), noErr);
  EXPECT_EQ(size, 0);
  // Without a collection to add to, the call reports a bad parameter.
  EXPECT_EQ(AddCollectionItem(nullptr, tag, 0, 1, "x"), paramErr);
}

TEST_F(Collections, GetCopiesAtMostTheGivenRoom) {
  const FourCharTag tag = MakeTag("blob");
  ASSERT_EQ(AddCollectionItem(c, tag, 7, 10, "0123456789"), noErr);
  // One call: what goes in, what comes back, and how the buffer must look afterwards. The room is
  // passed in the same variable that returns the item's length.
  struct Case {
    const char* name;
    bool withSize;
    int32_t room;
    bool withBuffer;
    OSErr result;
    int32_t reported;
    const char* copied;  // the first bytes of a buffer prefilled with '#'
  };
  // With room 4, four bytes are copied but the length 10 is reported, so a caller can tell that
  // something is missing. A buffer needs a positive size beside it; otherwise the call fails,
  // leaves the buffer alone and leaves the size as it was passed.
  const Case cases[] = {
      {"room 4 of 10", true, 4, true, noErr, 10, "0123########"},
      {"room 12 of 10", true, 12, true, noErr, 10, "0123456789##"},
      {"size only", true, 0, false, noErr, 10, "############"},
      {"buffer with size 0", true, 0, true, paramErr, 0, "############"},
      {"buffer with a negative size", true, -3, true, paramErr, -3, "############"},
      {"buffer without size", false, 0, true, paramErr, 0, "############"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    char buffer[12];
    // The filling shows which bytes were written: with room 12 the last two must still be '#',
    // since the item ends after ten.
    std::memset(buffer, '#', sizeof buffer);
    int32_t size = t.room;
    EXPECT_EQ(GetCollectionItem(c, tag, 7, t.withSize ? &size : nullptr,
                                t.withBuffer ? buffer : nullptr),
              t.result);
    if (t.withSize) {
      EXPECT_EQ(size, t.reported);
    }
    // Built with an explicit length, because the buffer has no terminating zero.
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(t.copied, sizeof buffer));
  }
  int32_t size = 4;
  EXPECT_EQ(GetCollectionItem(c, tag, 8, &size, nullptr), collectionItemNotFoundErr);
  // A null collection counts as one without the item, so reading reports "not found" and not a bad
  // parameter.
  EXPECT_EQ(GetCollectionItem(nullptr, tag, 7, &size, nullptr), collectionItemNotFoundErr);
  Collection empty = NewCollection();
  EXPECT_EQ(GetCollectionItem(empty, tag, 7, &size, nullptr), collectionItemNotFoundErr);
  DisposeCollection(empty);
}

// Many items, set out of order, then some removed and others set: each
// keeps its place and its data while the item table grows and shrinks.
TEST_F(Collections, ManyItemsKeepTheirOrderAndDataAsTheTableGrows) {
  const FourCharTag tag = MakeTag("tval");
  constexpr int32_t kItems = 300;
  std::vector<std::pair<uint32_t, int32_t>> expected;
  for (int32_t i = 0; i < kItems; ++i) {
    // 7 and 300 have no common factor, so the steps 0, 7, 14 up to 294 go on with 1, 8 and so on,
    // and reach each id once.
    const int32_t id = (i * 7) % kItems;  // every id once, out of order
    const std::string value = std::to_string(id);
    ASSERT_EQ(AddCollectionItem(c, tag, id, static_cast<int32_t>(value.size()), value.data()), noErr);
  }
  for (int32_t id = 0; id < kItems; ++id) expected.emplace_back(tag, id);
  EXPECT_EQ(CountCollectionItems(c), kItems);
  EXPECT_EQ(Keys(c), expected);
  // Takes out the 100 multiples of 3, which are spread over the whole table.
  for (int32_t id = 0; id < kItems; id += 3) ASSERT_EQ(RemoveCollectionItem(c, tag, id), noErr);
  // The new ids run from -300 down to -349. Being negative they belong in front, so each insertion
  // has to move the items already there.
  for (int32_t id = kItems; id < kItems + 50; ++id) ASSERT_EQ(AddCollectionItem(c, tag, -id, 1, "n"), noErr);
  expected.clear();
  // The lowest id comes first, so the expected list starts with -349 and ends this part with -300.
  for (int32_t id = kItems + 49; id >= kItems; --id) expected.emplace_back(tag, -id);
  for (int32_t id = 0; id < kItems; ++id)
    if (id % 3 != 0) expected.emplace_back(tag, id);
  EXPECT_EQ(Keys(c), expected);
  EXPECT_EQ(CountCollectionItems(c), static_cast<int32_t>(expected.size()));
  // Visits 1, 4, 7 and so on, which survived the removal, to see that the data moved along with
  // the keys.
  for (int32_t id = 1; id < kItems; id += 3) EXPECT_EQ(Get(c, tag, id), std::to_string(id));
  EXPECT_EQ(Get(c, tag, 3), "(none)");
  EXPECT_EQ(Get(c, tag, -kItems), "n");
}

// Covers removal by position and by key. Positions start at 1, so with one item both 0 and 2 are
// out of range.
TEST_F(Collections, Removing) {
  const FourCharTag tag = MakeTag("tval");
  ASSERT_EQ(AddCollectionItem(c, tag, 1, 1, "a"), noErr);
  EXPECT_EQ(RemoveIndexedCollectionItem(c, 0), collectionIndexRangeErr);
  EXPECT_EQ(RemoveIndexedCollectionItem(c, 2), collectionIndexRangeErr);
  EXPECT_EQ(RemoveIndexedCollectionItem(c, 1), noErr);
  EXPECT_EQ(CountCollectionItems(c), 0);
  // Removing the last item also gives up the table, which brings the collection back to the state
  // of a new one.
  EXPECT_EQ(c->items, nullptr);

  // Points at a single letter of the literal: id 1 stores "a", id 2 "b" and id 3 "c".
  for (int32_t id = 1; id <= 3; ++id) ASSERT_EQ(AddCollectionItem(c, tag, id, 1, &"abc"[id - 1]), noErr);
  EXPECT_EQ(RemoveCollectionItem(c, tag, 2), noErr);
  EXPECT_EQ(RemoveCollectionItem(c, tag, 2), collectionItemNotFoundErr);
  EXPECT_EQ((Keys(c)), (std::vector<std::pair<uint32_t, int32_t>>{{tag, 1}, {tag, 3}}));
  EXPECT_EQ(Get(c, tag, 3), "c");
  // After id 2 has gone, position 2 belongs to id 3.
  EXPECT_EQ(RemoveIndexedCollectionItem(c, 2), noErr);
  EXPECT_EQ(Get(c, tag, 1), "a");
  EXPECT_EQ(RemoveCollectionItem(nullptr, tag, 1), paramErr);
  EXPECT_EQ(RemoveIndexedCollectionItem(nullptr, 1), paramErr);
}

// A replaced item takes the collection's default attributes in place of its own. The top bit in
// those attributes locks an item against being replaced.
TEST_F(Collections, DefaultAttributesReplaceAnItemsOwnAndCanLock) {
  const FourCharTag tag = MakeTag("tval");
  c->defaultAttributes = 0x00000010;
  ASSERT_EQ(AddCollectionItem(c, tag, 0, 1, "a"), noErr);
  auto* items = reinterpret_cast<CollectionItem*>(*c->items);
  items[0].attributes = 0x7;
  ASSERT_EQ(AddCollectionItem(c, tag, 0, 1, "b"), noErr);
  // Fetched again, because the call in between may have moved the table and left the earlier
  // pointer stale.
  items = reinterpret_cast<CollectionItem*>(*c->items);
  EXPECT_EQ(items[0].attributes, 0x10);

  c->defaultAttributes = 0x80000000u;
  // This succeeds because there is nothing yet to replace; the new item takes the lock from the
  // defaults, and so the next call is refused.
  ASSERT_EQ(AddCollectionItem(c, tag, 5, 1, "x"), noErr);
  EXPECT_EQ(AddCollectionItem(c, tag, 5, 1, "y"), collectionItemLockedErr);
  EXPECT_EQ(Get(c, tag, 5), "x");
  EXPECT_EQ(RemoveCollectionItem(c, tag, 5), noErr);  // locking guards replacement only
}

TEST_F(Collections, CopyAndReferenceCounts) {
  const FourCharTag tag = MakeTag("cbgr");
  c->defaultAttributes = 3;
  ASSERT_EQ(AddCollectionItem(c, tag, 1, 3, "red"), noErr);
  ASSERT_EQ(AddCollectionItem(c, tag, 2, 4, "blue"), noErr);

  // With no destination given, the copy goes into a new collection that the caller must dispose
  // of.
  Collection copy = CopyCollection(c, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->defaultAttributes, 3u);
  EXPECT_EQ(Keys(copy), Keys(c));
  EXPECT_EQ(Get(copy, tag, 2), "blue");
  // The copy owns its own data.
  ASSERT_EQ(AddCollectionItem(c, tag, 2, 5, "green"), noErr);
  EXPECT_EQ(Get(copy, tag, 2), "blue");

  // A locked destination item keeps its value; the rest is copied.
  Collection locked = NewCollection();
  locked->defaultAttributes = 0x80000000u;
  ASSERT_EQ(AddCollectionItem(locked, tag, 1, 4, "mine"), noErr);
  EXPECT_EQ(CopyCollection(c, locked), locked);
  EXPECT_EQ(Get(locked, tag, 1), "mine");
  EXPECT_EQ(Get(locked, tag, 2), "green");
  // The source's default attributes are taken over even though one of its items was refused.
  EXPECT_EQ(locked->defaultAttributes, 3u);

  // An empty source leaves the destination as it was, and still answers one.
  Collection empty = NewCollection();
  EXPECT_EQ(CopyCollection(empty, locked), locked);
  EXPECT_EQ(locked->defaultAttributes, 3u);
  Collection fresh = CopyCollection(empty, nullptr);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(CountCollectionItems(fresh), 0);
  // Into itself: nothing changes, no block is freed under its own feet.
  EXPECT_EQ(CopyCollection(c, c), c);
  EXPECT_EQ(Get(c, tag, 1), "red");

  // Acts as a second holder. The first disposal then just lowers the count, and the collection
  // stays readable until the second one.
  copy->referenceCount = 2;
  DisposeCollection(copy);
  EXPECT_EQ(copy->referenceCount, 1u);
  EXPECT_EQ(Get(copy, tag, 1), "red");
  DisposeCollection(copy);  // the last reference: freed (the sanitizers watch)
  DisposeCollection(nullptr);
  DisposeCollection(locked);
  DisposeCollection(empty);
  DisposeCollection(fresh);
}

// Lets each allocation step of an insertion fail in turn: the data of a replaced item, the data of
// a new one, and the table. After each failure the count and the old data must be as before.
TEST_F(Collections, OutOfMemoryChangesNothing) {
  AlertRecorder alerts;
  const FourCharTag tag = MakeTag("tval");
  ASSERT_EQ(AddCollectionItem(c, tag, 1, 3, "old"), noErr);
  FailNextAllocationsForTesting(2);  // the data copy (the heap is asked twice)
  EXPECT_EQ(AddCollectionItem(c, tag, 1, 3, "new"), memFullErr);
  EXPECT_EQ(Get(c, tag, 1), "old");
  FailNextAllocationsForTesting(2);
  EXPECT_EQ(AddCollectionItem(c, tag, 2, 3, "new"), memFullErr);
  EXPECT_EQ(CountCollectionItems(c), 1);
  FailNextAllocationsForTesting(1);  // the item table's growth
  // An item of size 0 needs no data block, so the failure hits the table.
  EXPECT_EQ(AddCollectionItem(c, tag, 3, 0, nullptr), memFullErr);
  EXPECT_EQ(CountCollectionItems(c), 1);
  EXPECT_EQ(Get(c, tag, 1), "old");
  // Clears any failure still armed, which would otherwise strike a later test.
  FailNextAllocationsForTesting(0);
  // Brings out alerts that are still waiting while the recorder is there to receive them.
  ShowPendingMemoryAlerts();
}

}  // namespace
