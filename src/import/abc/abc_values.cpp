// The four ABC field values: key (K:), meter (M:), default note length (L:)
// and tempo (Q:). None of them fails: an unreadable value gives a default,
// and a value the score cannot hold (a zero denominator, a huge number)
// leaves the value in force, which the callers see as a result of 0.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "foundation/text/strings.h"
#include "import/abc/abc_state.h"

namespace {

constexpr const char* kKeyNames[kKeySignatureCount][6] = {
    {"Am", "Amin", "C", "CMaj", "Gmix", "DDor"},          {"Em", "Emin", "G", "GMaj", "Dmix", "ADor"},
    {"Bm", "Bmin", "D", "DMaj", "Amix", "EDor"},          {"F#m", "F#min", "A", "AMaj", "Emix", "BDor"},
    {"C#m", "C#min", "E", "EMaj", "Bmix", "F#Dor"},       {"G#m", "G#min", "B", "BMaj", "F#mix", "C#Dor"},
    {"D#m", "D#min", "F#", "F#Maj", "C#mix", "G#Dor"},    {"A#m", "A#min", "C#", "C#Maj", "G#mix", "D#Dor"},
    {"Dm", "Dmin", "F", "FMaj", "Cmix", "GDor"},          {"Gm", "Gmin", "Bb", "BbMaj", "Fmix", "CDor"},
    {"Cm", "Cmin", "Eb", "EbMaj", "Bbmix", "FDor"},       {"Fm", "Fmin", "Ab", "AbMaj", "Ebmix", "BbDor"},
    {"Bbm", "Bbmin", "Db", "DbMaj", "Abmix", "EbDor"},    {"Ebm", "Ebmin", "Gb", "GbMaj", "Dbmix", "AbDor"},
    {"Abm", "Abmin", "Cb", "CbMaj", "Gbmix", "DbDor"},
};

// The decimal number at *p (its digits only), saturated; -1 when there is none.
int64_t ReadNumber(const char*& p) {
  if (*p < '0' || *p > '9') return -1;
  int64_t n = 0;
  while (*p >= '0' && *p <= '9') {
    if (n < 1000000000) n = n * 10 + (*p - '0');
    ++p;
  }
  return n;
}

const char* SkipBlanks(const char* p) {
  while (*p == ' ') ++p;
  return p;
}

void CommonTime(TimeSignature* s, int16_t numerator, int16_t denominator) {
  std::memset(s, 0, sizeof *s);
  s->numerator = s->partA = numerator;
  s->denominator = s->partDenominator = denominator;
  s->byte1 = 1;
  s->commonTime = 1;
  MakeBeatAccentSet(numerator, s->accents);
}

// Whether the word begins with the prefix and then a number 1 to 4, given in *n.
bool SolmisationClef(const char* word, const char* prefix, int32_t* n) {
  const size_t length = std::strlen(prefix);
  if (std::strncmp(word, prefix, length) != 0) return false;
  const char* p = word + length;
  const int64_t value = ReadNumber(p);
  if (value < 1 || value > 4) return false;
  *n = static_cast<int32_t>(value);
  return true;
}

// A key by its tonic and mode, each mode by its first three letters in any
// case ("Mixolydian", "dor", "m"): the sharps (negative: flats) and whether it
// is major for the score. False when the name is no tonic and mode, or
// needs more than seven sharps or flats.
bool ModeKey(const char* first, const char* second, int32_t* sharps, bool* major, bool* usedSecond) {
  static constexpr int32_t kTonicSharps[7] = {3, 5, 0, 2, 4, -1, 1};  // A..G major
  *usedSecond = false;
  if (first[0] < 'A' || first[0] > 'G') return false;
  int32_t n = kTonicSharps[first[0] - 'A'];
  const char* rest = first + 1;
  if (*rest == '#') n += 7, ++rest;
  else if (*rest == 'b') n -= 7, ++rest;
  auto modeShift = [](const char* word, int32_t* shift, bool* isMajor) {
    char m[4] = {};
    for (int i = 0; i < 3 && word[i]; ++i) m[i] = static_cast<char>(std::tolower(static_cast<uint8_t>(word[i])));
    for (const char* q = word; *q; ++q)
      if (!std::isalpha(static_cast<uint8_t>(*q))) return false;
    static constexpr struct {
      const char* name;
      int32_t shift;
      bool major;
    } kModes[] = {{"m", -3, false},  {"min", -3, false}, {"aeo", -3, false}, {"maj", 0, true}, {"ion", 0, true},
                  {"mix", -1, true}, {"dor", -2, true},  {"phr", -4, true},  {"lyd", 1, true}, {"loc", -5, true}};
    for (const auto& mode : kModes)
      if (std::strcmp(m, mode.name) == 0 || (m[1] && std::strncmp(m, mode.name, 3) == 0 && mode.name[1])) {
        *shift = mode.shift;
        *isMajor = mode.major;
        return true;
      }
    return false;
  };
  int32_t shift = 0;
  bool isMajor = true;
  if (*rest) {
    if (!modeShift(rest, &shift, &isMajor)) return false;
  } else if (second[0] && modeShift(second, &shift, &isMajor)) {
    *usedSecond = true;
  } else {
    return false;
  }
  n += shift;
  if (n < -7 || n > 7) return false;
  *sharps = n;
  *major = isMajor;
  return true;
}

// A key the program's table names ("Am", "Gmix", "DDor", ...); an unknown
// name is C major.
void TableKey(char* first, char* second, KeyRecord* key) {
  int32_t row = 0;
  bool major = true;
  if (std::strncmp(second, "Min", 3) == 0 || std::strncmp(second, "min", 3) == 0) {
    std::strcat(first, "m");
    second[0] = 0;
  }
  // The names are compared folded against the whole table; a play list of
  // tunes names the same few keys again and again, so the answers are kept
  // (a bounded number: a hostile file may name thousands).
  thread_local std::unordered_map<std::string, std::pair<int32_t, bool>> known;
  if (auto found = known.find(first); found != known.end()) {
    row = found->second.first;
    major = found->second.second;
  } else {
    for (int32_t r = 0; r < kKeySignatureCount; ++r)
      for (int32_t c = 0; c < 6; ++c)
        if (CompareStringNoCaseNoAccent(first, kKeyNames[r][c]) == 0) {
          row = r;
          major = c >= 2;
        }
    if (known.size() < 256) known.emplace(first, std::make_pair(row, major));
  }
  MakeKeySignature(row, major ? 1 : 0, key);
}

}  // namespace

