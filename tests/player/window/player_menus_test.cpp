// The menus each interface language shows, as the staged program file holds
// them: every title and item of the German, Spanish and Dutch bars in that
// language (not the English text left in place), the same shortcuts and
// submenus as the English bar, and Mac Roman text that is no UTF-8 read
// byte by byte.
#include "player/window/player_menus.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/files/bundle_paths.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/language.h"
#include "foundation/resources/resource_file.h"
#include "player/window/list_column_header.h"

namespace {

// Reads MENU and MBAR resources straight from their bytes and compares the bars of four languages
// with the English one, position by position. The fixture keeps the staged program file open,
// BarMenus yields a bar's menu ids and ReadMenu turns an id into a title and items. String lists
// are compared the same way, with one language file at a time opened over the program file.
struct MenuItemText {
  std::string text;
  uint8_t key = 0, mark = 0;
};
struct MenuTexts {
  std::string title;
  std::vector<MenuItemText> items;
  // Set only when the item list ended with its empty text; a missing or truncated menu leaves it
  // false.
  bool sound = false;
};

// A 'MENU' resource: id, width, height, procedure, enable flags, the title,
// then each item (its text and four bytes) up to an empty text.
MenuTexts ReadMenu(int16_t id) {
  MenuTexts menu;
  Handle h = GetResource(MakeTag("MENU"), id);
  if (!h || !*h) return menu;
  const auto* bytes = reinterpret_cast<const uint8_t*>(*h);
  const size_t size = static_cast<size_t>(GetHandleSize(h));
  // The title's length byte lies at offset 14, behind the fixed fields. A length of 4 there puts
  // the text at 15 to 18 and moves at to 19.
  size_t at = 14;
  auto text = [&](std::string* out) {
    // The length byte must lie inside the block before it is read, and the whole text must fit
    // before it is copied.
    if (at >= size || at + 1 + bytes[at] > size) return false;
    out->assign(reinterpret_cast<const char*>(bytes + at + 1), bytes[at]);
    at += 1 + bytes[at];
    return true;
  };
  if (!text(&menu.title)) return menu;
  for (;;) {
    if (at >= size) return menu;
    if (bytes[at] == 0) break;
    MenuItemText item;
    // The text call has already moved at to the four bytes; the second and third are key and mark,
    // the other two are skipped.
    if (!text(&item.text) || at + 4 > size) return menu;
    item.key = bytes[at + 1];
    item.mark = bytes[at + 2];
    at += 4;
    menu.items.push_back(item);
  }
  menu.sound = true;
  return menu;
}

std::vector<int16_t> BarMenus(int16_t bar) {
  std::vector<int16_t> ids;
  Handle h = GetResource(MakeTag("MBAR"), bar);
  if (!h || GetHandleSize(h) < 2) return ids;
  const auto* bytes = reinterpret_cast<const uint8_t*>(*h);
  // Resource numbers are big-endian: bytes 00 02 give 2.
  const int count = bytes[0] << 8 | bytes[1];
  // Stops at the end of the block even if the count is larger: id 1 takes bytes 4 and 5, so the
  // block needs at least 6.
  for (int i = 0; i < count && 2 + 2 * i + 1 < GetHandleSize(h); ++i)
    ids.push_back(static_cast<int16_t>(bytes[2 + 2 * i] << 8 | bytes[3 + 2 * i]));
  return ids;
}

// A UTF-8 lead byte and its continuation kept as two Mac Roman characters
// ("Ã©" for "é") is the mark of text converted twice.
bool LooksDoublyEncoded(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const auto a = static_cast<uint8_t>(text[i]), b = static_cast<uint8_t>(text[i + 1]);
    if ((a == 0xC3 || a == 0xC2 || a == 0xE2) && b >= 0x80 && b < 0xC0) return true;
  }
  return false;
}

class ShippedMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    SetApplicationFolderForTesting(std::string(CAVELO_APP_DIR) + "/");
    file = OpenResFile("Cavelo Player.rsr");
    SetApplicationFolderForTesting("");
    ASSERT_GT(file, 0);
  }
  void TearDown() override {
    if (file > 0) CloseResFile(file);
  }
  int16_t file = -1;
};

