// The player's dialog item helpers on a real dialog (SDL's dummy video), the
// alert texts taken from a string list, the alert they build, and the
// press-and-hold rule.
#include "player/window/dialog_item_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "foundation/resource_bytes.h"
#include "foundation/resources/language.h"
#include "graphics/drawing/shapes.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/pixels/screens.h"
#include "support/test_support.h"
#include "ui/controls/control_manager.h"
#include "ui/dialogs/alerts.h"
#include "ui/dialogs/dialog_items.h"
#include "ui/dialogs/dialog_manager.h"
#include "ui/dialogs/dialog_startup.h"
#include "ui/windows/window_fixture.h"

namespace {

// Drives the dialog item helpers against a real dialog built from an item list in memory, then the
// alert texts, the built alerts and the press-and-hold rule. Put16 and Ditl write the list in its
// big-endian resource form, and the DialogItemHelpers fixture opens a dialog with one item of five
// different types. Calls on an item of the wrong type are checked through their return value and
// through the messages gathered in alerts_. LocalizedAlerts puts string lists in a resource file
// instead, because the texts are looked up by list number. PressAndHoldStep needs neither, as it
// is handed its points and ticks.
void Put16(std::string& b, int v) {
  b += static_cast<char>((v >> 8) & 0xFF);
  b += static_cast<char>(v & 0xFF);
}
struct Item {
  Rect rect;
  uint8_t type;
  std::string data;
};
// Writes the number of items less one, then for an item four zero bytes for its handle, the
// rectangle as top, left, bottom, right, the type, a length byte and the data. The length is a
// single byte, so data must stay within 255 bytes.
Handle Ditl(const std::vector<Item>& items) {
  std::string b;
  Put16(b, static_cast<int>(items.size()) - 1);
  for (const Item& item : items) {
    b += std::string(4, '\0');
    Put16(b, item.rect.top);
    Put16(b, item.rect.left);
    Put16(b, item.rect.bottom);
    Put16(b, item.rect.right);
    b += static_cast<char>(item.type);
    b += static_cast<char>(item.data.size());
    b += item.data;
    // The next item must begin at an even offset. "  42x" has 5 bytes, so one zero follows it,
    // which the length byte does not count.
    if (item.data.size() & 1) b += '\0';
  }
  Handle h = NewHandleTagged(static_cast<int32_t>(b.size()), MakeTag("DITL"));
  std::memcpy(*h, b.data(), b.size());
  return h;
}

// Item numbers start at 1 and follow the order of the list given to Ditl in SetUp; reordering one
// without the other makes the tests address the wrong items.
enum : int16_t { kCheck = 1, kStatic, kEdit, kUser, kButton };

class DialogItemHelpers : public WindowTest {
 protected:
  void SetUp() override {
    // The window layer comes up first, then the dialogs, then the dialog itself; TearDown goes the
    // other way.
    WindowTest::SetUp();
    InitDialogs();
    const Rect bounds{100, 100, 300, 400};
    // Adding 128 to a type marks the item disabled, which is why the static text starts out not
    // enabled.
    dialog_ = NewDialog(nullptr, &bounds, "Helpers", true, 0, kFrontmost, false, 0,
                        Ditl({{{10, 10, 30, 150}, 5, "Loop"},
                              {{40, 10, 60, 150}, 8 | 128, "Title"},
                              {{70, 10, 90, 150}, 16, "  42x"},
                              {{100, 10, 140, 60}, 0, ""},
                              {{150, 10, 170, 90}, 4, "OK"}}));
    ASSERT_NE(dialog_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when SetUp failed, and then there may be no dialog.
    if (dialog_) DisposeDialog(dialog_);
    WindowTest::TearDown();
  }
  std::string Text(int16_t item) {
    // Zeroed, so a read that writes nothing gives an empty string.
    char buffer[256] = {};
    GetDialogItemTextEx(dialog_, item, buffer, 4);
    return buffer;
  }
  DialogRecord* dialog_ = nullptr;
  // Lives as long as the fixture, so alerts raised by earlier calls in a test stay in the list and
  // the expected lists must count them too.
  AlertRecorder alerts_;
};

TEST_F(DialogItemHelpers, ValuesOfControlsOnly) {
  // 0x101 has the low byte 1, so the check box ends up on.
  EXPECT_TRUE(SetDialogItemValue(dialog_, kCheck, 0x101)) << "the low byte is kept";
  EXPECT_EQ(GetDialogItemValue(dialog_, kCheck), 1);
  ToggleDialogItemValue(dialog_, kCheck);
  EXPECT_EQ(GetDialogItemValue(dialog_, kCheck), 0);
  ToggleDialogItemValue(dialog_, kCheck);
  EXPECT_EQ(GetDialogItemValue(dialog_, kCheck), 1);
  ASSERT_TRUE(alerts_.alerts.empty());

  EXPECT_FALSE(SetDialogItemValue(dialog_, kStatic, 1));
  EXPECT_EQ(GetDialogItemValue(dialog_, kEdit), -1);
  EXPECT_EQ(GetDialogItemValue(dialog_, 99), -1) << "no such item";
  char buffer[256];
  EXPECT_FALSE(GetDialogItemTextEx(dialog_, kUser, buffer, 4));
  // One message for one failed call, in call order. The number at the end tells the operation: 1
  // for setting a value, 2 for reading one and 4 for reading a text.
  const std::vector<std::string> expected = {"BIG_BAD_ERROR GamItems 1", "BIG_BAD_ERROR GamItems 2",
                                             "BIG_BAD_ERROR GamItems 2", "BIG_BAD_ERROR GamItems 4"};
  EXPECT_EQ(alerts_.alerts, expected);
}

TEST_F(DialogItemHelpers, NumbersAndTexts) {
  // The text is "  42x": leading spaces are skipped and reading stops at the first character that
  // is not a digit.
  EXPECT_EQ(GetDialogItemNumber(dialog_, kEdit), 42);
  PutDialogItemString(dialog_, kEdit, "");
  EXPECT_EQ(GetDialogItemNumber(dialog_, kEdit), 0);
  PutDialogItemString(dialog_, kEdit, "abc");
  EXPECT_EQ(GetDialogItemNumber(dialog_, kEdit), 0) << "no number";
  SetDialogItemNumber(dialog_, kEdit, -317);
  EXPECT_EQ(Text(kEdit), "-317");
  EXPECT_EQ(GetDialogItemNumber(dialog_, kEdit), -317);
  PutDialogItemString(dialog_, kButton, "Play");
  EXPECT_EQ(Text(kButton), "Play") << "a control's title";
  EXPECT_EQ(Text(kStatic), "Title");
  // Longer texts keep their first 255 characters (and the item's own limit).
  PutDialogItemString(dialog_, kStatic, std::string(300, 'w').c_str());
  // Compared with a string of its own length, so only the characters are checked here; the two
  // lines below bound the length.
  EXPECT_EQ(Text(kStatic), std::string(Text(kStatic).size(), 'w'));
  EXPECT_GE(Text(kStatic).size(), 250u);
  EXPECT_LE(Text(kStatic).size(), 255u);
}

TEST_F(DialogItemHelpers, EnabledShownAndPlaced) {
  EXPECT_FALSE(IsDialogItemEnabled(dialog_, kStatic));
  EXPECT_TRUE(IsDialogItemEnabled(dialog_, kButton));
  SetDialogItemEnabled(dialog_, kButton, false);
  EXPECT_FALSE(IsDialogItemEnabled(dialog_, kButton));
  ControlHandle button = nullptr;
  GetDialogItemHandle(dialog_, kButton, &button);
  ASSERT_NE(button, nullptr);
  // A highlight of 255 is how a control shows itself inactive and 0 is its normal state, so the
  // control has to follow the item's enabled flag.
  EXPECT_EQ(GetControlHilite(button), 255);
  SetDialogItemEnabled(dialog_, kButton, true);
  EXPECT_EQ(GetControlHilite(button), 0);
  EXPECT_TRUE(IsDialogItemEnabled(dialog_, kButton));

  // The edit item stands after the negative number to prove that the list is not read past its
  // end.
  const int16_t items[] = {kCheck, kButton, -1, kEdit};
  SetDialogItemsShown(dialog_, false, items);
  EXPECT_FALSE(IsDialogItemVisible(dialog_, kCheck));
  EXPECT_FALSE(IsDialogItemVisible(dialog_, kButton));
  EXPECT_TRUE(IsDialogItemVisible(dialog_, kEdit)) << "the list ends at the negative number";
  SetDialogItemShown(dialog_, kCheck, true);
  EXPECT_TRUE(IsDialogItemVisible(dialog_, kCheck));
  Rect r{};
  GetDialogItemRect(dialog_, kCheck, &r);
  EXPECT_EQ(r.left, 10) << "shown again in its place";

  // The item is 140 wide, from 10 to 150, so with its left edge at 50 its right edge must be 190.
  MoveDialogItem(dialog_, kEdit, 50, -1);
  GetDialogItemRect(dialog_, kEdit, &r);
  EXPECT_EQ(r.left, 50);
  EXPECT_EQ(r.right, 190) << "the size is kept";
  EXPECT_EQ(r.top, 70) << "a negative v keeps the top";
  ControlHandle edit = nullptr;
  GetDialogItemHandle(dialog_, kEdit, &edit);
  Rect bounds{};
  GetControlBounds(edit, &bounds);
  EXPECT_EQ(bounds.left, 50) << "the control moves with the item";

  const Rect wide{0, 0, 20, 300};
  SetDialogItemRect(dialog_, kButton, &wide);
  GetControlBounds(button, &bounds);
  EXPECT_EQ(bounds.right, 300);
  // r still holds the edit item's rectangle, so a right edge of 0 proves that the call wrote to
  // it.
  GetDialogItemRect(nullptr, kButton, &r);
  EXPECT_EQ(r.right, 0) << "no dialog: an empty rectangle";
}

// A scroll bar moved by a distance keeps within its range and answers the
// distance it really moved.
TEST_F(DialogItemHelpers, AScrollBarMovesWithinItsRangeAndAnswersTheDistanceMoved) {
  ControlHandle bar = CreateScrollBarItem(dialog_, kUser, 10, 0, 100);
  ASSERT_NE(bar, nullptr);
  // The steps build on one another from the starting value 10. At 25 a move of -40 is cut to -25
  // and ends at 0; from there 200 is cut to 100.
  const struct {
    int32_t delta, moved, value;
  } steps[] = {{-1, -1, 9}, {16, 16, 25}, {-40, -25, 0}, {-1, 0, 0}, {200, 100, 100}, {1, 0, 100}};
  for (const auto& s : steps) {
    EXPECT_EQ(ScrollControlBy(bar, s.delta), s.moved) << s.delta;
    EXPECT_EQ(GetControl32BitValue(bar), s.value) << s.delta;
  }
  // The bar stands at its maximum of 100, where adding INT32_MAX in 32 bits would overflow.
  EXPECT_EQ(ScrollControlBy(bar, INT32_MAX), 0) << "no overflow past the maximum";
  SetControlMaximumAtLeastZero(bar, -30);
  EXPECT_EQ(GetControl32BitMaximum(bar), 0) << "a negative maximum becomes 0";
  SetControlMaximumAtLeastZero(bar, 40);
  EXPECT_EQ(GetControl32BitMaximum(bar), 40);
  EXPECT_EQ(ScrollControlBy(nullptr, 5), 0);
}

// The item's area is drawn again at once, in the dialog's port clipped to
// it, and joins the window's update region; the port that was current stays.
TEST_F(DialogItemHelpers, RedrawingAnItemDrawsOnlyItsAreaAtOnce) {
  GraphicsPort* port = GetDialogPort(dialog_);
  // The new port becomes the current one, which the check below relies on, so a redraw that failed
  // to restore the port would show.
  GraphicsPort* other = CreateNewPort();
  {
    ScopedPort in(port);
    EnsurePortBuffer(port);
    // 33 is QuickDraw's black. The area has to be black beforehand because a pixel counts as drawn
    // when its colour is not zero.
    ForeColor(33);
    PaintRect(&port->PortRect);
  }
  ASSERT_EQ(GetQDThePort(), other);
  Rect item{};
  GetDialogItemRect(dialog_, kButton, &item);
  RedrawDialogItem(dialog_, kButton);
  EXPECT_EQ(GetQDThePort(), other);
  // The buffer may hold several pixels for one unit of port coordinates. With a scale of 2, h 10
  // and v 150 lie in row 300 at byte 80, as a pixel takes 4 bytes.
  const int32_t s = GetPortPixelScale(port);
  auto drawn = [&](int16_t h, int16_t v) {
    uint32_t w;
    std::memcpy(&w, port->PixelBase + static_cast<size_t>(v) * s * port->PortBits.rowBytes +
                        static_cast<size_t>(h) * s * 4, 4);
    // The top byte is left out, so only the colour decides.
    return (w & 0xFFFFFF) != 0;
  };
  int32_t inside = 0, outside = 0;
  // Scans five units beyond the item on all sides, so drawing that spills over its edge is counted
  // as outside.
  for (int16_t v = static_cast<int16_t>(item.top - 5); v < item.bottom + 5; ++v)
    for (int16_t h = static_cast<int16_t>(item.left - 5); h < item.right + 5; ++h) {
      const bool in = h >= item.left && h < item.right && v >= item.top && v < item.bottom;
      if (drawn(h, v)) ++(in ? inside : outside);
    }
  EXPECT_GT(inside, 0);
  EXPECT_EQ(outside, 0);
  Point centre{static_cast<int16_t>((item.top + item.bottom) / 2), static_cast<int16_t>((item.left + item.right) / 2)};
  {
    ScopedPort in(port);
    // The update region is in global coordinates, so the item's centre must be converted while the
    // dialog's port is current.
    LocalToGlobal(&centre);
  }
  EXPECT_TRUE(PtInRgn(centre, GetDialogWindow(dialog_)->updateRgn));
  DisposePort(other);
}

int gDrawn = 0;
void CountDraw(WindowRecord*, int16_t item) { gDrawn = item; }

TEST_F(DialogItemHelpers, UserItemProcedures) {
  DefAfficheItem(dialog_, kUser, CountDraw);
  int16_t type = 0;
  Handle handle = nullptr;
  Rect r{};
  GetDialogItem(dialog_, kUser, &type, &handle, &r);
  // A user item has no control, so its handle slot carries the drawing procedure and is cast back
  // for the comparison.
  EXPECT_EQ(reinterpret_cast<UserItemProc>(handle), CountDraw);
  EXPECT_EQ(r.right, 60) << "the rectangle is kept";
  EXPECT_TRUE(alerts_.alerts.empty());
  // A button is not a user item, so the procedure is refused with an alert naming item 5.
  DefAfficheItem(dialog_, kButton, CountDraw);
  ASSERT_EQ(alerts_.alerts.size(), 1u);
  EXPECT_EQ(alerts_.alerts[0], "DefAfficheItem err Item 5");
}

// ---- Alerts from string lists ----

class LocalizedAlerts : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    InitDialogs();
    // A list holds the three button titles, then the message, then the informative text. Lists
    // 2004 and 2100 leave some strings empty and 2101 stops after the first, to cover both ways a
    // text can be absent.
    app_.Write("alerts.rsr",
               ResourceBytes({{MakeTag("STR#"), 2000,
                               StrList({"Save", "Cancel", "Don't Save", "Save \"%s\"?", "Changes are lost."})},
                              {MakeTag("STR#"), 2004, StrList({"Yes", "No", "", "%s", ""})},
                              {MakeTag("STR#"), 2100, StrList({"OK", "", "", "%d items in %s, 100%%", ""})},
                              {MakeTag("STR#"), 2101, StrList({"OK"})}})
                   .Done());
    file_ = OpenResFileAtPath(app_.File("alerts.rsr").c_str());
    ASSERT_GT(file_, 0);
  }
  void TearDown() override {
    // The file is closed here, before app_, which holds it, is destroyed. A failed opening leaves
    // nothing to close.
    if (file_ > 0) CloseResFile(file_);
    WindowTest::TearDown();
  }
  PrivateAppFolder app_;
  int16_t file_ = 0;
};

