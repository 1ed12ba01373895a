/*
 * Draws a floating panel over the page area and turns mouse input on it into changes of the
 * strips' volume, pan and mute. LayOutMixer computes the panel's rectangle and the number of
 * visible rows, stores both in gPanel and draws; later painting, hit tests and drag steps read
 * them from there. A click goes to PlugClickMixer, which may put a drag function in the instance's
 * dragCallback, and that function reads the mouse afresh at each step. Painting and hit testing
 * share the same small rectangle functions, so they agree on positions. A row is a place on the
 * panel: row plus MixerScrollOffset is what FindShownStrip turns into a strip.
 */
#include "player/view/mixer/mixer_panel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "foundation/host/modifier_keys.h"
#include "foundation/host/window_services.h"
#include "foundation/resources/language.h"
#include "foundation/time/time_services.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "player/instance/document_loading.h"
#include "player/instance/playback_history.h"
#include "player/instance/player_instance.h"
#include "player/player_state.h"
#include "player/playlist/jukebox_list.h"
#include "player/startup_probe.h"
#include "player/view/band_drawing.h"
#include "player/view/following/playback_cursor.h"
#include "player/instance/mixer_strips.h"
#include "player/view/view_drawing.h"
#include "player/view/view_layout.h"

namespace {

// With a hook installed, this function does not touch the list's modified flag itself.
void MarkListModified() {
  if (const auto hook = MixerPanelHooksTable().Get().listModified) hook();
  else GetApplicationJukeboxList()->modified = 1;
}

// One state serves all instances. The zero start means no stored size and no offset, so PlaceMixer
// picks the size and centres the panel until the user drags it.
MixerPanelState gPanel{};

constexpr int16_t kTitleHeight = 14;
constexpr int16_t kRowHeight = 28;
// Rows begin just under the grouping button, whose bottom lies 30 below the panel's top.
constexpr int16_t kFirstRowTop = 31;
// Room kept at the right of a row for the mute icon; the name and the volume bar end this far from
// the row's right edge.
constexpr int16_t kMuteColumn = 22;
constexpr int32_t kMeterFullScale = 200;
// At this width the OK button spans 16 to 96, exactly the gap between the reset button and the
// resize corner. A smaller value would make them overlap.
constexpr int16_t kMinWidth = 112;
constexpr int16_t kMinHeight = 116;

constexpr RGBColor kPaper{65535, 65535, 49152};
constexpr RGBColor kEdge{36864, 36864, 36864};
constexpr RGBColor kGrey{49152, 49152, 49152};
constexpr RGBColor kButton{57344, 57344, 57344};
constexpr RGBColor kTitleInk{16384, 16384, 16384};
constexpr RGBColor kBlack{0, 0, 0};
constexpr RGBColor kWhite{65535, 65535, 65535};
constexpr RGBColor kMeterGreen{0, 52428, 0};
constexpr RGBColor kMeterRed{56797, 0, 0};

// The levels each row's meters showed when last reported to the probe; a
// layout reports them all again.
constexpr int32_t kReportedRows = 64;
int32_t gReportedLevels[kReportedRows][2];
bool gReported[kReportedRows];

// Meters are redrawn far more often than their levels change, so a line goes out only when a level
// differs from the last one reported for the row. Rows from 64 up are skipped, which keeps the
// array index in range.
void ReportMeterLevels(int32_t row, const Rect& left, const Rect& right, int32_t a, int32_t b) {
  if (row < 0 || row >= kReportedRows) return;
  if (gReported[row] && gReportedLevels[row][0] == a && gReportedLevels[row][1] == b) return;
  gReported[row] = true;
  gReportedLevels[row][0] = a;
  gReportedLevels[row][1] = b;
  // Point stores the vertical coordinate first, hence top before left in each pair.
  Point corners[4] = {{left.top, left.left}, {left.bottom, left.right}, {right.top, right.left},
                      {right.bottom, right.right}};
  for (Point& p : corners) LocalToGlobal(&p);
  char line[160];
  std::snprintf(line, sizeof line, "mixer meters row %d at %d %d %d %d and %d %d %d %d levels %d %d",
                static_cast<int>(row), corners[0].h, corners[0].v, corners[1].h, corners[1].v, corners[2].h,
                corners[2].v, corners[3].h, corners[3].v, static_cast<int>(a), static_cast<int>(b));
  MarkProbeLine(line);
}

enum : int16_t {
  kIconUp = 3010,
  kIconDown = 3011,
  kIconResetLive = 3000,
  kIconResetIdle = 3004,
  kIconGroupAll = 705,
  kIconGrouped = 704,
  kIconResize = 140,
  kIconPan = 301,
  kIconMuted = 337,
  kIconPlaying = 335,
};

// Narrows to the 16-bit coordinates of Rect and Point by clamping: 40000 becomes 32767 instead of
// wrapping to a negative number.
int16_t S(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }
// Callers can do their sums in 32 bits, as each edge is clamped only here. The order is that of
// Rect: top, left, bottom, right.
Rect R(int32_t top, int32_t left, int32_t bottom, int32_t right) { return Rect{S(top), S(left), S(bottom), S(right)}; }
// The right and bottom edges lie outside, so two rectangles that share an edge cannot both claim a
// point.
bool In(Point p, const Rect& r) { return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom; }
bool Empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

bool Shown(const PlayerInstance* instance) { return instance && instance->mixerShown; }

// The secondary button or Shift: the gesture reaches every strip.
bool WideGesture() { return IsShiftKeyDown() || CheckUserBreak() == 2; }

void Icon(int16_t id, int16_t left, int16_t top, int16_t width = 16, int16_t height = 16) {
  const Rect r = R(top, left, top + height, left + width);
  PlotViewIcon(id, &r);
}

// Puts the port's colours back on every way out of a drawing function, so a strip drawn inside the
// panel does not disturb its caller. It reads the current port, so callers check GetQDThePort
// before creating one.
struct SavedColours {
  RGBColor fore, back;
  SavedColours() {
    GetForeColor(&fore);
    GetBackColor(&back);
  }
  ~SavedColours() {
    RGBForeColor(&fore);
    RGBBackColor(&back);
  }
};

// Leaves the back colour changed, as Fill leaves the fore colour; the caller's SavedColours undoes
// both.
void Erase(const Rect& r, const RGBColor& c) {
  RGBBackColor(&c);
  EraseRect(&r);
}

void Fill(const Rect& r, const RGBColor& c) {
  RGBForeColor(&c);
  PaintRect(&r);
}

// The row under a point and its strip; -1 when none.
int32_t StripAtPoint(PlayerInstance* instance, Point p, int32_t* rowOut) {
  for (int32_t row = 0; row < gPanel.visibleRows; ++row) {
    const Rect r = MixerRowRect(gPanel.panel, row);
    // Only the vertical position counts, so a drag keeps its row when the mouse strays sideways
    // off the panel. Rows are 26 high at a pitch of 28, so the 2 pixels between them belong to no
    // row.
    if (p.v < r.top || p.v >= r.bottom) continue;
    if (rowOut) *rowOut = row;
    return FindShownStrip(instance, row + MixerScrollOffset());
  }
  return -1;
}

// Redraws as little as possible. The reset icon depends on MixerDiffers, so the whole panel is
// drawn when that answer flips, and otherwise just the changed row. The caller must read differed
// before it alters the strip, or the flip goes unnoticed.
void AfterChange(PlayerInstance* instance, bool differed, int32_t strip, int32_t row) {
  ApplyMixerStrips(instance);
  if (MixerDiffers(instance) != differed) DrawMixerPanel(instance);
  else if (strip >= 0) DrawMixerStrip(instance, strip, row);
}

// What a strip drag reads at each step: the mouse, its row and strip.
struct StripUnderMouse {
  Point mouse{0, 0};
  int32_t row = 0;
  int32_t strip = -1;
};

// False between rows or on a row without a strip; the drag step then changes nothing and the drag
// goes on.
bool ReadStripUnderMouse(PlayerInstance* instance, StripUnderMouse* out) {
  GetMouse(&out->mouse);
  out->strip = StripAtPoint(instance, out->mouse, &out->row);
  return out->strip >= 0;
}

// The mouse's move since the last step of a panel drag; false when it has not moved.
bool ReadPanelDragMove(Point* delta) {
  Point p{0, 0};
  GetMouse(&p);
  // PlugClickMixer sets lastMouse at the press, so the first step is measured from there.
  if (p.h == gPanel.lastMouse.h && p.v == gPanel.lastMouse.v) return false;
  delta->h = S(p.h - gPanel.lastMouse.h);
  delta->v = S(p.v - gPanel.lastMouse.v);
  gPanel.lastMouse = p;
  return true;
}

// Also on the release: a quick click sets the value under it.
void DragVolume(PlayerInstance* instance, bool) {
  // The strip is looked up again at each step, so a drag that crosses into another row goes on to
  // set that row's volume.
  StripUnderMouse at;
  if (!ReadStripUnderMouse(instance, &at)) return;
  const bool differed = MixerDiffers(instance);
  MixerStrip* s = GetMixerStrips(instance);
  const int16_t value = S(MixerVolumeAt(MixerVolumeBar(MixerRowRect(gPanel.panel, at.row)), at.mouse.h));
  if (WideGesture()) {
    // Runs over all strips, not only the rows in view, so strips scrolled away or grouped get the
    // same volume.
    for (int32_t i = 0; i < CountMixerStrips(instance); ++i) s[i].volume = value;
    ApplyMixerStrips(instance);
    DrawMixerPanel(instance);
    return;
  }
  s[at.strip].volume = value;
  AfterChange(instance, differed, at.strip, at.row);
}

// Also on the release: a quick click sets the value under it.
void DragPan(PlayerInstance* instance, bool) {
  StripUnderMouse at;
  if (!ReadStripUnderMouse(instance, &at)) return;
  const bool differed = MixerDiffers(instance);
  // Pan is measured along the volume bar, because the pan marker hangs under that bar and travels
  // its width.
  GetMixerStrips(instance)[at.strip].pan =
      S(MixerPanAt(MixerVolumeBar(MixerRowRect(gPanel.panel, at.row)), at.mouse.h));
  AfterChange(instance, differed, at.strip, at.row);
}

// Also on the release: a quick click sets the value under it.
void PaintMute(PlayerInstance* instance, bool) {
  StripUnderMouse at;
  if (!ReadStripUnderMouse(instance, &at)) return;
  const bool differed = MixerDiffers(instance);
  // Each row passed gets the state chosen at the press rather than a toggle, so crossing a row
  // twice does not flip it back.
  GetMixerStrips(instance)[at.strip].muted = gPanel.paintMuteTarget;
  AfterChange(instance, differed, at.strip, at.row);
}

// The page comes first, since it has to cover the panel's old place before LayOutMixer draws the
// panel at its new one.
void Redraw(PlayerInstance* instance) {
  DrawPageArea(instance);
  LayOutMixer(instance);
}

void DragMove(PlayerInstance* instance, bool stillDown) {
  Point d{0, 0};
  // Unlike the value drags, a move ignores the release, as does a resize.
  if (!stillDown || !ReadPanelDragMove(&d)) return;
  gPanel.dragH = S(gPanel.dragH + d.h);
  gPanel.dragV = S(gPanel.dragV + d.v);
  if (!instance->documentReady) FillViewBackground(instance);
  Redraw(instance);
}

void DragResize(PlayerInstance* instance, bool stillDown) {
  Point d{0, 0};
  if (!stillDown || !ReadPanelDragMove(&d)) return;
  // The first resize starts from the size on screen. Once both values are set, PlaceMixer uses
  // them instead of deriving the size from the rows.
  if (gPanel.storedWidth <= 0 || gPanel.storedHeight <= 0) {
    gPanel.storedWidth = S(gPanel.panel.right - gPanel.panel.left);
    gPanel.storedHeight = S(gPanel.panel.bottom - gPanel.panel.top);
  }
  // The floor applies to the stored value itself: 120 with a move of -20 gives 112, not 100.
  gPanel.storedWidth = std::max<int16_t>(kMinWidth, S(gPanel.storedWidth + d.h));
  gPanel.storedHeight = std::max<int16_t>(kMinHeight, S(gPanel.storedHeight + d.v));
  Redraw(instance);
}

}  // namespace

