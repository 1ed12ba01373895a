/*
 * Checks the dialog item code from raw bytes up to live controls. Small builders assemble item
 * lists and control templates in memory, and the reader tests pass them, whole or cut short, to
 * ParseDitl and ParseCntl. The tests after those run on a fixture that opens one window in a
 * DialogRecord, appends built lists to it and compares item entries, controls and the dialog's
 * default, cancel and focus numbers. Alerts and focus requests land in recording functions that
 * write to file-level variables, which SetUp empties before each test.
 */
#include "ui/dialogs/dialog_items.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/host/host_procs.h"
#include "foundation/memory/memory.h"
#include "foundation/resource_bytes.h"
#include "ui/controls/control_manager.h"
#include "ui/controls/control_properties.h"
#include "ui/dialogs/dialog_record.h"
#include "ui/windows/window_fixture.h"

namespace {

// ---- A 'DITL' and 'CNTL' builder ----

void Put16(std::string& b, int32_t v) {
  // High byte first, as resources store words. The mask also makes negative values come out in
  // two's complement: -1 gives FF FF.
  b += static_cast<char>((v >> 8) & 0xFF);
  b += static_cast<char>(v & 0xFF);
}
void Put32(std::string& b, int32_t v) {
  // The high word goes first, so 0x01020304 is stored as 01 02 03 04.
  Put16(b, (v >> 16) & 0xFFFF);
  Put16(b, v & 0xFFFF);
}

// One item before encoding. Adding 128 to the type leaves the kind of control unchanged, as the
// item type test shows.
struct DitlItem {
  Rect rect;
  uint8_t type;
  std::string data;
};

// The count word holds the number of items less one. The default of -2 means it is worked out from
// the vector; another value is written as given, so a test can state a count that does not match
// the items.
std::string Ditl(const std::vector<DitlItem>& items, int16_t countWord = -2) {
  std::string b;
  Put16(b, countWord == -2 ? static_cast<int16_t>(items.size() - 1) : countWord);
  for (const DitlItem& item : items) {
    // An item's header takes 14 bytes: four reserved, eight for the rectangle, one for the type
    // and one for the data length.
    Put32(b, 0);
    Put16(b, item.rect.top);
    Put16(b, item.rect.left);
    Put16(b, item.rect.bottom);
    Put16(b, item.rect.right);
    b += static_cast<char>(item.type);
    // The length is a single byte, so data must not exceed 255 bytes. It leaves out the pad byte
    // that may follow.
    b += static_cast<char>(item.data.size());
    b += item.data;
    // Items start at even offsets. "abc" as first item takes 14 + 3 + 1 bytes after the count
    // word, which puts the next item at offset 20.
    if (item.data.size() & 1) b += '\0';
  }
  return b;
}

// Item data for types 7, 32 and 64, which name a resource by number instead of carrying text.
std::string Id(int16_t id) {
  std::string b;
  Put16(b, id);
  return b;
}

// Lays out a control template with 22 fixed bytes ahead of the title's length byte. The maximum
// comes before the minimum, in the record as in the parameters.
std::string Cntl(Rect r, int16_t value, int16_t maximum, int16_t minimum, int16_t procID, int32_t refCon,
                 const std::string& title) {
  std::string b;
  Put16(b, r.top);
  Put16(b, r.left);
  Put16(b, r.bottom);
  Put16(b, r.right);
  Put16(b, value);
  // The visible flag and a filler byte, which together fill one word.
  b += '\1';
  b += '\0';
  Put16(b, maximum);
  Put16(b, minimum);
  Put16(b, procID);
  Put32(b, refCon);
  b += static_cast<char>(title.size());
  b += title;
  return b;
}

// ---- The readers ----

TEST(DitlReader, CountsPadsAndRefusesDamage) {
  const Rect r{10, 20, 30, 120};
  // The cut at 2 + 14 + 3 appears twice with opposite results: for "abc" it loses only the pad
  // byte and the list is accepted, for "Cancel" it loses half the data and the list is refused. A
  // count word of 500 claims 501 items where the bytes hold one.
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
    int32_t count;
  } cases[] = {
      {"count word -1: no item", Ditl({}, -1), true, 0},
      {"count word 0: one item", Ditl({{r, 4, "OK"}}), true, 1},
      {"odd data then a pad byte", Ditl({{r, 8, "abc"}, {r, 16, "de"}}), true, 2},
      {"the last pad byte missing", Ditl({{r, 8, "abc"}}).substr(0, 2 + 14 + 3), true, 1},
      {"empty", "", false, 0},
      {"count word cut", "\x00", false, 0},
      {"header cut", Ditl({{r, 4, "OK"}}).substr(0, 10), false, 0},
      {"data past the end", Ditl({{r, 4, "Cancel"}}).substr(0, 2 + 14 + 3), false, 0},
      {"count beyond the bytes", Ditl({{r, 4, "OK"}}, 500), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at a value that no case expects, so a refusal must itself set the count to 0.
    int32_t count = -1;
    DitlItemRecord items[4];
    EXPECT_EQ(ParseDitl(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), items, 4, &count), c.ok);
    EXPECT_EQ(count, c.count);
  }
  // The odd length of the first item matters here: a reader that forgot the pad byte would look
  // for the second header at offset 19 instead of 20.
  const std::string two = Ditl({{r, 8, "abc"}, {Rect{40, 20, 60, 120}, 16, "de"}});
  DitlItemRecord items[2];
  int32_t count = 0;
  ASSERT_TRUE(ParseDitl(two.data(), static_cast<int32_t>(two.size()), items, 2, &count));
  EXPECT_EQ(items[1].rect.top, 40) << "the second item starts after the pad byte";
  EXPECT_EQ(items[1].type, 16);
  // The item's data is not terminated, so the string is built from pointer and length.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(items[1].data), items[1].dataLength), "de");
}