TEST_F(LocalizedAlerts, TextsComeFromTheList) {
  // The same record is filled again by the calls below, so the empty results also prove that texts
  // from an earlier list do not linger.
  LocalizedAlertTexts t;
  GetLocalizedAlertTexts(2000, "tunes.box", false, &t);
  EXPECT_STREQ(t.buttons[0], "Save");
  EXPECT_STREQ(t.buttons[1], "Cancel");
  EXPECT_STREQ(t.buttons[2], "Don't Save");
  EXPECT_EQ(t.message, "Save \"tunes.box\"?");
  EXPECT_STREQ(t.informative, "Changes are lost.");

  GetLocalizedAlertTexts(2100, "x", false, &t);
  // Only %s takes the parameter and %% becomes a single percent sign; %d stays as written because
  // no number is passed for it.
  EXPECT_EQ(t.message, "%d items in x, 100%") << "a number conversion is shown, never read";
  GetLocalizedAlertTexts(2101, "x", false, &t);
  EXPECT_STREQ(t.buttons[0], "OK");
  EXPECT_STREQ(t.buttons[1], "") << "missing strings are empty";
  EXPECT_EQ(t.message, "");
  GetLocalizedAlertTexts(1999, nullptr, false, &t);
  EXPECT_EQ(t.message, "") << "no such list";

  // The message is bounded to three times the parameter plus 256 bytes.
  const std::string path(2000, 'p');
  // For 2000 bytes the bound is 3 * 2000 + 256 = 6256, and the message needs 2008, so it must
  // arrive whole.
  GetLocalizedAlertTexts(2000, path.c_str(), false, &t);
  EXPECT_EQ(t.message, "Save \"" + path + "\"?");
}

