/*
 * Runs alerts with the answering keys prepared beforehand, then checks the item returned, where
 * the window stood and which controls it held. Small helpers write 'ALRT' and 'DITL' bytes, the
 * fixture saves them as a resource file and opens it, and keys posted to the event queue end the
 * alert. Alerts built from plain arguments are either measured without being run or answered by
 * injected native keys. The closing tests sample pixels of the system icons, first from the
 * desktop and then from a theme folder.
 */
#include "ui/dialogs/alerts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/host/window_services.h"
#include "foundation/resource_bytes.h"
#include "foundation/resources/resource_file.h"
#include "support/test_support.h"
#include "pictures/gworld_image.h"
#include "platform/platform_events.h"
#include "platform/platform_image.h"
#include "platform/platform_surface.h"
#include "themes/theme_manager.h"
#include "ui/controls/control_manager.h"
#include "ui/dialogs/dialog_items.h"
#include "ui/dialogs/dialog_startup.h"
#include "ui/dialogs/system_icons.h"
#include "ui/events/event_queue.h"
#include "ui/windows/window_fixture.h"

namespace {

// Resource data is big-endian, so the high byte comes first whatever the host's order: 0x300A
// gives 0x30, 0x0A.
std::string Be16(int v) { return std::string{static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)}; }
std::string RectBytes(int top, int left, int bottom, int right) {
  return Be16(top) + Be16(left) + Be16(bottom) + Be16(right);
}
// A 'DITL' of push buttons (type 4) with these titles, then one static text.
std::string ButtonsDitl(const std::vector<std::string>& titles) {
  std::string d = Be16(static_cast<int>(titles.size()));  // count - 1, with the text
  int left = 20;
  for (const std::string& t : titles) {
    // One item is four zero bytes, its rectangle, the type byte, then the title behind a length
    // byte. Buttons are 70 wide at steps of 80: 20 to 90, then 100 to 170.
    d += std::string(4, '\0') + RectBytes(80, left, 100, left + 70) + '\x04' + static_cast<char>(t.size()) + t;
    // Item data is padded to an even length, so that the next item starts on an even offset; the
    // length byte still holds the unpadded size.
    if (t.size() % 2) d += '\0';
    left += 80;
  }
  // The type 0x88 is static text (8) with the disabled bit 0x80 set. Its two characters need no
  // padding.
  d += std::string(4, '\0') + RectBytes(10, 20, 60, 300) + '\x88' + '\x02' + "^0";
  return d;
}
// Without the position word the resource is 8 + 2 + 2 = 12 bytes, with it 14. The rectangle makes
// the content 360 wide and 110 high, numbers the placement test relies on.
std::string Alrt(int itemList, int stages, bool placed) {
  return RectBytes(40, 40, 150, 400) + Be16(itemList) + Be16(stages) + (placed ? Be16(0x300A) : "");
}

// Alerts from resources of a private file, answered by posted keys.
class AlertTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    InitDialogs();
  }
  void TearDown() override {
    // Tests that never call Open leave file_ at 0 and have nothing to close here.
    if (file_ > 0) CloseResFile(file_);
    WindowTest::TearDown();
  }
  // Call it once in a test: file_ holds a single reference number and the file name is fixed. A
  // failed assertion here leaves only this method, not the calling test.
  void Open(const std::vector<TestResource>& resources) {
    app_.Write("alerts.rsr", ResourceBytes(resources).Done());
    file_ = OpenResFileAtPath(app_.File("alerts.rsr").c_str());
    ASSERT_GT(file_, 0);
  }
  // The message carries the key code above the character: Return is 0x24 << 8 | 13 = 0x240D. The
  // modifiers can't be passed to the post call, so they are written into the queued element
  // afterwards.
  static void PostKey(uint8_t character, uint8_t keyCode) {
    EventQueueElement* element = nullptr;
    PPostEvent(keyDown, static_cast<uint64_t>(keyCode) << 8 | character, &element);
    ASSERT_NE(element, nullptr);
    element->modifiers = activeFlag;
  }
  // Answers -1 for a missing item as well as for one without a control, so a wrong item number
  // fails the comparison instead of reading through null.
  static int32_t KindOf(DialogRecord* dialog, int16_t item) {
    DialogItemEntry* entry = GetDialogItemEntry(dialog, item);
    return entry && entry->control ? (*entry->control)->kind : -1;
  }
  PrivateAppFolder app_;
  int16_t file_ = 0;
};

