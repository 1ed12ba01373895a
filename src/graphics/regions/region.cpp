// Sections: creation and copying; set operations; hit tests; drawing; the
// clip region; bitmaps to regions; region capture; moving and scrolling.
#include "graphics/regions/region.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "graphics/regions/clip_cache.h"
#include "graphics/float/float_drawing.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/drawing/pen.h"
#include "graphics/pixels/screens.h"
#include "graphics/pixels/pixel_procs.h"
#include "platform/platform_surface.h"

namespace {

constexpr FourCharTag kRegionTag = MakeTag("Arm2");

Rect ReadBounds(RegionHandle region) {
  Rect r{};
  std::memcpy(&r, *region + 2, sizeof r);
  return r;
}

// Like ReadBounds, this dereferences the handle without a test, so the region must have passed
// Valid or have just been built.
uint16_t SizeWord(RegionHandle region) {
  uint16_t size = 0;
  std::memcpy(&size, *region, 2);
  return size;
}

// Turns a region of any form into a plain rectangle: shrinking the handle to ten bytes drops its
// rows. Any empty rectangle is stored as zeros. If the handle cannot be resized, nothing is
// written.
void WriteRect(RegionHandle region, Rect r) {
  if (!region || !*region) return;
  if (EmptyRect(&r)) r = Rect{0, 0, 0, 0};
  if (GetHandleSize(region) != kRectRegionSize) {
    SetHandleSize(region, kRectRegionSize);
    if (GetHandleSize(region) != kRectRegionSize) return;
  }
  const int16_t size = kRectRegionSize;
  std::memcpy(*region, &size, 2);
  std::memcpy(*region + 2, &r, sizeof r);
}

bool Valid(RegionHandle region) { return IsRegionWellFormed(region); }

// Spans that belong to exactly one state: the boundaries of a symmetric
// difference are the values in exactly one list.
int32_t XorRowSpans(const int16_t* a, const int16_t* b, int16_t* out, int32_t capacity) {
  return XorInversionLists(a, b, out, capacity);
}

// A row state of its own, so that drawing never shares the work buffers
// with the clip cache it may rebuild.
struct RowWalker {
  std::vector<int16_t> state = std::vector<int16_t>(kWorkBufferValues, kRowEnd);
  const int16_t* next = nullptr;
  bool failed = false;
  explicit RowWalker(const int16_t* rows) : next(rows) {}
  // Each row lists only what changes from the row above, so the state is the sum of the rows
  // applied so far. The values of y must therefore not decrease within one walker; going back up
  // needs a new one.
  void AdvanceTo(int16_t y) { next = AdvanceRowState(state.data(), y, next, &failed); }
};

void RecordRegion(GraphicsPort* port, uint16_t opcode, RegionHandle region) {
  if (!PortRecordsPicture(port)) return;
  if (!Valid(region)) return;
  // The size word, not the size of the handle, decides how many bytes go into the picture.
  RecordPortOpcode(port, opcode, *region, SizeWord(region));
}

}  // namespace

// ---- Creation and copying ----

RegionHandle NewRgn() {
  InitRegionWorkBuffers();
  RegionHandle region = NewHandleClearTagged(kRectRegionSize, kRegionTag);
  if (region) WriteRect(region, Rect{0, 0, 0, 0});
  return region;
}

void DisposeRgn(RegionHandle region) { DisposeHandle(region); }

void SetRectRgn(RegionHandle region, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  WriteRect(region, Rect{top, left, bottom, right});
}

void RectRgn(RegionHandle region, const Rect* rect) {
  if (rect) WriteRect(region, *rect);
}

void SetEmptyRgn(RegionHandle region) { WriteRect(region, Rect{0, 0, 0, 0}); }

void CopyRgn(RegionHandle source, RegionHandle destination) {
  if (!Valid(source) || !destination || source == destination) return;
  const uint16_t size = SizeWord(source);
  SetHandleSize(destination, size);
  // When the destination cannot take the new size, the copy is given up before any byte is
  // written.
  if (GetHandleSize(destination) != size) return;
  std::memcpy(*destination, *source, size);
}

void OffsetRgn(RegionHandle region, int16_t dh, int16_t dv) {
  if ((dh == 0 && dv == 0) || !Valid(region)) return;
  const uint16_t size = SizeWord(region);
  auto* w = reinterpret_cast<int16_t*>(*region + kRectRegionSize);
  const int32_t count = (size - kRectRegionSize) / 2;
  if (size > kRectRegionSize) {
    // Every row value must stay inside the plane, or nothing moves.
    int32_t minX = 32766, maxX = -32767, minY = 32766, maxY = -32767;
    // The rows are a row value, its x values and kRowEnd, repeated, with one more kRowEnd to close
    // the list. Moving 10, 5, 15, end, 30, 5, 15, end, end by dh 2 and dv 3 gives 13, 7, 17, end,
    // 33, 7, 17, end, end.
    for (int32_t i = 0; i < count && w[i] != kRowEnd;) {
      minY = std::min<int32_t>(minY, w[i]);
      maxY = std::max<int32_t>(maxY, w[i]);
      for (++i; w[i] != kRowEnd; ++i) {
        minX = std::min<int32_t>(minX, w[i]);
        maxX = std::max<int32_t>(maxX, w[i]);
      }
      ++i;
    }
    // The limits are tested for the whole region before the first value changes, so a refused move
    // leaves rows and bounds in step. With a largest x of 32760, a dh of 10 would reach 32770 and
    // is refused.
    if (minX + dh < -32767 || maxX + dh > 32766 || minY + dv < -32767 || maxY + dv > 32766) return;
    for (int32_t i = 0; i < count && w[i] != kRowEnd;) {
      w[i] = static_cast<int16_t>(w[i] + dv);
      for (++i; w[i] != kRowEnd; ++i) w[i] = static_cast<int16_t>(w[i] + dh);
      ++i;
    }
  }
  Rect b = ReadBounds(region);
  OffsetRect(&b, dh, dv);
  std::memcpy(*region + 2, &b, sizeof b);
}

