/*
 * Records one page of the score into a picture and replays that picture scaled, scrolled and
 * centred in the current port. Recording leaves its frame in instance->pageFrame; drawing divides
 * by that frame to get its scale, so a page has to be recorded before its picture is drawn.
 * Drawing also settles a requested zoom fit into in.zoom and stores the scroll, centring and scale
 * results on the instance. The page lookups turn a playback time into a 1-based page number, with
 * 0 for none. The two rectangle helpers depend on nothing else here.
 */
#include "player/view/page_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engraving/drawing/page_drawing.h"
#include "engraving/layout/page_layout.h"
#include "engraving/layout/view_modes.h"
#include "engraving/music_font/music_font.h"
#include "engraving/page_items/measure_number_bar.h"
#include "engraving/resolution.h"
#include "foundation/saturate.h"
#include "foundation/time/time_services.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/bitmap_transfer.h"
#include "graphics/pixels/offscreen.h"
#include "pictures/picture_recorder.h"
#include "pictures/picture_text_comments.h"
#include "playback/transport.h"
#include "player/instance/document_loading.h"
#include "player/instance/playback_history.h"
#include "player/instance/player_instance.h"
#include "player/player_state.h"
#include "player/view/view_layout.h"
#include "score/document_record.h"
#include "score/score_record.h"
#include "score/time/measure_table.h"

namespace {

constexpr RGBColor kWhite{65535, 65535, 65535};
constexpr RGBColor kBlack{0, 0, 0};
constexpr RGBColor kOtherPaper{0xEE00, 0xEE00, 0xDD00};

// Baselines come from the font's own metrics, rounded up so that lines do not touch. With ascent
// 11.2, descent 3 and leading 0.5, the step is 15; in a frame starting at 0, the baselines fall at
// 16, 31 and 46. Lines are not wrapped to the frame's width.
void RecordNotice(const Rect& frame) {
  RGBForeColor(&kBlack);
  RGBBackColor(&kWhite);
  Rect text = frame;
  InsetRect(&text, 4, 4);
  TextFont(3);
  TextSize(12);
  TextFace(0);
  const char* lines[] = {"The 'Sbrevina.ttf' is not installed in your System font folder.",
                         ("Please install again a complete version of the Vantrel Music Plug-In and restart your "
                          "computer."),
                         "Click the '?' button above to get more details."};
  FontInfoF info{};
  GetFontInfo(&info);
  const int16_t step = static_cast<int16_t>(std::ceil(info.ascent + info.descent + info.leading));
  int16_t y = static_cast<int16_t>(text.top + std::ceil(info.ascent));
  for (const char* line : lines) {
    MoveTo(text.left, y);
    DrawText(line, 0, static_cast<int32_t>(std::strlen(line)));
    y = static_cast<int16_t>(y + step);
  }
}

// The decision to lock is taken once, at construction, and kept in held_, so the destructor
// unlocks exactly when the constructor locked, even if another document has become the playing one
// in between. A null document never locks. Copying is deleted because a copy would unlock a second
// time.
class SynthMutexWhilePlaying {
 public:
  explicit SynthMutexWhilePlaying(DocumentRecord* document) : held_(document && GetPlayingContainer() == document) {
    if (held_) LockSynthMutex();
  }
  ~SynthMutexWhilePlaying() {
    if (held_) UnlockSynthMutex();
  }
  SynthMutexWhilePlaying(const SynthMutexWhilePlaying&) = delete;
  SynthMutexWhilePlaying& operator=(const SynthMutexWhilePlaying&) = delete;

 private:
  bool held_;
};

}  // namespace

