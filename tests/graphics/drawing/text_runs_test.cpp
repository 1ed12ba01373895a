/*
 * Checks text recording, packed bitmap transfer and background erasing on small ports. The text
 * test collects opcodes through a host hook and compares their run lengths with the distance the
 * pen moved. The bitmap test packs a known image, sends it to a port and then repeats the transfer
 * with damaged input. The erase tests read single pixels back and check that the port's own
 * colours survive or follow the theme brush. Tests that change the current port put the saved one
 * back or dispose of their own port at the end.
 */
#include "graphics/drawing/text_runs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "graphics/pixels/bitmap_transfer.h"
#include "graphics/flattened_records.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_host.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/drawing/theme_background.h"
#include "platform/platform_surface.h"
#include "graphics/graphics_test_support.h"

namespace {

class TextRuns : public GraphicsTest {};

struct Op {
  uint16_t opcode;
  std::vector<uint8_t> data;
};
// A function-local static, because the hook's lambda cannot capture. It outlives a test, so users
// clear it before drawing.
std::vector<Op>& Ops() {
  static std::vector<Op> ops;
  return ops;
}

// The length is one byte, so 600 characters split into 255 + 255 + 90. The first run carries four
// position bytes before its length, which puts the count at data[4]; the later runs carry a single
// byte before theirs. The pen must move by the width of the whole text, not by a sum of separately
// rounded runs.
TEST_F(TextRuns, LongTextIsRecordedInRunsOf255AndMovesThePenOnce) {
  GraphicsPort* port = CreateNewPort();
  TextFont(GetFontIdByName("DejaVu Sans"));
  TextSize(12);
  ScopedGraphicsHost host({.PutPicOpcode = [](uint16_t op, const void* data, int32_t n) {
    const auto* b = static_cast<const uint8_t*>(data);
    Ops().push_back({op, std::vector<uint8_t>(b, b + n)});
  }});
  Handle slot = NewHandleTagged(0, MakeTag("PICT"));
  port->PictureSlot = slot;
  port->IntegerCoordinatesFlag = 1;
  port->PnLoc = Point{20, 10};
  Ops().clear();
  // A draw of zero characters must not record an empty run.
  DrawText("x", 0, 0);
  EXPECT_TRUE(Ops().empty());
  const std::string text(600, 'a');
  const int16_t width = TextWidth(text.data(), 0, 600);
  DrawText(text.data(), 0, 600);
  ASSERT_EQ(Ops().size(), 3u);
  EXPECT_EQ(Ops()[0].opcode, 0x28);
  EXPECT_EQ(Ops()[0].data[4], 255);
  EXPECT_EQ(Ops()[0].data.size(), 5u + 255);
  EXPECT_EQ(Ops()[1].opcode, 0x29);
  EXPECT_EQ(Ops()[1].data[1], 255);
  EXPECT_EQ(Ops()[2].data[1], 90);
  EXPECT_EQ(port->PnLoc.h, 10 + width);
  Ops().clear();
  DrawChar('W');
  ASSERT_EQ(Ops().size(), 1u);
  EXPECT_EQ(Ops()[0].data[4], 1);
  EXPECT_EQ(Ops()[0].data[5], 'W');
  EXPECT_EQ(port->PnLoc.h, 10 + width + CharWidth('W'));
  EXPECT_GT(CStringWidth("WW"), CharWidth('W'));
  port->PictureSlot = nullptr;
  DisposeHandle(slot);
  DisposePort(port);
}

TEST_F(TextRuns, BigEndianShortsAdvance) {
  const uint8_t bytes[4] = {0xFF, 0xFE, 0x01, 0x02};
  const uint8_t* p = bytes;
  // The bytes FF FE form a signed value, so they read as -2 and not 65534. Each read moves the
  // pointer on by two.
  EXPECT_EQ(ReadBigEndianShort(&p), -2);
  EXPECT_EQ(ReadBigEndianShort(&p), 0x0102);
  EXPECT_EQ(p, bytes + 4);
}

// The record describes the layout only; the packed data travel separately in bytes.
struct Packed {
  std::vector<uint8_t> bytes;
  PixelMapRecord record{};
};

// A 1-bit bitmap of 64 x 2 pixels (8 row bytes), packed.
Packed PackedBitmap() {
  Packed p;
  std::vector<uint8_t> rows(16, 0);
  rows[0] = 0xF0;  // row 0: pixels 0-3 set
  for (int i = 8; i < 16; ++i) rows[i] = 0xFF;  // row 1: all set
  int32_t length = 0;
  Ptr packed = PackBitsRows(rows.data(), 8, 8, 2, &length);
  p.bytes.assign(packed, packed + length);
  // The packed block belongs to the caller, so it is released once its bytes are copied.
  DisposePtr(packed);
  p.record.bitmap.rowBytes = 8;
  p.record.bitmap.bounds = Rect{0, 0, 2, 64};
  return p;
}

TEST_F(TextRuns, PackedBitmapsFromPictureDataReachThePort) {
  GraphicsPort* world = NewOffscreenPort(64, 2, 32, 1);
  SetPort(world);
  Packed p = PackedBitmap();
  const Rect r{0, 0, 2, 64};
  const uint8_t* end = p.bytes.data() + p.bytes.size();
  // On success the call returns the position after the data it used, which lets a picture reader
  // carry on from there. A null result means that nothing could be transferred.
  EXPECT_EQ(CopyPortBits(p.bytes.data(), end, &p.record, &r, &r, 0), end);
  auto at = [&](int x, int y) {
    uint32_t w;
    std::memcpy(&w, world->PixelBase + y * world->PortBits.rowBytes + 4 * x, 4);
    return w & 0xFFFFFF;
  };
  EXPECT_EQ(at(3, 0), 0u);
  EXPECT_EQ(at(4, 0), 0xFFFFFFu);
  EXPECT_EQ(at(63, 1), 0u);
  // Cut anywhere, the data give no transfer past their end.
  for (size_t cut = 0; cut < p.bytes.size(); ++cut)
    EXPECT_EQ(CopyPortBits(p.bytes.data(), p.bytes.data() + cut, &p.record, &r, &r, 0), nullptr) << cut;
  // Packets that claim more than a row are cut at the row's end.
  const uint8_t overlong[] = {4, 0x81, 0xAA, 0x7F, 0x00, 4, 0x81, 0xAA, 0x7F, 0x00};
  // Each five-byte row is a length of 4 and four packed bytes. In PackBits 0x81 repeats the next
  // byte 257 - 129 = 128 times, though a row holds 8. The reader still steps by the length byte
  // and so ends exactly at the end.
  EXPECT_EQ(CopyPortBits(overlong, overlong + sizeof overlong, &p.record, &r, &r, 0), overlong + sizeof overlong);
  PixelMapRecord bad = p.record;
  // Zero width: there is no row to unpack, so the call refuses the data.
  bad.bitmap.bounds = Rect{0, 0, 2, 0};
  EXPECT_EQ(CopyPortBits(p.bytes.data(), end, &bad, &r, &r, 0), nullptr);
  SetPort(saved_);
  DisposeGWorld(world);
}

TEST_F(TextRuns, ErasingWithAColourKeepsThePortColours) {
  GraphicsPort* world = NewOffscreenPort(4, 4, 32, 1);
  SetPort(world);
  const RGBColor fore = world->RGBFgColor, back = world->RGBBkColor;
  const Rect r{1, 1, 3, 3};
  EraseRectWithRGB24(&r, 0x336699);
  uint32_t w;
  // Row 1, column 1 is the first pixel inside the rectangle.
  std::memcpy(&w, world->PixelBase + world->PortBits.rowBytes + 4, 4);
  EXPECT_EQ(w & 0xFFFFFF, 0x336699u);
  EXPECT_EQ(world->RGBBkColor.red, back.red);
  EXPECT_EQ(world->RGBFgColor.red, fore.red);
  EraseAndInvalThemed(&r);  // the port's own background until themes come
  std::memcpy(&w, world->PixelBase + world->PortBits.rowBytes + 4, 4);
  EXPECT_EQ(w & 0xFFFFFF, 0xFFFFFFu);
  SetPort(saved_);
  DisposeGWorld(world);
}

}  // namespace

