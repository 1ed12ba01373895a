#include "voice/fragments/voice_fragments_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/files/app_folders_setup.h"
#include "foundation/folder_env.h"
#include "foundation/memory/memory.h"
#include "support/test_support.h"
#include "voice/fragments/spectra_coding.h"
#include "voice/presets/voice_parameters.h"

namespace {

// Small fragments files, written as the format has them.
std::string File(const std::string& fragments, const std::string& header = "DebutEnteteVoix Version 4 FinEnteteVoix") {
  return "DebutFichierVoix\n" + header + "\nDebutFichierFragment\n" + fragments + "\nFinFichierFragment\nFinFichierVoix\n";
}

std::string Parametric(const char* name, int weight, const char* kind = "3", const char* tracks = "PRM_F1 Val 500 FinPrm") {
  return std::string("DebutFragment ID \"") + name + "\" Nom \"full " + name + "\" Poids " + std::to_string(weight) +
         " Duree 12.7 TypeFrag " + kind + " " + tracks + " FinFragment\n";
}

std::string Sizes(int rows, int columns) {
  return "NbSpectre " + std::to_string(rows) + " TailleSpectre " + std::to_string(columns) + " ";
}

std::string Spectral(const char* name, int weight, const std::string& keys, const char* kind = "0") {
  return std::string("DebutFragment ID \"") + name + "\" Poids " + std::to_string(weight) + " Duree 20 TypeFrag " + kind +
         " PowerStart 80 PowerMax 100 BeginTrans 30 EndTrans 25 " + keys + " FinFragment\n";
}

std::string DataSpectra(const std::vector<float>& values) {
  std::string text = "DebutDataSpectre";
  for (float v : values) text += " " + std::to_string(v);
  return text;
}

std::string PackedSpectra(const std::vector<float>& values) {
  std::vector<uint8_t> bytes;
  for (float v : values) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<uint8_t>(bits >> s));
  }
  return "DebutPackedSpectre " + EncodeTextCodedBytes(bytes.data(), static_cast<int64_t>(bytes.size())) + "\n";
}

std::string RiceSpectra(const std::vector<float>& values, int rows, int columns, int sizeChange = 0) {
  const std::vector<uint8_t> block = EncodeRicePackedSpectra(values.data(), rows, columns);
  return "RicePackedSpectreSize " + std::to_string(static_cast<int>(block.size()) + sizeChange) +
         " DebutRicePackedSpectre " + EncodeTextCodedBytes(block.data(), static_cast<int64_t>(block.size())) + "\n";
}

const std::vector<float> kSixValues = {1, 2, 3, 40000, 5, -6};

class FragmentSet : public ::testing::Test {
 protected:
  ~FragmentSet() override { FreeFragmentSet(&set); }
  int16_t Read(const std::string& text) {
    return ReadVoiceFragmentsBytes(&set, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
  }
  const VoiceFragment* Named(const char* name) { return FragmentAt(&set, FindFragmentIndex(&set, name)); }
  std::vector<float> SpectraOf(const char* name) {
    const VoiceFragment* f = Named(name);
    if (!f || f->parametric || !f->variant.spectral.spectra) return {};
    const SpectralFragmentPart& s = f->variant.spectral;
    return std::vector<float>(s.spectra, s.spectra + s.NbSpectre * s.TailleSpectre);
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int32_t i = 0; i < FragmentCount(&set); ++i) names.push_back(FragmentAt(&set, i)->name);
    return names;
  }
  VoiceFragmentSet set{1, nullptr};
};

