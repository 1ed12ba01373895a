// The readable source of a resource file and its classic layout.
//
//   # a comment
//   encoding mac-roman                  (or shift-jis; strings are UTF-8)
//   resource 'STR#' 6202 name "Units" attributes 0x20 {
//     strlist { "B" "KB" }              a 'STR#' list: count, then strings
//   }
//   resource 'Lang' 128 { i16 1 }
//   resource 'vers' 1 { u8 1 u8 0 u8 0x80 u8 0 u16 0 pstring "0.1" pstring "0.1 Cavelo" }
//   resource 'XYZW' 5 { hex "00 01 ff" }
//
// Fields: u8 i8 u16 i16 u32 i32 (big-endian), pstring (length byte and
// bytes), cstring (bytes and a zero), text (bytes only), strlist { ... },
// hex "...". In strings, \" \\ \n \r \t and \xNN (a raw byte, not converted).
// A type is 'abcd' or a number. Resources are laid out grouped by type, in
// the order each type first appears, then in source order.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "text_codec.h"

struct SourceResource {
  uint32_t type = 0;
  int16_t id = 0;
  uint8_t attributes = 0;
  bool hasName = false;
  std::string name;  // file bytes
  std::string data;  // file bytes
};

struct ResourceSource {
  ResourceEncoding encoding = ResourceEncoding::kMacRoman;
  std::vector<SourceResource> resources;
};

// A field `KIND "file"` whose bytes a program's own compiler makes from a
// readable table; the file is found relative to the include folder (the
// source file's folder). Registered by the compiler's main before parsing.
using TableFieldCompiler = bool (*)(const std::string& text, std::string& bytes, std::string& error);
void RegisterTableField(const std::string& kind, TableFieldCompiler compiler);
void SetResourceIncludeFolder(const std::string& folder);

// False with "line N: message" in error.
bool ParseResourceSource(const std::string& text, ResourceSource& source, std::string& error);
bool WriteResourceLayout(const ResourceSource& source, std::string& bytes, std::string& error);
bool ReadResourceLayout(const std::string& bytes, ResourceSource& source, std::string& error);
std::string DumpResourceSource(const ResourceSource& source);
