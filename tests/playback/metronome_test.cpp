/*
 * Checks the metronome from the beats of a measure to the clicks that are heard.
 * BuildMetronomeBeats lays out on and off events for a measure or a count-in, TickMetronome passes
 * them into a ring as playback advances, and they reach the device when their delay has run out.
 * The first tests read the event list, the next drive the ring by hand with a recording device,
 * and the last run whole playbacks and compare traces. The metronome's state is shared by the
 * whole program, so the fixtures reset it before and after each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/time/time_services.h"
#include "playback/metronome.h"
#include "playback/play_trace.h"
#include "playback_fixture.h"

namespace {

// Kind 1 starts a click and kind 2 ends it; voice 1 is the bell and 0 the plain click.
struct Ev {
  int32_t tick;
  uint16_t kind, voice;
  bool operator==(const Ev&) const = default;
};

// Copies the events out of the shared state, so a later build cannot change a list already taken.
std::vector<Ev> Events() {
  std::vector<Ev> out;
  const MetronomeState& m = Metronome();
  for (int32_t i = 0; i < m.EventCount; ++i) out.push_back({m.ClickEvents[i].tick, m.ClickEvents[i].kind, m.ClickEvents[i].voice});
  return out;
}

std::vector<int32_t> OnTicks() {
  std::vector<int32_t> out;
  for (const Ev& e : Events())
    if (e.kind == 1) out.push_back(e.tick);
  return out;
}

class MetronomeBeats : public ::testing::Test {
 protected:
  void SetUp() override { FreeMetronome(); }
  void TearDown() override {
    // Count-in mode is global as well; left on, it would carry over into the next test.
    SetCountInActive(0);
    FreeMetronome();
  }
};

TEST_F(MetronomeBeats, EachSignatureGivesItsBeatGrouping) {
  const struct {
    int32_t numerator, denominator, clicks;
  } cases[] = {{4, 4, 4}, {6, 8, 2}, {7, 8, 7}, {11, 8, 11}, {3, 4, 3}, {127, 4, 127}};
  for (const auto& c : cases) {
    ScoreBuilder s;
    s.Signature(0, c.numerator, c.denominator).Refresh();
    ResetMetronome(s.score(), nullptr, nullptr);
    BuildMetronomeBeats(s.score(), 0, 0, 0);
    const std::vector<Ev> events = Events();
    // Each click has an on and an off event, hence twice the clicks. The assertion also guards the
    // indexed reads below.
    ASSERT_EQ(events.size(), 2u * c.clicks) << c.numerator << "/" << c.denominator;
    EXPECT_EQ(events[0], (Ev{0, 1, 1})) << "the bell first";
    EXPECT_EQ(events[1], (Ev{10080, 2, 1}));
    // Clicks divide the measure evenly: 6/8 lasts 120960 ticks and has 2 clicks, so the second
    // falls at 60480, while 7/8 has 7 clicks of 20160.
    const int32_t step = GetMeasureDuration(s.score(), 0) / c.clicks;
    if (c.clicks > 1) {
      EXPECT_EQ(events[2], (Ev{step, 1, 0})) << c.numerator;
    }
  }
}

TEST_F(MetronomeBeats, FourFourClicksOnEveryQuarter) {
  ScoreBuilder s;
  s.Measures(2).Refresh();
  ResetMetronome(s.score(), nullptr, nullptr);
  BuildMetronomeBeats(s.score(), 0, 0, 0);
  EXPECT_EQ(OnTicks(), (std::vector<int32_t>{0, 40320, 80640, 120960}));
  BuildMetronomeBeats(s.score(), 0, 50000, 0);  // same measure and mode: nothing rebuilt, cursor kept
  EXPECT_EQ(Metronome().EventCursor, 0);
  // The events lie at 0, 10080, 40320 and 50400, so the first at or after 50000 has index 3 and
  // the cursor rests one before it, at 2.
  BuildMetronomeBeats(s.score(), 1, 50000, 0);  // same shape: the cursor is placed before the first at or after it
  EXPECT_EQ(Metronome().EventCursor, 2);  // 50400 is the first at or after it
}

TEST_F(MetronomeBeats, CountInClicksHalfTheBeatTypeThenEveryBeat) {
  const struct {
    int32_t numerator, denominator;
    std::vector<int32_t> clicks;
  } cases[] = {
      {4, 4, {0, 80640, 161280, 201600, 241920, 282240}},
      {3, 4, {0, 80640, 161280, 201600, 241920, 282240}},  // L = d x 4 / 3 = 161280 as well
      {6, 8, {0, 120960, 241920, 302400, 362880, 423360}},  // g = 2, p = 4: L = 241920
  };
  // With g beats in a measure of d ticks and p clicks in the last bar, a count-in bar lasts L = d
  // x p / g. The first bar has p / 2 clicks and the second p. For 6/8, L = 120960 x 4 / 2 =
  // 241920, with clicks 120960 apart and then 60480 apart.
  for (const auto& c : cases) {
    ScoreBuilder s;
    s.Signature(0, c.numerator, c.denominator).Refresh();
    ResetMetronome(s.score(), nullptr, nullptr);
    SetCountInActive(2);
    BuildMetronomeBeats(s.score(), 0, 0, 1);
    EXPECT_EQ(OnTicks(), c.clicks) << c.numerator << "/" << c.denominator;
    // The third click opens the second bar, so its tick is one bar length and twice that is the
    // whole count-in.
    EXPECT_EQ(Metronome().EventsLength, 2 * c.clicks[2]);
    for (const Ev& e : Events()) EXPECT_EQ(e.voice, 0) << "count-in clicks are all plain clicks";
  }
}

TEST_F(MetronomeBeats, AHalfNoteSignatureCountsInTwiceABar) {
  ScoreBuilder s;
  s.Signature(0, 2, 2).Refresh();
  ResetMetronome(s.score(), nullptr, nullptr);
  SetCountInActive(2);
  BuildMetronomeBeats(s.score(), 0, 0, 1);
  // g = 2, p = 2: L = d; one click in the first bar, two in the last.
  EXPECT_EQ(OnTicks(), (std::vector<int32_t>{0, 161280, 241920}));
}

// A click device that records its notes with the step they came in.
struct Click {
  int32_t staff, pitch;
  bool on;
  uint32_t step;
};
// Global, because the device callbacks are plain functions with no place for a test object.
std::vector<Click> gClicks;
void ClickPlay(StaffHandle staff, StaffPlayState*, int32_t, int16_t, int8_t pitch, int8_t, uint8_t, int32_t) {
  gClicks.push_back({(*staff)->index, pitch, true, Metronome().StepCounter});
}
// A stop call carries no pitch, so -1 is recorded.
void ClickStop(StaffHandle staff, StaffPlayState*, int32_t, int16_t, uint8_t) {
  gClicks.push_back({(*staff)->index, -1, false, Metronome().StepCounter});
}

// Makes a score whose only staves are the metronome's two, then by hand gives each an instrument
// pointer and the recording callbacks, so that TickMetronome can sound clicks without a playback
// running.
class MetronomeRing : public MetronomeBeats {
 protected:
  void SetUp() override {
    MetronomeBeats::SetUp();
    gClicks.clear();
    s_.Measures(4).Refresh();
    ScoreHandle score = s_.score();
    (*score)->metronomeOn = 1;
    ASSERT_EQ(SetUpMetronomeStaves(score), 1);
    for (int32_t i = 0; i < (*score)->staffCount; ++i) {
      StaffHandle staff = GetScoreStaff(score, i);
      (*staff)->IsPlayable = 1;
      StaffPlayState& state = (*staff)->playState;
      state.Instrument = GetScoreInstrument(score, (*staff)->instrumentIndex);
      state.callbacks.PlayNote = ClickPlay;
      state.callbacks.StopNote = ClickStop;
    }
  }
  void TearDown() override {
    for (int32_t i = 0; i < (*s_.score())->staffCount; ++i) {
      StaffPlayState& state = (*GetScoreStaff(s_.score(), i))->playState;
      // Callbacks and instrument pointers are cleared before the staves are removed, so no staff
      // still refers to the recording device by then.
      state.callbacks = PlaybackDeviceCallbacks{};
      state.Instrument = nullptr;
    }
    RemoveMetronomeStaves(s_.score());
    MetronomeBeats::TearDown();
  }
  ScoreBuilder s_;
};

TEST_F(MetronomeRing, StavesAndInstrumentsAreMadeOnce) {
  ScoreHandle score = s_.score();
  ASSERT_EQ((*score)->staffCount, 2);
  EXPECT_STREQ((*GetScoreStaff(score, 0))->name, "Metronome Bell");
  EXPECT_STREQ((*GetScoreStaff(score, 1))->name, "Metronome Click");
  const InstrumentRecord* bell = GetScoreInstrument(score, (*score)->metronomeBellInstrument);
  ASSERT_NE(bell, nullptr);
  EXPECT_EQ(bell->programCode, 20034);
  EXPECT_EQ(bell->channel, 9);
  EXPECT_EQ(bell->pan, 32);
  EXPECT_TRUE(IsMetronomeInstrument(score, (*score)->metronomeClickInstrument));
  const int32_t instruments = (*score)->instrumentCount;
  ASSERT_EQ(SetUpMetronomeStaves(score), 1);  // again: the staves are replaced, the instruments kept
  EXPECT_EQ((*score)->staffCount, 2);
  EXPECT_EQ((*score)->instrumentCount, instruments);
}

TEST_F(MetronomeRing, APlaybackDelayHoldsEachClickBackByItsSteps) {
  ScoreHandle score = s_.score();
  (*score)->playbackDelay = 20;
  BuildMetronomeBeats(score, 0, 0, 0);
  // The 30 steps go past step 21, where the bell falls due. Its off event, at tick 10080, is
  // passed only near the end and is still waiting when the loop stops.
  for (int32_t step = 0; step < 30; ++step) TickMetronome(score, step * 400, 1);
  ASSERT_FALSE(gClicks.empty());
  EXPECT_TRUE(gClicks[0].on);
  EXPECT_EQ(gClicks[0].staff, 0);  // the bell
  EXPECT_EQ(gClicks[0].pitch, static_cast<int32_t>((*score)->metronomeBellValue));
  EXPECT_EQ(gClicks[0].step, 21u);  // passed at step 1, heard 20 steps later
}

TEST_F(MetronomeRing, SwitchingOffStopsASoundingClick) {
  ScoreHandle score = s_.score();
  BuildMetronomeBeats(score, 0, 0, 0);
  // No delay is set here, so the bell at tick 0 sounds within this very call.
  TickMetronome(score, 0, 1);
  ASSERT_EQ(gClicks.size(), 1u);
  // The bell's own off event has not been reached yet, so the stop recorded next comes from
  // switching off.
  SetMetronomeEnabled(score, 0);
  ASSERT_EQ(gClicks.size(), 2u);
  EXPECT_FALSE(gClicks[1].on);
  EXPECT_EQ(TickMetronome(score, 40320, 1), 0);  // off: nothing more
  EXPECT_EQ(gClicks.size(), 2u);
}

// The score's metronome byte flipped, then re-armed: the state and the
// staves follow it, and a click sounding when it goes off is stopped.
TEST_F(MetronomeRing, RearmingFollowsTheScoresMetronomeByte) {
  ScoreHandle score = s_.score();
  StaffHandle bell = GetScoreStaff(score, 0), click = GetScoreStaff(score, 1);
  BuildMetronomeBeats(score, 0, 0, 0);
  TickMetronome(score, 0, 1);
  ASSERT_EQ(gClicks.size(), 1u);
  (*score)->metronomeOn = 0;
  // Writing the score's byte alone changes nothing in the metronome; this call carries it over to
  // the state and to both staves.
  RearmMetronome(score);
  EXPECT_FALSE(Metronome().MetronomeOn);
  EXPECT_EQ(0, (*bell)->playEnabled);
  EXPECT_EQ(0, (*click)->playEnabled);
  ASSERT_EQ(gClicks.size(), 2u);
  EXPECT_FALSE(gClicks[1].on);
  (*score)->metronomeOn = 1;
  (*score)->metronomeBellOn = 1;
  RearmMetronome(score);
  EXPECT_TRUE(Metronome().MetronomeOn);
  EXPECT_EQ(1, (*bell)->playEnabled);
  EXPECT_EQ(1, (*click)->playEnabled);
}

TEST_F(MetronomeRing, AFullRingDropsFurtherClicks) {
  ScoreHandle score = s_.score();
  (*score)->playbackDelay = 1 << 20;  // nothing falls due
  ScoreBuilder wide;
  wide.Signature(0, 127, 4).Refresh();  // 127 beats: 254 events a measure
  // The events come from the wide score, while the delay and the staves belong to the fixture's
  // score that is ticked below.
  BuildMetronomeBeats(wide.score(), 0, 0, 0);
  MetronomeState& m = Metronome();
  for (int32_t pass = 0; pass < 5; ++pass) {
    // Putting the cursor back offers the same 254 events again, 1270 over the five passes, and the
    // tick lies beyond the last of them.
    m.EventCursor = 0;
    TickMetronome(score, INT32_MAX / 2, 0);
  }
  // The ring holds one entry less than its size, since equal head and tail have to mean empty.
  // Adding the size before the remainder covers a head that has wrapped below the tail.
  EXPECT_EQ((m.ringHead - m.ringTail + kClickRingSize) % kClickRingSize, kClickRingSize - 1);
  EXPECT_TRUE(gClicks.empty());
}

// Keeps the events of the metronome's staves. These come after the score's own, so a lowest staff
// index is enough to tell them apart.
std::string Clicks(const std::vector<PlayTraceEvent>& events, int32_t firstMetronomeStaff) {
  std::vector<PlayTraceEvent> clicks;
  for (const PlayTraceEvent& e : events)
    if (e.staff >= firstMetronomeStaff) clicks.push_back(e);
  return FormatPlayTrace(clicks);
}

// Chunks at 44.1 kHz and tempo 120: a quarter is 100.2 chunks, 10080 ticks 25.
TEST(MetronomeTrace, FourFourClicksFourTimesABarWithTheBellFirst) {
  PlaybackScore s(1, 1);
  s.Note(s.staff(0), 0, 60, 4 * kQuarterTicks).Refresh();
  PlayTraceOptions options;
  options.metronome = true;
  std::vector<PlayTraceEvent> events;
  ASSERT_TRUE(RunPlayTrace(s.score(), options, &events));
  // A trace line is chunk, staff, on or off, pitch, velocity. Staff 1 is the bell with pitch 34
  // and staff 2 the click with pitch 33.
  EXPECT_EQ(Clicks(events, 1),
            "0 1 on 34 64\n25 1 off 34 0\n"
            "100 2 on 33 64\n125 2 off 33 0\n"
            "200 2 on 33 64\n225 2 off 33 0\n"
            "300 2 on 33 64\n325 2 off 33 0\n"
            "400 1 on 34 64\n");  // the bell of the bar after the end, cut by the stop
  EXPECT_EQ(FormatTraceGeneratedStaves(GetTraceGeneratedStaves()),
            "# staff 1 generated 3 Metronome Bell\n# staff 2 generated 3 Metronome Click\n");
  EXPECT_EQ((*s.score())->staffCount, 1) << "the clicks' staves go with the playback";
}

TEST(MetronomeTrace, SixEightClicksTwice) {
  PlaybackScore s(1, 1);
  s.Signature(0, 6, 8).Note(s.staff(0), 0, 60, 3 * kQuarterTicks).Refresh();
  PlayTraceOptions options;
  options.metronome = true;
  std::vector<PlayTraceEvent> events;
  ASSERT_TRUE(RunPlayTrace(s.score(), options, &events));
  // Three quarters last about 300 chunks, so the two clicks are 150 apart. The bell at 300 opens
  // the bar after the end and has no off line.
  EXPECT_EQ(Clicks(events, 1), "0 1 on 34 64\n25 1 off 34 0\n150 2 on 33 64\n175 2 off 33 0\n300 1 on 34 64\n");
}

TEST(MetronomeTrace, ATwoBarCountInClicksTwoThenFourAndTheScoreFollows) {
  PlaybackScore s(1, 1);
  s.Note(s.staff(0), 0, 60, kQuarterTicks).Refresh();
  PlayTraceOptions options;
  options.countInMeasures = 2;
  std::vector<PlayTraceEvent> events;
  ASSERT_TRUE(RunPlayTrace(s.score(), options, &events));
  const std::string trace = FormatPlayTrace(events);
  // The text is cut just before staff 0's first note, so the 802 left at the end is that note's
  // chunk, the same as the bell's.
  EXPECT_EQ(trace.substr(0, trace.find(" 0 on 60")),
            "0 2 on 33 64\n25 2 off 33 0\n"     // first bar: two half-note clicks
            "200 2 on 33 64\n225 2 off 33 0\n"
            "400 2 on 33 64\n425 2 off 33 0\n"  // second bar: every beat
            "501 2 on 33 64\n526 2 off 33 0\n"
            "601 2 on 33 64\n626 2 off 33 0\n"
            "701 2 on 33 64\n726 2 off 33 0\n"
            "802 1 on 34 64\n"                   // then the score: its first bell with its first note
            "802");
  // Nothing here switches the count-in off, so the playback must have done so itself.
  EXPECT_FALSE(IsCountInActive());
}

}  // namespace
