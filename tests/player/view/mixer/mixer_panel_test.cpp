// The mixer panel: its place and rows for a page area, the meters' fill,
// the bars' values under the mouse, the hover texts in every language, and
// the panel drawn over a loaded three-staff score against its reviewed
// picture.
#include "player/view/mixer/mixer_panel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/files/bundle_paths.h"
#include "foundation/resources/language.h"
#include "foundation/resources/resource_file.h"
#include "player/instance/mixer_strips.h"
#include "player/instance/player_instance.h"
#include "player/player_state.h"
#include "player/view/loaded_view_fixture.h"
#include "player/view/view_drawing.h"
#include "player/view/view_layout.h"
#include "score/score_record.h"
#include "score/staff_record.h"
#include "score/structure/staff_groups.h"
#include "support/score_builder.h"
#include "support/score_native_writer.h"

namespace {

int Height(const Rect& r) { return r.bottom - r.top; }
int Width(const Rect& r) { return r.right - r.left; }

TEST(MixerPlacement, ThePanelFitsItsRowsOrScrollsInsideTheArea) {
  struct Case {
    Rect area;
    int32_t rows;
    int16_t storedW, storedH, dragH, dragV;
    int wantW, wantH, wantRows;
  };
  const Case cases[] = {
      {{0, 0, 400, 600}, 3, 0, 0, 0, 0, 200, 28 * 3 + 60, 3},        // fits, 200 wide
      {{0, 0, 400, 150}, 3, 0, 0, 0, 0, 150, 28 * 3 + 60, 3},        // narrower area
      {{0, 0, 200, 600}, 10, 0, 0, 0, 0, 200, 200, (200 - 60) / 28},  // too many rows: scrolls
      {{0, 0, 400, 600}, 10, 300, 250, 0, 0, 300, 250, (250 - 87) / 28},
      {{0, 0, 400, 600}, 2, 300, 250, 0, 0, 300, 250, 2},            // the stored size shows no more rows than there are
      {{0, 0, 80, 600}, 1, 0, 0, 0, 0, 200, 116, 0},                 // at least 116 high
  };
  for (const Case& c : cases) {
    MixerPanelState state{};
    state.storedWidth = c.storedW;
    state.storedHeight = c.storedH;
    const MixerPlacement p = PlaceMixer(c.area, c.rows, state);
    EXPECT_EQ(Width(p.panel), c.wantW) << c.rows;
    if (c.wantH <= Height(c.area)) {
      EXPECT_EQ(Height(p.panel), c.wantH) << c.rows;
      EXPECT_GE(p.panel.top, c.area.top);
      EXPECT_LE(p.panel.bottom, c.area.bottom);
    } else {
      EXPECT_EQ(Height(p.panel), c.wantH);  // the top moves up to keep the least height
      EXPECT_EQ(p.panel.bottom, c.area.bottom);
    }
    EXPECT_EQ(p.visibleRows, c.wantRows) << c.rows;
  }
}

TEST(MixerPlacement, ADraggedPanelStaysInsideTheArea) {
  const Rect area{20, 10, 420, 610};
  struct Case {
    int16_t dragH, dragV;
  };
  for (const Case c : {Case{0, 0}, Case{30000, 0}, Case{-30000, 0}, Case{0, -30000}, Case{0, 30000}, Case{50, 40}}) {
    MixerPanelState state{};
    state.dragH = c.dragH;
    state.dragV = c.dragV;
    const MixerPlacement p = PlaceMixer(area, 4, state);
    EXPECT_GE(p.panel.left, area.left) << c.dragH;
    EXPECT_LE(p.panel.right, area.right) << c.dragH;
    EXPECT_GE(p.panel.top, area.top) << c.dragV;
    EXPECT_LE(p.panel.bottom, area.bottom) << c.dragV;
    EXPECT_GE(Height(p.panel), 116);
  }
  MixerPanelState moved{};
  moved.dragH = 50;
  moved.dragV = 40;
  const Rect centred = PlaceMixer(area, 4, MixerPanelState{}).panel;
  const Rect shifted = PlaceMixer(area, 4, moved).panel;
  EXPECT_EQ(shifted.left - centred.left, 50);
  EXPECT_EQ(shifted.top - centred.top, 40);
}

TEST(MixerMeters, ALevelAboveFullScaleDrawsAFullRedMeter) {
  const Rect meter{100, 4, 122, 8};  // 22 high
  struct Case {
    int32_t level;
    int litHeight;
    bool red;
  };
  const Case cases[] = {{0, 0, false},   {-40, 0, false}, {100, 11, false},
                        {200, 22, false}, {201, 22, true}, {100000, 22, true}};
  for (const Case& c : cases) {
    Rect lit;
    EXPECT_EQ(MixerMeterFill(meter, c.level, &lit), c.red) << c.level;
    EXPECT_EQ(Height(lit), c.litHeight) << c.level;
    EXPECT_EQ(lit.bottom, meter.bottom);
    EXPECT_EQ(lit.left, meter.left);
    EXPECT_EQ(lit.right, meter.right);
  }
}

TEST(MixerBars, TheMouseGivesVolumeAndPanWithinTheirRanges) {
  const Rect bar{0, 100, 8, 227};  // 127 wide
  struct Case {
    int16_t h;
    int32_t volume, pan;
  };
  const Case cases[] = {{50, 0, 0},       {100, 0, 0},     {227, 127, 128}, {400, 127, 128},
                        {164, 64, 68},    {-32768, 0, 0},  {32767, 127, 128}};
  for (const Case& c : cases) {
    EXPECT_EQ(MixerVolumeAt(bar, c.h), c.volume) << c.h;
    EXPECT_EQ(MixerPanAt(bar, c.h), c.pan) << c.h;
  }
  const Rect empty{0, 100, 8, 100};
  EXPECT_EQ(MixerVolumeAt(empty, 120), 0);
  EXPECT_EQ(MixerPanAt(empty, 120), 64);
}

TEST(MixerHelp, EachPartOfThePanelHasItsText) {
  const Rect m{100, 100, 300, 300};
  struct Case {
    Point p;
    bool joined;
    int16_t item;
  };
  const Case cases[] = {
      {{150, 150}, true, 1},  {{290, 105}, true, 2}, {{105, 150}, true, 3},
      {{290, 290}, true, 4},  {{120, 285}, true, 5}, {{120, 285}, false, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(MixerHelpItem(m, c.joined, c.p), c.item) << c.p.h << "," << c.p.v;
  const int16_t want[8] = {320, 321, 321, 322, 323, 321, 321, 324};
  for (int16_t language = 0; language < 8; ++language) EXPECT_EQ(MixerHelpListId(language), want[language]);
}

// Three named staves, each playing its own pitch.
std::string ThreeStaffScore() {
  ScoreBuilder b;
  b.Measures(2);
  StaffHandle s[3] = {b.AddStaff(), b.AddStaff(), b.AddStaff()};
  const char* names[] = {"Right hand", "Left hand", "Violin"};
  for (int i = 0; i < 3; ++i) {
    std::snprintf((*s[i])->name, sizeof (*s[i])->name, "%s", names[i]);
    b.Note(s[i], 0, 60 + 7 * i, 40320);
  }
  b.Refresh();
  const std::vector<uint8_t> bytes = WriteNativeFile(b.document(), false);
  return std::string(bytes.begin(), bytes.end());
}

class MixerPanelDrawing : public LoadedViewTest {
 protected:
  std::string Score() const override { return ThreeStaffScore(); }
  void SetUp() override {
    LoadedViewTest::SetUp();
    if (HasFatalFailure()) return;
    SetApplicationFolderForTesting(std::string(CAVELO_APP_DIR) + "/");
    file_ = OpenResFile("Cavelo Player.rsr");
    SetApplicationFolderForTesting("");
    ASSERT_GT(file_, 0);
    RememberApplicationResourceFile(file_);
    // The joined staves and their group as an import leaves them (the
    // native file keeps neither).
    ScoreHandle score = in().document->currentScore;
    ASSERT_EQ((*score)->staffCount, 3);
    (*GetScoreStaff(score, 0))->joinedToNext = 1;
    if (CountStaffGroups((*score)->staffGroups) == 0) AddStaffGroup(score, kGroupBracket, 1, 0, 1, 0, "Piano", "");
    ReleaseMixerStrips(&in());
  }
  void TearDown() override {
    in().mixerShown = 0;
    GetMixerPanelState() = MixerPanelState{};
    RememberApplicationResourceFile(-1);
    if (file_ > 0) CloseResFile(file_);
    LoadedViewTest::TearDown();
  }
  Rect Panel() {
    Rect m;
    MixerRect(&in(), &m);
    return m;
  }
  int16_t file_ = -1;
};

// Reviewed: the score with the cream "Mixer" panel centred over it: two
// rows ("Piano" for both hands, "Violin"), each with its name, a volume bar
// filled to the end, the pan marker at the middle tick, a sounding speaker
// and two empty grey meters; the grouping button at the top right, the
// greyed reset arrow at the bottom left, the grow box and the "OK" button.
TEST_F(MixerPanelDrawing, TheMixerShowsOverThePagesAsReviewed) {
  ShowMixer(&in());
  ASSERT_EQ(in().mixerShown, 1);
  ASSERT_EQ(CountMixerStrips(&in()), 3);
  ASSERT_EQ(in().hasJoinedStaves, 1);
  ASSERT_EQ(CountMixerRows(&in()), 2);
  PlugInDoDraw(&in(), true);
  const Rect m = Panel();
  EXPECT_EQ(Width(m), 200);
  EXPECT_EQ(Height(m), 28 * 2 + 60);
  EXPECT_TRUE(Near(0xFFFFC0, At(m.left + 60, m.top + 22), 2)) << std::hex << At(m.left + 60, m.top + 22);
  ExpectPortMatchesPicture(std::string(CAVELO_TEST_FIXTURES) + "/view/mixer-640x480.png");
}

TEST_F(MixerPanelDrawing, MetersFillGreenUpToFullScaleAndRedAbove) {
  ShowMixer(&in());
  PlugInDoDraw(&in(), true);
  const Rect row = MixerRowRect(Panel(), 1);
  const Rect left = MixerMeterRect(row, 0), right = MixerMeterRect(row, 1);
  DrawMixerMeterLevels(1, 100, 250);
  const int x = left.left + 1, xr = right.left + 1;
  // Half a green meter on the left, a whole red one on the right.
  const uint32_t lowGreen = At(x, left.bottom - 2), highGrey = At(x, left.top + 1);
  EXPECT_GT((lowGreen >> 8) & 0xFF, 0x80u) << std::hex << lowGreen;
  EXPECT_LT((lowGreen >> 16) & 0xFF, 0x40u) << std::hex << lowGreen;
  EXPECT_TRUE(Near(0xC0C0C0, highGrey, 2)) << std::hex << highGrey;
  for (int y = right.top; y < right.bottom; ++y) {
    const uint32_t c = At(xr, y);
    ASSERT_GT((c >> 16) & 0xFF, 0x80u) << y;
    ASSERT_LT((c >> 8) & 0xFF, 0x40u) << y;
  }
  // Back to silence: both meters grey again.
  DrawMixerMeterLevels(1, 0, 0);
  EXPECT_TRUE(Near(0xC0C0C0, At(x, left.bottom - 2), 2));
  EXPECT_TRUE(Near(0xC0C0C0, At(xr, right.bottom - 2), 2));
}

TEST_F(MixerPanelDrawing, ClicksMuteSoloScrollAndClose) {
  ShowMixer(&in());
  PlugInDoDraw(&in(), true);
  const Rect m = Panel();
  const Rect violin = MixerRowRect(m, 1);
  const Point mute{static_cast<int16_t>(violin.top + 10), static_cast<int16_t>(violin.right - 10)};
  ASSERT_EQ(CountMixerStrips(&in()), 3);
  EXPECT_TRUE(PlugClickMixer(&in(), mute));
  in().dragCallback = nullptr;
  EXPECT_EQ(GetMixerStrips(&in())[2].muted, 1);
  EXPECT_EQ(GetMixerStrips(&in())[0].muted, 0);
  EXPECT_TRUE(MixerDiffers(&in()));
  // The reset button puts the violin back.
  const Rect reset = MixerResetButton(m);
  EXPECT_TRUE(PlugClickMixer(&in(), Point{static_cast<int16_t>(reset.top + 4), static_cast<int16_t>(reset.left + 4)}));
  EXPECT_EQ(GetMixerStrips(&in())[2].muted, 0);
  EXPECT_FALSE(MixerDiffers(&in()));
  // The grouping button gives a row per staff.
  const Rect group = MixerGroupingButton(m);
  EXPECT_TRUE(PlugClickMixer(&in(), Point{static_cast<int16_t>(group.top + 4), static_cast<int16_t>(group.left + 4)}));
  EXPECT_EQ(in().showAllStaves, 1);
  EXPECT_EQ(CountMixerRows(&in()), 3);
  // Outside the panel: not the mixer's click.
  EXPECT_FALSE(PlugClickMixer(&in(), Point{static_cast<int16_t>(m.top - 5), static_cast<int16_t>(m.left - 5)}));
  // The OK button closes it.
  PlugInDoDraw(&in(), true);
  const Rect ok = MixerCloseButton(Panel());
  EXPECT_TRUE(PlugClickMixer(&in(), Point{static_cast<int16_t>(ok.top + 4), static_cast<int16_t>(ok.left + 40)}));
  EXPECT_EQ(in().mixerShown, 0);
  Rect none;
  MixerRect(&in(), &none);
  EXPECT_EQ(Width(none), 0);
}

TEST_F(MixerPanelDrawing, TheHoverTextsAreAuthoredInEveryLanguage) {
  ShowMixer(&in());
  PlugInDoDraw(&in(), true);
  in().documentReady = 1;
  const Rect m = Panel();
  const Point inside{static_cast<int16_t>(m.top + 40), static_cast<int16_t>(m.left + 60)};
  std::vector<std::string> firsts;
  for (int16_t language : {int16_t{0}, int16_t{1}, int16_t{3}, int16_t{4}, int16_t{7}}) {
    in().interfaceLanguage = language;
    char text[256];
    ASSERT_TRUE(MixerHelpText(&in(), inside, text, sizeof text));
    EXPECT_GT(std::strlen(text), 10u) << language;
    firsts.push_back(text);
    for (int16_t item = 2; item <= 5; ++item)
      EXPECT_GT(std::strlen(GetLocalizedString(MixerHelpListId(language), item)), 5u) << language << " " << item;
  }
  // Each language its own words.
  for (size_t i = 0; i < firsts.size(); ++i)
    for (size_t j = i + 1; j < firsts.size(); ++j) EXPECT_NE(firsts[i], firsts[j]);
  char text[64];
  EXPECT_FALSE(MixerHelpText(&in(), Point{static_cast<int16_t>(m.top - 3), m.left}, text, sizeof text));
  in().interfaceLanguage = 1;
}

}  // namespace
