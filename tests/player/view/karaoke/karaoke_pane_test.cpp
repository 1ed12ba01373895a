#include "player/view/karaoke/karaoke_pane.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engraving/page_items/image_cache.h"
#include "graphics/geometry.h"
#include "foundation/files/bundle_paths.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/resource_file.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/shapes.h"
#include "graphics/geometry.h"
#include "player/player_state.h"
#include "player/instance/measure_time_tables.h"
#include "player/instance/mixer_strips.h"
#include "player/playlist/mixer_strip.h"
#include "player/view/karaoke/karaoke_staff.h"
#include "player/view/karaoke/karaoke_walker.h"
#include "player/view/karaoke/voice_strip.h"
#include "player/view/loaded_view_fixture.h"
#include "player/view/keyboard_panel.h"
#include "player/view/view_drawing.h"
#include "player/view/view_layout.h"
#include "player/view/view_scroll_bars.h"
#include "score/document_record.h"
#include "score/instruments/instrument_table.h"
#include "score/score_resolution.h"
#include "score/time/measure_table.h"
#include "ui/text_editing/te_record.h"

namespace {

class KaraokePaneTest : public LoadedViewTest {
 protected:
  static std::string Fixture(const char* name) { return std::string(CAVELO_TEST_FIXTURES) + "/karaoke/" + name; }
  std::string Score() const override { return ReadWholeFile(Fixture("twinkle.kar")); }
  std::string FileName() const override { return "twinkle.kar"; }

  void SetUp() override {
    // The player's messages label the mix pane.
    SetApplicationFolderForTesting(std::string(CAVELO_APP_DIR) + "/");
    resources_ = OpenResFile("Cavelo Player.rsr");
    SetApplicationFolderForTesting("");
    ASSERT_GT(resources_, 0);
    RememberApplicationResourceFile(resources_);
    // Icons are drawn through the program's cache, filled from the resources.
    if (!GetImageCache()) {
      SetImageCache(reinterpret_cast<ImageCache>(NewHandleClearTagged(0, MakeTag("icch"))));
      ownCache_ = true;
    }
    LoadedViewTest::SetUp();
    ASSERT_EQ(1, in().karaokeAvailable);
    in().karaokePaneShown = 1;
    MixPaneHeightSetting = 34;
    VoiceStripHeightSetting = 64;
    MixValue = 1024;
    MixOn = 1;
    ResetHighlightState(&KaraokeHighlightState);
    KaraokeHighlightState.slideStep = kInitialSlideStep;
    DrawPageArea(&in());
    ASSERT_NE(nullptr, in().karaokeText);
  }
  void TearDown() override {
    DisposeKaraokeText(&in());
    LoadedViewTest::TearDown();
    RememberApplicationResourceFile(-1);
    if (resources_ > 0) CloseResFile(resources_);
    if (ownCache_) FreeImageCache();
  }
  int16_t resources_ = 0;
  bool ownCache_ = false;
  // The pane after enough updates at one play time for the bar to settle.
  void PlayTo(int32_t ms) {
    const int32_t tick = TimeToPlayPosition(&in(), ms);
    for (int i = 0; i < 80; ++i) UpdateKaraokeText(&in(), tick);
  }
  // The share of a rectangle's pixels in the highlight's green.
  double GreenShare(const Rect& r) const {
    int green = 0, all = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x, ++all) green += Near(At(x, y), 0x00FF00, 40) ? 1 : 0;
    return all ? static_cast<double>(green) / all : 0;
  }
  Rect SpanRectOf(int32_t start, int32_t end) const {
    RegionHandle region = TEGetHiliteRgn(start, end, in().karaokeText);
    Rect r{0, 0, 0, 0};
    CopyRegionBounds(region, &r);
    DisposeRgn(region);
    return r;
  }
  // The rectangle of a syllable's n-th appearance in the text.
  Rect SyllableRect(const char* syllable, int n = 1) const {
    const std::string text(*(*in().karaokeText)->hText, static_cast<size_t>((*in().karaokeText)->teLength));
    size_t at = text.find(syllable);
    while (--n > 0 && at != std::string::npos) at = text.find(syllable, at + 1);
    EXPECT_NE(std::string::npos, at) << syllable;
    RegionHandle region = TEGetHiliteRgn(static_cast<int32_t>(at), static_cast<int32_t>(at + std::strlen(syllable)),
                                         in().karaokeText);
    Rect r{0, 0, 0, 0};
    CopyRegionBounds(region, &r);
    DisposeRgn(region);
    return r;
  }
};

