#include "playback/devices/digital_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "foundation/memory/memory.h"
#include "platform/platform_audio.h"
#include "playback/devices/digital_output.h"
#include "playback/playback_fixture.h"
#include "playback/playback_host.h"
#include "playback/transport.h"
#include "score/links/element_links.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "support/test_support.h"
#include "synth/render/chunk_render.h"
#include "synth/effects/effect_automation.h"
#include "synth/sounds/instrument_sounds.h"
#include "synth/samples/sample_block.h"
#include "synth/sounds/sound_base.h"
#include "synth/sounds/sound_loader.h"
#include "synth/voices/voices.h"

namespace {

constexpr int32_t kQuarter = 40320;
constexpr int kScale[] = {60, 62, 64, 65, 67, 69, 71, 72};

// A looped sine of exactly 100 frames a period: 440 Hz at 44000 Hz, key 69.
Handle SineSample() {
  Handle block = NewSampleBlock(44000, 16, RateCodeFromHz(44000));
  auto* data = static_cast<int16_t*>(SampleBlockData(block));
  for (int i = 0; i <= 44000; ++i) data[i] = static_cast<int16_t>(std::lround(20000 * std::sin(2 * M_PI * i / 100.0)));
  SampleBlock* h = SampleBlockHeaderOf(block);
  h->rootKey = 69;
  h->highestKey = 127;
  h->loopStart = 100;
  h->loopEnd = 44000;
  return block;
}

// One staff playing the C-major scale in quarter notes at 120 on an
// instrument that carries its own sine sample.
class ScaleScore {
 public:
  explicit ScaleScore(FourCharTag kind = MakeTag("exmo"))
      : score_(1, 3, 120), devices_({.InstallDigitalDevice = InstallDigitalDevice}) {
    InstallPlaybackLayerOnce();
    for (int k = 0; k < 8; ++k) score_.Note(score_.staff(0), k * kQuarter, kScale[k], kQuarter);
    score_.Refresh();
    InstrumentRecord* r = GetScoreInstrument(score_.score(), (*score_.staff(0))->instrumentIndex);
    r->deviceKind = kind;
    InstrumentSounds* s = GetInstrumentSounds(r, true);
    s->OwnSamples = 1;
    s->SourceSamples[0] = SineSample();
    s->Template.Zones[0].AttackRate = 9999;
    s->Template.Zones[0].DecayRate = 800;  // 40 chunks: silent before the next note
    s->Template.Zones[0].ReleaseRate = 32767;
    s->Template.MiddleVelocity = 127;
    SetAudioOutputExternal(false);
  }
  ~ScaleScore() { SetAudioOutputExternal(true); }
  ScoreHandle score() { return score_.score(); }
  StaffHandle staff() { return score_.staff(0); }

