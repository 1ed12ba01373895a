/*
 * Checks how text-edit records exchange text with the layer's scrap, both as 'TEXT' bytes and as
 * 'utxt' Unicode. For copy and cut, a test selects bytes in a record and reads back what reached
 * the scrap; for paste, it fills the scrap with Putscrap and looks at the record's text and
 * selection. The scrap outlives a single test, so the fixture resets it on both sides, and tests
 * call ZeroScrap before putting in new content.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/memory/memory.h"
#include "support/test_support.h"
#include "ui/scrap/scrap.h"
#include "ui/text_editing/te_fixture.h"

namespace {

using te_test::TextEditTest;

// Getscrap fills the handle, which starts at size 0, and returns the length. A missing type and an
// empty one both come back as an empty string.
std::string ScrapData(FourCharTag type) {
  Handle out = NewHandleTagged(0, MakeTag("test"));
  const int32_t length = Getscrap(out, type, nullptr);
  std::string data = length > 0 ? std::string(*out, static_cast<size_t>(length)) : std::string{};
  DisposeHandle(out);
  return data;
}

// Two bytes for each UTF-16 unit, in the machine's own byte order.
std::string Utf16Bytes(const std::u16string& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

class TEClipboard : public TextEditTest {
 protected:
  void SetUp() override {
    TextEditTest::SetUp();
    ResetScrapForTesting();
  }
  void TearDown() override {
    ResetScrapForTesting();
    TextEditTest::TearDown();
  }
  // Must stay declared before xdg_, whose initializer uses its path.
  TempFolder config_;
  ScopedEnv xdg_{"XDG_CONFIG_HOME", config_.path()};
};

TEST_F(TEClipboard, CopyWritesTheBytesAndTheirUnicode) {
  TEHandle te = Make("x caf\xC3\xA9 \xE2\x99\xAB y", 300);
  // Selection offsets count bytes: the e-acute takes 5 and 6 and the note 8 to 10, so the end is
  // 11.
  SetSelectionFields(te, 2, 11);
  TECopy(te);
  EXPECT_EQ(ScrapData(kScrapTextType), "caf\xC3\xA9 \xE2\x99\xAB");
  EXPECT_EQ(ScrapData(kScrapUnicodeType), Utf16Bytes(u"caf\u00E9 \u266B"));
  EXPECT_EQ(Text(te), "x caf\xC3\xA9 \xE2\x99\xAB y");

  TEHandle eight = Make("abc", 300, kTETextMode8Bit);
  SetSelectionFields(eight, 1, 3);
  TECut(eight);
  EXPECT_EQ(ScrapData(kScrapTextType), "bc");
  EXPECT_EQ(ScrapData(kScrapUnicodeType), "");  // an 8-bit record writes no 'utxt'
  EXPECT_EQ(Text(eight), "a");

  SetSelectionFields(eight, 1, 1);
  TECopy(eight);  // nothing selected: the scrap stays
  EXPECT_EQ(ScrapData(kScrapTextType), "bc");
}

TEST_F(TEClipboard, PasteTakesUnicodeFirstThenMacRoman) {
  TEHandle te = Make("[]", 300);
  ZeroScrap();
  const std::string unicode = Utf16Bytes(u"\u00E9t\u00E9");
  Putscrap(3, kScrapTextType, "xyz");
  Putscrap(static_cast<int32_t>(unicode.size()), kScrapUnicodeType, unicode.data());
  SetSelectionFields(te, 1, 1);
  TEPaste(te);
  EXPECT_EQ(Text(te), "[\xC3\xA9t\xC3\xA9]");
  // The caret was at 1 and the pasted text takes 2 + 1 + 2 bytes in UTF-8.
  EXPECT_EQ((*te)->selStart, 6);

  ZeroScrap();
  Putscrap(4, kScrapTextType, "na\x8Fv");  // Mac Roman e-grave
  SetSelectionFields(te, 0, 1);
  TEPaste(te);
  EXPECT_EQ(Text(te), "na\xC3\xA8v\xC3\xA9t\xC3\xA9]");

  TEHandle eight = Make("", 300, kTETextMode8Bit);
  TEPaste(eight);  // 'TEXT' as it is
  EXPECT_EQ(Text(eight), "na\x8Fv");
}

TEST_F(TEClipboard, PastingNothingKeepsTheSelection) {
  TEHandle te = Make("keep this", 300);
  SetSelectionFields(te, 0, 4);
  ZeroScrap();
  TEPaste(te);
  EXPECT_EQ(Text(te), "keep this");
  EXPECT_EQ((*te)->selStart, 0);
  EXPECT_EQ((*te)->selEnd, 4);
  // Text the filter refuses entirely is nothing to paste too.
  Putscrap(3, kScrapTextType, "123");
  TESetInputFilter(te, kTEFilterDigits);
  TEPaste(te);
  EXPECT_EQ(Text(te), "keep this");
}

TEST_F(TEClipboard, PastedTextGoesThroughTheFilterAndTheLimit) {
  TEHandle te = Make("ab", 300);
  TESetInputFilter(te, kTEFilterDigits | kTEFilterReturns);
  ZeroScrap();
  Putscrap(9, kScrapTextType, "x1y2\rz3w4");
  SetSelectionFields(te, 1, 1);
  TEPaste(te);
  // The filter bits name what is refused, so the digits and the CR drop out and "xyzw" lands
  // between a and b.
  EXPECT_EQ(Text(te), "axyzwb");

  TEHandle limited = Make("0123", 300);
  TESetMaxLength(limited, 8);
  ZeroScrap();
  const std::string unicode = Utf16Bytes(u"ab\u20ACcd");  // the euro is three bytes
  Putscrap(static_cast<int32_t>(unicode.size()), kScrapUnicodeType, unicode.data());
  // Replacing one of 4 bytes leaves 3, so 5 fit under the limit of 8: a, b and the euro's three.
  SetSelectionFields(limited, 1, 2);  // the replaced byte makes room
  TEPaste(limited);
  EXPECT_EQ(Text(limited), "0ab\xE2\x82\xAC" "23");  // "c" would pass 8 bytes
  EXPECT_EQ((*limited)->teLength, 8);
  TEPaste(limited);  // full: nothing fits, nothing changes
  EXPECT_EQ(Text(limited), "0ab\xE2\x82\xAC" "23");
}

}  // namespace
