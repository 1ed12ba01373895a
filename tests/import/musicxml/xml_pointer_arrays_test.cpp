// The element tree's pointer-array routines: growth in whole 4096-byte
// steps that keeps the entries, the exact-size copy of a finished list, and
// the failures that leave the old block to its caller.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/memory/memory.h"
#include "import/musicxml/musicxml_tree.h"

namespace {

TEST(XmlPointerArrays, GrowPtrStepsByWholeBlocksAndKeepsTheEntries) {
  // Entries of 8 bytes: 512 fit one 4096-byte step.
  auto* array = static_cast<uint64_t*>(GrowPtr(nullptr, sizeof(uint64_t), 0, 1));
  ASSERT_NE(array, nullptr);
  array[0] = 7;
  void* same = array;
  for (size_t n = 2; n <= 512; n++) {
    array = static_cast<uint64_t*>(GrowPtr(array, sizeof(uint64_t), n - 1, n));
    ASSERT_EQ(static_cast<void*>(array), same) << n;  // within the first step
    array[n - 1] = n;
  }
  array = static_cast<uint64_t*>(GrowPtr(array, sizeof(uint64_t), 512, 513));
  ASSERT_NE(array, nullptr);
  array[512] = 513;
  EXPECT_EQ(array[0], 7u);
  for (size_t n = 2; n <= 513; n++) ASSERT_EQ(array[n - 1], n);
  // Shrinking by a whole step copies the smaller size.
  array = static_cast<uint64_t*>(GrowPtr(array, sizeof(uint64_t), 513, 10));
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array[9], 10u);
  // When memory runs out the old block comes back as it was.
  FailNextAllocationsForTesting(4);
  void* kept = GrowPtr(array, sizeof(uint64_t), 10, 5000);
  FailNextAllocationsForTesting(0);
  EXPECT_EQ(kept, static_cast<void*>(array));
  EXPECT_EQ(array[9], 10u);
  // A size no block can hold is refused the same way.
  EXPECT_EQ(GrowPtr(array, sizeof(uint64_t), 10, SIZE_MAX / 4), static_cast<void*>(array));
  EXPECT_EQ(GrowPtr(array, sizeof(uint64_t), 10, 0), nullptr);  // freed
}

TEST(XmlPointerArrays, ShrinkPtrArrayCopiesExactlyTheEntries) {
  int values[3] = {1, 2, 3};
  auto** array = static_cast<void**>(GrowPtr(nullptr, sizeof(void*), 0, 3));
  ASSERT_NE(array, nullptr);
  for (int i = 0; i < 3; i++) array[i] = &values[i];
  void** fitted = ShrinkPtrArray(array, 3);
  ASSERT_NE(fitted, nullptr);
  for (int i = 0; i < 3; i++) EXPECT_EQ(fitted[i], &values[i]);
  EXPECT_EQ(ShrinkPtrArray(fitted, 0), nullptr);  // freed: nothing found
  EXPECT_EQ(ShrinkPtrArray(nullptr, 0), nullptr);
}

TEST(XmlPointerArrays, FreeXmlNodeListGivesBackTheListOnly) {
  const char xml[] = "<a><b/><b/></a>";
  auto tree = ParseXmlTree(reinterpret_cast<const uint8_t*>(xml), sizeof xml - 1, nullptr, true);
  ASSERT_TRUE(tree);
  std::vector<XmlNode*> list = SelectXmlNodes(tree.get(), "@b");
  ASSERT_EQ(list.size(), 2u);
  FreeXmlNodeList(&list);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.capacity(), 0u);
  EXPECT_EQ(SelectXmlNodes(tree.get(), "@b").size(), 2u);  // the nodes stay the tree's
  FreeXmlNodeList(nullptr);
}

}  // namespace
