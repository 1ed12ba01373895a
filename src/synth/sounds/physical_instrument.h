// The physical-model (plucked-string) instrument object that an instrument
// record owns through `physicalModel`. Only the parts that exist from
// creation on are kept so far: the magic, the prepared flag and the attack
// strength table; the strings, body, microphones, strokes and play modes
// join the record with the string model. Cloning is deep, disposal frees
// everything the object owns. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"

// One attack strength 0..127 of the play mode.
struct StrikeLevel {
  uint8_t present;
  float prelength;  // ms
  float preimpulseratio, prevolume, bodyharmotilt, harmopower;
  float harmolen;  // periods
  float harmosustainratio, randompower;
  float randomlen;  // periods
  float randomsustainratio;
};

constexpr int32_t kStrikeLevelCount = 128;
constexpr FourCharTag kPhysicalInstrumentMagic = MakeTag("vtls");

struct PhysicalInstrument {
  FourCharTag magic;  // 'vtls'
  uint8_t prepared;   // set once prepared for the current sample rate
  StrikeLevel* strikeLevels;  // kStrikeLevelCount records ('pl34')
};

// A zero-filled object ('pl32') with its magic and a zero-filled strike
// table; null when memory ran out.
PhysicalInstrument* CreatePhysicalInstrument();
// A deep copy, not prepared; null for null or when memory ran out (nothing
// half-made is left).
PhysicalInstrument* ClonePhysicalInstrument(const PhysicalInstrument* instrument);
// Nothing for null.
void DisposePhysicalInstrument(PhysicalInstrument* instrument);
