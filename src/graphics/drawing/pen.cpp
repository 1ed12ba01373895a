// Sections: recording pause and pen setters; pen states; moves and lines;
// the rasteriser; the shape-verb pen.
#include "foundation/saturate.h"
#include "graphics/drawing/pen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "graphics/regions/clip_cache.h"
#include "graphics/float/float_drawing.h"
#include "graphics/graphics_port.h"
#include "graphics/colors/pixel_patterns.h"
#include "graphics/drawing/polygons.h"
#include "graphics/regions/region.h"

namespace {

// Bit 0x80 set means the next invert is an ordinary one. Clearing it selects the other invert for
// one use, after which ApplyShapeVerbPen sets it again.
uint8_t gHiliteSwitch = 0x80;

constexpr uint16_t kPenMovedOpcode = 2814;

GraphicsPort* Port() { return GetQDThePort(); }

void RecordPenSize(GraphicsPort* p) { RecordPortOpcode(p, 0x07, &p->PnSize, sizeof p->PnSize); }

// Where a line of the current port goes instead of the pixels: into the
// region or polygon being captured. True when it was taken.
bool CaptureLine(GraphicsPort* p, int16_t h, int16_t v) {
  // Both captures start the line at the stored pen location, so callers must move the pen only
  // afterwards. An open region wins over an open polygon.
  if (IsCapturingRegion(p)) {
    CollectRegionEdge(p->PnLoc.h, p->PnLoc.v, h, v);
    return true;
  }
  if (IsRecordingPolygon()) {
    NotePolygonLine(p->PnLoc.h, p->PnLoc.v, h, v);
    return true;
  }
  return false;
}

// A float-mode port draws its lines through the float layer, which comes
// back here only with the port in integer mode, and which gives them to a
// polygon open on the port. A region being captured keeps the integer lines:
// they are collected, not drawn.
bool HandsToFloatLayer(const GraphicsPort* p) {
  return p->IntegerCoordinatesFlag == 0 && !IsCapturingRegion(p) && (!IsRecordingPolygon() || IsRecordingPolygonOn(p));
}

// Keeps the integer and float pen locations in step. Point takes the vertical coordinate first.
void SetLoc(GraphicsPort* p, int16_t h, int16_t v) {
  p->PnLoc = Point{v, h};
  p->PnLocF[0] = h;
  p->PnLocF[1] = v;
}

}  // namespace

// Remembers the port as well as its slot, so the slot goes back to the right port even if the
// current one changes meanwhile. Pauses nest: an inner one saves and restores null, and the
// outermost brings the recording back.
RecordingPause::RecordingPause() : port(GetQDThePort()), saved(nullptr) {
  if (port) {
    saved = port->PictureSlot;
    port->PictureSlot = nullptr;
  }
}

RecordingPause::~RecordingPause() {
  if (port) port->PictureSlot = saved;
}

void PenSize(int16_t width, int16_t height) {
  GraphicsPort* p = Port();
  if (!p) return;
  p->PnSize = Point{height, width};
  p->PnSizeF[0] = width;
  p->PnSizeF[1] = height;
  // Reads the size from the port, so it has to follow the assignments above.
  RecordPenSize(p);
}

void PenMode(uint16_t mode) {
  GraphicsPort* p = Port();
  if (!p) return;
  p->PnMode = mode;
  RecordPortOpcode(p, 0x08, &mode, 2);
}

void PenPat(const Pattern* pattern) {
  GraphicsPort* p = Port();
  if (!p || !pattern) return;
  p->PnPat = *pattern;
  // DrawHorizontalRun prefers a pixel pattern to PnPat, so one left installed would hide the new
  // pattern.
  SetPenPixPat(nullptr);
  RecordPortOpcode(p, 0x09, pattern, sizeof *pattern);
}

void BackPat(const Pattern* pattern) {
  GraphicsPort* p = Port();
  if (!p || !pattern) return;
  p->BkPat = *pattern;
  SetBackPixPat(nullptr);
  RecordPortOpcode(p, 0x02, pattern, sizeof *pattern);
}

void HidePen() {
  // Visibility is a counter and the pen draws only at zero or above: after two HidePen calls it
  // takes two ShowPen calls to draw again.
  if (GraphicsPort* p = Port()) --p->PnVis;
}

void ShowPen() {
  if (GraphicsPort* p = Port()) ++p->PnVis;
}