MixerPanelState& GetMixerPanelState() { return gPanel; }

// Uses only its arguments. Without a stored size, 5 rows in an area 400 wide and 300 high need 5 *
// 28 + 60 = 200, so the panel is 200 by 200 at left 100, top 50. Ten rows would need 340, so the
// height becomes 300 and (300 - 60) / 28 = 8 rows fit.
MixerPlacement PlaceMixer(const Rect& area, int32_t rows, const MixerPanelState& state) {
  MixerPlacement out{Rect{0, 0, 0, 0}, 0};
  if (Empty(area)) return out;
  rows = std::max(rows, 0);
  const int32_t areaW = area.right - area.left;
  const int32_t areaH = area.bottom - area.top;
  int32_t width = 0;
  int32_t height = 0;
  if (state.storedWidth > 0 && state.storedHeight > 0) {
    width = state.storedWidth;
    height = state.storedHeight;
    out.visibleRows = std::min((height - 87) / kRowHeight, rows);
  } else {
    width = std::min(areaW, 200);
    height = kRowHeight * rows + 60;
    if (height > areaH) {
      height = areaH;
      out.visibleRows = (areaH - 60) / kRowHeight;
    } else {
      out.visibleRows = rows;
    }
  }
  // A very low area makes the quotient negative: a height of 20 gives (20 - 60) / 28 = -1, raised
  // here to 0.
  out.visibleRows = std::clamp(out.visibleRows, 0, rows);
  int32_t left = area.left + (areaW - width) / 2 + state.dragH;
  int32_t top = area.top + (areaH - height) / 2 + state.dragV;
  // Kept inside the area: right, down or left as needed, the bottom cut.
  if (left + width > area.right) left = area.right - width;
  // Tested after the right edge, so the left edge wins when the panel is wider than the area.
  if (left < area.left) left = area.left;
  if (top < area.top) top = area.top;
  int32_t bottom = std::min<int32_t>(top + height, area.bottom);
  // A single row gives only 28 + 60 = 88, so the panel is extended upward to 116; the same happens
  // when the cut at the area's bottom leaves too little.
  if (bottom - top < kMinHeight) top = bottom - kMinHeight;
  out.panel = R(top, left, bottom, left + width);
  return out;
}

