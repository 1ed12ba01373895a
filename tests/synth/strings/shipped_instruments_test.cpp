// The plucked-string instruments the build stages under "VtlSynth/": every
// code of a table naming them loads through the file loaders, its strings are
// tuned as the instrument is, and a note plucked on each string with its own
// play mode sounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/files/app_folders.h"
#include "foundation/files/folder_table.h"
#include "synth/sounds/sound_base.h"
#include "synth/strings/instrument_files.h"
#include "synth/strings/instrument_table_file.h"
#include "synth/strings/physical_instrument.h"
#include "synth/strings/plucked_string.h"
#include "synth/strings/string_playback.h"
#include "support/test_support.h"

namespace {

const std::string kSynthFolder = std::string(CAVELO_APP_DIR) + "/VtlSynth/";
// The shipped table sends no General MIDI program to the models: a table of
// the tests' own names each shipped instrument with its play mode.
const std::string kModelTableFolder = std::string(CAVELO_SOURCE_DIR) + "/tests/synth/fixtures/plucked_table/";

// The tunings, as MIDI keys from the lowest string to the highest as the
// strings lie: what each instrument is, not what its data says.
struct ShippedInstrument {
  int32_t code;
  std::vector<int> keys;
  float plectrumHitVol;  // tells the play mode the table names from the others
  int top;               // the highest key: the highest string at its last fret
};
const ShippedInstrument kShipped[] = {
    {2400, {40, 45, 50, 55, 59, 64}, 0.0F, 83},   // nylon guitar, fingers, 19 frets
    {2500, {40, 45, 50, 55, 59, 64}, 0.5F, 84},   // steel guitar, strummed, 20 frets
    {2600, {40, 45, 50, 55, 59, 64}, 0.0F, 84},   // jazz guitar, fingers, 20 frets
    {2700, {40, 45, 50, 55, 59, 64}, 0.39F, 85},  // electric guitar, pick, 21 frets
    {3200, {28, 33, 38, 43}, 0.0F, 63},           // acoustic bass, fingers, 20 frets
    {3300, {28, 33, 38, 43}, 0.0F, 64},           // electric bass, fingers, 21 frets
    {3400, {28, 33, 38, 43}, 0.39F, 64},          // electric bass, pick
    {10500, {67, 50, 55, 59, 62}, 0.25F, 84},     // five-string banjo, open G, the short string first, 22 frets
};

double Cents(double hz, int key) { return 1200.0 * std::log2(hz / (440.0 * std::pow(2.0, (key - 69) / 12.0))); }

class ShippedInstruments : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetApplicationFoldersForTesting();
    RecordAppFolder(AppFolder::Synth, RegisterFolderPath(kModelTableFolder));
    RecordAppFolder(AppFolder::Guitars, RegisterFolderPath(kSynthFolder + "Guitars/"));
    FreeInstrumentTable();
    ResetInstrumentTableReports();
    GetSoundBaseState().ProgramMap.clear();
    LoadInstrumentTable();
  }
  void TearDown() override {
    FreeInstrumentTable();
    ResetInstrumentTableReports();
    ResetApplicationFoldersForTesting();
  }
};

// Loads the code's instrument and play mode as the table names them.
bool LoadShipped(int32_t code, InstrumentRecord& record) {
  char instrument[256] = "", playMode[256] = "";
  if (FindInstrumentTableEntry(code, instrument, playMode) < 0) return false;
  const std::string folder = kSynthFolder + "Guitars/Instruments/";
  record.physicalModel = CreatePhysicalInstrument();
  return LoadInstrumentFile((folder + instrument).c_str(), &record) &&
         LoadPlayModeFile((folder + playMode).c_str(), &record);
}

// The code's instrument loaded as the table names it, prepared to play at
// 44.1 kHz unless told otherwise; its model goes with the object.
class Shipped {
 public:
  explicit Shipped(int32_t code, bool prepared = true) : loaded_(LoadShipped(code, record)) {
    if (loaded_ && prepared) PreparePhysicalInstrument(model(), 44100.0F);
  }
  ~Shipped() { DisposePhysicalInstrument(model()); }
  Shipped(const Shipped&) = delete;
  Shipped& operator=(const Shipped&) = delete;
  bool ok() const { return loaded_; }
  PhysicalInstrument* model() const { return static_cast<PhysicalInstrument*>(record.physicalModel); }

