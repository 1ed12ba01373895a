// The sung staves' set-up and the voice presets: octave shifts that keep the
// written pitch where a voice sings it, the default language, instruments turned down around the
// voices, and the preset files' defaults, legacy keys and repeated blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "score/instruments/instrument_table.h"
#include "support/score_builder.h"
#include "support/test_support.h"
#include "voice/sung_staves.h"
#include "voice/voice_init.h"
#include "voice/presets/voice_parameters.h"

namespace {

// Ticks in a quarter note. SungStaff uses it as each note's length and as the distance to the
// next, so its notes follow one another without gaps or overlaps.
constexpr int32_t Q = 40320;

// Builds staves that SetUpSungStaves accepts as sung, each with a used instrument record of known
// volume and pan. The current voice is shared between tests, so every test starts by resetting it;
// expectations such as timeShiftMax 15 depend on that.
class SungStaves : public ::testing::Test {
 protected:
  void SetUp() override {
    InitVoiceLayer();
    ResetVoiceParameters();
  }
  // A standard staff with lyrics switched on and its own instrument.
  StaffHandle SungStaff(ScoreBuilder& b, std::initializer_list<int32_t> pitches) {
    StaffHandle staff = b.AddStaff();
    int32_t t = 0;
    for (int32_t p : pitches) {
      b.Note(staff, t, p, Q);
      t += Q;
    }
    (*staff)->textBands.lyricsBandOn = 1;
    GiveInstrument(b, staff);
    return staff;
  }
  // The staff stores the record's index, which stays good when the instrument table moves. The
  // returned pointer does not: use it only until the next allocation, or look the record up again
  // by index.
  InstrumentRecord* GiveInstrument(ScoreBuilder& b, StaffHandle staff) {
    const int32_t index = AllocateInstrument(b.score());
    InstrumentRecord* r = GetScoreInstrument(b.score(), index);
    r->used = 1;
    r->volume = 127;
    r->pan = 30;
    (*staff)->instrumentIndex = static_cast<int16_t>(index);
    return r;
  }
};

// A positive shift raises the singing and a negative one lowers it. Pitches 86 to 96 with -1
// become 74 to 84, just reaching C6; 100 and 101 need -2, since one octave would leave them at 88
// and 89.
TEST_F(SungStaves, TheVoiceSingsTheWrittenOctaveWhereAVoiceCan) {
  const struct {
    // The list does not own its elements. They live as long as the cases array, so reading them in
    // the loop is valid, but a copy kept after the test would dangle.
    std::initializer_list<int32_t> pitches;
    int16_t shift;
  } cases[] = {
      {{48, 60}, 0},    // a tenor's range
      {{67, 79}, 0},    // a treble melody, G4 to G5, is not sung an octave low
      {{72, 84}, 0},    // up to C6
      {{36, 38}, 1},    // below E2
      {{86, 96}, -1},   // above C6
      {{100, 101}, -2},
      {{50, 110}, -1},  // wider than a voice: its middle, 80, toward middle C
      {{67, 67}, 0},    // one pitch
      {{}, 0},          // no notes
  };
  for (const auto& c : cases) {
    // A fresh score for each case, so a voiceSet flag left by the previous one cannot suppress the
    // set-up.
    ScoreBuilder b;
    StaffHandle staff = SungStaff(b, c.pitches);
    EXPECT_EQ(1, SetUpSungStaves(b.score(), false));
    EXPECT_EQ(1, (*staff)->sungVoice);
    EXPECT_EQ(1, (*staff)->voiceSet);
    EXPECT_EQ(3, (*staff)->voiceLanguage) << "without lyrics a sung staff sings in language 3";
    // The lines below dereference this pointer, so a null one must end the test here, at the cost
    // of the remaining cases.
    ASSERT_NE(nullptr, StaffVoiceParametersOf(staff));
    EXPECT_EQ(c.shift, StaffVoiceParametersOf(staff)->decalageOctave);
    // Once set, the settings stay: a second set-up changes nothing.
    StaffVoiceParametersOf(staff)->decalageOctave = 5;
    EXPECT_EQ(0, SetUpSungStaves(b.score(), false));
    // No case expects a shift of 5, so a recomputed value would show.
    EXPECT_EQ(5, StaffVoiceParametersOf(staff)->decalageOctave);
  }
}

TEST_F(SungStaves, OtherInstrumentsPlayAtFortyPercentAroundAVoice) {
  ScoreBuilder b;
  StaffHandle sung = SungStaff(b, {60, 62});
  StaffHandle accompaniment = b.AddStaff();
  b.Note(accompaniment, 0, 48, Q);
  // Fetched after the sung staff's instrument was allocated, so that allocation cannot invalidate
  // the pointer.
  InstrumentRecord* other = GiveInstrument(b, accompaniment);
  SetUpSungStaves(b.score(), true);
  // The product is 50.8, so rounding would give 51 and fail here.
  EXPECT_EQ(50, other->volume);  // 127 x 0.4, truncated
  EXPECT_EQ(127, GetScoreInstrument(b.score(), (*sung)->instrumentIndex)->volume);
  // The staff's pan comes from its instrument record, which GiveInstrument set to 30.
  EXPECT_EQ(30, (*sung)->pan);
  EXPECT_EQ(0, (*accompaniment)->sungVoice);

  // Without a sung staff nothing is turned down.
  ScoreBuilder plain;
  StaffHandle lone = plain.AddStaff();
  plain.Note(lone, 0, 60, Q);
  InstrumentRecord* r = GiveInstrument(plain, lone);
  EXPECT_EQ(0, SetUpSungStaves(plain.score(), true));
  EXPECT_EQ(127, r->volume);
}

// Here the sung staff comes after the accompaniment, the reverse of the previous test, so the
// turn-down must not depend on staff order.
TEST_F(SungStaves, TheTurnDownTouchesUsedInstrumentsOnlyAndMarksThem) {
  ScoreBuilder b;
  StaffHandle accompaniment = b.AddStaff();
  b.Note(accompaniment, 0, 48, Q);
  GiveInstrument(b, accompaniment);
  StaffHandle sung = SungStaff(b, {60, 64});  // the last staff
  const int32_t spare = AllocateInstrument(b.score());
  // The table may move as it grows: records are looked up afterwards.
  auto at = [&](int32_t index) { return GetScoreInstrument(b.score(), index); };
  const int32_t other = (*accompaniment)->instrumentIndex, voice = (*sung)->instrumentIndex;
  at(other)->volume = 101;
  // Below full volume, so that the rise to 127 can be seen.
  at(voice)->volume = 90;
  at(voice)->pan = 12;
  at(spare)->volume = 127;
  at(spare)->used = 0;
  // Cleared everywhere first, so a 1 found later can only come from the set-up.
  for (int32_t i : {other, voice, spare}) at(i)->volumeEnabled = 0;

  EXPECT_EQ(1, SetUpSungStaves(b.score(), false));
  EXPECT_EQ(101, at(other)->volume) << "without the request nothing is turned down";
  EXPECT_EQ(0, at(other)->volumeEnabled);

  (*sung)->voiceSet = 0;  // set up afresh, as an import does
  EXPECT_EQ(1, SetUpSungStaves(b.score(), true));
  EXPECT_EQ(40, at(other)->volume);  // 101 x 0.4 = 40.4
  EXPECT_EQ(1, at(other)->volumeEnabled);
  EXPECT_EQ(127, at(voice)->volume) << "the voice's own instrument plays at full volume";
  EXPECT_EQ(12, (*sung)->pan);
  EXPECT_EQ(127, at(spare)->volume) << "an unused instrument is left alone";
  EXPECT_EQ(0, at(spare)->volumeEnabled);
}

TEST_F(SungStaves, TheLyricLanguageCodeFollowsTheLanguage) {
  const struct {
    uint16_t language;
    const char* code;
  } cases[] = {{1, "fr"}, {2, "fr"}, {3, "en"}, {4, "en"}, {5, ""}, {6, "es"}, {7, "it"},
               {8, ""},  {9, "ja"}, {10, "de"}, {11, ""}, {0, ""}, {300, ""}};
  for (const auto& c : cases) EXPECT_STREQ(c.code, LyricLanguageCodeOf(c.language)) << c.language;
  // Without lyrics nothing is detected and no code is set, whatever the
  // staff's own language; a code once set stays.
  ScoreBuilder b;
  StaffHandle staff = SungStaff(b, {60});
  (*staff)->voiceLanguage = 10;
  // Language 10 alone would give "de"; the code stays empty because there are no lyrics to detect
  // a language from.
  SetStaffLyricLanguageCode(staff);
  EXPECT_STREQ("", (*staff)->lyricLanguageCode);
  // Three bytes include the terminator. "xx" is no code of the table above, so any overwriting
  // would show.
  std::memcpy((*staff)->lyricLanguageCode, "xx", 3);
  SetStaffLyricLanguageCode(staff);
  EXPECT_STREQ("xx", (*staff)->lyricLanguageCode);
}

TEST_F(SungStaves, ANewStaffIsSpokenWithTheServicesDefaultVoice) {
  ScoreBuilder b;
  // The reference points into the staff's handle block, so it is read before anything else is
  // added to the score.
  const StaffSpeechFields& s = (*b.AddStaff(kLyricsLineStaff))->speech;
  EXPECT_EQ(1, s.speechOn);
  EXPECT_EQ(1, s.voiceChoice);
  EXPECT_EQ(-1, s.speechVoice);
  EXPECT_EQ(140, s.speechSettings[0]);
  EXPECT_EQ(300, s.speechSettings[1]);
}

TEST_F(SungStaves, OnlyStavesThatSingAreSung) {
  ScoreBuilder b;
  EXPECT_TRUE(IsSungStaff(b.AddStaff(kFourLineStaff)));
  EXPECT_FALSE(IsSungStaff(b.AddStaff(kStandardStaff)));
  EXPECT_FALSE(IsSungStaff(b.AddStaff(kDrumStaff)));
  StaffHandle text = b.AddStaff(kLyricsLineStaff);
  (*text)->textBands.lyricsBandOn = 1;
  EXPECT_FALSE(IsSungStaff(text)) << "a text staff sings only by its sung flag";
  (*text)->sungVoice = 1;
  EXPECT_TRUE(IsSungStaff(text));
}

class VoicePresets : public SungStaves {
 protected:
  // The temporary stream closes at the end of its statement, so the text is on disk before the
  // path is returned. Writing the same name again replaces the contents.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = folder_.File(name);
    std::ofstream(path) << text;
    return path;
  }
  TempFolder folder_;
};