// The 16 pixels left of the row are kept for its meters. With the panel's top at 100, row 2 runs
// from 100 + 31 + 56 = 187 to 213.
Rect MixerRowRect(const Rect& m, int32_t k) {
  return R(m.top + kFirstRowTop + kRowHeight * k, m.left + 16, m.top + kFirstRowTop + 26 + kRowHeight * k, m.right - 1);
}
// Splits the row's height of 26: 12 for the name, 8 for this bar, 6 for the pan marker.
Rect MixerVolumeBar(const Rect& r) { return R(r.top + 12, r.left + 4, r.top + 20, r.right - kMuteColumn); }
// Takes the row's rectangle and steps back into the margin at its left. The meters are 4 wide with
// 2 pixels between them.
Rect MixerMeterRect(const Rect& r, int32_t channel) {
  const int32_t left = (r.left - 16) + (channel == 0 ? 4 : 10);
  return R(r.top + 2, left, r.bottom - 2, left + 4);
}
Rect MixerResetButton(const Rect& m) { return R(m.bottom - 16, m.left + 2, m.bottom - 2, m.left + 16); }
Rect MixerGroupingButton(const Rect& m) { return R(m.top + 14, m.right - 20, m.top + 30, m.right - 4); }
Rect MixerTitleBar(const Rect& m) { return R(m.top, m.left, m.top + kTitleHeight, m.right); }
Rect MixerResizeCorner(const Rect& m) { return R(m.bottom - 16, m.right - 16, m.bottom, m.right); }
Rect MixerCloseButton(const Rect& m) {
  const int32_t cx = (m.left + m.right) / 2;
  return R(m.bottom - 8 - 16, cx - 40, m.bottom - 8, cx + 40);
}

