// The harmonica model and the tablature's harmonica fields, as the
// tablature record holds them (a custom model is stored in documents).
#pragma once
#include <cstdint>

constexpr int32_t kHarmonicaMaxHoles = 20;
constexpr int32_t kHarmonicaBendRows = 5;
constexpr int32_t kHarmonicaPlayCodes = 16;
constexpr int32_t kHarmonicaCustomModel = -1;

#pragma pack(push, 2)
// Stored in documents for a custom model: the layout is fixed (262 bytes).
struct HarmonicaModel {
  int32_t id;
  int16_t key;  // MIDI pitch the rows are written for
  int16_t secondKey;
  char frenchName[32];
  char englishName[32];
  int16_t holeCount;  // at most 20
  int16_t chromatic;  // 1 with a slide
  uint8_t bendsAllowed;
  uint8_t overblowsAllowed;
  uint8_t blow[kHarmonicaMaxHoles];
  uint8_t draw[kHarmonicaMaxHoles];
  uint8_t slideBlow[kHarmonicaMaxHoles];  // 0 none
  uint8_t slideDraw[kHarmonicaMaxHoles];
  int16_t primedHoles;  // holes numbered below it are written with a prime
  uint8_t valved;
  uint8_t bendRows[kHarmonicaBendRows][kHarmonicaMaxHoles];  // 0 none
  uint8_t spare;
};
#pragma pack(pop)
static_assert(sizeof(HarmonicaModel) == 262);

// The tablature's harmonica fields.
struct HarmonicaBlock {
  int32_t modelId;       // built-in id, or -1 the custom model
  int16_t key;           // MIDI pitch of the instrument's key
  int32_t breathStyle;   // 0..4
  int32_t layoutMode;    // 0 one line, 1 two lines, 2 blow and draw apart
  uint8_t invertDirection;
  uint8_t circleSlideHoles;
  uint8_t followNeighbours;
  uint8_t bendsAllowed;
  uint8_t overblowsAllowed;
  uint8_t showMissing;
  uint8_t showLines;
  uint8_t spare1;
  HarmonicaModel customModel;
  uint8_t slideModel;  // set by the assignment
  uint8_t spare2;
};
