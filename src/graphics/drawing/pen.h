// The pen of the current port and the integer rasteriser every integer-mode
// drawing call ends in: lines, frame edges and filled rows become pen-sized
// runs, clipped by the clip cache and filled through slot 1 of the pixel
// procedures. While the port builds a region (RegionBuildSlot set) only the
// runs that carry inversion points are made. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct PenState {
  Point PnLoc;
  Point PnSize;
  uint16_t PnMode;
  Pattern PnPat;
  float PnLocF[2];
  float PnSizeF[2];
  uint32_t FloatLineStyle;
  RGBColor RGBFgColor;
  uint16_t FgAlpha;
  RGBColor RGBBkColor;
  uint16_t BkAlpha;
};

// The pen state and the colours, with private copies of both pixel patterns
// that SetPenAndColorState consumes.
struct PenColorState {
  PenState pen;
  int32_t FgColor;
  int32_t BkColor;
  uint32_t FgIndex;
  uint32_t BkIndex;
  RGBColor RGBFgColor;
  RGBColor RGBBkColor;
  Handle PnPixPat;
  Handle BkPixPat;
};

void PenSize(int16_t width, int16_t height);
void PenMode(uint16_t mode);
void PenPat(const Pattern* pattern);
void BackPat(const Pattern* pattern);
void HidePen();
void ShowPen();
void GetPen(Point* out);
void GetPenState(PenState* out);
void SetPenState(const PenState* state);
void GetPenAndColorState(PenColorState* out);
void SetPenAndColorState(PenColorState* state);
void PenPatWhite();
void PenPatLtGray();
void PenPatGray();
void PenPatBlack();
void BackPatWhite();

void MoveTo(int16_t h, int16_t v);
void Move(int16_t dh, int16_t dv);
void LineTo(int16_t h, int16_t v);
void Line(int16_t dh, int16_t dv);

// The rasteriser, local coordinates of the current port.
void DrawHorizontalRun(int16_t ha, int16_t v, int16_t hb);
void DrawVerticalRun(int16_t h, int16_t va, int16_t vb);
void DrawSlopedLine(int16_t ha, int16_t va, int16_t hb, int16_t vb);
void FrameRectLines(int16_t left, int16_t top, int16_t right, int16_t bottom);
void PaintRectCore(int16_t left, int16_t top, int16_t right, int16_t bottom);
void EraseRectCore(int16_t left, int16_t top, int16_t right, int16_t bottom);

// Shape verbs of the pen set-up.
enum ShapeVerbPen : int16_t {
  kVerbFill = 0,
  kVerbErase = 1,
  kVerbBlack = 2,
  kVerbTextMode = 3,
  kVerbInvert = 4,
  kVerbPaint = 5,
};
void ApplyShapeVerbPen(int16_t verb);
// The process-wide hilite switch (starts at 0x80): the text editor clears
// bit 7 so that the next inversion uses hilite mode.
uint8_t GetHiliteSwitch();
void SetHiliteSwitch(uint8_t value);

// Picture recording of the current port, suspended and put back.
struct RecordingPause {
  RecordingPause();
  ~RecordingPause();
  RecordingPause(const RecordingPause&) = delete;
  RecordingPause& operator=(const RecordingPause&) = delete;
  struct GraphicsPort* port;
  Handle saved;
};
