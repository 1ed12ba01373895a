// Category codes of play-list entries: four level bytes, the most significant
// first, each the 0-based index of the category among its siblings (255: the
// level is absent); 0xFFFFFFFF is no category. The names come from the
// category tree, a string list whose items are the tree in pre-order, each
// item's leading "*" characters giving its level. Main thread only.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint32_t kNoCategory = 0xFFFFFFFF;
inline constexpr int32_t kCategoryLevels = 4;

// -1, 0 or 1: no category first, then, level by level (an absent level
// counting -1), the higher index first. Sorting ascending therefore compares
// (b, a).
int32_t CompareCategoryCodes(uint32_t a, uint32_t b);


// The string list of the category tree, and the numbered string naming a code
// whose first level is absent.
inline constexpr int16_t kCategoryTreeList = 1078;
inline constexpr int16_t kNoLevelCategoryString = 471;

using CategoryNames = std::array<std::string, kCategoryLevels>;

// The names of each level of the code, found in the tree's items (UTF-8;
// "*" per level before each name; an empty item ends the tree): a level
// whose index names no child of the level above leaves it and the deeper
// ones empty. A code without its first level gets noLevelName.
CategoryNames CategoryNamesInTree(const std::vector<std::string>& tree, uint32_t code, const std::string& noLevelName);
// The names joined by ">" up to the first empty one; the answer is the
// deepest level joined (0..3), -1 when none.
int32_t JoinCategoryPath(const CategoryNames& names, std::string* text);

// The same on the interface's category tree (read and converted to UTF-8).
std::vector<std::string> LoadCategoryTree();
void GetCategoryNames(uint32_t code, CategoryNames* names);
int32_t GetCategoryPath(uint32_t code, std::string* text);
