#include "voice/languages/setup_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "foundation/files/files.h"
#include "foundation/files/folder_table.h"
#include "foundation/memory/memory.h"
#include "foundation/text/strings.h"
#include "foundation/text/text_encoding.h"
#include "voice/fragments/voice_fragments_file.h"
#include "voice/languages/cantor_file.h"
#include "voice/languages/language_messages.h"
#include "voice/languages/phoneme_tables.h"

namespace {

constexpr int32_t kWordUnits = 254;
constexpr size_t kMaxExceptionUnits = 1 << 22;

// Interface-language endings of the NAME_, CREDIT_ and COMMENT_ keys, in the
// order of the record's fields.
constexpr const char* kInterfaceEndings[kInterfaceLanguages] = {"FR", "EN", "IT", "DE", "SP", "JP", "PT", "NL"};

// The field of a "<prefix>_<ending>" key, or -1.
int32_t InterfaceFieldOf(const char* key, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (std::strncmp(key, prefix, n) != 0 || key[n] != '_') return -1;
  for (int32_t i = 0; i < kInterfaceLanguages; ++i)
    if (std::strcmp(key + n + 1, kInterfaceEndings[i]) == 0) return i;
  return -1;
}

// Vowel letters with their accents, as the letter classes of the phonetizer
// count them; the default alphabet takes every unit in this class.
bool IsDefaultVowelUnit(uint16_t unit) {
  static constexpr uint16_t kVowels[] = {
      'a',    'e',    'i',    'o',    'u',    'y',    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E6, 0x00E8,
      0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6,
      0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FF, 0x0129, 0x0153, 0x0169, 0x0177, 0x1EBD, 0x1EF9};
  const uint16_t lower = UniCharToLower(unit);
  for (uint16_t v : kVowels)
    if (lower == v) return true;
  return false;
}

void FillDefaultAlphabet(LanguageRecord* record) {
  for (uint16_t c = 'A'; c <= 'Z'; ++c) AddAlphabetLetter(record, c);
  for (uint16_t c = 'a'; c <= 'z'; ++c) AddAlphabetLetter(record, c);
  for (uint16_t c = 1; c <= 16383; ++c)
    if (IsDefaultVowelUnit(c)) AddAlphabetLetter(record, c);
  AddAlphabetLetter(record, 0x00DF);  // ß
}

// The UTF-8 characters of a text added to the alphabet.
void AddAlphabetText(LanguageRecord* record, const char* text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  const auto length = static_cast<int32_t>(std::strlen(text));
  for (int32_t i = 0; i < length;) {
    uint16_t unit = 0;
    const int32_t used = DecodeUtf8Char(bytes + i, length - i, &unit);
    if (used <= 0) break;
    AddAlphabetLetter(record, unit);
    i += used;
  }
}

// The length of the longest prefix of n bytes that ends on a character boundary.
int32_t Utf8BoundaryAtOrBefore(const char* text, int32_t n) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  int32_t cut = n;
  while (cut > 0 && (bytes[cut] & 0xC0) == 0x80) --cut;
  return cut;
}

// A whole file of the current folder as UTF-16 (the encoding from its
// byte-order mark); null when it cannot be read. Release the buffer.
uint16_t* ReadWholeFileUtf16(const char* fileName, int32_t* units) {
  *units = 0;
  FILE* file = OpenFileConverted(fileName, "rb");
  if (!file) return nullptr;
  int32_t length = 0;
  auto* text = static_cast<uint16_t*>(
      ReadTextFileConverted(file, kDetectTextEncoding, kEncodingUtf16 | kLineEndsKeep, &length));
  std::fclose(file);
  if (!text) return nullptr;
  while (length > 0 && text[length - 1] == 0) --length;  // the terminator the reader converts too
  *units = length;
  return text;
}

// The bytes from start to end, terminated, within a line's room.
void CopyPart(char (&part)[kSetupLineSize], const char* start, const char* end) {
  const size_t n = std::min<size_t>(static_cast<size_t>(end - start), kSetupLineSize - 1);
  std::memcpy(part, start, n);
  part[n] = 0;
}