  InstrumentRecord record{};

 private:
  bool loaded_;
};

TEST_F(ShippedInstruments, TheTableNamesEveryInstrumentAndNoOther) {
  ASSERT_EQ(CountInstrumentTableEntries(), static_cast<int32_t>(std::size(kShipped)));
  for (const ShippedInstrument& s : kShipped) EXPECT_GE(FindInstrumentTableEntry(s.code, nullptr, nullptr), 0) << s.code;
}

// None of the models sounds within 2.5 dB of the SoundFont's samples yet
// (bench/pluck/program_distance.py): the table the build stages leaves every
// General MIDI program to the sound base.
TEST_F(ShippedInstruments, TheStagedTableLeavesEveryProgramToTheSoundBase) {
  RecordAppFolder(AppFolder::Synth, RegisterFolderPath(kSynthFolder));
  LoadInstrumentTable();
  for (const ShippedInstrument& s : kShipped) EXPECT_LT(FindInstrumentTableEntry(s.code, nullptr, nullptr), 0) << s.code;
}

TEST_F(ShippedInstruments, EachLoadsTunedAsItsInstrument) {
  for (const ShippedInstrument& s : kShipped) {
    SCOPED_TRACE(s.code);
    const Shipped shipped(s.code, false);
    ASSERT_TRUE(shipped.ok());
    PhysicalInstrument* p = shipped.model();
    char reason[160] = "";
    EXPECT_EQ(ValidatePhysicalModel(p, reason, sizeof reason), 1) << reason;
    ASSERT_EQ(p->nbStrings, static_cast<int16_t>(s.keys.size()));
    for (size_t i = 0; i < s.keys.size(); ++i) {
      EXPECT_LT(std::fabs(Cents(p->strings[i]->emptyfreq, s.keys[i])), 1.0) << "string " << i + 1;
      // The fret positions fall by equal-tempered semitones from the open string.
      for (int16_t k = 1; k < p->strings[i]->nbfrets; ++k)
        EXPECT_NEAR(p->strings[i]->frets[k] / p->strings[i]->frets[k - 1], std::pow(2.0, -1.0 / 12.0), 1e-5);
    }
    EXPECT_FLOAT_EQ(p->playMode.plectrumHitVol, s.plectrumHitVol);
    EXPECT_LT(p->playMode.strumMinDistance, p->playMode.strumMaxDistance);
    EXPECT_LT(p->playMode.strumMaxDistance, p->strings[0]->lengthincm / 2);
    EXPECT_EQ(shipped.record.added.vibratoFlag, 0);
  }
}

// Every play mode shipped, those the table names and the others a user's
// table may take: each is read, and louder strike levels are brighter and
// stronger, as the reader interpolates between the levels the file gives.
TEST_F(ShippedInstruments, EveryPlayModeReadsWithLouderLevelsBrighter) {
  const char* modes[] = {"nylon-fingers", "steel-fingers", "steel-pick",  "steel-strum",  "electric-fingers",
                         "electric-pick", "bass-fingers",  "electric-bass-fingers", "bass-pick", "banjo-fingers"};
  for (const char* mode : modes) {
    SCOPED_TRACE(mode);
    InstrumentRecord record{};
    record.physicalModel = CreatePhysicalInstrument();
    auto* p = static_cast<PhysicalInstrument*>(record.physicalModel);
    EXPECT_TRUE(LoadPlayModeFile((kSynthFolder + "Guitars/Instruments/" + mode).c_str(), &record));
    const PluckPlayMode& m = p->playMode;
    EXPECT_GE(m.plectrumHitVol, 0.0F);
    EXPECT_LE(m.plectrumHitVol, 1.0F);
    EXPECT_GT(m.strumMinDistance, 0.0F);
    EXPECT_LT(m.strumMinDistance, m.strumMaxDistance);
    EXPECT_LE(m.humanModeArpeggio, 2);
    for (int32_t i = 1; i < kStrikeLevelCount; ++i) {
      const StrikeLevel &a = m.strikeLevels[i - 1], &b = m.strikeLevels[i];
      ASSERT_TRUE(std::isfinite(b.bodyharmotilt) && std::isfinite(b.harmopower) && std::isfinite(b.prevolume)) << i;
      EXPECT_LE(a.bodyharmotilt, b.bodyharmotilt) << i;
      EXPECT_LE(a.harmopower, b.harmopower) << i;
    }
    EXPECT_GT(m.strikeLevels[127].harmopower, m.strikeLevels[0].harmopower);
    DisposePhysicalInstrument(p);
  }
}

