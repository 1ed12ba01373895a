// Conversion of resource strings between UTF-8 (the sources) and the
// resource file's encoding: Mac Roman, or Shift-JIS for Japanese files.
#pragma once
#include <cstdint>
#include <string>

enum class ResourceEncoding { kMacRoman, kShiftJis };

bool ParseEncodingName(const std::string& name, ResourceEncoding& encoding);
const char* EncodingName(ResourceEncoding encoding);

// UTF-8 -> file bytes; false (with the offending character in error) when a
// character has no code in the encoding.
bool EncodeUtf8(const std::string& utf8, ResourceEncoding encoding, std::string& out, std::string& error);

// The file bytes of one character at text[pos] decoded to UTF-8: returns the
// number of bytes used, or 0 when they do not decode (and re-encode) exactly.
size_t DecodeOneCharacter(const std::string& text, size_t pos, ResourceEncoding encoding, std::string& utf8);