void GetPen(Point* out) {
  if (GraphicsPort* p = Port(); p && out) *out = p->PnLoc;
}

void GetPenState(PenState* out) {
  if (!out) return;
  GraphicsPort* p = Port();
  *out = PenState{};
  if (!p) return;
  out->PnLoc = p->PnLoc;
  out->PnSize = p->PnSize;
  out->PnMode = p->PnMode;
  out->PnPat = p->PnPat;
  std::memcpy(out->PnLocF, p->PnLocF, sizeof out->PnLocF);
  std::memcpy(out->PnSizeF, p->PnSizeF, sizeof out->PnSizeF);
  out->FloatLineStyle = p->FloatLineStyle;
  out->RGBFgColor = p->RGBFgColor;
  out->FgAlpha = p->FgAlpha;
  out->RGBBkColor = p->RGBBkColor;
  out->BkAlpha = p->BkAlpha;
}

// Writes the fields directly, so nothing is recorded. The visibility counter and the colour
// indices are not part of this state and keep their values.
void SetPenState(const PenState* s) {
  GraphicsPort* p = Port();
  if (!p || !s) return;
  p->PnLoc = s->PnLoc;
  p->PnSize = s->PnSize;
  p->PnMode = s->PnMode;
  p->PnPat = s->PnPat;
  std::memcpy(p->PnLocF, s->PnLocF, sizeof p->PnLocF);
  std::memcpy(p->PnSizeF, s->PnSizeF, sizeof p->PnSizeF);
  p->FloatLineStyle = s->FloatLineStyle;
  p->RGBFgColor = s->RGBFgColor;
  p->FgAlpha = s->FgAlpha;
  p->RGBBkColor = s->RGBBkColor;
  p->BkAlpha = s->BkAlpha;
}

// The state owns copies of both pixel patterns. Hand it to SetPenAndColorState exactly once;
// filling it again before that would lose the copies.
void GetPenAndColorState(PenColorState* out) {
  if (!out) return;
  *out = PenColorState{};
  GraphicsPort* p = Port();
  if (!p) return;
  GetPenState(&out->pen);
  out->FgColor = p->FgColor;
  out->BkColor = p->BkColor;
  out->FgIndex = p->FgIndex;
  out->BkIndex = p->BkIndex;
  out->RGBFgColor = p->RGBFgColor;
  out->RGBBkColor = p->RGBBkColor;
  out->PnPixPat = CopyPixPat(p->PnPixPat);
  out->BkPixPat = CopyPixPat(p->BkPixPat);
}

// Gives the port its own copies of the patterns and then frees those in the state, even when there
// is no port to restore. The state is spent afterwards: a second call would clear the port's pixel
// patterns.
void SetPenAndColorState(PenColorState* s) {
  GraphicsPort* p = Port();
  if (!s) return;
  if (p) {
    SetPenState(&s->pen);
    p->FgIndex = s->FgIndex;
    p->BkIndex = s->BkIndex;
    p->FgColor = s->FgColor;
    p->BkColor = s->BkColor;
    p->RGBFgColor = s->RGBFgColor;
    p->RGBBkColor = s->RGBBkColor;
    SetPenPixPat(s->PnPixPat);
    SetBackPixPat(s->BkPixPat);
  }
  DisposePixPat(s->PnPixPat);
  DisposePixPat(s->BkPixPat);
  s->PnPixPat = s->BkPixPat = nullptr;
}

void PenPatWhite() { PenPat(&QDGlobals().white); }
void PenPatLtGray() { PenPat(&QDGlobals().ltGray); }
void PenPatGray() { PenPat(&QDGlobals().gray); }
void PenPatBlack() { PenPat(&QDGlobals().black); }
void BackPatWhite() { BackPat(&QDGlobals().white); }

// ---- Moves and lines ----

void MoveTo(int16_t h, int16_t v) {
  GraphicsPort* p = Port();
  if (!p) return;
  RecordPortOpcode(p, kPenMovedOpcode, nullptr, 0);
  NotePolygonPenMoved();
  SetLoc(p, h, v);
}

