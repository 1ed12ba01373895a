// A language's fragment descriptions, the "LIVECANTOR" file: keyword blocks
// "DebutFragment" ... "FinFragment" up to "FinFichier". Nothing in the
// program uses them past loading; they are kept with the language.
#pragma once
#include <cstdint>

#include "voice/languages/language_record.h"

// The descriptions of a UTF-8 text appended to the record's cantor arrays.
void ReadCantorFragments(LanguageRecord* record, const char* text, int32_t length);
// The same from a file of the current folder; false when it cannot be read.
bool ReadCantorFile(LanguageRecord* record, const char* fileName);
