#include "voice/rules/phoneme_calls.h"

#include <cmath>
#include <cstring>
#include <vector>

const PhonemeEntry* FindPhonemeEntry(CharsetContext* context, uint16_t language, const uint16_t** position) {
  if (language == 0 && position && *position && **position != '+') return nullptr;
  return MapStringToCharset(context, language, position);
}

uint16_t MatchSampaName(CharsetContext* context, uint16_t language, const char** position) {
  return MatchCharsetByteForm(context, language, position);
}

int32_t SampaToPhonemeCodes(CharsetContext* context, uint16_t language, const char* sampa, uint16_t* codes,
                            int32_t capacity) {
  if (!codes || capacity <= 0) return 0;
  codes[0] = 0;
  const std::vector<uint16_t> converted = ConvertTextToCharsetCodes(context, language, sampa);
  int32_t n = 0;
  while (n + 1 < capacity && n < static_cast<int32_t>(converted.size()) && converted[static_cast<size_t>(n)] != 0) {
    codes[n] = converted[static_cast<size_t>(n)];
    ++n;
  }
  codes[n] = 0;
  return n;
}

int32_t PhonemeFragmentDuration(CharsetContext* context, uint16_t language, const uint16_t** position) {
  if (!position || !*position || **position == 0) return 0;
  const PhonemeEntry* entry = FindPhonemeEntry(context, language, position);
  if (!entry) {
    ++*position;
    return 0;
  }
  if (!context || !context->fragments || entry->fragmentNames[0][0] == 0) return 0;
  for (int32_t i = 0; i < context->fragmentCount; ++i) {
    const CharsetFragment& f = context->fragments[i];
    if (std::strncmp(f.name, entry->fragmentNames[0], kFragmentNameSize) == 0)
      return static_cast<int32_t>(std::trunc(f.duration));
  }
  return 0;
}

bool PhonemesContainVowel(CharsetContext* context, uint16_t language, const uint16_t* phonemes) {
  return language != 0 && TextMapsToTypeZeroFragment(context, language, phonemes);
}