void Move(int16_t dh, int16_t dv) {
  GraphicsPort* p = Port();
  if (!p) return;
  RecordPortOpcode(p, kPenMovedOpcode, nullptr, 0);
  NotePolygonPenMoved();
  // Adding to the float location keeps its fraction, which SetLoc would drop: 10.5 moved by 3
  // becomes 13.5.
  const float fh = p->PnLocF[0] + dh, fv = p->PnLocF[1] + dv;
  p->PnLoc = Point{static_cast<int16_t>(p->PnLoc.v + dv), static_cast<int16_t>(p->PnLoc.h + dh)};
  p->PnLocF[0] = fh;
  p->PnLocF[1] = fv;
}

void LineTo(int16_t h, int16_t v) {
  GraphicsPort* p = Port();
  if (!p) return;
  // Tested before recording, so a line handed to the float layer is not also recorded here.
  if (HandsToFloatLayer(p)) return LineToF(h, v);
  const Point to{v, h};
  RecordPortOpcode(p, 0x21, &to, sizeof to);
  // A captured or hidden line still moves the pen, so that the next line starts where this one
  // ended.
  if (CaptureLine(p, h, v)) {
    SetLoc(p, h, v);
    return;
  }
  if (p->PnVis < 0) {
    SetLoc(p, h, v);
    return;
  }
  DrawSlopedLine(p->PnLoc.h, p->PnLoc.v, h, v);
}

void Line(int16_t dh, int16_t dv) {
  GraphicsPort* p = Port();
  if (!p) return;
  if (HandsToFloatLayer(p)) return LineF(dh, dv);
  LineTo(static_cast<int16_t>(p->PnLoc.h + dh), static_cast<int16_t>(p->PnLoc.v + dv));
}

// ---- The rasteriser ----

void DrawHorizontalRun(int16_t ha, int16_t v, int16_t hb) {
  GraphicsPort* p = Port();
  if (!p) return;
  // Done before the size test, so a pen of no size still moves.
  SetLoc(p, hb, v);
  const int32_t lo = std::min(ha, hb), hi = std::max(ha, hb);
  const int32_t w = p->PnSize.h, h = p->PnSize.v;
  if (w <= 0 || h <= 0) return;
  // Modes with bit 2 set, such as the invert modes 10 and 138, ignore the pixel pattern.
  if (p->PnPixPat && !(p->PnMode & 2)) {
    // This rectangle excludes its right and bottom edges, while the fill further down includes
    // them, hence the - 1 there.
    const Rect r{SaturateToSymmetricInt16(v), SaturateToSymmetricInt16(lo), SaturateToSymmetricInt16(int32_t{v} + h),
                 SaturateToSymmetricInt16(hi + w)};
    FillRectWithPixPat(&r, p->PnPixPat);
    return;
  }
  const int32_t bl = p->PortBits.bounds.left, bt = p->PortBits.bounds.top;
  FillBitmapRectClipped(lo - bl, v - bt, hi - 1 - bl + w, v - 1 - bt + h);
}

void DrawVerticalRun(int16_t h, int16_t va, int16_t vb) {
  GraphicsPort* p = Port();
  if (!p) return;
  // While a region is being built only the pen moves; DrawSlopedLine therefore sends steep lines
  // through its row loops.
  if (!p->RegionBuildSlot) {
    const int16_t saved = p->PnSize.v;
    // Stretches the pen so that one horizontal run covers the whole column: rows 3 to 7 with a pen
    // 1 high become one run 5 high starting at row 3.
    p->PnSize.v = SaturateToInt16Between(int32_t{saved} + std::abs(int32_t{vb} - va), 0, INT16_MAX);
    DrawHorizontalRun(h, std::min(va, vb), h);
    p->PnSize.v = saved;
  }
  SetLoc(p, h, vb);
}

