// A small resource-file writer for tests, written apart from the resource
// compiler so that each checks the other. It remembers where each map field
// went so that damaged cases can overwrite one field at a time.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/files/layer_folders.h"
#include "foundation/resources/resource_file.h"
#include "foundation/types.h"
#include "support/test_support.h"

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

// A string list ("STR#"): a 16-bit count, then the strings with a length byte each.
std::string StrList(const std::vector<std::string>& items);

// A private application folder (CAVELO_APP_DIR) where tests write resource
// files and open them from; by default it holds the layer system folder
// "Woxel" with an empty "WInit.rsr". Every resource file is closed and the
// layer folders are forgotten before and after.
class PrivateAppFolder {
 public:
  enum LayerFile { kWithLayerFile, kWithoutLayerFile };
  explicit PrivateAppFolder(LayerFile layer = kWithLayerFile) : app_("CAVELO_APP_DIR", folder_.path()) {
    if (layer == kWithLayerFile) Write("Woxel/WInit.rsr", ResourceBytes({}).Done());
    ResetLayerFoldersForTesting();
  }
  ~PrivateAppFolder() {
    CloseAllResourceFilesForTesting();
    ResetLayerFoldersForTesting();
  }
  PrivateAppFolder(const PrivateAppFolder&) = delete;
  PrivateAppFolder& operator=(const PrivateAppFolder&) = delete;

  const std::string& path() const { return folder_.path(); }  // no trailing "/"
  std::string File(const std::string& relative) const { return folder_.File(relative); }
  // Writes a file of the folder, making the folders on its way.
  void Write(const std::string& relative, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(File(relative)).parent_path());
    WriteWholeFile(File(relative), bytes);
  }

 private:
  TempFolder folder_;
  ScopedEnv app_;
};
