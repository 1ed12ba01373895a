/*
 * Checks a search over ascending keys for the last index whose key is at or below a value. The
 * keys are reached through a callback, so the cases can use plain vectors.
 */
#include <gtest/gtest.h>

#include <vector>

#include "score/score_internal.h"

namespace {

TEST(ScoreSearch, LastIndexAtOrBelow) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    int first;
    int value;
    int expected;
  };
  // If no key from the start onward is low enough, the result is the start minus one: 25 from
  // start 2 meets 30 and gives 1, and from start 0 the result is -1.
  const Case cases[] = {
      {"no records", {}, 0, 5, -1},
      {"before the first", {10, 20, 30}, 0, 9, -1},
      {"on the first", {10, 20, 30}, 0, 10, 0},
      {"between", {10, 20, 30}, 0, 25, 1},
      {"on the last", {10, 20, 30}, 0, 30, 2},
      {"past the last", {10, 20, 30}, 0, 99, 2},
      {"equal keys: the last of them", {10, 20, 20, 20, 30}, 0, 20, 3},
      {"equal keys at the start", {5, 5, 5, 9}, 0, 6, 2},
      {"one record, below", {7}, 0, 6, -1},
      {"one record, above", {7}, 0, 8, 0},
      {"from a later start", {10, 20, 30, 40}, 2, 35, 2},
      {"from a later start, before it", {10, 20, 30, 40}, 2, 25, 1},
      {"two records", {1, 2}, 0, 1, 0},
      {"even count", {0, 2, 4, 6, 8, 10}, 0, 7, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int>& keys = c.keys;
    // For an empty vector the last index is -1, below the start, and the callback must not be
    // called.
    EXPECT_EQ(c.expected, LastIndexAtOrBelow(c.first, static_cast<int32_t>(keys.size()) - 1, c.value,
                                             [&keys](int32_t i) { return keys[static_cast<size_t>(i)]; }));
  }
}

}  // namespace