TEST_F(FragmentSet, EachSpectrumFormReadsItsValues) {
  ASSERT_EQ(Read(File(Spectral("d", 3, Sizes(2, 3) + DataSpectra(kSixValues)) +
                      Spectral("p", 3, Sizes(2, 3) + PackedSpectra({1.4f, 2.5f, -2.5f, 1e6f, 0.49f, -0.51f})) +
                      Spectral("r", 3, Sizes(3, 2) + RiceSpectra(kSixValues, 3, 2)) + Spectral("r1", 3, Sizes(1, 6) + RiceSpectra(kSixValues, 1, 6)) +
                      Parametric("k", 5, "3", "PRM_F2 Val 1990 RaAv 50 OfDe 1 DurTAv 5 DutTDeb 2 RaAp 40 OfFi -1 DurTFi 3 DurTAp 4 FinPrm"))),
            1);
  EXPECT_EQ(set.version, 5u);
  EXPECT_EQ(SpectraOf("d"), kSixValues);
  // The text-coded floats are rounded, halves upward.
  EXPECT_EQ(SpectraOf("p"), (std::vector<float>{1, 3, -2, 1e6f, 0, -1}));
  EXPECT_EQ(SpectraOf("r"), kSixValues);
  EXPECT_EQ(SpectraOf("r1"), kSixValues);
  const VoiceFragment* r = Named("r");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->variant.spectral.NbSpectre, 3);
  EXPECT_EQ(r->variant.spectral.TailleSpectre, 2);
  EXPECT_EQ(r->variant.spectral.StepLength, 256);
  EXPECT_EQ(r->variant.spectral.EndTrans, 25);
  EXPECT_FLOAT_EQ(r->variant.spectral.PowerMax, 100);
  const VoiceFragment* k = Named("k");
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->parametric, 1);
  EXPECT_STREQ(k->fullName, "full k");
  EXPECT_FLOAT_EQ(k->duration, 12.7f);
  const FragmentTrack& f2 = k->variant.parametric.tracks[kPrmF2];
  const float read[] = {f2.Val, f2.RaAv, f2.OfDe, f2.DurTAv, f2.DutTDeb, f2.RaAp, f2.OfFi, f2.DurTFi, f2.DurTAp};
  EXPECT_EQ(std::vector<float>(std::begin(read), std::end(read)), (std::vector<float>{1990, 50, 1, 5, 2, 40, -1, 3, 4}));
}

TEST_F(FragmentSet, SortedByWeightThenByName) {
  ASSERT_EQ(Read(File(Parametric("b", 2) + Parametric("c", 10) + Parametric("a", 2) + Parametric("B", 2) + Parametric("z", 3))), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"c", "z", "B", "a", "b"}));
}

TEST_F(FragmentSet, LookupsAnswerForPresentAndAbsentNames) {
  ASSERT_EQ(Read(File(Parametric("a:", 2, "0") + Parametric("a", 2, "4") + Parametric("Q", 1, "3"))), 1);
  EXPECT_EQ(FindFragmentIndex(&set, "a"), 0);
  EXPECT_EQ(FindFragmentIndex(&set, "a:"), 1);
  EXPECT_EQ(FindFragmentIndex(&set, "A"), -1);
  EXPECT_EQ(FindFragmentIndex(&set, "a:x"), -1);
  EXPECT_TRUE(IsVowelFragment(&set, "a:"));
  EXPECT_FALSE(IsVowelFragment(&set, "a"));
  EXPECT_FALSE(IsVowelFragment(&set, "nothing"));
  EXPECT_EQ(FragmentNominalDuration(&set, "Q"), 12);
  EXPECT_EQ(FragmentNominalDuration(&set, "nothing"), 0);
  EXPECT_EQ(FragmentCount(&set), 3);
}

TEST_F(FragmentSet, TheLastFragmentBlockWins) {
  const std::string text = "DebutFichierVoix DebutFichierFragment " + Spectral("old", 2, Sizes(2, 3) + DataSpectra(kSixValues)) +
                           " FinFichierFragment DebutFichierFragment " + Parametric("new", 2) +
                           " FinFichierFragment FinFichierVoix";
  ASSERT_EQ(Read(text), 1);
  EXPECT_EQ(Names(), std::vector<std::string>{"new"});
  EXPECT_EQ(set.version, 1u) << "no header: version 1";
}

