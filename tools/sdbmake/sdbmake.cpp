// cavelo-sdbmake (--sf2 FILE | --synthetic) -o FOLDER: writes the sound base
// folder (normally ".../Velk.sdb") from a General MIDI SoundFont, or a tiny
// generated one. Files already in the folder that the base does not write
// are left alone.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sf2_reader.h"
#include "sound_base_builder.h"
#include "tool_io.h"

int main(int argc, char** argv) {
  std::string sf2, output;
  bool synthetic = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sf2") == 0 && i + 1 < argc) sf2 = argv[++i];
    else if (std::strcmp(argv[i], "--synthetic") == 0) synthetic = true;
    else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) output = argv[++i];
    else output.clear(), i = argc;
  }
  if (output.empty() || synthetic == !sf2.empty()) {
    std::fprintf(stderr, "usage: cavelo-sdbmake (--sf2 FILE | --synthetic) -o FOLDER\n");
    return 2;
  }
  SoundBaseContent content;
  std::string log, error;
  if (synthetic) {
    content = SyntheticContent();
  } else {
    std::string bytes;
    if (!ReadFileBytes(sf2, bytes)) {
      std::fprintf(stderr, "%s: cannot read\n", sf2.c_str());
      return 1;
    }
    SoundFont font;
    if (!ReadSoundFont(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), font, error)) {
      std::fprintf(stderr, "%s: %s\n", sf2.c_str(), error.c_str());
      return 1;
    }
    content = ContentFromSoundFont(font, log);
  }
  std::vector<BaseFileBytes> files;
  if (!WriteSoundBase(content, files, error)) {
    std::fprintf(stderr, "%s: %s\n", output.c_str(), error.c_str());
    return 1;
  }
  mkdir(output.c_str(), 0755);
  for (const BaseFileBytes& f : files) {
    const std::string path = output + "/" + f.name;
    if (!WriteFileBytes(path, f.bytes)) {
      std::fprintf(stderr, "%s: cannot write\n", path.c_str());
      return 1;
    }
  }
  std::printf("%s%zu files written to %s\n", log.c_str(), files.size(), output.c_str());
  return 0;
}
