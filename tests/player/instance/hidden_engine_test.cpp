/*
 * Drives the hidden player from file to playback without a sound device, then checks what it
 * leaves in the song record, the digital output configuration and the alerts. A test opens or
 * plays a file, which replaces the song held by HiddenEngineDocument, and reads the result through
 * Song(). The song, the output configuration, PlayerVolume, the play ranges and the loop setting
 * live outside the fixture and outlast a test, so TearDown puts them back. Several tests call a
 * setter both before and after a song is open, because the two cases have different results.
 */
#include "player/instance/hidden_engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "engraving/engraving_init.h"
#include "foundation/files/layer_folders.h"
#include "foundation/host/host_procs.h"
#include "foundation/memory/memory.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "import/musicxml/musicxml_import.h"
#include "notation/notation_init.h"
#include "playback/devices/digital_output.h"
#include "playback/metronome.h"
#include "playback/transport.h"
#include "player/instance/player_instance.h"
#include "player/player_state.h"
#include "score/instruments/instrument_table.h"
#include "score/score_record.h"
#include "score/staff_record.h"
#include "score/time/measure_table.h"
#include "score/time/tempo_map.h"
#include "support/player_engine_layers.h"
#include "support/test_support.h"
#include "synth/render/output_config.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"
#include "voice/voice_init.h"

namespace {

const std::string kImportFixtures = std::string(CAVELO_SOURCE_DIR) + "/tests/import/fixtures";
const std::string kMidi = kImportFixtures + "/midi_file/format1.mid";
const std::string kTwoParts = kImportFixtures + "/musicxml-suite/41a-MultiParts-Partorder.xml";

// Reads in binary so that byte counts are exact, which the tests that cut a file at a given length
// rely on. A path that cannot be opened gives an empty string, not a failure.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class HiddenEngine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { BringUpEngineLayersOnce(); }
  void SetUp() override {
    // The sound and effect settings are looked up beside the layer's system
    // file; an empty one lets them find nothing.
    std::ofstream(layer_.File("WInit.rsr")).flush();
    // The WOXEL variable is already set here, since the fixture's members are constructed before
    // SetUp runs. The reset comes before InitPlayerInstance so that the instance starts with this
    // test's own folder.
    ResetLayerFoldersForTesting();
    SetAudioOutputExternal(true);  // no device: nothing is heard
    InitPlayerInstance(nullptr);
    // Taken after InitPlayerInstance, so it holds the configuration as start-up left it. TearDown
    // and the output mode cases go back to this state.
    saved_ = GetDigitalOutputConfig();
  }
  void TearDown() override {
    // Playback stops before the next call removes the song it would be playing.
    StopPlayback(1);
    OpenFileIntoCurrentScore(nullptr, nullptr, "", 0, false);  // removes the hidden song
    // Negative numbers disarm a range. A range by bars can be set with no song open and is kept
    // for the next one, so without these calls it could reach into the following test.
    SetHiddenPlayRange(-1, -1, -1, -1);
    SetHiddenPlayRangeByBars(-1, -1, -1, -1);
    SetHiddenLoop(false);
    // The getter returns a reference, so this assignment overwrites the whole live configuration.
    GetDigitalOutputConfig() = saved_;
    PlayerVolume = 64;
    DisposeStaticPlayerInstance();
    SetAudioOutputExternal(false);
    ResetLayerFoldersForTesting();
  }
  // Reads the current handle afresh on each call. It is null before the first open and after a
  // refused one, so tests assert on it before dereferencing.
  static ScoreHandle Song() { return HiddenEngineDocument.currentScore; }
  TempFolder layer_;
  // Must stay below layer_: members are initialised in the order of declaration, and this one
  // reads layer_.path(). Destruction runs in reverse, so the variable is released before the
  // folder.
  ScopedEnv woxel_{"WOXEL", layer_.path()};
  DigitalOutputConfig saved_;
  AlertRecorder alerts_;
  TempFolder folder_;
};