bool EmptyRgn(RegionHandle region) {
  if (!Valid(region)) return true;
  const Rect r = ReadBounds(region);
  return EmptyRect(&r);
}

bool EqualRgn(RegionHandle a, RegionHandle b) {
  if (!Valid(a) || !Valid(b)) return false;
  // Empty regions are equal whatever their bytes. Others are compared byte for byte, so two
  // regions match only when their rows are encoded in the same way.
  if (EmptyRgn(a) && EmptyRgn(b)) return true;
  const uint16_t size = SizeWord(a);
  return size == SizeWord(b) && std::memcmp(*a, *b, size) == 0;
}

void RecomputeRegionBounds(RegionHandle region) { ComputeRegionBounds(region); }

void CopyRegionBounds(RegionHandle region, Rect* out) {
  if (!Valid(region) || !out) return;
  *out = ReadBounds(region);
}

// ---- Set operations ----

bool SectRgn(RegionHandle a, RegionHandle b, RegionHandle destination) {
  if (!destination) return false;
  // A null operand counts as an empty region and succeeds. A handle that is present but malformed
  // fails instead and leaves the destination untouched.
  if (!a || !b) {
    SetEmptyRgn(destination);
    return true;
  }
  if (!Valid(a) || !Valid(b)) return false;
  const Rect ra = ReadBounds(a), rb = ReadBounds(b);
  Rect r{};
  if (!SectRect(&ra, &rb, &r)) {
    SetEmptyRgn(destination);
    return true;
  }
  if (SizeWord(a) == kRectRegionSize && SizeWord(b) == kRectRegionSize) {
    WriteRect(destination, r);
    return true;
  }
  // Rows outside the common height of both bounds cannot hold a shared pixel, so the operation is
  // limited to r.top to r.bottom.
  return RegionSetOperation(a, b, destination, r.top, r.bottom, SectRowSpans);
}

bool UnionRgn(RegionHandle a, RegionHandle b, RegionHandle destination) {
  if (!destination || !Valid(a) || !Valid(b)) return false;
  // Empty operands are handled apart because their zero bounds would stretch the range of rows:
  // joined with a region from 100 to 200, an empty one would make it start at 0.
  if (EmptyRgn(a)) {
    CopyRgn(b, destination);
    return true;
  }
  if (EmptyRgn(b)) {
    CopyRgn(a, destination);
    return true;
  }
  const Rect ra = ReadBounds(a), rb = ReadBounds(b);
  return RegionSetOperation(a, b, destination, std::min(ra.top, rb.top), std::max(ra.bottom, rb.bottom),
                            UnionRowSpans);
}

// Keeps what lies in a but not in b. The operands are read through their bounds first, and
// FrameRgn passes the same handle as b and destination.
bool DiffRgn(RegionHandle a, RegionHandle b, RegionHandle destination) {
  if (!destination || !Valid(a) || !Valid(b)) return false;
  const Rect ra = ReadBounds(a), rb = ReadBounds(b);
  return RegionSetOperation(a, b, destination, std::min(ra.top, rb.top), std::max(ra.bottom, rb.bottom),
                            DiffRowSpans);
}

bool XorRgn(RegionHandle a, RegionHandle b, RegionHandle destination) {
  if (!destination || !Valid(a) || !Valid(b)) return false;
  const Rect ra = ReadBounds(a), rb = ReadBounds(b);
  return RegionSetOperation(a, b, destination, std::min(ra.top, rb.top), std::max(ra.bottom, rb.bottom),
                            XorRowSpans);
}

// ---- Hit tests ----

// Every span of the row is examined, however many there are.
bool PtInRgn(Point point, RegionHandle region) {
  RegionRows rows{};
  if (!ReadRegionRows(region, &rows)) return false;
  // The bounds rule out most misses without walking the rows, and for a rectangle they are already
  // the whole answer.
  if (!PtInRectHV(point.h, point.v, &rows.bounds)) return false;
  if (rows.isRect) return true;
  RowWalker walk(rows.rows);
  walk.AdvanceTo(point.v);
  if (walk.failed) return false;
  for (const int16_t* s = walk.state.data(); *s != kRowEnd; s += 2)
    if (s[0] <= point.h && point.h < s[1]) return true;
  return false;
}