TEST(CntlReader, ReadsEveryFieldOrRefuses) {
  // The values differ from one another, so swapped fields show up. The minimum is negative to test
  // the sign, and the four different bytes of the refCon test the byte order.
  const std::string bytes = Cntl(Rect{1, 2, 3, 4}, 5, 100, -7, 52, 0x01020304, "Volume");
  CntlRecord record{};
  ASSERT_TRUE(ParseCntl(bytes.data(), static_cast<int32_t>(bytes.size()), &record));
  EXPECT_EQ(record.rect.right, 4);
  EXPECT_EQ(record.value, 5);
  EXPECT_EQ(record.maximum, 100);
  EXPECT_EQ(record.minimum, -7);
  EXPECT_EQ(record.procID, 52);
  EXPECT_EQ(record.refCon, 0x01020304);
  EXPECT_STREQ(record.title, "Volume");
  // The cuts leave nothing, end after the value, end just before the title's length byte, and drop
  // the last letter of the title.
  for (size_t cut : {size_t{0}, size_t{10}, size_t{22}, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(ParseCntl(bytes.data(), static_cast<int32_t>(cut), &record));
  }
}

// ---- Item lists on a dialog ----

std::vector<std::string> gAlerts;
// The host takes plain function pointers, which cannot carry state, so the text goes into a
// file-level list.
int FakeAlert(const char* text) {
  gAlerts.push_back(text);
  return 0;
}

std::vector<std::string> gHostCalls;
// The answer the fake host gives when asked whether an edit item is active.
bool gEditActive = false;

// Gives each test a dialog with an open window and no items yet.
class DialogItems : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    gAlerts.clear();
    gHostCalls.clear();
    gEditActive = false;
    storage_ = std::make_unique<DialogRecord>();
    // Item list, default item and focus item start at zero. The cast keeps compilers from warning
    // about clearing a class type byte by byte.
    std::memset(static_cast<void*>(storage_.get()), 0, sizeof(DialogRecord));
    const Rect bounds{100, 100, 400, 500};
    // The window is built in memory that storage_ owns, so that memory must outlive the window.
    ASSERT_NE(NewLayerWindow(storage_.get(), &bounds, "Dialog", true, 0, kFrontmost, false, 0, dialogKind), nullptr);
    dialog_ = storage_.get();
    // Set before there are items; the insertion test counts on this 2 when it expects 3
    // afterwards.
    dialog_->cancelItem = 2;
  }
  void TearDown() override {
    // Controls go before the item list, and both before the base class tears down the windows. The
    // item list can still be null here, in tests that append nothing.
    KillControls(&dialog_->window);
    DisposeHandle(dialog_->itemList);
    dialog_->itemList = nullptr;
    WindowTest::TearDown();
  }
  // The handle stays with this helper, which frees it whether or not the list was accepted. The
  // last argument, 2, is the append method the dialog accepts.
  OSErr Append(const std::string& ditl) {
    Handle h = NewHandleTagged(static_cast<int32_t>(ditl.size()), MakeTag("DITL"));
    if (!ditl.empty()) std::memcpy(*h, ditl.data(), ditl.size());
    const OSErr err = AppendDialogItemList(dialog_, h, 2);
    DisposeHandle(h);
    return err;
  }
  // Answers null when the call fills in no control.
  ControlHandle Item(int16_t n) {
    ControlHandle c = nullptr;
    GetDialogItemHandle(dialog_, n, &c);
    return c;
  }
  // Collects the number stored in each control, in list order, with -1 for an item without one.
  // After correct renumbering, three items give 1, 2, 3.
  std::vector<int32_t> Numbers() {
    std::vector<int32_t> out;
    for (int16_t i = 1; i <= CountDialogItems(dialog_); ++i) out.push_back(Item(i) ? (*Item(i))->itemNumber : -1);
    return out;
  }
  std::unique_ptr<DialogRecord> storage_;
  DialogRecord* dialog_ = nullptr;
  // As members, both hosts exist before SetUp runs and until after TearDown, so calls made in
  // either reach the fakes too.
  ScopedFoundationHost alerts_{{.ShowErrorAlert = FakeAlert}};
  ScopedDialogItemHost host_{{
      .FocusNextEditItem = [](DialogRecord*) { gHostCalls.push_back("FocusNextEditItem"); },
      .FocusNextDialogItem = [](DialogRecord*) { gHostCalls.push_back("FocusNextDialogItem"); },
      .IsEditItemActive = [](DialogRecord*) { return gEditActive; },
      .DeactivateEditItem = [](DialogRecord*) { gHostCalls.push_back("DeactivateEditItem"); },
  }};
};

