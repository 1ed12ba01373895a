// The integer shape calls on the current port: rectangles, ovals, rounded
// rectangles and arcs, each framed, painted, erased, inverted and filled,
// plus ClipRect. The pen is prepared per verb and the port's pen and colours
// are put back afterwards; while a picture is recorded each call records its
// opcode after the drawing, also with a hidden pen. While the port captures
// a region every call gives its outline to the capture instead.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "graphics/regions/region.h"

void PaintRect(const Rect* rect);
void EraseRect(const Rect* rect);
void InvertRect(const Rect* rect);
void FillRect(const Rect* rect, const Pattern* pattern);

void FrameOval(const Rect* rect);
void PaintOval(const Rect* rect);
void EraseOval(const Rect* rect);
void InvertOval(const Rect* rect);
void FillOval(const Rect* rect, const Pattern* pattern);
// The oval's rows, filled with the pen as it is.
void PaintOvalSpans(const Rect* rect);

void FrameRoundRect(const Rect* rect, int16_t ovalWidth, int16_t ovalHeight);
void PaintRoundRect(const Rect* rect, int16_t ovalWidth, int16_t ovalHeight);
void EraseRoundRect(const Rect* rect, int16_t ovalWidth, int16_t ovalHeight);
void InvertRoundRect(const Rect* rect, int16_t ovalWidth, int16_t ovalHeight);
void FillRoundRect(const Rect* rect, int16_t ovalWidth, int16_t ovalHeight, const Pattern* pattern);

// Angles in degrees, 0 at twelve o'clock, clockwise.
void FrameArc(const Rect* rect, int16_t startAngle, int16_t arcAngle);
void PaintArc(const Rect* rect, int16_t startAngle, int16_t arcAngle);
void EraseArc(const Rect* rect, int16_t startAngle, int16_t arcAngle);
void InvertArc(const Rect* rect, int16_t startAngle, int16_t arcAngle);
void FillArc(const Rect* rect, int16_t startAngle, int16_t arcAngle, const Pattern* pattern);

void ClipRect(const Rect* rect);

// Clips the current port to a rectangle for a scope and puts its clip back
// on every way out: within the clip already set, or (kReplacing) in its
// place. Without memory to save the clip, nothing is clipped.
class ScopedClip {
 public:
  enum Mode { kWithin, kReplacing };
  explicit ScopedClip(const Rect& rect, Mode mode = kWithin);
  ~ScopedClip();
  ScopedClip(const ScopedClip&) = delete;
  ScopedClip& operator=(const ScopedClip&) = delete;

 private:
  RegionHandle saved_;
};
