#include "player/instance/mixer_strips.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "foundation/files/folder_table.h"
#include "foundation/files/temp_files.h"
#include "foundation/memory/memory.h"
#include "player/instance/player_instance.h"
#include "player/playlist/jukebox_list.h"
#include "player/playlist/play_list_entry.h"
#include "player/playlist/play_list_file.h"
#include "score/instruments/instrument_table.h"
#include "score/score_host.h"
#include "score/structure/staff_groups.h"
#include "support/score_builder.h"
#include "support/test_support.h"
#include "synth/effects/effect_channels.h"
#include "synth/render/output_config.h"
#include "synth/samples/audio_streams.h"
#include "synth/tracks/audio_tracks.h"
#include "synth/tracks/track_mix.h"
#include "synth/tracks/track_playback.h"

namespace {

InstrumentRecord* InstrumentOf(ScoreHandle score, StaffHandle staff) {
  return GetScoreInstrument(score, (*staff)->instrumentIndex);
}

// An instrument of the staff's own.
InstrumentRecord* OwnInstrument(ScoreHandle score, StaffHandle staff) {
  (*staff)->instrumentIndex = static_cast<int16_t>(AllocateInstrument(score));
  return InstrumentOf(score, staff);
}

// Three staves, the first two joined into one instrument under a group
// "Piano"; the third a violin. Every instrument has its own volume and pan.
class MixerStripsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* names[] = {"Right hand", "Left hand", "Violin"};
    for (int i = 0; i < 3; ++i) {
      staves[i] = score.AddStaff();
      std::snprintf((*staves[i])->name, sizeof (*staves[i])->name, "%s", names[i]);
      InstrumentRecord* instrument = OwnInstrument(score.score(), staves[i]);
      ASSERT_NE(instrument, nullptr);
      instrument->volumeEnabled = instrument->panEnabled = 1;
      instrument->volume = static_cast<int16_t>(100 + i);
      instrument->pan = static_cast<int16_t>(20 + 30 * i);
    }
    (*staves[0])->joinedToNext = 1;
    ASSERT_GE(AddStaffGroup(score.score(), kGroupBracket, 1, 0, 1, 0, "Piano", ""), 0);
    in = PlayerInstance{};
    in.document = score.document();
  }
  void TearDown() override { ReleaseMixerStrips(&in); }

  std::vector<uint8_t> Mutes() {
    std::vector<uint8_t> out;
    for (int32_t i = 0; i < CountMixerStrips(&in); ++i) out.push_back(GetMixerStrips(&in)[i].muted);
    return out;
  }

  ScoreBuilder score;
  StaffHandle staves[3]{};
  PlayerInstance in;
};

TEST_F(MixerStripsTest, JoinedStavesShareARowUnderTheGroupsName) {
  ASSERT_TRUE(BuildMixerStrips(&in));
  ASSERT_EQ(CountMixerStrips(&in), 3);
  EXPECT_EQ(in.hasJoinedStaves, 1);
  const MixerStrip* s = GetMixerStrips(&in);
  EXPECT_EQ(s[1].continuation, 1);
  EXPECT_EQ(s[2].continuation, 0);
  EXPECT_EQ(CountMixerRows(&in), 2);
  EXPECT_EQ(FindShownStrip(&in, 0), 0);
  EXPECT_EQ(FindShownStrip(&in, 1), 2);
  EXPECT_EQ(FindShownStrip(&in, 2), -1);
  EXPECT_STREQ(s[0].groupName, "Piano");
  EXPECT_STREQ(s[0].name, "Right hand");
  EXPECT_STREQ(s[2].groupName, "Violin");
  // One row per staff.
  in.showAllStaves = 1;
  RefreshMixerShown(&in);
  EXPECT_EQ(CountMixerRows(&in), 3);
  EXPECT_EQ(FindShownStrip(&in, 1), 1);
}

TEST_F(MixerStripsTest, TheSecondStaffFollowsTheFirstsSettings) {
  BuildMixerStrips(&in);
  MixerStrip* s = GetMixerStrips(&in);
  s[0].volume = 40;
  s[0].pan = 10;
  ApplyMixerStrips(&in);
  for (int i : {0, 1}) {
    EXPECT_EQ((*staves[i])->volume, 40) << i;
    EXPECT_EQ(InstrumentOf(score.score(), staves[i])->volume, 40) << i;
  }
  // The pan moves by as much as the row's: the hands keep their sides.
  EXPECT_EQ((*staves[0])->pan, 10);
  EXPECT_EQ((*staves[1])->pan, 40);
  EXPECT_EQ((*staves[2])->volume, 102);
  s[0].muted = 1;
  ApplyMixerStrips(&in);
  EXPECT_EQ((*staves[0])->playEnabled, 0);
  EXPECT_EQ((*staves[1])->playEnabled, 0);
  EXPECT_EQ((*staves[1])->playActive, 0);
  EXPECT_EQ((*staves[2])->playEnabled, 1);
  // Each staff on its own once grouping is off.
  in.showAllStaves = 1;
  RefreshMixerShown(&in);
  s[0].muted = 0;
  s[1].muted = 1;
  ApplyMixerStrips(&in);
  EXPECT_EQ((*staves[0])->playEnabled, 1);
  EXPECT_EQ((*staves[1])->playEnabled, 0);
}

