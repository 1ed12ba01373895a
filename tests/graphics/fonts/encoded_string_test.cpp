/*
 * Checks text held as 16-bit units with a closing zero: making it from encoded bytes or raw units,
 * reading it back into bounded buffers, and laying it out in a box. Layout depends on the current
 * port, so font and size are set before measuring and again after switching to the offscreen port.
 * The pixels of that port are then scanned to find where the text landed.
 */
#include "graphics/fonts/encoded_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "graphics/pixels/offscreen.h"

#include "graphics/fonts/fonts.h"
#include "graphics/graphics_port.h"
#include "graphics/graphics_test_support.h"

namespace {

class EncodedStrings : public GraphicsTest {};

TEST_F(EncodedStrings, MadeFromBytesAndUnits) {
  EncodedString* empty = NewEncodedString(0, "", 0);
  ASSERT_NE(empty, nullptr);
  // The length counts the closing zero unit, so empty text has length 1 and "abc" has 4.
  EXPECT_EQ(GetEncodedStringLength(empty), 1u);
  DisposeEncodedString(empty);

  struct Case {
    const char* bytes;
    int32_t encoding;
    uint16_t first;
  };
  const Case cases[] = {{"\x8E" "t\xE9", 0, 0x00E9},          // Mac Roman e acute
                        {"\xE9t\xE9", 1280, 0x00E9},          // Windows-1252
                        {"\xC3\xA9t\xC3\xA9", 0x8000100, 0x00E9},  // UTF-8
                        {"\x80", 4242, 0x20AC}};             // unknown: Windows-1252
  for (const Case& c : cases) {
    EncodedString* s = NewEncodedString(0, c.bytes, c.encoding);
    ASSERT_NE(s, nullptr) << c.encoding;
    EXPECT_EQ(s->text[0], c.first) << c.encoding;
    EXPECT_EQ(s->text[s->length - 1], 0);
    DisposeEncodedString(s);
  }

  const uint16_t units[] = {'a', 'b', 'c'};
  EncodedString* s = NewUnicodeString(0, units, 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(GetEncodedStringLength(s), 4u);
  uint16_t out[8];
  GetUnicodeStringChars(s, 1, 100, out);  // a count beyond the text copies to its end
  EXPECT_EQ(out[0], 'b');
  EXPECT_EQ(out[1], 'c');
  EXPECT_EQ(out[2], 0);
  // A start past the end (5 against a length of 4) still writes a terminator.
  GetUnicodeStringChars(s, 5, 2, out);
  EXPECT_EQ(out[0], 0);

  char bytes[8];
  // The filler shows where writing stops: with a limit of 4, bytes[4] must still be 'x'.
  std::memset(bytes, 'x', sizeof bytes);
  // Encoding 256 gives two bytes per unit, low byte first here, so 4 bytes hold 'a' and the
  // terminator. The result is 1 even though "bc" is cut off.
  EXPECT_EQ(GetEncodedStringBytes(s, bytes, 4, 256), 1);  // one unit and a zero unit
  EXPECT_EQ(bytes[0], 'a');
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[2], 0);
  EXPECT_EQ(bytes[3], 0);
  EXPECT_EQ(bytes[4], 'x');
  EXPECT_EQ(GetEncodedStringBytes(s, bytes, 8, 0), 1);
  EXPECT_STREQ(bytes, "abc");
  DisposeEncodedString(s);

  EXPECT_EQ(GetEncodedStringBytes(nullptr, bytes, 8, 0), 1);
  GetUnicodeStringChars(nullptr, 0, 1, out);
  DisposeEncodedString(nullptr);
}

TEST_F(EncodedStrings, TextBoxesBreakLinesAndParagraphs) {
  GraphicsPort* saved = nullptr;
  GetPort(&saved);
  GraphicsPort* port = CreateNewPort();
  TextFont(GetFontIdByName("DejaVu Sans"));
  TextSize(10);
  FontInfoF info{};
  GetFontInfo(&info);
  // Kept as a float because the expected heights truncate only after multiplying: at 11.6 a line,
  // two lines give 23, not 22.
  const float lineHeight = info.ascent + info.descent;
  auto layout = [&](const char16_t* text, bool wrap, Rect box, int16_t* w, int16_t* h) {
    const auto* units = reinterpret_cast<const uint16_t*>(text);
    int32_t n = 0;
    while (units[n]) ++n;
    EncodedString* s = NewUnicodeString(0, units, n);
    int16_t baseline = 0;
    // False measures without drawing; the pixel check below passes true.
    LayoutUnicodeTextBox(false, s, wrap, &box, 0, w, h, &baseline);
    EXPECT_EQ(baseline, static_cast<int16_t>(info.ascent));
    DisposeEncodedString(s);
  };
  int16_t w = 0, h = 0;
  layout(u"one\r\ntwo", false, Rect{0, 0, 100, 200}, &w, &h);
  EXPECT_EQ(h, static_cast<int16_t>(2 * lineHeight));  // CR LF is one break
  layout(u"one\rtwo\nthree", false, Rect{0, 0, 100, 200}, &w, &h);
  EXPECT_EQ(h, static_cast<int16_t>(3 * lineHeight));
  // Rect runs top, left, bottom, right, so this box is 30 wide.
  layout(u"Supercalifragilistic", true, Rect{0, 0, 100, 30}, &w, &h);
  EXPECT_GT(h, static_cast<int16_t>(lineHeight));  // broken inside the word
  EXPECT_EQ(w, 30);
  layout(u"aa bb cc dd", true, Rect{0, 0, 100, 500}, &w, &h);
  EXPECT_EQ(h, static_cast<int16_t>(lineHeight));
  // Drawn right-justified, the text ends at the box's right edge.
  GraphicsPort* world = NewOffscreenPort(120, 40, 32, 1);
  SetPort(world);
  TextFont(GetFontIdByName("DejaVu Sans"));
  TextSize(10);
  const uint16_t word[] = {'E', 'n', 'd'};
  EncodedString* s = NewUnicodeString(0, word, 3);
  const Rect right{5, 10, 35, 100};
  // 0xFFFF asks for right justification, and the baseline pointer may be null.
  LayoutUnicodeTextBox(true, s, false, &right, 0xFFFF, &w, &h, nullptr);
  // If nothing is drawn, maxX stays -1 and the lower bound of 96 fails.
  int32_t maxX = -1, minX = 1 << 30;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 120; ++x) {
      uint32_t v;
      std::memcpy(&v, world->PixelBase + static_cast<size_t>(y) * world->PortBits.rowBytes + 4 * x, 4);
      // The top byte is ignored; any other departure from white counts as ink.
      if ((v & 0xFFFFFF) != 0xFFFFFF) {
        maxX = std::max(maxX, x);
        minX = std::min(minX, x);
      }
    }
  EXPECT_LE(maxX, 100);
  EXPECT_GE(maxX, 96);
  // The left edge follows from the measured width: if w is 20, ink may start no further left than
  // 78.
  EXPECT_GE(minX, 100 - w - 2);
  DisposeEncodedString(s);
  // Switch away from the offscreen port before disposing of it, so that the current port stays
  // valid.
  SetPort(port);
  DisposeGWorld(world);

  EncodedString* empty = NewUnicodeString(0, nullptr, 0);
  // Nonzero starting values prove that empty text writes all three results.
  w = h = 5;
  int16_t b = 5;
  const Rect box{0, 0, 10, 10};
  LayoutUnicodeTextBox(true, empty, true, &box, 0, &w, &h, &b);
  EXPECT_EQ(w + h + b, 0);
  DisposeEncodedString(empty);
  DisposePort(port);
  SetPort(saved);
}

// A count whose copy size would not fit 32 bits is refused before anything is sized.
TEST_F(EncodedStrings, UnicodeCountTooLargeForACopyIsRefused) {
  const uint16_t units[] = {'a'};
  // The smallest count already overflows a signed 32-bit size: with the terminator, 0x40000000
  // units of 2 bytes make 0x80000000.
  for (int32_t count : {0x3FFFFFFF, 0x40000000, INT32_MAX})
    EXPECT_EQ(NewUnicodeString(0, units, count), nullptr) << count;
}

}  // namespace
