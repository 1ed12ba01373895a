/*
 * Checks menus from item strings and resource bytes up to the menu list and the bar, reading
 * results from the item records and list counters. Native drawing is replaced by hooks that count
 * or record calls, so a test can tell a real change from a repeated one. The byte helpers build
 * resources that OpenResources writes to a private folder and opens, where GetMenu and GetNewMBar
 * find them. Menus outside the list are handed to Loose or disposed in the test; those still
 * listed at the end are left to ResetMenusForTesting.
 */
#include "ui/menus/menu_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "foundation/resource_bytes.h"
#include "foundation/files/bundle_paths.h"
#include "foundation/resources/language.h"
#include "foundation/resources/resource_file.h"
#include "support/test_support.h"

namespace {

// A 'MENU' resource: id, 8 skipped bytes, enable flags, title, items.
struct MenuItemBytes {
  std::string text;
  uint8_t icon = 0, key = 0, mark = 0, style = 0;
};
// Numbers are big-endian and strings start with a length byte, so a title or item text can have at
// most 255 bytes. The title's length is at offset 14, after 2 id bytes, 8 skipped and 4 of flags.
// An item text of length zero ends the list; terminated = false leaves that byte out.
std::string MenuBytes(int16_t id, uint32_t flags, const std::string& title, const std::vector<MenuItemBytes>& items,
                      bool terminated = true) {
  std::string b;
  // The cast makes the shift work on an unsigned value, so a negative id yields its two plain
  // bytes.
  b.push_back(char(uint16_t(id) >> 8));
  b.push_back(char(id & 0xFF));
  b.append(8, '\0');
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(char((flags >> shift) & 0xFF));
  b.push_back(char(title.size()));
  b += title;
  for (const MenuItemBytes& item : items) {
    b.push_back(char(item.text.size()));
    b += item.text;
    b.push_back(char(item.icon));
    b.push_back(char(item.key));
    b.push_back(char(item.mark));
    b.push_back(char(item.style));
  }
  if (terminated) b.push_back('\0');
  return b;
}

// A two-byte count, then two bytes per menu id: {128, 129} becomes 00 02 00 80 00 81.
std::string MbarBytes(const std::vector<int16_t>& ids) {
  std::string b;
  b.push_back(char(ids.size() >> 8));
  b.push_back(char(ids.size() & 0xFF));
  for (int16_t id : ids) {
    b.push_back(char(uint16_t(id) >> 8));
    b.push_back(char(id & 0xFF));
  }
  return b;
}

// A missing item and an item without text both give "", so tests check the item count as well.
std::string ItemText(MenuHandle menu, int16_t item) {
  const MenuItemRecord* record = GetMenuItemPtr(menu, item);
  return record && record->itemText ? record->itemText : "";
}

// Counts the sizing calls the manager makes.
int gSized = 0;
void CountSizing(MenuHandle, int16_t) { ++gSized; }

// Menu state is global to the process, hence the reset before and after each test. drawing_ covers
// the whole test; a test that needs another hook puts its own ScopedMenuDrawing on top.
class Menus : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMenusForTesting();
    gSized = 0;
  }
  void TearDown() override {
    // Goes before the reset: DisposeMenu empties the list entry of a menu that is still listed, so
    // the reset finds null there and not a dangling handle.
    for (MenuHandle menu : loose_) DisposeMenu(menu);
    ResetMenusForTesting();
  }
  MenuHandle Loose(MenuHandle menu) {
    loose_.push_back(menu);
    return menu;
  }
  void OpenResources(const std::vector<TestResource>& resources) {
    app_.Write("menus.rsr", ResourceBytes(resources).Done());
    // A failed ASSERT in a helper leaves just the helper; the calling test runs on.
    ASSERT_GT(OpenResFileAtPath(app_.File("menus.rsr").c_str()), 0);
  }
  std::vector<MenuHandle> loose_;
  PrivateAppFolder app_;
  ScopedMenuDrawing drawing_{{.CalcMenuItemSize = CountSizing}};
};

