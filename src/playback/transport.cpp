// Transport: start and preparation; seeking; stop; pause, resume and
// transposition; silencing; readers.
#include "playback/transport.h"

#include <algorithm>
#include <cmath>

#include "foundation/host/error_report.h"
#include "foundation/time/time_services.h"
#include "playback/devices/digital_output.h"
#include "playback/metronome.h"
#include "playback/playback_host.h"
#include "playback/playback_preparation.h"
#include "playback/devices/staff_device.h"
#include "score/time/measure_table.h"
#include "score/score_handles.h"
#include "score/staff_record.h"
#include "score/time/tempo_map.h"
#include "synth/tracks/track_playback.h"
#include "synth/effects/effect_channels.h"

namespace {

// The one transport state of the process. It is private to this file, and other code reaches it
// through Transport(), which hands out a reference without taking the mutex, so locking is left to
// the caller.
TransportState gTransport;

void ResetHistory() {
  if (auto reset = PlaybackHost().ResetPlaybackHistory) reset();
}

// Undoes a start that got as far as preparation. The playing score is cleared under the mutex
// before its generated staves are deleted, so that code taking the mutex no longer finds a score
// whose staves are going away.
void FailStart(ScoreHandle score) {
  if (auto notify = PlaybackHost().NotifyPlaybackStartFailed) notify();
  LockSynthMutex();
  gTransport.PlayingScore = nullptr;
  gTransport.PlayingDocument = nullptr;
  UnlockSynthMutex();
  DeleteAllGeneratedStaves(score);
  gTransport.IsStarting = 0;
}

// In range mode the play index is the measure number itself, so the result is never negative for i
// >= 0. In the other modes a negative result marks the end of the play order, which
// SeekPlayPositionLocked relies on to stop.
int32_t MeasureOfPlayIndex(ScoreHandle score, int32_t i) {
  return gTransport.OrderMode == 1 ? i : PlayIndexToMeasure(score, i);
}

}  // namespace

TransportState& Transport() { return gTransport; }

// ---- Start --------------------------------------------------------------------------------

int16_t InitPlayState(ScoreHandle score) {
  if (!score) return 0;
  TransportState& t = gTransport;
  t.RangeStart = 0;
  t.Tempo = t.PreviousTempo = GetScoreBaseTempo(score);
  t.StaffCount = (*score)->staffCount;
  t.PlayingScore = score;
  t.PlayingDocument = (*score)->document;
  const int32_t first = t.OrderMode == 1 ? 0 : PlayIndexToMeasure(score, 0);
  // An empty play order fails the start. PlayingScore and PlayingDocument are already set here,
  // and StartPlayback clears them again through FailStart.
  if (first < 0) return 0;
  t.RangeStart = GetMeasureStartTime(score, first);
  t.RangeEndPlayTick = 0;
  t.AudioEndPlayTick = GetAudioOnlyScoreEnd(score);
  t.ClockTarget = 0.0;
  t.PlayClock = 0.0;
  t.PlayPosition = 0.0;
  ResetHistory();
  t.MeasureStart = 0;
  t.ScoreTickAtClock = -1;
  t.MeasureEnd = GetMeasureDuration(score, first);
  t.CurrentMeasure = static_cast<int16_t>(first);
  SeekStavesToPosition(score, t.RangeStart);
  t.PlayedIndex = 0;
  return 1;
}

