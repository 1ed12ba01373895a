// The sound base's folder cache read from arbitrary bytes, in the two
// languages it may name, and the catalogue it gives taken in.
#include <vector>

#include "foundation/memory/memory.h"
#include "synth/sounds/sound_base.h"
#include "synth/sounds/sound_base_catalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (int16_t language : {0, 1}) {
    std::vector<BaseFileEntry> files;
    std::vector<SoundBaseProgramMapEntry> map;
    Handle catalogue = nullptr;
    if (!ParseSoundBaseFolderCache(data, size, language, files, map, &catalogue)) continue;
    SetCatalogueHandle(catalogue);
    char name[256];
    GetProgramSoundName(20036, name);
    FreeCatalogue();
  }
  return 0;
}