// One item string and the fields it must produce, with the text in UTF-8 and the number of sizing
// calls expected when the same string is set a second time.
struct MetacharacterCase {
  const char* text;
  const char* itemText;  // UTF-8
  uint8_t key, mark, icon, style;
  int16_t enabled;  // IsMenuItemEnabled
  int resizedAgain = 0;  // sizing calls when the same string is set again
};
// Metacharacters count at the start of a string and are consumed until ordinary text begins:
// "/Q(<I!*Quit" gives key Q, disabled, italic, mark '*' and the text "Quit", while "Open/O" keeps
// its slash. A backslash makes the next character literal, a later style replaces an earlier one,
// and a lone "!" or "/" with nothing after it is text. "Checked" is a separate literal because its
// C would otherwise be read as part of the hex escape.
const MetacharacterCase kMetacharacters[] = {
    {"/OOpen", "Open", 'O', 0, 0, 0, 1},
    {"Open/O", "Open/O", 0, 0, 0, 0, 1},
    {"(Paste", "Paste", 0, 0, 0, 0, 0},
    {"\\(Paren", "(Paren", 0, 0, 0, 0, 1},
    {"\\/Slash", "/Slash", 0, 0, 0, 0, 1},
    {"<B<IText", "Text", 0, 0, 0, 2, 1, 2},  // bold, then italic again
    {"<BBold", "Bold", 0, 0, 0, 1, 1},
    {"<UUnder", "Under", 0, 0, 0, 4, 1},
    {"<OOutline", "Outline", 0, 0, 0, 8, 1},
    {"<SShadow", "Shadow", 0, 0, 0, 16, 1},
    {"<ZPlain", "Plain", 0, 0, 0, 0, 1},
    {"-", "-", 0, 0, 0, 0, 0},
    {"!xMarked", "Marked", 0, 'x', 0, 0, 1},
    {"!\x12" "Checked", "Checked", 0, 18, 0, 0, 1},
    {"^3Icon", "Icon", 0, 0, 3, 0, 1},
    {"/Q(<I!*Quit", "Quit", 'Q', '*', 0, 2, 0},
    {"Caf\x8E", "Caf\xC3\xA9", 0, 0, 0, 0, 1},
    {"!", "!", 0, 0, 0, 0, 1},
    {"/", "/", 0, 0, 0, 0, 1},
    {"", "", 0, 0, 0, 0, 0},
};

TEST_F(Menus, MetacharactersAtTheStartOfAnItemStringSetItsFields) {
  for (const MetacharacterCase& c : kMetacharacters) {
    SCOPED_TRACE(c.text);
    MenuHandle menu = Loose(NewMenu(1, "File"));
    ASSERT_EQ(AppendMenu(menu, c.text), 0);
    ASSERT_EQ(CountMenuItems(menu), 1);
    const MenuItemRecord* item = GetMenuItemPtr(menu, 1);
    EXPECT_EQ(ItemText(menu, 1), c.itemText);
    EXPECT_EQ(item->keyEquivalent, c.key);
    EXPECT_EQ(item->markChar, c.mark);
    EXPECT_EQ(item->iconNumber, c.icon);
    EXPECT_EQ(item->itemStyle, c.style);
    EXPECT_EQ(IsMenuItemEnabled(menu, 1), c.enabled);
    // A separator is never enabled, in its own byte too.
    if (c.text[0] == '-') {
      EXPECT_EQ(item->enabled, 0);
    }
    EXPECT_EQ(item->mnemonic.position, -1);
    EXPECT_EQ((*menu)->mnemonic.position, -1) << "the title has none either";
    // The same string again changes nothing, so nothing is sized again.
    const int sized = gSized;
    SetMenuItemText(menu, 1, c.text);
    // "<B<IText" is the exception. The item stands at italic, the string sets bold and then italic
    // again, and each step is a real change, so two sizing calls follow.
    EXPECT_EQ(gSized, sized + c.resizedAgain);
    EXPECT_EQ(ItemText(menu, 1), c.itemText);
  }
}

TEST_F(Menus, SegmentsAreInsertedAfterTheGivenItemAndAnEmptyOneEndsTheList) {
  MenuHandle menu = Loose(NewMenu(1, "Edit"));
  AppendMenu(menu, "one;two");
  // The three segments go in after item 1 in the order they are written, not reversed.
  ASSERT_EQ(InsertMenuItem(menu, "a;b;c", 1), 0);
  const char* expected[] = {"one", "a", "b", "c", "two"};
  ASSERT_EQ(CountMenuItems(menu), 5);
  for (int16_t i = 1; i <= 5; ++i) EXPECT_EQ(ItemText(menu, i), expected[i - 1]) << i;

  MenuHandle short_list = Loose(NewMenu(2, "X"));
  // The empty segment between the semicolons ends the string, so "b" is not added.
  AppendMenu(short_list, "a;;b");
  ASSERT_EQ(CountMenuItems(short_list), 1);
  EXPECT_EQ(ItemText(short_list, 1), "a");

  // After item 0 (or a negative one): at the head; past the end: at the end.
  InsertMenuItem(short_list, "head", 0);
  InsertMenuItem(short_list, "tail", 99);
  InsertMenuItem(short_list, "first", -4);
  InsertMenuItem(short_list, "last", 5);  // one past the end
  // Starting from "a", the four calls give head a, then head a tail, then first head a tail, and
  // at last "last" behind them.
  EXPECT_EQ(ItemText(short_list, 1), "first");
  EXPECT_EQ(ItemText(short_list, 2), "head");
  EXPECT_EQ(ItemText(short_list, 4), "tail");
  EXPECT_EQ(ItemText(short_list, 5), "last");
  EXPECT_EQ(AppendMenu(nullptr, "x"), -109);
  EXPECT_EQ(ParseMenuItemString(nullptr, 1, "x"), -109);
  // No such item: the string is read, nothing is stored.
  EXPECT_EQ(ParseMenuItemString(short_list, 9, "/Qx"), 0);
  EXPECT_EQ(CountMenuItems(short_list), 5);
}

