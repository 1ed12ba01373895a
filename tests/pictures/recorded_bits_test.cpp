// Bitmap transfers recorded into pictures and played back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "graphics/pixels/bitmap_transfer.h"
#include "graphics/graphics_host.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "pictures/fpct_writer.h"
#include "pictures/picture_player.h"
#include "pictures/picture_recorder.h"
#include "pictures_test_support.h"

namespace {

class RecordedBits : public PicturesTest {};

// Reads the buffer word itself and drops the top byte, alpha, so results compare as 0xRRGGBB.
uint32_t At(GraphicsPort* port, int32_t x, int32_t y) {
  uint32_t w;
  std::memcpy(&w, port->PixelBase + static_cast<size_t>(y) * port->PortBits.rowBytes + 4 * x, 4);
  return w & 0xFFFFFF;
}

// Every pixel is opaque. A 10-pixel row gets left in columns 0 to 4 and right in 5 to 9.
void FillWorld(GraphicsPort* port, uint32_t left, uint32_t right) {
  for (int32_t y = 0; y < port->BufferHeight; ++y)
    for (int32_t x = 0; x < port->BufferWidth; ++x) {
      const uint32_t w = 0xFF000000u | (x < port->BufferWidth / 2 ? left : right);
      std::memcpy(port->PixelBase + static_cast<size_t>(y) * port->PortBits.rowBytes + 4 * x, &w, 4);
    }
}

struct Recorded {
  std::vector<uint16_t> opcodes;
};

TEST_F(RecordedBits, PictsCarryPackedBitsAndDirectPixelsAndPlayThemBack) {
  // Only the opcode hook is installed, and the recorder's integer flag is set below; the text
  // picture test uses the other hook with the flag at 0.
  ScopedGraphicsHost host({.PutPicOpcode = PutPicOpcode});
  GraphicsPort* recorder = NewOffscreenPort(40, 20, 32, 1);
  SetGWorld(recorder);
  recorder->IntegerCoordinatesFlag = 1;
  // One bit a pixel, two bytes a row: 0xFF then 0 makes columns 0 to 7 black and 8 to 15 white.
  std::vector<uint8_t> rows(2 * 20, 0);
  for (int y = 0; y < 20; ++y) rows[static_cast<size_t>(y) * 2] = 0xFF;  // the left 8 pixels set
  PortBitMapHeader bits{};
  bits.baseAddress = reinterpret_cast<uintptr_t>(rows.data());
  bits.rowBytes = 2;
  bits.bounds = Rect{0, 0, 20, 16};
  GraphicsPort* colours = NewOffscreenPort(10, 10, 32, 1);
  FillWorld(colours, 0xFF0000, 0x0000FF);
  GraphicsPort* indexed = NewOffscreenPort(10, 10, 8, 1);
  // OpenPicture takes no port, so the recorder is made current before it.
  SetGWorld(recorder);
  const Rect frame{0, 0, 20, 40};
  PictureHandle picture = OpenPicture(&frame);
  ASSERT_NE(picture, nullptr);
  const Rect s1{0, 0, 20, 16}, d1{0, 0, 20, 16};
  CopyBits(&bits, GetPortBitMapForCopyBits(recorder), &s1, &d1, 0, nullptr);
  // Rect runs top, left, bottom, right, so 10 x 10 pixels are stretched over the right half of the
  // frame.
  const Rect s2{0, 0, 10, 10}, d2{0, 20, 20, 40};
  CopyBits(GetPortBitMapForCopyBits(colours), GetPortBitMapForCopyBits(recorder), &s2, &d2, 0, nullptr);
  // Taken before the 8-bit copy, so that any data it recorded would show in the size check below.
  const int32_t before = GetHandleSize(picture);
  CopyBits(GetPortBitMapForCopyBits(indexed), GetPortBitMapForCopyBits(recorder), &s2, &d2, 0, nullptr);
  ClosePicture();
  EXPECT_EQ(At(recorder, 2, 2), 0xFFFFFFu);  // nothing is drawn while recording
  // 0x98 then 0x9A follow the header; the 8-bit port added nothing.
  const auto* b = reinterpret_cast<const uint8_t*>(*picture);
  std::vector<uint16_t> ops;
  // Looks at every byte offset, not only at opcode boundaries, so pixel data may add chance
  // matches. That is why only the first two finds are compared.
  for (int32_t i = 40; i + 1 < GetHandleSize(picture); ++i)
    if (b[i] == 0 && (b[i + 1] == 0x98 || b[i + 1] == 0x9A)) ops.push_back(b[i + 1]);
  ASSERT_GE(ops.size(), 2u);
  EXPECT_EQ(ops[0], 0x98);
  EXPECT_EQ(ops[1], 0x9A);
  // The two bytes leave room for the end opcode that closes a picture.
  EXPECT_LE(GetHandleSize(picture), before + 2);

  GraphicsPort* target = NewOffscreenPort(40, 20, 32, 1);
  SetGWorld(target);
  // Drawn into the frame it was recorded with, so coordinates carry over unscaled.
  DrawPicture(picture, &frame);
  EXPECT_EQ(At(target, 3, 5), 0u);           // a set bit: black
  EXPECT_EQ(At(target, 12, 5), 0xFFFFFFu);   // a clear bit: white
  EXPECT_EQ(At(target, 22, 5), 0xFF0000u);   // the left half of the colours, doubled
  // Column 37 is 17 into the copy, which halves to source column 8, in the blue half.
  EXPECT_EQ(At(target, 37, 15), 0x0000FFu);
  // Puts the saved port back first, so that the current port isn't one of the worlds disposed
  // below.
  SetGWorld(saved_);
  KillPicture(picture);
  DisposeGWorld(target);
  DisposeGWorld(colours);
  DisposeGWorld(indexed);
  DisposeGWorld(recorder);
}

TEST_F(RecordedBits, TextPicturesCarryTheSourceAsAnOffscreen) {
  ScopedGraphicsHost host({.RecordFloatDrawing = RecordFloatDrawingFPCT});
  GraphicsPort* recorder = NewOffscreenPort(40, 20, 32, 1);
  GraphicsPort* colours = NewOffscreenPort(10, 10, 32, 1);
  FillWorld(colours, 0x00FF00, 0xFF00FF);
  SetGWorld(recorder);
  // The text form is recorded with this flag at 0, so a changed default would stop the test here.
  ASSERT_EQ(recorder->IntegerCoordinatesFlag, 0);
  const Rect frame{0, 0, 20, 40};
  PictureHandle picture = OpenPicture(&frame);
  ASSERT_NE(picture, nullptr);
  const Rect s{0, 0, 10, 10}, d{0, 0, 20, 20};
  CopyBits(GetPortBitMapForCopyBits(colours), GetPortBitMapForCopyBits(recorder), &s, &d, 0, nullptr);
  ClosePicture();
  const std::string text(*picture, static_cast<size_t>(GetHandleSize(picture)));
  // The source pixels have to be stored in the picture itself, as playback has no other access to
  // them.
  EXPECT_NE(text.find("OFFSCREEN"), std::string::npos);
  GraphicsPort* target = NewOffscreenPort(40, 20, 32, 1);
  SetGWorld(target);
  DrawPicture(picture, &frame);
  // Columns 3 and 17 halve to source columns 1 and 8, one in each colour. Column 30 lies beyond
  // the copy's right edge at 20 and keeps the white of a new world.
  EXPECT_EQ(At(target, 3, 10), 0x00FF00u);
  EXPECT_EQ(At(target, 17, 10), 0xFF00FFu);
  EXPECT_EQ(At(target, 30, 10), 0xFFFFFFu);
  SetGWorld(saved_);
  KillPicture(picture);
  DisposeGWorld(target);
  DisposeGWorld(colours);
  DisposeGWorld(recorder);
}

}  // namespace
