// Notes of instruments loaded from a sound base, rendered through the
// voices and the chunk mixer: pitches within 10 cents, drum keys audible.
// The generated base always; the base the build converted from the General
// MIDI SoundFont when it staged one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "score/instruments/instrument_table.h"
#include "sf2_reader.h"
#include "sound_base_builder.h"
#include "support/test_support.h"
#include "synth/sounds/base_instrument_sounds.h"
#include "synth/render/chunk_render.h"
#include "synth/effects/channel_inserts.h"
#include "synth/effects/effect_channels.h"
#include "synth/sounds/instrument_sounds.h"
#include "synth/samples/sample_block.h"
#include "synth/sounds/sound_base.h"
#include "synth/sound_base_fixture.h"
#include "synth/voices/voices.h"
#include "tool_io.h"

namespace {


// The pitch of a steady stretch by normalised autocorrelation: the first lag
// whose correlation comes within 3 % of the best, refined by a parabola.
double EstimatePitch(const std::vector<double>& x, double rate, double lowHz, double highHz) {
  const int minLag = static_cast<int>(rate / highHz), maxLag = static_cast<int>(rate / lowHz) + 2;
  const int n = static_cast<int>(x.size()) - maxLag - 1;
  if (n <= 0) return 0;
  std::vector<double> r(static_cast<size_t>(maxLag + 2), 0.0);
  double best = 0;
  for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) {
    double sum = 0, e0 = 0, e1 = 0;
    for (int i = 0; i < n; ++i) sum += x[i] * x[i + lag], e0 += x[i] * x[i], e1 += x[i + lag] * x[i + lag];
    r[static_cast<size_t>(lag)] = sum / std::sqrt(e0 * e1 + 1e-12);
    if (lag >= minLag && lag <= maxLag) best = std::max(best, r[static_cast<size_t>(lag)]);
  }
  for (int lag = minLag; lag <= maxLag; ++lag) {
    const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
    if (b >= a && b >= c && b >= best * 0.97) {
      const double shift = (a - c) / (2 * (a - 2 * b + c) + 1e-18);
      return rate / (lag + shift);
    }
  }
  return 0;
}

class BasePlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.BitsPerSample = 16;
    config_.Quality = 1;
    config_.ChannelCode = 1;
    config_.SpeakerMask = GetSpeakerMaskForChannels(1);
    ASSERT_EQ(OpenEffectChannels(nullptr, &config_), 1);
    ASSERT_TRUE(AllocateVoiceTable(16));
  }
  void TearDown() override {
    CloseEffectChannels();
    FreeVoiceTable();
    FreePitchIncrementTable();
  }

  // Loads the code and makes its samples playable, as the device does.
  bool Load(InstrumentRecord& record, int32_t code) {
    record = InstrumentRecord{};
    record.used = 1;
    record.volume = 127;
    record.deviceKind = MakeTag("obsn");
    record.programCode = code;
    if (!LoadInstrumentSounds(&record)) return false;
    InstrumentSounds* s = GetInstrumentSounds(&record, false);
    for (int i = 0; i < kSampleSlotCount; ++i) {
      if (!s->SourceSamples[i]) continue;
      s->Samples[i] = CvtBuffDugit(s->SourceSamples[i], 16, SampleBlockHeaderOf(s->SourceSamples[i])->sampleRate, 0);
    }
    s->SoundsLoaded = 1;
    return true;
  }

  // The mono output of a note held for `chunks` chunks.
  std::vector<double> Render(InstrumentRecord& record, int key, int chunks) {
    InstrumentSounds* s = GetInstrumentSounds(&record, false);
    int zone = -1;
    for (int i = 0; i < kSampleSlotCount && s->Samples[i]; ++i) {
      const int8_t highest = SampleBlockHeaderOf(s->Samples[i])->highestKey;
      if (highest <= 0 || highest >= key) {
        zone = i;
        break;
      }
    }
    std::vector<double> out;
    if (zone < 0) return out;
    SynthVoice* v = AllocateVoice(&record);
    if (!v) return out;
    StartVoice(v, 0, 0, &record, s->Samples[zone], 256, nullptr, key, 100, 5000, zone, 0, VoiceNote{});
    out = Mix(chunks);
    ReleaseVoice(v);
    Mix(400);
    return out;
  }

  // The mono output of the next `chunks` chunks of whatever sounds.
  static std::vector<double> Mix(int chunks) {
    std::vector<double> out;
    std::vector<uint8_t> bytes(880);
    for (int c = 0; c < chunks; ++c) {
      MixEffectChannels(nullptr, bytes.data(), 880);
      const auto* p = reinterpret_cast<const int16_t*>(bytes.data());
      for (int i = 0; i < 440; i += 2) out.push_back(p[i]);
    }
    return out;
  }

  void CheckPitches(const std::vector<int32_t>& codes, const std::vector<int>& keys) {
    for (int32_t code : codes) {
      InstrumentRecord record;
      ASSERT_TRUE(Load(record, code)) << code;
      for (int key : keys) {
        const std::vector<double> out = Render(record, key, 80);
        ASSERT_GT(out.size(), 8000u);
        const double want = 440.0 * std::pow(2.0, (key - 69) / 12.0);
        const std::vector<double> steady(out.begin() + 4400, out.begin() + 4400 + 6000);
        const double got = EstimatePitch(steady, 44100, want / 1.5, want * 1.5);
        EXPECT_NEAR(1200 * std::log2(got / want), 0.0, 10.0) << "code " << code << " key " << key << ": " << got;
      }
      FreeInstrumentSampleSlots(&record);
    }
  }

  void CheckDrums() {
    for (int key = 35; key <= 81; ++key) {
      InstrumentRecord record;
      ASSERT_TRUE(Load(record, 20000 + key)) << key;
      const int fixed = GetInstrumentSounds(&record, false)->Template.FixedKey;
      EXPECT_EQ(fixed, key);
      const std::vector<double> out = Render(record, fixed, 20);
      double sum = 0;
      for (double v : out) sum += v * v;
      EXPECT_GT(std::sqrt(sum / std::max<size_t>(out.size(), 1)), 100.0) << "drum key " << key;
      FreeInstrumentSampleSlots(&record);
    }
  }

  DigitalOutputConfig config_;
};

// The first time (seconds) from which the 10 ms level of `x` stays `db`
// below that of its first 10 ms.
double TimeBelow(const std::vector<double>& x, double db) {
  auto level = [&](size_t from) {
    double sum = 0;
    for (size_t i = from; i < from + 441 && i < x.size(); ++i) sum += x[i] * x[i];
    return 10 * std::log10(sum / 441 + 1e-12);
  };
  const double first = level(0);
  size_t last = 0;
  for (size_t at = 0; at + 441 <= x.size(); at += 441)
    if (level(at) > first - db) last = at + 441;
  return last / 44100.0;
}

// One preset (program 0) of one zone: a looped sine of 100-frame periods
// whose sample is read at `rate` Hz.
SoundFont SineZoneFont(uint32_t rate) {
  SoundFont font;
  for (int i = 0; i < 44100; ++i) font.pool.push_back(static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * i / 100))));
  Sf2Sample sample;
  sample.start = 0, sample.end = 44100, sample.loopStart = 100, sample.loopEnd = 44100, sample.rate = rate;
  sample.originalPitch = 69;
  font.samples.push_back(sample);
  Sf2Preset preset;
  preset.name = "Sine";
  Sf2Zone zone;
  zone.sampleModes = 1;
  preset.zones.push_back(zone);
  font.presets.push_back(preset);
  return font;
}

// Builds the font's base into the user's base folder of `folders` and
// detects it.
void InstallBase(const SoundFont& font, const SoundBaseFolders& folders) {
  std::string log;
  folders.WriteBase(folders.user(), ContentFromSoundFont(font, log));
  ASSERT_EQ(DetectSoundBase(), 1);
}