// The first two rectangles share a row and differ in their left edge, 10 and 100; the first and
// third differ in their right edge, 90 and 180. Checking one edge is enough to tell which was
// used.
const Rect kR1{10, 10, 30, 90}, kR2{10, 100, 30, 180}, kR3{40, 10, 60, 180};

TEST_F(DialogItems, EveryItemTypeBecomesItsControl) {
  PrivateAppFolder app;  // no 'CNTL', 'ICON' or 'PICT' anywhere
  // Buttons, check boxes and radio buttons carry the item data as title, while static and edit
  // text carry it as the 'text' property and leave the title empty. Check boxes and radio buttons
  // also get a maximum of 1, so they can be switched on.
  struct Case {
    uint8_t type;
    std::string data;
    int16_t kind;
    int32_t maximum;
    const char* title;
    const char* text;  // the 'text' property, or null
  } cases[] = {
      {4, "OK", kControlPushButtonProc, 0, "OK", nullptr},
      {5, "Loop", kControlCheckBoxProc, 1, "Loop", nullptr},
      {6, "Left", kControlRadioButtonProc, 1, "Left", nullptr},
      {4 | 128, "Off", kControlPushButtonProc, 0, "Off", nullptr},
      {16, "name", kControlEditTextProc, 0, "", "name"},
      {8, "Static", kControlStaticTextProc, 0, "", "Static"},
      {8 | 128, "Label", kControlStaticTextProc, 0, "", "Label"},
      {0, "", kControlUserItemKind, 0, "", nullptr},
      {32, Id(128), kControlIconProc, 0, "", nullptr},
      {64, Id(128), kControlPictureProc, 0, "", nullptr},
      {7, Id(500), kControlPushButtonProc, 0, "", nullptr},  // its 'CNTL' is missing
  };
  for (const Case& c : cases) {
    // Converted to int so that the trace prints a number, not a character.
    SCOPED_TRACE(int{c.type});
    ASSERT_EQ(Append(Ditl({{kR1, c.type, c.data}})), 0);
    // The cases pile up in one dialog, so the newest item's number equals the count: 1 for the
    // first case, 11 for the last.
    const int16_t n = CountDialogItems(dialog_);
    ControlHandle control = Item(n);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ((*control)->kind, c.kind);
    EXPECT_EQ((*control)->maximum, c.maximum);
    EXPECT_STREQ((*control)->title, c.title);
    EXPECT_EQ((*control)->ownerTag, kDialogItemOwnerTag);
    EXPECT_EQ((*control)->itemNumber, n);
    EXPECT_EQ((*control)->visible, 255);
    int16_t type = 0;
    Handle h = nullptr;
    Rect rect{};
    GetDialogItem(dialog_, n, &type, &h, &rect);
    // The entry keeps the type as the list gave it: 4 | 128 reads back as 132, though its control
    // is a push button like that of type 4.
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(rect.left, kR1.left);
    EXPECT_EQ(GetDialogItemEntry(dialog_, n)->dataLength, c.data.size());
    char text[256] = {};
    int32_t size = 0;
    // Only the text kinds answer this tag. The others must return an error, not an empty text.
    const OSErr err = GetControlData(control, 0, kControlTextTag, sizeof text, text, &size);
    if (c.text) {
      ASSERT_EQ(err, 0);
      EXPECT_EQ(std::string(text, size), c.text);
    } else {
      EXPECT_NE(err, 0);
    }
  }
}