TEST_F(Menus, ItemTextsAreUtf8InsideAndTheDefaultEncodingOutside) {
  MenuHandle menu = Loose(NewMenu(1, "R\x8Eglages"));
  // The single byte 0x8E outside becomes the two UTF-8 bytes C3 A9 inside.
  EXPECT_STREQ((*menu)->title, "R\xC3\xA9glages");
  std::string longText(300, 'a');
  AppendMenu(menu, longText.c_str());
  EXPECT_EQ(ItemText(menu, 1).size(), 255u);
  SetMenuItemText(menu, 1, "Cr\x8E" "er\xC9");
  char buffer[256];
  GetMenuItemText(menu, 1, buffer);
  // Reading the text back converts it to the outer encoding again, byte for byte as it was set.
  EXPECT_STREQ(buffer, "Cr\x8E" "er\xC9");
  GetMenuItemText(menu, 7, buffer);
  EXPECT_STREQ(buffer, "");
  // A text cut at 255 bytes never ends inside a character.
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "\x8E";
  SetMenuItemText(menu, 1, accents.c_str());
  // 200 accented letters need 400 bytes. The limit of 255 would split the 128th letter, so the
  // text stops after 127 of them, at 254 bytes.
  EXPECT_EQ(ItemText(menu, 1).size(), 254u);
}

TEST_F(Menus, ChangesMarkTheMenuAndItsParentsAndOnlyRealChangesCount) {
  InitMenus();
  MenuHandle parent = NewMenu(1, "Parent");
  // The child is linked through parentMenu and is not put into the list, so the test has to
  // dispose it.
  MenuHandle child = Loose(NewMenu(2, "Child"));
  InsertMenu(parent, 0);
  AppendMenu(child, "x");
  (*parent)->needsRebuild = 0;
  (*child)->needsRebuild = 0;
  (**GetMenuList()).needsRedraw = 0;
  (*child)->parentMenu = parent;
  // The flags were cleared just before, so those set now come from this call: the mark goes
  // through the child, its parent and, as the parent is listed, the menu list.
  CheckMenuItem(child, 1, true);
  EXPECT_EQ(GetMenuItemPtr(child, 1)->markChar, 18);
  EXPECT_EQ((*child)->needsRebuild, 1);
  EXPECT_EQ((*parent)->needsRebuild, 1);
  EXPECT_EQ((**GetMenuList()).needsRedraw, 1);

  const int sized = gSized;
  (*child)->needsRebuild = 0;
  // The item is already checked and enabled, so neither call sizes it or marks the menu.
  CheckMenuItem(child, 1, true);
  EnableMenuItem(child, 1);
  EXPECT_EQ(gSized, sized);
  EXPECT_EQ((*child)->needsRebuild, 0);

  // Item 0 stands for the menu as a whole.
  DisableMenuItem(child, 0);
  EXPECT_EQ((*child)->needsRebuild, 1);
  (*child)->needsRebuild = 0;
  DisableMenuItem(child, 0);  // already disabled
  EXPECT_EQ((*child)->needsRebuild, 0);
  // A negative item number changes nothing. Item 1's own byte is still 1 although the whole menu
  // is disabled at this point.
  DisableMenuItem(child, -1);
  EXPECT_EQ(GetMenuItemPtr(child, 1)->enabled, 1);
  DisableMenuItem(child, 1);
  EXPECT_EQ(GetMenuItemPtr(child, 1)->enabled, 0);
  // Enabling does not size the item again.
  EXPECT_EQ(gSized, sized);
  EXPECT_EQ(IsMenuItemEnabled(child, 0), 0);
  EnableMenuItem(child, 0);
  EXPECT_EQ(IsMenuItemEnabled(child, 0), 1);
  // The menu is enabled again, but it has one item, so item 2 does not exist and counts as
  // disabled.
  EXPECT_EQ(IsMenuItemEnabled(child, 2), 0);
  EXPECT_EQ(IsMenuItemEnabled(nullptr, 0), 0);
}

