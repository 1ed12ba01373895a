/*
 * These tests pin the exact text built for durations, byte sizes, dates, numbers and replaced
 * tokens, along with scaled random numbers and the default application settings. A fake word list
 * stands in for the resource strings, so the expected texts depend on nothing loaded from disk.
 * Most tests walk a table of inputs and expected results, then try a buffer that is too small.
 * Language, time zone, random seed and settings outlive a single test, so the tests that change
 * them put them back at the end.
 */
#include "foundation/text/value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <string>

#include "foundation/host/app_settings.h"
#include "foundation/host/fixed_answers.h"
#include "foundation/resources/language.h"
#include "foundation/memory/memory.h"
#include "foundation/random.h"
#include "foundation/text/string_source.h"
#include "support/test_support.h"

namespace {

// The words of our resource lists, as a fake source until resource files exist.
const char* FakeWords(int16_t list, int16_t index) {
  // Lookups count from 1: index 6 reads "day" and index 10 reads "Zero". Reordering the entries
  // changes which word each caller gets.
  static const char* const kValueWords[] = {"B",    "KB",    "MB",   "GB",    "TB",
                                            "day",  "days",  "week", "weeks", "Zero"};
  static const char* const kMonths[] = {"January", "February", "March",     "April",
                                        "May",     "June",     "July",      "August",
                                        "September", "October", "November", "December"};
  static const char* const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};
  static char shared[256];  // like the real getter: one buffer, overwritten by each call
  const char* word = nullptr;
  // The index limits keep the subtraction inside each array. An unknown list or index leaves word
  // null and the function returns null.
  if (list == 6202 && index >= 1 && index <= 10) word = kValueWords[index - 1];
  if (list == 129 && index >= 1 && index <= 12) word = kMonths[index - 1];
  if (list == 130 && index >= 1 && index <= 7) word = kDays[index - 1];
  if (!word) return nullptr;
  std::snprintf(shared, sizeof shared, "%s", word);
  return shared;
}

TEST(ValueText, Durations) {
  ScopedLocalizedStringSource words(FakeWords);
  struct Case {
    uint32_t seconds;
    const char* text;
  };
  // A unit rolls over only once its limit is passed: 60 stays "60sec" and 61 becomes "1mn 01sec".
  // Zero parts are dropped, and hours, minutes and seconds after a larger part get two digits. The
  // largest input is 7101 weeks (4294684800 s) plus 282495 s, which is 3 days, 6 h, 28 min and 15
  // s.
  const Case cases[] = {
      {0, "<1 sec"},
      {1, "1sec"},
      {59, "59sec"},
      {60, "60sec"},
      {61, "1mn 01sec"},
      {3600, "60mn"},
      {3601, "1h 01sec"},
      {3661, "1h 01mn 01sec"},
      {86400, "24h"},
      {90061, "1 day 01h 01mn 01sec"},
      {172799, "1 day 23h 59mn 59sec"},
      {172800, "2 days"},
      {172801, "2 days 01sec"},
      {604800, "7 days"},
      {604801, "1 week 01sec"},
      {1209600, "2 weeks"},
      {1209600 + 3 * 86400 + 3 * 3600, "2 weeks 3 days 03h"},
      {4294967295u, "7101 weeks 3 days 06h 28mn 15sec"},
  };
  for (const Case& c : cases) {
    char text[64];
    EXPECT_STREQ(FormatDuration(c.seconds, text, sizeof text), c.text) << c.seconds;
  }
  // Eight bytes hold seven characters and the terminator, exactly "1h 01mn".
  char small[8];
  EXPECT_STREQ(FormatDuration(3661, small, sizeof small), "1h 01mn");
  // The 'x' makes the check fail if the terminator is not written.
  char none[1] = {'x'};
  EXPECT_STREQ(FormatDuration(3661, none, 1), "");
}

TEST(ValueText, DurationWithoutResourcesHasEmptyWords) {
  ScopedLocalizedStringSource noWords([](int16_t, int16_t) -> const char* { return nullptr; });
  char text[64];
  // Only the word is missing; the spaces on both sides of it stay, hence the two blanks after 1.
  EXPECT_STREQ(FormatDuration(90061, text, sizeof text), "1  01h 01mn 01sec");
}

