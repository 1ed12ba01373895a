// The tutorial's step list, its view state, the short scores its steps play
// through a file of the private cache, and the welcome screen.
#include "player/view/tutorial/tutorial_steps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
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
#include "playback/devices/digital_output.h"
#include "playback/transport.h"
#include "player/player_state.h"
#include "player/playlist/cache_files.h"
#include "score/document_record.h"
#include "support/player_engine_layers.h"
#include "support/score_builder.h"
#include "support/score_native_writer.h"
#include "support/test_support.h"

namespace {

// The handle holds exactly the string's bytes with no closing zero, and an empty string gives a
// handle of size 0 that is not copied into. Zero bytes inside the string are kept, so a binary
// score can pass through.
Handle HandleOf(const std::string& bytes) {
  Handle h = NewHandleTagged(static_cast<int32_t>(bytes.size()), MakeTag("test"));
  if (h && !bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

// A step with two parts and events of the given kinds; a score event holds
// `score` (none when empty).
TutorialStep Step(std::initializer_list<int32_t> kinds, const std::string& score = "") {
  // The parts and the event data are fresh handles that pass to the step. Once the step is added
  // to a tutorial, FreeTutorial in the fixture's TearDown releases them with it.
  TutorialStep step{};
  step.parts[0] = HandleOf("picture");
  step.parts[1] = HandleOf("text");
  for (int32_t kind : kinds) {
    TutorialEvent event{kind, nullptr};
    // A score event with an empty score falls to the next branch and holds the four bytes "data".
    // Only kind 0 keeps a null handle.
    if (kind == kTutorialScoreEvent && !score.empty()) event.data = HandleOf(score);
    else if (kind != 0) event.data = HandleOf("data");
    // EXPECT, because ASSERT returns without a value and this function has to return the step.
    EXPECT_TRUE(AddTutorialEvent(&step, event));
  }
  return step;
}

// Writes a score of two bars as a native file in memory. The notes start at ticks 0 and 161280 (1
// * 4 * 40320), with pitches 60 and 61, and each lasts 40320 ticks.
std::string ShortScore() {
  ScoreBuilder b;
  b.Measures(2);
  StaffHandle staff = b.AddStaff();
  for (int32_t m = 0; m < 2; ++m) b.Note(staff, m * 4 * 40320, 60 + m, 40320);
  b.Refresh();
  const std::vector<uint8_t> bytes = WriteNativeFile(b.document(), false);
  return std::string(bytes.begin(), bytes.end());
}

// Every file of that name below the folder.
int CountNamed(const std::string& folder, const char* name) {
  int n = 0;
  // The error_code overloads keep the walk from throwing. A failure ends the loop and the count so
  // far is returned, so a folder that can't be opened counts 0.
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    n += it->path().filename() == name ? 1 : 0;
  return n;
}

// The state belongs to the fixture and is freed after each test, also when an ASSERT ended the
// test early, so steps added to it need no clean-up of their own.
class TutorialSteps : public ::testing::Test {
 protected:
  void TearDown() override { FreeTutorial(&state_); }
  void AddSteps(int n) {
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    for (int i = 0; i < n; ++i) ASSERT_TRUE(AddTutorialStep(&state_, Step({1})));
  }
  TutorialState state_{};
};

TEST_F(TutorialSteps, TheFirstScoreEventIsFoundAmongTheOthers) {
  struct Case {
    std::vector<int32_t> kinds;
    int32_t found;
  };
  // The literal 2 is the score event's kind. The index counts every event, kind 0 included: {0, 1,
  // 3, 2} gives 3, and {1, 2, 2} gives 1, the first of the two.
  const Case cases[] = {{{}, -1}, {{1, 3}, -1}, {{2}, 0}, {{1, 2, 2}, 1}, {{0, 1, 3, 2}, 3}};
  for (const Case& c : cases) {
    TutorialStep step{};
    // The data stays null, so the kind alone decides. The step is never added to the tutorial, so
    // its event list has to be freed by hand below.
    for (int32_t kind : c.kinds) ASSERT_TRUE(AddTutorialEvent(&step, TutorialEvent{kind, nullptr}));
    EXPECT_EQ(c.found, FindStepScoreEvent(&step)) << c.kinds.size();
    EXPECT_EQ(c.found >= 0, StepHasScore(&step));
    FreeTutorialEvents(step.events);
  }
  EXPECT_EQ(-1, FindStepScoreEvent(nullptr));
}

TEST_F(TutorialSteps, RemovingAStepMovesTheFollowingDown) {
  EXPECT_EQ(0, CountTutorialSteps(&state_)) << "no list";
  for (uint32_t i = 0; i < 4; ++i) {
    TutorialStep step = Step({1});
    // The status values 10 to 13 mark the steps: once index 1 is gone, 10, 12 and 13 must be left
    // in that order.
    step.status = 10 + i;
    ASSERT_TRUE(AddTutorialStep(&state_, step));
  }
  ASSERT_EQ(4, CountTutorialSteps(&state_));
  RemoveTutorialStep(&state_, 1);
  ASSERT_EQ(3, CountTutorialSteps(&state_));
  EXPECT_EQ(10u, GetTutorialStep(&state_, 0)->status);
  EXPECT_EQ(12u, GetTutorialStep(&state_, 1)->status);
  EXPECT_EQ(13u, GetTutorialStep(&state_, 2)->status);
  // Outside the list nothing moves.
  RemoveTutorialStep(&state_, 3);
  RemoveTutorialStep(&state_, -1);
  EXPECT_EQ(3, CountTutorialSteps(&state_));
  // Freeing a step's contents leaves the step in the list, emptied.
  FreeTutorialStep(&state_, 0);
  EXPECT_EQ(nullptr, GetTutorialStep(&state_, 0)->parts[0]);
  EXPECT_EQ(nullptr, GetTutorialStep(&state_, 0)->events);
  EXPECT_EQ(3, CountTutorialSteps(&state_));
  // Index 0 each time, as the rest move down. The first of these removals meets the step emptied
  // above, so removing has to cope with null parts and no events.
  RemoveTutorialStep(&state_, 0);
  RemoveTutorialStep(&state_, 0);
  RemoveTutorialStep(&state_, 0);
  EXPECT_EQ(0, CountTutorialSteps(&state_));
  EXPECT_EQ(nullptr, state_.steps) << "the last step takes the list with it";
}

TEST_F(TutorialSteps, FreeingTheTutorialClearsEverything) {
  AddSteps(3);
  state_.language = 2;
  std::snprintf(state_.subtitle, sizeof state_.subtitle, "subtitle");
  state_.viewWidth = 40;
  state_.viewHeight = 30;
  // The view gets its size first and is then reset, so that there is a work picture for
  // FreeTutorial to dispose of.
  ResetTutorialView(&state_);
  ASSERT_NE(nullptr, state_.workPicture);
  EXPECT_EQ(0, FreeTutorial(&state_));
  EXPECT_EQ(nullptr, state_.steps);
  EXPECT_EQ(nullptr, state_.workPicture);
  EXPECT_EQ(0, state_.language);
  EXPECT_EQ(0, state_.subtitle[0]);
  EXPECT_EQ(0, state_.viewWidth);
}

// The viewer shows step n at its next advance: the current step is n - 1,
// n kept between the first step and the last.
TEST_F(TutorialSteps, GoingToAStepKeepsItInTheList) {
  struct Case {
    int steps, asked;
    int16_t current;
  };
  // The asked step is first held to the list, then one is taken off. With 4 steps, 10 becomes
  // index 3 and gives 2, while -5 becomes 0 and gives -1. One step or none can only give -1.
  const Case cases[] = {{4, 10, 2}, {4, -5, -1}, {4, 0, -1}, {4, 3, 2}, {4, 2, 1}, {1, 7, -1}, {0, 3, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.steps << " steps, step " << c.asked);
    // Drops the steps of the case before. It clears the view size too, which is why the size is
    // set again in each round.
    FreeTutorial(&state_);
    AddSteps(c.steps);
    state_.viewWidth = 16;
    state_.viewHeight = 16;
    // The timer and the finished flag start with values opposite to the expected ones, so the
    // checks below see that the call itself changed them.
    state_.stepTimer = 99;
    state_.finished = 0;
    GoToTutorialStep(&state_, c.asked);
    EXPECT_EQ(c.current, state_.currentStep);
    EXPECT_TRUE(IsTutorialChanged(&state_));
    EXPECT_TRUE(IsTutorialFinished(&state_)) << "the view was cleared";
    EXPECT_EQ(1, state_.reset);
    EXPECT_EQ(0u, state_.stepTimer);
    EXPECT_NE(nullptr, state_.workPicture) << "a fresh work picture";
  }
}

TEST_F(TutorialSteps, ResettingAndClearingTheView) {
  AddSteps(2);
  state_.viewWidth = 20;
  state_.viewHeight = 10;
  // Each field gets a value that a reset must replace, since a freshly cleared state would pass
  // some of the checks without any work being done.
  state_.currentStep = 1;
  state_.changed = 1;
  state_.rect = Rect{1, 2, 3, 4};
  state_.stepTimer = 5;
  ResetTutorialView(&state_);
  EXPECT_EQ(-1, state_.currentStep);
  ASSERT_NE(nullptr, state_.workPicture);
  EXPECT_EQ(0, state_.changed);
  EXPECT_TRUE(EmptyRect(&state_.rect));
  EXPECT_EQ(0u, state_.stepTimer);
  EXPECT_EQ(1, state_.reset);
  EXPECT_FALSE(IsTutorialFinished(&state_));
  // A clear goes further than a reset: the work picture is disposed of instead of being made
  // afresh, and the view then counts as finished.
  ClearTutorialView(&state_);
  EXPECT_EQ(nullptr, state_.workPicture);
  EXPECT_EQ(0, state_.reset);
  EXPECT_TRUE(IsTutorialFinished(&state_));
  EXPECT_EQ(-1, state_.currentStep);
  EXPECT_EQ(2, CountTutorialSteps(&state_)) << "the steps stay";
  // A step begun makes the work picture again.
  state_.currentStep = 0;
  // Set by hand so that the check below shows BeginTutorialStep taking the changed mark back.
  state_.changed = 1;
  BeginTutorialStep(&state_);
  EXPECT_NE(nullptr, state_.workPicture);
  EXPECT_FALSE(IsTutorialChanged(&state_));
}

TEST_F(TutorialSteps, TheStepNumberCountsOneMoreWithoutATimer) {
  struct Case {
    int16_t current;
    uint32_t timer;
    int16_t number;
  };
  // With the timer at 0 the number is the current step plus one (2 gives 3, -1 gives 0); with a
  // running timer it is the current step itself. No steps are added, so the number does not depend
  // on the list.
  for (const Case& c : {Case{-1, 0, 0}, Case{2, 0, 3}, Case{2, 40, 2}, Case{0, 1, 0}}) {
    state_.currentStep = c.current;
    state_.stepTimer = c.timer;
    EXPECT_EQ(c.number, GetTutorialStepNumber(&state_)) << c.current << " " << c.timer;
  }
}

// Steps whose events hold a score play it through a file of the private
// cache that is gone again once read.
class TutorialScores : public TutorialSteps {
 protected:
  static void SetUpTestSuite() { BringUpEngineLayersOnce(); }
  void SetUp() override {
    SetCacheFolderForTesting(folder_.path());
    // Lets the output move the play position by itself. With an external output it would stand
    // still and the bounded wait below would run out.
    SetAudioOutputExternal(false);
  }
  void TearDown() override {
    // Playback stops before the base TearDown frees the state, because the score being played
    // hangs from the state's scoreDocument.
    StopPlayback(1);
    TutorialSteps::TearDown();
    SetCacheFolderForTesting("");
  }
  std::string CacheFolder() const { return folder_.path() + "/Cache"; }
  // Has to stay declared before output_, whose initialiser asks it for a file path: members are
  // initialised in the order of their declaration.
  TempFolder folder_;
  // SDL's disk driver writes the samples to a file, so the tests need no sound hardware.
  ScopedEnv driver_{"SDL_AUDIODRIVER", "disk"};
  ScopedEnv output_{"SDL_DISKAUDIOFILE", folder_.File("out.raw")};
  // Error alerts are answered with 0 and not shown, so a score that can't be read does not stop
  // the run.
  ScopedFoundationHost quiet_{{.ShowErrorAlert = [](const char*) { return 0; }}};
};

TEST_F(TutorialScores, AStepWithAScorePlaysItAndLeavesNoFile) {
  // A step without a score comes first, so the score is found only if the current step's index is
  // really used.
  ASSERT_TRUE(AddTutorialStep(&state_, Step({1})));
  ASSERT_TRUE(AddTutorialStep(&state_, Step({1, kTutorialScoreEvent}, ShortScore())));
  state_.viewWidth = state_.viewHeight = 16;
  state_.currentStep = 1;
  BeginTutorialStep(&state_);
  ASSERT_NE(nullptr, state_.scoreDocument);
  ASSERT_NE(nullptr, state_.scoreDocument->currentScore);
  EXPECT_TRUE(IsDocumentPlaying(state_.scoreDocument->currentScore));
  // The heard position moves on through SDL's disk output (bounded wait).
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The loop ends at the first position above 0 or after ten seconds. The check after it decides,
  // so a stalled output fails the test and doesn't hang it.
  while (GetPlayPosition() <= 0 && std::chrono::steady_clock::now() < bound)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GT(GetPlayPosition(), 0);
  // Looked for while the score is still playing: the file must be gone as soon as it is read, both
  // below the test folder and in the working directory.
  EXPECT_EQ(0, CountNamed(folder_.path(), kTutorialScoreFileName));
  EXPECT_EQ(0, CountNamed(std::filesystem::current_path().string(), kTutorialScoreFileName));
  // Changing the view stops and frees it.
  MarkTutorialChanged(&state_);
  EXPECT_EQ(nullptr, state_.scoreDocument);
  EXPECT_FALSE(HasPlayingScore());
}

TEST_F(TutorialScores, StepsWithoutAPlayableScoreWriteNothingAndPlayNothing) {
  ASSERT_TRUE(AddTutorialStep(&state_, Step({1, 3})));
  ASSERT_TRUE(AddTutorialStep(&state_, Step({kTutorialScoreEvent})));            // no data
  ASSERT_TRUE(AddTutorialStep(&state_, Step({kTutorialScoreEvent}, "DOVO junk")));  // not a score
  // -1 and 3 lie just outside the three steps and must be as quiet as the steps that have nothing
  // to play.
  for (int32_t n : {-1, 0, 1, 2, 3}) {
    SCOPED_TRACE(n);
    PlayTutorialStepScore(&state_, n);
    EXPECT_EQ(nullptr, state_.scoreDocument);
    EXPECT_FALSE(HasPlayingScore());
    EXPECT_EQ(0, CountNamed(folder_.path(), kTutorialScoreFileName));
  }
}

// A name already taken in the cache (left by a crash, or planted as a link)
// is neither followed nor written over nor removed.
TEST_F(TutorialScores, ATakenFileNameIsNeverWrittenThrough) {
  // The cache folder has to exist before a link can be planted in it.
  ASSERT_FALSE(SetCacheFolder().empty());
  const std::string outside = folder_.File("outside.txt");
  WriteWholeFile(outside, "keep");
  const std::string planted = CacheFolder() + "/" + kTutorialScoreFileName;
  std::filesystem::create_symlink(outside, planted);
  ASSERT_TRUE(AddTutorialStep(&state_, Step({kTutorialScoreEvent}, ShortScore())));
  PlayTutorialStepScore(&state_, 0);
  ASSERT_NE(nullptr, state_.scoreDocument) << "played from a file of another name";
  EXPECT_EQ("keep", ReadWholeFile(outside));
  EXPECT_TRUE(std::filesystem::is_symlink(planted));
  int files = 0;
  // is_regular_file follows links, so the planted link to outside.txt would be counted without the
  // is_symlink test.
  for (const auto& entry : std::filesystem::directory_iterator(CacheFolder())) files += entry.is_regular_file() && !entry.is_symlink() ? 1 : 0;
  EXPECT_EQ(0, files) << "the file it used is gone";
}

// The welcome screen in each of the tutorial's languages, drawn with the
// program's own pattern and start button.
class TutorialWelcome : public ::testing::Test {
 protected:
  static constexpr int16_t kWidth = 480, kHeight = 200;
  static void SetUpTestSuite() {
    BringUpEngineLayersOnce();
    InitPicturesLayer();
  }
  void SetUp() override {
    // The application folder is redirected only while the resource file is opened. Remembering the
    // file afterwards is what lets the drawing and the sound find the program's own resources.
    SetApplicationFolderForTesting(std::string(CAVELO_APP_DIR) + "/");
    file_ = OpenResFile("Cavelo Player.rsr");
    SetApplicationFolderForTesting("");
    ASSERT_GT(file_, 0);
    RememberApplicationResourceFile(file_);
    port_ = NewGWorld(kWidth, kHeight, 32);
    ASSERT_NE(nullptr, port_);
    SetGWorld(port_);
  }
  // Also runs when SetUp stopped at an ASSERT, hence the checks for a null port and a file number
  // of 0. The port is taken out of use before it is disposed of.
  void TearDown() override {
    FreeTutorial(&state_);
    SetGWorld(nullptr);
    if (port_) DisposeGWorld(port_);
    RememberApplicationResourceFile(-1);
    if (file_ > 0) CloseResFile(file_);
  }
  uint32_t At(int x, int y) const {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    GetGWorldPixel(port_, x, y, &r, &g, &b, &a);
    return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
  }
  // Pixels of the text's dark blue in a band of rows.
  int BlueIn(int top, int bottom) const {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const uint32_t p = At(x, y);
        // Needs blue above 0x70 with red and green below 0x40. 0x000080 counts, while a grey never
        // does, as its three channels are equal.
        n += (p & 0xFF) > 0x70 && ((p >> 16) & 0xFF) < 0x40 && ((p >> 8) & 0xFF) < 0x40 ? 1 : 0;
      }
    return n;
  }
  void ExpectMatches(const std::string& name) const;
  TutorialState state_{};
  GWorldPtr port_ = nullptr;
  int16_t file_ = 0;
};

void TutorialWelcome::ExpectMatches(const std::string& name) const {
  const std::string reference = std::string(CAVELO_TEST_FIXTURES) + "/view/" + name;
  std::vector<uint32_t> pixels;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) pixels.push_back(0xFF000000u | At(x, y));
  // With the variable set, the drawing is written as the new reference and then read back, so the
  // comparison below is made with itself.
  if (std::getenv("CAVELO_UPDATE_FIXTURES")) {
    ASSERT_TRUE(PlatformWritePng(reference.c_str(), reinterpret_cast<const uint8_t*>(pixels.data()), kWidth, kHeight,
                                 kWidth * 4));
  }
  int32_t w = 0, h = 0;
  uint8_t* expected = PlatformReadPng(reference.c_str(), &w, &h);
  ASSERT_NE(nullptr, expected) << reference;
  // Counts pixels out of 96000; the limit at the end is 480, one in two hundred.
  int differing = 0;
  if (w == kWidth && h == kHeight) {
    for (int i = 0; i < kWidth * kHeight; ++i) {
      uint32_t want = 0;
      std::memcpy(&want, expected + 4 * i, 4);
      const uint32_t got = pixels[static_cast<size_t>(i)];
      bool near = true;
      // Each channel may be off by 24 either way: for a wanted 200, 176 is near and 175 is not.
      // The channels are cast to int so that the difference can be negative.
      for (int shift : {16, 8, 0}) {
        const int d = static_cast<int>((want >> shift) & 0xFF) - static_cast<int>((got >> shift) & 0xFF);
        near = near && d <= 24 && d >= -24;
      }
      differing += near ? 0 : 1;
    }
  }
  // Freed before the size checks, because a failing ASSERT returns at once. The loop above ran
  // only for a matching size and so never read past the picture.
  PlatformFreePixels(expected);
  ASSERT_EQ(kWidth, w);
  ASSERT_EQ(kHeight, h);
  // Text smoothing may move a few edge pixels between machines.
  EXPECT_LT(differing, kWidth * kHeight / 200) << name;
}

// Reviewed: on the grey striped pattern, the welcome line in dark blue
// italics at the middle, under it the invitation with the green run button
// between its two halves, and the grey subtitle at the bottom.
TEST_F(TutorialWelcome, EachLanguageAsReviewed) {
  struct Case {
    int32_t language;
    const char* picture;
  };
  for (const Case& c : {Case{1, "tutorial-welcome-french.png"}, Case{2, "tutorial-welcome-spanish.png"},
                        Case{0, "tutorial-welcome-english.png"}}) {
    SCOPED_TRACE(c.picture);
    state_.language = c.language;
    std::snprintf(state_.subtitle, sizeof state_.subtitle, "Cavelo Player");
    // A Rect lists top, left, bottom, right, so the height comes before the width.
    const Rect all{0, 0, kHeight, kWidth};
    DrawTutorialWelcome(&state_, &all);
    // The bands exclude their bottom row. Counting blue pixels tells a missing line of text apart
    // from a small difference in the picture.
    EXPECT_GT(BlueIn(70, 101), 100) << "the first line";
    EXPECT_GT(BlueIn(111, 140), 100) << "the second";
    ExpectMatches(c.picture);
  }
  // Any other number is English as well.
  state_.language = 7;
  const Rect all{0, 0, kHeight, kWidth};
  DrawTutorialWelcome(&state_, &all);
  ExpectMatches("tutorial-welcome-english.png");
}

TEST_F(TutorialWelcome, AWorkPictureIsShownInstead) {
  state_.viewWidth = kWidth;
  state_.viewHeight = kHeight;
  ResetTutorialView(&state_);
  ASSERT_NE(nullptr, state_.workPicture);
  SetGWorld(state_.workPicture);
  const Rect all{0, 0, kHeight, kWidth};
  // Colour components have 16 bits and the port keeps the upper 8, so 0x1100, 0x2200, 0x3300 reads
  // back as 0x112233.
  ForeColorRGB(0x1100, 0x2200, 0x3300);
  PaintRect(&all);
  SetGWorld(port_);
  DrawTutorialWelcome(&state_, &all);
  EXPECT_EQ(0x112233u, At(10, 10));
  EXPECT_EQ(0x112233u, At(kWidth / 2, kHeight / 2)) << "no text over it";
}

// The click is taken from the program's resource file whatever file is
// current, played to its end, and the file it came from keeps it.
TEST_F(TutorialWelcome, TheClickSoundComesFromTheProgramsFile) {
  const int16_t current = CurResFile();
  for (int16_t id : {130, 9999}) {
    PlayTutorialSound(id);
    EXPECT_EQ(current, CurResFile()) << id;
  }
  const int16_t saved = CurResFile();
  // Makes the lookup start in the program's file. The file that was current is put back before the
  // check.
  UseResFile(file_);
  Handle again = GetResource(MakeTag("snd "), 130);
  UseResFile(saved);
  EXPECT_NE(nullptr, again) << "the detached copy was the program's own to dispose";
}

}  // namespace
