// The lyrics language model: its text steps, the model built from samples,
// its file read back (damaged ones too), detection and the cached rebuild.
#include "voice/languages/bayes_language.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "voice/languages/singing_languages.h"

namespace {

// Builds small language models from two fixed sentences or from handwritten model files, then
// checks detection, stored counts and written bytes. Model and registry are shared global state,
// so a test that needs them first creates a Languages object, which registers the codes, and only
// then builds or reads a model, because samples and counts are addressed by registry index. Text
// travels as UTF-16 units: the text steps edit a buffer in place and return its new length, while
// detection takes raw bytes and runs on whichever model was loaded last. Expected results are
// written as plain ASCII and converted by small helpers.
std::u16string Units(const char* ascii) {
  std::u16string out;
  for (const char* p = ascii; *p; ++p) out.push_back(static_cast<char16_t>(*p));
  return out;
}

// Narrows each unit to one char, so it suits only text that is known to be ASCII. The length is
// passed in because the edited buffers still have their old size.
std::string Ascii(const uint16_t* units, int32_t n) {
  std::string out;
  for (int32_t i = 0; i < n; ++i) out.push_back(static_cast<char>(units[i]));
  return out;
}

const char* kFrench = "le soleil se couche sur la mer et les enfants chantent une chanson douce";
const char* kEnglish = "the night is dark and the wind is blowing over the hills where we walk";

// Language folders (setup files only) for one test; the model and the
// registry are emptied again when it ends.
class Languages {
 public:
  explicit Languages(const std::vector<std::string>& codes) {
    for (const std::string& code : codes) {
      const std::string folder = temp_.File(code);
      mkdir(folder.c_str(), 0700);
      WriteWholeFile(folder + "/" + code + "-setup.txt", "NAME_EN=" + code + "\n");
    }
    // Comes after the loop because the registry is filled from the folders found on disk, so every
    // setup file must already be written.
    LoadSingingLanguagesFrom(temp_.path().c_str());
  }
  // The body runs before temp_ is destroyed, so the registry is emptied while the folders still
  // exist.
  ~Languages() {
    ClearBayesLanguage();
    LoadSingingLanguagesFrom(nullptr);
  }
  // Looked up by code so that tests need not assume that indices follow the order in which the
  // codes were given.
  int32_t Index(const char* code) const { return FindLanguageIndexByCode(code); }