// A span that only ends at the rectangle's left edge shares no pixel with it.
bool RectInRgn(const Rect* rect, RegionHandle region) {
  RegionRows rows{};
  if (!rect || !ReadRegionRows(region, &rows)) return false;
  Rect r{};
  if (!SectRect(rect, &rows.bounds, &r)) return false;
  if (rows.isRect) return true;
  RowWalker walk(rows.rows);
  walk.AdvanceTo(r.top);
  while (!walk.failed) {
    if (RowSpansMeet(r.left, r.right, walk.state.data())) return true;
    // The state stays the same until the next row value, so one test for each band is enough. A
    // next row at or below the rectangle's bottom leaves no band to look at.
    if (*walk.next == kRowEnd || *walk.next >= r.bottom) return false;
    walk.AdvanceTo(*walk.next);
  }
  return false;
}

bool RectInRgnExact(const Rect* rect, RegionHandle region) {
  RegionRows rows{};
  if (!rect || !ReadRegionRows(region, &rows)) return false;
  Rect r{};
  SectRect(rect, &rows.bounds, &r);
  // A rectangle that sticks out of the bounds changes when it is clipped to them, and so cannot be
  // contained.
  if (!EqualRect(&r, rect)) return false;
  if (rows.isRect || rect->bottom <= rect->top) return true;
  RowWalker walk(rows.rows);
  walk.AdvanceTo(rect->top);
  while (!walk.failed) {
    // One gap in one band is enough to refuse, so success is reported only after the band reaching
    // the rectangle's bottom has passed.
    if (!RowSpansCover(rect->left, rect->right, walk.state.data())) return false;
    if (*walk.next == kRowEnd || *walk.next >= rect->bottom) return true;
    walk.AdvanceTo(*walk.next);
  }
  return false;
}

// ---- Drawing ----

void PaintRgnRows(RegionHandle region) {
  GraphicsPort* port = GetQDThePort();
  RegionRows rows{};
  if (!port || port->PnVis < 0 || !ReadRegionRows(region, &rows)) return;
  UpdateNativeClip();
  if (rows.isRect) {
    PaintRectCore(rows.bounds.left, rows.bounds.top, rows.bounds.right, rows.bounds.bottom);
    return;
  }
  const int16_t savedHeight = port->PnSize.v;
  RowWalker walk(rows.rows);
  std::vector<int16_t> spans(kWorkBufferValues);
  while (*walk.next != kRowEnd && !walk.failed) {
    const int16_t y = *walk.next;
    walk.AdvanceTo(y);
    // The last row only closes the spans above it and has no band below, so there is nothing to
    // draw for it.
    if (*walk.next == kRowEnd || walk.failed) break;
    const int16_t yNext = *walk.next;
    // The spans are copied because coalescing edits the list, while the walker still needs its own
    // state intact to apply the next row.
    CopyInversionList(spans.data(), kWorkBufferValues, walk.state.data());
    CoalesceSpans(spans.data());
    // A whole band is painted with one run by making the pen as tall as the band. Rows 10 to 30
    // with a pen height of 1 give 30 - 10 + 1 - 1 = 20, which covers rows 10 to 29. The port's own
    // height is put back after the loop.
    port->PnSize.v = SaturateToSymmetricInt16(int32_t{yNext} - y + savedHeight - 1);
    for (const int16_t* s = spans.data(); *s != kRowEnd; s += 2)
      DrawHorizontalRun(s[0], y, static_cast<int16_t>(s[1] - 1));
  }
  port->PnSize.v = savedHeight;
}

// The outline is the part of the region that the region shrunk by the pen
// does not cover: it lies inside the region whatever its shape. (Moving the
// x values right of the bounds' centre in by one draws outside a region
// whose inner corners fall on that centre.)
void FrameRgn(RegionHandle region) {
  GraphicsPort* port = GetQDThePort();
  if (!port) return;
  if (port->IntegerCoordinatesFlag == 0 && !IsCapturingRegion(port)) return FrameRgnF(region);
  RegionRows rows{};
  if (port->PnVis >= 0 && ReadRegionRows(region, &rows)) {
    UpdateNativeClip();
    if (rows.isRect) {
      FrameRectLines(rows.bounds.left, rows.bounds.top, rows.bounds.right, rows.bounds.bottom);
    } else {
      // A pen without width or height still counts as one unit here, so the region is always
      // shrunk and an outline remains.
      const int16_t w = std::max<int16_t>(port->PnSize.h, 1), h = std::max<int16_t>(port->PnSize.v, 1);
      RegionHandle inner = NewRgn(), shifted = NewRgn();
      bool ok = inner && shifted;
      if (ok) CopyRgn(region, inner);
      const int16_t moves[4][2] = {{w, 0}, {static_cast<int16_t>(-w), 0}, {0, h}, {0, static_cast<int16_t>(-h)}};
      // Intersecting the region with copies of itself moved by the pen size in four directions
      // shrinks it from each side. With columns 0 to 10 and a width of 1, the copies cover 1 to 11
      // and -1 to 9, which leaves 1 to 9, so the outline is columns 0 and 9.
      for (const auto& m : moves) {
        if (!ok) break;
        CopyRgn(region, shifted);
        OffsetRgn(shifted, m[0], m[1]);
        ok = SectRgn(inner, shifted, inner);
      }
      if (ok && DiffRgn(region, inner, inner)) {
        const Point saved = port->PnSize;
        // The difference already has the thickness of the pen. Painting it with the port's pen
        // would add that size again and spill outside the region.
        port->PnSize = Point{1, 1};
        PaintRgnRows(inner);
        port->PnSize = saved;
      }
      DisposeRgn(inner);
      DisposeRgn(shifted);
    }
  }
  // The region is recorded even when the pen is hidden, since only the drawing above depends on
  // PnVis.
  RecordRegion(port, 0x80, region);
}

