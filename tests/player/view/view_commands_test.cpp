/*
 * Runs the player's view commands through control-bar slots, popup sliders and direct calls, and
 * checks the view state, play position and files they leave. A slot command that begins a drag
 * stores a callback in the instance; each idle step then reads the faked mouse and button, and an
 * idle step with the button up ends the drag. The mouse and button are globals shared by both
 * fixtures, so they are set before the call that reads them. The first fixture needs no score,
 * while the second loads real files into the static instance and plays them on a silent device.
 * The printing tests compare PDF pages with the view's own drawing.
 */
#include "player/view/about_box.h"
#include "player/view/playback_commands.h"
#include "player/view/slider_commands.h"
#include "player/view/page_commands.h"
#include "player/view/document_commands.h"
#include "player/view/view_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engraving/engraving_init.h"
#include "engraving/layout/page_layout.h"
#include "engraving/layout/view_modes.h"
#include "engraving/music_font/music_font.h"
#include "foundation/host/file_panels.h"
#include "foundation/host/host_procs.h"
#include "foundation/time/time_services.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "notation/notation_init.h"
#include "pictures/pictures_init.h"
#include "graphics/graphics_port.h"
#include "graphics/drawing/shapes.h"
#include "graphics/pixels/offscreen.h"
#include "player/view/page_pictures.h"
#include "pictures/picture_recorder.h"
#include "pictures/picture_text_comments.h"
#include "platform/platform_print.h"
#include "platform/platform_surface.h"
#include "playback/devices/digital_output.h"
#include "playback/instruments.h"
#include "playback/metronome.h"
#include "playback/playback_host.h"
#include "playback/transport.h"
#include "player/instance/document_loading.h"
#include "player/instance/hidden_engine.h"
#include "player/instance/player_instance.h"
#include "player/player_state.h"
#include "player/playlist/album_writer.h"
#include "player/playlist/jukebox_list.h"
#include "player/view/control_bar.h"
#include "player/printing/print_session.h"
#include "player/view/popups/popup_slider.h"
#include "player/window/application_commands.h"
#include "score/document_record.h"
#include "score/instruments/instrument_table.h"
#include "score/score_host.h"
#include "score/time/measure_table.h"
#include "score/time/tempo_map.h"
#include "support/player_engine_layers.h"
#include "support/score_builder.h"
#include "support/score_native_writer.h"
#include "support/test_support.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"
#include "ui/printing/print_record.h"
#include "voice/voice_init.h"

namespace {

// The mouse the commands read: where it is and which buttons are down
// (1 the main button, 3 with the secondary one).
Point gMouse{100, 200};
int16_t gButton = 0;

// The host takes plain function pointers, which a lambda can become only if it captures nothing.
// That is why the mouse lives in globals and not in the fixture.
FoundationHostProcs FakeMouse() {
  FoundationHostProcs procs{};
  procs.ShowErrorAlert = [](const char*) { return 0; };
  procs.Button = [] { return gButton; };
  procs.GetMouse = [](Point* where) { *where = gMouse; };
  return procs;
}

// An instance of its own with a document record that has no score: the
// commands that only move the view's state.
class ViewCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    in_ = PlayerInstance{};
    InitPlayerInstanceRecord(&in_, nullptr);
    view_ = HostViewRecord{};
    view_.viewRight = 600;
    view_.viewBottom = 400;
    in_.hostView = &view_;
    in_.documentReady = 1;
    in_.document = &document_;
    // Five pages with the first one shown. Pages count from 1, so 1 and 5 are the ends the page
    // tests run against.
    in_.pageCount = 5;
    in_.currentPage = 1;
    gMouse = Point{100, 200};
    gButton = 0;
    // The metronome's volume is a global and would carry over from one test to the next.
    MetronomeVolume = 64;
  }
  void TearDown() override {
    // The document record is a member of the fixture and not a loaded document, so the instance
    // lets go of it here. PlayingInstance is a global that a test may have pointed at in_, which
    // is about to go.
    in_.document = nullptr;
    PlayingInstance = nullptr;
  }
  // One idle step with the mouse at h (v 100) and the button state.
  void Idle(int16_t h, int16_t button) {
    // A Point lists v before h.
    gMouse = Point{100, h};
    gButton = button;
    InstanceIdle(&in_);
  }
  PlayerInstance in_{};
  HostViewRecord view_{};
  DocumentRecord document_{};
  ScopedFoundationHost mouse_{FakeMouse()};
};

