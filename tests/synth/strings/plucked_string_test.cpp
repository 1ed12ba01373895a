#include "synth/strings/plucked_string.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "guitar_fixture.h"

namespace {

constexpr float kRate = 44100.0F;

// A string alone, fretted at 1, 2^(-1/12), ... with no instrument around it.
struct LoneString {
  PluckedString s{};
  std::vector<float> frets;
  explicit LoneString(float hz, int16_t fretCount = 5) {
    for (int k = 0; k < fretCount; ++k) frets.push_back(static_cast<float>(std::pow(2.0, -k / 12.0)));
    s.emptyfreq = hz;
    s.lengthincm = 65.0F;
    s.volume = 1.0F;
    s.nbfrets = fretCount;
    s.frets = frets.data();
    PreparePluckedString(&s, 0.0F, 1.0F, 1.0F, 0.0F, kRate);
  }
  ~LoneString() {
    s.frets = nullptr;  // owned here
    s.nbfrets = 0;
    DisposeDelayLine(s.mainLine);
    DisposeDelayLine(s.sympatheticLine);
  }
};

TEST(PluckedStringFinger, AFingerOnAFretSoundsThatFretAndBetweenFretsTheOneNearerTheBridge) {
  LoneString one(110.0F);
  const float open = one.s.openLength;
  struct FingerCase {
    float ratio;
    int fret;  // -1: the finger position itself
  };
  const FingerCase cases[] = {
      {1.0F, 0},
      {one.frets[2], 2},                               // exactly on fret 2
      {(one.frets[2] + one.frets[3]) / 2.0F, 3},      // between 2 and 3
      {one.frets[4] * 0.99F, 4},                      // beyond the last fret: the last one
      {0.0F, 0},                                      // position 0: fret 0
  };
  for (const FingerCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "ratio " << c.ratio);
    GlideString(&one.s, c.ratio, 1.0F, 0.0F);
    EXPECT_FLOAT_EQ(one.s.soundingLength, one.frets[static_cast<size_t>(c.fret)] * open);
    EXPECT_FLOAT_EQ(one.s.mainLine->length, one.s.soundingLength);
    EXPECT_EQ(one.s.glideStep, -1);
  }
  // Without frets the finger itself sets the length.
  LoneString fretless(110.0F, 0);
  GlideString(&fretless.s, 0.8F, 1.0F, 0.0F);
  EXPECT_FLOAT_EQ(fretless.s.soundingLength, 0.8F * fretless.s.openLength);
}

TEST(PluckedStringFinger, AGlideOfNoTimeStartsNoSlideAndALongOneMovesAlongItsCurve) {
  LoneString one(110.0F);
  one.s.traitdensity = 10.0F;
  PreparePluckedString(&one.s, 0.0F, 1.0F, 1.0F, 0.0F, kRate);
  GlideString(&one.s, one.frets[2], 1.0F, 0.0F);
  UpdatePluckedStringChunk(&one.s, 220);
  EXPECT_EQ(one.s.slideActive, 0.0F);
  EXPECT_EQ(one.s.slideRate, 0.0F);

  GlideString(&one.s, one.frets[4], 1.0F, 0.1F);  // 20 chunk steps
  ASSERT_EQ(one.s.glideSteps, 20);
  UpdatePluckedStringChunk(&one.s, 220);
  UpdatePluckedStringChunk(&one.s, 220);
  EXPECT_EQ(one.s.slideActive, 1.0F);
  EXPECT_GT(one.s.slideRate, 0.0F);
  for (int i = 0; i < 18; ++i) UpdatePluckedStringChunk(&one.s, 220);
  EXPECT_EQ(one.s.glideStep, -1);
  EXPECT_FLOAT_EQ(one.s.currentPosition, one.frets[4] * one.s.openLength);
  EXPECT_FLOAT_EQ(one.s.soundingLength, one.frets[4] * one.s.openLength);
}

TEST(PluckedStringFinger, TheGlideCurveRunsFromRestToRestAndIsSymmetric) {
  EXPECT_EQ(GlideCurveAt(0.0F), 0.0F);
  EXPECT_EQ(GlideCurveAt(1.0F), 1.0F);
  for (int i = 0; i <= 99; ++i) {
    const float u = static_cast<float>(i) / 99.0F;
    EXPECT_NEAR(GlideCurveAt(u) + GlideCurveAt(1.0F - u), 1.0F, 1e-5) << i;
  }
  EXPECT_NEAR(GlideCurveAt(20.0F / 99.0F), std::pow(20.0F / 41.0F, 3.0F) / 1.2F, 1e-6);
  // A slide never moves back on its way, and its middle is its steepest part.
  float previous = 0.0F;
  for (int i = 1; i <= 200; ++i) {
    const float c = GlideCurveAt(static_cast<float>(i) / 200.0F);
    EXPECT_GE(c, previous) << i;
    previous = c;
  }
  EXPECT_GT(GlideCurveAt(0.55F) - GlideCurveAt(0.45F), GlideCurveAt(0.1F) - GlideCurveAt(0.0F));
}

