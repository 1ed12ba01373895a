/*
 * Builds, draws and frees one-bit and colour icons, and decodes general images into offscreen
 * worlds. Colour icon data is checked and copied into a handle that owns two side handles, so it
 * must go back through DisposeColorIcon. Plotting expands the packed bits into a straight RGBA
 * Image and draws that into the current port; with no port the plotting calls do nothing. Decoded
 * images take a separate path: the decoder's buffer is wrapped in a SystemImage, copied into a new
 * world and then released.
 */
#include "pictures/icons.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/byte_reader.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/resource_file.h"
#include "graphics/colors/colors.h"
#include "graphics/graphics_port.h"
#include "pictures/gworld_image.h"
#include "pictures/gworld_raster.h"
#include "pictures/port_blit.h"
#include "platform/platform_image.h"
#include "platform/platform_surface.h"

namespace {

// This is the size of the struct in memory, Handles and padding included, not of the header in the
// resource. The mask data starts at this offset in the icon handle.
constexpr int32_t kIconHeaderSize = static_cast<int32_t>(sizeof(ColorIconHeader));
// The side limit also keeps the size sums within 32 bits: a mask of 65535 row bytes and 1024 rows
// takes 67,107,840 bytes.
constexpr int32_t kMaxIconSide = 1024;

// Coordinates come in the order top, left, bottom, right. A failed read stops the chain, so the
// rectangle may be half filled when this returns false.
bool ReadRect(ByteReader& in, Rect* r) {
  return in.ReadI16BE(r->top) && in.ReadI16BE(r->left) && in.ReadI16BE(r->bottom) && in.ReadI16BE(r->right);
}

// Rejects empty or inverted rectangles, and rows too short for their pixels. A row 32 pixels wide
// at 4 bits needs 128 bits, so 16 row bytes pass and 15 fail.
bool SaneBounds(const Rect& r, uint16_t rowBytes, int bits) {
  const int32_t w = r.right - r.left, h = r.bottom - r.top;
  return w > 0 && h > 0 && w <= kMaxIconSide && h <= kMaxIconSide && int64_t{rowBytes} * 8 >= int64_t{w} * bits;
}

// The leftmost pixel is the top bit of its byte. For x = 10 this reads byte 1 of the row and
// shifts it right by 5.
bool Bit(const uint8_t* rows, uint16_t rowBytes, int32_t x, int32_t y) {
  return (rows[static_cast<size_t>(y) * rowBytes + x / 8] >> (7 - x % 8)) & 1;
}

// Reads through the port without a null check, so the caller must have made sure that there is a
// current port.
void SaveColours(RGBColor* fore, RGBColor* back, int32_t* foreConstant, int32_t* backConstant) {
  GraphicsPort* port = GetQDThePort();
  *fore = port->RGBFgColor;
  *back = port->RGBBkColor;
  *foreConstant = port->FgColor;
  *backConstant = port->BkColor;
}

void RestoreColours(const RGBColor& fore, const RGBColor& back, int32_t foreConstant, int32_t backConstant) {
  GraphicsPort* port = GetQDThePort();
  RGBForeColor(&fore);
  RGBBackColor(&back);
  // The constants are written last, so the saved values stand whatever the two colour calls above
  // leave in these fields.
  port->FgColor = foreConstant;
  port->BkColor = backConstant;
}

}  // namespace

Handle GetIconResource(int16_t id) { return GetResource(MakeTag("ICON"), id); }