TEST_F(DialogItems, ACntlItemTakesTheResourcesControl) {
  PrivateAppFolder app;
  app.Write("items.rsr",
            ResourceBytes({{MakeTag("CNTL"), 300, Cntl(Rect{5, 6, 25, 206}, 40, 100, 10, 52, 77, "Vol")}}).Done());
  ASSERT_GT(OpenResFileAtPath(app.File("items.rsr").c_str()), 0);
  // The item list and the resource give different rectangles on purpose, so the checks below can
  // tell which one went where.
  ASSERT_EQ(Append(Ditl({{kR3, 7, Id(300)}})), 0);
  ControlHandle c = Item(1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ((*c)->kind, kControlSliderProc);
  // The single procID 52 of the resource yields both the slider kind and this variant.
  EXPECT_EQ((*c)->variant, 4);
  EXPECT_EQ((*c)->value, 40);
  EXPECT_EQ((*c)->minimum, 10);
  EXPECT_EQ((*c)->maximum, 100);
  EXPECT_EQ((*c)->refCon, 77);
  EXPECT_STREQ((*c)->title, "Vol");
  EXPECT_EQ((*c)->bounds.right, 206) << "the control keeps the resource's rectangle";
  Rect entry{};
  GetDialogItemBounds(dialog_, 1, &entry);
  EXPECT_EQ(entry.right, kR3.right) << "the entry keeps the item list's";
}

TEST_F(DialogItems, DamagedListsAndUnknownMethodsAppendNothing) {
  // The first item ends at byte 18 and the second header would run to 32, so cutting at 30 leaves
  // one whole item and one broken. The whole one must not be appended either.
  EXPECT_EQ(Append(Ditl({{kR1, 4, "OK"}, {kR2, 4, "Cancel"}}).substr(0, 30)), paramErr);
  EXPECT_EQ(CountDialogItems(dialog_), 0);
  EXPECT_EQ(GetFirstControl(&dialog_->window), nullptr) << "no control is made before the list is whole";
  // A list of no items is valid: it succeeds and changes nothing.
  EXPECT_EQ(Append(Ditl({}, -1)), 0);
  EXPECT_EQ(CountDialogItems(dialog_), 0);
  const std::string ok = Ditl({{kR1, 4, "OK"}});
  // Built by hand because Append always passes method 2.
  Handle h = NewHandleTagged(static_cast<int32_t>(ok.size()), MakeTag("DITL"));
  std::memcpy(*h, ok.data(), ok.size());
  EXPECT_EQ(AppendDialogItemList(dialog_, h, 1), paramErr);
  DisposeHandle(h);
  // Comparing the whole list also shows that the damaged list above raised no alert.
  EXPECT_EQ(gAlerts, std::vector<std::string>{"AppendDialogItemList : methode inconnue"});
  EXPECT_EQ(CountDialogItems(dialog_), 0);
}

TEST_F(DialogItems, InsertingRenumbersItemsAndTheDialogsChoices) {
  ASSERT_EQ(Append(Ditl({{kR1, 4, "OK"}, {kR2, 4, "Cancel"}})), 0);
  dialog_->defaultItem = 1;
  ControlHandle fresh = NewControlOfKind(&dialog_->window, &kR3, "New", true, 0, 0, 0, kControlPushButtonProc, 0);
  // The position is the item to insert after, so 0 puts the new one first. Default 1 becomes 2,
  // and the cancel item set in SetUp goes from 2 to 3.
  ASSERT_EQ(InsertDialogItem(dialog_, 0, 4, fresh, &kR3), 0);
  EXPECT_EQ(Item(1), fresh);
  EXPECT_EQ(dialog_->defaultItem, 2);
  EXPECT_EQ(dialog_->cancelItem, 3);
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 2, 3}));
  ControlHandle last = NewControlOfKind(&dialog_->window, &kR3, "Last", true, 0, 0, 0, kControlPushButtonProc, 0);
  ASSERT_EQ(InsertDialogItem(dialog_, 99, 4, last, &kR3), 0);
  EXPECT_EQ(Item(4), last) << "past the end appends";
  EXPECT_EQ(dialog_->cancelItem, 3);
}