// Lights the meter from the bottom up. In a meter 22 high, level 100 lights 22 * 100 / 200 = 11
// pixels. Level 200 fills it without turning red, and zero or less leaves lit empty.
bool MixerMeterFill(const Rect& meter, int32_t level, Rect* lit) {
  const int32_t height = meter.bottom - meter.top;
  const int32_t shown = std::clamp(level, 0, kMeterFullScale);
  *lit = meter;
  lit->top = S(meter.bottom - height * shown / kMeterFullScale);
  return level > kMeterFullScale;
}

// The mouse can leave the bar during a drag, hence the clamp. On a bar 100 wide, 50 pixels in
// gives 50 * 127 / 100 = 63. A bar without width gives 0.
int32_t MixerVolumeAt(const Rect& bar, int16_t h) {
  const int32_t width = bar.right - bar.left;
  if (width <= 0) return 0;
  return std::clamp((h - bar.left) * 127 / width, 0, 127);
}

// Takes off the marker's width of 8, so this scale matches the one DrawMixerStrip places the
// marker with. On a bar 108 wide, 50 pixels in gives 50 * 128 / 100 = 64, the centre, which is
// also the answer for a bar too narrow to measure.
int32_t MixerPanAt(const Rect& bar, int16_t h) {
  const int32_t width = bar.right - bar.left - 8;
  if (width <= 0) return 64;
  return std::clamp((h - bar.left) * 128 / width, 0, 128);
}