namespace {

// A float-mode port hands regions to the float layer's twins, which draw
// them here with the port in integer mode.
bool FloatMode(const GraphicsPort* port) { return port->IntegerCoordinatesFlag == 0 && !IsCapturingRegion(port); }

// The three verbs share one path: save the pen and colours, set the pen for the verb, paint the
// rows and restore. A float-mode port leaves early through its own twin, so nothing below runs for
// it.
void DrawRegionWithVerb(RegionHandle region, int16_t verb, uint16_t opcode) {
  GraphicsPort* port = GetQDThePort();
  if (!port) return;
  if (FloatMode(port)) {
    switch (verb) {
      case kVerbErase: return EraseRgnF(region);
      case kVerbInvert: return InvertRgnF(region);
      default: return PaintRgnF(region);
    }
  }
  {
    // The pause lasts to the end of this block. The runs that paint the region stay out of the
    // picture, and the single region opcode is recorded after the block, once recording is active
    // again.
    RecordingPause pause;
    PenColorState state{};
    GetPenAndColorState(&state);
    ApplyShapeVerbPen(verb);
    PaintRgnRows(region);
    SetPenAndColorState(&state);
  }
  RecordRegion(port, opcode, region);
}

}  // namespace

void PaintRgn(RegionHandle region) { DrawRegionWithVerb(region, kVerbPaint, 0x81); }
void EraseRgn(RegionHandle region) { DrawRegionWithVerb(region, kVerbErase, 0x82); }
void InvertRgn(RegionHandle region) { DrawRegionWithVerb(region, kVerbInvert, 0x83); }

// ---- The clip region ----

void SetClip(RegionHandle region) {
  GraphicsPort* port = GetQDThePort();
  if (!port || !Valid(region)) return;
  // Setting the rectangle that is already the clip skips the copy and, more usefully, keeps the
  // clip cache from being rebuilt. Only plain rectangles are compared; other shapes are copied
  // each time. The opcode is recorded in either case.
  const bool sameRect = port->ClipRgn && Valid(port->ClipRgn) && SizeWord(region) == kRectRegionSize &&
                        SizeWord(port->ClipRgn) == kRectRegionSize && [&] {
                          const Rect a = ReadBounds(region), b = ReadBounds(port->ClipRgn);
                          return EqualRect(&a, &b);
                        }();
  if (!sameRect) {
    CopyRgn(region, port->ClipRgn);
    InvalidateClipCache();
  }
  RecordRegion(port, 0x01, port->ClipRgn);
}

void GetClip(RegionHandle region) {
  GraphicsPort* port = GetQDThePort();
  if (port && region) CopyRgn(port->ClipRgn, region);
}

// ---- Bitmaps to regions ----

