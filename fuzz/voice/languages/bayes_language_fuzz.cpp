// The lyrics language model file ("BayesLanguage.txt") on arbitrary bytes,
// read against two installed languages, written back and used to detect.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "voice/languages/bayes_language.h"
#include "voice/languages/singing_languages.h"

namespace {

// Two language folders made once in a temporary folder and removed again.
void InstallLanguages() {
  static bool done = false;
  if (done) return;
  done = true;
  char folder[] = "/tmp/cavelo-bayes-fuzz-XXXXXX";
  if (!mkdtemp(folder)) return;
  for (const char* code : {"eng-0", "fre-0"}) {
    const std::string dir = std::string(folder) + "/" + code;
    const std::string setup = dir + "/" + code + "-setup.txt";
    mkdir(dir.c_str(), 0700);
    if (FILE* f = std::fopen(setup.c_str(), "wb")) {
      std::fputs("NAME_EN=x\n", f);
      std::fclose(f);
    }
  }
  LoadSingingLanguagesFrom(folder);
  for (const char* code : {"eng-0", "fre-0"}) {
    const std::string dir = std::string(folder) + "/" + code;
    std::remove((dir + "/" + code + "-setup.txt").c_str());
    rmdir(dir.c_str());
  }
  rmdir(folder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  InstallLanguages();
  if (!ReadBayesLanguageBytes(data, size)) return 0;
  const std::string written = WriteBayesLanguage();
  const char* text = "la mer chante une chanson, the wind is blowing";
  double score = 0;
  const uint16_t id = DetectLyricsLanguage(text, 46, &score);
  const uint16_t again = DetectLyricsLanguage(reinterpret_cast<const char*>(data), static_cast<int32_t>(size < 4096 ? size : 4096), nullptr);
  // A model that reads yields a file and scores that are never positive.
  return (written.empty() || score > 0 || (id == 0 && again == 0xFFFF)) ? 1 : 0;
}
