// The tutorial bar at the bottom of the player view, the loading message in
// its page area, and the viewer window.
#include "player/view/tutorial/tutorial_bar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/files/bundle_paths.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/resource_file.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/shapes.h"
#include "graphics/geometry.h"
#include "graphics/pixels/offscreen.h"
#include "pictures/gworld_image.h"
#include "pictures/pictures_init.h"
#include "platform/platform_surface.h"
#include "playback/transport.h"
#include "player/instance/player_instance.h"
#include "player/player_state.h"
#include "player/playlist/cache_files.h"
#include "player/view/tutorial/tutorial_steps.h"
#include "player/view/tutorial/viewer_window.h"
#include "score/document_record.h"
#include "support/player_engine_layers.h"
#include "support/score_builder.h"
#include "support/score_native_writer.h"
#include "support/test_support.h"

namespace {

Handle BytesHandle(const std::string& bytes) {
  Handle h = NewHandleTagged(static_cast<int32_t>(bytes.size()), MakeTag("test"));
  if (h && !bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

std::string StepScore() {
  ScoreBuilder b;
  b.Measures(2);
  StaffHandle staff = b.AddStaff();
  for (int32_t m = 0; m < 2; ++m) b.Note(staff, m * 4 * 40320, 67 - m, 40320);
  b.Refresh();
  const std::vector<uint8_t> bytes = WriteNativeFile(b.document(), false);
  return std::string(bytes.begin(), bytes.end());
}

std::vector<int16_t> gSounds;
int gInfoCalls = 0, gSaveCalls = 0;

// An instance of the test's own whose view is drawn into an offscreen port,
// with the program's resource file for the pattern and the icons.
class TutorialBar : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    BringUpEngineLayersOnce();
    InitPicturesLayer();
  }
  void SetUp() override {
    SetApplicationFolderForTesting(std::string(CAVELO_APP_DIR) + "/");
    file_ = OpenResFile("Cavelo Player.rsr");
    SetApplicationFolderForTesting("");
    ASSERT_GT(file_, 0);
    RememberApplicationResourceFile(file_);
    SetCacheFolderForTesting(folder_.path());
    InitPlayerInstanceRecord(&in_, nullptr);
    Size(486, 300);
    in_.hostView = &view_;
    in_.bandHeight = 100;
    in_.tutorial = &tutorial_;
    in_.lastDrawnStep = -2;
    ResetTutorialButtonStates();
    gSounds.clear();
    gInfoCalls = gSaveCalls = 0;
    saved_ = GetTutorialBarProcs();
    SetTutorialBarProcs({.Info = [](PlayerInstance*) { ++gInfoCalls; },
                         .Save = [](PlayerInstance*) { ++gSaveCalls; },
                         .Sound = [](int16_t id) { gSounds.push_back(id); }});
  }
  void TearDown() override {
    SetTutorialBarProcs(saved_);
    CloseInstanceMedia(&in_);
    StopPlayback(1);
    SetCacheFolderForTesting("");
    SetGWorld(nullptr);
    if (port_) DisposeGWorld(port_);
    RememberApplicationResourceFile(-1);
    if (file_ > 0) CloseResFile(file_);
  }
  void Size(int16_t width, int16_t height) {
    view_.viewRight = width;
    view_.viewBottom = height;
    SetGWorld(nullptr);
    if (port_) DisposeGWorld(port_);
    port_ = NewGWorld(width, height, 32);
    ASSERT_NE(nullptr, port_);
    SetGWorld(port_);
    width_ = width;
    height_ = height;
  }
  void AddSteps(int n, int withScore = -1) {
    for (int i = 0; i < n; ++i) {
      TutorialStep step{};
      step.status = 2;
      if (i == withScore) {
        ASSERT_TRUE(AddTutorialEvent(&step, TutorialEvent{kTutorialScoreEvent, BytesHandle(StepScore())}));
      }
      ASSERT_TRUE(AddTutorialStep(&tutorial_, step));
    }
    tutorial_.loadedCount = static_cast<int16_t>(n);
  }
  std::vector<uint8_t> States() const {
    std::vector<uint8_t> states;
    for (int16_t i = 0; i < kTutorialButtonCount; ++i) states.push_back(GetTutorialButtonState(i));
    return states;
  }
  Point Middle(int16_t button) const {
    Rect r;
    EXPECT_TRUE(GetTutorialButtonRect(&in_, button, &r));
    return Point{static_cast<int16_t>((r.top + r.bottom) / 2), static_cast<int16_t>((r.left + r.right) / 2)};
  }
  uint32_t At(int x, int y) const {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    GetGWorldPixel(port_, x, y, &r, &g, &b, &a);
    return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
  }
  // Pixels in the rows [top, bottom) whose colour the test accepts.
  template <typename Test>
  int Count(int top, int bottom, Test test) const {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < width_; ++x) n += test(At(x, y)) ? 1 : 0;
    return n;
  }
  void ExpectMatches(const std::string& name) const;

