// The setup file "<code>-setup.txt" of a language folder: KEY=VALUE lines
// (no blanks trimmed), and the small tables its keys fill: substitution
// pairs, exception word lists, solo letters. The files that values name are
// opened in the current folder (the language's folder).
#pragma once
#include <cstdint>

#include "voice/languages/language_record.h"

constexpr int32_t kSetupLineSize = 2048;  // 2047 bytes and the terminator

// The line at *position of a UTF-8 text: control characters 1 to 13 before
// it (tabs too) are skipped; it runs while its bytes are above 13 or tabs;
// past 2047 bytes the rest of the line is passed over. False at the end.
bool ReadSetupLine(const char* text, int32_t length, int32_t* position, char line[kSetupLineSize]);

// Every line of a setup text (UTF-8) into the record.
void ReadLanguageSetupText(LanguageRecord* record, const char* text, int32_t length);

// The "PREPROCESS" value's items into the substitution table.
void AddPreprocessPairs(LanguageRecord* record, const char* value);
// The word file named by an EXCEPTION key as a new list (empty when the file
// cannot be read).
void AddExceptionList(LanguageRecord* record, const char* key, const char* fileName);
// The words of a word file's text (UTF-16) into a list.
void ReadExceptionWords(const uint16_t* text, int32_t length, ExceptionList* list);
// Any other key: the first character of the key is the letter.
void AddSoloLetter(LanguageRecord* record, const char* key, const char* value);

// Copies at most capacity - 1 bytes of UTF-8, never cutting a character.
void CopyUtf8Bounded(char* destination, const char* source, int32_t capacity);
