// The header and footer field $L: the printed lyrics of the score's staves.
#include <gtest/gtest.h>

#include <cstring>

#include "engraving/engraving_test_support.h"
#include "engraving/layout/page_settings.h"
#include "notation/notation_init.h"
#include "score/score_handles.h"
#include "text/lyrics/lyrics_import.h"
#include "text/staff_texts/staff_texts.h"
#include "support/score_builder.h"

namespace {

// Builds staves with lyrics and expands header or footer text against their document, so that the
// tests can compare plain strings.
class LyricsField : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitNotationLayer();
  }
  // A staff named `name` whose lyrics band holds `words` over its measures.
  StaffHandle Singer(ScoreBuilder& b, const char* name, const char* words) {
    StaffHandle staff = b.AddStaff();
    SetStaffName(staff, name);
    // One note fills each measure, 161280 ticks long, so the score must have its measures before a
    // singer is added.
    for (int32_t m = 0; m < (*b.score())->measureCount; ++m) b.Note(staff, m * 161280, 67, 161280);
    (*staff)->textBands.lyricsBandOn = 1;
    const TextStyle style{0, 0, 0, 12, {0, 0, 0}};
    DistributeLyricsOverMeasures(staff, 1, words, static_cast<int32_t>(std::strlen(words)), &style, false);
    return staff;
  }
  // The text returned stays below `max`: a limit of 6 yields five characters.
  static std::string Expand(DocumentRecord* d, const char* text, int32_t max = 512) {
    return ExpandHeaderFooterText(d, text, 0, 1, 1, 1, 1, max);
  }
};

// Matches inside longer words too, so no test word may be part of another word in the same score.
bool Has(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }

TEST_F(LyricsField, EveryPrintingStaffOrTheNamedOne) {
  ScoreBuilder b;
  b.Measures(2);
  Singer(b, "Soprano", "high sky");
  Singer(b, "Alto", "low ground");
  // The two staves left out fail for different reasons: this one is hidden in the layout with its
  // lyrics band on, the bass is shown with its band off.
  StaffHandle hidden = Singer(b, "Tenor", "hidden words");
  (*hidden)->hiddenInLayout = 1;
  StaffHandle silent = Singer(b, "Bass", "quiet words");
  (*silent)->textBands.lyricsBandOn = 0;
  b.Refresh();
  DocumentRecord* d = b.document();
  const std::string all = Expand(d, "$L");
  EXPECT_TRUE(Has(all, "high") && Has(all, "sky") && Has(all, "low") && Has(all, "ground")) << all;
  // The last word of the first staff against the first word of the second, so the two texts may
  // not interleave.
  EXPECT_LT(all.find("sky"), all.find("low")) << "the staves in score order";
  EXPECT_FALSE(Has(all, "hidden") || Has(all, "quiet")) << all;
  const std::string alto = Expand(d, "Words: $L\"Alto\" end");
  EXPECT_EQ(0u, alto.find("Words: ")) << alto;
  EXPECT_TRUE(Has(alto, "low") && Has(alto, "ground")) << alto;
  EXPECT_FALSE(Has(alto, "high")) << alto;
  // " end" has four characters, so it has to close the string with nothing after it.
  EXPECT_EQ(alto.size() - 4, alto.rfind(" end")) << "the name and its quotes are read, the rest follows";
  EXPECT_EQ("[]", Expand(d, "[$L\"Nobody\"]"));
  // Up to the maximum length.
  EXPECT_EQ(5u, Expand(d, "$L", 6).size());
  // Without a document there are no lyrics.
  EXPECT_EQ("", Expand(nullptr, "$L"));
}

TEST_F(LyricsField, VersesFollowThePlayOrder) {
  ScoreBuilder b;
  b.Measures(2);
  // Measure 0 sung twice: its first playing holds "one", its second "two".
  b.PlayOrder({0, 0, 1});
  // The staff is set up here, but its words are placed one at a time below, since each belongs to
  // a certain playing.
  StaffHandle voice = Singer(b, "Voice", "");
  const TextStyle style{0, 0, 0, 12, {0, 0, 0}};
  SetStaffTextAt(voice, 0, 0, 1, "one", &style);
  // The arguments after the staff are the measure and the playing, both from 0: this is measure 0,
  // second time. The field counts playings from 1, so `,2` finds this word.
  SetStaffTextAt(voice, 0, 1, 1, "two", &style);
  SetStaffTextAt(voice, 1, 0, 1, "three", &style);
  b.Refresh();
  DocumentRecord* d = b.document();
  const std::string all = Expand(d, "$L\"Voice\"");
  EXPECT_TRUE(Has(all, "one") && Has(all, "two") && Has(all, "three")) << all;
  const std::string first = Expand(d, "$L\"Voice\",1");
  EXPECT_TRUE(Has(first, "one")) << first;
  EXPECT_FALSE(Has(first, "two")) << first;
  const std::string second = Expand(d, "$L\"Voice\",2");
  EXPECT_TRUE(Has(second, "two")) << second;
  EXPECT_FALSE(Has(second, "one")) << second;
  const std::string both = Expand(d, "$L\"Voice\",1-2|");
  EXPECT_TRUE(Has(both, "one") && Has(both, "two")) << both;
  EXPECT_EQ('|', both.back()) << "the range is read up to its last digit";
  // No measure is played five times, so a verse beyond the last playing expands to nothing.
  EXPECT_EQ("", Expand(d, "$L\"Voice\",5"));
}

}  // namespace