// A default or cancel number inside the removed range becomes 0, one beyond it drops by the number
// removed, and one below it stays. With default 2 and cancel 3, removing item 2 gives 0 and 2.
TEST_F(DialogItems, RemovingAdjustsOrClearsTheDialogsChoices) {
  struct Case {
    int16_t first, count;
    int16_t defaultAfter, cancelAfter, itemsAfter;
  } cases[] = {
      {2, 1, 0, 2, 3},   // the default item goes
      {1, 1, 1, 2, 3},   // items before both lower them
      {3, 1, 2, 0, 3},   // the cancel item goes
      {4, 9, 2, 3, 3},   // clamped to the end
      {1, 4, 0, 0, 0},   // everything
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << "+" << c.count);
    // Repeats the steps of TearDown so that each case starts from four new items.
    KillControls(&dialog_->window);
    DisposeHandle(dialog_->itemList);
    dialog_->itemList = nullptr;
    ASSERT_EQ(Append(Ditl({{kR1, 4, "A"}, {kR2, 4, "B"}, {kR3, 4, "C"}, {kR1, 8, "D"}})), 0);
    dialog_->defaultItem = 2;
    dialog_->cancelItem = 3;
    ASSERT_EQ(RemoveDialogItems(dialog_, c.first, c.count, false), 0);
    EXPECT_EQ(dialog_->defaultItem, c.defaultAfter);
    EXPECT_EQ(dialog_->cancelItem, c.cancelAfter);
    EXPECT_EQ(CountDialogItems(dialog_), c.itemsAfter);
    int controls = 0;
    // Walks the window's own chain rather than the item list, so a control left behind by a
    // removed item would be counted.
    for (ControlHandle k = GetFirstControl(&dialog_->window); k; k = (*k)->nextControl) ++controls;
    EXPECT_EQ(controls, c.itemsAfter) << "removed items' controls are disposed";
    if (c.itemsAfter == 0) {
      EXPECT_EQ(dialog_->itemList, nullptr);
    }
  }
  // The last case has emptied the dialog, so this call meets a null item list as well as an item
  // number below 1.
  EXPECT_EQ(RemoveDialogItems(dialog_, 0, 1, false), paramErr);
}

