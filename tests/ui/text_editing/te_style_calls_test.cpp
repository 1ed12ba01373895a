#include <gtest/gtest.h>

#include <string>

#include "ui/text_editing/te_fixture.h"
#include "ui/text_editing/te_styles.h"

namespace {

using te_test::TextEditTest;

class TEStyleCalls : public TextEditTest {
 protected:
  TEHandle MakeStyled(const std::string& text) {
    const Rect dest{0, 0, 200, 300};
    TEHandle te = TEStyleNew(&dest, &dest);
    EXPECT_NE(te, nullptr);
    if (!te) return nullptr;
    records_.push_back(te);
    (*te)->measureTextProc = te_test::CharCountWidth;
    (*te)->fontInfoProc = te_test::FixedFontInfo;
    // Comes after the slots are set, since laying out the text measures through them.
    TESetText(text.data(), static_cast<int32_t>(text.size()), te);
    return te;
  }
  static TextStyle Face(uint8_t face) {
    TextStyle s{};
    s.tsFace = face;
    return s;
  }
};

// A plain record keeps one style: the modes act on it and its metrics are
// taken again through the record's slots.
TEST_F(TEStyleCalls, APlainRecordChangesItsOneStyle) {
  TEHandle te = Make("plain");
  (*te)->txSize = 12;
  (*te)->txFace = 1;
  TextStyle by{};
  by.tsSize = 3;
  by.tsFace = 3;
  by.tsColor = {0xFFFF, 0, 0};
  // Adding gives 12 + 3 = 15 and toggling gives 1 xor 3 = 2. The colour in the style is ignored
  // because its mode bit is not set.
  TESetStyle(kStyleModeAddSize | kStyleModeToggleFace, &by, 0, te);
  EXPECT_EQ((*te)->txSize, 15);
  EXPECT_EQ((*te)->txFace, 2);
  EXPECT_EQ((*te)->txColor.red, 0);
  // Without the add bit the size is replaced, so 15 becomes 3 rather than 18.
  TESetStyle(kStyleModeColor | kStyleModeSize, &by, 0, te);
  EXPECT_EQ((*te)->txSize, 3);
  EXPECT_EQ((*te)->txColor.red, 0xFFFF);
  EXPECT_EQ((*te)->lineHeight, 14);  // 10 + 3 + 1 from the record's font slot
  EXPECT_FLOAT_EQ((*te)->fontAscent, 10);
  EXPECT_EQ(TEGetStylScrap(te), nullptr);
  TextStyle got{};
  int16_t height = 0;
  TEGetStyle(2, &got, &height, nullptr, te);
  EXPECT_EQ(got.tsSize, 3);
  EXPECT_EQ(height, 14);
}

// With an empty selection the style before the caret is the typing style.
TEST_F(TEStyleCalls, TheTypingStyleFollowsTheCaret) {
  TEHandle te = MakeStyled("abcdef");
  SetSelectionFields(te, 3, 6);
  const TextStyle bold = Face(1);
  TESetStyle(kStyleModeFace, &bold, 0, te);
  TEStyleRecord* h = TEGetStyleHandle(te);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->nRuns, 2);
  // The runs are 0 to 3 plain and 3 to 6 bold. A caret at 3 follows a plain character and so types
  // plain, although the character after it is bold. At 0 nothing comes before, and the first run's
  // style is used.
  const struct {
    int32_t caret;
    uint8_t face;
  } cases[] = {{4, 1}, {3, 0}, {0, 0}, {6, 1}};
  for (const auto& c : cases) {
    SetSelectionFields(te, c.caret, c.caret);
    UpdateTypingStyle(te);
    StyleTableEntry typing{};
    GetNullStyleEntry(h, &typing);
    EXPECT_EQ(typing.stFace, c.face) << "caret " << c.caret;
  }
  EXPECT_EQ(CheckStyleRecord(h, 6), "");
}

TEST_F(TEStyleCalls, AppendedTextJoinsTheLastRun) {
  TEHandle te = MakeStyled("abc");
  SetSelectionFields(te, 1, 3);
  const TextStyle bold = Face(1);
  TESetStyle(kStyleModeFace, &bold, 0, te);
  SetSelectionFields(te, 3, 3);
  // Appending puts the caret after the new text, at 5, and extends the bold run instead of adding
  // a third.
  TEAppendText("de", 2, te);
  EXPECT_EQ(Text(te), "abcde");
  EXPECT_EQ((*te)->selStart, 5);
  EXPECT_EQ((*te)->selEnd, 5);
  TEStyleRecord* h = TEGetStyleHandle(te);
  EXPECT_EQ(CheckStyleRecord(h, 5), "");
  TextStyle got{};
  TEGetStyle(4, &got, nullptr, nullptr, te);
  EXPECT_EQ(got.tsFace, 1);
  EXPECT_EQ(h->nRuns, 2);
}

}  // namespace