TEST_F(MixerStripsTest, BuiltValuesComeFromTheInstrumentsAndAreKeptInRange) {
  struct Case {
    uint8_t volumeSet, panSet;
    int16_t volume, pan;
    uint8_t plays;
    int16_t wantVolume, wantPan;
    uint8_t wantMuted;
  };
  const Case cases[] = {
      {1, 1, 90, 30, 1, 90, 30, 0},  {0, 0, 90, 30, 1, 127, 64, 0}, {1, 1, 300, 200, 1, 127, 127, 0},
      {1, 1, -5, -9, 0, 0, 0, 1},    {1, 0, 0, 30, 0, 0, 64, 1},
  };
  for (const Case& c : cases) {
    ReleaseMixerStrips(&in);
    InstrumentRecord* violin = InstrumentOf(score.score(), staves[2]);
    violin->volumeEnabled = c.volumeSet;
    violin->panEnabled = c.panSet;
    violin->volume = c.volume;
    violin->pan = c.pan;
    (*staves[2])->playEnabled = c.plays;
    BuildMixerStrips(&in);
    ASSERT_EQ(CountMixerStrips(&in), 3);
    const MixerStrip& s = GetMixerStrips(&in)[2];
    EXPECT_EQ(s.volume, c.wantVolume) << c.volume;
    EXPECT_EQ(s.pan, c.wantPan) << c.pan;
    EXPECT_EQ(s.muted, c.wantMuted);
    EXPECT_EQ(s.savedVolume, s.volume);
    EXPECT_EQ(s.savedPan, s.pan);
    EXPECT_EQ(s.savedMuted, s.muted);
  }
}

TEST_F(MixerStripsTest, HiddenTempoAndPlaybackStavesGetNoStrip) {
  StaffHandle tempo = score.AddStaff(kTempoStaff);
  StaffHandle hidden = score.AddStaff();
  (*hidden)->visible = 0;
  StaffHandle copy = score.AddStaff();
  (*copy)->generatedTag = 4;
  StaffHandle track = score.AddStaff(kAudioTrackStaff);
  (*track)->audioTrack.trackVolume = 77;
  (*track)->trackPan = 5;
  ASSERT_TRUE(tempo && hidden && copy && track);
  BuildMixerStrips(&in);
  ASSERT_EQ(CountMixerStrips(&in), 4);
  const MixerStrip& s = GetMixerStrips(&in)[3];
  EXPECT_EQ(s.staffNumber, (*track)->index);
  EXPECT_EQ(s.volume, 77);
  EXPECT_EQ(s.pan, 5);
  EXPECT_EQ(s.stripNumber, 3);
  // The track's own level is what the mixer moves.
  GetMixerStrips(&in)[3].volume = 12;
  ApplyMixerStrips(&in);
  EXPECT_EQ((*track)->audioTrack.trackVolume, 12);
}