void DrawSlopedLine(int16_t ha, int16_t va, int16_t hb, int16_t vb) {
  GraphicsPort* p = Port();
  if (!p) return;
  // With level and upright lines handled here, neither dx nor dy can be zero in the divisions
  // below.
  if (va == vb) {
    DrawHorizontalRun(ha, va, hb);
    return;
  }
  if (ha == hb) {
    DrawVerticalRun(ha, va, vb);
    SetLoc(p, hb, vb);
    return;
  }
  // Walks from the upper end whichever way the line was given, so both directions cover the same
  // pixels.
  const bool aTop = va < vb;
  const int32_t vtop = aTop ? va : vb, htop = aTop ? ha : hb;
  const int32_t vbot = aTop ? vb : va, hbot = aTop ? hb : ha;
  const int32_t dy = vbot - vtop, dx = hbot - htop;
  // 64-bit accumulators: 16-bit coordinates times 32768 overflow 32 bits.
  if (std::abs(dx) <= dy && !p->RegionBuildSlot) {
    // Steep lines go column by column, with 15 fraction bits. Adding 16383, just under a half,
    // rounds to the nearest row. From (0,0) to h 2, v 4 the slope is 2 rows a column: column 0
    // takes rows 0 to 1, column 1 rows 2 to 3, and column 2 row 4.
    const int64_t slope = int64_t{dy} * 32768 / std::abs(dx);
    int64_t acc = int64_t{vtop} * 32768 + 16383 + slope;
    int32_t vcur = vtop;
    const int32_t step = dx > 0 ? 1 : -1;
    for (int32_t h = htop;; h += step) {
      // The rounded end may pass the line's last row, so it is held there; the last column then
      // draws a single point.
      const int32_t vend = static_cast<int32_t>(std::min<int64_t>(acc >> 15, vbot));
      if (vend != vcur) {
        DrawVerticalRun(static_cast<int16_t>(h), static_cast<int16_t>(vcur), static_cast<int16_t>(vend - 1));
      } else {
        DrawHorizontalRun(static_cast<int16_t>(h), static_cast<int16_t>(vcur), static_cast<int16_t>(h));
      }
      acc += slope;
      vcur = vend;
      if (h == hbot) break;
    }
  } else if (dx > 0) {
    // Flatter lines go row by row, each run stopping one short of where the next begins. From
    // (0,0) to h 6, v 2 the runs are 0 to 2, 3 to 5 and 6.
    const int64_t slope = int64_t{dx} * 32768 / dy;
    int64_t acc = int64_t{htop} * 32768 + 16383 + slope;
    int32_t hcur = htop;
    for (int32_t v = vtop; v <= vbot; ++v) {
      const int32_t hend = static_cast<int32_t>(std::min<int64_t>(acc >> 15, hbot));
      DrawHorizontalRun(static_cast<int16_t>(hcur), static_cast<int16_t>(v),
                        static_cast<int16_t>(hend == hcur ? hcur : hend - 1));
      acc += slope;
      hcur = hend;
    }
  } else {
    // The mirror image, moving left: from h 6, v 0 to h 0, v 2 the runs are 4 to 6, 1 to 3 and 0.
    // The shift rounds negative values down, and max holds them at the end point.
    const int64_t slope = int64_t{-dx} * 32768 / dy;
    int64_t acc = int64_t{htop} * 32768 + 16383 - slope;
    int32_t hcur = htop;
    for (int32_t v = vtop; v <= vbot; ++v) {
      const int32_t hend = static_cast<int32_t>(std::max<int64_t>(acc >> 15, hbot));
      DrawHorizontalRun(static_cast<int16_t>(hend == hcur ? hcur : hend + 1), static_cast<int16_t>(v),
                        static_cast<int16_t>(hcur));
      acc -= slope;
      hcur = hend;
    }
  }
  // The runs leave the pen at their own ends, so it is put at the requested end here.
  SetLoc(p, hb, vb);
}

