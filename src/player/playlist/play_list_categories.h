// Category codes of play-list entries: four level bytes, the most significant
// first, each the 0-based index of the category among its siblings (255: the
// level is absent); 0xFFFFFFFF is no category. The names come from the
// category tree, a string list whose items are the tree in pre-order, each
// item's leading "*" characters giving its level. Main thread only.
#pragma once
#include <cstdint>
#include <string>

inline constexpr uint32_t kNoCategory = 0xFFFFFFFF;
inline constexpr int32_t kCategoryLevels = 4;

// -1, 0 or 1: no category first, then, level by level (an absent level
// counting -1), the higher index first. Sorting ascending therefore compares
// (b, a).
int32_t CompareCategoryCodes(uint32_t a, uint32_t b);
