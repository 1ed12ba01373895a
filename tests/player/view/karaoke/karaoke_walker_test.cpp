/*
 * Checks the two-way mapping between playback ticks and the lyric bytes to highlight, first on
 * hand-made lines and then on a loaded karaoke score. The table tests pass strings and slot
 * offsets through Line to FindSungSyllable and FindCharSlot. KaraokeFileTest builds the lyric text
 * and its index from the score for each test, and those tests drive KaraokeTimeToChar and
 * KaraokeCharToTime with them. Expected words and times come from a csv of the same song, so the
 * score's timing is compared with a separate sum over the tempo changes.
 */
#include "player/view/karaoke/karaoke_walker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "player/view/karaoke/karaoke_highlight.h"
#include "player/view/karaoke/karaoke_staff.h"
#include "player/view/loaded_view_fixture.h"
#include "score/document_record.h"
#include "score/score_handles.h"
#include "score/time/tempo_map.h"
#include "text/lyrics/lyric_syllables.h"
#include "text/staff_texts/staff_texts.h"
#include "text/strings/text_edit_record.h"

namespace {

// The result borrows both the characters and the slot array, so the vector passed in has to
// outlive the line and must not be resized meanwhile. The length is in bytes: a two-byte letter
// counts as two.
KaraokeLine Line(const char* text, const std::vector<int32_t>& slots, bool utf8 = false) {
  KaraokeLine line;
  line.text = text;
  line.textLength = static_cast<int32_t>(std::strlen(text));
  line.utf8 = utf8;
  line.slotOffsets = slots.data();
  line.slotCount = static_cast<int32_t>(slots.size());
  return line;
}

TEST(KaraokeWalk, TheSungSyllableLeavesOutHyphensEscapesAndMarkers) {
  struct Case {
    const char* text;
    std::vector<int32_t> slots;
    int32_t r;
    bool found;
    int32_t offset, length;  // display bytes
    bool utf8 = false;
  };
  // The slot in force is the last one at or before r. With slots 0, 10, 20, 30 and r = 25 that is
  // index 2, "lu"; hyphens are not displayed, so "Hal" and "le" take bytes 0 to 4 and "lu" starts
  // at 5. At r = 99 the last slot still holds, giving "jah" at 7.
  const Case cases[] = {
      {"Hal-le-lu-jah ", {0, 10, 20, 30}, 0, true, 0, 3},
      {"Hal-le-lu-jah ", {0, 10, 20, 30}, 10, true, 3, 2},
      {"Hal-le-lu-jah ", {0, 10, 20, 30}, 25, true, 5, 2},
      {"Hal-le-lu-jah ", {0, 10, 20, 30}, 99, true, 7, 3},
      {"$(4)one [x]two", {0, 5}, 4, true, 0, 3},
      {"$(4)one [x]two", {0, 5}, 5, true, 4, 3},
      {"o[x]n$(y)e two", {0, 5}, 0, true, 0, 3},
      // An escape or marker that never closes ends the text.
      {"one $(two three", {0, 5, 9}, 9, true, 4, 0},
      {"a [b c", {0, 5, 9}, 9, true, 2, 0},
      {"$(", {0}, 0, true, 0, 0},
      {"[", {0}, 3, true, 0, 0},
      // Before the first slot, or no slot at all: nothing is sung.
      {"one", {10}, 5, false, 0, 0},
      {"one", {}, 5, false, 0, 0},
      // More slots than syllables: the last syllable is held.
      {"one", {0, 5, 10}, 10, true, 0, 3},
      // A joining hyphen shows, but never ends the highlight.
      {"Twin= kle", {0, 5}, 0, true, 0, 4},
      {"Twin= kle", {0, 5}, 5, true, 6, 3},
      {"so_ long", {0, 5, 10}, 5, true, 3, 0},
      {"so_ long", {0, 5, 10}, 10, true, 4, 4},
      {"\xC3\xA9-t\xC3\xA9", {0, 5}, 5, true, 2, 3, true},
      {"\xC3\xA9-t\xC3\xA9", {0, 5}, 0, true, 0, 2, true},
      // A cut sequence at the end is one byte, not a read past the text.
      {"a \xE2\x82", {0, 5}, 5, true, 2, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.r));
    KaraokeSyllable s;
    // An unexpected result ends the whole test here; after an expected miss the contents of s are
    // not looked at.
    ASSERT_EQ(c.found, FindSungSyllable(Line(c.text, c.slots, c.utf8), c.r, &s));
    if (!c.found) continue;
    EXPECT_EQ(c.offset, s.offset);
    EXPECT_EQ(c.length, s.length);
  }
}