namespace {
void RedrawWhole(PlayerInstance* instance) {
  // Without a port or a document the next pass of the loop draws it.
  if (instance->document && GetQDThePort()) RedrawView(instance);
  else RequestInstanceRedraw(instance);
}
}  // namespace

// If no document can be had, nothing changes. The strips are built and the overlay drawer is set
// before the redraw, because LayOutMixer does the drawing and counts its rows.
void ShowMixer(PlayerInstance* instance) {
  if (!EnsureInstanceDocument(instance)) return;
  // A document loaded before the strips existed gets them now.
  BuildMixerStrips(instance);
  SetPageOverlayDrawer(LayOutMixer);
  instance->mixerShown = 1;
  ReleaseInstanceDocument(instance);
  RedrawWhole(instance);
}

// Flips the flag without loading a document or building strips. LayOutMixer stays installed while
// the mixer is hidden and returns at once.
void ToggleMixer(PlayerInstance* instance) {
  SetPageOverlayDrawer(LayOutMixer);
  instance->mixerShown = !instance->mixerShown;
  RedrawWhole(instance);
}

// Goes through ShowMixer rather than just repainting, so that BuildMixerStrips runs for the
// document now loaded.
void RedrawMixerIfShown(PlayerInstance* instance) {
  if (Shown(instance)) ShowMixer(instance);
}

void MixerRect(PlayerInstance* instance, Rect* rect) {
  *rect = Shown(instance) ? gPanel.panel : Rect{0, 0, 0, 0};
}

// Subtracts the panel from the current clip. Null means the clip was left as it was, either
// because there is no panel or because a region could not be allocated.
RegionHandle ClipOutMixer(PlayerInstance* instance) {
  if (!Shown(instance) || Empty(gPanel.panel)) return nullptr;
  RegionHandle saved = NewRgn();
  RegionHandle panel = NewRgn();
  RegionHandle clip = NewRgn();
  if (!saved || !panel || !clip) {
    DisposeRgn(saved);
    DisposeRgn(panel);
    DisposeRgn(clip);
    return nullptr;
  }
  GetClip(saved);
  RectRgn(panel, &gPanel.panel);
  DiffRgn(saved, panel, clip);
  SetClip(clip);
  // Only saved outlives the call; the two work regions are freed once the clip is set.
  DisposeRgn(panel);
  DisposeRgn(clip);
  return saved;
}

void LayOutMixer(PlayerInstance* instance) {
  if (!Shown(instance)) return;
  // The playback cursor is taken off before the panel is painted over the page.
  EraseCursor(instance);
  Rect area;
  PageAreaRect(instance, &area);
  area.right = S(area.right - 14);
  if (Empty(area)) return;
  const MixerPlacement place = PlaceMixer(area, CountMixerRows(instance), gPanel);
  gPanel.panel = place.panel;
  gPanel.visibleRows = place.visibleRows;
  // A redraw keeps the scrolled rows (the last rows stay in view).
  const int32_t rows = CountMixerRows(instance);
  // With 12 rows and 8 in view the largest offset is 4, so an offset of 6 from a smaller panel
  // drops to 4. With all rows in view it becomes 0.
  MixerScrollOffset() = std::clamp(MixerScrollOffset(), 0, std::max(0, rows - place.visibleRows));
  // The placement is already stored by now, so hit tests have current geometry even when there is
  // no port to draw in.
  if (!GetQDThePort()) return;
  // Cleared before the panel is drawn: its place may have changed, so the meters must report their
  // screen positions even at unchanged levels.
  std::fill(std::begin(gReported), std::end(gReported), false);
  DrawRectShadow(&gPanel.panel, 4, 4, 80, 40);
  DrawMixerPanel(instance);
  // Where each row's volume bar lies on the screen, for the end-to-end checks.
  for (int32_t row = 0; row < gPanel.visibleRows; ++row) {
    const Rect bar = MixerVolumeBar(MixerRowRect(gPanel.panel, row));
    Point topLeft{bar.top, bar.left};
    Point bottomRight{bar.bottom, bar.right};
    LocalToGlobal(&topLeft);
    LocalToGlobal(&bottomRight);
    char step[96];
    std::snprintf(step, sizeof step, "mixer row %d bar at %d %d %d %d", static_cast<int>(row), topLeft.h, topLeft.v,
                  bottomRight.h, bottomRight.v);
    MarkStartupStep(step);
  }
}