TEST_F(Menus, TheMenuListKeepsBarMenusInOrderThenHierarchicalOnes) {
  InitMenus();
  MenuList* list = *GetMenuList();
  EXPECT_EQ(list->needsRebuild, 1);
  MenuHandle file = NewMenu(10, "File");
  MenuHandle edit = NewMenu(20, "Edit");
  MenuHandle help = NewMenu(30, "Help");
  MenuHandle sub = NewMenu(40, "Sub");
  InsertMenu(file, 0);
  InsertMenu(help, 0);
  (**GetMenuList()).needsRebuild = 0;
  // Goes in front of the menu with id 30; an id of 0 puts a menu at the end of the bar.
  InsertMenu(edit, 30);
  EXPECT_EQ((**GetMenuList()).needsRebuild, 1);
  (**GetMenuList()).needsRebuild = 0;
  // With -1 the menu joins the hierarchical ones, which sit behind the bar's menus in the same
  // array. The bar itself looks the same, so no rebuild is asked for.
  InsertMenu(sub, -1);
  // The pointer is fetched again after each change, since the list grows and shrinks and its block
  // may move.
  list = *GetMenuList();
  EXPECT_EQ(list->needsRebuild, 0);
  ASSERT_EQ(list->regularCount, 3);
  ASSERT_EQ(list->hierarchicalCount, 1);
  EXPECT_EQ(list->menus[0], file);
  EXPECT_EQ(list->menus[1], edit);
  EXPECT_EQ(list->menus[2], help);
  EXPECT_EQ(list->menus[3], sub);
  EXPECT_EQ((*sub)->isHierarchical, 1);
  EXPECT_EQ(GetMenuHandle(40), sub);
  EXPECT_EQ(GetMenuHandle(41), nullptr);

  MenuHandle twin = Loose(NewMenu(20, "Twin"));
  // Id 20 is taken, so the insertion is refused: three bar menus and one submenu still make four
  // entries. The twin stays outside the list and belongs to the test.
  InsertMenu(twin, 0);
  EXPECT_EQ((**GetMenuList()).regularCount, 3);
  EXPECT_EQ(GetHandleSize(reinterpret_cast<Handle>(GetMenuList())), MenuListSize(4));

  // Takes the menu out of the list without disposing it, and the entries behind it move up.
  DeleteMenu(20);
  list = *GetMenuList();
  EXPECT_EQ(list->regularCount, 2);
  EXPECT_EQ(list->needsRebuild, 1);
  EXPECT_EQ(list->menus[1], help);
  list->needsRebuild = 0;
  DeleteMenu(40);
  list = *GetMenuList();
  EXPECT_EQ(list->hierarchicalCount, 0);
  EXPECT_EQ(list->needsRebuild, 0);
  DeleteMenu(99);
  EXPECT_EQ(GetHandleSize(reinterpret_cast<Handle>(GetMenuList())), MenuListSize(2));
  // Both menus were deleted from the list but are still alive, so the test takes them over.
  Loose(edit);
  Loose(sub);
}

TEST_F(Menus, DisposingAListedMenuEmptiesItsEntry) {
  InitMenus();
  MenuHandle file = NewMenu(10, "File");
  MenuHandle sub = NewMenu(11, "Sub");
  InsertMenu(file, 0);
  InsertMenu(sub, -1);
  (*sub)->parentMenu = file;
  AppendMenu(file, "Open;Close");
  // The entry is set to null and not removed, so a walk over the list has to expect null entries.
  // The submenu's link to its parent is cleared too, or it would point at freed memory.
  DisposeMenu(file);
  EXPECT_EQ((**GetMenuList()).menus[0], nullptr);
  EXPECT_EQ((*sub)->parentMenu, nullptr);
  EXPECT_EQ(GetMenuHandle(10), nullptr);
  DisposeMenu(nullptr);
}

