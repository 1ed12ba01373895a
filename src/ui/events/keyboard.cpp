#include "ui/events/keyboard.h"

#include <array>
#include <string>

#include "foundation/files/layer_folders.h"
#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/resource_file.h"
#include "platform/platform_input.h"
#include "platform/platform_keys.h"
#include "ui/events/event_queue.h"

void SetKeyMapBit(uint16_t keyCode) {
  if (keyCode < 128) PlatformSetKeyDown(keyCode, true);
}

void ClearKeyMapBit(uint16_t keyCode) {
  if (keyCode < 128) PlatformSetKeyDown(keyCode, false);
}

bool KeyMapHasKey(const uint32_t keyMap[4], uint16_t keyCode) {
  if (!keyMap || keyCode >= 128) return false;
  // The words are big-endian in memory: byte 0 of a word holds its top bits.
  const auto* bytes = reinterpret_cast<const uint8_t*>(keyMap);
  const unsigned bit = keyCode % 32;
  return (bytes[(keyCode / 32) * 4 + 3 - bit / 8] >> (bit % 8)) & 1;
}

namespace {

constexpr size_t kModifierTableOffset = 2;
constexpr size_t kTableCountOffset = kModifierTableOffset + 256;
constexpr size_t kFirstTableOffset = kTableCountOffset + 2;
constexpr size_t kCharacterTableSize = 128;

// The bounds of one 'KCHR' resource, checked before any lookup.
struct LayoutView {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  uint16_t tableCount = 0;
  size_t deadKeysOffset = 0;  // the dead-key count
  bool valid = false;
};

uint16_t Read16(const uint8_t* at) { return static_cast<uint16_t>((at[0] << 8) | at[1]); }

LayoutView ViewLayout(Handle kchr) {
  LayoutView view;
  if (!kchr || !*kchr) return view;
  const int32_t size = GetHandleSize(kchr);
  if (size < static_cast<int32_t>(kFirstTableOffset)) return view;
  view.bytes = reinterpret_cast<const uint8_t*>(*kchr);
  view.size = static_cast<size_t>(size);
  view.tableCount = Read16(view.bytes + kTableCountOffset);
  view.deadKeysOffset = kFirstTableOffset + size_t{view.tableCount} * kCharacterTableSize;
  // The dead-key count may be missing: a layout without dead keys.
  view.valid = view.tableCount > 0 && view.deadKeysOffset <= view.size;
  return view;
}

uint16_t DeadKeyCount(const LayoutView& view) {
  return view.deadKeysOffset + 2 <= view.size ? Read16(view.bytes + view.deadKeysOffset) : 0;
}

// Walks the dead-key records; visit (table, key, pairsOffset, pairCount)
// returns true to stop. The walk stops at the first record that would run
// past the resource.
template <typename Visit>
void ForEachDeadKey(const LayoutView& view, Visit visit) {
  size_t at = view.deadKeysOffset + 2;
  const uint16_t count = DeadKeyCount(view);
  for (uint16_t i = 0; i < count; ++i) {
    if (at + 4 > view.size) return;
    const uint8_t table = view.bytes[at];
    const uint8_t key = view.bytes[at + 1];
    const uint16_t pairs = Read16(view.bytes + at + 2);
    const size_t end = at + 4 + size_t{pairs} * 2 + 2;  // the pairs and the no-match pair
    if (end > view.size) return;
    if (visit(table, key, at + 2, pairs)) return;
    at = end;
  }
}

// The state is the offset of a pending record's pair count; it is only
// believed when a record of this resource starts there.
bool FindPendingRecord(const LayoutView& view, uint32_t state, uint16_t* pairCount) {
  bool found = false;
  ForEachDeadKey(view, [&](uint8_t, uint8_t, size_t pairsOffset, uint16_t pairs) {
    if (pairsOffset != state) return false;
    *pairCount = pairs;
    found = true;
    return true;
  });
  return found;
}

uint8_t NoMatchCharacter(const LayoutView& view, uint32_t state, uint16_t pairCount) {
  return view.bytes[state + 2 + size_t{pairCount} * 2 + 1];
}

}  // namespace

uint32_t KeyTranslate(Handle kchr, uint16_t code, uint32_t* state) {
  const LayoutView view = ViewLayout(kchr);
  if (!view.valid) return 0;
  uint32_t noState = 0;
  if (!state) state = &noState;
  const uint8_t tableNumber = view.bytes[kModifierTableOffset + (code >> 8)];
  if (tableNumber >= view.tableCount) return 0;
  const uint8_t keyCode = code & 0x7F;
  const uint8_t character = view.bytes[kFirstTableOffset + size_t{tableNumber} * kCharacterTableSize + keyCode];

  uint16_t pendingPairs = 0;
  const bool pending = *state != 0 && FindPendingRecord(view, *state, &pendingPairs);
  if (*state != 0 && !pending) *state = 0;  // a state of another resource
  if (pending) {
    const uint8_t* pairs = view.bytes + *state + 2;
    for (uint16_t i = 0; i < pendingPairs; ++i) {
      if (pairs[i * 2] == character && character != 0) {
        *state = 0;
        return pairs[i * 2 + 1];
      }
    }
    if (character != 0) {
      const uint8_t noMatch = NoMatchCharacter(view, *state, pendingPairs);
      *state = 0;
      return noMatch | (uint32_t{character} << 16);
    }
  } else if (character != 0) {
    return character;
  }

  // No character: a dead key when a record names this table and key.
  uint32_t answer = 0;
  bool matched = false;
  ForEachDeadKey(view, [&](uint8_t table, uint8_t key, size_t pairsOffset, uint16_t) {
    if (table != tableNumber || key != keyCode) return false;
    if (pending) answer = NoMatchCharacter(view, *state, pendingPairs);
    *state = static_cast<uint32_t>(pairsOffset);
    matched = true;
    return true;
  });
  return matched ? answer : 0;
}

