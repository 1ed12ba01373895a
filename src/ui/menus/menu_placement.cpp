// The parts of menu tracking that need no records: where a pop-up and a
// submenu go on the screens, what a key does in a tracked menu, the
// shortcut text and the control-character clean-up.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ui/menus/menu_bar.h"
#include "ui/menus/menu_tracking.h"

namespace {

constexpr uint8_t kReturnChar = 13;
constexpr uint8_t kLineFeedChar = 10;
constexpr uint8_t kEnterChar = 3;  // the keypad's Enter key
constexpr uint8_t kEscapeChar = 27;
constexpr uint8_t kLeftArrow = 28;
constexpr uint8_t kRightArrow = 29;
constexpr uint8_t kUpArrow = 30;
constexpr uint8_t kDownArrow = 31;

// Both edges of an axis move by the same amount, so the size is kept. The sums are made in 32 bits
// and then cut to 16.
void OffsetBy(Rect* r, int32_t dh, int32_t dv) {
  r->left = static_cast<int16_t>(r->left + dh);
  r->right = static_cast<int16_t>(r->right + dh);
  r->top = static_cast<int16_t>(r->top + dv);
  r->bottom = static_cast<int16_t>(r->bottom + dv);
}

// Only a-z: the Roman accents above 127 have no upper case by bit 5.
uint8_t UpperLetter(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

// Walks at most count steps from `from`, wrapping at both ends, so the last place tried is the
// start itself: with three items and only item 2 enabled, a step down from 2 tries 3, 1, 2 and
// answers 2. A start outside 1..count begins just beyond the edge, so down tries item 1 first and
// up tries item count. direction is +1 or -1.
int16_t StepEnabled(const MenuKeyItem* items, int16_t count, int16_t from, int16_t direction) {
  if (count <= 0) return 0;
  int16_t at = from;
  if (at < 1 || at > count) at = direction > 0 ? 0 : static_cast<int16_t>(count + 1);
  for (int16_t step = 0; step < count; ++step) {
    at = static_cast<int16_t>(at + direction);
    if (at < 1) at = count;
    if (at > count) at = 1;
    if (items[at - 1].enabled) return at;
  }
  // No item is enabled. 0 also means "no highlight" to the callers.
  return 0;
}

}  // namespace

// Puts the centre of itemRect on the point, then pushes the menu back onto the screens. Vertical
// limits come from the main screen, horizontal ones from the screen of the point. The bottom and
// right are corrected before the top and left, so a menu too large for the screen keeps its first
// items in view.
Rect PlacePopUpMenuRect(int16_t width, int16_t height, const Rect& itemRect, Point point,
                        const Rect& mainScreen, const Rect& pointScreen, int16_t menuBarHeight) {
  Rect r{0, 0, height, width};
  // Both dimensions must be empty; the menu's top left corner then goes on the point.
  const bool noItem = itemRect.bottom <= itemRect.top && itemRect.right <= itemRect.left;
  if (noItem) {
    OffsetBy(&r, point.h, point.v);
  } else {
    const int32_t centreH = (itemRect.left + itemRect.right) / 2;
    const int32_t centreV = (itemRect.top + itemRect.bottom) / 2;
    // An item from 20 to 40 has its centre at 30, so with point.v 100 the menu's top goes to 70.
    OffsetBy(&r, point.h - centreH, point.v - centreV);
  }
  if (r.bottom > mainScreen.bottom - 4) OffsetBy(&r, 0, (mainScreen.bottom - 6) - r.bottom);
  if (r.right > pointScreen.right - 2) OffsetBy(&r, (pointScreen.right - 2) - r.right, 0);
  if (r.top < mainScreen.top + menuBarHeight + 2) OffsetBy(&r, 0, mainScreen.top + menuBarHeight + 2 - r.top);
  if (r.left < pointScreen.left + 2) OffsetBy(&r, pointScreen.left + 2 - r.left, 0);
  return r;
}

// The submenu starts at the right edge of the item, level with its top. It flips to the left only
// when it would pass the screen's right edge and the left side has more room.
Rect PlaceSubmenuRect(int16_t width, int16_t height, const Rect& parentItem, const Rect& mainScreen,
                      bool* toLeft) {
  Rect r{parentItem.top, parentItem.right, static_cast<int16_t>(parentItem.top + height),
         static_cast<int16_t>(parentItem.right + width)};
  bool left = false;
  if (r.right > mainScreen.right && parentItem.left - mainScreen.left > mainScreen.right - parentItem.right) {
    // On a screen 1024 wide, an item from 800 to 950 and a width of 200 would end at 1150; there
    // are 800 pixels on the left against 74, so the submenu goes from 600 to 800.
    OffsetBy(&r, parentItem.left - width - r.left, 0);
    left = true;
  }
  if (r.bottom > mainScreen.bottom) OffsetBy(&r, 0, mainScreen.bottom - r.bottom);
  if (toLeft) *toLeft = left;
  return r;
}

// Pure decision: nothing is drawn or changed, and TrackLevel carries out the answer. items[0] is
// item 1.
MenuKeyDecision DecideMenuKey(const MenuKeyItem* items, int16_t count, int16_t highlighted, uint8_t character,
                              bool hierarchical) {
  // Guards each items[highlighted - 1] below; highlighted is 0 when nothing is lit.
  const bool haveHighlight = highlighted >= 1 && highlighted <= count;
  switch (character) {
    case kReturnChar:
    case kLineFeedChar:
    case kEnterChar:
      if (haveHighlight && items[highlighted - 1].opensSubmenu) return {MenuKeyAction::kOpenSubmenu, highlighted};
      if (haveHighlight && items[highlighted - 1].enabled) return {MenuKeyAction::kChoose, highlighted};
      return {MenuKeyAction::kEndNoChoice, 0};
    case kEscapeChar:
      // In a submenu Escape closes that level alone and its parent goes on tracking.
      return {hierarchical ? MenuKeyAction::kCloseLevel : MenuKeyAction::kEndNoChoice, 0};
    case kLeftArrow:
      return {hierarchical ? MenuKeyAction::kCloseLevel : MenuKeyAction::kPreviousMenu, 0};
    case kRightArrow:
      if (haveHighlight && items[highlighted - 1].opensSubmenu) return {MenuKeyAction::kOpenSubmenu, highlighted};
      return {MenuKeyAction::kNextMenu, 0};
    case kUpArrow:
      return {MenuKeyAction::kHighlight, StepEnabled(items, count, highlighted, -1)};
    case kDownArrow:
      return {MenuKeyAction::kHighlight, StepEnabled(items, count, highlighted, +1)};
    default:
      break;
  }
  const uint8_t letter = UpperLetter(character);
  for (int16_t i = 1; i <= count; ++i) {
    // A zero mnemonic means the item has none, and skipping it keeps character 0 from matching.
    // The first item with the letter decides, even when it is disabled: tracking then ends without
    // a choice.
    if (items[i - 1].mnemonic == 0 || items[i - 1].mnemonic != letter) continue;
    if (items[i - 1].enabled && items[i - 1].opensSubmenu) return {MenuKeyAction::kOpenSubmenu, i};
    return {items[i - 1].enabled ? MenuKeyAction::kChoose : MenuKeyAction::kEndNoChoice, i};
  }
  return {MenuKeyAction::kNone, 0};
}

// Key 'S' with modifiers 1 gives "Ctrl+Shift+S"; bit 3 drops the "Ctrl+". Key 0 gives an empty
// string, and text longer than the buffer is cut and still terminated.
void BuildShortcutText(uint8_t key, uint8_t modifiers, char* out, size_t size) {
  if (!out || size == 0) return;
  out[0] = 0;
  if (key == 0) return;
  std::snprintf(out, size, "%s%s%s%c", (modifiers & 8) ? "" : "Ctrl+", (modifiers & 2) ? "Alt+" : "",
                (modifiers & 1) ? "Shift+" : "", static_cast<char>(key));
}

void ReplaceControlCharsWithSpaces(char16_t* text, int32_t length) {
  if (!text) return;
  for (int32_t i = 0; i < length; ++i)
    if (text[i] < 32) text[i] = 32;
}

// Fills columns from the top. An item that would pass the bottom limit first moves the assumed
// opening position up by its height; once there is no room above, it starts a new column. With top
// 100, bar 22, screen bottom 300 and items of 20, items 9 to 11 raise the opening to 40 and item
// 12 starts column two.
void LayOutMenuColumns(const int16_t* widths, const int16_t* heights, int16_t count, int16_t top,
                       int16_t menuBarHeight, int16_t screenBottom, int16_t screensRight, Rect* itemRects,
                       int16_t* menuWidth, int16_t* menuHeight) {
  if (count <= 0) {
    *menuWidth = 0;
    *menuHeight = 4;
    return;
  }
  int32_t columnLeft = 0, columnWidth = 0, columnHeight = 0, tallest = 0;
  int32_t opensAt = top;
  int16_t first = 0;
  // An item's rectangle spans its whole column, so it can be written only when the widest item is
  // known. The rectangles are relative to the menu.
  const auto finishColumn = [&](int16_t end) {
    int32_t y = 0;
    for (int16_t i = first; i < end; ++i) {
      itemRects[i] = Rect{static_cast<int16_t>(y), static_cast<int16_t>(columnLeft),
                          static_cast<int16_t>(y + heights[i]), static_cast<int16_t>(columnLeft + columnWidth)};
      y += heights[i];
    }
    tallest = std::max(tallest, columnHeight);
  };
  for (int16_t i = 0; i < count; ++i) {
    const int32_t h = heights[i];
    if (opensAt + columnHeight + h + menuBarHeight >= screenBottom - 4) {
      if (menuBarHeight + h >= opensAt) {
        // An item too tall for any column stays in the one it starts, so no column is empty.
        if (i > first) {
          finishColumn(i);
          // DrawWholeMenu draws its column separator in this gap of 2 pixels.
          columnLeft += columnWidth + 2;
          columnWidth = columnHeight = 0;
          first = i;
        }
      } else {
        opensAt -= h;
      }
    }
    columnWidth = std::max<int32_t>(columnWidth, widths[i]);
    columnHeight += h;
  }
  // The last column is still open when the loop ends.
  finishColumn(count);
  int32_t width = columnLeft + columnWidth;
  if (width > screensRight) width = screensRight - columnWidth;
  *menuWidth = static_cast<int16_t>(width);
  *menuHeight = static_cast<int16_t>(tallest + 4);
}

// The text holds one %s for the application's name. which 1 is the hide item, any other value the
// quit item; a language outside 0..7 gets English.
const char* ApplicationMenuItemFormat(int16_t language, int16_t which) {
  struct Texts {
    const char* hide;
    const char* quit;
  };
  static constexpr Texts kTexts[] = {
      {"Masquer %s", "Quitter %s"},    // 0 French
      {"Hide %s", "Quit %s"},          // 1 English
      {"Nasconde %s", "Esci da %s"},   // 2 Italian
      {"%s Ausblenden", "%s beenden"},  // 3 German: "Beeden" mended
      {"Ocultar %s", "Salir de %s"},   // 4 Spanish
      {"Hide %s", "Quit %s"},          // 5 Japanese: as English
      {"Ocultar o %s", "Sair do %s"},  // 6 Portuguese
      {"Verberg %s", "Stop %s"},       // 7 Dutch
  };
  const Texts& t = (language >= 0 && language <= 7) ? kTexts[language] : kTexts[1];
  return which == 1 ? t.hide : t.quit;
}