int16_t StartPlayback(ScoreHandle score, int16_t mode) {
  if (!score) return 0;
  // Preparing may draw (the sung voices show their progress) and leave
  // another port current; whatever the outcome, the caller's is current after.
  struct CurrentPort {
    void* port = PlaybackHost().SaveCurrentPort ? PlaybackHost().SaveCurrentPort() : nullptr;
    ~CurrentPort() {
      if (auto restore = PlaybackHost().RestoreCurrentPort) restore(port);
    }
  } keep;
  TransportState& t = gTransport;
  // Measures count from 0, so with 12 measures a remembered 12 is already out of range and becomes
  // -1.
  if ((*score)->rememberedMeasure >= (*score)->measureCount) (*score)->rememberedMeasure = -1;
  const int32_t how = mode & 7;
  t.IsStarting = 1;
  // Must run before the mutex is taken further down, because a change of transposition takes it
  // too.
  SetPlaybackTranspose(0);
  t.EndReached = 0;
  t.StopAtListEnd = 1;
  t.OrderMode = (*score)->orderMode;
  t.LoopFlag = how == 2 ? 0 : (*score)->loopPlayback;
  t.DroppedNotes = 0;
  ScoreHandle first = score;
  // With every score in turn, the whole list is prepared before the first score starts, so a
  // failure in any of them stops the start early. A document without scores takes the single-score
  // branch.
  if (t.OrderMode == 2 && (*score)->document && (*score)->document->scoreCount > 0) {
    DocumentRecord* document = (*score)->document;
    t.CurrentScoreIndex = 0;
    for (int32_t i = 0; i < document->scoreCount; ++i) {
      ScoreHandle s = document->scoreList[i];
      if (!PreparePlayback(s, 1)) {
        FailStart(s);
        return 0;
      }
    }
    first = document->scoreList[0];
  } else if (!PreparePlayback(score, static_cast<int16_t>(how))) {
    t.IsStarting = 0;
    return 0;
  }
  t.ClockStep = ClockTicksPerChunk(GetOutputSampleRate(), GetOutputChunkFrames());
  LockSynthMutex();
  // InitPlayState comes first because RestartLoopRangeLocked works on the PlayingScore it sets,
  // and because it zeroes the range end that the restart then fills in. IsPlaying is set last,
  // under the same lock, so the render side starts from a complete state. Mode 2 prepares
  // everything but leaves IsPlaying unset.
  const int16_t ready = InitPlayState(first);
  if (ready && t.OrderMode == 1) RestartLoopRangeLocked();
  if (ready && how != 2) t.IsPlaying = 1;
  UnlockSynthMutex();
  if (!ready) {
    FailStart(first);
    return 0;
  }
  t.IsStarting = 0;
  return 1;
}

void PlayInstanceDocument(DocumentRecord* document) {
  if (!document || !document->currentScore) return;
  StartPlayback(document->currentScore, 1);
  ResumeDigitalOutput();
}

void ResumeInstancePlayback(DocumentRecord* document) {
  if (!document || !document->currentScore) return;
  StartPlayback(document->currentScore, 1);
  // StartPlayback has put the clock at its starting position, so the saved position can only be
  // applied after it. The saved value is used once and then zeroed.
  SeekPlayPosition(document->savedPlayPosition);
  document->savedPlayPosition = 0;
  if (auto apply = PlaybackHost().ApplyPlayerVolume) apply(document);
  ResumeDigitalOutput();
}

void RestartPlaybackForView(ScoreHandle score) {
  if (!score || !gTransport.PlayingDocument || (*score)->document != gTransport.PlayingDocument) return;
  DocumentRecord* document = gTransport.PlayingDocument;
  // The position is read before the stop, which sets it to -1, and the document is kept in a local
  // because the stop also clears PlayingDocument.
  document->savedPlayPosition = GetPlayPosition();
  StopPlayback(1);
  ResumeInstancePlayback(document);
}

// ---- Seeking ------------------------------------------------------------------------------

int32_t SeekPlayPositionLocked(int32_t playTick) {
  TransportState& t = gTransport;
  ScoreHandle score = t.PlayingScore;
  if (!score) return playTick;
  t.ClockTarget = playTick;
  t.PlayClock = playTick;
  t.PlayPosition = playTick;
  ResetHistory();
  // Walks the play order, taking off whole measures until the rest falls inside one. With measures
  // of 1000 ticks, 2500 leaves 500 at index 2, so the measure runs from 2000 to 3000. A target of
  // 1997 counts as the next start: the rest becomes -3, adjusted becomes 2000 and the rest 0.
  int64_t remaining = playTick;
  int64_t adjusted = playTick;
  int32_t i = 0;
  int32_t m = MeasureOfPlayIndex(score, 0);
  for (;; ++i) {
    m = MeasureOfPlayIndex(score, i);
    // The index limit ends the walk in range mode, where no negative measure ever comes, and keeps
    // the index within the 16 bits of PlayedIndex.
    if (m < 0 || i > 9998) break;
    const int32_t duration = GetMeasureDuration(score, m);
    if (remaining < duration - 6) break;
    remaining -= duration;
    if (remaining < 0) {
      adjusted -= remaining;  // within 6 ticks of the end: the next measure's start
      remaining = 0;
    }
  }
  int64_t offset = remaining;
  // Less than 6 ticks into a measure also snaps to its start: 2004 gives offset 0 and adjusted
  // 2000. The clock and the position keep the 2004 that was asked for.
  if (remaining < 6) {
    offset = 0;
    adjusted -= remaining;
  }
  // Past the end of the play order the last measure in it is used, or measure 0 if the order is
  // empty, so that the table lookups below get no negative index.
  if (m < 0) m = std::max(0, MeasureOfPlayIndex(score, std::max(0, i - 1)));
  t.PlayedIndex = static_cast<int16_t>(i);
  t.MeasureStart = static_cast<int32_t>(std::clamp<int64_t>(adjusted - offset, 0, INT32_MAX));
  t.MeasureEnd = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, int64_t{t.MeasureStart} + GetMeasureDuration(score, m)));
  t.CurrentMeasure = static_cast<int16_t>(m);
  // Staves are placed in score ticks, the measure's own start plus the offset, while the effect
  // channels take play ticks. The two differ once a repeat has been played.
  SeekStavesToPosition(score, static_cast<int32_t>(std::min<int64_t>(INT32_MAX, GetMeasureStartTime(score, m) + offset)));
  ResetEffectChannelTracks(static_cast<int32_t>(std::clamp<int64_t>(adjusted, 0, INT32_MAX)));
  return playTick;
}

