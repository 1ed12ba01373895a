/*
 * Runs the player's control bar: which buttons show, where they sit, how they look and which one a
 * point hits. UpdateControlBar rebuilds the slot records in the instance from its flags and passes
 * the number shown to LayOutControlBar, which stores the grid that ControlBarRect and
 * ControlSlotRect read. Drawing and hit testing both start with that update and number the shown
 * slots in the same order, so a click finds the button that was painted there. A slot number names
 * a button; a display index is its place among the shown ones.
 */
#include "player/view/control_bar.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/resources/language.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "player/instance/player_instance.h"
#include "player/player_state.h"
#include "player/startup_probe.h"
#include "player/view/band_drawing.h"
#include "player/view/view_layout.h"
#include "score/document_record.h"

// Indexed by slot number, so the order must follow the Slot enum.
const int16_t kControlSlotIcons[32] = {800, 801, 802, 803, 804, 805, 806, 825, 826, 848, 849,
                                       807, 823, 808, 809, 810, 811, 812, 813, 814, 828, 815,
                                       816, 817, 818, 819, 820, 821, 824, 822, 827, 847};

namespace {

// These numbers index the slot records and the icon table, and plus 1 they pick the label string.
// Reordering them means reordering all of those.
enum Slot : int32_t {
  kInfo = 0, kPlay, kRewind, kForward, kPause, kStop, kVolume, kMixer, kTwoPages, kMeasureNumbers, kScrollView,
  kTempo, kMetronome, kPageSetup, kPrint, kPreviousPage, kNextPage, kZoom, kTransposeDown, kTransposeUp,
  kPartTranspose, kSaveCopy, kAbout, kSinging, kKaraoke, kMail, kSlot26, kPreviousDocument, kStavesChoice,
  kNextDocument, kRotate, kKeyboard
};

// The program's lists are 200/201 (labels) and 300/301 (tips).
constexpr int16_t kSlotListOffset = 0;

// Division rounded up, for positive numbers: 25 slots in rows of 10 need 3 rows.
int32_t CeilDiv(int32_t a, int32_t b) { return (a + b - 1) / b; }

void Badge(ControlBarSlot& slot, int32_t value) { std::snprintf(slot.badge, sizeof slot.badge, "%d", value); }
void PlusBadge(ControlBarSlot& slot, int32_t value) { std::snprintf(slot.badge, sizeof slot.badge, "+%d", value); }

// "+%d" when positive, "%d" when negative, nothing at 0.
void SignedBadge(ControlBarSlot& slot, int32_t value) {
  if (value > 0) PlusBadge(slot, value);
  else if (value < 0) Badge(slot, value);
}

}  // namespace