// Each slider opens with its thumb under the mouse at h 200; the value
// follows the mouse a step a pixel over 100 pixels and stays in its range.
TEST_F(ViewCommands, PopupSlidersTrackTheMouseWithinTheirRanges) {
  struct Case {
    const char* name;
    int16_t minimum, maximum, start;
    int16_t dx;
    int16_t expected;
  };
  // The start value gives the thumb's offset, cut to whole pixels, and the value is rounded. For
  // tempo 100 in 10 to 300 the offset is 90 * 100 / 290 = 31; ten pixels right make 41, and 10 +
  // 290 * 41 / 100 = 128.9 gives 129. An empty range must answer its one value whatever the move.
  const Case cases[] = {
      {"tempo, not moved", 10, 300, 100, 0, 100},       {"tempo, right", 10, 300, 100, 10, 129},
      {"tempo, to the top", 10, 300, 100, 69, 300},     {"tempo, past the top", 10, 300, 100, 400, 300},
      {"tempo, to the bottom", 10, 300, 100, -31, 10},  {"tempo, past the bottom", 10, 300, 100, -200, 10},
      {"zoom, not moved", 50, 400, 100, 0, 100},        {"zoom, to 400 %", 50, 400, 100, 86, 400},
      {"zoom, to 50 %", 50, 400, 100, -14, 50},         {"transpose, not moved", -12, 12, 0, 0, 0},
      {"transpose, up a quarter", -12, 12, 0, 25, 6},   {"transpose, to -12", -12, 12, 0, -60, -12},
      {"count-in, not moved", 0, 6, 2, 0, 2},           {"count-in, one pixel", 0, 6, 2, 1, 2},
      {"count-in, past the top", 0, 6, 2, 90, 6},       {"metronome volume, right", 20, 255, 64, 50, 180},
      {"metronome volume, far left", 20, 255, 64, -90, 20}, {"empty range", 5, 5, 5, 30, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gMouse = Point{100, 200};
    // SeekStep is only something to store as the drag callback. It never runs here, because the
    // test calls TrackPopupSlider itself and makes no idle step.
    StartPopupSlider(&in_, SeekStep, c.start, c.minimum, c.maximum, "Label");
    EXPECT_EQ(SeekStep, in_.dragCallback);
    const PopupSlider& slider = CurrentPopupSlider();
    // The slider reaches 6 pixels above and below the mouse's v of 100. Its width of 116 is the
    // 100 pixels of travel plus 16 more.
    EXPECT_EQ(94, slider.rect.top);
    EXPECT_EQ(106, slider.rect.bottom);
    EXPECT_EQ(116, slider.rect.right - slider.rect.left);
    EXPECT_STREQ("Label", slider.label);
    gMouse.h = static_cast<int16_t>(200 + c.dx);
    EXPECT_EQ(c.expected, TrackPopupSlider(&in_));
  }
}

TEST_F(ViewCommands, ZoomSliderFollowsTheMouseAndKeepsThePlaceInView) {
  // The scroll positions move against the zoom: 300 / 2.01 gives 149 and 200 / 2.01 gives 99, both
  // cut to whole numbers. Back at 0.5 the horizontal one would be about 599 and is held at 499,
  // one below its limit. The vertical limit of 0 does not pull its position to 0.
  in_.zoom = 1.0f;
  in_.supersampling = 2;
  in_.scrollPosH = 300;
  in_.scrollLimitH = 500;
  in_.scrollPosV = 200;
  in_.scrollLimitV = 0;
  gMouse = Point{100, 200};
  gButton = 1;
  RunControlSlotCommand(&in_, 17);
  ASSERT_EQ(ZoomSlider, in_.dragCallback);
  EXPECT_EQ(1, in_.supersampling) << "the pages are placed directly while the slider moves";
  Idle(229, 1);  // 50 + 350 * 43 / 100 rounded: 201 %
  EXPECT_FLOAT_EQ(2.01f, in_.zoom);
  EXPECT_EQ(149, in_.scrollPosH);
  EXPECT_EQ(99, in_.scrollPosV);
  Idle(100, 1);
  EXPECT_FLOAT_EQ(0.5f, in_.zoom);
  EXPECT_EQ(499, in_.scrollPosH) << "kept inside its limit";
  // Releasing the button ends the drag and gives back the supersampling of 2 that was put aside
  // when the slider opened.
  Idle(100, 0);
  EXPECT_EQ(nullptr, in_.dragCallback);
  EXPECT_EQ(2, in_.supersampling);
  EXPECT_FLOAT_EQ(0.5f, in_.zoom);
}

TEST_F(ViewCommands, ZoomStepsStopAtTheirEnds) {
  struct Case {
    float from;
    bool up;
    float expected;
  };
  // One step is 0.02 and the result is held between 0.5 and 4: 0.51 down would be 0.49 and becomes
  // 0.5, and 3.99 up would be 4.01 and becomes 4.
  const Case cases[] = {{1.0f, true, 1.02f}, {1.0f, false, 0.98f}, {0.51f, false, 0.5f},
                        {3.99f, true, 4.0f}, {4.0f, true, 4.0f},   {0.5f, false, 0.5f}};
  for (const Case& c : cases) {
    in_.zoom = c.from;
    StepZoom(&in_, c.up);
    EXPECT_FLOAT_EQ(c.expected, in_.zoom) << c.from;
  }
  in_.karaokeAvailable = in_.karaokePaneShown = 1;
  in_.karaokeTextScale = 1.2f;
  in_.zoom = 1.0f;
  StepZoom(&in_, true);
  EXPECT_FLOAT_EQ(1.22f, in_.karaokeTextScale) << "the karaoke pane zooms its text";
  EXPECT_FLOAT_EQ(1.0f, in_.zoom);
}

TEST_F(ViewCommands, PageStepsStayWithinThePagesAndTheSungStaves) {
  struct Case {
    bool absolute;
    int16_t from, value;
    bool moved;
    int16_t page;
  };
  // A target outside the pages is refused, not moved to the nearest page: going to 6 from 3 stays
  // at 3 and answers false. The extreme values guard the sum, as 2 + 32767 no longer fits in 16
  // bits.
  const Case pages[] = {{false, 1, -1, false, 1}, {false, 1, 1, true, 2},  {false, 5, 1, false, 5},
                        {false, 4, 1, true, 5},   {true, 3, 0, false, 3},  {true, 3, 5, true, 5},
                        {true, 3, 6, false, 3},   {true, 3, -32768, false, 3}, {false, 2, 32767, false, 2}};
  for (const Case& c : pages) {
    SCOPED_TRACE(testing::Message() << c.from << (c.absolute ? " to " : " by ") << c.value);
    in_.currentPage = c.from;
    EXPECT_EQ(c.moved, c.absolute ? GoToPage(&in_, c.value) : StepPage(&in_, c.value));
    EXPECT_EQ(c.page, in_.currentPage);
  }
  // With the karaoke pane shown, the same two calls choose the staff. Staves count from 0, so with
  // three of them 2 is the last and 3 is refused, and the page must stay where it was.
  in_.karaokeAvailable = in_.karaokePaneShown = 1;
  in_.karaokeStaffCount = 3;
  in_.currentPage = 2;
  const Case staves[] = {{false, 0, -1, false, 0}, {false, 0, 1, true, 1}, {false, 2, 1, false, 2},
                         {true, 0, 2, true, 2},    {true, 1, 3, false, 1}};
  for (const Case& c : staves) {
    SCOPED_TRACE(testing::Message() << "staff " << c.from << (c.absolute ? " to " : " by ") << c.value);
    in_.karaokeStaffIndex = c.from;
    EXPECT_EQ(c.moved, c.absolute ? GoToPage(&in_, c.value) : StepPage(&in_, c.value));
    EXPECT_EQ(c.page, in_.karaokeStaffIndex);
    EXPECT_EQ(2, in_.currentPage);
  }
}

// A click toggles; a hold opens the count-in slider, with the secondary
// button the metronome's volume; released, a slider leaves the metronome on.
TEST_F(ViewCommands, MetronomeClickHoldAndSecondaryButton) {
  struct Case {
    const char* name;
    uint8_t wasOn;
    uint32_t held;
    int16_t button;
    int16_t moveTo;  // the slider's mouse before the release
    uint8_t on;
    int16_t countIn, volume;
  };
  // A press shorter than 30 ticks toggles on release, and one longer than 30 opens a slider. At 30
  // neither happens: the release leaves the metronome as it was.
  const Case cases[] = {
      {"click switches on", 0, 5, 1, 200, 1, 2, 64},
      {"click switches off", 1, 5, 1, 200, 0, 2, 64},
      {"held 30 ticks is no click", 0, 30, 1, 200, 0, 2, 64},
      {"held: count-in slider to 6", 0, 40, 1, 400, 1, 6, 64},
      {"held: count-in slider to 0", 1, 40, 1, 0, 1, 0, 64},
      {"held with the secondary button: volume", 0, 40, 3, 400, 1, 2, 255},
      {"held with the secondary button: least volume", 1, 40, 3, 0, 1, 2, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    in_.metronomeOn = c.wasOn;
    in_.countInBars = 2;
    MetronomeVolume = 64;
    gMouse = Point{100, 200};
    RunControlSlotCommand(&in_, 12);
    ASSERT_EQ(MetronomeHold, in_.dragCallback);
    // Putting the press time back by the held ticks takes the place of waiting. It is done after
    // the slot command, once the hold has begun.
    SetMetronomePressTickForTesting(TickCount() - c.held);
    // The first idle step with the button down decides what the hold turns into, and the button
    // value at that moment chooses between volume and count-in.
    Idle(200, c.button);
    if (c.held > 30) {
      ASSERT_NE(MetronomeHold, in_.dragCallback);
      EXPECT_STREQ(c.button == 3 ? "Volume" : "Nb bars", CurrentPopupSlider().label);
      // The slider opened at h 200, so 400 and 0 lie far beyond its ends: the count-in goes to 6
      // or 0, the volume to 255 or 20.
      Idle(c.moveTo, c.button);
    } else {
      EXPECT_EQ(MetronomeHold, in_.dragCallback);
    }
    Idle(c.moveTo, 0);
    EXPECT_EQ(nullptr, in_.dragCallback);
    EXPECT_EQ(c.on, in_.metronomeOn);
    EXPECT_EQ(c.countIn, in_.countInBars);
    EXPECT_EQ(c.volume, MetronomeVolume);
  }
}

TEST_F(ViewCommands, TranspositionBadges) {
  struct Case {
    int16_t whole, parts;
    const char *down, *up, *part;
  };
  // A request for the whole score shows on slot 18 when it is negative and on slot 19 when it is
  // positive. The part's request has slot 20 for both signs, and 0 leaves a badge empty.
  const Case cases[] = {{0, 0, "", "", ""},      {3, 0, "", "+3", ""},    {-2, 0, "-2", "", ""},
                        {0, 12, "", "", "+12"},  {0, -12, "", "", "-12"}, {-1, 5, "-1", "", "+5"}};
  for (const Case& c : cases) {
    in_.transposeRequested = c.whole;
    in_.partTransposeRequested = c.parts;
    UpdateControlBar(&in_);
    EXPECT_STREQ(c.down, in_.controlBar[18].badge) << c.whole;
    EXPECT_STREQ(c.up, in_.controlBar[19].badge) << c.whole;
    EXPECT_STREQ(c.part, in_.controlBar[20].badge) << c.parts;
  }
  // A disabled slot keeps its badge text but the bar draws none.
  in_.documentReady = 0;
  in_.transposeRequested = 4;
  UpdateControlBar(&in_);
  EXPECT_EQ(0, in_.controlBar[19].enabled);
}

TEST_F(ViewCommands, TransposeSlotsStepTheRequestAndThePartSliderSetsIt) {
  in_.keepDocument = 0;  // nothing loaded to apply it to: the next load does
  // Two steps up and one down leave a request of 1. With no document kept loaded, only the request
  // changes and the applied value stays 0.
  RunControlSlotCommand(&in_, 19);
  RunControlSlotCommand(&in_, 19);
  RunControlSlotCommand(&in_, 18);
  EXPECT_EQ(1, in_.transposeRequested);
  EXPECT_EQ(0, in_.transposeApplied);
  gMouse = Point{100, 200};
  RunControlSlotCommand(&in_, 20);
  ASSERT_NE(nullptr, in_.dragCallback);
  EXPECT_STREQ("Transpose", CurrentPopupSlider().label);
  Idle(300, 1);
  EXPECT_EQ(12, in_.partTransposeRequested);
  Idle(100, 1);
  EXPECT_EQ(-12, in_.partTransposeRequested);
  // The slider opened at 0 with its thumb 50 pixels along. The mouse at 187 is 13 to the left,
  // which makes 37, and -12 + 24 * 37 / 100 = -3.12 rounds to -3.
  Idle(187, 1);
  EXPECT_EQ(-3, in_.partTransposeRequested);
  Idle(187, 0);
  EXPECT_EQ(nullptr, in_.dragCallback);
  EXPECT_EQ(-3, in_.partTransposeRequested);
}

TEST_F(ViewCommands, VolumeSliderSetsThePlayerVolume) {
  // The volume is a global shared with the other tests, so it is put back at the end.
  const int16_t saved = PlayerVolume;
  PlayerVolume = 100;
  gMouse = Point{100, 200};
  RunControlSlotCommand(&in_, 6);
  Idle(400, 1);
  EXPECT_EQ(200, PlayerVolume);
  Idle(0, 1);
  EXPECT_EQ(0, PlayerVolume);
  Idle(0, 0);
  EXPECT_EQ(nullptr, in_.dragCallback);
  // The direct call holds the value to 0 to 200 by itself, without the slider's range to help it.
  SetInstanceVolume(&in_, 250);
  EXPECT_EQ(200, PlayerVolume);
  SetInstanceVolume(&in_, -5);
  EXPECT_EQ(0, PlayerVolume);
  PlayerVolume = saved;
}

TEST_F(ViewCommands, ScoreViewsStepRoundFromEitherEnd) {
  in_.document = nullptr;  // nothing to reload
  in_.viewCount = 2;
  struct Case {
    int16_t from, delta, expected;
  };
  // -1 is the full score and 0 and 1 are the two views, so the ring is -1, 0, 1. Up from 1 returns
  // to -1, and down from -1 goes to 1.
  const Case cases[] = {{-1, -1, 1}, {1, 1, -1}, {-1, 1, 0}, {0, 1, 1}, {0, -1, -1}};
  for (const Case& c : cases) {
    in_.currentView = c.from;
    // Any page but the first will do: a switch must go back to page 1, because the pages of
    // another view are not the same ones.
    in_.currentPage = 4;
    SwitchScoreView(&in_, c.delta);
    EXPECT_EQ(c.expected, in_.currentView) << c.from << " by " << c.delta;
    EXPECT_EQ(1, in_.currentPage);
  }
  in_.viewCount = 0;
  in_.currentView = -1;
  SwitchScoreView(&in_, 1);
  EXPECT_EQ(-1, in_.currentView) << "only the full score";
}

TEST_F(ViewCommands, TheBarFindsTheSlotUnderThePoint) {
  UpdateControlBar(&in_);
  // A value the call doesn't answer here, so the checks show that the state was written.
  uint8_t state = 9;
  // The scroll-view slot is always there; find it by its cell.
  int16_t index = 0;
  // Hidden slots take no cell, so the place of slot 10 in the bar is the number of shown slots
  // before it.
  for (int16_t slot = 0; slot < 10; ++slot) index += in_.controlBar[slot].shown ? 1 : 0;
  Rect cell;
  ControlSlotRect(&in_, index, &cell);
  const Point inside{static_cast<int16_t>(cell.top + 2), static_cast<int16_t>(cell.left + 2)};
  EXPECT_EQ(10, FindControlBarButton(&in_, inside, false, &state));
  EXPECT_EQ(0, state);
  in_.scrollViewMode = 1;
  EXPECT_EQ(10, FindControlBarButton(&in_, inside, false, &state));
  EXPECT_EQ(1, state);
  // The rewind slot is disabled without a position: found only in any state.
  ControlSlotRect(&in_, 2, &cell);  // after the info and play slots
  const Point rewind{static_cast<int16_t>(cell.top + 2), static_cast<int16_t>(cell.left + 2)};
  EXPECT_EQ(-1, FindControlBarButton(&in_, rewind, false, &state));
  EXPECT_EQ(2, FindControlBarButton(&in_, rewind, true, &state));
  // The last row and column of the 600 by 400 view, where no slot lies, even when disabled ones
  // are accepted.
  EXPECT_EQ(-1, FindControlBarButton(&in_, Point{399, 599}, true, &state));
  // A hidden bar answers stop while playing, play when a click plays.
  in_.controlBarShown = 0;
  EXPECT_EQ(1, FindControlBarButton(&in_, Point{0, 0}, false, &state));
  in_.clickPlays = 0;
  EXPECT_EQ(-1, FindControlBarButton(&in_, Point{0, 0}, false, &state));
  // clickPlays is still 0 here: the stop answer depends on this instance playing and not on that
  // setting.
  PlayingInstance = &in_;
  EXPECT_EQ(5, FindControlBarButton(&in_, Point{0, 0}, false, &state));
}

TEST_F(ViewCommands, TheAuthorsAddressIsPercentEncoded) {
  struct Case {
    const char *mail, *name, *expected;
  };
  // Only the first @ stays. In the third case the characters ? = @ & after it become %3F %3D %40
  // %26, so the address can't begin a query of its own before the real Subject. The file name is
  // encoded in the same way, and an empty address gives an empty result.
  const Case cases[] = {
      {"", "tune.mid", ""},
      {"ann@example.org", "tune.mid", "mailto:ann@example.org?Subject=About%20your%20tune%20%27tune.mid%27"},
      {"a@b.c?cc=x@y&body=z", "x", "mailto:a@b.c%3Fcc%3Dx%40y%26body%3Dz?Subject=About%20your%20tune%20%27x%27"},
      {"x; rm -rf ~", "$(id).mid", "mailto:x%3B%20rm%20-rf%20~?Subject=About%20your%20tune%20%27%24%28id%29.mid%27"},
  };
  for (const Case& c : cases) {
    std::snprintf(in_.authorMail, sizeof in_.authorMail, "%s", c.mail);
    std::snprintf(in_.sourceName, sizeof in_.sourceName, "%s", c.name);
    EXPECT_EQ(c.expected, AuthorMailUrl(&in_)) << c.mail;
  }
}

TEST_F(ViewCommands, TheAboutTextHoldsTheDocumentTextsAndIsCapped) {
  std::snprintf(in_.documentTexts[0], sizeof in_.documentTexts[0], "Title");
  std::snprintf(in_.documentTexts[2], sizeof in_.documentTexts[2], "Remarks");
  const std::string text = AboutBoxText(&in_);
  // Each text is followed by two returns even when it is empty, so the missing second text shows
  // as four returns between Title and Remarks.
  EXPECT_EQ(0u, text.find("Title\r\r\r\rRemarks\r\rVantrel Music PlugIn v"));
  EXPECT_NE(std::string::npos, text.find("\rSound Base : "));
  // Full texts are kept whole.
  for (auto& t : in_.documentTexts) {
    // Each text is filled up to its last byte, which holds the closing zero. The first must then
    // appear whole, with its two returns right behind it.
    std::memset(t, 'x', sizeof t - 1);
    t[sizeof t - 1] = 0;
  }
  EXPECT_EQ(0u, AboutBoxText(&in_).find(std::string(sizeof in_.documentTexts[0] - 1, 'x') + "\r\r"));
}

TEST(SaveACopy, CopiesTheBytesAndNeverOntoItself) {
  TempFolder folder;
  const std::string source = folder.File("a.mid");
  // The length has to be given because the string holds zero bytes. 20 also takes in the literal's
  // closing zero, so the copy is checked with a zero as its last byte.
  const std::string bytes("MThd\0\0\0\6 tune bytes", 20);
  WriteWholeFile(source, bytes);
  // A name that differs only in case is another file here.
  EXPECT_EQ("", CopySourceFile(source.c_str(), folder.File("A.mid").c_str()));
  EXPECT_EQ(bytes, ReadWholeFile(folder.File("A.mid")));
  // Copied over an older copy: replaced whole.
  WriteWholeFile(folder.File("old.mid"), std::string(100, 'o'));
  // An empty answer means success, and a failure answers with its message. The older file is
  // longer than the new bytes, so a tail left behind would show in the next check.
  EXPECT_EQ("", CopySourceFile(source.c_str(), folder.File("old.mid").c_str()));
  EXPECT_EQ(bytes, ReadWholeFile(folder.File("old.mid")));
  // The same file by another path, a symbolic link, a hard link: kept as it is.
  ASSERT_EQ(0, ::symlink(source.c_str(), folder.File("link.mid").c_str()));
  ASSERT_EQ(0, ::link(source.c_str(), folder.File("hard.mid").c_str()));
  // The destination has to be recognised by the file it leads to and not by its path text. Opening
  // any of these three for writing would cut the source to nothing before it was read.
  for (const std::string& same : {folder.File("./a.mid"), folder.File("link.mid"), folder.File("hard.mid")}) {
    EXPECT_EQ("", CopySourceFile(source.c_str(), same.c_str())) << same;
    EXPECT_EQ(bytes, ReadWholeFile(source)) << same;
  }
  // Nothing was written: the link is still a link, the hard link still one file.
  EXPECT_TRUE(std::filesystem::is_symlink(folder.File("link.mid")));
  // Replacing hard.mid with a new file would bring the count down to 1 even though both contents
  // still matched.
  EXPECT_EQ(2u, std::filesystem::hard_link_count(source));
  EXPECT_EQ("Can't open source file for reading",
            CopySourceFile(folder.File("missing.mid").c_str(), folder.File("b.mid").c_str()));
  EXPECT_FALSE(std::filesystem::exists(folder.File("b.mid")));
  EXPECT_EQ("Can't open destination file for writing",
            CopySourceFile(source.c_str(), folder.File("no/such/folder.mid").c_str()));
  // Nothing but the files above is left in the folder (no temporary file).
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) files += entry.is_regular_file() || entry.is_symlink();
  // These are a.mid, A.mid, old.mid, link.mid and hard.mid. The two failed copies add nothing.
  EXPECT_EQ(5, files);
}

TEST(SaveACopy, TheViewerPageEscapesTheName) {
  const std::string page = ViewerPageText("a\"b<c>&.vtq");
  EXPECT_NE(std::string::npos, page.find("<embed src=\"a&quot;b&lt;c&gt;&amp;.vtq\" width=670 height=628 "
                                         "type=\"application/x-vantrel-music\""));
  EXPECT_EQ(0u, page.find("<!doctype html public \"-//w3c//dtd html 4.0 transitional//en\">\r<html>\r<head>\r"));
  // The closing text is 16 characters long, so finding it at size - 16 means that nothing follows
  // it. Lines end with a return alone, which the next check confirms.
  EXPECT_EQ(page.size() - 16, page.rfind("</body>\r</html>\r"));
  EXPECT_EQ(std::string::npos, page.find('\n'));
}

// ---- With a loaded document that plays through a silent device ----

const std::string kViewMidiFixture = std::string(CAVELO_SOURCE_DIR) + "/tests/import/fixtures/midi_file/format1.mid";

std::string FileBytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// A type-0 MIDI file of `bars` 4/4 bars, a quarter-note scale in each.
std::string FourFourMidi(int32_t bars) {
  std::string track;
  // The list takes int, so values such as 0xFF can be written plainly; a braced list of char would
  // refuse them as narrowing.
  auto put = [&](std::initializer_list<int> bytes) {
    for (int b : bytes) track += static_cast<char>(b);
  };
  // The time signature event: four beats, with the beat unit given as a power of two, so 2 stands
  // for quarters.
  put({0, 0xFF, 0x58, 4, 4, 2, 24, 8});
  for (int32_t i = 0; i < bars * 4; ++i) {
    put({0, 0x90, 60 + i % 12, 100});
    // A delta time keeps seven bits in each byte, the first marked with the high bit: 3 * 128 + 96
    // = 480. The header's division is 0x01E0, also 480, so each note lasts one quarter.
    put({0x83, 0x60, 0x80, 60 + i % 12, 0});  // 480 ticks later
  }
  put({0, 0xFF, 0x2F, 0});
  // The length is given because of the zero bytes: 8 for the chunk head, 6 for format 0, one track
  // and the division, and 4 for the track's tag.
  std::string file("MThd\0\0\0\6\0\0\0\1\x01\xE0MTrk", 18);
  const uint32_t n = static_cast<uint32_t>(track.size());
  // The track length goes in high byte first, as MIDI files require. It can be written only now
  // that the track is complete.
  for (int shift : {24, 16, 8, 0}) file += static_cast<char>((n >> shift) & 0xFF);
  return file + track;
}

// A device that sounds nothing, for every staff.
bool SoundNothing(StaffHandle, StaffPlayState* state) {
  // Empty callbacks with a true answer: the staff counts as having its device, and nothing is
  // sounded.
  state->callbacks = PlaybackDeviceCallbacks{};
  return true;
}

// Works on the one static instance, which SetUp makes and TearDown disposes of. in() fetches it
// again at each call, so it stays right after a test has replaced the instance, while a reference
// kept from before would not.
class LoadedView : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { BringUpEngineLayersOnce(); }
  void SetUp() override {
    InitPlayerInstance(nullptr);
    SetCacheFolderForTesting(folder_.path());
    SetAudioOutputExternal(true);  // the position moves only when told
    gButton = 0;
  }
  void TearDown() override {
    // Playback stops first, then the document closes, then the instance goes, since each of them
    // uses the one after it.
    StopPlayerPlayback(true);
    ClosePlayerDocument();
    DisposeStaticPlayerInstance();
    SetCacheFolderForTesting("");
    SetAudioOutputExternal(false);
    PlayingInstance = nullptr;
  }
  static PlayerInstance& in() { return *GetStaticPlayerInstance(); }
  void Load(const std::string& path) {
    std::snprintf(in().sourcePath, sizeof in().sourcePath, "%s", path.c_str());
    std::snprintf(in().sourceName, sizeof in().sourceName, "%s", std::filesystem::path(path).filename().c_str());
    PlugInLoadDoc(&in());
    // Set once the document is loaded, so that a later transposition works on this score at once
    // instead of waiting for the next load.
    in().keepDocument = 1;
  }
  void LoadMidi() {
    Load(kViewMidiFixture);
    // A failed ASSERT leaves only this helper; the calling test continues.
    ASSERT_NE(nullptr, in().document);
  }
  void Idle(int16_t button) {
    gButton = button;
    InstanceIdle(&in());
  }
  TempFolder folder_;
  AlertRecorder alerts_;
  ScopedFoundationHost mouse_{FakeMouse()};
  ScopedPlaybackDevices silent_{{.InstallDigitalDevice = SoundNothing}};
};

