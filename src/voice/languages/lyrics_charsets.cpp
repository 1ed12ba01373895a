#include "voice/languages/lyrics_charsets.h"

#include <cmath>
#include <cstring>

#include "foundation/text/text_encoding.h"
#include "voice/languages/singing_languages.h"

namespace {

PhonemeEntry gLiteral{};

const PhonemeTable* TableOf(CharsetContext* context, uint16_t language) {
  const PhonemeTable* table = language != 0 ? GetLanguageCharset(language) : nullptr;
  if (context) context->charset = table;
  return table;
}

const CharsetFragment* FindFragment(const CharsetContext* context, const char* name) {
  if (!context || !context->fragments || !name[0]) return nullptr;
  for (int32_t i = 0; i < context->fragmentCount; ++i)
    if (std::strncmp(context->fragments[i].name, name, kFragmentNameSize) == 0) return &context->fragments[i];
  return nullptr;
}

}  // namespace

const PhonemeEntry* MapStringToCharset(CharsetContext* context, uint16_t language, const uint16_t** position) {
  if (!position || !*position || **position == 0) return nullptr;
  const uint16_t* p = *position;
  if (*p == '+') {
    ++p;
    gLiteral = PhonemeEntry{};
    size_t n = 0;
    for (; *p && *p != '+'; ++p)
      if (n + 1 < kFragmentNameSize) gLiteral.fragmentNames[0][n++] = static_cast<char>(*p & 0xFF);
    *position = p;
    return &gLiteral;
  }
  const PhonemeTable* table = TableOf(context, language);
  if (!table) return nullptr;
  for (const PhonemeEntry& e : *table)
    if (e.code == *p) {
      *position = p + 1;
      return &e;
    }
  return nullptr;
}

uint16_t MatchCharsetByteForm(CharsetContext* context, uint16_t language, const char** position) {
  const PhonemeTable* table = TableOf(context, language);
  if (!table || !position || !*position) return 0;
  for (const PhonemeEntry& e : *table) {
    const size_t n = strnlen(e.sampaName, sizeof e.sampaName);
    if (n > 0 && std::strncmp(*position, e.sampaName, n) == 0) {
      *position += n;
      return e.code;
    }
  }
  return 0;
}

std::vector<uint16_t> ConvertTextToCharsetCodes(CharsetContext* context, uint16_t language, const char* text) {
  const size_t length = text ? std::strlen(text) : 0;
  std::vector<uint16_t> out(length + 1, 0);
  if (length == 0) return out;
  if (text[0] == '+') {
    UniStrFromMacRoman(out.data(), text, static_cast<int32_t>(out.size()));
    return out;
  }
  size_t n = 0;
  for (const char* p = text; *p && n < length;) {
    if (const uint16_t c = MatchCharsetByteForm(context, language, &p)) out[n++] = c;
    else ++p;
  }
  out[n] = 0;
  return out;
}

bool TextMapsToTypeZeroFragment(CharsetContext* context, uint16_t language, const uint16_t* text) {
  const PhonemeTable* table = TableOf(context, language);
  if (!table || !text) return false;
  for (const uint16_t* p = text; *p; ++p)
    for (const PhonemeEntry& e : *table) {
      if (e.code != *p) continue;
      for (int32_t k = 0; k < kPhonemeFragmentNames && e.fragmentNames[k][0]; ++k)
        if (const CharsetFragment* f = FindFragment(context, e.fragmentNames[k]); f && f->typeFrag == 0) return true;
    }
  return false;
}

int32_t SumCharsetFragmentDurations(CharsetContext* context, uint16_t language, const uint16_t** position) {
  if (!position || !*position) return 0;
  const PhonemeEntry* e = MapStringToCharset(context, language, position);
  if (!e) {
    if (**position) ++*position;
    return 0;
  }
  int32_t sum = 0;
  for (int32_t k = 0; k < kPhonemeFragmentNames && e->fragmentNames[k][0]; ++k)
    if (const CharsetFragment* f = FindFragment(context, e->fragmentNames[k]))
      sum += static_cast<int32_t>(std::trunc(f->duration));
  return sum;
}
