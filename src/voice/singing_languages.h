// Singing languages: the ids of language codes ("fre-0", "ger-0"...), the
// installed languages (a folder per code inside the Languages folder, each
// holding its "<code>-setup.txt", whose "SAMPA" key names its phoneme table),
// and the languages that "xml:lang" values
// of imported lyrics name. Main thread only.
#pragma once
#include <cstdint>

#include "voice/phoneme_tables.h"

// The id of a five-character code (fixed for the program's own languages,
// computed for the others); 0 for any other length. Id 0 means none.
uint16_t LanguageCodeToId(const char* code);
// The id of an "xml:lang" value (a two-letter code, compared exactly), the
// dialect 0 of its language; 0 when the value names none.
uint16_t XmlLangToLanguageId(const char* value);
// The id when an installed language has it, else 0.
uint16_t ValidateLanguageId(uint16_t id);
// The installed language's place in the registry, -1 when none has the id.
int32_t FindLanguageIndex(uint16_t id);
// The registry read again from the Languages folder (it is read on first use).
void ReloadLanguageRegistry();
// The registry read from another folder of language folders.
void LoadSingingLanguagesFrom(const char* folder);
// The character set of the installed language with that id: its phoneme
// table (empty when its setup file names none); null for an unknown id.
const PhonemeTable* GetLanguageCharset(uint16_t id);