void PlotIcon(const Rect* destination, Handle icon) {
  GraphicsPort* port = GetQDThePort();
  // 32 rows of 4 bytes make the 128 bytes that are read below.
  if (!destination || !icon || !*icon || !port || GetHandleSize(icon) < 128) return;
  const auto* bits = reinterpret_cast<const uint8_t*>(*icon);
  Image image = MakeImage(32, 32, true);
  // Port colours have 16 bits a channel and the image 8, so the high byte is kept.
  const Rgba ink{static_cast<uint8_t>(port->RGBFgColor.red >> 8), static_cast<uint8_t>(port->RGBFgColor.green >> 8),
                 static_cast<uint8_t>(port->RGBFgColor.blue >> 8), 255};
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) image.At(x, y) = Bit(bits, 4, x, y) ? ink : Rgba{0, 0, 0, 0};
  DrawImageInCurrentPort(image, 0, 0, 32, 32, *destination, BlitMode::kAlphaKey);
}

void PlotSmallIcon(Handle iconList, int16_t index, Point where, bool enabled) {
  constexpr int32_t kEntryBytes = 32;
  GraphicsPort* port = GetQDThePort();
  // The whole entry must lie inside the handle: index 2 needs at least 96 bytes.
  if (!iconList || !*iconList || !port || index < 0 ||
      GetHandleSize(iconList) < (int64_t{index} + 1) * kEntryBytes)
    return;
  const auto* bits = reinterpret_cast<const uint8_t*>(*iconList) + static_cast<size_t>(index) * kEntryBytes;
  const RGBColor& fore = port->RGBFgColor;
  const uint8_t alpha = enabled ? 255 : 128;
  const Rgba ink{static_cast<uint8_t>(fore.red >> 8), static_cast<uint8_t>(fore.green >> 8),
                 static_cast<uint8_t>(fore.blue >> 8), alpha};
  Image image = MakeImage(16, 16, true);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) image.At(x, y) = Bit(bits, 2, x, y) ? ink : Rgba{0, 0, 0, 0};
  const Rect destination{where.v, where.h, static_cast<int16_t>(where.v + 16), static_cast<int16_t>(where.h + 16)};
  // The half-strength ink has alpha 128 and needs real blending. An enabled icon has just 0 or 255
  // in its alpha and is drawn by key.
  DrawImageInCurrentPort(image, 0, 0, 16, 16, destination, enabled ? BlitMode::kAlphaKey : BlitMode::kBlend);
}