// A sung staff sounds through its voice track, computed once and then kept:
// the strip's level reaches the track at once, in whatever order the levels
// come, and an ordinary staff's track fields stay as they were.
TEST_F(MixerStripsTest, ASungStaffsVoiceTrackTakesItsStripsLevel) {
  StaffHandle sung = score.AddStaff();
  ASSERT_NE(sung, nullptr);
  InstrumentRecord* instrument = OwnInstrument(score.score(), sung);
  ASSERT_NE(instrument, nullptr);
  instrument->volumeEnabled = 1;
  instrument->volume = 90;
  (*sung)->sungVoice = 1;
  (*sung)->audioTrack.trackVolume = 90;  // the level the voice was computed with
  (*staves[2])->audioTrack.trackVolume = 33;
  ASSERT_TRUE(BuildMixerStrips(&in));
  ASSERT_EQ(CountMixerStrips(&in), 4);
  MixerStrip* s = GetMixerStrips(&in);
  ASSERT_EQ(s[3].staffNumber, (*sung)->index);
  for (int16_t level : {0, 127, 0, 64, 1}) {
    SCOPED_TRACE(level);
    s[3].volume = level;
    s[2].volume = static_cast<int16_t>(127 - level);
    ApplyMixerStrips(&in);
    EXPECT_EQ((*sung)->audioTrack.trackVolume, level);
    EXPECT_EQ(InstrumentOf(score.score(), sung)->volume, level);
    EXPECT_EQ((*staves[2])->audioTrack.trackVolume, 33);
    EXPECT_EQ((*staves[2])->volume, 127 - level);
  }
  // Muted, it falls silent by not playing; its level waits for the unmute.
  s[3].muted = 1;
  s[3].volume = 50;
  ApplyMixerStrips(&in);
  EXPECT_EQ((*sung)->playEnabled, 0);
  s[3].muted = 0;
  ApplyMixerStrips(&in);
  EXPECT_EQ((*sung)->playEnabled, 1);
  EXPECT_EQ((*sung)->audioTrack.trackVolume, 50);
}

TEST_F(MixerStripsTest, ShiftClickSetsEveryOtherStripToTheOppositeMute) {
  struct Case {
    std::vector<uint8_t> before;
    int32_t strip;
    std::vector<uint8_t> after;
  };
  const Case cases[] = {
      {{0, 0, 0}, 2, {1, 1, 0}},  // solo
      {{1, 1, 0}, 2, {1, 1, 0}},  // again on the same unmuted strip: the same
      {{1, 1, 0}, 0, {1, 0, 0}},  // on a muted strip: the others play
      {{0, 1, 1}, 1, {0, 1, 0}},
  };
  BuildMixerStrips(&in);
  in.showAllStaves = 1;
  RefreshMixerShown(&in);
  for (const Case& c : cases) {
    for (int i = 0; i < 3; ++i) GetMixerStrips(&in)[i].muted = c.before[i];
    ASSERT_TRUE(SoloMixerStrip(&in, c.strip));
    EXPECT_EQ(Mutes(), c.after) << c.strip;
    ApplyMixerStrips(&in);
    for (int i = 0; i < 3; ++i) EXPECT_EQ((*staves[i])->playEnabled, c.after[i] ? 0 : 1);
  }
  EXPECT_FALSE(SoloMixerStrip(&in, 3));
  EXPECT_FALSE(SoloMixerStrip(&in, -1));
}

TEST_F(MixerStripsTest, ResetRestoresTheSavedValuesOfEveryRow) {
  BuildMixerStrips(&in);
  EXPECT_FALSE(MixerDiffers(&in));
  // The violin is the second row but the third strip.
  MixerStrip* s = GetMixerStrips(&in);
  s[2].volume = 3;
  s[2].pan = 128;
  s[2].muted = 1;
  s[0].pan = 0;
  ApplyMixerStrips(&in);
  EXPECT_EQ((*staves[2])->playEnabled, 0);
  EXPECT_TRUE(MixerDiffers(&in));
  RestoreMixerStrips(&in);
  EXPECT_FALSE(MixerDiffers(&in));
  EXPECT_EQ(s[2].volume, 102);
  EXPECT_EQ(s[2].pan, 80);
  EXPECT_EQ(s[0].pan, 20);
  EXPECT_EQ((*staves[2])->playEnabled, 1);
  EXPECT_EQ((*staves[2])->volume, 102);
  EXPECT_EQ((*staves[1])->pan, 50);
}

TEST_F(MixerStripsTest, KeptStripsNamingAMissingStaffAreBuiltAgain) {
  BuildMixerStrips(&in);
  GetMixerStrips(&in)[0].volume = 9;
  // Still fits: kept.
  BuildMixerStrips(&in);
  EXPECT_EQ(GetMixerStrips(&in)[0].volume, 9);
  for (int16_t bad : {int16_t{3}, int16_t{-1}, int16_t{32767}}) {
    GetMixerStrips(&in)[1].staffNumber = bad;
    std::snprintf(GetMixerStrips(&in)[1].name, kMixerStripNameSize, "stale");
    ApplyMixerStrips(&in);  // a strip without its staff is passed over
    BuildMixerStrips(&in);
    ASSERT_EQ(CountMixerStrips(&in), 3);
    EXPECT_EQ(GetMixerStrips(&in)[1].staffNumber, 1);
    EXPECT_STREQ(GetMixerStrips(&in)[1].name, "Left hand");
  }
  // Strips of another tune: the staff numbers fit, the staves are others.
  std::snprintf(GetMixerStrips(&in)[2].name, kMixerStripNameSize, "Flute");
  GetMixerStrips(&in)[2].muted = 1;
  BuildMixerStrips(&in);
  EXPECT_STREQ(GetMixerStrips(&in)[2].name, "Violin");
  EXPECT_EQ(GetMixerStrips(&in)[2].muted, 0);
}