// The rule files' readers open paths as they stand: give them the language folder's.
std::string InCurrentFolder(const char* name) {
  if (!name || name[0] == '/') return name ? name : "";
  return CurrentFolderPath() + name;
}

void HandleSetupKey(LanguageRecord* record, const char* key, const char* value) {
  int32_t field = InterfaceFieldOf(key, "NAME");
  if (field >= 0) return CopyUtf8Bounded(record->names[field], value, kLanguageNameSize);
  if ((field = InterfaceFieldOf(key, "CREDIT")) >= 0)
    return CopyUtf8Bounded(record->credits[field], value, kLanguageTextSize);
  if ((field = InterfaceFieldOf(key, "COMMENT")) >= 0)
    return CopyUtf8Bounded(record->comments[field], value, kLanguageTextSize);
  if (std::strcmp(key, "PREPROCESSING") == 0)
    return CopyUtf8Bounded(record->preprocessing, value, kLanguageShortSize);
  if (std::strcmp(key, "PREPROCESS") == 0) return AddPreprocessPairs(record, value);
  if (std::strcmp(key, "DICT") == 0) {
    const std::string path = InCurrentFolder(value);
    // A compiled file fills the dictionary alone: it is read when the rules
    // are first wanted. A text file may set any field, and is read now.
    if (HasFileExtension(path.c_str(), "dic")) {
      record->compiledRuleFiles.push_back(path);
      return;
    }
    ReadRuleFile(RuleFieldsOf(record), path.c_str());
    return;
  }
  if (std::strcmp(key, "SAMPA") == 0) return ReadPhonemeTable(RuleFieldsOf(record), InCurrentFolder(value).c_str());
  if (std::strcmp(key, "LIVECANTOR") == 0) {
    if (!ReadCantorFile(record, value)) ReportLanguageMessage("Config file '%s' not found for this language", value);
    return;
  }
  if (std::strcmp(key, "FRAGMENTS") == 0) {
    ReadFragmentListFile(record, value);  // a missing file is ignored
    return;
  }
  if (std::strcmp(key, "FLAG") == 0) return;       // nothing shows the flag picture: not decoded
  if (std::strcmp(key, "TAG") == 0) return CopyUtf8Bounded(record->tag, value, kLanguageShortSize);
  if (std::strcmp(key, "CASE") == 0) {
    record->caseFlag = CompareStringNoCaseNoAccent(value, "YES") == 0 ? 1 : 0;
    return;
  }
  if (std::strcmp(key, "POSTPROCESSING") == 0)
    return CopyUtf8Bounded(record->postprocessing, value, kLanguageShortSize);
  if (std::strncmp(key, "EXCEPTION", 9) == 0) return AddExceptionList(record, key, value);
  AddSoloLetter(record, key, value);
}

}  // namespace

void AddAlphabetLetter(LanguageRecord* record, uint16_t letter) {
  if (!record || letter == 0) return;
  int32_t n = 0;
  while (n < kLanguageAlphabetSize - 1 && record->alphabet[n] != 0) {
    if (record->alphabet[n] == letter) return;
    ++n;
  }
  if (n < kLanguageAlphabetSize - 1) {
    record->alphabet[n] = letter;
    record->alphabet[n + 1] = 0;
  }
}

void CopyUtf8Bounded(char* destination, const char* source, int32_t capacity) {
  if (!destination || capacity <= 0) return;
  destination[0] = 0;
  if (!source) return;
  const auto length = static_cast<int32_t>(strnlen(source, static_cast<size_t>(capacity)));
  const int32_t n = length < capacity ? length : Utf8BoundaryAtOrBefore(source, capacity - 1);
  std::memcpy(destination, source, static_cast<size_t>(n));
  destination[n] = 0;
}

bool ReadSetupLine(const char* text, int32_t length, int32_t* position, char line[kSetupLineSize]) {
  line[0] = 0;
  int32_t i = *position;
  // A NUL counts with the control characters here, so a stray one cannot stop the reading.
  while (i < length && static_cast<uint8_t>(text[i]) <= 13) ++i;
  if (i >= length) {
    *position = length;
    return false;
  }
  int32_t n = 0;
  while (i < length && (static_cast<uint8_t>(text[i]) > 13 || text[i] == '\t')) {
    if (n < kSetupLineSize - 1) line[n++] = text[i];
    ++i;
  }
  line[n] = 0;
  *position = i;
  return true;
}

