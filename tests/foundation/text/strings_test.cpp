#include "foundation/text/strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "support/test_support.h"

namespace {

int32_t Sign(int32_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

TEST(Strings, FoldingTable) {
  struct Case {
    uint8_t in, out;
  };
  const Case cases[] = {
      {'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'0', '0'}, {' ', ' '}, {0, 0},
      {0x87, 'A'}, {0x88, 'A'}, {0x8C, 'A'}, {0xCB, 'A'}, {0xE5, 'A'}, {0xE7, 'A'},
      {0x82, 'C'}, {0x8D, 'C'}, {0x83, 'E'}, {0x8E, 'E'}, {0xE9, 'E'}, {0x92, 'I'},
      {0xED, 'I'}, {0x84, 'N'}, {0x85, 'O'}, {0x9B, 'O'}, {0xF1, 'O'}, {0x86, 'U'},
      {0x9F, 'U'}, {0xF4, 'U'},
      // Not folded: Ä, Å, ñ, Õ and everything else above 0x7F outside the table.
      {0x80, 0x80}, {0x81, 0x81}, {0x96, 0x96}, {0xCD, 0xCD}, {0xFF, 0xFF}, {0xA0, 0xA0},
  };
  for (const Case& c : cases) EXPECT_EQ(UpperCaseFoldAccents(c.in), c.out) << int(c.in);
  // Exactly a-z and the 46 listed codes fold; nothing else moves.
  int moved = 0;
  for (int c = 0; c < 256; ++c) moved += UpperCaseFoldAccents(static_cast<uint8_t>(c)) != c;
  EXPECT_EQ(moved, 26 + 10 + 2 + 8 + 8 + 1 + 9 + 8);

  char text[] = "\x8e" "lan \x96 z";
  EXPECT_STREQ(UpperCaseStringFoldAccents(text), "ELAN \x96 Z");
}

TEST(Strings, CompareNoCaseNoAccent) {
  struct Case {
    const char* a;
    const char* b;
    int32_t expected;
  };
  const Case cases[] = {
      {"\x83lan", "elan", 0},  // Élan
      {"abc", "abd", -1},
      {"abd", "ABC", 1},
      {"ab", "abc", -1},
      {"abc", "ab", 1},
      {"\x80" "b", "Ab", 1},  // Ä is not folded and sorts above A
      {nullptr, "", -1},
      {"", nullptr, -1},
      {nullptr, nullptr, -1},
      {"", "", 0},
      {"\xff", "a", 1},  // unsigned order
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " / " + (c.b ? c.b : "(null)"));
    EXPECT_EQ(CompareStringNoCaseNoAccent(c.a, c.b), c.expected);
  }
}

TEST(Strings, CompareNoCaseNoAccentN) {
  struct Case {
    const char* a;
    const char* b;
    size_t n;
    int32_t expected;
  };
  const Case cases[] = {
      {"piano1", "PIANO2", 5, 0},
      {"piano1", "PIANO2", 6, -1},
      {"piano1", "PIANO2", 0, -1},
      {"ab", "AB", 10, 0},
      {"ab", "abc", 10, -1},
      {"abc", "ab", 3, 1},
      {"abc", "ab", 2, 0},
      {nullptr, "x", 3, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " / " + c.b + " n=" + std::to_string(c.n));
    EXPECT_EQ(CompareStringNoCaseNoAccentN(c.a, c.b, c.n), c.expected);
  }
}

TEST(Strings, FindNoCaseNoAccent) {
  const char text[] = "Trompette en S\x92";  // Sí
  EXPECT_EQ(FindStringNoCaseNoAccent(text, "SI"), text + 13);
  EXPECT_EQ(FindStringNoCaseNoAccent(text, "trom"), text);
  EXPECT_EQ(FindStringNoCaseNoAccent(text, ""), nullptr);
  EXPECT_EQ(FindStringNoCaseNoAccent("", "a"), nullptr);
  EXPECT_EQ(FindStringNoCaseNoAccent(text, "SIX"), nullptr);
  const char aab[] = "aab";
  EXPECT_EQ(FindStringNoCaseNoAccent(aab, "AB"), aab + 1);
  char editable[] = "xxEe";
  char* found = FindStringNoCaseNoAccent(editable, "ee");
  ASSERT_EQ(found, editable + 2);
  *found = 'z';
  EXPECT_STREQ(editable, "xxze");
}

TEST(Strings, CompareNumberedNames) {
  struct Case {
    const char* a;
    const char* b;
    int32_t expected;
  };
  const Case cases[] = {
      {"Song 9.mus", "song 10.mus", -1},
      {"ab.x", "abc", -1},
      {"abc", "ab.x", 1},
      {"abc", "abcd", 0},
      {"Take 2b", "take 02B", 0},
      {"ab", "ab.x", 1},  // the name at its '.' sorts first
      {"a.mus", "a.aif", 0},  // extensions take no part
      {"", "", 0},
      {nullptr, "abc", 0},
      {"abc", nullptr, 0},
      {"a5", "aA", -1},  // a number against a character's code
      {"a65", "aA", 0},
      {"a1000", "a\xff", 1},
      // Digit runs far beyond 32 bits compare by length, then digit by digit.
      {"t99999999999999999999", "t100000000000000000000", -1},
      {"t123456789012345678901", "t123456789012345678902", -1},
      {"t000000000000000000000000007", "t7", 0},
      {"t4294967296", "t0", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " / " + (c.b ? c.b : "(null)"));
    EXPECT_EQ(CompareNumberedNames(c.a, c.b), c.expected);
  }
}

TEST(Strings, PlainComparatorsAreNotOrderingsTheSortFormsAre) {
  // Why sorting uses the ...ForSort forms: equality up to a prefix is not
  // transitive, and a null string is not even equal to itself.
  EXPECT_EQ(CompareNumberedNames("abcd", "abc"), 0);
  EXPECT_EQ(CompareNumberedNames("abc", "abce"), 0);
  EXPECT_EQ(CompareNumberedNames("abcd", "abce"), -1);
  EXPECT_EQ(CompareStringNoCaseNoAccent(nullptr, nullptr), -1);

  struct Case {
    const char* a;
    const char* b;
    int32_t expected;
  };
  const Case numbered[] = {
      {"abc", "abcd", -1},  // a name that ends first sorts first
      {"abc", "abc", 0},
      {nullptr, nullptr, 0},
      {nullptr, "", -1},
      {"a.aif", "a.mus", -1},  // equal stems: the extensions decide
      {"a.mus10", "a.mus9", 1},
      {"Take 2b", "take 02B", -1},  // equivalent names: their bytes decide
      {"t07", "t7", -1},
  };
  for (const Case& c : numbered) {
    SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " / " + (c.b ? c.b : "(null)"));
    EXPECT_EQ(CompareNumberedNamesForSort(c.a, c.b), c.expected);
    EXPECT_EQ(CompareNumberedNamesForSort(c.b, c.a), -c.expected);
  }
  const Case noCase[] = {
      {nullptr, nullptr, 0},
      {nullptr, "", -1},
      {"\x83lan", "elan", 1},  // fold alike: the bytes decide
      {"ELAN", "elan", -1},
      {"abc", "ABD", -1},
      {"elan", "elan", 0},
  };
  for (const Case& c : noCase) {
    SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " / " + (c.b ? c.b : "(null)"));
    EXPECT_EQ(CompareStringNoCaseNoAccentForSort(c.a, c.b), c.expected);
    EXPECT_EQ(CompareStringNoCaseNoAccentForSort(c.b, c.a), -c.expected);
  }
}

