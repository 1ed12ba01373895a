/*
 * Checks icon drawing and image decoding against data built byte by byte in memory or read from
 * fixture files. MakeCicn assembles a colour icon through the Be helpers, ColorIconFromData parses
 * it, and PlotCIcon draws it into the current port, which a test must set beforehand. One-bit
 * icons are handles filled directly, with bits placed at the corners to expose errors of offset or
 * size. HandleOf wraps file bytes for the decoders, and the caller disposes of the handle.
 */
#include "pictures/icons.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/memory/memory.h"
#include "foundation/resources/color_icon_image.h"
#include "graphics/colors/colors.h"
#include "graphics/graphics_host.h"
#include "pictures/pictures_init.h"
#include "pictures/png_codec.h"
#include "pictures_test_support.h"
#include "support/test_support.h"

namespace {

// High byte first, whatever the machine's own order. Just the low 16 bits of v are written, so
// 0x8008 becomes 80 08.
void Be16(std::string* s, uint32_t v) { *s += static_cast<char>(v >> 8), *s += static_cast<char>(v); }
void Be32(std::string* s, uint32_t v) { Be16(s, v >> 16), Be16(s, v & 0xFFFF); }
void BeRect(std::string* s, int t, int l, int b, int r) { Be16(s, t), Be16(s, l), Be16(s, b), Be16(s, r); }

// An 8 x 8 'cicn' of 8-bit pixels: the left half index 1 (red), the right
// half index 2 (blue); the mask shows the top four rows only.
std::string MakeCicn(bool allMask = false) {
  std::string s;
  // The pixel map takes 50 bytes, with row bytes at offset 4, bounds at 6 and pixel size at 32.
  // The damage test below pokes these offsets, so a change of layout here must be carried over
  // there.
  Be32(&s, 0), Be16(&s, 0x8000 | 8), BeRect(&s, 0, 0, 8, 8);        // pixel map: base, row bytes, bounds
  Be16(&s, 0), Be16(&s, 0), Be32(&s, 0), Be32(&s, 0x00480000), Be32(&s, 0x00480000);
  Be16(&s, 0), Be16(&s, 8), Be16(&s, 1), Be16(&s, 8), Be32(&s, 0), Be32(&s, 0), Be32(&s, 0);
  Be32(&s, 0), Be16(&s, 2), BeRect(&s, 0, 0, 8, 8);                 // mask
  Be32(&s, 0), Be16(&s, 2), BeRect(&s, 0, 0, 8, 8);                 // one-bit icon
  Be32(&s, 0);
  // Rows are two bytes although eight columns need one; the second byte is padding. The explicit
  // length keeps the zero byte, which would otherwise end the string.
  for (int y = 0; y < 8; ++y) s += allMask || y < 4 ? std::string("\xFF\x00", 2) : std::string(2, '\0');
  s += std::string(16, '\x55');                                     // one-bit data
  // The count is stored as the last index, so 2 stands for three entries.
  Be32(&s, 0), Be16(&s, 0), Be16(&s, 2);                            // colour table: 3 entries
  for (uint32_t e : {0u, 1u, 2u}) {
    Be16(&s, e);
    Be16(&s, e == 1 ? 0xFFFF : 0), Be16(&s, 0), Be16(&s, e == 2 ? 0xFFFF : 0);
  }
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) s += static_cast<char>(x < 4 ? 1 : 2);
  return s;
}

class Icons : public PicturesTest {};

TEST_F(Icons, ColourIconThroughItsMask) {
  const std::string bytes = MakeCicn();
  ColorIconHandle icon = ColorIconFromData(bytes.data(), static_cast<int32_t>(bytes.size()));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(ColorIconBounds(icon).right, 8);
  WorldOwner port(WorldFromPixels(16, 16, std::vector<Px>(256, Px{0, 200, 0, 255}), false));
  SetGWorld(port.get());
  const RGBColor custom{0x1234, 0x5678, 0x9ABC};
  RGBForeColor(&custom);
  // Taken from the port after the call, so the check compares what the port itself stored.
  const RGBColor before = port.get()->RGBFgColor;
  const Rect dst{0, 0, 16, 16};
  PlotCIcon(&dst, icon);
  EXPECT_EQ(port.get()->RGBFgColor.red, before.red);  // colours put back
  EXPECT_EQ(port.get()->RGBFgColor.blue, before.blue);
  // The mask's left byte covers columns 0..7 of the rows 0..3, scaled by two.
  EXPECT_EQ(PixelAt(port.get(), 1, 1), (Px{255, 0, 0, 255}));
  EXPECT_EQ(PixelAt(port.get(), 14, 1), (Px{0, 0, 255, 255}));
  EXPECT_EQ(PixelAt(port.get(), 1, 12), (Px{0, 200, 0, 255}));  // masked out
  DisposeColorIcon(icon);
  DisposeColorIcon(nullptr);
}

