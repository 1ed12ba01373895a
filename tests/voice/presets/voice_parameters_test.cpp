// The voice settings: the defaults, the built-in presets chosen by instrument
// code from the shipped files, presets written and read back, damaged
// presets, and the fragments a preset carries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/files/app_folders.h"
#include "foundation/files/folder_table.h"
#include "foundation/memory/memory.h"
#include "score/score_host.h"
#include "support/score_builder.h"
#include "support/test_support.h"
#include "voice/fragments/voice_fragments_file.h"
#include "voice/presets/voice_parameters.h"
#include "voice/voice_init.h"

namespace {

const std::string kPresetFolder = std::string(CAVELO_SOURCE_DIR) + "/data/voice/presets/";

class VoiceSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    InitVoiceLayer();
    ResetVoiceParameters();
  }
  void TearDown() override { ReleaseVoiceFragments(CurrentVoiceParameters()); }
  std::string Write(const std::string& text) {
    const std::string path = folder_.File("p.prv");
    WriteWholeFile(path, text);
    return path;
  }
  TempFolder folder_;
};

TEST_F(VoiceSettings, TheDefaultsAreTheVoicesTable) {
  const struct {
    const char* name;
    float VoiceParameters::*field;
    float value;
  } floats[] = {
      {"timeShiftMax", &VoiceParameters::timeShiftMax, 15.0f},
      {"PitchAttaque", &VoiceParameters::PitchAttaque, -0.3f},
      {"RangeVelociteNotes", &VoiceParameters::RangeVelociteNotes, 16.0f},
      {"F0_Jitter_max", &VoiceParameters::F0_Jitter_max, 0},
      {"F0_Jitter_vitesse", &VoiceParameters::F0_Jitter_vitesse, 10.0f},
      {"F1_Jitter_vitesse", &VoiceParameters::F1_Jitter_vitesse, 7.0f},
      {"F2_Jitter_vitesse", &VoiceParameters::F2_Jitter_vitesse, 6.4f},
      {"volume_Jitter_vitesse", &VoiceParameters::volume_Jitter_vitesse, 2.2f},
      {"F0_Drift_pourcentNoteStableMontee", &VoiceParameters::F0_Drift_pourcentNoteStableMontee, 90.0f},
      {"F0_Drift_pourcentNoteStableDescente", &VoiceParameters::F0_Drift_pourcentNoteStableDescente, 5.0f},
      {"F0_Drift_maxDuree", &VoiceParameters::F0_Drift_maxDuree, 750.0f},
      {"F0_Drift_minDuree", &VoiceParameters::F0_Drift_minDuree, 70.0f},
      {"enveloppe_coeff_max", &VoiceParameters::enveloppe_coeff_max, 60.0f},
      {"enveloppe_coeff_consonne", &VoiceParameters::enveloppe_coeff_consonne, 50.0f},
      {"enveloppe_coeff_sustain", &VoiceParameters::enveloppe_coeff_sustain, 50.0f},
      {"enveloppe_coeff_weak", &VoiceParameters::enveloppe_coeff_weak, 40.0f},
      {"enveloppe_attaque_consonne", &VoiceParameters::enveloppe_attaque_consonne, 10.0f},
      {"enveloppe_attaque_voyelle", &VoiceParameters::enveloppe_attaque_voyelle, 20.0f},
      {"enveloppe_chute", &VoiceParameters::enveloppe_chute, 30.0f},
      {"enveloppe_relache", &VoiceParameters::enveloppe_relache, 30.0f},
      {"F0_Vibrato_freqMinVibrato", &VoiceParameters::F0_Vibrato_freqMinVibrato, 6.0f},
      {"F0_Vibrato_ratioVibratoFrequence", &VoiceParameters::F0_Vibrato_ratioVibratoFrequence, 120.0f},
      {"F0_Vibrato_delaiAvantVibrato", &VoiceParameters::F0_Vibrato_delaiAvantVibrato, 370.0f},
      {"F0_Vibrato_dureeMonteeVibrato", &VoiceParameters::F0_Vibrato_dureeMonteeVibrato, 670.0f},
      {"F0_Vibrato_puissanceVibrato", &VoiceParameters::F0_Vibrato_puissanceVibrato, 33.0f},
      {"F0_Vibrato_ratioPuissanceFrequenceVibrato", &VoiceParameters::F0_Vibrato_ratioPuissanceFrequenceVibrato,
       120.0f},
      {"amplificationVoix", &VoiceParameters::amplificationVoix, 1.99f},
      {"graveAigu", &VoiceParameters::graveAigu, 0},
      {"open_ratio", &VoiceParameters::open_ratio, 90.0f},
      {"clipping", &VoiceParameters::clipping, 0},
  };
  // Dirty the record first: the reset must write every field.
  std::memset(CurrentVoiceParameters(), 0x7F, sizeof(VoiceParameters));
  CurrentVoiceParameters()->fragments = nullptr;
  // A set of the current voice's own is freed, not dropped (the leak checker sees it).
  ASSERT_EQ(1, ReadVoicePresetFile(Write("DebutParamVoix DebutFragment ID \"a\" PRM_F1 Val 1 FinPrm FinFragment "
                                         "FinParamVoix").c_str(), CurrentVoiceParameters()));
  ASSERT_NE(nullptr, CurrentVoiceParameters()->fragments);
  ResetVoiceParameters();
  EXPECT_TRUE(IsSingingVoiceInitialised());
  VoiceParameters p;
  GetVoiceParameters(&p);
  for (const auto& f : floats) EXPECT_FLOAT_EQ(f.value, p.*f.field) << f.name;
  for (float c : p.coeffF) EXPECT_FLOAT_EQ(1.0f, c);
  EXPECT_EQ(0, p.SingingFormantDureeMontee);
  EXPECT_EQ(0, p.SingingFormantSharpness);
  EXPECT_EQ(0, p.SingingFormantPower);
  EXPECT_EQ(10, p.DureeMinSilence);
  EXPECT_EQ(1, p.TailleChoeur);
  EXPECT_EQ(30, p.DephasageChoeur);
  EXPECT_EQ(0, p.decalageOctave);
  EXPECT_EQ(0, p.decalageDemiTon);
  EXPECT_EQ(100, p.keptSetting);
  EXPECT_STREQ("", p.PhonemeSansParole);
  EXPECT_EQ(nullptr, p.fragments);
  EXPECT_FLOAT_EQ(0, p.pitchJitter);
  EXPECT_FLOAT_EQ(0, p.driftState[2]);
}