TEST_F(BasePlayback, ConvertedEnvelopesDecayAndReleaseInTheSoundFontsTime) {
  // A looped 441 Hz sine whose zone decays to silence in 2 s (96 dB) and
  // releases in 1 s, built in memory.
  SoundFont font = SineZoneFont(44100);
  Sf2Zone& zone = font.presets[0].zones[0];
  zone.decayVol = 1200, zone.sustainVol = 1000, zone.releaseVol = 0;  // 2 s, 1 s
  SoundBaseFolders folders;
  InstallBase(font, folders);
  InstrumentRecord record;
  ASSERT_TRUE(Load(record, 0));
  // The decay: -40 dB after 2 x 40 / 96 s, -50 dB after 2 x 50 / 96 s.
  const std::vector<double> held = Render(record, 69, 400);
  for (double db : {40.0, 50.0}) EXPECT_NEAR(TimeBelow(held, db), 2.0 * db / 96, 0.25 * 2.0 * db / 96) << db;

  // The release from the held level: -40 dB after 1 x 40 / 96 s.
  InstrumentSounds* s = GetInstrumentSounds(&record, false);
  SynthVoice* v = AllocateVoice(&record);
  ASSERT_NE(v, nullptr);
  StartVoice(v, 0, 0, &record, s->Samples[0], 256, nullptr, 69, 100, 5000, 0, 0, VoiceNote{});
  Mix(10);
  ReleaseVoice(v);
  const std::vector<double> released = Mix(300);
  EXPECT_NEAR(TimeBelow(released, 40), 40.0 / 96, 0.25 * 40.0 / 96);
  FreeInstrumentSampleSlots(&record);
}

// The RMS level (dB) of x[from, from + n).
double LevelDb(const std::vector<double>& x, size_t from, size_t n) {
  double sum = 0;
  for (size_t i = from; i < from + n && i < x.size(); ++i) sum += x[i] * x[i];
  return 10 * std::log10(sum / static_cast<double>(n) + 1e-12);
}

TEST_F(BasePlayback, ConvertedAttacksStartAsTheSoundFontsDo) {
  // A looped sine held at full level: its first 5 ms chunk against the
  // steady level 0.5 s on. A SoundFont attack below one chunk starts the
  // note at its peak; the voices' own ramp then costs at most the first
  // chunk's rise from half level (2.3 dB), where a rise from silence costs
  // 4.8. A long attack stays quiet in its first chunk.
  struct Case {
    int32_t attackTc;  // timecents
    double lowestDb, highestDb;
  } cases[] = {
      {-12000, -2.6, 0.1},  // the SoundFont's default, 1 ms
      {-1200, -200, -12},   // 0.5 s
  };
  for (const Case& c : cases) {
    SoundFont font = SineZoneFont(44100);
    font.presets[0].zones[0].attackVol = c.attackTc;
    SoundBaseFolders folders;
    InstallBase(font, folders);
    InstrumentRecord record;
    ASSERT_TRUE(Load(record, 0));
    const std::vector<double> out = Render(record, 69, 200);
    ASSERT_GT(out.size(), 44100u / 2 + 441u);
    const double head = LevelDb(out, 0, 220) - LevelDb(out, 44100 / 2, 441);
    EXPECT_GE(head, c.lowestDb) << c.attackTc;
    EXPECT_LE(head, c.highestDb) << c.attackTc;
    FreeInstrumentSampleSlots(&record);
  }
}