int32_t SeekPlayPosition(int32_t playTick) {
  LockSynthMutex();
  const int32_t r = SeekPlayPositionLocked(playTick);
  UnlockSynthMutex();
  return r;
}

void RestartLoopRangeLocked() {
  TransportState& t = gTransport;
  ScoreHandle score = t.PlayingScore;
  if (!score) return;
  SilenceAllStavesLocked(score);
  MarkPlayableStaves(score);
  SeekPlayPositionLocked(t.RangeStart);
  t.Tempo = t.PreviousTempo = GetTempoAt(score, t.RangeStart);
  // Turns the range end into play ticks by adding the range's length to the position the seek has
  // just stored, so it must follow the seek. With a range of 4000 to 6000 the position is 4000 and
  // the end 6000.
  t.RangeEndPlayTick = static_cast<int32_t>(
      std::clamp<int64_t>(int64_t{t.RangeEnd} - t.RangeStart + static_cast<int64_t>(t.PlayPosition.load()), INT32_MIN,
                          INT32_MAX));
  t.EndReached = 0;
}

void RestartLoopRange() {
  LockSynthMutex();
  RestartLoopRangeLocked();
  UnlockSynthMutex();
}

// ---- Stop -----------------------------------------------------------------------------------

void StopPlayback(int16_t closeDevice) {
  TransportState& t = gTransport;
  SetCountInActive(0);
  LockSynthMutex();
  t.IsPlaying = 0;
  t.PlayClock = -1.0;
  t.PlayPosition = -1.0;
  ScoreHandle score = t.PlayingScore;
  if (score) {
    t.EndReached = 0;
    t.OrderMode = 0;
    // Refreshed before the silencing, which visits no more staves than StaffCount.
    t.StaffCount = (*score)->staffCount;
    SilenceAllStavesLocked(score);
  }
  UnlockSynthMutex();
  if (!score) return;
  StopDigitalOutput(closeDevice);
  CloseStaffDevices(score);
  // Picked up before PlayingDocument is cleared, since the cleanup below still needs it to go
  // through all scores of the document. PlayingScore itself stays set until the output is stopped
  // and the devices are closed.
  DocumentRecord* document = t.PlayingDocument;
  LockSynthMutex();
  t.PlayingScore = nullptr;
  t.PlayingDocument = nullptr;
  UnlockSynthMutex();
  // Reads and zeroes the count in one atomic step, so that no dropped note is reported twice.
  const int32_t dropped = t.DroppedNotes.exchange(0);
  if (dropped > 0) WriteLogLine("Playback dropped %d notes: a staff had 1024 notes pending", dropped);
  if (document) {
    for (int32_t i = 0; i < document->scoreCount; ++i) {
      ScoreHandle s = document->scoreList[i];
      UnlockScoreHandles(s);
      DeleteAllGeneratedStaves(s);
      RemoveMetronomeStaves(s);
      DisposeJumpTargetCache(s);
    }
  } else {
    UnlockScoreHandles(score);
    DeleteAllGeneratedStaves(score);
    RemoveMetronomeStaves(score);
    DisposeJumpTargetCache(score);
  }
  if (auto freeVoices = PlaybackHost().FreeSungVoices) freeVoices();
  if (auto freeHistory = PlaybackHost().FreePlaybackHistory) freeHistory();
}

// ---- Pause, resume, transposition, silence ---------------------------------------------------------

int16_t PausePlayback() {
  if (!gTransport.PlayingScore) return 0;
  // PlayingScore is kept, which is what lets ResumePlayback go on from here.
  PauseDigitalOutput();
  SilenceAllStaves(gTransport.PlayingScore);
  return 1;
}

int16_t ResumePlayback() {
  if (!gTransport.PlayingScore) return 0;
  if (auto compute = PlaybackHost().ComputeSungVoices) compute(gTransport.PlayingScore, true);
  ResumeDigitalOutput();
  return 1;
}