// Closed with a row at the bitmap's bottom, so that every reader sees the
// last pixel row; NULL when the region would pass 32767 bytes.
RegionHandle BitMapToRegion(GraphicsPort* port) {
  if (!port) return nullptr;
  EnsurePortBuffer(port);
  const int32_t bpp = PortBytesPerPixel(port);
  const uint8_t* base = port->PixelBase;
  const int32_t rowBytes = static_cast<int32_t>(port->PortBits.rowBytes);
  const int32_t s = GetPortPixelScale(port);
  // Sizes are in device pixels, port units times the scale, and the rows below count from 0 at
  // PixelBase. The region is therefore not in the port's local coordinates.
  int32_t width = (port->PortRect.right - port->PortRect.left) * s;
  int32_t height = (port->PortRect.bottom - port->PortRect.top) * s;
  RegionHandle region = NewRgn();
  if (!region) return nullptr;
  if (!base || bpp < 1 || rowBytes < 1 || width < 1 || height < 1) return region;
  // PixelBase may point into the middle of a larger buffer, so the size is cut to what is left
  // from there. With 400 bytes a row and 4 bytes a pixel, an offset of 820 is row 2, column 5, and
  // at most BufferWidth - 5 columns remain.
  const int64_t offset = base - port->BufferBase;
  width = std::min<int32_t>(width, port->BufferWidth - static_cast<int32_t>((offset % rowBytes) / bpp));
  height = std::min<int32_t>(height, port->BufferHeight - static_cast<int32_t>(offset / rowBytes));
  width = std::min(width, 32766);
  height = std::min(height, 32766);
  // A 32-bit pixel counts as set by its kPixelByteA byte alone; at other depths the first byte of
  // the pixel decides.
  const int32_t setByte = bpp == 4 ? kPixelByteA : 0;
  auto isSet = [&](int32_t x, int32_t y) {
    return base[static_cast<int64_t>(y) * rowBytes + static_cast<int64_t>(x) * bpp + setByte] != 0;
  };
  std::vector<int16_t> rows;
  bool tooBig = false;
  // Appends the columns where the predicate switches on or off: if columns 3 to 5 differ, the row
  // gets 3 and 6. The loop runs one step past the last column so that a run touching the right
  // edge is closed too.
  auto addRow = [&](int32_t y, auto differs) {
    const size_t at = rows.size();
    rows.push_back(static_cast<int16_t>(y));
    bool inRun = false;
    for (int32_t x = 0; x <= width; ++x) {
      const bool d = x < width && differs(x);
      if (d != inRun) {
        rows.push_back(static_cast<int16_t>(x));
        inRun = d;
      }
    }
    // A row without changes would hold only its own y value, so it is taken back and the band
    // above simply continues.
    if (rows.size() == at + 1) {
      rows.pop_back();
      return;
    }
    rows.push_back(kRowEnd);
    // The extra word counted here is the kRowEnd that closes the whole list, which is appended
    // only after the last row.
    if (kRectRegionBytes + static_cast<int64_t>(rows.size() + 1) * 2 > kMaxRegionBytes) tooBig = true;
  };
  addRow(0, [&](int32_t x) { return isSet(x, 0); });
  // Comparing each row with the one above produces the change lists that AdvanceRowState applies.
  // The first row has nothing above it, so all its set pixels count as changes.
  for (int32_t y = 1; y < height && !tooBig; ++y)
    addRow(y, [&](int32_t x) { return isSet(x, y) != isSet(x, y - 1); });
  if (!tooBig) addRow(height, [&](int32_t x) { return isSet(x, height - 1); });
  rows.push_back(kRowEnd);
  if (tooBig) {
    DisposeRgn(region);
    return nullptr;
  }
  const int32_t bytes = kRectRegionBytes + static_cast<int32_t>(rows.size()) * 2;
  SetHandleSize(region, bytes);
  if (GetHandleSize(region) != bytes) {
    DisposeRgn(region);
    return nullptr;
  }
  const uint16_t size = static_cast<uint16_t>(bytes);
  // The size word must describe the rows before ComputeRegionBounds reads the region. The handle
  // is then trimmed to whatever size the region has afterwards.
  std::memcpy(*region, &size, 2);
  std::memcpy(*region + kRectRegionBytes, rows.data(), rows.size() * 2);
  ComputeRegionBounds(region);
  SetHandleSize(region, SizeWord(region));
  return region;
}

// ---- Region capture ----