TEST_F(FragmentSet, DamagedFragmentsAreLeftOutAndTheOthersLoad) {
  struct Case {
    const char* name;
    std::string fragment;
  };
  const std::string rice = RiceSpectra(kSixValues, 2, 3);
  std::string runaway = "RicePackedSpectreSize 12 DebutRicePackedSpectre " + std::string(16, '+') + "\n";
  const Case cases[] = {
      {"NbSpectre 0", Spectral("x", 2, Sizes(0, 3) + DataSpectra({}))},
      {"NbSpectre 300", Spectral("x", 2, Sizes(300, 3) + DataSpectra(kSixValues))},
      {"TailleSpectre 257", Spectral("x", 2, Sizes(2, 257) + DataSpectra(kSixValues))},
      {"negative TailleSpectre", Spectral("x", 2, Sizes(2, -3) + PackedSpectra(kSixValues))},
      {"no sizes before the data", Spectral("x", 2, DataSpectra(kSixValues) + " " + Sizes(2, 3))},
      {"sizes changed after the data", Spectral("x", 2, Sizes(1, 3) + DataSpectra({1, 2, 3}) + " NbSpectre 200")},
      {"Rice block without its size", Spectral("x", 2, Sizes(2, 3) + rice.substr(rice.find("DebutRice")))},
      {"Rice size too small", Spectral("x", 2, Sizes(2, 3) + "RicePackedSpectreSize 3 " + rice.substr(rice.find("DebutRice")))},
      {"Rice size one short", Spectral("x", 2, Sizes(2, 3) + RiceSpectra(kSixValues, 2, 3, -1))},
      {"runaway unary run", Spectral("x", 2, Sizes(2, 3) + runaway)},
      {"packed character outside the coding", Spectral("x", 2, Sizes(1, 1) + "DebutPackedSpectre 00*000\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceFragmentSet fresh{1, nullptr};
    const std::string text = File(Parametric("before", 2) + c.fragment + Parametric("after", 2));
    ASSERT_EQ(ReadVoiceFragmentsBytes(&fresh, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())), 1);
    EXPECT_EQ(FragmentCount(&fresh), 2);
    EXPECT_EQ(FindFragmentIndex(&fresh, "x"), -1);
    EXPECT_GE(FindFragmentIndex(&fresh, "after"), 0);
    FreeFragmentSet(&fresh);
  }
}

TEST_F(FragmentSet, TheRiceSizeBelongsToItsFragment) {
  const std::string rice = RiceSpectra(kSixValues, 2, 3);
  const std::string noSize = rice.substr(rice.find("DebutRice"));
  ASSERT_EQ(Read(File(Spectral("first", 2, Sizes(2, 3) + rice) + Spectral("second", 2, Sizes(2, 3) + noSize) +
                      Parametric("after", 2))),
            1);
  EXPECT_EQ(SpectraOf("first"), kSixValues);
  EXPECT_EQ(FindFragmentIndex(&set, "second"), -1) << "the first fragment's size is not used again";
  EXPECT_GE(FindFragmentIndex(&set, "after"), 0);
}

TEST_F(FragmentSet, CutOrEmptyFilesLeaveTheLoadedSet) {
  ASSERT_EQ(Read(File(Spectral("kept", 2, Sizes(2, 3) + DataSpectra(kSixValues)))), 1);
  const std::string whole = File(Spectral("d", 2, Sizes(2, 3) + DataSpectra(kSixValues)) +
                                 Spectral("p", 2, Sizes(2, 3) + PackedSpectra(kSixValues)) +
                                 Spectral("r", 2, Sizes(2, 3) + RiceSpectra(kSixValues, 2, 3)) + Parametric("k", 2));
  std::vector<std::string> damaged = {"", "no keywords at all", File(""), "DebutFichierVoix FinFichierVoix"};
  for (const char* cut : {"DebutDataSpectre", "DebutPackedSpectre", "DebutRicePackedSpectre", "PRM_F1 Val", "FinFragment",
                          "FinFichierFragment"}) {
    const size_t at = whole.find(cut);
    ASSERT_NE(at, std::string::npos) << cut;
    damaged.push_back(whole.substr(0, at + std::strlen(cut) + 3));
  }
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text.substr(0, 80));
    EXPECT_EQ(Read(text), 0);
    EXPECT_EQ(Names(), std::vector<std::string>{"kept"});
    EXPECT_EQ(SpectraOf("kept"), kSixValues);
  }
}

