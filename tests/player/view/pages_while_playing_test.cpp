// Every page of a score of several pages drawn, at two zooms and scrolled,
// while the same score plays through SDL's disk driver: the notes the
// sequencer starts, each at its play position, equal the undisturbed
// playing's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <chrono>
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

// (play position, staff, symbol, pitch) of every note the sequencer starts:
// the positions step by the chunk from the start, whatever the output's pace.
using Played = std::tuple<int32_t, int32_t, int32_t, int32_t>;
std::vector<Played> gPlayed;  // render thread, under the synthesizer mutex

void RecordNote(StaffHandle staff, StaffPlayState*, int32_t symbol, int16_t, int8_t pitch, int8_t, uint8_t,
                int32_t) {
  gPlayed.emplace_back(GetPlayPosition(), GetStaffIndex(staff), symbol, pitch);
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
    int32_t end = 0;  // the play position when it stopped
    int32_t pagesDrawn = 0;
  };

  // Plays through SDL's disk driver, into the temporary folder. Drawing:
  // every page twice (zoom 1, then 2), scrolled, then stops; otherwise
  // until the position `until` is passed (bounded).
  Playing Play(bool draw, int32_t until) {
    Playing out;
    gPlayed.clear();
    setenv("SDL_DISKAUDIOFILE", folder_.File(draw ? "drawn.raw" : "quiet.raw").c_str(), 1);
    EXPECT_TRUE(StartInstancePlayback(&in()));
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
      }
    }
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!draw && GetPlayPosition() <= until && std::chrono::steady_clock::now() < bound)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    out.end = GetPlayPosition();
    StopInstancePlayback(&in(), true);
    out.notes = gPlayed;
    return out;
  }

  void CheckDrawingLeavesThePlaying();

  ScopedPlaybackDevices recorder_{{.InstallDigitalDevice = InstallRecorder}};
};

// A real module of a game's music, several pages long (its licence is
// beside it in the import's fixtures).
class ModulePagesWhilePlaying : public PagesWhilePlaying {
 protected:
  std::string Score() const override {
    std::ifstream in(std::string(CAVELO_SOURCE_DIR) + "/tests/import/fixtures/module_files/ritam.s3m",
                     std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string FileName() const override { return "ritam.s3m"; }
};

void PagesWhilePlaying::CheckDrawingLeavesThePlaying() {
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  const std::string kept = driver ? driver : "";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  SetAudioOutputExternal(false);
  DrawPageArea(&in());
  ASSERT_GE(in().pageCount, 3) << "a score of several pages";
  const Playing drawn = Play(true, 0);
  ASSERT_EQ(drawn.pagesDrawn, 2 * in().pageCount);
  const Playing quiet = Play(false, drawn.end);
  ASSERT_GT(quiet.end, drawn.end) << "the undisturbed playing got as far";
  std::vector<Played> heard;  // the undisturbed notes up to where the drawn playing stopped
  for (const Played& p : quiet.notes)
    if (std::get<0>(p) <= drawn.end) heard.push_back(p);
  EXPECT_GT(heard.size(), 8u);
  EXPECT_EQ(heard, drawn.notes);
  SetAudioOutputExternal(true);
  if (driver) setenv("SDL_AUDIODRIVER", kept.c_str(), 1);
  else unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
}

TEST_F(PagesWhilePlaying, DrawingEveryPageLeavesThePlayingAsItWas) { CheckDrawingLeavesThePlaying(); }

TEST_F(ModulePagesWhilePlaying, DrawingEveryPageOfARealModuleLeavesThePlayingAsItWas) {
  CheckDrawingLeavesThePlaying();
}

}  // namespace