// Parses the big-endian resource and checks all sizes before allocating anything. The result
// copies what it needs from data, and the caller owns it.
ColorIconHandle ColorIconFromData(const void* data, int32_t size) {
  // 82 is the fixed part: 50 bytes of pixel map, 14 each for the mask and icon bitmaps, and a
  // 4-byte field.
  if (!data || size < 82) return nullptr;
  ByteReader in(data, static_cast<size_t>(size));
  ColorIconHeader h{};
  uint16_t rowBytes, version, packType, pixelType, cmpCount, cmpSize;
  uint32_t base, packSize, hRes, vRes, planeBytes, table, reserved;
  if (!in.ReadU32BE(base) || !in.ReadU16BE(rowBytes) || !ReadRect(in, &h.pixelBounds) || !in.ReadU16BE(version) ||
      !in.ReadU16BE(packType) || !in.ReadU32BE(packSize) || !in.ReadU32BE(hRes) || !in.ReadU32BE(vRes) ||
      !in.ReadU16BE(pixelType) || !in.ReadU16BE(h.pixelSize) || !in.ReadU16BE(cmpCount) ||
      !in.ReadU16BE(cmpSize) || !in.ReadU32BE(planeBytes) || !in.ReadU32BE(table) || !in.ReadU32BE(reserved))
    return nullptr;
  // The top two bits of the word are not part of the row length.
  h.pixelRowBytes = rowBytes & 0x3FFF;
  if (!in.ReadU32BE(base) || !in.ReadU16BE(h.maskRowBytes) || !ReadRect(in, &h.maskBounds) ||
      !in.ReadU32BE(base) || !in.ReadU16BE(h.iconRowBytes) || !ReadRect(in, &h.iconBounds) || !in.ReadU32BE(base))
    return nullptr;
  const int bits = h.pixelSize;
  if ((bits != 1 && bits != 2 && bits != 4 && bits != 8) || !SaneBounds(h.pixelBounds, h.pixelRowBytes, bits) ||
      !SaneBounds(h.maskBounds, h.maskRowBytes, 1))
    return nullptr;
  const uint32_t maskSize = uint32_t{h.maskRowBytes} * (h.maskBounds.bottom - h.maskBounds.top);
  // The one-bit icon may be empty (row bytes 0).
  const int32_t iconHeight = h.iconRowBytes ? h.iconBounds.bottom - h.iconBounds.top : 0;
  if (iconHeight < 0 || (h.iconRowBytes && !SaneBounds(h.iconBounds, h.iconRowBytes, 1))) return nullptr;
  const uint32_t iconSize = uint32_t{h.iconRowBytes} * static_cast<uint32_t>(iconHeight);
  const uint32_t pixelSize = uint32_t{h.pixelRowBytes} * (h.pixelBounds.bottom - h.pixelBounds.top);
  // The parts follow one another as mask, icon, colour table and pixels. Each start is noted
  // before the reader moves past that part.
  const uint8_t* maskData = in.Cursor();
  if (!in.Skip(maskSize)) return nullptr;
  const uint8_t* iconData = in.Cursor();
  if (!in.Skip(iconSize)) return nullptr;
  uint32_t seed;
  uint16_t flags, highest;
  const uint8_t* tableStart = in.Cursor();
  // The index of the last entry is stored, so highest = 3 means four entries, or 40 bytes with the
  // 8-byte table header. The limit of 255 caps the table at 256 entries.
  if (!in.ReadU32BE(seed) || !in.ReadU16BE(flags) || !in.ReadU16BE(highest) || highest > 255 ||
      !in.CanRead(size_t{highest} + 1, 8))
    return nullptr;
  in.Skip((size_t{highest} + 1) * 8);
  const uint32_t tableSize = (uint32_t{highest} + 1) * 8 + 8;
  const uint8_t* pixelData = in.Cursor();
  if (!in.CanRead(pixelSize)) return nullptr;

  ColorIconHandle icon = NewHandleClearTagged(static_cast<int32_t>(kIconHeaderSize + maskSize + iconSize + pixelSize),
                                             MakeTag("AwI1"));
  if (!icon) return nullptr;
  h.colorTable = NewHandleTagged(static_cast<int32_t>(tableSize), MakeTag("Aci1"));
  h.sizes = NewHandleTagged(12, MakeTag("Aci2"));
  // Either small handle may have failed alone, so all three are given back before returning null.
  if (!h.colorTable || !h.sizes) {
    DisposeHandle(h.colorTable);
    DisposeHandle(h.sizes);
    DisposeHandle(icon);
    return nullptr;
  }
  // The table in native order, 16-bit words after the 32-bit seed.
  auto* t = reinterpret_cast<uint8_t*>(*h.colorTable);
  std::memcpy(t, tableStart, tableSize);
  for (uint32_t i = 4; i + 1 < tableSize; i += 2) {
    // Putting the value together from its two bytes and copying it as a uint16_t gives native
    // order on any host.
    const uint16_t v = static_cast<uint16_t>((tableStart[i] << 8) | tableStart[i + 1]);
    std::memcpy(t + i, &v, 2);
  }
  const uint32_t sizes[3] = {maskSize, iconSize, pixelSize};
  std::memcpy(*h.sizes, sizes, 12);
  std::memcpy(*icon, &h, sizeof h);
  auto* out = reinterpret_cast<uint8_t*>(*icon) + kIconHeaderSize;
  // Inverted here, so PlotColorIcon has to treat a 0 bit as shown. The two must change together.
  for (uint32_t i = 0; i < maskSize; ++i) out[i] = static_cast<uint8_t>(~maskData[i]);
  if (iconSize) std::memcpy(out + maskSize, iconData, iconSize);
  std::memcpy(out + maskSize + iconSize, pixelData, pixelSize);
  return icon;
}

