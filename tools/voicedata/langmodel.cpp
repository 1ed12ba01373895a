// cavelo-voicedata lyrics, langmodel and langcheck: the lyrics samples
// taken from word lists, the language model built from them with the
// program's own builder, and the check of its guesses on held-out lines.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/tool_cli.h"
#include "rescomp/tool_io.h"
#include "voice/languages/bayes_language.h"
#include "voice/languages/singing_languages.h"
#include "voicedata/voicedata.h"

namespace voicedata {

namespace {

const tools::ToolDescription kLyricsTool = {
    "cavelo-voicedata lyrics", "--list CODE=WORDLIST... [--held-out DIR] [--max-words N] OUTDIR",
    "Writes OUTDIR/<code>/<code>-words.txt, the lyrics samples of each language, from a\n"
    "word list of one word a line (UTF-8). Every tenth word is held out of the samples;\n"
    "with --held-out those words go to DIR/<code>.txt for langcheck.",
    "  --list CODE=FILE   a language code and its word list (repeatable)\n"
    "  --held-out DIR     where the held-out words are written\n"
    "  --max-words N      at most N sample words a language, taken evenly (default 60000)\n"
    "  --common CODE=FILE the language's common words, written WEIGHT times into\n"
    "                     <code>/<code>-common.txt: a word list has each word once,\n"
    "                     lyrics mostly the short words (repeatable)\n"
    "  --common-weight N  (default 40)\n"
    "  --text CODE=FILE   running text of the language (prose, verse), repeated\n"
    "                     into <code>/<code>-text.txt up to the text size: a word\n"
    "                     list has no word following another (repeatable)\n"
    "  --text-size BYTES  what each language's running text is repeated up to, so\n"
    "                     that a longer text does not weigh more (default 200000)\n"
    "  --keep-capitalised CODE  keep that list's capitalised words; the other lists'\n"
    "                     are names of people and places, dropped (repeatable)\n"};

const tools::ToolDescription kModelTool = {
    "cavelo-voicedata langmodel", "--languages DIR --lyrics DIR OUT",
    "Builds the lyrics language model (\"BayesLanguage.txt\") of the languages of DIR from\n"
    "the sample folders of the lyrics folder, as the program rebuilds it.",
    "  --languages DIR    the folder of language folders\n"
    "  --lyrics DIR       the folder of one sample folder per language code\n"};

const tools::ToolDescription kCheckTool = {
    "cavelo-voicedata langcheck", "--languages DIR --model FILE [--held-out DIR] [--lines FILE] [--min PERCENT]",
    "Detects the language of held-out lines of 40 characters (DIR/<code>.txt, one word a\n"
    "line) and of a table of song lines (code, tab, line), prints the confusion tables and\n"
    "fails when a language's share of right answers is below the minimum.",
    "  --languages DIR    the folder of language folders\n"
    "  --model FILE       the model to check\n"
    "  --held-out DIR     held-out words per language code\n"
    "  --lines FILE       song lines, each expected to get its language\n"
    "  --width N          characters a held-out line (default 40)\n"
    "  --min PERCENT      the least share of right answers per language (default 95)\n"
    "  --lines-min PERCENT  the same for the song lines (default: --min)\n"};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// UTF-8 characters, not bytes.
size_t CharacterCount(const std::string& text) {
  size_t n = 0;
  for (const char c : text) n += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  return n;
}

std::string FirstCharacters(const std::string& text, size_t count) {
  size_t n = 0, i = 0;
  for (; i < text.size(); ++i) {
    if ((static_cast<uint8_t>(text[i]) & 0xC0) != 0x80 && n++ == count) break;
  }
  return text.substr(0, i);
}

// Held-out words joined by blanks into lines of exactly `width` characters.
std::vector<std::string> HeldOutLines(const std::vector<std::string>& words, size_t width) {
  std::vector<std::string> lines;
  std::string line;
  for (const std::string& w : words) {
    line += line.empty() ? w : " " + w;
    if (CharacterCount(line) >= width) {
      lines.push_back(FirstCharacters(line, width));
      line.clear();
    }
  }
  return lines;
}

struct Confusion {
  std::vector<std::string> codes;
  std::map<std::string, std::map<std::string, int>> table;  // expected -> detected -> count
  void Add(const std::string& expected, uint16_t detected) {
    std::string name = "none";
    for (int32_t i = 0; i < CountSingingLanguages(); ++i)
      if (GetLanguageIdAt(i) == detected && detected != 0) name = GetLanguageCodeAt(i);
    ++table[expected][name];
  }
  // Prints the table; false when a row's right answers are below the minimum.
  bool Print(const char* title, double minimum) const {
    std::printf("%s (rows: language of the lines; columns: detected)\n%-6s", title, "");
    for (const std::string& c : codes) std::printf(" %6s", c.c_str());
    std::printf(" %6s %7s\n", "none", "right");
    bool ok = true;
    for (const auto& [expected, row] : table) {
      int total = 0;
      for (const auto& [name, count] : row) total += count;
      std::printf("%-6s", expected.c_str());
      for (const std::string& c : codes) std::printf(" %6d", row.count(c) ? row.at(c) : 0);
      std::printf(" %6d", row.count("none") ? row.at("none") : 0);
      const double right = total ? 100.0 * (row.count(expected) ? row.at(expected) : 0) / total : 0.0;
      std::printf(" %6.2f%%\n", right);
      if (right < minimum) ok = false;
    }
    return ok;
  }
};

}  // namespace

int RunLyrics(int argc, char** argv) {
  tools::Arguments args(kLyricsTool, argc, argv);
  std::vector<std::pair<std::string, std::string>> lists;
  std::map<std::string, std::string> common, texts;
  std::vector<std::string> capitalised;
  std::string value, outDir, heldOutDir;
  int maxWords = 60000, commonWeight = 40, textSize = 200000;
  while (args.Next()) {
    const bool isCommon = args.Value("--common", &value);
    if (isCommon || args.Value("--text", &value)) {
      const bool text = !isCommon;
      const size_t eq = value.find('=');
      if (eq != 5) args.Fail("%s wants CODE=FILE with a five-character code, not %s", text ? "--text" : "--common", value.c_str());
      else (text ? texts : common)[value.substr(0, eq)] = value.substr(eq + 1);
      continue;
    }
    if (args.Int("--common-weight", 1, 10000, &commonWeight) || args.Int("--text-size", 1, 100000000, &textSize)) continue;
    if (args.Value("--keep-capitalised", &value)) {
      capitalised.push_back(value);
      continue;
    }
    if (args.Value("--list", &value)) {
      const size_t eq = value.find('=');
      if (eq != 5) args.Fail("--list wants CODE=FILE with a five-character code, not %s", value.c_str());
      else lists.emplace_back(value.substr(0, eq), value.substr(eq + 1));
      continue;
    }
    if (args.Value("--held-out", &heldOutDir) || args.Int("--max-words", 1, 10000000, &maxWords) || args.Operand(&outDir))
      continue;
    args.Unknown();
  }
  if (!args.Stopped()) {
    args.Require(!lists.empty(), "--list CODE=FILE");
    args.Require(!outDir.empty(), "OUTDIR");
  }
  if (args.Stopped()) return args.ExitStatus();
  for (const auto& entry : lists) {
    // Named, not bound: a lambda below captures it, which C++20 allows a
    // structured binding only from clang 16.
    const std::string& code = entry.first;
    const std::string& path = entry.second;
    std::string text;
    if (!ReadFileBytes(path, text)) {
      std::fprintf(stderr, "cavelo-voicedata lyrics: cannot read %s\n", path.c_str());
      return tools::kExitFailure;
    }
    std::vector<std::string> samples, heldOut;
    std::vector<std::string> words = Lines(text);
    if (std::find(capitalised.begin(), capitalised.end(), code) == capitalised.end())
      std::erase_if(words, [](const std::string& w) { return w[0] >= 'A' && w[0] <= 'Z'; });
    for (size_t i = 0; i < words.size(); ++i) (i % 10 == 9 ? heldOut : samples).push_back(words[i]);
    std::string out;
    const size_t keep = std::min(samples.size(), static_cast<size_t>(maxWords));
    for (size_t k = 0; k < keep; ++k) out += samples[k * samples.size() / keep] + "\n";
    std::error_code error;
    std::filesystem::create_directories(outDir + "/" + code, error);
    if (!WriteFileBytes(outDir + "/" + code + "/" + code + "-words.txt", out)) {
      std::fprintf(stderr, "cavelo-voicedata lyrics: cannot write in %s\n", outDir.c_str());
      return tools::kExitFailure;
    }
    // A sample written `weight` times (or up to `size` bytes), so that a
    // short text counts against the word list.
    auto weighted = [&](const std::map<std::string, std::string>& sources, const char* suffix, int weight, int size) {
      const auto it = sources.find(code);
      if (it == sources.end()) return true;
      std::string sample, repeated;
      if (!ReadFileBytes(it->second, sample)) {
        std::fprintf(stderr, "cavelo-voicedata lyrics: cannot read %s\n", it->second.c_str());
        return false;
      }
      if (size > 0 && !sample.empty())
        weight = static_cast<int>((static_cast<size_t>(size) + sample.size() - 1) / sample.size());
      for (int k = 0; k < weight; ++k) repeated += sample;
      if (!WriteFileBytes(outDir + "/" + code + "/" + code + suffix, repeated)) {
        std::fprintf(stderr, "cavelo-voicedata lyrics: cannot write in %s\n", outDir.c_str());
        return false;
      }
      return true;
    };
    if (!weighted(common, "-common.txt", commonWeight, 0) || !weighted(texts, "-text.txt", 0, textSize))
      return tools::kExitFailure;
    if (!heldOutDir.empty()) {
      std::filesystem::create_directories(heldOutDir, error);
      std::string held;
      for (const std::string& w : heldOut) held += w + "\n";
      if (!WriteFileBytes(heldOutDir + "/" + code + ".txt", held)) {
        std::fprintf(stderr, "cavelo-voicedata lyrics: cannot write in %s\n", heldOutDir.c_str());
        return tools::kExitFailure;
      }
    }
    std::printf("%s: %zu sample words, %zu held out\n", code.c_str(), keep, heldOut.size());
  }
  return std::fflush(stdout) == 0 ? tools::kExitOk : tools::kExitFailure;
}

int RunLangModel(int argc, char** argv) {
  tools::Arguments args(kModelTool, argc, argv);
  std::string languages, lyrics, out;
  while (args.Next()) {
    if (args.Value("--languages", &languages) || args.Value("--lyrics", &lyrics) || args.Operand(&out)) continue;
    args.Unknown();
  }
  if (!args.Stopped()) {
    args.Require(!languages.empty(), "--languages DIR");
    args.Require(!lyrics.empty(), "--lyrics DIR");
    args.Require(!out.empty(), "OUT");
  }
  if (args.Stopped()) return args.ExitStatus();
  LoadSingingLanguagesFrom(languages.c_str());
  if (CountSingingLanguages() == 0) {
    std::fprintf(stderr, "cavelo-voicedata langmodel: no language in %s\n", languages.c_str());
    return tools::kExitFailure;
  }
  LoadBayesLanguageFrom(nullptr, lyrics.c_str(), nullptr);
  if (!WriteFileBytes(out, WriteBayesLanguage())) {
    std::fprintf(stderr, "cavelo-voicedata langmodel: cannot write %s\n", out.c_str());
    return tools::kExitFailure;
  }
  std::printf("model of %d languages, smoothing %d\n", BayesLanguageCount(), BayesLanguageSmoothing());
  return std::fflush(stdout) == 0 ? tools::kExitOk : tools::kExitFailure;
}

int RunLangCheck(int argc, char** argv) {
  tools::Arguments args(kCheckTool, argc, argv);
  std::string languages, model, heldOut, linesPath;
  int width = 40, minimum = 95, linesMinimum = -1;
  while (args.Next()) {
    if (args.Value("--languages", &languages) || args.Value("--model", &model) || args.Value("--held-out", &heldOut) ||
        args.Value("--lines", &linesPath) || args.Int("--width", 5, 10000, &width) ||
        args.Int("--min", 0, 100, &minimum) || args.Int("--lines-min", 0, 100, &linesMinimum))
      continue;
    args.Unknown();
  }
  if (!args.Stopped()) {
    args.Require(!languages.empty(), "--languages DIR");
    args.Require(!model.empty(), "--model FILE");
  }
  if (args.Stopped()) return args.ExitStatus();
  LoadSingingLanguagesFrom(languages.c_str());
  std::string bytes;
  if (!ReadFileBytes(model, bytes) ||
      !ReadBayesLanguageBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
    std::fprintf(stderr, "cavelo-voicedata langcheck: cannot read the model %s\n", model.c_str());
    return tools::kExitFailure;
  }
  Confusion held, songs;
  for (int32_t i = 0; i < CountSingingLanguages(); ++i) held.codes.push_back(GetLanguageCodeAt(i));
  songs.codes = held.codes;
  bool ok = true;
  if (!heldOut.empty()) {
    for (const std::string& code : held.codes) {
      std::string text;
      if (!ReadFileBytes(heldOut + "/" + code + ".txt", text)) continue;
      for (const std::string& line : HeldOutLines(Lines(text), static_cast<size_t>(width)))
        held.Add(code, DetectLyricsLanguage(line.data(), static_cast<int32_t>(line.size()), nullptr));
    }
    ok = held.Print("held-out lines", minimum) && ok;
  }
  if (!linesPath.empty()) {
    std::string text;
    if (!ReadFileBytes(linesPath, text)) {
      std::fprintf(stderr, "cavelo-voicedata langcheck: cannot read %s\n", linesPath.c_str());
      return tools::kExitFailure;
    }
    for (const std::string& row : Lines(text)) {
      const size_t tab = row.find('\t');
      if (row[0] == '#' || tab == std::string::npos) continue;
      const std::string line = row.substr(tab + 1);
      const uint16_t id = DetectLyricsLanguage(line.data(), static_cast<int32_t>(line.size()), nullptr);
      songs.Add(row.substr(0, tab), id);
      const char* got = "none";
      for (int32_t i = 0; i < CountSingingLanguages(); ++i)
        if (id != 0 && GetLanguageIdAt(i) == id) got = GetLanguageCodeAt(i);
      if (row.substr(0, tab) != got) std::printf("wrong: %s line \"%s\" detected as %s\n", row.substr(0, tab).c_str(), line.c_str(), got);
    }
    ok = songs.Print("song lines", linesMinimum >= 0 ? linesMinimum : minimum) && ok;
  }
  if (std::fflush(stdout) != 0) return tools::kExitFailure;
  return ok ? tools::kExitOk : tools::kExitFailure;
}

}  // namespace voicedata
