// A language's setup file on arbitrary bytes (decoded as the loader decodes
// it), read into a fresh record. The names its values give are looked up in
// an empty private folder, and '/' is taken out of the input, so the target
// reads no file the repository does not hold; missing files are the case
// exercised here (the tables and word lists have targets of their own).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/files/folder_table.h"
#include "foundation/text/text_encoding.h"
#include "voice/languages/language_messages.h"
#include "voice/languages/setup_file.h"

namespace {

std::string gEmptyFolder;

void RemoveEmptyFolder() { rmdir(gEmptyFolder.c_str()); }

void EnterEmptyFolder() {
  if (!gEmptyFolder.empty()) return;
  char name[] = "/tmp/cavelo-setup-fuzz-XXXXXX";
  if (!mkdtemp(name)) return;
  gEmptyFolder = name;
  atexit(RemoveEmptyFolder);
  FFixeChemin(0, gEmptyFolder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  EnterEmptyFolder();
  std::vector<uint8_t> bytes(data, data + size);
  for (uint8_t& b : bytes)
    if (b == '/') b = '_';
  int32_t mark = 0;
  const int32_t length = static_cast<int32_t>(bytes.size());
  const TextEncodingCode code = DetectTextEncoding(bytes.data(), length, &mark);
  int32_t count = length - mark;
  if ((code & kEncodingMask) >= kEncodingUtf16) count /= 2;
  int32_t converted = 0;
  char* text = count > 0 ? static_cast<char*>(ConvertTextEncoding(bytes.data() + mark, 0, count, code,
                                                                 kEncodingUtf8 | kLineEndsKeep, &converted))
                         : nullptr;
  BeginLanguageMessages();
  LanguageRecord record;
  std::memcpy(record.code, "fuz-0", 6);
  if (text) ReadLanguageSetupText(&record, text, converted);
  ReleaseScratchBuffer(text);
  // Everything the record holds stays within its fields.
  size_t total = record.soloLetters.size() + record.exceptionLists.size();
  for (const SoloLetter& solo : record.soloLetters) total += strnlen(solo.spelling, sizeof solo.spelling);
  for (const PreprocessPair& pair : record.substitutions) total += strnlen(pair.source, sizeof pair.source);
  total += strnlen(record.tag, sizeof record.tag);
  EndLanguageMessages();
  return total > size * 256 + 4096 ? 1 : 0;
}