// Later steps override earlier ones, so their order matters: the karaoke and scroll view parts
// switch off slots enabled further up. The result says whether the bar is shown, not whether
// anything changed.
bool UpdateControlBar(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  ControlBarSlot* s = in.controlBar;
  for (int32_t i = 0; i < kControlBarSlotCount; ++i) {
    // Everything starts cleared, since many branches below only switch things on and would
    // otherwise leave marks from the last call.
    s[i].enabled = s[i].shown = s[i].state = 0;
    s[i].badge[0] = 0;
  }
  const uint8_t ready = in.documentReady ? 1 : 0;
  const bool playing = in.document && PlayingInstance == instance;
  const bool karaoke = in.karaokeAvailable && in.karaokePaneShown;
  // Writes both flags, so a second call for the same slot replaces the first.
  auto set = [&](int32_t slot, bool shown, bool enabled) {
    s[slot].shown = shown;
    s[slot].enabled = enabled;
  };
  if (in.infoButtonShown) set(kInfo, true, true);
  if (in.pageViewShown) {
    set(kZoom, ready && !in.zoomSlotHidden, true);
    if (in.viewCount >= 1 && in.viewChoice) {
      set(kPreviousDocument, true, true);
      set(kStavesChoice, true, true);
      set(kNextDocument, true, true);
      s[kStavesChoice].state = in.viewStavesOnly;
    }
    // Only visibility is decided here; whether the page buttons can be used depends on the page or
    // karaoke staff further down.
    s[kPreviousPage].shown = s[kNextPage].shown = 1;
  }
  if (!in.printSlotsHidden) {
    set(kPageSetup, true, ready);
    set(kPrint, true, ready);
  }
  if (in.pageCount >= 2) {
    set(kTwoPages, true, true);
    s[kTwoPages].state = ready && in.twoPages;
  }
  if (in.playSlotsShown) {
    set(kPlay, true, ready);
    s[kPause].shown = in.pauseSlotShown;
    s[kStop].shown = in.stopSlotShown;
    s[kVolume].shown = in.volumeSlotShown;
    s[kForward].shown = s[kRewind].shown = in.seekSlotsShown;
    s[kVolume].enabled = ready;
    set(kMixer, !in.mixerSlotHidden, ready && !in.mixerShown);
    set(kKeyboard, in.keyboardSlotShown, ready);
    s[kKeyboard].state = in.keyboardShown;
    set(kMeasureNumbers, true, ready);
    s[kMeasureNumbers].state = in.measureNumbersShown;
    // Tempo and metronome are enabled here but shown by their own flags near the end, so without
    // the play slots they can appear greyed.
    s[kTempo].enabled = s[kMetronome].enabled = ready;
    if (in.document) {
      s[kPlay].state = playing;
      // Rewind, forward, pause and stop need a position to act on: either the document is playing
      // in this instance or a nonzero one was saved.
      const bool positioned = playing || in.document->savedPlayPosition != 0;
      s[kRewind].enabled = s[kForward].enabled = s[kPause].enabled = s[kStop].enabled = positioned;
    }
    // A paused position alone is enough to light pause and to allow both pause and stop, even with
    // no saved position.
    if (in.pausedPosition != 0) {
      s[kPause].state = 1;
      s[kPause].enabled = s[kStop].enabled = 1;
    }
  }
  set(kScrollView, true, true);
  if (!karaoke) {
    s[kScrollView].state = in.scrollViewMode;
    s[kPreviousPage].enabled = in.currentPage >= 2 && !IsInstancePlaying();
    s[kNextPage].enabled = in.currentPage < in.pageCount && !IsInstancePlaying();
    // Pages count from 1 and the badges name the page each button leads to: on page 3 of 10 they
    // read 2 and 4.
    if (in.currentPage > 1) Badge(s[kPreviousPage], in.currentPage - 1);
    if (in.currentPage < in.pageCount) Badge(s[kNextPage], in.currentPage + 1);
  } else {
    s[kScrollView].state = 0;
    // In the karaoke pane the two page buttons step through staves instead. The index counts from
    // 0 but the badges from 1: index 2 of 5 is the third staff, so they read 2 and 4.
    s[kPreviousPage].enabled = in.karaokeStaffIndex > 0;
    s[kNextPage].enabled = in.karaokeStaffIndex < in.karaokeStaffCount - 1;
    // Has to come after the set calls above, which enabled some of these.
    s[kRotate].enabled = s[kMeasureNumbers].enabled = s[kTwoPages].enabled = 0;
    if (in.karaokeStaffCount >= 2) {
      if (in.karaokeStaffIndex > 0) Badge(s[kPreviousPage], in.karaokeStaffIndex);
      if (in.karaokeStaffIndex < in.karaokeStaffCount - 1) Badge(s[kNextPage], in.karaokeStaffIndex + 2);
    }
  }
  if (!in.transposeSlotsHidden) {
    set(kTransposeDown, true, ready);
    set(kTransposeUp, true, ready);
    set(kPartTranspose, true, ready);
    // The requested shift appears on the button of its own direction: 3 puts +3 on the up slot, -2
    // puts -2 on the down slot, and 0 marks neither.
    if (in.transposeRequested > 0) PlusBadge(s[kTransposeUp], in.transposeRequested);
    if (in.transposeRequested < 0) Badge(s[kTransposeDown], in.transposeRequested);
    SignedBadge(s[kPartTranspose], in.partTransposeRequested);
  }
  // Scroll view disables the page and document buttons last, overriding the page and karaoke
  // rules. They stay visible, without their badges.
  if (in.scrollViewMode)
    for (int32_t slot : {kPreviousDocument, kStavesChoice, kNextDocument, kTwoPages, kRotate, kPreviousPage, kNextPage})
      s[slot].enabled = 0;
  if (!in.tempoSlotHidden) s[kTempo].shown = 1;
  s[kMetronome].shown = in.metronomeSlotShown;
  s[kMetronome].state = in.metronomeOn;
  if (!in.saveSlotHidden) set(kSaveCopy, true, ready);
  set(kAbout, in.aboutSlotShown, ready);
  set(kSinging, !in.singingUnavailable && in.hasSungStaves && ready, true);
  s[kSinging].state = !in.singingOff;
  set(kKaraoke, in.karaokeAvailable, true);
  s[kKaraoke].state = in.karaokePaneShown;
  if (!in.mailSlotHidden) set(kMail, in.authorMail[0] != 0, true);
  set(kSlot26, in.button26Shown != 0, true);

  // The layout depends on how many slots ended up shown, so it can only follow all the rules
  // above.
  int32_t shown = 0;
  for (int32_t i = 0; i < kControlBarSlotCount; ++i) shown += s[i].shown ? 1 : 0;
  LayOutControlBar(instance, shown);
  return in.controlBarShown != 0;
}

