// The singing languages: ids, the registry and its fallbacks, the setup
// file's keys and the small tables they fill, and the five shipped languages.
#include "voice/languages/singing_languages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "support/test_support.h"
#include "voice/fragments/voice_fragments_file.h"
#include "voice/languages/language_messages.h"
#include "voice/languages/setup_file.h"
#include "voice/rules/rule_test_language.h"

namespace {

using Files = std::map<std::string, std::string>;  // file name -> bytes

// A folder of language folders built for one test; the registry is read
// from it and emptied again when the test ends.
class LanguageFolders {
 public:
  LanguageFolders& Add(const std::string& code, const Files& files) {
    const std::string folder = temp_.File(code);
    mkdir(folder.c_str(), 0700);
    for (const auto& [name, bytes] : files) WriteWholeFile(folder + "/" + name, bytes);
    return *this;
  }
  LanguageFolders& Setup(const std::string& code, const std::string& text) {
    return Add(code, {{code + "-setup.txt", text}});
  }
  void Load() { LoadSingingLanguagesFrom(temp_.path().c_str()); }
  ~LanguageFolders() { LoadSingingLanguagesFrom(nullptr); }

 private:
  TempFolder temp_;
};

std::vector<uint16_t> U(const char* ascii) {
  std::vector<uint16_t> units(ascii, ascii + std::strlen(ascii));
  units.push_back(0);
  return units;
}

std::vector<std::string> LoadedCodes() {
  std::vector<std::string> codes;
  for (int32_t i = 0; i < CountSingingLanguages(); ++i) codes.emplace_back(GetLanguageCodeAt(i));
  return codes;
}

TEST(LanguageIds, CodesAndXmlLangValues) {
  struct Case {
    const char* code;
    uint16_t id;
  } codes[] = {{"fre-0", 1}, {"fre-1", 2}, {"eng-0", 3}, {"enu-0", 4}, {"lat-0", 5}, {"spa-0", 6},
               {"ita-0", 7}, {"fin-0", 8}, {"jpn-0", 9}, {"ger-0", 10}, {"oci-0", 11}, {"gre-0", 13506},
               {"aaa-1", 1},  // computed, and equal to French's fixed id
               {"gre-00", 0}, {"gre", 0}, {"", 0}, {nullptr, 0}};
  for (const Case& c : codes) EXPECT_EQ(LanguageCodeToId(c.code), c.id) << (c.code ? c.code : "null");
  struct XmlCase {
    const char* value;
    uint16_t id;
  } values[] = {{"de", 10}, {"fr", 1}, {"us", 4}, {"jp", 9}, {"ja", 0}, {"DE", 0}, {"el", 13506},
                {"en", 3},  {"es", 6}, {"it", 7}, {"la", 5}, {"fi", 8}, {"oc", 11}, {"zu", LanguageCodeToId("zul-0")},
                {"aa", LanguageCodeToId("aar-0")}, {"d", 0}, {"deu", 0}, {nullptr, 0}};
  for (const XmlCase& c : values) EXPECT_EQ(XmlLangToLanguageId(c.value), c.id) << (c.value ? c.value : "null");
}

TEST(SingingLanguages, OnlyFiveCharacterFoldersWithTheirHyphenAreRead) {
  LanguageFolders folders;
  folders.Setup("fre-0", "NAME_EN=French\n")
      .Setup("gre-0", "NAME_EN=Greek\n")
      .Setup("gre-00", "NAME_EN=too long\n")
      .Setup("gr-e0", "NAME_EN=hyphen misplaced\n")
      .Setup("grex0", "NAME_EN=no hyphen\n")
      .Add("ita-0", {{"other-setup.txt", "NAME_EN=Italian\n"}});  // no setup file of its code
  folders.Load();
  EXPECT_EQ(LoadedCodes(), (std::vector<std::string>{"fre-0", "gre-0"}));  // by id: 1, 13506
  EXPECT_EQ(GetLanguageIdAt(0), 1);
  EXPECT_EQ(GetLanguageIdAt(1), 13506);
  EXPECT_EQ(GetLanguageIdAt(2), 0);
  EXPECT_EQ(GetLanguageCodeAt(-1), nullptr);
  EXPECT_STREQ(FindLanguageRecord(13506, true)->names[kInterfaceEnglish], "Greek");
}

TEST(SingingLanguages, CodesAreFoundThroughTheirFirstLetter) {
  {
    LanguageFolders folders;
    folders.Setup("ger-0", "").Setup("gre-0", "").Setup("eng-0", "");
    folders.Load();
    ASSERT_GE(FindLanguageIndexByCode("gre-0"), 0);
    EXPECT_STREQ(GetLanguageCodeAt(FindLanguageIndexByCode("gre-0")), "gre-0");
    EXPECT_STREQ(GetLanguageCodeAt(FindLanguageIndexByCode("ger-0")), "ger-0");
    EXPECT_EQ(FindLanguageIndexByCode("gre-1"), -1);
    // Only the whole code: neither a part of one nor one with more after it.
    for (const char* near : {"g", "gre", "gre-", "gre-00", "gre-0x", "e", "eng-0 "})
      EXPECT_EQ(FindLanguageIndexByCode(near), -1) << near;
    EXPECT_EQ(FindLanguageIndexByCode(""), -1);
    EXPECT_EQ(FindLanguageIndexByCode(nullptr), -1);
  }
  LanguageFolders folders;
  folders.Setup("ger-0", "");
  folders.Load();
  EXPECT_EQ(FindLanguageIndexByCode("gre-0"), -1);
}

// The compiled rules a setup names are read when a lookup first asks for
// the language's record, in the setup's order: the last one read whole
// wins, a missing one reads nothing.
TEST(SingingLanguages, CompiledRulesAreReadWhenTheDictionaryIsFirstWanted) {
  struct Case {
    const char* what;
    const char* setup;
    std::vector<std::string> expected;
  } cases[] = {
      {"one file", "DICT=q.dic\n", {"0 q . k"}},
      {"the later file wins", "DICT=q.dic\nDICT=z.dic\n", {"0 z . s"}},
      {"a missing later file leaves the earlier", "DICT=q.dic\nDICT=none.dic\n", {"0 q . k"}},
      {"none", "NAME_EN=no rules\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LanguageFolders folders;
    folders.Add("eng-0", {{"eng-0-setup.txt", c.setup},
                          {"q.dic", "#T 0 1\n#Lq 1\n. k\n"},
                          {"z.dic", "#T 0 1\n#Lz 1\n. s\n"}});
    folders.Load();
    const int32_t index = FindLanguageIndexByCode("eng-0");
    const uint16_t id = GetLanguageIdAt(index);
    ASSERT_NE(id, 0);
    EXPECT_TRUE(GetLanguageRecordAt(index)->dictionary.empty());  // not read by the loading
    const LetterDictionary* dictionary = GetLanguageDictionary(id);
    ASSERT_NE(dictionary, nullptr);
    EXPECT_EQ(RuleLines(*dictionary), c.expected);
    EXPECT_EQ(GetLanguageDictionary(id), dictionary);
    EXPECT_EQ(RuleLines(*dictionary), c.expected);  // read once
  }
}

TEST(SingingLanguages, MissingIdsFallBackToEnglishThenFrenchThenTheFirst) {
  struct Case {
    std::vector<std::string> installed;
    const char* expected;  // for id 9, inexact
  } cases[] = {
      {{"fre-0", "eng-0"}, "eng-0"},
      {{"fre-0", "ita-0"}, "fre-0"},
      {{"ita-0"}, "ita-0"},
      {{"spa-0", "ita-0"}, "spa-0"},  // the first by id
  };
  for (const Case& c : cases) {
    LanguageFolders folders;
    for (const std::string& code : c.installed) folders.Setup(code, "");
    folders.Load();
    ASSERT_NE(FindLanguageRecord(9, false), nullptr) << c.expected;
    EXPECT_STREQ(FindLanguageRecord(9, false)->code, c.expected);
    EXPECT_EQ(FindLanguageRecord(9, true), nullptr);
    EXPECT_EQ(ValidateLanguageId(9), 0);
    EXPECT_EQ(GetLanguageTag(9), nullptr);  // exact
    EXPECT_NE(GetLanguagePostprocessing(9), nullptr);  // inexact
  }
  LanguageFolders none;
  none.Load();
  EXPECT_EQ(CountSingingLanguages(), 0);
  EXPECT_EQ(FindLanguageRecord(3, false), nullptr);
  EXPECT_EQ(GetLanguageDictionary(3), nullptr);
  EXPECT_EQ(GetLanguageAlphabet(3), nullptr);
  EXPECT_EQ(GetLanguageFlags(3), 0);
  EXPECT_EQ(GetSoloLetterSpelling(3, 'A'), nullptr);
  EXPECT_EQ(FindExceptionList(3, "LIAISON"), nullptr);
  char text[8] = "anya";
  ApplyPreprocessSubstitutions(3, text, sizeof text);
  EXPECT_STREQ(text, "anya");
}

TEST(SingingLanguages, AComputedIdEqualToALoadedOneIsSkipped) {
  LanguageFolders folders;
  // "aaa-1" lists before "fre-0" but computes French's id; "abc-3" and "abd-0" compute the same id.
  folders.Setup("aaa-1", "TAG=AAA\n").Setup("fre-0", "TAG=FR\n").Setup("abd-0", "TAG=ABD\n").Setup("abc-3", "TAG=ABC\n");
  ASSERT_EQ(LanguageCodeToId("abc-3"), LanguageCodeToId("abd-0"));
  folders.Load();
  EXPECT_EQ(LoadedCodes(), (std::vector<std::string>{"fre-0", "abc-3"}));
  EXPECT_STREQ(GetLanguageTag(1), "FR");
  EXPECT_STREQ(GetLanguageTag(LanguageCodeToId("abc-3")), "ABC");
}

TEST(SetupFile, KeysFillTheirFieldsWithinTheirLimits) {
  LanguageFolders folders;
  const std::string longName(150, 'n');
  // 98 bytes and a two-byte character: the cut keeps the whole character out.
  const std::string accentedName = std::string(98, 'x') + "\xC3\xA9";
  folders.Setup("fre-0",
                "\xEF\xBB\xBF# comment\n"
                "\r\n\t\tNAME_FR=" + accentedName + "\r\n"
                "NAME_EN=" + longName + "\n"
                "NAME_XX=unknown ending\n"
                "TAG=FR,FRE,FRANCAIS\n"
                "PREPROCESSING=CAT\n"
                "POSTPROCESSING=FR\n"
                "CASE=yes\n"
                "a line without equals\n"
                "CREDIT_DE=Dank\n"
                "COMMENT_NL=opmerking\n");
  folders.Load();
  const LanguageRecord* french = FindLanguageRecord(1, true);
  ASSERT_NE(french, nullptr);
  EXPECT_EQ(std::string(french->names[kInterfaceFrench]), std::string(98, 'x'));
  EXPECT_EQ(std::string(french->names[kInterfaceEnglish]), std::string(99, 'n'));
  EXPECT_STREQ(french->tag, "FR,FRE,FR");  // 9 bytes
  EXPECT_STREQ(french->preprocessing, "CAT");
  EXPECT_STREQ(GetLanguagePostprocessing(1), "FR");
  EXPECT_EQ(french->caseFlag, 1);
  EXPECT_STREQ(french->credits[3], "Dank");
  EXPECT_STREQ(french->comments[7], "opmerking");
  // "NAME_XX" is a solo letter key of several characters.
  ASSERT_EQ(french->soloLetters.size(), 1u);
  EXPECT_EQ(french->soloLetters[0].letter, 'N');
}

TEST(SetupFile, SubstitutionsRewriteTextAndCutOnACharacter) {
  LanguageFolders folders;
  folders.Setup("cat-0", "PREPROCESS=ny/\xC3\xB1 l\xC2\xB7l/ll\n");
  folders.Load();
  const uint16_t id = LanguageCodeToId("cat-0");
  const LanguageRecord* catalan = FindLanguageRecord(id, true);
  ASSERT_NE(catalan, nullptr);
  EXPECT_STREQ(catalan->substitutions[0].source, "ny");
  EXPECT_STREQ(catalan->substitutions[0].replacement, "\xC3\xB1");
  EXPECT_STREQ(catalan->substitutions[1].source, "l\xC2\xB7l");
  EXPECT_STREQ(catalan->substitutions[1].replacement, "ll");
  EXPECT_EQ(catalan->substitutions[2].source[0], 0);
  struct Case {
    const char* text;
    int32_t capacity;
    const char* expected;
  } cases[] = {
      {"anya", 16, "a\xC3\xB1" "a"},         // aña, 4 bytes
      {"anya", 4, "a\xC3\xB1"},              // cut to 3 bytes
      {"anya", 3, "a"},                      // the cut would split ñ
      {"col\xC2\xB7lecci\xC3\xB3", 32, "collecci\xC3\xB3"},
      {"nnyy", 16, "n\xC3\xB1y"},
      {"", 4, ""},
  };
  for (const Case& c : cases) {
    char text[32] = {};
    std::strcpy(text, c.text);
    ApplyPreprocessSubstitutions(id, text, c.capacity);
    EXPECT_STREQ(text, c.expected) << c.text << " in " << c.capacity;
  }
  // The first item filled the default alphabet, and each replacement's letters joined it once.
  int32_t n = 0, enye = 0;
  while (catalan->alphabet[n]) enye += catalan->alphabet[n++] == 0x00F1;
  EXPECT_EQ(enye, 1);
  EXPECT_EQ(catalan->alphabet[0], 'A');
  EXPECT_GT(n, 52);
}

TEST(SetupFile, SubstitutionItemsPastOneHundredAreDropped) {
  LanguageRecord record;
  std::string value;
  for (int i = 0; i < 105; ++i) value += "s" + std::to_string(i) + "/r ";
  AddPreprocessPairs(&record, value.c_str());
  EXPECT_STREQ(record.substitutions[99].source, "s99");
  EXPECT_EQ(record.substitutions[100].source[0], 0);  // the table still ends with an empty slot
  // An item without '/' has an empty replacement; an over-long source keeps 9 bytes.
  LanguageRecord other;
  AddPreprocessPairs(&other, "abc 0123456789ab/x");
  EXPECT_STREQ(other.substitutions[0].source, "abc 01234");
  EXPECT_STREQ(other.substitutions[0].replacement, "x");
  LanguageRecord third;
  AddPreprocessPairs(&third, "q");
  EXPECT_STREQ(third.substitutions[0].source, "q");
  EXPECT_STREQ(third.substitutions[0].replacement, "");
}

TEST(SetupFile, ExceptionListsKeepTheFirstWordOfLettersLines) {
  LanguageFolders folders;
  folders.Add("fre-0", {{"fre-0-setup.txt",
                         "EXCEPTION_LIAISON=liaison.txt\nEXCEPTION_HASPIRE=missing.txt\nEXCEPTIONS=x.txt\n"},
                        {"liaison.txt", "# a comment\n12 digits\ndeux mots\r\n hors\n@at\nZut\n"}});
  folders.Load();
  const ExceptionList* liaison = FindExceptionList(1, "LIAISON");
  ASSERT_NE(liaison, nullptr);
  ASSERT_EQ(liaison->offsets.size(), 2u);  // "deux" and "Zut"
  EXPECT_TRUE(IsWordInExceptionList(U("deux").data(), liaison));
  EXPECT_TRUE(IsWordInExceptionList(U("DEUX").data(), liaison));
  EXPECT_TRUE(IsWordInExceptionList(U("zut").data(), liaison));
  EXPECT_FALSE(IsWordInExceptionList(U("mots").data(), liaison));
  EXPECT_FALSE(IsWordInExceptionList(U("hors").data(), liaison));
  EXPECT_FALSE(IsWordInExceptionList(U("de").data(), liaison));
  EXPECT_FALSE(IsWordInExceptionList(U("deux").data(), nullptr));
  // A missing word file gives an empty list; the key's tenth character is not part of the name.
  const ExceptionList* haspire = FindExceptionList(1, "HASPIRE");
  ASSERT_NE(haspire, nullptr);
  EXPECT_TRUE(haspire->offsets.empty());
  EXPECT_NE(FindExceptionList(1, ""), nullptr);  // "EXCEPTIONS": the name starts at the eleventh character
  EXPECT_EQ(FindExceptionList(1, "liaison"), nullptr);
}

TEST(SetupFile, SoloLettersAndTheirReportsShownOnce) {
  AlertRecorder alerts;
  LanguageFolders folders;
  folders.Setup("eng-0", "A=eI\n\xC3\xA9=e\n NAME_FR=Anglais\nBB=bi:\n=empty key\nZ=" + std::string(130, 'z') + "\n");
  folders.Load();
  EXPECT_STREQ(GetSoloLetterSpelling(3, 'A'), "eI");
  EXPECT_STREQ(GetSoloLetterSpelling(3, 0x00E9), "e");
  EXPECT_STREQ(GetSoloLetterSpelling(3, ' '), "Anglais");  // the blank before NAME_FR makes it a solo letter
  EXPECT_STREQ(GetSoloLetterSpelling(3, 'B'), "bi:");
  EXPECT_EQ(std::strlen(GetSoloLetterSpelling(3, 'Z')), 119u);
  EXPECT_EQ(GetSoloLetterSpelling(3, 'a'), nullptr);
  EXPECT_EQ(FindLanguageRecord(3, true)->soloLetters.size(), 5u);
  // Two wrong keys, one alert that says the first and counts the other.
  ASSERT_EQ(alerts.alerts.size(), 1u);
  EXPECT_NE(alerts.alerts[0].find("Language eng-0: wrong solo letter  NAME_FR"), std::string::npos) << alerts.alerts[0];
  EXPECT_NE(alerts.alerts[0].find("1 more"), std::string::npos) << alerts.alerts[0];
}

TEST(SetupFile, LinesAreCutAndControlCharactersSkipped) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"a=1\r\nb=2", {"a=1", "b=2"}},
      {"\x01\x02\x0D\tkey=\tvalue\t\n", {"key=\tvalue\t"}},
      {std::string("x=1\0y=2", 7), {"x=1", "y=2"}},  // a NUL ends a line, never the reading
      {std::string(3000, 'k') + "\nz=9", {std::string(2047, 'k'), "z=9"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    char line[kSetupLineSize];
    int32_t position = 0;
    while (ReadSetupLine(c.text.data(), static_cast<int32_t>(c.text.size()), &position, line)) got.emplace_back(line);
    EXPECT_EQ(got, c.lines);
  }
}

TEST(SetupFile, CantorFileFragmentsAndAliases) {
  AlertRecorder alerts;
  LanguageFolders folders;
  folders.Add("fre-0", {{"fre-0-setup.txt", "LIVECANTOR=cantor.txt\n"},
                        {"cantor.txt",
                         "DebutFragment Nom a TypeLocalisation XPROLONGEX Taille 12 PowerMax 300 "
                         "DebutMot papa 2 ami 1 FinMot LibExemple \"papa\" FinFragment\n"
                         "DebutFragment Nom aa Alias a TypeLocalisation PLOSIVEDEBUT FinFragment\n"
                         "FinFichier DebutFragment Nom after FinFragment"}});
  folders.Setup("eng-0", "LIVECANTOR=none.txt\n");
  folders.Load();
  const LanguageRecord* french = FindLanguageRecord(1, true);
  ASSERT_EQ(french->cantorFragments.count, 1u);
  ASSERT_EQ(french->cantorAliases.count, 1u);
  const auto* a = static_cast<const CantorFragment*>(french->cantorFragments.data);
  EXPECT_STREQ(a->name, "a");
  EXPECT_EQ(a->localisationKind, 2);
  EXPECT_EQ(a->size, 12);
  EXPECT_FLOAT_EQ(a->powerMax, 300.0f);
  EXPECT_STREQ(a->example, "papa");
  ASSERT_EQ(a->words.count, 3u);  // papa, ami and the "Q" every fragment without alias gets
  const auto* words = static_cast<const CantorSampleWord*>(a->words.data);
  EXPECT_STREQ(words[1].word, "ami");
  EXPECT_STREQ(words[2].word, "Q");
  EXPECT_EQ(words[2].number, 500);
  const auto* alias = static_cast<const CantorFragment*>(french->cantorAliases.data);
  EXPECT_EQ(alias->localisationKind, 3);  // PLOSIVE is searched before DEBUT
  EXPECT_EQ(alias->words.count, 0u);
  ASSERT_EQ(alerts.alerts.size(), 1u);
  EXPECT_NE(alerts.alerts[0].find("Config file 'none.txt' not found for this language"), std::string::npos);
}

TEST(SetupFile, FragmentListsJoinTheFragmentsOfEveryLanguage) {
  LanguageFolders folders;
  folders.Add("fre-0", {{"fre-0-setup.txt", "FRAGMENTS=fragments.txt\n"},
                        {"fragments.txt",
                         "DebutFragment ID \"outside\" FinFragment\n"
                         "FragmentListStart\n"
                         "  DebutFragment ID \"zz\" Nom \"zed\" Duree 12 TypeFrag 4 FinFragment\n"
                         "  junk DebutFragment ID \"yy\" Duree 3 FinFragment\n"
                         "FragmentListEnd\n"}});
  folders.Add("eng-0", {{"eng-0-setup.txt", "FRAGMENTS=fragments.txt\nFRAGMENTS=missing.txt\n"},
                        {"fragments.txt",
                         "FragmentListStart DebutFragment ID \"ee\" FinFragment\n"
                         "DebutFragment ID \"sp\" NbSpectre 2 TailleSpectre 3 DebutDataSpectre 1 2 3 4 5 6 FinFragment\n"
                         "FragmentListEnd"}});
  folders.Setup("ita-0", "FRAGMENTS=empty.txt\n");
  folders.Load();
  Handle french = FindLanguageRecord(1, true)->fragmentList;
  ASSERT_NE(french, nullptr);
  ASSERT_EQ(GetHandleSize(french), 2 * static_cast<int32_t>(sizeof(VoiceFragment)));
  EXPECT_EQ(FindFragmentIndexByName(french, "zz"), 0);
  EXPECT_EQ(FindFragmentIndexByName(french, "yy"), 1);
  EXPECT_EQ(FindFragmentIndexByName(french, "outside"), -1);
  EXPECT_EQ(FindFragmentIndexByName(french, "z"), -1);
  EXPECT_EQ(FindFragmentIndexByName(nullptr, "zz"), -1);
  ASSERT_NE(FindFragmentByName(french, "zz"), nullptr);
  EXPECT_FLOAT_EQ(FindFragmentByName(french, "zz")->duration, 12.0f);
  EXPECT_EQ(FindFragmentByName(french, "zz")->kind, 4u);
  // A missing file leaves the list read before; registry order: French (1), then English (3).
  // Each fragment set gets copies that own their spectra (freed here, then
  // the languages free theirs: a shared block would be freed twice).
  Handle sets[2] = {NewHandleTagged(0, MakeTag("test")), NewHandleTagged(0, MakeTag("test"))};
  for (Handle all : sets) {
    AppendLanguageFragments(all);
    EXPECT_EQ(FindFragmentIndexByName(all, "ee"), 2);
    ASSERT_EQ(GetHandleSize(all), 4 * static_cast<int32_t>(sizeof(VoiceFragment)));
  }
  VoiceFragment* first = FindFragmentByName(sets[0], "sp");
  VoiceFragment* second = FindFragmentByName(sets[1], "sp");
  const VoiceFragment* own = FindFragmentByName(FindLanguageRecord(3, true)->fragmentList, "sp");
  ASSERT_TRUE(first && second && own && first->variant.spectral.spectra && own->variant.spectral.spectra);
  EXPECT_NE(first->variant.spectral.spectra, second->variant.spectral.spectra);
  EXPECT_NE(first->variant.spectral.spectra, own->variant.spectral.spectra);
  EXPECT_FLOAT_EQ(first->variant.spectral.spectra[5], 6.0f);
  for (Handle all : sets) {
    for (int32_t i = 0; i < 4; ++i) FreeFragmentSpectra(reinterpret_cast<VoiceFragment*>(*all) + i);
    DisposeHandle(all);
  }
  EXPECT_EQ(FindLanguageRecord(7, true)->fragmentList, nullptr);  // no such file
}

// The shipped languages, read from their sources.
TEST(ShippedLanguages, FiveLanguagesLoadWithTheirTables) {
  AlertRecorder alerts;
  LoadSingingLanguagesFrom(CAVELO_SOURCE_DIR "/data/voice/languages");
  EXPECT_EQ(LoadedCodes(), (std::vector<std::string>{"fre-0", "eng-0", "spa-0", "ita-0", "ger-0"}));
  for (int32_t i = 0; i < CountSingingLanguages(); ++i) {
    const LanguageRecord* language = GetLanguageRecordAt(i);
    SCOPED_TRACE(language->code);
    EXPECT_GE(language->phonemeTable.size(), 29u);
    EXPECT_NE(language->tag[0], 0);
    EXPECT_NE(language->names[kInterfaceEnglish][0], 0);
    // Every row names a fragment, and every spelled letter reads as the table's names, longest first.
    for (const PhonemeEntry& e : language->phonemeTable) EXPECT_NE(e.fragmentNames[0][0], 0) << e.sampaName;
    EXPECT_GE(language->soloLetters.size(), 26u);
    for (const SoloLetter& solo : language->soloLetters) {
      for (const char* p = solo.spelling; *p;) {
        size_t longest = 0;
        for (const PhonemeEntry& e : language->phonemeTable) {
          const size_t n = strnlen(e.sampaName, sizeof e.sampaName);
          if (n > longest && std::strncmp(p, e.sampaName, n) == 0) longest = n;
        }
        ASSERT_GT(longest, 0u) << "letter " << solo.letter << " spelled " << solo.spelling << " at " << p;
        p += longest;
      }
    }
  }
  EXPECT_STREQ(GetLanguagePostprocessing(1), "FR");
  EXPECT_STREQ(GetLanguagePostprocessing(3), "EN");
  EXPECT_STREQ(GetSoloLetterSpelling(3, 'W'), "dVb@lju:");
  const ExceptionList* haspire = FindExceptionList(1, "HASPIRE");
  ASSERT_NE(haspire, nullptr);
  EXPECT_TRUE(IsWordInExceptionList(U("HARICOT").data(), haspire));
  EXPECT_TRUE(IsWordInExceptionList(U("hibou").data(), haspire));
  EXPECT_FALSE(IsWordInExceptionList(U("homme").data(), haspire));
  const ExceptionList* liaison = FindExceptionList(1, "LIAISON");
  ASSERT_NE(liaison, nullptr);
  EXPECT_TRUE(IsWordInExceptionList(U("et").data(), liaison));
  EXPECT_FALSE(IsWordInExceptionList(U("les").data(), liaison));
  // The shipped data raise nothing but what the rule files still lack.
  for (const std::string& alert : alerts.alerts) EXPECT_EQ(alert.find("solo letter"), std::string::npos) << alert;
  LoadSingingLanguagesFrom(nullptr);
}

// The fragments the shipped tables name are fragments of the voice's
// fragment table (its first column), once that table is in the repository.
TEST(ShippedLanguages, TablesNameFragmentsOfTheFragmentTable) {
  std::ifstream table(CAVELO_SOURCE_DIR "/data/voice/fragments.tsv");
  if (!table) GTEST_SKIP() << "no data/voice/fragments.tsv";
  std::set<std::string> fragments;
  for (std::string line; std::getline(table, line);)
    if (!line.empty() && line[0] != '#') fragments.insert(line.substr(0, line.find('\t')));
  ASSERT_TRUE(fragments.count("Q") && fragments.count("SQ") && fragments.count("ASP"));
  LoadSingingLanguagesFrom(CAVELO_SOURCE_DIR "/data/voice/languages");
  ASSERT_EQ(CountSingingLanguages(), 5);
  for (int32_t i = 0; i < CountSingingLanguages(); ++i)
    for (const PhonemeEntry& e : GetLanguageRecordAt(i)->phonemeTable)
      for (const auto& name : e.fragmentNames)
        if (name[0]) {
          EXPECT_TRUE(fragments.count(name)) << GetLanguageCodeAt(i) << " " << e.sampaName << ": " << name;
        }
  LoadSingingLanguagesFrom(nullptr);
}

// The rows of the fragment table: kind, duration (10 ms), F1 and the levels.
struct FragmentRow {
  int kind = -1;
  double duration = 0, F1 = 0, AV = 0, AH = 0, AF = 0;
};

std::map<std::string, FragmentRow> ReadFragmentRows() {
  std::map<std::string, FragmentRow> rows;
  std::ifstream table(CAVELO_SOURCE_DIR "/data/voice/fragments.tsv");
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#' || line.rfind("name\t", 0) == 0) continue;
    std::vector<std::string> cells;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, '\t');) cells.push_back(cell);
    if (cells.size() < 27) continue;
    rows[cells[0]] = FragmentRow{std::atoi(cells[1].c_str()), std::atof(cells[3].c_str()), std::atof(cells[6].c_str()),
                                 std::atof(cells[24].c_str()), std::atof(cells[25].c_str()),
                                 std::atof(cells[26].c_str())};
  }
  return rows;
}

