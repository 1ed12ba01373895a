/*
 * Checks how SubstituteParamStrings fills ^0 to ^3 in a text from the four strings last given to
 * ParamText. Those strings are state outside the tests, so each test sets them first and sets all
 * four to null before it ends.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/host/window_services.h"
#include "ui/dialogs/dialog_manager.h"

namespace {

TEST(SubstituteParamStrings, CaretDigitsAreReplacedAndOtherCaretsStay) {
  ParamText("Nocturne", "", "x^0y", nullptr);
  struct Case {
    const char* text;
    const char* expected;
  };
  // In ^^0 the first caret is followed by another caret, not a digit, so it stays and the ^0 after
  // it is replaced.
  const Case cases[] = {
      {"Save ^0?", "Save Nocturne?"},
      {"[^1]", "[]"},                   // an empty string removes the two characters
      {"^2", "x^0y"},                   // substituted text is never expanded again
      {"^3^3", ""},                     // a null argument leaves an empty string
      {"ends with a caret ^", "ends with a caret ^"},
      {"^4 and ^a and ^^0", "^4 and ^a and ^Nocturne"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SubstituteParamStrings(c.text), c.expected) << c.text;
  EXPECT_EQ(SubstituteParamStrings(nullptr), "");
  ParamText(nullptr, nullptr, nullptr, nullptr);
}

TEST(SubstituteParamStrings, GrowsPastAnyFixedBuffer) {
  const std::string long0(250, 'a');
  ParamText(long0.c_str(), nullptr, nullptr, nullptr);
  const std::string out = SubstituteParamStrings("^0^0^0^0^0^0^0^0 end");
  // Eight copies of 250 characters and the 4 of " end" make 2004.
  EXPECT_EQ(out.size(), 8 * 250 + 4);
  EXPECT_EQ(out.substr(out.size() - 4), " end");
  ParamText(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace
