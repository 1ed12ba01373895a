#include "synth/strings/string_playback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "foundation/files/app_folders.h"
#include "foundation/files/folder_table.h"
#include "guitar_fixture.h"
#include "score/instruments/instrument_table.h"
#include "score/staff_symbols.h"
#include "support/score_builder.h"
#include "support/test_support.h"
#include "synth/strings/plectrum_hits.h"
#include "synth/strings/strokes.h"

namespace {

constexpr float kRate = 44100.0F;

std::vector<uint8_t> MonoWav(const std::vector<int16_t>& samples, uint32_t rate = 44100) {
  std::vector<uint8_t> b;
  auto id = [&](const char* s) { b.insert(b.end(), s, s + 4); };
  auto u16 = [&](uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  id("RIFF");
  u32(static_cast<uint32_t>(36 + 2 * samples.size()));
  id("WAVE");
  id("fmt ");
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  id("data");
  u32(static_cast<uint32_t>(2 * samples.size()));
  for (int16_t s : samples) u16(static_cast<uint16_t>(s));
  return b;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A "Guitars" folder of our own, recorded as the application's, with a
// "PlectrumHit" folder in it.
class GuitarsFolder {
 public:
  GuitarsFolder() : saved_(GetAppFolderRef(AppFolder::Guitars).dirId), savedPath_(CurrentFolderPath()) {
    mkdir(Hits().c_str(), 0700);
    RecordAppFolder(AppFolder::Guitars, RegisterFolderPath(folder_.path() + "/"));
  }
  ~GuitarsFolder() {
    RecordAppFolder(AppFolder::Guitars, saved_);
    HSetVol(kFolderVolume, RegisterFolderPath(savedPath_));
  }
  std::string Hits() const { return folder_.path() + "/PlectrumHit"; }
  // A hit of `length` samples.
  void WriteHit(int32_t number, int32_t length) {
    WriteBytes(Hits() + "/" + std::to_string(number) + ".wav",
               MonoWav(std::vector<int16_t>(static_cast<size_t>(length), 1000)));
  }
  std::string Root() const { return folder_.path(); }

 private:
  TempFolder folder_;
  int32_t saved_;
  std::string savedPath_;
};

class PlectrumHitTest : public ::testing::Test {
 protected:
  void SetUp() override { FreePlectrumHitSamples(); }
  void TearDown() override { FreePlectrumHitSamples(); }
  GuitarsFolder guitars_;
};

TEST_F(PlectrumHitTest, AGapInTheNumbersEndsTheScan) {
  guitars_.WriteHit(0, 100);
  guitars_.WriteHit(1, 200);
  guitars_.WriteHit(3, 300);
  const std::string before = CurrentFolderPath();
  LoadPlectrumHitSamples(kRate);
  EXPECT_EQ(CurrentFolderPath(), before);
  ASSERT_NE(CurrentPlectrumHitSet(), nullptr);
  EXPECT_EQ(CurrentPlectrumHitSet()->count, 2);
  float gain = -1.0F;
  int32_t frames = -1;
  ASSERT_NE(GetPlectrumHitSample(&gain, &frames, kRate, 1.0F), nullptr);
  EXPECT_EQ(frames, 200);  // the last one loaded, not "3.wav"
}

TEST_F(PlectrumHitTest, TheValuePicksASampleAndIsItsGain) {
  for (int32_t n = 0; n < 4; ++n) guitars_.WriteHit(n, 100 * (n + 1));
  struct {
    float x;
    int32_t frames;
  } cases[] = {{1.0F, 400}, {0.2F, 100}, {0.5F, 300}, {0.74F, 300}, {0.24F, 100}, {0.25F, 200}, {-0.5F, 100}, {7.0F, 400}};
  for (const auto& c : cases) {
    float gain = 0.0F;
    int32_t frames = 0;
    const int16_t* samples = GetPlectrumHitSample(&gain, &frames, kRate, c.x);
    ASSERT_NE(samples, nullptr) << c.x;
    EXPECT_EQ(frames, c.frames) << c.x;
    EXPECT_FLOAT_EQ(gain, c.x);
    EXPECT_EQ(samples[0], 1000);
  }
  float gain = 1.0F;
  int32_t frames = 0;
  EXPECT_NE(GetPlectrumHitSample(&gain, &frames, kRate, std::nanf("")), nullptr);
  EXPECT_EQ(frames, 100);
  EXPECT_EQ(gain, 0.0F);
}

TEST_F(PlectrumHitTest, ASecondCallAtTheSameRateReadsNoFile) {
  guitars_.WriteHit(0, 100);
  LoadPlectrumHitSamples(kRate);
  std::remove((guitars_.Hits() + "/0.wav").c_str());
  float gain = 0.0F;
  int32_t frames = 0;
  EXPECT_NE(GetPlectrumHitSample(&gain, &frames, kRate, 0.5F), nullptr);
  EXPECT_EQ(frames, 100);
  // Another rate loads again: the folder is empty now.
  EXPECT_EQ(GetPlectrumHitSample(&gain, &frames, 48000.0F, 0.5F), nullptr);
  EXPECT_EQ(gain, 0.0F);
  EXPECT_EQ(frames, 0);
}

TEST_F(PlectrumHitTest, DamagedFilesEndTheSetWithoutHarm) {
  guitars_.WriteHit(0, 50);
  WriteBytes(guitars_.Hits() + "/1.wav", {'R', 'I', 'F', 'F', 0xFF, 0xFF});
  guitars_.WriteHit(2, 60);
  LoadPlectrumHitSamples(kRate);
  ASSERT_NE(CurrentPlectrumHitSet(), nullptr);
  EXPECT_EQ(CurrentPlectrumHitSet()->count, 1);
}

// A prepared six-string model owned by an instrument record, and a staff.
class StringPlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreePlectrumHitSamples();
    FreeStrokeBank();
    SeedStringPlaybackRandom(1);
    model_ = ReadGuitar(GuitarSpec{});
    ASSERT_TRUE(model_);
    PhysicalInstrument* p = model_.get();
    SetPlainStrikeLevels(p);
    p->playMode.strumMinDistance = 20.0F;
    p->playMode.strumMaxDistance = 30.0F;
    p->playMode.startMute = 0.1F;
    p->playMode.stopMute = 0.9F;
    p->playMode.slideFromCell = 100.0F;  // no automatic slides unless a test asks
    PreparePhysicalInstrument(p, kRate);
    ResetPhysicalInstrumentPlay(p);
    ASSERT_TRUE(PrepareStringPlayback(p, 512));
    record_.physicalModel = p;
    record_.volume = 127;
    record_.used = 1;
    record_.deviceKind = MakeTag("vtls");
    staff_ = builder_.AddStaff();
  }
  void TearDown() override {
    FreeStringPlaybackScratch();
    FreeStrokeBank();
  }
  PhysicalInstrument* model() { return model_.get(); }
  // A second guitar playing as the fixture's, on `twin`: the fixture's
  // record but for its model. Null when it cannot be made.
  InstrumentPtr Twin(InstrumentRecord& twin) {
    InstrumentPtr made = ReadGuitar(GuitarSpec{});
    if (!made) return made;
    PhysicalInstrument* q = made.get();
    SetPlainStrikeLevels(q);
    q->playMode = model()->playMode;
    q->playMode.strikeLevels = q->livePlayMode.strikeLevels;
    PreparePhysicalInstrument(q, kRate);
    ResetPhysicalInstrumentPlay(q);
    if (!PrepareStringPlayback(q, 512)) return nullptr;
    twin = record_;
    twin.physicalModel = q;
    return made;
  }
  // A note at the index `notes_` appended on the staff, with its string and fret.
  int32_t AddNote(int32_t pitch, int32_t string, int32_t fret, int32_t duration = 40320) {
    builder_.Note(staff_, next_, pitch, duration);
    const int32_t index = FindSymbolIndexAtTime(staff_, next_);
    next_ += duration;
    StaffSymbol* s = GetStaffSymbol(staff_, index);
    s->play.string = static_cast<int8_t>(string);
    s->play.fret = static_cast<uint8_t>(fret);
    return index;
  }
  void Start(int32_t symbol, int32_t key, int32_t velocity = 100) {
    StartVirtualInstrumentNote(&record_, builder_.score(), 0, staff_, symbol, key, velocity, 0);
  }
  const StringNoteBlock* Block(int32_t string) {
    return static_cast<const StringNoteBlock*>(model()->strings[string]->noteBlock);
  }
  int32_t StringPlaying(int32_t symbol) {
    for (int32_t i = 0; i < model()->nbStrings; ++i) {
      if (Block(i)->staff == staff_ && Block(i)->symbol == symbol) return i;
    }
    return -1;
  }
  // A nail stroke in the bank and the model's copy of it.
  void LoadNailStroke() { LoadNailStroke(model()); }
  void LoadNailStroke(PhysicalInstrument* p) {
    FreeStrokeBank();
    TempFolder folder;
    const std::string saved = CurrentFolderPath();
    WriteBytes(folder.path() + "/nail.wav", MonoWav(std::vector<int16_t>(300, 4000)));
    HSetVol(kFolderVolume, RegisterFolderPath(folder.path() + "/"));
    ASSERT_EQ(AddStroke("nail.wav", kStrokeNail, 0, 127, kRate), 1);
    HSetVol(kFolderVolume, RegisterFolderPath(saved));
    FreeInstrumentStrokes(&p->strokes);
    BuildInstrumentStrokes(&p->strokes, &p->body);
    ASSERT_EQ(p->strokes.strokeCount, 1);
  }
  float PluckCm(int32_t string) {
    const PluckedString* s = model()->strings[string];
    return s->excitationPosition * s->lengthincm / s->openLength;
  }

  ScoreBuilder builder_;
  InstrumentPtr model_;
  InstrumentRecord record_{};
  StaffHandle staff_ = nullptr;
  int32_t next_ = 0;
};

TEST_F(StringPlaybackTest, TheSearchPrefersAStringNotSounding) {
  // A2 (110 Hz): the open A string or the E string's fifth fret.
  const int32_t first = AddNote(45, -1, 0);
  const int32_t second = AddNote(45, -1, 0);
  Start(first, 45);
  EXPECT_EQ(StringPlaying(first), 0);  // nearer to string -1
  EXPECT_TRUE(model()->strings[0]->sounding);
  Start(second, 45);
  EXPECT_EQ(StringPlaying(second), 1);  // 1000 for a sounding string outweighs 100 a string
  EXPECT_EQ(StringPlaying(first), 0);
}

TEST_F(StringPlaybackTest, AnAssignedStringAndFretAreKept) {
  const int32_t note = AddNote(50, 1, 5);
  Start(note, 50);
  EXPECT_EQ(StringPlaying(note), 1);
  const PluckedString* s = model()->strings[1];
  EXPECT_FLOAT_EQ(s->targetPosition, s->frets[5] * 1.02F * s->openLength);
}

TEST_F(StringPlaybackTest, AnUnplayableNoteSoundsTheNailStroke) {
  LoadNailStroke();
  struct {
    int32_t key;
    bool stroke;
  } cases[] = {{30, true}, {100, true}, {64, false}};
  for (const auto& c : cases) {
    for (StrokeSlot& slot : model()->strokes.strokeSlots) slot.state = 0;
    for (int32_t i = 0; i < model()->nbStrings; ++i) model()->strings[i]->sounding = 0;
    const int32_t note = AddNote(c.key, -1, 0);
    Start(note, c.key);
    bool stroked = false;
    for (const StrokeSlot& slot : model()->strokes.strokeSlots) stroked = stroked || slot.state == 2;
    EXPECT_EQ(stroked, c.stroke) << c.key;
    EXPECT_EQ(StringPlaying(note) >= 0, !c.stroke) << c.key;
  }
}

TEST_F(StringPlaybackTest, AnOrnamentNoteTwoSemitonesUpPlaysTwoFretsUpSoftly) {
  const int32_t plain = AddNote(45, 1, 0);
  const int32_t trill = AddNote(45, 1, 0);
  Start(plain, 45);
  // Strength 100 × 100 / 12800: the pluck lies nearer the bridge than the
  // middle of 20..30 cm.
  EXPECT_NEAR(PluckCm(1), 30.0F - (100.0F * 100.0F / 12800.0F - 0.5F) * 10.0F, 0.01F);
  Start(trill, 47);
  const PluckedString* s = model()->strings[1];
  EXPECT_EQ(StringPlaying(trill), 1);
  EXPECT_FLOAT_EQ(s->targetPosition, s->frets[2] * 1.02F * s->openLength);
  // Velocity 5: strength 500 / 12800, the soft end of the range.
  const float strength = 500.0F / 12800.0F;
  const float a = 20.0F + (0.5F - strength) * 10.0F;
  EXPECT_NEAR(PluckCm(1), 30.0F - 2.0F * (30.0F - a) / static_cast<float>(s->nbfrets), 0.01F);
  // Written a tone lower for a transposing instrument: the same open string,
  // the same two frets up.
  const int32_t written = AddNote(43, 1, 0);
  StartVirtualInstrumentNote(&record_, builder_.score(), 0, staff_, written, 47, 100, 2);
  EXPECT_EQ(StringPlaying(written), 1);
  EXPECT_FLOAT_EQ(s->targetPosition, s->frets[2] * 1.02F * s->openLength);
}

TEST_F(StringPlaybackTest, TheAppuiModesDecideWhichStopsMute) {
  struct {
    uint8_t mode;
    uint16_t length;
    uint8_t silence, stopOnRest;
    bool stops;
  } cases[] = {
      {0, 100, 0, 0, true},  {1, 50, 0, 0, true},   {1, 100, 0, 0, false}, {1, 100, 1, 1, true},
      {1, 100, 1, 0, false}, {2, 50, 0, 0, false},  {2, 50, 1, 1, true},   {2, 100, 0, 1, false},
  };
  for (const auto& c : cases) {
    const int32_t note = AddNote(50, 2, 2);
    StaffSymbol* s = GetStaffSymbol(staff_, note);
    s->playPercent = c.length;
    s->play.followedBySilence = c.silence;
    model()->livePlayMode.humanModeAppui = c.mode;
    model()->livePlayMode.humanStopOnRest = c.stopOnRest;
    Start(note, 50);
    ArreteNoteVirtualInstrument(&record_, staff_, note);
    const PluckedString* string = model()->strings[2];
    EXPECT_EQ(StringPlaying(note) < 0, c.stops) << int(c.mode) << " " << c.length;
    EXPECT_FLOAT_EQ(string->muteNext, c.stops ? 0.9F : 0.1F) << int(c.mode) << " " << c.length;
  }
}

TEST_F(StringPlaybackTest, AStopAfterTheStringsNextNoteChangesNothing) {
  const int32_t first = AddNote(50, 2, 2);
  const int32_t second = AddNote(52, 2, 4);
  const int32_t elsewhere = AddNote(52, 3, 0);
  model()->livePlayMode.humanModeAppui = 0;
  Start(first, 50);
  Start(second, 52);
  Start(elsewhere, 52);
  ArreteNoteVirtualInstrument(&record_, staff_, first);
  EXPECT_EQ(StringPlaying(second), 2);
  EXPECT_FLOAT_EQ(model()->strings[2]->muteNext, 0.1F);
  // The same symbol index on another staff is another note.
  StaffHandle other = builder_.AddStaff();
  for (int32_t tick = 0; tick < next_; tick += 40320) builder_.Note(other, tick, 50, 40320);
  StaffSymbol* twin = GetStaffSymbol(other, second);
  ASSERT_NE(twin, nullptr);
  ASSERT_GE(twin->pitch, 0);
  twin->play.string = 2;
  ArreteNoteVirtualInstrument(&record_, other, second);
  EXPECT_EQ(StringPlaying(second), 2);
  ArreteNoteVirtualInstrument(&record_, staff_, second);
  EXPECT_EQ(StringPlaying(second), -1);
  EXPECT_FLOAT_EQ(model()->strings[2]->muteNext, 0.9F);
}

// A note whose annotated place cannot play it starts where the search puts
// it; its stop must mute that string, or the string rings on past the music.
TEST_F(StringPlaybackTest, AStopMutesTheStringTheSearchChose) {
  model()->livePlayMode.humanModeAppui = 0;
  struct {
    const char* what;
    int32_t string, fret;
  } cases[] = {{"no string", -1, 0}, {"a fret past the neck", 0, 255}, {"the wrong string", 3, 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t note = AddNote(45, c.string, c.fret);
    Start(note, 45);
    const int32_t played = StringPlaying(note);
    ASSERT_GE(played, 0);
    EXPECT_FLOAT_EQ(model()->strings[played]->muteNext, 0.1F);
    ArreteNoteVirtualInstrument(&record_, staff_, note);
    EXPECT_EQ(StringPlaying(note), -1);
    EXPECT_FLOAT_EQ(model()->strings[played]->muteNext, 0.9F);
  }
}

TEST_F(StringPlaybackTest, ALeapToTheNextNoteSlidesAtTheEndOfTheGap) {
  PluckPlayMode& live = model()->livePlayMode;
  live.slideFromCell = 2.0F;
  live.slideNoteRatio = 0.5F;
  live.slideMaxDuration = 100.0F;
  live.slideMinDuration = 10.0F;
  live.slidePressure = 0.8F;
  struct {
    int32_t nextFret;
    int16_t gap;
    int32_t countdown, duration;
  } cases[] = {
      {7, 400, 300, 100},  // half the gap, at most 100 ms, at its end
      {7, 60, 30, 30},     // half of a short gap
      {7, 15, 0, 0},       // shorter than the shortest slide
      {4, 400, 0, 0},      // one fret: no slide
      {0, 400, 0, 0},      // to the open string: no slide
  };
  for (const auto& c : cases) {
    const int32_t note = AddNote(52, 2, 5);
    StaffSymbol* symbol = GetStaffSymbol(staff_, note);
    symbol->play.nextFret = static_cast<int8_t>(c.nextFret);
    symbol->play.gap = c.gap;
    Start(note, 52);
    const PluckedString* s = model()->strings[2];
    EXPECT_EQ(s->slideCountdown, c.countdown) << c.nextFret << " " << c.gap;
    EXPECT_EQ(s->slideDuration, c.duration) << c.nextFret << " " << c.gap;
  }
  // The first case again: 60 chunks of 5 ms bring the glide to the seventh fret.
  const int32_t note = AddNote(52, 2, 5);
  GetStaffSymbol(staff_, note)->play.nextFret = 7;
  GetStaffSymbol(staff_, note)->play.gap = 400;
  Start(note, 52);
  const PluckedString* s = model()->strings[2];
  std::vector<int32_t> out(2 * 220);
  for (int32_t chunk = 0; chunk < 61 && s->slideCountdown > 0; ++chunk) {
    EXPECT_FLOAT_EQ(s->targetPosition, s->frets[5] * 1.02F * s->openLength) << chunk;
    model()->rendered = 0;
    LoadVirtualInstrumentParams(&record_, staff_, out.data(), 2, 220, 1);
  }
  EXPECT_LE(s->slideCountdown, 0);
  EXPECT_FLOAT_EQ(s->targetPosition, s->frets[7] * 1.02F * s->openLength);
  EXPECT_FLOAT_EQ(s->targetPressure, 0.8F);
}

TEST_F(StringPlaybackTest, AnUnpreparedModelStaysSilent) {
  const int32_t note = AddNote(50, 1, 5);
  model()->prepared = 0;
  Start(note, 50);
  EXPECT_EQ(StringPlaying(note), -1);
  EXPECT_FALSE(model()->strings[1]->sounding);
}

TEST_F(StringPlaybackTest, ThePluckGetsAPlectrumHitLoadedBeforehand) {
  GuitarsFolder guitars;
  for (int32_t n = 0; n < 2; ++n) guitars.WriteHit(n, 100 * (n + 1));
  const int32_t note = AddNote(50, 1, 5);
  Start(note, 50);
  EXPECT_EQ(model()->strings[1]->plectrumHit, nullptr);  // nothing loaded: the render never reads files
  LoadPlectrumHitSamples(kRate);
  const int32_t again = AddNote(50, 1, 5);
  Start(again, 50);
  EXPECT_NE(model()->strings[1]->plectrumHit, nullptr);
  EXPECT_EQ(model()->strings[1]->plectrumHitRemaining, 200);  // strength 0.78 picks the second
  FreePlectrumHitSamples();
}

TEST_F(StringPlaybackTest, TheControllerScalesBothMutes) {
  ApplyPhysicalController(&record_, 40);
  EXPECT_FLOAT_EQ(model()->currentStartMute, 0.1F * 0.6F);
  EXPECT_FLOAT_EQ(model()->currentStopMute, 0.1F * 0.6F);
  EXPECT_FLOAT_EQ(model()->strings[0]->muteNext, 0.06F);
  ApplyPhysicalController(&record_, 0);
  EXPECT_FLOAT_EQ(model()->currentStartMute, 0.1F);
  EXPECT_FLOAT_EQ(model()->currentStopMute, 0.9F);
}

TEST_F(StringPlaybackTest, MonoIsTheAverageAndAChunkRendersOnce) {
  InstrumentRecord twinRecord;
  InstrumentPtr twin = Twin(twinRecord);
  ASSERT_TRUE(twin);
  PhysicalInstrument* q = twin.get();
  const int32_t note = AddNote(50, 1, 5);
  Start(note, 50);
  StartVirtualInstrumentNote(&twinRecord, builder_.score(), 0, staff_, note, 50, 100, 0);
  // A stroke sounds on the left only: the two channels differ.
  LoadNailStroke(model());
  LoadNailStroke(q);
  for (PhysicalInstrument* m : {model(), q}) m->livePlayMode.volumeGolpe = m->livePlayMode.ratioDryGolpe = 1.0F;
  ASSERT_EQ(PlayStroke(&model()->strokes, kStrokeNail, 1.0F), 2);
  ASSERT_EQ(PlayStroke(&q->strokes, kStrokeNail, 1.0F), 2);
  bool channelsDiffer = false;
  constexpr int32_t kFrames = 220;
  std::vector<int32_t> stereo(2 * kFrames), mono(kFrames, 0);
  double energy = 0;
  for (int32_t chunk = 0; chunk < 4; ++chunk) {
    model()->rendered = q->rendered = 0;
    LoadVirtualInstrumentParams(&record_, staff_, stereo.data(), 2, kFrames, 1);
    LoadVirtualInstrumentParams(&twinRecord, staff_, mono.data(), 1, kFrames, 1);
    for (int32_t i = 0; i < kFrames; ++i) {
      EXPECT_EQ(mono[i], static_cast<int32_t>((int64_t{stereo[2 * i]} + stereo[2 * i + 1]) / 2));
      energy += std::fabs(static_cast<double>(mono[i]));
      channelsDiffer = channelsDiffer || stereo[2 * i] != stereo[2 * i + 1];
    }
  }
  EXPECT_GT(energy, 0.0);
  EXPECT_TRUE(channelsDiffer);
  // A second call in the same chunk leaves the buffer alone, and the mixer
  // is told so beforehand (it clears such a buffer itself).
  EXPECT_FALSE(PhysicalChunkPending(&record_));
  std::vector<int32_t> untouched(2 * kFrames, 7);
  LoadVirtualInstrumentParams(&record_, staff_, untouched.data(), 2, kFrames, 1);
  EXPECT_EQ(untouched, std::vector<int32_t>(2 * kFrames, 7));
  model()->rendered = 0;
  EXPECT_TRUE(PhysicalChunkPending(&record_));
  InstrumentRecord sampled = record_;
  sampled.physicalModel = nullptr;
  EXPECT_FALSE(PhysicalChunkPending(&sampled));
  EXPECT_FALSE(PhysicalChunkPending(nullptr));
}

// The mixer's channel may already hold a track or another plucked staff:
// added, the chunk keeps it, and the sum stays within the mix limit.
TEST_F(StringPlaybackTest, AChunkAddedOntoABufferKeepsWhatItHeld) {
  InstrumentRecord twinRecord;
  InstrumentPtr twin = Twin(twinRecord);
  ASSERT_TRUE(twin);
  PhysicalInstrument* q = twin.get();
  const int32_t note = AddNote(50, 1, 5);
  SeedStringPlaybackRandom(3);
  Start(note, 50);
  SeedStringPlaybackRandom(3);
  StartVirtualInstrumentNote(&twinRecord, builder_.score(), 0, staff_, note, 50, 100, 0);
  constexpr int32_t kFrames = 220;
  constexpr int32_t kHeld = 1000;
  constexpr int32_t kLimit = 2147483520;
  bool sounded = false;
  for (int32_t chunk = 0; chunk < 4; ++chunk) {
    model()->rendered = q->rendered = 0;
    std::vector<int32_t> written(4 * kFrames, 0), added(4 * kFrames, kHeld);
    LoadVirtualInstrumentParams(&record_, staff_, written.data(), 4, kFrames, 1);
    LoadVirtualInstrumentParams(&twinRecord, staff_, added.data(), 4, kFrames, 1, true);
    for (int32_t i = 0; i < 4 * kFrames; ++i) {
      ASSERT_EQ(added[i], written[i] + kHeld) << "chunk " << chunk << " sample " << i;
      sounded = sounded || written[i] != 0;
    }
  }
  EXPECT_TRUE(sounded);
  model()->rendered = 0;
  std::vector<int32_t> full(4 * kFrames, kLimit), low(4 * kFrames, -kLimit);
  LoadVirtualInstrumentParams(&record_, staff_, full.data(), 4, kFrames, 1, true);
  model()->rendered = 0;
  LoadVirtualInstrumentParams(&record_, staff_, low.data(), 4, kFrames, 1, true);
  // The chunk's samples are far inside the limit: a sum past it that wrapped
  // would change its sign.
  for (int32_t i = 0; i < 4 * kFrames; ++i) {
    EXPECT_TRUE(full[i] > 0 && full[i] <= kLimit) << full[i];
    EXPECT_TRUE(low[i] < 0 && low[i] >= -kLimit) << low[i];
  }
}

}  // namespace
