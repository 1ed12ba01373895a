// A test-only writer of native score file blocks: big-endian values and the
// instrument and effect blocks, written field by field from the layout so
// that it does not share the reader's grouping of fields.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class NativeBytes {
 public:
  NativeBytes& U8(uint32_t v) { bytes_.push_back(static_cast<uint8_t>(v)); return *this; }
  NativeBytes& U16(uint32_t v) { return U8(v >> 8).U8(v); }
  NativeBytes& U32(uint32_t v) { return U16(v >> 16).U16(v); }
  NativeBytes& Tag(const char* t) { return U8(t[0]).U8(t[1]).U8(t[2]).U8(t[3]); }
  NativeBytes& Fill(size_t n, uint8_t v) { bytes_.insert(bytes_.end(), n, v); return *this; }
  NativeBytes& Raw(const std::vector<uint8_t>& b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); return *this; }
  NativeBytes& PStr(const std::string& s) {
    if (s.size() < 255) U8(static_cast<uint32_t>(s.size()));
    else U8(255).U16(static_cast<uint32_t>(s.size()));
    for (char c : s) U8(static_cast<uint8_t>(c));
    return *this;
  }
  // A text style at the version: number, name, skipped byte, face, size, colour.
  NativeBytes& Style(uint16_t version, int16_t font, const std::string& name, uint8_t face, uint16_t size) {
    U16(static_cast<uint16_t>(font));
    if (version >= 1298) PStr(name);
    U8(0).U8(face);
    if (version >= 39169) {
      float f = size;
      uint32_t u;
      std::memcpy(&u, &f, 4);
      U32(u);
    } else {
      U16(size);
    }
    return U16(0x1111).U16(0x2222).U16(0x3333);
  }
  // An effect parameter block, every stored field written with value v
  // (bytes as v & 0xFF), with the given level list.
  NativeBytes& Effect(uint16_t version, uint16_t v, const std::vector<int16_t>& levels) {
    auto w = [&](const char* layout) {
      for (const char* p = layout; *p; ++p) *p == 'b' ? U8(v & 0xFF) : U16(v);
    };
    w("wwwww" "wbwb" "wwwww" "bwwb" "wwwww" "bw" "wwwwww" "wwww" "wwwwwwb");
    if (version >= 2404) w("www");
    w("wwbwwwwww");
    if (version >= 1808) w("wwwbwbw");
    if (version >= 2404) {
      U16(v).U16(static_cast<uint16_t>(levels.size()));
      for (int16_t l : levels) U16(static_cast<uint16_t>(l));
    }
    if (version >= 38917) U32(3).U8(9).U8(9).U8(9);
    return *this;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  size_t Size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};