namespace {

constexpr size_t kTranslatedKeys = 255;

struct TranslationCache {
  bool built = false;
  uint16_t modifierIndex = 0;
  std::array<uint8_t, kTranslatedKeys> characters{};
  bool missingReported = false;
};
TranslationCache gTranslation;

// Mac Roman lower-case letters and their capitals, besides a to z.
constexpr uint8_t kRomanCasePairs[][2] = {
    {0x88, 0xCB}, {0x87, 0xE7}, {0x89, 0xE5}, {0x8A, 0x80}, {0x8B, 0xCC}, {0x8C, 0x81},
    {0xBE, 0xAE}, {0x8D, 0x82}, {0x8E, 0x83}, {0x8F, 0xE9}, {0x90, 0xE6}, {0x91, 0xE8},
    {0x92, 0xEA}, {0x93, 0xED}, {0x94, 0xEB}, {0x95, 0xEC}, {0x96, 0x84}, {0x97, 0xEE},
    {0x98, 0xF1}, {0x99, 0xEF}, {0x9A, 0x85}, {0x9B, 0xCD}, {0x9C, 0xF2}, {0x9D, 0xF4},
    {0x9E, 0xF3}, {0x9F, 0x86}, {0xBF, 0xAF}, {0xCF, 0xCE}, {0xD8, 0xD9},
};

// Only letters change: clearing bit 5 of every byte above 96 would turn
// braces, the tilde and half the Roman accents into other characters.
uint8_t RomanUpperCase(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 32);
  for (const auto& pair : kRomanCasePairs)
    if (pair[0] == c) return pair[1];
  return c;
}

void FillTranslationTable(uint16_t modifierIndex) {
  gTranslation.characters.fill(0);
  const std::string folder = GetLayerFolderPath(2);
  const int16_t file = folder.empty() ? -1 : OpenResFileAtPath((folder + "kchr.rsr").c_str());
  if (file <= 0) {
    // Reported once: the pump asks again on every Command-Option key.
    if (!gTranslation.missingReported) Collapse("File Woxel/kchr.rsr not found.");
    gTranslation.missingReported = true;
    return;
  }
  const int16_t saved = CurResFile();
  UseResFile(file);
  Handle layout = Get1Resource(MakeTag("KCHR"), KeyLayoutIdForModifierIndex(modifierIndex));
  if (!layout) {
    WriteLogLine("kchr.rsr: no 'KCHR' %d", KeyLayoutIdForModifierIndex(modifierIndex));
  } else if (!ViewLayout(layout).valid) {
    WriteLogLine("kchr.rsr: 'KCHR' %d is damaged", KeyLayoutIdForModifierIndex(modifierIndex));
  } else {
    for (size_t key = 0; key < 128; ++key) {
      uint32_t state = 0;
      const uint32_t c = KeyTranslate(layout, static_cast<uint16_t>(key), &state);
      gTranslation.characters[key] = RomanUpperCase(static_cast<uint8_t>(c & 0xFF));
    }
  }
  if (layout) ReleaseResource(layout);
  UseResFile(saved);
  CloseResFile(file);
}

}  // namespace

int16_t KeyLayoutIdForModifierIndex(uint16_t modifierIndex) {
  switch (modifierIndex) {
    case 0: return 1111;
    case 1: return 2;
    case 2: return 4;
    case 3: return 3;
    case 4: return 8;
    case 5: return 2;
    case 6: return 2;
    case 7: return 26;
    default: return 2;
  }
}

uint8_t BuildKeyTranslationTable(uint16_t modifierIndex, uint16_t keyCode) {
  if (!gTranslation.built || (modifierIndex != 0xFFFF && modifierIndex != gTranslation.modifierIndex)) {
    gTranslation.built = true;
    gTranslation.modifierIndex = modifierIndex;
    FillTranslationTable(modifierIndex);
  }
  return keyCode < kTranslatedKeys ? gTranslation.characters[keyCode] : 0;
}

void ResetKeyTranslationForTesting() { gTranslation = TranslationCache{}; }

void LayerGetKeys(uint32_t keyMap[4]) {
  if (!keyMap) return;
  PlatformGetKeyMap(keyMap);
  // Shift, Control and Command follow the native modifier flags: a key
  // released while another program had the focus leaves no stale bit.
  auto set = [&](uint16_t key, bool down) {
    const unsigned bit = key % 32;
    auto* bytes = reinterpret_cast<uint8_t*>(keyMap);
    uint8_t& byte = bytes[(key / 32) * 4 + 3 - bit / 8];
    const auto mask = static_cast<uint8_t>(1u << (bit % 8));
    byte = static_cast<uint8_t>(down ? (byte | mask) : (byte & ~mask));
  };
  const uint16_t modifiers = GetCocoaModifiers();
  set(kVirtualKeyShift, modifiers & 0x0200);
  set(kVirtualKeyControl, modifiers & 0x1000);
  set(kVirtualKeyCommand, modifiers & 0x0100);
}

uint8_t LayoutCharacterForKey(uint16_t keyCode) { return BuildKeyTranslationTable(0xFFFF, keyCode); }