TEST_F(HiddenEngine, DefaultAudioSettingsAreTheProgramsOwn) {
  // The fields checked below first get values different from the expected defaults, so a field
  // that SetDefaultAudioSettings skipped would show.
  DigitalOutputConfig& c = GetDigitalOutputConfig();
  c.RateCode = EncodeSampleRate(22050);
  c.BitsPerSample = 8;
  c.ChannelCode = 0;
  c.SpeakerMask = 1;
  c.VoiceCount = 8;
  c.Quality = 2;
  c.EffectsOn = 0;
  c.Tuning = 4300;
  ApplyLatencyPreset(&c, 2);
  SetDefaultAudioSettings();
  // Only the latency fields are compared with this copy. They come from preset 0, while the live
  // configuration was just given preset 2.
  DigitalOutputConfig expected;
  ApplyLatencyPreset(&expected, 0);
  // The rate sits in the upper 16 bits: 0xAC44 is 44100, and the lower half is zero.
  EXPECT_EQ(c.RateCode, 0xAC440000u);
  EXPECT_EQ(c.BitsPerSample, 16);
  EXPECT_EQ(c.ChannelCode, 1);
  EXPECT_EQ(c.SpeakerMask, 3u);
  EXPECT_EQ(c.VoiceCount, 32);
  EXPECT_EQ(c.Quality, 1u);
  EXPECT_EQ(c.EffectsOn, 1);
  EXPECT_EQ(c.Tuning, 4400);
  EXPECT_EQ(c.LatencyMs, expected.LatencyMs);
  EXPECT_EQ(c.OutputLatencyMs, expected.OutputLatencyMs);
}