TEST_F(Menus, MenusComeFromMenuResourcesWithTheirFlagsAndItemBytes) {
  std::vector<MenuItemBytes> many;
  // 33 items reach past the 31 that have a bit of their own in the enable flags.
  for (int i = 1; i <= 33; ++i) many.push_back({"Item " + std::to_string(i)});
  // Bit 0 of the flags is the menu and bit n is item n. 0xFFFFFFFD clears bit 1, so item 1 is
  // disabled; 0xFFFFFFFE clears bit 0, so the whole menu is off while its items keep their own
  // byte at 1. With 0x00000001 items 1 to 31 are disabled, and 32 and 33, which have no bit, come
  // out enabled. Menu 777 is listed in the bar but does not exist.
  OpenResources({
      {MakeTag("MENU"), 128, MenuBytes(128, 0xFFFFFFFD, "File", {{"New", 0, 'N'}, {"Open...", 2, 'O', 0, 1}, {"-"}})},
      {MakeTag("MENU"), 129, MenuBytes(129, 0xFFFFFFFE, "Edit", {{"Undo"}, {"Cut"}})},
      {MakeTag("MENU"), 130, MenuBytes(130, 0x00000001, "Many", many)},
      {MakeTag("MENU"), 131, MenuBytes(131, 0xFFFFFFFF, "Meta", {{"/KKeyed", 0, 0, 18}})},
      {MakeTag("MBAR"), 128, MbarBytes({128, 129, 777})},
  });
  MenuHandle file = Loose(GetMenu(128));
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ((*file)->title, "File");
  ASSERT_EQ(CountMenuItems(file), 3);
  EXPECT_EQ(IsMenuItemEnabled(file, 1), 0);
  EXPECT_EQ(IsMenuItemEnabled(file, 2), 1);
  EXPECT_EQ(IsMenuItemEnabled(file, 3), 0);  // a separator
  EXPECT_EQ(GetMenuItemPtr(file, 2)->keyEquivalent, 'O');
  EXPECT_EQ(GetMenuItemPtr(file, 2)->iconNumber, 2);
  EXPECT_EQ(GetMenuItemPtr(file, 2)->itemStyle, 1);
  EXPECT_EQ((*file)->enableFlags, 0xFFFFFFFDu);

  MenuHandle edit = Loose(GetMenu(129));
  // The item's byte is on, as the next check shows, but the disabled menu decides.
  EXPECT_EQ(IsMenuItemEnabled(edit, 1), 0);
  EXPECT_EQ(GetMenuItemPtr(edit, 1)->enabled, 1);
  EXPECT_EQ(GetMenuItemPtr(edit, 2)->enabled, 1);

  MenuHandle many_menu = Loose(GetMenu(130));
  ASSERT_EQ(CountMenuItems(many_menu), 33);
  EXPECT_EQ(GetMenuItemPtr(many_menu, 31)->enabled, 0);
  EXPECT_EQ(GetMenuItemPtr(many_menu, 32)->enabled, 1);
  EXPECT_EQ(GetMenuItemPtr(many_menu, 33)->enabled, 1);

  // The resource bytes override what the text's metacharacters set.
  MenuHandle meta = Loose(GetMenu(131));
  EXPECT_EQ(ItemText(meta, 1), "Keyed");
  // "/K" set a key from the text, and the key byte 0 of the resource then replaced it.
  EXPECT_EQ(GetMenuItemPtr(meta, 1)->keyEquivalent, 0);
  EXPECT_EQ(GetMenuItemPtr(meta, 1)->markChar, 18);
  EXPECT_EQ(GetMenu(999), nullptr);

  // The returned handle has the layout of a MenuList. The missing menu 777 keeps its place as a
  // null entry, so the count is 3 and callers must check each entry.
  Handle bar = GetNewMBar(128);
  ASSERT_NE(bar, nullptr);
  const MenuList* menus = reinterpret_cast<const MenuList*>(*bar);
  ASSERT_EQ(menus->regularCount, 3);
  EXPECT_EQ(menus->hierarchicalCount, 0);
  EXPECT_EQ((*menus->menus[1])->menuID, 129);
  EXPECT_EQ(menus->menus[2], nullptr);
  EXPECT_EQ(GetNewMBar(5), nullptr);

  InitMenus();
  InsertMenu(NewMenu(55, "Old"), 0);
  SetMenuBar(bar);
  EXPECT_EQ(GetMenuHandle(55), nullptr);
  // The list and the bar handle share the same menus; they are not copied. "Old" was dropped when
  // the bar was replaced.
  EXPECT_EQ(GetMenuHandle(129), menus->menus[1]);
  EXPECT_EQ((**GetMenuList()).needsRebuild, 1);
  // The same bar again keeps its menus alive.
  SetMenuBar(bar);
  // Setting the bar disposes the menus it replaces, so the ones also present in the new bar must
  // be spared, or this title would be read from freed memory.
  EXPECT_STREQ((*GetMenuHandle(128))->title, "File");
  DisposeHandle(bar);
}

TEST_F(Menus, DamagedMenuResourcesGiveNoMenu) {
  // Offsets for the cuts below: flags at 10 to 13, title length at 14, "Title" at 15 to 19, first
  // item length at 20, "One" at 21 to 23 and its four bytes at 24 to 27. Cutting at 12, 17, 22 and
  // 26 therefore ends inside each part in turn.
  const std::string good = MenuBytes(5, ~0u, "Title", {{"One", 1, 'A', 0, 0}, {"Two"}});
  const struct {
    const char* name;
    std::string bytes;
  } kDamaged[] = {
      {"empty", ""},
      {"cut in the flags", good.substr(0, 12)},
      {"cut in the title", good.substr(0, 17)},
      {"cut in an item text", good.substr(0, 22)},
      {"cut in an item's bytes", good.substr(0, 26)},
      {"title longer than the data", MenuBytes(5, ~0u, std::string(200, 'x'), {}).substr(0, 100)},
  };
  for (const auto& c : kDamaged) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MenuFromResourceBytes(5, c.bytes.data(), int32_t(c.bytes.size())), nullptr);
  }
  // A list that runs to the end of the data without its zero is whole.
  const std::string unterminated = MenuBytes(5, ~0u, "T", {{"One"}}, false);
  MenuHandle menu = Loose(MenuFromResourceBytes(5, unterminated.data(), int32_t(unterminated.size())));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(CountMenuItems(menu), 1);

  // The first bar announces two menus and holds one id; the second announces 0xFFFF and holds
  // none.
  OpenResources({{MakeTag("MBAR"), 1, MbarBytes({1, 2}).substr(0, 4)}, {MakeTag("MBAR"), 2, "\xFF\xFF"}});
  EXPECT_EQ(GetNewMBar(1), nullptr);
  EXPECT_EQ(GetNewMBar(2), nullptr);
}

