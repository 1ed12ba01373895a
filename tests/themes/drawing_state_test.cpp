// The saved drawing state of the appearance calls, and the calls that
// promise to leave the port as they found it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "graphics/colors/colors.h"
#include "graphics/colors/pixel_patterns.h"
#include "graphics/drawing/pen.h"
#include "graphics/float/float_drawing.h"
#include "graphics/graphics_port.h"
#include "themes/appearance.h"
#include "themes/themes_host.h"
#include "support/test_support.h"
#include "themes/themes_test_support.h"

namespace {

class DrawingState : public ThemesTest {};

// The port fields the state covers, and the pixel patterns' colours.
struct PortSnapshot {
  // Copies the values out of the port, so later drawing calls cannot change the snapshot. For the
  // float location and size one component each is kept.
  explicit PortSnapshot(const GraphicsPort* p)
      : penMode(p->PnMode), textMode(p->TxMode), font(p->TxFont), face(p->TxFace), size(p->TxSize),
        back(p->BkPat), pen(p->PnPat), penLoc(p->PnLoc), penSize(p->PnSize), fore(p->RGBFgColor),
        backColour(p->RGBBkColor), locF0(p->PnLocF[0]), sizeF1(p->PnSizeF[1]) {
    // The pattern's colour is kept instead of its handle, so a restored port may hold another
    // handle as long as it paints the same. Without a pattern the colour stays zero, which keeps
    // the comparison defined.
    hasPenPixPat = p->PnPixPat != nullptr;
    if (hasPenPixPat) GetPixPatColor(p->PnPixPat, 0, 0, &penPixColour);
  }
  // Floats are compared exactly: restoring must give back the same values, not near ones.
  bool operator==(const PortSnapshot& o) const {
    return penMode == o.penMode && textMode == o.textMode && font == o.font && face == o.face && size == o.size &&
           std::memcmp(&back, &o.back, sizeof back) == 0 && std::memcmp(&pen, &o.pen, sizeof pen) == 0 &&
           penLoc.h == o.penLoc.h && penLoc.v == o.penLoc.v && penSize.h == o.penSize.h &&
           penSize.v == o.penSize.v && std::memcmp(&fore, &o.fore, sizeof fore) == 0 &&
           std::memcmp(&backColour, &o.backColour, sizeof backColour) == 0 && locF0 == o.locF0 &&
           sizeF1 == o.sizeF1 && hasPenPixPat == o.hasPenPixPat &&
           std::memcmp(&penPixColour, &o.penPixColour, sizeof penPixColour) == 0;
  }
  uint16_t penMode, textMode;
  int16_t font;
  uint8_t face;
  float size;
  Pattern back, pen;
  Point penLoc, penSize;
  RGBColor fore, backColour;
  float locF0, sizeF1;
  bool hasPenPixPat = false;
  RGBColor penPixColour{};
};

// A full-colour 8 x 8 pattern of one colour, from stored 'ppat' bytes.
PixPatHandle OneColourPixPat(uint8_t red) {
  // Header 28, pixel map 50, pixels 8 and colour table 16, so the pixels start at 78 and the table
  // at 86. The last 64 bytes stay zero.
  std::vector<uint8_t> b(28 + 50 + 8 + 16 + 64, 0);
  // Stored most significant byte first, as resource data is: 0x8001 becomes 80 01.
  auto put16 = [&](size_t at, uint16_t v) { b[at] = v >> 8, b[at + 1] = v & 0xFF; };
  auto put32 = [&](size_t at, uint32_t v) { put16(at, v >> 16), put16(at + 2, v & 0xFFFF); };
  put16(0, 1);                 // full colour
  put32(2, 28);                // pixel map
  put32(6, 28 + 50);           // data
  const size_t pm = 28;
  // The high bit marks a pixel map instead of a plain bitmap. One byte a row for 8 rows fills the
  // 8 data bytes, and as they stay zero each pixel uses colour 0.
  put16(pm + 4, 0x8000 | 1);   // row bytes 1: 8 pixels of 1 bit
  put16(pm + 10, 8), put16(pm + 12, 8);
  put16(pm + 32, 1), put16(pm + 34, 1), put16(pm + 36, 1);  // depth, components
  put32(pm + 42, 28 + 50 + 8); // colour table
  const size_t ct = 28 + 50 + 8;
  // The table stores its count less one, so 0 means a single entry.
  put16(ct + 6, 0);            // one entry
  // Times 257 repeats the byte in both halves of the 16-bit channel: 200 becomes 51400, or 0xC8C8.
  // Green and blue stay 0.
  put16(ct + 10, red * 257);
  (void)ct;
  return ReadPixPat(b.data(), static_cast<int32_t>(b.size()));
}

TEST_F(DrawingState, SaveChangeRestoreLeavesThePortExactlyAsBefore) {
  WindowLikePort window(40, 40);
  GraphicsPort* port = window.port;
  // The values from here on differ from the normal state checked below, so a field that is not
  // saved or not restored shows up.
  PenMode(11);
  TextMode(3);
  TextFont(4);
  TextFace(2);
  TextSize(17.5f);
  MoveTo(7, 9);
  PenSize(3, 2);
  const RGBColor fore{0x1234, 0x5678, 0x9ABC}, back{0x1111, 0x2222, 0x3333};
  RGBForeColor(&fore);
  RGBBackColor(&back);
  PixPatHandle pattern = OneColourPixPat(200);
  ASSERT_NE(pattern, nullptr);
  SetPenPixPat(pattern);
  const PortSnapshot before(port);

  ThemeDrawingState state = nullptr;
  ASSERT_EQ(GetThemeDrawingState(&state), 0);
  ASSERT_NE(state, nullptr);
  // Changes only the port. The state was saved before, so it still holds the odd values set above.
  EXPECT_EQ(NormalizeThemeDrawingState(), 0);
  EXPECT_EQ(port->PnMode, 8);
  EXPECT_EQ(port->TxMode, 1);
  EXPECT_EQ(port->PnSize.h, 1);
  EXPECT_EQ(port->PnPixPat, nullptr);
  // Changes made after normalizing have to be undone as well.
  TextFont(0);
  MoveToF(30.5f, 31.5f);
  // true also disposes of the state, so it must not be used after this.
  EXPECT_EQ(SetThemeDrawingState(state, true), 0);
  EXPECT_TRUE(PortSnapshot(port) == before);
  // Disposed of last, since the snapshot above reads the pattern's colour through the restored
  // port.
  DisposePixPat(pattern);
}

TEST_F(DrawingState, AStateKeptWithoutDisposingRestoresTwice) {
  WindowLikePort window(20, 20);
  PenMode(9);
  ThemeDrawingState state = nullptr;
  GetThemeDrawingState(&state);
  PenMode(10);
  // false keeps the state alive, so it can restore the port a second time. The second call passes
  // true and ends it.
  SetThemeDrawingState(state, false);
  EXPECT_EQ(window.port->PnMode, 9);
  PenMode(12);
  SetThemeDrawingState(state, true);
  EXPECT_EQ(window.port->PnMode, 9);
  EXPECT_EQ(SetThemeDrawingState(nullptr, true), paramErr);
}

// The text box call draws through the text editor's slot; the calls it made
// are kept here.
struct TextBoxCall {
  // A copy, so the text can still be compared after the drawing call has returned.
  std::string text;
  Rect box;
  int16_t just;
  int16_t mode;
};
// Global, because RecordTextBox is a plain function with no context argument. A test clears it
// before drawing.
std::vector<TextBoxCall> gTextBoxes;

void RecordTextBox(const char* text, int32_t length, const Rect*, const Rect* box, bool, bool, int16_t just,
                   int16_t mode) {
  // The text is taken by its length, so no closing zero byte is relied on.
  gTextBoxes.push_back({std::string(text, static_cast<size_t>(length)), *box, just, mode});
}

TEST_F(DrawingState, TextBoxesConvertAnyTextToUtf8AndRestoreThePort) {
  ScopedThemeHost host({.TETextBoxEx = RecordTextBox});
  WindowLikePort window(200, 40);
  PenMode(13);
  TextFont(3);
  const PortSnapshot before(window.port);
  gTextBoxes.clear();
  // Euro, CJK and a character outside the basic plane: three and four
  // bytes where the old two-bytes-a-character buffer would overflow.
  const uint16_t text[] = {0x20AC, 0x6F22, 0x5B57, 0xD834, 0xDD1E, 'a'};
  const Rect box = R(10, 10, 110, 30);
  // Taken before the first conversion, for the comparison at the end that shows no slot stays in
  // use.
  const std::set<void*> slots = FreeScratchSlots();
  // The length counts UTF-16 units. The six here include one surrogate pair and become 3 + 3 + 3 +
  // 4 + 1 = 14 bytes, where two bytes a unit would allow 12.
  EXPECT_EQ(DrawThemeTextBox(text, 6, kThemeSystemFont, kThemeStateActive, false, &box, 0, nullptr), 0);
  ASSERT_EQ(gTextBoxes.size(), 1u);
  // The literal is split before the a, which would otherwise be read as another digit of the last
  // hex escape.
  EXPECT_EQ(gTextBoxes[0].text, "\xE2\x82\xAC\xE6\xBC\xA2\xE5\xAD\x97\xF0\x9D\x84\x9E" "a");
  EXPECT_EQ(gTextBoxes[0].box.right, 32000);  // one unbroken line
  EXPECT_EQ(gTextBoxes[0].mode, 4);
  EXPECT_TRUE(PortSnapshot(window.port) == before);
  // Wrapping, or a justification, keeps the box; an empty string draws
  // nothing but still restores the port.
  DrawThemeTextBox(text, 1, kThemeSystemFont, kThemeStateActive, true, &box, 0, nullptr);
  DrawThemeTextBox(text, 1, kThemeSystemFont, kThemeStateActive, false, &box, 1, nullptr);
  ASSERT_EQ(gTextBoxes.size(), 3u);
  EXPECT_EQ(gTextBoxes[1].box.right, 110);
  EXPECT_EQ(gTextBoxes[2].box.right, 110);
  // Length 0: the count of recorded calls stays at 3.
  DrawThemeTextBox(text, 0, kThemeSystemFont, kThemeStateActive, false, &box, 0, nullptr);
  EXPECT_EQ(gTextBoxes.size(), 3u);
  EXPECT_TRUE(PortSnapshot(window.port) == before);
  EXPECT_EQ(slots, FreeScratchSlots()) << "each conversion gives its scratch slot back";
}

TEST_F(DrawingState, TextDimensionsKeepTheCallersWidthWhenWrapping) {
  WindowLikePort window(20, 20);
  const PortSnapshot before(window.port);
  const char* words = "The quick brown fox jumps over the lazy dog";
  // Each char is widened to one UTF-16 unit, which is right only because the words are plain
  // ASCII.
  std::vector<uint16_t> text(words, words + std::strlen(words));
  Point one{0, 0};
  int16_t baseline = -1;
  ASSERT_EQ(GetThemeTextDimensions(text.data(), static_cast<int32_t>(text.size()), kThemeSystemFont, 1, false, &one,
                                   &baseline),
            0);
  EXPECT_GT(one.h, 100);
  EXPECT_GT(one.v, 5);
  EXPECT_GE(baseline, 0);
  // Vertical first, so 80 is the width. It is an input when wrapping, and as the single line is
  // wider than 100 the text has to break.
  Point wrapped{0, 80};
  GetThemeTextDimensions(text.data(), static_cast<int32_t>(text.size()), kThemeSystemFont, 1, true, &wrapped, nullptr);
  EXPECT_EQ(wrapped.h, 80);
  EXPECT_GT(wrapped.v, one.v);  // several lines
  // The caller's port must be current again after measuring, with its fields unchanged.
  EXPECT_EQ(GetQDThePort(), window.port);
  EXPECT_TRUE(PortSnapshot(window.port) == before);
}

}  // namespace
