/*
 * Runs whole dialogs built from resources and checks which item answers to keys, clicks and
 * signals. Most tests build the fixture's dialog and bring its window to the front, then either
 * queue events and enter ModalDialog or hand single events to DialogSelect. For a modal run,
 * whatever ends it must be in place beforehand, because the call returns only once an item is
 * reported. The tests share the window list, event queue, menus and scrap, so those that change
 * more than their dialog put that state back at the end.
 */
#include "ui/dialogs/dialog_manager.h"

#include <gtest/gtest.h>

#include <csignal>

#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "foundation/resource_bytes.h"
#include "foundation/resources/resource_file.h"
#include "support/test_support.h"
#include "ui/controls/control_manager.h"
#include "ui/dialogs/alerts.h"
#include "ui/dialogs/dialog_items.h"
#include "ui/dialogs/dialog_startup.h"
#include "ui/text_editing/te_editing.h"
#include "ui/text_editing/te_record.h"
#include "ui/events/event_queue.h"
#include "ui/menus/menu_manager.h"
#include "ui/menus/menu_tracking.h"
#include "ui/scrap/scrap.h"
#include "platform/platform_input.h"
#include "platform/platform_signals.h"
#include "ui/windows/window_fixture.h"

namespace {

// Number of the fixture's dialog; the font test also uses it as the number of a 'dftb'.
constexpr int16_t kTestDialog = 4000;

// The test dialog (tests/ui/fixtures/dialogs/test-dialog.rsrc): 1 OK, 2
// Cancel, 3 check box, 4 static text, 5 and 6 edit fields, 7 user item, 8 icon.
class DialogManagerTest : public WindowTest {
 protected:
  // InitDialogs comes after the base set-up and before the first dialog. The fixture file then
  // stays open during the test, so that GetNewDialog finds its resources by number alone.
  void SetUp() override {
    WindowTest::SetUp();
    InitDialogs();
    fixture_ = OpenResFileAtPath(CAVELO_DIALOG_FIXTURES "/test-dialog.rsr");
    ASSERT_GT(fixture_, 0);
  }
  void TearDown() override {
    // Nothing is closed if set-up stopped before the file was opened or if opening failed.
    if (fixture_ > 0) CloseResFile(fixture_);
    WindowTest::TearDown();
  }
  // Key-down events as the pump posts them: character, key code, modifiers.
  static void PostKey(uint8_t character, uint8_t keyCode, uint16_t modifiers = 0) {
    // Posting hands back the queued element, and the modifiers are written into it afterwards.
    EventQueueElement* element = nullptr;
    // The key code goes in the second byte and the character in the lowest: Return, code 0x24 and
    // character 13, gives 0x240D.
    PPostEvent(keyDown, static_cast<uint64_t>(keyCode) << 8 | character, &element);
    ASSERT_NE(element, nullptr);
    element->modifiers = static_cast<uint16_t>(modifiers | activeFlag);
  }
  // Runs with no filter of the caller's own. The starting value -99 is no item number, so a run
  // that reported nothing would be noticed. Queue a key that ends the run first.
  static int16_t RunModal() {
    int16_t item = -99;
    ModalDialog(nullptr, &item);
    return item;
  }
  // -1 stands for a missing item as well as for an item without a control.
  static int32_t KindOf(DialogRecord* dialog, int16_t item) {
    DialogItemEntry* entry = GetDialogItemEntry(dialog, item);
    return entry && entry->control ? (*entry->control)->kind : -1;
  }
  int16_t fixture_ = 0;
};

TEST_F(DialogManagerTest, BuildsTheItemsOfTheResourceAsControls) {
  // Taken before the dialog exists and compared after it is gone, so a slot not given back by
  // either step shows.
  const std::set<void*> slots = FreeScratchSlots();
  DialogRecord* dialog = GetNewDialog(kTestDialog, nullptr, kFrontmost);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(GetDialogWindow(dialog)->windowKind, dialogKind);
  ASSERT_EQ(CountDialogItems(dialog), 8);
  // In item order, written as plain numbers rather than by constant name, so a changed constant
  // fails here too.
  const int32_t kinds[] = {368, 368, 369, 288, 272, 272, 1000, 320};
  for (int16_t item = 1; item <= 8; ++item) EXPECT_EQ(KindOf(dialog, item), kinds[item - 1]) << "item " << item;
  EXPECT_EQ(dialog->defaultItem, 1);
  EXPECT_EQ(dialog->cancelItem, 2);
  EXPECT_TRUE((*GetDialogItemEntry(dialog, 1)->control)->stateWord & kControlStateDefault);
  EXPECT_STREQ(GetDialogWindow(dialog)->title, "Settings");
  // FindDialogItem answers the item number less one.
  Rect okBounds{};
  GetDialogItemBounds(dialog, 1, &okBounds);
  // Aims five pixels inside the OK button. The answer 0 is therefore a hit on item 1, and a miss
  // is -1; testing the result for zero would confuse the two.
  EXPECT_EQ(FindDialogItem(dialog, Point{static_cast<int16_t>(okBounds.top + 5), static_cast<int16_t>(okBounds.left + 5)}), 0);
  EXPECT_EQ(FindDialogItem(dialog, Point{2, 300}), -1);
  EXPECT_EQ(FindDialogItem(dialog, Point{-5, -5}), -1);
  DisposeDialog(dialog);
  EXPECT_EQ(slots, FreeScratchSlots()) << "the title's conversion gives its scratch slot back";
}

TEST_F(DialogManagerTest, MissingResourcesFailQuietlyOrWithTheirMessage) {
  // Collects the error alerts so that their number and wording can be compared.
  AlertRecorder alerts;
  EXPECT_EQ(GetNewDialog(1234, nullptr, kFrontmost), nullptr);
  EXPECT_TRUE(alerts.errorAlerts.empty()) << "a missing 'DLOG' says nothing";

  // A 'DLOG' naming a missing 'DITL', and a damaged 'DLOG'.
  std::string dlog = std::string("\0\x10\0\x10\0\x80\x01\x00", 8) + std::string("\0\x05\x01\0\0\0", 6) +
                     std::string("\0\0\0\0\x0B\xB8", 6) + std::string("\x02Hi", 3);
  PrivateAppFolder app;
  // Dialog 500 is whole but names item list 0x0BB8, 3000, which this file does not hold. Dialog
  // 501 has only the first 15 bytes, so it ends before the item list's number at offset 18.
  app.Write("extra.rsr", ResourceBytes({{MakeTag("DLOG"), 500, dlog}, {MakeTag("DLOG"), 501, dlog.substr(0, 15)}})
                             .Done());
  const int16_t extra = OpenResFileAtPath(app.File("extra.rsr").c_str());
  ASSERT_GT(extra, 0);
  EXPECT_EQ(GetNewDialog(500, nullptr, kFrontmost), nullptr);
  EXPECT_EQ(alerts.errorAlerts, (std::vector<std::string>{"ALRT: DITL inconnu"}));
  EXPECT_EQ(GetNewDialog(501, nullptr, kFrontmost), nullptr);
  // Still the one alert from dialog 500.
  EXPECT_EQ(alerts.errorAlerts.size(), 1u) << "a damaged 'DLOG' is refused with a log line only";
  CloseResFile(extra);
  EXPECT_EQ(WindowList, nullptr) << "nothing was left on the screen";
}

TEST_F(DialogManagerTest, ModalDialogAnswersTheDefaultAndCancelItems) {
  DialogRecord* dialog = GetNewDialog(kTestDialog, nullptr, kFrontmost);
  ASSERT_NE(dialog, nullptr);
  // ModalDialog works on the front window, so the dialog is brought forward first.
  SelectWindow(GetDialogWindow(dialog));
  struct Case {
    const char* name;
    uint8_t character, keyCode;
    uint16_t modifiers;
    int16_t item;
  };
  const Case cases[] = {
      {"Return", 13, 0x24, 0, 1},
      {"Enter", 3, 0x4C, 0, 1},
      {"Escape", 27, 0x35, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The key is queued before the run starts, since nothing could post it once the call is
    // waiting.
    PostKey(c.character, c.keyCode, c.modifiers);
    EXPECT_EQ(RunModal(), c.item);
  }
  // Without a push button as item 1 there is no default: Return reports 0.
  SetDialogDefaultItem(dialog, 3);
  EXPECT_EQ(dialog->defaultItem, 0);
  PostKey(13, 0x24);
  EXPECT_EQ(RunModal(), 0);
  DisposeDialog(dialog);
}

TEST_F(DialogManagerTest, CommandEditKeysKeepTheDialogRunning) {
  DialogRecord* dialog = GetNewDialog(kTestDialog, nullptr, kFrontmost);
  ASSERT_NE(dialog, nullptr);
  SelectWindow(GetDialogWindow(dialog));
  ASSERT_EQ(GetDialogKeyboardFocusItem(dialog), 5);
  TERecord** te = GetDialogTextEditRecord(dialog);
  // In a field: Command-A selects all and the run goes on; Command-C is the
  // standard filter's and reports the field.
  TESetSelect(0, 0, te);
  // Both keys are queued for one run. Had Command-A ended it, the result would be the field, 5,
  // and not the OK button.
  PostKey('a', 0, cmdKey);
  PostKey(13, 0x24);
  EXPECT_EQ(RunModal(), 1);
  EXPECT_EQ((*te)->selEnd, (*te)->teLength);
  PostKey('c', 0, cmdKey);
  EXPECT_EQ(RunModal(), 5);

  // Without a field, none of the four ends the run: only Return does.
  HideDialogItem(dialog, 5);
  HideDialogItem(dialog, 6);
  ASSERT_EQ(GetDialogKeyboardFocusItem(dialog), 0);
  // All five keys stand ahead of Return in the queue, so the answer 1 shows that none of them
  // ended the run. The capital A stands for Command-A typed with Shift or Caps Lock.
  for (uint8_t letter : {'a', 'c', 'v', 'x', 'A'}) PostKey(letter, 0, cmdKey);
  PostKey(13, 0x24);
  EXPECT_EQ(RunModal(), 1);
  DisposeDialog(dialog);
}

TEST_F(DialogManagerTest, TabMovesBetweenTheEditItemsAndWraps) {
  DialogRecord* dialog = GetNewDialog(kTestDialog, nullptr, kFrontmost);
  ASSERT_NE(dialog, nullptr);
  SelectWindow(GetDialogWindow(dialog));
  // The first edit item takes the focus as the items arrive.
  EXPECT_EQ(GetDialogKeyboardFocusItem(dialog), 5);
  // Starting from 5, Tab goes to 6 and wraps to 5; Shift-Tab then wraps back to 6 and returns to
  // 5.
  const struct {
    uint16_t modifiers;
    int16_t focus;
  } steps[] = {{0, 6}, {0, 5}, {shiftKey, 6}, {shiftKey, 5}};
  for (const auto& step : steps) {
    EventRecord tab{};
    tab.what = keyDown;
    // Key code 0x30 with character 9, packed as in PostKey.
    tab.message = 0x3009;
    tab.modifiers = step.modifiers;
    DialogRecord* hit = nullptr;
    int16_t item = -7;
    // Tab is used up by the focus change, so the call answers false and reports no item, yet it
    // still names the dialog.
    EXPECT_FALSE(DialogSelect(&tab, &hit, &item));
    EXPECT_EQ(hit, dialog);
    EXPECT_EQ(GetDialogKeyboardFocusItem(dialog), step.focus);
    TERecord** te = GetDialogTextEditRecord(dialog);
    ASSERT_NE(te, nullptr);
    // The text edit record follows the focus: its text handle is the one that belongs to the
    // focused field's control.
    EXPECT_EQ((*te)->hText, GetEditItemTextHandle(GetDialogItemEntry(dialog, step.focus)->control));
    EXPECT_EQ((*te)->selStart, 0);
    EXPECT_EQ((*te)->selEnd, (*te)->teLength) << "the whole text is selected";
    EXPECT_TRUE((*GetDialogItemEntry(dialog, step.focus)->control)->stateWord & kControlStateFocus);
    // A one-line field scrolls: its destination is 33 pixels wider than the item.
    const Rect field = GetDialogItemEntry(dialog, step.focus)->rect;
    EXPECT_EQ((*te)->destRight - (*te)->destLeft, field.right - field.left + 33);
    // Only the destination is widened. The view still ends at the item's edge, so text that runs
    // past it is clipped and can scroll into sight.
    EXPECT_EQ((*te)->viewRect.right, field.right);
  }
  // Hidden edit items take no focus: with both hidden, Tab leaves none.
  HideDialogItem(dialog, 5);
  HideDialogItem(dialog, 6);
  EventRecord tab{};
  tab.what = keyDown;
  tab.message = 0x3009;
  DialogRecord* hit = nullptr;
  int16_t item = 0;
  DialogSelect(&tab, &hit, &item);
  EXPECT_EQ(GetDialogKeyboardFocusItem(dialog), 0);
  DisposeDialog(dialog);
}

TEST_F(DialogManagerTest, DialogSelectKeys) {
  DialogRecord* dialog = GetNewDialog(kTestDialog, nullptr, kFrontmost);
  ASSERT_NE(dialog, nullptr);
  SelectWindow(GetDialogWindow(dialog));
  // Passes one key straight to DialogSelect without the queue. The item is set to -7 before each
  // call, so an answer from an earlier key cannot pass for a new one.
  const auto select = [&](uint8_t character, uint8_t keyCode, int16_t* item) {
    EventRecord key{keyDown, static_cast<uint64_t>(keyCode) << 8 | character, 0, {0, 0}, activeFlag};
    DialogRecord* hit = nullptr;
    *item = -7;
    return DialogSelect(&key, &hit, item);
  };
  int16_t item = 0;
  // True means that an item is reported, here the cancel item, although a field has the focus.
  EXPECT_TRUE(select(27, 0x35, &item));
  EXPECT_EQ(item, 2) << "Escape: the cancel item";
  // Without a cancel item Escape is a character for the field.
  SetDialogCancelItem(dialog, 0);
  EXPECT_TRUE(select(27, 0x35, &item));
  EXPECT_EQ(item, 5);
  EXPECT_TRUE(select(' ', 0x31, &item));
  EXPECT_EQ(item, 5) << "Space types into the field";

  // From here on no item has the focus, so typed characters have nowhere to go.
  HideDialogItem(dialog, 5);
  HideDialogItem(dialog, 6);
  ASSERT_EQ(GetDialogKeyboardFocusItem(dialog), 0);
  EXPECT_FALSE(select(' ', 0x31, &item)) << "Space with no focus item reports nothing";
  EXPECT_FALSE(select('x', 7, &item));
  DisposeDialog(dialog);
}

// What the menus' enable words were while the run was going.
uint32_t gEnablesDuringRun = 0;
// The menu that WatchMenus samples; it must be set before a run uses that filter.
MenuHandle gWatchedMenu = nullptr;
// A filter runs inside the modal loop, which makes it the place to see the menus' state during the
// run. It passes every event on to the standard filter, so Return still answers the dialog.
bool WatchMenus(DialogRecord* dialog, EventRecord* event, int16_t* item) {
  gEnablesDuringRun = (*gWatchedMenu)->enableFlags;
  return StandardDialogFilter(dialog, event, item);
}

TEST_F(DialogManagerTest, ModalRunsDisableTheMenusAndGiveThemBackWhenTheyEnd) {
  InitMenus();
  MenuHandle file = NewMenu(129, "File");
  ASSERT_NE(file, nullptr);
  AppendMenu(file, "Open;Close");
  InsertMenu(file, 0);
  // Kept for comparison. It must not be zero, or switched-off and restored menus would look alike.
  const uint32_t enabled = (*file)->enableFlags;
  ASSERT_NE(enabled, 0u);
  gWatchedMenu = file;

  DialogRecord* dialog = GetNewDialog(kTestDialog, nullptr, kFrontmost);
  ASSERT_NE(dialog, nullptr);
  SelectWindow(GetDialogWindow(dialog));
  // The second run shows that the first one gave back the real enable words: saving them while
  // they were still off would leave them at 0 afterwards.
  for (int run = 0; run < 2; ++run) {
    PostKey(13, 0x24);
    int16_t item = 0;
    ModalDialog(WatchMenus, &item);
    EXPECT_EQ(item, 1);
    EXPECT_EQ(gEnablesDuringRun, 0u) << "run " << run << ": menus off while the dialog runs";
    EXPECT_EQ((*file)->enableFlags, enabled) << "run " << run << ": and back when it returns";
  }
  DisposeDialog(dialog);
  EXPECT_EQ((*file)->enableFlags, enabled);
  // Removes the test's menu so that later tests do not find it.
  ResetMenusForTesting();
}

TEST_F(DialogManagerTest, ColourTableAndPositionWordOfTheResource) {
  // 'DLOG' 510: bounds 0,0,100,200, visible 0, item list 511, title "", position 0x280A (centred).
  const std::string dlog = std::string("\0\0\0\0\0\x64\0\xC8\0\x05\0\0\0\0\0\0\0\0\x01\xFF\0\x28\x0A", 23);
  // A list of one item: count word 0, four reserved bytes, the rectangle 10, 10, 30, 80, then a
  // push button titled "OK".
  std::string ditl = std::string("\0\0", 2) + std::string(4, '\0') + std::string("\0\x0A\0\x0A\0\x1E\0\x50", 8) +
                     '\x04' + '\x02' + "OK";
  // Eight bytes of table header and the two-byte value of the first entry, then that entry's red,
  // green and blue, all FFFF for white.
  std::string dctb = std::string(10, '\0') + std::string("\xFF\xFF\xFF\xFF\xFF\xFF", 6);
  PrivateAppFolder app;
  // The colour table carries number 511 like the item list, not the dialog's 510.
  app.Write("colours.rsr", ResourceBytes({{MakeTag("DLOG"), 510, dlog},
                                          {MakeTag("DITL"), 511, ditl},
                                          {MakeTag("dctb"), 511, dctb}})
                               .Done());
  const int16_t file = OpenResFileAtPath(app.File("colours.rsr").c_str());
  ASSERT_GT(file, 0);
  DialogRecord* dialog = GetNewDialog(510, nullptr, kFrontmost);
  ASSERT_NE(dialog, nullptr);
  WindowRecord* window = GetDialogWindow(dialog);
  EXPECT_TRUE(window->hasContentColor) << "the 'dctb' of the item list's id";
  // The resource says FFFF, so C000 shows that white is replaced rather than copied.
  EXPECT_EQ(window->contentColor.red, 0xC000) << "white becomes light grey";
  EXPECT_EQ(window->contentColor.blue, 0xC000);
  Rect content{};
  GetWindowContentRect(window, &content);
  // Centring overrides the resource's position at 0, 0: the left edge is (1600 - 200) / 2 = 700.
  // The top is 22 + (978 - 100) / 2 = 461, as the top 22 pixels of the screen are left out.
  EXPECT_EQ(content.left, (1600 - 200) / 2);
  EXPECT_EQ(content.top, 22 + (978 - 100) / 2);
  // The resource's visible flag is 0, and positioning must not show the window.
  EXPECT_FALSE(window->visible);
  DisposeDialog(dialog);
  CloseResFile(file);
}

TEST_F(DialogManagerTest, TextItemsTakeTheGivenFontUnlessTheDialogHasAFontTable) {
  DialogRecord* dialog = GetNewDialog(kTestDialog, nullptr, kFrontmost);
  ASSERT_NE(dialog, nullptr);
  // Read before the change, to show below that a button is left alone.
  const int16_t buttonSize = (*GetDialogItemEntry(dialog, 1)->control)->size;
  // Asks for font 3 at size 9. Only the static text and the two edit fields, items 4 to 6, are to
  // take them.
  CarboniseAdapteStaticText(dialog, kTestDialog, 3, 9);
  for (int16_t item : {4, 5, 6}) {
    EXPECT_EQ((*GetDialogItemEntry(dialog, item)->control)->font, 3) << "item " << item;
    EXPECT_EQ((*GetDialogItemEntry(dialog, item)->control)->size, 9) << "item " << item;
  }
  EXPECT_EQ((*GetDialogItemEntry(dialog, 1)->control)->size, buttonSize) << "buttons keep theirs";
  DisposeDialog(dialog);

  // A 'dftb' of the dialog's id leaves every item as it is.
  PrivateAppFolder app;
  // Four bytes are enough here: it is the presence of the resource under this number that counts.
  app.Write("dftb.rsr", ResourceBytes({{MakeTag("dftb"), kTestDialog, std::string(4, '\0')}}).Done());
  const int16_t file = OpenResFileAtPath(app.File("dftb.rsr").c_str());
  ASSERT_GT(file, 0);
  dialog = GetNewDialog(kTestDialog, nullptr, kFrontmost);
  ASSERT_NE(dialog, nullptr);
  // Read again from the new dialog, because the first one was altered and then disposed.
  const int16_t before = (*GetDialogItemEntry(dialog, 4)->control)->size;
  CarboniseAdapteStaticText(dialog, kTestDialog, 3, 9);
  EXPECT_EQ((*GetDialogItemEntry(dialog, 4)->control)->size, before);
  DisposeDialog(dialog);
  CloseResFile(file);
}

TEST_F(DialogManagerTest, EventsGoToTheFrontDialogByKind) {
  DialogRecord* dialog = GetNewDialog(kTestDialog, nullptr, kFrontmost);
  ASSERT_NE(dialog, nullptr);
  SelectWindow(GetDialogWindow(dialog));
  WindowRecord* window = GetDialogWindow(dialog);
  Rect content{};
  GetWindowContentRect(window, &content);
  // Pairs an event with the answer expected while the dialog is in front. Clicks are placed in
  // screen coordinates, ten pixels inside the content or far out on the desk, and an update event
  // carries its window's address in the message.
  struct Case {
    const char* name;
    EventRecord event;
    bool isDialogEvent;
  };
  const Case cases[] = {
      {"key down", {keyDown, 'a', 0, {0, 0}, 0}, true},
      {"null", {nullEvent, 0, 0, {0, 0}, 0}, true},
      {"click in the content", {mouseDown, 0, 0, {static_cast<int16_t>(content.top + 10), static_cast<int16_t>(content.left + 10)}, 0}, true},
      {"click on the desk", {mouseDown, 0, 0, {900, 1500}, 0}, false},
      {"update of the dialog", {updateEvt, reinterpret_cast<uintptr_t>(window), 0, {0, 0}, 0}, true},
      {"kind 9", {9, 0, 0, {0, 0}, 0}, false},
      {"menu choice", {kMenuCommandEvent, 0x00810001, 0, {0, 0}, 0}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDialogEvent(&c.event), c.isDialogEvent) << c.name;
  DisposeDialog(dialog);

  // With a document window in front, keys are not the dialog's.
  Document(500, 500);
  EventRecord key{keyDown, 'a', 0, {0, 0}, 0};
  EXPECT_FALSE(IsDialogEvent(&key));
}

// An end signal caught while a modal dialog runs answers it as Escape does
// (the program's loop then ends in order); without one the dialog waits.
TEST_F(DialogManagerTest, AnEndSignalAnswersTheModalDialogWithItsCancelItem) {
  DialogRecord* dialog = GetNewDialog(kTestDialog, nullptr, kFrontmost);
  ASSERT_NE(dialog, nullptr);
  // A run without a signal first, as a baseline: Return gives the default item.
  PostKey('\r', 0x24);
  EXPECT_EQ(RunModal(), 1) << "no signal: Return is the answer";
  // Must come before raise, otherwise the signal's default action would end the test process.
  PlatformCatchEndSignals();
  raise(SIGTERM);
  // No event is queued, so the signal alone brings the run to an end.
  EXPECT_EQ(RunModal(), dialog->cancelItem);
  dialog->cancelItem = 0;
  // The signal is raised once but ends this second run too, so the first answer did not use it up.
  // With no cancel item, the default is reported.
  EXPECT_EQ(RunModal(), dialog->defaultItem) << "a dialog without a cancel item gets its default";
  // Clears the caught signal; left in place, it would answer the modal runs of later tests as
  // well.
  PlatformResetEndSignalsForTesting();
  DisposeDialog(dialog);
}

TEST_F(DialogManagerTest, ModalDialogWithoutAFrontDialogSaysSo) {
  AlertRecorder alerts;
  // Preset to a plausible item number, so the -1 must come from the call.
  int16_t item = 5;
  // With no window at all the call returns at once instead of waiting for events that could not
  // arrive.
  ModalDialog(nullptr, &item);
  EXPECT_EQ(item, -1);
  // Now there is a front window, but not a dialog, which gives the second message.
  Document(100, 100);
  ModalDialog(nullptr, &item);
  EXPECT_EQ(item, -1);
  EXPECT_EQ(alerts.errorAlerts,
            (std::vector<std::string>{"Modal Dialog : pas de fenetre", "Modal Dialog :ce n'est pas un dialog"}));
}

// The application's hooks get the item a content click hit.
std::vector<int16_t> gHookItems;

TEST_F(DialogManagerTest, ContentClicksOfDialogsReachDialogSelectAndTheHooks) {
  DialogRecord* dialog = GetNewDialog(kTestDialog, nullptr, kFrontmost);
  ASSERT_NE(dialog, nullptr);
  SelectWindow(GetDialogWindow(dialog));
  gHookItems.clear();
  // Sets the first hook only and leaves the other null. The lambda has no captures, so it records
  // into the file-level list.
  SetApplicationDialogHooks(dialog, [](DialogRecord*, int16_t item) { gHookItems.push_back(item); }, nullptr);
  Rect content{};
  GetWindowContentRect(GetDialogWindow(dialog), &content);
  Rect field{};
  GetDialogItemBounds(dialog, 6, &field);
  // Item bounds are relative to the content area, so its screen origin is added to place the
  // click, four pixels inside field 6.
  EventRecord click{mouseDown, 0, 0,
                    {static_cast<int16_t>(content.top + field.top + 4), static_cast<int16_t>(content.left + field.left + 4)},
                    0};
  // The click does two things: the hook hears about item 6, and the focus moves there from 5.
  EXPECT_EQ(oxel_gere_dialogue(&click, GetDialogWindow(dialog)), 1);
  EXPECT_EQ(gHookItems, (std::vector<int16_t>{6}));
  EXPECT_EQ(GetDialogKeyboardFocusItem(dialog), 6);

  // A plain window is not a dialog: refused without an alert.
  AlertRecorder alerts;
  WindowRecord* plain = Document(600, 600);
  // The same click aimed at an ordinary window is answered with 0.
  EXPECT_EQ(oxel_gere_dialogue(&click, plain), 0);
  EXPECT_TRUE(alerts.errorAlerts.empty());
  DisposeDialog(dialog);
}

}  // namespace

namespace {

// Copies the scrap's text into a handle of its own and frees it again. A zero or negative length,
// meaning no text or an error, gives an empty string; the length is needed because the handle's
// bytes are not terminated.
std::string ScrapText() {
  Handle out = NewHandleTagged(0, MakeTag("test"));
  const int32_t length = Getscrap(out, kScrapTextType, nullptr);
  std::string text = length > 0 ? std::string(*out, static_cast<size_t>(length)) : std::string{};
  DisposeHandle(out);
  return text;
}

// Reads the control's own text, whose length is the size of the handle. The item must exist, since
// its entry is used without a check; a null text handle gives an empty string.
std::string FieldText(DialogRecord* dialog, int16_t item) {
  Handle text = GetEditItemTextHandle(GetDialogItemEntry(dialog, item)->control);
  return text ? std::string(*text, static_cast<size_t>(GetHandleSize(text))) : std::string{};
}

// A secondary click in an edit field offers the dialog's contextual Edit
// menu; its commands act on that field and empty the scrap first (the text
// editor's own menu would keep the scrap's other kinds). Keys typed into the
// pop-up choose.
TEST_F(DialogManagerTest, ASecondaryClickInAFieldRunsTheContextualEditMenusCommands) {
  // Points the configuration folder at a temporary one for the length of the test, so that files
  // kept there do not touch the user's own.
  TempFolder config;
  ScopedEnv xdg{"XDG_CONFIG_HOME", config.path()};
  ResetScrapForTesting();
  DialogRecord* dialog = GetNewDialog(kTestDialog, nullptr, kFrontmost);
  ASSERT_NE(dialog, nullptr);
  SelectWindow(GetDialogWindow(dialog));
  Rect content{};
  GetWindowContentRect(GetDialogWindow(dialog), &content);
  Rect field{};
  GetDialogItemBounds(dialog, 6, &field);
  const Point where{static_cast<int16_t>(content.top + field.top + 4), static_cast<int16_t>(content.left + field.left + 4)};
  const std::string text = FieldText(dialog, 6);
  // The field needs some text of its own, or a copied text could not be told from an empty scrap.
  ASSERT_GE(text.size(), 4u);
  // A second kind in the scrap acts as a marker: if it is gone afterwards, the scrap was emptied.
  constexpr FourCharTag kOtherKind = MakeTag("Xtst");
  // Character codes of the arrow keys and Return, which move through the pop-up and choose.
  constexpr uint8_t kDown = 31, kUp = 30, kReturn = 13;
  // One Down reaches Cut and two reach Copy; Clear is reached from the bottom with two Ups. Clear
  // takes the field's text without touching the scrap, so the marker survives and the scrap has no
  // text.
  struct Case {
    const char* name;
    std::vector<uint8_t> keys;
    std::string scrap;  // after the click
    std::string field;  // item 6's text after the click
    bool emptied;       // the scrap was emptied first
  };
  const Case cases[] = {
      {"Copy", {kDown, kDown, kReturn}, text, text, true},
      {"Cut", {kDown, kReturn}, text, "", true},
      {"Clear", {kUp, kUp, kReturn}, "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with a scrap that holds the three marker bytes and no text.
    ZeroScrap();
    Putscrap(3, kOtherKind, "old");
    // Puts the focus on the other field, so finding it on 6 later proves that the click moved it.
    ActivateDialogEditItem(dialog, 5);
    // Cut and Clear leave the field empty, so its text is put back for each case.
    SetDialogItemText(GetDialogItemEntry(dialog, 6)->control, text.c_str());
    ResetEventQueue();
    // The keys have to wait in the queue already, because the pop-up opens and is answered inside
    // the DialogSelect call below.
    for (uint8_t k : c.keys) PostEvent(keyDown, k);
    // State 2 holds the secondary button down at the place of the click; it is released once the
    // call has returned.
    PlatformSetMouseState(2, where.h, where.v);
    EventRecord click{mouseDown, 0, 0, where, static_cast<uint16_t>(activeFlag | btnState | optionKey)};
    DialogRecord* hit = nullptr;
    int16_t item = 0;
    EXPECT_TRUE(DialogSelect(&click, &hit, &item));
    PlatformSetMouseState(0, where.h, where.v);
    EXPECT_EQ(item, 6);
    EXPECT_EQ(GetDialogKeyboardFocusItem(dialog), 6);
    EXPECT_EQ(ScrapText(), c.scrap);
    // The error for a missing kind is the sign that the marker was wiped out.
    EXPECT_EQ(Getscrap(nullptr, kOtherKind, nullptr) == kScrapNoTypeErr, c.emptied);
    EXPECT_EQ(FieldText(dialog, 6), c.field);
  }

  // The menu is the dialog's (its commands come from the dialog manager's
  // table), not the text editor's own one.
  static std::vector<DialogRecord*> copied;
  copied.clear();
  {
    // Puts in a table whose only command is Copy, for this block alone. The keys that chose Copy
    // above must now reach this function, with the dialog as its argument.
    ScopedDialogEdit copyOnly({.Copy = [](DialogRecord* d) { copied.push_back(d); }});
    ActivateDialogEditItem(dialog, 5);
    SetDialogItemText(GetDialogItemEntry(dialog, 6)->control, text.c_str());
    ResetEventQueue();
    for (uint8_t k : {kDown, kDown, kReturn}) PostEvent(keyDown, k);
    PlatformSetMouseState(2, where.h, where.v);
    EventRecord click{mouseDown, 0, 0, where, static_cast<uint16_t>(activeFlag | btnState | optionKey)};
    int16_t item = 0;
    // A null pointer for the dialog hit is accepted when the caller does not need it.
    EXPECT_TRUE(DialogSelect(&click, nullptr, &item));
    PlatformSetMouseState(0, where.h, where.v);
    // Exactly one entry: the command ran once, and for this dialog.
    EXPECT_EQ(copied, std::vector<DialogRecord*>{dialog});
  }
  // Drops unused keys, and the scrap is reset below, so that neither reaches the next test.
  ResetEventQueue();
  DisposeDialog(dialog);
  ResetScrapForTesting();
}

}  // namespace