TEST_F(Menus, SetMenuBarBeforeInitMenusReportsAndChangesNothing) {
  AlertRecorder alerts;
  // A bar without menus, so the handle is all the test has to free.
  Handle bar = NewHandleClearTagged(MenuListSize(0), kMenuBarTag);
  SetMenuBar(bar);
  EXPECT_EQ(GetMenuList(), nullptr);
  ASSERT_EQ(alerts.alerts.size(), 1u);
  EXPECT_EQ(alerts.alerts[0], "InitMenus() est manquant dans les ints du programme");
  DisposeHandle(bar);
}

TEST_F(Menus, TheEditMenuIsFoundByItsKeys) {
  InitMenus();
  MenuHandle file = NewMenu(1, "File");
  // X on item 1 and C on item 2 do not make this an edit menu, and they do not stop the search
  // either.
  AppendMenu(file, "/XExit;/CClose");
  MenuHandle edit = NewMenu(2, "Edit");
  // The match is X, C and V on items 3, 4 and 5.
  AppendMenu(edit, "Undo;-;/XCut;/CCopy;/VPaste");
  InsertMenu(file, 0);
  InsertMenu(edit, 0);
  int16_t id = 0;
  EXPECT_EQ(FindEditMenu(&id), 1);
  EXPECT_EQ(id, 2);
  // An edit menu that is disabled as a whole is not reported.
  DisableMenuItem(edit, 0);
  EXPECT_EQ(FindEditMenu(&id), 0);
  EnableMenuItem(edit, 0);
  // A first 'X' on item 3 whose neighbours do not match ends the search.
  MenuHandle tricky = NewMenu(3, "Tricky");
  AppendMenu(tricky, "a;b;/Xc;/Cd;e");
  // Placed before the Edit menu, so the search meets it first and does not get as far as the real
  // one.
  InsertMenu(tricky, 2);
  EXPECT_EQ(FindEditMenu(&id), 0);
  // Taken out of the list first and then disposed, so no empty entry stays behind in the bar.
  DeleteMenu(3);
  DisposeMenu(tricky);
  // A submenu item with the key does not count.
  GetMenuItemPtr(edit, 3)->submenuID = 9;
  EXPECT_EQ(FindEditMenu(&id), 0);
}

TEST_F(Menus, AModalDialogDisablesTheBarAndRestoresItOnlyWhenTheBarIsTheSame) {
  int drawn = 0;
  // The hook is a function pointer and its lambda cannot capture, so the local counter is reached
  // through a static pointer.
  static int* gDrawn;
  gDrawn = &drawn;
  ScopedMenuDrawing drawing({.RebuildNativeMenuBar = [] { ++*gDrawn; }});
  InitMenus();
  MenuHandle a = NewMenu(1, "A");
  MenuHandle b = NewMenu(2, "B");
  InsertMenu(a, 0);
  InsertMenu(b, 0);
  (*b)->enableFlags = 0xF0F0F0F1u;
  MenuBarState state{};
  // Keeps each menu's flags in the state and sets them to zero, which disables every title and
  // item of the bar.
  SaveMenuBarState(&state);
  EXPECT_EQ((*a)->enableFlags, 0u);
  EXPECT_EQ((*b)->enableFlags, 0u);
  uint32_t* saved = state.savedFlags;
  // A second save would otherwise store the zeros written by the first, and the real flags would
  // be lost.
  SaveMenuBarState(&state);  // saved already: left alone
  EXPECT_EQ(state.savedFlags, saved);
  RestoreMenuBarState(&state);
  EXPECT_EQ((*a)->enableFlags, 0xFFFFFFFFu);
  EXPECT_EQ((*b)->enableFlags, 0xF0F0F0F1u);
  EXPECT_EQ(state.savedFlags, nullptr);
  EXPECT_EQ(drawn, 1);

  SaveMenuBarState(&state);
  // The bar now differs from the one that was saved. The restore then leaves the menus' flags at
  // zero but still clears the state, so it can be used again.
  InsertMenu(NewMenu(3, "C"), 0);
  RestoreMenuBarState(&state);
  EXPECT_EQ((*a)->enableFlags, 0u);
  EXPECT_EQ(state.savedFlags, nullptr);
  EXPECT_EQ(state.menuList, nullptr);
}

TEST_F(Menus, TheContextualEditMenuIsBuiltInTheInterfaceLanguage) {
  // The language is a global setting. It is put back before the first ASSERT, so a failure cannot
  // leave it changed for later tests.
  const int16_t language = GetInterfaceLanguage();
  SetInterfaceLanguage(0);
  MenuHandle french = Loose(GetContextualEditMenu());
  SetInterfaceLanguage(1);
  // Each call builds a separate menu: the French one keeps its texts after the switch, and both
  // have to be disposed.
  MenuHandle english = Loose(GetContextualEditMenu());
  SetInterfaceLanguage(language);
  ASSERT_EQ(CountMenuItems(french), 5);
  EXPECT_EQ((*french)->menuID, -2867);
  EXPECT_EQ(ItemText(french, 5), "Tout selectionner");
  EXPECT_STREQ((*english)->title, "Contextual Edit");
  EXPECT_EQ(ItemText(english, 5), "Select All");
  EXPECT_EQ(ItemText(english, 1), "Cut");
}