PictureHandle PlugInCreatePictPage(PlayerInstance* instance, DocumentRecord* document, int16_t page, Rect* frame) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  *frame = Rect{0, 0, 0, 0};
  // Leaves before the mutex is taken and before the score is touched, so there is nothing to put
  // back; the caller gets an empty frame.
  if (!score) return nullptr;
  // Recording a page switches the score to its page mode, lays it out and
  // writes drawing state into its symbols, all of which the render thread
  // reads while the document plays: it waits meanwhile.
  SynthMutexWhilePlaying shared(document);
  // Mode and resolution belong to the score itself, not to this recording, so each exit below has
  // to write both back.
  const int32_t savedMode = (*score)->scoreViewMode;
  const int16_t savedResolution = (*score)->pageViewResolution;
  GraphicsPort* savedPort = nullptr;
  GetPort(&savedPort);
  PlayerDebugLog("PlugInCreatePictPage on %8lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(instance)));
  (*score)->scoreViewMode = 2;
  PictureHandle picture = nullptr;
  GWorldPtr port = nullptr;
  if (WasMusicFontFound()) {
    // Recorded at 72 dpi: the size of a page picture does not depend on the view's zoom.
    (*score)->pageViewResolution = 72;
    Rect paper{0, 0, 0, 0};
    // Pages count from 1 here but from 0 in the layout calls, hence page - 1. If the page is out
    // of range or has no record, paper stays empty and the fallback frame below is used.
    if (page >= 1 && ScrollPageViewToPage(document, page - 1))
      if (const PageRecord* record = GetScorePage(score, page - 1)) paper = record->paperWindow;
    // The recording port holds the page, which the drawing clips to.
    port = NewGWorld(static_cast<int16_t>(std::max<int32_t>(paper.right, 8)),
                     static_cast<int16_t>(std::max<int32_t>(paper.bottom, 8)), 32);
    // The port has not been switched yet, so only the two score fields need restoring here.
    // instance->pageFrame keeps its earlier value.
    if (!port) {
      (*score)->scoreViewMode = savedMode;
      (*score)->pageViewResolution = savedResolution;
      return nullptr;
    }
    SetGWorld(port);
    instance->pageRect = paper;
    Rect f = paper;
    if (EmptyRect(&f)) {
      // Rect lists top, left, bottom, right, so this is 7008 high and 4950 wide before the
      // division. A zoom of zero or less is replaced by 1 so that it cannot be a divisor.
      f = Rect{0, 0, 7008, 4950};
      DivideRectByZoom(&f, document->zoom > 0 ? document->zoom : 1.0f);
    }
    *frame = f;
    picture = OpenPicture(&f);
    if (picture) {
      RGBForeColor(&kBlack);
      RGBBackColor(&kWhite);
      if (instance->loopStartMeasure >= 0) {
        // The end measure belongs to the loop, hence the + 1. Both ends sit 3 units early: with
        // measures starting at 0, 4096 and 8192, a loop over measure 1 alone selects 4093 to 8189.
        SetScoreSelection(document, 1, GetMeasureStartTime(score, instance->loopStartMeasure) - 3, 0,
                          GetMeasureStartTime(score, instance->loopEndMeasure + 1) - 3, 9999);
      } else {
        (*score)->hasSelection = 0;
      }
      // FIXME(issue 91): the measure-number option and the display flags reach
      // the drawing once the page drawing reads them.
      const int32_t count = CountPages(score);
      // Pages show the measure-number bar without its marker icons.
      SetMeasureNumberBarMarkers(false);
      DrawPage(document, page, page, count);
      SetMeasureNumberBarMarkers(true);
      RGBForeColor(&kBlack);
      ClosePicture();
    }
  } else {
    // Without the music font the notice takes the size of the view window instead of the paper,
    // and the score's resolution is left alone.
    const Rect f{0, 0, ViewWindowBottom(instance), ViewWindowRight(instance)};
    *frame = f;
    port = NewGWorld(std::max<int16_t>(f.right, 8), std::max<int16_t>(f.bottom, 8), 32);
    if (port) SetGWorld(port);
    picture = port ? OpenPicture(&f) : nullptr;
    if (picture) {
      RecordNotice(f);
      ClosePicture();
    }
  }
  // The caller's port becomes current again before the recording port is disposed of, so the
  // current port never refers to a freed one.
  SetGWorld(savedPort);
  if (port) DisposeGWorld(port);
  (*score)->scoreViewMode = savedMode;
  (*score)->pageViewResolution = savedResolution;
  // DrawPagePicture reads this frame as the page's unscaled size.
  instance->pageFrame = *frame;
  return picture;
}

