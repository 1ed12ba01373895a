#include "synth/voices/voices.h"

#include <gtest/gtest.h>

#include <cmath>

#include "synth/synth_test_support.h"

namespace {

float gNow = 0;
float Now() { return gNow; }

class VoicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RenderSettings() = SynthRenderSettings{};
    ASSERT_TRUE(BuildPitchIncrementTable(4400));
    ASSERT_TRUE(AllocateVoiceTable(32));
    SetVoicePlayTimeSource(Now);
    gNow = 1000;
  }
  void TearDown() override {
    FreeVoiceTable();
    FreePitchIncrementTable();
    SetVoicePlayTimeSource(nullptr);
  }
  void Start(SynthVoice* v, TestInstrument& instrument, int key, int velocity, int durationMs = 500) {
    StartVoice(v, 0, 0, &instrument.record, instrument.sounds()->Samples[0], 256, nullptr, key, velocity, durationMs, 0,
               0, VoiceNote{});
  }
};

TEST_F(VoicesTest, PitchTables) {
  EXPECT_EQ(PitchIncrementAt(128), 65536u);
  EXPECT_EQ(PitchIncrementAt(140), 131072u);
  EXPECT_EQ(PitchIncrementAt(116), 32768u);
  EXPECT_FLOAT_EQ(FineTuneAt(0), 1.0f);
  EXPECT_FLOAT_EQ(FineTuneAt(256), static_cast<float>(std::pow(2.0, 1.0 / 12)));
  EXPECT_TRUE(BuildPitchIncrementTable(4420));
  EXPECT_EQ(PitchIncrementAt(128), 65833u);
  // A sample at half the output rate steps half a frame per frame.
  EXPECT_TRUE(BuildPitchIncrementTable(4400));
  EXPECT_EQ(GetPhaseIncrement(RateCodeFromHz(22050), 0, 0), 32768u);
  EXPECT_EQ(GetPhaseIncrement(RateCodeFromHz(44100), 12, 0), 131072u);
}

TEST_F(VoicesTest, AllocationAndStealing) {
  TestInstrument a(MakeSineBlock(4410, 441, 44100, 60, true), 0);
  TestInstrument b(MakeSineBlock(4410, 441, 44100, 60, true), 1);
  SynthVoice* table = GetVoiceTable();
  for (int i = 0; i < 32; ++i) Start(AllocateVoice(&a.record), a, 60, 100);
  EXPECT_EQ(AllocateVoice(&a.record), nullptr);  // all started now: none to steal

  // Two releasing voices of the instrument, released at one tick: the later one goes.
  gNow = 1500;
  ReleaseVoice(&table[3]);
  ReleaseVoice(&table[7]);
  gNow = 2000;
  EXPECT_EQ(AllocateVoice(&a.record), &table[7]);
  // Without releasing voices the oldest voice of any instrument is taken.
  table[3].State = kVoiceSounding;
  table[7].State = kVoiceSounding;
  table[5].EventTime = 10;
  EXPECT_EQ(AllocateVoice(&b.record), &table[5]);
  // A releasing voice of another instrument goes before that oldest voice.
  gNow = 2500;
  ReleaseVoice(&table[9]);
  gNow = 3000;
  EXPECT_EQ(AllocateVoice(&b.record), &table[9]);

  // An exclusive group takes over the group's sounding voice.
  FreeVoiceTable();
  ASSERT_TRUE(AllocateVoiceTable(4));
  a.sounds()->Template.ExclusiveGroup = 5;
  b.sounds()->Template.ExclusiveGroup = 5;
  SynthVoice* first = AllocateVoice(&a.record);
  Start(first, a, 60, 100);
  EXPECT_EQ(AllocateVoice(&b.record), first);
}

TEST_F(VoicesTest, StartReadsVelocityLoopAndAttack) {
  TestInstrument inst(MakeSineBlock(8820, 441, 44100, 60, false));
  SynthVoice* v = AllocateVoice(&inst.record);
  Start(v, inst, 60, 100);
  EXPECT_EQ(v->State, kVoiceSounding);
  EXPECT_EQ(v->VelocityGain, 100 * 127 * 2);
  EXPECT_EQ(v->EndPosition, 2u * 8820 - 2);  // no loop: plays to the last frame
  EXPECT_EQ(v->LoopLength, 0u);
  EXPECT_EQ(v->LoopCutCountdown, -1);
  EXPECT_EQ(v->Increment, 65536u);

  // Velocity curve 0 (t = 63, t' = 64): 64 becomes 63, 100 stays 100.
  inst.sounds()->Template.VelocitySwitch = 1;
  struct {
    int in, out;
  } curve[] = {{64, 63}, {100, 100}, {0, 0}};
  for (const auto& c : curve) {
    Start(v, inst, 60, c.in);
    EXPECT_EQ(v->VelocityGain, c.out * 127 * 2) << c.in;
  }
  inst.sounds()->Template.VelocitySwitch = 0;

  // A 4410-frame attack region (100 ms) on a 40 ms note starts at frame 2646.
  inst.sounds()->Template.Zones[0].AttackOffset = 4410;
  Start(v, inst, 60, 100, 40);
  EXPECT_EQ(v->Position, 2u * 2646);
  EXPECT_EQ(v->AttackOffset, 2u * 4410);
  // A sample that cannot play (frame count beyond its data) starts nothing.
  SampleBlockHeaderOf(inst.sounds()->Samples[0])->frameCount = 100000;
  v->State = kVoiceFree;
  Start(v, inst, 60, 100);
  EXPECT_EQ(v->State, kVoiceFree);
}

TEST_F(VoicesTest, RetuneLowestString) {
  struct {
    int key;
    int16_t result;
    float first;
  } cases[] = {{43, 1, 97.999f}, {47, 0, 110.0f}};
  for (const auto& c : cases) {
    float strings[2] = {110.0f, 146.83f};
    EXPECT_EQ(RetuneLowestString(2, strings, c.key), c.result);
    EXPECT_NEAR(strings[0], c.first, 0.01f);
    EXPECT_FLOAT_EQ(strings[1], 146.83f);
  }
  float none[1] = {110.0f};
  EXPECT_EQ(RetuneLowestString(0, none, 20), 0);
  // A guitar whose lowest note is D2 drops its low E, and only that string;
  // a note above the low string leaves the tuning alone.
  struct {
    int key;
    int16_t result;
    float low;
  } guitar[] = {{38, 1, 73.416f}, {41, 0, 82.407f}, {45, 0, 82.407f}};
  for (const auto& c : guitar) {
    float strings[6] = {146.83f, 82.407f, 110.0f, 196.0f, 246.94f, 329.63f};
    EXPECT_EQ(RetuneLowestString(6, strings, c.key), c.result) << c.key;
    EXPECT_NEAR(strings[1], c.low, 0.01f) << c.key;
    EXPECT_FLOAT_EQ(strings[0], 146.83f);
    EXPECT_FLOAT_EQ(strings[2], 110.0f);
  }
}

}  // namespace
