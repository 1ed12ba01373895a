// The sung-note frame steps: tables, drift, envelope, jitter, vibrato,
// loudness and the pull of the formants toward a high pitch; then a sung
// scale with vibrato measured note by note, and two renders compared.
#include "voice/synthesis/sung_note_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "score/objects/control_curves.h"
#include "support/score_builder.h"
#include "synth/render/output_config.h"
#include "synth/singing/formant_test_support.h"
#include "voice/voice_init.h"
#include "voice/presets/voice_parameters.h"

namespace {

class SungNoteFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    InitVoiceLayer();
    ResetVoiceParameters();
    GetVoiceParameters(&voice);
    voice.fragments = nullptr;
    SungFrameSeed() = 1;
    ModulationCycleStart() = 0;
    StartTestFormantLine();
    savedTuning = GetDigitalOutputConfig().Tuning;
    line = SungLineRecord{};
    line.Voice = &voice;
  }
  void TearDown() override { GetDigitalOutputConfig().Tuning = savedTuning; }

  // A frame with the drift, jitter and vibrato out of the way.
  FormantFrame PlainFrame() {
    voice.driftState[2] = -1.0f;
    voice.F0_Vibrato_delaiAvantVibrato = 1e9f;
    FormantFrame f = VowelFrame(EnglishVowelTargets()[4], 220.0);
    f.SingingFormantStrength = 0;
    return f;
  }

  VoiceParameters voice{};
  SungLineRecord line{};
  int16_t savedTuning = 4400;
};

TEST_F(SungNoteFrames, Tables) {
  EXPECT_FLOAT_EQ(-42.0f, PercentDecibel(0));
  EXPECT_NEAR(-39.86, PercentDecibel(1), 0.01);
  EXPECT_FLOAT_EQ(0.0f, PercentDecibel(100));
  EXPECT_NEAR(-6.0, PercentDecibel(50), 0.01);
  EXPECT_NEAR(6.0, PercentDecibel(200), 1e-5);
  EXPECT_FLOAT_EQ(PercentDecibel(200), PercentDecibel(900));
  EXPECT_FLOAT_EQ(PercentDecibel(0), PercentDecibel(-3));
  EXPECT_NEAR(std::pow(2.0, 100 / 1200.0), CentsRatio(100), 1e-6);
  EXPECT_NEAR(std::pow(2.0, -400 / 1200.0), CentsRatio(-400), 1e-6);
  EXPECT_FLOAT_EQ(CentsRatio(399), CentsRatio(1000));
  EXPECT_FLOAT_EQ(1.0f, CentsRatio(0));
}

TEST_F(SungNoteFrames, PitchFromTheTuning) {
  struct Case {
    int16_t tuning;
    float pitch;
    int32_t f0;
  };
  const Case cases[] = {{4400, 440.0f, 44000}, {4420, 440.0f, 44200}, {4400, 261.63f, 26163}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tuning);
    GetDigitalOutputConfig().Tuning = c.tuning;
    FormantFrame f = PlainFrame();
    ComputeVoiceModulation(nullptr, &voice, &f, 0, nullptr, nullptr, c.pitch, 100.0f);
    EXPECT_NEAR(c.f0, f.F0, 1);
  }
  // A negative pitch keeps the frame's own.
  FormantFrame f = PlainFrame();
  f.F0 = 12345;
  ComputeVoiceModulation(nullptr, &voice, &f, 0, nullptr, nullptr, -1.0f, 100.0f);
  EXPECT_EQ(12345, f.F0);
}