 private:
  PlaybackScore score_;
  ScopedPlaybackDevices devices_;
};

struct Rendered {
  std::vector<int16_t> left;
  int32_t rate = 0;
};

Rendered ReadWav16(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  Rendered r;
  if (bytes.size() < 44) return r;
  r.rate = static_cast<uint8_t>(bytes[24]) | (static_cast<uint8_t>(bytes[25]) << 8) |
           (static_cast<uint8_t>(bytes[26]) << 16);
  // "data" follows the format chunk: 16 bytes of plain PCM or 40 of the extensible form.
  const size_t start = 28 + static_cast<uint8_t>(bytes[16]);
  if (bytes.size() < start || bytes.compare(start - 8, 4, "data") != 0) return Rendered{};
  const auto* s = reinterpret_cast<const int16_t*>(bytes.data() + start);
  for (size_t i = 0; i + 1 < (bytes.size() - start) / 2; i += 2) r.left.push_back(s[i]);
  return r;
}

Rendered RenderOffline(int32_t rateHz, const std::string& path, FourCharTag kind = MakeTag("exmo")) {
  ScaleScore score(kind);
  SetDigitalOutputSampleRateHz(rateHz);
  SetOfflineAudioSink(path.c_str());
  EXPECT_TRUE(StartPlayback(score.score(), 1));
  ResumeDigitalOutput();
  const int64_t slot = RenderSideConfig().SlotBytes;
  for (int n = 0; n < 4000 && !IsPlayEndReached(); ++n) EXPECT_EQ(PumpOfflineAudio(slot), slot);
  PumpOfflineAudio(slot * 20);  // the last release and the ring's delay
  StopPlayback(1);
  SetOfflineAudioSink(nullptr);
  SetDigitalOutputSampleRateHz(44100);
  return ReadWav16(path);
}

// Each note decays to silence before the next: a note begins where the
// signal leaves 50 ms of quiet; its frequency is read from
// the rising zero crossings of its first 150 ms.
struct PitchTrack {
  std::vector<double> onsets;  // seconds
  std::vector<double> hz;
};

PitchTrack Track(const Rendered& r) {
  PitchTrack t;
  const auto& s = r.left;
  const size_t quiet = static_cast<size_t>(0.05 * r.rate);
  size_t silent = quiet;
  for (size_t i = 0; i < s.size(); ++i) {
    if (std::abs(s[i]) < 50) {
      ++silent;
      continue;
    }
    if (silent >= quiet) {
      // Back to where the note left silence.
      size_t onset = i;
      while (onset > 0 && s[onset - 1] != 0) --onset;
      t.onsets.push_back(static_cast<double>(onset) / r.rate);
      const size_t from = onset + static_cast<size_t>(0.02 * r.rate);
      const size_t to = std::min(s.size(), onset + static_cast<size_t>(0.15 * r.rate));
      double first = -1, last = 0;
      int n = 0;
      for (size_t j = from; j + 1 < to; ++j) {
        if (s[j] < 0 && s[j + 1] >= 0) {
          const double at = j + static_cast<double>(-s[j]) / (s[j + 1] - s[j]);
          if (first < 0) first = at;
          last = at;
          ++n;
        }
      }
      t.hz.push_back(n > 1 ? (n - 1) * r.rate / (last - first) : 0);
    }
    silent = 0;
  }
  return t;
}

TEST(DigitalDevice, ScaleRendersAtPitchAndInTime) {
  TempFolder folder;
  for (int32_t rate : {44100, 48000}) {
    SCOPED_TRACE(rate);
    const Rendered r = RenderOffline(rate, folder.File("scale.wav"));
    ASSERT_EQ(r.rate, rate);
    const PitchTrack t = Track(r);
    ASSERT_EQ(t.onsets.size(), 8u);
    for (int k = 0; k < 8; ++k) {
      const double expected = 440.0 * std::pow(2.0, (kScale[k] - 69) / 12.0);
      EXPECT_NEAR(1200 * std::log2(t.hz[k] / expected), 0.0, 5.0) << "note " << k;
      EXPECT_NEAR(t.onsets[k] - t.onsets[0], 0.5 * k, 0.006) << "note " << k;
    }
    // The last note starts within one chunk of 3.5 s after the first.
    const double chunk = ChunkFramesForRate(rate) / static_cast<double>(rate);
    EXPECT_NEAR(t.onsets[7] - t.onsets[0], 3.5, chunk);
    // The first, at tick 0, sounds as the file starts: no output latency is recorded.
    EXPECT_LT(t.onsets[0], 2 * chunk);
  }
}

// The plucked-string tag without a model (its files failed to load) is
// still a digital instrument: it plays its samples.
TEST(DigitalDevice, AModelTagWithoutAModelPlaysSampled) {
  TempFolder folder;
  const Rendered r = RenderOffline(44100, folder.File("scale.wav"), MakeTag("vtls"));
  const PitchTrack t = Track(r);
  ASSERT_EQ(t.onsets.size(), 8u);
  for (int k = 0; k < 8; ++k) {
    const double expected = 440.0 * std::pow(2.0, (kScale[k] - 69) / 12.0);
    EXPECT_NEAR(1200 * std::log2(t.hz[k] / expected), 0.0, 5.0) << "note " << k;
  }
}

TEST(DigitalDevice, OutputControlSizesTheRing) {
  ScaleScore score;
  TempFolder folder;
  SetOfflineAudioSink(folder.File("sizes.wav").c_str());
  DigitalOutputConfig& c = GetDigitalOutputConfig();
  const DigitalOutputConfig saved = c;
  struct {
    int16_t bits;
    int32_t chunkBytes;
    uint16_t silence;
  } cases[] = {{16, 880, 0}, {8, 440, 128}, {24, 1320, 0}, {32, 1760, 0}};
  for (const auto& k : cases) {
    c.BitsPerSample = k.bits;
    ASSERT_EQ(StartDigitalOutput(score.score(), &c), 1);
    EXPECT_EQ(c.ChunkFrames, 220);
    EXPECT_EQ(c.ChunkBytes, k.chunkBytes);
    EXPECT_EQ(c.SilenceByte, k.silence);
    EXPECT_EQ(c.SlotChunks, 3u);  // a device frame size of 512
    EXPECT_EQ(c.SlotBytes, 3u * k.chunkBytes);
    EXPECT_EQ(c.SpeakerToChannel[0], 0);
    EXPECT_EQ(c.SpeakerToChannel[1], 1);
    EXPECT_EQ(c.SpeakerToChannel[2], 255);
    EXPECT_EQ(c.AllocatedVoiceCount, 32);
    // The stopped ring is silence of the format.
    std::vector<uint8_t> out(100, 0x55);
    AudioRenderCallback(out.data(), 100);
    EXPECT_EQ(std::count(out.begin(), out.end(), k.silence), 100);
    StopDigitalOutput(1);
  }
  // A voice table that cannot be made fails the start.
  c.BitsPerSample = 16;
  c.VoiceCount = 0;
  EXPECT_EQ(StartDigitalOutput(score.score(), &c), 0);
  EXPECT_FALSE(IsDigitalOutputStarted());
  c = saved;
  SetOfflineAudioSink(nullptr);
}

// The play-position history gets the slot's tick count, then one a chunk,
// each chunk 0.3 of a tick later.
TEST(DigitalDevice, EachRenderedSlotRecordsThePlaybackHistory) {
  static std::vector<uint32_t>* ticks = nullptr;
  std::vector<uint32_t> seen;
  ticks = &seen;
  ScopedPlaybackHost host({.RecordPlaybackHistory = [](uint32_t t) { ticks->push_back(t); }});
  ScaleScore score;
  TempFolder folder;
  SetOfflineAudioSink(folder.File("history.wav").c_str());
  ASSERT_TRUE(StartPlayback(score.score(), 1));
  ResumeDigitalOutput();
  const int64_t slot = RenderSideConfig().SlotBytes;
  const uint32_t chunks = RenderSideConfig().SlotChunks;
  seen.clear();
  ASSERT_EQ(PumpOfflineAudio(slot), slot);  // one slot used up, one rendered
  // The mixer keeps a copy of the installed staff's instrument while it plays.
  ASSERT_NE(GetCurrentInstrumentSnapshot(), nullptr);
  EXPECT_EQ(GetCurrentInstrumentSnapshot()->index, (*score.staff())->instrumentIndex);
  StopPlayback(1);
  EXPECT_EQ(GetCurrentInstrumentSnapshot(), nullptr);
  SetOfflineAudioSink(nullptr);
  ticks = nullptr;
  ASSERT_EQ(seen.size(), 1u + chunks);
  for (uint32_t j = 1; j <= chunks; ++j) EXPECT_EQ(seen[j], seen[0] + 60 * j / 200);
}

// The symbol indexes of the staff's notes, in order.
std::vector<int32_t> NoteIndexes(StaffHandle staff) {
  std::vector<int32_t> notes;
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i)
    if (GetStaffSymbol(staff, i)->pitch >= 0) notes.push_back(i);
  return notes;
}