// `frames` frames of the string stopped at the fret and plucked at the play
// mode's nearest distance with the strength, through the instrument's own
// render in chunks of 220; from frame `mutedFrom` (a whole number of chunks)
// on, muted with the play mode's stop mute as a note's stop does. The model
// plays on from the state it is in.
std::vector<float> PluckAsItStands(PhysicalInstrument* p, int string, int fret, float strength, size_t frames,
                                   size_t mutedFrom = SIZE_MAX) {
  PluckedString* s = p->strings[string];
  GlideString(s, s->frets[fret], 1.0F, 0.0F);
  ExciteString(p, s, p->playMode.strumMinDistance, strength, 0.0F);
  std::vector<float> out;
  std::vector<int32_t> left(220);
  while (out.size() < frames) {
    if (out.size() == mutedFrom) SetStringMute(s, p->currentStopMute);
    std::fill(left.begin(), left.end(), 0);
    RenderPhysicalInstrument(p, left.data(), nullptr, static_cast<int32_t>(left.size()), 16, 1.0F);
    for (int32_t v : left) out.push_back(static_cast<float>(v));
  }
  return out;
}

// The same from rest.
std::vector<float> Pluck(PhysicalInstrument* p, int string, int fret, float strength, size_t frames) {
  ResetPhysicalInstrumentPlay(p);
  return PluckAsItStands(p, string, fret, strength, frames);
}

double Rms(const std::vector<float>& x, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
  return std::sqrt(sum / double(to - from));
}

// The period by the first autocorrelation peak within the string's octave.
double PitchHz(const std::vector<float>& x, double expected) {
  const size_t from = 4410, n = 8192;
  const int low = static_cast<int>(44100 / (expected * 1.3)), high = static_cast<int>(44100 / (expected / 1.3));
  int best = low;
  double bestValue = -1e300;
  for (int lag = low; lag <= high; ++lag) {
    double c = 0;
    for (size_t i = from; i < from + n; ++i) c += double(x[i]) * x[i + static_cast<size_t>(lag)];
    if (c > bestValue) bestValue = c, best = lag;
  }
  return 44100.0 / best;
}

TEST_F(ShippedInstruments, ANoteOnEachStringSoundsAtItsPitchAndDies) {
  for (const ShippedInstrument& s : kShipped) {
    const Shipped shipped(s.code);
    ASSERT_TRUE(shipped.ok()) << s.code;
    PhysicalInstrument* p = shipped.model();
    for (int16_t i = 0; i < p->nbStrings; ++i) {
      SCOPED_TRACE(std::to_string(s.code) + " string " + std::to_string(i + 1));
      const std::vector<float> x = Pluck(p, i, 0, 0.6F, 44100);
      ASSERT_TRUE(std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); }));
      const double early = Rms(x, 0, 11025), late = Rms(x, 33075, 44100);
      EXPECT_GT(early, 100.0);  // above -50 dB of full scale
      EXPECT_LT(late, early);
      const double hz = PitchHz(x, p->strings[i]->emptyfreq);
      // The period is found to the sample; a cent is below that resolution
      // at these pitches, so the pitch is checked to the sample.
      EXPECT_NEAR(44100.0 / hz, 44100.0 / p->strings[i]->emptyfreq, 1.0);
    }
  }
}

}  // namespace