TEST(KaraokeWalk, ACharacterFindsItsSyllablesSlot) {
  struct Case {
    const char* text;
    int32_t slotCount;
    int32_t d;
    int32_t slot;  // -1: no character starts there
    bool utf8 = false;
  };
  // Byte 3 of the displayed "Hallelujah" is the "l" of "le", hence slot 1, while byte 10 lies just
  // past the end. The space after a syllable belongs to that syllable, as byte 3 of "one two"
  // shows. Four words on two slots leave "d" with the last slot, 1.
  const Case cases[] = {
      {"Hal-le-lu-jah", 4, 0, 0},  {"Hal-le-lu-jah", 4, 2, 0},  {"Hal-le-lu-jah", 4, 3, 1},
      {"Hal-le-lu-jah", 4, 5, 2},  {"Hal-le-lu-jah", 4, 9, 3},  {"Hal-le-lu-jah", 4, 10, -1},
      {"Hal-le-lu-jah", 4, -1, -1}, {"$(4)one [x]two", 2, 3, 0}, {"$(4)one [x]two", 2, 4, 1},
      {"one $(two", 2, 4, -1},      {"a b c d", 2, 6, 1},         {"x", 0, 0, -1},
      {"\xC3\xA9-t\xC3\xA9", 2, 1, -1, true}, {"\xC3\xA9-t\xC3\xA9", 2, 2, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.d));
    std::vector<int32_t> slots;
    // Spacing the slots 10 apart keeps a time such as 30 from passing for the index 3.
    for (int32_t k = 0; k < c.slotCount; ++k) slots.push_back(10 * k);
    int32_t slot = -1;
    EXPECT_EQ(c.slot >= 0, FindCharSlot(Line(c.text, slots, c.utf8), c.d, &slot));
    if (c.slot >= 0) {
      EXPECT_EQ(c.slot, slot);
    }
  }
}

// The karaoke fixture's own lyric events and tempo changes, read from the
// text it was made from with csvmidi: each syllable's time in milliseconds.
std::vector<std::pair<std::string, double>> FixtureLyricEvents(const std::string& csv) {
  std::istringstream in(csv);
  // Sorted by tick, which the sum below relies on; a later row at the same tick replaces the
  // earlier tempo.
  std::map<long, double> tempos;  // tick -> microseconds a quarter
  std::vector<std::pair<long, std::string>> words;
  for (std::string row; std::getline(in, row);) {
    std::istringstream fields(row);
    std::string track, tick, type;
    std::getline(fields, track, ',');
    std::getline(fields, tick, ',');
    std::getline(fields, type, ',');
    // Splitting at commas keeps the blank after each one, so the type is matched with its leading
    // space.
    if (type == " Tempo") tempos[std::atol(tick.c_str())] = std::atof(row.substr(row.rfind(',') + 1).c_str());
    if (type == " Text_t" && track == "3") {
      // Cutting between the first and last quote keeps commas that belong to the word. Trailing
      // blanks and hyphens and one leading slash then come off, because the word is compared with
      // a trimmed highlight: "/How-" becomes "How".
      const size_t open = row.find('"'), close = row.rfind('"');
      std::string word = row.substr(open + 1, close - open - 1);
      while (!word.empty() && (word.back() == ' ' || word.back() == '-')) word.pop_back();
      if (!word.empty() && word[0] == '/') word.erase(0, 1);
      words.emplace_back(std::atol(tick.c_str()), word);
    }
  }
  std::vector<std::pair<std::string, double>> out;
  for (const auto& [tick, word] : words) {
    double ms = 0;
    for (auto it = tempos.begin(); it != tempos.end() && it->first < tick; ++it) {
      const auto next = std::next(it);
      // Each tempo counts up to the next change or the word's tick, whichever is first. With
      // 500000 from tick 0 and 625000 from tick 960, a word at 1440 gets 1000 + 625 = 1625 ms, at
      // 480 ticks a quarter.
      const long end = next == tempos.end() || next->first > tick ? tick : next->first;
      ms += (end - it->first) * it->second / 480.0 / 1000.0;
    }
    out.emplace_back(word, ms);
  }
  return out;
}

class KaraokeFileTest : public LoadedViewTest {
 protected:
  static std::string Fixture(const char* name) {
    return ReadWholeFile(std::string(CAVELO_TEST_FIXTURES) + "/karaoke/" + name);
  }
  std::string Score() const override { return Fixture("twinkle.kar"); }
  std::string FileName() const override { return "twinkle.kar"; }

  void SetUp() override {
    // Has to run first: score_, and through it the staff, text and index, come from the document
    // that is loaded by then.
    LoadedViewTest::SetUp();
    ASSERT_NE(nullptr, in().document);
    score_ = in().document->currentScore;
    staff_ = FindSungStaff(score_, 0);
    ASSERT_NE(nullptr, staff_);
    text_ = BuildKaraokeLyrics(staff_, &map_);
    ASSERT_NE(nullptr, text_);
    ASSERT_GT(RecordCount(map_), 0);
  }
  void TearDown() override {
    // TearDown also runs when an assertion has cut SetUp short, so text_ may still be null.
    if (text_) DisposeStyledTERecord(text_);
    DisposeRecordHandle(map_);
    LoadedViewTest::TearDown();
  }
  // Slot offsets count from the start of the measure, so firstTick is added: offset 240 in a
  // measure starting at 1920 gives 2160.
  std::vector<int32_t> SlotTicks(const BandTextIndexEntry& e) const {
    const TextBand* band = GetStaffTextBand(staff_, 1);
    SyllableSlot slots[kMaxSyllableSlots];
    const int32_t n = CollectMeasureSyllableSlots(slots, staff_, band->syllableMode, band->divisionCount, e.measure,
                                                  false, true, true);
    std::vector<int32_t> ticks;
    for (int32_t k = 0; k < n; ++k) ticks.push_back(e.firstTick + slots[k].timeOffset);
    return ticks;
  }