ColorIconHandle GetColorIcon(int16_t id) {
  Handle resource = GetResource(MakeTag("cicn"), id);
  if (!resource || !*resource) return nullptr;
  return ColorIconFromData(*resource, GetHandleSize(resource));
}

// The header is copied out first, since the two side handles can no longer be read from it once
// the icon itself is gone.
void DisposeColorIcon(ColorIconHandle icon) {
  if (!icon || !*icon) return;
  ColorIconHeader h;
  std::memcpy(&h, *icon, sizeof h);
  DisposeHandle(h.colorTable);
  DisposeHandle(h.sizes);
  DisposeHandle(icon);
}

Rect ColorIconBounds(ColorIconHandle icon) {
  if (!icon || !*icon) return Rect{};
  ColorIconHeader h;
  std::memcpy(&h, *icon, sizeof h);
  return h.pixelBounds;
}

void PlotColorIcon(const Rect* destination, ColorIconHandle icon, int16_t mode) {
  (void)mode;  // the icon is copied through its mask
  if (!destination || !icon || !*icon || !GetQDThePort()) return;
  // The raw pointers taken below point into the icon, so it stays locked until the last pixel is
  // read. There must be no return before HSetState.
  const int8_t state = LockHandleSaveState(icon);
  ColorIconHeader h;
  std::memcpy(&h, *icon, sizeof h);
  uint32_t sizes[3];
  std::memcpy(sizes, *h.sizes, 12);
  const auto* mask = reinterpret_cast<const uint8_t*>(*icon) + kIconHeaderSize;
  // The one-bit icon lies between the mask and the pixels and is passed over, as it is not drawn.
  const uint8_t* pixels = mask + sizes[0] + sizes[1];
  const int32_t w = h.pixelBounds.right - h.pixelBounds.left, height = h.pixelBounds.bottom - h.pixelBounds.top;
  const int32_t mw = h.maskBounds.right - h.maskBounds.left, mh = h.maskBounds.bottom - h.maskBounds.top;
  const auto* table = reinterpret_cast<const uint8_t*>(*h.colorTable);
  uint16_t highest;
  std::memcpy(&highest, table + 6, 2);
  auto entry = [&](uint32_t index) -> Rgba {
    // Entries are found by their value, else by their place.
    for (uint32_t i = 0; i <= highest; ++i) {
      uint16_t e[4];
      std::memcpy(e, table + 8 + 8 * i, 8);
      if (e[0] == index) return Rgba{static_cast<uint8_t>(e[1] >> 8), static_cast<uint8_t>(e[2] >> 8),
                                     static_cast<uint8_t>(e[3] >> 8), 255};
    }
    // An index found neither by value nor by place gives opaque black.
    if (index > highest) return Rgba{0, 0, 0, 255};
    uint16_t e[4];
    std::memcpy(e, table + 8 + 8 * index, 8);
    return Rgba{static_cast<uint8_t>(e[1] >> 8), static_cast<uint8_t>(e[2] >> 8), static_cast<uint8_t>(e[3] >> 8), 255};
  };
  Image image = MakeImage(w, height, true);
  const int bits = h.pixelSize;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t bit = static_cast<uint32_t>(x) * bits;
      // At 4 bits, x = 3 starts at bit 12: byte 1, shift 0, so the low half of that byte is the
      // index.
      const uint32_t index = (pixels[static_cast<size_t>(y) * h.pixelRowBytes + bit / 8] >> (8 - bits - bit % 8)) &
                             ((1u << bits) - 1);
      // The mask, scaled to the image; its data is stored inverted.
      const int32_t mx = x * mw / w, my = y * mh / height;
      // A mask half as wide as the image serves two pixels with each bit: for w = 32 and mw = 16,
      // x = 10 and x = 11 both read mask column 5.
      const bool shown = !Bit(mask, h.maskRowBytes, mx, my);
      Rgba c = entry(index);
      c.a = shown ? 255 : 0;
      image.At(x, y) = c;
    }
  HSetState(icon, state);
  // The image holds its own copy of the pixels, so the icon can be unlocked before this call.
  DrawImageInCurrentPort(image, 0, 0, w, height, *destination, BlitMode::kAlphaKey);
}

