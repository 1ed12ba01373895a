// The room each staff needs above its lines, from the ink of the laid-out
// pages: every page is drawn twice at a low resolution, once with the staves
// of its even places and once with those of its odd ones, so that of two
// staves one over the other each image holds one's ink alone. Per column,
// the upper staff's lowest ink and the lower staff's highest, over a width
// of two staff spaces, must keep a band apart. The page's first staff keeps
// the same band under the texts over the music and its ink off the paper's
// top edge: its whole system moves down.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engraving/drawing/drawing_helpers.h"
#include "engraving/drawing/drawn_tally.h"
#include "engraving/drawing/page_drawing.h"
#include "engraving/layout/page_layout.h"
#include "engraving/layout/view_modes.h"
#include "graphics/drawing/shapes.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "score/score_handles.h"
#include "score/time/measure_attributes.h"

namespace {

// Low enough to be cheap; raised up to four times for small staves, so
// that a staff space keeps a few pixels.
constexpr int16_t kMeasuringResolution = 72;
constexpr float kLeastSpacePixels = 3.5f;
// In staff spaces: the ink-free band kept between two staves' ink, the
// width over which each staff's ink counts as one column (so a mark beside
// a note keeps the band too), and the least distance of their lines.
constexpr double kInkClearance = 0.75;
constexpr double kInkColumnWidth = 2.0;
constexpr double kLeastLineDistance = 2.5;
// Ink kept off the paper's top edge, in millimetres.
constexpr double kLeastEdgeDistanceMm = 3.0;

struct StaffLines {
  int16_t staffIndex = -1;
  int16_t firstMeasure = 0;
  float top = 0, bottom = 0, spacing = 0;  // in the page's pixels
  int32_t lineCount = 0;
  int32_t left = 0, right = 0;
  int16_t systemStaff = -1;  // the system's first staff, which keeps its room on the page
};

struct Ink {
  const uint8_t* shade;  // one byte a pixel: 0 white, 1 grey, 2 dark
  int32_t width, height;
  uint8_t Shade(int32_t x, int32_t y) const { return shade[static_cast<size_t>(y) * static_cast<size_t>(width) + x]; }
  bool At(int32_t x, int32_t y) const { return Shade(x, y) == 2; }
};

// The page's pixels: dark under half-grey, grey (a thin line smoothed) under
// seven eighths.
std::vector<uint8_t> ShadePixels(const GraphicsPort* port, int32_t width, int32_t height) {
  std::vector<uint8_t> shade(static_cast<size_t>(width) * static_cast<size_t>(height));
  const auto* base = static_cast<const uint8_t*>(port->PixelBase);
  const size_t rowBytes = port->PortBits.rowBytes;
  for (int32_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(base + static_cast<size_t>(y) * rowBytes);
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t p = row[x];
      const uint32_t sum = ((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255);
      shade[static_cast<size_t>(y) * static_cast<size_t>(width) + x] = sum < 384 ? 2 : sum < 672 ? 1 : 0;
    }
  }
  return shade;
}

// The staff's lines where its own image draws them: rows inked over most of
// the system's width near where the layout puts them. Kept as they are when
// the image does not show as many lines.
void FindDrawnLines(const Ink& ink, int32_t lineCount, StaffLines* l) {
  const int32_t x0 = std::clamp(l->left, 0, ink.width), x1 = std::clamp(l->right, 0, ink.width);
  const int32_t reach = static_cast<int32_t>(std::ceil(2 * l->spacing));
  const int32_t y0 = std::clamp(static_cast<int32_t>(l->top) - reach, 0, ink.height);
  const int32_t y1 = std::clamp(static_cast<int32_t>(l->bottom) + reach + 1, 0, ink.height);
  if (x1 - x0 < 8 || lineCount < 2) return;
  std::vector<float> rows;  // the lines' centres
  int32_t runStart = -1;
  for (int32_t y = y0; y <= y1; ++y) {
    int32_t inked = 0;
    if (y < y1)
      for (int32_t x = x0; x < x1; ++x) inked += ink.Shade(x, y) != 0;
    const bool line = y < y1 && inked * 10 >= (x1 - x0) * 6;
    if (line && runStart < 0) runStart = y;
    if (!line && runStart >= 0) {
      rows.push_back((runStart + y - 1) / 2.0f);
      runStart = -1;
    }
  }
  if (static_cast<int32_t>(rows.size()) != lineCount) return;
  l->top = rows.front();
  l->bottom = rows.back();
  l->spacing = (rows.back() - rows.front()) / static_cast<float>(lineCount - 1);
}

// The pixels the lower staff needs to move down so that the upper staff's
// ink (drawn alone in `upperInk`) and the lower staff's (in `lowerInk`)
// keep apart between the upper staff's bottom line and the lower staff's top
// line. Columns inked from one to the other in both together are bar lines
// and the like, joined on purpose, and are left out.
int32_t NeededBetween(const Ink& upperInk, const Ink& lowerInk, const StaffLines& upper, const StaffLines& lower) {
  const double space = std::max({upper.spacing, lower.spacing, 1.0f});
  const int32_t height = upperInk.height, width = upperInk.width;
  const int32_t y0 = std::clamp(static_cast<int32_t>(std::lround(upper.bottom)) + 2, 0, height);
  const int32_t y1 = std::clamp(static_cast<int32_t>(std::lround(lower.top)) - 1, 0, height);  // exclusive
  const int32_t x0 = std::clamp(std::max(upper.left, lower.left), 0, width);
  const int32_t x1 = std::clamp(std::min(upper.right, lower.right), 0, width);
  const int32_t lineGap = static_cast<int32_t>(std::lround(lower.top - upper.bottom));
  const int32_t need = std::max(0, static_cast<int32_t>(std::ceil(kLeastLineDistance * space)) - lineGap);
  const int32_t cols = x1 - x0;
  if (y1 <= y0 || cols <= 0) return need;
  // Per column: the upper staff's lowest ink, the lower staff's highest.
  std::vector<int32_t> lowUpper(static_cast<size_t>(cols), y0 - 1), highLower(static_cast<size_t>(cols), y1);
  std::vector<bool> through(static_cast<size_t>(cols), false);
  for (int32_t x = x0; x < x1; ++x) {
    bool all = true;
    const size_t c = static_cast<size_t>(x - x0);
    for (int32_t y = y0; y < y1; ++y) {
      const bool a = upperInk.At(x, y), b = lowerInk.At(x, y);
      all = all && (a || b);
      if (a) lowUpper[c] = y;
      if (b && highLower[c] == y1) highLower[c] = y;
    }
    if (all)
      for (int32_t d = -1; d <= 1; ++d)
        if (x + d >= x0 && x + d < x1) through[static_cast<size_t>(x + d - x0)] = true;
  }
  // Each column stands for the width around it; a column without one
  // staff's ink has that staff's lines as its edge.
  const int32_t half = std::max(1, static_cast<int32_t>(std::lround(kInkColumnWidth * space / 2)));
  const int32_t clearance = static_cast<int32_t>(std::ceil(kInkClearance * space));
  int32_t overlap = 0;
  for (int32_t c = 0; c < cols; ++c) {
    int32_t low = y0 - 1, high = y1;
    for (int32_t d = std::max(0, c - half); d <= std::min(cols - 1, c + half); ++d) {
      if (through[static_cast<size_t>(d)]) continue;
      low = std::max(low, lowUpper[static_cast<size_t>(d)]);
      high = std::min(high, highLower[static_cast<size_t>(d)]);
    }
    overlap = std::max(overlap, low + 1 + clearance - high);
  }
  return std::max(need, overlap);
}

bool InAny(const std::vector<Rect>& boxes, int32_t x, int32_t y) {
  return std::any_of(boxes.begin(), boxes.end(),
                     [&](const Rect& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; });
}

// The pixels the page's first staff needs to move down so that its ink
// keeps the band below the texts over the music (the title, the composer,
// the page's texts: the ink inside their boxes that both images hold, where
// the staff's own ink is in `own` alone) and stays below `topLimit`.
int32_t NeededBelowTop(const Ink& own, const Ink& other, const StaffLines& l, const std::vector<Rect>& texts,
                       int32_t topLimit) {
  const double space = std::max(l.spacing, 1.0f);
  const int32_t height = own.height, width = own.width;
  const int32_t y1 = std::clamp(static_cast<int32_t>(std::lround(l.top)) - 1, 0, height);  // exclusive
  const int32_t textEnd = y1;
  const int32_t x0 = std::clamp(l.left + static_cast<int32_t>(std::ceil(space)), 0, width);
  const int32_t x1 = std::clamp(l.right, 0, width);
  const int32_t cols = x1 - x0;
  if (y1 <= 0 || cols <= 0) return 0;
  std::vector<int32_t> highOwn(static_cast<size_t>(cols), y1), lowText(static_cast<size_t>(cols), -1);
  for (int32_t x = x0; x < x1; ++x) {
    const size_t c = static_cast<size_t>(x - x0);
    for (int32_t y = 0; y < y1; ++y) {
      const bool a = own.At(x, y), b = other.At(x, y);
      if (a && !b && highOwn[c] == y1) highOwn[c] = y;
      if (a && b && y < textEnd && InAny(texts, x, y)) lowText[c] = y;
    }
  }
  const int32_t half = std::max(1, static_cast<int32_t>(std::lround(kInkColumnWidth * space / 2)));
  const int32_t clearance = static_cast<int32_t>(std::ceil(kInkClearance * space));
  int32_t need = 0;
  for (int32_t c = 0; c < cols; ++c) {
    int32_t low = -1, high = y1;
    for (int32_t d = std::max(0, c - half); d <= std::min(cols - 1, c + half); ++d) {
      low = std::max(low, lowText[static_cast<size_t>(d)]);
      high = std::min(high, highOwn[static_cast<size_t>(d)]);
    }
    if (high >= y1) continue;
    if (low >= 0) need = std::max(need, low + 1 + clearance - high);
    need = std::max(need, topLimit - high);
  }
  return need;
}

}  // namespace