TEST_F(LocalizedAlerts, ThreeButtonsOrFewer) {
  // Empty titles give no button: the third string of list 2004 is empty, which leaves two, and
  // list 2101 has only "OK".
  const struct {
    int16_t list;
    int16_t buttons;
  } cases[] = {{2000, 3}, {2004, 2}, {2101, 1}};
  for (const auto& c : cases) {
    LocalizedAlertTexts t;
    GetLocalizedAlertTexts(c.list, "a.box", false, &t);
    BuiltAlert built = MakeBuiltAlert(nullptr, 2, t.message.c_str(), t.informative, t.buttons[0], t.buttons[1],
                                      t.buttons[2], 2);
    ASSERT_NE(built.dialog, nullptr) << c.list;
    EXPECT_EQ(built.buttonCount, c.buttons) << c.list;
    if (c.buttons == 3) {
      ControlHandle third = nullptr;
      // The third button is item 3 of the built dialog.
      GetDialogItemHandle(built.dialog, 3, &third);
      ASSERT_NE(third, nullptr);
      char title[256] = {};
      GetControlTitle(third, title, 4);
      EXPECT_STREQ(title, "Don't Save");
    }
    DisposeBuiltAlert(&built);
  }
}

TEST(PressAndHold, MovedReleasedOrHeld) {
  const Point start{100, 100};
  // The press starts at tick 0 with a limit of 20 ticks. -1 means keep waiting, 0 not a hold and 1
  // a hold. Movement is allowed up to 4 pixels in either direction, and a release wins over the
  // time, so button up at tick 20 is still 0.
  const struct {
    Point now;
    uint32_t tick;
    bool down;
    int16_t answer;
  } cases[] = {
      {{100, 100}, 5, true, -1},   // still waiting
      {{104, 96}, 5, true, -1},    // 4 pixels is no movement
      {{105, 100}, 5, true, 0},    // moved: a drag, not a hold
      {{100, 100}, 5, false, 0},   // released before the time
      {{100, 100}, 20, true, 1},   // held past the double-click time
      {{100, 100}, 20, false, 0},  // released at the time
  };
  for (const auto& c : cases)
    EXPECT_EQ(PressAndHoldStep(start, 0, c.now, c.tick, c.down, 20), c.answer)
        << c.now.h << "," << c.now.v << " at " << c.tick << (c.down ? " down" : " up");
}

}  // namespace