// Works out the slot size, columns and rows for n shown slots and stores them in the instance. A
// count below 1 is treated as 1, which keeps the row divisions valid.
void LayOutControlBar(PlayerInstance* instance, int32_t n) {
  PlayerInstance& in = *instance;
  if (n < 1) n = 1;
  const uint32_t style = in.barStyle;
  int16_t width = 27, height = 22;
  if (style == 2) width = 40, height = 32;
  else if (style == 0) width = 32, height = 14;
  else if (style == 1) width = 20, height = 16;
  in.slotWidth = width;
  in.slotHeight = static_cast<uint16_t>(height);
  in.barPadding = style == 3 ? 4 : 0;
  int32_t base = width;
  const bool window = ViewHasWindow(instance);
  // A window narrower than the view's left edge has no room at all.
  const int32_t w = window ? ViewWindowRight(instance) - in.viewLeft : 0;
  if (style == 3 && window && ViewWindowRight(instance) > 0) {
    const int32_t c = w / 27;
    if (c > 0 && CeilDiv(n, c) > 1 && w / 24 > 0 && CeilDiv(n, w / 24) < c) in.slotWidth = 24, base = 24;
  }
  if (!window) {
    // Without a window there is no width to fit, and 32 columns put up to 32 slots in a single
    // row.
    in.slotColumns = 32;
  } else {
    const int32_t c = w > 0 ? w / base : 0;
    if (c < 1) {
      in.slotColumns = 1;
      return;
    }
    // Finds the fewest rows first, then spreads the slots evenly over them and widens the slots to
    // use up the width. In style 2 with w 400 and n 25, ten columns would fit and need 3 rows, so
    // the grid becomes 9 columns, each 44 wide: rows of 9, 9 and 7 instead of 10, 10 and 5.
    const int32_t rows = CeilDiv(n, c);
    in.slotColumns = static_cast<uint16_t>(CeilDiv(n, rows));
    in.slotWidth = static_cast<int16_t>(w / in.slotColumns);
  }
  in.slotRows = static_cast<uint16_t>(CeilDiv(n, in.slotColumns));
}

// Fills rect even when the bar is hidden; only the result tells. The height rests on the last
// layout: two rows in style 3 give 2 * 22 + 2 * 4 = 52.
bool ControlBarRect(const PlayerInstance* instance, Rect* rect) {
  rect->left = instance->viewLeft;
  rect->top = static_cast<int16_t>(instance->viewTop + StatusLineHeight(instance));
  rect->right = ViewWindowRight(instance);
  rect->bottom = static_cast<int16_t>(rect->top + instance->slotRows * instance->slotHeight + 2 * instance->barPadding);
  return instance->controlBarShown != 0;
}

// Takes the display index, not the slot number, and treats a negative one as 0. With 9 columns,
// index 20 falls in row 2, column 2, both counted from 0.
void ControlSlotRect(const PlayerInstance* instance, int16_t displayIndex, Rect* rect) {
  const PlayerInstance& in = *instance;
  // A bar never laid out has no columns: one column then.
  const int32_t columns = in.slotColumns > 0 ? in.slotColumns : 1;
  int32_t y = StatusLineHeight(instance);
  int32_t column = displayIndex < 0 ? 0 : displayIndex;
  y += (column / columns) * in.slotHeight;
  column %= columns;
  rect->left = static_cast<int16_t>(in.slotWidth * column);
  rect->top = static_cast<int16_t>(y + in.barPadding);
  // Styles 1 and 2 keep the icon's fixed size at the left of a widened cell. With slots 44 wide in
  // style 2, 4 pixels after each icon belong to no button, so clicks there miss.
  if (in.barStyle == 1) {
    rect->right = static_cast<int16_t>(rect->left + 20);
    rect->bottom = static_cast<int16_t>(rect->top + 16);
  } else if (in.barStyle == 2) {
    rect->right = static_cast<int16_t>(rect->left + 40);
    rect->bottom = static_cast<int16_t>(rect->top + 32);
  } else {
    rect->right = static_cast<int16_t>(in.slotWidth * (column + 1));
    rect->bottom = static_cast<int16_t>(rect->top + in.slotHeight);
  }
  // Everything up to here is relative to the view's corner; this moves it to the view's place in
  // the port.
  OffsetRect(rect, in.viewLeft, in.viewTop);
}

