// The module imports' file entry points: the current score stream.
#include <string>
#include <vector>

#include "foundation/files/files.h"
#include "import/modules/module_import.h"
#include "score/native/score_stream.h"

namespace {

// A module larger than this is not one anybody wrote.
constexpr int32_t kMaxModuleFileBytes = 64 << 20;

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

int16_t ImportModuleFile(DocumentRecord* document, const char* name, ImportResult* result) {
  std::vector<uint8_t> bytes;
  if (!ReadCurrentStream(&bytes, result)) return 0;
  // A 15-sample MOD module has no mark: the name tells it from an S3M one.
  const bool s3m = LooksLikeS3MFile(bytes.data(), bytes.size()) ||
                   (!LooksLikeModFile(bytes.data(), bytes.size()) && HasFileExtension(name, "s3m"));
  const bool ok = s3m ? ImportS3MBytes(document, bytes.data(), bytes.size(), result)
                      : ImportModBytes(document, bytes.data(), bytes.size(), result);
  return ok ? 1 : 0;
}