namespace {

// The first 200 ms of the open string plucked with the strength.
std::vector<float> OpenPluck(PhysicalInstrument* p, int string, float strength) { return Pluck(p, string, 0, strength, 8820); }

double LevelDb(const std::vector<float>& x) { return 20.0 * std::log10(std::max(Rms(x, 0, x.size()), 1e-9)); }

// How bright the sound is: the RMS of its slope against its own, which
// grows with the frequencies it holds (2 sin(pi f / rate) for one sine).
double Brightness(const std::vector<float>& x) {
  double slope = 0;
  for (size_t i = 1; i < x.size(); ++i) slope += double(x[i] - x[i - 1]) * (x[i] - x[i - 1]);
  return std::sqrt(slope / double(x.size() - 1)) / std::max(Rms(x, 0, x.size()), 1e-9);
}

// The guitars and basses as the table names them: their strike levels were
// fitted to the sound base's General MIDI voices.
constexpr int32_t kGuitarsAndBasses[] = {2400, 2500, 2600, 2700, 3200, 3300, 3400};

// Each guitar's and bass's level follows the square of the velocity, 40
// log10 of the strength below the full stroke, as the sound base's General
// MIDI voices do: half the strength 12 dB down, an eighth 36 dB down, on
// every string.
TEST_F(ShippedInstruments, TheGuitarsLevelsFollowTheSquareOfTheStrength) {
  for (const int32_t code : kGuitarsAndBasses) {
    const Shipped shipped(code);
    ASSERT_TRUE(shipped.ok()) << code;
    PhysicalInstrument* p = shipped.model();
    for (int16_t i = 0; i < p->nbStrings; ++i) {
      const double full = LevelDb(OpenPluck(p, i, 1.0F));
      for (const float strength : {0.75F, 0.5F, 0.25F, 0.125F}) {
        SCOPED_TRACE("code " + std::to_string(code) + " string " + std::to_string(i + 1) + " strength " +
                     std::to_string(strength));
        EXPECT_NEAR(LevelDb(OpenPluck(p, i, strength)) - full, 40.0 * std::log10(strength), 2.0);
      }
    }
  }
}

// The nylon and electric guitars' harmonic weights hold only how steeply
// their plucks' harmonics fall: the model excites each string at the pluck
// point, which cuts that point's comb by itself, so weights carrying the
// comb too (sin(n pi b) / n^2, near zero and negative from the fifth
// harmonic of a pluck 12 cm along 65) darken the attack twice.
TEST_F(ShippedInstruments, TheTiltedGuitarsWeightsLeaveThePluckPointsCombToThePluck) {
  for (const int32_t code : {2400, 2700}) {
    const Shipped shipped(code, false);
    ASSERT_TRUE(shipped.ok()) << code;
    PhysicalInstrument* p = shipped.model();
    for (int16_t i = 0; i < p->nbStrings; ++i) {
      const float* w = p->strings[i]->harmotable;
      for (int32_t n = 0; n + 2 < kHarmonicWeightCount; ++n) {
        SCOPED_TRACE("code " + std::to_string(code) + " string " + std::to_string(i + 1) + " harmonic " +
                     std::to_string(n + 1));
        EXPECT_GT(w[n + 1], 0.0F);
        EXPECT_LE(w[n + 1], w[n]);
      }
    }
  }
}

// The sound base's guitars and basses are as bright soft as loud, so their
// models play every strike level from the brightest tables: a soft pluck
// is quieter, not darker (its shorter attack may leave it a little
// brighter).
TEST_F(ShippedInstruments, TheGuitarsSoftPlucksAreAsBrightAsLoudOnes) {
  for (const int32_t code : kGuitarsAndBasses) {
    const Shipped shipped(code);
    ASSERT_TRUE(shipped.ok()) << code;
    PhysicalInstrument* p = shipped.model();
    for (int16_t i = 0; i < p->nbStrings; ++i) {
      const double loud = Brightness(OpenPluck(p, i, 1.0F));
      for (const float strength : {0.6F, 0.3F}) {
        SCOPED_TRACE("code " + std::to_string(code) + " string " + std::to_string(i + 1) + " strength " +
                     std::to_string(strength));
        EXPECT_GE(Brightness(OpenPluck(p, i, strength)) / loud, 0.95);
      }
    }
  }
}

// Plucks the string, lets it sound for half a second and then, as a note's
// stop does, mutes it with the play mode's stop mute (after the controller's
// `pedal`, 0..100); answers the RMS of the 50 ms before the stop and of the
// 50 ms from `later` frames (300 ms unless told) after it.
constexpr size_t kStop = 22000;  // a whole number of chunks
std::pair<double, double> LevelsAroundStop(InstrumentRecord* record, int string, int fret, int pedal,
                                           size_t later = 13230) {
  auto* p = static_cast<PhysicalInstrument*>(record->physicalModel);
  ResetPhysicalInstrumentPlay(p);
  ApplyPhysicalController(record, pedal);
  const std::vector<float> out = PluckAsItStands(p, string, fret, 0.6F, 44100, kStop);
  return {Rms(out, kStop - 2205, kStop), Rms(out, kStop + later, kStop + later + 2205)};
}

// A note's stop damps its string within a short release, on every string of
// every instrument; the sustain pedal (the controller) lets it ring.
TEST_F(ShippedInstruments, AStopDampsTheStringUnlessThePedalHoldsIt) {
  for (const ShippedInstrument& shipped : kShipped) {
    Shipped loaded(shipped.code);
    ASSERT_TRUE(loaded.ok()) << shipped.code;
    InstrumentRecord& record = loaded.record;
    PhysicalInstrument* p = loaded.model();
    for (int16_t i = 0; i < p->nbStrings; ++i) {
      for (int fret : {0, 5}) {
        SCOPED_TRACE(std::to_string(shipped.code) + " string " + std::to_string(i + 1) + " fret " + std::to_string(fret));
        const auto [before, after] = LevelsAroundStop(&record, i, fret, 0);
        ASSERT_GT(before, 10.0);
        EXPECT_LT(20.0 * std::log10(after / before), -40.0);
        const auto [heldBefore, heldAfter] = LevelsAroundStop(&record, i, fret, 100);
        EXPECT_GT(20.0 * std::log10(heldAfter / heldBefore), -12.0);
      }
    }
  }
}

// A stopped guitar note fades as the sound base's does, 40 dB in about a
// quarter of a second (a fifth for the electric guitar), not within a
// tenth of a second: 100 ms after the stop the three lower
// strings still sound above -40 dB (a mute damps higher notes sooner, so
// these hold the release longest).
TEST_F(ShippedInstruments, AStoppedGuitarNoteFadesOverAQuarterSecond) {
  for (int32_t code : {2400, 2700}) {
    Shipped loaded(code);
    ASSERT_TRUE(loaded.ok()) << code;
    for (int16_t i = 0; i < 3; ++i) {
      for (int fret : {0, 5}) {
        SCOPED_TRACE(std::to_string(code) + " string " + std::to_string(i + 1) + " fret " + std::to_string(fret));
        const auto [before, after] = LevelsAroundStop(&loaded.record, i, fret, 0, 4410);
        ASSERT_GT(before, 10.0);
        EXPECT_GT(20.0 * std::log10(after / before), -40.0);
      }
    }
  }
}

// A picked bass's stop damps the string as quickly as FluidSynth lets the
// SoundFont's picked bass go (96 dB in a sixth of a second): from 80 ms
// after the stop, every string open and fretted is 40 dB down. Short bass
// notes rang on 20 to 30 dB louder through the first 80 ms after their stop
// on the lower strings, and a quick bass line sounded too dull.
TEST_F(ShippedInstruments, APickedBassStopIsOverWithinEightyMilliseconds) {
  Shipped loaded(3400);
  ASSERT_TRUE(loaded.ok());
  for (int16_t i = 0; i < loaded.model()->nbStrings; ++i) {
    for (int fret : {0, 3, 5}) {
      SCOPED_TRACE("string " + std::to_string(i + 1) + " fret " + std::to_string(fret));
      const auto [before, after] = LevelsAroundStop(&loaded.record, i, fret, 0, 3528);
      ASSERT_GT(before, 10.0);
      EXPECT_LT(20.0 * std::log10(after / before), -40.0);
    }
  }
}

}  // namespace

