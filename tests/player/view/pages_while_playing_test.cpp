// Every page of a score of several pages drawn, at two zooms and scrolled,
// while the same score plays on a render thread as the output's callback thread
// renders it: what the sequencer plays (each note with the slot it started
// in, the play position after each slot) equals the undisturbed playing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "playback/devices/digital_output.h"
#include "playback/instruments.h"
#include "playback/transport.h"
#include "player/instance/player_instance.h"
#include "player/view/loaded_view_fixture.h"
#include "player/view/page_pictures.h"
#include "player/view/playback_commands.h"
#include "player/view/view_commands.h"
#include "player/view/view_drawing.h"
#include "player/window/application_commands.h"
#include "score/staff_record.h"
#include "score/structure/score_maintenance.h"
#include "support/score_builder.h"
#include "support/score_native_writer.h"

namespace {

constexpr int32_t kQuarter = 40320;

// (slot, staff, symbol, pitch) of every note the sequencer starts.
using Played = std::tuple<int32_t, int32_t, int32_t, int32_t>;
std::vector<Played> gPlayed;
std::atomic<int32_t> gSlot{0};

void RecordNote(StaffHandle staff, StaffPlayState*, int32_t symbol, int16_t, int8_t pitch, int8_t, uint8_t,
                int32_t) {
  gPlayed.emplace_back(gSlot.load(), GetStaffIndex(staff), symbol, pitch);
}

bool InstallRecorder(StaffHandle, StaffPlayState* state) {
  state->callbacks = PlaybackDeviceCallbacks{};
  state->callbacks.PlayNote = RecordNote;
  return true;
}

// Three staves of 96 measures, with changes of time signature that make
// the measures of the page layout differ from a plain grid.
std::string LongScore() {
  ScoreBuilder b;
  b.Measures(96);
  for (int32_t m = 12; m < 96; m += 24) SetTimeSignatureAt(b.score(), m, 3, 4);
  for (int32_t m = 24; m < 96; m += 24) SetTimeSignatureAt(b.score(), m, 4, 4);
  for (int32_t s = 0; s < 3; ++s) {
    StaffHandle staff = b.AddStaff();
    for (int32_t k = 0; k < 96 * 4; ++k) b.Note(staff, k * kQuarter, 48 + 12 * s + (k * 5 + s) % 12, kQuarter);
  }
  b.Refresh();
  const std::vector<uint8_t> bytes = WriteNativeFile(b.document(), false);
  return std::string(bytes.begin(), bytes.end());
}

class PagesWhilePlaying : public LoadedViewTest {
 protected:
  std::string Score() const override { return LongScore(); }

  struct Playing {
    std::vector<Played> notes;
    std::vector<int32_t> positions;
    int32_t pagesDrawn = 0;
  };

  // Draws while it plays when `slots` is 0: the render thread then renders
  // until every page was drawn (at most 400 slots, a few a page drawn);
  // else it renders `slots`.
  Playing Play(int32_t slots) {
    Playing out;
    gPlayed.clear();
    gSlot = 0;
    EXPECT_TRUE(StartInstancePlayback(&in()));
    const DigitalOutputConfig& config = RenderSideConfig();
    const bool draw = slots == 0;
    std::atomic<bool> drawn{false};
    std::atomic<int32_t> pagesDrawn{0};
    std::thread render([&] {
      std::vector<uint8_t> slot(config.SlotBytes);
      for (int32_t n = 0; draw ? n < 400 && !drawn : n < slots; ++n) {
        // A few slots a page, so that the playing spans all the drawing.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (draw && !drawn && n >= 4 * (pagesDrawn + 1) && std::chrono::steady_clock::now() < bound)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        RenderDigitalOutputBuffer(slot.data(), &config);
        out.positions.push_back(GetPlayPosition());
        gSlot.fetch_add(1);
      }
    });
    const int16_t pages = in().pageCount;
    for (int32_t round = 0; draw && round < 2; ++round) {
      for (int16_t page = 1; page <= pages; ++page) {
        in().currentPage = page;
        in().zoom = round ? 2.0f : 1.0f;
        in().scrollPosH = (page * 37) % 100;
        in().scrollPosV = (page * 53) % 100;
        DisposePagePictures(&in());
        DrawPageArea(&in());
        InstanceIdle(&in());
        ++out.pagesDrawn;
        ++pagesDrawn;
      }
    }
    drawn = true;
    render.join();
    StopInstancePlayback(&in(), true);
    out.notes = gPlayed;
    return out;
  }

  ScopedPlaybackDevices recorder_{{.InstallDigitalDevice = InstallRecorder}};
};

TEST_F(PagesWhilePlaying, DrawingEveryPageLeavesThePlayingAsItWas) {
  SetAudioOutputExternal(true);  // the render thread below is the output's
  DrawPageArea(&in());
  ASSERT_GE(in().pageCount, 3) << "a score of several pages";
  const Playing drawn = Play(0);
  ASSERT_EQ(drawn.pagesDrawn, 2 * in().pageCount);
  ASSERT_LT(drawn.positions.size(), 400u) << "every page was drawn while it played";
  const Playing quiet = Play(static_cast<int32_t>(drawn.positions.size()));
  ASSERT_GT(quiet.notes.size(), 30u);
  EXPECT_EQ(quiet.positions, drawn.positions);
  EXPECT_EQ(quiet.notes, drawn.notes);
  SetAudioOutputExternal(false);
}

}  // namespace
