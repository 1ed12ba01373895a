/*
 * Builds envelopes as pairs of words, a level followed by a kind with its step count, and plays
 * them one step per call. The builders reset the envelope, write the points through Writer and set
 * WordCount last; StepEnvelope then walks the pairs with Index and keeps the running level in
 * Value, whose upper 16 bits are the output. A ramp stores no target of its own: it heads for the
 * level of the point after it, so the order of points matters. A triangle oscillator, stepped
 * separately, stands at the end.
 */
#include "synth/voices/envelope.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/saturate.h"

namespace {

// A kind word holds the kind in its top byte and the steps in the low 24 bits. A level word uses
// its low 16 bits, read as signed so that pitch levels can be negative.
uint32_t KindOf(uint32_t word) { return word >> 24; }
int32_t StepsOf(uint32_t word) { return static_cast<int32_t>(word & 0xFFFFFF); }
int32_t LevelOf(uint32_t word) { return static_cast<int16_t>(word & 0xFFFF); }
int32_t Cap(int32_t n) { return std::clamp(n, 0, kEnvelopeMaxSteps); }
// Rate x lasts 32767 / x steps, capped.
int32_t RateSteps(int32_t rate) { return rate > 0 ? Cap(32767 / rate) : 0; }
// Full scale is 32767, rounded to nearest: 50 gives 16383.5, hence 16384.
int32_t Percent(int32_t p) { return static_cast<int32_t>(std::lround(p * 32767.0 / 100.0)); }

struct Writer {
  uint32_t* words;
  int32_t n = 0;
  // Writes both words or neither, so a full envelope drops the point and the pairs stay aligned.
  void Point(int32_t level, uint32_t kind, int32_t steps) {
    if (n + 2 > kEnvelopeWords) return;
    words[n++] = static_cast<uint32_t>(level) & 0xFFFF;
    words[n++] = EnvelopeKindWord(kind, static_cast<uint32_t>(steps));
  }
};

}  // namespace

// The words themselves stay as they are; with WordCount at 0 none of them is reached until a
// builder sets the count again.
void ResetEnvelope(BreakpointEnvelope* e, int16_t curve) {
  e->WordCount = 0;
  e->Index = 0;
  e->Value = 0;
  e->StepsLeft = 0;
  e->Delta = 0;
  e->From = e->To = 0;
  e->TotalSteps = 0;
  e->LoopReached = 0;
  e->Released = 0;
  e->Sustaining = 0;
  e->Ramping = 1;
  e->Curve = curve;
}

