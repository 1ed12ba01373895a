// The module imports' file entry points: the current score stream.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/files/files.h"
#include "import/modules/module_import.h"
#include "score/native/score_stream.h"

namespace {

// A module larger than this is not one anybody wrote.
constexpr int32_t kMaxModuleFileBytes = 64 << 20;

// Checks the size before allocating: a negative size or one above 64 MiB leaves `bytes` as it was
// and puts a message in `result`, which may be null. The limit also keeps the size within the
// int32_t cast for StreamReadBytes. An empty stream succeeds with no bytes.
bool ReadCurrentStream(std::vector<uint8_t>* bytes, ImportResult* result) {
  const int64_t size = StreamSizeFromStart();
  if (size < 0 || size > kMaxModuleFileBytes) {
    if (result) result->error = TooLargeMessage(size, "a module", kMaxModuleFileBytes);
    return false;
  }
  bytes->resize(static_cast<size_t>(size));
  StreamReadBytes(bytes->data(), static_cast<int32_t>(size));
  return true;
}

}  // namespace

int16_t ImportModFile(DocumentRecord* document, ImportResult* result) {
  std::vector<uint8_t> bytes;
  if (!ReadCurrentStream(&bytes, result)) return 0;
  return ImportModBytes(document, bytes.data(), bytes.size(), result) ? 1 : 0;
}

int16_t ImportS3MFile(DocumentRecord* document, ImportResult* result) {
  std::vector<uint8_t> bytes;
  if (!ReadCurrentStream(&bytes, result)) return 0;
  return ImportS3MBytes(document, bytes.data(), bytes.size(), result) ? 1 : 0;
}

// Each size test runs before its memcmp, so a short or empty buffer matches nothing. The result is
// a string literal, which the caller does not free.
const char* ModuleFormatNotRead(const uint8_t* head, size_t size) {
  if (size >= 17 && std::memcmp(head, "Extended Module: ", 17) == 0) return "XM module";
  if (size >= 4 && std::memcmp(head, "IMPM", 4) == 0) return "IT module";
  if (size >= 3 && std::memcmp(head, "MTM", 3) == 0) return "MTM module";
  if (size >= 3 && std::memcmp(head, "MO3", 3) == 0) return "MO3 module";
  return nullptr;
}

int16_t ImportModuleFile(DocumentRecord* document, const char* name, ImportResult* result) {
  std::vector<uint8_t> bytes;
  if (!ReadCurrentStream(&bytes, result)) return 0;
  // Refused before the choice below, because whatever is not taken for S3M there goes to the MOD
  // import.
  if (const char* format = ModuleFormatNotRead(bytes.data(), bytes.size())) {
    if (result) result->error = std::string(format) + " is not read (only MOD and S3M modules are)";
    return 0;
  }
  // A 15-sample MOD module has no mark: the name tells it from an S3M one.
  const bool s3m = LooksLikeS3MFile(bytes.data(), bytes.size()) ||
                   (!LooksLikeModFile(bytes.data(), bytes.size()) && HasFileExtension(name, "s3m"));
  // A mark outweighs the name: a file with a MOD signature named "song.s3m" goes to the MOD
  // import. The extension decides when neither mark is found.
  const bool ok = s3m ? ImportS3MBytes(document, bytes.data(), bytes.size(), result)
                      : ImportModBytes(document, bytes.data(), bytes.size(), result);
  return ok ? 1 : 0;
}