TEST_F(LoadedView, PauseAndResumeThroughTheSlots) {
  LoadMidi();
  RunControlSlotCommand(&in(), 1);
  ASSERT_TRUE(IsInstancePlaying());
  EXPECT_TRUE(viewHasPlayed);
  struct Case {
    int32_t pausedAt, resumesAt;
  };
  // Resuming goes back 35000 ticks and not below 0: 100000 gives 65000, 35000 gives 0, and 35001
  // is the first position that leaves anything, 1.
  const Case cases[] = {{100000, 65000}, {20000, 0}, {35000, 0}, {35001, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pausedAt);
    SeekPlayPosition(c.pausedAt);
    RunControlSlotCommand(&in(), 4);
    EXPECT_FALSE(IsInstancePlaying());
    EXPECT_EQ(c.pausedAt, in().pausedPosition);
    UpdateControlBar(&in());
    EXPECT_EQ(1, in().controlBar[4].state) << "the pause slot shows pressed";
    RunControlSlotCommand(&in(), 4);
    ASSERT_TRUE(IsInstancePlaying());
    EXPECT_EQ(c.resumesAt, GetPlayPosition());
    // A paused position of 0 means that nothing is paused, so it must be cleared once playback
    // goes on.
    EXPECT_EQ(0, in().pausedPosition);
  }
  // Paused, play resumes as well; stop forgets the pause.
  RunControlSlotCommand(&in(), 4);
  RunControlSlotCommand(&in(), 1);
  EXPECT_TRUE(IsInstancePlaying());
  RunControlSlotCommand(&in(), 4);
  RunControlSlotCommand(&in(), 5);
  EXPECT_FALSE(IsInstancePlaying());
  EXPECT_EQ(0, in().pausedPosition);
  EXPECT_EQ(nullptr, PlayingInstance);
  // Play toggles into stop while playing.
  RunControlSlotCommand(&in(), 1);
  EXPECT_TRUE(IsInstancePlaying());
  RunControlSlotCommand(&in(), 1);
  EXPECT_FALSE(IsInstancePlaying());
}