bool ParseAbcKey(char* value, KeyRecord* key, ClefRecord* clef, bool* sungStaff) {
  *sungStaff = false;
  TrimControlAndSpaces(value);
  char first[kAbcFieldSize] = {}, second[kAbcFieldSize] = {};
  const char* p = SkipBlanks(value);
  size_t n = 0;
  while (*p && *p != ' ' && n + 2 < sizeof first) first[n++] = *p++;
  const char* secondStart = p = SkipBlanks(p);
  n = 0;
  while (*p && *p != ' ' && n + 1 < sizeof second) second[n++] = *p++;
  bool major = true;
  int32_t sharps = 0;
  bool usedSecond = false;
  // The Highland pipes play F and C sharp (their G is the key's natural G).
  const bool pipes = std::strcmp(first, "HP") == 0 || std::strcmp(first, "Hp") == 0;
  if (pipes) {
    MakeKeySignature(2, 1, key);
  } else if (ModeKey(first, second, &sharps, &major, &usedSecond)) {
    MakeKeySignature(sharps >= 0 ? sharps : 7 - sharps, major ? 1 : 0, key);
    if (usedSecond) {
      // What follows the mode word: a clef or accidentals.
      n = 0;
      secondStart = p = SkipBlanks(p);
      std::memset(second, 0, sizeof second);
      while (*p && *p != ' ' && n + 1 < sizeof second) second[n++] = *p++;
    }
  } else {
    TableKey(first, second, key);
  }
  if (!second[0]) return false;
  std::memset(clef, 0, sizeof *clef);
  bool clefSet = false;
  int32_t line = 0;
  if (SolmisationClef(second, "Doh", &line)) {
    MakeClef(3, clef);
    clef->clefLine = static_cast<int8_t>(line - 3);
    *sungStaff = clefSet = true;
  } else if (SolmisationClef(second, "Fa", &line)) {
    MakeClef(2, clef);
    clef->clefLine = static_cast<int8_t>(line - 4);
    *sungStaff = clefSet = true;
  } else if (std::strcmp(second, "clef=bass") == 0) {
    MakeClef(2, clef);
    clefSet = true;
  } else if (std::strcmp(second, "clef=tenor") == 0) {
    MakeClef(3, clef);
    clef->clefLine = 1;
    clefSet = true;
  }
  if (clefSet) clef->referencePitch = static_cast<int8_t>(GetClefReferencePitch(clef));
  if (second[0] == '^' || second[0] == '=' || second[0] == '_') {
    for (const char* q = secondStart; *q;) {
      q = SkipBlanks(q);
      if (!*q) break;
      const char accidental = *q++;
      if (accidental != '^' && accidental != '=' && accidental != '_') continue;
      const char letter = *q;
      if (!letter) break;
      const char upper = (letter >= 'a' && letter <= 'g') ? static_cast<char>(letter - 32) : letter;
      if (upper < 'A' || upper > 'G') continue;
      ++q;
      static constexpr int32_t kLetterIndex[7] = {5, 6, 0, 1, 2, 3, 4};  // A..G to C..B
      key->alterations[kLetterIndex[upper - 'A']] = accidental == '^' ? 1 : accidental == '_' ? 3 : 0;
    }
  }
  return clefSet;
}

