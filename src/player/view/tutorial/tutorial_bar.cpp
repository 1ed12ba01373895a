/*
 * Draws the tutorial band at the bottom of an instance's view, with its buttons, step counter and
 * position bar, and turns clicks on it into changes of the tutorial's state. The geometry
 * functions serve both drawing and hit testing, so the two agree. ClickTutorialBar runs a button's
 * action and then calls UpdateTutorialButtons, which derives each button's state from the tutorial
 * and redraws what differs from gButtonStates and lastDrawnStep. DrawLoadingBand paints the whole
 * view while a file loads or has failed to, and stores the page area that clicks are later tested
 * against.
 */
#include "player/view/tutorial/tutorial_bar.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "graphics/colors/colors.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/fonts/port_text.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "playback/transport.h"
#include "player/instance/player_instance.h"
#include "player/player_identity.h"
#include "player/view/band_drawing.h"
#include "player/view/document_commands.h"
#include "player/view/tutorial/tutorial_steps.h"
#include "player/view/tutorial/viewer_window.h"
#include "player/view/view_layout.h"
#include "player/playlist/cache_files.h"
#include "foundation/memory/memory.h"

namespace {

constexpr RGBColor kBlack{0, 0, 0};
constexpr RGBColor kWhite{65535, 65535, 65535};
constexpr int16_t kClickSound = 130;

// One set for the whole program, not per instance. 0 is a button that ignores clicks; 1 and 2 are
// active and differ in the icon drawn under the button's face.
uint8_t gButtonStates[kTutorialButtonCount] = {};
// Actions reached through replaceable pointers; a null one is skipped where it would be called.
TutorialBarProcs gProcs{.Info = PlugInInfo, .Save = PlugInSave, .Sound = PlayTutorialSound};

// Saturates to the 16 bits of a coordinate, so 40000 becomes 32767 rather than wrapping to a
// negative place.
int16_t At(int32_t value) { return static_cast<int16_t>(std::clamp<int32_t>(value, -32768, 32767)); }

// A height of 0 or less means there is no band; the functions that place the buttons and the
// position bar pass that false on, and so nothing is drawn or hit.
bool BandRect(const PlayerInstance* instance, Rect* band) {
  if (instance->bandHeight <= 0) return false;
  const int16_t bottom = ViewWindowBottom(instance);
  *band = Rect{At(bottom - instance->bandHeight), instance->viewLeft, bottom, ViewWindowRight(instance)};
  return true;
}

void Fill(const Rect& rect, const RGBColor& colour) {
  if (EmptyRect(&rect)) return;
  RGBForeColor(&colour);
  PaintRect(&rect);
}

// Both ends are painted, so 3 to 7 covers five pixels; callers working from a Rect therefore pass
// its right edge less one.
void HLine(int32_t left, int32_t right, int32_t v, const RGBColor& colour) {
  if (right < left) return;
  RGBForeColor(&colour);
  MoveTo(At(left), At(v));
  LineTo(At(right), At(v));
}

void VLine(int32_t h, int32_t top, int32_t bottom, const RGBColor& colour) {
  if (bottom < top) return;
  RGBForeColor(&colour);
  MoveTo(At(h), At(top));
  LineTo(At(h), At(bottom));
}

TutorialState* Tutorial(PlayerInstance* instance) { return instance->tutorial; }
bool HasList(const PlayerInstance* instance) { return instance->tutorial && instance->tutorial->steps; }
int16_t StepCount(const PlayerInstance* instance) {
  return instance->tutorial ? CountTutorialSteps(instance->tutorial) : 0;
}
// -1 stands for no tutorial and for a tutorial whose first step has not been shown, so callers
// must not use it as an index unchecked.
int16_t CurrentStep(const PlayerInstance* instance) { return instance->tutorial ? instance->tutorial->currentStep : -1; }

// Measures with the port's current font, which has to be set first. In an area from 100 to 500, a
// text 120 wide starts at 240.
void DrawCentredLine(const char* text, const Rect& area, int16_t baseline) {
  const int32_t width = static_cast<int32_t>(MeasureUTF8CStringWidth(text));
  MoveTo(At((area.left + area.right) / 2 - width / 2), baseline);
  DrawUTF8CString(text);
}

// Shows step n: the viewer's next advance, made at once.
void ShowStep(TutorialState* state, int32_t n) {
  GoToTutorialStep(state, n);
  // Advances just while a further step exists: with 5 steps and currentStep at 4, nothing is begun
  // and the index stays in range.
  if (state->currentStep + 1 < CountTutorialSteps(state)) {
    ++state->currentStep;
    BeginTutorialStep(state);
  }
}

// Clearing both running and waiting gives the stopped state, as opposed to a pause, which sets
// waiting.
void Rewind(TutorialState* state) {
  StopTutorialScore(state);
  ResetTutorialView(state);
  state->running = 0;
  state->waiting = 0;
  state->changed = 1;
}

// The current step's score in the viewer window, through a file of the
// private cache that goes again once read.
void OpenStepScore(TutorialState* state) {
  TutorialStep* step = GetTutorialStep(state, state->currentStep);
  const int32_t index = FindStepScoreEvent(step);
  // Leaves before events is dereferenced when the step has no score event.
  if (index < 0) return;
  Handle data = reinterpret_cast<TutorialEvent*>(*step->events)[index].data;
  if (!data || GetHandleSize(data) <= 0) return;
  std::string path;
  FILE* file = CreateExclusiveCachedFile(kTutorialScoreFileName, &path);
  if (!file) return;
  const auto size = static_cast<size_t>(GetHandleSize(data));
  const bool written = std::fwrite(*data, 1, size, file) == size;
  // The file is closed before the viewer opens it, so buffered bytes are on disk. A failed close
  // counts as a failed write, and an incomplete file is not opened, though it is still removed
  // below.
  if (std::fclose(file) == 0 && written) OpenFileInViewer(path.c_str());
  RemoveOwnCachedFile(path.c_str());
}

void RunButton(PlayerInstance* instance, int16_t i) {
  TutorialState* state = Tutorial(instance);
  switch (i) {
    case 0:
      if (state) ShowStep(state, 0);
      break;
    case 1:
      if (state) ShowStep(state, state->currentStep - 1);
      break;
    case 2:
      if (!state) break;
      // The first press while running pauses; a press when not running rewinds. Button 3 shares
      // the pause but starts the run otherwise.
      if (state->running) {
        state->running = 0;
        state->waiting = 1;
      } else {
        Rewind(state);
      }
      break;
    case 3:
      if (!state) break;
      if (state->running) {
        state->running = 0;
        state->waiting = 1;
      } else {
        CloseViewerDocument();
        state->running = 1;
        state->waiting = 0;
        // A tutorial that has not shown a step yet starts with the first; one that was paused goes
        // on from where it is.
        if (state->currentStep < 0) ShowStep(state, 0);
      }
      break;
    case 4:
      if (state) ShowStep(state, state->currentStep + 1);
      break;
    case 5:
      // Works as a toggle: an open viewer document is closed, and otherwise the current step's
      // score is opened.
      if (GetViewerDocument()) CloseViewerDocument();
      else if (state) OpenStepScore(state);
      break;
    case 6:
      if (gProcs.Info) gProcs.Info(instance);
      break;
    case 7:
      if (gProcs.Save) gProcs.Save(instance);
      break;
    default: break;
  }
}

}  // namespace

