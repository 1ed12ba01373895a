// A sample data file ("%05d.rsd": sound number, size and a stored block per
// record) of arbitrary bytes: every sound looked up through the scan and
// then through the index, and each block found made plain.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/memory/memory.h"
#include "synth/sounds/base_instrument_sounds.h"
#include "synth/samples/sample_block.h"
#include "synth/sounds/sound_base.h"

namespace {

std::string Folder() {
  static std::string folder = [] {
    static char pattern[] = "/tmp/cavelo-rsd-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) return std::string("/tmp/");
    std::atexit([] { rmdir(pattern); });
    return std::string(pattern) + "/";
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = Folder() + "00001.rsd";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  GetSoundBaseState().baseFolderPath = Folder();
  ResetSampleFileIndex();
  for (int pass = 0; pass < 2; ++pass) {
    for (int16_t sound : {0, 1, 2, 7, 300}) {
      Handle block = LoadSampleFile(1, sound);
      if (!block) continue;
      if (Handle plain = CvtBuffDugit(block, 16, RateCodeFromHz(22050), 0)) DisposeHandle(plain);
      DisposeHandle(block);
    }
  }
  std::remove(path.c_str());
  return 0;
}
