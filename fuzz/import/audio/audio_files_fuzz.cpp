// The audio-file import on arbitrary bytes, as a file under a name that
// names MPEG audio, Ogg or nothing: each is read into samples or refused
// with a reason, never a crash, a hang or a read outside the file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/files/temp_files.h"
#include "import/audio/audio_file_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A plain buffer: it outlives every destructor, for the clean-up at exit.
  static char folder[4096];
  static const bool made = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::snprintf(folder, sizeof folder, "%s/audio-files-fuzz-XXXXXX", tmp && tmp[0] ? tmp : "/tmp");
    if (!mkdtemp(folder)) std::abort();
    SetTempFolderForTesting(folder);
    std::atexit([] {
      DisposeAllTempFiles();
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    return true;
  }();
  (void)made;
  static const char* const kNames[] = {"/input.mp3", "/input.ogg", "/input.bin"};
  const std::string path = std::string(folder) + kNames[size ? data[size - 1] % 3 : 0];
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  if (std::fclose(file) != 0 || !written) return 0;
  uint32_t rate = 0;
  uint8_t stereo = 0, flag = 0;
  uint16_t bits = 0;
  std::vector<std::string> damage;
  const int16_t slot = ProbeAudioFile(path.c_str(), &rate, &stereo, &bits, &flag, &damage);
  if (slot > 0) {
    TempDispose(slot);
  } else if (DescribeAudioFileNotRead(path.c_str()).empty()) {
    std::abort();  // every refusal has its reason
  }
  std::remove(path.c_str());
  return 0;
}