void DrawControlBarBackground(PlayerInstance* instance) {
  Rect rect;
  ControlBarRect(instance, &rect);
  FillBarBackground(instance, &rect, &instance->colours[7], &instance->colours[8]);
}

namespace {

// Slot n's label: string n + 1 of list 200, else of list 201.
const char* SlotLabel(const PlayerInstance* instance, int16_t slot) {
  const char* label = GetListString(static_cast<int16_t>(200 + kSlotListOffset), static_cast<int16_t>(slot + 1));
  if (!label || !label[0]) label = GetListString(static_cast<int16_t>(201 + kSlotListOffset), static_cast<int16_t>(slot + 1));
  (void)instance;
  return label ? label : "";
}

}  // namespace

// Draws from the slot record as it stands, so UpdateControlBar must have run first. The port's
// text settings are changed and not restored.
void DrawControlSlot(PlayerInstance* instance, int16_t displayIndex, int16_t slot) {
  PlayerInstance& in = *instance;
  const ControlBarSlot& s = in.controlBar[slot];
  TextFont(3);
  TextSize(9);
  TextFace(0);
  Rect cell;
  ControlSlotRect(instance, displayIndex, &cell);
  const int16_t icon = kControlSlotIcons[slot];
  if (in.barStyle == 0) {
    DrawFlatButtonFrame(&cell, s.state == 0);
    char label[256];
    std::snprintf(label, sizeof label, "%s", SlotLabel(instance, slot));
    const int32_t length = static_cast<int32_t>(std::strlen(label));
    const int16_t width = TextWidth(label, 0, length);
    // State is tested before enabled, so a slot that is on keeps its colour even when it cannot be
    // used.
    if (s.state == 2) {
      ForeColor(273);
    } else if (s.state == 1) {
      ForeColor(30);
    } else if (s.enabled) {
      ForeColor(33);
    } else {
      const RGBColor grey{32768, 32768, 32768};
      RGBForeColor(&grey);
    }
    MoveTo(static_cast<int16_t>(cell.left + (in.slotWidth - width) / 2), static_cast<int16_t>(cell.bottom - 4));
    DrawText(label, 0, length);
    ForeColor(33);
  } else if (in.barStyle == 1 || in.barStyle == 2) {
    // From the slot's base icon, 1 is added when it is on, nothing when it is merely enabled and 2
    // when it is disabled.
    PlotViewIcon(static_cast<int16_t>(icon + (s.state != 0 ? 1 : s.enabled ? 0 : 2)), &cell);
  } else {
    // The 24-pixel square starts 2 pixels up and left of the cell. A slot that is on moves by 2
    // with a tight shadow, an enabled one by 1 with a wider, softer shadow, so switching on looks
    // like being pressed in.
    Rect square{static_cast<int16_t>(cell.top - 2), static_cast<int16_t>(cell.left - 2),
                static_cast<int16_t>(cell.top + 22), static_cast<int16_t>(cell.left + 22)};
    if (s.state != 0) {
      OffsetRect(&square, 2, 2);
      DrawIconInAireWithShadow(icon, 24, true, &square, 10, 60, 1, 1, 0, 0, 240);
    } else if (s.enabled) {
      OffsetRect(&square, 1, 1);
      DrawIconInAireWithShadow(icon, 24, false, &square, 60, 50, 3, 3, 0, 0, 0);
    } else {
      DrawIconInAireWithShadow(icon, 24, false, &square, 20, 60, 1, 1, 224, 224, 224);
    }
    // Makes the badge centre on the icon as moved, not on the wider cell.
    cell = square;
  }
  if (s.enabled && s.badge[0]) {
    TextFont(3);
    TextSize(12);
    TextFace(1);
    const int32_t length = static_cast<int32_t>(std::strlen(s.badge));
    const int16_t width = TextWidth(s.badge, 0, length);
    const int16_t x = static_cast<int16_t>((cell.left + cell.right - width) / 2);
    const int16_t y = static_cast<int16_t>((cell.top + cell.bottom) / 2 + 3);
    const struct {
      int16_t d;
      uint32_t rgb;
    } passes[] = {{2, 0xD0D0D0}, {1, 0xF0F0F0}, {0, 0x5050FF}};
    // The two light copies go down first, offset by 2 and 1 pixels, and the coloured text last on
    // top, so the number stays readable over the icon.
    for (const auto& pass : passes) {
      ForeColorRGB24(pass.rgb);
      MoveTo(static_cast<int16_t>(x + pass.d), static_cast<int16_t>(y + pass.d));
      DrawText(s.badge, 0, length);
    }
    ForeColor(33);
  }
}

