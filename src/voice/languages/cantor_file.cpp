#include "voice/languages/cantor_file.h"

#include <cstdio>
#include <cstring>

#include "foundation/files/folder_table.h"
#include "foundation/memory/memory.h"
#include "foundation/text/keyword_file.h"
#include "foundation/text/strings.h"
#include "foundation/text/text_encoding.h"

namespace {

constexpr FourCharTag kCantorTextTag = MakeTag("lvct");
constexpr int16_t kCantorTokenSize = 255;

struct CantorKind {
  const char* word;
  uint16_t kind;
};
// Searched in this order inside the token; the first found wins.
constexpr CantorKind kCantorKinds[] = {{"PLOSIVE", 3},   {"PROLONGE", 2}, {"DIPHTONGUE", 4},
                                       {"LONGROLL", 5},  {"SHORTROLL", 6}, {"DEBUT", 1},
                                       {"SILENCE", 0},   {"GLOTQUIET", 7}, {"ASPIRATION", 8}};

void CopyToken(char* field, size_t size, const char* token) {
  std::strncpy(field, token, size - 1);
  field[size - 1] = 0;
}

bool AppendSampleWord(CantorFragment* fragment, const char* word, int16_t number) {
  auto* slot = static_cast<CantorSampleWord*>(Darray_find(&fragment->words, fragment->words.count));
  if (!slot) return false;
  CopyToken(slot->word, sizeof slot->word, word);
  slot->number = number;
  return true;
}

// One block's keys up to "FinFragment" or the end of the text.
void ReadCantorBlock(CantorFragment* fragment) {
  char token[kCantorTokenSize + 1];
  while (ReadToken(token, kCantorTokenSize) && token[0]) {
    if (std::strcmp(token, "FinFragment") == 0) return;
    if (std::strcmp(token, "Nom") == 0) {
      ReadToken(token, kCantorTokenSize);
      CopyToken(fragment->name, sizeof fragment->name, token);
    } else if (std::strcmp(token, "Alias") == 0) {
      ReadToken(token, kCantorTokenSize);
      CopyToken(fragment->alias, sizeof fragment->alias, token);
    } else if (std::strcmp(token, "TypeLocalisation") == 0) {
      ReadToken(token, kCantorTokenSize);
      for (const CantorKind& k : kCantorKinds) {
        if (std::strstr(token, k.word)) {
          fragment->localisationKind = k.kind;
          break;
        }
      }
    } else if (std::strcmp(token, "DisplayName") == 0) {
      ReadQuotedToken(fragment->displayName, 10);
    } else if (std::strcmp(token, "TypeFragment") == 0) {
      fragment->fragmentKind = ReadTokenShort();
    } else if (std::strcmp(token, "Taille") == 0) {
      fragment->size = ReadTokenShort();
    } else if (std::strcmp(token, "BeginTrans") == 0) {
      fragment->beginTransition = ReadTokenShort();
    } else if (std::strcmp(token, "EndTrans") == 0) {
      fragment->endTransition = ReadTokenShort();
    } else if (std::strcmp(token, "Noise") == 0) {
      fragment->noise = ReadTokenShort();
    } else if (std::strcmp(token, "PowerStart") == 0) {
      fragment->powerStart = ReadTokenShort();
    } else if (std::strcmp(token, "PowerMax") == 0) {
      fragment->powerMax = ReadTokenShort();
    } else if (std::strcmp(token, "CloseLips") == 0) {
      fragment->closeLips = ReadTokenFloat();
    } else if (std::strcmp(token, "LibExemple") == 0) {
      ReadQuotedToken(fragment->example, sizeof fragment->example);
    } else if (std::strcmp(token, "DebutMot") == 0) {
      while (ReadToken(token, kCantorTokenSize) && token[0] && CompareStringNoCaseNoAccent(token, "FinMot") != 0)
        if (!AppendSampleWord(fragment, token, ReadTokenShort())) break;
    }
  }
}

}  // namespace

void ReadCantorFragments(LanguageRecord* record, const char* text, int32_t length) {
  if (!record || !text || length <= 0) return;
  Handle source = NewHandleTagged(length, kCantorTextTag);
  if (!source) return;
  std::memcpy(*source, text, static_cast<size_t>(length));
  Handle previous = BeginKeywordHandle(source);
  char token[kCantorTokenSize + 1];
  while (ReadToken(token, kCantorTokenSize) && std::strcmp(token, "FinFichier") != 0) {
    if (std::strcmp(token, "DebutFragment") != 0) continue;
    CantorFragment fragment{};
    fragment.words.elementSize = sizeof(CantorSampleWord);
    fragment.words.growthStep = 8;
    ReadCantorBlock(&fragment);
    Darray* destination = fragment.alias[0] ? &record->cantorAliases : &record->cantorFragments;
    if (!fragment.alias[0]) AppendSampleWord(&fragment, "Q", 500);
    auto* slot = static_cast<CantorFragment*>(Darray_find(destination, destination->count));
    if (!slot) {
      Darray_free(&fragment.words);
      break;
    }
    *slot = fragment;
  }
  BeginKeywordHandle(previous);
  DisposeHandle(source);
}

bool ReadCantorFile(LanguageRecord* record, const char* fileName) {
  FILE* file = fileName ? OpenFileConverted(fileName, "rb") : nullptr;
  if (!file) return false;
  int32_t length = 0;
  auto* text = static_cast<char*>(ReadTextFileConverted(file, kDetectTextEncoding, kEncodingUtf8 | kLineEndsKeep, &length));
  std::fclose(file);
  if (!text) return true;  // an empty file: nothing to read
  ReadCantorFragments(record, text, static_cast<int32_t>(strnlen(text, static_cast<size_t>(length))));
  ReleaseScratchBuffer(text);
  return true;
}