  TempFolder folder_;
  PlayerInstance in_{};
  HostViewRecord view_{};
  TutorialState tutorial_{};
  GWorldPtr port_ = nullptr;
  int16_t file_ = 0;
  int16_t width_ = 0, height_ = 0;
  TutorialBarProcs saved_{};
  ScopedEnv driver_{"SDL_AUDIODRIVER", "disk"};
  ScopedEnv output_{"SDL_DISKAUDIOFILE", folder_.File("out.raw")};
  ScopedFoundationHost quiet_{{.ShowErrorAlert = [](const char*) { return 0; }}};
};

void TutorialBar::ExpectMatches(const std::string& name) const {
  const std::string reference = std::string(CAVELO_TEST_FIXTURES) + "/view/" + name;
  std::vector<uint32_t> pixels;
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) pixels.push_back(0xFF000000u | At(x, y));
  if (std::getenv("CAVELO_UPDATE_FIXTURES")) {
    ASSERT_TRUE(PlatformWritePng(reference.c_str(), reinterpret_cast<const uint8_t*>(pixels.data()), width_, height_,
                                 width_ * 4));
  }
  int32_t w = 0, h = 0;
  uint8_t* expected = PlatformReadPng(reference.c_str(), &w, &h);
  ASSERT_NE(nullptr, expected) << reference;
  int differing = 0;
  if (w == width_ && h == height_) {
    for (int i = 0; i < width_ * height_; ++i) {
      uint32_t want = 0;
      std::memcpy(&want, expected + 4 * i, 4);
      const uint32_t got = pixels[static_cast<size_t>(i)];
      bool near = true;
      for (int shift : {16, 8, 0}) {
        const int d = static_cast<int>((want >> shift) & 0xFF) - static_cast<int>((got >> shift) & 0xFF);
        near = near && d <= 24 && d >= -24;
      }
      differing += near ? 0 : 1;
    }
  }
  PlatformFreePixels(expected);
  ASSERT_EQ(width_, w);
  ASSERT_EQ(height_, h);
  // Text smoothing may move a few edge pixels between machines.
  EXPECT_LT(differing, width_ * height_ / 200) << name;
}

// Eight 32-pixel buttons across the band, one ninth of its width apart;
// the position bar under them, its place from the band's height.
TEST_F(TutorialBar, ButtonsAndBarTakeTheirPlacesFromTheBand) {
  struct Case {
    int16_t width, height, band;
    int16_t firstLeft, step, buttonTop;
    int16_t barTop;
  };
  const Case cases[] = {
      {450, 300, 80, 25, 50, 255, 230},  // (80 - 54) / 2 + 22 = 35; o = 5
      {450, 300, 54, 25, 50, 268, 250},  // o = (54 - 60) / 4 = -1
      {450, 300, 53, 25, 50, 269, 251},  // (53 - 54) / 2 truncates to 0
      {450, 300, 40, 25, 50, 275, 260},  // (40 - 54) / 2 = -7; o = -5
      {900, 400, 120, 50, 100, 335, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.band);
    Size(c.width, c.height);
    in_.bandHeight = c.band;
    for (int16_t i = 0; i < kTutorialButtonCount; ++i) {
      Rect r;
      ASSERT_TRUE(GetTutorialButtonRect(&in_, i, &r));
      EXPECT_EQ(c.firstLeft + i * c.step, r.left) << i;
      EXPECT_EQ(c.buttonTop, r.top);
      EXPECT_EQ(32, r.right - r.left);
      EXPECT_EQ(32, r.bottom - r.top);
    }
    Rect bar;
    ASSERT_TRUE(GetTutorialPositionBarRect(&in_, &bar));
    EXPECT_EQ(16, bar.left);
    EXPECT_EQ(c.width - 68, bar.right);
    EXPECT_EQ(c.barTop, bar.top);
    EXPECT_EQ(12, bar.bottom - bar.top);
  }
  in_.bandHeight = 0;
  Rect r;
  EXPECT_FALSE(GetTutorialButtonRect(&in_, 0, &r));
  EXPECT_FALSE(GetTutorialPositionBarRect(&in_, &r));
}

