// A small resource-file writer for tests, written apart from the resource
// compiler so that each checks the other. It remembers where each map field
// went so that damaged cases can overwrite one field at a time.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/types.h"

struct TestResource {
  FourCharTag type;
  int16_t id;
  std::string data;
  const char* name = nullptr;
  uint8_t attributes = 0;
};

class ResourceBytes {
 public:
  // Types keep the order in which they first appear; resources keep theirs.
  explicit ResourceBytes(const std::vector<TestResource>& resources);

  std::string bytes;
  // Absolute positions of fields, for damaging them.
  size_t mapOffset = 0;
  size_t typeListOffsetField = 0;  // u16 at map + 24
  size_t nameListOffsetField = 0;  // u16 at map + 26
  size_t typeCountField = 0;       // u16, count - 1
  size_t firstTypeCountField = 0;  // u16, count - 1 of the first type
  size_t firstRefListField = 0;    // u16, offset of the first type's references
  size_t firstNameOffsetField = 0; // u16 of the first reference
  size_t firstDataOffsetField = 0; // 3 bytes of the first reference
  size_t firstDataLengthField = 0; // u32 before the first resource's data

  ResourceBytes& Put16(size_t at, uint16_t v);
  ResourceBytes& Put24(size_t at, uint32_t v);
  ResourceBytes& Put32(size_t at, uint32_t v);
  ResourceBytes& Truncate(size_t size);
  std::string Done() const { return bytes; }
};