TEST_F(Menus, HiliteMenuZeroFlashesTheLastChoiceOnce) {
  static std::vector<OxelCocoaMenu*> flashed;
  // A static vector outlives the test, so entries from an earlier run are removed first.
  flashed.clear();
  ScopedMenuDrawing drawing({.FlashNativeMenuTitle = [](OxelCocoaMenu* native) { flashed.push_back(native); }});
  InitMenus();
  MenuHandle file = NewMenu(7, "File");
  InsertMenu(file, 0);
  int marker = 0;
  // Only the address matters: it serves as a recognizable native menu for the recorder, which
  // stores it without reading through it.
  auto* native = reinterpret_cast<OxelCocoaMenu*>(&marker);
  (*file)->nativeMenu = native;
  SetLastChoiceMenuID(7);
  // Flashes menu 7 and sets the last choice back to 0, so the second call finds nothing to flash.
  // Id 8 belongs to no menu, which leaves one flash in all.
  HiliteMenu(0);
  HiliteMenu(0);
  FlashMenuTitle(8);
  ASSERT_EQ(flashed.size(), 1u);
  EXPECT_EQ(flashed[0], native);
  EXPECT_EQ(GetLastChoiceMenuID(), 0);
}

TEST_F(Menus, FlashMenuByIdTurnsTheBarOrOneTitleOver) {
  static std::vector<OxelCocoaMenu*> toggled;
  toggled.clear();
  // The hook gets null for the whole bar and the menu's native object for a single title.
  ScopedMenuDrawing drawing({.ToggleNativeMenuHighlight = [](OxelCocoaMenu* native) { toggled.push_back(native); }});
  InitMenus();
  MenuHandle file = NewMenu(7, "File");
  InsertMenu(file, 0);
  int marker = 0;
  auto* native = reinterpret_cast<OxelCocoaMenu*>(&marker);
  (*file)->nativeMenu = native;
  FlashMenuById(0);   // the whole bar
  FlashMenuById(7);   // the File title
  FlashMenuById(99);  // no such menu: nothing
  EXPECT_EQ(toggled, (std::vector<OxelCocoaMenu*>{nullptr, native}));
}

TEST_F(Menus, AnItemOpensTheMenuOfItsSubmenuIdElseOfItsMarkWithKey27) {
  MenuHandle menu = Loose(NewMenu(1, "M"));
  AppendMenu(menu, "plain;sub;marked;both");
  SetItemCmd(menu, 3, kMenuKeySubmenu);
  SetItemMark(menu, 3, 127);
  GetMenuItemPtr(menu, 2)->submenuID = 300;
  GetMenuItemPtr(menu, 4)->submenuID = 301;
  SetItemCmd(menu, 4, kMenuKeySubmenu);
  SetItemMark(menu, 4, 9);
  // Item 3 has key 27 and gives its mark, 127. Item 4 has both kinds of link, and its submenu id
  // 301 wins over the mark 9.
  const int16_t expected[] = {0, 300, 127, 301};
  for (int16_t item = 1; item <= 4; ++item) {
    int16_t id = -1;
    EXPECT_EQ(GetMenuItemHierarchicalID(menu, item, &id), 0);
    EXPECT_EQ(id, expected[item - 1]) << item;
  }
  // The mark names a submenu only together with the submenu key; with 'K' it is an ordinary mark
  // and the id is 0.
  SetItemCmd(menu, 1, 'K');
  SetItemMark(menu, 1, 5);
  int16_t id = -1;
  GetMenuItemHierarchicalID(menu, 1, &id);
  EXPECT_EQ(id, 0);
  // A missing item and a null menu both give -50, where an item without a submenu gives 0 as the
  // result and 0 as the id.
  EXPECT_EQ(GetMenuItemHierarchicalID(menu, 5, &id), -50);
  EXPECT_EQ(GetMenuItemHierarchicalID(nullptr, 1, &id), -50);
}