TEST_F(TutorialBar, CellsNarrowerThanTheThumbShareWhatItLeaves) {
  struct Case {
    int32_t width, count, cell, thumb;
  };
  const Case cases[] = {{400, 4, 100, 99}, {400, 200, 1, 32}, {398, 12, 33, 32},
                        {100, 4, 17, 32},  {10, 400, 0, 32},  {400, 0, 0, 32}};
  for (const Case& c : cases) {
    int32_t cell = -1, thumb = -1;
    TutorialBarCells(c.width, c.count, &cell, &thumb);
    EXPECT_EQ(c.cell, cell) << c.width << " / " << c.count;
    EXPECT_EQ(c.thumb, thumb) << c.width << " / " << c.count;
  }
}

// With more steps than the bar has pixels a click maps to its place along
// the bar, where dividing by the cell's width would divide by 0.
TEST_F(TutorialBar, AClickOnTheBarGoesToTheStepUnderIt) {
  struct Case {
    int32_t x, width, count, step;
  };
  const Case cases[] = {{150, 400, 4, 1}, {399, 400, 4, 3}, {0, 400, 4, 0},   {50, 100, 400, 200},
                        {99, 100, 400, 396}, {0, 100, 400, 0}, {130, 400, 3, 0}, {500, 400, 4, 3}};
  for (const Case& c : cases)
    EXPECT_EQ(c.step, TutorialStepAt(c.x, c.width, c.count)) << c.x << " " << c.width << " " << c.count;

  // Through the click itself: 400 steps on a bar 400 - 84 pixels wide.
  Size(400, 300);
  AddSteps(400);
  Rect bar;
  ASSERT_TRUE(GetTutorialPositionBarRect(&in_, &bar));
  const int32_t width = bar.right - bar.left;
  ASSERT_LT(width, 400);
  const Point at{static_cast<int16_t>(bar.top + 4), static_cast<int16_t>(bar.left + width / 2)};
  EXPECT_TRUE(ClickTutorialBar(&in_, at));
  EXPECT_EQ(200, tutorial_.currentStep);
}

TEST_F(TutorialBar, ButtonStatesFollowTheTutorial) {
  struct Case {
    const char* what;
    int steps, withScore;
    int16_t current;
    uint8_t running, waiting;
    bool fileOpen;
    std::vector<uint8_t> states;
  };
  const std::vector<Case> cases = {
      {"no list", 0, -1, -1, 0, 0, false, {0, 0, 0, 0, 0, 0, 1, 1}},
      {"welcome screen, stopped", 4, -1, -1, 0, 0, false, {1, 0, 2, 1, 1, 0, 1, 1}},
      {"running", 4, -1, 1, 1, 0, false, {1, 1, 1, 2, 1, 0, 1, 1}},
      {"waiting at the last", 4, -1, 3, 0, 1, true, {1, 1, 1, 1, 0, 0, 1, 0}},
      {"a step with a score", 4, 2, 2, 0, 1, false, {1, 1, 1, 1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreeTutorial(&tutorial_);
    AddSteps(c.steps, c.withScore);
    tutorial_.currentStep = c.current;
    tutorial_.running = c.running;
    tutorial_.waiting = c.waiting;
    FILE* file = c.fileOpen ? std::tmpfile() : nullptr;
    in_.mediaFiles[0] = file;
    UpdateTutorialButtons(&in_);
    EXPECT_EQ(c.states, States());
    in_.mediaFiles[0] = nullptr;
    if (file) std::fclose(file);
  }
}

TEST_F(TutorialBar, ADisabledButtonIgnoresTheClickAndPlaysNoSound) {
  AddSteps(4);
  tutorial_.currentStep = 3;
  tutorial_.viewWidth = tutorial_.viewHeight = 16;
  UpdateTutorialButtons(&in_);
  ASSERT_EQ(0, GetTutorialButtonState(4));
  EXPECT_TRUE(ClickTutorialBar(&in_, Middle(4)));
  EXPECT_TRUE(gSounds.empty());
  EXPECT_EQ(3, tutorial_.currentStep);

  struct Case {
    int16_t button;
    int16_t from, to;
  };
  // Each enabled button clicks, then acts.
  for (const Case& c : {Case{0, 3, 0}, Case{4, 0, 1}, Case{1, 2, 1}, Case{2, 2, -1}}) {
    SCOPED_TRACE(c.button);
    gSounds.clear();
    tutorial_.currentStep = c.from;
    tutorial_.running = tutorial_.waiting = 0;
    UpdateTutorialButtons(&in_);
    ASSERT_NE(0, GetTutorialButtonState(c.button));
    EXPECT_TRUE(ClickTutorialBar(&in_, Middle(c.button)));
    EXPECT_EQ(std::vector<int16_t>{130}, gSounds);
    EXPECT_EQ(c.to, tutorial_.currentStep);
  }
  EXPECT_TRUE(ClickTutorialBar(&in_, Middle(6)));
  EXPECT_TRUE(ClickTutorialBar(&in_, Middle(7)));
  EXPECT_EQ(1, gInfoCalls);
  EXPECT_EQ(1, gSaveCalls);
  // Run, then stop: the steps run, then wait.
  EXPECT_TRUE(ClickTutorialBar(&in_, Middle(3)));
  EXPECT_EQ(1, tutorial_.running);
  EXPECT_EQ(2, GetTutorialButtonState(3));
  EXPECT_TRUE(ClickTutorialBar(&in_, Middle(3)));
  EXPECT_EQ(0, tutorial_.running);
  EXPECT_EQ(1, tutorial_.waiting);
}

// The step's score opens in the viewer window and plays; the button closes
// it again. No file of the score is left in the cache.
TEST_F(TutorialBar, TheScoreButtonOpensAndClosesTheViewer) {
  AddSteps(3, 1);
  tutorial_.currentStep = 1;
  UpdateTutorialButtons(&in_);
  ASSERT_EQ(1, GetTutorialButtonState(5));
  EXPECT_TRUE(ClickTutorialBar(&in_, Middle(5)));
  ASSERT_NE(nullptr, GetViewerDocument());
  EXPECT_NE(nullptr, GetViewerWindow());
  EXPECT_TRUE(IsDocumentPlaying(GetViewerDocument()->currentScore));
  EXPECT_EQ(2, GetTutorialButtonState(5)) << "active while it plays";
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.path(), error))
    EXPECT_NE(kTutorialScoreFileName, entry.path().filename().string());
  EXPECT_TRUE(ClickTutorialBar(&in_, Middle(5)));
  EXPECT_EQ(nullptr, GetViewerDocument());
  EXPECT_EQ(nullptr, GetViewerWindow());
  EXPECT_FALSE(HasPlayingScore());
}

