/*
 * Checks how a stored page settings block becomes the record used by the score: which stored byte
 * feeds which field, and how values outside a field's range are bounded. Stored supplies one
 * filled block, and each test changes its own copy before converting it, so the tests share no
 * state.
 */
#include "score/structure/page_settings.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Whatever is not set here keeps the value InitStoredPageSettings gave it; the first test relies
// on that for the unused header and for the default indent.
StoredPageSettings Stored() {
  StoredPageSettings s;
  InitStoredPageSettings(&s);
  s.scale = 0.6f;
  const int16_t margins[4] = {150, 200, 250, 300};
  std::memcpy(s.margins, margins, sizeof margins);
  s.firstPage = 3;
  s.lastPage = 40;
  std::strcpy(s.footer.parts[1], "$P");
  s.footer.bytes[0] = 1;  // swap on even pages
  s.footer.options[1] = 1;  // not on the first page
  s.footer.values[0] = 70;
  s.footer.values[2] = 90;
  return s;
}

TEST(PageSettingsFromStored, FieldsAndSwitchesGoToTheirPlaces) {
  StoredPageSettings s = Stored();
  // The stored option bytes, each marked by its position.
  struct Case {
    int index;
    uint8_t PageSettingsRecord::*field;
  };
  const Case cases[] = {{0, &PageSettingsRecord::textsOnFirstPage},  {1, &PageSettingsRecord::lyricsPagesAfter},
                        {5, &PageSettingsRecord::measureNumberBar},  {9, &PageSettingsRecord::keepSystemsWhole},
                        {10, &PageSettingsRecord::justifySystems},   {11, &PageSettingsRecord::multiRestMode},
                        {12, &PageSettingsRecord::measureDisplay},   {15, &PageSettingsRecord::hideEmptyStaves},
                        {17, &PageSettingsRecord::spreadSystems},    {20, &PageSettingsRecord::justifyLastSystem},
                        {21, &PageSettingsRecord::mirroredMargins}};
  // Each byte holds its index plus one, so 0 gives 1 and 21 gives 22. The values differ and none
  // is 0, so a field fed from the wrong position fails.
  for (const Case& c : cases) s.options[c.index] = static_cast<uint8_t>(c.index + 1);
  s.option16 = 4;
  s.valueA = 2;
  PageSettingsRecord r;
  PageSettingsFromStored(s, 3, &r);
  for (const Case& c : cases) EXPECT_EQ(c.index + 1, r.*c.field) << c.index;
  EXPECT_EQ(3, r.kind);
  EXPECT_FLOAT_EQ(0.6f, r.scale);
  EXPECT_EQ(150, r.margins[0]);
  EXPECT_EQ(300, r.margins[3]);
  EXPECT_EQ(100, r.firstSystemIndent);  // the default when the file kept none
  EXPECT_EQ(3, r.firstMeasure);
  EXPECT_EQ(40, r.lastMeasure);
  EXPECT_EQ(4, r.multiRestMinimum);
  EXPECT_EQ(2, r.blankPages);
  EXPECT_EQ(1, r.footer.used);
  EXPECT_STREQ("$P", r.footer.texts[1]);
  EXPECT_EQ(1, r.footer.swapOnEvenPages);
  EXPECT_EQ(1, r.footer.notOnFirstPage);
  EXPECT_EQ(70, r.footer.leftDistance);
  EXPECT_EQ(90, r.footer.verticalDistance);
  EXPECT_EQ(0, r.header.used);  // no texts
}

TEST(PageSettingsFromStored, OutOfRangeValuesAreBounded) {
  StoredPageSettings s = Stored();
  s.option16 = 0;        // joining fewer than two measures means nothing
  s.valueA = 60000;      // blank pages
  s.value16 = 65000;     // indent
  std::memset(s.header.parts[0], 'x', sizeof s.header.parts[0]);  // no terminator
  PageSettingsRecord r;
  PageSettingsFromStored(s, 0, &r);
  EXPECT_EQ(2, r.multiRestMinimum);
  EXPECT_EQ(999, r.blankPages);
  // Merely cast to int16_t, 65000 would turn into -536; the indent is held at the largest positive
  // value instead.
  EXPECT_EQ(INT16_MAX, r.firstSystemIndent);
  // The overlong text is cut so that the last byte of the destination still holds the terminator.
  EXPECT_EQ(sizeof r.header.texts[0] - 1, std::strlen(r.header.texts[0]));
}

}  // namespace