void PausePlaybackAudio() { PauseDigitalOutput(); }
void ResumePlaybackAudio() { ResumeDigitalOutput(); }

void SetPlaybackTranspose(int32_t semitones) {
  TransportState& t = gTransport;
  // Compares the value before it is held to -24..24. Asking for 30 stores 24, and asking for 30
  // again passes this test and silences the staves once more.
  if (semitones == t.Transpose) return;
  LockSynthMutex();
  t.Transpose = static_cast<int16_t>(std::clamp(semitones, -24, 24));
  if (t.PlayingScore) SilenceAllStavesLocked(t.PlayingScore);
  UnlockSynthMutex();
  if (t.PlayingScore)
    if (auto invalidate = PlaybackHost().InvalidateSungStaves) invalidate(t.PlayingScore);
}

void SilenceAllStavesLocked(ScoreHandle score) {
  if (!score) return;
  // The smaller count keeps the loop inside the score when staves were removed since the start,
  // and leaves out those added since.
  const int32_t staves = std::min<int32_t>(gTransport.StaffCount, (*score)->staffCount);
  for (int32_t i = 0; i < staves; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    StopAllStaffNotes(staff);
    StaffPlayState& state = (*staff)->playState;
    if (state.callbacks.SetController && state.ControllerLevel != 0) {
      state.ControllerLevel = 0;
      state.callbacks.SetController(staff, &state, 0);
    }
    if (auto off = PlaybackHost().OnPlaybackAllNotesOff) off();
  }
}

void SilenceAllStaves(ScoreHandle score) {
  LockSynthMutex();
  SilenceAllStavesLocked(score);
  UnlockSynthMutex();
}

// ---- Readers ---------------------------------------------------------------------------------------

float GetPlayTime() { return static_cast<float>(gTransport.PlayClock.load()); }
float GetPlayTempo() { return static_cast<float>(gTransport.Tempo.load()); }
// Truncates toward zero, so 1.9 reads as 1 and the -1 of a stopped transport stays -1.
int32_t GetPlayPosition() { return static_cast<int32_t>(std::trunc(gTransport.PlayPosition.load())); }
int32_t GetScorePlayPosition() { return GetPlayPosition(); }

int32_t GetAudibleScorePosition() {
  ScoreHandle score = gTransport.PlayingScore;
  if (!score) return 0;
  auto audible = PlaybackHost().GetAudiblePlayPosition;
  const int32_t position = audible ? audible() : GetPlayPosition();
  if (position < 0) return -1;
  // In range mode play ticks already follow the score order, so no mapping is needed.
  if (gTransport.OrderMode == 1) return position;
  return PlayTimeToScoreTime(score, position);
}

bool HasPlayingScore() { return gTransport.PlayingScore != nullptr; }
DocumentRecord* GetPlayingContainer() { return gTransport.PlayingDocument; }

bool IsDocumentPlaying(ScoreHandle score) {
  return score && score == gTransport.PlayingScore && (*score)->document == gTransport.PlayingDocument;
}

bool IsPlayEndReached() { return gTransport.EndReached.load() != 0; }

void RefreshLoopFlag(ScoreHandle score) {
  if (IsDocumentPlaying(score)) gTransport.LoopFlag = (*score)->loopPlayback;
}

void NotifyTempoChanged(ScoreHandle score) {
  if (!score) return;
  if (!IsDocumentPlaying(score)) {
    DisposeTimeMaps(score);
  } else {
    // Built here and swapped in, so that the render side never builds a map.
    TimeMapEntry** play = BuildTimeMap(score, true);
    TimeMapEntry** plain = BuildTimeMap(score, false);
    LockSynthMutex();
    // After the swap the two locals hold the old maps. They are disposed of once the mutex is
    // released, when the score no longer points to them, which keeps the locked stretch down to
    // two pointer swaps.
    std::swap(play, (*score)->playTimeMap);
    std::swap(plain, (*score)->scoreTimeMap);
    UnlockSynthMutex();
    DisposeRecordHandle(play);
    DisposeRecordHandle(plain);
  }
  (*score)->dirtyBits |= 5;
  const bool playing = IsDocumentPlaying(score);
  if (playing) BeginScoreChange(score);
  if (auto invalidate = PlaybackHost().InvalidateSungStaves) invalidate(score);
  if (playing) EndScoreChange(score);
  if (auto notify = PlaybackHost().NotifyTimingChanged) notify();
}

// A modal loop keeps the track rings filled as the main loop does.
void ServicePlaybackInModalLoop() { RefillAudioTrackBuffers(); }
int16_t IsPlaybackHistoryOff() { return 0; }