TEST_F(LoadedView, AnAlbumPlayedAtRandomPlaysEveryEntryOnceBeforeAnyRepeats) {
  AlbumWriter album(256);
  for (const char* name : {"one.mid", "two.mid", "three.mid"}) {
    AlbumEntryFields e;
    e.name = name;
    // The three entries share the same bytes, which is enough because the test looks at entry
    // numbers only.
    e.data = ReadWholeFile(kViewMidiFixture);
    album.Add(e);
  }
  const std::string path = folder_.File("album.vta");
  WriteWholeFile(path, album.Build());
  Load(path);
  ASSERT_NE(nullptr, in().document);
  ASSERT_NE(nullptr, in().albumList);
  // Mode 4 is the random order this test is about; mode 0, set further down, plays in order.
  in().albumList->playMode = 4;
  std::vector<int16_t> played;
  for (int round = 0; round < 3; ++round) {
    RunControlSlotCommand(&in(), 1);
    ASSERT_TRUE(IsInstancePlaying());
    ASSERT_NE(nullptr, in().document);
    played.push_back(in().albumEntry);
    // Resuming must not draw a new entry. If it did, one of the three would be used up and the
    // list of played entries could not come out complete.
    if (round == 0) {
      // Paused, play goes on with the same entry.
      RunControlSlotCommand(&in(), 4);
      RunControlSlotCommand(&in(), 1);
      EXPECT_EQ(played.back(), in().albumEntry);
    }
    RunControlSlotCommand(&in(), 1);
    EXPECT_FALSE(IsInstancePlaying());
  }
  // The order is random, so the entries are sorted first. Three rounds over three entries must
  // give 1, 2 and 3 once each; entries count from 1.
  std::sort(played.begin(), played.end());
  EXPECT_EQ((std::vector<int16_t>{1, 2, 3}), played);
  // In order, play keeps the entry.
  in().albumList->playMode = 0;
  const int16_t kept = in().albumEntry;
  RunControlSlotCommand(&in(), 1);
  EXPECT_EQ(kept, in().albumEntry);
}