TEST_F(KaraokePaneTest, TheLowerPanesShareTheViewBelowTheBars) {
  Rect strip, text, mix, handle, track, thumb, page;
  VoiceStripRect(&in(), &strip);
  KaraokeTextRect(&in(), &text);
  ASSERT_TRUE(MixPaneRect(&in(), &mix));
  PageAreaRect(&in(), &page);
  EXPECT_EQ(in().viewTop + TopAreaHeight(&in()), strip.top);
  EXPECT_EQ(64, strip.bottom - strip.top);
  EXPECT_EQ(strip.bottom, text.top);
  EXPECT_EQ(kWidth - 14, text.right);
  EXPECT_EQ(mix.top, text.bottom);
  EXPECT_EQ(kHeight, mix.bottom);
  EXPECT_EQ(34, mix.bottom - mix.top);
  EXPECT_EQ(mix.top, page.bottom);
  MixPaneHandleRect(&in(), &handle);
  EXPECT_EQ((Rect{mix.top, mix.left, static_cast<int16_t>(mix.top + 6), static_cast<int16_t>(mix.left + 6)}).top, handle.top);
  EXPECT_EQ(6, handle.right - handle.left);
  VoiceStripHandleRect(&in(), &handle);
  EXPECT_EQ(strip.bottom, handle.bottom);
  EXPECT_EQ(6, handle.bottom - handle.top);
  MixTrackRect(&in(), &track);
  MixThumbRect(&in(), &thumb);
  EXPECT_EQ(mix.left + 18, track.left);
  EXPECT_EQ(mix.bottom - 4, track.bottom);
  EXPECT_EQ(track.left + (track.right - track.left - 44) * 1024 / 2048, thumb.left);
  EXPECT_EQ(44, thumb.right - thumb.left);
  // The keyboard panel lifts the mix pane; without karaoke there is neither pane.
  in().keyboardShown = 1;
  MixPaneRect(&in(), &mix);
  EXPECT_EQ(kHeight - GetKeyboardPanelHeight(&in()), mix.bottom);
  in().keyboardShown = 0;
  in().karaokePaneShown = 0;
  EXPECT_FALSE(MixPaneRect(&in(), &mix));
  EXPECT_EQ(0, VoiceStripHeight(&in()));
  KaraokeTextViewRect(&in(), &text);
  EXPECT_TRUE(EmptyRect(&text));
  MixPaneHandleRect(&in(), &handle);
  EXPECT_TRUE(EmptyRect(&handle));
}

TEST_F(KaraokePaneTest, TheGreenBarLightsTheSyllableHeard) {
  struct Case {
    int32_t ms;
    const char* lit;
    int n;  // its appearance in the text
    const char* dark;
    int darkN;
  };
  const Case cases[] = {{100, "Twin", 1, "won", 1}, {1600, "kle", 2, "kle", 1}, {10100, "won", 1, "Twin", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lit);
    PlayTo(c.ms);
    const Rect lit = SyllableRect(c.lit, c.n), dark = SyllableRect(c.dark, c.darkN);
    EXPECT_GT(GreenShare(lit), 0.3);
    EXPECT_LT(GreenShare(dark), 0.01);
  }
}

// The pane lights what the trace tool says is sung, and shows a countdown
// where the tool does, at each of the tool's reviewed play times.
TEST_F(KaraokePaneTest, ThePaneLightsWhatTheTraceSaysIsSung) {
  std::istringstream golden(ReadWholeFile(Fixture("twinkle-karaoke.txt")));
  int checked = 0;
  for (std::string row; std::getline(golden, row);) {
    int ms = 0, start = 0, end = 0, countdown = 0;
    const size_t close = row.rfind('"');
    if (row.empty() || row[0] == '#' || close == std::string::npos) continue;
    ASSERT_EQ(3, std::sscanf(row.c_str(), "time %d span %d %d", &ms, &start, &end)) << row;
    ASSERT_EQ(1, std::sscanf(row.c_str() + close + 1, " wait %*d countdown %d", &countdown)) << row;
    SCOPED_TRACE(row);
    PlayTo(ms);
    if (start >= 0) {
      EXPECT_EQ(start, KaraokeHighlightState.lastStart);
      EXPECT_EQ(end, KaraokeHighlightState.lastEnd);
      if (end > start) {
        Rect lit = SpanRectOf(start, end);
        EXPECT_GT(GreenShare(lit), 0.3);
      }
    }
    EXPECT_EQ(countdown >= 0, !EmptyRect(&in().countdownRect));
    ++checked;
  }
  EXPECT_GE(checked, 15);
}

TEST_F(KaraokePaneTest, AWaitOfMoreThanFiveSecondsShowsACountdownBox) {
  PlayTo(4100);  // 4900 ms before the second line
  EXPECT_EQ(0, in().countdownStart);
  EXPECT_TRUE(EmptyRect(&in().countdownRect));
  PlayTo(13000);  // 5001 ms before the third line
  EXPECT_EQ(5001, in().countdownStart);
  ASSERT_FALSE(EmptyRect(&in().countdownRect));
  const Rect box = in().countdownRect;
  EXPECT_TRUE(Near(At(box.left, (box.top + box.bottom) / 2), 0x00C000, 40));
  PlayTo(18100);  // the line has come: the box goes
  EXPECT_EQ(0, in().countdownStart);
  EXPECT_TRUE(EmptyRect(&in().countdownRect));
  EXPECT_FALSE(Near(At(box.left, (box.top + box.bottom) / 2), 0x00C000, 40));
}