// Without open_ratio the octave decides it: 90 for -1, 60 for 0, 40 for 1. An octave of 1.9 is cut
// to 1. A velocity coefficient without EfficaciteVelociteNotes sets the range to -1 instead of the
// usual 16.
TEST_F(VoicePresets, PresetsFillTheirKeysOverTheCurrentVoice) {
  const struct {
    const char* name;
    const char* text;
    float openRatio;
    int16_t octave;
    float velocityRange;
    const char* phoneme;
  } cases[] = {
      {"no open ratio, octave down", "DebutParamVoix decalageOctave -1 FinParamVoix", 90, -1, 16, "M"},
      {"no open ratio, no shift", "DebutParamVoix PitchAttaque 0.5 FinParamVoix", 60, 0, 16, "M"},
      {"a fraction of an octave up", "DebutParamVoix decalageOctave 1.9 FinParamVoix", 40, 1, 16, "M"},
      {"legacy velocity without its range", "DebutParamVoix CoeffVelociteWeak 0.5 FinParamVoix", 60, 0, -1, "M"},
      {"legacy velocity with its range",
       "DebutParamVoix CoeffVelociteWeak 0.5 EfficaciteVelociteNotes 7 FinParamVoix", 60, 0, 7, "M"},
      {"a later block overrides what it names",
       "DebutParamVoix open_ratio 70 PhonemeSansParole \"Oo\" FinParamVoix\n"
       "DebutParamVoix open_ratio 75 FinParamVoix",
       75, 0, 16, "Oo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts zeroed, so the 15 checked below must have been filled in by the read.
    VoiceParameters p{};
    ASSERT_EQ(1, ReadVoicePresetFile(Write("p.prv", c.text).c_str(), &p));
    EXPECT_FLOAT_EQ(c.openRatio, p.open_ratio);
    EXPECT_EQ(c.octave, p.decalageOctave);
    EXPECT_FLOAT_EQ(c.velocityRange, p.RangeVelociteNotes);
    EXPECT_STREQ(c.phoneme, p.PhonemeSansParole);
    EXPECT_FLOAT_EQ(15.0f, p.timeShiftMax) << "unnamed keys keep the current voice's values";
  }
}

TEST_F(VoicePresets, MissingAndClimbingPathsLeaveTheDestinationAlone) {
  VoiceParameters p{};
  // Neither zero nor the default 15, so both clearing the destination and filling it with defaults
  // would be noticed.
  p.timeShiftMax = 3;
  EXPECT_EQ(0, ReadVoicePresetFile(folder_.File("absent.prv").c_str(), &p));
  EXPECT_EQ(0, ReadVoicePresetFile(":..:etc:passwd", &p));
  EXPECT_EQ(0, ReadVoicePresetFile(":Default:..:..:x.prv", &p));
  EXPECT_FLOAT_EQ(3, p.timeShiftMax);
  // Nothing loads into the current voice from nowhere; it keeps its defaults.
  EXPECT_EQ(0, LoadVoiceParameters(":Nowhere:None.prv"));
  VoiceParameters current{};
  GetVoiceParameters(&current);
  EXPECT_FLOAT_EQ(15.0f, current.timeShiftMax);
}

// Uses no fixture, so it resets the current voice itself before reading the presets from the
// source tree.
TEST(VoicePresetFiles, TheShippedPresetsRead) {
  ResetVoiceParameters();
  for (const char* name : {"Std voice.prv", "Karaoke Voice.prv"}) {
    SCOPED_TRACE(name);
    VoiceParameters p{};
    const std::string path = std::string(CAVELO_SOURCE_DIR) + "/data/voice/presets/Default/" + name;
    ASSERT_EQ(1, ReadVoicePresetFile(path.c_str(), &p));
    EXPECT_EQ(1, p.TailleChoeur);
    EXPECT_GT(p.open_ratio, 0);
    EXPECT_GT(p.amplificationVoix, 1.0f);
  }
}

}  // namespace
