/*
 * Turns distances in time into horizontal room, in integer arithmetic. A table gives the space
 * between two times; one pass over the sorted positions adds the room for what stands beside each
 * and scales it by the staff size. The natural width can then be turned into a clamped width
 * factor for the measure.
 */
#include "engraving/engrave_spacing.h"

#include <algorithm>
#include <iterator>

void InitEngraveSettings(EngraveSettings* s) {
  if (!s) return;
  *s = EngraveSettings{0, 1, 1, 0, 200, 160, 120, 72, 56, 48, 40, 8, 40, 35, 8, 300, 9999, 600, 35};
}

int32_t SpacingForDuration(const EngraveSettings* s, int32_t d) {
  if (!s) return 0;
  struct Step {
    int32_t ticks;
    int16_t space;
  };
  const Step steps[] = {{161280, s->whole},   {80640, s->half},       {40320, s->quarter},   {20160, s->eighth},
                        {10080, s->sixteenth}, {5040, s->thirtySecond}, {2520, s->sixtyFourth}};
  if (d >= steps[0].ticks) return s->whole;
  for (size_t i = 1; i < std::size(steps); ++i) {
    const Step& lo = steps[i];
    const Step& hi = steps[i - 1];
    // Each step is twice the next, so lo.ticks is also the distance up to hi. With the initial
    // settings 60480 ticks give 120 + (160 - 120) * 20160 / 40320 = 140.
    if (d >= lo.ticks)
      return lo.space + static_cast<int32_t>(static_cast<int64_t>(hi.space - lo.space) * (d - lo.ticks) / lo.ticks);
  }
  return s->sixtyFourth;
}

int32_t SpaceSharedPositions(const EngraveSettings* s, EngravePosition* p, int32_t count, int32_t staffSize,
                             int32_t markSpacing) {
  if (!s || !p || count <= 0) return 1;
  const int64_t S = staffSize > 0 ? staffSize : 72;
  const int64_t u = s->markUnit + 5 * markSpacing;
  int64_t x = 0;
  for (int32_t k = 0; k + 1 < count; ++k) {
    int64_t left = p[k].leftMarks * u;
    if (p[k].accidental) left += s->accidental;
    else if (k > 0) left += s->noteGap;
    if (p[k].parenthesized) left += s->accidental;
    // Lyrics share the room of the marks: the larger of the two counts, not their sum.
    left = std::max<int64_t>(left, p[k].lyricBefore);
    x += left * S / 72;
    p[k].x = static_cast<int32_t>(x);
    int64_t gap = SpacingForDuration(s, p[k + 1].time - p[k].time);
    if (p[k].flagNote) gap += s->flagExtra;
    gap += p[k].rightMarks * u;
    gap = std::max<int64_t>(gap, p[k].lyricAfter);
    x += gap * S / 72;
  }
  p[count - 1].x = static_cast<int32_t>(x);
  return static_cast<int32_t>(std::max<int64_t>(x, 1));
}

int32_t EngraveWidthFactor(const EngraveSettings* s, int32_t naturalWidth, int32_t duration, bool empty) {
  if (!s) return 1000;
  if (empty) return s->emptyFactor;
  // A natural width of 120 over 40320 ticks gives 120 * 161280 / 40320 = 480.
  const int64_t factor = duration > 0 ? static_cast<int64_t>(std::max(naturalWidth, 1)) * 161280 / duration : s->maximumFactor;
  return static_cast<int32_t>(std::clamp<int64_t>(factor, s->minimumFactor, s->maximumFactor));
}
