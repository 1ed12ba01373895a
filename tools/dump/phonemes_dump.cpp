// cavelo-dump --phonemes LANG TEXT: the phonemes the singing voice gives
// each word of a text, as the voice lines cut it: words at blanks, an
// apostrophe ending a word (the rest is the next word), punctuation
// ending a phrase, '-' between syllables. One line a word: the word, a tab, the SAMPA names of its
// phonemes in order, and " liaison X" when a consonant is sung before it.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "common/app_folder.h"
#include "common/tool_cli.h"
#include "foundation/files/folder_table.h"
#include "foundation/text/text_encoding.h"
#include "voice/fragments/voice_fragments_file.h"
#include "voice/languages/language_messages.h"
#include "voice/languages/singing_languages.h"
#include "voice/phonetics/text_to_phonemes.h"

namespace {

using Units = std::vector<uint16_t>;

Units FromUtf8(const std::string& text) {
  Units units;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int64_t at = 0;
  while (at < static_cast<int64_t>(text.size())) {
    uint32_t point = 0;
    const int32_t used = DecodeUtf8CodePoint(bytes + at, static_cast<int64_t>(text.size()) - at, &point);
    if (used <= 0) break;
    at += used;
    units.push_back(point > 0xFFFF ? 0xFFFD : static_cast<uint16_t>(point));
  }
  return units;
}

std::string ToUtf8(const Units& units) {
  std::string text;
  for (uint16_t u : units) {
    uint8_t bytes[4];
    const int32_t n = EncodeUtf8CodePoint(u, bytes);
    text.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
  }
  return text;
}

// One word as the voice lines hand it over: its letters and syllable numbers.
struct Word {
  Units written;  // with its '-' marks, for the stress accent
  Units letters;
  Units syllables;
};

bool IsApostrophe(uint16_t u) { return u == '\'' || u == 0x2019; }
bool IsBlank(uint16_t u) { return u == ' ' || u == '\t' || u == '\r' || u == '\n'; }

bool IsPhraseBreak(uint16_t u) {
  return u == '!' || u == '$' || u == '+' || u == ',' || u == '.' || u == ':' || u == ';' || u == '?' || u == '*';
}

// The phrases of a text, each a run of words: punctuation ends a phrase, so
// no liaison is sung across it.
std::vector<std::vector<Word>> SplitPhrases(const Units& text) {
  std::vector<std::vector<Word>> phrases(1);
  Word current;
  auto finish = [&] {
    if (!current.written.empty()) phrases.back().push_back(current);
    current = Word{};
  };
  for (uint16_t u : text) {
    if (IsBlank(u) || IsApostrophe(u)) {
      finish();
    } else if (IsPhraseBreak(u)) {
      finish();
      if (!phrases.back().empty()) phrases.emplace_back();
    } else {
      current.written.push_back(u);
    }
  }
  finish();
  return phrases;
}

void Prepare(uint16_t language, Word* word) {
  Units marked = word->written;
  marked.resize(std::min<size_t>(marked.size(), kMaxLyricWord));
  marked.push_back(0);
  MarkCatalanStress(language, marked.data());
  uint16_t syllable = 0;
  for (size_t i = 0; marked[i]; ++i) {
    if (marked[i] == '-') {
      if (!word->letters.empty()) ++syllable;
      continue;
    }
    word->letters.push_back(marked[i]);
    word->syllables.push_back(syllable);
  }
  word->letters.push_back(0);
  word->syllables.push_back(syllable);
}

std::string CodeName(const PhonemeTable* table, uint16_t code) {
  if (table)
    for (const PhonemeEntry& e : *table)
      if (e.code == code) return std::string(e.sampaName, strnlen(e.sampaName, sizeof e.sampaName));
  if (code > 32 && code < 127) return std::string(1, static_cast<char>(code));
  char text[8];
  std::snprintf(text, sizeof text, "#%04X", code);
  return text;
}

// Phonetizes one phrase of words, each with its neighbours; false when the
// language has no dictionary.
bool PhonetizeWords(CharsetContext* context, uint16_t language, std::vector<Word>& words, std::string* out) {
  const PhonemeTable* table = GetLanguagePhonemeTable(language);
  Units previousPhonemes(kPhonemeOutputSize, 0);
  for (Word& w : words) Prepare(language, &w);
  for (size_t i = 0; i < words.size(); ++i) {
    Units previous = i > 0 ? words[i - 1].letters : Units{0};
    Units next = i + 1 < words.size() ? words[i + 1].letters : Units{0};
    UniTextToLower(previous.data(), 0, UniStrLen(previous.data()));
    UniTextToLower(next.data(), 0, UniStrLen(next.data()));
    Units phonemes(kPhonemeOutputSize, 0);
    uint16_t liaison[kLiaisonSize] = {};
    if (!PhonetizeLyrics(context, language, words[i].letters.data(), words[i].syllables.data(), previous.data(),
                         next.data(), i > 0 ? previousPhonemes.data() : nullptr, phonemes.data(), liaison))
      return false;
    *out += ToUtf8(words[i].written) + "\t";
    bool first = true;
    for (int32_t k = 0; phonemes[k]; ++k) {
      if (phonemes[k] == ' ') continue;
      if (!first) *out += " ";
      *out += CodeName(table, phonemes[k]);
      first = false;
    }
    if (liaison[0]) *out += " liaison " + CodeName(table, liaison[0]);
    *out += "\n";
    previousPhonemes = phonemes;
  }
  return true;
}

// The voice's fragments, for the vowel tests of the mute e; none when the
// application folder has no fragments file.
std::vector<CharsetFragment> LoadFragments() {
  std::vector<CharsetFragment> fragments;
  std::string path, reason;
  if (!tools::FindApplicationItem("Chorivox/Data/VoiceFragments.vsv", &path, &reason)) return fragments;
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  VoiceFragmentSet set{1, nullptr};
  if (bytes.empty() || !ReadVoiceFragmentsBytes(&set, bytes.data(), static_cast<int32_t>(bytes.size())))
    return fragments;
  for (int32_t i = 0; i < FragmentCount(&set); ++i) {
    const VoiceFragment* f = FragmentAt(&set, i);
    CharsetFragment c{};
    std::memcpy(c.name, f->name, std::min(sizeof c.name - 1, strnlen(f->name, sizeof f->name)));
    c.typeFrag = static_cast<int16_t>(f->kind);
    c.duration = f->duration;
    fragments.push_back(c);
  }
  FreeFragmentSet(&set);
  return fragments;
}

}  // namespace

