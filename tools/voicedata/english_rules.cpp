#include "voicedata/english_rules.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace voicedata {

namespace {

// The lexicon's phones and the SAMPA names that stand for them, first found
// in the table wins.
struct PhoneName {
  const char* phone;
  const char* names[3];
};
constexpr PhoneName kPhoneNames[] = {
    {"aa", {"A:", "A", nullptr}}, {"ae", {"{", nullptr, nullptr}},  {"ah", {"V", "@", nullptr}},
    {"ao", {"O:", "O", nullptr}}, {"aw", {"aU", nullptr, nullptr}}, {"ax", {"@", nullptr, nullptr}},
    {"ay", {"aI", nullptr, nullptr}}, {"eh", {"e", "E", nullptr}}, {"er", {"3:", "3", "@"}},
    {"ey", {"eI", nullptr, nullptr}}, {"ih", {"I", nullptr, nullptr}}, {"iy", {"i:", "i", nullptr}},
    {"ow", {"@U", "oU", nullptr}}, {"oy", {"OI", nullptr, nullptr}}, {"uh", {"U", nullptr, nullptr}},
    {"uw", {"u:", "u", nullptr}}, {"b", {"b", nullptr, nullptr}},   {"ch", {"tS", nullptr, nullptr}},
    {"d", {"d", nullptr, nullptr}},   {"dh", {"D", nullptr, nullptr}}, {"f", {"f", nullptr, nullptr}},
    {"g", {"g", nullptr, nullptr}},   {"hh", {"h", nullptr, nullptr}}, {"jh", {"dZ", nullptr, nullptr}},
    {"k", {"k", nullptr, nullptr}},   {"l", {"l", nullptr, nullptr}},  {"m", {"m", nullptr, nullptr}},
    {"n", {"n", nullptr, nullptr}},   {"ng", {"N", nullptr, nullptr}}, {"p", {"p", nullptr, nullptr}},
    {"r", {"r", "r\\", "R"}},         {"s", {"s", nullptr, nullptr}},  {"sh", {"S", nullptr, nullptr}},
    {"t", {"t", nullptr, nullptr}},   {"th", {"T", nullptr, nullptr}},
    {"v", {"v", nullptr, nullptr}},   {"w", {"w", nullptr, nullptr}},  {"y", {"j", nullptr, nullptr}},
    {"z", {"z", nullptr, nullptr}},   {"zh", {"Z", nullptr, nullptr}},
};

bool TableCode(const PhonemeTable& table, const char* name, uint16_t* code) {
  for (const PhonemeEntry& e : table) {
    if (std::strncmp(e.sampaName, name, sizeof e.sampaName) == 0 && std::strlen(name) < sizeof e.sampaName) {
      *code = e.code;
      return true;
    }
  }
  return false;
}

// ---- Alignment: each letter gives 0, 1 or 2 phonemes ----

constexpr int32_t kMaxChunk = 2;
using ChunkKey = uint32_t;  // up to two codes, 0 for none

ChunkKey MakeChunk(const uint16_t* codes, int32_t n) {
  ChunkKey key = 0;
  for (int32_t i = 0; i < n; ++i) key = (key << 16) | codes[i];
  return key;
}

uint64_t PairKey(char letter, ChunkKey chunk) { return (static_cast<uint64_t>(static_cast<uint8_t>(letter)) << 32) | chunk; }

struct Aligner {
  std::unordered_map<uint64_t, double> score;  // log probability of a letter giving a chunk
  bool trained = false;

  double Score(char letter, const uint16_t* codes, int32_t n) const {
    if (!trained) return n == 1 ? 0.0 : (n == 0 ? -1.5 : -3.0);
    const auto it = score.find(PairKey(letter, MakeChunk(codes, n)));
    return it == score.end() ? -30.0 : it->second;
  }

