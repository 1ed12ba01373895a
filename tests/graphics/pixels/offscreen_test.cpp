/*
 * Exercises offscreen worlds: how a depth code picks kind, depth and store, how pixels survive a
 * resize or a change of depth, which sizes are refused, and how image bytes become a world. A
 * store is either a platform bitmap context, for 24 and 32 bits, or a plain block marked by
 * kPlainBufferMarker, for 8 bits. Drawing goes to the current port, so a test that fills a world
 * makes it current first and restores saved_ before disposing of it. World sizes are given in
 * units, while buffer sizes and raw pixel reads count device pixels: units times scale.
 */
#include "graphics/pixels/offscreen.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/memory/memory.h"
#include "graphics/colors/colors.h"
#include "graphics/geometry.h"
#include "graphics/pixels/pixel_procs.h"
#include "graphics/pixels/screen_host.h"
#include "graphics/pixels/screens.h"
#include "platform/platform_surface.h"
#include "graphics/graphics_test_support.h"
#include "support/test_support.h"

namespace {

class Offscreens : public GraphicsTest {};

TEST_F(Offscreens, KindsAndBuffersByDepthCode) {
  struct Case {
    int32_t code;
    uint16_t kind, depth;
    bool plain;
  };
  // Codes 1 and 2 still give 8-bit pixels and differ from 8 only in kind; the negative code gives
  // the same result as 8, and 0x120 the same as 32.
  const Case cases[] = {{1, 255, 8, true}, {2, 254, 8, true}, {8, 0, 8, true},
                        {32, 0, 32, false}, {24, 0, 24, false}, {0x120, 0, 32, false}, {-3, 0, 8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    GraphicsPort* world = NewOffscreenPort(5, 3, c.code, 1);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(GetQDThePort(), saved_);  // the caller's port stays current
    EXPECT_EQ(world->PortKind, c.kind);
    EXPECT_EQ(world->PixelDepth, c.depth);
    EXPECT_EQ(world->PixelStore.context == kPlainBufferMarker, c.plain);
    EXPECT_EQ(world->BufferWidth, 5);
    EXPECT_EQ(world->PortRect.right, 5);
    if (c.plain) {
      RGBColor first;
      // An index means nothing without its table, so the byte is turned into a colour through the
      // port's kind before it is compared.
      Index2ColorForKind(world->PortKind, world->PixelBase[0], &first);
      EXPECT_EQ(first.red, 0xFFFF);  // white in the kind's own table
    } else {
      uint32_t first;
      std::memcpy(&first, world->PixelBase, 4);
      EXPECT_EQ(first, 0xFFFFFFFFu);  // white, opaque
    }
    DisposeGWorld(world);
  }
}

TEST_F(Offscreens, ResizingKeepsPixelsWhereTheyOverlap) {
  GraphicsPort* world = NewOffscreenPort(4, 4, 32, 2);
  SetPort(world);
  FillPixelRect(1, 1, 1, 1);  // black unit at (1, 1)
  uint8_t* before = world->BufferBase;
  EXPECT_TRUE(AllocPortPixels(world, 4, 4, 0, 0, false));
  EXPECT_EQ(world->BufferBase, before);  // same size: nothing happens
  // Sizes and shifts are in units: 6 x 5 at scale 2 makes 12 x 10 device pixels, and the black
  // unit moves from (1, 1) to (3, 2), whose first device pixel is (6, 4).
  EXPECT_TRUE(AllocPortPixels(world, 6, 5, 2, 1, false));
  EXPECT_EQ(world->BufferWidth, 12);
  EXPECT_EQ(world->BufferHeight, 10);
  RGBColor c;
  GetPixelRGB(2 * 3, 2 * 2, &c);  // moved by (2, 1) units
  EXPECT_EQ(c.red, 0);
  // Device (2, 2) is unit (1, 1), which would come from unit (-1, 0) of the old buffer, so it
  // shows the white of the new one. A 32-bit white reads back as 0xFF00, not 0xFFFF.
  GetPixelRGB(2, 2, &c);
  EXPECT_EQ(c.red, 0xFF00);
  // A negative shift moves the kept pixels up and left; what falls off is lost.
  EXPECT_TRUE(AllocPortPixels(world, 7, 5, -2, -1, false));
  // Unit (3, 2) shifted by (-2, -1) is back at (1, 1).
  GetPixelRGB(2 * 1, 2 * 1, &c);
  EXPECT_EQ(c.red, 0);
  SetPort(saved_);
  DisposeGWorld(world);
}

// The lambda given to ScopedScreenHost captures nothing, so it reports the port and the number of
// calls through these two variables.
GraphicsPort* gResizedPort = nullptr;
int gBufferChanges = 0;

// Returns all four bytes at a device pixel, alpha included, so a blend or a lost alpha shows up as
// a different word.
uint32_t WordAt(const GraphicsPort* port, int32_t x, int32_t y) {
  uint32_t w;
  std::memcpy(&w, port->BufferBase + static_cast<size_t>(y) * port->PortBits.rowBytes + static_cast<size_t>(x) * 4, 4);
  return w;
}

TEST_F(Offscreens, AResizeCarriesPixelsExactlyAndTellsTheWindowLayer) {
  ScopedScreenHost layer({.EnableWindowTransparency = [](GraphicsPort* port) {
    gResizedPort = port;
    ++gBufferChanges;
  }});
  constexpr uint32_t kTranslucent = 0x80402010;  // premultiplied, half opaque
  for (uint16_t scale : {uint16_t{1}, uint16_t{2}}) {
    SCOPED_TRACE(scale);
    GraphicsPort* world = NewOffscreenPort(4, 3, 32, scale);
    ASSERT_NE(world, nullptr);
    world->GWorldAlphaFlag = 1;
    for (int32_t y = scale; y < 2 * scale; ++y)
      for (int32_t x = scale; x < 2 * scale; ++x)
        std::memcpy(world->BufferBase + static_cast<size_t>(y) * world->PortBits.rowBytes + x * 4, &kTranslucent, 4);
    gBufferChanges = 0;
    EXPECT_TRUE(AllocPortPixels(world, 4, 3, 0, 0, false));
    EXPECT_EQ(gBufferChanges, 0);  // the same size makes no new buffer
    EXPECT_EQ(world->GWorldAlphaFlag, 1u);
    ASSERT_TRUE(AllocPortPixels(world, 5, 4, 1, 1, false));
    EXPECT_EQ(gBufferChanges, 1);
    EXPECT_EQ(gResizedPort, world);
    EXPECT_EQ(world->GWorldAlphaFlag, 0u);  // it went with the old store
    // Moved by one unit each way, not blended over the new buffer's white.
    for (int32_t y = 2 * scale; y < 3 * scale; ++y)
      for (int32_t x = 2 * scale; x < 3 * scale; ++x) EXPECT_EQ(WordAt(world, x, y), kTranslucent);
    EXPECT_EQ(WordAt(world, 0, 0), 0xFFFFFFFFu);  // uncovered: the new buffer's white
    EXPECT_EQ(WordAt(world, 4 * scale, 3 * scale), 0xFFFFFFFFu);
    DisposeGWorld(world);
  }
}

TEST_F(Offscreens, TheDeviceColorSpaceLocatesTheChannelsOfEveryContext) {
  const DeviceColorSpace* space = GetDeviceRGBColorSpace();
  ASSERT_EQ(space, GetDeviceRGBColorSpace());  // made once
  PlatformSurface* context = CocoaCreateBitmapContext(2, 1, 32, true, false);
  ASSERT_NE(context, nullptr);
  uint8_t* pixels = PlatformSurfaceData(context);
  std::memset(pixels + 4, 0, 4);  // the second pixel transparent
  // Direct access to the bytes is closed before the platform draws into the surface and opened
  // again before the result is read.
  PlatformSurfaceEndDirect(context);
  const PlatformPathVerb verbs[] = {PlatformPathVerb::kMove, PlatformPathVerb::kLine, PlatformPathVerb::kLine,
                                    PlatformPathVerb::kLine, PlatformPathVerb::kClose};
  auto fill = [&](double left, double alpha) {
    // Four corners serve five verbs, since closing a path takes no point. The square covers the
    // one pixel starting at left.
    const double points[] = {left, 0, left + 1, 0, left + 1, 1, left, 1};
    PlatformFillPath(context, kPlatformIdentity, kPlatformNoClip, PlatformPath{verbs, 5, points, 4},
                     PlatformFillRule::kWinding, PlatformRGBA{1, 0, 0, alpha}, false);
  };
  fill(0, 1.0);
  fill(1, 0.5);
  PlatformSurfaceBeginDirect(context);
  EXPECT_EQ(pixels[space->byteR], 255);
  EXPECT_EQ(pixels[space->byteG], 0);
  EXPECT_EQ(pixels[space->byteB], 0);
  EXPECT_EQ(pixels[space->byteA], 255);
  const uint8_t* half = pixels + 4;
  // 0.5 x 255 = 127.5, so a byte of 127 or 128 is right and the tolerance allows for the rounding.
  EXPECT_NEAR(half[space->byteA], 128, 1);
  EXPECT_EQ(half[space->byteG], 0);
  // Premultiplied: red is stored scaled by its alpha.
  ASSERT_TRUE(space->premultiplied);
  EXPECT_EQ(half[space->byteR], half[space->byteA]);
  ReleaseBitmapContext(reinterpret_cast<uintptr_t>(context));
}

TEST_F(Offscreens, ContextIntoContextCopiesScalesOrDoesNothing) {
  PlatformSurface* from = CocoaCreateBitmapContext(2, 2, 32, true, false);
  PlatformSurface* to = CocoaCreateBitmapContext(4, 4, 32, true, false);
  ASSERT_TRUE(from && to);
  const auto source = reinterpret_cast<uintptr_t>(from), target = reinterpret_cast<uintptr_t>(to);
  auto word = [](PlatformSurface* s, int32_t x, int32_t y) {
    uint32_t w;
    std::memcpy(&w, PlatformSurfaceData(s) + static_cast<size_t>(y) * PlatformSurfaceRowBytes(s) + x * 4, 4);
    return w;
  };
  const uint32_t kSeen = 0xFF102030;
  std::memcpy(PlatformSurfaceData(from), &kSeen, 4);  // pixel (0, 0)
  PlatformSurfaceEndDirect(from);
  const Rect one{0, 0, 1, 1}, atTwo{2, 2, 3, 3}, doubled{0, 0, 2, 2};
  struct Case {
    const char* name;
    uintptr_t source, target;
    const Rect* to;
    int32_t x, y;
    uint32_t expected;
  };
  // Source pixel (0, 0) is copied 1 x 1 to (2, 2), or stretched over 2 x 2, where (1, 1) is the
  // last pixel covered. The last two rows have a side that is no bitmap context, and the target is
  // expected to stay white.
  const Case cases[] = {
      {"same size: moved", source, target, &atTwo, 2, 2, kSeen},
      {"scaled up", source, target, &doubled, 1, 1, kSeen},
      {"an 8-bit block marker", kPlainBufferMarker, target, &atTwo, 0, 0, 0xFFFFFFFFu},
      {"no destination", source, 0, &atTwo, 0, 0, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(PlatformSurfaceData(to), 255, 4 * 4 * 4);
    PlatformSurfaceEndDirect(to);
    DrawContextIntoContext(c.source, &one, c.target, c.to, 2);
    PlatformSurfaceBeginDirect(to);
    EXPECT_EQ(word(to, c.x, c.y), c.expected);
    EXPECT_EQ(word(to, 3, 0), 0xFFFFFFFFu);  // nothing outside
  }
  ReleaseBitmapContext(source);
  ReleaseBitmapContext(target);
}

TEST_F(Offscreens, SizesAndCaps) {
  GraphicsPort* empty = NewOffscreenPort(0, 0, 32, 1);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->BufferWidth, 1);
  EXPECT_EQ(empty->BufferHeight, 1);
  DisposeGWorld(empty);
  // 20000 units at scale 2 would wrap a 16-bit size: refused, not wrapped.
  EXPECT_EQ(NewOffscreenPort(20000, 10, 32, 2), nullptr);
  // Each side fits 16 bits here, but 30000 x 30000 x 4 bytes is 3.6 billion, above 2147483648.
  EXPECT_EQ(NewOffscreenPort(30000, 30000, 32, 1), nullptr);  // over 2 GiB
  EXPECT_EQ(GetBitmapContextHeight(kPlainBufferMarker), 1000);
  {
    AlertRecorder alerts;
    FailNextAllocationsForTesting(2);  // the block and its one retry
    EXPECT_EQ(NewOffscreenPort(4, 4, 32, 1), nullptr);
  }
  FailNextAllocationsForTesting(0);
  EXPECT_EQ(GetQDThePort(), saved_);
}

TEST_F(Offscreens, EnsurePortBufferMakesABufferOnFirstDrawing) {
  // No SetPort follows, and the fill below is expected to give this port its store, so
  // CreateNewPort has to leave the new port current.
  GraphicsPort* port = CreateNewPort();
  SetRect(&port->PortRect, 0, 0, 7, 3);
  EXPECT_FALSE(PortHasPixelStore(port));
  FillPixelRect(0, 0, 6, 2);
  EXPECT_TRUE(PortHasPixelStore(port));
  EXPECT_EQ(port->PixelDepth, 32);
  EXPECT_EQ(port->BufferWidth, 7);
  EXPECT_TRUE(SetPortPixelDepth(port, 8));
  EXPECT_EQ(port->PixelStore.context, kPlainBufferMarker);
  DisposePort(port);
}

// Drops the top byte, so only colour is compared and alpha takes no part when the depth changes
// between 24 and 32.
uint32_t PixelWord(const GraphicsPort* world, int32_t x, int32_t y) {
  uint32_t w;
  std::memcpy(&w, world->PixelBase + static_cast<size_t>(y) * world->PortBits.rowBytes + 4 * x, 4);
  return w & 0xFFFFFF;
}

TEST_F(Offscreens, ChangingTheDepthKeepsThePixelsWhereTheLayoutAllows) {
  GraphicsPort* world = NewOffscreenPort(4, 4, 32, 2);
  ASSERT_NE(world, nullptr);
  EXPECT_NE(world->GWorldAlphaFlag, 0u);  // a new store takes nothing away
  SetPort(world);
  FillPixelRect(1, 1, 1, 1);  // black unit at (1, 1): device pixels 2..3
  for (uint16_t depth : {24, 32}) {
    SCOPED_TRACE(depth);
    EXPECT_TRUE(SetPortPixelDepth(world, depth));
    EXPECT_EQ(world->PixelDepth, depth);
    EXPECT_EQ(PixelWord(world, 2, 3), 0u);
    EXPECT_EQ(PixelWord(world, 1, 1), 0xFFFFFFu);
    EXPECT_EQ(world->GWorldAlphaFlag, 0u);  // the old store went, and its alpha with it
  }
  // Colour indexes and 32-bit pixels share no layout: the new block starts white.
  EXPECT_TRUE(SetPortPixelDepth(world, 8));
  EXPECT_EQ(world->PixelStore.context, kPlainBufferMarker);
  for (int32_t i = 0; i < world->BufferWidth * world->BufferHeight; ++i) ASSERT_EQ(world->BufferBase[i], 0) << i;
  // Index 35 marks unit (0, 0), device pixels 0..1 each way, so the byte at rowBytes + 1 is its
  // lower right pixel. Asking for depth 8 again must leave it there.
  world->FgIndex = 35;
  FillPixelRect(0, 0, 0, 0);
  EXPECT_TRUE(SetPortPixelDepth(world, 8));
  EXPECT_EQ(world->BufferBase[world->PortBits.rowBytes + 1], 35);
  // A size the buffer cannot take leaves the old store with its own depth.
  world->PortRect.right = 20000;
  // 20000 units at scale 2 make 40000, past a signed 16-bit size. The call still answers true, so
  // the caller learns of the refusal from PixelDepth and not from the result.
  EXPECT_TRUE(SetPortPixelDepth(world, 32));
  EXPECT_EQ(world->PixelDepth, 8);
  EXPECT_EQ(world->PixelStore.context, kPlainBufferMarker);
  EXPECT_EQ(world->BufferBase[world->PortBits.rowBytes + 1], 35);
  SetPort(saved_);
  DisposeGWorld(world);
}

// The caller owns the handle. An empty string gives a handle of size zero, with nothing to copy.
Handle HandleOfBytes(const std::string& bytes) {
  Handle h = NewHandleTagged(static_cast<int32_t>(bytes.size()), MakeTag("PNGf"));
  if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

// A 3 x 2 image written by the platform's PNG writer: red, green, blue over
// half-transparent white, black, and a clear pixel.
TEST_F(Offscreens, AnImageHandleBecomesAWorldWithAlpha) {
  const uint32_t kPixels[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80808080u, 0xFF000000u, 0};
  TempFolder folder;
  const std::string path = folder.File("image.png");
  ASSERT_TRUE(PlatformWritePng(path.c_str(), reinterpret_cast<const uint8_t*>(kPixels), 3, 2, 12));
  const std::string png = ReadWholeFile(path);
  Handle image = HandleOfBytes(png);
  GraphicsPort* world = ImageOrPictureToGWorld(image);
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(GetQDThePort(), saved_);
  EXPECT_EQ(world->PortRect.right, 3);
  EXPECT_EQ(world->PortRect.bottom, 2);
  EXPECT_EQ(world->PixelDepth, 32);
  EXPECT_NE(world->GWorldAlphaFlag, 0u);
  for (int32_t i = 0; i < 6; ++i) {
    uint32_t w;
    std::memcpy(&w, world->PixelBase + (i / 3) * world->PortBits.rowBytes + 4 * (i % 3), 4);
    EXPECT_EQ(w, kPixels[i]) << i;
  }
  DisposeGWorld(world);
  DisposeHandle(image);
  // Bytes that are no image, or an image cut short, give no world.
  const struct {
    const char* name;
    std::string bytes;
  } damaged[] = {{"empty", ""},
                 {"not an image", "GIF89a and more bytes than a header"},
                 {"cut after the header", png.substr(0, 40)},
                 {"cut before the end", png.substr(0, png.size() - 13)}};
  // A PNG starts with an 8-byte signature and a 25-byte header chunk, so 40 bytes keep the header
  // and 7 bytes more. It ends with a 12-byte IEND chunk, so cutting 13 also takes the last byte of
  // the chunk before it.
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.name);
    Handle h = HandleOfBytes(d.bytes);
    EXPECT_EQ(ImageOrPictureToGWorld(h), nullptr);
    DisposeHandle(h);
  }
  EXPECT_EQ(ImageOrPictureToGWorld(nullptr), nullptr);
}

TEST_F(Offscreens, SharedNodesAreFreedWithTheLastReference) {
  auto* node = reinterpret_cast<SharedOffscreenNode*>(NewPtrClearTagged(sizeof(SharedOffscreenNode), MakeTag("Asn1")));
  node->port = NewOffscreenPort(2, 2, 32, 1);
  node->referenceCount = 2;
  LinkSharedOffscreen(node);
  ReleaseSharedOffscreen(node);
  // The first release only lowers the count from 2 to 1, so the node can still be read; after the
  // second it must not be touched. A null node is accepted.
  EXPECT_EQ(node->referenceCount, 1u);
  ReleaseSharedOffscreen(node);  // freed: the leak checker sees nothing left
  ReleaseSharedOffscreen(nullptr);
}

}  // namespace
