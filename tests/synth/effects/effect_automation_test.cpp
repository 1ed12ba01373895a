/*
 * Checks how effect settings on staves and instruments become timed writes to a mixer channel, and
 * what those writes do in playback. A typical test builds a small score, adds effect entries and
 * opens the channels, which turns the entries into a list of tick, field and value. It then reads
 * that list directly, or steps through it with ApplyChannelEvents and, where a ramp runs,
 * UpdateChannelInserts. Entries must be in place before the channels open. The last test works
 * without a score and measures mixed sound instead. Channels and output settings are global, so
 * the tests close or restore them.
 */
#include "synth/effects/effect_automation.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "score/instruments/instrument_table.h"
#include "score/instruments/staff_effects.h"
#include "support/score_builder.h"
#include "synth/effects/channel_inserts.h"
#include "synth/render/chunk_render.h"
#include "synth/effects/effect_channels.h"
#include "synth/synth_test_support.h"
#include "synth/voices/voices.h"

namespace {

constexpr int32_t Q = 40320;
// One measure of the built score, 161280 ticks. Measure n is written at n * M, and the expected
// ticks below count on that.
constexpr int32_t M = 4 * Q;

// The result refers into the staff's own effects storage, so the tests finish filling one entry
// before they add the next. The entry lasts one measure, but ramps run on to the next entry's
// start, not to endTick.
StaffEffectEntry& Add(StaffHandle staff, int32_t start) {
  const int32_t at = AddStaffEffect(staff);
  EXPECT_GE(at, 0);
  StaffEffectEntry& e = EffectEntries((*staff)->effects)[at];
  e.startTick = start;
  e.endTick = start + M;
  return e;
}

// Copies the schedule out of its handle, so the result does not depend on the channel staying
// open. A null handle means that nothing was scheduled and gives an empty list.
std::vector<ChannelEvent> Events(const EffectChannel* c) {
  if (!c->ScheduledEvents) return {};
  const auto* e = reinterpret_cast<const ChannelEvent*>(*c->ScheduledEvents);
  return std::vector<ChannelEvent>(e, e + c->ScheduledEventCount);
}

// The ticks at which the field is written, with the values.
std::vector<std::pair<int32_t, uint32_t>> Writes(const EffectChannel* c, size_t field) {
  std::vector<std::pair<int32_t, uint32_t>> out;
  for (const ChannelEvent& e : Events(c))
    if (e.field == static_cast<int16_t>(field)) out.emplace_back(e.tick, e.value);
  return out;
}

class EffectAutomationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    b_.Measures(4);
    staff_ = b_.AddStaff();
  }
  // Kept apart from SetUp so that a test can first add its entries and instruments; the schedule
  // reflects the score as it stands at this call.
  void Open() {
    b_.Refresh();
    ASSERT_EQ(1, OpenEffectChannels(b_.score(), &config_));
  }
  // Some tests set EffectsOn to 0 in the global output configuration. Without the reset here,
  // tests that run later would find their effects switched off.
  void TearDown() override {
    CloseEffectChannels();
    FreePitchIncrementTable();
    GetDigitalOutputConfig().EffectsOn = 1;
  }
  // The first staff, index 0, plays through channel 1, so a staff's channel number is its index
  // plus one.
  EffectChannel* Channel() { return &Mixer().channels[1]; }
  ScoreBuilder b_;
  StaffHandle staff_ = nullptr;
  DigitalOutputConfig config_;
};

TEST_F(EffectAutomationTest, AnEntryInARepeatedMeasureActsOnBothPasses) {
  // Five played measures from three written ones: the schedule must hold played ticks, not written
  // ones. The entry written at 2M therefore comes out at 4M.
  b_.PlayOrder({0, 1, 0, 1, 2});
  StaffEffectEntry& e = Add(staff_, M);
  e.parameters.panningMode = 2;
  e.parameters.stereo = -100;
  Add(staff_, 2 * M).parameters.panningMode = 1;
  Open();
  // Measure 1 plays at M and 3M; measure 2 at 4M.
  EXPECT_EQ((std::vector<std::pair<int32_t, uint32_t>>{{M, 1}, {3 * M, 1}, {4 * M, 0}}),
            Writes(Channel(), offsetof(EffectChannel, PanningOn)));
  // Stereo -100, the far left, is stored as 0. The entry at 4M only switches panning off and
  // writes no position, so there are two writes here against three above.
  EXPECT_EQ((std::vector<std::pair<int32_t, uint32_t>>{{M, 0}, {3 * M, 0}}),
            Writes(Channel(), offsetof(EffectChannel, Stereo)));
  // The render applies them as the play position passes.
  EffectChannel* c = Channel();
  // An event takes effect exactly at its tick: M - 1 leaves panning off and M turns it on. The
  // later jump to 4M passes the event at 3M as well, and the last write wins.
  ApplyChannelEvents(c, M - 1);
  EXPECT_EQ(0, c->PanningOn);
  ApplyChannelEvents(c, M);
  EXPECT_EQ(1, c->PanningOn);
  ApplyChannelEvents(c, 4 * M);
  EXPECT_EQ(0, c->PanningOn);
  // A seek back rebuilds the state from the start.
  ResetEffectChannelTracks(0);
  ApplyChannelEvents(c, 3 * M + 5);
  EXPECT_EQ(1, c->PanningOn);
}