namespace {

struct Edge {
  int16_t x1, y1, x2, y2;
};

// There is one capture for the whole process, and a non-null port marks it as open. The saved
// fields are what CloseRgn gives back to that port.
struct Capture {
  GraphicsPort* port = nullptr;
  Handle savedPicture = nullptr;
  uint8_t savedFlag = 0;
  std::vector<Edge> edges;
};
Capture gCapture;
// Where CollectRegionEdge puts its edges: the capture's list, or the list of
// an outline being turned into a region; null when nothing collects.
std::vector<Edge>* gSink = nullptr;

int16_t RoundToInt16(float v) {
  if (!std::isfinite(v)) return 0;
  // Converting a float that does not fit the integer type is undefined, so the value is clamped
  // before the cast. The range of 40000 is wider than 16 bits, which leaves the final limit to the
  // saturation.
  return SaturateToSymmetricInt16(static_cast<int32_t>(std::clamp(std::round(v), -40000.0f, 40000.0f)));
}

int Sign(int32_t v) { return (v > 0) - (v < 0); }

// Draws the edges into the temporary port, whose span slot accumulates runs.
void DrawEdges(const std::vector<Edge>& edges) {
  const int32_t n = static_cast<int32_t>(edges.size());
  for (int32_t i = 0; i < n; ++i) {
    const Edge& e = edges[static_cast<size_t>(i)];
    ResetRegionRunCache();
    const int dir = Sign(e.x2 - e.x1);
    // The predecessor: an edge that ends where this one starts; vertical
    // edges pass the search on to their own start.
    int32_t anchor = i, found = -1;
    int32_t j = anchor;
    // The anchor may move along vertical edges, so coming back to it is not certain to end the
    // search; the step limit does.
    for (int32_t steps = 0; steps < 4 * n + 4; ++steps) {
      j = j == 0 ? n - 1 : j - 1;
      if (j == anchor) break;
      const Edge& c = edges[static_cast<size_t>(j)];
      const Edge& a = edges[static_cast<size_t>(anchor)];
      if (c.x2 != a.x1 || c.y2 != a.y1) continue;
      if (c.x1 == c.x2) {
        // Here c.x1 already equals a.x1, so this holds only if the anchor is vertical as well. Two
        // vertical edges in a row end the search without a predecessor.
        if (c.x1 == a.x2) break;
        anchor = j;
        continue;
      }
      found = j;
      break;
    }
    int32_t sx = e.x1, sy = e.y1;
    if (found >= 0 && dir != 0) {
      const Edge& f = edges[static_cast<size_t>(found)];
      // Where two edges run on in the same horizontal direction, the earlier one has already drawn
      // the shared column, so this one starts a column later. For (10, 0) to (20, 11) the start
      // becomes column 11 and row 0 + 11 / 11 = 1.
      if (Sign(f.x2 - f.x1) == dir) {
        sx = e.x1 + dir;
        sy = e.y1 + (e.y2 - e.y1) / (std::abs(e.x2 - e.x1) + 1);
      }
    }
    MoveTo(SaturateToSymmetricInt16(sx), SaturateToSymmetricInt16(sy));
    // The shift can leave a single column, which is drawn as one dot halfway down. For (10, 0) to
    // (11, 6) the start is (11, 3), and the dot lands on row (6 + 3) / 2 = 4.
    if (dir != 0 && sx == e.x2) {
      MoveTo(e.x2, SaturateToSymmetricInt16((int32_t{e.y2} + sy) / 2));
      Line(0, 0);
    } else {
      LineTo(e.x2, e.y2);
    }
  }
}

// Draws the edges into a temporary port whose span slot accumulates the
// runs into `region`. False when the region would pass 32767 bytes (it is
// then made empty).
bool BuildRegionFromEdges(const std::vector<Edge>& edges, RegionHandle region) {
  if (!region) return false;
  ScopedPort remembered;
  GraphicsPort temp{};
  OpenPort(&temp);
  temp.IntegerCoordinatesFlag = 1;
  const Rect plane{-32000, -32000, 32000, 32000};
  SetRect(&temp.PortBits.bounds, 0, 0, 32000, 32000);
  RectRgn(temp.VisRgn, &plane);
  // The order matters: the cache takes the whole plane first and is then frozen, so that drawing
  // in the temporary port cannot rebuild it from that port's own, smaller area.
  SetClipCacheToRect(&plane);
  EnableClipCaching(false);
  temp.RegionBuildSlot = region;
  PixelProcTable& table = GetPixelProcTable();
  // The procedure table is shared by the whole process. Until it is put back, each clipped fill
  // goes to the region accumulator, so no return may be added between here and the restore.
  const PixelProcTable saved = table;
  table.fillRect = AccumulateRegionRun;
  BeginRegionRuns();
  temp.PnSize = Point{1, 1};
  DrawEdges(edges);
  temp.RegionBuildSlot = nullptr;
  EnableClipCaching(true);
  table = saved;
  const bool ok = FinishRegionRuns(region);
  SetPort(remembered.saved());  // before temp, which may be current, closes
  ClosePort(&temp);
  return ok;
}

void AddArcEdges(float left, float top, float right, float bottom, int32_t start, int32_t arc) {
  if (arc == 0) return;
  arc = std::clamp(arc, -3600, 3600);
  const float cx = (left + right) / 2, cy = (top + bottom) / 2;
  const float w = right - left, h = bottom - top;
  const int32_t step = arc > 0 ? 1 : -1;
  auto at = [&](int32_t angle, float* x, float* y) {
    // Angles are in degrees, with 0 at the top and growing clockwise: angle 0 gives the top centre
    // of the box and angle 90 the middle of its right side.
    const float theta = static_cast<float>(90 - angle) * 0.017453274f;
    *x = cx + std::cos(theta) * w / 2;
    *y = cy - std::sin(theta) * h / 2;
  };
  float px = 0, py = 0;
  at(start, &px, &py);
  // One edge is collected for each degree, so an arc of 90 gives up to 90 edges; those that round
  // to a single point are dropped. The loop ends by equality, which works because arc is not 0 and
  // step has its sign.
  for (int32_t a = start + step;; a += step) {
    float x = 0, y = 0;
    at(a, &x, &y);
    CollectRegionEdge(px, py, x, y);
    px = x;
    py = y;
    if (a == start + arc) break;
  }
}

}  // namespace

bool IsCapturingRegion(const GraphicsPort* port) { return port && gCapture.port == port; }

void OpenRgn() {
  GraphicsPort* port = GetQDThePort();
  // Captures do not nest: a second call while one is open changes nothing, and the first keeps
  // collecting.
  if (!port || gCapture.port) return;
  gCapture = Capture{};
  gCapture.port = port;
  gSink = &gCapture.edges;
  gCapture.savedPicture = port->PictureSlot;
  // Without its picture and in integer mode, the port neither records the shapes being captured
  // nor hands them to the float layer. Both values must come back in CloseRgn.
  port->PictureSlot = nullptr;
  gCapture.savedFlag = port->IntegerCoordinatesFlag;
  port->IntegerCoordinatesFlag = 1;
  ResetRegionRunCache();
}

void CloseRgn(RegionHandle region) {
  GraphicsPort* owner = gCapture.port;
  if (!owner) return;
  // The edges are taken out and the sink is cleared before the region is built, so the drawing
  // done for the build cannot add edges to the list being read. With a null region the edges are
  // dropped, but the port is still restored.
  std::vector<Edge> edges = std::move(gCapture.edges);
  gCapture.port = nullptr;
  gSink = nullptr;
  if (region) BuildRegionFromEdges(edges, region);
  owner->PictureSlot = gCapture.savedPicture;
  owner->IntegerCoordinatesFlag = gCapture.savedFlag;
  gCapture = Capture{};
}

