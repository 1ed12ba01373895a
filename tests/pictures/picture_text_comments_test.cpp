/*
 * Checks how a text comment in a picture replaces the 8-bit text drawn after it, and how the
 * picture's clips combine with the port's. Gaml builds the comment bytes and CommentData puts them
 * in a handle, which goes to PicComment for recording or straight to TextCommentProc. A stored
 * text waits in state outside the tests until the next text uses it, so the comment must come
 * first. The drawing tests record a picture once, play it into new ports and measure the ink with
 * InkExtent.
 */
#include "pictures/picture_text_comments.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "graphics/fonts/encoded_string.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_host.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/regions/region.h"
#include "graphics/fonts/port_text.h"
#include "graphics/drawing/text_runs.h"
#include "pictures/picture_player.h"
#include "pictures/picture_recorder.h"
#include "pictures_test_support.h"

namespace {

class PictureTextComments : public PicturesTest {};

Handle CommentData(const std::vector<uint8_t>& bytes) {
  Handle h = NewHandleTagged(static_cast<int32_t>(bytes.size()), MakeTag("test"));
  std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

// The angle is stored low byte first, so 90 becomes 0x5A, 0x00. The text goes in without its
// terminating zero, which makes an empty text exactly eight bytes, the shortest comment that is
// stored.
std::vector<uint8_t> Gaml(int16_t angle, const char* utf8) {
  std::vector<uint8_t> b{'G', 'a', 'm', 'l', 1, 0, static_cast<uint8_t>(angle & 0xFF), static_cast<uint8_t>(angle >> 8)};
  b.insert(b.end(), utf8, utf8 + std::strlen(utf8));
  return b;
}

TEST_F(PictureTextComments, OnlyGamlCommentsOfEightBytesOrMoreAreStored) {
  GraphicsPort* port = NewOffscreenPort(10, 10, 32, 1);
  SetGWorld(port);
  struct Case {
    std::vector<uint8_t> data;
    int16_t kind;
    bool stored;
  };
  std::vector<uint8_t> other = Gaml(0, "x");
  other[0] = 'X';
  // Each rejected case breaks one condition: seven bytes instead of eight, a wrong first letter,
  // or kind 101.
  const Case cases[] = {{Gaml(0, "ab"), 100, true}, {Gaml(0, ""), 100, true}, {{'G', 'a', 'm', 'l', 1, 0, 0}, 100, false},
                        {other, 100, false},        {Gaml(0, "ab"), 101, false}};
  for (const Case& c : cases) {
    Handle h = CommentData(c.data);
    DrawPictureWithTextComments(nullptr, nullptr);  // nothing played: the store stays as it was
    TextCommentProc(c.kind, static_cast<int16_t>(c.data.size()), h);
    EXPECT_EQ(HasStoredUnicodeText(), c.stored);
    // The next text uses and frees it.
    UnicodeTextProc(1, "a", Point{1, 1}, Point{1, 1});
    EXPECT_FALSE(HasStoredUnicodeText());
    DisposeHandle(h);
  }
  SetGWorld(saved_);
  DisposeGWorld(port);
}

TEST_F(PictureTextComments, KeyBytesFormShiftJisPairs) {
  EXPECT_EQ(MacRomanCharToUnicode(0x8E), 0x00E9);
  EXPECT_EQ(KeyByteToUnicode('a'), 'a');
  // The order of these two calls matters: the lead byte 0x82 gives 0 and is remembered, then 0xA0
  // completes the pair 0x82A0, which is U+3042.
  EXPECT_EQ(KeyByteToUnicode(0x82), 0);
  EXPECT_EQ(KeyByteToUnicode(0xA0), 0x3042);
  EncodedString* s = NewUnicodeStringFromCString("\xC3\xA9t\xC3\xA9");
  ASSERT_NE(s, nullptr);
  DisposeEncodedString(s);
}

// Columns and rows that hold ink.
void InkExtent(GraphicsPort* port, int32_t left, int32_t right, int32_t* columns, int32_t* rows) {
  // The box starts inverted and shrinks onto the ink. The results are its width and height with
  // gaps included: ink from column 20 to 39 gives 20, and no ink gives 0. The right bound is
  // exclusive.
  int32_t x0 = 1 << 30, x1 = -1, y0 = 1 << 30, y1 = -1;
  for (int32_t y = 0; y < port->BufferHeight; ++y)
    for (int32_t x = left; x < right; ++x) {
      uint32_t w;
      std::memcpy(&w, port->PixelBase + static_cast<size_t>(y) * port->PortBits.rowBytes + 4 * x, 4);
      // The commas keep all four updates under the one condition. Testing the low byte of the
      // pixel is enough for black on white.
      if ((w & 0xFF) < 128) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  *columns = x1 < 0 ? 0 : x1 - x0 + 1;
  *rows = y1 < 0 ? 0 : y1 - y0 + 1;
}

TEST_F(PictureTextComments, TheCommentsTextReplacesThe8BitTextAtItsAngle) {
  ScopedGraphicsHost host({.PutPicOpcode = PutPicOpcode});
  GraphicsPort* recorder = NewOffscreenPort(200, 100, 32, 1);
  SetGWorld(recorder);
  recorder->IntegerCoordinatesFlag = 1;
  const Rect frame{0, 0, 100, 200};
  PictureHandle picture = OpenPicture(&frame);
  ASSERT_NE(picture, nullptr);
  TextFont(GetFontIdByName("DejaVu Sans"));
  TextSize(14);
  MoveTo(20, 60);
  Handle wide = CommentData(Gaml(0, "WWWWWW\xE2\x82\xAC"));
  PicComment(100, static_cast<int16_t>(GetHandleSize(wide)), wide);
  DrawText("i", 0, 1);
  // Starting at column 150 puts the turned text to the right of column 140, where the measurements
  // below are split.
  MoveTo(150, 90);
  Handle turned = CommentData(Gaml(90, "WWWW"));
  PicComment(100, static_cast<int16_t>(GetHandleSize(turned)), turned);
  DrawText("i", 0, 1);
  ClosePicture();
  DisposeHandle(wide);
  DisposeHandle(turned);

  GraphicsPort* plain = NewOffscreenPort(200, 100, 32, 1);
  GraphicsPort* unicode = NewOffscreenPort(200, 100, 32, 1);
  SetGWorld(plain);
  DrawPicture(picture, &frame);
  SetGWorld(unicode);
  DrawPictureWithTextComments(picture, &frame);
  // Playback has to leave a whole text size in the port: 14.0 passes, 13.5 would not.
  EXPECT_EQ(unicode->TxSize, static_cast<float>(static_cast<int32_t>(unicode->TxSize)));
  int32_t pc = 0, pr = 0, uc = 0, ur = 0, tc = 0, tr = 0;
  InkExtent(plain, 0, 140, &pc, &pr);
  InkExtent(unicode, 0, 140, &uc, &ur);
  EXPECT_GT(pc, 0);
  EXPECT_GT(uc, pc + 50);  // the six Ws and the euro, not the i
  InkExtent(unicode, 140, 200, &tc, &tr);
  EXPECT_GT(tr, 35);  // the turned text runs upward
  EXPECT_LT(tc, 20);
  EXPECT_FALSE(HasStoredUnicodeText());
  SetGWorld(saved_);
  KillPicture(picture);
  DisposeGWorld(plain);
  DisposeGWorld(unicode);
  DisposeGWorld(recorder);
}

// A picture that clips to its right half, draws there, then clips to its
// left half and draws there: each clip stands alone, cut only by the port's
// own, with or without the text comments, and the port's clip is its own
// again afterwards.
TEST_F(PictureTextComments, EachClipOfThePictureIsCutByThePortsClipAlone) {
  ScopedGraphicsHost host({.PutPicOpcode = PutPicOpcode});
  GraphicsPort* recorder = NewOffscreenPort(200, 100, 32, 1);
  SetGWorld(recorder);
  recorder->IntegerCoordinatesFlag = 1;
  const Rect frame{0, 0, 100, 200};
  PictureHandle picture = OpenPicture(&frame);
  ASSERT_NE(picture, nullptr);
  const Rect right{0, 100, 100, 200}, left{0, 0, 100, 100};
  ClipRect(&right);
  // Painting the whole frame leaves it to the clip alone to confine the ink to columns 100 to 199.
  PaintRect(&frame);
  // If this clip were intersected with the earlier one, nothing would be left and the block below
  // would vanish.
  ClipRect(&left);
  const Rect block{20, 20, 40, 40};
  PaintRect(&block);
  ClosePicture();

  using Player = void (*)(Handle, const Rect*);
  for (const auto& [name, play] : {std::pair<const char*, Player>{"plain", DrawPicture},
                                   std::pair<const char*, Player>{"text comments", DrawPictureWithTextComments}}) {
    SCOPED_TRACE(name);
    GraphicsPort* port = NewOffscreenPort(200, 100, 32, 1);
    SetGWorld(port);
    // Erasing comes before the port's clip is narrowed, so rows 80 to 99 are cleared too and stray
    // ink there would be measured.
    EraseRect(&frame);
    const Rect upper{0, 0, 80, 200};
    ClipRect(&upper);  // the port's own clip: nothing below row 80
    play(picture, &frame);
    int32_t columns = 0, rows = 0;
    InkExtent(port, 0, 100, &columns, &rows);
    EXPECT_EQ(columns, 20) << "the block in the left half";
    EXPECT_EQ(rows, 20);
    InkExtent(port, 100, 200, &columns, &rows);
    EXPECT_EQ(columns, 100) << "the right half painted";
    EXPECT_EQ(rows, 80) << "down to the port's clip";
    Rect kept{};
    RegionHandle clip = NewRgn();
    GetClip(clip);
    CopyRegionBounds(clip, &kept);
    DisposeRgn(clip);
    // The picture's last clip ended at row 100 and column 100, so 80 and 200 show that the port's
    // own clip is back.
    EXPECT_EQ(kept.bottom, 80);
    EXPECT_EQ(kept.right, 200);
    SetGWorld(saved_);
    DisposeGWorld(port);
  }
  KillPicture(picture);
  DisposeGWorld(recorder);
}

}  // namespace