namespace {

// Clears what a note left on the model: strings at rest, no note blocks' records.
void Quiet(PhysicalInstrument* p) {
  ResetPhysicalInstrumentPlay(p);
  ClearStringNoteBlocks(p);
  for (int16_t i = 0; i < p->nbStrings; ++i) p->strings[i]->sounding = 0;
}

// The frequency near `expected` (within a semitone) where the Hann-windowed
// spectrum of x from `from` peaks: to the cent, then to a tenth of a cent.
double PeakHz(const std::vector<float>& x, size_t from, size_t n, double expected) {
  auto power = [&](double f) {
    const double w = 2.0 * M_PI * f / 44100.0;
    double re = 0, im = 0;
    for (size_t i = 0; i < n; ++i) {
      const double v = (0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n - 1))) * x[from + i];
      re += v * std::cos(w * double(i));
      im += v * std::sin(w * double(i));
    }
    return re * re + im * im;
  };
  auto search = [&](double centre, int steps, double cents) {
    double best = centre, bestPower = -1.0;
    for (int k = -steps; k <= steps; ++k) {
      const double f = centre * std::pow(2.0, k * cents / 1200.0);
      const double e = power(f);
      if (e > bestPower) bestPower = e, best = f;
    }
    return best;
  };
  return search(search(expected, 100, 1.0), 10, 0.1);
}