// Works in a fixed order: fit the frame to the area, settle the zoom, place the page by side,
// scroll and centre, paint the paper, then copy in the visible part of the picture. Later steps
// use the rounded rectangle R, so inserting a step means checking which coordinates it expects.
void DrawPagePicture(PlayerInstance* instance, PictureHandle picture, int16_t side, Rect* paperRect,
                     bool facingMissing) {
  PlayerInstance& in = *instance;
  (void)facingMissing;
  bool current = true;
  RGBColor paperColour = in.colours[0];
  if (side == 1 || side == 2) {
    // Odd pages are current on side 1 and even pages on side 2. With currentPage 4, side 2 is the
    // current page, while side 1 gets the other paper colour and does not update the instance's
    // page geometry at the end.
    const bool other = ((in.currentPage % 2) == 0 && side == 1) || ((in.currentPage % 2) == 1 && side == 2);
    if (other) {
      paperColour = kOtherPaper;
      current = false;
    }
  }
  Rect area;
  PageAreaRect(instance, &area);
  InsetRect(&area, 1, 1);
  const int32_t areaWidth = area.right - area.left, areaHeight = area.bottom - area.top;
  const Rect F = in.pageFrame;
  const double fw = F.right - F.left, fh = F.bottom - F.top;
  const bool spread = side != 0;
  double rw = areaWidth, rh = areaHeight;
  double fit = 1.0;
  if (in.fitToView) {
    // An area too small to hold the 14-pixel scroll strips leaves the page unscaled.
    const double fx = areaWidth - 14 > 0 ? fw / (areaWidth - 14) * (spread ? 2 : 1) : 0;
    const double fy = areaHeight - 14 > 0 ? fh / (areaHeight - 14) : 0;
    // The larger ratio wins, so both dimensions fit. A 600 by 800 frame in a 314 by 814 area gives
    // fx 2 and fy 1, so the page becomes 300 by 400 and fit is 0.5. A spread doubles fx because
    // two pages share the width.
    const double f = std::max(fx, fy);
    if (f > 0) {
      rw = fw / f;
      rh = fh / f;
      fit = 1.0 / f;
    } else {
      rw = fw;
      rh = fh;
    }
  }
  const double margin = in.pageMargin;
  // Modes 1 and 2 are one-time requests: 1 fits the width, 2 the width and height. The zoom is
  // computed once and the mode becomes 3, so later draws, including the second page of a spread,
  // reuse the number. In mode 1, area width 614, margin 10 and rw 300 give 580 / 300, about 1.93.
  if (in.zoomMode == 1 && rw > 0) {
    in.zoom = static_cast<float>((areaWidth - 14 - 2 * margin) / rw);
    in.zoomMode = 3;
  } else if (in.zoomMode == 2 && rw > 0 && rh > 0) {
    const double across = spread ? (areaWidth - 14 - 4 * margin) / (2 * rw) : (areaWidth - 14 - 2 * margin) / rw;
    in.zoom = static_cast<float>(std::min(across, (areaHeight - 14 - 2 * margin) / rh));
    in.zoomMode = 3;
  }
  rw *= in.zoom;
  rh *= in.zoom;
  // Pixels per point of the paper: the pictures are recorded in points, so
  // the margin of pageMargin points scales with the page itself.
  const double s = fit * in.zoom;
  // Each page of a spread has its own margin, so two of them lie between the pages: margin 10 at
  // scale 0.5 leaves 10 pixels.
  const int32_t gap = spread ? static_cast<int32_t>(2 * margin * s) : 0;
  // Rect coordinates are 16 bits wide, so a page at high zoom is saturated here instead of
  // wrapping to negative sizes.
  Rect R{0, 0, SaturateToSymmetricInt16(rh), SaturateToSymmetricInt16(rw)};
  if (side == 2) OffsetRect(&R, SaturateToSymmetricInt16(rw + gap), 0);
  const int32_t W = spread ? static_cast<int32_t>(2 * rw + gap) : static_cast<int32_t>(rw);
  const int32_t H = static_cast<int32_t>(rh);
  // FIXME(issue 91): the scroll track lengths come from the view's scroll
  // bars; until then the track is the area's extent.
  const int32_t trackH = areaWidth - 28, trackV = areaHeight - 28;
  // The scroll position is measured along the track, so it is scaled up to the content: width
  // 1200, track 600 and position 150 shift the page by 300 pixels. A track of no length gives no
  // shift.
  const int32_t dx = trackH > 0 ? static_cast<int32_t>(static_cast<double>(W) * in.scrollPosH / trackH) : 0;
  const int32_t dy = trackV > 0 ? static_cast<int32_t>(static_cast<double>(H) * in.scrollPosV / trackV) : 0;
  OffsetRect(&R, SaturateToSymmetricInt16(-dx + area.left), SaturateToSymmetricInt16(-dy + area.top));
  // Stays 1 only if the content is smaller than the area in both directions; an exact match counts
  // as not fitting. Content 600 wide in an area of 800 is moved right by 100.
  in.pageFits = 1;
  if (areaWidth > W) {
    in.centringOffsetH = static_cast<uint16_t>((areaWidth - W) / 2);
  } else {
    in.centringOffsetH = 0;
    in.pageFits = 0;
  }
  if (areaHeight > H) {
    in.centringOffsetV = static_cast<uint16_t>((areaHeight - H) / 2);
  } else {
    in.centringOffsetV = 0;
    in.pageFits = 0;
  }
  OffsetRect(&R, static_cast<int16_t>(in.centringOffsetH), static_cast<int16_t>(in.centringOffsetV));

  // Q is the paper including its margin and goes back to the caller, while R remains the recorded
  // page alone. The negative inset is what makes Q grow.
  Rect Q = R;
  const int16_t grow = static_cast<int16_t>(margin * s);
  InsetRect(&Q, static_cast<int16_t>(-grow), static_cast<int16_t>(-grow));
  RGBForeColor(&paperColour);
  PaintRect(&Q);
  RGBForeColor(&kBlack);
  RGBBackColor(&kWhite);

  Rect D;
  // D is the visible part of the page, and the offscreen covers only that. With no picture or no
  // overlap, the painted paper is all that appears.
  if (picture && SectRect(&R, &area, &D)) {
    const int16_t factor = in.supersampling == 2 ? 3 : 2;
    // Both rectangles are moved so that D starts at 0,0, then enlarged. If the page starts at -50
    // and D at 1, framed starts at -51, or -102 with factor 2: the whole picture is replayed and
    // the offscreen keeps only the part that shows.
    Rect framed = R, destination = D;
    OffsetRect(&framed, static_cast<int16_t>(-D.left), static_cast<int16_t>(-D.top));
    OffsetRect(&destination, static_cast<int16_t>(-D.left), static_cast<int16_t>(-D.top));
    auto scale = [factor](Rect& r) {
      r.left = SaturateToSymmetricInt16(double(r.left) * factor);
      r.top = SaturateToSymmetricInt16(double(r.top) * factor);
      r.right = SaturateToSymmetricInt16(double(r.right) * factor);
      r.bottom = SaturateToSymmetricInt16(double(r.bottom) * factor);
    };
    scale(framed);
    scale(destination);
    GraphicsPort* window = nullptr;
    GetPort(&window);
    GWorldPtr offscreen = NewGWorld(destination.right, destination.bottom, 32);
    if (offscreen && window) {
      SetGWorld(offscreen);
      RGBBackColor(&paperColour);
      EraseRect(&destination);
      RGBBackColor(&kWhite);
      RGBForeColor(&kBlack);
      // FIXME(issue 91): the page-turn corner (DrawPageTurnCorner) is drawn into the spread here.
      DrawPictureWithTextComments(picture, &framed);
      SetGWorld(window);
      PenNormal();
      // CopyBits colours what it copies with the port's foreground and background, so these must
      // be black and white for the page to keep its colours.
      RGBForeColor(&kBlack);
      RGBBackColor(&kWhite);
      CopyBits(GetPortBitMapForCopyBits(offscreen), GetPortBitMapForCopyBits(window), &destination, &D, 64, nullptr);
    }
    if (offscreen) DisposeGWorld(offscreen);
  }
  if (in.twoPages && !in.printing && in.pageCount >= 2) {
    Rect outline = Q;
    InsetRect(&outline, -1, -1);
    RGBForeColor(&in.colours[11]);
    FrameRect(&outline);
    RGBForeColor(&kBlack);
    // FIXME(issue 91): the spine shadow between the pages (DrawPageSpine).
  }
  // Only the current page stores its geometry, so drawing its neighbour in a spread cannot
  // overwrite it. The scales are measured from the rounded R, and an empty frame gives 0 instead
  // of a division by zero.
  if (current) {
    in.currentPageRect = R;
    in.pageScaleX = fw > 0 ? static_cast<float>((R.right - R.left) / fw) : 0.0f;
    in.pageScaleY = fh > 0 ? static_cast<float>((R.bottom - R.top) / fh) : 0.0f;
    in.scrollOffsetX = static_cast<float>(dx);
    in.scrollOffsetY = static_cast<float>(dy);
  }
  *paperRect = Q;
}

