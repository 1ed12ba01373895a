// The registry of installed languages. Index:
//   1. the registry and its first-letter index;
//   2. reading one language folder (LitDico) and all of them;
//   3. lookups by id and by code;
//   4. the small per-language tables;
//   5. language fragments.
#include "voice/languages/singing_languages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/files/app_folders.h"
#include "foundation/files/folder_table.h"
#include "foundation/files/folders.h"
#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "foundation/text/text_encoding.h"
#include "voice/fragments/voice_fragments_file.h"
#include "voice/languages/language_messages.h"
#include "voice/rules/rule_files.h"
#include "voice/languages/setup_file.h"

// ---- 1. The registry ----

namespace {

constexpr int32_t kMaxLanguages = 1000;

struct LanguageRegistry {
  bool loaded = false;                       // loading has run (lookups load on first use)
  std::vector<LanguageRecord> records;       // by ascending id once loaded
  std::vector<int16_t> firstLetter[256];     // registry indices by the code's first byte
};
LanguageRegistry gLanguages;

int32_t RecordCount() { return static_cast<int32_t>(gLanguages.records.size()); }

LanguageRecord* RecordAt(int32_t index) {
  if (index < 0 || index >= RecordCount()) return nullptr;
  return &gLanguages.records[static_cast<size_t>(index)];
}

void EnsureLanguagesLoaded() {
  if (!gLanguages.loaded) LoadSingingLanguages();
}

void BuildFirstLetterIndex() {
  for (int32_t i = 0; i < RecordCount(); ++i)
    gLanguages.firstLetter[static_cast<uint8_t>(RecordAt(i)->code[0])].push_back(static_cast<int16_t>(i));
}

// Fixed codes first, so that a computed id equal to a fixed one never hides
// the program's own language; then by name, so loading does not depend on
// the order the folder happens to list.
bool LoadsBefore(const std::string& a, const std::string& b) {
  const bool fa = IsFixedLanguageCode(a.c_str()), fb = IsFixedLanguageCode(b.c_str());
  if (fa != fb) return fa;
  return a < b;
}

// The codes of the current folder's language folders.
std::vector<std::string> ListLanguageFolders() {
  std::vector<std::string> codes;
  FolderListing listing{};
  if (OpenFolderListing("*.*", 8, &listing) == 1) {
    do {
      const std::string name = listing.name;
      if ((listing.attribute & 8) && name.size() == 5 && name[3] == '-') codes.push_back(name);
    } while (NextFolderEntry(&listing) == 1 && codes.size() < static_cast<size_t>(kMaxLanguages));
    CloseFolderListing(&listing);
  }
  std::sort(codes.begin(), codes.end(), LoadsBefore);
  return codes;
}

void LoadLanguagesOfCurrentFolder() {
  BeginLanguageMessages();
  for (const std::string& code : ListLanguageFolders()) LitDico(code.c_str());
  std::stable_sort(gLanguages.records.begin(), gLanguages.records.end(),
                   [](const LanguageRecord& a, const LanguageRecord& b) { return CompareLanguageIds(&a, &b) < 0; });
  BuildFirstLetterIndex();
  EndLanguageMessages();
}

}  // namespace

// ---- 2. Reading ----

void LitDico(const char* code) {
  if (!code || std::strlen(code) != 5) return;
  const uint16_t id = LanguageCodeToId(code);
  for (int32_t i = 0; i < RecordCount(); ++i) {
    if (RecordAt(i)->id == id) {
      WriteAppLogLine("Language %s: its id %u is that of %s, already loaded; skipped", code, id, RecordAt(i)->code);
      return;
    }
  }
  auto record = std::make_unique<LanguageRecord>();
  std::memcpy(record->code, code, 5);
  record->id = id;

  PushPath();
  if (SetCurrentFolderByName(0, 0, code) != noErr) {
    PopPath();
    return;
  }
  const std::string setupName = std::string(code) + "-setup.txt";
  FILE* file = OpenFileConverted(setupName.c_str(), "rb");
  int32_t length = 0;
  char* text = file ? static_cast<char*>(ReadTextFileConverted(file, kDetectTextEncoding, kEncodingUtf8 | kLineEndsKeep,
                                                               &length))
                    : nullptr;
  if (file) std::fclose(file);
  if (!text) {
    PopPath();
    return;
  }
  ReadLanguageSetupText(record.get(), text, length);
  ReleaseScratchBuffer(text);
  PopPath();
  gLanguages.records.push_back(std::move(*record));
}