void SetTutorialBarProcs(const TutorialBarProcs& procs) { gProcs = procs; }
const TutorialBarProcs& GetTutorialBarProcs() { return gProcs; }

uint8_t GetTutorialButtonState(int16_t i) { return i >= 0 && i < kTutorialButtonCount ? gButtonStates[i] : 0; }
// With the states back at 0, the next UpdateTutorialButtons draws again each button that is then
// active.
void ResetTutorialButtonStates() { std::fill(std::begin(gButtonStates), std::end(gButtonStates), 0); }

// ---- Places

bool GetTutorialButtonRect(const PlayerInstance* instance, int16_t i, Rect* rect) {
  Rect band;
  if (!BandRect(instance, &band)) return false;
  const int32_t w = band.right - band.left, h = band.bottom - band.top;
  // The band is cut into ninths, each button starting half a ninth into its own. A band 720 wide
  // has slots of 80, so button 0 starts at 40 and button 3 at 280.
  const int32_t left = band.left + i * (w / 9) + w / 18;
  const int32_t top = band.top + (h - 54) / 2 + 22;
  *rect = Rect{At(top), At(left), At(top + 32), At(left + 32)};
  return true;
}

bool GetTutorialPositionBarRect(const PlayerInstance* instance, Rect* rect) {
  Rect band;
  if (!BandRect(instance, &band)) return false;
  // A band 100 high gives o = 10 and a bar from 15 to 27 below its top. The 68 left free on the
  // right hold the step counter.
  const int32_t o = (band.bottom - band.top - 60) / 4;
  *rect = Rect{At(band.top + o + 5), At(band.left + 16), At(band.top + o + 17), At(band.right - 68)};
  return true;
}