int32_t ParseAbcMeter(const char* value, TimeSignature* signature) {
  const char* p = SkipBlanks(value);
  if (p[0] == 'C' && p[1] == '|') {
    CommonTime(signature, 2, 2);
    return 20160;
  }
  if (p[0] == 'C' || CompareStringNoCaseNoAccentN(p, "None", 4) == 0) {
    CommonTime(signature, 4, 4);
    return 20160;
  }
  const int64_t numerator = ReadNumber(p);
  if (numerator < 1) {
    CommonTime(signature, 4, 4);
    return 20160;
  }
  // A numerator alone counts quarters; a zero or huge value is no meter.
  int64_t denominator = 4;
  if (const char* slash = std::strchr(p, '/')) {
    const char* q = slash + 1;
    denominator = ReadNumber(q);
  }
  if (numerator > 64 || denominator < 1 || denominator > 64) return 0;
  std::memset(signature, 0, sizeof *signature);
  signature->numerator = signature->partA = static_cast<int16_t>(numerator);
  signature->denominator = signature->partDenominator = static_cast<int16_t>(denominator);
  signature->byte1 = 1;
  MakeBeatAccentSet(static_cast<int32_t>(numerator), signature->accents);
  return static_cast<double>(numerator) / static_cast<double>(denominator) < 0.749 ? 10080 : 20160;
}

int32_t ParseAbcNoteLength(const char* value) {
  // People write "L: 1/8" and "L:1 / 8" as often as "L:1/8".
  const char* p = SkipBlanks(value);
  int64_t numerator = ReadNumber(p);
  if (numerator < 0) numerator = 0;
  int64_t denominator = 1;
  p = SkipBlanks(p);
  if (*p == '/') {
    const char* q = SkipBlanks(p + 1);
    const int64_t d = ReadNumber(q);
    if (d >= 0) denominator = d;
  }
  if (denominator == 0) return 0;
  const int64_t length = numerator * 161280 / denominator;
  return length < kAbcMinDuration || length > kAbcMaxDuration ? 0 : static_cast<int32_t>(length);
}