TEST_F(EffectAutomationTest, SmoothedResonatorRampsTowardTheNextEntry) {
  StaffEffectEntry& e = Add(staff_, 0);
  e.parameters.resonatorMode = 2;
  e.parameters.fixedFrequency = 1000;
  e.parameters.fixedFrequencySmoothing = 1;
  Add(staff_, 2 * M).parameters.resonatorMode = 1;  // off: the ramp heads for 200 Hz
  Open();
  EffectChannel* c = Channel();
  // The expected coefficients are worked out for 44100, so the channels have to be opened at that
  // same rate for the exact comparisons to hold.
  const uint32_t k1000 = ResonatorCoefficient(1000, 44100), k200 = ResonatorCoefficient(200, 44100);
  ApplyChannelEvents(c, 0);
  EXPECT_EQ(k1000, c->Frequency);
  // The ramp lasts until the next entry starts, 2M ticks away, although this entry's own endTick
  // is M.
  EXPECT_EQ(static_cast<uint32_t>(2 * M), c->FrequencyRampTicks);
  // The subtraction is unsigned and may wrap; the cast to a signed value turns a falling ramp into
  // a negative delta.
  EXPECT_EQ(static_cast<int32_t>(k200 - k1000), c->FrequencyRampDelta);
  // Half way, the target is half way.
  UpdateChannelInserts(nullptr, nullptr, c, M, 44100);
  EXPECT_NEAR(static_cast<double>(c->FrequencyTarget), (k1000 + k200) / 2.0, 1.0);
  ApplyChannelEvents(c, 2 * M);
  EXPECT_EQ(0, c->ResonatorOn);
}

// Stereo -100 to 100 maps to 0 to 32767, and the ramp covers 2M ticks. At M / 2 a quarter has
// passed, 32767 / 4 = 8191.75, which rounds to 8192; the tolerance of 1 allows for integer
// rounding.
TEST_F(EffectAutomationTest, SmoothedPanningValuesOverTime) {
  struct Case {
    int32_t now;
    int32_t stereo;  // expected target
  };
  StaffEffectEntry& e = Add(staff_, 0);
  e.parameters.panningMode = 2;
  e.parameters.stereo = -100;
  e.parameters.stereoSmoothing = 1;
  StaffEffectEntry& f = Add(staff_, 2 * M);
  f.parameters.panningMode = 2;
  f.parameters.stereo = 100;
  Open();
  EffectChannel* c = Channel();
  for (const Case k : {Case{0, 0}, Case{M / 2, 8192}, Case{M, 16384}, Case{3 * M / 2, 24575}}) {
    // Events come first because they load the start value and the ramp; the update then works out
    // the target for this tick from them.
    ApplyChannelEvents(c, k.now);
    UpdateChannelInserts(nullptr, nullptr, c, k.now, 44100);
    EXPECT_NEAR(k.stereo, c->StereoTarget, 1) << k.now;
  }
  ApplyChannelEvents(c, 2 * M);
  UpdateChannelInserts(nullptr, nullptr, c, 2 * M, 44100);
  // Here the second entry writes its own position, so the end value must be exact, with no
  // rounding left over from the ramp.
  EXPECT_EQ(32767, c->StereoTarget);
}

TEST_F(EffectAutomationTest, NothingIsScheduledWithoutEffectsOrWithTheSwitchOff) {
  InstrumentRecord* instrument = GetScoreInstrument(b_.score(), AllocateInstrument(b_.score()));
  ASSERT_NE(nullptr, instrument);
  (*staff_)->instrumentIndex = instrument->index;
  Open();
  EXPECT_TRUE(Events(Channel()).empty());  // all modes 0 and no list
  CloseEffectChannels();
  // An instrument's own effects are scheduled at tick 0, before the staff has a list of its own.
  instrument->effects.distortionMode = 3;
  Open();
  EXPECT_EQ((std::vector<std::pair<int32_t, uint32_t>>{{0, 1}}), Writes(Channel(), offsetof(EffectChannel, DistortionOn)));
  CloseEffectChannels();
  GetDigitalOutputConfig().EffectsOn = 0;
  // With the switch off, both sources must stay silent: this new list entry and the distortion
  // still set on the instrument.
  Add(staff_, M).parameters.flangerMode = 2;
  Open();
  EXPECT_TRUE(Events(Channel()).empty());
}