TEST_F(TutorialBar, TheViewerRefusesWhatIsNotAScore) {
  const std::string junk = folder_.File("junk.mus");
  WriteWholeFile(junk, "DOVO not really a score");
  for (const std::string& path : {junk, folder_.File("missing.mus"), folder_.path()}) {
    EXPECT_FALSE(OpenFileInViewer(path.c_str())) << path;
    EXPECT_EQ(nullptr, GetViewerDocument());
    EXPECT_EQ(nullptr, GetViewerWindow());
  }
  EXPECT_FALSE(OpenFileInViewer(nullptr));
  EXPECT_EQ(1, CanHostDocument(&in_));
}

TEST_F(TutorialBar, ClosingTheMediaFreesTheTutorialAndRemovesOnlyItsOwnFile) {
  AddSteps(2);
  const std::string own = CreateCachedFile("x.mid");
  ASSERT_FALSE(own.empty());
  const std::string other = folder_.File("not-ours.mid");
  WriteWholeFile(other, "x");
  for (const std::string& path : {own, other}) {
    std::snprintf(in_.mediaTempPath, sizeof in_.mediaTempPath, "%s", path.c_str());
    in_.mediaCached = 1;
    in_.mediaFiles[0] = std::fopen(other.c_str(), "rb");
    EXPECT_EQ(0, CloseInstanceMedia(&in_));
    EXPECT_EQ(nullptr, in_.mediaFiles[0]);
    EXPECT_EQ(0, in_.mediaTempPath[0]);
    EXPECT_EQ(0, in_.mediaCached);
    EXPECT_EQ(0, CountTutorialSteps(&tutorial_));
  }
  EXPECT_FALSE(std::filesystem::exists(own));
  EXPECT_TRUE(std::filesystem::exists(other)) << "a file the program did not make stays";
}

TEST_F(TutorialBar, TheCreditLineShowsOnlyInABandHigherThan74) {
  auto grey = [](uint32_t p) {
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return r == g && g == b && r >= 0x88 && r <= 0x98;
  };
  for (int16_t band : {74, 75, 100}) {
    SCOPED_TRACE(band);
    const Rect all{0, 0, height_, width_};
    ForeColorRGB(0, 0, 0);
    PaintRect(&all);
    in_.bandHeight = band;
    DrawLoadingBand(&in_);
    // Below the buttons: the rows the credit line's baseline sits on.
    EXPECT_EQ(band > 74, Count(height_ - 18, height_ - 6, grey) > 10);
  }
}

