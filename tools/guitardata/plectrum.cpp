// cavelo-guitardata plectrum -o FOLDER: the plectrum-hit WAVs "0.wav" onward.
#include <cstdio>
#include <string>

#include "common/tool_cli.h"
#include "guitardata.h"
#include "stroke_synth.h"
#include "tool_io.h"

namespace guitardata {

namespace {
const tools::ToolDescription kTool = {
    "cavelo-guitardata plectrum", "-o FOLDER",
    "Writes the synthesized plectrum hits, short clicks each brighter than the one before,\n"
    "as 16-bit mono WAV files at 44100 Hz named \"0.wav\", \"1.wav\", ... into FOLDER. The\n"
    "synthesizer picks a brighter one for a harder pluck.",
    "  -o FOLDER          the plectrum-hit folder (it must exist)\n"};
}  // namespace

int PlectrumCommand(int argc, char** argv) {
  tools::Arguments args(kTool, argc, argv);
  std::string out;
  while (args.Next()) {
    if (args.Value("-o", &out)) continue;
    args.Unknown();
  }
  if (!args.Stopped()) args.Require(!out.empty(), "-o FOLDER");
  if (args.Stopped()) return args.ExitStatus();
  const std::vector<std::vector<int16_t>> hits = SynthesizePlectrumHits();
  std::string reason;
  for (size_t i = 0; i < hits.size(); ++i) {
    const std::string target = out + "/" + std::to_string(i) + ".wav";
    if (!WriteFileBytes(target, StrokeWavBytes(hits[i], kStrokeRate), &reason)) {
      std::fprintf(stderr, "%s: %s: %s\n", kTool.name, target.c_str(), reason.c_str());
      return tools::kExitFailure;
    }
  }
  return tools::kExitOk;
}

}  // namespace guitardata