TEST_F(EffectAutomationTest, WithTheSwitchOffAnInstrumentKeepsOnlyItsFixedPan) {
  // A drum key's own pan comes as its instrument's fixed panning: it stays
  // with the effects off; the instrument's other effects, an LFO pan and
  // the staff's list do not.
  InstrumentRecord* instrument = GetScoreInstrument(b_.score(), AllocateInstrument(b_.score()));
  ASSERT_NE(nullptr, instrument);
  (*staff_)->instrumentIndex = instrument->index;
  // If the staff's list were used, this entry would add writes at M to PanningOn, Stereo and
  // FlangerOn, and the comparisons below would fail.
  StaffEffectEntry& later = Add(staff_, M);
  later.parameters.panningMode = 2;
  later.parameters.stereo = 100;
  later.parameters.flangerMode = 2;
  GetDigitalOutputConfig().EffectsOn = 0;
  struct Case {
    int16_t panningMode;
    std::vector<std::pair<int32_t, uint32_t>> panningOn, stereo;
  };
  // Mode 2 is the fixed pan and leaves one write of each kind at tick 0; mode 3 is the LFO pan and
  // leaves none.
  const Case cases[] = {
      {2, {{0, 1}}, {{0, static_cast<uint32_t>(PresetPosition(-60))}}},
      {3, {}, {}},
  };
  for (const Case& k : cases) {
    instrument->effects.panningMode = k.panningMode;
    instrument->effects.stereo = -60;
    // Smoothing is requested on purpose, so that the StereoRampDelta check proves that the kept
    // pan is a plain position without a ramp.
    instrument->effects.stereoSmoothing = 1;
    instrument->effects.distortionMode = 3;
    instrument->effects.reverbMode = 4;
    Open();
    EXPECT_EQ(k.panningOn, Writes(Channel(), offsetof(EffectChannel, PanningOn))) << k.panningMode;
    EXPECT_EQ(k.stereo, Writes(Channel(), offsetof(EffectChannel, Stereo))) << k.panningMode;
    EXPECT_TRUE(Writes(Channel(), offsetof(EffectChannel, DistortionOn)).empty()) << k.panningMode;
    EXPECT_TRUE(Writes(Channel(), offsetof(EffectChannel, FlangerOn)).empty()) << k.panningMode;
    EXPECT_TRUE(Writes(Channel(), offsetof(EffectChannel, EffectUnit)).empty()) << k.panningMode;
    EXPECT_TRUE(Writes(Channel(), offsetof(EffectChannel, StereoRampDelta)).empty()) << k.panningMode;
    CloseEffectChannels();
  }
}

TEST_F(EffectAutomationTest, MultibandLevelsAndReverbUnits) {
  StaffEffectEntry& e = Add(staff_, 0);
  e.parameters.equalizerMode = 3;
  e.parameters.multibandLevels[4] = -6;
  e.parameters.gainSmoothing = 1;
  e.parameters.reverbMode = 4;
  StaffEffectEntry& f = Add(staff_, M);
  f.parameters.equalizerMode = 3;
  f.parameters.multibandLevels[4] = 6;
  Open();
  EffectChannel* c = Channel();
  ApplyChannelEvents(c, 0);
  // Mode 3 in the entry becomes 2 in the channel.
  EXPECT_EQ(2, c->EqualizerMode);
  EXPECT_FLOAT_EQ(-6.0f, c->Bands[4].Gain);
  // The band goes from -6 to 6 over the M ticks up to the next entry, so its slope is 12 / M per
  // tick.
  EXPECT_FLOAT_EQ(12.0f / M, c->Bands[4].Slope);
  // Holds the tick at which the gain ramp began. It is -1 when no ramp runs, as after the second
  // entry, which asks for no smoothing.
  EXPECT_EQ(0, c->GainRampTick);
  EXPECT_GE(c->EffectUnit, 0);
  EXPECT_GT(c->SendLevel, 0u);
  ApplyChannelEvents(c, M);
  EXPECT_FLOAT_EQ(6.0f, c->Bands[4].Gain);
  EXPECT_EQ(-1, c->GainRampTick);
}