TEST_F(Menus, AppendResMenuAddsOneItemPerNamedResourceAsPlainText) {
  // The resource without a name gives no item, and the "STR " one is of another type. The name
  // "(Quack;Moo" must stay one enabled item: the string parser would have disabled it and split it
  // in two.
  OpenResources({{MakeTag("snd "), 1, "x", "Beep"},
                 {MakeTag("snd "), 2, "x"},
                 {MakeTag("snd "), 3, "x", "(Quack;Moo"},
                 {MakeTag("STR "), 4, "x", "Other"}});
  MenuHandle menu = Loose(NewMenu(1, "Sounds"));
  AppendMenu(menu, "None");
  AppendResMenu(menu, MakeTag("snd "));
  // In the resource file's index order, whichever that is.
  ASSERT_EQ(CountMenuItems(menu), 3);
  std::vector<std::string> names = {ItemText(menu, 2), ItemText(menu, 3)};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"(Quack;Moo", "Beep"}));
  for (int16_t i = 2; i <= 3; ++i) {
    EXPECT_EQ(IsMenuItemEnabled(menu, i), 1);
    EXPECT_EQ(GetMenuItemPtr(menu, i)->fontKindMarker, 0);
  }
  // Adds the same two names after item 1, in front of the earlier pair, so items 2 and 4 are the
  // same name.
  AddResMenu(menu, MakeTag("snd "), 1);
  EXPECT_EQ(CountMenuItems(menu), 5);
  EXPECT_EQ(ItemText(menu, 1), "None");
  EXPECT_EQ(ItemText(menu, 2), ItemText(menu, 4));
}

TEST_F(Menus, IconSizeIsThirtyTwoWithoutAColourIcon) {
  int16_t width = 0, height = 0;
  GetMenuItemIconSize(3, &width, &height);
  EXPECT_EQ(width, 32);
  EXPECT_EQ(height, 32);
}

}  // namespace

namespace {

// The shipped menu bars: every interface language has one, each of its menus
// exists, and the application menu opens the language menu.
TEST_F(Menus, TheStagedMenuBarsHoldEveryMenuOfEveryLanguage) {
  // The folder is switched just long enough to open the shipped resource file by name, then reset
  // for the other tests.
  SetApplicationFolderForTesting(std::string(CAVELO_APP_DIR) + "/");
  const int16_t file = OpenResFile("Cavelo Player.rsr");
  SetApplicationFolderForTesting("");
  ASSERT_GT(file, 0);
  // The ids of a language are offsets from its base: base + 128 is the application menu, + 129 the
  // file menu and + 127 the language menu. For base 2000 these are 2128, 2129 and 2127.
  const struct {
    int16_t mbar, base;
    const char* fileTitle;
    const char* settingsItem;
  } kBars[] = {
      {128, 0, "File", "Audio Settings..."},
      {129, 1000, "Fichier", "R\xC3\xA9glages audio..."},
      {130, 2000, "Datei", "Audioeinstellungen..."},
      {131, 3000, "Archivo", "Ajustes de audio..."},
      {132, 4000, "Bestand", "Audio-instellingen..."},
  };
  for (const auto& c : kBars) {
    SCOPED_TRACE(c.mbar);
    Handle bar = GetNewMBar(c.mbar);
    ASSERT_NE(bar, nullptr);
    const MenuList* list = reinterpret_cast<const MenuList*>(*bar);
    ASSERT_EQ(list->regularCount, 2);
    MenuHandle app = list->menus[0];
    MenuHandle fileMenu = list->menus[1];
    ASSERT_NE(app, nullptr);
    ASSERT_NE(fileMenu, nullptr);
    EXPECT_EQ((*app)->menuID, c.base + 128);
    EXPECT_EQ((*fileMenu)->menuID, c.base + 129);
    EXPECT_STREQ((*fileMenu)->title, c.fileTitle);
    // The commands the player dispatches by item number.
    ASSERT_EQ(CountMenuItems(fileMenu), 11);
    EXPECT_EQ(ItemText(fileMenu, 7), c.settingsItem);
    EXPECT_EQ(GetMenuItemPtr(fileMenu, 2)->keyEquivalent, 'O');
    for (int16_t separator : {6, 8, 10}) EXPECT_EQ(IsMenuItemEnabled(fileMenu, separator), 0);
    const MenuItemRecord* languageItem = GetMenuItemPtr(app, 3);
    ASSERT_NE(languageItem, nullptr);
    EXPECT_EQ(languageItem->keyEquivalent, kMenuKeySubmenu);
    // The mark is 127 in each of the bars, not base + 127: it is one byte in the resource and
    // could not hold 1127.
    EXPECT_EQ(languageItem->markChar, 127);
    MenuHandle languages = GetMenu(int16_t(c.base + 127));
    ASSERT_NE(languages, nullptr);
    ASSERT_EQ(CountMenuItems(languages), 8);
    EXPECT_EQ(ItemText(languages, 1), "Fran\xC3\xA7" "ais");
    EXPECT_EQ(ItemText(languages, 2), "English");
    // Disposing the bar handle does not dispose its menus, so each one is released here, along
    // with the language menu loaded separately.
    DisposeMenu(languages);
    DisposeMenu(app);
    DisposeMenu(fileMenu);
    DisposeHandle(bar);
  }
  // Base 0 once more, to check the last entry; it has to be loaded while the file is still open.
  MenuHandle languages = Loose(GetMenu(127));
  ASSERT_NE(languages, nullptr);
  EXPECT_EQ(ItemText(languages, 8), "Nederlands");
  CloseResFile(file);
}

}  // namespace
