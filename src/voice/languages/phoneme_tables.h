// A singing language's phoneme table: one row per phoneme, naming the voice
// fragments that sing it. Read from the file its setup file names with the
// key "SAMPA": a SAMPA table, or a phoneme-to-fragment table (extension
// "p2f"). The lyrics character-set matching reads the same rows as the
// language's character set (code, byte form, fragment names).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int32_t kPhonemeFragmentNames = 16;  // the list ends at the first empty name: 15 used
constexpr int32_t kFragmentNameSize = 10;      // 9 characters and the terminator

struct PhonemeEntry {
  uint16_t code;
  uint16_t base;
  char sampaName[4];  // Mac Roman, at most 3 characters: the byte form of the code
  char fragmentNames[kPhonemeFragmentNames][kFragmentNameSize];
  uint16_t sampleWord[64];  // UTF-16, at most 63
};

using PhonemeTable = std::vector<PhonemeEntry>;

constexpr size_t kMaxPhonemeRows = 4096;

// Longer SAMPA names first (qsort form), so a search in table order meets them first.
int ComparePhonemeNameLength(const void* a, const void* b);

// The rows of a table's text (UTF-16, host order), sorted longest SAMPA
// name first; rows past 4096 are dropped. p2f: the phoneme-to-fragment form,
// whose damaged rows are logged ("Character Syphomy too long in .p2f"...).
void ReadPhonemeTableText(const uint16_t* text, int32_t length, bool p2f, PhonemeTable* out);
// The same from a file's bytes of any encoding the text reader detects.
void ReadPhonemeTableBytes(const uint8_t* bytes, int32_t length, bool p2f, PhonemeTable* out);