// Reviewed: the band's five grey lines along its top, on the striped
// pattern the eight buttons (first step, previous, back to the beginning,
// run active in blue, next, the step's score, information, save), the bar
// with 4 steps, two of them loaded in light blue (the first not ready, a
// deeper blue), its thumb on the second step, "2/4" beside it and the credit
// line; above it "Loading:" and the quoted file name in green italics.
TEST_F(TutorialBar, LoadingWithFourStepsAsReviewed) {
  AddSteps(4, 1);
  tutorial_.loadedCount = 2;
  GetTutorialStep(&tutorial_, 0)->status = 1;
  tutorial_.currentStep = 1;
  tutorial_.running = 1;
  in_.fileNameKnown = 1;
  std::snprintf(in_.fileName, sizeof in_.fileName, "Étude n° 3.mus");
  UpdateTutorialButtons(&in_);
  EXPECT_EQ((std::vector<uint8_t>{1, 1, 1, 2, 1, 1, 1, 1}), States());
  DrawLoadingBand(&in_);
  auto green = [](uint32_t p) { return ((p >> 8) & 0xFF) > 0x80 && ((p >> 16) & 0xFF) < 0x40 && (p & 0xFF) < 0x40; };
  auto red = [](uint32_t p) { return ((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) < 0x40 && (p & 0xFF) < 0x40; };
  EXPECT_GT(Count(0, 200, green), 200);
  EXPECT_EQ(0, Count(0, 200, red));
  EXPECT_EQ(Rect{}.top, in_.pageAreaRect.top);
  EXPECT_EQ(200, in_.pageAreaRect.bottom);
  EXPECT_EQ(1, in_.lastDrawnStep);
  ExpectMatches("tutorial-band-loading-486x300.png");
}

// Reviewed: the same band after a failed load: "Load error on:" and the
// quoted name in red; the bar holds 200 steps on its 400 pixels, 120 loaded,
// the 32-pixel thumb on step 100, "101/200"; first, previous and back to the
// beginning enabled (the last active: stopped), next, the score and save
// disabled, information enabled.
TEST_F(TutorialBar, ALoadErrorWithTwoHundredStepsAsReviewed) {
  AddSteps(200);
  tutorial_.loadedCount = 120;
  tutorial_.currentStep = 100;
  in_.loadError = 1;
  in_.fileNameKnown = 1;
  std::snprintf(in_.fileName, sizeof in_.fileName, "broken.mid");
  FILE* file = std::tmpfile();
  in_.mediaFiles[0] = file;
  UpdateTutorialButtons(&in_);
  EXPECT_EQ((std::vector<uint8_t>{1, 1, 2, 1, 1, 0, 1, 0}), States());
  Rect bar;
  ASSERT_TRUE(GetTutorialPositionBarRect(&in_, &bar));
  EXPECT_EQ(400, bar.right - bar.left - 2) << "inside its frame";
  DrawLoadingBand(&in_);
  in_.mediaFiles[0] = nullptr;
  std::fclose(file);
  auto red = [](uint32_t p) { return ((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) < 0x40 && (p & 0xFF) < 0x40; };
  EXPECT_GT(Count(0, 200, red), 200);
  // The thumb: 32 pixels from the step's cell of (400 - 32) / 200 = 1.
  const int y = (bar.top + bar.bottom) / 2;
  const int thumbLeft = bar.left + 1 + 100 * 1 + 1;
  EXPECT_EQ(0x99CCFFu, At(thumbLeft + 10, y)) << std::hex << At(thumbLeft + 10, y);
  EXPECT_NE(0x99CCFFu, At(thumbLeft + 33, y));
  ExpectMatches("tutorial-band-error-486x300.png");
}

TEST_F(TutorialBar, WithoutABandOnlyTheMessageIsDrawn) {
  in_.bandHeight = 0;
  in_.tutorial = nullptr;
  for (int known = 0; known < 2; ++known) {
    in_.fileNameKnown = static_cast<uint8_t>(known);
    std::snprintf(in_.fileName, sizeof in_.fileName, "%s", std::string(700, 'x').c_str());
    DrawLoadingBand(&in_);
    EXPECT_EQ(height_, in_.pageAreaRect.bottom) << "the page area is the whole view";
  }
  // A name that fills its field to the end, with no terminator, is cut.
  std::memset(in_.fileName, 'y', sizeof in_.fileName);
  in_.loadError = 1;
  DrawLoadingBand(&in_);
  auto red = [](uint32_t p) { return ((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) < 0x40 && (p & 0xFF) < 0x40; };
  EXPECT_GT(Count(0, height_, red), 100);
}

}  // namespace