TEST(PluckedStringSympathy, NoPowerMeansNoPartnerAndPowerADetunedOne) {
  LoneString plain(196.0F);
  EXPECT_EQ(plain.s.sympatheticLine, nullptr);
  EXPECT_EQ(plain.s.sympathyLevel, 0.0F);
  LoneString partner(196.0F);
  PreparePluckedString(&partner.s, 0.4F, 0.5F, 0.5F, 12.0F, kRate);
  ASSERT_NE(partner.s.sympatheticLine, nullptr);
  const float d = std::pow(2.0F, 12.0F / 1200.0F);
  EXPECT_FLOAT_EQ(partner.s.detuneFactor, d);
  EXPECT_FLOAT_EQ(partner.s.sympatheticLine->nominalLength, partner.s.openLength / d);
  EXPECT_EQ(partner.s.sympathyLevel, 0.4F);
  // The partner follows the finger at its own scale.
  GlideString(&partner.s, partner.frets[3], 1.0F, 0.0F);
  EXPECT_FLOAT_EQ(partner.s.sympatheticLine->length, partner.s.mainLine->length / d);
}

TEST(PluckedStringMute, AMuteFadesTheLoopOverTwoHundredSamples) {
  InstrumentPtr p = ReadGuitar(GuitarSpec{});
  SetPlainStrikeLevels(p.get());
  PreparePhysicalInstrument(p.get(), kRate);
  PluckedString* s = p->strings[2];
  const float openGain = s->mainLine->targetGain;
  SetStringMute(s, 0.9F);
  EXPECT_EQ(s->sounding, 0);
  for (int i = 0; i < 100; ++i) (void)StepPluckedString(p.get(), 2, 0.0F, 1.0F);
  const float halfway = s->mainLine->targetGain;
  EXPECT_LT(halfway, openGain);
  for (int i = 0; i < 101; ++i) (void)StepPluckedString(p.get(), 2, 0.0F, 1.0F);  // 200 steps of 0.005, give or take rounding
  EXPECT_LT(s->mainLine->targetGain, halfway);
  EXPECT_EQ(s->mutePrevious, 0.9F);
  const float muted = s->mainLine->targetGain;
  for (int i = 0; i < 50; ++i) (void)StepPluckedString(p.get(), 2, 0.0F, 1.0F);
  EXPECT_EQ(s->mainLine->targetGain, muted);  // the transition is over
}

TEST(PluckedStringExcitation, TheNearestFretGivesTheTablesAndASlapPlaysTheSlapShape) {
  InstrumentPtr p = ReadGuitar(GuitarSpec{});
  SetPlainStrikeLevels(p.get());
  p->playMode.slapsize = 300;
  p->playMode.slappower = 0.5F;
  PreparePhysicalInstrument(p.get(), kRate);
  PluckedString* s = p->strings[0];
  GlideString(s, s->frets[7], 1.0F, 0.0F);
  ExciteString(p.get(), s, 13.0F, 0.5F, 0.0F);
  EXPECT_EQ(s->sounding, 1);
  EXPECT_FLOAT_EQ(s->excitationPosition, 13.0F * s->openLength / 65.0F);
  EXPECT_EQ(s->generators[0].table, &s->fretTables[7 * kTablesPerFret + 10]);
  EXPECT_EQ(s->generators[0].remaining, static_cast<int32_t>(s->fretTables[7 * kTablesPerFret + 10].length * 0.25F));
  EXPECT_EQ(s->generators[2].remaining, 0);  // no random part
  ExciteString(p.get(), s, 13.0F, 0.5F, 0.5F);
  EXPECT_EQ(s->preImpulse.remaining, 0);
  EXPECT_EQ(s->generators[1].level, 0.0F);  // silenced, not left from the pluck before
  EXPECT_EQ(s->generators[2].table, &p->slapShape);
  EXPECT_EQ(s->generators[2].remaining, 300);
  EXPECT_FLOAT_EQ(s->generators[2].level, 0.25F);
}

}  // namespace