// Gives the distance between the thumb's places for neighbouring steps and the thumb's width,
// which does not go under 31.
void TutorialBarCells(int32_t width, int32_t count, int32_t* cell, int32_t* thumb) {
  *cell = 0;
  *thumb = 32;
  if (count <= 0) return;
  *cell = width / count;
  // Wide cells are filled by the thumb: 600 for 10 steps gives 60 and 59. For narrow ones the
  // thumb's 32 are set aside first: 40 steps give 568 / 40 = 14, and the last thumb ends at 39 *
  // 14 + 32 = 578, inside the bar.
  if (*cell >= 32) {
    *thumb = *cell - 1;
  } else {
    *cell = std::max(0, (width - 32) / count);
  }
}

int32_t TutorialStepAt(int32_t x, int32_t barWidth, int32_t count) {
  if (count <= 0 || barWidth <= 0) return 0;
  const int32_t cell = barWidth / count;
  // More steps than pixels: the place along the bar, in proportion.
  const int64_t step = cell > 0 ? x / cell : static_cast<int64_t>(x) * count / barWidth;
  // The clamp takes in the pixels left over by the division: a bar of 605 with 10 steps has cells
  // of 60, and x of 604 would give step 10 instead of 9.
  return static_cast<int32_t>(std::clamp<int64_t>(step, 0, count - 1));
}

// ---- Drawing

void DrawTutorialButton(PlayerInstance* instance, int16_t i, bool pressed) {
  Rect rect;
  if (i < 0 || i >= kTutorialButtonCount || !GetTutorialButtonRect(instance, i, &rect)) return;
  PlotViewIcon(static_cast<int16_t>(390 + gButtonStates[i]), &rect);
  // Just the face moves when pressed; the icon for the state, already plotted, stays in place.
  if (pressed) OffsetRect(&rect, 2, 2);
  PlotViewIcon(static_cast<int16_t>(400 + i), &rect);
}

void DrawTutorialStepCounter(PlayerInstance* instance) {
  Rect bar;
  if (!GetTutorialPositionBarRect(instance, &bar)) return;
  const Rect counter{bar.top, At(bar.right + 8), bar.bottom, At(bar.right + 60)};
  PaintRectWithPixPat(&counter, 300);
  const int16_t count = StepCount(instance);
  if (count >= 1) {
    char text[32];
    // Before the first step this reads "0/12" for a list of 12, since the current step is then -1.
    std::snprintf(text, sizeof text, "%d/%d", CurrentStep(instance) + 1, count);
    TextFont(3);
    TextFace(0);
    TextSize(12);
    RGBForeColor(&kBlack);
    MoveTo(counter.left, At(counter.bottom - 3));
    DrawUTF8CString(text);
  }
  // Recorded even when there is no number to draw, so that UpdateTutorialButtons can tell when the
  // counter and position bar are out of date.
  instance->lastDrawnStep = CurrentStep(instance);
}

