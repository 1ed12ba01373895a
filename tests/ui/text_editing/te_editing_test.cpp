#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/time/time_services.h"
#include "ui/text_editing/te_fixture.h"

namespace {

using te_test::TextEditTest;

class TEEditing : public TextEditTest {
 protected:
  void SetUp() override {
    TextEditTest::SetUp();
    // Sleeping becomes a call that returns at once, so waits that go through it take no time;
    // TearDown passes null to end the replacement.
    SetSleepForTesting([](uint64_t) {});
  }
  void TearDown() override {
    SetSleepForTesting(nullptr);
    TextEditTest::TearDown();
  }
  static void Select(TEHandle te, int32_t start, int32_t end) { SetSelectionFields(te, start, end); }
  // Takes h before v, while Point holds v first. The mouse is put on the clicked spot too, so that
  // it does not look like a drag to somewhere else.
  static void Click(TEHandle te, int16_t h, int16_t v, bool extend = false) {
    te_test::gMouse = Point{v, h};
    TEClick(Point{v, h}, extend ? 1 : 0, te);
  }
  static std::pair<int32_t, int32_t> Sel(TEHandle te) { return {(*te)->selStart, (*te)->selEnd}; }
};

// All offsets are in bytes, so a caret after "a" and a euro sign is at 4, not 2.
struct KeyCase {
  const char* name;
  std::string text;
  int32_t start, end;
  std::vector<int32_t> keys;
  std::string after;
  int32_t selStart, selEnd;
};

TEST_F(TEEditing, KeysEditTheText) {
  const std::string euro = "\xE2\x82\xAC";
  const KeyCase cases[] = {
      {"backspace at 0 deletes nothing", "abc", 0, 0, {8}, "abc", 0, 0},
      {"delete at the end deletes nothing", "abc", 3, 3, {127}, "abc", 3, 3},
      {"backspace removes the character before", "abc", 2, 2, {8}, "ac", 1, 1},
      {"delete removes the character after", "abc", 1, 1, {127}, "ac", 1, 1},
      {"backspace removes a whole three-byte character", "a" + euro, 4, 4, {8}, "a", 1, 1},
      {"delete removes a whole three-byte character", euro + "b", 0, 0, {127}, "b", 0, 0},
      {"backspace removes a selection only", "abcdef", 1, 4, {8}, "aef", 1, 1},
      {"typing replaces the selection", "abcdef", 1, 4, {'X'}, "aXef", 2, 2},
      {"a character is inserted as UTF-8", "ab", 1, 1, {0x20AC}, "a" + euro + "b", 4, 4},
      {"Return inserts a CR", "ab", 1, 1, {13}, "a\rb", 2, 2},
      {"escape and function keys do nothing", "ab", 1, 1, {27, 16}, "ab", 1, 1},
      {"tab inside one line replaces the selection", "abc def", 1, 3, {9}, "a\t def", 2, 2},
      {"tab over three lines indents each", "one\rtwo\rthree", 1, 10, {9}, "\tone\r\ttwo\r\tthree", 0, 16},
      {"tab leaves out a last line that starts after the selection's CR", "one\rtwo\rthree", 0, 8, {9},
       "\tone\r\ttwo\rthree", 0, 10},
  };
  // Each case gets a fresh record. In the three-line tab case the 13 bytes grow by 3 tabs and the
  // selection widens to whole lines, 0 to 16. In the last case the selection ends at 8, just where
  // "three" begins, so only two tabs go in and it ends at 10.
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    TEHandle te = Make(c.text, 300);
    Select(te, c.start, c.end);
    for (int32_t k : c.keys) DoTEKey(k, te);
    EXPECT_EQ(Text(te), c.after);
    EXPECT_EQ(Sel(te), std::make_pair(c.selStart, c.selEnd));
  }
}