  ScoreHandle score_ = nullptr;
  StaffHandle staff_ = nullptr;
  StyledTextRecord* text_ = nullptr;
  BandTextIndex map_ = nullptr;
};

TEST_F(KaraokeFileTest, EverySyllableLightsAtItsEventAndItsCharactersLeadBackToItsStart) {
  const auto events = FixtureLyricEvents(Fixture("twinkle.csv"));
  ASSERT_EQ(21u, events.size());
  size_t heard = 0;
  int32_t previous = -1;
  for (int32_t e = 0; e < RecordCount(map_); ++e) {
    const BandTextIndexEntry entry = (*map_)[e];
    // A negative item index marks an entry without text, which has no syllable to light.
    if (entry.itemIndex < 0) continue;
    for (int32_t tick : SlotTicks(entry)) {
      int32_t length = 0, ms = -1, wait = -1;
      const int32_t offset = KaraokeTimeToChar(staff_, tick, &length, map_, &ms, &wait);
      ASSERT_GE(offset, 0) << "tick " << tick;
      ASSERT_LE(offset + length, static_cast<int32_t>(text_->text.size()));
      const KaraokeSpan lit =
          TrimKaraokeSpan(text_->text.data(), static_cast<int32_t>(text_->text.size()), offset, length);
      const std::string span = text_->text.substr(static_cast<size_t>(lit.start), static_cast<size_t>(lit.end - lit.start));
      SCOPED_TRACE(span);
      EXPECT_EQ(0, wait);
      // Offsets must rise strictly, so a slot that merely held the previous syllable would fail
      // here.
      EXPECT_GT(offset, previous);
      previous = offset;
      EXPECT_EQ(std::string::npos, span.find('-'));
      ASSERT_LT(heard, events.size());
      EXPECT_EQ(events[heard].first, span);
      EXPECT_NEAR(events[heard].second, ms, 50.0);
      ++heard;
      // Every character of the syllable gives back its start; its last tick
      // still sings it.
      for (int32_t c = offset; c < offset + length; ++c) {
        int32_t start = -1, end = -1;
        ASSERT_TRUE(KaraokeCharToTime(staff_, map_, c, &start, &end)) << c;
        EXPECT_EQ(tick, start);
        EXPECT_GE(end, start);
        int32_t again = 0;
        EXPECT_EQ(offset, KaraokeTimeToChar(staff_, end, &again, map_, nullptr, nullptr));
      }
    }
  }
  // Catches events left unlit at the end; the bound check in the loop catches syllables beyond the
  // last event.
  EXPECT_EQ(events.size(), heard);
}

TEST_F(KaraokeFileTest, AGapWaitsForTheNextLineAndOnlyMoreThanFiveSecondsCountDown) {
  struct Gap {
    int32_t measure;
    int32_t wait;
    bool countdown;
  };
  // Two textless measures at 625000 and at 625125 microseconds a quarter.
  const Gap gaps[] = {{2, 5000, false}, {3, 2500, false}, {6, 5001, true}, {7, 2501, false}};
  for (const Gap& g : gaps) {
    SCOPED_TRACE(g.measure);
    int32_t e = 0;
    while (e < RecordCount(map_) && (*map_)[e].measure != g.measure) ++e;
    ASSERT_LT(e, RecordCount(map_));
    ASSERT_LT((*map_)[e].itemIndex, 0);
    // Starts at 7 so that the 0 expected below proves the call cleared it.
    int32_t length = 7, wait = 0;
    EXPECT_EQ(-1, KaraokeTimeToChar(staff_, (*map_)[e].firstTick, &length, map_, nullptr, &wait));
    EXPECT_EQ(0, length);
    EXPECT_EQ(g.wait, wait);
    EXPECT_EQ(g.countdown, StartsCountdown(wait, 0));
    // A gap's characters belong to no syllable.
    int32_t start = 0, end = 0;
    EXPECT_FALSE(KaraokeCharToTime(staff_, map_, -1, &start, &end));
  }
  // Ticks before and after the song, and a null index, all give -1; the time and wait outputs may
  // be left out.
  int32_t length = 0;
  EXPECT_EQ(-1, KaraokeTimeToChar(staff_, -5, &length, map_, nullptr, nullptr));
  EXPECT_EQ(-1, KaraokeTimeToChar(staff_, INT32_MAX, &length, map_, nullptr, nullptr));
  EXPECT_EQ(-1, KaraokeTimeToChar(staff_, 0, &length, nullptr, nullptr, nullptr));
}

}  // namespace