// A note joined to the one before (slur style 2) takes over its voice at the
// new pitch instead of a new attack; a plain slur (style 1) does not.
TEST(DigitalDevice, JoinedNotesCarryTheirVoicesOver) {
  static std::vector<int32_t>* keys = nullptr;
  for (const uint32_t style : {2u, 1u, 0u}) {
    SCOPED_TRACE(style);
    std::vector<int32_t> on;
    keys = &on;
    ScopedPlaybackHost host({.OnPlaybackNoteOn = [](int32_t, int32_t key, int32_t, int32_t, uint32_t, int32_t) {
      keys->push_back(key);
    }});
    ScaleScore score;
    StaffHandle staff = score.staff();
    const std::vector<int32_t> notes = NoteIndexes(staff);
    ASSERT_GE(notes.size(), 3u);
    ASSERT_EQ(ConnectElements(staff, notes[0], staff, notes[1], kLinkSlur), 1);
    GetSymbolAttributeRecordPtr(staff, notes[0])->slur.style = style;
    int32_t previous = -1;
    EXPECT_EQ(FindJoinedPredecessor(staff, notes[1], &previous), style == 2);
    EXPECT_EQ(FindSlurredPredecessor(staff, notes[1], nullptr), style == 1);
    EXPECT_EQ(StartsJoinedLink(staff, notes[0]), style == 2);
    EXPECT_FALSE(FindJoinedPredecessor(staff, notes[2], nullptr));
    if (style == 2) {
      EXPECT_EQ(previous, notes[0]);
    }

    StaffPlayState state{};
    state.Instrument = GetScoreInstrument(score.score(), (*staff)->instrumentIndex);
    ASSERT_TRUE(AllocateVoiceTable(8));
    ASSERT_TRUE(PrepareInstrumentSounds(staff, &state, 0, (*staff)->symbolCount));
    DigitalPlayNote(staff, &state, notes[0], 1, -1, -1, 0, 500);
    DigitalPlayNote(staff, &state, notes[1], 2, -1, -1, 0, 500);
    std::vector<const SynthVoice*> sounding;
    for (int32_t i = 0; i < GetVoiceTableCount(); ++i)
      if (GetVoiceTable()[i].State != kVoiceFree) sounding.push_back(&GetVoiceTable()[i]);
    if (style == 2) {
      ASSERT_EQ(sounding.size(), 1u);
      EXPECT_EQ(sounding[0]->Note, notes[1]);
      EXPECT_EQ(sounding[0]->Key, 62);
      EXPECT_EQ(sounding[0]->NoteCode, 2);
      EXPECT_EQ(on, std::vector<int32_t>{60}) << "the joined note shows no new key";
    } else {
      EXPECT_EQ(sounding.size(), 2u);
      EXPECT_EQ(on, (std::vector<int32_t>{60, 62}));
    }
    ReleaseInstrumentSounds(staff, &state);
    FreeVoiceTable();
  }
}

