/*
 * Checks layout when a styled record's runs differ in size, so that line heights vary while
 * character widths stay at 7. MakeStyled builds the record, SetSize gives a range another size,
 * and the tests compare heights, caret points, style runs and the styles carried by the clipboard.
 * The font slot reads the current text size, so the record has to set that size before it measures
 * an entry. The fixture empties the scrap around each test.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "ui/scrap/scrap.h"
#include "ui/text_editing/te_fixture.h"
#include "ui/text_editing/te_styles.h"

namespace {

using te_test::TextEditTest;

// Lines as high as the size in points; characters 7 wide whatever the size.
void SizedFontInfo(FontInfoF* info) {
  const float size = GetCurrentTextSize() == 0 ? 12 : GetCurrentTextSize();
  *info = FontInfoF{size * 0.75f, size * 0.25f, 7, 0};
}

class TEStyledLayout : public TextEditTest {
 protected:
  // The base class goes first because TextSize acts on the current port, which it installs.
  void SetUp() override {
    TextEditTest::SetUp();
    ResetScrapForTesting();
    TextSize(12);
  }
  void TearDown() override {
    ResetScrapForTesting();
    TextEditTest::TearDown();
  }
  TEHandle MakeStyled(const std::string& text, int32_t width = 70) {
    const Rect dest{0, 0, 200, static_cast<int16_t>(width)};
    const Rect view{0, 0, 200, 300};
    TEHandle te = TEStyleNew(&dest, &view);
    EXPECT_NE(te, nullptr);
    if (!te) return nullptr;
    records_.push_back(te);
    (*te)->measureTextProc = te_test::CharCountWidth;
    (*te)->fontInfoProc = SizedFontInfo;
    TESetText(text.data(), static_cast<int32_t>(text.size()), te);
    return te;
  }
  // Leaves start to end selected, so a test that depends on the caret must set the selection again
  // afterwards.
  static void SetSize(TEHandle te, int32_t start, int32_t end, int16_t size) {
    SetSelectionFields(te, start, end);
    TextStyle style{};
    style.tsSize = size;
    TESetStyle(kStyleModeSize, &style, 0, te);
  }
  // Declared before xdg_, whose initializer needs its path; it is also destroyed after xdg_, so
  // the folder outlasts the use of the variable.
  TempFolder config_;
  ScopedEnv xdg_{"XDG_CONFIG_HOME", config_.path()};
};

TEST_F(TEStyledLayout, EachLineTakesItsTallestRun) {
  TEHandle te = MakeStyled("ab cd\ref gh\rij");
  SetSize(te, 7, 8, 24);  // 'f' on the second line
  ASSERT_EQ((*te)->nLines, 3);
  EXPECT_FLOAT_EQ(TEGetHeight(0, 0, te), 12);
  EXPECT_FLOAT_EQ(TEGetHeight(1, 1, te), 24);
  // 12 + 24 + 12: one large character raises its own line and leaves the others alone.
  EXPECT_FLOAT_EQ(TEGetHeight((*te)->nLines, 0, te), 48);
  TEPoint p{};
  TEGetPoint(7, te, &p);
  EXPECT_EQ(p.v, 36);  // the bottom of the tall line
  TEGetPoint(12, te, &p);
  EXPECT_EQ(p.v, 48);
  // The lines end at 12, 36 and 48, so v 30 is still in the second line and v 40 in the third.
  // Lines of an even 12 would put v 30 in the third.
  EXPECT_EQ(TEGetOffset(Point{30, 7}, te), 7);
  EXPECT_EQ(TEGetOffset(Point{40, 7}, te), 13);
}

// Differs from a plain record, which keeps the caret at the end of the upper line. Offset 6 is the
// start of "world", so h is 0 and v is the second line's bottom.
TEST_F(TEStyledLayout, SoftBreakCaretStandsOnTheLowerLine) {
  TEHandle te = MakeStyled("hello world");  // "hello " and "world"
  ASSERT_EQ((*te)->nLines, 2);
  TEPoint p{};
  TEGetPoint(6, te, &p);
  EXPECT_EQ(p.h, 0);
  EXPECT_EQ(p.v, 24);
  TEGetPoint(11, te, &p);  // the very end stays on the last line
  EXPECT_EQ(p.v, 24);
  for (int32_t o = 0; o <= 11; ++o) {
    TEGetPoint(o, te, &p);
    EXPECT_EQ(TEGetOffset(Point{static_cast<int16_t>(p.v), static_cast<int16_t>(p.h)}, te), o) << o;
  }
}

TEST_F(TEStyledLayout, RunsStayExactUnderRandomEdits) {
  std::mt19937 random(481);
  TEHandle te = MakeStyled("one two three four five six");
  TEHandle fresh = MakeStyled("");
  const char* pieces[] = {"x", "yz ", "\r", " ", "\xC3\xA9"};
  for (int step = 0; step < 300; ++step) {
    const int32_t length = (*te)->teLength;
    const int32_t a = static_cast<int32_t>(random() % (length + 1));
    const int32_t b = static_cast<int32_t>(random() % (length + 1));
    switch (random() % 4) {
      // Picks size 9, 15 or 21. The ends are put in order here, while the deletion below takes
      // them as drawn.
      case 0: SetSize(te, std::min(a, b), std::max(a, b), static_cast<int16_t>(9 + random() % 3 * 6)); break;
      case 1: SetSelectionFields(te, a, b); TEDelete(te); break;
      default: {
        SetSelectionFields(te, a, a);
        const char* piece = pieces[random() % std::size(pieces)];
        TEInsert(piece, static_cast<int32_t>(std::strlen(piece)), te);
      }
    }
    ASSERT_EQ(CheckStyleRecord((*te)->styleHandle, (*te)->teLength), "") << "step " << step;
    const std::vector<int32_t> starts = Starts(te);
    // One height more than there are lines, to match the extra entry in lineStarts.
    ASSERT_EQ((*te)->styleHandle->lineHeights.size(), static_cast<size_t>((*te)->nLines) + 1);
    // Lays out the whole text again; if the starts move, the layout left by the edits was wrong.
    TECalText(te);
    ASSERT_EQ(Starts(te), starts) << "step " << step;
  }
  (void)fresh;
}

TEST_F(TEStyledLayout, StylesTravelThroughTheClipboard) {
  // The literal is split because "c" and "d" are hex digits and would be read as part of the \xA9
  // escape.
  TEHandle from = MakeStyled("ab\xC3\xA9" "cd");
  SetSize(from, 2, 5, 24);  // "é" and "c" large
  SetSelectionFields(from, 1, 6);
  TECopy(from);
  TEHandle to = MakeStyled("[]", 300);
  SetSelectionFields(to, 1, 1);
  // The copied bytes 1 to 6 land at 1 to 6 here, so the large part, bytes 2 to 5, keeps the same
  // offsets: 1 is small, 2 and 4 large, 5 small again.
  TEStylePaste(to, 1);
  EXPECT_EQ(Text(to), "[b\xC3\xA9" "cd]");
  TextStyle style{};
  TEGetStyle(1, &style, nullptr, nullptr, to);
  EXPECT_EQ(style.tsSize, 12);
  TEGetStyle(2, &style, nullptr, nullptr, to);
  EXPECT_EQ(style.tsSize, 24);
  TEGetStyle(4, &style, nullptr, nullptr, to);
  EXPECT_EQ(style.tsSize, 24);
  TEGetStyle(5, &style, nullptr, nullptr, to);
  EXPECT_EQ(style.tsSize, 12);
  TEGetStyle(7, &style, nullptr, nullptr, to);  // the text after keeps its style
  EXPECT_EQ(style.tsSize, 12);
  EXPECT_EQ(CheckStyleRecord((*to)->styleHandle, (*to)->teLength), "");
  // Without styles: the typing style.
  TEHandle plain = MakeStyled("", 300);
  // Offset 2 falls in the "é" that was copied at size 24, so reading 12 shows that a plain paste
  // drops the copied styles.
  TEPaste(plain);
  TEGetStyle(2, &style, nullptr, nullptr, plain);
  EXPECT_EQ(style.tsSize, 12);
}

}  // namespace