TEST_F(DialogItems, HidingAndShowingUseOneHiddenFlag) {
  ASSERT_EQ(Append(Ditl({{kR1, 4, "OK"}})), 0);
  HideDialogItem(dialog_, 1);
  HideDialogItem(dialog_, 1);
  Rect r{};
  GetDialogItemBounds(dialog_, 1, &r);
  // A hidden item's entry is shifted right by 16384, from 10 to 16394. Shifting again would go
  // past 32767, the limit of a 16-bit coordinate, and showing once would not bring it back.
  EXPECT_EQ(r.left, kR1.left + 16384) << "hidden twice, moved once";
  EXPECT_EQ((*Item(1))->visible, 0);
  ShowDialogItem(dialog_, 1);
  ShowDialogItem(dialog_, 1);
  GetDialogItemBounds(dialog_, 1, &r);
  EXPECT_EQ(r.left, kR1.left);
  EXPECT_EQ(r.right, kR1.right);
  EXPECT_EQ((*Item(1))->visible, 255);
  // A rectangle given to a hidden item keeps it hidden.
  HideDialogItem(dialog_, 1);
  // For a control item the handle argument is the control itself. The entry takes the new left
  // edge with the shift, 100 + 16384, while the control's bounds take the plain 100.
  SetDialogItem(dialog_, 1, 4, reinterpret_cast<Handle>(Item(1)), &kR2);
  GetDialogItemBounds(dialog_, 1, &r);
  EXPECT_EQ(r.left, kR2.left + 16384);
  EXPECT_EQ((*Item(1))->bounds.left, kR2.left) << "the control moved to the new place";
}

TEST_F(DialogItems, HidingTheActiveEditItemMovesTheFocusOn) {
  ASSERT_EQ(Append(Ditl({{kR1, 16, "a"}, {kR2, 16, "b"}})), 0);
  dialog_->focusItem = 1;
  gEditActive = true;
  // Drops whatever the host was asked while the edit items were being appended, leaving only the
  // calls made by hiding.
  gHostCalls.clear();
  HideDialogItem(dialog_, 1);
  // The order counts: the field is deactivated before the focus moves on.
  EXPECT_EQ(gHostCalls, (std::vector<std::string>{"DeactivateEditItem", "FocusNextDialogItem"}));
}

TEST_F(DialogItems, UserItemsKeepTheirDrawingProcedure) {
  ASSERT_EQ(Append(Ditl({{kR1, 0, ""}})), 0);
  // Static, because a lambda without captures can write only to variables of static lifetime.
  static int drawn = 0;
  UserItemProc proc = [](WindowRecord*, int16_t item) { drawn = item; };
  // For type 0 the handle argument carries a drawing procedure, cast on the way in and back again
  // on the way out.
  SetDialogItem(dialog_, 1, 0, reinterpret_cast<Handle>(proc), &kR1);
  int16_t type = -1;
  Handle h = nullptr;
  Rect r{};
  GetDialogItem(dialog_, 1, &type, &h, &r);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(reinterpret_cast<UserItemProc>(h), proc);
  Draw1Control(Item(1));
  EXPECT_EQ(drawn, 1) << "the item's procedure draws it with its number";
  // There is no item 7. The handle and rectangle still hold item 1's values, so the checks show
  // that they are cleared, not left alone.
  GetDialogItem(dialog_, 7, &type, &h, &r);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(r.right, 0);
}