  // The chunk sizes of the best alignment; empty when there is none.
  std::vector<int32_t> Align(const LexiconWord& w) const {
    const int32_t n = static_cast<int32_t>(w.letters.size());
    const int32_t m = static_cast<int32_t>(w.phonemes.size());
    constexpr double kNone = -std::numeric_limits<double>::infinity();
    std::vector<double> best(static_cast<size_t>((n + 1) * (m + 1)), kNone);
    std::vector<int8_t> step(best.size(), -1);
    const auto at = [m](int32_t i, int32_t j) { return static_cast<size_t>(i * (m + 1) + j); };
    best[at(0, 0)] = 0;
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t j = 0; j <= m; ++j) {
        if (best[at(i, j)] == kNone) continue;
        for (int32_t s = 0; s <= kMaxChunk && j + s <= m; ++s) {
          const double v = best[at(i, j)] + Score(w.letters[static_cast<size_t>(i)], w.phonemes.data() + j, s);
          if (v > best[at(i + 1, j + s)]) {
            best[at(i + 1, j + s)] = v;
            step[at(i + 1, j + s)] = static_cast<int8_t>(s);
          }
        }
      }
    }
    if (best[at(n, m)] == kNone) return {};
    std::vector<int32_t> sizes(static_cast<size_t>(n));
    for (int32_t i = n, j = m; i > 0; --i) {
      const int32_t s = step[at(i, j)];
      sizes[static_cast<size_t>(i - 1)] = s;
      j -= s;
    }
    return sizes;
  }

  void Train(const std::vector<LexiconWord>& words, int32_t rounds) {
    for (int32_t round = 0; round < rounds; ++round) {
      std::unordered_map<uint64_t, double> counts;
      std::unordered_map<char, double> totals;
      for (const LexiconWord& w : words) {
        const std::vector<int32_t> sizes = Align(w);
        int32_t j = 0;
        for (size_t i = 0; i < sizes.size(); ++i) {
          counts[PairKey(w.letters[i], MakeChunk(w.phonemes.data() + j, sizes[i]))] += 1;
          totals[w.letters[i]] += 1;
          j += sizes[i];
        }
      }
      score.clear();
      for (const auto& [key, count] : counts) {
        const char letter = static_cast<char>(key >> 32);
        score[key] = std::log(count / totals[letter]);
      }
      trained = true;
    }
  }
};

// ---- The context tree of one letter ----

struct Instance {
  uint32_t word;
  uint16_t position;
  uint16_t label;
};

struct Learner {
  const std::vector<LexiconWord>& words;
  const std::vector<std::vector<uint16_t>>& labels;  // label id -> codes
  LearnSettings settings;
  struct Emitted {
    int16_t context;
    uint16_t letter;
    int32_t depth;
    LetterRule rule;
  };
  std::vector<Emitted> rules;

  char At(const Instance& x, int32_t offset) const {
    const std::string& letters = words[x.word].letters;
    const int32_t p = x.position + offset;
    return p >= 0 && p < static_cast<int32_t>(letters.size()) ? letters[static_cast<size_t>(p)] : '*';
  }

  void Emit(const Instance& sample, int32_t left, int32_t right, uint16_t label) {
    const int32_t side = std::max(left, right);
    Emitted e{};
    e.context = static_cast<int16_t>(side * 2);
    e.letter = static_cast<uint8_t>(At(sample, 0));
    e.depth = left + right;
    std::u16string before, after;
    for (int32_t o = -left; o < 0; ++o) before += static_cast<char16_t>(At(sample, o));
    for (int32_t o = 1; o <= right; ++o) after += static_cast<char16_t>(At(sample, o));
    const char16_t padBefore = !before.empty() && before[0] == u'*' ? u'*' : u'?';
    const char16_t padAfter = !after.empty() && after.back() == u'*' ? u'*' : u'?';
    before.insert(before.begin(), static_cast<size_t>(side - left), padBefore);
    after.append(static_cast<size_t>(side - right), padAfter);
    const std::u16string pattern = before + u'.' + after;
    std::copy(pattern.begin(), pattern.end(), e.rule.pattern);
    const std::vector<uint16_t>& codes = labels[label];
    for (size_t i = 0; i < codes.size() && i < static_cast<size_t>(kMaxRulePhonemes); ++i) e.rule.phonemes[i] = codes[i];
    rules.push_back(e);
  }

