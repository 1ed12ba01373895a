/*
 * Checks a plucked string first by itself and then inside a whole instrument. The early tests put
 * a finger on the neck, run glides chunk by chunk, and look at the sympathetic line, the mute's
 * ramp and the generators that a pluck or a slap sets up. The tests in `blocks` build equal
 * models, feed them the same events and compare rendering one sample at a time with three ways of
 * rendering in blocks, in the sound and in the state left in the delay lines. Render keeps one
 * order for a chunk: its events, the chunk update of the strings, then their samples.
 */
#include "synth/strings/plucked_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "guitar_fixture.h"

namespace {

constexpr float kRate = 44100.0F;

// A string alone, fretted at 1, 2^(-1/12), ... with no instrument around it.
struct LoneString {
  PluckedString s{};
  // The string reads its frets straight out of this vector, so the vector must not grow or shrink
  // once the constructor has handed out its pointer.
  std::vector<float> frets;
  explicit LoneString(float hz, int16_t fretCount = 5) {
    // Fret k stands at 2^(-k/12) of the open string, which gives 1, 0.944, 0.891, 0.841 and 0.794
    // for the default five. A count of 0 leaves the vector empty and the string fretless.
    for (int k = 0; k < fretCount; ++k) frets.push_back(static_cast<float>(std::pow(2.0, -k / 12.0)));
    s.emptyfreq = hz;
    s.lengthincm = 65.0F;
    s.volume = 1.0F;
    s.nbfrets = fretCount;
    // Taken only after the loop, since push_back may move the elements.
    s.frets = frets.data();
    // The first 0 is the sympathetic power, so no second line is made, and the 0 before the rate
    // is its detuning in cents. Tests that want other values prepare the string again.
    PreparePluckedString(&s, 0.0F, 1.0F, 1.0F, 0.0F, kRate);
  }
  ~LoneString() {
    s.frets = nullptr;  // owned here
    s.nbfrets = 0;
    // The lines belong to the string and are given back here one by one. With no sympathetic power
    // the second pointer is null, so the call below is also made with null.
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
  // Ratios are fractions of the open length, so a smaller one lies nearer the bridge. Halfway
  // between frets 2 and 3 is (0.891 + 0.841) / 2 = 0.866, and the string must sound at 0.841, the
  // shorter of the two lengths.
  const FingerCase cases[] = {
      {1.0F, 0},
      {one.frets[2], 2},                               // exactly on fret 2
      {(one.frets[2] + one.frets[3]) / 2.0F, 3},      // between 2 and 3
      {one.frets[4] * 0.99F, 4},                      // beyond the last fret: the last one
      {0.0F, 0},                                      // position 0: fret 0
  };
  for (const FingerCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "ratio " << c.ratio);
    // A glide time of 0 puts the new length into force within the call, so the checks below need
    // no chunk update first. The cases run on one string, each starting from where the last one
    // left the finger.
    GlideString(&one.s, c.ratio, 1.0F, 0.0F);
    EXPECT_FLOAT_EQ(one.s.soundingLength, one.frets[static_cast<size_t>(c.fret)] * open);
    EXPECT_FLOAT_EQ(one.s.mainLine->length, one.s.soundingLength);
    // -1 is the value glideStep has while no glide is under way.
    EXPECT_EQ(one.s.glideStep, -1);
  }
  // Without frets the finger itself sets the length.
  LoneString fretless(110.0F, 0);
  // The same call with no frets to snap to: 0.8 stays 0.8, where the fretted string would have
  // gone to fret 4 at 0.794.
  GlideString(&fretless.s, 0.8F, 1.0F, 0.0F);
  EXPECT_FLOAT_EQ(fretless.s.soundingLength, 0.8F * fretless.s.openLength);
}

TEST(PluckedStringFinger, AGlideOfNoTimeStartsNoSlideAndALongOneMovesAlongItsCurve) {
  LoneString one(110.0F);
  one.s.traitdensity = 10.0F;
  // The constructor prepared the string before the density was set, so it is prepared once more
  // with the new value in place.
  PreparePluckedString(&one.s, 0.0F, 1.0F, 1.0F, 0.0F, kRate);
  GlideString(&one.s, one.frets[2], 1.0F, 0.0F);
  UpdatePluckedStringChunk(&one.s, 220);
  EXPECT_EQ(one.s.slideActive, 0.0F);
  EXPECT_EQ(one.s.slideRate, 0.0F);

  // The last argument is in seconds: 0.1 s is 4410 samples, and in chunks of 220 that makes 20.05,
  // cut to 20 steps.
  GlideString(&one.s, one.frets[4], 1.0F, 0.1F);  // 20 chunk steps
  // Asserted rather than expected because the counts below rest on it: two updates here and 18 in
  // the loop make up the 20.
  ASSERT_EQ(one.s.glideSteps, 20);
  UpdatePluckedStringChunk(&one.s, 220);
  UpdatePluckedStringChunk(&one.s, 220);
  // Checked partway through the glide, after 2 of its 20 steps, while the finger is still moving.
  EXPECT_EQ(one.s.slideActive, 1.0F);
  EXPECT_GT(one.s.slideRate, 0.0F);
  for (int i = 0; i < 18; ++i) UpdatePluckedStringChunk(&one.s, 220);
  EXPECT_EQ(one.s.glideStep, -1);
  // The last step must land on the target itself. Any remainder left by adding up the steps would
  // show here as a string slightly out of tune.
  EXPECT_FLOAT_EQ(one.s.currentPosition, one.frets[4] * one.s.openLength);
  EXPECT_FLOAT_EQ(one.s.soundingLength, one.frets[4] * one.s.openLength);
}

TEST(PluckedStringFinger, TheGlideCurveRunsFromRestToRestAndIsSymmetric) {
  EXPECT_EQ(GlideCurveAt(0.0F), 0.0F);
  EXPECT_EQ(GlideCurveAt(1.0F), 1.0F);
  for (int i = 0; i <= 99; ++i) {
    const float u = static_cast<float>(i) / 99.0F;
    // The two halves mirror each other about the middle, so the curve at u and at 1 - u adds up to
    // 1. It follows that the middle of the slide is half the way.
    EXPECT_NEAR(GlideCurveAt(u) + GlideCurveAt(1.0F - u), 1.0F, 1e-5) << i;
  }
  // A fixed point that pins the shape, which symmetry alone would not: (20/41)^3 is 0.1161, and
  // divided by 1.2 it gives 0.0967. A fifth of the time thus covers under a tenth of the way.
  EXPECT_NEAR(GlideCurveAt(20.0F / 99.0F), std::pow(20.0F / 41.0F, 3.0F) / 1.2F, 1e-6);
  // A slide never moves back on its way, and its middle is its steepest part.
  float previous = 0.0F;
  for (int i = 1; i <= 200; ++i) {
    const float c = GlideCurveAt(static_cast<float>(i) / 200.0F);
    EXPECT_GE(c, previous) << i;
    previous = c;
  }
  // Both spans are a tenth of the time wide, so the distances covered compare the speeds directly.
  EXPECT_GT(GlideCurveAt(0.55F) - GlideCurveAt(0.45F), GlideCurveAt(0.1F) - GlideCurveAt(0.0F));
}

TEST(PluckedStringSympathy, NoPowerMeansNoPartnerAndPowerADetunedOne) {
  LoneString plain(196.0F);
  EXPECT_EQ(plain.s.sympatheticLine, nullptr);
  EXPECT_EQ(plain.s.sympathyLevel, 0.0F);
  LoneString partner(196.0F);
  // This string was already prepared without a partner by the constructor, so preparing it again
  // with a power of 0.4 has to add the sympathetic line.
  PreparePluckedString(&partner.s, 0.4F, 0.5F, 0.5F, 12.0F, kRate);
  ASSERT_NE(partner.s.sympatheticLine, nullptr);
  // 12 cents is a factor of 2^0.01, about 1.00696. The partner's line is shorter by that factor,
  // so it sounds slightly higher: about 197.4 Hz against 196.
  const float d = std::pow(2.0F, 12.0F / 1200.0F);
  EXPECT_FLOAT_EQ(partner.s.detuneFactor, d);
  EXPECT_FLOAT_EQ(partner.s.sympatheticLine->nominalLength, partner.s.openLength / d);
  EXPECT_EQ(partner.s.sympathyLevel, 0.4F);
  // The partner follows the finger at its own scale.
  GlideString(&partner.s, partner.frets[3], 1.0F, 0.0F);
  // The glide has to set both lines. If only the main one moved, the partner would go on ringing
  // at the open string's pitch.
  EXPECT_FLOAT_EQ(partner.s.sympatheticLine->length, partner.s.mainLine->length / d);
}

TEST(PluckedStringMute, AMuteFadesTheLoopOverTwoHundredSamples) {
  InstrumentPtr p = ReadGuitar(GuitarSpec{});
  SetPlainStrikeLevels(p.get());
  PreparePhysicalInstrument(p.get(), kRate);
  PluckedString* s = p->strings[2];
  const float openGain = s->mainLine->targetGain;
  // Setting the mute only starts the change. The loop's target gain moves as samples are stepped,
  // which is why the checks below step the string first.
  SetStringMute(s, 0.9F);
  EXPECT_EQ(s->sounding, 0);
  for (int i = 0; i < 100; ++i) (void)StepPluckedString(p.get(), 2, 0.0F, 1.0F);
  const float halfway = s->mainLine->targetGain;
  EXPECT_LT(halfway, openGain);
  // Together with the 100 steps above this makes 201, one more than the 200 that 0.005 a step
  // needs to reach 1, so a rounding error cannot leave the ramp just short of its end.
  for (int i = 0; i < 101; ++i) (void)StepPluckedString(p.get(), 2, 0.0F, 1.0F);  // 200 steps of 0.005, give or take rounding
  EXPECT_LT(s->mainLine->targetGain, halfway);
  // Once the ramp is over, the new mute becomes the previous one, the value the next change would
  // start from.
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
  // Moved with no glide time, the finger is exactly on fret 7 when the pluck looks for its nearest
  // fret.
  GlideString(s, s->frets[7], 1.0F, 0.0F);
  ExciteString(p.get(), s, 13.0F, 0.5F, 0.0F);
  EXPECT_EQ(s->sounding, 1);
  // The distance is given in centimetres and kept in the line's own units: 13 of the 65 cm is a
  // fifth of the open length.
  EXPECT_FLOAT_EQ(s->excitationPosition, 13.0F * s->openLength / 65.0F);
  // Compared by address, as the generator plays the string's own table and holds no copy. Tables
  // lie fret after fret, so fret 7's block starts at 7 * kTablesPerFret.
  EXPECT_EQ(s->generators[0].table, &s->fretTables[7 * kTablesPerFret + 10]);
  EXPECT_EQ(s->generators[0].remaining, static_cast<int32_t>(s->fretTables[7 * kTablesPerFret + 10].length * 0.25F));
  EXPECT_EQ(s->generators[2].remaining, 0);  // no random part
  // The same call but for its last argument, which is 0 for a pluck and above 0 for a slap. No
  // sample is stepped in between, so the pluck's generators are still loaded and the slap has to
  // clear them itself.
  ExciteString(p.get(), s, 13.0F, 0.5F, 0.5F);
  EXPECT_EQ(s->preImpulse.remaining, 0);
  EXPECT_EQ(s->generators[1].level, 0.0F);  // silenced, not left from the pluck before
  EXPECT_EQ(s->generators[2].table, &p->slapShape);
  // The slap runs for as many samples as the play mode's slapsize, set to 300 above.
  EXPECT_EQ(s->generators[2].remaining, 300);
  EXPECT_FLOAT_EQ(s->generators[2].level, 0.25F);
}


// The string's block render against its one-sample step: two copies of one
// model get the same chunks and the same events, one stepped sample by
// sample, the other a chunk at a time.
namespace blocks {

struct BlockEvent {
  int32_t chunk;  // applied before this chunk's update
  // A plain function pointer, so the lambdas in the cases cannot capture anything. An event
  // changes only the model it is handed, and can be replayed alike on each copy.
  void (*apply)(PhysicalInstrument* p);
};

struct BlockCase {
  const char* what;
  float sympathy;
  float rate;
  int32_t chunk;  // frames each render call asks for
  std::vector<float> micPositions, micVolumes;
  std::vector<BlockEvent> events;
  // Last and with a default, so that the cases can leave it out of their braces.
  uint8_t ambiant = 0;
};

void PluckAll(PhysicalInstrument* p) {
  // Each string is plucked at its own distance, 12 cm for the first, 13 for the second and so on,
  // so that the strings do not all get the same excitation.
  for (int32_t i = 0; i < p->nbStrings; ++i) ExciteString(p, p->strings[i], 12.0F + static_cast<float>(i), 0.8F, 0.0F);
}

InstrumentPtr Prepared(const BlockCase& c) {
  // Two calls with one case must give equal models, since the comparisons put every difference
  // down to the way of rendering. Whatever a case needs therefore comes from `c` or from its
  // events.
  GuitarSpec g;
  g.decay = 0.5F;
  g.sympathyPower = c.sympathy;
  g.micRowPositions = c.micPositions;
  g.micRowVolumes = c.micVolumes;
  InstrumentPtr p = ReadGuitar(g);
  SetPlainStrikeLevels(p.get());
  p->livePlayMode.ambiantMic = c.ambiant;
  // Tables only for the frets the cases play (the open string, the frets
  // they slide to, the octave): building all twenty is most of the time.
  for (int32_t i = 0; i < p->nbStrings; ++i) {
    // The marks must be set before the instrument is prepared below, which builds the tables. A
    // position of 0.5, used by some cases, is fret 12. A new case that plucks at another fret
    // needs that fret added here.
    for (const int32_t fret : {0, 3, 4, 5, 7, 12}) MarkStringFretWanted(p->strings[i], fret);
  }
  PreparePhysicalInstrument(p.get(), c.rate);
  return p;
}

enum class RenderBy { kSample, kBlock, kSilentTogether, kQuietPairs };

// The chunk's samples of every string (string i's at i × frames), in
// blocks of at most 256 frames as the instrument's render takes them: the
// silent strings moved on together, the quiet ones two by two (each pair
// taken counted in `pairs`).
void RenderInQuietPairs(PhysicalInstrument* p, int32_t frames, std::vector<float>& strings, int32_t& pairs) {
  std::vector<uint8_t> silent(static_cast<size_t>(p->nbStrings));
  std::vector<uint8_t> quiet(static_cast<size_t>(p->nbStrings));
  for (int32_t start = 0; start < frames; start += 256) {
    // The last block may be shorter: 700 frames go as 256, 256 and 188.
    const int32_t n = std::min(256, frames - start);
    (void)AdvanceSilentStrings(p, n, silent.data());
    FindQuietStrings(p, n, silent.data(), quiet.data());
    // Where string i's samples of this block begin. With 700 frames, string 2's second block
    // starts at 2 * 700 + 256 = 1656.
    auto at = [&](int32_t i) { return strings.data() + static_cast<size_t>(i) * static_cast<size_t>(frames) + start; };
    // Silent strings count as done from the start, because they have already been moved on and
    // stepping them again would put them ahead.
    std::vector<uint8_t> done(silent);
    for (int32_t i = 0; i < p->nbStrings; ++i) {
      // Moving a silent string on writes no samples, and the buffer still holds the chunk before,
      // so the zeros are written here.
      if (silent[static_cast<size_t>(i)]) std::fill(at(i), at(i) + n, 0.0F);
      if (done[static_cast<size_t>(i)]) continue;
      // Looks for the next quiet string after i. With 0, 2, 3 and 5 quiet the pairs are 0 with 2
      // and 3 with 5, while 1 and 4 go alone. The j found cannot be done already: an earlier
      // string looking for a partner would have met i first.
      int32_t j = i + 1;
      while (quiet[static_cast<size_t>(i)] && j < p->nbStrings && !quiet[static_cast<size_t>(j)]) ++j;
      if (quiet[static_cast<size_t>(i)] && j < p->nbStrings) {
        StepQuietStringPair(p, i, j, 1.0F, at(i), at(j), n);
        done[static_cast<size_t>(j)] = 1;
        ++pairs;
      } else {
        // Takes the strings that are not quiet, and the last quiet one when their number is odd.
        StepPluckedStringFrames(p, i, nullptr, 1.0F, at(i), n);
      }
    }
  }
}

// Each string's samples, one after the other. kSilentTogether moves the
// silent strings on together first, as the instrument's render does.
std::vector<float> Render(PhysicalInstrument* p, const BlockCase& c, int32_t chunks, RenderBy by,
                          int32_t* pairs = nullptr) {
  std::vector<float> out;
  std::vector<float> block(static_cast<size_t>(c.chunk));
  std::vector<uint8_t> silent(static_cast<size_t>(p->nbStrings));
  std::vector<float> strings(static_cast<size_t>(c.chunk) * static_cast<size_t>(p->nbStrings));
  int32_t taken = 0;
  for (int32_t k = 0; k < chunks; ++k) {
    // Events go in before the update, so that the chunk they name already plays them. Those of one
    // chunk are applied in the order listed.
    for (const BlockEvent& e : c.events) {
      if (e.chunk == k) e.apply(p);
    }
    for (int32_t i = 0; i < p->nbStrings; ++i) UpdatePluckedStringChunk(p->strings[i], c.chunk);
    if (by == RenderBy::kQuietPairs) {
      RenderInQuietPairs(p, c.chunk, strings, taken);
      // The buffer holds string after string, the same order in which the other ways append their
      // blocks, so the results can be compared index by index.
      out.insert(out.end(), strings.begin(), strings.end());
      continue;
    }
    if (by == RenderBy::kSilentTogether) (void)AdvanceSilentStrings(p, c.chunk, silent.data());
    for (int32_t i = 0; i < p->nbStrings; ++i) {
      // The flagged strings have taken this chunk's steps already, so they only add zeros to the
      // output.
      if (by == RenderBy::kSilentTogether && silent[static_cast<size_t>(i)]) {
        std::fill(block.begin(), block.end(), 0.0F);
      } else if (by != RenderBy::kSample) {
        StepPluckedStringFrames(p, i, nullptr, 1.0F, block.data(), c.chunk);
      } else {
        // The reference: one call a sample, with 0.0F as the input where the block calls pass
        // null.
        for (int32_t f = 0; f < c.chunk; ++f) block[static_cast<size_t>(f)] = StepPluckedString(p, i, 0.0F, 1.0F);
      }
      out.insert(out.end(), block.begin(), block.end());
    }
  }
  // Added to the caller's count, not stored over it, so one counter can run through many renders.
  if (pairs) *pairs += taken;
  return out;
}

TEST(PluckedStringBlocks, ABlockRenderSoundsAsTheStepBySampleRender) {
  const std::vector<float> rows{0.1F, 0.2F, 0.0F};
  const std::vector<float> twoRows{1.0F, 0.5F, 0.0F};
  // Each case aims at a path where a block could part from single steps: line reads, pitch steps,
  // ramps, slides or silence. A bend of 2400 cents, for instance, is a ratio of 4, so 256 frames
  // take about 1024 steps of the line.
  const BlockCase cases[] = {
      {"six strings with their sympathetic lines", 0.3F, 44100.0F, 220, rows, twoRows, {{0, PluckAll}}},
      {"without sympathetic lines", 0.0F, 44100.0F, 220, rows, twoRows, {{0, PluckAll}}},
      {"at 96 kHz in chunks longer than a block", 0.3F, 96000.0F, 700, rows, twoRows, {{0, PluckAll}}},
      {"one frame at a time", 0.3F, 44100.0F, 1, rows, twoRows, {{0, PluckAll}}},
      {"one row", 0.3F, 44100.0F, 220, rows, {0.0F, 0.8F, 0.0F}, {{0, PluckAll}}},
      {"a third row listening at the bridge", 0.3F, 44100.0F, 220, rows, {1.0F, 0.5F, 0.7F}, {{0, PluckAll}}},
      {"a row reverted", 0.3F, 44100.0F, 220, rows, {1.0F, -0.5F, 0.0F},
       {{0, [](PhysicalInstrument* p) {
           p->livePlayMode.revertMicRow2 = 1;
           PluckAll(p);
         }}}},
      {"plucked again while ringing", 0.3F, 44100.0F, 220, rows, twoRows, {{0, PluckAll}, {40, PluckAll}}},
      {"bent up a tone and down a fifth", 0.3F, 44100.0F, 256, rows, twoRows,
       {{0, PluckAll},
        {20, [](PhysicalInstrument* p) { SetStringPitchCents(p->strings[0], 200.0F); }},
        {30, [](PhysicalInstrument* p) { SetStringPitchCents(p->strings[1], -700.0F); }},
        {45, [](PhysicalInstrument* p) { SetStringPitchCents(p->strings[2], 1300.0F); }}}},
      {"bent two octaves up, more steps than a block holds", 0.3F, 44100.0F, 256, rows, twoRows,
       {{0, PluckAll}, {20, [](PhysicalInstrument* p) { SetStringPitchCents(p->strings[3], 2400.0F); }}}},
      {"muted, fretted and slid", 0.3F, 44100.0F, 220, rows, twoRows,
       {{0, PluckAll},
        {25, [](PhysicalInstrument* p) { SetStringMute(p->strings[0], 0.8F); }},
        {30, [](PhysicalInstrument* p) { GlideString(p->strings[1], p->strings[1]->frets[5], 1.0F, 0.0F); }},
        {35, [](PhysicalInstrument* p) { GlideString(p->strings[2], p->strings[2]->frets[7], 1.0F, 0.3F); }},
        {50, [](PhysicalInstrument* p) { GlideString(p->strings[3], 0.5F, 0.4F, 0.0F); }}}},
      // Rough strings: a wound one clicks along its windings as it slides,
      // an unwound one hisses, and one slides under a light touch.
      {"slid on rough strings, wound and unwound, one under a light touch", 0.3F, 44100.0F, 220, rows, twoRows,
       {{0,
         [](PhysicalInstrument* p) {
           p->livePlayMode.slideVolume = 1.0F;
           for (int32_t i = 0; i < p->nbStrings; ++i) p->strings[i]->traitroughness = 0.8F;
           // The slope tells the two kinds apart: 0 makes string 1 the unwound one, 0.05 makes
           // strings 2 and 4 wound. These are the three that slide from chunk 20 on.
           p->strings[1]->windingSlope = 0.0F;
           p->strings[2]->windingSlope = 0.05F;
           p->strings[4]->windingSlope = 0.05F;
           PluckAll(p);
         }},
        {20,
         [](PhysicalInstrument* p) {
           GlideString(p->strings[1], p->strings[1]->frets[4], 1.0F, 0.2F);
           GlideString(p->strings[2], p->strings[2]->frets[5], 1.0F, 0.3F);
           GlideString(p->strings[4], 0.5F, 0.4F, 0.25F);
         }}}},
      {"the ambient microphone", 0.3F, 44100.0F, 220, rows, twoRows, {{0, PluckAll}}, 1},
      {"one string plucked, the others at rest", 0.3F, 44100.0F, 220, rows, twoRows,
       {{0, [](PhysicalInstrument* p) { ExciteString(p, p->strings[2], 14.0F, 0.8F, 0.0F); }}}},
      {"bent, muted and slid at rest, plucked afterwards", 0.0F, 44100.0F, 220, rows, twoRows,
       {{3, [](PhysicalInstrument* p) { SetStringPitchCents(p->strings[0], 300.0F); }},
        {5, [](PhysicalInstrument* p) { SetStringMute(p->strings[1], 0.8F); }},
        {7, [](PhysicalInstrument* p) { GlideString(p->strings[2], p->strings[2]->frets[5], 1.0F, 0.3F); }},
        {9, [](PhysicalInstrument* p) { SetStringMute(p->strings[1], 0.0F); }},
        {9, [](PhysicalInstrument* p) { SetStringPitchCents(p->strings[0], -500.0F); }},
        {12, PluckAll}}},
      {"fretted at rest, plucked in the next chunk while its loop still ramps", 0.3F, 44100.0F, 220, rows, twoRows,
       {{5,
         [](PhysicalInstrument* p) {
           for (int32_t i = 0; i < p->nbStrings; ++i) GlideString(p->strings[i], p->strings[i]->frets[3], 1.0F, 0.0F);
         }},
        {6, PluckAll}}},
      {"damped at rest, plucked while the damping still ramps", 0.0F, 44100.0F, 220, rows, twoRows,
       {{5,
         [](PhysicalInstrument* p) {
           for (int32_t i = 0; i < p->nbStrings; ++i) SetStringMute(p->strings[i], 1.0F);
         }},
        {7, PluckAll}}},
      // A full mute rings the loop down to zeros within the first second; the
      // silent string's steps must leave its heads and fractions where the
      // stepping would, or the second pluck lands elsewhere.
      {"rung down to silence by a mute, bent and plucked again", 0.3F, 44100.0F, 220, rows, twoRows,
       {{0, PluckAll},
        {10,
         [](PhysicalInstrument* p) {
           for (int32_t i = 0; i < p->nbStrings; ++i) SetStringMute(p->strings[i], 1.0F);
         }},
        {200,
         [](PhysicalInstrument* p) {
           // The mute is lifted 40 chunks before the second pluck, and string 1 is bent while
           // silent, so its line has to go on at the new pitch with nothing sounding.
           for (int32_t i = 0; i < p->nbStrings; ++i) SetStringMute(p->strings[i], 0.0F);
           SetStringPitchCents(p->strings[1], 150.0F);
         }},
        {240, PluckAll}}},
      {"the same with sympathetic lines", 0.3F, 44100.0F, 220, rows, twoRows,
       {{3, [](PhysicalInstrument* p) { SetStringPitchCents(p->strings[0], 300.0F); }},
        {5, [](PhysicalInstrument* p) { SetStringMute(p->strings[1], 0.8F); }},
        {7, [](PhysicalInstrument* p) { GlideString(p->strings[2], p->strings[2]->frets[5], 1.0F, 0.3F); }},
        {9, [](PhysicalInstrument* p) { SetStringMute(p->strings[1], 0.0F); }},
        {12, PluckAll}}},
  };
  int32_t pairs = 0;
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.what);
    // One step-by-sample reference serves every block render.
    InstrumentPtr a = Prepared(c);
    // One and a half seconds: 300 chunks of 220 at 44.1 kHz, 205 of 700 at 96 kHz. An event only
    // takes place if its chunk is below this count, and the latest one listed is at 240.
    const auto chunks = static_cast<int32_t>(1.5F * c.rate / static_cast<float>(c.chunk));
    const std::vector<float> reference = Render(a.get(), c, chunks, RenderBy::kSample);
    std::vector<float> byBlock;
    for (const RenderBy by : {RenderBy::kBlock, RenderBy::kSilentTogether, RenderBy::kQuietPairs}) {
      SCOPED_TRACE(by == RenderBy::kBlock            ? "by block"
                   : by == RenderBy::kSilentTogether ? "silent strings together"
                                                     : "quiet strings in pairs");
      // A fresh model for each way of rendering, since a render leaves its strings ringing.
      InstrumentPtr b = Prepared(c);
      const std::vector<float> blocks = Render(b.get(), c, chunks, by, &pairs);
      ASSERT_EQ(reference.size(), blocks.size());
      // Kept for the exact comparison below, so kBlock has to come before kQuietPairs in the
      // loop's list.
      if (by == RenderBy::kBlock) byBlock = blocks;
      if (by == RenderBy::kQuietPairs) {
        // Two strings stepped side by side take each one's own steps: the
        // same samples, to the bit.
        size_t first = 0;
        while (first < blocks.size() && blocks[first] == byBlock[first]) ++first;
        EXPECT_EQ(first, blocks.size()) << "the pairs part from the block render at sample " << first;
      }
      float peak = 0.0F;
      float worst = 0.0F;
      size_t where = 0;
      for (size_t k = 0; k < reference.size(); ++k) {
        peak = std::max(peak, std::fabs(reference[k]));
        const float d = std::fabs(reference[k] - blocks[k]);
        if (d > worst) {
          worst = d;
          where = k;
        }
      }
      // The bound below scales with the peak, and two silent renders would prove nothing.
      ASSERT_GT(peak, 0.0F);
      // A hundred-thousandth of the peak is 100 dB below it. Block and single steps may round
      // differently, so they are held to this and not to equal bits.
      EXPECT_LT(worst, 1e-5F * peak) << "at sample " << where << " of " << reference.size() << ", peak " << peak;
      // Both leave the lines in the same state for whatever steps them next.
      for (int32_t i = 0; i < a->nbStrings; ++i) {
        SCOPED_TRACE(testing::Message() << "string " << i);
        for (const bool sympathetic : {false, true}) {
          const DelayLine* x = sympathetic ? a->strings[i]->sympatheticLine : a->strings[i]->mainLine;
          const DelayLine* y = sympathetic ? b->strings[i]->sympatheticLine : b->strings[i]->mainLine;
          ASSERT_EQ(x == nullptr, y == nullptr);
          // Cases with no sympathy have only the main line.
          if (!x) continue;
          EXPECT_EQ(x->head, y->head);
          EXPECT_EQ(x->activeLength, y->activeLength);
          EXPECT_EQ(x->stepFraction, y->stepFraction);  // the same float steps, to the bit
          float apart = 0.0F;
          // Goes over the whole buffer, not just the active length, because a later bend or a
          // longer string can reach the older samples.
          for (int32_t k = 0; k < x->capacity; ++k) apart = std::max(apart, std::fabs(x->buffer[k] - y->buffer[k]));
          EXPECT_LT(apart, 1e-5F * peak);
        }
      }
    }
  }
  // Without this the pairs' checks could pass with no pair ever taken.
  EXPECT_GT(pairs, 0);  // the cases' strings ring quietly side by side
}