TEST_F(KaraokePaneTest, TheMixPaneAtItsFullAndItsSmallestHeight) {
  struct Case {
    int16_t height;
    uint32_t background;
  };
  for (const Case& c : {Case{34, 0x000060}, Case{8, 0xFDFDDF}}) {
    MixPaneHeightSetting = c.height;
    LayOutKaraokeText(&in());
    DrawPageArea(&in());
    Rect mix;
    ASSERT_TRUE(MixPaneRect(&in(), &mix));
    EXPECT_EQ(c.height, mix.bottom - mix.top);
    EXPECT_TRUE(Near(At(mix.right - 3, mix.top + 2), c.background, 8)) << c.height;
    EXPECT_EQ(0x000060u, in().cornerColour);
    ExpectPortMatchesPicture(Fixture(("mix-pane-" + std::to_string(c.height) + ".png").c_str()));
  }
}

// Both grab handles show the grip (icon 3012): its ridges over the pane's
// own colour, where a missing icon would leave a square of one colour.
TEST_F(KaraokePaneTest, TheGrabHandlesShowTheGrip) {
  struct Case {
    const char* what;
    void (*rect)(const PlayerInstance*, Rect*);
    uint32_t under;  // the pane's colour beside the handle
  };
  const Case cases[] = {{"the voice strip's", VoiceStripHandleRect, 0xFFFFFF},
                        {"the mix pane's", MixPaneHandleRect, 0x000060}};
  for (const Case& c : cases) {
    Rect handle;
    c.rect(&in(), &handle);
    ASSERT_EQ(6, handle.right - handle.left) << c.what;
    ASSERT_EQ(6, handle.bottom - handle.top) << c.what;
    int ridge = 0, ground = 0;
    for (int y = handle.top; y < handle.bottom; ++y)
      for (int x = handle.left; x < handle.right; ++x) (Near(At(x, y), c.under, 24) ? ground : ridge)++;
    EXPECT_GE(ridge, 3) << c.what;
    EXPECT_GE(ground, 6) << c.what;
  }
}

// The keyboard's grip dragged in karaoke mode: the lyrics are laid out
// again above it, and it never takes the voice strip's, the mix pane's or
// the lyrics' last 64 pixels.
TEST_F(KaraokePaneTest, TheKeyboardsGripLeavesTheKaraokePanesTheirPlace) {
  const int16_t saved = KeyboardPanelHeight;
  in().keyboardShown = 1;
  LayOutLowerPanes(&in());
  const int32_t bottom = ViewWindowBottom(&in());
  const int32_t room = bottom - in().viewTop - TopAreaHeight(&in()) - GetKaraokePaneHeight(&in()) -
                       GetMixSliderPaneHeight(&in());
  ASSERT_EQ(64, GetKaraokePaneHeight(&in()));
  ASSERT_EQ(34, GetMixSliderPaneHeight(&in()));
  struct Case {
    const char* what;
    int16_t mouse;
    int32_t keyboard;
  };
  const Case cases[] = {{"a drag to the middle", static_cast<int16_t>(bottom - 150), 150},
                        {"past the top", -500, room - 64},
                        {"past the bottom", 30000, kMinimumKeyboardPanelHeight}};
  for (const Case& c : cases) {
    SetKeyboardPanelHeightFromMouse(&in(), c.mouse, 0);
    EXPECT_EQ(c.keyboard, KeyboardPanelHeight) << c.what;
    const Rect view = (*in().karaokeText)->viewRect;
    EXPECT_EQ(bottom - c.keyboard - GetMixSliderPaneHeight(&in()), view.bottom) << c.what;
    EXPECT_EQ(room - c.keyboard, view.bottom - view.top) << c.what;
  }
  // Hidden, the panes take no height.
  in().karaokePaneShown = 0;
  EXPECT_EQ(0, GetKaraokePaneHeight(&in()));
  EXPECT_EQ(0, GetMixSliderPaneHeight(&in()));
  in().karaokePaneShown = 1;
  in().keyboardShown = 0;
  KeyboardPanelHeight = saved;
  LayOutLowerPanes(&in());
}

TEST_F(KaraokePaneTest, ThePaneAtThreePlayTimes) {
  for (int32_t ms : {100, 1600, 13000}) {
    PlayTo(ms);
    ExpectPortMatchesPicture(Fixture(("pane-" + std::to_string(ms) + ".png").c_str()));
  }
}

TEST_F(KaraokePaneTest, TheMixPanesLabelsAreThePlayersMessages) {
  for (int16_t i : {2, 3, 4}) EXPECT_STRNE("", GetPlayerMessageString(i)) << i;
}