TEST_F(AlertTest, MissingResourcesAnswerMinusOneOrZero) {
  AlertRecorder alerts;
  // 'ALRT' 130 is whole but names a 'DITL' that the file lacks; 131 is cut to 11 bytes, one short
  // of the smallest form.
  Open({{MakeTag("ALRT"), 130, Alrt(999, 0, false)}, {MakeTag("ALRT"), 131, Alrt(999, 0, false).substr(0, 11)}});
  EXPECT_EQ(AlertWithIcon(129, nullptr, -1), -1) << "no 'ALRT'";
  EXPECT_TRUE(alerts.errorAlerts.empty());
  EXPECT_EQ(AlertWithIcon(131, nullptr, -1), -1) << "a damaged 'ALRT'";
  EXPECT_EQ(AlertWithIcon(130, nullptr, -1), 0) << "no 'DITL'";
  // Exactly one entry also shows that the damaged 'ALRT' before it was refused without a report.
  EXPECT_EQ(alerts.errorAlerts, (std::vector<std::string>{"ALRT: DITL inconnu"}));
  EXPECT_EQ(WindowList, nullptr);
}

TEST_F(AlertTest, TheFirstStageBoldFlagPicksTheDefaultButton) {
  Open({{MakeTag("ALRT"), 200, Alrt(200, 0x0000, false)},
        {MakeTag("ALRT"), 201, Alrt(200, 0x8000, false)},
        {MakeTag("ALRT"), 202, Alrt(202, 0x8000, false)},
        {MakeTag("DITL"), 200, ButtonsDitl({"OK", "Cancel"})},
        {MakeTag("DITL"), 202, ButtonsDitl({"OK"})}});
  struct Case {
    int16_t alert;
    int16_t item;  // what Return answers
  };
  // 202: item 2 is the static text, no push button: no default, and Return's 0
  // does not end the alert; Escape's cancel item 2 does.
  const Case cases[] = {{200, 1}, {201, 2}, {202, 2}};
  for (const Case& c : cases) {
    PostKey(13, 0x24);
    PostKey(27, 0x35);
    EXPECT_EQ(AlertWithIcon(c.alert, nullptr, -1), c.item) << "alert " << c.alert;
    // Return already ends alerts 200 and 201, which leaves the Escape queued. Unflushed, it would
    // come ahead of the next case's Return and answer that alert first.
    FlushEvents(everyEvent, 0);
    EXPECT_EQ(WindowList, nullptr) << "the alert is gone";
  }
}

// The alert's window as the filter sees it, at its first event.
struct Seen {
  Rect content;
  int32_t controls;
  // Kind of the last control in the window's chain that belongs to no dialog item, or -1 when
  // there is none.
  int32_t iconKind;
};
// The window is gone by the time the alert call returns, so the filter leaves its findings here
// for the test to read.
Seen gSeen;
// Records first and then hands the event to the standard filter, so that Return still ends the
// alert. Each call overwrites the previous record.
bool RecordingFilter(DialogRecord* dialog, EventRecord* event, int16_t* item) {
  GetWindowContentRect(GetDialogWindow(dialog), &gSeen.content);
  gSeen.controls = 0;
  gSeen.iconKind = -1;
  for (ControlHandle c = GetFirstControl(GetDialogWindow(dialog)); c; c = (*c)->nextControl) {
    ++gSeen.controls;
    if (!FindDialogItemOfControl(dialog, c)) gSeen.iconKind = (*c)->kind;
  }
  return StandardDialogFilter(dialog, event, item);
}

TEST_F(AlertTest, PositionWordAndStandardIcons) {
  Open({{MakeTag("ALRT"), 300, Alrt(300, 0, false)},
        {MakeTag("ALRT"), 301, Alrt(300, 0, true)},
        {MakeTag("DITL"), 300, ButtonsDitl({"OK"})}});
  PostKey(13, 0x24);
  EXPECT_EQ(AlertWithIcon(300, RecordingFilter, -1), 1);
  EXPECT_EQ(gSeen.content.left, 40) << "12 bytes: where the resource says";
  EXPECT_EQ(gSeen.content.top, 40);
  EXPECT_EQ(gSeen.controls, 2);
  PostKey(13, 0x24);
  EXPECT_EQ(AlertWithIcon(301, RecordingFilter, 9), 1);
  EXPECT_EQ(gSeen.content.left, (1600 - 360) / 2) << "14 bytes: placed by the position word";
  // 22 + 326 - 55 = 293: the window's middle lies a third of the way down the 978 pixels that
  // begin at 22.
  EXPECT_EQ(gSeen.content.top, 22 + 978 / 3 - 110 / 2);
  EXPECT_EQ(gSeen.controls, 2) << "icon 9 adds nothing";
  PostKey(13, 0x24);
  // The button and the text are the two controls counted before; the icon makes three, and being
  // no dialog item it is the one whose kind the filter keeps.
  EXPECT_EQ(StopAlert(300, RecordingFilter), 1);
  EXPECT_EQ(gSeen.controls, 3) << "icon 0 adds an icon control that is no item";
  EXPECT_EQ(gSeen.iconKind, 320);
}

