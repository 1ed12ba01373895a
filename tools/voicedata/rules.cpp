// cavelo-voicedata rules: English pronunciation rules learned from a
// pronouncing lexicon, written as the language's compiled rule file.
#include <cstdio>
#include <string>
#include <vector>

#include "common/tool_cli.h"
#include "rescomp/tool_io.h"
#include "foundation/text/text_encoding.h"
#include "voicedata/english_rules.h"
#include "voicedata/voicedata.h"

namespace voicedata {

namespace {

const tools::ToolDescription kRulesTool = {
    "cavelo-voicedata rules", "--english LEXICON --table SAMPA_TABLE OUT.dic",
    "Learns letter-to-phoneme rules (contexts of at most 12 letters) from a pronouncing\n"
    "lexicon in Festival's form, holding out every tenth word, and writes them as a\n"
    "compiled rule file whose phoneme codes are those of the SAMPA table. Prints the\n"
    "phoneme error rate and the word accuracy on the held-out words.",
    "  --english FILE     the lexicon\n"
    "  --table FILE       the language's SAMPA table\n"
    "  --margin N         words a rule must win over the one it overrides (default 1)\n"
    "  --held-out FILE    also write the held-out words: word, tab, SAMPA names\n"
    "  --words FILE       whole words said as the file gives them (word, then SAMPA names)\n"
    "  --no-lookahead     stop at a mixed context whose next letter alone wins nothing\n"
    "  --training-figures also measure the rules on the words they were learned from\n"};

// UTF-8 with its byte-order mark, so that the reader detects it.
std::string ToUtf8File(const std::u16string& text) {
  std::string out = "\xEF\xBB\xBF";
  uint8_t bytes[4];
  for (char16_t unit : text) {
    const int32_t n = EncodeUtf8Char(static_cast<uint16_t>(unit), bytes);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
  }
  return out;
}

std::string HeldOutText(const std::vector<LexiconWord>& words, const PhonemeTable& table) {
  std::string out;
  for (const LexiconWord& w : words) {
    out += w.letters;
    out += '\t';
    for (size_t i = 0; i < w.phonemes.size(); ++i) {
      for (const PhonemeEntry& e : table) {
        if (e.code == w.phonemes[i]) {
          if (i > 0) out += ' ';
          out += std::string(e.sampaName, strnlen(e.sampaName, sizeof e.sampaName));
          break;
        }
      }
    }
    out += '\n';
  }
  return out;
}

}  // namespace

int RunRules(int argc, char** argv) {
  tools::Arguments args(kRulesTool, argc, argv);
  std::string lexiconPath, tablePath, outPath, heldOutPath, wordsPath;
  int margin = 1;
  bool noLookahead = false, trainingFigures = false;
  while (args.Next()) {
    if (args.Value("--english", &lexiconPath) || args.Value("--table", &tablePath) ||
        args.Int("--margin", 1, 100, &margin) || args.Flag("--no-lookahead", &noLookahead) ||
        args.Flag("--training-figures", &trainingFigures) || args.Value("--held-out", &heldOutPath) ||
        args.Value("--words", &wordsPath) || args.Operand(&outPath))
      continue;
    args.Unknown();
  }
  if (!args.Stopped()) {
    args.Require(!lexiconPath.empty(), "--english LEXICON");
    args.Require(!tablePath.empty(), "--table SAMPA_TABLE");
    args.Require(!outPath.empty(), "OUT.dic");
  }
  if (args.Stopped()) return args.ExitStatus();

  std::string tableBytes, lexiconText;
  if (!ReadFileBytes(tablePath, tableBytes)) {
    std::fprintf(stderr, "cavelo-voicedata rules: cannot read %s\n", tablePath.c_str());
    return tools::kExitFailure;
  }
  if (!ReadFileBytes(lexiconPath, lexiconText)) {
    std::fprintf(stderr, "cavelo-voicedata rules: cannot read %s\n", lexiconPath.c_str());
    return tools::kExitFailure;
  }
  PhonemeTable table;
  ReadPhonemeTableBytes(reinterpret_cast<const uint8_t*>(tableBytes.data()), static_cast<int32_t>(tableBytes.size()),
                        false, &table);
  Lexicon lexicon;
  std::string error;
  if (!ReadLexicon(lexiconText, table, &lexicon, &error)) {
    std::fprintf(stderr, "cavelo-voicedata rules: %s: %s\n", tablePath.c_str(), error.c_str());
    return tools::kExitFailure;
  }
  if (lexicon.training.empty()) {
    std::fprintf(stderr, "cavelo-voicedata rules: %s holds no word to learn from\n", lexiconPath.c_str());
    return tools::kExitFailure;
  }
  std::vector<LexiconWord> exceptions;
  if (!wordsPath.empty()) {
    std::string wordsText;
    if (!ReadFileBytes(wordsPath, wordsText)) {
      std::fprintf(stderr, "cavelo-voicedata rules: cannot read %s\n", wordsPath.c_str());
      return tools::kExitFailure;
    }
    if (!ReadWordExceptions(wordsText, table, &exceptions, &error)) {
      std::fprintf(stderr, "cavelo-voicedata rules: %s: %s\n", wordsPath.c_str(), error.c_str());
      return tools::kExitFailure;
    }
  }
  LearnSettings settings;
  settings.minMargin = margin;
  settings.lookahead = !noLookahead;
  LetterDictionary dictionary;
  if (!LearnEnglishRules(lexicon.training, settings, exceptions, &dictionary, &error)) {
    std::fprintf(stderr, "cavelo-voicedata rules: %s: %s\n", wordsPath.c_str(), error.c_str());
    return tools::kExitFailure;
  }
  int32_t skipped = 0;
  const std::u16string text = WriteCompiledRulesText(dictionary, &skipped);
  if (!WriteFileBytes(outPath, ToUtf8File(text))) {
    std::fprintf(stderr, "cavelo-voicedata rules: cannot write %s\n", outPath.c_str());
    return tools::kExitFailure;
  }
  if (!heldOutPath.empty() && !WriteFileBytes(heldOutPath, HeldOutText(lexicon.heldOut, table))) {
    std::fprintf(stderr, "cavelo-voicedata rules: cannot write %s\n", heldOutPath.c_str());
    return tools::kExitFailure;
  }
  size_t rules = 0;
  for (const LetterRuleGroup& g : dictionary)
    for (const LetterRuleSet& s : g.sets) rules += s.rules.size();
  const RuleScore held = ScoreRules(dictionary, lexicon.heldOut);
  std::printf("rules: %zu in %zu groups (%d left out)\n", rules, dictionary.size(), skipped);
  std::printf("training words: %zu (%d entries skipped), whole words given: %zu\n", lexicon.training.size(),
              lexicon.skipped, exceptions.size());
  if (trainingFigures) {
    const RuleScore trained = ScoreRules(dictionary, lexicon.training);
    std::printf("on the training words: phoneme error rate %.2f %%, word accuracy %.2f %%\n",
                trained.phonemes ? 100.0 * static_cast<double>(trained.errors) / static_cast<double>(trained.phonemes) : 0.0,
                trained.words ? 100.0 * trained.exact / trained.words : 0.0);
  }
  std::printf("held-out words: %d, phoneme error rate %.2f %%, word accuracy %.2f %%\n", held.words,
              held.phonemes ? 100.0 * static_cast<double>(held.errors) / static_cast<double>(held.phonemes) : 0.0,
              held.words ? 100.0 * held.exact / held.words : 0.0);
  if (std::fflush(stdout) != 0) return tools::kExitFailure;
  return tools::kExitOk;
}

}  // namespace voicedata
