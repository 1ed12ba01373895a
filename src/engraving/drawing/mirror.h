// Mirrored drawing: a score can be shown mirrored left to right within each
// page. Score drawing goes through these calls, which mirror x about a
// process-wide vertical axis while it is above 0 and are the plain calls
// otherwise. Glyphs and text are placed to cover the mirrored span and drawn
// upright. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "score/score_record.h"

bool IsScoreMirrored(ScoreHandle score);
// Sets the axis for a page of the score (left + right of its frame when the
// score is mirrored, else 0) and returns the previous one, which the caller
// puts back with SetMirrorAxis.
int16_t SetMirrorAxisForPage(ScoreHandle score, const Rect* pageFrame);
void SetMirrorAxis(int16_t axis);
// The same for the score's page of that index (its window paper rectangle);
// 0 without a page or when the score is not mirrored.
int16_t SetMirrorAxisForStaff(ScoreHandle score, int32_t pageIndex);
int16_t GetMirrorAxis();
bool IsMirrorDrawing();
int16_t MirrorDirection();  // 1, or -1 while mirroring
int16_t MirrorX(int16_t x);

void MirrorRect(Rect* rect);  // in place; null is ignored
void MirrorFrameRect(const Rect* rect);
void MirrorPaintRect(const Rect* rect);
void MirrorEraseRect(const Rect* rect);
void MirrorPaintOval(const Rect* rect);
void MirrorFrameRoundRect(const Rect* rect, int16_t ovalWidth, int16_t ovalHeight);

// Absolute moves and lines take the pen width off a mirrored x, so that a
// stroke, which hangs to the right of the pen, covers the mirrored pixels.
void MirrorMoveToF(float x, float y);
void MirrorLineToF(float x, float y);
void MirrorMoveTo(int16_t h, int16_t v);
void MirrorLineTo(int16_t h, int16_t v);
// Relative calls negate dx. MirrorLineF and MirrorLine MOVE the pen;
// MirrorMove draws a LINE (the classic names, kept for their callers).
void MirrorLineF(float dx, float dy);
void MirrorLine(int16_t dx, int16_t dy);
void MirrorMove(int16_t dx, int16_t dy);
void GetMirroredPen(Point* point);

void MirrorDrawGlyph(int16_t code);
void MirrorDrawString(const char* text);
void MirrorDrawText(const char* text, int16_t first, int16_t count);