// Globals, because the save panel is a plain function pointer and its lambda can't capture
// anything from the test.
std::string gSaveAnswer, gSaveProposed;

TEST_F(LoadedView, SavingAnAlbumCopiesOutTheEntryShownUnderItsName) {
  const std::string midi = ReadWholeFile(kViewMidiFixture);
  AlbumEntryFields first, second;
  first.name = "first.mid";
  first.data = midi;
  second.name = "second.mid";
  second.data = midi + "tail";  // not the same bytes as the first
  const std::string path = folder_.File("album.vta");
  WriteWholeFile(path, AlbumWriter(257).Add(first).Add(second).Build());
  Load(path);
  ASSERT_NE(nullptr, in().document);
  // Chosen by hand while the document loaded from the album stays as it is: both the proposed name
  // and the bytes have to follow this number.
  in().albumEntry = 2;
  gSaveAnswer = folder_.File("copy.mid");
  ScopedFileHost panel({.RunSavePanelWithFormat = [](const char*, const char* name, const char*, int16_t* format) {
    gSaveProposed = name;
    *format = 1;
    return strdup(gSaveAnswer.c_str());
  }});
  PlugInSave(&in());
  EXPECT_EQ("second.mid", gSaveProposed);
  EXPECT_EQ(second.data, ReadWholeFile(gSaveAnswer));
}

TEST_F(LoadedView, SeekingStepsFasterAndNeverBeforeTheStart) {
  LoadMidi();
  StartInstancePlayback(&in());
  ASSERT_TRUE(IsInstancePlaying());
  SeekPlayPosition(10000);
  gButton = 1;
  RunControlSlotCommand(&in(), 2);
  ASSERT_EQ(SeekStep, in().dragCallback);
  EXPECT_FALSE(IsDocumentPlaying(in().document->currentScore)) << "playback waits while the slot is held";
  // The step starts at 2048 and grows by 10 each time: 7952, 5894, 3826, 1748. The next step of
  // 2088 would pass the start, so the position is held at 1 from then on.
  const int32_t expected[] = {10000 - 2048, 10000 - 2048 - 2058, 10000 - 2048 - 2058 - 2068,
                              10000 - 2048 - 2058 - 2068 - 2078, 1, 1};
  for (int32_t position : expected) {
    Idle(1);
    EXPECT_EQ(position, in().document->savedPlayPosition);
  }
  // Letting go starts playback again at the position the seek has reached.
  Idle(0);
  EXPECT_EQ(nullptr, in().dragCallback);
  ASSERT_TRUE(IsInstancePlaying());
  EXPECT_EQ(1, GetPlayPosition());
  // Forward from there.
  gButton = 1;
  RunControlSlotCommand(&in(), 3);
  Idle(1);
  Idle(1);
  Idle(0);
  // A new press begins again with a step of 2048; the growth of the earlier seek is not carried
  // over.
  EXPECT_EQ(1 + 2048 + 2058, GetPlayPosition());
  // Not playing: the seek slots do nothing.
  StopInstancePlayback(&in(), true);
  RunControlSlotCommand(&in(), 3);
  EXPECT_EQ(nullptr, in().dragCallback);
}