TEST_F(BasePlayback, ConvertedDelaysAndHoldsPlayInTheSoundFontsTime) {
  // A looped sine made for the key it is played at. A volume-envelope delay
  // of 0.2 s: silence, then the sine from its start. A hold of 1 s before a
  // decay to silence in 0.3 s: the level holds for the second, then falls
  // -40 dB at 1 + 0.3 x 40 / 96 s (the voice holds until the loop, which
  // the base puts where the hold ends).
  struct Case {
    const char* what;
    double delay, hold, decay;
  };
  for (const Case& c : {Case{"delay", 0.2, 0, 0}, Case{"hold", 0, 1.0, 0.3}}) {
    SCOPED_TRACE(c.what);
    SoundFont font = SineZoneFont(44100);
    Sf2Zone& z = font.presets[0].zones[0];
    z.keyLo = z.keyHi = 69;
    if (c.delay > 0) z.delayVol = static_cast<int32_t>(std::lround(1200 * std::log2(c.delay)));
    if (c.hold > 0) {
      z.holdVol = static_cast<int32_t>(std::lround(1200 * std::log2(c.hold)));
      z.decayVol = static_cast<int32_t>(std::lround(1200 * std::log2(c.decay)));
      z.sustainVol = 1000;
    }
    SoundBaseFolders folders;
    InstallBase(font, folders);
    InstrumentRecord record;
    ASSERT_TRUE(Load(record, 0));
    const std::vector<double> out = Render(record, 69, 300);
    ASSERT_EQ(out.size(), 300u * 220u);
    if (c.delay > 0) {
      const auto first = static_cast<size_t>(std::find_if(out.begin(), out.end(), [](double v) { return v != 0; }) - out.begin());
      EXPECT_NEAR(first / 44100.0, c.delay, 0.002);
      EXPECT_NEAR(LevelDb(out, first + 220, 441), LevelDb(out, 44100, 441), 1.0);
    } else {
      EXPECT_NEAR(LevelDb(out, 44100 * 9 / 10, 441), LevelDb(out, 44100 / 10, 441), 1.0);
      const double want = c.hold + c.decay * 40 / 96;
      EXPECT_NEAR(TimeBelow(out, 40), want, 0.05 * want);
    }
    FreeInstrumentSampleSlots(&record);
  }
}

// The lengths (frames) of the periods of `x` from `from` on, between
// upward zero crossings placed by straight-line interpolation.
std::vector<double> PeriodLengths(const std::vector<double>& x, size_t from) {
  std::vector<double> out;
  double last = -1;
  for (size_t i = std::max<size_t>(from, 1); i < x.size(); ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (last >= 0) out.push_back(at - last);
      last = at;
    }
  }
  return out;
}

TEST_F(BasePlayback, ASoundFontsVibratoSwingsThePitchAsDeepAtAnySampleRate) {
  // 50 cents at 4.09 Hz from the start: the pitch swings 100 cents from its
  // lowest to its highest period, whatever rate the sample is read at.
  for (uint32_t rate : {44100u, 22050u}) {
    SoundFont font = SineZoneFont(rate);
    Sf2Zone& z = font.presets[0].zones[0];
    z.vibToPitch = 50, z.freqVib = -1200;
    SoundBaseFolders folders;
    InstallBase(font, folders);
    InstrumentRecord record;
    ASSERT_TRUE(Load(record, 0));
    const std::vector<double> out = Render(record, 69, 200);
    const std::vector<double> periods = PeriodLengths(out, 4410);
    ASSERT_GT(periods.size(), 150u) << rate;
    const auto [shortest, longest] = std::minmax_element(periods.begin(), periods.end());
    EXPECT_NEAR(1200 * std::log2(*longest / *shortest), 100, 20) << rate;
    FreeInstrumentSampleSlots(&record);
  }
}

TEST_F(BasePlayback, ANoteStartingAtItsPeakIsAtItsPeakFromItsFirstFrame) {
  // A looped 441 Hz sine with no attack and no decay: every 100 frames of
  // the note peak alike, the first chunk's too.
  SoundFont font = SineZoneFont(44100);
  Sf2Zone& zone = font.presets[0].zones[0];
  zone.attackVol = -12000, zone.sustainVol = 0;
  SoundBaseFolders folders;
  InstallBase(font, folders);
  InstrumentRecord record;
  ASSERT_TRUE(Load(record, 0));
  const std::vector<double> out = Render(record, 69, 10);
  ASSERT_GE(out.size(), 2200u);
  auto peak = [&](size_t from) {
    double p = 0;
    for (size_t i = from; i < from + 100; ++i) p = std::max(p, std::abs(out[i]));
    return p;
  };
  const double held = peak(2000);
  ASSERT_GT(held, 1000.0);
  for (size_t from : {0u, 100u, 300u, 1000u}) EXPECT_NEAR(peak(from) / held, 1.0, 0.03) << from;
  FreeInstrumentSampleSlots(&record);
}