void DrawTutorialPositionBar(PlayerInstance* instance) {
  Rect bar;
  if (!GetTutorialPositionBarRect(instance, &bar)) return;
  PenNormal();
  RGBForeColor(&kBlack);
  FrameRect(&bar);
  InsetRect(&bar, 1, 1);
  const int16_t n = StepCount(instance);
  if (n <= 0) {
    Fill(bar, RGBColor{0x8000, 0x8000, 0x8000});
  } else {
    const TutorialState& state = *instance->tutorial;
    const int32_t w = bar.right - bar.left;
    int32_t cell = 0, thumb = 32;
    TutorialBarCells(w, n, &cell, &thumb);
    // Kept within the number of steps, because it bounds the loop that reads the step array below.
    const int32_t loaded = std::clamp<int32_t>(state.loadedCount, 0, n);
    const RGBColor lightBlue{0xE000, 0xE000, 0xFFFF};
    // Filling the whole bar also colours the pixels that the cell division leaves over at the
    // right end.
    if (loaded >= n) {
      Fill(bar, lightBlue);
    } else {
      const int16_t split = At(std::min<int32_t>(bar.left + loaded * cell, bar.right));
      Fill(Rect{bar.top, bar.left, bar.bottom, split}, lightBlue);
      Fill(Rect{bar.top, split, bar.bottom, bar.right}, kWhite);
    }
    const auto* steps = reinterpret_cast<const TutorialStep*>(*state.steps);
    for (int32_t i = 0; i < loaded; ++i) {
      if (steps[i].status >= 2) continue;
      const int32_t left = bar.left + i * cell;
      Fill(Rect{bar.top, At(left), bar.bottom, At(std::min<int32_t>(left + w / n, bar.right))},
           RGBColor{0xC000, 0xC000, 0xFFFF});
    }
    // A current step of -1 puts the thumb at the first place.
    const int32_t x = cell * std::max<int32_t>(state.currentStep, 0) + bar.left + 1;
    Rect knob{At(bar.top + 1), At(x), At(bar.bottom - 1), At(x + thumb)};
    RGBForeColor(&kBlack);
    FrameRect(&knob);
    InsetRect(&knob, 1, 1);
    Fill(knob, RGBColor{0x9900, 0xCC00, 0xFFFF});
    if (!EmptyRect(&knob)) {
      const RGBColor dark{0x3300, 0x3300, 0x9900};
      // Dark lines at the bottom and right and a light one at the top make the knob look raised.
      // The edges are less one because a Rect's right and bottom lie outside it.
      HLine(knob.left, knob.right - 1, knob.bottom - 1, dark);
      VLine(knob.right - 1, knob.top, knob.bottom - 1, dark);
      HLine(knob.left, knob.right - 2, knob.top, RGBColor{0xCC00, 0xCC00, 0xCC00});
    }
  }
  RGBForeColor(&kBlack);
  RGBBackColor(&kWhite);
}

void DrawCreditLine(const Rect* rect) {
  std::string version = GetVersionString();
  if (version.empty()) version = CAVELO_VERSION;
  const std::string text = "Cavelo Player " + version;
  const RGBColor grey{0x9000, 0x9000, 0x9000};
  RGBForeColor(&grey);
  TextFont(3);
  TextFace(1);
  TextSize(10);
  DrawCentredLine(text.c_str(), *rect, At(rect->bottom - 8));
  RGBForeColor(&kBlack);
}

void DrawLoadingBand(PlayerInstance* instance) {
  PlayerInstance& in = *instance;
  Rect band;
  if (BandRect(instance, &band)) {
    PaintRectWithPixPat(&band, 300);
    for (int16_t i = 0; i < kTutorialButtonCount; ++i) DrawTutorialButton(instance, i, false);
    DrawTutorialStepCounter(instance);
    DrawTutorialPositionBar(instance);
    for (int32_t k = 0; k < 5; ++k) {
      // Goes from black to 0xC000 in five rows, shading the band's upper edge.
      const auto grey = static_cast<uint16_t>(k * 0x3000);
      HLine(band.left, band.right - 1, band.top + k, RGBColor{grey, grey, grey});
    }
    // A lower band has no room under the buttons. At a height of 90 they end 72 below the top and
    // the credit's baseline is at 82.
    if (band.bottom - band.top > 74) DrawCreditLine(&band);
    RGBForeColor(&kBlack);
  }
  const int16_t bottom = ViewWindowBottom(instance);
  const Rect area{in.viewTop, in.viewLeft, At(bottom - std::max<int32_t>(in.bandHeight, 0)), ViewWindowRight(instance)};
  // ClickTutorialBar uses this rectangle to recognise a click on the page.
  in.pageAreaRect = area;
  // The name as the file system gave it; never read past its field.
  char name[kInstanceFileNameSize];
  std::snprintf(name, sizeof name, "%.*s", static_cast<int>(strnlen(in.fileName, sizeof in.fileName)), in.fileName);
  char first[64], second[kInstanceFileNameSize + 8];
  RGBColor colour;
  // An error is tested first, so a failed load is reported as such even though the file name is
  // known.
  if (in.loadError) {
    std::snprintf(first, sizeof first, "Load error on:");
    std::snprintf(second, sizeof second, "'%s'", name);
    colour = RGBColor{0xF000, 0, 0};
  } else if (in.fileNameKnown) {
    std::snprintf(first, sizeof first, "Loading:");
    std::snprintf(second, sizeof second, "'%s'...", name);
    colour = RGBColor{0, 0xA000, 0};
  } else {
    std::snprintf(first, sizeof first, "Loading...");
    second[0] = 0;
    colour = RGBColor{0, 0xA000, 0};
  }
  PaintRectWithPixPat(&area, 300);
  TextFont(20);
  TextFace(2);
  TextSize(24);
  RGBForeColor(&colour);
  const int32_t middle = (area.top + area.bottom) / 2;
  DrawCentredLine(first, area, At(middle - 15));
  DrawCentredLine(second, area, At(middle + 15));
  DrawCreditLine(&area);
  TextFont(3);
  TextFace(0);
  TextSize(12);
  RGBForeColor(&kBlack);
}