// Strings at rest are silent from the start: moved on together, each line
// keeps the fraction its sample steps would leave, to the bit, and its head
// as far on, whether its step ratio lies in [1, 2) or not and whether its
// fraction starts on the 2^-23 grid or not.
TEST(PluckedStringBlocks, SilentStringsKeepTheFractionsAndHeadsOfTheirSteps) {
  struct SilentCase {
    const char* what;
    float cents;
    float fraction;
  };
  // As step ratios, 700 cents is about 1.498, 1199 is 1.999, 1250 is 2.06 and -30 is 0.983. The
  // fraction 1e-9 is far below 2^-23, about 1.2e-7, and 0.99999994 lies half a grid step under 1.
  const SilentCase cases[] = {
      {"at pitch, from no fraction", 0.0F, 0.0F},
      {"at pitch, from a quarter", 0.0F, 0.25F},
      {"a cent up, from a fraction off the grid", 1.0F, 1e-9F},
      {"a fifth up, from just under a whole step", 700.0F, 0.99999994F},
      {"just under an octave up", 1199.0F, 0.5F},
      {"an octave and more up: two steps and more a sample", 1250.0F, 0.3F},
      {"a little down: some samples take no step", -30.0F, 0.7F},
  };
  // The event list is empty, so nothing is plucked and the strings stay silent. The sympathy of
  // 0.3 gives each one the second line the loop below needs.
  BlockCase c{"", 0.3F, 44100.0F, 256, {0.1F, 0.2F, 0.0F}, {1.0F, 0.5F, 0.0F}, {}};
  for (const SilentCase& sc : cases) {
    SCOPED_TRACE(sc.what);
    InstrumentPtr p = Prepared(c);
    std::vector<DelayLine> reference;
    std::vector<int64_t> steps;
    for (int32_t i = 0; i < p->nbStrings; ++i) {
      SetStringPitchCents(p->strings[i], sc.cents);
      for (DelayLine* line : {p->strings[i]->mainLine, p->strings[i]->sympatheticLine}) {
        ASSERT_NE(line, nullptr);
        line->stepFraction = sc.fraction;
        // Copied after the bend, so that the copy carries the new pitch, and in the order main,
        // sympathetic: string i's lines are entries 2i and 2i + 1.
        reference.push_back(*line);  // its numbers only: the reference never touches the buffer
        steps.push_back(0);
      }
    }
    std::vector<uint8_t> silent(static_cast<size_t>(p->nbStrings));
    // Lengths below, at and above 256, one after the other, so that a fraction left by one call is
    // the start of the next.
    for (const int32_t frames : {256, 256, 37, 256, 1000, 256}) {
      for (int32_t i = 0; i < p->nbStrings; ++i) UpdatePluckedStringChunk(p->strings[i], frames);
      // All strings must be taken as silent. One left out would not have moved, and its head would
      // fall behind the count.
      ASSERT_EQ(AdvanceSilentStrings(p.get(), frames, silent.data()), p->nbStrings);
      for (size_t k = 0; k < reference.size(); ++k) {
        // The reference takes its steps one sample at a time, which also carries its fraction on.
        // A negative answer counts as no step.
        for (int32_t f = 0; f < frames; ++f) steps[k] += std::max(TakeDelayLineSteps(&reference[k]), 0);
      }
    }
    for (size_t k = 0; k < reference.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "line " << k);
      const PluckedString* s = p->strings[k / 2];
      const DelayLine* line = k % 2 == 0 ? s->mainLine : s->sympatheticLine;
      EXPECT_EQ(line->stepFraction, reference[k].stepFraction);
      const int64_t capacity = line->capacity;
      // The head runs backwards, one place a step. The remainder of a negative number is negative
      // in C++, so the capacity is added and the remainder taken again: head 5 after 12 steps in
      // 10 places gives -7, then 3.
      EXPECT_EQ(line->head, ((reference[k].head - steps[k]) % capacity + capacity) % capacity);
    }
  }
}