// A drum sounds its sample at the kit's fixed key, but its key on the
// keyboard panel is the written one: its end must name that key too, or the
// end reaches whatever note another staff holds on the fixed key.
TEST(DigitalDevice, ADrumEndsTheKeyItStarted) {
  static std::vector<int32_t>* on = nullptr;
  static std::vector<int32_t>* off = nullptr;
  std::vector<int32_t> ons, offs;
  on = &ons;
  off = &offs;
  ScopedPlaybackHost host({.OnPlaybackNoteOn = [](int32_t, int32_t key, int32_t, int32_t, uint32_t,
                                                   int32_t) { on->push_back(key); },
                           .OnPlaybackNoteOff = [](int32_t, int32_t key, bool) { off->push_back(key); }});
  for (const bool drum : {false, true}) {
    SCOPED_TRACE(drum);
    ons.clear();
    offs.clear();
    ScaleScore score;
    StaffHandle staff = score.staff();
    const std::vector<int32_t> notes = NoteIndexes(staff);
    ASSERT_GE(notes.size(), 2u);
    StaffPlayState state{};
    state.Instrument = GetScoreInstrument(score.score(), (*staff)->instrumentIndex);
    state.Instrument->percussion = drum ? 1 : 0;
    GetInstrumentSounds(state.Instrument, true)->Template.FixedKey = 40;
    ASSERT_TRUE(AllocateVoiceTable(8));
    ASSERT_TRUE(PrepareInstrumentSounds(staff, &state, 0, (*staff)->symbolCount));
    for (const int32_t n : {notes[0], notes[1]}) {
      DigitalPlayNote(staff, &state, n, 1, -1, -1, 0, 500);
      DigitalStopNote(staff, &state, n, 1, 0);
    }
    EXPECT_EQ(ons, (std::vector<int32_t>{60, 62}));
    EXPECT_EQ(offs, ons) << "each end names the key its start lit";
    ReleaseInstrumentSounds(staff, &state);
    FreeVoiceTable();
  }
}