  void Grow(Instance* first, Instance* last, int32_t left, int32_t right, int32_t inherited) {
    const int32_t size = static_cast<int32_t>(last - first);
    if (size <= 0) return;
    std::unordered_map<uint16_t, int32_t> counts;
    for (Instance* x = first; x != last; ++x) ++counts[x->label];
    uint16_t majority = 0;
    int32_t best = -1;
    for (const auto& [label, count] : counts) {
      if (count > best || (count == best && label < majority)) {
        majority = label;
        best = count;
      }
    }
    const int32_t kept = inherited >= 0 && counts.count(static_cast<uint16_t>(inherited)) ? counts[static_cast<uint16_t>(inherited)] : 0;
    int32_t effective = inherited;
    if (inherited < 0 || (majority != inherited && best - kept >= settings.minMargin)) {
      Emit(*first, left, right, majority);
      effective = majority;
    }
    const int32_t side = settings.maxContext / 2;
    if (best == size || (left >= side && right >= side)) return;
    const int32_t effectiveCount = counts.count(static_cast<uint16_t>(effective)) ? counts[static_cast<uint16_t>(effective)] : 0;
    // The side whose next letter leaves the fewest instances mislabelled.
    int32_t chosen = 0;
    int32_t chosenGain = -1;
    for (const int32_t offset : {right + 1, -(left + 1)}) {
      if ((offset > 0 && right >= side) || (offset < 0 && left >= side)) continue;
      std::unordered_map<uint32_t, int32_t> byBranch;
      std::unordered_map<char, int32_t> branchBest;
      for (Instance* x = first; x != last; ++x) {
        const char c = At(*x, offset);
        int32_t& n = byBranch[(static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | x->label];
        ++n;
        branchBest[c] = std::max(branchBest[c], n);
      }
      int32_t correct = 0;
      for (const auto& [c, n] : branchBest) correct += n;
      const int32_t gain = correct - effectiveCount;
      if (gain > chosenGain) {
        chosenGain = gain;
        chosen = offset;
      }
    }
    if (chosen == 0 || chosenGain < 0 || (chosenGain == 0 && !settings.lookahead)) return;
    std::sort(first, last, [&](const Instance& a, const Instance& b) { return At(a, chosen) < At(b, chosen); });
    for (Instance* begin = first; begin != last;) {
      Instance* end = begin;
      const char c = At(*begin, chosen);
      while (end != last && At(*end, chosen) == c) ++end;
      Grow(begin, end, chosen < 0 ? left + 1 : left, chosen > 0 ? right + 1 : right, effective);
      begin = end;
    }
  }
};

int64_t EditDistance(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
  std::vector<int64_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int64_t>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    int64_t diagonal = row[0];
    row[0] = static_cast<int64_t>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      const int64_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

}  // namespace

bool ReadLexicon(const std::string& text, const PhonemeTable& table, Lexicon* lexicon, std::string* error) {
  std::unordered_map<std::string, uint16_t> codes;
  for (const PhoneName& p : kPhoneNames) {
    uint16_t code = 0;
    bool found = false;
    for (const char* name : p.names) found = found || (name && TableCode(table, name, &code));
    if (!found) {
      if (error) *error = std::string("the phoneme table has no SAMPA name for the phone '") + p.phone + "'";
      return false;
    }
    codes[p.phone] = code;
  }
  std::unordered_set<std::string> seen;
  int32_t index = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.size() < 4 || line[0] != '(' || line[1] != '"') continue;
    const size_t close = line.find('"', 2);
    if (close == std::string::npos) continue;
    LexiconWord word;
    word.letters = line.substr(2, close - 2);
    const size_t phones = line.find('(', close);
    bool plain = !word.letters.empty() && phones != std::string::npos;
    for (char c : word.letters) plain = plain && c >= 'a' && c <= 'z';
    if (!plain) {
      ++lexicon->skipped;
      continue;
    }
    if (!seen.insert(word.letters).second) continue;
    for (size_t i = phones; i < line.size();) {
      if (line[i] < 'a' || line[i] > 'z') {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < line.size() && line[j] >= 'a' && line[j] <= 'z') ++j;
      const auto found = codes.find(line.substr(i, j - i));
      if (found == codes.end()) {
        plain = false;
        break;
      }
      word.phonemes.push_back(found->second);
      i = j;
    }
    if (!plain || word.phonemes.empty()) {
      ++lexicon->skipped;
      continue;
    }
    (index++ % 10 == 9 ? lexicon->heldOut : lexicon->training).push_back(std::move(word));
  }
  return true;
}

