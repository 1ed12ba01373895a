// Category codes named from a category tree: each level found among its
// parent's children, a missing child ending the path, the path joined; and
// the shipped trees, English and French, well formed and of one shape.
#include "player/playlist/play_list_categories.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

const std::vector<std::string> kTree = {
    "Classical", "*Baroque", "**Organ", "**Harpsichord", "*Romantic",
    "Folk",      "*Irish",   "**Jigs",  "***Slip jigs",  "**Reels", "*Breton", "**Dances", "***Gavottes",
    "Jazz",      "",         "After the end",
};

TEST(CategoryNames, EachLevelIsFoundAmongItsParentsChildren) {
  const struct {
    uint32_t code;
    const char* path;
    int32_t depth;
  } cases[] = {
      {0x00FFFFFF, "Classical", 0},
      {0x0001FFFF, "Classical>Romantic", 1},
      {0x000001FF, "Classical>Baroque>Harpsichord", 2},
      {0x01000000, "Folk>Irish>Jigs>Slip jigs", 3},
      {0x010001FF, "Folk>Irish>Reels", 2},
      {0x0101FFFF, "Folk>Breton", 1},
      {0x02FFFFFF, "Jazz", 0},
      // No third child of Classical: the first level alone.
      {0x0002FFFF, "Classical", 0},
      {0x010100FF, "Folk>Breton>Dances", 2},
      // Romantic has no children; nor has Reels: the search for its child
      // ends at any shallower item, never reaching Breton's Gavottes.
      {0x000100FF, "Classical>Romantic", 1},
      {0x01000100, "Folk>Irish>Reels", 2},
      // The tree ends at its empty item: nothing after it is read.
      {0x03FFFFFF, "", -1},
      // Only down to the first absent level.
      {0x00FF00FF, "Classical", 0},
      // The first level absent: the word for it.
      {0xFF000000, "(none)", 0},
  };
  for (const auto& c : cases) {
    std::string path = "left over";
    EXPECT_EQ(JoinCategoryPath(CategoryNamesInTree(kTree, c.code, "(none)"), &path), c.depth) << std::hex << c.code;
    EXPECT_EQ(path, c.path) << std::hex << c.code;
  }
  EXPECT_EQ(CategoryNamesInTree({}, 0x00FFFFFF, "(none)")[0], "") << "an empty tree";
  const CategoryNames names = CategoryNamesInTree(kTree, 0x010000FF, "");
  EXPECT_EQ(names[0], "Folk");
  EXPECT_EQ(names[1], "Irish");
  EXPECT_EQ(names[2], "Jigs");
  EXPECT_EQ(names[3], "");
}

TEST(CategoryNames, AnItemOfOnlyStarsOrDeeperThanFourLevelsNamesNothingBeyond) {
  const std::vector<std::string> odd = {"Top", "*", "**Deep", "****Too deep"};
  std::string path;
  EXPECT_EQ(JoinCategoryPath(CategoryNamesInTree(odd, 0x0000FFFF, ""), &path), 0) << "an empty name ends the path";
  EXPECT_EQ(path, "Top");
  EXPECT_EQ(JoinCategoryPath(CategoryNamesInTree(odd, 0x00000000, ""), &path), 0);
}

// The staged program file (English) and, above it, a language's file.
std::vector<std::string> ShippedTree(const char* languageFile) {
  const StagedResourceFiles files(CAVELO_APP_DIR, languageFile);
  return files.ok() ? LoadCategoryTree() : std::vector<std::string>{};
}

int32_t LevelOf(const std::string& item) {
  int32_t n = 0;
  while (static_cast<size_t>(n) < item.size() && item[static_cast<size_t>(n)] == '*') ++n;
  return n;
}

TEST(ShippedCategoryTree, EveryLanguagesTreeIsWellFormedAndOfTheEnglishShape) {
  const std::vector<std::string> english = ShippedTree(nullptr);
  ASSERT_GT(english.size(), 10u);
  for (const char* file : {static_cast<const char*>(nullptr), "Francais.rsr", "Deutsch.rsr", "Espanol.rsr",
                           "Nederlands.rsr"}) {
    SCOPED_TRACE(file ? file : "English");
    const std::vector<std::string> tree = ShippedTree(file);
    ASSERT_EQ(tree.size(), english.size()) << "a code names the same place in each language";
    int32_t previous = -1;
    std::vector<int32_t> siblings(kCategoryLevels, 0);
    size_t translated = 0;
    for (size_t i = 0; i < tree.size(); ++i) {
      const std::string& item = tree[i];
      const int32_t level = LevelOf(item);
      EXPECT_LE(level, previous + 1) << item << ": a child follows its parent";
      EXPECT_LT(level, kCategoryLevels) << item;
      EXPECT_LT(static_cast<size_t>(level), item.size()) << "item " << i << " has a name";
      EXPECT_EQ(level, LevelOf(english[i])) << item << " against " << english[i];
      translated += item != english[i];
      if (level < kCategoryLevels) {
        EXPECT_LT(++siblings[static_cast<size_t>(level)], 255) << "an index fits a level byte";
        for (int32_t deeper = level + 1; deeper < kCategoryLevels; ++deeper) siblings[static_cast<size_t>(deeper)] = 0;
      }
      previous = level;
    }
    if (file) {
      EXPECT_GT(translated, tree.size() / 2) << "the tree is in its language";
    }
    // The names come back through a code as UTF-8.
    std::string path;
    EXPECT_EQ(JoinCategoryPath(CategoryNamesInTree(tree, 0x0801FFFF, ""), &path), -1) << "no ninth top level";
    EXPECT_EQ(JoinCategoryPath(CategoryNamesInTree(tree, 0x00FFFFFF, ""), &path), 0);
    EXPECT_EQ(path, tree[0]);
  }
}

}  // namespace
