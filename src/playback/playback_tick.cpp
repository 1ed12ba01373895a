// Playback tick: the play clock; the sequencer step; the tail; the chunk driver.
#include "playback/playback_tick.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "foundation/host/error_report.h"
#include "foundation/time/time_services.h"
#include "playback/devices/digital_output.h"
#include "playback/dynamics.h"
#include "playback/metronome.h"
#include "playback/playback_host.h"
#include "playback/playback_preparation.h"
#include "playback/devices/staff_device.h"
#include "playback/symbol_scheduling.h"
#include "playback/transport.h"
#include "score/objects/control_curves.h"
#include "score/time/measure_table.h"
#include "score/objects/staff_objects.h"
#include "score/staff_symbols.h"
#include "score/structure/score_maintenance.h"
#include "score/time/tempo_map.h"
#include "synth/effects/effect_units.h"
#include "synth/tracks/track_playback.h"

namespace {

// Steps the playing score by one rendered chunk. RenderPlaybackChunkLocked advances the clock and
// then calls PlaybackTick, which copies the clock to the position, crosses a measure line if one
// is due, deals with range end, score list and loop, and lets StaffPass schedule what has come
// due. The tempo found in one tick drives the clock in the next. The state is shared through the
// transport under the synthesizer mutex; the two counters here are atomic so that they can be read
// without it.
std::atomic<int64_t> gChunks{0};
std::atomic<int64_t> gDirtyChunks{0};

// Converting a double outside the integer range is undefined, so it is clamped first. The first
// test is written negated so that a NaN also gives INT32_MIN.
int32_t Trunc(double value) {
  if (!(value > -2147483648.0)) return INT32_MIN;
  if (value >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(std::trunc(value));
}

void MarkEnd(TransportState& t) {
  t.EndReached = 1;
  t.EndTickCount = TickCount();
}

void StaffPass(TransportState& t, ScoreHandle score) {
  const double o = t.PlayPosition.load(std::memory_order_relaxed) - t.MeasureStart;
  const int32_t due = Trunc(o);
  // Held to both counts, so a staff list that has shrunk is not overrun.
  const int32_t staves = std::min<int32_t>(t.StaffCount, (*score)->staffCount);
  for (int32_t i = 0; i < staves; ++i) {
    StaffHandle staff = (*score)->staves[i];
    StaffPlayState& state = (*staff)->playState;
    if (state.Instrument && state.callbacks.TickHook) state.callbacks.TickHook(staff, &state, t.ScoreTickAtClock, staves - i);
    if (state.NextSymbol < 0 || state.NextSymbol >= (*staff)->symbolCount || state.NextSymbolTime > due) continue;
    // A muted staff still walks through its symbols below, so it stays in step with the others.
    const bool schedules = (*staff)->IsPlayable && !(*staff)->IsSilenced && !PlaysNoInstrument(staff) &&
                           state.callbacks.PlayNote;
    int32_t i2 = state.NextSymbol;
    while (i2 < (*staff)->symbolCount) {
      const StaffSymbol* symbol = GetStaffSymbol(staff, i2);
      if (schedules) {
        // Everything sounds the playback delay late, so a note played before
        // its beat still starts after it was scheduled.
        ScheduleSymbolNotes(staff, &state, i2, symbol, GetPlaybackDelayTicks(score, GetSymbolTime(staff, i2), true), 1);
      }
      ++i2;
      symbol = GetStaffSymbol(staff, i2 - 1);
      if (i2 < (*staff)->symbolCount && (symbol->flags & chordNext)) continue;
      // The time moves on once for a whole chord, by its last member's duration, and after all
      // members are scheduled, because ScheduleSymbolNotes takes the written time from it. A chord
      // at 0 lasting 5040 makes the next symbol due at 5040; with due at 6000 that one is
      // scheduled in the same pass.
      state.NextSymbolTime += static_cast<int32_t>(std::min<uint32_t>(symbol->duration, INT32_MAX));
      state.NextSymbol = i2;
      if (i2 >= (*staff)->symbolCount || state.NextSymbolTime > due) break;
    }
  }
}

}  // namespace

// One chunk is worth tempo * ClockStep ticks. When the tempo has changed, the target is reckoned
// again from the last grid point g, as if the new tempo had applied from there. With the clock at
// g + 3, an old step of 10 and a new one of 20: p is g - 7, f is 0.7, and the target is g + 1.3 *
// 20 = g + 26. That is 6 ticks for the part of the last chunk past g, plus a full step of 20.
void AdvancePlayClock() {
  TransportState& t = Transport();
  const double k = t.ClockStep;
  const double tempo = t.Tempo.load(std::memory_order_relaxed);
  if (tempo == t.PreviousTempo) {
    t.ClockTarget += tempo * k;
  } else {
    const double c = t.PlayClock.load(std::memory_order_relaxed);
    const int64_t whole = static_cast<int64_t>(std::trunc(c));
    const int64_t r = whole % kTempoGridTicks;
    if (r == 0) {
      t.ClockTarget += tempo * k;
    } else {
      const double g = std::trunc(c - static_cast<double>(r));
      const double p = std::trunc(c - t.PreviousTempo * k);
      const float f = static_cast<float>(g - p) / static_cast<float>(t.PreviousTempo * k);
      t.ClockTarget = (2.0 - static_cast<double>(f)) * tempo * k + g;
    }
  }
  t.PreviousTempo = tempo;
  const double clock = t.PlayClock.load(std::memory_order_relaxed);
  // The clock does not run backwards. If a slower tempo puts the target behind it, it creeps on by
  // one tick a chunk until the target catches up: clock 1005 with target 1003 gives 1006.
  t.PlayClock.store(clock <= t.ClockTarget ? t.ClockTarget : clock + 1.0, std::memory_order_relaxed);
}

void PlaybackTick() {
  TransportState& t = Transport();
  ScoreHandle score = t.PlayingScore;
  if (!score) return;
  if (IsCountInActive()) {
    // The clock runs through the count-in while the position waits at its start.
    StopDueNotesAllStaves();
    const double clock = t.PlayClock.load(std::memory_order_relaxed);
    BuildMetronomeBeats(score, t.CurrentMeasure, Trunc(clock), 1);
    if (!TickMetronome(score, Trunc(clock - t.PlayPosition.load(std::memory_order_relaxed)), 0)) {
      SetCountInActive(0);
      const double back = t.PlayPosition.load(std::memory_order_relaxed);
      // The target goes back with the clock; otherwise the next advance would carry on from the
      // end of the count-in.
      t.ClockTarget = back;
      t.PlayClock.store(back, std::memory_order_relaxed);
    }
    StartDueNotes();
    CallStaffStepHooks();
    return;
  }
  const double position = t.PlayClock.load(std::memory_order_relaxed);
  t.PlayPosition.store(position, std::memory_order_relaxed);
  t.ScoreTickAtClock = Trunc(position);
  // Stands outside the test for the end, so notes still sounding are stopped during the tail as
  // well.
  StopDueNotesAllStaves();
  int64_t offset = Trunc(position - t.MeasureStart);
  if (!t.EndReached.load(std::memory_order_relaxed)) {
    t.StaffCount = (*score)->staffCount;
    const int64_t length = int64_t{t.MeasureEnd} - t.MeasureStart;
    int32_t beatsMeasure = t.CurrentMeasure;
    if (offset >= length) {
      const int32_t old = t.CurrentMeasure;
      const int32_t d = GetMeasureDuration(score, old);
      t.PlayedIndex = static_cast<int16_t>(t.PlayedIndex + 1);
      // In order mode 1 the played index is itself the measure number; otherwise the play order
      // gives the measure, negative once the sequence is over.
      const int32_t next = t.OrderMode == 1 ? t.PlayedIndex : PlayIndexToMeasure(score, t.PlayedIndex);
      offset -= length;
      beatsMeasure = next < 0 ? old + 1 : next;
      if (next < 0) {
        MarkEnd(t);
      } else {
        // These bounds are in play time, which keeps growing when a repeat goes back in the score.
        t.MeasureStart = t.MeasureEnd;
        t.MeasureEnd = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, int64_t{t.MeasureEnd} + GetMeasureDuration(score, next)));
        if (next < (*score)->measureCount) {
          // Symbol times count from the measure start, so the finished measure's length is taken
          // off: 42000 after a measure of 40320 becomes 1680. Where the next measure does not
          // follow directly, the seek below replaces these values.
          for (int32_t i = 0; i < (*score)->staffCount; ++i) (*(*score)->staves[i])->playState.NextSymbolTime -= d;
          t.CurrentMeasure = static_cast<int16_t>(next);
          if (next != old + 1) SeekStavesToPosition(score, GetMeasureStartTime(score, next));
        } else {
          MarkEnd(t);
        }
      }
    }
    BuildMetronomeBeats(score, beatsMeasure, Trunc(static_cast<double>(offset)), 0);
    TickMetronome(score, Trunc(static_cast<double>(offset)), 1);
    const int32_t playTick = Trunc(t.PlayPosition.load(std::memory_order_relaxed));
    const int32_t s = t.OrderMode == 1 ? playTick : PlayTimeToScoreTime(score, playTick);
    t.Tempo.store(GetTempoAt(score, s), std::memory_order_relaxed);
    UpdateVelocityFactors(score, playTick);
    AdvanceDynamicsEvents(score, s);
    EvaluateCurvesAtTime(score, static_cast<uint32_t>(std::max(s, 0)), GetDigitalOutputConfig().EffectsOn != 0);
    if (t.RangeEndPlayTick != 0 && (playTick < 0 || playTick >= t.RangeEndPlayTick)) {
      // A looped selection comes round at its own end; the loop below
      // serves played sequences, whose start is their first measure.
      if (!t.LoopFlag) MarkEnd(t);
      else if (t.OrderMode == 1) RestartLoopRangeLocked();
    }
    // An audio file ends at its last sample, wherever its last bar ends.
    if (t.AudioEndPlayTick > 0 && playTick >= t.AudioEndPlayTick) MarkEnd(t);
    if (t.EndReached.load(std::memory_order_relaxed) && t.OrderMode == 2 && t.PlayingDocument) {
      DocumentRecord* document = t.PlayingDocument;
      t.CurrentScoreIndex = static_cast<int16_t>(t.CurrentScoreIndex + 1);
      // In a list of three scores, index 2 becomes 3. Play ends there if neither looping nor going
      // round is wanted; otherwise it goes on with score 0.
      if (!(t.CurrentScoreIndex >= document->scoreCount && !t.LoopFlag && t.StopAtListEnd)) {
        SilenceAllStavesLocked(score);
        if (t.CurrentScoreIndex >= document->scoreCount) t.CurrentScoreIndex = 0;
        if (InitPlayState(document->scoreList[t.CurrentScoreIndex])) t.EndReached = 0;
        // Starting another score can change PlayingScore, and the rest of the tick must step the
        // new one.
        score = t.PlayingScore;
      }
    }
    if (t.EndReached.load(std::memory_order_relaxed) && t.LoopFlag) {
      t.Tempo = t.PreviousTempo = GetScoreBaseTempo(score);
      t.PlayedIndex = 0;
      t.CurrentMeasure = static_cast<int16_t>(FindMeasureAtTime(score, t.RangeStart));
      SeekStavesToPosition(score, t.RangeStart);
      t.EndReached = 0;
      // Read before the position is zeroed: notes still pending move back by the time played, so
      // they end when they would have. At position 80640 a note from 80000 to 82000 becomes 0 to
      // 1360.
      const uint32_t back = static_cast<uint32_t>(std::max(0, Trunc(t.PlayPosition.load())));
      for (int32_t i = 0; i < (*score)->staffCount; ++i) {
        StaffPlayState& state = (*(*score)->staves[i])->playState;
        for (int32_t k = 0; k < state.PendingCount; ++k) {
          PendingNote& note = state.PendingNotes[k];
          if (note.symbolIndex < 0) continue;
          note.startTick = note.startTick > back ? note.startTick - back : 0;
          note.endTick = note.endTick > back ? note.endTick - back : 0;
        }
      }
      t.ClockTarget = 0.0;
      t.PlayClock = 0.0;
      t.PlayPosition = 0.0;
      t.MeasureStart = 0;
      t.MeasureEnd = GetMeasureDuration(score, t.CurrentMeasure);
    }
    if (t.EndReached.load(std::memory_order_relaxed)) return;
    StaffPass(t, score);
  }
  StartDueNotes();
  CallStaffStepHooks();
}

