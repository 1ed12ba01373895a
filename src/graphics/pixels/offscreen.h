// Port pixel buffers and offscreen worlds. A port draws into a buffer it owns:
// a platform surface (32-bit premultiplied ARGB, native order) for depths other
// than 8, or a plain block of colour-table indexes for depth 8.
#pragma once
#include <cstdint>

#include "graphics/graphics_port.h"

// An offscreen world is a port that owns its pixels.
using GWorld = GraphicsPort;
using GWorldPtr = GWorld*;

// Depth code 1: kind 255 (inverted grey, white at 0), 8-bit; 2: kind 254
// (grey, black at 0), 8-bit; any other: kind 0 at that depth (at least 8).
// Null when the block cannot be made or the buffer would exceed the cap.
GWorldPtr NewOffscreenPort(int16_t width, int16_t height, int32_t depthCode, uint16_t pixelScale);
GWorldPtr NewGWorld(int16_t width, int16_t height, int32_t depthCode);
void DisposeGWorld(GWorldPtr port);

// Width and height in port units. Returns false when no store could be made
// (the port then has none, and drawing into it does nothing).
bool AllocPortPixels(GraphicsPort* port, int32_t width, int32_t height, int32_t dh, int32_t dv,
                     bool force);
void EnsurePortBuffer(GraphicsPort* port);
bool SetPortPixelDepth(GraphicsPort* port, uint16_t depth);
// Frees the port's pixel store (the least of the window layer's release).
void ReleasePortPixelStore(GraphicsPort* port);
// The store of a port whose buffer is being replaced; the alpha flag goes with it.
void ReleaseOldPixelStore(GraphicsPort* port);
// At close: the pen and background pixel patterns, the alpha flag and the store.
void ReleasePortNative(GraphicsPort* port);
bool PortHasPixelStore(const GraphicsPort* port);
int32_t PortBytesPerPixel(const GraphicsPort* port);

// The colour space of the bitmap contexts: where each channel of a pixel
// lies, and whether colours are stored premultiplied by their alpha.
struct DeviceColorSpace {
  int32_t byteA, byteR, byteG, byteB;  // byte offsets inside a 4-byte pixel
  bool premultiplied;
};
// The kept RGB space (made once, never released).
const DeviceColorSpace* GetDeviceRGBColorSpace();

// A 32-bit surface over a new block filled with 255, or null. The grey form
// is stored as 32-bit too.
PlatformSurface* CocoaCreateBitmapContext(int32_t width, int32_t height, int32_t depth,
                                          bool premultiplied, bool grey);
void ReleaseBitmapContext(uintptr_t context);
uint8_t* GetBitmapContextData(uintptr_t context);
int32_t GetBitmapContextRowBytes(uintptr_t context);
int32_t GetBitmapContextHeight(uintptr_t context);  // 1000 for the 8-bit marker

// A new 32-bit world with alpha holding the image, or null when the handle
// holds no image that can be read.
GWorldPtr ImageOrPictureToGWorld(Handle image);

struct SharedOffscreenNode {
  GraphicsPort* port;
  uint32_t referenceCount;
  SharedOffscreenNode* previous;
  SharedOffscreenNode* next;
};
void LinkSharedOffscreen(SharedOffscreenNode* node);
void ReleaseSharedOffscreen(SharedOffscreenNode* node);