// While this instance plays, the play order is followed instead of the page order, so a repeat
// that jumps from page 3 back to page 2 yields 2. If no later entry leaves the present page, the
// choice falls back to currentPage + 1.
int16_t ChooseFacingPage(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  DocumentRecord* document = in.document;
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (PlayingInstance == instance && score && (*score)->playOrderCount > 0) {
    int32_t position = document->savedPlayPosition;
    // A saved position of 0 counts as unset, so the audible position is used; a negative one is
    // raised to 0.
    if (position == 0) position = GetAudiblePlayPosition();
    if (position < 0) position = 0;
    const int16_t p0 = FindPageAtPlayTime(document, position);
    int32_t offset = 0;
    const int32_t e = FindPlayOrderEntryAtTime(score, position, &offset);
    for (int32_t i = e + 1; i < (*score)->playOrderCount; ++i) {
      const int32_t t = static_cast<int32_t>(SumPlayedMeasureDurations(score, i));
      const int16_t p = FindPageAtPlayTime(document, t);
      if (p != p0) return p;
    }
  }
  return in.currentPage < in.pageCount ? static_cast<int16_t>(in.currentPage + 1) : 0;
}

int16_t FindPageAtPlayTime(DocumentRecord* document, int32_t playTime) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score) return 0;
  const int32_t s = PlayTimeToScoreTime(score, playTime);
  const int32_t pages = GetScorePageCount(score);
  for (int32_t p = 0; p < pages; ++p) {
    PageRecord* page = GetScorePage(score, p);
    const int32_t blocks = page ? CountPageBlocks(page) : 0;
    for (int32_t b = 0; b < blocks; ++b) {
      const PageSystemRecord* system = GetPageBlock(page, b);
      if (!system || system->kind != kBlockMusicSystem) continue;
      // The range is half open, so a time exactly where one system ends belongs to the next: with
      // systems covering 4096 to 8192 and 8192 to 12288, time 8192 picks the second.
      if (s >= GetMeasureStartTime(score, system->firstMeasure) && s < GetMeasureStartTime(score, system->endMeasure))
        return static_cast<int16_t>(p + 1);
    }
  }
  return 0;
}