// A call either uses up one step of the current point or, when none is left, loads the next one.
// The loading call outputs the point's own level, so a ramp of 4 steps reaches its target on the
// fourth call after it. Once Index equals WordCount nothing moves and Value stays.
int16_t StepEnvelope(BreakpointEnvelope* e, bool released, bool* changed) {
  const uint8_t oldIndex = e->Index;
  if (e->WordCount == 0 && (e->Value >> 16) == kEnvelopeUnset) e->Value = 0;
  const int32_t oldOut = e->Value >> 16;
  bool fromValue = false;
  if (e->Index < e->WordCount) {
    // Runs once, on the first call that sees the release: it jumps to the last release point still
    // ahead, skipping whatever lies between. Clearing StepsLeft makes that point load in this same
    // call.
    if (released && !e->Released) {
      e->Released = 1;
      int32_t last = -1;
      for (int32_t i = e->Index; i + 1 < e->WordCount; i += 2) {
        if (KindOf(e->Words[i + 1]) == kEnvelopeReleasePoint) last = i;
      }
      // The point being held may be the release point itself (Index moved past it).
      if (last < 0 && e->Sustaining && e->Index < e->WordCount &&
          KindOf(e->Words[e->Index + 1]) == kEnvelopeReleasePoint) {
        last = e->Index;
      }
      if (last >= 0) {
        e->Index = static_cast<uint8_t>(last);
        e->StepsLeft = 0;
        e->Ramping = 1;
        fromValue = true;
      }
    }
    if (e->StepsLeft != 0) {
      // Index already stands past the point being played, so its kind word is at Index - 1.
      // Setting one step here ends the hold in this call, and the next call loads the following
      // point.
      if (e->LoopReached && e->Index >= 2 && KindOf(e->Words[e->Index - 1]) == kEnvelopeHoldUntilLoop) e->StepsLeft = 1;
      e->StepsLeft -= 1;
      if (e->Ramping) {
        if (e->Curve == 0) {
          e->Value = EnvelopeSaturatingAdd(e->Value, e->Delta);
        } else {
          // Curved ramps interpolate geometrically, with both ends raised by an offset that is
          // taken off again afterwards. The offset keeps a level of 0 out of the ratio and sets
          // the bend: Curve 100 gives 1 * 2^24, a strong bend, and Curve 50 gives 21 * 2^24, a
          // straighter one.
          const double o = (std::floor((100.0 - e->Curve) * 40.0 / 100.0) + 1.0) * 16777216.0;
          const double from = e->From + o;
          const double to = e->To + o;
          // StepsLeft is already reduced, so the last step gives 1.0 and lands on the target.
          const double frac = e->TotalSteps > 0 ? 1.0 - static_cast<double>(e->StepsLeft) / e->TotalSteps : 1.0;
          double v = (from > 0 && to > 0) ? from * std::pow(to / from, frac) : to;
          v = v <= o ? 0.0 : v - o;
          e->Value = static_cast<int32_t>(std::min(v, 2147483647.0));
        }
      }
    } else {
      int32_t i = e->Index;
      int32_t next = i;
      // Points without steps are passed within the same call, until one with steps is loaded or
      // the words run out.
      while (i + 1 < e->WordCount) {
        // A reference, because a repeat point counts down in its own level word.
        uint32_t& level = e->Words[i];
        const uint32_t kindWord = e->Words[i + 1];
        // After a release the ramp begins at the current value and not at the level written in the
        // point, which avoids a jump in the output.
        const int32_t start = fromValue ? e->Value : static_cast<int32_t>(static_cast<uint32_t>(LevelOf(level)) << 16);
        int32_t n = StepsOf(kindWord);
        uint32_t kind = KindOf(kindWord);
        next = i + 2;
        // Before the release this point is held at its level. Index stays on it, so it is loaded
        // again whenever the 32767 steps run out, and the release search above can still find it.
        if (kind == kEnvelopeReleasePoint && !e->Released) {
          e->Delta = 0;
          e->TotalSteps = 32767;
          e->From = e->To = start;
          e->Sustaining = 1;
          next = i;
          kind = kEnvelopeHold;
          n = 32767;
        } else if (kind == kEnvelopeReleasePoint) {
          e->Sustaining = 0;
          kind = e->Ramping ? kEnvelopeRamp : kEnvelopeHold;
        }
        if (kind == kEnvelopeHold || kind == kEnvelopeHoldUntilLoop) {
          e->Value = start;
          e->StepsLeft = static_cast<uint16_t>(SaturateToInt16Between(n, 0, INT16_MAX));
          e->Ramping = 0;
          e->Delta = 0;
          e->TotalSteps = n;
          e->From = e->To = start;
        } else if (kind == kEnvelopeRamp) {
          e->Value = start;
          e->StepsLeft = static_cast<uint16_t>(std::min(n, 65535));
          e->Ramping = 1;
          const int32_t target =
              next < e->WordCount ? static_cast<int32_t>(static_cast<uint32_t>(LevelOf(e->Words[next])) << 16) : start;
          if (n == 0) {
            e->Delta = 0;
            e->TotalSteps = 0;
            e->From = e->To = start;
          } else if (e->Curve != 0) {
            e->From = start;
            e->To = target;
            e->TotalSteps = n;
          } else {
            // The division drops the remainder; loading the next point sets its exact level and so
            // removes the error.
            e->Delta = static_cast<int32_t>((static_cast<int64_t>(target) - start) / n);
          }
        } else if (kind == kEnvelopeRepeat) {
          // The level word is the number of passes and n the distance back, counted in points from
          // the one after the repeat. With a count of 3 and n = 2 at index 4, next goes from 6 to
          // 2 twice, then playback goes on at 6. The count is used up in Words, so replaying needs
          // a rebuild.
          if ((level & 0xFFFF) >= 2) {
            level -= 1;
            next = std::max(0, next - 2 * n);
          }
          e->StepsLeft = 0;
        }
        if (e->StepsLeft != 0) break;
        i = next;
      }
      e->Index = static_cast<uint8_t>(std::min(next, 255));
      if (e->Index > e->WordCount && e->StepsLeft == 0) e->Index = e->WordCount;
    }
  }
  const bool differs = e->Index != oldIndex || (e->Value >> 16) != oldOut;
  if (changed) *changed = differs;
  return static_cast<int16_t>(e->Value >> 16);
}

// Expects a level word already written at index - 1 and completes it with a hold; steps beyond the
// cap go into further holds of the same level. Steps that find no room are dropped. Returns the
// next free index.
int32_t AppendLongSegment(uint32_t* words, int32_t index, int32_t steps) {
  if (index < 1 || index >= kEnvelopeWords) return index;
  const uint32_t level = words[index - 1];
  int32_t left = std::max(steps, 0);
  words[index++] = EnvelopeKindWord(kEnvelopeHold, static_cast<uint32_t>(std::min(left, kEnvelopeMaxSteps)));
  left -= std::min(left, kEnvelopeMaxSteps);
  while (left > 0 && index + 2 <= kEnvelopeWords) {
    words[index++] = level;
    words[index++] = EnvelopeKindWord(kEnvelopeHold, static_cast<uint32_t>(std::min(left, kEnvelopeMaxSteps)));
    left -= std::min(left, kEnvelopeMaxSteps);
  }
  return index;
}