// Each pixel is drawn once (the side edges stop between the top and bottom
// edges), so an xor pen leaves no corner inverted back.
void FrameRectLines(int16_t left, int16_t top, int16_t right, int16_t bottom) {
  GraphicsPort* p = Port();
  if (!p) return;
  const int32_t pw = p->PnSize.h, ph = p->PnSize.v;
  const int32_t x0 = std::min(left, right), y0 = std::min(top, bottom);
  const int32_t x1 = std::max(left, right), y1 = std::max(top, bottom);
  const int32_t xr = x1 - pw, yb = y1 - ph;
  if (pw <= 0 || ph <= 0 || x1 <= x0 || y1 <= y0) return;
  // With a pen 6 wide in a rectangle 10 wide, the right edge would start at 4, inside the left
  // one, and the overlap would be drawn twice.
  if (xr < x0 + pw || yb < y0 + ph) {
    // The edges meet: the frame is the whole rectangle.
    const int16_t saved = p->PnSize.v;
    p->PnSize.v = SaturateToSymmetricInt16(y1 - y0);
    p->PnSize.h = 1;
    DrawHorizontalRun(SaturateToSymmetricInt16(x0), SaturateToSymmetricInt16(y0), SaturateToSymmetricInt16(x1 - 1));
    p->PnSize = Point{saved, static_cast<int16_t>(pw)};
    SetLoc(p, SaturateToSymmetricInt16(xr), SaturateToSymmetricInt16(yb));
    return;
  }
  // For a rectangle 10 wide and 8 high and a pen 2 by 1, the top covers row 0 and the bottom row
  // 7, both across columns 0 to 9. The sides then fill rows 1 to 6 in columns 0 to 1 and 8 to 9.
  DrawHorizontalRun(SaturateToSymmetricInt16(x0), SaturateToSymmetricInt16(y0), SaturateToSymmetricInt16(xr));
  DrawHorizontalRun(SaturateToSymmetricInt16(x0), SaturateToSymmetricInt16(yb), SaturateToSymmetricInt16(xr));
  // When the top and bottom edges touch there is no gap left for the sides.
  if (yb > y0 + ph && !p->RegionBuildSlot) {
    const int16_t saved = p->PnSize.v;
    p->PnSize.v = SaturateToSymmetricInt16(yb - y0 - ph);
    DrawHorizontalRun(SaturateToSymmetricInt16(x0), SaturateToSymmetricInt16(y0 + ph), SaturateToSymmetricInt16(x0));
    DrawHorizontalRun(SaturateToSymmetricInt16(xr), SaturateToSymmetricInt16(y0 + ph), SaturateToSymmetricInt16(xr));
    p->PnSize.v = saved;
  }
  SetLoc(p, SaturateToSymmetricInt16(xr), SaturateToSymmetricInt16(yb));
}

// Fills the rectangle with one run of a pen 1 wide and as high as the rectangle, at most 32767
// rows. The pen size is restored, but the pen location stays at the end of the run.
void PaintRectCore(int16_t left, int16_t top, int16_t right, int16_t bottom) {
  GraphicsPort* p = Port();
  if (!p || right <= left || bottom <= top) return;
  const Point saved = p->PnSize;
  p->PnSize = Point{static_cast<int16_t>(std::min<int32_t>(int32_t{bottom} - top, 32767)), 1};
  DrawHorizontalRun(left, top, static_cast<int16_t>(right - 1));
  p->PnSize = saved;
}

void EraseRectCore(int16_t left, int16_t top, int16_t right, int16_t bottom) {
  RecordingPause pause;
  PenColorState state{};
  // Saved because the erase pen replaces size, mode and patterns, and the painting moves the pen.
  GetPenAndColorState(&state);
  ApplyShapeVerbPen(kVerbErase);
  PaintRectCore(left, top, right, bottom);
  SetPenAndColorState(&state);
}

// ---- The shape-verb pen ----

uint8_t GetHiliteSwitch() { return gHiliteSwitch; }
void SetHiliteSwitch(uint8_t value) { gHiliteSwitch = value; }

// Sets the pen for a shape verb and does not put it back; callers save the state first, as
// EraseRectCore does. The paint verb keeps the port's mode and patterns and changes only the size.
void ApplyShapeVerbPen(int16_t verb) {
  GraphicsPort* p = Port();
  if (!p) return;
  RecordingPause pause;
  PenSize(1, 1);
  if (verb != kVerbPaint) PenMode(8);
  switch (verb) {
    case kVerbFill: {
      PenMode(8);
      SetPenPixPat(nullptr);
      const Pattern fill = p->FillPat;
      PenPat(&fill);
      break;
    }
    case kVerbErase: {
      PenMode(8);
      const Pattern back = p->BkPat;
      PenPat(&back);
      // Has to follow PenPat, which clears the pixel pattern.
      SetPenPixPat(p->BkPixPat);
      break;
    }
    case kVerbBlack:
      PenPat(&QDGlobals().black);
      PenMode(8);
      break;
    case kVerbTextMode:
      SetPenPixPat(nullptr);
      PenPat(&QDGlobals().black);
      PenMode(p->TxMode);
      break;
    case kVerbInvert:
      if (!(gHiliteSwitch & 0x80)) {
        // Re-arms the switch, so only this one invert uses mode 138.
        gHiliteSwitch |= 0x80;
        PenMode(8);
        SetPenPixPat(nullptr);
        PenMode(138);
      } else {
        SetPenPixPat(nullptr);
        PenMode(10);
        PenPat(&QDGlobals().black);
        ForeColor(33);
      }
      break;
    default:
      break;
  }
}