void FreeSingingLanguages() {
  gLanguages.records.clear();
  gLanguages.records.shrink_to_fit();
  for (std::vector<int16_t>& entry : gLanguages.firstLetter) entry.clear();
}

void LoadSingingLanguages() {
  FreeSingingLanguages();
  gLanguages.loaded = true;
  // Before the application's folders are recorded there is no Languages
  // folder: the current folder is not one.
  if (GetAppFolderRef(AppFolder::Languages).dirId == 0) return;
  PushPath();
  if (SetLanguagesFolderCurrent() == noErr) LoadLanguagesOfCurrentFolder();
  PopPath();
}

void LoadSingingLanguagesFrom(const char* folder) {
  FreeSingingLanguages();
  gLanguages.loaded = true;
  if (!folder || !folder[0]) return;
  PushPath();
  if (FFixeChemin(0, folder) == noErr) LoadLanguagesOfCurrentFolder();
  PopPath();
}

void ReloadLanguageRegistry() { LoadSingingLanguages(); }

// ---- 3. Lookups ----

int32_t CountSingingLanguages() {
  EnsureLanguagesLoaded();
  return RecordCount();
}

const LanguageRecord* GetLanguageRecordAt(int32_t index) {
  EnsureLanguagesLoaded();
  return RecordAt(index);
}

int CompareLanguageIds(const void* a, const void* b) {
  const uint16_t x = static_cast<const LanguageRecord*>(a)->id, y = static_cast<const LanguageRecord*>(b)->id;
  return x < y ? -1 : x > y ? 1 : 0;
}

int32_t FindLanguageIndex(uint16_t id) {
  EnsureLanguagesLoaded();
  for (int32_t i = 0; i < RecordCount(); ++i)
    if (RecordAt(i)->id == id) return i;
  return -1;
}

LanguageRecord* FindLanguageRecord(uint16_t id, bool exact) {
  int32_t index = FindLanguageIndex(id);
  if (index < 0 && !exact) {
    index = FindLanguageIndex(3);
    if (index < 0) index = FindLanguageIndex(1);
    if (index < 0) index = 0;
  }
  LanguageRecord* record = RecordAt(index);
  LoadLanguageRules(record);
  return record;
}

uint16_t ValidateLanguageId(uint16_t id) { return id != 0 && FindLanguageIndex(id) >= 0 ? id : 0; }

int32_t FindLanguageIndexByCode(const char* code) {
  EnsureLanguagesLoaded();
  if (!code || !code[0]) return -1;
  // The language model asks once per count it reads: compared in place,
  // the codes' few characters cost less than a call to strcmp.
  for (const int16_t index : gLanguages.firstLetter[static_cast<uint8_t>(code[0])]) {
    const LanguageRecord* record = RecordAt(index);
    if (!record) continue;
    size_t k = 1;
    while (k < sizeof record->code && record->code[k] == code[k] && code[k] != 0) ++k;
    if (k < sizeof record->code ? record->code[k] == code[k] : code[k] == 0) return index;
  }
  return -1;
}

const char* GetLanguageCodeAt(int32_t index) {
  const LanguageRecord* record = GetLanguageRecordAt(index);
  return record ? record->code : nullptr;
}

uint16_t GetLanguageIdAt(int32_t index) {
  const LanguageRecord* record = GetLanguageRecordAt(index);
  return record ? record->id : 0;
}

LetterDictionary* GetLanguageDictionary(uint16_t id) {
  LanguageRecord* record = FindLanguageRecord(id, false);
  return record ? &record->dictionary : nullptr;
}

PhonemeTable* GetLanguagePhonemeTable(uint16_t id) {
  LanguageRecord* record = FindLanguageRecord(id, false);
  return record ? &record->phonemeTable : nullptr;
}

uint16_t* GetLanguageAlphabet(uint16_t id) {
  LanguageRecord* record = FindLanguageRecord(id, false);
  return record ? record->alphabet : nullptr;
}

