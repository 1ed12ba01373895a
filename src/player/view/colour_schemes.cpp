/*
 * Fills an instance's view colours from one of eight built-in rows of hex strings, or resets them
 * to the defaults. SelectColourScheme is the full route: it picks the source and then refreshes
 * the shared keyboard panel colour. CopySchemeColours alone leaves that colour as it was.
 */
#include "player/view/colour_schemes.h"

#include "player/instance/player_instance.h"
#include "text/staff_texts/text_bands.h"

RGBColor KeyboardPanelColour = {0, 0, 0};

namespace {

constexpr int16_t kSchemeCount = 8;

// RRGGBB in either case, colours 0, 1, 2, 5, 6, 7, 8, 9, 10, 11, 13.
constexpr const char* kSchemes[kSchemeCount][kSchemeColourCount] = {
    {"F7F5E7", "7AD1E1", "484105", "C0EEF6", "000000", "66BAC9", "000000", "5DC0D2", "101010", "B0E5EF", "094E5A"},
    {"ffffff", "eeffff", "0000FF", "ddffff", "0080FF", "0080ff", "008080", "00ffff", "008080", "00d0d0", "000080"},
    {"ffffdd", "00FF80", "008000", "00D000", "004000", "00D000", "003000", "00ff50", "008000", "80ff80", "008000"},
    {"FFFFFF", "FFFFFF", "606060", "FFffff", "000000", "FFFFFF", "606060", "FFffFF", "E0E0E0", "d0d0d0", "000000"},
    {"FFFFdd", "FFFF90", "707030", "FFff00", "000000", "d0d000", "FFffff", "FFff00", "404000", "909000", "000000"},
    {"FFF2FF", "FF90FF", "404050", "FF00FF", "000000", "Ff90Ff", "FFffff", "d000d0", "400040", "F0a0F0", "800080"},
    {"f0f0f0", "000000", "c0c0c0", "909090", "FFFFFF", "808080", "000000", "d0d0d0", "101010", "000000", "000000"},
    {"F7F5E7", "CFC46B", "484105", "e3d45c", "000000", "e3d45c", "000000", "F1E26E", "101010", "D9D4A8", "8A7D18"},
};

}  // namespace

int16_t CountColourSchemes() { return kSchemeCount; }

// An unknown scheme changes nothing here. String i goes to the colour number at the same place in
// kSchemeColourNumbers: scheme 0's fourth string, C0EEF6, lands in colours[5]. Numbers 3, 4 and 12
// keep their values.
void CopySchemeColours(PlayerInstance* instance, int16_t scheme) {
  if (scheme < 0 || scheme >= kSchemeCount) return;
  for (int32_t i = 0; i < kSchemeColourCount; ++i)
    ParseHexColour(kSchemes[scheme][i], &instance->colours[kSchemeColourNumbers[i]]);
}

void SetDefaultViewColours(PlayerInstance* instance) { ResetInstanceColours(instance); }

bool SelectColourScheme(PlayerInstance* instance, uint16_t scheme) {
  const bool known = scheme < kSchemeCount;
  if (known) CopySchemeColours(instance, static_cast<int16_t>(scheme));
  else SetDefaultViewColours(instance);
  // Read after either branch, so the defaults reach the panel too.
  KeyboardPanelColour = instance->colours[13];
  return known;
}
