// The player's messages in the interface language.
#pragma once
#include <cstdint>

// String `index` of the player message list of the interface language.
const char* GetPlayerMessageString(int16_t index);