// Each singing instrument code reads its own shipped file; the values
// checked are those that tell the files apart.
TEST_F(VoiceSettings, EachSingingCodeLoadsItsBuiltInPreset) {
  const struct {
    int32_t code;
    const char* file;
    float coeffF1;
    float openRatio;
    uint8_t choir;
  } cases[] = {
      {5201, "Default/Std voice.prv", 1.0f, 60, 1},     {5210, "Classical/Soprano.prv", 1.182f, 50, 1},
      {5220, "Classical/Alto.prv", 1.109f, 60, 1},      {5230, "Classical/Tenor.prv", 1.036f, 75, 1},
      {5240, "Classical/Bass.prv", 0.964f, 90, 1},      {5250, "Classical/Sopranino.prv", 1.337f, 40, 1},
      {5260, "Modern/Pop Female.prv", 1.145f, 55, 1},   {5270, "Modern/Pop Male.prv", 1.0f, 80, 1},
      {5271, "Modern/Jazz Female.prv", 1.145f, 50, 1},  {5272, "Modern/Crooner.prv", 0.964f, 90, 1},
      {5273, "Modern/Child.prv", 1.337f, 40, 1},        {5274, "Modern/Pop Choir.prv", 1.073f, 65, 4},
  };
  RecordAppFolder(AppFolder::Voices, RegisterFolderPath(kPresetFolder));
  int invalidated = 0;
  static int* counter = nullptr;
  counter = &invalidated;
  ScopedScoreVoice voice({.InvalidateSungStaff = [](StaffHandle) { ++*counter; }});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const char* folder = nullptr;
    const char* file = nullptr;
    ASSERT_TRUE(GetBuiltInVoicePreset(c.code, &folder, &file));
    EXPECT_EQ(std::string(c.file), std::string(folder) + "/" + file);
    ScoreBuilder b;
    StaffHandle staff = b.AddStaff();
    const std::string before = CurrentFolderPath();
    DoChargePredefVoix(staff, c.code);
    EXPECT_EQ(before, CurrentFolderPath());
    ASSERT_NE(nullptr, StaffVoiceParametersOf(staff));
    EXPECT_EQ(1, (*staff)->voiceSet);
    const VoiceParameters& p = *StaffVoiceParametersOf(staff);
    EXPECT_FLOAT_EQ(c.coeffF1, p.coeffF[0]);
    EXPECT_FLOAT_EQ(c.openRatio, p.open_ratio);
    EXPECT_EQ(c.choir, p.TailleChoeur);
    EXPECT_EQ(0, p.decalageOctave);
    EXPECT_GE(p.coeffF[1], 0.9f);
  }
  EXPECT_EQ(12, invalidated);
  // Codes without a preset do nothing at all.
  for (int32_t code : {5202, 5261, 5265, 5269, 5275, 5200, 0, -5210}) {
    ScoreBuilder b;
    StaffHandle staff = b.AddStaff();
    DoChargePredefVoix(staff, code);
    EXPECT_EQ(nullptr, (*staff)->voiceParameters) << code;
    EXPECT_EQ(0, (*staff)->voiceSet) << code;
    EXPECT_FALSE(GetBuiltInVoicePreset(code, nullptr, nullptr)) << code;
  }
  EXPECT_EQ(12, invalidated);
}