char* GetLanguagePostprocessing(uint16_t id) {
  LanguageRecord* record = FindLanguageRecord(id, false);
  return record ? record->postprocessing : nullptr;
}

int32_t GetLanguageFlags(uint16_t id) {
  const LanguageRecord* record = FindLanguageRecord(id, false);
  return record ? record->flags : 0;
}

const char* GetLanguageTag(uint16_t id) {
  const LanguageRecord* record = FindLanguageRecord(id, true);
  return record ? record->tag : nullptr;
}

const PhonemeTable* GetLanguageCharset(uint16_t id) {
  const LanguageRecord* record = id != 0 ? FindLanguageRecord(id, true) : nullptr;
  return record ? &record->phonemeTable : nullptr;
}

// ---- 4. Small tables ----

const ExceptionList* FindExceptionList(uint16_t id, const char* name) {
  const LanguageRecord* record = FindLanguageRecord(id, false);
  if (!record || !name) return nullptr;
  for (const ExceptionList& list : record->exceptionLists)
    if (std::strcmp(list.name, name) == 0) return &list;
  return nullptr;
}

bool IsWordInExceptionList(const uint16_t* word, const ExceptionList* list) {
  if (!word || !list) return false;
  for (const uint32_t offset : list->offsets)
    if (UniStrCompareNoCase(list->words.data() + offset, word) == 0) return true;
  return false;
}

const char* GetSoloLetterSpelling(uint16_t id, uint16_t letter) {
  const LanguageRecord* record = FindLanguageRecord(id, false);
  if (!record) return nullptr;
  for (const SoloLetter& solo : record->soloLetters)
    if (solo.letter == letter) return solo.spelling;
  return nullptr;
}

void ApplyPreprocessSubstitutions(uint16_t id, char* text, int32_t capacity) {
  const LanguageRecord* record = FindLanguageRecord(id, false);
  if (!record || !text || capacity <= 0) return;
  const size_t length = strnlen(text, static_cast<size_t>(capacity));
  std::string result;
  result.reserve(length);
  for (size_t i = 0; i < length;) {
    const PreprocessPair* match = nullptr;
    for (const PreprocessPair& pair : record->substitutions) {
      if (pair.source[0] == 0) break;
      const size_t n = std::strlen(pair.source);
      if (n <= length - i && std::memcmp(text + i, pair.source, n) == 0) {
        match = &pair;
        break;
      }
    }
    if (match) {
      result += match->replacement;
      i += std::strlen(match->source);
    } else {
      result += text[i++];
    }
  }
  CopyUtf8Bounded(text, result.c_str(), capacity);
}

// ---- 5. Language fragments ----

void AppendLanguageFragments(Handle destination) {
  if (!destination) return;
  EnsureLanguagesLoaded();
  for (int32_t i = 0; i < RecordCount(); ++i) {
    Handle fragments = RecordAt(i)->fragmentList;
    const int32_t count = fragments ? GetHandleSize(fragments) / static_cast<int32_t>(sizeof(VoiceFragment)) : 0;
    for (int32_t k = 0; k < count; ++k) {
      // Each copy owns its spectra: the set frees its records, the language its own.
      VoiceFragment copy;
      if (!CopyFragment(reinterpret_cast<const VoiceFragment*>(*fragments) + k, &copy)) continue;
      if (AppendToHandle(&copy, destination, static_cast<int32_t>(sizeof copy)) != noErr) {
        FreeFragmentSpectra(&copy);
        return;
      }
    }
  }
}

int32_t FindFragmentIndexByName(Handle fragments, const char* name) {
  if (!fragments || !*fragments || !name) return -1;
  const int32_t count = GetHandleSize(fragments) / static_cast<int32_t>(sizeof(VoiceFragment));
  const auto* records = reinterpret_cast<const VoiceFragment*>(*fragments);
  for (int32_t i = 0; i < count; ++i)
    if (strncmp(records[i].name, name, sizeof records[i].name) == 0 && std::strlen(name) < sizeof records[i].name)
      return i;
  return -1;
}

VoiceFragment* FindFragmentByName(Handle fragments, const char* name) {
  const int32_t index = FindFragmentIndexByName(fragments, name);
  return index >= 0 ? reinterpret_cast<VoiceFragment*>(*fragments) + index : nullptr;
}