TEST_F(KaraokePaneTest, TheMixFadesTheSungStripAgainstTheOthers) {
  Handle strips = NewHandleClearTagged(2 * static_cast<int32_t>(sizeof(MixerStrip)), MakeTag("mixe"));
  ASSERT_NE(nullptr, strips);
  in().mixerStrips = strips;
  auto* s = reinterpret_cast<MixerStrip*>(*strips);
  s[0].staffNumber = 0;  // the sung copy of the tune
  s[1].staffNumber = 1;
  s[0].savedVolume = s[1].savedVolume = 100;
  // Staff 1 plays the part the copy sings, which follows the voice (the
  // accompanied file's test): without that link it is an accompaniment.
  StaffHandle sung = FindKaraokeStaff(&in());
  ASSERT_EQ(sung, (*in().document->currentScore)->staves[0]);
  const StaffHandle played = (*sung)->singsPartOf;
  ASSERT_EQ(played, (*in().document->currentScore)->staves[1]);
  (*sung)->singsPartOf = nullptr;
  struct Case {
    int16_t value;
    int16_t sung, other;
  };
  for (const Case& c : {Case{0, 0, 100}, Case{1024, 100, 100}, Case{2047, 100, 0}}) {
    MixValue = c.value;
    ASSERT_TRUE(ApplyMix(&in()));
    EXPECT_EQ(c.sung, s[0].volume) << c.value;
    EXPECT_EQ(c.other, s[1].volume) << c.value;
  }
  (*sung)->singsPartOf = played;
  MixValue = 0;
  ASSERT_TRUE(ApplyMix(&in()));
  EXPECT_EQ(0, s[1].volume);
  MixOn = 0;
  EXPECT_FALSE(ApplyMix(&in()));
  in().mixerStrips = nullptr;
  DisposeHandle(strips);
}

// The panes follow the instance: new view bounds lay the text out again,
// and strips built anew (another tune, the list's entry) take the mix.
TEST_F(KaraokePaneTest, NewViewBoundsLayTheTextOutAgain) {
  InstallKaraokeFollowers();
  const Rect before{in().viewTop, in().viewLeft, in().hostView->viewBottom, in().hostView->viewRight};
  const int32_t lines = (*in().karaokeText)->nLines;
  struct Case {
    int16_t right, bottom;
  };
  for (const Case& c : {Case{200, 400}, Case{kWidth, kHeight}}) {
    const Rect bounds{before.top, before.left, c.bottom, c.right};
    SetPlayerViewBounds(&bounds);
    Rect want;
    KaraokeTextRect(&in(), &want);
    const Rect got = (*in().karaokeText)->viewRect;
    EXPECT_EQ(c.right - 14, got.right) << c.right;
    EXPECT_EQ(want.bottom, got.bottom) << c.right;
    EXPECT_EQ(want.right, (*in().karaokeText)->destRight) << "the lines wrap at the new width";
  }
  SetPlayerViewBounds(&before);
  EXPECT_EQ(lines, (*in().karaokeText)->nLines);
  UninstallKaraokeFollowers();
}

TEST_F(KaraokePaneTest, StripsBuiltInKaraokeModeTakeTheMix) {
  InstallKaraokeFollowers();
  for (int16_t value : {0, 2047}) {
    MixValue = value;
    ReleaseMixerStrips(&in());
    ASSERT_TRUE(BuildMixerStrips(&in()));
    const int32_t count = CountMixerStrips(&in());
    ASSERT_GT(count, 0);
    std::vector<int16_t> built;
    MixerStrip* strips = GetMixerStrips(&in());
    int faded = 0;
    for (int32_t i = 0; i < count; ++i) {
      built.push_back(strips[i].volume);
      faded += strips[i].volume < strips[i].savedVolume ? 1 : 0;
      strips[i].volume = strips[i].savedVolume;
    }
    // The file is its tune alone: 0 silences the voice and the melody it
    // doubles; 2047 finds no accompaniment to silence.
    EXPECT_EQ(faded > 0, value == 0) << "only 0 silences a side here: " << value;
    ASSERT_TRUE(ApplyMix(&in()));
    strips = GetMixerStrips(&in());
    for (int32_t i = 0; i < count; ++i) EXPECT_EQ(strips[i].volume, built[static_cast<size_t>(i)]) << i;
  }
  UninstallKaraokeFollowers();
  MixValue = 1024;
}

TEST_F(KaraokePaneTest, ASelectionPlaysItsSyllablesAndAClickWithoutOneClearsTheRange) {
  const std::string text(*(*in().karaokeText)->hText, static_cast<size_t>((*in().karaokeText)->teLength));
  // From inside the second line's "won" to the middle of its "what".
  const int32_t from = static_cast<int32_t>(text.find("won") + 1), to = static_cast<int32_t>(text.find("what") + 2);
  ASSERT_TRUE(ApplyKaraokeSelection(&in(), from, to));
  EXPECT_EQ(TimeToPlayPosition(&in(), 10000), in().rangeStartTick);  // "won" sings at 10 s
  // "what" sings from 11 s for a quarter note: the range ends with it.
  EXPECT_EQ(TimeToPlayPosition(&in(), 11500) - 1, in().rangeEndTick);
  EXPECT_EQ(1, in().loopPlayback);
  EXPECT_EQ(-1, in().loopStartMeasure);
  ASSERT_TRUE(ApplyKaraokeSelection(&in(), 5, 5));
  EXPECT_EQ(0, in().rangeStartTick);
  EXPECT_EQ(0, in().rangeEndTick);
  EXPECT_EQ(0, in().loopPlayback);
  // Without a range an empty click changes nothing but the repeat flag.
  in().loopPlayback = 1;
  ASSERT_TRUE(ApplyKaraokeSelection(&in(), 5, 5));
  EXPECT_EQ(0, in().rangeEndTick);
  EXPECT_EQ(0, in().loopPlayback);
  // A selection past the words finds no syllable and leaves the range alone.
  EXPECT_FALSE(ApplyKaraokeSelection(&in(), static_cast<int32_t>(text.size()) + 3, static_cast<int32_t>(text.size()) + 9));
  EXPECT_EQ(0, in().rangeEndTick);
}