// Held long, the seek's step grows to 8192 ticks and no further.
TEST_F(LoadedView, ALongSeekStepsAtMost8192Ticks) {
  const std::string path = folder_.File("long.mid");
  // The tune has to be longer than the whole seek, or its end would cut the last steps short. 700
  // steps of at most 8198 ticks need less than 5.8 million ticks.
  WriteWholeFile(path, FourFourMidi(200));
  Load(path);
  ASSERT_NE(nullptr, in().document);
  ASSERT_TRUE(StartInstancePlayback(&in()));
  SeekPlayPosition(1);
  gButton = 1;
  RunControlSlotCommand(&in(), 3);
  ASSERT_EQ(SeekStep, in().dragCallback);
  int32_t last = in().document->savedPlayPosition, step = 0, largest = 0;
  for (int i = 0; i < 700; ++i) {
    Idle(1);
    step = in().document->savedPlayPosition - last;
    last = in().document->savedPlayPosition;
    largest = std::max(largest, step);
  }
  // After 614 steps of growth the step is 8188, still below 8192, so it grows once more to 8198
  // and then stays there.
  EXPECT_EQ(2048 + 10 * 615, largest) << "it grows by 10 while below 8192";
  // The last step equals the largest, so the step has neither fallen back nor been cut by the end
  // of the tune.
  EXPECT_EQ(largest, step);
  Idle(0);
}

TEST_F(LoadedView, ALoopByBarsPlaysFromTheFirstBarToTheEndOfTheLast) {
  const std::string path = folder_.File("bars.mid");
  WriteWholeFile(path, FourFourMidi(4));
  Load(path);
  ASSERT_NE(nullptr, in().document);
  ScoreHandle score = in().document->currentScore;
  ASSERT_GE((*score)->measureCount, 4);
  struct Case {
    int16_t first, last;
    int32_t startBar, endBar;  // the ticks come from these bars' starts
  };
  const int16_t lastBar = static_cast<int16_t>((*score)->measureCount - 1);
  // A loop ends where the bar after its last one starts: bars 1 to 2 end at the start of bar 3.
  // The tune's last bar has none after it, marked by -1, and its end is its start plus its
  // duration.
  const Case cases[] = {{0, 0, 0, 1}, {1, 2, 1, 3}, {0, lastBar, 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
    in().loopStartMeasure = c.first;
    in().loopEndMeasure = c.last;
    ASSERT_TRUE(StartInstancePlayback(&in()));
    // Order mode 1 goes with a chosen range and 0, further down, with the whole tune in its play
    // order.
    EXPECT_EQ(1, (*score)->orderMode);
    EXPECT_EQ(1, (*score)->loopPlayback);
    EXPECT_EQ(static_cast<uint32_t>(GetMeasureStartTime(score, c.startBar)), (*score)->selStart);
    const int32_t end = c.endBar >= 0 ? GetMeasureStartTime(score, c.endBar)
                                      : GetMeasureStartTime(score, lastBar) + GetMeasureDuration(score, lastBar);
    EXPECT_EQ(static_cast<uint32_t>(end), (*score)->selEnd);
    StopInstancePlayback(&in(), true);
  }
  // No range: the whole tune in its play order.
  in().loopStartMeasure = in().loopEndMeasure = -1;
  ASSERT_TRUE(StartInstancePlayback(&in()));
  EXPECT_EQ(0, (*score)->orderMode);
  // A range of ticks when no bars are set.
  StopInstancePlayback(&in(), true);
  // The bars are both still -1 here, which is what lets the range of ticks be used.
  in().rangeStartTick = 1000;
  in().rangeEndTick = 90000;
  ASSERT_TRUE(StartInstancePlayback(&in()));
  EXPECT_EQ(1000u, (*score)->selStart);
  EXPECT_EQ(90000u, (*score)->selEnd);
}

TEST_F(LoadedView, TheTempoSliderScalesTheScoresOwnTempo) {
  LoadMidi();
  ScoreHandle score = in().document->currentScore;
  // Taken before any change, because the slider's percentages refer to the score's own tempo and
  // not to the tempo last set.
  const float own = GetScoreBaseTempo(score);
  ASSERT_GT(own, 0.0f);
  const uint32_t length = in().totalTime;
  gMouse = Point{100, 200};
  RunControlSlotCommand(&in(), 11);
  ASSERT_EQ(TempoSlider, in().dragCallback);
  EXPECT_EQ(100, in().tempoPercent);
  // Released where it opened: the tempo stays, the pages are drawn again.
  Idle(0);
  EXPECT_EQ(static_cast<int32_t>(own), static_cast<int32_t>(GetScoreBaseTempo(score)));
  EXPECT_EQ(length, in().totalTime);
  // About twice as fast: 10 + 290 * 66 / 100, rounded.
  gMouse = Point{100, 200};
  RunControlSlotCommand(&in(), 11);
  // The slider opens at 100 % with its thumb at 31, and the mouse moves 35 pixels, which makes the
  // 66 used above: 201.4, rounded to 201.
  gMouse.h = 235;
  Idle(1);
  EXPECT_EQ(201, in().tempoPercent);
  Idle(0);
  EXPECT_NEAR(own * 2.01, GetScoreBaseTempo(score), 1.0);
  // The playing time shrinks by the same factor as the tempo grows. Two percent are allowed for
  // rounding.
  EXPECT_NEAR(length / 2.01, in().totalTime, length * 0.02);
  // The slider opens at the tempo the score plays now.
  gMouse = Point{100, 200};
  RunControlSlotCommand(&in(), 11);
  EXPECT_EQ(201, in().tempoPercent);
  Idle(0);
}

TEST_F(LoadedView, TranspositionIsAppliedToTheLoadedScore) {
  ScoreBuilder b;
  b.Measures(2);
  GetScoreInstrument(b.score(), 0)->used = 1;
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 60, 40320);
  b.Refresh();
  const std::string path = folder_.File("tune.mus");
  WriteWholeFile(path, FileBytes(WriteNativeFile(b.document(), false)));
  Load(path);
  ASSERT_NE(nullptr, in().document);
  // Gives the pitch of the first real note of the first staff, passing over fillers, or -1 when
  // there is none. The score is fetched anew at each call, because the document is released and
  // read again during the test.
  auto pitch = [&] {
    StaffHandle s = GetScoreStaff(in().document->currentScore, 0);
    for (const SymbolSpan& span : StaffSpans(s))
      if (span.pitch != kFillerPitch) return span.pitch;
    return -1;
  };
  ASSERT_EQ(60, pitch());
  // Each amount is added to the request before it: 25 takes 60 to 85, then -26 brings the request
  // to -1 and the note to 59. 25 also shows that this call is not held to the part slider's 12.
  PlugInTranspose(&in(), 25);
  EXPECT_EQ(25, in().transposeApplied);
  EXPECT_EQ(85, pitch());
  PlugInTranspose(&in(), -26);
  EXPECT_EQ(-1, in().transposeApplied);
  EXPECT_EQ(59, pitch());
  // Read again (a score view switched, the document released): the request
  // is applied to the fresh score once.
  PlugInDisposeDoc(&in());
  // Disposing of the document clears what was applied but keeps the request. Otherwise the fresh
  // score would be taken for already transposed and stay at 60.
  EXPECT_EQ(0, in().transposeApplied);
  ASSERT_TRUE(EnsureInstanceDocument(&in()));
  EXPECT_EQ(-1, in().transposeApplied);
  EXPECT_EQ(59, pitch());
  // Not kept loaded: the request waits for the next load.
  in().keepDocument = 0;
  // The request goes from -1 to 0, while the applied value stays at -1 because the score is not
  // touched.
  PlugInTranspose(&in(), 1);
  EXPECT_EQ(0, in().transposeRequested);
  EXPECT_EQ(-1, in().transposeApplied);
}

TEST_F(LoadedView, TheMetronomeFollowsItsSlotWhilePlaying) {
  LoadMidi();
  ScoreHandle score = in().document->currentScore;
  // Set on the instance before the start, as starting the playback is what hands these settings to
  // the score.
  in().metronomeOn = 1;
  in().countInBars = 2;
  ASSERT_TRUE(StartInstancePlayback(&in()));
  EXPECT_EQ(1, (*score)->metronomeOn);
  EXPECT_TRUE(IsCountInActive()) << "a start from the top counts in";
  // The clicks are played by a staff generated for them, which is recognised by its tag.
  bool staves = false;
  for (int32_t i = 0; i < (*score)->staffCount; ++i)
    staves |= (*GetScoreStaff(score, i))->generatedTag == kMetronomeStaffTag;
  EXPECT_TRUE(staves);
  // Switching off during the count-in ends the count-in as well, but playback itself must go on.
  ToggleMetronome(&in());
  EXPECT_EQ(0, (*score)->metronomeOn);
  EXPECT_FALSE(IsCountInActive());
  EXPECT_TRUE(IsInstancePlaying());
}