// A damaged sample (its loop past its end, its frame count past its data)
// fails the load, so the staff's device does not open.
TEST(DigitalDevice, DamagedSamplesFailTheLoad) {
  struct {
    const char* what;
    uint32_t loopEnd;
    uint32_t frameCount;
  } cases[] = {{"loop past the end", 50000, 44000}, {"frames past the data", 44000, 1u << 28}};
  for (const auto& c : cases) {
    ScaleScore score;
    InstrumentRecord* r = GetScoreInstrument(score.score(), (*(*score.score())->staves[0])->instrumentIndex);
    SampleBlock* h = SampleBlockHeaderOf(r->sampledSounds->SourceSamples[0]);
    h->loopEnd = c.loopEnd;
    h->frameCount = c.frameCount;
    StaffPlayState state{};
    state.Instrument = r;
    EXPECT_FALSE(PrepareInstrumentSounds(nullptr, &state, 0, 0)) << c.what;
    EXPECT_EQ(r->sampledSounds->Samples[0], nullptr) << c.what;
  }
}

// A fake sound base: every code loads the sine; the settings of the code
// give a reverb time of 222 unless the instrument has its own.
int gBaseLoads = 0;
int gSettingLoads = 0;

// Instruments of the same code share the first one's samples; each loads
// the base's settings for itself, and its own settings stay.
TEST(DigitalDevice, SharedSoundsTakeTheBaseSettingsUnlessTheirOwn) {
  InstrumentSoundLoaderProcs fake;
  fake.IsSoundBasePresent = [] { return true; };
  fake.LoadInstrumentSounds = [](InstrumentRecord* r) -> int16_t {
    ++gBaseLoads;
    InstrumentSounds* s = GetInstrumentSounds(r, true);
    s->SourceSamples[0] = SineSample();
    s->Effects.reverbTime = 222;
    return 1;
  };
  fake.LoadInstrumentSettings = [](InstrumentRecord* r) {
    ++gSettingLoads;
    InstrumentSounds* s = GetInstrumentSounds(r, true);
    if (!s->OwnEffects) s->Effects.reverbTime = 222;
  };
  ScopedInstrumentSoundLoader loader(fake);
  gBaseLoads = gSettingLoads = 0;
  {
    PlaybackScore score(3, 1);
    std::vector<InstrumentRecord*> records;
    for (int i = 0; i < 3; ++i) {
      InstrumentRecord* r = GetScoreInstrument(score.score(), (*score.staff(i))->instrumentIndex);
      r->programCode = 4000;
      r->defaultFlag = 1;
      r->used = 1;
      records.push_back(r);
    }
    ASSERT_NE(records[0], records[1]);
    GetInstrumentSounds(records[1], true)->OwnEffects = 1;
    records[1]->sampledSounds->Effects.reverbTime = 333;
    GetInstrumentSounds(records[2], true)->Effects.reverbTime = 444;
    for (int i = 0; i < 3; ++i) {
      StaffPlayState state{};
      state.Instrument = records[static_cast<size_t>(i)];
      ASSERT_TRUE(PrepareInstrumentSounds(score.staff(i), &state, 0, 0)) << i;
    }
    EXPECT_EQ(gBaseLoads, 1);  // the others shared
    EXPECT_EQ(gSettingLoads, 2);
    for (InstrumentRecord* r : records) {
      ASSERT_NE(r->sampledSounds->Samples[0], nullptr);
      EXPECT_EQ(r->sampledSounds->SoundsLoaded, 1);
    }
    EXPECT_NE(records[1]->sampledSounds->Samples[0], records[0]->sampledSounds->Samples[0]);
    EXPECT_EQ(records[1]->sampledSounds->Effects.reverbTime, 333);
    EXPECT_EQ(records[2]->sampledSounds->Effects.reverbTime, 222);
  }
}