// A note without a place of its own, as an imported file's note outside any
// tablature: every key from 0 to 127 either plucks one string at the fret of
// its pitch, or, above the highest string's last fret or below the lowest
// string, plucks none (the nail stroke stands for it).
TEST_F(ShippedInstruments, EveryKeyWithinTheNeckPlucksItsPitchAndNoOtherPlucks) {
  for (const ShippedInstrument& shipped : kShipped) {
    Shipped loaded(shipped.code);
    ASSERT_TRUE(loaded.ok()) << shipped.code;
    InstrumentRecord& record = loaded.record;
    PhysicalInstrument* p = loaded.model();
    ASSERT_TRUE(PrepareStringPlayback(p, 220));
    const int lowest = *std::min_element(shipped.keys.begin(), shipped.keys.end());
    for (int key = 0; key < 128; ++key) {
      SCOPED_TRACE(std::to_string(shipped.code) + " key " + std::to_string(key));
      Quiet(p);
      StartVirtualInstrumentNote(&record, nullptr, 0, nullptr, 0, key, 100, 0);
      std::vector<int> plucked;
      for (int16_t i = 0; i < p->nbStrings; ++i)
        if (p->strings[i]->sounding) plucked.push_back(i);
      if (key < lowest || key > shipped.top) {
        EXPECT_TRUE(plucked.empty());
        continue;
      }
      ASSERT_EQ(plucked.size(), 1U);
      const PluckedString* s = p->strings[plucked[0]];
      // The finger sits just behind the fret (1.02 of its length).
      const double hz = s->emptyfreq * 1.02 * s->openLength / s->targetPosition;
      EXPECT_LT(std::fabs(Cents(hz, key)), 10.0);
    }
    FreeStringPlaybackScratch();
  }
}

