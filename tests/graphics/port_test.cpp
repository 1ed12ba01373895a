/*
 * Checks the life of a graphics port and the global state around it: creation, buffers, structure
 * insets, clipping, coordinates, scale, text state and the scoped switch of the current port.
 * Creating a port also makes it current, and calls such as TextSize, ClipToRect and GlobalToLocal
 * then act on it without naming it. Recording is observed through a host hook that appends to a
 * global list while the port has a picture in its slot. Much of the state is shared by the whole
 * process, so tests that change the seed, the scale or the screens put it back themselves.
 */
#include "graphics/graphics_port.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/memory/memory.h"
#include "foundation/random.h"
#include "graphics/regions/clip_cache.h"
#include "graphics/flattened_records.h"
#include "graphics/fonts/fonts.h"
#include "graphics/geometry.h"
#include "graphics/graphics_host.h"
#include "graphics/colors/pixel_patterns.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/pixels/screen_host.h"
#include "graphics/fonts/port_text.h"
#include "graphics/pixels/screens.h"
#include "graphics_test_support.h"
#include "pixel_pattern_fixture.h"

namespace {

class Ports : public GraphicsTest {};

TEST_F(Ports, NewPortStartsWithTheDesktopState) {
  GraphicsPort* port = CreateNewPort();
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(GetQDThePort(), port);
  EXPECT_EQ(port->IntegerCoordinatesFlag, 0);
  EXPECT_EQ(port->FgColor, 33);
  EXPECT_EQ(port->BkColor, 30);
  EXPECT_EQ(port->RGBFgColor.red, 0);
  EXPECT_EQ(port->RGBBkColor.red, 0xFFFF);
  EXPECT_EQ(port->FgIndex, 1u);
  EXPECT_EQ(port->BkIndex, 0u);
  EXPECT_EQ(port->PnSize.h, 1);
  EXPECT_EQ(port->PnSize.v, 1);
  EXPECT_EQ(port->PnMode, 8);
  // The pattern is compared as bytes, so the pen has to start out with the global black pattern in
  // full.
  EXPECT_EQ(std::memcmp(&port->PnPat, &QDGlobals().black, sizeof(Pattern)), 0);
  EXPECT_EQ(port->FgAlpha, 255);
  Rect clip{};
  CopyRegionBounds(port->ClipRgn, &clip);
  // A new port's clip is wide open, so it limits nothing until someone narrows it.
  EXPECT_EQ(clip.left, -32767);
  EXPECT_EQ(clip.bottom, 32767);
  // The marker stands in the address field while the port has no pixels of its own.
  EXPECT_EQ(port->PortBits.baseAddress, kPortBufferMarker);
  EXPECT_EQ(port->GWorldAlphaFlag, 1u);
  DisposePort(port);
  EXPECT_EQ(GetQDThePort(), nullptr);
}

TEST_F(Ports, SetPortMarksTheClipCacheStaleOnlyOnAChange) {
  GraphicsPort* a = CreateNewPort();
  GraphicsPort* b = CreateNewPort();
  SetPort(a);
  // Selecting a was a change, as creating b had left b current, so the cache has to be brought up
  // to date before the flag can be seen to stay clear.
  UpdateClipCache();
  EXPECT_FALSE(IsClipCacheStale());
  SetPort(a);
  EXPECT_FALSE(IsClipCacheStale());
  SetPort(b);
  EXPECT_TRUE(IsClipCacheStale());
  DisposePort(a);
  DisposePort(b);
}

// The hooks are lambdas without captures, so they write to this global. Each entry holds the
// opcode and a copy of its bytes; a test clears the list before it counts.
std::vector<std::pair<uint16_t, std::vector<uint8_t>>> gRecorded;

TEST_F(Ports, TextStateSettersAndTheirOpcodes) {
  gRecorded.clear();
  ScopedGraphicsHost host({.PutPicOpcode = [](uint16_t op, const void* data, int32_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    gRecorded.emplace_back(op, std::vector<uint8_t>(p, p + n));
  }});
  GraphicsPort* port = CreateNewPort();
  // Font 1 resolves to font 3. No picture is attached yet, so this call records nothing and the
  // count below starts with TextSize.
  TextFont(1);
  EXPECT_EQ(port->TxFont, 3);
  Handle picture = NewHandleTagged(0, MakeTag("Apc4"));
  port->PictureSlot = picture;
  port->IntegerCoordinatesFlag = 1;
  TextSize(0.4f);
  EXPECT_FLOAT_EQ(port->TxSize, 0.4f);
  TextSize(0);
  TextFace(5);
  ForeColor(205);
  ASSERT_EQ(gRecorded.size(), 4u);
  int16_t size;
  std::memcpy(&size, gRecorded[0].second.data(), 2);
  EXPECT_EQ(gRecorded[0].first, 0x0D);
  // The port keeps 0.4 exactly, but the recorded size is a whole number and comes out as 1, so a
  // tiny size stays apart from a true 0.
  EXPECT_EQ(size, 1);
  std::memcpy(&size, gRecorded[1].second.data(), 2);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(gRecorded[2].first, 0x04);
  EXPECT_EQ(gRecorded[3].first, 0x0E);
  EXPECT_EQ(port->RGBFgColor.red, 0xFFFF);  // constant 205 is red
  EXPECT_EQ(port->RGBFgColor.green, 0);
  gRecorded.clear();
  // The port already has font 3 from the first call, and the change is recorded all the same.
  TextFont(3);  // a named font records its name, then its number
  ASSERT_EQ(gRecorded.size(), 2u);
  EXPECT_EQ(gRecorded[0].first, 0x2C);
  EXPECT_EQ(gRecorded[1].first, 0x03);
  // The port lets go of the picture before the handle is disposed, so DisposePort does not meet a
  // dead handle.
  port->PictureSlot = nullptr;
  DisposeHandle(picture);
  DisposePort(port);
}

// The recorded ratio is (1000, 1000 x scale) over (1000, 1000); 1.0 leaves
// the global factor unset, which reads as 1.0.
TEST_F(Ports, TextScaleRatioRecordsItsFractionAndSetsTheFactor) {
  gRecorded.clear();
  ScopedGraphicsHost host({.PutPicOpcode = [](uint16_t op, const void* data, int32_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    gRecorded.emplace_back(op, std::vector<uint8_t>(p, p + n));
  }});
  GraphicsPort* port = CreateNewPort();
  Handle picture = NewHandleTagged(0, MakeTag("Apc4"));
  port->PictureSlot = picture;
  port->IntegerCoordinatesFlag = 1;
  const struct {
    float scale;
    int16_t numerator;
    float factor;
  } cases[] = {{1.5f, 1500, 1.5f}, {0.3333f, 333, 0.3333f}, {1.0f, 1000, 1.0f}, {2.0f, 2000, 2.0f}, {1.0f, 1000, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    gRecorded.clear();
    SetTextScaleRatio(c.scale);
    ASSERT_EQ(gRecorded.size(), 1u);
    EXPECT_EQ(gRecorded[0].first, 0x10);
    int16_t ratio[4];
    ASSERT_EQ(gRecorded[0].second.size(), sizeof ratio);
    std::memcpy(ratio, gRecorded[0].second.data(), sizeof ratio);
    EXPECT_EQ(ratio[0], 1000);
    EXPECT_EQ(ratio[1], c.numerator);
    EXPECT_EQ(ratio[2], 1000);
    EXPECT_EQ(ratio[3], 1000);
    EXPECT_FLOAT_EQ(GetTextScaleFactor(), c.factor);
  }
  port->PictureSlot = nullptr;
  DisposeHandle(picture);
  DisposePort(port);
}

TEST_F(Ports, ReinitialisingALivePortReleasesItsBuffer) {
  GraphicsPort* world = NewOffscreenPort(20, 20, 32, 1);
  ASSERT_TRUE(PortHasPixelStore(world));
  InitPort(world, 1);  // the leak checker fails the run if the old buffer is lost
  EXPECT_FALSE(PortHasPixelStore(world));
  // InitPort dropped the pixels but not the port itself, which still has to be disposed of.
  DisposeGWorld(world);
}

TEST_F(Ports, ClosingAPortReleasesItsPatternsStoreAndAlpha) {
  // The record lives on the stack, so ClosePort must release what the port holds without freeing
  // the record. For the same reason the port must not stay current once the test returns.
  GraphicsPort port{};
  OpenPortWithScale(&port, 1);
  SetRect(&port.PortRect, 0, 0, 4, 4);
  ASSERT_TRUE(AllocPortPixels(&port, 4, 4, 0, 0, true));
  port.GWorldAlphaFlag = 1;
  port.PnPixPat = MakeTestPixPat(8, 8, 8);
  port.BkPixPat = MakeTestPixPat(32, 8, 8);
  // Without this check a pattern that failed to be made would pass the null tests after closing
  // for the wrong reason.
  ASSERT_NE(port.PnPixPat, nullptr);
  ASSERT_NE(port.BkPixPat, nullptr);
  ClosePort(&port);  // the leak checker fails the run if a pattern or the pixels stay
  EXPECT_EQ(port.PnPixPat, nullptr);
  EXPECT_EQ(port.BkPixPat, nullptr);
  EXPECT_FALSE(PortHasPixelStore(&port));
  EXPECT_EQ(port.BufferBase, nullptr);
  EXPECT_EQ(port.GWorldAlphaFlag, 0u);
  EXPECT_NE(GetQDThePort(), &port);
}

TEST_F(Ports, TheMenuBarPortFollowsTheDesktopWidth) {
  // A copy, because the loop changes the desktop port; its size is needed at the end to put the
  // metrics back.
  const Rect desktop = GetDesktopPort()->PortRect;
  for (int16_t width : {int16_t{640}, int16_t{1920}}) {
    SCOPED_TRACE(width);
    InitDesktopMetrics(width, 480);
    const GraphicsPort* bar = GetMenuBarPort();
    EXPECT_EQ(bar->PortRect.left, 0);
    EXPECT_EQ(bar->PortRect.top, 0);
    EXPECT_EQ(bar->PortRect.right, width);
    EXPECT_EQ(bar->PortRect.bottom, 22);
    EXPECT_TRUE(EqualRect(&bar->PortBits.bounds, &bar->PortRect));
    EXPECT_EQ(bar->PortBits.pixelScale, GetDesktopPort()->PortBits.pixelScale);
  }
  InitDesktopMetrics(static_cast<int16_t>(desktop.right - desktop.left),
                     static_cast<int16_t>(desktop.bottom - desktop.top));
}

TEST_F(Ports, DepthsAndBitsInfo) {
  GraphicsPort* world = NewOffscreenPort(3, 2, 32, 1);
  EXPECT_EQ(GetPixDepth(&world->PortBits), 32);
  uint32_t rowBytes = 0;
  uint16_t depth = 0;
  Rect bounds{};
  EXPECT_EQ(GetPortBitsInfo(world, &bounds, &rowBytes, &depth), world->PixelBase);
  // 3 pixels of 4 bytes, with no padding at the end of the row.
  EXPECT_EQ(rowBytes, 12u);
  EXPECT_EQ(depth, 32);
  EXPECT_EQ(GetBitMapBaseAddress(&world->PortBits), world->PixelBase);
  GraphicsPort* bare = CreateNewPort();
  EXPECT_EQ(GetPixDepth(&bare->PortBits), 1);  // no pixel map yet
  DisposePort(bare);
  // Stand-alone maps answer their own pixel size; a plain bitmap is 1 deep.
  for (uint16_t size : {2, 8, 16}) {
    PixelMapRecord map{};
    map.bitmap.baseAddress = reinterpret_cast<uintptr_t>(&map);
    // The flag decides how the header is read: with 1 the answer is pixelSize, with 0 it is 1 even
    // though pixelSize is still set. The cast relies on the bitmap standing at the start of the
    // record.
    map.bitmap.flags = 1;
    map.pixelSize = size;
    EXPECT_EQ(GetPixDepth(reinterpret_cast<const PortBitMapHeader*>(&map)), size);
    map.bitmap.flags = 0;
    EXPECT_EQ(GetPixDepth(reinterpret_cast<const PortBitMapHeader*>(&map)), 1);
  }
  DisposeGWorld(world);
}

TEST_F(Ports, StructureModeAndInsets) {
  GraphicsPort* port = CreateNewPort();
  SetRect(&port->PortRect, 0, 0, 40, 30);
  EnsurePortBuffer(port);
  ASSERT_TRUE(PortHasPixelStore(port));
  EXPECT_EQ(SetPortStructureMode(port, 0), 0);  // unchanged: nothing happens
  // The order is top, left, bottom, right. The buffer grows by them to 48 x 36, and PixelBase
  // moves 2 rows down and 3 pixels of 4 bytes across, so drawing at the port's origin lands inside
  // the frame.
  SetWindowStructureInsets(port, 2, 3, 4, 5);
  EXPECT_EQ(port->StructureInsets[1], 3);
  EXPECT_EQ(GetPortBufferWidth(port), 40 + 3 + 5);
  EXPECT_EQ(GetPortBufferHeight(port), 30 + 2 + 4);
  EXPECT_EQ(port->PixelBase, port->BufferBase + 2 * port->PortBits.rowBytes + 3 * 4);
  Rect content{};
  GetPortContentRect(port, &content);
  EXPECT_EQ(content.left, 3);
  EXPECT_EQ(content.right, 40 - 5);
  // The call returns the mode that was set before. In mode 1 the port covers the whole buffer,
  // frame included: PixelBase goes back to the buffer's start and the rectangle becomes 48 x 36.
  // Mode 0 undoes both sizes.
  EXPECT_EQ(SetPortStructureMode(port, 1), 0);
  EXPECT_EQ(port->PixelBase, port->BufferBase);
  EXPECT_EQ(port->PortRect.right, 48);
  EXPECT_EQ(port->PortBits.bounds.right, 48);
  EXPECT_EQ(port->PortBits.bounds.bottom, 36);
  EXPECT_EQ(SetPortStructureMode(port, 0), 1);
  EXPECT_EQ(port->PortRect.right, 40);
  EXPECT_EQ(port->PortBits.bounds.right, 40);
  EXPECT_EQ(port->PortBits.bounds.bottom, 30);
  DisposePort(port);
}

// The window's structure region reaches 20 above the port rectangle (placed
// at its screen position), 5 left of it, 10 below and 6 to the right.
TEST_F(Ports, StructureInsetsFromTheStructureRegion) {
  GraphicsPort* port = CreateNewPort();
  SetRect(&port->PortRect, 0, 0, 200, 100);
  // Vertical comes first, so on screen the port covers x 50..250 and y 100..200. Against the
  // region 45, 80, 256, 210 that gives 100 - 80 = 20 above, 50 - 45 = 5 on the left, 210 - 200 =
  // 10 below and 256 - 250 = 6 on the right.
  port->ScreenPosition = Point{100, 50};
  RegionHandle structure = NewRgn();
  SetRectRgn(structure, 45, 80, 256, 210);
  RecomputeStructureInsets(port, structure);  // no buffer yet: only stored
  EXPECT_EQ(port->StructureInsets[0], 20);
  EXPECT_EQ(port->StructureInsets[1], 5);
  EXPECT_EQ(port->StructureInsets[2], 10);
  EXPECT_EQ(port->StructureInsets[3], 6);
  EnsurePortBuffer(port);
  SetRectRgn(structure, 48, 99, 251, 201);  // a thinner frame: 1, 2, 1, 1
  // Now that there is a buffer, new insets also resize it, to 203 x 102.
  RecomputeStructureInsets(port, structure);
  EXPECT_EQ(port->StructureInsets[0], 1);
  EXPECT_EQ(port->StructureInsets[1], 2);
  EXPECT_EQ(port->StructureInsets[2], 1);
  EXPECT_EQ(port->StructureInsets[3], 1);
  EXPECT_EQ(GetPortBufferWidth(port), 200 + 2 + 1);
  EXPECT_EQ(GetPortBufferHeight(port), 100 + 1 + 1);
  RecomputeStructureInsets(port, nullptr);  // nothing to measure: unchanged
  EXPECT_EQ(port->StructureInsets[1], 2);
  DisposeRgn(structure);
  DisposePort(port);
}

int gHandleCacheResets = 0;

TEST_F(Ports, StartUpDefaultsOfTextState) {
  gHandleCacheResets = 0;
  ScopedScreenHost layer({.ResetLayerHandleCache = [] { ++gHandleCacheResets; }});
  // Values unlike the defaults, so that the reset has something visible to clear.
  SetTextStateCache(TextStateCache{{1, 2, 3, 4}, 5});
  ResetTextStateCache();
  const TextStateCache& cache = GetTextStateCache();
  for (uint16_t v : cache.values) EXPECT_EQ(v, 0xFFFF);
  EXPECT_EQ(cache.lastValue, -1);
  EXPECT_EQ(gHandleCacheResets, 1);  // the layer's handle cache is made anew
  // The marks alone leave the layer's cache as it is.
  SetTextStateCache(TextStateCache{{1, 2, 3, 4}, 5});
  ClearTextStateMarks();
  EXPECT_EQ(GetTextStateCache().lastValue, -1);
  EXPECT_EQ(gHandleCacheResets, 1);
  const bool unicode = IsUnicodeTextMode();
  // Switched off first, so that finding it on afterwards shows that SetPathSeparatorDefaults did
  // it. The earlier setting is put back at the end.
  EnableUnicodeTextComments(0);
  SetPathSeparatorDefaults();
  EXPECT_TRUE(IsUnicodeTextMode());
  EnableUnicodeTextComments(unicode ? 1 : 0);
}

TEST_F(Ports, RandomFromSeedOne) {
  // The seed is global, so it is saved here and restored once the checks are done.
  const uint32_t saved = GetRandomSeed();
  SetRandomSeed(1);
  EXPECT_EQ(Random(), 16807);
  EXPECT_EQ(GetRandomSeed(), 16807u);
  // The next seeds of the minimal standard generator, and the low 16 bits of
  // each as a signed result.
  const struct {
    uint32_t seed;
    int16_t result;
  } next[] = {{282475249u, 15089}, {1622650073u, -21287}, {984943658u, 3114}, {1144108930u, -18558}};
  // Each call moves the seed on and derives its result from the new one. For 1622650073 the low 16
  // bits are 44249, which as a signed number is 44249 - 65536 = -21287.
  for (const auto& n : next) {
    EXPECT_EQ(Random(), n.result);
    EXPECT_EQ(GetRandomSeed(), n.seed);
  }
  // Park and Miller's published check, the 10000th seed from 1, and the
  // 600000th (past call 551,244, where the classic formula turns the seed
  // negative), both computed apart from the code.
  SetRandomSeed(1);
  for (int i = 0; i < 10000; ++i) Random();
  EXPECT_EQ(GetRandomSeed(), 1043618065u);
  for (int i = 10000; i < 600000; ++i) Random();
  EXPECT_EQ(GetRandomSeed(), 804159733u);
  SetRandomSeed(saved);
}

TEST_F(Ports, ClipBracketIntersectsAndRestores) {
  GraphicsPort* port = CreateNewPort();
  const Rect inner{10, 20, 30, 40};
  // ClipToRect hands back the clip as it was, and RestoreClip takes it in return. Nested pairs
  // have to close in reverse order; restoring the outer clip first would let the inner one come
  // back over it.
  RegionHandle saved = ClipToRect(&inner);
  ASSERT_NE(saved, nullptr);
  Rect clip{};
  CopyRegionBounds(port->ClipRgn, &clip);
  EXPECT_TRUE(EqualRect(&clip, &inner));
  EXPECT_TRUE(IsClipCacheStale());
  const Rect outside{100, 100, 200, 200};
  RegionHandle nested = ClipToRect(&outside);
  // The new rectangle is intersected with the current clip and does not replace it. The two do not
  // meet, so nothing is left to draw in.
  EXPECT_TRUE(EmptyRgn(port->ClipRgn));
  RestoreClip(nested);
  CopyRegionBounds(port->ClipRgn, &clip);
  EXPECT_TRUE(EqualRect(&clip, &inner));
  RestoreClip(saved);
  CopyRegionBounds(port->ClipRgn, &clip);
  EXPECT_EQ(clip.left, -32767);
  DisposePort(port);
}

TEST_F(Ports, GlobalAndLocalCoordinates) {
  GraphicsPort* port = CreateNewPort();
  MovePortTo(100, 50);
  // Vertical 60, horizontal 110. With the port at horizontal 100 and vertical 50, both local
  // coordinates come out as 10.
  Point p{60, 110};
  GlobalToLocal(&p);
  EXPECT_EQ(p.h, 10);
  EXPECT_EQ(p.v, 10);
  LocalToGlobal(&p);
  EXPECT_EQ(p.h, 110);
  DisposePort(port);
}

TEST_F(Ports, DefaultPixelScaleCases) {
  struct Case {
    int32_t system, zoom;
    uint16_t scale;
  };
  // System scale and zoom multiply: 100 with zoom 150 is 1.5, which becomes 2. A zoom of 0 still
  // gives 1, so the scale does not fall to 0.
  const Case cases[] = {{100, 100, 1}, {200, 100, 2}, {100, 150, 2}, {100, 0, 1}, {150, 100, 2}, {300, 100, 3}};
  for (const Case& c : cases) {
    SetSystemDisplayScalePercent(c.system);
    SetUIZoomPercent(c.zoom);
    EXPECT_EQ(GetDefaultPixelScale(), c.scale) << c.system << " x " << c.zoom;
  }
  SetSystemDisplayScalePercent(200);
  SetUIZoomPercent(100);
  GraphicsPort* port = CreateNewPort();
  EXPECT_EQ(GetPortPixelScale(port), 2);
  Handle picture = NewHandleTagged(0, MakeTag("Apc4"));
  port->PictureSlot = picture;
  // While a picture is attached the port answers 1, whatever the display scale. The slot is
  // cleared below so that the rectangle is scaled by 2 again: left 1 becomes 2 and top 2 becomes
  // 4.
  EXPECT_EQ(GetPortPixelScale(port), 1);
  port->PictureSlot = nullptr;
  const Rect r{2, 1, 4, 3};
  const Rect* scaled = ScaleRectToDevice(port, &r);
  EXPECT_EQ(scaled->left, 2);
  EXPECT_EQ(scaled->top, 4);
  EXPECT_EQ(scaled->right, 6);
  EXPECT_EQ(scaled->bottom, 8);
  DisposeHandle(picture);
  DisposePort(port);
  SetSystemDisplayScalePercent(100);
  EXPECT_EQ(GetPortPixelScale(nullptr), 1);
}

TEST_F(Ports, ScreensWithoutDevices) {
  SetScreenRects(nullptr, 0);
  const Rect main = GetMainScreenRect();
  // With no screens given, a single main screen of 1600 x 1000 is assumed.
  EXPECT_EQ(main.right, 1600);
  EXPECT_EQ(main.bottom, 1000);
  Rect at{1, 1, 1, 1};
  GetScreenRectAtPoint(10, 10, &at);
  EXPECT_EQ(at.right - at.left, 0);
  const Rect screens[2] = {{0, 0, 800, 1200}, {0, 1200, 900, 2400}};
  SetScreenRects(screens, 2);
  // The second screen begins at 1200, where the first ends, so x = 1300 falls on it. The first
  // entry serves as the main screen.
  GetScreenRectAtPoint(1300, 10, &at);
  EXPECT_EQ(at.left, 1200);
  EXPECT_EQ(GetScreensUnionRect().right, 2400);
  EXPECT_EQ(GetMainScreenRect().right, 1200);
  SetScreenRects(nullptr, 0);
}

// The scoped port: whatever happens inside, the port current before it is
// current again after, through nesting and early ways out.
TEST_F(Ports, AScopedPortPutsTheOuterPortBack) {
  GraphicsPort* outer = CreateNewPort();
  GraphicsPort* a = CreateNewPort();
  GraphicsPort* b = CreateNewPort();
  ASSERT_TRUE(outer && a && b);
  // Creating the ports left b current, so the outer port has to be selected by hand.
  SetPort(outer);
  {
    ScopedPort first(a);
    EXPECT_EQ(GetCurrentPort(), a);
    EXPECT_EQ(first.saved(), outer);
    {
      ScopedPort second(b);
      EXPECT_EQ(GetCurrentPort(), b);
      EXPECT_EQ(second.saved(), a);
      SetPort(outer);  // a change inside is undone too
    }
    EXPECT_EQ(GetCurrentPort(), a);
    {
      ScopedPort keep;  // no port given: the current one stays
      EXPECT_EQ(GetCurrentPort(), a);
      SetPort(nullptr);
    }
    EXPECT_EQ(GetCurrentPort(), a);
    {
      ScopedPort none(nullptr);  // a null port leaves the current one
      EXPECT_EQ(GetCurrentPort(), a);
    }
  }
  EXPECT_EQ(GetCurrentPort(), outer);

  // An early return and a loop's exit restore as the end of the scope does.
  auto drawUntil = [&](int stop) {
    ScopedPort drawing(a);
    for (int i = 0; i < 3; ++i) {
      // Stops 0 to 2 leave the loop early, stop 0 before any port change. Stop 3 is not reached by
      // i, so the loop runs out and the last return is taken.
      if (i == stop) return i;
      SetPort(i % 2 ? a : b);
    }
    return -1;
  };
  for (int stop : {0, 1, 2, 3}) {
    SCOPED_TRACE(stop);
    drawUntil(stop);
    EXPECT_EQ(GetCurrentPort(), outer);
  }

  // No port was current: none is current again.
  SetPort(nullptr);
  {
    ScopedPort drawing(b);
    EXPECT_EQ(GetCurrentPort(), b);
  }
  EXPECT_EQ(GetCurrentPort(), nullptr);
  SetPort(outer);
  DisposePort(b);
  DisposePort(a);
  DisposePort(outer);
}

}  // namespace
