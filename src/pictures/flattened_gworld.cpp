/*
 * Turns an offscreen world into one self-contained handle and back again. Flattening reads the
 * world's pixels as an image and writes a 32-byte little-endian header followed by whole colour
 * planes: red, green, blue, then alpha if the image has it. Unflattening reads the header in the
 * same order, checks it, makes a new world and fills its pixels from the planes. The two functions
 * share the layout, so a change to a field's offset or width in one needs the same change in the
 * other.
 */
#include <cstring>

#include "foundation/byte_reader.h"
#include "foundation/memory/memory.h"
#include "graphics/pixels/screens.h"
#include "pictures/gworld_image.h"
#include "pictures/gworld_raster.h"

namespace {

constexpr int32_t kHeaderSize = 32;
constexpr FourCharTag kFlattenedTag = MakeTag("poff");

// Low byte first whatever the machine's own order: 0x1234 in 2 bytes is stored as 34 12.
void PutLE(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutRect(uint8_t* at, int16_t top, int16_t left, int16_t bottom, int16_t right) {
  PutLE(at, static_cast<uint16_t>(top), 2);
  PutLE(at + 2, static_cast<uint16_t>(left), 2);
  PutLE(at + 4, static_cast<uint16_t>(bottom), 2);
  PutLE(at + 6, static_cast<uint16_t>(right), 2);
}

}  // namespace

Handle FlattenGWorld(GWorldPtr world) {
  if (!world) return nullptr;
  const Image image = ReadImage(world);
  const uint16_t scale = GetPortPixelScale(world);
  const int64_t plane = int64_t{image.width} * image.height;
  const int64_t data = plane * (image.alpha ? 4 : 3);
  // The handle's size is passed as an int32_t, so the sum is checked in 64 bits before the cast.
  if (kHeaderSize + data > 0x7FFFFFFF) return nullptr;
  Handle out = NewHandleClearTagged(static_cast<int32_t>(kHeaderSize + data), kFlattenedTag);
  if (!out) return nullptr;
  auto* p = reinterpret_cast<uint8_t*>(*out);
  const Rect& b = world->PortRect;
  PutRect(p, b.top, b.left, b.bottom, b.right);
  PutLE(p + 8, scale, 2);
  PutRect(p + 10, static_cast<int16_t>(b.top * scale), static_cast<int16_t>(b.left * scale),
          static_cast<int16_t>(b.bottom * scale), static_cast<int16_t>(b.right * scale));
  p[18] = image.alpha ? 1 : 0;
  // Pixels in one plane, then the byte count of all the planes, stored twice. A world 10 by 4 at
  // scale 2 without alpha has 20 * 8 = 160 pixels per plane and 480 bytes of data, 512 with the
  // header.
  PutLE(p + 20, static_cast<uint32_t>(plane), 4);
  PutLE(p + 24, static_cast<uint32_t>(data), 4);
  PutLE(p + 28, static_cast<uint32_t>(data), 4);
  uint8_t* planes = p + kHeaderSize;
  for (int64_t i = 0; i < plane; ++i) {
    const Rgba& c = image.pixels[static_cast<size_t>(i)];
    planes[i] = c.r;
    planes[plane + i] = c.g;
    planes[2 * plane + i] = c.b;
    if (image.alpha) planes[3 * plane + i] = c.a;
  }
  return out;
}

// Every field is checked against the others and against the handle's size
// before anything is made.
GWorldPtr UnflattenGWorld(Handle flattened) {
  if (!flattened || !*flattened) return nullptr;
  ByteReader in(*flattened, static_cast<size_t>(GetHandleSize(flattened)));
  int16_t top, left, bottom, right, pixelRect[4];
  uint16_t scale;
  uint8_t alphaFlag, reserved;
  uint32_t plane, data, dataAgain;
  if (!in.ReadI16LE(top) || !in.ReadI16LE(left) || !in.ReadI16LE(bottom) || !in.ReadI16LE(right) ||
      !in.ReadU16LE(scale))
    return nullptr;
  for (int16_t& v : pixelRect)
    if (!in.ReadI16LE(v)) return nullptr;
  if (!in.ReadU8(alphaFlag) || !in.ReadU8(reserved) || !in.ReadU32LE(plane) ||
      !in.ReadU32LE(data) || !in.ReadU32LE(dataAgain))
    return nullptr;
  // An empty world would be made one pixel of `scale` squared (and never
  // match its zero pixels): refused before anything is allocated.
  if (scale < 1 || top != 0 || left != 0 || right < 1 || bottom < 1 || alphaFlag > 1) return nullptr;
  const int64_t width = int64_t{right} * scale, height = int64_t{bottom} * scale;
  if (width > kMaxBufferSide || height > kMaxBufferSide) return nullptr;
  // The plane size must follow from the rectangle and scale, and the data size from the plane size
  // and alpha flag; CanRead then covers every plane index used below.
  if (plane != width * height || data != dataAgain || data != uint64_t{plane} * (3 + alphaFlag) ||
      !in.CanRead(data))
    return nullptr;
  GWorldPtr world = NewWorld(right, bottom, scale, alphaFlag == 1);
  if (!world) return nullptr;
  Image image = ReadImage(world);
  // The loop below writes `plane` pixels, so the new world's image must hold exactly that many.
  if (image.pixels.size() != plane) {
    DisposeGWorld(world);
    return nullptr;
  }
  const uint8_t* planes = in.Cursor();
  // The offsets of the third and fourth planes are computed in 64 bits so that they can't wrap.
  // Without an alpha plane each pixel is made opaque.
  for (uint32_t i = 0; i < plane; ++i)
    image.pixels[i] = Rgba{planes[i], planes[plane + i], planes[2 * uint64_t{plane} + i],
                           alphaFlag ? planes[3 * uint64_t{plane} + i] : uint8_t{255}};
  WriteImage(world, image);
  return world;
}
