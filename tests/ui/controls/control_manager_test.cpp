/*
 * Drives the control manager against a window opened for each test and checks what it creates,
 * clamps, hits, tracks, disposes and draws. Two small definition procedures stand in for the
 * built-in ones: one logs the messages it gets, the other splits its control into two arrow parts.
 * The fixtures stack up: the first opens the window and registers both procedures, the next adds
 * mouse state and injected events, the last a scroll bar of known geometry. A tracking test has to
 * set the pressed state and queue its moves and release before it calls the tracker, which returns
 * on the release. The logs are globals shared by the controls of a test and are cleared in SetUp.
 * Drawing is checked by reading pixels back from a window's buffer.
 */
#include "ui/controls/control_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/host/host_procs.h"
#include "foundation/host/system_services.h"
#include "foundation/time/time_services.h"
#include "graphics/fonts/encoded_string.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/drawing/shapes.h"
#include "graphics/geometry.h"
#include "themes/appearance.h"
#include "themes/theme_manager.h"
#include "platform/platform_events.h"
#include "platform/platform_input.h"
#include "ui/controls/control_properties.h"
#include "ui/events/event_host.h"
#include "ui/events/event_pump.h"
#include "ui/events/mouse.h"
#include "ui/windows/window_fixture.h"

namespace {

// Alert texts in the order they were raised. Tests compare the whole vector, so an extra alert
// fails them as much as a missing one.
std::vector<std::string> gAlerts;
int FakeAlert(const char* text) {
  gAlerts.push_back(text);
  return 0;
}

// A definition of our own that counts what it is sent.
struct Sent {
  int16_t message;
  // For drawCntl the part to draw, 0 being the whole control; for testCntl the packed point.
  intptr_t parameter;
};
// One log for every control that uses CountingDef. An entry doesn't say which control it came
// from, so tests rely on the order or clear the log just before the step they look at.
std::vector<Sent> gSent;
// Logs the message before answering it, so hit tests show up in gSent too. Only testCntl gets an
// answer other than 0, and only inside the bounds.
int32_t CountingDef(int16_t, ControlHandle control, int16_t message, intptr_t parameter) {
  gSent.push_back({message, parameter});
  if (message == testCntl) {
    const Point p = UnpackControlPoint(parameter);
    return PtInRectHV(p.h, p.v, &(*control)->bounds) ? kControlButtonPart : 0;
  }
  return 0;
}
// Definitions are registered under kind / 16, so a test kind has to be a multiple of 16 to divide
// back exactly: 400 / 16 = 25.
constexpr int16_t kCountingKind = 400;  // resource id 25

// Two arrows side by side: the left half is part 20, the right half 21.
int32_t TwoPartDef(int16_t, ControlHandle control, int16_t message, intptr_t parameter) {
  if (message != testCntl) return 0;
  const Point p = UnpackControlPoint(parameter);
  const Rect& b = (*control)->bounds;
  if (!PtInRectHV(p.h, p.v, &b)) return 0;
  // The middle belongs to the right half: with bounds from 10 to 110 it is 60, so h 59 answers the
  // up button and h 60 the down button.
  return p.h < (b.left + b.right) / 2 ? kControlUpButtonPart : kControlDownButtonPart;
}
constexpr int16_t kTwoPartKind = 416;  // resource id 26

class ControlTest : public WindowTest {
 protected:
  // The base goes first because Document needs the window layer running. The logs are emptied
  // here, so nothing left by an earlier test is counted.
  void SetUp() override {
    WindowTest::SetUp();
    gAlerts.clear();
    gSent.clear();
    window_ = Document(100, 100, 300, 200);
    ASSERT_NE(window_, nullptr);
    const ControlDefinitionRecord record = MakeControlDefinitionRecord(CountingDef);
    RegisterControlDefinition(kCountingKind / 16, &record);
    const ControlDefinitionRecord twoParts = MakeControlDefinitionRecord(TwoPartDef);
    RegisterControlDefinition(kTwoPartKind / 16, &twoParts);
  }
  void TearDown() override {
    // The controls go while their window still exists; the base tear-down comes last for that
    // reason.
    KillControls(window_);
    ResetControlDefinitionsForTesting();
    WindowTest::TearDown();
  }
  // Makes a control in window_. The default bounds are top, left, bottom, right: 100 wide and 20
  // high, from (10, 10) in the window's content. A test may leave the control alive, since
  // TearDown kills what is still in the window.
  ControlHandle Make(int16_t kind, int16_t value = 0, int16_t minimum = 0, int16_t maximum = 0,
                     Rect bounds = Rect{10, 10, 30, 110}, bool visible = true) {
    return NewControlOfKind(window_, &bounds, "Title", visible, value, minimum, maximum, kind, 0);
  }
  // Adds up over all the controls that use CountingDef, not for a single one.
  int Count(int16_t message) const {
    int n = 0;
    for (const Sent& s : gSent) n += s.message == message;
    return n;
  }
  WindowRecord* window_ = nullptr;
  // As a member it is in place before SetUp and stays until after TearDown, so alerts raised while
  // the window opens or closes reach FakeAlert as well.
  ScopedFoundationHost alerts_{{.ShowErrorAlert = FakeAlert}};
};

// Creation clamps the minimum first and then the maximum (the maximum wins
// an inverted range); the setter the other way round (the minimum wins).
TEST_F(ControlTest, ValuesAreClampedAsEachCallOrdersTheBounds) {
  // The inverted rows tell the two orders apart. For 5 in 10..3, creation raises it to 10 and then
  // cuts it to 3, while the setter cuts it to 3 and then raises it to 10.
  struct Case {
    int16_t value, minimum, maximum;
    int32_t created;
    int32_t set;  // SetControl32BitValue(value) on a control made with value = minimum
  } cases[] = {
      {50, 0, 10, 10, 10},  {-5, 0, 10, 0, 0},  {7, 0, 10, 7, 7},
      {5, 10, 3, 3, 10},    {20, 10, 3, 3, 10}, {-40, -30, -10, -30, -30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " in " << c.minimum << ".." << c.maximum);
    ControlHandle made = Make(scrollBarProc, c.value, c.minimum, c.maximum);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(GetControl32BitValue(made), c.created);
    ControlHandle other = Make(scrollBarProc, c.minimum, c.minimum, c.maximum);
    (*other)->value = c.value == 0 ? 1 : 0;  // never equal to what is set next
    SetControl32BitValue(other, c.value);
    EXPECT_EQ(GetControl32BitValue(other), c.set);
    DisposeControl(made);
    DisposeControl(other);
  }
}

TEST_F(ControlTest, KindsChooseTheirDefinitionAndFeatures) {
  struct Case {
    int16_t kind;
    ControlDefProc proc;
    // Only the slider rows split their number: 52 is stored as kind 48 with variant 4, and 63 as
    // 48 with variant 15. The other rows keep the whole number and variant 0.
    uint16_t storedKind, variant;
    uint32_t features;
    // Set in exactly the rows that end at DefaultControlDef. Numbers close together need not share
    // a definition: 129 is a tabs control while 128 falls to the default, and so does 20 although
    // 16 is a scroll bar.
    uint8_t alternate;
  } cases[] = {
      {0, ButtonControlDef, 0, 0, 4, 0},
      {368, ButtonControlDef, 368, 0, 4, 0},
      {1, ButtonControlDef, 1, 0, 4, 0},
      {369, ButtonControlDef, 369, 0, 4, 0},
      {2, ButtonControlDef, 2, 0, 4, 0},
      {370, ButtonControlDef, 370, 0, 4, 0},
      {16, ScrollBarControlDef, 16, 0, 4, 0},
      {384, ScrollBarControlDef, 384, 0, 4, 0},
      {386, ScrollBarControlDef, 386, 0, 4, 0},
      {20, DefaultControlDef, 20, 0, 0, 1},
      {48, SliderControlDef, 48, 0, 4, 0},
      {52, SliderControlDef, 48, 4, 4, 0},
      {63, SliderControlDef, 48, 15, 4, 0},
      {64, DefaultControlDef, 64, 0, 0, 1},
      {80, ProgressBarControlDef, 80, 0, 0, 0},
      {129, TabsControlDef, 129, 0, 0, 0},
      {128, DefaultControlDef, 128, 0, 0, 1},
      {256, UserPaneControlDef, 256, 0, 0, 0},
      {272, EditTextControlDef, 272, 0, 0, 0},
      {274, EditTextControlDef, 274, 0, 0, 0},
      {288, StaticTextControlDef, 288, 0, 0, 0},
      {304, PictureControlDef, 304, 0, 0, 0},
      {320, IconControlDef, 320, 0, 0, 0},
      {321, IconControlDef, 321, 0, 0, 0},
      {1000, DefaultControlDef, 1000, 0, 0, 1},
      {kCountingKind, CountingDef, kCountingKind, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ControlHandle control = Make(c.kind);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ((*control)->definitionProc, c.proc);
    EXPECT_EQ((*control)->kind, c.storedKind);
    EXPECT_EQ((*control)->variant, c.variant);
    // A start value that no row expects, so a call that succeeds without writing the result still
    // fails the comparison below.
    uint32_t features = 99;
    EXPECT_EQ(GetControlFeatures(control, &features), 0);
    EXPECT_EQ(features, c.features);
    EXPECT_EQ((*control)->alternateFlag, c.alternate);
    EXPECT_EQ((*control)->justification, IsPushButtonKind(c.kind) ? 1 : 0);
    EXPECT_EQ((*control)->textMode, 1);
    EXPECT_EQ((*control)->visible, 255);
    EXPECT_EQ((*control)->owner, window_);
    DisposeControl(control);
  }
}

TEST_F(ControlTest, CreationInitialisesDrawsAndAppends) {
  ControlHandle first = Make(kCountingKind);
  ControlHandle second = Make(kCountingKind, 0, 0, 0, Rect{40, 10, 60, 110}, false);
  // Nothing above asked for a root control, yet one exists by now. GetFirstControl still answers
  // the first control made, and the root counts the hidden control along with the visible one.
  ASSERT_NE(GetRootControlOfWindow(window_), nullptr);
  EXPECT_EQ(GetFirstControl(window_), first);
  EXPECT_EQ((*first)->nextControl, second);
  // Guards the three indexed reads that follow. The order matters: the first control is
  // initialised and drawn before the second one gets its first message.
  ASSERT_GE(gSent.size(), 3u);
  EXPECT_EQ(gSent[0].message, initCntl);
  EXPECT_EQ(gSent[1].message, drawCntl) << "a visible control in a visible window is drawn";
  EXPECT_EQ(gSent[2].message, initCntl) << "the hidden one is only initialised";
  EXPECT_EQ(Count(drawCntl), 1);
  uint16_t count = 0;
  EXPECT_EQ(CountSubControls(GetRootControlOfWindow(window_), &count), 0);
  EXPECT_EQ(count, 2);
}

TEST_F(ControlTest, ValueSettersRedrawOnlyTheIndicatorAndOnlyOnAChange) {
  ControlHandle c = Make(kCountingKind, 5, 0, 10);
  (*c)->maximum = 10;
  // Drops the messages of the creation, so that what follows is the work of the setters alone.
  gSent.clear();
  SetControl32BitValue(c, 5);
  EXPECT_TRUE(gSent.empty()) << "the same value draws nothing";
  SetControl32BitValue(c, 7);
  ASSERT_EQ(gSent.size(), 1u);
  EXPECT_EQ(gSent[0].message, drawCntl);
  EXPECT_EQ(gSent[0].parameter, kControlIndicatorPart);
  // The value follows whichever bound was set last: a minimum of 8 lifts 7 to 8, then a maximum of
  // 6 pulls it down to 6. Neither setter touches the other bound, so the range is left inverted at
  // 8..6.
  SetControl32BitMinimum(c, 8);
  EXPECT_EQ(GetControl32BitValue(c), 8) << "raised to the new minimum";
  SetControl32BitMaximum(c, 6);
  EXPECT_EQ(GetControl32BitValue(c), 6) << "lowered to the new maximum";
  EXPECT_EQ(GetControl32BitMinimum(c), 8);
  EXPECT_EQ(GetControl32BitMaximum(c), 6);
}

TEST_F(ControlTest, NullControlsReportTheirCallAndAnswerNeutrally) {
  SetControl32BitValue(nullptr, 3);
  SetControl32BitMinimum(nullptr, 3);
  SetControl32BitMaximum(nullptr, 3);
  EXPECT_EQ(gAlerts, (std::vector<std::string>{"SetControl32BitValue erreur", "SetControl32BitMinimum erreur",
                                               "SetControl32BitMaximum erreur"}));
  // The alert list was compared before these four calls, so it pins the reports of the three
  // setters only; here just the answer 0 counts.
  EXPECT_EQ(GetControl32BitValue(nullptr), 0);
  EXPECT_EQ(GetControlReference(nullptr), 0);
  EXPECT_EQ(TestControl(nullptr, Point{0, 0}), 0);
  EXPECT_EQ(TrackControlPart(nullptr, Point{0, 0}, nullptr), 0);
}

TEST_F(ControlTest, DisposingFreesEmbeddedControlsAndRefusesAStranger) {
  // Static because the lambda below captures nothing and can still reach it. A static survives a
  // repeated run of the test, hence the reset on the next line.
  static int cleared = 0;
  cleared = 0;
  ScopedControlRollover hover({.ClearRollover = [] { ++cleared; }});
  ControlHandle pane = Make(kControlUserPaneProc, 0, 0, 0, Rect{0, 0, 100, 200});
  // Made as a plain control of the window; writing its parent field by hand is all that embeds it
  // in the pane.
  ControlHandle inner = Make(kCountingKind, 0, 0, 0, Rect{10, 10, 30, 50});
  (*inner)->parent = pane;
  DisposeControl(pane);
  EXPECT_EQ(GetFirstControl(window_), nullptr) << "the embedded control went with its pane";
  // Two controls went but only the inner one uses CountingDef, so the log holds a single dispCntl.
  EXPECT_EQ(Count(dispCntl), 1);
  EXPECT_EQ(cleared, 2) << "the hover target is cleared for each control";

  WindowRecord* other = Document(500, 100);
  ControlHandle stray = Make(kCountingKind);
  (*stray)->owner = other;  // not in that window's list
  // The control is looked up in the list of the window its owner field names. It hangs in
  // window_'s list while the field says other, so the search fails, an alert is raised and the
  // control stays where it was.
  DisposeControl(stray);
  EXPECT_EQ(gAlerts, std::vector<std::string>{"DISPOSECONTROL: Controle non trouve associe a la fenetre "});
  EXPECT_EQ(GetFirstControl(window_), stray) << "nothing was freed";
  KillControls(window_);
  EXPECT_EQ(GetFirstControl(window_), nullptr) << "the window's list empties whatever the owner fields say";
}

TEST_F(ControlTest, FindControlLooksAtEmbeddedControlsFirstAndSkipsHiddenOnes) {
  ControlHandle pane = Make(kControlUserPaneProc, 0, 0, 0, Rect{0, 0, 100, 200});
  ControlHandle inner = Make(kCountingKind, 0, 0, 0, Rect{10, 10, 30, 50});
  (*inner)->parent = pane;
  ControlHandle hidden = Make(kCountingKind, 0, 0, 0, Rect{50, 10, 70, 50}, false);
  ControlHandle found = nullptr;
  // Points are v first, then h, in the window's own coordinates. (20, 20) lies in both the pane
  // and the inner control, and the inner one has to win.
  EXPECT_EQ(FindControl(Point{20, 20}, window_, &found), kControlButtonPart);
  EXPECT_EQ(found, inner);
  EXPECT_EQ(FindControl(Point{60, 20}, window_, &found), kControlUserPanePart) << "the hidden one is passed over";
  EXPECT_EQ(found, pane);
  // Outside every control. found still holds the pane from the call before, so the null below
  // shows that a miss overwrites the caller's handle.
  EXPECT_EQ(FindControl(Point{150, 250}, window_, &found), 0);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(TestControl(hidden, Point{60, 20}), 0);
}

// While the dialog manager searches, items drawn by their owner answer the
// button part; otherwise they answer nothing.
TEST_F(ControlTest, OwnerDrawnItemsAnswerOnlyDuringADialogSearch) {
  ControlHandle item = Make(kControlUserItemKind);
  EXPECT_EQ(TestControl(item, Point{20, 20}), 0);
  SetControlDialogSearch(true);
  EXPECT_EQ(TestControl(item, Point{20, 20}), kControlButtonPart);
  EXPECT_EQ(TestControl(item, Point{50, 20}), 0);
  // The switch takes no control and so isn't tied to this one; it is turned off again so that
  // later tests start without it.
  SetControlDialogSearch(false);
}

TEST_F(ControlTest, HiddenAndMovedControlsKeepTheirState) {
  ControlHandle c = Make(kCountingKind);
  HideControl(c);
  EXPECT_EQ((*c)->visible, 0);
  gSent.clear();
  ShowControl(c);
  EXPECT_EQ((*c)->visible, 255);
  EXPECT_EQ(Count(drawCntl), 1);
  // Moving keeps the size: left goes from 10 to 40, so the right edge goes from 110 to 140.
  MoveControl(c, 40, 60);
  EXPECT_EQ((*c)->bounds.left, 40);
  EXPECT_EQ((*c)->bounds.top, 60);
  EXPECT_EQ((*c)->bounds.right, 140);
  // Sizing keeps the top left corner: 40 + 50 gives right 90, and 60 + 10 gives bottom 70.
  SizeControl(c, 50, 10);
  EXPECT_EQ((*c)->bounds.right, 90);
  EXPECT_EQ((*c)->bounds.bottom, 70);
  HiliteControl(c, kControlDisabledHilite);
  EXPECT_EQ(GetControlHilite(c), 255);
  EXPECT_EQ(gSent.back().parameter, 0) << "a disabled control is drawn whole";
}

TEST_F(ControlTest, TitlesAreCopiedAndCut) {
  ControlHandle c = Make(kCountingKind);
  const std::string long_(1000, 'x');
  // Two limits apply in turn. The control keeps 768 of the 1000 characters, and reading the title
  // back yields 255 and a terminator, which just fills the 256-byte buffer.
  SetControlTitle(c, long_.c_str());
  EXPECT_EQ(std::strlen((*c)->title), 768u);
  char buffer[256];
  GetControlTitle(c, buffer, 2);
  EXPECT_EQ(std::strlen(buffer), 255u);
  SetControlTitle(c, "OK");
  GetControlTitle(c, buffer, 2);
  EXPECT_STREQ(buffer, "OK");
}

// The static text keeps at most 239 bytes and never ends inside a character.
TEST(StaticText, CutsAtACharacterBoundary) {
  struct Case {
    std::string text;
    // Counted in bytes, not characters: the last row keeps 236 letters and the three bytes of the
    // euro sign, 239 in all, and drops the b.
    int32_t kept;
  } cases[] = {
      {std::string(200, 'a'), 200},
      {std::string(239, 'a'), 239},
      {std::string(300, 'a'), 239},
      {std::string(238, 'a') + "\xC3\xA9", 238},          // é would end at byte 240
      {std::string(237, 'a') + "\xE2\x82\xAC", 237},      // € would end at byte 240
      {std::string(236, 'a') + "\xE2\x82\xAC" "b", 239},  // € ends at byte 239
  };
  for (const Case& c : cases)
    EXPECT_EQ(CutStaticTextLength(c.text.data(), static_cast<int32_t>(c.text.size())), c.kept) << c.text.size();
}

TEST_F(ControlTest, PropertiesKeepTextAndUnicodeTextTogether) {
  ControlHandle c = Make(kControlStaticTextProc);
  ASSERT_EQ(SetControlData(c, 0, kControlTextTag, 5, "Hello"), 0);
  EncodedString* unicode = nullptr;
  int32_t size = 0;
  // The text was set as bytes and is read back under the Unicode tag. What lands in the variable
  // is a pointer to a string, hence the size of 8 below, and the caller has to dispose of that
  // string.
  ASSERT_EQ(GetControlData(c, 0, kControlUnicodeTextTag, sizeof unicode, &unicode, &size), 0);
  EXPECT_EQ(size, 8);
  ASSERT_NE(unicode, nullptr);
  // One more than the five letters of the text.
  EXPECT_EQ(GetEncodedStringLength(unicode), 6u);
  EXPECT_EQ(unicode->text[0], 'H');
  DisposeEncodedString(unicode);
  EXPECT_EQ(GetControlData(c, 0, MakeTag("zzzz"), 0, nullptr, &size), errDataNotFound);
  // A static text control starts without features, so after this call the rollover bit is the only
  // one reported.
  SetControlRollover(c, true);
  uint32_t features = 0;
  GetControlFeatures(c, &features);
  EXPECT_EQ(features, kControlFeatureRollover);
  SetControlViewSize(c, 123);
  EXPECT_EQ(GetControlViewSize(c), 123);
}

// ---- Tracking (the window's content is at 100, 100; events are global) ----

struct ActionCall {
  int16_t part;
  // Taken inside the action, so the differences between entries are the pauses the tracker made.
  uint32_t tick;
};
std::vector<ActionCall> gActions;
// The number of the action call that lets the button go; 0 means the action never does.
int gReleaseAfter = 0;
// The tracker doesn't return while the button is held, so a test of a held part can't release it
// from outside. The action injects the release itself, at global (120, 120), which is (20, 20) in
// the window and still over the left part.
void RecordAction(ControlHandle, int16_t part) {
  gActions.push_back({part, TickCount()});
  if (gReleaseAfter && static_cast<int>(gActions.size()) == gReleaseAfter) {
    PlatformEvent up;
    up.kind = kPlatformMouseUp;
    up.button = 1;
    up.x = 120;
    up.y = 120;
    PlatformInjectEvent(up);
  }
}

// The pump hands the mouse to the layer as the start-up's event host does.
class ControlTracking : public ControlTest {
 protected:
  ScopedEventHost host_{{.SetLayerMousePoint = SetLayerMousePoint}};
  void SetUp() override {
    ControlTest::SetUp();
    gActions.clear();
    gReleaseAfter = 0;
  }
  void TearDown() override {
    // Button, mouse position and wheel count are global state that would outlive the test, so they
    // are put back before the window goes.
    SetMouseButtonState(0);
    PlatformSetMouseState(0, 0, 0);
    SetWheelRepeatCount(0);
    ControlTest::TearDown();
  }
  // Puts the button down at a global point by setting state, without injecting an event. Button,
  // platform mouse and layer point are set together so that they agree; the layer's point takes v
  // first, so x and y change places.
  static void Press(int32_t x, int32_t y) {
    // The window's own native events (shown, focus) carry no mouse point.
    for (int i = 0; i < 20; ++i) PumpNativeEvents();
    SetMouseButtonState(1);
    PlatformSetMouseState(1, x, y);
    SetLayerMousePoint(Point{static_cast<int16_t>(y), static_cast<int16_t>(x)});
  }
  // Queues the moves and then the release, in global coordinates. Call it before tracking starts,
  // because the tracker takes these events while it runs and ends on the release, which therefore
  // comes last.
  static void Inject(std::initializer_list<std::pair<int32_t, int32_t>> moves, int32_t releaseX, int32_t releaseY) {
    for (const auto& [x, y] : moves) {
      PlatformEvent e;
      e.kind = kPlatformMouseMoved;
      e.x = x;
      e.y = y;
      PlatformInjectEvent(e);
    }
    PlatformEvent up;
    up.kind = kPlatformMouseUp;
    up.button = 1;
    up.x = releaseX;
    up.y = releaseY;
    PlatformInjectEvent(up);
  }
};

TEST_F(ControlTracking, TheReleaseOverAnotherPartAnswersThatPart) {
  ControlHandle c = Make(kTwoPartKind, 0, 0, 10, Rect{10, 10, 30, 110});
  Press(120, 120);
  // Global 180 is 80 in the window, right of the middle at 60, while the press at 120 was on the
  // left part. The release decides the answer, but the action is only ever called for the part
  // first pressed.
  Inject({{180, 120}}, 180, 120);
  EXPECT_EQ(TrackControlPart(c, Point{20, 20}, RecordAction), kControlDownButtonPart);
  ASSERT_FALSE(gActions.empty());
  EXPECT_EQ(gActions.front().part, kControlUpButtonPart) << "the first part pressed is the tracked one";
  for (const ActionCall& a : gActions) EXPECT_EQ(a.part, kControlUpButtonPart);
  EXPECT_EQ(GetControlHilite(c), 0) << "the highlight is put back";
}

TEST_F(ControlTracking, TheReleaseOutsideAnswersNothing) {
  ControlHandle c = Make(kTwoPartKind, 0, 0, 10, Rect{10, 10, 30, 110});
  Press(120, 120);
  // (300, 160) in the window, well outside the control's bounds.
  Inject({{400, 260}}, 400, 260);
  EXPECT_EQ(TrackControlPart(c, Point{20, 20}, RecordAction), 0);
}

// The action runs at once, again after the double-click time, then every
// four ticks while the part is held.
TEST_F(ControlTracking, AHeldPartRepeatsItsAction) {
  ControlHandle c = Make(kTwoPartKind, 0, 0, 10, Rect{10, 10, 30, 110});
  Press(120, 120);
  gReleaseAfter = 4;
  EXPECT_EQ(TrackControlPart(c, Point{20, 20}, RecordAction), kControlUpButtonPart);
  ASSERT_EQ(gActions.size(), 4u);
  // Slow machines can stretch a pause, so the checks are mostly lower bounds. The one upper bound
  // tells the short repeat pause from the long first one.
  EXPECT_GE(gActions[1].tick - gActions[0].tick, static_cast<uint32_t>(ComputeDoubleClickTicks()));
  EXPECT_GE(gActions[2].tick - gActions[1].tick, 4u);
  EXPECT_LT(gActions[2].tick - gActions[1].tick, static_cast<uint32_t>(ComputeDoubleClickTicks()));
}

// The wheel clicks an arrow with the button already up: the extra steps go
// straight to the value, then the action runs once.
TEST_F(ControlTracking, TheWheelAppliesItsExtraStepsDirectly) {
  // Each bar starts at 5 and RecordAction changes no value, so only the extra steps show: a count
  // of 3 is two extra steps and ends at 7 or 3, a count of 1 has none and stays at 5. With 9 the
  // eight extra steps would give 13 or -3 and are held at 10 and 0.
  struct Case {
    int32_t count;
    Point where;
    int32_t value;
  } cases[] = {
      {3, Point{20, 80}, 7}, {3, Point{20, 20}, 3}, {1, Point{20, 80}, 5}, {9, Point{20, 80}, 10}, {9, Point{20, 20}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    ControlHandle bar = Make(kTwoPartKind, 5, 0, 10, Rect{10, 10, 30, 110});
    gActions.clear();
    // Set again for each case, because tracking uses the count up and leaves 0.
    SetWheelRepeatCount(c.count);
    EXPECT_EQ(TrackControlPart(bar, c.where, RecordAction), TestControl(bar, c.where)) << "the part clicked";
    EXPECT_EQ(GetControl32BitValue(bar), c.value);
    EXPECT_EQ(gActions.size(), 1u);
    EXPECT_EQ(GetWheelRepeatCount(), 0);
    DisposeControl(bar);
  }
}

TEST_F(ControlTracking, InactiveAndDisabledControlsAreNotTracked) {
  ControlHandle c = Make(kTwoPartKind, 0, 0, 10, Rect{10, 10, 30, 110});
  for (int16_t state : {kControlInactiveHilite, kControlDisabledHilite}) {
    HiliteControl(c, state);
    // Returns before any tracking starts, which is why no press or release is set up here.
    EXPECT_EQ(TrackControlPart(c, Point{20, 20}, RecordAction), 0);
  }
  EXPECT_TRUE(gActions.empty());
}

}  // namespace

namespace {

// A vertical scroll bar 16 x 200 at (10, 10) in the built-in look: arrows of
// 16 at both ends, the track between them, a square thumb.
class ScrollBars : public ControlTracking {
 protected:
  // From top to bottom at the minimum: up arrow 10..26, thumb 26..42, track on to 194, down arrow
  // 194..210. The track is 168 long, so the thumb has 168 - 16 = 152 pixels to travel.
  ControlHandle Bar(int16_t kind, int16_t value, int16_t minimum, int16_t maximum) {
    return Make(kind, value, minimum, maximum, Rect{10, 10, 210, 26});
  }
};

TEST_F(ScrollBars, PartsFollowTheGeometry) {
  ControlHandle bar = Bar(scrollBarProc, 0, 0, 100);
  struct Case {
    int16_t v;
    int16_t part;
  } cases[] = {{15, kControlUpButtonPart}, {205, kControlDownButtonPart}, {30, kControlIndicatorPart},
               {100, kControlPageDownPart}, {5, 0}};
  for (const Case& c : cases) EXPECT_EQ(TestControl(bar, Point{c.v, 18}), c.part) << c.v;
  // At the maximum the thumb sits at the track's end, 178..194. The same point v 100 that was
  // below the thumb is now above it and turns from page down to page up.
  SetControl32BitValue(bar, 100);
  EXPECT_EQ(TestControl(bar, Point{100, 18}), kControlPageUpPart);
  EXPECT_EQ(TestControl(bar, Point{185, 18}), kControlIndicatorPart);
}

// Nothing to scroll: drawn and hit as disabled, the highlight left alone.
TEST_F(ScrollBars, ABarWithoutARangeAnswersNoPart) {
  ControlHandle bar = Bar(kControlScrollBarProc, 5, 5, 5);
  for (int16_t v : {15, 30, 100, 205}) EXPECT_EQ(TestControl(bar, Point{v, 18}), 0) << v;
  EXPECT_EQ(GetControlHilite(bar), 0);
  Draw1Control(bar);
  EXPECT_EQ(GetControlHilite(bar), 0);
}

TEST_F(ScrollBars, UnknownMessagesAreReported) {
  ControlHandle bar = Bar(scrollBarProc, 0, 0, 100);
  ControlHandle slider = Make(52, 0, 0, 100, Rect{10, 40, 30, 240});
  // The definition is called directly through the control's field. The first argument is the
  // variant, so the slider made as kind 52 gets 4.
  EXPECT_EQ((*bar)->definitionProc(0, bar, 9, 0), 0);
  EXPECT_EQ((*slider)->definitionProc(4, slider, 12, 0), 0);
  // autoTrack is a message the bar knows: it answers 0 as well, but adds no third alert.
  EXPECT_EQ((*bar)->definitionProc(0, bar, autoTrack, 20), 0);
  EXPECT_EQ(gAlerts, (std::vector<std::string>{"Vect Scroll Bar Code inconnu", "Vect Slider Code inconnu"}));
}

// The thumb dragged half way down the free length: the outline drag moves
// the value on the release, the live bar on every move.
TEST_F(ScrollBars, TheThumbFollowsADrag) {
  for (int16_t kind : {scrollBarProc, kControlScrollBarLiveProc}) {
    SCOPED_TRACE(kind);
    ControlHandle bar = Bar(kind, 0, 0, 100);
    // Window content at (100, 100): the thumb spans v 26..42 locally.
    Press(118, 134);
    // The press was at v 34 in the window, the middle of the thumb, and the last move ends 76
    // pixels lower.
    Inject({{118, 150}, {118, 172}, {118, 210}}, 118, 210);
    // No action procedure is passed; dragging the indicator changes the value by itself.
    EXPECT_EQ(TrackControlPart(bar, Point{34, 18}, nullptr), kControlIndicatorPart);
    // 76 of the 152 free pixels.
    EXPECT_NEAR(GetControl32BitValue(bar), 50, 1);
    EXPECT_EQ(GetControlHilite(bar), 0);
    DisposeControl(bar);
  }
}

// A thumb as long as its track leaves nothing to drag over: the value stays.
TEST_F(ScrollBars, AThumbFillingItsTrackKeepsTheValue) {
  ControlHandle bar = Make(kControlScrollBarLiveProc, 3, 0, 10, Rect{10, 10, 58, 26});  // track 16, thumb 16
  Press(118, 134);
  Inject({{118, 150}, {118, 190}}, 118, 190);
  TrackControlPart(bar, Point{34, 18}, nullptr);
  EXPECT_EQ(GetControl32BitValue(bar), 3);
}

}  // namespace

namespace {

// Tabs run from the minimum: the first one shown starts at the control's
// left edge whatever its number, and each is its name's width + 12 wide.
TEST_F(ControlTest, TabsStartAtTheMinimum) {
  ControlHandle tabs = Make(kControlTabSmallProc, 2, 2, 3, Rect{10, 10, 110, 310});
  // The name starts at byte 4 of the record; the four bytes before it stay zero.
  char info[kControlTabInfoSize] = {};
  // Tab 1 lies below the minimum and is given a long name on purpose: if its width were still
  // counted, tab 2 would not begin at the left edge.
  for (int16_t part : {1, 2, 3}) {
    std::snprintf(info + 4, sizeof info - 4, "%s", part == 1 ? "A very long first tab" : "Tab");
    ASSERT_EQ(SetControlData(tabs, part, kControlTabInfoTag, sizeof info, info), 0);
  }
  EXPECT_EQ(TestControl(tabs, Point{15, 12}), 2) << "tab 2 at the left edge";
  EXPECT_EQ(TestControl(tabs, Point{15, 9}), 0);
  EXPECT_EQ(TestControl(tabs, Point{40, 12}), 0) << "below the 18-pixel strip";
  EXPECT_EQ(TestControl(tabs, Point{15, 300}), 0) << "past the last tab";
  // Walk right along the strip: tab 2, then tab 3, then nothing.
  std::vector<int16_t> seen;
  // Keeps a part only when it differs from the one before, so the walk boils down to the order of
  // the tabs.
  for (int16_t h = 10; h < 310; ++h) {
    const int16_t part = TestControl(tabs, Point{15, h});
    if (seen.empty() || seen.back() != part) seen.push_back(part);
  }
  EXPECT_EQ(seen, (std::vector<int16_t>{2, 3, 0}));
  // Tab 3 begins where tab 2's name and its 12 pixels end.
  GraphicsPort* saved = GetCurrentPort();
  // Text is measured in the current port with its current font, so the window's port and the tab
  // title font must be set first for the width to match the tabs.
  SetPort(&window_->port);
  UseThemeFont(kThemeTabTitleFont, 0);
  const int16_t width = TextWidth("Tab", 0, 3);
  SetPort(saved);
  // Tab 2 covers the name's width + 12 pixels from h 10, so offset width + 11 is its last pixel
  // and width + 12 is the first of tab 3.
  EXPECT_EQ(TestControl(tabs, Point{15, static_cast<int16_t>(10 + width + 11)}), 2);
  EXPECT_EQ(TestControl(tabs, Point{15, static_cast<int16_t>(10 + width + 12)}), 3);
}

// Pixels of the window's port, as drawn (A, R, G, B bytes).
uint32_t PortPixel(WindowRecord* w, int16_t h, int16_t v) {
  // Addresses the buffer directly, without adding the insets of a window frame. h and v are
  // therefore content coordinates only for a frameless window.
  uint32_t argb = 0;
  std::memcpy(&argb, w->port.BufferBase + static_cast<size_t>(v) * w->port.PortBits.rowBytes + size_t(h) * 4, 4);
  return argb & 0xFFFFFF;
}

// Closing a window disposes its controls first, as the layer's start-up
// installs it: none is left pointing at the closed window.
TEST_F(ControlTest, ClosingAWindowDisposesItsControls) {
  ScopedWindowClose closing({.ClearRollover = nullptr, .KillControls = KillControls});
  WindowRecord* other = Document(400, 100, 200, 120);
  ASSERT_NE(other, nullptr);
  const Rect bounds{10, 10, 30, 110};
  for (int i = 0; i < 2; ++i) NewControlOfKind(other, &bounds, "Title", true, 0, 0, 0, kCountingKind, 0);
  gSent.clear();
  DisposeWindow(other);
  EXPECT_EQ(Count(dispCntl), 2);
}

TEST_F(ControlTest, AProgressBarFillsItsShareAndOnlyWithARange) {
  RGBColor blue{};
  Index2Color(409, &blue);
  // Colour channels have 16 bits, and the high byte of each is packed as 0xRRGGBB to compare with
  // PortPixel.
  const uint32_t fill = (uint32_t(blue.red >> 8) << 16) | (uint32_t(blue.green >> 8) << 8) | (blue.blue >> 8);
  struct Case {
    int16_t value, minimum, maximum;
    bool filledAt25, filledAt75;
  } cases[] = {{50, 0, 100, true, false}, {100, 0, 100, true, true}, {0, 0, 100, false, false}, {5, 5, 5, false, false}};
  // A frameless window (the pop-up class): its port's pixels start at its content.
  const Rect content{300, 300, 400, 600};
  WindowRecord* plain = NewCWindow(nullptr, &content, nullptr, true, 6, kFrontmost, false, 0);
  ASSERT_NE(plain, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " of " << c.minimum << ".." << c.maximum);
    const Rect bounds{20, 20, 36, 220};
    ControlHandle bar = NewControlOfKind(plain, &bounds, "", true, c.value, c.minimum, c.maximum,
                                         kControlProgressBarProc, 0);
    Draw1Control(bar);
    // The bar runs from h 20 to 220, so 50 and 150 pixels in are a quarter and three quarters of
    // it; at 50 of 100 only the first is filled. v 28 is half the bar's height.
    EXPECT_EQ(PortPixel(plain, 20 + 50, 28) == fill, c.filledAt25);
    EXPECT_EQ(PortPixel(plain, 20 + 150, 28) == fill, c.filledAt75);
    // The track's frame, in whatever colour the look gives it.
    EXPECT_NE(PortPixel(plain, 20, 28), fill);
    EXPECT_NE(PortPixel(plain, 20, 28), 0xFFFFFFu);
    DisposeControl(bar);
  }
  KillControls(plain);
}

}  // namespace

namespace {

// Sliders run left to right and bottom to top; variant bit 2 turns both
// round. Where the thumb of value 0 sits tells the direction.
TEST_F(ControlTest, SliderDirectionFollowsTheVariant) {
  // The same kinds are made with both rectangles, so it is the shape of the bounds that makes a
  // slider horizontal or vertical.
  const Rect wide{10, 10, 30, 210}, tall{10, 10, 210, 30};
  struct Case {
    int16_t kind;
    Rect bounds;
    Point start, end;  // inside the two ends of the track
    bool thumbAtStart;
  } cases[] = {
      {48, wide, Point{20, 14}, Point{20, 206}, true},
      {52, wide, Point{20, 14}, Point{20, 206}, false},
      {48, tall, Point{14, 20}, Point{206, 20}, false},
      {52, tall, Point{14, 20}, Point{206, 20}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << (c.bounds.right - c.bounds.left > 100 ? " wide" : " tall"));
    ControlHandle slider = Make(c.kind, 0, 0, 100, c.bounds);
    // Both ends are tested, so a thumb stuck in the middle or missing fails as well.
    EXPECT_EQ(TestControl(slider, c.start) == kControlIndicatorPart, c.thumbAtStart);
    EXPECT_EQ(TestControl(slider, c.end) == kControlIndicatorPart, !c.thumbAtStart);
    DisposeControl(slider);
  }
}

}  // namespace

namespace {

// The push button's title is centred on the button: the dark pixels of its
// letters balance around the button's middle.
TEST_F(ControlTest, APushButtonCentresItsTitle) {
  const Rect content{300, 300, 400, 600};
  WindowRecord* plain = NewCWindow(nullptr, &content, nullptr, true, 6, kFrontmost, false, 0);
  ASSERT_NE(plain, nullptr);
  const Rect bounds{20, 20, 44, 220};
  ControlHandle button = NewControlOfKind(plain, &bounds, "Play", true, 0, 0, 0, kControlPushButtonProc, 0);
  ASSERT_NE(button, nullptr);
  Draw1Control(button);
  // The start values are crossed, so if no dark pixel is found right stays below left and the
  // assertion after the loops catches it.
  int left = 1000, right = -1;
  for (int16_t v = bounds.top + 4; v < bounds.bottom - 4; ++v)
    for (int16_t h = bounds.left + 8; h < bounds.right - 8; ++h) {
      const uint32_t p = PortPixel(plain, h, v);
      // Dark means all three channels are below 0x50. The loops stay 8 pixels off the sides and 4
      // off the top and bottom, so the button's frame isn't taken for letters.
      if (((p >> 16) & 0xFF) < 0x50 && ((p >> 8) & 0xFF) < 0x50 && (p & 0xFF) < 0x50) {
        left = std::min<int>(left, h);
        right = std::max<int>(right, h);
      }
    }
  ASSERT_GE(right, left) << "no title drawn";
  EXPECT_NEAR((left + right) / 2.0, (bounds.left + bounds.right) / 2.0, 3.0);
  EXPECT_LT(right - left, 60) << "one short word, not a frame";
  // TearDown kills only the controls of window_, so those of this second window have to be killed
  // here.
  KillControls(plain);
}

// The label procedure leaves out an "ICON:<id>," head; without its comma,
// or without the colon, the whole title is text.
TEST_F(ControlTest, TheLabelProcedureDropsAnIconHead) {
  const Rect content{300, 300, 360, 520};
  WindowRecord* plain = NewCWindow(nullptr, &content, nullptr, true, 6, kFrontmost, false, 0);
  ASSERT_NE(plain, nullptr);
  const Rect bounds{0, 0, 40, 200};
  // Draws one title on a freshly erased rectangle and returns the lowest colour byte of each pixel
  // in it, so two titles look the same exactly when the strings are equal. The control is made
  // hidden, which keeps its creation from drawing the button.
  auto drawn = [&](const char* title, int16_t kind) {
    ControlHandle c = NewControlOfKind(plain, &bounds, title, false, 0, 0, 0, pushButProc, 0);
    GraphicsPort* saved = nullptr;
    GetPort(&saved);
    SetPort(&plain->port);
    BackColor(30);
    EraseRect(&bounds);
    ForeColor(33);
    const ThemeButtonDrawInfo info{kThemeStateActive, 0, 0};
    DrawControlTitle(&bounds, kind, &info, c, 24, true);
    std::string pixels;
    for (int16_t v = 0; v < 40; ++v)
      for (int16_t h = 0; h < 200; ++h) pixels += static_cast<char>(PortPixel(plain, h, v) & 0xFF);
    SetPort(saved);
    DisposeControl(c);
    return pixels;
  };
  const std::string ok = drawn("OK", kThemePushButton);
  // Shows first that the label leaves ink at all; otherwise the equality below would hold for two
  // blank rectangles. Comparing inside EXPECT_TRUE keeps a failure from printing two strings of
  // 8000 bytes.
  EXPECT_TRUE(ok != drawn("", kThemePushButton)) << "nothing drawn";
  EXPECT_TRUE(drawn("ICON:128,OK", kThemePushButton) == ok);
  EXPECT_TRUE(drawn("ICON:128OK", kThemePushButton) != ok);
  EXPECT_TRUE(drawn("ICON 12,OK", kThemePushButton) != ok);
  KillControls(plain);
}

// Pixels of the window's buffer whose red clearly leads the other channels.
int RedInk(WindowRecord* w) {
  // Looks through the whole buffer, frame included, so red left over from an earlier draw counts
  // too.
  const GraphicsPort& port = w->port;
  int count = 0;
  for (int32_t y = 0; y < port.BufferHeight; ++y)
    for (int32_t x = 0; x < port.BufferWidth; ++x) {
      uint32_t p = 0;
      std::memcpy(&p, port.BufferBase + static_cast<size_t>(y) * port.PortBits.rowBytes + 4 * static_cast<size_t>(x), 4);
      const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      // Red must lead both other channels by more than 80, which leaves out white, black and
      // greys, where the three are equal.
      count += (r > g + 80 && r > b + 80) ? 1 : 0;
    }
  return count;
}

// A static text effect ('ttxe' 127 << 8 | state) of one layer in place:
// a count, then red, green, blue, vertical and horizontal offsets.
void AddStaticTextEffect(int32_t state, uint16_t red) {
  // The remaining fields stay zero, so the effect has no green, no blue and no offset.
  int16_t record[26] = {1};
  // The record holds signed shorts, and the cast keeps the bits: 0xFF00 is stored as -256.
  record[1] = static_cast<int16_t>(red);
  AddCollectionItem(GetCurrentThemeCollection(), MakeTag("ttxe"), 127 * 256 + state, sizeof record, record);
}

TEST_F(ControlTest, StaticTextDrawsThroughTheThemesEffectOfItsState) {
  ControlHandle c = Make(kControlStaticTextProc, 0, 0, 0, Rect{10, 10, 40, 200});
  ASSERT_EQ(SetControlData(c, 0, kControlTextTag, 8, "WWWWWWWW"), 0);
  // Clears the current collection so that the first draw finds no effect; the same call at the end
  // keeps the added ones from later tests.
  SetCurrentThemeCollection(nullptr);
  Draw1Control(c);
  EXPECT_EQ(RedInk(window_), 0);  // plain text in the control's colour
  AddStaticTextEffect(1, 0xFF00);
  Draw1Control(c);
  EXPECT_GT(RedInk(window_), 40);
  // A disabled one reads the inactive effect, which the theme lacks yet.
  (*c)->highlight = 255;
  Draw1Control(c);
  // The control was red a moment ago, so 0 also shows that drawing wipes the earlier text before
  // the new one goes in.
  EXPECT_EQ(RedInk(window_), 0);
  // State 0 is the inactive effect that a highlight of 255 selects. Its red byte is 0xC0, or 192,
  // still far enough above zero green and blue for RedInk to count it.
  AddStaticTextEffect(0, 0xC000);
  Draw1Control(c);
  EXPECT_GT(RedInk(window_), 40);
  SetCurrentThemeCollection(nullptr);
}

}  // namespace
