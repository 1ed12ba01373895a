/*
 * Checks the reader that turns text effect presets into parameter records, from a stream, a file,
 * a memory handle or a search through folders. Most cases go through ReadText, which zeroes an
 * entry and parses a string into it, so a field the text does not set shows up as 0. The handle
 * form fills in defaults instead. The folder search depends on the current folder, and the master
 * settings tested last are global too, so those tests change shared state and have to put it back.
 */
#include "synth/effects/effect_presets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "foundation/files/folder_table.h"
#include "foundation/memory/memory.h"
#include "support/test_support.h"
#include "synth/effects/master_effects.h"

namespace {

// Expects a result of 1 for whatever it is given, so the tests with cut or stray text also state
// that such input counts as read.
StaffEffectEntry ReadText(const std::string& text) {
  StaffEffectEntry entry;
  std::memset(&entry, 0, sizeof entry);
  FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  // The stream stands at its end after the write; without going back, the reader would find
  // nothing.
  std::rewind(f);
  EXPECT_EQ(ReadEffectPresetStream(f, &entry), 1);
  std::fclose(f);
  return entry;
}

// Keys such as Gain and Puissance occur in several blocks, and the enclosing block decides which
// field they set. Each block gives them a different number, so a value that lands in the wrong
// field is noticed.
TEST(EffectPresetsTest, EveryBlockAndLevel) {
  const StaffEffectEntry e = ReadText(
      "Debut Nom \"Crunch\" Commentaire \"a test\" Icone <0102> "
      "ActiviteResonateur 3 ActiviteDistorsion 3 ActiviteFlanger 2 ActiviteEqualizer 3 "
      "ActivitePanning 3 ActiviteReverb 4 "
      "DebutResonateurFixe Frequence 700 Resonance 60 Gain 70 FinResonateurFixe "
      "DebutResonateurLFO Frequence 900 FrequenceMin 300 FrequenceMax 3000 Periode 1500 Sens 1 FinResonateurLFP "
      "DebutWah FrequenceMin 400 FrequenceMax 2500 VolumeMin 10 VolumeMax 90 Resonance 55 Gain 65 FinWah "
      "DebutDistorsion Puissance 61 Gain 62 Tone 63 FinDistorsion "
      "DebutOverdrive Puissance 71 Gain 72 Tone 73 FinOverdrive "
      "DebutFlanger DelaiMin 1000 DelaiMax 5000 Periode 2000 Puissance 66 FinFlanger "
      "DebutMultibandEqualizer MultiBandGain -3 MultiBandLevel 1 MultiBandLevel 2 MultiBandLevel 3 "
      "GainSmooth 1 FinMultibandEqualizer "
      "DebutEqualizer Grave 20 Aigu -10 Gain 90 Limiter 80 GraveAiguSmooth 1 FinEqualizer "
      "DebutPanningFixe Stereo -40 Fading 10 StereoSmooth 1 FinPanningFixe "
      "DebutPanningLFO Stereo 5 StereoMin -70 StereoMax 70 Periode 900 Sens 1 FinPanningLFO "
      "DebutReverbDelai Temps 250 Puissance 30 PingPong 1 FinReverbDelai "
      "DebutReverbDelaiMult Temps 350 Puissance 35 FinReverbDelaiMult "
      "DebutReverb Temps 2200 Puissance 45 FinReverb "
      "Fin");
  const EffectParameters& p = e.parameters;
  EXPECT_STREQ(e.name, "Crunch");
  EXPECT_STREQ(e.comment, "a test");
  // Icon data is hexadecimal, two digits to a byte: 0102 gives 1 and 2.
  EXPECT_EQ(e.icon[0], 1);
  EXPECT_EQ(e.icon[1], 2);
  EXPECT_EQ(p.resonatorMode, 3);
  EXPECT_EQ(p.reverbMode, 4);
  EXPECT_EQ(p.fixedFrequency, 700);
  EXPECT_EQ(p.fixedGain, 70);
  EXPECT_EQ(p.lfoFrequencyMax, 3000);
  EXPECT_EQ(p.lfoDirection, 1);
  EXPECT_EQ(p.wahLevelMax, 90);
  EXPECT_EQ(p.distortionTone, 63);
  EXPECT_EQ(p.overdrivePower, 71);
  EXPECT_EQ(p.flangerPower, 66);
  EXPECT_EQ(p.multibandGain, -3);
  // The repeated key carries no index; levels fill the bands in order. The third one, 3, lands at
  // index 2, and index 3 stays 0.
  EXPECT_EQ(p.multibandLevels[2], 3);
  EXPECT_EQ(p.multibandLevels[3], 0);
  EXPECT_EQ(p.gainSmoothing, 1);
  EXPECT_EQ(p.bass, 20);
  EXPECT_EQ(p.treble, -10);
  EXPECT_EQ(p.limiter, 80);
  // The LFO panning block that follows also has a Stereo key, with 5, which must not replace this
  // -40.
  EXPECT_EQ(p.stereo, -40);
  EXPECT_EQ(p.fading, 10);
  EXPECT_EQ(p.lfoStereoMin, -70);
  EXPECT_EQ(p.lfoFadingMin, -100);  // the LFO panning block starts them at -100
  EXPECT_EQ(p.lfoFadingMax, -100);
  EXPECT_EQ(p.delayPingPong, 1);
  EXPECT_EQ(p.multiDelayTime, 350);
  EXPECT_EQ(p.reverbTime, 2200);
  EXPECT_EQ(p.reverbPower, 45);
}

// Both spellings must close the block. If one were missed, the keys after it would still be taken
// as part of the LFO block.
TEST(EffectPresetsTest, BothEndWordsOfTheLfoResonator) {
  for (const char* end : {"FinResonateurLFP", "FinResonateurLFO"}) {
    const StaffEffectEntry e = ReadText(std::string("Debut DebutResonateurLFO Gain 77 ") + end +
                                         " ActiviteResonateur 3 DebutReverb Temps 1234 FinReverb Fin");
    EXPECT_EQ(e.parameters.lfoGain, 77) << end;
    // What follows the block is still read.
    EXPECT_EQ(e.parameters.resonatorMode, 3) << end;
    EXPECT_EQ(e.parameters.reverbTime, 1234) << end;
  }
}

TEST(EffectPresetsTest, MissingBlocksTruncatedFilesAndStrayKeys) {
  // A missing block leaves its fields as the caller had them (zeroed).
  StaffEffectEntry e = ReadText("Debut ActiviteFlanger 2 Fin");
  EXPECT_EQ(e.parameters.flangerMode, 2);
  EXPECT_EQ(e.parameters.flangerDelayMax, 0);
  // Keys outside a Debut ... Fin block are ignored.
  e = ReadText("ActiviteReverb 4 Debut ActiviteDistorsion 2 Fin ActiviteFlanger 3");
  EXPECT_EQ(e.parameters.reverbMode, 0);
  EXPECT_EQ(e.parameters.distortionMode, 2);
  EXPECT_EQ(e.parameters.flangerMode, 0);
  // Cut inside a block, inside a quoted name and inside hex data: what came first stays.
  for (const char* cut : {"Debut ActiviteReverb 4 DebutReverb Temps 900 Puiss",
                          "Debut ActiviteReverb 4 DebutReverb Temps 900 FinReverb Nom \"unterminated",
                          "Debut ActiviteReverb 4 DebutReverb Temps 900 FinReverb Icone <0a0b0"}) {
    e = ReadText(cut);
    EXPECT_EQ(e.parameters.reverbMode, 4) << cut;
    EXPECT_EQ(e.parameters.reverbTime, 900) << cut;
  }
  // Thirteen levels keep the first eleven.
  std::string levels = "Debut DebutEqualizer";
  for (int i = 1; i <= 13; ++i) levels += " MultiBandLevel " + std::to_string(i);
  e = ReadText(levels + " FinEqualizer Fin");
  // Level 11 at index 10 is the last one kept; 12 and 13 are dropped and must not overwrite it.
  EXPECT_EQ(e.parameters.multibandLevels[10], 11);
  EXPECT_EQ(ReadEffectPresetFile("/nonexistent/preset.fx", &e), 0);
}

TEST(EffectPresetsTest, ProgramResourceBlocksStartFromTheDefaults) {
  const char text[] = "DebutParamFx ActiviteReverb 4 DebutReverb Temps 1500 FinReverb DebutFinParamFx";
  // The block holds the text without its closing zero, so the reader has to stop at the handle's
  // size.
  Handle h = NewHandleTagged(static_cast<int32_t>(sizeof text - 1), MakeTag("TEXT"));
  std::memcpy(*h, text, sizeof text - 1);
  // Not zeroed, unlike the entries in the other tests, because this reader puts the defaults in
  // before it parses.
  EffectParameters p;
  ASSERT_EQ(ReadEffectPresetHandle(h, &p), 1);
  EXPECT_EQ(p.reverbMode, 4);
  EXPECT_EQ(p.reverbTime, 1500);
  EXPECT_EQ(p.reverbPower, 40);  // default
  EXPECT_EQ(p.fading, -100);
  // Reading does not take over the handle; the caller still owns it.
  DisposeHandle(h);
}

TEST(EffectPresetsTest, ShippedPresetsRead) {
  const char* names[] = {"Resonator.fx", "Auto wah.fx", "Crunch.fx", "Flanger.fx", "Tone.fx",
                         "Wide bands.fx", "Auto pan.fx", "Echo.fx", "Hall.fx"};
  for (const char* name : names) {
    StaffEffectEntry e;
    std::memset(&e, 0, sizeof e);
    // The presets come from the source tree, so the test does not depend on the folder it is
    // started from.
    const std::string path = std::string(CAVELO_SOURCE_DIR) + "/data/effects/" + name;
    ASSERT_EQ(ReadEffectPresetFile(path.c_str(), &e), 1) << path;
    EXPECT_NE(e.name[0], 0) << name;
    const EffectParameters& p = e.parameters;
    // An effect that is not set has mode 0, so a sum other than 0 means that the preset turns on
    // or selects at least one effect.
    EXPECT_NE(p.resonatorMode + p.distortionMode + p.flangerMode + p.equalizerMode + p.panningMode + p.reverbMode, 0)
        << name;
  }
}

TEST(EffectPresetsTest, FolderSearchIgnoresCaseAndEntersSubfolders) {
  TempFolder root;
  ASSERT_EQ(0, mkdir(root.File("Rooms").c_str(), 0700));
  ASSERT_EQ(0, mkdir(root.File("ab").c_str(), 0700));  // too short a name: never entered
  // The string is split after the accented letter because the c that follows is a hexadecimal
  // digit and would otherwise be read as part of the escape.
  WriteWholeFile(root.File("Rooms/Salle \xc3\xa9" "cho.fx"), "Debut Nom \"Deep\" ActiviteReverb 4 Fin");
  WriteWholeFile(root.File("ab/Hidden.fx"), "Debut Nom \"Hidden\" Fin");
  WriteWholeFile(root.File("notes.txt"), "Debut Nom \"Text\" Fin");
  // The search starts from the current folder, which the whole process shares, so it is saved here
  // and put back at the end.
  const std::string saved = CurrentFolderPath();
  ASSERT_EQ(noErr, SetCurrentFolderByPathOrId((root.path() + "/").c_str(), 0));
  struct Case {
    const char* name;
    int16_t found;
    const char* read;
  };
  // The accented letter has the same bytes in both spellings; only the plain letters change case.
  // Hidden.fx and notes.txt do exist, so their 0 shows that the folder and the kind of file are
  // checked, not just the name.
  for (const Case c : {Case{"SALLE \xc3\xa9" "CHO.FX", 1, "Deep"}, Case{"salle \xc3\xa9" "cho.fx", 1, "Deep"},
                       Case{"Hidden.fx", 0, ""}, Case{"notes.txt", 0, ""}, Case{"Missing.fx", 0, ""}}) {
    StaffEffectEntry e;
    std::memset(&e, 0, sizeof e);
    EXPECT_EQ(c.found, ReadEffectPresetFolder(c.name, &e)) << c.name;
    // A failed search must leave the zeroed entry alone, so its name stays empty.
    EXPECT_STREQ(c.read, e.name) << c.name;
  }
  EXPECT_EQ(root.path() + "/", CurrentFolderPath());  // the search leaves the folder as it was
  if (!saved.empty()) SetCurrentFolderByPathOrId(saved.c_str(), 0);
}

TEST(EffectPresetsTest, AssigningWithoutTheProgramTableStillSetsTheMasterDefaults) {
  // The volume and the reverb switch start away from the expected defaults, so finding 64 and 1
  // afterwards proves that the call set them.
  MasterEffectSettings odd;
  odd.masterVolume = 3;
  odd.reverbOn = 0;
  odd.limiterRelease = 55;
  SetMasterEffectSettings(&odd);
  AssignInstrumentEffectPresets(nullptr, true);
  const MasterEffectSettings* s = GetMasterEffectSettings();
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(64, s->masterVolume);
  EXPECT_EQ(1, s->reverbOn);
  EXPECT_EQ(2830, s->reverbSend);
  EXPECT_EQ(55, s->limiterRelease);  // not among the defaults: kept
  SetMasterEffectSettings(nullptr);
}

}  // namespace