// The wait is reckoned in milliseconds and turned into TickCount's sixtieths of a second. Chunks
// of 500 frames give 700, a reverb tail of 1000 and a delay of 20 add 1000 and 100, and 1800 makes
// 108 ticks after the end. Without a started output the delay alone counts.
bool IsPlaybackTailOver() {
  TransportState& t = Transport();
  if (t.EndReached.load() != 1) return false;
  int64_t ms = 0;
  if (IsDigitalOutputStarted()) ms = 350000 / std::max(1, GetOutputChunkFrames()) + GetLongestReverbTail();
  if (ScoreHandle score = t.PlayingScore) ms = static_cast<int64_t>(std::trunc(ms + 5.0 * (*score)->playbackDelay));
  const uint32_t wait = static_cast<uint32_t>(ms * 60 / 1000);
  return TickCount() > t.EndTickCount.load() + wait;
}

bool RenderPlaybackChunkLocked() {
  const bool refused = IsScoreRefreshRefused();
  bool stepped = true;
  if (IsDigitalOutputRunning() && Transport().IsPlaying.load(std::memory_order_relaxed)) {
    ScoreHandle score = Transport().PlayingScore;
    // Tested before the clock advances, so a refused chunk does not move the position and play
    // resumes where it stood.
    if (score && ((*score)->dirtyBits & kDirtyTimes)) {
      gDirtyChunks.fetch_add(1, std::memory_order_relaxed);
      stepped = false;
    } else {
      SetScoreRefreshRefused(true);
      AdvancePlayClock();
      PlaybackTick();
      SetScoreRefreshRefused(refused);
    }
  }
  // Counts refused and idle chunks too.
  gChunks.fetch_add(1, std::memory_order_relaxed);
  return stepped;
}

int64_t GetDirtyScoreChunkCount() { return gDirtyChunks.load(std::memory_order_relaxed); }

void RefreshPlayingScore() {
  LockSynthMutex();
  if (ScoreHandle score = Transport().PlayingScore; score && ((*score)->dirtyBits & kDirtyTimes))
    RefreshDirtyScore(score, kDirtyAll);
  UnlockSynthMutex();
  static bool logged = false;
  // Logged after the mutex is released, so the render side does not wait for the log.
  if (const int64_t refused = gDirtyChunks.load(std::memory_order_relaxed); refused > 0 && !logged) {
    logged = true;
    WriteLogLine("Playback played %lld chunks as silence: the score changed and was not yet laid out again",
                 static_cast<long long>(refused));
  }
}

void RenderPlaybackChunk() {
  LockSynthMutex();
  RenderPlaybackChunkLocked();
  UnlockSynthMutex();
}

int64_t GetRenderedChunkCount() { return gChunks.load(std::memory_order_relaxed); }