// Lays out attack, optional rise and fall of the note's own, decay, release point and a closing
// point at 0. Returns the level the envelope starts from: 0 when an attack point is written,
// otherwise the peak or the note's own start level.
int32_t BuildVoiceEnvelope(BreakpointEnvelope* e, int32_t a, int32_t d, int32_t r, int16_t curve, bool hold,
                           const NoteEnvelopeAttributes* at, int32_t durationChunks, int32_t k, int16_t* pedalSteps,
                           int16_t* releaseSteps) {
  (void)k;
  ResetEnvelope(e, curve);
  if (at) {
    if (at->ShortDecay && d > 0) d /= 2;
    // A rate of 2500 makes a release of 32767 / 2500 = 13 steps.
    if (at->Staccato && r >= 0) r = 2500;
  }
  if (a == 9999) a = 0;  // unset attack: none
  Writer w{e->Words};
  const bool own = at && at->OwnEnvelope;
  int32_t initial = 0;
  int32_t attackLength = 0;
  int32_t peak = own ? Percent(at->EnvPeakLevel) : 32767;
  if (!own || at->EnvRise == 0) {
    if (a >= 0) {
      // The attack runs four times as fast as a decay of the same rate: 100 gives 32767 / 400 = 81
      // steps.
      attackLength = a == 0 ? 0 : Cap(32767 / (4 * a));
      w.Point(0, kEnvelopeRamp, attackLength);
      initial = 0;
    } else {
      initial = peak;
    }
  } else {
    const int32_t s = Percent(at->EnvStartLevel);
    if (a >= 0 && s >= 1) {
      w.Point(0, kEnvelopeRamp, a == 0 ? 0 : Cap(32767 / (4 * a)));
      initial = 0;
    } else {
      initial = s;
    }
    attackLength = Cap(2 * at->EnvRise);
    w.Point(s, kEnvelopeRamp, attackLength);
  }
  // The peak point; its kind word follows from the ending and the decay.
  int32_t level = peak;
  if (own && at->EnvFall != 0) {
    const int32_t f = Cap(2 * at->EnvFall);
    // The peak is held for what rise and fall leave of the duration: 100 chunks with a rise of 20
    // and a fall of 30 steps hold for 50. With nothing left, the fall follows the rise directly.
    const int32_t held = durationChunks - attackLength - f;
    if (held > 0) {
      w.words[w.n++] = static_cast<uint32_t>(peak);
      w.n = AppendLongSegment(w.words, w.n, held);
    }
    w.Point(peak, kEnvelopeRamp, f);
    level = Percent(at->EnvEndLevel);
  }
  int16_t pedal = 0;
  if (d < 1) {
    pedal = kEnvelopeMaxSteps;
    w.words[w.n++] = static_cast<uint32_t>(level) & 0xFFFF;
    w.n = AppendLongSegment(w.words, w.n, 163830);
    // The level-0 point after the long hold is the release point, as after
    // a decay; a release during the hold still ramps from the held level,
    // since a release starts from the current value.
    level = 0;
  } else {
    // StepEnvelope limits this hold to 32767 steps, so the decay begins then even if the loop is
    // not reached.
    if (hold) w.Point(level, kEnvelopeHoldUntilLoop, 0xFFFFFF);
    const int32_t decaySteps = RateSteps(d);
    pedal = static_cast<int16_t>(decaySteps);
    w.Point(level, kEnvelopeRamp, decaySteps);
    level = 0;
  }
  const int32_t rel = r > 0 ? RateSteps(r) : kEnvelopeMaxSteps;
  w.Point(level, kEnvelopeReleasePoint, rel);
  // Gives the release ramp its target of 0 and ends the envelope there.
  w.Point(0, kEnvelopeHold, 0);
  e->WordCount = static_cast<uint8_t>(w.n);
  if (pedalSteps) *pedalSteps = pedal;
  if (releaseSteps) *releaseSteps = static_cast<int16_t>(rel);
  return initial;
}