// Paints at the rectangle LayOutMixer left and does not place the panel itself, so a change of
// size or position has to go through LayOutMixer.
void DrawMixerPanel(PlayerInstance* instance) {
  if (!Shown(instance) || !GetQDThePort() || Empty(gPanel.panel)) return;
  SavedColours keep;
  const Rect& m = gPanel.panel;
  Erase(m, kPaper);
  RGBForeColor(&kEdge);
  FrameRect(&m);
  // PlugClickMixer tests this stored rectangle, so the OK button answers clicks only where it was
  // last drawn.
  gPanel.closeButton = MixerCloseButton(m);
  DrawRectShadow(&gPanel.closeButton, 2, 2, 80, 40);
  DrawBevelBar(&gPanel.closeButton, &kButton);
  TextFont(3);
  TextSize(9);
  TextFace(1);
  RGBForeColor(&kBlack);
  const int16_t cx = S((m.left + m.right) / 2);
  MoveTo(S(cx - TextWidth("OK", 0, 2) / 2), S(gPanel.closeButton.bottom - 4));
  DrawText("OK", 0, 2);
  TextFace(0);
  const int32_t rows = CountMixerRows(instance);
  for (int32_t row = 0; row < gPanel.visibleRows; ++row) {
    const int32_t strip = FindShownStrip(instance, row + MixerScrollOffset());
    if (strip < 0) break;
    DrawMixerStrip(instance, strip, row);
  }
  // An arrow appears only when rows lie beyond that end. At offset 2 with 8 of 12 rows in view,
  // both are drawn.
  if (MixerScrollOffset() > 0) Icon(kIconUp, S(m.right - 16), S(m.top + 22));
  if (MixerScrollOffset() + gPanel.visibleRows < rows) Icon(kIconDown, S(m.right - 16), S(m.bottom - 22));
  const Rect reset = MixerResetButton(m);
  Icon(MixerDiffers(instance) ? kIconResetLive : kIconResetIdle, reset.left, reset.top, 14, 14);
  if (instance->hasJoinedStaves) {
    const Rect g = MixerGroupingButton(m);
    Icon(instance->showAllStaves ? kIconGroupAll : kIconGrouped, g.left, g.top);
  }
  TextFont(3);
  TextSize(9);
  RGBForeColor(&kTitleInk);
  static constexpr char kTitle[] = "Mixer";
  MoveTo(S(cx - TextWidth(kTitle, 0, 5) / 2), S(m.top + 10));
  DrawText(kTitle, 0, 5);
  RGBForeColor(&kGrey);
  MoveTo(m.left, S(m.top + kTitleHeight));
  LineTo(S(m.right - 1), S(m.top + kTitleHeight));
  Icon(kIconResize, S(m.right - 16), S(m.bottom - 16));
}