// The strips go into the current entry, through the writer and the reader,
// and back onto the staves of a fresh load.
TEST_F(MixerStripsTest, StripsTravelWithThePlayListFile) {
  TempFolder temp;
  const std::string folder = temp.path() + "/";
  ResetFolderTableForTesting(temp.path());
  JukeboxList list{}, other{};
  ResetJukeboxList(&list);
  ResetJukeboxList(&other);
  std::snprintf(list.folderPath, sizeof list.folderPath, "%s", folder.c_str());
  PlayListEntry e;
  std::memset(&e, 0, sizeof e);
  std::snprintf(e.fileName, sizeof e.fileName, "two.mid");
  std::snprintf(e.folderPath, sizeof e.folderPath, "%s", folder.c_str());
  ASSERT_TRUE(InsertPlayListEntry(0, &e, &list));
  ASSERT_TRUE(InsertPlayListEntry(1, &e, &list));
  list.currentEntry = 1;

  // Strips taken from another entry (another file) are never stored here.
  PlayListEntry stranger = e;
  std::snprintf(stranger.fileName, sizeof stranger.fileName, "three.mid");
  TakeEntryMixerStrips(&in, &stranger);
  BuildMixerStrips(&in);
  SaveMixerStripsToEntry(&in, &list);
  EXPECT_EQ(GetPlayListEntry(&list, 1)->mixerStrips, nullptr);
  // Nor strips of no entry at all.
  FreeInstanceMixerStrips(&in);
  BuildMixerStrips(&in);
  StoreMixerStripsInEntry(&in, &list);
  EXPECT_EQ(GetPlayListEntry(&list, 1)->mixerStrips, nullptr);

  TakeEntryMixerStrips(&in, GetPlayListEntry(&list, 1));
  BuildMixerStrips(&in);
  MixerStrip* s = GetMixerStrips(&in);
  s[2].muted = 1;
  s[2].volume = 64;
  s[0].pan = 0;
  KeepMixerPerEntry = false;
  SaveMixerStripsToEntry(&in, &list);
  EXPECT_EQ(GetPlayListEntry(&list, 1)->mixerStrips, nullptr);
  KeepMixerPerEntry = true;
  SaveMixerStripsToEntry(&in, &list);
  ASSERT_NE(GetPlayListEntry(&list, 1)->mixerStrips, nullptr);
  EXPECT_EQ(GetPlayListEntry(&list, 0)->mixerStrips, nullptr);

  const std::string path = folder + "mix.box";
  ASSERT_EQ(WriteJukeboxList(nullptr, path.c_str(), &list), 1);
  ASSERT_EQ(ReadJukeboxList(nullptr, path.c_str(), &other), 1) << PlayListFileError();
  const PlayListEntry* read = GetPlayListEntry(&other, 1);
  ASSERT_NE(read, nullptr);
  ASSERT_NE(read->mixerStrips, nullptr);
  ASSERT_EQ(GetHandleSize(read->mixerStrips), 3 * static_cast<int32_t>(sizeof(MixerStrip)));
  const MixerStrip* back = reinterpret_cast<const MixerStrip*>(*read->mixerStrips);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(back[i].staffNumber, s[i].staffNumber);
    EXPECT_EQ(back[i].volume, s[i].volume);
    EXPECT_EQ(back[i].pan, s[i].pan);
    EXPECT_EQ(back[i].muted, s[i].muted);
    EXPECT_EQ(back[i].savedVolume, s[i].savedVolume);
    EXPECT_EQ(back[i].savedMuted, s[i].savedMuted);
    EXPECT_STREQ(back[i].name, s[i].name);
    EXPECT_STREQ(back[i].groupName, s[i].groupName);
  }

  // A new load of the tune with the entry's strips.
  PlayerInstance fresh{};
  fresh.document = score.document();
  fresh.mixerStrips = DuplicateHandle(read->mixerStrips);
  BuildMixerStrips(&fresh);
  EXPECT_EQ(CountMixerRows(&fresh), 2);
  ApplyMixerStrips(&fresh);
  EXPECT_EQ((*staves[2])->playEnabled, 0);
  EXPECT_EQ((*staves[1])->pan, 30);
  EXPECT_TRUE(MixerDiffers(&fresh));
  ReleaseMixerStrips(&fresh);

  DisposeJukeboxListContents(&list);
  DisposeJukeboxListContents(&other);
  ResetFolderTableForTesting("");
}

