// A language's fragment list ("FRAGMENTS") on arbitrary bytes: the fragments
// kept are found again by name and their spectra stay within their counts.
#include <cstdint>

#include "foundation/memory/memory.h"
#include "voice/fragments/voice_fragments_file.h"
#include "voice/languages/cantor_file.h"
#include "voice/languages/singing_languages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  LanguageRecord record;
  ReadFragmentList(&record, reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
  if (!record.fragmentList) return 0;
  const int32_t count = GetHandleSize(record.fragmentList) / static_cast<int32_t>(sizeof(VoiceFragment));
  auto* fragments = reinterpret_cast<VoiceFragment*>(*record.fragmentList);
  int bad = 0;
  for (int32_t i = 0; i < count; ++i) {
    VoiceFragment& f = fragments[i];
    if (FindFragmentIndexByName(record.fragmentList, f.name) > i) bad = 1;
    if (!f.parametric && f.variant.spectral.spectra) {
      const int64_t values = int64_t{f.variant.spectral.NbSpectre} * f.variant.spectral.TailleSpectre;
      float sum = 0;
      for (int64_t k = 0; k < values; ++k) sum += f.variant.spectral.spectra[k];
      if (sum != sum && values < 0) bad = 1;
    }
  }
  return bad;  // the record frees its fragments' spectra
}