TEST_F(VoiceSettings, AMissingBuiltInPresetIsReportedAndTheStaffKeepsAnEmptyCopy) {
  RecordAppFolder(AppFolder::Voices, RegisterFolderPath(folder_.path()));
  AlertRecorder alerts;
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  DoChargePredefVoix(staff, 5210);
  ASSERT_EQ(1u, alerts.alerts.size());
  EXPECT_NE(std::string::npos, alerts.alerts[0].find("DoChargePredefVoix: file ':Classical:Soprano.prv' not found"))
      << alerts.alerts[0];
  ASSERT_NE(nullptr, StaffVoiceParametersOf(staff));
  EXPECT_EQ(0, (*staff)->voiceSet);
  EXPECT_FLOAT_EQ(0, StaffVoiceParametersOf(staff)->timeShiftMax) << "a new copy is zero-filled";
  FreeStaffVoiceParameters(staff);
  EXPECT_EQ(nullptr, (*staff)->voiceParameters);
}

TEST_F(VoiceSettings, AWrittenPresetReadsBackAsItsRecord) {
  VoiceParameters p;
  GetVoiceParameters(&p);
  p.timeShiftMax = 12.5f;
  p.PitchAttaque = -0.123456789f;
  p.F2_Jitter_max = 3.0e-7f;
  p.F0_Drift_maxDuree = 1.5e12f;
  p.F0_Vibrato_puissanceVibrato = 41.25f;
  p.coeffF[4] = 1.369f;
  p.graveAigu = -4;
  p.open_ratio = 55;
  p.clipping = 0.5f;
  p.SingingFormantPower = -7;
  p.DureeMinSilence = 0;
  p.TailleChoeur = 4;
  p.DephasageChoeur = 255;
  p.decalageOctave = -2;
  p.decalageDemiTon = 5;
  p.Icone[0] = 0xAB;
  p.Icone[kVoiceIconBytes - 1] = 0x01;
  std::snprintf(p.PhonemeSansParole, sizeof p.PhonemeSansParole, "%s", "Oo h\"m");
  const std::string path = folder_.File("written.prv");
  ASSERT_TRUE(WriteVoicePresetFile(path.c_str(), &p));
  ResetVoiceParameters();
  VoiceParameters q{};
  ASSERT_EQ(1, ReadVoicePresetFile(path.c_str(), &q));
  EXPECT_FLOAT_EQ(12.5f, q.timeShiftMax);
  EXPECT_EQ(p.PitchAttaque, q.PitchAttaque) << "nine digits give the float back exactly";
  EXPECT_EQ(p.F2_Jitter_max, q.F2_Jitter_max) << "small values are written in full";
  EXPECT_EQ(p.F0_Drift_maxDuree, q.F0_Drift_maxDuree) << "and large ones";
  EXPECT_FLOAT_EQ(41.25f, q.F0_Vibrato_puissanceVibrato);
  EXPECT_FLOAT_EQ(1.369f, q.coeffF[4]);
  EXPECT_FLOAT_EQ(-4, q.graveAigu);
  EXPECT_FLOAT_EQ(55, q.open_ratio);
  EXPECT_FLOAT_EQ(0.5f, q.clipping);
  EXPECT_EQ(-7, q.SingingFormantPower);
  EXPECT_EQ(0, q.DureeMinSilence);
  EXPECT_EQ(4, q.TailleChoeur);
  EXPECT_EQ(255, q.DephasageChoeur);
  EXPECT_EQ(-2, q.decalageOctave);
  EXPECT_EQ(5, q.decalageDemiTon);
  EXPECT_EQ(0, std::memcmp(p.Icone, q.Icone, sizeof p.Icone));
  EXPECT_STREQ("Oo hm", q.PhonemeSansParole) << "its quote cannot be written";
  // Nothing else differs either.
  std::snprintf(p.PhonemeSansParole, sizeof p.PhonemeSansParole, "%s", "Oo hm");
  EXPECT_EQ(FormatVoicePreset(p), FormatVoicePreset(q));
  // The text names every key it writes once.
  const std::string text = FormatVoicePreset(p);
  for (const char* key : {"timeShiftMax ", "coeffF6 ", "open_ratio ", "TailleChoeur ", "decalageDemiTon "})
    EXPECT_EQ(text.find(key), text.rfind(key)) << key;
}

