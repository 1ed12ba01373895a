// Screens and the display scale: ports draw in port units and keep pixels at
// device resolution, units x pixel scale.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "graphics/graphics_port.h"

// (system display scale x zoom percent + 9999) / 10000: rounded up to whole
// device pixels a unit.
uint16_t GetDefaultPixelScale();
// 1 for a null port, a port recording a picture and a stored 0.
uint16_t GetPortPixelScale(const GraphicsPort* port);
uint16_t GetBitMapPixelScale(const PortBitMapHeader* header);
int32_t GetUIZoomPercent();
int32_t GetUIScalePercent();
// The same as a divisor between native pixels and layer units: 100 when the
// setting is not positive.
int32_t UiScale();
// The least of the window layer's display queries: the system display scale
// percent (100, or 200 on a high-resolution display) and the zoom percent.
void SetSystemDisplayScalePercent(int32_t percent);
int32_t GetSystemDisplayScalePercent();
void SetUIZoomPercent(int32_t percent);

// A process-wide rectangle: the rectangle in device pixels of the port.
const Rect* ScaleRectToDevice(const GraphicsPort* port, const Rect* rect);

// The screens, main first, as the desktop reports them (platform_screens.h).
// A device pointer lasts until the list is rebuilt.
// It is the program's one list of screens: the window layer reads it too
// (ui/windows/screens.h).
struct ScreenDevice {
  Rect rect;             // global coordinates
  int32_t scalePercent;  // 100, or 200 on a high-resolution display
  Rect usable{};         // the part without panels and docks; the rectangle when the desktop says none
};
// Builds the list when it is empty, or whenever `rebuild` is set.
void ScreenDeviceList(bool rebuild);
// Empties the list (the next query builds it again).
void ClearScreenDeviceList();
int32_t CountScreenDevices();
ScreenDevice* GetFirstScreenDevice();
ScreenDevice* GetMainScreenDevice();
ScreenDevice* GetNextScreenDevice(const ScreenDevice* device);
// The first device whose rectangle meets `rect`, or null.
ScreenDevice* FindScreenDeviceForRect(const Rect* rect);
ScreenDevice* GetScreenDeviceForRect(const Rect* rect);
// Sets the system display scale from the main screen.
void GetDisplayResolution();
// The system display scale percent; the flag is always set to 1.
int32_t GetSystemDisplayScale(int16_t* flag);
int32_t GetSystemDisplayScaleOf(const ScreenDevice* screen);
// After a change of the displays: the screens asked again, the caches
// emptied and the desktop port sized to the new main screen.
void OnDisplayConfigurationChanged();
void HandleDisplayChange();

// Without a screen the main screen is (0, 0, 1600, 1000) and the union is empty.
Rect GetMainScreenRect();
Rect GetScreensUnionRect();
void ResetScreenRectCaches();
void GetScreenRectAtPoint(int16_t h, int16_t v, Rect* out);
// Sets the screens, main first, at 100 percent (tests; the window layer).
void SetScreenRects(const Rect* rects, int32_t count);

// Copies the old pixel store into a new one shifted by (dh, dv) port units,
// clipped to both (used when a buffer is resized). Both stores are port
// buffers of the same depth; `scale` is the device pixels per unit of both.
// Two surfaces (the contexts of 32-bit stores) are drawn one into the other
// (DrawContextIntoContext); 8-bit blocks, which have no context, are copied
// row by row.
void CopyScaledToNativeWindow(uintptr_t destinationContext, uint8_t* destination,
                              int32_t destinationRowBytes, int32_t destinationWidth,
                              int32_t destinationHeight, int32_t dh, int32_t dv,
                              uintptr_t sourceContext, const uint8_t* source, int32_t sourceRowBytes,
                              int32_t sourceWidth, int32_t sourceHeight, int32_t bytesPerPixel,
                              int32_t scale);

// Draws the source rectangle of one bitmap context into the destination
// rectangle of another (device pixels, y down, so the source height that a
// y-up context needs flips nothing here). Rectangles of one size are copied
// pixel for pixel, alpha included; others are scaled. Nothing when a context
// is missing or is the 8-bit marker, or when the two are the same.
void DrawContextIntoContext(uintptr_t source, const Rect* sourceRect, uintptr_t destination,
                            const Rect* destinationRect, int32_t sourceHeight);