// Names built from the pieces that matter to both comparators: case,
// folded and unfolded accents, blanks, dots, short and very long digit runs
// with leading zeros, and prefixes of one another.
std::vector<std::string> RandomNames(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  const std::vector<std::string> pieces = {
      "a", "A", "b", "B", "z", "\x87", "\x80", "\x8e", "E", "e", " ", ".", "..", "-", "_",
      "0", "00", "7", "07", "9", "10", "65", "255", "256", "1000",
      "99999999999999999999", "100000000000000000000", "0000000000000000000000042",
      "song", "Song", "SONG", "take", ".mus", ".MUS", ".aif", "\xff", "\x01"};
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 6);
  std::vector<std::string> names;
  names.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::string name;
    for (int n = length(random); n > 0; --n) name += pieces[pick(random)];
    names.push_back(name);
  }
  return names;
}

using Comparator = int32_t (*)(const char*, const char*);
using PlainComparator = int32_t (*)(const char*, const char*);

// Sorts 10,000 names (a few of them null) and checks that the comparator is a
// strict weak ordering on the sample: irreflexive, antisymmetric, transitive
// in both its order and its equivalence, and agreeing with the plain form
// wherever that one gives an order.
void CheckSortsAsStrictWeakOrdering(Comparator compare, PlainComparator plain) {
  const std::vector<std::string> names = RandomNames(10000, 20261216);
  std::vector<const char*> items;
  for (size_t i = 0; i < names.size(); ++i) items.push_back(i % 997 == 0 ? nullptr : names[i].c_str());

  std::vector<const char*> sorted = items;
  std::sort(sorted.begin(), sorted.end(),
            [compare](const char* a, const char* b) { return compare(a, b) < 0; });
  for (size_t i = 1; i < sorted.size(); ++i)
    ASSERT_LE(compare(sorted[i - 1], sorted[i]), 0) << "at " << i;
  std::vector<const char*> stable = items;
  std::stable_sort(stable.begin(), stable.end(),
                   [compare](const char* a, const char* b) { return compare(a, b) < 0; });
  for (size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(compare(sorted[i], stable[i]), 0);

  // Triples drawn at random, and triples of near neighbours in the sorted
  // sequence (where ties and close calls are), each in a random role order.
  std::mt19937 random(7);
  std::uniform_int_distribution<size_t> pick(0, items.size() - 1);
  std::uniform_int_distribution<size_t> near(0, 4);
  for (int trial = 0; trial < 300000; ++trial) {
    const char* t[3];
    if (trial % 2) {
      for (const char*& s : t) s = items[pick(random)];
    } else {
      const size_t base = pick(random);
      for (const char*& s : t) s = sorted[std::min(base + near(random), sorted.size() - 1)];
      std::shuffle(t, t + 3, random);
    }
    const char* a = t[0];
    const char* b = t[1];
    const char* c = t[2];
    ASSERT_EQ(compare(a, a), 0);
    const int32_t ab = compare(a, b), ba = compare(b, a), bc = compare(b, c), ac = compare(a, c);
    ASSERT_EQ(Sign(ab), -Sign(ba));
    if (ab < 0 && bc < 0) {
      ASSERT_LT(ac, 0);
    }
    if (ab == 0 && bc == 0) {
      ASSERT_EQ(ac, 0);
    }
    if (ab <= 0 && bc <= 0) {
      ASSERT_LE(ac, 0);
    }
    if (a && b) {
      const int32_t p = plain(a, b);
      if (p != 0) {
        ASSERT_EQ(Sign(ab), p) << a << " / " << b;
      }
    }
  }
  // On the sorted sequence, every later name is at least every earlier one.
  for (int trial = 0; trial < 100000; ++trial) {
    size_t i = pick(random), j = pick(random);
    if (i > j) std::swap(i, j);
    ASSERT_LE(compare(sorted[i], sorted[j]), 0);
  }
}

TEST(Strings, SortingRandomNamesWithTheNumberedOrder) {
  CheckSortsAsStrictWeakOrdering(CompareNumberedNamesForSort, CompareNumberedNames);
}

TEST(Strings, SortingRandomNamesWithTheNoCaseOrder) {
  CheckSortsAsStrictWeakOrdering(CompareStringNoCaseNoAccentForSort, CompareStringNoCaseNoAccent);
}

TEST(Strings, NumberedOrderSortsPlayListNamesNaturally) {
  std::vector<const char*> names = {"song 10.mus", "Song 9.mus", "song 9", "Song 1.mus",
                                    "song 100.mus", "song", nullptr, "Song 09.aif"};
  std::sort(names.begin(), names.end(), NumberedNamesLess);
  const std::vector<std::string> expected = {"(null)", "song", "Song 1.mus", "Song 09.aif",
                                             "Song 9.mus", "song 9", "song 10.mus",
                                             "song 100.mus"};
  ASSERT_EQ(names.size(), expected.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i] ? names[i] : "(null)", expected[i]);
}

