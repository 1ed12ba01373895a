// The karaoke pane's moving parts without drawing: the countdown before a
// line that starts late, the green bar sliding from syllable to syllable,
// the smooth scroll, and the mix slider's thumb and volume factors.
#pragma once
#include <cstdint>

#include "foundation/types.h"

// A wait of at least this many milliseconds before the next line shows a countdown.
constexpr int32_t kCountdownMinimumWait = 5001;
constexpr int16_t kInitialSlideStep = 2;
constexpr int16_t kMaximumSlideStep = 12;

// Whether a wait starts a new countdown over the one running (0: none).
bool StartsCountdown(int32_t wait, int32_t countdownStart);
// The countdown bar's filled width: it grows as the wait runs out; 0
// without a countdown.
int32_t CountdownFillWidth(int32_t countdownStart, int32_t wait, int32_t barWidth);

// The span a syllable lights in a text of `textLength` bytes: both ends
// within the text, line breaks and control characters at its start
// skipped, blanks and control characters at its end trimmed.
struct KaraokeSpan {
  int32_t start = 0, end = 0;
};
KaraokeSpan TrimKaraokeSpan(const char* text, int32_t textLength, int32_t offset, int32_t length);

// The process-wide highlight state.
struct KaraokeHighlight {
  int32_t lastStart = -1, lastEnd = -1;  // the last highlighted span
  Rect drawn{}, animated{}, target{};
  int16_t slideStep = kInitialSlideStep;
};
void ResetHighlightState(KaraokeHighlight* state);
// A new span heard: it becomes the last one and its rectangle the target;
// the slide speeds up while the bar is still on its way. False when the
// span is the last one.
bool SetHighlightTarget(KaraokeHighlight* state, int32_t start, int32_t end, const Rect& spanRect);
// One slide step of the animated rectangle toward the target, never left of
// viewLeft. True when the animated rectangle is to be drawn.
bool SlideHighlight(KaraokeHighlight* state, float scale, int16_t viewLeft);

// The pixels the text moves this update while `remaining` are left to
// scroll (positive: up, by the scale; negative: down, four times faster),
// never past 0 and at least one pixel.
int32_t SmoothScrollStep(int32_t remaining, float scale);

// The mix slider: 0..2047, 1024 the balance.
constexpr int16_t kMixValueMaximum = 2047;
constexpr int16_t kMixThumbWidth = 44;
// The thumb's left for a value on a track; the track's left when the track
// has no room to move it.
int32_t MixThumbLeft(int32_t trackLeft, int32_t trackRight, int32_t value);
// The value the thumb's left at `thumbLeft` stands for; `current` when the
// track has no room.
int16_t MixValueAt(int32_t trackLeft, int32_t trackRight, int32_t thumbLeft, int16_t current);
// The factor 0..127 a strip's saved volume is scaled by.
int32_t MixStripFactor(int32_t value, bool sungStrip);
int32_t MixedVolume(int32_t savedVolume, int32_t value, bool sungStrip);