// The highest notes, at the last frets, sound at their pitch through the
// model's own render: nothing shortens or rounds the string there.
TEST_F(ShippedInstruments, TheHighestNotesSoundAtTheirPitch) {
  for (const ShippedInstrument& shipped : kShipped) {
    Shipped loaded(shipped.code);
    ASSERT_TRUE(loaded.ok()) << shipped.code;
    InstrumentRecord& record = loaded.record;
    PhysicalInstrument* p = loaded.model();
    ASSERT_TRUE(PrepareStringPlayback(p, 220));
    record.volume = 127;
    for (int key : {shipped.top, shipped.top - 1, shipped.top - 7}) {
      SCOPED_TRACE(std::to_string(shipped.code) + " key " + std::to_string(key));
      Quiet(p);
      StartVirtualInstrumentNote(&record, nullptr, 0, nullptr, 0, key, 100, 0);
      std::vector<float> out;
      std::vector<int32_t> left(220);
      while (out.size() < 8820) {
        std::fill(left.begin(), left.end(), 0);
        LoadVirtualInstrumentParams(&record, nullptr, left.data(), 1, static_cast<int32_t>(left.size()), 1);
        p->rendered = 0;  // the mixer's start of the next chunk
        for (int32_t v : left) out.push_back(static_cast<float>(v));
      }
      const double expected = 440.0 * std::pow(2.0, (key - 69) / 12.0);
      EXPECT_LT(std::fabs(Cents(PeakHz(out, 2205, 4096, expected), key)), 10.0);
    }
    FreeStringPlaybackScratch();
  }
}

// The first 150 ms of `key` through the model's own render, plucked on the
// string `string` as a note without a place of its own is (every other
// string taken, so the search leaves it that one), at velocity 90.
std::vector<float> NoteOnString(InstrumentRecord* record, int string, int key) {
  auto* p = static_cast<PhysicalInstrument*>(record->physicalModel);
  Quiet(p);
  for (int16_t i = 0; i < p->nbStrings; ++i) p->strings[i]->sounding = i == string ? 0 : 1;
  StartVirtualInstrumentNote(record, nullptr, 0, nullptr, 0, key, 90, 0);
  std::vector<float> out;
  std::vector<int32_t> left(220);
  while (out.size() < 6600) {
    std::fill(left.begin(), left.end(), 0);
    LoadVirtualInstrumentParams(record, nullptr, left.data(), 1, static_cast<int32_t>(left.size()), 1);
    p->rendered = 0;  // the mixer's start of the next chunk
    for (int32_t v : left) out.push_back(static_cast<float>(v));
  }
  return out;
}

// The sound base's clean electric guitar sounds a pitch alike wherever it
// is fretted, where a string plucked a fixed distance from the bridge grows
// darker up the neck, the pluck nearing the middle of what sounds: a
// strummed part high on the wound strings came out a tenth darker than the
// sound base's while its notes near the nut were half as bright again. The
// pick plucks nearer the bridge the higher the fret, so a pitch high on a
// wound string keeps within a fifth of its brightness near the nut.
TEST_F(ShippedInstruments, TheElectricGuitarsPitchIsAsBrightHighOnTheNeckAsLow) {
  InstrumentRecord record{};
  ASSERT_TRUE(LoadShipped(2700, record));
  auto* p = static_cast<PhysicalInstrument*>(record.physicalModel);
  PreparePhysicalInstrument(p, 44100.0F);
  ASSERT_TRUE(PrepareStringPlayback(p, 220));
  record.volume = 127;
  struct Case {
    int key, low, high;  // the string near the nut, the string high on the neck
  };
  // The strummed part's pitches: G3 on the D string's 5th fret against the E
  // string's 15th and the A string's 10th, F3 on the D string's 3rd against
  // the E string's 13th and the A string's 8th, D3 open against the E
  // string's 10th.
  for (const Case c : {Case{55, 2, 0}, Case{55, 2, 1}, Case{53, 2, 0}, Case{53, 2, 1}, Case{50, 2, 0}}) {
    SCOPED_TRACE("key " + std::to_string(c.key) + " strings " + std::to_string(c.low + 1) + " and " +
                 std::to_string(c.high + 1));
    const std::vector<float> low = NoteOnString(&record, c.low, c.key);
    ASSERT_TRUE(p->strings[c.low]->sounding);
    const std::vector<float> high = NoteOnString(&record, c.high, c.key);
    ASSERT_TRUE(p->strings[c.high]->sounding);
    const double ratio = Brightness(high) / Brightness(low);
    EXPECT_GT(ratio, 0.8);
    EXPECT_LT(ratio, 1.25);
  }
  FreeStringPlaybackScratch();
  DisposePhysicalInstrument(p);
}

}  // namespace

