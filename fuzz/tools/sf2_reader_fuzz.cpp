// The sound-base builder's SoundFont reader on arbitrary files, and the
// base written from whatever it accepts.
#include <string>
#include <vector>

#include "sf2_reader.h"
#include "sound_base_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SoundFont font;
  std::string error;
  if (!ReadSoundFont(data, size, font, error)) return 0;
  std::string log;
  const SoundBaseContent content = ContentFromSoundFont(font, log);
  std::vector<BaseFileBytes> files;
  WriteSoundBase(content, files, error);
  return 0;
}
