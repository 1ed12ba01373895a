/*
 * Checks the life of a port's pixel store and the copying of bitmap parts into a platform surface.
 * Ports are opened at 40 by 30 units, given pixels by EnsurePortBuffer, then reset, released or
 * closed, and the fields are inspected to see that nothing stale remains. The same port can be
 * given pixels again after a reset. The drawing test writes known pixels into a port and reads
 * them back from a block of memory the test owns.
 */
#include "ui/windows/port_native_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/colors/pixel_patterns.h"
#include "graphics/pixel_pattern_fixture.h"
#include "graphics/pixels/offscreen.h"
#include "platform/platform_surface.h"
#include "ui/windows/window_fixture.h"

namespace {

using PortNativeState = WindowTest;

// Ties an open port to a scope: the destructor closes it even when an ASSERT leaves the test
// early. ClosePort therefore also runs on ports whose native state the test has already released.
struct OpenedPort {
  GraphicsPort port{};
  explicit OpenedPort(uint16_t scale = 1) {
    OpenPortWithScale(&port, scale);
    // PortSize takes no port argument and acts on the current one, so it has to come right after
    // the opening.
    PortSize(40, 30);
  }
  ~OpenedPort() { ClosePort(&port); }
};

// Copies the four bytes out with memcpy, so the byte pointer needs no particular alignment for a
// 32-bit read.
uint32_t PixelAt(const uint8_t* base, int32_t rowBytes, int32_t x, int32_t y) {
  uint32_t v;
  std::memcpy(&v, base + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * 4, 4);
  return v;
}

// A reset frees what the port held (the leak checker sees any block lost)
// and leaves it to make its pixels again at the next drawing.
TEST_F(PortNativeState, ResetFreesTheStoreAndLeavesItToBeMadeAgain) {
  OpenedPort p;
  EnsurePortBuffer(&p.port);
  ASSERT_TRUE(PortHasPixelStore(&p.port));
  // Odd values are planted in the dirty area and the depth so that the reset can be seen to
  // overwrite them, with the desktop's extent and 32.
  p.port.DirtyRect = Rect{1, 2, 3, 4};
  p.port.PixelDepth = 8;

  ResetPortNativeState(&p.port, 2);
  EXPECT_FALSE(PortHasPixelStore(&p.port));
  EXPECT_EQ(p.port.PixelStore.context, 0u);
  EXPECT_EQ(p.port.BufferBase, nullptr);
  EXPECT_EQ(p.port.BufferWidth, 0);
  EXPECT_EQ(p.port.PixelDepth, 32);
  EXPECT_EQ(p.port.PortBits.pixelScale, 2);
  EXPECT_EQ(p.port.PortBits.baseAddress, kPortBufferMarker);
  const Rect desk = GetDesktopPort()->PortRect;
  EXPECT_EQ(p.port.DirtyRect.bottom, desk.bottom);
  EXPECT_EQ(p.port.DirtyRect.right, desk.right);

  EnsurePortBuffer(&p.port);
  ASSERT_TRUE(PortHasPixelStore(&p.port));
  EXPECT_EQ(p.port.BufferWidth, 80);  // 40 units at scale 2
  EXPECT_NE(GetPortSurface(&p.port), nullptr);
}

TEST_F(PortNativeState, ReleaseAndCloseFreeWhatThePortOwns) {
  // Both depths are run so that an 8-bit store is released as completely as a 32-bit one.
  for (const uint16_t depth : {uint16_t{8}, uint16_t{32}}) {
    OpenedPort p;
    ASSERT_TRUE(SetPortPixelDepth(&p.port, depth));
    EnsurePortBuffer(&p.port);
    ASSERT_TRUE(PortHasPixelStore(&p.port)) << depth;
    ReleasePortNativeContext(&p.port);
    EXPECT_FALSE(PortHasPixelStore(&p.port)) << depth;
    EXPECT_EQ(p.port.BufferBase, nullptr) << depth;
    ReleasePortNativeContext(&p.port);  // twice is harmless
  }
  OpenedPort p;
  EnsurePortBuffer(&p.port);
  // The patterns are freed with the pixels (the leak checker sees any left).
  p.port.PnPixPat = MakeTestPixPat(32, 8, 8);
  p.port.BkPixPat = MakeTestPixPat(32, 8, 8);
  ASSERT_NE(p.port.PnPixPat, nullptr);
  ASSERT_NE(p.port.BkPixPat, nullptr);
  ClosePortNativeState(&p.port);
  EXPECT_FALSE(PortHasPixelStore(&p.port));
  EXPECT_EQ(p.port.PnPixPat, nullptr);
  EXPECT_EQ(p.port.BkPixPat, nullptr);
}

TEST_F(PortNativeState, ContextSizeNeedsPixels) {
  int32_t w = -1, h = -1;
  EXPECT_FALSE(GetBitmapContextSize(nullptr, &w, &h));
  // On failure the output is left as the caller set it.
  EXPECT_EQ(w, -1);
  std::vector<uint8_t> block(12 * 7 * 4, 0);
  // The row length of 48 is 12 pixels of four bytes.
  PlatformSurface* s = PlatformSurfaceCreate(block.data(), 12, 7, 48);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(GetBitmapContextSize(s, &w, &h));
  EXPECT_EQ(w, 12);
  EXPECT_EQ(h, 7);
  PlatformSurfaceRelease(s);
}

// A part of a port's pixels lands in the context, placed in a space
// contextHeight rows high resting on the context's bottom.
TEST_F(PortNativeState, DrawBitmapPartCopiesThePartFlippedToTheHeight) {
  OpenedPort p;
  EnsurePortBuffer(&p.port);
  ASSERT_NE(p.port.BufferBase, nullptr);
  const int32_t rb = static_cast<int32_t>(p.port.PortBits.rowBytes);
  const uint32_t blue = 0xFF0000FFu;
  for (int y = 10; y < 14; ++y)
    for (int x = 5; x < 9; ++x) std::memcpy(p.port.BufferBase + y * rb + x * 4, &blue, 4);

  constexpr int W = 20, H = 20;
  std::vector<uint8_t> block(W * H * 4, 0);
  PlatformSurface* target = PlatformSurfaceCreate(block.data(), W, H, W * 4);
  ASSERT_NE(target, nullptr);
  const Rect src{10, 5, 14, 9};   // top, left, bottom, right
  const Rect dst{2, 3, 6, 7};
  // The space is 15 rows high in a context of 20, so its top is at row 5. Destination rows 2 to 5
  // land on rows 7 to 10.
  ASSERT_TRUE(DrawBitmapPart(&p.port.PortBits, &src, target, &dst, 15));  // 5 rows down
  PlatformSurfaceBeginDirect(target);
  // The first two reads are opposite corners of the copied square. Row 2 is where it would land
  // without the shift, and column 7 and row 11 are just past its right and bottom edges.
  EXPECT_EQ(PixelAt(block.data(), W * 4, 3, 7), blue);
  EXPECT_EQ(PixelAt(block.data(), W * 4, 6, 10), blue);
  EXPECT_EQ(PixelAt(block.data(), W * 4, 3, 2), 0u);
  EXPECT_EQ(PixelAt(block.data(), W * 4, 7, 7), 0u);
  EXPECT_EQ(PixelAt(block.data(), W * 4, 3, 11), 0u);
  PlatformSurfaceEndDirect(target);

  // Outside the bitmap, or an empty part: nothing.
  const Rect outside{0, 0, 31, 10};
  EXPECT_FALSE(DrawBitmapPart(&p.port.PortBits, &outside, target, &dst, H));
  const Rect empty{3, 3, 3, 9};
  EXPECT_FALSE(DrawBitmapPart(&p.port.PortBits, &empty, target, &dst, H));
  EXPECT_FALSE(DrawBitmapPart(&p.port.PortBits, &src, nullptr, &dst, H));
  PlatformSurfaceRelease(target);
}

}  // namespace