TEST_F(FragmentSet, FormChangesDoNotCarryTheOtherFormsBytes) {
  // A parametric key after the spectra frees them; spectral keys after
  // tracks start the spectral part afresh.
  ASSERT_EQ(Read(File(Spectral("s2p", 2, Sizes(2, 3) + DataSpectra(kSixValues) + " PRM_F2 Val 7 FinPrm") +
                      Parametric("p2s", 2, "0", "PRM_F1 Val 300 FinPrm PRM_F6 Val 9 FinPrm CloseLips 0.5"))),
            1);
  const VoiceFragment* a = Named("s2p");
  ASSERT_TRUE(a && a->parametric);
  EXPECT_FLOAT_EQ(a->variant.parametric.tracks[kPrmF2].Val, 7);
  EXPECT_FLOAT_EQ(a->variant.parametric.tracks[kPrmF1].Val, 0);
  const VoiceFragment* b = Named("p2s");
  ASSERT_TRUE(b && !b->parametric);
  EXPECT_EQ(b->variant.spectral.spectra, nullptr);
  EXPECT_EQ(b->variant.spectral.NbSpectre, 0);
  EXPECT_EQ(b->variant.spectral.StepLength, 256);
  EXPECT_FLOAT_EQ(b->variant.spectral.CloseLips, 0.5f);
}

TEST_F(FragmentSet, SpectralFormantsComeFromTheParametricFragmentOfTheirName) {
  const std::string formants = "PRM_F1 Val 700 FinPrm PRM_F2 Val 1200 FinPrm PRM_F6 Val 4900 FinPrm";
  ASSERT_EQ(Read(File(Spectral("a", 3, Sizes(1, 3) + DataSpectra({1, 2, 3}), "0") + Parametric("a", 2, "0", formants.c_str()) +
                      Spectral("l", 3, Sizes(1, 3) + DataSpectra({1, 2, 3}), "5") + Parametric("l", 2, "4", formants.c_str()) +
                      Spectral("s", 3, Sizes(1, 3) + DataSpectra({1, 2, 3}), "2") + Parametric("s", 2, "2", formants.c_str()) +
                      Spectral("alone", 3, Sizes(1, 3) + DataSpectra({1, 2, 3}), "4"))),
            1);
  ASSERT_EQ(Named("a")->parametric, 0) << "the spectral one is found first";
  const float* a = Named("a")->variant.spectral.formants;
  EXPECT_EQ(std::vector<float>(a, a + 6), (std::vector<float>{700, 1200, 0, 0, 0, 4900}));
  EXPECT_FLOAT_EQ(Named("l")->variant.spectral.formants[1], 1200);
  const float* s = Named("s")->variant.spectral.formants;
  EXPECT_EQ(std::vector<float>(s, s + 6), (std::vector<float>{-1, 0, 0, 0, 0, 0}));
  EXPECT_FLOAT_EQ(Named("alone")->variant.spectral.formants[0], 0) << "no donor: unchanged";
}