TEST(PluckedStringBlocks, APitchOutOfRangeStepsNothingAndReadsInsideTheLines) {
  BlockCase c{"", 0.3F, 44100.0F, 220, {0.1F, 0.2F, 0.0F}, {1.0F, 0.5F, 0.0F}, {{0, PluckAll}}};
  InstrumentPtr p = Prepared(c);
  (void)Render(p.get(), c, 20, RenderBy::kBlock);  // the plucks are over: the strings only ring
  // As 2^(cents/1200) these come to infinity, zero and not a number, none of which gives a usable
  // count of steps.
  for (const float cents : {1e30F, -1e30F, std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(testing::Message() << cents << " cents");
    for (int32_t i = 0; i < p->nbStrings; ++i) SetStringPitchCents(p->strings[i], cents);
    std::vector<float> out(220);
    for (int32_t i = 0; i < p->nbStrings; ++i) {
      // Noted afresh for each string and pitch, as the render above left each head somewhere else.
      const int16_t head = p->strings[i]->mainLine->head;
      UpdatePluckedStringChunk(p->strings[i], 220);
      StepPluckedStringFrames(p.get(), i, nullptr, 1.0F, out.data(), 220);
      // An unusable pitch must hold the line where it is, so the head is the same after 220
      // frames.
      EXPECT_EQ(p->strings[i]->mainLine->head, head);
      (void)StepPluckedString(p.get(), i, 0.0F, 1.0F);  // the per-sample step alike
      EXPECT_EQ(p->strings[i]->mainLine->head, head);
    }
  }
}

}  // namespace blocks

}  // namespace