int DumpPhonemes(const char* tool, const std::string& code, const std::string& text) {
  std::string folder, reason;
  if (!tools::FindApplicationItem("Chorivox/Languages", &folder, &reason)) {
    std::fprintf(stderr, "%s: %s\n", tool, reason.c_str());
    return tools::kExitFailure;
  }
  BeginLanguageMessages();
  LoadSingingLanguagesFrom(MakeAbsolutePath(folder.c_str()).c_str());
  const uint16_t language = ValidateLanguageId(LanguageCodeToId(code.c_str()));
  if (language == 0) {
    EndLanguageMessages();
    FreeSingingLanguages();
    std::fprintf(stderr, "%s: %s: no such singing language in %s\n", tool, code.c_str(), folder.c_str());
    return tools::kExitFailure;
  }
  std::vector<CharsetFragment> fragments = LoadFragments();
  CharsetContext context{fragments.data(), static_cast<int32_t>(fragments.size()), nullptr};
  std::string out;
  bool ok = true;
  if (text == "-") {
    // One phrase a line.
    std::string line;
    while (ok && std::getline(std::cin, line))
      for (std::vector<Word>& words : SplitPhrases(FromUtf8(line)))
        ok = ok && PhonetizeWords(&context, language, words, &out);
  } else {
    for (std::vector<Word>& words : SplitPhrases(FromUtf8(text)))
      ok = ok && PhonetizeWords(&context, language, words, &out);
  }
  EndLanguageMessages();
  FreeSingingLanguages();
  if (!ok) {
    std::fprintf(stderr, "%s: %s has no pronunciation rules\n", tool, code.c_str());
    return tools::kExitFailure;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return tools::FinishStandardOutput(tool, 0);
}
