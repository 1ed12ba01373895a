// A play-list file writer of the tests' own, field by field for any version
// of the layout, so that the reader's branches for old versions can be met
// with files no current writer makes. The body is coded by the score
// stream's LZW coder, as in real files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A byte layout written in order: the body of one file.
class BoxBody {
 public:
  BoxBody& U8(uint8_t v);
  BoxBody& I16(int16_t v);
  BoxBody& U32(uint32_t v);
  BoxBody& F32(float v);
  BoxBody& Zeros(int count);
  // A length byte (or 255 and a 16-bit length), then the characters.
  BoxBody& Str(const std::string& text);
  // A stored length that no text follows (damaged files).
  BoxBody& RawLength16(int16_t length);
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// The sample files of tests/player/fixtures/play_list_file/, one a version:
// two entries with the fields that version stores (see the .cpp for the
// values), and for version 11 mixer strips.
BoxBody SampleBody(int16_t version);

// "QBox", the version, then the body LZW-coded; written to the path.
bool WriteBoxFile(const std::string& path, int16_t version, const BoxBody& body, const char* magic = "QBox");
std::vector<uint8_t> ReadBoxBytes(const std::string& path);
