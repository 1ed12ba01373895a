// cavelo-sdbmake (--sf2 FILE | --synthetic) -o FOLDER: writes the sound base
// folder (normally ".../Velk.sdb") from a General MIDI SoundFont, or a tiny
// generated one. Files already in the folder that the base does not write
// are left alone.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/tool_cli.h"
#include "sf2_reader.h"
#include "sound_base_builder.h"
#include "tool_io.h"

namespace {

const tools::ToolDescription kTool = {
    "cavelo-sdbmake", "(--sf2 FILE | --synthetic) -o FOLDER",
    "Writes the sound base folder (normally .../Velk.sdb) from a General MIDI SoundFont, or a\n"
    "tiny generated one. Files already in the folder that the base does not write are left\n"
    "alone. A line on standard output says how many files were written.",
    "  --sf2 FILE         the SoundFont to convert\n"
    "  --synthetic        a small generated base instead, for tests\n"
    "  -o FOLDER          the sound base folder, created when missing\n"};

}  // namespace

int main(int argc, char** argv) {
  std::string sf2, output;
  bool synthetic = false;
  tools::Arguments args(kTool, argc, argv);
  while (args.Next()) {
    if (args.Value("--sf2", &sf2) || args.Flag("--synthetic", &synthetic) || args.Value("-o", &output)) continue;
    args.Unknown();
  }
  if (synthetic && !sf2.empty()) args.Fail("--sf2 and --synthetic exclude each other");
  args.Require(synthetic || !sf2.empty(), "--sf2 FILE or --synthetic");
  args.Require(!output.empty(), "-o FOLDER");
  if (output == "-") args.Fail("-o names a folder: a sound base is several files");
  if (args.Stopped()) return args.ExitStatus();
  SoundBaseContent content;
  std::string log, error;
  if (synthetic) {
    content = SyntheticContent();
  } else {
    std::string bytes;
    if (!ReadFileBytes(sf2, bytes, &error)) {
      std::fprintf(stderr, "%s: cannot read %s: %s\n", kTool.name, sf2.c_str(), error.c_str());
      return tools::kExitFailure;
    }
    SoundFont font;
    if (!ReadSoundFont(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), font, error)) {
      std::fprintf(stderr, "%s: %s: %s\n", kTool.name, sf2.c_str(), error.c_str());
      return tools::kExitFailure;
    }
    content = ContentFromSoundFont(font, log);
  }
  std::vector<BaseFileBytes> files;
  if (!WriteSoundBase(content, files, error)) {
    std::fprintf(stderr, "%s: %s: %s\n", kTool.name, output.c_str(), error.c_str());
    return tools::kExitFailure;
  }
  struct stat st {};
  if (mkdir(output.c_str(), 0755) != 0 && (errno != EEXIST || stat(output.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
    std::fprintf(stderr, "%s: cannot make the folder %s: %s\n", kTool.name, output.c_str(),
                 errno == EEXIST ? "not a folder" : std::strerror(errno));
    return tools::kExitFailure;
  }
  for (const BaseFileBytes& f : files) {
    const std::string path = output + "/" + f.name;
    if (!WriteFileBytes(path, f.bytes, &error)) {
      std::fprintf(stderr, "%s: cannot write %s: %s\n", kTool.name, path.c_str(), error.c_str());
      return tools::kExitFailure;
    }
  }
  std::printf("%s%zu files written to %s\n", log.c_str(), files.size(), output.c_str());
  return tools::FinishStandardOutput(kTool.name, tools::kExitOk);
}