 private:
  TempFolder temp_;
};

// The English and French sample of each registry index.
std::vector<std::vector<std::string>> Samples(const Languages& languages) {
  // Two slots fit a registry of exactly these two languages. Both codes must be registered, since
  // the index is used without a check.
  std::vector<std::vector<std::string>> samples(2);
  samples[static_cast<size_t>(languages.Index("eng-0"))] = {kEnglish};
  samples[static_cast<size_t>(languages.Index("fre-0"))] = {kFrench};
  return samples;
}

uint16_t Detect(const std::string& text, double* score = nullptr) {
  return DetectLyricsLanguage(text.data(), static_cast<int32_t>(text.size()), score);
}


TEST(LanguageModelText, NormalizingKeepsLettersUpperCased) {
  // Eleven units go in and six come out: the hyphen, blank, digit, exclamation mark and dash go, é
  // becomes É, and the Japanese letter, which has no case, stays as it is.
  std::u16string text = u"a-b c1!\u00e9\u2014\u3042z";
  auto* p = reinterpret_cast<uint16_t*>(text.data());
  const int32_t n = NormalizeModelText(p, static_cast<int32_t>(text.size()));
  EXPECT_EQ(std::u16string(u"ABC\u00c9\u3042Z"), std::u16string(text.data(), static_cast<size_t>(n)))
      << "digits, blanks, punctuation and the general punctuation block are dropped";
}

// A start i counts only if i + 4 < length, and each start gives its prefixes from one unit to
// four. Four units therefore give nothing, five give one start and six give two, A and B.
TEST(LanguageModelText, NgramsStartBeforeTheLastFourUnits) {
  struct Case {
    std::u16string text;
    std::vector<std::string> ngrams;
  } cases[] = {
      {u"ABCD", {}},
      {u"ABCDE", {"A", "AB", "ABC", "ABCD"}},
      {u"ABCDEF", {"A", "AB", "ABC", "ABCD", "B", "BC", "BCD", "BCDE"}},
      {u"A\u00c9CDE", {"A", "A?", "A?C"}},  // a 4-gram holds only units up to 'Z'
  };
  for (const Case& c : cases) {
    std::vector<std::string> seen;
    const bool any = ForEachNgram(reinterpret_cast<const uint16_t*>(c.text.data()), static_cast<int32_t>(c.text.size()),
                                  [&](const uint16_t* ngram, int32_t n) {
                                    std::string s;
                                    // Units outside ASCII are shown as '?', so the expected lists
                                    // can stay plain strings.
                                    for (int32_t i = 0; i < n; ++i) s.push_back(ngram[i] < 128 ? static_cast<char>(ngram[i]) : '?');
                                    seen.push_back(s);
                                    return true;
                                  });
    EXPECT_EQ(c.ngrams, seen);
    // The return value must tell whether the callback received anything, which is false for the
    // four-unit text.
    EXPECT_EQ(!c.ngrams.empty(), any);
  }
}

TEST(LanguageModelText, ARepeatedChorusCollapsesToItsLastRepetition) {
  // However long the chorus, what is left of it is the repetitions that
  // bring its pairs' counts down to the threshold (4).
  for (const char* chorus : {"LALALALALALALALAMONDEBLEU", "LALALALALALALALALALALALALALALALALALALALAMONDEBLEU"}) {
    // Each round needs its own copy, because the collapse overwrites the buffer. Only the units up
    // to the returned length are compared.
    std::u16string text = Units(chorus);
    auto* p = reinterpret_cast<uint16_t*>(text.data());
    EXPECT_EQ("LALALALAMONDEBLEU", Ascii(p, RemoveRepeatedBigrams(p, static_cast<int32_t>(text.size())))) << chorus;
  }
  // Pairs seen fewer than four times are left alone.
  std::u16string plain = Units("LALALAMONDE");
  auto* q = reinterpret_cast<uint16_t*>(plain.data());
  EXPECT_EQ("LALALAMONDE", Ascii(q, RemoveRepeatedBigrams(q, static_cast<int32_t>(plain.size()))));
}

TEST(LanguageModel, DetectsTheLanguageOfItsSamples) {
  Languages languages({"eng-0", "fre-0"});
  BuildBayesLanguage(Samples(languages));
  ASSERT_EQ(2, BayesLanguageCount());
  // Starts at 1, which neither outcome produces: a detection gives a negative score and a refused
  // text gives 0. A score that was never written would therefore fail the checks.
  double score = 1;
  EXPECT_EQ(LanguageCodeToId("fre-0"), Detect("la mer chante une chanson", &score));
  EXPECT_LT(score, 0);
  EXPECT_EQ(LanguageCodeToId("eng-0"), Detect("the wind over the hills"));
  // Too short once filtered: no guess, score 0.
  for (const char* text : {"abcd", "a1 b2, c-d!", ""}) {
    score = 1;
    EXPECT_EQ(0, Detect(text, &score)) << text;
    EXPECT_EQ(0, score);
  }
  // A chorus of one syllable does not outweigh the words after it.
  std::string chorus;
  // Thirty repetitions would supply far more English n-grams than the French words supply French
  // ones if the collapse did not cut them down first.
  for (int i = 0; i < 30; ++i) chorus += "the ";
  EXPECT_EQ(LanguageCodeToId("fre-0"), Detect(chorus + "la mer chante une chanson douce"));
}

// Detection decodes through a conversion scratch slot; freeing the slot
// instead of handing it back left it taken for good, and a later block that
// reused its address was then handed out as a 1024-byte slot.
TEST(LanguageModel, DetectionGivesItsScratchSlotsBack) {
  Languages languages({"eng-0", "fre-0"});
  BuildBayesLanguage(Samples(languages));
  // Taken after the build, so that slots used while building belong to the baseline and only the
  // detections can change the set.
  const std::set<void*> slots = FreeScratchSlots();
  for (int i = 0; i < 5; ++i) Detect("la mer chante une chanson");
  EXPECT_EQ(slots, FreeScratchSlots());
}

TEST(LanguageModel, EqualScoresGoToTheLowerRegistryIndex) {
  Languages languages({"eng-0", "fre-0"});
  // The outer position is the registry index. With the same sample at both, every n-gram has the
  // same count and the scores tie.
  BuildBayesLanguage({{kFrench}, {kFrench}});
  EXPECT_EQ(GetLanguageIdAt(0), Detect("le soleil"));
}

TEST(LanguageModel, GreekTotalIsAQuarter) {
  Languages languages({"fre-0", "gre-0"});
  // Both languages get the same sample, so a difference in their stored counts comes from the
  // total alone: dividing by a quarter of it makes each count about four times as large.
  BuildBayesLanguage({{kFrench}, {kFrench}});
  const int32_t fre = languages.Index("fre-0"), gre = languages.Index("gre-0");
  for (const char* ngram : {"L", "LE", "SOL", "SOLE"}) {
    const int32_t f = BayesLanguageCount(Units(ngram), fre);
    // A zero count would make the comparison below pass as 0 against 0, so it has to be ruled out
    // first.
    ASSERT_GT(f, 0) << ngram;
    // Only the truncated quarter of the total and single precision part them.
    EXPECT_NEAR(4.0 * f, BayesLanguageCount(Units(ngram), gre), 4.0 * f * 5e-3) << ngram;
  }
}

TEST(LanguageModelFile, WrittenModelReadsBackTheSame) {
  Languages languages({"eng-0", "fre-0"});
  BuildBayesLanguage(Samples(languages));
  const std::string file = WriteBayesLanguage();
  // With start position 0, rfind can match only at the very beginning, so this tests for a prefix.
  ASSERT_EQ(0u, file.rfind("1.0.1\n", 0));
  const int32_t smoothing = BayesLanguageSmoothing();
  const int32_t count = BayesLanguageCount(Units("THE"), languages.Index("eng-0"));
  // Emptied before reading, so that the values checked below can come only from the bytes.
  ClearBayesLanguage();
  ASSERT_TRUE(ReadBayesLanguageBytes(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
  EXPECT_EQ(smoothing, BayesLanguageSmoothing());
  EXPECT_EQ(count, BayesLanguageCount(Units("THE"), languages.Index("eng-0")));
  // Comparing the whole output also covers the n-grams and languages that the single checks above
  // don't look at.
  EXPECT_EQ(file, WriteBayesLanguage());
  EXPECT_EQ(LanguageCodeToId("fre-0"), Detect("la mer chante une chanson"));
}

TEST(LanguageModelFile, PairsOfUnknownCodesAreIgnored) {
  Languages languages({"eng-0", "fre-0"});
  // The lines are the version, the smoothing value 7, the root "+0" without pairs, its child count
  // 1, then the node for unit 65, 'A', with its pairs and child count 0. Pairs are matched by
  // code, so their order doesn't matter.
  const std::string file = "1.0.1\n7\n+0 \n1\n+65 fre-0=12 eng-0=3 xyz-9=5 \n0\n";
  ASSERT_TRUE(ReadBayesLanguageBytes(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
  EXPECT_EQ(7, BayesLanguageSmoothing());
  EXPECT_EQ(12, BayesLanguageCount(u"A", languages.Index("fre-0")));
  EXPECT_EQ(3, BayesLanguageCount(u"A", languages.Index("eng-0")));
}

TEST(LanguageModelFile, AWrongVersionIsReportedAndLeavesNoData) {
  Languages languages({"eng-0", "fre-0"});
  TempFolder folder;
  WriteWholeFile(folder.File(kBayesLanguageFile), "1.0.0\n7\n+0 \n1\n+65 fre-0=12 \n0\n");
  AlertRecorder alerts;
  // Without a samples folder and a cache folder there is nothing to rebuild from, so the rejected
  // file leaves the model empty.
  LoadBayesLanguageFrom(folder.File(kBayesLanguageFile).c_str(), nullptr, nullptr);
  ASSERT_EQ(1u, alerts.alerts.size());
  EXPECT_NE(std::string::npos,
            alerts.alerts[0].find("LoadBayesLanguage : '" + folder.path() + "/BayesLanguage.txt' wrong version"))
      << alerts.alerts[0];
  EXPECT_EQ(0, BayesLanguageCount(u"A", languages.Index("fre-0")));
  // Five letters are just enough for n-grams, so the text isn't refused as too short and the tie
  // goes to index 0.
  EXPECT_EQ(GetLanguageIdAt(0), Detect("aaaaa")) << "all scores equal";
}

TEST(LanguageModelFile, DamagedFilesAreReadSafely) {
  Languages languages({"eng-0", "fre-0"});
  struct Case {
    const char* name;
    std::string file;
    int32_t countOfA;  // fre-0's count of "A" afterwards
    bool reported;
  } cases[] = {
      {"children beyond the lines left", "1.0.1\n1\n+0 \n4000000000\n+65 fre-0=9 \n0\n", 9, true},
      {"ten digits saturate, the eleventh ends the pair", "1.0.1\n1\n+0 \n1\n+65 fre-0=99999999999 \n0\n", 2147483647, false},
      {"a branch line without '+'", "1.0.1\n1\n+0 \n1\n65 fre-0=5 \n0\n", 5, true},
      {"cut after the count line", "1.0.1\n1\n+0 \n3\n", 0, true},
      {"a code too long ends the line", "1.0.1\n1\n+0 \n1\n+65 fre-0xx=5 fre-0=6\n0\n", 0, false},
  };
  // The cases run on one registry without clearing in between, so each read must also replace the
  // model before it: the file cut after its count line expects 0 although the previous case left
  // 5.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AlertRecorder alerts;
    // Damage inside the tree doesn't make the read fail. It returns true and keeps the nodes it
    // could read.
    ASSERT_TRUE(ReadBayesLanguageBytes(reinterpret_cast<const uint8_t*>(c.file.data()), c.file.size()));
    EXPECT_EQ(c.countOfA, BayesLanguageCount(u"A", languages.Index("fre-0")));
    EXPECT_EQ(c.reported, !alerts.alerts.empty());
    EXPECT_LE(alerts.alerts.size(), 1u) << "one report a file";
  }
  // Branches below the fourth level are skipped, the nodes after them kept.
  std::string deep = "1.0.1\n1\n+0 \n2\n";
  // Writes six nested 'A' nodes, each announcing one child except the last. The first four give A
  // to AAAA; the lines of the other two must still be consumed, or the root's second child, 66 for
  // 'B', would be lost.
  for (int level = 0; level < 6; ++level) deep += "+65 fre-0=1 \n" + std::string(level < 5 ? "1" : "0") + "\n";
  deep += "+66 fre-0=8 \n0\n";
  AlertRecorder alerts;
  ASSERT_TRUE(ReadBayesLanguageBytes(reinterpret_cast<const uint8_t*>(deep.data()), deep.size()));
  EXPECT_EQ(1, BayesLanguageCount(u"AAAA", languages.Index("fre-0")));
  EXPECT_EQ(0, BayesLanguageCount(u"AAAAA", languages.Index("fre-0")));
  EXPECT_EQ(8, BayesLanguageCount(u"B", languages.Index("fre-0")));
  EXPECT_EQ(1u, alerts.alerts.size());
}

TEST(LanguageModelFile, ARebuildIsCachedUnderTheSamplesFingerprint) {
  Languages languages({"eng-0", "fre-0"});
  TempFolder app, cache;
  const std::string lyrics = app.File("Lyrics");
  std::filesystem::create_directories(lyrics + "/eng-0");
  std::filesystem::create_directories(lyrics + "/fre-0");
  WriteWholeFile(lyrics + "/eng-0/a.txt", kEnglish);
  WriteWholeFile(lyrics + "/fre-0/a.txt", kFrench);
  // Neither this file nor its parent folders are created, which forces the load to fall back on
  // the samples.
  const std::string missing = app.File("Chorivox/Data/BayesLanguage.txt");
  LoadBayesLanguageFrom(missing.c_str(), lyrics.c_str(), cache.path().c_str());
  const std::string name = BayesLanguageCacheName(lyrics.c_str());
  ASSERT_TRUE(std::filesystem::exists(cache.File(name))) << name;
  EXPECT_FALSE(std::filesystem::exists(missing)) << "never written into the application folder";
  EXPECT_EQ(LanguageCodeToId("fre-0"), Detect("la mer chante une chanson"));
  const std::string built = WriteBayesLanguage();
  EXPECT_EQ(built, ReadWholeFile(cache.File(name)));

  // The cached model is read when the samples are unchanged...
  std::filesystem::remove_all(lyrics);
  std::filesystem::create_directories(lyrics + "/eng-0");
  std::filesystem::create_directories(lyrics + "/fre-0");
  WriteWholeFile(lyrics + "/eng-0/a.txt", kEnglish);
  WriteWholeFile(lyrics + "/fre-0/a.txt", kFrench);
  // A planted model without n-grams, whose smoothing value 3 shows that the cache was read instead
  // of the samples being counted again.
  WriteWholeFile(cache.File(name), "1.0.1\n3\n+0 \n0\n");
  LoadBayesLanguageFrom(missing.c_str(), lyrics.c_str(), cache.path().c_str());
  EXPECT_EQ(3, BayesLanguageSmoothing());
  // ...and other samples give another name, so they are counted again.
  WriteWholeFile(lyrics + "/fre-0/a.txt", std::string(kFrench) + " encore");
  EXPECT_NE(name, BayesLanguageCacheName(lyrics.c_str()));
  // The planted file still lies under the old name. This load looks for the new name, finds
  // nothing there and builds from the samples.
  LoadBayesLanguageFrom(missing.c_str(), lyrics.c_str(), cache.path().c_str());
  EXPECT_EQ(LanguageCodeToId("fre-0"), Detect("la mer chante une chanson"));
}

}  // namespace