// Printed through the export file: every page of the score once, each page
// with ink on it, and the record's page range put back after the job.
TEST_F(LoadedView, PrintingSendsEveryPageOfTheScore) {
  // A static local is set up once in the process, so the pictures layer and the font are not
  // registered again if this test is repeated.
  static const bool font = [] {
    InitPicturesLayer();
    RegisterMusicFontFrom((std::string(CAVELO_APP_DIR) + "/Fonts").c_str());
    return WasMusicFontFound();
  }();
  ASSERT_TRUE(font);
  const std::string path = folder_.File("long.mid");
  WriteWholeFile(path, FourFourMidi(600));
  Load(path);
  ASSERT_NE(nullptr, in().document);
  ASSERT_GT(in().pageCount, 1) << "a score of several pages";
  const std::string pdf = folder_.File("printed.pdf");
  // Sends the job to a file instead of a printer. The setting is global and is taken back right
  // after the job.
  PlatformSetPrintExportFile(pdf.c_str());
  PlugInPrint(&in());
  PlatformSetPrintExportFile(nullptr);
  const std::string bytes = ReadWholeFile(pdf);
  // The character after "Page" must not be an s, or the PDF's page tree, of type Pages, would be
  // counted as one more page.
  const std::regex page("/Type\\s*/Page[^s]");
  const auto pages = std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), page), std::sregex_iterator());
  EXPECT_EQ(in().pageCount, pages);
  EXPECT_EQ(0, in().printing);
  const PrintRecord& r = *reinterpret_cast<const PrintRecord*>(*GetPrintRecordHandle());
  EXPECT_EQ(1, r.firstPage);
  EXPECT_EQ(9999, r.lastPage);
  EXPECT_TRUE(alerts_.alerts.empty());
  // Without pdftoppm the test ends here; the page count and the print record have been checked by
  // then.
  if (std::system("command -v pdftoppm > /dev/null 2>&1") != 0) return;
  // The first page rasterised: the score's ink is on it.
  const std::string prefix = folder_.File("page");
  ASSERT_EQ(0, std::system(("pdftoppm -r 50 -f 1 -l 1 -png \"" + pdf + "\" \"" + prefix + "\"").c_str()));
  int32_t w = 0, h = 0;
  uint8_t* pixels = nullptr;
  // pdftoppm pads the page number with zeros to the width of the document's last page number, so
  // the name depends on how many pages there are.
  for (const char* name : {"-1.png", "-01.png", "-001.png"})
    if (!pixels) pixels = PlatformReadPng((prefix + name).c_str(), &w, &h);
  ASSERT_NE(nullptr, pixels);
  int64_t dark = 0;
  // The green byte serves as the brightness, and a value below 160 counts as ink. The index is
  // 64-bit so that the product of width and height can't overflow.
  for (int64_t i = 0; i < int64_t{w} * h; ++i) dark += pixels[4 * i + kPixelByteG] < 160;
  PlatformFreePixels(pixels);
  EXPECT_GT(dark, 50) << "the first page has notes on it";
}

// The sizes of a PDF's pages in points, in order.
std::vector<std::pair<int, int>> PdfPageSizes(const std::string& pdf) {
  const std::string bytes = ReadWholeFile(pdf);
  // Matches boxes that start at 0 0, so the two numbers captured are the width and height. They
  // may have decimals, which are rounded: 595.28 becomes 595.
  const std::regex box("/MediaBox\\s*\\[\\s*0 0 ([0-9.]+) ([0-9.]+)\\s*\\]");
  std::vector<std::pair<int, int>> sizes;
  for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), box); it != std::sregex_iterator(); ++it)
    sizes.emplace_back(static_cast<int>(std::lround(std::stod((*it)[1]))),
                       static_cast<int>(std::lround(std::stod((*it)[2]))));
  return sizes;
}

// The grey levels of a PDF's page rasterised at 72 dpi (empty without
// pdftoppm or when it fails).
std::vector<uint8_t> RasterisedPage(const std::string& pdf, int page, const std::string& prefix, int32_t* w,
                                    int32_t* h) {
  if (std::system("command -v pdftoppm > /dev/null 2>&1") != 0) return {};
  const std::string n = std::to_string(page);
  // At 72 dpi one pixel is one point, so the image has the size of the page in points. -singlefile
  // keeps the page number out of the file name, which is why prefix + ".png" is read below.
  if (std::system(("pdftoppm -r 72 -f " + n + " -l " + n + " -singlefile -png \"" + pdf + "\" \"" + prefix + "\"").c_str()) != 0)
    return {};
  uint8_t* pixels = PlatformReadPng((prefix + ".png").c_str(), w, h);
  if (!pixels) return {};
  std::vector<uint8_t> grey(static_cast<size_t>(*w) * *h);
  // The mean of the three colour bytes does not depend on their order; the fourth byte is left
  // out.
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>((pixels[4 * i] + pixels[4 * i + 1] + pixels[4 * i + 2]) / 3);
  PlatformFreePixels(pixels);
  return grey;
}

// The share of pixels whose grey levels differ by more than 64.
double DifferingShare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Images of different sizes, or empty ones, count as wholly different, so a check for a small
  // share fails instead of passing with nothing compared.
  if (a.size() != b.size() || a.empty()) return 1;
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += std::abs(a[i] - b[i]) > 64;
  return static_cast<double>(n) / a.size();
}

