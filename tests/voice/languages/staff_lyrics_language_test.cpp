// The language of a staff's lyrics, guessed by the lyrics language model.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "text/lyrics_test_support.h"
#include "voice/languages/bayes_language.h"
#include "voice/languages/singing_languages.h"
#include "text/lyrics/lyrics_import.h"

namespace {

class StaffLyricsLanguage : public LyricsTest {
 protected:
  void SetUp() override {
    LyricsTest::SetUp();
    for (const char* code : {"eng-0", "fre-0"}) {
      mkdir(languages_.File(code).c_str(), 0700);
      WriteWholeFile(languages_.File(code) + "/" + code + "-setup.txt", "NAME_EN=x\n");
    }
    LoadSingingLanguagesFrom(languages_.path().c_str());
    std::vector<std::vector<std::string>> samples(2);
    samples[static_cast<size_t>(FindLanguageIndexByCode("fre-0"))] = {
        "le soleil se couche sur la mer et les enfants chantent une chanson douce"};
    samples[static_cast<size_t>(FindLanguageIndexByCode("eng-0"))] = {
        "the night is dark and the wind is blowing over the hills where we walk"};
    BuildBayesLanguage(samples);
  }
  void TearDown() override {
    ClearBayesLanguage();
    LoadSingingLanguagesFrom(nullptr);
    LyricsTest::TearDown();
  }
  // One line a measure, '/' between them.
  void Lyrics(StaffHandle staff, const char* text) {
    ASSERT_EQ(1, DistributeLyricsOverMeasures(staff, 1, text, static_cast<int32_t>(std::strlen(text)), nullptr, false));
  }
  TempFolder languages_;
};

TEST_F(StaffLyricsLanguage, TheLyricsBandDecidesAndTheDrawingPortIsKept) {
  StaffHandle staff = Twinkle();
  EXPECT_EQ(0, DetectStaffLyricsLanguage(staff)) << "no lyrics";
  Lyrics(staff, "la mer chan-te/une chan-son");
  GraphicsPort* before = nullptr;
  GetPort(&before);
  EXPECT_EQ(LanguageCodeToId("fre-0"), DetectStaffLyricsLanguage(staff));
  GraphicsPort* after = nullptr;
  GetPort(&after);
  EXPECT_EQ(before, after);
  Lyrics(staff, "the wind is/blow-ing");
  EXPECT_EQ(LanguageCodeToId("eng-0"), DetectStaffLyricsLanguage(staff));
  EXPECT_EQ(0, DetectStaffLyricsLanguage(nullptr));
}

}  // namespace