TEST_F(FragmentSet, CopiesOwnTheirSpectra) {
  ASSERT_EQ(Read(File(Spectral("d", 2, Sizes(2, 3) + DataSpectra(kSixValues)))), 1);
  VoiceFragment copy;
  ASSERT_TRUE(CopyFragment(Named("d"), &copy));
  EXPECT_NE(copy.variant.spectral.spectra, Named("d")->variant.spectral.spectra);
  copy.variant.spectral.spectra[0] = 99;
  EXPECT_EQ(SpectraOf("d"), kSixValues);
  Handle h = NewHandleTagged(0, kFragmentSetTag);
  ASSERT_TRUE(AppendFragmentCopy(&copy, h));
  VoiceFragmentSet other{1, h};
  EXPECT_EQ(FragmentAt(&other, 0)->variant.spectral.spectra[0], 99);
  EXPECT_NE(FragmentAt(&other, 0)->variant.spectral.spectra, copy.variant.spectral.spectra);
  FreeFragmentSpectra(&copy);
  // A plain append passes the spectra to the set.
  VoiceFragment moved;
  ASSERT_TRUE(CopyFragment(Named("d"), &moved));
  EXPECT_EQ(AppendFragment(&moved, &other), 1);
  EXPECT_EQ(FragmentAt(&other, 1)->variant.spectral.spectra, moved.variant.spectral.spectra);
  FreeFragmentSet(&other);
}

TEST_F(FragmentSet, ACopyThatFailsAddsNothing) {
  ASSERT_EQ(Read(File(Spectral("d", 2, Sizes(2, 3) + DataSpectra(kSixValues)))), 1);
  AlertRecorder alerts;  // the memory manager's own report
  VoiceFragment copy;
  FailNextAllocationsForTesting(2);  // the heap is asked twice
  EXPECT_FALSE(CopyFragment(Named("d"), &copy));
  EXPECT_EQ(copy.variant.spectral.spectra, nullptr);
  EXPECT_EQ(copy.variant.spectral.NbSpectre, 0) << "no spectra counted where there are none";
  for (int32_t failures : {1, 2, 3, 4}) {
    SCOPED_TRACE(failures);
    Handle h = NewHandleTagged(0, kFragmentSetTag);
    FailNextAllocationsForTesting(failures);
    const bool added = AppendFragmentCopy(Named("d"), h);
    FailNextAllocationsForTesting(0);
    EXPECT_EQ(GetHandleSize(h), added ? static_cast<int32_t>(sizeof(VoiceFragment)) : 0);
    VoiceFragmentSet other{1, h};
    if (added) {
      const float* spectra = FragmentAt(&other, 0)->variant.spectral.spectra;
      EXPECT_EQ(SpectraOf("d"), std::vector<float>(spectra, spectra + 6));
    }
    FreeFragmentSet(&other);
  }
  // A record whose counts do not fit its spectra is not copied either.
  VoiceFragment odd = *Named("d");
  odd.variant.spectral.NbSpectre = 300;
  Handle h = NewHandleTagged(0, kFragmentSetTag);
  EXPECT_FALSE(AppendFragmentCopy(&odd, h));
  EXPECT_EQ(GetHandleSize(h), 0);
  DisposeHandle(h);
}

TEST_F(FragmentSet, RoundingTakesHalvesUpward) {
  VoiceFragment f;
  ClearVoiceFragment(&f);
  f.variant.spectral.NbSpectre = 1;
  f.variant.spectral.TailleSpectre = 6;
  ASSERT_TRUE(AllocateFragmentSpectra(&f));
  const float values[] = {0.5f, 1.49f, -0.5f, -1.5f, 2.5f, -2.51f};
  std::memcpy(f.variant.spectral.spectra, values, sizeof values);
  RoundSpectra(&f);
  EXPECT_EQ(std::vector<float>(f.variant.spectral.spectra, f.variant.spectral.spectra + 6),
            (std::vector<float>{1, 1, 0, -1, 3, -3}));
  FreeFragmentSpectra(&f);
  f.parametric = 1;
  EXPECT_FALSE(AllocateFragmentSpectra(&f));
}

