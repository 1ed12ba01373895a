// The audio settings reader on arbitrary text: every value it keeps is in
// range, and what it keeps is written and read back the same.
#include <cstdlib>

#include "player/settings/digital_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DigitalSettings s;
  if (!ParseDigitalSettings(data, size, &s)) {
    if (!(s == DigitalSettings{})) std::abort();  // a refused text changes nothing
    return 0;
  }
  if (s.rowHeight < 12 || s.rowHeight > 25 || s.quality < 0 || s.quality > 2 || s.digitalDelayMs < 0) std::abort();
  if (s.sampleRateHz != 11025 && s.sampleRateHz != 22050 && s.sampleRateHz != 44100) std::abort();
  if ((s.rightHandColour & ~0xFFFFFF) || (s.leftHandColour & ~0xFFFFFF)) std::abort();
  const std::string text = FormatDigitalSettings(s);
  DigitalSettings back;
  if (!ParseDigitalSettings(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &back) || !(back == s))
    std::abort();
  return 0;
}
