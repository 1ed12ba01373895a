// The fixed key table: SDL scancodes to the classic virtual key codes that
// the layer's key map, its key messages and "kchr.rsr" are indexed by, the
// UTF-16 units of the keys that type no text, and the modifier bits.
#pragma once
#include <cstdint>

constexpr uint16_t kNoVirtualKey = 0xFFFF;

// Classic virtual key codes of the modifier keys.
constexpr uint16_t kVirtualKeyCommand = 55;
constexpr uint16_t kVirtualKeyShift = 56;
constexpr uint16_t kVirtualKeyCapsLock = 57;
constexpr uint16_t kVirtualKeyOption = 58;
constexpr uint16_t kVirtualKeyControl = 59;

// The virtual key code of an SDL scancode, kNoVirtualKey for a key the table
// does not know.
uint16_t PlatformVirtualKeyForScancode(int scancode);

// The UTF-16 unit a key gives when it types no text (arrows, page keys,
// Home and End, forward delete, function keys, Return, Tab, Backspace,
// Escape, keypad Enter), in the units the pump translates (0xF700 up arrow,
// 0xF72C page up, 127 backspace ...); 0 for a key whose character comes from
// the text input or the layout.
uint16_t PlatformSpecialKeyUnit(int scancode);

// The character an unshifted or shifted US key types when no text input
// comes with it (Ctrl and Super held): 'a'..'z' or 'A'..'Z' with Shift,
// digits and punctuation; 0 when the key types none.
uint16_t PlatformKeyCharacter(int scancode, bool shift);

// The classic modifier bits of an SDL key-modifier mask: Ctrl -> Command
// 0x0100, Shift 0x0200, Caps Lock 0x0400, Alt -> Option 0x0800, Super ->
// Control 0x1000.
uint16_t PlatformClassicModifiers(uint32_t sdlKeymod);

// An SDL scancode by SDL's key name ("A", "Up", "F5", "Escape", "Return"),
// -1 when unknown. Needs no video.
int PlatformScancodeFromName(const char* name);