bool MeasureStaffInkRoom(DocumentRecord* document) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score) return false;
  GraphicsPort* savedPort = GetCurrentPort();
  const int16_t savedResolution = (*score)->pageViewResolution;
  const Rect savedView = document->viewRect;
  const int32_t savedH = document->scrollH, savedV = document->scrollV;
  document->viewRect = Rect{0, 0, 0, 0};
  document->scrollH = 0;
  const int32_t count = GetScorePageCount(score);
  // The resolution that gives the smallest staff space a few pixels.
  float smallest = 0;
  for (int32_t i = 0; i < (*score)->staffCount; ++i)
    if (StaffHandle staff = GetScoreStaff(score, i)) {
      const float points = (*staff)->lineSpacing72 > 0 ? (*staff)->lineSpacing72 : (*staff)->lineSpacing / 10.0f;
      if (points > 0 && (smallest == 0 || points < smallest)) smallest = points;
    }
  (*score)->pageViewResolution = kMeasuringResolution;
  float pointsToWindow = GetPageViewFactor(document) * std::max<int16_t>(GetPageLayoutResolution(score), 1) / 72.0f;
  if (smallest > 0 && pointsToWindow > 0 && smallest * pointsToWindow < kLeastSpacePixels) {
    const int32_t factor = std::clamp(static_cast<int32_t>(std::ceil(kLeastSpacePixels / (smallest * pointsToWindow))), 1, 4);
    (*score)->pageViewResolution = static_cast<int16_t>(kMeasuringResolution * factor);
    pointsToWindow *= static_cast<float>(factor);
  }
  bool gained = false;
  for (int32_t p = 0; p < count && pointsToWindow > 0; ++p) {
    if (!ScrollPageViewToPage(document, p)) break;
    PageRecord* page = GetScorePage(score, p);
    if (!page) continue;
    const int32_t w = page->paperWindow.right - page->paperWindow.left;
    const int32_t h = page->paperWindow.bottom - page->paperWindow.top;
    if (w <= 0 || h <= 0 || w > 8000 || h > 8000) continue;
    // The staves on the page, top to bottom, in the page's pixels.
    std::vector<StaffLines> lines;
    for (int32_t b = 0; b < CountPageBlocks(page); ++b) {
      PageSystemRecord* s = GetPageBlock(page, b);
      if (s->kind != kBlockMusicSystem) continue;
      for (int32_t k = 0; k < CountSystemStaves(s); ++k) {
        const PageSystemStaffEntry* e = GetSystemStaff(s, k);
        StaffHandle staff = GetScoreStaff(score, e->staffIndex);
        if (!staff || e->textOnly || (*staff)->lineCount <= 0 || (*staff)->geometry.heightInSpaces <= 0) continue;
        if (k > 0 && GetSystemStaff(s, k - 1)->joinedWithNext) continue;  // shares the lines above
        const float points = (*staff)->lineSpacing72 > 0 ? (*staff)->lineSpacing72 : (*staff)->lineSpacing / 10.0f;
        StaffLines l;
        l.staffIndex = e->staffIndex;
        l.systemStaff = GetSystemStaff(s, 0)->staffIndex;
        l.firstMeasure = s->firstMeasure;
        l.spacing = points * pointsToWindow;
        l.bottom = e->viewRect.top + e->topLineOffset * pointsToWindow - page->paperWindow.top;
        l.top = l.bottom - (*staff)->geometry.heightInSpaces * l.spacing;
        l.lineCount = (*staff)->geometry.heightInSpaces + 1;
        l.left = s->viewRect.left - page->paperWindow.left;
        l.right = s->viewRect.right - page->paperWindow.left;
        lines.push_back(l);
      }
    }
    if (lines.empty()) continue;
    // The staves of even places, then of odd ones: each image holds one of
    // two neighbours' ink.
    std::vector<uint8_t> shade[2];
    // The boxes of the texts the page draws over its music, in the image's pixels.
    std::vector<Rect> texts;
    for (int parity = 0; parity < 2; ++parity) {
      GraphicsPort* port = NewOffscreenOfDepth(static_cast<int16_t>(w), static_cast<int16_t>(h), 32);
      if (!port) break;
      SetGWorld(port);
      const Rect all{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
      EraseRect(&all);
      SetPageStaffParity(parity);
      DrawnTally tally;
      const bool tallying = parity == 0 && !IsTallyingDrawing();
      if (tallying) StartDrawnTally(&tally);
      DrawPage(document, p + 1, p + 1, count);
      if (tallying) {
        StartDrawnTally(nullptr);
        for (const auto& [text, r] : tally.textBoxes)
          texts.push_back(Rect{static_cast<int16_t>(r.top - page->paperWindow.top),
                               static_cast<int16_t>(r.left - page->paperWindow.left),
                               static_cast<int16_t>(r.bottom - page->paperWindow.top),
                               static_cast<int16_t>(r.right - page->paperWindow.left)});
      }
      SetPageStaffParity(-1);
      shade[parity] = ShadePixels(port, w, h);
      SetGWorld(savedPort);
      DisposeGWorld(port);
    }
    if (shade[1].empty()) break;
    const Ink ink[2] = {Ink{shade[0].data(), w, h}, Ink{shade[1].data(), w, h}};
    for (size_t i = 0; i < lines.size(); ++i) FindDrawnLines(ink[i & 1], lines[i].lineCount, &lines[i]);
    // Ink may stand in the top margin (high notes do) but not at the paper's edge.
    const int32_t topLimit = static_cast<int32_t>(std::ceil(kLeastEdgeDistanceMm / 25.4 * 72 * pointsToWindow));
    // The page's first staff against what stands above it, then each staff
    // against the one above.
    for (size_t i = 0; i < lines.size(); ++i) {
      const StaffLines& lower = lines[i];
      int32_t need = 0;
      if (i == 0) {
        need = NeededBelowTop(ink[0], ink[1], lower, texts, topLimit);
      } else {
        const StaffLines& upper = lines[i - 1];
        if (!(upper.bottom < lower.top)) continue;
        // The places count from 0 on the page, as the drawing counts them.
        need = NeededBetween(ink[(i - 1) & 1], ink[i & 1], upper, lower);
      }
      if (need <= 0) continue;
      const bool systemStart = i == 0 || lower.firstMeasure != lines[i - 1].firstMeasure;
      // The page's first system moves down whole, the texts over its staff
      // with it; below it a staff's lines move down in its band.
      const uint32_t event = i == 0 ? kTopRoomEvent : kInkRoomEvent;
      StaffHandle staff = GetScoreStaff(score, i == 0 ? lower.systemStaff : lower.staffIndex);
      if (!staff) continue;
      const int32_t given = std::max(0, FindStaffMeasureEvent(staff, event, lower.firstMeasure, lower.firstMeasure));
      // Between systems the spreading's share stood there too: the room
      // takes its place (page_pass_spreading.cpp), so it is counted in.
      const double had = systemStart && i > 0 ? std::max<double>(given, page->spreadPoints) : given;
      // A staff's drawing moves its lines by the room at its own rounded
      // scale, a little short of the page's at small sizes: a tenth and a
      // point more keep the band where the drawing lands. At most about five
      // staff heights, whatever the ink: a stray mark far off its staff does
      // not empty the page.
      const int32_t total = std::min(static_cast<int32_t>(std::ceil(had + 1.1 * need / pointsToWindow)) + 1, 200);
      if (total > given && SetStaffMeasureEvent(staff, event, lower.firstMeasure, total)) gained = true;
    }
  }
  (*score)->pageViewResolution = savedResolution;
  document->viewRect = savedView;
  document->scrollH = savedH;
  document->scrollV = savedV;
  if (savedPort) SetGWorld(savedPort);
  return gained;
}