TEST_F(ShippedMenus, EachLanguagesBarIsInItsLanguageWithTheEnglishShortcuts) {
  // Texts that are the same in every language.
  const std::set<std::string> shared = {"-", "Cavelo Player"};
  const std::vector<int16_t> english = BarMenus(PlayerMenuBarId(1));
  ASSERT_EQ(english.size(), 2u);
  for (int16_t language : {0, 3, 4, 7}) {
    SCOPED_TRACE("language " + std::to_string(language));
    const std::vector<int16_t> bar = BarMenus(PlayerMenuBarId(language));
    ASSERT_EQ(bar.size(), english.size());
    for (size_t m = 0; m < bar.size(); ++m) {
      EXPECT_EQ(bar[m], english[m] + PlayerMenuIdBase(language)) << "the menu ids the commands expect";
      const MenuTexts theirs = ReadMenu(bar[m]), ours = ReadMenu(english[m]);
      ASSERT_TRUE(theirs.sound && ours.sound) << bar[m];
      ASSERT_EQ(theirs.items.size(), ours.items.size()) << bar[m];
      if (!shared.count(ours.title)) {
        EXPECT_NE(theirs.title, ours.title) << bar[m];
      }
      EXPECT_FALSE(LooksDoublyEncoded(theirs.title)) << theirs.title;
      for (size_t i = 0; i < ours.items.size(); ++i) {
        const MenuItemText& a = theirs.items[i];
        const MenuItemText& b = ours.items[i];
        EXPECT_EQ(a.key, b.key) << a.text;
        // In a MENU resource the key byte 1B makes the mark byte a submenu's id, so equal bytes
        // also mean equal submenus.
        EXPECT_EQ(a.mark, b.mark) << a.text;
        EXPECT_FALSE(a.text.empty());
        EXPECT_FALSE(LooksDoublyEncoded(a.text)) << a.text;
        if (!shared.count(b.text)) {
          EXPECT_NE(a.text, b.text) << "left in English: " << b.text;
        }
        // Both sides are reduced to whether the text ends in three dots, so a missing and an added
        // ellipsis both fail. The size check keeps the subtraction from wrapping.
        EXPECT_EQ(a.text.size() > 3 && a.text.compare(a.text.size() - 3, 3, "...") == 0,
                  b.text.size() > 3 && b.text.compare(b.text.size() - 3, 3, "...") == 0)
            << a.text << ": an item that opens a panel says so";
      }
    }
  }
}

std::vector<std::string> StringList(int16_t id) {
  std::vector<std::string> items;
  const int16_t count = CountListStrings(id);
  for (int16_t i = 1; i <= count; ++i) {
    char text[256] = "";
    GetIndStringFromResource(text, id, i);
    items.push_back(text);
  }
  return items;
}

TEST_F(ShippedMenus, TheRowMenuRatingsAndColumnTitlesSpeakEachLanguage) {
  // The English lists are read before any language file is opened, because the same ids 1149 and
  // 104 then find that file's lists.
  const std::vector<std::string> rowMenu = StringList(1149), ratings = StringList(104),
                                 titles = StringList(ColumnTitleListId(1));
  ASSERT_EQ(rowMenu.size(), 5u);
  ASSERT_EQ(ratings.size(), 14u);
  ASSERT_GE(titles.size(), 31u);
  const struct {
    int16_t language;
    const char* file;
  } languages[] = {{0, "Francais.rsr"}, {3, "Deutsch.rsr"}, {4, "Espanol.rsr"}, {7, "Nederlands.rsr"}};
  for (const auto& l : languages) {
    SCOPED_TRACE(l.file);
    SetApplicationFolderForTesting(std::string(CAVELO_APP_DIR) + "/");
    const int16_t language = OpenRsrcFolderResourceFile(l.file);
    SetApplicationFolderForTesting("");
    ASSERT_GT(language, 0);
    const struct {
      std::vector<std::string> theirs, english;
      // How many entries must differ from English: all 5 row-menu texts, 13 of the 14 ratings, but
      // only 12 of the column titles.
      size_t leastTranslated;
    } lists[] = {
        {StringList(1149), rowMenu, rowMenu.size()},
        {StringList(104), ratings, ratings.size() - 1},  // "-" is shared
        {StringList(ColumnTitleListId(l.language)), titles, 12},
    };
    // The texts are already copied into strings, so the file can close before the checks, which
    // may leave the test early.
    CloseResFile(language);
    for (const auto& list : lists) {
      ASSERT_EQ(list.theirs.size(), list.english.size());
      size_t translated = 0;
      for (size_t i = 0; i < list.theirs.size(); ++i) {
        translated += list.theirs[i] != list.english[i];
        EXPECT_EQ(list.theirs[i].empty(), list.english[i].empty()) << i;
        EXPECT_FALSE(LooksDoublyEncoded(list.theirs[i])) << list.theirs[i];
        // Without the size test a two-character text would match, since a failed rfind and the
        // wrapped subtraction give the same value.
        const bool ellipsis = list.english[i].size() > 3 && list.english[i].rfind("...") == list.english[i].size() - 3;
        if (ellipsis) {
          EXPECT_EQ(list.theirs[i].rfind("..."), list.theirs[i].size() - 3) << list.theirs[i];
        }
      }
      EXPECT_GE(translated, list.leastTranslated) << list.english[0];
    }
  }
}

TEST(MenuTextChecks, ADoublyEncodedTextIsFound) {
  // The Schlie literal is split because a hex escape takes every hex digit that follows, and the e
  // of en is one.
  const struct {
    const char* text;
    bool doubly;
  } cases[] = {{"R\x83glages", false}, {"R\xC3\x83\xC2\xA9glages", true}, {"Schlie\xA7" "en", false},
               {"\xE2\x80\x9A\xC3\xBA", true}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(LooksDoublyEncoded(c.text), c.doubly) << c.text;
}

}  // namespace
