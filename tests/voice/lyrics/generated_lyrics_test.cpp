// Generated lyrics: scat lists and the syllable of a pitch, the note-name
// file, and the lyrics written into a staff's measures.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/files/app_folders.h"
#include "foundation/files/folder_table.h"
#include "score/links/element_links.h"
#include "support/test_support.h"
#include "text/lyrics_test_support.h"
#include "text/staff_texts/text_bands.h"
#include "voice/lyrics/generated_lyrics.h"

namespace {

constexpr int32_t kQ = 40320;

const uint16_t* U(const std::u16string& s) { return reinterpret_cast<const uint16_t*>(s.c_str()); }
int32_t L(const std::u16string& s) { return static_cast<int32_t>(s.size()); }
std::u16string Text(const uint16_t* units) { return std::u16string(reinterpret_cast<const char16_t*>(units)); }

std::string Pick(ScatSyllableList list, int32_t pitch) {
  uint16_t out[64];
  PickScatSyllable(list, pitch, out, 64);
  std::string ascii;
  for (const uint16_t* p = out; *p; ++p) ascii.push_back(static_cast<char>(*p));
  return ascii;
}

TEST(ScatSyllables, ItemsAreNumberedInOrderSkippingEmptyOnes) {
  const struct {
    std::u16string text;
    std::vector<std::u16string> items;
    std::vector<uint16_t> alternatives;
  } cases[] = {
      {u"ba;da,du", {u"ba", u"da,du"}, {1, 2}},
      {u"a;;b", {u"a", u"b"}, {1, 1}},
      {u"  ba ;   ; du  ", {u"ba", u"du"}, {1, 1}},
      {u"ba;du]zi;zo", {u"ba", u"du"}, {1, 1}},
      {u"", {u"La"}, {1}},
      {u" ; ;]ba", {u"La"}, {1}},
      {u"x,,y", {u"x,,y"}, {3}},
  };
  for (const auto& c : cases) {
    ScatSyllableList list = ParseScatSyllables(U(c.text), L(c.text));
    ASSERT_EQ(static_cast<int32_t>(c.items.size()), ScatSyllableCount(list)) << std::string(c.text.begin(), c.text.end());
    for (size_t i = 0; i < c.items.size(); ++i) {
      const ScatSyllable* item = ScatSyllableAt(list, static_cast<int32_t>(i));
      EXPECT_EQ(i, item->number);
      EXPECT_EQ(c.alternatives[i], item->alternatives);
      EXPECT_EQ(c.items[i], Text(item->text));
    }
    EXPECT_EQ(nullptr, ScatSyllableAt(list, static_cast<int32_t>(c.items.size())));
    FreeScatSyllables(list);
  }
  FreeScatSyllables(nullptr);
}

TEST(ScatSyllables, APitchSingsTheItemOfItsDegreeOrPitchClass) {
  // Two items: by degree. D and D sharp are degree 1.
  ScatSyllableList two = ParseScatSyllables(U(u"ba;da,du"), 8);
  std::set<std::string> heard;
  for (int i = 0; i < 200; ++i) {
    heard.insert(Pick(two, 62));
    heard.insert(Pick(two, 63 + 12));
  }
  EXPECT_EQ((std::set<std::string>{"da", "du"}), heard);
  EXPECT_EQ("ba", Pick(two, 60));
  EXPECT_EQ("ba", Pick(two, 61)) << "C sharp is degree 0";
  EXPECT_EQ("", Pick(two, 64)) << "degree 2 has no item";
  EXPECT_EQ("", Pick(two, -1)) << "a negative pitch has no pitch class";
  FreeScatSyllables(two);

  std::u16string twelve, seven;
  for (int i = 0; i < 12; ++i) twelve += std::u16string(1, u'a' + i) + u";";
  for (int i = 0; i < 7; ++i) seven += std::u16string(1, u'a' + i) + u";";
  ScatSyllableList byClass = ParseScatSyllables(U(twelve), L(twelve));
  ScatSyllableList byDegree = ParseScatSyllables(U(seven), L(seven));
  EXPECT_EQ("b", Pick(byClass, 61));
  EXPECT_EQ("l", Pick(byClass, 71));
  EXPECT_EQ("a", Pick(byDegree, 61));
  EXPECT_EQ("g", Pick(byDegree, 71));
  FreeScatSyllables(byClass);
  FreeScatSyllables(byDegree);

  ScatSyllableList one = ParseScatSyllables(U(u"doo"), 3);
  for (int32_t pitch : {0, 61, 64, 127, -5}) EXPECT_EQ("doo", Pick(one, pitch)) << pitch;
  FreeScatSyllables(one);

  // Blanks around an alternative would split the note's syllable.
  ScatSyllableList spaced = ParseScatSyllables(U(u"ba , bo"), 7);
  for (int i = 0; i < 50; ++i) {
    const std::string picked = Pick(spaced, 60);
    EXPECT_TRUE(picked == "ba" || picked == "bo") << picked;
  }
  uint16_t small[2];
  EXPECT_EQ(1, PickScatSyllable(spaced, 60, small, 2)) << "the out text keeps its terminator";
  EXPECT_EQ(0, small[1]);
  FreeScatSyllables(spaced);
}

std::string Utf8(const uint16_t* units) {
  std::string out;
  for (const char16_t* p = reinterpret_cast<const char16_t*>(units); *p; ++p) {
    const char16_t c = *p;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

int32_t ReadTable(const std::string& bytes, NoteNameTable* table, std::vector<int32_t>* shortLines = nullptr) {
  int32_t lines[8];
  int32_t count = 0;
  const int32_t n = ReadNoteNameTable(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()),
                                      table, lines, 8, &count);
  if (shortLines) shortLines->assign(lines, lines + std::min(count, 8));
  return n;
}

TEST(NoteNames, DataLinesStartAboveTheHashAndHoldSevenNames) {
  NoteNameTable t;
  std::vector<int32_t> shortLines;
  const std::string text =
      "# comment\r\n"
      " indented line is no data\n"
      "\n"
      "!a b c d e f g\n"             // '!' is below '#': not data
      "Do Re Mi Fa So La Ti\r"
      "$1 $2 $3\n"                  // short: data line 1
      "n0 n1 n2 n3 n4 n5 n6 extra\n"
      "A B C D E F G\nA B C D E F G\nA B C D E F G\nA B C D E F G\n"
      "late b c d e f g\n";         // an eighth data line is not read
  EXPECT_EQ(7, ReadTable(text, &t, &shortLines));
  EXPECT_EQ((std::vector<int32_t>{1}), shortLines);
  EXPECT_EQ("Do", Utf8(t.names[0][0]));
  EXPECT_EQ("Ti", Utf8(t.names[0][6]));
  EXPECT_EQ("$3", Utf8(t.names[1][2]));
  EXPECT_EQ("", Utf8(t.names[1][3])) << "the names of a short line stop where it does";
  EXPECT_EQ("n6", Utf8(t.names[2][6]));
  EXPECT_EQ("G", Utf8(t.names[6][6]));

  // A name longer than 31 units is cut; UTF-16 with its mark reads the same.
  std::string wide = "\xFF\xFE";
  const std::u16string line = u"Dó " + std::u16string(40, u'x') + u" c d e f g\n";
  for (char16_t c : line) wide += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  EXPECT_EQ(1, ReadTable(wide, &t));
  EXPECT_EQ("Dó", Utf8(t.names[0][0]));
  EXPECT_EQ(std::string(31, 'x'), Utf8(t.names[0][1]));
  EXPECT_EQ(0, ReadTable("", &t));
  EXPECT_EQ("", Utf8(t.names[0][0])) << "the table starts empty";
}

TEST(NoteNames, EachModeTakesItsLine) {
  std::string text;
  for (char line = 'a'; line <= 'g'; ++line) {
    for (int degree = 0; degree < 7; ++degree) text += std::string{line, static_cast<char>('0' + degree), ' '};
    text += "\n";
  }
  NoteNameTable t;
  ASSERT_EQ(7, ReadTable(text, &t));
  const struct {
    uint16_t mode;
    bool chromatic;
    int16_t alteration;
    char line;
  } cases[] = {
      {1, true, 0, 'a'},  {1, true, 1, 'b'},  {1, true, -2, 'c'},  {1, false, 1, 'a'}, {1, false, -1, 'a'},
      {0, false, 0, 'd'}, {0, false, 1, 'd'}, {0, false, -1, 'd'}, {0, true, 0, 'e'},  {0, true, 2, 'f'},
      {3, true, -1, 'g'}, {2, false, 0, 'd'},
  };
  for (const auto& c : cases)
    EXPECT_EQ(std::string(1, c.line) + "5", Utf8(NoteNameFor(t, c.mode, c.chromatic, 5, c.alteration)))
        << c.mode << " " << c.chromatic << " " << c.alteration;
}

TEST(NoteNames, TheShippedFileHasSevenFullLines) {
  NoteNameTable t;
  std::vector<int32_t> shortLines;
  EXPECT_EQ(7, ReadTable(ReadWholeFile(std::string(CAVELO_SOURCE_DIR) + "/data/voice/lyrics/FaSoLa.txt"), &t,
                         &shortLines));
  EXPECT_TRUE(shortLines.empty());
  const struct {
    uint16_t mode;
    bool chromatic;
    int16_t degree, alteration;
    const char* name;
  } cases[] = {
      {1, true, 1, 0, "Re"},   {1, true, 3, 1, "Fi"},  {1, true, 6, -1, "Te"}, {1, false, 3, 1, "Fa"},
      {0, true, 1, 0, "Ré"},   {4, true, 3, 1, "Fi"},  {2, true, 2, -1, "Mè"}, {0, false, 3, 1, "Fa"},
      {0, false, 4, -1, "Sol"}, {0, true, 0, 2, "Di"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.name, Utf8(NoteNameFor(t, c.mode, c.chromatic, c.degree, c.alteration)))
        << c.mode << " " << c.degree << " " << c.alteration;
  EXPECT_EQ("", Utf8(NoteNameFor(t, 0, true, 7, 0)));
  EXPECT_EQ("", Utf8(NoteNameFor(t, 0, true, -1, 0)));
}

class GeneratedLyrics : public LyricsTest {
 protected:
  // Measure 0: C, C tied to the next C, C; measure 1: D, F sharp, E.
  StaffHandle Tune() {
    StaffHandle staff = Melody({}, 2);
    const int32_t pitches[] = {60, 60, 60, 60, 62, 66, 64, 64};
    for (int32_t i = 0; i < 8; ++i) builder_->Note(staff, i * kQ, pitches[i], kQ);
    builder_->Refresh();
    EXPECT_EQ(1, ConnectElements(staff, 1, staff, 2, kLinkTie));
    EXPECT_TRUE(IsTieStart(staff, 1));
    EXPECT_FALSE(IsTieStart(staff, 2));
    ComputeTextBandHeight(staff, 1);
    return staff;
  }
  std::string Measure(StaffHandle staff, int32_t m) {
    char text[kBandTextBufferSize];
    GetStaffTextAt(staff, m, 0, 1, text, nullptr);
    return text;
  }
  void UseDataFolder(const std::string& fasola) {
    if (!fasola.empty()) WriteWholeFile(data_.File(kNoteNameFile), fasola);
    RecordAppFolder(AppFolder::VoiceData, RegisterFolderPath(data_.path()));
  }
  TempFolder data_;
};

TEST_F(GeneratedLyrics, EveryNoteSingsLaAndEverySlotEndsInABlank) {
  StaffHandle staff = Tune();
  SetStaffTextAt(staff, 1, 0, 1, "old words here", nullptr);
  GenerateStaffLyrics(staff, 3, false, nullptr, 0);
  EXPECT_EQ("La La  La ", Measure(staff, 0)) << "the tie's end keeps only its blank";
  EXPECT_EQ("La La La La ", Measure(staff, 1));
}

TEST_F(GeneratedLyrics, NotesSingTheirNamesByDegree) {
  UseDataFolder(ReadWholeFile(std::string(CAVELO_SOURCE_DIR) + "/data/voice/lyrics/FaSoLa.txt"));
  const struct {
    uint16_t mode;
    int16_t chromatic;
    const char* second;
  } cases[] = {
      {0, 1, "Ré Fi Mi Mi "},
      {0, 0, "Ré Fa Mi Mi "},
      {1, 1, "Re Fi Mi Mi "},
      {1, 0, "Re Fa Mi Mi "},
  };
  for (const auto& c : cases) {
    StaffHandle staff = Tune();
    (*staff)->noteNamingMode = c.mode;
    TextStylePrefs().sungNoteNames = c.chromatic;
    const std::string before = CurrentFolderPath();
    GenerateStaffLyrics(staff, 3, true, nullptr, 0);
    EXPECT_EQ(before, CurrentFolderPath());
    EXPECT_EQ("Do Do  Do ", Measure(staff, 0)) << c.mode;
    EXPECT_EQ(c.second, Measure(staff, 1)) << c.mode << " " << c.chromatic;
  }
  TextStylePrefs().sungNoteNames = 1;
}

TEST_F(GeneratedLyrics, ScatTextsSingTheirSyllablesUpperCased) {
  StaffHandle staff = Tune();
  const std::u16string scat = u"ba;da]";
  GenerateStaffLyrics(staff, 3, false, U(scat), L(scat));
  EXPECT_EQ("Ba Ba  Ba ", Measure(staff, 0));
  EXPECT_EQ("Da    ", Measure(staff, 1)) << "degrees without an item sing nothing";
}

TEST_F(GeneratedLyrics, AMissingOrShortNameFileIsReportedOnce) {
  {
    UseDataFolder("");
    AlertRecorder alerts;
    StaffHandle staff = Tune();
    GenerateStaffLyrics(staff, 3, true, nullptr, 0);
    ASSERT_EQ(1u, alerts.alerts.size());
    EXPECT_NE(std::string::npos, alerts.alerts[0].find("Can't find 'FaSoLa.txt'")) << alerts.alerts[0];
    EXPECT_EQ("    ", Measure(staff, 0)) << "the names stay empty";
  }
  {
    UseDataFolder("a b\nc d\ne f g h i j k\nl\n");
    AlertRecorder alerts;
    StaffHandle staff = Tune();
    GenerateStaffLyrics(staff, 3, true, nullptr, 0);
    ASSERT_EQ(1u, alerts.alerts.size()) << "three short lines, one alert";
    EXPECT_NE(std::string::npos, alerts.alerts[0].find("Not enough data in file FaSoLa.txt line 0 (3 lines in all)"))
        << alerts.alerts[0];
  }
}

TEST_F(GeneratedLyrics, AHiddenBandIsLeftAlone) {
  StaffHandle staff = Tune();
  SetStaffTextAt(staff, 0, 0, 1, "kept", nullptr);
  (*staff)->textBands.lyricsBandOn = 0;
  GenerateStaffLyrics(staff, 3, false, nullptr, 0);
  (*staff)->textBands.lyricsBandOn = 1;
  EXPECT_EQ("kept", Measure(staff, 0));
}

TEST_F(GeneratedLyrics, AMeasureTextStopsAtWhatTheBandHolds) {
  StaffHandle staff = Melody({}, 1);
  // 128 sixty-fourth notes in a measure, each sung as a long scat syllable.
  for (int32_t i = 0; i < 128; ++i) builder_->Note(staff, i * kQ / 32, 60, kQ / 32);
  builder_->Refresh();
  ComputeTextBandHeight(staff, 1);
  const std::u16string scat = u"abcdefghij";
  GenerateStaffLyrics(staff, 3, false, U(scat), L(scat));
  const std::string text = Measure(staff, 0);
  EXPECT_LE(text.size(), 511u);
  EXPECT_EQ(0u, text.size() % 11) << "whole syllables only";
  EXPECT_EQ("Abcdefghij ", text.substr(0, 11));
}

}  // namespace
