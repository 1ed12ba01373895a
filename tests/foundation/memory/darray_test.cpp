/*
 * Checks a growing array of fixed-size elements. Looking up an index beyond the end extends the
 * array, so the tests use lookup both to read and to write, then compare count, capacity and
 * storage. Elements that come into being must be zero up to the capacity, and a failed extension
 * must leave the array as it was. A test sets the element size before its first lookup and frees
 * the storage at the end.
 */
#include "foundation/memory/darray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/test_support.h"

namespace {

// Looks at elements from up to, but not including, to. The range may run past the count as far as
// the capacity. Offsets are computed in size_t so that the product cannot wrap at 32 bits.
bool AllZero(const Darray& a, uint32_t from, uint32_t to) {
  const auto* bytes = static_cast<const uint8_t*>(a.data);
  for (size_t i = size_t{from} * a.elementSize; i < size_t{to} * a.elementSize; ++i)
    if (bytes[i]) return false;
  return true;
}

// Goes through the lookup, so even a read past the count extends the array and may move its
// storage. The result is not tested for null, so use it where the lookup succeeds.
int32_t& IntAt(Darray& a, uint32_t i) { return *static_cast<int32_t*>(Darray_find(&a, i)); }

TEST(Darray, GrowsPastTheRequestedIndexWithZeros) {
  Darray a{};
  a.elementSize = 4;
  a.growthStep = 8;
  void* element = Darray_find(&a, 2);
  ASSERT_NE(element, nullptr);
  // New capacity is the index plus the step: 2 + 8 = 10. The count is just index + 1.
  EXPECT_EQ(a.capacity, 10u);
  EXPECT_EQ(a.count, 3u);
  EXPECT_TRUE(AllZero(a, 0, 10));
  EXPECT_EQ(element, static_cast<char*>(a.data) + 8);

  // Inside the capacity: the count moves, the storage stays.
  IntAt(a, 0) = 11;
  void* storage = a.data;
  IntAt(a, 5) = 55;
  EXPECT_EQ(a.data, storage);
  EXPECT_EQ(a.count, 6u);
  EXPECT_EQ(a.capacity, 10u);
  EXPECT_TRUE(AllZero(a, 1, 5));
  EXPECT_TRUE(AllZero(a, 6, 10));
  // Below the count: nothing changes.
  EXPECT_EQ(IntAt(a, 0), 11);
  EXPECT_EQ(a.count, 6u);

  // Past the capacity: new storage, elements kept, the rest zero.
  IntAt(a, 12) = 120;
  // Again index plus step, 12 + 8 = 20, whatever the old capacity was.
  EXPECT_EQ(a.capacity, 20u);
  EXPECT_EQ(a.count, 13u);
  EXPECT_EQ(IntAt(a, 0), 11);
  EXPECT_EQ(IntAt(a, 5), 55);
  EXPECT_TRUE(AllZero(a, 6, 12));
  EXPECT_TRUE(AllZero(a, 13, 20));
  Darray_free(&a);
}

TEST(Darray, StepZeroCountsAsOne) {
  Darray a{};
  a.elementSize = 2;
  ASSERT_NE(Darray_find(&a, 0), nullptr);
  EXPECT_EQ(a.capacity, 1u);
  ASSERT_NE(Darray_find(&a, 1), nullptr);
  EXPECT_EQ(a.capacity, 2u);
  Darray_free(&a);
}

TEST(Darray, DeleteMovesLaterElementsDownAndZeroesTheOldLastSlot) {
  Darray a{};
  a.elementSize = 4;
  a.growthStep = 1;
  IntAt(a, 0) = 1;
  IntAt(a, 1) = 2;
  IntAt(a, 2) = 3;
  ASSERT_EQ(Darray_delete(&a, 0), 1);
  EXPECT_EQ(a.count, 2u);
  const int32_t* values = static_cast<const int32_t*>(a.data);
  EXPECT_EQ(values[0], 2);
  EXPECT_EQ(values[1], 3);
  // This slot is now past the count but still within the capacity. It must be zero because a later
  // lookup can take it in again without new storage.
  EXPECT_EQ(values[2], 0);

  // Deleting past the count first extends with zeros up to it.
  ASSERT_EQ(Darray_delete(&a, 4), 1);
  // Index 4 first raises the count from 2 to 5, and the deletion brings it down to 4.
  EXPECT_EQ(a.count, 4u);
  EXPECT_TRUE(AllZero(a, 2, a.capacity));
  Darray_free(&a);
}

TEST(Darray, FreeKeepsTheCapacityFigureAndTheNextGrowthReallocates) {
  Darray a{};
  a.elementSize = 8;
  a.growthStep = 4;
  std::memset(Darray_find(&a, 3), 0xAB, 8);
  Darray_free(&a);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.count, 0u);
  // The figure from the lookup of index 3 with step 4 remains, although no storage is behind it.
  // Capacity alone therefore does not tell whether elements can be read.
  EXPECT_EQ(a.capacity, 7u);
  ASSERT_NE(Darray_find(&a, 1), nullptr);  // inside the old capacity, but no storage
  // Computed anew as 1 + 4, so it may be smaller than the old figure.
  EXPECT_EQ(a.capacity, 5u);
  EXPECT_EQ(a.count, 2u);
  EXPECT_TRUE(AllZero(a, 0, 5));
  Darray_free(&a);
}

TEST(Darray, OutOfMemoryReportsAndKeepsTheArray) {
  AlertRecorder alerts;
  Darray a{};
  a.elementSize = 4;
  a.growthStep = 2;
  IntAt(a, 1) = 7;
  void* storage = a.data;
  FailNextDarrayAllocationsForTesting(1);
  EXPECT_EQ(Darray_find(&a, 10), nullptr);
  EXPECT_EQ(a.data, storage);
  EXPECT_EQ(a.count, 2u);
  EXPECT_EQ(a.capacity, 3u);
  EXPECT_EQ(IntAt(a, 1), 7);
  ASSERT_EQ(alerts.alerts.size(), 1u);
  EXPECT_NE(alerts.alerts[0].find("Darray_find : no more mem"), std::string::npos);

  FailNextDarrayAllocationsForTesting(1);
  // Index 5 is past the count, so deletion has to extend first; when that fails it returns 0 and
  // removes nothing.
  EXPECT_EQ(Darray_delete(&a, 5), 0);
  EXPECT_EQ(a.count, 2u);

  // An index whose growth would pass 2^32 elements fails the same way.
  EXPECT_EQ(Darray_find(&a, UINT32_MAX), nullptr);
  EXPECT_EQ(a.count, 2u);
  Darray_free(&a);
}

TEST(DarrayDeathTest, ElementSizeZeroStopsTheProgram) {
  // In this style the child process runs the test binary again from the start, which does not
  // depend on the threads alive at the fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Darray a{};
  EXPECT_DEATH(Darray_find(&a, 0), "element size 0");
}

}  // namespace