namespace {

// The level in dB of each 100 ms of x.
std::vector<double> TenthsDb(const std::vector<float>& x) {
  std::vector<double> out;
  for (size_t from = 0; from + 4410 <= x.size(); from += 4410)
    out.push_back(20.0 * std::log10(std::max(Rms(x, from, from + 4410), 1e-9)));
  return out;
}

// The least-squares slope of levels in dB a second, over the tenths [from, to).
double FallDbPerSecond(const std::vector<double>& tenths, size_t from, size_t to) {
  double st = 0, sl = 0, stt = 0, stl = 0;
  const auto n = static_cast<double>(to - from);
  for (size_t i = from; i < to; ++i) {
    const double t = static_cast<double>(i) / 10.0;
    st += t, sl += tenths[i], stt += t * t, stl += t * tenths[i];
  }
  return -(n * stl - st * sl) / (n * stt - st * st);
}

// The sound base's finger bass falls 5 to 7 dB a second after its attack (an
// open string plucked near the bridge falls a little slower here) and then
// holds about 30 dB down while the key is held. A string falling at one
// rate cannot do both: at a solid body's 14 to 18 s of T20 a short note kept
// its level where the sound base's fell, and a bass line of them came out
// louder window by window the longer its notes; at the sound base's rate a
// held note was gone in 9 s, three times early. The electric bass's strings
// fall at that rate, and each string's second, slower line (the sympathetic
// one, the other polarisation) carries the held note on above -60 dB.
TEST_F(ShippedInstruments, TheElectricBassFallsFastThenRingsOnQuietly) {
  const Shipped shipped(3300);
  ASSERT_TRUE(shipped.ok());
  PhysicalInstrument* p = shipped.model();
  for (int16_t i = 0; i < p->nbStrings; ++i) {
    for (int fret : {0, 4}) {
      SCOPED_TRACE("string " + std::to_string(i + 1) + " fret " + std::to_string(fret));
      const std::vector<double> tenths = TenthsDb(Pluck(p, i, fret, 0.6F, 44100 * 16));
      const double fall = FallDbPerSecond(tenths, 3, 20);
      EXPECT_GT(fall, 3.0);
      EXPECT_LT(fall, 9.0);
      const double head = *std::max_element(tenths.begin(), tenths.begin() + 3);
      EXPECT_GT(tenths[150] - head, -55.0);
      EXPECT_LT(tenths[150] - head, -25.0);
    }
  }
}

}  // namespace

namespace {

// The finger-played electric bass sounds, over a note's first second, as
// loud as the sound base's finger bass through the same mixer: each open
// string plucked at velocity 80 (music007's bass line plays 72 to 86) stands
// within 1 dB of the level the sound base's note of that key reaches in
// cavelo-render --sampled --dry, carried into this render's units by the
// model's own note through both. The play mode had heard its pickups about
// 2 dB too loud (1.5 to 2.9 dB by string), the picked bass on the same
// strings within 0.5 dB on average.
TEST_F(ShippedInstruments, TheFingerBassFirstSecondIsAsLoudAsTheSoundBases) {
  const Shipped shipped(3300);
  ASSERT_TRUE(shipped.ok());
  PhysicalInstrument* p = shipped.model();
  // E1, A1, D2, G2: the sound base's notes, in dB of this render's units.
  const double target[] = {73.1, 74.7, 75.8, 74.7};
  ASSERT_EQ(p->nbStrings, 4);
  for (int16_t i = 0; i < p->nbStrings; ++i) {
    SCOPED_TRACE("string " + std::to_string(i + 1));
    EXPECT_NEAR(LevelDb(Pluck(p, i, 0, 80.0F / 127.0F, 44100)), target[i], 1.0);
  }
}

}  // namespace