// ---- States and clicks

void UpdateTutorialButtons(PlayerInstance* instance) {
  const bool list = HasList(instance);
  const TutorialState* state = instance->tutorial;
  const int16_t count = StepCount(instance);
  const int16_t current = CurrentStep(instance);
  uint8_t wanted[kTutorialButtonCount] = {};
  wanted[6] = 1;
  wanted[0] = list ? 1 : 0;
  // A list implies a tutorial, so state is not null where it is read. Button 2 gets 2 just when
  // neither running nor waiting, and button 3 gets 2 while running.
  wanted[2] = !list ? 0 : state->running ? 1 : state->waiting ? 1 : 2;
  wanted[3] = !list ? 0 : state->running ? 2 : 1;
  wanted[1] = current > 0 ? 1 : 0;
  // With 5 steps this is active from -1 to 3 and off at 4; without steps -1 is not below -1, so it
  // is off as well.
  wanted[4] = current < count - 1 ? 1 : 0;
  const TutorialStep* step = instance->tutorial ? GetTutorialStep(instance->tutorial, current) : nullptr;
  wanted[5] = !step || !StepHasScore(step) ? 0 : HasPlayingScore() ? 2 : 1;
  wanted[7] = instance->mediaFiles[0] ? 0 : 1;
  for (int16_t i = 0; i < kTutorialButtonCount; ++i) {
    if (wanted[i] == gButtonStates[i]) continue;
    gButtonStates[i] = wanted[i];
    DrawTutorialButton(instance, i, false);
  }
  if (current != instance->lastDrawnStep) {
    DrawTutorialStepCounter(instance);
    DrawTutorialPositionBar(instance);
  }
}

// Returns true when the click has been used up, and false to leave it to the caller. The buttons
// are tried first, then the position bar, then the page.
bool ClickTutorialBar(PlayerInstance* instance, Point point) {
  GlobalToLocal(&point);
  for (int16_t i = 0; i < kTutorialButtonCount; ++i) {
    Rect rect;
    if (!GetTutorialButtonRect(instance, i, &rect) || !PtInRectHV(point.h, point.v, &rect)) continue;
    // A click on an inactive button is still used up, but without a sound or an action.
    if (gButtonStates[i] == 0) return true;
    DrawTutorialButton(instance, i, true);
    if (gProcs.Sound) gProcs.Sound(kClickSound);
    RunButton(instance, i);
    // Drawn released in its old state first; the update that follows redraws it if the action has
    // changed that state.
    DrawTutorialButton(instance, i, false);
    UpdateTutorialButtons(instance);
    return true;
  }
  Rect bar;
  const int16_t count = StepCount(instance);
  // A count of at least 1 also proves that instance->tutorial is set, which the next line relies
  // on.
  if (count >= 1 && GetTutorialPositionBarRect(instance, &bar) && PtInRectHV(point.h, point.v, &bar)) {
    ShowStep(instance->tutorial, TutorialStepAt(point.h - bar.left, bar.right - bar.left, count));
    UpdateTutorialButtons(instance);
    return true;
  }
  // A click on the page rewinds just a paused tutorial; at other times it is not taken here.
  if (PtInRectHV(point.h, point.v, &instance->pageAreaRect) && instance->tutorial && instance->tutorial->waiting) {
    Rewind(instance->tutorial);
    return true;
  }
  return false;
}
