/*
 * Decodes a resource file's header and map into per-type lists of entries, without reading the
 * data blocks themselves. ResourceAreasFitFile has to accept the header before the map is parsed,
 * because ParseResourceMap tests data positions against the header's data area and not against the
 * file. When parsing fails, types may already hold some entries.
 */
#include "foundation/resources/resource_map.h"
#include <algorithm>

bool ReadResourceFileHeader(ByteReader in, ResourceFileHeader& header) {
  return in.ReadU32BE(header.dataOffset) && in.ReadU32BE(header.mapOffset) && in.ReadU32BE(header.dataLength) &&
         in.ReadU32BE(header.mapLength);
}

bool ResourceAreasFitFile(const ResourceFileHeader& header, uint64_t fileLength) {
  // Summed in 64 bits: offset 0xFFFFFFF0 plus length 0x20 would wrap to 0x10 in 32 bits and pass.
  const uint64_t dataEnd = uint64_t{header.dataOffset} + header.dataLength;
  const uint64_t mapEnd = uint64_t{header.mapOffset} + header.mapLength;
  return dataEnd <= fileLength && mapEnd <= fileLength && header.mapLength >= kResourceMapFixedSize;
}

bool ResourceDataFits(const ResourceFileHeader& header, uint32_t dataPosition, uint32_t length) {
  const uint64_t dataEnd = uint64_t{header.dataOffset} + header.dataLength;
  // The 4 is the length word: with data at 256..356, position 300 leaves room for at most 52
  // bytes.
  return dataPosition >= header.dataOffset && uint64_t{dataPosition} + 4 + length <= dataEnd;
}

bool ParseResourceMap(ByteReader map, const ResourceFileHeader& header,
                      std::vector<ParsedResourceType>& types) {
  types.clear();
  uint16_t typeListOffset = 0;
  uint16_t nameListOffset = 0;
  if (!map.Seek(24) || !map.ReadU16BE(typeListOffset) || !map.ReadU16BE(nameListOffset)) return false;
  if (nameListOffset > map.Size()) return false;
  // The min keeps the size at 0 instead of wrapping when the offset lies past the map.
  ByteReader typeList = map.Sub(typeListOffset, map.Size() - std::min<size_t>(typeListOffset, map.Size()));
  uint16_t typeCountMinusOne = 0;
  if (!typeList.ReadU16BE(typeCountMinusOne)) return false;
  // Counts are stored less one, so 0 means one type and 0xFFFF means an empty map, which is valid.
  if (typeCountMinusOne == 0xFFFF) return true;
  const size_t typeCount = size_t{typeCountMinusOne} + 1;
  if (!typeList.CanRead(typeCount, kResourceTypeEntrySize)) return false;
  const ByteReader names = map.Sub(nameListOffset, map.Size() - nameListOffset);

  // Reference lists of several types may overlap in a damaged map; without
  // this bound a small map could ask for billions of entries.
  size_t mapBytesUsed = kResourceMapFixedSize + 2 + typeCount * kResourceTypeEntrySize;
  types.reserve(typeCount);
  for (size_t t = 0; t < typeCount; ++t) {
    ParsedResourceType type;
    uint16_t countMinusOne = 0;
    uint16_t referenceOffset = 0;
    typeList.ReadU32BE(type.type);
    typeList.ReadU16BE(countMinusOne);
    typeList.ReadU16BE(referenceOffset);
    const size_t count = size_t{countMinusOne} + 1;
    // Reference lists count from the start of the type list.
    ByteReader refs = map.Sub(size_t{typeListOffset} + referenceOffset, count * kResourceReferenceSize);
    if (refs.Size() != count * kResourceReferenceSize) return false;
    mapBytesUsed += count * kResourceReferenceSize;
    // With one type, 38 bytes are taken before any references, so a 100-byte map allows five (98
    // bytes).
    if (mapBytesUsed > map.Size()) return false;
    type.resources.resize(count);
    for (ParsedResource& r : type.resources) {
      uint16_t nameOffset = 0;
      uint32_t dataOffset = 0;
      r.type = type.type;
      refs.ReadI16BE(r.id);
      refs.ReadU16BE(nameOffset);
      refs.ReadU8(r.attributes);
      refs.ReadU24BE(dataOffset);
      refs.Skip(4);
      const uint64_t position = uint64_t{header.dataOffset} + dataOffset;
      // Length 0 tests only that the length word fits; the block's real length is still unchecked
      // after parsing.
      if (position > UINT32_MAX || !ResourceDataFits(header, static_cast<uint32_t>(position), 0)) return false;
      r.dataPosition = static_cast<uint32_t>(position);
      // 0xFFFF marks a resource without a name; hasName keeps that distinct from a stored name of
      // length 0.
      if (nameOffset != 0xFFFF) {
        ByteReader name = names.Sub(nameOffset, names.Size() - std::min<size_t>(nameOffset, names.Size()));
        uint8_t length = 0;
        if (!name.ReadU8(length) || !name.CanRead(length)) return false;
        r.hasName = true;
        r.name.assign(reinterpret_cast<const char*>(name.Cursor()), length);
      }
    }
    types.push_back(std::move(type));
  }
  return true;
}