void PlotCIcon(const Rect* destination, ColorIconHandle icon) {
  if (!GetQDThePort()) return;
  RGBColor fore, back;
  int32_t foreConstant, backConstant;
  SaveColours(&fore, &back, &foreConstant, &backConstant);
  ForeColor(33);
  BackColor(30);
  PlotColorIcon(destination, icon, 0);
  RestoreColours(fore, back, foreConstant, backConstant);
}

namespace {

struct RenderIcon {
  ColorIconHandle icon;
  Rect rect;
};

// Has the signature RenderToAlphaGWorld wants for its callback. It ignores the world passed in, as
// PlotCIcon draws into the current port.
void DrawIconForAlpha(GWorldPtr, bool, void* reference) {
  auto* r = static_cast<RenderIcon*>(reference);
  PlotCIcon(&r->rect, r->icon);
}

}  // namespace

GWorldPtr RenderColorIconWithAlpha(int16_t id, const Rect* rect) {
  ColorIconHandle icon = GetColorIcon(id);
  if (!icon) return nullptr;
  Rect bounds = rect ? *rect : ColorIconBounds(icon);
  // The rectangle is moved to the origin for drawing: top 10, left 20, bottom 42, right 52 becomes
  // 0, 0, 32, 32.
  RenderIcon reference{icon, Rect{0, 0, static_cast<int16_t>(bounds.bottom - bounds.top),
                                  static_cast<int16_t>(bounds.right - bounds.left)}};
  GWorldPtr world = RenderToAlphaGWorld(&bounds, 1, false, DrawIconForAlpha, &reference);
  DisposeColorIcon(icon);
  return world;
}

SystemImage* CGCreateImage(Handle image) {
  if (!image || !*image) return nullptr;
  int32_t w = 0, h = 0;
  uint8_t* rgba = PlatformDecodeImage(reinterpret_cast<const uint8_t*>(*image), static_cast<size_t>(GetHandleSize(image)),
                                      kMaxBufferSide, int64_t{1} << 25, &w, &h);
  if (!rgba) {
    std::fprintf(stderr, "CGCreateImage :  CGImageSourceCreateWithDataProvider failed\n");
    return nullptr;
  }
  // The SystemImage takes over the decoder's buffer, which ReleaseSystemImage later returns
  // through PlatformFreePixels.
  auto* out = new SystemImage{w, h, rgba};
  return out;
}

void ReleaseSystemImage(SystemImage* image) {
  if (!image) return;
  PlatformFreePixels(image->rgba);
  delete image;
}

GWorldPtr QuartzConvertImageToOffscreen(Handle image) {
  SystemImage* decoded = CGCreateImage(image);
  if (!decoded) return nullptr;
  GWorldPtr world = NewWorld(decoded->width, decoded->height, 1, true);
  if (!world) {
    std::fprintf(stderr, "QuartzConvertImageToOffscreen offscreen NULL\n");
    ReleaseSystemImage(decoded);
    return nullptr;
  }
  Image pixels = MakeImage(decoded->width, decoded->height, true);
  // Copies four bytes a pixel, so Rgba must stay four bytes in R, G, B, A order and the decoded
  // rows must have no padding.
  std::memcpy(pixels.pixels.data(), decoded->rgba, pixels.pixels.size() * 4);
  WriteImage(world, pixels);
  ReleaseSystemImage(decoded);
  return world;
}

GWorldPtr ImageHandleToGWorld(Handle image) { return QuartzConvertImageToOffscreen(image); }
