// The interface language: 0 French, 1 English, 2 Italian, 3 German,
// 4 Spanish, 5 Japanese, 6 Portuguese, 7 Dutch.
#pragma once
#include <cstdint>

int16_t GetInterfaceLanguage();
void SetInterfaceLanguage(int16_t language);  // values outside 0-7 are ignored