const LanguageRecord* ShippedLanguage(const char* code) {
  for (int32_t i = 0; i < CountSingingLanguages(); ++i)
    if (GetLanguageCodeAt(i) == std::string(code)) return GetLanguageRecordAt(i);
  return nullptr;
}

// The fragments that sing a phoneme of the language, in order.
std::vector<std::string> FragmentsOf(const LanguageRecord& record, const char* phoneme) {
  std::vector<std::string> names;
  for (const PhonemeEntry& e : record.phonemeTable)
    if (e.sampaName == std::string(phoneme))
      for (const auto& name : e.fragmentNames)
        if (name[0]) names.emplace_back(name);
  return names;
}

// A stop is sung as a closure, then a short burst of noise and, for the
// voiceless stops of the languages that aspirate (English, German), a
// breath: never as one long noise. A voiceless closure is silent; a voiced
// one is a voice bar, voicing alone through a low first formant. The parts
// together last no longer than the stop's old single fragment (90 ms
// voiceless, 70 ms voiced).
TEST(ShippedLanguages, StopsAreClosureBurstAndAspiration) {
  const std::map<std::string, FragmentRow> rows = ReadFragmentRows();
  if (rows.empty()) GTEST_SKIP() << "no data/voice/fragments.tsv";
  LoadSingingLanguagesFrom(CAVELO_SOURCE_DIR "/data/voice/languages");
  const struct {
    const char* code;
    bool aspirated;
  } kLanguages[] = {{"eng-0", true}, {"ger-0", true}, {"fre-0", false}, {"ita-0", false}, {"spa-0", false}};
  const struct {
    const char* stop;
    bool voiced;
  } kStops[] = {{"p", false}, {"t", false}, {"k", false}, {"b", true}, {"d", true}, {"g", true}};
  for (const auto& language : kLanguages) {
    const LanguageRecord* record = ShippedLanguage(language.code);
    ASSERT_NE(record, nullptr) << language.code;
    for (const auto& stop : kStops) {
      SCOPED_TRACE(std::string(language.code) + " " + stop.stop);
      const std::vector<std::string> names = FragmentsOf(*record, stop.stop);
      const bool breath = language.aspirated && !stop.voiced;
      ASSERT_EQ(names.size(), breath ? 3u : 2u);
      ASSERT_TRUE(rows.count(names[0]) && rows.count(names[1])) << names[0] << " " << names[1];
      const FragmentRow &closure = rows.at(names[0]), &burst = rows.at(names[1]);
      EXPECT_EQ(closure.kind, 3);
      EXPECT_EQ(closure.AH + closure.AF, 0) << "a closure has no noise";
      if (stop.voiced) {
        EXPECT_GT(closure.AV, 0) << "a voiced closure is voiced";
        EXPECT_LE(closure.AV, burst.AV) << "a voice bar is no louder than the release";
        EXPECT_LE(closure.F1, 250) << "a voice bar sounds through a low first formant";
        EXPECT_GT(burst.AV, 0) << "a voiced release stays voiced";
      } else {
        EXPECT_EQ(closure.AV, 0) << "a voiceless closure is silent";
      }
      EXPECT_GT(burst.AF, 0) << "a burst is noise";
      EXPECT_LE(burst.duration, 3) << "a burst lasts at most 30 ms";
      double total = closure.duration + burst.duration;
      if (breath) {
        ASSERT_TRUE(rows.count(names[2])) << names[2];
        const FragmentRow& aspiration = rows.at(names[2]);
        EXPECT_GT(aspiration.AH, 0);
        EXPECT_EQ(aspiration.AV, 0);
        total += aspiration.duration;
      }
      EXPECT_LE(total, stop.voiced ? 7 : 9);
    }
  }
  LoadSingingLanguagesFrom(nullptr);
}

}  // namespace