// The mix through the track mixer, as playback renders it: a sung staff whose
// voice (a C5 tone) was computed ahead at full level, against an accompaniment
// track (an E2 tone). Each pass sets the strips, opens the channels and renders
// a fifth of a second; the side turned to 0 is at least 30 dB under its level
// in the other pass, whichever pass comes first.
class SungMixRender : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTempFolderForTesting(folder_.path());
    b_.Measures(4);
    (*b_.score())->tempo = 120;
    voice_ = Tone(b_.AddStaff(), 523.25);
    (*voice_)->sungVoice = 1;
    accompaniment_ = Tone(b_.AddStaff(kAudioTrackStaff), 82.41);
    b_.Refresh();
    in_.document = b_.document();
    ASSERT_TRUE(BuildMixerStrips(&in_));
    ASSERT_EQ(CountMixerStrips(&in_), 2);
  }
  void TearDown() override {
    CloseEffectChannels();
    ReleaseMixerStrips(&in_);
    ResetFluxTableForTesting();
    ResetTempFilesForTesting();
    SetTempFolderForTesting("");
  }
  StaffHandle Tone(StaffHandle staff, double hz) {
    (*staff)->IsPlayable = 1;
    (*staff)->playEnabled = 1;
    const int32_t id = CreateFlux("T", 0, 1, 44100, 16);
    std::vector<int16_t> samples(44100);
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<int16_t>(12000 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 44100));
    WriteFluxNatif(samples.data(), static_cast<int32_t>(samples.size()), id);
    AudioTrackFields& a = (*staff)->audioTrack;
    a.trackStream = static_cast<int16_t>(id);
    a.trackRate = 44100;
    a.trackBits = 16;
    a.trackVolume = 127;
    return staff;
  }
  // The RMS in dB of each channel's front over 40 chunks at the levels.
  std::pair<double, double> Pass(int16_t voiceLevel, int16_t accompanimentLevel) {
    MixerStrip* s = GetMixerStrips(&in_);
    s[0].volume = voiceLevel;
    s[1].volume = accompanimentLevel;
    ApplyMixerStrips(&in_);
    DigitalOutputConfig config = GetDigitalOutputConfig();
    config.RateCode = EncodeSampleRate(44100);
    config.Quality = 1;
    EXPECT_EQ(OpenEffectChannels(b_.score(), &config), 1);
    double sums[2] = {0, 0};
    int32_t frames = 0;
    RefillAudioTrackBuffers();
    for (int32_t chunk = 0; chunk < 40; ++chunk) {
      const int32_t n = Mixer().chunkFrames;
      for (int32_t k : {0, 1}) {
        const EffectChannel& c = Mixer().channels[k + 1];
        if (!c.MixBuffer || !MixDigitalTracks(k + 1, 100, 30)) continue;
        for (int32_t i = 0; i < n; ++i) sums[k] += std::pow(static_cast<double>(c.MixBuffer[3 * n + i]), 2);
      }
      frames += n;
    }
    CloseEffectChannels();
    auto db = [frames](double sum) { return 10 * std::log10(sum / std::max(1, frames) + 1e-30); };
    return {db(sums[0]), db(sums[1])};
  }
  TempFolder folder_;
  ScoreBuilder b_;
  StaffHandle voice_ = nullptr, accompaniment_ = nullptr;
  PlayerInstance in_;
  ScopedTrackPlayback host_{{.TracksSound = [] { return true; }}};
  ScopedScoreVoice sung_{{.IsSungStaff = [](StaffHandle staff) { return (*staff)->sungVoice != 0; }}};
};

TEST_F(SungMixRender, EachEndSilencesItsSideInEitherOrder) {
  for (bool voiceFirst : {true, false}) {
    SCOPED_TRACE(voiceFirst ? "voice silenced first" : "accompaniment silenced first");
    std::pair<double, double> noVoice, noAccompaniment;
    if (voiceFirst) {
      noVoice = Pass(0, 127);
      noAccompaniment = Pass(127, 0);
    } else {
      noAccompaniment = Pass(127, 0);
      noVoice = Pass(0, 127);
    }
    EXPECT_GT(noAccompaniment.first, 100.0);  // the voice sounds
    EXPECT_GT(noVoice.second, 100.0);         // the accompaniment sounds
    EXPECT_GE(noAccompaniment.first - noVoice.first, 30.0);
    EXPECT_GE(noVoice.second - noAccompaniment.second, 30.0);
  }
}

}  // namespace