TEST(Strings, BlanksAndTrimming) {
  struct Case {
    const char* name;
    void (*edit)(char*);
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"trim controls and blanks", TrimControlAndSpaces, "\t  x y \r\n", "x y"},
      {"only controls", TrimControlAndSpaces, "\t \r\n", ""},
      {"high bytes stay", TrimControlAndSpaces, "\xca" "x\x7f", "\xca" "x\x7f"},
      {"trim blanks", TrimSpaces, "  x y  ", "x y"},
      {"trim leaves tabs", TrimSpaces, "\tx ", "\tx"},
      {"trim all blanks", TrimSpaces, "    ", ""},
      {"remove blanks", RemoveSpaces, "x y", "xy"},
      {"remove every blank", RemoveSpaces, " a  b c ", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string buffer = c.in;
    c.edit(buffer.data());
    EXPECT_STREQ(buffer.c_str(), c.out);
  }
  // Beyond the old 32767-character limit.
  std::string longText = std::string(40000, ' ') + std::string(40000, 'x') + "   ";
  TrimSpaces(longText.data());
  EXPECT_EQ(std::strlen(longText.c_str()), 40000u);

  EXPECT_TRUE(IsBlankString(""));
  EXPECT_TRUE(IsBlankString("   "));
  EXPECT_TRUE(IsBlankString(nullptr));
  EXPECT_FALSE(IsBlankString(" \t "));
  EXPECT_FALSE(IsBlankString(" a"));
}