TEST_F(FragmentSet, DamagedFixtureFilesLoseOnlyTheirDamagedFragment) {
  struct Case {
    const char* file;
    int16_t result;
    const char* lost;
  };
  const Case cases[] = {
      {"nbspectre-0.vsv", 1, "d"},
      {"nbspectre-300.vsv", 1, "d"},
      {"runaway-unary-run.vsv", 1, "r"},
      {"cut-inside-rice.vsv", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    VoiceFragmentSet fresh{1, nullptr};
    const std::string text = ReadWholeFile(std::string(CAVELO_TEST_FIXTURES "/voice_fragments/") + c.file);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(ReadVoiceFragmentsBytes(&fresh, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())),
              c.result);
    if (c.lost) {
      // Each spectral fragment has its parametric twin; the spectral one is gone.
      const VoiceFragment* left = FragmentAt(&fresh, FindFragmentIndex(&fresh, c.lost));
      ASSERT_NE(left, nullptr);
      EXPECT_EQ(left->parametric, 1);
      EXPECT_EQ(FragmentCount(&fresh), 6);
    }
    FreeFragmentSet(&fresh);
  }
}

// The voice's own fragments, in a handle as a preset leaves them.
Handle OwnFragments(const std::string& text) {
  VoiceFragmentSet read{1, nullptr};
  EXPECT_EQ(ReadVoiceFragmentsBytes(&read, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())), 1);
  return read.records;
}

TEST_F(FragmentSet, TheVoicesOwnFragmentsReplaceOrJoin) {
  ASSERT_EQ(Read(File(Spectral("a", 2, Sizes(2, 3) + DataSpectra(kSixValues)) + Parametric("k", 5))), 1);
  VoiceParameters params{};
  params.fragments = OwnFragments(File(Spectral("a", 9, Sizes(1, 2) + DataSpectra({7, 8})) + Parametric("new", 1)));
  MergeVoiceFragments(&params, &set);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "k", "new"}));
  EXPECT_EQ(SpectraOf("a"), (std::vector<float>{7, 8}));
  EXPECT_EQ(Named("a")->voiceOwn, 1);
  EXPECT_EQ(Named("new")->voiceOwn, 1);
  EXPECT_EQ(Named("k")->voiceOwn, 0);
  EXPECT_NE(Named("a")->variant.spectral.spectra, reinterpret_cast<VoiceFragment*>(*params.fragments)->variant.spectral.spectra);
  VoiceFragmentSet own{1, params.fragments};
  FreeFragmentSet(&own);
}

TEST_F(FragmentSet, ParametricFragmentsFollowTheVoicesFormantFactors) {
  const char* tracks =
      "PRM_F1 Val 500 FinPrm PRM_B1 Val 60 FinPrm PRM_F2 Val 1500 FinPrm PRM_B2 Val 100 FinPrm PRM_F5 Val 3750 FinPrm "
      "PRM_F6 Val 4900 FinPrm PRM_B5 Val 200 FinPrm PRM_B6 Val 1000 FinPrm PRM_A1 Val 60 FinPrm PRM_A2 Val 50 FinPrm "
      "PRM_A3 Val -29 FinPrm PRM_A4 Val 40 FinPrm";
  ASSERT_EQ(Read(File(Parametric("v", 2, "0", tracks) + Parametric("odd", 2, "6", tracks))), 1);
  VoiceParameters params{};
  for (float& c : params.coeffF) c = 1.0f;
  params.coeffF[0] = 1.2f;
  params.coeffF[1] = 0.9f;
  params.coeffF[4] = 1.1f;
  params.graveAigu = 12;
  AdjustFragmentsToVoice(&set, &params);
  const FragmentTrack* t = Named("v")->variant.parametric.tracks;
  EXPECT_FLOAT_EQ(t[kPrmF1].Val, 600);
  EXPECT_FLOAT_EQ(t[kPrmB1].Val, 60 * 1.3f) << "a widening factor counts half as much again";
  EXPECT_FLOAT_EQ(t[kPrmF2].Val, 1350);
  EXPECT_FLOAT_EQ(t[kPrmB2].Val, 90) << "a narrowing factor is taken as it is";
  EXPECT_FLOAT_EQ(t[kPrmF5].Val, 3750 * 1.1f);
  EXPECT_FLOAT_EQ(t[kPrmF6].Val, 4900 * 1.1f);
  EXPECT_FLOAT_EQ(t[kPrmB6].Val, 1000 * 1.15f);
  EXPECT_FLOAT_EQ(t[kPrmA1].Val, 78) << "60 + 24, limited";
  EXPECT_FLOAT_EQ(t[kPrmA2].Val, 54);
  EXPECT_FLOAT_EQ(t[kPrmA3].Val, -30) << "-29 - 4, limited";
  EXPECT_FLOAT_EQ(t[kPrmA4].Val, 28);
  const FragmentTrack* odd = Named("odd")->variant.parametric.tracks;
  EXPECT_FLOAT_EQ(odd[kPrmF1].Val, 500) << "kinds past 5 keep their formants";
  EXPECT_FLOAT_EQ(odd[kPrmA1].Val, 78) << "levels follow the balance whatever the kind";
}

