#include "player/view/karaoke/voice_strip.h"

#include <algorithm>
#include <vector>

#include "engraving/drawing/page_drawing.h"
#include "engraving/drawing/staff_group_drawing.h"
#include "engraving/layout/staff_measure_geometry.h"
#include "foundation/saturate.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/bitmap_transfer.h"
#include "graphics/pixels/offscreen.h"
#include "score/links/link_geometry.h"
#include "score/objects/text_items.h"
#include "score/score_handles.h"
#include "score/score_resolution.h"
#include "score/time/measure_table.h"

namespace {

constexpr int32_t kLeftMargin = 4;
// Below the lyrics band's line: its text and descenders.
constexpr int32_t kLyricsRoom = 12;
// The cached line: a few strips wide, within what a port's coordinates hold.
constexpr int32_t kLeastImageWidth = 1024;
constexpr int32_t kMostImageWidth = 8192;

RGBColor StripRgb(uint32_t rgb) {
  return RGBColor{static_cast<uint16_t>(((rgb >> 16) & 0xFF) * 257), static_cast<uint16_t>(((rgb >> 8) & 0xFF) * 257),
                  static_cast<uint16_t>((rgb & 0xFF) * 257)};
}

struct StripCache {
  ScoreHandle score = nullptr;
  StaffHandle staff = nullptr;
  int16_t height = 0;
  int16_t resolution = 0;
  uint32_t background = 0;
  int32_t left = 0;   // the line position of the image's first column
  int32_t width = 0;
  GWorldPtr image = nullptr;
  // The staff's clef and key before the measure at the strip's left edge,
  // put there once the line's start has scrolled by.
  GWorldPtr header = nullptr;
  int32_t headerWidth = 0;
  int32_t headerMeasure = -1;
  int32_t builds = 0;
};
StripCache gCache;

void FreeImages() {
  if (gCache.image) DisposeGWorld(gCache.image);
  if (gCache.header) DisposeGWorld(gCache.header);
  gCache.image = gCache.header = nullptr;
  gCache.width = gCache.headerWidth = 0;
  gCache.headerMeasure = -1;
}

// While alive, the score reads its single-line table at the strip's
// resolution and the staff has that resolution's metrics; everything the
// staff's drawing state held comes back afterwards.
class LineLayoutScope {
 public:
  LineLayoutScope(ScoreHandle score, StaffHandle staff, int16_t resolution)
      : score_(score), staff_(staff), mode_((*score)->scoreViewMode), resolution_(GetResolution()) {
    const StaffRecord& s = **staff;
    frame_ = s.frame;
    geometry_ = s.geometry;
    lineSpacingOut_ = s.lineSpacingOut;
    headWidthOut_ = s.headWidthOut;
    lineSpacing72_ = s.lineSpacing72;
    headerWidth_ = s.headerWidth;
    bands_ = s.textBands;
    scoreHeader_ = (*score)->headerWidth;
    (*score)->scoreViewMode = 0;
    SetResolution(resolution);
    if (auto update = (*staff)->kindHandlers.UpdateMetrics) update(staff);
    // The line's header is this staff's alone: the texts and bands are
    // placed after the score's header width.
    (*score)->headerWidth = SaturateToInt16(std::max<int32_t>((*staff)->headerWidth, ScaleToResolution(16) + 10));
  }
  ~LineLayoutScope() {
    SetResolution(resolution_);
    (*score_)->scoreViewMode = mode_;
    (*score_)->headerWidth = scoreHeader_;
    if (auto update = (*staff_)->kindHandlers.UpdateMetrics) update(staff_);
    StaffRecord& s = **staff_;
    s.frame = frame_;
    s.geometry = geometry_;
    s.lineSpacingOut = lineSpacingOut_;
    s.headWidthOut = headWidthOut_;
    s.lineSpacing72 = lineSpacing72_;
    s.headerWidth = headerWidth_;
    s.textBands = bands_;
  }
  LineLayoutScope(const LineLayoutScope&) = delete;
  LineLayoutScope& operator=(const LineLayoutScope&) = delete;