TEST(ValueText, ByteSizes) {
  ScopedLocalizedStringSource words(FakeWords);
  struct Case {
    float bytes;
    const char* number;
    const char* unit;
  };
  // Zero, negative and NaN inputs share the "Zero" text with no unit. Unlike durations, a size
  // moves up exactly at the limit: 1023 stays in B and 1024 is 1.00 KB. 5e12 / 1024^4 is about
  // 4.547, rounded to 4.55.
  const Case cases[] = {
      {0.0f, "Zero", ""},
      {-5.0f, "Zero", ""},
      {NAN, "Zero", ""},
      {512.0f, "512.00", "B"},
      {1023.0f, "1023.00", "B"},
      {1024.0f, "1.00", "KB"},
      {1536.0f, "1.50", "KB"},
      {1048576.0f, "1.00", "MB"},
      {1073741824.0f * 3.25f, "3.25", "GB"},
      {1099511627776.0f, "1.00", "TB"},
      {5e12f, "4.55", "TB"},
  };
  for (const Case& c : cases) {
    char number[32], unit[16];
    // Old content in unit shows that the "Zero" cases really clear it.
    std::strcpy(unit, "junk");
    EXPECT_STREQ(FormatByteSize(number, sizeof number, unit, sizeof unit, c.bytes), c.number)
        << c.bytes;
    EXPECT_STREQ(unit, c.unit) << c.bytes;
  }
}

// Local time is UTC while it lives; the zone is read again afterwards.
class UtcTimeZone {
 public:
  UtcTimeZone() : tz_(std::make_unique<ScopedEnv>("TZ", "UTC")) { tzset(); }
  ~UtcTimeZone() {
    // TZ must be restored before tzset reads it. Left to normal member destruction, the restore
    // would come after this body, and the C library would keep UTC.
    tz_.reset();
    tzset();
  }

 private:
  std::unique_ptr<ScopedEnv> tz_;
};

TEST(ValueText, DatesInBothForms) {
  ScopedLocalizedStringSource words(FakeWords);
  UtcTimeZone utc;
  const int16_t savedLanguage = GetInterfaceLanguage();
  struct Case {
    uint32_t seconds;
    int16_t language;
    const char* text;
  };
  // 2082844800 is the number of seconds from 1904 to 1970, so it gives the Unix epoch. Language 1
  // puts the month first with a comma; 0 and 3 put the day first without one. Hours are not
  // padded, minutes and seconds are.
  const Case cases[] = {
      {2082844800u, 1, "Thursday, January 1 1970 0:00:00"},
      {2082844800u, 0, "Thursday 1 January 1970 0:00:00"},
      {0xFFFFFFFFu, 1, "Monday, February 6 2040 6:28:15"},
      {3000000000u, 3, "Sunday 24 January 1999 5:20:00"},
  };
  for (const Case& c : cases) {
    SetInterfaceLanguage(c.language);
    char text[300];
    EXPECT_STREQ(FormatDateTime(c.seconds, text, sizeof text), c.text) << c.seconds;
  }
  SetInterfaceLanguage(1);
  char small[12];
  EXPECT_STREQ(FormatDateTime(2082844800u, small, sizeof small), "Thursday, J");
  SetInterfaceLanguage(savedLanguage);
}

TEST(ValueText, DayAndMonthNamesAreCutTo127Characters) {
  // The string is static so that the returned pointer stays valid after the lambda ends.
  ScopedLocalizedStringSource longWords([](int16_t, int16_t) -> const char* {
    static const std::string word(300, 'w');
    return word.c_str();
  });
  UtcTimeZone utc;
  char text[400];
  FormatDateTime(2082844800u, text, sizeof text);
  const std::string s = text;
  EXPECT_EQ(s.find(','), 127u);  // English form: day name, comma, month name...
  // The total is 127 + 2 + 127 + 15 = 271, well below the 400 bytes of text, so the cut comes from
  // the limit on each name and not from the buffer.
  EXPECT_EQ(s.size(), 127u + 2 + 127 + std::strlen(" 1 1970 0:00:00"));
}