namespace {

LetterDictionary LearnWithAligner(const Aligner& aligner, const std::vector<LexiconWord>& words,
                                  const LearnSettings& settings) {
  std::vector<std::vector<uint16_t>> labels;
  std::unordered_map<ChunkKey, uint16_t> labelIds;
  std::vector<std::vector<Instance>> byLetter(256);
  for (size_t w = 0; w < words.size(); ++w) {
    const std::vector<int32_t> sizes = aligner.Align(words[w]);
    int32_t j = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
      const ChunkKey key = MakeChunk(words[w].phonemes.data() + j, sizes[i]);
      auto [it, added] = labelIds.emplace(key, static_cast<uint16_t>(labels.size()));
      if (added) labels.emplace_back(words[w].phonemes.begin() + j, words[w].phonemes.begin() + j + sizes[i]);
      byLetter[static_cast<uint8_t>(words[w].letters[i])].push_back(
          Instance{static_cast<uint32_t>(w), static_cast<uint16_t>(i), it->second});
      j += sizes[i];
    }
  }
  Learner learner{words, labels, settings, {}};
  for (std::vector<Instance>& instances : byLetter)
    if (!instances.empty()) learner.Grow(instances.data(), instances.data() + instances.size(), 0, 0, -1);
  // Within a group and letter the deeper context comes first: it refines the
  // shallower ones its instances also match.
  std::stable_sort(learner.rules.begin(), learner.rules.end(), [](const auto& a, const auto& b) {
    if (a.context != b.context) return a.context < b.context;
    if (a.letter != b.letter) return a.letter < b.letter;
    return a.depth > b.depth;
  });
  LetterDictionary dictionary;
  for (const auto& e : learner.rules) {
    if (dictionary.empty() || dictionary.back().contextLength != e.context) dictionary.push_back({e.context, {}});
    auto& sets = dictionary.back().sets;
    if (sets.empty() || sets.back().letter != e.letter) sets.push_back({e.letter, {}});
    sets.back().rules.push_back(e.rule);
  }
  return dictionary;
}

// A blank-separated field of the line from `at`, empty at the line's end or
// its comment.
std::string NextField(const std::string& line, size_t* at) {
  while (*at < line.size() && (line[*at] == ' ' || line[*at] == '\t' || line[*at] == '\r')) ++*at;
  if (*at >= line.size() || line[*at] == '#') return {};
  const size_t begin = *at;
  while (*at < line.size() && line[*at] != ' ' && line[*at] != '\t' && line[*at] != '\r' && line[*at] != '#') ++*at;
  return line.substr(begin, *at - begin);
}

constexpr size_t kMaxExceptionLetters = 32;

}  // namespace

LetterDictionary LearnEnglishRules(const std::vector<LexiconWord>& words, const LearnSettings& settings) {
  Aligner aligner;
  aligner.Train(words, 5);
  return LearnWithAligner(aligner, words, settings);
}

bool ReadWordExceptions(const std::string& text, const PhonemeTable& table, std::vector<LexiconWord>* words,
                        std::string* error) {
  std::vector<LexiconWord> read;
  std::unordered_set<std::string> seen;
  int32_t number = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    const auto fail = [&](const std::string& why) {
      if (error) *error = "line " + std::to_string(number) + ": " + why;
      return false;
    };
    size_t field = 0;
    LexiconWord word;
    word.letters = NextField(line, &field);
    if (word.letters.empty()) continue;
    if (word.letters.size() > kMaxExceptionLetters) return fail("a word longer than 32 letters");
    for (char c : word.letters)
      if (c < 'a' || c > 'z') return fail("'" + word.letters + "' is not a word of the letters a to z");
    for (std::string name = NextField(line, &field); !name.empty(); name = NextField(line, &field)) {
      uint16_t code = 0;
      if (!TableCode(table, name.c_str(), &code)) return fail("the phoneme table has no SAMPA name '" + name + "'");
      word.phonemes.push_back(code);
    }
    if (word.phonemes.empty()) return fail("'" + word.letters + "' has no phonemes");
    if (!seen.insert(word.letters).second) return fail("'" + word.letters + "' is given twice");
    read.push_back(std::move(word));
  }
  *words = std::move(read);
  return true;
}

