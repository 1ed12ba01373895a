// Lyric words from arbitrary bytes through the phonetizer: the input is
// UTF-16 units (little-endian) cut at zero units into the language choice,
// the previous word, the word, the next word and the previous phonemes; the
// word also gets the Catalan stress and, as note entries, the syllabic schwa.
// The languages are small ones written into a temporary folder once.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "voice/languages/singing_languages.h"
#include "voice/phonetics/syllabic_schwa.h"
#include "voice/phonetics/text_to_phonemes.h"

namespace {

void Write(const std::string& path, const char* text) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fputs(text, f);
    std::fclose(f);
  }
}

std::string gFolder;

void RemoveFolder() {
  if (!gFolder.empty()) std::system(("rm -rf '" + gFolder + "'").c_str());
}

const char* const kRules =
    "$SAMPA\n$DATASTART\na=a\ne=@\ne[_]=\n[?]ar[_]=?\nh='\nl=l\nn=n\ns=s\ns[_]=\nt=t\nt[_]=\nth=D\nou=u\n"
    "[?ou]l=l\n$DATAEND\n";
const char* const kTable = "a a\n@ @\n? @\n' Q\nl l\nn n\ns s\nt t\nD D\nu u\n@U @ U\nA a\nI a\nO u\n";

void LoadLanguages() {
  char pattern[] = "/tmp/phonetize-fuzz-XXXXXX";
  if (!mkdtemp(pattern)) return;
  gFolder = pattern;
  std::atexit(RemoveFolder);
  const char* const kCodes[] = {"fre-0", "eng-0", "heb-0", "cat-0"};
  const char* const kPost[] = {"POSTPROCESSING=FR", "POSTPROCESSING=EN", "POSTPROCESSING=HEB", "PREPROCESSING=CAT"};
  for (int i = 0; i < 4; ++i) {
    const std::string dir = gFolder + "/" + kCodes[i];
    mkdir(dir.c_str(), 0700);
    const std::string setup = std::string(kPost[i]) + "\nSAMPA=t.sam\nDICT=r.txt\nEXCEPTION_LIAISON=w.txt\n"
                              "EXCEPTION_HASPIRE=w.txt\nEXCEPTION_ATONE=w.txt\n";
    Write(dir + "/" + kCodes[i] + "-setup.txt", setup.c_str());
    Write(dir + "/t.sam", kTable);
    Write(dir + "/r.txt", kRules);
    Write(dir + "/w.txt", "et\nhaut\nper\n");
  }
  LoadSingingLanguagesFrom(gFolder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool loaded = (LoadLanguages(), true);
  (void)loaded;
  if (size > 8192) return 0;
  std::vector<std::vector<uint16_t>> parts(5);
  size_t part = 0;
  for (size_t i = 0; i + 1 < size && part < parts.size(); i += 2) {
    const uint16_t unit = static_cast<uint16_t>(data[i] | data[i + 1] << 8);
    if (unit == 0) {
      ++part;
      continue;
    }
    if (parts[part].size() < 300) parts[part].push_back(unit);
  }
  for (auto& p : parts) p.push_back(0);
  const uint16_t language = parts[0][0] == 0 ? 0 : LanguageCodeToId(parts[0][0] % 4 == 0   ? "fre-0"
                                                                   : parts[0][0] % 4 == 1 ? "eng-0"
                                                                   : parts[0][0] % 4 == 2 ? "heb-0"
                                                                                          : "cat-0");
  std::vector<uint16_t> word = parts[2];
  word.resize(kMaxLyricWord + 1, 0);
  word[kMaxLyricWord] = 0;
  MarkCatalanStress(language, word.data());

  std::vector<uint16_t> previousPhonemes = parts[4];
  previousPhonemes.resize(kPhonemeOutputSize, 0);
  previousPhonemes[kPhonemeOutputSize - 1] = 0;
  std::vector<uint16_t> syllables(kMaxLyricWord + 1);
  for (size_t i = 0; i < syllables.size(); ++i) syllables[i] = static_cast<uint16_t>(i / 3);
  const CharsetFragment fragments[] = {{"a", 0, 10}, {"@", 0, 8}, {"u", 0, 10}, {"l", 4, 6}};
  CharsetContext context{fragments, 4, nullptr};
  std::vector<uint16_t> phonemes(kPhonemeOutputSize, 0);
  uint16_t liaison[kLiaisonSize] = {};
  PhonetizeLyrics(&context, language, word.data(), syllables.data(), parts[1].data(), parts[3].data(),
                  previousPhonemes.data(), phonemes.data(), liaison);

  // The phonemes as note entries of at most 95 codes.
  std::vector<std::vector<uint16_t>> buffers;
  std::vector<SyllabicSchwaEntry> entries;
  size_t length = 0;
  while (phonemes[length]) ++length;
  for (size_t at = 0; at < length && buffers.size() < 16; at += 7) {
    std::vector<uint16_t> b(kNoteEntryPhonemeSize, 0);
    for (size_t k = 0; k < 7 && at + k < length; ++k) b[k] = phonemes[at + k];
    buffers.push_back(b);
  }
  for (size_t i = 0; i < buffers.size(); ++i)
    entries.push_back({buffers[i].data(), static_cast<uint16_t>(i % 2 ? 3 : language), i % 3 == 0, i % 5 == 4});
  InsertSyllabicSchwa(&context, entries.data(), static_cast<int32_t>(entries.size()), nullptr, nullptr);
  return 0;
}