TEST_F(TEEditing, ShiftTabRemovesOneLeadingTabPerLine) {
  TEHandle te = Make("\t\tone\rtwo\r\tthree", 300);
  Select(te, 0, 16);
  Key(te, 9, true);
  EXPECT_EQ(Text(te), "\tone\rtwo\rthree");
  // The text was 16 bytes long and lost one tab each from the first and third lines; "two" had
  // none to lose.
  EXPECT_EQ(Sel(te), std::make_pair(0, 14));
  EXPECT_EQ((*te)->nLines, 3);
}

TEST_F(TEEditing, OverwriteReplacesWholeCharactersButNotReturns) {
  const std::string euro = "\xE2\x82\xAC";
  TEHandle te = Make("a" + euro + "b\rc", 300);
  Select(te, 1, 1);
  DoTEKey(5, te);  // insert/overwrite
  EXPECT_EQ(gInsertMode, 0);
  DoTEKey('X', te);
  EXPECT_EQ(Text(te), "aXb\rc");
  DoTEKey('Y', te);
  DoTEKey('Z', te);  // before the CR: inserted
  EXPECT_EQ(Text(te), "aXYZ\rc");
  Select(te, 6, 6);
  DoTEKey('W', te);  // at the end: inserted
  EXPECT_EQ(Text(te), "aXYZ\rcW");
  // The mode is a global, not a field of the record, so it is switched back here or later tests
  // would type in overwrite mode.
  DoTEKey(5, te);
  EXPECT_EQ(gInsertMode, 1);
}

TEST_F(TEEditing, ArrowsMoveTheSelection) {
  TEHandle te = Make("abc def\rghi", 300);
  Select(te, 1, 1);
  // The third argument of Key is Shift and the fourth is Command. Code 28 is left, 29 right, 30 up
  // and 31 down.
  Key(te, 29, true);
  Key(te, 29, true);
  EXPECT_EQ(Sel(te), std::make_pair(1, 3));
  EXPECT_EQ((*te)->selAnchor, 1);
  Key(te, 28);  // collapses to the start
  EXPECT_EQ(Sel(te), std::make_pair(1, 1));
  Select(te, 1, 3);
  Key(te, 29);
  EXPECT_EQ(Sel(te), std::make_pair(3, 3));
  Key(te, 29, false, true);  // the end of the next word
  EXPECT_EQ(Sel(te), std::make_pair(7, 7));
  Key(te, 28, false, true);  // back to its start
  EXPECT_EQ(Sel(te), std::make_pair(4, 4));
  Key(te, 4);  // End: the last byte of the line (before its CR)
  EXPECT_EQ(Sel(te), std::make_pair(7, 7));
  Key(te, 1);  // Home
  EXPECT_EQ(Sel(te), std::make_pair(0, 0));
  Key(te, 4, false, true);
  EXPECT_EQ(Sel(te), std::make_pair(11, 11));
  // The caret is at 11 and its line starts at 8, so column 3 on the line above is offset 3.
  Key(te, 30);  // Up: same column on the line above
  EXPECT_EQ(Sel(te), std::make_pair(3, 3));
  Key(te, 31);
  EXPECT_EQ(Sel(te), std::make_pair(11, 11));
  Key(te, 31);  // on the last line: the end
  EXPECT_EQ(Sel(te), std::make_pair(11, 11));
  Key(te, 1, true, true);  // Shift-Command-Home selects to the start
  EXPECT_EQ(Sel(te), std::make_pair(0, 11));
  Select(te, 2, 2);
  Key(te, 30);  // on the first line: the start
  EXPECT_EQ(Sel(te), std::make_pair(0, 0));
  Key(te, 28);
  EXPECT_EQ(Sel(te), std::make_pair(0, 0));
}

