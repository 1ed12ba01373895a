// The keys that end the inline text field, and those that go to its text.
#include "player/window/inline_text_field.h"

#include <gtest/gtest.h>

namespace {

TEST(InlineFieldEndingKey, ReturnEscapeTabAndTheArrowsEndTheFieldOtherKeysEdit) {
  const struct {
    uint8_t character, keyCode;
    bool command;
    int32_t flags;
    int16_t answer;
  } cases[] = {
      {13, 0x24, false, 0, kInlineReturn},
      {3, 0x4C, false, 0, kInlineEnter},
      {13, 0x24, false, kInlineMultiLine, -1},  // a line break in a wrapped field
      {3, 0x4C, false, kInlineMultiLine, -1},
      {27, 0x35, false, 0, kInlineEscape},
      {27, 0x00, false, 0, -1},  // the Escape character from another key
      {9, 0x30, false, 0, kInlineTab},
      {31, 0x7D, false, 0, kInlineDownArrow},
      {30, 0x7E, false, kInlineMultiLine, kInlineUpArrow},
      {28, 0x7B, false, 0, -1},  // left and right move the caret
      {'a', 0x00, false, 0, -1},
      {8, 0x33, false, 0, -1},
      {13, 0x24, true, 0, -1},  // with Command: the field's own commands
      {27, 0x35, true, 0, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(InlineFieldEndingKey(c.character, c.keyCode, c.command, c.flags), c.answer)
        << int{c.character} << " " << int{c.keyCode} << " " << c.command << " " << c.flags;
}

}  // namespace