TEST_F(HiddenEngine, FilesOpenByKindAndTheKindsWithoutAReaderAreRefused) {
  ASSERT_EQ(OpenFileIntoCurrentScore(kMidi.c_str(), nullptr, "", 0, false), 1) << HiddenEngineError();
  ASSERT_NE(Song(), nullptr);
  EXPECT_EQ(LoadKind, -1);
  EXPECT_EQ((*Song())->document, &HiddenEngineDocument);
  // Opened with the MIDI song still loaded: an open replaces the current song, with no separate
  // close needed.
  ASSERT_EQ(OpenFileIntoCurrentScore(kTwoParts.c_str(), nullptr, "", 0, false), 1) << HiddenEngineError();
  EXPECT_GE((*Song())->staffCount, 2);
  // An audio file that cannot be read is refused; the song opened before is
  // removed all the same.
  const std::string sound = folder_.File("tune.wav");
  // The temporary stream is destroyed at the end of the statement, so the four bytes are on disk
  // before the open below. The same holds for the cut MIDI file.
  std::ofstream(sound) << "RIFF";
  EXPECT_EQ(OpenFileIntoCurrentScore(sound.c_str(), nullptr, "", 0, false), 0);
  EXPECT_STREQ(HiddenEngineError(), ("Error. Can't play file '" + sound + "'").c_str());
  EXPECT_EQ(Song(), nullptr);
  const std::string damaged = folder_.File("cut.mid");
  // With the standard 14-byte header and 8-byte track header, 30 bytes leave only 8 bytes of track
  // data. This is refused outright, unlike a file that lacks just its last 3 bytes, which is
  // played in part.
  std::ofstream(damaged) << FileText(kMidi).substr(0, 30);
  EXPECT_EQ(OpenFileIntoCurrentScore(damaged.c_str(), nullptr, "", 0, false), 0);
  EXPECT_EQ(Song(), nullptr);
  EXPECT_EQ(OpenFileIntoCurrentScore(folder_.File("absent.mid").c_str(), nullptr, "", 0, false), 0);
  // Special files of each kind are refused at once (the alarm ends an open
  // that would block), with the tools' words.
  alarm(20);
  // Opening a FIFO to read blocks until a writer appears, and /dev/zero never reaches an end. Both
  // names end in .mid, so the extension alone would let them through to the MIDI reader.
  ASSERT_EQ(mkfifo(folder_.File("fifo.mid").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", folder_.File("zero.mid").c_str()), 0);
  for (const char* name : {"fifo.mid", "zero.mid"}) {
    EXPECT_EQ(OpenFileIntoCurrentScore(folder_.File(name).c_str(), nullptr, "", 0, false), 0) << name;
    EXPECT_NE(std::string(HiddenEngineError()).find("not a regular file"), std::string::npos) << HiddenEngineError();
  }
  // Cancels the pending alarm, which would otherwise end the whole test process during a later
  // test.
  alarm(0);
  // A stereo WAV file is a song of two audio-track staves.
  const std::string wav = std::string(CAVELO_SOURCE_DIR) + "/tests/import/fixtures/audio_files/pcm16-stereo-44k.wav";
  ASSERT_EQ(OpenFileIntoCurrentScore(wav.c_str(), nullptr, "", 0, false), 1) << HiddenEngineError();
  ASSERT_NE(Song(), nullptr);
  ASSERT_EQ((*Song())->staffCount, 2);
  for (int16_t i = 0; i < 2; ++i) EXPECT_EQ((*(*Song())->staves[i])->kind, 10u);
}

// A file the reader could read only in part plays what it holds, and the
// player's error alert names the file and says what is missing, once a run.
TEST_F(HiddenEngine, AFileReadInPartIsPlayedAndTheUserIsTold) {
  // The alerts of reads in part (the playback's own, a missing instrument table, are not counted).
  const auto told = [this] {
    // Built anew from the recorder on each call, so told() always reflects the alerts so far.
    std::vector<std::string> out;
    for (const std::string& a : alerts_.alerts)
      if (a.find(" could not be read whole:") != std::string::npos) out.push_back(a);
    return out;
  };
  const std::string cut = kImportFixtures + "/audio_cut/";
  const struct {
    std::string path;
    const char* told;  // the alert's second line begins so
  } cases[] = {
      {cut + "pcm16-stereo-44k-cut15.wav", "The file is cut short: it holds 15 %"},
      {cut + "full-scale-44k-128-noinfo-cut5.mp3", "The file is cut short: it ends inside a frame"},
      {cut + "powermanga-music-menu-cut10.ogg", "The file is cut short: it ends before its last page"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Starts the count afresh for this file. The recorder is not what keeps a file from being told
    // of twice; the player remembers that itself.
    alerts_.alerts.clear();
    ASSERT_EQ(OpenFileIntoCurrentScore(c.path.c_str(), nullptr, "", 0, false), 1) << HiddenEngineError();
    ASSERT_NE(Song(), nullptr);
    ASSERT_EQ(told().size(), 1u) << ::testing::PrintToString(alerts_.alerts);
    const std::string name = c.path.substr(c.path.rfind('/') + 1);
    // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
    // message after c.told is left free.
    EXPECT_EQ(told()[0].rfind("\"" + name + "\" could not be read whole:\n" + c.told, 0), 0u)
        << told()[0];
    // Opened again, it is not told again.
    ASSERT_EQ(OpenFileIntoCurrentScore(c.path.c_str(), nullptr, "", 0, false), 1);
    // The alerts were not cleared between the two opens, so a repeated alert would make this 2.
    EXPECT_EQ(told().size(), 1u);
  }
  // A whole file is not told of.
  alerts_.alerts.clear();
  ASSERT_EQ(OpenFileIntoCurrentScore(kMidi.c_str(), nullptr, "", 0, false), 1);
  const std::string whole = kImportFixtures + "/audio_files/pcm16-stereo-44k.wav";
  ASSERT_EQ(OpenFileIntoCurrentScore(whole.c_str(), nullptr, "", 0, false), 1);
  EXPECT_TRUE(told().empty()) << ::testing::PrintToString(alerts_.alerts);
  // A MIDI file cut in its track.
  const std::string damaged = folder_.File("short.mid");
  const std::string bytes = FileText(kMidi);
  // A standard MIDI track closes with a three-byte end-of-track event. Dropping the last 3 bytes
  // leaves the track's stated length 3 bytes beyond the end of the file, while the notes before it
  // remain.
  std::ofstream(damaged, std::ios::binary) << bytes.substr(0, bytes.size() - 3);
  ASSERT_EQ(OpenFileIntoCurrentScore(damaged.c_str(), nullptr, "", 0, false), 1) << HiddenEngineError();
  ASSERT_EQ(told().size(), 1u) << ::testing::PrintToString(alerts_.alerts);
  EXPECT_EQ(told()[0],
            "\"short.mid\" could not be read whole:\nA track is longer than the file and ends where the file does");
}

TEST_F(HiddenEngine, BytesInMemoryAreMusicXmlWhateverTheName) {
  const std::string xml = FileText(kTwoParts);
  // The handle has exactly the size of the text, with no terminating zero. The test still owns it
  // after the open and disposes of it at the end.
  Handle bytes = NewHandleTagged(static_cast<int32_t>(xml.size()), MakeTag("test"));
  std::memcpy(*bytes, xml.data(), xml.size());
  EXPECT_EQ(OpenFileIntoCurrentScore("downloaded.bin", bytes, "", 0, false), 1) << HiddenEngineError();
  EXPECT_NE(Song(), nullptr);
  DisposeHandle(bytes);
}

TEST_F(HiddenEngine, MidiOutputAnswersZeroAfterLoading) {
  // A rate other than the 44100 default, so that a change made by the "midi" mode would be seen.
  GetDigitalOutputConfig().RateCode = EncodeSampleRate(22050);
  EXPECT_EQ(PlayFile(kMidi.c_str(), nullptr, "", 0, "midi", -1, -1, 0, false, false), 0);
  EXPECT_NE(Song(), nullptr);
  EXPECT_EQ(GetDigitalOutputConfig().RateCode, EncodeSampleRate(22050));  // the output is not touched
  // With neither a path nor bytes there is nothing to play, and the answer is 0 for a digital mode
  // too.
  EXPECT_EQ(PlayFile(nullptr, nullptr, "", 0, "DIGIT_QUALITE", -1, -1, 0, false, false), 0);
}

TEST_F(HiddenEngine, OutputModesSetTheDigitalOutput) {
  // Mode names match in either case. An empty mode leaves the configuration alone as
  // DIGIT_NO_TOUCH does, while an unknown one keeps the rate but sets latency preset 1.
  const struct {
    const char* mode;
    int32_t rate;
    int32_t latencyPreset;  // -1: the configuration as it was
  } cases[] = {
      {"DIGIT_QUALITE_OPTIMISE", 44100, 2},
      {"digit_qualite", 44100, 0},
      {"DIGIT_VITESSE", 22050, 0},
      {"DIGIT_NO_TOUCH", 11025, -1},
      {"", 11025, -1},
      {"anything", 11025, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    DigitalOutputConfig& output = GetDigitalOutputConfig();
    // Each case starts from the same state, so no mode inherits from the one before. No mode in
    // the table sets 11025 or preset 3, so finding them afterwards means the field was not
    // touched.
    output = saved_;
    output.RateCode = EncodeSampleRate(11025);
    ApplyLatencyPreset(&output, 3);
    // Copied before PlayFile runs. For a preset of -1 it stays as it is and so stands for the
    // untouched configuration.
    DigitalOutputConfig expected = output;
    if (c.latencyPreset >= 0) ApplyLatencyPreset(&expected, c.latencyPreset);
    PlayFile(kMidi.c_str(), nullptr, "", 0, c.mode, -1, -1, 0, false, false);
    StopPlayback(1);
    EXPECT_EQ(DecodeSampleRate(output.RateCode), c.rate);
    EXPECT_EQ(output.LatencyMs, expected.LatencyMs);
    EXPECT_EQ(output.OutputLatencyMs, expected.OutputLatencyMs);
  }
}

TEST_F(HiddenEngine, PlayFileTakesItsOverrides) {
  // After the mode come the volume and the tempo, where -1 means no override. The first flag
  // switches the metronome on.
  PlayFile(kMidi.c_str(), nullptr, "", 0, "DIGIT_NO_TOUCH", 90, -1, 0, true, false);
  StopPlayback(1);
  EXPECT_EQ(PlayerVolume, 90);
  ASSERT_NE(Song(), nullptr);
  EXPECT_EQ((*Song())->metronomeOn, 1);
  PlayFile(kMidi.c_str(), nullptr, "", 0, "DIGIT_NO_TOUCH", -1, 150, 0, false, false);
  StopPlayback(1);
  EXPECT_EQ(PlayerVolume, 90);  // a volume below 0 keeps it
  EXPECT_EQ((*Song())->tempo, 150);
  EXPECT_EQ((*Song())->metronomeOn, 0);
}

TEST_F(HiddenEngine, TranspositionCountsFromTheInstrumentsOwn) {
  ASSERT_EQ(OpenFileIntoCurrentScore(kTwoParts.c_str(), nullptr, "", 0, false), 1);
  ASSERT_GE((*Song())->instrumentCount, 2);
  InstrumentRecord* a = GetScoreInstrument(Song(), 0);
  InstrumentRecord* drums = GetScoreInstrument(Song(), 1);
  // The transposition is written before the first TransposeHiddenSong call, so -2 is what the
  // player takes as the instrument's own.
  a->used = 1;
  a->transposition = -2;
  drums->used = 1;
  drums->percussion = 1;
  drums->transposition = 0;
  TransposeHiddenSong(5);
  EXPECT_EQ(a->transposition, 3);
  TransposeHiddenSong(-1);  // from the instrument's own -2, not from 3
  EXPECT_EQ(a->transposition, -3);
  // Percussion is left out: its transposition stays 0 through the shifts of 5 and -1.
  EXPECT_EQ(drums->transposition, 0);
  TransposeHiddenSong(0);
  EXPECT_EQ(a->transposition, -2);
}

TEST_F(HiddenEngine, TheMetronomeVolumeAboveItsTopBoostsTheClicks) {
  ASSERT_EQ(OpenFileIntoCurrentScore(kMidi.c_str(), nullptr, "", 0, false), 1);
  ScoreHandle song = Song();
  CreateMetronomeInstruments(song);
  ASSERT_GT(SetUpMetronomeStaves(song), 0);
  StaffHandle click = nullptr;
  // Stops at the first staff carrying the metronome tag; the staves are told apart by this tag,
  // not by position.
  for (int32_t i = 0; i < (*song)->staffCount && !click; ++i)
    if ((*GetScoreStaff(song, i))->generatedTag == kMetronomeStaffTag) click = GetScoreStaff(song, i);
  ASSERT_NE(click, nullptr);
  InstrumentRecord* instrument = GetScoreInstrument(song, (*click)->instrumentIndex);
  InstrumentRecord* tune = GetScoreInstrument(song, (*GetScoreStaff(song, 0))->instrumentIndex);
  // If both staves shared one instrument, the closing check that the tune is unchanged would mean
  // nothing.
  ASSERT_NE(tune, instrument);
  const int16_t tuneVolume = tune->volume;
  const struct {
    // The volume stops at 127 and the excess becomes a velocity offset: 200 gives 127 and 73. The
    // later cases of 127 and 20 also show that an earlier boost is taken back to 0.
    int16_t volume, expectedVolume, boost;
  } cases[] = {{200, 127, 73}, {128, 127, 1}, {127, 127, 0}, {20, 20, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.volume);
    SetMetronomeVolume(c.volume);
    EXPECT_EQ(instrument->volumeEnabled, 1);
    EXPECT_EQ(instrument->volume, c.expectedVolume);
    EXPECT_EQ(instrument->velocityOffset, c.boost);
  }
  EXPECT_EQ(tune->volume, tuneVolume);  // the tune's own instruments are left alone
  EXPECT_EQ(tune->velocityOffset, 0);
}

TEST_F(HiddenEngine, TheRangeIsArmedOnlyWithASongAndAnEndAfterItsStart) {
  SetHiddenPlayRange(1, 1, 0, 1000);  // no song
  EXPECT_FALSE(IsHiddenRangeArmed());
  ASSERT_EQ(OpenFileIntoCurrentScore(kTwoParts.c_str(), nullptr, "", 0, false), 1);
  // An end equal to the start is an empty range and does not arm.
  SetHiddenPlayRange(1, 1, 2000, 2000);
  EXPECT_FALSE(IsHiddenRangeArmed());
  EXPECT_EQ((*Song())->orderMode, 0);
  SetHiddenPlayRange(1, 1, 100, 5000);
  EXPECT_TRUE(IsHiddenRangeArmed());
  int16_t first = 0, last = 0;
  int32_t start = 0, end = 0;
  EXPECT_TRUE(GetHiddenPlayRange(&first, &last, &start, &end));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(end, 5000);
  EXPECT_EQ((*Song())->orderMode, 1);
  EXPECT_EQ((*Song())->selStart, 100u);
  EXPECT_EQ((*Song())->selEnd, 5000u);
  // Parts count from 0 here, so part 1 is the second one. The selection stores a staff index,
  // hence the lookup through the part.
  StaffHandle second = FindStaffByXmlPart(Song(), 1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetScoreStaff(Song(), (*Song())->selFirstStaff), second);
  EXPECT_EQ(FindStaffByXmlPart(Song(), 40), nullptr);
  // A range that runs backwards does more than fail to arm: it also clears the one armed above.
  SetHiddenPlayRange(1, 1, 5000, 100);
  EXPECT_FALSE(IsHiddenRangeArmed());
  ApplyHiddenPlayRange(Song());
  EXPECT_EQ((*Song())->orderMode, 0);
}

TEST_F(HiddenEngine, TheRangeByBarsRunsFromTheFirstBarToTheEndOfTheLast) {
  SetHiddenPlayRangeByBars(0, 0, 1, 1);  // kept for a song to come
  EXPECT_FALSE(IsHiddenRangeArmed());
  ASSERT_EQ(OpenFileIntoCurrentScore(kTwoParts.c_str(), nullptr, "", 0, false), 1);
  // A range of bar 1 alone still has a length, since it ends where bar 2 starts.
  SetHiddenPlayRangeByBars(0, 1, 1, 1);
  ASSERT_TRUE(IsHiddenRangeArmed());
  const uint32_t barStart = static_cast<uint32_t>(GetMeasureStartTime(Song(), MeasureIndexFromBarNumber(Song(), 1)));
  const uint32_t nextStart = static_cast<uint32_t>(GetMeasureStartTime(Song(), MeasureIndexFromBarNumber(Song(), 2)));
  EXPECT_EQ((*Song())->selStart, barStart);
  EXPECT_EQ((*Song())->selEnd, nextStart);
  EXPECT_GT(nextStart, barStart);
  EXPECT_EQ((*Song())->orderMode, 1);
  SetHiddenPlayRangeByBars(-1, -1, -1, -1);
  EXPECT_FALSE(IsHiddenRangeArmed());
  EXPECT_EQ((*Song())->orderMode, 0);
}

TEST_F(HiddenEngine, TempoChangesNeedASongAndAPositiveTempo) {
  SetHiddenSongTempo(90);  // no song: nothing
  ASSERT_EQ(OpenFileIntoCurrentScore(kMidi.c_str(), nullptr, "", 0, false), 1);
  const uint16_t before = (*Song())->tempo;
  SetHiddenSongTempo(0);
  SetHiddenSongTempo(-5);
  EXPECT_EQ((*Song())->tempo, before);
  // The sum is an int, so it is cast to the parameter's type. Starting from the song's own tempo
  // makes the new value differ whatever the file holds.
  SetHiddenSongTempo(static_cast<int16_t>(before + 30));
  EXPECT_EQ((*Song())->tempo, before + 30);
  // The tempo map must follow as well as the song record's field.
  EXPECT_EQ(GetScoreBaseTempo(Song()), static_cast<float>(before + 30));
}

TEST_F(HiddenEngine, TheLoopFollowsTheSong) {
  // Set with no song open, the loop is kept and given to the song that PlayFile loads. The later
  // call with false changes the open song directly.
  SetHiddenLoop(true);
  ASSERT_EQ(PlayFile(kMidi.c_str(), nullptr, "", 0, "", -1, -1, 0, false, false) >= 0, true);
  StopPlayback(1);
  EXPECT_EQ((*Song())->loopPlayback, 1);
  SetHiddenLoop(false);
  EXPECT_EQ((*Song())->loopPlayback, 0);
}

}  // namespace
