#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "playback/play_order/play_order.h"
#include "score/score_handles.h"
#include "score/structure/score_maintenance.h"
#include "synth/sounds/system_sounds.h"
#include "playback/playback_fixture.h"

namespace {

std::vector<int32_t> Measures(ScoreHandle score) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < (*score)->playOrderCount; ++i) out.push_back((*(*score)->playOrder)[i].measure);
  return out;
}

TEST(UserPlayOrder, TypedMeasureLists) {
  struct Case {
    const char* name;
    int32_t measures;
    std::string text;
    bool accepted;
    std::vector<int32_t> order;  // when accepted
  };
  const Case cases[] = {
      {"ranges and a repeat", 5, "1-3,2", true, {0, 1, 2, 1}},
      {"an open range runs to the end", 6, "4-", true, {3, 4, 5}},
      {"beyond the score", 6, "7", false, {}},
      {"a backward range adds nothing", 6, "3-1", true, {}},
      {"measures count from 1", 6, "0", false, {}},
      {"blanks, line ends and high bytes separate", 6, "1 2\n3\x80\x05", true, {0, 1, 2}},
      {"a range end past the score is the last measure", 4, "2-99", true, {1, 2, 3}},
      {"an empty text is an empty order", 4, "", true, {}},
      {"a token without a number fails", 4, "1,x", false, {}},
      {"huge numbers saturate and fail", 4, "99999999999", false, {}},
      {"typed example", 12, "1-8,1-4,9-12", true, {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 8, 9, 10, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScoreBuilder b;
    b.Measures(c.measures);
    const char keep[] = "1";
    ASSERT_EQ(ParsePlayOrder(b.score(), keep, 1, nullptr), 1);
    EXPECT_EQ(ParsePlayOrder(b.score(), c.text.data(), static_cast<int32_t>(c.text.size()), nullptr),
              c.accepted ? 1 : 0);
    EXPECT_EQ(Measures(b.score()), c.accepted ? c.order : std::vector<int32_t>{0});  // a refused text keeps the old order
  }
}

std::vector<std::string>& Beeps() {
  static std::vector<std::string> calls;
  return calls;
}

// A refused token beeps when the order was typed into a field (the beep
// flashes the menu bar around its wait of 60 ticks); a text from elsewhere
// is refused quietly.
TEST(UserPlayOrder, ARefusedTokenInAFieldBeeps) {
  ScopedSystemSoundProcs sounds({.FlashMenuById = [](int16_t menu) { Beeps().push_back("flash " + std::to_string(menu)); },
                                 .Delay = [](int32_t ticks) { Beeps().push_back("wait " + std::to_string(ticks)); }});
  ScoreBuilder b;
  b.Measures(3);
  int field = 0;
  const struct {
    const char* text;
    void* field;
    std::vector<std::string> calls;
  } cases[] = {
      {"1,9", &field, {"flash 0", "wait 60", "flash 0"}},
      {"1,9", nullptr, {}},
      {"1-3", &field, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Beeps().clear();
    ParsePlayOrder(b.score(), c.text, static_cast<int32_t>(std::string(c.text).size()), c.field);
    EXPECT_EQ(Beeps(), c.calls);
  }
  // The refused token is selected in the field.
  static std::vector<int32_t> selected;
  selected.clear();
  PlaybackHostProcs host;
  host.SelectFieldText = [](void* f, int32_t start, int32_t end) {
    selected = {f != nullptr, start, end};
  };
  ScopedPlaybackHost scoped(host);
  ParsePlayOrder(b.score(), "1, 2-3, 12-13", 13, &field);
  EXPECT_EQ(selected, (std::vector<int32_t>{1, 8, 13}));
}

TEST(UserPlayOrder, ItemsHavePassesAndTimesAndTheLengthStopsAtTheText) {
  ScoreBuilder b;
  b.Measures(5).Signature(1, 3, 4);
  const char text[] = "1-3,2,5";
  ASSERT_EQ(ParsePlayOrder(b.score(), text, 5, nullptr), 1);  // only "1-3,2"
  ASSERT_EQ((*b.score())->playOrderCount, 4);
  const PlayOrderItem* items = *(*b.score())->playOrder;
  const int32_t passes[] = {1, 1, 1, 2};
  const int32_t starts[] = {0, kWholeTicks, kWholeTicks + 120960, kWholeTicks + 2 * 120960};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(items[i].pass, passes[i]);
    EXPECT_EQ(items[i].playTick, starts[i]);
    EXPECT_EQ(items[i].scoreTick, GetMeasureStartTime(b.score(), items[i].measure));
  }
  // Removing measure 2 (index 1) drops its items and renumbers the later ones.
  (*b.score())->playOrderOn = 1;
  RemoveMeasuresFromUserOrder(b.score(), 1, 1);
  EXPECT_EQ(Measures(b.score()), (std::vector<int32_t>{0, 1}));
}

}  // namespace

namespace {

// Measures renumbered: 0 and 1 swapped, 2 split in two (its second half has
// no source of its own), 3 deleted, 4 kept at 4. The order 0,1,2,3,4,0
// follows its measures to their new places; the deleted one drops out.
TEST(UserPlayOrder, ARemappedOrderFollowsItsMeasuresToTheirNewNumbers) {
  ScoreBuilder b;
  b.Measures(5);
  const char text[] = "1-5,1";
  ASSERT_EQ(ParsePlayOrder(b.score(), text, 5, nullptr), 1);
  MeasureTableHandle table = GetCurrentMeasureTable(b.score());
  const int16_t sources[] = {2, 1, 3, 0, 5};  // plus 1; 0 none
  for (int32_t m = 0; m < 5; ++m) (*table)[m].sourceMeasure = sources[m];
  PlayOrderItem** remapped = RemapPlayOrder(b.score(), (*b.score())->playOrder);
  ASSERT_NE(remapped, nullptr);
  std::vector<int32_t> measures, passes, starts;
  for (int32_t i = 0; i < RecordCount(remapped); ++i) {
    measures.push_back((*remapped)[i].measure);
    passes.push_back((*remapped)[i].pass);
    starts.push_back((*remapped)[i].playTick);
  }
  EXPECT_EQ(measures, (std::vector<int32_t>{1, 0, 2, 3, 4, 1}));
  EXPECT_EQ(passes, (std::vector<int32_t>{1, 1, 1, 1, 1, 2}));  // the times are those of the new list
  EXPECT_EQ(starts, (std::vector<int32_t>{0, kWholeTicks, 2 * kWholeTicks, 3 * kWholeTicks, 4 * kWholeTicks,
                                          5 * kWholeTicks}));
  DisposeRecordHandle(remapped);
  EXPECT_EQ(RemapPlayOrder(b.score(), nullptr), nullptr);
}

}  // namespace
