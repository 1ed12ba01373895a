// Pixel operations on 32-bit offscreen worlds that may carry an alpha channel.
//
// Colours are given and returned straight (not premultiplied), 0..255, alpha
// 255 opaque. The world's buffer itself stays the graphics core's layout
// (premultiplied words in native order, kPixelByteA..B), so the platform can
// draw it as it is; every operation converts at the pixel. A world without
// an alpha channel (GWorldAlphaFlag 0) keeps every stored alpha at 255. A
// fully transparent pixel keeps no colour: it reads back as black.
//
// Every operation works on the pixel rectangle from (0, 0) (the bounds times
// the pixel scale); worlds of another depth than 32 bits are left alone.
// Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "graphics/pixels/offscreen.h"

struct GWorldPixelInfo {
  Rect bounds;
  uint8_t* pixelBase;     // the first pixel's word
  uint32_t rowBytes;
  int16_t bytesPerPixel;  // 4
  uint8_t* alphaBase;     // the first pixel's alpha byte, null without alpha
  uint32_t alphaRowBytes;
  int16_t alphaStep;
  Rect pixelRect;         // (0, 0) to the pixel width and height
};
// False for a null world or one without 32-bit pixels.
bool GetGWorldPixelInfo(GWorldPtr world, GWorldPixelInfo* info);
bool GWorldHasAlpha(GWorldPtr world);
int32_t GWorldPixelWidth(GWorldPtr world);
int32_t GWorldPixelHeight(GWorldPtr world);

// Out of range: nothing written, zeros read. A negative alpha, or a world
// without an alpha channel, leaves the alpha alone.
void SetGWorldPixel(GWorldPtr world, int32_t x, int32_t y, uint8_t red, uint8_t green,
                    uint8_t blue, int16_t alpha);
void GetGWorldPixel(GWorldPtr world, int32_t x, int32_t y, uint8_t* red, uint8_t* green,
                    uint8_t* blue, uint8_t* alpha);

// Alpha.
void SetGWorldAlpha(GWorldPtr world, uint8_t percent);
void EnableGWorldAlpha(GWorldPtr world);
void SetGWorldOpacity(GWorldPtr world, float percent);
void InvertGWorldAlpha(GWorldPtr world);
void AlphaFromBrightness(GWorldPtr world);
// colour: hexadecimal RRGGBB text.
void SetGWorldTransparentColor(GWorldPtr world, const char* colour);
// 0 copy, 1 union (the larger), 2 subtract, 3 multiply; the source centred
// on the destination.
void CombineGWorldAlpha(GWorldPtr source, GWorldPtr destination, int16_t operation);
// Mode 0: the world's alpha becomes the mask's at the same pixel positions
// (0 where the mask has no pixel). Other modes change nothing.
void MaskGWorldByAlpha(GWorldPtr mask, GWorldPtr world, int16_t mode);

// Filling. Modes: 0 mix the colour in (alpha kept), 1 mix colour and alpha,
// 2 set colour and alpha, 3 multiply the colour by the pixel's own alpha.
void FillGWorldRectRGBA(GWorldPtr world, const Rect* rect, uint8_t red, uint8_t green,
                        uint8_t blue, int16_t alphaPercent, int16_t mode);
void FillGWorldRectGradient(GWorldPtr world, const Rect* rect, const uint8_t topLeft[3],
                            const uint8_t topRight[3], const uint8_t bottomLeft[3],
                            const uint8_t bottomRight[3], int16_t alphaPercent,
                            bool updateAlpha);

// New worlds, which the caller disposes with DisposeGWorld; null when no
// world can be made.
GWorldPtr NewAlphaGWorld(const Rect* rect);
GWorldPtr NewGWorldForRect(const Rect* rect, GWorldPtr model);
GWorldPtr DuplicateGWorld(GWorldPtr world);
GWorldPtr DuplicateGWorldAtScale(GWorldPtr world, uint16_t newScale);
void CopyGWorldPixels(GWorldPtr source, GWorldPtr destination, uint8_t red, uint8_t green,
                      uint8_t blue, uint8_t alpha);
// margins: top, left, bottom, right amounts (negative ones crop).
GWorldPtr CropGWorldOnColor(GWorldPtr world, const Rect* margins, uint8_t red, uint8_t green,
                            uint8_t blue, int16_t alphaPercent);
GWorldPtr ChangeGWorldPixelScale(GWorldPtr world, uint16_t newScale);
GWorldPtr ResizeGWorld(GWorldPtr world, bool alphaOnly, float width, float height);
GWorldPtr ResampleGWorldBilinear(GWorldPtr world, int32_t width, int32_t height, bool alphaOnly);
GWorldPtr ResizeGWorldToRect(GWorldPtr world, const Rect* rect);
GWorldPtr ResizeGWorldByPercent(GWorldPtr world, bool keepFractions, float horizontal,
                                float vertical);
GWorldPtr RotateGWorld(GWorldPtr world, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha,
                       float degrees);
struct GWorldSample {
  uint8_t red, green, blue, alpha;
};
GWorldSample SampleGWorldBilinear(GWorldPtr world, double x, double y, GWorldSample fallback);
GWorldPtr NewShadowGWorld(GWorldPtr world, int16_t dx, int16_t dy, uint8_t red, uint8_t green,
                          uint8_t blue, int16_t radius, int16_t opacityPercent, int16_t* xOffset,
                          int16_t* yOffset);
using RenderToAlphaProc = void (*)(GWorldPtr world, bool atScale, void* reference);
GWorldPtr RenderToAlphaGWorld(const Rect* rect, uint16_t pixelScale, bool renderAtScale,
                              RenderToAlphaProc procedure, void* reference);

// Compositing and effects, in place. Modes 0 over, 1 copy with alpha,
// 2 copy colour, 3 add, 4 subtract, 5 darken, 6 lighten, 7 multiply,
// 8 overlay by the source's alpha.
void BlendGWorldAt(GWorldPtr source, GWorldPtr destination, int16_t x, int16_t y, int16_t mode);
// Copies a part of the source into the current port, scaled; with blend,
// composited over what the port holds.
void CopyGWorldScaled(GWorldPtr source, const Rect* sourceRect, const Rect* destinationRect,
                      bool blend);
void BlurGWorld(GWorldPtr world, int16_t radius, bool opaqueEdges);
void AdjustGWorldColors(GWorldPtr world, float brightness, float contrast, float saturation);

using FlattenedGWorld = Handle;
// The stored form of one image ('poff'): a 32-byte header in native order,
// then the red, green, blue and (with alpha) alpha planes.
FlattenedGWorld FlattenGWorld(GWorldPtr world);
// Null for a null handle and for one whose header does not match its size.
GWorldPtr UnflattenGWorld(FlattenedGWorld flattened);
