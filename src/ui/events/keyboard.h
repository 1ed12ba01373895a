// The keyboard as the classic calls see it: the 128-key map and the keyboard
// layout's characters from the 'KCHR' resources of "kchr.rsr". Main thread
// only.
#pragma once
#include <cstdint>

#include "foundation/types.h"

// 16 bytes, four 32-bit words in big-endian byte order: key code k is bit
// (k mod 32) of word (k div 32) read big-endian (Shift, key 56, is bit 24 of
// word 1). Held here as the four words the platform keeps in memory order.
struct KeyMap {
  uint32_t words[4];
};

// Key-down and key-up of key code k (0 to 127; others are ignored).
void SetKeyMapBit(uint16_t keyCode);
void ClearKeyMapBit(uint16_t keyCode);
// Whether key code k is marked in a key map (the one accessor every reader uses).
bool KeyMapHasKey(const uint32_t keyMap[4], uint16_t keyCode);

// GetKeys of the layer: the key map, with the Shift (56), Control (59) and
// Command (55) bits taken from the last native modifier flags instead. The
// foundation's GetKeys answers it once the layer has installed it.
void LayerGetKeys(uint32_t keyMap[4]);

// The classic layout translation. kchr is a 'KCHR' resource; code holds the
// key code in bits 0-6 and the modifier byte in bits 8-15; state carries a
// pending dead key between calls (0 when none). Answers the character in
// bits 0-7 (and, for an unmatched dead key, the typed character in bits
// 16-23); 0 for a dead key or no character. A damaged resource answers 0.
uint32_t KeyTranslate(Handle kchr, uint16_t code, uint32_t* state);

// The layout's upper-case character for a key code under modifier set
// modifierIndex (0xFFFF: whichever set is cached), from "kchr.rsr" in the
// layer system folder; 0 when the file or the layout is missing.
uint8_t BuildKeyTranslationTable(uint16_t modifierIndex, uint16_t keyCode);

// The pump's Command-Option key: BuildKeyTranslationTable (0xFFFF, keyCode).
uint8_t LayoutCharacterForKey(uint16_t keyCode);

// The 'KCHR' id of a modifier set (0 -> 1111, 1 -> 2, ...).
int16_t KeyLayoutIdForModifierIndex(uint16_t modifierIndex);

// Forgets the cached table and the missing-file report (tests).
void ResetKeyTranslationForTesting();