// The update runs before the background because it settles the number of rows and so the bar's
// height.
void DrawControlBar(PlayerInstance* instance) {
  if (!instance->controlBarShown || !UpdateControlBar(instance)) return;
  DrawControlBarBackground(instance);
  uint16_t next = 0;
  for (int16_t slot = 0; slot < kControlBarSlotCount; ++slot) {
    ControlBarSlot& s = instance->controlBar[slot];
    if (!s.shown) continue;
    // Hidden slots take no number, so the shown ones close up without gaps. The reporting loop
    // below relies on these values.
    s.displayIndex = next++;
    DrawControlSlot(instance, static_cast<int16_t>(s.displayIndex), slot);
  }
  // Where the shown slots and the view lie on the screen, for the
  // end-to-end checks; the view also in its window, as cavelo-trace takes it.
  if (instance->hostView) {
    const Rect local{instance->viewTop, instance->viewLeft, instance->hostView->viewBottom,
                     instance->hostView->viewRight};
    Point topLeft{local.top, local.left};
    LocalToGlobal(&topLeft);
    char step[128];
    std::snprintf(step, sizeof step, "score view at %d %d %d %d in its window %d %d %d %d", topLeft.h, topLeft.v,
                  topLeft.h + local.right - local.left, topLeft.v + local.bottom - local.top, local.left, local.top,
                  local.right, local.bottom);
    MarkStartupStep(step);
  }
  for (int16_t slot = 0; slot < kControlBarSlotCount; ++slot) {
    if (!instance->controlBar[slot].shown) continue;
    Rect cell;
    ControlSlotRect(instance, static_cast<int16_t>(instance->controlBar[slot].displayIndex), &cell);
    Point topLeft{cell.top, cell.left};
    Point bottomRight{cell.bottom, cell.right};
    // Both corners are converted because the step reports screen coordinates, while the cell is in
    // those of the port.
    LocalToGlobal(&topLeft);
    LocalToGlobal(&bottomRight);
    char step[96];
    std::snprintf(step, sizeof step, "control slot %d at %d %d %d %d", slot, topLeft.h, topLeft.v, bottomRight.h,
                  bottomRight.v);
    MarkStartupStep(step);
  }
}

// Returns a slot number, or -1 for no button. With the bar hidden the point is ignored: a click
// stops this instance if it is playing, else starts it when clickPlays is set.
int16_t FindControlBarButton(PlayerInstance* instance, Point point, bool anyState, uint8_t* state) {
  if (state) *state = 0;
  if (!instance->controlBarShown) {
    if (PlayingInstance == instance) return kStop;
    return instance->clickPlays ? kPlay : -1;
  }
  // Flags and layout may have changed since the last drawing, so both are worked out again before
  // testing.
  UpdateControlBar(instance);
  int16_t index = 0;
  for (int16_t slot = 0; slot < kControlBarSlotCount; ++slot) {
    ControlBarSlot& s = instance->controlBar[slot];
    if (!s.shown) continue;
    s.displayIndex = static_cast<uint16_t>(index);
    Rect cell;
    ControlSlotRect(instance, index++, &cell);
    // Right and bottom edges are outside the cell, so neighbouring buttons do not both claim a
    // point on their border.
    if (point.h < cell.left || point.h >= cell.right || point.v < cell.top || point.v >= cell.bottom) continue;
    // A disabled button answers -1, and state stays 0, unless the caller accepts any state.
    if (!s.enabled && !anyState) return -1;
    if (state) *state = s.state;
    return slot;
  }
  return -1;
}