void DrawMixerStrip(PlayerInstance* instance, int32_t strip, int32_t row) {
  const MixerStrip* strips = GetMixerStrips(instance);
  if (!strips || strip < 0 || strip >= CountMixerStrips(instance) || !GetQDThePort()) return;
  SavedColours keep;
  const MixerStrip& s = strips[strip];
  const Rect r = MixerRowRect(gPanel.panel, row);
  Erase(r, kPaper);
  const Rect nameArea = R(r.top, r.left + 4, r.top + 12, r.right - kMuteColumn);
  RegionHandle saved = NewRgn();
  if (saved) GetClip(saved);
  // Keeps a long name from running into the mute column.
  ClipRect(&nameArea);
  TextFont(3);
  TextSize(9);
  TextFace(0);
  RGBForeColor(&kBlack);
  const char* name = instance->showAllStaves ? s.name : s.groupName;
  MoveTo(nameArea.left, S(nameArea.bottom - 2));
  // The length is bounded, so at most kMixerStripNameSize characters are read even if the name has
  // no terminator.
  DrawText(name, 0, static_cast<int32_t>(strnlen(name, kMixerStripNameSize)));
  if (saved) {
    SetClip(saved);
    DisposeRgn(saved);
  }
  const Rect bar = MixerVolumeBar(r);
  Erase(bar, kWhite);
  RGBForeColor(&kBlack);
  FrameRect(&bar);
  const int16_t mid = S((bar.left + bar.right) / 2);
  // Marks the middle of the pan range, where the marker is centred at 64. It is drawn before the
  // marker, which can then cover it.
  Fill(R(bar.bottom, mid, bar.bottom + 6, mid + 1), kGrey);
  const int32_t width = bar.right - bar.left;
  // The marker hangs below the bar, in the row's last 6 pixels.
  Icon(kIconPan, S(bar.left + std::clamp<int32_t>(s.pan, 0, 128) * (width - 8) / 128), bar.bottom, 8, 6);
  Rect level = R(bar.top, bar.left, bar.bottom, bar.left + std::clamp<int32_t>(s.volume, 0, 127) * width / 127);
  // Leaves the frame and a white line around the level. On a bar 100 wide, volume 64 gives 50
  // pixels, 46 after the inset; volume 5 gives 3, so nothing is left to fill.
  InsetRect(&level, 2, 2);
  if (!Empty(level)) Fill(level, kBlack);
  Icon(s.muted ? kIconMuted : kIconPlaying, S(r.right - 20), S(r.top + 6));
  char line[96];
  std::snprintf(line, sizeof line, "mixer strip %d staff %d volume %d pan %d muted %d", static_cast<int>(strip),
                static_cast<int>(s.staffNumber), static_cast<int>(s.volume), static_cast<int>(s.pan),
                static_cast<int>(s.muted));
  MarkProbeLine(line);
  // The meters lie in the margin left of the row, outside the part erased above, and are painted
  // separately.
  if (instance->document) DrawMixerMeter(instance, strip, row);
}

void MixerStripLevels(PlayerInstance* instance, int32_t strip, int32_t* left, int32_t* right) {
  *left = *right = 0;
  const MixerStrip* s = GetMixerStrips(instance);
  const int32_t n = CountMixerStrips(instance);
  if (!s || strip < 0 || strip >= n) return;
  for (int32_t i = strip; i < n; ++i) {
    // The strip itself counts whatever its flags; the run then ends at the next strip that is
    // shown or not visible. If three strips in a run read 40 and 90, 70 and 10, 20 and 30, the
    // result is 70 and 90.
    if (i > strip && (s[i].shown || !s[i].visible)) break;
    int32_t a = 0, b = 0, c = 0, d = 0;
    GetDelayedPlaybackState(s[i].staffNumber, &a, &b, &c, &d);
    *left = std::max(*left, a);
    *right = std::max(*right, b);
  }
}

void DrawMixerMeter(PlayerInstance* instance, int32_t strip, int32_t row) {
  int32_t left = 0, right = 0;
  MixerStripLevels(instance, strip, &left, &right);
  DrawMixerMeterLevels(row, left, right);
}

void DrawMixerMeterLevels(int32_t row, int32_t left, int32_t right) {
  if (!GetQDThePort()) return;
  const int32_t levels[2] = {left, right};
  SavedColours keep;
  const Rect r = MixerRowRect(gPanel.panel, row);
  for (int32_t channel = 0; channel < 2; ++channel) {
    const Rect meter = MixerMeterRect(r, channel);
    // Grey goes on first, so a falling level wipes what was lit before.
    Erase(meter, kGrey);
    Rect lit;
    const bool red = MixerMeterFill(meter, levels[channel], &lit);
    if (!Empty(lit)) Fill(lit, red ? kMeterRed : kMeterGreen);
  }
  ReportMeterLevels(row, MixerMeterRect(r, 0), MixerMeterRect(r, 1), left, right);
}

// Repaints the meters alone and leaves names, bars and icons as they are.
void DrawMixerMeters(PlayerInstance* instance) {
  if (!Shown(instance) || !instance->mixerStrips || !instance->document) return;
  for (int32_t row = 0; row < gPanel.visibleRows; ++row) {
    const int32_t strip = FindShownStrip(instance, row + MixerScrollOffset());
    if (strip < 0) break;
    DrawMixerMeter(instance, strip, row);
  }
}