// Damaged presets read what can be read and never more than their fields hold.
TEST_F(VoiceSettings, DamagedPresetsKeepTheirFieldsInBounds) {
  static const char kBinary[] = "DebutParamVoix \x01\xff\x80 timeShiftMax 2 \0 FinParamVoix";
  const struct {
    const char* name;
    std::string text;
    float timeShift;
    int16_t octave;
    const char* phoneme;
  } cases[] = {
      {"no end of block", "DebutParamVoix timeShiftMax 3", 3, 0, "M"},
      {"a value missing at the end", "DebutParamVoix decalageOctave", 15, 0, "M"},
      {"words where numbers go", "DebutParamVoix timeShiftMax abc decalageOctave -x FinParamVoix", 0, 0, "M"},
      {"a huge octave is held at the 16-bit end", "DebutParamVoix decalageOctave 1e30 FinParamVoix", 15, 32767, "M"},
      {"a quoted text without its end", "DebutParamVoix PhonemeSansParole \"abc", 15, 0, "abc"},
      {"an over-long quoted text", "DebutParamVoix PhonemeSansParole \"" + std::string(500, 'x') + "\" FinParamVoix",
       15, 0, nullptr},
      {"an over-long icon", "DebutParamVoix Icone <" + std::string(9000, 'F') + "> timeShiftMax 4 FinParamVoix", 4, 0,
       "M"},
      {"an icon without its end", "DebutParamVoix Icone <A1B2", 15, 0, "M"},
      {"a fragment block without its end", "DebutParamVoix timeShiftMax 5 DebutFragment ID \"a\" Duree", 5, 0, "M"},
      {"keys outside a block are not read", "timeShiftMax 9 DebutParamVoix FinParamVoix timeShiftMax 8", 15, 0, "M"},
      {"binary bytes", std::string(kBinary, sizeof kBinary - 1), 2, 0, "M"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceParameters p{};
    ASSERT_EQ(1, ReadVoicePresetFile(Write(c.text).c_str(), &p));
    EXPECT_FLOAT_EQ(c.timeShift, p.timeShiftMax);
    EXPECT_EQ(c.octave, p.decalageOctave);
    const size_t length = strnlen(p.PhonemeSansParole, sizeof p.PhonemeSansParole);
    ASSERT_LT(length, sizeof p.PhonemeSansParole);
    if (c.phoneme) EXPECT_STREQ(c.phoneme, p.PhonemeSansParole);
    else EXPECT_EQ(static_cast<size_t>(kSilentPhonemeLength), length);
    ReleaseVoiceFragments(&p);
  }
}

// A fragment block inside a preset joins the destination's own set; a copy
// of the record has its own spectra.
TEST_F(VoiceSettings, PresetFragmentsBelongToTheirRecord) {
  const std::string block =
      "DebutFragment ID \"zz\" Nom \"test\" Poids 5 Duree 8 TypeFrag 0 NbSpectre 2 TailleSpectre 3 "
      "DebutDataSpectre 1 2 3 4 5 6 FinFragment ";
  const std::string path = Write("DebutParamVoix " + block + "timeShiftMax 7 FinParamVoix "
                                 "DebutParamVoix DebutFragment ID \"pp\" PRM_F1 Val 500 FinPrm FinFragment FinParamVoix");
  VoiceParameters p{};
  ASSERT_EQ(1, ReadVoicePresetFile(path.c_str(), &p));
  EXPECT_FLOAT_EQ(7, p.timeShiftMax) << "the keys after a fragment are read";
  ASSERT_NE(nullptr, p.fragments);
  ASSERT_EQ(2, GetHandleSize(p.fragments) / static_cast<int32_t>(sizeof(VoiceFragment)));
  const VoiceFragment* read = reinterpret_cast<VoiceFragment*>(*p.fragments);
  EXPECT_STREQ("zz", read[0].name);
  EXPECT_EQ(0, read[0].parametric);
  ASSERT_NE(nullptr, read[0].variant.spectral.spectra);
  EXPECT_FLOAT_EQ(6, read[0].variant.spectral.spectra[5]);
  EXPECT_STREQ("pp", read[1].name);
  EXPECT_EQ(1, read[1].parametric);
  EXPECT_FLOAT_EQ(500, read[1].variant.parametric.tracks[kPrmF1].Val);

  // Written out and read back, the fragments come back as they were.
  const std::string written = folder_.File("written.prv");
  ASSERT_TRUE(WriteVoicePresetFile(written.c_str(), &p));
  VoiceParameters back{};
  ASSERT_EQ(1, ReadVoicePresetFile(written.c_str(), &back));
  ASSERT_NE(nullptr, back.fragments);
  ASSERT_EQ(2, GetHandleSize(back.fragments) / static_cast<int32_t>(sizeof(VoiceFragment)));
  const VoiceFragment* again = reinterpret_cast<VoiceFragment*>(*back.fragments);
  EXPECT_STREQ("zz", again[0].name);
  EXPECT_STREQ("test", again[0].fullName);
  EXPECT_EQ(5, again[0].weight);
  EXPECT_EQ(3, again[0].variant.spectral.TailleSpectre);
  EXPECT_FLOAT_EQ(6, again[0].variant.spectral.spectra[5]);
  EXPECT_FLOAT_EQ(500, again[1].variant.parametric.tracks[kPrmF1].Val);
  EXPECT_EQ(FormatVoicePreset(p), FormatVoicePreset(back));
  ReleaseVoiceFragments(&back);

  VoiceParameters copy{};
  CopyVoiceParameters(&p, &copy);
  ASSERT_NE(nullptr, copy.fragments);
  ASSERT_NE(p.fragments, copy.fragments);
  const float* copied = reinterpret_cast<VoiceFragment*>(*copy.fragments)[0].variant.spectral.spectra;
  EXPECT_NE(read[0].variant.spectral.spectra, copied);
  ReleaseVoiceFragments(&copy);
  EXPECT_EQ(nullptr, copy.fragments);
  EXPECT_FLOAT_EQ(4, reinterpret_cast<VoiceFragment*>(*p.fragments)[0].variant.spectral.spectra[3])
      << "the source's spectra outlive the copy's";

  // A second reading into the same record appends to its set.
  ASSERT_EQ(1, ReadVoicePresetFile(path.c_str(), &p));
  EXPECT_EQ(4, GetHandleSize(p.fragments) / static_cast<int32_t>(sizeof(VoiceFragment)));
  ReleaseVoiceFragments(&p);

  // A built-in preset replaces a staff's fragments, keeping its copy.
  RecordAppFolder(AppFolder::Voices, RegisterFolderPath(kPresetFolder));
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  (*staff)->voiceParameters = NewStaffVoiceParameters();
  const Handle staffCopy = (*staff)->voiceParameters;
  ASSERT_EQ(1, ReadVoicePresetFile(path.c_str(), StaffVoiceParametersOf(staff)));
  ASSERT_NE(nullptr, StaffVoiceParametersOf(staff)->fragments);
  DoChargePredefVoix(staff, 5230);
  EXPECT_EQ(staffCopy, (*staff)->voiceParameters);
  EXPECT_EQ(nullptr, StaffVoiceParametersOf(staff)->fragments);
  EXPECT_FLOAT_EQ(1.036f, StaffVoiceParametersOf(staff)->coeffF[0]);
  // A staff's copy goes with its fragments when the staff goes.
  ASSERT_EQ(1, ReadVoicePresetFile(path.c_str(), StaffVoiceParametersOf(staff)));
  FreeStaffVoiceParameters(staff);
  EXPECT_EQ(nullptr, (*staff)->voiceParameters);
  StaffHandle kept = b.AddStaff();
  (*kept)->voiceParameters = NewStaffVoiceParameters();
  ASSERT_EQ(1, ReadVoicePresetFile(path.c_str(), StaffVoiceParametersOf(kept)));
  // The builder's score frees it, through the voice's table.
}

TEST_F(VoiceSettings, TheShippedPresetsNameOnlyKeysTheReaderKnows) {
  // Every key of the shipped files is one the writer writes too.
  const std::string keys = FormatVoicePreset(*CurrentVoiceParameters());
  for (const char* file : {"Default/Std voice.prv", "Default/Karaoke Voice.prv", "Classical/Soprano.prv",
                           "Classical/Alto.prv", "Classical/Tenor.prv", "Classical/Bass.prv",
                           "Classical/Sopranino.prv", "Modern/Pop Female.prv", "Modern/Pop Male.prv",
                           "Modern/Jazz Female.prv", "Modern/Crooner.prv", "Modern/Child.prv",
                           "Modern/Pop Choir.prv"}) {
    SCOPED_TRACE(file);
    const std::string text = ReadWholeFile(kPresetFolder + file);
    ASSERT_FALSE(text.empty());
    size_t at = 0;
    while ((at = text.find("\n  ", at)) != std::string::npos) {
      at += 3;
      const std::string key = text.substr(at, text.find(' ', at) - at);
      EXPECT_NE(std::string::npos, keys.find("  " + key + " ")) << key;
    }
  }
}

}  // namespace