TEST(ValueText, ReplaceToken) {
  struct Case {
    const char* name;
    const char* text;
    size_t capacity;
    const char* token;
    const char* replacement;
    bool fits;
    const char* result;
  };
  // Capacity includes the terminator: "x1234y" needs 7 bytes and fits in 7. A result that is too
  // long is cut to capacity - 1 characters and reported as false.
  const Case cases[] = {
      {"several", "%n of %n", 64, "%n", "12", true, "12 of 12"},
      {"replacements are not rescanned", "a%pb", 64, "%p", "%p%p", true, "a%p%pb"},
      {"left to right", "aaa", 64, "aa", "X", true, "Xa"},
      {"shorter", "<<name>>!", 64, "<<name>>", "", true, "!"},
      {"empty token", "abc", 64, "", "zz", true, "abc"},
      {"exactly full", "x%py", 7, "%p", "1234", true, "x1234y"},
      {"cut to the room", "xx%pxx", 8, "%p", "12345", false, "xx12345"},
      {"cut inside a replacement", "%p", 4, "%p", "12345", false, "123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char text[64] = {};
    std::strcpy(text, c.text);
    EXPECT_EQ(ReplaceToken(text, c.capacity, c.token, c.replacement), c.fits);
    EXPECT_STREQ(text, c.result);
  }

  char page[64] = "Page %p of %n";
  EXPECT_TRUE(ReplaceTokenWithNumber(page, sizeof page, "%p", 3));
  EXPECT_STREQ(page, "Page 3 of %n");
  // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
  // would not have type int.
  EXPECT_TRUE(ReplaceTokenWithNumber(page, sizeof page, "%n", -2147483647 - 1));
  EXPECT_STREQ(page, "Page 3 of -2147483648");

  // No terminator inside the room: nothing is read past it or changed.
  char unterminated[4] = {'a', '%', 'p', 'b'};
  EXPECT_FALSE(ReplaceToken(unterminated, sizeof unterminated, "%p", "1"));
  EXPECT_EQ(std::string(unterminated, 4), "a%pb");

  AlertRecorder alerts;
  char kept[16] = "a%pb";
  // With allocations failing, the call must return false and leave the text as it was.
  FailNextAllocationsForTesting(2);
  EXPECT_FALSE(ReplaceToken(kept, sizeof kept, "%p", "1"));
  FailNextAllocationsForTesting(0);
  ShowPendingMemoryAlerts();
  EXPECT_STREQ(kept, "a%pb");
}

TEST(ValueText, UnsignedAndHandleTexts) {
  struct Case {
    uint16_t value;
    const char* text;
  };
  for (const Case& c : {Case{0, "0"}, Case{65535, "65535"}, Case{100, "100"}, Case{7, "7"}}) {
    char text[8];
    FormatUnsigned(text, sizeof text, c.value);
    EXPECT_STREQ(text, c.text);
  }
  char cut[4];
  FormatUnsigned(cut, sizeof cut, 65535);
  EXPECT_STREQ(cut, "655");

  Handle h = NewHandleTagged(3, MakeTag("test"));
  // The handle holds three bytes and no terminator, so the copy has to add one.
  std::memcpy(*h, "abc", 3);
  Ptr text = CopyHandleToCString(h);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "abc");
  DisposePtrTagged(text);
  // An empty handle still yields an allocated empty string, which must be disposed; only the null
  // handle below yields null without a failed allocation.
  SetHandleSize(h, 0);
  text = CopyHandleToCString(h);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  DisposePtrTagged(text);
  EXPECT_EQ(CopyHandleToCString(nullptr), nullptr);
  {
    AlertRecorder alerts;
    FailNextAllocationsForTesting(2);
    EXPECT_EQ(CopyHandleToCString(h), nullptr);
    FailNextAllocationsForTesting(0);
    ShowPendingMemoryAlerts();
  }
  DisposeHandle(h);
}

TEST(ValueText, RandomInRange) {
  const uint32_t savedSeed = GetRandomSeed();
  SetRandomSeed(1);  // the next Random() is 16807
  // The draw is shifted to 0..65535 and scaled: 49575 * 100 / 65536 = 75.
  EXPECT_EQ(RandomInRange(0, 100), (16807 + 32768) * 100 / 65536);

  std::set<int> seen;
  for (int i = 0; i < 2000; ++i) {
    // The upper bound is excluded, so a range of 0 to 1 leaves only 0, and 10 to 20 gives the ten
    // values counted after the loop.
    EXPECT_EQ(RandomInRange(0, 1), 0);
    const int16_t v = RandomInRange(10, 20);
    ASSERT_GE(v, 10);
    ASSERT_LE(v, 19);
    seen.insert(v);
    const int16_t wide = RandomInRange(-32768, 32767);  // (high - low) x 65535 needs 64 bits
    ASSERT_LE(wide, 32766);
    const int16_t reversed = RandomInRange(20, 10);  // defined, if not useful
    ASSERT_GE(reversed, 10);
    ASSERT_LE(reversed, 20);
  }
  EXPECT_EQ(seen.size(), 10u);
  SetRandomSeed(savedSeed);
}

TEST(AppSettings, SetApplicationNameFillsTheRecord) {
  const LayerAppSettings saved = GetLayerAppSettings();
  // Starting from a default record shows that the values below come from SetApplicationName.
  GetLayerAppSettings() = LayerAppSettings{};
  SetApplicationName();
  const LayerAppSettings& s = GetLayerAppSettings();
  EXPECT_STREQ(s.displayName, "Cavelo Player");
  EXPECT_STREQ(s.displayNameCopy, "Cavelo Player");
  EXPECT_EQ(s.noGui, 0);
  // The four option bytes are joined with the first as the highest, so the expected word means 1,
  // 0, 0, 1.
  const uint32_t word = (uint32_t{s.options[0]} << 24) | (uint32_t{s.options[1]} << 16) |
                        (uint32_t{s.options[2]} << 8) | s.options[3];
  EXPECT_EQ(word, 0x01000001u);
  EXPECT_EQ(s.uiScalePercent, 100u);
  EXPECT_EQ(s.applicationHook, &EmptyApplicationHook);
  GetLayerAppSettings() = saved;

  int32_t pair[2] = {0, 0};
  FillDefaultPair(pair);
  EXPECT_EQ(pair[0], 3);
  EXPECT_EQ(pair[1], 100);
}

}  // namespace
