// cavelo-guitardata strokes -o FOLDER: the stroke WAVs and golpe-config.txt.
#include <cstdio>
#include <string>

#include "common/tool_cli.h"
#include "guitardata.h"
#include "stroke_synth.h"
#include "tool_io.h"

namespace guitardata {

namespace {
const tools::ToolDescription kTool = {
    "cavelo-guitardata strokes", "-o FOLDER",
    "Writes the synthesized stroke sounds (nail clicks, a knock, a thumb and a palm hit, a\n"
    "wipe) as 16-bit mono WAV files at 44100 Hz into FOLDER, with the golpe-config.txt that\n"
    "lists them.",
    "  -o FOLDER          the stroke folder (it must exist)\n"};
}  // namespace

int StrokesCommand(int argc, char** argv) {
  tools::Arguments args(kTool, argc, argv);
  std::string out;
  while (args.Next()) {
    if (args.Value("-o", &out)) continue;
    args.Unknown();
  }
  if (!args.Stopped()) args.Require(!out.empty(), "-o FOLDER");
  if (args.Stopped()) return args.ExitStatus();
  const std::vector<SynthStroke> strokes = SynthesizeStrokes();
  std::string reason;
  for (const SynthStroke& s : strokes) {
    const std::string target = out + "/" + s.file;
    if (!WriteFileBytes(target, StrokeWavBytes(s.samples, kStrokeRate), &reason)) {
      std::fprintf(stderr, "%s: %s: %s\n", kTool.name, target.c_str(), reason.c_str());
      return tools::kExitFailure;
    }
  }
  const std::string config = out + "/golpe-config.txt";
  if (!WriteFileBytes(config, GolpeConfigText(strokes), &reason)) {
    std::fprintf(stderr, "%s: %s: %s\n", kTool.name, config.c_str(), reason.c_str());
    return tools::kExitFailure;
  }
  return tools::kExitOk;
}

}  // namespace guitardata