TEST(Strings, ReplaceChars) {
  struct Case {
    const char* in;
    const char* from;
    const char* to;
    const char* out;
  };
  const Case cases[] = {
      {"a/b/c", "/", ":", "a:b:c"},
      {"[x]", "[]", "(", "(x("},
      {"abc", "ab", "xy", "xyc"},
      {"abc", "ab", "bc", "ccc"},  // each set character in turn: a->b, then b->c
      {"abc", "b", "b", "abc"},
      {"abc", "b", "", "abc"},
  };
  for (const Case& c : cases) {
    std::string buffer = c.in;
    ReplaceChars(buffer.data(), c.from, c.to);
    EXPECT_STREQ(buffer.c_str(), c.out) << c.in << " " << c.from << " " << c.to;
  }
}

TEST(Strings, BoundedCopyAndAppend) {
  char four[4];
  EXPECT_STREQ(CopyStringBounded(four, "abc", sizeof four), "abc");
  EXPECT_STREQ(CopyStringBounded(four, "abcd", sizeof four), "abc");
  EXPECT_STREQ(CopyStringBounded(four, nullptr, sizeof four), "");
  char one[1] = {'q'};
  EXPECT_STREQ(CopyStringBounded(one, "abc", 1), "");
  char untouched[2] = {'q', 'r'};
  CopyStringBounded(untouched, "abc", 0);
  EXPECT_EQ(untouched[0], 'q');

  char six[6] = "abc";
  EXPECT_STREQ(AppendStringBounded(six, "def", sizeof six), "abcde");
  EXPECT_STREQ(AppendStringBounded(six, "xyz", sizeof six), "abcde");  // already full
  char partial[8] = "ab";
  EXPECT_STREQ(AppendStringBounded(partial, "", sizeof partial), "ab");
  EXPECT_STREQ(AppendStringBounded(partial, nullptr, sizeof partial), "ab");
  // A destination without a terminator inside its size is left alone.
  char full[3] = {'a', 'b', 'c'};
  AppendStringBounded(full, "d", sizeof full);
  EXPECT_EQ(std::string(full, 3), "abc");
}

TEST(Strings, AppendFormatRespectsTheDestinationSize) {
  char text[16] = "n=";
  EXPECT_STREQ(AppendFormat(text, sizeof text, "%d/%s", 42, "x"), "n=42/x");
  EXPECT_STREQ(AppendFormat(text, sizeof text, "%s", "0123456789abcdef"), "n=42/x012345678");
  EXPECT_EQ(std::strlen(text), sizeof text - 1);
  // Outside text goes in as an argument, never as the format.
  char literal[32] = "";
  AppendFormat(literal, sizeof literal, "%s", "%s %n %x");
  EXPECT_STREQ(literal, "%s %n %x");
  // A piece longer than the working buffer is cut, never overrun.
  std::vector<char> big(10000, 0);
  AppendFormat(big.data(), big.size(), "%s", std::string(9000, 'y').c_str());
  EXPECT_EQ(std::strlen(big.data()), 4095u);
}

TEST(Strings, DuplicateCString) {
  char* copy = DuplicateCString("hello");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "hello");
  DisposePtrTagged(copy);
  EXPECT_EQ(DuplicateCString(nullptr), nullptr);
  AlertRecorder alerts;
  FailNextAllocationsForTesting(2);  // the heap is asked twice
  EXPECT_EQ(DuplicateCString("x"), nullptr);
  FailNextAllocationsForTesting(0);
}

}  // namespace
