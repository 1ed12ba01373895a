// The interface language, its settings file "Langue.cfg", and the string
// lists of the resource files in that language. Codes: 0 French, 1 English,
// 2 Italian, 3 German, 4 Spanish, 5 Japanese, 6 Portuguese, 7 Dutch; -1 when
// LoadLanguageChoice found none (English, 1, before it runs). Resource
// strings are Shift-JIS for language 5, Mac Roman otherwise.
#pragma once
#include <cstdint>

int16_t GetInterfaceLanguage();
void SetInterfaceLanguage(int16_t language);  // 0-7, or -1 (not chosen); others are ignored
bool IsJapaneseInterface();                   // the interface language is 5

// Reads "Langue.cfg" of the preferences folder (a big-endian 258, then the
// language), else the 'Lang' resource 128. 1 when a language is set.
int16_t LoadLanguageChoice();
// Writes "Langue.cfg" through a temporary file renamed into place; 1 on success.
int16_t SaveLanguageChoice();

// Every getter below fills one process-wide 256-byte buffer and returns it;
// the next call overwrites it. A missing list or item gives "".
char* GetListString(int16_t listId, int16_t index);
char* GetLocalizedString(int16_t listId, int16_t index);          // as UTF-8
char* GetStringByNumber(int16_t number);                          // < 500: list 1000, else 1001
char* GetLocalizedStringByNumber(int16_t number);                 // as UTF-8
int16_t CountListStrings(int16_t listId);
// Flag 2: compare upper-cased without accents; flag 1: an item matches when
// it is a prefix of the text. The number of the first match, or 0.
int16_t FindListString(int16_t listId, const char* text, int16_t flags);
// In place, from the resource encoding to UTF-8, cut at a character boundary
// to fit 256 bytes.
char* ConvertResourceTextToUtf8(char* text);
