// The bottleneck pixel procedures: every pixel write of the integer core goes
// through a process-wide table of four slots, so another layer can take one
// over (region capture replaces the span fill while it builds a region).
#pragma once
#include <cstdint>

#include "foundation/types.h"

using ScreenSyncProc = int16_t (*)(int32_t any, int16_t mode);
// Inclusive rectangle of bitmap coordinates (port units) of the current port.
using FillPixelRectProc = void (*)(int16_t left, int16_t top, int16_t right, int16_t bottom,
                                   int16_t rowInPort, int16_t boundsLeft);
using GetPixelRGBProc = void (*)(int32_t h, int32_t v, RGBColor* out);
using CopyPixelRowProc = void (*)(int16_t left, int16_t sourceRow, int16_t right,
                                  int16_t destinationLeft, int16_t destinationRow);

struct PixelProcTable {
  ScreenSyncProc screenSync;
  FillPixelRectProc fillRect;
  GetPixelRGBProc getPixel;
  CopyPixelRowProc copyRow;
};
PixelProcTable& GetPixelProcTable();

void InstallPixelProcs(int16_t mode);
int16_t ScreenSyncHook(int32_t any, int16_t mode);
void FillPixelRect(int16_t left, int16_t top, int16_t right, int16_t bottom,
                   int16_t rowInPort = 0, int16_t boundsLeft = 0);
// Device coordinates of the current port.
void FillPixelRect32(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void GetPixelRGB(int32_t h, int32_t v, RGBColor* out);
void CopyPixelRow(int16_t left, int16_t sourceRow, int16_t right, int16_t destinationLeft,
                  int16_t destinationRow);

void BeginPixelAccess(int16_t left, int16_t top, int16_t right, int16_t bottom);
void EndPixelAccess();
void PixelLayerStartHook();
void PixelLayerStopHook();
void PixelLayerExitHook();

// The cursor image code's source bitmap for MapSourcePixelIndex.
struct PixelIndexSource {
  const uint8_t* baseAddress;
  int32_t rowBytes;
  int32_t width;
  int32_t height;
  int16_t depth;  // 1, 2, 4 or 8
  const uint8_t* indexMap;  // 256 entries
};
void SetPixelIndexSource(const PixelIndexSource* source);
uint8_t MapSourcePixelIndex(int32_t x, int32_t y);
