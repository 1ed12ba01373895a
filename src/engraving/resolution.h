// Sizes at 72 dpi turned into device units of the output resolution and of a
// score's zoom, pens and text sizes set at that resolution, and page margins
// turned into a printable rectangle. The output resolution itself and the
// output-resolution pair live with the score model (score/score_resolution.h).
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "graphics/graphics_port.h"
#include "score/score_record.h"
#include "score/score_resolution.h"

// The part of a print record that layout reads.
struct PrintInfo {
  int16_t device;
  int16_t verticalResolution;    // dpi
  int16_t horizontalResolution;  // dpi
  Rect pageRect;                 // device units: the imageable area, layout's page
  Rect paperRect;                // the whole sheet around it (top-left at or below 0); empty: the page rectangle
};
// The sheet of a print record: its paper rectangle, or the page rectangle
// when it has none or one that does not hold the page.
Rect PaperRectOf(const PrintInfo& info);

// The margins of a page-settings record (hundredths of a centimetre); the
// whole record is score/structure/page_settings.h.
struct PageMargins {
  int16_t left, top, right, bottom;
  float pageScale;
  uint8_t mirroredMargins;
};

// value x score resolution / 72 (and back), rounded; a non-zero value never
// becomes 0 but keeps its sign (+1 or -1).
int32_t ScaleToScoreResolution(ScoreHandle score, int32_t value);
int32_t ScaleFromScoreResolution(ScoreHandle score, int32_t value);
// value x resolution / 72, unrounded.
float ScaleToResolutionF(float value);

// Clamps the zoom to 12..800, remembers it for the view mode and recomputes
// the staves when it changed.
void SetScoreZoom(ScoreHandle score, float zoom);
// Stores a factor that differs by more than 0.0001 and lays the score out again.
void SetScoreScaleFactor(ScoreHandle score, float factor);

void ScaleRectByFactor(Rect* rect, float factor);
void DivideRectByZoom(Rect* rect, float zoom);  // a zoom below 0.1 counts as 0.1
void GetScaledPageRect(const PageMargins* settings, const PrintInfo* info, Rect* out);
// The page inset by its margins (left and right exchanged on odd pages when
// mirrored), never inverted: at least one unit wide and high.
void GetPrintablePageRect(const PageMargins* settings, int32_t pageIndex, const PrintInfo* info, PrintInfo* out);

struct DocumentRecord;
// The port a document draws into: its offscreen drawing port, else its
// window's; null without a document.
GraphicsPort* GetDocumentDrawingPort(const DocumentRecord* document);
// Makes that port current, or the shared offscreen port when there is none.
void SetPortToDocument(const DocumentRecord* document);

// Pens and text at the output resolution. base: 288 (quarter points) or 72 (points).
void MoveScaled(int16_t dh, int16_t dv);
void SetScaledPenSize(int16_t base, float width, float height);
void SetScaledPenSizeInt(int32_t width, int32_t height, int32_t base);
// A negative colour index keeps the current foreground index.
void SetScaledPen(int32_t width, int32_t height, int32_t base, int32_t colorIndex);
void SetScaledTextSize(ScoreHandle score, int16_t size);  // 0 means 12
void SetScaledTextStyle(ScoreHandle score, int16_t font, int16_t size, uint8_t face);
void ApplyTextStyleRecord(ScoreHandle score, const TextStyleRecord* style);
void ApplyTextStyleRecordAtSize(const TextStyleRecord* style, int16_t size);