TEST_F(KaraokePaneTest, TheMixSwitchFlipsAndATrackClickCentresTheThumbOnTheMouse) {
  Rect sw, track, thumb;
  MixSwitchRect(&in(), &sw);
  ASSERT_FALSE(EmptyRect(&sw));
  ASSERT_TRUE(ClickMixPane(&in(), Point{static_cast<int16_t>(sw.top + 2), static_cast<int16_t>(sw.left + 2)}));
  EXPECT_EQ(0, MixOn);
  ASSERT_TRUE(ClickMixPane(&in(), Point{static_cast<int16_t>(sw.top + 2), static_cast<int16_t>(sw.left + 2)}));
  EXPECT_EQ(1, MixOn);
  MixTrackRect(&in(), &track);
  const int16_t v = static_cast<int16_t>((track.top + track.bottom) / 2);
  ASSERT_TRUE(ClickMixPane(&in(), Point{v, static_cast<int16_t>(track.left + 22)}));
  EXPECT_EQ(0, MixValue);
  in().dragCallback = nullptr;
  ASSERT_TRUE(ClickMixPane(&in(), Point{v, static_cast<int16_t>(track.right - 1)}));
  EXPECT_EQ(kMixValueMaximum, MixValue);
  in().dragCallback = nullptr;
  // A press on the thumb keeps it where it is.
  MixThumbRect(&in(), &thumb);
  ASSERT_TRUE(ClickMixPane(&in(), Point{v, static_cast<int16_t>(thumb.left + 5)}));
  EXPECT_EQ(kMixValueMaximum, MixValue);
  in().dragCallback = nullptr;
  Rect text;
  KaraokeTextRect(&in(), &text);
  EXPECT_FALSE(ClickMixPane(&in(), Point{static_cast<int16_t>(text.top + 5), static_cast<int16_t>(text.left + 5)}));
}

TEST(KaraokeHandles, DraggedHeightsStayInTheirBounds) {
  struct Case {
    int16_t atClick, clickV, mouseV, most;
    int16_t strip, mix;
  };
  const Case cases[] = {{64, 100, 120, 300, 84, 44},  {64, 100, 0, 300, 8, 64},  {34, 200, 400, 300, 234, 8},
                        {64, 100, 900, 300, 300, 8},  {20, 50, 45, 4, 8, 25}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.strip, DraggedVoiceStripHeight(c.atClick, c.clickV, c.mouseV, c.most)) << c.mouseV;
    EXPECT_EQ(c.mix, DraggedMixPaneHeight(c.atClick, c.clickV, c.mouseV)) << c.mouseV;
  }
}