void ReadLanguageSetupText(LanguageRecord* record, const char* text, int32_t length) {
  if (!record || !text) return;
  char line[kSetupLineSize];
  int32_t position = 0;
  while (ReadSetupLine(text, length, &position, line)) {
    if (line[0] == 0 || line[0] == '#') continue;
    char* equals = std::strchr(line, '=');
    if (!equals) continue;
    *equals = 0;
    HandleSetupKey(record, line, equals + 1);
  }
}

void AddPreprocessPairs(LanguageRecord* record, const char* value) {
  if (!record || !value) return;
  const char* p = value;
  while (*p) {
    int32_t slot = 0;
    while (slot < kSubstitutionSlots - 1 && record->substitutions[slot].source[0] != 0) ++slot;
    if (slot >= kSubstitutionSlots - 1) return;  // items past 100 are dropped
    if (record->alphabet[0] == 0) FillDefaultAlphabet(record);
    PreprocessPair& pair = record->substitutions[slot];
    const char* start = p;
    while (*p && *p != '/') ++p;
    char part[kSetupLineSize];
    CopyPart(part, start, p);
    CopyUtf8Bounded(pair.source, part, kSubstitutionTextSize);
    if (*p == '/') ++p;
    start = p;
    while (*p && *p != ' ') ++p;
    CopyPart(part, start, p);
    CopyUtf8Bounded(pair.replacement, part, kSubstitutionTextSize);
    if (*p == ' ') ++p;
    AddAlphabetText(record, pair.replacement);
  }
}

void ReadExceptionWords(const uint16_t* text, int32_t length, ExceptionList* list) {
  if (!list || !text) return;
  if (list->words.size() >= kMaxExceptionUnits) return;
  for (int32_t i = 0; i < length;) {
    while (i < length && (text[i] == 13 || text[i] == 10)) ++i;
    const int32_t start = i;
    while (i < length && text[i] != 13 && text[i] != 10) ++i;
    const int32_t end = start + (i - start < kWordUnits ? i - start : kWordUnits);
    if (end <= start || text[start] <= '@') continue;  // digits, blanks, '#' and the like
    list->offsets.push_back(static_cast<uint32_t>(list->words.size()));
    for (int32_t k = start; k < end && text[k] > 32; ++k) list->words.push_back(text[k]);
    list->words.push_back(0);
  }
}

void AddExceptionList(LanguageRecord* record, const char* key, const char* fileName) {
  if (!record || !key) return;
  ExceptionList list{};
  if (std::strlen(key) > 10) CopyUtf8Bounded(list.name, key + 10, kExceptionNameSize);
  int32_t units = 0;
  if (uint16_t* text = fileName ? ReadWholeFileUtf16(fileName, &units) : nullptr) {
    ReadExceptionWords(text, units, &list);
    ReleaseScratchBuffer(text);
  }
  record->exceptionLists.push_back(std::move(list));
}

void AddSoloLetter(LanguageRecord* record, const char* key, const char* value) {
  if (!record || !key || key[0] == 0) return;
  const auto length = static_cast<int32_t>(std::strlen(key));
  uint16_t letter = 0;
  const int32_t used = DecodeUtf8Char(reinterpret_cast<const uint8_t*>(key), length, &letter);
  if (used < length) ReportLanguageMessage("Language %s: wrong solo letter %s", record->code, key);
  SoloLetter solo{};
  solo.letter = letter;
  CopyUtf8Bounded(solo.spelling, value, kSoloSpellingSize);
  record->soloLetters.push_back(solo);
}

LanguageRecord::LanguageRecord()
    : names{}, credits{}, comments{}, flags(0), code{}, id(0), tag{}, preprocessing{}, postprocessing{},
      caseFlag(0), sampaFlag(0), flagPicture(nullptr), cantorFragments{}, cantorAliases{}, alphabet{},
      substitutions{}, fragmentList(nullptr) {
  cantorFragments.elementSize = sizeof(CantorFragment);
  cantorFragments.growthStep = 16;
  cantorAliases.elementSize = sizeof(CantorFragment);
  cantorAliases.growthStep = 16;
}

