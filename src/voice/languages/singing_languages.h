// Singing languages: the ids of language codes ("fre-0", "ger-0"...), the
// process-wide registry of installed languages (a folder per code inside
// the Languages folder, each holding its "<code>-setup.txt" and the files it
// names), the lookups by id, and the languages that "xml:lang" values of
// imported lyrics name. Main thread only; the registry is not locked.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "voice/languages/language_record.h"
#include "voice/languages/phoneme_tables.h"

// ---- Codes and ids ----

// The id of a five-character code (fixed for the program's own languages,
// computed for the others); 0 for any other length. Id 0 means none; id 3
// is the default language, id 1 the second choice.
uint16_t LanguageCodeToId(const char* code);
// True for the codes whose ids are fixed ("fre-0" ... "oci-0").
bool IsFixedLanguageCode(const char* code);
// The id of an "xml:lang" value (a two-letter code, compared exactly), the
// dialect 0 of its language; 0 when the value names none.
uint16_t XmlLangToLanguageId(const char* value);

// ---- Loading ----

// Frees the registry and reads every language folder of the Languages
// folder, then sorts by id. Problems met on the way are logged and shown
// once, as one summary.
void LoadSingingLanguages();
// The same from another folder of language folders (null or "": none).
void LoadSingingLanguagesFrom(const char* folder);
// Reads the language folder `code` of the current folder into a record
// appended to the registry (unsorted); nothing when the folder or its
// setup file cannot be opened, or another loaded language has its id.
void LitDico(const char* code);
void FreeSingingLanguages();
// The registry read again from the Languages folder (it is read on first use).
void ReloadLanguageRegistry();

// ---- The registry ----

int32_t CountSingingLanguages();
// The record at a registry index, null outside.
const LanguageRecord* GetLanguageRecordAt(int32_t index);
// Ascending ids (qsort form).
int CompareLanguageIds(const void* a, const void* b);
// The record with that id; when none has it and exact is false, the record
// of id 3, else of id 1, else the first; null when the registry is empty or
// (exact) the id is missing.
LanguageRecord* FindLanguageRecord(uint16_t id, bool exact);
// The installed language's place in the registry, -1 when none has the id.
int32_t FindLanguageIndex(uint16_t id);
// The id when an installed language has it, else 0.
uint16_t ValidateLanguageId(uint16_t id);
// By code, through the first-letter index; -1 when none.
int32_t FindLanguageIndexByCode(const char* code);
const char* GetLanguageCodeAt(int32_t index);  // null outside
uint16_t GetLanguageIdAt(int32_t index);       // 0 outside

// Fields of the language of an id (inexact lookup); null without languages.
LetterDictionary* GetLanguageDictionary(uint16_t id);
PhonemeTable* GetLanguagePhonemeTable(uint16_t id);
uint16_t* GetLanguageAlphabet(uint16_t id);
char* GetLanguagePostprocessing(uint16_t id);
int32_t GetLanguageFlags(uint16_t id);  // 0 without languages
// The tag of the language with exactly that id, or null.
const char* GetLanguageTag(uint16_t id);
// The character set of the installed language with exactly that id: its
// phoneme table (empty when its setup file names none); null for an unknown id.
const PhonemeTable* GetLanguageCharset(uint16_t id);

// ---- Small per-language tables ----

// The list with that exact name, or null.
const ExceptionList* FindExceptionList(uint16_t id, const char* name);
// Whether a word of the list equals the UTF-16 word ignoring case; false for null.
bool IsWordInExceptionList(const uint16_t* word, const ExceptionList* list);
// The spelling of the first solo letter with that letter, or null.
const char* GetSoloLetterSpelling(uint16_t id, uint16_t letter);
// Rewrites a UTF-8 text in place with the language's substitution pairs;
// the result is cut to capacity - 1 bytes on a character boundary.
void ApplyPreprocessSubstitutions(uint16_t id, char* text, int32_t capacity);

// ---- Language fragments ----

// Appends every record's fragment list, in registry order, to the handle.
void AppendLanguageFragments(Handle destination);
// Index of the first VoiceFragment of the handle with exactly that name, or
// -1 (also for an empty or null handle); the record itself, or null.
int32_t FindFragmentIndexByName(Handle fragments, const char* name);
VoiceFragment* FindFragmentByName(Handle fragments, const char* name);
