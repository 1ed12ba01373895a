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
extern int32_t lastStripTime;   // play tick of the last voice strip drawing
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
// The panes under the bars laid out again after one of them changed size:
// the lyrics take what the voice strip, the mix pane and the keyboard leave.
void LayOutLowerPanes(PlayerInstance* instance);
// The instance's followers the karaoke panes need: the panes laid out again
// for new view bounds, the mix applied to newly built mixer strips.
void InstallKaraokeFollowers();
void UninstallKaraokeFollowers();
void RedrawKaraokeText(PlayerInstance* instance);
void ResetKaraokeHighlight(PlayerInstance* instance);
void EraseKaraokeHighlight(PlayerInstance* instance);
// The per-tick update while playing (play ticks); false outside karaoke mode.
bool UpdateKaraokeText(PlayerInstance* instance, int32_t playTime);

// ---- Clicks (karaoke_clicks.cpp) ----
// The heights a drag of the handles gives: the strip follows the mouse down
// to the text's bottom, the mix pane up, within 8..64.
int16_t DraggedVoiceStripHeight(int16_t atClick, int16_t clickV, int16_t mouseV, int16_t most);
int16_t DraggedMixPaneHeight(int16_t atClick, int16_t clickV, int16_t mouseV);
// A selection of the text made the play range: from the start of its first
// syllable to the end of its last, played again and again. An empty one
// clears a range (and stops playback) when there was one. True when the
// selection's syllables were found or the selection was empty.
bool ApplyKaraokeSelection(PlayerInstance* instance, int32_t selStart, int32_t selEnd);
// Each true when it took the click.
bool ClickKaraokeText(PlayerInstance* instance, Point point);
bool ClickVoiceStripHandle(PlayerInstance* instance, Point point);
bool ClickMixPane(PlayerInstance* instance, Point point);

// ---- The vertical scroll bar beside the text (karaoke_scroll.cpp) ----
// No horizontal range; a vertical one while the text is taller than its
// view, the thumb's travel as its limit.
void SetUpKaraokeScroll(PlayerInstance* instance);
void UpdateKaraokeScrollLimits(PlayerInstance* instance);
// The limits brought up to date (unforced) and, with a range, the bar's
// position read from where the text stands.
void RefreshKaraokeScrollBar(PlayerInstance* instance);
// The text moved by delta along the bar (its units), within its range, and
// drawn again; answers how far it moved.
int32_t ScrollKaraokeText(PlayerInstance* instance, int32_t delta);
// The text placed at the vertical scroll position, and the position read
// back from where the text stands.
void PlaceKaraokeTextAtScroll(PlayerInstance* instance);
void ScrollPositionFromKaraokeText(PlayerInstance* instance);
// A click in the bar beside the text: the thumb dragged, a page or an
// eighth of one for the track and the arrows. True when it took the click.
bool ClickKaraokeScrollBar(PlayerInstance* instance, Point point);