TEST_F(BasePlayback, EachDrumKeyKeepsItsOwnPanOnItsChannel) {
  // One kit whose keys sit at their own pans; key 43 plays the left side of
  // a stereo pair, whose pan only spreads the pair. Through the channel's
  // panner (front, centred channel) each panned key is as far to its side
  // as a SoundFont player's sine law puts it.
  SoundFont font;
  for (int i = 0; i < 4410; ++i) font.pool.push_back(static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * i / 100))));
  Sf2Sample mono;
  mono.start = 0, mono.end = 4410, mono.rate = 44100, mono.originalPitch = 60;
  Sf2Sample left = mono;
  left.type = 4;
  font.samples = {mono, left};
  Sf2Preset kit;
  kit.name = "Kit", kit.bank = 128, kit.program = 0;
  struct Case {
    int key;
    int32_t pan;
    uint16_t sample;
    int32_t panningMode;
  };
  const Case cases[] = {{40, -413, 0, 2}, {41, 0, 0, 0}, {42, 256, 0, 2}, {43, -500, 1, 0},
                        {44, -60, 0, 2}, {45, 150, 0, 2}, {46, 400, 0, 2}};
  for (const Case& c : cases) {
    Sf2Zone z;
    z.keyLo = z.keyHi = static_cast<uint8_t>(c.key);
    z.sample = c.sample;
    z.sampleModes = 0;
    z.pan = c.pan;
    kit.zones.push_back(z);
  }
  font.presets.push_back(kit);
  SoundBaseFolders folders;
  InstallBase(font, folders);
  for (const Case& c : cases) {
    InstrumentRecord record;
    ASSERT_TRUE(Load(record, 20000 + c.key)) << c.key;
    // The channel reads the instrument's own effects.
    EXPECT_EQ(record.effects.panningMode, c.panningMode) << c.key;
    if (c.panningMode == 2) {
      float m[4][4];
      ComputePanMatrix(PanLawStereo(std::clamp(PresetPosition(record.effects.stereo) + 64 * 258 - 16384, 0, 32767), 0), 0, m);
      const double l = m[0][0] + m[0][1], r = m[1][0] + m[1][1];
      const double theta = (c.pan + 500) / 1000.0 * M_PI / 2;
      EXPECT_NEAR(20 * std::log10(l / r), 20 * std::log10(std::cos(theta) / std::sin(theta)), 0.3) << c.key;
    } else {
      EXPECT_EQ(record.effects.stereo, 0) << c.key;
    }
    FreeInstrumentSampleSlots(&record);
  }
}

TEST_F(BasePlayback, GeneratedBasePlaysAtPitch) {
  SoundBaseFolders folders;
  folders.WriteSyntheticBase(folders.user());
  ASSERT_EQ(DetectSoundBase(), 1);
  CheckPitches({0, 2400, 4800, 5600}, {45, 60, 69, 81});
  CheckDrums();
}

TEST_F(BasePlayback, StagedBasePlaysAtPitch) {
  // The base the build converted from the General MIDI SoundFont, as the
  // program finds it in its folder.
#ifndef CAVELO_STAGED_SOUND_BASE
  GTEST_SKIP() << "the build staged no sound base";
#else
  struct stat st;
  if (stat(CAVELO_STAGED_SOUND_BASE, &st) != 0) GTEST_SKIP() << CAVELO_STAGED_SOUND_BASE << " is missing";
  SoundBaseFolders folders;
  ASSERT_EQ(symlink(CAVELO_STAGED_SOUND_BASE, (folders.user() + "Velk.sdb").c_str()), 0);
  ASSERT_EQ(DetectSoundBase(), 1);
  // Piano, nylon guitar, strings, trumpet, brass section.
  CheckPitches({0, 2400, 4800, 5600, 6100}, {48, 60, 69, 76});
  CheckDrums();
#endif
}

}  // namespace
