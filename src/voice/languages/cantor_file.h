// A language's two keyword files of fragments. The fragment descriptions,
// the "LIVECANTOR" file: blocks "DebutFragment" ... "FinFragment" up to
// "FinFichier" (nothing in the program uses them past loading; they are kept
// with the language). The fragment list, the "FRAGMENTS" file: voice
// fragments inside "FragmentListStart" ... "FragmentListEnd" blocks, which
// join the fragment set when it is read.
#pragma once
#include <cstdint>

#include "voice/languages/language_record.h"

// The descriptions of a UTF-8 text appended to the record's cantor arrays.
void ReadCantorFragments(LanguageRecord* record, const char* text, int32_t length);
// The same from a file of the current folder; false when it cannot be read.
bool ReadCantorFile(LanguageRecord* record, const char* fileName);

// The fragments of a UTF-8 text become the record's fragment list (an empty
// one when the text has no "FragmentListStart"); unsound fragments are left out.
void ReadFragmentList(LanguageRecord* record, const char* text, int32_t length);
// The same from a file of the current folder; false when it cannot be read.
bool ReadFragmentListFile(LanguageRecord* record, const char* fileName);