TEST_F(KaraokePaneTest, ATextTallerThanItsViewScrollsByItsBar) {
  UpdateKaraokeScrollLimits(&in());
  EXPECT_EQ(-1, in().scrollLimitH);
  EXPECT_EQ(0, in().scrollLimitV);  // three lines fit the pane
  // Large words, and a tall voice strip leaving them a view of a line and a half.
  in().karaokeTextScale = 4.0f;
  OpenKaraokeText(&in());
  ASSERT_NE(nullptr, in().karaokeText);
  Rect strip;
  VoiceStripRect(&in(), &strip);
  const int32_t lineHeight = static_cast<int32_t>(TEGetHeight(1, 1, in().karaokeText));
  VoiceStripHeightSetting = static_cast<int16_t>(kHeight - 34 - strip.top - lineHeight * 3 / 2);
  LayOutKaraokeText(&in());
  ASSERT_GT(in().scrollLimitV, 0);
  Rect bar, text;
  GetScrollBarRect(&in(), false, &bar);
  KaraokeTextRect(&in(), &text);
  EXPECT_EQ(text.top, bar.top);
  EXPECT_EQ(text.bottom, bar.bottom);
  EXPECT_EQ(text.right, bar.left);
  const int32_t top = (*in().karaokeText)->destTop;
  // Below the thumb: a page down, the text moves up by the view's height or to its end.
  ASSERT_TRUE(ClickKaraokeScrollBar(&in(), Point{static_cast<int16_t>(bar.bottom - 15), static_cast<int16_t>(bar.left + 7)}));
  EXPECT_GT(in().scrollPosV, 0);
  EXPECT_LT((*in().karaokeText)->destTop, top);
  const int32_t position = in().scrollPosV;
  ScrollPositionFromKaraokeText(&in());
  EXPECT_EQ(position, in().scrollPosV);
  // The up arrow moves it back a step; outside the bar nothing is taken.
  ASSERT_TRUE(ClickKaraokeScrollBar(&in(), Point{static_cast<int16_t>(bar.top + 3), static_cast<int16_t>(bar.left + 7)}));
  EXPECT_LT(in().scrollPosV, position);
  EXPECT_FALSE(ClickKaraokeScrollBar(&in(), Point{static_cast<int16_t>(bar.top + 3), static_cast<int16_t>(bar.left - 3)}));

  // Moves along the bar: each within 0..the limit, the text following, the
  // answer how far it went; none while the page view is hidden.
  const int32_t limit = in().scrollLimitV;
  in().pageViewShown = 0;
  EXPECT_EQ(0, ScrollKaraokeText(&in(), 1));
  in().pageViewShown = 1;
  struct Move {
    const char* what;
    int32_t from, delta, to;
  };
  const Move moves[] = {
      {"one unit down", 0, 1, 1},          {"past the end", 1, 1 << 30, limit}, {"at the end", limit, 5, limit},
      {"back past the start", limit, -(1 << 30), 0}, {"at the start", 0, -1, 0},
  };
  for (const Move& m : moves) {
    in().scrollPosV = m.from;
    PlaceKaraokeTextAtScroll(&in());
    const int32_t before = (*in().karaokeText)->destTop;
    EXPECT_EQ(m.to - m.from, ScrollKaraokeText(&in(), m.delta)) << m.what;
    EXPECT_EQ(m.to, in().scrollPosV) << m.what;
    if (m.to > m.from) {
      EXPECT_LT((*in().karaokeText)->destTop, before) << m.what;
    } else if (m.to < m.from) {
      EXPECT_GT((*in().karaokeText)->destTop, before) << m.what;
    }
    // The bar read back from the text stands where the move left it.
    RefreshKaraokeScrollBar(&in());
    EXPECT_EQ(m.to, in().scrollPosV) << m.what;
  }
  // The wheel over the pane scrolls the lyrics: a step down, then back up.
  in().scrollPosV = 0;
  PlaceKaraokeTextAtScroll(&in());
  EXPECT_TRUE(ScrollViewByWheel(&in(), -1));
  EXPECT_GT(in().scrollPosV, 0);
  EXPECT_TRUE(ScrollViewByWheel(&in(), 1));
  EXPECT_EQ(0, in().scrollPosV);
  EXPECT_FALSE(ScrollViewByWheel(&in(), 1)) << "nothing above the start";
  // A text that fits its view has nothing to scroll.
  in().karaokeTextScale = 1.0f;
  VoiceStripHeightSetting = 64;
  OpenKaraokeText(&in());
  ASSERT_EQ(0, in().scrollLimitV);
  EXPECT_EQ(0, ScrollKaraokeText(&in(), 10));
  EXPECT_FALSE(ScrollViewByWheel(&in(), -1));
}

// A karaoke file with an accompaniment: its words are sung by a copy of the
// melody, which the file also plays on a piano staff of its own, over a bass.
class AccompaniedKaraokeMix : public LoadedViewTest {
 protected:
  std::string Score() const override {
    return ReadWholeFile(std::string(CAVELO_TEST_FIXTURES) + "/karaoke/rowboat.kar");
  }
  std::string FileName() const override { return "rowboat.kar"; }
  void TearDown() override {
    ReleaseMixerStrips(&in());
    in().karaokePaneShown = 0;
    MixOn = savedMixOn_;
    MixValue = savedMixValue_;
    LoadedViewTest::TearDown();
  }
  const uint8_t savedMixOn_ = MixOn;
  const int16_t savedMixValue_ = MixValue;
};

TEST_F(AccompaniedKaraokeMix, EachEndSilencesEveryStaffOfItsSide) {
  ASSERT_EQ(1, in().karaokeAvailable);
  in().karaokePaneShown = 1;
  MixOn = 1;
  ASSERT_TRUE(BuildMixerStrips(&in()));
  ScoreHandle score = in().document->currentScore;
  ASSERT_EQ(3, (*score)->staffCount);
  ASSERT_EQ(3, CountMixerStrips(&in()));
  // The bass is named from its program; the other two staves carry the tune.
  int32_t bass = -1;
  for (int32_t i = 0; i < 3; ++i)
    if (std::string((*(*score)->staves[i])->name) == "Acoustic Bass") bass = i;
  ASSERT_GE(bass, 0);
  const MixerStrip* strips = GetMixerStrips(&in());
  struct Case {
    int16_t value;
    bool tuneSilent, bassSilent;
  };
  for (const Case& c : {Case{0, true, false}, Case{1024, false, false}, Case{2047, false, true}}) {
    MixValue = c.value;
    ASSERT_TRUE(ApplyMix(&in()));
    for (int32_t i = 0; i < 3; ++i) {
      const MixerStrip& strip = strips[i];
      StaffHandle staff = (*score)->staves[strip.staffNumber];
      const bool silent = strip.staffNumber == bass ? c.bassSilent : c.tuneSilent;
      const int16_t expected = silent ? 0 : strip.savedVolume;
      ASSERT_GT(strip.savedVolume, 0);
      EXPECT_EQ(expected, (*staff)->volume) << "mix " << c.value << ", staff " << strip.staffNumber;
      // A sung voice is computed at its instrument's level.
      if (const InstrumentRecord* r = GetScoreInstrument(score, (*staff)->instrumentIndex)) {
        EXPECT_EQ(expected, r->volume) << "mix " << c.value << ", staff " << strip.staffNumber;
      }
    }
  }
}

}  // namespace