TEST_F(TEEditing, MaximumLengthStopsTypingNotDeleting) {
  TEHandle te = Make("0123456789", 300);
  TESetMaxLength(te, 10);
  Select(te, 5, 5);
  // The text is already 10 bytes long, so a letter, Return, tab and a three-byte character are all
  // refused.
  for (int32_t k : {int32_t{'x'}, 13, 9, 0x20AC}) DoTEKey(k, te);
  EXPECT_EQ(Text(te), "0123456789");
  DoTEKey(8, te);
  EXPECT_EQ(Text(te), "012356789");
  // The backspace left 9 bytes, so one more fits, but 9 + 3 would make 12.
  DoTEKey(0x20AC, te);  // three bytes would pass the limit
  EXPECT_EQ(Text(te), "012356789");
  DoTEKey('y', te);
  EXPECT_EQ(Text(te), "0123y56789");
  DoTEKey('z', te);
  EXPECT_EQ(Text(te), "0123y56789");
  Select(te, 0, 3);  // a full text refuses typing even over a selection
  DoTEKey('a', te);
  EXPECT_EQ(Text(te), "0123y56789");
}

TEST_F(TEEditing, FilterBitsRefuseKeyClasses) {
  struct FilterCase { int32_t bits; std::string accepted, refused; };
  const FilterCase cases[] = {
      {1, "a1 ", "\r\n"},
      {2, "a\r\n", "\x01\x03\t\x1f"},
      {8, "aZ~", "\xE9"},
      {16, "1+ ", "aZz\xE9"},
      {32, "a1,", "+-"},
      {64, "1,5-.e", "$!/:@[`{~"},
      {128, "a,.", "059"},
      {256, "a1-", ",."},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.bits);
    // Reading the characters as unsigned keeps \xE9 at 233; as a signed char it could arrive as a
    // negative key.
    for (unsigned char ch : c.accepted) {
      TEHandle te = Make("", 300);
      TESetInputFilter(te, c.bits);
      DoTEKey(ch, te);
      EXPECT_EQ((*te)->teLength, ch > 127 ? 2 : 1) << "accepts " << static_cast<int>(ch);
    }
    // Several refused characters sit right beside an accepted range in ASCII: '/' and ':' around
    // the digits, '@' and '[' around the capitals, '`' and '{' around the small letters.
    for (unsigned char ch : c.refused) {
      TEHandle te = Make("", 300);
      TESetInputFilter(te, c.bits);
      DoTEKey(ch, te);
      EXPECT_EQ((*te)->teLength, 0) << "refuses " << static_cast<int>(ch);
    }
  }
}

TEST_F(TEEditing, ClicksSelectCharactersWordsAndLines) {
  TEHandle te = Make("one two  three\rfour", 300);
  Click(te, 30, 5);  // between 'w' (28) and 'o' (35): nearest is 4 + 0.3 -> offset 4
  EXPECT_EQ(Sel(te), std::make_pair(4, 4));
  Click(te, 30, 5);  // double click: the word
  EXPECT_EQ(Sel(te), std::make_pair(4, 7));
  Click(te, 30, 5);  // triple click: the line with its CR
  EXPECT_EQ(Sel(te), std::make_pair(0, 15));
  (*te)->clickTime = 0;
  // clickTime was cleared so that this counts as a single click instead of continuing the series
  // before it. v 20 is on the second line, which starts at 15, and h 7 is one character in, which
  // gives 16.
  Click(te, 7, 20);
  EXPECT_EQ(Sel(te), std::make_pair(16, 16));
  (*te)->clickTime = 0;
  te_test::gMouse = Point{20, 28};
  TEClick(Point{20, 28}, 1, te);  // shift-click extends from the anchor
  EXPECT_EQ(Sel(te), std::make_pair(16, 19));
  (*te)->clickTime = 0;
  Click(te, 56, 5);  // between the two blanks
  EXPECT_EQ(Sel(te), std::make_pair(8, 8));
  Click(te, 56, 5);  // double click on blanks: nothing around it
  EXPECT_EQ(Sel(te), std::make_pair(8, 8));
}

