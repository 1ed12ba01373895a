// The band at the bottom of the player view while it shows a tutorial: eight
// buttons, the step position bar and the step counter; the message in the
// page area while a document is read or after it failed; the credit line.
// Into the current port; main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct PlayerInstance;

constexpr int16_t kTutorialButtonCount = 8;

// False without a band.
bool GetTutorialButtonRect(const PlayerInstance* instance, int16_t i, Rect* rect);
bool GetTutorialPositionBarRect(const PlayerInstance* instance, Rect* rect);
// The cell of each step and the thumb's width in a bar `width` pixels wide
// inside its frame; a cell is 0 when there are more steps than pixels.
void TutorialBarCells(int32_t width, int32_t count, int32_t* cell, int32_t* thumb);
// The step a click `x` pixels from the bar's left edge goes to.
int32_t TutorialStepAt(int32_t x, int32_t barWidth, int32_t count);

// A button's state: 0 disabled, 1 enabled, 2 active.
uint8_t GetTutorialButtonState(int16_t i);
// Every button back to disabled (a new band).
void ResetTutorialButtonStates();

void DrawTutorialButton(PlayerInstance* instance, int16_t i, bool pressed);
void DrawTutorialStepCounter(PlayerInstance* instance);
void DrawTutorialPositionBar(PlayerInstance* instance);
void DrawLoadingBand(PlayerInstance* instance);
// Each button given its state from the instance, redrawn when it changed.
void UpdateTutorialButtons(PlayerInstance* instance);
// A click in global coordinates; true when the band or the page area took it.
bool ClickTutorialBar(PlayerInstance* instance, Point point);
void DrawCreditLine(const Rect* rect);

// What the bar's buttons call beyond the tutorial; empty slots do nothing.
struct TutorialBarProcs {
  void (*Info)(PlayerInstance* instance) = nullptr;
  void (*Save)(PlayerInstance* instance) = nullptr;
  void (*Sound)(int16_t id) = nullptr;
};
// The procedures the bar calls; the defaults are the view's own commands
// and the click sound.
void SetTutorialBarProcs(const TutorialBarProcs& procs);
const TutorialBarProcs& GetTutorialBarProcs();
