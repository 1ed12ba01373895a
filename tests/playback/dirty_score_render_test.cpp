// The render side never lays a score out: a playing score whose times are
// dirty is not stepped (its chunks play as silence) until the main thread
// brings it up to date, and a refresh on a refusing thread changes nothing.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "playback/devices/digital_output.h"
#include "playback/playback_tick.h"
#include "playback/transport.h"
#include "playback_fixture.h"
#include "score/staff_symbols.h"
#include "score/time/measure_table.h"
#include "score/structure/score_maintenance.h"

namespace {

constexpr int32_t kQuarter = 40320;

class DirtyScoreRender : public ::testing::Test {
 protected:
  DirtyScoreRender() : score_(1, 8) {
    for (int32_t k = 0; k < 32; ++k) score_.Note(score_.staff(0), k * kQuarter, 60 + k % 12, kQuarter);
    score_.Refresh();
  }
  // Playback is stopped in the destructor's body, before the members go, so the score and the
  // device still exist while it ends.
  ~DirtyScoreRender() override { StopPlayback(1); }

  RecordingDevice device_;
  PlaybackScore score_;
};

// Bits that affect times hold the clock and turn each chunk of the slot into counted silence.
// Dirty pages do not affect times, so that case must play on.
TEST_F(DirtyScoreRender, ADirtyScoreIsNotSteppedUntilTheMainThreadLaysItOut) {
  ASSERT_TRUE(StartAndRun(score_.score()));
  RenderChunks(40);
  const int32_t before = GetPlayPosition();
  ASSERT_GT(before, 0);
  ScoreHandle score = score_.score();
  struct Case {
    const char* name;
    uint16_t bits;
    bool refused;
  };
  for (const Case& c : {Case{"timing", kDirtyTiming, true}, Case{"content", kDirtyContent, true},
                        Case{"pages only", kDirtyPages, false}}) {
    SCOPED_TRACE(c.name);
    MarkScoreDirty(score, c.bits);
    // The count runs on across cases, so only its growth is compared.
    const int64_t refused = GetDirtyScoreChunkCount();
    const int32_t at = GetPlayPosition();
    // The render thread of the output, one slot of several chunks.
    const DigitalOutputConfig& config = RenderSideConfig();
    // Filled with a pattern beforehand, so the silence found later was written by the render call
    // and not left from the buffer's creation.
    std::vector<uint8_t> slot(config.SlotBytes, 0x5A);
    std::thread render([&] { RenderDigitalOutputBuffer(slot.data(), &config); });
    render.join();
    if (c.refused) {
      EXPECT_EQ(GetPlayPosition(), at) << "the clock stood still";
      EXPECT_EQ(GetDirtyScoreChunkCount() - refused, static_cast<int64_t>(config.SlotChunks));
      for (uint8_t b : slot) ASSERT_EQ(b, config.SilenceByte);
      EXPECT_TRUE((*score)->dirtyBits & c.bits) << "the render side laid nothing out";
    } else {
      EXPECT_GT(GetPlayPosition(), at);
      EXPECT_EQ(GetDirtyScoreChunkCount(), refused);
    }
    // Run on the main thread, where a refresh is allowed; it clears the time bits, and the next
    // chunks move the clock again.
    RefreshPlayingScore();
    EXPECT_FALSE((*score)->dirtyBits & kDirtyTimes);
    const int32_t clean = GetPlayPosition();
    RenderChunks(4);
    EXPECT_GT(GetPlayPosition(), clean) << "stepped again once up to date";
    (*score)->dirtyBits = 0;
  }
}

// The refusal is set on a second thread only. The main thread then makes the same refresh call and
// succeeds, which shows that the refusal neither spreads nor lasts.
TEST(ScoreRefreshRefusal, ARefusingThreadLeavesTheScoreDirtyAndCountsTheRefusal) {
  PlaybackScore s(1, 4);
  s.Note(s.staff(0), 0, 60, kQuarter);
  s.Refresh();
  ScoreHandle score = s.score();
  MarkScoreDirty(score, kDirtyTiming);
  const int64_t before = GetRefusedScoreRefreshCount();
  std::thread refusing([&] {
    SetScoreRefreshRefused(true);
    RefreshDirtyScore(score, kDirtyAll);
    GetMeasureStartTime(score, 2);  // a query that would refresh
    SetScoreRefreshRefused(false);
  });
  refusing.join();
  // One refusal comes from the direct refresh and one from the measure query, which tries to
  // refresh a dirty score by itself.
  EXPECT_EQ(GetRefusedScoreRefreshCount() - before, 2);
  EXPECT_TRUE((*score)->dirtyBits & kDirtyTiming);
  EXPECT_FALSE(IsScoreRefreshRefused()) << "the switch is the thread's own";
  RefreshDirtyScore(score, kDirtyAll);
  EXPECT_EQ((*score)->dirtyBits & kDirtyTiming, 0);
  // Measures count from 0, so measure 2 starts after two whole notes.
  EXPECT_EQ(GetMeasureStartTime(score, 2), 2 * kWholeTicks);
}

}  // namespace