// Tries the areas in a fixed order: OK button, strips, title, resize corner, reset, grouping, and
// last the rest of the panel, which scrolls. Even a click that changes nothing returns true if it
// lies on the panel.
bool PlugClickMixer(PlayerInstance* instance, Point p) {
  if (!Shown(instance)) return false;
  const Rect& m = gPanel.panel;
  if (In(p, gPanel.closeButton)) {
    instance->mixerShown = 0;
    RedrawWhole(instance);
    return true;
  }
  if (!In(p, m)) return false;
  int32_t row = -1;
  const int32_t strip = StripAtPoint(instance, p, &row);
  MixerStrip* strips = GetMixerStrips(instance);
  if (strip >= 0 && strips) {
    if (PlayerTraceFlag) std::printf("PlugClickMixer : mixer %d\n", strip);
    const Rect r = MixerRowRect(m, row);
    if (p.h < m.right - kMuteColumn) {
      // StripAtPoint ignores the horizontal position, so a click on the meters gets here too; it
      // is taken but starts no drag.
      if (In(p, r)) {
        // No value is set yet: the callback reads the mouse and sets it. A press on the name or
        // under the bar drags the pan.
        instance->dragCallback = In(p, MixerVolumeBar(r)) ? DragVolume : DragPan;
        DrawMixerPanel(instance);
        MarkListModified();
      }
      ApplyMixerStrips(instance);
      return true;
    }
    if (WideGesture()) {
      SoloMixerStrip(instance, strip);
    } else {
      // The clicked strip decides the state for the whole drag, and it is applied here at once,
      // without waiting for PaintMute.
      gPanel.paintMuteTarget = strips[strip].muted ? 0 : 1;
      strips[strip].muted = gPanel.paintMuteTarget;
      instance->dragCallback = PaintMute;
    }
    ApplyMixerStrips(instance);
    DrawMixerPanel(instance);
    MarkListModified();
    return true;
  }
  if (In(p, MixerTitleBar(m))) {
    if (PlayerTraceFlag) std::printf("PlugClickMixer :Title\n");
    instance->dragCallback = DragMove;
    gPanel.lastMouse = p;
    return true;
  }
  if (In(p, MixerResizeCorner(m))) {
    instance->dragCallback = DragResize;
    gPanel.lastMouse = p;
    return true;
  }
  if (In(p, MixerResetButton(m))) {
    if (MixerDiffers(instance)) {
      RestoreMixerStrips(instance);
      DrawMixerPanel(instance);
      MarkListModified();
    }
    return true;
  }
  if (instance->hasJoinedStaves && In(p, MixerGroupingButton(m))) {
    instance->showAllStaves = !instance->showAllStaves;
    // The shown strips are worked out again before the redraw, because the layout takes its row
    // count from them.
    RefreshMixerShown(instance);
    RedrawWhole(instance);
    return true;
  }
  const int32_t rows = CountMixerRows(instance);
  // Any other spot scrolls by one row: the bottom 16 pixels downward, the rest upward, stopping at
  // the last and first rows.
  if (p.v >= m.bottom - 16) {
    if (MixerScrollOffset() + gPanel.visibleRows < rows) ++MixerScrollOffset();
  } else if (MixerScrollOffset() > 0) {
    --MixerScrollOffset();
  }
  DrawMixerPanel(instance);
  return true;
}

int16_t MixerHelpListId(int16_t language) {
  switch (language) {
    case 0: return 320;  // French
    case 3: return 322;  // German
    case 4: return 323;  // Spanish
    case 7: return 324;  // Dutch
    default: return 321;
  }
}

// Rows, the OK button and blank parts all give item 1.
int16_t MixerHelpItem(const Rect& m, bool joined, Point p) {
  if (In(p, MixerResetButton(m))) return 2;
  if (In(p, MixerTitleBar(m))) return 3;
  if (In(p, MixerResizeCorner(m))) return 4;
  if (joined && In(p, MixerGroupingButton(m))) return 5;
  return 1;
}

bool MixerHelpText(PlayerInstance* instance, Point p, char* text, int32_t capacity) {
  if (!Shown(instance) || !instance->documentReady || !In(p, gPanel.panel) || !text || capacity <= 0) return false;
  const int16_t item = MixerHelpItem(gPanel.panel, instance->hasJoinedStaves != 0, p);
  const char* tip = GetLocalizedString(MixerHelpListId(instance->interfaceLanguage), item);
  // Cuts the tip to the capacity and always ends it with a zero. A missing tip gives an empty
  // text, and the result is still true.
  std::snprintf(text, static_cast<size_t>(capacity), "%s", tip ? tip : "");
  return true;
}

InstalledTable<MixerPanelHooks>& MixerPanelHooksTable() {
  // Built on the first call, so installing hooks early does not depend on the order in which files
  // initialise their globals.
  static InstalledTable<MixerPanelHooks> table;
  return table;
}