TEST_F(AlertTest, TheErrorReportAlertOfTheLayerFile) {
  // The layer's "WInit.rsr" as authored: alert 300 with OK and ^0, and the
  // standard icons.
  const int16_t layer = OpenResFileAtPath(CAVELO_DIALOG_FIXTURES "/WInit.rsr");
  ASSERT_GT(layer, 0);
  PostKey(13, 0x24);
  EXPECT_EQ(StopAlert(300, RecordingFilter), 1);
  EXPECT_EQ(gSeen.controls, 3) << "OK, the message and the stop icon";
  EXPECT_EQ(gSeen.iconKind, 320);
  EXPECT_EQ(gSeen.content.right - gSeen.content.left, 420);
  // This number is not kept in file_, so TearDown would not close the file.
  CloseResFile(layer);
}

// Puts left before top, unlike RectBytes, which follows the resource order. Comparing text shows
// all four edges when a check fails.
std::string R(const Rect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// The dialog is made but not run, so its items can be measured at leisure; the test must dispose
// of it itself.
TEST_F(AlertTest, TheBuiltThreeButtonAlertPlacesItsItemsByTheLayout) {
  BuiltAlert built = MakeBuiltAlert(nullptr, 3, "Save the changes to ^0?", "They are lost otherwise.", "Save",
                                    "Cancel", "Don't Save", 0);
  ASSERT_NE(built.dialog, nullptr);
  DialogRecord* d = built.dialog;
  EXPECT_EQ(built.buttonCount, 3);
  EXPECT_EQ(d->defaultItem, 1);
  EXPECT_EQ(d->cancelItem, 2);
  Rect content{};
  GetWindowContentRect(GetDialogWindow(d), &content);
  const int width = content.right - content.left, height = content.bottom - content.top;
  EXPECT_EQ(width, 600) << "500 wide before the 100 of margin, the buttons fit";
  // The frame (4 at the left, 5 with its shadow at the right) is centred.
  EXPECT_EQ(content.left - 4, (1600 - (width + 9)) / 2) << "centred on the main screen";

  Rect b[3];
  for (int16_t i = 0; i < 3; ++i) {
    GetDialogItemBounds(d, static_cast<int16_t>(i + 1), &b[i]);
    EXPECT_EQ(KindOf(d, static_cast<int16_t>(i + 1)), kControlPushButtonProc);
    EXPECT_EQ(b[i].bottom, height - 16) << "button " << i + 1;
    EXPECT_EQ(b[i].top, b[0].top);
  }
  // The buttons run from right to left: the default one ends 21 before the edge (579 of 600), the
  // second 10 to its left, and the third stands apart by 80.
  EXPECT_EQ(b[0].right, width - 21);
  EXPECT_EQ(b[1].right, b[0].left - 10);
  EXPECT_EQ(b[2].right, b[1].left - 80);
  EXPECT_GT(b[0].right - b[0].left, 32) << "title width + 32";
  char title[256];
  GetControlTitle(GetDialogItemEntry(d, 3)->control, title, 0);
  EXPECT_STREQ(title, "Don't Save");

  // After the buttons the icon (when a source gave one), the message, the
  // informative text.
  int16_t next = 4;
  // The item numbers shift with the icon: the message is item 5 when there is one and item 4
  // otherwise, which is why next advances only inside this branch.
  if (built.icon) {
    EXPECT_EQ(R(GetDialogItemEntry(d, next++)->rect), "20,20,84,84");
  }
  const Rect message = GetDialogItemEntry(d, next++)->rect;
  EXPECT_EQ(message.left, 96);
  EXPECT_EQ(message.top, 16);
  EXPECT_EQ(message.right, width - 16);
  const Rect informative = GetDialogItemEntry(d, next)->rect;
  EXPECT_EQ(informative.top, message.bottom + 8);
  EXPECT_EQ(KindOf(d, next), kControlStaticTextProc);
  // next was not advanced past the informative text, so it is the last item's number and must
  // equal the count: 6 with the icon, 5 without.
  EXPECT_EQ(CountDialogItems(d), next);
  DisposeBuiltAlert(&built);
  EXPECT_EQ(WindowList, nullptr);
}

TEST_F(AlertTest, BuiltAlertKeys) {
  struct Case {
    const char* name;
    const char* second;
    const char* third;
    std::vector<std::pair<uint8_t, uint8_t>> keys;  // character, key code
    int16_t item;
  };
  // Enter is tried with its own key code and with code 0, which shows that character 3 alone is
  // enough. Where Escape has no button to choose, a Return follows it, as something must still end
  // the alert.
  const Case cases[] = {
      {"Return", "Cancel", "Don't Save", {{13, 0x24}}, 1},
      {"Enter", "Cancel", nullptr, {{3, 0x4C}}, 1},
      {"character 3", "Cancel", nullptr, {{3, 0}}, 1},
      {"Escape: the second button", "Cancel", "Don't Save", {{27, 0x35}}, 2},
      // A one-character second title makes no button: Escape would choose
      // the third ("Don't Save"); it does nothing and Return ends the alert.
      {"Escape without a cancel button", "C", "Don't Save", {{27, 0x35}, {13, 0x24}}, 1},
      {"Escape with only a default button", nullptr, nullptr, {{27, 0x35}, {13, 0x24}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The alert flushes the keys queued when it opens: these come from the
    // native side, taken after the flush.
    ParamText("Nocturne", nullptr, nullptr, nullptr);
    for (const auto& [character, keyCode] : c.keys) {
      PlatformEvent key;
      key.kind = kPlatformKeyDown;
      key.keyCode = keyCode;
      key.characters = key.charactersIgnoringModifiers = std::u16string(1, character);
      PlatformInjectEvent(key);
    }
    EXPECT_EQ(BuildAlertDialog(nullptr, 2, "Save ^0?", "Your changes will be lost.", "Save", c.second, c.third, 0),
              c.item);
    EXPECT_EQ(WindowList, nullptr);
  }
  // The replacement texts outlive the alert, so they are cleared for later tests.
  ParamText(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

namespace {

// The desktop's stop icon, where the desktop has one, is the system source's
// image: something of it is opaque.
TEST(SystemIcons, TheDesktopsAlertIconIsTheSystemSource) {
  if (!PlatformAlertIconPath(0)) GTEST_SKIP() << "this desktop has no alert icons";
  const Rect rect{0, 0, 32, 32};
  GWorldPtr image = GetSystemIconImage(&rect, 1, 0);
  ASSERT_NE(image, nullptr);
  int opaque = 0;
  // Samples at pixel centres, hence the added 0.5, and counts those more than half opaque; over
  // 100 of the 1024 must be.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) opaque += SampleGWorldBilinear(image, x + 0.5, y + 0.5, GWorldSample{}).alpha > 128;
  EXPECT_GT(opaque, 100);
  DisposeGWorld(image);
}

}  // namespace

namespace {

// The theme's "SYSTEMICONS" line decides where the alert icons come from:
// with the theme named as the only source its icon file is drawn, without
// the line the theme's folder is not among the sources.
TEST(SystemIcons, TheThemesSourcesReplaceTheDefaults) {
  TempFolder theme;
  // Opaque red with alpha in the top byte; the file is 16 by 16 with rows of 64 bytes, while the
  // icon is asked for at 32 by 32.
  std::vector<uint32_t> red(16 * 16, 0xFFFF0000u);
  ASSERT_TRUE(PlatformWritePng((theme.path() + "/SysIcnError.png").c_str(),
                               reinterpret_cast<const uint8_t*>(red.data()), 16, 16, 16 * 4));
  SetCurrentThemeFolderPath((theme.path() + "/").c_str());
  const Rect rect{0, 0, 32, 32};
  // False both when no image comes back and when its middle is another colour. The sample is a
  // copy, so the image can be disposed of before it is judged.
  auto centreIsRed = [&] {
    GWorldPtr image = GetSystemIconImage(&rect, 1, kSystemIconError);
    if (!image) return false;
    const GWorldSample s = SampleGWorldBilinear(image, 16, 16, GWorldSample{});
    DisposeGWorld(image);
    return s.red > 200 && s.green < 50 && s.blue < 50 && s.alpha > 200;
  };
  EXPECT_EQ(GetThemeSystemIcons().sources[0], kIconSourceApplication) << "the defaults";
  EXPECT_FALSE(centreIsRed());
  ThemeSystemIcons icons{};
  icons.zoom = 1;
  icons.sources[0] = kIconSourceTheme;
  // Stored under the same tag and number as the short item below, which therefore takes its place.
  AddCollectionItem(GetCurrentThemeCollection(), MakeTag("tstg"), 3, sizeof icons, &icons);
  EXPECT_EQ(GetThemeSystemIcons().sources[0], kIconSourceTheme);
  EXPECT_TRUE(centreIsRed());
  const uint8_t shortItem[4] = {1, 0, 1, 0};
  AddCollectionItem(GetCurrentThemeCollection(), MakeTag("tstg"), 3, sizeof shortItem, shortItem);
  EXPECT_EQ(GetThemeSystemIcons().sources[0], kIconSourceApplication) << "a short item is not read";
  // The theme collection and folder path are shared by the whole process, so both are put back
  // before the temporary folder goes.
  RemoveCollectionItem(GetCurrentThemeCollection(), MakeTag("tstg"), 3);
  SetCurrentThemeFolderPath("");
}

}  // namespace