void CollectRegionEdge(float fx1, float fy1, float fx2, float fy2) {
  if (!gSink) return;
  const Edge e{RoundToInt16(fx1), RoundToInt16(fy1), RoundToInt16(fx2), RoundToInt16(fy2)};
  if (e.x1 == e.x2 && e.y1 == e.y2) return;
  // A vertical edge that shares an end with an earlier one in the same column is merged into it.
  // After 0 to 10, an edge 10 to 20 makes one of 0 to 20, while 10 to 4 goes back over it and
  // leaves 0 to 4. The newest edges are tried first.
  if (e.x1 == e.x2) {
    for (auto it = gSink->rbegin(); it != gSink->rend(); ++it) {
      Edge& c = *it;
      if (c.x1 != c.x2 || c.x1 != e.x1) continue;
      if (c.y1 == e.y1) {
        c.y1 = e.y2;
      } else if (c.y2 == e.y1) {
        c.y2 = e.y2;
      } else if (c.y1 == e.y2) {
        c.y1 = e.y1;
      } else if (c.y2 == e.y2) {
        c.y2 = e.y1;
      } else {
        continue;
      }
      return;
    }
  }
  // An outline of more edges than a region can ever hold is not kept.
  if (gSink->size() < 1000000) gSink->push_back(e);
}

// The right side is taken as the last column inside the shape, so that the
// region covers exactly the pixels the shape's rectangle holds.
int16_t CollectShapeOutline(int16_t kind, float left, float top, float right, float bottom,
                            float ovalWidth, float ovalHeight, int16_t startAngle, int16_t arcAngle) {
  // The result tells whether the kind is accepted, not whether edges were added: 0 for an unknown
  // kind, 1 for the others, even when nothing collects. Kind 5 is accepted but adds no edges.
  if (kind == 4 || kind > 5 || kind < 0) return 0;
  if (!gSink || kind == 5) return 1;
  right -= 1;
  switch (kind) {
    case 0:
      CollectRegionEdge(left, top, right, top);
      CollectRegionEdge(right, top, right, bottom);
      CollectRegionEdge(right, bottom, left, bottom);
      CollectRegionEdge(left, bottom, left, top);
      break;
    case 1: {
      // The corners can be no larger than the shape. Sides and arcs follow each other clockwise,
      // each starting where the last one ended, because DrawEdges finds predecessors by matching
      // end points. The top side ends at right - w / 2, which is where the first arc begins.
      const float w = std::min(right - left, ovalWidth), h = std::min(bottom - top, ovalHeight);
      CollectRegionEdge(left + w / 2, top, right - w / 2, top);
      AddArcEdges(right - w, top, right, top + h, 0, 90);
      CollectRegionEdge(right, top + h / 2, right, bottom - h / 2);
      AddArcEdges(right - w, bottom - h, right, bottom, 90, 90);
      CollectRegionEdge(right - w / 2, bottom, left + w / 2, bottom);
      AddArcEdges(left, bottom - h, left + w, bottom, 180, 90);
      CollectRegionEdge(left, bottom - h / 2, left, top + h / 2);
      AddArcEdges(left, top, left + w, top + h, -90, 90);
      break;
    }
    case 2:
      AddArcEdges(left, top, right, bottom, startAngle, arcAngle);
      break;
    case 3:
      AddArcEdges(left, top, right, bottom, 0, 360);
      break;
    default:
      break;
  }
  return 1;
}

// ---- Moving and scrolling ----

void MoveRectPixels(const Rect* rect, Point destination, RegionHandle mask) {
  GraphicsPort* port = GetQDThePort();
  if (!port || !rect || !Valid(mask)) return;
  const int16_t dh = static_cast<int16_t>(destination.h - rect->left);
  const int16_t dv = static_cast<int16_t>(destination.v - rect->top);
  if (dh == 0 && dv == 0) return;
  RegionHandle scratch = NewRgn();
  if (!scratch) return;
  // A pixel moves only if both its old and its new place lie in the mask, so the mask is shifted
  // back and intersected with itself. For columns 0 to 100 and a dh of 30, the shifted mask is -30
  // to 70, which leaves sources 0 to 70.
  CopyRgn(mask, scratch);
  OffsetRgn(scratch, static_cast<int16_t>(-dh), static_cast<int16_t>(-dv));
  RegionRows rows{};
  if (!SectRgn(scratch, mask, scratch) || !ReadRegionRows(scratch, &rows)) {
    DisposeRgn(scratch);
    return;
  }
  Rect r{};
  SectRect(rect, &rows.bounds, &r);
  const int32_t width = rect->right - rect->left;
  // When the pixels move down onto their own rectangle, the rows are copied from the bottom up;
  // from the top down, rows would be overwritten before they were read.
  const bool upwards = destination.v > rect->top && destination.v < rect->bottom &&
                       destination.h < rect->right && destination.h + width > rect->left;
  // The spans of each row, top to bottom, then copied in the safe order.
  std::vector<std::vector<int16_t>> spans;
  RowWalker walk(rows.rows);
  // The walker can only go down, while the copy may have to go up, so the spans of all rows are
  // gathered before the first pixel moves.
  for (int32_t y = r.top; y < r.bottom && !walk.failed; ++y) {
    walk.AdvanceTo(static_cast<int16_t>(y));
    std::vector<int16_t> row;
    for (const int16_t* s = walk.state.data(); *s != kRowEnd; s += 2) {
      const int16_t a = std::max(s[0], r.left), b = std::min(s[1], r.right);
      if (a < b) {
        row.push_back(a);
        row.push_back(b);
      }
    }
    spans.push_back(std::move(row));
  }
  CopyPixelRowProc copy = GetPixelProcTable().copyRow;
  BeginPixelAccess(r.left, r.top, r.right, r.bottom);
  const int32_t n = static_cast<int32_t>(spans.size());
  for (int32_t k = 0; k < n && copy; ++k) {
    const int32_t i = upwards ? n - 1 - k : k;
    const int16_t y = static_cast<int16_t>(r.top + i);
    const std::vector<int16_t>& row = spans[static_cast<size_t>(i)];
    for (size_t s = 0; s + 1 < row.size(); s += 2)
      copy(row[s], y, static_cast<int16_t>(row[s + 1] - 1), static_cast<int16_t>(row[s] + dh),
           static_cast<int16_t>(y + dv));
  }
  EndPixelAccess();
  DisposeRgn(scratch);
}

