// The engine's one generic growable array of fixed-size elements. A
// zero-filled Darray with its element size and growth step set is a valid
// empty array. The bytes past `count` inside the capacity are always zero.
#pragma once
#include <cstdint>

struct Darray {
  void* data;            // C heap storage (not a tagged block), or null
  uint32_t count;        // elements in use
  uint32_t capacity;     // elements the storage has room for
  uint16_t elementSize;  // bytes per element; never 0
  uint16_t growthStep;   // elements added past the requested index (0 counts as 1)
};

// The address of element i, growing the array with zero elements when i is
// at or past the count. Null when memory runs out ("Darray_find : no more
// mem" is reported) or i + step would pass 2^32; the array is then unchanged.
void* Darray_find(Darray* array, uint32_t i);

// Removes element i (extending the array up to i first when i lies past the
// count) and moves the later ones down. 1, or 0 when memory ran out.
int Darray_delete(Darray* array, uint32_t i);

// Frees the storage: data null and count 0. The capacity is kept as a
// figure but never used without storage; the next growth reallocates.
void Darray_free(Darray* array);

// Test hook: make the next `count` storage requests fail.
void FailNextDarrayAllocationsForTesting(int32_t count);
