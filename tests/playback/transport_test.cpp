#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "playback/devices/digital_output.h"
#include "playback/play_order/play_order.h"
#include "playback/playback_tick.h"
#include "playback/transport.h"
#include "playback_fixture.h"
#include "score/links/element_links.h"
#include "score/objects/staff_objects.h"
#include "score/symbol_attributes.h"
#include "score/instruments/staff_effects.h"

namespace {

constexpr int32_t kBar = kWholeTicks;  // a 4/4 measure

TEST(Transport, StartPlaysFromZeroAndStopAnswersMinusOne) {
  RecordingDevice device;
  PlaybackScore s(1, 2);
  ASSERT_TRUE(StartAndRun(s.score()));
  EXPECT_EQ(GetPlayPosition(), 0);
  EXPECT_TRUE(IsDocumentPlaying(s.score()));
  EXPECT_EQ(Transport().IsPlaying.load(), 1);
  StopPlayback(1);
  EXPECT_EQ(GetPlayPosition(), -1);
  EXPECT_FALSE(HasPlayingScore());
}

TEST(Transport, PreparingOnlyLeavesTheTransportStill) {
  RecordingDevice device;
  PlaybackScore s(1, 2);
  (*s.score())->loopPlayback = 1;
  ASSERT_EQ(StartPlayback(s.score(), 2), 1);
  EXPECT_EQ(Transport().IsPlaying.load(), 0);
  EXPECT_EQ(Transport().LoopFlag, 0);
  EXPECT_TRUE(HasPlayingScore());
}

TEST(Transport, SeeksNearABarLineLandOnTheBar) {
  struct Case {
    int32_t tick;
    int32_t measure;
    int32_t measureStart;
    int32_t nextSymbolTime;  // of a staff with a quarter on every beat, from the measure's start
  };
  const Case cases[] = {
      {0, 0, 0, 0},
      {kBar - 3, 1, kBar, 0},   // within six ticks of the end: the next bar
      {kBar - 6, 1, kBar, 0},
      {kBar - 7, 0, 0, kBar},  // stays in the bar; the next symbol to start is the next bar's
      {kBar + 3, 1, kBar, 0},   // just after the bar: snapped to it
      {kBar + 6, 1, kBar, kQuarterTicks},
      {2 * kBar + kQuarterTicks, 2, 2 * kBar, kQuarterTicks},
  };
  RecordingDevice device;
  PlaybackScore s(1, 4);
  for (int32_t k = 0; k < 16; ++k) s.Note(s.staff(0), k * kQuarterTicks, 60, kQuarterTicks);
  s.Refresh();
  ASSERT_TRUE(StartAndRun(s.score()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tick);
    SeekPlayPosition(c.tick);
    const TransportState& t = Transport();
    EXPECT_EQ(t.CurrentMeasure, c.measure);
    EXPECT_EQ(t.PlayedIndex, c.measure);
    EXPECT_EQ(t.MeasureStart, c.measureStart);
    EXPECT_EQ(t.MeasureEnd, c.measureStart + kBar);
    EXPECT_EQ(GetPlayPosition(), c.tick);
    EXPECT_EQ((*s.staff(0))->playState.NextSymbolTime, c.nextSymbolTime);
  }
}

TEST(Transport, SeeksFollowThePlayOrder) {
  RecordingDevice device;
  PlaybackScore s(1, 4);
  for (int32_t m = 0; m < 4; ++m) s.Note(s.staff(0), m * kBar, 60 + m, kBar);
  s.Refresh();
  const char order[] = "1-3,2";  // 0 1 2 1
  ASSERT_EQ(ParsePlayOrder(s.score(), order, sizeof order - 1, nullptr), 1);
  (*s.score())->playOrderOn = 1;
  ASSERT_TRUE(StartAndRun(s.score()));
  SeekPlayPosition(3 * kBar + kQuarterTicks);
  EXPECT_EQ(Transport().PlayedIndex, 3);
  EXPECT_EQ(Transport().CurrentMeasure, 1);
  EXPECT_EQ(Transport().MeasureStart, 3 * kBar);
  EXPECT_EQ((*s.staff(0))->playState.NextSymbol, 2);  // measure 1's note is behind, measure 2's ahead
  // Playing on from there: the note of measure 2 is not heard again, the order ends after measure 1.
  RecordingDevice::Clear();
  RenderUntilEnd(100000);
  EXPECT_TRUE(IsPlayEndReached());
  EXPECT_TRUE(RecordingDevice::Plays().empty());
}

TEST(Transport, TranspositionIsHeldToTwoOctaves) {
  const int32_t cases[][2] = {{30, 24}, {-30, -24}, {5, 5}, {24, 24}, {0, 0}};
  for (const auto& c : cases) {
    SetPlaybackTranspose(c[0]);
    EXPECT_EQ(Transport().Transpose, c[1]);
  }
}

// The chunks in which the notes of a score start, played through with an optional pause.
std::vector<int64_t> NoteStartChunks(int64_t pauseAt, int64_t pauseChunks) {
  RecordingDevice device;
  PlaybackScore s(1, 2);
  for (int32_t k = 0; k < 8; ++k) s.Note(s.staff(0), k * kQuarterTicks, 60 + k, kQuarterTicks);
  s.Refresh();
  EXPECT_TRUE(StartAndRun(s.score()));
  RenderChunks(pauseAt);
  if (pauseChunks > 0) {
    const double clock = Transport().PlayClock.load();
    EXPECT_EQ(PausePlayback(), 1);
    RenderChunks(pauseChunks);
    EXPECT_EQ(Transport().PlayClock.load(), clock);  // nothing moves while paused
    EXPECT_EQ(ResumePlayback(), 1);
  }
  RenderUntilEnd(100000);
  std::vector<int64_t> chunks;
  for (const RecordedCall& c : RecordingDevice::Plays()) chunks.push_back(c.chunk);
  StopPlayback(1);
  return chunks;
}

TEST(Transport, PauseAndResumeContinueFromTheSameTick) {
  const std::vector<int64_t> plain = NoteStartChunks(0, 0);
  ASSERT_EQ(plain.size(), 8u);
  // Paused between notes 3 and 4 for 50 chunks: the later notes come 50 chunks later, the
  // note sounding at the pause is stopped and not started again.
  const int64_t pauseAt = plain[3] + 10;
  const std::vector<int64_t> paused = NoteStartChunks(pauseAt, 50);
  ASSERT_EQ(paused.size(), 8u);
  for (size_t k = 0; k < 8; ++k) EXPECT_EQ(paused[k], plain[k] + (plain[k] > pauseAt ? 50 : 0)) << k;
}

// Preparing may draw (the sung voices show their progress): whether the
// start succeeds or fails, the port current before it is current after.
TEST(Transport, AStartLeavesTheCallersPortCurrent) {
  static int before = 0, drawn = 0;
  static void* current = nullptr;
  static bool voicesReady = true;
  ScopedPlaybackHost host({.SaveCurrentPort = [] { return current; },
                           .RestoreCurrentPort = [](void* port) { current = port; },
                           .ComputeSungVoices = [](ScoreHandle, bool) {
                             current = &drawn;
                             return voicesReady;
                           }});
  RecordingDevice device;
  for (const bool ready : {true, false}) {
    SCOPED_TRACE(ready);
    PlaybackScore s(1, 1);
    s.Note(s.staff(0), 0, 60, kQuarterTicks).Refresh();
    current = &before;
    voicesReady = ready;
    EXPECT_EQ(StartPlayback(s.score(), 1), ready ? 1 : 0);
    EXPECT_EQ(current, &before);
    StopPlayback(1);
  }
}

// An instance resumes at its saved position with the player's volume, which
// is applied once the position is reached and before the output runs.
TEST(Transport, AResumedInstanceGetsThePlayersVolume) {
  struct Applied {
    DocumentRecord* document = nullptr;
    int32_t position = -1;
    int32_t saved = -1;
  };
  static Applied applied;
  ScopedPlaybackHost host({.ApplyPlayerVolume = [](DocumentRecord* document) {
    applied = {document, GetPlayPosition(), document->savedPlayPosition};
  }});
  RecordingDevice device;
  PlaybackScore s(1, 2);
  for (int32_t k = 0; k < 8; ++k) s.Note(s.staff(0), k * kQuarterTicks, 60, kQuarterTicks);
  s.Refresh();
  s.document()->currentScore = s.score();
  s.document()->savedPlayPosition = 4 * kQuarterTicks;
  ResumeInstancePlayback(s.document());
  EXPECT_EQ(applied.document, s.document());
  EXPECT_EQ(applied.position, 4 * kQuarterTicks);
  EXPECT_EQ(applied.saved, 0);
  EXPECT_TRUE(IsDocumentPlaying(s.score()));
  StopPlayback(1);
}

TEST(Transport, StopSilencesEveryStaff) {
  RecordingDevice device;
  PlaybackScore s(3, 2);
  for (int32_t i = 0; i < 3; ++i) s.Note(s.staff(i), 0, 60 + i, 2 * kBar);
  s.Refresh();
  ASSERT_TRUE(StartAndRun(s.score()));
  RenderChunks(20);
  ASSERT_EQ(RecordingDevice::Plays().size(), 3u);
  RecordingDevice::Clear();
  StopPlayback(1);
  std::vector<int32_t> stopped;
  std::vector<int32_t> released;
  int32_t allOff = 0;
  for (const RecordedCall& c : RecordingDevice::Calls()) {
    if (c.call == DeviceCall::Stop) stopped.push_back(c.staff);
    if (c.call == DeviceCall::StopAll) ++allOff;
    if (c.call == DeviceCall::Release) released.push_back(c.staff);
  }
  EXPECT_EQ(stopped, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(allOff, 3);
  EXPECT_EQ(released, (std::vector<int32_t>{0, 1, 2}));
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ((*s.staff(i))->playState.PendingCount, 0);
}

// Preparing a start derives the marks' playback fields: a trill's upper
// note and a slur's end pitch.
TEST(Transport, PreparationDerivesTheMarksPlaybackFields) {
  RecordingDevice device;
  PlaybackScore s(1, 1);
  s.Note(s.staff(0), 0, 60, kBar / 4).Note(s.staff(0), kBar / 4, 67, kBar / 4);
  s.Refresh();
  AddSymbolAttributeItem(s.staff(0), 0, 31, 0, 0, 0);  // a trill
  ConnectElements(s.staff(0), 0, s.staff(0), 1, kLinkSlur);
  GetSymbolAttributeRecordPtr(s.staff(0), 0)->slur.style = 1;  // a linked pair in playback
  ASSERT_EQ(StartPlayback(s.score(), 2), 1);
  const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(s.staff(0), 0);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(2, r->trillInterval);       // C to D in C major
  EXPECT_EQ(7, r->endPitchDistance);    // up to the G
  StopPlayback(1);
}

// Pedal marks reach the staff's device as controller levels when their
// ticks are played, and again after the loop jumps back over them.
TEST(Transport, PedalMarksReachTheDeviceAtTheirTicks) {
  RecordingDevice device;
  PlaybackScore s(2, 1);
  s.Note(s.staff(0), 0, 60, kBar).Note(s.staff(1), 0, 48, kBar);
  s.Refresh();
  ASSERT_EQ(0, AddPedalMark(s.staff(1), kBar / 4, 100, 16));
  ASSERT_EQ(1, AddPedalMark(s.staff(1), 3 * kBar / 4, 0, 16));
  (*s.score())->loopPlayback = 1;
  ASSERT_TRUE(StartAndRun(s.score()));
  const double ticksPerChunk = 120 * ClockTicksPerChunk(44100, 220);
  const int64_t chunksPerBar = static_cast<int64_t>(kBar / ticksPerChunk) + 1;
  RenderChunks(chunksPerBar + chunksPerBar / 2);
  std::vector<RecordedCall> levels;
  for (const RecordedCall& c : RecordingDevice::Calls())
    if (c.call == DeviceCall::Controller) levels.push_back(c);
  ASSERT_EQ(3u, levels.size());
  EXPECT_EQ(1, levels[0].staff);
  EXPECT_EQ(100, levels[0].value);
  EXPECT_EQ(0, levels[1].value);
  EXPECT_EQ(100, levels[2].value);  // pressed again on the second pass
  EXPECT_NEAR(static_cast<double>(levels[0].chunk), kBar / 4 / ticksPerChunk, 1.5);
  EXPECT_NEAR(static_cast<double>(levels[1].chunk - levels[0].chunk), kBar / 2 / ticksPerChunk, 1.5);
  StopPlayback(1);
}

TEST(Transport, TheEndLoopsBackWhenTheLoopIsOn) {
  RecordingDevice device;
  PlaybackScore s(1, 1);
  s.Note(s.staff(0), 0, 60, kBar);
  s.Refresh();
  (*s.score())->loopPlayback = 1;
  ASSERT_TRUE(StartAndRun(s.score()));
  const int64_t chunksPerBar = static_cast<int64_t>(kBar / (120 * ClockTicksPerChunk(44100, 220))) + 1;
  RenderChunks(3 * chunksPerBar);
  EXPECT_FALSE(IsPlayEndReached());
  const std::vector<RecordedCall> plays = RecordingDevice::Plays();
  ASSERT_GE(plays.size(), 3u);
  EXPECT_LT(Transport().PlayClock.load(), kBar);
  EXPECT_NEAR(static_cast<double>(plays[1].chunk - plays[0].chunk), static_cast<double>(chunksPerBar), 1.0);
}

// A looped selection comes round at its own end, not the score's: the
// second quarter alone, again and again, in a bar of four.
TEST(Transport, ALoopedSelectionRestartsAtItsEnd) {
  RecordingDevice device;
  PlaybackScore s(1, 2);
  const int32_t quarter = kBar / 4;
  for (int32_t i = 0; i < 8; ++i) s.Note(s.staff(0), i * quarter, 60 + i, quarter);
  s.Refresh();
  (*s.score())->orderMode = 1;
  (*s.score())->loopPlayback = 1;
  (*s.score())->hasSelection = 1;
  (*s.score())->selFirstStaff = (*s.score())->selLastStaff = 0;
  (*s.score())->selStart = quarter;
  (*s.score())->selEnd = 2 * quarter;
  ASSERT_TRUE(StartAndRun(s.score()));
  const double step = 120 * ClockTicksPerChunk(44100, 220);
  const int64_t chunksPerQuarter = static_cast<int64_t>(std::ceil(quarter / step));
  RenderChunks(4 * chunksPerQuarter);
  const std::vector<RecordedCall> plays = RecordingDevice::Plays();
  ASSERT_GE(plays.size(), 3u);
  for (const RecordedCall& c : plays) EXPECT_EQ(c.symbol, plays[0].symbol) << "chunk " << c.chunk;
  EXPECT_NEAR(static_cast<double>(plays[1].chunk - plays[0].chunk), static_cast<double>(chunksPerQuarter), 1.0);
  EXPECT_GE(GetPlayPosition(), quarter);
  EXPECT_LT(GetPlayPosition(), 2 * quarter);
  StopPlayback(1);
}

TEST(Transport, TheEndIsReachedAfterTheLastMeasureAndTheTailThenRuns) {
  RecordingDevice device;
  PlaybackScore s(1, 1);
  s.Note(s.staff(0), 0, 60, kBar);
  s.Refresh();
  ASSERT_TRUE(StartAndRun(s.score()));
  const int64_t chunks = RenderUntilEnd(100000);
  const double step = 120 * ClockTicksPerChunk(44100, 220);
  // The chunk whose offset reaches the measure's length.
  EXPECT_EQ(chunks, static_cast<int64_t>(std::ceil(kBar / step)));
  EXPECT_TRUE(IsPlayEndReached());
  EXPECT_FALSE(IsPlaybackTailOver());  // 1590 ms of tail at 44.1 kHz
}

}  // namespace

namespace {

// Preparation sorts each staff's effect entries by their start, the order
// the channels schedule them in.
TEST(Transport, PreparationSortsTheStaffEffectsAndOpensTheirChannels) {
  RecordingDevice device;
  PlaybackScore s(1, 2);
  StaffHandle staff = s.staff(0);
  s.Note(staff, 0, 60, kQuarterTicks).Refresh();
  for (int32_t start : {2 * kQuarterTicks, 0, kQuarterTicks}) {
    const int32_t at = AddStaffEffect(staff);
    ASSERT_GE(at, 0);
    EffectEntries((*staff)->effects)[at].startTick = start;
  }
  ASSERT_TRUE(StartAndRun(s.score()));
  std::vector<int32_t> starts;
  for (int32_t i = 0; i < (*staff)->effectCount; ++i) starts.push_back(EffectEntries((*staff)->effects)[i].startTick);
  EXPECT_EQ(starts, (std::vector<int32_t>{0, kQuarterTicks, 2 * kQuarterTicks}));
  StopPlayback(1);
}

}  // namespace