 private:
  ScoreHandle score_;
  StaffHandle staff_;
  int32_t mode_;
  int16_t resolution_;
  Rect frame_{};
  StaffGeometry geometry_{};
  float lineSpacingOut_ = 0, headWidthOut_ = 0, lineSpacing72_ = 0;
  int16_t headerWidth_ = 0, scoreHeader_ = 0;
  StaffTextBands bands_{};
};

// The header's room before the first measure, inside the scope.
int32_t HeaderRoom(ScoreHandle score) { return kLeftMargin + (*score)->headerWidth; }

// The line position of a score tick, inside the scope.
int32_t LineXOfScoreTick(ScoreHandle score, int32_t tick) {
  return HeaderRoom(score) + TimeToXPosition(score, tick);
}

// The staff placed in a port `height` high: its lines with two spaces
// above them and its lyrics below, as one block centred.
void PlaceStaffInStrip(StaffHandle staff, int32_t height, int32_t right) {
  StaffRecord& s = **staff;
  const int32_t space = static_cast<int32_t>(s.lineSpacingOut);
  const int32_t linesHeight = space * std::max<int16_t>(s.geometry.heightInSpaces, 0);
  const int32_t blockTop = s.geometry.refLineDistanceOut - linesHeight - 2 * space;
  const int32_t blockBottom = (s.textBands.lyricsBandOn && s.textBands.showLyrics)
                                  ? std::max(s.geometry.refLineDistanceOut + 2 * space,
                                             s.geometry.lyricsBandOffsetOut + kLyricsRoom)
                                  : s.geometry.refLineDistanceOut + 2 * space;
  const int32_t top = (height - (blockBottom - blockTop)) / 2 - blockTop;
  s.frame = Rect{SaturateToInt16(top), kLeftMargin, SaturateToInt16(top + s.geometry.bodyHeightOut),
                 SaturateToInt16(right)};
  PlaceStaffTextBands(staff);
  SetStaffGroupEdges(staff);
}

// The line from `left` drawn into a new port `width` x `height`, inside the
// scope; with headerMeasure 0 or more, only the header the staff has before
// that measure.
GWorldPtr DrawLine(ScoreHandle score, StaffHandle staff, int32_t left, int32_t width, int32_t height,
                   uint32_t background, int32_t headerMeasure) {
  GWorldPtr port = NewGWorld(SaturateToInt16(width), SaturateToInt16(height), 32);
  if (!port) return nullptr;
  // Painted opaque all over: copies out of it need no mask from its alpha,
  // which would cost the whole image's pixels at every play tick.
  port->GWorldAlphaFlag = 0;
  GraphicsPort* target = GetCurrentPort();
  SetGWorld(port);
  const Rect all{0, 0, SaturateToInt16(height), SaturateToInt16(width)};
  const RGBColor back = StripRgb(background);
  RGBForeColor(&back);
  PaintRect(&all);
  ForeColor(33);
  PlaceStaffInStrip(staff, height, width);
  const int32_t count = (*score)->measureCount;
  if (count > 0) {
    const int32_t header = HeaderRoom(score);
    const bool headerOnly = headerMeasure >= 0;
    if (headerOnly) left = GetMeasureXStart(score, std::min(headerMeasure, count - 1));
    const int32_t t0 = XPositionToTime(score, std::max(0, left - header));
    const int32_t t1 = XPositionToTime(score, std::max(0, left + width - header));
    const int32_t first =
        headerOnly ? std::min(headerMeasure, count - 1) : std::clamp(FindMeasureAtTime(score, t0), 0, count - 1);
    const int32_t end =
        headerOnly ? first + 1 : std::clamp(FindMeasureAtTime(score, t1) + 1, first + 1, count);
    if (headerOnly) {
      // The lines and the clef and key the staff has at that measure, without its name.
      StaffRecord& st = **staff;
      const Rect frame = st.frame;
      const int32_t tick = static_cast<int32_t>(GetMeasureStartTime(score, first));
      st.kindHandlers.DrawStaffLines(staff, &frame, frame.left, &all, tick, 1);
      (*staff)->kindHandlers.DrawStaffHeader(staff, &frame, &all, tick, first == 0 ? 1 : 0);
    } else {
      std::vector<int16_t> xs;
      for (int32_t m = first; m <= end; ++m)
        xs.push_back(SaturateToPlaneInt16(int64_t{header} + GetMeasureXStart(score, m) - left));
      DrawStaffRange(staff, &all, first, end, xs.data(), first == 0, first == 0);
    }
    FlushPendingTies(score);
  }
  PenNormal();
  SetGWorld(target);
  return port;
}

// The cache made to cover the stretch [left, left + width) of the line.
bool CoverStretch(ScoreHandle score, StaffHandle staff, int16_t resolution, int32_t left, int32_t width,
                  int32_t height, uint32_t background) {
  const bool same = gCache.score == score && gCache.staff == staff && gCache.height == height &&
                    gCache.resolution == resolution && gCache.background == background;
  if (same && gCache.image && left >= gCache.left && left + width <= gCache.left + gCache.width) return true;
  if (!same) FreeImages();
  if (gCache.image) DisposeGWorld(gCache.image);
  gCache.image = nullptr;
  gCache.score = score;
  gCache.staff = staff;
  gCache.height = static_cast<int16_t>(height);
  gCache.resolution = resolution;
  gCache.background = background;
  // Never narrower than the strip (a port's width fits 16 bits, as the strip's does).
  const int32_t imageWidth = std::max(std::clamp(4 * width, kLeastImageWidth, kMostImageWidth), width);
  // A strip of the stretch before it too, for a play position moved back.
  gCache.left = std::max(0, left - std::min(width, imageWidth - width));
  gCache.width = imageWidth;
  gCache.image = DrawLine(score, staff, gCache.left, imageWidth, height, background, -1);
  gCache.headerWidth = HeaderRoom(score);
  ++gCache.builds;
  return gCache.image != nullptr;
}

}  // namespace