// Slots that hold one source block (a base's velocity layers) get one
// playable block, in the instrument that loads it and in those that copy it.
TEST(DigitalDevice, SlotsSharingASourceShareTheirPlayableSample) {
  InstrumentSoundLoaderProcs fake;
  fake.IsSoundBasePresent = [] { return true; };
  fake.LoadInstrumentSounds = [](InstrumentRecord* r) -> int16_t {
    InstrumentSounds* s = GetInstrumentSounds(r, true);
    s->SourceSamples[0] = s->SourceSamples[1] = s->SourceSamples[2] = SineSample();
    s->SourceSamples[3] = SineSample();
    return 1;
  };
  ScopedInstrumentSoundLoader loader(fake);
  PlaybackScore score(2, 1);
  std::vector<InstrumentRecord*> records;
  for (int i = 0; i < 2; ++i) {
    InstrumentRecord* r = GetScoreInstrument(score.score(), (*score.staff(i))->instrumentIndex);
    r->programCode = 4000;
    r->defaultFlag = 1;
    r->used = 1;
    StaffPlayState state{};
    state.Instrument = r;
    ASSERT_TRUE(PrepareInstrumentSounds(score.staff(i), &state, 0, 0)) << i;
    records.push_back(r);
  }
  ASSERT_NE(records[0], records[1]);
  for (InstrumentRecord* r : records) {
    const InstrumentSounds* s = r->sampledSounds;
    ASSERT_NE(s->Samples[0], nullptr);
    EXPECT_EQ(s->Samples[1], s->Samples[0]);
    EXPECT_EQ(s->Samples[2], s->Samples[0]);
    ASSERT_NE(s->Samples[3], nullptr);
    EXPECT_NE(s->Samples[3], s->Samples[0]);
    EXPECT_EQ(s->SourceSamples[1], nullptr);  // the sources went, each once
  }
  EXPECT_NE(records[1]->sampledSounds->Samples[0], records[0]->sampledSounds->Samples[0]);
  // Released, every block goes once (the sanitizer build checks it) and the
  // slots are empty.
  StaffPlayState state{};
  state.Instrument = records[0];
  ReleaseInstrumentSounds(score.staff(0), &state);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(records[0]->sampledSounds->Samples[i], nullptr) << i;
}

TEST(DigitalDevice, LayerGains) {
  int8_t table[14] = {40, 80, 100, 70, 90, 60, 60, 100, 110, 50, 50, 120, 40, 40};
  EXPECT_EQ(LayerGain(table, 0, 20), 90);
  EXPECT_EQ(LayerGain(table, 0, 55), 50);
  EXPECT_EQ(LayerGain(table, 1, 55), 60 * 15 / 30);
  EXPECT_EQ(LayerGain(table, 1, 20), -1);
  EXPECT_EQ(LayerGain(table, 0, 70), -1);
  EXPECT_EQ(LayerGain(table, 3, 127), 40);
}