namespace {

// Dialog backgrounds: the window grey on colour ports, white where there is
// no colour; erasing then paints the port with it.
TEST_F(TextRuns, DialogBackgroundsFollowThePortsDepth) {
  struct Case {
    int32_t depth;
    uint16_t want;
  };
  for (const Case c : {Case{32, 0xECEC}, Case{8, 0xECEC}}) {
    SCOPED_TRACE(c.depth);
    GraphicsPort* port = NewOffscreenPort(8, 8, c.depth, 1);
    ASSERT_NE(port, nullptr);
    SetPort(port);
    SetDialogThemeBackground();
    EXPECT_EQ(port->RGBBkColor.red, c.want);
    EXPECT_EQ(port->RGBBkColor.blue, c.want);
    DisposeGWorld(port);
  }
  // Depth 1, no colour, and an unknown brush number all fall back to white.
  EXPECT_EQ(ThemeBrushColor(kThemeBrushDialogBackground, 1, true).red, 0xFFFF);
  EXPECT_EQ(ThemeBrushColor(kThemeBrushDialogBackground, 32, false).red, 0xFFFF);
  EXPECT_EQ(ThemeBrushColor(99, 32, true).red, 0xFFFF);
  GraphicsPort* port = NewOffscreenPort(4, 4, 32, 1);
  ASSERT_NE(port, nullptr);
  SetPort(port);
  SetThemeBackground(kThemeBrushDialogBackground, 32, true);
  const Rect all = port->PortRect;
  EraseRect(&all);
  // The 16-bit component 0xECEC is stored in an 8-bit channel as 0xEC.
  EXPECT_EQ(port->BufferBase[kPixelByteR], 0xEC);
  DisposeGWorld(port);
}

}  // namespace