// Changes the first release point only. If its ramp is already running, the remaining part is
// scaled too: going from 200 to 100 steps with 50 left leaves 25, and the ramp restarts from the
// current value towards 0.
void SetEnvelopeReleaseSteps(BreakpointEnvelope* e, int32_t steps) {
  const int32_t s = steps <= 0 ? 0 : std::min(steps, kEnvelopeMaxSteps);
  for (int32_t i = 0; i + 1 < e->WordCount; i += 2) {
    if (KindOf(e->Words[i + 1]) != kEnvelopeReleasePoint) continue;
    if (e->Index == i + 2 && e->Ramping && e->Released) {
      const int32_t old = StepsOf(e->Words[i + 1]) & 0x3FFF;
      const int32_t m = old > 0 ? static_cast<int32_t>(static_cast<int64_t>(s) * e->StepsLeft / old) : 0;
      if (m != 0) {
        e->StepsLeft = static_cast<uint16_t>(m);
        e->Delta = -(e->Value / m);
        e->From = e->Value;
        e->To = 0;
        e->TotalSteps = m;
      } else {
        e->StepsLeft = 0;
        e->Delta = 0;
        e->From = e->To = e->Value;
      }
    }
    e->Words[i + 1] = EnvelopeKindWord(kEnvelopeReleasePoint, static_cast<uint32_t>(s));
    return;
  }
}

// Levels are 256 to the semitone, so a detune of 50 cents is 128. A bend is appended after a glide
// when both are set, and detune alone becomes a single constant point. Without attributes the
// envelope stays empty.
void BuildPitchEnvelope(BreakpointEnvelope* e, const NoteEnvelopeAttributes* at, int32_t q, int32_t durationChunks,
                        int32_t k) {
  (void)durationChunks;
  ResetEnvelope(e, 0);
  if (!at) return;
  Writer w{e->Words};
  const int32_t t = static_cast<int32_t>(std::lround(at->Detune * 256.0 / 100.0));
  bool any = false;
  if (at->GlideSemitones != 0 && at->PlayStyle == 2) {
    const int32_t holdSteps = static_cast<int32_t>(static_cast<int64_t>(at->GlideStart) * k / 256);
    w.Point(t, kEnvelopeHold, Cap(holdSteps));
    // A glide whose hold reaches q or more gets no ramp and keeps the starting pitch.
    if (holdSteps < q) {
      w.Point(t, kEnvelopeRamp, std::min(q - holdSteps, kEnvelopeMaxSteps));
      w.Point(at->GlideSemitones * 256 + static_cast<int32_t>(std::lround(at->GlideCents * 256.0 / 100.0)),
              kEnvelopeHold, 0);
    }
    any = true;
  }
  if (at->BendOn) {
    const int32_t bent = t + at->BendCents * 256 / 100;
    w.Point(t, kEnvelopeHold, Cap(static_cast<int32_t>(static_cast<int64_t>(at->BendDelay) * k / 256)));
    w.Point(t, kEnvelopeRamp, Cap(2 * at->BendRise));
    w.Point(bent, kEnvelopeHold, Cap(static_cast<int32_t>(static_cast<int64_t>(at->BendHold) * k / 256)));
    w.Point(bent, kEnvelopeRamp, Cap(2 * at->BendFall));
    w.Point(t, kEnvelopeHold, 0);
    any = true;
  }
  if (!any && at->Detune != 0) w.Point(t, kEnvelopeHold, 0);
  e->WordCount = static_cast<uint8_t>(w.n);
}

// Stays at 0 for the delay, then rises to full scale and remains there. A delay above 31999 leaves
// the envelope empty.
void BuildLfoEnvelope(BreakpointEnvelope* e, int32_t delay, int32_t rise) {
  ResetEnvelope(e, 0);
  if (delay > 31999) return;
  Writer w{e->Words};
  w.Point(0, kEnvelopeHold, Cap(delay));
  w.Point(0, kEnvelopeRamp, Cap(rise));
  w.Point(32767, kEnvelopeHold, 0);
  e->WordCount = static_cast<uint8_t>(w.n);
}

// The phase swings between -65536 and 65536, so the output peaks at Depth: phase 32768 with depth
// 100 gives 50. A depth of 0 outputs 0 and leaves the phase where it is.
int16_t StepLinearRamp(TriangleLfo* lfo) {
  if (lfo->Depth == 0) {
    lfo->Output = 0;
    return 0;
  }
  if (lfo->Rising) {
    lfo->Phase += lfo->Step;
    if (lfo->Phase >= 65536) {
      // The overshoot is folded back to keep the period exact: 65000 plus a step of 1000 becomes
      // 131072 - 66000 = 65072, now falling.
      lfo->Phase = 131072 - lfo->Phase;
      lfo->Rising = 0;
    }
  } else {
    lfo->Phase -= lfo->Step;
    if (lfo->Phase <= -65536) {
      lfo->Phase = -131072 - lfo->Phase;
      lfo->Rising = 1;
    }
  }
  lfo->Output = static_cast<int16_t>((static_cast<int64_t>(lfo->Phase) * lfo->Depth) >> 16);
  return lfo->Output;
}