TEST_F(SungNoteFrames, LoudnessInDecibels) {
  struct Case {
    float volume;
    int32_t av, ah;
    float endGain;
  };
  // AV 60, AH 20, EndGain 50 in; at 100 % the voicing keeps its level, at
  // 50 % it loses 6 dB; the noise follows (v/128)^0.4 x 110 and the output
  // gain v x 0.2 + 80 percent.
  const Case cases[] = {
      {100.0f, 60, 19, 50.0f},  // the noise at 99 %: -0.09 dB
      {50.0f, 54, 17, 50.0f + PercentDecibel(90)},
      {0.0f, 18, 0, 50.0f + PercentDecibel(80)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    FormantFrame f = PlainFrame();
    f.AH = 20;
    f.EndGain = 50.0f;
    ComputeVoiceModulation(nullptr, &voice, &f, 0, nullptr, nullptr, 220.0f, c.volume);
    EXPECT_EQ(c.av, f.AV);
    EXPECT_EQ(c.ah, f.AH);
    EXPECT_FLOAT_EQ(c.endGain, f.EndGain);
    EXPECT_FLOAT_EQ(c.volume, f.Volume);
  }
}

TEST_F(SungNoteFrames, FormantsFollowAHighPitch) {
  // Sung at 1100 Hz over F1 320, F2 900, F3 1000, F4 1000, F5 1050, F6 4000
  // with the strength the previous frame stored: F1 moves S of the way to
  // the pitch (its parallel bandwidth widened by sqrt(F1'/F1)), F2 and F3
  // at least half and three quarters of the way (more with S), F4 to F6 are only raised
  // to it, the voicing loses 0.03 S dB a hertz; nothing moves below AV 11.
  struct Case {
    int16_t strength;
    int32_t av;
    int32_t avOut, f1, b1p, f2, f3, f4, f5, f6;
  };
  const Case cases[] = {
      {100, 60, 36, 1100, 185, 1100, 1100, 1100, 1100, 4000},
      {50, 60, 48, 710, 148, 1050, 1087, 1100, 1100, 4000},
      {0, 60, 60, 320, 100, 900, 1000, 1000, 1050, 4000},
      {100, 10, 10, 320, 100, 900, 1000, 1000, 1050, 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.strength << " % at AV " << c.av);
    FormantFrame f = PlainFrame();
    f.AV = c.av;
    f.F1 = 320, f.F2 = 900, f.F3 = 1000, f.F4 = 1000, f.F5 = 1050, f.F6 = 4000;
    f.B1p = 100;
    f.SingingFormantStrength = c.strength;
    ComputeVoiceModulation(nullptr, &voice, &f, 0, nullptr, nullptr, 1100.0f, 100.0f);
    EXPECT_EQ(c.avOut, f.AV);
    EXPECT_EQ(c.f1, f.F1);
    EXPECT_EQ(c.b1p, f.B1p);
    EXPECT_EQ(c.f2, f.F2);
    EXPECT_EQ(c.f3, f.F3);
    EXPECT_EQ(c.f4, f.F4);
    EXPECT_EQ(c.f5, f.F5);
    EXPECT_EQ(c.f6, f.F6);
    // The frame passes the voice's strength on to the next one.
    EXPECT_EQ(voice.keptSetting, f.SingingFormantStrength);
  }
  // A frame without a first formant takes the pitch without a bandwidth ratio.
  FormantFrame f = PlainFrame();
  f.F1 = 0;
  f.B1p = 90;
  f.SingingFormantStrength = 100;
  ComputeVoiceModulation(nullptr, &voice, &f, 0, nullptr, nullptr, 500.0f, 100.0f);
  EXPECT_EQ(500, f.F1);
  EXPECT_EQ(90, f.B1p);
}

TEST_F(SungNoteFrames, DriftCoefficients) {
  struct Case {
    int32_t frames;
    int16_t fixed;
    double up, down;
  };
  // Settings 90 % up and 5 % down of the note, within 70 .. 750 frames,
  // 0.5 % of the step left after them; a fixed percentage leaves 20 %.
  const Case cases[] = {
      {100, 20, 1 - std::pow(0.2, 1 / 20.0), 1 - std::pow(0.2, 1 / 20.0)},
      {100, -1, 1 - std::pow(0.005, 1 / 90.0), 1 - std::pow(0.005, 1 / 70.0)},
      {2000, -1, 1 - std::pow(0.005, 1 / 750.0), 1 - std::pow(0.005, 1 / 100.0)},
      {100, 0, 1.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames, fixed " << c.fixed);
    voice.lastNoteLength = -1;
    SetDriftCoefficients(&voice, c.frames, c.fixed);
    EXPECT_NEAR(c.up, voice.driftState[0], 1e-6);
    EXPECT_NEAR(c.down, voice.driftState[1], 1e-6);
  }
  // The same length again keeps the cache; a smoothed F0 of 0 means unset.
  voice.driftState[0] = 0.5f;
  voice.driftState[2] = 0.0f;
  SetDriftCoefficients(&voice, 100, 20);
  EXPECT_EQ(0.5f, voice.driftState[0]);
  EXPECT_EQ(-1.0f, voice.driftState[2]);

  // A step up is smoothed by the up coefficient, frame after frame.
  voice.lastNoteLength = -1;
  SetDriftCoefficients(&voice, 100, 20);
  voice.driftState[2] = 22000.0f;
  voice.F0_Vibrato_delaiAvantVibrato = 1e9f;
  FormantFrame f = VowelFrame(EnglishVowelTargets()[4], 220.0);
  f.SingingFormantStrength = 0;
  ComputeVoiceModulation(nullptr, &voice, &f, 0, nullptr, nullptr, 440.0f, 100.0f);
  const double k = 1 - std::pow(0.2, 1 / 20.0);
  EXPECT_EQ(static_cast<int32_t>(22000 + 22000 * k), f.F0);
  for (int32_t i = 1; i < 20; ++i) ComputeVoiceModulation(nullptr, &voice, &f, 0, nullptr, nullptr, 440.0f, 100.0f);
  EXPECT_NEAR(44000 - 22000 * 0.2, f.F0, 30);
}

TEST_F(SungNoteFrames, JitterBlocks) {
  JitterBlock still{0.0f, 10.0f, 3.0f};
  const uint32_t seed = SungFrameSeed();
  EXPECT_EQ(0.0f, StepJitter(&still));
  EXPECT_EQ(3.0f, still.State);
  EXPECT_EQ(seed, SungFrameSeed());
  // A speed of 0 draws nothing and stays put; others wander within Max.
  JitterBlock slow{5.0f, 0.0f, 1.0f};
  EXPECT_EQ(1.0f, StepJitter(&slow));
  EXPECT_EQ(seed, SungFrameSeed());
  JitterBlock moving{8.0f, 50.0f, 0.0f};
  float previous = 0.0f;
  bool moved = false;
  for (int32_t i = 0; i < 200; ++i) {
    const float v = StepJitter(&moving);
    EXPECT_LE(std::fabs(v), 8.0f);
    EXPECT_LE(std::fabs(v - previous), 4.0f + 1e-4f);  // at most Speed x Max / 100 a step
    moved |= v != previous;
    previous = v;
  }
  EXPECT_TRUE(moved);
}

TEST_F(SungNoteFrames, EnvelopeSteps) {
  struct Case {
    float attack;
    float step;
  };
  // Attack settings 5 .. 70 map to steps of 5.0 down to 0.1 a frame.
  for (const Case& c : {Case{5.0f, 5.0f}, Case{70.0f, 0.1f}, Case{37.5f, 2.55f}}) {
    SCOPED_TRACE(c.attack);
    voice.enveloppe_attaque_voyelle = c.attack;
    line.Envelope = SungNoteEnvelope{};
    StartSungNote(&line, 500);
    float amplitude = 0.0f, factor = 0.0f;
    StepSungEnvelope(&line, 0, 0, &amplitude, &factor, 100.0f);
    EXPECT_NEAR(c.step, line.Envelope.Step, 1e-5);
    EXPECT_NEAR(c.step, line.Envelope.Level, 1e-5);
    EXPECT_NEAR(c.step, amplitude, 1e-5);
    EXPECT_NEAR(std::pow(2.0, voice.PitchAttaque / 12.0), factor, 1e-6);
  }
  float amplitude = 0.0f, factor = 0.0f;
  StepSungEnvelope(&line, 0, 1, &amplitude, &factor, 100.0f);
  EXPECT_EQ(1.0f, factor);
  // The velocity's range: at volume 50 with a range of 16 % the level is 92 %.
  const float level = line.Envelope.Level + line.Envelope.Step;
  StepSungEnvelope(&line, 0, 1, &amplitude, &factor, 50.0f);
  EXPECT_NEAR(level * (100 - 16 * 0.5) / 100, amplitude, 1e-4);
  StepSungEnvelope(&line, 0, 1, &amplitude, &factor, 0.0f);
  EXPECT_EQ(0.0f, amplitude);
}

// The frame at which the release of a vowel note of `frames` starts, and
// the frames its step takes from the sustain level to the weak one.
struct ReleaseShape {
  int32_t start = -1;
  double length = -1;
};
ReleaseShape RunVowelNote(SungLineRecord& line, uint32_t frames) {
  line.Envelope = SungNoteEnvelope{};
  StartSungNote(&line, frames);
  ReleaseShape shape;
  float amplitude = 0.0f, factor = 0.0f;
  for (uint32_t i = 0; i < frames + 400; ++i) {
    const float before = line.Envelope.Level;
    StepSungEnvelope(&line, 0, 0, &amplitude, &factor, 100.0f);
    if (line.Envelope.Phase == 2 && shape.start < 0) {
      shape.start = static_cast<int32_t>(i);
      shape.length = (line.Envelope.Target - before) / line.Envelope.Step;
    }
  }
  return shape;
}

TEST_F(SungNoteFrames, ReleaseLength) {
  struct Case {
    float release;
    uint32_t frames;
    int32_t length, start;
  };
  // 5 gives 10 frames whatever the note; 200 a release as long as the note,
  // which then starts as soon as the decay is over (attack and decay at 5 a
  // frame: 24 frames to 120, 4 down to 100). Otherwise it starts once fewer
  // frames are left than it lasts.
  const Case cases[] = {{5.0f, 300, 10, 292}, {5.0f, 2000, 10, 1992}, {200.0f, 300, 300, 28}, {30.0f, 780, 100, 682}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.release << " on " << c.frames);
    voice.enveloppe_relache = c.release;
    voice.enveloppe_attaque_voyelle = 5.0f;
    voice.enveloppe_chute = 5.0f;
    const ReleaseShape shape = RunVowelNote(line, c.frames);
    EXPECT_NEAR(c.length, shape.length, 1e-3);
    EXPECT_EQ(c.start, shape.start);
    EXPECT_NEAR(2 * voice.enveloppe_coeff_weak, line.Envelope.Level, 1e-3);
  }
}

TEST_F(SungNoteFrames, ConsonantHeldThenVowelAttack) {
  voice.enveloppe_attaque_consonne = 5.0f;  // 5 a frame up to 2 x 50
  voice.enveloppe_attaque_voyelle = 70.0f;  // 0.1 a frame up to 2 x 60
  StartSungNote(&line, 1000);
  float amplitude = 0.0f, factor = 0.0f;
  for (int32_t i = 0; i < 40; ++i) StepSungEnvelope(&line, 2, 0, &amplitude, &factor, 100.0f);
  EXPECT_EQ(0, line.Envelope.Phase);
  EXPECT_FLOAT_EQ(100.0f, line.Envelope.Level);  // held at the consonant's level
  StepSungEnvelope(&line, 0, 0, &amplitude, &factor, 100.0f);
  EXPECT_EQ(0, line.Envelope.Phase);
  EXPECT_EQ(1, line.Envelope.VowelAttack);
  EXPECT_NEAR(100.1f, line.Envelope.Level, 1e-4);  // the vowel's attack starts from it
  EXPECT_NEAR(120.0f, line.Envelope.Target, 1e-4);
}

TEST_F(SungNoteFrames, VibratoItems) {
  struct Case {
    SungModulationItem item;
    int32_t silentUpTo;  // frames without vibrato
    double hz;
    double fullAt;       // frame from which the depth is whole
  };
  const Case cases[] = {
      {{5, 0, 20, 100}, 50, 5.0, 51},
      {{0, 10, 25, 100}, 0, 4.0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item.Period);
    StartTestFormantLine();
    std::vector<double> f0;
    for (int32_t i = 0; i < 400; ++i) {
      FormantFrame f = PlainFrame();
      ComputeVoiceModulation(nullptr, &voice, &f, 0, &c.item, nullptr, 220.0f, 100.0f);
      f0.push_back(f.F0);
    }
    for (int32_t i = 0; i < c.silentUpTo; ++i) EXPECT_EQ(22000, f0[i]) << i;
    // A sine of the item's rate with a depth of 2^(100/1200) - 1, halved.
    const double depth = (std::pow(2.0, 100 / 1200.0) - 1.0) * 0.5;
    for (int32_t i = static_cast<int32_t>(c.fullAt); i < 400; ++i) {
      const double frame = i + 1;  // frames since the pitch changed
      EXPECT_NEAR(22000 * (1 + depth * std::sin(2 * M_PI * c.hz * frame / 1000)), f0[i], 1.01) << i;
    }
  }
}

TEST_F(SungNoteFrames, VibratoFromTheVoice) {
  // Delay 370 frames, rise 670, 6 Hz and 33 cents at A 440, plus 1/120 Hz
  // and 50/120 cents a semitone above it; the swing is twice the depth.
  struct Case {
    float pitch;
    double hz, cents;
  };
  const Case cases[] = {{440.0f, 6.0, 33.0}, {880.0f, 6.1, 38.0}, {220.0f, 5.9, 28.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitch);
    StartTestFormantLine();
    voice.driftState[2] = -1.0f;
    const double f0 = c.pitch * 100.0;
    for (int32_t i = 0; i < 1500; ++i) {
      FormantFrame f = VowelFrame(EnglishVowelTargets()[4], 220.0);
      f.SingingFormantStrength = 0;
      ComputeVoiceModulation(nullptr, &voice, &f, 0, nullptr, nullptr, c.pitch, 100.0f);
      const double frame = i + 1;
      const double w = frame > 370 ? std::min(1.0, (frame - 370) / 670.0) : 0.0;
      const double expected =
          f0 * (1 + w * (std::pow(2.0, 2 * c.cents / 1200) - 1) * std::sin(2 * M_PI * c.hz * frame / 1000));
      ASSERT_NEAR(expected, f.F0, f0 * 2e-5 + 1.0) << i;
    }
  }
}

TEST_F(SungNoteFrames, DriftDownUsesItsOwnCoefficient) {
  voice.lastNoteLength = -1;
  SetDriftCoefficients(&voice, 100, -1);  // up over 90 frames, down over 70
  voice.driftState[2] = 44000.0f;
  voice.F0_Vibrato_delaiAvantVibrato = 1e9f;
  FormantFrame f = VowelFrame(EnglishVowelTargets()[4], 220.0);
  f.SingingFormantStrength = 0;
  ComputeVoiceModulation(nullptr, &voice, &f, 0, nullptr, nullptr, 220.0f, 100.0f);
  EXPECT_EQ(static_cast<int32_t>(44000 - 22000 * (1 - std::pow(0.005, 1 / 70.0))), f.F0);
  // A value that comes within 0.01 of the stored one is taken as arrived.
  voice.driftState[2] = 22000.004f;
  f.F0 = 0;
  ComputeVoiceModulation(nullptr, &voice, &f, 0, nullptr, nullptr, 220.0f, 100.0f);
  EXPECT_EQ(22000, f.F0);
  EXPECT_EQ(22000.0f, voice.driftState[2]);
}

TEST_F(SungNoteFrames, LoudnessJitter) {
  voice.volume_Jitter_max = 10.0f;
  voice.volume_Jitter_vitesse = 50.0f;
  bool moved = false;
  for (int32_t i = 0; i < 200; ++i) {
    FormantFrame f = PlainFrame();
    ComputeVoiceModulation(nullptr, &voice, &f, 0, nullptr, nullptr, 220.0f, 80.0f);
    EXPECT_NEAR(80.0 * (1.0 + voice.loudnessJitter / 100.0), f.Volume, 1e-3);
    EXPECT_LE(std::fabs(f.Volume - 80.0f), 8.0f + 1e-3f);
    moved |= std::fabs(f.Volume - 80.0f) > 1.0f;
  }
  EXPECT_TRUE(moved);
}

TEST_F(SungNoteFrames, TremoloLowersTheVolume) {
  const SungModulationItem tremolo{0, 0, 50, 40};  // 2 Hz, 40 %
  double lowest = 1e9, highest = 0;
  for (int32_t i = 0; i < 1000; ++i) {
    FormantFrame f = PlainFrame();
    ComputeVoiceModulation(nullptr, &voice, &f, 0, nullptr, &tremolo, 220.0f, 100.0f);
    lowest = std::min<double>(lowest, f.Volume);
    highest = std::max<double>(highest, f.Volume);
  }
  EXPECT_NEAR(60.0, lowest, 0.1);
  EXPECT_NEAR(100.0, highest, 0.1);
}

TEST_F(SungNoteFrames, AmplitudeFlutterInEvenCycles) {
  FormantSynthState& s = CurrentFormantSynth();
  std::vector<float> gains;
  for (int32_t i = 0; i < 80; ++i) {
    FormantFrame f = PlainFrame();
    f.EndGain = 50.0f;
    s.ModulationDepth = 30.0f;  // as RenderFormantBlock copies it from the frame
    ComputeVoiceModulation(nullptr, &voice, &f, 0, nullptr, nullptr, 220.0f, 100.0f);
    gains.push_back(f.EndGain);
  }
  const float flat = 50.0f + PercentDecibel(100);
  // Frames 0..19 and 40..59 dip by up to 30 % (at their middle), 20..39 and 60..79 stay.
  EXPECT_FLOAT_EQ(flat, gains[0]);
  EXPECT_NEAR(flat + PercentDecibel(70), gains[10], 1e-4);
  EXPECT_NEAR(flat + PercentDecibel(70), gains[50], 1e-4);
  EXPECT_NEAR(flat + PercentDecibel(70), gains[7], 1e-4);  // 2t reaches 1 before the middle
  EXPECT_NEAR(flat + PercentDecibel(82), gains[3], 1e-4);
  for (int32_t i = 20; i < 40; ++i) EXPECT_FLOAT_EQ(flat, gains[i]) << i;
  EXPECT_EQ(80u, s.FrameCounter);
  // Below a depth of 1 the cycle restarts with every frame.
  s.ModulationDepth = 0.5f;
  FormantFrame f = PlainFrame();
  ComputeVoiceModulation(nullptr, &voice, &f, 0, nullptr, nullptr, 220.0f, 100.0f);
  EXPECT_EQ(80u, ModulationCycleStart());
  // A cycle another line started later restarts here instead of wrapping.
  ModulationCycleStart() = 1000;
  s.ModulationDepth = 30.0f;
  f = PlainFrame();
  f.EndGain = 50.0f;
  ComputeVoiceModulation(nullptr, &voice, &f, 0, nullptr, nullptr, 220.0f, 100.0f);
  EXPECT_FLOAT_EQ(flat, f.EndGain);
  EXPECT_EQ(81u, ModulationCycleStart());
}

TEST_F(SungNoteFrames, PitchCurveOfTheLineThenOfTheStaff) {
  ScoreBuilder b;
  b.Measures(4);
  StaffHandle own = b.AddStaff();
  StaffHandle other = b.AddStaff();
  b.Refresh();
  const int32_t lineCurve = FindOrAddStaffCurve(own, MakeTag("Freq"));
  AddCurvePoint(own, lineCurve, 0, 100, 0);
  AddCurvePoint(own, lineCurve, 40320 * 16, 100, 0);
  const int32_t staffCurve = FindOrAddStaffCurve(other, MakeTag("Freq"));
  AddCurvePoint(other, staffCurve, 0, -300, 0);
  AddCurvePoint(other, staffCurve, 40320 * 16, -300, 0);
  line.Score = b.score();
  line.LineCurveStaff = own, line.LineCurve = lineCurve;
  line.StaffCurveStaff = other, line.StaffCurve = staffCurve;
  struct Case {
    const char* name;
    uint8_t flag;
    bool lineDisabled;
    double cents;
  };
  const Case cases[] = {{"off", 0, false, 0.0}, {"the line's", 1, false, 100.0}, {"the staff's", 1, true, -300.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    line.CurveFlag = c.flag;
    GetStaffCurve(own, lineCurve)->disabled = c.lineDisabled;
    FormantFrame f = PlainFrame();
    ComputeVoiceModulation(&line, &voice, &f, 44100, nullptr, nullptr, 440.0f, 100.0f);
    EXPECT_NEAR(44000 * std::pow(2.0, c.cents / 1200.0), f.F0, 1.0);
  }
}

// A sung line the way the sung-line renderer drives it: per 44-sample frame
// the drift, the envelope, the modulation, then the synthesizer.
std::vector<int16_t> SingScale(VoiceParameters voice, const std::vector<double>& notesHz, int32_t noteFrames) {
  StartTestFormantLine();
  SungFrameSeed() = 1;
  ModulationCycleStart() = 0;
  SungLineRecord line{};
  line.Voice = &voice;
  std::vector<int16_t> out(notesHz.size() * noteFrames * 44);
  FormantFrame frame = VowelFrame(EnglishVowelTargets()[4], 220.0);
  int16_t* at = out.data();
  int32_t position = 0;
  for (double hz : notesHz) {
    StartSungNote(&line, noteFrames);
    voice.driftState[2] = -1.0f;  // a new note starts its drift afresh
    for (int32_t i = 0; i < noteFrames; ++i) {
      FormantFrame f = VowelFrame(EnglishVowelTargets()[4], 220.0);
      f.SingingFormantStrength = frame.SingingFormantStrength;
      SetDriftCoefficients(&voice, noteFrames, -1);
      float amplitude = 0.0f, factor = 0.0f;
      StepSungEnvelope(&line, 0, 1, &amplitude, &factor, 80.0f);
      f.StartGain = frame.EndGain;
      f.EndGain = 40.0f;
      ComputeVoiceModulation(&line, &voice, &f, position, nullptr, nullptr, static_cast<float>(hz * factor), 80.0f);
      RenderFormantBlock(&f, at, 1);
      frame = f;
      at += 44;
      position += 44;
    }
  }
  return out;
}

std::vector<double> ScaleC3ToC5() {
  std::vector<double> hz;
  for (int32_t key : {48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71, 72})
    hz.push_back(440.0 * std::pow(2.0, (key - 69) / 12.0));
  return hz;
}

// C3 to C5 in 1-s notes with the voice's own vibrato (6 Hz, 33 cents, after
// 370 ms): the mean pitch of each note's middle half within 5 cents.
TEST_F(SungNoteFrames, ScaleWithVibratoKeepsItsPitch) {
  const std::vector<double> notes = ScaleC3ToC5();
  const std::vector<int16_t> out = SingScale(voice, notes, 1002);
  for (size_t n = 0; n < notes.size(); ++n) {
    SCOPED_TRACE(testing::Message() << notes[n] << " Hz");
    const size_t start = n * 1002 * 44;
    double sumCents = 0.0;
    int32_t count = 0;
    double lowest = 1e9, highest = -1e9;
    for (size_t at = start + 11025; at + 1323 < start + 33075; at += 441) {
      const double hz = MeasurePitch(out, at, 1323);
      ASSERT_GT(hz, 0.0) << at;
      const double cents = CentsBetween(hz, notes[n]);
      sumCents += cents;
      lowest = std::min(lowest, cents), highest = std::max(highest, cents);
      ++count;
    }
    EXPECT_NEAR(0.0, sumCents / count, 5.0);
    EXPECT_GT(highest - lowest, 15.0);  // the vibrato is there
  }
}

TEST_F(SungNoteFrames, RendersRepeatExactly) {
  voice.F0_Jitter_max = 8.0f;
  voice.volume_Jitter_max = 5.0f;
  const std::vector<double> notes = {196.0, 247.0, 294.0};
  const std::vector<int16_t> first = SingScale(voice, notes, 300);
  const std::vector<int16_t> second = SingScale(voice, notes, 300);
  EXPECT_EQ(first, second);
  // The jitter is heard, so the equality is the seed's doing.
  voice.F0_Jitter_max = 0.0f;
  voice.volume_Jitter_max = 0.0f;
  EXPECT_NE(first, SingScale(voice, notes, 300));
}

}  // namespace