// The whole load from the application folder: languages (none here), the
// voice's own fragments merged, the parametric ones adjusted.
TEST(VoiceFragmentsFile, LoadsFromTheVoiceDataFolderOrSaysItIsMissing) {
  FolderEnv env;
  std::filesystem::create_directories(env.App() + "Chorivox/Data");
  AlertRecorder alerts;
  ASSERT_EQ(CreateApplicationFolders(nullptr, 0), noErr);
  VoiceFragmentSet set{1, nullptr};
  EXPECT_EQ(ReadVoiceFragmentsFile(&set, nullptr), 0);
  ASSERT_FALSE(alerts.alerts.empty());
  EXPECT_NE(alerts.alerts.back().find("File voice '" + env.App() + "Chorivox/Data/VoiceFragments.vsv' not found"),
            std::string::npos)
      << alerts.alerts.back();

  WriteWholeFile(env.App() + "Chorivox/Data/VoiceFragments.vsv",
                 File(Spectral("a", 3, Sizes(1, 3) + DataSpectra({1, 2, 3})) +
                      Parametric("a", 2, "0", "PRM_F1 Val 700 FinPrm") + Parametric("k", 5, "3", "PRM_F1 Val 300 FinPrm")));
  VoiceParameters params{};
  for (float& c : params.coeffF) c = 1.0f;
  params.coeffF[0] = 2.0f;
  params.fragments = OwnFragments(File(Parametric("own", 1, "0", "PRM_F1 Val 250 FinPrm")));
  ASSERT_EQ(ReadVoiceFragmentsFile(&set, &params), 1);
  EXPECT_EQ(FragmentCount(&set), 4);
  const VoiceFragment* a = FragmentAt(&set, FindFragmentIndex(&set, "a"));
  ASSERT_TRUE(a && !a->parametric);
  EXPECT_FLOAT_EQ(a->variant.spectral.formants[0], 700) << "formants of the file, not the adjusted ones";
  EXPECT_FLOAT_EQ(FragmentAt(&set, FindFragmentIndex(&set, "k"))->variant.parametric.tracks[kPrmF1].Val, 600);
  const VoiceFragment* own = FragmentAt(&set, FindFragmentIndex(&set, "own"));
  ASSERT_TRUE(own);
  EXPECT_EQ(own->voiceOwn, 1);
  EXPECT_FLOAT_EQ(own->variant.parametric.tracks[kPrmF1].Val, 500);
  FreeFragmentSet(&set);
  VoiceFragmentSet ownSet{1, params.fragments};
  FreeFragmentSet(&ownSet);
}

}  // namespace