VoiceStripPlace PlaceVoiceStrip(int32_t x, int32_t width) {
  const int32_t left = x - width / 2;
  if (left < 0) return VoiceStripPlace{0, x};
  return VoiceStripPlace{left, width / 2};
}

int32_t VoiceStripLineX(ScoreHandle score, StaffHandle staff, int32_t playTick) {
  if (!score || !*score || !staff || !*staff) return 0;
  LineLayoutScope scope(score, staff, 72);
  return LineXOfScoreTick(score, PlayTimeToScoreTime(score, std::max(playTick, 0)));
}

void DrawStaffStrip(ScoreHandle score, StaffHandle staff, int16_t displaySize, const Rect* rect, int32_t playTick,
                    uint32_t background, uint32_t cursorColour) {
  if (!score || !*score || !staff || !*staff || !rect || EmptyRect(rect)) return;
  GraphicsPort* target = GetCurrentPort();
  if (!target) return;
  const int32_t width = rect->right - rect->left, height = rect->bottom - rect->top;
  const int16_t resolution = std::max<int16_t>(displaySize, 1);
  VoiceStripPlace place{0, 0};
  int32_t header = 0, leftMeasure = 0;
  bool covered = false;
  const bool same = gCache.image && gCache.score == score && gCache.staff == staff && gCache.height == height &&
                    gCache.resolution == resolution && gCache.background == background;
  if (same) {
    // The common case, every play tick: the line's table read at the
    // strip's resolution, the staff left alone.
    const int32_t mode = (*score)->scoreViewMode;
    const int16_t saved = GetResolution();
    (*score)->scoreViewMode = 0;
    SetResolution(resolution);
    const int32_t x = gCache.headerWidth + TimeToXPosition(score, PlayTimeToScoreTime(score, std::max(playTick, 0)));
    place = PlaceVoiceStrip(x, width);
    leftMeasure = FindMeasureAtTime(score, XPositionToTime(score, std::max(0, place.left)));
    SetResolution(saved);
    (*score)->scoreViewMode = mode;
    covered = place.left >= gCache.left && place.left + width <= gCache.left + gCache.width;
    header = gCache.headerWidth;
  }
  if (!covered) {
    LineLayoutScope scope(score, staff, resolution);
    const int32_t x = LineXOfScoreTick(score, PlayTimeToScoreTime(score, std::max(playTick, 0)));
    place = PlaceVoiceStrip(x, width);
    leftMeasure = FindMeasureAtTime(score, XPositionToTime(score, std::max(0, place.left)));
    covered = CoverStretch(score, staff, resolution, place.left, width, height, background);
    header = gCache.headerWidth;
  }
  // The header of the measure now at the left edge, drawn when it changes.
  if (covered && place.left > 0 && leftMeasure != gCache.headerMeasure) {
    LineLayoutScope scope(score, staff, resolution);
    if (gCache.header) DisposeGWorld(gCache.header);
    gCache.header = DrawLine(score, staff, 0, gCache.headerWidth, height, background, std::max(leftMeasure, 0));
    gCache.headerMeasure = leftMeasure;
  }
  SetGWorld(target);
  if (!covered) {
    const RGBColor back = StripRgb(background);
    EraseRectWithColor(rect, &back);
    return;
  }
  const int16_t from = SaturateToInt16(place.left - gCache.left);
  const Rect source{0, from, SaturateToInt16(height), SaturateToInt16(from + width)};
  ForeColor(33);
  BackColor(30);
  CopyBits(GetPortBitMapForCopyBits(gCache.image), GetPortBitMapForCopyBits(target), &source, rect, 0, nullptr);
  // Past the line's start the clef and key stay at the left edge.
  if (place.left > 0 && gCache.header && header < width) {
    const Rect headerSource{0, 0, SaturateToInt16(height), SaturateToInt16(header)};
    const Rect headerRect{rect->top, rect->left, rect->bottom, SaturateToInt16(rect->left + header)};
    CopyBits(GetPortBitMapForCopyBits(gCache.header), GetPortBitMapForCopyBits(target), &headerSource, &headerRect,
             0, nullptr);
  }
  const int16_t cx = SaturateToInt16(rect->left + place.cursor);
  const Rect cursor{rect->top, cx, rect->bottom, SaturateToInt16(cx + 2)};
  const RGBColor colour = StripRgb(cursorColour), half{0x8000, 0x8000, 0x8000};
  OpColor(&half);
  RGBForeColor(&colour);
  PenMode(32);
  PaintRect(&cursor);
  PenNormal();
  ForeColor(33);
}

void DisposeStaffStripCache() {
  FreeImages();
  gCache = StripCache{.builds = gCache.builds};
}

int32_t StaffStripCacheBuilds() { return gCache.builds; }