TEST_F(EffectAutomationTest, AStaffSharingAChannelPlaysThroughItsTarget) {
  StaffHandle second = b_.AddStaff();
  (*second)->sharesEffectChannel = 1;
  (*second)->effectChannelStaff = 0;
  Add(second, 0).parameters.flangerMode = 2;  // an alias schedules nothing of its own
  Add(staff_, 0).parameters.distortionMode = 2;
  Open();
  EXPECT_EQ(&Mixer().channels[1], ChannelForStaffIndex(1));
  EXPECT_EQ(&Mixer().channels[1], ChannelForStaffIndex(0));
  // The alias keeps its own slot, channel 2, but has no mix buffer; lookups by staff index lead to
  // channel 1 instead.
  EXPECT_EQ(1, Mixer().channels[2].SharesChannel);
  EXPECT_EQ(nullptr, Mixer().channels[2].MixBuffer);
  EXPECT_TRUE(Writes(Channel(), offsetof(EffectChannel, FlangerOn)).empty());
  EXPECT_EQ(1u, Writes(Channel(), offsetof(EffectChannel, DistortionOn)).size());
}

TEST_F(EffectAutomationTest, AudioTrackChannelsTakeTheTrackPan) {
  StaffHandle track = b_.AddStaff(kAudioTrackStaff);
  (*track)->trackPan = 10;
  (*track)->trackPan2 = 100;
  Open();
  ASSERT_EQ(1, Mixer().channels[2].IsTrackChannel);
  EXPECT_EQ(0, Mixer().channels[1].IsTrackChannel);
  int32_t pan = 0, fade = 0;
  GetChannelBasePosition(b_.score(), track, true, &pan, &fade);
  EXPECT_EQ(10, pan);
  EXPECT_EQ(100, fade);
  (*staff_)->instrumentIndex = -1;
  // The variables still hold 10 and 100 from the track, so reading 64 proves that this call wrote
  // both.
  GetChannelBasePosition(b_.score(), staff_, false, &pan, &fade);  // no instrument: the centre
  EXPECT_EQ(64, pan);
  EXPECT_EQ(64, fade);
}

// A rendered chunk through the channel's effects: the mixer without a score
// uses the instrument snapshot's effects on channel 0.
TEST(EffectAutomationRender, SnapshotPanningMovesTheVoiceToTheLeft) {
  // Each call sets up and tears down the whole mixer, so the two renders share no state and differ
  // only in the snapshot's panning.
  auto render = [](bool panned) {
    InstrumentRecord snapshot{};
    if (panned) {
      snapshot.effects.panningMode = 2;
      snapshot.effects.stereo = -100;
      snapshot.effects.fading = -100;
    }
    // Has to be set before the channels open. It points at a local variable, so it is cleared
    // again before the lambda returns.
    SetCurrentInstrumentSnapshot(&snapshot);
    DigitalOutputConfig config;
    EXPECT_EQ(1, OpenEffectChannels(nullptr, &config));
    EXPECT_TRUE(AllocateVoiceTable(4));
    TestInstrument inst(MakeSineBlock(44100, 441, 44100, 69, true));
    SynthVoice* v = AllocateVoice(&inst.record);
    StartVoice(v, 0, 0, &inst.record, inst.sounds()->Samples[0], 256, nullptr, 69, 127, 2000, 0, 0, VoiceNote{});
    std::vector<int16_t> out;
    std::vector<uint8_t> bytes(880);
    for (int i = 0; i < 20; ++i) {
      // 880 bytes are 440 samples of 16 bits, or 220 stereo frames; twenty chunks give 4400
      // frames.
      MixEffectChannels(nullptr, bytes.data(), 880);
      const auto* s = reinterpret_cast<const int16_t*>(bytes.data());
      out.insert(out.end(), s, s + 440);
    }
    CloseEffectChannels();
    FreeVoiceTable();
    FreePitchIncrementTable();
    SetCurrentInstrumentSnapshot(nullptr);
    int32_t left = 0, right = 0;
    // Skips the first 1000 frames, so the start of the note does not count. Left samples have even
    // indexes and right samples odd ones.
    for (size_t i = 2000; i + 1 < out.size(); i += 2) {
      left = std::max<int32_t>(left, std::abs(out[i]));
      right = std::max<int32_t>(right, std::abs(out[i + 1]));
    }
    return std::pair<int32_t, int32_t>(left, right);
  };
  const auto centre = render(false);
  const auto left = render(true);
  EXPECT_NEAR(centre.first, centre.second, centre.first / 20 + 2);
  // Rules out silence, which would pass the next check with both peaks at 0. For a left peak of
  // 5000, the right one must stay below 102.
  EXPECT_GT(left.first, 4000);
  EXPECT_LT(left.second, left.first / 50 + 2);
}

}  // namespace