bool LearnEnglishRules(const std::vector<LexiconWord>& words, const LearnSettings& settings,
                       const std::vector<LexiconWord>& exceptions, LetterDictionary* dictionary, std::string* error) {
  Aligner aligner;
  aligner.Train(words, 5);
  LetterDictionary learned = LearnWithAligner(aligner, words, settings);

  // Each letter's rule sees six letters (or the word's end) on each side, in
  // the longest context: the group searched first.
  constexpr int32_t kSide = kMaxRuleContext / 2;
  struct Made {
    uint16_t letter;
    LetterRule rule;
    const std::string* word;
  };
  std::vector<Made> made;
  std::unordered_map<std::u16string, size_t> byPattern;
  for (const LexiconWord& w : exceptions) {
    const std::vector<int32_t> sizes = w.letters.size() * kMaxChunk >= w.phonemes.size() ? aligner.Align(w)
                                                                                          : std::vector<int32_t>{};
    if (sizes.empty()) {
      if (error) *error = "the phonemes of '" + w.letters + "' cannot be spread over its letters";
      return false;
    }
    const auto n = static_cast<int32_t>(w.letters.size());
    int32_t j = 0;
    for (int32_t i = 0; i < n; ++i) {
      Made m{};
      m.letter = static_cast<uint8_t>(w.letters[static_cast<size_t>(i)]);
      m.word = &w.letters;
      for (int32_t o = -kSide; o <= kSide; ++o) {
        const int32_t p = i + o;
        m.rule.pattern[o + kSide] = o == 0 ? uint16_t{'.'}
                                           : (p >= 0 && p < n ? static_cast<uint8_t>(w.letters[static_cast<size_t>(p)])
                                                              : uint16_t{'*'});
      }
      const int32_t size = sizes[static_cast<size_t>(i)];
      for (int32_t k = 0; k < size; ++k) m.rule.phonemes[k] = w.phonemes[static_cast<size_t>(j + k)];
      j += size;
      std::u16string key(reinterpret_cast<const char16_t*>(m.rule.pattern), kMaxRuleContext + 1);
      const auto [it, added] = byPattern.emplace(key, made.size());
      if (!added) {
        if (std::memcmp(made[it->second].rule.phonemes, m.rule.phonemes, sizeof m.rule.phonemes) != 0) {
          if (error) *error = "'" + *made[it->second].word + "' and '" + w.letters + "' say one letter in one context differently";
          return false;
        }
        continue;
      }
      made.push_back(m);
    }
  }
  if (!made.empty()) {
    auto group = std::find_if(learned.begin(), learned.end(),
                              [](const LetterRuleGroup& g) { return g.contextLength >= kMaxRuleContext; });
    if (group == learned.end() || group->contextLength != kMaxRuleContext)
      group = learned.insert(group, LetterRuleGroup{static_cast<int16_t>(kMaxRuleContext), {}});
    // Before the learned rules of the letter, in the order of the list.
    for (auto m = made.rbegin(); m != made.rend(); ++m) {
      auto set = std::find_if(group->sets.begin(), group->sets.end(),
                              [&](const LetterRuleSet& s) { return s.letter >= m->letter; });
      if (set == group->sets.end() || set->letter != m->letter) set = group->sets.insert(set, LetterRuleSet{m->letter, {}});
      set->rules.insert(set->rules.begin(), m->rule);
    }
  }
  *dictionary = std::move(learned);
  return true;
}

std::vector<uint16_t> ApplyRules(const LetterDictionary& dictionary, const std::string& word) {
  const std::u16string units(word.begin(), word.end());
  std::vector<uint16_t> out;
  for (size_t p = 0; p < units.size(); ++p) {
    const LetterRule* rule = FindLetterRule(dictionary, reinterpret_cast<const uint16_t*>(units.data()),
                                            static_cast<int32_t>(units.size()), static_cast<int32_t>(p));
    if (!rule) {
      out.push_back(units[p]);
      continue;
    }
    for (int32_t k = 0; k < kMaxRulePhonemes && rule->phonemes[k] != 0; ++k) out.push_back(rule->phonemes[k]);
  }
  return out;
}

RuleScore ScoreRules(const LetterDictionary& dictionary, const std::vector<LexiconWord>& words) {
  RuleScore score;
  for (const LexiconWord& w : words) {
    const std::vector<uint16_t> got = ApplyRules(dictionary, w.letters);
    const int64_t distance = EditDistance(got, w.phonemes);
    score.phonemes += static_cast<int64_t>(w.phonemes.size());
    score.errors += distance;
    ++score.words;
    if (distance == 0) ++score.exact;
  }
  return score;
}

}  // namespace voicedata