TEST_F(DialogItems, ItemTextIsCutAt254Bytes) {
  ASSERT_EQ(Append(Ditl({{kR1, 8, ""}, {kR2, 16, ""}})), 0);
  const std::string long_(300, 'q');
  for (int16_t item : {1, 2}) {
    SCOPED_TRACE(item);
    SetDialogItemText(Item(item), long_.c_str());
    char buffer[256];
    // 256 bytes leave room for the 254 that remain of the 300, plus the terminator.
    GetDialogItemText(Item(item), buffer, 2);
    EXPECT_EQ(std::strlen(buffer), 254u);
    SetDialogItemText(Item(item), "Caf\x8E");  // Mac Roman e-acute
    // With 4 as last argument the text comes back as UTF-8: the single byte 8E becomes C3 A9.
    GetDialogItemText(Item(item), buffer, 4);
    EXPECT_STREQ(buffer, "Caf\xC3\xA9");
  }
  // Filled beforehand, so an empty result proves that a null control still writes the buffer.
  char buffer[256] = "x";
  GetDialogItemText(nullptr, buffer, 2);
  EXPECT_STREQ(buffer, "");
}

TEST_F(DialogItems, ControlsEmbedInTheSmallestPaneThatHoldsThem) {
  WindowRecord* w = &dialog_->window;
  const Rect big{0, 0, 200, 300}, small{10, 10, 100, 150};
  ControlHandle outer = NewControlOfKind(w, &big, "", true, 0, 0, 0, kControlUserPaneProc, 0);
  ControlHandle inner = NewControlOfKind(w, &small, "", true, 0, 0, 0, kControlUserPaneProc, 0);
  // A pane becomes the parent only if it holds the whole rectangle and is not equal to it; of
  // several, the smallest wins. The second case spans 140 to 200 and crosses the small pane's
  // right edge at 150; the last reaches down to 250, past the big pane's 200.
  struct Case {
    Rect rect;
    ControlHandle parent;
  } cases[] = {
      {Rect{20, 20, 40, 60}, inner},
      {Rect{20, 140, 40, 200}, outer},  // overlaps the small pane only partly
      {small, outer},                   // equal to the small pane
      {big, nullptr},                   // equal to the big one
      {Rect{190, 10, 250, 60}, nullptr},
  };
  for (const Case& c : cases) {
    ControlHandle k = NewControlOfKind(w, &c.rect, "", true, 0, 0, 0, kControlPushButtonProc, 0);
    EXPECT_EQ(EmbedControlAutomatically(k, w), 0);
    EXPECT_EQ((*k)->parent, c.parent) << c.rect.top << "," << c.rect.left;
  }
  // The inner pane must not choose itself. A button from the fourth case covers the same area as
  // the outer pane, yet the pane is still the one chosen.
  EmbedControlAutomatically(inner, w);
  EXPECT_EQ((*inner)->parent, outer);
}

TEST_F(DialogItems, ReplacingKeepsTheItemNumberAndRectangle) {
  ASSERT_EQ(Append(Ditl({{kR1, 4, "A"}, {kR2, 4, "B"}})), 0);
  ControlHandle old = Item(1);
  ControlHandle fresh = NewControlOfKind(&dialog_->window, &kR3, "New", true, 0, 0, 1, kControlCheckBoxProc, 0);
  // The new control is a check box made with another rectangle, but the entry keeps its type 4 and
  // its place; only the control changes.
  ReplaceDialogItem(dialog_, 1, fresh);
  EXPECT_EQ(CountDialogItems(dialog_), 2);
  EXPECT_EQ(Item(1), fresh);
  // 0 means that the control belongs to no item.
  EXPECT_EQ(FindDialogItemOfControl(dialog_, old), 0);
  Rect r{};
  GetDialogItemBounds(dialog_, 1, &r);
  EXPECT_EQ(r.left, kR1.left);
  EXPECT_EQ(GetDialogItemEntry(dialog_, 1)->type, 4);
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 2}));
  EXPECT_TRUE(gAlerts.empty());
}

}  // namespace
