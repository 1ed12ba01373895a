// Sung voices in playback: which staves are rendered again, the "Chant"
// track a sung staff sings into, the precomputation's speed probe and its
// click, and the speech of text staves, on small scores of the test builder
// with the shipped fragment table and languages.
#include "voice/sung_voices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/files/app_folders_setup.h"
#include "foundation/folder_env.h"
#include "score/time/tempo_map.h"
#include "support/test_support.h"
#include "synth/samples/audio_streams.h"
#include "text/lyrics_test_support.h"
#include "text/staff_texts/text_bands.h"
#include "voice/fragments/fragment_table.h"
#include "voice/fragments/shipped_fragment_table.h"
#include "voice/fragments/voice_fragments_file.h"
#include "voice/languages/singing_languages.h"
#include "voice/presets/voice_parameters.h"
#include "voice/singer_resources.h"
#include "voice/synthesis/sung_note_frames.h"
#include "voice/synthesis/voice_lines.h"
#include "voice/voice_init.h"
#include "synth/singing/formant_synth.h"

namespace {

constexpr int32_t kQ = 40320;

TEST(SungVoiceMarks, WhichStavesAreRenderedAgain) {
  struct Case {
    uint8_t voice, done, changed;
    bool force, needed;
    uint8_t doneAfter;
  } const cases[] = {
      {0, 0, 1, false, false, 0},  // no voice: never
      {0, 0, 1, true, false, 0},
      {1, 1, 0, false, false, 1},  // done and unchanged: left alone
      {1, 1, 0, true, false, 1},
      {1, 0, 0, false, true, 0},   // not done: rendered unless forced
      {1, 0, 0, true, false, 0},
      {1, 1, 1, false, true, 0},   // changed: rendered either way, done cleared
      {1, 1, 1, true, true, 0},
  };
  ScoreBuilder builder;
  StaffHandle staff = builder.AddStaff();
  for (const Case& c : cases) {
    (*staff)->sungVoice = c.voice;
    (*staff)->voiceDone = c.done;
    (*staff)->voiceChanged = c.changed;
    const std::string name = std::to_string(c.voice) + std::to_string(c.done) + std::to_string(c.changed) +
                             (c.force ? " forced" : "");
    EXPECT_EQ(c.needed, NeedsVoiceComputation(staff, c.force)) << name;
    EXPECT_EQ(c.doneAfter, (*staff)->voiceDone) << name;
    EXPECT_EQ(c.voice ? 0 : c.changed, (*staff)->voiceChanged) << name;
  }
  // Invalidation brings a done staff back, and names only staves with a voice.
  (*staff)->sungVoice = 1;
  (*staff)->voiceDone = 1;
  int32_t notified = 0;
  static int32_t* counter = nullptr;
  counter = &notified;
  ScopedSungVoiceHost host({.NotifySungVoiceInvalidated = [] { ++*counter; }});
  EXPECT_TRUE(InvalidateSungStaves(builder.score()));
  EXPECT_EQ(0, (*staff)->voiceDone);
  EXPECT_EQ(1, (*staff)->voiceChanged);
  EXPECT_EQ(1, notified);
  (*staff)->sungVoice = 0;
  EXPECT_FALSE(InvalidateSungStaves(builder.score()));
}

TEST(SungVoiceMarks, SpokenPhrasesEndByTheStaffsMarks) {
  struct Case {
    const char* text;
    int32_t mode;
    bool ends;
  } const cases[] = {
      {"day.", 1, true},   {"day. ", 1, true}, {"day", 1, false},  {"day\r", 2, true},
      {"day.", 2, false},  {"day", 3, true},   {"DAY", 3, false},  {"day.", 4, false},
      {"", 1, false},      {"   ", 3, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.ends, EndsSpokenPhrase(c.text, static_cast<int32_t>(std::strlen(c.text)), c.mode))
        << c.text << " " << c.mode;
}

// What the computation showed and asked, through the fake host.
struct Probe {
  double speed = 1.0;  // voice seconds computed per clock second
  std::vector<std::string> statuses;
  std::vector<bool> mouse;  // the button at each reading; up once they run out
  size_t mouseReads = 0;
  int32_t begun = 0, ended = 0;
  std::vector<std::string> spoken;
  std::vector<int32_t> spokenMs;
  std::vector<int32_t> pitches;  // each pitch setting, before the phrases it is spoken with
};
Probe* gProbe = nullptr;

SungVoiceHostProcs FakeHost() {
  return {
      .TickCount = [] {
        // The clock follows the longest line's written samples.
        int32_t count = 0;
        const int32_t longest = LongestVoiceLine(&count);
        return static_cast<uint32_t>(VoiceLineFramesWritten(longest) / 44100.0 * 60.0 / gProbe->speed);
      },
      .MouseButtonDown =
          [] {
            const size_t i = gProbe->mouseReads++;
            return i < gProbe->mouse.size() && gProbe->mouse[i];
          },
      .DrawStatusText = [](const char* text) { gProbe->statuses.push_back(text); },
      .BeginVoiceComputation = [](int32_t, int32_t) { ++gProbe->begun; },
      .EndVoiceComputation = [] { ++gProbe->ended; },
      .SetSpeechPitch = [](int32_t setting) { gProbe->pitches.push_back(setting); },
      .RenderSpeechToSamples =
          [](const char* text, int32_t durationMs, int32_t, int32_t, int16_t** samples) {
            if (gProbe->pitches.empty()) gProbe->pitches.push_back(-9999);  // spoken before any pitch
            gProbe->spoken.push_back(text);
            gProbe->spokenMs.push_back(durationMs);
            *samples = new int16_t[4410];
            std::fill(*samples, *samples + 4410, int16_t{1000});
            return 4410;
          },
  };
}

class SungVoices : public LyricsTest {
 protected:
  static void SetUpTestSuite() {
    std::vector<FragmentTableRow> rows;
    std::string error;
    ASSERT_TRUE(ReadShippedFragmentTable(&rows, &error)) << error;
    std::vector<BuiltFragment> built = BuildFragmentRecords(rows, true);
    fragments_ = new std::string(WriteVoiceFragmentsText(built, 1));
    FreeBuiltFragments(&built);
  }
  static void TearDownTestSuite() {
    delete fragments_;
    fragments_ = nullptr;
  }
  void SetUp() override {
    LyricsTest::SetUp();
    std::filesystem::create_directories(env_.App() + "Chorivox/Data");
    ASSERT_EQ(CreateApplicationFolders(nullptr, 0), noErr);
    WriteWholeFile(env_.App() + "Chorivox/Data/VoiceFragments.vsv", *fragments_);
    InitVoiceLayer();
    ResetVoiceParameters();
    LoadSingingLanguagesFrom(CAVELO_SOURCE_DIR "/data/voice/languages");
    FormantSynthSeed() = 1;
    SungFrameSeed() = 1;
    gProbe = &probe_;
  }
  void TearDown() override {
    FreeSungVoices();
    gProbe = nullptr;
    LoadSingingLanguagesFrom(nullptr);
    LyricsTest::TearDown();
  }
  // Quarter notes on the given measures ("" a measure of rest), sung in French
  // (its rules are in the sources; the English ones are built).
  StaffHandle Song(const std::vector<std::string>& measures, uint32_t kind = kStandardStaff) {
    builder_->Measures(static_cast<int32_t>(measures.size()));
    StaffHandle staff = builder_->AddStaff(kind);
    if (kind != kLyricsLineStaff)
      for (size_t m = 0; m < measures.size(); ++m)
        if (!measures[m].empty())
          for (int32_t b = 0; b < 4; ++b) builder_->Note(staff, static_cast<int32_t>(m) * 4 * kQ + b * kQ, 57 + b, kQ);
    builder_->Refresh();
    (*staff)->textBands.lyricsBandOn = 1;
    TextBand& band = (*staff)->textBands.lyricsBand;
    band.style.tsFont = font_;
    band.style.tsSize = 12;
    (*staff)->voiceLanguage = GetLanguageIdAt(FindLanguageIndexByCode("fre-0"));
    (*staff)->playEnabled = 1;
    if (kind == kLyricsLineStaff) (*staff)->sungVoice = 1;
    ComputeTextBandHeight(staff, 1);
    for (size_t m = 0; m < measures.size(); ++m)
      if (!measures[m].empty()) {
        EXPECT_GE(SetStaffTextAt(staff, static_cast<int32_t>(m), 0, 1, measures[m].c_str(), nullptr), 0);
      }
    return staff;
  }
  int32_t Ms(int32_t tick) { return static_cast<int32_t>(PositionToTime(score(), tick, false)); }
  static std::vector<int16_t> Track(StaffHandle staff) {
    const int32_t id = (*staff)->audioTrack.trackStream;
    std::vector<int16_t> out(static_cast<size_t>(GetFluxLength(id)));
    SeekFlux(id, 0);
    ReadFlux(out.data(), static_cast<int32_t>(out.size()), id);
    return out;
  }
  static double RmsDb(const std::vector<int16_t>& s, int32_t fromMs, int32_t toMs) {
    const size_t a = static_cast<size_t>(fromMs) * 441 / 10, b = std::min(s.size(), static_cast<size_t>(toMs) * 441 / 10);
    double sum = 0;
    for (size_t i = a; i < b; ++i) sum += static_cast<double>(s[i]) * s[i];
    return b > a ? 10 * std::log10(sum / static_cast<double>(b - a) / (32768.0 * 32768.0) + 1e-30) : -300;
  }
  void SingToTheEnd() {
    int32_t guard = 0;
    while (SynthesizeVoiceLines(true) && ++guard < 100000) {
    }
  }
  std::vector<std::string> Texts(const char* prefix) const {
    std::vector<std::string> out;
    for (const std::string& s : probe_.statuses)
      if (s.rfind(prefix, 0) == 0) out.push_back(s);
    return out;
  }

  static inline std::string* fragments_ = nullptr;
  FolderEnv env_;
  Probe probe_;
  ScopedSungVoiceHost host_{FakeHost()};
};

TEST_F(SungVoices, AStaffSingsIntoItsChantTrackAndRestsAreSilent) {
  StaffHandle staff = Song({"la la la la", "", "la la la la"});
  // A click at once: the steps during playback do the work.
  probe_.mouse = {false, true};
  EXPECT_TRUE(ComputeSungVoices(score(), false));
  EXPECT_EQ(2u, probe_.mouseReads);
  const int32_t id = (*staff)->audioTrack.trackStream;
  ASSERT_NE(0, id);
  EXPECT_EQ(44100, (*staff)->audioTrack.trackRate);
  EXPECT_EQ(16, (*staff)->audioTrack.trackBits);
  const int32_t ms = Ms(12 * kQ);
  EXPECT_NEAR(ms * 44.1, GetFluxLength(id), 50);
  EXPECT_EQ(0, (*staff)->voiceDone);
  SingToTheEnd();
  EXPECT_EQ(1, (*staff)->voiceDone);
  EXPECT_FALSE(SynthesizeVoiceLines(false));
  const std::vector<int16_t> track = Track(staff);
  // The track's full length, or the little more the last vowel took.
  EXPECT_GE(static_cast<double>(track.size()), ms * 44.1 - 50);
  EXPECT_LT(static_cast<double>(track.size()), (ms + 100) * 44.1);
  for (int32_t note : {0, 1, 2, 3, 8, 9, 10, 11}) {
    SCOPED_TRACE(note);
    EXPECT_GT(RmsDb(track, Ms(note * kQ) + 100, Ms(note * kQ + kQ) - 50), -40.0);
  }
  // Inside the rest, away from its edges, nothing sounds.
  EXPECT_LT(RmsDb(track, Ms(4 * kQ) + 300, Ms(8 * kQ) - 300), -60.0);
  FreeSungVoices();
  EXPECT_TRUE(VoiceLines().empty());
  EXPECT_FALSE(SynthesizeVoiceLines(false));
}

TEST_F(SungVoices, LyricsOfDigitsOnlyAreNotSung) {
  const struct {
    const char* lyrics;
    bool sung;
  } cases[] = {
      {"1 2 3 4", false},   // a guitar part's fingering
      {"0-1 2_ 3", false},  // with the band's separators
      {"la 2 la 4", true},  // words with a number among them
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lyrics);
    StaffHandle staff = Song({c.lyrics});
    probe_.speed = 1000;
    EXPECT_TRUE(ComputeSungVoices(score(), false));
    SingToTheEnd();
    EXPECT_EQ(c.sung ? 1 : 0, (*staff)->sungVoice);
    EXPECT_EQ(c.sung, (*staff)->audioTrack.trackStream != 0);
    FreeSungVoices();
    DeleteStaff(score(), (*score())->staffCount - 1, false);
  }
}

TEST_F(SungVoices, ADoneStaffIsLeftAloneUntilItChanges) {
  StaffHandle staff = Song({"la la la la"});
  probe_.speed = 1000;
  ComputeSungVoices(score(), false);
  SingToTheEnd();
  const int32_t first = (*staff)->audioTrack.trackStream;
  ASSERT_NE(0, first);
  ASSERT_EQ(1, (*staff)->voiceDone);
  // Done: neither a resumption nor a new playback renders it.
  EXPECT_TRUE(ComputeSungVoices(score(), true));
  EXPECT_TRUE(ComputeSungVoices(score(), false));
  EXPECT_EQ(first, (*staff)->audioTrack.trackStream);
  EXPECT_TRUE(VoiceLines().empty());
  // Changed: a resumption renders it again (cut short by a click here).
  InvalidateSungStaff(staff);
  probe_.mouse = {false, true};
  probe_.mouseReads = 0;
  EXPECT_TRUE(ComputeSungVoices(score(), true));
  EXPECT_EQ(1u, VoiceLines().size());
  EXPECT_EQ(0, (*staff)->voiceChanged);
  // Cut short, the line is not done: only a new playback goes on with it.
  FreeSungVoices();
  EXPECT_TRUE(ComputeSungVoices(score(), true));
  EXPECT_TRUE(VoiceLines().empty());
  EXPECT_TRUE(ComputeSungVoices(score(), false));
  EXPECT_EQ(1u, VoiceLines().size());
}

TEST_F(SungVoices, AScoreOf5000PlayedMeasuresIsNotSung) {
  StaffHandle staff = Song({"la la la la"});
  builder_->Measures(5000).Refresh();
  probe_.speed = 1000;
  EXPECT_TRUE(ComputeSungVoices(score(), false));
  EXPECT_EQ(0, (*staff)->audioTrack.trackStream);
  EXPECT_TRUE(VoiceLines().empty());
  EXPECT_EQ(0, probe_.begun);
}

// 24 measures of "la" on quarter notes: 48 s at the default tempo.
std::vector<std::string> LongSong() { return std::vector<std::string>(24, "la la la la"); }

TEST_F(SungVoices, AtRealTimeSpeedTheWaitEndsAfter60PercentOfTheEvents) {
  Song(LongSong());
  probe_.speed = 1.0;
  ComputeSungVoices(score(), false);
  int32_t total = 0;
  const int32_t longest = LongestVoiceLine(&total);
  ASSERT_GT(total, 50);
  // Ten seconds of analysis counting down, then the percentage.
  const std::vector<std::string> analyzing = Texts("Chorivox analyzing speed ");
  ASSERT_FALSE(analyzing.empty());
  EXPECT_EQ("Chorivox analyzing speed 10 (Click to abort)", analyzing.front());
  EXPECT_EQ("Chorivox analyzing speed 1 (Click to abort)", analyzing.back());
  const std::vector<std::string> computing = Texts("Chorivox computing voices: ");
  ASSERT_FALSE(computing.empty());
  // Percentages of the reduced total, rising to nearly all of it.
  std::vector<int32_t> percents;
  for (const std::string& s : computing) percents.push_back(std::atoi(s.c_str() + std::strlen("Chorivox computing voices: ")));
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_GE(percents.back(), 95);
  EXPECT_LE(percents.back(), 100);
  EXPECT_NEAR(0.60, static_cast<double>(VoiceLineNextEvent(longest)) / total, 0.01);
  EXPECT_EQ(1, probe_.begun);
  EXPECT_EQ(1, probe_.ended);
}

// Between real time and two and a half times it, the reduced total can fall
// below the events already made: the percentage shown stops at a hundred.
class SungVoicesAtSpeed : public SungVoices, public ::testing::WithParamInterface<double> {};

TEST_P(SungVoicesAtSpeed, ThePercentageShownNeverPassesAHundred) {
  Song(LongSong());
  probe_.speed = GetParam();
  ComputeSungVoices(score(), false);
  const std::vector<std::string> computing = Texts("Chorivox computing voices: ");
  ASSERT_FALSE(computing.empty());
  for (const std::string& s : computing) {
    const int percent = std::atoi(s.c_str() + std::strlen("Chorivox computing voices: "));
    EXPECT_GE(percent, 0) << s;
    EXPECT_LE(percent, 100) << s;
  }
}

INSTANTIATE_TEST_SUITE_P(FasterThanRealTime, SungVoicesAtSpeed, ::testing::Values(1.5, 2.0, 2.4));

TEST_F(SungVoices, AboveTwoAndAHalfTimesRealTimeNothingIsWaitedFor) {
  Song(LongSong());
  probe_.speed = 3.0;
  ComputeSungVoices(score(), false);
  EXPECT_FALSE(Texts("Chorivox analyzing speed ").empty());
  EXPECT_TRUE(Texts("Chorivox computing voices: ").empty());
  int32_t total = 0;
  const int32_t longest = LongestVoiceLine(&total);
  // The probe's ten seconds (30 s of voice at this speed) and no more.
  EXPECT_NEAR(30.0, VoiceLineFramesWritten(longest) / 44100.0, 1.0);
  EXPECT_LT(VoiceLineNextEvent(longest), total);
}

TEST_F(SungVoices, AHeldClickDoesNotAbortButANewOneDoes) {
  Song(LongSong());
  probe_.speed = 1.0;
  // Held from before the computation and never released.
  probe_.mouse.assign(100000, true);
  ComputeSungVoices(score(), false);
  int32_t total = 0;
  const int32_t held = VoiceLineNextEvent(LongestVoiceLine(&total));
  EXPECT_NEAR(0.60, static_cast<double>(held) / total, 0.01);
  FreeSungVoices();

  // Released, then pressed again on the tenth reading.
  probe_ = Probe{};
  probe_.mouse = {true, true, false, false, false, false, false, false, false, true};
  ComputeSungVoices(score(), false);
  const int32_t clicked = VoiceLineNextEvent(LongestVoiceLine(&total));
  EXPECT_LE(clicked, 12);
  EXPECT_EQ(10u, probe_.mouseReads);
  EXPECT_EQ(1, probe_.ended);
}

TEST_F(SungVoices, ATextStaffIsSpokenPhraseByPhrase) {
  StaffHandle staff = Song({"Good day. How are you? Fine"}, kLyricsLineStaff);
  (*staff)->speech.speechOn = 1;
  (*staff)->speech.speechPitch = 40;
  probe_.speed = 1000;
  ComputeSungVoices(score(), false);
  EXPECT_EQ((std::vector<std::string>{"Good day.", "How are you?", "Fine"}), probe_.spoken);
  // The staff's pitch setting is set once, before its first phrase.
  EXPECT_EQ(std::vector<int32_t>{40}, probe_.pitches);
  EXPECT_TRUE(VoiceLines().empty()) << "spoken, not sung";
  ASSERT_NE(0, (*staff)->audioTrack.trackStream);
  const std::vector<int16_t> track = Track(staff);
  // Each phrase's samples are mixed in where the phrase starts.
  ASSERT_GT(track.size(), 4410u);
  EXPECT_EQ(1000, track[0]);
  EXPECT_EQ(1000, track[4409]);
  int32_t phrases = 0;
  for (size_t i = 1; i < track.size(); ++i)
    if (track[i] == 1000 && track[i - 1] == 0) ++phrases;
  EXPECT_EQ(2, phrases) << "after the first";
  for (int32_t ms : probe_.spokenMs) EXPECT_GT(ms, 0);
}

// When memory is short the tracks are kept in files, which start empty:
// the track still gets its whole length, the phrases are mixed into it and
// the voice fills it to its end.
TEST_F(SungVoices, TracksKeptInFilesHaveTheirWholeLength) {
  GetEnginePreferences().SampleIoBufferSize = 1 << 30;
  StaffHandle spoken = Song({"Good day. How are you? Fine"}, kLyricsLineStaff);
  (*spoken)->speech.speechOn = 1;
  StaffHandle sung = Song({"la la la la"});
  probe_.speed = 1000;
  ComputeSungVoices(score(), false);
  GetEnginePreferences() = EnginePreferences{};
  SingToTheEnd();
  const int32_t ms = Ms(4 * kQ);
  for (StaffHandle staff : {spoken, sung}) {
    const std::vector<int16_t> track = Track(staff);
    EXPECT_GE(static_cast<double>(track.size()), ms * 44.1 - 50);
  }
  EXPECT_EQ(3u, probe_.spoken.size());
  EXPECT_EQ(1000, Track(spoken)[0]);
  EXPECT_GT(RmsDb(Track(sung), Ms(kQ) + 100, Ms(2 * kQ) - 50), -40.0);
}

TEST_F(SungVoices, ATextStaffWithoutPhraseMarksIsNeitherSpokenNorSung) {
  StaffHandle staff = Song({"good day how are you fine"}, kLyricsLineStaff);
  (*staff)->speech.speechOn = 1;
  probe_.speed = 1000;
  ComputeSungVoices(score(), false);
  EXPECT_TRUE(probe_.spoken.empty());
  EXPECT_TRUE(VoiceLines().empty());
  const std::vector<int16_t> track = Track(staff);
  EXPECT_TRUE(std::all_of(track.begin(), track.end(), [](int16_t s) { return s == 0; }));
}

TEST_F(SungVoices, ATextStaffWithoutSpeechIsSung) {
  StaffHandle staff = Song({"Bonjour. Comment vas-tu? Bien"}, kLyricsLineStaff);
  (*staff)->speech.speechOn = 1;
  probe_.speed = 1000;
  SungVoiceHostProcs noSpeech = FakeHost();
  noSpeech.RenderSpeechToSamples = nullptr;
  ScopedSungVoiceHost host(noSpeech);
  ComputeSungVoices(score(), false);
  EXPECT_EQ(1u, VoiceLines().size());
}

std::vector<std::string>* gAlerts = nullptr;

TEST_F(SungVoices, TheVoiceResourcesOpenFromItsDataFolderOrAreReportedMissing) {
  std::vector<std::string> alerts;
  gAlerts = &alerts;
  SungVoiceHostProcs procs = FakeHost();
  procs.AlertMessage = [](const char* text) { gAlerts->push_back(text); };
  ScopedSungVoiceHost host(procs);
  const std::string built = CAVELO_APP_DIR "/Chorivox/Data/";
  if (!std::filesystem::exists(built + "Chorivox.rsr")) GTEST_SKIP() << "no resources built in " << built;
  const std::string data = env_.App() + "Chorivox/Data/";
  EXPECT_FALSE(OpenSingerResources(false));
  ASSERT_EQ(1u, alerts.size());
  EXPECT_EQ("Can't find Chorivox resources, please install it.", alerts[0]);
  EXPECT_EQ("", GetVoiceString(kNoPhraseEndsString));
  EXPECT_EQ(1u, alerts.size()) << "quietly";
  // The main file alone: its language file is missing.
  std::filesystem::copy_file(built + "Chorivox.rsr", data + "Chorivox.rsr");
  EXPECT_FALSE(OpenSingerResources(false));
  ASSERT_EQ(2u, alerts.size());
  EXPECT_EQ("Can't find Chorivox language resources, please install it.", alerts[1]);
  for (const char* name : {"ChorivoxEnglish.rsr", "ChorivoxFrancais.rsr"})
    std::filesystem::copy_file(built + name, data + name);
  ASSERT_TRUE(OpenSingerResources(false));
  ASSERT_TRUE(OpenSingerResources(true));
  CloseSingerResources();
  // Still open once: the string comes from the language file.
  const std::string text = GetVoiceString(kNoPhraseEndsString);
  EXPECT_NE(std::string::npos, text.find("phrase")) << text;
  EXPECT_EQ("", GetVoiceString(99));
  CloseSingerResources();
  EXPECT_EQ(2u, alerts.size());
  // A spoken staff without phrase ends says so with that string.
  StaffHandle staff = Song({"good day how are you fine"}, kLyricsLineStaff);
  (*staff)->speech.speechOn = 1;
  probe_.speed = 1000;
  ComputeSungVoices(score(), false);
  ASSERT_EQ(3u, alerts.size());
  EXPECT_EQ(text, alerts[2]);
  gAlerts = nullptr;
}

}  // namespace
