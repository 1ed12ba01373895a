// The karaoke pane and its two lower panes: the voice strip above the
// lyrics, the lyrics as a text record with the green bar sliding over the
// syllable heard, the countdown box and the smooth scroll, and the mix
// slider pane below, which fades the sung staff against the accompaniment.
// Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "player/view/karaoke/karaoke_highlight.h"
#include "player/view/karaoke/lower_pane_heights.h"

struct PlayerInstance;

// Process-wide, kept in the preferences.
extern uint8_t MixOn;
extern int16_t MixValue;        // 0..2047, 1024 the balance
extern int32_t LastStripTime;   // play tick of the last voice strip drawing
extern KaraokeHighlight KaraokeHighlightState;

void VoiceStripRect(const PlayerInstance* instance, Rect* rect);
void VoiceStripHandleRect(const PlayerInstance* instance, Rect* rect);
bool MixPaneRect(const PlayerInstance* instance, Rect* rect);
void MixPaneHandleRect(const PlayerInstance* instance, Rect* rect);
void MixSwitchRect(const PlayerInstance* instance, Rect* rect);
void MixTrackRect(const PlayerInstance* instance, Rect* rect);
void MixThumbRect(const PlayerInstance* instance, Rect* rect);
void KaraokeTextRect(const PlayerInstance* instance, Rect* rect);
// The text's view rectangle in karaoke mode, else empty.
void KaraokeTextViewRect(const PlayerInstance* instance, Rect* rect);

// The mixer strips' live volumes from their saved ones by the slider: the
// sung staff's strip fades out below the balance, the others above it.
// False without a sung staff or strips.
bool ApplyMix(PlayerInstance* instance);
void DrawMixPane(PlayerInstance* instance);
void DrawVoiceStrip(PlayerInstance* instance, bool force, int32_t playTime);

// The text record and its syllable map of the shown sung staff.
void OpenKaraokeText(PlayerInstance* instance);
void DisposeKaraokeText(PlayerInstance* instance);
void LayOutKaraokeText(PlayerInstance* instance);
void RedrawKaraokeText(PlayerInstance* instance);
void ResetKaraokeHighlight(PlayerInstance* instance);
void EraseKaraokeHighlight(PlayerInstance* instance);
// The per-tick update while playing (play ticks); false outside karaoke mode.
bool UpdateKaraokeText(PlayerInstance* instance, int32_t playTime);
