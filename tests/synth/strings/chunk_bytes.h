// Tagged chunk bytes built by hand for the tests, so that a fixture can say
// exactly which length or terminator is wrong.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class ChunkBytes {
 public:
  ChunkBytes& Field(const std::string& name, uint8_t type, uint32_t count, const std::vector<uint8_t>& data) {
    bytes_.insert(bytes_.end(), name.begin(), name.end());
    bytes_.push_back(0);
    bytes_.push_back(type);
    U32(count);
    U32(static_cast<uint32_t>(data.size()));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
  }
  ChunkBytes& Floats(const std::string& name, const std::vector<float>& values) {
    std::vector<uint8_t> data;
    for (float f : values) {
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      for (int s = 24; s >= 0; s -= 8) data.push_back(static_cast<uint8_t>(bits >> s));
    }
    return Field(name, 4, static_cast<uint32_t>(values.size()), data);
  }
  ChunkBytes& Longs(const std::string& name, const std::vector<int32_t>& values) {
    std::vector<uint8_t> data;
    for (int32_t v : values)
      for (int s = 24; s >= 0; s -= 8) data.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> s));
    return Field(name, 3, static_cast<uint32_t>(values.size()), data);
  }
  ChunkBytes& Shorts(const std::string& name, const std::vector<int16_t>& values) {
    std::vector<uint8_t> data;
    for (int16_t v : values) {
      data.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
      data.push_back(static_cast<uint8_t>(v));
    }
    return Field(name, 2, static_cast<uint32_t>(values.size()), data);
  }
  ChunkBytes& Text(const std::string& name, const std::string& text) {
    std::vector<uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return Field(name, 0, 1, data);
  }
  // A chunk around the given body; lengthDelta damages its length field.
  ChunkBytes& Chunk(const char* tag, uint32_t number, const ChunkBytes& body, int64_t lengthDelta = 0) {
    bytes_.push_back(0xFF);
    bytes_.insert(bytes_.end(), tag, tag + 4);
    U32(number);
    U32(static_cast<uint32_t>(static_cast<int64_t>(body.bytes_.size()) + lengthDelta));
    bytes_.insert(bytes_.end(), body.bytes_.begin(), body.bytes_.end());
    return *this;
  }
  ChunkBytes& Raw(const std::vector<uint8_t>& raw) {
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    return *this;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  void U32(uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) bytes_.push_back(static_cast<uint8_t>(v >> s));
  }
  std::vector<uint8_t> bytes_;
};
