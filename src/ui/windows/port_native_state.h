// A port's pixel state as the native window bridge sees it. The port's
// native context is its pixel store: a platform surface for 32-bit pixels,
// or a plain block of its own for 8-bit ones (graphics/pixels/offscreen.h).
// A port without a store gets one on first drawing (EnsurePortBuffer).
// Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "graphics/graphics_port.h"

struct PlatformSurface;

// Frees a store the port still holds, then leaves it without pixels, to be
// made again at the next drawing: the desktop's bounds as its first dirty
// rectangle, no buffer, the pixel scale stored, no native context, 32 bits.
void ResetPortNativeState(GraphicsPort* port, uint16_t pixelScale);
// No native context, 32-bit depth.
void InitPortNativeContext(GraphicsPort* port);
// Frees the native context; the port then has no pixels until it draws again.
void ReleasePortNativeContext(GraphicsPort* port);
// The port's own pixel block when it owns one, else its surface.
void FreePortNativeContext(GraphicsPort* port);
// ReleasePortNativeContext, and the port's pen and background pixel patterns.
void ClosePortNativeState(GraphicsPort* port);

// False (outs untouched) for a null context, one without pixels, or a zero size.
bool GetBitmapContextSize(const PlatformSurface* context, int32_t* width, int32_t* height);

// Draws the source rectangle (device pixels of the bitmap's buffer) of a
// 32-bit bitmap into the destination rectangle of the context, scaled. The
// destination is top-down in a space contextHeight rows high whose bottom
// is the context's bottom (the y-up flip of a context of that height).
// False, nothing drawn, when the bitmap has no 32-bit pixels or the source
// is not inside it, or either rectangle is empty.
bool DrawBitmapPart(const PortBitMapHeader* bitmap, const Rect* source, PlatformSurface* context,
                    const Rect* destination, int32_t contextHeight);
