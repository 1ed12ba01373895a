// Albums written field by field for the tests and the fuzz seeds: all
// integers big-endian, strings as a length byte (or 255 and a 16-bit
// length) and the bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Build() sets the stored order, which differs from the order here: data is declared third but is
// written last in an entry, after the fields of version 257.
struct AlbumEntryFields {
  std::string name;
  int32_t duration = 0;
  std::string data;
  // Written from version 257 on.
  uint32_t date = 0;
  std::string comment, playOrder;
  uint8_t hasLyrics = 0;
  std::string title, composer, remarks, web, mail;
  uint32_t documentTime = 0;
  uint8_t documentFlag = 0;
  uint32_t categories[3] = {0, 0, 0};
  int16_t edition = 0, textColour = 0, ratingCount = 0, ratingStyle = 0;
};

class AlbumWriter {
 public:
  explicit AlbumWriter(int16_t version) : version_(version) {}
  AlbumWriter& Add(const AlbumEntryFields& entry) {
    entries_.push_back(entry);
    return *this;
  }
  // The stored count, when it is not to be the number of entries.
  AlbumWriter& Count(int32_t count) {
    count_ = count;
    // A flag of its own lets any number be stored, 0 and negative ones included. The entries are
    // all written whatever the count says.
    hasCount_ = true;
    return *this;
  }
  std::string Build() const {
    std::string out = "vta ";
    I16(out, version_);
    I32(out, hasCount_ ? count_ : static_cast<int32_t>(entries_.size()));
    for (const AlbumEntryFields& e : entries_) {
      // The name has a plain 16-bit length, not the length byte of Str(): "abc" is stored as 00 03
      // 61 62 63.
      I16(out, static_cast<int16_t>(e.name.size()));
      out += e.name;
      I32(out, e.duration);
      if (version_ >= 257) {
        I32(out, static_cast<int32_t>(e.date));
        Str(out, e.comment);
        Str(out, e.playOrder);
        out += static_cast<char>(e.hasLyrics);
        Str(out, e.title);
        Str(out, e.composer);
        Str(out, e.remarks);
        Str(out, e.web);
        Str(out, e.mail);
        I32(out, static_cast<int32_t>(e.documentTime));
        out += static_cast<char>(e.documentFlag);
        for (uint32_t c : e.categories) I32(out, static_cast<int32_t>(c));
        I16(out, e.edition);
        I16(out, e.textColour);
        I16(out, e.ratingCount);
        I16(out, e.ratingStyle);
      }
      // The data has a 32-bit length. In version 256 it follows the duration directly.
      I32(out, static_cast<int32_t>(e.data.size()));
      out += e.data;
    }
    return out;
  }

  static void I16(std::string& out, int16_t v) {
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
  }
  static void I32(std::string& out, int32_t v) {
    // Unsigned, so that shifting a negative value brings in zeros: -2 gives FF FF FF FE.
    const uint32_t u = static_cast<uint32_t>(v);
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((u >> shift) & 0xFF);
  }
  static void Str(std::string& out, const std::string& s) {
    // A length byte of 255 announces the long form, so 254 characters is the longest short string;
    // 255 characters are stored as FF 00 FF and the text.
    if (s.size() < 255) {
      out += static_cast<char>(s.size());
    } else {
      out += static_cast<char>(255);
      I16(out, static_cast<int16_t>(s.size()));
    }
    out += s;
  }

 private:
  int16_t version_;
  int32_t count_ = 0;
  bool hasCount_ = false;
  std::vector<AlbumEntryFields> entries_;
};