TEST_F(Icons, MaskIsStoredInvertedAndDamageIsRefused) {
  const std::string bytes = MakeCicn(true);
  ColorIconHandle icon = ColorIconFromData(bytes.data(), static_cast<int32_t>(bytes.size()));
  ASSERT_NE(icon, nullptr);
  // The mask follows the header directly. Its 0xFF bytes are kept as 0; the step of 2 skips the
  // padding byte in each row.
  const auto* mask = reinterpret_cast<const uint8_t*>(*icon) + sizeof(ColorIconHeader);
  for (int i = 0; i < 16; i += 2) EXPECT_EQ(mask[i], 0) << i;
  DisposeColorIcon(icon);
  // Tries each length short of the whole icon, so a cut in any section, from the header to the
  // last pixel, must be refused.
  for (size_t n = 0; n < bytes.size(); ++n)
    EXPECT_EQ(ColorIconFromData(bytes.data(), static_cast<int32_t>(n)), nullptr) << n;
  struct Case {
    const char* what;
    size_t offset;
    uint16_t value;
  };
  // Each value breaks one rule: two bytes cannot hold a row of eight 8-bit pixels, and 30000 rows
  // need far more data than there is. Offset 54 holds the mask's row bytes.
  const Case cases[] = {{"pixel size 3", 32, 3}, {"pixel rows too short", 4, 0x8000 | 2}, {"huge bounds", 10, 30000},
                        {"mask rows too short", 54, 0}};
  for (const Case& c : cases) {
    std::string damaged = bytes;
    damaged[c.offset] = static_cast<char>(c.value >> 8), damaged[c.offset + 1] = static_cast<char>(c.value);
    EXPECT_EQ(ColorIconFromData(damaged.data(), static_cast<int32_t>(damaged.size())), nullptr) << c.what;
  }
}

TEST_F(Icons, OneBitIconInTheForegroundColour) {
  WorldOwner port(WorldFromPixels(32, 32, std::vector<Px>(1024, Px{255, 255, 255, 255}), false));
  SetGWorld(port.get());
  // 32 rows of 4 bytes make 128. The highest bit of a byte is its leftmost pixel, so 0x80 in byte
  // 0 and 0x01 in byte 127 mark opposite corners.
  Handle icon = NewHandleClearTagged(128, MakeTag("ICON"));
  (*icon)[0] = static_cast<char>(0x80);  // the top-left pixel
  (*icon)[127] = 0x01;                    // the bottom-right one
  RGBColor red{0xFFFF, 0, 0};
  RGBForeColor(&red);
  const Rect dst{0, 0, 32, 32};
  PlotIcon(&dst, icon);
  EXPECT_EQ(PixelAt(port.get(), 0, 0), (Px{255, 0, 0, 255}));
  EXPECT_EQ(PixelAt(port.get(), 31, 31), (Px{255, 0, 0, 255}));
  EXPECT_EQ(PixelAt(port.get(), 1, 0), (Px{255, 255, 255, 255}));
  SetHandleSize(icon, 100);
  PlotIcon(&dst, icon);  // short: nothing
  PlotIcon(&dst, nullptr);
  DisposeHandle(icon);
}