namespace {

TEST(VoiceStripPlace, TheLineStandsStillForHalfAStripThenTheCursorStaysInTheMiddle) {
  struct Case {
    int32_t x, width;
    VoiceStripPlace want;
  };
  const Case cases[] = {
      {0, 640, {0, 0}},     {100, 640, {0, 100}},   {319, 640, {0, 319}},
      {320, 640, {0, 320}}, {321, 640, {1, 320}},   {5000, 640, {4680, 320}},
      {7, 9, {3, 4}},       {-5, 640, {0, -5}},
  };
  for (const Case& c : cases) {
    const VoiceStripPlace got = PlaceVoiceStrip(c.x, c.width);
    EXPECT_EQ(c.want.left, got.left) << c.x << " in " << c.width;
    EXPECT_EQ(c.want.cursor, got.cursor) << c.x << " in " << c.width;
  }
}

class VoiceStripTest : public KaraokePaneTest {
 protected:
  Rect Strip() const {
    Rect r;
    VoiceStripRect(&in(), &r);
    return r;
  }
  StaffHandle Staff() const { return FindKaraokeStaff(&in()); }
  ScoreHandle TheScore() const { return in().document->currentScore; }
  // The first play tick whose line position is at least x.
  int32_t TickAtLineX(int32_t x) const {
    int32_t low = 0, high = 1 << 24;
    while (low < high) {
      const int32_t mid = low + (high - low) / 2;
      if (VoiceStripLineX(TheScore(), Staff(), mid) < x) low = mid + 1;
      else high = mid;
    }
    return low;
  }
  int32_t CursorColumn() const {
    const Rect s = Strip();
    const int y = s.bottom - 3;  // below the music, where only the cursor is
    for (int x = s.left + 6; x < s.right; ++x)
      if (Near(At(x, y), 0x7F7FFF, 40)) return x;
    return -1;
  }
  std::vector<uint32_t> Column(int x) const {
    const Rect s = Strip();
    std::vector<uint32_t> c;
    for (int y = s.top; y < s.bottom; ++y) c.push_back(At(x, y));
    return c;
  }
  int InkIn(int x0, int x1) const {
    const Rect s = Strip();
    int n = 0;
    for (int y = s.top; y < s.bottom; ++y)
      for (int x = x0; x < x1; ++x) n += Dark(At(x, y)) ? 1 : 0;
    return n;
  }
};

TEST_F(VoiceStripTest, TheSungStaffIsDrawnInTheStripWithTheCursorOverIt) {
  DrawVoiceStrip(&in(), true, 0);
  const Rect s = Strip();
  EXPECT_GT(InkIn(s.left, s.right), 200) << "staff lines, clef and notes";
  const int cursor = CursorColumn();
  EXPECT_EQ(s.left + VoiceStripLineX(TheScore(), Staff(), 0), cursor) << "at the tune's start, from the left";
  // Blended over the white: light blue, the music under it still showing.
  EXPECT_TRUE(Near(At(cursor, s.bottom - 3), 0x7F7FFF, 40));
}

TEST_F(VoiceStripTest, BeforeHalfAStripTheMusicStandsStillAndAfterItScrollsUnderTheCursor) {
  const Rect s = Strip();
  const int32_t half = (s.right - s.left) / 2;
  // Two times in the first half: the same music, the cursor further right.
  const int32_t early1 = TickAtLineX(120), early2 = TickAtLineX(220);
  DrawVoiceStrip(&in(), true, early1);
  const int c1 = CursorColumn();
  std::vector<std::vector<uint32_t>> before;
  for (int x = s.left; x < s.right; ++x) before.push_back(Column(x));
  DrawVoiceStrip(&in(), true, early2);
  const int c2 = CursorColumn();
  EXPECT_GT(c2, c1 + 50);
  int changed = 0;
  for (int x = s.left; x < s.right; ++x)
    if (std::abs(x - c1) > 2 && std::abs(x - c2) > 2) changed += Column(x) != before[static_cast<size_t>(x - s.left)];
  EXPECT_EQ(0, changed) << "the line does not move before half a strip";
  // Two times past it: the cursor in the middle, the music moved left by
  // the line's distance between them.
  const int32_t late1 = TickAtLineX(half + 150), late2 = TickAtLineX(half + 250);
  const int32_t dx = VoiceStripLineX(TheScore(), Staff(), late2) - VoiceStripLineX(TheScore(), Staff(), late1);
  ASSERT_GT(dx, 50);
  DrawVoiceStrip(&in(), true, late1);
  EXPECT_EQ(s.left + half, CursorColumn());
  std::vector<std::vector<uint32_t>> first;
  for (int x = s.left; x < s.right; ++x) first.push_back(Column(x));
  DrawVoiceStrip(&in(), true, late2);
  EXPECT_EQ(s.left + half, CursorColumn());
  int same = 0, compared = 0;
  // Right of the header the strip kept at the left edge, clear of the cursor.
  for (int x = s.left + 80 + static_cast<int>(dx); x < s.right; ++x) {
    if (std::abs(x - (s.left + half)) <= 2 || std::abs(x - dx - (s.left + half)) <= 2) continue;
    ++compared;
    same += Column(static_cast<int>(x - dx)) == first[static_cast<size_t>(x - s.left)];
  }
  EXPECT_GT(same, compared * 98 / 100) << "the music scrolled by " << dx;
  // The clef and key stay at the left edge once the start has gone by.
  EXPECT_GT(InkIn(s.left, s.left + 30), 40);
}

TEST_F(VoiceStripTest, TheLineIsDrawnOnceAndTheStaffAndScoreGetTheirStateBack) {
  StaffHandle staff = Staff();
  ScoreHandle score = TheScore();
  const Rect frame = (*staff)->frame;
  const StaffGeometry geometry = (*staff)->geometry;
  const int32_t mode = (*score)->scoreViewMode;
  const int16_t resolution = GetResolution();
  DrawVoiceStrip(&in(), true, 0);
  const int32_t builds = StaffStripCacheBuilds();
  for (int32_t tick = 10, end = TickAtLineX(400); tick < end; tick += end / 60) DrawVoiceStrip(&in(), false, tick);
  EXPECT_EQ(builds, StaffStripCacheBuilds()) << "a few strips of music come from one drawing";
  EXPECT_EQ(mode, (*score)->scoreViewMode);
  EXPECT_EQ(resolution, GetResolution());
  EXPECT_EQ(frame.top, (*staff)->frame.top);
  EXPECT_EQ(frame.left, (*staff)->frame.left);
  EXPECT_EQ(frame.bottom, (*staff)->frame.bottom);
  EXPECT_EQ(frame.right, (*staff)->frame.right);
  EXPECT_EQ(0, std::memcmp(&geometry, &(*staff)->geometry, sizeof geometry));
  // A new text (another staff, a new document) draws the line again.
  OpenKaraokeText(&in());
  DrawVoiceStrip(&in(), true, 0);
  EXPECT_EQ(builds + 1, StaffStripCacheBuilds());
}

// A strip wider than the cached line's usual width, and one too low for
// the staff: drawn within their rectangle, never outside it.
TEST_F(VoiceStripTest, WideAndLowStripsStayInsideTheirRectangles) {
  struct Case {
    int16_t width, height;
    bool ink;
  };
  for (const Case& c : {Case{9000, 64, true}, Case{300, 9, true}, Case{40, 64, true}}) {
    GWorldPtr port = NewGWorld(static_cast<int16_t>(c.width + 20), static_cast<int16_t>(c.height + 20), 32);
    ASSERT_NE(nullptr, port);
    GraphicsPort* saved = GetCurrentPort();
    SetGWorld(port);
    const Rect all{0, 0, static_cast<int16_t>(c.height + 20), static_cast<int16_t>(c.width + 20)};
    const RGBColor grey{0x8080, 0x8080, 0x8080};
    RGBForeColor(&grey);
    PaintRect(&all);
    const Rect strip{10, 10, static_cast<int16_t>(10 + c.height), static_cast<int16_t>(10 + c.width)};
    DrawStaffStrip(TheScore(), Staff(), 72, &strip, TickAtLineX(c.width), 0xFFFFFF, 0x0000FF);
    int outside = 0, ink = 0;
    for (int y = 0; y < c.height + 20; ++y)
      for (int x = 0; x < c.width + 20; ++x) {
        const uint32_t p = PixelAt(port, x, y);
        const bool in = x >= 10 && x < 10 + c.width && y >= 10 && y < 10 + c.height;
        if (!in) outside += Near(p, 0x808080, 2) ? 0 : 1;
        else ink += Dark(p) ? 1 : 0;
      }
    SetGWorld(saved);
    DisposeGWorld(port);
    EXPECT_EQ(0, outside) << c.width << " x " << c.height;
    EXPECT_EQ(c.ink, ink > 0) << c.width << " x " << c.height;
    DisposeStaffStripCache();
  }
}

TEST_F(VoiceStripTest, TheStripBeforeAndAfterHalfItsWidthOfMusic) {
  const Rect s = Strip();
  struct Case {
    const char* name;
    int32_t lineX;
  };
  for (const Case& c : {Case{"voice-strip-start", 200}, Case{"voice-strip-scrolled", (s.right - s.left) / 2 + 400}}) {
    DrawVoiceStrip(&in(), true, TickAtLineX(c.lineX));
    ExpectPortMatchesPicture(Fixture((std::string(c.name) + ".png").c_str()));
  }
}

}  // namespace