// The same score through SDL's disk driver, in real time, gives the offline
// render's samples.
TEST(DigitalDevice, DiskDriverMatchesTheOfflineRender) {
  TempFolder folder;
  // A long ring keeps the render thread well ahead on a busy machine. The
  // device plays the ring's first contents, which the offline render leaves
  // out of its file.
  DigitalOutputConfig& config = GetDigitalOutputConfig();
  const int16_t slots = config.RingSlotCount;
  config.RingSlotCount = 32;
  const Rendered offline = RenderOffline(44100, folder.File("offline.wav"));
  ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  ScopedEnv file("SDL_DISKAUDIOFILE", folder.File("disk.raw"));
  const int64_t underruns = GetAudioUnderrunCount();
  uint32_t slotFrames = 0;
  {
    ScaleScore score;
    ASSERT_TRUE(StartPlayback(score.score(), 1));
    ResumeDigitalOutput();
    slotFrames = RenderSideConfig().SlotFrames;
    for (int n = 0; n < 20000 && !IsPlayEndReached(); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    StopPlayback(1);
  }
  config.RingSlotCount = slots;
  const std::string raw = ReadWholeFile(folder.File("disk.raw"));
  const auto* s = reinterpret_cast<const int16_t*>(raw.data());
  std::vector<int16_t> left;
  for (size_t i = 0; i + 1 < raw.size() / 2; i += 2) left.push_back(s[i]);
  // SDL writes whole buffers of silence while the device is still paused,
  // before the first callback: the sound is the same behind that lead.
  const auto firstSound = [](const std::vector<int16_t>& v) {
    return static_cast<size_t>(std::find_if(v.begin(), v.end(), [](int16_t x) { return x != 0; }) - v.begin());
  };
  const size_t diskStart = firstSound(left);
  const size_t offlineStart = firstSound(offline.left);
  const size_t ringLead = size_t{32} * slotFrames;
  ASSERT_GE(diskStart, offlineStart + ringLead);
  EXPECT_EQ((diskStart - offlineStart - ringLead) % 512, 0u);
  const size_t n = std::min(left.size() - diskStart, offline.left.size() - offlineStart);
  ASSERT_GT(n, 44100u * 4);
  size_t differ = 0, first = n;
  for (size_t i = 0; i < n; ++i) {
    if (left[diskStart + i] != offline.left[offlineStart + i] && first == n) first = i;
    differ += left[diskStart + i] != offline.left[offlineStart + i];
  }
  EXPECT_EQ(differ, 0u) << "first at frame " << first << ", underruns " << GetAudioUnderrunCount() - underruns
                       << ", slot frames " << slotFrames;
}

std::vector<std::string>* gAlerts = nullptr;
bool NoSoundBase() { return false; }

// Without a sound base an instrument staff fails the start with the
// missing-base message; a document of audio tracks alone needs no base.
TEST(DigitalDevice, WithoutASoundBase) {
  std::vector<std::string> alerts;
  gAlerts = &alerts;
  ScopedPlaybackHost host({.AlertMessage = [](const char* text) { gAlerts->push_back(text); }});
  ScopedInstrumentSoundLoader loader({.IsSoundBasePresent = NoSoundBase});
  InstallPlaybackLayerOnce();
  ScopedPlaybackDevices devices({.InstallDigitalDevice = InstallDigitalDevice});
  const struct {
    const char* what;
    uint32_t kind;
    int16_t started;
  } cases[] = {{"an instrument staff", kStandardStaff, 0}, {"audio tracks only", kAudioTrackStaff, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    alerts.clear();
    PlaybackScore score(1, 2);
    score.Note(score.staff(0), 0, 60, kQuarter).Refresh();
    GetScoreInstrument(score.score(), (*score.staff(0))->instrumentIndex)->deviceKind = MakeTag("exmo");
    (*score.staff(0))->kind = c.kind;
    EXPECT_EQ(StartPlayback(score.score(), 1), c.started);
    const bool told = std::count(alerts.begin(), alerts.end(), std::string(SoundBaseMissingMessage())) == 1;
    EXPECT_EQ(told, c.started == 0);
    if (c.started) {
      ResumeDigitalOutput();
      RenderChunks(10);
      EXPECT_TRUE(HasPlayingScore());
    }
    StopPlayback(1);
    EXPECT_FALSE(IsDigitalOutputStarted());
  }
}

}  // namespace

namespace {

// The pedal's controller value of a previous playback is cleared when the
// playback aids are computed for the next one.
TEST(DigitalDevice, PlaybackAidsResetTheControllerValues) {
  PlaybackScore score(1, 2);
  ScopedScorePlayback procs({.ResetInstrumentControllers = ResetInstrumentControllers});
  score.Note(score.staff(0), 0, 60, kQuarter).Refresh();
  InstrumentRecord* r = GetScoreInstrument(score.score(), (*score.staff(0))->instrumentIndex);
  ASSERT_NE(nullptr, r);
  InstrumentSounds* s = GetInstrumentSounds(r, true);
  ASSERT_NE(nullptr, s);
  s->ControllerValue = 100;
  ComputeScorePlaybackAids(score.score());
  EXPECT_EQ(0, GetInstrumentSounds(r, false)->ControllerValue);
}

}  // namespace