TEST_F(TEEditing, PageKeysScrollWithinTheText) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "line\r";  // 31 lines of 14: 434 high
  TEHandle te = Make(text, 300);
  (*te)->viewRect = Rect{0, 0, 140, 300};
  Key(te, 12);  // Page Down: one view height
  EXPECT_EQ((*te)->destTop, -140);
  Key(te, 12);
  Key(te, 12);
  // Two pages reach -280 and a third would reach -420, but the scroll stops at 140 - 434 = -294.
  EXPECT_EQ((*te)->destTop, -294);  // the text's bottom meets the view's bottom
  Key(te, 11);
  EXPECT_EQ((*te)->destTop, -154);
  Key(te, 11);
  Key(te, 11);
  EXPECT_EQ((*te)->destTop, 0);  // the tops meet

  TEHandle shortText = Make("ab", 300);
  (*shortText)->destTop = -20;
  (*shortText)->viewRect = Rect{0, 0, 140, 300};
  Key(shortText, 12);  // a text ending above the view's bottom moves down to it
  // One line is 14 high, so its bottom meets the view's at 140 - 14 = 126.
  EXPECT_EQ((*shortText)->destTop, 126);
  (*shortText)->destTop = 30;
  Key(shortText, 11);  // a text top below the view top moves up to it
  EXPECT_EQ((*shortText)->destTop, 0);
}

TEST_F(TEEditing, AutoViewScrollsTheCaretIntoView) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "line\r";
  TEHandle te = Make(text, 300);
  (*te)->viewRect = Rect{0, 0, 140, 300};
  TEAutoView(1, te);
  TESetSelect(100, 100, te);  // line 20: bottom 294
  EXPECT_EQ((*te)->destTop, 140 - 294);
  TESetSelect(0, 0, te);
  EXPECT_EQ((*te)->destTop, 0);
  TEPinScroll(0, 500, te);  // never past the top
  EXPECT_EQ((*te)->destTop, 0);
  TEPinScroll(0, -1000, te);  // never past the bottom
  EXPECT_EQ((*te)->destTop, 140 - 434);
}

TEST_F(TEEditing, CaretBlinksOnlyWhileActiveWithAnEmptySelection) {
  TEHandle te = Make("abc", 300);
  (*te)->caretTime = 0;
  TEIdle(te);
  EXPECT_EQ((*te)->caretState, 0);  // inactive
  TEActivate(te);
  (*te)->caretTime = 0;
  TEIdle(te);
  EXPECT_EQ((*te)->caretState, 1);
  // A blink stores a new time, so the tests clear caretTime before each idle call that should
  // blink again.
  EXPECT_GT((*te)->caretTime, 0u);
  (*te)->caretTime = 0;
  TEIdle(te);
  EXPECT_EQ((*te)->caretState, 0);
  (*te)->caretTime = 0;
  TEIdle(te);
  EXPECT_EQ((*te)->caretState, 1);
  DoTEKey('d', te);  // a key hides the caret and lets the next idle show it at once
  EXPECT_EQ((*te)->caretState, 0);
  EXPECT_EQ((*te)->caretTime, 0u);
  TEDeactivate(te);
  // The key left caretTime at 0, so a blink would be due; only the record being inactive holds it
  // back.
  TEIdle(te);
  EXPECT_EQ((*te)->caretState, 0);
  EXPECT_EQ((*te)->active, 0);
}

TEST_F(TEEditing, TextChangeHookSeesDeletionsAndInsertions) {
  TEHandle te = Make("abcdef", 300);
  static std::vector<std::vector<int32_t>> calls;
  // The vector is static, which lets the lambda use it without a capture, so it keeps its content
  // if the test is repeated in one process and must be emptied first.
  calls.clear();
  (*te)->textChangeHook = [](TEHandle, int16_t kind, int32_t offset, int32_t length) {
    calls.push_back({kind, offset, length});
  };
  Select(te, 1, 3);
  DoTEKey('X', te);
  // Typing over a selection reports two changes in order: kind 1, two bytes deleted at 1, then
  // kind 2, one byte inserted at 1.
  EXPECT_EQ(calls, (std::vector<std::vector<int32_t>>{{1, 1, 2}, {2, 1, 1}}));
}

}  // namespace