TEST_F(Icons, SmallIconEntriesAtAPointDimmedWhenDisabled) {
  WorldOwner port(WorldFromPixels(40, 40, std::vector<Px>(1600, Px{255, 255, 255, 255}), false));
  SetGWorld(port.get());
  // Two entries: the first all set, the second with its top-left and
  // bottom-right bits only.
  Handle list = NewHandleClearTagged(64, MakeTag("SICN"));
  std::memset(*list, 0xFF, 32);
  (*list)[32] = static_cast<char>(0x80);
  (*list)[63] = 0x01;
  RGBColor black{0, 0, 0};
  RGBForeColor(&black);
  // An entry is 16 rows of 2 bytes, so entry 1 starts at byte 32. Its last bit is pixel (15, 15),
  // drawn at 2 + 15 = 17 across and 4 + 15 = 19 down.
  PlotSmallIcon(list, 1, Point{4, 2}, true);  // v 4, h 2
  EXPECT_EQ(PixelAt(port.get(), 2, 4), (Px{0, 0, 0, 255}));
  EXPECT_EQ(PixelAt(port.get(), 17, 19), (Px{0, 0, 0, 255}));
  EXPECT_EQ(PixelAt(port.get(), 3, 4), (Px{255, 255, 255, 255}));
  EXPECT_EQ(PixelAt(port.get(), 18, 19), (Px{255, 255, 255, 255}));  // 16 x 16, no more
  PlotSmallIcon(list, 0, Point{22, 22}, false);
  const Px dimmed = PixelAt(port.get(), 30, 30);
  // Disabled icons are drawn about half way between the black foreground and the white background.
  EXPECT_NEAR(dimmed.r, 127, 3);
  EXPECT_EQ(PixelAt(port.get(), 38, 38), (Px{255, 255, 255, 255}));
  // Entries past the list, negative ones and no list draw nothing.
  PlotSmallIcon(list, 2, Point{0, 22}, true);
  PlotSmallIcon(list, -1, Point{0, 22}, true);
  PlotSmallIcon(nullptr, 0, Point{0, 22}, true);
  // Entry 1 needs bytes 32 to 63, so a list of 40 bytes holds just part of it and nothing may be
  // drawn.
  SetHandleSize(list, 40);
  PlotSmallIcon(list, 1, Point{0, 22}, true);
  EXPECT_EQ(PixelAt(port.get(), 30, 5), (Px{255, 255, 255, 255}));
  EXPECT_EQ(PixelAt(port.get(), 22, 0), (Px{255, 255, 255, 255}));
  DisposeHandle(list);
}

// Copies the bytes into a new handle, which the caller must dispose of. Empty input skips the copy
// and gives an empty handle.
Handle HandleOf(const std::string& bytes) {
  Handle h = NewHandleTagged(static_cast<int32_t>(bytes.size()), MakeTag("data"));
  if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

TEST_F(Icons, SystemDecodedImages) {
  const std::string fixtures = std::string(CAVELO_TEST_FIXTURES);
  for (const char* name : {"/png/im-rgba8.png", "/bmp/bmp-24.bmp"}) {
    Handle file = HandleOf(ReadWholeFile(fixtures + name));
    WorldOwner decoded(ImageHandleToGWorld(file));
    ASSERT_NE(decoded.get(), nullptr) << name;
    EXPECT_TRUE(GWorldHasAlpha(decoded.get()));
    // The PNG is decoded a second time by ReadPNG as a reference; for the BMP there is no second
    // decoder here, so own stays null and the comparison is skipped.
    WorldOwner own(std::string(name).find(".png") != std::string::npos ? ReadPNG(file) : nullptr);
    if (own.get()) {
      EXPECT_EQ(AllPixels(decoded.get()), AllPixels(own.get()));  // transparency included
    }
    DisposeHandle(file);
  }
  Handle junk = HandleOf("no image at all");
  // Failure is reported in two ways, a null result and a message on stderr, so stderr has to be
  // captured before the call.
  testing::internal::CaptureStderr();
  EXPECT_EQ(QuartzConvertImageToOffscreen(junk), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("CGCreateImage"), std::string::npos);
  DisposeHandle(junk);
}

TEST_F(Icons, TheGraphicsCoreAndTheMenusReachThisLayer) {
  // Installs this layer's procedures for the length of the test, before the conversion that is to
  // reach them.
  ScopedGraphicsHost host(PicturesGraphicsHostProcs());
  Handle bmp = HandleOf(ReadWholeFile(std::string(CAVELO_TEST_FIXTURES) + "/bmp/bmp-8.bmp"));
  WorldOwner w(ImageOrPictureToGWorld(bmp));
  ASSERT_NE(w.get(), nullptr);
  EXPECT_EQ(GWorldPixelWidth(w.get()), 29);
  DisposeHandle(bmp);
}

}  // namespace