// The view's own page at 72 dpi, drawn from the picture the view shows, on
// a w x h sheet.
std::vector<uint8_t> ViewPageGrey(int16_t page, int32_t w, int32_t h, double scale = 1) {
  PlayerInstance& in = *GetStaticPlayerInstance();
  Rect frame{};
  PictureHandle picture = PlugInCreatePictPage(&in, in.document, page, &frame);
  GWorldPtr view = picture ? NewGWorld(static_cast<int16_t>(w), static_cast<int16_t>(h), 32) : nullptr;
  if (!view) {
    KillPicture(picture);
    return {};
  }
  // The caller's port is kept and put back before the drawing world is disposed of, so the current
  // port never points to a world that is gone.
  GraphicsPort* saved = nullptr;
  GetPort(&saved);
  SetGWorld(view);
  const Rect all{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
  // A new world has to be cleared first: what the picture leaves uncovered is compared with the
  // blank paper of the printed page.
  EraseRect(&all);
  // The picture is placed at the sheet's top left corner, with both sides scaled by the same
  // factor. At scale 1 a pixel is a unit of the picture's frame.
  const Rect to{0, 0, static_cast<int16_t>(std::lround(frame.bottom * scale)),
                static_cast<int16_t>(std::lround(frame.right * scale))};
  DrawPictureWithTextComments(picture, &to);
  SetGWorld(saved);
  std::vector<uint8_t> drawn(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // Rows are found through rowBytes, which may be larger than 4 * w.
      const uint8_t* p = view->PixelBase + static_cast<size_t>(y) * view->PortBits.rowBytes + 4 * x;
      drawn[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3);
    }
  KillPicture(picture);
  DisposeGWorld(view);
  return drawn;
}

// A two-page MusicXML score printed through the session's panels, answered
// by the scripted stand-in: two A4 pages, each as the view draws it; two
// copies give 1, 1, 2, 2; the letter sheet when chosen; a cancelled panel
// writes nothing.
TEST_F(LoadedView, APrintedScoreIsItsPagesOnTheChosenPaper) {
  // Repeated from the test above so that this one can also run alone.
  static const bool font = [] {
    InitPicturesLayer();
    RegisterMusicFontFrom((std::string(CAVELO_APP_DIR) + "/Fonts").c_str());
    return WasMusicFontFound();
  }();
  ASSERT_TRUE(font);
  // The session and the platform setup outlast a test, so the paper or copies chosen elsewhere are
  // dropped before the first job.
  ResetPrintSession();
  PlatformResetPrintSetup();
  ScopedPrintRecord session(PrintSessionLayoutProcs());
  Load(std::string(CAVELO_SOURCE_DIR) + "/tests/import/fixtures/musicxml-suite/52b-Breaks.xml");
  ASSERT_NE(nullptr, in().document);
  ASSERT_EQ(2, in().pageCount);
  const std::string pdf = folder_.File("score.pdf");

  PlatformSetPrintPanelScript(("ok;file=" + pdf).c_str());
  PlugInPrint(&in());
  EXPECT_EQ((std::vector<std::pair<int, int>>{{595, 842}, {595, 842}}), PdfPageSizes(pdf));
  int32_t w = 0, h = 0;
  const std::vector<uint8_t> first = RasterisedPage(pdf, 1, folder_.File("p1"), &w, &h);
  const std::vector<uint8_t> second = RasterisedPage(pdf, 2, folder_.File("p2"), &w, &h);
  // Empty without pdftoppm. The pixel comparisons are then skipped, while the page counts and
  // sizes are still checked.
  if (!first.empty()) {
    const std::vector<uint8_t> drawn = ViewPageGrey(1, w, h);
    // At most one pixel in a thousand may differ, about 500 on an A4 page of 595 by 842. The next
    // check, the opposite way, shows that the measure can tell two pages apart.
    EXPECT_LT(DifferingShare(first, drawn), 0.001) << "the printed page is the view's";
    EXPECT_GT(DifferingShare(first, second), 0.002) << "two different pages";
  }

  PlatformSetPrintPanelScript(("ok;copies=2;file=" + pdf).c_str());
  PlugInPrint(&in());
  EXPECT_EQ(4u, PdfPageSizes(pdf).size());
  if (!first.empty()) {
    const char* names[] = {"c1", "c2", "c3", "c4"};
    std::vector<std::vector<uint8_t>> pages;
    for (int i = 1; i <= 4; ++i) pages.push_back(RasterisedPage(pdf, i, folder_.File(names[i - 1]), &w, &h));
    // Compared byte for byte, because the same program rasterises the same page; no tolerance is
    // needed here as it is against the view's drawing.
    EXPECT_EQ(pages[0], first);
    EXPECT_EQ(pages[1], first);
    EXPECT_EQ(pages[2], second);
    EXPECT_EQ(pages[3], second);
  }

  // copies=1 takes back the two copies of the job before, so that each page is expected once.
  PlatformSetPrintPanelScript("ok;paper=na_letter;copies=1");
  ASSERT_TRUE(RunPageSetup());
  PlatformSetPrintPanelScript(("ok;file=" + pdf).c_str());
  PlugInPrint(&in());
  const auto letterPages = PdfPageSizes(pdf);
  ASSERT_FALSE(letterPages.empty());
  EXPECT_EQ(static_cast<size_t>(in().pageCount), letterPages.size());
  EXPECT_EQ((std::pair<int, int>{612, 792}), letterPages[0]);
  // The score's own A4 page on the letter sheet: shrunk to its height,
  // never stretched.
  if (!first.empty()) {
    const std::vector<uint8_t> letter = RasterisedPage(pdf, 1, folder_.File("l1"), &w, &h);
    ASSERT_EQ(612, w);
    // 792 / 841 is about 0.942. The page's height then fills the letter sheet, and its width of
    // 595 becomes about 560, inside the 612 available.
    EXPECT_LT(DifferingShare(letter, ViewPageGrey(1, w, h, 792.0 / 841)), 0.001) << "the view's page, fitted";
  }

  const std::string untouched = folder_.File("cancelled.pdf");
  // A file is named although the panel is cancelled, so the check shows that cancelling stops the
  // job before anything is written there.
  PlatformSetPrintExportFile(untouched.c_str());
  PlatformSetPrintPanelScript("cancel");
  PlugInPrint(&in());
  EXPECT_FALSE(std::filesystem::exists(untouched));
  EXPECT_EQ(0, in().printing);
  EXPECT_TRUE(alerts_.alerts.empty());
  PlatformSetPrintExportFile(nullptr);
  PlatformResetPrintSetup();
  ResetPrintSession();
}

// The sheet chosen in the page setup is the one the view lays its pages out
// on (a score without a paper of its own, as a MIDI file): A4 portrait first, letter
// landscape once chosen, and still after a restart, which reads the saved
// choice; the view's pages print as they are drawn.
TEST_F(LoadedView, TheChosenSheetIsTheViewsPage) {
  ResetPrintSession();
  PlatformResetPrintSetup();
  ScopedPrintRecord session(PrintSessionLayoutProcs());
  const std::string score = kViewMidiFixture;
  const std::string pdf = folder_.File("sheet.pdf");
  // At 300 dpi a letter sheet on its side is 3300 by 2550, and the layout's page is 300 smaller
  // each way. At 72 dpi the same sheet is 792 by 612.
  struct Case {
    const char* step;
    int pageWidth, pageHeight;    // the layout's page at 300 dpi
    int paperWidth, paperHeight;  // the view's first page at 72 dpi
  } cases[] = {
      {"loaded", 2179, 3208, 595, 842},
      {"letter landscape chosen", 3000, 2250, 792, 612},
      {"after a restart", 3000, 2250, 792, 612},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    const std::string step = c.step;
    if (step == "loaded") {
      Load(score);
    } else if (step == "letter landscape chosen") {
      PlatformSetPrintPanelScript("ok;paper=na_letter;orientation=landscape");
      PlugInMiseEnPage(&in());
    } else {
      // Acts out a restart: the document and the instance go, then the session and the setup
      // forget what they hold in memory. The letter sheet can then only come back from the saved
      // settings.
      ClosePlayerDocument();
      DisposeStaticPlayerInstance();
      ResetPrintSession();
      PlatformResetPrintSetup();
      InitPlayerInstance(nullptr);
      Load(score);
    }
    ASSERT_NE(nullptr, in().document);
    // Taken after the steps above, because a restart replaces the instance this reference points
    // into.
    const Rect& page = in().pageInformation.pageRect;
    EXPECT_EQ(c.pageWidth, page.right - page.left);
    EXPECT_EQ(c.pageHeight, page.bottom - page.top);
    ASSERT_GT(GetScorePageCount(in().document->currentScore), 0);
    // The paper's rectangle in the view is worked out by this call, so it has to come before
    // paperView is read.
    ComputePageViewPositions(in().document);
    const Rect32& paper = GetScorePage(in().document->currentScore, 0)->paperView;
    EXPECT_EQ(c.paperWidth, paper.right - paper.left);
    EXPECT_EQ(c.paperHeight, paper.bottom - paper.top);
    PlatformSetPrintPanelScript(("ok;file=" + pdf).c_str());
    PlugInPrint(&in());
    PlatformSetPrintPanelScript(nullptr);
    const auto sizes = PdfPageSizes(pdf);
    // ASSERT, because the first size is read next and the list may be empty.
    ASSERT_EQ(static_cast<size_t>(in().pageCount), sizes.size());
    EXPECT_EQ((std::pair<int, int>{c.paperWidth, c.paperHeight}), sizes[0]);
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> printed = RasterisedPage(pdf, 1, folder_.File("s1"), &w, &h);
    if (!printed.empty()) {
      EXPECT_LT(DifferingShare(printed, ViewPageGrey(1, w, h)), 0.001);
    }
  }
  EXPECT_TRUE(alerts_.alerts.empty());
  // The choice was saved to a file. It has to be removed, or later tests and runs would start with
  // letter landscape instead of A4.
  std::filesystem::remove(PrintSettingsFilePath());
  PlatformResetPrintSetup();
  ResetPrintSession();
}

}  // namespace
