/*
 * Hands out element addresses from one heap block and grows it on demand, so asking for an index
 * past the end also extends the array. Growth moves the elements to a new block, so earlier
 * addresses must be looked up again. Deletion uses the same lookup, then closes the gap.
 */
#include "foundation/memory/darray.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/host/error_report.h"

namespace {

int32_t gFailNext = 0;

void* AllocateStorage(size_t bytes) {
  if (gFailNext > 0) {
    --gFailNext;
    return nullptr;
  }
  return std::malloc(bytes ? bytes : 1);
}

char* ElementAt(const Darray* array, uint32_t i) {
  return static_cast<char*>(array->data) + static_cast<size_t>(i) * array->elementSize;
}

void* OutOfMemory() {
  Collapse("%s", "Darray_find : no more mem");
  return nullptr;
}

}  // namespace

void* Darray_find(Darray* array, uint32_t i) {
  if (array->elementSize == 0) {
    // A programming error: every array is declared with its element size.
    std::fputs("Darray_find: element size 0\n", stderr);
    std::abort();
  }
  const size_t size = array->elementSize;
  if (array->data && i < array->count && i < array->capacity) return ElementAt(array, i);

  if (!array->data || i >= array->capacity) {
    const uint32_t step = array->growthStep ? array->growthStep : 1;
    if (i > UINT32_MAX - step) return OutOfMemory();
    // Index 10 with step 4 gives capacity 14 and count 11; elements 11 to 13 are zeroed slack.
    const uint32_t newCapacity = i + step;
    char* storage = static_cast<char*>(AllocateStorage(size_t{newCapacity} * size));
    if (!storage) return OutOfMemory();
    const uint32_t kept = array->data ? array->count : 0;
    if (kept) std::memcpy(storage, array->data, size_t{kept} * size);
    std::memset(storage + size_t{kept} * size, 0, size_t{newCapacity - kept} * size);
    // Freed only after the copy, so a failed allocation leaves the array intact.
    std::free(array->data);
    array->data = storage;
    array->capacity = newCapacity;
    array->count = i + 1;
    return ElementAt(array, i);
  }

  // Inside the capacity, past the count: the slack is already zero, but the
  // elements handed out now must be zero whatever happened before.
  std::memset(ElementAt(array, array->count), 0, size_t{i - array->count + 1} * size);
  array->count = i + 1;
  return ElementAt(array, i);
}

int Darray_delete(Darray* array, uint32_t i) {
  // Deleting index 5 of a 3-element array first extends it to 6, then leaves 5.
  if (!Darray_find(array, i)) return 0;
  const size_t size = array->elementSize;
  const uint32_t later = array->count - i - 1;
  std::memmove(ElementAt(array, i), ElementAt(array, i + 1), size_t{later} * size);
  --array->count;
  // Restores the rule that the slack past the count is zero.
  std::memset(ElementAt(array, array->count), 0, size);
  return 1;
}

void Darray_free(Darray* array) {
  // The capacity stays, so Darray_find must test data before trusting it.
  std::free(array->data);
  array->data = nullptr;
  array->count = 0;
}

void FailNextDarrayAllocationsForTesting(int32_t count) { gFailNext = count; }