LanguageRecord::~LanguageRecord() { Release(); }

LanguageRecord::LanguageRecord(LanguageRecord&& other) noexcept : LanguageRecord() { *this = std::move(other); }

LanguageRecord& LanguageRecord::operator=(LanguageRecord&& other) noexcept {
  if (this == &other) return *this;
  Release();
  std::memcpy(names, other.names, sizeof names);
  std::memcpy(credits, other.credits, sizeof credits);
  std::memcpy(comments, other.comments, sizeof comments);
  flags = other.flags;
  std::memcpy(code, other.code, sizeof code);
  id = other.id;
  std::memcpy(tag, other.tag, sizeof tag);
  std::memcpy(preprocessing, other.preprocessing, sizeof preprocessing);
  std::memcpy(postprocessing, other.postprocessing, sizeof postprocessing);
  caseFlag = other.caseFlag;
  sampaFlag = other.sampaFlag;
  flagPicture = other.flagPicture;
  phonemeTable = std::move(other.phonemeTable);
  dictionary = std::move(other.dictionary);
  cantorFragments = other.cantorFragments;
  cantorAliases = other.cantorAliases;
  std::memcpy(alphabet, other.alphabet, sizeof alphabet);
  std::memcpy(substitutions, other.substitutions, sizeof substitutions);
  exceptionLists = std::move(other.exceptionLists);
  soloLetters = std::move(other.soloLetters);
  fragmentList = other.fragmentList;
  ruleText = std::move(other.ruleText);
  compiledRuleFiles = std::move(other.compiledRuleFiles);
  // The other keeps nothing it could free twice.
  other.flagPicture = nullptr;
  other.fragmentList = nullptr;
  other.cantorFragments.data = nullptr;
  other.cantorFragments.count = 0;
  other.cantorAliases.data = nullptr;
  other.cantorAliases.count = 0;
  return *this;
}

void LanguageRecord::Release() {
  for (Darray* cantors : {&cantorFragments, &cantorAliases}) {
    auto* fragments = static_cast<CantorFragment*>(cantors->data);
    for (uint32_t i = 0; fragments && i < cantors->count; ++i) Darray_free(&fragments[i].words);
    Darray_free(cantors);
  }
  if (fragmentList) {
    const int32_t count = GetHandleSize(fragmentList) / static_cast<int32_t>(sizeof(VoiceFragment));
    for (int32_t i = 0; i < count; ++i) FreeFragmentSpectra(reinterpret_cast<VoiceFragment*>(*fragmentList) + i);
  }
  DisposeHandle(fragmentList);
  fragmentList = nullptr;
}

void LoadLanguageRules(LanguageRecord* record) {
  if (!record || (record->compiledRuleFiles.empty() && record->ruleText.empty())) return;
  const std::vector<std::string> files = std::move(record->compiledRuleFiles);
  record->compiledRuleFiles.clear();
  BeginLanguageMessages();
  for (const std::string& path : files) ReadRuleFile(RuleFieldsOf(record), path.c_str());
  if (!record->ruleText.empty()) CompileRuleText(RuleFieldsOf(record));
  EndLanguageMessages();
}

LanguageRuleFields RuleFieldsOf(LanguageRecord* record) {
  LanguageRuleFields fields;
  fields.code = record->code;
  fields.phonemeTable = &record->phonemeTable;
  fields.dictionary = &record->dictionary;
  fields.ruleText = &record->ruleText;
  fields.sampaFlag = &record->sampaFlag;
  fields.flags = &record->flags;
  fields.englishName = record->names[kInterfaceEnglish];
  fields.englishCredits = record->credits[kInterfaceEnglish];
  fields.englishComment = record->comments[kInterfaceEnglish];
  fields.frenchName = record->names[kInterfaceFrench];
  fields.frenchCredits = record->credits[kInterfaceFrench];
  fields.frenchComment = record->comments[kInterfaceFrench];
  fields.alphabet = record->alphabet;
  return fields;
}
