// The two byte packings of stored spectra and their encoders: the text
// coding (6 bits a character, so packed bytes stay inside a keyword text
// file) and the Rice value blocks with their row prediction. The decoders
// read outside bytes and check every count against their block.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Characters that carry n bytes, and how many the reader takes (one more
// than carry data: the character that ends the run).
constexpr int64_t TextCodedDataChars(int64_t byteCount) { return (8 * byteCount + 5) / 6; }
constexpr int64_t TextCodedCharsRead(int64_t byteCount) { return TextCodedDataChars(byteCount) + 1; }

// The 6-bit value of a coding character, or -1.
int32_t TextCodeValue(int32_t character);
// byteCount bytes from the data characters of a run; false when a data
// character is outside the coding alphabet or the run is short.
bool DecodeTextCodedBytes(const char* chars, int64_t charCount, uint8_t* out, int64_t byteCount);
// The data characters of bytes (without the ending character).
std::string EncodeTextCodedBytes(const uint8_t* bytes, int64_t byteCount);

// count values from a value block of length bytes (the values stay as far
// as they were read); false when the block runs short.
bool UnpackRiceValues(const uint8_t* bytes, int32_t length, int32_t* out, int32_t count, bool isSigned);
// A value block: the parameter byte k, then the values. isSigned folds the
// sign into the lowest bit. k = 0 stores big-endian 32-bit values as they are.
std::vector<uint8_t> EncodeRiceValues(const int32_t* values, int32_t count, bool isSigned);
// A Rice block of rows x columns integer values (each within the 32-bit
// range), row prediction as the reader undoes it. Values that are not
// whole numbers are rounded first.
std::vector<uint8_t> EncodeRicePackedSpectra(const float* values, int32_t rows, int32_t columns);
// Decodes a Rice block into rows x columns values; false (values zeroed)
// when the block is damaged.
bool DecodeRiceSpectraValues(const uint8_t* bytes, int32_t length, float* values, int32_t rows, int32_t columns);