// Uses only the frame's bottom and right, so the frame must start at 0,0. In a frame 100 high, one
// turn takes top 10, left 20, bottom 30, right 60 to 40, 10, 80, 30, exchanging width and height.
// Values other than 1 to 3 leave the rectangle unchanged; they are not reduced modulo 4.
void RotateRectInFrame(Rect* rect, const Rect* frame, int16_t quarterTurns) {
  const Rect old = *rect;
  switch (quarterTurns) {
    case 1:
      rect->top = static_cast<int16_t>(frame->bottom - old.right);
      rect->left = old.top;
      rect->bottom = static_cast<int16_t>(frame->bottom - old.left);
      rect->right = old.bottom;
      break;
    case 2:
      rect->top = static_cast<int16_t>(frame->bottom - old.bottom);
      rect->left = static_cast<int16_t>(frame->right - old.right);
      rect->bottom = static_cast<int16_t>(frame->bottom - old.top);
      rect->right = static_cast<int16_t>(frame->right - old.left);
      break;
    case 3:
      rect->top = old.left;
      rect->left = static_cast<int16_t>(frame->right - old.bottom);
      rect->bottom = old.right;
      rect->right = static_cast<int16_t>(frame->right - old.top);
      break;
    default:
      break;
  }
}

// Mirrors about the diagonal through the origin: 10, 20, 30, 60 becomes 20, 10, 60, 30, and a
// second call undoes the first.
void TransposeRect(Rect* rect) {
  std::swap(rect->top, rect->left);
  std::swap(rect->bottom, rect->right);
}
