/*
 * Builds a complete resource file in memory: a 16-byte header, a signature word, the data and then
 * the map. The constructor grows the data, references, names and type list as separate strings and
 * joins them at the end, because the offsets stored in each count from a different start. The Put
 * calls write big-endian values over finished bytes and return the object, so several changes can
 * be chained before Done.
 */
#include "resource_bytes.h"

#include <map>

namespace {
void Append16(std::string& s, uint32_t v) {
  s += static_cast<char>(v >> 8);
  s += static_cast<char>(v);
}
void Append32(std::string& s, uint32_t v) {
  Append16(s, v >> 16);
  Append16(s, v & 0xFFFF);
}
}  // namespace

ResourceBytes::ResourceBytes(const std::vector<TestResource>& resources) {
  std::vector<FourCharTag> order;
  std::map<FourCharTag, std::vector<const TestResource*>> byType;
  for (const TestResource& r : resources) {
    // Indexing the map creates an empty list for a new type, so an empty list marks the first
    // sight of a type and puts it into the order once.
    if (byType[r.type].empty()) order.push_back(r.type);
    byType[r.type].push_back(&r);
  }
  // Data right after the header (no reserved area, unlike the compiler).
  std::string data, refs, names, types;
  // Counts are stored less one, so a file without types gets 0xFFFF.
  Append16(types, order.empty() ? 0xFFFF : static_cast<uint32_t>(order.size() - 1));
  // Reference lists are located from the start of the type list: 2 bytes of count, then 8 bytes
  // per type. With two types the first list starts at 18.
  size_t refBase = 2 + 8 * order.size();
  size_t firstNameAt = 0, firstDataAt = 0;
  bool first = true;
  for (FourCharTag t : order) {
    Append32(types, t);
    Append16(types, static_cast<uint32_t>(byType[t].size() - 1));
    Append16(types, static_cast<uint32_t>(refBase + refs.size()));
    for (const TestResource* r : byType[t]) {
      if (first) {
        // A reference is 12 bytes: ID at 0, name offset at 2, attributes at 4, data offset at 5
        // (three bytes) and four zero bytes at 8.
        firstNameAt = refs.size() + 2;
        firstDataAt = refs.size() + 5;
        first = false;
      }
      Append16(refs, static_cast<uint16_t>(r->id));
      if (r->name) {
        Append16(refs, static_cast<uint32_t>(names.size()));
        // The length has a single byte, so a name must not be longer than 255 bytes.
        names += static_cast<char>(std::string(r->name).size());
        names += r->name;
      } else {
        Append16(refs, 0xFFFF);
      }
      refs += static_cast<char>(r->attributes);
      refs += static_cast<char>(data.size() >> 16);
      Append16(refs, static_cast<uint32_t>(data.size() & 0xFFFF));
      Append32(refs, 0);
      // The length goes in after the reference took its offset, so that offset points at the
      // length word and not at the first data byte.
      Append32(data, static_cast<uint32_t>(r->data.size()));
      data += r->data;
    }
  }
  const uint32_t dataOffset = 16 + 4;  // header, then a signature word
  mapOffset = dataOffset + data.size();
  const size_t nameList = 28 + types.size() + refs.size();
  std::string map(24, '\0');
  Append16(map, 28);
  Append16(map, static_cast<uint32_t>(nameList));
  map += types + refs + names;
  Append32(bytes, dataOffset);
  Append32(bytes, static_cast<uint32_t>(mapOffset));
  Append32(bytes, static_cast<uint32_t>(data.size()));
  Append32(bytes, static_cast<uint32_t>(map.size()));
  bytes += "RSRC";
  bytes += data + map;
  typeListOffsetField = mapOffset + 24;
  nameListOffsetField = mapOffset + 26;
  typeCountField = mapOffset + 28;
  firstTypeCountField = mapOffset + 28 + 2 + 4;
  firstRefListField = mapOffset + 28 + 2 + 6;
  firstNameOffsetField = mapOffset + 28 + refBase + firstNameAt;
  firstDataOffsetField = mapOffset + 28 + refBase + firstDataAt;
  firstDataLengthField = dataOffset;
}

// Both bytes must already exist in the file: this overwrites and never extends.
ResourceBytes& ResourceBytes::Put16(size_t at, uint16_t v) {
  bytes[at] = static_cast<char>(v >> 8);
  bytes[at + 1] = static_cast<char>(v);
  return *this;
}
ResourceBytes& ResourceBytes::Put24(size_t at, uint32_t v) {
  bytes[at] = static_cast<char>(v >> 16);
  return Put16(at + 1, static_cast<uint16_t>(v));
}
ResourceBytes& ResourceBytes::Put32(size_t at, uint32_t v) {
  Put16(at, static_cast<uint16_t>(v >> 16));
  return Put16(at + 2, static_cast<uint16_t>(v));
}
ResourceBytes& ResourceBytes::Truncate(size_t size) {
  bytes.resize(size);
  return *this;
}

std::string StrList(const std::vector<std::string>& items) {
  std::string s;
  s += static_cast<char>(items.size() >> 8);
  s += static_cast<char>(items.size());
  for (const std::string& i : items) s += static_cast<char>(i.size()) + i;
  return s;
}
