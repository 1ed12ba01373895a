#include "score/staff_queries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/score_builder.h"

namespace {

TEST(StaffQueries, TheDisplayNameIsThePlainTextOfTheStyledName) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  struct Case {
    const char* stored;
    int32_t size;
    const char* expected;
  };
  const Case cases[] = {
      {"Violin", 64, "Violin"},
      {"\x01" "A1\x03" "1\x03" "0\x03" "20\x03" "0\x02" "Piano", 64, "Piano"},
      {"\x01" "A1\x03" "1\x02", 64, ""},           // styled, no text
      {"\x01" "A1\x03" "1 no text mark", 64, ""},  // damaged: no text start
      {"Contrabass", 5, "Cont"},                   // cut to the buffer
      {"", 64, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    std::strcpy((*staff)->name, c.stored);
    char out[64];
    std::memset(out, 'x', sizeof out);
    GetStaffDisplayName(staff, out, c.size);
    EXPECT_STREQ(c.expected, out);
  }
  // A name that fills the whole field without a terminator is read within it.
  std::memset((*staff)->name, 'a', sizeof (*staff)->name);
  char out[400];
  GetStaffDisplayName(staff, out, sizeof out);
  EXPECT_EQ(sizeof (*staff)->name, std::strlen(out));
  GetStaffDisplayName(nullptr, out, sizeof out);
  EXPECT_STREQ("", out);
}

TEST(StaffQueries, TheGroupPrimaryIsTheLastJoinedStaffOfKindTwo) {
  ScoreBuilder b;
  for (int i = 0; i < 6; ++i) b.AddStaff();
  ScoreHandle s = b.score();
  auto set = [&](int32_t i, uint8_t joined, uint32_t groupKind) {
    (*GetScoreStaff(s, i))->joinedToNext = joined;
    (*GetScoreStaff(s, i))->groupKind = groupKind;
  };
  // Staves 0-3 joined, 1 and 3 primary; 4 alone; 5 alone and primary.
  set(0, 1, 1);
  set(1, 1, 2);
  set(2, 1, 1);
  set(3, 0, 2);
  set(5, 0, 2);
  EXPECT_EQ(3, FindGroupPrimaryFrom(s, 0));
  EXPECT_EQ(3, FindGroupPrimaryFrom(s, 2));
  EXPECT_EQ(3, FindGroupPrimaryFrom(s, 3));
  EXPECT_EQ(4, FindGroupPrimaryFrom(s, 4));  // none: the staff itself
  EXPECT_EQ(5, FindGroupPrimaryFrom(s, 5));
  set(5, 1, 2);  // the last staff joins a staff that does not exist
  EXPECT_EQ(5, FindGroupPrimaryFrom(s, 5));
  EXPECT_EQ(9, FindGroupPrimaryFrom(s, 9));
}

}  // namespace