int32_t ParseAbcTempo(const AbcPartRecord* record, const char* value) {
  auto round = [](int64_t a, int64_t b, int64_t c) -> int64_t {
    return c == 0 ? 0 : static_cast<int64_t>(std::llround(static_cast<double>(a) * static_cast<double>(b) / c));
  };
  const int32_t inForce = record->tempo;
  // Quoted words ("Allegro") name the tempo for the eye only: what plays is
  // the rest of the value, read with its blanks.
  std::string kept;
  for (const char* p = value; *p; ++p) {
    if (*p == '"') {
      const char* close = std::strchr(p + 1, '"');
      if (!close) break;
      p = close;
      kept += ' ';
      continue;
    }
    kept += *p;
  }
  const char* p = SkipBlanks(kept.c_str());
  if (!*p) return inForce;  // a tempo in words only
  int64_t tempo = 0;
  if (*p != 'C') {
    // Beats "a/b", one or more ("1/4 3/8"), then "=" and their count a minute.
    int64_t beat = 0;
    bool fraction = false;
    int64_t plain = -1;
    for (;;) {
      p = SkipBlanks(p);
      const int64_t a = ReadNumber(p);
      if (a < 0) break;
      p = SkipBlanks(p);
      if (*p != '/') {
        plain = a;
        break;
      }
      p = SkipBlanks(p + 1);
      const int64_t d = ReadNumber(p);
      if (d <= 0) return inForce;
      fraction = true;
      beat = std::min<int64_t>(beat + a * 161280 / d, int64_t{1} << 40);
    }
    if (!fraction) {
      // A number alone counts default lengths a minute.
      if (plain < 0) return inForce;
      tempo = round(plain, record->defaultLength, 40320);
    } else {
      p = SkipBlanks(p);
      if (*p != '=') return inForce;
      ++p;
      // "ca. 80", "~80": the words before the count are not the count.
      while (*p && (*p < '0' || *p > '9')) ++p;
      const int64_t b = ReadNumber(p);
      if (b < 0) return inForce;
      tempo = round(b, beat, 40320);
    }
  } else {
    ++p;
    int64_t m = ReadNumber(p);
    if (m < 0) m = 1;
    const char* equals = std::strchr(p, '=');
    if (!equals) return inForce;
    const char* r = SkipBlanks(equals + 1);
    if (*r == 'C') {
      ++r;
      const int64_t n = ReadNumber(r);
      if (m < 1 || n < 0) return inForce;
      tempo = inForce * n / m;
    } else {
      const int64_t b = ReadNumber(r);
      if (b < 0) return inForce;
      tempo = round(b, m * record->defaultLength, 40320);
    }
  }
  // The sequencer counts tempos from 1 to 999 quarters a minute.
  return tempo <= 0 || tempo > 999 ? inForce : static_cast<int32_t>(tempo);
}

AbcTempoText ReadAbcTempoText(const AbcPartRecord* record, const char* value) {
  AbcTempoText out;
  std::string kept;
  for (const char* p = value; *p; ++p) {
    if (*p != '"') {
      kept += *p;
      continue;
    }
    const char* close = std::strchr(p + 1, '"');
    if (!close) break;
    std::string word(p + 1, close);
    if (!word.empty()) {
      if (!out.words.empty()) out.words += ' ';
      out.words += word;
    }
    p = close;
    kept += ' ';
  }
  const char* p = SkipBlanks(kept.c_str());
  int64_t beat = 0;
  bool fraction = false;
  for (;;) {
    p = SkipBlanks(p);
    const int64_t a = ReadNumber(p);
    if (a < 0) break;
    p = SkipBlanks(p);
    if (*p != '/') {
      // A number alone counts default lengths.
      if (!fraction) beat = record->defaultLength, out.counted = true;
      break;
    }
    p = SkipBlanks(p + 1);
    const int64_t d = ReadNumber(p);
    if (d <= 0) break;
    fraction = true;
    beat = std::min<int64_t>(beat + a * 161280 / d, kAbcMaxDuration);
  }
  if (fraction) out.counted = std::strchr(p, '=') != nullptr;
  else if (*p == 'C') out.counted = true;
  if (beat >= kAbcMinDuration && beat <= kAbcMaxDuration) out.beatTicks = static_cast<uint32_t>(beat);
  return out;
}

std::vector<AbcStaffGroup> ReadAbcStavesGroups(const std::string& value) {
  std::vector<AbcStaffGroup> groups;
  int32_t open = -1;  // the group being read; none nests in another here
  std::string name;
  auto endName = [&] {
    if (!name.empty() && open >= 0 && groups[static_cast<size_t>(open)].voices.size() < 64)
      groups[static_cast<size_t>(open)].voices.push_back(name);
    name.clear();
  };
  for (const char c : value) {
    if (c == '{' || c == '[') {
      endName();
      if (open < 0 && groups.size() < 64) {
        groups.push_back({c == '{', {}});
        open = static_cast<int32_t>(groups.size() - 1);
      }
    } else if (c == '}' || c == ']') {
      endName();
      if (open >= 0 && groups[static_cast<size_t>(open)].brace == (c == '}')) open = -1;
    } else if (c == ' ' || c == '\t' || c == '(' || c == ')' || c == '|' || c == '*') {
      endName();
    } else if (static_cast<uint8_t>(c) > ' ') {
      if (name.size() < 64) name += c;
    }
  }
  endName();
  // A group left open or of one voice groups nothing.
  std::vector<AbcStaffGroup> kept;
  for (size_t g = 0; g < groups.size(); ++g)
    if (groups[g].voices.size() >= 2 && !(open >= 0 && static_cast<size_t>(open) == g)) kept.push_back(groups[g]);
  return kept;
}
