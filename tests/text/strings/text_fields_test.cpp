/*
 * Checks how dollar codes in text fields expand and how dates are written out in the interface
 * language. The fixture pins the time zone to UTC and installs a small word table, so expected
 * strings do not depend on the machine. Tables of cases go through ExpandTextFieldCodes and
 * FormatDateCodes, and FormatDateField is checked for its returned count as well as its text. The
 * codes read document facts from a TextFieldSources record that each test fills itself.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "foundation/resources/language.h"
#include "foundation/text/string_source.h"
#include "text/strings/text_fields.h"

namespace {

// Monday 14 December 2026, 12:34:56 UTC, in seconds since 1904.
constexpr uint32_t kMonday = 3880096496u;
// Sunday 5 January 2025, 09:05:03 UTC.
constexpr uint32_t kSunday = 3818912703u;

// Stands in for the localized word lists. Entries count from 1, so slot 0 is a filler and the
// bounds checks turn 0 or a number past the end into an empty string instead of a read outside the
// array.
const char* Words(int16_t list, int16_t index) {
  static const char* const kDays[] = {"", "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  static const char* const kMonths[] = {"", "January", "February", "March", "April", "May", "June",
                                        "July", "August", "September", "October", "November", "December"};
  static const char* const kShortMonths[] = {"", "ene", "feb", "mar", "abr", "may", "jun",
                                             "jul", "ago", "sep", "oct", "nov", "dic"};
  switch (list) {
    case 130: return index >= 1 && index <= 7 ? kDays[index] : "";
    case 129: return index >= 1 && index <= 12 ? kMonths[index] : "";
    // Numbered like list 130, with Sunday as 1. The other five days give an empty string.
    case 136: return index == 2 ? "lunes" : index == 1 ? "domingo" : "";
    case 135: return index >= 1 && index <= 12 ? kShortMonths[index] : "";
    default: return "";
  }
}

class TextFields : public ::testing::Test {
 protected:
  // The expected clock times are UTC, and tzset makes the C library take up the new TZ. The
  // language is saved before it is set to 1, so TearDown can put it back.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    language_ = GetInterfaceLanguage();
    SetInterfaceLanguage(1);
  }
  void TearDown() override { SetInterfaceLanguage(language_); }
  // Installed when the fixture is constructed, before SetUp runs, and removed after TearDown.
  ScopedLocalizedStringSource words_{Words};
  int16_t language_ = 1;
};

// Builds the label from both arguments, so the expected text shows which style letter and tick the
// expansion passed. "$!A" must give RA20260, so the tick passed is not itemStart's plain 100.
std::string Label(void*, char style, int32_t tick) { return std::string("R") + style + std::to_string(tick); }

TEST_F(TextFields, DollarCodesExpand) {
  TextFieldSources s;
  s.hasDocument = true;
  s.title = "Star Song";
  s.fileName = "star.mus";
  s.viewName = "Piano";
  s.created = kSunday;
  s.modified = kMonday;
  s.now = kMonday;
  s.pageCount = 5;
  s.pageNumberOffset = 0;
  // 125.999 seconds, expected as 02:05: the part second is dropped, not rounded up to 02:06.
  s.playedMilliseconds = 125999;
  s.displayedMeasureNumber = 17;
  s.rehearsalLabel = Label;
  s.itemStart = 100;
  struct Case {
    const char* text;
    const char* expanded;
    char frame;
    bool filled, markup;
  };
  // A letter can mean different things inside and outside a date format. "$M" alone is the played
  // time 02:05, while in "$U[$H:$M:$S]" it is the minute 34, and "$S" there is the seconds instead
  // of a frame.
  const Case cases[] = {
      {"Page $N of $N", "Page 5 of 5", 0, false, false},
      {"$$5", "$5", 0, false, false},
      {"$T by ? ($F)", "Star Song by ? (star.mus)", 0, false, false},
      {"$t$f", "Star Songstar.mus", 0, false, false},  // lower case counts as capital
      {"[$V]", "[Piano]", 0, false, false},
      {"bar $B", "bar 17", 0, false, false},
      {"$M", "02:05", 0, false, false},
      {"$H", "12:34:56", 0, false, false},
      {"$D[$a $e $b]", "Mon. 14 Dec.", 0, false, false},
      {"$D[$A $e $B $Y/$y $m]", "Monday 14 December 2026/26 12", 0, false, false},
      {"$D", "Monday, December 14, 2026", 0, false, false},
      {"made $A[$e/$m/$Y], changed $U[$H:$M:$S]", "made 5/1/2025, changed 12:34:56", 0, false, false},
      {"$D[$e", "14[$e", 0, false, false},  // no ']': what was read is the format, and stays as text
      {"$!A at", "RA20260 at", 0, false, false},
      {"$S~boxed", "boxed", 'S', true, false},
      {"$Oround", "round", 'O', false, false},
      {"$x", "", 'X', false, false},
      {"tempo $(4.)", "tempo $(4.)", 0, false, true},
      {"$Q stays", "$Q stays", 0, false, false},  // an unknown code is kept as text
      {"end $", "end $", 0, false, false},
      {"$", "$", 0, false, false},
  };
  for (const Case& c : cases) {
    // A fresh frame for each case, so a kind or flag set by one text cannot carry over to the
    // next.
    TextFieldFrame frame;
    EXPECT_EQ(ExpandTextFieldCodes(c.text, std::strlen(c.text), s, &frame), c.expanded) << c.text;
    EXPECT_EQ(frame.kind, c.frame) << c.text;
    EXPECT_EQ(frame.filled, c.filled) << c.text;
    EXPECT_EQ(frame.markup, c.markup) << c.text;
  }
  // Pages numbered from a later page: the count leaves out the offset.
  s.pageNumberOffset = 2;
  // The length 5 covers all of "of $N". With 5 pages and an offset of 2 the count is 5 - 2 = 3.
  EXPECT_EQ(ExpandTextFieldCodes("of $N", 5, s, nullptr), "of 3");
}

// hasDocument is left at its default although the strings and dates are filled in. The codes must
// vanish, not stay as text, leaving only the angle brackets.
TEST_F(TextFields, DocumentFieldsInsertNothingWithoutADocument) {
  TextFieldSources s;
  s.title = "T";
  s.fileName = "F";
  s.viewName = "V";
  s.created = kMonday;
  s.now = kMonday;
  const char* text = "<$T$F$V$A$U$B>";
  EXPECT_EQ(ExpandTextFieldCodes(text, std::strlen(text), s, nullptr), "<>");
}

TEST_F(TextFields, ExpansionIsSizedFromItsResult) {
  // Ten thousand fields of a long title: far more than the text's length + 4096.
  std::string title(300, 't');
  TextFieldSources s;
  s.hasDocument = true;
  s.title = title.c_str();
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "$T";
  const std::string out = ExpandTextFieldCodes(text.c_str(), text.size(), s, nullptr);
  // 10000 fields of 300 bytes each make 3000000 bytes, from a text of only 20000.
  EXPECT_EQ(out.size(), 3000000u);
  // A length that stops inside a code keeps what lies before it.
  EXPECT_EQ(ExpandTextFieldCodes("ab$T", 3, s, nullptr), "ab$");
}

TEST_F(TextFields, DatesInTheLanguagesForms) {
  struct Case {
    int16_t language;
    const char* format;
    bool withTime;
    const char* text;
  };
  // In language 0 the weekday and month are empty but the spaces around them stay, which gives the
  // leading space and the double one.
  const Case cases[] = {
      {1, "", false, "Monday, December 14, 2026"},
      {1, "", true, "Monday, December 14, 2026 12:34:56"},
      {1, "$b$b $a", false, "Dec.Dec. Mon."},
      {4, "", false, "lunes 14 de dic de 2026"},  // three bytes: no '.'
      {4, "$b", true, "dic"},                    // a format ignores the time flag
      {0, "", false, " 14  2026"},               // no French words installed here
  };
  for (const Case& c : cases) {
    SetInterfaceLanguage(c.language);
    EXPECT_EQ(FormatDateCodes(kMonday, c.format, c.withTime), c.text) << c.language << " " << c.format;
  }
  // The last case left language 0, and the default form expected below needs the English words.
  SetInterfaceLanguage(1);
  std::string out;
  // The count covers the bracketed format after the D: "[$e]" is 4 bytes. Without brackets it is 0
  // and the default form is used. Each call replaces what out held.
  EXPECT_EQ(FormatDateField("D[$e]tail", kMonday, &out), 4u);
  EXPECT_EQ(out, "14");
  EXPECT_EQ(FormatDateField("D tail", kMonday, &out), 0u);
  EXPECT_EQ(out, "Monday, December 14, 2026");
  // A format is cut to 255 bytes, and so is the result.
  std::string longFormat = "D[" + std::string(400, 'x') + "]";
  EXPECT_EQ(FormatDateField(longFormat.c_str(), kMonday, &out), 0u);
  EXPECT_EQ(out.size(), 255u);
  // The value depends on the clock, so only the length of HH:MM:SS is compared.
  EXPECT_EQ(FormatCurrentTime().size(), 8u);
}

}  // namespace
