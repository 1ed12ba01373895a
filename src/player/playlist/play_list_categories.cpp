/*
 * Orders category codes and turns them into names by walking a flat pre-order list of the tree.
 * GetCategoryPath loads the tree, looks up one name for each level and joins them; the tree is
 * read again at each call.
 */
#include "player/playlist/play_list_categories.h"

#include <utility>

#include "foundation/resources/language.h"

int32_t CompareCategoryCodes(uint32_t a, uint32_t b) {
  if (a == b) return 0;
  // Taken apart first, because as four absent levels this code would otherwise sort last.
  if (a == kNoCategory) return -1;
  if (b == kNoCategory) return 1;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const uint32_t byteA = (a >> shift) & 0xFF, byteB = (b >> shift) & 0xFF;
    const int levelA = byteA == 255 ? -1 : static_cast<int>(byteA);
    const int levelB = byteB == 255 ? -1 : static_cast<int>(byteB);
    if (levelA > levelB) return -1;
    if (levelA < levelB) return 1;
  }
  return 0;
}

namespace {

int32_t LevelOf(const std::string& item) {
  int32_t stars = 0;
  while (static_cast<size_t>(stars) < item.size() && item[static_cast<size_t>(stars)] == '*') ++stars;
  return stars;
}

}  // namespace

CategoryNames CategoryNamesInTree(const std::vector<std::string>& tree, uint32_t code, const std::string& noLevelName) {
  CategoryNames names;
  if (((code >> 24) & 0xFF) == 255) {
    names[0] = noLevelName;
    return names;
  }
  // Kept across levels, so the search for a child starts just after its parent. In "Classical",
  // "*Sonata", "*Fugue", "Jazz" the code 0x0001FFFF takes item 0, then counts "*Sonata" as 0 and
  // "*Fugue" as 1, and stops at the 255.
  size_t item = 0;
  for (int32_t level = 0; level < kCategoryLevels; ++level) {
    const uint32_t k = (code >> (24 - 8 * level)) & 0xFF;
    if (k == 255) break;
    uint32_t seen = 0;
    bool found = false;
    for (; item < tree.size() && !tree[item].empty(); ++item) {
      const int32_t at = LevelOf(tree[item]);
      // The parent's next sibling (or any shallower item): no such child.
      if (at < level) break;
      // Deeper items belong to a sibling passed over and must not be counted.
      if (at != level) continue;
      if (seen++ == k) {
        names[static_cast<size_t>(level)] = tree[item].substr(static_cast<size_t>(level));
        found = true;
        ++item;
        break;
      }
    }
    if (!found) break;
  }
  return names;
}

// "Classical" and "Fugue" give "Classical>Fugue" and the answer 1.
int32_t JoinCategoryPath(const CategoryNames& names, std::string* text) {
  std::string path;
  int32_t joined = 0;
  for (const std::string& name : names) {
    if (name.empty()) break;
    if (joined++) path += '>';
    path += name;
  }
  if (text) *text = path;
  return joined - 1;
}

std::vector<std::string> LoadCategoryTree() {
  std::vector<std::string> tree;
  const int16_t count = CountListStrings(kCategoryTreeList);
  for (int16_t i = 1; i <= count; ++i) {
    std::string item = GetLocalizedString(kCategoryTreeList, i);
    if (item.empty()) break;
    tree.push_back(std::move(item));
  }
  return tree;
}

void GetCategoryNames(uint32_t code, CategoryNames* names) {
  if (!names) return;
  *names = CategoryNamesInTree(LoadCategoryTree(), code, GetLocalizedStringByNumber(kNoLevelCategoryString));
}

int32_t GetCategoryPath(uint32_t code, std::string* text) {
  CategoryNames names;
  GetCategoryNames(code, &names);
  return JoinCategoryPath(names, text);
}
