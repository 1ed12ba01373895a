/*
 * Checks the key tables from three sides. Rows of named keys pin exact codes, units and
 * characters; a sweep over scancodes checks rules that hold for the whole table, such as no shared
 * virtual code; and a last table pins how SDL's modifier bits turn into classic ones.
 */
#include "platform/platform_keys.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Keys by SDL's names (what xdotool's key names become under X11), with the
// virtual key code, the unit of a key that types no text, and the US
// characters unshifted and shifted.
struct KeyRow {
  const char* sdlName;
  uint16_t virtualKey;
  uint16_t unit;
  // Both characters are 0 for a key that types no text. Such a key has a unit instead, except the
  // modifier keys, which have only a virtual code.
  uint16_t plain;
  uint16_t shifted;
};
const KeyRow kRows[] = {
    {"A", 0x00, 0, 'a', 'A'},
    {"S", 0x01, 0, 's', 'S'},
    {"Q", 0x0C, 0, 'q', 'Q'},
    {"Z", 0x06, 0, 'z', 'Z'},
    {"1", 0x12, 0, '1', '!'},
    {"=", 0x18, 0, '=', '+'},
    {"`", 0x32, 0, '`', '~'},
    {"Space", 0x31, 0, ' ', ' '},
    {"Return", 0x24, 13, 0, 0},
    {"Tab", 0x30, 9, 0, 0},
    {"Backspace", 0x33, 127, 0, 0},
    {"Escape", 0x35, 27, 0, 0},
    {"Keypad Enter", 0x4C, 3, 0, 0},
    {"F1", 0x7A, 0xF704, 0, 0},
    {"F5", 0x60, 0xF708, 0, 0},
    {"F12", 0x6F, 0xF70F, 0, 0},
    {"Left", 0x7B, 0xF702, 0, 0},
    {"Right", 0x7C, 0xF703, 0, 0},
    {"Down", 0x7D, 0xF701, 0, 0},
    {"Up", 0x7E, 0xF700, 0, 0},
    {"PageUp", 0x74, 0xF72C, 0, 0},
    {"PageDown", 0x79, 0xF72D, 0, 0},
    {"Home", 0x73, 0xF729, 0, 0},
    {"End", 0x77, 0xF72B, 0, 0},
    {"Delete", 0x75, 0xF728, 0, 0},
    {"Left Ctrl", 55, 0, 0, 0},
    {"Left Shift", 56, 0, 0, 0},
    {"CapsLock", 57, 0, 0, 0},
    {"Left Alt", 58, 0, 0, 0},
    {"Left GUI", 59, 0, 0, 0},
};

TEST(PlatformKeys, NamedKeysGiveTheirVirtualCodesUnitsAndCharacters) {
  for (const KeyRow& row : kRows) {
    const int scancode = PlatformScancodeFromName(row.sdlName);
    // An unknown name gives -1, which would make the lookups below meaningless, so the test stops
    // here.
    ASSERT_GE(scancode, 0) << row.sdlName;
    EXPECT_EQ(PlatformVirtualKeyForScancode(scancode), row.virtualKey) << row.sdlName;
    EXPECT_EQ(PlatformSpecialKeyUnit(scancode), row.unit) << row.sdlName;
    EXPECT_EQ(PlatformKeyCharacter(scancode, false), row.plain) << row.sdlName;
    EXPECT_EQ(PlatformKeyCharacter(scancode, true), row.shifted) << row.sdlName;
  }
}

TEST(PlatformKeys, NoTwoKeysShareAVirtualCodeAndUnknownKeysHaveNone) {
  std::set<uint16_t> seen;
  // The range runs past both ends of SDL's scancodes (0 to 511), so out-of-range input is tried
  // too.
  for (int scancode = -5; scancode < 600; ++scancode) {
    const uint16_t key = PlatformVirtualKeyForScancode(scancode);
    // A key without a virtual code must have no unit and no unshifted character either.
    if (key == kNoVirtualKey) {
      EXPECT_EQ(PlatformSpecialKeyUnit(scancode), 0) << scancode;
      EXPECT_EQ(PlatformKeyCharacter(scancode, false), 0) << scancode;
      continue;
    }
    EXPECT_LT(key, 128) << scancode;
    // insert reports false in second when an earlier scancode already gave this code.
    EXPECT_TRUE(seen.insert(key).second) << "virtual key " << key << " twice";
  }
  // Keeps the sweep from passing on a table that maps hardly anything.
  EXPECT_GT(seen.size(), 100u);
  EXPECT_EQ(PlatformScancodeFromName("no such key"), -1);
  EXPECT_EQ(PlatformScancodeFromName(""), -1);
  EXPECT_EQ(PlatformScancodeFromName(nullptr), -1);
}

TEST(PlatformKeys, ModifiersMapCtrlToCommandAltToOptionSuperToControl) {
  struct Row {
    uint32_t sdl;
    uint16_t classic;
  };
  // KMOD_ values: LSHIFT 0x1, RSHIFT 0x2, LCTRL 0x40, RCTRL 0x80, LALT 0x100,
  // RALT 0x200, LGUI 0x400, RGUI 0x800, CAPS 0x2000, NUM 0x1000.
  const Row kRows2[] = {
      {0x0000, 0x0000}, {0x0001, 0x0200}, {0x0002, 0x0200}, {0x0040, 0x0100}, {0x0080, 0x0100},
      {0x0100, 0x0800}, {0x0200, 0x0800}, {0x0400, 0x1000}, {0x0800, 0x1000}, {0x2000, 0x0400},
      {0x1000, 0x0000}, {0x0041, 0x0300}, {0x2FC3, 0x1F00},
  };
  // Left and right keys give the same bit, and Num Lock gives none. 0x0041 is left Shift and left
  // Ctrl, so 0x0200 + 0x0100 = 0x0300.
  for (const Row& row : kRows2) EXPECT_EQ(PlatformClassicModifiers(row.sdl), row.classic) << std::hex << row.sdl;
}

}  // namespace
