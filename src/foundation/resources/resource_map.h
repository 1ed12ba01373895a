// The classic resource-file layout: a 16-byte header, a data area of
// length-prefixed blocks, and a map of types, references and names. Every
// count and offset is checked against the file before it is used; the reader
// of Part resource_file and the dump tool share this parser.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/byte_reader.h"
#include "foundation/types.h"

struct ResourceFileHeader {  // big-endian in the file
  uint32_t dataOffset = 0;
  uint32_t mapOffset = 0;
  uint32_t dataLength = 0;
  uint32_t mapLength = 0;
};

struct ParsedResource {
  FourCharTag type = 0;
  int16_t id = 0;
  uint8_t attributes = 0;
  bool hasName = false;
  std::string name;           // the stored bytes, without any adjustment
  uint32_t dataPosition = 0;  // absolute position of the length word
};

struct ParsedResourceType {
  FourCharTag type = 0;
  std::vector<ParsedResource> resources;  // in reference-list order
};

constexpr size_t kResourceHeaderSize = 16;
constexpr size_t kResourceSignatureSize = 4;  // must be readable after the header
constexpr size_t kResourceMapFixedSize = 28;   // up to and including the name list offset
constexpr size_t kResourceTypeEntrySize = 8;
constexpr size_t kResourceReferenceSize = 12;

bool ReadResourceFileHeader(ByteReader in, ResourceFileHeader& header);

// Checks the header's areas against a file of fileLength bytes.
bool ResourceAreasFitFile(const ResourceFileHeader& header, uint64_t fileLength);

// Parses the map (mapLength bytes read from the map offset). False when any
// type count, reference-list offset, name offset or data offset lies outside
// the map or the data area.
bool ParseResourceMap(ByteReader map, const ResourceFileHeader& header,
                      std::vector<ParsedResourceType>& types);

// True when a resource's data (its length word and length bytes) lies inside
// the data area.
bool ResourceDataFits(const ResourceFileHeader& header, uint32_t dataPosition, uint32_t length);