void ScrollRect(const Rect* rect, int16_t dh, int16_t dv, RegionHandle updateRgn) {
  GraphicsPort* port = GetQDThePort();
  if (dh == 0 && dv == 0) {
    if (updateRgn) SetEmptyRgn(updateRgn);
    return;
  }
  if (!port || !rect) return;
  const int16_t bl = port->PortBits.bounds.left, bt = port->PortBits.bounds.top;
  Rect r = *rect;
  OffsetRect(&r, static_cast<int16_t>(-bl), static_cast<int16_t>(-bt));
  Rect moved = r;
  // The part that stays visible is the rectangle intersected with itself moved back. For columns 0
  // to 100 and a dh of 30 that is 0 to 70, which lands on 30 to 100 and exposes 0 to 30.
  OffsetRect(&moved, static_cast<int16_t>(-dh), static_cast<int16_t>(-dv));
  Rect stays{};
  RegionHandle clip = GetClipCacheRegion();
  if (!clip) return;
  if (SectRect(&r, &moved, &stays))
    MoveRectPixels(&stays, Point{static_cast<int16_t>(stays.top + dv), static_cast<int16_t>(stays.left + dh)},
                   clip);
  RegionHandle exposed = NewRgn();
  RegionHandle shifted = NewRgn();
  if (exposed && shifted) {
    RectRgn(exposed, &r);
    SectRgn(exposed, GetClipCacheRegion(), exposed);
    CopyRgn(exposed, shifted);
    OffsetRgn(shifted, dh, dv);
    // What was inside the clipped rectangle and is not covered by its moved copy has been exposed.
    DiffRgn(exposed, shifted, exposed);
    // Everything so far was in bitmap coordinates. Drawing and the caller's update region need
    // local ones, so the bounds' corner is added back.
    OffsetRgn(exposed, bl, bt);
    if (port->IntegerCoordinatesFlag == 0) {
      EraseRgnF(exposed);
    } else {
      RecordingPause pause;
      PenColorState state{};
      GetPenAndColorState(&state);
      ApplyShapeVerbPen(kVerbErase);
      PaintRgnRows(exposed);
      SetPenAndColorState(&state);
      RecordRegion(port, 0x82, exposed);
    }
    if (updateRgn) CopyRgn(exposed, updateRgn);
  }
  DisposeRgn(exposed);
  DisposeRgn(shifted);
}

RegionHandle NewShapeOutlineRegion(int16_t kind, const Rect* rect, int16_t ovalWidth, int16_t ovalHeight,
                                   int16_t startAngle, int16_t arcAngle) {
  if (!rect) return nullptr;
  std::vector<Edge> edges;
  // The sink is swapped for a local list, so an outline can be built while a capture is open
  // without adding its edges to that capture.
  std::vector<Edge>* saved = gSink;
  gSink = &edges;
  CollectShapeOutline(kind, rect->left, rect->top, rect->right, rect->bottom, ovalWidth, ovalHeight,
                      startAngle, arcAngle);
  gSink = saved;
  RegionHandle region = NewRgn();
  // A region that grows too large comes back empty, not null; null is left for a missing rectangle
  // or a failed allocation. The caller owns the result.
  if (region && !BuildRegionFromEdges(edges, region)) SetEmptyRgn(region);
  return region;
}

RegionHandle NewPolylineRegion(const Point* points, int32_t count) {
  if (!points || count < 0) return nullptr;
  std::vector<Edge> edges;
  std::vector<Edge>* saved = gSink;
  gSink = &edges;
  for (int32_t i = 0; i + 1 < count; ++i)
    CollectRegionEdge(points[i].h, points[i].v, points[i + 1].h, points[i + 1].v);
  // The last point is joined to the first to close the figure. If the caller has already closed
  // it, this edge has no length and CollectRegionEdge drops it.
  if (count > 1) CollectRegionEdge(points[count - 1].h, points[count - 1].v, points[0].h, points[0].v);
  gSink = saved;
  RegionHandle region = NewRgn();
  if (region && !BuildRegionFromEdges(edges, region)) SetEmptyRgn(region);
  return region;
}
