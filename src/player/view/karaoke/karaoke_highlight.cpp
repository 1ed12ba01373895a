/*
 * Works out the numbers behind the karaoke pane's moving parts and draws nothing. A heard span
 * goes through SetHighlightTarget, which stores where the bar should be; SlideHighlight then moves
 * the animated rectangle one step nearer per call, until both are the same and it returns false.
 * The countdown, scroll and mix functions keep no state and depend on their arguments alone.
 */
#include "player/view/karaoke/karaoke_highlight.h"

#include <algorithm>
#include <cmath>

#include "graphics/geometry.h"

namespace {

bool SameRect(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

bool IsEmpty(const Rect& r) { return r.bottom <= r.top || r.right <= r.left; }

int16_t Clamp16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

}  // namespace

// Once a wait of 8000 has started, the 7000 left later does not start another, so the bar keeps
// its full length as the wait shrinks.
bool StartsCountdown(int32_t wait, int32_t countdownStart) {
  return wait >= kCountdownMinimumWait && wait > countdownStart;
}

// With a start of 8000, a wait of 6000 and a bar of 200, 2000 is done and 50 pixels are filled.
// The product is taken in 64 bits so that it cannot overflow.
int32_t CountdownFillWidth(int32_t countdownStart, int32_t wait, int32_t barWidth) {
  if (countdownStart <= 0 || barWidth <= 0) return 0;
  const int64_t done = std::clamp<int64_t>(int64_t{countdownStart} - wait, 0, countdownStart);
  return static_cast<int32_t>(done * barWidth / countdownStart);
}

// For a carriage return, "la" and a space, offset 0 and length 4 give 1 to 3. Spaces at the start
// are kept, as only bytes 1 to 31 are skipped there. A null text or a span of blanks gives an
// empty span.
KaraokeSpan TrimKaraokeSpan(const char* text, int32_t textLength, int32_t offset, int32_t length) {
  const int64_t size = text ? std::max(textLength, 0) : 0;
  int64_t start = std::clamp<int64_t>(offset, 0, size);
  int64_t end = std::clamp<int64_t>(int64_t{offset} + std::max(length, 0), start, size);
  auto byte = [&](int64_t i) { return static_cast<unsigned char>(text[i]); };
  while (start < end && byte(start) >= 1 && byte(start) <= 31) ++start;
  while (end > start && byte(end - 1) <= 32) --end;
  return KaraokeSpan{static_cast<int32_t>(start), static_cast<int32_t>(end)};
}

void ResetHighlightState(KaraokeHighlight* state) {
  // The slide speed reached so far outlives the reset.
  const int16_t step = state->slideStep;
  *state = KaraokeHighlight{};
  state->slideStep = step;
}

// The early return for a repeated span lets the step grow once per new span, not on each update.
// It grows only while the bar is still short of its old target.
bool SetHighlightTarget(KaraokeHighlight* state, int32_t start, int32_t end, const Rect& spanRect) {
  if (start == state->lastStart && end == state->lastEnd) return false;
  state->lastStart = start;
  state->lastEnd = end;
  if (!IsEmpty(state->animated) && !IsEmpty(state->target) && !SameRect(state->animated, state->target))
    state->slideStep = static_cast<int16_t>(std::min<int32_t>(state->slideStep + 1, kMaximumSlideStep));
  state->target = spanRect;
  return true;
}

bool SlideHighlight(KaraokeHighlight* state, float scale, int16_t viewLeft) {
  Rect& a = state->animated;
  const Rect& t = state->target;
  if (SameRect(a, t)) return false;
  if (IsEmpty(a) || IsEmpty(t)) {
    // A bar appears where the syllable is, or goes with it.
    a = t;
    return !IsEmpty(a);
  }
  // At least one pixel, or the bar would stand still at small scales: a step of 2 at scale 0.4
  // would floor to 0.
  const double s = std::max(1.0, std::floor(state->slideStep * static_cast<double>(scale)));
  if (a.bottom <= t.top) {
    // The next line: the bar starts again just left of its first syllable.
    const int32_t lead = static_cast<int32_t>(std::floor(8.0 * scale));
    int32_t left = t.left - lead, right = t.left;
    if (left < viewLeft) {
      left = viewLeft;
      right = viewLeft + 1;
    }
    a = Rect{t.top, Clamp16(left), t.bottom, Clamp16(right)};
  } else if (a.top >= t.bottom) {
    // Back to an earlier line (a jump back): no slide upward.
    a = t;
  } else {
    a.top = t.top;
    a.bottom = t.bottom;
    const int32_t step = static_cast<int32_t>(s);
    const int32_t width = a.right - a.left, targetWidth = t.right - t.left;
    if (a.left < t.left) {
      a.left = Clamp16(a.left + step);
      a.right = Clamp16(a.right + step);
    } else if (width > targetWidth + step) {
      a.right = Clamp16(a.right - step);
    } else if (width < targetWidth - step) {
      a.right = Clamp16(a.right + step);
    } else {
      a.right = Clamp16(a.left + targetWidth);
    }
    // The bar never passes its target: with a step of 4 and a target left of 160, a left edge of
    // 158 goes to 162 and is cut back to 160. After a jump back on the same line the left edge
    // lies too far right and lands on the target at once.
    a.left = std::min(a.left, t.left);
    a.right = std::min(a.right, t.right);
    if (a.right <= a.left) a.right = Clamp16(a.left + 1);
  }
  return true;
}

// At scale 1.5 the text goes up 1 pixel or down 6; with only -3 left it goes down 3.
int32_t SmoothScrollStep(int32_t remaining, float scale) {
  if (remaining > 0) return std::min(remaining, std::max(1, static_cast<int32_t>(scale)));
  if (remaining < 0) return std::max(remaining, -std::max(1, static_cast<int32_t>(4.0f * scale)));
  return 0;
}

// A track from 0 to 244 leaves 200 pixels of room, so value 1024 puts the thumb at 100 and 2047 at
// 199.
int32_t MixThumbLeft(int32_t trackLeft, int32_t trackRight, int32_t value) {
  const int64_t room = int64_t{trackRight} - trackLeft - kMixThumbWidth;
  if (room <= 0) return trackLeft;
  const int64_t v = std::clamp<int32_t>(value, 0, kMixValueMaximum);
  return static_cast<int32_t>(trackLeft + room * v / 2048);
}

int16_t MixValueAt(int32_t trackLeft, int32_t trackRight, int32_t thumbLeft, int16_t current) {
  const int64_t room = int64_t{trackRight} - trackLeft - kMixThumbWidth;
  if (room <= 0) return current;
  const int64_t v = (int64_t{thumbLeft} - trackLeft) * 2048 / room;
  return static_cast<int16_t>(std::clamp<int64_t>(v, 0, kMixValueMaximum));
}

// At 1024 both sides come to 128 and are capped at 127, so neither is lowered. At 512 the sung
// strip gets 64 while the others stay at 127; at 2047 the others get 0.
int32_t MixStripFactor(int32_t value, bool sungStrip) {
  const int32_t v = std::clamp<int32_t>(value, 0, kMixValueMaximum);
  return std::min((sungStrip ? v : 2048 - v) / 8, 127);
}

// A saved volume of 100 with a factor of 64 gives 50.
int32_t MixedVolume(int32_t savedVolume, int32_t value, bool sungStrip) {
  return MixStripFactor(value, sungStrip) * std::clamp(savedVolume, 0, 127) / 127;
}
